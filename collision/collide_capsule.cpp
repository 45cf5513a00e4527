// A capsule against one triangle, at rest and moving. At rest the capsule is its wall (the tube
// around the axis segment) and its two end spheres; the wall's test depends on how the axis lies to
// the triangle's plane. Triangles that share an unflagged edge or corner with a neighbour leave the
// contacts on it to one of the two, which pushes along its face there. Moving, the capsule's and the cylinder's walls are swept against
// the triangle's flagged edges and corners, and the capsule's end spheres against the whole triangle.
#include "collision/collision_info.h"

#include "collision/collide_clip.h"
#include "collision/collide_distance.h"

#include <cmath>

namespace {

constexpr float kEps = kCollideEpsilon;
// Closer than this, the direction between two closest points is too short to trust as a normal.
constexpr float kFeatureDistance = 0.01f;

bool edgeFlagged(u32 flags, int k)
{
    return (flags & (kTriEdgeFlag0 << k)) != 0;
}

bool cornerFlagged(u32 flags, int k)
{
    return (flags & (kTriVertexFlag0 << k)) != 0;
}

// Whether the triangle point of weights s (vertex 1) and t (vertex 2) lies on edge k.
bool onEdge(int k, float s, float t)
{
    switch (k) {
    case 0:
        return fabsf(t) <= kEps;
    case 1:
        return fabsf(s + t - 1.0f) <= kEps;
    default:
        return fabsf(s) <= kEps;
    }
}

// Whether the point, lying on edge k, sits on one of that edge's corners whose flag is set.
bool onFlaggedCorner(u32 flags, int k, float s, float t)
{
    switch (k) {
    case 0:
        return (cornerFlagged(flags, 0) && fabsf(s) <= kEps) || (cornerFlagged(flags, 1) && fabsf(s - 1.0f) <= kEps);
    case 1:
        return (cornerFlagged(flags, 1) && fabsf(t) <= kEps) || (cornerFlagged(flags, 2) && fabsf(s) <= kEps);
    default:
        return (cornerFlagged(flags, 0) && fabsf(t) <= kEps) || (cornerFlagged(flags, 2) && fabsf(t - 1.0f) <= kEps);
    }
}

// The first edge in the order given whose flag is clear and which holds the point, or -1.
int sharedEdgeHolding(u32 flags, const int (&order)[3], float s, float t)
{
    for (const int k : order) {
        if (!edgeFlagged(flags, k) && onEdge(k, s, t)) {
            return k;
        }
    }
    return -1;
}

CVector trianglePoint(const SCollisionTri& triangle, float s, float t)
{
    const CVector v0 = triangle.vertex(0);
    return v0 + (triangle.vertex(1) - v0) * s + (triangle.vertex(2) - v0) * t;
}

int contactAt(SCollisionInfoODE& query, const CVector& point, const CVector& normal, float depth,
              const SCollisionTri& triangle)
{
    return query.createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, depth, &triangle, 0.0f, 0.0f,
                              nullptr);
}

// The wall of a moving capsule or cylinder against the triangle's flagged edges, as tubes without
// radius, and only when none of them was hit, against its flagged corners. codes are the vertices'
// outcodes against the swept box: an edge both of whose ends lie beyond one face cannot be reached.
bool sweepWallOverEdges(CCollisionInfo& query, const SCollisionTube& wall, const SCollisionTri& triangle,
                        const int (&codes)[3])
{
    bool edgeHit = false;
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        if (edgeFlagged(triangle.flags, k) && (codes[k] & codes[next]) == 0) {
            edgeHit = query.tubeSweepTube(wall, triangle.vertex(k), triangle.vertex(next), 0.0f) || edgeHit;
        }
    }
    if (edgeHit) {
        return true;
    }
    bool cornerHit = false;
    for (int k = 0; k < 3; ++k) {
        if (cornerFlagged(triangle.flags, k) && codes[k] == 0) {
            SBaseSphere corner;
            corner.centre = triangle.vertex(k);
            corner.radius = 0.0f;
            corner.radiusSq = 0.0f;
            cornerHit = query.tubeSweepSphere(wall, corner) || cornerHit;
        }
    }
    return cornerHit;
}

// The motion's approach to the triangle's plane (negative when it moves towards the front) and the
// vertices' outcodes; false when the motion leaves the plane or the swept box misses the triangle.
bool sweepApproaches(const CCollisionInfo& query, const SCollisionTri& triangle, float& approach, int (&codes)[3])
{
    approach = query.motion.dotProduct(triangle.normal());
    if (approach >= 0.0f) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        codes[k] = query.sweptBox.codePoint(triangle.vertex(k));
    }
    return (codes[0] & codes[1] & codes[2]) == 0;
}

}  // namespace

bool SCollisionInfoODE::capsulePenetrateTriangle(const SCollisionCapsule& c, const SCollisionTri& triangle)
{
    const CVector n = triangle.normal();
    const float d0 = n.dotProduct(c.origin - triangle.vertex(0));
    const float d1 = d0 + n.dotProduct(c.axis);
    if (d0 > c.radius && d1 > c.radius) {
        return false;
    }
    // With the middle of the axis on or behind the plane the capsule belongs to the triangle's back.
    if (0.5f * (d0 + d1) <= 0.0f) {
        return false;
    }
    const int code = fabsf(n.dotProduct(c.axisDir)) < kEps ? tubePenetrateTriangle_Parallel(c, triangle)
                                                           : tubePenetrateTriangle_NonParallel(c, triangle);
    if (code == 2) {
        return false;
    }
    bool hit = code == 0;
    const CVector ends[2] = {c.origin, c.origin + c.axis};
    for (const CVector& end : ends) {
        float s = 0.0f;
        float t = 0.0f;
        const float distanceSq = dt2TRPT(triangle, &end.x, &s, &t);
        // A degenerate triangle answers a negative distance and leaves the weights unwritten.
        if (distanceSq < 0.0f) {
            continue;
        }
        hit = capsulePenetrateTriangle_SphereInternal(&end.x, c.radius, triangle, distanceSq, s, t) || hit;
    }
    return hit;
}

bool SCollisionInfoODE::capsulePenetrateTriangle_SphereInternal(const float* centre, float radius,
                                                               const SCollisionTri& triangle, float distanceSq,
                                                               float s, float t)
{
    const u32 flags = triangle.flags;
    static const int kOrder[3] = {0, 2, 1};
    const int shared = sharedEdgeHolding(flags, kOrder, s, t);
    const bool onSharedEdge = shared >= 0 && !onFlaggedCorner(flags, shared, s, t);
    if (onSharedEdge && !ownsEdge(triangle.vertex(shared), triangle.vertex((shared + 1) % 3))) {
        return false;
    }
    const CVector C(centre[0], centre[1], centre[2]);
    const CVector n = triangle.normal();
    const float d = n.dotProduct(C - triangle.vertex(0));
    // A centre in the plane counts as in front: beside the triangle it is as far from it as it
    // looks, not pushed through it.
    if (d >= 0.0f && distanceSq > radius * radius) {
        return false;
    }
    if (d < 0.0f && (s <= kEps || t <= kEps || 1.0f - s - t <= kEps)) {
        // Behind the plane only a centre over the inside of the triangle is its to push out.
        return false;
    }
    const CVector X = trianglePoint(triangle, s, t);
    CVector D;
    float delta = 0.0f;
    if (d >= 0.0f) {
        D = X - C;
        delta = fminf(sqrtf(distanceSq), radius);
    } else {
        D = C - X;
        delta = -sqrtf(distanceSq);
    }
    const float depth = radius - delta;
    bool feature = false;
    CVector N = D;
    if (delta > kFeatureDistance) {
        const float length = collide_Normalize(N.x, N.y, N.z);
        const float facing = n.dotProduct(N);
        if (facing > 0.0f) {
            return true;
        }
        // A closest point on an edge shared with a neighbour lies inside the surface the two faces make,
        // not on a corner of it: the sphere is pushed along the face, as the neighbour under it pushes
        // it. Pushed away from the edge, an end beside a flat floor's diagonal would be pushed across it.
        feature = !onSharedEdge && -facing <= kNormalTol && length > kEps;
    }
    if (feature) {
        return contactAt(*this, X, -N, depth, triangle) != 0;
    }
    // Beside a shared edge the contact stands in the plane under the centre, where the capsule's wall
    // beside the edge puts its own: under the edge, off the centre, it would turn the capsule over.
    return contactAt(*this, C - n * (onSharedEdge ? d : delta), n, depth, triangle) != 0;
}

int SCollisionInfoODE::tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& triangle)
{
    float s = 0.0f;
    float t = 0.0f;
    float u = 0.0f;
    const float distanceSq = dt2TRSG(triangle, &tube.origin.x, &tube.axis.x, &s, &t, &u);
    if (distanceSq < 0.0f) {
        // A degenerate triangle: its weights were not written.
        return 1;
    }
    if (distanceSq > tube.radiusSq) {
        return 2;
    }
    // Closest at an end of the axis: the end spheres cover it.
    if (fabsf(u) <= kEps || fabsf(u - 1.0f) <= kEps) {
        return 1;
    }
    static const int kOrder[3] = {2, 0, 1};
    const int shared = sharedEdgeHolding(triangle.flags, kOrder, s, t);
    if (shared >= 0 && !onFlaggedCorner(triangle.flags, shared, s, t)) {
        return 1;
    }
    const CVector n = triangle.normal();
    const CVector X = trianglePoint(triangle, s, t);
    const CVector Y = tube.origin + tube.axis * u;
    const float delta = fminf(tube.radius, sqrtf(distanceSq));
    const float depth = tube.radius - delta;
    bool feature = false;
    CVector N = X - Y;
    if (delta > kFeatureDistance) {
        const float length = collide_Normalize(N.x, N.y, N.z);
        const float facing = n.dotProduct(N);
        if (facing > 0.0f) {
            return 2;
        }
        feature = -facing <= kNormalTol && length > kEps;
    }
    const int created = feature ? contactAt(*this, X, -N, depth, triangle)
                                : contactAt(*this, Y - n * delta, n, depth, triangle);
    return created != 0 ? 0 : 1;
}

int SCollisionInfoODE::tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& triangle)
{
    SSpaceTri space;
    static_cast<SCollisionTri&>(space) = triangle;
    space.computeEdgePlanes();
    // An edge without length has no plane to clip by: the triangle is degenerate.
    for (int k = 0; k < 3; ++k) {
        if (space.edgePlane[k][0] == 0.0f && space.edgePlane[k][1] == 0.0f && space.edgePlane[k][2] == 0.0f) {
            return 1;
        }
    }
    SCollidePointList axis(tube.origin, tube.origin + tube.axis);
    clipTri(axis, space);
    if (axis.count == 0) {
        return tubePenetrateTriangleEdge_Parallel(tube, space, triangle);
    }
    const CVector n = triangle.normal();
    const CVector v0 = triangle.vertex(0);
    bool created = false;
    for (int i = 0; i < axis.count; ++i) {
        const CVector& P = axis.point[i];
        const float height = n.dotProduct(P - v0);
        created = contactAt(*this, P - n * height, n, fmaxf(0.0f, tube.radius - height), triangle) != 0 || created;
    }
    return created ? 0 : 1;
}

int SCollisionInfoODE::tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SSpaceTri& space,
                                                          const SCollisionTri& triangle)
{
    const CVector& O = tube.origin;
    const CVector& U = tube.axisDir;
    const float L = 2.0f * tube.halfLength;
    bool created = false;
    for (int k = 0; k < 3; ++k) {
        if (edgeFlagged(space.flags, k)) {
            continue;
        }
        const CVector m(space.edgePlane[k][0], space.edgePlane[k][1], space.edgePlane[k][2]);
        const CVector vk = space.vertex(k);
        const CVector edge = space.getEdge(k);
        if (fabsf(U.dotProduct(m)) <= kEps) {
            // The axis runs along the edge: contacts at the two ends of the stretch they share, pushed
            // along the face, since a shared edge is no corner of the surface. Pushed from the edge
            // towards the axis, a capsule lying beside a floor's diagonal would roll off across it.
            const float a0 = U.dotProduct(vk - O);
            const float a1 = a0 + U.dotProduct(edge);
            CVector perp = (vk - O) - U * a0;
            const float depth = tube.radius - collide_Normalize(perp.x, perp.y, perp.z);
            if ((a0 >= L && a1 >= L) || (a0 <= 0.0f && a1 <= 0.0f) || depth <= 0.0f) {
                continue;
            }
            // The edge parameter where the edge, measured along the axis, reaches the axis end it
            // overruns; the edge may run either way along the axis.
            float first = 0.0f;
            if (a0 > L) {
                first = (a0 - L) / (a0 - a1);
            } else if (a0 < 0.0f) {
                first = -a0 / (a1 - a0);
            }
            float last = 1.0f;
            if (a1 > L) {
                last = 1.0f - (a1 - L) / (a1 - a0);
            } else if (a1 < 0.0f) {
                last = 1.0f - a1 / (a1 - a0);
            }
            // Each in the plane under the axis, across from its end of the stretch.
            const CVector n = space.normal();
            const float ends[2] = {first, last};
            for (const float at : ends) {
                const CVector onAxis = O + U * U.dotProduct(vk + edge * at - O);
                created = contactAt(*this, onAxis - n * n.dotProduct(onAxis - vk), n, depth, triangle) != 0 || created;
            }
            continue;
        }
        float a = 0.0f;
        float b = 0.0f;
        const float distanceSq = dt2SGSG(&vk.x, &edge.x, &O.x, &tube.axis.x, &a, &b);
        if (!(distanceSq < tube.radiusSq)) {
            continue;
        }
        float s = 0.0f;
        float t = 0.0f;
        if (k == 0) {
            s = a;
        } else if (k == 1) {
            s = 1.0f - a;
            t = a;
        } else {
            t = 1.0f - a;
        }
        const CVector centre = O + tube.axis * b;
        created = capsulePenetrateTriangle_SphereInternal(&centre.x, tube.radius, triangle, distanceSq, s, t) || created;
    }
    return created ? 0 : 1;
}

bool CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& c, const SCollisionTri& triangle)
{
    float approach = 0.0f;
    int codes[3];
    if (!sweepApproaches(*this, triangle, approach, codes)) {
        return false;
    }
    currentTri = &triangle;
    bool hit = sweepWallOverEdges(*this, c, triangle, codes);
    SCollisionSphere end;
    end.centre = c.origin;
    end.radius = c.radius;
    end.radiusSq = c.radiusSq;
    hit = sphereSweepTriangle_passedTrivialReject(end, triangle, approach) || hit;
    end.centre = c.origin + c.axis;
    hit = sphereSweepTriangle_passedTrivialReject(end, triangle, approach) || hit;
    currentTri = nullptr;
    return hit;
}

bool CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri& triangle)
{
    float approach = 0.0f;
    int codes[3];
    if (!sweepApproaches(*this, triangle, approach, codes)) {
        return false;
    }
    // Only the wall: a cap meeting the face is not this sweep's to find.
    currentTri = &triangle;
    const bool hit = sweepWallOverEdges(*this, cyl, triangle, codes);
    currentTri = nullptr;
    return hit;
}
