/*
 * Pins down the numbers that the math helpers produce: the random generator and the draws built on
 * it, angle wrapping and lagging, directions, launch velocities, box fitting and raw 4x4 arrays.
 * The fixture puts the shared generator state back before a test runs, and several tests also
 * write that state themselves to replay a sequence of draws. Expected values are worked constants,
 * or the same result reached by a second route, such as flying a launch velocity to its target or
 * multiplying a matrix by its inverse.
 */
#include "foundation/core/console_os.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"
#include "tests/foundation/math_test_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// Every test starts the shared generator from a known state.
class MathUtils : public testing::Test {
protected:
    // gtest calls this before each test body, so the draws a test sees do not depend on which
    // tests ran before it.
    void SetUp() override { gRandomNumber = 12345; }
};

TEST_F(MathUtils, GeneratorSequence)
{
    // A draw is state * 1103515245 + 12345 with the top bit cleared. From 1 that is 1103515245 +
    // 12345 = 1103527590, which then feeds the next draw.
    gRandomNumber = 1;
    const u32 fromOne[] = {1103527590u, 377401575u, 662824084u, 1147902781u, 2035015474u, 368800899u};
    for (u32 expected : fromOne) {
        EXPECT_EQ(randomNumber(), expected);
        // The value returned is also the whole stored state. The replays further down rely on
        // this: writing an earlier value back repeats the draws that followed it.
        EXPECT_EQ(gRandomNumber, expected);
    }
    // The top bit is cleared: 2 * 1103515245 + 12345 overflows 31 bits.
    gRandomNumber = 2;
    // 2 * 1103515245 + 12345 = 2207042835, and taking away 2^31 = 2147483648 leaves 59559187.
    EXPECT_EQ(randomNumber(), 59559187u);

    gRandomNumber = 12345;
    const u32 from12345[] = {1406932606u, 654583775u, 1449466924u, 229283573u, 1109335178u};
    for (u32 expected : from12345) {
        EXPECT_EQ(randomNumber(), expected);
    }

    gRandomNumber = 1;
    // The factor is 1 / 2^31, so the first draw gives about 0.5139. The next two lines go on with
    // the second and third draws from the sequence above: about -0.6485 on the -1 to 1 scale, and
    // about 13.087 between 10 and 20.
    EXPECT_FLOAT_EQ(randomUnit(), 1103527590.0f * 4.656612873077393e-10f);
    EXPECT_FLOAT_EQ(randomSigned(), 377401575.0f * 4.656612873077393e-10f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(fRand(10.0f, 20.0f), 10.0f + 4.656612873077393e-10f * (10.0f * 662824084.0f));
}

// A script may ask for a range wider than an int holds: its width once overflowed, and every draw
// came out as the lowest value.
TEST_F(MathUtils, ARangeWiderThanAnIntHoldsIsDrawnFromWhole)
{
    // The loop makes 200 counted draws from two ranges centred on or next to zero, so about 100
    // should be positive. Asking for more than 50 leaves ample room for chance, but fails if the
    // draws stick to the low end.
    int aboveZero = 0;
    for (int i = 0; i < 100; ++i) {
        const int wide = iRand(-2000000000, 2000000000);
        ASSERT_GE(wide, -2000000000);
        ASSERT_LE(wide, 2000000000);
        aboveZero += wide > 0 ? 1 : 0;
        const int whole = iRand(INT_MIN, INT_MAX);
        aboveZero += whole > 0 ? 1 : 0;
        ASSERT_GE(iRand(INT_MIN, INT_MIN + 1), INT_MIN);
    }
    EXPECT_GT(aboveZero, 50);
}

TEST_F(MathUtils, DrawsStayInTheirRanges)
{
    int counts[4] = {0, 0, 0, 0};
    int negative[3] = {0, 0, 0};
    const int kDraws = 40000;
    for (int i = 0; i < kDraws; ++i) {
        const float f = fRand(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
        const int k = iRand(0, 3);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 3);
        ++counts[k];
        const int n = iRand(-3, -1);
        ASSERT_GE(n, -3);
        ASSERT_LE(n, -1);
        // Shifts -3..-1 to the indexes 0..2: negative[0] counts the value -3 and negative[2]
        // counts -1.
        ++negative[n + 3];
        // A range of one value gives that value whatever the generator returns.
        ASSERT_EQ(iRand(5, 5), 5);
    }
    // Each value takes a quarter of the unit interval. Below zero the draw truncates toward zero, so
    // each value's interval lands on the next value up: the lowest almost never comes, the highest
    // takes two shares.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(counts[k], kDraws / 4, kDraws / 50) << k;
    }
    // With three values v runs from -3 towards 0. Just v = -3 itself gives -3, the third above it
    // up to -2 gives -2, and the remaining two thirds give -1. In 40000 draws that means fewer
    // than 40, about 13333 and about 26667.
    EXPECT_LT(negative[0], kDraws / 1000);
    EXPECT_NEAR(negative[1], kDraws / 3, kDraws / 50);
    EXPECT_NEAR(negative[2], 2 * kDraws / 3, kDraws / 50);
}

TEST_F(MathUtils, IRandTruncatesTowardZero)
{
    // Each case: the state before the draw, the range, the result.
    struct Case {
        u32 seed;
        int lo;
        int hi;
        int expected;
    };
    // The draw is v = lo + (hi - lo + 1) * r / 2^31, then truncated. For -5..5 and r = 1406932606
    // the fraction is 0.65515, so v = -5 + 11 * 0.65515 = 2.206 and the result is 2.
    const Case cases[] = {
        {0, -10, 10, -9},       // r = 12345: v = -9.99988 truncates to -9, not -10
        {1, -10, 10, 0},        // r = 1103527590: v = 0.79 truncates to 0
        {12345, -5, 5, 2},      // r = 1406932606: v = 2.206
        {2, -3, -1, -2},        // r = 59559187: v = -2.91 truncates to -2
    };
    for (const Case& c : cases) {
        gRandomNumber = c.seed;
        EXPECT_EQ(iRand(c.lo, c.hi), c.expected) << c.seed << " " << c.lo << ".." << c.hi;
    }
}

TEST_F(MathUtils, RandChoiceDrawsOnlyForPositiveWeights)
{
    const float firstOnly[] = {1, 0, 0};
    EXPECT_EQ(randChoice(3, firstOnly), 0);
    // Index 0 is accepted without a draw and the zero weights after it take none, so the state
    // still holds the fixture's seed.
    EXPECT_EQ(gRandomNumber, 12345u);

    const float secondOnly[] = {0, 1};
    EXPECT_EQ(randChoice(2, secondOnly), 1);
    // A positive weight at index 1 costs one draw even though index 0 weighs nothing. The state
    // has moved one step, to the first value that follows 12345 in GeneratorSequence.
    EXPECT_EQ(gRandomNumber, 1406932606u);

    // With a count of 1 the second weight is outside the array as seen by the call, so index 0
    // comes back although its own weight is 0, again without a draw.
    EXPECT_EQ(randChoice(1, secondOnly), 0);
    EXPECT_EQ(gRandomNumber, 1406932606u);

    const float weights[] = {1, 2, 1};
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 20000; ++i) {
        ++counts[randChoice(3, weights)];
    }
    // The weights add up to 4, so 20000 choices should split into a quarter, a half and a quarter.
    EXPECT_NEAR(counts[0], 5000, 400);
    EXPECT_NEAR(counts[1], 10000, 400);
    EXPECT_NEAR(counts[2], 5000, 400);
}

TEST_F(MathUtils, WrapAndLag)
{
    struct WrapCase {
        float in;
        float out;
        float tolerance;
    };
    // Both pi and -pi come back unchanged with a tolerance of 0, so the range is closed at either
    // end. Other inputs move by whole turns: 7 - 6.2832 = 0.7168, and 100 - 16 turns = -0.531. The
    // last case has a looser tolerance because neighbouring floats near 100 are already about
    // 7.6e-6 apart.
    const WrapCase wraps[] = {
        {3 * kPi / 2, -kHalfPi, 1e-6f},
        {kPi, kPi, 0},
        {-kPi, -kPi, 0},
        {0.5f, 0.5f, 0},
        {7.0f, 7.0f - kTwoPi, 1e-6f},
        {-4.0f, -4.0f + kTwoPi, 1e-6f},
        {100.0f, 100.0f - 16 * kTwoPi, 1e-4f},
    };
    for (const WrapCase& c : wraps) {
        EXPECT_NEAR(wrapPi(c.in), c.out, c.tolerance) << c.in;
    }
    // -7 pi lands on the seam: either end of it within float precision.
    EXPECT_NEAR(fabsf(wrapPi(-7 * kPi)), kPi, 1e-5f);
    // The Euler overload wraps its angles one by one: pitch 7 becomes 0.7168, heading -4 becomes
    // 2.2832 and bank 0.5 is in range already.
    EXPECT_TRUE(
        anglesNear(wrapPi(CEulerAngles(7.0f, -4.0f, 0.5f)), CEulerAngles(7.0f - kTwoPi, -4.0f + kTwoPi, 0.5f), 1e-6f));

    struct LagCase {
        float target, rate, current, dt;
        float expected;
    };
    // The result is current + (target - current) * rate * dt: 0 + 10 * 2 * 0.25 = 5. When rate *
    // dt reaches 1, or the rate is zero or negative, the target itself comes back.
    const LagCase lags[] = {
        {10, 2, 0, 0.25f, 5}, {10, 4, 0, 0.25f, 10}, {10, 0, 0, 0.25f, 10}, {10, -1, 0, 0.25f, 10}, {-4, 1, 4, 0.5f, 0},
    };
    for (const LagCase& c : lags) {
        EXPECT_FLOAT_EQ(lag(c.target, c.rate, c.current, c.dt), c.expected);
    }
    // The difference is wrapped before it is scaled. From 3 to -3 it is -6, which wraps to 0.2832;
    // a quarter of that is 0.0708, giving 3.0708. With a rate of 0 the target is returned in
    // wrapped form, 7 as 0.7168.
    const LagCase angleLags[] = {
        // From 3 toward -3 the short way, through pi.
        {-3, 1, 3, 0.25f, 3.0708f},
        {-3, 4, 3, 0.25f, -3},
        {7.0f, 0, 0, 0.25f, 7.0f - kTwoPi},
        {1, 2, 0, 0.25f, 0.5f},
    };
    for (const LagCase& c : angleLags) {
        EXPECT_NEAR(wrapPiLag(c.target, c.rate, c.current, c.dt), c.expected, 1e-4f) << c.target << " " << c.current;
    }

    const CEulerAngles current(0, 0, 0);
    const CEulerAngles target(1.0f, -2.0f, 0.1f);
    // The step is half of each gap, limited to 0.4 * 0.5 = 0.2 in either direction. Pitch would
    // move by 0.5 and heading by -1.0, so both are cut to 0.2 in size, while bank moves its full
    // half, 0.05.
    const CEulerAngles stepped = lagGracefully(current, target, 0.5f, 0.4f, 0.5f);
    EXPECT_TRUE(anglesNear(stepped, CEulerAngles(0.2f, -0.2f, 0.05f), 1e-6f));
}

TEST_F(MathUtils, DirectionsAndAngles)
{
    struct Case {
        CVector direction;
        CEulerAngles angles;
    };
    // Pitch is negative upward and heading runs from +Z toward +X. The length has no effect, as
    // (0, 0, -2) shows, and a zero vector gives the same angles as straight down. For (1, -1, 1)
    // the pitch is atan(1 / sqrt(2)) = 0.6155.
    const Case cases[] = {
        {CVector(0, 1, 0), CEulerAngles(-kHalfPi, 0, 0)}, {CVector(0, -1, 0), CEulerAngles(kHalfPi, 0, 0)},
        {CVector(0, 0, 0), CEulerAngles(kHalfPi, 0, 0)},  {CVector(1, 0, 0), CEulerAngles(0, kHalfPi, 0)},
        {CVector(0, 0, -2), CEulerAngles(0, kPi, 0)},     {CVector(1, -1, 1), CEulerAngles(0.6154797f, kPi / 4, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(anglesNear(delta2Orient(c.direction), c.angles, 1e-6f)) << c.direction.x << " " << c.direction.y;
    }
    // The bank of 0.7 must leave no trace: it turns the body about the very direction being asked
    // for.
    EXPECT_TRUE(vectorNear(orient2Delta(CEulerAngles(0, kHalfPi, 0.7f)), CVector(1, 0, 0), 1e-6f));
    // Facing straight down, the heading no longer changes the direction.
    for (float heading : {0.0f, 1.0f, -2.5f}) {
        EXPECT_TRUE(vectorNear(orient2Delta(CEulerAngles(kHalfPi, heading, 0)), CVector(0, -1, 0), 1e-6f));
    }
    for (int i = 0; i < 50; ++i) {
        CVector d(randomSigned(), randomSigned(), randomSigned());
        // orient2Delta returns a unit vector, so the length has to go before the round trip can
        // match. Straight from the generator, the components give vectors of varying length.
        d.normalize();
        EXPECT_TRUE(vectorNear(orient2Delta(delta2Orient(d)), d, 1e-5f));
    }
}

TEST_F(MathUtils, PerturbingKeepsLengthAndLimits)
{
    const CVector v(0, 0, 2);
    // A limit of zero hands the vector back unchanged and takes no draw, so later random results
    // are not shifted.
    EXPECT_EQ(perturbVector(v, 0.0f), v);
    EXPECT_EQ(gRandomNumber, 12345u);

    for (int i = 0; i < 200; ++i) {
        // Exactly four draws.
        const u32 before = gRandomNumber;
        const CVector turned = perturbVector(v, 0.3f);
        const u32 after = gRandomNumber;
        // Rewinding the state and drawing four numbers by hand must end at the same state. A
        // change in the number of draws would alter every random result after a call.
        gRandomNumber = before;
        for (int k = 0; k < 4; ++k) {
            randomNumber();
        }
        EXPECT_EQ(gRandomNumber, after);
        EXPECT_NEAR(turned.length(), 2.0f, 1e-5f);
        // Both vectors have length 2, so the dot product over 4 is the cosine of the angle between
        // them. fminf holds it at 1, since a rounding excess would make acosf return NaN.
        const float angle = acosf(fminf(1.0f, turned.dotProduct(v) / 4.0f));
        EXPECT_LE(angle, 0.3f + 1e-3f);
    }

    // The drawn angle is the tilt: replay the four draws.
    gRandomNumber = 777;
    const CVector turned = perturbVector(v, 0.5f);
    gRandomNumber = 777;
    // The first three draws are thrown away here; it is the fourth, times the limit of 0.5, that
    // gives the tilt.
    randomSigned();
    randomSigned();
    randomSigned();
    const float drawn = 0.5f * randomUnit();
    EXPECT_NEAR(acosf(turned.dotProduct(v) / 4.0f), drawn, 1e-3f);

    const CVector tilted = perturbVector(CVector(3, 1, -2), 0.4f, 1.0f);
    EXPECT_NEAR(tilted.length(), CVector(3, 1, -2).length(), 1e-5f);
    // A vertical vector has no heading of its own, so the form with two limits must cope with that
    // and still keep the length.
    const CVector vertical = perturbVector(CVector(0, 2, 0), 0.4f, 1.0f);
    EXPECT_NEAR(vertical.length(), 2.0f, 1e-5f);

    // A positive pitch tilts downward, a positive heading turns from +Z toward +X: replay the draws.
    gRandomNumber = 999;
    // The heading is drawn before the pitch, although the pitch limit comes first in the call.
    // Swapping these two lines would pair the draws with the wrong angles.
    const float headingDraw = randomSigned();
    const float pitchDraw = randomSigned();
    gRandomNumber = 999;
    const CVector forward = perturbVector(CVector(0, 0, 1), 0.2f, 0.3f);
    EXPECT_TRUE(vectorNear(forward, orient2Delta(CEulerAngles(0.2f * pitchDraw, 0.3f * headingDraw, 0)), 1e-5f));
}

TEST_F(MathUtils, LaunchVelocities)
{
    struct Case {
        CVector from, to;
        float time;
        CVector expected;
    };
    // The velocity is the offset divided by time, with gravity * time / 2 added to y. In the third
    // case y is 4 / 2 + 32 * 2 / 2 = 34. A time of 0 cannot be divided by, and the expected result
    // there is (1, 0, 0).
    const Case cases[] = {
        {CVector(0, 0, 0), CVector(10, 0, 0), 1, CVector(10, 16, 0)},
        {CVector(0, 0, 0), CVector(10, 0, 0), 0, CVector(1, 0, 0)},
        {CVector(1, 1, 1), CVector(1, 5, 1), 2, CVector(0, 2 + 32, 0)},
        {CVector(0, 0, 0), CVector(3, 4, -4), 0.5f, CVector(6, 8 + 8, -8)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(vectorNear(calcLaunchVelocity(c.from, c.to, c.time, 32), c.expected, 1e-5f));
    }

    struct Limits {
        CVector to;
        float minElevation, maxElevation;
    };
    const Limits limits[] = {
        {CVector(40, 0, 0), 0.5f, 1.0f},
        {CVector(0, 0, 200), 0.1f, 0.3f},
        {CVector(10, 8, 10), 0.9f, 1.2f},
        {CVector(30, -20, 0), -0.2f, 0.2f},
    };
    for (const Limits& c : limits) {
        const CVector v = calcLaunchVelocityElevationLimit(CVector(0, 0, 0), c.to, c.minElevation, c.maxElevation);
        // The horizontal speed stays the same in flight, so it serves both for the elevation angle
        // and, below, for the time needed to cover the ground distance.
        const float speed = sqrtf(v.x * v.x + v.z * v.z);
        const float elevation = atan2f(v.y, speed);
        EXPECT_GE(elevation, c.minElevation - 1e-4f) << c.to.x;
        EXPECT_LE(elevation, c.maxElevation + 1e-4f) << c.to.x;
        // The flight lands on the target.
        const float t = sqrtf(c.to.x * c.to.x + c.to.z * c.to.z) / speed;
        // Height after t is v.y * t - 16 * t * t, where 16 is half of a gravity of 32.
        EXPECT_NEAR(v.y * t - 16.0f * t * t, c.to.y, 1e-2f);
    }
}

TEST_F(MathUtils, BestOrientedBoxFindsTheTurnedBox)
{
    CBoundingBox3D box;
    CMatrix orientation;
    // With no points the pointer may be null. The box comes back empty, with its minimum above its
    // maximum, and the orientation is the identity.
    findBestOrientedBoundingBox(0, nullptr, 12, &box, &orientation);
    EXPECT_GT(box.min.x, box.max.x);
    EXPECT_TRUE(orientation == kMatrixIdentity);

    const CVector one(1, 2, 3);
    findBestOrientedBoundingBox(1, &one, 12, &box, &orientation);
    EXPECT_EQ(box.min, one);
    EXPECT_EQ(box.max, one);

    // Points with padding between them, as in a vertex array.
    struct SPadded {
        CVector p;
        float colour;
    };
    SPadded cube[8];
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the corner: i = 5 gives (1, 0, 1).
        cube[i].p = CVector(i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 1.0f : 0.0f);
        // Stepping through the array with the wrong stride would pull this huge value into the
        // box.
        cube[i].colour = 1e30f;
    }
    findBestOrientedBoundingBox(8, cube, sizeof(SPadded), &box, &orientation);
    EXPECT_TRUE(orientation.isEqualToWithinTolerance(kMatrixIdentity, 1e-6f));
    EXPECT_TRUE(vectorNear(box.min, CVector(0, 0, 0), 1e-6f));
    EXPECT_TRUE(vectorNear(box.max, CVector(1, 1, 1), 1e-6f));

    // A 4 x 1 x 2 box turned by heading 45 and pitch 30 degrees.
    CMatrix turn;
    turn.genMatrix(CEulerAngles(kPi / 6, kPi / 4, 0));
    SPadded turned[8];
    for (int i = 0; i < 8; ++i) {
        turned[i].p = turn.transform(CVector(i & 1 ? 4.0f : 0.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 2.0f : 0.0f));
    }
    findBestOrientedBoundingBox(8, turned, sizeof(SPadded), &box, &orientation);
    EXPECT_TRUE(orientation.isEqualToWithinTolerance(turn, 1e-5f));
    // The box is measured along its own axes, so the 4 x 1 x 2 size returns and not the larger
    // extents that the turned points have along the world axes.
    EXPECT_TRUE(vectorNear(box.max - box.min, CVector(4, 1, 2), 1e-4f));
}

TEST_F(MathUtils, VectorTests)
{
    EXPECT_TRUE(vectorNear(computeNormal(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0)), kUnitVectorZ, 1e-6f));
    // Three points on one line span no plane; the normal is then zero and not NaN.
    EXPECT_EQ(computeNormal(CVector(0, 0, 0), CVector(1, 1, 1), CVector(2, 2, 2)), CVector(0, 0, 0));
    // The points are about 0.141 apart, more than 0.11, yet this passes: each axis is held to the
    // tolerance separately.
    EXPECT_TRUE(isWithinTolerance(CVector(1, 2, 3), CVector(1.1f, 1.9f, 3), 0.11f));
    EXPECT_FALSE(isWithinTolerance(CVector(1, 2, 3), CVector(1, 2, 3.2f), 0.11f));
    EXPECT_EQ(tangentComponent(kUnitVectorY, CVector(3, 4, 5)), CVector(3, 0, 5));

    struct Between {
        bool actual;
        bool expected;
    };
    // With three arguments the middle one is tested against the outer two: 0, 1, 2 passes and 1,
    // 0, 2 fails. With two, the first must lie between minus and plus the second. The ends count
    // as inside.
    const Between cases[] = {
        {isBetween(1, 0, 2), false}, {isBetween(0, 1, 2), true}, {isBetween(-2, 2), true},
        {isBetween(2.5f, 2), false}, {isBetween(2, 2, 2), true},
    };
    for (const Between& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(MathUtils, FourByFourArraysMatchTransforms)
{
    CXForm a;
    a.setupLocalToParent(CVector(1, -2, 3), CEulerAngles(0.3f, 0.5f, -0.2f));
    // Doubling one row makes the transform more than a pure rotation, so an inverse that merely
    // transposed the rows would fail below.
    a.setRow(1, a.getRow(1) * 2.0f);
    // The raw routines work on 16 floats, so the fourth column is set to 0, 0, 0, 1, the values
    // with which a full 4x4 product agrees with the transform product.
    a.m[0][3] = a.m[1][3] = a.m[2][3] = 0.0f;
    a.m[3][3] = 1.0f;
    CXForm b;
    b.setupLocalToParent(CVector(-4, 0, 2), CEulerAngles(-0.9f, 2.0f, 1.0f));
    b.m[0][3] = b.m[1][3] = b.m[2][3] = 0.0f;
    b.m[3][3] = 1.0f;

    const float p[3] = {0.5f, 1.5f, -2.0f};
    float out[3];
    transformVectorBy4x4Matrix(out, p, &a.m[0][0]);
    EXPECT_TRUE(vectorNear(CVector(out[0], out[1], out[2]), CVector(p[0], p[1], p[2]) * a, 1e-5f));

    CXForm product;
    matrixMult(&product.m[0][0], &a.m[0][0], &b.m[0][0]);
    EXPECT_TRUE(product == a * b);

    CXForm inverted;
    invertMatrix3x4(&inverted.m[0][0], &a.m[0][0]);
    EXPECT_TRUE(vectorNear(inverted.getRow(0), inverse(a).getRow(0), 1e-6f));
    EXPECT_TRUE(vectorNear(inverted.getTranslation(), inverse(a).getTranslation(), 1e-5f));
    EXPECT_EQ(inverted.m[3][3], 1.0f);
    EXPECT_EQ(inverted.m[0][3], 0.0f);

    // A projective array: the general inverse undoes it.
    float projective[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1.5f, 1, 0.5f, -1, -2, 0};
    float back[16];
    invertMatrix(back, projective);
    float identity[16];
    matrixMult(identity, projective, back);
    for (int i = 0; i < 16; ++i) {
        // Indexes 0, 5, 10 and 15, the multiples of 5, are the diagonal of a 4x4 array.
        EXPECT_NEAR(identity[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    }
}

}  // namespace
