// The query's convex hull against planes, spheres, capsules and boxes through the kernel's
// penetration entry points: fixed cases for each way a contact is built, the closest points of two
// segments, and seeded random hulls against a double-precision reference.
#include "collision/collide_clip.h"
#include "collision/collide_hull.h"
#include "collision/collision_info.h"
#include "collision_test_helpers.h"
#include "foundation/memory/scratch_memory.h"
#include "tests/support/convex_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Each test builds a query over a convex hull, calls a penetration entry point with another shape
// and compares the recorded contacts (point, normal, depth) with values worked out by hand.
// SHullQuery ties the hull's arrays, the query and its result list into one object, built fresh
// for a case so that its contact count starts at zero. In the hand cases the normal points from
// the other shape towards the hull. The random test checks one way instead: a clear gap must give
// no hit, and a recorded depth may not exceed the overlap along its normal.
constexpr int kResults = 24;

// Scratch memory is set up before each test body and released after it. Queries are locals of the
// body, so they are gone before TearDown runs. The segment helper test further down uses a plain
// TEST and runs without this setup.
class HullTest : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }
};

// A type-23 query over a solid, with a list for its contacts.
struct SHullQuery {
    // The query is handed the address of this object's own results array, so a SHullQuery is used
    // where it was built and passed on by reference, not copied.
    explicit SHullQuery(const SConvexShape& shape) : arrays(shape)
    {
        query.setPrimitiveType(kPrimConvexHull);
        arrays.setup(query.hull);
        query.setResultList(results, 0, kResults);
    }

    // Results come out in the order the query recorded them. expectContacts relies on that order
    // when it is given more than one depth.
    std::vector<SCollisionResult> contacts() const
    {
        std::vector<SCollisionResult> out;
        for (int i = 0; i < query.getResultCount(); ++i) {
            out.push_back(*query.getResult(i));
        }
        return out;
    }

    // Declared before the query, so it is constructed first and destroyed after the query whose
    // hull it fills.
    CShapeHull arrays;
    CCollisionInfo query;
    SCollisionResult results[kResults];
};

// The rows are the unit axes, so the solid is shifted but not turned. With half 0.5 and centre (0,
// 0.4, 0) it spans y from -0.1 to 0.9.
SConvexShape cube(float half, const CVector& centre)
{
    SConvexShape s = makeBoxShape(CVector(half, half, half));
    const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    s.place(rows, centre);
    return s;
}

// half[a] is the half-extent along rows[a]. The rows are stored as given, so the caller must pass
// unit vectors at right angles to each other.
SCollisionBox makeBox(const CVector& centre, const CVector rows[3], const CVector& half)
{
    SCollisionBox box;
    for (int a = 0; a < 3; ++a) {
        box.axes[a].dir = rows[a];
        box.axes[a].extent = half[a];
    }
    box.centre = centre;
    return box;
}

// The origin is the start point, not the middle, and axis spans the whole segment. Start and end
// must differ, because the axis is divided by its length. From (-0.5, 1.2, 0) to (0.5, 1.2, 0) the
// direction is (1, 0, 0) and halfLength is 0.5.
SCollisionCapsule makeCapsule(const CVector& start, const CVector& end, float radius)
{
    SCollisionCapsule c;
    // Zeroed first so that a field not assigned below has a known value.
    memset(static_cast<void*>(&c), 0, sizeof c);
    c.origin = start;
    c.axis = end - start;
    c.axisDir = c.axis * (1.0f / c.axis.length());
    c.radius = radius;
    c.radiusSq = radius * radius;
    c.halfLength = 0.5f * c.axis.length();
    return c;
}

SCollisionSphere makeSphere(const CVector& centre, float radius)
{
    SCollisionSphere s;
    s.centre = centre;
    s.radius = radius;
    s.radiusSq = radius * radius;
    return s;
}

// Points are matched in whatever order they were recorded. A single depth applies to all contacts;
// a longer list is indexed by the recorded contact, not by the expected point, so it has to follow
// the query's order. The cases here pass one depth.
void expectContacts(const std::vector<SCollisionResult>& got, const std::vector<CVector>& points, const CVector& normal,
                    const std::vector<float>& depths)
{
    // With equal counts and expected points more than 2e-4 apart, finding each expected point also
    // proves that no stray contact was recorded. A failure here leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(got.size(), points.size());
    for (const CVector& p : points) {
        bool found = false;
        for (size_t i = 0; i < got.size(); ++i) {
            if ((got[i].point - p).length() < 1e-4f) {
                found = true;
                EXPECT_NEAR(got[i].t, depths.size() == 1 ? depths[0] : depths[i], 1e-4f);
            }
            // Stands outside the distance check, so the normal is tested on contacts that match no
            // expected point as well.
            EXPECT_NEAR((got[i].normal - normal).length(), 0.0f, 1e-4f);
        }
        EXPECT_TRUE(found) << "no contact at " << p.x << ", " << p.y << ", " << p.z;
    }
}

// The plane is y = 0 with its normal along +y. A contact's depth is how far the vertex lies below
// it.
TEST_F(HullTest, PlaneContactsByHowTheHullMeetsThePlane)
{
    const float s = 0.70710678f;
    SConvexShape turned = makeBoxShape(CVector(0.5f, 0.5f, 0.5f));
    // The box's own axes after a 45 degree turn about z, which leaves one edge pointing straight
    // down.
    const CVector turn[3] = {CVector(s, s, 0), CVector(-s, s, 0), CVector(0, 0, 1)};
    turned.place(turn, CVector(0, 0.6f, 0));
    // The half diagonal of the unit square is 0.7071, so with the centre at height 0.6 the lowest
    // edge lies at -0.1071.
    const float turnedDepth = 0.70710678f - 0.6f;
    struct SCase {
        const char* what;
        SConvexShape shape;
        bool hit;
        std::vector<CVector> points;
        float depth;
    };
    // The first case spans y from -0.7 to 0.3 and so crosses the plane, yet no hit is expected:
    // the side its centre is on decides. The cube of half size 10.5 has its bottom at 0.2 - 10.5 =
    // -10.3. Its four bottom vertices are equally deep, and the one expected has the lowest x and
    // z.
    const SCase cases[] = {
        {"centre below the plane", cube(0.5f, CVector(0, -0.2f, 0)), false, {}, 0},
        {"clear above the plane", cube(0.5f, CVector(0, 0.6f, 0)), false, {}, 0},
        {"resting flat: every vertex of the bottom face",
         cube(0.5f, CVector(0, 0.4f, 0)),
         true,
         {CVector(-0.5f, -0.1f, -0.5f), CVector(0.5f, -0.1f, -0.5f), CVector(-0.5f, -0.1f, 0.5f),
          CVector(0.5f, -0.1f, 0.5f)},
         0.1f},
        {"deeper than 10.05: the deepest vertex alone", cube(10.5f, CVector(0, 0.2f, 0)), true,
         {CVector(-10.5f, -10.3f, -10.5f)}, 10.3f},
        {"on an edge: both ends of the edge", turned, true,
         {CVector(0, 0.6f - 0.70710678f, -0.5f), CVector(0, 0.6f - 0.70710678f, 0.5f)}, turnedDepth},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SHullQuery q(c.shape);
        EXPECT_EQ(q.query.penetratePlane(0, 1, 0, 0), c.hit);
        if (c.hit) {
            expectContacts(q.contacts(), c.points, CVector(0, 1, 0), {c.depth});
        } else {
            EXPECT_EQ(q.query.getResultCount(), 0);
        }
    }
}

TEST_F(HullTest, SphereContactsComeFromTheShallowestFeature)
{
    // A sphere centred at (1.2, 1.2, 0) is 0.2 past the cube's edge in both x and y, so the edge
    // is 0.2828 away and radius 0.5 leaves a depth of 0.2172.
    const float edgeGap = 0.2f * 1.41421356f;
    struct SCase {
        const char* what;
        CVector centre;
        float radius;
        bool hit;
        CVector point;
        CVector normal;
        float depth;
    };
    // With the centre inside, the way out to the face adds to the radius: x = 0.8 is 0.2 from the
    // face at 1, giving 0.2 + 0.5 = 0.7. Outside, the gap is taken off: 0.5 - 0.3 = 0.2. At (1.3,
    // 1.3, 1.3) each coordinate is only 0.3 out, less than the radius, but the corner is 0.52
    // away, so just the true corner distance tells that the two are apart.
    const SCase cases[] = {
        {"apart", CVector(2, 0, 0), 0.5f, false, {}, {}, 0},
        {"centre inside: a face", CVector(0.8f, 0.1f, 0.05f), 0.5f, true, CVector(1, 0.1f, 0.05f), CVector(-1, 0, 0),
         0.7f},
        {"outside a face", CVector(0.2f, 1.3f, -0.1f), 0.5f, true, CVector(0.2f, 1, -0.1f), CVector(0, -1, 0), 0.2f},
        {"beside an edge", CVector(1.2f, 1.2f, 0), 0.5f, true, CVector(1, 1, 0), CVector(-0.70710678f, -0.70710678f, 0),
         0.5f - edgeGap},
        {"apart beyond a corner", CVector(1.3f, 1.3f, 1.3f), 0.5f, false, {}, {}, 0},
        {"beyond a corner", CVector(1.1f, 1.1f, 1.1f), 0.5f, true, CVector(1, 1, 1), CVector(-0.57735f, -0.57735f, -0.57735f),
         0.5f - 0.1f * 1.7320508f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SHullQuery q(cube(1.0f, CVector(0, 0, 0)));
        EXPECT_EQ(q.query.penetrateSphere(makeSphere(c.centre, c.radius)), c.hit);
        if (c.hit) {
            expectContacts(q.contacts(), {c.point}, c.normal, {c.depth});
        } else {
            EXPECT_EQ(q.query.getResultCount(), 0);
        }
    }
}

TEST_F(HullTest, CapsuleContactsClipTheSegmentOrTakeAFeature)
{
    struct SCase {
        const char* what;
        CVector start;
        CVector end;
        bool hit;
        std::vector<CVector> points;
        CVector normal;
        std::vector<float> depths;
    };
    // Contacts on a face lie on the capsule's underside, not on the hull: an axis at y = 1.2 less
    // radius 0.3 gives 0.9, which is 0.1 under the face at 1. Where the segment runs past the
    // face, from x = 0.5 to 1.5, it is cut at 1.01, a margin of 0.01 beyond the face's edge. The
    // corner case puts its contact on the hull's corner instead.
    const SCase cases[] = {
        {"apart", CVector(-0.5f, 1.4f, 0), CVector(0.5f, 1.4f, 0), false, {}, {}, {}},
        {"lying on a face: both ends", CVector(-0.5f, 1.2f, 0), CVector(0.5f, 1.2f, 0), true,
         {CVector(-0.5f, 0.9f, 0), CVector(0.5f, 0.9f, 0)}, CVector(0, -1, 0), {0.1f}},
        {"lying on a face and over its edge: clipped", CVector(0.5f, 1.2f, 0), CVector(1.5f, 1.2f, 0), true,
         {CVector(0.5f, 0.9f, 0), CVector(1.01f, 0.9f, 0)}, CVector(0, -1, 0), {0.1f}},
        {"tilted on a face: the deeper end", CVector(0, 1.2f, 0), CVector(0, 2.2f, 0.3f), true, {CVector(0, 0.9f, 0)},
         CVector(0, -1, 0), {0.1f}},
        {"end beyond a corner", CVector(1.1f, 1.1f, 1.1f), CVector(2, 2, 2), true, {CVector(1, 1, 1)},
         CVector(-0.57735f, -0.57735f, -0.57735f), {0.5f - 0.1f * 1.7320508f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SHullQuery q(cube(1.0f, CVector(0, 0, 0)));
        // The radius hangs on the first letter of the case's description: 0.5 for "end beyond a
        // corner", 0.3 for the others. A reworded or added case that starts with "e" would get 0.5
        // too.
        EXPECT_EQ(q.query.penetrateCapsule(makeCapsule(c.start, c.end, c.what[0] == 'e' ? 0.5f : 0.3f)), c.hit);
        if (c.hit) {
            expectContacts(q.contacts(), c.points, c.normal, c.depths);
        } else {
            EXPECT_EQ(q.query.getResultCount(), 0);
        }
    }
}

TEST_F(HullTest, BoxContactsByTheAxisOfLeastPenetration)
{
    const CVector same[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    const float s = 0.70710678f;
    // The box's axes rolled 45 degrees about x, so that an edge along x points down.
    const CVector rolled[3] = {CVector(1, 0, 0), CVector(0, s, s), CVector(0, -s, s)};
    struct SCase {
        const char* what;
        SCollisionBox box;
        bool hit;
        std::vector<CVector> points;
        CVector normal;
        std::vector<float> depths;
    };
    // When two faces meet, the contacts lie on the hull's face at y = 1; when the box comes edge
    // first they lie on the box's edge at y = 0.9. The rolled box has its centre at 1 + 0.7071 -
    // 0.1 and its lowest edge 0.7071 below that, hence depth 0.1. That edge reaches x = -2 to 2
    // and is cut to 1.01 on either side.
    const SCase cases[] = {
        {"apart", makeBox(CVector(0, 1.6f, 0), same, CVector(0.5f, 0.5f, 0.5f)), false, {}, {}, {}},
        {"a box face on the hull's face: the hull face clipped to it",
         makeBox(CVector(0, 1.4f, 0), same, CVector(0.5f, 0.5f, 0.5f)),
         true,
         {CVector(-0.5f, 1, -0.5f), CVector(0.5f, 1, -0.5f), CVector(0.5f, 1, 0.5f), CVector(-0.5f, 1, 0.5f)},
         CVector(0, -1, 0),
         {0.1f}},
        {"a large box on the hull's face: the whole hull face",
         makeBox(CVector(0, 2.9f, 0), same, CVector(3, 2, 3)),
         true,
         {CVector(-1, 1, -1), CVector(1, 1, -1), CVector(1, 1, 1), CVector(-1, 1, 1)},
         CVector(0, -1, 0),
         {0.1f}},
        {"an edge down on the hull's face: the edge clipped to the face",
         makeBox(CVector(0, 1.0f + s - 0.1f, 0), rolled, CVector(2, 0.5f, 0.5f)),
         true,
         {CVector(-1.01f, 0.9f, 0), CVector(1.01f, 0.9f, 0)},
         CVector(0, -1, 0),
         {0.1f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SHullQuery q(cube(1.0f, CVector(0, 0, 0)));
        EXPECT_EQ(q.query.penetrateBox(c.box), c.hit);
        if (c.hit) {
            expectContacts(q.contacts(), c.points, c.normal, c.depths);
        } else {
            EXPECT_EQ(q.query.getResultCount(), 0);
        }
    }
}

// A cube turned 45 degrees about z: one edge on top and one at the bottom, both along z.
TEST_F(HullTest, AHullEdgeAcrossACapsuleOrFlatOnABoxFace)
{
    const float s = 0.70710678f;
    SConvexShape turned = makeBoxShape(CVector(0.5f, 0.5f, 0.5f));
    const CVector turn[3] = {CVector(s, s, 0), CVector(-s, s, 0), CVector(0, 0, 1)};
    // Placed at the origin, the cube has its top edge at y = 0.7071 and its bottom edge at
    // -0.7071, each running from z = -0.5 to 0.5.
    turned.place(turn, CVector(0, 0, 0));
    {
        SCOPED_TRACE("capsule across the top edge: the edge's point nearest the axis");
        SHullQuery q(turned);
        // The capsule's underside is at 0.9 - 0.3 = 0.6, below the edge at 0.7071, so the depth is
        // 0.1071. The contact lies on the hull's edge, not on the capsule.
        EXPECT_TRUE(q.query.penetrateCapsule(makeCapsule(CVector(-1, 0.9f, 0), CVector(1, 0.9f, 0), 0.3f)));
        expectContacts(q.contacts(), {CVector(0, s, 0)}, CVector(0, -1, 0), {s - 0.6f});
    }
    {
        SCOPED_TRACE("bottom edge on a box face: the edge clipped to the face");
        SHullQuery q(turned);
        const CVector same[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
        // The box's top is at -s - 0.9 + 1 = -s + 0.1, which is 0.1 above the hull's bottom edge.
        // The face reaches z = -2 to 2, so clipping leaves both ends of the edge in place.
        EXPECT_TRUE(q.query.penetrateBox(makeBox(CVector(0, -s - 0.9f, 0), same, CVector(2, 1, 2))));
        expectContacts(q.contacts(), {CVector(0, -s, -0.5f), CVector(0, -s, 0.5f)}, CVector(0, 1, 0), {0.1f});
    }
}

// A tetrahedron whose edge list holds one edge, as a kernel hull keeps one per direction: the
// separating axis is that edge against a box edge, but the hull's vertex deepest along it has no
// edge parallel to it, so the edge itself meets the box edge.
TEST_F(HullTest, AnEdgePairWithoutAParallelEdgeAtTheSupportVertexUsesTheSeparatingEdge)
{
    CVector verts[4] = {CVector(-0.295f, 0.427f, -0.945f), CVector(-0.513f, 0.156f, 0.811f),
                        CVector(-0.515f, -0.359f, -0.327f), CVector(0.832f, 0.781f, -0.366f)};
    unsigned char loops[4][kHullFaceVertMax];
    // A face has a fixed number of vertex slots. Those after its three corners must hold the
    // no-vertex mark, so the whole table is filled with it before the corners are copied in.
    memset(loops, kHullNoVert, sizeof loops);
    // Each loop runs counter-clockwise seen from outside, so two faces that share an edge list it
    // in opposite directions. Changing the order of one loop would turn that face's normal
    // inwards.
    const unsigned char order[4][3] = {{2, 1, 0}, {1, 3, 0}, {3, 2, 0}, {2, 3, 1}};
    for (int f = 0; f < 4; ++f) {
        memcpy(loops[f], order[f], 3);
    }
    SCollisionConvexHull::SEdge edges[1] = {{0, 1}};
    CCollisionInfo query;
    SCollisionResult results[kResults];
    query.setPrimitiveType(kPrimConvexHull);
    // The first argument is the mean of the four vertices, rounded to three places: x is (-0.295 -
    // 0.513 - 0.515 + 0.832) / 4 = -0.123.
    query.hull.setupConvexHull(CVector(-0.123f, 0.251f, -0.207f), verts, 4, loops, 4, edges, 1);
    query.setResultList(results, 0, kResults);
    const CVector rows[3] = {CVector(-0.9417f, 0.3260f, 0.0835f), CVector(-0.0740f, 0.0415f, -0.9964f),
                             CVector(-0.3283f, -0.9445f, -0.0150f)};
    const SCollisionBox box = makeBox(CVector(-0.478f, -0.756f, -0.148f), rows, CVector(0.162f, 0.663f, 0.769f));
    ASSERT_TRUE(query.penetrateBox(box));
    ASSERT_EQ(query.getResultCount(), 1);
    const SCollisionResult& hit = *query.getResult(0);
    EXPECT_NEAR(hit.normal.length(), 1.0f, 1e-3f);
    EXPECT_GT(hit.t, 0.0f);
    // Midway between the closest points of the two edges: half the depth from the hull's edge.
    float s;
    float t;
    // A segment with a zero direction is a point, so this gives the squared distance from the
    // contact to the hull's edge. s and t are filled in but not used.
    const float gapSq = sqDistSegmentSegment(hit.point, CVector(0, 0, 0), verts[0], verts[1] - verts[0], &s, &t);
    EXPECT_NEAR(std::sqrt(gapSq), 0.5f * hit.t, 0.1f);
}

TEST_F(HullTest, OnlyAFilledHullQueryAnswers)
{
    // This query has the hull type and a result list, but its hull is never set up. The shapes
    // passed in are centred on or start at the origin, so a hit reported here could not be put
    // down to distance.
    CCollisionInfo empty;
    SCollisionResult results[4];
    empty.setPrimitiveType(kPrimConvexHull);
    empty.setResultList(results, 0, 4);
    const CVector same[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    const SCollisionBox box = makeBox(CVector(0, 0, 0), same, CVector(1, 1, 1));
    EXPECT_FALSE(empty.penetratePlane(0, 1, 0, 0));
    EXPECT_FALSE(empty.penetrateSphere(makeSphere(CVector(0, 0, 0), 1)));
    EXPECT_FALSE(empty.penetrateCapsule(makeCapsule(CVector(0, 0, 0), CVector(1, 0, 0), 1)));
    EXPECT_FALSE(empty.penetrateBox(box));
    EXPECT_EQ(empty.getResultCount(), 0);

    // A query that is filled but of another type. Its sphere of radius 1 sits at the box's centre,
    // so the box call is refused because of the type, not for lack of overlap.
    CCollisionInfo sphereQuery;
    sphereQuery.setResultList(results, 0, 4);
    const float centre[3] = {0, 0, 0};
    sphereQuery.setupSphereODE(centre, 1.0f);
    EXPECT_FALSE(sphereQuery.penetrateBox(box));
    EXPECT_FALSE(sphereQuery.penetratePlane(0, 1, 0, 0.5f));
}

TEST(HullHelpers, ClosestPointsOfTwoSegments)
{
    // A segment is a start point and its full span, so s and t run from 0 to 1. A negative s marks
    // a case with no single closest pair, where the parameters are not compared.
    struct SCase {
        const char* what;
        CVector p1, d1, p2, d2;
        float distanceSq, s, t;
    };
    // In the skew case the first segment reaches x = 0.5 at s = 0.75 and the second passes it at t
    // = 0.5, one unit away in z. In the overlapping parallel case the x ranges 0 to 2 and 1 to 3
    // share a stretch, so a whole run of pairs is equally close.
    const SCase cases[] = {
        {"crossing", CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0, -1, 0), CVector(0, 2, 0), 0, 0.5f, 0.5f},
        {"skew", CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0.5f, -1, 1), CVector(0, 2, 0), 1, 0.75f, 0.5f},
        {"end to end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 1, 0), CVector(1, 1, 0), 2, 1, 0},
        {"end against the middle", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, -1, 0), CVector(0, 2, 0), 4, 1, 0.5f},
        {"parallel, overlapping", CVector(0, 0, 0), CVector(2, 0, 0), CVector(1, 1, 0), CVector(2, 0, 0), 1, -1, -1},
        {"parallel, end to end", CVector(0, 0, 0), CVector(1, 0, 0), CVector(3, 0, 0), CVector(1, 0, 0), 4, 1, 0},
        {"a point and a segment", CVector(0.5f, 2, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(1, 0, 0), 4, 0, 0.5f},
        // Their determinant (6.25e-6) is far below any fixed threshold, yet they are not parallel.
        {"short, crossing", CVector(-0.025f, 0, 0), CVector(0.05f, 0, 0), CVector(0, -0.025f, 0.01f),
         CVector(0, 0.05f, 0), 1e-4f, 0.5f, 0.5f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Start values outside 0 to 1. If the call left one unwritten, the distance rebuilt from s
        // and t below would be off wherever that segment has length.
        float s = -9;
        float t = -9;
        const float d = sqDistSegmentSegment(c.p1, c.d1, c.p2, c.d2, &s, &t);
        EXPECT_NEAR(d, c.distanceSq, 1e-5f);
        // Rebuilds the distance from the two returned points. This also covers the parallel case,
        // where any closest pair is accepted.
        EXPECT_NEAR((c.p1 + c.d1 * s - c.p2 - c.d2 * t).lengthSq(), d, 1e-5f);
        if (c.s >= 0) {
            EXPECT_NEAR(s, c.s, 1e-5f);
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
        // Both outputs may be null, and the distance must then be exactly the same.
        EXPECT_NEAR(sqDistSegmentSegment(c.p1, c.d1, c.p2, c.d2, nullptr, nullptr), d, 0.0f);
    }
}

// The two segments are passed in directly and are not edges of the cube. One runs along x at y =
// 0, the other along z at y = 0.5, so they are 0.5 apart. A claimed depth of 0.5 fits and gives
// one contact halfway, at y = 0.25. A depth of 0.2 does not fit, so nothing is added and the count
// stays at one.
TEST_F(HullTest, EdgeAgainstEdgeRecordsOnlyWhenTheGapMatchesTheDepth)
{
    SHullQuery q(cube(1.0f, CVector(0, 0, 0)));
    const CVector up(0, 1, 0);
    EXPECT_EQ(q.query.chEdgeEdge(CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0, 0.5f, -1), CVector(0, 0, 2), up, 0.5f,
                                 nullptr),
              1);
    ASSERT_EQ(q.query.getResultCount(), 1);
    EXPECT_NEAR((q.query.getResult(0)->point - CVector(0, 0.25f, 0)).length(), 0.0f, 1e-5f);
    EXPECT_EQ(q.query.chEdgeEdge(CVector(-1, 0, 0), CVector(2, 0, 0), CVector(0, 0.5f, -1), CVector(0, 0, 2), up, 0.2f,
                                 nullptr),
              0);
    EXPECT_EQ(q.query.getResultCount(), 1);
}

// Picks a box, wedge, tetrahedron or twelve-sided prism and turns it at random about the origin.
// The shape depends on the sequence of draws, so an added draw changes what later code gets for
// the same seed.
SConvexShape randomHull(CTestRandom& random)
{
    SConvexShape s;
    switch (random.next() % 4) {
    case 0:
        s = makeBoxShape(random.vector(0.2f, 1.5f));
        break;
    case 1:
        // The base corners keep x at or beyond 0.3 on either side and y at or below 0, while the
        // apex is at least 0.4 up, so the cross-section cannot collapse to a line.
        s = makeWedgeShape(CVector(random.uniform(-1.5f, -0.3f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(0.3f, 1.5f), random.uniform(-1.0f, 0.0f), 0),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(0.4f, 1.5f), 0),
                           random.uniform(0.2f, 1.2f));
        break;
    case 2:
        s = makeTetraShape(CVector(random.uniform(-1.5f, -0.5f), random.uniform(-1.0f, 0.0f), -0.6f),
                           CVector(random.uniform(0.5f, 1.5f), random.uniform(-1.0f, 0.0f), -0.6f),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(0.5f, 1.5f), -0.6f),
                           CVector(random.uniform(-0.5f, 0.5f), random.uniform(-0.5f, 0.5f), random.uniform(0.5f, 1.5f)));
        break;
    default:
        s = makePrismShape(12, random.uniform(0.4f, 1.2f), random.uniform(0.2f, 1.0f));
        break;
    }
    CVector rows[3];
    rows[0] = random.unitVector();
    // The cross product of two unit vectors is as long as the sine of their angle, so it needs
    // normalising. The third row is then a unit vector by itself, and the frame is right-handed: a
    // turn, not a mirror image.
    rows[1] = rows[0].crossProduct(random.unitVector());
    rows[1].normalize();
    rows[2] = rows[0].crossProduct(rows[1]);
    s.place(rows, CVector(0, 0, 0));
    return s;
}

// The hull's least projection on n. A shape without vertices would give the start value 1e30.
float hullMin(const SConvexShape& s, const CVector& n)
{
    float lo = 1e30f;
    for (const CVector& v : s.verts) {
        lo = fminf(lo, v.dotProduct(n));
    }
    return lo;
}

// Unit normals, and no depth above the overlap of the two along the normal (other's reach minus the
// hull's least projection).
template <typename Reach>
void checkContacts(const SHullQuery& q, const SConvexShape& hull, Reach reach, uint64_t seed)
{
    for (const SCollisionResult& r : q.contacts()) {
        ASSERT_NEAR(r.normal.length(), 1.0f, 1e-3f) << "seed " << seed;
        ASSERT_GE(r.t, 0.0f) << "seed " << seed;
        // For the cube of half size 1 and a sphere of radius 0.5 at y = 1.3, the normal is (0, -1,
        // 0). The sphere reaches -1.3 + 0.5 = -0.8 and the hull's least projection is -1, so the
        // depth may be at most 0.2 plus the slack of 0.01.
        ASSERT_LE(r.t, reach(r.normal) - hullMin(hull, r.normal) + 0.01f) << "seed " << seed;
    }
}

TEST_F(HullTest, RandomHullsAgainstSpheresCapsulesAndBoxes)
{
    int contacts[3] = {0, 0, 0};
    // The generator is restarted from each seed, so a failing seed can be run alone and gives the
    // same case.
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        CTestRandom random(seed);
        const SConvexShape hull = randomHull(random);
        const CVector at = random.vector(-2.5f, 2.5f);
        const float radius = random.uniform(0.1f, 0.8f);

        {
            SHullQuery q(hull);
            const SCollisionSphere sphere = makeSphere(at, radius);
            const bool hit = q.query.penetrateSphere(sphere);
            // Only a gap above 0.02 demands a miss. Closer cases are left open, and hits are
            // counted but not confirmed against the reference.
            if (refPointDistance(hull, at) - radius > 0.02) {
                ASSERT_FALSE(hit) << "seed " << seed;
            }
            contacts[0] += hit ? 1 : 0;
            checkContacts(q, hull, [&](const CVector& n) { return n.dotProduct(at) + radius; }, seed);
        }
        {
            SHullQuery q(hull);
            const CVector end = at + random.unitVector() * random.uniform(0.2f, 2.0f);
            const SCollisionCapsule capsule = makeCapsule(at, end, radius);
            const bool hit = q.query.penetrateCapsule(capsule);
            double gap = 1e30;
            // With 201 samples the nearest one is at most half a step from any point of the axis:
            // for a length of 2 that is 2 / 400 = 0.005, the amount taken off the gap below.
            const int samples = 200;
            for (int i = 0; i <= samples; ++i) {
                gap = std::fmin(gap, refPointDistance(hull, at + (end - at) * (static_cast<float>(i) / samples)));
            }
            // The distance along the axis changes by at most the step, so this bounds the true gap from below.
            gap -= (end - at).length() / (2.0 * samples) + radius;
            if (gap > 0.02) {
                ASSERT_FALSE(hit) << "seed " << seed;
            }
            contacts[1] += hit ? 1 : 0;
            checkContacts(q, hull,
                          [&](const CVector& n) { return fmaxf(n.dotProduct(at), n.dotProduct(end)) + radius; }, seed);
        }
        {
            SHullQuery q(hull);
            CVector rows[3];
            rows[0] = random.unitVector();
            rows[1] = rows[0].crossProduct(random.unitVector());
            rows[1].normalize();
            rows[2] = rows[0].crossProduct(rows[1]);
            const CVector half = random.vector(0.1f, 1.0f);
            const SCollisionBox box = makeBox(at, rows, half);
            // The same box as a solid with vertices, which the reference overlap works on. Its
            // sign is flipped below because a negative overlap is a gap.
            SConvexShape boxShape = makeBoxShape(half);
            boxShape.place(rows, at);
            const bool hit = q.query.penetrateBox(box);
            if (-refLeastOverlap(hull, boxShape) > 0.02) {
                ASSERT_FALSE(hit) << "seed " << seed;
            }
            contacts[2] += hit ? 1 : 0;
            checkContacts(q, hull,
                          [&](const CVector& n) {
                              float hi;
                              projectBoxMax(box, n, hi);
                              return hi;
                          },
                          seed);
        }
    }
    // Each of the three shapes must hit in more than 15 of the 300 seeds, or the contact checks
    // would have had little to work on.
    for (int hits : contacts) {
        EXPECT_GT(hits, 15);
    }
}

}  // namespace
