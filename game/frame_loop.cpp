// One level from its first frame to its end: the level's start, the frames until an exit request,
// and the level's stop. Each frame: queued videos, notifications, keys, the simulation, the picture,
// the saves asked for, the present, streaming and the fade, the engine menu's answer, the exit checks and
// the pacing.
#include "game/game.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "entity/actor.h"
#include "entity/decal.h"
#include "entity/gizmo.h"
#include "entity/physics_object_base.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_load_manager.h"
#include "foundation/files/file_info.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "game/menu_controller.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/network/network.h"
#include "platform/sound/sound_front_end.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "script/time_factor/time_factor.h"
#include "ui/screens/screen_manager.h"
#include "world/fire.h"
#include "world/portal_set.h"

#include <cstdio>
#include <cstring>

void CGame::gameLoop()
{
    resetCheats();
    DynamicString error;
    if (!gameLoopStart(false, error)) {
        GTFO_AT("game", 3690, "Can't start game loop.  %s", static_cast<const char*>(error));
    }
    initFrameTime();
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->stop(false);
    }
    gameLoopGo(false, true);
    for (;;) {
        const int queued = queuedVideoCount;
        if (queued > 0) {
            postSound("UI_FrontEnd_Music_Stop");
        }
        playQueuedVideos(false);
        if (queued > 0 && queuedVideoCount == 0) {
            g_fPlayAttractMode = 0.0f;
            ResetLastIdleTime();
            if (bAllowAttrackMode) {
                postSound("FrontEnd_Set_State_A");
                postSound("UI_FrontEnd_Music_Play");
            }
        }
        processProfiling();
        handleNotifications();
        processKeys();
        if (!engineMenuActive()) {
            simulate();
        }
        render();
        // The saves the frame's scripts and movies asked for (a level script's call of a movie function runs
        // after the frame's first write) are on the flash before the present step acts on Reset or Power.
        CookingSaveGameData::SaveIfRequested();
        CMini3D::toggle();
        if (bAllowAttrackMode) {
            if (GetLastIdleTime() > 1.0f) {
                g_fPlayAttractMode += frameTime;
            } else {
                g_fPlayAttractMode = 0.0f;
            }
        }
        simStuffThatCannotRunParallelWithRendering();
        const bool automationLeaves = processAutorunInLevel();
        if (!processGameMenu()) {
            break;
        }
        // A dialog holds restart and quit back until it closes; the script's pause flag does not. The
        // automation's own request is taken at once: an unattended run may have no player to close the
        // dialog (without a remote, the no-remote warning stands for good).
        if (m_screenManager != nullptr && (automationLeaves || !m_screenManager->ScreensPauseGame())) {
            if (restartLevel) {
                restartLevel = false;
                break;
            }
            if (quitLevel) {
                quitLevel = false;
                if (!m_levelChaining && gMenuController != nullptr) {
                    gMenuController->activateMenuSystem();
                }
                break;
            }
        }
        gShouldNotHitTheDisk = !isInAutorunMode();
        computeFrameTime(1024.0f);
    }
    CMini3D::finishDMA();
    gameLoopPause(false, true);
    gameLoopStop(false);
}

void CGame::simStuffThatCannotRunParallelWithRendering()
{
    if (engineMenuActive()) {
        return;
    }
    gPortalSet.processStreamingGeometry(true);
    processScreenFade();
}

bool CGame::processAutorunInLevel()
{
    if (!isInAutorunMode()) {
        return false;
    }
    switch (processAutorunFile()) {
    case kAutorunLoadLevel: {
        // The chain copies into gLevelToLoad, which holds the name now.
        char name[sizeof gLevelToLoad];
        snprintf(name, sizeof name, "%s", gLevelToLoad);
        chainToNextLevel(name);
        return true;
    }
    case kAutorunUnloadLevel:
    case kAutorunExitGame:
        // No level requested: the level loop returns to the front end, which reads on or shuts down.
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
        m_levelChaining = true;
        quitLevel = true;
        return true;
    default:
        return false;
    }
}

bool CGame::processGameMenu()
{
    if (!engineMenuActive()) {
        return true;
    }
    gAsyncLoadManager->process();
    if (gSound != nullptr) {
        gSound->process(frameTime);
    }
    switch (gMenuController->processInput()) {
    case CMenuController::eResult_NewGame:
    case CMenuController::eResult_Continue:
    case CMenuController::eResult_Quit:
        return false;
    case CMenuController::eResult_Resume:
        if (SController* const controller = getPlayerPhysicalController(0)) {
            controller->pressEdge[kButtonPlus] = 0;
        }
        return true;
    default:
        return true;
    }
}

bool CGame::gameLoopStart(bool restart, String& error)
{
    if (gHeroCount <= 0) {
        error = "No heroes in level.";
        return false;
    }
    ProjectSpecificBuildGameViewList();
    const int players = s_howManyPlayers < gHeroCount ? s_howManyPlayers : gHeroCount;
    s_howManyPlayers = players;
    gHeroCount = players;
    gGameViewCount = players;
    for (int i = 0; i < gGameViewCount && i < kMaxHeroes; ++i) {
        gGameViewList[i]->reset(gHeroList[i].GetHeroCharacter());
    }
    resetMessages();
    resetScreenFade();
    for (CActor* actor = firstActor; actor != nullptr; actor = actor->nextInList) {
        memset(actor->dirtyPropertyBits, 0, sizeof actor->dirtyPropertyBits);
    }
    if (gSound != nullptr) {
        gSound->ResetSoundBanks();
        gSound->LoadGlobalSoundBanks();
    }
    if (!CGameBase::gameLoopStart(restart, error)) {
        return false;
    }
    gFire.reset();
    CPhysicsObjectBase::reset();
    m_gameOverTimer = 0.0f;
    // A slot whose hero is no character controls nothing.
    for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i) {
        if (CCharacter* const hero = gHeroList[i].GetHeroCharacter()) {
            hero->setLocalPlayerIndex(i);
        }
    }
    m_blankFrames = 5;
    doneCachingTextures(1);
    resetControls();
    resetTimedLights();
    setMenuControlMode(0);
    m_paused = false;
    gTimeFactor->init();
    if (!scriptInitializeLevel(error)) {
        return false;
    }
    if (m_eventManager != nullptr) {
        m_eventManager->TriggerEvent(cLevelInitCompleteEvent());
    }
    ProjectSpecificPostLevelInit();
    return true;
}

void CGame::gameLoopGo(bool restart, bool fromMenu)
{
    CGameBase::gameLoopGo(restart, fromMenu);
    if (m_soundPausedByLoop) {
        if (gSound != nullptr) {
            gSound->pause(false);
        }
        m_soundPausedByLoop = false;
    }
}

void CGame::gameLoopPause(bool restart, bool fromMenu)
{
    m_soundPausedByLoop = true;
    if (gSound != nullptr) {
        gSound->pause(true);
    }
    CGameBase::gameLoopPause(restart, fromMenu);
}

void CGame::gameLoopStop(bool clearRequest)
{
    if (m_eventManager != nullptr) {
        m_eventManager->TriggerEvent(cLevelExitEvent());
    }
    gFire.reset();
    if (gSound != nullptr) {
        gSound->stop();
    }
    m_collisionEventManager.Reset();
    for (CGameView* view : gGameViewList) {
        if (view != nullptr) {
            view->reset();
            view->setSpecialViewMode(0);
        }
    }
    ProjectSpecificUnbuildGameViewList();
    CDecalManager::reset();
    gMirrorGizmoManager.reset();
    for (int remote = 0; remote < 4; ++remote) {
        CForceFeedbackManager::toggle(remote, 0.0f, 0.0f, 0.0f);
    }
    resetTimedLights();
    // A factor the level's scripts set ends with the level (the cheat's too): the next level loads
    // and runs at real time, whatever this one's scripts left.
    gTimeFactor->init();
    gNetwork->killConnections();
    if (clearRequest) {
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
    }
    CGameBase::gameLoopStop(clearRequest);
}
