// The script-visible twin of CWaveformControl, through which level scripts read and replace a
// material's UV animation slots, and the enums of wave shapes and transform slots.
#pragma once

#include "render/uv_animation.h"
#include "sdk/types.h"

struct SWaveformControl {
    // Exports the script class "SWaveformControl" and declares "EWaveType" and
    // "E2DTransformControllerSlot".
    static void initClass();

    SWaveformControl& operator=(const CWaveformControl& other);

    s32 type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;
};

static_assert(sizeof(SWaveformControl) == 20, "five 4-byte members, as scripts see them");

class WaveformControlGlobals {
public:
    // Exports the values of the two enums.
    static void initClass();
};
