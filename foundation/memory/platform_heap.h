// The console's two memory arenas carved into the OS heap, the render-packet region, the sound
// sample region and the two general heaps every ordinary allocation goes to.
#pragma once

#include "kits/alloc/mspace.h"
#include "sdk/types.h"

struct SHeap;

constexpr u32 kRenderPacketRegionSize = 0xE7000;
constexpr u32 WII_SOUND_HEAP_SIZE = 0x700000;
// Requests below this size prefer MEM1, the rest MEM2.
constexpr size_t kSmallAllocationLimit = 256;

extern uintptr_t mem1lwr_l;
extern uintptr_t mem1upr_l;
extern uintptr_t mem1audio;
extern uintptr_t mem1rphp;
extern u32 mem1sysr_size;
extern mspace gDLMem1Base;
extern uintptr_t mem2upr_l;
extern void* pSoundSampleRegion;
extern u32 nSoundSampleRegionSize;
extern u32 mem2Size;
extern mspace gDLMem2Base;
// MEM2's address range on this host (the console knows it as "at or above 0x90000000").
extern uintptr_t mem2lower;
extern uintptr_t mem2upper;
extern SHeap gRendPacketHeap;
extern u8 theLockedCache[64];

// Carves the arenas into the heaps (once; the console program does it first thing).
void initPlatformHeap();
// From now on the AddressSanitizer build's leak check leaves the large free ranges of the general heaps
// unread, as they are at this call (a later call names them anew); done at a normal exit before the
// check. Elsewhere it does nothing.
void leaveFreeHeapOutOfLeakScan();
// Whether the heaps are carved; before that, new and delete use the host's allocator.
bool platformHeapStarted();
// The space new and delete use before the heaps are carved (static initialisation, the tools).
mspace hostAllocationSpace();
// From now on the calling thread's new and delete use the host's own allocator (and delete still
// frees what the program's spaces hold). For a host thread that is no part of the console program,
// such as a fuzzer's driver: its memory would crowd the console's heaps and pass for the program's.
void allocateOnHostForThisThread();
// While one lives, the calling thread's new and delete use the host's allocator as above: for host work
// done on the console program's own thread (the window's remote at each frame of input), which must leave
// the heaps as a recording's play does. What was allocated inside is freed inside.
class HostAllocationScope {
public:
    HostAllocationScope();
    ~HostAllocationScope();
    HostAllocationScope(const HostAllocationScope&) = delete;
    HostAllocationScope& operator=(const HostAllocationScope&) = delete;

private:
    bool m_wasOnHost;
};

void* dlmalloc_malloc(size_t size);
void* dlmalloc_calloc(size_t count, size_t elementSize);
void* dlmalloc_memalign(size_t alignment, size_t size);
void* dlmalloc_realloc(void* block, size_t size);
void dlmalloc_free(void* block);

// Which general heap holds a block (by address alone).
bool isMem2Address(const void* block);

int getLargestAvailableMemoryBlockOnMem2(int minimum);
