// The level-sized set and the walks over it: the flag rule its meshes are built with, its trees
// holding exactly its triangles, and seeded rays, gathers, spheres, moving spheres and particles
// through the set's walk and the set tree giving what testing every triangle of the level gives;
// then pointing rays and camera spheres through a small set with an actor in it.
#include "tests/collision/collision_test_helpers.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"

#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "entity/actor.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The flag rule

STreeTriangle treeTri(const CVector& a, const CVector& b, const CVector& c)
{
    STreeTriangle t;
    t.corners[0] = {a.x, a.y, a.z};
    t.corners[1] = {b.x, b.y, b.z};
    t.corners[2] = {c.x, c.y, c.z};
    t.flags = 0;
    return t;
}

TEST(LevelSetFlags, EdgesByNeighbourAndCreaseVerticesOnTheirFirstFace)
{
    EXPECT_EQ(([] {
                  std::vector<STreeTriangle> lone = {treeTri(CVector(0, 0, 0), CVector(0, 0, 1), CVector(1, 0, 0))};
                  flagEdgesAndVertices(lone);
                  return lone[0].flags;
              }()),
              kTriAllFlags);

    // A square folded along its diagonal b-c (edge 1 of both faces) by lowering or raising the far
    // corner d: lowered, the crease is convex.
    struct SCase {
        float dropOfD;
        bool creaseFlagged;
    };
    const SCase cases[] = {{0.0f, false}, {-0.5f, true}, {0.5f, false}, {-0.005f, false}, {-0.02f, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.dropOfD);
        const CVector a(0, 0, 0);
        const CVector b(0, 0, 1);
        const CVector cc(1, 0, 0);
        const CVector d(1, c.dropOfD, 1);
        std::vector<STreeTriangle> square = {treeTri(a, b, cc), treeTri(d, cc, b)};
        flagEdgesAndVertices(square);
        const u32 crease = c.creaseFlagged ? 0x2u : 0x0u;
        // The first face takes all three vertices; the second only d, which the first lacks.
        EXPECT_EQ(square[0].flags, 0x5u | crease | 0x38u);
        EXPECT_EQ(square[1].flags, 0x5u | crease | 0x08u);
    }

    // A vertex goes to the first face that has a flagged edge there, not to the first that uses it:
    // an open fan of three faces round a centre, its middle face listed first, has both of that
    // face's edges at the centre shared; the next face's outer edge there is open.
    const CVector centre(0, 0, 0);
    const CVector rim[4] = {CVector(1, 0, 0), CVector(0, 0, 1), CVector(-1, 0, 0), CVector(0, 0, -1)};
    std::vector<STreeTriangle> fan = {treeTri(centre, rim[2], rim[1]), treeTri(centre, rim[1], rim[0]),
                                      treeTri(centre, rim[3], rim[2])};
    flagEdgesAndVertices(fan);
    EXPECT_EQ(fan[0].flags, 0x2u | 0x30u);
    EXPECT_EQ(fan[1].flags, 0x6u | 0x08u | 0x20u);
    EXPECT_EQ(fan[2].flags, 0x3u | 0x10u);
}

// ---------------------------------------------------------------------------------------------
// The level

using TriKey = std::array<float, 10>;

TriKey keyOf(const SCollisionTri& tri, bool withFlags)
{
    TriKey key{};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            key[k * 3 + i] = tri.v[k][i];
        }
    }
    key[9] = withFlags ? static_cast<float>(tri.flags) : 0.0f;
    return key;
}

void collectLeaves(const CBoundingVolumeNode* node, std::vector<TriKey>& out)
{
    if (node == nullptr) {
        return;
    }
    if (node->isLeaf()) {
        for (int f = 0; f < node->leaf->faceCount; ++f) {
            SCollisionTri tri;
            node->leaf->getTri(f, tri);
            out.push_back(keyOf(tri, true));
        }
        return;
    }
    collectLeaves(node->child0, out);
    collectLeaves(node->child1, out);
}

constexpr double kInsideSlack = 1e-6;
constexpr double kTimeSlack = 1e-5;
// What rounding in the double-precision tests below may add to a distance of a few hundred feet, and more.
constexpr double kRoundingSlack = 1e-9;

// Where the double-precision tests below may pass a triangle, so that the many triangles nowhere near a
// ray or a sphere are passed over before those tests: its box, and how far outside it a point may lie in
// the triangle's plane and still count as inside by kInsideSlack. Pushing a triangle's edges out by the
// slack moves each corner out by the slack over the sine of half the corner's angle, and every point of
// the wider triangle lies within the largest of those moves of the triangle; twice that leaves room for
// the rounding of the angle, and a sliver too thin to measure is never passed over.
struct STriReach {
    double lo[3];
    double hi[3];
    double planeSlack;
};

STriReach reachOf(const SCollisionTri& tri)
{
    STriReach reach;
    for (int axis = 0; axis < 3; ++axis) {
        reach.lo[axis] = std::min({tri.v[0][axis], tri.v[1][axis], tri.v[2][axis]});
        reach.hi[axis] = std::max({tri.v[0][axis], tri.v[1][axis], tri.v[2][axis]});
    }
    double leastHalfSine = 1.0;
    for (int k = 0; k < 3; ++k) {
        const SDVec corner = toD(tri.vertex(k));
        SDVec u = toD(tri.vertex((k + 1) % 3)) - corner;
        SDVec w = toD(tri.vertex((k + 2) % 3)) - corner;
        u = u * (1.0 / std::sqrt(lengthSqD(u)));
        w = w * (1.0 / std::sqrt(lengthSqD(w)));
        // Between unit vectors, half the chord is the sine of half the angle, accurate at any angle.
        leastHalfSine = std::min(leastHalfSine, 0.5 * std::sqrt(lengthSqD(u - w)));
    }
    reach.planeSlack = leastHalfSine > 1e-12 ? 2.0 * kInsideSlack / leastHalfSine + kRoundingSlack
                                             : std::numeric_limits<double>::infinity();
    return reach;
}

// Whether the box from lo to hi misses the reach's box widened by slack, or by its plane slack as well.
bool missesReach(const STriReach& reach, const double lo[3], const double hi[3], double slack, bool inPlane)
{
    const double widen = slack + (inPlane ? reach.planeSlack : 0.0);
    for (int axis = 0; axis < 3; ++axis) {
        if (lo[axis] > reach.hi[axis] + widen || hi[axis] < reach.lo[axis] - widen) {
            return true;
        }
    }
    return false;
}

// The reaches of the level's triangles, and of runs of kRun of them that follow each other in the
// level (a run lies in one room or two), so that most triangles are passed over a run at a time.
class CLevelReaches {
public:
    void build(const std::vector<SCollisionTri>& triangles)
    {
        for (size_t t = 0; t < triangles.size(); ++t) {
            const STriReach reach = reachOf(triangles[t]);
            if (t % kRun == 0) {
                m_runs.push_back(reach);
            }
            STriReach& run = m_runs.back();
            for (int axis = 0; axis < 3; ++axis) {
                run.lo[axis] = std::min(run.lo[axis], reach.lo[axis]);
                run.hi[axis] = std::max(run.hi[axis], reach.hi[axis]);
            }
            run.planeSlack = std::max(run.planeSlack, reach.planeSlack);
            m_triangles.push_back(reach);
        }
    }

    bool empty() const { return m_triangles.empty(); }

    void clear()
    {
        m_triangles.clear();
        m_runs.clear();
    }

    // The triangles, in the level's order, whose reach widened by slack (and with inPlane by its plane
    // slack) meets the box from lo to hi.
    std::vector<size_t> near(const double lo[3], const double hi[3], double slack, bool inPlane) const
    {
        std::vector<size_t> found;
        for (size_t r = 0; r < m_runs.size(); ++r) {
            if (missesReach(m_runs[r], lo, hi, slack, inPlane)) {
                continue;
            }
            const size_t end = std::min(m_triangles.size(), (r + 1) * kRun);
            for (size_t t = r * kRun; t < end; ++t) {
                if (!missesReach(m_triangles[t], lo, hi, slack, inPlane)) {
                    found.push_back(t);
                }
            }
        }
        return found;
    }

private:
    static constexpr size_t kRun = 64;
    std::vector<STriReach> m_triangles;
    std::vector<STriReach> m_runs;
};

class LevelSet : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initScratchMemory();
        sSet = new CPortalSet;
        DynamicString error;
        sLoaded = loadSetBytes(*sSet, levelSet().bytes, error);
        EXPECT_TRUE(sLoaded) << static_cast<const char*>(error);
        if (sLoaded) {
            CBoundingVolumeNode::buildSetBVT(*sSet);
        }
        for (const SCollisionTri& tri : levelSet().triangles) {
            sTriangles.insert(keyOf(tri, false));
        }
    }

    static void TearDownTestSuite()
    {
        CBoundingVolumeNode::freeSetBVT();
        delete sSet;
        sSet = nullptr;
        sTriangles.clear();
        sReaches.clear();
        killScratchMemory();
    }

    void SetUp() override { ASSERT_TRUE(sLoaded); }

    static bool isLevelTriangle(const SCollisionTri& tri) { return sTriangles.count(keyOf(tri, false)) != 0; }

    static CPortalSet* sSet;
    static bool sLoaded;
    static std::set<TriKey> sTriangles;
    // Built on first use: the walks need them, the trees' test does not.
    static const CLevelReaches& reaches()
    {
        if (sReaches.empty()) {
            sReaches.build(levelSet().triangles);
        }
        return sReaches;
    }

    static CLevelReaches sReaches;
};

CPortalSet* LevelSet::sSet = nullptr;
bool LevelSet::sLoaded = false;
std::set<TriKey> LevelSet::sTriangles;
CLevelReaches LevelSet::sReaches;

TEST_F(LevelSet, RoomTreesHoldExactlyTheLevelsTrianglesWithTheirFlags)
{
    const SLevelSet& level = levelSet();
    ASSERT_EQ(static_cast<int>(level.roomStarts.size()), SLevelSet::kRooms + 1);
    EXPECT_EQ(level.triangles.size(), 99840u);
    ASSERT_EQ(sSet->roomCount, SLevelSet::kRooms);
    int flaggedEdges = 0;
    int openEdges = 0;
    for (const SCollisionTri& tri : level.triangles) {
        for (int k = 0; k < 3; ++k) {
            ((tri.flags >> k & 1) != 0 ? flaggedEdges : openEdges)++;
        }
    }
    // Walls, counters and clutter end in open and convex edges; floors are mostly smooth.
    EXPECT_GT(flaggedEdges, 30000);
    EXPECT_GT(openEdges, 100000);
    for (int room = 0; room < SLevelSet::kRooms; ++room) {
        std::vector<TriKey> expected;
        for (int i = level.roomStarts[room]; i < level.roomStarts[room + 1]; ++i) {
            expected.push_back(keyOf(level.triangles[i], true));
        }
        std::vector<TriKey> loaded;
        collectLeaves(sSet->getRoom(room)->tree.root, loaded);
        std::sort(expected.begin(), expected.end());
        std::sort(loaded.begin(), loaded.end());
        ASSERT_EQ(loaded, expected) << "room " << room;
    }
}

// ---------------------------------------------------------------------------------------------
// Walks against every triangle

// A ray's hit on a triangle in double precision: the time along the ray's displacement and how far
// inside the triangle the plane point lies (negative outside), in feet.
struct SRayHitD {
    bool facing;
    double t;
    double inside;
};

SRayHitD rayHitD(const SDVec& start, const SDVec& delta, const SCollisionTri& tri)
{
    const SDVec a = toD(tri.vertex(0));
    const SDVec b = toD(tri.vertex(1));
    const SDVec c = toD(tri.vertex(2));
    SDVec n = crossD(b - a, c - a);
    n = n * (1.0 / std::sqrt(lengthSqD(n)));
    const double k = dotD(n, delta);
    if (!(k < 0.0)) {
        return {false, 0.0, 0.0};
    }
    const double t = dotD(n, a - start) / k;
    const SDVec p = start + delta * t;
    double inside = std::numeric_limits<double>::max();
    const SDVec corners[3] = {a, b, c};
    for (int e = 0; e < 3; ++e) {
        const SDVec& from = corners[e];
        const SDVec edge = corners[(e + 1) % 3] - from;
        SDVec in = crossD(n, edge);
        in = in * (1.0 / std::sqrt(lengthSqD(in)));
        inside = std::min(inside, dotD(in, p - from));
    }
    return {true, t, inside};
}

// Every triangle's gather test in double precision: how far the sphere reaches past the plane
// and box conditions (negative when either fails).
double gatherMarginD(const SDVec& centre, double radius, const SCollisionTri& tri)
{
    const SDVec a = toD(tri.vertex(0));
    SDVec n = crossD(toD(tri.vertex(1)) - a, toD(tri.vertex(2)) - a);
    n = n * (1.0 / std::sqrt(lengthSqD(n)));
    const double plane = radius - dotD(n, centre - a);
    double sum = 0.0;
    const double c[3] = {centre.x, centre.y, centre.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = std::min({tri.v[0][axis], tri.v[1][axis], tri.v[2][axis]});
        const double hi = std::max({tri.v[0][axis], tri.v[1][axis], tri.v[2][axis]});
        const double gap = c[axis] < lo ? lo - c[axis] : c[axis] > hi ? c[axis] - hi : 0.0;
        sum += gap * gap;
    }
    return std::min(plane, radius - std::sqrt(sum));
}

CVector randomPointInLevel(CTestRandom& random)
{
    const float extent = SLevelSet::kRoomSize * static_cast<float>(SLevelSet::kRoomsPerSide);
    return CVector(random.uniform(0.3f, extent - 0.3f), random.uniform(0.3f, 6.0f), random.uniform(0.3f, extent - 0.3f));
}

TEST_F(LevelSet, RaysThroughTheSetAndItsTreeFindTheNearestTriangleOfEveryTriangle)
{
    const std::vector<SCollisionTri>& all = levelSet().triangles;
    CTestRandom random(5101);
    int hits = 0;
    int clear = 0;
    const int kRays = 400;
    for (int i = 0; i < kRays; ++i) {
        const CVector start = randomPointInLevel(random);
        const CVector end = start + random.unitVector() * random.uniform(1.0f, 30.0f);
        SCOPED_TRACE(testing::Message() << "ray " << i);

        // The double-precision answer: the nearest triangle the ray surely hits, and any triangle
        // it may hit (rounding decides) nearer than that. Only triangles whose reach the ray's
        // stretch from -kTimeSlack to 1 + kTimeSlack meets may pass.
        const SDVec s = toD(start);
        const SDVec d = toD(end) - s;
        const SDVec from = s + d * -kTimeSlack;
        const SDVec to = s + d * (1.0 + kTimeSlack);
        const double lo[3] = {std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
        const double hi[3] = {std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
        double nearest = std::numeric_limits<double>::max();
        std::vector<SRayHitD> candidates;
        for (const size_t t : reaches().near(lo, hi, 0.0, true)) {
            const SCollisionTri& tri = all[t];
            const SRayHitD h = rayHitD(s, d, tri);
            if (h.facing && h.t >= -kTimeSlack && h.t <= 1.0 + kTimeSlack && h.inside >= -kInsideSlack) {
                candidates.push_back(h);
                if (h.t >= 0.0 && h.t <= 1.0 && h.inside > kInsideSlack) {
                    nearest = std::min(nearest, h.t);
                }
            }
        }
        bool ambiguous = false;
        for (const SRayHitD& h : candidates) {
            ambiguous = ambiguous || h.t < nearest - kTimeSlack;
        }
        if (ambiguous) {
            continue;
        }
        ++clear;
        const bool expectHit = nearest <= 1.0;
        hits += expectHit ? 1 : 0;

        for (int walk = 0; walk < 3; ++walk) {
            SCOPED_TRACE(walk == 0 ? "the set" : walk == 1 ? "the set tree" : "every triangle");
            SCollisionResult results[4];
            CCollisionInfo query;
            query.setResultList(results, 0, 4);
            query.setupRay(start, end);
            const bool hit = walk == 0   ? sSet->collisionDetection(query)
                             : walk == 1 ? query.intersectBVT(CBoundingVolumeNode::root)
                                         : query.intersectTriList(all.data(), static_cast<int>(all.size()));
            ASSERT_EQ(hit, expectHit);
            if (!expectHit) {
                continue;
            }
            ASSERT_EQ(query.getResultCount(), 1);
            EXPECT_NEAR(query.maxT, nearest, kTimeSlack);
            const SCollisionTri& tri = query.getResult(0)->triCopy;
            EXPECT_TRUE(isLevelTriangle(tri));
            const SRayHitD h = rayHitD(s, d, tri);
            EXPECT_TRUE(h.facing);
            EXPECT_NEAR(h.t, nearest, kTimeSlack);
            EXPECT_GE(h.inside, -kInsideSlack);
        }
    }
    // Most rays are clear cases, and a fair share of them hit.
    EXPECT_GT(clear, kRays * 9 / 10);
    EXPECT_GT(hits, clear / 4);
    EXPECT_LT(hits, clear);
}

TEST_F(LevelSet, GathersThroughTheSetAndItsTreeCollectWhatEveryTriangleGives)
{
    const std::vector<SCollisionTri>& all = levelSet().triangles;
    CTestRandom random(5102);
    constexpr int kCapacity = 4096;
    std::vector<SCollisionTri> gathered(kCapacity);
    int total = 0;
    for (int i = 0; i < 300; ++i) {
        const CVector centre = randomPointInLevel(random) - CVector(0.0f, 0.5f, 0.0f);
        const float radius = i % 2 == 0 ? 1.0f : random.uniform(0.2f, 3.0f);
        SCOPED_TRACE(testing::Message() << "sphere " << i);

        // Only triangles whose box lies within the radius and kInsideSlack of the centre on every
        // axis may pass.
        std::set<TriKey> sure;
        std::set<TriKey> possible;
        const double c[3] = {centre.x, centre.y, centre.z};
        for (const size_t t : reaches().near(c, c, radius + kInsideSlack + kRoundingSlack, false)) {
            const SCollisionTri& tri = all[t];
            const double margin = gatherMarginD(toD(centre), radius, tri);
            if (margin > kInsideSlack) {
                sure.insert(keyOf(tri, true));
            }
            if (margin >= -kInsideSlack) {
                possible.insert(keyOf(tri, true));
            }
        }
        total += static_cast<int>(sure.size());

        for (int walk = 0; walk < 3; ++walk) {
            SCOPED_TRACE(walk == 0 ? "the set" : walk == 1 ? "the set tree" : "every triangle");
            CCollisionInfo query;
            query.setupSphere(centre, radius);
            query.setPrimitiveType(kPrimGatherTris);
            query.gatherTris = gathered.data();
            query.gatherCapacity = kCapacity;
            query.gatherCount = 0;
            const bool hit = walk == 0   ? sSet->collisionDetection(query)
                             : walk == 1 ? query.intersectBVT(CBoundingVolumeNode::root)
                                         : query.intersectTriList(all.data(), static_cast<int>(all.size()));
            ASSERT_LT(query.gatherCount, kCapacity);
            EXPECT_EQ(hit, query.gatherCount > 0);
            std::set<TriKey> got;
            for (int g = 0; g < query.gatherCount; ++g) {
                // Each triangle once, and one the double-precision test may pass.
                EXPECT_TRUE(got.insert(keyOf(gathered[g], true)).second);
                EXPECT_EQ(possible.count(keyOf(gathered[g], true)), 1u);
            }
            for (const TriKey& key : sure) {
                EXPECT_EQ(got.count(key), 1u);
            }
        }
    }
    EXPECT_GT(total, 1000);
}

// The walks against testing every triangle of the level with the same query: whether it hit and,
// for a query that reports times, the nearest time. Several triangles may share the answer (a sphere
// starting in a crate meets its faces at once, the faces at a crease meet it at the same time), and
// the order of the tests decides which one a query keeps: each result must name one of them, a
// triangle that on its own is hit, at the nearest time when the query reports times.
template <typename Setup>
void expectWalksMatchEveryTriangle(CPortalSet& set, const CLevelReaches& reaches, const Setup& setup, bool timed,
                                   int& hits)
{
    const std::vector<SCollisionTri>& all = levelSet().triangles;
    SCollisionResult bruteResults[64];
    CCollisionInfo brute;
    brute.setResultList(bruteResults, 0, 64);
    setup(brute);
    const CBoundingBox3D reach = brute.sweptBox;
    const bool bruteHit = brute.intersectTriList(all.data(), static_cast<int>(all.size()));
    hits += bruteHit ? 1 : 0;
    // The triangles the query's box rejects cannot be answers; those whose box lies apart from it
    // are among them, and are passed over without a look.
    std::set<TriKey> answers;
    const double lo[3] = {reach.min[0], reach.min[1], reach.min[2]};
    const double hi[3] = {reach.max[0], reach.max[1], reach.max[2]};
    for (const size_t t : bruteHit ? reaches.near(lo, hi, 0.0, false) : std::vector<size_t>()) {
        const SCollisionTri& tri = all[t];
        if (boxRejectsTri(reach, tri)) {
            continue;
        }
        SCollisionResult oneResults[64];
        CCollisionInfo one;
        one.setResultList(oneResults, 0, 64);
        setup(one);
        if (one.intersectTriangle(tri) && (!timed || std::fabs(one.maxT - brute.maxT) <= 1e-5f)) {
            answers.insert(keyOf(tri, true));
        }
    }
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk == 0 ? "through the set" : "through the set tree");
        SCollisionResult results[64];
        CCollisionInfo query;
        query.setResultList(results, 0, 64);
        setup(query);
        const bool hit = walk == 0 ? set.collisionDetection(query) : query.intersectBVT(CBoundingVolumeNode::root);
        ASSERT_EQ(hit, bruteHit);
        if (!hit) {
            continue;
        }
        ASSERT_GE(query.getResultCount(), 1);
        if (timed) {
            EXPECT_NEAR(query.maxT, brute.maxT, 1e-5f);
        }
        for (int r = 0; r < query.getResultCount(); ++r) {
            EXPECT_EQ(answers.count(keyOf(query.getResult(r)->triCopy, true)), 1u) << "result " << r;
        }
    }
}

// Whether the sphere reaches a triangle's plane and box (what a gather takes), which it does when
// it touches the triangle. Only triangles whose box lies within the radius on every axis can be taken,
// so the gather is asked of those alone, with a thousandth of a foot to spare for its rounding.
bool startsTouching(const CLevelReaches& reaches, const CVector& centre, float radius)
{
    const std::vector<SCollisionTri>& all = levelSet().triangles;
    const double c[3] = {centre.x, centre.y, centre.z};
    std::vector<SCollisionTri> near;
    for (const size_t t : reaches.near(c, c, radius + 1e-3, false)) {
        near.push_back(all[t]);
    }
    SCollisionTri gathered[1];
    CCollisionInfo query;
    query.setupSphere(centre, radius);
    query.setPrimitiveType(kPrimGatherTris);
    query.gatherTris = gathered;
    query.gatherCapacity = 1;
    query.gatherCount = 0;
    return query.intersectTriList(near.data(), static_cast<int>(near.size()));
}

TEST_F(LevelSet, SpheresAndParticlesThroughTheSetAndItsTreeMatchEveryTriangle)
{
    CTestRandom random(5103);
    struct SKind {
        const char* name;
        bool timed;
        int least;
    };
    const SKind kinds[] = {{"moving sphere", true, 30}, {"particle", true, 50}, {"sphere", false, 40}};
    for (int kind = 0; kind < 3; ++kind) {
        int hits = 0;
        for (int i = 0; i < 150; ++i) {
            SCOPED_TRACE(testing::Message() << kinds[kind].name << " " << i);
            CVector centre = randomPointInLevel(random) - CVector(0.0f, 0.4f, 0.0f);
            const float radius = random.uniform(0.2f, 1.5f);
            const CVector motion = random.unitVector() * random.uniform(0.5f, 12.0f);
            const CVector velocity = random.vector(-12.0f, 12.0f);
            // A sweep that starts touching a corner hits at time 0 whatever it found before, so
            // which of several hits in the inch behind the start is kept depends on the order of
            // the tests: moving spheres start clear of every triangle.
            while (kind == 0 && startsTouching(reaches(), centre, radius)) {
                centre = randomPointInLevel(random);
            }
            expectWalksMatchEveryTriangle(
                *sSet, reaches(),
                [&](CCollisionInfo& q) {
                    if (kind == 0) {
                        q.setupMovingSphere(centre, radius, motion);
                    } else if (kind == 1) {
                        q.setupParticle(centre, velocity, CVector(0.0f, -32.0f, 0.0f), 1.5f);
                    } else {
                        q.setupSphere(centre, radius);
                    }
                },
                kinds[kind].timed, hits);
        }
        EXPECT_GT(hits, kinds[kind].least) << kinds[kind].name;
    }
}

// ---------------------------------------------------------------------------------------------
// Pointing rays and camera spheres through the level's own query: a small set of two rooms (floors,
// and a wall just inside the second room) with a box-shaped prop filed in the first, asked as the
// camera asks, so the BSP walk, the rooms' trees, the filed actors and the narrow-phase tests run
// together.

constexpr int kCameraPurpose = 4;
constexpr float kCameraRadius = 0.35f;

// Room i spans x from 10 i to 10 i + 10; its floor lies at y = 0 and the second room has a wall
// facing back into the first at x = 11.
SSetDesc twoRooms()
{
    SSetDesc desc;
    for (int i = 0; i < 2; ++i) {
        SSetRoomDesc room;
        room.name = "Room" + std::to_string(i);
        const float x = 10.0f * static_cast<float>(i);
        const float box[6] = {x, -1, 0, x + 10, 10, 10};
        std::copy(box, box + 6, room.box);
        SSetCollisionPartDesc part;
        part.name = "ground";
        part.groundType = 5 + i;
        std::copy(box, box + 6, part.box);
        room.collisionParts.push_back(part);
        std::vector<STreeTriangle> triangles = {
            treeTri(CVector(x, 0, 0), CVector(x, 0, 10), CVector(x + 10, 0, 0)),
            treeTri(CVector(x + 10, 0, 10), CVector(x + 10, 0, 0), CVector(x, 0, 10)),
        };
        if (i == 1) {
            triangles.push_back(treeTri(CVector(11, 0, 0), CVector(11, 0, 10), CVector(11, 8, 0)));
            triangles.push_back(treeTri(CVector(11, 8, 10), CVector(11, 8, 0), CVector(11, 0, 10)));
        }
        flagEdgesAndVertices(triangles);
        room.tree = buildTree(triangles);
        desc.rooms.push_back(room);
    }
    desc.rooms[0].adjacentRooms = {1};
    desc.rooms[1].adjacentRooms = {0};
    return desc;
}

// A crate one foot on a side that answers every query with its box.
class CLevelTestCrate : public CActor {
public:
    CLevelTestCrate()
    {
        lBoundingBox = CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
        boundingSphereRadius = 0.87f;
        flags |= kActorFlagCollidable;
    }
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
};
int sLevelTestCrateVersion = 1;
CEntityClassType CLevelTestCrate::registryEntry("CLevelTestCrate", nullptr, &sLevelTestCrateVersion, 1,
                                                &CActor::registryEntry, sizeof(CLevelTestCrate));

class LevelQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(set, buildSetFile(twoRooms()), error)) << static_cast<const char*>(error);
        // Standing on the first room's floor.
        crate.pos = CVector(5, 0.5f, 5);
        crate.wBoundsCenter = crate.pos;
        set.putActorIntoBsp(&crate);
        ASSERT_GE(crate.bspNode, 0);
    }
    void TearDown() override
    {
        set.removeActorFromBsp(&crate);
        set.unload();
        killScratchMemory();
    }

    CPortalSet set;
    CLevelTestCrate crate;
};

TEST_F(LevelQueryTest, CameraSpheresAndRaysHitTheNearestOfLevelAndActors)
{
    struct SCase {
        const char* what;
        bool ray;
        CVector start;
        // The ray's end, or the sphere's motion.
        CVector to;
        bool ignoreCrate;
        bool hit;
        float t;
        CVector normal;
        bool onCrate;
        int room;
    };
    const CVector up(0, 1, 0);
    const CVector back(-1, 0, 0);
    const SCase cases[] = {
        {"sphere dropped onto the floor", false, CVector(3, 1.35f, 8), CVector(0, -2, 0), false, true, 0.5f, up, false, 0},
        {"sphere into the next room's wall", false, CVector(9.5f, 2, 5), CVector(2, 0, 0), false, true, 0.575f, back,
         false, 1},
        {"sphere onto the crate before the floor", false, CVector(5, 1.6f, 5), CVector(0, -2, 0), false, true, 0.125f,
         up, true, -1},
        {"the same with the crate left out", false, CVector(5, 1.6f, 5), CVector(0, -2, 0), true, true, 0.625f, up,
         false, 0},
        {"sphere into the crate's side", false, CVector(3.15f, 0.5f, 5), CVector(2, 0, 0), false, true, 0.5f, back, true,
         -1},
        {"sphere sliding over the floor", false, CVector(1, 0.4f, 8), CVector(2, 0, 0), false, false, 0, up, false, -1},
        {"sphere short of the wall", false, CVector(8, 2, 5), CVector(2, 0, 0), false, false, 0, up, false, -1},
        {"ray down onto the crate", true, CVector(5, 3, 5), CVector(5, -1, 5), false, true, 0.5f, up, true, -1},
        {"ray across both rooms into the wall", true, CVector(1, 3, 8), CVector(13, 3, 8), false, true, 10.0f / 12.0f,
         back, false, 1},
    };
    for (const SCase& c : cases) {
        SCollisionResult results[4];
        CCollisionInfo query;
        query.setResultList(results, 0, 4);
        query.purpose = kCameraPurpose;
        if (c.ignoreCrate) {
            query.ignoreActor(&crate);
        }
        if (c.ray) {
            query.setupRay(c.start, c.to);
        } else {
            query.setupMovingSphere(c.start, kCameraRadius, c.to);
        }
        EXPECT_EQ(set.collisionDetection(query), c.hit) << c.what;
        if (!c.hit) {
            EXPECT_EQ(query.getResultCount(), 0) << c.what;
            continue;
        }
        ASSERT_EQ(query.getResultCount(), 1) << c.what;
        const SCollisionResult& r = results[0];
        EXPECT_NEAR(query.maxT, c.t, 1e-4f) << c.what;
        expectNear(r.normal, c.normal, 1e-4f);
        EXPECT_EQ(r.actor, c.onCrate ? &crate : nullptr) << c.what;
        if (!c.onCrate) {
            EXPECT_EQ(r.roomIndex, c.room) << c.what;
            EXPECT_EQ(r.groundType, 5 + c.room) << c.what;
        }
        // The point lies on the surface touched: a sphere's radius ahead of its centre at the time.
        const CVector centre = c.start + (c.ray ? (c.to - c.start) : c.to) * query.maxT;
        EXPECT_NEAR((r.point - centre).length(), c.ray ? 0.0f : kCameraRadius, 1e-4f) << c.what;
    }
}

}  // namespace
