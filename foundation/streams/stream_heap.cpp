/*
 * Sets aside one block of MEM1 at start-up and serves small codec requests from it; larger ones,
 * and those it has no room for, go to MEM2. The free side asks the heap itself which of the two a
 * block came from.
 */
#include "foundation/streams/stream_heap.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"

CRemoteHeap bufferHeap("kvstream:heap");
void* bufferHeapMemory = nullptr;
int kMaxCodecMallocSize = 32768;

void initStreams()
{
    initPlatformHeap();
    bufferHeapMemory = mspace_malloc(gDLMem1Base, kStreamHeapAllocation);
    if (bufferHeapMemory == nullptr) {
        GTFO("Out of memory!\nAsked for %d bytes", kStreamHeapAllocation);
    }
    // Rounds up to a multiple of 32: 0x1008 becomes 0x1020. At most 31 bytes are skipped, which
    // the 32 extra bytes of the allocation cover.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(bufferHeapMemory) + 31) & ~static_cast<uintptr_t>(31);
    bufferHeap.init(reinterpret_cast<void*>(base), kStreamHeapSize, 32, kStreamHeapMaxBlocks);
}

void killStreams()
{
    // Takes the pointer as allocated, not the rounded one given to the heap.
    dlmalloc_free(bufferHeapMemory);
    bufferHeapMemory = nullptr;
    bufferHeap.kill();
}

void* codecMalloc(int size, const char* /*file*/, int /*line*/)
{
    if (size < 0) {
        return nullptr;
    }
    if (size <= kMaxCodecMallocSize) {
        void* block = bufferHeap.allocMemory(size);
        if (block != nullptr) {
            return block;
        }
    }
    initPlatformHeap();
    return mspace_memalign(gDLMem2Base, 32, static_cast<size_t>(size));
}

void codecFree(void* block, const char* /*file*/, int /*line*/)
{
    if (block == nullptr) {
        return;
    }
    if (bufferHeap.isAllocatedBlock(block)) {
        bufferHeap.freeMemory(block);
        return;
    }
    dlmalloc_free(block);
}
