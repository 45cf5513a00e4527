// The query against triangle lists, level and model trees and the solid shapes actors answer with:
// the dispatch by primitive type to the narrow-phase tests.
#include "collision/collision_info.h"

#include "collision/bounding_volume_tree.h"
#include "collision/collision_tri.h"
#include "foundation/memory/scratch_memory.h"
#include "render/model.h"
#include "render/vertex_desc.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Sends a query to the narrow-phase test that fits its primitive type. Single triangles and
// triangle lists pass through box rejection and end in testTriangle, while a level or model tree
// receives the query object itself and walks with it. Spheres, capsules and cylinders are broken
// into spheres and tube walls that the sweep tests understand. The parts of one query share maxT,
// which shrinks as hits are found, so comparing maxT tells which part was hit first. sweptBox must
// already cover the query's reach before a triangle is offered, because the rejections rely on it.
constexpr float kMissSeparation = 3.4028235e38f;
const char* const kSetSource = "collide_set";

// Whether the type skips the triangles its box cannot reach before testing them.
bool rejectsByBox(ECollisionPrimitiveType type)
{
    // Types that answer false go straight to their own test. The moving sphere is one of them
    // because sphereSweepTriangle makes the same box test itself, and gatherTriangle measures
    // against the triangle's bounds on its own. A type listed here loses hits if its sweptBox is
    // too small.
    switch (type) {
    case kPrimMovingTube:
    case kPrimMovingCapsule:
    case kPrimOrientedBox:
    case kPrimKernelBox:
    case kPrimKernelSphere:
    case kPrimKernelCapsule:
    case kPrimKernelCylinder:
    case kPrimKernelMesh:
    case kPrimMovingBox:
    case kPrimConvexHull:
        return true;
    default:
        return false;
    }
}

// How far apart the box and the triangle's bounds are on the axis that parts them most; 0 or more
// when they do not overlap strictly.
float boundsSeparation(const CBoundingBox3D& box, const SCollisionTri& tri)
{
    float separation = -kMissSeparation;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = std::min(tri.v[0][axis], std::min(tri.v[1][axis], tri.v[2][axis]));
        const float hi = std::max(tri.v[0][axis], std::max(tri.v[1][axis], tri.v[2][axis]));
        // One of the two terms is the gap on this axis, and both are negative while the intervals
        // overlap. A box spanning 0 to 1 and a triangle spanning 3 to 4 give max(0 - 4, 3 - 1) =
        // 2. Intervals that only touch give 0, which the caller counts as apart.
        separation = std::max(separation, std::max(box.min[axis] - hi, lo - box.max[axis]));
    }
    return separation;
}

// The wall of the cylinder from a to b.
SCollisionTube tubeBetween(const CVector& a, const CVector& b, float radius)
{
    // The origin is the end a, not the middle, so positions along the tube run from 0 to twice
    // halfLength. From (0,0,0) to (0,0,4) the axis keeps its full length 4, halfLength is 2 and
    // axisDir is (0,0,1). Equal ends give halfLength 0, which the wall sweeps turn away.
    SCollisionTube tube;
    tube.origin = a;
    tube.radius = radius;
    tube.axis = b - a;
    const float length = tube.axis.length();
    tube.halfLength = 0.5f * length;
    tube.axisDir = length > 0.0f ? tube.axis * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    tube.radiusSq = radius * radius;
    return tube;
}

SBaseSphere baseSphere(const CVector& centre, float radius)
{
    SBaseSphere sphere;
    sphere.centre = centre;
    sphere.radius = radius;
    sphere.radiusSq = radius * radius;
    return sphere;
}

}  // namespace

// Rejects only when the three corners lie at or beyond the same face of the box. A triangle that
// passes may still miss the box, for example when it cuts diagonally past a corner, so passing is
// no proof of contact.
bool boxRejectsTri(const CBoundingBox3D& box, const SCollisionTri& triangle)
{
    // Minimum x, maximum x, minimum z, maximum z, minimum y, maximum y.
    static const int kAxes[3] = {0, 2, 1};
    for (const int axis : kAxes) {
        const float a = triangle.v[0][axis];
        const float b = triangle.v[1][axis];
        const float c = triangle.v[2][axis];
        // The comparison includes equality, so a triangle lying exactly in the plane of a face is
        // rejected as well.
        if (a <= box.min[axis] && b <= box.min[axis] && c <= box.min[axis]) {
            return true;
        }
        if (a >= box.max[axis] && b >= box.max[axis] && c >= box.max[axis]) {
            return true;
        }
    }
    return false;
}

bool SCollisionInfoODE::intersectTriListODE(const SCollisionTri* tris, int count)
{
    if (count <= 0) {
        return false;
    }
    // Types outside this group leave before a triangle is looked at, so context.triIndex keeps its
    // value for them.
    switch (primitiveType) {
    case kPrimKernelBox:
    case kPrimKernelSphere:
    case kPrimKernelCapsule:
    case kPrimKernelCylinder:
    case kPrimConvexHull:
        break;
    default:
        return false;
    }
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        if (boundsSeparation(sweptBox, tris[i]) >= 0.0f) {
            continue;
        }
        context.triIndex = i;
        // The test stands to the left of the || so that it still runs after an earlier hit; the
        // other way round, the first hit would silence the rest of the list.
        hit = penetrateTriangleODE(tris[i]) || hit;
    }
    return hit;
}

bool SCollisionInfoODE::penetrateTriangleODE(const SCollisionTri& triangle)
{
    switch (primitiveType) {
    case kPrimKernelSphere:
        return spherePenetrateTriangleODE(sphere, triangle);
    case kPrimKernelCapsule:
        return capsulePenetrateTriangle(capsule, triangle);
    case kPrimKernelCylinder:
        return cylinderPenetrateTriangle(cylinder, triangle);
    case kPrimConvexHull:
        return convexHullPenetrateTriangle(hull, triangle) != 0;
    case kPrimKernelBox:
        return boxPenetrateTriangle(box, triangle);
    default:
        return false;
    }
}

// Makes no box rejection of its own, so callers do that first for the types that want it. The mesh
// and hull penetration tests return a value that is compared with zero, where the others return a
// plain yes or no.
bool CCollisionInfo::testTriangle(const SCollisionTri& triangle)
{
    switch (primitiveType) {
    case kPrimRay:
        return rayIntersectTriangle(ray, triangle);
    case kPrimSphere:
    case kPrimKernelSphere:
        return spherePenetrateTriangle(sphere, triangle);
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt:
        return sphereSweepTriangle(sphere, triangle);
    case kPrimParticle:
        return particleIntersectTriangle(particle, triangle);
    case kPrimGatherTris:
        return gatherTriangle(triangle);
    // The single-triangle form sweeps the tube too: one triangle is a list of one.
    case kPrimMovingTube:
        return cylinderSweepTriangle(cylinder, triangle);
    case kPrimMovingCapsule:
        return capsuleSweepTriangle(capsule, triangle);
    case kPrimKernelCapsule:
        return capsulePenetrateTriangle(capsule, triangle);
    case kPrimKernelCylinder:
        return cylinderPenetrateTriangle(cylinder, triangle);
    case kPrimOrientedBox:
        return meshIntersectTriangle(mesh, triangle);
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimMovingMeshAlt:
        return meshSweepTriangle(mesh, triangle);
    case kPrimKernelMesh:
        return meshPenetrateTriangle(mesh, triangle) != 0;
    case kPrimConvexHull:
        return convexHullPenetrateTriangle(hull, triangle) != 0;
    case kPrimKernelBox:
        return boxPenetrateTriangle(box, triangle);
    // Like the tube, the box sweep takes a single triangle too: one triangle is a list of one.
    case kPrimMovingBox:
        return boxSweepTriangle(box, triangle);
    default:
        // Types 0, 6, 9, 20, 21 and 22 have no triangle test.
        return false;
    }
}

bool CCollisionInfo::intersectTriangle(const SCollisionTri& triangle)
{
    // The kernel mesh and the hull are tested against lists only.
    if (primitiveType == kPrimKernelMesh || primitiveType == kPrimConvexHull) {
        return false;
    }
    if (rejectsByBox(primitiveType) && boxRejectsTri(sweptBox, triangle)) {
        return false;
    }
    return testTriangle(triangle);
}

bool CCollisionInfo::intersectTriangle(const SVertex& a, const SVertex& b, const SVertex& c)
{
    // The order a, b, c sets which side the normal faces, and the ray and sweep tests accept hits
    // from the front only.
    SCollisionTri triangle;
    triangle.setVertex(0, CVector(a.x, a.y, a.z));
    triangle.setVertex(1, CVector(b.x, b.y, b.z));
    triangle.setVertex(2, CVector(c.x, c.y, c.z));
    // A degenerate triangle keeps a zero normal, which no test accepts.
    triangle.computeNormal();
    // With the flags set, the sphere sweep tests the edges and corners itself and never asks
    // ownsEdge, which is right for a lone triangle without neighbours to share them.
    triangle.flags = kTriAllFlags;
    const bool hit = intersectTriangle(triangle);
    // The triangle lives only for this call: its hits keep the copy, not a pointer to it.
    for (int i = 0; i < resultCount; ++i) {
        if (resultList[i].hitTri == &triangle) {
            resultList[i].hitTri = nullptr;
        }
    }
    return hit;
}

bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count)
{
    // This depends on the numeric order of the primitive types: a type placed after
    // kPrimMovingMeshAlt never reaches a list.
    if (primitiveType > kPrimMovingMeshAlt) {
        context.triIndex = -1;
        return false;
    }
    bool hit = false;
    const bool boxed = rejectsByBox(primitiveType);
    const bool gathering = primitiveType == kPrimGatherTris;
    for (int i = 0; i < count; ++i) {
        if (boxed && boxRejectsTri(sweptBox, tris[i])) {
            continue;
        }
        if (!gathering) {
            context.triIndex = i;
        }
        if (!testTriangle(tris[i])) {
            continue;
        }
        hit = true;
        // A gathering query ends once its buffer is full: with a capacity of 4, the fourth stored
        // triangle raises gatherCount to 4 and leaves the loop. If the buffer was full on entry,
        // the first triangle within reach ends the loop without being stored.
        if (stopAtFirstHit || (gathering && gatherCount >= gatherCapacity)) {
            break;
        }
    }
    // -1 marks that no list triangle is under way, so an index from this list does not cling to
    // later tests.
    context.triIndex = -1;
    return hit;
}

bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* root)
{
    if (root == nullptr) {
        return false;
    }
    // The ray, the two sphere forms, the particle and the tree have walks of their own; other
    // types descend by sweptBox alone.
    switch (primitiveType) {
    case kPrimRay:
        // The walk takes the ray's displacement, not its end point.
        return root->raytrace(*this, ray.start, ray.delta, maxT);
    case kPrimSphere:
        return root->intersectSphere(*this, sphere.centre, sphere.radius);
    case kPrimMovingSphere:
        return root->intersectMovingSphere(*this, sphere.centre, sphere.radius, motion);
    case kPrimParticle:
        return root->intersectParticle(*this);
    case kPrimTree:
        return root->intersectAIBVT(*this, tree);
    default:
        return root->intersectAABB(*this, sweptBox);
    }
}

bool CCollisionInfo::intersectCollisionMesh(const CCollisionMesh* collisionMesh)
{
    // A missing mesh or tree is a miss, and intersectBVT does the same for a missing root.
    if (collisionMesh == nullptr || collisionMesh->tree == nullptr) {
        return false;
    }
    return intersectBVT(collisionMesh->tree->root);
}

bool CCollisionInfo::intersectSphere(const CVector& centre, float radius)
{
    switch (primitiveType) {
    case kPrimRay: {
        const CVector toCentre = centre - ray.start;
        const float distanceSq = toCentre.lengthSq();
        const float radiusSq = radius * radius;
        if (radiusSq - distanceSq > 0.0f) {
            // A ray starting inside hits at once, whatever it found before.
            updateIntersectT(0.0f);
            SCollisionResult* const result = recordSlot(kSetSource, "Invalid interesection point.\n");
            result->point = ray.start;
            result->normal = ray.dir * -1.0f;
            return true;
        }
        // b is the distance along the ray to the point nearest the centre, and disc is the square
        // of half the chord. With the centre 5 ahead and radius 1, b is 5, disc is 25 + 1 - 25 = 1
        // and k is 4; a ray of length 8 then hits at t = 0.5.
        const float b = toCentre.dotProduct(ray.dir);
        const float disc = b * b + radiusSq - distanceSq;
        // The start is not inside here, so a negative b means the sphere lies behind the ray.
        if (b < 0.0f || disc < 0.0f) {
            return false;
        }
        const float k = b - sqrtf(disc);
        // k is a distance while maxT is a fraction of the ray, hence the scaling by the length.
        if (k < 0.0f || !(k < maxT * ray.length)) {
            return false;
        }
        const float t = k / ray.length;
        const CVector point = ray.start + ray.delta * t;
        CVector normal = point - centre;
        normal.normalize();
        updateIntersectT(t);
        SCollisionResult* const result = recordSlot(kSetSource, "Invalid interesection point.\n");
        result->point = point;
        result->normal = normal;
        return true;
    }
    case kPrimMovingSphere:
    case kPrimMovingSphereAlt:
        return sphereSweepSphere(sphere, centre, radius);
    case kPrimMovingCapsule: {
        if (trivialRejectSphere(centre, radius)) {
            return false;
        }
        // The capsule is swept as its two end spheres and the wall between them. capsule.axis
        // carries the full length, so adding it to the origin gives the far end.
        bool hit = sphereSweepSphere(baseSphere(capsule.origin, capsule.radius), centre, radius);
        hit = sphereSweepSphere(baseSphere(capsule.origin + capsule.axis, capsule.radius), centre, radius) || hit;
        return tubeSweepSphere(capsule, baseSphere(centre, radius)) || hit;
    }
    case kPrimMovingTube:
        return tubeSweepSphere(cylinder, baseSphere(centre, radius));
    case kPrimSphere:
    case kPrimKernelSphere:
        return spherePenetrateSphere(sphere, centre, radius);
    default:
        return false;
    }
}

bool CCollisionInfo::intersectCapsule(const CVector& a, const CVector& b, float radius)
{
    CBoundingBox3D bounds;
    bounds.setEmpty();
    bounds.add(a);
    bounds.add(b);
    // Growing the box of the two end points by the radius covers both the wall and the round ends.
    bounds.expand(radius);
    if (trivialRejectBox(bounds)) {
        return false;
    }
    // Spheres at rest need no split into parts: the nearest point of the segment gives the depth
    // directly.
    if (primitiveType == kPrimSphere || primitiveType == kPrimKernelSphere) {
        return spherePenetrateCapsule(sphere, a, b, radius);
    }
    // The end sphere and the wall run on a copy, so that only the nearest of the three parts keeps
    // its hits.
    bool hit = intersectSphere(a, radius);
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const part = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(part, __FILE__, __LINE__);
    *part = *this;
    hit = part->intersectSphere(b, radius) || hit;
    // Only a strictly earlier hit replaces the query, so ties stay with the earlier part. If the
    // sphere at a hits at 0.6 and the one at b at 0.4, the query takes over the copy and the wall
    // is tested from 0.4. Otherwise the copy is reset, so the wall starts from the winner either
    // way.
    if (part->maxT < maxT) {
        *this = *part;
    } else {
        *part = *this;
    }
    hit = part->intersectCylinder(a, b, radius) || hit;
    if (part->maxT < maxT) {
        *this = *part;
    }
    return hit;
}

// Tests the wall alone and leaves the flat ends out; intersectCapsule adds spheres at both ends
// for its own shape. Types other than the moving sphere, capsule, tube and the ray get a miss.
bool CCollisionInfo::intersectCylinder(const CVector& a, const CVector& b, float radius)
{
    const SCollisionTube tube = tubeBetween(a, b, radius);
    switch (primitiveType) {
    case kPrimMovingSphere:
        return sphereSweepTube(sphere, tube);
    case kPrimMovingCapsule: {
        bool hit = sphereSweepTube(baseSphere(capsule.origin, capsule.radius), tube);
        hit = sphereSweepTube(baseSphere(capsule.origin + capsule.axis, capsule.radius), tube) || hit;
        return tubeSweepTube(capsule, a, b, radius) || hit;
    }
    case kPrimMovingTube:
        return tubeSweepTube(cylinder, a, b, radius);
    case kPrimRay:
        return rayIntersectTube(ray, tube);
    default:
        return false;
    }
}
