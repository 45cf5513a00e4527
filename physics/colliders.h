// The colliders of the sphere, box, capsule and plane shapes, and the box helpers they share with
// the box-against-triangles query. Each collider writes at most its limit of contacts, stride bytes
// apart, with the normal pointing towards o1, and returns the number written.
#pragma once

class dxGeom;
struct ContactGeom;

int CollideSphereSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
int CollideSphereBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
int CollideSpherePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
// Up to the flags' limit, at most 8.
int CollideBoxBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
// Up to 3; a limit of 0 counts as 1.
int CollideBoxPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
int CollideCapsuleSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
// 2 only when the flags allow 2.
int CollideCapsuleCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
// Up to 2 whatever the flags say: callers give room for two. A flat-lying depth below -0.001 is
// reported as it is, negative.
int CollideCapsuleBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);
// 2 only when the flags allow 2.
int CollideCapsulePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride);

// The separating-axis core of box against box: positions and depths of the contacts, and the normal
// pointing from box 1 towards box 2, its depth and the winning axis code (1-6 faces, 7-15 edges).
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2, const float* side2,
           float* normal, float* depth, int* code, int maxContacts, ContactGeom* contacts, int stride);
// Chooses m of n 2D points spread evenly around their polygon, starting with point i0.
void cullPoints(int n, const float* points, int m, int i0, int* chosen);
// Clips the quad (4 corners, x and y) to the rectangle of half sizes h; up to 8 points.
int intersectRectQuad(const float* h, const float* quad, float* out);
// Clips the segment to the solid box of half sides e; false leaves the ends as they were.
bool clipSegToBox(float* p0, float* p1, const float* centre, const float* R, const float* e);
// Clips the centred segment to the slab |x . axis| <= e; 0 when nothing lies inside.
int clipSegToBoxAxis(float* q0, float* q1, const float* axis, float e);
