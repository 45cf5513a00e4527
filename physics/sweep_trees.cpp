/*
 * Builds and queries the static structures of a sweep-based broad phase, in two parts that compare
 * coordinates as integer sort keys. One global quadtree files boxes by x and z in linked lists,
 * one list per node, and finds overlap partners by walking down from the root. The other global
 * lays marker end points along the three axes, measured from the quadtree's root box. The quadtree
 * therefore has to be built first, and gSweepObjects has to be set before markers are linked or a
 * query runs.
 */
#include "physics/sweep_trees.h"

#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

CQuadtree quadtree;
CEmbeddedOctree embeddedOctree;

namespace {

const int kX = 0;
const int kZ = 2;

u32 floatBits(float f)
{
    // Copying through memcpy yields the bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    u32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float bitsFloat(u32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The node's x and z range holds the box's (touching the edge counts as inside).
bool holdsXZ(const SQuadnode& node, const CSweepAABB* b)
{
    // These are integer comparisons, so both sides must be encoded keys. The raw float bits a node
    // holds during the build would order negative coordinates wrongly.
    for (const int axis : {kX, kZ}) {
        if (node.box[axis] > b->min.key[axis] || node.box[3 + axis] < b->max.key[axis]) {
            return false;
        }
    }
    return true;
}

bool overlapsNode(const CSweepAABB* a, const CSweepAABB* b)
{
    for (int axis = 0; axis < 3; ++axis) {
        // The tests are strict, so boxes that only touch count as overlapping.
        if (a->min.key[axis] > b->max.key[axis] || b->min.key[axis] > a->max.key[axis]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// --- Nodes --------------------------------------------------------------------------------------

SQuadnode::SQuadnode() : child{-1, -1, -1, -1}, box{}, center{}, objects(nullptr) {}

void SQuadnode::setBoundingBoxF(const CBoundingBox3D& b)
{
    const float values[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    for (int i = 0; i < 6; ++i) {
        box[i] = floatBits(values[i]);
    }
}

void SQuadnode::setCenterF(const CBoundingBox3D& b)
{
    const CVector c = (b.min + b.max) * 0.5f;
    center[0] = floatBits(c.x);
    center[1] = floatBits(c.y);
    center[2] = floatBits(c.z);
}

float SQuadnode::wCenterF(int axis) const
{
    return bitsFloat(center[axis]);
}

CBoundingBox3D computeChildBoundingBox(int j, const CBoundingBox3D& parent, const float* c)
{
    // With a parent of 0 to 100 on x and z, child 2 gets x 0 to 50 and z 50 to 100. Siblings share
    // the cut plane.
    CBoundingBox3D box = parent;
    if ((j & 1) != 0) {
        box.min.x = c[0];
    } else {
        box.max.x = c[0];
    }
    if ((j & 2) != 0) {
        box.min.z = c[2];
    } else {
        box.max.z = c[2];
    }
    return box;
}

// Unlinks the box without searching the list and marks it unfiled, so a second call does nothing.
void CSweepAABB::removeFromQuadtree()
{
    if (node < 0) {
        return;
    }
    // Without a predecessor the box heads its node's list, so the node's own pointer has to move
    // on, which is possible only while the node array exists.
    if (prevInNode != nullptr) {
        prevInNode->nextInNode = nextInNode;
    } else if (quadtree.exists()) {
        quadtree.nodes[node].objects = nextInNode;
    }
    if (nextInNode != nullptr) {
        nextInNode->prevInNode = prevInNode;
    }
    // addObject relies on these being cleared: it pushes a box at the head of a list without
    // setting that box's prevInNode.
    nextInNode = nullptr;
    prevInNode = nullptr;
    node = -1;
}

// --- Quadtree -----------------------------------------------------------------------------------

CQuadtree::CQuadtree() : nodeCount(0), nodes(nullptr), root(-1), levels(0) {}

CQuadtree::~CQuadtree()
{
    delete[] nodes;
}

void CQuadtree::init(const CBoundingBox3D& levelBox)
{
    free();
    // Five full levels take 1 + 4 + 16 + 64 + 256 = 341 nodes.
    nodes = new SQuadnode[kNodeCount];
    if (nodes == nullptr) {
        GTFO("Out of memory");
    }
    nodeCount = kNodeCount;
    // buildFullTree stops its recursion on this value, so it must be set before the call.
    levels = kLevels;
    root = 0;
    buildFullTree(0, 1, levelBox);
    // Conversion waits until the whole tree stands, because the recursion reads the centres back
    // as floats. After this loop wCenterF no longer yields a coordinate.
    for (int i = 0; i < nodeCount; ++i) {
        for (u32& key : nodes[i].box) {
            key = encodeFloat(bitsFloat(key));
        }
        for (u32& key : nodes[i].center) {
            key = encodeFloat(bitsFloat(key));
        }
    }
}

void CQuadtree::free()
{
    // Records filed here must not point into the freed nodes.
    for (int i = 0; i < nodeCount; ++i) {
        // Each call moves the list head on to the next box, which is what ends the loop. That
        // works only while nodes is still set, so the array is deleted afterwards.
        while (nodes[i].objects != nullptr) {
            nodes[i].objects->removeFromQuadtree();
        }
    }
    delete[] nodes;
    nodes = nullptr;
    nodeCount = 0;
    root = -1;
    levels = 0;
}

int CQuadtree::buildFullTree(int index, int level, const CBoundingBox3D& box)
{
    SQuadnode& node = nodes[index];
    node.setBoundingBoxF(box);
    node.setCenterF(box);
    if (level == levels) {
        return index;
    }
    const float c[3] = {node.wCenterF(0), node.wCenterF(1), node.wCenterF(2)};
    for (int j = 0; j < 4; ++j) {
        // Children sit at computed places in the one array: node 0 has 1 to 4, node 1 has 5 to 8,
        // and the fifth level fills 85 to 340, well within s16.
        const int childIndex = 4 * index + 1 + j;
        buildFullTree(childIndex, level + 1, computeChildBoundingBox(j, box, c));
        nodes[index].child[j] = static_cast<s16>(childIndex);
    }
    return index;
}

void CQuadtree::addObject(CSweepAABB* b, bool keepIfInside)
{
    if (nodes == nullptr) {
        return;
    }
    // The kept node may no longer be the deepest that fits. intersectObject still finds the box,
    // since it also scans the lists of the nodes it passes through.
    if (keepIfInside && b->node >= 0 && holdsXZ(nodes[b->node], b)) {
        return;
    }
    // A box reaching outside the root's x or z range is filed at the root, whose list each query
    // scans.
    int target = root;
    if (holdsXZ(nodes[root], b)) {
        while (!nodes[target].isLeaf()) {
            const SQuadnode& node = nodes[target];
            int j = 0;
            bool straddles = false;
            for (const int axis : {kX, kZ}) {
                const int bit = axis == kX ? 1 : 2;
                // With the centre at 50, a box from 60 to 70 sets the bit and one from 10 to 40
                // leaves it clear. One from 40 to 60 straddles, as does one merely touching 50,
                // and stays in this node.
                if (b->min.key[axis] > node.center[axis]) {
                    j |= bit;
                } else if (b->max.key[axis] >= node.center[axis]) {
                    straddles = true;
                }
            }
            if (straddles || node.child[j] < 0) {
                break;
            }
            target = node.child[j];
        }
    }
    if (target == b->node) {
        return;
    }
    b->removeFromQuadtree();
    b->node = static_cast<s16>(target);
    b->nextInNode = nodes[target].objects;
    if (b->nextInNode != nullptr) {
        b->nextInNode->prevInNode = b;
    }
    nodes[target].objects = b;
}

void CQuadtree::intersectObject(const CSweepAABB* b)
{
    if (nodes == nullptr) {
        return;
    }
    CSweepObjects* const objects = gSweepObjects;
    // A pop removes one entry and adds at most four, a net gain of three per split level, so four
    // splits need at most 13 of these 24 slots.
    int stack[4 * kLevels + 4];
    int depth = 0;
    stack[depth++] = root;
    while (depth > 0) {
        const SQuadnode& node = nodes[stack[--depth]];
        for (const CSweepAABB* o = node.objects; o != nullptr; o = o->nextInNode) {
            if (overlapsNode(o, b) && objects->pairAllowed(o->id, b->id)) {
                objects->multiBody.pairs.addPair(o->id, b->id);
            }
        }
        if (node.isLeaf()) {
            continue;
        }
        // One bit per child: 0xA keeps children 1 and 3 (+x), 0x5 keeps 0 and 2, 0xC keeps 2 and 3
        // (+z), 0x3 keeps 0 and 1. Equality drops nothing, so a neighbour touching the cut is
        // still visited.
        int mask = 0xF;
        if (b->min.key[kX] > node.center[kX]) {
            mask &= 0xA;
        }
        if (b->max.key[kX] < node.center[kX]) {
            mask &= 0x5;
        }
        if (b->min.key[kZ] > node.center[kZ]) {
            mask &= 0xC;
        }
        if (b->max.key[kZ] < node.center[kZ]) {
            mask &= 0x3;
        }
        for (int j = 0; j < 4; ++j) {
            if ((mask & (1 << j)) != 0 && node.child[j] >= 0) {
                stack[depth++] = node.child[j];
            }
        }
    }
}

// --- Markers ------------------------------------------------------------------------------------

void CEmbeddedOctree::init()
{
    const SQuadnode& rootNode = quadtree.nodes[quadtree.root];
    float minimum[3];
    float spacing[3];
    const u32 lowKey = encodeFloat(-1e30f);
    for (int axis = 0; axis < 3; ++axis) {
        minimum[axis] = decodeFloat(rootNode.box[axis]);
        float extent = decodeFloat(rootNode.box[3 + axis]) - minimum[axis];
        // A level without rooms has an empty box: one marker, at its minimum.
        if (!std::isfinite(extent) || extent < 0.0f) {
            extent = 0.0f;
        }
        spacing[axis] = static_cast<float>(kMarkerSpacing);
        // Rounding up puts the last marker at or past the maximum: an extent of 120 gives three
        // steps and four markers, at 0, 50, 100 and 150 from the minimum.
        count[axis] = static_cast<int>(ceilf(extent / spacing[axis]) + 0.1f) + 1;
        if (count[axis] > kMaxMarkers) {
            count[axis] = kMaxMarkers;
            // An extent of 1600 would take 33 markers, so 31 are spread 1600 / 30, about 53.3,
            // apart.
            spacing[axis] = extent / (kMaxMarkers - 1);
        }
        for (SEntry& entry : tree[axis]) {
            entry = {lowKey, nullptr};
        }
    }
    // A marker serves all three axes, but an axis may use fewer than 31. The spare ones keep the
    // low key and null links on that axis.
    for (SEndpoint& marker : markers) {
        for (int axis = 0; axis < 3; ++axis) {
            marker.key[axis] = lowKey;
            marker.prev[axis] = nullptr;
            marker.next[axis] = nullptr;
        }
        marker.owner = nullptr;
        marker.isMax = kEndpointMarker;
    }
    for (int axis = 0; axis < 3; ++axis) {
        float values[kMaxMarkers];
        for (int k = 0; k < count[axis]; ++k) {
            values[k] = minimum[axis] + static_cast<float>(k) * spacing[axis];
        }
        int cursor = 0;
        insertValues(axis, 0, values, &cursor);
        float last = -1e30f;
        validate(axis, 0, &last);
    }
    CSweepObjects* const objects = gSweepObjects;
    objects->multiBody.resetAxisLists(&objects->sentinels[0], &objects->sentinels[1]);
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < count[axis]; ++k) {
            objects->multiBody.insertEndpoint(&markers[k], axis);
        }
    }
}

// Visiting left, self, right meets the slots in search order, so handing out ascending values one
// by one yields a search tree. With a count of 4, slots 3, 1, 0 and 2 take values 0, 1, 2 and 3.
void CEmbeddedOctree::insertValues(int axis, int index, const float* values, int* cursor)
{
    if (index >= count[axis]) {
        return;
    }
    insertValues(axis, leftChild(index), values, cursor);
    const u32 key = encodeFloat(values[*cursor]);
    tree[axis][index] = {key, &markers[*cursor]};
    markers[*cursor].key[axis] = key;
    ++*cursor;
    insertValues(axis, rightChild(index), values, cursor);
}

// Walks in the same order as insertValues, with last carrying the previous value across the calls.
// Equal neighbours pass; a falling value is fatal.
void CEmbeddedOctree::validate(int axis, int index, float* last) const
{
    if (index >= count[axis]) {
        return;
    }
    validate(axis, leftChild(index), last);
    const float value = decodeFloat(tree[axis][index].key);
    if (value < *last) {
        GTFO("Invalid BST");
    }
    *last = value;
    validate(axis, rightChild(index), last);
}

SEndpoint* CEmbeddedOctree::floorMarker(int axis, u32 key) const
{
    SEndpoint* found = nullptr;
    int i = 0;
    while (i < count[axis]) {
        // A match is remembered, then the right branch is tried for a closer one. With markers at
        // 0, 50, 100 and 150, a key for 120 matches 100, rejects 150 and returns 100.
        if (tree[axis][i].key <= key) {
            found = tree[axis][i].marker;
            i = rightChild(i);
        } else {
            i = leftChild(i);
        }
    }
    return found;
}
