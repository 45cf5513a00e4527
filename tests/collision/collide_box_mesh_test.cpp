// The kernel box against triangles (overlap and sweep) and the mesh primitives against level
// triangles (the static oriented box, the moving meshes and their merging of simultaneous
// contacts): fixed cases for each contact builder and rule, and seeded random boxes and triangle
// soups against double-precision references.
#include "collision/collide_sat.h"
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "foundation/math/xform.h"
#include "foundation/memory/scratch_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kSlots = 32;

class BoxMeshTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

SCollisionBox boxAt(const CVector& centre, const CVector& half, const CVector* axes = nullptr)
{
    static const CVector kAxes[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    SCollisionBox box;
    for (int a = 0; a < 3; ++a) {
        box.axes[a].dir = axes != nullptr ? axes[a] : kAxes[a];
        box.axes[a].extent = half[a];
    }
    box.centre = centre;
    return box;
}

SCollisionTri triWithFlags(const CVector& a, const CVector& b, const CVector& c, u32 flags)
{
    SCollisionTri tri = makeTri(a, b, c);
    tri.flags = flags;
    return tri;
}

// A kernel-box query with room for kSlots contacts.
struct SBoxQuery {
    explicit SBoxQuery(const SCollisionBox& b)
    {
        query.setPrimitiveType(kPrimKernelBox);
        query.box = b;
        query.box.calcBoundingBox(query.sweptBox);
        query.setResultList(results, 0, kSlots);
    }

    std::vector<SCollisionResult> contacts() const
    {
        return std::vector<SCollisionResult>(results, results + query.getResultCount());
    }

    CCollisionInfo query;
    SCollisionResult results[kSlots];
};

void setMotion(CCollisionInfo& q, const CVector& d)
{
    q.motion = d;
    q.motionLengthSq = d.lengthSq();
    q.motionLength = sqrtf(q.motionLengthSq);
    q.motionInvLength = 1.0f / q.motionLength;
    q.motionDir = d * q.motionInvLength;
}

// A type-24 query over a mesh of the given triangles (index triples into verts) moving by d.
void movingMesh(CCollisionInfo& q, const std::vector<CVector>& verts, const std::vector<std::array<u16, 3>>& tris,
                const CVector& d)
{
    q.setPrimitiveType(kPrimMovingMeshAlt);
    SCollisionCollideMesh::SMeshSetup setup;
    setup.verts = verts.data();
    setup.numVerts = static_cast<int>(verts.size());
    setup.tris = reinterpret_cast<const u16(*)[3]>(tris.data());
    setup.numTris = static_cast<int>(tris.size());
    q.mesh.kind = SCollisionCollideMesh::kKindMoving;
    q.mesh.resize(setup.numTris, false);
    CXForm identity;
    identity.identity();
    q.mesh.initStart(setup, identity);
    q.mesh.displacement = d;
    setMotion(q, d);
    q.minT = 0.0f;
    q.updateIntersectT(CCollisionInfo::kDefaultMaxT);
}

// A square floor at height y, corners (-s, y, -s) to (s, y, s), split along its x = z diagonal into
// two triangles facing up; the diagonal is shared, so its flag is clear in both.
void floorPair(float y, float s, SCollisionTri out[2])
{
    const CVector a(-s, y, -s);
    const CVector b(s, y, -s);
    const CVector c(s, y, s);
    const CVector d(-s, y, s);
    out[0] = triWithFlags(a, c, b, kTriAllFlags & ~kTriEdgeFlag0);
    out[1] = triWithFlags(c, a, d, kTriAllFlags & ~kTriEdgeFlag0);
}

// Box against one triangle ---------------------------------------------------------------------

TEST_F(BoxMeshTest, TheCentreMayLieInThePlaneButNotBehindIt)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    struct SCase {
        const char* what;
        float centreY;
        bool touches;
    } cases[] = {
        {"centre in the plane", 0.0f, true},
        {"centre just behind", -1.0e-3f, false},
        {"resting 0.1 deep", 0.4f, true},
        {"clear of the plane", 0.6f, false},
    };
    for (const SCase& c : cases) {
        SBoxQuery q(boxAt(CVector(0, c.centreY, 0), CVector(0.5f, 0.5f, 0.5f)));
        EXPECT_EQ(q.query.boxPenetrateTriangle(q.query.box, floor), c.touches) << c.what;
        EXPECT_EQ(q.query.getResultCount() > 0, c.touches) << c.what;
    }
}

TEST_F(BoxMeshTest, AFaceFlatOnALargerTriangleGivesItsFourCornersCappedAtTheAxisDepth)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    SBoxQuery q(boxAt(CVector(0, 0.4f, 0), CVector(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(q.query.boxPenetrateTriangle(q.query.box, floor));
    const std::vector<SCollisionResult> contacts = q.contacts();
    ASSERT_EQ(contacts.size(), 4u);
    for (const SCollisionResult& r : contacts) {
        expectNear(r.normal, CVector(0, 1, 0), 1e-6f);
        EXPECT_NEAR(r.t, 0.1f, 1e-5f);
        EXPECT_NEAR(fabsf(r.point.x), 0.5f, 1e-5f);
        EXPECT_NEAR(fabsf(r.point.z), 0.5f, 1e-5f);
        EXPECT_NEAR(r.point.y, -0.1f, 1e-5f);
    }

    // The clip itself caps each point's own depth at the depth it is given.
    SBoxQuery capped(boxAt(CVector(0, 0.4f, 0), CVector(0.5f, 0.5f, 0.5f)));
    ASSERT_TRUE(capped.query.boxClipFaceReportResults(capped.query.box, 2, floor, CVector(0, 1, 0), 0.03f));
    ASSERT_EQ(capped.query.getResultCount(), 4);
    for (const SCollisionResult& r : capped.contacts()) {
        EXPECT_FLOAT_EQ(r.t, 0.03f);
    }
}

TEST_F(BoxMeshTest, TheFaceCornersComeInALoopAroundTheFace)
{
    const CVector axes[3] = {CVector(0, 1, 0), CVector(0, 0, 1), CVector(1, 0, 0)};
    const SCollisionBox box = boxAt(CVector(1, 2, 3), CVector(0.5f, 1.0f, 2.0f), axes);
    // Face 1: the positive side of axis 0 (world y); corners around it by axes 1 (z) and 2 (x).
    const SCollidePointList list(box, 1);
    ASSERT_EQ(list.count, 4);
    expectNear(list.point[0], CVector(3, 2.5f, 4), 1e-6f);
    expectNear(list.point[1], CVector(3, 2.5f, 2), 1e-6f);
    expectNear(list.point[2], CVector(-1, 2.5f, 2), 1e-6f);
    expectNear(list.point[3], CVector(-1, 2.5f, 4), 1e-6f);
}

TEST_F(BoxMeshTest, ABoxAxisWinsThroughAnOwnedCornerOnlyElseTheTriangleNormalStands)
{
    // A floor-level triangle whose corner reaches 0.005 ft through the box's +x face: the x axis is
    // the shallowest way out.
    const CVector A(0.495f, -0.3f, 0.0f);
    const CVector B(3.0f, -0.3f, -2.0f);
    const CVector C(3.0f, -0.3f, 2.0f);
    struct SCase {
        const char* what;
        u32 flags;
        CVector normal;
        int count;
    } cases[] = {
        {"owned corner: pushed out along -x at the corner", kTriAllFlags, CVector(-1, 0, 0), 1},
        {"shared corner: the face clip along the triangle normal", kTriAllFlags & ~kTriVertexFlag0, CVector(0, 1, 0),
         -1},
    };
    for (const SCase& c : cases) {
        SBoxQuery q(boxAt(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f)));
        ASSERT_TRUE(q.query.boxPenetrateTriangle(q.query.box, triWithFlags(A, C, B, c.flags))) << c.what;
        const std::vector<SCollisionResult> contacts = q.contacts();
        ASSERT_FALSE(contacts.empty()) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(static_cast<int>(contacts.size()), c.count) << c.what;
        }
        for (const SCollisionResult& r : contacts) {
            expectNear(r.normal, c.normal, 1e-6f);
            EXPECT_NEAR(r.t, 0.005f, 1e-4f) << c.what;
        }
        if (c.count == 1) {
            expectNear(contacts[0].point, A, 1e-6f);
        }
    }
}

TEST_F(BoxMeshTest, CrossingEdgesMeetMidwayUnlessTheTriangleSharesItsEdge)
{
    // A box turned 45 degrees about z stands on a bottom edge 0.05 ft into the ridge of a triangle
    // sloping away from it; the ridge (edge 2) crosses under that edge.
    const float r = 0.70710677f;
    const CVector axes[3] = {CVector(r, r, 0), CVector(-r, r, 0), CVector(0, 0, 1)};
    const SCollisionBox box = boxAt(CVector(0, r - 0.05f, 0), CVector(0.5f, 0.5f, 0.5f), axes);
    const CVector A(-2, 0, 0);
    const CVector B(2, 0, 0);
    const CVector C(0, -2, 2);
    {
        SBoxQuery q(box);
        ASSERT_TRUE(q.query.boxPenetrateTriangle(box, triWithFlags(A, C, B, kTriAllFlags)));
        ASSERT_EQ(q.query.getResultCount(), 1);
        expectNear(q.results[0].normal, CVector(0, 1, 0), 1e-5f);
        expectNear(q.results[0].point, CVector(0, -0.025f, 0), 1e-4f);
        EXPECT_NEAR(q.results[0].t, 0.05f, 1e-4f);
    }
    {
        SBoxQuery q(box);
        const SCollisionTri shared = triWithFlags(A, C, B, kTriAllFlags & ~(kTriEdgeFlag0 << 2));
        ASSERT_TRUE(q.query.boxPenetrateTriangle(box, shared));
        ASSERT_GT(q.query.getResultCount(), 0);
        for (const SCollisionResult& res : q.contacts()) {
            expectNear(res.normal, shared.normal(), 1e-6f);
        }
    }
}

TEST_F(BoxMeshTest, TheKernelListAndTheCollideMeshReachTheBoxTest)
{
    SCollisionTri floor[2];
    floorPair(0.0f, 4.0f, floor);
    float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float position[3] = {1.0f, 0.45f, 1.5f};
    const float lengths[3] = {1.0f, 1.0f, 1.0f};
    CCollisionInfo q;
    SCollisionResult results[kSlots];
    q.setResultList(results, 0, kSlots);
    q.setupBoxODE(position, rotation, lengths);
    EXPECT_TRUE(q.intersectTriListODE(floor, 2));
    EXPECT_EQ(q.getResultCount(), 4);

    // The mesh form records through the same test and answers 0.
    CCollisionInfo m;
    m.setResultList(results, 0, kSlots);
    m.setupOrientedBox(CBoundingBox3D(CVector(-3, -1, -3), CVector(3, 0, 3)), CVector(0, 0, 0), kMatrixIdentity);
    const SCollisionBox resting = boxAt(CVector(0, 0.45f, 0), CVector(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(m.penetrateBox(resting));
    ASSERT_GT(m.getResultCount(), 0);
    // Each face is handed on as a triangle made for its test: the hits keep its copy only.
    for (int i = 0; i < m.getResultCount(); ++i) {
        EXPECT_EQ(results[i].hitTri, nullptr);
        EXPECT_EQ(results[i].triCopy.normal(), CVector(0, 1, 0));
    }
}

// Box sweep --------------------------------------------------------------------------------------

TEST_F(BoxMeshTest, ABoxSweepRecordsSweptContactsOrTheOverlapWhenItStartsTouching)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    {
        // Falling 1 ft from 0.5 ft above: contact at t = 0.5, the remaining half pushing 0.5 ft in.
        SBoxQuery q(boxAt(CVector(0, 1.0f, 0), CVector(0.5f, 0.5f, 0.5f)));
        q.query.setPrimitiveType(kPrimMovingBox);
        setMotion(q.query, CVector(0, -1, 0));
        ASSERT_TRUE(q.query.boxSweepTriangle(q.query.box, floor));
        ASSERT_GT(q.query.getResultCount(), 0);
        for (const SCollisionResult& r : q.contacts()) {
            expectNear(r.normal, CVector(0, 1, 0), 1e-5f);
            EXPECT_NEAR(r.t, 0.5f, 1e-4f);
            EXPECT_NEAR(r.rangeLow, 0.5f, 1e-4f);
            EXPECT_GE(r.rangeHigh, r.rangeLow);
        }
    }
    {
        // Already 0.1 ft in: the overlap's contacts, depth 0.1, no range.
        SBoxQuery q(boxAt(CVector(0, 0.4f, 0), CVector(0.5f, 0.5f, 0.5f)));
        q.query.setPrimitiveType(kPrimMovingBox);
        setMotion(q.query, CVector(0.3f, -1, 0));
        const float maxT = q.query.maxT;
        ASSERT_TRUE(q.query.boxSweepTriangle(q.query.box, floor));
        EXPECT_EQ(q.query.maxT, maxT);
        ASSERT_EQ(q.query.getResultCount(), 4);
        for (const SCollisionResult& r : q.contacts()) {
            EXPECT_NEAR(r.t, 0.1f, 1e-5f);
            EXPECT_EQ(r.rangeLow, 0.0f);
            EXPECT_EQ(r.rangeHigh, 0.0f);
        }
    }
}

// Static oriented box ----------------------------------------------------------------------------

TEST_F(BoxMeshTest, TheStaticBoxKeepsOneResultForTheNearestCornersAndNeedsNoList)
{
    // Two level triangles cutting the box's +x face: the second comes nearer and replaces the first.
    const CBoundingBox3D local(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
    const SCollisionTri far =
        makeTri(CVector(0.4f, -0.2f, -0.2f), CVector(0.4f, 0.2f, 0.0f), CVector(0.9f, 0.0f, 0.2f));
    const SCollisionTri nearer = makeTri(CVector(0.4f, -0.45f, -0.45f), CVector(0.4f, 0.2f, 0.0f),
                                         CVector(0.9f, 0.0f, 0.2f));
    CCollisionInfo q;
    SCollisionResult results[4];
    q.setResultList(results, 0, 4);
    q.setupOrientedBox(local, CVector(0, 0, 0), kMatrixIdentity);
    q.context.triIndex = 0;
    ASSERT_TRUE(q.intersectTriangle(far));
    const float farT = q.maxT;
    EXPECT_EQ(q.getResultCount(), 1);
    q.context.triIndex = 1;
    ASSERT_TRUE(q.intersectTriangle(nearer));
    EXPECT_LT(q.maxT, farT);
    EXPECT_NEAR(q.maxT, CVector(0.1f, 0.05f, 0.05f).length(), 1e-5f);
    ASSERT_EQ(q.getResultCount(), 1);
    EXPECT_EQ(results[0].triIndex, 1);
    expectNear(results[0].point, (nearer.vertex(0) + nearer.vertex(1) + nearer.vertex(2)) * (1.0f / 3.0f), 1e-5f);
    // Of the mesh triangles at the same nearest corner, the last in index order is kept.
    int last = -1;
    for (int j = 0; j < q.mesh.faceCount; ++j) {
        for (int k = 0; k < 3; ++k) {
            if ((q.mesh.faceStarts[j].vertex(k) - CVector(0.5f, -0.5f, -0.5f)).lengthSq() < 1e-10f &&
                testTriTri(makeEdgeTri(q.mesh.faceStarts[j].vertex(0), q.mesh.faceStarts[j].vertex(1),
                                       q.mesh.faceStarts[j].vertex(2)),
                           makeEdgeTri(nearer.vertex(0), nearer.vertex(1), nearer.vertex(2)))) {
                last = j;
            }
        }
    }
    EXPECT_EQ(results[0].userIndex2, last);

    // Without a result list the test still narrows maxT and writes nothing.
    CCollisionInfo bare;
    bare.setupOrientedBox(local, CVector(0, 0, 0), kMatrixIdentity);
    bare.setResultList(nullptr, 0, 0);
    bare.intersectTriangle(nearer);
    EXPECT_NEAR(bare.maxT, q.maxT, 1e-6f);
    EXPECT_EQ(bare.getResultCount(), 0);
}

// Moving meshes ----------------------------------------------------------------------------------

// A 1 ft box of 12 triangles, its bottom at y = bottom, falling 1 ft.
void fallingBox(CCollisionInfo& q, float bottom)
{
    const CBoundingBox3D local(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
    q.setupOrientedBox(local, CVector(0, bottom + 0.5f, 0), kMatrixIdentity, CVector(0, -1, 0));
}

TEST_F(BoxMeshTest, SimultaneousContactsJoinAndEarlierOnesReplaceThem)
{
    // Three small level triangles under different parts of the falling box's bottom: the first at
    // y = 0, the second half the overlap window later, the third two windows earlier.
    const float w = CCollisionInfo::kTimeOverlapRange;
    auto patch = [](float x, float z, float y) {
        return makeTri(CVector(x - 0.1f, y, z - 0.1f), CVector(x, y, z + 0.1f), CVector(x + 0.1f, y, z - 0.1f));
    };
    const SCollisionTri first = patch(-0.25f, -0.25f, 0.0f);
    const SCollisionTri later = patch(0.25f, 0.25f, -0.5f * w);
    const SCollisionTri earlier = patch(0.25f, -0.25f, 2.0f * w);
    struct SCase {
        const char* what;
        int capacity;
    } cases[] = {{"room for all", kSlots}, {"capacity 1", 1}};
    for (const SCase& c : cases) {
        CCollisionInfo q;
        SCollisionResult results[kSlots];
        q.setResultList(results, 0, c.capacity);
        fallingBox(q, 0.5f);
        q.context.triIndex = 0;
        ASSERT_TRUE(q.intersectTriangle(first)) << c.what;
        const float t0 = q.maxT;
        EXPECT_NEAR(t0, 0.5f, 1e-5f) << c.what;
        const int n0 = q.getResultCount();
        ASSERT_GT(n0, 0) << c.what;

        // The same triangle again: every point merges, nothing new.
        EXPECT_FALSE(q.intersectTriangle(first)) << c.what;
        EXPECT_EQ(q.getResultCount(), n0) << c.what;

        q.context.triIndex = 1;
        EXPECT_EQ(q.intersectTriangle(later), c.capacity > 1) << c.what;
        EXPECT_EQ(q.maxT, t0) << c.what;
        if (c.capacity > 1) {
            EXPECT_GT(q.getResultCount(), n0) << c.what;
        } else {
            EXPECT_EQ(results[0].triIndex, 0) << c.what;
        }

        q.context.triIndex = 2;
        ASSERT_TRUE(q.intersectTriangle(earlier)) << c.what;
        EXPECT_NEAR(q.maxT, t0 - 2.0f * w, 2e-6f) << c.what;
        ASSERT_GT(q.getResultCount(), 0) << c.what;
        for (int i = 0; i < q.getResultCount(); ++i) {
            EXPECT_EQ(results[i].triIndex, 2) << c.what;
            EXPECT_EQ(results[i].userWord2 > 0, true) << c.what;
        }
        // The swept box now ends at the new time.
        EXPECT_NEAR(q.sweptBox.min.y, 0.5f - q.maxT - kPrimitiveBoundMargin, 1e-4f) << c.what;
    }
}

TEST_F(BoxMeshTest, CoplanarNeighboursDropThePointOnTheEdgeTheyShare)
{
    // A flat mesh triangle falls onto a floor split along its diagonal; it lands across the
    // diagonal, so each floor triangle reports the two points where the diagonal cuts its outline.
    const std::vector<CVector> verts = {CVector(-0.3f, 1, 0.2f), CVector(0.3f, 1, 0.25f), CVector(0.0f, 1, -0.35f)};
    const std::vector<std::array<u16, 3>> tris = {{0, 2, 1}};
    SCollisionTri floor[2];
    floorPair(0.0f, 2.0f, floor);
    CCollisionInfo q;
    SCollisionResult results[kSlots];
    q.setResultList(results, 0, kSlots);
    movingMesh(q, verts, tris, CVector(0, -2, 0));
    q.context.triIndex = 0;
    ASSERT_TRUE(q.intersectTriangle(floor[0]));
    q.context.triIndex = 1;
    q.intersectTriangle(floor[1]);
    EXPECT_NEAR(q.maxT, 0.5f, 1e-5f);
    int onDiagonal = 0;
    for (int i = 0; i < q.getResultCount(); ++i) {
        const CVector& p = results[i].point;
        if (fabsf(p.x - p.z) < 1e-3f) {
            ++onDiagonal;
            EXPECT_FALSE(results[i].valid) << "point " << p.x << ", " << p.z;
        } else {
            EXPECT_TRUE(results[i].valid);
        }
    }
    EXPECT_EQ(onDiagonal, 2);
    // Each mesh corner once, each diagonal point once.
    EXPECT_EQ(q.getResultCount(), 5);
}

TEST_F(BoxMeshTest, EmptyMeshesAndTrianglesOutsideTheSweptBoxGiveNothing)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    const SCollisionTri aside = makeTri(CVector(5, 0, -1), CVector(5, 0, 1), CVector(7, 0, 0));
    CCollisionInfo q;
    SCollisionResult results[4];
    q.setResultList(results, 0, 4);
    fallingBox(q, 0.5f);
    q.meshSweepT = 42.0f;
    EXPECT_FALSE(q.meshSweepTriangle(q.mesh, aside));
    EXPECT_EQ(q.meshSweepT, 42.0f);

    SCollisionCollideMesh none;
    none.constructor();
    SEdgeTri level = makeEdgeTri(floor.vertex(0), floor.vertex(1), floor.vertex(2));
    SCollidePointList list;
    list.count = 0;
    EXPECT_FALSE(q.bisectmotion(none, 0, level, list));
    EXPECT_FALSE(q.meshSweepTriangle(none, floor));
    EXPECT_EQ(q.getResultCount(), 0);
}

TEST_F(BoxMeshTest, ASweepWithoutAResultListFindsTheTimeAndRecordsNothing)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    CCollisionInfo q;
    fallingBox(q, 0.5f);
    q.setResultList(nullptr, 0, 0);
    EXPECT_TRUE(q.intersectTriangle(floor));
    EXPECT_NEAR(q.maxT, 0.5f, 1e-5f);
    EXPECT_EQ(q.getResultCount(), 0);
}

// Type 12: a mesh whose triangles carry end records. One triangle, tilted with its vertex 0 lowest
// 0.8 ft above a floor, moves down 2 ft while that vertex lifts by lift (0 for a triangle that does
// not turn).
void movingMeshWithEnds(CCollisionInfo& q, float lift)
{
    const std::vector<CVector> verts = {CVector(-0.5f, 0.8f, -0.5f), CVector(0.5f, 1, -0.5f), CVector(0.0f, 1, 0.5f)};
    const std::vector<std::array<u16, 3>> tris = {{0, 2, 1}};
    movingMesh(q, verts, tris, CVector(0, -2, 0));
    q.setPrimitiveType(kPrimMovingMesh);
    q.mesh.kind = SCollisionCollideMesh::kKindMovingPerFace;
    q.mesh.resize(1, true);
    SCollisionCollideMesh::SMeshSetup setup;
    setup.verts = verts.data();
    setup.numVerts = 3;
    setup.tris = reinterpret_cast<const u16(*)[3]>(tris.data());
    setup.numTris = 1;
    CXForm identity;
    identity.identity();
    q.mesh.initStart(setup, identity);
    SCollisionCollideMesh::SFaceEnd& end = q.mesh.faceEnds[0];
    const CVector D(0, -2, 0);
    SCollisionTri endTri;
    for (int k = 0; k < 3; ++k) {
        const CVector move = k == 0 ? D + CVector(0, lift, 0) : D;
        end.vertexDisplacement[k] = move;
        endTri.setVertex(k, q.mesh.faceStarts[0].vertex(k) + move);
    }
    endTri.computeNormal();
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 4; ++c) {
            end.v[k][c] = endTri.v[k][c];
        }
    }
    end.displacement = D;
    q.mesh.displacement = D;
    q.updateIntersectT(CCollisionInfo::kDefaultMaxT);
}

// The first time the mesh triangle, moved vertex by vertex, overlaps the level triangle, by
// sampling and bisection.
float firstOverlapTime(const CCollisionInfo& q, const SCollisionTri& level)
{
    const SEdgeTri L = makeEdgeTri(level.vertex(0), level.vertex(1), level.vertex(2));
    auto overlaps = [&](float t) {
        SCollisionTri at;
        q.mesh.interpolateTri(at, 0, t, true);
        // Just past touching, so that contact counts as overlap.
        const CVector down(0, -1e-5f, 0);
        return testTriTri(makeEdgeTri(at.vertex(0) + down, at.vertex(1) + down, at.vertex(2) + down), L);
    };
    float lo = 0.0f;
    float hi = -1.0f;
    for (int i = 1; i <= 1000; ++i) {
        const float t = i / 1000.0f;
        if (overlaps(t)) {
            hi = t;
            break;
        }
        lo = t;
    }
    if (hi < 0.0f) {
        return -1.0f;
    }
    for (int i = 0; i < 30; ++i) {
        const float mid = 0.5f * (lo + hi);
        (overlaps(mid) ? hi : lo) = mid;
    }
    return hi;
}

TEST_F(BoxMeshTest, TurningMovingMeshTrianglesAreBracketedStillOnesSweptInOneStep)
{
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    struct SCase {
        const char* what;
        float lift;
        float tolerance;
    } cases[] = {{"still", 0.0f, 1e-5f}, {"turning", 0.8f, 2e-3f}};
    for (const SCase& c : cases) {
        CCollisionInfo q;
        SCollisionResult results[kSlots];
        q.setResultList(results, 0, kSlots);
        movingMeshWithEnds(q, c.lift);
        const float expected = firstOverlapTime(q, floor);
        ASSERT_GT(expected, 0.0f) << c.what;
        ASSERT_TRUE(q.intersectTriangle(floor)) << c.what;
        EXPECT_NEAR(q.maxT, expected, c.tolerance) << c.what;
        EXPECT_GT(q.getResultCount(), 0) << c.what;
    }
}

TEST(BoxMeshDeathTest, AMovingMeshWithoutEndRecordsStopsNamingTheSweep)
{
    const std::vector<CVector> verts = {CVector(-1, 1, -1), CVector(1, 1, -1), CVector(0, 1, 1)};
    const std::vector<std::array<u16, 3>> tris = {{0, 2, 1}};
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(0, 0, 5), CVector(5, 0, -5));
    EXPECT_DEATH(
        {
            CCollisionInfo q;
            SCollisionResult result;
            q.setResultList(&result, 0, 1);
            movingMesh(q, verts, tris, CVector(0, -2, 0));
            q.setPrimitiveType(kPrimMovingMesh);
            q.intersectTriangle(floor);
        },
        "bisectmotion - moving mesh without face ends");
}

// Seeded properties ------------------------------------------------------------------------------

// Three random orthonormal axes.
void randomAxes(CTestRandom& random, CVector axes[3])
{
    axes[0] = random.unitVector();
    CVector side = axes[0].crossProduct(random.unitVector());
    while (side.lengthSq() < 1e-2f) {
        side = axes[0].crossProduct(random.unitVector());
    }
    collide_Normalize(side.x, side.y, side.z);
    axes[1] = side;
    axes[2] = axes[0].crossProduct(side);
}

// The box's and the triangle's intervals on the unit axis u, in double precision.
void intervals(const SCollisionBox& box, const CVector& offset, const SCollisionTri& tri, const SDVec& u,
               double& boxLo, double& boxHi, double& triLo, double& triHi)
{
    const double c = dotD(toD(box.centre + offset), u);
    double r = 0.0;
    for (int a = 0; a < 3; ++a) {
        r += box.axes[a].extent * fabs(dotD(toD(box.axes[a].dir), u));
    }
    boxLo = c - r;
    boxHi = c + r;
    triLo = triHi = dotD(toD(tri.vertex(0)), u);
    for (int k = 1; k < 3; ++k) {
        const double p = dotD(toD(tri.vertex(k)), u);
        triLo = std::min(triLo, p);
        triHi = std::max(triHi, p);
    }
}

// The gaps between a box and a triangle over the thirteen axes. Moving the box moves only its centre
// along each axis, so the axes and both shapes' reach along them are found once, for the searches
// that ask for the gap at a hundred and more offsets.
class CSeparation {
public:
    CSeparation(const SCollisionBox& box, const SCollisionTri& tri) : m_centre(box.centre)
    {
        SDVec axes[13];
        int count = 0;
        const SDVec e[3] = {toD(tri.vertex(1)) - toD(tri.vertex(0)), toD(tri.vertex(2)) - toD(tri.vertex(1)),
                            toD(tri.vertex(0)) - toD(tri.vertex(2))};
        axes[count++] = crossD(e[0], e[1]);
        for (int a = 0; a < 3; ++a) {
            axes[count++] = toD(box.axes[a].dir);
            for (int k = 0; k < 3; ++k) {
                axes[count++] = crossD(toD(box.axes[a].dir), e[k]);
            }
        }
        for (int i = 0; i < count; ++i) {
            const double l = std::sqrt(lengthSqD(axes[i]));
            if (l < 1e-9) {
                continue;
            }
            SAxis& axis = m_axes[m_count++];
            axis.u = axes[i] * (1.0 / l);
            // The triangle's reach along the axis, and the box's half reach, which moving it leaves alone.
            double boxLo;
            double boxHi;
            intervals(box, CVector(0, 0, 0), tri, axis.u, boxLo, boxHi, axis.triLo, axis.triHi);
            axis.radius = 0.0;
            for (int a = 0; a < 3; ++a) {
                axis.radius += box.axes[a].extent * fabs(dotD(toD(box.axes[a].dir), axis.u));
            }
        }
    }

    // The largest gap with the box moved by offset; negative when they overlap.
    double at(const CVector& offset) const
    {
        double gap = -1e30;
        for (int i = 0; i < m_count; ++i) {
            const SAxis& axis = m_axes[i];
            const double c = dotD(toD(m_centre + offset), axis.u);
            gap = std::max(gap, std::max(axis.triLo - (c + axis.radius), (c - axis.radius) - axis.triHi));
        }
        return gap;
    }

private:
    struct SAxis {
        SDVec u;
        double radius;
        double triLo;
        double triHi;
    };
    CVector m_centre;
    SAxis m_axes[13];
    int m_count = 0;
};

// The largest gap between the box (moved by offset) and the triangle over the thirteen axes;
// negative when they overlap.
double separation(const SCollisionBox& box, const CVector& offset, const SCollisionTri& tri)
{
    return CSeparation(box, tri).at(offset);
}

TEST_F(BoxMeshTest, RandomBoxesOnRandomTrianglesStayWithinTheirOverlap)
{
    int touching = 0;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        CTestRandom random(seed);
        CVector axes[3];
        randomAxes(random, axes);
        const SCollisionBox box =
            boxAt(random.vector(-0.5f, 0.5f), CVector(random.uniform(0.1f, 1.0f), random.uniform(0.1f, 1.0f),
                                                      random.uniform(0.1f, 1.0f)),
                  axes);
        const SCollisionTri tri = makeTri(random.vector(-2, 2), random.vector(-2, 2), random.vector(-2, 2));
        if (tri.normal().lengthSq() < 0.5f) {
            continue;
        }
        SBoxQuery q(box);
        const bool hit = q.query.boxPenetrateTriangle(box, tri);
        if (separation(box, CVector(0, 0, 0), tri) > 0.01) {
            ASSERT_FALSE(hit) << "seed " << seed;
            ASSERT_EQ(q.query.getResultCount(), 0) << "seed " << seed;
        }
        touching += q.query.getResultCount() > 0 ? 1 : 0;
        for (const SCollisionResult& r : q.contacts()) {
            ASSERT_NEAR(r.normal.length(), 1.0f, 1e-3f) << "seed " << seed;
            ASSERT_GE(r.t, 0.0f) << "seed " << seed;
            double boxLo;
            double boxHi;
            double triLo;
            double triHi;
            intervals(box, CVector(0, 0, 0), tri, toD(r.normal), boxLo, boxHi, triLo, triHi);
            ASSERT_LE(r.t, triHi - boxLo + 0.01) << "seed " << seed;
        }

        // The same box swept: no swept contact pushes against the motion.
        SBoxQuery sweep(box);
        sweep.query.setPrimitiveType(kPrimMovingBox);
        setMotion(sweep.query, random.vector(-2, 2));
        sweep.query.boxSweepTriangle(box, tri);
        for (const SCollisionResult& r : sweep.contacts()) {
            ASSERT_GE(r.t, 0.0f) << "seed " << seed;
        }
    }
    EXPECT_GT(touching, 300);
}

TEST_F(BoxMeshTest, OrientedBoxSweepsThroughSoupsStopAtTheFirstTouch)
{
    int hits = 0;
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        CTestRandom random(seed);
        CVector axes[3];
        randomAxes(random, axes);
        const CVector half(random.uniform(0.2f, 0.6f), random.uniform(0.2f, 0.6f), random.uniform(0.2f, 0.6f));
        const CVector motion = random.unitVector() * random.uniform(1.0f, 3.0f);
        const SCollisionBox solid = boxAt(CVector(0, 0, 0), half, axes);
        std::vector<SCollisionTri> soup;
        while (soup.size() < 20) {
            const CVector at = motion * random.uniform(0.0f, 1.2f) + random.vector(-1.2f, 1.2f);
            const SCollisionTri tri =
                makeTri(at + random.vector(-1, 1), at + random.vector(-1, 1), at + random.vector(-1, 1));
            if (tri.normal().lengthSq() > 0.5f && separation(solid, CVector(0, 0, 0), tri) > 0.01) {
                soup.push_back(tri);
            }
        }
        // The reference: per triangle the gap is convex in time, so its lowest point and the first
        // root before it are found by search.
        double first = 2.0;
        for (const SCollisionTri& tri : soup) {
            const CSeparation apart(solid, tri);
            auto gap = [&](double t) { return apart.at(motion * static_cast<float>(t)); };
            double lo = 0.0;
            double hi = 1.0;
            for (int i = 0; i < 80; ++i) {
                const double a = lo + (hi - lo) / 3.0;
                const double b = hi - (hi - lo) / 3.0;
                if (gap(a) < gap(b)) {
                    hi = b;
                } else {
                    lo = a;
                }
            }
            if (gap(lo) > 0.0) {
                continue;
            }
            double before = 0.0;
            double after = lo;
            for (int i = 0; i < 60; ++i) {
                const double mid = 0.5 * (before + after);
                (gap(mid) > 0.0 ? before : after) = mid;
            }
            first = std::min(first, after);
        }

        CCollisionInfo q;
        SCollisionResult results[kSlots];
        q.setResultList(results, 0, kSlots);
        CMatrix rotation = kMatrixIdentity;
        for (int a = 0; a < 3; ++a) {
            rotation.setColumn(a, axes[a]);
        }
        q.setupOrientedBox(CBoundingBox3D(half * -1.0f, half), CVector(0, 0, 0), rotation, motion);
        q.intersectTriList(soup.data(), static_cast<int>(soup.size()));
        if (first > 1.0) {
            ASSERT_EQ(q.getResultCount(), 0) << "seed " << seed;
            continue;
        }
        ++hits;
        ASSERT_GT(q.getResultCount(), 0) << "seed " << seed;
        ASSERT_NEAR(q.maxT, first, 1e-3) << "seed " << seed;
        const SCollisionBox moved = boxAt(motion * q.maxT, half + CVector(2e-3f, 2e-3f, 2e-3f), axes);
        for (int i = 0; i < q.getResultCount(); ++i) {
            ASSERT_LE(moved.containsPoint(results[i].point), 0) << "seed " << seed << " result " << i;
            for (int j = 0; j < i; ++j) {
                ASSERT_GE((results[i].point - results[j].point).lengthSq(), CCollisionInfo::kNearTolSq)
                    << "seed " << seed << " results " << j << ", " << i;
            }
        }
    }
    EXPECT_GT(hits, 50);
}

}  // namespace
