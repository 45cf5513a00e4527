// The facade through which actors, screens and scripts start effects and steer them by handle.
// Effect files and their instances come with the effect system; until then no effect starts, every
// handle is 0, and the calls that take a handle ignore one that names no running effect.
#pragma once

#include "sdk/types.h"

class CEulerAngles;
class CMatrix;
class CVector;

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
    // Advances the running effects by the frame; none runs yet.
    void process(float /*dt*/, int /*flags*/) {}
};

extern CParticleFx gFx;
