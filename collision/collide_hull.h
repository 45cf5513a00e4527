// Free helpers of the convex hull tests: the closest points of two segments and the depth of a hull
// vertex against one end sphere of a capsule. The hull tests themselves are members of the query,
// since they record contacts into it.
#pragma once

#include "collision/collide_clip.h"
#include "collision/collision_primitives.h"
#include "foundation/math/vector.h"

// Squared distance between p1 + s d1 and p2 + t d2 with s, t in [0, 1]; s and t of the closest
// points are written when their pointers are not null.
float sqDistSegmentSegment(const CVector& p1, const CVector& d1, const CVector& p2, const CVector& d2, float* s,
                           float* t);

// The hull's overlap with the sphere of the given radius about capsule end a, along the direction
// from vertex v to a; false when that direction is too short, when a is not the capsule's lowest
// point along it (b the other end), or when v lies on the hull's far side. vertexIndex receives the
// hull vertex reaching farthest along the direction.
bool chVertIntersectSpheres(float& depth, const CVector& a, const CVector& b, float radius, const CVector& v,
                            const CVector* verts, int& vertexIndex, const SCollisionConvexHull& hull);

// A hull record left without vertices or faces: every hull test answers it with no contact.
inline bool isEmptyHull(const SCollisionConvexHull& hull)
{
    return hull.numVerts <= 0 || hull.numFaces <= 0 || hull.verts == nullptr || hull.faceVerts == nullptr;
}

// The face planes are built on first use.
inline void readyFaces(const SCollisionConvexHull& hull)
{
    if (!hull.facesReady) {
        hull.setupConvexHullFaces();
    }
}

// The hull's extent along k, with the vertex that reaches it.
inline float maxAlong(const SCollisionConvexHull& hull, const CVector& k, int& vertex)
{
    return hull.computeIntervalMaxVert(k.x, k.y, k.z, vertex);
}

inline float minAlong(const SCollisionConvexHull& hull, const CVector& k, int& vertex)
{
    return hull.computeIntervalMinVert(k.x, k.y, k.z, vertex);
}

inline CVector normalised(CVector v)
{
    collide_Normalize(v.x, v.y, v.z);
    return v;
}
