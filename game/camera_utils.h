// What the game's cameras share: the near plane of a player's view and the actor kinds a camera
// looks through.
#pragma once

#include "foundation/math/vector.h"

class CActor;
class CDARirovedev;

namespace CameraUtils {

constexpr float kNearPlaneDist = 0.25f;
// How far the occlusion samples reach past the near plane's corners.
extern float s_tweakOcclusionFrustumFudge;

// The corners of the view's plane at the distance in front of the position, for the field of view
// (radians, across) and the shape of the character's player window: top left, top right, bottom
// left, bottom right.
void FindFrustumPlaneCorners(const CDARirovedev* character, float fieldOfView, const CVector& position,
                             const CEulerAngles& angles, float distance, CVector& topLeft, CVector& topRight,
                             CVector& bottomLeft, CVector& bottomRight);
// The class expression of the actors that never come between a camera and its character.
const char* GetActorTypesToIgnoreOcclusionFrom();

}  // namespace CameraUtils

// Whether a surface the camera's view meets hides the character: the level's own (null) always does;
// characters and cinematic models never do.
bool OcclusionFilter(CActor* actor);
