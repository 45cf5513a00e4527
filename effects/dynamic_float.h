// A float over time that effect variables embed: a constant, a key-frame curve or a waveform, its
// value optionally multiplied by the time since its start.
#pragma once

#include "render/uv_animation.h"
#include "script/keyframes/key_frame_control.h"

class CInStream;
class String;

class CDynamicFloat {
public:
    enum EKind {
        eKind_Constant = 0,
        eKind_KeyFrames = 1,
        eKind_Waveform = 2,
    };

    // The mode word that scales the value by the time since the start.
    static constexpr s32 kModeTimesTime = 1;

    CDynamicFloat();

    // A version other than 1 stops the program, as do the embedded curves' own; a curve whose key
    // count the data cannot hold, or a record cut short, is false with the reason.
    bool loadBinary(CInStream& in, String& error);
    // The value at time t; a kind with no curve gives 0 whatever the mode.
    float compute(float t) const;
    // The range the curve spans, as stored: a waveform with a negative amplitude gives a minimum
    // above its maximum.
    float getMinValue() const;
    float getMaxValue() const;
    int getMemorySizeInBytes() const { return keyFrames.getMemorySizeInBytes(); }

    // What the effect editor's grid shows of the curve: a time range and a value range. The curve
    // variables' constructors set it for their quantity; it is not in the file, and play never reads it.
    struct SGridRange {
        float minTime;
        float maxTime;
        float minValue;
        float maxValue;
    };
    void setGridRange(float minValue, float maxValue) { gridRange = {0.0f, 1.0f, minValue, maxValue}; }

    s32 kind;
    s32 mode;
    CWaveformControl waveform;
    CKeyFrameControl keyFrames;
    float constantValue;
    float startTime;
    SGridRange gridRange;
};
