// Separating-axis tests of the narrow phase: triangle against triangle (now, or with one moving
// along a straight path), a moving box against a triangle with its contact set, and the axis of
// least penetration of a cylinder into a triangle. Moving tests take times as fractions of the
// caller's motion; each axis gives the interval of times in which the projections overlap, and the
// axis that last raised the first-contact time decides how the contact points are built. Stack
// only, no allocation.
#pragma once

#include "collision/collide_records.h"
#include "collision/collision_primitives.h"
#include "sdk/types.h"

// How a primitive projects onto one axis.
struct SContactConfig {
    enum {
        kTriFace = 2,
        kTriEdgeVertex = 3,
        kTriVertexEdge = 4,
        kTriVertexVertex = 5,
        kBoxFace = 6,
        kBoxEdge = 7,
        kBoxVertex = 8,
    };

    // Which features sit at min and max (the enum above).
    s32 map;
    // A triangle's vertices sorted by projection in 0..2; a box's feature at min in 0..3 (an edge in
    // 0..1, a vertex in 0) and at max in 4..7 (an edge in 6..7, a vertex in 7).
    s32 index[8];
    float min;
    float mid;
    float max;
};

// The state of a moving separating-axis search between primitive 0 and primitive 1.
struct SPrimPrimAS {
    SContactConfig config0;
    SContactConfig config1;
    // 0: primitive 1's max met primitive 0's min; 1: the other way; 2: no axis raised the first time.
    s32 side;
    float tFirst;
    float tLast;
    // The axis that last raised tFirst, as tested.
    CVector axis;
};

struct SBoxTriAS : SPrimPrimAS {
    const SEdgeTri* triangle;
    const SBaseBox* box;
};

struct STriTriAS : SPrimPrimAS {
    const SEdgeTri* tri0;
    const SEdgeTri* tri1;
};

// The axis of least penetration of a cylinder into a triangle.
struct SAxisResult {
    enum {
        kTriNormal = 1,
        kCylinderAxis = 2,
        kCylinderAxisNegated = 3,
        kRimEdge = 4,
        kClosestPoints = 5,
        kPiercedEdge = 6,
        kEdgeInAxisPlane = 7,
    };

    CVector axis;
    float depth;
    // Set for types 4, 5 and 6 only.
    CVector point;
    s32 type;
    // The triangle's edge or corner flag of the feature that gave the axis (types 4 to 7), 0 when the
    // axis came from the face or the cylinder: a clear flag there means the axis is a neighbour's.
    u32 feature;
};

// True when no separating axis exists; touching counts as separated and short axes are skipped.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b);
// True when a, moved by t motion against the fixed b, meets b for some t in [0, tMax]; the first and
// last contact times are written only then (either pointer may be null).
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, float* tFirstOut,
                float* tLastOut);
// 1 with the contact points and both times when a, moving, meets b within tMax; else 0.
int intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* motion, float tMax, SCollidePointList& out,
                    float* tFirstOut, float* tLastOut);
// Builds the contact points from the axis that gave the first contact; motion is not read.
void findTriTriContactSet(SCollidePointList& out, STriTriAS& as, const float* motion);
// The box moves by motion relative to the triangle. 0: no contact up to tMax; 1: contact at
// *tFirstOut with out filled; 2: the two already overlap, out untouched.
int intersectTriBox(const SEdgeTri& triangle, const SBaseBox& box, const float* motion, float tMax,
                    SCollidePointList& out, float* tFirstOut, float* tLastOut);
// Contact points with the box moved to the first-contact time, every normal from the triangle to
// the box.
void findBoxTriContactSet(SCollidePointList& out, SBoxTriAS& as, const float* motion);

// Narrows [tFirst, tLast] by one axis; false when the axis proves no contact within [0, tMax].
// motion is primitive 1's relative to primitive 0; the axis need not be unit length.
bool axisTest(float& tFirst, float& tLast, const float* motion, const float* axis, float min0, float max0,
              float min1, float max1, float tMax);
// As axisTest, recording the configurations of the axis that raises tFirst (the earlier axis keeps
// the record on equal times).
bool axisFind(SPrimPrimAS& as, const float* motion, const float* axis, const SContactConfig& c0,
              const SContactConfig& c1, float tMax);
void getTriConfig(SContactConfig& out, const SCollisionTri& triangle, const float* axis);
void getBoxConfig(SContactConfig& out, const SBaseBox& box, const float* axis);

// False when some axis separates the cylinder from the triangle; else true with the axis of least
// penetration.
bool findAxisTriCyl(SAxisResult& out, const SSpaceTri& triangle, const SCollisionCylinder& cyl);
// False for a degenerate triangle, whose normal becomes zero.
bool computeNormal(SCollisionTri& triangle);
