// A convex region as up to 16 slabs: a point is inside when, for every slab, its distance along
// the slab's unit direction lies between the slab's minimum and maximum. Two opposite sides per
// slab let a box or a frustum fit in 3 to 6 slabs.
#pragma once

#include "foundation/math/vector.h"

class CBoundingBox3D;
class CConvexPolyhedron;
class CMatrix;

struct SClipSlab {
    CVector direction;
    float minimum;
    float maximum;
};

class CClipVolume {
public:
    static constexpr int kMaxSlabs = 16;

    // No slabs: the volume accepts everything.
    CClipVolume() : numSlabs(0) {}

    // One slab no point can be inside, so every test rejects, the origin included.
    void setEmpty();
    // Three slabs along x, y and z; an inverted box gives the empty volume.
    void setToBox(const CBoundingBox3D& box);
    // At most 16 slabs approximating the solid, thin ones at right angles preferred; false (and the
    // empty volume) for a solid without faces or thickness.
    bool setup(const CConvexPolyhedron& solid);
    // 1 wholly inside, 0 partly, -1 wholly outside (touching a bound from outside is outside).
    int classifyBox(const CBoundingBox3D& box) const;
    // True when the box, given in the orientation's frame (its columns are the box's axes) and moved
    // to origin, is certainly outside. Corners exactly on a bound never reject.
    bool trivialRejectOrientedBox(const CVector& origin, const CMatrix& orientation, const CBoundingBox3D& box) const;
    // True when the sphere lies wholly outside a slab (at or beyond a bound by its radius).
    bool rejectsSphere(const CVector& centre, float radius) const;

    // Only the first numSlabs entries mean anything.
    int numSlabs;
    SClipSlab slabs[kMaxSlabs];
};

static_assert(sizeof(SClipSlab) == 20, "a slab is a direction and two distances");
