#include "physics/collide_cylinder_box.h"

#include "physics/closest_point.h"
#include "physics/collide_cylinder_cylinder.h"
#include "physics/contact_geom.h"
#include "physics/kernel_math.h"
#include "physics/physics.h"
#include "physics/shapes.h"

#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
// Above this |n . a| a cap faces the winning box face; at or below it the side lies along it.
constexpr float kCapFacing = 0.0011920929f;
// An edge candidate must beat the best by this much, and the edge pre-tests allow this slack.
constexpr float kEdgeMargin = 0.01f;
// Box edges nearly along or across the cylinder axis are left to the face and axis candidates.
constexpr float kEdgeCrossLeast = 0.0001f;
constexpr float kEdgeCrossMost = 0.9999f;
// The summed face normals of the rim crossings must be at least this long to point anywhere.
constexpr float kFallbackSum = 1.1920929e-5f;
constexpr float kSin120 = 0.8660254f;
// Codes of the winning axis: 0-2 the box axes, 3 the cylinder axis, 4 the direction to the box, and
// from kEdgeLow the edge candidates with the box beyond the rim, from kEdgeHigh those with it behind.
constexpr int kCodeCylinderAxis = 3;
constexpr int kCodeToBox = 4;
constexpr int kEdgeLow = 5000;
constexpr int kEdgeHigh = 6000;

typedef SLocalContact_CylBox State;

CVector boxAxis(const State& s, int m)
{
    return kernelColumn(s.boxRotation, m);
}

CVector boxCentre(const State& s)
{
    return kernelVector(s.boxPosition);
}

CVector cylAxis(const State& s)
{
    return kernelColumn(s.cylinder.rotation, 1);
}

CVector cylCentre(const State& s)
{
    return kernelVector(s.cylinder.position);
}

void store(float* out, const CVector& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// A contact with the normal from the box towards the cylinder; the pointer moves on.
void emit(const State& s, ContactGeom*& contact, int& count, const CVector& at, float depth)
{
    writeCylinderContact(contact, s.stride, 0, at, -s.normal, depth);
    contact = contactAt(contact, s.stride, 1);
    ++count;
}

// The unit part of v across the axis with its partner v' = u x a, or the cylinder's local x and z
// axes when v has next to nothing across it.
void acrossAxis(const State& s, const CVector& v, CVector& u, CVector& w)
{
    const CVector a = cylAxis(s);
    const CVector part = v - a * v.dotProduct(a);
    if (part.lengthSq() < kEpsilon) {
        u = kernelColumn(s.cylinder.rotation, 0);
        w = kernelColumn(s.cylinder.rotation, 2);
        return;
    }
    u = part * (1.0f / part.length());
    w = u.crossProduct(a);
}

// Moves x towards c into slab j of the box, its low face first; false when no part of x-c is in it.
bool clipIntoSlab(const State& s, int j, float* x, const float* c)
{
    const CVector b = boxAxis(s, j);
    const CVector q = boxCentre(s);
    const float B = s.boxHalfSides[j];
    const float cAlong = (kernelVector(c) - q).dotProduct(b);
    if (clipPoint(x, c, B + (kernelVector(x) - q).dotProduct(b), B + cAlong) == 0) {
        return false;
    }
    return clipPoint(x, c, B - (kernelVector(x) - q).dotProduct(b), B - cAlong) != 0;
}

// Only the slabs that the cylinder pokes out of need clipping.
bool clipIntoOpenSlabs(const State& s, int k, float* x, const float* c)
{
    for (int step = 1; step <= 2; ++step) {
        const int j = (k + step) % 3;
        if (s.inside[j] == 0 && !clipIntoSlab(s, j, x, c)) {
            return false;
        }
    }
    return true;
}

// Segment p0-p1 clipped into slab j, low face then high face; false when nothing is left.
bool clipSegIntoSlab(const State& s, int j, float* p0, float* p1)
{
    const CVector b = boxAxis(s, j);
    const CVector q = boxCentre(s);
    const float B = s.boxHalfSides[j];
    if (clipSeg(p0, p1, B + (kernelVector(p0) - q).dotProduct(b), B + (kernelVector(p1) - q).dotProduct(b)) == 0) {
        return false;
    }
    return clipSeg(p0, p1, B - (kernelVector(p0) - q).dotProduct(b), B - (kernelVector(p1) - q).dotProduct(b)) != 0;
}

// A box point lies inside the cap when it is behind the cap plane and within the radius.
bool insideCap(const State& s, const CVector& x)
{
    if (s.capPlaneOffset - x.dotProduct(s.normal) <= kEpsilon) {
        return false;
    }
    const CVector a = cylAxis(s);
    const CVector v = x - cylCentre(s);
    return (v - a * v.dotProduct(a)).lengthSq() < s.cylinder.r2;
}

float capDepth(const State& s, const CVector& x)
{
    return s.capPlaneOffset - x.dotProduct(s.normal);
}

// The cap faces box face k: its deepest rim point, where the rim crosses the box's side faces, and
// more rim points while few contacts exist.
void capOnFace(State& s, int k, float f, CVector u, CVector v, ContactGeom*& contact, int& count)
{
    const CVector n = s.normal;
    const CVector a = cylAxis(s);
    const CVector q = boxCentre(s);
    const float r = s.cylinder.r;
    const auto add = [&](const CVector& x) {
        const float depth = x.dotProduct(n) - f;
        if (count >= kCylBoxMaxContacts || depth <= 0.0f) {
            return false;
        }
        emit(s, contact, count, x, depth);
        return true;
    };
    // A rim point pulled towards the cap centre until it lies inside the box's open slabs.
    const auto addClipped = [&](const CVector& x) {
        float at[3];
        float centre[3];
        store(at, x);
        store(centre, s.capCentre);
        if (clipIntoOpenSlabs(s, k, at, centre)) {
            add(kernelVector(at));
        }
    };

    const CVector C = n.dotProduct(a) > 0.0f ? cylCentre(s) + a * s.cylinder.h : cylCentre(s) - a * s.cylinder.h;
    s.capCentre = C;
    float centre[3];
    store(centre, C);
    float deepest[3];
    store(deepest, C + u * r);
    bool fallback = !clipIntoOpenSlabs(s, k, deepest, centre);
    const CVector E = kernelVector(deepest);

    CVector sum(0.0f, 0.0f, 0.0f);
    for (int step = 1; step <= 2; ++step) {
        const int j = (k + step) % 3;
        if (s.inside[j] != 0) {
            continue;
        }
        const int other = (k + 3 - step) % 3;
        const CVector bj = boxAxis(s, j);
        const CVector bo = boxAxis(s, other);
        const float c = a.dotProduct(bj);
        const float det = 1.0f - c * c;
        if (fabsf(det) < kEpsilon) {
            continue;
        }
        const CVector l = unitOrX(a.crossProduct(bj));
        const float lambda = l.dotProduct(bo);
        if (fabsf(lambda) < kEpsilon) {
            continue;
        }
        const float ca = C.dotProduct(a);
        for (int face = 0; face < 2; ++face) {
            const float B = s.boxHalfSides[j];
            const float phi = q.dotProduct(bj) + (face == 0 ? -B : B);
            // The line where the cap plane meets this face's plane.
            const CVector L0 = a * ((ca - c * phi) / det) + bj * ((phi - c * ca) / det);
            float start[3];
            float along[3];
            store(start, L0);
            store(along, l);
            float t[2];
            if (ClipLineCircle(start, along, centre, r, t) != 2) {
                continue;
            }
            const float base = (q - L0).dotProduct(bo);
            const float Bo = s.boxHalfSides[other];
            const float tlo = fminf((base - Bo) / lambda, (base + Bo) / lambda);
            const float thi = fmaxf((base - Bo) / lambda, (base + Bo) / lambda);
            // A rim that crosses this face's plane only outside the box has no point on the face.
            if (t[1] < tlo || t[0] > thi) {
                continue;
            }
            const float t0 = fminf(fmaxf(t[0], tlo), thi);
            const float t1 = fminf(fmaxf(t[1], tlo), thi);
            bool wrote = add(L0 + l * t0);
            if (fabsf(t1 - t0) >= kEpsilon) {
                wrote = add(L0 + l * t1) || wrote;
            }
            if (wrote) {
                sum += face == 0 ? bj : -bj;
                if (fabsf((E - q).dotProduct(bj)) > B) {
                    fallback = true;
                }
            }
        }
    }

    if (!fallback) {
        add(E);
    } else if (count > 0 && sum.lengthSq() > kFallbackSum) {
        // The deepest point lies outside the box: try the rim towards the faces the rim crosses.
        acrossAxis(s, sum, u, v);
        addClipped(C + u * r);
    }
    if (count <= 2) {
        addClipped(C - u * (0.5f * r) + v * (kSin120 * r));
        addClipped(C - u * (0.5f * r) - v * (kSin120 * r));
    }
}

// The side lies along box face k: the axis ends moved onto the face plane, clipped into the open
// slabs, each as deep as the side reaches below the face.
void sideOnFace(State& s, int k, float f, const CVector& u, ContactGeom*& contact, int& count)
{
    const CVector n = s.normal;
    const CVector a = cylAxis(s);
    const CVector p = cylCentre(s);
    const float h = s.cylinder.h;
    const float r = s.cylinder.r;
    const CVector A1 = p + a * h;
    const CVector A2 = p - a * h;
    const float tau[2] = {A1.dotProduct(n) - f, A2.dotProduct(n) - f};
    const float kappa = u.dotProduct(n);
    float ends[2][3];
    store(ends[0], A1 - u * (tau[0] / kappa));
    store(ends[1], A2 - u * (tau[1] / kappa));
    for (int step = 1; step <= 2; ++step) {
        const int j = (k + step) % 3;
        if (s.inside[j] == 0 && !clipSegIntoSlab(s, j, ends[0], ends[1])) {
            return;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const CVector S = kernelVector(ends[i]);
        const float off = fabsf((S - p).dotProduct(u));
        const float reach = tau[i] >= 0.0f ? r + off : r - off;
        if (reach > 0.0f && count < kCylBoxMaxContacts) {
            emit(s, contact, count, S + u * reach, kappa * reach);
        }
    }
}

// A cylinder tilted off lying flat keeps its side's lowest line on the face up to the far cap: that
// line's far end, clipped into the open slabs, as deep as it lies below the face. Held by its lower
// cap's rim alone, a lying cylinder rested on one end, sunk by most of its radius.
void farEndOnFace(State& s, int k, float f, const CVector& u, ContactGeom*& contact, int& count)
{
    const CVector n = s.normal;
    const CVector a = cylAxis(s);
    const CVector p = cylCentre(s);
    const float h = s.cylinder.h;
    const CVector farCap = n.dotProduct(a) > 0.0f ? p - a * h : p + a * h;
    float ends[2][3];
    store(ends[0], s.capCentre + u * s.cylinder.r);
    store(ends[1], farCap + u * s.cylinder.r);
    for (int step = 1; step <= 2; ++step) {
        const int j = (k + step) % 3;
        if (s.inside[j] == 0 && !clipSegIntoSlab(s, j, ends[0], ends[1])) {
            return;
        }
    }
    const CVector F = kernelVector(ends[1]);
    const float depth = F.dotProduct(n) - f;
    if (depth > 0.0f && count < kCylBoxMaxContacts) {
        emit(s, contact, count, F, depth);
    }
}

}  // namespace

int contactGenerate_CylBox_BoxAxis(State& s, int k, ContactGeom*& contact, int& count)
{
    const CVector n = s.normal;
    const float f = boxCentre(s).dotProduct(n) - s.boxHalfSides[k];
    CVector u;
    CVector v;
    acrossAxis(s, n, u, v);
    if (fabsf(n.dotProduct(cylAxis(s))) > kCapFacing) {
        capOnFace(s, k, f, u, v, contact, count);
        farEndOnFace(s, k, f, u, contact, count);
    } else {
        sideOnFace(s, k, f, u, contact, count);
    }
    return count;
}

void contactGenerateBoxEdge(float* start, float* end, State& s, ContactGeom*& contact, int& count)
{
    const CVector T = kernelVector(end);
    if ((s.edgeFlags & 1) != 0 && insideCap(s, T)) {
        if (count < kCylBoxMaxContacts) {
            emit(s, contact, count, T, capDepth(s, T));
        }
        s.edgeFlags |= 2;
        return;
    }
    const int before = s.edgeFlags;
    float normal[3];
    store(normal, s.normal);
    float t[2];
    if (clipSegToCylinder(t, start, end, s.cylinder, normal, s.capPlaneOffset) == 0) {
        return;
    }
    const CVector S0 = kernelVector(start);
    const CVector along = T - S0;
    const CVector from = S0 + along * t[0];
    const CVector to = S0 + along * t[1];
    store(start, from);
    store(end, to);
    if (fabsf(t[0]) < kEpsilon) {
        s.edgeFlags |= 1;
    }
    if (fabsf(t[1] - 1.0f) < kEpsilon) {
        s.edgeFlags |= 2;
    }
    if ((before & 1) == 0 && capDepth(s, from) > kEpsilon && count < kCylBoxMaxContacts) {
        emit(s, contact, count, from, capDepth(s, from));
    }
    if ((before & 2) == 0 && fabsf(t[0] - t[1]) > kEpsilon && capDepth(s, to) > kEpsilon &&
        count < kCylBoxMaxContacts) {
        emit(s, contact, count, to, capDepth(s, to));
    }
}

void contactGenerate_CylBox_CylAxis(State& s, ContactGeom*& contact, int& count)
{
    const CVector n = s.normal;
    const CVector q = boxCentre(s);
    float g[3];
    CVector V[3];
    for (int m = 0; m < 3; ++m) {
        const float signedG = s.boxHalfSides[m] * n.dotProduct(boxAxis(s, m));
        g[m] = fabsf(signedG);
        // Towards the cylinder.
        V[m] = boxAxis(s, m) * (signedG >= 0.0f ? -s.boxHalfSides[m] : s.boxHalfSides[m]);
    }
    // The face turned most towards the cap, and its two edge directions.
    int F;
    int E1;
    int E2;
    if (g[0] <= g[1]) {
        if (g[0] <= g[2]) {
            F = g[2] <= g[1] ? 1 : 2;
            E1 = g[2] <= g[1] ? 2 : 1;
            E2 = 0;
        } else {
            F = 1;
            E1 = 0;
            E2 = 2;
        }
    } else if (g[1] <= g[2]) {
        F = g[0] <= g[2] ? 2 : 0;
        E1 = g[0] <= g[2] ? 0 : 2;
        E2 = 1;
    } else {
        F = 0;
        E1 = 1;
        E2 = 2;
    }
    const CVector K[4] = {q + V[F] + V[E1] + V[E2], q + V[F] + V[E1] - V[E2], q + V[F] - V[E1] + V[E2],
                          q + V[F] - V[E1] - V[E2]};
    // Each edge gets its own copy of the corners: the clipping moves its ends.
    const auto edge = [&](int from, int to, int flags) {
        float a[3];
        float b[3];
        store(a, K[from]);
        store(b, K[to]);
        s.edgeFlags = flags;
        contactGenerateBoxEdge(a, b, s, contact, count);
        return s.edgeFlags;
    };
    // The two corners that start edges are written whatever the count: at most 10 can exist here.
    const bool taken1 = insideCap(s, K[0]);
    if (taken1) {
        emit(s, contact, count, K[0], capDepth(s, K[0]));
    }
    const int after12 = edge(0, 1, taken1 ? 1 : 0);
    const bool reached2 = (after12 & 2) != 0;
    const bool reached3 = (edge(0, 2, taken1 || (after12 & 1) != 0 ? 1 : 0) & 2) != 0;
    const bool taken4 = insideCap(s, K[3]);
    if (taken4) {
        emit(s, contact, count, K[3], capDepth(s, K[3]));
    }
    if (!(reached2 && taken4)) {
        edge(3, 1, (taken4 ? 1 : 0) + (reached2 ? 2 : 0));
    }
    if (!(reached3 && taken4)) {
        edge(3, 2, (taken4 ? 1 : 0) + (reached3 ? 2 : 0));
    }
}

int contactGenerate_CylBox_Radial(State& s, ContactGeom*& contact)
{
    const CVector n = s.normal;
    const float* const R = s.cylinder.rotation;
    const CVector xc = kernelColumn(R, 0);
    const CVector zc = kernelColumn(R, 2);
    const float x = n.dotProduct(xc);
    const float z = n.dotProduct(zc);
    const float l = sqrtf(x * x + z * z);
    if (l <= kEpsilon) {
        return 0;
    }
    const CVector W = cylCentre(s) + (xc * (x / l) + zc * (z / l)) * s.cylinder.r;
    const CVector a = cylAxis(s);
    float ends[2][3];
    store(ends[0], W + a * s.cylinder.h);
    store(ends[1], W - a * s.cylinder.h);
    for (int m = 0; m < 3; ++m) {
        if (!clipSegIntoSlab(s, m, ends[0], ends[1])) {
            return 0;
        }
    }
    float f = boxCentre(s).dotProduct(n);
    for (int m = 0; m < 3; ++m) {
        f -= fabsf(s.boxHalfSides[m] * n.dotProduct(boxAxis(s, m)));
    }
    int written = 0;
    for (const float* end : ends) {
        const CVector L = kernelVector(end);
        const float depth = L.dotProduct(n) - f;
        if (depth > 0.0f) {
            emit(s, contact, written, L, depth);
        }
    }
    return written;
}

int CollideCylBox(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int stride)
{
    State s;
    s.stride = stride;
    s.geomCylinder = o1;
    s.geomBox = o2;
    setupBaseCylinder(s.cylinder, o1);
    s.boxPosition = GeomGetPosition(o2);
    s.boxRotation = GeomGetRotation(o2);
    float lengths[3];
    GeomBoxGetLengths(o2, lengths);
    for (int m = 0; m < 3; ++m) {
        s.boxHalfSides[m] = 0.5f * lengths[m];
    }
    s.edgeFlags = 0;
    s.signFlag = 0;
    s.capPlaneOffset = 0.0f;

    const float h = s.cylinder.h;
    const float r = s.cylinder.r;
    const CVector p = cylCentre(s);
    const CVector a = cylAxis(s);
    const CVector q = boxCentre(s);
    const CVector d = q - p;
    s.capCentre = p;
    s.normal = a;
    const float* const B = s.boxHalfSides;

    float c[3];
    float dm[3];
    for (int m = 0; m < 3; ++m) {
        c[m] = fabsf(a.dotProduct(boxAxis(s, m)));
        dm[m] = d.dotProduct(boxAxis(s, m));
    }
    float e[3];
    for (int m = 0; m < 3; ++m) {
        const float cj = c[(m + 1) % 3];
        const float ck = c[(m + 2) % 3];
        e[m] = r * sqrtf(cj * cj + ck * ck) + h * c[m];
        s.inside[m] = dm[m] + e[m] <= B[m] && e[m] <= B[m] + dm[m] ? 1 : 0;
    }

    float best = -InfinityValueBytes.value;
    int code = -1;
    CVector normal = a;
    CVector rimPoint = p;
    for (int m = 0; m < 3; ++m) {
        const float separation = fabsf(dm[m]) - (e[m] + B[m]);
        if (separation > 0.0f) {
            return 0;
        }
        if (separation > best) {
            best = separation;
            code = m;
            s.signFlag = dm[m] < 0.0f ? 1 : 0;
        }
    }
    // The cylinder lies within the box across the shallowest face's other two axes: that face is the
    // answer. Taking the first face that holds the cylinder so, however deep, pushed a cylinder sunk
    // just below a wide box's top out through the box's side, half the box away.
    const bool faceFirst = s.inside[(code + 1) % 3] != 0 && s.inside[(code + 2) % 3] != 0;

    if (!faceFirst) {
        const float da = d.dotProduct(a);
        const float axial = fabsf(da) - (B[0] * c[0] + B[1] * c[1] + B[2] * c[2] + h);
        if (axial > 0.0f) {
            return 0;
        }
        if (axial > best) {
            best = axial;
            code = kCodeCylinderAxis;
            s.signFlag = da < 0.0f ? 1 : 0;
        }

        // From the axis segment's nearest point to the box's.
        float top[3];
        float bottom[3];
        float side[3] = {lengths[0], lengths[1], lengths[2]};
        store(top, p + a * h);
        store(bottom, p - a * h);
        float onSegment[3];
        float onBox[3];
        ClosestLineBoxPoints(top, bottom, s.boxPosition, s.boxRotation, side, onSegment, onBox);
        CVector toBox = kernelVector(onBox) - kernelVector(onSegment);
        if (toBox.lengthSq() < kEpsilon) {
            toBox = d;
        }
        // A direction along the axis has no radial width: the cylinder reaches further along it than
        // r, and taking r there would report a gap where the shapes overlap.
        const CVector radial = toBox - a * toBox.dotProduct(a);
        if (radial.lengthSq() > kEpsilon * toBox.lengthSq()) {
            const CVector u = unitOrX(radial);
            const float du = d.dotProduct(u);
            float reach = r;
            for (int m = 0; m < 3; ++m) {
                reach += fabsf(B[m] * u.dotProduct(boxAxis(s, m)));
            }
            const float separation = fabsf(du) - reach;
            if (separation > 0.0f) {
                return 0;
            }
            if (separation > best) {
                best = separation;
                code = kCodeToBox;
                normal = du < 0.0f ? -u : u;
            }
        }

        // Box edges against the nearer cap rim.
        const CVector xc = kernelColumn(s.cylinder.rotation, 0);
        const CVector zc = kernelColumn(s.cylinder.rotation, 2);
        for (int i = 0; i < 3; ++i) {
            const CVector edge = boxAxis(s, i);
            const int j1 = (i + 1) % 3;
            const int j2 = (i + 2) % 3;
            const CVector nu = edge.crossProduct(a);
            const float nu2 = nu.lengthSq();
            if (nu2 < kEdgeCrossLeast || nu2 > kEdgeCrossMost) {
                continue;
            }
            const float sigma = sqrtf(nu2);
            const CVector n = unitOrX(nu);
            const CVector w = n.crossProduct(edge);
            const float ea = edge.dotProduct(a);
            for (int side1 = 0; side1 < 2; ++side1) {
                for (int side2 = 0; side2 < 2; ++side2) {
                    const CVector E = q + boxAxis(s, j1) * (side1 != 0 ? B[j1] : -B[j1]) +
                                      boxAxis(s, j2) * (side2 != 0 ? B[j2] : -B[j2]);
                    const CVector delta = p - E;
                    const float nd = n.dotProduct(delta);
                    if (fabsf(nd) > r) {
                        continue;
                    }
                    const float wd = w.dotProduct(delta);
                    const CVector C = wd >= 0.0f ? p - a * h : p + a * h;
                    const CVector rel = E - C;
                    if (fabsf(rel.dotProduct(edge)) > kEdgeMargin + r * sigma + B[i]) {
                        continue;
                    }
                    const float g = h * sigma - fabsf(wd);
                    if (!(g <= 0.0f || sigma * (fabsf(nd) - r) + g <= 0.0f) ||
                        fabsf(delta.dotProduct(a)) > kEdgeMargin + h + fabsf(ea) * B[i]) {
                        continue;
                    }
                    // The cap circle seen along the edge, in the plane across it (coordinates n, w).
                    SEllipse ellipse;
                    ellipse.centre[0] = C.dotProduct(n);
                    ellipse.centre[1] = C.dotProduct(w);
                    const CVector l = unitOrX(nu);
                    const float first[2] = {l.dotProduct(n), l.dotProduct(w)};
                    const float firstLength = sqrtf(first[0] * first[0] + first[1] * first[1]);
                    ellipse.axisA[0] = first[0] / firstLength;
                    ellipse.axisA[1] = first[1] / firstLength;
                    const CVector m3 = a.crossProduct(l);
                    const float second[2] = {m3.dotProduct(n), m3.dotProduct(w)};
                    const float kept = sqrtf(second[0] * second[0] + second[1] * second[1]);
                    ellipse.axisB[0] = second[0] / kept;
                    ellipse.axisB[1] = second[1] / kept;
                    ellipse.a = r;
                    ellipse.b = r * kept;
                    const float point[2] = {rel.dotProduct(n), rel.dotProduct(w)};
                    const int fromWhich = g > kEdgeMargin ? 1 : 0;
                    const int toWhich = g < -kEdgeMargin ? 0 : 1;
                    for (int which = fromWhich; which <= toWhich; ++which) {
                        float nearest[2];
                        float n2[2];
                        distPtEll(point, ellipse, nearest, n2, which);
                        const CVector D = n * n2[0] + w * n2[1];
                        const float x = D.dotProduct(xc);
                        const float z = D.dotProduct(zc);
                        const float across = sqrtf(x * x + z * z);
                        // The rim point deepest along each candidate's own normal: towards D when
                        // the box lies beyond the rim, away from it when the box lies behind.
                        const CVector rimOffset = across > 0.0f ? (xc * x + zc * z) * (r / across) : CVector(0, 0, 0);
                        float dir[3];
                        store(dir, D);
                        float lo = 0.0f;
                        float hi = 0.0f;
                        projectCyl(s.cylinder, dir, lo, hi);
                        const float centre = q.dotProduct(D);
                        float extent = 0.0f;
                        for (int m = 0; m < 3; ++m) {
                            extent += fabsf(B[m] * D.dotProduct(boxAxis(s, m)));
                        }
                        const int edgeCode = 100 * i + (side1 != 0 ? 10 : 0) + (side2 != 0 ? 1 : 0);
                        const float beyond = centre - extent - hi;
                        if (beyond > 0.0f) {
                            return 0;
                        }
                        if (beyond > best + kEdgeMargin) {
                            best = beyond;
                            code = kEdgeLow + edgeCode;
                            normal = D;
                            rimPoint = C + rimOffset;
                        }
                        const float behind = lo - (centre + extent);
                        if (behind > 0.0f) {
                            return 0;
                        }
                        if (behind > best + kEdgeMargin) {
                            best = behind;
                            code = kEdgeHigh + edgeCode;
                            normal = -D;
                            rimPoint = C - rimOffset;
                        }
                    }
                }
            }
        }
    }

    int count = 0;
    ContactGeom* at = contact;
    if (code < kCodeCylinderAxis) {
        s.normal = s.signFlag != 0 ? -boxAxis(s, code) : boxAxis(s, code);
        return contactGenerate_CylBox_BoxAxis(s, code, at, count);
    }
    if (code == kCodeCylinderAxis) {
        s.normal = s.signFlag != 0 ? -a : a;
        s.capCentre = p + s.normal * h;
        s.capPlaneOffset = s.capCentre.dotProduct(s.normal);
        contactGenerate_CylBox_CylAxis(s, at, count);
        return count;
    }
    s.normal = normal;
    if (code == kCodeToBox) {
        return contactGenerate_CylBox_Radial(s, at);
    }
    emit(s, at, count, rimPoint, -best);
    return count;
}
