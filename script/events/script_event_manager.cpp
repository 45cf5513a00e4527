/*
 * Binds script functions to the event bus and raises events from script data bags. A script call
 * enters through one of the proxies, which read its arguments from a native frame and hand them to
 * the single manager. The manager checks the name against its registered types, then either puts a
 * functor on the bus or has the registration build and trigger the event. The bus calls the
 * functor, which runs the script function by its code address. A type must be registered before it
 * is listened to or raised, and removed functors wait in a free list until they can be deleted.
 */
#include "script/events/script_event_manager.h"

#include "foundation/core/address.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"

cScriptEventManager* cScriptEventManager::m_instance = nullptr;

namespace {

// The argument frames of script listeners: the result, then the bag when there is one.
const int kFrameWithBag = 8;
const int kFrameWithoutBag = 4;
// The functor's call and the check in listenerAt both use these signatures, so a function that
// passes the check matches the frame it gets. Slots are 4 bytes: result plus bag is 4 + 4 = 8.
const char* const kListenerWithBag = "bool asd(@CDataBag)";
const char* const kListenerWithoutBag = "bool asd()";

// A type declared by a script.
class cRegisteredScriptEvent : public cScriptEventManager::iRegisteredEvent {
public:
    explicit cRegisteredScriptEvent(const cHashedString<0>& eventId) : m_eventId(eventId) {}

    bool TriggerFromBag(const CDataBag& bag) const override
    {
        // The event is a local that ends with this call, so a listener must not keep a reference
        // to it.
        cGenericEventData event(m_eventId);
        event.UsePopulatedBag(&bag);
        return cEventManager::m_Instance->TriggerEvent(event);
    }

    // RegisterScriptEventType uses this to tell a repeated script declaration, which it accepts,
    // from a clash with a native event, which stops the program.
    bool IsCodeBasedEvent() const override { return false; }

private:
    cHashedString<0> m_eventId;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Script listeners

cScriptEventManager::cTalvoFunctor::cTalvoFunctor(const char* eventName, int function, bool once, bool noBag)
    : iEventFunctor(cHashedString<0>(eventName)),
      m_eventName(eventName),
      m_function(function),
      m_condition(noBag ? kListenerWithoutBag : kListenerWithBag, noBag ? kFrameWithoutBag : kFrameWithBag),
      m_once(once),
      m_noBag(noBag)
{
    // The condition was built from a signature alone; the code to run is set here, before the bus
    // can reach Call.
    m_condition.setFunctionAddress(static_cast<u32>(function));
    // Bound by address, the call has no function name of its own: a failure names the event.
    m_condition.setEventName(m_eventName);
}

bool cScriptEventManager::cTalvoFunctor::Call(const iEventData& event)
{
    // Listeners run inside the call that raised their event: one that raises it again, itself or through a
    // movie it tells to press, nests without end, and the stop says which event and which listener.
    if (CEventBase::eventCallStackPtr >= CEventBase::kCallStackDepth) {
        char where[256];
        char native[128];
        // When the lookup finds no script place, the bare address is printed in hex instead:
        // function 300 reads "code address 012C".
        if (!TalvoVirtualMachine::findScriptPlace(m_function, where, native)) {
            snprintf(where, sizeof where, "code address %04X", m_function);
        }
        GTFO("CEventBase::beginCall - call stack overflow calling the listener of event \"%s\" at %s: event calls "
             "nest %d deep, so a listener raises the event again inside its own call, itself or through a movie",
             static_cast<const char*>(m_eventName), where, CEventBase::kCallStackDepth);
    }
    // A failed run is reported by the call itself as a script exception naming the event; the result stays 0.
    u32 frame[2] = {0, 0};
    if (m_noBag) {
        m_condition.call(frame, kFrameWithoutBag, nullptr);
    } else {
        CDataBag* bag = event.GetPopulatedBag();
        if (bag == nullptr) {
            GTFO("GetPopulatedBag() returned NULL in a script listener; event type should've supported "
                 "deserialization");
        }
        // Frame slots are 32-bit words, so the bag goes in as a 32-bit address, not as a native
        // pointer.
        frame[1] = toAddress32(bag);
        // Lending and taking back must stay paired around the call: a return added between them
        // would leave the bag on loan.
        CDataBag::lendToScripts(bag);
        m_condition.call(frame, kFrameWithBag, nullptr);
        CDataBag::takeBackFromScripts(bag);
    }
    const bool result = frame[0] != 0;
    if (m_once) {
        // This removes the functor that is running right now. It can still finish because removal
        // only moves it to the free list and deletes nothing.
        m_instance->RemoveEventListener(m_function);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The manager

cScriptEventManager::cScriptEventManager()
    : m_levelExitListener(*this, &cScriptEventManager::HandleLevelExitEvent),
      m_freeList(kFreeListReserve, kFreeListReserve, Array<cTalvoFunctor*>::kUnlimited)
{
    // Functors and proxies reach the manager through this pointer, so it must exist before a
    // script uses events.
    m_instance = this;
}

cScriptEventManager::~cScriptEventManager()
{
    // Removing the listeners puts their functors on the free list, so the cleanup has to come
    // second; the other way round they would never be deleted.
    RemoveAllListeners();
    CleanupFreeList();
    for (auto& entry : m_registeredEvents) {
        delete entry.second;
    }
    m_registeredEvents.clear();
    m_instance = nullptr;
    m_levelExitListener.Unregister();
}

// Takes ownership of the registration. std::map::insert leaves an existing entry as it is, so a
// replacement has to free the old object and overwrite the pointer itself.
void cScriptEventManager::StoreRegistration(const cHashedString<0>& eventId, const iRegisteredEvent* registration)
{
    const auto found = m_registeredEvents.find(eventId);
    if (found != m_registeredEvents.end()) {
        delete found->second;
        found->second = registration;
        return;
    }
    m_registeredEvents.insert(std::make_pair(eventId, registration));
}

void cScriptEventManager::AddEventListener(const char* name, int function, bool once, bool noBag)
{
    const cHashedString<0> eventId(name);
    if (!IsEventRegistered(eventId)) {
        GTFO("Attempt to listen to unregistered event (%s)", name);
    }
    // Without this, the assignment at the end would overwrite the pointer to the old functor while
    // the bus still held it. A function moved from one event to another ends with one map entry,
    // and its first functor on the free list.
    RemoveEventListener(function);
    cTalvoFunctor* functor = new cTalvoFunctor(name, function, once, noBag);
    if (functor == nullptr) {
        GTFO("Out of memory");
    }
    cEventManager::m_Instance->AddEventListener(functor);
    m_scriptListeners[function] = functor;
}

// A function that is not listening is ignored, so callers need not ask first.
void cScriptEventManager::RemoveEventListener(int function)
{
    const auto found = m_scriptListeners.find(function);
    if (found == m_scriptListeners.end()) {
        return;
    }
    cTalvoFunctor* functor = found->second;
    // With no bus there is nothing to detach from, but the functor still goes to the free list and
    // is deleted later.
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->RemoveEventListener(functor);
    }
    // A dispatch under way may still call it: it lives until the next Update.
    m_freeList.add(functor);
    m_scriptListeners.erase(found);
}

bool cScriptEventManager::IsEventListener(int function) const
{
    return m_scriptListeners.find(function) != m_scriptListeners.end();
}

void cScriptEventManager::RemoveAllListeners()
{
    // Each removal erases the entry it was given, so begin() is read afresh every time instead of
    // advancing an iterator that has become invalid.
    while (!m_scriptListeners.empty()) {
        RemoveEventListener(m_scriptListeners.begin()->first);
    }
}

void cScriptEventManager::RegisterScriptEventType(const char* name)
{
    const cHashedString<0> eventId(name);
    const auto found = m_registeredEvents.find(eventId);
    if (found == m_registeredEvents.end()) {
        const iRegisteredEvent* registration = new cRegisteredScriptEvent(eventId);
        if (registration == nullptr) {
            GTFO("Out of memory");
        }
        m_registeredEvents.insert(std::make_pair(eventId, registration));
        return;
    }
    if (found->second->IsCodeBasedEvent()) {
        GTFO("Attempt to a register script event with the same identifier as a code event");
    }
}

bool cScriptEventManager::IsEventRegistered(const cHashedString<0>& eventId) const
{
    return m_registeredEvents.find(eventId) != m_registeredEvents.end();
}

// The return value tells only whether the type was known. What the bus answered goes to result,
// which keeps its old value for an unknown type.
bool cScriptEventManager::TriggerFromBag(const cHashedString<0>& eventId, const CDataBag& bag, bool* result) const
{
    const auto found = m_registeredEvents.find(eventId);
    if (found == m_registeredEvents.end()) {
        return false;
    }
    const bool raised = found->second->TriggerFromBag(bag);
    if (result != nullptr) {
        *result = raised;
    }
    return true;
}

void cScriptEventManager::Update(float /*dt*/)
{
    CleanupFreeList();
}

void cScriptEventManager::CleanupFreeList()
{
    for (int i = 0; i < m_freeList.n(); ++i) {
        delete m_freeList[i];
    }
    // Emptying the list keeps the next pass from deleting the same pointers again.
    m_freeList.empty();
}

bool cScriptEventManager::HandleLevelExitEvent(const cLevelExitEvent& /*event*/)
{
    RemoveAllListeners();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Script functions

namespace {

// A listener function a script hands over; false after raising the script exception when it is a
// number that cannot be called with the listener's frame.
bool listenerAt(const void* frame, int offset, bool noBag, int& function)
{
    // The expected type follows noBag, so a function that takes a bag is not accepted for a call
    // whose frame has no bag slot. On failure, function is left unchanged.
    u32 address = 0;
    if (!frameCallback(frame, offset, TalvoVirtualMachine::functionTypeOf(noBag ? kListenerWithoutBag : kListenerWithBag),
                       address)) {
        return false;
    }
    function = static_cast<int>(address);
    return true;
}

void addListener(const void* frame, bool once, bool noBag)
{
    int function = 0;
    if (listenerAt(frame, 4, noBag, function)) {
        cScriptEventManager::m_instance->AddEventListener(frameText(frame, 0), function, once, noBag);
    }
}

// Frame: name, function.
void addEventListenerProxy(void* frame)
{
    addListener(frame, false, false);
}

// Frame: function.
void removeEventListenerProxy(void* frame)
{
    // The number serves only as a map key and is not called, so it needs no check of its type
    // here.
    cScriptEventManager::m_instance->RemoveEventListener(frameInt(frame, 0));
}

// Frame: name, function.
void onNextEventProxy(void* frame)
{
    addListener(frame, true, true);
}

// Frame: name, function.
void onNextEventWithBagProxy(void* frame)
{
    addListener(frame, true, false);
}

// Frame: result, function.
void isEventListenerProxy(void* frame)
{
    setFrameBool(frame, 0, cScriptEventManager::m_instance->IsEventListener(frameInt(frame, 4)));
}

// Frame: name.
void registerScriptEventTypeProxy(void* frame)
{
    cScriptEventManager::m_instance->RegisterScriptEventType(frameText(frame, 0));
}

// Frame: result, name, bag.
void triggerEventProxy(void* frame)
{
    const char* name = frameText(frame, 4);
    const cHashedString<0> eventId(name);
    // TriggerFromBag would merely return false for an unknown name; testing first lets the stop
    // message give that name.
    if (!cScriptEventManager::m_instance->IsEventRegistered(eventId)) {
        GTFO("triggerCodeEvent() called with unregistered event (%s)", name);
    }
    const CDataBag* bag = frameObject<CDataBag>(frame, 8);
    // A nonzero word that yields no CDataBag ends the call before anything is raised.
    // CheckBagForLoading must see the pointer before it is dereferenced below.
    if (bag == nullptr && frameWord(frame, 8) != 0) {
        return;
    }
    iEventData::CheckBagForLoading(bag);
    bool result = false;
    cScriptEventManager::m_instance->TriggerFromBag(eventId, *bag, &result);
    setFrameBool(frame, 0, result);
}

}  // namespace

void ScriptEventGlobals::initClass()
{
    // The signatures below mention CDataBag, so the class is declared to the virtual machine
    // first.
    TalvoVirtualMachine::forwardDeclareClass("CDataBag");
    // Each signature fixes the offsets its proxy reads: 4-byte slots in order, after the result if
    // there is one. triggerEvent thus has its result at 0, name at 4 and bag at 8, and a changed
    // parameter list needs changed offsets.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void addEventListener(String name, (bool(@CDataBag)) func)",
                                              addEventListenerProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void removeEventListener((bool(@CDataBag)) func)",
                                              removeEventListenerProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void onNextEvent(String name, (bool()) func)",
                                              onNextEventProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void onNextEventWithBag(String name, (bool(@CDataBag)) func)",
                                              onNextEventWithBagProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool isEventListener((bool(@CDataBag)) func)",
                                              isEventListenerProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void registerScriptEventType(String name)",
                                              registerScriptEventTypeProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool triggerEvent(String name, @CDataBag bag)",
                                              triggerEventProxy);
}
