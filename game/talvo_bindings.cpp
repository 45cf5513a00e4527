/*
 * Makes engine functions callable from Talvo scripts. Each proxy gets a raw call frame and reads
 * its arguments by byte offset; when the declaration returns a value, the result sits at offset 0
 * and the arguments follow it. initClass forward-declares the classes the signatures use, then
 * exports tables that pair a declaration string with a proxy. The string and the proxy's offsets
 * must agree, because nothing here compares them. Proxies that look up a view, a controller or the
 * movement manager do nothing, or answer false, when it is absent.
 */
#include "game/talvo_bindings.h"

#include "cooking/actor_movement_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "entity/actor.h"
#include "entity/camera_path_actor.h"
#include "entity/waypoint.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "game/gameplay_screens.h"
#include "game/hud_bindings.h"
#include "script/events/data_bag.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

#include <cmath>

namespace {

// The camera manager of the player's view; null for a player the game has no view for. Every game
// view of the running game is the cooking game's own.
cCameraManagerQV* cameraManagerOf(int player)
{
    // The player number comes straight from the script, so its range is checked before it indexes
    // the view list.
    if (player < 0 || player >= kMaxGameViews || gGameViewList[player] == nullptr) {
        return nullptr;
    }
    return &static_cast<cGameViewQV*>(gGameViewList[player])->GetCameraManager();
}

// Frame: player.
void extraCamerasResetProxy(void* frame)
{
    if (cCameraManagerQV* const manager = cameraManagerOf(frameInt(frame, 0))) {
        manager->ResetExtraCameras();
    }
}

// Frame: player, enabled.
void extraCamerasEnableProxy(void* frame)
{
    if (cCameraManagerQV* const manager = cameraManagerOf(frameInt(frame, 0))) {
        manager->EnableExtraCameras(frameBool(frame, 4));
    }
}

// Frame: player, path actor, x, y.
void extraCamerasAddCameraProxy(void* frame)
{
    if (cCameraManagerQV* const manager = cameraManagerOf(frameInt(frame, 0))) {
        // Each argument here takes 4 bytes, which puts the actor at 4, x at 8 and y at 12.
        manager->AddExtraCamera(frameObject<CCameraPathActor>(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12));
    }
}

// --- Collision filters ---------------------------------------------------------------------------

// Frame: actor, names.
void setFilter(void* frame, DynamicString CActor::*filter)
{
    // The member pointer selects which of the actor's four filter strings to write, so the four
    // proxies below share one body. The new text replaces the old filter instead of adding to it,
    // and a null actor is ignored.
    if (CActor* const actor = frameObject<CActor>(frame, 0)) {
        actor->*filter = frameText(frame, 4);
    }
}

void onlyCollideWithClassesProxy(void* frame)
{
    setFilter(frame, &CActor::onlyCollideWithClasses);
}

void onlyCollideWithActorsProxy(void* frame)
{
    setFilter(frame, &CActor::onlyCollideWithActors);
}

void neverCollideWithClassesProxy(void* frame)
{
    setFilter(frame, &CActor::neverCollideWithClasses);
}

void neverCollideWithActorsProxy(void* frame)
{
    setFilter(frame, &CActor::neverCollideWithActors);
}

// --- Controller queries ----------------------------------------------------------------------------

SController* physicalController(int player)
{
    // Null before the game exists, so callers need just one null test for both a missing game and
    // a missing controller.
    return gGame != nullptr ? gGame->getPlayerPhysicalController(player) : nullptr;
}

// Frame: player.
void motionPlusEnableProxy(void* frame)
{
    if (SController* const controller = physicalController(frameInt(frame, 0))) {
        controller->setMotionPlusOn(true);
    }
}

void motionPlusDisableProxy(void* frame)
{
    if (SController* const controller = physicalController(frameInt(frame, 0))) {
        controller->setMotionPlusOn(false);
    }
}

// Frame: result, player.
void motionPlusPresentProxy(void* frame)
{
    const SController* const controller = physicalController(frameInt(frame, 4));
    // The answer comes from isMotionPlusOn, the state that the enable and disable proxies set, and
    // is false without a controller.
    setFrameBool(frame, 0, controller != nullptr && controller->isMotionPlusOn());
}

// Frame: result vector, player. No angle is ever measured.
void motionPlusGetAngleProxy(void* frame)
{
    setFrameVector(frame, 0, CVector(0.0f, 0.0f, 0.0f));
}

void playerIsSqueezingProxy(void* frame)
{
    setFrameBool(frame, 0, PlayerIsSqueezing(frameInt(frame, 4)));
}

// --- Cheats and flags ------------------------------------------------------------------------------

void isCheatingProxy(void* frame)
{
    setFrameBool(frame, 0, IsCheating());
}

void setCheatingProxy(void* frame)
{
    SetCheating(frameBool(frame, 0));
}

// Frame: result, value, bit.
void intFlagSetProxy(void* frame)
{
    setFrameInt(frame, 0, IntFlag_Set(frameInt(frame, 4), frameInt(frame, 8)));
}

void intFlagUnSetProxy(void* frame)
{
    setFrameInt(frame, 0, IntFlag_UnSet(frameInt(frame, 4), frameInt(frame, 8)));
}

void intFlagIsSetProxy(void* frame)
{
    setFrameBool(frame, 0, IntFlag_IsSet(frameInt(frame, 4), frameInt(frame, 8)));
}

// --- Actor movers ----------------------------------------------------------------------------------

cActorMovementManager* movers()
{
    return cActorMovementManager::m_instance;
}

// The function a mover calls with the actor when it arrives; false after raising the script exception
// when the script handed over something that cannot be called so.
bool arrivalCallback(const void* frame, int offset, int& callback)
{
    // The expected type is looked up from the signature text, so it must match the callback type
    // in the ActorMover declarations. The out value is written only on success, and on false the
    // caller must start no movement.
    u32 function = 0;
    if (!frameCallback(frame, offset, TalvoVirtualMachine::functionTypeOf("void onArrived(@CActor actor)"),
                       function)) {
        return false;
    }
    callback = static_cast<int>(function);
    return true;
}

// Frame: actor, length, destination, orientation, callback.
void lerpActorProxy(void* frame)
{
    int callback = 0;
    cActorMovementManager* const manager = movers();
    // The manager is tested first, so without one the callback is not looked at and no exception
    // is raised. The two vectors take 12 bytes each: destination at 8, orientation at 20, and
    // therefore the callback at 32.
    if (manager != nullptr && arrivalCallback(frame, 32, callback)) {
        manager->LerpActor(frameObject<CActor>(frame, 0), frameFloat(frame, 4), frameVector(frame, 8),
                           frameVector(frame, 20), callback);
    }
}

// Frame: actor, three way points, length, callback.
void splineActorProxy(void* frame)
{
    // The actor, the three way points and the length take 4 bytes each, which puts the length at
    // 16 and the callback at 20. The callback is checked last, so a missing way point ends the
    // call quietly even when the callback is bad.
    cActorMovementManager* const manager = movers();
    const CWayPoint* const first = frameObject<CWayPoint>(frame, 4);
    const CWayPoint* const second = frameObject<CWayPoint>(frame, 8);
    const CWayPoint* const destination = frameObject<CWayPoint>(frame, 12);
    int callback = 0;
    // A way point the script does not have gives no path.
    if (manager == nullptr || first == nullptr || second == nullptr || destination == nullptr ||
        !arrivalCallback(frame, 20, callback)) {
        return;
    }
    // Positions and orientations are read from the way points at the time of the call, and the
    // manager is given those values, not the way points themselves.
    manager->SplineActor(frameObject<CActor>(frame, 0), first->pos, first->getSplineOrient(), second->pos,
                         second->getSplineOrient(), destination->pos, destination->getSplineOrient(),
                         frameFloat(frame, 16), callback);
}

// Frame: actor, length, control point, destination, orientation, callback.
void bezierActorProxy(void* frame)
{
    int callback = 0;
    cActorMovementManager* const manager = movers();
    // Three vectors follow the actor and the length, at 8, 20 and 32, so the callback is at 44.
    if (manager != nullptr && arrivalCallback(frame, 44, callback)) {
        // The length comes second in the frame but goes to the manager after the vectors; keep
        // this in mind when changing either argument list.
        manager->BezierActor(frameObject<CActor>(frame, 0), frameVector(frame, 8), frameVector(frame, 20),
                             frameVector(frame, 32), frameFloat(frame, 4), callback);
    }
}

// Frame: result, actor.
void isMovingProxy(void* frame)
{
    // Without a manager nothing can be moving, so the script gets false.
    setFrameBool(frame, 0, movers() != nullptr && movers()->IsMoving(frameObject<CActor>(frame, 4)));
}

void killMovementProxy(void* frame)
{
    if (cActorMovementManager* const manager = movers()) {
        manager->KillMovement(frameObject<CActor>(frame, 0));
    }
}

// --- Delayed calls ---------------------------------------------------------------------------------

// Frame: function, delay.
// The delay orders the queue: a number that is not finite has no place in it.
void enqueDelayedFuncallProxy(void* frame)
{
    float delay = 0.0f;
    // The bounds are infinite, so no finite delay is refused for its size, negative ones included.
    // A failed check queues nothing.
    if (frameCheckedFloat(frame, 4, "enqueDelayedFuncall", "delayDuration", -HUGE_VALF, HUGE_VALF, delay)) {
        TalvoVirtualMachine::enqueDelayedFuncall(frameInt(frame, 0), delay);
    }
}

// Frame: function, all.
void abortQueuedFuncallProxy(void* frame)
{
    TalvoVirtualMachine::abortQueuedFuncall(frameInt(frame, 0), frameBool(frame, 4));
}

void clearQueuedFuncallsProxy(void* /*frame*/)
{
    TalvoVirtualMachine::clearQueuedFuncalls();
}

// --- Game queries and math -------------------------------------------------------------------------

void isInDevModeProxy(void* frame)
{
    setFrameBool(frame, 0, gGame != nullptr && gGame->debugKeys != 0);
}

void isInEditorProxy(void* frame)
{
    // A constant answer: scripts that branch on it always take the path for the running game.
    setFrameBool(frame, 0, false);
}

void asinProxy(void* frame)
{
    // The result is in radians. An input outside -1 to 1 gives NaN, which is passed on to the
    // script unchanged.
    setFrameFloat(frame, 0, std::asin(frameFloat(frame, 4)));
}

void acosProxy(void* frame)
{
    // Takes the same input range as asin and answers from 0 to pi; outside that range the script
    // gets NaN.
    setFrameFloat(frame, 0, std::acos(frameFloat(frame, 4)));
}

void expProxy(void* frame)
{
    // Computed in single precision, so an input above about 88.7 overflows to infinity.
    setFrameFloat(frame, 0, std::exp(frameFloat(frame, 4)));
}

void getHeroCountProxy(void* frame)
{
    setFrameInt(frame, 0, gHeroCount);
}

void getDisplayCelsiusProxy(void* frame)
{
    setFrameBool(frame, 0, gGame != nullptr && gGame->displayCelsius);
}

void allowPauseScreenProxy(void* frame)
{
    // Writes a static flag shared by the whole game, so the setting outlasts the calling script
    // until something sets it again.
    cPauseScreen::s_AllowPauseScreen = frameBool(frame, 0);
}

// --- The save record -------------------------------------------------------------------------------

// The data bag argument; a script passing none ends its thread instead of reaching the record.
CDataBag* bagArgument(const void* frame, int offset)
{
    return frameObjectOrException<CDataBag>(frame, offset, "Save game function called with a null data bag");
}

void sgGetNumOptionsProxy(void* frame)
{
    setFrameInt(frame, 0, CookingSaveGameData::GetNumOptions());
}

void sgGetOptionsProxy(void* frame)
{
    setFrameInt(frame, 0, CookingSaveGameData::GetOptions(frameInt(frame, 4)));
}

void sgGetUnlockablesProxy(void* frame)
{
    setFrameInt(frame, 0, CookingSaveGameData::GetUnlockables());
}

// Frame: bag, challenge, place.
void sgGetHighScoreInfoProxy(void* frame)
{
    // The getters answer through the script's own bag and return nothing, so the bag is at offset
    // 0 and no result slot comes first.
    if (CDataBag* const bag = bagArgument(frame, 0)) {
        CookingSaveGameData::GetHighScoreInfo(*bag, frameInt(frame, 4), frameInt(frame, 8));
    }
}

// Frame: bag, profile.
void sgGetPlayerInfoProxy(void* frame)
{
    if (CDataBag* const bag = bagArgument(frame, 0)) {
        // The number is used directly as a profile index although the declaration calls it player.
        // The matching setter does translate a player into a profile, so the two do not take the
        // same kind of number.
        CookingSaveGameData::GetPlayerInfo(*bag, frameInt(frame, 4));
    }
}

// Frame: bag, profile, challenge, place.
void sgGetPlayerChallengeInfoProxy(void* frame)
{
    if (CDataBag* const bag = bagArgument(frame, 0)) {
        CookingSaveGameData::GetPlayerChallengeInfo(*bag, frameInt(frame, 4), frameInt(frame, 8), frameInt(frame, 12));
    }
}

void sgSetOptionsProxy(void* frame)
{
    // SetOptions returns nothing to the script, so the bag is at offset 0, unlike in the setters
    // below that have a result.
    if (const CDataBag* const bag = bagArgument(frame, 0)) {
        CookingSaveGameData::SetOptions(*bag);
    }
}

void sgSetUnlockablesProxy(void* frame)
{
    setFrameInt(frame, 0, CookingSaveGameData::SetUnlockables(frameInt(frame, 4)));
}

// Frame: result, bag, challenge.
void sgSetHighScoreInfoProxy(void* frame)
{
    // The result slot pushes the bag to offset 4. With a null bag the result is never written,
    // because the exception ends the thread.
    if (const CDataBag* const bag = bagArgument(frame, 4)) {
        setFrameInt(frame, 0, CookingSaveGameData::SetHighScoreInfo(*bag, frameInt(frame, 8)));
    }
}

// Frame: result, bag, player. The setters name a player, whose chosen profile is written.
void sgSetPlayerInfoProxy(void* frame)
{
    if (const CDataBag* const bag = bagArgument(frame, 4)) {
        // The player is turned into a profile index before the record is touched, so the data goes
        // to whichever profile that player has chosen at this moment.
        setFrameInt(frame, 0, CookingSaveGameData::SetPlayerInfo(*bag, GAME_GetPlayerProfileIndex(frameInt(frame, 8))));
    }
}

// Frame: result, bag, player, challenge.
void sgSetPlayerChallengeInfoProxy(void* frame)
{
    if (const CDataBag* const bag = bagArgument(frame, 4)) {
        // The player is translated as in sgSetPlayerInfoProxy, while the challenge number is
        // passed on as it came.
        setFrameInt(frame, 0,
                    CookingSaveGameData::SetPlayerChallengeInfo(*bag, GAME_GetPlayerProfileIndex(frameInt(frame, 8)),
                                                                frameInt(frame, 12)));
    }
}

void sgSaveGameDataProxy(void* /*frame*/)
{
    CookingSaveGameData::Save(false);
}

void sgLoadGameDataProxy(void* /*frame*/)
{
    CookingSaveGameData::Load();
}

// One exported function: the signature as scripts see it and the proxy that reads the frame this
// signature lays out. Changing a parameter in one means changing the offsets in the other.
struct SNative {
    const char* declaration;
    void (*proxy)(void*);
};

void exportNatives(const SNative* natives, int count)
{
    for (int i = 0; i < count; ++i) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, natives[i].declaration, natives[i].proxy);
    }
}

// Takes the length from the array type, so adding a row to a table is enough and no count can fall
// out of step.
template <int N>
void exportNatives(const SNative (&natives)[N])
{
    exportNatives(natives, N);
}

bool cheatMode = false;

}  // namespace

bool IsCheating()
{
    return false;
}

void SetCheating(bool state)
{
    cheatMode = state;
}

int IntFlag_Set(int value, int bit)
{
    // A bit outside 0 to 31 leaves the value unchanged, since shifting a 32-bit number by 32 or
    // more is undefined. The work is done unsigned so that bit 31 is as good as any other. Setting
    // bit 1 of 5 gives 7.
    return bit < 0 || bit > 31 ? value : static_cast<int>(static_cast<u32>(value) | (1u << bit));
}

int IntFlag_UnSet(int value, int bit)
{
    // The same range rule as IntFlag_Set; clearing bit 1 of 7 gives 5, and clearing a bit that is
    // not set changes nothing.
    return bit < 0 || bit > 31 ? value : static_cast<int>(static_cast<u32>(value) & ~(1u << bit));
}

bool IntFlag_IsSet(int value, int bit)
{
    // The range tests come first and stop the evaluation before the shift, so a bit outside the
    // range reads as not set.
    return bit >= 0 && bit <= 31 && (static_cast<u32>(value) & (1u << bit)) != 0;
}

bool PlayerIsSqueezing(int player)
{
    // The controls are reached through a hook that may not be filled in yet. A missing hook,
    // missing controls or a missing controller each lead to null and so to false.
    SControls* const controls = gScreenGameHooks.playerControls != nullptr ? gScreenGameHooks.playerControls(player) : nullptr;
    const SController* const controller = controls != nullptr ? controls->getPhysicalController() : nullptr;
    // Squeezing means both buttons are held at once; either one alone does not count.
    return controller != nullptr && controller->buttonState[kButtonA] != 0 && controller->buttonState[kButtonB] != 0;
}

void GeneralTalvoBindings::initClass()
{
    // These come before the exports because the declarations below name the classes as parameter
    // types.
    TalvoVirtualMachine::forwardDeclareClass("CCameraPathActor");
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    TalvoVirtualMachine::forwardDeclareClass("CWayPoint");
    TalvoVirtualMachine::forwardDeclareClass("CDataBag");
    // The return type decides each proxy's offsets: MotionPlus_Enable returns nothing and finds
    // its player at 0, while MotionPlus_Present returns a bool and finds it at 4.
    static const SNative kBeforeMarkup[] = {
        {"void ExtraCameras_Reset(int playerIndex)", extraCamerasResetProxy},
        {"void ExtraCameras_Enable(int playerIndex, bool isEnabled)", extraCamerasEnableProxy},
        {"void ExtraCameras_AddCamera(int playerIndex, @CCameraPathActor actor, float x, float y)",
         extraCamerasAddCameraProxy},
        {"void Actor_SetOnlyCollideWithClasses(@CActor myActor, string classNames)", onlyCollideWithClassesProxy},
        {"void Actor_SetOnlyCollideWithActors(@CActor myActor, string actorNames)", onlyCollideWithActorsProxy},
        {"void Actor_SetNeverCollideWithClasses(@CActor myActor, string classNames)", neverCollideWithClassesProxy},
        {"void Actor_SetNeverCollideWithActors(@CActor myActor, string actorNames)", neverCollideWithActorsProxy},
        {"void MotionPlus_Enable(int player)", motionPlusEnableProxy},
        {"void MotionPlus_Disable(int player)", motionPlusDisableProxy},
        {"bool MotionPlus_Present(int player)", motionPlusPresentProxy},
        {"vector MotionPlus_GetAngle(int player)", motionPlusGetAngleProxy},
        {"bool PlayerIsSqueezing(int player)", playerIsSqueezingProxy},
        {"bool IsCheating()", isCheatingProxy},
        {"void SetCheating(bool state)", setCheatingProxy},
    };
    // Default values such as callback = NULL belong to the declaration text; the proxies
    // themselves supply none.
    static const SNative kFlagsAndMovers[] = {
        {"int IntFlag_Set(int val, int bit)", intFlagSetProxy},
        {"int IntFlag_UnSet(int val, int bit)", intFlagUnSetProxy},
        {"bool IntFlag_IsSet(int val, int bit)", intFlagIsSetProxy},
        {"void ActorMover_LerpActor(@CActor actor, float lerpLength, vector destPos, vector destOrient, "
         "(void(@CActor)) callback = NULL)",
         lerpActorProxy},
        {"void ActorMover_SplineActor(@CActor actor, @CWayPoint ctr1, @CWayPoint ctr2, @CWayPoint dest, "
         "float lerpLength, (void(@CActor)) callback = NULL)",
         splineActorProxy},
        {"void ActorMover_BezierActor(@CActor actor, float lerpLength, vector ctrlPos, vector destPos, "
         "vector destOrient, (void(@CActor)) callback = NULL)",
         bezierActorProxy},
        {"bool ActorMover_IsMoving(@CActor actor)", isMovingProxy},
        {"void ActorMover_KillMovement(@CActor actor)", killMovementProxy},
    };
    // Takes in functions from several sections above, so a new proxy becomes visible to scripts
    // only once it has a row in one of these tables.
    static const SNative kAfterHud[] = {
        {"void enqueDelayedFuncall((void()) funcall, float delayDuration=1.0f)", enqueDelayedFuncallProxy},
        {"void abortQueuedFuncall((void()) funcall, bool abortAll=true)", abortQueuedFuncallProxy},
        {"void clearQueuedFuncalls()", clearQueuedFuncallsProxy},
        {"bool isInDevMode()", isInDevModeProxy},
        {"bool isInEditor()", isInEditorProxy},
        {"float asin(float in)", asinProxy},
        {"float acos(float in)", acosProxy},
        {"float exp(float value)", expProxy},
        {"int GetHeroCount()", getHeroCountProxy},
        {"bool GetDisplayCelsius()", getDisplayCelsiusProxy},
        {"int SG_GetNumOptions()", sgGetNumOptionsProxy},
        {"int SG_GetOptions(int index)", sgGetOptionsProxy},
        {"int SG_GetUnlockables()", sgGetUnlockablesProxy},
        {"void SG_GetHighScoreInfo(@CDataBag db, int challenge, int place)", sgGetHighScoreInfoProxy},
        {"void SG_GetPlayerInfo(@CDataBag db, int player)", sgGetPlayerInfoProxy},
        {"void SG_GetPlayerChallengeInfo(@CDataBag db, int player, int challenge, int place)",
         sgGetPlayerChallengeInfoProxy},
        {"void SG_SetOptions(@CDataBag db)", sgSetOptionsProxy},
        {"int SG_SetUnlockables(int unlockables)", sgSetUnlockablesProxy},
        {"int SG_SetHighScoreInfo(@CDataBag db, int challenge)", sgSetHighScoreInfoProxy},
        {"int SG_SetPlayerInfo(@CDataBag db, int player)", sgSetPlayerInfoProxy},
        {"int SG_SetPlayerChallengeInfo(@CDataBag db, int player, int challenge)", sgSetPlayerChallengeInfoProxy},
        {"void SG_SaveGameData()", sgSaveGameDataProxy},
        {"void SG_LoadGameData()", sgLoadGameDataProxy},
        {"void AllowPauseScreen(bool allow)", allowPauseScreenProxy},
    };
    // The text and HUD exports are made between the tables, as the table names indicate. Moving a
    // call or a row changes the order in which the functions are registered.
    exportNatives(kBeforeMarkup);
    exportHTMLText();
    exportNatives(kFlagsAndMovers);
    exportHUDBindings();
    exportNatives(kAfterHud);
}
