/*
 * Pulls a follow camera in along the line from its focus to the wanted position when something
 * blocks the view, and lets it drift back out afterwards. Each call springs the stored fraction
 * towards 1, tests five parallel lines from around the focus to the near plane, then decides
 * whether to pop the fraction inwards. The fraction, its velocity and two countdown timers carry
 * over between calls, so the result depends on the calls before it and on dt being the time since
 * the last one.
 */
#include "game/occlusion_handler.h"

#include "anim/da_rirovedev.h"
#include "collision/collision_info.h"
#include "cooking/engine_utils.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "game/camera_push.h"
#include "game/camera_utils.h"

#include <algorithm>
#include <cmath>

float s_tweakCamDollyAccel = 40.0f;
float s_tweakDollyWait = 0.5f;
float s_tweakOcclusionPopWait = 0.5f;
float s_tweakCamMinDistance = 2.0f;

namespace {

constexpr int kOcclusionSampleCount = 5;
// Nearer than this the wanted position is taken as it is.
constexpr float kSamePlace = 0.001f;
// A dolly step larger than this means the camera is on its way out.
constexpr float kDollyMoving = 0.01f;

}  // namespace

// With the pop timer at zero, an obstruction met on the very first call moves the camera at once
// instead of after the wait.
cOcclusionHandler::cOcclusionHandler(CDARirovedev* owner)
    : m_owner(owner), m_dollyFraction(1.0f), m_dollyVelocity(0.0f), m_dollyWaitTimer(0.0f), m_occlusionPopTimer(0.0f)
{
}

CVector cOcclusionHandler::HandleOcclusion(const CVector& wantedPosition, const CVector& focus, float fieldOfView,
                                           float dt)
{
    const CVector toWanted = wantedPosition - focus;
    const float d = toWanted.length();
    // Returning here also protects the normalizing and the division by d further down.
    if (d < kSamePlace) {
        m_dollyFraction = 1.0f;
        return wantedPosition;
    }

    m_dollyWaitTimer -= dt;
    if (m_dollyWaitTimer <= 0.0f) {
        const float before = m_dollyFraction;
        ApplySpringAccelerationTowards(m_dollyFraction, m_dollyVelocity, 1.0f, s_tweakCamDollyAccel, dt);
        // While the camera is visibly travelling outwards the pop delay is dropped, so an
        // obstruction it runs into stops it in the same call.
        if (std::fabs(m_dollyFraction - before) > kDollyMoving) {
            m_occlusionPopTimer = 0.0f;
        }
    }

    // The near plane of a camera standing at the wanted position and looking at the focus.
    CVector lookDirection = focus - wantedPosition;
    lookDirection.normalize();
    const CEulerAngles angles = delta2Orient(lookDirection);
    CVector points[kOcclusionSampleCount];
    CameraUtils::FindFrustumPlaneCorners(m_owner.ptr(), fieldOfView, wantedPosition, angles,
                                         CameraUtils::kNearPlaneDist, points[0], points[1], points[2], points[3]);
    const CVector centre = wantedPosition + lookDirection * CameraUtils::kNearPlaneDist;
    points[4] = centre;
    for (int i = 0; i < 4; ++i) {
        CVector out = points[i] - centre;
        out.normalize();
        // Pushing the corners away from the centre tests a slightly different outline from the
        // exact near plane, by a tweakable distance.
        points[i] += out * CameraUtils::s_tweakOcclusionFrustumFudge;
    }

    CCollisionInfo* const query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(query, __FILE__, __LINE__);
    query->purpose = kCollisionPurposeCamera;
    query->ignoreActor(m_owner.ptr());

    // Each line runs from beside the focus out to its point on the near plane.
    const CVector shift = focus - centre;
    alignas(cCoreSample) u8 storage[kOcclusionSampleCount][sizeof(cCoreSample)];
    cCoreSample* sample[kOcclusionSampleCount];
    // Starting from the present fraction means obstructions farther out than the camera stands now
    // do not count.
    float nearest = m_dollyFraction;
    for (int i = 0; i < kOcclusionSampleCount; ++i) {
        sample[i] = new (storage[i]) cCoreSample(points[i] + shift, points[i], query);
        nearest = std::min(nearest, sample[i]->GetFirstUpwardFacingInterval(OcclusionFilter));
    }

    // A camera inside something solid goes to the top of it at once.
    float settled = m_dollyFraction;
    // A shift made for one line can land in something solid on another, so the passes repeat until
    // all five leave the value alone.
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < kOcclusionSampleCount; ++i) {
            const float next = sample[i]->FindNextHighestOutsidePos(settled);
            if (next != settled) {
                settled = next;
                changed = true;
            }
        }
    }
    // The samples were built by placement new in a local buffer, so their destructors must be
    // called by hand, before the query they were given is released.
    for (int i = 0; i < kOcclusionSampleCount; ++i) {
        sample[i]->~cCoreSample();
    }

    if (nearest < m_dollyFraction) {
        // With the default wait of 0.5 and dt 0.125, the timer runs 0.375, 0.25, 0.125, 0 and the
        // camera pops on the fourth blocked call; one clear call refills it.
        m_occlusionPopTimer -= dt;
        if (m_occlusionPopTimer <= 0.0f) {
            m_dollyFraction = nearest;
            m_dollyWaitTimer = s_tweakDollyWait;
        }
    } else {
        m_occlusionPopTimer = s_tweakOcclusionPopWait;
    }

    float fraction = m_dollyFraction;
    // This correction applies to the returned position only; m_dollyFraction keeps its value,
    // while the timers hold back the dolly and let the next pop happen without delay.
    if (settled < fraction) {
        fraction = settled;
        m_dollyWaitTimer = s_tweakDollyWait;
        m_occlusionPopTimer = 0.0f;
    }
    // For d = 8 the floor is 2 / 8 = 0.25; for d = 1 it is 1 / 1, so a camera wanted closer than
    // the minimum stays where it was wanted.
    fraction = std::max(fraction, std::min(s_tweakCamMinDistance, d) / d);
    return focus + toWanted * fraction;
}
