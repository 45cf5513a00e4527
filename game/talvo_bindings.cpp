#include "game/talvo_bindings.h"

#include "entity/camera_path_actor.h"
#include "game/game_view_qv.h"
#include "game/hud_bindings.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"

namespace {

// The camera manager of the player's view; null for a player the game has no view for. Every game
// view of the running game is the cooking game's own.
cCameraManagerQV* cameraManagerOf(int player)
{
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
        manager->AddExtraCamera(frameObject<CCameraPathActor>(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12));
    }
}

}  // namespace

bool PlayerIsSqueezing(int player)
{
    SControls* const controls = gScreenGameHooks.playerControls != nullptr ? gScreenGameHooks.playerControls(player) : nullptr;
    const SController* const controller = controls != nullptr ? controls->getPhysicalController() : nullptr;
    return controller != nullptr && controller->buttonState[kButtonA] != 0 && controller->buttonState[kButtonB] != 0;
}

void GeneralTalvoBindings::initClass()
{
    TalvoVirtualMachine::forwardDeclareClass("CCameraPathActor");
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void ExtraCameras_Reset(int playerIndex)",
                                              extraCamerasResetProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void ExtraCameras_Enable(int playerIndex, bool isEnabled)",
                                              extraCamerasEnableProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void ExtraCameras_AddCamera(int playerIndex, @CCameraPathActor actor, float x, float y)",
        extraCamerasAddCameraProxy);
    exportHTMLText();
    exportHUDBindings();
}
