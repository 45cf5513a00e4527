#include "physics/collide_cylinder_cylinder.h"

#include "collision/collide_clip.h"
#include "physics/closest_point.h"
#include "physics/contact_geom.h"

#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kStepDone = 4.76837e-7f;
constexpr float kStepConverged = 2.3841858e-6f;
constexpr float kTinyNormal = 5.877472e-39f;
constexpr int kMinSteps = 5;
constexpr int kMaxSteps = 25;

}  // namespace

float distPtEll(const float* point, const SEllipse& ellipse, float* nearest, float* normal, int which)
{
    const float u = point[0] * ellipse.axisA[0] + point[1] * ellipse.axisA[1];
    const float v = point[0] * ellipse.axisB[0] + point[1] * ellipse.axisB[1];
    const float a2 = ellipse.a * ellipse.a;
    const float b2 = ellipse.b * ellipse.b;
    const float au = ellipse.a * u;
    const float bv = ellipse.b * v;

    float t;
    if (which == 0) {
        const float outside = (a2 > 0.0f ? u * u / a2 : 0.0f) + (b2 > 0.0f ? v * v / b2 : 0.0f);
        t = outside > 1.0f ? sqrtf((u * u + v * v) * (a2 > b2 ? a2 : b2)) : 0.0f;
    } else {
        const float B = 6.0f * (a2 + b2);
        const float Cc = a2 * a2 + b2 * b2 + 4.0f * a2 * b2 - a2 * u * u - b2 * v * v;
        const float disc = B * B - 24.0f * Cc;
        t = disc >= 0.0f ? (-B + sqrtf(disc)) / 12.0f : -(a2 + b2) * 0.5f;
    }

    // Newton steps on the Lagrange condition (a u / (t + a^2))^2 + (b v / (t + b^2))^2 = 1 cleared of its
    // denominators: a quartic whose largest root names the nearest point. Both starts lie right of
    // that root where the quartic is convex, so the steps come down to it without overshooting.
    const float au2 = au * au;
    const float bv2 = bv * bv;
    float step = 0.0f;
    for (int i = 0; i < kMaxSteps; ++i) {
        const float pa = t + a2;
        const float pb = t + b2;
        const float value = pa * pa * pb * pb - au2 * pb * pb - bv2 * pa * pa;
        const float slope = 2.0f * pa * pb * (pa + pb) - 2.0f * au2 * pb - 2.0f * bv2 * pa;
        if (slope == 0.0f || !std::isfinite(slope) || !std::isfinite(value)) {
            step = kStepConverged * 2.0f * (1.0f + fabsf(t)) + 1.0f;
            break;
        }
        step = value / slope;
        t -= step;
        step = fabsf(step);
        if (i + 1 >= kMinSteps && step <= kStepDone * (1.0f + fabsf(t))) {
            break;
        }
    }

    float x = u;
    float y = v;
    float gx = u;
    float gy = v;
    if (step <= kStepConverged * (1.0f + fabsf(t)) && fabsf(t + a2) >= kEpsilon && t + b2 >= kEpsilon) {
        x = u * a2 / (t + a2);
        y = v * b2 / (t + b2);
        // The gradient (x / a^2, y / b^2) with the semi-axes cancelled, so that it stays defined on a
        // flattened ellipse, where it points from the segment's end to the point.
        gx = u / (t + a2);
        gy = v / (t + b2);
    }
    float nx = gx * ellipse.axisA[0] + gy * ellipse.axisB[0];
    float ny = gx * ellipse.axisA[1] + gy * ellipse.axisB[1];
    const float length = sqrtf(nx * nx + ny * ny);
    if (length <= kTinyNormal) {
        nx = 1.0f;
        ny = 0.0f;
    } else {
        nx /= length;
        ny /= length;
    }
    const float px = x * ellipse.axisA[0] + y * ellipse.axisB[0];
    const float py = x * ellipse.axisA[1] + y * ellipse.axisB[1];
    if (nearest != nullptr) {
        nearest[0] = px;
        nearest[1] = py;
    }
    if (normal != nullptr) {
        normal[0] = nx;
        normal[1] = ny;
    }
    const float dx = point[0] - px;
    const float dy = point[1] - py;
    const float distance = sqrtf(dx * dx + dy * dy);
    return t < 0.0f ? -distance : distance;
}

namespace {

// Beyond this |cos| two axes count as parallel.
constexpr float kParallelCos = 0.99998808f;
constexpr float kParallelSin = 1.1920929e-5f;
constexpr int kRimRounds = 25;
constexpr float kRimTolerance = 2.2737368e-13f;
// How the normal lies against an axis: along it above kAlong, across it below kAcross.
constexpr float kAlong = 0.98f;
constexpr float kAcross = 0.2f;

typedef SLocalContact_CylCyl::SCylinder SCylinder;

CVector axisOf(const SCylinder& c)
{
    return kernelColumn(c.rotation, 1);
}

CVector positionOf(const SCylinder& c)
{
    return kernelVector(c.position);
}

void project(const SCylinder& c, const CVector& direction, float& lo, float& hi)
{
    const float d[3] = {direction.x, direction.y, direction.z};
    projectCyl(c, d, lo, hi);
}

// The normal seen from X: the state's normal when X is A, reversed when it is B, so that it points
// from X towards Y.
CVector normalFrom(const SLocalContact_CylCyl& state, int x)
{
    return x == 0 ? state.normal : -state.normal;
}

// A contact of the pair: the normal points from B towards A.
void emit(const SLocalContact_CylCyl& state, ContactGeom* contact, int& count, const CVector& at, float depth)
{
    writeCylinderContact(contact, state.skip, count++, at, -state.normal, depth);
}

// A point of Y inside X's side becomes a contact as deep as it must travel along the normal, across
// X's axis, to leave X. Measured as its distance from the axis, a point would grow shallower once
// the overlap took it past the axis and be lost a radius further on: deep pairs lost their contacts.
void emitInside(const SLocalContact_CylCyl& state, const SCylinder& X, const CVector& n, ContactGeom* contact,
                int& count, const CVector& at)
{
    const CVector aX = axisOf(X);
    CVector towards;
    if (!unitOf(n - aX * n.dotProduct(aX), towards)) {
        return;
    }
    const CVector v = at - positionOf(X);
    const CVector q = v - aX * v.dotProduct(aX);
    const float along = q.dotProduct(towards);
    const float asideSq = q.lengthSq() - along * along;
    if (asideSq >= X.r2) {
        return;
    }
    const float depth = sqrtf(X.r2 - asideSq) - along;
    if (depth > 0.0f) {
        emit(state, contact, count, at, depth);
    }
}

// Y's point deepest towards X.
int contact_CylCyl_Pt(const SLocalContact_CylCyl& state, int x, int y, ContactGeom* contact)
{
    const SCylinder& Y = state.cyl[y];
    const CVector n = normalFrom(state, x);
    const CVector aY = axisOf(Y);
    const float nY = n.dotProduct(aY);
    CVector across;
    unitOf(n - aY * nY, across);
    const CVector at = positionOf(Y) + aY * (nY >= 0.0f ? -Y.h : Y.h) - across * Y.r;
    int count = 0;
    emit(state, contact, count, at, state.depth);
    return count;
}

// X lies on its side across Y's cap: the chord of Y's cap under X's axis, cut to X's length.
int contact_CylCyl_AxCap(const SLocalContact_CylCyl& state, int x, int y, ContactGeom* contact)
{
    const SCylinder& X = state.cyl[x];
    const SCylinder& Y = state.cyl[y];
    const CVector n = normalFrom(state, x);
    const CVector aX = axisOf(X);
    const CVector aY = axisOf(Y);
    const float nY = n.dotProduct(aY);
    const CVector capY = positionOf(Y) + aY * (nY > 0.0f ? -Y.h : Y.h);
    const CVector cross = aY.crossProduct(aX);
    const float lambda = cross.length();
    const CVector l = cross * ((nY <= 0.0f ? 1.0f : -1.0f) / lambda);
    const CVector m = l.crossProduct(aX);
    const CVector f = nY <= 0.0f ? l.crossProduct(aY) : aY.crossProduct(l);
    const CVector rel = positionOf(X) - capY;
    const float t = rel.dotProduct(l) - n.dotProduct(l) * (rel.dotProduct(m) / n.dotProduct(m));
    const CVector middle = capY + l * t;
    const float c = fabsf(t) < Y.r ? sqrtf(Y.r2 - t * t) : 0.0f;
    const float g = rel.dotProduct(aX);
    const float e1 = c + (g - X.h) / lambda;
    const float e2 = c - (g + X.h) / lambda;
    const float c1 = e1 > 0.0f ? c - e1 : c;
    const float c2 = e2 > 0.0f ? c - e2 : c;
    int count = 0;
    emitInside(state, X, n, contact, count, middle - f * c1);
    emitInside(state, X, n, contact, count, middle + f * c2);
    return count;
}

// Nearly parallel side by side: Y's surface line facing X, cut where it overhangs X's caps.
int contact_CylCyl_AxAx(const SLocalContact_CylCyl& state, int x, int y, ContactGeom* contact)
{
    const SCylinder& X = state.cyl[x];
    const SCylinder& Y = state.cyl[y];
    const CVector n = normalFrom(state, x);
    const CVector aX = axisOf(X);
    const CVector aY = axisOf(Y);
    CVector across;
    unitOf(n - aY * n.dotProduct(aY), across);
    const CVector line = positionOf(Y) - across * Y.r;
    const float c = aX.dotProduct(aY);
    const float sigma = c > 0.0f ? 1.0f : -1.0f;
    const float k = fabsf(1.0f / c);
    const float g = (line - positionOf(X)).dotProduct(aX);
    const float overhang[2] = {Y.h * fabsf(c) - X.h + g, Y.h * fabsf(c) - X.h - g};
    int count = 0;
    for (int end = 0; end < 2; ++end) {
        const float e = overhang[end];
        if (e > 0.0f && k * e >= 2.0f * Y.h) {
            continue;
        }
        const float reach = e > 0.0f ? Y.h - k * e : Y.h;
        const float side = end == 0 ? sigma : -sigma;
        emitInside(state, X, n, contact, count, line + aY * (side * reach));
    }
    return count;
}

// Cap against cap: Y's rim point deepest towards X, then points of Y's cap rim chosen by how far
// it lies from X's cap centre, each kept when it lies below X's cap.
int contact_CylCyl_CapCap(const SLocalContact_CylCyl& state, int x, int y, ContactGeom* contact)
{
    const SCylinder& X = state.cyl[x];
    const SCylinder& Y = state.cyl[y];
    const CVector n = normalFrom(state, x);
    const CVector aX = axisOf(X);
    const CVector aY = axisOf(Y);
    const CVector outX = n.dotProduct(aX) > 0.0f ? aX : -aX;
    const CVector capX = positionOf(X) + outX * X.h;
    const float nY = n.dotProduct(aY);
    const CVector capY = positionOf(Y) + aY * (nY > 0.0f ? -Y.h : Y.h);
    const auto depthOf = [&](const CVector& p) { return (capX - p).dotProduct(outX); };
    int count = 0;

    const CVector nAcross = n - aY * nY;
    if (nAcross.length() > kCollideEpsilon) {
        CVector u;
        unitOf(nAcross, u);
        const CVector rim = capY - u * Y.r;
        const float depth = depthOf(rim);
        if (depth >= 0.0f && (rim - capX).length() <= X.r) {
            emit(state, contact, count, rim, depth);
        }
    }

    const CVector delta = capY - capX;
    const CVector deltaAcross = delta - aY * delta.dotProduct(aY);
    const float D = deltaAcross.length();
    const CVector e1 = D <= kCollideEpsilon ? kernelColumn(Y.rotation, 0) : deltaAcross * (1.0f / D);
    const CVector e2 = aY.crossProduct(e1);
    CVector offsets[4];
    int candidates = 0;
    if (D < X.r - 0.9f * Y.r + 0.01f) {
        // Well inside X's cap: the whole rim.
        offsets[candidates++] = e1 * Y.r;
        offsets[candidates++] = e1 * -Y.r;
        offsets[candidates++] = e2 * Y.r;
        offsets[candidates++] = e2 * -Y.r;
    } else if (D > X.r + 0.9f * Y.r) {
        offsets[candidates++] = e1 * -Y.r;
    } else {
        offsets[candidates++] = e1 * -Y.r;
        offsets[candidates++] = e1 * (X.r - D);
        // Where the two rims cross.
        const float cx = (D * D + Y.r2 - X.r2) / (2.0f * D);
        if (cx <= 0.0f) {
            offsets[candidates++] = e2 * Y.r;
            offsets[candidates++] = e2 * -Y.r;
        } else {
            const float cySq = Y.r2 - cx * cx;
            const float cy = cySq > 0.0f ? sqrtf(cySq) : 0.0f;
            offsets[candidates++] = e1 * -cx + e2 * cy;
            offsets[candidates++] = e1 * -cx - e2 * cy;
        }
    }
    for (int i = 0; i < candidates; ++i) {
        const CVector at = capY + offsets[i];
        const float depth = depthOf(at);
        if (depth >= 0.0f) {
            emit(state, contact, count, at, depth);
        }
    }
    return count;
}

// Ties of radius go by how the normal lies along each axis, so swapping the geoms swaps the roles.
int largerFirst(const SLocalContact_CylCyl& state, bool bFirstOnTie)
{
    const float rA = state.cyl[0].r;
    const float rB = state.cyl[1].r;
    if (rA != rB) {
        return rA > rB ? 0 : 1;
    }
    return bFirstOnTie ? 1 : 0;
}

}  // namespace

void SLocalContact_CylCyl::calc_properties()
{
    for (int i = 0; i < 2; ++i) {
        SCylinder& own = cyl[i];
        const SCylinder& other = cyl[1 - i];
        const CVector a = axisOf(own);
        own.d = positionOf(other) - positionOf(own);
        own.dOwnAxis = own.d.dotProduct(a);
        own.dOtherAxis = own.d.dotProduct(axisOf(other));
        const float v[3] = {a.x, a.y, a.z};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                own.across[row][col] = (row == col ? 1.0f : 0.0f) - v[row] * v[col];
            }
        }
    }
    SCylinder& A = cyl[0];
    SCylinder& B = cyl[1];
    A.capCentre = positionOf(A) + axisOf(A) * (A.dOwnAxis > 0.0f ? A.h : -A.h);
    // A's d along B's axis: positive when B's lower cap faces A.
    B.capCentre = positionOf(B) + axisOf(B) * (A.dOtherAxis > 0.0f ? -B.h : B.h);
}

void SLocalContact_CylCyl::project_Cap(int k, int j)
{
    const SCylinder& K = cyl[k];
    SCylinder& J = cyl[j];
    const auto flatten = [&K](const CVector& v) {
        return CVector(K.across[0][0] * v.x + K.across[0][1] * v.y + K.across[0][2] * v.z,
                       K.across[1][0] * v.x + K.across[1][1] * v.y + K.across[1][2] * v.z,
                       K.across[2][0] * v.x + K.across[2][1] * v.y + K.across[2][2] * v.z);
    };
    const CVector xk = kernelColumn(K.rotation, 0);
    const CVector zk = kernelColumn(K.rotation, 2);
    const CVector ak = axisOf(K);
    const CVector aj = axisOf(J);
    const CVector centre = flatten(J.capCentre);
    // Along the line shared by both planes the circle keeps its radius; across it, it shrinks by the
    // length the flattening leaves of a unit step.
    CVector first;
    unitOf(flatten(aj).crossProduct(ak), first);
    const float kept = flatten(first.crossProduct(aj)).length();
    SEllipse& e = J.ellipse;
    e.centre[0] = centre.dotProduct(xk);
    e.centre[1] = centre.dotProduct(zk);
    e.axisA[0] = first.dotProduct(xk);
    e.axisA[1] = first.dotProduct(zk);
    // The flattened direction is the plane's perpendicular to the first axis. Taken as that, it stays
    // a unit direction when the cap is seen nearly edge on and the flattening leaves only rounding
    // noise to normalise; a segment's distances still need the direction across it.
    e.axisB[0] = -e.axisA[1];
    e.axisB[1] = e.axisA[0];
    e.a = J.r;
    e.b = J.r * kept;
}

int CollideCylCyl(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    SLocalContact_CylCyl state;
    state.skip = skip;
    state.geomA = o1;
    state.geomB = o2;
    setupBaseCylinder(state.cyl[0], o1);
    setupBaseCylinder(state.cyl[1], o2);
    state.calc_properties();
    const SCylinder& A = state.cyl[0];
    const SCylinder& B = state.cyl[1];
    const CVector pA = positionOf(A);
    const CVector pB = positionOf(B);
    const CVector aA = axisOf(A);
    const CVector aB = axisOf(B);
    const CVector d = pB - pA;
    const float signedCos = aA.dotProduct(aB);
    const float c = fminf(1.0f, fabsf(signedCos));
    const float s = sqrtf(1.0f - c * c);

    // Codes: 0-3 the axes, 9 and 10 rim from axis, 11 and 12 rim against rim, 13 parallel sides,
    // 14 between the closest axis points.
    state.best = -kCollideFloatMax;
    state.code = -1;
    state.normal = aA;
    state.contactPoint = CVector(0.0f, 0.0f, 0.0f);
    const auto candidate = [&state](float separation, const CVector& normal, int code,
                                    const CVector* point = nullptr) {
        if (separation > state.best) {
            state.best = separation;
            state.normal = normal;
            state.code = code;
            if (point != nullptr) {
                state.contactPoint = *point;
            }
        }
        return separation <= 0.0f;
    };

    const float dA = A.dOwnAxis;
    if (!candidate(fabsf(dA) - A.h - (B.r * s + B.h * c), dA > 0.0f ? aA : -aA, dA > 0.0f ? 0 : 1)) {
        return 0;
    }
    state.project_Cap(0, 1);
    const float dB = A.dOtherAxis;
    if (!candidate(fabsf(dB) - A.h * c - (A.r * s + B.h), dB < 0.0f ? -aB : aB, dB < 0.0f ? 2 : 3)) {
        return 0;
    }
    state.project_Cap(1, 0);

    // The closest points of the two axis segments; the side-by-side contact reads them for parallel
    // axes too.
    const CVector topA = pA + aA * A.h;
    const CVector topB = pB + aB * B.h;
    const float a0[3] = {topA.x, topA.y, topA.z};
    const float a1[3] = {pA.x - aA.x * A.h, pA.y - aA.y * A.h, pA.z - aA.z * A.h};
    const float b0[3] = {topB.x, topB.y, topB.z};
    const float b1[3] = {pB.x - aB.x * B.h, pB.y - aB.y * B.h, pB.z - aB.z * B.h};
    float tA = 0.0f;
    float tB = 0.0f;
    ClosestSegSeg(a0, a1, b0, b1, &tA, &tB);
    const CVector PA = topA - aA * (2.0f * A.h * tA);
    const CVector PB = topB - aB * (2.0f * B.h * tB);
    const bool interiorA = tA > 0.0f && tA < 1.0f;
    const bool interiorB = tB > 0.0f && tB < 1.0f;
    const CVector w = PB - PA;
    const float reach = A.r + B.r;

    if (c >= kParallelCos || s <= kParallelSin) {
        const float q2 = d.lengthSq() - dA * dA;
        if (q2 > reach * reach) {
            return 0;
        }
        // Coaxial cylinders have no line between their axes to offer.
        CVector between;
        if (unitOf(d - aA * dA, between)) {
            candidate(sqrtf(q2 > 0.0f ? q2 : 0.0f) - reach, between, 13);
        }
    } else {
        if (w.lengthSq() > reach * reach) {
            return 0;
        }
        const CVector v = unitOrX(w);

        // The normals of one cap's rim as seen from the other cylinder's side.
        for (int k = 0; k < 2; ++k) {
            const int j = 1 - k;
            const SCylinder& K = state.cyl[k];
            const SCylinder& J = state.cyl[j];
            const CVector ak = axisOf(K);
            const CVector aj = axisOf(J);
            const CVector pk = positionOf(K);
            const CVector pj = positionOf(J);
            CVector e;
            unitOf(ak.crossProduct(aj), e);
            const CVector f = e.crossProduct(ak);
            const float g = f.dotProduct(pj - pk);
            const CVector capJ = g >= 0.0f ? pj - aj * J.h : pj + aj * J.h;
            const float F = fabsf(f.dotProduct(aj));
            if (F * J.h - fabsf(g) > 0.0f && F * (fabsf(e.dotProduct(pj - pk)) - J.r) + F * J.h - fabsf(g) > 0.0f) {
                continue;
            }
            state.project_Cap(k, j);
            const CVector rel = pk - capJ;
            const CVector xk = kernelColumn(K.rotation, 0);
            const CVector zk = kernelColumn(K.rotation, 2);
            const float point[2] = {rel.dotProduct(xk), rel.dotProduct(zk)};
            const int code = k == 0 ? 9 : 10;
            for (int which = 0; which < 2; ++which) {
                float nearest[2];
                float n2[2];
                distPtEll(point, J.ellipse, nearest, n2, which);
                const CVector D = xk * n2[0] + zk * n2[1];
                // The rim point of cap j towards D.
                const CVector rim = capJ + unitOrX(D - aj * D.dotProduct(aj)) * J.r;
                float loA, hiA, loB, hiB;
                project(A, D, loA, hiA);
                project(B, D, loB, hiB);
                if (!candidate(loA - hiB, -D, code, &rim) || !candidate(loB - hiA, D, code, &rim)) {
                    return 0;
                }
            }
        }

        float loA, hiA, loB, hiB;
        project(A, v, loA, hiA);
        project(B, v, loB, hiB);
        if (loB - hiA > 0.0f || loA - hiB > 0.0f) {
            return 0;
        }
        const CVector nearA = PA + v * A.r;
        candidate(loB - hiA, v, 14, &nearA);

        if (!interiorA || !interiorB) {
            // The common normal of two cap rims, for each pairing of caps whose rims can meet.
            const CVector kk = aB.crossProduct(aA);
            CVector eA;
            CVector eB;
            unitOf(kk.crossProduct(aA), eA);
            unitOf(aB.crossProduct(kk), eB);
            for (int sa = -1; sa <= 1; sa += 2) {
                for (int sb = -1; sb <= 1; sb += 2) {
                    const CVector CA = pA + aA * (static_cast<float>(sa) * A.h);
                    const CVector CB = pB + aB * (static_cast<float>(sb) * B.h);
                    if (fabsf((CB - CA).dotProduct(aA)) > B.r * s || fabsf((CA - CB).dotProduct(aB)) > A.r * s) {
                        continue;
                    }
                    const float sideA = (CA - CB).dotProduct(aB) / s;
                    const float sideB = (CB - CA).dotProduct(aA) / s;
                    if (fabsf(sideA) >= A.r || fabsf(sideB) >= B.r) {
                        continue;
                    }
                    const CVector MA = CA + eA * sideA;
                    const CVector MB = CB + eB * sideB;
                    if ((MB - MA).length() > sqrtf(A.r2 - sideA * sideA) + sqrtf(B.r2 - sideB * sideB)) {
                        continue;
                    }
                    CVector uA = w - aA * w.dotProduct(aA);
                    CVector uB = -(w - aB * w.dotProduct(aB));
                    for (int round = 0; round < kRimRounds; ++round) {
                        const float lA = uA.length();
                        const float lB = uB.length();
                        if (lA == 0.0f || lB == 0.0f) {
                            break;
                        }
                        const CVector XA = CA + uA * (A.r / lA);
                        const CVector XB = CB + uB * (B.r / lB);
                        const CVector TA = uA.crossProduct(aA);
                        const CVector TB = uB.crossProduct(aB);
                        const float AA = TA.lengthSq();
                        const float BB = TB.lengthSq();
                        const float AB = TA.dotProduct(TB);
                        const float det = AA * BB - AB * AB;
                        if (det <= 0.0f) {
                            break;
                        }
                        // The nearest points of the two rims' tangent lines.
                        const CVector r0 = XA - XB;
                        const float alpha = (AB * TB.dotProduct(r0) - BB * TA.dotProduct(r0)) / det;
                        const float beta = (AA * TB.dotProduct(r0) - AB * TA.dotProduct(r0)) / det;
                        uA = XA + TA * alpha - CA;
                        uB = XB + TB * beta - CB;
                        const float tolerance = kRimTolerance * (10000.0f + XA.lengthSq());
                        if ((alpha * A.r) * (alpha * A.r) < tolerance && (beta * B.r) * (beta * B.r) < tolerance) {
                            break;
                        }
                    }
                    const CVector N = unitOrX(uA.crossProduct(aA).crossProduct(uB.crossProduct(aB)));
                    project(A, N, loA, hiA);
                    project(B, N, loB, hiB);
                    if (!candidate(loA - hiB, -N, 11) || !candidate(loB - hiA, N, 12)) {
                        return 0;
                    }
                }
            }
        }
    }

    state.depth = -state.best;
    const CVector n = state.normal;
    const float cA = fabsf(n.dotProduct(aA));
    const float cB = fabsf(n.dotProduct(aB));
    if (cA > kAlong && cB > kAlong) {
        const int x = largerFirst(state, cA <= cB);
        return contact_CylCyl_CapCap(state, x, 1 - x, contact);
    }
    int count = 0;
    if (cA < kAcross && cB < kAcross) {
        const float span = w.length();
        if (interiorA && interiorB && span - fabsf(n.dotProduct(w)) < 0.01f * span) {
            emit(state, contact, count, PB, state.depth);
        }
        if (fabsf(signedCos) > kAlong) {
            const int x = largerFirst(state, cB <= cA);
            return count + contact_CylCyl_AxAx(state, x, 1 - x, contactAt(contact, skip, count));
        }
        if (count > 0) {
            return count;
        }
    }
    if (fabsf(signedCos) < kAcross) {
        if (cA < kAcross && cB > kAlong) {
            return contact_CylCyl_AxCap(state, 0, 1, contact);
        }
        if (cB < kAcross && cA > kAlong) {
            return contact_CylCyl_AxCap(state, 1, 0, contact);
        }
    }
    const float fA = fmaxf(cA * cA, 1.0f - cA * cA);
    const float fB = fmaxf(cB * cB, 1.0f - cB * cB);
    return fA <= fB ? contact_CylCyl_Pt(state, 1, 0, contact) : contact_CylCyl_Pt(state, 0, 1, contact);
}
