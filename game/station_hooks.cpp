// What the kitchen stations ask of the game: the movie bridge and the HUD's score splashes.
#include "cooking/stations/station_game_hooks.h"
#include "game/actionscript_bindings.h"
#include "game/engine_hooks.h"
#include "game/hud_bindings.h"

void registerStationGameHooks()
{
    gStationGameHooks = SStationGameHooks{ActionScript_SetVariable,    ActionScript_GetVariable,
                                          ActionScript_SetVariableStr, ActionScript::Invoke,
                                          HUD_AddTooColdScore,         HUD_AddTooHotScore};
}
