// The event bus: one per process, on the main thread. TriggerEvent calls, at once and on the caller's
// stack, every listener registered under the event's identifier, in the order they were added.
// Native objects listen through cAutoEventListener members; scripts through the script event manager.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "script/events/event_data.h"
#include "sdk/types.h"

#include <map>
#include <new>

// A listener. The bus never creates or destroys one.
class iEventFunctor {
public:
    explicit iEventFunctor(const cHashedString<0>& eventId) : m_eventId(eventId) {}
    // Tells the bus, so a dispatch under way never calls a destroyed listener.
    virtual ~iEventFunctor();
    // The result is the listener's own; the bus ignores it.
    virtual bool Call(const iEventData& event) = 0;

    const cHashedString<0>& GetEventID() const { return m_eventId; }

protected:
    cHashedString<0> m_eventId;
};

class cEventManager {
public:
    // One dispatch calls at most this many listeners of one event, so no identifier may hold more.
    static const int kMaxListenersPerEvent = 256;

    cEventManager();
    ~cEventManager();

    // Appends the functor after every listener already held under its identifier; the same functor
    // added twice is called twice. A 257th listener of one identifier is a fatal stop.
    void AddEventListener(iEventFunctor* functor);
    // Removes the first entry of this functor under its identifier, if any. A dispatch under way
    // still calls it when its turn comes: only destroying a functor takes it out of a dispatch.
    void RemoveEventListener(iEventFunctor* functor);
    // Calls the listeners that were registered when the call began. Returns false.
    bool TriggerEvent(const iEventData& event) const;

    int GetListenerCount(const cHashedString<0>& eventId) const;
    // Clears the functor out of every dispatch under way.
    void ForgetFunctor(const iEventFunctor* functor) const;
    // Ends the dispatch of this very event under way: the listeners it has not called yet never hear it.
    // For a raiser whose listener made the event stale (a beat started again from inside its tick).
    void StopDispatch(const iEventData& event) const;

    static cEventManager* m_Instance;

private:
    // The listeners one dispatch took when it began; dispatches nest.
    struct sDispatch {
        const iEventData* event;
        iEventFunctor** snapshot;
        int count;
        bool stopped;
        sDispatch* outer;
    };

    cEventManager(const cEventManager&) = delete;
    cEventManager& operator=(const cEventManager&) = delete;

    std::multimap<cHashedString<0>, iEventFunctor*> m_listeners;
    mutable sDispatch* m_dispatches;
};

// Holds at most one object of a class derived from Base, built in storage of its own.
template <typename Base, int Size>
class cPolyStaticizer {
public:
    cPolyStaticizer() : m_object(nullptr) {}
    ~cPolyStaticizer() { Delete(); }

    // Destroys the held object in place; the storage stays.
    void Delete()
    {
        if (m_object != nullptr) {
            m_object->~Base();
            m_object = nullptr;
        }
    }

    Base* Get() const { return m_object; }

protected:
    // The object is built in the storage; it must fit.
    template <typename T>
    void* StorageFor()
    {
        static_assert(sizeof(T) <= Size, "the held object does not fit the storage");
        return m_storage;
    }

    Base* m_object;
    alignas(void*) u8 m_storage[Size];

private:
    cPolyStaticizer(const cPolyStaticizer&) = delete;
    cPolyStaticizer& operator=(const cPolyStaticizer&) = delete;
};

// Holds at most one object of exactly the class T, built in storage of its own: making it never
// allocates.
template <typename T>
class cStaticizer : public cPolyStaticizer<T, sizeof(T)> {
public:
    // Destroys any held object, then builds a new one.
    template <typename... Args>
    T* New(Args&&... arguments)
    {
        this->Delete();
        this->m_object = new (this->template StorageFor<T>()) T(static_cast<Args&&>(arguments)...);
        return this->m_object;
    }
};

// The functor of a cAutoEventListener: 28 bytes on the console; this host's pointers and
// member-function pointers need 40.
const int kAutoEventListenerStorage = 40;

// Binds one member function of its owner to one event class, from construction (or Register) until
// destruction (or Unregister).
class cAutoEventListener : public cPolyStaticizer<iEventFunctor, kAutoEventListenerStorage> {
public:
    cAutoEventListener() {}

    template <typename T, typename E>
    cAutoEventListener(T& owner, bool (T::*handler)(const E&))
    {
        Register(owner, handler);
    }

    ~cAutoEventListener() { Unregister(); }

    // Replaces whatever this listener held.
    template <typename T, typename E>
    void Register(T& owner, bool (T::*handler)(const E&))
    {
        Unregister();
        m_object = new (StorageFor<eventFunctorImpl<T, E>>()) eventFunctorImpl<T, E>(owner, handler);
        AddHeldToBus();
    }

    void Unregister();
    bool IsRegistered() const { return m_object != nullptr; }

private:
    template <typename T, typename E>
    class eventFunctorImpl : public iEventFunctor {
    public:
        eventFunctorImpl(T& owner, bool (T::*handler)(const E&))
            : iEventFunctor(E::s_EventID), m_owner(&owner), m_handler(handler)
        {
        }

        // The identifier matched, so the event is an E.
        bool Call(const iEventData& event) override { return (m_owner->*m_handler)(static_cast<const E&>(event)); }

    private:
        T* m_owner;
        bool (T::*m_handler)(const E&);
    };

    void AddHeldToBus();
};
