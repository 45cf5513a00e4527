// A solid cylinder against one triangle at rest. The separating-axis search finds the axis of least
// penetration; by that axis and by how the cylinder stands on the triangle one of three builders
// makes the contacts: a cap resting on the triangle, the wall lying along it, or the triangle's
// edges where they cut the cylinder. Points that only exist because an edge shared with a
// neighbour cut them are left to the neighbour.
#include "collision/collision_info.h"

#include "collision/collide_clip.h"
#include "collision/collide_sat.h"

#include <cmath>

namespace {

// Squared lengths below this are not an axis at all.
constexpr float kShortAxisSq = 0.01f;
// |n . U| beyond this stands the cylinder upright on the triangle.
constexpr float kUpright = 0.999995f;
// Below this many radii the plane cuts the cap so near its rim that one point of the first chord is all.
constexpr float kNarrowCut = 1.25f;
// Cap points this far above the plane still touch it.
constexpr float kCapSlack = 0.01f;

int contactAt(SCollisionInfoODE& query, const CVector& point, const CVector& normal, float depth,
              const SCollisionTri& triangle)
{
    return query.createResult(point.x, point.y, point.z, normal.x, normal.y, normal.z, depth, &triangle, 0.0f, 0.0f,
                              nullptr);
}

}  // namespace

bool SCollisionInfoODE::cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri& triangle)
{
    const CVector n = triangle.normal();
    const float d0 = n.dotProduct(cyl.origin - triangle.vertex(0));
    const float d1 = d0 + n.dotProduct(cyl.axis);
    if (d0 <= 0.0f && d1 <= 0.0f) {
        return false;
    }
    SSpaceTri space;
    static_cast<SCollisionTri&>(space) = triangle;
    space.computeEdgePlanes();
    SAxisResult result;
    if (!findAxisTriCyl(result, space, cyl) || result.axis.lengthSq() < kShortAxisSq) {
        return false;
    }
    const float c = n.dotProduct(cyl.axisDir);
    const float cSq = c * c;
    if (result.feature != 0 && (triangle.flags & result.feature) == 0) {
        // The way out runs across an edge or corner this triangle shares with a neighbour: it answers
        // along its own face, as the box test does, and else with the edges it owns. A cylinder across
        // a floor's shared edge got nothing from the edge builder, which reports only what the triangle
        // owns, or a push along that sideways axis.
        const bool face =
            cSq > 0.5f ? resultCylCap_Tri(cyl, space, triangle) : resultCylAxis_Tri(cyl, space, triangle);
        return face || resultClipTriToCyl(result, cyl, space, triangle);
    }
    switch (result.type) {
    case SAxisResult::kRimEdge:
    case SAxisResult::kClosestPoints:
    case SAxisResult::kPiercedEdge: {
        const float along = n.dotProduct(result.axis);
        if (along > 0.99f) {
            if (cSq > 0.95f) {
                return resultCylCap_Tri(cyl, space, triangle);
            }
            if (cSq < 0.01f) {
                return resultCylAxis_Tri(cyl, space, triangle);
            }
            return false;
        }
        if (fabsf(along) < 0.1f || fabsf(along) > 0.995f) {
            return resultClipTriToCyl(result, cyl, space, triangle);
        }
        contactAt(*this, result.point, result.axis, result.depth, triangle);
        return true;
    }
    case SAxisResult::kCylinderAxis:
    case SAxisResult::kCylinderAxisNegated:
        if (resultClipTriToCyl(result, cyl, space, triangle)) {
            return true;
        }
        return cSq > 0.5f ? resultCylCap_Tri(cyl, space, triangle) : resultCylAxis_Tri(cyl, space, triangle);
    case SAxisResult::kTriNormal:
        return cSq > 0.5f ? resultCylCap_Tri(cyl, space, triangle) : resultCylAxis_Tri(cyl, space, triangle);
    case SAxisResult::kEdgeInAxisPlane:
        return resultClipTriToCyl(result, cyl, space, triangle);
    default:
        return false;
    }
}

bool SCollisionInfoODE::resultCylCap_Tri(const SCollisionCylinder& cyl, const SSpaceTri& space,
                                         const SCollisionTri& triangle)
{
    const CVector n = space.normal();
    const float plane = n.dotProduct(space.vertex(0));
    const CVector& U = cyl.axisDir;
    const float R = cyl.radius;
    const float c = n.dotProduct(U);
    // The cap facing the triangle, and how deep its centre lies below the plane.
    const CVector K = c >= 0.0f ? cyl.origin : cyl.origin + cyl.axis;
    const float dc = plane - n.dotProduct(K);
    if (dc - cyl.halfLength * fabsf(c) > 0.0f) {
        return false;
    }
    // w points across the cap towards the plane; f is how many radii from the deepest rim point P1
    // across the cap the cap stays below the plane (2: all the way).
    CVector w = cyl.sideX;
    float f = 2.0f;
    if (fabsf(c) <= kUpright) {
        w = U * c - n;
        collide_Normalize(w.x, w.y, w.z);
        const float dr = plane - n.dotProduct(K + w * R);
        if (dr - dc > 0.0f) {
            const float ratio = dr / (dr - dc);
            if (ratio >= 0.0f && ratio < 2.0f) {
                f = ratio;
            }
        }
    }
    const CVector P1 = K + w * R;
    bool created = false;
    auto capContacts = [&](SCollidePointListValid& chord, int used) {
        clipTriValid(chord, space);
        for (int i = 0; i < chord.count && i < used; ++i) {
            // A point made by a cut against a shared edge is the neighbour's.
            if ((chord.edgeMask & (1u << i)) != 0) {
                continue;
            }
            const CVector& Q = chord.point[i];
            const float depth = plane - n.dotProduct(Q);
            if (depth > -kCapSlack) {
                created = contactAt(*this, Q, n, fmaxf(0.0f, depth), triangle) != 0 || created;
            }
        }
    };
    SCollidePointListValid first(P1, P1 - w * (R * f));
    capContacts(first, f < kNarrowCut ? 1 : kCollidePointListCapacity);
    const CVector across = w.crossProduct(U);
    if (f >= 1.0f) {
        SCollidePointListValid second(K + across * R, K - across * R);
        capContacts(second, kCollidePointListCapacity);
    } else {
        const CVector E = P1 - w * (R * f);
        const float half = R * sqrtf(f);
        SCollidePointListValid second(E + across * half, E - across * half);
        capContacts(second, kCollidePointListCapacity);
    }
    return created;
}

bool SCollisionInfoODE::resultCylAxis_Tri(const SCollisionCylinder& cyl, const SSpaceTri& space,
                                          const SCollisionTri& triangle)
{
    const CVector n = space.normal();
    const float plane = n.dotProduct(space.vertex(0));
    const float c = n.dotProduct(cyl.axisDir);
    // The wall line lying lowest towards the plane.
    CVector w = cyl.axisDir * c - n;
    collide_Normalize(w.x, w.y, w.z);
    const CVector P = cyl.origin + w * cyl.radius + (c < 0.0f ? cyl.axis : CVector(0.0f, 0.0f, 0.0f));
    SCollidePointList wall(P, c < 0.0f ? P - cyl.axis : P + cyl.axis);
    for (int k = 0; k < 3 && wall.count > 0; ++k) {
        clipPolyPln(wall, space.edgePlane[k], space.edgePlane[k][3]);
    }
    bool created = false;
    for (int i = 0; i < wall.count; ++i) {
        const CVector& Q = wall.point[i];
        const float depth = plane - n.dotProduct(Q);
        if (depth < 0.0f) {
            continue;
        }
        created = contactAt(*this, Q + n * depth, n, depth, triangle) != 0 || created;
    }
    return created;
}

bool SCollisionInfoODE::resultClipTriToCyl(SAxisResult& axis, const SCollisionCylinder& cyl, const SSpaceTri& space,
                                           const SCollisionTri& triangle)
{
    const CVector& N = axis.axis;
    const float acrossX = N.dotProduct(cyl.sideX);
    const float acrossY = N.dotProduct(cyl.sideY);
    // The cylinder's lowest reach along the axis.
    const float base = fminf(N.dotProduct(cyl.origin), N.dotProduct(cyl.origin + cyl.axis)) -
                       cyl.radius * sqrtf(acrossX * acrossX + acrossY * acrossY);
    bool attempted = false;
    for (int k = 0; k < 3; ++k) {
        SBaseSeg edge;
        edge.origin = space.vertex(k);
        edge.dir = space.getEdge(k);
        float params[2];
        const int found = clipLnCyl(edge, cyl, params);
        float kept[2];
        int keptCount = 0;
        if (found == 1) {
            if (params[0] >= 0.0f && params[0] <= 1.0f) {
                kept[keptCount++] = params[0];
            }
        } else if (found == 2) {
            const float lo = fminf(params[0], params[1]);
            const float hi = fmaxf(params[0], params[1]);
            if (hi > 0.0f && lo < 1.0f) {
                kept[keptCount++] = fmaxf(0.0f, lo);
                kept[keptCount++] = fminf(1.0f, hi);
            }
        }
        for (int i = 0; i < keptCount; ++i) {
            const float lambda = kept[i];
            // The edge's own flag, or its corner's where the cut falls on a vertex.
            u32 feature = kTriEdgeFlag0 << k;
            if (lambda == 0.0f) {
                feature = kTriVertexFlag0 << k;
            } else if (lambda == 1.0f) {
                feature = kTriVertexFlag0 << ((k + 1) % 3);
            }
            if ((space.flags & feature) == 0) {
                continue;
            }
            const CVector Q = edge.origin + edge.dir * lambda;
            const float depth = fminf(fmaxf(N.dotProduct(Q) - base, 0.0f), axis.depth);
            contactAt(*this, Q, N, depth, triangle);
            attempted = true;
        }
    }
    return attempted;
}
