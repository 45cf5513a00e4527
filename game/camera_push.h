// The cooking game's follow camera: it keeps a focus point a little above its character, stands a
// fixed distance behind that point, swings round behind the character as it moves and lets the
// occlusion handler pull it in front of whatever would hide the character.
#pragma once

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "game/camera_manager.h"
#include "game/occlusion_handler.h"
#include "script/events/event_manager.h"

#include <algorithm>
#include <cmath>

// The standard focal length of the game views, in millimetres.
constexpr float kStandardFocalLength = 23.0f;

// The push camera's fixed values.
extern float s_tweakCamDistance;
extern float s_tweakDefaultPitch;
extern float s_tweakMinPitch;
extern float s_tweakMaxPitch;
extern float s_tweakPlayerTurnSpeed;
extern float s_tweakPlayerPitchSpeed;
extern float s_tweakFocusPointOffsetX;
extern float s_tweakFocusPointOffsetY;
extern float s_tweakFocusPointOffsetZ;
extern float s_tweakLookingUpFocusPointOffsetX;
extern float s_tweakLookingUpFocusPointOffsetY;
extern float s_tweakLookingUpFocusPointOffsetZ;
extern float s_tweakPredictTime;
extern float s_tweakHeadingSpring;
extern float s_tweakLandVelForMaxSpring;
extern float s_tweakPlayerPushAngleMax;
extern float s_tweakPlayerPushAngleMin;
extern float s_tweakFocusPointSpring;
extern float s_tweakVelSpring;
extern float s_tweakMinVelForCameraMove;
extern float s_tweakFocusPointRayCastFudge;
extern float s_tweakPlayerInputSpringConst;
// Horizontal field of view in degrees, from the standard focal length on an 18 mm half-width film.
extern float s_tweakPushCamFOV;

// The longest step the camera springs take at once: longer frames are cut into steps this long and
// a shorter last one, so the springs stay stable at any frame time.
constexpr float kCameraSpringStep = 0.02f;

// One critically damped spring moved over dt towards the target, for floats and vectors alike.
template <typename T>
void ApplySpringAccelerationTowards(T& position, T& velocity, const T& target, float k, float dt)
{
    const float damping = 2.0f * std::sqrt(k);
    // Rounding must not leave a step of nothing at the end.
    float remaining = dt;
    while (remaining > 1.0e-6f) {
        const float s = std::min(remaining, kCameraSpringStep);
        const T acceleration = (target - position) * k - velocity * damping;
        velocity = velocity + acceleration * s;
        position = position + velocity * s;
        remaining -= s;
    }
}

class cCameraPush : public iCamera {
public:
    // A value smoothed by a critically damped spring.
    struct sSpring {
        float value;
        float target;
        float velocity;
        float k;
    };

    explicit cCameraPush(CDARirovedev* owner);

    void vUpdate(float dt, cCameraData& out) override;

    // Above the character, kept a foot clear of what lies between.
    CVector FindFocusPoint() const;
    // Raised towards the looking-up point as the pitch rises above the default.
    CVector AdjustFocusPointForLookUp(const CVector& focus) const;
    bool OwnerIsMoving() const;
    // Takes the override point and starts its fade for this camera's character only.
    bool HandleSetTargetOverride(const sSetCameraDesiredTargetOverrideEvent& event);

    float GetHeading() const { return m_heading; }
    float GetPitch() const { return m_pitch; }
    const CVector& GetFocusPoint() const { return m_focusPoint; }
    const cOcclusionHandler& GetOcclusionHandler() const { return m_occlusion; }

private:
    void HandleHorizontalInput(float input, const CVector& frameOrigin, const cCameraData& data, float dt);
    void HandleVerticalInput(float input, float dt);

    CEntityHandle<CDARirovedev> m_owner;
    bool m_firstUpdate;
    CVector m_upDirection;
    float m_heading;
    float m_headingVelocity;
    float m_pitch;
    sSpring m_horizontalInput;
    sSpring m_verticalInput;
    CVector m_focusPoint;
    CVector m_focusPointTarget;
    CVector m_focusPointVelocity;
    float m_focusPointSpring;
    CVector m_smoothedVelocity;
    CVector m_smoothedVelocityTarget;
    CVector m_smoothedVelocityRate;
    float m_velocitySpring;
    CVector m_targetOverride;
    cFader m_overrideFader;
    cOcclusionHandler m_occlusion;
    cAutoEventListener m_overrideListener;
};
