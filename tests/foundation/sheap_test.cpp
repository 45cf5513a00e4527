/*
 * Checks how a heap lays out its first free block inside a region and how its state is printed.
 * The layout fixture places regions at chosen offsets from a 128-byte boundary, inside a buffer
 * filled with a known byte, so stray writes on either side show up. One test lets the heap fetch
 * its own region from the OS heap. The dump test builds a small block chain by hand and compares
 * the text gathered by a collecting output stream.
 */
#include "foundation/core/address.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/sheap.h"
#include "foundation/streams/stream.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class CCollectedText : public COutStream {
public:
    int putChar(unsigned char c) override
    {
        text += static_cast<char>(c);
        return 0;
    }
    int write(const void* data, int count) override
    {
        text.append(static_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }

    std::string text;
};

// A stray write of this same value would go unnoticed.
const u8 kOutsideFill = 0xCC;
const int kSlack = 256;

// A buffer with a 128-byte aligned anchor and untouched bytes on both sides of any region in it.
class SHeapLayout : public testing::Test {
protected:
    void SetUp() override
    {
        storage = new u8[kStorageBytes];
        memset(storage, kOutsideFill, kStorageBytes);
        // Rounding up after the slack puts the anchor 256 to 383 bytes into the storage, so there
        // are filled bytes before any region that starts at or after it.
        anchor = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage) + kSlack + 127) & ~uintptr_t(127));
    }
    void TearDown() override { delete[] storage; }

    static bool untouched(const u8* from, const u8* to)
    {
        for (const u8* p = from; p < to; ++p) {
            if (*p != kOutsideFill) {
                return false;
            }
        }
        return true;
    }

    static const int kStorageBytes = 8192 + 4 * kSlack;
    u8* storage = nullptr;
    u8* anchor = nullptr;
};

TEST_F(SHeapLayout, OneFreeBlockStartsOnA128ByteBoundary)
{
    struct Case {
        int offset; // of the region from a 128-byte boundary
        int size;
        int firstHeader;
        int freeSize;
    };
    // The block's data, 8 bytes after its header, must start on a 128-byte boundary, and the free
    // size is a multiple of 128 plus 120. At offset 0 the header sits at 120, the data at 128, and
    // the end marker at 128 + 3960 = 4088, whose 8 bytes end exactly at 4096. At offset 124 a size
    // of 3960 would end at 4100, so it drops by 128 to 3832.
    const Case cases[] = {
        {0, 4096, 120, 3960},
        {120, 4096, 0, 3960},
        {32, 1000, 88, 888},
        // The skip to the boundary eats more than the 32 bytes held back: the block shrinks by a
        // step so the end marker stays inside the region.
        {124, 4096, 124, 3832},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The previous case left its headers in the buffer, and they would fail the check of the
        // bytes around the next region.
        memset(storage, kOutsideFill, kStorageBytes);
        u8* region = anchor + c.offset;
        SHeap heap;
        ASSERT_EQ(initHeap(&heap, c.size, region), 1);
        SHeapBlock* first = reinterpret_cast<SHeapBlock*>(region + c.firstHeader);
        EXPECT_EQ(heap.firstBlock, first);
        EXPECT_EQ(heap.freeList, first);
        EXPECT_EQ(heap.regionStart, region);
        EXPECT_EQ(first->size, c.freeSize);
        EXPECT_EQ(first->prevSize, 0);
        const SHeapBlock* end = reinterpret_cast<SHeapBlock*>(region + c.firstHeader + 8 + c.freeSize);
        EXPECT_EQ(end->size, 0);
        EXPECT_EQ(end->prevSize, c.freeSize);
        EXPECT_EQ(heap.freeBytes, c.freeSize);
        // Two 8-byte headers: the free block's and the end marker's, which also counts as a block.
        EXPECT_EQ(heap.overheadBytes, 16);
        EXPECT_EQ(heap.totalBlocks, 2);
        EXPECT_EQ(heap.counter, 2);
        EXPECT_EQ(heap.ownsRegion, 0);
        EXPECT_EQ(heap.usedBytes + heap.usedBlocks + heap.peakUsedBytes + heap.peakUsedBlocks, 0);
        EXPECT_TRUE(untouched(storage, region));
        EXPECT_TRUE(untouched(region + c.size, storage + kStorageBytes));
    }
}

TEST_F(SHeapLayout, RegionTooSmallForABlockIsRefused)
{
    SHeap heap;
    // A header at 120, the smallest 120-byte block and an end marker would need 256 bytes. The
    // refusal must come before anything is written to the region.
    EXPECT_EQ(initHeap(&heap, 200, anchor), 0);
    EXPECT_EQ(heap.firstBlock, nullptr);
    EXPECT_EQ(heap.freeBytes, 0);
    EXPECT_TRUE(untouched(storage, storage + kStorageBytes));
}

TEST(SHeap, TakesItsRegionFromTheOSHeap)
{
    initPlatformHeap();
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, 4096, nullptr), 1);
    EXPECT_EQ(heap.ownsRegion, 1);
    ASSERT_NE(heap.regionStart, nullptr);
    u8* data = reinterpret_cast<u8*>(heap.firstBlock) + 8;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 128, 0u);
    EXPECT_EQ(heap.freeBytes, 3960);
    // The end marker may reach up to 31 bytes past the requested 4096, the most that rounding up
    // to 32 can add.
    EXPECT_LE(data + heap.freeBytes + 8, heap.regionStart + 4096 + 31);
    // The region is given back by hand, and before the next initHeap overwrites regionStart.
    OSFreeToHeap(__OSCurrHeap, heap.regionStart);

    // The same SHeap is reused, so ownsRegion has to go from 1 back to 0 when the 1 GiB request
    // fails.
    EXPECT_EQ(initHeap(&heap, 0x40000000, nullptr), 0);
    EXPECT_EQ(heap.ownsRegion, 0);
}

std::string blockLine(const void* block, const char* kind, int bytes)
{
    char line[64];
    snprintf(line, sizeof line, "%p: %s%9d bytes\n", block, kind, bytes);
    return line;
}

// Free 120, used 120, free 3,704: the walk and the free list must agree on what is free.
TEST_F(SHeapLayout, DumpHeapStatsListsBlocksAndTotals)
{
    SHeap heap;
    ASSERT_EQ(initHeap(&heap, 4096, anchor), 1);
    // initHeap left freeList at the first block, and the low free block is built at that address,
    // so the list head stays valid.
    u8* first = reinterpret_cast<u8*>(heap.firstBlock);
    SHeapFreeBlock* low = reinterpret_cast<SHeapFreeBlock*>(first);
    SHeapBlock* used = reinterpret_cast<SHeapBlock*>(first + 128);
    SHeapFreeBlock* high = reinterpret_cast<SHeapFreeBlock*>(first + 256);
    // A header holds the size, then the size of the block before it. The used block sets the top
    // bit of its own size, but the next block records that size as plain 120.
    low->header = {120, 0};
    low->nextFree = toAddress32(high);
    low->prevFree = 0;
    *used = {static_cast<s32>(0x80000000u | 120u), 120};
    high->header = {3704, 120};
    high->nextFree = 0;
    high->prevFree = toAddress32(low);
    heap.usedBytes = 120;
    heap.usedBlocks = 1;
    // 120 + 3704 = 3824 free. The three sizes and the two extra 8-byte headers add up to the
    // original 3960.
    heap.freeBytes = 3824;
    heap.overheadBytes = 32;
    heap.totalBlocks = 4;
    // The peaks differ from the current use, so the MAX line cannot pass by printing the USED
    // figures.
    heap.peakUsedBytes = 360;
    heap.peakUsedBlocks = 2;

    const std::string summary = "USED: 1 blocks, 120 bytes\n"
                                "FREE: 2 blocks, 3824 bytes, largest block is 3704 bytes\n"
                                "OVER: 32 bytes overhead\n"
                                "MAX: 2 blocks allocated, 360 bytes allocated\n";
    const std::string lowLine = blockLine(low, "FREE", 120);
    const std::string usedLine = blockLine(used, "USED", 120);
    const std::string highLine = blockLine(high, "FREE", 3704);
    struct Case {
        int flags;
        std::string expected;
    };
    const Case cases[] = {
        {kHeapStatsSummary, summary},
        {kHeapStatsSummary | kHeapStatsFreeBlocks, lowLine + highLine + summary},
        {kHeapStatsUsedBlocks, usedLine},
        {7, lowLine + usedLine + highLine + summary},
        {0, ""},
    };
    for (const Case& c : cases) {
        CCollectedText out;
        dumpHeapStats(&heap, c.flags, &out);
        EXPECT_EQ(out.text, c.expected) << c.flags;
    }
    // Nothing is compared here: a null stream only has to be accepted without a crash.
    dumpHeapStats(&heap, 7, nullptr);
}

} // namespace
