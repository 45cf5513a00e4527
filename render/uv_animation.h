// Texture-coordinate animation: periodic waveform controllers, and the material's 2D transform built
// from six of them (flip-book frame, rotation, U and V scale, U and V translation).
#pragma once

#include "sdk/types.h"

class CInStream;
class String;
struct SWaveformControl;

enum EWaveType {
    eWaveType_Constant = 0,
    eWaveType_Saw = 1,
    eWaveType_Square = 2,
    eWaveType_Sine = 3,
    eWaveType_Triangle = 4,
    eWaveType_OnOnOff = 5,
    eWaveType_OffOffOn = 6,
};

enum E2DTransformControllerSlot {
    e2DTransformController_Animation = 0,
    e2DTransformController_Rotation = 1,
    e2DTransformController_UScale = 2,
    e2DTransformController_VScale = 3,
    e2DTransformController_UTrans = 4,
    e2DTransformController_VTrans = 5,
    e2DTransformController_Count = 6,
};

class CWaveformControl {
public:
    CWaveformControl() { reset(); }

    void reset();
    // Takes every field of the script's twin.
    CWaveformControl& operator=(const SWaveformControl& other);
    // Stops the program on a record of another version or one cut short.
    void loadBinary(CInStream& in);
    // The same, but a record cut short is false with the reason (another version still stops).
    bool loadBinary(CInStream& in, String& error);
    // bias + amplitude x the shape at the fraction of the cycle reached at time t.
    float compute(float t) const;
    // The constant shape, or no amplitude or no frequency.
    bool isConstant() const;

    s32 type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;
};

class C2DTransform {
public:
    static constexpr s32 kFlagRotation = 0x1;
    static constexpr s32 kFlagTranslation = 0x2;
    static constexpr s32 kFlagFlipBook = 0x4;
    static constexpr s32 kFlagScale = 0x8;
    static constexpr s32 kFlagTimeVarying = 0x10;
    static constexpr int kMaxFrames = 16;

    struct SFrame {
        s32 frameIndex;
        float endTime;
    };

    C2DTransform() { reset(); }

    void reset();
    // Stops the program on a record of another version, one cut short or more than 16 frames.
    void loadBinary(CInStream& in);
    // The same, but a record cut short or with too many frames is false with the reason.
    bool loadBinary(CInStream& in, String& error);
    // The two rows (a, b, 0, tu, c, d, 0, tv) of the texture matrix at the time.
    void computeTransform(float time, float* out8) const;
    // Recomputes the flags after a controller was changed from outside.
    void slam();
    // Anything to apply at all (the low five flag bits).
    bool isActive() const { return (flags & 0x1F) != 0; }

    s32 flags;
    CWaveformControl controllers[e2DTransformController_Count];
    s32 columns;
    s32 rows;
    s32 frameCount;
    SFrame frames[kMaxFrames];
};
