#include "entity/actor_set_hooks.h"

namespace {

void fileNowhere(CActor* /*actor*/) {}

bool hitNothing(CCollisionInfo& /*query*/)
{
    return false;
}

bool cullNothing(const CVector& /*position*/, const CMatrix& /*orientation*/, const CVector& /*halfExtents*/,
                 float /*radius*/, const CPortalVisibility& /*visibility*/)
{
    return false;
}

CRoom* noRoom(int /*index*/)
{
    return nullptr;
}

void noDebris(CModelChunk* /*chunk*/, const CVector& /*position*/, const CEulerAngles& /*orientation*/,
              const CVector& /*velocity*/, const CVector& /*size*/)
{
}

void keepNothing(CModelChunk* /*chunk*/) {}

CLightingProbe* noProbe(const CVector& /*point*/, int /*room*/)
{
    return nullptr;
}

}  // namespace

SActorSetHooks gActorSetHooks = {fileNowhere, fileNowhere, hitNothing, cullNothing, noRoom, noDebris, keepNothing, noProbe};
