// Separating-axis tests and contact sets: hand cases, and random pairs against double-precision
// references (static overlap, first-contact times by sampling and bisection, dense ellipse sampling).
#include "collision/collide_clip.h"
#include "collision/collide_distance.h"
#include "collision/collide_sat.h"
#include "physics/collide_cylinder_cylinder.h"

#include "collision_test_helpers.h"

#include <algorithm>
#include <vector>

namespace {

// The kernel's separating-axis tests are checked by hand cases first and then by random pairs
// against references in double precision. The reference projects both shapes on a set of axes and
// takes the least overlap; along a motion that overlap is a function of time, whose peak is
// searched first and whose first crossing of zero is then bisected. Random cases too close to
// touching are left out or not asserted, because float and double may decide them differently.
// Counts at the end make sure that enough cases were left. A triangle for the cylinder test needs
// its edge planes computed after its vertices are set.
SSpaceTri spaceTri(const CVector& a, const CVector& b, const CVector& c)
{
    SSpaceTri tri;
    tri.set(a, b, c);
    tri.computeEdgePlanes();
    return tri;
}

// The sizes are half-extents along x, y and z: a centre at y = 2 with ey = 0.5 puts the bottom
// face at 1.5.
SBaseBox axisBox(const CVector& centre, float ex, float ey, float ez)
{
    SBaseBox box;
    box.axes[0] = {CVector(1, 0, 0), ex};
    box.axes[1] = {CVector(0, 1, 0), ey};
    box.axes[2] = {CVector(0, 0, 1), ez};
    box.centre = centre;
    return box;
}

// The second direction is normalised because the cross product of two unit vectors is shorter than
// one unless they are at right angles. The third is the product of two perpendicular unit vectors
// and needs no such step.
SBaseBox randomBox(CTestRandom& random, const CVector& centre)
{
    SBaseBox box;
    const CVector a = random.unitVector();
    CVector b = a.crossProduct(random.unitVector());
    collide_Normalize(b.x, b.y, b.z);
    const CVector dirs[3] = {a, b, a.crossProduct(b)};
    for (int k = 0; k < 3; ++k) {
        box.axes[k] = {dirs[k], random.uniform(0.2f, 0.8f)};
    }
    box.centre = centre;
    return box;
}

// Double-precision separating-axis overlap: the smallest overlap over the candidate axes, normalised;
// positive when the shapes overlap, negative when separated by that much. The searches below ask for it
// some hundreds of times a case, so the points and axes live in arrays on the stack.
double intervalOverlap(const SDVec* a, int countA, const SDVec* b, int countB, const SDVec& axis)
{
    double minA = 1e300;
    double maxA = -1e300;
    double minB = 1e300;
    double maxB = -1e300;
    for (int i = 0; i < countA; ++i) {
        const double along = dotD(a[i], axis);
        minA = fmin(minA, along);
        maxA = fmax(maxA, along);
    }
    for (int i = 0; i < countB; ++i) {
        const double along = dotD(b[i], axis);
        minB = fmin(minB, along);
        maxB = fmax(maxB, along);
    }
    // The smaller of the two ways to slide the intervals apart. For [0, 1] and [0.5, 4] it is
    // min(0.5, 4) = 0.5; for [0, 1] and [3, 4] it is min(-2, 4) = -2, a gap of 2.
    return fmin(maxA - minB, maxB - minA);
}

double satOverlap(const SDVec* a, int countA, const SDVec* b, int countB, const SDVec* candidates, int countAxes)
{
    double overlap = 1e300;
    for (int i = 0; i < countAxes; ++i) {
        const SDVec& axis = candidates[i];
        const double length = sqrt(lengthSqD(axis));
        // The cross product of parallel edges is almost zero and gives no direction, so that axis
        // is passed over. If no axis were left, the result would stay at 1e300 and read as
        // overlapping.
        if (length < 1e-9) {
            continue;
        }
        // Scaling to unit length turns the overlaps into distances, so that the least one can be
        // picked across axes of different lengths.
        overlap = fmin(overlap, intervalOverlap(a, countA, b, countB, axis * (1.0 / length)));
    }
    return overlap;
}

void triPoints(const SCollisionTri& tri, const SDVec& offset, SDVec points[3])
{
    for (int k = 0; k < 3; ++k) {
        points[k] = toD(tri.vertex(k)) + offset;
    }
}

// Only the first triangle is shifted, which is how a caller moves it along a motion while the
// second stays put.
double triTriOverlap(const SCollisionTri& a, const SCollisionTri& b, const SDVec& offsetA)
{
    SDVec pa[3];
    SDVec pb[3];
    triPoints(a, offsetA, pa);
    triPoints(b, SDVec{0, 0, 0}, pb);
    const SDVec ea[3] = {pa[1] - pa[0], pa[2] - pa[1], pa[0] - pa[2]};
    const SDVec eb[3] = {pb[1] - pb[0], pb[2] - pb[1], pb[0] - pb[2]};
    const SDVec na = crossD(ea[0], ea[1]);
    const SDVec nb = crossD(eb[0], eb[1]);
    // Two normals, nine edge pairs and three in-plane edge normals for each triangle: 2 + 3 * (3 +
    // 1 + 1) = 17, which fills the array exactly. For coplanar triangles the edge pairs all point
    // along the normal, so the in-plane axes are the ones that can separate them.
    SDVec axes[17] = {na, nb};
    int count = 2;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            axes[count++] = crossD(ea[i], eb[j]);
        }
        axes[count++] = crossD(na, ea[i]);
        axes[count++] = crossD(nb, eb[i]);
    }
    return satOverlap(pa, 3, pb, 3, axes, count);
}

void boxPoints(const SBaseBox& box, const SDVec& offset, SDVec points[8])
{
    for (int k = 0; k < 8; ++k) {
        float x;
        float y;
        float z;
        getBoxVertex(x, y, z, box, k);
        points[k] = SDVec{x, y, z} + offset;
    }
}

// Here the box is the shape that is shifted, while the triangle stays put.
double triBoxOverlap(const SCollisionTri& tri, const SBaseBox& box, const SDVec& boxOffset)
{
    SDVec pt[3];
    SDVec pb[8];
    triPoints(tri, SDVec{0, 0, 0}, pt);
    boxPoints(box, boxOffset, pb);
    const SDVec e[3] = {pt[1] - pt[0], pt[2] - pt[1], pt[0] - pt[2]};
    // The triangle's normal, then for each box axis the axis itself and its products with the
    // three edges: 1 + 3 * (1 + 3) = 13.
    SDVec axes[13] = {crossD(e[0], e[1])};
    int count = 1;
    for (int k = 0; k < 3; ++k) {
        axes[count++] = toD(box.axes[k].dir);
        for (int i = 0; i < 3; ++i) {
            axes[count++] = crossD(e[i], toD(box.axes[k].dir));
        }
    }
    return satOverlap(pt, 3, pb, 8, axes, count);
}

// h0 and h1 are the heights of the segment's ends over the plane, scaled by the length of n. With
// the same sign there is no crossing. Otherwise the plane is met at h0 / (h0 - h1) of the way:
// heights 1 and -3 give a quarter. The point must then lie on the inner side of the three edges,
// the borders included.
bool segmentCrossesTriangle(const SDVec& o, const SDVec& d, const SDVec& a, const SDVec& b, const SDVec& c)
{
    const SDVec n = crossD(b - a, c - a);
    const double h0 = dotD(o - a, n);
    const double h1 = dotD(o + d - a, n);
    if (h0 * h1 > 0) {
        return false;
    }
    // For a segment lying in the plane both heights are zero and this is 0 / 0. The comparisons
    // with the resulting NaN are false, so no crossing is reported; the caller uses this function
    // for triangles that are not coplanar.
    const SDVec p = o + d * (h0 / (h0 - h1));
    return dotD(crossD(b - a, p - a), n) >= 0 && dotD(crossD(c - b, p - b), n) >= 0 && dotD(crossD(a - c, p - c), n) >= 0;
}

// Drops the point onto the plane and takes the perpendicular distance if the foot falls inside the
// triangle, otherwise the nearest of the three edges. The triangle must have an area, because the
// squared length of n is a divisor.
double pointTriangleDistance(const SDVec& p, const SDVec& a, const SDVec& b, const SDVec& c)
{
    const SDVec n = crossD(b - a, c - a);
    const SDVec q = p - n * (dotD(p - a, n) / lengthSqD(n));
    if (dotD(crossD(b - a, q - a), n) >= 0 && dotD(crossD(c - b, q - b), n) >= 0 && dotD(crossD(a - c, q - c), n) >= 0) {
        return sqrt(lengthSqD(p - q));
    }
    auto segment = [&](const SDVec& s, const SDVec& e) {
        const SDVec d = e - s;
        double t = dotD(p - s, d) / lengthSqD(d);
        // Clamped so that a point beyond an end of the edge is measured to that end.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return sqrt(lengthSqD(s + d * t - p));
    };
    return fmin(segment(a, b), fmin(segment(b, c), segment(c, a)));
}

// Zero for a point inside the box. Outside, only the part of each coordinate beyond its
// half-extent counts: with half-extents of 0.5, local coordinates (0.9, 0.8, 0.1) exceed by 0.4,
// 0.3 and nothing, which makes 0.5.
double pointBoxDistance(const SDVec& p, const SBaseBox& box, const SDVec& offset)
{
    const SDVec rel = p - (toD(box.centre) + offset);
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double c = dotD(rel, toD(box.axes[k].dir));
        const double outside = fabs(c) - box.axes[k].extent;
        if (outside > 0) {
            sum += outside * outside;
        }
    }
    return sqrt(sum);
}

// How far a contact point may lie from the shapes: the configurations call projections within 1/128
// of each other one feature, measured along the unnormalised axis that gave the first contact.
float featureSlack(const std::vector<CVector>& axes, const std::vector<std::pair<float, float>>& intervals0,
                   const std::vector<std::pair<float, float>>& intervals1, const CVector& motion, int* winner = nullptr)
{
    // Below the start time of 0, so the first axis is taken even if its intervals already overlap
    // at the start.
    float best = -1.0f;
    float length = 1.0f;
    for (size_t i = 0; i < axes.size(); ++i) {
        // Each axis gets a fresh interval and is judged alone. Contact begins when the last axis
        // closes its gap, so the axis with the latest entry time is the one that gave it; equal
        // times keep the earlier axis.
        float tFirst = 0.0f;
        float tLast = 3.40282347e38f;
        axisTest(tFirst, tLast, &motion.x, &axes[i].x, intervals0[i].first, intervals0[i].second, intervals1[i].first,
                 intervals1[i].second, 1.0f);
        if (tFirst > best) {
            best = tFirst;
            length = axes[i].length();
            if (winner != nullptr) {
                *winner = static_cast<int>(i);
            }
        }
    }
    // 0.0078125 is 1/128 measured along the axis, so dividing by the axis length turns it into a
    // distance. A unit axis gives 0.0166, one of length 0.1 gives 0.157.
    return 1e-3f + 2.0f * 0.0078125f / length;
}

std::vector<CVector> triTriAxes(const SEdgeTri& a, const SEdgeTri& b)
{
    std::vector<CVector> axes = {a.normal()};
    const CVector na = a.normal();
    const CVector nb = b.normal();
    // Compares the squared sine of the angle between the normals with 1.19e-7, so triangles within
    // about 0.02 degrees of parallel count as coplanar. These get the in-plane edge normals
    // instead of the edge pairs. The axes are left unnormalised because featureSlack needs their
    // length.
    if (na.crossProduct(nb).lengthSq() < 1.1920929e-7f * na.lengthSq() * nb.lengthSq()) {
        for (int k = 0; k < 3; ++k) {
            axes.push_back(na.crossProduct(a.getEdge(k)));
        }
        for (int k = 0; k < 3; ++k) {
            axes.push_back(nb.crossProduct(b.getEdge(k)));
        }
        return axes;
    }
    axes.push_back(nb);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            axes.push_back(a.getEdge(i).crossProduct(b.getEdge(j)));
        }
    }
    return axes;
}

float triTriSlack(const SEdgeTri& a, const SEdgeTri& b, const CVector& motion)
{
    const std::vector<CVector> axes = triTriAxes(a, b);
    std::vector<std::pair<float, float>> ia;
    std::vector<std::pair<float, float>> ib;
    for (const CVector& axis : axes) {
        float lo;
        float hi;
        projectTri(a, axis.x, axis.y, axis.z, lo, hi);
        ia.push_back({lo, hi});
        projectTri(b, axis.x, axis.y, axis.z, lo, hi);
        ib.push_back({lo, hi});
    }
    // featureSlack takes the motion of the shape behind the second list of intervals. Here the
    // first triangle is the one that moves, so the sign is turned; triBoxSlack lists the moving
    // box second and passes its motion as it is.
    return featureSlack(axes, ia, ib, -motion);
}

float triBoxSlack(const SEdgeTri& tri, const SBaseBox& box, const CVector& motion)
{
    // The order of this list matters: 0 is the normal, 1 to 3 the box axes, 4 to 12 the edge
    // products and 13 to 15 the motion products. The index of the winning axis is decoded from it
    // at the end.
    std::vector<CVector> axes = {tri.normal()};
    for (int k = 0; k < 3; ++k) {
        axes.push_back(box.axes[k].dir);
    }
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            axes.push_back(tri.getEdge(i).crossProduct(box.axes[k].dir));
        }
    }
    for (int k = 0; k < 3; ++k) {
        // These axes are perpendicular to the motion, so apart from rounding nothing moves along
        // them: the shapes are apart on such an axis the whole way or not at all.
        axes.push_back(motion.crossProduct(box.axes[k].dir));
    }
    std::vector<std::pair<float, float>> it;
    std::vector<std::pair<float, float>> ib;
    for (const CVector& axis : axes) {
        float lo;
        float hi;
        projectTri(tri, axis.x, axis.y, axis.z, lo, hi);
        it.push_back({lo, hi});
        projectBoxMin(box, axis, lo);
        projectBoxMax(box, axis, hi);
        ib.push_back({lo, hi});
    }
    // On an edge-by-box-axis product the box axis is perpendicular only up to rounding, and the absolute
    // test may then take the box's edge along it for one of its ends.
    int winner = 0;
    const float slack = featureSlack(axes, it, ib, motion, &winner);
    // The edge products come in threes for each box axis, so index 8 gives (8 - 4) / 3 = 1, the
    // second axis. Twice the half-extent is the full length of the box's edge along it.
    return winner >= 4 && winner < 13 ? slack + 2.0f * box.axes[(winner - 4) / 3].extent : slack;
}

// The separating-axis overlap is a minimum of functions linear in t, so it is concave: its peak is
// found by ternary search and the first contact by bisection before the peak. Once a step leaves the
// interval as it was, every further step would too.
template <typename F>
double overlapPeak(F overlap, double tMax)
{
    double lo = 0;
    double hi = tMax;
    for (int i = 0; i < 200; ++i) {
        // Each pass drops a third of the interval. On a concave curve the peak cannot lie on the
        // far side of the lower probe, and with equal probes it lies between them, so either end
        // may move.
        const double m1 = lo + (hi - lo) / 3;
        const double m2 = hi - (hi - lo) / 3;
        const double wasLo = lo;
        const double wasHi = hi;
        if (overlap(m1) < overlap(m2)) {
            lo = m1;
        } else {
            hi = m2;
        }
        if (lo == wasLo && hi == wasHi) {
            break;
        }
    }
    return 0.5 * (lo + hi);
}

// The first time in [0, tMax] at which overlap(t) > 0, or -1; with peakAt, where the overlap peaks.
template <typename F>
double firstContact(F overlap, double tMax, double* peakAt = nullptr)
{
    // The caller must rule out an overlap at time 0 first. The bisection takes it that there is
    // none at the lower end and would otherwise close in on 0 and return a tiny positive time.
    const double peak = overlapPeak(overlap, tMax);
    if (peakAt != nullptr) {
        *peakAt = peak;
    }
    // If even the peak shows no overlap, the shapes do not meet within the time given.
    if (overlap(peak) <= 0) {
        return -1;
    }
    double lo = 0;
    double hi = peak;
    // The lower end stays without overlap and the upper end with it, so returning the upper end
    // gives a time at which the shapes do overlap.
    for (int b = 0; b < 60; ++b) {
        const double m = 0.5 * (lo + hi);
        (overlap(m) > 0 ? hi : lo) = m;
    }
    return hi;
}

}  // namespace

// Mere touching is not an overlap here: a shared edge and a shared vertex both have to give false.
// The side by side pair lies in one plane with 0.1 between x = 2 and x = 2.1. The piercing one
// passes through (0.5, 0.5, 0), inside the base triangle.
TEST(CollideSat, TriangleTriangleHandCases)
{
    const SEdgeTri base = makeEdgeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0));
    struct SCase {
        SEdgeTri other;
        bool overlap;
        const char* what;
    };
    const SCase cases[] = {
        {makeEdgeTri(CVector(2, 0, 0), CVector(0, 2, 0), CVector(1, 1, 3)), false, "a shared edge"},
        {makeEdgeTri(CVector(2, 0, 0), CVector(3, 1, 1), CVector(3, -1, 1)), false, "a shared vertex"},
        {makeEdgeTri(CVector(0.5f, 0.5f, 0), CVector(3, 0.5f, 0), CVector(0.5f, 3, 0)), true, "coplanar overlap"},
        {makeEdgeTri(CVector(2.1f, 0, 0), CVector(4, 0, 0), CVector(2.1f, 2, 0)), false, "coplanar side by side"},
        {makeEdgeTri(CVector(0.5f, 0.5f, -1), CVector(0.5f, 0.5f, 1), CVector(1, 0.5f, 1)), true, "piercing"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(testTriTri(base, c.other), c.overlap) << c.what;
    }
    SCollisionTri line;
    line.setVertex(0, CVector(0, 0, 0));
    line.setVertex(1, CVector(1, 1, 0));
    // Three points on one line have no normal. The call must say so and leave a zero vector
    // behind.
    line.setVertex(2, CVector(3, 3, 0));
    EXPECT_FALSE(computeNormal(line));
    EXPECT_EQ(line.normal(), CVector(0, 0, 0));
}

// A configuration describes how a shape lies along an axis: which corners share the low end, which
// the high end, and the range between. The same config object is filled again by each call, so a
// value left over from the call before would show up as a mismatch.
TEST(CollideSat, TriangleConfigurationsAndBoxFeatures)
{
    SContactConfig config;
    const SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0));
    const float edgeOn[3] = {0, 0, 1};
    getTriConfig(config, tri, edgeOn);
    EXPECT_EQ(config.map, SContactConfig::kTriFace);
    // The projections are 0, 0 and 2: vertices 0 and 1 form the low edge and vertex 2 stands alone
    // at the high end. The triangle lies in z = 0, so the last component adds nothing.
    const float lowPair[3] = {0, 1, 0.004f};
    getTriConfig(config, tri, lowPair);
    EXPECT_EQ(config.map, SContactConfig::kTriEdgeVertex);
    EXPECT_EQ(config.index[2], 2);
    // The projections are 0, -2 and -2, so the edge from vertex 1 to vertex 2 is at the low end
    // and the lone vertex 0 goes into slot 2.
    const float edgeFirst[3] = {-1, -1, 0};
    getTriConfig(config, tri, edgeFirst);
    EXPECT_EQ(config.map, SContactConfig::kTriEdgeVertex);
    EXPECT_EQ(config.index[2], 0);
    EXPECT_EQ(config.min, -2.0f);
    // The mirror image of the axis before: vertex 0 is low at 0 and the opposite edge high at 2,
    // so the lone vertex is now found in slot 0.
    const float vertexFirst[3] = {1, 1, 0};
    getTriConfig(config, tri, vertexFirst);
    EXPECT_EQ(config.map, SContactConfig::kTriVertexEdge);
    EXPECT_EQ(config.index[0], 0);
    EXPECT_EQ(config.max, 2.0f);
    // The projections 0, 2 and 4 all differ, so the slots list the three vertices from lowest to
    // highest.
    const float skew[3] = {1, 2, 0};
    getTriConfig(config, tri, skew);
    EXPECT_EQ(config.map, SContactConfig::kTriVertexVertex);
    EXPECT_EQ(config.index[0], 0);
    EXPECT_EQ(config.index[1], 1);
    EXPECT_EQ(config.index[2], 2);

    const SBaseBox box = axisBox(CVector(0, 0, 0), 1, 2, 3);
    struct SCase {
        CVector axis;
        int map;
        int index[8];
        float max;
    };
    // The low side comes first in the slots and the high side last. In a corner's number bit 0
    // stands for +x, bit 1 for +y and bit 2 for +z, so axis (1, -1, 1) has corner 2 lowest and
    // corner 5 highest. The maximum adds up the half-extents weighted by the axis: (0, 1, 1) gives
    // 2 + 3 = 5.
    const SCase cases[] = {
        {CVector(0, 0, 1), SContactConfig::kBoxFace, {0, 1, 3, 2, 6, 7, 5, 4}, 3.0f},
        {CVector(0, 0, -1), SContactConfig::kBoxFace, {6, 7, 5, 4, 0, 1, 3, 2}, 3.0f},
        {CVector(0, 1, 0), SContactConfig::kBoxFace, {4, 5, 1, 0, 2, 3, 7, 6}, 2.0f},
        {CVector(1, 0, 0), SContactConfig::kBoxFace, {0, 2, 6, 4, 5, 7, 3, 1}, 1.0f},
        {CVector(0, 1, 1), SContactConfig::kBoxEdge, {0, 1, 0, 0, 0, 0, 6, 7}, 5.0f},
        {CVector(1, 0, -1), SContactConfig::kBoxEdge, {4, 6, 0, 0, 0, 0, 1, 3}, 4.0f},
        {CVector(-1, 1, 0), SContactConfig::kBoxEdge, {1, 5, 0, 0, 0, 0, 2, 6}, 3.0f},
        {CVector(1, -1, 1), SContactConfig::kBoxVertex, {2, 0, 0, 0, 0, 0, 0, 5}, 6.0f},
    };
    for (const SCase& c : cases) {
        getBoxConfig(config, box, &c.axis.x);
        EXPECT_EQ(config.map, c.map) << c.axis.x << " " << c.axis.y << " " << c.axis.z;
        // Slots that a configuration does not fill are not compared: a face uses all eight, an
        // edge slots 0, 1, 6 and 7, and a vertex only slots 0 and 7. The extra condition in the
        // loop takes out slot 1 for the vertex.
        const int used[8] = {1, 1, c.map == SContactConfig::kBoxFace, c.map == SContactConfig::kBoxFace,
                             c.map == SContactConfig::kBoxFace, c.map == SContactConfig::kBoxFace, c.map != SContactConfig::kBoxVertex, 1};
        for (int i = 0; i < 8; ++i) {
            if (used[i] != 0 && !(c.map == SContactConfig::kBoxVertex && i != 0 && i != 7)) {
                EXPECT_EQ(config.index[i], c.index[i]) << "slot " << i;
            }
        }
        EXPECT_EQ(config.max, c.max);
        // The box is centred on the origin, so its range is symmetric on each axis.
        EXPECT_EQ(config.min, -c.max);
        EXPECT_EQ(config.mid, 1.17549435e-38f);
    }
}

TEST(CollideSat, AxisTestsNarrowTheContactInterval)
{
    SPrimPrimAS as;
    // The record starts with a side other than the one expected below and an open time interval,
    // so that a change can be seen.
    as.side = 2;
    as.tFirst = 0.0f;
    as.tLast = 3.40282347e38f;
    const float motion[3] = {0, 0, -4};
    SContactConfig lower;
    lower.min = 0.0f;
    lower.max = 1.0f;
    SContactConfig upper;
    upper.min = 3.0f;
    upper.max = 4.0f;
    upper.map = 99;
    const float first[3] = {0, 0, 1};
    const float second[3] = {0, 0, 1};
    // The upper interval [3, 4] comes down at speed 4 onto [0, 1]. The gap of 2 closes after 0.5,
    // and the top end passes the bottom one after 4 / 4 = 1.
    ASSERT_TRUE(axisFind(as, motion, first, lower, upper, 1.0f));
    EXPECT_EQ(as.tFirst, 0.5f);
    EXPECT_EQ(as.tLast, 1.0f);
    EXPECT_EQ(as.side, 1);
    // Changed so that the record shows which call wrote it. The second axis gives the same times,
    // so 99 must survive.
    upper.map = 42;
    ASSERT_TRUE(axisFind(as, motion, second, lower, upper, 1.0f));
    EXPECT_EQ(as.config1.map, 99) << "the earlier axis keeps the record on equal times";
    // The same contact at 0.5 is refused when the time allowed ends at 0.25.
    EXPECT_FALSE(axisFind(as, motion, first, lower, upper, 0.25f));

    float tFirst = 0.0f;
    float tLast = 3.40282347e38f;
    const float still[3] = {0, 0, 0};
    EXPECT_FALSE(axisTest(tFirst, tLast, still, first, 0, 1, 3, 4, 1.0f)) << "apart and not moving";
    // Without motion an overlap lasts for ever, so the test passes and leaves the end time as it
    // was.
    EXPECT_TRUE(axisTest(tFirst, tLast, still, first, 0, 1, 0.5f, 4, 1.0f)) << "overlapping and not moving";
    EXPECT_EQ(tLast, 3.40282347e38f);
    const float up[3] = {0, 0, 4};
    EXPECT_FALSE(axisTest(tFirst, tLast, up, first, 0, 1, 3, 4, 1.0f)) << "moving apart";
}

TEST(CollideSat, BoxAgainstTriangleHandCases)
{
    // The order of the vertices makes the normal point up, and the expected contact normals follow
    // it.
    const SEdgeTri level = makeEdgeTri(CVector(-5, 0, -5), CVector(-5, 0, 5), CVector(5, 0, -5));
    ASSERT_EQ(level.normal(), CVector(0, 1, 0));
    const SBaseBox box = axisBox(CVector(-1, 2, -1), 0.5f, 0.5f, 0.5f);
    const float drop[3] = {0, -4, 0};
    SCollidePointList out;
    float tFirst;
    float tLast;
    // The box's bottom is at 2 - 0.5 = 1.5 and falls at speed 4, so it lands at 0.375. The longest
    // side of the triangle runs along x + z = 0, while the box reaches x + z = -1 at most. Its
    // bottom face therefore fits inside the triangle, and its four corners are the contacts.
    ASSERT_EQ(intersectTriBox(level, box, drop, 1.0f, out, &tFirst, &tLast), 1);
    EXPECT_FLOAT_EQ(tFirst, 0.375f);
    ASSERT_EQ(out.count, 4) << "the triangle clipped by the box's bottom face";
    for (int i = 0; i < out.count; ++i) {
        EXPECT_NEAR(out.point[i].y, 0.0f, 1e-6f);
        EXPECT_NEAR(fabsf(out.point[i].x + 1.0f), 0.5f, 1e-5f);
        expectNear(out.normal[i], CVector(0, 1, 0), 1e-6f);
    }
    EXPECT_GE((box.centre - out.point[0]).dotProduct(out.normal[0]), 0.0f) << "from the triangle to the box";

    // A marker value. The box spans y from -0.3 to 0.7 and overlaps from the start, which returns
    // 2 and must not touch the list.
    out.count = 77;
    const SBaseBox sunk = axisBox(CVector(-1, 0.2f, -1), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(intersectTriBox(level, sunk, drop, 1.0f, out, &tFirst, &tLast), 2);
    EXPECT_EQ(out.count, 77) << "an overlap at the start leaves the list alone";

    const float slide[3] = {3, 0, 0};
    EXPECT_EQ(intersectTriBox(level, box, slide, 1.0f, out, &tFirst, &tLast), 0);

    // Beyond the hypotenuse: only an in-plane edge normal separates it.
    const SBaseBox beside = axisBox(CVector(3, 2, 3), 0.5f, 0.5f, 0.5f);
    // The box has x + z of at least 5 and passes the triangle on its way down, although in height
    // it reaches the plane at 0.375 just as before.
    EXPECT_EQ(intersectTriBox(level, beside, drop, 1.0f, out, &tFirst, &tLast), 0);

    // A box corner first: one point, the vertex.
    SBaseBox tilted;
    // The y parts of the three axes are -1/3, 2/3 and 2/3. None is zero, so no face or edge is
    // level and a single corner is lowest, at 3 - 0.5 * 5/3 = 2.167.
    tilted.axes[0] = {CVector(2, -1, 2) * (1.0f / 3.0f), 0.5f};
    tilted.axes[1] = {CVector(2, 2, -1) * (1.0f / 3.0f), 0.5f};
    tilted.axes[2] = {CVector(-1, 2, 2) * (1.0f / 3.0f), 0.5f};
    tilted.centre = CVector(-1, 3, -1);
    ASSERT_EQ(intersectTriBox(level, tilted, drop, 1.0f, out, &tFirst, &tLast), 1);
    ASSERT_EQ(out.count, 1);
    EXPECT_NEAR(out.point[0].y, 0.0f, 1e-5f);
}

// Every fourth case is forced into one plane, which random corners would hardly ever produce. The
// two kinds have different references: the sign of the least overlap for coplanar pairs, edge
// crossings for the rest.
TEST(CollideSat, BooleanTriangleTestMatchesADoubleReference)
{
    const uint64_t seed = 1111;
    CTestRandom random(seed);
    int checked = 0;
    int overlapping = 0;
    for (int i = 0; i < 6000; ++i) {
        const bool coplanar = (i % 4) == 0;
        const SEdgeTri a = makeEdgeTri(random.vector(-1, 1), random.vector(-1, 1), random.vector(-1, 1));
        SEdgeTri b;
        if (coplanar) {
            // Three points in a's plane.
            const CVector u = a.getEdge(0);
            // The normal crossed with an edge gives a second direction in the plane of a, so any
            // mix of u and v added to a vertex stays in that plane up to rounding.
            const CVector v = a.normal().crossProduct(u);
            auto inPlane = [&]() { return a.vertex(0) + u * random.uniform(-1.5f, 1.5f) + v * random.uniform(-1.5f, 1.5f); };
            b = makeEdgeTri(inPlane(), inPlane(), inPlane());
        } else {
            b = makeEdgeTri(random.vector(-1, 1), random.vector(-1, 1), random.vector(-1, 1));
        }
        if (a.isSuspicious() || b.isSuspicious()) {
            continue;
        }
        const double overlap = triTriOverlap(a, b, SDVec{0, 0, 0});
        // This close to touching, rounding in float may decide either way, so the case is not
        // judged.
        if (fabs(overlap) < 1e-3) {
            continue;
        }
        bool reference = overlap > 0;
        if (!coplanar) {
            // Non-coplanar triangles meet exactly when an edge of one crosses the other.
            reference = false;
            // Edges of both triangles have to be tried, because one triangle can pierce the other
            // without any of its own edges being crossed.
            for (int k = 0; k < 3; ++k) {
                reference = reference ||
                            segmentCrossesTriangle(toD(a.vertex(k)), toD(a.getEdge(k)), toD(b.vertex(0)), toD(b.vertex(1)),
                                                   toD(b.vertex(2))) ||
                            segmentCrossesTriangle(toD(b.vertex(k)), toD(b.getEdge(k)), toD(a.vertex(0)), toD(a.vertex(1)),
                                                   toD(a.vertex(2)));
            }
        }
        ASSERT_EQ(testTriTri(a, b), reference) << "seed " << seed << " case " << i;
        ++checked;
        overlapping += reference ? 1 : 0;
    }
    // The filters above drop cases. These counts make sure that at least half of the 6000 remain
    // and that overlapping pairs are well represented among them.
    EXPECT_GT(checked, 3000);
    EXPECT_GT(overlapping, 500);
}

TEST(CollideSat, MovingFirstContactsMatchSamplingWithContactPointsOnBothShapes)
{
    const uint64_t seed = 2222;
    CTestRandom random(seed);
    int triangles = 0;
    int boxes = 0;
    // Compared again at the end. The lists made by the slack helpers are released within each
    // pass, so the number of blocks has to come back to this value.
    const size_t blocksBefore = heapBlocksInUse();
    for (int i = 0; i < 1500; ++i) {
        const SEdgeTri b = makeEdgeTri(random.vector(-1, 1), random.vector(-1, 1), random.vector(-1, 1));
        const CVector start = random.unitVector() * 3.0f;
        // Aims from 3 units out at a point near the origin and carries on past it. The target is
        // reached at 1 / 1.6 = 0.625, so a meeting tends to fall within the allowed time of 1.
        const CVector motion = (random.vector(-0.6f, 0.6f) - start) * 1.6f;
        if (b.isSuspicious()) {
            continue;
        }

        // A triangle moving against b.
        const SEdgeTri a = makeEdgeTri(start + random.vector(-0.7f, 0.7f), start + random.vector(-0.7f, 0.7f),
                                   start + random.vector(-0.7f, 0.7f));
        if (!a.isSuspicious()) {
            auto overlap = [&](double t) { return triTriOverlap(a, b, toD(motion) * t); };
            double peak = 0;
            // An overlap at the start sets the reference to -1 without a search. Neither branch
            // below then judges the case, as the second one also asks for a gap at time 0.
            const double reference = overlap(0) > 0 ? -1 : firstContact(overlap, 1.0, &peak);
            float tFirst;
            float tLast;
            const bool hit = testTriTri(a, b, &motion.x, 1.0f, &tFirst, &tLast);
            SCollidePointList out;
            float tFirst2 = -1.0f;
            const int contact = intersectTriTri(a, b, &motion.x, 1.0f, out, &tFirst2, nullptr);
            // The overlap must grow beyond 1e-5 within 1e-3 of the first contact. A grazing touch
            // does not, and float might miss it.
            if (reference > 0 && overlap(fmin(reference + 1e-3, 1.0)) > 1e-5) {
                ++triangles;
                ASSERT_TRUE(hit) << "seed " << seed << " case " << i;
                ASSERT_NEAR(tFirst, reference, 1e-4) << "seed " << seed << " case " << i;
                ASSERT_EQ(contact, 1) << "seed " << seed << " case " << i;
                ASSERT_NEAR(tFirst2, reference, 1e-4) << "seed " << seed << " case " << i;
                ASSERT_GT(out.count, 0) << "seed " << seed << " case " << i;
                // The contact points belong to the moment of contact, so the moving triangle is
                // shifted there before the distance to it is measured. The other triangle stays
                // where it is.
                const SDVec shift = toD(motion) * tFirst2;
                const double slack = triTriSlack(a, b, motion);
                for (int k = 0; k < out.count; ++k) {
                    const SDVec p = toD(out.point[k]);
                    ASSERT_LT(pointTriangleDistance(p, toD(a.vertex(0)) + shift, toD(a.vertex(1)) + shift,
                                                    toD(a.vertex(2)) + shift),
                              slack)
                        << "seed " << seed << " case " << i << " point " << k;
                    ASSERT_LT(pointTriangleDistance(p, toD(b.vertex(0)), toD(b.vertex(1)), toD(b.vertex(2))), slack)
                        << "seed " << seed << " case " << i << " point " << k;
                }
            } else if (reference < 0 && overlap(0) < 0 && overlap(1.0) < -1e-3) {
                // Never within 2e-3 of touching along the way.
                if (overlap(peak) < -2e-3) {
                    // The branch condition also demands a clear gap at the start and at the end.
                    // Together with the low peak this leaves pairs that stay well apart on the
                    // whole way.
                    ASSERT_FALSE(hit) << "seed " << seed << " case " << i;
                    ASSERT_EQ(contact, 0) << "seed " << seed << " case " << i;
                }
            }
        }

        // A box moving against b.
        const SBaseBox box = randomBox(random, start);
        auto boxOverlap = [&](double t) { return triBoxOverlap(b, box, toD(motion) * t); };
        // A box that overlaps at the start has no first contact to compare, and the bisection
        // needs a start without overlap.
        if (boxOverlap(0) > 0) {
            continue;
        }
        const double reference = firstContact(boxOverlap, 1.0);
        SCollidePointList out;
        float tFirst = -1.0f;
        float tLast;
        const int result = intersectTriBox(b, box, &motion.x, 1.0f, out, &tFirst, &tLast);
        if (reference > 0 && boxOverlap(fmin(reference + 1e-3, 1.0)) > 1e-5) {
            ++boxes;
            ASSERT_EQ(result, 1) << "seed " << seed << " case " << i;
            ASSERT_NEAR(tFirst, reference, 1e-4) << "seed " << seed << " case " << i;
            ASSERT_GT(out.count, 0) << "seed " << seed << " case " << i;
            const SDVec shift = toD(motion) * tFirst;
            const double slack = triBoxSlack(b, box, motion);
            for (int k = 0; k < out.count; ++k) {
                const SDVec p = toD(out.point[k]);
                ASSERT_LT(pointBoxDistance(p, box, shift), slack) << "seed " << seed << " case " << i << " point " << k;
                ASSERT_LT(pointTriangleDistance(p, toD(b.vertex(0)), toD(b.vertex(1)), toD(b.vertex(2))), slack)
                    << "seed " << seed << " case " << i << " point " << k;
                // The line from the box's centre, moved to the time of contact, to the point must
                // not run along the normal, apart from 1e-4 for rounding.
                ASSERT_LE((out.point[k] - box.centre - motion * tFirst).dotProduct(out.normal[k]), 1e-4f)
                    << "seed " << seed << " case " << i << " normals point from the triangle to the box";
            }
        }
    }
    EXPECT_GT(triangles, 100);
    EXPECT_GT(boxes, 100);
    EXPECT_EQ(heapBlocksInUse(), blocksBefore) << "the tests live on the stack";
}

namespace {

// Negative inside. Outside, the excess beyond the side and beyond the cap are combined: 0.3 and
// 0.4 make 0.5. Inside, the nearer of the two surfaces counts: the centre of a cylinder of radius
// 0.5 and half length 1 gives -0.5. The cylinder's origin is the middle of one cap, so half the
// axis is added to reach the centre.
double cylinderSignedDistance(const SDVec& p, const SCollisionCylinder& cyl)
{
    const SDVec centre = toD(cyl.origin + cyl.axis * 0.5f);
    const SDVec rel = p - centre;
    const double axial = dotD(rel, toD(cyl.axisDir));
    const SDVec radialVector = rel - toD(cyl.axisDir) * axial;
    const double radial = sqrt(lengthSqD(radialVector)) - cyl.radius;
    const double along = fabs(axial) - cyl.halfLength;
    const double outsideR = fmax(radial, 0.0);
    const double outsideA = fmax(along, 0.0);
    return sqrt(outsideR * outsideR + outsideA * outsideA) + fmin(fmax(radial, along), 0.0);
}

// The least signed distance from the cylinder of the triangle's points on a grid of `steps` steps
// along two of its edges. A signed distance changes no faster than the point moves (a thousandth
// faster at most for an axis of float length), so a square patch of the grid whose middle lies further
// out than the least distance found by more than the patch's reach holds no nearer point: patches are
// searched from the lowest bound up, and those left once the bounds pass the least found are
// passed over. The least is the least of the whole grid, to the bit.
double nearestOnGrid(const SCollisionTri& tri, const SCollisionCylinder& cyl, int steps)
{
    const SDVec a = toD(tri.vertex(0));
    const SDVec ab = toD(tri.vertex(1)) - a;
    const SDVec ac = toD(tri.vertex(2)) - a;
    // s and t count grid steps along the two edges from vertex 0. A point belongs to the triangle
    // as long as s + t does not exceed steps.
    auto at = [&](double s, double t) { return a + ab * (s / steps) + ac * (t / steps); };
    constexpr int kPatch = 10;
    struct SPatch {
        double bound;
        int s;
        int t;
    };
    std::vector<SPatch> patches;
    for (int s = 0; s <= steps; s += kPatch) {
        for (int t = 0; s + t <= steps; t += kPatch) {
            const double last = kPatch - 1;
            // A patch holds ten grid lines each way, so its last one is nine steps on and its
            // middle 4.5 steps in.
            const SDVec middle = at(s + 0.5 * last, t + 0.5 * last);
            double reach = 0;
            for (int corner = 0; corner < 4; ++corner) {
                const SDVec p = at(s + (corner & 1) * last, t + (corner >> 1) * last);
                // The farthest corner bounds the distance from the middle to any grid point of the
                // patch.
                reach = fmax(reach, sqrt(lengthSqD(p - middle)));
            }
            // The factor 1.001 allows for an axis direction that is not quite of unit length, and
            // 1e-9 for rounding. A larger bound could skip the patch that holds the least value.
            patches.push_back({cylinderSignedDistance(middle, cyl) - 1.001 * reach - 1e-9, s, t});
        }
    }
    std::sort(patches.begin(), patches.end(), [](const SPatch& x, const SPatch& y) { return x.bound < y.bound; });
    double nearest = 1e300;
    for (const SPatch& patch : patches) {
        // The patches are sorted by bound, so once one cannot beat the least value found, none
        // after it can either.
        if (patch.bound >= nearest) {
            break;
        }
        for (int s = patch.s; s < patch.s + kPatch && s <= steps; ++s) {
            // A patch on the long side sticks out of the triangle, and the second condition leaves
            // those points out.
            for (int t = patch.t; t < patch.t + kPatch && s + t <= steps; ++t) {
                nearest = fmin(nearest, cylinderSignedDistance(at(s, t), cyl));
            }
        }
    }
    return nearest;
}

}  // namespace

TEST(CollideSat, CylinderAgainstTriangle)
{
    const SSpaceTri level = spaceTri(CVector(-10, 0, -10), CVector(-10, 0, 10), CVector(10, 0, -10));
    SAxisResult result;
    const float d = 0.05f;
    // The half length is 1 and the centre is at 0.95, so the lower cap lies 0.05 under the
    // triangle. The triangle's normal is then the axis of least depth.
    const SCollisionCylinder upright = cylinderAt(CVector(-2, 1.0f - d, -2), CVector(0, 1, 0), 1.0f, 0.5f);
    ASSERT_TRUE(findAxisTriCyl(result, level, upright));
    EXPECT_EQ(result.type, SAxisResult::kTriNormal);
    EXPECT_NEAR(result.depth, d, 1e-5f);
    EXPECT_EQ(result.axis, CVector(0, 1, 0));
    // With this tilt the lowest point is 0.8 * 1 + 0.6 * 0.5 = 1.1 below the centre, far above the
    // plane.
    const SCollisionCylinder far = cylinderAt(CVector(-2, 5, -2), CVector(0.6f, 0.8f, 0), 1.0f, 0.5f);
    EXPECT_FALSE(findAxisTriCyl(result, level, far));
    // Lying on its side, the cylinder reaches one radius down: 0.5 - 0.4 gives a depth of 0.1.
    const SCollisionCylinder lying = cylinderAt(CVector(-2, 0.4f, -2), CVector(1, 0, 0), 1.0f, 0.5f);
    ASSERT_TRUE(findAxisTriCyl(result, level, lying));
    EXPECT_NEAR(result.depth, 0.1f, 1e-5f);

    const uint64_t seed = 3333;
    CTestRandom random(seed);
    int overlapping = 0;
    int separated = 0;
    for (int i = 0; i < 400; ++i) {
        const SSpaceTri tri = spaceTri(random.vector(-1.5f, 1.5f), random.vector(-1.5f, 1.5f), random.vector(-1.5f, 1.5f));
        if (tri.isSuspicious()) {
            continue;
        }
        const SCollisionCylinder cyl =
            cylinderAt(random.vector(-1, 1), random.unitVector(), random.uniform(0.2f, 1.0f), random.uniform(0.2f, 0.8f));
        // The triangle's nearest sampled point; a grid fine enough that the true minimum is within 0.01.
        const double nearest = nearestOnGrid(tri, cyl, 300);
        SAxisResult out;
        const bool hit = findAxisTriCyl(out, tri, cyl);
        // The grid's least value is never below the true one, so a negative result proves an
        // overlap. On the other side the grid may miss the nearest point by a little, hence the
        // wider margin of 0.02. Cases in between are not judged.
        if (nearest < -0.01) {
            ++overlapping;
            ASSERT_TRUE(hit) << "seed " << seed << " case " << i;
            ASSERT_GE(out.depth, 0.0f) << "seed " << seed << " case " << i;
            ASSERT_NEAR(out.axis.lengthSq(), 1.0f, 1e-4f) << "seed " << seed << " case " << i;
        } else if (nearest > 0.02) {
            ++separated;
            ASSERT_FALSE(hit) << "seed " << seed << " case " << i << " nearest " << nearest;
        }
    }
    EXPECT_GT(overlapping, 50);
    EXPECT_GT(separated, 50);
}

// The reference walks around the ellipse in 50000 steps and keeps the least distance to the point.
// The ellipse is centred on the origin and its two axes are at right angles. Either one may be the
// longer.
TEST(CollideSat, EllipseDistanceMatchesDenseSampling)
{
    const uint64_t seed = 4444;
    CTestRandom random(seed);
    for (int i = 0; i < 300; ++i) {
        SEllipse ellipse;
        const float angle = random.uniform(0, 6.2831853f);
        ellipse.centre[0] = 0;
        ellipse.centre[1] = 0;
        ellipse.axisA[0] = cosf(angle);
        ellipse.axisA[1] = sinf(angle);
        ellipse.axisB[0] = -sinf(angle);
        ellipse.axisB[1] = cosf(angle);
        ellipse.a = random.uniform(0.3f, 2.0f);
        ellipse.b = random.uniform(0.3f, 2.0f);
        const float point[2] = {random.uniform(-3, 3), random.uniform(-3, 3)};
        double best = 1e300;
        const int samples = 50000;
        for (int s = 0; s < samples; ++s) {
            const double theta = 6.283185307179586 * s / samples;
            const double x = ellipse.a * cos(theta) * ellipse.axisA[0] + ellipse.b * sin(theta) * ellipse.axisB[0];
            const double y = ellipse.a * cos(theta) * ellipse.axisA[1] + ellipse.b * sin(theta) * ellipse.axisB[1];
            best = fmin(best, hypot(point[0] - x, point[1] - y));
        }
        // The point in the ellipse's own axes. The sum of the squared, scaled coordinates is below
        // 1 inside the curve.
        const double u = point[0] * ellipse.axisA[0] + point[1] * ellipse.axisA[1];
        const double v = point[0] * ellipse.axisB[0] + point[1] * ellipse.axisB[1];
        const bool inside = u * u / (ellipse.a * ellipse.a) + v * v / (ellipse.b * ellipse.b) < 1.0;
        float nearest[2];
        float normal[2];
        // The last argument selects the starting side of the search: 0 is the point's own side, 1
        // the second start. The result is signed, so a point inside is compared with the negative
        // of the sampled distance.
        const float outer = distPtEll(point, ellipse, nearest, normal, 0);
        if (!inside) {
            ASSERT_NEAR(outer, best, 1e-4) << "seed " << seed << " case " << i;
            ASSERT_NEAR(hypot(normal[0], normal[1]), 1.0, 1e-5);
            // Outside, the normal has to point from the nearest point of the curve towards the
            // query point.
            ASSERT_GT(normal[0] * (point[0] - nearest[0]) + normal[1] * (point[1] - nearest[1]), 0.0f);
            continue;
        }
        // Inside, the search from the point's own side finds the nearest point too; the second start
        // finds another stationary point, or gives the point itself back when it finds none.
        ASSERT_NEAR(outer, -best, 1e-4) << "seed " << seed << " case " << i;
        const float inner = distPtEll(point, ellipse, nearest, normal, 1);
        // The second start may end at the point itself, with distance 0, or at a stationary point.
        // The latter cannot be nearer than the best sample, apart from 1e-4 of tolerance.
        ASSERT_TRUE(fabsf(inner) < 1e-6f || fabsf(inner) + 1e-4 >= best) << "seed " << seed << " case " << i;
    }
}
