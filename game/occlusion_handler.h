// Keeps level geometry and solid props from coming between a follow camera and its character: the
// camera is pulled in along the line to the focus point when something has hidden the character for
// a moment, and dollies back out once the way has been clear for a moment.
#pragma once

#include "anim/da_rirovedev.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"

// Spring constant of the dolly back out.
extern float s_tweakCamDollyAccel;
// Seconds the way must be clear before the camera dollies out.
extern float s_tweakDollyWait;
// Seconds something must hide the character before the camera pops in front of it.
extern float s_tweakOcclusionPopWait;
// The camera never comes nearer the focus point than this.
extern float s_tweakCamMinDistance;

class cOcclusionHandler {
public:
    explicit cOcclusionHandler(CDARirovedev* owner);

    // Where the camera may stand on the line from the focus to the wanted position, for the field of
    // view in radians.
    CVector HandleOcclusion(const CVector& wantedPosition, const CVector& focus, float fieldOfView, float dt);

    // 1 with the camera at the wanted position, 0 at the focus.
    float GetDollyFraction() const { return m_dollyFraction; }

private:
    CEntityHandle<CDARirovedev> m_owner;
    float m_dollyFraction;
    float m_dollyVelocity;
    float m_dollyWaitTimer;
    float m_occlusionPopTimer;
};
