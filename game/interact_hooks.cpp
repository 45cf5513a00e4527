// What the pointer interaction manager asks of the game: the movie bridge, the heroes' cameras and
// views, the level kind and the HUD.
#include "game/engine_hooks.h"

#include "anim/da_rirovedev.h"
#include "cooking/interaction/interact_manager.h"
#include "game/actionscript_bindings.h"
#include "game/aim_utils.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "game/hud_bindings.h"
#include "game/talvo_bindings.h"

namespace {

bool aimRay(const CDARirovedev& hero, float nx, float ny, CVector& origin, CVector& direction)
{
    if (hero.gameView == nullptr) {
        return false;
    }
    direction = GetRayDir(hero, nx, ny);
    origin = hero.gameView->viewPosition;
    return true;
}

// Every game view of the running game is the cooking game's own; views past the count are not in use.
void setThumbstick(int player, float x, float y)
{
    if (player < 0 || player >= gGameViewCount || player >= kMaxGameViews || gGameViewList[player] == nullptr) {
        return;
    }
    static_cast<cGameViewQV*>(gGameViewList[player])->GetCameraManager().SetThumbstickValues(x, y);
}

bool isMenuLevel()
{
    return gGame != nullptr && gGame->IsMenuLevel();
}

}  // namespace

void registerInteractGameHooks()
{
    gInteractGameHooks = SInteractGameHooks{ActionScript::IsCapturingMouse,
                                            ActionScript::GetTopMostEntity,
                                            ActionScript::AddExternalInterfaceCallback,
                                            aimRay,
                                            setThumbstick,
                                            isMenuLevel,
                                            HUD_IsHidden,
                                            PlayerIsSqueezing};
}
