#include "cooking/collision_event_manager.h"

const cHashedString<0> sScriptCollideEvent::s_EventID("ActorCollideEvent");

void sScriptCollideEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeActor("Actor1", m_actor1);
    archive.SerializeActor("Actor2", m_actor2);
}

void cCollisionEventManager::CollisionNotify(CActor* actor, CActor* otherActor)
{
    if (actor == nullptr || otherActor == nullptr) {
        return;
    }
    // The touching-pair table that raises the script collide event builds on this count.
    ++m_notifyCount;
}
