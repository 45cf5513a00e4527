// The static structures the broad phase builds over a loaded level. The quadtree splits the level's
// ground plan into a full 16 x 16 grid five levels deep and files every registered box in the
// deepest node whose quadrant holds it, so a new box finds the boxes it overlaps without walking all
// of them. The embedded octree places up to 31 marker end points per axis across the level in the
// sorted lists, so an insertion starts its walk near its place.
#pragma once

#include "physics/sweep_objects.h"
#include "sdk/types.h"

class CBoundingBox3D;

struct SQuadnode {
    SQuadnode();

    // The build keeps floats in the key fields until it converts them.
    void setBoundingBoxF(const CBoundingBox3D& box);
    void setCenterF(const CBoundingBox3D& box);
    float wCenterF(int axis) const;
    bool isLeaf() const { return child[0] == -2; }

    // Child j covers the +x half when bit 0 of j is set and the +z half when bit 1 is.
    s16 child[4];
    // Minimum x, y, z, then maximum x, y, z.
    u32 box[6];
    u32 center[3];
    CSweepAABB* objects;
};

// The parent box with x and z cut at the centre for child j; y is never split.
CBoundingBox3D computeChildBoundingBox(int j, const CBoundingBox3D& parent, const float* center);

class CQuadtree {
public:
    static const int kLevels = 5;
    static const int kNodeCount = 341;

    CQuadtree();
    ~CQuadtree();

    void init(const CBoundingBox3D& levelBox);
    // Unfiles every box, frees the nodes and leaves the tree empty.
    void free();
    int buildFullTree(int index, int level, const CBoundingBox3D& box);
    // Files the box; with keepIfInside a box still inside its node stays where it is. Without a tree
    // nothing is filed.
    void addObject(CSweepAABB* box, bool keepIfInside);
    // Pairs a new box with every filed box it overlaps and may pair with.
    void intersectObject(const CSweepAABB* box);
    bool exists() const { return nodes != nullptr; }

    s32 nodeCount;
    SQuadnode* nodes;
    s32 root;
    s32 levels;
};

class CEmbeddedOctree {
public:
    static const int kMaxMarkers = 31;
    static const int kMarkerSpacing = 50;

    struct SEntry {
        u32 key;
        SEndpoint* marker;
    };

    // Places the markers over the quadtree's root box and links them into fresh axis lists.
    void init();
    void insertValues(int axis, int index, const float* values, int* cursor);
    void validate(int axis, int index, float* last) const;
    // The last marker of the axis whose key is not above the key, or null.
    SEndpoint* floorMarker(int axis, u32 key) const;
    static int leftChild(int i) { return 2 * i + 1; }
    static int rightChild(int i) { return 2 * i + 2; }

    s32 count[3];
    SEntry tree[3][kMaxMarkers];
    // Marker k holds the k-th value of every axis.
    SEndpoint markers[kMaxMarkers];
};

extern CQuadtree quadtree;
extern CEmbeddedOctree embeddedOctree;
