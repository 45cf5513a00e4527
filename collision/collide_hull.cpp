// The query's convex hull against a plane, a sphere, a capsule and an oriented box, for the kernel's
// convex colliders. Apart from the plane, each test is a separating-axis search over a fixed list
// of candidate axes: the first axis that separates the shapes ends it with nothing recorded,
// otherwise the axis of least penetration (the earliest on equal depths) and the features behind
// it decide how the contacts are built: a vertex, a segment clipped to a face, or a face polygon
// clipped to a face. The centre-to-centre axis carries a small bias, so that an axis of a real
// feature wins over it when they are close; should the centre axis still win, the test gives up.
#include "collision/collide_hull.h"

#include "collision/collide_clip.h"
#include "collision/collision_info.h"

#include <cmath>

namespace {

// Any depth below this takes the record. Deeper candidates leave the kind at kAxisNone, which the
// switches answer with no contact.
constexpr float kInitialBest = 32767.0f;
// Added after the separation test, so it affects the ranking alone: a centre depth of 0.50 is
// stored as 0.51, and a face at 0.505 then replaces it.
constexpr float kCentreBias = 0.01f;
constexpr float kCapsuleCentreBias = 0.02f;
// A squared length, so 0.01 in length. Shorter vectors are skipped as axes because normalising
// them would give a direction made mostly of rounding.
constexpr float kMinDirSq = 1.0e-4f;
// A cosine: two directions count as opposed when they are within about 5.7 degrees of exactly
// opposite.
constexpr float kFacing = -0.995f;
constexpr float kAcrossSq = 0.990025f;
// Beyond this depth the plane test and the face clip report a single contact, and the box test
// tries a single contact first.
constexpr float kDeep = 10.05f;
// A clipped end may lie up to this far outside the hull face and still give a contact, whose depth
// is then raised to zero.
constexpr float kEndSlack = -0.01f;
constexpr float kEdgeEdgeBase = 0.1f;

// The candidate kinds of the separating-axis searches.
enum EHullAxis {
    kAxisNone,
    kAxisCentre,
    kAxisFace,
    kAxisEdge,
    kAxisEdgeP,
    kAxisEdgeEnd,
    kAxisEdgeAcross,
    kAxisVertex,
    kAxisVertexP,
    kAxisVertexEnd,
    kAxisVertexAcross,
    // index0 holds 2 * axis for the face on the negative side and 2 * axis + 1 for the positive
    // side, the numbering boxFaceNormal decodes.
    kAxisBoxFace,
    // index0 is the position in the hull's edge list and index1 the box axis crossed with that
    // edge.
    kAxisEdges,
};

// The axis of least penetration so far with the features that produced it.
struct SHullAxis {
    EHullAxis kind = kAxisNone;
    float depth = kInitialBest;
    // The meaning of both indices follows the kind: a face and loop position for the loop-edge
    // kinds, a hull vertex for the vertex kinds, a face for kAxisFace.
    int index0 = 0;
    int index1 = 0;
    // The hull vertex handed in with the winning axis, or -1 when the caller gave none.
    int vertex = -1;
    // Position of the foot of the perpendicular along the winning edge. offer() does not set it:
    // the caller writes it after seeing the depth change, and it is read only for edge kinds.
    float param = 0.0f;
    // For a capsule with a face axis: true when the far end is at least as deep as the origin end.
    bool endDeeper = false;

    // False when the depth proves the shapes apart; a strictly shallower depth takes the place.
    bool offer(float d, EHullAxis k, int i0, int i1, int v)
    {
        // A depth of exactly zero is touching, not apart, so the search goes on.
        if (d < 0.0f) {
            return false;
        }
        if (d < depth) {
            depth = d;
            kind = k;
            index0 = i0;
            index1 = i1;
            vertex = v;
        }
        // True says only that the shapes are not proved apart, not that this candidate was taken.
        // Callers that need to know compare depth before and after.
        return true;
    }
};

// Visits every loop edge of every face from the previous vertex a to the current one, skipping those
// that run toward -x, so that an edge shared by two faces is visited once (from the face where it
// runs toward +x). The visitor gets (face, position in the loop, a, current - a) and answers false
// to end the walk.
template <typename Visitor>
bool forEachLoopEdge(const SCollisionConvexHull& hull, Visitor visit)
{
    for (int f = 0; f < hull.numFaces; ++f) {
        const int count = hull.faceVertCount(f);
        if (count == 0) {
            continue;
        }
        // The walk starts from the last vertex so that position 0 is the closing edge of the loop.
        // This is a copy, because it moves on with each step.
        CVector a = hull.verts[hull.faceVerts[f][count - 1]];
        for (int i = 0; i < count; ++i) {
            const CVector& current = hull.verts[hull.faceVerts[f][i]];
            const CVector e = current - a;
            // An edge with e.x equal to zero passes from both of its faces. The second visit
            // offers the same axis again, and equal depths leave the record alone.
            if (!(e.x < 0.0f) && !visit(f, i, a, e)) {
                return false;
            }
            a = current;
        }
    }
    return true;
}

// The start vertex of loop position i of face f.
CVector loopStart(const SCollisionConvexHull& hull, int f, int i)
{
    // Matches the numbering of forEachLoopEdge, so a recorded (face, position) pair gives back the
    // same edge. With five vertices, position 0 starts at vertex 4 and position 3 at vertex 2.
    const int count = hull.faceVertCount(f);
    return hull.verts[hull.faceVerts[f][(i + count - 1) % count]];
}

// The depth along the unit k of a shape of radius r about the point c, on the side dir says.
float sidedDepth(const SCollisionConvexHull& hull, const CVector& k, const CVector& dir, const CVector& c, float r,
                 int& vertex)
{
    // Either sign of k gives the same depth. With the hull spanning -1 to 1 along k, c at 1.5 and
    // r = 1, this is 1 - 0.5 = 0.5; with k reversed c is at -1.5 and the other branch gives -0.5 +
    // 1 = 0.5.
    if (k.dotProduct(dir) > 0.0f) {
        return maxAlong(hull, k, vertex) - (k.dotProduct(c) - r);
    }
    return (k.dotProduct(c) + r) - minAlong(hull, k, vertex);
}

CVector boxVertex(const SBaseBox& box, int bits)
{
    float x;
    float y;
    float z;
    getBoxVertex(x, y, z, box, bits);
    return CVector(x, y, z);
}

// The box vertex farthest along the normal, with bit skip left clear (skip -1 for none).
int boxVertexAlong(const SBaseBox& box, const CVector& normal, int skip)
{
    // Bit j set means the positive side of axis j, and a zero dot product counts as positive: dots
    // of 0.6, -0.8 and 0 give bits 1 | 4 = 5. A skipped axis stays on its negative side, so the
    // vertex is the start of the box edge running along that axis.
    int bits = 0;
    for (int j = 0; j < 3; ++j) {
        if (j != skip && normal.dotProduct(box.axes[j].dir) >= 0.0f) {
            bits |= 1 << j;
        }
    }
    return bits;
}

// The outward normal of box face b and the plane value of that face.
CVector boxFaceNormal(const SBaseBox& box, int b, float& plane)
{
    // b / 2 is the axis and the low bit the side: 5 is the positive face of axis 2, 4 its negative
    // face. Points inside the box have m.p at or below the plane value.
    const SBaseBox::SAxis& axis = box.axes[b / 2];
    const CVector m = (b & 1) != 0 ? axis.dir : -axis.dir;
    plane = m.dotProduct(box.centre) + axis.extent;
    return m;
}

float projectMin(const SBaseBox& box, const CVector& k)
{
    float out;
    projectBoxMin(box, k, out);
    return out;
}

float projectMax(const SBaseBox& box, const CVector& k)
{
    float out;
    projectBoxMax(box, k, out);
    return out;
}

}  // namespace

// Squared distance between the segments p1 + d1 * s and p2 + d2 * t, with s and t in 0..1. The
// squared distance is a quadratic in s and t, so its least value over the unit square is either
// the free minimum or lies on one of the four sides; all are compared. s and t may be null.
float sqDistSegmentSegment(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* s,
                           float* t)
{
    const CVector diff = p1 - p2;
    const float a = d1.dotProduct(d1);
    // The minus sign makes the two conditions for the minimum symmetric: a*s + b*t + dd = 0 and
    // b*s + c*t + e = 0. The formulas below solve this pair.
    const float b = -d1.dotProduct(d2);
    const float c = d2.dotProduct(d2);
    const float dd = d1.dotProduct(diff);
    const float e = -d2.dotProduct(diff);
    const float det = fabsf(a * c - b * b);
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    auto distanceSq = [&](float ss, float tt) { return (diff + d1 * ss - d2 * tt).lengthSq(); };

    float best = kCollideFloatMax;
    float bestS = 0.0f;
    float bestT = 0.0f;
    auto candidate = [&](float ss, float tt) {
        const float d = distanceSq(ss, tt);
        // Strictly nearer wins, so on ties, as with overlapping parallel segments, the candidate
        // tried first stays.
        if (d < best) {
            best = d;
            bestS = ss;
            bestT = tt;
        }
    };
    // The unconstrained pair, when it lies in the square, unless the segments are parallel to within
    // rounding: measured against their lengths, so that short segments crossing at any angle keep it.
    if (det > kCollideEpsilon * a * c) {
        const float us = (b * e - c * dd) / det;
        const float ut = (b * dd - a * e) / det;
        if (us >= 0.0f && us <= 1.0f && ut >= 0.0f && ut <= 1.0f) {
            candidate(us, ut);
        }
    }
    // Each edge of the parameter square's one-dimensional minimum, clamped. The nearest of all wins,
    // so a determinant that is still mostly rounding cannot pick a pair farther than an edge's.
    candidate(0.0f, c > 0.0f ? clamp01(-e / c) : 0.0f);
    // With s fixed at 1 the best t is -(b + e) / c. For p1 = (0,0,0), d1 = (2,0,0), p2 = (1,1,0),
    // d2 = (0,2,0) the free t is -0.5 and is refused; the side t = 0 then wins with s = 0.5 and a
    // squared distance of 1. A zero-length segment has a or c equal to zero and keeps parameter 0,
    // which avoids the division.
    candidate(1.0f, c > 0.0f ? clamp01(-(b + e) / c) : 0.0f);
    candidate(a > 0.0f ? clamp01(-dd / a) : 0.0f, 0.0f);
    candidate(a > 0.0f ? clamp01(-(b + dd) / a) : 0.0f, 1.0f);
    if (s != nullptr) {
        *s = bestS;
    }
    if (t != nullptr) {
        *t = bestT;
    }
    return distanceSq(bestS, bestT);
}

// Tests the axis from hull vertex v to the capsule end a. False means that this axis is no
// candidate, not that the shapes are apart; depth and vertexIndex are then left unwritten, so the
// caller must not read them. A negative depth still returns true, and offer() turns it into
// separation.
bool chVertIntersectSpheres(float& depth, const CVector& a, const CVector& b, float radius, const CVector& v,
                            const CVector* /*verts*/, int& vertexIndex, const SCollisionConvexHull& hull)
{
    const CVector g = a - v;
    if (g.lengthSq() <= kMinDirSq) {
        return false;
    }
    const CVector k = g * (1.0f / g.length());
    const float h = k.dotProduct(a);
    // The end a must be the one nearer along k, otherwise the other end bounds the capsule there,
    // and k must lead away from the hull's centre at v.
    if (h > k.dotProduct(b) || k.dotProduct(v - hull.centre) < 0.0f) {
        return false;
    }
    depth = maxAlong(hull, k, vertexIndex) - (h - radius);
    return true;
}

int SCollisionInfoODE::chEdgeEdge(const CVector& a0, const CVector& d0, const CVector& b0, const CVector& d1,
                                  const CVector& normal, float depth, const SCollisionTri* triangle)
{
    // The nearest points of the two edges should be about one penetration depth apart if these
    // edges really cause the overlap. The contact goes midway between them.
    float s;
    float t;
    sqDistSegmentSegment(a0, d0, b0, d1, &s, &t);
    const CVector pa = a0 + d0 * s;
    const CVector pb = b0 + d1 * t;
    // The tolerance grows with depth: at depth 2 it is 0.3, so gaps between 1.7 and 2.3 pass. The
    // negated form also refuses a result that is not a number. On 0 nothing has been recorded and
    // the caller can try something else.
    if (!(fabsf((pa - pb).length() - depth) < kEdgeEdgeBase + kEdgeEdgeBase * depth)) {
        return 0;
    }
    const CVector mid = (pa + pb) * 0.5f;
    createResult(mid.x, mid.y, mid.z, normal.x, normal.y, normal.z, depth, triangle, 0.0f, 0.0f, "chEdgeEdge");
    return 1;
}

// Entry points -----------------------------------------------------------------------------------

namespace {

// The mesh types with penetration tests.
bool isMeshPenetrator(ECollisionPrimitiveType type)
{
    return type == kPrimOrientedBox || type == kPrimKernelMesh || type == kPrimMovingMeshAlt;
}

} // namespace

// The four entry points choose by primitive type: an oriented box goes through its mesh like the
// mesh types, a convex hull goes to the tests in this file, and every other type answers false.
bool CCollisionInfo::penetrateSphere(const SCollisionSphere& sphere)
{
    if (isMeshPenetrator(primitiveType)) {
        return meshPenetrateSphere(mesh, sphere) != 0;
    }
    return primitiveType == kPrimConvexHull && convexHullPenetrateSphere(hull, sphere) != 0;
}

bool CCollisionInfo::penetrateCapsule(const SCollisionCapsule& capsule)
{
    if (isMeshPenetrator(primitiveType)) {
        return meshPenetrateCapsule(mesh, capsule) != 0;
    }
    return primitiveType == kPrimConvexHull && convexHullPenetrateCapsule(hull, capsule) != 0;
}

bool CCollisionInfo::penetrateBox(const SCollisionBox& box)
{
    if (isMeshPenetrator(primitiveType)) {
        return meshPenetrateBox(mesh, box) != 0;
    }
    return primitiveType == kPrimConvexHull && convexHullPenetrateBox(hull, box) != 0;
}

// (a, b, c) is the normal and d the value of the dot product on the plane, so points with a
// smaller value are behind it.
bool CCollisionInfo::penetratePlane(float a, float b, float c, float d)
{
    if (isMeshPenetrator(primitiveType)) {
        return meshPenetratePlane(mesh, a, b, c, d) != 0;
    }
    return primitiveType == kPrimConvexHull && convexHullPenetratePlane(hull, CVector(a, b, c), d) != 0;
}

// Plane ------------------------------------------------------------------------------------------

int CCollisionInfo::convexHullPenetratePlane(const SCollisionConvexHull& h, const CVector& n, float d)
{
    // The empty check comes first because the rest indexes vertices and faces. readyFaces follows
    // before any face is read, an order all four hull tests keep.
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    // A hull whose centre is already behind the plane gets no contact, however deep it lies.
    if (n.dotProduct(h.centre) < d) {
        return 0;
    }
    int vi;
    // The deepest vertex sets the depth, and every contact made below carries that same depth, not
    // its own.
    const float depth = d - minAlong(h, n, vi);
    if (depth < 0.0f) {
        return 0;
    }
    auto contact = [&](const CVector& p) {
        createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, "convexHullPenetratePlane");
    };
    const CVector& v = h.verts[vi];
    if (depth > kDeep) {
        contact(v);
        return 1;
    }
    float c;
    const int f = h.mostParallelFace(n, c, nullptr);
    // The hull lies nearly flat on the plane, so each corner of that face at or behind the plane
    // becomes a contact. A box resting squely gives four of them, which keeps it from rocking on
    // one point.
    if (c < kFacing) {
        const int count = h.faceVertCount(f);
        for (int i = 0; i < count; ++i) {
            const CVector& corner = h.verts[h.faceVerts[f][i]];
            if (n.dotProduct(corner) <= d) {
                contact(corner);
            }
        }
        return 1;
    }
    float s;
    const u8 w = h.getEdgeVertPerp(static_cast<u8>(vi), n, s);
    contact(v);
    // An edge at the deepest vertex that runs nearly along the plane gives a second contact at its
    // other end, provided that end is behind the plane too.
    if (s > kAcrossSq && w != kHullNoVert && n.dotProduct(h.verts[w]) <= d) {
        contact(h.verts[w]);
    }
    return 1;
}

// Sphere -----------------------------------------------------------------------------------------

int CCollisionInfo::convexHullPenetrateSphere(const SCollisionConvexHull& h, const SCollisionSphere& sphere)
{
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    const CVector& c = sphere.centre;
    const float r = sphere.radius;
    const CVector dir = c - h.centre;
    SHullAxis best;
    int vi;
    // Coinciding centres give no direction, so the centre axis is left out and the features decide
    // alone.
    if (dir.lengthSq() > 0.0f) {
        const CVector k = normalised(dir);
        const float depth = maxAlong(h, k, vi) - (k.dotProduct(c) - r);
        if (depth < 0.0f) {
            return 0;
        }
        best.offer(depth + kCentreBias, kAxisCentre, 0, 0, -1);
    }
    bool inside = true;
    for (int f = 0; f < h.numFaces; ++f) {
        // How far the sphere's centre lies behind this face, negative when in front. With the
        // centre 0.2 in front and a radius of 0.5 the depth offered is -0.2 + 0.5 = 0.3.
        const float s = h.faces[f].distance - h.faces[f].normal.dotProduct(c);
        inside = inside && s >= 0.0f;
        if (!best.offer(s + r, kAxisFace, f, 0, -1)) {
            return 0;
        }
    }
    // With the centre behind every face the nearest surface point lies on a face, so edges and
    // vertices need no test.
    if (!inside) {
        const bool apart = !forEachLoopEdge(h, [&](int f, int i, const CVector& a, const CVector& e) {
            const float t = e.dotProduct(c - a) / e.lengthSq();
            const CVector w = (c - a) - e * t;
            // Written as a negated comparison so that a zero-length edge, whose t is not a number,
            // is skipped as well as a centre lying on the edge's line.
            if (!(w.lengthSq() > kMinDirSq)) {
                return true;
            }
            const CVector k = normalised(w);
            const float before = best.depth;
            if (!best.offer(sidedDepth(h, k, dir, c, r, vi), kAxisEdge, f, i, -1)) {
                return false;
            }
            // offer() does not say whether it took the candidate, so the changed depth is the sign
            // that t belongs to the new record.
            if (best.depth != before) {
                best.param = t;
            }
            return true;
        });
        if (apart) {
            return 0;
        }
        for (int v = 0; v < h.numVerts; ++v) {
            const CVector g = c - h.verts[v];
            if (!(g.lengthSq() > kMinDirSq)) {
                continue;
            }
            const CVector k = normalised(g);
            // Only axes leading from the vertex toward the sphere's side are used, since the depth
            // formula takes the hull's far end and the sphere's near end along k.
            if (k.dotProduct(dir) > 0.0f && !best.offer(maxAlong(h, k, vi) - (k.dotProduct(c) - r), kAxisVertex, v, 0, -1)) {
                return 0;
            }
        }
    }

    // The normal is rebuilt from the winning feature and points from the sphere toward the hull,
    // hence the reversed face normal.
    CVector normal;
    switch (best.kind) {
    case kAxisEdge: {
        const CVector a = loopStart(h, best.index0, best.index1);
        const CVector e = h.verts[h.faceVerts[best.index0][best.index1]] - a;
        normal = normalised((a + e * best.param) - c);
        break;
    }
    case kAxisVertex:
        normal = normalised(h.verts[best.index0] - c);
        break;
    case kAxisFace:
        normal = -h.faces[best.index0].normal;
        break;
    // The centre axis won or nothing was recorded: there is no feature to build a contact from.
    default:
        return 0;
    }
    // This puts the point on the hull's surface, not the sphere's. With r = 0.5 and a depth of 0.3
    // it lies 0.2 from the centre along the normal, which is the face plane in the case of a
    // centre 0.2 in front.
    const CVector point = c + normal * (r - best.depth);
    createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, best.depth, nullptr, 0.0f, 0.0f,
                 "convexHullPenetrateSphere");
    return 1;
}

// Capsule ----------------------------------------------------------------------------------------

int CCollisionInfo::convexHullPenetrateCapsule(const SCollisionConvexHull& h, const SCollisionCapsule& capsule)
{
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    const CVector& p = capsule.origin;
    const CVector end = capsule.origin + capsule.axis;
    const CVector mid = capsule.origin + capsule.axis * 0.5f;
    const CVector& u = capsule.axisDir;
    const float r = capsule.radius;
    const CVector dir = mid - h.centre;
    SHullAxis best;
    int vi;
    if (dir.lengthSq() > 0.0f) {
        const CVector k = normalised(dir);
        // The capsule's lowest reach along k is that of its nearer end, less the radius.
        const float low = fminf(k.dotProduct(p), k.dotProduct(end));
        const float depth = maxAlong(h, k, vi) - (low - r);
        if (depth < 0.0f) {
            return 0;
        }
        best.offer(depth + kCapsuleCentreBias, kAxisCentre, 0, 0, -1);
    }
    for (int f = 0; f < h.numFaces; ++f) {
        const CVector& n = h.faces[f].normal;
        const float np = n.dotProduct(p);
        const float ne = n.dotProduct(end);
        if (!best.offer(h.faces[f].distance - fminf(np, ne) + r, kAxisFace, f, 0, -1)) {
            return 0;
        }
        // After the offer the record can name face f only if this very candidate took it, so
        // endDeeper is set just then. The end with the smaller projection on the outward normal is
        // the deeper one.
        if (best.kind == kAxisFace && best.index0 == f) {
            best.endDeeper = np >= ne;
        }
    }

    // An edge's candidates: either capsule end against the edge, then the edge across the axis.
    const bool apart = !forEachLoopEdge(h, [&](int f, int i, const CVector& a, const CVector& e) {
        const CVector ends[2] = {p, end};
        for (int which = 0; which < 2; ++which) {
            const CVector& x = ends[which];
            const CVector& other = ends[1 - which];
            const float t = e.dotProduct(x - a) / e.lengthSq();
            // Beyond the ends of the edge the nearest feature is a vertex, which the vertex loop
            // covers. The negated form also skips a zero-length edge.
            if (!(t >= 0.0f && t <= 1.0f)) {
                continue;
            }
            const CVector w = (x - a) - e * t;
            if (!(w.lengthSq() > kMinDirSq)) {
                continue;
            }
            const CVector k = normalised(w);
            // The end x must be the nearer one along k and k must face the capsule's side; only
            // then does the depth below measure the whole capsule.
            if (k.dotProduct(x) <= k.dotProduct(other) && k.dotProduct(dir) > 0.0f) {
                const float before = best.depth;
                const float depth = maxAlong(h, k, vi) - (k.dotProduct(x) - r);
                if (!best.offer(depth, which == 0 ? kAxisEdgeP : kAxisEdgeEnd, f, i, vi)) {
                    return false;
                }
                if (best.depth != before) {
                    best.param = t;
                }
            }
        }
        // The axis is perpendicular to the capsule's own, so every point of the capsule's segment
        // projects alike and p can stand for all of it. Edges parallel to the capsule give a
        // product near zero and are skipped.
        CVector k = e.crossProduct(capsule.axis);
        if (k.lengthSq() > kMinDirSq) {
            k = normalised(k);
            if (!best.offer(sidedDepth(h, k, dir, p, r, vi), kAxisEdgeAcross, f, i, vi)) {
                return false;
            }
        }
        return true;
    });
    if (apart) {
        return 0;
    }
    for (int v = 0; v < h.numVerts; ++v) {
        const CVector& x = h.verts[v];
        float depth;
        if (chVertIntersectSpheres(depth, p, end, r, x, h.verts, vi, h) &&
            !best.offer(depth, kAxisVertexP, v, 0, vi)) {
            return 0;
        }
        if (chVertIntersectSpheres(depth, end, p, r, x, h.verts, vi, h) &&
            !best.offer(depth, kAxisVertexEnd, v, 0, vi)) {
            return 0;
        }
        // The part of x - p across the capsule's axis: the direction from the cylinder's axis to
        // the vertex. As with the edge product, p stands for the whole segment.
        const CVector w = (x - p) - u * (x - p).dotProduct(u);
        if (w.lengthSq() > kMinDirSq && !best.offer(sidedDepth(h, normalised(w), dir, p, r, vi), kAxisVertexAcross, v, 0, vi)) {
            return 0;
        }
    }

    // The normal is rebuilt from the recorded feature, pointing from the capsule toward the hull,
    // and brought to unit length after the switch.
    CVector normal;
    CVector a(0.0f, 0.0f, 0.0f);
    CVector e(0.0f, 0.0f, 0.0f);
    if (best.kind == kAxisEdgeP || best.kind == kAxisEdgeEnd || best.kind == kAxisEdgeAcross) {
        a = loopStart(h, best.index0, best.index1);
        e = h.verts[h.faceVerts[best.index0][best.index1]] - a;
    }
    // A reference needs something to bind to, so the hull's centre fills in; the switch reads x
    // only for the vertex kinds.
    const CVector& x = best.kind == kAxisVertexP || best.kind == kAxisVertexEnd || best.kind == kAxisVertexAcross
                           ? h.verts[best.index0]
                           : h.centre;
    switch (best.kind) {
    case kAxisEdgeP:
        normal = (a + e * best.param) - p;
        break;
    case kAxisEdgeEnd:
        normal = (a + e * best.param) - end;
        break;
    case kAxisEdgeAcross:
        normal = e.crossProduct(u);
        // The cross product may point either way, so it is turned against dir, toward the hull.
        normal = normal.dotProduct(dir) > 0.0f ? -normal : normal;
        break;
    case kAxisVertexP:
        normal = x - p;
        break;
    case kAxisVertexEnd:
        normal = x - end;
        break;
    case kAxisVertexAcross:
        normal = (x - p) - u * (x - p).dotProduct(u);
        break;
    case kAxisFace:
        normal = -h.faces[best.index0].normal;
        break;
    default:
        return 0;
    }
    normal = normalised(normal);

    int face = best.index0;
    // Starting at -1 makes a winning face pass the facing test below without a search: the capsule
    // is clipped against that very face.
    float c = -1.0f;
    if (best.kind != kAxisFace) {
        face = h.mostParallelFace(normal, c, nullptr);
    }
    // Shifting both ends by the radius along the normal gives the line of the capsule's surface
    // that reaches deepest. Clipping it can leave two contacts, so a lying capsule is held at both
    // ends; when it leaves none, the cases below take over.
    if (c < kFacing && chClipEdgeReportResults(p + normal * r, end + normal * r, face, h, normal, best.depth) != 0) {
        return 1;
    }
    if (best.kind == kAxisFace) {
        // The surface point of the deeper end. If containsPointCH answers 1 or more for it, the
        // test ends without a contact.
        const CVector q = (best.endDeeper ? end : p) + normal * r;
        if (h.containsPointCH(&q) < 1) {
            createResult(q.x, q.y, q.z, normal.x, normal.y, normal.z, best.depth, nullptr, 0.0f, 0.0f,
                         "convexHullPenetrateCapsule");
            return 1;
        }
        return 0;
    }
    const CVector& v = h.verts[best.vertex];
    float s;
    const u8 w = h.getEdgeVertPerp(static_cast<u8>(best.vertex), normal, s);
    // The capsule builder returns 1 on every call, so the single vertex contact below is reached
    // only when no edge qualifies.
    if (s > kAcrossSq && w != kHullNoVert &&
        chClipEdgeReportResults(v, h.verts[w], capsule, normal, best.depth) != 0) {
        return 1;
    }
    createResult(v.x, v.y, v.z, normal.x, normal.y, normal.z, best.depth, nullptr, 0.0f, 0.0f,
                 "convexHullPenetrateCapsule");
    return 1;
}

// Box --------------------------------------------------------------------------------------------

int CCollisionInfo::convexHullPenetrateBox(const SCollisionConvexHull& h, const SCollisionBox& box)
{
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    const CVector dir = box.centre - h.centre;
    SHullAxis best;
    int vi;
    if (dir.lengthSq() > 0.0f) {
        const CVector k = normalised(dir);
        const float depth = maxAlong(h, k, vi) - projectMin(box, k);
        if (depth < 0.0f) {
            return 0;
        }
        best.offer(depth + kCentreBias, kAxisCentre, 0, 0, -1);
    }
    // The box's own axes, each taken toward the hull. With the box centre at 0, extent 1 and a
    // hull from 0.8 to 2.2, dir is negative on that axis, the depth is 1 - 0.8 = 0.2 and the
    // positive face, 2 * k + 1, is recorded.
    for (int k = 0; k < 3; ++k) {
        const CVector& axis = box.axes[k].dir;
        const float middle = axis.dotProduct(box.centre);
        const float extent = box.axes[k].extent;
        float depth;
        int face;
        if (axis.dotProduct(dir) < 0.0f) {
            depth = (middle + extent) - minAlong(h, axis, vi);
            face = 2 * k + 1;
        } else {
            depth = maxAlong(h, axis, vi) - (middle - extent);
            face = 2 * k;
        }
        if (!best.offer(depth, kAxisBoxFace, face, 0, vi)) {
            return 0;
        }
    }
    // The outward normal leads out of the hull, so the overlap is the face's distance less the
    // box's lowest projection.
    for (int f = 0; f < h.numFaces; ++f) {
        if (!best.offer(h.faces[f].distance - projectMin(box, h.faces[f].normal), kAxisFace, f, 0, -1)) {
            return 0;
        }
    }
    for (int i = 0; i < h.numEdges; ++i) {
        const CVector e = h.verts[h.edges[i].second] - h.verts[h.edges[i].first];
        for (int k = 0; k < 3; ++k) {
            CVector c = e.crossProduct(box.axes[k].dir);
            // A hull edge nearly parallel to the box axis gives no usable cross direction.
            if (!(c.lengthSq() > kMinDirSq)) {
                continue;
            }
            c = normalised(c);
            const float depth = c.dotProduct(dir) > 0.0f ? maxAlong(h, c, vi) - projectMin(box, c)
                                                         : projectMax(box, c) - minAlong(h, c, vi);
            if (!best.offer(depth, kAxisEdges, i, k, vi)) {
                return 0;
            }
        }
    }

    const float depth = best.depth;
    auto contact = [&](const CVector& at, const CVector& normal) {
        createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, depth, nullptr, 0.0f, 0.0f,
                     "convexHullPenetrateBox");
        return 1;
    };
    switch (best.kind) {
    case kAxisEdges: {
        const SCollisionConvexHull::SEdge& edge = h.edges[best.index0];
        const int k = best.index1;
        const CVector e = h.verts[edge.second] - h.verts[edge.first];
        CVector normal = normalised(e.crossProduct(box.axes[k].dir));
        // Turned against dir so that the normal points from the box toward the hull, as in the
        // other cases.
        normal = normal.dotProduct(dir) > 0.0f ? -normal : normal;
        // The box edge of the overlap: the box vertex farthest along the normal with axis k on its
        // negative side, and from there twice the extent along that axis.
        const CVector boxStart = boxVertex(box, boxVertexAlong(box, normal, k));
        const CVector boxEdge = box.axes[k].dir * (2.0f * box.axes[k].extent);
        const CVector& v = h.verts[best.vertex];
        const u8 wi = h.findEdgeVert(static_cast<u8>(best.vertex), edge);
        const bool hasW = wi != kHullNoVert;
        // Falling back to v makes w - v zero, so everything below that divides by its length is
        // guarded by hasW.
        const CVector w = hasW ? h.verts[wi] : v;
        // When the overlap is deep the edge pair is tried before any clipping; if chEdgeEdge
        // refuses it, the shallower cases still get their turn.
        if (hasW && depth > kDeep && chEdgeEdge(v, w - v, boxStart, boxEdge, normal, depth, nullptr) != 0) {
            return 1;
        }
        float ch;
        CVector nh;
        const int f = h.mostParallelFace(normal, ch, &nh);
        float cb;
        CVector nb;
        const int b = box.mostParallelFace(-normal, cb, &nb);
        // Face against face needs both shapes to have a face square to the normal and those faces
        // to oppose each other as well.
        if (ch < kFacing && cb < kFacing && nh.dotProduct(nb) < kFacing &&
            chClipFaceReportResults(h, box, f, b, normal, depth) != 0) {
            return 1;
        }
        // The squared sine between the box face's axis and the hull edge, near 1 when the edge
        // lies along the face. -1 marks a pairing that is not available. sh is the same measure
        // for the box edge on the hull face, and the larger of the two decides which edge is
        // clipped.
        const float sb = hasW && cb < kFacing
                             ? box.axes[b / 2].dir.crossProduct(w - v).lengthSq() / (w - v).lengthSq()
                             : -1.0f;
        const float sh = ch < kFacing ? nh.crossProduct(boxEdge).lengthSq() / boxEdge.lengthSq() : -1.0f;
        if (sb > sh) {
            if (sb > kAcrossSq && chClipEdgeReportResults(v, w, box, b, normal, depth) != 0) {
                return 1;
            }
        } else if (sh > kAcrossSq &&
                   chClipEdgeReportResults(boxStart, boxStart + boxEdge, f, h, normal, depth) != 0) {
            return 1;
        }
        if (!hasW && cb < kFacing) {
            return contact(v, normal);
        }
        // Without a hull edge at v along the separating edge, the separating edge itself stands in.
        const CVector hullStart = hasW ? v : h.verts[edge.first];
        const CVector hullEdge = hasW ? w - v : e;
        return chEdgeEdge(hullStart, hullEdge, boxStart, boxEdge, normal, depth, nullptr);
    }
    case kAxisBoxFace: {
        const int b = best.index0;
        const CVector& axis = box.axes[b / 2].dir;
        const CVector normal = (b & 1) != 0 ? axis : -axis;
        const CVector& v = h.verts[best.vertex];
        // v + normal * depth is the vertex pushed out to the plane of the box face. A deep overlap
        // whose pushed-out vertex passes this check is settled by the one contact.
        if (depth > kDeep && box.containsPoint(v + normal * depth) <= 0) {
            return contact(v, normal);
        }
        float c;
        const int f = h.mostParallelFace(normal, c, nullptr);
        // The hull face must also contain the deepest vertex, otherwise clipping it would leave
        // out the point that set the depth. When the polygon fails, an edge at the vertex is
        // tried, then the vertex alone.
        if (c < kFacing && h.faceHasVert(f, best.vertex) &&
            chClipFaceReportResults(h, box, f, b, normal, depth) != 0) {
            return 1;
        }
        float s;
        const u8 w = h.getEdgeVertPerp(static_cast<u8>(best.vertex), normal, s);
        if (s > kAcrossSq && w != kHullNoVert && chClipEdgeReportResults(v, h.verts[w], box, b, normal, depth) != 0) {
            return 1;
        }
        return contact(v, normal);
    }
    case kAxisFace: {
        const int f = best.index0;
        const CVector normal = -h.faces[f].normal;
        // The normal points into the hull, so the box vertex farthest along it is the one that has
        // gone deepest.
        const int qBits = boxVertexAlong(box, normal, -1);
        const CVector q = boxVertex(box, qBits);
        if (depth > kDeep) {
            const CVector inside = q - normal * depth;
            if (h.containsPointCH(&inside) <= 0) {
                return contact(q, normal);
            }
        }
        float c;
        const int b = box.mostParallelFace(-normal, c, nullptr);
        if (c < kFacing && chClipFaceReportResults(h, box, f, b, normal, depth) != 0) {
            return 1;
        }
        // Finds the box edge at q that is most nearly perpendicular to the normal, the one lying
        // flattest on the hull face.
        int across = 0;
        float acrossBest = -1.0f;
        for (int k = 0; k < 3; ++k) {
            const CVector& axis = box.axes[k].dir;
            const float sine = normal.crossProduct(axis).lengthSq() / axis.lengthSq();
            if (sine > acrossBest) {
                acrossBest = sine;
                across = k;
            }
        }
        if (acrossBest > kAcrossSq &&
            chClipEdgeReportResults(q, boxVertex(box, qBits ^ (1 << across)), f, h, normal, depth) != 0) {
            return 1;
        }
        return contact(q, normal);
    }
    default:
        return 0;
    }
}

// Contact builders -------------------------------------------------------------------------------

int CCollisionInfo::chClipEdgeReportResults(CVector a, CVector b, const SCollisionCapsule& capsule,
                                            const CVector& normal, float depth)
{
    // One contact, at the point of the hull edge nearest the capsule's segment, with the full
    // depth of the search.
    float s;
    sqDistSegmentSegment(a, b - a, capsule.origin, capsule.axis, &s, nullptr);
    const CVector at = a + (b - a) * s;
    createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, depth, nullptr, 0.0f, 0.0f,
                 "chClipEdgeReportResults");
    return 1;
}

int CCollisionInfo::chClipEdgeReportResults(CVector a, CVector b, int hullFace, const SCollisionConvexHull& h,
                                            const CVector& normal, float /*depth*/)
{
    // a and b are copies that the clip shortens in place. When nothing is left, 0 lets the caller
    // go on to its next kind of contact.
    if (!clipChSegment(a, b, hullFace, h)) {
        return 0;
    }
    const SCollisionConvexHull::SFace& face = h.faces[hullFace];
    // Each end gets its own depth below the face plane, so a tilted segment reports different
    // depths at its two ends.
    float own[2] = {face.distance - face.normal.dotProduct(a), face.distance - face.normal.dotProduct(b)};
    // Ends this close together are one point: the deeper one stays.
    if ((b - a).lengthSq() < kMinDirSq) {
        // -1 lies below the slack, so that end is dropped by the loop. Depths of 0.3 and 0.1 keep
        // the first; on equal depths the second stays.
        own[own[0] <= own[1] ? 0 : 1] = -1.0f;
    }
    const CVector ends[2] = {a, b};
    int made = 0;
    for (int i = 0; i < 2; ++i) {
        if (own[i] > kEndSlack) {
            const float d = own[i] > 0.0f ? own[i] : 0.0f;
            createResult(ends[i].x, ends[i].y, ends[i].z, normal.x, normal.y, normal.z, d, nullptr, 0.0f, 0.0f,
                         "chClipEdgeReportResults");
            made = 1;
        }
    }
    return made;
}

int CCollisionInfo::chClipEdgeReportResults(CVector a, CVector b, const SCollisionBox& box, int boxFace,
                                            const CVector& normal, float /*depth*/)
{
    SCollidePointList list;
    list.count = 0;
    list.add(a, normal);
    list.add(b, normal);
    // The edge goes through the polygon clip as a list of two points. Only the axis of the face is
    // passed; the side comes in afterwards through boxFaceNormal.
    clipBoxFace2(list, box, boxFace / 2);
    if (list.count == 0) {
        return 0;
    }
    float plane;
    const CVector m = boxFaceNormal(box, boxFace, plane);
    int made = 0;
    for (int i = 0; i < list.count && i < 2; ++i) {
        // Depth below the box face at this point. Points in front of the face are dropped, and
        // with both dropped the result is 0.
        const float own = plane - m.dotProduct(list.point[i]);
        if (own >= 0.0f) {
            const CVector& at = list.point[i];
            createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, own, nullptr, 0.0f, 0.0f,
                         "chClipEdgeReportResults");
            made = 1;
        }
    }
    return made;
}

int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& h, const SCollisionBox& box, int hullFace,
                                            int boxFace, const CVector& normal, float depth)
{
    SCollidePointList list;
    list.count = 0;
    const int count = h.faceVertCount(hullFace);
    for (int i = 0; i < count; ++i) {
        list.add(h.verts[h.faceVerts[hullFace][i]], normal);
    }
    clipBoxFace2(list, box, boxFace / 2);
    // Fewer than three points do not form a polygon, so the caller falls back to an edge or a
    // vertex.
    if (list.count < 3) {
        return 0;
    }
    // A deep overlap is reported once, at the mean of the clipped corners and with the depth of
    // the search.
    if (depth > kDeep) {
        CVector mean(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < list.count; ++i) {
            mean += list.point[i];
        }
        mean *= 1.0f / static_cast<float>(list.count);
        createResult(mean.x, mean.y, mean.z, normal.x, normal.y, normal.z, depth, nullptr, 0.0f, 0.0f,
                     "chClipFaceReportResults");
        return 1;
    }
    float plane;
    const CVector m = boxFaceNormal(box, boxFace, plane);
    for (int i = 0; i < list.count; ++i) {
        // Otherwise each corner behind the box face becomes a contact with its own depth, so a
        // tilted hull is pushed harder where it lies deeper.
        const float own = plane - m.dotProduct(list.point[i]);
        if (own > 0.0f) {
            const CVector& at = list.point[i];
            createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, own, nullptr, 0.0f, 0.0f,
                         "chClipFaceReportResults");
        }
    }
    return 1;
}
