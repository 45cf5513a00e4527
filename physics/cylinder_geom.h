// The cylinder geom: a solid circular cylinder with flat caps, its axis the local y axis and its caps
// at plus and minus half its length along it. Every cylinder owns a prism hull of 4 to 16 sides,
// built at creation in no space and without a body, through which it meets convex hulls. The
// helpers that all cylinder colliders share live here too: the cylinder as a collider sees it, its
// interval on a direction, and point, segment and cylinder clipping.
#pragma once

#include "foundation/math/vector.h"
#include "physics/geom.h"

class dxSpace;

class dxCylinder : public dxGeom {
public:
    dxCylinder(dxSpace* space, float radius, float length);
    // Destroys the hull with the cylinder.
    ~dxCylinder() override;
    // The offset transform's update when the geom has one, then the box around the cylinder's own
    // box of half sides (r, h, r) turned by its rotation.
    void computeAABB() override;

    float radius;
    // Full length between the caps.
    float length;
    // The prism hull; it keeps the size of the creation. Convex colliders place it at the cylinder's
    // pose before each test.
    dxGeom* hull;
};

// Null when the cylinder cannot be allocated.
dxGeom* CreateCylinder(dxSpace* space, float radius, float length);
// hull may be null when the caller does not want it.
void GeomCylinderGetParams(const dxGeom* geom, float* radius, float* length, dxGeom** hull);
// Changes what the cylinder colliders and the level see, not the hull. Marks the geom moved.
void GeomCylinderSetParams(dxGeom* geom, float radius, float length);
// The number of sides of the prism hull of a cylinder of this radius.
int cylinderHullSides(float radius);

// A cylinder as its colliders see it.
struct SLocalContact_BaseCylinder {
    const float* position;
    // 3x4 rows; the axis is the second column.
    const float* rotation;
    float h;
    float r;
    float r2;
};

void setupBaseCylinder(SLocalContact_BaseCylinder& cyl, const dxGeom* geom);

// a . (column of the 3x4 matrix that starts at b).
inline float dDOT14(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[4] + a[2] * b[8];
}

// The cylinder's interval on direction, which need not be unit length.
void projectCyl(const SLocalContact_BaseCylinder& cyl, const float* direction, float& lo, float& hi);
// Keeps the part of the segment p-q where the signed distance is not negative, given dp and dq at
// its ends: 1 with p moved onto the crossing (or unchanged when dp >= 0), 0 when nothing is kept.
int clipPoint(float* p, const float* q, float dp, float dq);
// The same for both ends: the end with the negative distance moves to the crossing. 0 when both
// distances are <= 0.
int clipSeg(float* p0, float* p1, float d0, float d1);
// The parameter interval t[0]..t[1] of the segment p0-p1 inside the infinite cylinder and behind the
// plane n . x = d when a normal is given; 0 when no part of the segment is.
int clipSegToCylinder(float* t, const float* p0, const float* p1, const SLocalContact_BaseCylinder& cyl,
                      const float* planeNormal, float planeDistance);

// Kernel vectors and matrix columns as vectors.
inline CVector kernelVector(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}
inline CVector kernelColumn(const float* R, int k)
{
    return CVector(R[k], R[4 + k], R[8 + k]);
}
// The unit vector in out; false, out zero, for the zero vector.
bool unitOf(const CVector& v, CVector& out);
// The unit vector; the zero vector gives (1, 0, 0).
CVector unitOrX(const CVector& v);
// Writes contact index (stride skip) with ground type 0.
void writeCylinderContact(ContactGeom* contacts, int skip, int index, const CVector& position,
                          const CVector& normal, float depth);

// The cylinder (o1) against a sphere (one contact), a plane n . x = d (up to 3) and a capsule (one).
// The flags are not read; normals point from the other geom towards the cylinder; ground type 0.
int CollideCylS(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideCylPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideCylCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
