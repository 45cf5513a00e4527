#include "effects/particle_fx.h"

#include "effects/vortexa.h"
#include "foundation/archives/package.h"

CParticleFx gFx;

u32 CParticleFx::startEffect(const char* /*name*/, int /*flags*/, bool /*tracked*/)
{
    return 0;
}

bool CParticleFx::isEffectActive(u32 /*handle*/) const
{
    return false;
}

void CParticleFx::setEffectPosition(u32 /*handle*/, const CVector& /*position*/)
{
}

void CParticleFx::setEffectOrientation(u32 /*handle*/, const CMatrix& /*matrix*/)
{
}

void CParticleFx::setEffectOrientation(u32 /*handle*/, const CEulerAngles& /*angles*/)
{
}

void CParticleFx::attachEffectPositionAndOrientation(u32 /*handle*/, const CVector* /*position*/,
                                                     const CMatrix* /*matrix*/)
{
}

void CParticleFx::process(float dt, int group)
{
    if (gVortexa != nullptr) {
        gVortexa->process(dt, group);
    }
}

bool CParticleFx::cacheEffect(const char* name, String& error, CStrList& warnings)
{
    return gVortexa == nullptr || gVortexa->cacheEffect(name, error, warnings);
}

void CParticleFx::addPackageLoadHandlers()
{
    addPackageLoadHandler("_vxa", CVortexa::packageHandler__vxa);
    addPackageLoadHandler("_vxz", CVortexa::packageHandler__vxz);
}
