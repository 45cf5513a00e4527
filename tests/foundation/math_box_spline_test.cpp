/*
 * Checks box queries, Bezier length and closest-point searches, and Catmull-Rom weights. Small
 * cases are worked by hand in tables; the others are compared with brute force, such as
 * transforming eight corners one by one, sampling a curve at 20000 steps or taking central
 * differences. Random inputs come from the shared gRandomNumber state, which a test sets to a
 * fixed seed before it draws, so adding or reordering draws changes the later cases of that test.
 * The helpers splineOf and sampledLength build the reference curve and length for the Bezier
 * tests.
 */
#include "foundation/core/console_os.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/spline.h"
#include "foundation/math/xform.h"
#include "tests/foundation/math_test_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

const CBoundingBox3D kUnitBox(CVector(0, 0, 0), CVector(1, 1, 1));

TEST(MathBox, GrowingAndShrinking)
{
    // The empty box must give way to the first point entirely, so that min and max both become
    // that point.
    CBoundingBox3D box = kEmptyBoundingBox;
    box.add(CVector(1, 2, 3));
    EXPECT_EQ(box.min, CVector(1, 2, 3));
    EXPECT_EQ(box.max, CVector(1, 2, 3));
    // The second argument pads the point on each side: y = 5 with 0.5 covers 4.5 to 5.5. The old
    // minimum y of 2 and maximum x of 1 lie outside the padded point and stay.
    box.add(CVector(-1, 5, 3), 0.5f);
    EXPECT_EQ(box.min, CVector(-1.5f, 2, 2.5f));
    EXPECT_EQ(box.max, CVector(1, 5.5f, 3.5f));
    box.add(CBoundingBox3D(CVector(0, 0, 0), CVector(2, 2, 2)));
    EXPECT_EQ(box.min, CVector(-1.5f, 0, 0));
    EXPECT_EQ(box.max, CVector(2, 5.5f, 3.5f));
    box.expand(1);
    EXPECT_EQ(box.min, CVector(-2.5f, -1, -1));

    struct Case {
        CBoundingBox3D box;
        float amount, minimumSize;
        CBoundingBox3D expected;
    };
    // Axes shrink independently. In the first case x would go from 0..3 to 2..1, so it falls back
    // to the minimum size 1 around its middle 1.5, giving 1..2, while the axes of width 10 simply
    // become 2..8.
    const Case cases[] = {
        {CBoundingBox3D(CVector(0, 0, 0), CVector(3, 10, 10)), 2, 1,
         CBoundingBox3D(CVector(1, 2, 2), CVector(2, 8, 8))},
        // Exactly the minimum width stays.
        {CBoundingBox3D(CVector(0, 0, 0), CVector(4, 4, 4)), 1, 2, CBoundingBox3D(CVector(1, 1, 1), CVector(3, 3, 3))},
        // Shrinking past the middle collapses to the minimum size, never inverts.
        {CBoundingBox3D(CVector(0, 0, 0), CVector(2, 2, 2)), 5, 0.5f,
         CBoundingBox3D(CVector(0.75f, 0.75f, 0.75f), CVector(1.25f, 1.25f, 1.25f))},
    };
    for (const Case& c : cases) {
        CBoundingBox3D shrunk = c.box;
        shrunk.shrink(c.amount, c.minimumSize);
        EXPECT_TRUE(vectorNear(shrunk.min, c.expected.min, 1e-6f));
        EXPECT_TRUE(vectorNear(shrunk.max, c.expected.max, 1e-6f));
    }
}

TEST(MathBox, TransformedBoxIsTheTightBoundOfTheCorners)
{
    CXForm rotY;
    rotY.setupRotY(kPi / 4);
    CBoundingBox3D result;
    // Turned by 45 degrees about y, a corner at x = z = 1 lands on an axis at distance sqrt(2),
    // about 1.414. The y range is untouched.
    result.setToTransformedBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)), rotY);
    EXPECT_TRUE(vectorNear(result.min, CVector(-1.4142136f, -1, -1.4142136f), 1e-5f));
    EXPECT_TRUE(vectorNear(result.max, CVector(1.4142136f, 1, 1.4142136f), 1e-5f));

    gRandomNumber = 4242;
    for (int i = 0; i < 50; ++i) {
        CXForm x;
        x.setupLocalToParent(CVector(fRand(-5, 5), fRand(-5, 5), fRand(-5, 5)),
                             CEulerAngles(fRand(-1.5f, 1.5f), fRand(-3, 3), fRand(-3, 3)));
        // Stretching one row makes the transform more than a rotation and a move, so a method that
        // relied on rows of unit length would fail here.
        x.setRow(1, x.getRow(1) * fRand(0.5f, 2));
        CBoundingBox3D box(CVector(fRand(-3, 0), fRand(-3, 0), fRand(-3, 0)),
                           CVector(fRand(0, 3), fRand(0, 3), fRand(0, 3)));
        CBoundingBox3D expected = kEmptyBoundingBox;
        // Reference answer: transform the eight corners and grow an empty box around them.
        for (int k = 0; k < 8; ++k) {
            expected.add(box.corner(k) * x);
        }
        result.setToTransformedBox(box, x);
        EXPECT_TRUE(vectorNear(result.min, expected.min, 1e-4f));
        EXPECT_TRUE(vectorNear(result.max, expected.max, 1e-4f));
    }
}

TEST(MathBox, PointQueries)
{
    // The corner number is a bit mask in which bit 0 picks the maximum of x, bit 1 of y and bit 2
    // of z. Corner 6 is binary 110, so it takes minimum x and maximum y and z.
    EXPECT_EQ(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)).corner(6), CVector(0, 2, 3));
    EXPECT_EQ(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 2, 3)).corner(1), CVector(1, 0, 0));
    EXPECT_EQ(kUnitBox.center(), CVector(0.5f, 0.5f, 0.5f));

    struct Case {
        CVector p;
        int code;
        float distanceSq;
        CVector closest;
    };
    // The code has one bit per violated side: 1 and 2 for x below and above, 4 and 8 for y, 0x20
    // for z above. The point (-1, 5, 0.5) is below in x and above in y, so 1 + 8 = 0x09. A point
    // exactly on a face gets no bit.
    const Case cases[] = {
        {CVector(-1, 5, 0.5f), 0x09, 1 + 16, CVector(0, 1, 0.5f)},
        {CVector(2, 2, 0.5f), 0x0A, 2, CVector(1, 1, 0.5f)},
        {CVector(0.5f, 0.5f, 0.5f), 0, 0, CVector(0.5f, 0.5f, 0.5f)},
        {CVector(1, 0, 1), 0, 0, CVector(1, 0, 1)},
        {CVector(0.5f, -2, 4), 0x24, 4 + 9, CVector(0.5f, 0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnitBox.codePoint(c.p), c.code);
        EXPECT_FLOAT_EQ(kUnitBox.distanceSqToPoint(c.p), c.distanceSq);
        EXPECT_EQ(kUnitBox.closestPointTo(c.p), c.closest);
    }
    // Measured from the origin and not from the box center: the farthest reach per axis is 3, 2
    // and 4, whichever side it is on.
    EXPECT_FLOAT_EQ(CBoundingBox3D(CVector(-3, -1, 0), CVector(1, 2, 4)).computeBoundingSphereRadiusFromOrigin(),
                    sqrtf(9 + 4 + 16));
}

TEST(MathBox, PlanesSpheresAndRays)
{
    struct PlaneCase {
        CVector n;
        float d;
        int expected;
    };
    // The result is 1 when the box lies in front of the plane, -1 behind it and 0 when it is cut;
    // a box that merely touches the plane is not cut. For the slanted normal the box spans -0.8 to
    // 0.6 along it, so d = 0.7 leaves it behind and d = 0.5 goes through it.
    const PlaneCase planes[] = {
        {CVector(0, 1, 0), 0, 1},   {CVector(0, 1, 0), 1, -1},           {CVector(0, 1, 0), 0.5f, 0},
        {CVector(0, -1, 0), -1, 1}, {CVector(0.6f, 0, -0.8f), 0.7f, -1}, {CVector(0.6f, 0, -0.8f), 0.5f, 0},
    };
    for (const PlaneCase& c : planes) {
        EXPECT_EQ(kUnitBox.classifyPlane(c.n, c.d), c.expected) << c.n.x << " " << c.n.y << " " << c.d;
    }

    struct SphereCase {
        CVector c;
        float r;
        bool expected;
    };
    // Touching counts as a hit, as the first pair shows with radius 1 against 0.99. From (2, 2,
    // 0.5) the nearest point is an edge at distance sqrt(2), about 1.414, which lies between the
    // radii 1.5 and 1.4.
    const SphereCase spheres[] = {
        {CVector(2, 0.5f, 0.5f), 1, true},        {CVector(2, 0.5f, 0.5f), 0.99f, false},
        {CVector(0.5f, 0.5f, 0.5f), 0.01f, true}, {CVector(2, 2, 0.5f), 1.5f, true},
        {CVector(2, 2, 0.5f), 1.4f, false},       {CVector(0.5f, 0.5f, -3), 2.9f, false},
    };
    for (const SphereCase& c : spheres) {
        EXPECT_EQ(kUnitBox.intersectsSphere(c.c, c.r), c.expected) << c.c.x << " " << c.c.y << " " << c.r;
    }

    struct RayCase {
        CVector origin, delta;
        float expected;
        CVector normal;
    };
    // The result is a fraction of delta: from x = -1 with a delta of 4 the face at x = 0 is
    // reached at 0.25. A ray too short to arrive gives kBoxFar. With several slabs the latest
    // entry decides: delta (2, 4) enters x at 0.5 and y at 0.25, so the answer is 0.5 with the x
    // normal. A start inside gives 0 and a normal against the ray.
    const RayCase rays[] = {
        {CVector(-1, 0.5f, 0.5f), CVector(4, 0, 0), 0.25f, CVector(-1, 0, 0)},
        {CVector(-1, 0.5f, 0.5f), CVector(0.5f, 0, 0), kBoxFar, CVector(9, 9, 9)},
        {CVector(-1, 0.5f, 0.5f), CVector(-4, 0, 0), kBoxFar, CVector(9, 9, 9)},
        {CVector(0.5f, 3, 0.5f), CVector(0, -4, 0), 0.5f, CVector(0, 1, 0)},
        {CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 2), 0, CVector(0, 0, -1)},
        {CVector(-1, -1, 0.5f), CVector(2, 4, 0), 0.5f, CVector(-1, 0, 0)},
        {CVector(-1, -1, 0.5f), CVector(4, 2, 0), 0.5f, CVector(0, -1, 0)},
        {CVector(-1, 2, 0.5f), CVector(4, 0, 0), kBoxFar, CVector(9, 9, 9)},
    };
    for (const RayCase& c : rays) {
        // A miss must leave the caller's normal alone, so this odd value has to survive where the
        // table expects kBoxFar.
        CVector normal(9, 9, 9);
        EXPECT_FLOAT_EQ(kUnitBox.rayIntersect(c.origin, c.delta, &normal), c.expected)
            << c.origin.x << " " << c.origin.y;
        EXPECT_TRUE(vectorNear(normal, c.normal, 1e-6f));
        EXPECT_EQ(kUnitBox.rayIntersect(c.origin, c.delta, nullptr), c.expected);
    }
}

TEST(MathBox, RandomPointUsesThreeDrawsZFirst)
{
    const CBoundingBox3D box(CVector(-1, 10, 100), CVector(1, 20, 300));
    gRandomNumber = 31337;
    const float u1 = randomUnit();
    const float u2 = randomUnit();
    const float u3 = randomUnit();
    const u32 after = gRandomNumber;
    // Going back to the same seed replays the draws recorded above. Equal generator states
    // afterwards show that randomPoint took exactly three, and the fields show which draw went to
    // which axis.
    gRandomNumber = 31337;
    const CVector p = box.randomPoint();
    EXPECT_EQ(gRandomNumber, after);
    EXPECT_FLOAT_EQ(p.x, -1 + u3 * 2);
    EXPECT_FLOAT_EQ(p.y, 10 + u2 * 10);
    EXPECT_FLOAT_EQ(p.z, 100 + u1 * 200);
    for (int i = 0; i < 1000; ++i) {
        const CVector q = box.randomPoint();
        EXPECT_EQ(box.codePoint(q), 0);
    }
}

// The power basis of the Bezier p0..p3.
C3DCubicSpline splineOf(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3)
{
    C3DCubicSpline spline;
    for (int axis = 0; axis < 3; ++axis) {
        // Coefficients run from the cubic term down to the constant. For the x values 0, 1, 2, 3
        // they are 0, 0, 3, 0, which is x = 3t.
        spline.coefficients[axis][0] = -p0[axis] + 3 * p1[axis] - 3 * p2[axis] + p3[axis];
        spline.coefficients[axis][1] = 3 * p0[axis] - 6 * p1[axis] + 3 * p2[axis];
        spline.coefficients[axis][2] = -3 * p0[axis] + 3 * p1[axis];
        spline.coefficients[axis][3] = p0[axis];
    }
    return spline;
}

// Arc length from 0 to t by dense sampling.
float sampledLength(const C3DCubicSpline& spline, float t)
{
    const int kSteps = 20000;
    // Summed in double because adding 20000 tiny steps to a growing float would lose their low
    // bits.
    double length = 0;
    CVector previous = spline.evaluate(0);
    for (int i = 1; i <= kSteps; ++i) {
        const CVector next = spline.evaluate(t * static_cast<float>(i) / kSteps);
        length += distance(previous, next);
        previous = next;
    }
    return static_cast<float>(length);
}

// Evenly spaced control points give constant speed, so on this line the parameter is simply length
// / 3.
const CVector kLine[4] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0), CVector(3, 0, 0)};
// Close to a quarter of the unit circle.
const CVector kArc[4] = {CVector(1, 0, 0), CVector(1, 0.5522848f, 0), CVector(0.5522848f, 1, 0), CVector(0, 1, 0)};
const CVector kWiggle[4] = {CVector(0, 0, 0), CVector(5, 10, -2), CVector(-3, 4, 6), CVector(8, -1, 1)};

TEST(MathSpline, BezierLengthAndParameterForLength)
{
    EXPECT_FLOAT_EQ(approxBezierLength(kLine[0], kLine[1], kLine[2], kLine[3], 0.001f), 3.0f);
    float out = 0;
    EXPECT_TRUE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 1.5f, &out, 0.001f));
    EXPECT_FLOAT_EQ(out, 0.5f);
    EXPECT_FALSE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 4.0f, &out, 0.001f));
    // On failure the output is not a parameter: it receives the whole length of the curve, here 3.
    EXPECT_FLOAT_EQ(out, 3.0f);

    const CVector* curves[] = {kArc, kWiggle};
    for (const CVector* p : curves) {
        const C3DCubicSpline spline = splineOf(p[0], p[1], p[2], p[3]);
        const float whole = sampledLength(spline, 1);
        EXPECT_NEAR(approxBezierLength(p[0], p[1], p[2], p[3], 0.001f), whole, 0.001f);
        for (float fraction : {0.1f, 0.5f, 0.9f}) {
            ASSERT_TRUE(approxBezierParamForLength(p[0], p[1], p[2], p[3], whole * fraction, &out, 0.001f));
            // Checks the length reached at the returned parameter, not the parameter itself, for
            // which these curves have no simple formula.
            EXPECT_NEAR(sampledLength(spline, out), whole * fraction, 0.01f * whole) << fraction;
        }
        EXPECT_FALSE(approxBezierParamForLength(p[0], p[1], p[2], p[3], whole * 1.1f, &out, 0.001f));
        EXPECT_NEAR(out, whole, 0.001f);
    }
}

TEST(MathSpline, LengthIsBoundedForBadToleranceAndNonFinitePoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto start = std::chrono::steady_clock::now();

    // A straight segment never gets its polygon strictly within a tolerance of 0 or less of its chord.
    for (float tolerance : {0.0f, -1.0f, nan}) {
        EXPECT_FLOAT_EQ(approxBezierLength(kLine[0], kLine[1], kLine[2], kLine[3], tolerance), 3.0f) << tolerance;
        float out = 0;
        EXPECT_TRUE(approxBezierParamForLength(kLine[0], kLine[1], kLine[2], kLine[3], 1.5f, &out, tolerance));
        EXPECT_NEAR(out, 0.5f, 1e-5f);
    }
    EXPECT_NEAR(approxBezierLength(kArc[0], kArc[1], kArc[2], kArc[3], 0.0f), 1.5708f, 1e-3f);

    const CVector broken[] = {CVector(nan, 0, 0), CVector(inf, 0, 0), CVector(0, -inf, 1e30f)};
    // The bad point is tried in two positions. The length must come out non-finite, so the damage
    // is visible to the caller; the parameter search merely has to return, and its result is not
    // looked at.
    for (const CVector& bad : broken) {
        EXPECT_FALSE(std::isfinite(approxBezierLength(kLine[0], bad, kLine[2], kLine[3], 0.001f)));
        float out = 0;
        approxBezierParamForLength(kLine[0], kLine[1], bad, kLine[3], 1.0f, &out, 0.001f);
    }
    // The time limit covers the whole test: subdivision that stopped on the tolerance alone could
    // go on practically without end for the inputs above.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(MathSpline, ClosestTimeOnSegment)
{
    const C3DCubicSpline line = splineOf(kLine[0], kLine[1], kLine[2], kLine[3]);
    // best goes in as the squared distance to beat. Nothing is closer than 0, so the search
    // returns -1 and leaves best as it was.
    float best = 0;
    EXPECT_EQ(line.findClosestTimeOnSegment(CVector(1, 1, 0), best, kLine[0], kLine[1], kLine[2], kLine[3], 0, 1),
              -1.0f);
    EXPECT_EQ(best, 0.0f);

    best = 1e30f;
    // The point stands 1 above x = 1.5, and 3t = 1.5 gives t = 0.5 with a squared distance of 1.
    const float t =
        line.findClosestTimeOnSegment(CVector(1.5f, 1, 0), best, kLine[0], kLine[1], kLine[2], kLine[3], 0, 1);
    EXPECT_NEAR(t, 0.5f, 1e-3f);
    EXPECT_NEAR(best, 1.0f, 1e-4f);
    // best carries over: a farther point reports nothing new.
    EXPECT_EQ(line.findClosestTimeOnSegment(CVector(1.5f, 2, 0), best, kLine[0], kLine[1], kLine[2], kLine[3], 0, 1),
              -1.0f);

    const C3DCubicSpline wiggle = splineOf(kWiggle[0], kWiggle[1], kWiggle[2], kWiggle[3]);
    gRandomNumber = 99;
    for (int i = 0; i < 20; ++i) {
        const CVector point(fRand(-2, 8), fRand(-2, 8), fRand(-2, 4));
        float bestSampled = 1e30f;
        for (int k = 0; k <= 20000; ++k) {
            bestSampled = fminf(bestSampled, (point - wiggle.evaluate(k / 20000.0f)).lengthSq());
        }
        best = 1e30f;
        const float found =
            wiggle.findClosestTimeOnSegment(point, best, kWiggle[0], kWiggle[1], kWiggle[2], kWiggle[3], 0, 1);
        // A negative time would mean that nothing beat 1e30, and evaluating the curve there would
        // make the next check meaningless.
        ASSERT_GE(found, 0.0f);
        EXPECT_NEAR(best, (point - wiggle.evaluate(found)).lengthSq(), 1e-4f);
        // Halves narrower than 0.01 are not searched, so the answer is that close.
        EXPECT_NEAR(sqrtf(best), sqrtf(bestSampled), 0.01f);
    }
}

TEST(MathSpline, CatmullRomWeightsAndTheirDerivatives)
{
    CSpline spline;
    // Fills both weight arrays. At 0 the slope of the curve is half the difference between the
    // third and the first key, hence -0.5, 0, 0.5, 0.
    spline.setFraction(0.0f);
    EXPECT_EQ(spline.angleRadians(0.1f, 0.2f, 0.3f, 0.4f), 0.2f) << "the fraction 0 is the second key";
    const float derivativesAtZero[4] = {-0.5f, 0.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(spline.derivativeWeights[i], derivativesAtZero[i]) << i;
    }
    for (const float v : {0.25f, 0.5f, 0.9f}) {
        spline.setFraction(v);
        const float h = 1e-3f;
        CSpline before;
        CSpline after;
        before.setFraction(v - h);
        after.setFraction(v + h);
        float sum = 0.0f;
        float derivativeSum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            sum += spline.weights[i];
            derivativeSum += spline.derivativeWeights[i];
            // Central difference of the weights. For cubic weights its own error is of the order
            // of h squared, so 1e-3 mostly leaves room for float rounding divided by 2h.
            EXPECT_NEAR(spline.derivativeWeights[i], (after.weights[i] - before.weights[i]) / (2 * h), 1e-3f) << v;
        }
        // A constant key value stays constant along the segment.
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_NEAR(derivativeSum, 0.0f, 1e-6f);
    }
}

TEST(MathSpline, AngleBlendUnwrapsAcrossPi)
{
    CSpline spline;
    // Weights are set by hand, without setFraction, so that the angle handling is tested apart
    // from the curve.
    spline.weights[0] = 0;
    spline.weights[1] = 0.5f;
    spline.weights[2] = 0.5f;
    spline.weights[3] = 0;
    // 3 and -3 are only about 0.283 apart across pi. Unwrapped, -3 becomes 3.283 and the mean is
    // pi, where a plain mean would give 0, the opposite direction.
    EXPECT_NEAR(spline.angleRadians(0, 3, -3, 0), kPi, 1e-3f);
    EXPECT_NEAR(spline.angleRadians(0, 1, 2, 0), 1.5f, 1e-6f);
    // Equal weights turn the blend into the mean of the unwrapped angles -3.283, -3, -3.283 and
    // -3. The result is -pi, and it is not brought back into another range.
    spline.weights[0] = 0.25f;
    spline.weights[3] = 0.25f;
    spline.weights[1] = 0.25f;
    spline.weights[2] = 0.25f;
    // a0 = 3 follows a1 = -3 down; a3 = -3 follows the unwrapped a2.
    EXPECT_NEAR(spline.angleRadians(3, -3, 3, -3), 0.25f * ((3 - kTwoPi) - 3 + (3 - kTwoPi) - 3), 1e-5f);
}

}  // namespace
