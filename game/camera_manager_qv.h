// The cooking game's camera manager, one in each game view: it runs the push follow camera, the
// turret camera or a camera along a path actor for the view's character, blends between them on
// view-mode changes, and can pull the view towards up to nine extra path cameras chosen with the
// Nunchuk stick.
#pragma once

#include "anim/da_rirovedev.h"
#include "entity/entity_handle.h"
#include "game/camera_manager.h"
#include "game/camera_push.h"
#include "game/camera_turret.h"
#include "script/events/event_manager.h"

class CCameraPathActor;
class CDARirovedev;
class cViewModeChangeEventData;

class cCameraManagerQV : public iCameraManager {
public:
    enum {
        kViewModePath = 9,
        kViewModePathLookAt = 10,
        kViewModePush = 14,
        kViewModeTurret = 15,
    };
    static constexpr int kMaxExtraCameras = 9;

    cCameraManagerQV();

    // Builds a push camera for the character and cuts to it; extra cameras off and forgotten. Without
    // a character no push camera is built and the view keeps the record it shows.
    void Reset(CDARirovedev* owner);
    // Builds the mode's camera in its slot and blends to it over the event's time. False, with the
    // camera kept, for another character's event and for a mode that gives no camera.
    bool HandleViewModeChange(const cViewModeChangeEventData& event);
    void SetThumbstickValues(float x, float y);
    float GetThumbstickX() const { return m_thumbstickX; }
    float GetThumbstickY() const { return m_thumbstickY; }
    // Ignored without a path actor or with nine held.
    void AddExtraCamera(CCameraPathActor* path, float x, float y);
    void EnableExtraCameras(bool enabled) { m_extraCamerasEnabled = enabled; }
    void ResetExtraCameras() { m_extraCameraCount = 0; }
    // The active camera, its blend and the extra cameras' pull, written to the view's camera.
    void Update(float dt, CVector& position, CEulerAngles& orientation, float& focalLength);

    CDARirovedev* GetOwner() const { return m_owner.ptr(); }
    int GetExtraCameraCount() const { return m_extraCameraCount; }
    bool AreExtraCamerasEnabled() const { return m_extraCamerasEnabled; }
    cCameraPush* GetPushCamera() const { return m_pushCamera.Get(); }
    cCameraTurret* GetTurretCamera() const { return m_turretCamera.Get(); }
    cCameraPath* GetPathCamera() const { return m_pathCamera.Get(); }

private:
    struct sExtraCamera {
        float x;
        float y;
        CEntityHandle<CCameraPathActor> path;
    };

    // The extra cameras' blend for the stick, into target; false when no live camera is held.
    bool blendExtraCameras(cCameraData& target) const;

    CEntityHandle<CDARirovedev> m_owner;
    cStaticizer<cCameraPush> m_pushCamera;
    cStaticizer<cCameraTurret> m_turretCamera;
    cStaticizer<cCameraPath> m_pathCamera;
    // The first hears view-mode changes; the others are spare.
    cAutoEventListener m_listeners[4];
    bool m_extraCamerasEnabled;
    int m_extraCameraCount;
    float m_thumbstickX;
    float m_thumbstickY;
    sExtraCamera m_extraCameras[kMaxExtraCameras];
};

// The camera at the path's end: its position, a focus 10 feet along its heading and pitch, its roll
// as the up direction and its focal length.
void EvaluateCameraPathActor(const CCameraPathActor& path, cCameraData& data);
