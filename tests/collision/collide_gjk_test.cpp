// The GJK intersection and the expanding polytope on collide meshes: fixed cases, the growing of
// short simplices, the limits, degenerate and NaN input, and seeded random solids against a
// double-precision separating-axis reference.
#include "collision/collide_gjk.h"
#include "collision_test_helpers.h"
#include "tests/support/convex_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Half extents and centre come from the two corners: lo (0.75, 0, 0) with hi (1.75, 1, 1) gives
// half 0.5 on each axis around (1.25, 0.5, 0.5). Each component of lo must stay below that of hi,
// or the half extents turn negative.
SConvexShape boxAt(const CVector& lo, const CVector& hi)
{
    SConvexShape s = makeBoxShape((hi - lo) * 0.5f);
    const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    s.place(rows, (hi + lo) * 0.5f);
    return s;
}

// A solid with many vertices, round enough that the polytope keeps growing.
SConvexShape ball(float radius, const CVector& centre)
{
    SConvexShape s;
    const int rings = 12;
    const int segments = 16;
    // Starting at ring 1 and stopping before ring 12 leaves out both poles, where 16 segments
    // would collapse to one point. That makes 11 rings of 16, or 176 vertices, the highest at
    // cos(15°), about 0.966 of the radius.
    for (int r = 1; r < rings; ++r) {
        const float polar = 3.14159265f * static_cast<float>(r) / static_cast<float>(rings);
        for (int k = 0; k < segments; ++k) {
            const float az = 6.2831853f * static_cast<float>(k) / static_cast<float>(segments);
            s.verts.push_back(centre +
                              CVector(sinf(polar) * cosf(az), cosf(polar), sinf(polar) * sinf(az)) * radius);
        }
    }
    // Support only reads vertices: a fan of triangles covering each of them is enough.
    for (size_t i = 0; i + 2 < s.verts.size(); i += 3) {
        s.faces.push_back({static_cast<int>(i), static_cast<int>(i + 1), static_cast<int>(i + 2)});
    }
    // With 176 vertices the loop ends at the triangle 171 to 173 and leaves 174 and 175 uncovered.
    // This last face takes 173 to 175, so it may repeat a vertex but misses none.
    s.faces.push_back({static_cast<int>(s.verts.size()) - 3, static_cast<int>(s.verts.size()) - 2,
                       static_cast<int>(s.verts.size()) - 1});
    return s;
}

// Builds three perpendicular unit rows. The first cross product needs normalising because its
// length is the sine of the angle between the two draws; the second joins two perpendicular unit
// vectors and is already of length one.
void randomRows(CTestRandom& random, CVector rows[3])
{
    rows[0] = random.unitVector();
    CVector other = random.unitVector();
    rows[1] = rows[0].crossProduct(other);
    rows[1].normalize();
    rows[2] = rows[0].crossProduct(rows[1]);
}

// Draws one of three solids, then a random turn and offset, all from the caller's generator, so
// two calls in a row on the same generator give different solids.
SConvexShape randomSolid(CTestRandom& random)
{
    SConvexShape s;
    switch (random.next() % 3) {
    case 0:
        s = makeBoxShape(random.vector(0.2f, 1.5f));
        break;
    case 1:
        // The ranges keep the profile from collapsing: the low corners lie on opposite sides of x
        // = 0 at y of 0 or less, and the third is at y of 0.4 or more.
        s = makeWedgeShape(CVector(random.uniform(-1.5f, -0.3f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(0.3f, 1.5f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(0.4f, 1.5f), 0),
                           random.uniform(0.2f, 1.2f));
        break;
    default:
        // The base lies at z = -0.6 and the apex at 0.5 or higher, so the height is at least 1.1
        // and the solid always has volume, which the separating-axis reference and the polytope
        // both depend on.
        s = makeTetraShape(CVector(random.uniform(-1.5f, -0.5f), random.uniform(-1.0f, 0.0f), -0.6f),
                           CVector(random.uniform(0.5f, 1.5f), random.uniform(-1.0f, 0.0f), -0.6f),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(0.5f, 1.5f), -0.6f),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(-0.5f, 0.5f), random.uniform(0.5f, 1.5f)));
        break;
    }
    CVector rows[3];
    randomRows(random, rows);
    s.place(rows, random.vector(-1.2f, 1.2f));
    return s;
}

// The difference a - b spans x from -4 to -2, so the origin is outside it by 2. The start axis
// points straight at that gap, and the search ends with last still at slot 0.
TEST(CollideGJK, SeparatedShapesStopAtTheFirstSeparatingSupportPoint)
{
    const CShapeMesh a(boxAt(CVector(0, 0, 0), CVector(1, 1, 1)));
    const CShapeMesh b(boxAt(CVector(3, 0, 0), CVector(4, 1, 1)));
    auto gjk = std::make_unique<CCollide_GJK>();
    float v[3] = {-3, 0, 0};
    EXPECT_EQ(gjk->intersect(v, &a.mesh, &b.mesh), 0);
    EXPECT_EQ(gjk->last, 0);
    float pa[3];
    float pb[3];
    // A second array gives penetrate the same start axis, whatever intersect left in v.
    float w[3] = {-3, 0, 0};
    EXPECT_EQ(gjk->penetrate(w, pa, pb, &a.mesh, &b.mesh), 0);
}

// Along x the difference a - b runs from 0 - 1.75 = -1.75 to 1 - 0.75 = 0.25, and along y and z
// from -1 to 1. The boundary nearest the origin is therefore x = 0.25. The array v carries the
// start axis in and the penetration vector out.
TEST(CollideGJK, OverlappingCubesGiveTheShortestWayOutAndItsWitnesses)
{
    const CShapeMesh a(boxAt(CVector(0, 0, 0), CVector(1, 1, 1)));
    const CShapeMesh b(boxAt(CVector(0.75f, 0, 0), CVector(1.75f, 1, 1)));
    auto gjk = std::make_unique<CCollide_GJK>();
    float v[3] = {0, 1, 0};
    float pa[3];
    float pb[3];
    ASSERT_EQ(gjk->penetrate(v, pa, pb, &a.mesh, &b.mesh), 1);
    EXPECT_NEAR(v[0], 0.25f, 1e-4f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v[2], 0.0f, 1e-4f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pa[i] - pb[i], v[i], 1e-4f);
    }
    // Just x of the witness is fixed, at a's face x = 1 and so b's at 0.75. The touching faces are
    // parallel, so y and z could lie anywhere they overlap.
    EXPECT_NEAR(pa[0], 1.0f, 1e-4f);

    // From these axes the simplex ends as a triangle in a plane through the origin (the difference of
    // the two cubes is symmetric about it): a face of the first tetrahedron passes exactly through the
    // origin, and the polytope is not built.
    for (const CVector& start : {CVector(1, 0.1f, 0.2f), CVector(-1, 0, 0), CVector(0.3f, -2, 1)}) {
        auto again = std::make_unique<CCollide_GJK>();
        float w[3] = {start.x, start.y, start.z};
        EXPECT_EQ(again->penetrate(w, pa, pb, &a.mesh, &b.mesh), 0);
    }
}

// Slots 0 and 1 (or 0 to 2) hold the short simplex; the meshes give the apexes.
TEST(CollideGJK, ShortSimplicesGrowIntoATetrahedronAroundTheOrigin)
{
    // The second mesh is a cube of half size 0.01, so each difference is nearly the first mesh
    // itself: about -1.01 to 1.01 around the origin, or x from 4.99 to 7.01 for the far box, which
    // can't enclose it.
    const CShapeMesh around(boxAt(CVector(-1, -1, -1), CVector(1, 1, 1)));
    const CShapeMesh point(boxAt(CVector(-0.01f, -0.01f, -0.01f), CVector(0.01f, 0.01f, 0.01f)));
    const CShapeMesh far(boxAt(CVector(5, -1, -1), CVector(7, 1, 1)));
    struct SCase {
        const char* what;
        int points;
        CVector simplex[3];
        const SCollisionCollideMesh* a;
        bool grown;
    };
    const SCase cases[] = {
        {"segment through the origin", 2, {CVector(-1, 0.2f, 0.1f), CVector(1, -0.1f, 0.05f)}, &around.mesh, true},
        {"segment away from a far difference", 2, {CVector(5, 0, 0), CVector(7, 0.5f, 0)}, &far.mesh, false},
        {"triangle around the origin", 3, {CVector(-1, -1, 0.1f), CVector(1, -1, 0), CVector(0, 1, -0.1f)}, &around.mesh,
         true},
        {"triangle beside the origin", 3, {CVector(2, -1, 0), CVector(3, -1, 0), CVector(2.5f, 1, 0)}, &around.mesh,
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto gjk = std::make_unique<CCollide_GJK>();
        for (int i = 0; i < c.points; ++i) {
            // Each slot must satisfy y = p - q. With q at zero, p is simply y; the check after
            // growing shows that the added points keep the same rule.
            gjk->y[i] = c.simplex[i];
            gjk->p[i] = c.simplex[i];
            gjk->q[i] = CVector(0, 0, 0);
        }
        const bool grown = c.points == 2 ? gjk->expandLineToTetrahedron(c.a, &point.mesh)
                                         : gjk->expandTriangleToTetrahedron(c.a, &point.mesh);
        EXPECT_EQ(grown, c.grown);
        if (grown) {
            EXPECT_TRUE(CCollide_GJK::isOriginContained(&gjk->y[0].x, &gjk->y[1].x, &gjk->y[2].x, &gjk->y[3].x));
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(gjk->y[i], gjk->p[i] - gjk->q[i]);
            }
        }
    }
}

// Every new point replaces at least one face by three, so the 100 faces run out after some 36
// points, long before the 100th: both limits end the same way, with the face just popped.
TEST(CollideGJK, APolytopeOutOfRoomAnswersWithItsBestFace)
{
    const SConvexShape shapeA = ball(1.0f, CVector(0, 0, 0));
    // The small offset puts the origin about 0.002 from the centre of the difference, so the depth
    // is nearly equal in every direction and no early face stands out as the answer.
    const SConvexShape shapeB = ball(1.0f, CVector(0.001f, 0.002f, 0));
    const CShapeMesh a(shapeA);
    const CShapeMesh b(shapeB);
    auto gjk = std::make_unique<CCollide_GJK>();
    float v[3] = {0, -1, 0};
    float pa[3];
    float pb[3];
    ASSERT_EQ(gjk->penetrate(v, pa, pb, &a.mesh, &b.mesh), 1);
    // An empty free list shows that the run really used up the faces, rather than ending because
    // it had converged.
    EXPECT_EQ(gjk->freeFaces, nullptr);
    // A face of the polytope inside the difference (a ball of radius about 2): below the depth, and
    // not far below.
    const float depth = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_LE(depth, 2.0f);
    EXPECT_GT(depth, 1.4f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pa[i] - pb[i], v[i], 1e-3f);
    }
}

// Neither pair can give a tetrahedron with volume. The flat triangles both lie in y = 0, so their
// difference does too; the repeated point minus itself is just the origin. The shapes touch, yet
// the expected answer is 0 from every start axis.
TEST(CollideGJK, FlatOrRepeatedSupportPointsGiveNoPenetration)
{
    SConvexShape flatA;
    flatA.verts = {CVector(-1, 0, -1), CVector(1, 0, -1), CVector(0, 0, 1)};
    flatA.faces = {{0, 1, 2}};
    // Copied for the face list; the vertices are replaced on the next line.
    SConvexShape flatB = flatA;
    flatB.verts = {CVector(-0.5f, 0, -0.8f), CVector(1.2f, 0, -0.5f), CVector(0.2f, 0, 0.9f)};
    SConvexShape dotA;
    dotA.verts = {CVector(0.5f, 0.5f, 0.5f), CVector(0.5f, 0.5f, 0.5f), CVector(0.5f, 0.5f, 0.5f)};
    dotA.faces = {{0, 1, 2}};
    struct SCase {
        const char* what;
        const SConvexShape* a;
        const SConvexShape* b;
    };
    const SCase cases[] = {{"two overlapping triangles in one plane", &flatA, &flatB}, {"one point twice", &dotA, &dotA}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CShapeMesh a(*c.a);
        const CShapeMesh b(*c.b);
        for (const CVector& start : {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0.2f, 0.3f, -0.4f)}) {
            auto gjk = std::make_unique<CCollide_GJK>();
            float v[3] = {start.x, start.y, start.z};
            float pa[3];
            float pb[3];
            EXPECT_EQ(gjk->penetrate(v, pa, pb, &a.mesh, &b.mesh), 0);
        }
    }
}

TEST(CollideGJK, NaNInputEndsWithoutWritingOutsideTheObject)
{
    // The guard arrays sit on either side of the object in one allocation, so a stray write up to
    // 256 bytes before or after it changes a known pattern instead of going unnoticed.
    struct SGuarded {
        unsigned char before[256];
        CCollide_GJK gjk;
        unsigned char after[256];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SConvexShape poisoned = boxAt(CVector(0, 0, 0), CVector(1, 1, 1));
    // Must come before the mesh is built from the shape. Comparisons with NaN are false, so a loop
    // that waits for one to become true might not end by itself.
    poisoned.verts[3] = CVector(nan, 0.5f, nan);
    const CShapeMesh clean(boxAt(CVector(0.5f, 0.5f, 0.5f), CVector(1.5f, 1.5f, 1.5f)));
    const CShapeMesh dirty(poisoned);
    struct SCase {
        const char* what;
        CVector start;
        const SCollisionCollideMesh* a;
    };
    const SCase cases[] = {{"NaN axis", CVector(nan, nan, nan), &clean.mesh},
                           {"NaN vertex", CVector(1, 0, 0), &dirty.mesh},
                           {"NaN axis and vertex", CVector(nan, 1, 0), &dirty.mesh}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto guarded = std::make_unique<SGuarded>();
        memset(guarded->before, 0xA5, sizeof guarded->before);
        memset(guarded->after, 0x5A, sizeof guarded->after);
        float v[3] = {c.start.x, c.start.y, c.start.z};
        float pa[3];
        float pb[3];
        // The return value is ignored on purpose: with NaN input the test asks that the call
        // returns and leaves the guards intact, not for a particular answer.
        guarded->gjk.penetrate(v, pa, pb, c.a, &clean.mesh);
        for (unsigned char byte : guarded->before) {
            ASSERT_EQ(byte, 0xA5);
        }
        for (unsigned char byte : guarded->after) {
            ASSERT_EQ(byte, 0x5A);
        }
    }
}

TEST(CollideGJK, RandomSolidsAgreeWithTheSeparatingAxisReference)
{
    int intersecting = 0;
    int separated = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        CTestRandom random(seed);
        const SConvexShape shapeA = randomSolid(random);
        SConvexShape shapeB = randomSolid(random);
        const double least = refLeastOverlap(shapeA, shapeB);
        // The reference is positive for overlap and negative for a gap. Within 0.01 of touching,
        // float and double arithmetic may disagree on the sign, so such seeds are skipped and
        // enter neither count.
        if (std::fabs(least) < 0.01) {
            continue;
        }
        const CShapeMesh a(shapeA);
        const CShapeMesh b(shapeB);
        const CVector axis = random.unitVector();
        auto gjk = std::make_unique<CCollide_GJK>();
        float v[3] = {axis.x, axis.y, axis.z};
        const int hit = gjk->intersect(v, &a.mesh, &b.mesh);
        ASSERT_EQ(hit, least > 0.0 ? 1 : 0) << "seed " << seed << " least overlap " << least;
        if (!hit) {
            ++separated;
            continue;
        }
        ++intersecting;
        // Starts again from the random axis, since v has been through intersect.
        float w[3] = {axis.x, axis.y, axis.z};
        float pa[3];
        float pb[3];
        ASSERT_EQ(gjk->penetrate(w, pa, pb, &a.mesh, &b.mesh), 1) << "seed " << seed;
        const float depth = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        ASSERT_NEAR(depth, least, 1e-3) << "seed " << seed;
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(pa[i] - pb[i], w[i], 1e-3) << "seed " << seed;
        }
        // Lengthens the penetration vector by 0.01: a depth of 0.25 gives a factor of 1.04 and a
        // push of 0.26. The depth can't be near zero here, because overlaps below 0.01 were
        // skipped and it has just been matched to the reference.
        const float push = (depth + 0.01f) / depth;
        const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
        // Identity rows make this a plain shift of the vertices already placed. Moving B by the
        // vector must separate the solids, which checks its direction as well as its length.
        shapeB.place(rows, CVector(w[0], w[1], w[2]) * push);
        ASSERT_LT(refLeastOverlap(shapeA, shapeB), 0.0) << "seed " << seed;
    }
    // Guards against a generator or shape change that would leave one branch almost untested while
    // the loop still passes.
    EXPECT_GT(intersecting, 50);
    EXPECT_GT(separated, 50);
}

}  // namespace
