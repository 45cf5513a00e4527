#include "entity/actor.h"

#include "platform/sound/sound_front_end.h"

#include <new>

int CActor::fileVersion = 1;
CEntityClassType CActor::registryEntry("CActor", &CActor::create, &CActor::fileVersion, 1,
                                       &CActorBase::registryEntry, sizeof(CActor));

CActor::CActor() : wwiseGameObjectEnabled(false)
{
}

CActor::~CActor()
{
    if (gSound != nullptr) {
        gSound->unregisterActor(this);
    }
}

void CActor::enableWwiseGameObject()
{
    if (wwiseGameObjectEnabled) {
        return;
    }
    gSound->registerActor(this);
    wwiseGameObjectEnabled = true;
}

CEntity* CActor::create()
{
    return new (std::nothrow) CActor;
}
