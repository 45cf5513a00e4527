// What the kitchen stations ask of the game: the movie bridge, the HUD's score splashes and the
// players' views.
#include "cooking/stations/station_game_hooks.h"
#include "game/actionscript_bindings.h"
#include "game/aim_utils.h"
#include "game/engine_hooks.h"
#include "game/game_view.h"
#include "game/hud_bindings.h"

namespace {

bool projectToPlayerScreen(int player, const CVector& point, float& x, float& y)
{
    if (player < 0 || player >= kMaxGameViews || gGameViewList[player] == nullptr) {
        return false;
    }
    return ProjectToScreen(gGameViewList[player], point, x, y);
}

}  // namespace

void registerStationGameHooks()
{
    gStationGameHooks = SStationGameHooks{ActionScript_SetVariable,    ActionScript_GetVariable,
                                          ActionScript_SetVariableStr, ActionScript::Invoke,
                                          HUD_AddTooColdScore,         HUD_AddTooHotScore,
                                          projectToPlayerScreen};
}
