// Best-fit heap over a region whose bookkeeping lives outside it. The managed memory is never read
// or written, so its only cost beyond the region is the descriptor table, 20 bytes per block.
#pragma once

#include "sdk/types.h"

// One block of the region, or a spare descriptor waiting to become one. Index 0 of the table is a
// permanent null entry, so 0 means "none" in the tree links.
struct SRemoteHeapBlock {
    u32 address;       // offset of the block from the heap's base; 0xFFFFFFFF while spare
    s32 sizeAndFree;   // size in bytes; the top bit is set while the block is free
    s16 nextByAddress; // next block in address order (-1 none); while spare, the next spare one
    s16 prevByAddress; // previous block in address order (-1 none)
    s16 parent;        // tree links: allocated blocks by address, free blocks by size
    s16 left;
    s16 right;
    s16 red;
};
static_assert(sizeof(SRemoteHeapBlock) == 20, "descriptors are 20 bytes each");

class CRemoteHeap {
public:
    // The tree links are 16-bit, so the table can hold at most this many blocks (plus the null entry).
    static const int kMaxBlockLimit = 32766;

    // The name and the flag only document the instance; nothing keeps them.
    explicit CRemoteHeap(const char* name = "", int flag = 0);
    ~CRemoteHeap();

    void init(void* regionBase, int regionSize, int regionAlignment, int maxBlocks);
    void reset();
    void kill();

    void* allocMemory(int bytes);
    void freeMemory(void* address);
    // True for any address inside the managed region, allocated or not.
    bool isAllocatedBlock(const void* address) const;
    // Calls visit(block, context) for every block in use, lowest address first. The visitor must not
    // allocate from or free to the heap; collect, then act.
    void visitAllocated(void (*visit)(void* block, void* context), void* context) const;

    int getAlignment() const { return alignment; }
    int getDescriptorCount() const { return descriptorCount; }
    u8* getBase() const { return base; }
    int getSize() const { return size; }
    int getUsedBytes() const { return usedBytes; }
    int getUsedBlocks() const { return usedBlocks; }
    int getFreeBytes() const { return freeBytes; }
    int getFreeBlocks() const { return freeBlocks; }
    int getSpareCount() const { return spareCount; }
    int getPeakUsedBytes() const { return peakUsedBytes; }
    int getPeakUsedBlocks() const { return peakUsedBlocks; }

    // Walks every structure and cross-checks it: both trees (order, links, red-black rules), the
    // address list covering the region without gaps, the spare list and the totals. On failure the
    // problem, when asked for, names the first broken rule.
    bool checkConsistency(const char** problem = nullptr) const;

private:
    CRemoteHeap(const CRemoteHeap&) = delete;
    CRemoteHeap& operator=(const CRemoteHeap&) = delete;

    static int blockSize(const SRemoteHeapBlock& block) { return block.sizeAndFree & 0x7FFFFFFF; }
    static bool blockIsFree(const SRemoteHeapBlock& block) { return block.sizeAndFree < 0; }
    bool isRed(int index) const { return index != 0 && descriptors[index].red != 0; }

    int findBestFit(int bytes) const;
    int findAllocated(u32 offset) const;
    int takeSpare();
    void releaseDescriptor(int index);
    void unlinkByAddress(int index);
    void splitOff(int index, int bytes);

    bool goesLeft(int index, int node, bool bySize) const;
    void treeInsert(s32& root, int index, bool bySize);
    void treeRemove(s32& root, int index);
    void insertFixup(s32& root, int index);
    void removeFixup(s32& root, int child, int childParent);
    void rotateLeft(s32& root, int index);
    void rotateRight(s32& root, int index);
    void transplant(s32& root, int from, int to);

    int checkTree(int node, int parentIndex, bool bySize, s64 low, s64 high, u8* inTree, u8 mark,
                  int* count, const char** problem) const;
    bool checkAddressList(u8* inTree, const char** problem) const;

    s32 alignment;
    s32 descriptorCount;
    u8* base;
    s32 size;
    SRemoteHeapBlock* descriptors;
    s32 firstBlock;
    s32 spareDescriptors;
    s32 usedBytes;
    s32 usedBlocks;
    s32 freeBytes;
    s32 freeBlocks;
    s32 spareCount;
    s32 peakUsedBytes;
    s32 peakUsedBlocks;
    s32 allocatedRoot;
    s32 freeRoot;
};
