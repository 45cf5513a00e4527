// Queries against solid boxes and single triangles: the set-up of moving spheres and particles, the
// trivial box reject, the box as twelve triangles, carrying a query into a shape's frame and its
// hits back, and the sweeps of a moving sphere against edges, corners and spheres.
#include "collision/collision_info.h"
#include "foundation/math/matrix.h"
#include "render/vertex_desc.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const CBoundingBox3D kUnitBox(CVector(-1, -1, -1), CVector(1, 1, 1));

testing::AssertionResult near(const CVector& v, float x, float y, float z, float tolerance = 1e-4f)
{
    if (fabsf(v.x - x) <= tolerance && fabsf(v.y - y) <= tolerance && fabsf(v.z - z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << x << ", " << y
                                       << ", " << z << ")";
}

// A quarter turn about y: body x points along world -z, body z along world +x.
CMatrix quarterTurn()
{
    CMatrix R;
    const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            R.m[r][c] = rows[r][c];
        }
    }
    return R;
}

TEST(CollisionQuery, MovingSphereAndParticleSetUps)
{
    CCollisionInfo info;
    info.setupMovingSphere(CVector(0, 0, 0), 1, CVector(0, 0, 12));
    EXPECT_EQ(info.getPrimitiveType(), kPrimMovingSphere);
    EXPECT_FLOAT_EQ(info.motionLength, 12.0f);
    EXPECT_FLOAT_EQ(info.motionInvLength, 1.0f / 12.0f);
    EXPECT_TRUE(near(info.motionDir, 0, 0, 1));
    EXPECT_FLOAT_EQ(info.minT, -1.0f / 144.0f);
    EXPECT_FLOAT_EQ(info.maxT, CCollisionInfo::kDefaultMaxT);
    EXPECT_TRUE(near(info.sweptBox.max, 1.05f, 1.05f, 12.0f * CCollisionInfo::kDefaultMaxT + 1.05f));

    info.setupMovingSphere(CVector(0, 0, 0), 1, CVector(0, 0, 0));
    EXPECT_EQ(info.motionLength, 0.0f);
    EXPECT_EQ(info.minT, 0.0f);

    // A particle set-up keeps the results already held.
    info.nextResult();
    info.setupParticle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, -32, 0), 0.5f);
    EXPECT_EQ(info.getResultCount(), 1);
    EXPECT_EQ(info.maxT, 0.5f);
    EXPECT_EQ(info.getPrimitiveType(), kPrimParticle);
}

TEST(CollisionQuery, TrivialBoxRejectByPrimitive)
{
    CCollisionInfo info;
    // A ray that would enter the box at 1.2 of its length, and one starting inside.
    info.setupRay(CVector(-3.4f, 0, 0), CVector(-1.4f, 0, 0));
    EXPECT_TRUE(info.trivialRejectBox(kUnitBox));
    info.setupRay(CVector(0, 0, 0), CVector(5, 0, 0));
    EXPECT_FALSE(info.trivialRejectBox(kUnitBox));
    // A static sphere exactly touching a face is kept; a corner out of reach is not.
    info.setupSphere(CVector(3, 0, 0), 2);
    EXPECT_FALSE(info.trivialRejectBox(kUnitBox));
    info.setupSphere(CVector(2.5f, 2.5f, 0), 2);
    EXPECT_TRUE(info.trivialRejectBox(kUnitBox));
    // A throw that arcs into the box and out again is kept; a flight past its corner is rejected
    // though its bounds overlap the box's.
    info.setupParticle(CVector(-4, 0, 0), CVector(8, 4, 0), CVector(0, -8, 0), 1.0f);
    EXPECT_FALSE(info.trivialRejectBox(kUnitBox));
    info.setupParticle(CVector(-3, 5.5f, 0), CVector(4, -4, 0), CVector(0, 0, 0), 1.5f);
    EXPECT_TRUE(info.trivialRejectBox(kUnitBox));
    // Moving primitives compare their swept bounds; touching faces count as overlap.
    info.setupMovingSphere(CVector(0, 5, 0), 0.95f, CVector(0, 1, 0));
    EXPECT_TRUE(info.trivialRejectBox(kUnitBox));
    info.setupMovingSphere(CVector(0, 5, 0), 0.95f, CVector(0, -3, 0));
    EXPECT_FALSE(info.trivialRejectBox(kUnitBox));
}

TEST(CollisionQuery, BoxAsTwelveTrianglesAnswersMovingSpheresAndParticles)
{
    SCollisionResult results[4];
    struct SCase {
        CVector start;
        CVector motion;
        float t;
        CVector normal;
    };
    const SCase cases[] = {
        {CVector(0, 4, 0), CVector(0, -6, 0), 1.0f / 3.0f, CVector(0, 1, 0)},
        {CVector(-4, 0, 0.5f), CVector(4, 0, 0), 0.5f, CVector(-1, 0, 0)},
        {CVector(0.3f, -0.2f, 5), CVector(0, 0, -8), 0.375f, CVector(0, 0, 1)},
    };
    for (const SCase& c : cases) {
        CCollisionInfo info;
        info.setResultList(results, 0, 4);
        info.setupMovingSphere(c.start, 1, c.motion);
        ASSERT_TRUE(info.intersectBox(kUnitBox));
        EXPECT_NEAR(info.maxT, c.t, 1e-5f);
        ASSERT_EQ(info.getResultCount(), 1);
        const SCollisionResult& hit = *info.getResult(0);
        EXPECT_TRUE(near(hit.normal, c.normal.x, c.normal.y, c.normal.z));
        const CVector touch = c.start + c.motion * c.t - c.normal;
        EXPECT_TRUE(near(hit.point, touch.x, touch.y, touch.z));
        // The triangle was built for the test alone: the hit keeps its copy, not a pointer to it.
        EXPECT_EQ(hit.hitTri, nullptr);
        EXPECT_EQ(hit.triCopy.flags, kTriAllFlags);
    }

    // Passing beside the box, and moving away from it.
    CCollisionInfo info;
    info.setResultList(results, 0, 4);
    info.setupMovingSphere(CVector(-4, 2.5f, 0), 1, CVector(8, 0, 0));
    EXPECT_FALSE(info.intersectBox(kUnitBox));
    info.setupMovingSphere(CVector(0, 2.5f, 0), 1, CVector(0, 3, 0));
    EXPECT_FALSE(info.intersectBox(kUnitBox));

    // Over the box's edge the sphere meets the edge, not a face: the normal leans out of the corner.
    info.setupMovingSphere(CVector(1.5f, 4, 0), 1, CVector(0, -6, 0));
    ASSERT_TRUE(info.intersectBox(kUnitBox));
    const float y = 1.0f + sqrtf(1.0f - 0.25f);
    EXPECT_NEAR(info.maxT, (4.0f - y) / 6.0f, 1e-4f);
    EXPECT_TRUE(near(info.getResult(0)->normal, 0.5f, sqrtf(0.75f), 0));

    // A particle dropped from 2 ft above the top face lands after sqrt(2 / 16) s.
    info.setupParticle(CVector(0.2f, 3, 0.1f), CVector(0, 0, 0), CVector(0, -32, 0), 1.0f);
    ASSERT_TRUE(info.intersectBox(kUnitBox));
    EXPECT_NEAR(info.maxT, sqrtf(0.125f), 1e-5f);
    EXPECT_TRUE(near(info.getResult(0)->point, 0.2f, 1, 0.1f));
    EXPECT_TRUE(near(info.getResult(0)->normal, 0, 1, 0));
}

TEST(CollisionQuery, KernelSpheresOnlyAskAndGatheringCollectsTheNearFaces)
{
    SCollisionResult results[2];
    CCollisionInfo info;
    info.setResultList(results, 0, 2);
    info.setupSphere(CVector(0, 1.5f, 0), 1);
    info.setPrimitiveType(kPrimKernelSphere);
    EXPECT_TRUE(info.intersectBox(kUnitBox));
    EXPECT_EQ(info.getResultCount(), 0);
    info.sphere.centre = CVector(0, 2.5f, 0);
    EXPECT_FALSE(info.intersectBox(kUnitBox));

    // A sphere over the top face near one side reaches the top and that side: four triangles.
    SCollisionTri gathered[8];
    info.setupSphere(CVector(0.9f, 1.5f, 0), 0.6f);
    info.setPrimitiveType(kPrimGatherTris);
    info.gatherTris = gathered;
    info.gatherCapacity = 8;
    info.gatherCount = 0;
    EXPECT_TRUE(info.intersectBox(kUnitBox));
    EXPECT_EQ(info.gatherCount, 4);
    EXPECT_EQ(info.getResultCount(), 0);
}

TEST(CollisionQuery, InstancedBoxHitComesBackInWorldCoordinates)
{
    // A box of half sizes (2, 1, 0.5) turned a quarter about y and placed at (10, 0, 0): in the world
    // it reaches from x 9.5 to 10.5 and from z -2 to 2.
    const CVector P(10, 0, 0);
    const CMatrix R = quarterTurn();
    const CBoundingBox3D localBox(CVector(-2, -1, -0.5f), CVector(2, 1, 0.5f));

    SCollisionResult results[4];
    CCollisionInfo world;
    world.setResultList(results, 0, 4);
    world.setupMovingSphere(CVector(5, 0, 1), 0.5f, CVector(8, 0, 0));
    CCollisionInfo local;
    world.instance(P, R, &local);
    EXPECT_TRUE(near(local.sphere.centre, -1, 0, -5));
    EXPECT_TRUE(near(local.motion, 0, 0, 8));
    EXPECT_TRUE(near(local.motionDir, 0, 0, 1));
    ASSERT_TRUE(local.intersectBox(localBox));
    world.instanceRestore(P, R, local);

    EXPECT_NEAR(world.maxT, 0.5f, 1e-5f);
    ASSERT_EQ(world.getResultCount(), 1);
    const SCollisionResult& hit = *world.getResult(0);
    EXPECT_TRUE(near(hit.point, 9.5f, 0, 1));
    EXPECT_TRUE(near(hit.normal, -1, 0, 0));
    // The triangle's copy is in the world too: all on the box's face at x 9.5, facing -x.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(hit.triCopy.vertex(k).x, 9.5f, 1e-5f);
    }
    EXPECT_TRUE(near(hit.triCopy.normal(), -1, 0, 0));
}

TEST(CollisionQuery, SweptSphereMeetsASharedEdgeOnce)
{
    // Two triangles of one floor share the unflagged edge from (0, 0, -1) to (0, 0, 1); a sphere
    // landing exactly on it is claimed by the triangle whose edge runs upwards in x, then y, then z.
    SCollisionTri left;
    SCollisionTri right;
    left.set(CVector(0, 0, -1), CVector(-2, 0, 0), CVector(0, 0, 1));
    right.set(CVector(0, 0, 1), CVector(2, 0, 0), CVector(0, 0, -1));
    left.flags = 0;
    right.flags = 0;
    int claims = 0;
    for (const SCollisionTri* triangle : {&left, &right}) {
        SCollisionResult result;
        CCollisionInfo info;
        info.setResultList(&result, 0, 1);
        info.setupMovingSphere(CVector(0, 2, 0), 1, CVector(0, -2, 0));
        ASSERT_EQ(triangle->normal().y, 1.0f);
        claims += info.intersectTriangle(*triangle) ? 1 : 0;
    }
    EXPECT_EQ(claims, 1);

    // A sphere that stays more than its radius outside one edge line finds nothing, corner flags
    // or not.
    SCollisionTri flagged;
    flagged.set(CVector(0, 0, 0), CVector(-2, 0, 2), CVector(2, 0, 2));
    CCollisionInfo info;
    info.setupMovingSphere(CVector(0, 2, -1.5f), 1, CVector(0, -3, 0));
    EXPECT_FALSE(info.intersectTriangle(flagged));
}

TEST(CollisionQuery, SphereSweepsAgainstSpheres)
{
    SCollisionResult result;
    CCollisionInfo info;
    info.setResultList(&result, 0, 1);
    // Overlapping at the start: a hit at time 0, whatever maxT says.
    info.setupMovingSphere(CVector(0, 0, 0), 1, CVector(4, 0, 0));
    info.updateIntersectT(0.25f);
    SBaseSphere s = info.sphere;
    EXPECT_TRUE(info.sphereSweepSphere(s, CVector(1.5f, 0, 0), 1));
    EXPECT_EQ(info.maxT, 0.0f);
    EXPECT_TRUE(near(result.normal, -1, 0, 0));

    // Head on: contact when the centres are 2 apart.
    info.setupMovingSphere(CVector(0, 0, 0), 1, CVector(4, 0, 0));
    s = info.sphere;
    EXPECT_TRUE(info.sphereSweepSphere(s, CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.25f, 1e-6f);
    EXPECT_TRUE(near(result.point, 2, 0, 0));

    // Coincident centres without motion: the normal is +z by convention.
    info.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, 0, 0));
    s = info.sphere;
    EXPECT_TRUE(info.sphereSweepSphere(s, CVector(0, 0, 0), 0.5f));
    EXPECT_TRUE(near(result.normal, 0, 0, 1));
    EXPECT_TRUE(near(result.point, 0, 0, -0.5f));
}

TEST(CollisionQuery, RayTriangleRefusesBacksParallelsAndTheLimit)
{
    SCollisionTri floor;
    floor.set(CVector(-1, 0, -1), CVector(-1, 0, 1), CVector(1, 0, 0));
    ASSERT_EQ(floor.normal().y, 1.0f);
    SCollisionResult result;
    CCollisionInfo info;
    info.setResultList(&result, 0, 1);
    info.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
    EXPECT_TRUE(info.intersectTriangle(floor));
    EXPECT_NEAR(info.maxT, 0.5f, 1e-6f);
    EXPECT_EQ(result.hitTri, &floor);
    // The crossing at exactly maxT is not nearer.
    info.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
    info.updateIntersectT(0.5f);
    EXPECT_FALSE(info.intersectTriangle(floor));
    info.setupRay(CVector(0, -1, 0), CVector(0, 1, 0));
    EXPECT_FALSE(info.intersectTriangle(floor));
    info.setupRay(CVector(-2, 0, 0), CVector(2, 0, 0));
    EXPECT_FALSE(info.intersectTriangle(floor));
}

TEST(CollisionQuery, ThreeVertexFormRecordsNoPointerToItsTriangle)
{
    SVertex a = {};
    SVertex b = {};
    SVertex c = {};
    a.x = -1;
    a.z = -1;
    b.x = -1;
    b.z = 1;
    c.x = 1;
    SCollisionResult result;
    CCollisionInfo info;
    info.setResultList(&result, 0, 1);
    info.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
    EXPECT_TRUE(info.intersectTriangle(a, b, c));
    EXPECT_EQ(result.hitTri, nullptr);
    EXPECT_EQ(result.triCopy.flags, kTriAllFlags);
    EXPECT_TRUE(near(result.triCopy.normal(), 0, 1, 0));
}

}  // namespace
