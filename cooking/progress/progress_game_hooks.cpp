/*
 * Defines the game's hook table, empty until the game registers, and answers null for a manager
 * whose hook is unset.
 */
#include "cooking/progress/progress_game_hooks.h"

SProgressGameHooks gProgressGameHooks = {};

cDialogueManager* GetGameDialogueManager()
{
    return gProgressGameHooks.dialogueManager != nullptr ? gProgressGameHooks.dialogueManager() : nullptr;
}

iLevelMetaDatabase* GetGameLevelMetaDatabase()
{
    return gProgressGameHooks.levelMetaDatabase != nullptr ? gProgressGameHooks.levelMetaDatabase() : nullptr;
}
