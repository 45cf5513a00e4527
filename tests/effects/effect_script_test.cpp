// The effect functions scripts call, run from assembled programs against a real effect manager, and
// the free start the screens use.
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "foundation/strings/str_list.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_source.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

namespace {

class EffectScript : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        ParticleFxGlobals::initClass();
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        SEffectFileDesc glow;
        disc.write("fx/glow.vxb", buildEffectFile(glow));
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    }

    void TearDown() override
    {
        CVortexa::ClearSDM();
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
        TalvoTest::TearDown();
    }

    // A program that caches the effect when asked, starts it at (1, 2, 3) turned by (0.5, 1, -0.25),
    // keeps the handle at data+8, then kills and releases handle 0.
    TalvoProgram* program(bool cache)
    {
        return loadMain(std::string(cache ? " mov [12], [data+0]\n call #N\"void cacheEffect(string)\", _, #12\n" : "") +
                            R"ASM(
 mov [12], [data+4]
 mov [16], #1.0f
 mov [20], #2.0f
 mov [24], #3.0f
 mov [28], #0.5f
 mov [32], #1.0f
 mov [36], #-0.25f
 call #N"int startEffect(string,vector,vector)", _, #8
 mov [data+8], [8]
 mov [12], _
 call #N"void killEffect(int)", _, #12
 call #N"void releaseEffect(int)", _, #12
 ret
)ASM",
                        64, ".string \"glow\"\n.string \"glow\"\n");
    }

    TempDiscFolder disc;
};

}  // namespace

TEST_F(EffectScript, AScriptStartsOnlyWhatItCachedWhereItAsks)
{
    // Never cached: 0, and the script fails with the name.
    TalvoProgram* const uncached = program(false);
    ASSERT_NE(uncached, nullptr);
    std::string error;
    EXPECT_EQ(runMain(uncached, &error), eProcessTick_NativeFailure);
    EXPECT_NE(error.find("Cannot find effect 'glow', did you cache it?"), std::string::npos) << error;
    EXPECT_EQ(readInt(uncached, 8), 0);
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
    TalvoVirtualMachine::unloadProgramByName("t");
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;

    // Cached first: it starts at the place and turn given, and the kill and release of 0 touch nothing.
    TalvoProgram* const cached = program(true);
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(runMain(cached, &error), eProcessTick_Finished) << error;
    const int handle = readInt(cached, 8);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(gVortexa->isEffectActive(handle));
    const CEffectInstance* const instance = gVortexa->getInstance(handle);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->position, CVector(1.0f, 2.0f, 3.0f));
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.5f, 1.0f, -0.25f));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_LT((instance->orientation.getColumn(axis) - turned.getColumn(axis)).length(), 1e-5f) << axis;
    }
}

TEST_F(EffectScript, TheScreensStartGivesZeroForAnUnknownNameAndLeavesNoException)
{
    EXPECT_EQ(startEffect("glow", CVector(0.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f)), 0);
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, 0);

    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(CParticleFx::cacheEffect("glow", error, warnings));
    const int handle = startEffect("glow", CVector(4.0f, 5.0f, 6.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    ASSERT_NE(handle, 0);
    EXPECT_EQ(gVortexa->getInstance(handle)->position, CVector(4.0f, 5.0f, 6.0f));
}

// The glow as the effect tools build it, then damaged on the disc: its module's type made 99, as an
// older or broken build could leave it.
std::string damagedGlow()
{
    SEffectFileDesc effect;
    std::string error;
    EXPECT_TRUE(parseEffectSource("version 8\nframe 3\nmodule 1 frame=0\nparticles 0\nroot children=0\n", effect, error))
        << error;
    std::vector<SEffectRecordSpan> spans;
    std::string bytes = buildEffectFile(effect, &spans);
    for (const SEffectRecordSpan& span : spans) {
        if (span.kind == SEffectRecordSpan::eModuleType) {
            bytes[span.begin] = 99;
        }
    }
    return bytes;
}

TEST_F(EffectScript, AnEffectWhoseCacheFailedIsSaidOnceAndTheScriptGoesOn)
{
    // The script hears nothing of it and the effect never shows: the user is told why, once for the
    // cache and once for its starts, and the script runs on.
    disc.write("fx/glow.vxb", damagedGlow());
    TalvoProgram* const cached = program(true);
    ASSERT_NE(cached, nullptr);
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runMain(cached, &error), eProcessTick_Finished) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: cacheEffect(\"glow\"): Can't load 'glow.vxb': Bad effect module type 99\n"
              "Sizzlebrook: startEffect(\"glow\"): the effect could not be cached (Can't load 'glow.vxb': Bad effect "
              "module type 99), so it never shows\n");
    EXPECT_EQ(readInt(cached, 8), 0);
    TalvoVirtualMachine::unloadProgramByName("t");

    // Started again, twice, it says nothing more, and no start fails the script.
    for (int run = 0; run < 2; ++run) {
        TalvoProgram* const again = program(false);
        ASSERT_NE(again, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runMain(again, &error), eProcessTick_Finished) << error;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readInt(again, 8), 0);
        TalvoVirtualMachine::unloadProgramByName("t");
    }
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
}
