// Sphere, box, capsule and plane shapes and their colliders; the closest-point and root helpers.
#include "physics/closest_point.h"
#include "physics/colliders.h"
#include "physics/geom.h"
#include "physics/kernel_math.h"
#include "physics/shapes.h"
#include "physics/space.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Builds the quaternion (cos(angle/2), axis * sin(angle/2)) and turns it into a 12-float matrix.
// Normalize4 lets callers pass an axis that is not of unit length; the result is still a pure
// rotation, but its angle is then no longer exactly the one given.
void rotationAbout(float* R, float ax, float ay, float az, float angle)
{
    float q[4] = {cosf(0.5f * angle), ax * sinf(0.5f * angle), ay * sinf(0.5f * angle), az * sinf(0.5f * angle)};
    Normalize4(q);
    dRSetIdentity(R);
    dQtoR(q, R);
}

float distance3(const float* a, const float* b)
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return sqrtf(dDOT(d, d));
}

// ---------------------------------------------------------------------------------------------------
// Helpers

TEST(ClosestPoint, SpheresAndLines)
{
    ContactGeom contact;
    const float c[3] = {1.0f, 2.0f, 3.0f};
    // Concentric spheres have no direction between their centres, so this pins the fallback normal
    // +X. The depth is the sum of the radii, 0.5 + 0.25 = 0.75.
    ASSERT_EQ(CollideSpheres(c, 0.5f, c, 0.25f, &contact), 1);
    EXPECT_TRUE(near3(contact.normal, 1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(near3(contact.position, 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(contact.depth, 0.75f);

    const float a[3] = {0.0f, 0.0f, 0.0f};
    const float b[3] = {0.0f, 1.0f, 0.0f};
    const float x[3] = {1.0f, 0.0f, 0.0f};
    const float minusX[3] = {-1.0f, 0.0f, 0.0f};
    const float z[3] = {0.0f, 0.0f, 1.0f};
    // Preset to 9 so that the zeros expected below must have been written by the call.
    // Antiparallel lines have no unique closest pair, and the result chosen for them is both
    // parameters at 0.
    float alpha = 9.0f;
    float beta = 9.0f;
    LineClosestApproach(a, x, b, minusX, &alpha, &beta);
    EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(beta, 0.0f);
    const float b2[3] = {2.0f, 1.0f, 5.0f};
    // The lines are unbounded, so a parameter may be negative: a + 2x = (2, 0, 0) and b2 - 5z =
    // (2, 1, 0) are the closest points.
    LineClosestApproach(a, x, b2, z, &alpha, &beta);
    EXPECT_FLOAT_EQ(alpha, 2.0f);
    EXPECT_FLOAT_EQ(beta, -5.0f);
}

TEST(ClosestPoint, SegmentPointsByFeature)
{
    struct SCase {
        float a1[3], a2[3], b1[3], b2[3];
        float onA[3], onB[3];
    };
    // Each row gives the two segments by their ends, then the expected point on a and on b. In the
    // parallel row every point over the shared stretch x = 1 to 2 is equally close, so the row
    // fixes which one is picked.
    const SCase cases[] = {
        // Crossing: the crossing point twice.
        {{-1, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}},
        // Parallel and overlapping: an end of b against its foot on a.
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
        // End against end.
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {1, 0, 0}, {2, 1, 0}},
        // Skew lines, interiors closest.
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, {0, 0, 0}, {0, 0, 2}},
        // A point segment.
        {{0, 0, 0}, {0, 0, 0}, {-1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const SCase& c : cases) {
        float onA[3];
        float onB[3];
        ClosestLineSegmentPoints(c.a1, c.a2, c.b1, c.b2, onA, onB);
        EXPECT_TRUE(near3(onA, c.onA[0], c.onA[1], c.onA[2]));
        EXPECT_TRUE(near3(onB, c.onB[0], c.onB[1], c.onB[2]));
    }
}

// The smallest squared distance over a fine grid of both parameters.
float bruteSegSeg(const float* p0, const float* p1, const float* q0, const float* q1)
{
    float best = INFINITY;
    // The grid has 201 by 201 samples with both ends included. A sampled minimum cannot lie below
    // the true one beyond rounding, so the caller uses it only as an upper bound.
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
        const float s = static_cast<float>(i) / steps;
        for (int j = 0; j <= steps; ++j) {
            const float t = static_cast<float>(j) / steps;
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = p0[k] + s * (p1[k] - p0[k]) - q0[k] - t * (q1[k] - q0[k]);
                d2 += d * d;
            }
            best = std::min(best, d2);
        }
    }
    return best;
}

TEST(ClosestPoint, SegSegMatchesABruteForceMinimumInEveryRegion)
{
    // The fixed seed repeats the same sequence on each run, so a trial number printed by a failure
    // can be found again.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    for (int trial = 0; trial < 300; ++trial) {
        float p[4][3];
        for (auto& point : p) {
            for (float& v : point) {
                v = coordinate(random);
            }
        }
        if (trial % 5 == 0) {
            // Parallel pairs.
            for (int k = 0; k < 3; ++k) {
                // Gives the second segment 0.7 times the direction of the first. Random
                // coordinates would almost never produce parallel segments, where the equations
                // for s and t become singular.
                p[3][k] = p[2][k] + 0.7f * (p[1][k] - p[0][k]);
            }
        }
        // Starts outside 0 to 1, so the range checks fail if the call leaves a parameter
        // unwritten.
        float s = -1.0f;
        float t = -1.0f;
        const float d2 = ClosestSegSeg(p[0], p[1], p[2], p[3], &s, &t);
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        // Recomputes the squared gap from the returned s and t. The first check below ties the
        // returned distance to those parameters, the second shows that no grid sample is
        // noticeably closer; either alone would let a wrong answer through.
        float gap = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = p[0][k] + s * (p[1][k] - p[0][k]) - p[2][k] - t * (p[3][k] - p[2][k]);
            gap += d * d;
        }
        EXPECT_NEAR(d2, gap, 1e-3f) << trial;
        EXPECT_LE(d2, bruteSegSeg(p[0], p[1], p[2], p[3]) + 1e-3f) << trial;
    }
    const float a[3] = {-1, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, -1, 0}, d[3] = {0, 1, 0};
    // Both parameter outputs may be null when only the distance is wanted. These segments cross at
    // the origin, so the result is exactly 0.
    EXPECT_EQ(ClosestSegSeg(a, b, c, d, nullptr, nullptr), 0.0f);
}

TEST(ClosestPoint, LineBoxPoints)
{
    float R[12];
    // The turn is about Z, so the top face stays level at z = 3 + 4/2 = 5, which the case above
    // that face relies on.
    rotationAbout(R, 0.0f, 0.0f, 1.0f, 0.3f);
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    const float side[3] = {2.0f, 1.0f, 4.0f};
    float onSegment[3];
    float onBox[3];
    // Through the box: the points agree.
    const float in0[3] = {-3.0f, 2.0f, 3.0f};
    const float in1[3] = {5.0f, 2.2f, 3.5f};
    ClosestLineBoxPoints(in0, in1, centre, R, side, onSegment, onBox);
    EXPECT_LT(distance3(onSegment, onBox), 1e-5f);

    // Parallel to the top face and above it: the box point lies on that face.
    const float up0[3] = {0.5f, 2.0f, 6.0f};
    const float up1[3] = {1.5f, 2.1f, 6.0f};
    ClosestLineBoxPoints(up0, up1, centre, R, side, onSegment, onBox);
    EXPECT_NEAR(onBox[2], 5.0f, 1e-5f);
    EXPECT_NEAR(distance3(onSegment, onBox), 1.0f, 1e-5f);

    // Random segments against a sampled minimum.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-5.0f, 7.0f);
    for (int trial = 0; trial < 200; ++trial) {
        float p1[3];
        float p2[3];
        for (int k = 0; k < 3; ++k) {
            p1[k] = coordinate(random);
            p2[k] = coordinate(random);
        }
        ClosestLineBoxPoints(p1, p2, centre, R, side, onSegment, onBox);
        float best = INFINITY;
        for (int i = 0; i <= 2000; ++i) {
            // Walks 2001 points along the segment, ends included, and measures each one's distance
            // to the box independently of the function under test.
            const float t = i / 2000.0f;
            float point[3];
            float local[3];
            for (int k = 0; k < 3; ++k) {
                point[k] = p1[k] + t * (p2[k] - p1[k]) - centre[k];
            }
            // Multiplies by the transpose of R, which for a rotation is its inverse, and so takes
            // the offset from the centre into the box's own axes.
            dMULTIPLY1_331(local, R, point);
            float gap2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // The sides are full lengths, hence the half. Only axes on which the point lies
                // beyond the box add to the distance, so a point inside gives 0.
                const float outside = fabsf(local[k]) - 0.5f * side[k];
                gap2 += outside > 0.0f ? outside * outside : 0.0f;
            }
            best = std::min(best, sqrtf(gap2));
        }
        // The tolerance is wider than in the cases above because the reference value is sampled,
        // not exact.
        EXPECT_NEAR(distance3(onSegment, onBox), best, 2e-3f) << trial;
    }
}

TEST(ClosestPoint, LineAgainstSphere)
{
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    float t[2];
    const float onSurface[3] = {1.0f, 0.0f, 0.0f};
    const float inwards[3] = {-1.0f, 0.0f, 0.0f};
    // Starting on the unit sphere and heading inwards, the line meets it at once and again after
    // the diameter: t = 0 and t = 2.
    ASSERT_EQ(ClipLineCircle(onSurface, inwards, centre, 1.0f, t), 2);
    EXPECT_NEAR(t[0], 0.0f, 1e-7f);
    EXPECT_NEAR(t[1], 2.0f, 1e-6f);
    const float far[3] = {-10.0f, 0.5f, 0.0f};
    const float along[3] = {2.0f, 0.0f, 0.0f};
    // The parameters count in lengths of the direction vector, which is 2 here. The line passes
    // 0.5 from the centre, so half the chord is sqrt(1 - 0.25) and both distances are divided by
    // 2.
    ASSERT_EQ(ClipLineCircle(far, along, centre, 1.0f, t), 2);
    EXPECT_NEAR(t[0], (10.0f - sqrtf(0.75f)) / 2.0f, 1e-5f);
    EXPECT_NEAR(t[1], (10.0f + sqrtf(0.75f)) / 2.0f, 1e-5f);
    const float tangent[3] = {-10.0f, 1.0f, 0.0f};
    // A line that only grazes the sphere gives one parameter instead of two equal ones: 10 units
    // at 2 per step is t = 5.
    EXPECT_EQ(ClipLineCircle(tangent, along, centre, 1.0f, t), 1);
    EXPECT_FLOAT_EQ(t[0], 5.0f);
    const float miss[3] = {-10.0f, 1.5f, 0.0f};
    EXPECT_EQ(ClipLineCircle(miss, along, centre, 1.0f, t), 0);
}

TEST(ClosestPoint, PolynomialRoots)
{
    struct SCase {
        const char* name;
        int degree;
        float c[5];
        int result;
        std::vector<float> roots;
    };
    // Coefficients run from the constant term upwards: {-6, 1, 1} is x^2 + x - 6 = (x + 3)(x - 2),
    // with roots -3 and 2. The result is 1 when there are roots and 0 when there are none; a
    // double root is listed once.
    const SCase cases[] = {
        {"linear", 1, {3, -2}, 1, {1.5f}},
        {"flat line", 1, {3, 1e-9f}, 0, {}},
        {"double root", 2, {1, -2, 1}, 1, {1.0f}},
        {"no real root", 2, {1, 0, 1}, 0, {}},
        {"quadratic below threshold", 2, {4, 2, 1e-7f}, 1, {-2.0f}},
        {"two roots", 2, {-6, 1, 1}, 1, {-3.0f, 2.0f}},
        {"three roots", 3, {-6, 11, -6, 1}, 1, {1.0f, 2.0f, 3.0f}},
        {"one real root", 3, {-2, 0, 0, 2}, 1, {1.0f}},
        {"cubic below threshold", 3, {-6, 1, 1, 0}, 1, {-3.0f, 2.0f}},
        {"four roots", 4, {4, 0, -5, 0, 1}, 1, {-2.0f, -1.0f, 1.0f, 2.0f}},
        {"scaled quartic", 4, {8, 0, -10, 0, 2}, 1, {-2.0f, -1.0f, 1.0f, 2.0f}},
        {"quartic without real roots", 4, {1, 0, 0, 0, 1}, 0, {}},
    };
    // A leading coefficient below this threshold counts as zero and the polynomial drops a degree:
    // 4 + 2x + 1e-7 x^2 is solved as 4 + 2x, giving -2 and not the huge second root. A line that
    // is flat by this measure has no root.
    const float e = 1e-6f;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        float roots[4];
        // Preset to -1 so that the rows without roots also prove that a count of 0 is written.
        int count = -1;
        int result = 0;
        // The number of arguments selects the overload, so each degree needs its own call.
        switch (c.degree) {
            case 1:
                result = CalcRootA(roots, &count, c.c[0], c.c[1], e);
                break;
            case 2:
                result = CalcRootA(roots, &count, c.c[0], c.c[1], c.c[2], e);
                break;
            case 3:
                result = CalcRootA(roots, &count, c.c[0], c.c[1], c.c[2], c.c[3], e);
                break;
            default:
                result = CalcRootA(roots, &count, c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], e);
                break;
        }
        EXPECT_EQ(result, c.result);
        // This must stop the test on a mismatch, since the loop below indexes both lists by this
        // count.
        ASSERT_EQ(count, static_cast<int>(c.roots.size()));
        std::vector<float> found(roots, roots + count);
        // The order in which roots are returned is not part of the expectation, so they are sorted
        // to match the ascending table.
        std::sort(found.begin(), found.end());
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(found[i], c.roots[i], 1e-4f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Shapes

TEST(Shapes, AccessorsBoundsAndSizes)
{
    dxSpace* const none = nullptr;
    dxGeom* const sphere = CreateSphere(none, 0.5f);
    dxGeom* const box = CreateBox(none, 1.0f, 2.0f, 4.0f);
    dxGeom* const capsule = CreateCapsule(none, 0.25f, 2.0f);
    EXPECT_EQ(GeomGetClass(sphere), kGeomClassSphere);
    EXPECT_EQ(GeomGetClass(box), kGeomClassBox);
    EXPECT_EQ(GeomGetClass(capsule), kGeomClassCapsule);

    // Clears the marks first, so that the check after the setter shows that changing the radius
    // raises the full set again.
    sphere->flags &= ~kGeomMovedMarks;
    GeomSphereSetRadius(sphere, 0.75f);
    EXPECT_EQ(GeomSphereGetRadius(sphere), 0.75f);
    EXPECT_EQ(sphere->flags & kGeomMovedMarks, kGeomMovedMarks);
    GeomBoxSetLengths(box, 2.0f, 2.0f, 4.0f);
    float lengths[3];
    GeomBoxGetLengths(box, lengths);
    EXPECT_TRUE(near3(lengths, 2.0f, 2.0f, 4.0f));
    float radius;
    float length;
    GeomCapsuleSetParams(capsule, 0.5f, 3.0f);
    GeomCapsuleGetParams(capsule, &radius, &length);
    EXPECT_EQ(radius, 0.5f);
    EXPECT_EQ(length, 3.0f);

    float R[12];
    rotationAbout(R, 1.0f, 0.0f, 0.0f, static_cast<float>(M_PI / 2));
    GeomSetRotation(box, R);
    GeomSetRotation(capsule, R);
    GeomSetPosition(box, 1.0f, 0.0f, 0.0f);
    box->computeAABB();
    capsule->computeAABB();
    // Bounds are ordered min x, max x, min y, max y, min z, max z. The quarter turn about X lays
    // local Z along Y, so the box reaches 4/2 = 2 in Y and 2/2 = 1 in Z. The capsule reaches half
    // its length plus its radius, 1.5 + 0.5 = 2, which shows that the length excludes the caps.
    const float boxBounds[6] = {0.0f, 2.0f, -2.0f, 2.0f, -1.0f, 1.0f};
    const float capsuleBounds[6] = {-0.5f, 0.5f, -2.0f, 2.0f, -0.5f, 0.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(box->aabb[i], boxBounds[i], 1e-5f) << i;
        EXPECT_NEAR(capsule->aabb[i], capsuleBounds[i], 1e-5f) << i;
    }

    // A transformed sphere updates its pose before its bounds.
    const float offset[3] = {0.0f, 3.0f, 0.0f};
    GeomCreateTransform(sphere, offset, nullptr);
    GeomSetPosition(sphere, 1.0f, 0.0f, 0.0f);
    // Writes the parent position directly, so the sphere's pose is stale until computeAABB runs.
    // That call moves it to (2, 3, 0), leaves the earlier (1, 3, 0) in lastPosition, and puts the
    // lower x bound at 2 - 0.75 = 1.25.
    sphere->transform->parentPosition[0] = 2.0f;
    sphere->computeAABB();
    EXPECT_TRUE(near3(GeomGetPosition(sphere), 2.0f, 3.0f, 0.0f));
    EXPECT_TRUE(near3(sphere->lastPosition, 1.0f, 3.0f, 0.0f));
    EXPECT_FLOAT_EQ(sphere->aabb[0], 1.25f);

    // A box counts 16 floats on top of its own struct, while the plane below counts its struct
    // alone.
    EXPECT_EQ(GeomGetSizeInBytes(box), static_cast<int>(sizeof(dxBox) + 16 * sizeof(float)));
    // Lives on the stack and ends with the test, so unlike the three created geoms it must not be
    // passed to GeomDestroy.
    dxPlane plane(nullptr, 0.0f, 0.0f, 1.0f, 2.0f);
    float params[4];
    GeomPlaneGetParams(&plane, params);
    EXPECT_EQ(params[3], 2.0f);
    EXPECT_EQ(GeomGetSizeInBytes(&plane), static_cast<int>(sizeof(dxPlane)));
    GeomDestroy(sphere);
    GeomDestroy(box);
    GeomDestroy(capsule);
}

// ---------------------------------------------------------------------------------------------------
// Colliders

class ColliderTest : public testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so the geoms are released on every path. A test
    // must therefore not destroy a geom it got from these helpers.
    void TearDown() override
    {
        for (dxGeom* geom : made) {
            GeomDestroy(geom);
        }
    }

    dxGeom* sphere(float radius, float x, float y, float z)
    {
        return place(CreateSphere(nullptr, radius), x, y, z);
    }
    dxGeom* box(float lx, float ly, float lz, float x, float y, float z)
    {
        return place(CreateBox(nullptr, lx, ly, lz), x, y, z);
    }
    dxGeom* capsule(float radius, float length, float x, float y, float z)
    {
        return place(CreateCapsule(nullptr, radius, length), x, y, z);
    }
    dxGeom* plane(float a, float b, float c, float d)
    {
        // Registers itself in made without going through place, because a plane is defined by its
        // four parameters and is given no position.
        dxGeom* const geom = new dxPlane(nullptr, a, b, c, d);
        made.push_back(geom);
        return geom;
    }
    dxGeom* place(dxGeom* geom, float x, float y, float z)
    {
        GeomSetPosition(geom, x, y, z);
        made.push_back(geom);
        return geom;
    }
    // Sets the rotation outright, so a second turn replaces the first and does not add to it. The
    // position is left alone.
    static void turn(dxGeom* geom, float ax, float ay, float az, float angle)
    {
        float R[12];
        rotationAbout(R, ax, ay, az, angle);
        GeomSetRotation(geom, R);
    }
    int collide(dxGeom* a, dxGeom* b, int limit)
    {
        // Wipes the results of the previous call, so stale contacts cannot satisfy a check. The
        // array holds eight contacts, so a limit above 8 must not be passed.
        std::memset(contacts, 0, sizeof(contacts));
        return Collide(a, b, limit, contacts, sizeof(ContactGeom));
    }

    // Owns the geoms made by the helpers; each is entered once and destroyed in TearDown.
    std::vector<dxGeom*> made;
    ContactGeom contacts[8];
};

TEST_F(ColliderTest, SpheresSphereInABoxAndSphereOnAPlane)
{
    dxGeom* const a = sphere(1.0f, 0.0f, 0.0f, 0.0f);
    dxGeom* const b = sphere(1.0f, 2.0f, 0.0f, 0.0f);
    // The centres are 2 apart and the radii add up to 2: exact touching counts as a contact of
    // depth 0. The normal points towards the first geom, the way it has to move to get free.
    ASSERT_EQ(collide(a, b, 5), 1);
    EXPECT_EQ(contacts[0].depth, 0.0f);
    EXPECT_TRUE(near3(contacts[0].normal, -1.0f, 0.0f, 0.0f));
    GeomSetPosition(b, 2.01f, 0.0f, 0.0f);
    EXPECT_EQ(collide(a, b, 5), 0);
    // A geom tested against itself gives no contact.
    EXPECT_EQ(collide(a, a, 5), 0);

    dxGeom* const inside = sphere(0.25f, 0.4f, 0.0f, 0.0f);
    dxGeom* const cell = box(1.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f);
    // The centre is inside the box, 0.1 from the +X face at 0.5. To leave, the sphere must cover
    // that distance plus its radius, 0.1 + 0.25 = 0.35, and the contact sits at its centre.
    ASSERT_EQ(collide(inside, cell, 5), 1);
    EXPECT_TRUE(near3(contacts[0].normal, 1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(contacts[0].depth, 0.35f, 1e-6f);
    EXPECT_TRUE(near3(contacts[0].position, 0.4f, 0.0f, 0.0f));

    // Outside near a corner: from the corner towards the centre.
    GeomSetPosition(inside, 0.6f, 1.1f, 0.0f);
    ASSERT_EQ(collide(inside, cell, 5), 1);
    EXPECT_TRUE(near3(contacts[0].position, 0.5f, 1.0f, 0.0f));
    EXPECT_TRUE(near3(contacts[0].normal, sqrtf(0.5f), sqrtf(0.5f), 0.0f));
    EXPECT_NEAR(contacts[0].depth, 0.25f - sqrtf(0.02f), 1e-6f);

    dxGeom* const ground = plane(0.0f, 0.0f, 1.0f, -1.0f);
    // The lowest point is at -0.7 - 0.5 = -1.2, which is 0.2 below the plane at -1; the contact is
    // that lowest point and not one on the plane.
    dxGeom* const ball = sphere(0.5f, 3.0f, 0.0f, -0.7f);
    ASSERT_EQ(collide(ball, ground, 5), 1);
    EXPECT_NEAR(contacts[0].depth, 0.2f, 1e-6f);
    EXPECT_TRUE(near3(contacts[0].position, 3.0f, 0.0f, -1.2f));
    ASSERT_EQ(collide(ground, ball, 5), 1);
    EXPECT_TRUE(near3(contacts[0].normal, 0.0f, 0.0f, -1.0f));
}

TEST_F(ColliderTest, ABoxOnAPlaneGivesItsDeepestCornerAndItsNeighbours)
{
    dxGeom* const ground = plane(0.0f, 0.0f, 1.0f, 0.0f);
    dxGeom* const crate = box(2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.45f);
    // All four bottom corners are 0.05 below the plane, yet a box on a plane gives at most three
    // contacts. With a limit of 0 it still gives one.
    ASSERT_EQ(collide(crate, ground, 5), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-6f);
        EXPECT_NEAR(contacts[i].position[2], -0.05f, 1e-6f);
        EXPECT_TRUE(near3(contacts[i].normal, 0.0f, 0.0f, 1.0f));
    }
    EXPECT_EQ(collide(crate, ground, 1), 1);
    EXPECT_EQ(collide(crate, ground, 0), 1);

    // Tilted: the corners along the shortest projected edges, while still below the plane.
    turn(crate, 0.0f, 1.0f, 0.0f, 0.1f);
    // With half lengths 1 and 0.5, the lowest edge is 0.5 cos(0.1) + sin(0.1) below the centre, so
    // this height puts it 0.02 under the plane. The next corners are about 0.2 higher and clear,
    // which leaves two contacts though three are allowed.
    GeomSetPosition(crate, 0.0f, 0.0f, 0.5f * cosf(0.1f) + sinf(0.1f) - 0.02f);
    ASSERT_EQ(collide(crate, ground, 3), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.02f, 1e-5f);
        EXPECT_NEAR(contacts[i].position[2], -0.02f, 1e-5f);
    }
}

TEST_F(ColliderTest, StackedCubesClipTheIncidentFace)
{
    dxGeom* const lower = box(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    dxGeom* const upper = box(1.0f, 1.0f, 1.0f, 0.1f, 0.05f, 0.98f);
    // The bottom of the upper cube is at 0.98 - 0.5 = 0.48, so it sinks 0.02 into the lower one.
    // The faces overlap in a rectangle, hence four points, reported at the height of the lower
    // cube's top.
    ASSERT_EQ(collide(upper, lower, 8), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(near3(contacts[i].normal, 0.0f, 0.0f, 1.0f));
        EXPECT_NEAR(contacts[i].depth, 0.02f, 1e-5f);
        EXPECT_NEAR(contacts[i].position[2], 0.5f, 1e-5f);
    }
    // Fewer wanted: the deepest point stays.
    EXPECT_EQ(collide(upper, lower, 2), 2);
    EXPECT_EQ(collide(upper, lower, 0), 1);

    // A yaw and a tilt under which an edge-edge axis wins by the 1.05 factor: the faces are still
    // clipped.
    const float yaw = -0.521365821f;
    const float qz[4] = {cosf(0.5f * yaw), 0.0f, 0.0f, sinf(0.5f * yaw)};
    // A small tilt written as (1, x/2, y/2, 0), which becomes a proper rotation only after
    // Normalize4. The product below applies this tilt first and the yaw after it.
    float qt[4] = {1.0f, 0.5f * 0.0795495659f, 0.5f * 0.0352519229f, 0.0f};
    Normalize4(qt);
    float q[4];
    dQMultiply0(q, qz, qt);
    float R[12];
    dRSetIdentity(R);
    dQtoR(q, R);
    GeomSetRotation(upper, R);
    GeomSetPosition(upper, 0.173022941f, -0.199954256f, 0.992312551f);
    float normal[3];
    float depth;
    int code = 0;
    ContactGeom raw[8];
    // Calls the box routine directly because Collide does not hand back the axis code. With the
    // lower box first, its normal matches the one that Collide gives for the upper box as first
    // geom, which the loop below relies on.
    EXPECT_EQ(BoxBox(lower->position, lower->rotation, static_cast<dxBox*>(lower)->side, upper->position,
                     upper->rotation, static_cast<dxBox*>(upper)->side, normal, &depth, &code, 8, raw,
                     sizeof(ContactGeom)),
              4);
    EXPECT_GT(code, 6);
    ASSERT_EQ(collide(upper, lower, 8), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(near3(contacts[i].normal, normal[0], normal[1], normal[2]));
        EXPECT_GE(contacts[i].depth, 0.0f);
    }
}

TEST_F(ColliderTest, ClippedPointsJustOutsideTheReferenceFace)
{
    // A slab under a tilted cube: the near corners 0.01 deep, the far ones 0.005 or 0.02 out.
    for (const float out : {0.005f, 0.02f}) {
        SCOPED_TRACE(out);
        const float sine = 0.01f + out;
        const float angle = asinf(sine);
        dxGeom* const slab = box(4.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        dxGeom* const cube = box(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        turn(cube, 0.0f, 1.0f, 0.0f, angle);
        // The cube's bottom face is 1 wide and so rises by sin(angle) = 0.01 + out across its
        // width. This height puts its lower edge at 0.49, 0.01 inside the slab's top at 0.5, and
        // its upper edge at 0.5 + out.
        GeomSetPosition(cube, 0.0f, 0.0f, 0.49f + 0.5f * cosf(angle) + 0.5f * sine);
        const int n = collide(slab, cube, 8);
        std::vector<float> depths;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(near3(contacts[i].normal, 0.0f, 0.0f, -1.0f));
            depths.push_back(contacts[i].depth);
        }
        std::sort(depths.begin(), depths.end());
        // Points 0.005 outside are kept with their depth raised to 0, which keeps four contacts
        // under a slightly tilted cube; at 0.02 outside they are dropped and only the two deep
        // corners remain.
        if (out < 0.01f) {
            ASSERT_EQ(n, 4);
            EXPECT_EQ(depths[0], 0.0f);
            EXPECT_EQ(depths[1], 0.0f);
        } else {
            ASSERT_EQ(n, 2);
        }
        EXPECT_NEAR(depths.back(), 0.01f, 1e-4f);
    }
}

TEST_F(ColliderTest, CapsulesSideBySideAndOnPlanes)
{
    dxGeom* const a = capsule(0.5f, 2.0f, 0.0f, 0.0f, 0.0f);
    dxGeom* const b = capsule(0.5f, 2.0f, 0.9f, 0.0f, 0.5f);
    // The axes run from z = -1 to 1 and from -0.5 to 1.5, so they share -0.5 to 1 and get a
    // contact at each end of that stretch. The depth is 0.5 + 0.5 - 0.9 = 0.1.
    ASSERT_EQ(collide(a, b, 5), 2);
    EXPECT_NEAR(contacts[0].position[2], -0.5f, 1e-6f);
    EXPECT_NEAR(contacts[1].position[2], 1.0f, 1e-6f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.1f, 1e-6f);
        EXPECT_TRUE(near3(contacts[i].normal, -1.0f, 0.0f, 0.0f));
    }
    // With room for one contact it moves to the middle of the shared stretch, (-0.5 + 1) / 2 =
    // 0.25, and not to one of its ends.
    ASSERT_EQ(collide(a, b, 1), 1);
    EXPECT_NEAR(contacts[0].position[2], 0.25f, 1e-6f);

    // Crossed capsules meet at their closest points.
    turn(b, 1.0f, 0.0f, 0.0f, static_cast<float>(M_PI / 2));
    GeomSetPosition(b, 0.9f, 0.0f, 0.3f);
    ASSERT_EQ(collide(a, b, 5), 1);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-5f);

    dxGeom* const ground = plane(0.0f, 0.0f, 1.0f, -1.4f);
    ASSERT_EQ(collide(a, ground, 5), 1) << "only the lower end reaches";
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
    EXPECT_TRUE(near3(contacts[0].position, 0.0f, 0.0f, -1.5f));
    // Now lying along X with its underside at -1.5, both ends are below the plane at -1.4.
    turn(a, 0.0f, 1.0f, 0.0f, static_cast<float>(M_PI / 2));
    GeomSetPosition(a, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(collide(a, ground, 5), 2);
    EXPECT_EQ(collide(a, ground, 1), 1);
    dxGeom* const ball = sphere(0.5f, 0.8f, 0.0f, -0.2f);
    // The ball's centre is 0.8 straight above the capsule's axis and the radii add up to 1, so the
    // depth is 0.2. The normal pushes the capsule, as first geom, down.
    ASSERT_EQ(collide(a, ball, 5), 1);
    EXPECT_NEAR(contacts[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(near3(contacts[0].normal, 0.0f, 0.0f, -1.0f));
}

TEST_F(ColliderTest, CapsuleAgainstBox)
{
    dxGeom* const block = box(2.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f);
    // Lying flat on the top face: both ends of its part over the face.
    dxGeom* const lying = capsule(0.25f, 1.0f, 0.0f, 0.0f, 1.2f);
    turn(lying, 0.0f, 1.0f, 0.0f, static_cast<float>(M_PI / 2));
    // The axis is 0.2 above the face and the radius 0.25, so the depth is 0.05. Both end contacts
    // come back even for a limit of 1, a count that mostContacts also expects for this pair.
    ASSERT_EQ(collide(lying, block, 1), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f);
        EXPECT_TRUE(near3(contacts[i].normal, 0.0f, 0.0f, 1.0f));
        EXPECT_NEAR(fabsf(contacts[i].position[0]), 0.5f, 1e-5f);
    }
    // Half over the edge: the part over the face.
    GeomSetPosition(lying, 1.0f, 0.0f, 1.2f);
    ASSERT_EQ(collide(lying, block, 5), 2);
    EXPECT_NEAR(std::min(contacts[0].position[0], contacts[1].position[0]), 0.5f, 1e-5f);
    EXPECT_NEAR(std::max(contacts[0].position[0], contacts[1].position[0]), 1.0f, 1e-5f);

    // Standing on its end: one contact at the lower cap.
    dxGeom* const standing = capsule(0.25f, 1.0f, 0.0f, 0.0f, 1.7f);
    // The lower end of the axis is at 1.7 - 0.5 = 1.2 and the cap reaches 0.95, which is 0.05
    // below the top face.
    ASSERT_EQ(collide(standing, block, 5), 1);
    EXPECT_NEAR(contacts[0].depth, 0.05f, 1e-5f);
    EXPECT_TRUE(near3(contacts[0].position, 0.0f, 0.0f, 0.95f));

    // 0.1 clear of an edge with radius 0.3: depth 0.2 along the line between the closest points.
    const float k = 0.1f / sqrtf(2.0f);
    dxGeom* const beside = capsule(0.3f, 1.0f, 1.0f + k, 1.0f + k, 0.0f);
    const int n = collide(beside, block, 5);
    // The axis is parallel to the box's edge, so many points are equally close; the count is left
    // open and every contact returned must show the same depth and normal.
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(contacts[i].depth, 0.2f, 1e-5f);
        EXPECT_TRUE(near3(contacts[i].normal, sqrtf(0.5f), sqrtf(0.5f), 0.0f));
    }
    // The side of the capsule is at 1.31 - 0.3 = 1.01, just clear of the face at 1.
    GeomSetPosition(beside, 1.31f, 0.0f, 0.0f);
    EXPECT_EQ(collide(beside, block, 5), 0);
}

TEST_F(ColliderTest, ReversedEntriesNegateOnlyTheNormalsAtTheCallersStride)
{
    for (int first = 0; first < 7; ++first) {
        for (int second = 0; second < 7; ++second) {
            const SColliderEntry& entry = colliderEntry(first, second);
            const SColliderEntry& mirror = colliderEntry(second, first);
            // Both orders of a pair must share one collider, or have none at all. For two
            // different classes exactly one order is marked as reversed, so the normal is flipped
            // for one order and not the other.
            EXPECT_EQ(entry.collider, mirror.collider) << first << ", " << second;
            if (entry.collider != nullptr && first != second) {
                EXPECT_NE(entry.reversed, mirror.reversed) << first << ", " << second;
            }
        }
    }
    EXPECT_EQ(colliderEntry(kGeomClassPlane, kGeomClassPlane).collider, nullptr);

    // Puts a contact between other fields, so that the stride is larger than a ContactGeom.
    // Writing at the wrong stride would spoil the guard field or leave the second record unfilled.
    struct SRecord {
        u32 before;
        ContactGeom contact;
        float after[5];
    };
    dxGeom* const cell = box(1.0f, 2.0f, 2.0f, 0.0f, 0.0f, 0.0f);
    dxGeom* const ball = sphere(0.25f, 0.6f, 1.1f, 0.0f);
    SRecord records[2];
    // Fills the records with a known pattern so that bytes touched by mistake show up. The
    // groundType set next must survive the call as well, since it belongs to the caller.
    std::memset(records, 0x7F, sizeof(records));
    records[0].contact.groundType = 3;
    // The same pose as the sphere near the box's corner in the earlier test, with the order
    // swapped: the normal changes sign while the position stays.
    ASSERT_EQ(Collide(cell, ball, 5, &records[0].contact, sizeof(SRecord)), 1);
    EXPECT_TRUE(near3(records[0].contact.normal, -sqrtf(0.5f), -sqrtf(0.5f), 0.0f));
    EXPECT_TRUE(near3(records[0].contact.position, 0.5f, 1.0f, 0.0f));
    EXPECT_EQ(records[0].contact.groundType, 3);
    EXPECT_EQ(records[0].before, 0x7F7F7F7Fu);

    dxGeom* const ground = plane(0.0f, 0.0f, 1.0f, 0.0f);
    dxGeom* const crate = box(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.4f);
    // Two contacts must land in two separate records. The crate's underside is at 0.4 - 0.5 =
    // -0.1, hence the depth of 0.1, and the normal pushes the plane, as first geom, down.
    ASSERT_EQ(Collide(ground, crate, 2, &records[0].contact, sizeof(SRecord)), 2);
    for (const SRecord& record : records) {
        EXPECT_TRUE(near3(record.contact.normal, 0.0f, 0.0f, -1.0f));
        EXPECT_NEAR(record.contact.depth, 0.1f, 1e-6f);
        EXPECT_EQ(record.before, 0x7F7F7F7Fu);
    }
}

// The most contacts a pair may give: first sphere, box or capsule (0-2) against sphere, box, capsule
// or plane (0-3).
int mostContacts(int first, int second, int limit)
{
    if (first == 0 || second == 0) {
        return 1;
    }
    if (first == 1 && second == 1) {
        return std::min(limit, 8);
    }
    if (first == 1 && second == 3) {
        return std::min(limit, 3);
    }
    // Pairs with a sphere have already returned, so a sum of 3 can only be a box with a capsule,
    // which may give two contacts whatever the limit.
    if (first + second == 3) {
        return 2;
    }
    // What remains is a capsule against a capsule or a plane, where a limit of 1 is respected.
    return limit >= 2 ? 2 : 1;
}

TEST_F(ColliderTest, MovingTheFirstGeomByTheDepthSeparatesEveryPair)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> limitOf(1, 8);
    dxGeom* const shapes[] = {sphere(0.6f, 0, 0, 0), box(1.0f, 0.7f, 1.4f, 0, 0, 0), capsule(0.4f, 1.2f, 0, 0, 0)};
    dxGeom* const others[] = {sphere(0.5f, 0, 0, 0), box(0.8f, 1.6f, 0.5f, 0, 0, 0), capsule(0.3f, 1.0f, 0, 0, 0),
                              plane(0.0f, 0.0f, 1.0f, 0.0f)};
    int touching = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // The two indices step through all 12 pairs in turn, 250 trials each.
        const int i = trial % 3;
        const int j = (trial / 3) % 4;
        dxGeom* const a = shapes[i];
        dxGeom* const b = others[j];
        turn(a, unit(random), unit(random), unit(random), 3.0f * unit(random));
        GeomSetPosition(a, unit(random), unit(random), unit(random));
        // Only the other shapes are turned and put at the origin; the plane keeps its parameters.
        // The first geom stays within 1 of the origin on each axis, so many trials overlap.
        if (b->geomClass != kGeomClassPlane) {
            turn(b, unit(random), unit(random), unit(random), 3.0f * unit(random));
            GeomSetPosition(b, 0.0f, 0.0f, 0.0f);
        }
        const int limit = limitOf(random);
        const int n = collide(a, b, limit);
        ASSERT_LE(n, mostContacts(i, j, limit)) << i << ", " << j;
        if (n == 0) {
            continue;
        }
        ++touching;
        float deepest = 0.0f;
        for (int k = 0; k < n; ++k) {
            deepest = std::max(deepest, contacts[k].depth);
            EXPECT_NEAR(dDOT(contacts[k].normal, contacts[k].normal), 1.0f, 1e-4f);
        }
        // Points into the contacts array, which the next collide call clears, so it must be used
        // before then.
        const float* const normal = contacts[0].normal;
        const float* const p = GeomGetPosition(a);
        // Goes a little beyond the deepest contact, so that rounding does not leave the pair just
        // touching.
        const float moved = deepest + 1e-3f;
        GeomSetPosition(a, p[0] + moved * normal[0], p[1] + moved * normal[1], p[2] + moved * normal[2]);
        // A capsule lying flat across a box's edge reports the depths of its part over the face; the
        // part beyond may lie deeper by as much as its slope over its length.
        const bool flatOnEdge = i == 2 && j == 1 && n == 2;
        // The cast is reached only when i is 2, the capsule. For its length of 1.2 the allowance
        // is 0.24; other cases may keep no more than 0.002 of depth.
        const float allowance = flatOnEdge ? 0.2f * static_cast<dxCapsule*>(a)->length : 2e-3f;
        const int after = collide(a, b, limit);
        for (int k = 0; k < after; ++k) {
            EXPECT_LE(contacts[k].depth, allowance) << "pair " << i << ", " << j << " trial " << trial;
        }
    }
    // Trials without contact are skipped, so this makes sure that enough pairs overlapped for the
    // checks above to mean something.
    EXPECT_GT(touching, 500);
}

}  // namespace
