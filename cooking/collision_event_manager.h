// Turns the physics system's repeated collision notifications between two actors into one script
// event per touching pair: a pair is reported when it first touches and forgotten as soon as the
// physics contacts between its two actors end.
#pragma once

#include "entity/entity_handle.h"
#include "script/events/event_data.h"

class CActor;

// Two actors touched. Scripts see them in the bag as "Actor1" and "Actor2".
class sScriptCollideEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    sScriptCollideEvent(CActor* first = nullptr, CActor* second = nullptr) : m_actor1(first), m_actor2(second) {}
    void DoSerialize(cDataBagArchive& archive) override;

    CActor* m_actor1;
    CActor* m_actor2;
};

class cCollisionEventManager {
public:
    static const int kMaxPairs = 64;

    // One touching pair, the actor at the lower address first; both handles empty in a free slot.
    // The handles are weak, so a pair whose actor was deleted is never dereferenced.
    struct sCollisionData {
        CEntityHandle<CActor> first;
        CEntityHandle<CActor> second;
    };

    cCollisionEventManager() : m_pairs() {}

    // The actor was notified of a collision with the other actor. A new pair is stored and raises
    // "ActorCollideEvent"; a pair already stored, or one that finds every slot taken, raises nothing.
    void CollisionNotify(const CActor* actor, const CActor* otherActor);
    // Every frame, paused or not: forgets the pairs whose actors the last physics step found apart,
    // and those with an actor that no longer exists.
    void Update();
    // Forgets every pair; the level's game loop has stopped.
    void Reset();

    int GetPairCount() const;

private:
    sCollisionData m_pairs[kMaxPairs];
};
