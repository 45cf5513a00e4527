/*
 * Turns repeated collision notifications into one script event per contact. CollisionNotify
 * records a pair of actors and raises the event only if the pair is not yet in the table. Update,
 * which relies on the contacts of the last physics step, removes pairs that have separated, so
 * that touching again raises a new event. Reset empties the table without raising anything.
 */
#include "cooking/collision_event_manager.h"

#include "entity/actor.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "script/events/event_manager.h"

#include <cstdint>

const cHashedString<0> sScriptCollideEvent::s_EventID("ActorCollideEvent");

void sScriptCollideEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeActor("Actor1", m_actor1);
    archive.SerializeActor("Actor2", m_actor2);
}

namespace {

bool isLowerAddress(const CActor* a, const CActor* b)
{
    // Compared as integers because the built-in < on pointers to unrelated objects gives no
    // specified order.
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

bool isFree(const cCollisionEventManager::sCollisionData& pair)
{
    // A pair whose actors were deleted still holds non-empty handles, so its slot stays taken
    // until Update clears it.
    return pair.first.isEmpty() && pair.second.isEmpty();
}

const CActor* actorOf(const dxBody* body)
{
    // A contact side may have no body; it then yields null, which matches neither actor of a pair.
    return body != nullptr ? body->actor : nullptr;
}

// Whether the last physics step left a contact between the two actors. Contact joints never enter
// the bodies' joint lists, so the step's contact records are what tell; every group of the first
// actor's body counts, since it may have touched other things after this pair.
bool inPhysicsContact(const CActor* first, const CActor* second)
{
    if (first == second) {
        return false;
    }
    const dxBody* const body = first->GetODEBodyConst();
    if (body == nullptr) {
        return false;
    }
    for (const dxContactLink* link = BodyGetLastStepContacts(body); link != nullptr; link = link->next) {
        const dxJointContactGroup* const group = link->group;
        const dxJointContact* const contacts = group->joints();
        for (int i = 0; i < group->count; ++i) {
            const CActor* const a = actorOf(contacts[i].link[0].body);
            const CActor* const b = actorOf(contacts[i].link[1].body);
            // The contact may list the two actors in either order, whereas the pair is sorted by
            // address.
            if ((a == first && b == second) || (a == second && b == first)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void cCollisionEventManager::CollisionNotify(const CActor* actor, const CActor* otherActor)
{
    if (actor == nullptr || otherActor == nullptr || actor == otherActor) {
        return;
    }
    // Sorting makes (A, B) and (B, A) the same entry, so a notification from each side still gives
    // one event.
    const CActor* const first = isLowerAddress(actor, otherActor) ? actor : otherActor;
    const CActor* const second = first == actor ? otherActor : actor;
    sCollisionData* freeSlot = nullptr;
    for (sCollisionData& pair : m_pairs) {
        if (isFree(pair)) {
            if (freeSlot == nullptr) {
                // Remembers the first free slot but keeps scanning, since the pair may be stored
                // further on.
                freeSlot = &pair;
            }
        } else if (pair.first.ptr() == first && pair.second.ptr() == second) {
            return;
        }
    }
    // With the table full the pair is neither recorded nor announced.
    if (freeSlot == nullptr) {
        return;
    }
    // Stored before the event is raised, so a handler that reports the same pair again finds it
    // here and causes no second event.
    freeSlot->first = CEntityHandle<CActor>(first);
    freeSlot->second = CEntityHandle<CActor>(second);
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(
            sScriptCollideEvent(const_cast<CActor*>(first), const_cast<CActor*>(second)));
    }
}

void cCollisionEventManager::Update()
{
    for (sCollisionData& pair : m_pairs) {
        if (isFree(pair)) {
            continue;
        }
        const CActor* const first = pair.first.ptr();
        const CActor* const second = pair.second.ptr();
        // The null tests come first because inPhysicsContact dereferences its first actor.
        if (first == nullptr || second == nullptr || !inPhysicsContact(first, second)) {
            pair = sCollisionData();
        }
    }
}

void cCollisionEventManager::Reset()
{
    for (sCollisionData& pair : m_pairs) {
        pair = sCollisionData();
    }
}

int cCollisionEventManager::GetPairCount() const
{
    int count = 0;
    for (const sCollisionData& pair : m_pairs) {
        if (!isFree(pair)) {
            ++count;
        }
    }
    return count;
}
