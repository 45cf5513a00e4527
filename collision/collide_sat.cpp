/*
 * Looks for a gap between two convex shapes by projecting both onto candidate axes. The moving
 * tests build an axis list, project each shape and pass the intervals through narrowByAxis, which
 * shrinks a shared range of contact times; the last axis to raise tFirst leaves its projections in
 * the search state. The contact builders read that state to choose the touching features, so they
 * need a search that ended without a gap. The cylinder test has no motion: it keeps the axis of
 * smallest depth, seeded by the triangle normal and replaced when a shallower one turns up.
 */
#include "collision/collide_sat.h"

#include "collision/collide_clip.h"
#include "collision/collide_distance.h"
#include "physics/collide_cylinder_cylinder.h"

#include <cmath>

namespace {

// Projections this close count as one feature, in the units of the (unnormalised) axis.
constexpr float kFeatureTolerance = 0.0078125f;
// At or above this absolute cosine the cylinder axis and the triangle normal count as one
// direction, and findAxisTriCyl drops both the separate cylinder-axis test and the edge loop.
constexpr float kNearlyAxial = 0.99999976f;
// A squared length, so it stands for 0.01. It bounds the axis-to-triangle distance and also the
// cross products that are too short to give a direction.
constexpr float kTouchSq = 1e-4f;
// Widens the early-out comparisons of findAxisTriCyl, so that a borderline edge is still tested.
constexpr float kRimMargin = 0.01f;

// Reads three consecutive floats. The callers pass &axis.x, so x, y and z of CVector have to lie
// next to each other in that order.
CVector vec(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

void triInterval(const SCollisionTri& tri, const CVector& axis, float& lo, float& hi)
{
    projectTri(tri, axis.x, axis.y, axis.z, lo, hi);
}

// The candidate axes of two triangles in the order every triangle test uses: edge products
// (i, j) with i fastest, or the six in-plane edge normals of coplanar triangles.
int edgeProductAxes(const SEdgeTri& a, const SEdgeTri& b, CVector* axes)
{
    int count = 0;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            // Nearly parallel edges give a product close to zero; it is stored all the same and
            // the callers have to cope with it. The order matters to axisFind, where the earlier
            // of two axes with equal times keeps the record.
            axes[count++] = a.getEdge(i).crossProduct(b.getEdge(j));
        }
    }
    return count;
}

int inPlaneAxes(const SEdgeTri& a, const SEdgeTri& b, CVector* axes)
{
    const CVector na = a.normal();
    const CVector nb = b.normal();
    for (int k = 0; k < 3; ++k) {
        // Normal cross edge lies in the triangle's plane at right angles to the edge. Both
        // triangles contribute, since the separating edge may belong to either.
        axes[k] = na.crossProduct(a.getEdge(k));
        axes[3 + k] = nb.crossProduct(b.getEdge(k));
    }
    return 6;
}

// The axes of the moving triangle tests: a's normal, then b's normal and the edge products, or for
// (relatively) coplanar triangles the six in-plane edge normals without b's normal.
int movingTriTriAxes(const SEdgeTri& a, const SEdgeTri& b, CVector* axes)
{
    const CVector na = a.normal();
    const CVector nb = b.normal();
    axes[0] = na;
    // The left side is both squared lengths times the squared sine of the angle, so the test
    // depends on the angle alone. A zero normal gives 0 < 0, which is false, and takes the
    // edge-product branch. The result is 7 or 11 axes, and the caller's array must hold 11.
    if (na.crossProduct(nb).lengthSq() < kCollideEpsilon * na.lengthSq() * nb.lengthSq()) {
        return 1 + inPlaneAxes(a, b, axes + 1);
    }
    axes[1] = nb;
    return 2 + edgeProductAxes(a, b, axes + 2);
}

void addPoint(SCollidePointList& out, const CVector& p, const CVector& n)
{
    out.add(p, n);
}

SBaseSeg segment(const CVector& from, const CVector& to)
{
    SBaseSeg s;
    s.origin = from;
    // dir is the full difference, not a unit vector, so origin + dir is the far end.
    s.dir = to - from;
    return s;
}

}  // namespace

bool computeNormal(SCollisionTri& triangle)
{
    return triangle.computeNormal();
}

// Per-axis interval tests ----------------------------------------------------------------------------

namespace {

// The three cases of one axis: primitive 1 below primitive 0, above it, or overlapping now. raised
// becomes 0 or 1 (the side) when the axis strictly raised tFirst, else stays -1.
bool narrowByAxis(float& tFirst, float& tLast, float s, float min0, float max0, float min1, float max1, float tMax,
                  int& raised)
{
    raised = -1;
    // Strict comparisons: intervals that just touch, such as max1 == min0, count as overlapping
    // now and do not raise tFirst.
    if (max1 < min0 || max0 < min1) {
        const bool below = max1 < min0;
        // The gap closes only if primitive 1 moves up from below or down from above. Rejecting
        // zero speed here also keeps the divisions that follow valid.
        if (below ? s <= 0.0f : s >= 0.0f) {
            return false;
        }
        // With primitive 0 at [2, 3], primitive 1 at [0, 1] and s = 2, contact starts at (2 - 1) /
        // 2 = 0.5 and ends at (3 - 0) / 2 = 1.5.
        const float t = below ? (min0 - max1) / s : (max0 - min1) / s;
        if (t > tFirst) {
            tFirst = t;
            raised = below ? 0 : 1;
        }
        if (tFirst > tMax) {
            return false;
        }
        const float tOut = below ? (max0 - min1) / s : (min0 - max1) / s;
        if (tOut < tLast) {
            tLast = tOut;
        }
        // The shapes meet only while every axis overlaps, so an entry on one axis later than the
        // exit on another means they pass each other without contact.
        return tFirst <= tLast;
    }
    // Overlapping already, so only the exit time can change. At zero speed the overlap never ends.
    // A zero axis also ends up here, with both intervals at [0, 0], which is why the moving tests
    // need no check on axis length.
    float tOut;
    if (s > 0.0f) {
        tOut = (max0 - min1) / s;
    } else if (s < 0.0f) {
        tOut = (min0 - max1) / s;
    } else {
        return true;
    }
    if (tOut < tLast) {
        tLast = tOut;
    }
    return tFirst <= tLast;
}

}  // namespace

bool axisTest(float& tFirst, float& tLast, const float* motion, const float* axis, float min0, float max0,
              float min1, float max1, float tMax)
{
    int raised;
    return narrowByAxis(tFirst, tLast, vec(axis).dotProduct(vec(motion)), min0, max0, min1, max1, tMax, raised);
}

bool axisFind(SPrimPrimAS& as, const float* motion, const float* axis, const SContactConfig& c0,
              const SContactConfig& c1, float tMax)
{
    int raised;
    const bool result = narrowByAxis(as.tFirst, as.tLast, vec(axis).dotProduct(vec(motion)), c0.min, c0.max, c1.min,
                                     c1.max, tMax, raised);
    // The record is replaced as soon as tFirst rises, even if this axis then rejects the pair, so
    // it means something only after the whole search has passed.
    if (raised >= 0) {
        as.config0 = c0;
        as.config1 = c1;
        as.side = raised;
        as.axis = vec(axis);
    }
    return result;
}

void getTriConfig(SContactConfig& out, const SCollisionTri& triangle, const float* axis)
{
    const CVector v = vec(axis);
    float p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = triangle.vertex(k).dotProduct(v);
    }
    int order[3];
    sortTriProjections(p, order);
    for (int k = 0; k < 3; ++k) {
        out.index[k] = order[k];
    }
    for (int k = 3; k < 8; ++k) {
        out.index[k] = 0;
    }
    out.min = p[order[0]];
    out.mid = p[order[1]];
    out.max = p[order[2]];
    // The tolerance is applied to neighbours, with the low pair checked first. Projections 0,
    // 0.005 and 1 give an edge at min and a vertex at max; 0, 0.005 and 0.01 do too, because min
    // and max are more than 0.0078125 apart and so do not form a face.
    const bool lowPair = fabsf(out.min - out.mid) <= kFeatureTolerance;
    if (lowPair && fabsf(out.min - out.max) <= kFeatureTolerance) {
        out.map = SContactConfig::kTriFace;
    } else if (lowPair) {
        out.map = SContactConfig::kTriEdgeVertex;
    } else if (fabsf(out.mid - out.max) <= kFeatureTolerance) {
        out.map = SContactConfig::kTriVertexEdge;
    } else {
        out.map = SContactConfig::kTriVertexVertex;
    }
}

void getBoxConfig(SContactConfig& out, const SBaseBox& box, const float* axis)
{
    const CVector D = vec(axis);
    float d[3];
    bool flat[3];
    float half = 0.0f;
    for (int a = 0; a < 3; ++a) {
        d[a] = box.axes[a].dir.dotProduct(D);
        // A box axis nearly perpendicular to D adds nothing to the extent, and its edges project
        // to a point. One flat axis gives an edge, two a face, none a vertex. A zero D makes all
        // three flat and falls into the first face case with a zero-width interval.
        flat[a] = fabsf(d[a]) < kCollideEpsilon;
        if (!flat[a]) {
            half += box.axes[a].extent * fabsf(d[a]);
        }
    }
    auto set4 = [&](bool positive, int a0, int a1, int a2, int a3, int b0, int b1, int b2, int b3) {
        // Each list walks round one face, neighbouring corners differing in a single bit, so the
        // corners keep loop order when they are later used as a clipping rectangle. A negative
        // component swaps the faces at min and max.
        const int first[4] = {a0, a1, a2, a3};
        const int second[4] = {b0, b1, b2, b3};
        for (int i = 0; i < 4; ++i) {
            out.index[i] = positive ? first[i] : second[i];
            out.index[4 + i] = positive ? second[i] : first[i];
        }
        out.map = SContactConfig::kBoxFace;
    };
    // An edge: the pair at min in 0..1 and at max in 6..7, chosen by the signs of the other two axes.
    auto setEdge = [&](bool p, bool q, const int (*pairs)[4]) {
        // For example p true and q false select row 1, which in kEdgesAlong0 puts edge 4-5 at min
        // and edge 2-3 at max.
        const int* row = pairs[(p ? 0 : 2) + (q ? 0 : 1)];
        for (int i = 0; i < 8; ++i) {
            out.index[i] = 0;
        }
        out.index[0] = row[0];
        out.index[1] = row[1];
        out.index[6] = row[2];
        out.index[7] = row[3];
        out.map = SContactConfig::kBoxEdge;
    };
    // Corner numbers hold one bit per box axis (1, 2, 4), set on the side its dir points to. A
    // positive component of D therefore puts corners with that bit clear at min.
    static const int kEdgesAlong0[4][4] = {{0, 1, 6, 7}, {4, 5, 2, 3}, {2, 3, 4, 5}, {6, 7, 0, 1}};
    static const int kEdgesAlong1[4][4] = {{0, 2, 5, 7}, {4, 6, 1, 3}, {1, 3, 4, 6}, {5, 7, 0, 2}};
    static const int kEdgesAlong2[4][4] = {{0, 4, 3, 7}, {2, 6, 1, 5}, {1, 5, 2, 6}, {3, 7, 0, 4}};
    if (flat[0] && flat[1]) {
        half = box.axes[2].extent * fabsf(d[2]);
        set4(d[2] > 0.0f, 0, 1, 3, 2, 6, 7, 5, 4);
    } else if (flat[0] && flat[2]) {
        half = box.axes[1].extent * fabsf(d[1]);
        set4(d[1] > 0.0f, 4, 5, 1, 0, 2, 3, 7, 6);
    } else if (flat[0]) {
        setEdge(d[1] > 0.0f, d[2] > 0.0f, kEdgesAlong0);
    } else if (flat[1] && flat[2]) {
        half = box.axes[0].extent * fabsf(d[0]);
        set4(d[0] > 0.0f, 0, 2, 6, 4, 5, 7, 3, 1);
    } else if (flat[1]) {
        setEdge(d[0] > 0.0f, d[2] > 0.0f, kEdgesAlong1);
    } else if (flat[2]) {
        setEdge(d[0] > 0.0f, d[1] > 0.0f, kEdgesAlong2);
    } else {
        for (int i = 0; i < 8; ++i) {
            out.index[i] = 0;
        }
        // Signs (+, -, +) give corner 2 at min. Subtracting from 7 flips all three bits, so the
        // opposite corner, 5, is at max.
        out.index[0] = (d[0] <= 0.0f ? 1 : 0) + (d[1] <= 0.0f ? 2 : 0) + (d[2] <= 0.0f ? 4 : 0);
        out.index[7] = 7 - out.index[0];
        out.map = SContactConfig::kBoxVertex;
    }
    const float c = box.centre.dotProduct(D);
    out.min = c - half;
    out.max = c + half;
    // A box has no middle projection; the constant only keeps the field from being left unset.
    out.mid = kCollideFloatMinNormal;
}

// Triangle against triangle -------------------------------------------------------------------------

bool testTriTri(const SEdgeTri& a, const SEdgeTri& b)
{
    CVector axes[11];
    axes[0] = a.normal();
    axes[1] = b.normal();
    int count = 2;
    const bool coplanar = axes[0].crossProduct(axes[1]).lengthSq() <= kCollideEpsilon;
    if (!coplanar) {
        count += edgeProductAxes(a, b, axes + count);
    } else {
        count += inPlaneAxes(a, b, axes + count);
    }
    for (int i = 0; i < count; ++i) {
        const CVector& axis = axes[i];
        // Touching counts as separated in this test, so a zero axis, with both intervals at [0,
        // 0], would wrongly split the pair if it were not skipped.
        if (axis.lengthSq() <= kCollideEpsilon) {
            continue;
        }
        float minA;
        float maxA;
        float minB;
        float maxB;
        triInterval(a, axis, minA, maxA);
        triInterval(b, axis, minB, maxB);
        // Coplanar triangles always touch along their normals; only a gap there separates them, and
        // the in-plane edge normals decide the rest.
        const bool normalOfCoplanar = coplanar && i < 2;
        // Two triangles in one plane may both project to [2, 2] on the normal. The >= form would
        // call that a separation, hence the strict form for these two axes.
        if (normalOfCoplanar ? (minA > maxB || minB > maxA) : (minA >= maxB || minB >= maxA)) {
            return false;
        }
    }
    return true;
}

bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, float* tFirstOut,
                float* tLastOut)
{
    float tFirst = 0.0f;
    float tLast = kCollideFloatMax;
    // a is primitive 0 but is the one that moves, while the axis tests expect the motion of
    // primitive 1 relative to primitive 0, so the sign is reversed.
    const float w[3] = {-motion[0], -motion[1], -motion[2]};
    CVector axes[11];
    const int count = movingTriTriAxes(a, b, axes);
    for (int i = 0; i < count; ++i) {
        float minA;
        float maxA;
        float minB;
        float maxB;
        triInterval(a, axes[i], minA, maxA);
        triInterval(b, axes[i], minB, maxB);
        if (!axisTest(tFirst, tLast, w, &axes[i].x, minA, maxA, minB, maxB, tMax)) {
            return false;
        }
    }
    if (tFirstOut != nullptr) {
        *tFirstOut = tFirst;
    }
    if (tLastOut != nullptr) {
        *tLastOut = tLast;
    }
    return true;
}

int intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, SCollidePointList& out,
                    float* tFirstOut, float* tLastOut)
{
    STriTriAS as;
    // Stays 2 unless some axis starts with a gap, so after a successful search 2 means the
    // triangles overlapped from the start.
    as.side = 2;
    as.tFirst = 0.0f;
    as.tLast = kCollideFloatMax;
    as.axis = CVector(0.0f, 0.0f, 0.0f);
    as.tri0 = &a;
    as.tri1 = &b;
    const float w[3] = {-motion[0], -motion[1], -motion[2]};
    CVector axes[11];
    const int count = movingTriTriAxes(a, b, axes);
    for (int i = 0; i < count; ++i) {
        SContactConfig c0;
        SContactConfig c1;
        getTriConfig(c0, a, &axes[i].x);
        getTriConfig(c1, b, &axes[i].x);
        if (!axisFind(as, w, &axes[i].x, c0, c1, tMax)) {
            return 0;
        }
    }
    // The contact points come from a where the axis tests found the first contact.
    SEdgeTri moved = a;
    // Zero when the triangles overlapped at the start, because tFirst is then still 0.
    const CVector displacement = vec(motion) * as.tFirst;
    for (int k = 0; k < 3; ++k) {
        moved.setVertex(k, a.vertex(k) + displacement);
    }
    computeNormal(moved);
    moved.computeEdges();
    // Translation shifts all projections on an axis equally, so the vertex order recorded in
    // config0 also holds for the moved copy. The pointer refers to a local and is good only until
    // this function returns.
    as.tri0 = &moved;
    findTriTriContactSet(out, as, w);
    if (tFirstOut != nullptr) {
        *tFirstOut = as.tFirst;
    }
    if (tLastOut != nullptr) {
        *tLastOut = as.tLast;
    }
    return 1;
}

void findTriTriContactSet(SCollidePointList& out, STriTriAS& as, const float*)
{
    const SEdgeTri& A = *as.tri0;
    const SEdgeTri& B = *as.tri1;
    const CVector nA = A.normal();
    const CVector nB = B.normal();
    const SContactConfig& c0 = as.config0;
    const SContactConfig& c1 = as.config1;
    out.count = 0;
    // The map names give the feature at min first and the one at max second, so kTriEdgeVertex has
    // its single vertex at max.
    auto isVertexAtMax = [](int map) { return map == SContactConfig::kTriEdgeVertex || map == SContactConfig::kTriVertexVertex; };
    auto isVertexAtMin = [](int map) { return map == SContactConfig::kTriVertexEdge || map == SContactConfig::kTriVertexVertex; };
    // Here a's max features (slots 1 and 2) face b's min features (slots 0 and 1). A lone vertex
    // on either side settles the contact as one point; only wider features need clipping or the
    // segment routine.
    if (as.side == 1) {
        if (isVertexAtMax(c0.map)) {
            addPoint(out, A.vertex(c0.index[2]), nB);
        } else if (isVertexAtMin(c1.map)) {
            addPoint(out, B.vertex(c1.index[0]), -nA);
        } else if (c0.map != SContactConfig::kTriVertexEdge) {
            // The vertex cases are used up, so c0 is kTriFace here and c1 is either kTriFace or
            // kTriEdgeVertex.
            if (c1.map != SContactConfig::kTriEdgeVertex) {
                for (int k = 0; k < 3; ++k) {
                    addPoint(out, B.vertex(k), nB);
                }
            } else {
                addPoint(out, B.vertex(c1.index[0]), -nA);
                addPoint(out, B.vertex(c1.index[1]), -nA);
            }
            clipTri(out, A);
        } else if (c1.map != SContactConfig::kTriEdgeVertex) {
            addPoint(out, A.vertex(c0.index[1]), nB);
            addPoint(out, A.vertex(c0.index[2]), nB);
            clipTri(out, B);
        } else {
            contactSgSg(out, segment(A.vertex(c0.index[1]), A.vertex(c0.index[2])),
                        segment(B.vertex(c1.index[0]), B.vertex(c1.index[1])));
        }
        return;
    }
    // The mirror case: b's slots 1 and 2 at max face a's slots 0 and 1 at min.
    if (as.side == 0) {
        if (isVertexAtMax(c1.map)) {
            addPoint(out, B.vertex(c1.index[2]), -nA);
        } else if (isVertexAtMin(c0.map)) {
            addPoint(out, A.vertex(c0.index[0]), nB);
        } else if (c1.map != SContactConfig::kTriVertexEdge) {
            if (c0.map != SContactConfig::kTriEdgeVertex) {
                for (int k = 0; k < 3; ++k) {
                    addPoint(out, B.vertex(k), nB);
                }
                clipTri(out, A);
            } else {
                addPoint(out, A.vertex(c0.index[0]), nB);
                addPoint(out, A.vertex(c0.index[1]), nB);
                clipTri(out, B);
            }
        } else if (c0.map != SContactConfig::kTriEdgeVertex) {
            addPoint(out, B.vertex(c1.index[1]), -nA);
            addPoint(out, B.vertex(c1.index[2]), -nA);
            clipTri(out, A);
        } else {
            contactSgSg(out, segment(A.vertex(c0.index[0]), A.vertex(c0.index[1])),
                        segment(B.vertex(c1.index[1]), B.vertex(c1.index[2])));
        }
        return;
    }
    // No axis raised tFirst, so no pair of features is recorded and the two whole triangles are
    // handed over.
    contactTriTri(out, A, B);
}

// Box against triangle -------------------------------------------------------------------------------

int intersectTriBox(const SEdgeTri& triangle, const SBaseBox& box, const float* motion, float tMax,
                    SCollidePointList& out, float* tFirstOut, float* tLastOut)
{
    SBoxTriAS as;
    as.side = 2;
    as.tFirst = kCollideFloatMinNormal;
    as.tLast = kCollideFloatMax;
    as.axis = CVector(0.0f, 0.0f, 0.0f);
    as.triangle = &triangle;
    as.box = &box;
    // Written before the search, so a caller that gets 0 finds the starting value here. tLastOut
    // is left alone in that case.
    if (tFirstOut != nullptr) {
        *tFirstOut = as.tFirst;
    }
    const CVector n = triangle.normal();
    const CVector m = vec(motion);
    CVector axes[16];
    int count = 0;
    axes[count++] = n;
    for (int k = 0; k < 3; ++k) {
        axes[count++] = box.axes[k].dir;
    }
    int parallel = -1;
    for (int k = 0; k < 3 && parallel < 0; ++k) {
        const float c = n.dotProduct(box.axes[k].dir);
        // Takes n and the box axes as unit vectors, so c * c is 1 when they are parallel. Edge
        // products would then only repeat n or the in-plane edge normals, so three axes replace
        // nine and the total is 10, not 16.
        if (fabsf(1.0f - c * c) < kCollideEpsilon) {
            parallel = k;
        }
    }
    if (parallel < 0) {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i) {
                axes[count++] = triangle.getEdge(i).crossProduct(box.axes[k].dir);
            }
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            axes[count++] = n.crossProduct(triangle.getEdge(i));
        }
    }
    for (int k = 0; k < 3; ++k) {
        // These axes are perpendicular to the motion. The box does not advance along them, so a
        // gap found there can never close. Without motion they are zero and pass.
        axes[count++] = m.crossProduct(box.axes[k].dir);
    }
    for (int i = 0; i < count; ++i) {
        SContactConfig c0;
        SContactConfig c1;
        getTriConfig(c0, triangle, &axes[i].x);
        getBoxConfig(c1, box, &axes[i].x);
        if (!axisFind(as, motion, &axes[i].x, c0, c1, tMax)) {
            return 0;
        }
    }
    if (tFirstOut != nullptr) {
        *tFirstOut = as.tFirst;
    }
    if (tLastOut != nullptr) {
        *tLastOut = as.tLast;
    }
    if (as.side == 2) {
        return 2;
    }
    findBoxTriContactSet(out, as, motion);
    return 1;
}

void findBoxTriContactSet(SCollidePointList& out, SBoxTriAS& as, const float* motion)
{
    const SEdgeTri& tri = *as.triangle;
    const SBaseBox& box = *as.box;
    // The box itself is not moved; boxVertex adds this offset to each corner. The side must be 0
    // or 1 here, as intersectTriBox returns before the call when it is 2.
    const CVector d = vec(motion) * as.tFirst;
    const CVector n = tri.normal();
    const SContactConfig& c0 = as.config0;
    const SContactConfig& c1 = as.config1;
    auto boxVertex = [&](int k) {
        float x;
        float y;
        float z;
        getBoxVertex(x, y, z, box, k);
        return CVector(x, y, z) + d;
    };
    // The features at the meeting ends: side 0 is the box's max against the triangle's min.
    const bool low = as.side == 0;
    const int triVertex = low ? c0.index[0] : c0.index[2];
    const bool triVertexMeets = low ? (c0.map == SContactConfig::kTriVertexEdge || c0.map == SContactConfig::kTriVertexVertex)
                                    : (c0.map == SContactConfig::kTriEdgeVertex || c0.map == SContactConfig::kTriVertexVertex);
    const bool triEdgeMeets = low ? c0.map == SContactConfig::kTriEdgeVertex : c0.map == SContactConfig::kTriVertexEdge;
    const int triEdge0 = low ? c0.index[0] : c0.index[1];
    const int triEdge1 = low ? c0.index[1] : c0.index[2];
    const int boxVertexIndex = low ? c1.index[7] : c1.index[0];
    const int boxEdge0 = low ? c1.index[6] : c1.index[0];
    const int boxEdge1 = low ? c1.index[7] : c1.index[1];
    const int boxFace = low ? 4 : 0;
    SBaseRect face;
    for (int i = 0; i < 4; ++i) {
        // Filled whatever the map is. For an edge or a vertex some slots hold 0, which is still a
        // valid corner, and the rectangle is then not used.
        face.corner[i] = boxVertex(c1.index[boxFace + i]);
    }
    out.count = 0;
    if (triVertexMeets) {
        addPoint(out, tri.vertex(triVertex), n);
    } else if (c1.map == SContactConfig::kBoxVertex) {
        addPoint(out, boxVertex(boxVertexIndex), n);
    } else if (triEdgeMeets) {
        if (c1.map == SContactConfig::kBoxEdge) {
            contactSgSg(out, segment(boxVertex(boxEdge0), boxVertex(boxEdge1)),
                        segment(tri.vertex(triEdge0), tri.vertex(triEdge1)));
        } else {
            addPoint(out, tri.vertex(triEdge0), n);
            addPoint(out, tri.vertex(triEdge1), n);
            clipRect(out, face);
        }
    } else if (c1.map == SContactConfig::kBoxEdge) {
        addPoint(out, boxVertex(boxEdge0), n);
        addPoint(out, boxVertex(boxEdge1), n);
        clipTri(out, tri);
    } else {
        for (int k = 0; k < 3; ++k) {
            addPoint(out, tri.vertex(k), n);
        }
        clipRect(out, face);
    }
    // Clipping can leave no points, and the step below needs the first one to orient the normal.
    if (out.count <= 0) {
        return;
    }
    // Replaces the normals stored with the points so far, which were provisional.
    CVector N = as.axis;
    collide_Normalize(N.x, N.y, N.z);
    // The box's starting centre is good enough: on the recorded axis the box began wholly on one
    // side of the triangle, and it only came closer, so the sign is the same as at contact.
    if ((out.point[0] - box.centre).dotProduct(N) > 0.0f) {
        N = -N;
    }
    for (int i = 0; i < out.count; ++i) {
        out.normal[i] = N;
    }
}

// Cylinder against triangle -------------------------------------------------------------------------

namespace {

// The edge or corner a closest triangle point lies on, from its weights of vertices 1 and 2; 0 inside.
u32 closestFeature(float s, float u)
{
    // Corners are tested before edges because two conditions hold there. Weights s = 1, u = 0
    // satisfy onEdge0 and onEdge1 and give vertex 1, while s = u = 0.5 satisfies only onEdge1.
    const bool onEdge0 = u <= 0.0f;
    const bool onEdge1 = s + u >= 1.0f;
    const bool onEdge2 = s <= 0.0f;
    if (onEdge2 && onEdge0) {
        return kTriVertexFlag0;
    }
    if (onEdge0 && onEdge1) {
        return kTriVertexFlag0 << 1;
    }
    if (onEdge1 && onEdge2) {
        return kTriVertexFlag0 << 2;
    }
    if (onEdge0) {
        return kTriEdgeFlag0;
    }
    if (onEdge1) {
        return kTriEdgeFlag0 << 1;
    }
    return onEdge2 ? kTriEdgeFlag0 << 2 : 0;
}

}  // namespace

bool findAxisTriCyl(SAxisResult& out, const SSpaceTri& triangle, const SCollisionCylinder& cyl)
{
    const CVector& P = cyl.origin;
    const CVector& D = cyl.axis;
    const CVector& U = cyl.axisDir;
    const float r = cyl.radius;
    const float h = cyl.halfLength;
    const CVector C = P + D * 0.5f;
    const CVector n = triangle.normal();
    // Keeps the smallest depth, and the earlier axis on a tie. It compares with out.depth, so the
    // normal step must have set that first. The axis is the direction to push the cylinder, the
    // depth how far.
    auto consider = [&](float depth, const CVector& axis, int type, u32 feature) {
        if (depth < out.depth) {
            out.depth = depth;
            out.axis = axis;
            out.type = type;
            out.feature = feature;
            return true;
        }
        return false;
    };

    // 1. The triangle normal.
    float c = U.dotProduct(n);
    // Rounding can push the cosine slightly past 1, which would make radial negative.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    const float radial = 1.0f - c * c;
    // Half the cylinder's extent along the normal. For h = 2, r = 1 and c = 0.6 it is 1.2 + 0.8 =
    // 2.
    const float halfWidth = h * fabsf(c) + r * (radial > 0.0f ? sqrtf(radial) : 0.0f);
    const float centreOnNormal = C.dotProduct(n);
    const float planeOffset = triangle.vertex(0).dotProduct(n);
    if (planeOffset < centreOnNormal - halfWidth || planeOffset > centreOnNormal + halfWidth) {
        return false;
    }
    out.type = SAxisResult::kTriNormal;
    out.axis = n;
    // Measured towards +n only. With half width 2 and the plane at 0, a centre at 1.5 gives depth
    // 0.5, but a centre at -1.5 gives 3.5.
    out.depth = planeOffset - (centreOnNormal - halfWidth);
    out.point = CVector(0.0f, 0.0f, 0.0f);
    out.feature = 0;

    // 2. The cylinder axis.
    const bool oblique = fabsf(c) < kNearlyAxial;
    if (oblique) {
        float lo;
        float hi;
        projectTri(triangle, U.x, U.y, U.z, lo, hi);
        const float start = P.dotProduct(U);
        const float end = start + 2.0f * h;
        if (end < lo || hi < start) {
            return false;
        }
        // With the cylinder at [0, 4] and the triangle at [3, 5] along U, leaving forwards takes 5
        // and leaving backwards takes 4 - 3 = 1, so the second call wins.
        consider(hi - start, U, SAxisResult::kCylinderAxis, 0);
        consider(end - lo, -U, SAxisResult::kCylinderAxisNegated, 0);
    }

    // 3. Closest approach of the axis segment.
    float s = 0.0f;
    float u = 0.0f;
    float tau = 0.0f;
    const float sigmaSq = dt2TRSG(triangle, &P.x, &D.x, &s, &u, &tau);
    // Every point of the cylinder is within r of its axis segment, so a triangle farther away than
    // that cannot touch it. A negative result is also treated as no contact.
    if (sigmaSq > cyl.radiusSq || sigmaSq < 0.0f) {
        return false;
    }

    // 4. The axis touching or piercing the triangle, else the closest points.
    if (sigmaSq <= kTouchSq) {
        // The closest points nearly coincide here and give no usable direction, so the axis is
        // pushed out past an edge instead. That takes about r or more, hence no search when a
        // shallower axis is known.
        if (r - kRimMargin < out.depth) {
            for (int k = 0; k < 3; ++k) {
                const CVector e = triangle.getEdge(k);
                CVector a = D.crossProduct(e);
                const float aSq = a.lengthSq();
                if (aSq < kTouchSq) {
                    continue;
                }
                const float aLength = sqrtf(aSq);
                // Unit length, with the sign tied to the side of the face the axis points to, so
                // that a keeps its sense relative to the edge when the cylinder is reversed.
                a *= 1.0f / (c <= 0.0f ? -aLength : aLength);
                const CVector vk = triangle.vertex(k);
                // a is perpendicular to D, so the whole axis line projects to one value and C can
                // stand for it.
                const float depth = (C - vk).dotProduct(a) + r;
                const float dd = D.lengthSq();
                const float ee = e.lengthSq();
                const float de = D.dotProduct(e);
                const float denominator = dd * ee - de * de;
                if (depth < out.depth && denominator > 0.0f) {
                    consider(depth, -a, SAxisResult::kPiercedEdge, kTriEdgeFlag0 << k);
                    const CVector w0 = vk - P;
                    // The point on the edge's line nearest the axis line, as a fraction of e from
                    // vertex k. The denominator is the squared length of D cross e, zero for
                    // parallel lines.
                    const float along = (de * D.dotProduct(w0) - dd * e.dotProduct(w0)) / denominator;
                    out.point = vk + e * along;
                }
            }
        }
    } else {
        // More than 0.01 apart, so the difference can be normalised. With r = 1 and sigma = 0.7
        // the depth is 0.3.
        const float sigma = sqrtf(sigmaSq);
        const CVector T = triangle.vertex(0) * (1.0f - s - u) + triangle.vertex(1) * s + triangle.vertex(2) * u;
        CVector axis = (P + D * tau) - T;
        collide_Normalize(axis.x, axis.y, axis.z);
        if (consider(r - sigma, axis, SAxisResult::kClosestPoints, closestFeature(s, u))) {
            out.point = T;
        }
    }

    // 5. The closest axis point at least r from both ends: the caps cannot do better.
    if (fabsf(tau) > kCollideEpsilon && fabsf(1.0f - tau) > kCollideEpsilon &&
        (1.0f - fabsf(2.0f * tau - 1.0f)) * h >= r) {
        // For tau = 0.25 and h = 2 the nearer end is (1 - 0.5) * 2 = 1 away, so a radius up to 1
        // stops here.
        return true;
    }
    // With U along the normal the edges are perpendicular to U, and q in the loop would just be U
    // again.
    if (!oblique) {
        return true;
    }

    // 6. The edges against the caps' rims and the side.
    for (int k = 0; k < 3; ++k) {
        CVector uk = triangle.getEdge(k);
        const float L = collide_Normalize(uk.x, uk.y, uk.z);
        CVector w = uk.crossProduct(U);
        const float wSq = w.lengthSq();
        if (wSq < kTouchSq) {
            continue;
        }
        const float across = sqrtf(wSq);
        w *= 1.0f / across;
        // The unit direction of U's part perpendicular to the edge. Together w and q span the
        // plane in which the edge is seen end on, as a point.
        const CVector q = w.crossProduct(uk);
        const CVector vk = triangle.vertex(k);
        const CVector toCentre = C - vk;
        float triMin;
        float triMax;
        float tubeMin;
        float tubeMax;
        // The edge is nearly perpendicular to the cylinder axis. The rim's ellipse would be almost
        // flat, its b under r * 0.01, so the intervals on q are compared directly.
        if (wSq > 0.9999f) {
            projectTri(triangle, q.x, q.y, q.z, triMin, triMax);
            projectTube(cyl, q.x, q.y, q.z, tubeMin, tubeMax);
            if (tubeMax - triMin < 0.0f || triMax - tubeMin < 0.0f) {
                return false;
            }
            consider(tubeMax - triMin, -q, SAxisResult::kEdgeInAxisPlane, kTriEdgeFlag0 << k);
            consider(triMax - tubeMin, q, SAxisResult::kEdgeInAxisPlane, kTriEdgeFlag0 << k);
            continue;
        }
        // The distance between the edge's line and the axis line. Beyond r the edge misses the
        // side, but that drops only this edge, not the pair, as other axes may still decide.
        const float delta = w.dotProduct(toCentre);
        if (fabsf(delta) > r) {
            continue;
        }
        // q has a positive component along U, so the sign of the centre's offset tells which cap
        // lies nearer the edge.
        const CVector E = q.dotProduct(toCentre) >= 0.0f ? C - U * h : C + U * h;
        const float f = uk.dotProduct(E - vk);
        // The rim reaches r * across along the edge direction. With r = 1 and across = 0.8 an edge
        // of length 3 is dropped if f is below -0.81 or above 3.81.
        const float reach = kRimMargin + r * across;
        if (f < -reach || f > reach + L) {
            continue;
        }
        const float qU = fabsf(q.dotProduct(U));
        // Positive when the edge's line lies inward of the cap centre along q. With qU = 0.8, r =
        // 1 and a distance of 0.5, g may reach 0.4 before the edge is dropped.
        const float g = h * qU - fabsf(q.dotProduct(toCentre));
        if (!(g <= 0.0f || qU * (fabsf(delta) - r) + g <= 0.0f)) {
            continue;
        }
        const float z0 = -U.dotProduct(toCentre);
        const float z1 = z0 + U.dotProduct(triangle.getEdge(k));
        // Drops an edge lying wholly beyond one cap. For h = 2, ends at 2.5 and 3 are dropped,
        // while ends at -1 and 3 are kept because they straddle the centre.
        if (z0 * z1 > 0.0f && fminf(fabsf(z0), fabsf(z1)) > kRimMargin + h) {
            continue;
        }
        SEllipse ellipse;
        ellipse.centre[0] = 0.0f;
        ellipse.centre[1] = 0.0f;
        ellipse.axisA[0] = 1.0f;
        ellipse.axisA[1] = 0.0f;
        ellipse.axisB[0] = 0.0f;
        ellipse.axisB[1] = -1.0f;
        ellipse.a = r;
        // The cap's circle seen along the edge keeps its radius across w but is foreshortened
        // along q: r = 1 and a cosine of 0.6 give half axes 1 and 0.6.
        ellipse.b = r * fabsf(uk.dotProduct(U));
        const CVector fromCap = vk - E;
        const float point[2] = {fromCap.dotProduct(w), fromCap.dotProduct(q)};
        // Outside the margin only one value of j is tried: 1 for g = 0.5, 0 for g = -0.5. Within
        // it both are, since the sign of g is then unreliable.
        const int first = g > kRimMargin ? 1 : 0;
        const int last = g < -kRimMargin ? 1 : 2;
        for (int j = first; j < last; ++j) {
            float nearest[2];
            float normal[2];
            distPtEll(point, ellipse, nearest, normal, j);
            // Turns the 2D normal back into a 3D axis perpendicular to the edge, so the edge
            // projects to a single value on it.
            const CVector A = w * normal[0] + q * normal[1];
            CVector toRim = cyl.sideX * A.dotProduct(cyl.sideX) + cyl.sideY * A.dotProduct(cyl.sideY);
            collide_Normalize(toRim.x, toRim.y, toRim.z);
            const CVector rim = E + toRim * r;
            projectTri(triangle, A.x, A.y, A.z, triMin, triMax);
            projectTube(cyl, A.x, A.y, A.z, tubeMin, tubeMax);
            if (tubeMax - triMin < 0.0f || triMax - tubeMin < 0.0f) {
                return false;
            }
            if (consider(tubeMax - triMin, -A, SAxisResult::kRimEdge, kTriEdgeFlag0 << k)) {
                out.point = rim;
            }
            if (consider(triMax - tubeMin, A, SAxisResult::kRimEdge, kTriEdgeFlag0 << k)) {
                out.point = rim;
            }
        }
    }
    // No tested axis separates the two, and out holds the shallowest one. After a false return out
    // may be partly written and must not be used.
    return true;
}
