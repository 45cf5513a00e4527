/*
 * Remembers the leaves each geom's box last met in a fixed ring of slots, linked both ways: the
 * geom stores a slot index and the slot stores its owner.
 */
#include "world/bounding_volume_tree.h"

#include "physics/geom.h"

SGeomCache CBoundingVolumeNode::geomCache;

void SGeomCache::reset()
{
    nextSlot = 0;
    for (SGeomData& slot : slots) {
        slot.owner = nullptr;
    }
}

void SGeomCache::update(dxGeom* geom, const CBoundingBox3D& box, CBoundingVolumeNode* const* leaves, int n)
{
    if (n > kMaxLeaves) {
        if (geom->levelCacheSlot != -1) {
            slots[geom->levelCacheSlot].owner = nullptr;
        }
        geom->levelCacheSlot = -1;
        return;
    }
    if (geom->levelCacheSlot == -1) {
        const int index = nextSlot;
        // After slot 1023 comes slot 0 again.
        nextSlot = (nextSlot + 1) % kSlotCount;
        SGeomData& taken = slots[index];
        if (taken.owner != nullptr) {
            // The evicted geom must forget its index, or it would go on using a slot that now
            // lists another geom's leaves.
            taken.owner->levelCacheSlot = -1;
        }
        geom->levelCacheSlot = index;
    }
    SGeomData& slot = slots[geom->levelCacheSlot];
    slot.owner = geom;
    slot.box = box;
    slot.leafCount = n;
    for (int i = 0; i < n; ++i) {
        slot.leaves[i] = leaves[i];
    }
}

void CBoundingVolumeNode::releaseGeom(dxGeom* geom)
{
    if (geom->levelCacheSlot != -1) {
        geomCache.slots[geom->levelCacheSlot].owner = nullptr;
    }
}

void CBoundingVolumeNode::resetGeomCache()
{
    geomCache.reset();
}
