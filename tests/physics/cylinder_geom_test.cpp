// The cylinder geom with its prism hull, the helpers of the cylinder colliders, the cylinder's
// colliders against spheres, planes, capsules, cylinders and hulls, and cylinders at rest.
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/collide_cylinder_cylinder.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/kernel_math.h"
#include "physics/mass.h"
#include "physics/shapes.h"
#include "physics/space.h"

#include "physics_test_support.h"
#include "tests/support/physics_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

void rotationAbout(float* R, float ax, float ay, float az, float angle)
{
    float q[4] = {cosf(0.5f * angle), ax * sinf(0.5f * angle), ay * sinf(0.5f * angle), az * sinf(0.5f * angle)};
    Normalize4(q);
    dRSetIdentity(R);
    dQtoR(q, R);
}

// Two random turns for a trial of a random pair: the same turn for a third of the trials, and for another
// third one level and one at right angles to it.
void randomPairTurns(std::mt19937& random, int trial, float* RA, float* RB)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    rotationAbout(RA, unit(random), unit(random), unit(random), 3.14159f * unit(random));
    rotationAbout(RB, unit(random), unit(random), unit(random), 3.14159f * unit(random));
    if (trial % 3 == 0) {
        std::copy(RA, RA + 12, RB);
    } else if (trial % 3 == 1) {
        dRSetIdentity(RA);
        rotationAbout(RB, 1, 0, 0, 1.5707964f);
    }
}

CVector turnedBy(const float* R, const CVector& v)
{
    return CVector(R[0] * v.x + R[1] * v.y + R[2] * v.z, R[4] * v.x + R[5] * v.y + R[6] * v.z,
                   R[8] * v.x + R[9] * v.y + R[10] * v.z);
}

testing::AssertionResult nearVector(const float* actual, const CVector& expected, float tolerance)
{
    return near3(actual, expected.x, expected.y, expected.z, tolerance);
}

CVector positionOf(const ContactGeom& c)
{
    return CVector(c.position[0], c.position[1], c.position[2]);
}

CVector normalOf(const ContactGeom& c)
{
    return CVector(c.normal[0], c.normal[1], c.normal[2]);
}

class CylinderTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override
    {
        for (dxGeom* g : geoms) {
            GeomDestroy(g);
        }
        killScratchMemory();
    }

    template <class T>
    T* keep(T* g)
    {
        geoms.push_back(g);
        return g;
    }

    // A free cylinder at the pose; a null rotation is the identity.
    dxGeom* cylinder(float radius, float length, const CVector& at, const float* R = nullptr)
    {
        dxGeom* const g = keep(CreateCylinder(nullptr, radius, length));
        GeomSetPosition(g, at.x, at.y, at.z);
        if (R != nullptr) {
            GeomSetRotation(g, R);
        }
        g->computeAABB();
        return g;
    }

    // Collides the pair and stamps every record first, so that untouched fields show.
    int collide(dxGeom* o1, dxGeom* o2, int flags = 5)
    {
        for (ContactGeom& c : contacts) {
            c.groundType = 77;
            c.depth = -1.0f;
        }
        return Collide(o1, o2, flags, contacts, sizeof(ContactGeom));
    }

    std::vector<dxGeom*> geoms;
    ContactGeom contacts[16];
};

// ---------------------------------------------------------------------------------------------------
// The geom and its hull

// The prism's faces show its triangles: N side quads and two N-gon caps merge back from 4N - 4
// triangles only when every one of them is wound outward, and only then is the centre inside with
// the apothem or half the length as its distance to the nearest face.
TEST_F(CylinderTest, TheHullIsAnOutwardPrismWhoseSidesGrowWithTheRadius)
{
    const struct {
        float radius;
        int sides;
    } cases[] = {{0.5f, 4}, {0.99f, 4}, {1.0f, 6}, {2.0f, 8}, {5.0f, 10}, {7.0f, 12}, {8.0f, 14}, {20.0f, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        const float length = 3.0f;
        dxGeom* const g = cylinder(c.radius, length, CVector(0, 0, 0));
        EXPECT_EQ(cylinderHullSides(c.radius), c.sides);
        dxGeom* hull = nullptr;
        float r = 0.0f;
        float l = 0.0f;
        GeomCylinderGetParams(g, &r, &l, &hull);
        EXPECT_EQ(r, c.radius);
        EXPECT_EQ(l, length);
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(GeomGetClass(hull), kGeomClassConvex);
        EXPECT_EQ(hull->parentSpace, nullptr);
        EXPECT_EQ(GeomGetBody(hull), nullptr);
        const dxConvex* const convex = static_cast<const dxConvex*>(hull);
        ASSERT_EQ(convex->vertexCount, 2 * c.sides);
        ASSERT_EQ(convex->faceCount, c.sides + 2);
        int triangles = 0;
        for (int f = 0; f < convex->faceCount; ++f) {
            int n = 0;
            while (n < kHullFaceVertMax && convex->faces[f][n] != 255) {
                ++n;
            }
            triangles += n - 2;
        }
        EXPECT_EQ(triangles, 4 * c.sides - 4);
        // Vertex 0 sits on the local z axis at the top, vertex N below it.
        EXPECT_TRUE(nearVector(&convex->localVerts[0].x, CVector(0, 0.5f * length, c.radius), 1e-5f));
        EXPECT_TRUE(nearVector(&convex->localVerts[c.sides].x, CVector(0, -0.5f * length, c.radius), 1e-5f));
        const float apothem = c.radius * cosf(3.14159265f / static_cast<float>(c.sides));
        EXPECT_NEAR(GeomConvexMinDistOut(hull), fminf(apothem, 0.5f * length), 1e-3f);
    }
    EXPECT_EQ(cylinderHullSides(20.0f), 16);
}

// The box is the turned local box (r, h, r), not the tight box of the curved shape; a transformed
// cylinder takes its world pose first.
TEST_F(CylinderTest, TheBoxIsTheTurnedLocalBox)
{
    dxGeom* const upright = cylinder(1.0f, 4.0f, CVector(1, 2, 3));
    const float uprightBox[6] = {0, 2, 0, 4, 2, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(upright->aabb[i], uprightBox[i]) << i;
    }
    float R[12];
    rotationAbout(R, 0, 0, 1, 0.5f);
    dxGeom* const tilted = cylinder(1.0f, 4.0f, CVector(0, 0, 0), R);
    const float hx = 1.0f * (fabsf(cosf(0.5f)) + 0.0f) + 2.0f * fabsf(sinf(0.5f));
    const float hy = 1.0f * fabsf(sinf(0.5f)) + 2.0f * fabsf(cosf(0.5f));
    EXPECT_NEAR(tilted->aabb[1], hx, 1e-5f);
    EXPECT_NEAR(tilted->aabb[3], hy, 1e-5f);
    EXPECT_NEAR(tilted->aabb[5], 1.0f, 1e-5f);
    EXPECT_NEAR(tilted->aabb[0], -hx, 1e-5f);

    dxGeom* const offset = keep(CreateCylinder(nullptr, 1.0f, 4.0f));
    const float offsetPosition[3] = {0, 0, 5};
    GeomCreateTransform(offset, offsetPosition, nullptr);
    GeomSetPosition(offset, 1, 0, 0);
    offset->computeAABB();
    EXPECT_FLOAT_EQ(offset->aabb[4], 4.0f);
    EXPECT_FLOAT_EQ(offset->aabb[5], 6.0f);
}

// New parameters reach the colliders and mark the geom moved at once; the hull keeps the size it
// was built with.
TEST_F(CylinderTest, SetParamsMovesTheGeomAndChangesCollisionButNotTheHull)
{
    dxGeom* const g = cylinder(0.5f, 1.0f, CVector(0, 0, 0));
    dxGeom* const ball = keep(CreateSphere(nullptr, 0.5f));
    GeomSetPosition(ball, 1.4f, 0, 0);
    EXPECT_EQ(collide(g, ball), 0);
    g->flags &= ~kGeomMovedMarks;

    GeomCylinderSetParams(g, 1.0f, 2.0f);
    EXPECT_EQ(g->flags & kGeomMovedMarks, kGeomMovedMarks);
    ASSERT_EQ(collide(g, ball), 1);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-5f);
    g->computeAABB();
    EXPECT_FLOAT_EQ(g->aabb[1], 1.0f);
    EXPECT_FLOAT_EQ(g->aabb[3], 1.0f);

    dxGeom* hull = nullptr;
    float r = 0.0f;
    float l = 0.0f;
    GeomCylinderGetParams(g, &r, &l, &hull);
    EXPECT_EQ(static_cast<dxConvex*>(hull)->vertexCount, 8);
    EXPECT_NEAR(static_cast<dxConvex*>(hull)->localVerts[0].y, 0.5f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------------
// Helpers

TEST(CylinderHelpers, ProjectionAndPointAndSegmentClipping)
{
    float R[12];
    rotationAbout(R, 1, 0, 0, 1.5707964f);
    const float p[3] = {1, 2, 3};
    const SLocalContact_BaseCylinder cyl = {p, R, 2.0f, 0.5f, 0.25f};
    // The axis is now world z: along it the half length, across it the radius, scaled by |direction|.
    const struct {
        float direction[3];
        float lo;
        float hi;
    } projections[] = {
        {{0, 0, 1}, 1, 5},
        {{2, 0, 0}, 1, 3},
        {{0, 3, 0}, 4.5f, 7.5f},
    };
    for (const auto& c : projections) {
        float lo = 0.0f;
        float hi = 0.0f;
        projectCyl(cyl, c.direction, lo, hi);
        EXPECT_NEAR(lo, c.lo, 1e-5f);
        EXPECT_NEAR(hi, c.hi, 1e-5f);
    }

    const float q[3] = {4, 0, 0};
    const struct {
        float dp;
        float dq;
        int kept;
        float x;
    } points[] = {{1, -1, 1, 0}, {-1, -1, 0, 0}, {-1, -1 + 1e-8f, 0, 0}, {-1, 3, 1, 1}};
    for (const auto& c : points) {
        float at[3] = {0, 0, 0};
        EXPECT_EQ(clipPoint(at, q, c.dp, c.dq), c.kept) << c.dp << " " << c.dq;
        EXPECT_FLOAT_EQ(at[0], c.x);
    }

    const struct {
        float d0;
        float d1;
        int kept;
        float x0;
        float x1;
    } segments[] = {{-1, 0, 0, 0, 4}, {0, 1, 1, 0, 4}, {-1, 3, 1, 1, 4}, {3, -1, 1, 0, 3}, {1, 1 + 1e-8f, 1, 0, 4}};
    for (const auto& c : segments) {
        float a[3] = {0, 0, 0};
        float b[3] = {4, 0, 0};
        EXPECT_EQ(clipSeg(a, b, c.d0, c.d1), c.kept) << c.d0 << " " << c.d1;
        EXPECT_FLOAT_EQ(a[0], c.x0);
        EXPECT_FLOAT_EQ(b[0], c.x1);
    }
}

// Segments against an upright cylinder of radius 1 at the origin, with and without the plane y = 0.5
// (kept behind it: y < 0.5).
TEST(CylinderHelpers, SegmentsClipToTheInfiniteCylinderAndBehindThePlane)
{
    float R[12];
    dRSetIdentity(R);
    const float origin[3] = {0, 0, 0};
    const SLocalContact_BaseCylinder cyl = {origin, R, 1.0f, 1.0f, 1.0f};
    const float up[3] = {0, 1, 0};
    const struct {
        const char* name;
        float p0[3];
        float p1[3];
        bool plane;
        int result;
        float t0;
        float t1;
    } cases[] = {
        {"through the middle", {-2, 0, 0}, {2, 0, 0}, false, 1, 0.25f, 0.75f},
        {"inside, along the axis beyond any cap", {0.5f, -5, 0}, {0.5f, 5, 0}, false, 1, 0, 1},
        {"missing it", {-2, 0, 1.5f}, {2, 0, 1.5f}, false, 0, 0, 0},
        {"heading away", {2, 0, 0}, {3, 0, 0}, false, 0, 0, 0},
        {"ending before it", {-4, 0, 0}, {-2, 0, 0}, false, 0, 0, 0},
        {"outside, along the axis", {2, -1, 0}, {2, 1, 0}, false, 0, 0, 0},
        {"wholly in front of the plane", {-2, 1, 0}, {2, 1, 0}, true, 0, 0, 0},
        {"crossing the plane inside", {0, 0, 0}, {0, 1, 0}, true, 1, 0, 0.5f},
        {"entering behind the plane", {-2, 1, 0}, {2, 0, 0}, true, 1, 0.5f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float t[2] = {-9, -9};
        ASSERT_EQ(clipSegToCylinder(t, c.p0, c.p1, cyl, c.plane ? up : nullptr, 0.5f), c.result);
        if (c.result == 1) {
            EXPECT_NEAR(t[0], c.t0, 1e-5f);
            EXPECT_NEAR(t[1], c.t1, 1e-5f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Sphere, plane, capsule

// A cylinder of radius 1 and length 2, upright and tilted; the cases are given in its own frame.
// The normal comes from the axis on a cap, from the axis outward at the side, and from the rim point
// near the rim when that separation is the largest; it points at the cylinder.
TEST_F(CylinderTest, ASphereMeetsTheCapTheSideOrTheRim)
{
    const float s2 = 0.70710678f;
    const struct {
        const char* name;
        CVector centre;
        int count;
        CVector normal;
        float depth;
        CVector at;
    } cases[] = {
        {"on the cap", CVector(0.2f, 1.4f, 0), 1, CVector(0, -1, 0), 0.1f, CVector(0.2f, 0.9f, 0)},
        {"under the cap", CVector(0, -1.4f, 0.3f), 1, CVector(0, 1, 0), 0.1f, CVector(0, -0.9f, 0.3f)},
        {"at the side", CVector(0, 0.3f, -1.4f), 1, CVector(0, 0, 1), 0.1f, CVector(0, 0.3f, -0.9f)},
        {"near the rim", CVector(1.2f, 1.2f, 0), 1, CVector(-s2, -s2, 0), 0.5f - 0.2f * 1.4142136f,
         CVector(1.2f - 0.5f * s2, 1.2f - 0.5f * s2, 0)},
        {"beyond the cap", CVector(0, 1.6f, 0), 0, CVector(0, 0, 0), 0, CVector(0, 0, 0)},
        {"beside the side", CVector(1.6f, 0, 0), 0, CVector(0, 0, 0), 0, CVector(0, 0, 0)},
        {"off the rim", CVector(1.5f, 1.5f, 0), 0, CVector(0, 0, 0), 0, CVector(0, 0, 0)},
    };
    float tilted[12];
    rotationAbout(tilted, 0.6f, 0, 0.8f, 0.7f);
    float identity[12];
    dRSetIdentity(identity);
    const CVector at(1, -2, 3);
    for (const float* R : {static_cast<const float*>(identity), static_cast<const float*>(tilted)}) {
        dxGeom* const cyl = cylinder(1.0f, 2.0f, at, R);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            dxGeom* const ball = keep(CreateSphere(nullptr, 0.5f));
            const CVector centre = at + turnedBy(R, c.centre);
            GeomSetPosition(ball, centre.x, centre.y, centre.z);
            ASSERT_EQ(collide(cyl, ball), c.count);
            if (c.count == 0) {
                continue;
            }
            EXPECT_TRUE(nearVector(contacts[0].normal, turnedBy(R, c.normal), 1e-5f));
            EXPECT_NEAR(contacts[0].depth, c.depth, 1e-5f);
            EXPECT_TRUE(nearVector(contacts[0].position, at + turnedBy(R, c.at), 1e-5f));
            EXPECT_EQ(contacts[0].groundType, 0);
            // The reversed entry turns the normal round.
            ASSERT_EQ(collide(ball, cyl), 1);
            EXPECT_TRUE(nearVector(contacts[0].normal, turnedBy(R, c.normal) * -1.0f, 1e-5f));
        }
    }
}

// The plane y = 0 (n . x = d with d = 0). Standing a hair off upright, the cylinder touches with three
// points of its lower rim; lying, with the two ends of its lowest line; lifted, with nothing.
TEST_F(CylinderTest, OnAPlaneACylinderStandsOnThreeRimPointsOrLiesOnTwo)
{
    dxGeom* const plane = keep(new dxPlane(nullptr, 0, 1, 0, 0));
    const float r = 1.0f;
    const float h = 1.0f;

    float standing[12];
    rotationAbout(standing, 0.70710678f, 0, 0.70710678f, 0.01f);
    const CVector axis = turnedBy(standing, CVector(0, 1, 0));
    // Lowest rim point 0.05 below the plane.
    const float across = sqrtf(axis.x * axis.x + axis.z * axis.z);
    dxGeom* const upright = cylinder(r, 2 * h, CVector(0, h * axis.y + r * across - 0.05f, 0), standing);
    ASSERT_EQ(collide(upright, plane), 3);
    const CVector p(0, upright->position[1], 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near3(contacts[i].normal, 0, 1, 0));
        EXPECT_NEAR(contacts[i].depth, -contacts[i].position[1], 1e-5f);
        EXPECT_GT(contacts[i].depth, 0.0f);
        // On the lower rim.
        const CVector local = positionOf(contacts[i]) - p;
        const float y = local.dotProduct(axis);
        EXPECT_NEAR(y, -h, 1e-4f);
        EXPECT_NEAR((local - axis * y).length(), r, 1e-4f);
        EXPECT_EQ(contacts[i].groundType, 0);
    }
    EXPECT_NEAR(contacts[0].depth, 0.05f, 1e-5f);

    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    dxGeom* const log = cylinder(r, 2 * h, CVector(0, r - 0.05f, 0), lying);
    ASSERT_EQ(collide(log, plane), 2);
    EXPECT_NEAR(fabsf(contacts[0].position[0]), h, 1e-5f);
    EXPECT_NEAR(contacts[1].position[0], -contacts[0].position[0], 1e-5f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(contacts[i].position[1], -0.05f, 1e-5f);
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f);
    }

    GeomSetPosition(log, 0, r + 0.01f, 0);
    EXPECT_EQ(collide(log, plane), 0);
}

// An upright cylinder of radius 1 and length 2 at the origin, a capsule of radius 0.25 and length 2.
TEST_F(CylinderTest, ACapsuleMeetsTheSideTheCapOrNothing)
{
    dxGeom* const cyl = cylinder(1.0f, 2.0f, CVector(0, 0, 0));
    float alongY[12];
    rotationAbout(alongY, 1, 0, 0, 1.5707964f);
    float identity[12];
    dRSetIdentity(identity);
    const struct {
        const char* name;
        CVector centre;
        const float* R;
        int count;
        CVector normal;
        CVector at;
    } cases[] = {
        // Along z, crossing the side at right angles: the closest-point axis, a point on the side.
        {"across the side", CVector(1.2f, 0, 0), identity, 1, CVector(-1, 0, 0), CVector(1, 0, 0)},
        // Standing on the cap: the cap axis, at the capsule's lower end.
        {"standing on the cap", CVector(0.3f, 2.2f, 0), alongY, 1, CVector(0, -1, 0), CVector(0.3f, 0.95f, 0)},
        {"above the cap", CVector(0.3f, 2.3f, 0), alongY, 0, CVector(0, 0, 0), CVector(0, 0, 0)},
        {"beside the side", CVector(1.3f, 0, 0), identity, 0, CVector(0, 0, 0), CVector(0, 0, 0)},
        // Within reach of both the cap plane and the side, but clear of the rim: only the axis from
        // the rim point separates them.
        {"clear of the rim", CVector(1.2f, 2.2f, 0), alongY, 0, CVector(0, 0, 0), CVector(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* const capsule = keep(CreateCapsule(nullptr, 0.25f, 2.0f));
        GeomSetPosition(capsule, c.centre.x, c.centre.y, c.centre.z);
        GeomSetRotation(capsule, c.R);
        ASSERT_EQ(collide(cyl, capsule), c.count);
        if (c.count == 0) {
            continue;
        }
        EXPECT_TRUE(nearVector(contacts[0].normal, c.normal, 1e-5f));
        EXPECT_NEAR(contacts[0].depth, 0.05f, 1e-5f);
        EXPECT_TRUE(nearVector(contacts[0].position, c.at, 1e-5f));
        EXPECT_EQ(contacts[0].groundType, 0);
    }

    // Against the end cap of a long cylinder lying along x, right on its axis: the line between the
    // closest points has no part across the axis, so there is no radial direction to test. The
    // capsule lies across the cap, touching it along its side from end to end.
    const float alongX[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    dxGeom* const log = cylinder(0.5f, 3.0f, CVector(0, 0, 0), alongX);
    dxGeom* const post = keep(CreateCapsule(nullptr, 0.25f, 1.0f));
    GeomSetPosition(post, 1.7f, 0, 0);
    const float upright[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    GeomSetRotation(post, upright);
    ASSERT_EQ(collide(log, post), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(near3(contacts[i].normal, -1, 0, 0, 1e-5f)) << i;
        EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f) << i;
        EXPECT_NEAR(fabsf(contacts[i].position[1]), 0.5f, 1e-5f) << i;
    }
}

// ---------------------------------------------------------------------------------------------------
// Cylinder against cylinder

// The ellipse of a cap circle seen in the other cylinder's cross plane is the one the sampled circle
// really traces there: every sample on it, and its semi-axes reached.
TEST_F(CylinderTest, ACapSeenAcrossTheOtherAxisIsTheEllipseItsCircleTraces)
{
    float RA[12];
    rotationAbout(RA, 0.3f, 0.9f, 0.1f, 0.8f);
    float RB[12];
    rotationAbout(RB, 0.8f, 0.1f, -0.6f, 1.1f);
    dxGeom* const a = cylinder(1.0f, 2.0f, CVector(0.5f, 0, -0.3f), RA);
    dxGeom* const b = cylinder(0.7f, 1.5f, CVector(1.5f, 1.0f, 0.5f), RB);
    SLocalContact_CylCyl state;
    setupBaseCylinder(state.cyl[0], a);
    setupBaseCylinder(state.cyl[1], b);
    state.calc_properties();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const int j = 1 - k;
        state.project_Cap(k, j);
        const SLocalContact_CylCyl::SCylinder& K = state.cyl[k];
        const SLocalContact_CylCyl::SCylinder& J = state.cyl[j];
        const SEllipse& e = J.ellipse;
        const CVector xk = kernelColumn(K.rotation, 0);
        const CVector zk = kernelColumn(K.rotation, 2);
        const CVector u = kernelColumn(J.rotation, 0);
        const CVector w = kernelColumn(J.rotation, 2);
        // The facing cap: the one nearer the other cylinder.
        const CVector aj = kernelColumn(J.rotation, 1);
        const CVector toK = kernelVector(K.position) - kernelVector(J.position);
        EXPECT_TRUE(nearVector(&J.capCentre.x, kernelVector(J.position) + aj * (toK.dotProduct(aj) > 0 ? J.h : -J.h),
                               1e-5f));
        float largestA = 0.0f;
        float largestB = 0.0f;
        for (int i = 0; i < 64; ++i) {
            const float phi = 6.2831853f * static_cast<float>(i) / 64.0f;
            const CVector p = J.capCentre + (u * cosf(phi) + w * sinf(phi)) * J.r;
            const float x = p.dotProduct(xk) - e.centre[0];
            const float z = p.dotProduct(zk) - e.centre[1];
            const float alongA = x * e.axisA[0] + z * e.axisA[1];
            const float alongB = x * e.axisB[0] + z * e.axisB[1];
            EXPECT_NEAR((alongA / e.a) * (alongA / e.a) + (alongB / e.b) * (alongB / e.b), 1.0f, 1e-3f) << i;
            largestA = fmaxf(largestA, fabsf(alongA));
            largestB = fmaxf(largestB, fabsf(alongB));
        }
        EXPECT_FLOAT_EQ(e.a, J.r);
        EXPECT_NEAR(largestA, e.a, 0.01f);
        EXPECT_NEAR(largestB, e.b, 0.01f);
        EXPECT_LT(e.b, e.a);
    }
}

// Two parallel cylinders lying along x, the smaller on top of the larger, sunk 0.05 into it: the
// line between the axes wins, and the smaller one's lowest line, cut where it overhangs the larger
// one's caps, gives the points, with B's axis point when the closest points are interior.
TEST_F(CylinderTest, ParallelCylindersSideBySideTouchAlongTheirFacingLine)
{
    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    dxGeom* const a = cylinder(1.0f, 2.0f, CVector(0, 0, 0), lying);
    const struct {
        float x;
        float lo;
        float hi;
    } cases[] = {{0.0f, -1.0f, 1.0f}, {1.5f, 0.5f, 1.0f}, {-1.2f, -1.0f, -0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        dxGeom* const b = cylinder(0.5f, 2.0f, CVector(c.x, 1.45f, 0), lying);
        const int n = collide(a, b);
        ASSERT_GE(n, 2);
        ASSERT_LE(n, 3);
        std::vector<float> ends;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(near3(contacts[i].normal, 0, -1, 0, 1e-5f)) << i;
            EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f) << i;
            if (fabsf(contacts[i].position[1] - 0.95f) < 1e-4f) {
                ends.push_back(contacts[i].position[0]);
            } else {
                // B's axis point.
                EXPECT_NEAR(contacts[i].position[1], 1.45f, 1e-5f);
            }
        }
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_NEAR(fminf(ends[0], ends[1]), c.lo, 1e-4f);
        EXPECT_NEAR(fmaxf(ends[0], ends[1]), c.hi, 1e-4f);
        // Apart by a hair more than the radii: nothing.
        GeomSetPosition(b, c.x, 1.51f, 0);
        EXPECT_EQ(collide(a, b), 0);
    }
}

// Coaxial caps: the four rim points of the smaller cap, whichever geom comes first, normals towards
// the first. A caller asking for one contact still gets them all.
TEST_F(CylinderTest, StackedCoaxialCapsTouchAtTheSmallerCapsRim)
{
    dxGeom* const big = cylinder(1.0f, 2.0f, CVector(0, 0, 0));
    dxGeom* const small = cylinder(0.5f, 1.0f, CVector(0, 1.45f, 0));
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        const int n = order == 0 ? collide(big, small, 1) : collide(small, big, 1);
        ASSERT_EQ(n, 4);
        const float up = order == 0 ? -1.0f : 1.0f;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(near3(contacts[i].normal, 0, up, 0, 1e-5f)) << i;
            EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f) << i;
            EXPECT_NEAR(contacts[i].position[1], 0.95f, 1e-5f) << i;
            EXPECT_NEAR(hypotf(contacts[i].position[0], contacts[i].position[2]), 0.5f, 1e-5f) << i;
            EXPECT_EQ(contacts[i].groundType, 0);
        }
    }

    // Coaxial and overlapping further along the axis than the radii reach: there is no line between
    // the axes, and they still push apart along them.
    dxGeom* const rod = cylinder(0.2f, 4.0f, CVector(5, 0, 0));
    dxGeom* const sleeve = cylinder(0.2f, 4.0f, CVector(5, 0.5f, 0));
    const int n = collide(rod, sleeve);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(near3(contacts[i].normal, 0, -1, 0, 1e-5f)) << i;
        EXPECT_NEAR(contacts[i].depth, 3.5f, 1e-4f) << i;
    }
}

// Equal radii: the tie goes by the normal, so swapping the geoms swaps whose cap gives the points:
// the lower cap's rim first, the upper one's after the swap.
TEST_F(CylinderTest, EqualRadiiSwapTheirRolesWithTheGeoms)
{
    dxGeom* const lower = cylinder(1.0f, 2.0f, CVector(0, 0, 0));
    dxGeom* const upper = cylinder(1.0f, 2.0f, CVector(0.3f, 1.95f, 0));
    const float heights[2] = {1.0f, 0.95f};
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        const int n = order == 0 ? collide(lower, upper) : collide(upper, lower);
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(contacts[i].position[1], heights[order], 1e-5f) << i;
            EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f) << i;
        }
    }
}

// A thin cylinder lying across the cap of an upright one, at right angles: the chord of the cap
// under it, cut to its own length.
TEST_F(CylinderTest, ACylinderLyingAcrossACapTouchesAlongTheChordUnderIt)
{
    dxGeom* const upright = cylinder(1.0f, 2.0f, CVector(0, 0, 0));
    float alongX[12];
    rotationAbout(alongX, 0, 0, 1, 1.5707964f);
    const struct {
        float length;
        float lo;
        float hi;
    } cases[] = {{3.0f, -0.9539392f, 0.9539392f}, {1.0f, -0.3f, 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        dxGeom* const rod = cylinder(0.25f, c.length, CVector(0.2f, 1.2f, 0.3f), alongX);
        ASSERT_EQ(collide(upright, rod), 2);
        const float x0 = contacts[0].position[0];
        const float x1 = contacts[1].position[0];
        EXPECT_NEAR(fminf(x0, x1), c.lo, 1e-4f);
        EXPECT_NEAR(fmaxf(x0, x1), c.hi, 1e-4f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(near3(contacts[i].normal, 0, -1, 0, 1e-5f)) << i;
            EXPECT_NEAR(contacts[i].position[1], 1.0f, 1e-5f) << i;
            EXPECT_NEAR(contacts[i].position[2], 0.3f, 1e-5f) << i;
            EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-5f) << i;
        }
    }
}

// Two tilted cylinders meeting rim against rim: one point, on the cylinder whose axis is the more
// oblique to the normal, in either order.
TEST_F(CylinderTest, ObliqueRimsTouchAtOnePointOfTheMoreObliqueCylinder)
{
    float RA[12];
    rotationAbout(RA, 0, 0, 1, 0.3f);
    float RB[12];
    rotationAbout(RB, 1, 0, 0, 0.9f);
    dxGeom* const a = cylinder(1.0f, 2.0f, CVector(0, 0, 0), RA);
    dxGeom* const b = cylinder(0.6f, 2.0f, CVector(0.3f, 1.8f, -0.9f), RB);
    ASSERT_EQ(collide(a, b), 1);
    const ContactGeom first = contacts[0];
    EXPECT_GT(first.depth, 0.0f);
    EXPECT_LT(first.depth, 0.2f);
    ASSERT_EQ(collide(b, a), 1);
    EXPECT_TRUE(nearVector(contacts[0].position, positionOf(first), 1e-4f));
    EXPECT_TRUE(nearVector(contacts[0].normal, normalOf(first) * -1.0f, 1e-4f));

    // The point is a rim point of the cylinder more oblique to the normal.
    const CVector n = normalOf(first);
    const dxGeom* both[2] = {a, b};
    float f[2];
    for (int i = 0; i < 2; ++i) {
        const float c = fabsf(n.dotProduct(kernelColumn(GeomGetRotation(both[i]), 1)));
        f[i] = fmaxf(c * c, 1.0f - c * c);
    }
    const dxGeom* const oblique = f[0] <= f[1] ? a : b;
    float r = 0.0f;
    float l = 0.0f;
    GeomCylinderGetParams(oblique, &r, &l, nullptr);
    const CVector axis = kernelColumn(GeomGetRotation(oblique), 1);
    const CVector local = positionOf(first) - kernelVector(GeomGetPosition(oblique));
    const float y = local.dotProduct(axis);
    EXPECT_NEAR(fabsf(y), 0.5f * l, 1e-4f);
    EXPECT_NEAR((local - axis * y).length(), r, 1e-4f);
}

// Pairs that do not touch, each caught by a different axis, some only by a rim axis.
TEST_F(CylinderTest, SeparatedCylindersGiveNothing)
{
    float alongZ[12];
    rotationAbout(alongZ, 1, 0, 0, 1.5707964f);
    float tilted[12];
    rotationAbout(tilted, 0, 0, 1, 0.785398f);
    float steep[12];
    rotationAbout(steep, 1, 0, 1, 0.4f);
    float identity[12];
    dRSetIdentity(identity);
    const struct {
        const char* name;
        float radius;
        float length;
        CVector at;
        const float* R;
    } cases[] = {
        {"above the cap", 0.5f, 1.0f, CVector(0, 1.55f, 0), identity},
        {"beside, parallel", 0.5f, 1.0f, CVector(1.55f, 0.5f, 0), identity},
        {"beside, across", 0.25f, 4.0f, CVector(1.3f, 0, 0), alongZ},
        {"lying off the rim", 0.25f, 4.0f, CVector(1.2f, 1.2f, 0), alongZ},
        {"tilted off the rim", 0.5f, 1.0f, CVector(1.6f, 1.6f, 0), tilted},
        {"rim past rim", 0.5f, 1.0f, CVector(1.35f, 1.5f, 0.2f), steep},
    };
    dxGeom* const upright = cylinder(1.0f, 2.0f, CVector(0, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* const other = cylinder(c.radius, c.length, c.at, c.R);
        EXPECT_EQ(collide(upright, other), 0);
        EXPECT_EQ(collide(other, upright), 0);
    }
}

// Signed distance from a point to a solid cylinder (negative inside) and to a capsule.
float cylinderDistance(const CVector& p, const dxGeom* g)
{
    float r = 0.0f;
    float l = 0.0f;
    GeomCylinderGetParams(g, &r, &l, nullptr);
    const float* const R = GeomGetRotation(g);
    const CVector d = p - kernelVector(GeomGetPosition(g));
    const float y = fabsf(d.dotProduct(kernelColumn(R, 1))) - 0.5f * l;
    const float x = hypotf(d.dotProduct(kernelColumn(R, 0)), d.dotProduct(kernelColumn(R, 2))) - r;
    if (x <= 0.0f && y <= 0.0f) {
        return fmaxf(x, y);
    }
    return hypotf(fmaxf(x, 0.0f), fmaxf(y, 0.0f));
}

float capsuleDistance(const CVector& p, const dxGeom* g)
{
    float r = 0.0f;
    float l = 0.0f;
    GeomCapsuleGetParams(g, &r, &l);
    const CVector axis = kernelColumn(GeomGetRotation(g), 2);
    const CVector d = p - kernelVector(GeomGetPosition(g));
    const float t = fminf(fmaxf(d.dotProduct(axis), -0.5f * l), 0.5f * l);
    return (d - axis * t).length() - r;
}

// Surface points of a cylinder (side and both caps) or a capsule (side and both half spheres) in its
// own frame, y along its axis.
std::vector<CVector> surfaceSamples(bool capsule, float r, float l)
{
    std::vector<CVector> out;
    const int around = 72;
    const int along = 16;
    for (int i = 0; i < around; ++i) {
        const float phi = 6.2831853f * static_cast<float>(i) / around;
        for (int k = 0; k <= along; ++k) {
            out.emplace_back(r * cosf(phi), l * (static_cast<float>(k) / along - 0.5f), r * sinf(phi));
        }
        for (int k = 1; k < 8; ++k) {
            const float f = static_cast<float>(k) / 8.0f;
            for (const float side : {-1.0f, 1.0f}) {
                if (capsule) {
                    const float theta = 1.5707963f * f;
                    out.emplace_back(r * cosf(theta) * cosf(phi), side * (0.5f * l + r * sinf(theta)),
                                     r * cosf(theta) * sinf(phi));
                } else {
                    out.emplace_back(r * f * cosf(phi), side * 0.5f * l, r * f * sinf(phi));
                }
            }
        }
    }
    return out;
}

// The gap between a cylinder and a cylinder or capsule, negative when they overlap, from the exact
// distances of each one's sampled surface to the other.
float sampledGap(const dxGeom* cyl, const dxGeom* other)
{
    float best = INFINITY;
    const bool capsule = GeomGetClass(other) == kGeomClassCapsule;
    const dxGeom* const shapes[2] = {cyl, other};
    for (int s = 0; s < 2; ++s) {
        const dxGeom* const g = shapes[s];
        const bool isCapsule = s == 1 && capsule;
        float r = 0.0f;
        float l = 0.0f;
        if (isCapsule) {
            GeomCapsuleGetParams(g, &r, &l);
        } else {
            GeomCylinderGetParams(g, &r, &l, nullptr);
        }
        const float* const R = GeomGetRotation(g);
        const CVector at = kernelVector(GeomGetPosition(g));
        for (const CVector& local : surfaceSamples(isCapsule, r, l)) {
            // A capsule's axis is its local z.
            const CVector p = at + (isCapsule ? turnedBy(R, CVector(local.x, local.z, local.y)) : turnedBy(R, local));
            const dxGeom* const o = shapes[1 - s];
            best = fminf(best, s == 0 && capsule ? capsuleDistance(p, o) : cylinderDistance(p, o));
        }
    }
    return best;
}

// Random cylinder-cylinder and cylinder-capsule pairs, a third of them parallel and a third at right
// angles: every clear overlap gives sound contacts (unit normals, finite points, depths not negative,
// never more than 5) and every clear gap none. Rims that pass each other closely without their cap
// chords overlapping are separated by no axis of the search and may touch within a sliver.
TEST_F(CylinderTest, RandomPairsAgreeWithTheirSampledGap)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto size = [&](float least, float spread) { return least + spread * fabsf(unit(random)); };
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        float RA[12];
        float RB[12];
        randomPairTurns(random, trial, RA, RB);
        dxGeom* const a = cylinder(size(0.3f, 0.7f), size(0.2f, 2.0f), CVector(0, 0, 0), RA);
        const bool capsule = trial % 2 == 1;
        dxGeom* const b = keep(capsule ? CreateCapsule(nullptr, size(0.2f, 0.5f), size(0.0f, 2.0f))
                                       : CreateCylinder(nullptr, size(0.3f, 0.7f), size(0.2f, 2.0f)));
        GeomSetRotation(b, RB);
        GeomSetPosition(b, 1.5f * unit(random), 1.5f * unit(random), 1.5f * unit(random));
        const int n = collide(a, b);
        const float gap = sampledGap(a, b);
        if (gap < -0.05f) {
            EXPECT_GT(n, 0) << "overlap " << -gap;
        }
        if (gap > 0.1f) {
            EXPECT_EQ(n, 0) << "gap " << gap;
        }
        EXPECT_LE(n, 5);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(normalOf(contacts[i]).length(), 1.0f, 1e-3f) << i;
            EXPECT_TRUE(std::isfinite(positionOf(contacts[i]).lengthSq())) << i;
            EXPECT_GE(contacts[i].depth, -1e-4f) << i;
        }
    }
}

// Cylinders pushed deep into each other, a third of them parallel and a third at right angles: the
// deepest contact, moved along its normal, takes them apart. A depth read from the distance to the
// axis shrank once the overlap passed it, and the pair was never pushed out.
TEST_F(CylinderTest, DeepPairsArePushedApartByTheirDeepestContact)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto size = [&](float least, float spread) { return least + spread * fabsf(unit(random)); };
    int deep = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        float RA[12];
        float RB[12];
        randomPairTurns(random, trial, RA, RB);
        dxGeom* const a = cylinder(size(0.3f, 0.5f), size(0.5f, 2.0f), CVector(0, 0, 0), RA);
        dxGeom* const b = cylinder(size(0.05f, 0.4f), size(0.2f, 1.5f),
                                   CVector(0.4f * unit(random), 0.4f * unit(random), 0.4f * unit(random)), RB);
        if (sampledGap(a, b) > -0.1f) {
            continue;
        }
        ++deep;
        const int n = collide(a, b);
        ASSERT_GT(n, 0);
        int deepest = 0;
        for (int i = 1; i < n; ++i) {
            if (contacts[i].depth > contacts[deepest].depth) {
                deepest = i;
            }
        }
        const CVector out = normalOf(contacts[deepest]) * -(contacts[deepest].depth + 0.02f);
        const CVector from = kernelVector(GeomGetPosition(b));
        GeomSetPosition(b, from.x + out.x, from.y + out.y, from.z + out.z);
        EXPECT_GT(sampledGap(a, b), -0.03f) << "depth " << contacts[deepest].depth;
    }
    EXPECT_GT(deep, 75);
}

// ---------------------------------------------------------------------------------------------------
// Hulls and queries

// A 4-sided prism stands in for a cylinder of radius 0.5: its corners reach the radius on the local
// x and z axes, its faces lie 0.354 from the axis on the diagonals. A hull cube 0.45 from the axis
// touches it on an axis, not on a diagonal, and after a larger radius is set it still meets the old
// prism.
TEST_F(CylinderTest, AHullMeetsTheCylindersPrismAtTheCylindersPose)
{
    static const float kVerts[24] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f,
                                     -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f};
    static const unsigned short kTris[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                             2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    char message[kConvexMessageSize] = "";
    bool error = false;
    dxGeom* const cube = keep(CreateConvex(nullptr, kVerts, 8, kTris, 12, message, &error));
    ASSERT_FALSE(error) << message;
    const CVector at(2, 1, -1);
    dxGeom* const cyl = cylinder(0.5f, 2.0f, at);

    const float s2 = 0.70710678f;
    float diagonal[12];
    rotationAbout(diagonal, 0, 1, 0, 0.785398f);
    const struct {
        const char* name;
        CVector direction;
        const float* R;
        int fewest;
    } cases[] = {
        {"on the prism's corner", CVector(1, 0, 0), nullptr, 1},
        {"off the prism's face", CVector(s2, 0, s2), diagonal, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVector centre = at + c.direction * 0.95f;
        GeomSetPosition(cube, centre.x, centre.y, centre.z);
        if (c.R != nullptr) {
            GeomSetRotation(cube, c.R);
        }
        cube->computeAABB();
        const int n = collide(cube, cyl);
        if (c.fewest == 0) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GE(n, c.fewest);
        for (int i = 0; i < n; ++i) {
            EXPECT_GT(normalOf(contacts[i]).dotProduct(c.direction), 0.9f) << i;
            EXPECT_NEAR(contacts[i].depth, 0.05f, 1e-3f) << i;
        }
        ASSERT_EQ(collide(cyl, cube), n);
        EXPECT_LT(normalOf(contacts[0]).dotProduct(c.direction), -0.9f);
    }
    GeomCylinderSetParams(cyl, 2.0f, 2.0f);
    EXPECT_EQ(collide(cube, cyl), 0) << "the hull keeps its size";
}

TEST_F(CylinderTest, AKernelQueryTakesTheCylinderAsItsPrimitive)
{
    float R[12];
    rotationAbout(R, 0, 0, 1, 0.4f);
    dxGeom* const cyl = cylinder(0.75f, 3.0f, CVector(1, 2, 3), R);
    CCollisionInfo query;
    query.setupGeomODE(cyl);
    ASSERT_EQ(query.getPrimitiveType(), kPrimKernelCylinder);
    EXPECT_FLOAT_EQ(query.cylinder.radius, 0.75f);
    EXPECT_FLOAT_EQ(query.cylinder.halfLength, 1.5f);
    const CVector axis = turnedBy(R, CVector(0, 1, 0));
    EXPECT_NEAR(fabsf(query.cylinder.axisDir.dotProduct(axis)), 1.0f, 1e-5f);
    EXPECT_TRUE(nearVector(&query.sweptBox.min.x, CVector(cyl->aabb[0], cyl->aabb[2], cyl->aabb[4]), 0.0f));
    EXPECT_TRUE(nearVector(&query.sweptBox.max.x, CVector(cyl->aabb[1], cyl->aabb[3], cyl->aabb[5]), 0.0f));
}

// ---------------------------------------------------------------------------------------------------
// Bodies

class CylinderSceneTest : public testing::Test {
protected:
    dxBody* addCylinder(float radius, float length, const CVector& at, const float* R = nullptr)
    {
        dxBody* const body = BodyCreate(scene.world);
        GeomSetBody(CreateCylinder(scene.space, radius, length), body);
        BodySetPosition(body, at.x, at.y, at.z);
        if (R != nullptr) {
            BodySetRotation(body, R);
        }
        Mass mass;
        MassSetCylinder(&mass, 1.0f, 2, radius, length);
        MassAdjust(&mass, 1.0f);
        BodySetMass(body, &mass);
        BodyEnable(body);
        return body;
    }

    // Steps until every body sleeps; the number of steps taken.
    int runUntilAsleep(int limit)
    {
        int steps = 0;
        while (scene.enabledCount() > 0 && steps < limit) {
            scene.step();
            ++steps;
        }
        return steps;
    }

    CPhysicsScene scene;
};

// The ground is a wide static cylinder, its top cap at y = 0: one cylinder dropped standing and one
// dropped lying come to rest on it where they fell, and sleep.
TEST_F(CylinderSceneTest, StandingAndLyingCylindersComeToRestAndSleep)
{
    dxGeom* const ground = CreateCylinder(scene.space, 20.0f, 1.0f);
    GeomSetPosition(ground, 0, -0.5f, 0);
    float lying[12];
    rotationAbout(lying, 1, 0, 0, 1.5707964f);
    dxBody* const standing = addCylinder(0.5f, 1.0f, CVector(-3, 1.0f, 0));
    dxBody* const log = addCylinder(0.4f, 2.0f, CVector(3, 1.0f, 0), lying);
    const int steps = runUntilAsleep(400);
    EXPECT_LT(steps, 400);
    // As deep as other shapes settle on static ones.
    EXPECT_NEAR(standing->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(standing->position[0], -3.0f, 0.02f);
    EXPECT_NEAR(log->position[1], 0.4f, 0.05f);
    EXPECT_NEAR(log->position[0], 3.0f, 0.05f);
    // Still upright, still lying.
    EXPECT_GT(fabsf(standing->rotation[5]), 0.999f);
    EXPECT_LT(fabsf(log->rotation[5]), 0.01f);
}

// Thin rods, cylinders and capsules, dropped lying onto the top of an upright cylinder and of a wide
// box, come to rest on it. Sunk through a face, a rod was pushed out sideways through the box; deeper
// than its diameter in a cap it lost its contacts; a capsule held under one end tipped over; a
// cylinder tilted off lying flat was held by its lower cap alone: each sank or fell through.
TEST(CylinderScenes, ThinRodsDroppedOnACapOrABoxStayOnTop)
{
    float lying[12];
    rotationAbout(lying, 0, 0, 1, 1.5707964f);
    const struct {
        bool capsule;
        float radius;
    } rods[] = {{false, 0.05f}, {false, 0.2f}, {true, 0.05f}, {true, 0.2f}};
    for (const bool onBox : {false, true}) {
        for (const auto& rod : rods) {
            for (const float drop : {0.3f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << (onBox ? "box " : "cap ") << (rod.capsule ? "capsule " : "cylinder ")
                                                << rod.radius << " dropped " << drop);
                // The top at y = 0, the rod off its centre.
                CPhysicsScene scene;
                if (onBox) {
                    scene.addGround(20.0f, 20.0f, 20.0f, 0, -10.0f, 0);
                } else {
                    GeomSetPosition(CreateCylinder(scene.space, 1.0f, 2.0f), 0, -1.0f, 0);
                }
                const CVector at(0.1f, rod.radius + drop, 0.2f);
                dxBody* body = nullptr;
                if (rod.capsule) {
                    body = scene.addCapsule(rod.radius, 1.0f, 1.0f, at.x, at.y, at.z);
                } else {
                    body = BodyCreate(scene.world);
                    GeomSetBody(CreateCylinder(scene.space, rod.radius, 1.0f), body);
                    BodySetPosition(body, at.x, at.y, at.z);
                    BodySetRotation(body, lying);
                    Mass mass;
                    MassSetCylinder(&mass, 1.0f, 2, rod.radius, 1.0f);
                    MassAdjust(&mass, 1.0f);
                    BodySetMass(body, &mass);
                    BodyEnable(body);
                }
                scene.run(200);
                EXPECT_NEAR(body->position[1], rod.radius, 0.05f);
            }
        }
    }
}

TEST_F(CylinderSceneTest, TwoCylindersStackedCapOnCapStayAtRest)
{
    dxGeom* const ground = CreateCylinder(scene.space, 20.0f, 1.0f);
    GeomSetPosition(ground, 0, -0.5f, 0);
    dxBody* const lower = addCylinder(0.6f, 1.0f, CVector(0, 0.6f, 0));
    dxBody* const upper = addCylinder(0.5f, 1.0f, CVector(0, 1.8f, 0));
    const int steps = runUntilAsleep(400);
    EXPECT_LT(steps, 400);
    EXPECT_NEAR(lower->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(upper->position[1], 1.5f, 0.1f);
    EXPECT_NEAR(upper->position[0], 0.0f, 0.02f);
    EXPECT_NEAR(upper->position[2], 0.0f, 0.02f);
}

}  // namespace
