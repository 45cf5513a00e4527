#include "foundation/core/address.h"
#include "foundation/memory/platform_heap.h"
#include "platform/time/clock.h"
#include "sdk/address_sanitizer.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

// Takes every block of at least minBytes from one heap so the next request must go elsewhere.
class HeapFiller {
public:
    HeapFiller(mspace space, size_t minBytes) : mSpace(space)
    {
        for (size_t size = 8u << 20; size >= minBytes; size /= 2) {
            while (void* block = mspace_malloc(space, size)) {
                mBlocks.push_back(block);
            }
        }
    }
    ~HeapFiller()
    {
        for (void* block : mBlocks) {
            mspace_free(mSpace, block);
        }
    }

private:
    mspace mSpace;
    std::vector<void*> mBlocks;
};

bool inMem1(const void* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return address >= sdk::os::mem1Begin() && address < sdk::os::mem1End();
}

TEST(PlatformHeap, CarvesBothArenasBelow4GiB)
{
    initPlatformHeap();
    ASSERT_NE(gDLMem1Base, nullptr);
    ASSERT_NE(gDLMem2Base, nullptr);
    EXPECT_EQ(mem1rphp, mem1audio - kRenderPacketRegionSize);
    EXPECT_EQ(nSoundSampleRegionSize % 32, 0u);
    EXPECT_GE(nSoundSampleRegionSize, WII_SOUND_HEAP_SIZE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pSoundSampleRegion), mem2lower + mem2Size);
    EXPECT_LE(sdk::os::mem2End(), 0x100000000u);
    // OS heap keeps its 64 KB; the general heap takes the rest of the range below the render packets.
    EXPECT_LT(mem1rphp - mem1lwr_l - mspace_get_info(gDLMem1Base).capacity, 65536u + 4096u);
}

TEST(PlatformHeap, RoutesSmallRequestsToMem1AndLargeToMem2)
{
    struct Case {
        size_t size;
        bool mem2;
    };
    const Case cases[] = {{1, false}, {255, false}, {256, true}, {1 << 20, true}};
    for (const Case& c : cases) {
        void* block = dlmalloc_malloc(c.size);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(isMem2Address(block), c.mem2) << c.size;
        EXPECT_EQ(inMem1(block), !c.mem2) << c.size;
        dlmalloc_free(block);
    }
    // calloc decides by the element size, not the total.
    void* zeroed = dlmalloc_calloc(100, 8);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_FALSE(isMem2Address(zeroed));
    EXPECT_EQ(static_cast<unsigned char*>(zeroed)[799], 0);
    dlmalloc_free(zeroed);
}

TEST(PlatformHeap, FallsBackToTheOtherHeapAndFreesByAddress)
{
    {
        HeapFiller fillMem2(gDLMem2Base, 4096);
        const size_t mem1FreeBefore = mspace_get_info(gDLMem1Base).freeBytes;
        void* block = dlmalloc_malloc(1 << 20);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(inMem1(block));
        dlmalloc_free(block);
        EXPECT_EQ(mspace_get_info(gDLMem1Base).freeBytes, mem1FreeBefore);
    }
    {
        HeapFiller fillMem1(gDLMem1Base, 1);
        const size_t mem2FreeBefore = mspace_get_info(gDLMem2Base).freeBytes;
        // Small blocks from MEM2 go back to MEM2, where they are free space again. (A fixed array:
        // anything the test itself allocated now would come from MEM2 too.)
        void* small[kSmallAllocationLimit / 5 + 1] = {};
        size_t count = 0;
        for (size_t size = 1; size < kSmallAllocationLimit; size += 5) {
            small[count] = dlmalloc_malloc(size);
            ASSERT_NE(small[count], nullptr);
            EXPECT_TRUE(isMem2Address(small[count]));
            ++count;
        }
        for (size_t i = 0; i < count; ++i) {
            dlmalloc_free(small[i]);
        }
        EXPECT_EQ(mspace_get_info(gDLMem2Base).freeBytes, mem2FreeBefore);
    }
}

TEST(PlatformHeap, ReallocMovesToTheOtherHeapWithItsContents)
{
    char* block = static_cast<char*>(dlmalloc_malloc(100));
    ASSERT_NE(block, nullptr);
    ASSERT_FALSE(isMem2Address(block));
    memset(block, 0x5A, 100);
    HeapFiller fillMem1(gDLMem1Base, 64);
    char* grown = static_cast<char*>(dlmalloc_realloc(block, 300000));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(isMem2Address(grown));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(grown[i], 0x5A) << i;
    }
    dlmalloc_free(grown);
}

TEST(PlatformHeap, ReallocFailureKeepsTheOldBlock)
{
    char* block = static_cast<char*>(dlmalloc_malloc(64));
    ASSERT_NE(block, nullptr);
    strcpy(block, "still here");
    EXPECT_EQ(dlmalloc_realloc(block, size_t{1} << 30), nullptr);
    EXPECT_STREQ(block, "still here");
    dlmalloc_free(block);
}

TEST(PlatformHeap, GlobalNewUsesTheGeneralHeaps)
{
    int* small = new int(7);
    char* large = new char[4096];
    EXPECT_TRUE(inMem1(small));
    EXPECT_TRUE(isMem2Address(large));
    delete small;
    delete[] large;
}

// A double delete, a free of what neither heap holds and a use of a deleted block once its size has
// been asked for again: the shipping heaps ignore the frees and hand the block straight to the next
// request; the sanitizer build's heaps stop on each, as the sanitizer's own allocator would.
TEST(PlatformHeapDeathTest, FaultsTheSanitizerBuildStopsOn)
{
    int onStack = 0;
    char* const deleted = new char[40];
    delete[] deleted;
    char* const next = new char[40];
#ifndef SIZZLEBROOK_ASAN
    dlmalloc_free(&onStack);
    EXPECT_EQ(next, deleted);
#else
    EXPECT_DEATH(dlmalloc_free(&onStack), "is not a block this space holds");
    EXPECT_NE(next, deleted);
    EXPECT_DEATH(static_cast<char* volatile>(deleted)[0] = 1, "use-after-poison");
    char* volatile twice = next;
    delete[] twice;
    EXPECT_DEATH(delete[] twice, "is not a block this space holds");
    return;
#endif
    delete[] next;
}

#ifdef SIZZLEBROOK_ASAN
// A block of the host's allocator whose only pointer is stored at `where`; what is returned is the
// pointer disguised, so that this frame's stack does not hold it.
[[gnu::noinline]] uintptr_t hostBlockKnownOnlyAt(void** where)
{
    void* block = malloc(64);
    *where = block;
    return reinterpret_cast<uintptr_t>(block) ^ 0x5A5A5A5Au;
}

// The leak check reads what the heaps hold live, not the large ranges they keep free: a host block known
// only from a live heap block is reachable, one known only from a freed one is a leak (its report is
// printed).
TEST(PlatformHeap, TheLeakCheckFollowsLiveHeapBlocksAndNotFreedOnes)
{
    initPlatformHeap();
    void** live = static_cast<void**>(mspace_malloc(gDLMem2Base, 4096));
    ASSERT_NE(live, nullptr);
    const uintptr_t fromLive = hostBlockKnownOnlyAt(live);
    void** freed = static_cast<void**>(mspace_malloc(gDLMem2Base, 4u << 20));
    ASSERT_NE(freed, nullptr);
    const uintptr_t fromFreed = hostBlockKnownOnlyAt(freed);
    mspace_free(gDLMem2Base, freed);
    leaveFreeHeapOutOfLeakScan();
    const int leaked = __lsan_do_recoverable_leak_check();
    free(reinterpret_cast<void*>(fromFreed ^ 0x5A5A5A5Au));
    leaveFreeHeapOutOfLeakScan();
    EXPECT_NE(leaked, 0);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    free(reinterpret_cast<void*>(fromLive ^ 0x5A5A5A5Au));
    mspace_free(gDLMem2Base, live);
}
#endif

TEST(PlatformHeap, EveryKindOfObjectHasA32BitAddress)
{
    static int aStatic = 1;
    int aLocal = 2;
    int* onHeap = new int(3);
    const char* literal = "literal";
    void (*function)() = initPlatformHeap;
    const void* pointers[] = {&aStatic, &aLocal, onHeap, literal, reinterpret_cast<const void*>(function)};
    for (const void* pointer : pointers) {
        const u32 address = toAddress32(pointer);
        EXPECT_EQ(fromAddress32(address), pointer);
    }
    delete onHeap;
}

TEST(PlatformHeapDeathTest, AddressAbove4GiBIsAFatalStop)
{
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x123456789});
    EXPECT_EXIT(toAddress32(high), testing::ExitedWithCode(sdk::os::kFatalExitCode), "does not fit in 32 bits");
}

// Takes all either heap could still give, keeping nothing: for a child process that must find them full.
void exhaustBothHeapsThenNew(size_t bytes)
{
    for (mspace space : {gDLMem1Base, gDLMem2Base}) {
        for (size_t size = 8u << 20; size > 0; size /= 2) {
            while (mspace_malloc(space, size) != nullptr) {
            }
        }
    }
    if (operator new(bytes, std::nothrow) != nullptr) {
        fprintf(stderr, "a nothrow new was served\n");
        _exit(1);
    }
    void* volatile block = operator new(bytes);
    fprintf(stderr, "a plain new returned %p\n", block);
    _exit(1);
}

// A caller that can do without the block asks with nothrow and gets null; the plain forms, whose results
// the containers and most callers use unchecked, stop the program naming the heaps as tried and the size.
TEST(PlatformHeapDeathTest, PlainNewTheHeapsCannotServeIsAFatalStop)
{
    const struct {
        size_t bytes;
        const char* message;
    } cases[] = {
        {16, "new of 16 bytes refused by the MEM1 general heap \\(largest free block [0-9]+ bytes\\) and the MEM2"},
        {4096, "new of 4096 bytes refused by the MEM2 general heap \\(largest free block [0-9]+ bytes\\) and the MEM1"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(exhaustBothHeapsThenNew(c.bytes), testing::ExitedWithCode(sdk::os::kFatalExitCode), c.message);
    }
}

// Random allocations, reallocations and frees across both heaps, each block filled with its own pattern:
// a routing, freeing-by-address or cross-heap realloc fault shows up as a changed byte or lost space.
TEST(PlatformHeap, RandomTraceKeepsEveryBlockIntactAndReturnsAllSpace)
{
    struct Block {
        unsigned char* data = nullptr;
        size_t size = 0;
        unsigned char fill = 0;
    };
    std::vector<Block> blocks(256);
    std::mt19937 random(2009);
    // Measured after the bookkeeping above has taken its own memory.
    const size_t mem1Free = mspace_get_info(gDLMem1Base).freeBytes;
    const size_t mem2Free = mspace_get_info(gDLMem2Base).freeBytes;
    // Every byte is the fill when the first is and each equals the next; blocks run to 200 KB, so the
    // library's comparison does the walk.
    auto filled = [](const unsigned char* data, size_t size, unsigned char fill) {
        return size == 0 || (data[0] == fill && memcmp(data, data + 1, size - 1) == 0);
    };
    auto check = [&](const Block& block) { return filled(block.data, block.size, block.fill); };
    for (int step = 0; step < 20000; ++step) {
        Block& block = blocks[random() % blocks.size()];
        const size_t size = random() % 4 == 0 ? 256 + random() % 200000 : 1 + random() % 255;
        if (block.data == nullptr) {
            block.data = static_cast<unsigned char*>(dlmalloc_malloc(size));
            ASSERT_NE(block.data, nullptr);
            EXPECT_EQ(isMem2Address(block.data), size >= kSmallAllocationLimit);
            block.size = size;
        } else if (random() % 2 == 0) {
            ASSERT_TRUE(check(block)) << step;
            unsigned char* moved = static_cast<unsigned char*>(dlmalloc_realloc(block.data, size));
            ASSERT_NE(moved, nullptr);
            block.data = moved;
            const size_t kept = size < block.size ? size : block.size;
            ASSERT_TRUE(filled(moved, kept, block.fill)) << step;
            block.size = size;
        } else {
            ASSERT_TRUE(check(block)) << step;
            dlmalloc_free(block.data);
            block = Block{};
            continue;
        }
        block.fill = static_cast<unsigned char>(random());
        memset(block.data, block.fill, block.size);
    }
    for (Block& block : blocks) {
        ASSERT_TRUE(check(block));
        dlmalloc_free(block.data);
    }
    EXPECT_EQ(mspace_get_info(gDLMem1Base).freeBytes, mem1Free);
    EXPECT_EQ(mspace_get_info(gDLMem2Base).freeBytes, mem2Free);
}

TEST(Clock, StartsAtZeroCountsMillisecondsAndStartsOnce)
{
    sdk::os::setManualClock(true);
    initInt();
    const u32 start = getTimeMs();
    sdk::os::advanceClock(OSMillisecondsToTicks(250));
    EXPECT_EQ(getTimeMs() - start, 250u);
    initInt();
    EXPECT_EQ(getTimeMs() - start, 250u);
    sdk::os::setManualClock(false);
}

}  // namespace
