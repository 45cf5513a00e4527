// One level from its first frame to its end: the level's start, the frames until an exit request,
// and the level's stop. The frame itself so far only presents and paces: simulation and rendering
// join it with the frame step.
#include "game/game.h"

#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "entity/decal.h"
#include "entity/fire.h"
#include "foundation/core/fatal.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "platform/network/network.h"
#include "platform/sound/sound_front_end.h"
#include "render/mini3d.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "script/time_factor/time_factor.h"
#include "ui/screens/screen_manager.h"

void CGame::gameLoop()
{
    resetCheats();
    DynamicString error;
    if (!gameLoopStart(false, error)) {
        GTFO("Can't start game loop.  %s", static_cast<const char*>(error));
    }
    initFrameTime();
    if (gLevelIndicator != nullptr) {
        gLevelIndicator->stop(false);
    }
    gameLoopGo(false, true);
    for (;;) {
        CMini3D::toggle();
        if (m_screenManager == nullptr || !m_screenManager->ShouldPauseGame()) {
            if (restartLevel) {
                restartLevel = false;
                break;
            }
            if (quitLevel) {
                quitLevel = false;
                break;
            }
        }
        computeFrameTime(1024.0f);
    }
    CMini3D::finishDMA();
    gameLoopPause(false, true);
    gameLoopStop(false);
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
    resetScreenFade();
    if (gSound != nullptr) {
        gSound->ResetSoundBanks();
        gSound->LoadGlobalSoundBanks();
    }
    if (!CGameBase::gameLoopStart(restart, error)) {
        return false;
    }
    CFire::reset();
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

void CGame::gameLoopStop(bool clearRequest)
{
    if (m_eventManager != nullptr) {
        m_eventManager->TriggerEvent(cLevelExitEvent());
    }
    CFire::reset();
    if (gSound != nullptr) {
        gSound->stop();
    }
    for (CGameView* view : gGameViewList) {
        if (view != nullptr) {
            view->reset();
            view->setSpecialViewMode(0);
        }
    }
    ProjectSpecificUnbuildGameViewList();
    CDecalManager::reset();
    gTimeFactor->setCheatTimeFactor(1.0f);
    gNetwork->killConnections();
    if (clearRequest) {
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
    }
    CGameBase::gameLoopStop(clearRequest);
}
