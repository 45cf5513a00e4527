// The collision triangle: the element of every triangle list, gather array and result copy.
// Row k holds vertex k's x, y, z and then the k-th component of the unit normal, so the normal
// rides in the fourth float of the three rows.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

// Edge k runs from vertex k to vertex k + 1 (cyclic). A set edge or vertex flag marks a feature the
// triangle reports by itself; a clear one is shared with a neighbour.
constexpr u32 kTriEdgeFlag0 = 0x01;
constexpr u32 kTriVertexFlag0 = 0x08;
constexpr u32 kTriAllFlags = 0x3F;

struct SCollisionTri {
    CVector vertex(int k) const { return CVector(v[k][0], v[k][1], v[k][2]); }
    void setVertex(int k, const CVector& p)
    {
        v[k][0] = p.x;
        v[k][1] = p.y;
        v[k][2] = p.z;
    }
    CVector normal() const { return CVector(v[0][3], v[1][3], v[2][3]); }
    void setNormal(const CVector& n)
    {
        v[0][3] = n.x;
        v[1][3] = n.y;
        v[2][3] = n.z;
    }
    // Loose vertices, flags 0x3F and the computed normal.
    void set(const CVector& a, const CVector& b, const CVector& c);

    // False for a degenerate triangle, whose normal becomes zero.
    bool computeNormal();
    // True when an edge is under half an inch, the area under half a square inch, or the stored
    // normal is far from unit length.
    bool isSuspicious() const;
    // Whether p, taken to lie in the triangle's plane, is inside; edges and vertices count as inside.
    bool containsPoint(const CVector& p) const;

    float v[3][4];
    u32 flags;
};

// Which of two triangles sharing an unflagged edge claims a point on it: the one in which the edge
// runs from start to end with end greater, comparing x, then y, then z (equal counts as greater).
bool ownsEdge(const CVector& start, const CVector& end);

static_assert(sizeof(SCollisionTri) == 52, "SCollisionTri is twelve floats and a flag word");
