// A track of colour keys over time: each key a time and four channels (alpha, red, green, blue, from
// 0 to 1), played once through or looping. Effects store one per colour curve.
#pragma once

#include "foundation/containers/array.h"
#include "sdk/types.h"

class CInStream;
class COutStream;
class String;

class CKeyFramedARGB {
public:
    struct SKeyFrame {
        float time;
        float a;
        float r;
        float g;
        float b;
    };

    // Keys and words are created empty; the words hold at most 128 entries.
    CKeyFramedARGB();
    ~CKeyFramedARGB();

    // Adds the text converter of "CKeyFramedARGB" to the text converter registry.
    static void registerTextConverter();

    void reset();

    // Stops the program on a version other than 1 or on data that ends before its keys.
    void loadBinary(CInStream& in);
    // The same, but a key count the data cannot hold or a record cut short is false with the reason
    // (another version still stops).
    bool loadBinary(CInStream& in, String& error);
    void saveText(COutStream& out) const;
    // False with the message in error (a buffer of at least 1,024 characters).
    bool loadText(CInStream& in, char* error);
    bool loadText(CInStream& in, String& error);

    // Held at the first and last key outside them.
    void computeLoopOnce(float t, float channels[4]) const;
    // The time wrapped over the last key's time; before the first key it blends from the last key.
    void computeLoop(float t, float channels[4]) const;

    int getMemorySizeInBytes() const;

    s32 type;
    Array<SKeyFrame> keys;
    Array<u32> colors;
};

static_assert(sizeof(CKeyFramedARGB::SKeyFrame) == 20, "a colour key is five floats in files");
