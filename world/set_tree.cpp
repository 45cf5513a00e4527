// The set tree: the rooms' trees joined under set nodes split at the mean of the rooms' centres.
#include "collision/bounding_volume_tree.h"
#include "foundation/core/fatal.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <new>

namespace {

// The set whose rooms the build in progress links in.
const CPortalSet* sBuildingSet = nullptr;

// Both children start null because the build fills just the sides that receive rooms. A set with
// no listed room keeps its root childless, with an empty box.
CBoundingVolumeNode* newSetNode(CBoundingVolumeNode* parent, const char* message)
{
    CBoundingVolumeNode* const node = new (std::nothrow) CBoundingVolumeNode;
    if (node == nullptr) {
        GTFO("%s", message);
    }
    node->child0 = nullptr;
    node->child1 = nullptr;
    node->room = CBoundingVolumeNode::kSetNodeRoom;
    node->box.setEmpty();
    node->parent = parent;
    return node;
}

// Asks for at least one element, so a set without rooms still gets a list that can be deleted.
int* newRoomList(int count, const char* message)
{
    int* const list = new (std::nothrow) int[count > 0 ? count : 1];
    if (list == nullptr) {
        GTFO("%s", message);
    }
    return list;
}

// Stamps the room on its whole subtree, so a walk down from the set's root can tell at each node
// below the room's root which room it has entered.
void setNodeRoom(CBoundingVolumeNode* node, CRoom* room)
{
    node->room = room;
    if (node->isLeaf()) {
        return;
    }
    if (node->child0 != nullptr) {
        setNodeRoom(node->child0, room);
    }
    if (node->child1 != nullptr) {
        setNodeRoom(node->child1, room);
    }
}

}  // namespace

void CBoundingVolumeNode::buildSetBVT()
{
    buildSetBVT(gPortalSet);
}

void CBoundingVolumeNode::buildSetBVT(const CPortalSet& set)
{
    freeSetBVT();
    static const char* const kOutOfMemory = "CBoundingVolumeTree::buildSetBVT - Out of memory";
    root = newSetNode(nullptr, kOutOfMemory);
    int* const list = newRoomList(set.roomCount, kOutOfMemory);
    int listed = 0;
    for (int i = 0; i < set.roomCount; ++i) {
        // The split below writes to the root node of each room it links, so rooms with an empty
        // tree are left out here.
        if (!set.rooms[i]->tree.isEmpty()) {
            list[listed++] = i;
        }
    }
    leafCount = 0;
    maxDepth = 0;
    // The recursion reads its set from here and not from a parameter, so it must be assigned
    // before the call.
    sBuildingSet = &set;
    root->buildFromRoomListRecursive(list, listed, 0);
    sBuildingSet = nullptr;
    delete[] list;
    // Each listed room must have been linked exactly once.
    if (leafCount != listed) {
        GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
    }
}

// Splits the rooms at the mean of their centres along the longest side of their joint box. With
// centres at x 0, 10 and 50 the mean is 20: the first two go left under a new set node, the third
// goes right and is linked directly.
void CBoundingVolumeNode::buildFromRoomListRecursive(const int* roomIndices, int count, int depth)
{
    if (count <= 0) {
        return;
    }
    if (depth > maxDepth) {
        maxDepth = depth;
    }
    static const char* const kOutOfMemory = "CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory";
    const CPortalSet& set = *sBuildingSet;
    box.setEmpty();
    CVector mean(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i) {
        const CBoundingBox3D& roomBox = set.rooms[roomIndices[i]]->box;
        box.add(roomBox);
        mean += roomBox.center();
    }
    mean *= 1.0f / static_cast<float>(count);
    const CVector extent = box.max - box.min;
    int axis = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
    int* const left = newRoomList(count, kOutOfMemory);
    int* const right = newRoomList(count, kOutOfMemory);
    int leftCount = 0;
    int rightCount = 0;
    // Rooms may share a centre on the longest axis, so the other two axes are tried in turn before
    // giving up. A single room equals its own mean and goes right, which is accepted at once; this
    // happens only at the root.
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3) {
            GTFO("CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
        }
        leftCount = 0;
        rightCount = 0;
        for (int i = 0; i < count; ++i) {
            const int roomIndex = roomIndices[i];
            if (set.rooms[roomIndex]->box.center()[axis] < mean[axis]) {
                left[leftCount++] = roomIndex;
            } else {
                right[rightCount++] = roomIndex;
            }
        }
        if ((leftCount > 0 && rightCount > 0) || count == 1) {
            break;
        }
        axis = (axis + 1) % 3;
    }
    CBoundingVolumeNode** const children[2] = {&child0, &child1};
    const int* const lists[2] = {left, right};
    const int counts[2] = {leftCount, rightCount};
    for (int side = 0; side < 2; ++side) {
        if (counts[side] > 1) {
            CBoundingVolumeNode* const node = newSetNode(this, kOutOfMemory);
            *children[side] = node;
            node->buildFromRoomListRecursive(lists[side], counts[side], depth + 1);
        } else if (counts[side] == 1) {
            // The room's own root node is linked in, not a copy, so the build changes the room's
            // tree: its root gains a parent and its nodes name the room.
            CRoom* const room = set.rooms[lists[side][0]];
            CBoundingVolumeNode* const roomRoot = room->tree.root;
            *children[side] = roomRoot;
            roomRoot->parent = this;
            setNodeRoom(roomRoot, room);
            ++leafCount;
        }
    }
    delete[] left;
    delete[] right;
}
