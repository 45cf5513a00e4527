// Variable records as the effect writer makes them: every kind reads back field for field, and
// damaged counts, versions and types fail as they should.
#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "sdk/os/os_host.h"
#include "tests/effects/effect_test_support.h"
#include "tools/lib/assets/asset_writer.h"

using namespace effect_test;

namespace {

// Kind 1 makes expectCurve compare the keys. The argument goes to the curve's own mode, while the
// outer mode stays 1: keyFrames(2, ...) must read back as mode 1 with keyFrames.type 2, so a
// reader that swapped the two words would be caught.
SDynamicFloatDesc keyFrames(s32 mode, std::vector<std::pair<float, float>> keys)
{
    SDynamicFloatDesc desc;
    desc.kind = 1;
    desc.mode = 1;
    desc.curve.mode = mode;
    desc.curve.keys = std::move(keys);
    return desc;
}

// Kind 2 sends expectCurve to its waveform branch. The outer mode is fixed at 3 and is separate
// from the wave's type, so waveform(6, ...) must come back as mode 3 with waveform.type 6.
SDynamicFloatDesc waveform(s32 type, float bias, float amplitude, float frequency, float phase)
{
    SDynamicFloatDesc desc;
    desc.kind = 2;
    desc.mode = 3;
    desc.waveform.type = type;
    desc.waveform.bias = bias;
    desc.waveform.amplitude = amplitude;
    desc.waveform.frequency = frequency;
    desc.waveform.phaseShift = phase;
    return desc;
}

// Values fill the slots from 0 in list order, and what each slot means depends on the type:
// make(8, {0.5, -3, 9}) reads back as default, minimum and maximum. There is no bounds check, so
// the list must not be longer than desc.values.
SEffectVariableDesc make(s32 type, std::initializer_list<float> values = {})
{
    SEffectVariableDesc desc = variable(type);
    int i = 0;
    for (const float value : values) {
        desc.values[i++] = value;
    }
    return desc;
}

// The same three slots serve vectors and orientations; for an orientation, x, y and z read back as
// pitch, heading and bank. Kinds with two triples, such as a range or a base with its variance,
// use slot 0 and slot 1.
void setVector(SEffectVariableDesc& desc, int slot, float x, float y, float z)
{
    desc.vectors[slot][0] = x;
    desc.vectors[slot][1] = y;
    desc.vectors[slot][2] = z;
}

// Only the payload chosen by the expected kind is compared, because a record carries just that
// one. A kind other than 0 or 1 is taken as a waveform, so callers must pass kinds 0 to 2.
void expectCurve(const CDynamicFloat& actual, const SDynamicFloatDesc& expected)
{
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.mode, expected.mode);
    // A start time is not part of the description; a freshly loaded curve must have it at zero.
    EXPECT_EQ(actual.startTime, 0.0f);
    if (expected.kind == 0) {
        EXPECT_EQ(actual.constantValue, expected.constant);
    } else if (expected.kind == 1) {
        EXPECT_EQ(actual.keyFrames.type, expected.curve.mode);
        // A differing count must end the helper here, or the loop would index past the end of
        // expected.curve.keys. ASSERT returns from this function only, so the calling test carries
        // on with its next check.
        ASSERT_EQ(actual.keyFrames.keys.n(), static_cast<int>(expected.curve.keys.size()));
        for (int i = 0; i < actual.keyFrames.keys.n(); ++i) {
            EXPECT_EQ(actual.keyFrames.keys[i].time, expected.curve.keys[i].first);
            EXPECT_EQ(actual.keyFrames.keys[i].value, expected.curve.keys[i].second);
        }
    } else {
        EXPECT_EQ(actual.waveform.type, expected.waveform.type);
        EXPECT_EQ(actual.waveform.bias, expected.waveform.bias);
        EXPECT_EQ(actual.waveform.amplitude, expected.waveform.amplitude);
        EXPECT_EQ(actual.waveform.frequency, expected.waveform.frequency);
        EXPECT_EQ(actual.waveform.phaseShift, expected.waveform.phaseShift);
    }
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. The cast
// therefore goes ahead even after a type mismatch, and T must be the class that belongs to the
// type passed. The reference points into the effect and is valid only while the effect keeps that
// variable.
template <typename T>
const T& as(const CEffect& effect, int index, EVortexaVariableType type)
{
    const CVortexaVariable* const variable = effect.getVariable(index);
    EXPECT_EQ(variable->getType(), type);
    // Each loaded variable must point back to the effect that holds it, not merely be reachable
    // from it.
    EXPECT_EQ(variable->getOwner(), &effect);
    return *static_cast<const T*>(variable);
}

}  // namespace

TEST(VariableRecords, EveryKindReadsBackFieldForField)
{
    // The position in this vector becomes the variable's index in the loaded effect. The checks
    // below and the references inside orientAndLength use those indexes as plain numbers, so a
    // record inserted in the middle shifts all that follow; a new one is best added at the end.
    // The types run from 2 to 33 without 12, 22 and 27, which gives 29 records.
    std::vector<SEffectVariableDesc> all;
    all.push_back(make(2, {1.5f}));
    all.push_back(make(3, {-2.0f, 7.0f}));
    all.push_back(make(4, {3.0f, 0.25f}));
    all.push_back(make(5, {-1.0f, 4.0f}));
    SEffectVariableDesc distribution = make(6);
    // The weights 0.5, 0 and 2 neither add up to one nor avoid zero, and must still read back
    // unchanged: loading neither normalises them nor drops the zero entry.
    distribution.pairs = {{1.0f, 0.5f}, {2.0f, 0.0f}, {3.0f, 2.0f}};
    all.push_back(distribution);
    SEffectVariableDesc densityCurve = make(7);
    // Out of order on purpose, with x = 4 twice. The densities 1 and 3 tell the twins apart, so a
    // sort that did not keep equal points in file order would show.
    densityCurve.pairs = {{4.0f, 1.0f}, {-1.0f, 2.0f}, {4.0f, 3.0f}, {0.0f, 4.0f}};
    all.push_back(densityCurve);
    SEffectVariableDesc floatInput = make(8, {0.5f, -3.0f, 9.0f});
    floatInput.name = "FlameHeight";
    all.push_back(floatInput);
    SEffectVariableDesc constantCurveVariable = make(9);
    constantCurveVariable.curves[0] = keyFrames(2, {{0.0f, 1.0f}, {0.5f, -1.0f}, {1.0f, 3.0f}});
    all.push_back(constantCurveVariable);
    SEffectVariableDesc rangeCurve = make(10);
    // The two ends use different curve kinds, so the reader must take the second curve from where
    // the first really ended and cannot assume a fixed size.
    rangeCurve.curves[0] = constantCurve(-6.0f, 1);
    rangeCurve.curves[1] = waveform(3, 1.0f, 2.0f, 0.5f, 0.25f);
    all.push_back(rangeCurve);
    SEffectVariableDesc varianceCurve = make(11, {0.75f});
    varianceCurve.curves[0] = waveform(6, -1.0f, 0.5f, 2.0f, 0.0f);
    all.push_back(varianceCurve);
    SEffectVariableDesc vectorConstant = make(13);
    setVector(vectorConstant, 0, 1.0f, 2.0f, 3.0f);
    all.push_back(vectorConstant);
    SEffectVariableDesc vectorRange = make(14);
    setVector(vectorRange, 0, -1.0f, -2.0f, -3.0f);
    setVector(vectorRange, 1, 4.0f, 5.0f, 6.0f);
    all.push_back(vectorRange);
    SEffectVariableDesc box = make(15);
    setVector(box, 0, -4.0f, -5.0f, -6.0f);
    setVector(box, 1, 7.0f, 8.0f, 9.0f);
    // The flag is a whole word and any nonzero value counts as true, which 2 shows where 1 would
    // not; the sphere below covers the false case.
    box.ints[0] = 2;
    all.push_back(box);
    SEffectVariableDesc perturb = make(16, {30.0f});
    setVector(perturb, 0, 0.0f, 0.0f, -1.0f);
    all.push_back(perturb);
    SEffectVariableDesc sphere = make(17, {2.5f});
    setVector(sphere, 0, 1.0f, 0.0f, -1.0f);
    sphere.ints[0] = 0;
    all.push_back(sphere);
    SEffectVariableDesc vectorInput = make(18, {12.0f});
    vectorInput.name = "Wind";
    setVector(vectorInput, 0, 0.5f, 0.25f, 0.125f);
    all.push_back(vectorInput);
    SEffectVariableDesc orientAndLength = make(19);
    // References are written as indexes: 21 is orientVariance and 0 is the first float constant.
    // This record is number 16, so 21 lies ahead of it and can only be resolved to a variable once
    // the later records have been read.
    orientAndLength.ints[0] = 21;
    orientAndLength.ints[1] = 0;
    all.push_back(orientAndLength);
    SEffectVariableDesc lengthByTime = make(20);
    setVector(lengthByTime, 0, 0.0f, 1.0f, 1.0f);
    lengthByTime.curves[0] = keyFrames(1, {{0.0f, 2.0f}});
    all.push_back(lengthByTime);
    SEffectVariableDesc vectorByTime = make(21);
    // One curve of each kind, in x, y, z order. The three records differ in length, so an error in
    // reading one would spoil the next.
    vectorByTime.curves[0] = constantCurve(1.0f);
    vectorByTime.curves[1] = waveform(1, 0.0f, 1.0f, 1.0f, 0.0f);
    vectorByTime.curves[2] = keyFrames(0, {{1.0f, 1.0f}, {2.0f, 4.0f}});
    all.push_back(vectorByTime);
    SEffectVariableDesc orientConstant = make(23);
    setVector(orientConstant, 0, 0.1f, 0.2f, 0.3f);
    all.push_back(orientConstant);
    SEffectVariableDesc orientRandom = make(24);
    // The flags stand in the order pitch, heading, bank. Setting only the first shows that they
    // are not read in the order in which the angles are later drawn.
    orientRandom.ints[0] = 1;
    orientRandom.ints[1] = 0;
    orientRandom.ints[2] = 0;
    all.push_back(orientRandom);
    SEffectVariableDesc orientVariance = make(25);
    setVector(orientVariance, 0, 1.0f, 2.0f, 3.0f);
    setVector(orientVariance, 1, 0.1f, 0.2f, 0.3f);
    all.push_back(orientVariance);
    SEffectVariableDesc orientByTime = make(26);
    orientByTime.curves[0] = constantCurve(10.0f);
    orientByTime.curves[1] = constantCurve(20.0f, 1);
    orientByTime.curves[2] = waveform(4, 5.0f, 1.0f, 1.0f, 0.5f);
    all.push_back(orientByTime);
    SEffectVariableDesc colorConstant = make(28);
    // Four different bytes, so that any swap of channels or byte order would change the value.
    colorConstant.colors[0] = 0x11223344u;
    all.push_back(colorConstant);
    SEffectVariableDesc colorCurve = make(29);
    colorCurve.track.mode = 2;
    // Each key lists time, alpha, red, green, blue. The second key is the one checked, since
    // reaching it also proves the size of the first.
    colorCurve.track.keys = {{0.0f, 1.0f, 0.5f, 0.25f, 0.0f}, {3.0f, 0.0f, 0.1f, 0.2f, 0.3f}};
    all.push_back(colorCurve);
    SEffectVariableDesc orientInput = make(30);
    orientInput.name = "Aim";
    setVector(orientInput, 0, -0.5f, 0.5f, 1.5f);
    all.push_back(orientInput);
    SEffectVariableDesc colorInput = make(31);
    colorInput.name = "SauceColour";
    colorInput.colors[0] = 0xFF804020u;
    all.push_back(colorInput);
    SEffectVariableDesc hsl = make(32, {30.0f, 10.0f, 5.0f});
    hsl.colors[0] = 0xFF336699u;
    all.push_back(hsl);
    SEffectVariableDesc colorRange = make(33);
    colorRange.colors[0] = 0x10203040u;
    colorRange.colors[1] = 0x50607080u;
    all.push_back(colorRange);
    // Guards the hard-coded indexes below: a record added or dropped without updating them stops
    // the test here.
    ASSERT_EQ(all.size(), 29u);

    const auto effect = loadEffect(all);
    ASSERT_EQ(effect->getVariableCount(), 29);
    EXPECT_EQ(as<CFloatConstant>(*effect, 0, eVortexaVariable_FloatConstant).value, 1.5f);
    const auto& range = as<CFloatRange>(*effect, 1, eVortexaVariable_FloatRange);
    EXPECT_EQ(range.minimum, -2.0f);
    EXPECT_EQ(range.maximum, 7.0f);
    const auto& variance = as<CFloatVariance>(*effect, 2, eVortexaVariable_FloatVariance);
    EXPECT_EQ(variance.base, 3.0f);
    EXPECT_EQ(variance.variance, 0.25f);
    const auto& gaussian = as<CFloatGaussian>(*effect, 3, eVortexaVariable_FloatGaussian);
    EXPECT_EQ(gaussian.mean, -1.0f);
    EXPECT_EQ(gaussian.deviation, 4.0f);
    const auto& table = as<CFloatDistribution>(*effect, 4, eVortexaVariable_FloatDistribution);
    // Both lengths are asserted before the loop indexes the two arrays in step.
    ASSERT_EQ(table.values.n(), 3);
    ASSERT_EQ(table.weights.n(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table.values[i], distribution.pairs[i].first);
        EXPECT_EQ(table.weights[i], distribution.pairs[i].second);
    }
    // Points are kept by ascending x; equal x stay in file order.
    const auto& density = as<CFloatDistributionCurve>(*effect, 5, eVortexaVariable_FloatDistributionCurve);
    // The pairs were written as (4,1), (-1,2), (4,3), (0,4). Sorting moves -1 and 0 to the front
    // and leaves density 1 ahead of density 3 at x = 4.
    const SDistPoint sorted[] = {{-1.0f, 2.0f}, {0.0f, 4.0f}, {4.0f, 1.0f}, {4.0f, 3.0f}};
    ASSERT_EQ(density.points.n(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(density.points[i].x, sorted[i].x);
        EXPECT_EQ(density.points[i].density, sorted[i].density);
    }
    const auto& heat = as<CFloatCodeInput>(*effect, 6, eVortexaVariable_FloatCodeInput);
    EXPECT_STREQ(heat.getName(), "FlameHeight");
    EXPECT_EQ(heat.defaultValue, 0.5f);
    EXPECT_EQ(heat.minimum, -3.0f);
    EXPECT_EQ(heat.maximum, 9.0f);
    expectCurve(as<CFloatConstantCurve>(*effect, 7, eVortexaVariable_FloatConstantCurve).curve,
                constantCurveVariable.curves[0]);
    const auto& between = as<CFloatRangeCurve>(*effect, 8, eVortexaVariable_FloatRangeCurve);
    expectCurve(between.low, rangeCurve.curves[0]);
    expectCurve(between.high, rangeCurve.curves[1]);
    const auto& spread = as<CFloatVarianceCurve>(*effect, 9, eVortexaVariable_FloatVarianceCurve);
    expectCurve(spread.base, varianceCurve.curves[0]);
    EXPECT_EQ(spread.variance, 0.75f);

    // Vectors are compared exactly, here and below, because loading copies the floats without any
    // arithmetic.
    EXPECT_EQ(as<CVectorConstant>(*effect, 10, eVortexaVariable_VectorConstant).value, CVector(1, 2, 3));
    const auto& segment = as<CVectorRange>(*effect, 11, eVortexaVariable_VectorRange);
    EXPECT_EQ(segment.a, CVector(-1, -2, -3));
    EXPECT_EQ(segment.b, CVector(4, 5, 6));
    const auto& cube = as<CVectorBox>(*effect, 12, eVortexaVariable_VectorBox);
    EXPECT_EQ(cube.minimum, CVector(-4, -5, -6));
    EXPECT_EQ(cube.maximum, CVector(7, 8, 9));
    EXPECT_TRUE(cube.surface);
    const auto& turned = as<CVectorPerturb>(*effect, 13, eVortexaVariable_VectorPerturb);
    EXPECT_EQ(turned.direction, CVector(0, 0, -1));
    EXPECT_EQ(turned.maxAngle, 30.0f);
    const auto& ball = as<CVectorSphere>(*effect, 14, eVortexaVariable_VectorSphere);
    EXPECT_EQ(ball.centre, CVector(1, 0, -1));
    EXPECT_EQ(ball.radius, 2.5f);
    EXPECT_FALSE(ball.surface);
    const auto& wind = as<CVectorCodeInput>(*effect, 15, eVortexaVariable_VectorCodeInput);
    EXPECT_STREQ(wind.getName(), "Wind");
    EXPECT_EQ(wind.defaultValue, CVector(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(wind.maxLength, 12.0f);
    const auto& aimed = as<CVectorOrientAndLength>(*effect, 16, eVortexaVariable_VectorOrientAndLength);
    // Pointer equality shows that the index became the effect's own variable and not a copy of it.
    // It holds for 21, further down the list, as well as for 0, which was read earlier.
    EXPECT_EQ(aimed.orient, effect->getVariable(21));
    EXPECT_EQ(aimed.length, effect->getVariable(0));
    const auto& stretched = as<CVectorLengthByTime>(*effect, 17, eVortexaVariable_VectorLengthByTime);
    EXPECT_EQ(stretched.direction, CVector(0, 1, 1));
    expectCurve(stretched.length, lengthByTime.curves[0]);
    const auto& timed = as<CVectorByTime>(*effect, 18, eVortexaVariable_VectorByTime);
    expectCurve(timed.x, vectorByTime.curves[0]);
    expectCurve(timed.y, vectorByTime.curves[1]);
    expectCurve(timed.z, vectorByTime.curves[2]);

    const auto& fixed = as<COrientConstant>(*effect, 19, eVortexaVariable_OrientConstant);
    EXPECT_EQ(fixed.angles, CEulerAngles(0.1f, 0.2f, 0.3f));
    CMatrix rotation;
    rotation.genMatrix(CEulerAngles(0.1f, 0.2f, 0.3f));
    // The constant orientation also holds a matrix built from its angles. Exact equality works
    // because both matrices come from genMatrix with the same three floats.
    EXPECT_TRUE(fixed.matrix == rotation);
    const auto& spun = as<COrientRandom>(*effect, 20, eVortexaVariable_OrientRandom);
    EXPECT_TRUE(spun.randomPitch);
    EXPECT_FALSE(spun.randomHeading);
    EXPECT_FALSE(spun.randomBank);
    const auto& jittered = as<COrientVariance>(*effect, 21, eVortexaVariable_OrientVariance);
    EXPECT_EQ(jittered.base, CEulerAngles(1, 2, 3));
    EXPECT_EQ(jittered.variance, CEulerAngles(0.1f, 0.2f, 0.3f));
    const auto& rolling = as<COrientByTime>(*effect, 22, eVortexaVariable_OrientByTime);
    expectCurve(rolling.pitch, orientByTime.curves[0]);
    expectCurve(rolling.heading, orientByTime.curves[1]);
    expectCurve(rolling.bank, orientByTime.curves[2]);

    EXPECT_EQ(as<CColorConstant>(*effect, 23, eVortexaVariable_ColorConstant).color, 0x11223344u);
    const auto& track = as<CColorConstantCurve>(*effect, 24, eVortexaVariable_ColorConstantCurve).track;
    EXPECT_EQ(track.type, 2);
    ASSERT_EQ(track.keys.n(), 2);
    EXPECT_EQ(track.keys[1].time, 3.0f);
    EXPECT_EQ(track.keys[1].a, 0.0f);
    EXPECT_EQ(track.keys[1].r, 0.1f);
    EXPECT_EQ(track.keys[1].g, 0.2f);
    EXPECT_EQ(track.keys[1].b, 0.3f);
    // Index 25 holds type 30, an orientation that sits among the colours because the list follows
    // the type numbers and not the families.
    const auto& aim = as<COrientCodeInput>(*effect, 25, eVortexaVariable_OrientCodeInput);
    EXPECT_STREQ(aim.getName(), "Aim");
    EXPECT_EQ(aim.defaultValue, CEulerAngles(-0.5f, 0.5f, 1.5f));
    const auto& sauce = as<CColorCodeInput>(*effect, 26, eVortexaVariable_ColorCodeInput);
    EXPECT_STREQ(sauce.getName(), "SauceColour");
    EXPECT_EQ(sauce.defaultValue, 0xFF804020u);
    const auto& jitter = as<CColorHSLVariance>(*effect, 27, eVortexaVariable_ColorHSLVariance);
    EXPECT_EQ(jitter.base, 0xFF336699u);
    EXPECT_EQ(jitter.hueVariance, 30.0f);
    EXPECT_EQ(jitter.saturationVariance, 10.0f);
    EXPECT_EQ(jitter.lightnessVariance, 5.0f);
    const auto& blend = as<CColorRange>(*effect, 28, eVortexaVariable_ColorRange);
    EXPECT_EQ(blend.a, 0x10203040u);
    EXPECT_EQ(blend.b, 0x50607080u);

    // The four are FlameHeight, Wind, Aim and SauceColour, one for each family: float, vector,
    // orientation and colour.
    EXPECT_EQ(effect->getCodeInputCount(), 4);
    // The size must count the value and weight arrays as well as the object itself, so it exceeds
    // sizeof. The exact figure is not fixed by this test.
    EXPECT_GT(effect->getVariable(4)->getMemorySizeInBytes(), static_cast<int>(sizeof(CFloatDistribution)));
}

// Each case goes through loadError, which hands back the reason as text, so these failures are
// reported to the caller and leave the process running. Every reason names the class or list whose
// reading failed, and for a bad count also the number found.
TEST(VariableRecords, DamagedRecordsFailWithTheirReason)
{
    // Wraps a single record in a complete variable list, so that everything around the damaged
    // field is well formed.
    const auto list = [](const SEffectVariableDesc& desc) { return buildEffectVariableList({desc}); };
    SEffectVariableDesc tooManyEntries = variable(eVortexaVariable_FloatDistribution);
    tooManyEntries.pairs = {{1.0f, 1.0f}};
    // Sets the count written to the file apart from the one pair that really follows it, so the
    // record promises more data than it has.
    tooManyEntries.pairCount = 2;
    SEffectVariableDesc negativeEntries = tooManyEntries;
    negativeEntries.pairCount = -5;
    SEffectVariableDesc tooManyPoints = variable(eVortexaVariable_FloatDistributionCurve);
    // 0x10000000 points of two floats come to 2^31 bytes, which no longer fits a signed 32-bit
    // integer. The count has to be refused before such a product is relied on; the message prints
    // it as 268435456.
    tooManyPoints.pairCount = 0x10000000;
    SEffectVariableDesc tooManyKeys = variable(eVortexaVariable_FloatConstantCurve);
    // Without kind 1 the key frames would not be read at all and the false count would go
    // unnoticed.
    tooManyKeys.curves[0].kind = 1;
    tooManyKeys.curves[0].curve.keys = {{0.0f, 1.0f}};
    tooManyKeys.curves[0].curve.count = 3;
    SEffectVariableDesc tooManyColorKeys = variable(eVortexaVariable_ColorConstantCurve);
    // Two default keys are present, while the count claims the largest s32, 2147483647.
    tooManyColorKeys.track.keys = {{}, {}};
    tooManyColorKeys.track.count = 0x7FFFFFFF;
    SEffectVariableDesc wrongFamily = variable(eVortexaVariable_VectorOrientAndLength);
    // Negative references name built-in constants instead of entries in the list. -2 is a float
    // constant, hence "type 2" in the message, and cannot serve as an orientation. -3 is a valid
    // length, so only the first reference is at fault.
    wrongFamily.ints[0] = -2;
    wrongFamily.ints[1] = -3;
    std::string cutShort = list(variable(eVortexaVariable_VectorRange));
    // One byte short at the very end: everything before the last float is intact, and the reader
    // must still notice.
    cutShort.resize(cutShort.size() - 1);
    std::string cutCurve = list(tooManyKeys);
    // Eighteen is not a multiple of four, so the cut falls inside a 32-bit word of the curve's
    // header. Uncut, the same record fails on its key count; here it must fail earlier, as corrupt
    // data.
    cutCurve.resize(18);
    std::string manyVariables;
    // Three variables are announced but only one word follows, too little for even the three type
    // words, so the count itself is blamed and not the first record.
    put32(manyVariables, 3);
    put32(manyVariables, 2);

    // The last entry passes its length of 2 because its second byte is zero, and a string built
    // from the literal alone would end there. Two bytes are too few to hold the list's count.
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {list(tooManyEntries), "Bad CFloatDistribution entry count 2"},
        {list(negativeEntries), "Bad CFloatDistribution entry count -5"},
        {list(tooManyPoints), "Bad CFloatDistributionCurve point count 268435456"},
        {list(tooManyKeys), "Bad CKeyFrameControl key count 3"},
        {list(tooManyColorKeys), "Bad CKeyFramedARGB key count 2147483647"},
        {list(wrongFamily), "CVectorOrientAndLength refers to a variable of type 2, not an orientation variable"},
        {cutShort, "Corrupt CVectorRange binary data"},
        {cutCurve, "Corrupt CDynamicFloat binary data"},
        {manyVariables, "Bad effect variable count 3"},
        {std::string("\x01\x00", 2), "Corrupt effect variable list"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadError(c.bytes), c.reason);
    }
}

// Two ways of failing are kept apart: a wrong version ends the process with the fatal exit code,
// while an unknown type comes back from loadError as text.
TEST(VariableRecords, WrongVersionsStopAndTypesWithoutAKindAreRefused)
{
    SEffectVariableDesc dynamicVersion = variable(eVortexaVariable_FloatConstantCurve);
    dynamicVersion.curves[0].version = 2;
    SEffectVariableDesc curveVersion = variable(eVortexaVariable_FloatConstantCurve);
    // The inner version is reached only when the kind selects that payload, so this case needs
    // kind 1 and the waveform case below needs kind 2. The outer version stays valid in both.
    curveVersion.curves[0].kind = 1;
    curveVersion.curves[0].curve.version = 0;
    SEffectVariableDesc waveVersion = variable(eVortexaVariable_FloatConstantCurve);
    waveVersion.curves[0].kind = 2;
    waveVersion.curves[0].waveform.version = 3;
    SEffectVariableDesc trackVersion = variable(eVortexaVariable_ColorConstantCurve);
    trackVersion.track.version = 9;
    const struct {
        std::vector<SEffectVariableDesc> variables;
        const char* message;
    } cases[] = {
        {{dynamicVersion}, "Wrong CDynamicFloat binary version"},
        {{curveVersion}, "Wrong CKeyFrameControl binary version"},
        {{waveVersion}, "Wrong CWaveformControl binary version"},
        {{trackVersion}, "Wrong CKeyFramedARGB binary version"},
    };
    for (const auto& c : cases) {
        const std::string bytes = buildEffectVariableList(c.variables);
        // EXPECT_EXIT runs the load in a child process, so the stop does not end the test run. The
        // message is matched as a pattern against what the child writes to stderr.
        EXPECT_EXIT(loadError(bytes), testing::ExitedWithCode(sdk::os::kFatalExitCode), c.message);
    }
    // A type without a kind is a damaged file, refused with the type rather than a stop that spoke of
    // memory.
    for (const s32 type : {12, 0, 34, -1}) {
        EXPECT_EQ(loadError(buildEffectVariableList({variable(eVortexaVariable_FloatConstant), variable(type)})),
                  "Bad effect variable type " + std::to_string(type));
    }

    // A curve of a kind without one reads only its three words.
    SEffectVariableDesc odd = variable(eVortexaVariable_FloatConstantCurve);
    odd.curves[0].kind = 3;
    // The float constant after the odd curve is the real check: it is found only if the curve
    // consumed exactly its own words, leaving the reader at the start of the next record.
    const auto effect = loadEffect({odd, variable(eVortexaVariable_FloatConstant)});
    EXPECT_EQ(effect->getVariableCount(), 2);
}
