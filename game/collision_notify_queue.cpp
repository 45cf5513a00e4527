// The collision notifications of a frame, delivered later in the frame grouped per actor, and the
// attack history that lets one attack hurt each actor once.
#include "game/game_base.h"

#include "entity/actor.h"
#include "physics/body.h"
#include "physics/geom.h"

#include <cstdlib>
#include <cstring>

SCollisionNotify CGameBase::collisionNotifyQueueList[kCollisionNotifyQueueSize];
int CGameBase::collisionNotifyQueueCount = 0;
CGameBase::SActorDamageHistory CGameBase::actorDamageHistoryList[kActorDamageHistorySize];
int CGameBase::actorDamageHistoryPtr = 0;

namespace {

int compareCollisionNotifyByActor(const void* a, const void* b)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(static_cast<const SCollisionNotify*>(a)->actor);
    const uintptr_t second = reinterpret_cast<uintptr_t>(static_cast<const SCollisionNotify*>(b)->actor);
    return first < second ? -1 : (first > second);
}

}  // namespace

void CGameBase::queueCollisionNotify(const SCollisionNotify& note)
{
    if (note.actor == nullptr || collisionNotifyQueueCount >= kCollisionNotifyQueueSize) {
        return;
    }
    SCollisionNotify& queued = collisionNotifyQueueList[collisionNotifyQueueCount++];
    queued = note;
    // The notified side's own velocity at the contact, as of the last physics step.
    const dxBody* const body = note.geom != nullptr ? GeomGetBody(note.geom) : nullptr;
    if (body != nullptr) {
        float velocity[3];
        BodyGetLastPointVel(body, note.point.x, note.point.y, note.point.z, velocity);
        queued.ownVelocity = CVector(velocity[0], velocity[1], velocity[2]);
    } else {
        queued.ownVelocity = kZeroVector;
    }
}

void CGameBase::processCollisionNotify()
{
    qsort(collisionNotifyQueueList, static_cast<size_t>(collisionNotifyQueueCount), sizeof(SCollisionNotify),
          compareCollisionNotifyByActor);
    // The count is read afresh: a record a handler queues now is delivered in this same walk, after
    // the sorted ones, in a run of its own.
    const int sortedCount = collisionNotifyQueueCount;
    int first = 0;
    while (first < collisionNotifyQueueCount) {
        CActor* const actor = collisionNotifyQueueList[first].actor;
        const int limit = first < sortedCount ? sortedCount : collisionNotifyQueueCount;
        int end = first + 1;
        while (end < limit && collisionNotifyQueueList[end].actor == actor) {
            ++end;
        }
        actor->collisionNotify(end - first, &collisionNotifyQueueList[first]);
        first = end;
    }
    resetCollisionNotifyQueue();
}

bool CGameBase::actorDamagedByAttack(const CActor* actor, int attackId)
{
    for (int i = 0; i < kActorDamageHistorySize; ++i) {
        if (actorDamageHistoryList[i].actor == actor && actorDamageHistoryList[i].attackId == attackId) {
            return false;
        }
    }
    actorDamageHistoryList[actorDamageHistoryPtr].actor = const_cast<CActor*>(actor);
    actorDamageHistoryList[actorDamageHistoryPtr].attackId = attackId;
    actorDamageHistoryPtr = (actorDamageHistoryPtr + 1) % kActorDamageHistorySize;
    return true;
}

void CGameBase::resetActorAttackHistory()
{
    memset(actorDamageHistoryList, 0, sizeof actorDamageHistoryList);
    actorDamageHistoryPtr = 0;
}
