/*
 * Follows a character with a camera held at a set distance from a sprung focus point. The first
 * vUpdate snaps everything into place; later ones spring the focus and the velocity, settle
 * heading and pitch, place the camera from them and pass that place through the occlusion handler
 * before writing the record. m_heading and m_pitch give the direction from the focus to the
 * camera, not the view direction, so a negative pitch stands above the focus. The steering reads
 * the camera's last position from the record, so it has to run before the new one is written.
 */
#include "game/camera_push.h"

#include "anim/da_rirovedev.h"
#include "collision/collision_info.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "world/portal_set.h"

#include <cfloat>
#include <cmath>

float s_tweakCamDistance = 12.0f;
float s_tweakDefaultPitch = -10.0f;
float s_tweakMinPitch = -60.0f;
float s_tweakMaxPitch = 55.0f;
// Radians per second at an input of 1, while the pitch limits above are in degrees.
float s_tweakPlayerTurnSpeed = 3.0f;
float s_tweakPlayerPitchSpeed = 3.0f;
float s_tweakFocusPointOffsetX = 0.0f;
float s_tweakFocusPointOffsetY = 4.0f;
float s_tweakFocusPointOffsetZ = 0.0f;
float s_tweakLookingUpFocusPointOffsetX = 0.0f;
float s_tweakLookingUpFocusPointOffsetY = 10.0f;
float s_tweakLookingUpFocusPointOffsetZ = 0.0f;
float s_tweakPredictTime = 1.0f;
float s_tweakHeadingSpring = 20.0f;
float s_tweakLandVelForMaxSpring = 12.0f;
// Whole angles in degrees, halved where they are used: 180 and 30 act as 90 and 15 to either side.
float s_tweakPlayerPushAngleMax = 180.0f;
float s_tweakPlayerPushAngleMin = 30.0f;
float s_tweakFocusPointSpring = 90.0f;
float s_tweakVelSpring = 90.0f;
float s_tweakMinVelForCameraMove = 3.0f;
float s_tweakFocusPointRayCastFudge = 1.0f;
float s_tweakPlayerInputSpringConst = 150.0f;
// The inverse of the focal length formula in vUpdate, so this default gives kStandardFocalLength
// back; 90 degrees would give 18.
float s_tweakPushCamFOV = 2.0f * std::atan(18.0f / kStandardFocalLength) * 180.0f / static_cast<float>(M_PI);

namespace {

constexpr float kDegToRad = kPi / 180.0f;
// The film half-width the field of view is measured on, in millimetres.
constexpr float kFilmHalfWidth = 18.0f;
// Input within this of rest steers nothing.
constexpr float kInputDeadZone = 0.01f;
// Nearer than this the focus offset needs no ray.
constexpr float kFocusSamePlace = 0.01f;

float fieldOfViewRadians()
{
    return s_tweakPushCamFOV * kDegToRad;
}

float headingOf(const CVector& v)
{
    return atan2f(v.x, v.z);
}

// The heading sprung towards the target the shorter way round, then wrapped.
void springHeading(float& heading, float& velocity, float target, float k, float dt)
{
    // From heading 3.0 to target -3.0 the target becomes about 3.28, a turn of 0.28 instead of 6.
    if (target - heading > kPi) {
        target -= kTwoPi;
    } else if (heading - target > kPi) {
        target += kTwoPi;
    }
    ApplySpringAccelerationTowards(heading, velocity, target, k, dt);
    heading = wrapPi(heading);
}

}  // namespace

cCameraPush::cCameraPush(CDARirovedev* owner)
    : m_owner(owner), m_firstUpdate(true), m_upDirection(0.0f, 1.0f, 0.0f), m_heading(0.0f), m_headingVelocity(0.0f),
      m_pitch(0.0f), m_focusPoint(0.0f, 0.0f, 0.0f), m_focusPointTarget(0.0f, 0.0f, 0.0f),
      m_focusPointVelocity(0.0f, 0.0f, 0.0f), m_focusPointSpring(s_tweakFocusPointSpring),
      m_smoothedVelocity(0.0f, 0.0f, 0.0f), m_smoothedVelocityTarget(0.0f, 0.0f, 0.0f),
      m_smoothedVelocityRate(0.0f, 0.0f, 0.0f), m_velocitySpring(s_tweakVelSpring), m_targetOverride(0.0f, 0.0f, 0.0f),
      m_occlusion(owner), m_overrideListener(*this, &cCameraPush::HandleSetTargetOverride)
{
    m_horizontalInput = sSpring{0.0f, 0.0f, 0.0f, s_tweakPlayerInputSpringConst};
    m_verticalInput = sSpring{0.0f, 0.0f, 0.0f, s_tweakPlayerInputSpringConst};
    if (owner != nullptr) {
        // Starting from the present velocity keeps the look-ahead from building up from rest when
        // the character is already running.
        m_smoothedVelocity = owner->getInertialVelocity();
    }
}

CVector cCameraPush::FindFocusPoint() const
{
    CDARirovedev* const owner = m_owner.ptr();
    const CVector wanted =
        owner->pos
        + owner->dirMat.transform(CVector(s_tweakFocusPointOffsetX, s_tweakFocusPointOffsetY, s_tweakFocusPointOffsetZ));
    const CVector offset = wanted - owner->pos;
    const float length = offset.length();
    const float halfExtent = (owner->lBoundingBox.max - owner->lBoundingBox.min).length() * 0.5f;
    if (length < kFocusSamePlace || length <= halfExtent) {
        return wanted;
    }
    const CVector direction = offset * (1.0f / length);
    const CVector start = owner->pos + direction * halfExtent;
    const float rayLength = length - halfExtent + s_tweakFocusPointRayCastFudge;
    CCollisionInfo query;
    query.purpose = kCollisionPurposeCamera;
    query.ignoreActor(owner);
    query.setupRay(start, start + direction * rayLength);
    if (!gPortalSet.collisionDetection(query)) {
        return wanted;
    }
    // The ray was cast longer by the fudge, and a hit is drawn back by the same amount. With an
    // offset of 4 and a half extent of 3 the ray is 2 long; a hit at 0.75 leaves 0.5, so the focus
    // lies 3.5 from the character. Nearer hits stop at the ray's start.
    const float reach = rayLength * std::min(query.maxT, 1.0f) - s_tweakFocusPointRayCastFudge;
    return start + direction * std::max(reach, 0.0f);
}

CVector cCameraPush::AdjustFocusPointForLookUp(const CVector& focus) const
{
    const float defaultPitch = s_tweakDefaultPitch * kDegToRad;
    if (m_pitch <= defaultPitch) {
        return focus;
    }
    const CDARirovedev* const owner = m_owner.ptr();
    const CVector lookingUp = owner->pos
                              + owner->dirMat.transform(CVector(s_tweakLookingUpFocusPointOffsetX,
                                                                s_tweakLookingUpFocusPointOffsetY,
                                                                s_tweakLookingUpFocusPointOffsetZ));
    // 0 at the default pitch of -10 degrees, 1 at the maximum of 55, and 0.5 at 22.5. The wanted
    // camera position is built from the unraised focus, so the raise tilts the aim upwards.
    const float t = (m_pitch - defaultPitch) / (s_tweakMaxPitch * kDegToRad - defaultPitch);
    return focus + (lookingUp - focus) * t;
}

bool cCameraPush::OwnerIsMoving() const
{
    CDARirovedev* const owner = m_owner.ptr();
    // This is the full speed, falling included; HandleHorizontalInput holds the same limit against
    // the ground speed alone.
    return owner != nullptr && owner->getInertialVelocity().length() > s_tweakMinVelForCameraMove;
}

bool cCameraPush::HandleSetTargetOverride(const sSetCameraDesiredTargetOverrideEvent& event)
{
    // The null test keeps an event for no player from matching an owner that is gone.
    if (event.player == nullptr || event.player != m_owner.ptr()) {
        return false;
    }
    m_targetOverride = event.target;
    // A negative time becomes FLT_MAX, in practice an override without end. Later only a fade
    // above 0 matters; its size is not used as a weight.
    m_overrideFader.StartFadeOut(event.time < 0.0f ? FLT_MAX : event.time);
    return true;
}

void cCameraPush::vUpdate(float dt, cCameraData& out)
{
    CDARirovedev* const owner = m_owner.ptr();
    if (owner == nullptr) {
        return;
    }
    const float focalLength = kFilmHalfWidth / tanf(fieldOfViewRadians() * 0.5f);
    out.SetFocalLength(focalLength);

    m_focusPointTarget = FindFocusPoint();
    // This spring constant and the velocity's were read from the tweaks at construction; the input
    // springs below reread theirs on each later update.
    ApplySpringAccelerationTowards(m_focusPoint, m_focusPointVelocity, m_focusPointTarget, m_focusPointSpring, dt);
    m_smoothedVelocityTarget = owner->getInertialVelocity();
    ApplySpringAccelerationTowards(m_smoothedVelocity, m_smoothedVelocityRate, m_smoothedVelocityTarget,
                                   m_velocitySpring, dt);
    m_overrideFader.Update(dt);

    if (m_firstUpdate) {
        m_pitch = s_tweakDefaultPitch * kDegToRad;
        m_heading = wrapPi(owner->orient.heading + kPi);
        m_upDirection = owner->dirMat.getBodyYAxisInInertialSpace();
        m_horizontalInput.value = m_horizontalInput.target;
        m_horizontalInput.velocity = 0.0f;
        m_verticalInput.value = m_verticalInput.target;
        m_verticalInput.velocity = 0.0f;
        m_focusPoint = m_focusPointTarget;
        m_focusPointVelocity = CVector(0.0f, 0.0f, 0.0f);
        // Above the focus, as every later update places it.
        const CVector behind(0.0f, -s_tweakCamDistance * sinf(m_pitch), -s_tweakCamDistance * cosf(m_pitch));
        out.SetPosition(m_focusPoint + owner->dirMat.transform(behind));
        // The record may still hold another camera's position, and a velocity measured from that
        // would be false.
        out.SetVelocity(CVector(0.0f, 0.0f, 0.0f));
        out.SetFocusPoint(m_focusPoint);
        out.SetFocusPointVelocity(CVector(0.0f, 0.0f, 0.0f));
        out.SetUpDirection(m_upDirection);
        m_firstUpdate = false;
        return;
    }

    // The steering frame stands level at the character.
    m_upDirection = CVector(0.0f, 1.0f, 0.0f);
    const CVector frameOrigin = owner->pos;
    for (sSpring* spring : {&m_horizontalInput, &m_verticalInput}) {
        // Any target set since the last update is dropped here, so a displaced input decays to
        // rest.
        spring->target = 0.0f;
        spring->k = s_tweakPlayerInputSpringConst;
        ApplySpringAccelerationTowards(spring->value, spring->velocity, spring->target, spring->k, dt);
    }
    HandleHorizontalInput(m_horizontalInput.value, frameOrigin, out, dt);
    HandleVerticalInput(m_verticalInput.value, dt);

    // At a pitch of -10 degrees and a distance of 12 the camera stands about 2.1 above the focus
    // and 11.8 away along the ground.
    const CVector wanted = m_focusPoint + orient2Delta(CEulerAngles(m_pitch, m_heading, 0.0f)) * s_tweakCamDistance;
    const CVector focus = AdjustFocusPointForLookUp(m_focusPoint);
    const CVector position = m_occlusion.HandleOcclusion(wanted, focus, fieldOfViewRadians(), dt);

    out.SetPositionAndVelocity(position, dt);
    out.SetFocusPointAndVelocity(focus, dt);
    out.SetUpDirection(m_upDirection);
    out.SetFocalLength(focalLength);
}

void cCameraPush::HandleHorizontalInput(float input, const CVector& frameOrigin, const cCameraData& data, float dt)
{
    if (input < -kInputDeadZone || input > kInputDeadZone) {
        m_heading = wrapPi(m_heading + input * s_tweakPlayerTurnSpeed * dt);
        return;
    }
    CDARirovedev* const owner = m_owner.ptr();
    const CVector velocity = owner->getInertialVelocity();
    const float speed = sqrtf(velocity.x * velocity.x + velocity.z * velocity.z);
    // A slow or standing character leaves the heading alone, even while an override runs.
    if (speed <= s_tweakMinVelForCameraMove) {
        return;
    }
    const bool overridden = m_overrideFader.GetFade() > 0.0f;
    const CVector lookAhead = overridden ? m_targetOverride : owner->pos + m_smoothedVelocity * s_tweakPredictTime;
    // The added pi puts the camera on the side opposite the point, so that it looks towards it
    // past the character.
    const float wanted = kPi + headingOf(lookAhead - frameOrigin);
    if (overridden) {
        springHeading(m_heading, m_headingVelocity, wanted, s_tweakHeadingSpring, dt);
        return;
    }
    // 0 with the character facing the camera, pi with the camera straight behind it.
    const float offFacing = fabsf(wrapPi(owner->orient.heading - headingOf(data.GetPosition() - owner->pos)));
    const float fullPush = s_tweakPlayerPushAngleMax * 0.5f * kDegToRad;
    const float noPush = s_tweakPlayerPushAngleMin * 0.5f * kDegToRad;
    float target = wanted;
    if (offFacing < fullPush) {
        const float a = std::clamp(offFacing, noPush, fullPush);
        // 1 at 15 degrees or less, where the heading is kept, and 0 at 90, where the turn is
        // whole. At 30 it is 0.8, which leaves a fifth of the turn, so a character running at the
        // camera hardly swings it round.
        const float factor = (a - fullPush) / (noPush - fullPush);
        target = m_heading + wrapPi(wanted - m_heading) * (1.0f - factor);
    }
    // The stiffness follows the ground speed: 10 at a speed of 6, 20 at 12. An override uses the
    // plain constant at any speed.
    springHeading(m_heading, m_headingVelocity, target, s_tweakHeadingSpring * speed / s_tweakLandVelForMaxSpring, dt);
}

void cCameraPush::HandleVerticalInput(float input, float dt)
{
    // Without input the pitch stays where it was left; it does not drift back to the default.
    if (input < -kInputDeadZone || input > kInputDeadZone) {
        m_pitch = std::clamp(m_pitch + input * s_tweakPlayerPitchSpeed * dt, s_tweakMinPitch * kDegToRad,
                             s_tweakMaxPitch * kDegToRad);
    }
}
