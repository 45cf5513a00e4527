/*
 * Adds and removes a group's actors and raises an event for each change made here. Adding and
 * removal by pointer first find the actor with a linear search, and removal by pointer ends in
 * removal by index, so a single place raises the removal event. The list changes before the event
 * goes out, so listeners see the new membership.
 */
#include "game/actor_group.h"

#include "foundation/core/fatal.h"
#include "script/events/event_manager.h"

const cHashedString<0> cActorGroupChangedEvent::s_EventID("cActorGroupChangedEvent::s_EventID");

namespace {

void raiseChanged(CActorGroup* group, CActor* actor, bool added)
{
    // Without an event manager the change still stands, just unannounced.
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cActorGroupChangedEvent(group, actor, added));
    }
}

}  // namespace

CActorGroup::CActorGroup() : levelSection(0)
{
    name[0] = '\0';
}

CActor* CActorGroup::get(int index) const
{
    if (index < 0 || index >= actors.n()) {
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
             actors.n());
    }
    return actors[index];
}

int CActorGroup::find(const CActor* actor) const
{
    for (int i = 0; i < actors.n(); ++i) {
        if (actors[i] == actor) {
            return i;
        }
    }
    return -1;
}

int CActorGroup::add(CActor* actor)
{
    if (actor == nullptr) {
        return -1;
    }
    // An actor already in the group keeps its place and raises no second event.
    const int index = find(actor);
    if (index >= 0) {
        return index;
    }
    actors.add(actor);
    raiseChanged(this, actor, true);
    return -1;
}

void CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= actors.n()) {
        GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d actors",
             index, name, actors.n());
    }
    // Read before the removal, since the event still needs the pointer.
    CActor* const actor = actors[index];
    actors.remove(index, 1);
    raiseChanged(this, actor, false);
}

bool CActorGroup::removeByPointer(const CActor* actor)
{
    const int index = find(actor);
    if (index < 0) {
        return false;
    }
    removeByIndex(index);
    return true;
}
