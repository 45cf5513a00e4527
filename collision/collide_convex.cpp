// The query's convex hull against a second hull and against one triangle, a ray against a hull, and
// the collide mesh against a triangle, a plane and the primitives. The hull tests search the same
// fixed list of candidate axes as the primitive tests beside them: the first separating axis ends
// the test, otherwise the shallowest axis and its features decide how contacts are built. Edge pairs
// keep their cross product unnormalised and compare best * |c| with the raw overlap, so a pair that
// cannot win costs one square root and no division.
#include "collision/collide_clip.h"
#include "collision/collide_gjk.h"
#include "collision/collide_hull.h"
#include "collision/collision_info.h"
#include "foundation/math/xform.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Starting depth for the axis search. An axis displaces it by being strictly shallower, so an
// overlap of 32767 or more leaves the kind at kAxisNone and the hull tests return 0.
constexpr float kInitialBest = 32767.0f;
// Added to the centre axis depth so that a face or edge axis of nearly equal depth is preferred.
// The centre axis builds no contact, so its win costs the pair its result.
constexpr float kCentreBias = 0.01f;
// A squared length with two uses: cross products shorter than 0.01 are skipped as near-parallel
// edges, and points closer than 0.01 count as the same point.
constexpr float kMinDirSq = 1.0e-4f;
// Cosine limit for two directions that face each other, about 5.7 degrees short of exactly
// opposite. kAlong is the same limit for directions that agree.
constexpr float kFacing = -0.995f;
constexpr float kAlong = 0.995f;
// This is 0.995 squared. It is compared with a squared sine, so an edge passes when it lies within
// about 5.7 degrees of the face it is tested against.
constexpr float kAcrossSq = 0.990025f;
// Above this depth the builders prefer one contact at the full depth to several contacts with
// their own depths.
constexpr float kDeep = 10.05f;
// Just below zero, so a ray that starts exactly on a face plane, with t = 0, can still beat the
// starting value.
constexpr float kRayStart = -1.1920929e-7f;
constexpr float kSnap = 1.0e-5f;
constexpr float kBand = 0.1f;
// A kernel convex geom keeps at most 48 edges; the table has one spare.
constexpr int kEdgeTableSize = 49;
const char* const kConvexSource = "collide_convex";

// The kind decides how the indices in SConvexAxis are read. kAxisNone and kAxisCentre name no
// feature, so they lead to the default case and a return of 0.
enum EConvexAxis {
    kAxisNone,
    kAxisCentre,
    kAxisFaceA,
    kAxisFaceB,
    kAxisEdges,
    kAxisTriFace,
    kAxisHullFace,
};

// Shallowest axis so far. For a face axis index0 is the face and vertex0 the deepest vertex of the
// other shape. For an edge pair index0 and index1 are the edges of the first and second shape, and
// vertex0 and vertex1 their extreme vertices. index1 and vertex1 carry meaning for kAxisEdges
// alone, since offer() leaves them untouched.
struct SConvexAxis {
    EConvexAxis kind = kAxisNone;
    float depth = kInitialBest;
    int index0 = 0;
    int index1 = 0;
    int vertex0 = -1;
    int vertex1 = -1;

    // False when the depth proves the shapes apart; only a strictly shallower depth takes the place.
    bool offer(float d, EConvexAxis k, int i0, int v0)
    {
        // A depth of exactly zero is touching, not separation, and stays a candidate.
        if (d < 0.0f) {
            return false;
        }
        // On a tie the earlier axis stays, so the order in which callers offer axes is a
        // preference: faces ahead of edges.
        if (d < depth) {
            depth = d;
            kind = k;
            index0 = i0;
            vertex0 = v0;
        }
        return true;
    }

    // An edge pair with the raw overlap dRaw along the unnormalised c.
    bool offerEdges(float dRaw, const CVector& c, int i0, int i1, int v0, int v1)
    {
        // Dividing by a positive length cannot change the sign, so separation can be judged on the
        // raw value.
        if (dRaw < 0.0f) {
            return false;
        }
        const float length = std::sqrt(c.lengthSq());
        // Same as depth > dRaw / length. With depth 2, a length of 2 and dRaw 3, 4 > 3 holds and
        // the new depth is 1.5. Callers skip tiny cross products first, which keeps the division
        // below away from zero.
        if (depth * length > dRaw) {
            depth = dRaw / length;
            kind = kAxisEdges;
            index0 = i0;
            index1 = i1;
            vertex0 = v0;
            vertex1 = v1;
        }
        return true;
    }
};

// Runs from the edge's first vertex to its second, unnormalised. Code that pairs this vector with
// a start point relies on that direction.
CVector edgeVector(const SCollisionConvexHull& hull, int e)
{
    return hull.verts[hull.edges[e].second] - hull.verts[hull.edges[e].first];
}

// Edge k starts at vertex k and wraps round, so edge 2 runs from vertex 2 to vertex 0. The edge
// flags are indexed the same way.
CVector triEdge(const SCollisionTri& tri, int k)
{
    return tri.vertex((k + 1) % 3) - tri.vertex(k);
}

SEdgeTri edgeTriOf(const SCollisionTri& tri)
{
    SEdgeTri out;
    static_cast<SCollisionTri&>(out) = tri;
    // The assignment fills just the base part, so the edge data has to be computed before the
    // clipper gets the triangle.
    out.computeEdges();
    return out;
}

// The first triangle vertex reaching the smallest (largest) c . v.
int triExtreme(const SCollisionTri& tri, const CVector& c, bool largest, float& value)
{
    int best = 0;
    value = c.dotProduct(tri.vertex(0));
    for (int j = 1; j < 3; ++j) {
        const float p = c.dotProduct(tri.vertex(j));
        // Strict comparisons keep the lowest vertex index when two vertices reach equally far.
        if (largest ? p > value : p < value) {
            value = p;
            best = j;
        }
    }
    return best;
}

// The count must be positive, as it is used as a divisor. The caller has already turned away lists
// of fewer than three points.
CVector meanOf(const SCollidePointList& list, int count)
{
    CVector mean(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        mean += list.point[i];
    }
    return mean * (1.0f / static_cast<float>(count));
}

} // namespace

// Hull against hull ----------------------------------------------------------------------------------

bool CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& other)
{
    return primitiveType == kPrimConvexHull && convexHullPenetrateConvexHull(hull, other) != 0;
}

// Tests the centre axis, the facing faces of A and B and then the edge pairs, and builds contacts
// from the winner. Reported normals point from B towards A, the way A has to move to get free.
// Edge contacts try the richest feature first: face against face, edge against face, single
// vertex, then edge against edge.
int CCollisionInfo::convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b)
{
    if (isEmptyHull(a) || isEmptyHull(b)) {
        return 0;
    }
    readyFaces(a);
    readyFaces(b);
    // Orients the candidate axes. With coinciding centres it is zero: the centre axis is skipped
    // and the strict sign tests reject the faces, which leaves the edge pairs.
    const CVector dir = b.centre - a.centre;
    SConvexAxis best;
    int va;
    int vb;
    if (dir.lengthSq() > 0.0f) {
        const CVector k = dir * (1.0f / std::sqrt(dir.lengthSq()));
        // A's far end minus B's near end along the line of centres. If A reaches 5 and B begins at
        // 4 the overlap is 1; if B begins at 6 it is -1 and the hulls are apart.
        const float depth = maxAlong(a, k, va) - minAlong(b, k, vb);
        // Judged before the bias goes on: a true depth of -0.005 would become +0.005 and hide the
        // separation.
        if (depth < 0.0f) {
            return 0;
        }
        best.offer(depth + kCentreBias, kAxisCentre, 0, -1);
    }
    // Each depth is taken before it is offered: the vertex it finds is an argument of the same call.
    for (int f = 0; f < a.numFaces; ++f) {
        const SCollisionConvexHull::SFace& face = a.faces[f];
        if (face.normal.dotProduct(dir) > 0.0f) {
            // The face plane is already A's furthest extent along its own normal, so just B's
            // vertices need searching.
            const float overlap = face.distance - minAlong(b, face.normal, vb);
            if (!best.offer(overlap, kAxisFaceA, f, vb)) {
                return 0;
            }
        }
    }
    for (int f = 0; f < b.numFaces; ++f) {
        const SCollisionConvexHull::SFace& face = b.faces[f];
        // The sign is reversed from A's loop because dir runs from A to B: B's faces towards A
        // have normals against it.
        if (face.normal.dotProduct(dir) < 0.0f) {
            const float overlap = face.distance - minAlong(a, face.normal, va);
            if (!best.offer(overlap, kAxisFaceB, f, va)) {
                return 0;
            }
        }
    }
    // B's edge vectors once per pair of hulls; a hull with more edges than the table computes the
    // rest as it goes rather than writing past it.
    CVector table[kEdgeTableSize];
    const int tabled = b.numEdges < kEdgeTableSize ? b.numEdges : kEdgeTableSize;
    for (int j = 0; j < tabled; ++j) {
        table[j] = edgeVector(b, j);
    }
    for (int i = 0; i < a.numEdges; ++i) {
        const CVector eA = edgeVector(a, i);
        for (int j = 0; j < b.numEdges; ++j) {
            const CVector eB = j < tabled ? table[j] : edgeVector(b, j);
            const CVector c = eA.crossProduct(eB);
            // Near-parallel edges give no dependable axis. Writing the test as a negation also
            // skips a NaN length.
            if (!(c.lengthSq() > kMinDirSq)) {
                continue;
            }
            // The sign of c relative to dir decides which hull is ahead. In both branches va and
            // vb end up as the vertices of A and B that reach furthest into the other hull.
            const float d = c.dotProduct(dir) > 0.0f ? maxAlong(a, c, va) - minAlong(b, c, vb)
                                                     : maxAlong(b, c, vb) - minAlong(a, c, va);
            if (!best.offerEdges(d, c, i, j, va, vb)) {
                return 0;
            }
        }
    }

    const float depth = best.depth;
    switch (best.kind) {
    case kAxisEdges: {
        const CVector eA = edgeVector(a, best.index0);
        const CVector eB = edgeVector(b, best.index1);
        CVector n = normalised(eA.crossProduct(eB));
        // The cross product has an arbitrary sign, so it is turned to point from B to A.
        n = n.dotProduct(dir) > 0.0f ? -n : n;
        const CVector& pA = a.verts[best.vertex0];
        const CVector& pB = b.verts[best.vertex1];
        // The extreme vertex need not be an end of the candidate edge, as parallel edges can reach
        // equally far. This looks for a matching edge at the kept vertex and yields its other end,
        // or kHullNoVert.
        const u8 wAi = a.findEdgeVert(static_cast<u8>(best.vertex0), a.edges[best.index0]);
        const u8 wBi = b.findEdgeVert(static_cast<u8>(best.vertex1), b.edges[best.index1]);
        const bool hasA = wAi != kHullNoVert;
        const bool hasB = wBi != kHullNoVert;
        const CVector gA = hasA ? a.verts[wAi] - pA : eA;
        const CVector gB = hasB ? b.verts[wBi] - pB : eB;
        // A deep overlap tries the edge contact first. A zero result falls through to the face and
        // edge clipping below.
        if (hasA && hasB && depth > kDeep && chEdgeEdge(pA, gA, pB, gB, n, depth, nullptr) != 0) {
            return 1;
        }
        float cA;
        CVector nA;
        // n points away from B, so the face of A that touches B has a normal near -n and cA near
        // -1. B is asked with -n for the same reason.
        const int fA = a.mostParallelFace(n, cA, &nA);
        float cB;
        CVector nB;
        const int fB = b.mostParallelFace(-n, cB, &nB);
        // Face contacts need both faces square to the axis and to each other. If clipping A's face
        // by B's leaves too few points, the roles are swapped.
        if (cA < kFacing && cB < kFacing && nA.dotProduct(nB) < kFacing &&
            (chClipFaceReportResults(a, b, fA, fB, n, depth) != 0 ||
             chClipFaceReportResults(b, a, fB, fA, n, depth) != 0)) {
            return 1;
        }
        // Squared sine of the angle between B's face normal and A's edge: 1 means the edge lies
        // flat on the face, 0 that it stands upright. -1 marks a pairing that is not available, so
        // it loses the comparison below.
        const float sB = hasA && cB < kFacing ? nB.crossProduct(gA).lengthSq() / gA.lengthSq() : -1.0f;
        const float sA = hasB && cA < kFacing ? nA.crossProduct(gB).lengthSq() / gB.lengthSq() : -1.0f;
        // Just the flatter pairing is tried; on a tie A's face is used with B's edge.
        if (sB > sA) {
            if (sB > kAcrossSq && chClipEdgeReportResults(pA, a.verts[wAi], fB, b, n, depth) != 0) {
                return 1;
            }
        } else if (sA > kAcrossSq && chClipEdgeReportResults(pB, b.verts[wBi], fA, a, n, depth) != 0) {
            return 1;
        }
        // One hull has no matching edge at its extreme vertex while the other offers a flat face,
        // so the vertex alone is the contact. A's vertex is considered before B's.
        const CVector* single = !hasA && cB < kFacing ? &pA : (!hasB && cA < kFacing ? &pB : nullptr);
        if (single != nullptr) {
            createResult(single->x, single->y, single->z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f,
                         "convexHullPenetrateConvexHull");
            return 1;
        }
        // Without a parallel edge at the kept vertex, the candidate edge itself stands in.
        const CVector startA = hasA ? pA : a.verts[a.edges[best.index0].first];
        // Start and direction have to come from the same edge: the fallback vector begins at the
        // edge's first vertex, not at the extreme one.
        const CVector startB = hasB ? pB : b.verts[b.edges[best.index1].first];
        return chEdgeEdge(startA, gA, startB, gB, n, depth, nullptr);
    }
    case kAxisFaceB: {
        const CVector& nf = b.faces[best.index0].normal;
        return chVertVsFace(a, b, best.vertex0, best.index0, nf, nf, depth);
    }
    case kAxisFaceA: {
        const CVector& nf = a.faces[best.index0].normal;
        // The hulls swap roles here, as the vertex is B's and the face A's. The reported normal is
        // negated to keep pointing from B to A, while the direction stays A's outward normal,
        // along which B's vertex leaves A.
        return chVertVsFace(b, a, best.vertex0, best.index0, -nf, nf, depth);
    }
    default:
        // The centre axis, or coinciding centres with no edge pair to judge.
        return 0;
    }
}

// Builds contacts for vertex of p against face of q, trying face clipping, then edge clipping,
// then the vertex itself. The last step needs no condition, so each path returns 1. The direction
// is q's outward face normal; normal is what gets reported and may be its opposite.
int CCollisionInfo::chVertVsFace(const SCollisionConvexHull& p, const SCollisionConvexHull& q, int vertex, int face,
                                 const CVector& normal, const CVector& direction, float depth)
{
    const CVector& v = p.verts[vertex];
    auto contact = [&]() {
        createResult(v.x, v.y, v.z, normal.x, normal.y, normal.z, depth, nullptr, 0.0f, 0.0f, "chVertVsFace");
        return 1;
    };
    if (depth > kDeep) {
        // Moving the vertex out by the full depth puts it on the plane of q's face. When the
        // containment call returns 0, the original vertex becomes the one contact.
        const CVector moved = v + direction * depth;
        if (q.containsPointCH(&moved) == 0) {
            return contact();
        }
    }
    float c;
    const int g = p.mostParallelFace(direction, c, nullptr);
    // The face must also hold the deepest vertex, or the clipped polygon could leave out the point
    // that set the depth.
    if (c < kFacing && p.faceHasVert(g, vertex) &&
        (chClipFaceReportResults(p, q, g, face, normal, depth) != 0 ||
         chClipFaceReportResults(q, p, face, g, normal, depth) != 0)) {
        return 1;
    }
    float s;
    // Looks for an edge at the vertex that lies across the direction; s is compared as a squared
    // sine, as in the edge case.
    const u8 w = p.getEdgeVertPerp(static_cast<u8>(vertex), direction, s);
    if (w != kHullNoVert && s > kAcrossSq && chClipEdgeReportResults(v, p.verts[w], face, q, normal, depth) != 0) {
        return 1;
    }
    return contact();
}

// Clips p's face to the outline of q's face and reports the points below q's face plane. Returns 0
// if fewer than three points remain, so that the caller can swap the faces or try an edge. Once a
// polygon exists the result is 1, even if no point lies below the plane.
int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& p, const SCollisionConvexHull& q, int pFace,
                                            int qFace, const CVector& normal, float depth)
{
    SCollidePointList list;
    list.count = 0;
    const int count = p.faceVertCount(pFace);
    for (int i = 0; i < count; ++i) {
        list.add(p.verts[p.faceVerts[pFace][i]], normal);
    }
    const SCollisionConvexHull::SFace& face = q.faces[qFace];
    clipChFace(list, face, q.faceVerts[qFace], q);
    if (list.count < 3) {
        return 0;
    }
    if (depth > kDeep) {
        const CVector mean = meanOf(list, list.count);
        createResult(mean.x, mean.y, mean.z, normal.x, normal.y, normal.z, depth, nullptr, 0.0f, 0.0f,
                     "chClipFaceReportResults");
        return 1;
    }
    for (int i = 0; i < list.count; ++i) {
        // Depth of this point alone, so a tilted face gives uneven contacts. With the plane at 2
        // and the point at 1.7 along the normal it is 0.3; points on or above the plane are
        // dropped.
        const float own = face.distance - face.normal.dotProduct(list.point[i]);
        if (own > 0.0f) {
            const CVector& at = list.point[i];
            createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, own, nullptr, 0.0f, 0.0f,
                         "chClipFaceReportResults");
        }
    }
    return 1;
}

// Ray against hull ---------------------------------------------------------------------------------

int CCollisionInfo::rayIntersectConvexHull(const SCollisionRay& r, const SCollisionConvexHull& h)
{
    // The ray enters a convex hull at the last of the front planes it crosses, so the loop keeps
    // the largest t. A start inside the hull is behind each plane, chooses no face and gives no
    // hit.
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    float tBest = kRayStart;
    int chosen = -1;
    for (int f = 0; f < h.numFaces; ++f) {
        const SCollisionConvexHull::SFace& face = h.faces[f];
        const float approach = face.normal.dotProduct(r.delta);
        const float gap = face.distance - face.normal.dotProduct(r.start);
        if (approach < 0.0f && gap <= 0.0f) {
            // Both values are zero or negative, so t is not negative. With the plane at 1, the
            // start at 3 and an approach of -4, the gap is -2 and t is 0.5.
            const float t = gap / approach;
            if (t > tBest) {
                tBest = t;
                chosen = f;
            }
        }
    }
    // A hit has to be strictly nearer than maxT, so one at an equal distance does not replace it.
    if (chosen < 0 || !(tBest < maxT) || tBest < 0.0f) {
        return 0;
    }
    const CVector p = r.start + r.delta * tBest;
    // The last plane crossed is an entry only if the point lies on the hull. A ray that passes
    // beside it also picks a plane, and a result of 1 rejects that point.
    if (h.containsPointCH(&p) == 1) {
        return 0;
    }
    updateIntersectT(tBest);
    SCollisionResult* const result = recordSlot(kConvexSource, "Ray nextResult\n");
    result->point = p;
    result->normal = h.faces[chosen].normal;
    return 1;
}

// Hull against triangle --------------------------------------------------------------------------------

int SCollisionInfoODE::convexHullPenetrateTriangle(const SCollisionConvexHull& h, const SCollisionTri& tri)
{
    // The axes are the triangle's face, the hull faces turned towards it and the edge pairs.
    // Normals point from the triangle to the hull. Edge and vertex flags on the triangle say which
    // borders it may report, which keeps neighbours from both pushing at a shared one.
    if (isEmptyHull(h)) {
        return 0;
    }
    readyFaces(h);
    const CVector N = tri.normal();
    const CVector V[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    const float d = N.dotProduct(V[0]);
    const CVector dir = (V[0] + V[1] + V[2]) * (1.0f / 3.0f) - h.centre;
    // Triangles are one-sided: a hull whose centre is on or behind the plane gets no contact.
    if (N.dotProduct(h.centre) <= d) {
        return 0;
    }
    SConvexAxis best;
    int vh;
    // How far the lowest hull vertex is below the triangle's plane. With the plane at 0 and the
    // vertex at -0.2 it is 0.2.
    const float faceOverlap = d - minAlong(h, N, vh);
    if (!best.offer(faceOverlap, kAxisTriFace, 0, vh)) {
        return 0;
    }
    // Saved before other axes can replace it, for the shared-edge fallback after the search.
    const SConvexAxis faceAxis = best;
    for (int f = 0; f < h.numFaces; ++f) {
        const SCollisionConvexHull::SFace& face = h.faces[f];
        if (face.normal.dotProduct(dir) > 0.0f) {
            float low;
            // The triangle vertex deepest behind this hull face; its index is kept as vertex0.
            const int j = triExtreme(tri, face.normal, false, low);
            if (!best.offer(face.distance - low, kAxisHullFace, f, j)) {
                return 0;
            }
        }
    }
    const CVector t[3] = {triEdge(tri, 0), triEdge(tri, 1), triEdge(tri, 2)};
    for (int i = 0; i < h.numEdges; ++i) {
        const CVector eH = edgeVector(h, i);
        for (int k = 0; k < 3; ++k) {
            const CVector c = t[k].crossProduct(eH);
            if (!(c.lengthSq() > kMinDirSq)) {
                continue;
            }
            const bool towards = c.dotProduct(dir) > 0.0f;
            float triValue;
            const int j = triExtreme(tri, c, !towards, triValue);
            // The vertex off the edge cannot be the edge's own extreme.
            if (j == (k + 2) % 3) {
                continue;
            }
            // The overlap is measured on the side where the triangle lies, so the hull's far end
            // is set against the triangle's near end.
            const float raw = towards ? maxAlong(h, c, vh) - triValue : triValue - minAlong(h, c, vh);
            if (!best.offerEdges(raw, c, i, k, vh, j)) {
                return 0;
            }
        }
    }

    // A way out across an edge this triangle shares with a neighbour is the neighbour's to give: the
    // triangle answers along its own face, as the box test does. Across a floor's shared edge a hull
    // got a steep sideways push, or no contact when the edge builders found nothing the triangle owns.
    if (best.kind == kAxisEdges && (tri.flags & (kTriEdgeFlag0 << best.index1)) == 0) {
        // This can raise the depth: an edge answer of 0.05 may give way to a face depth of 0.2,
        // with the hull vertex that belongs to it.
        best = faceAxis;
    }
    const float depth = best.depth;
    auto contact = [&](const CVector& at, const CVector& n) {
        createResult(at.x, at.y, at.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, "convexHullPenetrateTriangle");
        return 1;
    };
    switch (best.kind) {
    case kAxisEdges: {
        const int k = best.index1;
        const CVector eH = edgeVector(h, best.index0);
        CVector n = normalised(eH.crossProduct(t[k]));
        n = n.dotProduct(dir) > 0.0f ? -n : n;
        const CVector& pH = h.verts[best.vertex0];
        const u8 wi = h.findEdgeVert(static_cast<u8>(best.vertex0), h.edges[best.index0]);
        const bool hasW = wi != kHullNoVert;
        // Without a matching edge w equals pH and w - pH is zero, so each later use as a divisor
        // or direction is guarded by hasW.
        const CVector w = hasW ? h.verts[wi] : pH;
        if (hasW && depth > kDeep && chEdgeEdge(pH, w - pH, V[k], t[k], n, depth, &tri) != 0) {
            return 1;
        }
        float c;
        CVector nf;
        const int f = h.mostParallelFace(n, c, &nf);
        const float q = n.dotProduct(N);
        // Face clipping needs the axis close to the triangle's own normal as well as a hull face
        // opposite it.
        if (c < kFacing && q > kAlong && nf.dotProduct(N) < kFacing &&
            clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, tri, n, depth) != 0) {
            return 1;
        }
        // Two squared sines, as for two hulls: sT tells how flat the hull edge lies on the
        // triangle, sH how flat the triangle edge lies on the hull face. Just the larger is tried.
        const float sT = hasW && q > kAlong ? N.crossProduct(w - pH).lengthSq() / (w - pH).lengthSq() : -1.0f;
        const float sH = c < kFacing ? nf.crossProduct(t[k]).lengthSq() / t[k].lengthSq() : -1.0f;
        if (sT > sH) {
            if (sT > kAcrossSq && chClipEdgeReportResults(pH, w, tri, n, depth) != 0) {
                return 1;
            }
        } else if (sH > kAcrossSq && chClipEdgeReportResults(V[k], V[(k + 1) % 3], tri, k, f, h, n, depth) != 0) {
            return 1;
        }
        // With no hull edge to cross, a lone vertex is accepted if the axis is nearly the
        // triangle's normal; otherwise the pair gives nothing.
        if (!hasW) {
            return q > kAlong ? contact(pH, n) : 0;
        }
        return chEdgeEdge(pH, w - pH, V[k], t[k], n, depth, &tri);
    }
    case kAxisTriFace: {
        const CVector& pH = h.verts[best.vertex0];
        // Raised along N by the depth, the vertex lands on the triangle's plane. It has to land
        // inside the triangle to stand as the single deep contact.
        if (depth > kDeep && tri.containsPoint(pH + N * depth)) {
            return contact(pH, N);
        }
        float c;
        const int f = h.mostParallelFace(N, c, nullptr);
        if (c < kFacing && h.faceHasVert(f, best.vertex0) &&
            clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, tri, N, depth) != 0) {
            return 1;
        }
        float s;
        const u8 w = h.getEdgeVertPerp(static_cast<u8>(best.vertex0), N, s);
        if (w != kHullNoVert && s > kAcrossSq && chClipEdgeReportResults(pH, h.verts[w], tri, N, depth) != 0) {
            return 1;
        }
        return contact(pH, N);
    }
    case kAxisHullFace: {
        const int f = best.index0;
        const int j = best.vertex0;
        const CVector& nf = h.faces[f].normal;
        const CVector n = -nf;
        // The triangle vertex moved out to the hull face plane, since the depth is the plane's
        // distance minus that vertex's position along nf.
        const CVector q = V[j] + nf * depth;
        const bool vertexOwned = (tri.flags & (kTriVertexFlag0 << j)) != 0;
        if (depth > kDeep && vertexOwned && h.faces[f].containsPointCH(&q, h.faceVerts[f], h.verts)) {
            return contact(q, n);
        }
        if (n.dotProduct(N) > kAlong &&
            clipFaceReportResults(h.faceVerts[f], h.faceVertCount(f), h.verts, tri, n, depth) != 0) {
            return 1;
        }
        int across = -1;
        float acrossBest = 0.0f;
        // The two edges at V_j, the lower edge index first.
        const int incoming = (j + 2) % 3;
        // Edge j starts at this vertex and edge (j + 2) % 3 ends there. For vertex 0 these are
        // edges 0 and 2. The strict comparison lets the lower index keep a tie.
        for (const int k : {std::min(j, incoming), std::max(j, incoming)}) {
            const float s = nf.crossProduct(t[k]).lengthSq() / t[k].lengthSq();
            if (s > acrossBest) {
                acrossBest = s;
                across = k;
            }
        }
        if (across >= 0 && acrossBest > kAcrossSq &&
            chClipEdgeReportResults(V[across], V[(across + 1) % 3], tri, across, f, h, n, depth) != 0) {
            return 1;
        }
        // A vertex that belongs to a neighbour makes no contact here, yet the return value still
        // says the pair was handled.
        if (vertexOwned) {
            contact(q, n);
        }
        return 1;
    }
    default:
        return 0;
    }
}

// Clips the hull face to the triangle and reports the points this triangle owns. A set bit i in
// edgeMask bars point i. A return of 0 sends the caller on to its next builder; with a shallow
// depth, a non-empty polygon returns 1 even if each point is barred or above the plane.
int SCollisionInfoODE::clipFaceReportResults(const unsigned char* vertexIndices, int count, const CVector* vertices,
                                             const SCollisionTri& tri, const CVector& normal, float depth)
{
    SCollidePointListValid list;
    static_cast<SCollidePointList&>(list) = SCollidePointList(vertexIndices, count, vertices);
    // The base assignment above does not reach this field, so it is cleared by hand before the
    // clipper gets the list.
    list.edgeMask = 0;
    clipTriValid(list, edgeTriOf(tri));
    if (list.count == 0) {
        return 0;
    }
    const CVector N = tri.normal();
    // A point cut against a shared edge still counts when it sits on a corner this triangle owns.
    for (int i = 0; i < list.count; ++i) {
        if ((list.edgeMask & (1u << i)) == 0) {
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            if ((tri.flags & (kTriVertexFlag0 << j)) == 0) {
                continue;
            }
            const CVector r = list.point[i] - tri.vertex(j);
            // The part along N is removed first, so the distance to the corner is measured within
            // the triangle's plane and a deep point can still match.
            if ((r - N * r.dotProduct(N)).lengthSq() < kMinDirSq) {
                list.edgeMask &= ~(1u << i);
                break;
            }
        }
    }
    auto valid = [&](int i) { return (list.edgeMask & (1u << i)) == 0; };
    if (depth > kDeep) {
        CVector mean(0.0f, 0.0f, 0.0f);
        int used = 0;
        for (int i = 0; i < list.count; ++i) {
            // Barred points are left out of the mean, so they do not pull the contact towards a
            // neighbour.
            if (valid(i)) {
                mean += list.point[i];
                ++used;
            }
        }
        if (used == 0) {
            return 0;
        }
        mean *= 1.0f / static_cast<float>(used);
        createResult(mean.x, mean.y, mean.z, normal.x, normal.y, normal.z, depth, &tri, 0.0f, 0.0f,
                     "clipFaceReportResults");
        return 1;
    }
    const float plane = N.dotProduct(tri.vertex(0));
    for (int i = 0; i < list.count; ++i) {
        // Depth is taken along the triangle's normal, even where the reported normal is a slightly
        // tilted edge or hull axis.
        const float own = plane - N.dotProduct(list.point[i]);
        if (valid(i) && own > 0.0f) {
            const CVector& at = list.point[i];
            createResult(at.x, at.y, at.z, normal.x, normal.y, normal.z, own, &tri, 0.0f, 0.0f,
                         "clipFaceReportResults");
        }
    }
    return 1;
}

// Clips a triangle edge to a hull face and reports the remaining ends with their depths under that
// face. The ends are taken by value because clipping moves them.
int SCollisionInfoODE::chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, int edge, int hullFace,
                                               const SCollisionConvexHull& h, const CVector& normal, float /*depth*/)
{
    bool flagA;
    bool flagB;
    if (!clipChSegment(a, b, flagA, flagB, tri, edge, hullFace, h)) {
        return 0;
    }
    const SCollisionConvexHull::SFace& face = h.faces[hullFace];
    float own[2] = {face.distance - face.normal.dotProduct(a), face.distance - face.normal.dotProduct(b)};
    // Both ends have shrunk to nearly one point, so the shallower is dropped: depths of 0.1 and
    // 0.3 keep the second. If just one end may be reported neither is dropped, as that could lose
    // the sole contact.
    if (flagA && flagB && (b - a).lengthSq() < kMinDirSq) {
        own[own[0] <= own[1] ? 0 : 1] = -1.0f;
    }
    const CVector ends[2] = {a, b};
    const bool flags[2] = {flagA, flagB};
    int made = 0;
    for (int i = 0; i < 2; ++i) {
        if (own[i] >= 0.0f) {
            // Set before the flag is checked: an end that this triangle may not report still
            // counts as an answer and stops the caller from adding another contact.
            made = 1;
            if (flags[i]) {
                createResult(ends[i].x, ends[i].y, ends[i].z, normal.x, normal.y, normal.z, own[i], &tri, 0.0f, 0.0f,
                             "chClipEdgeReportResults");
            }
        }
    }
    return made;
}

// Clips a hull edge to the triangle's three sides, then reports the ends below its plane. An end
// cut by a shared side is not reported. The result is 1 if an end is on or below the plane,
// reported or not.
int SCollisionInfoODE::chClipEdgeReportResults(CVector a, CVector b, const SCollisionTri& tri, const CVector& normal,
                                               float depth)
{
    const CVector N = tri.normal();
    bool reportA = true;
    bool reportB = true;
    for (int k = 0; k < 3; ++k) {
        const CVector start = tri.vertex(k);
        // Points into the triangle. Its length does not matter, because just signs and ratios of
        // the two distances are used.
        const CVector m = N.crossProduct(triEdge(tri, k));
        const float sa = m.dotProduct(a - start);
        const float sb = m.dotProduct(b - start);
        const bool owned = (tri.flags & (kTriEdgeFlag0 << k)) != 0;
        if (sa >= 0.0f && sb < 0.0f) {
            // With sa = 3 and sb = -1 the ratio is -1 / -4 = 0.25, so b moves a quarter of the way
            // back to a, onto the side.
            b = b - (b - a) * (sb / (sb - sa));
            // Combined with the earlier value, so a later cut on an owned side cannot restore an
            // end that a shared side ruled out.
            reportB = reportB && owned;
        } else if (sa < 0.0f && sb >= 0.0f) {
            a = a - (b - a) * (sa / (sb - sa));
            reportA = reportA && owned;
        } else if (sa < 0.0f && sb < 0.0f) {
            return 0;
        }
    }
    const float plane = N.dotProduct(tri.vertex(0));
    const float ea = plane - N.dotProduct(a);
    const float eb = plane - N.dotProduct(b);
    int made = 0;
    if (ea >= 0.0f) {
        made = 1;
        if (reportA) {
            // An end can lie further below the plane than the overlap found by the axis search;
            // the contact is limited to that overlap.
            const float dd = ea < depth ? ea : depth;
            createResult(a.x, a.y, a.z, normal.x, normal.y, normal.z, dd, &tri, 0.0f, 0.0f, "chClipEdgeReportResults");
        }
    }
    if (eb >= 0.0f) {
        made = 1;
        // An end within 0.01 of a reportable first end is dropped as a duplicate.
        if (reportB && !(reportA && (b - a).lengthSq() <= kMinDirSq)) {
            const float dd = eb < depth ? eb : depth;
            createResult(b.x, b.y, b.z, normal.x, normal.y, normal.z, dd, &tri, 0.0f, 0.0f, "chClipEdgeReportResults");
        }
    }
    return made;
}

// Collide mesh ---------------------------------------------------------------------------------------

namespace {

// The mesh face's triangle; a mesh's own faces report every edge and corner themselves.
SCollisionTri meshTri(const SCollisionCollideMesh& mesh, int i)
{
    SCollisionTri tri;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            tri.v[r][c] = mesh.faceStarts[i].v[r][c];
        }
    }
    tri.flags = kTriAllFlags;
    return tri;
}

// A face's triangle lives only for its test: the hits keep its copy, not a pointer to it.
void forgetFaceTriangle(CCollisionInfo& query, const SCollisionTri& tri)
{
    for (int i = 0; i < query.getResultCount(); ++i) {
        // Matched by address, and run before the triangle leaves scope. The next face's copy may
        // occupy the same address, so waiting until after the loop would leave dangling pointers.
        if (query.getResult(i)->hitTri == &tri) {
            query.getResult(i)->hitTri = nullptr;
        }
    }
}

} // namespace

// Reports the mesh's face corners below the plane n . v = d, with the plane normal negated. With d
// = 1 and a corner at 0.4 the depth is 0.6. A corner shared by several faces is offered once per
// face.
int CCollisionInfo::meshPenetratePlane(const SCollisionCollideMesh& mesh, float a, float b, float c, float d)
{
    const CVector n(a, b, c);
    int made = 0;
    for (int i = 0; i < mesh.faceCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            const CVector v = mesh.faceStarts[i].vertex(k);
            const float along = n.dotProduct(v);
            if (along < d) {
                createResult(v.x, v.y, v.z, -a, -b, -c, d - along, nullptr, 0.0f, 0.0f, "meshPenetratePlane");
                made = 1;
            }
        }
    }
    return made;
}

// Runs the sphere test on one mesh face at a time. Hits go into the query's results and the return
// value is 0 either way, so callers have to look at the results.
int CCollisionInfo::meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& s)
{
    for (int i = 0; i < mesh.faceCount; ++i) {
        const SCollisionTri tri = meshTri(mesh, i);
        spherePenetrateTriangle(s, tri);
        forgetFaceTriangle(*this, tri);
    }
    return 0;
}

// As for the sphere, contacts are found in the query's results and not in the return value.
int CCollisionInfo::meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box)
{
    for (int i = 0; i < mesh.faceCount; ++i) {
        const SCollisionTri tri = meshTri(mesh, i);
        boxPenetrateTriangle(box, tri);
        forgetFaceTriangle(*this, tri);
    }
    return 0;
}

// The return value is 0 here too, whatever the faces reported.
int CCollisionInfo::meshPenetrateCapsule(const SCollisionCollideMesh& mesh, const SCollisionCapsule& capsule)
{
    for (int i = 0; i < mesh.faceCount; ++i) {
        const SCollisionTri tri = meshTri(mesh, i);
        capsulePenetrateTriangle(capsule, tri);
        forgetFaceTriangle(*this, tri);
    }
    return 0;
}

// First places the swept box against the triangle's three sides. A box beyond one side ends the
// test, and a box within all three lets the triangle be treated as a plane. Otherwise a polytope
// search picks the push direction, and the mesh faces clipped to the triangle supply the contacts.
int CCollisionInfo::meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri)
{
    const CVector N = tri.normal();
    const CVector V[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    CVector m[3];
    float h[3];
    for (int k = 0; k < 3; ++k) {
        // Unit normals pointing into the triangle; their length matters here because the band
        // below is measured along them.
        m[k] = normalised(N.crossProduct(triEdge(tri, k)));
        h[k] = m[k].dotProduct(V[k]);
    }
    int outside[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const CVector corner = sweptBox.corner(i);
        for (int k = 0; k < 3; ++k) {
            outside[k] += m[k].dotProduct(corner) < h[k] ? 1 : 0;
        }
    }
    // All eight corners beyond one side prove that the box misses the triangle.
    if (outside[0] == 8 || outside[1] == 8 || outside[2] == 8) {
        return 0;
    }
    if (outside[0] == 0 && outside[1] == 0 && outside[2] == 0) {
        // The plane test passes no triangle of its own, so this member names it for the length of
        // the call. It is cleared at once, as the triangle belongs to the caller.
        currentTri = &tri;
        const int result = meshPenetratePlane(mesh, N.x, N.y, N.z, N.dotProduct(V[0]));
        currentTri = nullptr;
        return result;
    }

    // The triangle widened by a band outside each shared edge, so that the polytope search does not
    // find a way out across an edge a neighbour continues.
    const CVector ext[12] = {
        V[0],
        V[1],
        V[2],
        V[0] - m[0] * kBand,
        V[1] - m[0] * kBand,
        V[1] - (m[0] + m[1]) * kBand,
        V[1] - m[1] * kBand,
        V[2] - m[1] * kBand,
        V[2] - (m[1] + m[2]) * kBand,
        V[2] - m[2] * kBand,
        V[0] - m[2] * kBand,
        V[0] - (m[2] + m[0]) * kBand,
    };
    // Row k covers the band along edge k with four triangles over ext. Points 5, 8 and 11 are the
    // outer corners where two bands meet, so neighbouring bands leave no gap.
    static const u16 kBandTris[3][4][3] = {
        {{0, 11, 3}, {0, 3, 1}, {1, 3, 4}, {1, 4, 5}},
        {{1, 5, 6}, {1, 6, 7}, {1, 7, 2}, {2, 7, 8}},
        {{2, 8, 9}, {2, 9, 10}, {2, 10, 0}, {0, 10, 11}},
    };
    // One triangle plus four for each of three shared edges makes 13 at most. With two shared
    // edges the count is 9.
    u16 indices[13][3];
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        indices[0][c] = kTri[c];
    }
    count = 1;
    for (int k = 0; k < 3; ++k) {
        if ((tri.flags & (kTriEdgeFlag0 << k)) == 0) {
            for (int t = 0; t < 4; ++t) {
                for (int c = 0; c < 3; ++c) {
                    indices[count][c] = kBandTris[k][t][c];
                }
                ++count;
            }
        }
    }
    SCollisionCollideMesh local;
    // From here on, each return has to be preceded by local.reset().
    local.constructor();
    local.kind = SCollisionCollideMesh::kKindStatic;
    local.resize(count, false);
    SCollisionCollideMesh::SMeshSetup setup;
    setup.verts = ext;
    setup.numVerts = 12;
    setup.tris = indices;
    setup.numTris = count;
    local.initStart(setup, xformIdentity);

    CCollide_GJK gjk;
    float v[3] = {-N.x, -N.y, -N.z};
    float pA[3];
    float pB[3];
    // Fallback plane, used when the search fails or its witness is not on a part this triangle may
    // answer for: the triangle's own plane, with the normal reversed.
    CVector n = -N;
    float o = -N.dotProduct(V[0]);
    if (gjk.penetrate(v, pA, pB, &mesh, &local) == 1 && witnessOnTriangle(CVector(pB[0], pB[1], pB[2]), tri)) {
        const CVector vv(v[0], v[1], v[2]);
        const CVector nn = normalised(vv);
        // The search found a way out through the front of the triangle, against the direction
        // expected here, so no contact is made.
        if (nn.dotProduct(N) > 0.0f) {
            local.reset();
            return 0;
        }
        // At this point the dot product is zero or negative, so a value within 0.00001 of -1 is
        // replaced by the exact -N, removing small tilts on flat contacts.
        n = std::fabs(std::fabs(nn.dotProduct(N)) - 1.0f) <= kSnap ? -N : nn;
        o = n.dotProduct(CVector(pA[0], pA[1], pA[2]) - vv);
    }
    const SEdgeTri edgeTri = edgeTriOf(tri);
    for (int i = 0; i < mesh.faceCount; ++i) {
        SCollidePointList list;
        list.count = 0;
        for (int k = 0; k < 3; ++k) {
            list.add(mesh.faceStarts[i].vertex(k), n);
        }
        // Clipping uses the real triangle, not the widened one: the band shapes the direction but
        // supplies no contact points.
        clipTri(list, edgeTri);
        for (int p = 0; p < list.count; ++p) {
            // Distance past the contact plane along n. With the fallback plane at height 2 and a
            // point at 1.5 this is -1.5 + 2 = 0.5.
            const float s = n.dotProduct(list.point[p]) - o;
            if (s >= 0.0f) {
                const CVector& at = list.point[p];
                createResult(at.x, at.y, at.z, n.x, n.y, n.z, s, &tri, 0.0f, 0.0f, "meshPenetrateTriangle");
            }
        }
    }
    local.reset();
    return 1;
}

// Tells whether the search result may be used for this triangle: the witness has to be strictly
// inside, and near a shared edge it has to be at a corner the triangle owns.
bool CCollisionInfo::witnessOnTriangle(const CVector& witness, const SCollisionTri& tri)
{
    const CVector q = witness - tri.vertex(0);
    float u = 0.0f;
    float w = 0.0f;
    // A witness almost on vertex 0 keeps both coordinates at zero, which the strict test below
    // turns down.
    if (q.lengthSq() > kCollideEpsilon) {
        const CVector e = tri.vertex(1) - tri.vertex(0);
        const CVector f = tri.vertex(2) - tri.vertex(0);
        const float ee = e.lengthSq();
        const float ff = f.lengthSq();
        const float ef = e.dotProduct(f);
        const float det = std::fabs(ee * ff - ef * ef);
        // Solves q = u * e + w * f. With ee = 16, ff = 4, ef = 0, q . e = 4 and q . f = 2, det is
        // 64, u is 0.25 and w is 0.5, which is inside.
        u = (ff * q.dotProduct(e) - ef * q.dotProduct(f)) / det;
        w = (ee * q.dotProduct(f) - ef * q.dotProduct(e)) / det;
    }
    // Written as a negation so that NaN from a triangle without area is also refused.
    if (!(u > 0.0f && w > 0.0f && u + w < 1.0f)) {
        return false;
    }
    const float eps = kCollideEpsilon;
    auto flag = [&](u32 bit) { return (tri.flags & bit) != 0; };
    // Here u = 0 is edge 2, where w = 0 is vertex 0 and w = 1 is vertex 2. The tolerance applies
    // to the coordinates, so its real width grows with the triangle.
    if (!flag(kTriEdgeFlag0 << 2) && std::fabs(u) <= eps) {
        return (flag(kTriVertexFlag0) && std::fabs(w) <= eps) ||
            (flag(kTriVertexFlag0 << 2) && std::fabs(w - 1.0f) <= eps);
    }
    // Here w = 0 is edge 0, running from vertex 0 at u = 0 to vertex 1 at u = 1.
    if (!flag(kTriEdgeFlag0) && std::fabs(w) <= eps) {
        return (flag(kTriVertexFlag0) && std::fabs(u) <= eps) ||
            (flag(kTriVertexFlag0 << 1) && std::fabs(u - 1.0f) <= eps);
    }
    // Here u + w = 1 is edge 1, with vertex 1 at w = 0 and vertex 2 at u = 0.
    if (!flag(kTriEdgeFlag0 << 1) && std::fabs(u + w - 1.0f) <= eps) {
        return (flag(kTriVertexFlag0 << 1) && std::fabs(w) <= eps) ||
            (flag(kTriVertexFlag0 << 2) && std::fabs(u) <= eps);
    }
    return true;
}
