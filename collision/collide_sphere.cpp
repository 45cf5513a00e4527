// The narrow-phase tests of rays, particles and moving spheres against triangles, and the sweeps of
// a moving sphere against the edges (as tubes without radius) and corners (as spheres without
// radius) of a triangle. Sweeps keep only the hits at their nearest time; the hit time is the
// query's maxT after the hit.
#include "collision/collision_info.h"

#include "collision/collide_distance.h"
#include "foundation/core/fatal.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kEps = 1.1920929e-07f;
constexpr float kFarRange = 3.4028235e38f;
const char* const kSetSource = "collide_set";
const char* const kSphereSource = "collide_sphere";
const char* const kMisspelt = "Invalid interesection point.\n";

// The order that decides which of two triangles sharing an unflagged edge claims a point on it:
// x, then y, then z; equal vertices count as greater.
bool ownsEdge(const CVector& start, const CVector& end)
{
    if (end.x != start.x) {
        return end.x > start.x;
    }
    if (end.y != start.y) {
        return end.y > start.y;
    }
    return end.z >= start.z;
}

bool edgeFlag(const SCollisionTri& triangle, int k)
{
    return (triangle.flags & (kTriEdgeFlag0 << k)) != 0;
}

// The triangle of the edge or corner sweep under way, or zero.
void copyCurrentTri(SCollisionResult* result, const SCollisionTri* current)
{
    result->hitTri = current;
    if (current != nullptr) {
        result->triCopy = *current;
    } else {
        memset(static_cast<void*>(&result->triCopy), 0, sizeof result->triCopy);
    }
    result->triCopyWord = 0;
}

void copyTri(SCollisionResult* result, const SCollisionTri& triangle)
{
    result->hitTri = &triangle;
    result->triCopy = triangle;
    result->triCopyWord = 0;
}

}  // namespace

bool boxRejectsTri(const CBoundingBox3D& box, const SCollisionTri& triangle)
{
    // Minimum x, maximum x, minimum z, maximum z, minimum y, maximum y.
    static const int kAxes[3] = {0, 2, 1};
    for (const int axis : kAxes) {
        const float a = triangle.v[0][axis];
        const float b = triangle.v[1][axis];
        const float c = triangle.v[2][axis];
        if (a <= box.min[axis] && b <= box.min[axis] && c <= box.min[axis]) {
            return true;
        }
        if (a >= box.max[axis] && b >= box.max[axis] && c >= box.max[axis]) {
            return true;
        }
    }
    return false;
}

bool CCollisionInfo::recordPointOnTriangle(float t, const CVector& point, const SCollisionTri& triangle)
{
    if (!triangle.containsPoint(point)) {
        return false;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSetSource, kMisspelt);
    result->point = point;
    result->normal = triangle.normal();
    copyTri(result, triangle);
    return true;
}

bool CCollisionInfo::rayIntersectTriangle(const SCollisionRay& r, const SCollisionTri& triangle)
{
    const CVector n = triangle.normal();
    const float k = n.dotProduct(r.delta);
    if (k >= 0.0f) {
        return false;
    }
    const float m = n.dotProduct(triangle.vertex(0) - r.start);
    if (m > 0.0f || m <= k * maxT) {
        return false;
    }
    const float t = m / k;
    return recordPointOnTriangle(t, r.start + r.delta * t, triangle);
}

bool CCollisionInfo::particleIntersectTriangle(const SCollisionParticle& p, const SCollisionTri& triangle)
{
    const CVector n = triangle.normal();
    const float A = n.dotProduct(p.acceleration);
    const float B = n.dotProduct(p.velocity);
    const float C = n.dotProduct(p.position - triangle.vertex(0));
    float t = 0.0f;
    if (A == 0.0f) {
        const float m = -C;
        if (B >= 0.0f || m > 0.0f || m <= B * maxT) {
            return false;
        }
        t = m / B;
    } else {
        const float disc = B * B - 2.0f * A * C;
        if (disc < 0.0f) {
            return false;
        }
        const float root = sqrtf(disc);
        const float roots[2] = {(-B - root) / A, (-B + root) / A};
        bool found = false;
        for (const float candidate : roots) {
            if (candidate >= 0.0f && candidate <= maxT &&
                (p.velocity + p.acceleration * candidate).dotProduct(n) < 0.0f) {
                t = candidate;
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return recordPointOnTriangle(t, p.position + p.velocity * t + p.acceleration * (0.5f * t * t), triangle);
}

bool CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& s, const SCollisionTri& triangle)
{
    if (boxRejectsTri(sweptBox, triangle)) {
        return false;
    }
    const CVector n = triangle.normal();
    const float c = motionDir.dotProduct(n);
    if (purpose == 8 && (n - motionDir * c).lengthSq() >= maxSideNormalSq) {
        return false;
    }
    if (c >= 0.0f) {
        return false;
    }
    return sphereSweepTriangle_passedTrivialReject(s, triangle, c * motionLength);
}

bool CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& s, const SCollisionTri& triangle,
                                                             float approach)
{
    const CVector n = triangle.normal();
    const CVector& S = s.centre;
    const float r = s.radius;
    const float d = n.dotProduct(S - triangle.vertex(0));
    if (d < 0.0f || (d > r && approach > kEps)) {
        return false;
    }
    const float planeT = (r - d) / approach;
    if (!(planeT < maxT) || planeT > 1.0f) {
        return false;
    }

    CVector edges[3];
    float edgeLengths[3] = {-1.0f, -1.0f, -1.0f};
    auto edgeDir = [&](int k) {
        if (edgeLengths[k] < 0.0f) {
            edges[k] = triangle.vertex((k + 1) % 3) - triangle.vertex(k);
            edgeLengths[k] = edges[k].length();
            if (edgeLengths[k] > kEps) {
                edges[k] = edges[k] * (1.0f / edgeLengths[k]);
            }
        }
    };

    if (planeT > minT) {
        const CVector P = S + motion * planeT - n * r;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            edgeDir(k);
            const CVector m = n.crossProduct(edges[k]);
            const float delta = m.dotProduct(P - triangle.vertex(k));
            if (delta < -kEps) {
                if (edgeFlag(triangle, k) || m.dotProduct(motion) >= 0.0f) {
                    inside = false;
                } else {
                    return false;
                }
            } else if (delta <= kEps && !edgeFlag(triangle, k) &&
                       !ownsEdge(triangle.vertex(k), triangle.vertex((k + 1) % 3))) {
                return false;
            }
        }
        if (inside) {
            updateIntersectT(planeT);
            SCollisionResult* const result = recordSlot(kSphereSource, "Invalid intersection point.\n");
            result->point = P;
            result->normal = n;
            copyTri(result, triangle);
            if (primitiveType == kPrimMovingSphereAlt) {
                result->t = planeT < 1.0f ? fabsf(n.dotProduct(motion)) * (1.0f - planeT) : 0.0f;
                result->rangeLow = planeT;
                result->rangeHigh = kFarRange;
            }
            return true;
        }
    }

    // The edges and corners, each swept as a shape without radius.
    currentTri = &triangle;
    const CVector E = S + motion;
    bool hit = false;
    for (int k = 0; k < 3; ++k) {
        const CVector a = triangle.vertex(k);
        const CVector b = triangle.vertex((k + 1) % 3);
        if (!edgeFlag(triangle, k) && !ownsEdge(a, b)) {
            continue;
        }
        edgeDir(k);
        if (edgeLengths[k] <= kEps) {
            continue;
        }
        const CVector m = n.crossProduct(edges[k]);
        const float s0 = m.dotProduct(S - a);
        const float s1 = m.dotProduct(E - a);
        if (s0 < -r && s1 < -r) {
            currentTri = nullptr;
            return false;
        }
        if (s0 >= kEps && s1 >= kEps) {
            continue;
        }
        SCollisionTube edge;
        edge.origin = a;
        edge.radius = 0.0f;
        edge.axis = b - a;
        edge.halfLength = 0.5f * edgeLengths[k];
        edge.axisDir = edges[k];
        edge.radiusSq = 0.0f;
        hit = sphereSweepTube(s, edge) || hit;
    }
    for (int k = 0; k < 3; ++k) {
        if ((triangle.flags & (kTriVertexFlag0 << k)) != 0) {
            hit = sphereSweepSphere(s, triangle.vertex(k), 0.0f) || hit;
        }
    }
    currentTri = nullptr;
    return hit;
}

bool CCollisionInfo::sphereSweepTube(const SBaseSphere& s, const SCollisionTube& tube)
{
    const float r = s.radius;
    if (r + tube.radius <= kEps || tube.halfLength <= kEps) {
        return false;
    }
    const float o[3] = {s.centre.x, s.centre.y, s.centre.z};
    const float d[3] = {motion.x, motion.y, motion.z};
    float t0 = 0.0f;
    float t1 = 0.0f;
    if (contactTubeLn(tube, r, o, d, t0, t1) == 0 || (t0 < 0.0f && t1 < 0.0f)) {
        return false;
    }
    const float t = t0 < minT ? t1 : t0;
    if (t > 1.0f || !(t < maxT) || t < minT) {
        return false;
    }
    const CVector St = s.centre + motion * t;
    const float along = tube.axisDir.dotProduct(St - tube.origin);
    if (along < 0.0f || along > 2.0f * tube.halfLength) {
        return false;
    }
    CVector N = St - tube.origin - tube.axisDir * along;
    N.normalize();
    const float speed = N.dotProduct(motion);
    if (speed >= 0.0f) {
        return false;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSphereSource, kMisspelt);
    result->point = St - N * r;
    result->normal = N;
    result->t = -speed * (1.0f - t > 0.0f ? 1.0f - t : 0.0f);
    result->rangeLow = t;
    result->rangeHigh = kFarRange;
    copyCurrentTri(result, currentTri);
    return true;
}

bool CCollisionInfo::sphereSweepSphere(const SBaseSphere& s, const CVector& centre, float radius)
{
    const CVector delta = centre - s.centre;
    const float reach = s.radius + radius;
    const float distanceSq = delta.lengthSq();
    float t = 0.0f;
    if (!(distanceSq < reach * reach)) {
        const float b = delta.dotProduct(motionDir);
        if (b < kEps || motionLengthSq < kEps) {
            return false;
        }
        const float disc = b * b + reach * reach - distanceSq;
        if (disc <= 0.0f) {
            return false;
        }
        const float k = b - sqrtf(disc);
        if (!(k > minT * motionLength) || k > motionLength || !(k < maxT * motionLength)) {
            return false;
        }
        t = k / motionLength;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSphereSource, kMisspelt);
    const CVector St = s.centre + motion * t;
    const CVector away = St - centre;
    if (away.length() < 1e-5f) {
        if (motionLength < kEps) {
            result->normal = CVector(0.0f, 0.0f, 1.0f);
            result->point = centre - CVector(0.0f, 0.0f, radius);
            result->t = radius;
        } else {
            result->normal = motionDir * -1.0f;
            result->point = centre - motionDir * radius;
            result->t = motionLength + radius;
        }
    } else {
        const CVector N = away * (1.0f / away.length());
        result->normal = N;
        result->point = centre + N * radius;
        result->t = -motion.dotProduct(N) * (1.0f - t > 0.0f ? 1.0f - t : 0.0f);
    }
    result->rangeLow = t;
    result->rangeHigh = kFarRange;
    copyCurrentTri(result, currentTri);
    return true;
}

bool CCollisionInfo::gatherTriangle(const SCollisionTri& triangle)
{
    const CVector& c = sphere.centre;
    const float r = sphere.radius;
    if (triangle.normal().dotProduct(c - triangle.vertex(0)) > r) {
        return false;
    }
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = triangle.v[0][axis];
        const float b = triangle.v[1][axis];
        const float e = triangle.v[2][axis];
        const float low = fminf(a, fminf(b, e));
        const float high = fmaxf(a, fmaxf(b, e));
        float gap = 0.0f;
        if (c[axis] < low) {
            gap = low - c[axis];
        } else if (c[axis] > high) {
            gap = c[axis] - high;
        }
        if (gap > r) {
            return false;
        }
        sum += gap * gap;
        if (sum > r * r) {
            return false;
        }
    }
    if (gatherCount < gatherCapacity) {
        gatherTris[gatherCount] = triangle;
        ++gatherCount;
    }
    return true;
}
