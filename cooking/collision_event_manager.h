// Tells scripts about actors that touch: every actor-to-actor collision notification passes here.
#pragma once

class CActor;

class cCollisionEventManager {
public:
    cCollisionEventManager() : m_notifyCount(0) {}

    // One collision of the actor with the other actor this frame.
    void CollisionNotify(CActor* actor, CActor* otherActor);

    // Notifications received, for the developer menu's counters.
    int m_notifyCount;
};
