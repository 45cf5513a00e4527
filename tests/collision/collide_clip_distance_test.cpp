// Polygon clipping and projections, squared distances and contact-point helpers, against hand
// cases and double-precision references.
#include "collision/collide_clip.h"
#include "collision/collide_distance.h"

#include "collision_test_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Each point's normal is (index, 0, 0). After a clip, normal.x therefore tells which source vertex
// an output point took its normal from, and the exit and entry checks below rely on that.
SCollidePointList makeList(std::initializer_list<CVector> points)
{
    SCollidePointList list;
    // The count is set by hand before the first add, as everywhere in this file where a list is
    // filled.
    list.count = 0;
    float index = 0.0f;
    for (const CVector& p : points) {
        list.add(p, CVector(index, 0, 0));
        index += 1.0f;
    }
    return list;
}

// The cylinder is centred on the origin with its axis along y, so height 2 spans y from -1 to 1.
// The rotation is an identity written as three rows of four floats, the fourth of each row being
// padding.
SCollisionCylinder uprightCylinder(float height, float radius)
{
    const float position[3] = {0, 0, 0};
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    SCollisionCylinder cyl;
    cyl.setupODE(position, rot, height, radius);
    return cyl;
}

// A unit-square hull face in z = 0 (face 0, wound so its normal is +z) and the base of a cube.
struct SSquareHull {
    SSquareHull()
    {
        verts[0] = CVector(0, 0, 0);
        verts[1] = CVector(1, 0, 0);
        verts[2] = CVector(1, 1, 0);
        verts[3] = CVector(0, 1, 0);
        // memset writes single bytes, which fits because loops holds unsigned char. All slots
        // first get the no-vertex marker, then the first four get the indices 0 to 3, so the
        // marker follows the last real corner.
        memset(loops, kHullNoVert, sizeof loops);
        for (int i = 0; i < 4; ++i) {
            loops[0][i] = static_cast<unsigned char>(i);
        }
        // The order matters: construct, set up from the vertices and loop, then derive the faces.
        // The clip tests read hull.faces[0] and the face's side planes, so they need all three
        // steps done.
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector(0.5f, 0.5f, 0), verts, 4, loops, 1, nullptr, 0);
        hull.setupConvexHullFaces();
    }
    // The hull is torn down by an explicit call, paired with constructorConvexHull above. Build
    // this struct in place and don't copy it, because a copied hull would be torn down a second
    // time.
    ~SSquareHull() { hull.destructorConvexHull(); }

    CVector verts[4];
    unsigned char loops[1][kHullFaceVertMax];
    SCollisionConvexHull hull;
};

}  // namespace

TEST(CollideClip, PlaneClipKeepsTheToleranceBandAndCarriesNormals)
{
    const float up[3] = {0, 1, 0};
    // On the plane, and below it by less than the relative tolerance.
    SCollidePointList list = makeList({CVector(0, 10, 0), CVector(1, 10.0f - 5e-7f, 0), CVector(0, 11, 0)});
    clipPolyPln(list, up, 10.0f);
    EXPECT_EQ(list.count, 3);

    // A plane through vertex 0 cutting the opposite edge: still a triangle.
    list = makeList({CVector(0, 0, 0), CVector(2, -1, 0), CVector(2, 1, 0)});
    clipPolyPln(list, up, 0.0f);
    // The vertex on the plane stays and its exit cut lands on it again: three distinct points.
    ASSERT_EQ(list.count, 4);
    expectNear(list.point[0], CVector(0, 0, 0), 0.0f);
    expectNear(list.point[1], CVector(0, 0, 0), 0.0f);
    EXPECT_EQ(list.normal[1].x, 1.0f) << "an exit point takes its edge's outside point's normal";
    expectNear(list.point[2], CVector(2, 0, 0), 1e-6f);
    EXPECT_EQ(list.normal[2].x, 2.0f) << "an entry point takes its edge's inside point's normal";
    expectNear(list.point[3], CVector(2, 1, 0), 0.0f);

    // A square cut by a diagonal half-plane: a triangle, the exit point with the outside normal.
    list = makeList({CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)});
    // The kept side is y >= x, so the corners score 0, -1, 0 and 1. Corners 0 and 2 lie on the
    // plane and count as inside, so each appears once as a kept point and once as a cut of its
    // edge to corner 1. With corner 3 that gives five entries.
    const float diagonal[3] = {-1, 1, 0};
    clipPolyPln(list, diagonal, 0.0f);
    ASSERT_EQ(list.count, 5);
    const CVector corners[5] = {CVector(0, 0, 0), CVector(0, 0, 0), CVector(1, 1, 0), CVector(1, 1, 0), CVector(0, 1, 0)};
    for (int i = 0; i < 5; ++i) {
        expectNear(list.point[i], corners[i], 0.0f);
    }
    // A diagonal just off the corners cuts a clean triangle.
    list = makeList({CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)});
    // With offset 0.01 the scores become -0.01, -1.01, -0.01 and 0.99. Only corner 3 is inside, so
    // the result is one entry cut, the corner and one exit cut, with no doubled points.
    clipPolyPln(list, diagonal, 0.01f);
    EXPECT_EQ(list.count, 3);

    // A segment with one end outside keeps its slot and its normal.
    list = makeList({CVector(0, -1, 0), CVector(0, 3, 0)});
    clipPolyPln(list, up, 1.0f);
    ASSERT_EQ(list.count, 2);
    expectNear(list.point[0], CVector(0, 1, 0), 1e-6f);
    EXPECT_EQ(list.normal[0].x, 0.0f);
    list = makeList({CVector(0, -1, 0), CVector(0, -3, 0)});
    clipPolyPln(list, up, 1.0f);
    EXPECT_EQ(list.count, 0);

    // The valid form: a cut against a clear edge marks the cut points, kept points keep their bits.
    SCollidePointListValid valid;
    valid.count = 0;
    valid.add(CVector(0, 0, 0), CVector(0, 0, 0));
    valid.add(CVector(1, 0, 0), CVector(0, 0, 0));
    valid.add(CVector(1, 1, 0), CVector(0, 0, 0));
    valid.add(CVector(0, 1, 0), CVector(0, 0, 0));
    // Bit i of edgeMask belongs to point i, so 0x8 marks (0, 1, 0) in slot 3.
    valid.edgeMask = 0x8;
    const float right[3] = {-1, 0, 0};
    // The kept side is x <= 0.5. Points 0 and 3 stay and the two cuts fill slots 1 and 2. With the
    // flag false both cuts are marked, adding 0x2 and 0x4, while point 3 still holds 0x8 because
    // it lands in slot 3 again.
    clipPolyPlnValid(valid, right, -0.5f, false);
    ASSERT_EQ(valid.count, 4);
    expectNear(valid.point[0], CVector(0, 0, 0), 1e-6f);
    expectNear(valid.point[3], CVector(0, 1, 0), 1e-6f);
    EXPECT_EQ(valid.edgeMask, 0x8u | 0x2u | 0x4u);
    // Now y >= 0.5 is kept. The entry cut takes slot 0, the old points 2 and 3 move to slots 1 and
    // 2, and the exit cut takes slot 3. Their bits move with them, so 0x4 and 0x8 become 0x2 and
    // 0x4, and the cuts made with the flag true stay clear.
    clipPolyPlnValid(valid, up, 0.5f, true);
    EXPECT_EQ(valid.edgeMask, 0x2u | 0x4u) << "kept points carry their bits to their new places; flagged cuts stay clear";
}

TEST(CollideClip, RegionsBoxFacesAndHullFaces)
{
    SBaseRect rect;
    rect.corner[0] = CVector(0, 0, 0);
    rect.corner[1] = CVector(4, 0, 0);
    rect.corner[2] = CVector(4, 4, 0);
    rect.corner[3] = CVector(0, 4, 0);
    SCollidePointList list = makeList({CVector(1, 1, 0), CVector(2, 1, 0), CVector(1, 2, 0)});
    clipRect(list, rect);
    EXPECT_EQ(list.count, 3);
    expectNear(list.point[2], CVector(1, 2, 0), 0.0f);
    // All three points have x above 4, beyond the rectangle's far side, so nothing is left.
    list = makeList({CVector(5, 1, 0), CVector(6, 1, 0), CVector(5, 2, 0)});
    clipRect(list, rect);
    EXPECT_EQ(list.count, 0);

    SBaseBox box;
    for (int a = 0; a < 3; ++a) {
        box.axes[a].dir = CVector(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f);
        box.axes[a].extent = 1.0f;
    }
    box.centre = CVector(0, 0, 0);
    // The triangle sits at z = 5, far outside the box's z slab of -1 to 1. That makes the axis
    // argument visible: with axis 2 only x and y are cut and the points keep z = 5, while a clip
    // by all six planes removes everything.
    list = makeList({CVector(-3, 0, 5), CVector(3, 0, 5), CVector(0, 3, 5)});
    clipBoxFace2(list, box, 2);
    ASSERT_GT(list.count, 0);
    for (int i = 0; i < list.count; ++i) {
        EXPECT_LE(fabsf(list.point[i].x), 1.0f + 1e-6f);
        EXPECT_LE(fabsf(list.point[i].y), 1.0f + 1e-6f);
        EXPECT_EQ(list.point[i].z, 5.0f) << "axis 2's slab is left alone";
    }
    list = makeList({CVector(-3, 0, 5), CVector(3, 0, 5), CVector(0, 3, 5)});
    clipBoxFace2(list, box, 7);
    EXPECT_EQ(list.count, 0) << "any other axis clips by all six planes";

    SSquareHull square;
    // The triangle's lowest y is 0.5, so the loop needs no check against the square's y = 0 side.
    // Its overlap with the square is the strip with x from 0 to 1 and y from 0.5 to 1.
    list = makeList({CVector(-1, 0.5f, 0), CVector(2, 0.5f, 0), CVector(0.5f, 3, 0)});
    clipChFace(list, square.hull.faces[0], square.loops[0], square.hull);
    for (int i = 0; i < list.count; ++i) {
        EXPECT_GE(list.point[i].x, -1e-6f);
        EXPECT_LE(list.point[i].x, 1.0f + 1e-6f);
        EXPECT_LE(list.point[i].y, 1.0f + 1e-6f);
    }
    // The loop above passes without checking anything when the list is empty, so this line is what
    // proves that the clip kept a polygon.
    EXPECT_GE(list.count, 3);
}

TEST(CollideClip, SegmentsAgainstHullFaces)
{
    SSquareHull square;
    // 0.005 outside the x = 0 side: inside the 0.01 margin of one form, moved by the other.
    CVector a(-0.005f, 0.5f, 0);
    CVector b(0.5f, 0.5f, 0);
    EXPECT_TRUE(clipChSegment(a, b, 0, square.hull));
    EXPECT_EQ(a.x, -0.005f);

    SCollisionTri tri = makeTri(CVector(-0.005f, 0.5f, 0), CVector(0.5f, 0.5f, 0), CVector(0, 2, 0));
    // Both end vertices and the edge between them start out flagged. This first call alone can't
    // tell whether flagA came from the vertex or from the edge; the second call, without the edge
    // flag, decides it.
    tri.flags = kTriVertexFlag0 | (kTriVertexFlag0 << 1) | kTriEdgeFlag0;
    CVector ea = tri.vertex(0);
    CVector eb = tri.vertex(1);
    bool flagA;
    bool flagB;
    EXPECT_TRUE(clipChSegment(ea, eb, flagA, flagB, tri, 0, 0, square.hull));
    EXPECT_NEAR(ea.x, 0.0f, 1e-6f);
    EXPECT_TRUE(flagA) << "a moved end takes the edge's flag";
    EXPECT_TRUE(flagB);
    // With the edge flag off and both vertex flags on, the moved end must report false, while the
    // end that did not move keeps its vertex's true.
    tri.flags = kTriVertexFlag0 | (kTriVertexFlag0 << 1);
    ea = tri.vertex(0);
    eb = tri.vertex(1);
    clipChSegment(ea, eb, flagA, flagB, tri, 0, 0, square.hull);
    EXPECT_FALSE(flagA);
    EXPECT_TRUE(flagB);

    CVector outA(2, 0.5f, 0);
    CVector outB(3, 0.5f, 0);
    EXPECT_FALSE(clipChSegment(outA, outB, 0, square.hull));
    // The clip takes its ends by reference and may have changed them even though it returned
    // false, so both are set again before the second form is tried.
    outA = CVector(2, 0.5f, 0);
    outB = CVector(3, 0.5f, 0);
    EXPECT_FALSE(clipChSegment(outA, outB, flagA, flagB, tri, 0, 0, square.hull));
    // flagB was true after the previous call, so this shows that a rejected segment has its flags
    // written as false, not left as they were.
    EXPECT_FALSE(flagA || flagB);
}

TEST(CollideClip, LineAgainstCylinderCases)
{
    const SCollisionCylinder cyl = uprightCylinder(2.0f, 1.0f);
    float params[2];
    // Along this line y = -5 + 10t, so the cap at y = 1 is met at 0.6 and the cap at y = -1 at
    // 0.4. The two parameters are not sorted, and code that needs an enter and leave order must
    // sort them itself.
    SBaseSeg axisLine = {CVector(0, -5, 0), CVector(0, 10, 0)};
    ASSERT_EQ(clipLnCyl(axisLine, cyl, params), 2);
    EXPECT_FLOAT_EQ(params[0], 0.6f) << "upper cap first";
    EXPECT_FLOAT_EQ(params[1], 0.4f);

    // Here x = -5 + 10t, and the side at x = -1 and x = 1 gives 0.4 and 0.6. The next line runs at
    // y = 1.5, above the half height of 1, and misses.
    SBaseSeg across = {CVector(-5, 0.5f, 0), CVector(10, 0, 0)};
    ASSERT_EQ(clipLnCyl(across, cyl, params), 2);
    EXPECT_FLOAT_EQ(params[0], 0.4f);
    EXPECT_FLOAT_EQ(params[1], 0.6f);
    SBaseSeg above = {CVector(-5, 1.5f, 0), CVector(10, 0, 0)};
    EXPECT_EQ(clipLnCyl(above, cyl, params), 0);

    // Down through the top cap and out of the side.
    SBaseSeg slant = {CVector(0, 2, 0), CVector(1, -2, 0)};
    ASSERT_EQ(clipLnCyl(slant, cyl, params), 2);
    EXPECT_FLOAT_EQ(params[0], 0.5f) << "the cap parameter first";
    EXPECT_FLOAT_EQ(params[1], 1.0f);
    // The origin lies inside the cylinder, but a zero direction has no crossings, so the count is
    // 0.
    SBaseSeg zero = {CVector(0, 0, 0), CVector(0, 0, 0)};
    EXPECT_EQ(clipLnCyl(zero, cyl, params), 0);
}

TEST(CollideClip, LineAgainstCylinderMatchesASampledLine)
{
    const uint64_t seed = 404;
    CTestRandom random(seed);
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        const SCollisionCylinder cyl = uprightCylinder(random.uniform(0.5f, 3), random.uniform(0.3f, 2));
        // The direction has length 6, so the sampled range of t from -2 to 2 reaches 12 units each
        // way. The origin is less than 5.2 from the centre and the cylinder reaches at most 2.5,
        // so both crossings fall inside the range. Many lie outside 0 to 1, which works because
        // the clip treats its input as an endless line.
        SBaseSeg line = {random.vector(-3, 3), random.unitVector() * 6.0f};
        float params[2];
        const int count = clipLnCyl(line, cyl, params);
        auto inside = [&](double t) {
            const double x = line.origin.x + t * line.dir.x;
            const double y = line.origin.y + t * line.dir.y;
            const double z = line.origin.z + t * line.dir.z;
            return x * x + z * z < static_cast<double>(cyl.radiusSq) && fabs(y) < cyl.halfLength;
        };
        std::vector<double> crossings;
        const int steps = 4000;
        for (int s = 0; s < steps; ++s) {
            double t0 = -2.0 + 4.0 * s / steps;
            double t1 = -2.0 + 4.0 * (s + 1) / steps;
            // Equal states at both ends of a step mean no crossing was seen. A chord shorter than
            // one step, 0.001 in t or 0.006 units, can slip through here.
            if (inside(t0) == inside(t1)) {
                continue;
            }
            const bool startInside = inside(t0);
            // Forty halvings shrink the 0.001 step to about 1e-15, far below the 1e-3 tolerance of
            // the comparison. t0 stays on the starting side and t1 on the other, so the crossing
            // remains between them.
            for (int b = 0; b < 40; ++b) {
                const double m = 0.5 * (t0 + t1);
                (inside(m) == startInside ? t0 : t1) = m;
            }
            crossings.push_back(0.5 * (t0 + t1));
        }
        // Plain misses give zero samples and are skipped here too, so the count returned for a
        // missed line is left to the hand cases.
        if (crossings.size() != 2) {
            continue;  // a grazing line: sampling cannot tell
        }
        ++hits;
        ASSERT_EQ(count, 2) << "seed " << seed << " case " << i;
        // The clip may return the upper cap first, so the parameters are sorted before they are
        // matched with the crossings, which are found in rising t.
        const double lo = fmin(params[0], params[1]);
        const double hi = fmax(params[0], params[1]);
        ASSERT_NEAR(lo, crossings[0], 1e-3) << "seed " << seed << " case " << i;
        ASSERT_NEAR(hi, crossings[1], 1e-3) << "seed " << seed << " case " << i;
    }
    // Guards against a run in which nearly every case was skipped and nothing was compared.
    EXPECT_GT(hits, 300);
}

TEST(CollideClip, ProjectionsCircleDistanceAndNormalisation)
{
    // A tube with no axis projects to an empty interval, reported as lo greater than hi. Code that
    // overlaps intervals can then treat it as touching nothing.
    SBaseTube zeroTube = {CVector(1, 2, 3), 0.5f, CVector(0, 0, 0)};
    float lo;
    float hi;
    projectTube(zeroTube, 1, 0, 0, lo, hi);
    EXPECT_GT(lo, hi);
    // The ends are flat: along the axis the interval is 0 to 2, with no radius added. Across the
    // axis only the radius counts, giving -0.5 to 0.5.
    SBaseTube tube = {CVector(0, 0, 0), 0.5f, CVector(0, 2, 0)};
    projectTube(tube, 0, 1, 0, lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 2.0f);
    projectTube(tube, 1, 0, 0, lo, hi);
    EXPECT_FLOAT_EQ(lo, -0.5f);
    EXPECT_FLOAT_EQ(hi, 0.5f);

    const SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(3, 0, 0), CVector(1, 2, 0));
    // The direction (1, 1, 0) is not a unit vector and the result is not rescaled: the vertices
    // project to 0, 3 and 3.
    projectTri(tri, 1, 1, 0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 3.0f);

    SBaseBox box;
    box.axes[0] = {CVector(1, 0, 0), 1.0f};
    box.axes[1] = {CVector(0, 1, 0), 2.0f};
    box.axes[2] = {CVector(0, 0, 1), 3.0f};
    box.centre = CVector(10, 0, 0);
    // The centre projects to 10. The half extents add 1 * 1 + 2 * 1 + 3 * 0 = 3, using absolute
    // values, so the range is 7 to 13.
    projectBoxMax(box, CVector(1, -1, 0), hi);
    projectBoxMin(box, CVector(1, -1, 0), lo);
    EXPECT_EQ(hi, 13.0f);
    EXPECT_EQ(lo, 7.0f);

    const float centre[3] = {0, 0, 0};
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float closest[3];
    // The circle lies in the xz plane. A point on its axis is equally far from the whole circle, 2
    // * 2 + 3 * 3 = 13, so there is no single closest point and the coordinates are filled with
    // the largest float. For (5, 1, 0) the closest point is (2, 0, 0) and the squared distance is
    // 9 + 1 = 10.
    EXPECT_FLOAT_EQ(dt2CIPT(centre, rot, 2.0f, 0, 3, 0, closest), 13.0f);
    EXPECT_EQ(closest[0], 3.40282347e38f);
    EXPECT_EQ(closest[2], 3.40282347e38f);
    EXPECT_FLOAT_EQ(dt2CIPT(centre, rot, 2.0f, 5, 1, 0, closest), 10.0f);
    EXPECT_FLOAT_EQ(closest[0], 2.0f);
    EXPECT_EQ(closest[1], 0.0f);

    // Segments against the circle of radius 2 across the y axis, against a sampled minimum.
    const float segments[][6] = {
        {3.0f, 0.3f, -1.0f, 0.2f, 0.1f, 2.0f},
        {0.1f, -1.0f, 1.7f, 0.3f, 2.0f, 0.4f},
        {5.0f, 3.0f, 0.5f, 1.0f, 0.2f, -0.3f},
    };
    for (const float* segment : segments) {
        // The start value lies outside 0 to 1, so a call that left t unwritten would fail the
        // range check.
        float t = -1.0f;
        const float found = dt2CISG(centre, rot, 2.0f, segment, segment + 3, closest, &t);
        float best = kCollideFloatMax;
        // Each row holds an origin and then a direction. The reference is the smallest
        // point-to-circle value over 4001 evenly spaced places on the segment, both ends included.
        for (int i = 0; i <= 4000; ++i) {
            const float at = i / 4000.0f;
            best = fminf(best, dt2CIPT(centre, rot, 2.0f, segment[0] + at * segment[3], segment[1] + at * segment[4],
                                       segment[2] + at * segment[5], nullptr));
        }
        EXPECT_NEAR(found, best, 1e-3f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        EXPECT_NEAR(closest[0] * closest[0] + closest[2] * closest[2], 4.0f, 1e-3f) << "on the circle";
    }

    struct SCase {
        CVector in;
        float length;
        CVector out;
    };
    // Squaring 1e30 overflows a float and squaring 3e-30 underflows to zero, so these rows fail if
    // the length is taken from plain float squares. The zero vector must return length 0 and stay
    // zero.
    const SCase cases[] = {
        {CVector(0, 0, 0), 0.0f, CVector(0, 0, 0)},
        {CVector(0, 3, 4), 5.0f, CVector(0, 0.6f, 0.8f)},
        {CVector(1e30f, 1e30f, 0), 1.41421356e30f, CVector(0.70710678f, 0.70710678f, 0)},
        {CVector(-3e-30f, 0, 4e-30f), 5e-30f, CVector(-0.6f, 0, 0.8f)},
    };
    for (const SCase& c : cases) {
        CVector v = c.in;
        // The check is on the ratio to the expected length, since an absolute tolerance means
        // nothing at 1e30 or 1e-30. The zero row divides by 1 instead and expects 0.
        EXPECT_NEAR(collide_Normalize(v.x, v.y, v.z) / (c.length > 0 ? c.length : 1.0f), c.length > 0 ? 1.0f : 0.0f,
                    1e-6f);
        expectNear(v, c.out, 1e-6f);
    }
    const uint64_t seed = 77;
    CTestRandom random(seed);
    for (int i = 0; i < 2000; ++i) {
        // The exponent is uniform, so sizes spread evenly over sixty powers of ten instead of
        // crowding near the largest.
        const float scale = powf(10.0f, random.uniform(-30, 30));
        CVector v = random.vector(-1, 1) * scale;
        const double reference = sqrt(lengthSqD(toD(v) * (1.0 / scale))) * scale;
        const CVector original = v;
        const float length = collide_Normalize(v.x, v.y, v.z);
        ASSERT_NEAR(length / reference, 1.0, 1e-6) << "seed " << seed << " case " << i;
        for (int a = 0; a < 3; ++a) {
            ASSERT_NEAR(v[a], static_cast<double>(original[a]) / reference, 1e-6) << "seed " << seed << " case " << i;
        }
    }
}

namespace {

// Reference Sutherland-Hodgman in double, with the same normal and mask rules; near reports a vertex
// within 1e-3 of a plane, where float and double may decide differently.
struct SRefPolygon {
    // The three arrays run in parallel, one entry per vertex. tags holds what the tested lists
    // store in normal.x, and bits mirrors their edgeMask.
    std::vector<SDVec> points;
    std::vector<int> tags;
    std::vector<bool> bits;
};

// Keeps the side where dot(m, p) >= d. near is set but not cleared here, so it gathers over a
// series of cuts and the caller resets it for each polygon. A negative cutTag asks for the rule of
// the tested code, any other value is given to each cut point as its tag.
void referenceClip(SRefPolygon& poly, const SDVec& m, double d, int cutTag, bool cutBit, bool& near)
{
    const size_t n = poly.points.size();
    if (n == 0) {
        return;
    }
    const double length = sqrt(lengthSqD(m));
    std::vector<double> s(n);
    for (size_t i = 0; i < n; ++i) {
        s[i] = dotD(m, poly.points[i]) - d;
        // m need not be a unit vector, so the score is compared with 1e-3 times its length, which
        // makes the band a true distance.
        if (fabs(s[i]) < 1e-3 * length) {
            near = true;
        }
    }
    SRefPolygon out;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const bool inI = s[i] >= 0;
        const bool inJ = s[j] >= 0;
        if (inI) {
            out.points.push_back(poly.points[i]);
            out.tags.push_back(poly.tags[i]);
            out.bits.push_back(poly.bits[i]);
        }
        if (inI != inJ) {
            const size_t in = inI ? i : j;
            const size_t outIndex = inI ? j : i;
            // The inside score is at least 0 and the outside one is below 0, so the divisor is
            // positive. Scores 1 and -1 give 0.5. A vertex exactly on the plane gives 0, and its
            // cut repeats the vertex.
            const double lambda = s[in] / (s[in] - s[outIndex]);
            out.points.push_back(poly.points[in] + (poly.points[outIndex] - poly.points[in]) * lambda);
            // The tag comes from the end of the walked edge: the outside vertex when leaving, the
            // inside vertex when entering. That is the same rule the hand cases check through
            // normal.x.
            out.tags.push_back(cutTag < 0 ? poly.tags[j] : cutTag);
            out.bits.push_back(cutBit);
        }
    }
    // Replaced only after the loop, because each edge reads the old scores, points and tags of
    // both its ends.
    poly = out;
}

// Points on a circle taken in order of angle form a convex polygon, counter-clockwise seen from
// +z. Angles that fall too close to an earlier one are drawn again, so count must stay far below
// the roughly 1000 gaps of 0.006 that fit in a turn, or the loop would not end.
std::vector<CVector> convexPolygon(CTestRandom& random, int count, const CVector& centre, float radius)
{
    // Corners closer than a thousandth of a turn would make matching points ambiguous.
    std::vector<float> angles;
    while (static_cast<int>(angles.size()) < count) {
        const float a = random.uniform(0.0f, 6.2831853f);
        bool apart = true;
        for (float b : angles) {
            // The second bound handles the wrap at a full turn: 0.001 and 6.282 differ by 6.281
            // but are only about 0.002 apart on the circle.
            const float gap = fabsf(a - b);
            apart = apart && gap > 0.006f && gap < 6.2831853f - 0.006f;
        }
        if (apart) {
            angles.push_back(a);
        }
    }
    std::sort(angles.begin(), angles.end());
    std::vector<CVector> points;
    for (float a : angles) {
        points.push_back(centre + CVector(cosf(a), sinf(a), 0) * radius);
    }
    return points;
}

}  // namespace

TEST(CollideClip, RandomConvexPolygonsMatchADoubleReference)
{
    const uint64_t seed = 2024;
    CTestRandom random(seed);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        // Gives 3 to 16 corners.
        const int count = 3 + static_cast<int>(random.next() % 14);
        const std::vector<CVector> points = convexPolygon(random, count, random.vector(-1, 1) * 0.5f, 2.0f);
        SCollidePointListValid list;
        list.count = 0;
        SRefPolygon reference;
        for (int k = 0; k < count; ++k) {
            // List, tags and bits start in step: vertex k has normal.x = k, tag k and a clear bit.
            list.add(points[k], CVector(static_cast<float>(k), 0, 0));
            reference.points.push_back(toD(points[k]));
            reference.tags.push_back(k);
            reference.bits.push_back(false);
        }
        list.edgeMask = 0;
        SCollidePointList plain = list;
        bool near = false;
        const bool byPolygon = (i % 2) == 1;
        std::vector<std::pair<CVector, float>> planes;
        if (byPolygon) {
            const std::vector<CVector> other = convexPolygon(random, 16, random.vector(-1, 1), 1.8f);
            for (int k = 0; k < 16; ++k) {
                const CVector edge = other[(k + 1) % 16] - other[k];
                // For a counter-clockwise polygon, z cross edge points to the inside, so clipping
                // by all 16 planes leaves the overlap of the two polygons. m is as long as the
                // edge, which also exercises planes that are not normalised.
                const CVector m = CVector(0, 0, 1).crossProduct(edge);
                planes.push_back({m, m.dotProduct(other[k])});
            }
        } else {
            for (int k = 0; k < 4; ++k) {
                const CVector m = random.unitVector();
                planes.push_back({m, random.uniform(-1.5f, 0.5f)});
            }
        }
        for (size_t k = 0; k < planes.size(); ++k) {
            const CVector& m = planes[k].first;
            const float d = planes[k].second;
            const float mv[3] = {m.x, m.y, m.z};
            // A true flag leaves cut points unmarked, which is why the reference is given the
            // opposite value as its cut bit. Mixing flags checks that old bits follow their points
            // through later cuts.
            const bool edgeFlag = (k % 3) == 0;
            clipPolyPln(plain, mv, d);
            clipPolyPlnValid(list, mv, d, edgeFlag);
            // The offset is lowered by one float epsilon relative to d, the same band in which the
            // tested clip still counts a point as inside.
            referenceClip(reference, toD(m), d - 1.1920929e-7 * fabs(d), -1, !edgeFlag, near);
            // A plane that cuts a convex polygon removes at least one vertex and adds two cut
            // points, so each cut adds at most one. After cut k the limit is count + k + 1.
            ASSERT_LE(plain.count, count + static_cast<int>(k) + 1) << "seed " << seed << " case " << i;
        }
        // One close call on any of the planes makes the whole case unusable, since the two
        // versions may then have kept different vertices.
        if (near) {
            continue;
        }
        ++compared;
        ASSERT_EQ(plain.count, static_cast<int>(reference.points.size())) << "seed " << seed << " case " << i;
        ASSERT_EQ(list.count, plain.count) << "seed " << seed << " case " << i;
        if (plain.count == 0) {
            continue;
        }
        // The reference may start elsewhere on the loop.
        int offset = -1;
        // Finds the reference vertex within 1e-4 of the first output point (the limit is 1e-8
        // because the distance is squared). The loops below then compare in the same cyclic order
        // from that offset.
        for (int j = 0; j < plain.count; ++j) {
            if (lengthSqD(toD(plain.point[0]) - reference.points[j]) < 1e-8) {
                offset = j;
            }
        }
        ASSERT_GE(offset, 0) << "seed " << seed << " case " << i;
        for (int j = 0; j < plain.count; ++j) {
            const size_t r = static_cast<size_t>((j + offset) % plain.count);
            ASSERT_LT(sqrt(lengthSqD(toD(plain.point[j]) - reference.points[r])), 1e-4)
                << "seed " << seed << " case " << i << " point " << j;
            ASSERT_EQ(plain.normal[j].x, static_cast<float>(reference.tags[r]))
                << "seed " << seed << " case " << i << " point " << j;
            ASSERT_EQ((list.edgeMask >> j) & 1u, reference.bits[r] ? 1u : 0u)
                << "seed " << seed << " case " << i << " point " << j;
            // Both forms must agree exactly, without a tolerance: the edge flag may change only
            // the mask, not the points.
            ASSERT_EQ(list.point[j], plain.point[j]);
        }
    }
    // At least half of the 3000 cases must survive the skip, or the test would prove little.
    EXPECT_GT(compared, 1500);
}

TEST(CollideClip, FullListsNeverGrowPastTheirCapacity)
{
    SCollidePointList list;
    list.count = 0;
    const std::vector<CVector> ring = [] {
        std::vector<CVector> points;
        for (int k = 0; k < kCollidePointListCapacity; ++k) {
            // k stops one short of a full turn, so the last point doesn't repeat the first.
            const float a = 6.2831853f * static_cast<float>(k) / kCollidePointListCapacity;
            points.push_back(CVector(cosf(a), sinf(a), 0));
        }
        return points;
    }();
    for (const CVector& p : ring) {
        list.add(p, CVector(0, 0, 1));
    }
    // Cuts off one vertex only: the clip would make one point more than the list holds.
    const CVector m(-1, 0, 0);
    const float mv[3] = {m.x, m.y, m.z};
    // Keeps x <= 0.999, which drops the vertex at x = 1 and adds two cuts: capacity - 1 + 2 is one
    // too many. The count has to stop at the capacity.
    clipPolyPln(list, mv, -0.999f);
    EXPECT_EQ(list.count, kCollidePointListCapacity);
}

TEST(CollideDistance, HandCases)
{
    const float o[3] = {0, 0, 0};
    const float d[3] = {2, 0, 0};
    float tau;
    // The foot of this point lies before the segment, so the start is nearest: 1 + 1 = 2. The next
    // point lies past the end at x = 2 and gives 1. tau is a fraction of d, not a length.
    const float behind[3] = {-1, 1, 0};
    EXPECT_EQ(dt2SGPT(o, d, behind, &tau), 2.0f);
    EXPECT_EQ(tau, 0.0f);
    const float beyond[3] = {3, 0, 0};
    EXPECT_EQ(dt2SGPT(o, d, beyond, &tau), 1.0f);
    EXPECT_EQ(tau, 1.0f);

    SCollisionTri line;
    line.setVertex(0, CVector(0, 0, 0));
    line.setVertex(1, CVector(1, 0, 0));
    line.setVertex(2, CVector(2, 0, 0));
    line.computeNormal();
    float s = -1.0f;
    float t = -1.0f;
    // The point equals a vertex of the flat triangle, and that still gives a proper distance of 0
    // with s written.
    EXPECT_EQ(dt2TRPT(line, o, &s, &t), 0.0f);
    EXPECT_EQ(s, 0.0f);
    const float elsewhere[3] = {1, 1, 1};
    s = -7.0f;
    // Elsewhere a triangle without area returns the most negative float. It is below any distance
    // limit, so a caller has to test for it before comparing.
    EXPECT_EQ(dt2TRPT(line, elsewhere, &s, &t), -3.40282347e38f);
    EXPECT_EQ(s, -7.0f) << "nothing written for a degenerate triangle";

    const SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0));
    const float pierceO[3] = {1, 1, -1};
    const float pierceD[3] = {0, 0, 4};
    // The segment's height is -1 + 4 * tau, which is 0 at tau = 0.25. The hit (1, 1, 0) is a
    // quarter of each edge from vertex 0, hence s = t = 0.25.
    EXPECT_EQ(dt2TRSG(tri, pierceO, pierceD, &s, &t, &tau), 0.0f);
    EXPECT_FLOAT_EQ(tau, 0.25f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    const float aboveO[3] = {1, 1, 2};
    const float aboveD[3] = {1, 0, 1};
    EXPECT_FLOAT_EQ(dt2TRSG(tri, aboveO, aboveD, &s, &t, &tau), 4.0f) << "the nearer end's squared height";
    EXPECT_EQ(tau, 0.0f);
    // The height stays 2 along the whole segment and it stays over the triangle, so each tau ties
    // at 4 and the start is reported.
    const float parallelD[3] = {0.5f, 0.5f, 0};
    EXPECT_FLOAT_EQ(dt2TRSG(tri, aboveO, parallelD, &s, &t, &tau), 4.0f);
    EXPECT_EQ(tau, 0.0f);

    // Collinear overlap: the first candidate that reaches 0 is kept.
    const float o1[3] = {1, 0, 0};
    const float d1[3] = {2, 0, 0};
    // The segments cover x from 0 to 2 and 1 to 3, so any shared x in 1 to 2 gives distance 0. The
    // reported pair meets at x = 2: s = 1 on the first and t = 0.5 on the second.
    EXPECT_EQ(dt2SGSG(o, d, o1, d1, &s, &t), 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(t, 0.5f);
    // Skew segments: the unique pair.
    const float so[3] = {1, -1, 1};
    const float sd[3] = {0, 2, 0};
    EXPECT_FLOAT_EQ(dt2SGSG(o, d, so, sd, &s, &t), 1.0f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
}

namespace {

// Projects p on the line and clamps the fraction to 0 to 1. A segment of length 0 uses fraction 0
// and gives the distance to o.
double refPointSegment(const SDVec& p, const SDVec& o, const SDVec& d)
{
    const double len = lengthSqD(d);
    double t = len > 0 ? dotD(p - o, d) / len : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return lengthSqD(o + d * t - p);
}

// Drops p onto the plane and tests the foot against the three edges: all three signed areas are
// non-negative inside. Otherwise the nearest edge decides. It divides by nn, so the triangle must
// have area.
double refPointTriangle(const SDVec& p, const SDVec& a, const SDVec& b, const SDVec& c)
{
    const SDVec n = crossD(b - a, c - a);
    const double nn = lengthSqD(n);
    const SDVec q = p - n * (dotD(p - a, n) / nn);
    const double u = dotD(crossD(b - q, c - q), n);
    const double v = dotD(crossD(c - q, a - q), n);
    const double w = dotD(crossD(a - q, b - q), n);
    if (u >= 0 && v >= 0 && w >= 0) {
        return lengthSqD(p - q);
    }
    return fmin(refPointSegment(p, a, b - a), fmin(refPointSegment(p, b, c - b), refPointSegment(p, c, a - c)));
}

double refSegmentSegment(const SDVec& o0, const SDVec& d0, const SDVec& o1, const SDVec& d1)
{
    // A fine scan of one segment refined by ternary search; the distance is convex in s.
    auto f = [&](double s) { return refPointSegment(o0 + d0 * s, o1, d1); };
    double lo = 0;
    double hi = 1;
    // Each pass keeps two thirds of the range, so 200 passes go far beyond double precision.
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3;
        const double m2 = hi - (hi - lo) / 3;
        (f(m1) < f(m2) ? hi : lo) = (f(m1) < f(m2) ? m2 : m1);
    }
    // The search closes in on an end without landing on it, so both ends are also measured
    // directly.
    return fmin(f(0.5 * (lo + hi)), fmin(f(0), f(1)));
}

}  // namespace

TEST(CollideDistance, DistancesMatchDoublePrecisionBruteForce)
{
    const uint64_t seed = 8080;
    CTestRandom random(seed);
    for (int i = 0; i < 3000; ++i) {
        const CVector a = random.vector(-2, 2);
        const CVector b = random.vector(-2, 2);
        const CVector c = random.vector(-2, 2);
        const SCollisionTri tri = makeTri(a, b, c);
        const CVector o = random.vector(-3, 3);
        // Every fifth segment is parallel to the triangle edge from a to b, in either direction,
        // to reach the parallel branches that random directions would hardly hit.
        const CVector d = (i % 5 == 0) ? CVector(b - a) * random.uniform(-1, 1) : random.vector(-3, 3);
        const CVector p = random.vector(-3, 3);
        const CVector o2 = random.vector(-3, 3);
        const CVector d2 = random.vector(-3, 3);
        // All random values of the case are drawn before this skip, so skipping one case doesn't
        // shift the values of the later ones.
        if (tri.isSuspicious()) {
            continue;
        }
        // Relative above 1 and a flat 1e-5 below it, so tiny distances don't demand more digits
        // than float has.
        auto tolerance = [](double reference) { return 1e-5 * fmax(reference, 1.0); };
        float tau;
        const double sgpt = dt2SGPT(&o.x, &d.x, &p.x, &tau);
        ASSERT_NEAR(sgpt, refPointSegment(toD(p), toD(o), toD(d)), tolerance(sgpt)) << "seed " << seed << " case " << i;
        ASSERT_TRUE(tau >= 0 && tau <= 1);
        // The returned fraction must reproduce the returned distance. A right distance with a
        // wrong parameter would pass the reference check alone.
        ASSERT_NEAR(sgpt, lengthSqD(toD(o) + toD(d) * tau - toD(p)), tolerance(sgpt));

        float s;
        float t;
        const double trpt = dt2TRPT(tri, &p.x, &s, &t);
        const SDVec e0 = toD(b) - toD(a);
        const SDVec e1 = toD(c) - toD(a);
        ASSERT_NEAR(trpt, refPointTriangle(toD(p), toD(a), toD(b), toD(c)), tolerance(trpt))
            << "seed " << seed << " case " << i;
        ASSERT_TRUE(s >= 0 && t >= 0 && s + t <= 1.0f + 1e-6f) << "seed " << seed << " case " << i;
        ASSERT_NEAR(trpt, lengthSqD(toD(a) + e0 * s + e1 * t - toD(p)), tolerance(trpt));

        const double sgsg = dt2SGSG(&o.x, &d.x, &o2.x, &d2.x, &s, &t);
        ASSERT_NEAR(sgsg, refSegmentSegment(toD(o), toD(d), toD(o2), toD(d2)), tolerance(sgsg))
            << "seed " << seed << " case " << i;
        ASSERT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1);
        ASSERT_NEAR(sgsg, lengthSqD(toD(o) + toD(d) * s - toD(o2) - toD(d2) * t), tolerance(sgsg));

        const double trsg = dt2TRSG(tri, &o.x, &d.x, &s, &t, &tau);
        auto segmentToTriangle = [&](double u) { return refPointTriangle(toD(o) + toD(d) * u, toD(a), toD(b), toD(c)); };
        // The nearest pair of a segment and a triangle has a segment end or a triangle edge in it,
        // unless the segment passes through the face. So the minimum over both ends and the three
        // edges is complete once the crossing case is added.
        double reference = fmin(segmentToTriangle(0), segmentToTriangle(1));
        reference = fmin(reference, refSegmentSegment(toD(a), e0, toD(o), toD(d)));
        reference = fmin(reference, refSegmentSegment(toD(a), e1, toD(o), toD(d)));
        reference = fmin(reference, refSegmentSegment(toD(b), toD(c) - toD(b), toD(o), toD(d)));
        {
            // Crossing the plane inside the triangle.
            const SDVec n = crossD(e0, e1);
            const double h0 = dotD(toD(o) - toD(a), n);
            const double h1 = dotD(toD(o) + toD(d) - toD(a), n);
            // Opposite signs mean the ends lie on different sides of the plane. Heights 1 and -3
            // cross at 1 / (1 + 3) = 0.25. The crossing counts when its squared distance to the
            // triangle is zero up to rounding.
            if (h0 * h1 < 0 && segmentToTriangle(h0 / (h0 - h1)) < 1e-12) {
                reference = 0;
            }
        }
        ASSERT_NEAR(trsg, reference, tolerance(trsg)) << "seed " << seed << " case " << i;
        ASSERT_TRUE(s >= -1e-6f && t >= -1e-6f && s + t <= 1.0f + 1e-5f && tau >= 0 && tau <= 1)
            << "seed " << seed << " case " << i;
        ASSERT_NEAR(trsg, lengthSqD(toD(a) + e0 * s + e1 * t - toD(o) - toD(d) * tau), tolerance(trsg) * 10)
            << "seed " << seed << " case " << i;
    }
}

TEST(CollideDistance, ContactPoints)
{
    SCollisionTube tube;
    // These fields are filled by hand and must agree: origin is the bottom end, axis the full span
    // of 4, halfLength half of it, axisDir its unit direction and radiusSq the square of radius.
    tube.origin = CVector(0, 0, 0);
    tube.axis = CVector(0, 4, 0);
    tube.axisDir = CVector(0, 1, 0);
    tube.halfLength = 2.0f;
    tube.radius = 1.0f;
    tube.radiusSq = 1.0f;
    const float o[3] = {-5, 1, 1.5f};
    const float d[3] = {10, 0, 0};
    float tEnter = 0;
    float tLeave = 0;
    // The margin 0.5 widens the radius to 1.5, and the line at z = 1.5 just touches it at x = 0,
    // so t = 0.5 and the leave value is the most negative float. With margin 0 and z = 0 the line
    // crosses x = -1 and x = 1 at 0.4 and 0.6.
    EXPECT_EQ(contactTubeLn(tube, 0.5f, o, d, tEnter, tLeave), 1);
    EXPECT_FLOAT_EQ(tEnter, 0.5f);
    EXPECT_EQ(tLeave, -3.40282347e38f) << "a tangent line";
    const float through[3] = {-5, 1, 0};
    EXPECT_EQ(contactTubeLn(tube, 0.0f, through, d, tEnter, tLeave), 1);
    EXPECT_FLOAT_EQ(tEnter, 0.4f);
    EXPECT_FLOAT_EQ(tLeave, 0.6f);
    const float alongAxis[3] = {0, 1, 0};
    EXPECT_EQ(contactTubeLn(tube, 0.0f, through, alongAxis, tEnter, tLeave), 0);
    // A negative margin gives no contact, even though this line would still cross a tube of radius
    // 0.9.
    EXPECT_EQ(contactTubeLn(tube, -0.1f, through, d, tEnter, tLeave), 0);

    // The list isn't cleared here or between the calls below. Each contact function has to set the
    // count itself, as the drop from 3 points to 2 shows.
    SCollidePointList list;
    const SEdgeTri a = makeEdgeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0));
    const SEdgeTri b = makeEdgeTri(CVector(1, 1, 0), CVector(6, 1, 0), CVector(1, 6, 0));
    // Only a's slanted side x + y = 4 cuts b, leaving the corners (1, 1), (3, 1) and (1, 3).
    contactTriTri(list, a, b);
    ASSERT_EQ(list.count, 3) << "b clipped to a";
    for (int i = 0; i < list.count; ++i) {
        EXPECT_LE(list.point[i].x + list.point[i].y, 4.0f + 1e-5f);
        EXPECT_EQ(list.normal[i], b.normal());
    }
    const SEdgeTri pierce = makeEdgeTri(CVector(1, 1, -1), CVector(1, 1, 1), CVector(2, 1, 1));
    contactTriTri(list, a, pierce);
    ASSERT_EQ(list.count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(list.point[i].z, 0.0f, 1e-6f);
        EXPECT_EQ(list.normal[i], pierce.normal());
    }
    // The triangle crosses z = 0 at (1, 1, 0) and (1.5, 1, 0). Comparing the sum leaves their
    // order free.
    expectNear(list.point[0] + list.point[1], CVector(2.5f, 2, 0), 1e-5f);

    const SBaseSeg s1 = {CVector(0, 0, 0), CVector(2, 0, 0)};
    const SBaseSeg s2 = {CVector(1, -1, 0.5f), CVector(0, 2, 0)};
    // The nearest points are (1, 0, 0) and (1, 0, 0.5). The contact lies on the second segment,
    // and the unit normal points from the first to the second.
    contactSgSg(list, s1, s2);
    ASSERT_EQ(list.count, 1);
    expectNear(list.point[0], CVector(1, 0, 0.5f), 1e-6f);
    expectNear(list.normal[0], CVector(0, 0, 1), 1e-6f);

    // Segments on one line share x from 1 to 2, and both ends of that stretch are reported. They
    // give no separating direction, so the normal is zero.
    const SBaseSeg s3 = {CVector(1, 0, 0), CVector(3, 0, 0)};
    contactSgSg(list, s1, s3);
    ASSERT_EQ(list.count, 2);
    expectNear(list.point[0], CVector(1, 0, 0), 1e-6f);
    expectNear(list.point[1], CVector(2, 0, 0), 1e-6f);
    EXPECT_EQ(list.normal[0], CVector(0, 0, 0));

    // A plane nearly containing the second segment: the middle of the closest points, never a stale slot.
    list.point[0] = CVector(99, 99, 99);
    const SBaseSeg tiny = {CVector(0, 1, 0), CVector(1e-4f, 0, 0)};
    contactSgPln(list, s1, tiny, 0, 0, 1);
    ASSERT_EQ(list.count, 1);
    // The closest points are near (0, 0, 0) and (0, 1, 0), with their middle at y = 0.5. The
    // tolerance is wider than the tiny segment's length of 1e-4, so it doesn't matter where along
    // it the point was taken.
    expectNear(list.point[0], CVector(0, 0.5f, 0), 2e-4f);
    expectNear(list.normal[0], CVector(0, 0, 1), 1e-6f);
}
