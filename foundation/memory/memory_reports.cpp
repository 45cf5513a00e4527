#include "foundation/memory/memory_reports.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"

int largestAllocatableBlock(mspace space, int minimum, u32 upperBound)
{
    int low = minimum < 1024 ? 1024 : minimum;
    int high = static_cast<int>(upperBound);
    int largest = 0;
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
    initPlatformHeap();
    return largestAllocatableBlock(gDLMem1Base, minimum, 0x20000000u);
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum)
{
    // The blocks taken while measuring are remembered here, not in the heap being measured.
    constexpr int kMaxRows = 512;
    void* taken[kMaxRows];
    int count = 0;
    out.printf("Largest available memory blocks:\n\n");
    out.printf("-- Size --   Address\n");
    for (int size = getLargestAvailableMemoryBlock(minimum); size >= minimum && size > 0 && count < kMaxRows;
         size = getLargestAvailableMemoryBlock(minimum)) {
        void* block = mspace_malloc(gDLMem1Base, static_cast<size_t>(size));
        if (block == nullptr) {
            GTFO("getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of that size");
        }
        out.printf("%9dK   %p\n", size / 1024, block);
        taken[count++] = block;
    }
    while (count > 0) {
        mspace_free(gDLMem1Base, taken[--count]);
    }
    out.printf("----------   --------\n");
}
