// A float curve of key frames, loaded from binary asset data and evaluated by the effect system.
#pragma once

#include "foundation/containers/array.h"
#include "sdk/types.h"

class CInStream;
class String;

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
    // The same, but a key count the data cannot hold or a record cut short is false with the reason
    // (another version still stops).
    bool loadBinary(CInStream& in, String& error);
    // No keys give 0 and one key its value; otherwise by type, other types giving the first value.
    float compute(float t) const;

    float getMinValue() const;
    float getMaxValue() const;
    int getMemorySizeInBytes() const { return keys.getMemoryUsage(); }

    s32 type;
    Array<SKeyFrame> keys;

private:
    // Key i - 1 blended toward key i by f.
    float blend(int i, float f) const;
    float computeClamped(float t) const;
    float computeLooping(float t) const;
};

static_assert(sizeof(CKeyFrameControl::SKeyFrame) == 8, "a key is two floats in files");
