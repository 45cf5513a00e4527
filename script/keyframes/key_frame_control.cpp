#include "script/keyframes/key_frame_control.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"

#include <cmath>

CKeyFrameControl::CKeyFrameControl() : type(kTypeZero)
{
}

CKeyFrameControl::~CKeyFrameControl()
{
}

void CKeyFrameControl::loadBinary(CInStream& in)
{
    s32 version = 0;
    if (!readBinary(in, &version) || version != 1) {
        GTFO("Wrong CKeyFrameControl binary version");
    }
    s32 count = 0;
    if (!readBinary(in, &type) || !readBinary(in, &count) || count < 0) {
        GTFO("Corrupt CKeyFrameControl binary data");
    }
    keys.empty();
    // Keys are taken as they come, so a damaged count cannot ask for more memory than the data holds.
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (!readBinary(in, &key.time) || !readBinary(in, &key.value)) {
            GTFO("Corrupt CKeyFrameControl binary data");
        }
        keys.add(key);
    }
}

float CKeyFrameControl::interpolate(float t) const
{
    const int count = keys.n();
    if (t <= keys[0].time) {
        return keys[0].value;
    }
    if (t >= keys[count - 1].time) {
        return keys[count - 1].value;
    }
    int k = 1;
    while (t > keys[k].time) {
        ++k;
    }
    const SKeyFrame& previous = keys[k - 1];
    const SKeyFrame& next = keys[k];
    const float span = next.time - previous.time;
    if (span <= 0.0f) {
        return next.value;
    }
    const float w = (t - previous.time) / span;
    return previous.value + (next.value - previous.value) * w;
}

float CKeyFrameControl::compute(float t) const
{
    const int count = keys.n();
    if (count == 0) {
        return 0.0f;
    }
    if (count == 1) {
        return keys[0].value;
    }
    switch (type) {
    case kTypeZero:
        return 0.0f;
    case kTypeLinear:
        return interpolate(t);
    case kTypeLooping: {
        // A curve whose keys all sit at time 0 has no period to wrap by.
        const float period = keys[count - 1].time;
        return interpolate(period > 0.0f ? static_cast<float>(fmod(t, period)) : 0.0f);
    }
    default:
        return keys[0].value;
    }
}

float CKeyFrameControl::getMinValue() const
{
    if (keys.n() == 0) {
        return 0.0f;
    }
    float lowest = keys[0].value;
    for (const SKeyFrame& key : keys) {
        lowest = key.value < lowest ? key.value : lowest;
    }
    return lowest;
}

float CKeyFrameControl::getMaxValue() const
{
    if (keys.n() == 0) {
        return 0.0f;
    }
    float highest = keys[0].value;
    for (const SKeyFrame& key : keys) {
        highest = key.value > highest ? key.value : highest;
    }
    return highest;
}
