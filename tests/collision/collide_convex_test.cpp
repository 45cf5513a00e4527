// A convex hull against a second hull and against triangles, rays against
// hulls, and the collide mesh against triangles, planes and spheres: fixed
// cases for the ways contacts are built and seeded random shapes against
// double-precision references.
#include "collision/collide_clip.h"
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "foundation/memory/scratch_memory.h"
#include "tests/support/convex_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kResults = 32;

class ConvexTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

std::vector<SCollisionResult> contactsOf(const CCollisionInfo& q)
{
    std::vector<SCollisionResult> out;
    for (int i = 0; i < q.getResultCount(); ++i) {
        out.push_back(*q.getResult(i));
    }
    return out;
}

// A type-23 query over a solid.
struct SHullQuery {
    explicit SHullQuery(const SConvexShape& shape) : arrays(shape)
    {
        query.setPrimitiveType(kPrimConvexHull);
        arrays.setup(query.hull);
        query.hull.calcBoundingBox(query.sweptBox);
        query.setResultList(results, 0, kResults);
    }

    CShapeHull arrays;
    CCollisionInfo query;
    SCollisionResult results[kResults];
};

// A free hull record over a solid's arrays.
struct SOtherHull {
    explicit SOtherHull(const SConvexShape& shape) : arrays(shape)
    {
        hull.constructorConvexHull();
        arrays.setup(hull);
    }
    ~SOtherHull() { hull.destructorConvexHull(); }

    CShapeHull arrays;
    SCollisionConvexHull hull;
};

// A type-17 query over a solid's triangles.
struct SMeshQuery {
    explicit SMeshQuery(const SConvexShape& shape) : source(shape)
    {
        query.setPrimitiveType(kPrimKernelMesh);
        query.mesh.copy(source.mesh);
        query.mesh.calcBoundingBox(query.sweptBox, 0.0f);
        query.setResultList(results, 0, kResults);
    }

    CShapeMesh source;
    CCollisionInfo query;
    SCollisionResult results[kResults];
};

SConvexShape box(const CVector& half, const CVector& centre, float turnY = 0.0f, float tiltX = 0.0f)
{
    SConvexShape s = makeBoxShape(half);
    const float cy = cosf(turnY);
    const float sy = sinf(turnY);
    const float cx = cosf(tiltX);
    const float sx = sinf(tiltX);
    // Tilt about x, then turn about y.
    const CVector rows[3] = {CVector(cy, 0, -sy), CVector(sx * sy, cx, sx * cy), CVector(cx * sy, -sx, cx * cy)};
    s.place(rows, centre);
    return s;
}

// A big floor triangle in y = 0 facing +y, every feature its own.
SCollisionTri floorTri(float size = 10.0f)
{
    SCollisionTri t;
    t.set(CVector(-size, 0, size), CVector(size, 0, size), CVector(0, 0, -size));
    return t;
}

float lowest(const SConvexShape& s, const CVector& n)
{
    float lo = 1e30f;
    for (const CVector& v : s.verts) {
        lo = fminf(lo, v.dotProduct(n));
    }
    return lo;
}

float highest(const SConvexShape& s, const CVector& n)
{
    return -lowest(s, -n);
}

SConvexShape randomHull(CTestRandom& random, const CVector& at)
{
    SConvexShape s;
    switch (random.next() % 3) {
    case 0:
        s = makeBoxShape(random.vector(0.2f, 1.5f));
        break;
    case 1:
        s = makeWedgeShape(CVector(random.uniform(-1.5f, -0.3f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(0.3f, 1.5f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(0.4f, 1.5f), 0),
                           random.uniform(0.2f, 1.2f));
        break;
    default:
        s = makePrismShape(12, random.uniform(0.4f, 1.2f), random.uniform(0.2f, 1.0f));
        break;
    }
    CVector rows[3];
    rows[0] = random.unitVector();
    rows[1] = rows[0].crossProduct(random.unitVector());
    rows[1].normalize();
    rows[2] = rows[0].crossProduct(rows[1]);
    s.place(rows, at);
    return s;
}

} // namespace

TEST_F(ConvexTest, HullAgainstHullFixedCases)
{
    struct SCase {
        const char* name;
        CVector otherCentre;
        float half;
        int contacts;
        float depth;
    };
    // A unit cube (half 0.5) at the origin against a cube above it.
    const SCase cases[] = {
        {"apart", CVector(0, 1.1f, 0), 0.5f, 0, 0.0f},
        {"face to face, one point per corner", CVector(0.2f, 0.9f, 0.1f), 0.5f, 4, 0.1f},
        {"deeper than 10.05, one point at the mean", CVector(0.0f, 20.0f, 0.0f), 30.0f, 1, 10.5f},
    };
    for (const SCase& c : cases) {
        SHullQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0)));
        SOtherHull other(box(CVector(c.half, c.half, c.half), c.otherCentre));
        const bool hit = q.query.penetrateConvexHull(other.hull);
        EXPECT_EQ(hit, c.contacts > 0) << c.name;
        const std::vector<SCollisionResult> got = contactsOf(q.query);
        ASSERT_EQ(static_cast<int>(got.size()), c.contacts) << c.name;
        for (const SCollisionResult& r : got) {
            EXPECT_NEAR((r.normal - CVector(0, -1, 0)).length(), 0.0f, 1e-5f) << c.name;
            EXPECT_NEAR(r.t, c.depth, 1e-4f) << c.name;
        }
    }
    // Coinciding centres skip the centre and face axes; the edge pairs of two
    // cubes turned apart still give a unit normal, and a query against a non-hull
    // type answers false.
    SHullQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0)));
    SOtherHull other(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0), 0.4f, 0.3f));
    q.query.penetrateConvexHull(other.hull);
    for (const SCollisionResult& r : contactsOf(q.query)) {
        EXPECT_NEAR(r.normal.length(), 1.0f, 1e-4f);
    }
    CCollisionInfo sphereQuery;
    sphereQuery.setupSphere(CVector(0, 0, 0), 1.0f);
    EXPECT_FALSE(sphereQuery.penetrateConvexHull(other.hull));
}

TEST_F(ConvexTest, RandomHullPairsAgainstSeparatingAxes)
{
    int hits = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        CTestRandom random(seed);
        const SConvexShape a = randomHull(random, CVector(0, 0, 0));
        const SConvexShape b = randomHull(random, random.vector(-2.5f, 2.5f));
        SHullQuery q(a);
        SOtherHull other(b);
        const bool hit = q.query.penetrateConvexHull(other.hull);
        if (refLeastOverlap(a, b) < -0.02) {
            ASSERT_FALSE(hit) << "seed " << seed;
        }
        hits += hit ? 1 : 0;
        for (const SCollisionResult& r : contactsOf(q.query)) {
            ASSERT_NEAR(r.normal.length(), 1.0f, 1e-3f) << "seed " << seed;
            ASSERT_GE(r.t, 0.0f) << "seed " << seed;
            ASSERT_LE(r.t, highest(b, r.normal) - lowest(a, r.normal) + 0.01f) << "seed " << seed;
        }
    }
    EXPECT_GT(hits, 50);
}

TEST_F(ConvexTest, RayAgainstHull)
{
    struct SCase {
        const char* name;
        CVector start;
        CVector end;
        float maxT;
        bool hit;
        float t;
    };
    const SCase cases[] = {
        {"from outside", CVector(0, 3, 0), CVector(0, -1, 0), 1.00001f, true, 0.5f},
        {"from inside", CVector(0, 0, 0), CVector(0, -3, 0), 1.00001f, false, 0.0f},
        {"entry equal to maxT", CVector(0, 3, 0), CVector(0, -1, 0), 0.5f, false, 0.0f},
        {"passing beside", CVector(2, 3, 0), CVector(2, -1, 0), 1.00001f, false, 0.0f},
    };
    for (const SCase& c : cases) {
        SOtherHull h(box(CVector(1, 1, 1), CVector(0, 0, 0)));
        CCollisionInfo q;
        SCollisionResult results[4];
        q.setupRay(c.start, c.end);
        q.setResultList(results, 0, 4);
        q.maxT = c.maxT;
        EXPECT_EQ(q.rayIntersectConvexHull(q.ray, h.hull), c.hit ? 1 : 0) << c.name;
        ASSERT_EQ(q.getResultCount(), c.hit ? 1 : 0) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(q.maxT, c.t) << c.name;
            EXPECT_NEAR((q.getResult(0)->normal - CVector(0, 1, 0)).length(), 0.0f, 1e-6f) << c.name;
            EXPECT_NEAR((q.getResult(0)->point - CVector(0, 1, 0)).length(), 0.0f, 1e-6f) << c.name;
        }
    }

    // Random rays against a double-precision slab test over the face planes.
    for (uint64_t seed = 1; seed <= 500; ++seed) {
        CTestRandom random(seed);
        const SConvexShape shape = randomHull(random, CVector(0, 0, 0));
        SOtherHull h(shape);
        const CVector s = random.vector(-3.0f, 3.0f);
        const CVector e = random.vector(-3.0f, 3.0f);
        double enter = -1e300;
        double leave = 1e300;
        bool inside = true;
        for (const std::vector<int>& loop : shape.faces) {
            const SRefVec o = refVec(shape.verts[loop[0]]);
            SRefVec n = refCross(refSub(refVec(shape.verts[loop[1]]), o), refSub(refVec(shape.verts[loop[2]]), o));
            const double len = std::sqrt(refDot(n, n));
            n = SRefVec{n.x / len, n.y / len, n.z / len};
            const double gap = refDot(n, o) - refDot(n, refVec(s));
            const double approach = refDot(n, refSub(refVec(e), refVec(s)));
            inside = inside && gap >= 0.0;
            if (approach < 0.0) {
                enter = std::fmax(enter, gap / approach);
            } else if (approach > 0.0) {
                leave = std::fmin(leave, gap / approach);
            } else if (gap < 0.0) {
                leave = -1.0;
            }
        }
        // Grazing and end cases are left to the fixed table.
        if (std::fabs(enter - leave) < 1e-3 || std::fabs(enter) < 1e-3 || std::fabs(enter - 1.0) < 1e-3) {
            continue;
        }
        const bool expected = !inside && enter <= leave && enter >= 0.0 && enter < 1.0;
        CCollisionInfo q;
        SCollisionResult results[2];
        q.setupRay(s, e);
        q.setResultList(results, 0, 2);
        q.maxT = 1.0f;
        ASSERT_EQ(q.rayIntersectConvexHull(q.ray, h.hull) == 1, expected) << "seed " << seed;
        if (expected) {
            ASSERT_NEAR(q.maxT, enter, 1e-5) << "seed " << seed;
        }
    }
}

TEST_F(ConvexTest, HullAgainstTriangle)
{
    const SCollisionTri floor = floorTri();
    {
        // Resting 0.1 deep: the face clipped to the triangle, each corner with its
        // own depth.
        SHullQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0.3f, 0.4f, 0.2f)));
        EXPECT_TRUE(q.query.intersectTriListODE(&floor, 1));
        const std::vector<SCollisionResult> got = contactsOf(q.query);
        ASSERT_EQ(got.size(), 4u);
        for (const SCollisionResult& r : got) {
            EXPECT_NEAR((r.normal - CVector(0, 1, 0)).length(), 0.0f, 1e-5f);
            EXPECT_NEAR(r.t, 0.1f, 1e-5f);
            EXPECT_EQ(r.hitTri, &floor);
        }
    }
    {
        // A centre on or behind the plane gets nothing.
        SHullQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0)));
        EXPECT_EQ(q.query.convexHullPenetrateTriangle(q.query.hull, floor), 0);
        EXPECT_EQ(q.query.getResultCount(), 0);
    }
    {
        // A single triangle is not tested for a hull.
        SHullQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0.4f, 0)));
        EXPECT_FALSE(q.query.intersectTriangle(floor));
    }
}

TEST_F(ConvexTest, HullFaceOnATriangleSharingEverything)
{
    // A small triangle with every flag clear under a large hull face: every point
    // of the clip is cut at a shared edge, so none is reported; a deep overlap
    // then has no point at all.
    SCollisionTri t;
    t.set(CVector(-1, 0, 1), CVector(1, 0, 1), CVector(0, 0, -1));
    t.flags = 0;
    SHullQuery q(box(CVector(5, 5, 5), CVector(0, 4.9f, 0)));
    const SCollisionConvexHull& h = q.query.hull;
    float c;
    const int f = h.mostParallelFace(t.normal(), c, nullptr);
    ASSERT_LT(c, -0.99f);
    const CVector up(0, 1, 0);
    EXPECT_EQ(q.query.clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, t, up, 0.1f), 1);
    EXPECT_EQ(q.query.clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, t, up, 11.0f), 0);
    EXPECT_EQ(q.query.getResultCount(), 0);
    // With its corner flags set, the corners count again.
    t.flags = 0x38;
    EXPECT_EQ(q.query.clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, t, up, 0.1f), 1);
    EXPECT_EQ(q.query.getResultCount(), 3);
}

TEST_F(ConvexTest, BoxAcrossAnUnflaggedDiagonalGetsOnlyTheFloorNormal)
{
    // Two triangles of a square floor share the diagonal from (-5, 0, -5) to (5,
    // 0, 5).
    SCollisionTri tris[2];
    tris[0].set(CVector(-5, 0, -5), CVector(5, 0, 5), CVector(5, 0, -5));
    tris[1].set(CVector(5, 0, 5), CVector(-5, 0, -5), CVector(-5, 0, 5));
    for (SCollisionTri& t : tris) {
        if (t.normal().y < 0.0f) {
            const CVector a = t.vertex(0);
            t.set(t.vertex(1), a, t.vertex(2));
        }
    }
    // Edge 0 of each is the diagonal.
    tris[0].flags = kTriAllFlags & ~kTriEdgeFlag0;
    tris[1].flags = kTriAllFlags & ~kTriEdgeFlag0;
    ASSERT_NEAR((tris[0].vertex(0) - tris[1].vertex(1)).length() + (tris[0].vertex(1) - tris[1].vertex(0)).length(),
                0.0f, 1e-6f);
    for (const float turn : {0.0f, 0.3f, 0.785f, 1.2f}) {
        SHullQuery q(box(CVector(0.6f, 0.4f, 0.3f), CVector(0.1f, 0.35f, -0.05f), turn));
        q.query.intersectTriListODE(tris, 2);
        ASSERT_GT(q.query.getResultCount(), 0) << turn;
        for (const SCollisionResult& r : contactsOf(q.query)) {
            EXPECT_NEAR((r.normal - CVector(0, 1, 0)).length(), 0.0f, 1e-4f) << turn;
            EXPECT_NEAR(r.t, 0.05f, 1e-4f) << turn;
        }
    }
}

// Boxes, wedges and prisms resting on the same two-triangle floor near its diagonal, turned any way,
// a little into it: an edge pair on the shared diagonal is left to the triangle's face, so they are
// pushed straight up, about as deep as they lie. On the edge pair they got steep sideways pushes, or
// nothing where the edge builders found no point the triangle owns. A hull may still miss both when
// its deepest corner sits a hair past the diagonal under one triangle while it crosses the floor's
// plane only over the other.
TEST_F(ConvexTest, RandomHullsAcrossAnUnflaggedDiagonalArePushedUp)
{
    SCollisionTri tris[2];
    tris[0].set(CVector(-10, 0, -10), CVector(-10, 0, 10), CVector(10, 0, -10));
    tris[1].set(CVector(10, 0, 10), CVector(10, 0, -10), CVector(-10, 0, 10));
    for (SCollisionTri& t : tris) {
        ASSERT_GT(t.normal().y, 0.999f);
        // Edge 1 of each is the diagonal.
        t.flags = kTriAllFlags & ~(kTriEdgeFlag0 << 1);
    }
    const CVector along = CVector(1, 0, -1) * sqrtf(0.5f);
    const CVector across = CVector(1, 0, 1) * sqrtf(0.5f);
    CTestRandom random(205005);
    int stranded = 0;
    for (int i = 0; i < 4000; ++i) {
        SCOPED_TRACE(i);
        SConvexShape s = randomHull(random, along * random.uniform(-3, 3) + across * random.uniform(-1, 1));
        const float depth = random.uniform(0.01f, 0.15f);
        const float low = lowest(s, CVector(0, 1, 0));
        for (CVector& v : s.verts) {
            v.y -= low + depth;
        }
        CVector deepestCorner = s.verts[0];
        for (const CVector& v : s.verts) {
            if (v.y < deepestCorner.y) {
                deepestCorner = v;
            }
        }
        SHullQuery q(s);
        q.query.intersectTriListODE(tris, 2);
        if (q.query.getResultCount() == 0) {
            EXPECT_LT(fabsf(deepestCorner.dotProduct(across)), 0.02f) << "no contact";
            ++stranded;
            continue;
        }
        float deepest = 0.0f;
        for (const SCollisionResult& r : contactsOf(q.query)) {
            EXPECT_GT(r.normal.y, 0.999f);
            deepest = fmaxf(deepest, r.t);
        }
        EXPECT_GE(deepest, 0.5f * depth);
    }
    EXPECT_LE(stranded, 2);
}

TEST_F(ConvexTest, MeshAgainstTriangle)
{
    const SCollisionTri floor = floorTri();
    {
        // The box wholly inside the side planes: the plane test, contacts without
        // the triangle.
        SMeshQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0.45f, 0)));
        EXPECT_TRUE(q.query.intersectTriList(&floor, 1));
        ASSERT_GT(q.query.getResultCount(), 0);
        for (const SCollisionResult& r : contactsOf(q.query)) {
            EXPECT_NEAR((r.normal - CVector(0, -1, 0)).length(), 0.0f, 1e-6f);
            EXPECT_NEAR(r.t, 0.05f, 1e-5f);
            EXPECT_EQ(r.hitTri, nullptr);
        }
        EXPECT_EQ(q.query.currentTri, nullptr);
    }
    {
        // Wholly outside one side plane: nothing.
        SMeshQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0.45f, 12.0f)));
        EXPECT_EQ(q.query.meshPenetrateTriangle(q.query.mesh, floor), 0);
        EXPECT_EQ(q.query.getResultCount(), 0);
    }
    for (const u32 flags : {kTriAllFlags, 0u}) {
        // Across edge 0 (z = 10): the polytope search, the normal snapped to -N and
        // the triangle kept.
        SCollisionTri t = floor;
        t.flags = flags;
        SMeshQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0.4f, 9.8f)));
        EXPECT_EQ(q.query.meshPenetrateTriangle(q.query.mesh, t), 1) << flags;
        ASSERT_GT(q.query.getResultCount(), 0) << flags;
        float deepest = 0.0f;
        for (const SCollisionResult& r : contactsOf(q.query)) {
            EXPECT_NEAR((r.normal - CVector(0, -1, 0)).length(), 0.0f, 1e-6f) << flags;
            EXPECT_EQ(r.hitTri, &t) << flags;
            deepest = fmaxf(deepest, r.t);
        }
        EXPECT_NEAR(deepest, 0.1f, 0.01f) << flags;
    }
    // Tilted boxes pushed into the middle: -N and the deepest corner's depth.
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        CTestRandom random(seed);
        const SConvexShape shape =
            box(random.vector(0.2f, 0.8f), CVector(0, 0, 0), random.uniform(0.0f, 6.28f), random.uniform(-0.6f, 0.6f));
        const float depth = random.uniform(0.01f, 0.3f);
        SConvexShape placed = shape;
        const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
        placed.place(rows,
                     CVector(random.uniform(-2, 2), -depth - lowest(shape, CVector(0, 1, 0)), random.uniform(-2, 2)));
        SMeshQuery q(placed);
        q.query.intersectTriList(&floor, 1);
        float deepest = 0.0f;
        for (const SCollisionResult& r : contactsOf(q.query)) {
            ASSERT_NEAR((r.normal - CVector(0, -1, 0)).length(), 0.0f, 1e-6f) << "seed " << seed;
            deepest = fmaxf(deepest, r.t);
        }
        ASSERT_NEAR(deepest, depth, 0.01f) << "seed " << seed;
    }
}

TEST_F(ConvexTest, WitnessOnTriangle)
{
    SCollisionTri t;
    t.set(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1));
    const CVector e(1, 0, 0);
    const CVector f(0, 0, 1);
    struct SCase {
        const char* name;
        CVector at;
        u32 flags;
        bool accepted;
    };
    const SCase cases[] = {
        {"inside", e * 0.25f + f * 0.25f, 0, true},
        {"outside", e * 0.75f + f * 0.75f, kTriAllFlags, false},
        {"on a shared edge 2", e * 1e-8f + f * 0.5f, kTriAllFlags & ~(kTriEdgeFlag0 << 2), false},
        {"on an owned edge 2", e * 1e-8f + f * 0.5f, kTriAllFlags, true},
        {"on a shared edge 0", e * 0.5f + f * 1e-8f, kTriAllFlags & ~kTriEdgeFlag0, false},
    };
    for (const SCase& c : cases) {
        t.flags = c.flags;
        EXPECT_EQ(CCollisionInfo::witnessOnTriangle(c.at, t), c.accepted) << c.name;
    }
}

TEST_F(ConvexTest, MeshAgainstPlaneAndPrimitives)
{
    {
        SMeshQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0.4f, 0)));
        EXPECT_TRUE(q.query.penetratePlane(0, 1, 0, 0));
        // The four low corners, once each after the merge of repeats.
        const std::vector<SCollisionResult> got = contactsOf(q.query);
        ASSERT_EQ(got.size(), 4u);
        for (const SCollisionResult& r : got) {
            EXPECT_NEAR((r.normal - CVector(0, -1, 0)).length(), 0.0f, 1e-6f);
            EXPECT_NEAR(r.t, 0.1f, 1e-5f);
        }
        EXPECT_FALSE(q.query.penetratePlane(0, 1, 0, -1.0f));
    }
    {
        // The sphere and capsule forms record through the triangle tests and still
        // answer false.
        SMeshQuery q(box(CVector(0.5f, 0.5f, 0.5f), CVector(0, 0, 0)));
        SCollisionSphere s;
        s.centre = CVector(0, 0.8f, 0);
        s.radius = 0.5f;
        s.radiusSq = 0.25f;
        EXPECT_FALSE(q.query.penetrateSphere(s));
        EXPECT_GT(q.query.getResultCount(), 0);
    }
}
