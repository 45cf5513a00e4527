// The kernel's contact list, and the ray, particle, sphere and tube tests against triangles, tubes
// and spheres, with double-precision references for the sweeps.
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "tests/support/sets/level_set.h"
#include "foundation/memory/scratch_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture for the tests that may touch the scratch stack. Each test starts with freshly
// initialised scratch memory and gives it up afterwards, so a test that fills the stack must pop
// what it pushed before TearDown runs.
class ContactTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

struct SContact {
    CVector point;
    CVector normal;
    float depth;
};

// Spreads a contact over the arguments of createResult, with a fixed range of 0 to 1 and the label
// "test", and hands back its answer. The answer is 1 for a contact that was taken in or merged and
// 0 for a refused one. The fixed upper range of 1 is what the rangeHigh check further down
// expects.
int offer(SCollisionInfoODE& query, const SContact& c, const SCollisionTri* tri = nullptr)
{
    return query.createResult(c.point.x, c.point.y, c.point.z, c.normal.x, c.normal.y, c.normal.z, c.depth, tri,
                              0.0f, 1.0f, "test");
}

TEST_F(ContactTest, CreateResultRefusesMergesAndKeepsThePatchOutline)
{
    const CVector up(0, 1, 0);
    struct SCase {
        // One stream of offers into an empty list. The answers run parallel to the offers, and
        // kept is the final count. The count can be lower than the number of 1 answers, because a
        // contact that merges or is reduced away is still answered with 1.
        const char* what;
        int capacity;
        std::vector<SContact> offered;
        std::vector<int> answers;
        int kept;
    };
    // 30 degrees in radians. The tilted normal is still of unit length, and its dot product with
    // up is about 0.866, so two contacts at the same point differ by direction alone.
    const float tilt = 0.5235988f;
    const CVector tilted(sinf(tilt), cosf(tilt), 0);
    // The height of an equilateral triangle with sides of 1, about 0.866. It puts the third corner
    // of the triangle case at distance 1 from both others, so no pair is closer than another.
    const float h = sqrtf(0.75f);
    // The refusal cases come in pairs that bracket a limit: squared normal lengths of about 1.0008
    // and 1.0020, and x at 32767 and 32767.5. The merging pair is 0.005 apart, a squared distance
    // of 0.000025. In the last square case the fifth contact lies inside the outline of the other
    // four, so it is answered with 1 while the count stays at 4 although the capacity is 12.
    const SCase cases[] = {
        {"normal of length 1.0004 kept", 12, {{CVector(0, 0, 0), CVector(0, 1.0004f, 0), 0.1f}}, {1}, 1},
        {"normal of length 1.001 refused", 12, {{CVector(0, 0, 0), CVector(0, 1.001f, 0), 0.1f}}, {0}, 0},
        {"x at the limit kept", 12, {{CVector(32767, 0, 0), up, 0.1f}}, {1}, 1},
        {"x past the limit refused", 12, {{CVector(32767.5f, 0, 0), up, 0.1f}}, {0}, 0},
        {"close contacts merge", 12, {{CVector(0, 0, 0), up, 0.1f}, {CVector(0.005f, 0, 0), up, 0.3f}}, {1, 1}, 1},
        {"30 degrees apart stay two", 12, {{CVector(0, 0, 0), up, 0.1f}, {CVector(0, 0, 0), tilted, 0.1f}}, {1, 1}, 2},
        {"triangle kept",
         12,
         {{CVector(0, 0, 0), up, 0.1f}, {CVector(1, 0, 0), up, 0.1f}, {CVector(0.5f, 0, h), up, 0.1f}},
         {1, 1, 1},
         3},
        {"square kept",
         12,
         {{CVector(0, 0, 0), up, 0.1f},
          {CVector(1, 0, 0), up, 0.1f},
          {CVector(1, 0, 1), up, 0.1f},
          {CVector(0, 0, 1), up, 0.1f}},
         {1, 1, 1, 1},
         4},
        {"square centre dropped",
         12,
         {{CVector(0, 0, 0), up, 0.1f},
          {CVector(1, 0, 0), up, 0.1f},
          {CVector(1, 0, 1), up, 0.1f},
          {CVector(0, 0, 1), up, 0.1f},
          {CVector(0.5f, 0, 0.5f), up, 0.1f}},
         {1, 1, 1, 1, 1},
         4},
        {"capacity 1 replaced by a deeper one", 1, {{CVector(0, 0, 0), up, 0.1f}, {CVector(1, 0, 0), up, 0.1f}}, {1, 1}, 1},
        {"capacity 1 refuses a shallower one", 1, {{CVector(0, 0, 0), up, 0.2f}, {CVector(1, 0, 0), up, 0.1f}}, {1, 0}, 1},
    };
    for (const SCase& c : cases) {
        // The query writes straight into this storage, so the vector has exactly as many entries
        // as the capacity passed on and is not resized while the query uses it.
        std::vector<SCollisionResult> list(static_cast<size_t>(c.capacity));
        SCollisionInfoODE query;
        query.setResultList(list.data(), 0, c.capacity);
        for (size_t i = 0; i < c.offered.size(); ++i) {
            // The answers are checked offer by offer, since each one depends on what the earlier
            // offers left in the list.
            EXPECT_EQ(offer(query, c.offered[i]), c.answers[i]) << c.what << " contact " << i;
        }
        EXPECT_EQ(query.getResultCount(), c.kept) << c.what;
        // Detaches the query from the vector before both go out of scope at the end of the pass.
        query.setResultList(nullptr, 0, 0);
    }

    // The merge keeps the deeper depth; a replacement in a list of one takes the new contact whole.
    SCollisionResult list[12];
    SCollisionInfoODE query;
    query.setResultList(list, 0, 12);
    // The second point lies 0.005 from the first with the same normal, so both offers end in entry
    // 0: the point stays that of the first offer while the depth becomes 0.3. The values are
    // compared exactly because they are taken over and not averaged.
    offer(query, {CVector(0, 0, 0), up, 0.1f});
    offer(query, {CVector(0.005f, 0, 0), up, 0.3f});
    EXPECT_EQ(list[0].t, 0.3f);
    EXPECT_TRUE(list[0].point == CVector(0, 0, 0));
    // Without a triangle the copy is zero and no triangle is named.
    list[0].triCopy.set(CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 10));
    // Setting the list again restarts the count at zero, so the next offer lands in entry 0. That
    // entry was just filled with non-zero vertices, which means the zeros checked below must have
    // been written by createResult and were not there by chance.
    query.setResultList(list, 0, 12);
    // The part index is not an argument of createResult. It travels through the query's context
    // and must be set before the offer that should carry it.
    query.context.partIndex = 5;
    offer(query, {CVector(0, 0, 0), up, 0.1f});
    EXPECT_EQ(list[0].hitTri, nullptr);
    EXPECT_EQ(list[0].triCopy.vertex(1).y, 0.0f);
    EXPECT_EQ(list[0].triCopy.normal().y, 0.0f);
    EXPECT_EQ(list[0].partIndex, 5);
    EXPECT_EQ(list[0].rangeHigh, 1.0f);
    SCollisionTri floor = makeTri(CVector(0, 0, 0), CVector(0, 0, 1), CVector(1, 0, 0));
    // Offered 3 units from the first contact so that it becomes a second entry and does not merge.
    // The result holds both the pointer to the triangle and a copy of its vertices; vertex 2 has x
    // = 1.
    offer(query, {CVector(3, 0, 0), up, 0.1f}, &floor);
    EXPECT_EQ(list[1].hitTri, &floor);
    EXPECT_EQ(list[1].triCopy.vertex(2).x, 1.0f);

    // The reduction keeps its table on the stack: a patch still reduces with the scratch stack full.
    const int room = static_cast<int>(gScratchMemory + kScratchMemorySize - gScratchMemoryStackPtr) - 16;
    // Takes the whole rest of the scratch stack except 16 bytes, so a reduction that asked it for
    // a table would not find the room.
    pushScratchMemory(room);
    // With four slots and five contacts the fifth offer has to go through the reduction. The first
    // four are the corners of a unit square and the fifth is its centre, so four remain and the
    // offer is still answered with 1.
    query.setResultList(list, 0, 4);
    const CVector patch[] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1), CVector(0, 0, 1),
                             CVector(0.5f, 0, 0.5f)};
    for (const CVector& p : patch) {
        EXPECT_EQ(offer(query, {p, up, 0.1f}), 1);
    }
    EXPECT_EQ(query.getResultCount(), 4);
    // Must pop the same size that was pushed, which returns the stack to its earlier state before
    // the fixture tears it down.
    popScratchMemory(room);
    query.setResultList(nullptr, 0, 0);
}

// Random streams of contacts: the list never outgrows its capacity, every result is a contact that
// was offered, and no two results are close enough to merge.
TEST_F(ContactTest, RandomContactStreamsStaySmallAndDistinct)
{
    // The fixed seed makes the streams repeatable, and it is printed with the failures so that one
    // stream can be found again.
    const uint64_t seed = 53;
    CTestRandom random(seed);
    for (int stream = 0; stream < 200; ++stream) {
        // Gives capacities from 1 to 12, so the special handling of a list of one is drawn as well
        // as longer lists.
        const int capacity = 1 + static_cast<int>(random.next() % 12);
        std::vector<SCollisionResult> list(static_cast<size_t>(capacity));
        SCollisionInfoODE query;
        query.setResultList(list.data(), 0, capacity);
        std::vector<SContact> offered;
        // About two thirds of the contacts share this normal. Without a common direction hardly
        // any pair would be close enough in normal to merge.
        const CVector base = random.unitVector();
        for (int i = 0; i < 40; ++i) {
            CVector n = random.next() % 3 == 0 ? random.unitVector() : base;
            // A quarter of the points are shrunk to within 0.004 of the origin on each axis. Two
            // of these differ by at most 0.008 per axis, a squared distance of up to 0.000192, so
            // they fall on both sides of the 0.0001 used below.
            const SContact c = {random.vector(-1, 1) * (random.next() % 4 == 0 ? 0.004f : 1.0f), n,
                                random.uniform(0, 0.3f)};
            offered.push_back(c);
            offer(query, c);
            // Checked after each offer and with ASSERT, because a count beyond the capacity would
            // mean that entries past the end of the vector are in use.
            ASSERT_LE(query.getResultCount(), capacity);
        }
        for (int i = 0; i < query.getResultCount(); ++i) {
            const SCollisionResult& r = *query.getResult(i);
            bool found = false;
            for (const SContact& c : offered) {
                // Point and normal must both match one offered contact bit for bit, so a blend of
                // two contacts would fail here. The depth is left out of the comparison because a
                // merge can pair the point of one contact with the depth of another.
                found = found || (r.point == c.point && r.normal == c.normal);
            }
            EXPECT_TRUE(found) << "seed " << seed << " stream " << stream << " result " << i;
            for (int j = 0; j < i; ++j) {
                const SCollisionResult& o = *query.getResult(j);
                // Two results count as duplicates when both conditions hold: at most 0.01 apart,
                // and normals within about 0.23 degrees, since the cosine of that angle is about
                // 0.999992. Contacts at one point with clearly different normals may stay side by
                // side.
                EXPECT_FALSE((r.point - o.point).lengthSq() <= 1e-4f && r.normal.dotProduct(o.normal) >= 0.999992f)
                    << "seed " << seed << " stream " << stream;
            }
        }
        query.setResultList(nullptr, 0, 0);
    }
}

// Builds a tube from its two axis ends. The origin is the end a and not the middle, axis keeps the
// full length, and halfLength is half of it: from z = -3 to z = 3 the axis is (0, 0, 6),
// halfLength is 3 and axisDir is (0, 0, 1). The ends must differ, because the direction divides by
// the length.
SCollisionTube tube(const CVector& a, const CVector& b, float radius)
{
    SCollisionTube t;
    t.origin = a;
    t.radius = radius;
    t.axis = b - a;
    t.halfLength = 0.5f * t.axis.length();
    t.axisDir = t.axis * (1.0f / t.axis.length());
    t.radiusSq = radius * radius;
    return t;
}

TEST_F(ContactTest, RaysAndParticlesAgainstTubesAndTriangles)
{
    SCollisionResult result;
    CCollisionInfo info;
    info.setResultList(&result, 0, 1);
    const SCollisionTube wall = tube(CVector(0, 0, -3), CVector(0, 0, 3), 1);

    // The time t is a fraction of the way from start to end. It and the normal are read only when
    // a hit is expected.
    struct SRayCase {
        const char* what;
        CVector start;
        CVector end;
        bool hit;
        float t;
        CVector normal;
    };
    // The first ray covers 10 units and meets the wall at x = -1 after 4 of them, hence 0.4. A
    // start inside is a hit at time 0 with a normal opposed to the ray. A ray at y = 1 just
    // touches a tube of radius 1 and counts as a miss. The ray along the axis passes through both
    // ends without a hit, so the tube behaves as open there.
    const SRayCase rays[] = {
        {"across the tube", CVector(-5, 0, 0), CVector(5, 0, 0), true, 0.4f, CVector(-1, 0, 0)},
        {"starting inside the wall", CVector(0, 0, 0), CVector(5, 0, 0), true, 0.0f, CVector(-1, 0, 0)},
        {"grazing", CVector(-5, 1, 0), CVector(5, 1, 0), false, 0, CVector()},
        {"past the tube's end", CVector(-5, 0, 4), CVector(5, 0, 4), false, 0, CVector()},
        {"along the axis", CVector(0, 0, -5), CVector(0, 0, 5), false, 0, CVector()},
        {"zero length", CVector(-5, 0, 0), CVector(-5, 0, 0), false, 0, CVector()},
    };
    for (const SRayCase& c : rays) {
        info.setupRay(c.start, c.end);
        EXPECT_EQ(info.rayIntersectTube(info.ray, wall), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(info.maxT, c.t, 1e-5f) << c.what;
            expectNear(result.normal, c.normal, 1e-5f);
            EXPECT_FALSE(std::isnan(result.t));
        }
    }

    // Particles: the linear rule without acceleration along the normal, a root at maxT accepted.
    const SCollisionTri floor = makeTri(CVector(-5, 0, -5), CVector(-5, 0, 5), CVector(5, 0, 0));
    // The acceleration lies along x, in the floor's plane, so the height is simply 2 - 4t and
    // reaches zero at 0.5.
    info.setupParticle(CVector(0, 2, 0), CVector(1, -4, 0), CVector(3, 0, 0), 1);
    EXPECT_TRUE(info.particleIntersectTriangle(info.particle, floor));
    EXPECT_NEAR(info.maxT, 0.5f, 1e-6f);
    // Starting at rest, the height is 2 - 8t², which is zero at exactly 0.5. That equals the time
    // span, so this checks that the end of the span is included; with a span of 0.49 the particle
    // is still about 0.08 above the floor.
    info.setupParticle(CVector(0, 2, 0), CVector(0, 0, 0), CVector(0, -16, 0), 0.5f);
    EXPECT_TRUE(info.particleIntersectTriangle(info.particle, floor));
    EXPECT_EQ(info.maxT, 0.5f);
    info.setupParticle(CVector(0, 2, 0), CVector(0, 0, 0), CVector(0, -16, 0), 0.49f);
    EXPECT_FALSE(info.particleIntersectTriangle(info.particle, floor));
    // Rising through the floor from below is no hit.
    info.setupParticle(CVector(0, -1, 0), CVector(0, 4, 0), CVector(0, 0, 0), 1);
    EXPECT_FALSE(info.particleIntersectTriangle(info.particle, floor));
}

TEST_F(ContactTest, SphereOverlapsAndTubeSweeps)
{
    SCollisionResult list[12];
    CCollisionInfo info;
    info.setResultList(list, 0, 12);
    SCollisionTri floor = makeTri(CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0));

    // Over the face: face normal, the centre's projection.
    info.setupSphere(CVector(1, 0.5f, 1), 1);
    // The centre is 0.5 above a face and the radius is 1, so the depth is 1 - 0.5 = 0.5.
    EXPECT_TRUE(info.spherePenetrateTriangle(info.sphere, floor));
    ASSERT_EQ(info.getResultCount(), 1);
    expectNear(list[0].normal, CVector(0, 1, 0), 1e-6f);
    expectNear(list[0].point, CVector(1, 0, 1), 1e-6f);
    EXPECT_NEAR(list[0].t, 0.5f, 1e-6f);
    // Beyond a corner: a flagged vertex gives the way to the corner, an unflagged one the face's
    // normal and the centre's projection onto the plane.
    for (const u32 flags : {kTriAllFlags, 0u}) {
        // The flags are changed on the triangle itself, and the second pass leaves them at zero,
        // so the checks after this loop run on a triangle without flagged edges or corners.
        floor.flags = flags;
        info.setupSphere(CVector(-0.5f, 0.3f, -0.5f), 1);
        // Restarts the count so that each pass finds its contact in entry 0.
        info.setResultList(list, 0, 12);
        EXPECT_TRUE(info.spherePenetrateTriangle(info.sphere, floor));
        ASSERT_EQ(info.getResultCount(), 1);
        if (flags != 0) {
            // The corner is the origin, so the direction from it to the centre is the centre
            // itself. Its length is about 0.77, less than the radius of 1, which makes the corner
            // reachable.
            CVector away(-0.5f, 0.3f, -0.5f);
            away.normalize();
            expectNear(list[0].normal, away, 1e-5f);
            expectNear(list[0].point, CVector(0, 0, 0), 1e-6f);
        } else {
            expectNear(list[0].normal, CVector(0, 1, 0), 1e-6f);
            expectNear(list[0].point, CVector(-0.5f, 0, -0.5f), 1e-6f);
        }
    }
    // Behind the plane, out of reach, and a degenerate triangle: no contact.
    info.setupSphere(CVector(1, -0.5f, 1), 1);
    EXPECT_FALSE(info.spherePenetrateTriangle(info.sphere, floor));
    // The centre is 1.5 above the plane, half a unit more than the radius reaches.
    info.setupSphere(CVector(1, 1.5f, 1), 1);
    EXPECT_FALSE(info.spherePenetrateTriangle(info.sphere, floor));
    SCollisionTri line = floor;
    // Moves vertex 2 onto the edge between the other two, so the triangle has no area. The normal
    // is then set by hand to point up: the centre is 0.5 in front of that plane, and the plane
    // distance alone would not rule out a contact.
    line.setVertex(2, CVector(0, 0, 2));
    line.setNormal(CVector(0, 1, 0));
    info.setupSphere(CVector(0.3f, 0.5f, 1), 1);
    EXPECT_FALSE(info.spherePenetrateTriangle(info.sphere, line));
    // The loop above ended with one contact in the list, so a count of zero also shows that
    // starting a new sphere query cleared it.
    EXPECT_EQ(info.getResultCount(), 0);

    // Sphere overlaps append with their depths.
    info.setupSphere(CVector(0, 0, 0), 1);
    // Two spheres of radius 1 with centres 1.5 apart overlap by 2 - 1.5 = 0.5, and the normal
    // points from the other sphere towards the query's. The next call overlaps by 1.5 - 1 = 0.5 as
    // well. No setup call stands between them, so the second contact joins the first.
    EXPECT_TRUE(info.spherePenetrateSphere(info.sphere, CVector(1.5f, 0, 0), 1));
    EXPECT_TRUE(info.spherePenetrateSphere(info.sphere, CVector(0, 1, 0), 0.5f));
    EXPECT_FALSE(info.spherePenetrateSphere(info.sphere, CVector(3, 0, 0), 0.5f));
    ASSERT_EQ(info.getResultCount(), 2);
    expectNear(list[0].normal, CVector(-1, 0, 0), 1e-6f);
    EXPECT_NEAR(list[0].t, 0.5f, 1e-6f);
    expectNear(list[1].point, CVector(0, 0.5f, 0), 1e-6f);

    // A moving sphere of the kernel's kind already in the floor falls back to the overlap.
    info.setupMovingSphere(CVector(1, 0.5f, 1), 1, CVector(0, -1, 0));
    // The setup call selects a primitive type too, so the kernel's type has to be put in place
    // after it and before intersectTriangle, which picks the test by type.
    info.setPrimitiveType(kPrimMovingSphereAlt);
    EXPECT_TRUE(info.intersectTriangle(floor));
    ASSERT_EQ(info.getResultCount(), 1);
    EXPECT_NEAR(list[0].t, 0.5f, 1e-6f);
    // The current triangle is set for the duration of a test at most. A pointer left behind would
    // tie later contacts to the wrong triangle.
    EXPECT_EQ(info.currentTri, nullptr);
    // Without motion a sphere sweep finds nothing and writes no NaN.
    info.setupMovingSphere(CVector(1, 1.5f, 1), 1, CVector(0, 0, 0));
    // The sphere is half a unit clear of the floor, so neither a sweep nor an overlap has anything
    // to report.
    EXPECT_FALSE(info.intersectTriangle(floor));

    // A tube moving sideways onto a crossing tube, onto a parallel one, and onto a sphere.
    info.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, -4, 0));
    // The tube sweeps take their motion, (0, -4, 0), from the moving sphere set up before, while
    // the position and radius come from the tube passed in. The axes are 3 apart and the radii add
    // up to 1, so a gap of 2 is closed at 4 per unit of time: contact at 0.5.
    const SCollisionTube moving = tube(CVector(-2, 3, 0), CVector(2, 3, 0), 0.5f);
    EXPECT_TRUE(info.tubeSweepTube(moving, CVector(0, 0, -2), CVector(0, 0, 2), 0.5f));
    EXPECT_NEAR(info.maxT, 0.5f, 1e-5f);
    expectNear(list[0].normal, CVector(0, 1, 0), 1e-5f);
    expectNear(list[0].point, CVector(0, 0.5f, 0), 1e-5f);
    // The hit above lowered maxT to 0.5. Putting the default back keeps that time from limiting
    // the sweeps that follow.
    info.updateIntersectT(CCollisionInfo::kDefaultMaxT);
    EXPECT_FALSE(info.tubeSweepTube(moving, CVector(-2, 0, 0), CVector(2, 0, 0), 0.5f));
    // This tube crosses at x = 5, while the moving one spans x from -2 to 2, so the two lines
    // would meet but the finite tubes do not.
    EXPECT_FALSE(info.tubeSweepTube(moving, CVector(5, 0, -2), CVector(5, 0, 2), 0.5f));
    EXPECT_TRUE(info.tubeSweepSphere(moving, {CVector(1, 0, 0), 0.5f, 0.25f}));
    EXPECT_NEAR(info.maxT, 0.5f, 1e-5f);
    expectNear(list[0].normal, CVector(0, 1, 0), 1e-5f);
    expectNear(list[0].point, CVector(1, 0.5f, 0), 1e-5f);
    // The push is what is left of the motion against the normal: 4 units of travel with half of
    // the time remaining gives 2.
    EXPECT_NEAR(list[0].t, 2.0f, 1e-5f);
}

// Degenerate input is refused, never reported and never a NaN.
TEST_F(ContactTest, DegenerateInputFindsNothing)
{
    const SCollisionTri floor = makeTri(CVector(-2, 0, -2), CVector(-2, 0, 2), CVector(2, 0, 0));
    const SCollisionTri sliver = makeTri(CVector(-2, 0, 0), CVector(0, 0, 0), CVector(2, 0, 0));
    // Makes sure the three collinear corners really give a zero normal, since the sliver cases
    // below are meant to run with one.
    ASSERT_EQ(sliver.normal().lengthSq(), 0.0f);
    const SCollisionTube wall = tube(CVector(0, 0, -3), CVector(0, 0, 3), 1);
    SCollisionTube thin = wall;
    thin.radius = 0.0f;
    thin.radiusSq = 0.0f;
    SCollisionTube point = wall;
    // Only halfLength is zeroed; origin and axis stay as they were. The matching ray therefore
    // crosses at z = -3, right through the tube's origin.
    point.halfLength = 0.0f;
    const SBaseSphere ball = {CVector(0, -3, 0), 0.5f, 0.25f};
    struct SCase {
        const char* what;
        // Sets up the query it is given and returns the answer of the method under test, so the
        // loop below can check every case in the same way.
        std::function<bool(CCollisionInfo&)> run;
    };
    const SCase cases[] = {
        {"ray of no length onto a triangle",
         [&](CCollisionInfo& q) {
             // The start lies on the face itself, so the missing length is what must prevent a
             // hit, not the distance.
             q.setupRay(CVector(0, 0, 0), CVector(0, 0, 0));
             return q.intersectTriangle(floor);
         }},
        {"ray onto a tube without radius",
         [&](CCollisionInfo& q) {
             q.setupRay(CVector(-5, 0, 0), CVector(5, 0, 0));
             return q.rayIntersectTube(q.ray, thin);
         }},
        {"ray onto a tube without length",
         [&](CCollisionInfo& q) {
             q.setupRay(CVector(-5, 0, -3), CVector(5, 0, -3));
             return q.rayIntersectTube(q.ray, point);
         }},
        {"ray onto a sliver",
         [&](CCollisionInfo& q) {
             q.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
             return q.intersectTriangle(sliver);
         }},
        {"particle onto a sliver",
         [&](CCollisionInfo& q) {
             // The height 1 - 4t - 16t² reaches the plane of the sliver at about 0.15, well within
             // the span of 1. The lack of area is what rules the hit out.
             q.setupParticle(CVector(0, 1, 0), CVector(0, -4, 0), CVector(0, -32, 0), 1);
             return q.intersectTriangle(sliver);
         }},
        {"sphere sweeping onto a sliver",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 1, 0), 0.5f, CVector(0, -2, 0));
             return q.intersectTriangle(sliver);
         }},
        {"sphere without motion at a tube",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(3, 0, 0), 0.5f, CVector(0, 0, 0));
             return q.sphereSweepTube(q.sphere, wall);
         }},
        {"sphere without motion at a sphere",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0, 0, 0));
             return q.sphereSweepSphere(q.sphere, ball.centre, ball.radius);
         }},
        {"sphere without radius sweeping along an edge without radius",
         [&](CCollisionInfo& q) {
             // Both radii are zero and the motion runs exactly along the tube's axis, so the
             // combined radius and the part of the motion across the axis vanish together.
             q.setupMovingSphere(CVector(0, 0, -5), 0, CVector(0, 0, 10));
             return q.sphereSweepTube(q.sphere, thin);
         }},
        {"tube without motion at a sphere",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, 0, 0));
             return q.tubeSweepSphere(wall, ball);
         }},
        {"tube without motion at a tube",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, 0, 0));
             return q.tubeSweepTube(wall, CVector(-3, -2.5f, 0), CVector(3, -2.5f, 0), 0.5f);
         }},
        {"tube onto a parallel tube",
         [&](CCollisionInfo& q) {
             // The gap is 2.5 - 1.5 = 1 and the motion covers 4, so the tubes would meet at 0.25.
             // Parallel axes are refused anyway; the crossing tube at the same height in the death
             // test below does count as a hit.
             q.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, -4, 0));
             return q.tubeSweepTube(wall, CVector(0, -2.5f, -3), CVector(0, -2.5f, 3), 0.5f);
         }},
    };
    for (const SCase& c : cases) {
        SCollisionResult result;
        // A new query for each case, so a hit time or result of one case cannot hide a failure in
        // the next.
        CCollisionInfo query;
        query.setResultList(&result, 0, 1);
        EXPECT_FALSE(c.run(query)) << c.what;
        EXPECT_EQ(query.getResultCount(), 0) << c.what;
        EXPECT_FALSE(std::isnan(query.maxT)) << c.what;
    }
}

// What a sweep hit carries besides its point and normal: the push the rest of the motion would
// give, its time as the range, and, for an edge or corner, the triangle whose feature it was.
TEST_F(ContactTest, SweepHitsCarryTheirPushTimeAndTriangle)
{
    const SCollisionTri floor = makeTri(CVector(0, 0, 0), CVector(0, 0, 4), CVector(4, 0, 0));
    // The largest finite float, which is the upper range a sweep hit is expected to leave in
    // place.
    const float far = 3.4028235e38f;
    struct SCase {
        const char* what;
        ECollisionPrimitiveType type;
        CVector start;
        float t;
        CVector normal;
        CVector point;
        // The motion against the normal multiplied by the time that remains: (1 - t) times the
        // drop of 2 times the y of the normal.
        float push;
        bool feature;
    };
    // Worked numbers: the face is met after a drop of 0.5, time 0.25, push 2 · 1 · 0.75 = 1.5. The
    // edge is 0.3 to the side, so with radius 0.5 the centre touches at height 0.4: time 0.6 / 2 =
    // 0.3, normal (0, 0.8, -0.6), push 2 · 0.8 · 0.7 = 1.12. The corner is 0.4 to the side: time
    // 0.7 / 2 = 0.35, push 2 · 0.6 · 0.65 = 0.78.
    const SCase cases[] = {
        // Dropping 2 ft with radius 0.5: the face at 0.25, the edge along x when the centre is 0.4
        // above it, the corner when it is 0.3 above it.
        {"face, kernel sphere", kPrimMovingSphereAlt, CVector(1, 1, 1), 0.25f, CVector(0, 1, 0), CVector(1, 0, 1), 1.5f,
         false},
        {"edge", kPrimMovingSphere, CVector(2, 1, -0.3f), 0.3f, CVector(0, 0.8f, -0.6f), CVector(2, 0, 0), 1.12f, true},
        {"corner", kPrimMovingSphere, CVector(-0.24f, 1, -0.32f), 0.35f, CVector(-0.48f, 0.6f, -0.64f), CVector(0, 0, 0),
         0.78f, true},
    };
    for (const SCase& c : cases) {
        SCollisionResult result;
        CCollisionInfo info;
        info.setResultList(&result, 0, 1);
        info.setupMovingSphere(c.start, 0.5f, CVector(0, -2, 0));
        info.setPrimitiveType(c.type);
        ASSERT_TRUE(info.intersectTriangle(floor)) << c.what;
        EXPECT_NEAR(info.maxT, c.t, 1e-5f) << c.what;
        expectNear(result.normal, c.normal, 1e-5f);
        expectNear(result.point, c.point, 1e-5f);
        EXPECT_NEAR(result.t, c.push, 1e-5f) << c.what;
        EXPECT_NEAR(result.rangeLow, c.t, 1e-5f) << c.what;
        EXPECT_EQ(result.rangeHigh, far) << c.what;
        EXPECT_EQ(result.hitTri, &floor) << c.what;
        // The result also holds its own copy of the triangle's vertices, recognised here by the x
        // of vertex 2.
        EXPECT_EQ(result.triCopy.vertex(2).x, 4.0f) << c.what;
        EXPECT_EQ(info.currentTri, nullptr) << c.what;
    }
    // The plain moving sphere's face hit leaves the push and the range as reset.
    SCollisionResult result;
    CCollisionInfo info;
    info.setResultList(&result, 0, 1);
    info.setupMovingSphere(CVector(1, 1, 1), 0.5f, CVector(0, -2, 0));
    ASSERT_TRUE(info.intersectTriangle(floor));
    EXPECT_EQ(result.t, 0.0f);
    // A range that was reset is stored inverted, with the low end above the high end, so this
    // comparison tells it from one that was filled in.
    EXPECT_GT(result.rangeLow, result.rangeHigh);

    // The side filter of purpose 8 drops a wall met at a glancing angle, and only for that purpose.
    const SCollisionTri wall = makeTri(CVector(1, -5, -5), CVector(1, -5, 5), CVector(1, 5, -5));
    ASSERT_EQ(wall.normal().x, -1.0f);
    for (const int purpose : {0, 8}) {
        // The query is reused, so the defaults are restored first; purpose and limit are set
        // afterwards so that they are not overwritten.
        info.setDefaults();
        info.setResultList(&result, 0, 1);
        info.purpose = purpose;
        info.maxSideNormalSq = 0.5f;
        // The wall faces -x, and the sphere needs 0.5 of its 0.9 along x, so both motions reach
        // it. The squared share of the motion along the normal is 0.81 / 9.81, about 0.08, for
        // this one and 0.81 / 0.85, about 0.95, for the next. They lie on either side of the limit
        // of 0.5.
        info.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0.9f, -3, 0));
        EXPECT_EQ(info.intersectTriangle(wall), purpose != 8) << purpose;
        info.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0.9f, -0.2f, 0));
        EXPECT_TRUE(info.intersectTriangle(wall)) << "met head on, purpose " << purpose;
    }
}

// A test that finds a hit with no result list to put it in stops, with its own spelling of the
// message and the name of its source.
TEST(ContactDeathTest, EachTestNamesItsSourceWhenItHasNowhereToRecord)
{
    const SCollisionTri floor = makeTri(CVector(-2, 0, -2), CVector(-2, 0, 2), CVector(2, 0, 0));
    const SCollisionTube wall = tube(CVector(0, 0, -3), CVector(0, 0, 3), 1);
    const SBaseSphere ball = {CVector(0, -3, 0), 0.5f, 0.25f};
    // These are regular expressions, hence the escaped full stop and bracket. The two spellings
    // must stay apart because each case expects exactly the one its test prints.
    const char* const misspelt = "Invalid interesection point\\.\n \\(";
    const char* const spelt = "Invalid intersection point\\.\n \\(";
    struct SCase {
        const char* what;
        std::function<void(CCollisionInfo&)> run;
        const char* message;
        const char* source;
    };
    // Each case calls one test method directly, with a setup that is bound to hit, since the
    // message appears only when a hit is to be recorded. For example, the first ray runs from y =
    // 1 to y = -1 through a floor at y = 0.
    const SCase cases[] = {
        {"ray against a triangle",
         [&](CCollisionInfo& q) {
             q.setupRay(CVector(0, 1, 0), CVector(0, -1, 0));
             q.rayIntersectTriangle(q.ray, floor);
         },
         misspelt, "collide_set"},
        {"particle against a triangle",
         [&](CCollisionInfo& q) {
             q.setupParticle(CVector(0, 1, 0), CVector(0, -4, 0), CVector(0, 0, 0), 1);
             q.particleIntersectTriangle(q.particle, floor);
         },
         misspelt, "collide_set"},
        {"ray against a tube",
         [&](CCollisionInfo& q) {
             q.setupRay(CVector(-5, 0, 0), CVector(5, 0, 0));
             q.rayIntersectTube(q.ray, wall);
         },
         spelt, "collide_set"},
        {"sphere onto a face",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 1, 0), 0.5f, CVector(0, -2, 0));
             q.sphereSweepTriangle(q.sphere, floor);
         },
         spelt, "collide_sphere"},
        {"sphere onto a tube",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(-5, 0, 0), 0.5f, CVector(10, 0, 0));
             q.sphereSweepTube(q.sphere, wall);
         },
         misspelt, "collide_sphere"},
        {"sphere onto a sphere",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0.5f, CVector(0, -4, 0));
             q.sphereSweepSphere(q.sphere, ball.centre, ball.radius);
         },
         misspelt, "collide_sphere"},
        {"sphere in a sphere",
         [&](CCollisionInfo& q) {
             q.setupSphere(CVector(0, -2.8f, 0), 0.5f);
             q.spherePenetrateSphere(q.sphere, ball.centre, ball.radius);
         },
         misspelt, "collide_sphere"},
        {"sphere in a capsule",
         [&](CCollisionInfo& q) {
             q.setupSphere(CVector(0.5f, 0, 0), 0.5f);
             q.spherePenetrateCapsule(q.sphere, wall.origin, wall.origin + wall.axis, 1);
         },
         misspelt, "collide_sphere"},
        {"tube onto a sphere",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, -4, 0));
             q.tubeSweepSphere(wall, ball);
         },
         misspelt, "collide_ode"},
        {"tube onto a tube",
         [&](CCollisionInfo& q) {
             q.setupMovingSphere(CVector(0, 0, 0), 0, CVector(0, -4, 0));
             q.tubeSweepTube(wall, CVector(-3, -2.5f, 0), CVector(3, -2.5f, 0), 0.5f);
         },
         misspelt, "collide_ode"},
    };
    for (const SCase& c : cases) {
        // Joins the message, the source name and a colon, so a message with the right wording from
        // another source does not match.
        const std::string pattern = std::string(c.message) + c.source + ":";
        // The statement runs in a child process, so the stop ends that process and the loop goes
        // on. The pattern is matched against what the child wrote to its error output.
        EXPECT_DEATH(
            {
                CCollisionInfo query;
                query.setResultList(nullptr, 0, 0);
                c.run(query);
            },
            pattern)
            << c.what;
    }
}

// The double-precision distance from a point to a triangle.
double distanceToTriangle(const SDVec& p, const SDVec& a, const SDVec& b, const SDVec& c)
{
    // The normal is left unnormalised and the division by its squared length makes up for that: n
    // · d is then the offset from the plane and q the foot of the perpendicular. The corners must
    // not be collinear, or nn is zero.
    const SDVec n = crossD(b - a, c - a);
    const double nn = lengthSqD(n);
    const double d = dotD(p - a, n) / nn;
    const SDVec q = p - n * d;
    // Signed areas of the three triangles that q forms with the edges, measured along n. They are
    // all non-negative exactly when q lies in the triangle or on its border, and then the
    // perpendicular is the shortest way.
    const double u = dotD(crossD(b - q, c - q), n);
    const double v = dotD(crossD(c - q, a - q), n);
    const double w = dotD(crossD(a - q, b - q), n);
    if (u >= 0 && v >= 0 && w >= 0) {
        return sqrt(lengthSqD(p - q));
    }
    // Distance to one edge. The parameter is clamped to 0 and 1, so a point beyond an end is
    // measured to the corner. Corners need no separate case in the minimum below.
    auto segment = [&p](const SDVec& s, const SDVec& e) {
        const SDVec d = e - s;
        double t = dotD(p - s, d) / lengthSqD(d);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return sqrt(lengthSqD(p - (s + d * t)));
    };
    return std::min(segment(a, b), std::min(segment(b, c), segment(c, a)));
}

// Moving spheres and rays against random triangles, every edge and corner flagged: the earliest
// contact of a densely sampled and bisected double-precision path, or none.
TEST_F(ContactTest, SweepsFindTheEarliestContactOfADoubleReference)
{
    const uint64_t seed = 5353;
    CTestRandom random(seed);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const SCollisionTri tri = makeTri(random.vector(-2, 2), random.vector(-2, 2), random.vector(-2, 2));
        const CVector n = tri.normal();
        // The normal is of unit length or, for a triangle without area, zero; 0.5 separates the
        // two. Such triangles would make the reference divide by zero.
        if (n.lengthSq() < 0.5f) {
            continue;
        }
        const CVector centroid = (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * (1.0f / 3.0f);
        const float radius = random.uniform(0.1f, 1);
        // Starts in front of the face by more than the radius and then scatters; the motion ends
        // near the centroid. Many sweeps therefore pass close to edges and corners, and not just
        // over the face.
        const CVector start = centroid + n * (radius + random.uniform(0.2f, 3)) + random.vector(-3, 3);
        const CVector motion = centroid + random.vector(-3, 3) - start;
        // Keeps sweeps that begin clear of the plane on its front side and approach it. The ray
        // check below relies on this too: its determinant cannot be zero and its crossing cannot
        // lie before the start.
        if (n.dotProduct(start - tri.vertex(0)) <= radius || n.dotProduct(motion) >= 0.0f) {
            continue;
        }
        const SDVec a = toD(tri.vertex(0));
        const SDVec b = toD(tri.vertex(1));
        const SDVec c = toD(tri.vertex(2));
        auto gap = [&](double t) { return distanceToTriangle(toD(start) + toD(motion) * t, a, b, c) - radius; };
        double reference = -1;
        // Looks for the first sampled time with contact. A touch that begins and ends between two
        // samples, within 1/4000 of the path, would go unnoticed by the reference.
        const int steps = 4000;
        for (int s = 1; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            if (gap(t) <= 0) {
                double lo = static_cast<double>(s - 1) / steps;
                double hi = t;
                // Halves the interval between the last free sample and the first touching one. lo
                // stays free and hi stays touching, so hi converges on the first contact from the
                // touching side.
                for (int k = 0; k < 50; ++k) {
                    const double mid = 0.5 * (lo + hi);
                    (gap(mid) <= 0 ? hi : lo) = mid;
                }
                reference = hi;
                break;
            }
        }
        SCollisionResult result;
        CCollisionInfo info;
        info.setResultList(&result, 0, 1);
        info.setupMovingSphere(start, radius, motion);
        const bool hit = info.intersectTriangle(tri);
        if (reference < 0) {
            EXPECT_FALSE(hit) << "seed " << seed << " case " << i;
            continue;
        }
        ASSERT_TRUE(hit) << "seed " << seed << " case " << i << " reference " << reference;
        ++hits;
        EXPECT_NEAR(info.maxT, reference, 1e-4) << "seed " << seed << " case " << i;
        // Measures the gap again at the reported time, independently of the reference time: the
        // sphere may not be sunk into the triangle by more than 0.001.
        const double touching = distanceToTriangle(toD(start) + toD(motion) * info.maxT, a, b, c);
        EXPECT_GT(touching, radius - 1e-3) << "seed " << seed << " case " << i;

        // The ray from the sphere's centre along the motion: Moller's crossing in double precision.
        info.setupRay(start, start + motion);
        const bool rayHit = info.intersectTriangle(tri);
        const SDVec e1 = b - a;
        const SDVec e2 = c - a;
        const SDVec p = crossD(toD(motion), e2);
        const double det = dotD(e1, p);
        const SDVec s = toD(start) - a;
        const double u = dotD(s, p) / det;
        const SDVec q = crossD(s, e1);
        const double v = dotD(toD(motion), q) / det;
        const double t = dotD(e2, q) / det;
        // Crossings within 0.0001 of an edge are neither inside nor outside and are not judged,
        // because single precision may settle them either way. The outside test has no case for t
        // below zero, as the start is in front of the plane.
        const bool inside = u > 1e-4 && v > 1e-4 && u + v < 1 - 1e-4 && t > 0 && t < 1;
        const bool outside = u < -1e-4 || v < -1e-4 || u + v > 1 + 1e-4 || t > 1.0001;
        if (inside) {
            ASSERT_TRUE(rayHit) << "seed " << seed << " case " << i;
            EXPECT_NEAR(info.maxT, t, 1e-4) << "seed " << seed << " case " << i;
        } else if (outside) {
            EXPECT_FALSE(rayHit) << "seed " << seed << " case " << i;
        }
    }
    // Guards against the filters above skipping so many cases that the test would pass without
    // checking much.
    EXPECT_GT(hits, 40);
}

// Particles against random triangles: the crossing of the front face within the time span, solved
// in double precision, or none. A quarter of the throws have no acceleration and a quarter an
// acceleration almost in the triangle's plane, where the crossing's root is hardest to compute.
TEST_F(ContactTest, ParticlesFindTheCrossingOfADoubleReference)
{
    const uint64_t seed = 5354;
    CTestRandom random(seed);
    int hits = 0;
    int misses = 0;
    for (int i = 0; i < 3000; ++i) {
        const SCollisionTri tri = makeTri(random.vector(-2, 2), random.vector(-2, 2), random.vector(-2, 2));
        const CVector n = tri.normal();
        if (n.lengthSq() < 0.5f) {
            continue;
        }
        const CVector centroid = (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * (1.0f / 3.0f);
        const CVector p = centroid + random.vector(-3, 3);
        CVector a = random.vector(-20, 20);
        if (i % 4 == 0) {
            a = CVector(0, 0, 0);
        } else if (i % 4 == 1) {
            // Removes the part of the acceleration along the normal and puts back a tiny one of at
            // most 0.01, which leaves the quadratic with a leading coefficient close to zero.
            a = a - n * n.dotProduct(a) + n * random.uniform(-0.01f, 0.01f);
        }
        const float span = random.uniform(0.5f, 2.0f);
        // Aimed to pass near the triangle part way through the span.
        const float aim = random.uniform(0.1f, 1.0f) * span;
        // Solves p + w · aim + a · aim² / 2 = target for the velocity, so the particle passes
        // through a point near the centroid at the time aim.
        const CVector w = (centroid + random.vector(-1.5f, 1.5f) - p - a * (0.5f * aim * aim)) * (1.0f / aim);

        // The plane of the triangle's corners in double precision: height C + B t + A t^2 / 2.
        const SDVec v0 = toD(tri.vertex(0));
        const SDVec e1 = toD(tri.vertex(1)) - v0;
        const SDVec e2 = toD(tri.vertex(2)) - v0;
        SDVec nd = crossD(e1, e2);
        // With a unit normal, A, B and C are an acceleration, a speed and a height, and the limits
        // on fall below have a fixed meaning.
        nd = nd * (1.0 / sqrt(lengthSqD(nd)));
        const double A = dotD(nd, toD(a));
        const double B = dotD(nd, toD(w));
        const double C = dotD(nd, toD(p) - v0);
        // The crossing into the front face is the root where the height falls.
        double t = -1;
        double fall = 0;
        if (A == 0) {
            // Without acceleration the height is linear. A particle that is not falling gets -1,
            // which stands for no crossing.
            t = B < 0 ? -C / B : -1;
            fall = -B;
        } else {
            // The height has the slope -fall at the wanted root. For A = -16, B = 0, C = 2 the
            // discriminant is 64, fall is 8 and t is 0.5.
            const double disc = B * B - 2 * A * C;
            if (disc > 0) {
                fall = sqrt(disc);
                // Both forms give the same root. When B is negative and A tiny, -B - fall would
                // subtract two nearly equal numbers, so the numerator is rationalised to 2C /
                // (fall - B), whose denominator adds two positive ones.
                t = B < 0 ? 2 * C / (fall - B) : (-B - fall) / A;
            }
        }
        const bool crosses = t >= 0 && t <= span;
        // Too near the span's ends or too glancing to call.
        if (fabs(t) < 1e-4 || fabs(t - span) < 1e-4 || (crosses && fall < 0.05)) {
            continue;
        }
        // Stays at -1 when the plane is not crossed within the span, and becomes 0 or 1 for a
        // crossing beside or within the triangle. Both -1 and 0 must give no hit.
        int inside = -1;
        if (crosses) {
            const SDVec at = toD(p) + toD(w) * t + toD(a) * (0.5 * t * t) - v0;
            // Solves for the weights s and r of the crossing along the two edges from corner 0,
            // using the edges' dot products. The third weight is 1 - s - r, and the smallest of
            // the three tells how far inside the point is; results within 0.001 of the border are
            // skipped.
            const double e11 = dotD(e1, e1);
            const double e12 = dotD(e1, e2);
            const double e22 = dotD(e2, e2);
            const double d1 = dotD(at, e1);
            const double d2 = dotD(at, e2);
            const double det = e11 * e22 - e12 * e12;
            const double s = (e22 * d1 - e12 * d2) / det;
            const double r = (e11 * d2 - e12 * d1) / det;
            const double margin = std::min(s, std::min(r, 1 - s - r));
            if (fabs(margin) < 1e-3) {
                continue;
            }
            inside = margin > 0 ? 1 : 0;
        }
        SCollisionResult result;
        CCollisionInfo info;
        info.setResultList(&result, 0, 1);
        info.setupParticle(p, w, a, span);
        const bool hit = info.intersectTriangle(tri);
        if (inside == 1) {
            ASSERT_TRUE(hit) << "seed " << seed << " case " << i << " reference " << t;
            EXPECT_NEAR(info.maxT, t, 1e-4) << "seed " << seed << " case " << i << " normal acceleration " << A;
            ++hits;
        } else {
            EXPECT_FALSE(hit) << "seed " << seed << " case " << i;
            // A miss must leave the time limit at the span it was set up with, so a later triangle
            // in the same query is not cut short.
            EXPECT_EQ(info.maxT, span);
            ++misses;
        }
    }
    // Both outcomes need enough cases, or the filters could leave one of them practically
    // untested.
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
}

// A heightfield of 6 by 6 cells of 1 ft whose corner heights come from a few levels, so it has flat
// stretches, ridges, peaks, valleys and saddles; each cell is split along a random diagonal. The
// flags follow the level's rule.
struct SHeightfield {
    static constexpr int kCells = 6;

    explicit SHeightfield(CTestRandom& random)
    {
        // Zero appears three times, so about three corners in five lie at ground level and flat
        // stretches are common.
        const float levels[] = {0, 0, 0, 0.4f, 0.8f};
        for (int i = 0; i <= kCells; ++i) {
            for (int j = 0; j <= kCells; ++j) {
                corners.push_back(CVector(static_cast<float>(i), levels[random.next() % 5], static_cast<float>(j)));
            }
        }
        // Index of a grid corner, row by row with kCells + 1 corners to a row. It has to match the
        // order in which the loop above pushed them; the test that picks inner corners repeats the
        // same formula.
        auto at = [](int i, int j) { return i * (kCells + 1) + j; };
        for (int i = 0; i < kCells; ++i) {
            for (int j = 0; j < kCells; ++j) {
                // Both splits wind their faces so that the normals point up. Neighbouring faces
                // therefore run along a common edge in opposite directions, which the edge search
                // below depends on.
                if (random.next() % 2 == 0) {
                    faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
                    faces.push_back({at(i + 1, j + 1), at(i + 1, j), at(i, j + 1)});
                } else {
                    faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
                    faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
                }
            }
        }
        std::vector<STreeTriangle> meshes;
        for (const std::array<int, 3>& f : faces) {
            STreeTriangle t;
            for (int k = 0; k < 3; ++k) {
                const CVector& c = corners[static_cast<size_t>(f[k])];
                t.corners[k] = {c.x, c.y, c.z};
            }
            meshes.push_back(t);
        }
        // Needs the complete mesh, because a flag depends on the neighbouring faces. The triangles
        // were added in the order of faces, so the flags of entry f belong to face f.
        flagEdgesAndVertices(meshes);
        for (size_t f = 0; f < faces.size(); ++f) {
            tris.push_back(makeTri(corners[faces[f][0]], corners[faces[f][1]], corners[faces[f][2]]));
            tris.back().flags = meshes[f].flags;
            for (int k = 0; k < 3; ++k) {
                const int from = faces[f][k];
                const int to = faces[f][(k + 1) % 3];
                // Looks for the same edge in the other direction, which is how the neighbour runs
                // along it. Edges on the outer border have no such face and are left out. Flag bit
                // k belongs to the edge from corner k to the next one.
                if (faceWithEdge(to, from) >= 0) {
                    sharedEdges.push_back({from, to, (meshes[f].flags & (kTriEdgeFlag0 << k)) != 0 ? 1 : 0});
                }
            }
        }
    }

    // Finds the face that runs along the edge in exactly this direction, or returns -1. An edge
    // given the other way round belongs to the neighbour.
    int faceWithEdge(int from, int to) const
    {
        for (size_t f = 0; f < faces.size(); ++f) {
            for (int k = 0; k < 3; ++k) {
                if (faces[f][k] == from && faces[f][(k + 1) % 3] == to) {
                    return static_cast<int>(f);
                }
            }
        }
        return -1;
    }

    // Unsigned distance to the nearest triangle, found by going through them all, so it does not
    // tell above from below.
    double distance(const SDVec& p) const
    {
        double nearest = 1e30;
        for (const SCollisionTri& t : tris) {
            nearest = std::min(nearest, distanceToTriangle(p, toD(t.vertex(0)), toD(t.vertex(1)), toD(t.vertex(2))));
        }
        return nearest;
    }

    // The earliest time in [0, 1] at which a sphere moving from start by motion touches the field,
    // by conservative advancement in double precision; -1 when it never does.
    double earliestTouch(const SDVec& start, const SDVec& motion, double radius) const
    {
        // The motion must not be zero, because each step divides by this speed.
        const double speed = sqrt(lengthSqD(motion));
        double t = 0;
        for (int i = 0; i < 200000; ++i) {
            // The distance to the field cannot shrink faster than the sphere moves, so a step of
            // gap / speed cannot jump over a contact. With a gap of 0.5 and a speed of 2 the time
            // advances by 0.25. The steps get smaller near a contact, and 1e-9 ends the search.
            const double gap = distance(start + motion * t) - radius;
            if (gap < 1e-9) {
                return t;
            }
            t += gap / speed;
            if (t > 1) {
                return -1;
            }
        }
        return -1;
    }

    // The earliest crossing of a front face by the ray, in double precision, edges included.
    double earliestCrossing(const SDVec& start, const SDVec& delta) const
    {
        double best = -1;
        for (const SCollisionTri& tri : tris) {
            const SDVec a = toD(tri.vertex(0));
            const SDVec e1 = toD(tri.vertex(1)) - a;
            const SDVec e2 = toD(tri.vertex(2)) - a;
            const SDVec n = crossD(e1, e2);
            const double k = dotD(n, delta);
            // Drops faces seen from behind and those parallel to the ray, which also keeps the
            // division below away from zero.
            if (k >= 0) {
                continue;
            }
            const double t = dotD(n, a - start) / k;
            if (t < 0 || t > 1 || (best >= 0 && t >= best)) {
                continue;
            }
            const SDVec q = start + delta * t - a;
            // The weights of the crossing along the two edges, from cross products with the
            // normal. The small slack of 1e-9 keeps a crossing on a shared edge from being lost by
            // both faces.
            const double u = dotD(crossD(q, e2), n) / dotD(n, n);
            const double v = dotD(crossD(e1, q), n) / dotD(n, n);
            if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9) {
                best = t;
            }
        }
        return best;
    }

    std::vector<CVector> corners;
    std::vector<std::array<int, 3>> faces;
    std::vector<SCollisionTri> tris;
    // Each shared edge once per face: from, to, and whether that face flags it.
    std::vector<std::array<int, 3>> sharedEdges;
};

// Spheres and rays aimed at the heightfield's shared edges and corners, half of them straight down:
// one report, at the earliest touch of the double-precision reference, and at that time the sphere
// overlaps nothing.
TEST_F(ContactTest, SweepsOntoSharedEdgesAndCornersReportOnce)
{
    const uint64_t seed = 535;
    CTestRandom random(seed);
    int flaggedEdges = 0;
    int plainEdges = 0;
    int raySlips = 0;
    for (int field = 0; field < 6; ++field) {
        const SHeightfield ground(random);
        for (int i = 0; i < 150; ++i) {
            CVector target;
            if (i % 3 == 0) {
                // An inner corner.
                const int c = 1 + static_cast<int>(random.next() % (SHeightfield::kCells - 1));
                // Picks indices 1 to 5, so the corner is surrounded by faces and is not on the
                // border.
                const int d = 1 + static_cast<int>(random.next() % (SHeightfield::kCells - 1));
                target = ground.corners[static_cast<size_t>(c * (SHeightfield::kCells + 1) + d)];
            } else {
                const std::array<int, 3>& e = ground.sharedEdges[random.next() % ground.sharedEdges.size()];
                const CVector& from = ground.corners[static_cast<size_t>(e[0])];
                // Stays between 5 and 95 percent of the edge, so these cases aim at the edge and
                // leave the corners to the branch above.
                target = from + (ground.corners[static_cast<size_t>(e[1])] - from) * random.uniform(0.05f, 0.95f);
                (e[2] != 0 ? flaggedEdges : plainEdges) += 1;
            }
            CVector up(0, 1, 0);
            if (i % 2 == 1) {
                // A unit vector plus 1.5 upwards has a y of at least 0.5, so the normalised
                // direction always leans upwards and the sphere comes from above.
                up = random.unitVector() + CVector(0, 1.5f, 0);
                up.normalize();
            }
            const float radius = random.uniform(0.1f, 0.6f);
            const float lift = random.uniform(0.05f, 1.5f);
            const CVector start = target + up * (radius + lift);
            // The motion leads past the target by 0.05 to 0.5. A sphere aimed at the target
            // therefore reaches it before the motion ends, unless it meets another part of the
            // field first.
            const CVector motion = up * -(lift + random.uniform(0.05f, 0.5f));
            const std::string what = "seed " + std::to_string(seed) + " field " + std::to_string(field) + " case " +
                                     std::to_string(i);
            // On uneven ground the start can already touch a neighbouring slope; such cases have
            // no first contact to compare.
            if (ground.distance(toD(start)) < radius + 1e-3) {
                continue;
            }
            const double reference = ground.earliestTouch(toD(start), toD(motion), radius);
            // A second reference with the radius enlarged by 0.0001. When one of the two touches
            // and the other does not, the sphere merely grazes the field and the case is skipped.
            const double thicker = ground.earliestTouch(toD(start), toD(motion), radius + 1e-4);
            if ((reference < 0) != (thicker < 0)) {
                continue;
            }

            // Four slots although one report is expected: with a single slot, a second report from
            // the neighbouring face could not show up in the count.
            SCollisionResult results[4];
            CCollisionInfo info;
            info.setResultList(results, 0, 4);
            info.setupMovingSphere(start, radius, motion);
            const bool hit = info.intersectTriList(ground.tris.data(), static_cast<int>(ground.tris.size()));
            if (reference < 0) {
                EXPECT_FALSE(hit) << what;
                continue;
            }
            ASSERT_TRUE(hit) << what << " reference " << reference;
            EXPECT_EQ(info.getResultCount(), 1) << what;
            // A glancing touch moves a long way with the radius: the thicker sphere's time bounds it.
            EXPECT_NEAR(info.maxT, reference, 1e-4 + (reference - thicker)) << what;
            const SDVec centre = toD(start) + toD(motion) * info.maxT;
            EXPECT_GT(ground.distance(centre), radius - 1e-3) << what;
            // The contact point has to lie on the sphere's surface at the hit time, and by the
            // next check on the field as well, so a point from the wrong feature does not pass.
            EXPECT_NEAR(sqrt(lengthSqD(toD(results[0].point) - centre)), radius, 1e-3) << what;
            EXPECT_LT(ground.distance(toD(results[0].point)), 1e-3) << what;

            // The ray along the same line onto the same target.
            const CVector rayStart = target + up * lift;
            // Ends half a unit beyond the target, so the ray does not stop on the surface.
            const CVector rayEnd = target - up * 0.5f;
            const double crossing = ground.earliestCrossing(toD(rayStart), toD(rayEnd) - toD(rayStart));
            info.setupRay(rayStart, rayEnd);
            const bool rayHit = info.intersectTriList(ground.tris.data(), static_cast<int>(ground.tris.size()));
            if (crossing < 0) {
                EXPECT_FALSE(rayHit) << what;
            } else if (!rayHit) {
                // Each face puts the crossing on its own plane, and the two roundings can leave it
                // just outside both faces of a seam.
                ++raySlips;
            } else {
                EXPECT_EQ(info.getResultCount(), 1) << what;
                EXPECT_NEAR(info.maxT, crossing, 1e-4) << what;
            }
        }
    }
    EXPECT_GT(flaggedEdges, 50);
    EXPECT_GT(plainEdges, 50);
    // Three slips at most over all fields. More would mean that rays fall through seams regularly
    // and not just through rounding.
    EXPECT_LE(raySlips, 3);
}

}  // namespace
