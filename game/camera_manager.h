// Per-player cameras: a camera writes one frame's camera record, and a camera manager runs the active
// camera every frame and blends from the last record to a new camera with an ease-in-out curve.
#pragma once

#include "entity/entity_handle.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "script/events/event_data.h"

class CActor;
class CCameraPathActor;

// One frame's camera. The caches are what GetOrient fell back on when the record had no direction.
class cCameraData {
public:
    cCameraData();

    void SetPosition(const CVector& p) { m_position = p; }
    void SetVelocity(const CVector& v) { m_velocity = v; }
    void SetFocusPoint(const CVector& p) { m_focusPoint = p; }
    void SetFocusPointVelocity(const CVector& v) { m_focusPointVelocity = v; }
    // The velocity comes from the step since the old value; a step of no time keeps the old velocity.
    void SetPositionAndVelocity(const CVector& p, float dt);
    void SetFocusPointAndVelocity(const CVector& p, float dt);
    void SetUpDirection(const CVector& up);
    void SetFocalLength(float focalLength) { m_focalLength = focalLength; }

    float GetFocalLength() const { return m_focalLength; }
    CVector GetPosition() const { return m_position; }
    const CVector& GetVelocity() const { return m_velocity; }
    const CVector& GetFocusPoint() const { return m_focusPoint; }
    const CVector& GetFocusPointVelocity() const { return m_focusPointVelocity; }
    const CVector& GetUpDirection() const { return m_upDirection; }
    CEulerAngles GetOrient() const;

    // This record between a and b; the view direction turns by slerp and the focus point lands one
    // foot ahead of the blended position.
    void Interpolate(const cCameraData& a, const cCameraData& b, float t);

private:
    // The frame of the record as a quaternion, built through the facing matrix.
    CQuat frameQuat() const;

    CVector m_position;
    CVector m_velocity;
    CVector m_focusPoint;
    CVector m_focusPointVelocity;
    CVector m_upDirection;
    float m_focalLength;
    mutable CVector m_cachedForward;
    mutable CVector m_cachedUpAxis;
};

class iCamera {
public:
    virtual void vUpdate(float dt, cCameraData& out) = 0;
    virtual ~iCamera() {}
};

class iCameraManager {
public:
    typedef float (*tSmoothing)(const iCameraManager& manager);

    iCameraManager();

    // A blend from the present record to the camera over the time; a negative time cuts.
    void TransitionSmooth(iCamera* camera, float seconds);
    void TransitionSnap(iCamera* camera);
    bool IsTransitioning() const { return m_elapsed < m_duration; }
    // Runs the active camera and the blend; without an active camera the record stays as it was.
    void Update(float dt, CVector& position, CEulerAngles& orientation, float& focalLength);

    // The ease-in-out weight of the running transition.
    static float sSmooth(const iCameraManager& manager);
    static void sInitTweaks();

    iCamera* GetCamera() const { return m_camera; }
    const cCameraData& GetCurrent() const { return m_current; }
    float GetElapsed() const { return m_elapsed; }
    float GetDuration() const { return m_duration; }

protected:
    iCamera* m_camera;
    cCameraData m_current;
    float m_elapsed;
    float m_duration;
    cCameraData m_from;
    cCameraData m_target;
    tSmoothing m_smoothing;
};

// A camera flown along a camera path actor, looking along the path or at an actor. It holds its start
// time until the manager has finished blending into it.
class cCameraPath : public iCamera {
public:
    cCameraPath(const iCameraManager* manager, const CCameraPathActor* path, float speed, float startTime,
                const CActor* lookAt);

    void vUpdate(float dt, cCameraData& out) override;

    float GetTime() const { return m_time; }

private:
    const iCameraManager* m_manager;
    CEntityHandle<CCameraPathActor> m_path;
    CEntityHandle<CActor> m_lookAt;
    float m_lookAtHeight;
    float m_speed;
    float m_time;
    bool m_started;
};

// The path time after a step, by the path's loop type: 0 stops at the end, 1 and 2 wrap back by the
// path's length, others run on; never below 0.
float advanceCameraPathTime(const CCameraPathActor& path, float time, float step);

class CDARirovedev;

// Asks one player's follow camera to look toward a point, fading back over the time.
class sSetCameraDesiredTargetOverrideEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    sSetCameraDesiredTargetOverrideEvent() : player(nullptr), target(0.0f, 0.0f, 0.0f), time(0.0f) {}

    CDARirovedev* player;
    CVector target;
    float time;
};

// The debug switch of the camera managers; nothing draws with it yet.
extern bool s_tweakDebugDraw;
// Per cent of the look-at actor's height at which a path camera aims.
extern float s_tweakLookAtActorOffsetPct;
