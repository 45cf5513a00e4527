/*
 * Forwards the stations' movie and projection calls to function pointers in one global table. Each
 * wrapper tests its own pointer, so a partly filled table works too.
 */
#include "cooking/stations/station_game_hooks.h"

// Zero-initialised, so every hook starts out null and the wrappers can be called before
// registration.
SStationGameHooks gStationGameHooks = {};

namespace {

// What an unloaded movie answers.
const float kNoMovieNumber = -1000.0f;

}  // namespace

void Station_SetMovieNumber(const char* tag, const char* path, float value)
{
    if (gStationGameHooks.setMovieNumber != nullptr) {
        gStationGameHooks.setMovieNumber(tag, path, value);
    }
}

float Station_GetMovieNumber(const char* tag, const char* path)
{
    return gStationGameHooks.getMovieNumber != nullptr ? gStationGameHooks.getMovieNumber(tag, path) : kNoMovieNumber;
}

void Station_SetMovieText(const char* tag, const char* path, const char* value)
{
    if (gStationGameHooks.setMovieText != nullptr) {
        gStationGameHooks.setMovieText(tag, path, value);
    }
}

void Station_InvokeMovie(const char* tag, const char* function, const gameswf::as_value* args, int count)
{
    if (gStationGameHooks.invokeMovie != nullptr) {
        gStationGameHooks.invokeMovie(tag, function, args, count);
    }
}

bool Station_ProjectToScreen(int player, const CVector& point, float& x, float& y)
{
    // Cleared before the hook is tried, so the caller's outputs are defined even when the hook is
    // unset.
    x = 0.0f;
    y = 0.0f;
    return gStationGameHooks.projectToScreen != nullptr && gStationGameHooks.projectToScreen(player, point, x, y);
}
