// Float effect variables, the curves they embed, the built-in constants and the code inputs.
#include "effects/dynamic_float.h"
#include "effects/vortexa.h"
#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "sdk/os/os_host.h"
#include "tests/effects/effect_test_support.h"
#include "foundation/strings/str_list.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"

#include <cfloat>
#include <cmath>
#include <functional>

using namespace effect_test;

namespace {

// The cast is unchecked, so the index must name a variable of one of the float kinds. A vector,
// orientation or colour variable at that index would be read as the wrong class.
CFloatBase* floatVariable(const CEffect& effect, int index)
{
    return static_cast<CFloatBase*>(effect.getVariable(index));
}

// What the three values mean depends on the type: both ends for a range, centre and spread for a
// variance, mean and deviation for a Gaussian, and start value, minimum and maximum for a code
// input. Values that a kind does not use stay 0.
SEffectVariableDesc floats(s32 type, float a, float b = 0.0f, float c = 0.0f)
{
    SEffectVariableDesc desc = variable(type);
    desc.values[0] = a;
    desc.values[1] = b;
    desc.values[2] = c;
    return desc;
}

// For a distribution each entry is a value and its weight. For a distribution curve it is a
// position and the density there.
SEffectVariableDesc pairs(s32 type, std::vector<std::pair<float, float>> entries)
{
    SEffectVariableDesc desc = variable(type);
    desc.pairs = std::move(entries);
    return desc;
}

// Each key is a time and a value. As the cases in CurvesOverTime show, mode 1 holds the end keys
// outside their times, mode 2 loops, and modes 0 and 7 give the first key's value.
SEffectVariableDesc keyCurve(s32 mode, std::vector<std::pair<float, float>> keys)
{
    SEffectVariableDesc desc = variable(eVortexaVariable_FloatConstantCurve);
    desc.curves[0].kind = 1;
    desc.curves[0].curve.mode = mode;
    desc.curves[0].curve.keys = std::move(keys);
    return desc;
}

// Amplitude 1 and frequency 1 give one cycle per unit of time, so a test time between 0 and 1 is
// also the phase. The bias keeps the descriptor's default.
SEffectVariableDesc wave(s32 waveType)
{
    SEffectVariableDesc desc = variable(eVortexaVariable_FloatConstantCurve);
    desc.curves[0].kind = 2;
    desc.curves[0].waveform.type = waveType;
    desc.curves[0].waveform.amplitude = 1.0f;
    desc.curves[0].waveform.frequency = 1.0f;
    return desc;
}

// The polar method as the engine's Gaussian draw works it, on the copied generator.
void gaussianPair(SDraws& draws, float& first, float& second)
{
    float x;
    float y;
    float q;
    // Points outside the unit circle are thrown away and drawn again, so the number of draws
    // varies with the seed. A caller must therefore compare the generator's final state and cannot
    // count on a fixed number of steps.
    do {
        x = draws.s();
        y = draws.s();
        q = x * x + y * y;
    } while (!(q < 1.0f));
    // For x = 0.6 and y = 0, q is 0.36 and m is about 2.382, which makes the first deviate about
    // 1.43. The root is worked in double and narrowed only at the end, so that rounding agrees
    // with the engine's result.
    const float m = static_cast<float>(sqrt(-2.0 * log(static_cast<double>(q)) / static_cast<double>(q)));
    // The limit of 3 applies to the bare deviate, before any mean or deviation is applied. That is
    // why a Gaussian variable can state a finite minimum and maximum.
    first = std::fmax(-3.0f, std::fmin(3.0f, x * m));
    second = std::fmax(-3.0f, std::fmin(3.0f, y * m));
}

}  // namespace

TEST(FloatVariables, ValuesAndDrawsFollowTheGenerator)
{
    // FLT_MAX marks that no second deviate is waiting. The value is global, so a test resets it to
    // be independent of Gaussian draws made before it.
    gGaussianSaveLast = FLT_MAX;
    // The position in this list is the index used in the cases below. Besides ordinary values it
    // holds the degenerate ones: no spread, no entries, weights that are all 0, a curve of one
    // point, a curve without area, and points given in descending order.
    const auto effect = loadEffect({
        floats(eVortexaVariable_FloatRange, 5.0f, 2.0f),
        floats(eVortexaVariable_FloatVariance, 3.0f, 0.0f),
        floats(eVortexaVariable_FloatDistribution, 0.0f),
        pairs(eVortexaVariable_FloatDistribution, {{7.0f, 0.0f}, {8.0f, 0.0f}}),
        pairs(eVortexaVariable_FloatDistribution, {{7.0f, 0.0f}, {8.0f, 1.0f}}),
        pairs(eVortexaVariable_FloatDistributionCurve, {{1.0f, 4.0f}}),
        pairs(eVortexaVariable_FloatDistributionCurve, {{0.0f, 0.0f}, {3.0f, 0.0f}}),
        pairs(eVortexaVariable_FloatDistributionCurve, {{2.0f, 1.0f}, {0.0f, 1.0f}}),
        pairs(eVortexaVariable_FloatDistributionCurve, {{0.0f, 0.0f}, {1.0f, 2.0f}}),
        floats(eVortexaVariable_FloatConstant, 4.5f),
    });
    // The draw count is kept apart from the expected value because some kinds use up a draw that
    // cannot change the result. The variance with spread 0 gives 3 and the distribution with one
    // weighted entry gives 8, yet both must advance the generator once.
    struct SCase {
        int index;
        int draws;
        // Works out the value from a copy of the generator. Where two draws are taken, the first
        // is only used up by comparing it with 1, and the second gives the position: for index 7,
        // a draw of 0.25 becomes 2 * 0.25 = 0.5.
        std::function<float(SDraws&)> expected;
    } const cases[] = {
        {0, 1, [](SDraws& d) { return 5.0f + (2.0f - 5.0f) * d.u(); }},
        {1, 1, [](SDraws&) { return 3.0f; }},
        {2, 0, [](SDraws&) { return 0.0f; }},
        {3, 0, [](SDraws&) { return 7.0f; }},
        {4, 1, [](SDraws&) { return 8.0f; }},
        {5, 0, [](SDraws&) { return 0.0f; }},
        {6, 0, [](SDraws&) { return 0.0f; }},
        {7, 2, [](SDraws& d) { return d.u() < 1.0f ? 2.0f * d.u() : -1.0f; }},
        // Density 2x on 0..1: the share below x is x^2, so the value is the root of the draw.
        {8, 2, [](SDraws& d) { return d.u() < 1.0f ? std::sqrt(d.u()) : -1.0f; }},
        {9, 0, [](SDraws&) { return 4.5f; }},
    };
    for (const SCase& c : cases) {
        for (const u32 start : {1u, 12345u, 0x7FFFFFF0u}) {
            // seed sets the engine's generator and hands back a copy in the same state, so the
            // expected value and the variable work from the same numbers.
            SDraws draws = seed(start);
            const float expected = c.expected(draws);
            EXPECT_NEAR(floatVariable(*effect, c.index)->get(0.0f, nullptr), expected, 1e-5f) << "variable " << c.index;
            // A second copy is needed here, since the expected function may have taken fewer draws
            // than the variable has to take.
            SDraws count(start);
            for (int i = 0; i < c.draws; ++i) {
                count.raw();
            }
            EXPECT_EQ(gRandomNumber, count.state) << "draws of variable " << c.index;
        }
    }
    // The open end differs between the two. The range runs from 5 towards 2 as 5 - 3u with u below
    // 1, so 5 can occur and 2 cannot; the curve gives 2u, so 0 can occur and 2 cannot.
    seed(99);
    for (int i = 0; i < 2000; ++i) {
        const float v = floatVariable(*effect, 0)->get(0.0f, nullptr);
        ASSERT_GT(v, 2.0f);
        ASSERT_LE(v, 5.0f);
        const float w = floatVariable(*effect, 7)->get(0.0f, nullptr);
        ASSERT_GE(w, 0.0f);
        ASSERT_LT(w, 2.0f);
    }
}

TEST(FloatVariables, GaussianSharesItsSecondDeviateAndStaysWithinThreeDeviations)
{
    // Without this reset the first get could return a deviate left over from an earlier draw, and
    // the expected pair would be one step out.
    gGaussianSaveLast = FLT_MAX;
    const auto effect = loadEffect({floats(eVortexaVariable_FloatGaussian, 10.0f, 2.0f),
                                    floats(eVortexaVariable_FloatGaussian, -4.0f, 0.5f)});
    SDraws draws = seed(4242);
    float first = 0.0f;
    float second = 0.0f;
    gaussianPair(draws, first, second);
    // The order of these two calls matters: the first draws a pair and uses its first half, and
    // the second takes the half that was kept. The kept deviate is unscaled, so the other variable
    // applies its own mean of -4 and deviation of 0.5 to it.
    EXPECT_FLOAT_EQ(floatVariable(*effect, 0)->get(0.0f, nullptr), 10.0f + 2.0f * first);
    EXPECT_FLOAT_EQ(floatVariable(*effect, 1)->get(0.0f, nullptr), -4.0f + 0.5f * second);
    // The state after one pair proves that the second get drew nothing.
    EXPECT_EQ(gRandomNumber, draws.state);
    for (int i = 0; i < 5000; ++i) {
        const float v = floatVariable(*effect, 0)->get(0.0f, nullptr);
        ASSERT_GE(v, 4.0f);
        ASSERT_LE(v, 16.0f);
    }
    // The ends follow from the limit of three deviations: 10 - 3 * 2 = 4 and 10 + 3 * 2 = 16.
    EXPECT_FLOAT_EQ(floatVariable(*effect, 0)->getMin(), 4.0f);
    EXPECT_FLOAT_EQ(floatVariable(*effect, 0)->getMax(), 16.0f);
}

TEST(FloatVariables, RangesAsTheKindsKnowThem)
{
    SEffectVariableDesc rangeCurve = variable(eVortexaVariable_FloatRangeCurve);
    rangeCurve.curves[0] = constantCurve(1.0f);
    rangeCurve.curves[1].kind = 2;
    rangeCurve.curves[1].waveform.bias = 2.0f;
    rangeCurve.curves[1].waveform.amplitude = 0.5f;
    SEffectVariableDesc varianceCurve = variable(eVortexaVariable_FloatVarianceCurve);
    // The negative amplitude must not swap the ends: the range expected is 2 - 0.5 to 2 + 0.5. The
    // variance of 1 set below is not counted in it.
    varianceCurve.curves[0].kind = 2;
    varianceCurve.curves[0].waveform.bias = 2.0f;
    varianceCurve.curves[0].waveform.amplitude = -0.5f;
    varianceCurve.values[0] = 1.0f;
    SEffectVariableDesc odd = variable(eVortexaVariable_FloatConstantCurve);
    // This is neither the key kind 1 nor the waveform kind 2, so there is nothing to evaluate and
    // both ends of the range are expected to be 0.
    odd.curves[0].kind = 3;
    const auto effect = loadEffect({
        floats(eVortexaVariable_FloatRange, 5.0f, 2.0f),
        floats(eVortexaVariable_FloatVariance, 3.0f, 1.0f),
        pairs(eVortexaVariable_FloatDistribution, {{7.0f, 1.0f}, {-2.0f, 1.0f}, {4.0f, 1.0f}}),
        pairs(eVortexaVariable_FloatDistributionCurve, {{6.0f, 1.0f}, {-1.0f, 1.0f}}),
        floats(eVortexaVariable_FloatCodeInput, 0.0f, -2.0f, 3.0f),
        rangeCurve,
        varianceCurve,
        odd,
        keyCurve(1, {{0.0f, 4.0f}, {1.0f, -3.0f}, {2.0f, 9.0f}}),
    });
    // Rows follow the order of the variables. The plain range reports its ends as they were given,
    // so its minimum of 5 is larger than its maximum of 2; callers cannot rely on the two being
    // sorted. The distributions and the keys do search for their smallest and largest value.
    const float expected[][2] = {{5.0f, 2.0f}, {2.0f, 4.0f},  {-2.0f, 7.0f}, {-1.0f, 6.0f}, {-2.0f, 3.0f},
                                 {1.0f, 2.5f}, {1.5f, 2.5f}, {0.0f, 0.0f},  {-3.0f, 9.0f}};
    for (int i = 0; i < effect->getVariableCount(); ++i) {
        EXPECT_FLOAT_EQ(floatVariable(*effect, i)->getMin(), expected[i][0]) << "variable " << i;
        EXPECT_FLOAT_EQ(floatVariable(*effect, i)->getMax(), expected[i][1]) << "variable " << i;
    }
    // A kind with no curve gives 0 even when its mode multiplies by the time.
    EXPECT_EQ(floatVariable(*effect, 7)->get(3.0f, nullptr), 0.0f);
}

TEST(FloatVariables, CurvesOverTime)
{
    SEffectVariableDesc timesTime = variable(eVortexaVariable_FloatConstantCurve);
    // The second argument selects the mode that multiplies the curve by the time, so the value 2
    // at time 3 gives 6.
    timesTime.curves[0] = constantCurve(2.0f, 1);
    const auto effect = loadEffect({
        keyCurve(1, {{0.0f, 0.0f}, {1.0f, 10.0f}}),
        keyCurve(2, {{0.0f, 0.0f}, {1.0f, 10.0f}}),
        keyCurve(0, {{0.0f, 0.0f}, {1.0f, 10.0f}}),
        keyCurve(2, {{1.0f, 0.0f}, {2.0f, 10.0f}}),
        keyCurve(2, {{0.5f, 2.0f}, {0.5f, 4.0f}, {2.0f, 8.0f}}),
        keyCurve(2, {{-1.0f, 3.0f}, {0.0f, 5.0f}}),
        keyCurve(7, {{0.0f, 6.0f}, {1.0f, 10.0f}}),
        wave(eWaveType_Square),
        wave(eWaveType_OnOnOff),
        timesTime,
    });
    // In the looping mode the time is reduced by the last key's time and keeps its sign. With keys
    // at 0 and 1, time 1.5 becomes 0.5 and gives 5, while -0.25 stays negative and gives -2.5. For
    // keys (1, 0) and (2, 10), time -0.5 gives (-0.5 - 1) * 10 = -15.
    struct SCase {
        int index;
        float t;
        float value;
    } const cases[] = {
        {0, -1.0f, 0.0f}, {0, 0.5f, 5.0f}, {0, 1.5f, 10.0f}, {0, 3.0f, 10.0f},
        {1, -1.0f, 0.0f}, {1, 0.5f, 5.0f}, {1, 1.5f, 5.0f},  {1, 3.0f, 0.0f}, {1, -0.25f, -2.5f},
        {2, -1.0f, 0.0f}, {2, 0.5f, 0.0f}, {2, 1.5f, 0.0f},  {2, 3.0f, 0.0f},
        // Before the first key the first segment runs on backwards.
        {3, -0.5f, -15.0f},
        // Two keys at one time: the step of no length counts as 1.
        {4, 0.25f, 1.5f},
        // A loop ending at time 0 has no period: the first key holds.
        {5, 0.7f, 3.0f},
        {6, 0.5f, 6.0f},
        {7, 0.25f, 0.0f}, {7, 0.75f, 1.0f}, {8, 0.5f, 1.0f}, {8, 0.8f, 0.0f},
        {9, 3.0f, 6.0f},
    };
    for (const SCase& c : cases) {
        EXPECT_FLOAT_EQ(floatVariable(*effect, c.index)->get(c.t, nullptr), c.value) << c.index << " at " << c.t;
    }
    // One key makes no segment, so its value must hold in each of these modes, before, at and
    // after its time. The loop must not extrapolate or divide here.
    for (const s32 mode : {0, 1, 2, 7}) {
        const auto single = loadEffect({keyCurve(mode, {{2.0f, 7.0f}})});
        for (const float t : {-3.0f, 2.0f, 9.0f}) {
            EXPECT_EQ(floatVariable(*single, 0)->get(t, nullptr), 7.0f) << "mode " << mode;
        }
    }
}

TEST(FloatVariables, CurveSpreadsDrawAfterTheirCurves)
{
    SEffectVariableDesc rangeCurve = variable(eVortexaVariable_FloatRangeCurve);
    // Both ends are multiplied by the time before the spread is applied. At time 2 they are 2 and
    // 6, so the result is 2 + 4u.
    rangeCurve.curves[0] = constantCurve(1.0f, 1);
    rangeCurve.curves[1] = constantCurve(3.0f, 1);
    SEffectVariableDesc varianceCurve = variable(eVortexaVariable_FloatVarianceCurve);
    varianceCurve.curves[0] = constantCurve(10.0f);
    varianceCurve.values[0] = 2.0f;
    const auto effect = loadEffect({rangeCurve, varianceCurve});
    SDraws draws = seed(777);
    // Each variable takes one draw, so the two numbers are matched to the order of the get calls
    // below; exchanging those calls would exchange the draws.
    const float u1 = draws.u();
    const float u2 = draws.u();
    EXPECT_FLOAT_EQ(floatVariable(*effect, 0)->get(2.0f, nullptr), 2.0f + (6.0f - 2.0f) * u1);
    EXPECT_FLOAT_EQ(floatVariable(*effect, 1)->get(0.0f, nullptr), 8.0f + 4.0f * u2);
    EXPECT_EQ(gRandomNumber, draws.state);
}

TEST(FloatVariables, BuiltInConstantsByIndex)
{
    nameVortexaConstantVariables();
    const auto effect = loadEffect({floats(eVortexaVariable_FloatConstant, 42.0f)});
    const char* const names[] = {"constantZeroFloat",  "constantOneFloat",   "constantZeroVector", "constantZeroOrient",
                                 "constantWhiteColor", "constantBlackColor", "constantNeg1Float"};
    // Negative indices from -2 down name the shared constants, with -2 - index as the slot: -2 is
    // slot 0 and -8 is slot 6. The name is compared as well as the pointer, so a reordered table
    // is noticed.
    for (int index = -2; index >= -8; --index) {
        std::string bytes(4, '\0');
        // The reader expects the index as four raw bytes, so the integer's memory is copied as it
        // is.
        memcpy(bytes.data(), &index, 4);
        CInStreamMemory in(bytes.data(), 4);
        CVortexaVariable* read = nullptr;
        DynamicString error;
        ASSERT_TRUE(effect->readAndAssignVariableBinary(&read, in, error));
        EXPECT_EQ(read, kVortexaConstantVar[-2 - index]);
        EXPECT_STREQ(read->getName(), names[-2 - index]);
    }
    EXPECT_EQ(kVortexaConstantZeroFloat->get(0.0f, nullptr), 0.0f);
    EXPECT_EQ(kVortexaConstantOneFloat->get(0.0f, nullptr), 1.0f);
    EXPECT_EQ(kVortexaConstantNeg1Float->get(0.0f, nullptr), -1.0f);
    EXPECT_EQ(kVortexaConstantZeroVector->get(0.0f, nullptr), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(kVortexaConstantZeroOrient->getAsEulerAngles(0.0f, nullptr), CEulerAngles(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(kVortexaConstantZeroOrient->getAsMatrix(0.0f, nullptr) == kMatrixIdentity);
    EXPECT_EQ(kVortexaConstantWhiteColor->get(0.0f, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(kVortexaConstantBlackColor->get(0.0f, nullptr), 0xFF000000u);

    // Four zero bytes are index 0. From 0 upwards an index selects one of the effect's own
    // variables.
    std::string own(4, '\0');
    CInStreamMemory ownIn(own.data(), 4);
    CVortexaVariable* read = nullptr;
    DynamicString error;
    ASSERT_TRUE(effect->readAndAssignVariableBinary(&read, ownIn, error));
    EXPECT_EQ(read, effect->getVariable(0));
    // Only two of the four bytes are there. The read fails without an error text and leaves the
    // pointer as it was, unlike a complete index that names nothing, which does give a reason.
    CInStreamMemory ended(own.data(), 2);
    EXPECT_FALSE(effect->readAndAssignVariableBinary(&read, ended, error));
    EXPECT_STREQ(error, "");
    EXPECT_EQ(read, effect->getVariable(0));

    // An index naming no variable is refused with the reason: the file is damaged, and a script's
    // cacheEffect goes on without it.
    for (const s32 index : {-1, -9, 1, 0x7FFFFFFF}) {
        std::string bytes(4, '\0');
        memcpy(bytes.data(), &index, 4);
        CInStreamMemory in(bytes.data(), 4);
        EXPECT_FALSE(effect->readAndAssignVariableBinary(&read, in, error));
        EXPECT_EQ(std::string(error), "Variable with " + std::to_string(index) + " index not found in effect");
        EXPECT_EQ(read, effect->getVariable(0));
    }
}

TEST(FloatVariables, CodeInputsLiveInTheInstance)
{
    SEffectVariableDesc floatInput = floats(eVortexaVariable_FloatCodeInput, 0.25f, -1.0f, 1.0f);
    floatInput.name = "Heat";
    SEffectVariableDesc vectorInput = variable(eVortexaVariable_VectorCodeInput);
    vectorInput.name = "Push";
    vectorInput.vectors[0][1] = 2.0f;
    // For a vector input this is the greatest length allowed, not a limit for each component.
    vectorInput.values[0] = 100.0f;
    SEffectVariableDesc orientInput = variable(eVortexaVariable_OrientCodeInput);
    orientInput.name = "Turn";
    orientInput.vectors[0][2] = 0.5f;
    SEffectVariableDesc colorInput = variable(eVortexaVariable_ColorCodeInput);
    colorInput.name = "Tint";
    colorInput.colors[0] = 0x80402010u;
    const auto effect = loadEffect({floatInput, floats(eVortexaVariable_FloatConstant, 1.0f), vectorInput, orientInput,
                                    colorInput});
    // The plain constant at index 1 is not counted, so variable indices and code input numbers
    // differ from there on.
    EXPECT_EQ(effect->getCodeInputCount(), 4);
    // The pointers can be const because setValue writes to the instance's slot and not to the
    // variable. Two instances of one effect can therefore hold different values.
    const auto* heat = static_cast<const CFloatCodeInput*>(effect->getVariable(0));
    const auto* push = static_cast<const CVectorCodeInput*>(effect->getVariable(2));
    const auto* turn = static_cast<const COrientCodeInput*>(effect->getVariable(3));
    const auto* tint = static_cast<const CColorCodeInput*>(effect->getVariable(4));
    // The name was stored as "Push", so this also checks that the lookup ignores case.
    EXPECT_EQ(effect->getVariableFromName("push"), push);
    EXPECT_EQ(effect->getVariableFromName("Missing"), nullptr);

    // Without a slot: the neutral values, and setting changes nothing.
    CEffectInstance bare;
    bare.effect = effect.get();
    heat->setValue(0.5f, &bare);
    EXPECT_EQ(heat->get(0.0f, &bare), 0.0f);
    EXPECT_EQ(heat->get(0.0f, nullptr), 0.0f);
    EXPECT_EQ(push->get(0.0f, &bare), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(turn->getAsEulerAngles(0.0f, &bare), CEulerAngles(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(tint->get(0.0f, &bare), 0xFFFFFFFFu);

    CEffectInstance instance;
    instance.useEffectHeap = false;
    instance.effect = effect.get();
    // Setup gives the instance its slots and fills them with the start values from the
    // descriptors, which the next four checks read back.
    ASSERT_TRUE(effect->setupEffectInstance(&instance));
    EXPECT_EQ(heat->get(0.0f, &instance), 0.25f);
    EXPECT_EQ(push->get(0.0f, &instance), CVector(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(turn->getAsEulerAngles(0.0f, &instance), CEulerAngles(0.0f, 0.0f, 0.5f));
    EXPECT_EQ(tint->get(0.0f, &instance), 0x80402010u);
    // The float is held to its range of -1 to 1, so 5 becomes 1 and -0.5 is kept.
    heat->setValue(5.0f, &instance);
    EXPECT_EQ(heat->get(0.0f, &instance), 1.0f);
    heat->setValue(-0.5f, &instance);
    EXPECT_EQ(heat->get(0.0f, &instance), -0.5f);
    // A vector that is too long keeps its direction and is cut to length 100. The one after it has
    // length 50 and passes unchanged.
    push->setValue(CVector(300.0f, 0.0f, 0.0f), &instance);
    EXPECT_EQ(push->get(0.0f, &instance), CVector(100.0f, 0.0f, 0.0f));
    push->setValue(CVector(0.0f, -30.0f, 40.0f), &instance);
    EXPECT_EQ(push->get(0.0f, &instance), CVector(0.0f, -30.0f, 40.0f));
    // Angles have no limit and are not wrapped; 9 and -9 come back exactly.
    turn->setValue(CEulerAngles(9.0f, -9.0f, 1.0f), &instance);
    EXPECT_EQ(turn->getAsEulerAngles(0.0f, &instance), CEulerAngles(9.0f, -9.0f, 1.0f));
}

TEST(FloatVariables, TheManagerSetsCodeInputsByName)
{
    TempDiscFolder disc;
    disc.write("fx/glow.vxb", buildEffectFile(SEffectFileDesc{}));
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(gVortexa->cacheEffect("glow", error, warnings));
    CEffect* const effect = gVortexa->getEffect("glow");
    SEffectVariableDesc floatInput = floats(eVortexaVariable_FloatCodeInput, 0.0f, 0.0f, 10.0f);
    floatInput.name = "Heat";
    SEffectVariableDesc vectorInput = variable(eVortexaVariable_VectorCodeInput);
    vectorInput.name = "Push";
    vectorInput.values[0] = 1.0f;
    SEffectVariableDesc orientInput = variable(eVortexaVariable_OrientCodeInput);
    orientInput.name = "Turn";
    const std::string bytes = buildEffectVariableList({floatInput, vectorInput, orientInput});
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    // The cached file has no inputs, so they are loaded into the effect from memory. This has to
    // come before startEffect, so that the instance is made from an effect that already has them.
    ASSERT_TRUE(effect->loadVariables(in, error));
    effect->cache();
    const int handle = gVortexa->startEffect("glow", 0, false);
    ASSERT_NE(handle, 0);
    CEffectInstance* const instance = gVortexa->getInstance(handle);
    const auto* heat = static_cast<const CFloatCodeInput*>(effect->getVariable(0));
    const auto* push = static_cast<const CVectorCodeInput*>(effect->getVariable(1));
    const auto* turn = static_cast<const COrientCodeInput*>(effect->getVariable(2));

    // A value outside the range still counts as set: 20 returns true and is stored as 10. False is
    // kept for a name that is not found or an input of another type than the value.
    EXPECT_TRUE(gVortexa->setEffectCodeInput(handle, "HEAT", 20.0f));
    EXPECT_EQ(heat->get(0.0f, instance), 10.0f);
    EXPECT_FALSE(gVortexa->setEffectCodeInput(handle, "Push", 3.0f));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(handle, "Nothing", 3.0f));
    EXPECT_TRUE(gVortexa->setEffectCodeInput(handle, "push", CVector(0.0f, 0.0f, 4.0f)));
    EXPECT_EQ(push->get(0.0f, instance), CVector(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(handle, "Heat", CVector(1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(gVortexa->setEffectCodeInput(handle, "Turn", CEulerAngles(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(turn->getAsEulerAngles(0.0f, instance), CEulerAngles(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(handle, "Push", CEulerAngles(1.0f, 2.0f, 3.0f)));
    // The vector offered to "Heat" above was refused, and it must not have disturbed the stored
    // float.
    EXPECT_EQ(heat->get(0.0f, instance), 10.0f);

    // The instance pointer must not be used from here on. The handle may still be passed in, and
    // the call then returns false.
    ASSERT_TRUE(gVortexa->killEffect(handle));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(handle, "Heat", 1.0f));
    CVortexa::ClearSDM();
}
