// The game views as level scripts reach them: the script class "CGameView" with its camera modes,
// shakes and projection, the views as the globals gMainView, gPlayerView1 and gPlayerView2, split
// screen, and the camera's tuning values in the tweak table. A script that names no view, or leaves
// out an actor a mode needs, gets nothing done rather than an exception.
#include "anim/character.h"
#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "entity/camera_path_actor.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "game/aim_utils.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "script/builtins/native_frame.h"
#include "script/builtins/script_requests.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

namespace {

// What scripts read as gMainView, gPlayerView1 and gPlayerView2: the views' 32-bit addresses.
u32 sMainViewScriptAddress = 0;
// Word 0 stands for gPlayerView1 and word 1 for gPlayerView2. The view list has four entries, so
// the third and fourth have no script global here. publishViews writes these words.
u32 sPlayerViewScriptAddress[2] = {0, 0};

// Turns a native pointer into the 32-bit word a script holds. The proxies and publishViews go
// through it, so a missing object reaches scripts as 0, their null.
u32 scriptAddressOf(const void* object)
{
    return object != nullptr ? toAddress32(object) : 0u;
}

// Member frames: the result first when there is one, then the view, then the arguments.

void CGameView_setCameraModeNormal_proxy(void* frame)
{
    // A void member has no result word, so the view fills bytes 0 to 3 and the two floats follow
    // at 4 and 8.
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        view->setCameraModeNormal(frameFloat(frame, 4), frameFloat(frame, 8));
    }
}

// Arguments lie four bytes apart after the view, in the order of the declaration in kViewMembers.
// initialAngle is the eighth argument, so it sits at 4 + 7 * 4 = 32.
void CGameView_setCameraModeOrbit_proxy(void* frame)
{
    CGameView* const view = frameObject<CGameView>(frame, 0);
    if (view == nullptr) {
        return;
    }
    // The transition distance and time (24 and 28) are part of the declaration but not of the orbit.
    view->setCameraModeOrbit(frameObject<CActor>(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                             frameFloat(frame, 16), frameFloat(frame, 20), frameFloat(frame, 32));
}

void CGameView_setCameraModeFixed_proxy(void* frame)
{
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        // The follow actor may be null, since the declaration gives it NULL as its default. It is
        // passed on as it is, and setCameraModeFixed has to cope with a path that has no one to
        // follow.
        view->setCameraModeFixed(frameObject<CCameraPathActor>(frame, 4), frameObject<CActor>(frame, 8),
                                 frameFloat(frame, 12));
    }
}

void CGameView_setCameraPathActor_proxy(void* frame)
{
    // allowQuickLook is declared as an int in the script, so it is read as a whole word and any
    // value but 0 turns it on.
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        view->setCameraPathActor(frameObject<CCameraPathActor>(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                                 frameInt(frame, 16) != 0);
    }
}

void CGameView_getCameraPathActor_proxy(void* frame)
{
    // The returned actor takes the word at 0, which moves the view to 4. The result is written
    // even without a view, so the script reads null and not whatever the frame held before.
    const CGameView* const view = frameObject<CGameView>(frame, 4);
    setFrameWord(frame, 0, view != nullptr ? scriptAddressOf(view->getCameraPath()) : 0u);
}

void CGameView_projectToScreenXY_proxy(void* frame)
{
    // The returned Vector takes three floats, bytes 0 to 11, so the view is at 12 and the actor at
    // 16.
    const CGameView* const view = frameObject<CGameView>(frame, 12);
    const CActor* const actor = frameObject<CActor>(frame, 16);
    // This is the answer when the view or the actor is missing: x and y of -100. z is not handed
    // to ProjectToScreen and stays 0.
    CVector screen(-100.0f, -100.0f, 0.0f);
    if (view != nullptr && actor != nullptr) {
        ProjectToScreen(view, actor->pos, screen.x, screen.y);
    }
    setFrameVector(frame, 0, screen);
}

void CGameView_shakeCamera_proxy(void* frame)
{
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        // Uses the script shaker and not shakeCamera, because the ramps come straight from the
        // script and may be longer than the shake itself.
        view->scriptShakeCamera(frameFloat(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                                frameFloat(frame, 16));
    }
}

void CGameView_impactCamera_proxy(void* frame)
{
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        // dirMag is a Vector passed by value and fills bytes 4 to 15, which puts the two durations
        // at 16 and 20.
        view->impactCamera(frameVector(frame, 4), frameFloat(frame, 16), frameFloat(frame, 20));
    }
}

void CGameView_resetCamera_proxy(void* frame)
{
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        // This only marks the transition as a snap. The camera does not move during the call.
        view->resetCamera();
    }
}

void CGameView_setCinematControlOverride_proxy(void* frame)
{
    if (CGameView* const view = frameObject<CGameView>(frame, 0)) {
        view->setCinematControlOverride(frameBool(frame, 4));
    }
}

// GameViewGlobals

void GameViewGlobals_resetViewCamera_proxy(void* frame)
{
    CCharacter* const character = CCharacter::fromActor(frameObject<CActor>(frame, 0));
    // Acts only while there is a single view. In split screen the call does nothing, as it names a
    // character but no view to give it to.
    if (character != nullptr && gGameViewCount == 1 && gGameViewList[0] != nullptr) {
        gGameViewList[0]->reset(character);
    }
}

void GameViewGlobals_getCameraViewing_proxy(void* frame)
{
    if (gGameViewCount != 1) {
        GTFO("getCameraViewing() may only be called when there is one game view");
    }
    // Without a first view the target is null. The cast then narrows the actor to the CDARirovedev
    // type that the declaration promises to scripts.
    CActor* const target = gGameViewList[0] != nullptr ? gGameViewList[0]->getActor() : nullptr;
    setFrameWord(frame, 0, scriptAddressOf(CEntity::cast(target, CDARirovedev::registryEntry.nameHash)));
}

void GameViewGlobals_enterSplitScreen_proxy(void* /*frame*/)
{
    // With no heroes at all there would be no view left to draw: only two or more heroes split.
    if (gHeroCount <= 1) {
        tellOfScriptRequest(scriptCallPlace(), "enterSplitScreen(): the level plays with %d hero%s (as many as the "
                            "players it was chained with, chainToLevel's numPlayers; its other heroes are left out), "
                            "so the screen stays one view", gHeroCount, gHeroCount == 1 ? "" : "es");
        return;
    }
    // A screen that is already split is left alone, so a repeated call does not reset the cameras
    // again.
    if (gGameViewCount != 1) {
        return;
    }
    // One view per hero, up to kMaxHeroes. With two heroes gGameViewCount becomes 2 and the loop
    // resets view 1 alone; view 0 keeps its present camera and target.
    const int views = gHeroCount < kMaxHeroes ? gHeroCount : kMaxHeroes;
    gGameViewCount = views;
    for (int i = 1; i < views; ++i) {
        if (gGameViewList[i] != nullptr) {
            gGameViewList[i]->reset(gHeroList[i].GetHeroCharacter());
        }
    }
}

void GameViewGlobals_leaveSplitScreen_proxy(void* /*frame*/)
{
    // Nothing to undo with one view, and a level with one hero is left as it is.
    if (gGameViewCount <= 1 || gHeroCount == 1) {
        return;
    }
    gGameViewCount = 1;
    // The views past the first stay in gGameViewList but are no longer in use, so the heroes after
    // the first are pointed at view 0. A slot without a character is skipped.
    for (int i = 1; i < gHeroCount && i < kMaxHeroes; ++i) {
        if (CCharacter* const hero = gHeroList[i].GetHeroCharacter()) {
            hero->gameView = gGameViewList[0];
        }
    }
}

// Pairs a script declaration with the function that serves it. The proxy reads its arguments at
// fixed byte offsets, so a change to the types, order or number of parameters in the declaration
// must be matched in the proxy.
struct SExport {
    const char* declaration;
    TalvoNativeFunction proxy;
};

const SExport kViewMembers[] = {
    {"void setCameraModeNormal(float transitionDistance = 0.0, float transitionTime = 0.0)",
     CGameView_setCameraModeNormal_proxy},
    {"void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
     "float cameraHeightPct, float maxTransitionDistance = -1.0f, float transitionTime = 0.0f, "
     "float initialAngle = 0.0f)",
     CGameView_setCameraModeOrbit_proxy},
    {"void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime = 0.0)",
     CGameView_setCameraModeFixed_proxy},
    {"void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, int allowQuickLook = 0)",
     CGameView_setCameraPathActor_proxy},
    {"@CCameraPathActor getCameraPathActor()", CGameView_getCameraPathActor_proxy},
    {"Vector projectToScreenXY(@CActor a)", CGameView_projectToScreenXY_proxy},
    {"void shakeCamera(float strength, float duration,\tfloat rampUpTime = 0.0, float rampDownTime = 0.0)",
     CGameView_shakeCamera_proxy},
    {"void impactCamera(Vector dirMag, float hitDuration, float recoveryDuration)", CGameView_impactCamera_proxy},
    {"void resetCamera()", CGameView_resetCamera_proxy},
    {"void setCinematControlOverride(bool flag)", CGameView_setCinematControlOverride_proxy},
};

// These belong to no object, so their frames carry no view: the first argument of resetViewCamera
// and the result of getCameraViewing are both at 0.
const SExport kGlobalFunctions[] = {
    {"void resetViewCamera(@CCharacter character)", GameViewGlobals_resetViewCamera_proxy},
    {"@CDARirovedev getCameraViewing()", GameViewGlobals_getCameraViewing_proxy},
    {"void enterSplitScreen()", GameViewGlobals_enterSplitScreen_proxy},
    {"void leaveSplitScreen()", GameViewGlobals_leaveSplitScreen_proxy},
};

struct SCameraTweak {
    // Chooses both the group and the insert call in CGameView::initClass: true goes to "Camera",
    // false to "Camera - Other".
    bool persistent;
    const char* name;
    // Points at the camera's own global, so the table is given the variable itself and not a copy
    // of its value.
    float* variable;
    float minimum;
    float maximum;
    float step;
};

// "Camera" is saved with the tweak file; "Camera - Other" is not.
const SCameraTweak kCameraTweaks[] = {
    {true, "Impact Blur Amount", &sGVarImpactBlurAmount, 0.0f, 50.0f, 0.5f},
    {true, "Standard Distance", &sGVarStandard_Distance, 1.0f, 50.0f, 0.05f},
    {true, "Standard Pitch", &sGVarStandard_Pitch, -10.0f, 10.0f, 0.5f},
    {true, "Standard Pivot Height", &sGVarStandard_PivotHeight, 1.0f, 10.0f, 0.05f},
    {true, "Standard Pivot Offset", &sGVarStandard_PivotOffset, 0.0f, 5.0f, 0.05f},
    {true, "Standard Pitch Lag", &sGVarStandard_PitchLag, 0.1f, 10.0f, 0.05f},
    {true, "Standard Dist Lag", &sGVarStandard_DistLag, 0.1f, 10.0f, 0.05f},
    {true, "Standard Pivot Height Lag", &sGVarStandard_PivotHeightLag, 0.1f, 10.0f, 0.05f},
    {true, "Standard Pivot Offset Lag", &sGVarStandard_PivotOffsetLag, 0.1f, 10.0f, 0.05f},
    {true, "Aim Distance", &sGVarAim_Distance, 1.0f, 15.0f, 0.05f},
    {true, "Aim Pivot Height", &sGVarAim_PivotHeight, 1.0f, 10.0f, 0.05f},
    {true, "Aim Pivot Offset", &sGVarAim_PivotOffset, 0.0f, 5.0f, 0.05f},
    {true, "Aim Pivot Heading Offset", &sGVarAim_PivotHeadingOffset, 0.0f, 5.0f, 0.05f},
    {false, "Big Hurt Dist", &sGVarBigHurt_Dist, 1.0f, 12.0f, 0.05f},
    {false, "Big Hurt Pitch", &sGVarBigHurt_Pitch, -45.0f, 45.0f, 0.05f},
    {false, "Big Hurt Pivot Height", &sGVarBigHurt_PivotHeight, 0.0f, 6.0f, 0.05f},
    {false, "Rappel Pivot Dist", &sGVarRappel_PivotDist, 0.0f, 30.0f, 0.1f},
    {false, "Rappel Pivot Height", &sGVarRappel_PivotHeight, 0.0f, 20.0f, 0.1f},
    {false, "Rappel Aim Pivot Dist", &sGVarRappel_AimPivotDist, 0.0f, 30.0f, 0.1f},
    {false, "Rappel Aim Pivot Height", &sGVarRappel_AimPivotHeight, 0.0f, 20.0f, 0.1f},
    {false, "Rail Pivot Dist", &sGVarRail_PivotDist, 0.0f, 30.0f, 0.1f},
    {false, "Rail Pivot X Offset", &sGVarRail_PivotXOffset, -10.0f, 10.0f, 0.1f},
    {false, "Rail Pivot Z Offset", &sGVarRail_PivotZOffset, -10.0f, 10.0f, 0.1f},
    {false, "Rail Pivot Height", &sGVarRail_PivotHeight, 0.0f, 20.0f, 0.1f},
    {false, "Rail Pitch Extent", &sGVarRail_PitchExtent, 0.0f, 50.0f, 1.0f},
    {false, "Rail Heading Extent", &sGVarRail_HeadingExtent, 0.0f, 50.0f, 1.0f},
};

}  // namespace

// Exports the class name first and then its members, which refer to the class by that name. The
// tweaks follow and need gGVars to exist by then.
void CGameView::initClass()
{
    TalvoVirtualMachine::exportClass("CGameView", nullptr, static_cast<int>(sizeof(CGameView)));
    for (const SExport& member : kViewMembers) {
        TalvoVirtualMachine::exportNativeFunction("CGameView", member.declaration, member.proxy);
    }
    for (const SCameraTweak& tweak : kCameraTweaks) {
        if (tweak.persistent) {
            gGVars->insertPersistentFloat("Camera", tweak.name, tweak.variable, tweak.minimum, tweak.maximum,
                                          tweak.step);
        } else {
            gGVars->insertFloat("Camera - Other", tweak.name, tweak.variable, tweak.minimum, tweak.maximum,
                                tweak.step);
        }
    }
}

// Hands over the addresses of the three words, not their present values. Registration can
// therefore run at start-up before there are views, and publishViews fills the words later.
void GameViewGlobals::initClass()
{
    char error[256];
    TalvoVirtualMachine::exportGlobalVariable("@CGameView gMainView", &sMainViewScriptAddress, nullptr, error);
    TalvoVirtualMachine::exportGlobalVariable("@CGameView gPlayerView1", &sPlayerViewScriptAddress[0], nullptr, error);
    TalvoVirtualMachine::exportGlobalVariable("@CGameView gPlayerView2", &sPlayerViewScriptAddress[1], nullptr, error);
    for (const SExport& function : kGlobalFunctions) {
        // The null class name makes these free functions, where the view's members pass
        // "CGameView".
        TalvoVirtualMachine::exportNativeFunction(nullptr, function.declaration, function.proxy);
    }
}

// Compares addresses only and never reads through the pointer, so a script's stale view can be
// asked about.
bool CGameView::isLiveObject(const CGameView* view)
{
    if (toAddress32(view) == sMainViewScriptAddress) {
        return true;
    }
    // Searches all four entries, not just the first gGameViewCount, so a view that is out of use
    // after leaveSplitScreen still counts as live.
    for (int i = 0; i < kMaxGameViews; ++i) {
        if (gGameViewList[i] == view) {
            return true;
        }
    }
    return false;
}

// Copies the list as it stands at the moment of the call. Fill or clear gGameViewList first and
// call this again after each change, or scripts and isLiveObject go on using the old addresses.
void GameViewGlobals::publishViews(CGameView* mainView)
{
    sMainViewScriptAddress = scriptAddressOf(mainView);
    sPlayerViewScriptAddress[0] = scriptAddressOf(gGameViewList[0]);
    sPlayerViewScriptAddress[1] = scriptAddressOf(gGameViewList[1]);
}
