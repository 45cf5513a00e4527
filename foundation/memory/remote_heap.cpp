/*
 * Manages a memory region through a separate table of descriptors, so the region's own bytes are
 * never read or written here. Each block in use or free is on a list in address order and in one
 * of two red-black trees: allocated blocks keyed by address, free blocks keyed by size. An
 * allocation takes the best fit from the free tree and splits off the rest; a free finds the block
 * by address, merges free neighbours and puts the result back. Unused descriptors wait on a spare
 * list. Links are table indices: 0 means none in the trees, -1 ends the lists.
 */
#include "foundation/memory/remote_heap.h"

#include "foundation/core/fatal.h"

#include <cstdint>
#include <new>

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "remheap";

// Set in sizeAndFree while a block is free, which leaves 31 bits for the size.
const s32 kFreeBit = static_cast<s32>(0x80000000u);
// Marks a descriptor on the spare list, so checkConsistency can notice one that is still in use.
const u32 kSpareAddress = 0xFFFFFFFFu;
// The largest 32-bit key, used as the upper bound at both tree roots. It is 64-bit so that a key
// plus or minus 1 cannot wrap.
const s64 kKeyLimit = 0xFFFFFFFFll;

// Leaves the block black and unattached, which is also the state the null entry must keep.
void clearTreeLinks(SRemoteHeapBlock& block)
{
    block.parent = 0;
    block.left = 0;
    block.right = 0;
    block.red = 0;
}

// Returns false whether or not the caller asked for the text, so a check can return this call
// directly.
bool fail(const char** problem, const char* text)
{
    if (problem != nullptr) {
        *problem = text;
    }
    return false;
}

} // namespace

CRemoteHeap::CRemoteHeap(const char* name, int flag)
    : alignment(1), descriptorCount(0), base(nullptr), size(0), descriptors(nullptr), firstBlock(-1),
      spareDescriptors(-1), usedBytes(0), usedBlocks(0), freeBytes(0), freeBlocks(0), spareCount(0),
      peakUsedBytes(0), peakUsedBlocks(0), allocatedRoot(0), freeRoot(0)
{
    (void)name;
    (void)flag;
}

CRemoteHeap::~CRemoteHeap()
{
    kill();
}

// The region stays the caller's and only the table is owned. A repeated init replaces the table
// and forgets all blocks of the earlier one.
void CRemoteHeap::init(void* regionBase, int regionSize, int regionAlignment, int maxBlocks)
{
    // The links are 16-bit and the rounding divides by the alignment: anything else would wrap
    // indices or divide by zero long after this call.
    if (maxBlocks < 1 || maxBlocks > kMaxBlockLimit || regionAlignment < 1 || regionSize < 0) {
        GTFO_FROM(kSource, "CRemoteHeap::init - bad layout (%d bytes, alignment %d, %d blocks)", regionSize,
             regionAlignment, maxBlocks);
    }
    delete[] descriptors;
    descriptors = nullptr;
    // One entry more than maxBlocks, because index 0 is the null entry of the trees and never
    // describes a block.
    descriptors = new (std::nothrow) SRemoteHeapBlock[maxBlocks + 1];
    if (descriptors == nullptr) {
        GTFO_FROM(kSource, "out of memory");
    }
    descriptorCount = maxBlocks + 1;
    base = static_cast<u8*>(regionBase);
    size = regionSize;
    alignment = regionAlignment;
    reset();
}

// Forgets every allocation without visiting it, so pointers handed out before are no longer known
// to the heap. Without a table it does nothing.
void CRemoteHeap::reset()
{
    if (descriptors == nullptr) {
        return;
    }
    SRemoteHeapBlock& null = descriptors[0];
    null.address = 0;
    null.sizeAndFree = 0;
    null.nextByAddress = 0;
    null.prevByAddress = 0;
    clearTreeLinks(null);

    // Entry 1 becomes a single free block over the whole region. It is black with no links, so it
    // can serve directly as the root of the free tree.
    SRemoteHeapBlock& whole = descriptors[1];
    whole.address = 0;
    whole.sizeAndFree = size | kFreeBit;
    whole.nextByAddress = -1;
    whole.prevByAddress = -1;
    clearTreeLinks(whole);

    // Chains the other entries through nextByAddress. With maxBlocks 4 there are five descriptors:
    // 0 is null, 1 the region, and the spares run 2, 3, 4, -1.
    for (int i = 2; i < descriptorCount; ++i) {
        SRemoteHeapBlock& spare = descriptors[i];
        spare.address = kSpareAddress;
        spare.sizeAndFree = 0;
        spare.nextByAddress = static_cast<s16>(i + 1 < descriptorCount ? i + 1 : -1);
        spare.prevByAddress = -1;
        clearTreeLinks(spare);
    }

    firstBlock = 1;
    spareDescriptors = descriptorCount > 2 ? 2 : -1;
    usedBytes = 0;
    usedBlocks = 0;
    freeBytes = size;
    freeBlocks = 1;
    // The null entry and the block over the whole region are not spare.
    spareCount = descriptorCount - 2;
    peakUsedBytes = 0;
    peakUsedBlocks = 0;
    allocatedRoot = 0;
    freeRoot = 1;
}

// Can be called repeatedly. With the size at 0, later allocations return null and later frees are
// ignored. The two peak figures are kept until the next reset.
void CRemoteHeap::kill()
{
    delete[] descriptors;
    descriptors = nullptr;
    alignment = 1;
    descriptorCount = 0;
    base = nullptr;
    size = 0;
    firstBlock = -1;
    spareDescriptors = -1;
    usedBytes = 0;
    usedBlocks = 0;
    freeBytes = 0;
    freeBlocks = 0;
    spareCount = 0;
    // The roots would point into the table just freed; a late free must find an empty heap.
    allocatedRoot = 0;
    freeRoot = 0;
}

// Tests only whether the address lies in the region; it may belong to a free block or to the
// middle of one. freeMemory looks for the exact block start afterwards.
bool CRemoteHeap::isAllocatedBlock(const void* address) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    return p >= start && p < start + static_cast<uintptr_t>(size);
}

void* CRemoteHeap::allocMemory(int bytes)
{
    // Turns away requests that cannot succeed before any search. An uninitialised or killed heap
    // has size 0 and ends here too.
    if (bytes <= 0 || bytes > size || bytes > freeBytes || freeRoot == 0) {
        return nullptr;
    }
    // Rounds up to a multiple of the alignment: 100 bytes with alignment 32 become 131 / 32 * 32 =
    // 128. It is computed in 64 bits because a size near the int limit would overflow, and the
    // check below makes the narrowing exact.
    const s64 rounded = (static_cast<s64>(bytes) + alignment - 1) / alignment * alignment;
    if (rounded > size) {
        return nullptr;
    }
    const int n = static_cast<int>(rounded);
    const int index = findBestFit(n);
    if (index == 0) {
        return nullptr;
    }
    SRemoteHeapBlock& block = descriptors[index];
    const int remainder = blockSize(block) - n;
    const int next = block.nextByAddress;
    const bool nextIsFree = next >= 0 && blockIsFree(descriptors[next]);
    // Refuse before touching anything: the caller must find the heap as it was.
    if (remainder > 0 && !nextIsFree && spareCount == 0) {
        return nullptr;
    }

    // A descriptor has one set of tree links for both trees, so the block must leave the free tree
    // before it can join the allocated one.
    treeRemove(freeRoot, index);
    block.sizeAndFree = n;
    usedBytes += n;
    usedBlocks += 1;
    // Only the n bytes taken leave the free total, since the remainder stays free. Taking 128 from
    // a single free block of 4096 leaves 3968 free bytes; the block count drops to 0 and splitOff
    // raises it to 1 again.
    freeBytes -= n;
    freeBlocks -= 1;
    if (remainder > 0) {
        if (nextIsFree) {
            SRemoteHeapBlock& neighbour = descriptors[next];
            treeRemove(freeRoot, next);
            neighbour.address -= remainder;
            neighbour.sizeAndFree = (blockSize(neighbour) + remainder) | kFreeBit;
            treeInsert(freeRoot, next, true);
        } else {
            // The block already has its reduced size here, which splitOff uses to place the tail.
            splitOff(index, remainder);
        }
    }
    // Peaks are taken once the remainder is back on the free side, so they count what callers hold.
    if (usedBytes > peakUsedBytes) {
        peakUsedBytes = usedBytes;
    }
    if (usedBlocks > peakUsedBlocks) {
        peakUsedBlocks = usedBlocks;
    }
    treeInsert(allocatedRoot, index, false);
    return base + block.address;
}

// Accepts only the exact start of an allocated block. Null, foreign addresses, addresses inside a
// block and blocks already freed change nothing.
void CRemoteHeap::freeMemory(void* address)
{
    if (address == nullptr || !isAllocatedBlock(address)) {
        return;
    }
    const u32 offset = static_cast<u32>(static_cast<u8*>(address) - base);
    const int index = findAllocated(offset);
    if (index == 0) {
        return;
    }
    // The freed block keeps its descriptor through both merges, while absorbed neighbours give
    // theirs back. Freeing 128 bytes at offset 64 between a free 64 at 0 and a free 32 at 192
    // leaves one free block of 224 at offset 0.
    treeRemove(allocatedRoot, index);
    SRemoteHeapBlock& block = descriptors[index];
    int merged = blockSize(block);
    usedBytes -= merged;
    usedBlocks -= 1;
    freeBytes += merged;
    freeBlocks += 1;

    const int next = block.nextByAddress;
    if (next >= 0 && blockIsFree(descriptors[next])) {
        // A neighbour leaves the tree and the address list before its descriptor is released,
        // because releasing overwrites its links and size.
        treeRemove(freeRoot, next);
        merged += blockSize(descriptors[next]);
        unlinkByAddress(next);
        releaseDescriptor(next);
        freeBlocks -= 1;
    }
    const int prev = block.prevByAddress;
    if (prev >= 0 && blockIsFree(descriptors[prev])) {
        treeRemove(freeRoot, prev);
        merged += blockSize(descriptors[prev]);
        // The merged block starts where the previous one did. The address is copied now, since
        // releaseDescriptor replaces it with the spare mark.
        block.address = descriptors[prev].address;
        unlinkByAddress(prev);
        releaseDescriptor(prev);
        freeBlocks -= 1;
    }
    block.sizeAndFree = merged | kFreeBit;
    // Inserted only once the merged size is final, because the size is the key of this tree.
    treeInsert(freeRoot, index, true);
}

// Returns the index of an exact fit or of the smallest larger block, or 0 when nothing fits. With
// sizes 64, 128 and 256 and 128 at the root, a request for 100 notes 128, goes left to 64, then
// right to nothing, and returns 128.
int CRemoteHeap::findBestFit(int bytes) const
{
    int best = 0;
    int bestSize = 0;
    int node = freeRoot;
    while (node != 0) {
        const SRemoteHeapBlock& block = descriptors[node];
        const int nodeSize = blockSize(block);
        if (nodeSize == bytes) {
            return node;
        }
        if (bytes < nodeSize) {
            // Strictly smaller only: of equal sizes, the one met first on the way down wins.
            if (best == 0 || nodeSize < bestSize) {
                best = node;
                bestSize = nodeSize;
            }
            // Everything to the right is at least as large as this node, so only the left side can
            // hold a tighter fit.
            node = block.left;
        } else {
            // Everything to the left is no larger than this node and so too small as well.
            node = block.right;
        }
    }
    return best;
}

// Visits the allocated blocks in ascending address order. The next link is read after the callback
// returns, so the walk continues on the list as the callback left it.
void CRemoteHeap::visitAllocated(void (*visit)(void* block, void* context), void* context) const
{
    for (int index = firstBlock; index > 0; index = descriptors[index].nextByAddress) {
        if (!blockIsFree(descriptors[index])) {
            visit(base + descriptors[index].address, context);
        }
    }
}

// Searches by block start; 0 means that no allocated block begins at this offset.
int CRemoteHeap::findAllocated(u32 offset) const
{
    int node = allocatedRoot;
    while (node != 0) {
        const SRemoteHeapBlock& block = descriptors[node];
        if (offset == block.address) {
            return node;
        }
        node = offset < block.address ? block.left : block.right;
    }
    return 0;
}

// The spare list must not be empty: its end mark -1 would be used as an index. allocMemory checks
// spareCount before it changes anything.
int CRemoteHeap::takeSpare()
{
    const int index = spareDescriptors;
    spareDescriptors = descriptors[index].nextByAddress;
    spareCount -= 1;
    return index;
}

// Puts the descriptor at the head of the spare list, so it is the next one taken. It must already
// be out of its tree and the address list.
void CRemoteHeap::releaseDescriptor(int index)
{
    SRemoteHeapBlock& spare = descriptors[index];
    spare.address = kSpareAddress;
    spare.sizeAndFree = 0;
    spare.nextByAddress = static_cast<s16>(spareDescriptors);
    spare.prevByAddress = -1;
    clearTreeLinks(spare);
    spareDescriptors = index;
    spareCount += 1;
}

// Joins the two neighbours to each other and moves firstBlock when the first block goes. The
// block's own links stay as they were.
void CRemoteHeap::unlinkByAddress(int index)
{
    const SRemoteHeapBlock& block = descriptors[index];
    if (block.prevByAddress >= 0) {
        descriptors[block.prevByAddress].nextByAddress = block.nextByAddress;
    } else {
        firstBlock = block.nextByAddress;
    }
    if (block.nextByAddress >= 0) {
        descriptors[block.nextByAddress].prevByAddress = block.prevByAddress;
    }
}

// The tail of the block becomes a free block of its own, right after it in address order.
void CRemoteHeap::splitOff(int index, int bytes)
{
    SRemoteHeapBlock& block = descriptors[index];
    const int tailIndex = takeSpare();
    SRemoteHeapBlock& tail = descriptors[tailIndex];
    // Placed by the block's already reduced size: a block at offset 256 cut from 512 to 128 bytes
    // gets its tail of 384 bytes at offset 384.
    tail.address = block.address + static_cast<u32>(blockSize(block));
    tail.sizeAndFree = bytes | kFreeBit;
    tail.prevByAddress = static_cast<s16>(index);
    tail.nextByAddress = block.nextByAddress;
    // The old successor must point back at the tail, or a later free would merge with the wrong
    // block.
    if (block.nextByAddress >= 0) {
        descriptors[block.nextByAddress].prevByAddress = static_cast<s16>(tailIndex);
    }
    block.nextByAddress = static_cast<s16>(tailIndex);
    // Only the count changes here, because allocMemory left the tail's bytes in the free total.
    freeBlocks += 1;
    treeInsert(freeRoot, tailIndex, true);
}

// Free blocks sort by size with equal sizes to the right; allocated blocks by address.
bool CRemoteHeap::goesLeft(int index, int node, bool bySize) const
{
    if (bySize) {
        return blockSize(descriptors[index]) < blockSize(descriptors[node]);
    }
    return descriptors[index].address < descriptors[node].address;
}

// The root and bySize must belong together: freeRoot with true, allocatedRoot with false. The root
// is a reference because the first insertion and any rotation at the top replace it.
void CRemoteHeap::treeInsert(s32& root, int index, bool bySize)
{
    int parentIndex = 0;
    int node = root;
    bool left = false;
    while (node != 0) {
        parentIndex = node;
        left = goesLeft(index, node, bySize);
        node = left ? descriptors[node].left : descriptors[node].right;
    }
    SRemoteHeapBlock& block = descriptors[index];
    block.parent = static_cast<s16>(parentIndex);
    block.left = 0;
    block.right = 0;
    // A red node leaves all black heights unchanged, so the only rule it can break is a red parent
    // with a red child, which insertFixup repairs.
    block.red = 1;
    if (parentIndex == 0) {
        root = index;
    } else if (left) {
        descriptors[parentIndex].left = static_cast<s16>(index);
    } else {
        descriptors[parentIndex].right = static_cast<s16>(index);
    }
    insertFixup(root, index);
}

void CRemoteHeap::insertFixup(s32& root, int index)
{
    int node = index;
    // The root is black, so a red parent always has a parent of its own and grand is a real block.
    while (isRed(descriptors[node].parent)) {
        const int parentIndex = descriptors[node].parent;
        const int grand = descriptors[parentIndex].parent;
        if (parentIndex == descriptors[grand].left) {
            const int uncle = descriptors[grand].right;
            // With a red uncle, recolouring is enough at this level. The grandparent turns red and
            // may now clash with its own parent, so the loop goes on from there.
            if (isRed(uncle)) {
                descriptors[parentIndex].red = 0;
                descriptors[uncle].red = 0;
                descriptors[grand].red = 1;
                node = grand;
                continue;
            }
            // A node on the inner side is first rotated to the outer side; the old parent then
            // takes the role of the lower node.
            if (node == descriptors[parentIndex].right) {
                node = parentIndex;
                rotateLeft(root, node);
            }
            // Read again, since the rotation above may have changed which block is the parent. It
            // turns black and rises over the grandparent, which ends the loop.
            const int top = descriptors[node].parent;
            descriptors[top].red = 0;
            descriptors[descriptors[top].parent].red = 1;
            rotateRight(root, descriptors[top].parent);
        } else {
            // The mirror image of the branch above, with left and right exchanged.
            const int uncle = descriptors[grand].left;
            if (isRed(uncle)) {
                descriptors[parentIndex].red = 0;
                descriptors[uncle].red = 0;
                descriptors[grand].red = 1;
                node = grand;
                continue;
            }
            if (node == descriptors[parentIndex].left) {
                node = parentIndex;
                rotateRight(root, node);
            }
            const int top = descriptors[node].parent;
            descriptors[top].red = 0;
            descriptors[descriptors[top].parent].red = 1;
            rotateLeft(root, descriptors[top].parent);
        }
    }
    // Covers a first node inserted red and a red grandparent that turned out to be the root.
    descriptors[root].red = 0;
}

// Works by links alone and compares no keys. The block is returned with cleared links, ready for
// the other tree or the spare list.
void CRemoteHeap::treeRemove(s32& root, int index)
{
    SRemoteHeapBlock& block = descriptors[index];
    // Holds the colour that disappears from the tree, which is the successor's own colour when a
    // successor moves up.
    bool removedRed = block.red != 0;
    int child = 0;
    int childParent = 0;
    if (block.left == 0) {
        child = block.right;
        childParent = block.parent;
        transplant(root, index, child);
    } else if (block.right == 0) {
        child = block.left;
        childParent = block.parent;
        transplant(root, index, child);
    } else {
        // Two children: the in-order successor takes the block's place and colour.
        int successor = block.right;
        while (descriptors[successor].left != 0) {
            successor = descriptors[successor].left;
        }
        SRemoteHeapBlock& moved = descriptors[successor];
        removedRed = moved.red != 0;
        child = moved.right;
        // A successor directly below the block keeps its right child, so that child's parent is
        // the successor itself. Otherwise the successor is first cut out of its old place and
        // takes over the block's right subtree.
        if (moved.parent == index) {
            childParent = successor;
        } else {
            childParent = moved.parent;
            transplant(root, successor, child);
            moved.right = block.right;
            descriptors[moved.right].parent = static_cast<s16>(successor);
        }
        transplant(root, index, successor);
        moved.left = block.left;
        descriptors[moved.left].parent = static_cast<s16>(successor);
        moved.red = block.red;
    }
    // Only now are the block's links no longer needed; the steps above copied them to the
    // successor.
    clearTreeLinks(block);
    // Losing a red node changes no black height. Losing a black one leaves the paths through child
    // one short.
    if (!removedRed) {
        removeFixup(root, child, childParent);
    }
}

// The child carries an extra black; childParent is tracked separately so the null entry is never
// written.
void CRemoteHeap::removeFixup(s32& root, int child, int childParent)
{
    int node = child;
    int parentIndex = childParent;
    while (node != root && !isRed(node)) {
        SRemoteHeapBlock& parent = descriptors[parentIndex];
        if (node == parent.left) {
            // The sibling is never the null entry: the child's side is one black short, so the
            // other side must hold at least one block.
            int sibling = parent.right;
            // A red sibling is rotated above the parent, which gives the child a black sibling and
            // leads to one of the cases below.
            if (isRed(sibling)) {
                descriptors[sibling].red = 0;
                parent.red = 1;
                rotateLeft(root, parentIndex);
                sibling = parent.right;
            }
            // With no red child under the sibling, turning it red shortens its side too. The
            // shortage then belongs to the whole subtree and moves up to the parent.
            if (!isRed(descriptors[sibling].left) && !isRed(descriptors[sibling].right)) {
                descriptors[sibling].red = 1;
                node = parentIndex;
                parentIndex = descriptors[node].parent;
                continue;
            }
            // Only the sibling's inner child is red. The rotation moves the red to the outer side,
            // where the final step needs it.
            if (!isRed(descriptors[sibling].right)) {
                descriptors[descriptors[sibling].left].red = 0;
                descriptors[sibling].red = 1;
                rotateRight(root, sibling);
                sibling = parent.right;
            }
            // The sibling takes over the parent's colour and place, and the parent comes down as
            // an extra black on the short side. This restores the height in full.
            descriptors[sibling].red = parent.red;
            parent.red = 0;
            descriptors[descriptors[sibling].right].red = 0;
            rotateLeft(root, parentIndex);
        } else {
            // The mirror image of the branch above, for a child on the right.
            int sibling = parent.left;
            if (isRed(sibling)) {
                descriptors[sibling].red = 0;
                parent.red = 1;
                rotateRight(root, parentIndex);
                sibling = parent.left;
            }
            if (!isRed(descriptors[sibling].left) && !isRed(descriptors[sibling].right)) {
                descriptors[sibling].red = 1;
                node = parentIndex;
                parentIndex = descriptors[node].parent;
                continue;
            }
            if (!isRed(descriptors[sibling].left)) {
                descriptors[descriptors[sibling].right].red = 0;
                descriptors[sibling].red = 1;
                rotateLeft(root, sibling);
                sibling = parent.left;
            }
            descriptors[sibling].red = parent.red;
            parent.red = 0;
            descriptors[descriptors[sibling].left].red = 0;
            rotateRight(root, parentIndex);
        }
        // Ends the loop, as nothing above this subtree has changed its height.
        node = root;
    }
    // A red node absorbs the missing black by turning black. The index is 0 here only when the
    // tree has become empty, and the null entry must not be written.
    if (node != 0) {
        descriptors[node].red = 0;
    }
}

// Raises the right child over the block and keeps the key order: the child's left subtree, whose
// keys lie between the two, becomes the block's right one. The right child must exist.
void CRemoteHeap::rotateLeft(s32& root, int index)
{
    SRemoteHeapBlock& block = descriptors[index];
    const int pivot = block.right;
    SRemoteHeapBlock& up = descriptors[pivot];
    block.right = up.left;
    if (up.left != 0) {
        descriptors[up.left].parent = static_cast<s16>(index);
    }
    // Must run before block.parent is overwritten, because transplant reads it to find where the
    // block hangs.
    transplant(root, index, pivot);
    up.left = static_cast<s16>(index);
    block.parent = static_cast<s16>(pivot);
}

// The mirror image of rotateLeft; here the left child must exist.
void CRemoteHeap::rotateRight(s32& root, int index)
{
    SRemoteHeapBlock& block = descriptors[index];
    const int pivot = block.left;
    SRemoteHeapBlock& up = descriptors[pivot];
    block.left = up.right;
    if (up.right != 0) {
        descriptors[up.right].parent = static_cast<s16>(index);
    }
    transplant(root, index, pivot);
    up.right = static_cast<s16>(index);
    block.parent = static_cast<s16>(pivot);
}

// Puts `to` (possibly none) where `from` hangs in the tree.
void CRemoteHeap::transplant(s32& root, int from, int to)
{
    // Changes only the link from above and the parent of `to`; the links of `from` and the
    // children of `to` are left to the caller.
    const int parentIndex = descriptors[from].parent;
    if (parentIndex == 0) {
        root = to;
    } else if (descriptors[parentIndex].left == from) {
        descriptors[parentIndex].left = static_cast<s16>(to);
    } else {
        descriptors[parentIndex].right = static_cast<s16>(to);
    }
    // The null entry keeps parent 0, which is why treeRemove passes the child's parent to
    // removeFixup separately.
    if (to != 0) {
        descriptors[to].parent = static_cast<s16>(parentIndex);
    }
}

// Returns the black height of the subtree, or -1 when a rule is broken. Every key lies within the
// bounds its ancestors set: addresses are unique, sizes may repeat on either side after rotations.
int CRemoteHeap::checkTree(int node, int parentIndex, bool bySize, s64 low, s64 high, u8* inTree,
                           u8 mark, int* count, const char** problem) const
{
    // An empty subtree has height 1, so a valid result is always above 0 and cannot be confused
    // with -1.
    if (node == 0) {
        return 1;
    }
    if (node < 0 || node >= descriptorCount) {
        fail(problem, "tree link out of range");
        return -1;
    }
    // Marks also end the recursion when links form a cycle, and they catch a block that is in both
    // trees.
    if (inTree[node] != 0) {
        fail(problem, "block reached twice in the trees");
        return -1;
    }
    inTree[node] = mark;
    *count += 1;
    const SRemoteHeapBlock& block = descriptors[node];
    if (block.parent != parentIndex) {
        fail(problem, "wrong parent link");
        return -1;
    }
    if (isRed(node) && (isRed(block.left) || isRed(block.right))) {
        fail(problem, "red block with a red child");
        return -1;
    }
    const s64 key = bySize ? blockSize(block) : static_cast<s64>(block.address);
    if (key < low || key > high) {
        fail(problem, "tree out of order");
        return -1;
    }
    // Addresses must differ, so each side excludes the node's own key; sizes may repeat, so the
    // bounds include it. Below address 256, the left side allows up to 255 and the right side
    // starts at 257.
    const s64 step = bySize ? 0 : 1;
    const int leftHeight =
        checkTree(block.left, node, bySize, low, key - step, inTree, mark, count, problem);
    if (leftHeight < 0) {
        return -1;
    }
    const int rightHeight =
        checkTree(block.right, node, bySize, key + step, high, inTree, mark, count, problem);
    if (rightHeight < 0) {
        return -1;
    }
    if (leftHeight != rightHeight) {
        fail(problem, "unequal black heights");
        return -1;
    }
    // Only black nodes add to the height; both sides are equal here, so either one can be
    // returned.
    return leftHeight + (isRed(node) ? 0 : 1);
}

// Relies on the marks that checkTree has left: 1 for the allocated tree, 2 for the free tree.
// Walking the list also recomputes the totals from the blocks themselves.
bool CRemoteHeap::checkAddressList(u8* inTree, const char** problem) const
{
    int expectedPrev = -1;
    u32 expectedAddress = 0;
    int used = 0;
    int usedCount = 0;
    int freeTotal = 0;
    int freeCount = 0;
    bool lastFree = false;
    int visited = 0;
    for (int index = firstBlock; index >= 0; index = descriptors[index].nextByAddress) {
        // At most descriptorCount - 1 blocks can exist besides the null entry, so counting the
        // steps stops a list that runs in a circle.
        if (index == 0 || index >= descriptorCount || ++visited >= descriptorCount) {
            return fail(problem, "address list broken");
        }
        const SRemoteHeapBlock& block = descriptors[index];
        if (block.prevByAddress != expectedPrev) {
            return fail(problem, "wrong previous link in the address list");
        }
        if (block.address != expectedAddress) {
            return fail(problem, "gap or overlap in the address list");
        }
        const int bytes = blockSize(block);
        // Only a region of size 0 may have a block of 0 bytes.
        if (bytes <= 0 && size > 0) {
            return fail(problem, "empty block");
        }
        if (blockIsFree(block)) {
            if (lastFree) {
                return fail(problem, "two free blocks side by side");
            }
            if (inTree[index] != 2) {
                return fail(problem, "free block missing from the free tree");
            }
            freeTotal += bytes;
            freeCount += 1;
        } else {
            if (inTree[index] != 1) {
                return fail(problem, "allocated block missing from the allocated tree");
            }
            if (bytes % alignment != 0) {
                return fail(problem, "allocated size not a multiple of the alignment");
            }
            used += bytes;
            usedCount += 1;
        }
        lastFree = blockIsFree(block);
        expectedPrev = index;
        expectedAddress += static_cast<u32>(bytes);
    }
    // Each block began where the one before it ended, so matching the final end with the size
    // proves full coverage.
    if (expectedAddress != static_cast<u32>(size)) {
        return fail(problem, "address list does not cover the region");
    }
    if (used != usedBytes || usedCount != usedBlocks || freeTotal != freeBytes ||
        freeCount != freeBlocks) {
        return fail(problem, "totals disagree with the blocks");
    }
    return true;
}

// Reports the first broken rule it meets. Later steps depend on earlier ones: the address list
// needs the tree marks, and the counts are compared only once both structures hold.
bool CRemoteHeap::checkConsistency(const char** problem) const
{
    if (descriptors == nullptr) {
        if (usedBlocks != 0 || freeBlocks != 0 || allocatedRoot != 0 || freeRoot != 0) {
            return fail(problem, "totals or roots without a table");
        }
        return true;
    }
    // Tree code reads index 0 as a black leaf, so a stray write to it would mislead later
    // rebalancing.
    const SRemoteHeapBlock& null = descriptors[0];
    if (null.address != 0 || null.sizeAndFree != 0 || null.parent != 0 || null.left != 0 ||
        null.right != 0 || null.red != 0) {
        return fail(problem, "null entry written");
    }
    if (isRed(allocatedRoot) || isRed(freeRoot)) {
        return fail(problem, "red root");
    }
    if ((allocatedRoot != 0 && descriptors[allocatedRoot].parent != 0) ||
        (freeRoot != 0 && descriptors[freeRoot].parent != 0)) {
        return fail(problem, "root with a parent");
    }
    // The parentheses zero the marks, and 0 means not reached by either tree.
    u8* inTree = new u8[descriptorCount]();
    int allocatedCount = 0;
    int freeCount = 0;
    const bool treesOk =
        checkTree(allocatedRoot, 0, false, 0, kKeyLimit, inTree, 1, &allocatedCount, problem) > 0 &&
        checkTree(freeRoot, 0, true, 0, kKeyLimit, inTree, 2, &freeCount, problem) > 0;
    const bool listOk = treesOk && checkAddressList(inTree, problem);
    // Freed before any of the results are looked at, so the returns below do not leak it.
    delete[] inTree;
    if (!listOk) {
        return false;
    }
    // The list check proves that each listed block is in its tree; equal counts prove that the
    // trees hold no others.
    if (allocatedCount != usedBlocks || freeCount != freeBlocks) {
        return fail(problem, "trees hold blocks outside the address list");
    }
    int spares = 0;
    for (int index = spareDescriptors; index >= 0; index = descriptors[index].nextByAddress) {
        // The count bounds the walk, so a circular spare list is reported instead of looping.
        if (index == 0 || index >= descriptorCount || ++spares > spareCount) {
            return fail(problem, "spare list broken");
        }
        if (descriptors[index].address != kSpareAddress) {
            return fail(problem, "spare descriptor with an address");
        }
    }
    // Every descriptor is used, free, spare or the null entry, which is the 1 in the sum.
    if (spares != spareCount || usedBlocks + freeBlocks + spareCount + 1 != descriptorCount) {
        return fail(problem, "descriptors lost or counted twice");
    }
    if (usedBytes + freeBytes != size || peakUsedBytes < usedBytes || peakUsedBlocks < usedBlocks) {
        return fail(problem, "totals or peaks out of line");
    }
    return true;
}
