#include "effects/particle_fx.h"

#include "effects/vortexa.h"
#include "foundation/archives/package.h"

CParticleFx gFx;

int CParticleFx::startEffect(const char* name, int group, bool useEffectHeap)
{
    return gVortexa != nullptr ? gVortexa->startEffect(name, group, useEffectHeap) : 0;
}

bool CParticleFx::killEffect(int handle)
{
    return gVortexa != nullptr && gVortexa->killEffect(handle);
}

bool CParticleFx::releaseEffect(int handle)
{
    return gVortexa != nullptr && gVortexa->releaseEffect(handle);
}

bool CParticleFx::isEffectActive(int handle) const
{
    return gVortexa != nullptr && gVortexa->isEffectActive(handle);
}

bool CParticleFx::setEffectPosition(int handle, const CVector& position)
{
    return gVortexa != nullptr && gVortexa->setEffectPosition(handle, position);
}

bool CParticleFx::setEffectOrientation(int handle, const CMatrix& matrix)
{
    return gVortexa != nullptr && gVortexa->setEffectOrientation(handle, matrix);
}

bool CParticleFx::setEffectOrientation(int handle, const CEulerAngles& angles)
{
    return gVortexa != nullptr && gVortexa->setEffectOrientation(handle, angles);
}

bool CParticleFx::setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles)
{
    return gVortexa != nullptr && gVortexa->setEffectPositionAndOrientation(handle, position, angles);
}

bool CParticleFx::setEffectDuration(int handle, float seconds)
{
    return gVortexa != nullptr && gVortexa->setEffectDuration(handle, seconds);
}

bool CParticleFx::attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* matrix)
{
    return gVortexa != nullptr && gVortexa->attachEffectPositionAndOrientation(handle, position, matrix);
}

bool CParticleFx::detachEffect(int handle)
{
    return gVortexa != nullptr && gVortexa->detachEffect(handle);
}

void CParticleFx::process(float dt, int group)
{
    if (gVortexa != nullptr) {
        gVortexa->process(dt, group);
    }
}

void CParticleFx::addToDisplayList(CDisplayList& displayList)
{
    if (gVortexa != nullptr) {
        gVortexa->addToDisplayList(displayList, 0);
    }
}

void CParticleFx::addDebugToDisplayList(CDisplayList& displayList)
{
    if (gVortexa != nullptr) {
        gVortexa->addDebugToDisplayList(displayList);
    }
}

void CParticleFx::getMemoryUsageReport(COutStream& out, bool verbose)
{
    if (gVortexa != nullptr) {
        gVortexa->getMemoryUsageReport(out, verbose);
    }
}

void CParticleFx::resetEffectCache()
{
    if (gVortexa != nullptr) {
        gVortexa->resetEffectCache();
    }
}

void CParticleFx::resetEffectInstances()
{
    if (gVortexa != nullptr) {
        gVortexa->resetEffectInstances();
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
