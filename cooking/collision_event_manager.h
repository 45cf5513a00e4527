// Tells scripts about actors that touch: every actor-to-actor collision notification passes here.
#pragma once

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
    cCollisionEventManager() : m_notifyCount(0) {}

    // One collision of the actor with the other actor this frame.
    void CollisionNotify(CActor* actor, CActor* otherActor);
    // The frame's end for the pairs heard; nothing is kept between frames yet.
    void Update() {}
    // Forgets the pairs of a level that stops.
    void Reset() {}

    // Notifications received, for the developer menu's counters.
    int m_notifyCount;
};
