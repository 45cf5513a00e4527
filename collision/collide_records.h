// The plain records the narrow phase passes between its tests: triangles with their edge vectors
// and edge planes, the point list in which contact polygons are built and clipped, and the
// segment, oriented box and quadrilateral bases of the primitives. All live on the caller's stack.
#pragma once

#include "collision/collision_tri.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

struct SCollisionBox;

// A triangle with its edge vectors: edge 0 = v1 - v0, edge 1 = v2 - v1, edge 2 = v0 - v2. The fourth
// float of each edge row means nothing. Whoever fills the triangle fills the edges.
struct SEdgeTri : SCollisionTri {
    CVector getEdge(int k) const { return CVector(edge[k][0], edge[k][1], edge[k][2]); }
    void setEdge(int k, const CVector& e)
    {
        edge[k][0] = e.x;
        edge[k][1] = e.y;
        edge[k][2] = e.z;
        edge[k][3] = 0.0f;
    }
    // Recomputes the three edges from the vertices.
    void computeEdges();

    float edge[3][4];
};

// A triangle with its inward edge planes: normal . p >= distance on the inner side of edge k.
struct SSpaceTri : SEdgeTri {
    // Edges and edge planes from the vertices and the stored normal.
    void computeEdgePlanes();

    float edgePlane[3][4];
};

// Two clipped 16-vertex hull faces can reach 32 points, so the list holds that many.
constexpr int kCollidePointListCapacity = 32;

// A contact polygon or point list with one contact normal per point.
struct SCollidePointList {
    SCollidePointList() = default;
    // The segment from a to b as a list of two points; the normals are left as they are.
    SCollidePointList(const CVector& a, const CVector& b) : count(2)
    {
        point[0] = a;
        point[1] = b;
    }
    // The four corners of box face face, in a loop around it; the normals are left as they are.
    SCollidePointList(const SCollisionBox& box, int face);
    // The indexed vertices in order (a hull face's loop); a count past the capacity is cut to it.
    SCollidePointList(const unsigned char* indices, int n, const CVector* vertices)
        : count(n < kCollidePointListCapacity ? n : kCollidePointListCapacity)
    {
        for (int i = 0; i < count; ++i) {
            point[i] = vertices[indices[i]];
        }
    }

    void add(const CVector& p, const CVector& n)
    {
        point[count] = p;
        normal[count] = n;
        ++count;
    }

    s32 count;
    CVector point[kCollidePointListCapacity];
    CVector normal[kCollidePointListCapacity];
};

// A point list whose edgeMask bit k marks point k as cut against an edge whose edge flag was clear;
// the normals are not maintained.
struct SCollidePointListValid : SCollidePointList {
    SCollidePointListValid() = default;
    // The segment from a to b with no point cut yet.
    SCollidePointListValid(const CVector& a, const CVector& b) : SCollidePointList(a, b), edgeMask(0) {}

    u32 edgeMask;
};

struct SBaseSeg {
    CVector origin;
    // From the origin to the other end, not normalised.
    CVector dir;
};

// An oriented box: three unit axes with their half-extents, then the centre. Vertex k is
// centre + sum of +-extent_a * axis_a, plus for axis a when bit a of k is set.
struct SBaseBox {
    struct SAxis {
        CVector dir;
        float extent;
    };

    SAxis axes[3];
    CVector centre;
};

// A quadrilateral clip region, corners consecutive around it.
struct SBaseRect {
    CVector corner[4];
};
