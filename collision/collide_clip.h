// Clipping of contact polygons by half-spaces, segment and line clipping against hull faces and
// cylinders, projections of shapes onto an axis, circle distances, and the overflow-safe
// normalisation the whole collision code uses. Free functions without state; units are feet.
#pragma once

#include "collision/collide_records.h"
#include "collision/collision_primitives.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

// The single-precision epsilon the narrow phase uses for degenerate directions and divisions.
constexpr float kCollideEpsilon = 1.1920929e-7f;
constexpr float kCollideFloatMax = 3.40282347e38f;
constexpr float kCollideFloatMinNormal = 1.17549435e-38f;

// Normalises (x, y, z) in place and returns its former length; the zero vector stays zero and
// returns 0. Divides by the largest component first, so no square overflows or vanishes.
float collide_Normalize(float& x, float& y, float& z);

// Clipping keeps the side m . p >= d - 1.1920929e-7 |d| of a plane (m need not be unit length), so a
// point on the plane within rounding stays. Each clip adds at most one point; a result past the
// list's capacity is cut to it. A sequence of clips stops at the first plane that empties the list.

// One plane; cut points take the normal of their edge's second point. A two-point list is a segment.
void clipPolyPln(SCollidePointList& list, const float* m, float d);
// As clipPolyPln, tracking edgeMask instead of normals: a cut point's bit is set when edgeFlag is false.
void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float d, bool edgeFlag);
// Keeps the part inside the triangle's three edge planes.
void clipTri(SCollidePointList& list, const SEdgeTri& triangle);
void clipTriValid(SCollidePointListValid& list, const SEdgeTri& triangle);
// Keeps the part inside the four side planes of the rectangle.
void clipRect(SCollidePointList& list, const SBaseRect& rect);
// Keeps the part inside the box's slabs of the two axes other than faceAxis (all three for any
// other value).
void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int faceAxis);
// Keeps the part inside the hull face's side planes.
void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const unsigned char* vertexIndices,
                const SCollisionConvexHull& hull);
// Moves the segment's ends onto the side planes of the hull face, moved 0.01 outwards; false when the
// segment lies wholly outside one of them.
bool clipChSegment(CVector& a, CVector& b, int faceIndex, const SCollisionConvexHull& hull);
// The same for edge edgeIndex of the triangle, without the margin; the end flags start as the
// triangle's vertex flags and a moved end takes the edge's flag.
bool clipChSegment(CVector& a, CVector& b, bool& flagA, bool& flagB, const SCollisionTri& triangle, int edgeIndex,
                   int faceIndex, const SCollisionConvexHull& hull);
// Parameters t of the line origin + t dir where it meets the finite cylinder's caps and side; returns
// how many (0 to 2) went to params.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* params);

void projectBoxMax(const SBaseBox& box, const CVector& v, float& out);
void projectBoxMin(const SBaseBox& box, const CVector& v, float& out);
// The interval of a flat-ended cylinder on v; a tube without length gives the inverted interval.
void projectTube(const SBaseTube& tube, float vx, float vy, float vz, float& outMin, float& outMax);
void projectTri(const SCollisionTri& triangle, float vx, float vy, float vz, float& outMin, float& outMax);

// Squared distance from a point to the circle of centre c and radius r across the axis in elements 1,
// 5 and 9 of the kernel rotation rot; closest, when given, receives the circle point, or the
// float-maximum marker in every component when the point lies on the axis.
float dt2CIPT(const float* c, const float* rot, float r, float px, float py, float pz, float* closest);
// Squared distance from the segment p + t d, t in 0..1, to that circle; t and the circle point, when
// given, are written for the nearest. The float maximum, outputs untouched, when the distance has no
// stationary point.
float dt2CISG(const float* c, const float* rot, float r, const float* p, const float* d, float* closest, float* t);
