/*
 * Supplies the functions that lower layers call through pointers, and installs them all in one
 * pass. The callbacks look up gGame and gWiiStrapScreen when they run, not when they are
 * registered, so those objects may come and go in between. Pausing for the Home menu is a pair:
 * the state returned by the first call has to be handed back to the second.
 */
#include "game/platform_hooks.h"

#include "cooking/gestures/gesture_manager.h"
#include "cooking/reticle_history.h"
#include "entity/actor.h"
#include "foundation/core/console_os.h"
#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "game/disc_error_screens.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/save/nand_storage.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/frame_time.h"
#include "render/gx/home_menu.h"
#include "script/sound/sound_script.h"
#include "ui/screens/wii_strap_screen.h"

namespace {

// Null until a game object exists, so the caller has to test the result.
CGameBase* runningGameObject()
{
    return gGame;
}

// The game's share of a remote's poll: the gestures see every sample, oldest first, and the pointer
// is smoothed over its recent positions.
void feedGameInput(int channel, const KPADStatus* samples, int sampleCount)
{
    // gGame must exist by the time this is called.
    const float frameTime = gGame->frameTime;
    if (gGame->m_gestureManager != nullptr && sampleCount > 0) {
        // The frame is shared evenly among the samples: four samples in a 0.02 s frame advance the
        // gestures by 0.005 s apiece.
        const float dt = frameTime / sampleCount;
        for (int i = sampleCount - 1; i >= 0; --i) {
            gGame->m_gestureManager->vUpdateGestures(channel, samples[i], dt);
        }
    }
    SController& controller = gController[channel];
    // Unless both pointer axes are valid, the history and the four pointer values stay untouched.
    if (gGame->m_reticleHistory != nullptr && controller.pointerValid[0] == 1 && controller.pointerValid[1] == 1) {
        const sPointerHistoryEntry entry = {controller.axis[kAxisPointerX], controller.axis[kAxisPointerY], frameTime};
        const unsigned remote = static_cast<unsigned>(channel);
        gGame->m_reticleHistory->UpdatePosition(remote, entry, frameTime);
        controller.axis[kAxisSmoothedPointerX] = gGame->m_reticleHistory->GetSmoothedX(remote);
        controller.axis[kAxisSmoothedPointerY] = gGame->m_reticleHistory->GetSmoothedY(remote);
        // The raw position has already gone into the history, so overwriting it here gives readers
        // of either pair of axes the same smoothed values.
        controller.axis[kAxisPointerX] = controller.axis[kAxisSmoothedPointerX];
        controller.axis[kAxisPointerY] = controller.axis[kAxisSmoothedPointerY];
    }
}

// The start-up screens move on at once once the wrist-strap reminder is acknowledged.
void acknowledgeStrapScreen()
{
    // Testing for an earlier request keeps a repeated acknowledgement from advancing the start-up
    // list twice.
    if (gWiiStrapScreen == nullptr || gWiiStrapScreen->IsSkipRequested()) {
        return;
    }
    gWiiStrapScreen->RequestSkip();
    bump_startup_screen_list();
}

bool updateHomeMenu()
{
    return CWiiHomeMenu::Update();
}

bool pauseGameForHomeMenu()
{
    // Read before GAME_Pause changes it, so that a game already paused stays paused when the menu
    // closes.
    const bool wasPaused = gGame != nullptr && gGame->m_paused;
    if (gGame != nullptr) {
        GAME_Pause(true);
    }
    return wasPaused;
}

void resumeGameAfterHomeMenu(bool wasPaused)
{
    if (gGame != nullptr) {
        // Passes on the state from before the menu: false lets the game run again, true leaves it
        // paused.
        GAME_Pause(wasPaused);
    }
}

void homeMenuClosed(int milliseconds)
{
    // The time matters only while the strap screen exists; it is stored before the start-up list
    // is advanced.
    if (gWiiStrapScreen != nullptr) {
        gWiiStrapScreen->SetAccumulatedErrorTime(milliseconds);
        bump_startup_screen_list();
    }
}

void enableActorSound(CActor* actor)
{
    actor->enableWwiseGameObject();
}

CVector actorPosition(const CActor* actor)
{
    return actor->pos;
}

// Sends the begin and end notices back to back, with a zero and a null in place of real sound
// details, so a handler waiting for both is not left hanging by a line that never played.
void dialogueNeverStarted(WWiseCallbackHandler* handler)
{
    handler->BeginNotify(0, nullptr);
    handler->EndNotify(0, nullptr);
}

}  // namespace

// The hooks have to be filled before a lower layer calls through them. Apart from the text
// converter's registration these are plain assignments, so a second call stores the same pointers.
void registerPlatformHooks()
{
    gKillSoundImmediatelyHook = killSoundImmediately;
    gDiscErrorScreensHook = showDiscErrorScreens;
    gBeforeFatalScreenHook = prepareFatalScreen;
    gNandTmpFileReader = getNandTmpFile;
    gRunningGameHook = runningGameObject;
    gControlsHooks.feedGame = feedGameInput;
    gControlsHooks.numPlayers = CGame::GetNumPlayers;
    gControlsHooks.acknowledgeStrapScreen = acknowledgeStrapScreen;
    gControlsHooks.updateHomeMenu = updateHomeMenu;
    gHomeMenuHooks.pauseGame = pauseGameForHomeMenu;
    gHomeMenuHooks.resumeGame = resumeGameAfterHomeMenu;
    gHomeMenuHooks.menuClosed = homeMenuClosed;
    gSoundFrontEndHooks.enableActorSound = enableActorSound;
    gSoundFrontEndHooks.actorPosition = actorPosition;
    gSoundFrontEndHooks.dialogueNotify = WwiseCallbackFunction;
    gSoundFrontEndHooks.dialogueNeverStarted = dialogueNeverStarted;
    gSoundFrontEndHooks.runCompletedCallbacks = SoundGlobals::runCompletedCallbacks;
    gSoundFrontEndHooks.clearAudioCompleteEvent = clearAudioCompleteEvent;
    CTextDepotTag::registerTextConverter();
}
