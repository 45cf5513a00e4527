// Vector, orientation and colour effect variables, and the random shape points they draw.
#include "effects/vortexa_color_variables.h"
#include "effects/vortexa_orient_variables.h"
#include "effects/vortexa_shapes.h"
#include "effects/vortexa_vector_variables.h"
#include "tests/effects/effect_test_support.h"

#include <cmath>

using namespace effect_test;

namespace {

// Used for expected values that are compared within a tolerance.
const float kPiF = 3.14159265f;

// Fills both vector slots, so one helper serves single vectors, ranges, boxes and bases with a
// variance. For orientation types x, y and z stand for pitch, heading and bank in radians.
SEffectVariableDesc vectors(s32 type, CVector a, CVector b = CVector(0.0f, 0.0f, 0.0f))
{
    SEffectVariableDesc desc = variable(type);
    desc.vectors[0][0] = a.x;
    desc.vectors[0][1] = a.y;
    desc.vectors[0][2] = a.z;
    desc.vectors[1][0] = b.x;
    desc.vectors[1][1] = b.y;
    desc.vectors[1][2] = b.z;
    return desc;
}

// The index must belong to a vector variable, since the cast is unchecked. For random kinds each
// call advances gRandomNumber, so the number and order of calls matter to any test that compares
// the state afterwards.
CVector vectorOf(const CEffect& effect, int index, float t = 0.0f)
{
    return static_cast<const CVectorBase*>(effect.getVariable(index))->get(t, nullptr);
}

// Angles come back in radians, also for the curves whose values are given in degrees.
CEulerAngles anglesOf(const CEffect& effect, int index, float t = 0.0f)
{
    return static_cast<const COrientBase*>(effect.getVariable(index))->getAsEulerAngles(t, nullptr);
}

u32 colorOf(const CEffect& effect, int index, float t = 0.0f)
{
    return static_cast<const CColorBase*>(effect.getVariable(index))->get(t, nullptr);
}

// The tolerance is absolute and applies to each component on its own, so tests with larger
// coordinates or more rounding pass a wider one.
void expectVectorNear(const CVector& actual, const CVector& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Shift 24 picks alpha, 16 red, 8 green and 0 blue. The result is an int, so expected values may
// be formed with negative offsets.
int channel(u32 color, int shift)
{
    return static_cast<int>((color >> shift) & 0xFF);
}

}  // namespace

// seed sets gRandomNumber and returns an SDraws that repeats the same sequence on its own copy of
// the state. The test computes the expected value from that copy, calls the variable, then
// compares the two states to prove how many numbers were drawn.
TEST(VectorVariables, RangeAndBoxDraws)
{
    // Minimum equals maximum, so every draw lands on the same point and the number of draws can be
    // checked apart from the values.
    SEffectVariableDesc surface = vectors(eVortexaVariable_VectorBox, CVector(1, 2, 3), CVector(1, 2, 3));
    surface.ints[0] = 1;
    SEffectVariableDesc faces = vectors(eVortexaVariable_VectorBox, CVector(0, 0, 0), CVector(1, 1, 1));
    faces.ints[0] = 1;
    const auto effect = loadEffect({
        vectors(eVortexaVariable_VectorRange, CVector(0, 0, 0), CVector(10, 20, 30)),
        vectors(eVortexaVariable_VectorBox, CVector(-1, 0, 2), CVector(1, 4, 3)),
        surface,
        faces,
    });
    SDraws draws = seed(31337);
    const float u = draws.u();
    // One draw serves all three components, which keeps the point on the segment between the ends.
    // From (0,0,0) to (10,20,30), u = 0.5 gives (5,10,15); hence y = 2x and z = 3x in the loop
    // below.
    expectVectorNear(vectorOf(*effect, 0), CVector(10.0f * u, 20.0f * u, 30.0f * u));
    for (int i = 0; i < 200; ++i) {
        const CVector p = vectorOf(*effect, 0);
        ASSERT_NEAR(p.y, 2.0f * p.x, 1e-4f);
        ASSERT_NEAR(p.z, 3.0f * p.x, 1e-4f);
    }

    draws = seed(5);
    // Inside a box each axis has its own draw, as minimum plus size times u: x runs from -1 over
    // 2, y from 0 over 4, z from 2 over 1. Separate statements fix the order x, y, z, which
    // function arguments would leave open.
    const float x = -1.0f + 2.0f * draws.u();
    const float y = 4.0f * draws.u();
    const float z = 2.0f + draws.u();
    expectVectorNear(vectorOf(*effect, 1), CVector(x, y, z));
    EXPECT_EQ(gRandomNumber, draws.state);

    draws = seed(6);
    EXPECT_EQ(vectorOf(*effect, 2), CVector(1, 2, 3));
    draws.raw();
    draws.raw();
    draws.raw();
    EXPECT_EQ(gRandomNumber, draws.state) << "the face and two components take three draws";

    // The face is the raw state mod 6: max x, min x, max y, min y, max z, min z.
    for (u32 start = 1; start < 40; ++start) {
        draws = seed(start);
        const u32 face = draws.raw() % 6;
        const float first = draws.u();
        const float second = draws.u();
        // An even face is the maximum side and an odd one the minimum. Face 3, for instance, pins
        // y to 0 and gives (first, 0, second): the two free axes take their draws in x, y, z
        // order, skipping the pinned one.
        const float bound = (face & 1) == 0 ? 1.0f : 0.0f;
        const CVector expected = face < 2   ? CVector(bound, first, second)
                                 : face < 4 ? CVector(first, bound, second)
                                            : CVector(first, second, bound);
        EXPECT_EQ(vectorOf(*effect, 3), expected) << "face " << face;
    }
}

TEST(VectorVariables, SpheresAndTurnedDirections)
{
    // With radius zero the point must be exactly the centre, whatever is drawn.
    SEffectVariableDesc point = vectors(eVortexaVariable_VectorSphere, CVector(3, -1, 2));
    point.values[0] = 0.0f;
    SEffectVariableDesc shell = vectors(eVortexaVariable_VectorSphere, CVector(1, 1, 1));
    shell.values[0] = 2.0f;
    // This flag keeps points on the surface, at distance 2 from the centre; the ball below leaves
    // it unset and may fall anywhere within its radius.
    shell.ints[0] = 1;
    SEffectVariableDesc ball = vectors(eVortexaVariable_VectorSphere, CVector(0, 0, 0));
    ball.values[0] = 1.0f;
    SEffectVariableDesc still = vectors(eVortexaVariable_VectorPerturb, CVector(0, 2, 0));
    SEffectVariableDesc wide = vectors(eVortexaVariable_VectorPerturb, CVector(0, 2, 0));
    wide.values[0] = 180.0f;
    const auto effect = loadEffect({point, shell, ball, still, wide});

    seed(8);
    EXPECT_EQ(vectorOf(*effect, 0), CVector(3, -1, 2));
    for (int i = 0; i < 500; ++i) {
        ASSERT_NEAR((vectorOf(*effect, 1) - CVector(1, 1, 1)).length(), 2.0f, 1e-3f);
        ASSERT_LE(vectorOf(*effect, 2).length(), 1.0001f);
    }
    // The surface point is made from two draws: z, then the angle.
    SDraws draws = seed(77);
    const float z = draws.s();
    const float theta = 6.2831855f * draws.u();
    // a is the radius of the circle at height z, so that a squared plus z squared is 1: z = 0.6
    // gives a = 0.8. The unit point is then scaled by the radius 2 and moved to the centre
    // (1,1,1).
    const float a = std::sqrt(1.0f - z * z);
    expectVectorNear(vectorOf(*effect, 1), CVector(1.0f + 2.0f * a * std::cos(theta), 1.0f + 2.0f * a * std::sin(theta),
                                                   1.0f + 2.0f * z),
                     1e-4f);

    draws = seed(9);
    // A zero angle must return the direction untouched, length 2 included, and leave the random
    // state as it was.
    EXPECT_EQ(vectorOf(*effect, 3), CVector(0, 2, 0));
    EXPECT_EQ(gRandomNumber, draws.state) << "no turn, no draw";
    bool below = false;
    for (int i = 0; i < 500; ++i) {
        const CVector v = vectorOf(*effect, 4);
        ASSERT_NEAR(v.length(), 2.0f, 1e-3f);
        // For a vector of length 2 that started along +y, y below -1 means a turn of more than 120
        // degrees. One such result in 500 is enough; the length must hold in every one.
        below = below || v.y < -1.0f;
    }
    EXPECT_TRUE(below) << "a turn of up to 180 degrees reaches the far side";
}

TEST(VectorVariables, ShapePointsFallBackAfterElevenMisses)
{
    // Find a state whose next eleven triples all miss the ball, as the fallback needs.
    u32 start = 1;
    // A random triple misses the ball with a chance of 1 - pi/6, about 0.476, so eleven misses in
    // a row come about once in 3500 starts. The search has no upper limit and ends at the first
    // such state. The probe works on its own state and leaves gRandomNumber alone.
    for (;; ++start) {
        SDraws probe(start);
        bool missed = true;
        for (int attempt = 0; attempt < 11 && missed; ++attempt) {
            const float x = probe.s();
            const float y = probe.s();
            const float z = probe.s();
            missed = x * x + y * y + z * z > 1.0f;
        }
        if (missed) {
            break;
        }
    }
    SDraws draws = seed(start);
    // Declared outside the loop because the fallback reuses the last triple, the eleventh, and
    // draws nothing more. The state comparison at the end confirms the 33 draws.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (int attempt = 0; attempt < 11; ++attempt) {
        x = draws.s();
        y = draws.s();
        z = draws.s();
    }
    // The fallback turns the failed triple into a point inside the ball: x becomes the height, y
    // in -1..1 becomes an angle in 0..2 pi, and z becomes the distance k. z = -1 gives k = 1 and z
    // = 1 gives k = 0. The fmax calls keep rounding from putting a negative number under the root.
    const float a = std::sqrt(std::fmax(0.0f, 1.0f - x * x));
    const float theta = kPiF * y + kPiF;
    const float k = 1.0f - std::sqrt(std::fmax(0.0f, 0.5f * z + 0.5f));
    // The first number drawn ends up in the z component, as k * x, not in x.
    expectVectorNear(vxaRandomPointInUnitSphere(), CVector(k * a * std::cos(theta), k * a * std::sin(theta), k * x),
                     1e-5f);
    EXPECT_EQ(gRandomNumber, draws.state);
}

TEST(VectorVariables, OrientAndLengthAndCurves)
{
    SEffectVariableDesc level = vectors(eVortexaVariable_OrientConstant, CVector(0, 0, 0));
    // A pitch of a quarter turn takes the forward direction +z to -y, which is why length 5 gives
    // (0,-5,0) below.
    SEffectVariableDesc down = vectors(eVortexaVariable_OrientConstant, CVector(kPiF / 2.0f, 0, 0));
    SEffectVariableDesc five = variable(eVortexaVariable_FloatConstant);
    five.values[0] = 5.0f;
    SEffectVariableDesc forward = variable(eVortexaVariable_VectorOrientAndLength);
    // ints[0] is the index of the orientation and ints[1] that of the length, so both records
    // share the length held by variable 2.
    forward.ints[0] = 0;
    forward.ints[1] = 2;
    SEffectVariableDesc downward = variable(eVortexaVariable_VectorOrientAndLength);
    downward.ints[0] = 1;
    downward.ints[1] = 2;
    // The direction has length 5 and is normalised before scaling: (0,3,4) at length 10 becomes
    // (0,6,8).
    SEffectVariableDesc byLength = vectors(eVortexaVariable_VectorLengthByTime, CVector(0, 3, 4));
    byLength.curves[0] = constantCurve(10.0f);
    // A zero vector cannot be normalised; the result must be zero and not a division by zero.
    SEffectVariableDesc noDirection = vectors(eVortexaVariable_VectorLengthByTime, CVector(0, 0, 0));
    noDirection.curves[0] = constantCurve(10.0f);
    SEffectVariableDesc byTime = variable(eVortexaVariable_VectorByTime);
    // With 1 as its second argument the curve's constant is multiplied by time, so it gives 3 at
    // time 3, while the plain -2 beside it stays -2. The keys of z are three quarters of the way
    // from 0 to 8 at that time, which gives 6.
    byTime.curves[0] = constantCurve(1.0f, 1);
    byTime.curves[1] = constantCurve(-2.0f);
    byTime.curves[2].kind = 1;
    byTime.curves[2].curve.keys = {{0.0f, 0.0f}, {4.0f, 8.0f}};
    SEffectVariableDesc constants = variable(eVortexaVariable_VectorOrientAndLength);
    // Negative references pick built-in constants: -5 an orientation that leaves forward at +z,
    // and -3 the length one. Together they give (0,0,1).
    constants.ints[0] = -5;
    constants.ints[1] = -3;
    const auto effect =
        loadEffect({level, down, five, forward, downward, byLength, noDirection, byTime, constants});
    expectVectorNear(vectorOf(*effect, 3), CVector(0, 0, 5));
    expectVectorNear(vectorOf(*effect, 4), CVector(0, -5, 0));
    expectVectorNear(vectorOf(*effect, 5), CVector(0, 6, 8));
    EXPECT_EQ(vectorOf(*effect, 6), CVector(0, 0, 0));
    expectVectorNear(vectorOf(*effect, 7, 3.0f), CVector(3, -2, 6));
    expectVectorNear(vectorOf(*effect, 8), CVector(0, 0, 1));

    // Removing a variable points the references at the constants of its family.
    effect->removeVariablePointer(effect->getVariable(2));
    // Removing the pointer does not shift the list, so index 3 still means forward and index 4
    // downward. Only references to the removed variable change; the orientation of forward stays
    // on variable 0.
    auto* changed = static_cast<CVectorOrientAndLength*>(effect->getVariable(3));
    EXPECT_EQ(changed->length, kVortexaConstantZeroFloat);
    EXPECT_EQ(changed->orient, effect->getVariable(0));
    effect->removeVariablePointer(effect->getVariable(1));
    EXPECT_EQ(static_cast<CVectorOrientAndLength*>(effect->getVariable(4))->orient, kVortexaConstantZeroOrient);
}

TEST(OrientVariables, AnglesDrawnInPitchBankHeadingOrder)
{
    SEffectVariableDesc none = variable(eVortexaVariable_OrientRandom);
    SEffectVariableDesc all = variable(eVortexaVariable_OrientRandom);
    all.ints[0] = all.ints[1] = all.ints[2] = 1;
    SEffectVariableDesc headingOnly = variable(eVortexaVariable_OrientRandom);
    // The flags are in pitch, heading, bank order, and any nonzero word switches its angle on.
    headingOnly.ints[1] = 7;
    // Variance on pitch and bank only: the heading keeps its base without a draw.
    SEffectVariableDesc jitter = vectors(eVortexaVariable_OrientVariance, CVector(0.1f, 0.2f, 0.3f), CVector(1, 0, 2));
    SEffectVariableDesc byTime = variable(eVortexaVariable_OrientByTime);
    // Curve values are in degrees and results in radians, so 90, -45 and 180 must come out as
    // pi/2, -pi/4 and pi.
    byTime.curves[0] = constantCurve(90.0f);
    byTime.curves[1] = constantCurve(-45.0f);
    byTime.curves[2] = constantCurve(180.0f);
    const auto effect = loadEffect({none, all, headingOnly, jitter, byTime,
                                    vectors(eVortexaVariable_OrientConstant, CVector(0.3f, -1.2f, 2.0f))});
    const float pi = 3.1415927f;
    const float twoPi = 6.2831855f;

    SDraws draws = seed(11);
    EXPECT_EQ(anglesOf(*effect, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(gRandomNumber, draws.state);

    draws = seed(12);
    // Each angle is -pi + 2 pi u, drawn as pitch, bank, heading. That differs from the pitch,
    // heading, bank order of the fields, so swapping these lines would break the expected values.
    const float pitch = -pi + twoPi * draws.u();
    const float bank = -pi + twoPi * draws.u();
    const float heading = -pi + twoPi * draws.u();
    const CEulerAngles drawn = anglesOf(*effect, 1);
    EXPECT_FLOAT_EQ(drawn.pitch, pitch);
    EXPECT_FLOAT_EQ(drawn.bank, bank);
    EXPECT_FLOAT_EQ(drawn.heading, heading);

    draws = seed(13);
    const CEulerAngles turned = anglesOf(*effect, 2);
    EXPECT_FLOAT_EQ(turned.heading, -pi + twoPi * draws.u());
    EXPECT_EQ(turned.pitch, 0.0f);
    EXPECT_EQ(turned.bank, 0.0f);
    EXPECT_EQ(gRandomNumber, draws.state);

    draws = seed(14);
    // The variance scales a draw in -1..1 that is added to the base, so pitch lies within 0.1 plus
    // or minus 1. The second draw goes to bank, since a heading with zero variance uses none.
    const float jitteredPitch = 0.1f + 1.0f * draws.s();
    const float jitteredBank = 0.3f + 2.0f * draws.s();
    const CEulerAngles jittered = anglesOf(*effect, 3);
    EXPECT_FLOAT_EQ(jittered.pitch, jitteredPitch);
    EXPECT_EQ(jittered.heading, 0.2f);
    EXPECT_FLOAT_EQ(jittered.bank, jitteredBank);
    EXPECT_EQ(gRandomNumber, draws.state);

    const CEulerAngles timed = anglesOf(*effect, 4);
    EXPECT_FLOAT_EQ(timed.pitch, pi / 2.0f);
    EXPECT_FLOAT_EQ(timed.heading, -pi / 4.0f);
    EXPECT_FLOAT_EQ(timed.bank, pi);

    // Matrices: the constant's was made when read; a random kind draws afresh for its matrix.
    CMatrix expected;
    expected.genMatrix(CEulerAngles(0.3f, -1.2f, 2.0f));
    EXPECT_TRUE(static_cast<const COrientBase*>(effect->getVariable(5))->getAsMatrix(0.0f, nullptr) == expected);
    draws = seed(15);
    // Bank and heading are assigned afterwards in their own statements so that the draws happen in
    // the variable's order. As constructor arguments they would have no fixed order of evaluation.
    CEulerAngles again(-pi + twoPi * draws.u(), 0.0f, 0.0f);
    again.bank = -pi + twoPi * draws.u();
    again.heading = -pi + twoPi * draws.u();
    expected.genMatrix(again);
    // The angles are drawn afresh, so the compiler may round them otherwise than this test does.
    EXPECT_TRUE(static_cast<const COrientBase*>(effect->getVariable(1))
                    ->getAsMatrix(0.0f, nullptr)
                    .isEqualToWithinTolerance(expected, 1e-5f));
    EXPECT_EQ(gRandomNumber, draws.state);
}

TEST(ColorVariables, RangesHslAndTracks)
{
    SEffectVariableDesc greys = variable(eVortexaVariable_ColorRange);
    greys.colors[0] = 0xFF000000u;
    greys.colors[1] = 0xFFFFFFFFu;
    SEffectVariableDesc fade = variable(eVortexaVariable_ColorRange);
    // Alpha and green fall while red and blue rise, so one draw tests offsets of both signs.
    fade.colors[0] = 0xFF80FF10u;
    fade.colors[1] = 0x00FF0090u;
    // With no variance the colour still makes the trip through HSL and back, which may move a
    // channel by one; the check allows for that.
    SEffectVariableDesc same = variable(eVortexaVariable_ColorHSLVariance);
    same.colors[0] = 0x80C86432u;
    // A grey has no saturation, so however far the hue swings the colour must not change.
    SEffectVariableDesc grey = variable(eVortexaVariable_ColorHSLVariance);
    grey.colors[0] = 0xFF808080u;
    grey.values[0] = 170.0f;
    SEffectVariableDesc oneKey = variable(eVortexaVariable_ColorConstantCurve);
    oneKey.track.mode = 0;
    oneKey.track.keys = {{5.0f, 1.0f, 0.5f, 0.25f, 0.0f}};
    SEffectVariableDesc once = variable(eVortexaVariable_ColorConstantCurve);
    once.track.keys = {{0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    SEffectVariableDesc loud = variable(eVortexaVariable_ColorConstantCurve);
    // Mode 2 with two equal keys makes the result independent of how the keys are blended, leaving
    // only the clamping to test: red 2.0 must give FF and green -1.0 must give 00.
    loud.track.mode = 2;
    loud.track.keys = {{0.0f, 1.0f, 2.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f, -1.0f, 0.0f}};
    // Same keys as once but mode 0, which takes the first key at time 1 where once blends halfway.
    SEffectVariableDesc firstKey = once;
    firstKey.track.mode = 0;
    SEffectVariableDesc empty = variable(eVortexaVariable_ColorConstantCurve);
    SEffectVariableDesc wild = variable(eVortexaVariable_ColorHSLVariance);
    wild.colors[0] = 0x80C86432u;
    wild.values[0] = 1e30f;
    SEffectVariableDesc endless = wild;
    endless.values[0] = INFINITY;
    const auto effect = loadEffect({greys, fade, same, grey, oneKey, once, loud, firstKey, empty, wild, endless});

    SDraws draws = seed(21);
    const float u = draws.u();
    // The draw is cut to a whole step and multiplied by 0x010101 to copy it into red, green and
    // blue: u = 0.5 gives 127 and the colour 0xFF7F7F7F.
    const int step = static_cast<int>(u * 255.0f);
    EXPECT_EQ(colorOf(*effect, 0), 0xFF000000u | static_cast<u32>(step * 0x010101));
    for (int i = 0; i < 300; ++i) {
        const u32 c = colorOf(*effect, 0);
        ASSERT_EQ(channel(c, 16), channel(c, 8));
        ASSERT_EQ(channel(c, 8), channel(c, 0));
        ASSERT_EQ(channel(c, 24), 0xFF);
    }
    draws = seed(22);
    const float v = draws.u();
    const u32 blended = colorOf(*effect, 1);
    // One draw blends all four channels, and the offset is cut toward zero before it is added. At
    // v = 0.5 alpha is 255 - 127 = 128; cutting the sum instead would give 127.
    EXPECT_EQ(channel(blended, 24), 0xFF + static_cast<int>(v * -255.0f));
    EXPECT_EQ(channel(blended, 16), 0x80 + static_cast<int>(v * 0x7F));
    EXPECT_EQ(channel(blended, 8), 0xFF + static_cast<int>(v * -0xFF));
    EXPECT_EQ(channel(blended, 0), 0x10 + static_cast<int>(v * 0x80));

    draws = seed(23);
    const u32 kept = colorOf(*effect, 2);
    for (const int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(channel(kept, shift), channel(0x80C86432u, shift), 1) << "shift " << shift;
    }
    draws.raw();
    draws.raw();
    draws.raw();
    EXPECT_EQ(gRandomNumber, draws.state) << "hue, saturation and lightness draw once each";
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(colorOf(*effect, 3), 0xFF808080u);
    }

    // A track with one key gives that key before, at and after its time. Channels are scaled by
    // 255 and cut down: 0.5 gives 7F and 0.25 gives 3F.
    for (const float t : {-4.0f, 5.0f, 60.0f}) {
        EXPECT_EQ(colorOf(*effect, 4, t), 0xFF7F3F00u);
    }
    EXPECT_EQ(colorOf(*effect, 5, 1.0f), 0xFF7F7F7Fu);
    // Time 9 is past the last key at 2, and this track holds its last colour instead of starting
    // over.
    EXPECT_EQ(colorOf(*effect, 5, 9.0f), 0xFFFFFFFFu);
    EXPECT_EQ(colorOf(*effect, 6, 0.5f), 0xFFFF0000u) << "channels beyond 0..1 stay in their own byte";
    EXPECT_EQ(colorOf(*effect, 7, 1.0f), 0xFF000000u);
    // A track without keys yields opaque white.
    EXPECT_EQ(colorOf(*effect, 8, 1.0f), 0xFFFFFFFFu);
    // A hue variance too large for its offset to be reduced in floats, or an infinite one, still gives
    // a colour, with the base's alpha.
    for (const int huge : {9, 10}) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(channel(colorOf(*effect, huge), 24), 0x80) << huge;
        }
    }
}
