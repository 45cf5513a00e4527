#include "kits/alloc/mspace.h"
#include "kits/alloc/mspace_host.h"
#include "sdk/address_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// The sanitizer build's spaces stop on a free of a block they do not hold and hold freed blocks back
// from reuse; the shipping build's ignore the first and hand small blocks straight back.
#ifdef SIZZLEBROOK_ASAN
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

uintptr_t addressOf(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

bool isAligned(const void* p, size_t alignment)
{
    return addressOf(p) % alignment == 0;
}

// A block under test and the pattern it was filled with.
struct Block {
    unsigned char* mem;
    size_t size;
    unsigned char seed;
};

void fillPattern(const Block& b)
{
    for (size_t i = 0; i < b.size; ++i) {
        b.mem[i] = static_cast<unsigned char>(b.seed + i * 7);
    }
}

bool patternHolds(const Block& b)
{
    for (size_t i = 0; i < b.size; ++i) {
        if (b.mem[i] != static_cast<unsigned char>(b.seed + i * 7)) {
            return false;
        }
    }
    return true;
}

bool sameInfo(const mspace_info& a, const mspace_info& b)
{
    return a.capacity == b.capacity && a.usedBytes == b.usedBytes && a.freeBytes == b.freeBytes &&
           a.largestFreeBlock == b.largestFreeBlock && a.usedBlocks == b.usedBlocks;
}

class MspaceTest : public ::testing::Test {
protected:
    static constexpr size_t kCapacity = 1 << 20;

    void SetUp() override
    {
        m_block.resize(kCapacity);
        m_space = create_mspace_with_base(m_block.data(), kCapacity, 0);
        ASSERT_NE(m_space, nullptr);
        m_empty = mspace_get_info(m_space);
    }

    void TearDown() override
    {
        if (m_space != nullptr) {
            EXPECT_EQ(destroy_mspace(m_space), kCapacity);
        }
    }

    void* alloc(size_t bytes)
    {
        return mspace_malloc(m_space, bytes);
    }

    mspace_info info() const
    {
        return mspace_get_info(m_space);
    }

    // Blocks of `bytes` until the space refuses one more.
    std::vector<void*> fillWith(size_t bytes)
    {
        std::vector<void*> blocks;
        for (void* p = alloc(bytes); p != nullptr; p = alloc(bytes)) {
            blocks.push_back(p);
        }
        return blocks;
    }

    std::vector<unsigned char> m_block;
    mspace m_space = nullptr;
    mspace_info m_empty = {};
};

TEST(MspaceCreate, RefusesNullAndBlocksTooSmallAndHandsBackCapacity)
{
    std::vector<unsigned char> block(64 * 1024);
    EXPECT_EQ(create_mspace_with_base(nullptr, block.size(), 0), nullptr);
    for (size_t capacity : {size_t(0), size_t(16), size_t(64), size_t(256)}) {
        EXPECT_EQ(create_mspace_with_base(block.data(), capacity, 0), nullptr) << capacity;
    }
    // A block that ends past the top of the address space is refused, not wrapped.
    EXPECT_EQ(create_mspace_with_base(block.data(), SIZE_MAX - 8, 0), nullptr);

    // An odd base and size: the space aligns itself inside the block and stays there.
    unsigned char* base = block.data() + 3;
    const size_t capacity = block.size() - 10;
    mspace space = create_mspace_with_base(base, capacity, 1);
    ASSERT_NE(space, nullptr);
    const mspace_info empty = mspace_get_info(space);
    EXPECT_EQ(empty.capacity, capacity);
    EXPECT_EQ(empty.usedBlocks, 0u);
    EXPECT_EQ(empty.usedBytes, 0u);
    EXPECT_GT(empty.largestFreeBlock, capacity - 4096);
    void* whole = mspace_malloc(space, empty.largestFreeBlock);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(isAligned(whole, 16));
    EXPECT_GE(addressOf(whole), addressOf(base));
    EXPECT_LE(addressOf(whole) + empty.largestFreeBlock, addressOf(base) + capacity);
    EXPECT_EQ(mspace_malloc(space, 1), nullptr);
    mspace_free(space, whole);

    EXPECT_EQ(destroy_mspace(space), capacity);
    // A retired space serves nothing.
    EXPECT_EQ(mspace_malloc(space, 16), nullptr);
    EXPECT_EQ(destroy_mspace(space), 0u);
}

TEST_F(MspaceTest, EveryBlockIsAlignedAndUsable)
{
    std::vector<Block> blocks;
    for (size_t size = 0; size <= 300; ++size) {
        blocks.push_back({static_cast<unsigned char*>(alloc(size)), size, static_cast<unsigned char>(size)});
    }
    for (size_t size : {1000, 1024, 1025, 4096, 65535, 65536, 100000}) {
        blocks.push_back({static_cast<unsigned char*>(alloc(size)), size, static_cast<unsigned char>(size)});
    }
    for (const Block& b : blocks) {
        ASSERT_NE(b.mem, nullptr) << b.size;
        EXPECT_TRUE(isAligned(b.mem, 16)) << b.size;
        EXPECT_GE(mspace_usable_size(b.mem), b.size);
        EXPECT_TRUE(mspace_owns(m_space, b.mem));
        fillPattern(b);
    }
    for (const Block& b : blocks) {
        EXPECT_TRUE(patternHolds(b)) << b.size;
    }
    EXPECT_EQ(info().usedBlocks, blocks.size());
}

TEST_F(MspaceTest, ExhaustionReturnsNullAndFreeingMakesRoom)
{
    const std::vector<void*> blocks = fillWith(1000);
    ASSERT_GT(blocks.size(), 900u);
    EXPECT_EQ(alloc(1000), nullptr);
    EXPECT_EQ(mspace_calloc(m_space, 10, 100), nullptr);
    EXPECT_EQ(mspace_memalign(m_space, 64, 1000), nullptr);

    // The only hole big enough is exactly the freed block, header and all: it must be found.
    void* middle = blocks[blocks.size() / 2];
    mspace_free(m_space, middle);
    EXPECT_EQ(alloc(1000), middle);
    EXPECT_EQ(alloc(1000), nullptr);

    for (void* p : blocks) {
        mspace_free(m_space, p);
    }
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

TEST_F(MspaceTest, TheOnlyHoleServesItsOwnSizeAndSmaller)
{
    // Open one hole between blocks in use and fill the rest of the space: a request for the hole's
    // size, or for less, must land in it.
    for (size_t hole : {16, 200, 1008, 1024, 5000, 40000}) {
        void* below = alloc(64);
        void* gap = alloc(hole);
        void* above = alloc(64);
        ASSERT_NE(above, nullptr);
        const std::vector<void*> filler = fillWith(16);
        mspace_free(m_space, gap);
        EXPECT_EQ(alloc(hole), gap) << hole;
        mspace_free(m_space, gap);
        EXPECT_EQ(alloc(hole / 3), gap) << hole;
        for (void* p : filler) {
            mspace_free(m_space, p);
        }
        for (void* p : {below, gap, above}) {
            mspace_free(m_space, p);
        }
        ASSERT_TRUE(sameInfo(info(), m_empty)) << hole;
    }
}

TEST_F(MspaceTest, FreedNeighboursCoalesceIntoOneBlock)
{
    std::mt19937 random(7);
    std::vector<void*> blocks;
    for (int i = 0; i < 400; ++i) {
        const size_t size = (i % 5 == 0) ? 1024 + random() % 8000 : 16 + random() % 240;
        void* p = alloc(size);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (void* p : blocks) {
        mspace_free(m_space, p);
    }
    const mspace_info after = info();
    EXPECT_TRUE(sameInfo(after, m_empty));
    void* whole = alloc(after.largestFreeBlock);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(alloc(1), nullptr);
    mspace_free(m_space, whole);
    EXPECT_EQ(alloc(after.largestFreeBlock + 1), nullptr);
}

TEST_F(MspaceTest, ReallocGrowsAndShrinksInPlace)
{
    Block b = {static_cast<unsigned char*>(alloc(100)), 100, 11};
    void* fence = alloc(2000);
    ASSERT_NE(fence, nullptr);
    void* spare = alloc(3000);
    mspace_free(m_space, spare);
    mspace_free(m_space, fence);
    fillPattern(b);
    // A report gives back to the free lists what the space held back (the sanitizer build's freed blocks).
    info();

    // The block above is free: growing stays in place.
    EXPECT_EQ(mspace_realloc(m_space, b.mem, 4000), b.mem);
    EXPECT_GE(mspace_usable_size(b.mem), 4000u);
    EXPECT_TRUE(patternHolds(b));

    // Shrinking stays in place and gives the tail back.
    const size_t freeBefore = info().freeBytes;
    EXPECT_EQ(mspace_realloc(m_space, b.mem, 50), b.mem);
    b.size = 50;
    EXPECT_TRUE(patternHolds(b));
    EXPECT_GE(info().freeBytes, freeBefore + 3900);
    EXPECT_EQ(info().usedBlocks, 1u);
}

TEST_F(MspaceTest, ReallocMovesWhenBlockedAndKeepsContents)
{
    Block b = {static_cast<unsigned char*>(alloc(300)), 300, 3};
    void* fence = alloc(16);
    ASSERT_NE(fence, nullptr);
    fillPattern(b);
    unsigned char* moved = static_cast<unsigned char*>(mspace_realloc(m_space, b.mem, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, b.mem);
    b.mem = moved;
    EXPECT_TRUE(patternHolds(b));
    EXPECT_EQ(info().usedBlocks, 2u);
}

TEST_F(MspaceTest, ReallocFailureLeavesTheOldBlock)
{
    Block b = {static_cast<unsigned char*>(alloc(500)), 500, 5};
    fillPattern(b);
    const mspace_info before = info();
    const size_t usable = mspace_usable_size(b.mem);
    EXPECT_EQ(mspace_realloc(m_space, b.mem, kCapacity), nullptr);
    EXPECT_EQ(mspace_realloc(m_space, b.mem, SIZE_MAX), nullptr);
    EXPECT_TRUE(sameInfo(info(), before));
    EXPECT_TRUE(patternHolds(b));
    EXPECT_EQ(mspace_usable_size(b.mem), usable);
    mspace_free(m_space, b.mem);
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

TEST_F(MspaceTest, ReallocUsesTheFreeSpaceBelowWhenNothingElseFits)
{
    // Only the hole below the block and the block itself together can hold the new size.
    void* below = alloc(20000);
    Block b = {static_cast<unsigned char*>(alloc(10000)), 10000, 9};
    void* fence = alloc(16);
    ASSERT_NE(fence, nullptr);
    const std::vector<void*> filler = fillWith(256);
    fillPattern(b);
    mspace_free(m_space, below);
    unsigned char* moved = static_cast<unsigned char*>(mspace_realloc(m_space, b.mem, 25000));
    ASSERT_EQ(moved, below);
    b.mem = moved;
    EXPECT_TRUE(patternHolds(b));
}

TEST_F(MspaceTest, ReallocOfNullAllocatesAndOfZeroFrees)
{
    void* p = mspace_realloc(m_space, nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(info().usedBlocks, 1u);
    EXPECT_EQ(mspace_realloc(m_space, p, 0), nullptr);
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

// The watcher hears of every block that changes hands, and only of those: what it was told taken and
// not given back is exactly what the space holds (the fuzz harness frees a stopped load's blocks by it).
TEST_F(MspaceTest, TheWatcherHearsOfEveryBlockTakenAndGivenBack)
{
    struct SHeard {
        std::vector<std::pair<void*, bool>> events;
    } heard;
    mspace_set_watch(m_space, [](void* block, bool taken, void* context) {
        static_cast<SHeard*>(context)->events.emplace_back(block, taken);
    }, &heard);
    void* small = alloc(40);
    mspace_free(m_space, small);
    void* kept = alloc(40);  // the kept block of that size, handed straight back
    void* zeroed = mspace_calloc(m_space, 10, 10);
    void* aligned = mspace_memalign(m_space, 256, 100);
    void* grown = mspace_realloc(m_space, aligned, 90);  // shrinks in place: no change of hands
    void* fence = alloc(16);
    void* moved = mspace_realloc(m_space, zeroed, 5000);
    EXPECT_EQ(alloc(kCapacity), nullptr);
    mspace_free(m_space, kept);
    if (!kSanitized) {
        mspace_free(m_space, kept);  // already free: ignored, and not heard
    }
    const std::vector<std::pair<void*, bool>> expected = {
        {small, true}, {small, false}, {kept, true}, {zeroed, true}, {aligned, true}, {fence, true},
        {zeroed, false}, {moved, true}, {kept, false}};
    EXPECT_EQ(grown, aligned);
    EXPECT_NE(moved, zeroed);
    EXPECT_EQ(heard.events, expected);
    EXPECT_EQ(info().usedBlocks, 3u);  // aligned, fence, moved: taken and never given back
    mspace_set_watch(m_space, nullptr, nullptr);
    mspace_free(m_space, fence);
    EXPECT_EQ(heard.events.size(), expected.size());
}

TEST_F(MspaceTest, CallocZeroesAndRefusesOverflow)
{
    void* dirty = alloc(4000);
    memset(dirty, 0xAB, 4000);
    mspace_free(m_space, dirty);
    const unsigned char* zeroed = static_cast<unsigned char*>(mspace_calloc(m_space, 1000, 4));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 4000, [](unsigned char c) { return c == 0; }));

    const mspace_info before = info();
    EXPECT_EQ(mspace_calloc(m_space, SIZE_MAX / 2 + 1, 2), nullptr);
    EXPECT_EQ(mspace_calloc(m_space, SIZE_MAX, SIZE_MAX), nullptr);
    EXPECT_EQ(mspace_calloc(m_space, size_t(1) << 33, size_t(1) << 31), nullptr);
    EXPECT_TRUE(sameInfo(info(), before));
}

TEST_F(MspaceTest, MemalignHonoursEveryAlignment)
{
    struct Case {
        size_t alignment;
        size_t expected;
    };
    const Case cases[] = {{1, 16}, {8, 16}, {16, 16}, {24, 32}, {32, 32}, {64, 64}, {100, 128},
                          {256, 256}, {4096, 4096}, {65536, 65536}};
    std::vector<Block> blocks;
    std::vector<void*> spacers;
    unsigned char seed = 1;
    for (const Case& c : cases) {
        for (size_t size : {1, 40, 1000, 20000}) {
            // An odd block in between varies where the free space starts.
            spacers.push_back(alloc(size % 48 + 16));
            Block b = {static_cast<unsigned char*>(mspace_memalign(m_space, c.alignment, size)), size, seed++};
            ASSERT_NE(b.mem, nullptr) << c.alignment << " " << size;
            EXPECT_TRUE(isAligned(b.mem, c.expected)) << c.alignment << " " << size;
            EXPECT_GE(mspace_usable_size(b.mem), size);
            fillPattern(b);
            blocks.push_back(b);
        }
    }
    EXPECT_EQ(mspace_memalign(m_space, SIZE_MAX, 16), nullptr);
    EXPECT_EQ(mspace_memalign(m_space, size_t(1) << 40, 16), nullptr);
    EXPECT_EQ(info().usedBlocks, blocks.size() + spacers.size());
    // Every gap cut in front of an aligned block went back as free space and merges again.
    for (const Block& b : blocks) {
        EXPECT_TRUE(patternHolds(b));
        mspace_free(m_space, b.mem);
    }
    for (void* p : spacers) {
        mspace_free(m_space, p);
    }
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

TEST_F(MspaceTest, DoubleFreeAndForeignPointersAreIgnoredOrStopOn)
{
    Block kept = {static_cast<unsigned char*>(alloc(200)), 200, 21};
    unsigned char* victim = static_cast<unsigned char*>(alloc(200));
    Block after = {static_cast<unsigned char*>(alloc(200)), 200, 42};
    fillPattern(kept);
    fillPattern(after);
    mspace_free(m_space, victim);
    const mspace_info before = info();
    EXPECT_EQ(mspace_usable_size(victim), 0u);

    int onStack = 0;
    std::vector<unsigned char> elsewhere(64);
    void* const strays[] = {
        victim,                           // already free
        &onStack,                         // not from any space
        elsewhere.data() + 16,            // another block of the host
        kept.mem + 16,                    // inside a block in use
        kept.mem + 3,                     // not even aligned
        m_block.data() + 16,              // the space's own bookkeeping
        m_block.data() + kCapacity - 16,  // the end of the space
    };
    for (void* stray : strays) {
        if (kSanitized) {
            EXPECT_DEATH(mspace_free(m_space, stray), "mspace_free: 0x[0-9a-f]+ is not a block this space holds");
            EXPECT_DEATH(mspace_realloc(m_space, stray, 64), "mspace_realloc: 0x[0-9a-f]+ is not a block");
            continue;
        }
        mspace_free(m_space, stray);
        EXPECT_EQ(mspace_realloc(m_space, stray, 64), nullptr);
        EXPECT_TRUE(sameInfo(info(), before));
    }
    EXPECT_TRUE(patternHolds(kept));
    EXPECT_TRUE(patternHolds(after));

    // The block freed twice can be handed out once, not twice.
    void* again = alloc(200);
    if (!kSanitized) {
        EXPECT_EQ(again, victim);
    }
    EXPECT_NE(alloc(200), victim);
}

// The shipping space hands a freed small block straight back to the next request of its size; the
// sanitizer build's holds it back, so a late use of it through the old pointer is reported rather than
// landing in the new owner's block.
TEST_F(MspaceTest, AFreedBlockIsReusedAtOnceOnlyOutsideTheSanitizerBuild)
{
    char* const first = static_cast<char*>(alloc(40));
    mspace_free(m_space, first);
    char* const second = static_cast<char*>(alloc(40));
    if (!kSanitized) {
        EXPECT_EQ(second, first);
        return;
    }
    // Many blocks of its size come and go, and it is still held back.
    for (int i = 0; i < 1000; ++i) {
        void* const churn = alloc(40);
        ASSERT_NE(churn, first);
        mspace_free(m_space, churn);
    }
    EXPECT_DEATH(static_cast<volatile char*>(first)[0] = 1, "use-after-poison");
    mspace_free(m_space, second);
    EXPECT_DEATH(mspace_free(m_space, second), "mspace_free: 0x[0-9a-f]+ is not a block this space holds");
    // A quarantine that holds back what a request needs gives it back first.
    std::vector<void*> blocks = fillWith(1000);
    ASSERT_FALSE(blocks.empty());
    for (void* p : blocks) {
        mspace_free(m_space, p);
    }
    void* const whole = alloc(m_empty.largestFreeBlock);
    EXPECT_NE(whole, nullptr);
    mspace_free(m_space, whole);
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

// Small blocks freed by the caller are kept aside for reuse: around the size steps of that reuse,
// every block must still be aligned, big enough, distinct while in use and unusable once freed.
TEST_F(MspaceTest, SmallBlocksReusedAroundTheSizeStepsKeepEveryPromise)
{
    const size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 239, 240, 241, 255, 256, 257, 271, 272, 273, 300};
    std::vector<Block> blocks;
    unsigned char seed = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : sizes) {
            for (int i = 0; i < 40; ++i) {
                Block b = {static_cast<unsigned char*>(alloc(size)), size, seed++};
                ASSERT_NE(b.mem, nullptr) << size;
                ASSERT_TRUE(isAligned(b.mem, 16)) << size;
                ASSERT_GE(mspace_usable_size(b.mem), size);
                fillPattern(b);
                blocks.push_back(b);
            }
        }
        // Free every other block, so what is given back sits between blocks in use.
        std::vector<Block> kept;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i % 2 == static_cast<size_t>(round % 2)) {
                mspace_free(m_space, blocks[i].mem);
                EXPECT_EQ(mspace_usable_size(blocks[i].mem), 0u);
                // A second free of a block kept for reuse changes nothing (the sanitizer build stops on it).
                if (!kSanitized) {
                    mspace_free(m_space, blocks[i].mem);
                }
                if (!kSanitized) {
                    EXPECT_EQ(mspace_realloc(m_space, blocks[i].mem, 10), nullptr);
                }
            } else {
                kept.push_back(blocks[i]);
            }
        }
        for (const Block& b : kept) {
            ASSERT_TRUE(patternHolds(b)) << b.size;
        }
        blocks = kept;
        EXPECT_EQ(info().usedBlocks, blocks.size());
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    for (const Block& b : blocks) {
        spans.push_back({addressOf(b.mem), addressOf(b.mem) + mspace_usable_size(b.mem)});
        mspace_free(m_space, b.mem);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        ASSERT_LE(spans[i - 1].second, spans[i].first) << "blocks overlap";
    }
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

// A block kept for reuse is free space: a request that only fits with it (merged with its
// neighbours) succeeds, whatever the kind of request, and the report counts it as free.
TEST_F(MspaceTest, KeptBlocksServeRequestsThatFitNowhereElse)
{
    enum Kind { kMalloc, kMemalign, kGrow, kReport };
    for (Kind kind : {kMalloc, kMemalign, kGrow, kReport}) {
        void* below = alloc(100);
        Block grown = {static_cast<unsigned char*>(alloc(100)), 100, 77};
        void* pair[] = {alloc(100), alloc(100)};
        void* above = alloc(100);
        ASSERT_NE(above, nullptr);
        fillPattern(grown);
        std::vector<void*> filler = fillWith(16);
        ASSERT_EQ(alloc(16), nullptr);
        // Both halves are small, so both are kept aside rather than merged at once.
        mspace_free(m_space, pair[0]);
        mspace_free(m_space, pair[1]);
        switch (kind) {
        case kMalloc: {
            void* joined = alloc(200);
            EXPECT_EQ(joined, pair[0]);
            mspace_free(m_space, joined);
            break;
        }
        case kMemalign: {
            void* aligned = mspace_memalign(m_space, 16, 200);
            EXPECT_EQ(aligned, pair[0]);
            mspace_free(m_space, aligned);
            break;
        }
        case kGrow: {
            EXPECT_EQ(mspace_realloc(m_space, grown.mem, 300), grown.mem);
            EXPECT_TRUE(patternHolds(grown));
            break;
        }
        case kReport: {
            const mspace_info now = info();
            EXPECT_EQ(now.usedBlocks, filler.size() + 3);
            EXPECT_GE(now.largestFreeBlock, 200u);
            break;
        }
        }
        filler.push_back(below);
        filler.push_back(grown.mem);
        filler.push_back(above);
        for (void* p : filler) {
            mspace_free(m_space, p);
        }
        ASSERT_TRUE(sameInfo(info(), m_empty)) << kind;
    }
}

TEST_F(MspaceTest, OwnsCoversExactlyTheBlock)
{
    void* p = alloc(64);
    int onStack = 0;
    EXPECT_TRUE(mspace_owns(m_space, p));
    EXPECT_TRUE(mspace_owns(m_space, m_block.data()));
    EXPECT_TRUE(mspace_owns(m_space, m_block.data() + kCapacity - 1));
    EXPECT_FALSE(mspace_owns(m_space, m_block.data() + kCapacity));
    EXPECT_FALSE(mspace_owns(m_space, m_block.data() - 1));
    EXPECT_FALSE(mspace_owns(m_space, &onStack));
    EXPECT_FALSE(mspace_owns(nullptr, p));
}

// Random mallocs, callocs, aligned allocations, reallocs and frees checked against a list of the
// blocks that should be alive.
TEST_F(MspaceTest, RandomRunMatchesModel)
{
    std::mt19937 random(20240611);
    std::vector<Block> live;
    const size_t managed = m_empty.usedBytes + m_empty.freeBytes;
    unsigned char seed = 0;
    int refused = 0;

    // Sizes cluster around the steps where freed small blocks stop being kept for reuse.
    auto randomSize = [&random]() -> size_t {
        const unsigned kind = random() % 10;
        if (kind < 2) {
            return 250 + random() % 30;
        }
        if (kind < 6) {
            return random() % 257;
        }
        if (kind < 9) {
            return 1024 + random() % (64 * 1024);
        }
        return random() % 1024;
    };

    auto checkSpace = [&]() {
        std::vector<std::pair<uintptr_t, uintptr_t>> spans;
        size_t usable = 0;
        for (const Block& b : live) {
            ASSERT_TRUE(patternHolds(b));
            const size_t size = mspace_usable_size(b.mem);
            spans.push_back({addressOf(b.mem), addressOf(b.mem) + size});
            usable += size;
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i) {
            ASSERT_LE(spans[i - 1].second, spans[i].first) << "blocks overlap";
        }
        const mspace_info now = info();
        ASSERT_EQ(now.usedBlocks, live.size());
        ASSERT_EQ(now.usedBytes + now.freeBytes, managed);
        ASSERT_LE(usable, now.usedBytes);
        ASSERT_LE(now.largestFreeBlock, now.freeBytes);
        // The largest free block the report names can really be had.
        if (now.largestFreeBlock > 0) {
            void* p = alloc(now.largestFreeBlock);
            ASSERT_NE(p, nullptr);
            mspace_free(m_space, p);
        }
    };

    for (int step = 0; step < 30000; ++step) {
        const unsigned op = random() % 100;
        if (op < 40 || live.empty()) {
            const size_t size = randomSize();
            Block b = {nullptr, size, seed++};
            if (op % 4 == 0) {
                b.mem = static_cast<unsigned char*>(mspace_memalign(m_space, size_t(16) << (random() % 6), size));
            } else if (op % 4 == 1) {
                b.mem = static_cast<unsigned char*>(mspace_calloc(m_space, 1, size));
                if (b.mem != nullptr) {
                    ASSERT_TRUE(std::all_of(b.mem, b.mem + size, [](unsigned char c) { return c == 0; }));
                }
            } else {
                b.mem = static_cast<unsigned char*>(alloc(size));
            }
            if (b.mem == nullptr) {
                ++refused;
                continue;
            }
            ASSERT_TRUE(isAligned(b.mem, 16));
            ASSERT_TRUE(mspace_owns(m_space, b.mem));
            fillPattern(b);
            live.push_back(b);
        } else if (op < 75) {
            const size_t index = random() % live.size();
            ASSERT_TRUE(patternHolds(live[index]));
            mspace_free(m_space, live[index].mem);
            live[index] = live.back();
            live.pop_back();
        } else {
            Block& b = live[random() % live.size()];
            const size_t size = randomSize() + 1;
            unsigned char* moved = static_cast<unsigned char*>(mspace_realloc(m_space, b.mem, size));
            if (moved == nullptr) {
                ++refused;
                ASSERT_TRUE(patternHolds(b));
                continue;
            }
            b.mem = moved;
            b.size = std::min(b.size, size);
            ASSERT_TRUE(patternHolds(b));
            b.size = size;
            fillPattern(b);
        }
        if (step % 500 == 0) {
            checkSpace();
        }
    }
    checkSpace();
    EXPECT_GT(refused, 0) << "the run should reach a full space";
    for (const Block& b : live) {
        mspace_free(m_space, b.mem);
    }
    EXPECT_TRUE(sameInfo(info(), m_empty));
}

TEST(MspaceLocked, ThreadsShareALockedSpace)
{
    const size_t capacity = 4 << 20;
    std::vector<unsigned char> block(capacity);
    mspace space = create_mspace_with_base(block.data(), capacity, 1);
    ASSERT_NE(space, nullptr);
    const mspace_info empty = mspace_get_info(space);
    std::atomic<int> broken(0);

    auto worker = [&](unsigned id) {
        std::mt19937 random(id);
        std::vector<Block> mine;
        for (int step = 0; step < 20000; ++step) {
            if (random() % 2 == 0 || mine.empty()) {
                Block b = {nullptr, 16 + random() % 2000, static_cast<unsigned char>(id * 31 + step)};
                b.mem = static_cast<unsigned char*>(mspace_malloc(space, b.size));
                if (b.mem != nullptr) {
                    fillPattern(b);
                    mine.push_back(b);
                }
                continue;
            }
            const size_t index = random() % mine.size();
            if (!patternHolds(mine[index])) {
                ++broken;
            }
            mspace_free(space, mine[index].mem);
            mine[index] = mine.back();
            mine.pop_back();
        }
        for (const Block& b : mine) {
            if (!patternHolds(b)) {
                ++broken;
            }
            mspace_free(space, b.mem);
        }
    };

    std::vector<std::thread> threads;
    for (unsigned id = 1; id <= 4; ++id) {
        threads.emplace_back(worker, id);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(broken.load(), 0);
    EXPECT_TRUE(sameInfo(mspace_get_info(space), empty));
    destroy_mspace(space);
}

} // namespace

// Under AddressSanitizer a block is addressable for the bytes asked for and nothing else: the slack
// after it, the next block's header, a freed block and a block that moved on resize are all reported.
TEST_F(MspaceTest, TheSanitizerSeesOnlyTheBytesAskedFor)
{
#ifndef SIZZLEBROOK_ASAN
    GTEST_SKIP() << "needs AddressSanitizer";
#else
    const auto touch = [](void* block, size_t at) { static_cast<volatile char*>(block)[at] = 1; };
    char* const a = static_cast<char*>(alloc(20));
    char* const b = static_cast<char*>(alloc(32));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    touch(a, 19);
    touch(b, 31);
    EXPECT_DEATH(touch(a, 20), "use-after-poison");
    EXPECT_DEATH(touch(b, 32), "use-after-poison");

    char* const grown = static_cast<char*>(mspace_realloc(m_space, a, 4000));
    ASSERT_NE(grown, nullptr);
    touch(grown, 3999);
    EXPECT_DEATH(touch(grown, 4000), "use-after-poison");
    if (grown != a) {
        EXPECT_DEATH(touch(a, 0), "use-after-poison");
    }
    char* const shrunk = static_cast<char*>(mspace_realloc(m_space, grown, 10));
    ASSERT_EQ(shrunk, grown);
    EXPECT_DEATH(touch(shrunk, 10), "use-after-poison");

    mspace_free(m_space, shrunk);
    mspace_free(m_space, b);
    EXPECT_DEATH(touch(b, 0), "use-after-poison");
    // Blocks of a freed size come back marked for their new owner.
    char* const again = static_cast<char*>(alloc(32));
    touch(again, 31);
    mspace_free(m_space, again);
#endif
}
