#include "script/time_factor/time_factor.h"

#include "game/game_base.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>

CTimeFactor the_time_factor_master;
CTimeFactor* gTimeFactor = &the_time_factor_master;

namespace {

struct SRampDefault {
    int set;
    int type;
    float start;
    float end;
    float rampTime;
};

// Records of the per-type table that differ from a constant factor of 1.
const SRampDefault kRampDefaults[] = {
    {0, 3, 1.0f, 1.0f, 10.0f},
    {1, 0, 0.4f, 0.4f, 0.0f},  {1, 1, 0.4f, 0.4f, 0.0f},  {1, 2, 0.4f, 0.4f, 0.0f},
    {1, 3, 0.4f, 0.4f, 0.0f},  {1, 4, 0.4f, 0.4f, 0.0f},  {1, 5, 0.4f, 0.4f, 0.0f},
    {2, 0, 0.8f, 0.8f, 0.0f},  {2, 1, 0.4f, 0.4f, 0.0f},  {2, 2, 0.4f, 0.4f, 0.0f},
    {2, 3, 0.4f, 0.4f, 0.0f},  {2, 4, 0.4f, 0.4f, 0.0f},  {2, 5, 0.4f, 0.4f, 0.0f},
    {3, 0, 1.0f, 1.0f, 0.0f},  {3, 1, 0.5f, 0.01f, 1.0f}, {3, 2, 0.5f, 0.01f, 1.0f},
    {3, 3, 0.05f, 0.05f, 0.0f}, {3, 4, 0.5f, 0.01f, 1.0f}, {3, 5, 0.5f, 0.01f, 1.0f},
    {4, 0, 0.8f, 0.8f, 0.0f},  {4, 1, 0.8f, 0.8f, 0.0f},  {4, 2, 0.8f, 0.8f, 0.0f},
    {4, 3, 0.8f, 0.8f, 0.0f},  {4, 4, 0.8f, 0.8f, 0.0f},  {4, 5, 0.8f, 0.8f, 0.0f},
};

bool isObjectType(int type)
{
    return type >= 0 && type < kTimeFactorObjectTypes;
}

// Game time runs at 0 (stopped) or more: a factor below that, or one that is not a number, would leave
// the frame time no game can run on, and every script thread without a time slice. A factor above
// kMaxScriptTimeFactor is held there; a ramp time must be finite.
void setScriptTimeFactor(const void* frame, const char* native)
{
    float factor = 0.0f;
    float rampTime = 0.0f;
    if (frameCheckedFloat(frame, 0, native, "timeFactor", 0.0f, HUGE_VALF, factor) &&
        frameCheckedFloat(frame, 4, native, "rampTime", -HUGE_VALF, HUGE_VALF, rampTime)) {
        gTimeFactor->setScriptTimeFactor(factor < kMaxScriptTimeFactor ? factor : kMaxScriptTimeFactor, rampTime);
    }
}

void TimefactGlobals_setTimeFactor_proxy(void* frame)
{
    setScriptTimeFactor(frame, "setTimeFactor");
}

void TimefactGlobals_rampTimeFactor_proxy(void* frame)
{
    setScriptTimeFactor(frame, "rampTimeFactor");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// STimeFactorRamp

void STimeFactorRamp::set(float startFactor, float endFactor, float seconds)
{
    start = startFactor;
    end = endFactor;
    rampTime = seconds;
    elapsed = 0.0f;
    refreshLogs();
}

void STimeFactorRamp::refreshLogs()
{
    logStart = logf(start);
    logEnd = logf(end);
}

float STimeFactorRamp::value() const
{
    if (elapsed < 0.0f || elapsed >= rampTime) {
        return end;
    }
    // At the very start the blend is the start factor; computing it would take 0 x log(0) for a
    // ramp down to a standstill, which is not a number.
    if (elapsed == 0.0f) {
        return start;
    }
    const float t = elapsed / rampTime;
    return expf((1.0f - t) * logStart + t * logEnd);
}

// ---------------------------------------------------------------------------------------------
// CLocalTimeFactor

void CLocalTimeFactor::reset()
{
    objType = eTimeFactorObjectType_None;
    startTime = 0.0f;
}

void CLocalTimeFactor::resetStartTime()
{
    startTime = gTimeFactor->getTotalTime();
}

float CLocalTimeFactor::getTimeFactor()
{
    if (!isObjectType(objType)) {
        objType = eTimeFactorObjectType_Game;
    }
    return gTimeFactor->getRealTimeFactor(this);
}

float CLocalTimeFactor::getDt()
{
    const float realDt = gGameBase != nullptr ? gGameBase->videoFrameTime : 0.0f;
    return realDt * getTimeFactor();
}

// ---------------------------------------------------------------------------------------------
// CTimeFactor

void CTimeFactor::reset()
{
    for (int set = 0; set < kTimeFactorSets; ++set) {
        for (int type = 0; type < kTimeFactorObjectTypes; ++type) {
            typeRamps[set][type].set(1.0f, 1.0f, 0.0f);
        }
        setFactors[set] = 1.0f;
    }
    for (const SRampDefault& entry : kRampDefaults) {
        typeRamps[entry.set][entry.type].set(entry.start, entry.end, entry.rampTime);
    }
    activeGlobalRamp = &globalRamp;
    cheatFactor = 1.0f;
    reserved[0] = 0;
    reserved[1] = 0;
    globalRamp = STimeFactorRamp{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    scriptRamp.set(1.0f, 1.0f, 0.0f);
    scripted = false;
    gameClock.objType = eTimeFactorObjectType_Game;
    gameClock.startTime = 0.0f;
    totalTime = 0.0f;
    countdown = 0.0f;
    countdownMultiplier = 1.0f;
}

void CTimeFactor::process(float realDt)
{
    totalTime += realDt;
    countdown -= realDt;
    if (countdown < 0.0f) {
        countdown = 0.0f;
    }
    // A script that set the factor back to 1 hands time back to the per-type factors once that
    // ramp has run out.
    if (scripted && globalRamp.end == 1.0f && globalRamp.elapsed >= globalRamp.rampTime) {
        scripted = false;
    }
    globalRamp.elapsed += realDt;
}

void CTimeFactor::setScriptTimeFactor(float target, float rampTime)
{
    scripted = true;
    const float current = getRealTimeFactor(eTimeFactorObjectType_Game);
    scriptRamp.set(current, target, rampTime);
    globalRamp = scriptRamp;
    activeGlobalRamp = &globalRamp;
}

float CTimeFactor::getRealTimeFactor(ETimeFactorObjectType type)
{
    if (gameClock.objType != type) {
        gameClock.objType = type;
    }
    return getRealTimeFactor(&gameClock);
}

float CTimeFactor::getRealTimeFactor(CLocalTimeFactor* clock)
{
    if (scripted) {
        return globalRamp.value() * cheatFactor;
    }
    globalRamp.start = 1.0f;
    globalRamp.refreshLogs();
    // The table has six kinds; anything else reads as the game's own.
    const int type = isObjectType(clock->objType) ? clock->objType : eTimeFactorObjectType_Game;
    STimeFactorRamp aged = typeRamps[0][type];
    aged.elapsed = totalTime - clock->startTime;
    return cheatFactor * globalRamp.value() * aged.value();
}

void TimefactGlobals::initClass()
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void setTimeFactor(float timeFactor, float rampTime = 0.0f)",
                                              TimefactGlobals_setTimeFactor_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void rampTimeFactor(float timeFactor, float rampTime)",
                                              TimefactGlobals_rampTimeFactor_proxy);
}
