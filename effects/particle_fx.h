// The facade through which actors, screens and scripts start effects and steer them by handle.
// Effect files come with the effect system; until then the facade starts no effect, every handle it
// gives is 0, and its calls that take a handle ignore one that names no running effect. Its process
// drives the instances callers started through the manager itself.
#pragma once

#include "sdk/types.h"

class CEulerAngles;
class CMatrix;
class CStrList;
class CVector;
class String;

class CParticleFx {
public:
    // The new effect's handle, 0 when it could not start.
    u32 startEffect(const char* name, int flags, bool tracked);
    bool isEffectActive(u32 handle) const;
    void setEffectPosition(u32 handle, const CVector& position);
    void setEffectOrientation(u32 handle, const CMatrix& matrix);
    void setEffectOrientation(u32 handle, const CEulerAngles& angles);
    // The effect follows the two fields from then on; they must outlive it.
    void attachEffectPositionAndOrientation(u32 handle, const CVector* position, const CMatrix* matrix);
    // Advances the effect system's running instances of the group by the frame.
    void process(float dt, int group);
    // Loads the effect into the effect cache ahead of its first start; false with the reason when its
    // file cannot be opened. True when there is no effect system to load into.
    static bool cacheEffect(const char* name, String& error, CStrList& warnings);
    // Registers the effect chunks of packages, "_vxa" and "_vxz".
    static void addPackageLoadHandlers();
};

extern CParticleFx gFx;
