/*
 * Measures squared distances between points, segments and triangles, and builds the contact points
 * where triangles and segments meet or a line enters a tube. The segment-triangle distance settles
 * the crossing case itself, then takes candidates from the segment-segment and triangle-point
 * distances and keeps the least. Triangle contacts sort one triangle's corners along the other's
 * normal and cut its edges at that plane; segment contacts switch to an overlap or to closest
 * points when the two are nearly parallel. Vectors arrive as three consecutive floats and no state
 * is kept between calls. The contact builders discard whatever the list held before.
 */
#include "collision/collide_distance.h"

#include "collision/collide_clip.h"

#include <cmath>

namespace {

CVector vec(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

void put(float* out, float value)
{
    if (out != nullptr) {
        *out = value;
    }
}

float clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// a * c - b * b is the squared length of e0 x e1, so it vanishes for collinear corners. The
// threshold is absolute, which means a well-shaped but very small triangle counts as degenerate
// too.
bool degenerateTriangle(const CVector& e0, const CVector& e1)
{
    const float a = e0.dotProduct(e0);
    const float c = e1.dotProduct(e1);
    const float b = e0.dotProduct(e1);
    return a <= kCollideEpsilon || c <= kCollideEpsilon || fabsf(a * c - b * b) <= kCollideEpsilon;
}

// The parameter along an edge of squared length a whose start lies b (dot product) behind the point,
// clamped to the edge.
float clampedEdgeParameter(float b, float a)
{
    // With a = 4, b = -1 gives 0.25 and b = -5 clamps to 1. A zero a never reaches the division,
    // because then either b >= 0 or -b >= a holds.
    if (b >= 0.0f) {
        return 0.0f;
    }
    return -b >= a ? 1.0f : -b / a;
}

// Past the far edge on the side where x would go negative: the nearest point lies on the far edge
// (x + y = 1) or on the edge x = 0. The two such regions are mirror images with x and y swapped.
void beyondCorner(float aX, float aY, float a01, float bX, float bY, float& x, float& y)
{
    // tmp0 and tmp1 are half the slopes of the squared distance in x and y at the corner (0, 1).
    // When tmp1 is the larger, the distance falls on leaving that corner along the far edge, so
    // the minimum lies there; otherwise it lies on x = 0.
    const float tmp0 = a01 + bX;
    const float tmp1 = aY + bY;
    if (tmp1 > tmp0) {
        const float numer = tmp1 - tmp0;
        const float denom = aX - 2.0f * a01 + aY;
        x = numer >= denom ? 1.0f : numer / denom;
        y = 1.0f - x;
        return;
    }
    x = 0.0f;
    // For a right-angled triangle with unit legs and the point (-1, 3), bX = 1 and bY = -3, so
    // tmp0 = 1 and tmp1 = -2: the distance still falls towards y = 1 and the corner itself is the
    // answer.
    y = tmp1 <= 0.0f ? 1.0f : clampedEdgeParameter(bY, aY);
}

}  // namespace

float dt2SGPT(const float* o, const float* d, const float* p, float* tau)
{
    const CVector origin = vec(o);
    const CVector dir = vec(d);
    const CVector w = vec(p) - origin;
    const float lambda = dir.dotProduct(w);
    // The division by lengthSq is put off until the projection is known to lie strictly inside. A
    // zero-length segment gives lambda = 0 and leaves here, so it is treated as its start point.
    if (lambda <= 0.0f) {
        put(tau, 0.0f);
        return w.lengthSq();
    }
    const float lengthSq = dir.lengthSq();
    if (lambda >= lengthSq) {
        put(tau, 1.0f);
        return (w - dir).lengthSq();
    }
    const float t = lambda / lengthSq;
    put(tau, t);
    return (w - dir * t).lengthSq();
}

float dt2TRPT(const SCollisionTri& triangle, const float* p, float* s, float* t)
{
    const CVector v0 = triangle.vertex(0);
    const CVector point = vec(p);
    const CVector w = point - v0;
    if (w.lengthSq() <= kCollideEpsilon) {
        put(s, 0.0f);
        put(t, 0.0f);
        return w.lengthSq();
    }
    const CVector e0 = triangle.vertex(1) - v0;
    const CVector e1 = triangle.vertex(2) - v0;
    // On this return s and t are left unwritten, so a caller has to look at the sign of the result
    // before using them.
    if (degenerateTriangle(e0, e1)) {
        return kDegenerateTriDistance;
    }
    // The seven regions of the plane around the triangle, with the projection clamped into it.
    const CVector diff = v0 - point;
    const float a00 = e0.dotProduct(e0);
    const float a01 = e0.dotProduct(e1);
    const float a11 = e1.dotProduct(e1);
    const float b0 = diff.dotProduct(e0);
    const float b1 = diff.dotProduct(e1);
    const float det = fabsf(a00 * a11 - a01 * a01);
    // ss and tt are the parameters of the projected point multiplied by det. The region tests
    // compare them with 0 and det directly, and the division waits until the inside case, the one
    // that needs it.
    float ss = a01 * b1 - a11 * b0;
    float tt = a01 * b0 - a00 * b1;
    if (ss + tt <= det) {
        // Outside the corner at v0 both values are negative and either edge could be nearest. b0
        // >= 0 means that moving along e0 does not come closer, which leaves the edge s = 0;
        // otherwise the edge t = 0 is taken.
        if (ss < 0.0f && (tt >= 0.0f || b0 >= 0.0f)) {
            ss = 0.0f;
            tt = clampedEdgeParameter(b1, a11);
        } else if (ss < 0.0f || tt < 0.0f) {
            tt = 0.0f;
            ss = clampedEdgeParameter(b0, a00);
        } else {
            ss /= det;
            tt /= det;
        }
    } else if (ss < 0.0f) {
        beyondCorner(a00, a11, a01, b0, b1, ss, tt);
    } else if (tt < 0.0f) {
        beyondCorner(a11, a00, a01, b1, b0, tt, ss);
    } else {
        // Here the projection lies past the far edge, and the minimum is sought along s + t = 1.
        // With unit legs at a right angle and the point (1, 1), b0 = b1 = -1, numer = 1 and denom
        // = 2, giving s = t = 0.5.
        const float numer = a11 + b1 - a01 - b0;
        if (numer <= 0.0f) {
            ss = 0.0f;
        } else {
            const float denom = a00 - 2.0f * a01 + a11;
            ss = numer >= denom ? 1.0f : numer / denom;
        }
        tt = 1.0f - ss;
    }
    put(s, ss);
    put(t, tt);
    return (v0 + e0 * ss + e1 * tt - point).lengthSq();
}

float dt2TRSG(const SCollisionTri& triangle, const float* o, const float* d, float* s, float* t, float* tau)
{
    const CVector origin = vec(o);
    const CVector dir = vec(d);
    // A segment this short has no usable direction, so its start is measured as a point and tau is
    // reported as 0.
    if (dir.lengthSq() <= kCollideEpsilon) {
        put(tau, 0.0f);
        return dt2TRPT(triangle, o, s, t);
    }
    const CVector v0 = triangle.vertex(0);
    const CVector v1 = triangle.vertex(1);
    const CVector v2 = triangle.vertex(2);
    const CVector e0 = v1 - v0;
    const CVector e1 = v2 - v0;
    if (degenerateTriangle(e0, e1)) {
        return kDegenerateTriDistance;
    }
    const CVector w = origin - v0;
    if (w.lengthSq() <= kCollideEpsilon) {
        put(s, 0.0f);
        put(t, 0.0f);
        put(tau, 0.0f);
        return w.lengthSq();
    }
    // Solves o + tau d = v0 + s e0 + t e1 by Cramer's rule. alpha, beta and r . e1 are s, t and
    // tau, each still multiplied by det.
    const CVector q = dir.crossProduct(e1);
    const float det = q.dotProduct(e0);
    const float alpha = q.dotProduct(w);
    const CVector r = w.crossProduct(e0);
    const float beta = r.dotProduct(dir);
    // det changes sign with the side the segment comes from, so the same inside test is written
    // once for each sign. A det near zero means the segment runs along the plane, and the edges
    // and ends below decide instead.
    const bool crosses = (det > kCollideEpsilon && alpha >= 0.0f && alpha <= det && beta >= 0.0f && alpha + beta <= det) ||
                         (det < -kCollideEpsilon && det <= alpha && alpha <= 0.0f && beta <= 0.0f && det <= alpha + beta);
    if (crosses) {
        const float crossing = r.dotProduct(e1) / det;
        if (crossing >= 0.0f && crossing <= 1.0f) {
            put(tau, crossing);
            put(s, alpha / det);
            put(t, beta / det);
            return 0.0f;
        }
    }

    const CVector n = triangle.normal();
    // These lie in the triangle's plane, perpendicular to the edges, and serve below as pointing
    // inwards. That needs the normal to have the direction of e0 x e1.
    const CVector m0 = n.crossProduct(e0);
    const CVector m1 = e1.crossProduct(n);
    const CVector m2 = n.crossProduct(v2 - v1);
    const CVector ends[2] = {origin, origin + dir};
    float best = kCollideFloatMax;
    float bestS = 0.0f;
    float bestT = 0.0f;
    float bestTau = 0.0f;
    // The strict comparison keeps the earlier candidate on a tie, so the order of the tests below
    // decides which of several equally near points is reported.
    auto consider = [&](float distance, float cs, float ct, float ctau) {
        if (distance < best) {
            best = distance;
            bestS = cs;
            bestT = ct;
            bestTau = ctau;
        }
    };
    float segment;
    float edge;
    // An edge is worth measuring only if at least one end lies on or outside its plane; with both
    // ends well inside, another feature is nearer. The edge and end tests overlap by the epsilon
    // on both sides, so an end lying on an edge plane cannot slip between them.
    if (m0.dotProduct(ends[0] - v0) <= kCollideEpsilon || m0.dotProduct(ends[1] - v0) <= kCollideEpsilon) {
        const float dist = dt2SGSG(o, d, &v0.x, &e0.x, &segment, &edge);
        consider(dist, edge, 0.0f, segment);
    }
    const CVector e12 = v2 - v1;
    if (m2.dotProduct(ends[0] - v1) <= kCollideEpsilon || m2.dotProduct(ends[1] - v1) <= kCollideEpsilon) {
        const float dist = dt2SGSG(o, d, &v1.x, &e12.x, &segment, &edge);
        // The edge starts at v1, which is (s, t) = (1, 0), and runs to v2 at (0, 1). A parameter
        // of 0.25 along it is therefore s = 0.75, t = 0.25.
        consider(dist, 1.0f - edge, edge, segment);
    }
    if (m1.dotProduct(ends[0] - v0) <= kCollideEpsilon || m1.dotProduct(ends[1] - v0) <= kCollideEpsilon) {
        const float dist = dt2SGSG(o, d, &v0.x, &e1.x, &segment, &edge);
        consider(dist, 0.0f, edge, segment);
    }
    for (int end = 0; end < 2; ++end) {
        const CVector& p = ends[end];
        // An end that projects inside all three edges may have its nearest point in the triangle's
        // interior, which no edge candidate can offer.
        if (m0.dotProduct(p - v0) > -kCollideEpsilon && m1.dotProduct(p - v0) > -kCollideEpsilon &&
            m2.dotProduct(p - v1) > -kCollideEpsilon) {
            float ps;
            float pt;
            const float dist = dt2TRPT(triangle, &p.x, &ps, &pt);
            // The degenerate sentinel is negative and would beat every real distance if it were
            // let through.
            if (dist >= 0.0f) {
                consider(dist, ps, pt, static_cast<float>(end));
            }
        }
    }
    put(s, bestS);
    put(t, bestT);
    put(tau, bestTau);
    return best;
}

float dt2SGSG(const float* o0, const float* d0, const float* o1, const float* d1, float* s, float* t)
{
    const CVector p0 = vec(o0);
    const CVector dir0 = vec(d0);
    const CVector p1 = vec(o1);
    const CVector dir1 = vec(d1);
    const CVector delta = p1 - p0;
    const float M = dir0.lengthSq();
    const float N = dir1.lengthSq();
    const float r = dir0.dotProduct(dir1);
    const float w = dir0.dotProduct(delta);
    const float A = dir1.dotProduct(delta);
    const float det = M * N - r * r;
    auto distance = [&](float cs, float ct) { return (p0 + dir0 * cs - p1 - dir1 * ct).lengthSq(); };
    float bestS = 0.0f;
    float bestT = 0.0f;
    // The bound is relative: det / (M N) is the squared sine of the angle between the segments, so
    // their lengths do not matter. If either length is zero det is zero too, so this branch never
    // divides by a zero M or N.
    if (det > kCollideEpsilon * M * N) {
        // The unconstrained pair when it lies in the square, else the best of the square's four
        // clamped edges. Near the parallel threshold the determinant is mostly rounding, so the
        // interior pair only wins when it really is nearer.
        float best = kCollideFloatMax;
        auto edgeCandidate = [&](float cs, float ct) {
            const float dist = distance(cs, ct);
            if (dist < best) {
                best = dist;
                bestS = cs;
                bestT = ct;
            }
        };
        const float us = (w * N - A * r) / det;
        const float ut = (w * r - A * M) / det;
        if (us >= 0.0f && us <= 1.0f && ut >= 0.0f && ut <= 1.0f) {
            edgeCandidate(us, ut);
        }
        // Each call fixes one parameter at 0 or 1 and solves for the other, clamped to its
        // segment. Together they cover the square's border, corners included.
        edgeCandidate(0.0f, clamp01(-A / N));
        edgeCandidate(1.0f, clamp01((r - A) / N));
        edgeCandidate(clamp01(w / M), 0.0f);
        edgeCandidate(clamp01((w + r) / M), 1.0f);
    } else {
        float best = kCollideFloatMax;
        auto candidate = [&](float cs, float ct) {
            const float dist = distance(cs, ct);
            if (dist < best) {
                best = dist;
                bestS = cs;
                bestT = ct;
            }
        };
        // With parallel segments the direction decides which ends can face each other: end to
        // start when both run the same way, end to end or start to start when they oppose. For o0
        // = 0, d0 = (2, 0, 0), o1 = (5, 0, 0), d1 = (1, 0, 0), M = 4 and w = 10, so (1, 0) is
        // tried and gives 9.
        if (r >= 0.0f) {
            if (A <= -N || w < 0.0f) {
                candidate(0.0f, 1.0f);
            }
            if (M < w || r < A) {
                candidate(1.0f, 0.0f);
            }
        } else {
            if (N < r - A || w > M - r) {
                candidate(1.0f, 1.0f);
            }
            if (w < 0.0f || A > 0.0f) {
                candidate(0.0f, 0.0f);
            }
        }
        // A zero-length segment has no interior parameter to offer.
        if (N > 0.0f) {
            if (-N <= A && A <= 0.0f) {
                candidate(0.0f, -A / N);
            }
            if (A <= r && r <= A + N) {
                candidate(1.0f, (r - A) / N);
            }
        }
        if (M > 0.0f) {
            // These cases project an end of one segment onto the other and count when it lands
            // within it, which is how overlapping segments find their perpendicular distance.
            if (0.0f <= w && w <= M) {
                candidate(w / M, 0.0f);
            }
            if (-r <= w && w <= M - r) {
                candidate((w + r) / M, 1.0f);
            }
        }
    }
    put(s, bestS);
    put(t, bestT);
    return distance(bestS, bestT);
}

int contactTubeLn(const SCollisionTube& tube, float extraRadius, const float* o, const float* d, float& tEnter,
                  float& tLeave)
{
    if (tube.halfLength <= 1.1920929e-6f || extraRadius < 0.0f) {
        return 0;
    }
    const float R = tube.radius + extraRadius;
    const CVector& U = tube.axisDir;
    const CVector dir = vec(d);
    const CVector offset = vec(o) - tube.origin;
    // Removing the parts along U turns the problem into a line against a circle of radius R. This
    // needs U at unit length. A line nearly parallel to the axis has no such crossing and is
    // turned away below.
    const CVector dPerp = dir - U * U.dotProduct(dir);
    const CVector wPerp = offset - U * U.dotProduct(offset);
    const float dd = dPerp.lengthSq();
    if (dd <= kCollideEpsilon) {
        return 0;
    }
    const float b = wPerp.dotProduct(dPerp);
    const float disc = 4.0f * (b * b - dd * (wPerp.lengthSq() - R * R));
    if (disc < 0.0f) {
        return 0;
    }
    // The roots are not limited to [0, 1]. With R = 1, an offset of (-3, 0) and a direction of (1,
    // 0) across the axis, b = -3 and disc = 4, so the line enters at 2 and leaves at 4.
    const float q = sqrtf(disc);
    const float rootA = (-2.0f * b + q) / (2.0f * dd);
    const float rootB = (-2.0f * b - q) / (2.0f * dd);
    if (q < kCollideEpsilon) {
        tEnter = rootA;
        tLeave = -kCollideFloatMax;
        return 1;
    }
    tEnter = rootA < rootB ? rootA : rootB;
    tLeave = rootA < rootB ? rootB : rootA;
    return 1;
}

void sortTriProjections(const float p[3], int order[3])
{
    // Ties do not fall back to index order: {1, 1, 1} gives 0, 1, 2 but {2, 1, 1} gives 2, 1, 0.
    // The plane cut in contactNonCoplanarTriTri takes its corners in this order, so changing a tie
    // can reorder its points.
    auto set = [&](int a, int b, int c) {
        order[0] = a;
        order[1] = b;
        order[2] = c;
    };
    if (p[0] <= p[1]) {
        if (p[1] <= p[2]) {
            set(0, 1, 2);
        } else if (p[0] <= p[2]) {
            set(0, 2, 1);
        } else {
            set(2, 0, 1);
        }
    } else if (p[1] >= p[2]) {
        set(2, 1, 0);
    } else if (p[0] >= p[2]) {
        set(1, 2, 0);
    } else {
        set(1, 0, 2);
    }
}

void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector na = a.normal();
    const CVector nb = b.normal();
    // Scaling by both squared lengths makes this a bound on the squared sine of the angle between
    // the planes. Only the normals are compared, not how far apart the planes lie.
    if (na.crossProduct(nb).lengthSq() < kCollideEpsilon * na.lengthSq() * nb.lengthSq()) {
        list.count = 0;
        for (int k = 0; k < 3; ++k) {
            list.add(b.vertex(k), nb);
        }
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b)
{
    const CVector na = a.normal();
    const CVector nb = b.normal();
    float q[3];
    for (int k = 0; k < 3; ++k) {
        q[k] = na.dotProduct(b.vertex(k));
    }
    int order[3];
    sortTriProjections(q, order);
    const int lo = order[0];
    const int mid = order[1];
    const int hi = order[2];
    const float beta = na.dotProduct(a.vertex(0));
    int k;
    // An exact match at the lowest or highest corner alone means b touches the plane with that one
    // corner. If the middle corner matches as well, a whole edge lies in the plane, and k is
    // chosen so that the two cuts below return its ends.
    if (beta == q[lo]) {
        if (beta != q[mid]) {
            list.count = 0;
            list.add(b.vertex(lo), -na);
            return;
        }
        k = 2;
    } else if (beta == q[hi]) {
        if (beta != q[mid]) {
            list.count = 0;
            list.add(b.vertex(hi), -na);
            return;
        }
        k = 0;
    } else if (beta == q[mid]) {
        k = 0;
    } else {
        // order[k] becomes the corner that stands alone on its side of the plane, so both edges
        // leaving it are cut. For projections 0, 1, 4 and beta = 2 it is the highest corner, and
        // the cuts fall 1/3 of the way from middle to highest and 1/2 of the way from highest to
        // lowest.
        k = q[mid] < beta ? 2 : 0;
    }
    const int ia = order[k];
    const int ib = order[(k + 1) % 3];
    const int ic = order[(k + 2) % 3];
    // Equal projections at both ends of an edge mean the point is that edge's start.
    auto along = [](float from, float to, float value) { return to != from ? (value - from) / (to - from) : 0.0f; };
    const CVector Ba = b.vertex(ia);
    const CVector Bb = b.vertex(ib);
    const CVector Bc = b.vertex(ic);
    list.count = 0;
    list.add(Bc + (Ba - Bc) * along(q[ic], q[ia], beta), nb);
    list.add(Ba + (Bb - Ba) * along(q[ia], q[ib], beta), nb);
    clipTri(list, b);
}

void contactSgSg(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2)
{
    const CVector c = s1.dir.crossProduct(s2.dir);
    // A zero-length segment makes both sides zero and so also goes to the overlap, never to a
    // division by its direction.
    if (c.lengthSq() <= kCollideEpsilon * s1.dir.lengthSq() * s2.dir.lengthSq()) {
        contactColinearSgSg(list, s1, s2);
        return;
    }
    contactSgPln(list, s1, s2, c.x, c.y, c.z);
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2, float nx, float ny, float nz)
{
    list.count = 1;
    CVector c(nx, ny, nz);
    // m is normal to the plane that holds s1 and c, and the contact is where s2 passes through
    // that plane. It is taken before c is normalised, so J carries the full length of c, and the
    // test below also catches short segments. The parameter along s2 is not clamped.
    const CVector m = c.crossProduct(s1.dir);
    const float J = m.dotProduct(s2.dir);
    collide_Normalize(c.x, c.y, c.z);
    list.normal[0] = c;
    if (fabsf(J) >= kCollideEpsilon) {
        list.point[0] = s2.origin + s2.dir * ((m.dotProduct(s1.origin) - m.dotProduct(s2.origin)) / J);
        return;
    }
    // Short, nearly parallel segments: the middle of their closest points.
    float s;
    float t;
    dt2SGSG(&s1.origin.x, &s1.dir.x, &s2.origin.x, &s2.dir.x, &s, &t);
    list.point[0] = (s1.origin + s1.dir * s + s2.origin + s2.dir * t) * 0.5f;
}

void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2)
{
    list.count = 0;
    // The overlap of two parallel segments fixes no single contact direction, so its points carry
    // a zero normal. Both ends of s1 go in and are then cut at the start and at the end of s2.
    list.add(s1.origin, CVector(0.0f, 0.0f, 0.0f));
    list.add(s1.origin + s1.dir, CVector(0.0f, 0.0f, 0.0f));
    const float front[3] = {s2.dir.x, s2.dir.y, s2.dir.z};
    clipPolyPln(list, front, s2.dir.dotProduct(s2.origin));
    if (list.count > 0) {
        const float back[3] = {-s2.dir.x, -s2.dir.y, -s2.dir.z};
        clipPolyPln(list, back, -s2.dir.dotProduct(s2.origin + s2.dir));
    }
}
