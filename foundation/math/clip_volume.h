// A convex region as up to 16 slabs: a point is inside when, for every slab, its distance along
// the slab's unit direction lies between the slab's minimum and maximum. Two opposite sides per
// slab let a box or a frustum fit in 3 to 6 slabs.
#pragma once

#include "foundation/math/vector.h"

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

    // Only the first numSlabs entries mean anything.
    int numSlabs;
    SClipSlab slabs[kMaxSlabs];
};

static_assert(sizeof(SClipSlab) == 20, "a slab is a direction and two distances");
