/*
 * Divides the two console arenas once into fixed regions and two general heaps, then serves
 * allocation calls from those heaps. carveMem1 and carveMem2 set the shared addresses and heap
 * handles, and initPlatformHeap runs them before it publishes the started flag. Each request picks
 * a preferred heap by size and falls back to the other, while free and realloc find the owner by
 * address. In the sanitizer build the same bounds are used to tell the leak checker which large
 * free ranges to skip.
 */
#include "foundation/memory/platform_heap.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/memory_reports.h"
#include "foundation/memory/sheap.h"
#include "sdk/dvd/dvd.h"
#include "sdk/address_sanitizer.h"
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

uintptr_t mem1lwr_l = 0;
uintptr_t mem1upr_l = 0;
uintptr_t mem1audio = 0;
uintptr_t mem1rphp = 0;
u32 mem1sysr_size = 65536;
mspace gDLMem1Base = nullptr;
uintptr_t mem2upr_l = 0;
void* pSoundSampleRegion = nullptr;
u32 nSoundSampleRegionSize = 0;
u32 mem2Size = 0;
mspace gDLMem2Base = nullptr;
uintptr_t mem2lower = 0;
uintptr_t mem2upper = 0;
SHeap gRendPacketHeap;
u8 theLockedCache[64];

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "gcutil";

std::atomic<bool> sHeapStarted{false};
uintptr_t sMem1HeapBegin = 0;
uintptr_t sMem1HeapEnd = 0;

// The alignment must be a power of two, since the mask relies on it: 100 with alignment 32 gives
// 131 with the low five bits cleared, 128.
uintptr_t roundUp(uintptr_t value, uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

uintptr_t roundDown(uintptr_t value, uintptr_t alignment)
{
    return value & ~(alignment - 1);
}

void carveMem1()
{
    mem1lwr_l = roundUp(reinterpret_cast<uintptr_t>(OSGetMEM1ArenaLo()), 32);
    mem1upr_l = reinterpret_cast<uintptr_t>(OSGetMEM1ArenaHi());
    mem1audio = roundUp(mem1upr_l, 32);
    // The rounding up can reach the disc's file table, in which case the boundary steps back one
    // 32-byte unit.
    if (mem1audio >= reinterpret_cast<uintptr_t>(DVDGetFSTLocation())) {
        mem1audio -= 32;
    }
    // The render-packet region takes the top of the arena, and the OS heap gets everything from
    // mem1lwr_l up to it.
    mem1rphp = mem1audio - kRenderPacketRegionSize;
    OSSetMEM1ArenaLo(reinterpret_cast<void*>(mem1rphp));

    void* lo = reinterpret_cast<void*>(mem1lwr_l);
    void* hi = reinterpret_cast<void*>(mem1rphp);
    OSInitAlloc(lo, hi, 1);
    OSSetCurrentHeap(OSCreateHeap(lo, hi));
    const long freeBytes = OSCheckHeap(__OSCurrHeap);
    // Rounds down to 32 bytes and leaves mem1sysr_size bytes in the OS heap for its other users.
    // With 1,000,000 free bytes this is 999,968 - 65,536 = 934,432. A result of 0 or less skips
    // the allocation and ends in the fatal stop.
    const long heapBytes = static_cast<long>(roundDown(static_cast<uintptr_t>(freeBytes - 1), 32)) - mem1sysr_size;
    void* block = heapBytes > 0 ? OSAllocFromHeap(__OSCurrHeap, static_cast<u32>(heapBytes)) : nullptr;
    if (block == nullptr) {
        GTFO_FROM(kSource, "Couldn't allocate heap for mem1!");
    }
    // The fill comes before the space is created, because the space keeps its own record inside
    // this block.
    memset(block, 0xFF, static_cast<size_t>(heapBytes));
    sMem1HeapBegin = reinterpret_cast<uintptr_t>(block);
    sMem1HeapEnd = sMem1HeapBegin + static_cast<uintptr_t>(heapBytes);
    gDLMem1Base = create_mspace_with_base(block, static_cast<size_t>(heapBytes), 1);
}

void carveMem2()
{
    const uintptr_t low = roundUp(reinterpret_cast<uintptr_t>(OSGetMEM2ArenaLo()), 64);
    mem2upr_l = reinterpret_cast<uintptr_t>(OSGetMEM2ArenaHi());
    // The sound region sits at the top of MEM2. Rounding the upper end down can make it up to 63
    // bytes larger than WII_SOUND_HEAP_SIZE; the general heap gets the rest below it.
    const uintptr_t top = roundDown(roundDown(mem2upr_l, 64) - WII_SOUND_HEAP_SIZE, 32);
    OSSetMEM2ArenaLo(reinterpret_cast<void*>(top));
    pSoundSampleRegion = reinterpret_cast<void*>(top);
    nSoundSampleRegionSize = static_cast<u32>(mem2upr_l - top);
    mem2Size = static_cast<u32>(top - low);
    mem2lower = low;
    mem2upper = top;
    void* block = reinterpret_cast<void*>(low);
    memset(block, 0xFF, mem2Size);
    gDLMem2Base = create_mspace_with_base(block, mem2Size, 1);
}

// Small requests first try MEM1, large ones MEM2; each falls back to the other.
void orderFor(size_t size, mspace& first, mspace& second)
{
    // An allocation may arrive before anyone has carved the arenas, so the first one does it here.
    if (gDLMem1Base == nullptr) {
        initPlatformHeap();
    }
    const bool small = size < kSmallAllocationLimit;
    first = small ? gDLMem1Base : gDLMem2Base;
    second = small ? gDLMem2Base : gDLMem1Base;
}

// Anything outside MEM2's range is assigned to MEM1, even an address neither heap holds, so
// callers that touch the block must check ownership.
mspace heapOf(const void* block)
{
    return isMem2Address(block) ? gDLMem2Base : gDLMem1Base;
}

#ifdef SIZZLEBROOK_ASAN
// Free ranges smaller than this stay in the leak checker's reading: they save it little.
constexpr uintptr_t kLeastScanGap = 256 * 1024;
// A space's own record at its start stays read whatever lies free above it.
constexpr uintptr_t kSpaceRecordBytes = 64 * 1024;

// State of one walk: from is the end of the last used block seen, and the gaps of both heaps share
// one array and one count.
struct GapWalk {
    uintptr_t from;
    int count;
    sdk::os::LeakScanGap gaps[sdk::os::kMostLeakScanGaps];
};

// Keeps the largest gaps when there are more than the checker takes.
void noteGap(GapWalk& walk, uintptr_t begin, uintptr_t end)
{
    // Also drops a range whose end lies before its beginning, as happens for blocks within the
    // skipped record area.
    if (end < begin + kLeastScanGap) {
        return;
    }
    if (walk.count < sdk::os::kMostLeakScanGaps) {
        walk.gaps[walk.count++] = {begin, end};
        return;
    }
    // With the array full, the new gap replaces the smallest one if it is larger.
    int smallest = 0;
    for (int i = 1; i < walk.count; ++i) {
        if (walk.gaps[i].end - walk.gaps[i].begin < walk.gaps[smallest].end - walk.gaps[smallest].begin) {
            smallest = i;
        }
    }
    if (end - begin > walk.gaps[smallest].end - walk.gaps[smallest].begin) {
        walk.gaps[smallest] = {begin, end};
    }
}

// Notes the free range in front of the block, then moves past it. This needs the blocks in
// ascending address order; from never moves backwards.
void noteUsedBlock(void* block, void* context)
{
    GapWalk& walk = *static_cast<GapWalk*>(context);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    noteGap(walk, walk.from, begin);
    const uintptr_t end = begin + mspace_usable_size(block);
    walk.from = end > walk.from ? end : walk.from;
}

void noteFreeRanges(GapWalk& walk, mspace space, uintptr_t begin, uintptr_t end)
{
    if (space == nullptr) {
        return;
    }
    walk.from = begin + kSpaceRecordBytes;
    mspace_visit_used(space, noteUsedBlock, &walk);
    // The range behind the last used block has no later block to report it.
    noteGap(walk, walk.from, end);
}
#endif

}  // namespace

// Reading both arenas whole (88 MB) for pointers is most of a short test's time under the sanitizers,
// while most of them is free memory whose stale contents only hide leaks.
void leaveFreeHeapOutOfLeakScan()
{
#ifdef SIZZLEBROOK_ASAN
    GapWalk walk = {};
    noteFreeRanges(walk, gDLMem1Base, sMem1HeapBegin, sMem1HeapEnd);
    noteFreeRanges(walk, gDLMem2Base, mem2lower, mem2upper);
    sdk::os::setLeakScanGaps(walk.gaps, walk.count);
#endif
}

void initPlatformHeap()
{
    static bool initted = false;
    if (initted) {
        return;
    }
    // Set before the carving, so a nested call returns at once and does not carve the arenas
    // again.
    initted = true;
    carveMem1();
    carveMem2();
    initHeap(&gRendPacketHeap, kRenderPacketRegionSize, reinterpret_cast<void*>(mem1rphp));
#ifdef SIZZLEBROOK_ASAN
    // Registered after the sanitizer's own exit check, so it runs before it.
    atexit(leaveFreeHeapOutOfLeakScan);
#endif
    // Stored last with release order: a thread that reads true through platformHeapStarted also
    // sees the finished heap handles and bounds.
    sHeapStarted.store(true, std::memory_order_release);
}

bool platformHeapStarted()
{
    return sHeapStarted.load(std::memory_order_acquire);
}

// Before the carving both bounds are 0, so no address counts as MEM2.
bool isMem2Address(const void* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return address >= mem2lower && address < mem2upper;
}

void* dlmalloc_malloc(size_t size)
{
    if (size < kSmallAllocationLimit && gDLMem1Base != nullptr) {
        // Most requests: small, with room in MEM1.
        void* block = mspace_malloc(gDLMem1Base, size);
        if (block != nullptr) {
            return block;
        }
    }
    // Handles large requests, small ones MEM1 refused, and the first request before the heaps
    // exist. Null comes back only when both heaps refuse.
    mspace first;
    mspace second;
    orderFor(size, first, second);
    void* block = mspace_malloc(first, size);
    return block != nullptr ? block : mspace_malloc(second, size);
}

void* dlmalloc_calloc(size_t count, size_t elementSize)
{
    mspace first;
    mspace second;
    // The element size decides the order, not the total: 1000 elements of 16 bytes try MEM1 first.
    orderFor(elementSize, first, second);
    void* block = mspace_calloc(first, count, elementSize);
    return block != nullptr ? block : mspace_calloc(second, count, elementSize);
}

void* dlmalloc_memalign(size_t alignment, size_t size)
{
    mspace first;
    mspace second;
    orderFor(size, first, second);
    void* block = mspace_memalign(first, alignment, size);
    return block != nullptr ? block : mspace_memalign(second, alignment, size);
}

// A null block acts as an allocation and size 0 as a free. When neither heap can hold the new size
// the result is null and the old block stays valid.
void* dlmalloc_realloc(void* block, size_t size)
{
    if (block == nullptr) {
        return dlmalloc_malloc(size);
    }
    mspace own = heapOf(block);
    if (!mspace_owns(own, block)) {
        return nullptr;
    }
    if (size == 0) {
        mspace_free(own, block);
        return nullptr;
    }
    void* resized = mspace_realloc(own, block, size);
    if (resized != nullptr) {
        return resized;
    }
    // The owning heap could not resize the block, so it moves to the other one. Only the smaller
    // of the old usable size and the new size is copied, and the old block is freed after the
    // copy.
    mspace other = own == gDLMem1Base ? gDLMem2Base : gDLMem1Base;
    void* moved = mspace_malloc(other, size);
    if (moved == nullptr) {
        return nullptr;
    }
    const size_t oldSize = mspace_usable_size(block);
    memcpy(moved, block, oldSize < size ? oldSize : size);
    mspace_free(own, block);
    return moved;
}

void dlmalloc_free(void* block)
{
    if (block == nullptr) {
        return;
    }
    if (gDLMem1Base == nullptr) {
        initPlatformHeap();
    }
    // A block neither heap holds is not ours to free: the heap checks the block before it trusts it.
    mspace_free(heapOf(block), block);
}

int getLargestAvailableMemoryBlockOnMem2(int minimum)
{
    initPlatformHeap();
    // No block can exceed the space itself, so its size serves as the upper bound of the search.
    return largestAllocatableBlock(gDLMem2Base, minimum, mem2Size);
}
