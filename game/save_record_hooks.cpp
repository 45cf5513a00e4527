// What the save record asks of the game: the movie bridge for the menu movies' commands.
#include "game/engine_hooks.h"

#include "cooking/progress/cooking_save_game_data.h"
#include "game/actionscript_bindings.h"

void registerSaveRecordGameHooks()
{
    gSaveRecordGameHooks = SSaveRecordGameHooks{ActionScript::AddExternalInterfaceCallback, ActionScript::GetVariable,
                                                ActionScript::SetVariable, ActionScript::ArgumentAsInt};
}
