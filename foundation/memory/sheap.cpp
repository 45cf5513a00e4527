/*
 * Sets up a heap inside one region, either passed in or taken from the OS heap, and reports on its
 * contents. Blocks lie back to back, each a header followed by its data, with the top bit of the
 * size marking a used one and a zero size ending the chain. Setup writes a single free block and
 * that end marker; the report then steps from header to header or follows the free list.
 */
#include "foundation/memory/sheap.h"

#include "foundation/core/address.h"
#include "foundation/streams/stream.h"
#include "sdk/os/os.h"

#include <cstdint>
#include <cstring>

SHeap gOurHeap;

namespace {

const s32 kUsedBit = static_cast<s32>(0x80000000u);
const int kHeaderBytes = static_cast<int>(sizeof(SHeapBlock));
const s64 kBlockAlign = 128;

// Rounds down even below zero, where a plain remainder would round up: 300 becomes 256 and -1
// becomes -128.
s64 roundDown128(s64 value)
{
    return value - (value % kBlockAlign + kBlockAlign) % kBlockAlign;
}

// Valid only for a real block: the end marker has size 0, so stepping from it would leave the
// chain.
SHeapBlock* nextBlock(SHeapBlock* block)
{
    const int bytes = block->size & 0x7FFFFFFF;
    return reinterpret_cast<SHeapBlock*>(reinterpret_cast<u8*>(block) + kHeaderBytes + bytes);
}

} // namespace

int initHeap(SHeap* heap, int size, void* region)
{
    memset(heap, 0, sizeof(SHeap));
    // The OS heap's blocks are only 32-byte aligned: the 31 spare bytes cover the rounding.
    s64 usable = static_cast<s64>(size) - 32;
    s64 available = size;
    u8* start = static_cast<u8*>(region);
    if (start == nullptr) {
        start = static_cast<u8*>(OSAllocFromHeap(__OSCurrHeap, static_cast<u32>(size) + 31));
        if (start == nullptr) {
            return 0;
        }
        // Recorded before the size check, so the failure path knows whether the region has to go
        // back to the OS heap.
        heap->ownsRegion = 1;
        usable = size;
        available = static_cast<s64>(size) + 31;
    }
    // Block data starts on 128-byte boundaries, so the first header sits just before one.
    const uintptr_t firstData =
        (reinterpret_cast<uintptr_t>(start) + kHeaderBytes + kBlockAlign - 1) & ~(kBlockAlign - 1);
    SHeapBlock* first = reinterpret_cast<SHeapBlock*>(firstData - kHeaderBytes);
    const s64 skipped = reinterpret_cast<u8*>(first) - start;
    // The rounding to 128 can skip more than the 32 bytes held back; the end marker must still
    // land inside the region, so the block shrinks to what is left after the skip.
    s64 blockSpan = roundDown128(usable - kHeaderBytes);
    // Counts what remains from the first header onwards, less one header for the end marker.
    const s64 room = roundDown128(available - skipped - kHeaderBytes);
    if (room < blockSpan) {
        blockSpan = room;
    }
    // The smallest heap is one 128-byte span, header included. Anything less leaves a zeroed
    // record and returns 0.
    if (blockSpan < kBlockAlign) {
        if (heap->ownsRegion != 0) {
            OSFreeToHeap(__OSCurrHeap, start);
        }
        memset(heap, 0, sizeof(SHeap));
        return 0;
    }
    // The span includes the block's own header, while size fields count data bytes only.
    const s32 freeSize = static_cast<s32>(blockSpan - kHeaderBytes);
    SHeapFreeBlock* block = reinterpret_cast<SHeapFreeBlock*>(first);
    block->header.size = freeSize;
    block->header.prevSize = 0;
    block->nextFree = 0;
    block->prevFree = 0;
    // The span is a multiple of 128, so this header too ends on a 128-byte boundary.
    SHeapBlock* end = nextBlock(first);
    end->size = 0;
    end->prevSize = freeSize;

    heap->regionStart = start;
    heap->firstBlock = first;
    heap->freeList = first;
    heap->freeBytes = freeSize;
    heap->overheadBytes = 2 * kHeaderBytes;
    // The end marker counts as a block, which is also why the overhead is two headers.
    heap->totalBlocks = 2;
    heap->counter = 2;
    return 1;
}

void dumpHeapStats(SHeap* heap, int flags, COutStream* out)
{
    int freeBlocks = 0;
    int largest = 0;
    // Used blocks are not on the free list, so listing either kind walks the whole region. Free
    // blocks are counted whichever kind is printed, because the summary needs them.
    if ((flags & (kHeapStatsUsedBlocks | kHeapStatsFreeBlocks)) != 0) {
        for (SHeapBlock* block = heap->firstBlock; block != nullptr && block->size != 0;
             block = nextBlock(block)) {
            const int bytes = block->size & 0x7FFFFFFF;
            if ((block->size & kUsedBit) != 0) {
                if ((flags & kHeapStatsUsedBlocks) != 0 && out != nullptr) {
                    out->printf("%p: USED%9d bytes\n", static_cast<void*>(block), bytes);
                }
                continue;
            }
            freeBlocks += 1;
            if (bytes > largest) {
                largest = bytes;
            }
            if ((flags & kHeapStatsFreeBlocks) != 0 && out != nullptr) {
                out->printf("%p: FREE%9d bytes\n", static_cast<void*>(block), bytes);
            }
        }
    } else {
        SHeapFreeBlock* block = reinterpret_cast<SHeapFreeBlock*>(heap->freeList);
        while (block != nullptr) {
            freeBlocks += 1;
            // No mask is needed here, as the top bit is clear in a free block's size.
            if (block->header.size > largest) {
                largest = block->header.size;
            }
            block = fromAddress32As<SHeapFreeBlock>(block->nextFree);
        }
    }
    if ((flags & kHeapStatsSummary) == 0 || out == nullptr) {
        return;
    }
    out->printf("USED: %d blocks, %d bytes\n", heap->usedBlocks, heap->usedBytes);
    out->printf("FREE: %d blocks, %d bytes, largest block is %d bytes\n", freeBlocks,
                heap->freeBytes, largest);
    out->printf("OVER: %d bytes overhead\n", heap->overheadBytes);
    out->printf("MAX: %d blocks allocated, %d bytes allocated\n", heap->peakUsedBlocks,
                heap->peakUsedBytes);
}
