/*
 * Delivers an event to its listeners at once, on the caller's stack. Listeners sit in a multimap
 * keyed by hashed event name; TriggerEvent copies the matching ones into a local array and calls
 * them in turn. Running dispatches form a linked list through their stack frames, innermost first,
 * which lets a destroyed functor or a stop request reach each of them.
 */
#include "script/events/event_manager.h"

#include "foundation/core/fatal.h"
#include "script/events/data_bag.h"

#include <utility>

cEventManager* cEventManager::m_Instance = nullptr;

iEventFunctor::~iEventFunctor()
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->ForgetFunctor(this);
    }
}

cEventManager::cEventManager() : m_dispatches(nullptr)
{
    m_Instance = this;
}

cEventManager::~cEventManager()
{
    // A functor destroyed after this skips the bus. Clearing the map drops bare pointers and
    // destroys no listener.
    m_Instance = nullptr;
    m_listeners.clear();
}

void cEventManager::AddEventListener(iEventFunctor* functor)
{
    const cHashedString<0>& eventId = functor->GetEventID();
    // The limit keeps TriggerEvent's fixed snapshot array from overflowing: with 255 held one more
    // goes in, with 256 the call stops.
    if (GetListenerCount(eventId) >= kMaxListenersPerEvent) {
        GTFO("cEventManager::AddEventListener - more than %d listeners for event %08X", kMaxListenersPerEvent,
             eventId.getHash());
    }
    // Equal keys go after the ones already held, so listeners run in the order they were added.
    m_listeners.insert(std::make_pair(eventId, functor));
}

void cEventManager::RemoveEventListener(iEventFunctor* functor)
{
    const auto range = m_listeners.equal_range(functor->GetEventID());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == functor) {
            m_listeners.erase(it);
            return;
        }
    }
}

int cEventManager::GetListenerCount(const cHashedString<0>& eventId) const
{
    return static_cast<int>(m_listeners.count(eventId));
}

void cEventManager::ForgetFunctor(const iEventFunctor* functor) const
{
    // The slot is nulled, not removed, so the running loops keep their indexes. One functor can
    // fill several slots, so the search goes on after a hit.
    for (sDispatch* dispatch = m_dispatches; dispatch != nullptr; dispatch = dispatch->outer) {
        for (int i = 0; i < dispatch->count; ++i) {
            if (dispatch->snapshot[i] == functor) {
                dispatch->snapshot[i] = nullptr;
            }
        }
    }
}

void cEventManager::StopDispatch(const iEventData& event) const
{
    for (sDispatch* dispatch = m_dispatches; dispatch != nullptr; dispatch = dispatch->outer) {
        // Matched by address, so another event with the same identifier runs on. The listener now
        // running still finishes.
        if (dispatch->event == &event) {
            dispatch->stopped = true;
        }
    }
}

bool cEventManager::TriggerEvent(const iEventData& event) const
{
    CDataBag bag;
    // An event raised with a script's bag keeps it; any other gets this one, filled on request.
    const bool attached = !event.HasPopulatedBag();
    if (attached) {
        event.UseUnpopulatedBag(&bag);
    }
    // Listeners added while this dispatch runs wait for the next one; removed ones still get it.
    iEventFunctor* snapshot[kMaxListenersPerEvent];
    int count = 0;
    const auto range = m_listeners.equal_range(event.GetEventID());
    for (auto it = range.first; it != range.second; ++it) {
        snapshot[count++] = it->second;
    }
    sDispatch dispatch = {&event, snapshot, count, false, m_dispatches};
    m_dispatches = &dispatch;
    for (int i = 0; i < count && !dispatch.stopped; ++i) {
        if (snapshot[i] != nullptr) {
            snapshot[i]->Call(event);
        }
    }
    // Unlinked before the stack record goes away; nested dispatches have already unlinked theirs
    // by now.
    m_dispatches = dispatch.outer;
    if (attached) {
        event.ClearBag();
    }
    return false;
}

void cAutoEventListener::AddHeldToBus()
{
    if (cEventManager::m_Instance == nullptr) {
        GTFO("cAutoEventListener::Register - no event manager");
    }
    cEventManager::m_Instance->AddEventListener(m_object);
}

void cAutoEventListener::Unregister()
{
    if (m_object == nullptr) {
        return;
    }
    // The functor leaves the map before Delete destroys it: the removal reads its identifier, and
    // its destructor then clears it from running dispatches.
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->RemoveEventListener(m_object);
    }
    Delete();
}
