// What the kitchen stations ask of the game above them: the movie bridge for the clock and timer
// movies, the HUD's score splashes, and where a world point shows in a player's view. The game
// registers these at start-up; unset, there are no movies (number reads give -1000), no splashes and
// no views.
#pragma once

class CActor;
class CVector;

namespace gameswf {
class as_value;
}  // namespace gameswf

struct SStationGameHooks {
    void (*setMovieNumber)(const char* tag, const char* path, float value);
    float (*getMovieNumber)(const char* tag, const char* path);
    void (*setMovieText)(const char* tag, const char* path, const char* value);
    // Calls the movie function (a path into the movie) with the arguments.
    void (*invokeMovie)(const char* tag, const char* function, const gameswf::as_value* args, int count);
    void (*addTooColdScore)(int player, int amount, const char* recipeName, bool splash, CActor* splashActor);
    void (*addTooHotScore)(int player, int amount, const char* recipeName, bool splash, CActor* splashActor);
    // The point in pixels of the player's game view; whether it is on screen.
    bool (*projectToScreen)(int player, const CVector& point, float& x, float& y);
};

extern SStationGameHooks gStationGameHooks;

// The hooks' calls, each doing nothing while its hook is unset.
void Station_SetMovieNumber(const char* tag, const char* path, float value);
float Station_GetMovieNumber(const char* tag, const char* path);
void Station_SetMovieText(const char* tag, const char* path, const char* value);
void Station_InvokeMovie(const char* tag, const char* function, const gameswf::as_value* args, int count);
// Without the hook or the view, (0, 0) and false.
bool Station_ProjectToScreen(int player, const CVector& point, float& x, float& y);
