#include "game/game_hooks.h"

#include "cooking/engine_utils.h"
#include "cooking/progress/level_meta_database.h"
#include "entity/actor.h"
#include "game/camera_push.h"
#include "game/game.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/screen_game_hooks.h"

namespace {

bool hasGame()
{
    return gGame != nullptr;
}

cScreenManager* screenManager()
{
    return gGame != nullptr ? gGame->m_screenManager : nullptr;
}

SControls* playerControls(int player)
{
    if (gGame == nullptr || player < 0 || player >= CGame::kPlayerControlCount) {
        return nullptr;
    }
    return &gGame->m_controls[player];
}

void debounceControls()
{
    if (gGame != nullptr) {
        gGame->debounceControls(false);
    }
}

bool gamePaused()
{
    return gGame != nullptr && gGame->m_paused;
}

int gameViewCount()
{
    return gGameViewCount;
}

const CBaseView* gameView(int index)
{
    return index >= 0 && index < kMaxGameViews ? gGameViewList[index] : nullptr;
}

// Ports 2 and 3 have no hero slot.
bool portHasHero(int port)
{
    return port >= 0 && port < kMaxHeroes && gHeroList[port].GetHeroCharacter() != nullptr;
}

float screenFieldOfView()
{
    return s_tweakPushCamFOV;
}

void holdLoadingScreen(bool enable)
{
    CLevelIndicator* const indicator = gLevelIndicator;
    if (indicator == nullptr) {
        return;
    }
    if (enable) {
        indicator->enableRender();
    } else {
        indicator->disableRender();
    }
}

const char* currentLevelName()
{
    return gCurrentLevelName;
}

void reportCollisionPair(const CActor* actor, const CActor* otherActor)
{
    if (gGame != nullptr) {
        gGame->m_collisionEventManager.CollisionNotify(actor, otherActor);
    }
}

}  // namespace

void registerGameHooks()
{
    gScreenGameHooks = SScreenGameHooks{hasGame,  screenManager, playerControls, debounceControls, gamePaused,
                                        CGame::GetNumPlayers, gameViewCount, gameView, portHasHero, screenFieldOfView};
    gFontCacheLoadingScreenHook = holdLoadingScreen;
    cQVLevelMetaDatabase::s_currentLevelName = currentLevelName;
    CActor::s_collisionPairListener = reportCollisionPair;
}
