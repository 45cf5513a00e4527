// Boundary-tag heap record laid over a region and reported on. Nothing in the program allocates
// from it; the layout and the statistics are what it is for.
#pragma once

#include "sdk/types.h"

class COutStream;

// Two words in front of every block. Free blocks carry their free-list links after them.
struct SHeapBlock {
    s32 size;     // positive: free; top bit set: used; 0: the end marker
    s32 prevSize; // size of the block before
};

struct SHeapFreeBlock {
    SHeapBlock header;
    u32 nextFree; // console addresses of the neighbours on the free list (0 none)
    u32 prevFree;
};

struct SHeap {
    s32 usedBytes;
    s32 freeBytes;
    s32 overheadBytes;
    s32 usedBlocks;
    s32 totalBlocks;
    s32 peakUsedBytes;
    s32 peakUsedBlocks;
    s32 counter;
    u8* regionStart;
    SHeapBlock* firstBlock;
    SHeapBlock* freeList;
    s32 ownsRegion; // 1 when the region came from the OS heap
};

enum {
    kHeapStatsSummary = 1,
    kHeapStatsUsedBlocks = 2,
    kHeapStatsFreeBlocks = 4,
};

// gRendPacketHeap, the render-packet region, belongs to the platform heaps.
extern SHeap gOurHeap;

// Lays one free block over the region (or over size + 31 bytes of the OS heap when region is null).
// Returns 1, or 0 when the OS heap cannot give the memory or the region holds no block.
int initHeap(SHeap* heap, int size, void* region);
void dumpHeapStats(SHeap* heap, int flags, COutStream* out);
