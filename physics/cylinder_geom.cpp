#include "physics/cylinder_geom.h"

#include "collision/collide_clip.h"
#include "foundation/math/vector.h"
#include "physics/closest_point.h"
#include "physics/convex_geom.h"
#include "physics/kernel_math.h"
#include "physics/shapes.h"
#include "physics/space.h"

#include <cmath>
#include <new>

namespace {

const float kTwoPi = 6.2831855f;
// Sizes the fixed arrays in buildHull, so it must not be smaller than the largest count
// cylinderHullSides returns.
const int kMaxHullSides = 16;
// Beyond this tilt of the axis from the plane normal a cylinder lies on its side.
const float kStandingCos = 0.70710677f;
// Below this |sin| of the angle between cylinder and capsule axes the capsule's cross axis is not
// tried.
const float kCrossAxisSin = 1.1920929e-6f;
// Below this |cos| between the capsule axis and the cap's normal the capsule lies across the cap.
const float kCapsuleLiesFlat = 0.2f;

// R times the local vector.
CVector turned(const float* R, float x, float y, float z)
{
    // Rows of the 3x4 matrix are four floats apart; elements 3, 7 and 11 are left out.
    return CVector(R[0] * x + R[1] * y + R[2] * z, R[4] * x + R[5] * y + R[6] * z, R[8] * x + R[9] * y + R[10] * z);
}

// The prism of the given side count around the local y axis, wound counter-clockwise from outside:
// the top ring first, then the bottom ring; the sides, then a fan on each cap.
dxGeom* buildHull(float r, float length)
{
    // The corners lie on the true circle, so the flat sides sit inside it by r(1 - cos(pi/n)):
    // about 0.26 for radius 0.9 with 4 sides, about 0.30 for radius 3.9 with 8.
    const int n = cylinderHullSides(r);
    float verts[2 * kMaxHullSides * 3];
    for (int i = 0; i < n; ++i) {
        const float theta = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        const float x = r * sinf(theta);
        const float z = r * cosf(theta);
        float* const top = verts + 3 * i;
        float* const bottom = verts + 3 * (n + i);
        top[0] = bottom[0] = x;
        top[1] = 0.5f * length;
        bottom[1] = -0.5f * length;
        top[2] = bottom[2] = z;
    }
    // Two triangles per side and n - 2 per cap make 4n - 4 in all, 60 for 16 sides.
    unsigned short tris[(4 * kMaxHullSides - 4) * 3];
    int t = 0;
    const auto add = [&tris, &t](int a, int b, int c) {
        tris[t++] = static_cast<unsigned short>(a);
        tris[t++] = static_cast<unsigned short>(b);
        tris[t++] = static_cast<unsigned short>(c);
    };
    for (int i = 0; i < n; ++i) {
        // The modulo closes the ring: the last side joins corner n - 1 back to corner 0.
        const int next = (i + 1) % n;
        add(i, n + i, n + next);
        add(n + next, next, i);
    }
    for (int k = 1; k <= n - 2; ++k) {
        add(0, k, k + 1);
        // The bottom fan swaps its last two corners against the top one, so that its triangles
        // face down and out; the hull creation expects outward winding.
        add(n, n + k + 1, n + k);
    }
    char message[kConvexMessageSize] = "";
    bool error = false;
    // A regular prism has no co-linear corners; the message has nothing to say.
    return CreateConvex(nullptr, verts, 2 * n, tris, t / 3, message, &error);
}

}  // namespace

// What a zero vector turns into is left to Normalize3 and the caller gets no sign of it. Use
// unitOf where a direction without length has to be dropped.
CVector unitOrX(const CVector& v)
{
    float u[3] = {v.x, v.y, v.z};
    Normalize3(u);
    return kernelVector(u);
}

// False means v had no usable length and out must not be used as a direction. The capsule collider
// relies on this to skip an axis.
bool unitOf(const CVector& v, CVector& out)
{
    out = v;
    return collide_Normalize(out.x, out.y, out.z) > 0.0f;
}

// depth is the overlap, positive when the shapes penetrate, so the colliders pass their separation
// negated. skip and index together select the slot through contactAt.
void writeCylinderContact(ContactGeom* contacts, int skip, int index, const CVector& position, const CVector& normal,
                          float depth)
{
    ContactGeom& c = *contactAt(contacts, skip, index);
    c.position[0] = position.x;
    c.position[1] = position.y;
    c.position[2] = position.z;
    c.normal[0] = normal.x;
    c.normal[1] = normal.y;
    c.normal[2] = normal.z;
    c.depth = depth;
    c.groundType = 0;
}

// Each limit belongs to the next band: radius 1 already gives 6 sides and radius 16 gives 16. The
// result is always even and at least 4. Raising the last value means raising kMaxHullSides too.
int cylinderHullSides(float radius)
{
    if (radius < 1.0f) {
        return 4;
    }
    if (radius < 2.0f) {
        return 6;
    }
    if (radius < 4.0f) {
        return 8;
    }
    if (radius < 6.0f) {
        return 10;
    }
    if (radius < 8.0f) {
        return 12;
    }
    if (radius < 16.0f) {
        return 14;
    }
    return 16;
}

dxCylinder::dxCylinder(dxSpace* space, float r, float l)
    : dxGeom(space, true), radius(r), length(l), hull(buildHull(r, l))
{
    geomClass = kGeomClassCylinder;
}

// The hull was created in no space, so the cylinder is its owner. Pointers obtained through
// GeomCylinderGetParams end here.
dxCylinder::~dxCylinder()
{
    GeomDestroy(hull);
}

void dxCylinder::computeAABB()
{
    // Has to run before the pose is read below, since the update may change it.
    if (transform != nullptr) {
        GeomTransformUpdate(this);
    }
    const float* const R = rotation;
    const float h = 0.5f * length;
    for (int i = 0; i < 3; ++i) {
        // Bounds the box around the cylinder, not the round shape, so the result can be loose but
        // not too small. An upright cylinder turned 45 degrees about its own axis gets a half
        // width of 1.41 times its radius.
        const float half = radius * (fabsf(R[4 * i]) + fabsf(R[4 * i + 2])) + h * fabsf(R[4 * i + 1]);
        aabb[2 * i] = position[i] - half;
        aabb[2 * i + 1] = position[i] + half;
    }
}

dxGeom* CreateCylinder(dxSpace* space, float radius, float length)
{
    return new (std::nothrow) dxCylinder(space, radius, length);
}

void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** hull)
{
    const dxCylinder* const cylinder = static_cast<const dxCylinder*>(geom);
    *radius = cylinder->radius;
    *length = cylinder->length;
    // A caller that wants only the sizes may pass null here; radius and length are written without
    // a check.
    if (hull != nullptr) {
        *hull = cylinder->hull;
    }
}

void GeomCylinderSetParams(dxGeom* geom, float radius, float length)
{
    dxCylinder* const cylinder = static_cast<dxCylinder*>(geom);
    cylinder->radius = radius;
    cylinder->length = length;
    // Like every other shape's setter: the broad phase must see the new bounds, or a static
    // cylinder would keep its old ones for good.
    GeomMoved(geom);
}

// position and rotation are kept as pointers, not copied, so the record is good only while the
// pose behind them stays in place.
void setupBaseCylinder(SLocalContact_BaseCylinder& cyl, const dxGeom* geom)
{
    const dxCylinder* const cylinder = static_cast<const dxCylinder*>(geom);
    cyl.position = GeomGetPosition(geom);
    cyl.rotation = GeomGetRotation(geom);
    cyl.h = 0.5f * cylinder->length;
    cyl.r = cylinder->radius;
    cyl.r2 = cylinder->radius * cylinder->radius;
}

// The direction need not be unit length; lo and hi then scale with it. With r = 1, h = 2, the axis
// along y and direction (0.6, 0.8, 0), a is 0.8 and the half width is 0.6 + 1.6 = 2.2 around the
// centre's projection.
void projectCyl(const SLocalContact_BaseCylinder& cyl, const float* direction, float& lo, float& hi)
{
    const float c = dDOT(direction, cyl.position);
    const float a = dDOT14(direction, cyl.rotation + 1);
    const float across = dDOT(direction, direction) - a * a;
    // Rounding can push the squared sideways part slightly below zero when the direction runs
    // along the axis, and sqrtf would then give a NaN.
    const float e = cyl.r * sqrtf(across > 0.0f ? across : 0.0f) + cyl.h * fabsf(a);
    lo = c - e;
    hi = c + e;
}

// dp and dq are the signed distances of p and q from a plane. A p behind it slides towards q onto
// the plane, and q is not changed: dp = -1 and dq = 3 move p a quarter of the way. Returns 0, with
// p untouched, when q is behind too or the distances are too close to divide by.
int clipPoint(float* p, const float* q, float dp, float dq)
{
    if (dp >= 0.0f) {
        return 1;
    }
    if (dq < 0.0f || fabsf(dq - dp) <= kCollideEpsilon) {
        return 0;
    }
    const float t = -dp / (dq - dp);
    for (int i = 0; i < 3; ++i) {
        p[i] += t * (q[i] - p[i]);
    }
    return 1;
}

// Keeps the part of the segment on the positive side and moves only the end that is behind. d0 = 3
// and d1 = -1 give t = 0.75, and p1 moves there. A segment that merely touches the plane from
// behind, or lies in it, is dropped with 0.
int clipSeg(float* p0, float* p1, float d0, float d1)
{
    if (d0 <= 0.0f && d1 <= 0.0f) {
        return 0;
    }
    // Nearly equal distances of opposite sign also end here: the segment is kept whole rather than
    // divided by a tiny difference.
    if ((d0 >= 0.0f && d1 >= 0.0f) || fabsf(d1 - d0) <= kCollideEpsilon) {
        return 1;
    }
    const float t = -d0 / (d1 - d0);
    float* const moved = d0 < 0.0f ? p0 : p1;
    const float crossing[3] = {p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1]), p0[2] + t * (p1[2] - p0[2])};
    for (int i = 0; i < 3; ++i) {
        moved[i] = crossing[i];
    }
    return 1;
}

// Finds the stretch of p0 to p1 inside the cylinder's radius, as fractions in t with t[0] <= t[1].
// The cylinder's length plays no part, so a caller that cares about the caps has to cut by them
// itself. The plane is optional, and the side kept is the one where n . x is below planeDistance.
// t is written only when 1 is returned.
int clipSegToCylinder(float* t, const float* p0, const float* p1, const SLocalContact_BaseCylinder& cyl,
                      const float* planeNormal, float planeDistance)
{
    float tmin = 0.0f;
    float tmax = 1.0f;
    if (planeNormal != nullptr) {
        const float a = dDOT(p0, planeNormal) - planeDistance;
        const float b = dDOT(p1, planeNormal) - planeDistance;
        if (a >= 0.0f && b >= 0.0f) {
            return 0;
        }
        // The ends are not both in front, so a positive a means a negative b and the division is
        // sound: a = 1 and b = -3 start the range at 0.25.
        if (a > 0.0f) {
            tmin = -a / (b - a);
        }
        if (b > 0.0f) {
            tmax = -a / (b - a);
        }
    }
    const float* const R = cyl.rotation;
    const float from[3] = {p0[0] - cyl.position[0], p0[1] - cyl.position[1], p0[2] - cyl.position[2]};
    const float along[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float u0[2] = {dDOT14(from, R), dDOT14(from, R + 2)};
    const float du[2] = {dDOT14(along, R), dDOT14(along, R + 2)};
    // Captures the limits by value, so it must be made after the plane has narrowed them.
    const auto clamp = [tmin, tmax](float v) { return fminf(fmaxf(v, tmin), tmax); };
    const float start = u0[0] * u0[0] + u0[1] * u0[1];
    const float endX = u0[0] + du[0];
    const float endZ = u0[1] + du[1];
    // A circle is convex: with both ends inside, everything between is inside too, and only the
    // plane's limits matter.
    if (start <= cyl.r2 && endX * endX + endZ * endZ <= cyl.r2) {
        t[0] = clamp(0.0f);
        t[1] = clamp(1.0f);
        return 1;
    }
    const float A = du[0] * du[0] + du[1] * du[1];
    // The segment runs along the axis or has no length. It is not wholly inside, so it counts as a
    // miss, and the quadratic below would divide by almost zero.
    if (A <= kCollideEpsilon) {
        return 0;
    }
    const float B = u0[0] * du[0] + u0[1] * du[1];
    // Starts outside and does not approach the axis, so it cannot enter.
    if (start > cyl.r2 && B >= 0.0f) {
        return 0;
    }
    // Solves for the distance from the axis being r, with B as half the usual linear term. For r =
    // 1, a start at (-2, 0) and a step of (4, 0), A = 16, B = -8 and D = 16, giving fractions 0.25
    // and 0.75.
    const float D = B * B - A * (start - cyl.r2);
    if (D < 0.0f) {
        return 0;
    }
    const float root = sqrtf(D);
    const float t0 = (-B - root) / A;
    const float t1 = (-B + root) / A;
    if ((t0 > 1.0f && t1 > 1.0f) || (t0 < 0.0f && t1 < 0.0f)) {
        return 0;
    }
    const float a = clamp(t0);
    const float b = clamp(t1);
    t[0] = fminf(a, b);
    t[1] = fmaxf(a, b);
    return 1;
}

// Writes at most one contact. Separations are negative while the shapes overlap, and the largest
// one, closest to zero, supplies normal and depth.
int CollideCylS(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    SLocalContact_BaseCylinder cyl;
    setupBaseCylinder(cyl, o1);
    const float* const R = cyl.rotation;
    const CVector p = kernelVector(cyl.position);
    const CVector axis = kernelColumn(R, 1);
    const CVector c = kernelVector(GeomGetPosition(o2));
    const float rs = GeomSphereGetRadius(o2);

    const CVector d = c - p;
    const float s = d.dotProduct(axis);
    const float axial = fabsf(s) - (cyl.h + rs);
    if (axial > 0.0f) {
        return 0;
    }
    const CVector u = unitOrX(d - axis * s);
    const float dr = d.dotProduct(u);
    const float radial = fabsf(dr) - (cyl.r + rs);
    if (radial > 0.0f) {
        return 0;
    }
    float best = axial;
    CVector normal = s < 0.0f ? -axis : axis;
    if (radial > best) {
        best = radial;
        normal = dr < 0.0f ? -u : u;
    }
    // Both tests above can overlap while the round edge still clears the sphere. With h = r = 1, a
    // sphere of radius 0.5 centred at 1.4 out and 1.4 up overlaps by 0.1 on each, yet the rim is
    // 0.57 away and there is no contact.
    if (fabsf(s) > cyl.h && fabsf(dr) > cyl.r) {
        // Beyond a cap and outside the radius: the rim point towards the centre may be nearer.
        const CVector e = unitOrX(d);
        const float cap = e.dotProduct(axis) > 0.0f ? cyl.h : -cyl.h;
        const float x = e.dotProduct(kernelColumn(R, 0));
        const float z = e.dotProduct(kernelColumn(R, 2));
        const float l = sqrtf(x * x + z * z);
        const float rx = l > 0.0f ? cyl.r * x / l : 0.0f;
        const float rz = l > 0.0f ? cyl.r * z / l : 0.0f;
        const CVector rim = p + turned(R, rx, cap, rz);
        const CVector v = c - rim;
        const float distance = v.length();
        const float rimSeparation = distance - rs;
        if (rimSeparation > 0.0f) {
            return 0;
        }
        // Past the cap, best is already above -rs, so a centre exactly on the rim, whose
        // separation is -rs, does not win and the division by distance is not by zero.
        if (rimSeparation > best) {
            best = rimSeparation;
            normal = v * (1.0f / distance);
        }
    }
    // The position is the sphere's surface point that lies deepest in the cylinder along the
    // chosen axis.
    writeCylinderContact(contact, skip, 0, c - normal * rs, -normal, -best);
    return 1;
}

// Writes up to three contacts whatever the flags ask, so the caller must have room for them. The
// plane normal is taken into the cylinder's frame as (ax, ay, az), where the point lying furthest
// against it can be written down directly.
int CollideCylPlane(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    SLocalContact_BaseCylinder cyl;
    setupBaseCylinder(cyl, o1);
    const float* const R = cyl.rotation;
    float plane[4];
    GeomPlaneGetParams(o2, plane);
    const CVector n(plane[0], plane[1], plane[2]);
    const float ax = dDOT14(plane, R);
    const float ay = dDOT14(plane, R + 1);
    const float az = dDOT14(plane, R + 2);
    const float s = sqrtf(ax * ax + az * az);
    const float u = s > 0.0f ? cyl.r * ax / s : 0.0f;
    const float w = s > 0.0f ? cyl.r * az / s : 0.0f;
    const float cap = ay > 0.0f ? cyl.h : -cyl.h;
    const CVector p = kernelVector(cyl.position);
    // This equals the plane distance minus n . deepest: cap * ay is h|ay|, the reach of the half
    // length, and r * s is the reach of the radius.
    const float depth = plane[3] - n.dotProduct(p) + cap * ay + cyl.r * s;
    if (depth < 0.0f) {
        return 0;
    }
    // The deepest point, then the far ends of the cap's rim (standing) or of the lowest line (lying).
    const CVector deepest = p - turned(R, u, cap, w);
    writeCylinderContact(contact, skip, 0, deepest, n, depth);
    int count = 1;
    const auto more = [&](const CVector& at, float d) {
        // A further point counts only if it is itself below the plane, whereas the deepest one is
        // written even at depth 0.
        if (d > 0.0f) {
            writeCylinderContact(contact, skip, count++, at, n, d);
        }
    };
    if (fabsf(ay) > kStandingCos) {
        more(deepest + kernelColumn(R, 0) * (2.0f * u), depth - fabsf(2.0f * ax * u));
        more(deepest + kernelColumn(R, 2) * (2.0f * w), depth - fabsf(2.0f * az * w));
    } else {
        // Steps along the axis to the other cap. With h = 2 and ay = 0.1 that end is 0.4 higher,
        // so it gets a contact only when the depth exceeds 0.4.
        more(deepest + kernelColumn(R, 1) * (2.0f * cap), depth - fabsf(2.0f * ay * cap));
    }
    return count;
}

namespace {

// A capsule lying across a cap: its underside over the cap, cut where it leaves the cap's circle, gives
// a contact at each end, each as deep as it lies below the cap. One contact under one end of the
// segment let a lying capsule tip over the rim and settle below the cap.
int capsuleAcrossCap(const SLocalContact_BaseCylinder& cyl, const CVector& capCentre, const CVector& out,
                     const CVector& q, const CVector& b, float hc, float rc, ContactGeom* contact, int skip)
{
    // out points from the cylinder to the capsule, so moving the segment's ends back by rc puts
    // them on the capsule's underside.
    const CVector e0 = q - b * hc - out * rc;
    const CVector e1 = q + b * hc - out * rc;
    const float p0[3] = {e0.x, e0.y, e0.z};
    const float p1[3] = {e1.x, e1.y, e1.z};
    float t[2];
    // Only the radius cuts here; height is judged by the depth test below. With a cap of radius 1
    // and a centred capsule of hc = 3, the fractions are 1/3 and 2/3, which puts the contacts on
    // the rim.
    if (clipSegToCylinder(t, p0, p1, cyl, nullptr, 0.0f) == 0) {
        return 0;
    }
    const float plane = capCentre.dotProduct(out);
    int count = 0;
    // When the clipped stretch has almost no length, both ends would be the same point, so one
    // contact is enough.
    const int ends = t[1] - t[0] > kCollideEpsilon ? 2 : 1;
    for (int i = 0; i < ends; ++i) {
        const CVector at = e0 + (e1 - e0) * t[i];
        const float depth = plane - at.dotProduct(out);
        if (depth > 0.0f) {
            writeCylinderContact(contact, skip, count++, at, -out, depth);
        }
    }
    return count;
}

}  // namespace

// Writes one contact, or two when the capsule lies across a cap, without looking at the flags.
// Candidate axes are tried in turn and the largest separation wins; on a tie the earlier axis
// stays.
int CollideCylCapsule(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    SLocalContact_BaseCylinder cyl;
    setupBaseCylinder(cyl, o1);
    const float* const R = cyl.rotation;
    const float h = cyl.h;
    const float r = cyl.r;
    const CVector p = kernelVector(cyl.position);
    const CVector a = kernelColumn(R, 1);
    const CVector xc = kernelColumn(R, 0);
    const CVector zc = kernelColumn(R, 2);
    float rc = 0.0f;
    float capsuleLength = 0.0f;
    GeomCapsuleGetParams(o2, &rc, &capsuleLength);
    const float hc = 0.5f * capsuleLength;
    const float* const Q = GeomGetRotation(o2);
    const CVector q = kernelVector(GeomGetPosition(o2));
    // The capsule runs along its local z axis, unlike the cylinder, which runs along y.
    const CVector b = kernelColumn(Q, 2);
    const CVector d = q - p;
    // The cylinder's half width on a direction.
    const auto across = [&](const CVector& dir) {
        const float x = dir.dotProduct(xc);
        const float z = dir.dotProduct(zc);
        return r * sqrtf(x * x + z * z);
    };

    // Axis codes: 0 the cylinder axis, 2 between the closest points, 3 radial, 4 across the capsule,
    // 6 and 7 from the nearest rim point.
    int code = 0;
    const float da = d.dotProduct(a);
    float best = fabsf(da) - (hc * fabsf(b.dotProduct(a)) + h + rc);
    if (best > 0.0f) {
        return 0;
    }
    CVector normal = da < 0.0f ? -a : a;
    // Returns false when the axis separates the shapes, and the caller must then report no
    // contact.
    const auto candidate = [&](float separation, const CVector& axis, int axisCode) {
        if (separation > best) {
            best = separation;
            normal = axis;
            code = axisCode;
        }
        return separation <= 0.0f;
    };

    const CVector top = p + a * h;
    const CVector bottom = p - a * h;
    const CVector capsuleTop = q + b * hc;
    const CVector capsuleBottom = q - b * hc;
    const float topA[3] = {top.x, top.y, top.z};
    const float bottomA[3] = {bottom.x, bottom.y, bottom.z};
    const float topB[3] = {capsuleTop.x, capsuleTop.y, capsuleTop.z};
    const float bottomB[3] = {capsuleBottom.x, capsuleBottom.y, capsuleBottom.z};
    float s = 0.0f;
    float t = 0.0f;
    // s and t run from the top end, 0, to the bottom end, 1, which is why Pa and Pb are measured
    // down from the tops.
    ClosestSegSeg(topA, bottomA, topB, bottomB, &s, &t);
    const CVector Pa = top - a * (2.0f * h * s);
    const CVector Pb = capsuleTop - b * (2.0f * hc * t);
    const CVector w = Pb - Pa;
    const CVector v = unitOrX(w);
    // At s = 0 or 1 the nearest axis point is a cap centre, so the cylinder's rim may be what the
    // capsule meets; only then are axes 6 and 7 tried.
    const bool interior = s > 0.0f && s < 1.0f;

    const float qv = q.dotProduct(v);
    const float capsuleHalf = fabsf(b.dotProduct(v)) * hc + rc;
    const float vv[3] = {v.x, v.y, v.z};
    float lo = 0.0f;
    float hi = 0.0f;
    projectCyl(cyl, vv, lo, hi);
    if (qv - capsuleHalf > hi || lo > qv + capsuleHalf) {
        return 0;
    }
    // The result needs no check, because a gap on either side has returned just above. v points
    // from cylinder to capsule, so only the side facing the capsule is measured.
    candidate(qv - capsuleHalf - hi, v, 2);

    // A direction with no part across an axis has no half width by these formulas: such an axis is
    // left out rather than tried along an arbitrary direction.
    CVector g;
    if (unitOf(xc * w.dotProduct(xc) + zc * w.dotProduct(zc), g) &&
        !candidate(fabsf(d.dotProduct(g)) - (r + rc + hc * fabsf(g.dotProduct(b))), g, 3)) {
        return 0;
    }
    // Rounding can take the dot product of two unit axes above 1, which would make the square root
    // below a NaN. With parallel axes the direction across the capsule is the radial one already
    // tried.
    const float ab = fminf(1.0f, fabsf(a.dotProduct(b)));
    CVector m;
    // m is perpendicular to the capsule axis, so the capsule contributes only rc and not hc. It is
    // built pointing back to the cylinder and negated when passed on, to match the other normals.
    if (sqrtf(1.0f - ab * ab) > kCrossAxisSin &&
        unitOf(kernelColumn(Q, 0) * -w.dotProduct(kernelColumn(Q, 0)) + kernelColumn(Q, 1) * -w.dotProduct(kernelColumn(Q, 1)), m) &&
        !candidate(fabsf(d.dotProduct(m)) - (across(m) + h * fabsf(m.dotProduct(a)) + rc), -m, 4)) {
        return 0;
    }
    CVector qs;
    if (!interior) {
        const CVector capCentre = v.dotProduct(a) > 0.0f ? top : bottom;
        const float cc[3] = {capCentre.x, capCentre.y, capCentre.z};
        const CVector along = b * (2.0f * hc);
        const float dd[3] = {along.x, along.y, along.z};
        float rim[3];
        float tr = 0.0f;
        if (dt2CISG(cc, R, r, bottomB, dd, rim, &tr) < kCollideFloatMax) {
            // tr is measured from the capsule's bottom end. Codes 6 and 7 can be set only after
            // this assignment, so the contact point below does not read an unset qs.
            qs = capsuleBottom + along * tr;
            CVector f;
            if (unitOf(qs - kernelVector(rim), f)) {
                const float side = h * fabsf(f.dotProduct(a)) + across(f) + rc;
                if (!candidate(fabsf(d.dotProduct(f)) - (side + hc * fabsf(f.dotProduct(b))), f, 6)) {
                    return 0;
                }
                // The rim direction with its part along the capsule removed, so that hc drops out
                // of the half width again.
                CVector f7;
                if (unitOf(kernelColumn(Q, 0) * f.dotProduct(kernelColumn(Q, 0)) + kernelColumn(Q, 1) * f.dotProduct(kernelColumn(Q, 1)),
                           f7) &&
                    !candidate(fabsf(d.dotProduct(f7)) - (h * fabsf(f7.dotProduct(a)) + across(f7) + rc), f7, 7)) {
                    return 0;
                }
            }
        }
    }

    // The cylinder axis won and the capsule is within about 11.5 degrees of parallel to the cap.
    // If its underside misses the circle, nothing has been written and the single contact below is
    // used.
    if (code == 0 && fabsf(b.dotProduct(normal)) < kCapsuleLiesFlat) {
        const int written = capsuleAcrossCap(cyl, p + normal * h, normal, q, b, hc, rc, contact, skip);
        if (written > 0) {
            return written;
        }
    }
    CVector at;
    switch (code) {
    case 0:
        // Picks the end of the capsule's segment that reaches furthest into the cylinder, then
        // goes rc further to its surface.
        at = q + b * (normal.dotProduct(b) > 0.0f ? -hc : hc) - normal * rc;
        break;
    case 2:
    case 3:
        at = Pa + normal * r;
        break;
    case 4:
        at = Pb - normal * rc;
        break;
    default:
        at = qs - normal * rc;
        break;
    }
    writeCylinderContact(contact, skip, 0, at, -normal, -best);
    return 1;
}
