/*
 * Derives edges from the corners, and edge planes from those edges and the stored normal, which
 * must be set beforehand.
 */
#include "collision/collide_records.h"

#include "collision/collide_clip.h"

void SEdgeTri::computeEdges()
{
    for (int k = 0; k < 3; ++k) {
        setEdge(k, vertex((k + 1) % 3) - vertex(k));
    }
}

void SSpaceTri::computeEdgePlanes()
{
    computeEdges();
    const CVector n = normal();
    for (int k = 0; k < 3; ++k) {
        // Normal (0, 0, 1) and edge (1, 0, 0) give (0, 1, 0).
        CVector m = n.crossProduct(getEdge(k));
        collide_Normalize(m.x, m.y, m.z);
        edgePlane[k][0] = m.x;
        edgePlane[k][1] = m.y;
        edgePlane[k][2] = m.z;
        edgePlane[k][3] = m.dotProduct(vertex(k));
    }
}
