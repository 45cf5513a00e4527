// Game time may run faster or slower than real time. The factor by which a frame's real time becomes
// game time combines a debug cheat factor, a global factor that scripts set or ramp, and a factor per
// kind of object that may change with the object's age. The game advances the master once per frame
// with the real frame time and scales its own frame time by the factor of object type 5; objects that
// keep their own clock hold a CLocalTimeFactor.
#pragma once

#include "sdk/types.h"

// Kinds of object with a time factor of their own (1 idle and 2 flying debris; 5 the game itself).
enum ETimeFactorObjectType {
    eTimeFactorObjectType_None = -1,
    eTimeFactorObjectType_0 = 0,
    eTimeFactorObjectType_1 = 1,
    eTimeFactorObjectType_2 = 2,
    eTimeFactorObjectType_3 = 3,
    eTimeFactorObjectType_4 = 4,
    eTimeFactorObjectType_Game = 5,
};

const int kTimeFactorObjectTypes = 6;
// The most a script may speed game time up: a hundredfold already runs a level's minutes in seconds.
constexpr float kMaxScriptTimeFactor = 100.0f;
const int kTimeFactorSets = 5;

// A factor moving geometrically from start to end over the ramp time.
struct STimeFactorRamp {
    void set(float startFactor, float endFactor, float seconds);
    // Recomputes the two logarithms after start or end changed.
    void refreshLogs();
    // The blend while 0 <= elapsed < ramp time; the end factor otherwise.
    float value() const;

    float start;
    float end;
    float rampTime;
    float elapsed;
    float logStart;
    float logEnd;
};

// A clock of its own for an object: its kind and when it started, on the master's total time.
class CLocalTimeFactor {
public:
    CLocalTimeFactor() { reset(); }

    void reset();
    void setObjType(ETimeFactorObjectType type) { objType = type; }
    ETimeFactorObjectType getObjType() const { return objType; }
    void resetStartTime();
    float getStartTime() const { return startTime; }
    // A kind outside 0-5 becomes 5 first.
    float getTimeFactor();
    // The game's real frame time scaled by this clock's factor.
    float getDt();

private:
    friend class CTimeFactor;

    ETimeFactorObjectType objType;
    float startTime;
};

class CTimeFactor {
public:
    CTimeFactor() { reset(); }

    void init() { reset(); }
    void reset();
    // Once per frame with the real frame time.
    void process(float realDt);

    // Scripted from now on: the global factor ramps from where it stands to the target.
    void setScriptTimeFactor(float target, float rampTime);
    void setCheatTimeFactor(float factor) { cheatFactor = factor; }

    float getRealTimeFactor(ETimeFactorObjectType type);
    float getRealTimeFactor(CLocalTimeFactor* clock);

    bool isScripted() const { return scripted; }
    float getTotalTime() const { return totalTime; }
    const STimeFactorRamp& getGlobalRamp() const { return globalRamp; }

private:
    STimeFactorRamp typeRamps[kTimeFactorSets][kTimeFactorObjectTypes];
    float setFactors[kTimeFactorSets];
    STimeFactorRamp* activeGlobalRamp;
    float cheatFactor;
    s32 reserved[2];
    STimeFactorRamp globalRamp;
    STimeFactorRamp scriptRamp;
    bool scripted;
    CLocalTimeFactor gameClock;
    float totalTime;
    // Nothing in the game sets these; with the countdown at 0 the multiplier never applies.
    float countdown;
    float countdownMultiplier;
};

extern CTimeFactor the_time_factor_master;
extern CTimeFactor* gTimeFactor;

// "void setTimeFactor(float timeFactor, float rampTime = 0.0f)" and
// "void rampTimeFactor(float timeFactor, float rampTime)".
class TimefactGlobals {
public:
    static void initClass();
};
