// Connects level scripts to the event bus. It keeps the event types scripts may name (code events,
// registered by native code at start-up, and script events, declared by scripts and carrying only a
// data bag), turns script functions into bus listeners, and lets scripts raise registered events
// from a bag. Every script listener is dropped when a level ends.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/core/fatal.h"
#include "script/event_calls/event_call.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"

#include <map>

class CDataBag;

// An event raised by a script under a declared name: the bag is its whole content.
class cGenericEventData : public iEventData {
public:
    explicit cGenericEventData(const cHashedString<0>& eventId) : m_eventId(eventId) {}

    const cHashedString<0>& GetEventID() const override { return m_eventId; }

private:
    cHashedString<0> m_eventId;
};

class cScriptEventManager {
public:
    // One event type known to scripts.
    class iRegisteredEvent {
    public:
        virtual ~iRegisteredEvent() {}
        // Builds the event from the bag and raises it; returns what the bus returns.
        virtual bool TriggerFromBag(const CDataBag& bag) const = 0;
        virtual bool IsCodeBasedEvent() const = 0;
    };

    // A script function listening on the bus. A function listens to one event at a time.
    class cTalvoFunctor : public iEventFunctor {
    public:
        cTalvoFunctor(const char* eventName, int function, bool once, bool noBag);
        bool Call(const iEventData& event) override;

        // The name the script listens by, for the words of a stop.
        DynamicString m_eventName;
        int m_function;
        CEventCondition m_condition;
        bool m_once;
        bool m_noBag;
    };

    cScriptEventManager();
    ~cScriptEventManager();

    // Registers the event class T under T::s_EventID, replacing any earlier registration there.
    // Scripts raising it must put every field of T into their bag.
    template <typename T>
    void RegisterEvent()
    {
        class impl : public iRegisteredEvent {
        public:
            bool TriggerFromBag(const CDataBag& bag) const override
            {
                T event;
                event.UsePopulatedBag(&bag);
                return cEventManager::m_Instance->TriggerEvent(event);
            }
            bool IsCodeBasedEvent() const override { return true; }
        };
        impl* registration = new impl;
        if (registration == nullptr) {
            GTFO("Out of memory");
        }
        StoreRegistration(T::s_EventID, registration);
    }

    // The function (a script code address) listens to the named event from now on, instead of
    // whatever it listened to before. The name must be registered.
    void AddEventListener(const char* name, int function, bool once, bool noBag);
    // The listener is taken off the bus now and destroyed at the next Update.
    void RemoveEventListener(int function);
    bool IsEventListener(int function) const;
    void RemoveAllListeners();
    // Declares a script event type; declaring one twice is harmless.
    void RegisterScriptEventType(const char* name);
    bool IsEventRegistered(const cHashedString<0>& eventId) const;
    // False when no type is registered under the identifier; otherwise raises the event built from
    // the bag and stores the registration's result when asked.
    bool TriggerFromBag(const cHashedString<0>& eventId, const CDataBag& bag, bool* result) const;
    // Once per frame, paused or not: destroys the listeners removed since the last one.
    void Update(float dt);
    bool HandleLevelExitEvent(const cLevelExitEvent& event);

    static cScriptEventManager* m_instance;

private:
    static const int kFreeListReserve = 64;

    cScriptEventManager(const cScriptEventManager&) = delete;
    cScriptEventManager& operator=(const cScriptEventManager&) = delete;

    void StoreRegistration(const cHashedString<0>& eventId, const iRegisteredEvent* registration);
    void CleanupFreeList();

    cAutoEventListener m_levelExitListener;
    std::map<cHashedString<0>, const iRegisteredEvent*> m_registeredEvents;
    std::map<int, cTalvoFunctor*> m_scriptListeners;
    Array<cTalvoFunctor*> m_freeList;
};

// The script functions of events: listening, declaring and raising.
class ScriptEventGlobals {
public:
    static void initClass();
};
