// A player's view of the level and the game's list of them. The game builds four views for every
// level start and uses the first gGameViewCount of them. Each view owns its player's camera: a
// standard follow camera behind its target, three scripted modes (fixed path, camera-path actor,
// orbit) with timed transitions, two shakers, an impact kick and a push out of the level geometry.
#pragma once

#include "entity/camera_path_actor.h"
#include "entity/entity_handle.h"
#include "foundation/math/matrix.h"
#include "render/base_view.h"

constexpr int kMaxGameViews = 4;

class CGameView : public CBaseView {
public:
    // Registers the script class "CGameView" and the camera's tweaks (start-up).
    static void initClass();
    // Scripts reach only the views the game has published: the main view and the game view list.
    static bool isLiveObject(const CGameView* view);

    enum {
        kViewModeStandard = 2,
        kScriptedModeNone = 0,
        kScriptedModePathActor = 9,
        kScriptedModeFixedPath = 10,
        kScriptedModeOrbit = 12,
    };
    enum {
        kTransitionNone = 0,
        kTransitionSnap = 1,
        kTransitionTimed = 3,
    };

    // One shake figure: 30 Hz across and 37 Hz up and down in the camera plane, ramped in and out.
    class CShaker {
    public:
        CShaker() { zero(); }
        void zero();
        void start(float strength, float duration, float rampUp, float rampDown);
        void process(float dt, const CMatrix& viewOrientation);

        float strength;
        float totalDuration;
        float remaining;
        float rampUp;
        float rampDown;
        CVector offset;
    };

    CGameView();
    ~CGameView() override {}

    void reset() override;
    void reset(CActor* target) override;
    void applyStreamingCinemat(const CVector& position, const CEulerAngles& angles) override;
    // The base's nodes, then the fires' and the debug nodes.
    void addToDisplayList(CDisplayList& list) override;
    // The base's scenes, then post-processing (one view only), the game's messages (first view
    // only) and the 2D nodes.
    void renderDisplayList(CDisplayList& list) override;
    // Lights the node as the base does and adds its own ambient, each channel at most 4.
    void setupNodeGen2(SDisplayListCallbackInfo& info) override;
    // The view holds nothing to release.
    void kill() {}
    // The game views cache nothing of their own; true.
    static bool cache(CStrList& /*errors*/, CStrList& /*dependencies*/) { return true; }
    virtual void vProjectSpecificSetViewMode(int /*mode*/) {}
    // 0 skips the view's own camera modes this frame.
    virtual int vProjectSpecificProcessCam(float /*dt*/) { return 1; }

    static void setupSpecialTextures() {}

    void setViewMode(int mode);
    void setSpecialViewMode(int mode);
    void resetCamera() { transitionState = kTransitionSnap; }
    // The native shaker.
    void shakeCamera(float strength, float duration, float rampUp, float rampDown);
    // The script shaker: ramps that do not fit the duration are dropped.
    void scriptShakeCamera(float strength, float duration, float rampUp, float rampDown);
    void impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration);
    // A timed transition from the present camera, or a snap without a time.
    void startTransition(float seconds);
    void setCameraModeFixed(CCameraPathActor* path, CActor* follow, float transitionTime);
    void setCameraPathActor(CCameraPathActor* path, float transitionTime, float startTime, bool allowQuickLook);
    void setCameraModeOrbit(CActor* follow, float radius, float revolutionsPerSecond, float targetHeightPct,
                            float cameraHeight, float initialAngle);
    void setCameraModeNormal(float transitionDistance, float transitionTime);
    void setCinematControlOverride(bool on) { cinematicOverride = on; }

    // Once per frame: moves the camera.
    virtual void process(float dt);

    CActor* getActor() const { return target.ptr(); }
    CActor* getFollowActor() const { return followActor.ptr(); }
    CCameraPathActor* getCameraPath() const { return cameraPath.ptr(); }
    int getSpecialViewMode() const { return specialViewMode; }
    int getViewMode() const { return viewMode; }
    int getScriptedMode() const { return scriptedMode; }
    const CVector& getVelocity() const { return velocity; }

    // --- State (read by the project's view and the tests) -------------------------------------
    // Set by the frame while the screens pass through the first view after that view's own pass drew
    // the messages: they are drawn once a frame.
    bool messagesDrawn = false;
    CEntityHandle<CActor> target;
    CEntityHandle<CActor> followActor;
    int viewMode;
    int scriptedMode;
    int specialViewMode;
    CVector pivot;
    float distance;
    CMatrix referenceOrientation;
    CEulerAngles laggedOrientation;
    CEulerAngles desiredOrientation;
    CVector laggedPivotOffset;
    CVector desiredPivotOffset;
    float desiredDistance;
    float desiredFocalLength;
    CEulerAngles desiredQuickLookOffset;
    CEulerAngles laggedQuickLookOffset;
    CEulerAngles rememberedQuickLookOffset;
    CVector previousPosition;
    CEulerAngles previousOrientation;
    CVector previousVisibilityPosition;
    CVector velocity;
    int transitionState;
    float transitionTimer;
    CVector startPosition;
    CVector startPivot;
    float startFocalLength;
    float transitionDuration;
    // A saved copy of the transition's start; the view sets it with the start and no step reads it back.
    CVector savedStartPosition;
    CVector savedStartPivot;
    float savedStartFocalLength;
    CEntityHandle<CCameraPathActor> cameraPath;
    float pathSpeed;
    float pathTime;
    bool quickLookAllowed;
    float orbitRadius;
    float orbitRevolutionsPerSecond;
    float orbitTargetHeight;
    float orbitCameraHeight;
    float orbitAngle;
    float orbitTimer;
    CVector impactVector;
    float impactHitDuration;
    float impactRecoveryDuration;
    float impactTimer;
    CShaker shakers[2];
    bool cinematicOverride;
    // The streamed cinematic's camera word; its player clears it when it lets go of the view.
    s32 streamingCinematCamera = 0;

protected:
    void runStandardCamera(float dt);
    void runPathMode(float dt);
    void runOrbit(float dt);
    void computeDesiredQuickLookOrientOffset(float requestedPitch);
    void pushCamera();
    void shakeAndImpact(float dt);
};

// The script functions and globals of the game views.
class GameViewGlobals {
public:
    // Registers the globals "@CGameView gMainView", "gPlayerView1" and "gPlayerView2" and the
    // functions of split screen, camera reset and the viewed character (start-up).
    static void initClass();
    // What scripts reach: gMainView as given, gPlayerView1 and gPlayerView2 as the first two entries
    // of gGameViewList (null entries while the views are torn down).
    static void publishViews(CGameView* mainView);
};

extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
// View 0 while views exist: the camera position of camera-inside tests, and the view being drawn.
extern CBaseView* gMainView;
extern CBaseView* gRenderView;

// The camera's tuning values; CGameView::initClass registers them with the tweak table.
extern float sGVarStandard_Distance;
extern float sGVarStandard_Pitch;
extern float sGVarStandard_PivotHeight;
extern float sGVarStandard_PivotOffset;
extern float sGVarStandard_PitchLag;
extern float sGVarStandard_DistLag;
extern float sGVarStandard_PivotHeightLag;
extern float sGVarStandard_PivotOffsetLag;
extern float sGVarImpactBlurAmount;
extern float sGVarAim_Distance;
extern float sGVarAim_PivotHeight;
extern float sGVarAim_PivotOffset;
extern float sGVarAim_PivotHeadingOffset;
extern float sGVarBigHurt_Dist;
extern float sGVarBigHurt_Pitch;
extern float sGVarBigHurt_PivotHeight;
extern float sGVarRappel_PivotDist;
extern float sGVarRappel_PivotHeight;
extern float sGVarRappel_AimPivotDist;
extern float sGVarRappel_AimPivotHeight;
extern float sGVarRail_PivotDist;
extern float sGVarRail_PivotXOffset;
extern float sGVarRail_PivotZOffset;
extern float sGVarRail_PivotHeight;
extern float sGVarRail_PitchExtent;
extern float sGVarRail_HeadingExtent;
