/*
 * Runs one view's camera from frame to frame. Update lets the active camera write its record into
 * m_target, then either blends from m_from towards it or copies it whole into m_current, which is
 * what the caller gets. Both transitions copy m_current into m_from, so a blend needs only the new
 * camera to run. m_target keeps its contents between frames, so a camera can read its own last
 * output there. A path camera asks its manager whether the blend is over and only then starts to
 * move.
 */
#include "game/camera_manager.h"

#include "cooking/gestures/motion_detectors.h"
#include "entity/camera_path_actor.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "game/camera_push.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>

const cHashedString<0> sSetCameraDesiredTargetOverrideEvent::s_EventID(
    "sSetCameraDesiredTargetOverrideEvent::s_EventID");

bool s_tweakDebugDraw = false;
float s_tweakLookAtActorOffsetPct = 85.0f;

namespace {

// Focus and position closer than this on every axis give the record no direction of its own.
constexpr float kSamePointTolerance = 0.0001f;

bool nearlySamePoint(const CVector& a, const CVector& b)
{
    return fabsf(a.x - b.x) < kSamePointTolerance && fabsf(a.y - b.y) < kSamePointTolerance
           && fabsf(a.z - b.z) < kSamePointTolerance;
}

CVector blend(const CVector& a, const CVector& b, float t)
{
    return a + (b - a) * t;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// cCameraData

cCameraData::cCameraData()
    : m_position(0.0f, 0.0f, 0.0f), m_velocity(0.0f, 0.0f, 0.0f), m_focusPoint(0.0f, 0.0f, 0.0f),
      m_focusPointVelocity(0.0f, 0.0f, 0.0f), m_upDirection(0.0f, 1.0f, 0.0f), m_focalLength(kStandardFocalLength),
      m_cachedForward(0.0f, 0.0f, 1.0f), m_cachedUpAxis(0.0f, 1.0f, 0.0f)
{
}

void cCameraData::SetPositionAndVelocity(const CVector& p, float dt)
{
    // The old position is still needed here, so the velocity is worked out before it is
    // overwritten: going from 2 to 5 in 0.5 seconds gives 6.
    if (dt > 0.0f) {
        m_velocity = (p - m_position) * (1.0f / dt);
    }
    m_position = p;
}

void cCameraData::SetFocusPointAndVelocity(const CVector& p, float dt)
{
    if (dt > 0.0f) {
        m_focusPointVelocity = (p - m_focusPoint) * (1.0f / dt);
    }
    m_focusPoint = p;
}

void cCameraData::SetUpDirection(const CVector& up)
{
    m_upDirection = up;
    m_upDirection.normalize();
}

// Const, yet it stores the frame it finds in the mutable caches, so a later call on a record whose
// focus and position coincide still has a direction to use. frameQuat reads the same caches
// without updating them.
CEulerAngles cCameraData::GetOrient() const
{
    CVector forward = m_cachedForward;
    if (!nearlySamePoint(m_focusPoint, m_position)) {
        forward = m_focusPoint - m_position;
        forward.normalize();
    }
    const CVector fallback = m_cachedUpAxis.crossProduct(forward);
    const CMatrix m = GetFacingMatrix(forward, m_upDirection, fallback);
    m_cachedForward = m.getBodyZAxisInInertialSpace();
    m_cachedUpAxis = m.getBodyYAxisInInertialSpace();
    return m.extractPBH();
}

CQuat cCameraData::frameQuat() const
{
    // A record without a direction keeps the one it last had.
    CVector forward = m_cachedForward;
    if (!nearlySamePoint(m_focusPoint, m_position)) {
        forward = m_focusPoint - m_position;
        forward.normalize();
    }
    CVector up = m_upDirection;
    up.normalize();
    return GetFacingMatrix(forward, up, m_cachedUpAxis.crossProduct(forward)).toQuatL2P();
}

void cCameraData::Interpolate(const cCameraData& a, const cCameraData& b, float t)
{
    // Both frames are taken before any field is written, so the result may also be a or b itself.
    const CQuat qa = a.frameQuat();
    const CQuat qb = b.frameQuat();
    m_position = blend(a.m_position, b.m_position, t);
    m_velocity = blend(a.m_velocity, b.m_velocity, t);
    m_focusPointVelocity = blend(a.m_focusPointVelocity, b.m_focusPointVelocity, t);
    m_focalLength = a.m_focalLength + (b.m_focalLength - a.m_focalLength) * t;
    CMatrix frame;
    frame.fromQuatL2P(slerp(qa, qb, t));
    m_focusPoint = m_position + frame.getBodyZAxisInInertialSpace();
    m_upDirection = frame.getBodyYAxisInInertialSpace();
    m_upDirection.normalize();
}

// ---------------------------------------------------------------------------------------------
// iCameraManager

iCameraManager::iCameraManager() : m_camera(nullptr), m_elapsed(0.0f), m_duration(0.0f), m_smoothing(nullptr)
{
}

void iCameraManager::TransitionSmooth(iCamera* camera, float seconds)
{
    // The start is the record on show, a half-finished blend included, so a transition begun
    // during another one does not jump.
    m_from = m_current;
    m_elapsed = 0.0f;
    m_duration = seconds < 0.0f ? 0.0f : seconds;
    m_smoothing = sSmooth;
    m_camera = camera;
}

void iCameraManager::TransitionSnap(iCamera* camera)
{
    m_from = m_current;
    m_elapsed = 0.0f;
    m_duration = 0.0f;
    m_smoothing = nullptr;
    m_camera = camera;
}

void iCameraManager::Update(float dt, CVector& position, CEulerAngles& orientation, float& focalLength)
{
    m_elapsed += dt;
    // The clock above runs even without a camera, so IsTransitioning still ends. The camera runs
    // after it and so sees the transition as over in the same update that first shows its record
    // unblended.
    if (m_camera != nullptr) {
        m_camera->vUpdate(dt, m_target);
        if (m_elapsed < m_duration && m_smoothing != nullptr) {
            m_current.Interpolate(m_from, m_target, m_smoothing(*this));
        } else {
            m_current = m_target;
        }
    }
    position = m_current.GetPosition();
    orientation = m_current.GetOrient();
    focalLength = m_current.GetFocalLength();
}

float iCameraManager::sSmooth(const iCameraManager& manager)
{
    if (manager.m_duration <= 0.0f) {
        return 1.0f;
    }
    // Two parabolas that meet halfway: 0.5 of 2 seconds gives f 0.25 and weight 0.125, 1 second
    // gives 0.5 and 1.5 seconds gives 0.875.
    const float f = manager.m_elapsed / manager.m_duration;
    if (f < 0.5f) {
        return 2.0f * f * f;
    }
    return 1.0f - 2.0f * (f - 1.0f) * (f - 1.0f);
}

void iCameraManager::sInitTweaks()
{
    gGVars->insertBool("__Debug", "Cam Man Debug", &s_tweakDebugDraw);
}

// ---------------------------------------------------------------------------------------------
// cCameraPath

float advanceCameraPathTime(const CCameraPathActor& path, float time, float step)
{
    // With a length of 10, time 9.5 and a step of 1 give 10 for type 0 and 0.5 for types 1 and 2.
    // A negative step past the start stops at 0 and does not wrap.
    time += step;
    const float total = path.getTotalTime();
    if (time > total) {
        if (path.loopType == 0) {
            time = total;
        } else if (path.loopType == 1 || path.loopType == 2) {
            time -= total;
        }
    }
    return time < 0.0f ? 0.0f : time;
}

cCameraPath::cCameraPath(const iCameraManager* manager, const CCameraPathActor* path, float speed, float startTime,
                         const CActor* lookAt)
    : m_manager(manager), m_path(path), m_lookAt(lookAt), m_lookAtHeight(0.0f), m_speed(speed), m_time(startTime),
      m_started(false)
{
    if (lookAt != nullptr) {
        // Measured once, at construction; a later change of the box does not move the aim.
        m_lookAtHeight = lookAt->lBoundingBox.max.y - lookAt->lBoundingBox.min.y;
    }
}

void cCameraPath::vUpdate(float dt, cCameraData& out)
{
    const CCameraPathActor* const path = m_path.ptr();
    if (path == nullptr) {
        return;
    }
    // Once set, m_started stays set, so a later transition cannot hold the path again. Without a
    // manager there is no blend to wait for.
    if (!m_started && (m_manager == nullptr || !m_manager->IsTransitioning())) {
        m_started = true;
    }
    if (m_started) {
        m_time = advanceCameraPathTime(*path, m_time, m_speed * dt);
    }
    CVector position;
    CEulerAngles angles;
    float focalLength = kStandardFocalLength;
    path->evalCamera(m_time, &position, &angles, &focalLength);

    CVector focus;
    CVector up;
    const CActor* const lookAt = m_lookAt.ptr();
    if (lookAt != nullptr) {
        // A height of 6 at 85 per cent aims 5.1 above the actor's position, wherever its box
        // begins.
        focus = lookAt->pos + CVector(0.0f, m_lookAtHeight * s_tweakLookAtActorOffsetPct * 0.01f, 0.0f);
        up = kUnitVectorY;
    } else {
        CMatrix m;
        m.genMatrix(angles);
        focus = position + m.getBodyZAxisInInertialSpace() * 10.0f;
        up = m.getBodyYAxisInInertialSpace();
    }
    out.SetPosition(position);
    out.SetFocusPoint(focus);
    out.SetUpDirection(up);
    out.SetFocalLength(focalLength);
}
