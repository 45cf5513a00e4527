/*
 * Finds where two oriented boxes touch. It tests up to fifteen axes, the three face axes of each
 * box and the nine crossings of their edges, and stops without contact at the first gap; otherwise
 * the axis of least overlap sets normal and depth. A face axis leads to clipping one box's face to
 * the other's rectangle and thinning the points to the number asked for, an edge axis usually to
 * one point between two edges. The box test's normal runs from box 1 to box 2, and the collider
 * turns it round for its contacts. The segment clipping at the end stands apart from this.
 */
#include "physics/closest_point.h"
#include "physics/colliders.h"
#include "physics/contact_geom.h"
#include "physics/kernel_math.h"
#include "physics/shapes.h"

#include <cmath>
#include <cstring>

namespace {

// Compared with a squared length. The cross product of two unit axes is as long as the sine of
// their angle, so 1e-8 drops pairs within about 0.0001 radians of parallel.
const float kEdgeAxisEpsilon = 1e-8f;
// An edge axis must beat the best overlap by this factor, so faces win near ties.
const float kEdgeAxisFactor = 1.05f;
// Cosine above which an edge-edge winner between nearly parallel faces is clipped as faces.
const float kNearlyParallel = 0.995f;
// Clipped points this far outside the reference face still count, at depth 0.
const float kAcceptanceBand = -0.01f;

// The axis of the largest value; 1 beats 0 and then 2 beats the pick unless strictly smaller.
int largestComponent(const float* v)
{
    const int pick = v[1] > v[0] ? 1 : 0;
    return v[pick] > v[2] ? pick : 2;
}

// The two axes other than k, in increasing order.
void otherAxes(int k, int* first, int* second)
{
    *first = k == 0 ? 1 : 0;
    *second = k == 2 ? 1 : 2;
}

// Axes are the rotation's columns, in world space. The centre is borrowed, so the caller's array
// must outlive the frame.
struct SBoxFrame {
    const float* centre;
    float axes[3][3];
    float half[3];
};

void frameOf(SBoxFrame* frame, const float* centre, const float* R, const float* side)
{
    frame->centre = centre;
    for (int i = 0; i < 3; ++i) {
        dGetColumn(frame->axes[i], R, i);
        frame->half[i] = 0.5f * side[i];
    }
}

// Clips the incident box's face that looks at the reference face to that face's rectangle and keeps
// the points inside the acceptance band.
int clipFaces(const SBoxFrame& reference, int referenceAxis, const SBoxFrame& incident, const float* normal,
              int maxContacts, ContactGeom* contacts, int stride)
{
    float alignment[3];
    float along[3];
    for (int i = 0; i < 3; ++i) {
        along[i] = dDOT(normal, incident.axes[i]);
        alignment[i] = fabsf(along[i]);
    }
    const int incidentAxis = largestComponent(alignment);
    float centre[3];
    for (int i = 0; i < 3; ++i) {
        // The normal points out of the reference box, so an axis running against it meets the
        // facing side at +half and one running with it at -half. The resulting centre is relative
        // to the reference centre.
        const float toFace = along[incidentAxis] < 0.0f ? incident.half[incidentAxis] : -incident.half[incidentAxis];
        centre[i] = incident.centre[i] - reference.centre[i] + toFace * incident.axes[incidentAxis][i];
    }

    int r1, r2, i1, i2;
    otherAxes(referenceAxis, &r1, &r2);
    otherAxes(incidentAxis, &i1, &i2);
    const float c1 = dDOT(centre, reference.axes[r1]);
    const float c2 = dDOT(centre, reference.axes[r2]);
    float m11 = dDOT(reference.axes[r1], incident.axes[i1]);
    float m12 = dDOT(reference.axes[r1], incident.axes[i2]);
    float m21 = dDOT(reference.axes[r2], incident.axes[i1]);
    float m22 = dDOT(reference.axes[r2], incident.axes[i2]);
    const float k1 = m11 * incident.half[i1];
    const float k2 = m21 * incident.half[i1];
    const float k3 = m12 * incident.half[i2];
    const float k4 = m22 * incident.half[i2];
    // The corners go round the face, (-,-), (-,+), (+,+), (+,-), because intersectRectQuad joins
    // each to the next; another order would clip a crossed shape.
    const float quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                           c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
    const float rect[2] = {reference.half[r1], reference.half[r2]};
    float clipped[16];
    const int n = intersectRectQuad(rect, quad, clipped);
    if (n < 1) {
        return 0;
    }

    // Back onto the incident face, in 3D, relative to the reference centre.
    const float inverse = 1.0f / (m11 * m22 - m12 * m21);
    m11 *= inverse;
    m12 *= inverse;
    m21 *= inverse;
    m22 *= inverse;
    float points[8][3];
    float depths[8];
    float kept2d[16];
    int kept = 0;
    for (int j = 0; j < n; ++j) {
        const float x = clipped[2 * j] - c1;
        const float y = clipped[2 * j + 1] - c2;
        const float u = m22 * x - m12 * y;
        const float v = -m21 * x + m11 * y;
        float point[3];
        for (int i = 0; i < 3; ++i) {
            point[i] = centre[i] + u * incident.axes[i1][i] + v * incident.axes[i2][i];
        }
        // With a half size of 1, a point at 0.9 along the normal is 0.1 deep, one at 1.005 is kept
        // at depth 0 and one at 1.02 is dropped.
        const float depth = reference.half[referenceAxis] - dDOT(normal, point);
        if (depth < kAcceptanceBand) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            points[kept][i] = point[i];
        }
        depths[kept] = depth < 0.0f ? 0.0f : depth;
        kept2d[2 * kept] = clipped[2 * j];
        kept2d[2 * kept + 1] = clipped[2 * j + 1];
        ++kept;
    }
    if (kept < 1) {
        return 0;
    }

    int limit = maxContacts < kept ? maxContacts : kept;
    // A limit of zero or less still yields one contact, so the caller's array needs room for at
    // least one.
    if (limit < 1) {
        limit = 1;
    }
    int chosen[8];
    if (limit == kept) {
        for (int j = 0; j < kept; ++j) {
            chosen[j] = j;
        }
    } else {
        // The deepest point goes in first, so thinning never loses the largest depth.
        int deepest = 0;
        for (int j = 1; j < kept; ++j) {
            if (depths[j] > depths[deepest]) {
                deepest = j;
            }
        }
        cullPoints(kept, kept2d, limit, deepest, chosen);
    }
    for (int j = 0; j < limit; ++j) {
        ContactGeom* const contact = contactAt(contacts, stride, j);
        for (int i = 0; i < 3; ++i) {
            contact->position[i] = points[chosen[j]][i] + reference.centre[i];
        }
        contact->depth = depths[chosen[j]];
    }
    return limit;
}

}  // namespace

// On a gap it returns 0 with normal, depth and code unwritten. Codes 1 to 3 are box 1's face axes,
// 4 to 6 box 2's, and 7 to 15 the edge crossings. Contacts get their position and depth here but
// no normal.
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2, const float* side2,
           float* normal, float* depth, int* code, int maxContacts, ContactGeom* contacts, int stride)
{
    SBoxFrame box1;
    SBoxFrame box2;
    frameOf(&box1, p1, R1, side1);
    frameOf(&box2, p2, R2, side2);
    const float* const A = box1.half;
    const float* const B = box2.half;
    const float p[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float pp[3];
    // Turns the offset between the centres into box 1's coordinates, where its projection on a box
    // 1 axis is just a component.
    dMULTIPLY1_331(pp, R1, p);
    // R[i][j] = box-1 axis i . box-2 axis j.
    float R[3][3];
    float Q[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            R[i][j] = dDOT(box1.axes[i], box2.axes[j]);
            Q[i][j] = fabsf(R[i][j]);
        }
    }

    float best = -INFINITY;
    int bestCode = 0;
    bool invert = false;
    float edgeAxis[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        // Distance of the centres along the axis less the reach of both boxes. Two aligned boxes
        // with half sizes of 1 and centres 1.8 apart give -0.2, an overlap of 0.2. Exactly 0, mere
        // touching, is not a gap.
        const float s2 = fabsf(pp[i]) - (A[i] + B[0] * Q[i][0] + B[1] * Q[i][1] + B[2] * Q[i][2]);
        if (s2 > 0.0f) {
            return 0;
        }
        if (s2 > best) {
            best = s2;
            bestCode = 1 + i;
            invert = pp[i] < 0.0f;
        }
    }
    for (int j = 0; j < 3; ++j) {
        const float projection = R[0][j] * pp[0] + R[1][j] * pp[1] + R[2][j] * pp[2];
        const float s2 = fabsf(projection) - (A[0] * Q[0][j] + A[1] * Q[1][j] + A[2] * Q[2][j] + B[j]);
        if (s2 > 0.0f) {
            return 0;
        }
        if (s2 > best) {
            best = s2;
            bestCode = 4 + j;
            invert = projection < 0.0f;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Box-1 axis i crossed with box-2 axis j, in box-1 coordinates.
            const float v[3] = {R[0][j], R[1][j], R[2][j]};
            const float unitI[3] = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
            float axis[3];
            dCROSS(axis, unitI, v);
            const float length2 = dDOT(axis, axis);
            // Parallel edges give no usable axis, and dividing by so small a length would magnify
            // rounding errors.
            if (length2 <= kEdgeAxisEpsilon) {
                continue;
            }
            const float projection = dDOT(axis, pp);
            float extent = A[0] * fabsf(axis[0]) + A[1] * fabsf(axis[1]) + A[2] * fabsf(axis[2]);
            for (int l = 0; l < 3; ++l) {
                extent += B[l] * fabsf(axis[0] * R[0][l] + axis[1] * R[1][l] + axis[2] * R[2][l]);
            }
            float s2 = fabsf(projection) - extent;
            if (s2 > 0.0f) {
                return 0;
            }
            const float length = sqrtf(length2);
            s2 /= length;
            // The values are zero or below, so the factor makes an edge look worse: -0.2 counts as
            // -0.21, which loses to a best of -0.205 and beats one of -0.22.
            if (s2 * kEdgeAxisFactor > best) {
                best = s2;
                // For i = 1 and j = 2 this is 12; taking 7 off leaves 5, and 5 / 3 = 1 and 5 % 3 =
                // 2 give the edges back further down.
                bestCode = 7 + 3 * i + j;
                invert = projection < 0.0f;
                for (int k = 0; k < 3; ++k) {
                    edgeAxis[k] = axis[k] / length;
                }
            }
        }
    }
    if (bestCode == 0) {
        return 0;
    }

    if (bestCode <= 3) {
        dGetColumn(normal, R1, bestCode - 1);
    } else if (bestCode <= 6) {
        dGetColumn(normal, R2, bestCode - 4);
    } else {
        // The edge axis was built in box 1's coordinates, so it has to be turned into world space;
        // the face axes are read as world vectors already.
        dMULTIPLY0_331(normal, R1, edgeAxis);
    }
    if (invert) {
        for (int k = 0; k < 3; ++k) {
            normal[k] = -normal[k];
        }
    }
    *depth = -best;
    *code = bestCode;

    if (bestCode <= 3) {
        return clipFaces(box1, bestCode - 1, box2, normal, maxContacts, contacts, stride);
    }
    if (bestCode <= 6) {
        // clipFaces needs a normal that points out of its reference box, here box 2. The caller's
        // normal stays as it is.
        const float reversed[3] = {-normal[0], -normal[1], -normal[2]};
        return clipFaces(box2, bestCode - 4, box1, reversed, maxContacts, contacts, stride);
    }

    float along1[3];
    float along2[3];
    for (int k = 0; k < 3; ++k) {
        along1[k] = fabsf(dDOT(normal, box1.axes[k]));
        along2[k] = fabsf(dDOT(normal, box2.axes[k]));
    }
    const int face1 = largestComponent(along1);
    const int face2 = largestComponent(along2);
    // A cosine of 0.995 is about 5.7 degrees. The edge normal is kept, so depths are measured
    // along it rather than along the face's axis.
    if (along1[face1] > kNearlyParallel && along2[face2] > kNearlyParallel && Q[face1][face2] > kNearlyParallel) {
        return clipFaces(box1, face1, box2, normal, maxContacts, contacts, stride);
    }

    // One point between the two touching edges.
    float pa[3] = {p1[0], p1[1], p1[2]};
    float pb[3] = {p2[0], p2[1], p2[2]};
    for (int k = 0; k < 3; ++k) {
        // Moves pa to box 1's corner furthest along the normal and pb to box 2's furthest against
        // it. The touching edge's own axis is square to the normal, so its sign may fall either
        // way; both corners lie on the same edge line.
        const float sign1 = dDOT(normal, box1.axes[k]) > 0.0f ? 1.0f : -1.0f;
        const float sign2 = dDOT(normal, box2.axes[k]) > 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i) {
            pa[i] += sign1 * A[k] * box1.axes[k][i];
            pb[i] += sign2 * B[k] * box2.axes[k][i];
        }
    }
    const float* const ua = box1.axes[(bestCode - 7) / 3];
    const float* const ub = box2.axes[(bestCode - 7) % 3];
    float alpha;
    float beta;
    LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
    for (int i = 0; i < 3; ++i) {
        contacts->position[i] = 0.5f * (pa[i] + alpha * ua[i] + pb[i] + beta * ub[i]);
    }
    contacts->depth = *depth;
    return 1;
}

// Both geoms must be boxes, as the casts do not check. The low 16 bits of flags carry the largest
// number of contacts wanted.
int CollideBoxBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride)
{
    float normal[3];
    float depth;
    int code;
    const int count = BoxBox(o1->position, o1->rotation, static_cast<dxBox*>(o1)->side, o2->position, o2->rotation,
                             static_cast<dxBox*>(o2)->side, normal, &depth, &code, flags & 0xFFFF, contacts, stride);
    for (int j = 0; j < count; ++j) {
        ContactGeom* const contact = contactAt(contacts, stride, j);
        for (int i = 0; i < 3; ++i) {
            contact->normal[i] = -normal[i];
        }
    }
    return count;
}

// Picks m of n points, i0 first and the others spread as evenly as possible in angle round the
// centroid. Needs 1 <= m <= n <= 8: the arrays hold eight, and with m above n no free point would
// be left to pick.
void cullPoints(int n, const float* points, int m, int i0, int* chosen)
{
    float cx;
    float cy;
    if (n == 1) {
        cx = points[0];
        cy = points[1];
    } else if (n == 2) {
        cx = 0.5f * (points[0] + points[2]);
        cy = 0.5f * (points[1] + points[3]);
    } else {
        float area = 0.0f;
        cx = 0.0f;
        cy = 0.0f;
        for (int i = 0; i < n; ++i) {
            const int next = (i + 1) % n;
            // q is twice the signed area of a triangle with the origin, so the centroid divides by
            // three times the sum. The unit square gives area 2 and cx 3, hence 3 / 6 = 0.5.
            // Either direction round the outline works, as the signs cancel.
            const float q = points[2 * i] * points[2 * next + 1] - points[2 * next] * points[2 * i + 1];
            area += q;
            cx += q * (points[2 * i] + points[2 * next]);
            cy += q * (points[2 * i + 1] + points[2 * next + 1]);
        }
        const float scale = 1.0f / (3.0f * area);
        cx *= scale;
        cy *= scale;
    }
    float angle[8];
    bool available[8];
    for (int i = 0; i < n; ++i) {
        angle[i] = atan2f(points[2 * i + 1] - cy, points[2 * i] - cx);
        available[i] = true;
    }
    available[i0] = false;
    chosen[0] = i0;
    for (int j = 1; j < m; ++j) {
        float target = j * (2.0f * kPi / m) + angle[i0];
        // An angle of at most pi plus less than a full turn stays below 3 pi, so one subtraction
        // brings the target back into atan2f's range.
        if (target > kPi) {
            target -= 2.0f * kPi;
        }
        float closest = 1e9f;
        // A degenerate polygon leaves every angle undefined; the first free point then serves.
        int pick = -1;
        for (int i = 0; i < n; ++i) {
            if (!available[i]) {
                continue;
            }
            if (pick < 0) {
                pick = i;
            }
            float difference = fabsf(angle[i] - target);
            if (difference > kPi) {
                difference = 2.0f * kPi - difference;
            }
            if (difference < closest) {
                closest = difference;
                pick = i;
            }
        }
        available[pick] = false;
        chosen[j] = pick;
    }
}

// Clips the quad against the rectangle's four sides in turn, each pass reading the polygon left by
// the one before. The output needs room for 16 floats, and a result of 0 means nothing was left.
int intersectRectQuad(const float* h, const float* quad, float* out)
{
    float buffer[16];
    float input[16];
    std::memcpy(input, quad, sizeof(float) * 8);
    float* q = input;
    float* r = buffer;
    int nq = 4;
    int nr = 0;
    for (int dir = 0; dir < 2; ++dir) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            nr = 0;
            for (int i = 0; i < nq; ++i) {
                const float* const pq = q + 2 * i;
                const float* const next = q + 2 * ((i + 1) % nq);
                const bool inside = sign * pq[dir] < h[dir];
                if (inside) {
                    r[2 * nr] = pq[0];
                    r[2 * nr + 1] = pq[1];
                    if (++nr == 8) {
                        break;
                    }
                }
                // The edge crosses the line, so its ends differ in dir and the division is
                // defined. With h = 1, the edge from (0, 0) to (2, 4) is cut at (1, 2); the
                // clipped coordinate is set outright, free of rounding.
                if (inside != (sign * next[dir] < h[dir])) {
                    const int other = 1 - dir;
                    r[2 * nr + other] =
                        pq[other] + (next[other] - pq[other]) / (next[dir] - pq[dir]) * (sign * h[dir] - pq[dir]);
                    r[2 * nr + dir] = sign * h[dir];
                    if (++nr == 8) {
                        break;
                    }
                }
            }
            float* const swap = q;
            q = r;
            r = swap;
            nq = nr;
            if (nr == 8) {
                std::memcpy(out, q, sizeof(float) * 2 * nr);
                return nr;
            }
        }
    }
    std::memcpy(out, q, sizeof(float) * 2 * nq);
    return nq;
}

// Works on copies relative to the centre and writes the ends back only on success, so a miss
// leaves p0 and p1 unchanged. Each axis clips what the axes before it left.
bool clipSegToBox(float* p0, float* p1, const float* centre, const float* R, const float* e)
{
    float q0[3] = {p0[0] - centre[0], p0[1] - centre[1], p0[2] - centre[2]};
    float q1[3] = {p1[0] - centre[0], p1[1] - centre[1], p1[2] - centre[2]};
    for (int k = 0; k < 3; ++k) {
        float axis[3];
        dGetColumn(axis, R, k);
        if (clipSegToBoxAxis(q0, q1, axis, e[k]) == 0) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        p0[i] = q0[i] + centre[i];
        p1[i] = q1[i] + centre[i];
    }
    return true;
}

// Cuts the segment to the slab from -e to e along one axis; 0 means it lies wholly beyond one
// side. With e = 1, d0 = 3 and d1 = 0, t is 2/3 and q0 moves to distance 1.
int clipSegToBoxAxis(float* q0, float* q1, const float* axis, float e)
{
    float d0 = dDOT(q0, axis);
    float d1 = dDOT(q1, axis);
    if (d1 <= e && d0 > e) {
        const float t = (d0 - e) / (d0 - d1);
        for (int i = 0; i < 3; ++i) {
            q0[i] += t * (q1[i] - q0[i]);
        }
        // The lower side is tested next against the moved end, so its new distance has to be
        // stored.
        d0 = e;
    } else if (d1 > e) {
        if (d0 > e) {
            return 0;
        }
        const float t = (d1 - e) / (d1 - d0);
        for (int i = 0; i < 3; ++i) {
            q1[i] += t * (q0[i] - q1[i]);
        }
        d1 = e;
    }
    if (d1 >= -e && d0 < -e) {
        const float t = (d0 + e) / (d0 - d1);
        for (int i = 0; i < 3; ++i) {
            q0[i] += t * (q1[i] - q0[i]);
        }
    } else if (d1 < -e) {
        if (d0 < -e) {
            return 0;
        }
        const float t = (d1 + e) / (d1 - d0);
        for (int i = 0; i < 3; ++i) {
            q1[i] += t * (q0[i] - q1[i]);
        }
    }
    return 1;
}
