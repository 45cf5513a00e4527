/*
 * Works out the geometry of a player's view and decides which surfaces count as hiding a
 * character. The corners are sized from the field of view and the player window's shape, then
 * turned by the camera's angles and moved to its position. The occlusion test goes by actor class
 * and answers true for whatever is not let through.
 */
#include "game/camera_utils.h"

#include "anim/da_rirovedev.h"
#include "entity/physics_object.h"
#include "foundation/math/matrix.h"
#include "game/game.h"
#include "ui/screens/screen_manager.h"

#include <cmath>

float CameraUtils::s_tweakOcclusionFrustumFudge = 1.0f;

namespace {

constexpr float kFallbackAspect = 4.0f / 3.0f;

// Width over height of the player's window; before the screens exist, or for a window of no size,
// the standard screen's.
float playerWindowAspect(const CDARirovedev* character)
{
    if (gGame == nullptr || gGame->m_screenManager == nullptr) {
        return kFallbackAspect;
    }
    const int player = character != nullptr ? character->getLocalPlayerIndex() : -1;
    const cScreenManager::sWindowRect window = gGame->m_screenManager->GetWindowDimensionsFromPlayerIndex(player);
    const float width = window.right - window.left;
    const float height = window.bottom - window.top;
    if (width <= 0.0f || height <= 0.0f) {
        return kFallbackAspect;
    }
    return width / height;
}

}  // namespace

void CameraUtils::FindFrustumPlaneCorners(const CDARirovedev* character, float fieldOfView, const CVector& position,
                                          const CEulerAngles& angles, float distance, CVector& topLeft,
                                          CVector& topRight, CVector& bottomLeft, CVector& bottomRight)
{
    const float width = 2.0f * distance * tanf(fieldOfView * 0.5f);
    const float height = width / playerWindowAspect(character);
    CMatrix frame;
    frame.genMatrix(angles);
    const float x = width * 0.5f;
    const float y = height * 0.5f;
    topLeft = position + frame.transform(CVector(-x, y, distance));
    topRight = position + frame.transform(CVector(x, y, distance));
    bottomLeft = position + frame.transform(CVector(-x, -y, distance));
    bottomRight = position + frame.transform(CVector(x, -y, distance));
}

const char* CameraUtils::GetActorTypesToIgnoreOcclusionFrom()
{
    return "CDARirovedev | CCinematicSkeletonModel";
}

bool OcclusionFilter(CActor* actor)
{
    if (actor == nullptr) {
        return true;
    }
    if (actor->isOfType(CameraUtils::GetActorTypesToIgnoreOcclusionFrom())) {
        return false;
    }
    // The cast depends on the class test to its left: swapped round, any other actor would be read
    // as a CPhysicsObject.
    if (actor->isOfType("CPhysicsObject") && !static_cast<CPhysicsObject*>(actor)->blocksCamera()) {
        return false;
    }
    return true;
}
