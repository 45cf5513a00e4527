/*
 * Solves small closest-point, contact and root-finding problems on plain float arrays, keeping no
 * state between calls. The segment and box routines minimise a squared distance: they find which
 * region of the parameter range holds the minimum, then solve in that region. The polynomial
 * solvers form a chain, each handing over to the next lower degree when its leading coefficient
 * vanishes, and the quartic also calls the cubic for its resolvent. Results go to caller-owned
 * arrays, which must have room for the largest root count of the degree asked for.
 */
#include "physics/closest_point.h"

#include "physics/contact_geom.h"
#include "physics/kernel_math.h"

#include <cmath>

namespace {

const float kFloatEpsilon = 1.1920929e-7f;
// Squared sine of the angle below which segments count as parallel.
const float kSegmentsParallel = 1e-5f;

// A negative argument would give NaN, so callers settle the sign before calling.
float rootOf(float x)
{
    return static_cast<float>(sqrt(static_cast<double>(x)));
}

// A cube root as a power of 1/3, with the sign of a negative value carried outside.
float cubeRootOf(float x)
{
    // pow with a fractional exponent gives NaN for a negative base, hence the absolute value.
    const float magnitude = static_cast<float>(pow(static_cast<double>(fabsf(x)), 1.0 / 3.0));
    return x < 0.0f ? -magnitude : magnitude;
}

void sub3(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The minimiser in 0..1 of a t^2 + 2 b t along one edge of the parameter square.
float edgeMinimum(float a, float b)
{
    // Half the slope at t = 0 is b, so a non-negative b means the minimum is at the start. With a
    // = 4 and b = -1 the result is 0.25. For a = 0 and negative b the next test returns 1, which
    // keeps the division away from zero.
    if (b >= 0.0f) {
        return 0.0f;
    }
    if (-b >= a) {
        return 1.0f;
    }
    return -b / a;
}

}  // namespace

int CollideSpheres(const float* c1, float r1, const float* c2, float r2, ContactGeom* contact)
{
    float delta[3];
    sub3(delta, c1, c2);
    const float d = rootOf(dDOT(delta, delta));
    // Spheres that just touch pass this test and give a contact of depth 0.
    if (d > r1 + r2) {
        return 0;
    }
    // Coincident centres have no direction to normalise, and the division below would be by zero.
    if (d <= 0.0f) {
        dCopy3(contact->position, c1);
        contact->normal[0] = 1.0f;
        contact->normal[1] = 0.0f;
        contact->normal[2] = 0.0f;
        contact->depth = r1 + r2;
        return 1;
    }
    const float inverse = 1.0f / d;
    for (int i = 0; i < 3; ++i) {
        contact->normal[i] = delta[i] * inverse;
    }
    // The position is the middle of the overlap on the line of centres. With c1 at x = 3, r1 = 1,
    // c2 at x = 0 and r2 = 3, the overlap runs from 2 to 3; the offset is 0.5 * (3 - 1 - 3) =
    // -0.5, giving x = 2.5 and depth 1.
    dAddScaled3(contact->position, c1, 0.5f * (r2 - r1 - d), contact->normal);
    contact->depth = r1 + r2 - d;
    return 1;
}

void LineClosestApproach(const float* a, const float* ua, const float* b, const float* ub, float* alpha, float* beta)
{
    float p[3];
    sub3(p, b, a);
    const float uaub = dDOT(ua, ub);
    const float q1 = dDOT(ua, p);
    const float q2 = -dDOT(ub, p);
    // For unit directions this is the squared sine of the angle between the lines. It divides both
    // results, so near-parallel lines must leave before the division.
    const float den = 1.0f - uaub * uaub;
    if (den <= 0.0001f) {
        *alpha = 0.0f;
        *beta = 0.0f;
        return;
    }
    const float inverse = 1.0f / den;
    *alpha = (q1 + uaub * q2) * inverse;
    *beta = (uaub * q1 + q2) * inverse;
}

void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* onA,
                              float* onB)
{
    float A[3], B[3], a1b1[3], a1b2[3], a2b1[3], a2b2[3];
    sub3(A, a2, a1);
    sub3(B, b2, b1);
    sub3(a1b1, b1, a1);
    sub3(a1b2, b2, a1);
    sub3(a2b1, b1, a2);
    sub3(a2b2, b2, a2);
    // A da value at or below 0 puts that end of B behind that end of A, measured along A. A db
    // value at or above 0 puts the end of A behind the end of B, measured along B. The signs alone
    // therefore settle the vertex pairs without a division.
    const float da1 = dDOT(A, a1b1), db1 = dDOT(B, a1b1);
    const float da2 = dDOT(A, a1b2), db2 = dDOT(B, a1b2);
    const float da3 = dDOT(A, a2b1), db3 = dDOT(B, a2b1);
    const float da4 = dDOT(A, a2b2), db4 = dDOT(B, a2b2);

    // Vertex against vertex.
    if (da1 <= 0.0f && db1 >= 0.0f) {
        dCopy3(onA, a1);
        dCopy3(onB, b1);
        return;
    }
    if (da2 <= 0.0f && db2 <= 0.0f) {
        dCopy3(onA, a1);
        dCopy3(onB, b2);
        return;
    }
    if (da3 >= 0.0f && db3 >= 0.0f) {
        dCopy3(onA, a2);
        dCopy3(onB, b1);
        return;
    }
    if (da4 >= 0.0f && db4 <= 0.0f) {
        dCopy3(onA, a2);
        dCopy3(onB, b2);
        return;
    }

    // Edge against vertex.
    float n[3];
    const float la = dDOT(A, A);
    if (da1 >= 0.0f && da3 <= 0.0f) {
        // k is the fraction along A where b1 projects, and n runs from that foot to b1. If B does
        // not lead back against n, moving along B brings it no closer, so b1 is the nearest point.
        // The b2 test flips the sign because B is then left from its far end.
        const float k = da1 / la;
        dAddScaled3(n, a1b1, -k, A);
        if (dDOT(B, n) >= 0.0f) {
            dAddScaled3(onA, a1, k, A);
            dCopy3(onB, b1);
            return;
        }
    }
    if (da2 >= 0.0f && da4 <= 0.0f) {
        const float k = da2 / la;
        dAddScaled3(n, a1b2, -k, A);
        if (dDOT(B, n) <= 0.0f) {
            dAddScaled3(onA, a1, k, A);
            dCopy3(onB, b2);
            return;
        }
    }
    const float lb = dDOT(B, B);
    if (db1 <= 0.0f && db2 >= 0.0f) {
        // The same test with the roles swapped: an end of A is projected on B, and n runs from the
        // foot to that end.
        const float k = -db1 / lb;
        const float back[3] = {-a1b1[0], -a1b1[1], -a1b1[2]};
        dAddScaled3(n, back, -k, B);
        if (dDOT(A, n) >= 0.0f) {
            dCopy3(onA, a1);
            dAddScaled3(onB, b1, k, B);
            return;
        }
    }
    if (db3 <= 0.0f && db4 >= 0.0f) {
        const float k = -db3 / lb;
        const float back[3] = {-a2b1[0], -a2b1[1], -a2b1[2]};
        dAddScaled3(n, back, -k, B);
        if (dDOT(A, n) <= 0.0f) {
            dCopy3(onA, a2);
            dAddScaled3(onB, b1, k, B);
            return;
        }
    }

    // Edge against edge.
    const float k = dDOT(A, B);
    // This is |A|^2 |B|^2 times the squared sine of the angle, so it falls to 0 for parallel
    // segments, where the solution below would divide by zero.
    const float det = la * lb - k * k;
    if (det <= 0.0f) {
        dCopy3(onA, a1);
        dCopy3(onB, b1);
        return;
    }
    const float inverse = 1.0f / det;
    // Solves the two conditions that the connecting line is perpendicular to A and to B. No clamp
    // follows, so this step relies on the vertex and edge cases above having taken the minima at
    // the ends.
    const float alpha = (lb * da1 - k * db1) * inverse;
    const float beta = (k * da1 - la * db1) * inverse;
    dAddScaled3(onA, a1, alpha, A);
    dAddScaled3(onB, b1, beta, B);
}

float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* sOut, float* tOut)
{
    float d0[3], d1[3], w[3];
    sub3(d0, p1, p0);
    sub3(d1, q1, q0);
    sub3(w, p0, q0);
    // The squared distance is a00 s^2 + 2 a01 s t + a11 t^2 + 2 b0 s + 2 b1 t + c, and the rest of
    // the function minimises it over the unit square.
    const float a00 = dDOT(d0, d0);
    const float a01 = -dDOT(d0, d1);
    const float a11 = dDOT(d1, d1);
    const float b0 = dDOT(d0, w);
    const float b1 = -dDOT(d1, w);
    const float c = dDOT(w, w);
    const float det = fabsf(a00 * a11 - a01 * a01);
    float s;
    float t;
    // The determinant is a00 a11 sin^2 of the angle between the segments. Rounding alone leaves
    // parallel segments of some length a determinant well above the epsilon, and the regions it would
    // pick are noise; below the sine the capsule pairs also treat as parallel, so do these.
    if (det >= kFloatEpsilon && det >= kSegmentsParallel * a00 * a11) {
        // Both values are still scaled by det, so the region tests compare with 0 and det and the
        // division waits until the interior case.
        s = a01 * b1 - a11 * b0;
        t = a01 * b0 - a00 * b1;
        if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
            s /= det;
            t /= det;
        } else if (s >= 0.0f && s <= det) {
            // Beyond one edge t = 0 or t = 1: the free s minimises along it.
            t = t < 0.0f ? 0.0f : 1.0f;
            // With t fixed, the terms in s reduce to a00 s^2 + 2 (b0 + a01 t) s, the form
            // edgeMinimum takes.
            s = edgeMinimum(a00, b0 + a01 * t);
        } else if (t >= 0.0f && t <= det) {
            s = s < 0.0f ? 0.0f : 1.0f;
            t = edgeMinimum(a11, b1 + a01 * s);
        } else {
            // A corner region: the derivative along the edge through the corner picks the edge.
            const float cornerS = s < 0.0f ? 0.0f : 1.0f;
            const float cornerT = t < 0.0f ? 0.0f : 1.0f;
            const float slopeS = a00 * cornerS + a01 * cornerT + b0;
            // At s = 1 the way into the square is towards smaller s, so the slope changes sign. A
            // negative result means the distance falls along the s edge; otherwise the t edge is
            // searched.
            const float towardsS = cornerS == 0.0f ? slopeS : -slopeS;
            if (towardsS < 0.0f) {
                t = cornerT;
                s = edgeMinimum(a00, b0 + a01 * t);
            } else {
                s = cornerS;
                t = edgeMinimum(a11, b1 + a01 * s);
            }
        }
    } else if (a01 > 0.0f) {
        // A positive a01 means the segments run in opposite directions. The search starts from q0
        // and moves t only when q0 lies past p1. On one axis with p from 0 to 1 and q from 3 to
        // -1, a00 = 1, a01 = 4 and b0 = -3, so s = 1, m = 2 and t = 0.5, which meets p1 at 1.
        t = 0.0f;
        if (b0 >= 0.0f) {
            s = 0.0f;
        } else if (-b0 <= a00) {
            s = -b0 / a00;
        } else {
            s = 1.0f;
            const float m = -(a00 + b0);
            t = m >= a01 ? 1.0f : m / a01;
        }
    } else {
        // Here the directions agree, so t moves only when q0 lies behind p0. With p from 0 to 1
        // and q from -2 to 2, b0 = 2 and a01 = -4 give s = 0 and t = 0.5.
        t = 0.0f;
        if (-b0 >= a00) {
            s = 1.0f;
        } else if (b0 <= 0.0f) {
            s = -b0 / a00;
        } else {
            s = 0.0f;
            t = b0 >= -a01 ? 1.0f : -b0 / a01;
        }
    }
    const float squared = s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
    if (sOut != nullptr) {
        *sOut = s;
    }
    if (tOut != nullptr) {
        *tOut = t;
    }
    // Rounding can leave a tiny negative value when the segments meet; the absolute value keeps
    // the result non-negative.
    return fabsf(squared);
}

void ClosestLineBoxPoints(const float* p1, const float* p2, const float* centre, const float* R, const float* side,
                          float* onSegment, float* onBox)
{
    float tmp[3];
    float s[3];
    float v[3];
    sub3(tmp, p1, centre);
    // The segment is moved into the box's frame, where the faces are planes of constant
    // coordinate.
    dMULTIPLY1_331(s, R, tmp);
    sub3(tmp, p2, p1);
    dMULTIPLY1_331(v, R, tmp);

    float sign[3];
    float v2[3];
    float h[3];
    int zone[3];
    float k[3];
    for (int i = 0; i < 3; ++i) {
        sign[i] = 1.0f;
        // Mirroring an axis makes its direction non-negative, so each slab is entered by its low
        // face and left by its high one. The stored sign undoes this when the box point is formed.
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
        v2[i] = v[i] * v[i];
        h[i] = 0.5f * side[i];
        if (v[i] > 0.0f) {
            // Zone is -1 before the slab, 0 within it and 1 past it. k is the parameter of the
            // next plane to cross, or of the high face already behind when the zone is 1.
            if (s[i] < -h[i]) {
                zone[i] = -1;
                k[i] = (-h[i] - s[i]) / v[i];
            } else {
                zone[i] = s[i] > h[i] ? 1 : 0;
                k[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            zone[i] = 0;
            // An axis without motion crosses no plane; 2 lies past the segment's end, so the walk
            // never selects it.
            k[i] = 2.0f;
        }
    }

    // Walk along the segment over the face planes while the squared distance still falls.
    float t = 0.0f;
    // Half the derivative of the squared distance: each axis outside its slab adds v^2 (t - k).
    // With v = 2, s = -3 and h = 1, k is 1 and the slope at t = 0 is -4. The distance is convex,
    // so a slope that starts at 0 or above leaves the minimum at p1.
    float slope = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (zone[i] != 0) {
            slope -= v2[i] * k[i];
        }
    }
    if (slope < 0.0f) {
        bool found = false;
        while (t < 1.0f) {
            float nextT = 1.0f;
            for (int i = 0; i < 3; ++i) {
                if (k[i] > t && k[i] < 1.0f && k[i] < nextT) {
                    nextT = k[i];
                }
            }
            float nextSlope = 0.0f;
            for (int i = 0; i < 3; ++i) {
                if (zone[i] != 0) {
                    nextSlope += v2[i] * (nextT - k[i]);
                }
            }
            if (nextSlope >= 0.0f) {
                // Between two planes the slope is linear, so its zero is found by interpolation. A
                // slope of -4 at t = 0 and 4 at t = 0.5 gives a rate of 16 and t = 0.25.
                const float rate = (nextSlope - slope) / (nextT - t);
                t -= slope / rate;
                found = true;
                break;
            }
            for (int i = 0; i < 3; ++i) {
                // Equality is exact because nextT was copied from one of these k values or is 1.
                // Several axes may cross together. Entering a slab aims k at its high face, and
                // leaving it keeps that same value as the reference for the slope.
                if (k[i] == nextT) {
                    k[i] = (h[i] - s[i]) / v[i];
                    ++zone[i];
                }
            }
            t = nextT;
            slope = nextSlope;
        }
        if (!found) {
            t = 1.0f;
        }
    }

    const float direction[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    dAddScaled3(onSegment, p1, t, direction);
    for (int i = 0; i < 3; ++i) {
        // Mirroring is undone before clamping. A point already within the box is unchanged, so
        // both outputs coincide there.
        float value = sign[i] * (s[i] + t * v[i]);
        if (value < -h[i]) {
            value = -h[i];
        } else if (value > h[i]) {
            value = h[i];
        }
        tmp[i] = value;
    }
    dMULTIPLY0_331(onBox, R, tmp);
    for (int i = 0; i < 3; ++i) {
        onBox[i] += centre[i];
    }
}

int ClipLineCircle(const float* p, const float* d, const float* c, float r, float* t)
{
    float w[3];
    sub3(w, p, c);
    const float h = dDOT(w, d);
    const float k = dDOT(w, w) - r * r;
    const float a = dDOT(d, d);
    // The crossings solve a t^2 + 2 h t + k = 0, and this is a quarter of the usual discriminant.
    // The direction need not have unit length, because a stays in the formulas.
    const float disc = h * h - k * a;
    if (disc > 0.0f) {
        const float q = rootOf(disc);
        if (fabsf(a) >= fabsf(k)) {
            t[0] = (-h - q) / a;
            t[1] = (-h + q) / a;
        } else if (h < 0.0f) {
            // The forms that avoid subtracting nearly equal values.
            t[0] = -k / (h - q);
            // The product of the roots is k / a, which gives the second from the first. Here |k|
            // exceeds |a|, so neither k nor the first root is 0. With h = -3, k = 8 and a = 1, q
            // is 1 and the roots are 2 and 4.
            t[1] = k / (a * t[0]);
        } else {
            t[1] = -k / (h + q);
            t[0] = k / (a * t[1]);
        }
        return 2;
    }
    if (disc == 0.0f) {
        t[0] = -h / a;
        return 1;
    }
    return 0;
}

int CalcRootA(float* roots, int* count, float c0, float c1, float e)
{
    if (fabsf(c1) >= e) {
        roots[0] = -c0 / c1;
        *count = 1;
        return 1;
    }
    *count = 0;
    return 0;
}

int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float e)
{
    if (fabsf(c2) <= e) {
        return CalcRootA(roots, count, c0, c1, e);
    }
    float disc = c1 * c1 - 4.0f * c2 * c0;
    // Rounding can push a double root's discriminant slightly off 0; snapping it back yields one
    // root instead of none or two near-equal ones.
    if (fabsf(disc) <= kFloatEpsilon) {
        disc = 0.0f;
    }
    if (disc < 0.0f) {
        *count = 0;
        return 0;
    }
    if (disc > 0.0f) {
        const float q = rootOf(disc);
        roots[0] = (-c1 - q) / (2.0f * c2);
        roots[1] = (-c1 + q) / (2.0f * c2);
        *count = 2;
    } else {
        roots[0] = -c1 / (2.0f * c2);
        *count = 1;
    }
    return 1;
}

int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float c3, float e)
{
    if (fabsf(c3) <= e) {
        return CalcRootA(roots, count, c0, c1, c2, e);
    }
    const float inverse = 1.0f / c3;
    if (inverse != 1.0f) {
        c0 *= inverse;
        c1 *= inverse;
        c2 *= inverse;
    }
    // Substituting x = z - y removes the squared term and leaves z^3 + P z + 2 halfQ = 0. The sign
    // of D then tells one real root from three, with 0 for repeated roots.
    const float y = c2 / 3.0f;
    const float P = c1 - c2 * y;
    const float halfQ = 0.5f * (c2 * (2.0f * c2 * c2 - 9.0f * c1) / 27.0f + c0);
    float D = halfQ * halfQ + P * P * P / 27.0f;
    if (fabsf(D) <= kFloatEpsilon) {
        D = 0.0f;
    }
    if (D > 0.0f) {
        const float q = rootOf(D);
        roots[0] = cubeRootOf(-halfQ + q) + cubeRootOf(-halfQ - q) - y;
        *count = 1;
    } else if (D < 0.0f) {
        // D below 0 forces P below 0, so this root is real. For x^3 - 6x^2 + 11x - 6, y = -2, P =
        // -1 and halfQ = 0; phi is 30 degrees and the roots come out as 3, 1 and 2.
        const float rr = rootOf(-P / 3.0f);
        const double angle = atan2(static_cast<double>(rootOf(-D)), static_cast<double>(-halfQ));
        const float phi = static_cast<float>(angle) / 3.0f;
        const float cosPhi = static_cast<float>(cos(static_cast<double>(phi)));
        const float sinPhi = static_cast<float>(sin(static_cast<double>(phi)));
        const float root3 = rootOf(3.0f);
        roots[0] = 2.0f * rr * cosPhi - y;
        roots[1] = -rr * (cosPhi + root3 * sinPhi) - y;
        roots[2] = -rr * (cosPhi - root3 * sinPhi) - y;
        *count = 3;
    } else {
        // The repeated root is written twice. For x^3 - 3x + 2, halfQ = 1 and D = 0 give u = -1
        // and the roots -2, 1 and 1.
        const float u = -cubeRootOf(halfQ);
        roots[0] = 2.0f * u - y;
        roots[1] = -u - y;
        roots[2] = -u - y;
        *count = 3;
    }
    return 1;
}

int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float c3, float c4, float e)
{
    if (fabsf(c4) <= e) {
        return CalcRootA(roots, count, c0, c1, c2, c3, e);
    }
    const float inverse = 1.0f / c4;
    float b0 = c0;
    float b1 = c1;
    float b2 = c2;
    float b3 = c3;
    if (inverse != 1.0f) {
        b0 *= inverse;
        b1 *= inverse;
        b2 *= inverse;
        b3 *= inverse;
    }
    float resolvent[3];
    int resolventCount = 0;
    // One real root of this cubic is enough to split the quartic into two quadratics. Its leading
    // coefficient is 1, so with e below 1 the cubic case runs and sets resolvent[0].
    CalcRootA(resolvent, &resolventCount, 4.0f * b0 * b2 - b1 * b1 - b0 * b3 * b3, b3 * b1 - 4.0f * b0, -b2, 1.0f, e);
    const float y = resolvent[0];
    float R2 = 0.25f * b3 * b3 - b2 + y;
    if (fabsf(R2) <= kFloatEpsilon) {
        R2 = 0.0f;
    }
    int n = 0;
    const float shift = -0.25f * b3;
    if (R2 > 0.0f) {
        const float R = rootOf(R2);
        const float F = 0.75f * b3 * b3 - R2 - 2.0f * b2;
        const float G = (4.0f * b3 * b2 - 8.0f * b1 - b3 * b3 * b3) / (4.0f * R);
        // D2 and E2 are the discriminants of the two quadratics, and each non-negative one adds a
        // pair of roots. For x^4 - 5x^2 + 4, y = 4, R = 3, F = 1 and G = 0 give 2, 1, -1 and -2.
        float D2 = F + G;
        float E2 = F - G;
        if (fabsf(D2) <= kFloatEpsilon) {
            D2 = 0.0f;
        }
        if (fabsf(E2) <= kFloatEpsilon) {
            E2 = 0.0f;
        }
        if (D2 >= 0.0f) {
            const float D = rootOf(D2);
            roots[n++] = shift + 0.5f * (R + D);
            roots[n++] = shift + 0.5f * (R - D);
        }
        if (E2 >= 0.0f) {
            const float E = rootOf(E2);
            roots[n++] = shift + 0.5f * (E - R);
            roots[n++] = shift - 0.5f * (E + R);
        }
    } else if (R2 == 0.0f) {
        // G divides by R and cannot be formed when R is 0, so T takes its place. A slightly
        // negative T counts as 0.
        const float T = y * y - 4.0f * b0;
        if (T >= -kFloatEpsilon) {
            const float U = T >= 0.0f ? 2.0f * rootOf(T) : 0.0f;
            const float W = 0.75f * b3 * b3 - 2.0f * b2;
            if (W + U >= kFloatEpsilon) {
                const float q = 0.5f * rootOf(W + U);
                roots[n++] = shift + q;
                roots[n++] = shift - q;
            }
            if (W - U >= kFloatEpsilon) {
                const float q = 0.5f * rootOf(W - U);
                roots[n++] = shift + q;
                roots[n++] = shift - q;
            }
        }
    }
    *count = n;
    return n > 0 ? 1 : 0;
}
