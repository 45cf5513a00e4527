// What the save record asks of the game: the movie bridge for the menu movies' commands; and what the
// console asks of it: a save a movie asked for is written before Reset or Power ends the program.
#include "game/engine_hooks.h"

#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/core/console_os.h"
#include "game/actionscript_bindings.h"

void registerSaveRecordGameHooks()
{
    gSaveRecordGameHooks = SSaveRecordGameHooks{ActionScript::AddExternalInterfaceCallback, ActionScript::GetVariable,
                                                ActionScript::SetVariable, ActionScript::ArgumentAsInt};
    gBeforeConsoleEndsHook = CookingSaveGameData::SaveIfRequested;
}
