/*
 * Finds contacts between pairs of spheres, capsules, boxes and planes, and returns how many were
 * written, with 0 meaning the shapes are apart. The simpler pairs reduce to a nearest point, or to
 * two spheres handed to CollideSpheres, while capsule against box runs a separating-axis search
 * refined by closest points. Normals written here point from o2 towards o1, so the order of the
 * arguments matters. The first contact goes straight to the given pointer and later ones are
 * located through contactAt with the stride. No state is kept between calls.
 */
#include "physics/closest_point.h"
#include "physics/colliders.h"
#include "physics/contact_geom.h"
#include "physics/kernel_math.h"
#include "physics/shapes.h"

#include <cmath>

namespace {

// The low 16 bits of flags hold the caller's contact limit; the bits above are masked off before
// the limit is compared.
const int kLimitMask = 0xFFFF;

// Capsule-box: an edge axis shorter than this is skipped.
const float kCapsuleBoxEdgeAxisEpsilon = 1e-6f;
// Below this margin under the radius the capsule's core segment lies outside the box.
const float kCapsuleBoxCoreMargin = 0.001f;
// |axis . normal| under this lays the capsule flat, with two contacts.
const float kCapsuleLiesFlat = 0.2f;
// A clipped end whose depth falls from this value up to zero is reported with depth 0, so a small
// negative from the subtraction does not reach the contact.
const float kCapsuleBoxDepthBand = -0.001f;
// Compared with 1 - cos^2, which is the squared sine of the angle between two unit axes, so 1e-5
// means about 0.003 radians.
const float kCapsulesParallel = 1e-5f;

// Sets position, normal and depth only; the contact's other members are left as the caller had
// them.
void writeContact(ContactGeom* contact, const float* position, const float* normal, float depth)
{
    for (int i = 0; i < 3; ++i) {
        contact->position[i] = position[i];
        contact->normal[i] = normal[i];
    }
    contact->depth = depth;
}

// Half the core segment, without the rounded ends: the colliders add the radius separately.
float capsuleHalf(const dxGeom* capsule)
{
    return 0.5f * static_cast<const dxCapsule*>(capsule)->length;
}

}  // namespace

int CollideSphereSphere(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contacts, int /*stride*/)
{
    return CollideSpheres(o1->position, static_cast<dxSphere*>(o1)->radius, o2->position,
                          static_cast<dxSphere*>(o2)->radius, contacts);
}

// Moves the sphere centre into box coordinates and clamps it to the box. If clamping changed it,
// the clamped point is the nearest box point and the gap to the centre gives normal and depth; if
// not, the centre is inside or on the surface and the nearest face decides.
int CollideSphereBox(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contacts, int /*stride*/)
{
    const float radius = static_cast<dxSphere*>(o1)->radius;
    const float* const side = static_cast<dxBox*>(o2)->side;
    const float* const c1 = o1->position;
    const float* const c2 = o2->position;
    const float* const R2 = o2->rotation;
    const float p[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
    float t[3];
    dMULTIPLY1_331(t, R2, p);
    bool clamped = false;
    float half[3];
    for (int i = 0; i < 3; ++i) {
        half[i] = 0.5f * side[i];
        if (t[i] < -half[i]) {
            t[i] = -half[i];
            clamped = true;
        } else if (t[i] > half[i]) {
            t[i] = half[i];
            clamped = true;
        }
    }

    // This case needs its own normal, because the clamped point equals the centre and their
    // difference would be a zero vector that cannot be normalised.
    if (!clamped) {
        // Inside: out through the nearest face.
        int nearest = 0;
        float faceDistance = half[0] - fabsf(t[0]);
        for (int i = 1; i < 3; ++i) {
            const float distance = half[i] - fabsf(t[i]);
            if (distance < faceDistance) {
                faceDistance = distance;
                nearest = i;
            }
        }
        float normal[3];
        dGetColumn(normal, R2, nearest);
        // The exit is on the side of the box where the centre already lies; a centre exactly in
        // the middle goes out along the negative axis.
        const float sign = t[nearest] > 0.0f ? 1.0f : -1.0f;
        for (float& n : normal) {
            n *= sign;
        }
        // The sphere must travel to the face and then its own radius beyond it: with half side 1,
        // t = 0.7 and radius 0.5, the depth is 0.3 + 0.5 = 0.8.
        writeContact(contacts, c1, normal, faceDistance + radius);
        return 1;
    }

    // Only the rotation is undone here, so q is still relative to the box centre, as p is; c2 is
    // added later for the contact position.
    float q[3];
    dMULTIPLY0_331(q, R2, t);
    float r[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const float depth = radius - sqrtf(dDOT(r, r));
    if (depth < 0.0f) {
        return 0;
    }
    const float position[3] = {q[0] + c2[0], q[1] + c2[1], q[2] + c2[2]};
    Normalize3(r);
    writeContact(contacts, position, r, depth);
    return 1;
}

int CollideSpherePlane(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contacts, int /*stride*/)
{
    const float radius = static_cast<dxSphere*>(o1)->radius;
    const float* const plane = static_cast<dxPlane*>(o2)->params;
    // The plane holds the points x with normal . x = params[3], and the normal must be unit length
    // for this to be a distance. With params[3] = 0, the centre 0.4 above and radius 0.5, the
    // depth is 0.1. A depth of exactly 0 still counts as contact.
    const float depth = plane[3] - dDOT(plane, o1->position) + radius;
    if (depth < 0.0f) {
        return 0;
    }
    float position[3];
    dAddScaled3(position, o1->position, -radius, plane);
    writeContact(contacts, position, plane, depth);
    return 1;
}

// Projects the sphere centre onto the capsule's axis and clamps it to the core segment, so the
// pair becomes two spheres, one of them centred at the nearest segment point.
int CollideCapsuleSphere(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contacts, int /*stride*/)
{
    const float h = capsuleHalf(o1);
    const float* const c1 = o1->position;
    const float* const c2 = o2->position;
    float a[3];
    dGetColumn(a, o1->rotation, 2);
    const float toSphere[3] = {c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]};
    float s = dDOT(a, toSphere);
    if (s < -h) {
        s = -h;
    } else if (s > h) {
        s = h;
    }
    float nearest[3];
    dAddScaled3(nearest, c1, s, a);
    return CollideSpheres(nearest, static_cast<dxCapsule*>(o1)->radius, c2, static_cast<dxSphere*>(o2)->radius,
                          contacts);
}

int CollideCapsulePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride)
{
    const float radius = static_cast<dxCapsule*>(o1)->radius;
    const float h = capsuleHalf(o1);
    const float* const plane = static_cast<dxPlane*>(o2)->params;
    float a[3];
    dGetColumn(a, o1->rotation, 2);
    // Picks the end of the core segment lying lower along the plane normal. If that end clears the
    // plane, so does the other, which is why a miss here returns at once.
    const float sign = dDOT(plane, a) <= 0.0f ? 1.0f : -1.0f;

    float end[3];
    dAddScaled3(end, o1->position, sign * h, a);
    const float depth = plane[3] - dDOT(plane, end) + radius;
    if (depth < 0.0f) {
        return 0;
    }
    float position[3];
    dAddScaled3(position, end, -radius, plane);
    writeContact(contacts, position, plane, depth);
    // A limit of 0 is treated like 1, since the deeper contact is already written by now.
    if ((flags & kLimitMask) < 2) {
        return 1;
    }
    dAddScaled3(end, o1->position, -sign * h, a);
    const float otherDepth = plane[3] - dDOT(plane, end) + radius;
    if (otherDepth < 0.0f) {
        return 1;
    }
    dAddScaled3(position, end, -radius, plane);
    writeContact(contactAt(contacts, stride, 1), position, plane, otherDepth);
    return 2;
}

// Near-parallel capsules have no single closest pair of points, so the stretch where their
// segments overlap is found first and can yield two contacts. Other capsules, and parallel ones
// lying end to end without overlap, use the closest points of the two segments.
int CollideCapsuleCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride)
{
    const dxCapsule* const cap1 = static_cast<dxCapsule*>(o1);
    const dxCapsule* const cap2 = static_cast<dxCapsule*>(o2);
    const float h1 = 0.5f * cap1->length;
    const float h2 = 0.5f * cap2->length;
    const float* const c1 = o1->position;
    const float* const c2 = o2->position;
    float a1[3];
    float a2[3];
    dGetColumn(a1, o1->rotation, 2);
    dGetColumn(a2, o2->rotation, 2);

    const float alignment = dDOT(a1, a2);
    if (1.0f - alignment * alignment < kCapsulesParallel) {
        // Makes both axes point the same way, so that one parameter can run along both segments;
        // the mapping by k below depends on it.
        if (alignment < 0.0f) {
            for (float& v : a2) {
                v = -v;
            }
        }
        const float between[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
        // The point at parameter t on the first segment lies beside t + k on the second. Limiting
        // both to their half lengths gives the interval: h1 = 2, h2 = 1 and k = 1 give lo = -2 and
        // hi = 0, with the middle at -1.
        const float k = dDOT(a1, between);
        const float lo = fmaxf(-h1, -h2 - k);
        const float hi = fminf(h1, h2 - k);
        if (lo <= hi) {
            float q1[3];
            float q2[3];
            // Two contacts need an overlap of non-zero length, otherwise both would fall on the
            // same point. If either end fails to touch, control drops to the single test at the
            // middle, which reuses the first contact slot.
            if ((flags & kLimitMask) >= 2 && lo < hi) {
                dAddScaled3(q1, c1, lo, a1);
                dAddScaled3(q2, c2, lo + k, a2);
                if (CollideSpheres(q1, cap1->radius, q2, cap2->radius, contacts) != 0) {
                    dAddScaled3(q1, c1, hi, a1);
                    dAddScaled3(q2, c2, hi + k, a2);
                    if (CollideSpheres(q1, cap1->radius, q2, cap2->radius, contactAt(contacts, stride, 1)) != 0) {
                        return 2;
                    }
                }
            }
            const float alpha = 0.5f * (lo + hi);
            dAddScaled3(q1, c1, alpha, a1);
            dAddScaled3(q2, c2, alpha + k, a2);
            return CollideSpheres(q1, cap1->radius, q2, cap2->radius, contacts);
        }
    }

    float e1[3], e2[3], e3[3], e4[3];
    dAddScaled3(e1, c1, h1, a1);
    dAddScaled3(e2, c1, -h1, a1);
    dAddScaled3(e3, c2, h2, a2);
    dAddScaled3(e4, c2, -h2, a2);
    float onA[3];
    float onB[3];
    ClosestLineSegmentPoints(e1, e2, e3, e4, onA, onB);
    return CollideSpheres(onA, cap1->radius, onB, cap2->radius, contacts);
}

// Searches the three box axes and the three cross products with the capsule axis for the smallest
// overlap, then replaces the result by a closest-point test when the core segment lies outside the
// box. The flags are not consulted, so the caller must have room for two contacts whatever limit
// it passes.
int CollideCapsuleBox(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contacts, int stride)
{
    const float r = static_cast<dxCapsule*>(o1)->radius;
    const float h = capsuleHalf(o1);
    const float* const side = static_cast<dxBox*>(o2)->side;
    const float* const c1 = o1->position;
    const float* const c2 = o2->position;
    const float* const R2 = o2->rotation;
    const float e[3] = {0.5f * side[0], 0.5f * side[1], 0.5f * side[2]};
    float a[3];
    dGetColumn(a, o1->rotation, 2);
    const float d[3] = {c1[0] - c2[0], c1[1] - c2[1], c1[2] - c2[2]};
    float aBox[3];
    float dBox[3];
    dMULTIPLY1_331(aBox, R2, a);
    dMULTIPLY1_331(dBox, R2, d);

    // Face axes in the order b0, b2, b1.
    float overlap[3];
    for (int i = 0; i < 3; ++i) {
        // Reach of the capsule plus half side of the box, less the centre distance along this
        // axis. A capsule parallel to it with h = 1, r = 0.5, half side 1 and centres 2.2 apart
        // overlaps by 0.3.
        overlap[i] = fabsf(h * aBox[i]) + (r + e[i]) - fabsf(dBox[i]);
    }
    if (overlap[0] < 0.0f || overlap[2] < 0.0f || overlap[1] < 0.0f) {
        return 0;
    }
    int best = overlap[2] < overlap[0] ? 2 : 0;
    if (overlap[1] < overlap[best]) {
        best = 1;
    }
    float I = overlap[best];
    float normal[3];
    dGetColumn(normal, R2, best);
    // Turns the normal from the box towards the capsule; dBox is the capsule centre seen from the
    // box.
    if (dBox[best] <= 0.0f) {
        for (float& n : normal) {
            n = -n;
        }
    }

    // Edge axes: the capsule axis crossed with each box axis, in box coordinates.
    const float edges[3][3] = {
        {h * aBox[2], 0.0f, -h * aBox[0]},
        {0.0f, -h * aBox[2], h * aBox[1]},
        {-h * aBox[1], h * aBox[0], 0.0f},
    };
    for (const float* edge : edges) {
        const float length2 = dDOT(edge, edge);
        // The squared length is compared, so the cut-off is a length of 0.001. The product shrinks
        // to nothing as the capsule axis nears the box axis, and dividing by it would give a
        // meaningless direction.
        if (length2 <= kCapsuleBoxEdgeAxisEpsilon) {
            continue;
        }
        const float inverse = 1.0f / sqrtf(length2);
        const float u[3] = {edge[0] * inverse, edge[1] * inverse, edge[2] * inverse};
        const float along = dDOT(u, dBox);
        // The capsule contributes only its radius, because its core segment is perpendicular to
        // this axis.
        const float edgeOverlap = r + e[0] * fabsf(u[0]) + e[1] * fabsf(u[1]) + e[2] * fabsf(u[2]) - fabsf(along);
        if (edgeOverlap < I) {
            if (edgeOverlap < 0.0f) {
                return 0;
            }
            I = edgeOverlap;
            dMULTIPLY0_331(normal, R2, u);
            if (along <= 0.0f) {
                for (float& n : normal) {
                    n = -n;
                }
            }
        }
    }

    if (I <= r - kCapsuleBoxCoreMargin) {
        // The core segment is outside the box: the closest points give the normal.
        float top[3];
        float bottom[3];
        dAddScaled3(top, c1, h, a);
        dAddScaled3(bottom, c1, -h, a);
        float onSegment[3];
        float onBox[3];
        ClosestLineBoxPoints(top, bottom, c2, R2, side, onSegment, onBox);
        const float gap[3] = {onSegment[0] - onBox[0], onSegment[1] - onBox[1], onSegment[2] - onBox[2]};
        const float distance = sqrtf(dDOT(gap, gap));
        I = r - distance;
        // The axis tests can pass near a box corner where the rounded capsule still misses, so the
        // true distance is checked again.
        if (I < 0.0f) {
            return 0;
        }
        for (int i = 0; i < 3; ++i) {
            normal[i] = gap[i] / distance;
        }
    }

    const float axisAlong = h * dDOT(a, normal);
    if (fabsf(dDOT(a, normal)) < kCapsuleLiesFlat) {
        // Lying flat: the underside along the normal, clipped to the box, gives two contacts.
        float p0[3];
        float p1[3];
        dAddScaled3(p0, c1, -h, a);
        dAddScaled3(p0, p0, -r, normal);
        dAddScaled3(p1, c1, h, a);
        dAddScaled3(p1, p1, -r, normal);
        if (clipSegToBox(p0, p1, c2, R2, e)) {
            // Height along the normal of the capsule's lowest point, which has the full depth I. A
            // clipped end loses as much depth as it lies above that: I = 0.3 and an end 0.1 higher
            // give 0.2.
            const float lowest = dDOT(normal, c1) - r - fabsf(axisAlong);
            const float* const ends[2] = {p0, p1};
            for (int k = 0; k < 2; ++k) {
                float depth = I - (dDOT(normal, ends[k]) - lowest);
                if (depth >= kCapsuleBoxDepthBand && depth < 0.0f) {
                    depth = 0.0f;
                }
                writeContact(contactAt(contacts, stride, k), ends[k], normal, depth);
            }
            return 2;
        }
    }

    float deepest[3];
    // Chooses the end facing into the box, against the normal. An axis exactly perpendicular to
    // the normal favours neither end, so the sign is 0 and the contact lies under the capsule's
    // middle.
    const float endSign = axisAlong > 0.0f ? -1.0f : (axisAlong < 0.0f ? 1.0f : 0.0f);
    dAddScaled3(deepest, c1, endSign * h, a);
    dAddScaled3(deepest, deepest, -r, normal);
    writeContact(contacts, deepest, normal, I);
    return 1;
}

int CollideBoxPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride)
{
    const float* const side = static_cast<dxBox*>(o1)->side;
    const float* const plane = static_cast<dxPlane*>(o2)->params;
    const float* const R = o1->rotation;
    float axes[3][3];
    float A[3];
    float B[3];
    for (int i = 0; i < 3; ++i) {
        dGetColumn(axes[i], R, i);
        // Signed extent of a whole box edge along the plane normal. The signs tell which corner is
        // deepest, the magnitudes in B how much height each edge spans.
        A[i] = side[i] * dDOT(plane, axes[i]);
        B[i] = fabsf(A[i]);
    }
    // Half the sum of B is how far the box reaches below its centre. An upright cube of side 2
    // centred 0.9 above a plane at 0 has B = (0, 0, 2) and depth 1 - 0.9 = 0.1.
    float depth = plane[3] + 0.5f * (B[0] + B[1] + B[2]) - dDOT(plane, o1->position);
    if (depth < 0.0f) {
        return 0;
    }
    int limit = flags & kLimitMask;
    if (limit == 0) {
        limit = 1;
    } else if (limit > 3) {
        limit = 3;
    }

    float deepest[3] = {o1->position[0], o1->position[1], o1->position[2]};
    for (int i = 0; i < 3; ++i) {
        // Steps half an edge against the normal on each axis. An edge lying in the plane has A = 0
        // and takes the positive side, a choice the step to further corners has to mirror.
        dAddScaled3(deepest, deepest, (A[i] > 0.0f ? -0.5f : 0.5f) * side[i], axes[i]);
    }
    writeContact(contacts, deepest, plane, depth);
    if (limit == 1) {
        return 1;
    }

    // Further corners lie along the edges whose projections on the normal are shortest.
    int order[2];
    if (B[0] < B[1]) {
        order[0] = B[2] < B[0] ? 2 : 0;
    } else {
        order[0] = B[2] < B[1] ? 2 : 1;
    }
    // The two axes not already chosen, so that order holds two different edges. For B = (0, 0, 2)
    // the first pick is 1, low is 0 and high is 2, and the second pick is 0.
    const int low = order[0] == 0 ? 1 : 0;
    const int high = order[0] == 2 ? 1 : 2;
    order[1] = B[low] < B[high] ? low : high;

    int count = 1;
    for (int k = 0; k < limit - 1; ++k) {
        const int edge = order[k];
        depth -= B[edge];
        if (depth < 0.0f) {
            return count;
        }
        float corner[3];
        // Walks the whole edge from the deepest corner, with the sign opposite to the one that
        // placed it; the same sign would leave the box.
        dAddScaled3(corner, deepest, A[edge] > 0.0f ? side[edge] : -side[edge], axes[edge]);
        writeContact(contactAt(contacts, stride, count), corner, plane, depth);
        ++count;
    }
    return count;
}
