/*
 * Tests gVortexa before each request and hands it on, so callers may run before the manager is
 * created or after it is gone. The free function startEffect does more than the member of that
 * name: it looks the effect up first, tells a failed cache from a name never cached, then starts
 * and places the effect. The script proxies read their arguments from the call frame by byte
 * offset and use these same functions. A script has to cache an effect before it starts it, and
 * keeps just the handle.
 */
#include "effects/particle_fx.h"

#include "effects/vortexa.h"
#include "foundation/archives/package.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"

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
        // Instances of other groups advance through process but are not drawn from here.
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
    // The test is the reverse of the other calls: with no manager the result is true and error
    // stays untouched, so the script proxy prints nothing.
    return gVortexa == nullptr || gVortexa->cacheEffect(name, error, warnings);
}

void CParticleFx::addPackageLoadHandlers()
{
    // The handlers look for a manager themselves when a chunk arrives, so they may be registered
    // before one exists.
    addPackageLoadHandler("_vxa", CVortexa::packageHandler__vxa);
    addPackageLoadHandler("_vxz", CVortexa::packageHandler__vxz);
}

namespace {

// An effect whose cacheEffect failed goes on never showing, as its cacheEffect said: its start gives 0,
// said once with why the cache failed, and fails no caller as a name never cached does.
bool startsFailedCache(const char* name)
{
    const char* const reason = gVortexa != nullptr ? gVortexa->getCacheFailure(name) : nullptr;
    if (reason == nullptr) {
        return false;
    }
    // Asking marks the failure as told, which is what limits the message to one; a later failure
    // with a different reason is told again.
    if (gVortexa->firstToldOfCacheFailure(name)) {
        OSReportError("startEffect(\"%s\"): the effect could not be cached (%s), so it never shows", name, reason);
    }
    return true;
}

}  // namespace

int startEffect(const char* name, CVector position, CEulerAngles orientation)
{
    // Looking the name up first separates an unknown effect from a full instance pool: the first
    // may raise the script exception, the second just gives 0 below.
    if (gVortexa == nullptr || gVortexa->getEffect(name) == nullptr) {
        // startsFailedCache is tested first because it also prints the reason, which has to happen
        // outside a script call too.
        if (!startsFailedCache(name) && TalvoVirtualMachine::nativeFunctionCallDepth > 0) {
            String message;
            message.printf("Cannot find effect '%s', did you cache it?", name);
            TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
        }
        return 0;
    }
    const int handle = gVortexa->startEffect(name, 0, true);
    // With handle 0 this finds no instance and changes nothing, so a failed start needs no test of
    // its own.
    gVortexa->setEffectPositionAndOrientation(handle, position, orientation);
    return handle;
}

void ParticleFxGlobals_cacheEffect_proxy(void* frame)
{
    String error;
    CStrList warnings;
    if (!frameNameFits(frame, 0, "cacheEffect", "effectName")) {
        return;
    }
    // The script cannot hear of a failure, and the effect just never shows: the user is told instead.
    if (!CParticleFx::cacheEffect(frameText(frame, 0), error, warnings)) {
        OSReportError("cacheEffect(\"%s\"): %s", frameText(frame, 0), static_cast<const char*>(error));
    }
}

void ParticleFxGlobals_startEffect_proxy(void* frame)
{
    if (!frameNameFits(frame, 4, "startEffect", "effectName")) {
        return;
    }
    // The orientation comes as a vector of pitch, heading and bank.
    const CVector angles = frameVector(frame, 20);
    // The int result takes offset 0, so the name sits at 4, the position at 8 and, three 4-byte
    // floats later, the orientation at 20.
    setFrameInt(frame, 0, startEffect(frameText(frame, 4), frameVector(frame, 8), CEulerAngles(angles.x, angles.y, angles.z)));
}

void ParticleFxGlobals_killEffect_proxy(void* frame)
{
    // The script function returns nothing, so the handle is at offset 0 and the outcome is
    // dropped; a handle no longer in use does nothing.
    gFx.killEffect(frameInt(frame, 0));
}

void ParticleFxGlobals_releaseEffect_proxy(void* frame)
{
    gFx.releaseEffect(frameInt(frame, 0));
}

void ParticleFxGlobals::initClass()
{
    // The proxies' frame offsets follow from these signatures: adding a result or a parameter to
    // one means changing the offsets its proxy reads.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void cacheEffect(string effectName)",
                                              ParticleFxGlobals_cacheEffect_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                                              ParticleFxGlobals_startEffect_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void killEffect(int handle)", ParticleFxGlobals_killEffect_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void releaseEffect(int handle)",
                                              ParticleFxGlobals_releaseEffect_proxy);
}
