// What the host dialogue and the level records ask of the game: its managers, co-op and the movie
// bridge for the subtitle movie.
#include "game/engine_hooks.h"

#include "cooking/progress/progress_game_hooks.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"

namespace {

cDialogueManager* dialogueManager()
{
    return gGame != nullptr ? gGame->m_dialogueManager : nullptr;
}

iLevelMetaDatabase* levelMetaDatabase()
{
    return gGame != nullptr ? gGame->m_levelMetaDatabase : nullptr;
}

bool isCoOp()
{
    return s_isCoOp;
}

void invokeMovie(const char* tag, const char* function)
{
    ActionScript_Invoke(tag, function);
}

}  // namespace

void registerProgressGameHooks()
{
    gProgressGameHooks = SProgressGameHooks{dialogueManager,           levelMetaDatabase,        isCoOp,
                                            ActionScript_SetVariableStr, ActionScript_SetVariable, invokeMovie,
                                            ActionScript::IsLoaded};
}
