// The narrow-phase tests of rays, particles and moving spheres against triangles, and the sweeps of
// a moving sphere against the edges (as tubes without radius) and corners (as spheres without
// radius) of a triangle. Sweeps keep only the hits at their nearest time; the hit time is the
// query's maxT after the hit.
#include "collision/collision_info.h"

#include "collision/collide_clip.h"
#include "collision/collide_distance.h"
#include "foundation/core/fatal.h"

#include <cmath>
#include <cstring>

namespace {

// Computes contact time, point and normal for rays, particles and moving spheres and tubes, and
// contact depth for spheres that overlap something. The sweeps solve for a time, hold it against
// minT, maxT and the end of the motion, check that the contact lies on the finite part of the
// shape, and then call updateIntersectT before recordSlot. A sphere swept against a triangle tries
// the face first and falls back to edges and corners. During that fallback currentTri names the
// triangle, so the general tube and sphere sweeps can store it with their hits; it must be null
// again afterwards.
constexpr float kEps = 1.1920929e-07f;
constexpr float kFarRange = 3.4028235e38f;
const char* const kSetSource = "collide_set";
const char* const kSphereSource = "collide_sphere";
const char* const kOdeSource = "collide_ode";
const char* const kMisspelt = "Invalid interesection point.\n";
const char* const kSpelt = "Invalid intersection point.\n";

bool edgeFlag(const SCollisionTri& triangle, int k)
{
    // Edge k runs from vertex k to vertex (k + 1) % 3, so k = 2 is the edge from vertex 2 back to
    // vertex 0.
    return (triangle.flags & (kTriEdgeFlag0 << k)) != 0;
}

// The triangle of the edge or corner sweep under way, or zero.
void copyCurrentTri(SCollisionResult* result, const SCollisionTri* current)
{
    result->hitTri = current;
    if (current != nullptr) {
        result->triCopy = *current;
    } else {
        // A hit on a solid shape has no triangle, and clearing the copy keeps earlier contents of
        // the slot from passing for one.
        memset(static_cast<void*>(&result->triCopy), 0, sizeof result->triCopy);
    }
    result->triCopyWord = 0;
}

// A sweep hit at time t, its edge or corner triangle from the compound test under way.
void finishSweepHit(SCollisionResult* result, float t, const SCollisionTri* current)
{
    result->rangeLow = t;
    result->rangeHigh = kFarRange;
    copyCurrentTri(result, current);
}

// What the rest of the motion would push along the normal, given the speed along it.
float remainingPush(float normalSpeed, float t)
{
    // The speed is the displacement along the normal over the whole motion, negative when
    // approaching. With -10 and t = 0.25 the result is 10 * 0.75 = 7.5. The clamp gives 0 for
    // times past the end.
    return -normalSpeed * (1.0f - t > 0.0f ? 1.0f - t : 0.0f);
}

void copyTri(SCollisionResult* result, const SCollisionTri& triangle)
{
    // The pointer is good only as long as the caller's triangle lives, which is why the triangle
    // is also copied whole. intersectTriangle clears the pointer when it built the triangle on its
    // own stack.
    result->hitTri = &triangle;
    result->triCopy = triangle;
    result->triCopyWord = 0;
}

}  // namespace

bool CCollisionInfo::recordPointOnTriangle(float t, const CVector& point, const SCollisionTri& triangle)
{
    // This check comes before updateIntersectT, so a point in the plane but outside the triangle
    // leaves maxT untouched for the tests that follow.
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
    // Drops rays that leave or run along the plane, and also a zero normal, so the division below
    // has a negative divisor.
    if (k >= 0.0f) {
        return false;
    }
    const float m = n.dotProduct(triangle.vertex(0) - r.start);
    // k is negative, so m <= k * maxT means t >= maxT, and a positive m means the start is behind
    // the plane. A start 2 above the plane with a delta falling 8 has m = -2 and k = -8, so t =
    // 0.25; with maxT at 0.2 the limit is -1.6 and the ray is rejected before dividing.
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
    // Without acceleration along the normal the height changes linearly, and the ray's method
    // applies with B in place of k.
    if (A == 0.0f) {
        const float m = -C;
        if (B >= 0.0f || m > 0.0f || m <= B * maxT) {
            return false;
        }
        t = m / B;
    } else {
        // The height over the plane is C + B * t + A * t * t / 2, and a negative discriminant
        // means that it never reaches zero.
        const float disc = B * B - 2.0f * A * C;
        if (disc < 0.0f) {
            return false;
        }
        const float root = sqrtf(disc);
        // Each root in the form without cancellation: -B and the root's sign meet only in a sum of
        // like signs, so a small acceleration along the normal keeps the time to full precision.
        const float q = B < 0.0f ? root - B : -B - root;
        // Both branches list the root with -root first, which is the crossing from front to back.
        // With A = -10, B = 0 and C = 5, root is 10 and q is -10, giving times 1 and -1; at time 1
        // the normal speed is -10, so it is taken.
        const float roots[2] = {B < 0.0f ? 2.0f * C / q : q / A, B < 0.0f ? q / A : 2.0f * C / q};
        bool found = false;
        for (const float candidate : roots) {
            // A root that came out as 0 / 0 fails these comparisons and is passed over.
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
    // What is left of the normal after removing its part along the motion has squared length 1 - c
    // * c. It grows as the face turns edge-on to the motion, so the limit drops faces hit at too
    // shallow an angle.
    if (purpose == 8 && (n - motionDir * c).lengthSq() >= maxSideNormalSq) {
        return false;
    }
    if (c >= 0.0f) {
        return false;
    }
    // Scaling by motionLength turns the cosine into the change in height over the whole motion,
    // the form the plane time needs.
    return sphereSweepTriangle_passedTrivialReject(s, triangle, c * motionLength);
}

bool CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& s, const SCollisionTri& triangle,
                                                             float approach)
{
    const CVector n = triangle.normal();
    const CVector& S = s.centre;
    const float r = s.radius;
    const float d = n.dotProduct(S - triangle.vertex(0));
    // A centre behind the plane is a miss even if the sphere still reaches through it.
    if (d < 0.0f || (d > r && approach > kEps)) {
        return false;
    }
    // The time at which the sphere first touches the plane. With r = 1, d = 3 and an approach of
    // -4 it is (1 - 3) / -4 = 0.5. It is negative when the sphere already cuts the plane at the
    // start.
    const float planeT = (r - d) / approach;
    // The edges and corners lie in the plane, so they cannot be reached before it either, and a
    // plane time that is too late settles the whole triangle.
    if (!(planeT < maxT) || planeT > 1.0f) {
        return primitiveType == kPrimMovingSphereAlt && spherePenetrateTriangleODE(s, triangle);
    }

    CVector edges[3];
    float edgeLengths[3] = {-1.0f, -1.0f, -1.0f};
    // Edges are normalized on first use, with a length of -1 marking those not yet computed. An
    // edge no longer than kEps keeps its raw vector, and the edge sweep below skips it.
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
        // P is the lowest point of the sphere, seen along the normal, at the moment of touching
        // the plane.
        const CVector P = S + motion * planeT - n * r;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            edgeDir(k);
            // m lies in the plane and points into the triangle, so delta is the distance of P
            // inside edge k and is negative outside.
            const CVector m = n.crossProduct(edges[k]);
            const float delta = m.dotProduct(P - triangle.vertex(k));
            if (delta < -kEps) {
                // The face is missed here, but the sphere may still strike the rim: either this
                // edge is flagged for sweeping, or the motion carries the sphere back in over it.
                if (edgeFlag(triangle, k) || m.dotProduct(motion) >= 0.0f) {
                    inside = false;
                } else {
                    return false;
                }
            } else if (delta <= kEps && !edgeFlag(triangle, k) &&
                       !ownsEdge(triangle.vertex(k), triangle.vertex((k + 1) % 3))) {
                // P is on an unflagged edge that this triangle does not own, so the hit is left
                // alone here to avoid reporting a shared edge twice.
                return false;
            }
        }
        if (inside) {
            updateIntersectT(planeT);
            SCollisionResult* const result = recordSlot(kSphereSource, kSpelt);
            result->point = P;
            result->normal = n;
            copyTri(result, triangle);
            // Only this type stores the remaining push for a face hit: a motion of 4 against the
            // normal that touches at 0.5 leaves 2.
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
        // An edge without its flag is swept only if ownsEdge grants it to this triangle.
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
        // At both ends of the motion the centre is more than r outside this edge, and the path is
        // straight, so the sphere stays clear of the triangle. currentTri must be cleared on this
        // way out too.
        if (s0 < -r && s1 < -r) {
            currentTri = nullptr;
            return false;
        }
        // The centre stays on the inner side of this edge throughout the motion, so the edge is
        // not swept.
        if (s0 >= kEps && s1 >= kEps) {
            continue;
        }
        // With radius 0, the reach in sphereSweepTube is the sphere's own radius and the contact
        // point falls on the edge itself.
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
        // Corners without their flag are not tested, and ownsEdge has no say in them.
        if ((triangle.flags & (kTriVertexFlag0 << k)) != 0) {
            hit = sphereSweepSphere(s, triangle.vertex(k), 0.0f) || hit;
        }
    }
    currentTri = nullptr;
    if (!hit && !(planeT > minT) && primitiveType == kPrimMovingSphereAlt) {
        // Already at or past the plane at the start: the kernel's sphere takes the overlap instead.
        return spherePenetrateTriangleODE(s, triangle);
    }
    return hit;
}

bool CCollisionInfo::sphereSweepTube(const SBaseSphere& s, const SCollisionTube& tube)
{
    const float r = s.radius;
    // With no reach there is nothing to touch, and a tube without length has no usable axis
    // direction.
    if (r + tube.radius <= kEps || tube.halfLength <= kEps) {
        return false;
    }
    float t = 0.0f;
    if (!tubeContactTime(tube, r, s.centre, motion, t)) {
        return false;
    }
    const CVector St = s.centre + motion * t;
    const float along = tube.axisDir.dotProduct(St - tube.origin);
    // tubeContactTime treats the wall as endless. Contacts beyond either end are dropped here and
    // belong to the spheres or corners that callers test separately.
    if (along < 0.0f || along > 2.0f * tube.halfLength) {
        return false;
    }
    CVector N = St - tube.origin - tube.axisDir * along;
    N.normalize();
    const float speed = N.dotProduct(motion);
    // tubeContactTime may return the time of leaving when the sphere starts within reach of the
    // wall. The normal speed is then positive, and the hit is refused.
    if (speed >= 0.0f) {
        return false;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSphereSource, kMisspelt);
    result->point = St - N * r;
    result->normal = N;
    result->t = remainingPush(speed, t);
    finishSweepHit(result, t, currentTri);
    return true;
}

// Solves for a moving point against an endless tube; a moving sphere fits by passing its radius as
// extraRadius to widen the tube. The caller must still check the position along the axis.
bool CCollisionInfo::tubeContactTime(const SCollisionTube& tube, float extraRadius, const CVector& origin,
                                     const CVector& direction, float& t) const
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    float t0 = 0.0f;
    float t1 = 0.0f;
    if (contactTubeLn(tube, extraRadius, o, d, t0, t1) == 0 || (t0 < 0.0f && t1 < 0.0f)) {
        return false;
    }
    // Entered before the earliest time allowed: the line is inside, and leaving is what counts.
    t = t0 < minT ? t1 : t0;
    // Times equal to minT and 1 are allowed but one equal to maxT is not, so of two equal contacts
    // the first stays. With minT 0, entering at -0.2 and leaving at 0.3 gives 0.3.
    return !(t > 1.0f) && t < maxT && !(t < minT);
}

bool CCollisionInfo::sphereSweepSphere(const SBaseSphere& s, const CVector& centre, float radius)
{
    const CVector delta = centre - s.centre;
    const float reach = s.radius + radius;
    const float distanceSq = delta.lengthSq();
    float t = 0.0f;
    // Spheres that already overlap skip the solving and hit at time 0.
    if (!(distanceSq < reach * reach)) {
        const float b = delta.dotProduct(motionDir);
        // The target is behind or beside the motion, or there is hardly any motion, so the gap
        // cannot close.
        if (b < kEps || motionLengthSq < kEps) {
            return false;
        }
        const float disc = b * b + reach * reach - distanceSq;
        if (disc <= 0.0f) {
            return false;
        }
        // The distance travelled until contact. With the target 10 straight ahead and a reach of
        // 2, b is 10, disc is 4 and k is 8; a motion of length 16 gives t = 0.5.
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
    // The centres nearly coincide, so their difference gives no usable direction. The normal then
    // opposes the motion, or is the z axis if there is none.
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
        // The point is on the surface of the resting sphere; for a triangle corner with radius 0
        // it is the corner itself.
        result->point = centre + N * radius;
        result->t = remainingPush(motion.dotProduct(N), t);
    }
    finishSweepHit(result, t, currentTri);
    return true;
}

bool CCollisionInfo::gatherTriangle(const SCollisionTri& triangle)
{
    const CVector& c = sphere.centre;
    const float r = sphere.radius;
    // Drops triangles whose plane is more than r below the centre. One whose front faces away
    // passes here and is judged by its bounds.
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
        // The sum is the squared distance from the centre to the triangle's bounds. Gaps of 3 and
        // 4 each pass a radius of 4.9, but 25 exceeds 24.01. Since only the bounds are measured,
        // some gathered triangles may not touch the sphere.
        if (sum > r * r) {
            return false;
        }
    }
    // With the buffer full the answer is still true although nothing is stored; intersectTriList
    // uses that to stop.
    if (gatherCount < gatherCapacity) {
        gatherTris[gatherCount] = triangle;
        ++gatherCount;
    }
    return true;
}

bool CCollisionInfo::rayIntersectTube(const SCollisionRay& r, const SCollisionTube& tube)
{
    if (tube.radius <= kEps || tube.halfLength <= kEps) {
        return false;
    }
    float t = 0.0f;
    if (!tubeContactTime(tube, 0.0f, r.start, r.delta, t)) {
        return false;
    }
    const CVector P = r.start + r.delta * t;
    const float along = tube.axisDir.dotProduct(P - tube.origin);
    if (along < 0.0f || along > 2.0f * tube.halfLength) {
        return false;
    }
    CVector N = P - tube.origin - tube.axisDir * along;
    N.normalize();
    const float c = N.dotProduct(r.delta);
    // Refuses grazing rays, for which entering and leaving can hardly be told apart. c uses the
    // full ray displacement, so the band is narrower in angle for longer rays.
    if (c >= -0.01f && c <= 0.01f) {
        return false;
    }
    if (c >= 0.0f) {
        // The accepted time is the way out: the ray starts inside the wall.
        updateIntersectT(0.0f);
        SCollisionResult* const result = recordSlot(kSetSource, kSpelt);
        result->point = r.start;
        result->normal = r.dir * -1.0f;
        result->rangeLow = 0.0f;
        result->rangeHigh = kFarRange;
        return true;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSetSource, kSpelt);
    result->point = P;
    result->normal = N;
    result->t = remainingPush(c, t);
    finishSweepHit(result, t, currentTri);
    return true;
}

bool CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& s, const CVector& centre, float radius)
{
    CVector D = s.centre - centre;
    const float reach = s.radius + radius;
    const float distanceSq = D.lengthSq();
    // Spheres that just touch count as a hit with depth 0.
    if (distanceSq > reach * reach) {
        return false;
    }
    const float distance = sqrtf(distanceSq);
    collide_Normalize(D.x, D.y, D.z);
    SCollisionResult* const result = recordSlot(kSphereSource, kMisspelt);
    result->normal = D;
    result->point = centre + D * radius;
    // Radii 2 and 3 with centres 4 apart overlap by 1.
    result->t = reach - distance;
    return true;
}

bool CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& s, const CVector& a, const CVector& b,
                                            float radius)
{
    const CVector axis = b - a;
    float tau = 0.0f;
    // tau is the place of the nearest point between a and b as a fraction of axis. Passing the
    // address of x relies on the three coordinates lying next to each other.
    dt2SGPT(&a.x, &axis.x, &s.centre.x, &tau);
    const CVector X = a + axis * tau;
    CVector N = X - s.centre;
    const float distance = N.length();
    if (distance > s.radius + radius) {
        return false;
    }
    collide_Normalize(N.x, N.y, N.z);
    SCollisionResult* const result = recordSlot(kSphereSource, kMisspelt);
    result->normal = N;
    result->point = s.centre + N * s.radius;
    result->t = s.radius + radius - distance;
    return true;
}

bool SCollisionInfoODE::spherePenetrateTriangleODE(const SCollisionSphere& s, const SCollisionTri& triangle)
{
    const CVector n = triangle.normal();
    const CVector& S = s.centre;
    const float r = s.radius;
    const float d = n.dotProduct(S - triangle.vertex(0));
    // The centre must be strictly in front of the plane and no farther than r from it, so a centre
    // lying in the plane is a miss.
    if (d > r || d <= 0.0f) {
        return false;
    }
    float sigma = 0.0f;
    float tau = 0.0f;
    // q is the squared distance to the nearest point X; sigma and tau are that point's weights
    // along the edges from vertex 0 to vertices 1 and 2.
    const float q = dt2TRPT(triangle, &S.x, &sigma, &tau);
    // A degenerate triangle answers a negative distance and leaves the weights unwritten.
    if (q < 0.0f || q > r * r) {
        return false;
    }
    const float depth = r - sqrtf(q);
    const CVector V = triangle.vertex(0);
    const CVector X = V + (triangle.vertex(1) - V) * sigma + (triangle.vertex(2) - V) * tau;
    const CVector delta = S - X;
    const float deltaSq = delta.lengthSq();
    // When the centre is almost on the nearest point, the vector between them is too short to give
    // a direction, and the face's normal is used.
    bool faceNormal = deltaSq <= 1.0e-4f;
    CVector featureNormal = n;
    if (!faceNormal) {
        featureNormal = delta * (1.0f / sqrtf(deltaSq));
        faceNormal = n.dotProduct(featureNormal) > kNormalTol;
    }
    if (!faceNormal) {
        // The closest feature by the weights; a feature shared with a neighbour keeps the face's normal.
        u32 featureFlag = 0;
        // Corners must be sorted out before edges, since a corner also meets the condition of an
        // edge beside it. Weights 0 and 1 mean vertex 2, and 0 and 0.4 mean the edge from vertex 2
        // to vertex 0. The last case allows for rounding in the sum. If none applies, the point is
        // inside the face and the flag stays 0.
        if (sigma == 0.0f && tau == 0.0f) {
            featureFlag = kTriVertexFlag0;
        } else if (sigma == 0.0f && tau == 1.0f) {
            featureFlag = kTriVertexFlag0 << 2;
        } else if (sigma == 0.0f) {
            featureFlag = kTriEdgeFlag0 << 2;
        } else if (sigma == 1.0f) {
            featureFlag = kTriVertexFlag0 << 1;
        } else if (tau == 0.0f) {
            featureFlag = kTriEdgeFlag0;
        } else if (sigma + tau > 0.999988f) {
            featureFlag = kTriEdgeFlag0 << 1;
        }
        faceNormal = featureFlag != 0 && (triangle.flags & featureFlag) == 0;
    }
    if (faceNormal) {
        // With the face's normal the contact moves to the centre's projection on the plane, so
        // point and normal agree; otherwise the nearest point X is reported.
        const CVector point = S - n * d;
        createResult(point.x, point.y, point.z, n.x, n.y, n.z, depth, &triangle, 0.0f, 1.0f, nullptr);
    } else {
        createResult(X.x, X.y, X.z, featureNormal.x, featureNormal.y, featureNormal.z, depth, &triangle, 0.0f, 1.0f,
                     nullptr);
    }
    return true;
}

bool CCollisionInfo::spherePenetrateTriangle(const SCollisionSphere& s, const SCollisionTri& triangle)
{
    return spherePenetrateTriangleODE(s, triangle);
}

bool CCollisionInfo::tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& s)
{
    if (tube.radius + s.radius <= kEps || tube.halfLength <= kEps) {
        return false;
    }
    // The sphere moving against the tube at rest.
    float t = 0.0f;
    if (!tubeContactTime(tube, s.radius, s.centre, motion * -1.0f, t)) {
        return false;
    }
    // The time was found with the sphere moving, so the tube is now carried to that time and the
    // sphere left where it is.
    const CVector origin = tube.origin + motion * t;
    const float along = tube.axisDir.dotProduct(s.centre - origin);
    if (along < 0.0f || along > 2.0f * tube.halfLength) {
        return false;
    }
    const CVector onAxis = origin + tube.axisDir * along;
    CVector N = onAxis - s.centre;
    N.normalize();
    const float c = N.dotProduct(motionDir);
    // As in sphereSweepTube, this drops the time of leaving when the two already overlap at the
    // start.
    if (c >= 0.0f) {
        return false;
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kOdeSource, kMisspelt);
    result->point = onAxis - N * tube.radius;
    result->normal = N;
    // c was measured against the unit direction, so it is scaled back to the whole motion.
    result->t = remainingPush(c * motionLength, t);
    finishSweepHit(result, t, currentTri);
    return true;
}

bool CCollisionInfo::tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float radius)
{
    const CVector& A1 = tube.axis;
    const CVector A2 = b - a;
    CVector across = A1.crossProduct(A2);
    // The common normal vanishes for nearly parallel axes, and the method below cannot work
    // without it.
    if (across.lengthSq() < 1.0e-6f) {
        return false;
    }
    // The gap between the two axis lines runs along their common normal and grows linearly in time.
    collide_Normalize(across.x, across.y, across.z);
    const CVector w0 = across * across.dotProduct(tube.origin - a);
    const CVector w1 = across * across.dotProduct(motion);
    const float A = w1.lengthSq();
    // The motion runs along both axes' common plane, so the gap never changes and there is no time
    // to solve for.
    if (A < 1.0e-6f) {
        return false;
    }
    const float reach = tube.radius + radius;
    const float B = 2.0f * w0.dotProduct(w1);
    const float C = w0.lengthSq() - reach * reach;
    // Solves for the time when the gap equals the reach. A gap of 5 closing by 8 with a reach of 1
    // gives A = 64, B = -80, C = 24 and disc = 256, so t = (80 - 16) / 128 = 0.5, where the gap is
    // 5 - 4 = 1.
    const float disc = B * B - 4.0f * A * C;
    if (disc <= 0.0f) {
        return false;
    }
    const float t = (-B - sqrtf(disc)) / (2.0f * A);
    if (t > 1.0f || !(t < maxT) || t < minT) {
        return false;
    }
    const CVector start = tube.origin + motion * t;
    const CVector gap = start - a;
    const float a11 = A1.lengthSq();
    const float a12 = A1.dotProduct(A2);
    const float a22 = A2.lengthSq();
    const float b1 = A1.dotProduct(gap);
    const float b2 = A2.dotProduct(gap);
    // Solves for the nearest points of the two axis lines as fractions of each axis; the
    // determinant goes to zero as the axes become parallel.
    const float denom = a11 * a22 - a12 * a12;
    if (!(denom > 0.0f)) {
        return false;
    }
    const float s1 = (a12 * b2 - a22 * b1) / denom;
    const float s2 = (a11 * b2 - a12 * b1) / denom;
    // The end caps are not this test's.
    if (s1 < 0.0f || s1 > 1.0f || s2 < 0.0f || s2 > 1.0f) {
        return false;
    }
    const CVector X1 = start + A1 * s1;
    const CVector X2 = a + A2 * s2;
    CVector N = X1 - X2;
    collide_Normalize(N.x, N.y, N.z);
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kOdeSource, kMisspelt);
    // Starting from the axis of the resting tube and going out by its radius puts the point on
    // that tube's surface.
    result->point = X2 + N * radius;
    result->normal = N;
    result->t = remainingPush(motion.dotProduct(N), t);
    copyCurrentTri(result, currentTri);
    return true;
}
