#include "cooking/collision_event_manager.h"

void cCollisionEventManager::CollisionNotify(CActor* actor, CActor* otherActor)
{
    if (actor == nullptr || otherActor == nullptr) {
        return;
    }
    // The touching-pair table that raises the script collide event builds on this count.
    ++m_notifyCount;
}
