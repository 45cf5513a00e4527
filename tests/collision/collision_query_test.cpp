// Queries against solid boxes and single triangles: the set-up of moving spheres and particles, the
// trivial box reject, the box as twelve triangles, carrying a query into a shape's frame and its
// hits back, and the sweeps of a moving sphere against edges, corners and spheres.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "foundation/math/matrix.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "render/model.h"
#include "render/vertex_desc.h"
#include "tools/lib/tree/tree_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// A ray's hit time and a static sphere's squared distance are the query's maxT, not the hit's t,
// which such hits leave 0. A sphere's normal has one component: x, then z, then y.
TEST(CollisionQuery, RaysAndStaticSpheresAgainstABoxKeepTheirValueInMaxT)
{
    struct SCase {
        const char* what;
        bool ray;
        CVector a;
        CVector b;
        float radius;
        float maxT;
        CVector point;
        CVector normal;
    };
    const SCase cases[] = {
        {"ray", true, CVector(-3, 0, 0), CVector(3, 0, 0), 0, 1.0f / 3.0f, CVector(-1, 0, 0), CVector(-1, 0, 0)},
        {"sphere above", false, CVector(0, 2, 0), CVector(), 1.5f, 1, CVector(0, 1, 0), CVector(0, 1, 0)},
        {"sphere off an edge", false, CVector(0, 2, 1.5f), CVector(), 1.2f, 1.25f, CVector(0, 1, 1), CVector(0, 0, 1)},
        {"sphere inside", false, CVector(0.5f, 0, 0), CVector(), 1, 0, CVector(0.5f, 0, 0), CVector(0, 1, 0)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCollisionResult result;
        CCollisionInfo info;
        info.setResultList(&result, 0, 1);
        if (c.ray) {
            info.setupRay(c.a, c.b);
        } else {
            info.setupSphere(c.a, c.radius);
        }
        ASSERT_TRUE(info.intersectBox(kUnitBox));
        EXPECT_NEAR(info.maxT, c.maxT, 1e-5f);
        ASSERT_EQ(info.getResultCount(), 1);
        EXPECT_TRUE(near(result.point, c.point.x, c.point.y, c.point.z));
        EXPECT_TRUE(near(result.normal, c.normal.x, c.normal.y, c.normal.z));
        EXPECT_EQ(result.t, 0.0f);
    }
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

// A rotation from three random angles, as a matrix whose columns are the frame's axes.
CMatrix randomRotation(CTestRandom& random)
{
    const CVector x = random.unitVector();
    CVector y = x.crossProduct(random.unitVector());
    y.normalize();
    const CVector z = x.crossProduct(y);
    CMatrix R;
    for (int r = 0; r < 3; ++r) {
        R.m[r][0] = x[r];
        R.m[r][1] = y[r];
        R.m[r][2] = z[r];
    }
    return R;
}

TEST(CollisionQuery, KernelAndBoxSetUps)
{
    CCollisionInfo info;
    info.setupSphere(CVector(0, 0, 0), 2);
    EXPECT_EQ(info.getPrimitiveType(), kPrimSphere);
    EXPECT_TRUE(near(info.sweptBox.min, -2.05f, -2.05f, -2.05f));
    EXPECT_TRUE(near(info.sweptBox.max, 2.05f, 2.05f, 2.05f));
    EXPECT_EQ(info.minT, -2.0f);
    EXPECT_FLOAT_EQ(info.maxT, 4.00004f);

    const float centre[3] = {1, 2, 3};
    info.nextResult();
    info.setupSphereODE(centre, 0.5f);
    EXPECT_EQ(info.getPrimitiveType(), kPrimKernelSphere);
    EXPECT_EQ(info.minT, 0.0f);
    EXPECT_FLOAT_EQ(info.maxT, 0.25f * CCollisionInfo::kDefaultMaxT);
    EXPECT_EQ(info.getResultCount(), 0);
    EXPECT_TRUE(near(info.sweptBox.max, 1.55f, 2.55f, 3.55f));

    // Kernel rotations are three rows of four floats; the identity here.
    const float position[3] = {5, 0, 0};
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float lengths[3] = {2, 4, 6};
    info.setupBoxODE(position, rotation, lengths);
    EXPECT_EQ(info.getPrimitiveType(), kPrimKernelBox);
    EXPECT_FALSE(info.hasMotionHint);
    EXPECT_LE(info.sweptBox.min.x, 4.0f);
    EXPECT_GE(info.sweptBox.max.z, 3.0f);
    info.setupBoxHintODE(position, rotation, lengths, 0, -3, 4);
    EXPECT_TRUE(info.hasMotionHint);
    EXPECT_FLOAT_EQ(info.motionLength, 5.0f);
    EXPECT_TRUE(near(info.motionDir, 0, -0.6f, 0.8f));
    info.setupCapsuleODE(position, rotation, 2, 0.5f);
    EXPECT_EQ(info.getPrimitiveType(), kPrimKernelCapsule);
    EXPECT_GE(info.sweptBox.max.z, 1.5f);
    info.setupCylinderODE(position, rotation, 2, 0.5f);
    EXPECT_EQ(info.getPrimitiveType(), kPrimKernelCylinder);
    EXPECT_GE(info.sweptBox.max.y, 1.0f);

    // An oriented box with a displacement too short to measure stays at rest.
    const CBoundingBox3D box(CVector(-1, -1, -1), CVector(1, 1, 1));
    info.setupOrientedBox(box, CVector(0, 10, 0), quarterTurn(), CVector(1e-4f, 0, 0));
    EXPECT_EQ(info.getPrimitiveType(), kPrimOrientedBox);
    EXPECT_EQ(info.maxT, 100000.0f);
    EXPECT_EQ(info.mesh.faceCount, 12);
    EXPECT_TRUE(near(info.sweptBox.min, -1.05f, 8.95f, -1.05f, 1e-3f));
    info.setupOrientedBox(box, CVector(0, 10, 0), quarterTurn(), CVector(0, -4, 0));
    EXPECT_EQ(info.getPrimitiveType(), kPrimMovingOrientedBox);
    EXPECT_FLOAT_EQ(info.motionLength, 4.0f);
    EXPECT_TRUE(near(info.mesh.displacement, 0, -4, 0));
    EXPECT_LE(info.sweptBox.min.y, 5.0f);
    info.setDefaults();
}

TEST(CollisionQuery, TrivialSphereRejectByPrimitive)
{
    struct SCase {
        const char* what;
        ECollisionPrimitiveType type;
        CVector centre;
        float radius;
        bool rejected;
    };
    // Queries: a ray from the origin to (10, 0, 0); a moving sphere of radius 1 from the origin by
    // (10, 0, 0); a static sphere of radius 1 at the origin; a particle thrown along x.
    const SCase cases[] = {
        {"ray starting inside", kPrimRay, CVector(0.5f, 0, 0), 1, false},
        {"ray passing through", kPrimRay, CVector(5, 0.5f, 0), 1, false},
        {"ray passing beside", kPrimRay, CVector(5, 1.5f, 0), 1, true},
        {"sphere behind the ray", kPrimRay, CVector(-3, 0, 0), 1, true},
        {"sphere beyond the ray's end", kPrimRay, CVector(12, 0, 0), 1, true},
        {"moving sphere grazing", kPrimMovingSphere, CVector(5, 1.9f, 0), 1, false},
        {"moving sphere passing beside", kPrimMovingSphere, CVector(5, 2.1f, 0), 1, true},
        {"moving sphere beyond its motion", kPrimMovingSphere, CVector(12.5f, 0, 0), 0.4f, true},
        {"moving sphere behind its start", kPrimMovingSphere, CVector(-2.5f, 0, 0), 1, true},
        {"static spheres touching", kPrimSphere, CVector(2, 0, 0), 1, false},
        {"static spheres apart", kPrimSphere, CVector(2.01f, 0, 0), 1, true},
        {"particle over its path", kPrimParticle, CVector(3, 0, 0), 0.5f, false},
        {"particle far from its path", kPrimParticle, CVector(3, 3, 0), 0.5f, true},
        {"hull always", kPrimConvexHull, CVector(0, 0, 0), 100, true},
        {"kernel box by its bounds", kPrimKernelBox, CVector(0, 0, 0), 1, false},
        {"kernel box out of its bounds", kPrimKernelBox, CVector(0, 9, 0), 1, true},
    };
    for (const SCase& c : cases) {
        CCollisionInfo info;
        switch (c.type) {
        case kPrimRay:
            info.setupRay(CVector(0, 0, 0), CVector(10, 0, 0));
            break;
        case kPrimMovingSphere:
            info.setupMovingSphere(CVector(0, 0, 0), 1, CVector(10, 0, 0));
            info.updateIntersectT(0.1f);
            break;
        case kPrimSphere:
            info.setupSphere(CVector(0, 0, 0), 1);
            break;
        case kPrimParticle:
            info.setupParticle(CVector(0, 0, 0), CVector(6, 0, 0), CVector(0, 0, 0), 1);
            break;
        case kPrimKernelBox: {
            const float position[3] = {0, 0, 0};
            const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            const float lengths[3] = {2, 2, 2};
            info.setupBoxODE(position, rotation, lengths);
            break;
        }
        default:
            info.setPrimitiveType(c.type);
            break;
        }
        EXPECT_EQ(info.trivialRejectSphere(c.centre, c.radius), c.rejected) << c.what;
        info.setDefaults();
    }
}

TEST(CollisionQuery, AParticleArcingOverABoxInsideItsSweptBoxIsRejected)
{
    // Thrown up and along x: x = 10 t, y = 10 t - 10 t^2, its peak 2.5 ft up at x = 5. Against the
    // top face the path's curve opens upward, so only the times outside the crossing are kept.
    struct SCase {
        const char* what;
        CBoundingBox3D box;
        bool rejected;
    } const cases[] = {
        {"under the peak", CBoundingBox3D(CVector(4.5f, 0, -1), CVector(5.5f, 1, 1)), true},
        {"around the peak", CBoundingBox3D(CVector(4.5f, 2, -1), CVector(5.5f, 3, 1)), false},
        {"on the way up", CBoundingBox3D(CVector(1, 0, -1), CVector(2, 2, 1)), false},
    };
    for (const SCase& c : cases) {
        CCollisionInfo info;
        info.setupParticle(CVector(0, 0, 0), CVector(10, 10, 0), CVector(0, -20, 0), 1);
        EXPECT_EQ(info.trivialRejectBox(c.box), c.rejected) << c.what;
    }
}

// Rays, moving spheres and particles against random boxes and spheres: whenever the exact test
// finds a hit, the trivial reject let the shape through.
TEST(CollisionQuery, TrivialRejectsNeverHideAnExactHit)
{
    initScratchMemory();
    const uint64_t seed = 20261214;
    CTestRandom random(seed);
    SCollisionResult results[4];
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const CVector lo = random.vector(-4, 3);
        const CBoundingBox3D box(lo, lo + random.vector(0.1f, 2));
        const CVector centre = random.vector(-3, 3);
        const float radius = random.uniform(0.1f, 1.5f);
        const CVector start = random.vector(-5, 5);
        const CVector motion = random.vector(-6, 6);
        CCollisionInfo info;
        info.setResultList(results, 0, 4);
        for (int kind = 0; kind < 3; ++kind) {
            if (kind == 0) {
                info.setupRay(start, start + motion);
            } else if (kind == 1) {
                info.setupMovingSphere(start, random.uniform(0.1f, 1), motion);
            } else {
                info.setupSphere(start, random.uniform(0.1f, 2));
            }
            const bool boxRejected = info.trivialRejectBox(box);
            if (info.intersectBox(box)) {
                ++hits;
                EXPECT_FALSE(boxRejected) << "seed " << seed << " case " << i << " kind " << kind;
            }
            if (kind == 2) {
                continue;
            }
            info.updateIntersectT(CCollisionInfo::kDefaultMaxT);
            const bool sphereRejected = info.trivialRejectSphere(centre, radius);
            if (info.intersectSphere(centre, radius)) {
                ++hits;
                EXPECT_FALSE(sphereRejected) << "seed " << seed << " case " << i << " kind " << kind;
            }
        }
        // A particle sampled densely along its path: a sample inside the box must not be rejected.
        const CVector velocity = random.vector(-8, 8);
        const CVector acceleration = random.vector(-20, 20);
        info.setupParticle(start, velocity, acceleration, 1);
        const bool particleRejected = info.trivialRejectBox(box);
        for (int step = 0; step <= 400; ++step) {
            const float t = static_cast<float>(step) / 400.0f;
            const CVector p = start + velocity * t + acceleration * (0.5f * t * t);
            if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
                p.z <= box.max.z) {
                ++hits;
                EXPECT_FALSE(particleRejected) << "seed " << seed << " case " << i << " at " << t;
                break;
            }
        }
    }
    EXPECT_GT(hits, 200);
    killScratchMemory();
}

TEST(CollisionQuery, TriangleListsStopClearTheIndexAndSkipWhatTheBoxCannotReach)
{
    SCollisionTri floors[3];
    floors[0].set(CVector(-5, 0, -5), CVector(-5, 0, 5), CVector(5, 0, 0));
    floors[1].set(CVector(-5, -1, -5), CVector(-5, -1, 5), CVector(5, -1, 0));
    floors[2].set(CVector(-5, -2, -5), CVector(-5, -2, 5), CVector(5, -2, 0));
    SCollisionResult results[4];
    CCollisionInfo info;
    info.setResultList(results, 0, 4);
    info.setupRay(CVector(0, 1, 0), CVector(0, -3, 0));
    EXPECT_TRUE(info.intersectTriList(floors, 3));
    EXPECT_EQ(info.context.triIndex, -1);
    EXPECT_NEAR(info.maxT, 0.25f, 1e-6f);
    EXPECT_EQ(info.getResult(0)->triIndex, 0);
    // Stopping at the first hit from the bottom floor up leaves the first triangle hit.
    const SCollisionTri reversed[3] = {floors[2], floors[1], floors[0]};
    info.setupRay(CVector(0, 1, 0), CVector(0, -3, 0));
    info.stopAtFirstHit = true;
    EXPECT_TRUE(info.intersectTriList(reversed, 3));
    EXPECT_EQ(info.getResult(0)->triIndex, 0);
    EXPECT_NEAR(info.maxT, 0.75f, 1e-6f);
    EXPECT_EQ(info.context.triIndex, -1);
    EXPECT_FALSE(info.intersectTriList(floors, 0));

    // A box-bounded primitive skips a triangle lying in the plane of its box's minimum-x face.
    const float position[3] = {0, 0, 0};
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float lengths[3] = {2, 2, 2};
    info.setupBoxODE(position, rotation, lengths);
    const float minX = info.sweptBox.min.x;
    SCollisionTri onFace;
    onFace.set(CVector(minX, -1, -1), CVector(minX, 1, -1), CVector(minX, 0, 1));
    EXPECT_TRUE(boxRejectsTri(info.sweptBox, onFace));
    EXPECT_FALSE(boxRejectsTri(info.sweptBox, floors[0]));

    // The kernel's list tests only triangles whose bounds overlap its box strictly.
    info.setupSphereODE(position, 1);
    info.sweptBox = CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 2, 1));
    info.context.triIndex = 7;
    EXPECT_FALSE(info.intersectTriListODE(floors, 1));
    EXPECT_EQ(info.context.triIndex, 7);

    // Gathering with a full array still counts the passing triangle, then ends the list.
    SCollisionTri gathered[1];
    info.setupSphere(CVector(0, 0.5f, 0), 3);
    info.setPrimitiveType(kPrimGatherTris);
    info.gatherTris = gathered;
    info.gatherCapacity = 1;
    info.gatherCount = 1;
    EXPECT_TRUE(info.intersectTriList(floors, 3));
    EXPECT_EQ(info.gatherCount, 1);
    info.gatherCount = 0;
    EXPECT_TRUE(info.intersectTriList(floors, 3));
    EXPECT_EQ(info.gatherCount, 1);
    EXPECT_EQ(info.getResultCount(), 0);
    info.setDefaults();
}

TEST(CollisionQuery, SolidSpheresCapsulesAndCylinders)
{
    initScratchMemory();
    u8* const top = gScratchMemoryStackPtr;
    SCollisionResult results[4];
    CCollisionInfo info;
    info.setResultList(results, 0, 4);

    // A ray starting inside a sphere hits at once, facing back along the ray, even after a nearer hit.
    info.setupRay(CVector(0, 0, 0), CVector(10, 0, 0));
    info.updateIntersectT(0.05f);
    EXPECT_TRUE(info.intersectSphere(CVector(1, 0, 0), 2));
    EXPECT_EQ(info.maxT, 0.0f);
    EXPECT_TRUE(near(info.getResult(0)->normal, -1, 0, 0));
    // From outside: the entry point, the normal out of the sphere.
    info.setupRay(CVector(0, 0, 0), CVector(10, 0, 0));
    EXPECT_TRUE(info.intersectSphere(CVector(5, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.4f, 1e-6f);
    EXPECT_TRUE(near(info.getResult(0)->point, 4, 0, 0));
    EXPECT_TRUE(near(info.getResult(0)->normal, -1, 0, 0));
    EXPECT_FALSE(info.intersectSphere(CVector(5, 3, 0), 1));

    // A static sphere whose centre is inside a box: the centre is the point, the normal +y.
    info.setupSphere(CVector(0.2f, 0.3f, 0.1f), 0.5f);
    EXPECT_TRUE(info.intersectBox(kUnitBox));
    EXPECT_TRUE(near(info.getResult(0)->point, 0.2f, 0.3f, 0.1f));
    EXPECT_TRUE(near(info.getResult(0)->normal, 0, 1, 0));

    // A moving sphere against a capsule lying across its path: the wall is met first.
    info.setupMovingSphere(CVector(0, 5, 0), 1, CVector(0, -10, 0));
    EXPECT_TRUE(info.intersectCapsule(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.3f, 1e-5f);
    ASSERT_EQ(info.getResultCount(), 1);
    EXPECT_TRUE(near(info.getResult(0)->normal, 0, 1, 0));
    EXPECT_TRUE(near(info.getResult(0)->point, 0, 1, 0));
    EXPECT_EQ(gScratchMemoryStackPtr, top);
    // Onto the capsule's end: the end sphere's hit is the nearest and is taken over.
    info.setupMovingSphere(CVector(3, 5, 0), 1, CVector(0, -10, 0));
    EXPECT_TRUE(info.intersectCapsule(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.3f, 1e-5f);
    EXPECT_TRUE(near(info.getResult(0)->normal, 0, 1, 0));
    // A best hit earlier than every part stays, and the scratch query is gone again.
    info.setupMovingSphere(CVector(3, 5, 0), 1, CVector(0, -10, 0));
    info.updateIntersectT(0.25f);
    SCollisionResult* const earlier = info.nextResult();
    earlier->point = CVector(7, 7, 7);
    EXPECT_FALSE(info.intersectCapsule(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_EQ(info.maxT, 0.25f);
    ASSERT_EQ(info.getResultCount(), 1);
    EXPECT_TRUE(near(info.getResult(0)->point, 7, 7, 7));
    EXPECT_EQ(gScratchMemoryStackPtr, top);
    // A static sphere overlapping the capsule's wall appends one overlap.
    info.setupSphere(CVector(0, 1.5f, 0), 1);
    EXPECT_TRUE(info.intersectCapsule(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.getResult(0)->t, 0.5f, 1e-6f);
    EXPECT_TRUE(near(info.getResult(0)->normal, 0, -1, 0));

    // The open cylinder: rays and spheres meet its wall, never its missing end discs.
    info.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_TRUE(info.intersectCylinder(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.4f, 1e-6f);
    info.setupRay(CVector(-10, 0, 0), CVector(10, 0, 0));
    EXPECT_FALSE(info.intersectCylinder(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    info.setupMovingSphere(CVector(0, 5, 0), 1, CVector(0, -10, 0));
    EXPECT_TRUE(info.intersectCylinder(CVector(-3, 0, 0), CVector(3, 0, 0), 1));
    EXPECT_NEAR(info.maxT, 0.3f, 1e-5f);
    info.setDefaults();
    killScratchMemory();
}

// Triangles in a model's frame, tested through instancing, give the hits of the same triangles
// placed in the world.
TEST(CollisionQuery, InstancedTrianglesGiveTheWorldHits)
{
    const uint64_t seed = 51;
    CTestRandom random(seed);
    int hits = 0;
    int mismatches = 0;
    for (int i = 0; i < 400; ++i) {
        const CVector P = random.vector(-20, 20);
        const CMatrix R = randomRotation(random);
        SCollisionTri local[6];
        SCollisionTri world[6];
        for (int k = 0; k < 6; ++k) {
            const CVector a = random.vector(-2, 2);
            local[k].set(a, a + random.vector(-2, 2), a + random.vector(-2, 2));
            world[k].set(R.transform(local[k].vertex(0)) + P, R.transform(local[k].vertex(1)) + P,
                         R.transform(local[k].vertex(2)) + P);
        }
        const CVector start = P + random.vector(-4, 4);
        const CVector motion = (P - start) * 2.0f + random.vector(-1, 1);
        for (int kind = 0; kind < 2; ++kind) {
            SCollisionResult worldResults[4];
            SCollisionResult instancedResults[4];
            CCollisionInfo direct;
            CCollisionInfo instanced;
            direct.setResultList(worldResults, 0, 4);
            instanced.setResultList(instancedResults, 0, 4);
            if (kind == 0) {
                direct.setupRay(start, start + motion);
                instanced.setupRay(start, start + motion);
            } else {
                direct.setupMovingSphere(start, 0.4f, motion);
                instanced.setupMovingSphere(start, 0.4f, motion);
            }
            const bool directHit = direct.intersectTriList(world, 6);
            CCollisionInfo inFrame;
            instanced.instance(P, R, &inFrame);
            const bool localHit = inFrame.intersectTriList(local, 6);
            if (localHit) {
                instanced.instanceRestore(P, R, inFrame);
            }
            if (directHit != localHit) {
                // Only a grazing contact may fall either way.
                ++mismatches;
                continue;
            }
            if (!directHit) {
                continue;
            }
            ++hits;
            EXPECT_NEAR(direct.maxT, instanced.maxT, 1e-4f) << "seed " << seed << " case " << i;
            ASSERT_GE(instanced.getResultCount(), 1);
            expectNear(direct.getResult(0)->point, instanced.getResult(0)->point, 1e-3f);
            expectNear(direct.getResult(0)->normal, instanced.getResult(0)->normal, 1e-4f);
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_LE(mismatches, 2) << "seed " << seed;
}

// The local test's hits come back by its time: a strictly nearer one replaces the world's hits, one
// within 1e-5 of the world's joins them, a later one is dropped. Points, normals and triangle copies
// return to the world; the hit value and the triangle pointer stay as they were.
TEST(CollisionQuery, InstanceRestoreMergesTheLocalHitsByTime)
{
    const CVector P(10, 0, 0);
    const CMatrix R = quarterTurn();
    struct SCase {
        float worldT;
        float localT;
        int results;
        float maxT;
    };
    // worldT 0: the world query has no hit yet (maxT 1.00001).
    const SCase cases[] = {
        {0.0f, 0.3f, 1, 0.3f}, {0.5f, 0.5f + 5e-6f, 2, 0.5f}, {0.5f, 0.3f, 1, 0.3f}, {0.5f, 0.6f, 1, 0.5f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.worldT << " then " << c.localT);
        SCollisionResult results[4];
        CCollisionInfo world;
        world.setResultList(results, 0, 4);
        world.setupRay(CVector(0, 0, 0), CVector(20, 0, 0));
        if (c.worldT > 0.0f) {
            world.updateIntersectT(c.worldT);
            world.nextResult()->point = CVector(1, 2, 3);
        }
        CCollisionInfo local;
        world.instance(P, R, &local);
        local.updateIntersectT(c.localT);
        SCollisionResult* const hit = local.nextResult();
        const SCollisionTri triangle = makeTri(CVector(0, 0, 0), CVector(0, 1, 0), CVector(1, 0, 0));
        hit->point = CVector(1, 0, 0);
        hit->normal = CVector(0, 0, 1);
        hit->t = 7.0f;
        hit->hitTri = &triangle;
        hit->triCopy = triangle;
        world.instanceRestore(P, R, local);

        EXPECT_FLOAT_EQ(world.maxT, c.maxT);
        ASSERT_EQ(world.getResultCount(), c.results);
        if (c.localT > c.maxT + 1e-5f) {
            continue;
        }
        const SCollisionResult& back = *world.getResult(c.results - 1);
        // Body x is world -z and body z world +x.
        EXPECT_TRUE(near(back.point, 10, 0, -1));
        EXPECT_TRUE(near(back.normal, 1, 0, 0));
        EXPECT_EQ(back.t, 7.0f);
        EXPECT_EQ(back.hitTri, &triangle);
        EXPECT_TRUE(near(back.triCopy.vertex(2), 10, 0, -1));
        EXPECT_TRUE(near(back.triCopy.normal(), triangle.normal().z, 0, -triangle.normal().x));
        if (c.results == 2) {
            EXPECT_TRUE(near(world.getResult(0)->point, 1, 2, 3));
        }
    }
}

// A gather shares its array with the local query: the triangles the local test added come back to
// the world, and those gathered before stay as they were.
TEST(CollisionQuery, InstanceRestoreReturnsTheGatheredTriangles)
{
    const CVector P(10, 0, 0);
    const CMatrix R = quarterTurn();
    SCollisionTri gathered[4];
    CCollisionInfo world;
    world.setupSphere(CVector(10, 0, 0), 2);
    world.setPrimitiveType(kPrimGatherTris);
    world.gatherTris = gathered;
    world.gatherCapacity = 4;
    world.gatherCount = 1;
    gathered[0] = makeTri(CVector(5, 0, 0), CVector(5, 1, 0), CVector(6, 0, 0));
    CCollisionInfo local;
    world.instance(P, R, &local);
    EXPECT_TRUE(near(local.sphere.centre, 0, 0, 0));
    const SCollisionTri triangle = makeTri(CVector(0, 0, 0), CVector(0, 1, 0), CVector(1, 0, 0));
    EXPECT_TRUE(local.intersectTriangle(triangle));
    ASSERT_EQ(local.gatherCount, 2);
    world.instanceRestore(P, R, local);
    ASSERT_EQ(world.gatherCount, 2);
    EXPECT_TRUE(near(gathered[0].vertex(0), 5, 0, 0));
    EXPECT_TRUE(near(gathered[1].vertex(2), 10, 0, -1));
    EXPECT_TRUE(near(gathered[1].normal(), triangle.normal().z, 0, -triangle.normal().x));
}

TEST(CollisionQueryDeathTest, InstanceThatCannotHoldTheResultsStops)
{
    EXPECT_DEATH(
        {
            SCollisionResult one;
            CCollisionInfo world;
            world.setResultList(&one, 0, 1 << 26);
            world.setupRay(CVector(0, 0, 0), CVector(1, 0, 0));
            CCollisionInfo local;
            world.instance(CVector(0, 0, 0), kMatrixIdentity, &local);
        },
        "CCollision::instance= - Out of memory");
}

// A model's collision mesh is walked through its tree: a ray carried into the model's frame hits
// the mesh's floor and comes back at the world point; a mesh without a tree is never hit.
TEST(CollisionQuery, RayThroughAnInstancedModelMeshHitsItsTree)
{
    std::vector<STreeTriangle> floor;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float x = static_cast<float>(i) - 2.0f;
            const float z = static_cast<float>(j) - 2.0f;
            STreeTriangle a;
            a.corners[0] = {x, 0, z};
            a.corners[1] = {x, 0, z + 1};
            a.corners[2] = {x + 1, 0, z};
            STreeTriangle b;
            b.corners[0] = {x + 1, 0, z + 1};
            b.corners[1] = {x + 1, 0, z};
            b.corners[2] = {x, 0, z + 1};
            floor.push_back(a);
            floor.push_back(b);
        }
    }
    const std::string block = buildTreeBlock(buildTree(floor));
    CCollisionMesh mesh;
    EXPECT_FALSE(CCollisionInfo().intersectCollisionMesh(&mesh));
    mesh.tree = new CBoundingVolumeTree;
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    mesh.tree->loadBinary(in, nullptr);

    // The model stands at (10, 0, 0) turned a quarter about y; its floor is the world's y = 0.
    const CVector P(10, 0, 0);
    const CMatrix R = quarterTurn();
    SCollisionResult results[2];
    CCollisionInfo world;
    world.setResultList(results, 0, 2);
    world.setupRay(CVector(10.5f, 4, 1), CVector(10.5f, -4, 1));
    CCollisionInfo local;
    world.instance(P, R, &local);
    ASSERT_TRUE(local.intersectCollisionMesh(&mesh));
    world.instanceRestore(P, R, local);
    EXPECT_NEAR(world.maxT, 0.5f, 1e-5f);
    ASSERT_EQ(world.getResultCount(), 1);
    EXPECT_TRUE(near(world.getResult(0)->point, 10.5f, 0, 1));
    EXPECT_TRUE(near(world.getResult(0)->normal, 0, 1, 0));

    // Beside the model's floor.
    world.setupRay(CVector(13, 4, 0), CVector(13, -4, 0));
    CCollisionInfo beside;
    world.instance(P, R, &beside);
    EXPECT_FALSE(beside.intersectCollisionMesh(&mesh));
}

}  // namespace
