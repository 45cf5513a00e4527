/*
 * Evaluates periodic waveforms and combines six of them into a texture-coordinate matrix. A
 * transform is either read from a stream, flags included, or has its controllers set directly,
 * after which slam must rebuild the flags. computeTransform trusts those flags: a controller whose
 * flag is clear is ignored, whatever it holds. Rotation and scale work about the texture's centre,
 * the flip book then shrinks the result to one cell, and translation comes last.
 */
#include "render/uv_animation.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"

#include <cmath>

namespace {

const float kDegreesToRadians = 0.017453292f;

// Rounds down rather than toward zero, so a negative input continues the cycle: -0.25 gives 0.75.
float fraction(float x)
{
    return static_cast<float>(static_cast<double>(x) - floor(static_cast<double>(x)));
}

}  // namespace

void CWaveformControl::reset()
{
    type = eWaveType_Constant;
    bias = 0.0f;
    amplitude = 0.0f;
    frequency = 0.0f;
    phaseShift = 0.0f;
}

void CWaveformControl::loadBinary(CInStream& in)
{
    DynamicString error;
    if (!loadBinary(in, error)) {
        GTFO("%s", static_cast<const char*>(error));
    }
}

bool CWaveformControl::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt CWaveformControl binary data";
        return false;
    }
    // The version is tested before the fields because their layout depends on it.
    if (version != 1) {
        GTFO("Wrong CWaveformControl binary version");
    }
    if (!readBinary(in, &type) || !readBinary(in, &bias) || !readBinary(in, &amplitude) ||
        !readBinary(in, &frequency) || !readBinary(in, &phaseShift)) {
        error = "Corrupt CWaveformControl binary data";
        return false;
    }
    return true;
}

float CWaveformControl::compute(float t) const
{
    // The phase shift is in cycles, not radians or seconds. A sine with bias 1, amplitude 2 and
    // frequency 0.5 reaches f = 0.25 at t = 0.5 and returns 3.
    const float f = fraction(t * frequency + phaseShift);
    float s = 0.0f;
    switch (type) {
    case eWaveType_Saw:
        s = f;
        break;
    case eWaveType_Square:
        // 0 in the first half of the cycle and 1 in the second, so the wave steps between bias and
        // bias + amplitude.
        s = floorf(2.0f * f);
        break;
    case eWaveType_Sine:
        s = static_cast<float>(sin(6.283185307179586 * static_cast<double>(f)));
        break;
    case eWaveType_Triangle:
        // Climbs from 0 to 1 at mid-cycle and falls back to 0.
        s = 2.0f * f > 1.0f ? 2.0f - 2.0f * f : 2.0f * f;
        break;
    case eWaveType_OnOnOff:
        // On for the first two thirds of the cycle, where 1.5 * f stays below 1; the next shape is
        // its inverse.
        s = 1.0f - floorf(1.5f * f);
        break;
    case eWaveType_OffOffOn:
        s = floorf(1.5f * f);
        break;
    default:
        // Constant and unknown types ignore the amplitude.
        return bias;
    }
    return bias + amplitude * s;
}

bool CWaveformControl::isConstant() const
{
    // Says only that the value does not change with time; slam checks the bias separately to see
    // whether it has an effect.
    return type == eWaveType_Constant || amplitude == 0.0f || frequency == 0.0f;
}

void C2DTransform::reset()
{
    flags = 0;
    for (CWaveformControl& controller : controllers) {
        controller.reset();
    }
    columns = 1;
    rows = 1;
    frameCount = 0;
    for (SFrame& frame : frames) {
        frame.frameIndex = 0;
        frame.endTime = 0.0f;
    }
    // These defaults leave the transform without effect: the types stay constant, and the scales
    // rest at 1 rather than 0, which would collapse the texture. The amplitudes and frequencies of
    // 1 matter only once a shape is chosen.
    controllers[e2DTransformController_Animation].amplitude = 1.0f;
    controllers[e2DTransformController_Rotation].frequency = 1.0f;
    controllers[e2DTransformController_UScale].bias = 1.0f;
    controllers[e2DTransformController_UScale].frequency = 1.0f;
    controllers[e2DTransformController_VScale].bias = 1.0f;
    controllers[e2DTransformController_VScale].frequency = 1.0f;
    controllers[e2DTransformController_UTrans].frequency = 1.0f;
    controllers[e2DTransformController_VTrans].frequency = 1.0f;
}

void C2DTransform::loadBinary(CInStream& in)
{
    DynamicString error;
    if (!loadBinary(in, error)) {
        GTFO("%s", static_cast<const char*>(error));
    }
}

bool C2DTransform::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt C2DTransform binary data";
        return false;
    }
    if (version != 1) {
        GTFO("Invalid C2DTransform version %d", version);
    }
    // The stored flags are used as read; slam is not called here.
    if (!readBinary(in, &flags)) {
        error = "Corrupt C2DTransform binary data";
        return false;
    }
    // The records follow in slot order, so the controller enumeration is also the file layout. A
    // failure here or later keeps what was already read.
    for (CWaveformControl& controller : controllers) {
        if (!controller.loadBinary(in, error)) {
            return false;
        }
    }
    s32 count = 0;
    if (!readBinary(in, &columns) || !readBinary(in, &rows) || !readBinary(in, &count)) {
        error = "Corrupt C2DTransform binary data";
        return false;
    }
    // The frame table has room for 16 entries; a larger count would write past it.
    if (count < 0 || count > kMaxFrames) {
        error.printf("Corrupt C2DTransform binary data: %d frames (at most %d)", count, kMaxFrames);
        return false;
    }
    frameCount = count;
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &frames[i].frameIndex) || !readBinary(in, &frames[i].endTime)) {
            // Counts only the frames read completely.
            frameCount = i;
            error = "Corrupt C2DTransform binary data";
            return false;
        }
    }
    return true;
}

void C2DTransform::computeTransform(float time, float* out) const
{
    // The controller works in degrees, while cosf and sinf take radians.
    const float theta = (flags & kFlagRotation) != 0
                            ? controllers[e2DTransformController_Rotation].compute(time) * kDegreesToRadians
                            : 0.0f;
    float su = 1.0f;
    float sv = 1.0f;
    if ((flags & kFlagScale) != 0) {
        su = controllers[e2DTransformController_UScale].compute(time);
        sv = controllers[e2DTransformController_VScale].compute(time);
    }
    float a = cosf(theta) * su;
    float b = -sinf(theta) * su;
    float c = sinf(theta) * sv;
    float d = cosf(theta) * sv;
    // Moves the texture's centre (0.5, 0.5) to the origin after rotation and scale; the branches
    // below move it on to the centre of the texture or of a cell.
    float tu = -0.5f * (a + b);
    float tv = -0.5f * (c + d);
    // The loader does not check columns and rows, so this test keeps zero out of the divisions and
    // the remainder below.
    if ((flags & kFlagFlipBook) != 0 && columns > 0 && rows > 0) {
        const float fc = static_cast<float>(columns);
        const float fr = static_cast<float>(rows);
        a /= fc;
        b /= fc;
        tu /= fc;
        c /= fr;
        d /= fr;
        tv /= fr;
        const CWaveformControl& animation = controllers[e2DTransformController_Animation];
        int frame = 0;
        if (frameCount > 0) {
            const float lastEnd = frames[frameCount - 1].endTime;
            // The position within the frame table's total time. With end times 0.5, 1 and 2 and
            // frequency 0.5, time 2.75 gives fraction 0.375 and w = 0.75, which selects the second
            // entry.
            const float w = fraction(time * animation.frequency + animation.phaseShift) * lastEnd;
            // Falls back to the last entry when no end time exceeds w. The search takes the first
            // match, so end times must ascend.
            int entry = frameCount - 1;
            for (int i = 0; i < frameCount; ++i) {
                if (frames[i].endTime > w) {
                    entry = i;
                    break;
                }
            }
            frame = frames[entry].frameIndex;
        } else {
            // Without a table the waveform sweeps the cells in order: on a sheet of 8, a saw at
            // 0.7 gives 5.6 and so frame 5.
            frame = static_cast<int>(animation.compute(time) * fc * fr);
        }
        // Cells are numbered row by row. With 4 columns and 2 rows, frame 5 is column 1, row 1,
        // centred at (0.375, 0.75).
        tu += (0.5f + static_cast<float>(frame % columns)) / fc;
        tv += (0.5f + static_cast<float>(frame / columns)) / fr;
    } else {
        tu += 0.5f;
        tv += 0.5f;
    }
    if ((flags & kFlagTranslation) != 0) {
        // Added after the flip book's division, so an offset of 1 spans the whole texture, not one
        // cell.
        tu += controllers[e2DTransformController_UTrans].compute(time);
        tv += controllers[e2DTransformController_VTrans].compute(time);
    }
    out[0] = a;
    out[1] = b;
    out[2] = 0.0f;
    out[3] = tu;
    out[4] = c;
    out[5] = d;
    out[6] = 0.0f;
    out[7] = tv;
}

void C2DTransform::slam()
{
    if (columns < 1) {
        columns = 1;
    }
    if (rows < 1) {
        rows = 1;
    }
    flags = 0;
    CWaveformControl& animation = controllers[e2DTransformController_Animation];
    // A fixed bias and amplitude let a saw run over the whole sheet from cell 0, and leave type
    // and frequency to decide whether the animation is constant.
    animation.bias = 0.0f;
    animation.amplitude = 1.0f;
    if (columns > 1 || rows > 1) {
        flags |= kFlagFlipBook;
        if (frameCount > 0) {
            if (frameCount > 1) {
                flags |= kFlagTimeVarying;
            }
            const float lastEnd = frames[frameCount - 1].endTime;
            // One cycle then lasts as long as the table: a last end time of 2 gives 0.5. A zero
            // end time stops the animation instead of dividing by it.
            animation.frequency = lastEnd > 0.0f ? 1.0f / lastEnd : 0.0f;
        } else if (!animation.isConstant()) {
            flags |= kFlagTimeVarying;
        }
    }
    const CWaveformControl& rotation = controllers[e2DTransformController_Rotation];
    // A steady non-zero angle needs the rotation flag but not the time-varying one.
    if (!(rotation.bias == 0.0f && rotation.isConstant())) {
        flags |= kFlagRotation;
        if (!rotation.isConstant()) {
            flags |= kFlagTimeVarying;
        }
    }
    const CWaveformControl& uScale = controllers[e2DTransformController_UScale];
    const CWaveformControl& vScale = controllers[e2DTransformController_VScale];
    const bool scaleConstant = uScale.isConstant() && vScale.isConstant();
    // Scale has no effect at 1, not 0. U and V share one flag, so a change in either applies both.
    if (!(uScale.bias == 1.0f && vScale.bias == 1.0f && scaleConstant)) {
        flags |= kFlagScale;
        if (!scaleConstant) {
            flags |= kFlagTimeVarying;
        }
    }
    const CWaveformControl& uTrans = controllers[e2DTransformController_UTrans];
    const CWaveformControl& vTrans = controllers[e2DTransformController_VTrans];
    const bool transConstant = uTrans.isConstant() && vTrans.isConstant();
    if (!(uTrans.bias == 0.0f && vTrans.bias == 0.0f && transConstant)) {
        flags |= kFlagTranslation;
        if (!transConstant) {
            flags |= kFlagTimeVarying;
        }
    }
}
