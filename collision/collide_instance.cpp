// Setting up rays, spheres and particles, the trivial box reject, carrying a query into a local
// frame and its hits back, and the solid box and single-triangle tests that actors' bounding boxes
// and parts answer with.
#include "collision/collision_info.h"

#include "foundation/core/fatal.h"
#include "foundation/math/matrix.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/shapes.h"
#include "render/vertex_desc.h"

#include <new>

namespace {

// Padding that sphereBox adds to the radius: radius 0.5 gives a box reaching 0.55 from the centre
// on each side.
constexpr float kSphereBoxMargin = 0.05f;
// Slack used by instanceRestore when it compares hit times. With maxT at 1, a local time of
// 1.000005 still counts as equal, 0.999995 leaves maxT alone, and 0.9 lowers it.
constexpr float kTimeAgreement = 1.0e-5f;
// A static box or hull query accepts every overlap.
constexpr float kStaticMeshMaxT = 100000.0f;
// A displacement this short leaves an oriented box at rest.
constexpr float kStaticMotionSq = 1.1920929e-7f;
const char* const kSetSource = "collide_set";

// The hull of a kernel convex geom over the geom's placed arrays; empty when any is missing.
void setupHullFromGeom(SCollisionConvexHull& hull, const dxGeom* geom)
{
    // Null and zero to begin with, so an output the geom call leaves unwritten leads to the empty
    // branch below.
    CVector* vertices = nullptr;
    int vertexCount = 0;
    unsigned char (*faces)[kHullFaceVertMax] = nullptr;
    int faceCount = 0;
    SCollisionConvexHull::SEdge* edges = nullptr;
    int edgeCount = 0;
    CVector centre;
    GeomConvexGetParams(geom, vertices, vertexCount, faces, faceCount, edges, edgeCount, centre);
    if (vertices == nullptr || faces == nullptr || edges == nullptr || vertexCount == 0 || faceCount == 0 ||
        edgeCount == 0) {
        // A query reused for a second hull must not keep the first one's arrays.
        hull.destructorConvexHull();
        hull.constructorConvexHull();
        return;
    }
    hull.setupConvexHull(centre, vertices, vertexCount, faces, faceCount, edges, edgeCount);
}

void setBoxFromGeom(CBoundingBox3D& box, const dxGeom* geom)
{
    // The kernel stores its bounds as minimum and maximum per axis: x in 0 and 1, y in 2 and 3, z
    // in 4 and 5. They are read as stored and not recomputed here, so the box is only as current
    // as the geom's own bounds.
    const float* const bounds = geom->aabb;
    box.min = CVector(bounds[0], bounds[2], bounds[4]);
    box.max = CVector(bounds[1], bounds[3], bounds[5]);
}

// For points only: rotate first, then add P. Directions and normals go through R.transform alone,
// because adding P would bend them.
CVector outOfFrame(const CVector& local, const CVector& P, const CMatrix& R)
{
    return R.transform(local) + P;
}

// Grows the box around the centre by the margin and the radius on every side.
void sphereBox(CBoundingBox3D& box, const CVector& centre, float radius)
{
    const float grow = kSphereBoxMargin + radius;
    box.min = centre - CVector(grow, grow, grow);
    box.max = centre + CVector(grow, grow, grow);
}

// Keeps the motion fields in step with one another. For d = (3, 0, 4) the squared length is 25,
// the length 5, the inverse 0.2 and the direction (0.6, 0, 0.8).
void setMotion(CCollisionInfo& info, const CVector& d)
{
    info.motion = d;
    info.motionDir = d;
    info.motionLengthSq = d.lengthSq();
    if (info.motionLengthSq > 0.0f) {
        info.motionLength = sqrtf(info.motionLengthSq);
        info.motionInvLength = 1.0f / info.motionLength;
        info.motionDir = d * info.motionInvLength;
    } else {
        info.motionLength = 0.0f;
        info.motionInvLength = 0.0f;
        // The displacement is cleared too, because a tiny nonzero d can square to zero in float;
        // motion then still agrees with a length of 0.
        info.motion.zero();
        info.motionDir.zero();
    }
}

// Faces that touch count as overlapping.
bool boxesOverlap(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    // One separating axis is enough to rule out contact.
    for (int axis = 0; axis < 3; ++axis) {
        if (a.min[axis] > b.max[axis] || b.min[axis] > a.max[axis]) {
            return false;
        }
    }
    return true;
}

// A time interval of the particle reject; the intervals of one test stay sorted and disjoint.
struct SInterval {
    float lo;
    float hi;
};

// Each plane cuts at most one gap out of the intervals, adding at most one: six planes give seven.
constexpr int kMaxIntervals = 8;

// Clips the intervals to [lo, hi]; returns the remaining count.
int intersectInverval(int count, SInterval* intervals, float lo, float hi)
{
    // Writing in place works because kept never passes i. Clipping {0, 1}, {2, 3} to [0.5, 2]
    // leaves {0.5, 1}: the second interval only touches the upper limit and is dropped.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        SInterval interval = intervals[i];
        // The intervals are sorted, so once one starts at or past hi, the rest do too.
        if (interval.lo >= hi) {
            break;
        }
        if (interval.hi <= lo) {
            continue;
        }
        interval.lo = interval.lo > lo ? interval.lo : lo;
        interval.hi = interval.hi < hi ? interval.hi : hi;
        intervals[kept++] = interval;
    }
    return kept;
}

// Keeps the parts of the intervals where c0 + c1 t + c2 t^2 / 2 is not negative.
int updateIntervalsInsidePlane(int count, SInterval* intervals, float c0, float c1, float c2)
{
    // Without a quadratic term there is at most one crossing, at -c0 / c1. The intervals start at
    // t = 0 or later, so a point that begins inside and moves inward stays inside. With c0 = 1 and
    // c1 = -2 it leaves at 0.5; with c0 = -1 and c1 = 2 it enters at 0.5. c1 is nonzero wherever
    // it divides.
    if (c2 == 0.0f) {
        if (c0 > 0.0f) {
            return c1 >= 0.0f ? count : intersectInverval(count, intervals, -1e30f, -c0 / c1);
        }
        return c1 <= 0.0f ? 0 : intersectInverval(count, intervals, -c0 / c1, 1e30f);
    }
    // Discriminant with c2 / 2 as the leading coefficient, which turns the usual factor 4 into 2
    // and makes the divisor of the roots plain c2. When it is not positive the curve never crosses
    // zero, so the sign of c0 decides for every interval at once.
    const float D = c1 * c1 - 2.0f * c2 * c0;
    if (D <= 0.0f) {
        return c0 <= 0.0f ? 0 : count;
    }
    const float root = sqrtf(D);
    float t1 = (-c1 - root) / c2;
    float t2 = (-c1 + root) / c2;
    // Dividing by a negative c2 reverses the order of the roots, and both branches below need t1
    // to be the smaller.
    if (t1 > t2) {
        const float swap = t1;
        t1 = t2;
        t2 = swap;
    }
    // A curve opening downward is positive between its roots only. For 1 - t^2 (c0 = 1, c1 = 0, c2
    // = -2) the roots are -1 and 1, so {0, 3} becomes {0, 1}.
    if (c2 < 0.0f) {
        return intersectInverval(count, intervals, t1, t2);
    }
    // A curve opening upward is negative between its roots, so that gap is cut out. With c0 = 3,
    // c1 = -4, c2 = 2 the roots are 1 and 3, and {0, 5} splits into {0, 1} and {3, 5}. One
    // interval can yield two, so the output goes to a separate array; writing in place could
    // overwrite intervals not yet read.
    SInterval kept[kMaxIntervals];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const SInterval& interval = intervals[i];
        if (interval.lo < t1) {
            kept[n++] = {interval.lo, interval.hi < t1 ? interval.hi : t1};
        }
        if (interval.hi > t2) {
            kept[n++] = {interval.lo > t2 ? interval.lo : t2, interval.hi};
        }
    }
    for (int i = 0; i < n; ++i) {
        intervals[i] = kept[i];
    }
    return n;
}

// Squared-distance slab test of a static sphere against the box; true when it cannot touch.
bool sphereMissesBox(const CVector& c, float r, const CBoundingBox3D& box)
{
    // Adds up, axis by axis, the squared distance from the centre to the nearest point of the box;
    // an axis on which the centre lies within the box adds nothing. The sum can only grow, so the
    // test may stop as soon as it passes r * r. Offsets of 3 and 4 against radius 5 give 25, which
    // is not greater, so touching is not a miss.
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float d = 0.0f;
        if (c[axis] < box.min[axis]) {
            d = box.min[axis] - c[axis];
        } else if (c[axis] > box.max[axis]) {
            d = c[axis] - box.max[axis];
        }
        if (axis == 0 && d > r) {
            return true;
        }
        sum += d * d;
        if (axis > 0 && sum > r * r) {
            return true;
        }
    }
    return false;
}

// The box faces as triangles with outward normals: corner i takes x from the maximum when bit 0 is
// set, y when bit 1 is, z when bit 2 is.
const u8 kBoxFaceTris[12][3] = {
    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
    {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
};

}  // namespace

void CCollisionInfo::setupMovingSphere(const CVector& centre, float radius, const CVector& displacement)
{
    setPrimitiveType(kPrimMovingSphere);
    const float centrePoint[3] = {centre.x, centre.y, centre.z};
    sphere.setup(centrePoint, radius);
    setMotion(*this, displacement);
    // Time is a fraction of the displacement, so dividing by the length makes the allowance behind
    // the start a fixed distance of 1/12 unit. For a length of 2, minT is -1/24.
    minT = motionLengthSq > 0.0f ? -1.0f / (12.0f * motionLength) : 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupSphereODE(const float* centre, float radius)
{
    setPrimitiveType(kPrimKernelSphere);
    sphere.setup(centre, radius);
    // Built from the sphere record rather than the raw pointer, so sphere.setup has to come first.
    sphereBox(sweptBox, sphere.centre, radius);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT * radius * radius);
}

void CCollisionInfo::setupBoxODE(const float* position, const float* rotation, const float* lengths)
{
    setPrimitiveType(kPrimKernelBox);
    box.setupODE(position, rotation, lengths);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupBoxHintODE(const float* position, const float* rotation, const float* lengths, float hintX,
                                     float hintY, float hintZ)
{
    setPrimitiveType(kPrimKernelBox);
    box.setupODE(position, rotation, lengths);
    // The primitive stays a kernel box, which is not among the moving types; this flag is what
    // makes instance turn the hint into the local frame with the box.
    hasMotionHint = true;
    setMotion(*this, CVector(hintX, hintY, hintZ));
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupCapsuleODE(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(kPrimKernelCapsule);
    capsule.setupODE(position, rotation, length, radius);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupCylinderODE(const float* position, const float* rotation, float length, float radius)
{
    setPrimitiveType(kPrimKernelCylinder);
    cylinder.setupODE(position, rotation, length, radius);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation)
{
    setPrimitiveType(kPrimOrientedBox);
    buildBoxMesh(localBox, position, rotation, SCollisionCollideMesh::kKindStatic);
    minT = 0.0f;
    updateIntersectT(kStaticMeshMaxT);
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation,
                                      const CVector& displacement)
{
    // The threshold applies to the squared length, so it means about 0.000345 units: a move of
    // 0.0003 is treated as rest, one of 0.0004 is swept. A box at rest gets the static type, mesh
    // kind and time limit.
    if (displacement.lengthSq() < kStaticMotionSq) {
        setupOrientedBox(localBox, position, rotation);
        return;
    }
    setPrimitiveType(kPrimMovingOrientedBox);
    buildBoxMesh(localBox, position, rotation, SCollisionCollideMesh::kKindMoving);
    // The displacement is held both in the mesh record and in the query's motion fields; a change
    // to one must be made to the other.
    mesh.displacement = displacement;
    setMotion(*this, displacement);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::buildBoxMesh(const CBoundingBox3D& localBox, const CVector& position, const CMatrix& rotation,
                                  int kind)
{
    const SCollisionCollideMesh::SMeshSetup setup(localBox);
    mesh.kind = kind;
    mesh.resize(setup.numTris, false);
    CXForm xform;
    xform.identity();
    // Columns of the rotation become rows of the transform, which amounts to a transpose between
    // the two conventions. Copying rows to rows would turn the box the opposite way.
    for (int axis = 0; axis < 3; ++axis) {
        xform.setRow(axis, rotation.getColumn(axis));
    }
    xform.setTranslation(position);
    mesh.initStart(setup, xform);
}

void CCollisionInfo::setupParticle(const CVector& position, const CVector& velocity, const CVector& acceleration,
                                   float tMax)
{
    setPrimitiveType(kPrimParticle);
    particle.setup(position, velocity, acceleration);
    particle.calcBoundingBox(sweptBox, tMax);
    minT = 0.0f;
    // Here time is in the units of velocity and acceleration, not a fraction of a displacement.
    // The box above was built for the same tMax, so box and time limit cover the same stretch of
    // the path.
    maxT = tMax;
}

// True means the query cannot touch the box. False only means that the full test has to decide,
// which is why types without a cheap test here answer false.
bool CCollisionInfo::trivialRejectBox(const CBoundingBox3D& box) const
{
    switch (primitiveType) {
    case kPrimNone:
    case kPrimTree:
    case kPrimCapsule:
    case kPrimCylinder:
    case kPrimMesh:
        return false;
    case kPrimRay: {
        // The hit time is a fraction of ray.delta, so anything outside 0 to 1 lies off the
        // segment. maxT is not consulted: a box beyond the best hit so far still passes.
        const float t = box.rayIntersect(ray.start, ray.delta, nullptr);
        return t > 1.0f || t < 0.0f;
    }
    case kPrimSphere:
    case kPrimGatherTris:
    case kPrimKernelSphere:
        return sphereMissesBox(sphere.centre, sphere.radius, box);
    case kPrimParticle: {
        if (!boxesOverlap(sweptBox, box)) {
            return true;
        }
        // The box grown by 0.01 on every side, face by face.
        SInterval intervals[kMaxIntervals] = {{0.0f, maxT}};
        // Starts with the whole time span and cuts away the times spent outside each face; the
        // particle misses if nothing remains. With a box from 0 to 1 in x, a start at -1, speed 2
        // and maxT 1, the lower face leaves {0.495, 1} and the upper face, reached at 1.005, cuts
        // nothing more.
        int count = 1;
        const CVector& p0 = particle.position;
        const CVector& v = particle.velocity;
        const CVector& a = particle.acceleration;
        for (int axis = 0; axis < 3; ++axis) {
            count = updateIntervalsInsidePlane(count, intervals, 0.01f + (p0[axis] - box.min[axis]), v[axis],
                                               a[axis]);
            if (count == 0) {
                return true;
            }
            // The distance to the upper face shrinks as the particle advances, hence the negated
            // velocity and acceleration.
            count = updateIntervalsInsidePlane(count, intervals, 0.01f + (box.max[axis] - p0[axis]), -v[axis],
                                               -a[axis]);
            if (count == 0) {
                return true;
            }
        }
        return false;
    }
    default:
        // Depends on the order of the enum: a type numbered above this one is not culled, while
        // the remaining types up to it are judged by sweptBox, which must be filled in beforehand.
        if (primitiveType > kPrimMovingMeshAlt) {
            return false;
        }
        return !boxesOverlap(sweptBox, box);
    }
}

bool CCollisionInfo::trivialRejectSphereRay(const CVector& centre, float radius) const
{
    const CVector toCentre = centre - ray.start;
    const float distanceSq = toCentre.lengthSq();
    const float radiusSq = radius * radius;
    // A ray that starts inside the sphere is kept whatever its direction.
    if (radiusSq > distanceSq) {
        return false;
    }
    const float b = toCentre.dotProduct(ray.dir);
    // b is the distance along the ray to the point closest to the centre. The second expression is
    // the radius squared minus the squared distance from centre to line; when negative, the line
    // passes the sphere by.
    if (b < 0.0f || b * b + radiusSq - distanceSq < 0.0f) {
        return true;
    }
    const float reach = ray.length * maxT;
    // The ray ends at the best hit so far. It enters the sphere at b minus the root of the left
    // side, and comparing squares avoids taking that root. With b = 10 on the axis and radius 2,
    // the left side is 4: reach 7 gives 9 and rejects, reach 9 gives 1 and keeps the sphere.
    return b > reach && b * b + radiusSq - distanceSq < (b - reach) * (b - reach);
}

bool CCollisionInfo::trivialRejectSphere(const CVector& centre, float radius) const
{
    switch (primitiveType) {
    case kPrimRay:
        return trivialRejectSphereRay(centre, radius);
    case kPrimSphere:
    case kPrimGatherTris:
    case kPrimKernelSphere: {
        const float reach = radius + sphere.radius;
        return (centre - sphere.centre).lengthSq() > reach * reach;
    }
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt: {
        // The moving sphere is reduced to a point and its radius added to the other one, leaving a
        // line against a single sphere. Without motion, motionDir is zero, b is 0, and the test
        // becomes a plain comparison of centre distance with reach.
        const float reach = radius + sphere.radius;
        const CVector toCentre = centre - sphere.centre;
        const float b = toCentre.dotProduct(motionDir);
        const float D = reach * reach + b * b - toCentre.lengthSq();
        if (D < 0.0f) {
            return true;
        }
        const float root = sqrtf(D);
        // The whole motion, not the part up to the best hit so far.
        return b - root > motionLength || b + root < 0.0f;
    }
    case kPrimParticle:
        // The cube around the sphere stands in for it, so a particle passing only through a corner
        // of the cube is not rejected.
        return trivialRejectBox(CBoundingBox3D(centre - CVector(radius, radius, radius),
                                               centre + CVector(radius, radius, radius)));
    case kPrimNone:
    case kPrimTree:
    case kPrimCapsule:
    case kPrimCylinder:
    case kPrimMesh:
    case kPrimConvexHull:
        return true;
    default:
        if (primitiveType > kPrimMovingMeshAlt) {
            return true;
        }
        // The roles are swapped: the given sphere is tested against the query's own sweptBox. That
        // box can be larger than the shape, so a sphere that passes may still miss.
        return sphereMissesBox(centre, radius, sweptBox);
    }
}

void SCollisionInfoODE::setupGeomODE(dxGeom* geom)
{
    // Only the shape and its box are set below; this method itself writes neither minT nor maxT,
    // unlike the setup members that take loose parameters.
    const float* const position = GeomGetPosition(geom);
    const float* const rotation = GeomGetRotation(geom);
    switch (GeomGetClass(geom)) {
    case kGeomClassSphere:
        setPrimitiveType(kPrimKernelSphere);
        sphere.setup(position, GeomSphereGetRadius(geom));
        break;
    case kGeomClassBox: {
        // Four floats, the size of an ODE dVector3, although a box has three lengths.
        float lengths[4];
        GeomBoxGetLengths(geom, lengths);
        setPrimitiveType(kPrimKernelBox);
        box.setupODE(position, rotation, lengths);
        break;
    }
    case kGeomClassCapsule: {
        float radius = 0.0f;
        float length = 0.0f;
        // The radius comes first here but the length comes first in capsule.setupODE. Both are
        // floats, so a mix-up would compile without complaint; the cylinder case has the same
        // trap.
        GeomCapsuleGetParams(geom, &radius, &length);
        setPrimitiveType(kPrimKernelCapsule);
        capsule.setupODE(position, rotation, length, radius);
        break;
    }
    case kGeomClassCylinder: {
        float radius = 0.0f;
        float length = 0.0f;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        setPrimitiveType(kPrimKernelCylinder);
        cylinder.setupODE(position, rotation, length, radius);
        break;
    }
    case kGeomClassConvex:
        setPrimitiveType(kPrimConvexHull);
        setupHullFromGeom(hull, geom);
        break;
    default:
        // Any other class keeps the query's primitive as it was.
        break;
    }
    setBoxFromGeom(sweptBox, geom);
}

bool CCollisionInfo::setupConvexHull(dxGeom* geom)
{
    setPrimitiveType(kPrimConvexHull);
    setupHullFromGeom(hull, geom);
    setBoxFromGeom(sweptBox, geom);
    minT = 0.0f;
    updateIntersectT(kStaticMeshMaxT);
    // The answer is true for a hull left empty as well; isEmptyHull tells the two apart.
    return true;
}

void CCollisionInfo::setupRay(const CVector& start, const CVector& end)
{
    setPrimitiveType(kPrimRay);
    const float startPoint[3] = {start.x, start.y, start.z};
    const float endPoint[3] = {end.x, end.y, end.z};
    ray.setup(startPoint, endPoint);
    isRay = true;
    // Emptying the box and adding both ends gives proper bounds whichever end is larger on an
    // axis: x values 3 and 1 give 1 to 3.
    sweptBox.setEmpty();
    sweptBox.add(start);
    sweptBox.add(end);
    minT = 0.0f;
    updateIntersectT(kDefaultMaxT);
}

void CCollisionInfo::setupSphere(const CVector& centre, float radius)
{
    setPrimitiveType(kPrimSphere);
    const float centrePoint[3] = {centre.x, centre.y, centre.z};
    sphere.setup(centrePoint, radius);
    sphereBox(sweptBox, centre, radius);
    minT = -radius;
    // A static sphere measures its hits by squared distance, as intersectBox does, so the limit
    // scales with the squared radius: radius 2 gives four times the default.
    updateIntersectT(kDefaultMaxT * radius * radius);
}

void CCollisionInfo::instance(const CVector& P, const CMatrix& R, CCollisionInfo* out) const
{
    // Comes first because the steps below adjust what it copies: the motion is turned into the new
    // frame and the shape's box rebuilt there.
    out->copyCommon(*this);
    if (out->resultCapacity < resultCapacity) {
        // The engine's allocator returns null when full; only the non-throwing form keeps the check.
        SCollisionResult* const list = new (std::nothrow) SCollisionResult[static_cast<size_t>(resultCapacity)];
        if (list == nullptr) {
            gtfoSourceFile = "collide_main";
            reallyGTFO("CCollision::instance= - Out of memory");
        }
        out->setResultList(list, 0, resultCapacity);
        // Marks the list as belonging to out, since it was allocated here and not supplied by a
        // caller.
        out->ownsResultList = true;
    }
    switch (primitiveType) {
    case kPrimMovingSphere:
    case kPrimMovingCylinder:
    case kPrimMovingTube:
    case kPrimMovingCapsule:
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimMovingBox:
    case kPrimMesh:
    case kPrimMovingMeshAlt:
    // The second moving sphere sweeps like the first: its motion must turn with the frame too.
    case kPrimMovingSphereAlt:
        // The transpose of a rotation is its inverse, which takes the motion into the local frame.
        // P plays no part, because a displacement has no position, and the length is unchanged by
        // turning, so it is not computed again.
        out->motion = R.transformTransposed(motion);
        out->motionDir = motionLength > 0.0f ? R.transformTransposed(motionDir) : CVector(0.0f, 0.0f, 0.0f);
        break;
    default:
        if (hasMotionHint) {
            out->motion = R.transformTransposed(motion);
            out->motionDir = motionLength > 0.0f ? R.transformTransposed(motionDir) : CVector(0.0f, 0.0f, 0.0f);
        }
        break;
    }
    // Bound to the motion already turned above: the swept boxes below are in the local frame and
    // would cover the wrong region with the original vector.
    const CVector& v = out->motion;
    switch (primitiveType) {
    case kPrimRay:
        out->ray.instance(ray, P, R);
        break;
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt:
        out->sphere.instance(sphere, P, R);
        // The box covers the motion only up to maxT, so once a hit has been found, later instances
        // sweep a shorter box and cull more.
        out->sphere.calcBoundingBox(out->sweptBox, maxT, v.x, v.y, v.z);
        break;
    case kPrimSphere:
    case kPrimGatherTris:
    case kPrimKernelSphere:
        out->sphere.instance(sphere, P, R);
        sphereBox(out->sweptBox, out->sphere.centre, out->sphere.radius);
        break;
    case kPrimParticle:
        out->particle.instance(particle, P, R);
        out->particle.calcBoundingBox(out->sweptBox, maxT);
        break;
    case kPrimMovingCylinder:
    case kPrimMovingTube:
        out->cylinder.instance(cylinder, P, R);
        out->cylinder.calcBoundingBox(out->sweptBox, maxT, v.x, v.y, v.z);
        break;
    case kPrimKernelCylinder:
        out->cylinder.instance(cylinder, P, R);
        out->cylinder.calcBoundingBox(out->sweptBox);
        break;
    case kPrimMovingCapsule:
        out->capsule.instance(capsule, P, R);
        out->capsule.calcBoundingBox(out->sweptBox, maxT, v.x, v.y, v.z);
        break;
    case kPrimKernelCapsule:
        out->capsule.instance(capsule, P, R);
        out->capsule.calcBoundingBox(out->sweptBox);
        break;
    case kPrimKernelBox:
        out->box.instance(box, P, R);
        out->box.calcBoundingBox(out->sweptBox);
        break;
    case kPrimMovingBox:
        out->box.instance(box, P, R);
        out->box.calcBoundingBox(out->sweptBox, maxT, v.x, v.y, v.z);
        break;
    case kPrimOrientedBox:
    case kPrimKernelMesh:
        out->mesh.instance(mesh, P, R);
        out->mesh.calcBoundingBox(out->sweptBox, -1.0f);
        break;
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimMesh:
    case kPrimMovingMeshAlt:
        out->mesh.instance(mesh, P, R);
        out->mesh.calcBoundingBox(out->sweptBox, maxT);
        break;
    case kPrimConvexHull:
        out->hull.instanceConvexHull(hull, P, R);
        out->hull.calcBoundingBox(out->sweptBox);
        break;
    default:
        // Types 0, 9, 20 and 21 carry no record to move.
        break;
    }
}

void CCollisionInfo::instanceRestore(const CVector& P, const CMatrix& R, const CCollisionInfo& local)
{
    if (primitiveType == kPrimGatherTris) {
        // Both queries share one gather array: the triangles the local test added come back.
        if (local.gatherCount > gatherCount) {
            // Has to precede the loop, which advances gatherCount until the comparison above would
            // no longer hold.
            nearestResult = local.nearestResult;
        }
        // Converts only the triangles added by the local test, in place. With counts 3 and 5 these
        // are entries 3 and 4; the earlier ones are already in this frame and would be moved
        // twice.
        for (; gatherCount < local.gatherCount && gatherCount < gatherCapacity; ++gatherCount) {
            SCollisionTri& triangle = gatherTris[gatherCount];
            for (int k = 0; k < 3; ++k) {
                triangle.setVertex(k, outOfFrame(triangle.vertex(k), P, R));
            }
            triangle.setNormal(R.transform(triangle.normal()));
        }
        return;
    }
    // Rotation and translation keep lengths, so times from the two frames compare directly. A
    // clearly later local hit is dropped, a clearly earlier one lowers maxT before its results are
    // copied, and an equal one adds its results.
    const float localMaxT = local.maxT;
    if (localMaxT - kTimeAgreement > maxT) {
        return;
    }
    if (localMaxT + kTimeAgreement < maxT) {
        updateIntersectT(localMaxT);
    }
    for (int i = 0; i < local.resultCount; ++i) {
        SCollisionResult* const result = nextResult();
        // A full list ends the copying quietly here, whereas recordSlot reports it through
        // GTFO_FROM.
        if (result == nullptr) {
            return;
        }
        *result = local.resultList[i];
        result->point = outOfFrame(result->point, P, R);
        result->normal = R.transform(result->normal);
        // A triangle built for one test, or one of a tree's cached leaf lists, leaves no pointer, but
        // its copy is written all the same: a copy with a normal holds a triangle, whatever its flags.
        if (result->hitTri != nullptr || result->triCopy.normal() != CVector(0.0f, 0.0f, 0.0f)) {
            for (int k = 0; k < 3; ++k) {
                result->triCopy.setVertex(k, outOfFrame(result->triCopy.vertex(k), P, R));
            }
            result->triCopy.computeNormal();
        }
    }
}

SCollisionResult* CCollisionInfo::recordSlot(const char* source, const char* message)
{
    SCollisionResult* const result = nextResult();
    if (result == nullptr) {
        GTFO_FROM(source, "%s", message);
    }
    // The cast limits the assignment to the context part of the result; the point, normal and
    // other contact data are left for the caller to fill in.
    static_cast<SCollisionContext&>(*result) = context;
    return result;
}

bool CCollisionInfo::intersectBox(const CBoundingBox3D& box)
{
    CVector point;
    CVector normal(0.0f, 0.0f, 0.0f);
    float t = 0.0f;
    switch (primitiveType) {
    case kPrimRay: {
        t = box.rayIntersect(ray.start, ray.delta, &normal);
        // Written as a negated range so that a NaN time is refused as well. A hit at exactly maxT
        // is not recorded again.
        if (!(t >= 0.0f && t <= 1.0f && t < maxT)) {
            return false;
        }
        point = ray.start + ray.delta * t;
        break;
    }
    case kPrimSphere:
    case kPrimKernelSphere: {
        const CVector& centre = sphere.centre;
        // Clamping the centre to the box gives the nearest point of the solid. In a box from 0 to
        // 1, centre (2, 0.5, 0.5) gives (1, 0.5, 0.5) and t = 1; a centre inside is its own
        // nearest point, with t = 0.
        point = CVector(centre.x < box.min.x ? box.min.x : (centre.x > box.max.x ? box.max.x : centre.x),
                        centre.y < box.min.y ? box.min.y : (centre.y > box.max.y ? box.max.y : centre.y),
                        centre.z < box.min.z ? box.min.z : (centre.z > box.max.z ? box.max.z : centre.z));
        t = (point - centre).lengthSq();
        if (primitiveType == kPrimKernelSphere) {
            // The kernel's sphere only asks whether it touches.
            return t <= sphere.radiusSq && sqrtf(t) / sphere.radius < maxT;
        }
        if (t > maxT) {
            return false;
        }
        // Clamping copies the face coordinate exactly, so equality is reliable here. The order x,
        // z, y settles edges and corners: a point on both an x face and a z face gets the x
        // normal.
        if (point.x == box.min.x) {
            normal.x = -1.0f;
        } else if (point.x == box.max.x) {
            normal.x = 1.0f;
        } else if (point.z == box.min.z) {
            normal.z = -1.0f;
        } else if (point.z == box.max.z) {
            normal.z = 1.0f;
        } else {
            // Reached when the point lies on no x or z face. This includes a centre strictly
            // inside the box, which gets the +y normal.
            normal.y = point.y == box.min.y ? -1.0f : 1.0f;
        }
        break;
    }
    default: {
        if (trivialRejectBox(box)) {
            return false;
        }
        // Zeroed first because only the position is filled in below.
        SVertex corners[8] = {};
        for (int i = 0; i < 8; ++i) {
            const CVector corner = box.corner(i);
            corners[i].x = corner.x;
            corners[i].y = corner.y;
            corners[i].z = corner.z;
        }
        bool hit = false;
        for (const u8* tri : kBoxFaceTris) {
            // The call stands to the left of the ||, so each triangle is tested even after a hit.
            // With the operands swapped, the first hit would hide a nearer one on a later face.
            hit = intersectTriangle(corners[tri[0]], corners[tri[1]], corners[tri[2]]) || hit;
        }
        return hit;
    }
    }
    updateIntersectT(t);
    SCollisionResult* const result = recordSlot(kSetSource, "Invalid interesection point.\n");
    result->point = point;
    result->normal = normal;
    return true;
}
