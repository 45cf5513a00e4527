// The facade through which actors, screens and scripts start effects and steer them by handle. Each
// call forwards unchanged to the effect manager (gVortexa); with no manager, starts give 0 and the
// other calls do nothing and report failure.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CDisplayList;
class CMatrix;
class COutStream;
class CStrList;
class String;

class CParticleFx {
public:
    // The new effect's handle, 0 when it could not start.
    int startEffect(const char* name, int group, bool useEffectHeap);
    bool killEffect(int handle);
    bool releaseEffect(int handle);
    bool isEffectActive(int handle) const;
    bool setEffectPosition(int handle, const CVector& position);
    bool setEffectOrientation(int handle, const CMatrix& matrix);
    bool setEffectOrientation(int handle, const CEulerAngles& angles);
    bool setEffectPositionAndOrientation(int handle, const CVector& position, const CEulerAngles& angles);
    bool setEffectDuration(int handle, float seconds);
    // The effect follows the two fields from then on; they must outlive it.
    bool attachEffectPositionAndOrientation(int handle, const CVector* position, const CMatrix* matrix);
    bool detachEffect(int handle);
    // Advances the effect system's running instances of the group by the frame.
    void process(float dt, int group);
    // The group-0 instances' nodes.
    void addToDisplayList(CDisplayList& displayList);
    void addDebugToDisplayList(CDisplayList& displayList);
    void getMemoryUsageReport(COutStream& out, bool verbose);
    void resetEffectCache();
    void resetEffectInstances();
    // Loads the effect into the effect cache ahead of its first start; false with the reason when its
    // file cannot be opened. True when there is no effect system to load into.
    static bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // Registers the effect chunks of packages, "_vxa" and "_vxz".
    static void addPackageLoadHandlers();
};

extern CParticleFx gFx;

// Starts a cached effect in group 0 with the effect heap, placed and turned as given; its handle, 0
// when it could not start. An effect whose cacheEffect failed gives 0, said once on standard error
// with the reason the cache failed. An effect that was never cached gives 0 and, when a script's native
// call asked for it, the script exception "Cannot find effect '<name>', did you cache it?". Called from
// anywhere else it only gives 0: an exception left pending would fail the next, unrelated native call.
int startEffect(const char* name, CVector position, CEulerAngles orientation);

// The script functions cacheEffect, startEffect, killEffect and releaseEffect.
class ParticleFxGlobals {
public:
    static void initClass();
};
