/*
 * Switches a view between its cameras and adds the pull of the stick. A view-mode event builds a
 * camera in its slot and hands it to the base class's transition; Reset does the same with a cut.
 * Update first lets the base run the active camera, and when no transition is running it mixes
 * that record with the extra cameras nearest the stick and moves the shown view a tenth of the way
 * there. The result stays in m_current, so the next frame and the next transition start from the
 * pulled view.
 */
#include "game/camera_manager_qv.h"

#include "anim/da_rirovedev.h"
#include "entity/camera_path_actor.h"
#include "script/events/game_events.h"

#include <algorithm>
#include <cmath>

namespace {

// How far each frame the view chases the extra cameras' blend.
constexpr float kExtraCameraChase = 0.1f;
// A blended screen point nearer the centre than this pulls nothing.
constexpr float kExtraCameraMinReach = 0.001f;
constexpr float kPathFocusDistance = 10.0f;

const CCameraPathActor* asCameraPath(CActor* actor)
{
    return static_cast<const CCameraPathActor*>(CEntity::cast(actor, CCameraPathActor::registryEntry.nameHash));
}

}  // namespace

cCameraManagerQV::cCameraManagerQV()
    : m_extraCamerasEnabled(false), m_extraCameraCount(0), m_thumbstickX(0.0f), m_thumbstickY(0.0f),
      m_extraCameras{}
{
    m_listeners[0].Register(*this, &cCameraManagerQV::HandleViewModeChange);
}

void cCameraManagerQV::Reset(CDARirovedev* owner)
{
    m_owner = owner;
    if (owner != nullptr) {
        TransitionSnap(m_pushCamera.New(owner));
    } else if (m_pushCamera.Get() != nullptr) {
        // The pointer is cleared before the slot is emptied, or the next Update would run a
        // destroyed camera. A turret or path camera in m_camera stays active.
        if (m_camera == m_pushCamera.Get()) {
            m_camera = nullptr;
        }
        m_pushCamera.Delete();
    }
    m_extraCamerasEnabled = false;
    m_extraCameraCount = 0;
}

bool cCameraManagerQV::HandleViewModeChange(const cViewModeChangeEventData& event)
{
    CDARirovedev* const owner = m_owner.ptr();
    // After a Reset without a character the owner is null, so an event for no player matches; the
    // push and turret modes then give no camera.
    if (event.m_player != owner) {
        return false;
    }
    iCamera* camera = nullptr;
    switch (event.m_viewMode) {
    case kViewModePush:
        if (owner != nullptr) {
            // The transition blends from a copied record, so building over the camera that is
            // active now does not disturb the start of the blend.
            camera = m_pushCamera.New(owner);
        }
        break;
    case kViewModeTurret:
        if (owner != nullptr) {
            camera = m_turretCamera.New(owner);
        }
        break;
    case kViewModePath:
    case kViewModePathLookAt:
        camera = m_pathCamera.New(this, asCameraPath(event.m_cameraPath), event.m_pathSpeed, event.m_pathStartTime,
                                  event.m_viewMode == kViewModePathLookAt ? event.m_lookAt : nullptr);
        break;
    default:
        break;
    }
    // A mode of no camera of ours leaves the view where its last camera put it.
    TransitionSmooth(camera, event.m_transitionTime);
    return true;
}

void cCameraManagerQV::SetThumbstickValues(float x, float y)
{
    m_thumbstickX = x;
    m_thumbstickY = y;
}

void cCameraManagerQV::AddExtraCamera(CCameraPathActor* path, float x, float y)
{
    if (path == nullptr || m_extraCameraCount >= kMaxExtraCameras) {
        return;
    }
    sExtraCamera& extra = m_extraCameras[m_extraCameraCount++];
    extra.x = x;
    extra.y = y;
    extra.path = path;
}

bool cCameraManagerQV::blendExtraCameras(cCameraData& target) const
{
    // The nearest live camera to the stick, then the nearest other one; the first of equals wins.
    int nearest = -1;
    int second = -1;
    float nearestDistance = 0.0f;
    float secondDistance = 0.0f;
    for (int i = 0; i < m_extraCameraCount; ++i) {
        if (m_extraCameras[i].path.ptr() == nullptr) {
            continue;
        }
        const float d = hypotf(m_extraCameras[i].x - m_thumbstickX, m_extraCameras[i].y - m_thumbstickY);
        // The old nearest moves down to second, so one pass finds both.
        if (nearest < 0 || d < nearestDistance) {
            second = nearest;
            secondDistance = nearestDistance;
            nearest = i;
            nearestDistance = d;
        } else if (second < 0 || d < secondDistance) {
            second = i;
            secondDistance = d;
        }
    }
    if (nearest < 0) {
        return false;
    }
    const sExtraCamera& a = m_extraCameras[nearest];
    cCameraData blended;
    EvaluateCameraPathActor(*a.path.ptr(), blended);
    float pointX = a.x;
    float pointY = a.y;
    if (second >= 0) {
        const sExtraCamera& b = m_extraCameras[second];
        cCameraData cameraA = blended;
        cCameraData cameraB;
        EvaluateCameraPathActor(*b.path.ptr(), cameraB);
        // The nearest camera weighs most: distances 0.2 and 0.6 give w 0.25, a quarter of the way
        // to the second. At equal distances w is 0.5, so the view does not jump when the two swap
        // roles.
        const float sum = nearestDistance + secondDistance;
        // Both on the stick point: neither is nearer.
        const float w = sum > 0.0f ? nearestDistance / sum : 0.5f;
        blended.Interpolate(cameraA, cameraB, w);
        pointX += w * (b.x - a.x);
        pointY += w * (b.y - a.y);
    }
    const float reach = hypotf(pointX, pointY);
    // A stick pushed 0.4 out with the point at 0.8 gives 0.5; pushed past the point's distance, it
    // stays at 1.
    const float factor = reach > kExtraCameraMinReach ? std::min(hypotf(m_thumbstickX, m_thumbstickY), reach) / reach
                                                      : 0.0f;
    target.Interpolate(m_current, blended, factor);
    return true;
}

void cCameraManagerQV::Update(float dt, CVector& position, CEulerAngles& orientation, float& focalLength)
{
    // Taken before the base call overwrites m_current, since the chase starts from the view last
    // shown.
    const cCameraData previous = m_current;
    iCameraManager::Update(dt, position, orientation, focalLength);
    if (IsTransitioning() || !m_extraCamerasEnabled || m_extraCameraCount == 0) {
        return;
    }
    cCameraData target;
    if (!blendExtraCameras(target)) {
        return;
    }
    // A fixed share per call, not scaled by dt: after ten calls towards a still target about 0.35
    // of the gap is left.
    m_current.Interpolate(previous, target, kExtraCameraChase);
    position = m_current.GetPosition();
    orientation = m_current.GetOrient();
    focalLength = m_current.GetFocalLength();
}

void EvaluateCameraPathActor(const CCameraPathActor& path, cCameraData& data)
{
    CVector position;
    CEulerAngles angles;
    float focalLength = kStandardFocalLength;
    path.evalCamera(path.getTotalTime(), &position, &angles, &focalLength);
    // Positive pitch looks down: 90 degrees gives a forward of (0, -1, 0). With all angles at 0
    // the view runs along +z with +y up.
    const float sp = sinf(angles.pitch);
    const float cp = cosf(angles.pitch);
    const float sh = sinf(angles.heading);
    const float ch = cosf(angles.heading);
    const float sr = sinf(angles.bank);
    const float cr = cosf(angles.bank);
    data.SetPosition(position);
    data.SetFocusPoint(position + CVector(sh * cp, -sp, ch * cp) * kPathFocusDistance);
    data.SetUpDirection(CVector(cr * sh * sp - ch * sr, cr * cp, sr * sh + cr * ch * sp));
    data.SetFocalLength(focalLength);
}
