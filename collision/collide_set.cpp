// The query against triangle lists and level trees.
#include "collision/collision_info.h"

#include "collision/collision_tri.h"
#include "world/bounding_volume_tree.h"

#include <algorithm>

namespace {

constexpr float kMissSeparation = 3.4028235e38f;

// Whether the type skips the triangles its box cannot reach before testing them.
bool rejectsByBox(ECollisionPrimitiveType type)
{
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

// All three corners on the outer side of one face of the box, the face itself included.
bool outsideBox(const SCollisionTri& tri, const CBoundingBox3D& box)
{
    static const int kAxes[3] = {0, 2, 1};
    for (int axis : kAxes) {
        if (tri.v[0][axis] <= box.min[axis] && tri.v[1][axis] <= box.min[axis] && tri.v[2][axis] <= box.min[axis]) {
            return true;
        }
        if (tri.v[0][axis] >= box.max[axis] && tri.v[1][axis] >= box.max[axis] && tri.v[2][axis] >= box.max[axis]) {
            return true;
        }
    }
    return false;
}

// How far apart the box and the triangle's bounds are on the axis that parts them most; 0 or more
// when they do not overlap strictly.
float boundsSeparation(const CBoundingBox3D& box, const SCollisionTri& tri)
{
    float separation = -kMissSeparation;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = std::min(tri.v[0][axis], std::min(tri.v[1][axis], tri.v[2][axis]));
        const float hi = std::max(tri.v[0][axis], std::max(tri.v[1][axis], tri.v[2][axis]));
        separation = std::max(separation, std::max(box.min[axis] - hi, lo - box.max[axis]));
    }
    return separation;
}

}  // namespace

bool SCollisionInfoODE::intersectTriListODE(const SCollisionTri* tris, int count)
{
    if (count <= 0) {
        return false;
    }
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
        hit = penetrateTriangleODE(tris[i]) || hit;
    }
    return hit;
}

bool SCollisionInfoODE::penetrateTriangleODE(const SCollisionTri& /*triangle*/)
{
    // The kernel's penetration tests and the contact list they feed are not part of this query yet.
    return false;
}

bool CCollisionInfo::trivialRejectSphereRay(const CVector& centre, float radius) const
{
    const CVector toCentre = centre - ray.start;
    const float distanceSq = toCentre.dotProduct(toCentre);
    const float radiusSq = radius * radius;
    if (radiusSq > distanceSq) {
        return false;
    }
    const float b = toCentre.dotProduct(ray.dir);
    if (b < 0.0f || b * b + radiusSq - distanceSq < 0.0f) {
        return true;
    }
    const float reach = ray.length * maxT;
    return b > reach && b * b + radiusSq - distanceSq < (b - reach) * (b - reach);
}

bool CCollisionInfo::trivialRejectSphere(const CVector& centre, float radius) const
{
    return !sweptBox.intersectsSphere(centre, radius);
}

bool CCollisionInfo::intersectTriList(const SCollisionTri* tris, int count)
{
    if (primitiveType > kPrimMovingMeshAlt) {
        return false;
    }
    bool hit = false;
    const bool boxed = rejectsByBox(primitiveType);
    for (int i = 0; i < count; ++i) {
        if (boxed && outsideBox(tris[i], sweptBox)) {
            continue;
        }
        if (primitiveType != kPrimGatherTris) {
            context.triIndex = i;
        }
        if (!intersectTriangle(tris[i])) {
            continue;
        }
        hit = true;
        if (stopAtFirstHit || (primitiveType == kPrimGatherTris && gatherCount >= gatherCapacity)) {
            break;
        }
    }
    context.triIndex = -1;
    return hit;
}

bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* root)
{
    if (root == nullptr) {
        return false;
    }
    switch (primitiveType) {
    case kPrimRay:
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
