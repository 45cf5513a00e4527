// The game object's frame clock: the length of each frame, slept out to the frame-rate limit and scaled
// by the time factor for game time.
#include "game/game.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"
#include "render/material.h"
#include "script/time_factor/time_factor.h"
#include "sdk/os/os.h"

namespace {

// A frame longer than this (a disc read, a stall) repeats the previous length instead.
constexpr int kLongestFrameMs = 250;
// The longest game frame: the longest real one at the fastest time factor a script may set.
constexpr int kLongestGameFrameMs = static_cast<int>(kLongestFrameMs * kMaxScriptTimeFactor);

}  // namespace

void CGameBase::initFrameTime()
{
    frameStart = getTimeMs();
    deltaT = 33;
    prevDeltaT = clipDeltaT;
    videoDeltaT = 1.0f / 30.0f;
    frameTime = 1.0f / 30.0f;
    rawFrameTime = 1.0f / 30.0f;
    videoFrameTime = 1.0f / 30.0f;
    processTime = 1.0f / 15.0f;
}

void CGameBase::computeFrameTime(float maxFramesPerSecond)
{
    prevDeltaT = deltaT;
    const int target = static_cast<int>(1000.0f / maxFramesPerSecond);
    u32 now = getTimeMs();
    s32 elapsed = static_cast<s32>(now - frameStart);
    if (elapsed < 0) {
        elapsed = 0;
        frameStart = now;
    }
    // Every frame sleeps at least a millisecond.
    int wait = target - elapsed;
    if (wait < 1) {
        wait = 1;
    } else if (wait > target) {
        wait = target;
    }
    OSSleepTicks(OSMillisecondsToTicks(wait));

    now = getTimeMs();
    s32 frame = static_cast<s32>(now - frameStart);
    if (frame < 0) {
        frameStart = now - target;
        frame = target;
    }
    rawFrameTime = frame / 1000.0f;
    deltaT = frame > kLongestFrameMs ? prevDeltaT : frame;
    frameTime = deltaT / 1000.0f;
    videoFrameTime = frameTime;
    videoDeltaT = frameTime;
    frameStart = now;
    CMaterial::currentTime += frameTime;
}

void CGame::computeFrameTime(float /*maxFramesPerSecond*/)
{
    CGameBase::computeFrameTime(gLockTo30Hz ? 30.0f : 1024.0f);
    // Materials run on game time, which is known only once the time factor has scaled the frame.
    CMaterial::currentTime -= frameTime;
    if (makeMovieFlag && movieFps > 0.0f) {
        deltaT = static_cast<int>(1000.0f / movieFps);
    }
    videoFrameTime = deltaT / 1000.0f;
    videoDeltaT = videoFrameTime;
    gTimeFactor->process(videoFrameTime);
    // Game time is whole milliseconds of the scaled real time, held to what a frame can take before it
    // becomes an int: no factor (a cheat's, a script's, a ramp between them) may stop the game's clock
    // with a length below 0 or beyond the int range.
    const float scaled = static_cast<float>(deltaT) * gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_Game);
    deltaT = scaled >= 0.0f ? (scaled < kLongestGameFrameMs ? static_cast<int>(scaled) : kLongestGameFrameMs) : 0;
    frameTime = deltaT / 1000.0f;
    CMaterial::currentTime += frameTime;
}
