// The interaction manager's script functions: which actors each player may touch, the reticle, the
// remotes' data and rumble, and the timed interactions. Those taking a player ignore any other than 0
// and 1 and answer the initial values for it.
#include "cooking/interaction/interact_manager.h"

#include "cooking/interaction/actor_orienter.h"
#include "cooking/interaction/oil_swirler.h"
#include "entity/bonesim_actor.h"
#include "entity/damage_info.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

namespace {

// Rumble strengths of the vibration functions.
constexpr float kVibrationStrength = 1.0f;

cInteractManager::sPlayerInteractInfo* playerInfo(int player)
{
    return cInteractManager::instance != nullptr ? cInteractManager::instance->GetPlayerInfo(player) : nullptr;
}

// The controller behind a served player's controls; null for any other player or without one.
SController* servedController(int player)
{
    if (playerInfo(player) == nullptr || gScreenGameHooks.playerControls == nullptr) {
        return nullptr;
    }
    SControls* const controls = gScreenGameHooks.playerControls(player);
    return controls != nullptr ? controls->getPhysicalController() : nullptr;
}

// Frame: group, player.
void setInteractableActorGroupProxy(void* frame)
{
    if (cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 4))) {
        info->m_interactableGroup = frameObject<CActorGroup>(frame, 0);
    }
}

void setGrabbableActorGroupProxy(void* frame)
{
    if (cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 4))) {
        info->m_grabbableGroup = frameObject<CActorGroup>(frame, 0);
    }
}

void setDroppableActorGroupProxy(void* frame)
{
    if (cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 4))) {
        info->m_droppableGroup = frameObject<CActorGroup>(frame, 0);
    }
}

// Frame: player, full screen.
void setPlayerCursorIsFullScreenProxy(void* frame)
{
    if (cInteractManager::instance != nullptr) {
        cInteractManager::instance->SetPlayerIsFullScreen(frameInt(frame, 0), frameBool(frame, 4));
    }
}

// Frame: player, lock.
void lockReticleProxy(void* frame)
{
    LockReticle(frameInt(frame, 0), frameBool(frame, 4));
}

// Frame: result, player.
void isReticleLockedProxy(void* frame)
{
    const cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 4));
    setFrameBool(frame, 0, info != nullptr && !info->m_isReticleUnlocked);
}

// Frame: player.
void disableReticleProxy(void* frame)
{
    DisableReticle(frameInt(frame, 0));
}

void enableReticleProxy(void* frame)
{
    if (SController* const controller = servedController(frameInt(frame, 0))) {
        controller->setPointerOn(true);
    }
}

// Frame: result, player.
void isReticleEnabledProxy(void* frame)
{
    const SController* const controller = servedController(frameInt(frame, 4));
    setFrameBool(frame, 0, controller != nullptr && controller->isPointerOn());
}

// A timed interaction belongs to a player the manager serves; any other would run with nothing to
// stop it (or never complete), so none is made for it.
bool interactionPlayer(int player)
{
    return playerInfo(player) != nullptr;
}

// The interaction's id, or -1 without the manager. The interaction is deleted when it cannot be kept.
int beginInteraction(iInteraction* interaction)
{
    if (cInteractManager::instance == nullptr) {
        delete interaction;
        return -1;
    }
    return cInteractManager::instance->RegisterInteraction(interaction);
}

// Frame: result, player, actor, max pitch, max bank. Without an actor there is nothing to turn: no
// interaction, the null interaction's id.
void interactionBeginOrienterProxy(void* frame)
{
    CActor* const actor = frameObject<CActor>(frame, 8);
    if (actor == nullptr || !interactionPlayer(frameInt(frame, 4))) {
        setFrameInt(frame, 0, -1);
        return;
    }
    setFrameInt(frame, 0,
                beginInteraction(new cActorOrienter(frameInt(frame, 4), actor, frameFloat(frame, 12),
                                                    frameFloat(frame, 16))));
}

// Frame: result, player, recipe name, skillet, skillet radius, small puddle, small radius, big
// puddle, completion function.
// The completion function of an oil swirl is called with the player.
u32 doneCallbackType()
{
    return TalvoVirtualMachine::functionTypeOf("void oilSwirlIsDone(int player)");
}

void interactionBeginOilSwirlerProxy(void* frame)
{
    CActor* const skillet = frameObject<CActor>(frame, 12);
    CBoneSimActor* const smallPuddle = frameObject<CBoneSimActor>(frame, 20);
    CBoneSimActor* const bigPuddle = frameObject<CBoneSimActor>(frame, 28);
    u32 callWhenDone = 0;
    if (skillet == nullptr || smallPuddle == nullptr || bigPuddle == nullptr ||
        !frameCallback(frame, 32, doneCallbackType(), callWhenDone) || !interactionPlayer(frameInt(frame, 4))) {
        setFrameInt(frame, 0, -1);
        return;
    }
    setFrameInt(frame, 0,
                beginInteraction(new cOilSwirler(frameInt(frame, 4), frameText(frame, 8), skillet,
                                                 frameFloat(frame, 16), smallPuddle, frameFloat(frame, 24), bigPuddle,
                                                 static_cast<int>(callWhenDone))));
}

// Frame: result, player, recipe name, dish, width, length, small puddle, small radius, big puddle,
// completion function.
void interactionBeginOilSwirlerDishProxy(void* frame)
{
    CActor* const dish = frameObject<CActor>(frame, 12);
    CBoneSimActor* const smallPuddle = frameObject<CBoneSimActor>(frame, 24);
    CBoneSimActor* const bigPuddle = frameObject<CBoneSimActor>(frame, 32);
    u32 callWhenDone = 0;
    if (dish == nullptr || smallPuddle == nullptr || bigPuddle == nullptr ||
        !frameCallback(frame, 36, doneCallbackType(), callWhenDone) || !interactionPlayer(frameInt(frame, 4))) {
        setFrameInt(frame, 0, -1);
        return;
    }
    setFrameInt(frame, 0,
                beginInteraction(new cOilSwirler(frameInt(frame, 4), frameText(frame, 8), dish, frameFloat(frame, 16),
                                                 frameFloat(frame, 20), smallPuddle, frameFloat(frame, 28), bigPuddle,
                                                 static_cast<int>(callWhenDone))));
}

// Frame: id.
void interactionEndProxy(void* frame)
{
    if (cInteractManager::instance != nullptr) {
        cInteractManager::instance->EndInteraction(frameInt(frame, 0));
    }
}

// Frame: damage, radius.
void damageWorldProxy(void* frame)
{
    DamageWorld(frameObject<SDamageInfo>(frame, 0), frameFloat(frame, 4));
}

// Frame: duration.
void vibrateControllersProxy(void* frame)
{
    const float duration = frameFloat(frame, 0);
    CForceFeedbackManager::toggle(0, kVibrationStrength, kVibrationStrength, duration);
    CForceFeedbackManager::toggle(1, kVibrationStrength, kVibrationStrength, duration);
}

// Frame: controller, duration.
void vibrateControllerProxy(void* frame)
{
    const int controller = frameInt(frame, 0);
    if (controller >= 0 && controller < kControllerCount) {
        CForceFeedbackManager::toggle(controller, kVibrationStrength, kVibrationStrength, frameFloat(frame, 4));
    }
}

// Frame: result vector, player.
void getAccelerometerDataProxy(void* frame)
{
    const SController* const controller = servedController(frameInt(frame, 12));
    setFrameVector(frame, 0,
                   controller != nullptr ? CVector(controller->axis[kAxisAccX], controller->axis[kAxisAccX + 1],
                                                   controller->axis[kAxisAccX + 2])
                                         : CVector(0.0f, 0.0f, 0.0f));
}

void getMPAccelerometerDataProxy(void* frame)
{
    const SController* const controller = servedController(frameInt(frame, 12));
    setFrameVector(frame, 0, controller != nullptr ? controller->motionPlusAcc : CVector(0.0f, 0.0f, 0.0f));
}

void getMPOrientationDataProxy(void* frame)
{
    const SController* const controller = servedController(frameInt(frame, 12));
    CVector orientation(0.0f, 0.0f, 0.0f);
    if (controller != nullptr) {
        orientation = controller->motionPlusOrientation;
        orientation.z = -orientation.z;
    }
    setFrameVector(frame, 0, orientation);
}

// Frame: result, player, gravity.
void isControllerOrientedProxy(void* frame)
{
    const cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 4));
    setFrameBool(frame, 0, info != nullptr && info->m_orientation.IsWithinTolerance(frameVector(frame, 8)));
}

// The most orientation samples a player's window keeps: one a frame, a minute at 60 frames a second. The
// window is allocated at this size, so a count past it would ask for memory the console does not have.
constexpr int kMaxOrientSamples = 3600;

// Frame: player, degrees, samples, samples to pass.
void setOrientToleranceProxy(void* frame)
{
    const char* const native = "SetOrientTolerance";
    float degrees = 0.0f;
    s32 samples = 0;
    if (!frameBoundedFloat(frame, 4, native, "degreesTolerance", degrees) ||
        !frameCheckedInt(frame, 8, native, "numSamples", 0, kMaxOrientSamples, samples)) {
        return;
    }
    if (cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 0))) {
        info->m_orientation.SetTolerances(degrees, samples, frameInt(frame, 12));
    }
}

// Frame: result vector, player.
void getWorldAimPosProxy(void* frame)
{
    const cInteractManager::sPlayerInteractInfo* const info = playerInfo(frameInt(frame, 12));
    setFrameVector(frame, 0, info != nullptr ? info->m_worldAimPos : CVector(0.0f, 0.0f, 0.0f));
}

// Frame: result.
void getCurrTimeProxy(void* frame)
{
    setFrameFloat(frame, 0, GetCurrTime());
}

void stopAllInteractionsProxy(void* /*frame*/)
{
    StopAllInteractions();
}

}  // namespace

void InteractGlobals::initClass()
{
    TalvoVirtualMachine::forwardDeclareClass("CActor");
    TalvoVirtualMachine::forwardDeclareClass("CActorGroup");
    TalvoVirtualMachine::forwardDeclareClass("CBoneSimActor");
    TalvoVirtualMachine::forwardDeclareClass("SDamageInfo");
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void setInteractableActorGroup(@CActorGroup group, int playerIndex)", setInteractableActorGroupProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setGrabbableActorGroup(@CActorGroup group, int playerIndex)",
                                              setGrabbableActorGroupProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void setDroppableActorGroup(@CActorGroup group, int playerIndex)", setDroppableActorGroupProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void SetPlayerCursorIsFullScreen(int player, bool isFullScreen)",
                                              setPlayerCursorIsFullScreenProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void LockReticle(int playerIndex, bool lock)", lockReticleProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool IsReticleLocked(int playerIndex)", isReticleLockedProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void DisableReticle(int playerIndex)", disableReticleProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void EnableReticle(int playerIndex)", enableReticleProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool IsReticleEnabled(int playerIndex)", isReticleEnabledProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "int Interaction_BeginOrienter(int playerIndex, @CActor actorToOrient, float maxPitch, float maxBank)",
        interactionBeginOrienterProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr,
        "int Interaction_BeginOilSwirler(int playerIndex, string recipeName, @CActor skillet, float skilletRadius, "
        "@CBoneSimActor smallOilPuddle, float smallOilRadius, @CBoneSimActor bigOilPuddle, (void(int)) callWhenDone)",
        interactionBeginOilSwirlerProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr,
        "int Interaction_BeginOilSwirlerDish(int playerIndex, string recipeName, @CActor dish, float dishWidth, "
        "float dishLength, @CBoneSimActor smallOilPuddle, float smallOilRadius, @CBoneSimActor bigOilPuddle, "
        "(void(int)) callWhenDone)",
        interactionBeginOilSwirlerDishProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void Interaction_End(int uniqueID)", interactionEndProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void DamageWorld(@SDamageInfo damInfo, float damRadius)",
                                              damageWorldProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void VibrateControllers(float duration)", vibrateControllersProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void VibrateController(int a_controller, float duration)",
                                              vibrateControllerProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "vector GetAccelerometerData(int player)",
                                              getAccelerometerDataProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "vector GetMPAccelerometerData(int player)",
                                              getMPAccelerometerDataProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "vector GetMPOrientationData(int player)",
                                              getMPOrientationDataProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool IsControllerOriented(int player, vector gravity)",
                                              isControllerOrientedProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void SetOrientTolerance(int player, float degreesTolerance, int numSamples, int minSamplesToPass)",
        setOrientToleranceProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "vector GetWorldAimPos(int player)", getWorldAimPosProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "float GetCurrTime()", getCurrTimeProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void StopAllInteractions()", stopAllInteractionsProxy);
}
