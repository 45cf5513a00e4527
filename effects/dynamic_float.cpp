/*
 * Loads and evaluates a float that is a constant, a key-framed curve or a waveform. loadBinary
 * reads the kind and then only that kind's data; compute and the two range queries switch on the
 * same kind, so a new kind needs a case in each of them.
 */
#include "effects/dynamic_float.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/strings/engine_string.h"

CDynamicFloat::CDynamicFloat()
    : kind(eKind_Constant), mode(0), constantValue(0.0f), startTime(0.0f), gridRange{0.0f, 1.0f, 0.0f, 1.0f}
{
}

bool CDynamicFloat::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt CDynamicFloat binary data";
        return false;
    }
    if (version != 1) {
        GTFO("Wrong CDynamicFloat binary version");
    }
    if (!readBinary(in, &mode) || !readBinary(in, &kind)) {
        error = "Corrupt CDynamicFloat binary data";
        return false;
    }
    switch (kind) {
    case eKind_Constant:
        if (!readBinary(in, &constantValue)) {
            error = "Corrupt CDynamicFloat binary data";
            return false;
        }
        return true;
    case eKind_KeyFrames:
        return keyFrames.loadBinary(in, error);
    case eKind_Waveform:
        return waveform.loadBinary(in, error);
    // Any other kind loads without further data and evaluates to 0.
    default:
        return true;
    }
}

float CDynamicFloat::compute(float t) const
{
    float value = 0.0f;
    switch (kind) {
    case eKind_Constant:
        value = constantValue;
        break;
    case eKind_KeyFrames:
        value = keyFrames.compute(t);
        break;
    case eKind_Waveform:
        value = waveform.compute(t);
        break;
    default:
        return 0.0f;
    }
    // In this mode the value acts as a rate: a value of 2 with startTime 1 gives 6 at time 4.
    return mode == kModeTimesTime ? value * (t - startTime) : value;
}

float CDynamicFloat::getMinValue() const
{
    switch (kind) {
    case eKind_Constant:
        return constantValue;
    case eKind_KeyFrames:
        return keyFrames.getMinValue();
    case eKind_Waveform:
        // Waveform bounds lie one amplitude either side of the bias: bias 3 and amplitude 2 give 1
        // here and 5 in getMaxValue.
        return waveform.bias - waveform.amplitude;
    default:
        return 0.0f;
    }
}

float CDynamicFloat::getMaxValue() const
{
    switch (kind) {
    case eKind_Constant:
        return constantValue;
    case eKind_KeyFrames:
        return keyFrames.getMaxValue();
    case eKind_Waveform:
        return waveform.bias + waveform.amplitude;
    default:
        return 0.0f;
    }
}
