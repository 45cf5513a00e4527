// Bounding-volume trees of the level. For now only the cache of tree leaves that the physics kernel
// keeps per geom: a geom holds the index of its slot, and the slot remembers the leaves its box met
// last time.
#pragma once

#include "foundation/math/bounding_box.h"
#include "sdk/types.h"

class CBoundingVolumeNode;
class dxGeom;

struct SGeomData {
    // Null while the slot is free.
    dxGeom* owner;
    CBoundingBox3D box;
    s32 leafCount;
    CBoundingVolumeNode* leaves[8];
};

struct SGeomCache {
    static const int kSlotCount = 1024;
    static const int kMaxLeaves = 8;

    // Every slot free; geoms keep their indices, which then name slots they no longer own.
    void reset();
    // Stores a listing for the geom, taking the next slot (round robin) when it has none. A listing
    // of more than kMaxLeaves leaves is not cached, and the geom gives up its slot.
    void update(dxGeom* geom, const CBoundingBox3D& box, CBoundingVolumeNode* const* leaves, int n);

    s32 nextSlot;
    SGeomData slots[kSlotCount];
};

class CBoundingVolumeNode {
public:
    // Frees the geom's cache slot when it holds one; the geom destructor calls it.
    static void releaseGeom(dxGeom* geom);
    static void resetGeomCache();

    static SGeomCache geomCache;
};
