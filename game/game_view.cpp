/*
 * Moves the in-game camera. Setters choose a mode, start a transition, or arm a shake or impact;
 * process then works once a frame from that stored state. It lets the project's camera go first,
 * runs a scripted path, an orbit or the standard follow camera if that one allows it, and lays
 * shake and impact on the result. The modes share the pivot, the view position, the quick look
 * offset and the transition state, so their order within a frame matters. A snap request lasts for
 * one processed frame, while a timed one runs until its timer is used up.
 */
#include "game/game_view.h"

#include "anim/character.h"
#include "collision/collision_info.h"
#include "cooking/engine_utils.h"
#include "entity/camera_path_actor.h"
#include "foundation/math/math_utils.h"
#include "game/camera_manager.h"
#include "game/camera_push.h"
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "render/display_list.h"
#include "render/post_process_fx.h"
#include "render/render_context.h"
#include "render/render_switches.h"
#include "world/fire.h"
#include "world/portal_set.h"

#include <algorithm>
#include <cmath>

CGameView* gGameViewList[kMaxGameViews] = {};
int gGameViewCount = 0;
CBaseView* gMainView = nullptr;
CBaseView* gRenderView = nullptr;

// These are variables and not constants so they can be changed while the game runs. The standard
// camera reads its group every frame, so a new value is eased in without a reset. Pitches are in
// degrees and are converted to radians where used.
float sGVarStandard_Distance = 5.0f;
float sGVarStandard_Pitch = 0.0f;
float sGVarStandard_PivotHeight = 5.5f;
float sGVarStandard_PivotOffset = 1.0f;
float sGVarStandard_PitchLag = 2.0f;
float sGVarStandard_DistLag = 6.0f;
float sGVarStandard_PivotHeightLag = 3.0f;
float sGVarStandard_PivotOffsetLag = 3.0f;
float sGVarImpactBlurAmount = 5.0f;
float sGVarAim_Distance = 3.1f;
float sGVarAim_PivotHeight = 5.45f;
float sGVarAim_PivotOffset = 1.45f;
float sGVarAim_PivotHeadingOffset = 0.0f;
float sGVarBigHurt_Dist = 6.0f;
float sGVarBigHurt_Pitch = 30.0f;
float sGVarBigHurt_PivotHeight = 3.0f;
float sGVarRappel_PivotDist = 9.0f;
float sGVarRappel_PivotHeight = 7.5f;
float sGVarRappel_AimPivotDist = 5.0f;
float sGVarRappel_AimPivotHeight = 6.5f;
float sGVarRail_PivotDist = 11.0f;
float sGVarRail_PivotXOffset = 2.2f;
float sGVarRail_PivotZOffset = 0.0f;
float sGVarRail_PivotHeight = 5.7f;
float sGVarRail_PitchExtent = 40.0f;
float sGVarRail_HeadingExtent = 15.0f;

namespace {

constexpr float kDegToRad = kPi / 180.0f;
constexpr float kFocalLengthLag = 2.0f;
constexpr float sGVarStandard_HeadingLag = 10.0f;
constexpr float sGVarQuickLookOffsetPitchDeg = 35.0f;
constexpr float sGVarQuickLookOffsetHeadingDeg = 60.0f;
constexpr float sGVarQuickLookOffsetHeadingLagRate = 4.0f;
constexpr float sGVarQuickLookOffsetPitchLagRate = 4.0f;
// Used twice by pushCamera: as the radius of the swept sphere, and as the extra length by which
// the sweep reaches past the camera.
constexpr float kPushRadius = 0.35f;
constexpr float kVisibilityPullBack = 0.1f;
// The two rates differ so that a shake does not run round one fixed ellipse.
constexpr float kShakeHzX = 30.0f;
constexpr float kShakeHzY = 37.0f;
// In radians, which comes to 5 degrees at full impact weight.
constexpr float kImpactPitch = 0.0872665f;
constexpr float kMaxAmbient = 4.0f;
// Timed transitions longer than this ease in and out instead of running straight.
constexpr float kEasedTransitionLength = 2.0f;

CMatrix matrixOf(const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    return m;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shakers

void CGameView::CShaker::zero()
{
    strength = 0.0f;
    totalDuration = 0.0f;
    remaining = 0.0f;
    rampUp = 0.0f;
    rampDown = 0.0f;
    offset = CVector(0.0f, 0.0f, 0.0f);
}

void CGameView::CShaker::start(float aStrength, float duration, float aRampUp, float aRampDown)
{
    strength = aStrength;
    totalDuration = duration;
    remaining = duration;
    rampUp = aRampUp;
    rampDown = aRampDown;
}

void CGameView::CShaker::process(float dt, const CMatrix& viewOrientation)
{
    // An idle shaker leaves its offset alone, which is already zero once a shake has run out.
    if (remaining <= 0.0f) {
        return;
    }
    remaining -= dt;
    // The offset has to be cleared on expiry, because shakeAndImpact adds it every frame whether
    // or not the shaker is running. Left as it was, it would hold the camera off its place.
    if (remaining <= 0.0f) {
        zero();
        return;
    }
    float amplitude = strength;
    const float elapsed = totalDuration - remaining;
    // The ramp up has priority where the two overlap. With a duration of 2, a ramp up of 0.5 and a
    // ramp down of 1, the shake has half strength after 0.25 seconds and a quarter of it with 0.25
    // seconds left. A ramp of zero is skipped, which also avoids dividing by it.
    if (rampUp != 0.0f && elapsed < rampUp) {
        amplitude *= elapsed / rampUp;
    } else if (rampDown != 0.0f && remaining < rampDown) {
        amplitude *= remaining / rampDown;
    }
    // The shake stays in the plane of the picture, with nothing along the viewing axis, and is
    // then turned into world space by the view orientation.
    const CVector local(amplitude * sinf(remaining * kTwoPi * kShakeHzX),
                        amplitude * cosf(remaining * kTwoPi * kShakeHzY), 0.0f);
    offset = viewOrientation.transform(local);
}

// ---------------------------------------------------------------------------------------------
// Set-up

CGameView::CGameView()
{
    shakers[0].zero();
    shakers[1].zero();
    reset();
}

void CGameView::reset()
{
    // The base reset comes first because the pivot, the start values and the previous values below
    // are copied from the position it leaves.
    CBaseView::reset();
    target = CEntityHandle<CActor>();
    followActor = CEntityHandle<CActor>();
    referenceOrientation.identity();
    viewMode = kViewModeStandard;
    specialViewMode = 0;
    scriptedMode = kScriptedModeNone;
    desiredQuickLookOffset = kZeroEulerAngles;
    laggedQuickLookOffset = kZeroEulerAngles;
    rememberedQuickLookOffset = kZeroEulerAngles;
    velocity = CVector(0.0f, 0.0f, 0.0f);
    distance = sGVarStandard_Distance;
    desiredDistance = sGVarStandard_Distance;
    focalLength = kStandardFocalLength;
    desiredFocalLength = kStandardFocalLength;
    laggedPivotOffset = CVector(sGVarStandard_PivotOffset, sGVarStandard_PivotHeight, 0.0f);
    desiredPivotOffset = laggedPivotOffset;
    pivot = viewPosition;
    // This sets just the pitch; heading and bank stay as the base reset left them.
    viewOrientation.pitch = sGVarStandard_Pitch * kDegToRad;
    previousPosition = viewPosition;
    previousOrientation = viewOrientation;
    previousVisibilityPosition = visibilityPosition;
    laggedOrientation = viewOrientation;
    desiredOrientation = viewOrientation;
    // Makes the next standard frame jump straight to its goal instead of drifting there from the
    // reset position.
    transitionState = kTransitionSnap;
    transitionTimer = 0.0f;
    startPosition = viewPosition;
    startPivot = pivot;
    startFocalLength = focalLength;
    transitionDuration = 0.0f;
    savedStartPosition = startPosition;
    savedStartPivot = startPivot;
    savedStartFocalLength = startFocalLength;
    cameraPath = CEntityHandle<CCameraPathActor>();
    pathSpeed = 1.0f;
    pathTime = 0.0f;
    quickLookAllowed = false;
    orbitRadius = 0.0f;
    orbitRevolutionsPerSecond = 0.0f;
    orbitTargetHeight = 0.0f;
    orbitCameraHeight = 0.0f;
    orbitAngle = 0.0f;
    // -1 means an orbit has no time limit; runOrbit tests for exactly this value.
    orbitTimer = -1.0f;
    shakers[0].zero();
    shakers[1].zero();
    impactVector = CVector(0.0f, 0.0f, 0.0f);
    impactHitDuration = 0.0f;
    impactRecoveryDuration = 0.0f;
    impactTimer = 0.0f;
    cinematicOverride = false;
    // The constructor comes through here too, so gPostProcessFx must exist before the first view
    // is built.
    gPostProcessFx->setBlurAmount(0.0f);
}

void CGameView::reset(CActor* newTarget)
{
    // The character this view leaves is no longer seen through it: its warps and camera resets must
    // not reach the view that follows someone else now.
    CCharacter* const former = CCharacter::fromActor(target.ptr());
    // The link is cut only if the character still names this view. If another view has taken it
    // over meanwhile, that newer link must survive.
    if (former != nullptr && former->gameView == this) {
        former->gameView = nullptr;
    }
    // This empties target, which is why the former character is looked up before it and the new
    // target is stored after it.
    reset();
    target = newTarget;
    if (newTarget != nullptr) {
        CCharacter* const character = CCharacter::fromActor(newTarget);
        if (character != nullptr) {
            character->gameView = this;
        }
        transitionState = kTransitionSnap;
    }
}

void CGameView::applyStreamingCinemat(const CVector& position, const CEulerAngles& angles)
{
    // Works as a pair with the first test in process. While flag is set, streamed positions are
    // applied and process stands aside; with cinematicOverride also set, the roles swap. Either
    // way just one of them places the camera.
    if (flag != 0 && cinematicOverride) {
        return;
    }
    CBaseView::applyStreamingCinemat(position, angles);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CGameView::addToDisplayList(CDisplayList& list)
{
    CBaseView::addToDisplayList(list);
    gFire.addToDisplayList(list);
    addDebugToDisplayList(list);
}

void CGameView::renderDisplayList(CDisplayList& list)
{
    CBaseView::renderDisplayList(list);
    // Post-processing runs when a single view is active and the list asks for it. It follows the
    // scene and precedes messages and 2D drawing, so those are not affected by it.
    if (list.renderOptions.postProcessing && gGameViewCount == 1) {
        gPostProcessFx->render();
    }
    if (gDebugShadowMapsEnable) {
        renderShadowMapDebug2d(list);
    }
    // Messages belong to the whole game and not to a view, so the first view alone draws them.
    // Otherwise they would appear once per view.
    if (gGameViewList[0] == this && gGameBase != nullptr && !messagesDrawn) {
        gGameBase->renderMessages();
    }
    renderDisplayList2D(list);
}

void CGameView::setupNodeGen2(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode* const node = info.node;
    if ((node->flags & CDisplayListNode::kFlagSelfLit) != 0) {
        return;
    }
    SGen2SimpleLightContext context = {};
    context.setupForNode(info);
    if ((node->flags & CDisplayListNode::kFlagCustomAmbient) != 0) {
        for (int i = 0; i < 3; ++i) {
            // The node's own ambient is added to what the lights gave and kept between 0 and 4:
            // 3.5 plus 1 becomes 4, and a negative value can darken down to 0 but no further.
            context.ambient[i] = std::clamp(context.ambient[i] + node->customAmbient[i], 0.0f, kMaxAmbient);
        }
    }
    context.setRenderState(node->centre, (node->flags & CDisplayListNode::kFlagCustomAmbientSecond) != 0);
}

void CGameView::setViewMode(int mode)
{
    // Mode 1 is an alias of the standard mode. It is replaced before the comparison, so asking for
    // 1 while already in standard mode changes nothing.
    if (mode == 1) {
        mode = kViewModeStandard;
    }
    if (mode == viewMode) {
        return;
    }
    // Mode 3 alone keeps the current quick look offset; any other new mode starts with the view
    // straight ahead.
    if (mode != 3) {
        laggedQuickLookOffset = kZeroEulerAngles;
    }
    viewMode = mode;
    vProjectSpecificSetViewMode(mode);
}

void CGameView::setSpecialViewMode(int mode)
{
    if (mode == specialViewMode) {
        return;
    }
    // A request for 3 is stored as 0. The comparison above uses the number as given, so repeating
    // the request simply stores 0 again.
    specialViewMode = mode == 3 ? 0 : mode;
}

void CGameView::shakeCamera(float strength, float duration, float rampUp, float rampDown)
{
    // Game shakes use slot 0 and script shakes slot 1. The two can run together and their offsets
    // add up, while a new shake replaces the one in its own slot.
    shakers[0].start(strength, duration, rampUp, rampDown);
}

void CGameView::scriptShakeCamera(float strength, float duration, float rampUp, float rampDown)
{
    // Ramps that do not fit the duration are both dropped. A shake of 1 second with ramps of 0.6
    // and 0.6 runs at full strength from start to end.
    if (rampUp + rampDown > duration) {
        rampUp = 0.0f;
        rampDown = 0.0f;
    }
    shakers[1].start(strength, duration, rampUp, rampDown);
}

void CGameView::impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration)
{
    impactVector = dirMag;
    impactHitDuration = hitDuration;
    impactRecoveryDuration = recoveryDuration;
    // One timer covers both phases, and shakeAndImpact works out the phase from it. A new impact
    // replaces one still running.
    impactTimer = hitDuration + recoveryDuration;
}

void CGameView::startTransition(float seconds)
{
    // Records where the camera is now as the start of the blend, so it must be called before the
    // new mode moves the view. A time of zero or less asks for a jump.
    if (seconds > 0.0f) {
        startPosition = viewPosition;
        startPivot = pivot;
        startFocalLength = focalLength;
        transitionDuration = seconds;
        transitionTimer = seconds;
        transitionState = kTransitionTimed;
    } else {
        transitionState = kTransitionSnap;
    }
}

void CGameView::setCameraModeFixed(CCameraPathActor* path, CActor* follow, float transitionTime)
{
    // Without both a path and an actor to follow, the call is ignored and the current mode goes
    // on.
    if (path == nullptr || follow == nullptr) {
        return;
    }
    cameraPath = path;
    pathSpeed = 1.0f;
    pathTime = 0.0f;
    followActor = follow;
    startTransition(transitionTime);
    scriptedMode = kScriptedModeFixedPath;
    vProjectSpecificSetViewMode(kScriptedModeFixedPath);
}

void CGameView::setCameraPathActor(CCameraPathActor* path, float transitionTime, float startTime, bool allowQuickLook)
{
    // Needs a target for the view but no actor to follow, and leaves followActor as it was. Unlike
    // the fixed mode it can begin partway along the path, at startTime.
    if (path == nullptr || target.ptr() == nullptr) {
        return;
    }
    cameraPath = path;
    pathSpeed = 1.0f;
    pathTime = startTime;
    quickLookAllowed = allowQuickLook;
    startTransition(transitionTime);
    scriptedMode = kScriptedModePathActor;
    vProjectSpecificSetViewMode(kScriptedModePathActor);
}

void CGameView::setCameraModeOrbit(CActor* follow, float radius, float revolutionsPerSecond, float targetHeightPct,
                                   float cameraHeight, float initialAngle)
{
    if (follow == nullptr) {
        return;
    }
    followActor = follow;
    orbitRadius = radius;
    orbitRevolutionsPerSecond = revolutionsPerSecond;
    // The height is a share of the actor's bounding box, measured once here: 0.5 on an actor 2
    // units tall aims 1 unit above its position. The box is not measured again if the actor
    // changes size.
    orbitTargetHeight = targetHeightPct * (follow->lBoundingBox.max.y - follow->lBoundingBox.min.y);
    orbitCameraHeight = cameraHeight;
    orbitAngle = initialAngle;
    orbitTimer = -1.0f;
    scriptedMode = kScriptedModeOrbit;
}

void CGameView::setCameraModeNormal(float transitionDistance, float transitionTime)
{
    scriptedMode = kScriptedModeNone;
    vProjectSpecificSetViewMode(0);
    // Without a transition time the followed actor is dropped and the lens goes straight back to
    // standard.
    if (transitionTime <= 0.0f) {
        transitionState = kTransitionSnap;
        followActor = CEntityHandle<CActor>();
        focalLength = kStandardFocalLength;
        return;
    }
    const CActor* const actor = target.ptr();
    // The timed transition starts if there is no target or the camera is nearer to it than the
    // given distance. From farther away the transition state is left alone, and the standard
    // camera's own lag brings the view back.
    if (actor == nullptr || ::distance(viewPosition, actor->pos) < transitionDistance) {
        startTransition(transitionTime);
    }
}

// ---------------------------------------------------------------------------------------------
// The frame

void CGameView::process(float dt)
{
    if (flag != 0 && !cinematicOverride) {
        return;
    }
    // Last frame's values are saved before anything moves; the velocity at the end is measured
    // against them.
    previousPosition = viewPosition;
    previousOrientation = viewOrientation;
    previousVisibilityPosition = visibilityPosition;
    // Counted down before the modes run, so the blend in runPathMode already includes this frame's
    // time.
    transitionTimer -= dt;

    // A result of 0 means the engine's cameras below are skipped for this frame. Shake, transition
    // and velocity are still worked out.
    if (vProjectSpecificProcessCam(dt) != 0) {
        // A scripted mode takes precedence over viewMode. With cinematicOverride set it is passed
        // over, and the standard camera runs if that is the view mode.
        if (scriptedMode != kScriptedModeNone && !cinematicOverride) {
            referenceOrientation.identity();
            if (scriptedMode == kScriptedModeFixedPath || scriptedMode == kScriptedModePathActor) {
                runPathMode(dt);
            } else if (scriptedMode == kScriptedModeOrbit) {
                runOrbit(dt);
            }
        } else if (viewMode == kViewModeStandard) {
            runStandardCamera(dt);
        }
    }

    // Both values are taken before the shake, so a shaking camera does not disturb them.
    visibilityPosition = viewPosition;
    distance = ::distance(viewPosition, pivot);
    shakeAndImpact(dt);

    if (transitionState == 2 || transitionState == kTransitionTimed) {
        if (transitionTimer <= 0.0f) {
            transitionState = kTransitionNone;
        }
    } else {
        // A snap is dropped after the frame that used it; kept longer, it would stop the standard
        // camera from easing at all.
        transitionState = kTransitionNone;
    }

    CCharacter* const character = CCharacter::fromActor(target.ptr());
    if (character != nullptr) {
        // The character's work that depends on the view waits until the camera has its final place
        // for the frame, shake included.
        character->processViewDependent(dt);
    }
    // A frame of no time (a time factor of 0) keeps the last velocity.
    if (dt > 0.0f) {
        // Movement over time, so 0.5 units in a thirtieth of a second gives 15 units a second.
        velocity = (viewPosition - previousPosition) * (1.0f / dt);
    }
}

void CGameView::runStandardCamera(float dt)
{
    // A view without a target adopts the first hero. If there is none, or the actor has no local
    // player, the camera stays where it is.
    if (target.ptr() == nullptr) {
        target = gHeroList[0].GetHeroCharacter();
    }
    CActor* const actor = target.ptr();
    if (actor == nullptr || actor->getLocalPlayerIndex() < 0) {
        return;
    }
    referenceOrientation.identity();
    followActor = actor;

    // The view angles still contain last frame's quick look, so it is taken off before the base
    // angles are eased. Otherwise the glance would be added again each frame and the camera would
    // keep turning. This has to come before laggedQuickLookOffset is updated.
    laggedOrientation = wrapPi(CEulerAngles(viewOrientation.pitch - laggedQuickLookOffset.pitch,
                                            viewOrientation.heading - laggedQuickLookOffset.heading,
                                            viewOrientation.bank - laggedQuickLookOffset.bank));
    desiredOrientation = CEulerAngles(sGVarStandard_Pitch * kDegToRad, actor->orient.heading, 0.0f);
    desiredDistance = sGVarStandard_Distance;
    desiredPivotOffset = CVector(sGVarStandard_PivotOffset, sGVarStandard_PivotHeight, 0.0f);
    desiredFocalLength = kStandardFocalLength;
    computeDesiredQuickLookOrientOffset(0.0f);

    if (transitionState == kTransitionSnap) {
        laggedOrientation = desiredOrientation;
        laggedPivotOffset = desiredPivotOffset;
        laggedQuickLookOffset = desiredQuickLookOffset;
        distance = desiredDistance;
        focalLength = desiredFocalLength;
    } else {
        // Each frame covers a share of the remaining angle, half of it at a heading lag of 10 and
        // a dt of 0.05. The cap of 1 stops a long frame from overshooting. wrapPi picks the short
        // way round: from 170 to -170 degrees is a turn of 20, not 340.
        laggedOrientation.heading += std::min(sGVarStandard_HeadingLag * dt, 1.0f)
                                     * wrapPi(desiredOrientation.heading - laggedOrientation.heading);
        laggedOrientation.pitch += std::min(sGVarStandard_PitchLag * dt, 1.0f)
                                   * wrapPi(desiredOrientation.pitch - laggedOrientation.pitch);
        laggedOrientation.bank = 0.0f;
        laggedPivotOffset.x = lag(desiredPivotOffset.x, sGVarStandard_PivotOffsetLag, laggedPivotOffset.x, dt);
        laggedPivotOffset.y = lag(desiredPivotOffset.y, sGVarStandard_PivotHeightLag, laggedPivotOffset.y, dt);
        laggedPivotOffset.z = 0.0f;
        laggedQuickLookOffset.heading = wrapPiLag(desiredQuickLookOffset.heading, sGVarQuickLookOffsetHeadingLagRate,
                                                  laggedQuickLookOffset.heading, dt);
        laggedQuickLookOffset.pitch = wrapPiLag(desiredQuickLookOffset.pitch, sGVarQuickLookOffsetPitchLagRate,
                                                laggedQuickLookOffset.pitch, dt);
        // Easing starts from the camera's real distance and not the wanted one. After a wall has
        // pushed it in, the camera moves out again gradually.
        distance = lag(desiredDistance, sGVarStandard_DistLag, ::distance(viewPosition, pivot), dt);
        focalLength = lag(desiredFocalLength, kFocalLengthLag, focalLength, dt);
    }

    const CEulerAngles cameraAngles = wrapPi(CEulerAngles(laggedOrientation.pitch + laggedQuickLookOffset.pitch,
                                                          laggedOrientation.heading + laggedQuickLookOffset.heading,
                                                          laggedOrientation.bank + laggedQuickLookOffset.bank));
    // The pivot offset is turned by the heading alone, so looking up or down does not swing the
    // pivot around the actor.
    const CVector offset = matrixOf(CEulerAngles(0.0f, cameraAngles.heading, 0.0f)).transform(laggedPivotOffset);
    pivot = actor->pos + referenceOrientation.transform(offset);
    CMatrix camera;
    matrixConcatonate(&camera, referenceOrientation, matrixOf(cameraAngles));
    // The camera sits behind the pivot along its own viewing axis, which keeps the pivot in the
    // middle of the picture.
    viewPosition = pivot - camera.getBodyZAxisInInertialSpace() * distance;
    viewOrientation = camera.extractPBH();
    pushCamera();
}

void CGameView::computeDesiredQuickLookOrientOffset(float requestedPitch)
{
    CCharacter* const character = CCharacter::fromActor(target.ptr());
    if (character == nullptr) {
        return;
    }
    const int player = character->getLocalPlayerIndex();
    if (player < 0) {
        return;
    }
    // The player's own remote, wherever the controller menus put it.
    const int port = gGameBase != nullptr ? gGameBase->getPlayerPhysicalControllerPort(player) : -1;
    // The offset is refreshed just while the remote's pointer is valid. When it is lost, the last
    // remembered offset stays in use, so the view does not swing back.
    if (port >= 0 && port < kControllerCount && gController[port].pointerValid[0] != 0) {
        const float limit = sGVarQuickLookOffsetPitchDeg * kDegToRad;
        // The limit of 35 degrees applies to the requested pitch, and the pointer's pitch is added
        // after it. The heading scales up to 60 degrees, so a pointerLookHeading of 0.5 turns the
        // view by 30.
        rememberedQuickLookOffset =
            CEulerAngles(std::clamp(requestedPitch, -limit, limit) + character->pointerLookPitch,
                         sGVarQuickLookOffsetHeadingDeg * kDegToRad * character->pointerLookHeading, 0.0f);
    }
    desiredQuickLookOffset = rememberedQuickLookOffset;
}

void CGameView::pushCamera()
{
    // Collision is left out during a timed transition, so a wall cannot pull the camera off the
    // blend.
    if (transitionState == kTransitionTimed) {
        return;
    }
    const CActor* const follow = followActor.ptr();
    CVector start;
    CVector end = viewPosition;
    // Modes 2 to 4 sweep from the followed actor's axis, at the camera's height, to the camera
    // itself. Other modes sweep from the pivot and run on past the camera, so a wall just behind
    // it is felt as well.
    if (viewMode >= 2 && viewMode <= 4) {
        if (follow == nullptr) {
            return;
        }
        start = CVector(follow->pos.x, viewPosition.y, follow->pos.z);
    } else {
        start = pivot;
        CVector out = viewPosition - pivot;
        out.normalize();
        end = viewPosition + out * kPushRadius;
    }
    CVector sweep = end - start;
    const float length = sweep.length();
    // A sweep of no length has no direction, and the division below would fail.
    if (length <= 0.0f) {
        return;
    }
    CCollisionInfo query;
    query.purpose = kCollisionPurposeCamera;
    query.setupMovingSphere(start, kPushRadius, sweep);
    // The followed actor stands at or near the start of the sweep and would otherwise block its
    // own camera.
    query.ignoreActor(follow);
    if (!gPortalSet.collisionDetection(query) || query.getResultCount() == 0) {
        return;
    }
    const CVector u = sweep * (1.0f / length);
    const float t = query.maxT;
    // maxT is the share of the sweep reached before the hit. With the camera 5 from the pivot the
    // sweep is 5.35 long, so a hit at 0.5 puts the camera 2.675 from the pivot.
    viewPosition = start + u * (length * t);
    visibilityPosition = start + u * (length * t - kVisibilityPullBack);
    distance = ::distance(viewPosition, pivot);
}

void CGameView::runPathMode(float dt)
{
    const CCameraPathActor* const path = cameraPath.ptr();
    if (path == nullptr) {
        return;
    }
    if (scriptedMode == kScriptedModeFixedPath) {
        // A fixed path wraps for every loop type but 0.
        const float total = path->getTotalTime();
        pathTime += pathSpeed * dt;
        if (pathTime > total) {
            // The wrap keeps the time past the end: on a path of 10 seconds, 10.3 becomes 0.3.
            // Loop type 0 stays at 10.
            pathTime = path->loopType == 0 ? total : pathTime - total;
        }
        pathTime = std::max(pathTime, 0.0f);
    } else {
        pathTime = advanceCameraPathTime(*path, pathTime, pathSpeed * dt);
    }
    CVector position;
    CEulerAngles angles;
    float lens = focalLength;
    path->evalCamera(pathTime, &position, &angles, &lens);
    const CActor* const follow = followActor.ptr();
    if (scriptedMode == kScriptedModeFixedPath && follow != nullptr) {
        pivot = follow->pos;
    }
    // Quick look on a path does not read the pointer. A glance left over from the earlier mode is
    // eased to zero on top of the path's angles, so the switch does not jerk.
    if (scriptedMode == kScriptedModePathActor && quickLookAllowed && target.ptr() != nullptr) {
        desiredQuickLookOffset = kZeroEulerAngles;
        laggedQuickLookOffset.heading =
            wrapPiLag(0.0f, sGVarQuickLookOffsetHeadingLagRate, laggedQuickLookOffset.heading, dt);
        laggedQuickLookOffset.pitch = wrapPiLag(0.0f, sGVarQuickLookOffsetPitchLagRate, laggedQuickLookOffset.pitch, dt);
        angles = wrapPi(CEulerAngles(angles.pitch + laggedQuickLookOffset.pitch,
                                     angles.heading + laggedQuickLookOffset.heading, angles.bank));
    }
    if (transitionState == kTransitionTimed && transitionTimer > 0.0f && transitionDuration > 0.0f) {
        // With a duration of 4 and 1 second left, f is 0.75. Since 4 is longer than the easing
        // threshold, the cosine turns that into about 0.85. Position, pivot and lens are blended
        // with it, while the angles come straight from the path.
        float f = std::clamp(1.0f - transitionTimer / transitionDuration, 0.0f, 1.0f);
        if (transitionDuration > kEasedTransitionLength) {
            f = 0.5f * (1.0f - cosf(kPi * f));
        }
        position = startPosition + (position - startPosition) * f;
        pivot = startPivot + (pivot - startPivot) * f;
        lens = startFocalLength + (lens - startFocalLength) * f;
    }
    viewPosition = position;
    viewOrientation = angles;
    focalLength = lens;
}

void CGameView::runOrbit(float dt)
{
    const CActor* const follow = followActor.ptr();
    // If the followed actor is gone the orbit ends and the view stays put for this frame. The view
    // mode takes over from the next.
    if (follow == nullptr) {
        scriptedMode = kScriptedModeNone;
        return;
    }
    // Speed is in revolutions: 0.25 for one second makes a quarter turn. Wrapping keeps the angle
    // small however long the orbit lasts.
    orbitAngle = wrapPi(orbitAngle + orbitRevolutionsPerSecond * kTwoPi * dt);
    pivot = follow->pos + CVector(0.0f, orbitTargetHeight, 0.0f);
    // Angle 0 puts the camera on the pivot's positive z side. The camera height is measured from
    // the pivot and not from the actor's position.
    viewPosition =
        pivot + CVector(sinf(orbitAngle) * orbitRadius, orbitCameraHeight, cosf(orbitAngle) * orbitRadius);
    viewOrientation = delta2Orient(pivot - viewPosition);
    pushCamera();
    // The exact comparison works because -1 is stored and not calculated. Any other value counts
    // down and ends the orbit once it reaches zero.
    if (orbitTimer != -1.0f) {
        orbitTimer -= dt;
        if (orbitTimer <= 0.0f) {
            scriptedMode = kScriptedModeNone;
        }
    }
}

void CGameView::shakeAndImpact(float dt)
{
    // Taken before the impact tilts the view, so shakers and impact all use the camera's own axes
    // for this frame.
    const CMatrix orientation = matrixOf(viewOrientation);
    shakers[1].process(dt, orientation);
    shakers[0].process(dt, orientation);
    viewPosition += shakers[0].offset + shakers[1].offset;

    if (impactTimer > 0.0f) {
        impactTimer = std::max(impactTimer - dt, 0.0f);
        const float total = impactHitDuration + impactRecoveryDuration;
        const float elapsed = total - impactTimer;
        float weight = 0.0f;
        // The weight climbs over the hit, then falls measured against the whole length. With a hit
        // of 0.1 and a recovery of 0.3, it is 0.5 at 0.05 seconds, 0.25 at 0.3 and zero at the
        // end.
        if (elapsed < impactHitDuration) {
            weight = impactHitDuration > 0.0f ? elapsed / impactHitDuration : 1.0f;
        } else if (total > 0.0f) {
            weight = 1.0f - elapsed / total;
        }
        viewPosition += orientation.transform(impactVector) * weight;
        viewOrientation.pitch -= weight * kImpactPitch;
        gPostProcessFx->setBlurAmount(weight * sGVarImpactBlurAmount);
    } else {
        // Written every frame without an impact, so a blur amount set by other code lasts until
        // this view is next processed.
        gPostProcessFx->setBlurAmount(0.0f);
    }
}
