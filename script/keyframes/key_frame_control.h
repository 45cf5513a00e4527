// A float curve of key frames, loaded from binary asset data and evaluated by the effect system.
#pragma once

#include "foundation/containers/array.h"
#include "sdk/types.h"

class CInStream;

class CKeyFrameControl {
public:
    struct SKeyFrame {
        float time;
        float value;
    };

    enum EType {
        kTypeZero = 0,
        kTypeLinear = 1,    // held at the first and last value outside the keys
        kTypeLooping = 2,   // the time taken modulo the last key's time
    };

    CKeyFrameControl();
    ~CKeyFrameControl();

    // Stops the program on a version other than 1 or on data that ends before its keys.
    void loadBinary(CInStream& in);
    // No keys give 0 and one key its value; otherwise by type, other types giving the first value.
    float compute(float t) const;

    float getMinValue() const;
    float getMaxValue() const;
    int getMemorySizeInBytes() const { return keys.getMemoryUsage(); }

    s32 type;
    Array<SKeyFrame> keys;

private:
    float interpolate(float t) const;
};

static_assert(sizeof(CKeyFrameControl::SKeyFrame) == 8, "a key is two floats in files");
