#include "world/portal_set.h"

#include "entity/actor.h"

CPortalSet gPortalSet;

void CPortalSet::putActorIntoBsp(CActor* actor)
{
    actor->bspNode = 0;
    actor->room = findRoomForPoint(actor->getBoundsCenter());
    actor->roomCount = 0;
}

void CPortalSet::removeActorFromBsp(CActor* actor)
{
    actor->bspNode = -1;
}

int CPortalSet::findRoomForPoint(const CVector& /*point*/) const
{
    return -1;
}
