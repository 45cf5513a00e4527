// The convex hull geom: a closed convex polyhedron given as vertices and outward (counter-clockwise
// seen from outside) triangles. At creation the triangles are merged into polygonal faces, the
// distinct edge directions are collected and a centre deep inside is searched, with its distance to
// the nearest face; the collision query's hull tests work on these data. The colliders turn the hull
// into a hull query, run its penetration test against the other geom and copy the hits into
// contacts. The mass of a closed triangle mesh is here too.
#pragma once

#include "collision/collision_primitives.h"
#include "foundation/math/vector.h"
#include "physics/geom.h"

class CCollisionInfo;
struct Mass;
struct SCollisionResult;

// A hull query writes at most this many contacts, whatever the caller asks for.
const int kConvexMaxContacts = 12;
// What a creation message buffer must hold.
const int kConvexMessageSize = 128;

// Limits of the hull data: vertex indices are 8 bits, and the creation's working records are fixed
// arrays. A mesh beyond them is refused, and so is one whose triangles use vertex 255: that index
// ends a face's list and stands for "no vertex" in the hull's edge look-ups.
const int kConvexMaxVerts = 256;
const int kConvexMaxFaces = 36;
const int kConvexMaxFaceEdges = 28;
const int kConvexMaxEdgeClasses = 48;
const int kConvexMaxClassMembers = 16;

class dxConvex : public dxGeom {
public:
    explicit dxConvex(dxSpace* space);
    ~dxConvex() override;
    // The offset transform's update when the geom has one, then the placement at its own pose.
    void computeAABB() override;
    // Places the hull at the 3x4 rotation and position: world vertices, world centre and bounds.
    void computeAABB(const float* R, const float* p);

    // Rebuilds every hull datum from the mesh. Two nearly co-linear edges of a face set *error and
    // leave a message, the hull still built; a mesh beyond the limits sets *error with a message
    // naming the limit and leaves the hull empty. message holds kConvexMessageSize chars.
    void setParams(const float* vertices, int vertexCount, const unsigned short (*triangles)[3], int triangleCount,
                   char* message, bool* error);
    // Moves the placed hull by delta without placing it again.
    void shiftWorld(const CVector& delta);

    CVector localCentre;
    CVector worldCentre;
    // From the local centre to the nearest face plane; also the hull's tunnelling radius.
    float minDistOut;
    CVector* localVerts;
    // One block: the world vertices, then the faces, then the edges.
    CVector* worldVerts;
    int vertexCount;
    unsigned char (*faces)[kHullFaceVertMax];
    int faceCount;
    SCollisionConvexHull::SEdge* edges;
    int edgeCount;

private:
    void release();
};

// The caller clears *error first. The caller's arrays are not kept.
dxGeom* CreateConvex(dxSpace* space, const float* vertices, int vertexCount, const unsigned short* triangles,
                     int triangleCount, char* message, bool* error);

// The placed vertices and centre, or the geom's own (local) ones, with the faces and edges.
void GeomConvexGetParams(const dxGeom* geom, CVector*& vertices, int& vertexCount,
                         unsigned char (*&faces)[kHullFaceVertMax], int& faceCount, SCollisionConvexHull::SEdge*& edges,
                         int& edgeCount, CVector& centre);
void GeomConvexGetParamsLocal(const dxGeom* geom, CVector*& vertices, int& vertexCount,
                              unsigned char (*&faces)[kHullFaceVertMax], int& faceCount,
                              SCollisionConvexHull::SEdge*& edges, int& edgeCount, CVector& centre);
float GeomConvexMinDistOut(const dxGeom* geom);

// The signed volume a mesh of triangles closes: positive for outward triangles, 0 for a flat mesh and
// negative for one turned inside out.
float convexMeshVolume(const float* vertices, const unsigned short* triangles, int triangleCount);
// Mass properties of a closed mesh of outward triangles at density 1: centre, and inertia about
// the centre. Degenerate triangles are skipped.
void massUniformDensityConvex(Mass* mass, const float* vertices, int vertexCount, const unsigned short* triangles,
                              int triangleCount);
void MassSetConvex(Mass* mass, float density, const float* vertices, int vertexCount, const unsigned short* triangles,
                   int triangleCount);
void MassSetConvexTotal(Mass* mass, float total, const float* vertices, int vertexCount,
                        const unsigned short* triangles, int triangleCount);

// Makes the query the geom's hull query for the kernel with the given 12 results, every actor left
// out. Always true.
bool setupInfoConvex(CCollisionInfo& query, SCollisionResult* results, dxGeom* geom);
// Copies the valid ones of the query's first 12 results into contacts, depth as |t|, with the
// ground type and first user index. The bool is not read.
int processContactList(CCollisionInfo* query, dxGeom* o1, dxGeom* o2, ContactGeom* contact, int skip, bool unused);

// The colliders of a hull (o1) with another geom (o2). They write up to kConvexMaxContacts contacts
// whatever the flags ask; callers give room for that many. The plane is n . x = d.
int CollideConvexConvex(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideConvexCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
// The cylinder as its prism hull, placed at the cylinder's pose.
int CollideConvexCylinder(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideConvexBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideConvexSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
int CollideConvexPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contact, int skip);
