/*
 * Start values of the frame-length globals, describing one 30 Hz frame.
 */
#include "platform/time/frame_time.h"

int deltaT = 33;
int prevDeltaT = 4096;
int clipDeltaT = 4096;
float videoDeltaT = 1.0f / 30.0f;
bool makeMovieFlag = false;
float movieFps = 30.0f;
bool gLockTo30Hz = true;
CGameBase* (*gRunningGameHook)() = nullptr;
