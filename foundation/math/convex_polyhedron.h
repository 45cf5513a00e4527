// A convex solid as a winged-edge model. The renderer builds one from a frustum or a box, clips it
// by planes or grows it toward points, and turns the faces back into clip planes. Every operation
// keeps the model closed and convex with outward normals; a clip that leaves nothing empties it.
#pragma once

#include "foundation/math/winged_edge.h"

class CClipVolume;

class CConvexPolyhedron : public CWingedEdgeModel {
public:
    // Keeps n . p <= d. False when nothing remains (the polyhedron is then empty). Vertices within
    // 0.001 |d| + 0.01 of the plane count as on it.
    bool intersectHalfSpace(const CVector& n, float d);
    // Keeps every normals[i] . p <= distances[i]; false as soon as nothing remains.
    bool intersectHalfSpaces(int count, const CVector* normals, const float* distances);
    // Clips by both sides of every slab; false when nothing remains.
    bool intersectClipVolume(const CClipVolume& volume);
    // Grows to the convex hull of the polyhedron and p; points inside, on, or less than 0.2 outside
    // the surface change nothing.
    void addPoint(const CVector& p);

private:
    void splitCrossingEdge(SEdge* e);
    void markKeptPart(SEdge* bottom);
    SFace* buildCap(SEdge* top);
    void mergeFacesThatSee(SFace* top);
    void fanToPoint(SFace* top, const CVector& p);
};
