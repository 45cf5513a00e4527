// A small region heap kept as one sorted table of blocks. Linear in its entries, which suits the
// few dozen blocks of effect instances and cached textures.
#pragma once

#include "sdk/types.h"

// The entries in use cover the region without gaps, in ascending address order.
struct SGarbageHeapEntry {
    u32 address;     // offset of the block from the heap's base
    s32 sizeAndFree; // size in bytes; the top bit is set while the block is free
};

class CGarbageHeap {
public:
    CGarbageHeap();
    ~CGarbageHeap();

    void init(void* regionBase, int regionSize, int regionAlignment, int entryLimit);
    void kill();

    void* allocMemory(int bytes);
    void freeMemory(void* address);

    int getAlignment() const { return alignment; }
    int getMaxEntries() const { return maxEntries; }
    int getCount() const { return count; }
    u8* getBase() const { return base; }
    int getSize() const { return size; }
    u8* getEntryAddress(int index) const { return base + entries[index].address; }
    int getEntrySize(int index) const { return entries[index].sizeAndFree & 0x7FFFFFFF; }
    bool isEntryFree(int index) const { return entries[index].sizeAndFree < 0; }

    // Checks that the entries cover the region in order, without gaps or two free neighbours.
    bool checkConsistency(const char** problem = nullptr) const;

private:
    CGarbageHeap(const CGarbageHeap&) = delete;
    CGarbageHeap& operator=(const CGarbageHeap&) = delete;

    int findEntry(u32 offset) const;
    int findBestFit(int bytes) const;
    void removeEntry(int index);

    int alignment;
    int maxEntries;
    int count;
    u8* base;
    int size;
    SGarbageHeapEntry* entries;
};
