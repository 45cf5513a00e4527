/*
 * Measures free memory by trial: a binary search allocates and at once frees blocks of varying
 * size to find the largest that fits. The fragmentation report repeats this search on the MEM1
 * heap and keeps each block it finds, so that the next pass finds the next largest, then gives
 * them all back.
 */
#include "foundation/memory/memory_reports.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"

int largestAllocatableBlock(mspace space, int minimum, u32 upperBound)
{
    // From 1024 to 8192 the attempts may run 5120 (fits), 7168 (refused), 6144 (fits), giving
    // 6144. The lower bound itself is not tried, so 0 means that no attempt succeeded.
    int low = minimum < 1024 ? 1024 : minimum;
    int high = static_cast<int>(upperBound);
    int largest = 0;
    // While the bounds are more than 1024 apart, the rounded attempt lies strictly between them,
    // so each pass narrows the range.
    while (low + 1024 < high) {
        const int attempt = ((low + high) / 2 + 512) & ~1023;
        void* block = mspace_malloc(space, static_cast<size_t>(attempt));
        if (block != nullptr) {
            mspace_free(space, block);
            low = attempt;
            largest = attempt;
        } else {
            high = attempt;
        }
    }
    return largest;
}

int getLargestAvailableMemoryBlock(int minimum)
{
    // The heap's handle is null until the arenas are carved.
    initPlatformHeap();
    return largestAllocatableBlock(gDLMem1Base, minimum, 0x20000000u);
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum)
{
    // The blocks taken while measuring are chained through their own first word, so the listing has
    // no row limit and takes nothing from the heap being measured.
    void* taken = nullptr;
    out.printf("Largest available memory blocks:\n\n");
    out.printf("-- Size --   Address\n");
    for (int size = getLargestAvailableMemoryBlock(minimum); size >= minimum && size > 0;
         size = getLargestAvailableMemoryBlock(minimum)) {
        void* block = mspace_malloc(gDLMem1Base, static_cast<size_t>(size));
        if (block == nullptr) {
            GTFO_FROM("run", "getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of that "
                             "size");
        }
        out.printf("%9dK   %p\n", size / 1024, block);
        *static_cast<void**>(block) = taken;
        taken = block;
    }
    // The link lives inside the block, so it is read before the block is freed.
    while (taken != nullptr) {
        void* const next = *static_cast<void**>(taken);
        mspace_free(gDLMem1Base, taken);
        taken = next;
    }
    out.printf("----------   --------\n");
}
