// What the host dialogue and the level records ask of the game above them: the game's own managers,
// whether the players cook together, and the subtitle movie. The game registers these at start-up;
// unset, there is no dialogue manager, no level meta database, no co-op game and no movie.
#pragma once

class cDialogueManager;
class iLevelMetaDatabase;

struct SProgressGameHooks {
    cDialogueManager* (*dialogueManager)();
    iLevelMetaDatabase* (*levelMetaDatabase)();
    bool (*isCoOp)();
    // The movie bridge: a text or number into a movie variable, and a movie function called without
    // arguments. Nothing happens for a movie that is not loaded.
    void (*setMovieText)(const char* tag, const char* name, const char* value);
    void (*setMovieNumber)(const char* tag, const char* name, float value);
    void (*invokeMovie)(const char* tag, const char* function);
    // Whether a movie of that tag is loaded; unset, the game cannot tell, and nothing is said of it.
    bool (*isMovieLoaded)(const char* tag);
};

extern SProgressGameHooks gProgressGameHooks;

// The game's managers through the hooks; null without them.
cDialogueManager* GetGameDialogueManager();
iLevelMetaDatabase* GetGameLevelMetaDatabase();
