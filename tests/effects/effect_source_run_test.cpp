// Effects written as effect sources and run by the effect manager frame by frame, as the game runs them:
// emission at rates past any the heap can hold.
#include "effects/vortexa.h"
#include "effects/vortexa_particle_system.h"
#include "tests/effects/source_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sparks from a point at a rate, each living a second (module 0 the system).
std::string sparksSource(const char* rate)
{
    return std::string("# Sparks from a point, each living a second.\n"
                       "version 8\n"
                       "duration 0\n"
                       "frame 3\n"
                       "# 0: sparks a second; 1: their lifetime.\n"
                       "variable 2 values=") +
           rate +
           "\n"
           "variable 2 values=1\n"
           "module 1 frame=0 children=1,2\n"
           "particles 0\n"
           "# The emitter: not along the normal, at the rate of variable 0.\n"
           "module 2 frame=0 shape=3 sizes=0.1,0.1,0.1\n"
           "data i:0 i:-2 i:0 i:0 i:-3 i:-3\n"
           "module 8 frame=0\n"
           "data i:1\n"
           "root children=0\n";
}

}  // namespace

// A rate of a billion a second fills what the effect system holds, where it once gave no spark at all;
// a rate as large as a float goes, the same. The effect heap still has room for another effect.
TEST(EffectSourceRun, AHugeRateEmitsAsManyAsTheSystemHolds)
{
    for (const char* rate : {"1e9", "3.4e38"}) {
        SCOPED_TRACE(rate);
        SourceEffects effects;
        ASSERT_TRUE(effects.add("sparks", sparksSource(rate)));
        ASSERT_TRUE(effects.add("embers", sparksSource("30")));
        const int sparks = gVortexa->startEffect("sparks", 0, true);
        ASSERT_NE(sparks, 0);
        gVortexa->setEffectPosition(sparks, CVector(40.0f, 3.0f, -12.0f));
        int held = 0;
        for (int frame = 0; frame < 5; ++frame) {
            SourceEffects::frame(1.0f / 30.0f);
            const int count = SourceEffects::particles(sparks);
            EXPECT_GE(count, held) << frame;
            held = count;
        }
        // Records of 32 bytes: thousands fit the 1 MiB heap, and it fills to the most it holds.
        EXPECT_GT(held, 10000);
        const int embers = gVortexa->startEffect("embers", 0, true);
        ASSERT_NE(embers, 0);
        SourceEffects::frame(1.0f / 30.0f);
        EXPECT_GT(SourceEffects::particles(embers), 0);
    }
}
