// Colour key-frame tracks: both evaluations, the binary and text forms, and damaged input.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "render/key_framed_argb.h"
#include "tools/lib/assets/asset_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(KeyFramedARGBTest, EvaluationsOnceAndLooping)
{
    // A key is written as time, alpha, red, green, blue, and the evaluations fill the channels in
    // that order without the time.
    CKeyFramedARGB ramp;
    ramp.keys.add({0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    ramp.keys.add({2.0f, 1.0f, 0.0f, 0.0f, 1.0f});
    // The first key comes later than time zero. Looped at 0.5, the track gives 0.5, which is
    // halfway from the last key's alpha 0 to the first key's 1 over the second before that key.
    CKeyFramedARGB late;
    late.keys.add({1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    late.keys.add({3.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    // Both keys lie at time 0, so the loop has no length to wrap by. The first key's value has to
    // come back instead of a division by zero.
    CKeyFramedARGB still;
    still.keys.add({0.0f, 0.25f, 0.0f, 0.0f, 0.0f});
    still.keys.add({0.0f, 0.75f, 0.0f, 0.0f, 0.0f});
    // Two keys share time 1. Both evaluations give the earlier one's alpha, 0.5.
    CKeyFramedARGB same;
    same.keys.add({0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    same.keys.add({1.0f, 0.5f, 0.0f, 0.0f, 0.0f});
    same.keys.add({1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    same.keys.add({2.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    const CKeyFramedARGB empty;
    struct SCase {
        const CKeyFramedARGB* track;
        bool loop;
        float t;
        float alpha;
    } const cases[] = {
        {&ramp, false, 1.0f, 0.5f},  {&ramp, false, 3.0f, 1.0f},  {&ramp, false, -1.0f, 0.0f},
        {&ramp, true, 3.0f, 0.5f},   {&late, true, 0.5f, 0.5f},   {&late, true, 2.0f, 0.5f},
        {&still, true, 5.0f, 0.25f}, {&same, false, 1.0f, 0.5f},  {&same, true, 1.0f, 0.5f},
        {&empty, false, 1.0f, 0.0f}, {&empty, true, 1.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        // Starting at -1 shows that an empty track really writes zeros and does not just return.
        float channels[4] = {-1, -1, -1, -1};
        if (c.loop) {
            c.track->computeLoop(c.t, channels);
        } else {
            c.track->computeLoopOnce(c.t, channels);
        }
        EXPECT_NEAR(channels[0], c.alpha, 1e-5f) << (c.loop ? "loop" : "once") << " at " << c.t;
    }
    float channels[4];
    ramp.computeLoopOnce(1.0f, channels);
    EXPECT_NEAR(channels[1], 0.5f, 1e-5f);
    EXPECT_NEAR(channels[3], 0.5f, 1e-5f);
}

TEST(KeyFramedARGBTest, BinaryAndTextForms)
{
    // The binary form is a version, a type and a key count, followed by five floats for each key.
    std::string bytes;
    put32(bytes, 1);
    put32(bytes, 2);
    put32(bytes, 2);
    for (float f : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 1.5f, 1.0f, 0.9f, 0.8f, 0.7f}) {
        putFloat(bytes, f);
    }
    CKeyFramedARGB loaded;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    loaded.loadBinary(in);
    ASSERT_EQ(loaded.keys.n(), 2);
    EXPECT_EQ(loaded.type, 2);
    EXPECT_EQ(loaded.keys[1].time, 1.5f);
    EXPECT_EQ(loaded.keys[1].b, 0.7f);

    COutStreamMemory out;
    loaded.saveText(out);
    const std::string text(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.tell()));
    // Numbers are written in their shortest form, so 1.0 becomes 1, and the loader below has to
    // accept that.
    EXPECT_EQ(text, "// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 0.1, 0.2, 0.3, 0.4\n"
                    "1.5, 1, 0.9, 0.8, 0.7\n} Data\n");
    CKeyFramedARGB back;
    CInStreamMemory textIn(text.data(), static_cast<int>(text.size()));
    DynamicString error;
    ASSERT_TRUE(back.loadText(textIn, error)) << static_cast<const char*>(error);
    EXPECT_EQ(back.type, 2);
    ASSERT_EQ(back.keys.n(), 2);
    EXPECT_EQ(back.keys[1].r, 0.9f);

    // In order: a version that is no number, an unsupported version, a negative count, and a
    // second key with two of its five values.
    struct SBad {
        const char* text;
        const char* message;
    } const bad[] = {
        {"// c\nx\n", "Corrupt CKeyFramedARGB"},
        {"// c\n2\n", "Invalid CKeyFramedARGB version number 2"},
        {"// c\n1\nType\n1\nCount\n-3\nData {\n} Data\n", "Corrupt CKeyFramedARGB"},
        {"// c\n1\nType\n1\nCount\n2\nData {\n0, 1, 1, 1, 1\n1, 1\n} Data\n", "Corrupt CKeyFramedARGB"},
    };
    for (const SBad& b : bad) {
        CKeyFramedARGB t;
        CInStreamMemory badIn(b.text, static_cast<int>(strlen(b.text)));
        DynamicString message;
        EXPECT_FALSE(t.loadText(badIn, message)) << b.text;
        EXPECT_STREQ(static_cast<const char*>(message), b.message);
    }

    std::string negative;
    put32(negative, 1);
    put32(negative, 1);
    put32(negative, static_cast<u32>(-1));
    // Damaged text is reported through the return value and a message, but a bad binary count ends
    // the program.
    EXPECT_DEATH(
        {
            CInStreamMemory negIn(negative.data(), static_cast<int>(negative.size()));
            CKeyFramedARGB t;
            t.loadBinary(negIn);
        },
        "Bad CKeyFramedARGB key count -1");
    // Dropping the last float leaves 36 bytes of keys where a count of 2 needs 40. The count
    // itself is valid, so it has to be checked against the bytes that remain.
    std::string shortKeys = bytes.substr(0, bytes.size() - 4);
    EXPECT_DEATH(
        {
            CInStreamMemory shortIn(shortKeys.data(), static_cast<int>(shortKeys.size()));
            CKeyFramedARGB t;
            t.loadBinary(shortIn);
        },
        "Bad CKeyFramedARGB key count 2");
}
