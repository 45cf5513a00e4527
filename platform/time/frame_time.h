// The frame-length globals, kept in step by the game's frame clock and read by input, movies and saves.
#pragma once

class CGameBase;

// Length of the last frame in milliseconds (33 at start), the one before it, and the length a
// restarted clock takes as the one before.
extern int deltaT;
extern int prevDeltaT;
extern int clipDeltaT;
// Length of the last frame in seconds, for video pacing and the remotes.
extern float videoDeltaT;

// While a movie of the game is recorded, every frame lasts 1,000 / movieFps milliseconds.
extern bool makeMovieFlag;
extern float movieFps;

// The renderer's 30 Hz lock: present at most every second retrace.
extern bool gLockTo30Hz;

// The running game (the game object once it is built), whose clock paces the platform's waits; the
// game registers it at start-up, and until then no game runs.
extern CGameBase* (*gRunningGameHook)();
inline CGameBase* runningGame()
{
    return gRunningGameHook != nullptr ? gRunningGameHook() : nullptr;
}
