#include "script/keyframes/key_frame_control.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/strings/engine_string.h"

#include <cmath>

CKeyFrameControl::CKeyFrameControl() : type(kTypeZero)
{
}

CKeyFrameControl::~CKeyFrameControl()
{
}

void CKeyFrameControl::loadBinary(CInStream& in)
{
    DynamicString error;
    if (!loadBinary(in, error)) {
        GTFO("%s", static_cast<const char*>(error));
    }
}

bool CKeyFrameControl::loadBinary(CInStream& in, String& error)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        error = "Corrupt CKeyFrameControl binary data";
        return false;
    }
    if (version != 1) {
        GTFO("Wrong CKeyFrameControl binary version");
    }
    s32 count = 0;
    if (!readBinary(in, &type) || !readBinary(in, &count)) {
        error = "Corrupt CKeyFrameControl binary data";
        return false;
    }
    // A stream that cannot tell its size still cannot over-read: keys are taken as they come.
    const int left = bytesLeft(in);
    if (count < 0 || (left >= 0 && count > left / static_cast<int>(sizeof(SKeyFrame)))) {
        error.printf("Bad CKeyFrameControl key count %d", count);
        return false;
    }
    keys.empty();
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (!readBinary(in, &key.time) || !readBinary(in, &key.value)) {
            error = "Corrupt CKeyFrameControl binary data";
            return false;
        }
        keys.add(key);
    }
    return true;
}

float CKeyFrameControl::blend(int i, float f) const
{
    return keys[i - 1].value * (1.0f - f) + keys[i].value * f;
}

float CKeyFrameControl::computeClamped(float t) const
{
    const int count = keys.n();
    if (t <= keys[0].time) {
        return keys[0].value;
    }
    if (t > keys[count - 1].time) {
        return keys[count - 1].value;
    }
    // Past the first key and not past the last, so the key found has a time above its predecessor's.
    int i = 1;
    while (t > keys[i].time) {
        ++i;
    }
    return blend(i, (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time));
}

float CKeyFrameControl::computeLooping(float t) const
{
    const int count = keys.n();
    const float period = keys[count - 1].time;
    // A curve that ends at or before time 0 has no period to wrap by (fmod by 0 is not a number).
    if (!(period > 0.0f)) {
        return keys[0].value;
    }
    const float wrapped = static_cast<float>(fmod(static_cast<double>(t), static_cast<double>(period)));
    int i = 0;
    while (i < count - 1 && wrapped > keys[i].time) {
        ++i;
    }
    // At or before the first key (negative times included) the first segment is extended backwards.
    if (i == 0) {
        i = 1;
    }
    float span = keys[i].time - keys[i - 1].time;
    if (span == 0.0f) {
        span = 1.0f;
    }
    return blend(i, (wrapped - keys[i - 1].time) / span);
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
        return computeClamped(t);
    case kTypeLooping:
        return computeLooping(t);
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
