/*
 * Exercises two allocators that hand out pieces of a caller-supplied region, first with fixed
 * scenarios and then with seeded random runs. The random runs keep a second record of the live
 * blocks, derive the free gaps from it, predict what the next call must do, and compare the heap
 * with that prediction after each step. The model is changed only after the heap has answered, so
 * each prediction rests on the state before the call. Regions in the random runs are prefilled, so
 * a write into managed memory shows up at the end.
 */
#include "foundation/memory/garbage_heap.h"
#include "foundation/memory/remote_heap.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// What a heap reports about itself, compared whole to show that a call changed nothing.
struct SRemoteTotals {
    // The order of these fields matters: totalsOf and the expected values in the tests fill them
    // by position, and since they are all int a swapped pair would still compile.
    int usedBytes;
    int usedBlocks;
    int freeBytes;
    int freeBlocks;
    int spareCount;
    int peakUsedBytes;
    int peakUsedBlocks;

    // Compares member by member, so one assertion covers all seven figures.
    bool operator==(const SRemoteTotals&) const = default;
};

SRemoteTotals totalsOf(const CRemoteHeap& heap)
{
    return {heap.getUsedBytes(),  heap.getUsedBlocks(),    heap.getFreeBytes(),
            heap.getFreeBlocks(), heap.getSpareCount(),    heap.getPeakUsedBytes(),
            heap.getPeakUsedBlocks()};
}

::testing::AssertionResult consistent(const CRemoteHeap& heap)
{
    // Starts as a valid string so that the streaming below works even if the check fails without
    // setting a reason.
    const char* problem = "";
    if (heap.checkConsistency(&problem)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << problem;
}

::testing::AssertionResult consistent(const CGarbageHeap& heap)
{
    const char* problem = "";
    if (heap.checkConsistency(&problem)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << problem;
}

// Small deterministic generator, so a failing run can be replayed from its seed.
class CTestRandom {
public:
    explicit CTestRandom(u32 seed) : state(seed) {}
    u32 next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which makes the sequence the same on each run for
        // a given seed.
        state = state * 1103515245u + 12345u;
        // Drops the low eight bits, which repeat with short periods in a generator of this kind,
        // and keeps 24, so results lie between 0 and 16777215.
        return (state >> 8) & 0xFFFFFF;
    }
    // Yields 0 to limit - 1. The limit must be positive, because zero would divide by zero;
    // callers therefore check that a container is not empty before they pick from it.
    int below(int limit) { return static_cast<int>(next() % static_cast<u32>(limit)); }

private:
    u32 state;
};

// The live blocks a correct heap must have handed out; free space is what lies between them.
// Both heaps merge free neighbours, so their free blocks are exactly these gaps.
class CHeapModel {
public:
    explicit CHeapModel(int regionSize) : size(regionSize) {}

    struct SGap {
        u32 offset;
        int size;
    };

    // Walks the live blocks in address order, which the map guarantees by its key, and reports the
    // space skipped between them. With size 1000 and blocks of 12 at 0 and 50 at 100, the gaps are
    // 88 bytes at 12 and 850 bytes at 150. Live blocks must not overlap.
    std::vector<SGap> gaps() const
    {
        std::vector<SGap> result;
        u32 cursor = 0;
        for (const auto& [offset, bytes] : live) {
            // Touching blocks leave no gap, so an entry of size zero is never produced.
            if (offset > cursor) {
                result.push_back({cursor, static_cast<int>(offset - cursor)});
            }
            cursor = offset + static_cast<u32>(bytes);
        }
        // The space after the last block counts as a gap too; with no live blocks this is the
        // whole region.
        if (cursor < static_cast<u32>(size)) {
            result.push_back({cursor, static_cast<int>(static_cast<u32>(size) - cursor)});
        }
        return result;
    }

    // Size of the smallest gap that holds the request; 0 when none does.
    int bestFitSize(int bytes) const
    {
        int best = 0;
        for (const SGap& gap : gaps()) {
            // Zero can stand for "none yet" because gaps never reports an empty gap.
            if (gap.size >= bytes && (best == 0 || gap.size < best)) {
                best = gap.size;
            }
        }
        return best;
    }

    // Sums the rounded sizes, since those are what the runs store in live; the padding of a
    // request therefore counts as used.
    int usedBytes() const
    {
        int total = 0;
        for (const auto& entry : live) {
            total += entry.second;
        }
        return total;
    }

    // Some live block, some address inside one, or some free start, for the frees that must be ignored.
    u32 bogusOffset(CTestRandom& random) const
    {
        // The offset returned is never the start of a live block, because freeing that would
        // succeed and leave the model out of step with the heap.
        if (!live.empty() && random.below(2) == 0) {
            auto it = live.begin();
            std::advance(it, random.below(static_cast<int>(live.size())));
            // A block of one byte has no interior address, so that case falls through to a free
            // start.
            if (it->second > 1) {
                // Adding 1 skips the block's own start: for a block of 12 bytes the result lies 1
                // to 11 bytes past it.
                return it->first + 1 + static_cast<u32>(random.below(it->second - 1));
            }
        }
        const std::vector<SGap> free = gaps();
        // When the region is completely used there is no free start, and the offset just past the
        // end serves instead.
        return free.empty() ? static_cast<u32>(size) : free[random.below(static_cast<int>(free.size()))].offset;
    }

    // Start offset of each live block mapped to its rounded size. The runs edit it directly, after
    // the matching heap call.
    std::map<u32, int> live;
    int size;
};

// Rounds up to a multiple of the alignment by integer division, so the alignment need not be a
// power of two: 10 with 4 gives 13 / 4 * 4 = 12, and 12 stays 12.
int roundUp(int bytes, int alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

// Mixes small, medium and large requests with ones that match a free gap exactly, so exact fits,
// splits and refusals all happen often.
int pickRequest(CTestRandom& random, const CHeapModel& model, int alignment)
{
    // Of twenty equal chances, three aim at an existing gap, seven ask for up to 64 bytes, eight
    // for up to 600, and two for up to a quarter of the region.
    const int kind = random.below(20);
    if (kind < 3) {
        const std::vector<CHeapModel::SGap> free = model.gaps();
        if (!free.empty()) {
            const int gap = free[random.below(static_cast<int>(free.size()))].size;
            // Takes off less than one alignment step, so the request rounds back up to the gap: a
            // gap of 48 with alignment 16 gives 33 to 48, all of which round to 48. The smaller of
            // the two limits keeps the result at 1 or more. With no gap at all, the code goes on
            // to a small request, which must then be refused.
            return gap - random.below(alignment < gap ? alignment : gap);
        }
    }
    if (kind < 10) {
        return 1 + random.below(64);
    }
    if (kind < 18) {
        return 1 + random.below(600);
    }
    return 1 + random.below(model.size / 4);
}

// Nonzero fill for the random runs. Both heaps must keep their bookkeeping outside the region they
// manage, so these bytes have to survive a whole run.
const u8 kRegionFill = 0xA5;

bool regionUntouched(const std::vector<u8>& region)
{
    for (const u8 byte : region) {
        if (byte != kRegionFill) {
            return false;
        }
    }
    return true;
}

TEST(RemoteHeap, ServesRoundedSizesAndMergesBack)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap("test", 0);
    heap.init(region.data(), 1000, 4, 8);
    // One descriptor more than the block limit of 8. Of the nine, one is never counted as spare
    // and one describes the initial free block, which leaves the 7 expected below.
    EXPECT_EQ(heap.getDescriptorCount(), 9);
    // The parentheses keep the preprocessor from splitting the braced list into separate macro
    // arguments at its commas.
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{0, 0, 1000, 1, 7, 0, 0}));

    u8* a = static_cast<u8*>(heap.allocMemory(10));
    EXPECT_EQ(a, region.data());
    // The peak counts what the caller holds, not the free block the request was cut from.
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{12, 1, 988, 1, 6, 12, 1}));
    // The second request rounds to 4 bytes and starts right after the 12 used by the first,
    // bringing the peak to 16 bytes in 2 blocks.
    EXPECT_EQ(heap.allocMemory(1), a + 12);
    EXPECT_TRUE(consistent(heap));

    heap.freeMemory(a + 12);
    heap.freeMemory(a);
    // Current use drops to zero while the peaks stay, and the spare count is back at 7 because
    // merging returned the descriptors.
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{0, 0, 1000, 1, 7, 16, 2}));
    EXPECT_TRUE(consistent(heap));
    // Only succeeds if the two frees really rejoined the region into one block.
    EXPECT_EQ(heap.allocMemory(1000), a);
}

TEST(RemoteHeap, RefusesImpossibleRequests)
{
    std::vector<u8> region(1004);
    CRemoteHeap heap;
    heap.init(region.data(), 1004, 8, 8);
    // Leaves 404 bytes free, a number that is not a multiple of the alignment of 8.
    ASSERT_NE(heap.allocMemory(600), nullptr);
    const SRemoteTotals before = totalsOf(heap);
    // Non-positive, larger than the region, larger than what is free, and larger once rounded.
    const int requests[] = {0, -4, 1005, 405, 401};
    for (const int bytes : requests) {
        EXPECT_EQ(heap.allocMemory(bytes), nullptr) << bytes;
        EXPECT_EQ(totalsOf(heap), before) << bytes;
    }
    // The largest request that still fits: 400 is already a multiple of 8 and leaves a remainder
    // of 4 bytes.
    EXPECT_NE(heap.allocMemory(400), nullptr);
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, AdjacentFreesMergeWithTheSpaceAround)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    heap.init(region.data(), 1000, 4, 16);
    u8* blocks[4];
    for (u8*& block : blocks) {
        block = static_cast<u8*>(heap.allocMemory(100));
    }
    heap.freeMemory(blocks[1]);
    heap.freeMemory(blocks[2]);
    // The 200 byte hole and the 600 byte tail stay separate because blocks[3] lies between them.
    EXPECT_EQ(heap.getFreeBlocks(), 2);
    EXPECT_TRUE(consistent(heap));
    // The merged hole is found whole.
    EXPECT_EQ(heap.allocMemory(200), blocks[1]);
    heap.freeMemory(blocks[1]);
    heap.freeMemory(blocks[0]);
    // The freed 100 bytes join the 200 byte hole behind them, so the count does not rise.
    EXPECT_EQ(heap.getFreeBlocks(), 2);
    // This block has free space on both sides, and freeing it must join all three pieces.
    heap.freeMemory(blocks[3]);
    EXPECT_EQ(heap.getFreeBlocks(), 1);
    EXPECT_EQ(heap.getFreeBytes(), 1000);
    // The two descriptors not spare are the one for the single free block and the one that is
    // never counted.
    EXPECT_EQ(heap.getSpareCount(), heap.getDescriptorCount() - 2);
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, PicksTheSmallestHoleThatFits)
{
    std::vector<u8> region(2000);
    CRemoteHeap heap;
    heap.init(region.data(), 2000, 1, 32);
    // Holes of 300, 100 and 200 bytes, kept apart by live blocks.
    const int sizes[] = {300, 10, 100, 10, 200, 10};
    u8* blocks[6];
    for (int i = 0; i < 6; ++i) {
        blocks[i] = static_cast<u8*>(heap.allocMemory(sizes[i]));
    }
    heap.freeMemory(blocks[0]);
    heap.freeMemory(blocks[2]);
    heap.freeMemory(blocks[4]);
    // The 200 byte hole is the tightest fit and keeps 50 bytes over, which is why the 60 byte
    // request further down has to go to the 300 byte hole.
    EXPECT_EQ(heap.allocMemory(150), blocks[4]);
    EXPECT_EQ(heap.allocMemory(100), blocks[2]);
    EXPECT_EQ(heap.allocMemory(60), blocks[0]);
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, FreesOfUnknownAddressesChangeNothing)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    heap.init(region.data(), 1000, 4, 8);
    u8* a = static_cast<u8*>(heap.allocMemory(100));
    u8* b = static_cast<u8*>(heap.allocMemory(100));
    heap.freeMemory(a);
    const SRemoteTotals before = totalsOf(heap);
    u8 outside = 0;
    // In order: null, a block already freed, an address inside a live block, the start of the free
    // tail, one past the end, and memory outside the region.
    void* const bogus[] = {nullptr, a, b + 4, a + 200, region.data() + 1000, &outside};
    for (void* address : bogus) {
        heap.freeMemory(address);
        EXPECT_EQ(totalsOf(heap), before);
    }
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, OneBlockLimitServesOnlyTheWholeRegion)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    heap.init(region.data(), 1000, 4, 1);
    EXPECT_EQ(heap.getDescriptorCount(), 2);
    EXPECT_EQ(heap.getSpareCount(), 0);
    const SRemoteTotals before = totalsOf(heap);
    // The remainder would need a descriptor that does not exist.
    EXPECT_EQ(heap.allocMemory(996), nullptr);
    EXPECT_EQ(totalsOf(heap), before);
    EXPECT_TRUE(consistent(heap));

    EXPECT_EQ(heap.allocMemory(1000), region.data());
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{1000, 1, 0, 0, 0, 1000, 1}));
    EXPECT_EQ(heap.allocMemory(4), nullptr);
    heap.freeMemory(region.data());
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{0, 0, 1000, 1, 0, 1000, 1}));
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, SpareDescriptorsRunOutMidway)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    // A limit of 3 gives two spares at the start, and each of the two splits below uses one.
    heap.init(region.data(), 1000, 1, 3);
    ASSERT_NE(heap.allocMemory(100), nullptr);
    ASSERT_NE(heap.allocMemory(100), nullptr);
    EXPECT_EQ(heap.getSpareCount(), 0);
    const SRemoteTotals before = totalsOf(heap);
    EXPECT_EQ(heap.allocMemory(100), nullptr);
    EXPECT_EQ(totalsOf(heap), before);
    // Takes the whole 800 byte tail, so nothing remains to describe and no spare is needed.
    EXPECT_EQ(heap.allocMemory(800), region.data() + 200);
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, ResetAndKill)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    heap.init(region.data(), 1000, 4, 8);
    u8* a = static_cast<u8*>(heap.allocMemory(100));
    heap.allocMemory(200);
    heap.reset();
    // Unlike a free, a reset clears the peaks as well.
    EXPECT_EQ(totalsOf(heap), (SRemoteTotals{0, 0, 1000, 1, 7, 0, 0}));
    EXPECT_TRUE(consistent(heap));
    EXPECT_EQ(heap.allocMemory(40), a);

    heap.kill();
    EXPECT_EQ(heap.getSize(), 0);
    EXPECT_EQ(heap.getBase(), nullptr);
    EXPECT_EQ(heap.getDescriptorCount(), 0);
    // The peak outlives the kill and still shows the 40 bytes taken after the reset.
    EXPECT_EQ(heap.getPeakUsedBytes(), 40);
    EXPECT_EQ(heap.allocMemory(4), nullptr);
    // A block handed out before the kill must not lead the heap into its freed table.
    heap.freeMemory(a);
    EXPECT_FALSE(heap.isAllocatedBlock(a));
    EXPECT_TRUE(consistent(heap));

    // A killed heap can be set up again, here over half of the same memory.
    heap.init(region.data(), 500, 4, 4);
    EXPECT_EQ(heap.allocMemory(500), a);
    EXPECT_TRUE(consistent(heap));
}

TEST(RemoteHeap, IsAllocatedBlockMeansInsideTheRegion)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    heap.init(region.data() + 100, 800, 4, 8);
    // True although nothing has been allocated: the answer depends on the address range alone,
    // from the base up to but not including base plus size.
    EXPECT_TRUE(heap.isAllocatedBlock(region.data() + 100));
    EXPECT_TRUE(heap.isAllocatedBlock(region.data() + 899));
    EXPECT_FALSE(heap.isAllocatedBlock(region.data() + 900));
    EXPECT_FALSE(heap.isAllocatedBlock(region.data() + 99));
}

TEST(RemoteHeapDeathTest, RefusesALayoutItCannotIndex)
{
    std::vector<u8> region(1000);
    CRemoteHeap heap;
    // The statement runs in a child process, so the heap in this process stays uninitialised and
    // can be used again for the second case.
    EXPECT_EXIT(heap.init(region.data(), 1000, 4, CRemoteHeap::kMaxBlockLimit + 1),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "bad layout");
    EXPECT_EXIT(heap.init(region.data(), 1000, 0, 8),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "bad layout");
}

struct SRandomRun {
    u32 seed;
    int regionSize;
    int alignment;
    int maxBlocks;
    int steps;
};

// Random allocations and frees checked step by step against the model: the block handed out is
// the start of a smallest fitting gap, refusals happen exactly when no gap fits or no descriptor is
// left for the remainder, and every total follows.
TEST(RemoteHeap, RandomRunMatchesTheModel)
{
    // The region sizes are multiples of their alignments, so the gaps are too, and the exact-fit
    // requests from pickRequest work as intended.
    const SRandomRun runs[] = {
        {1, 4096, 1, 12, 6000},
        {2, 65536, 16, 64, 8000},
        {3, 1 << 20, 8, 1500, 8000},
    };
    for (const SRandomRun& run : runs) {
        // Adds the seed to the failure messages, which identifies the run to repeat.
        SCOPED_TRACE(run.seed);
        std::vector<u8> region(static_cast<size_t>(run.regionSize), kRegionFill);
        CRemoteHeap heap;
        heap.init(region.data(), run.regionSize, run.alignment, run.maxBlocks);
        CHeapModel model(run.regionSize);
        CTestRandom random(run.seed);
        int peakBytes = 0;
        int peakBlocks = 0;
        for (int step = 0; step < run.steps; ++step) {
            // Half of the steps allocate, four in ten free a live block, and the rest free an
            // address the heap must ignore. With no live block, the four in ten become ignored
            // frees as well.
            const int action = random.below(10);
            if (action < 5) {
                const int bytes = pickRequest(random, model, run.alignment);
                const int rounded = roundUp(bytes, run.alignment);
                // Must be worked out before the heap call, which changes the free byte count.
                const int bestSize = bytes > heap.getFreeBytes() ? 0 : model.bestFitSize(rounded);
                const int descriptorsInUse = static_cast<int>(model.live.size() + model.gaps().size());
                // One descriptor is held back: with 13 in total, a split is allowed while live
                // blocks and gaps together number at most 11.
                const bool spareLeft = descriptorsInUse + 1 < heap.getDescriptorCount();
                // An exact fit turns a free block into a live one and needs no further descriptor;
                // a larger gap must also leave one for its remainder.
                const bool expectBlock = bestSize != 0 && (bestSize == rounded || spareLeft);
                u8* block = static_cast<u8*>(heap.allocMemory(bytes));
                // Stops the test on the first mismatch, since from then on the model would no
                // longer mirror the heap.
                ASSERT_EQ(block != nullptr, expectBlock) << "step " << step << " request " << bytes;
                if (block != nullptr) {
                    const u32 offset = static_cast<u32>(block - region.data());
                    bool startsBestGap = false;
                    for (const CHeapModel::SGap& gap : model.gaps()) {
                        // Several gaps can share the best size, and any of them is accepted,
                        // because this test does not fix how ties are broken.
                        startsBestGap = startsBestGap || (gap.offset == offset && gap.size == bestSize);
                    }
                    ASSERT_TRUE(startsBestGap) << "step " << step;
                    // Recorded only after the check above, which needs the gaps as they were
                    // before the allocation.
                    model.live[offset] = rounded;
                }
            } else if (action < 9 && !model.live.empty()) {
                auto it = model.live.begin();
                std::advance(it, random.below(static_cast<int>(model.live.size())));
                heap.freeMemory(region.data() + it->first);
                model.live.erase(it);
            } else {
                heap.freeMemory(region.data() + model.bogusOffset(random));
            }
            const int used = model.usedBytes();
            const int liveBlocks = static_cast<int>(model.live.size());
            const int gapCount = static_cast<int>(model.gaps().size());
            peakBytes = used > peakBytes ? used : peakBytes;
            peakBlocks = liveBlocks > peakBlocks ? liveBlocks : peakBlocks;
            // All figures come from the model except the descriptor total. Each live block and
            // each gap takes one descriptor, and the one held back is subtracted as well.
            const SRemoteTotals expected = {used,     liveBlocks, run.regionSize - used,
                                            gapCount, heap.getDescriptorCount() - 1 - liveBlocks - gapCount,
                                            peakBytes, peakBlocks};
            ASSERT_EQ(totalsOf(heap), expected) << "step " << step;
            ASSERT_TRUE(consistent(heap)) << "step " << step;
        }
        EXPECT_TRUE(regionUntouched(region));
    }
}

TEST(GarbageHeap, SplitsAndMergesWithBothNeighbours)
{
    std::vector<u8> region(1000);
    CGarbageHeap heap;
    heap.init(region.data(), 1000, 4, 16);
    EXPECT_EQ(heap.allocMemory(10), region.data());
    EXPECT_EQ(heap.getEntrySize(0), 12);
    u8* blocks[3];
    for (u8*& block : blocks) {
        block = static_cast<u8*>(heap.allocMemory(100));
    }
    // Here the count covers live and free entries together: four blocks and the free tail.
    EXPECT_EQ(heap.getCount(), 5);

    heap.freeMemory(blocks[0]);
    heap.freeMemory(blocks[2]); // merges with the free tail
    EXPECT_EQ(heap.getCount(), 4);
    heap.freeMemory(blocks[1]); // joins both neighbours
    EXPECT_EQ(heap.getCount(), 2);
    // Entries are numbered in address order, so entry 1 is the space after the 12 byte block at
    // the start.
    EXPECT_TRUE(heap.isEntryFree(1));
    EXPECT_EQ(heap.getEntrySize(1), 988);
    EXPECT_TRUE(consistent(heap));

    heap.freeMemory(region.data());
    EXPECT_EQ(heap.getCount(), 1);
    EXPECT_EQ(heap.getEntrySize(0), 1000);
    EXPECT_TRUE(consistent(heap));
}

TEST(GarbageHeap, ExactFitFirstThenFirstOfTheSmallest)
{
    std::vector<u8> region(2000);
    CGarbageHeap heap;
    heap.init(region.data(), 2000, 1, 32);
    // Holes of 200, 300, 200 and 100 bytes in address order.
    const int sizes[] = {200, 10, 300, 10, 200, 10, 100, 10};
    u8* blocks[8];
    for (int i = 0; i < 8; ++i) {
        blocks[i] = static_cast<u8*>(heap.allocMemory(sizes[i]));
    }
    for (int i = 0; i < 8; i += 2) {
        heap.freeMemory(blocks[i]);
    }
    EXPECT_EQ(heap.allocMemory(100), blocks[6]);
    // Both 200 byte holes fit equally well and the lower one wins; it keeps 50 bytes, so the next
    // request for 150 moves on to the other.
    EXPECT_EQ(heap.allocMemory(150), blocks[0]);
    EXPECT_EQ(heap.allocMemory(150), blocks[4]);
    EXPECT_TRUE(consistent(heap));
}

TEST(GarbageHeap, FullTableRefusesASplitButNotAnExactFit)
{
    std::vector<u8> region(1000);
    CGarbageHeap heap;
    // The limit of 2 includes free entries, so one block and the tail already fill the table.
    heap.init(region.data(), 1000, 4, 2);
    u8* a = static_cast<u8*>(heap.allocMemory(100));
    ASSERT_EQ(a, region.data());
    EXPECT_EQ(heap.allocMemory(100), nullptr);
    EXPECT_EQ(heap.getCount(), 2);
    EXPECT_TRUE(heap.isEntryFree(1));
    EXPECT_EQ(heap.getEntrySize(1), 900);
    // 897 rounds up to 900, the exact size of the tail, so the entry only changes from free to
    // used.
    EXPECT_EQ(heap.allocMemory(897), a + 100);
    EXPECT_TRUE(consistent(heap));
}

TEST(GarbageHeap, IgnoresUnknownAndRepeatedFrees)
{
    std::vector<u8> region(1000);
    CGarbageHeap heap;
    heap.init(region.data(), 1000, 4, 8);
    u8* a = static_cast<u8*>(heap.allocMemory(100));
    heap.allocMemory(100);
    heap.freeMemory(a);
    u8 outside = 0;
    // Both a + 4, inside a free block, and a + 104, inside a live one, must be ignored, as must a
    // + 200, the start of the free tail.
    void* const bogus[] = {nullptr, a, a + 4, a + 104, a + 200, region.data() + 1000, &outside};
    for (void* address : bogus) {
        heap.freeMemory(address);
        EXPECT_EQ(heap.getCount(), 3);
        EXPECT_TRUE(heap.isEntryFree(0));
        EXPECT_FALSE(heap.isEntryFree(1));
    }
    EXPECT_TRUE(consistent(heap));

    heap.kill();
    EXPECT_EQ(heap.allocMemory(4), nullptr);
    heap.freeMemory(a);
    EXPECT_TRUE(consistent(heap));
}

// The garbage heap's choice is fully determined by the address order, so the model predicts the
// exact block.
TEST(GarbageHeap, RandomRunMatchesTheModel)
{
    const SRandomRun runs[] = {
        {7, 4096, 1, 10, 6000},
        {8, 65536, 16, 48, 8000},
    };
    for (const SRandomRun& run : runs) {
        SCOPED_TRACE(run.seed);
        std::vector<u8> region(static_cast<size_t>(run.regionSize), kRegionFill);
        CGarbageHeap heap;
        heap.init(region.data(), run.regionSize, run.alignment, run.maxBlocks);
        CHeapModel model(run.regionSize);
        CTestRandom random(run.seed);
        for (int step = 0; step < run.steps; ++step) {
            const int action = random.below(10);
            if (action < 5) {
                const int bytes = pickRequest(random, model, run.alignment);
                const int rounded = roundUp(bytes, run.alignment);
                const std::vector<CHeapModel::SGap> free = model.gaps();
                int chosen = -1;
                for (int i = 0; i < static_cast<int>(free.size()); ++i) {
                    if (free[i].size == rounded) {
                        chosen = i;
                        // An exact fit ends the search at once, so the lowest one is taken.
                        break;
                    }
                    // The strict comparison keeps the earlier gap when sizes are equal, matching a
                    // heap that prefers the lower address.
                    if (free[i].size > rounded && (chosen < 0 || free[i].size < free[chosen].size)) {
                        chosen = i;
                    }
                }
                const bool tableFull = static_cast<int>(model.live.size() + free.size()) == run.maxBlocks;
                // No other gap could help here: the chosen one is not exact, so no gap is, and
                // each larger one would need a new entry for its remainder.
                if (chosen >= 0 && free[chosen].size > rounded && tableFull) {
                    chosen = -1;
                }
                u8* block = static_cast<u8*>(heap.allocMemory(bytes));
                if (chosen < 0) {
                    ASSERT_EQ(block, nullptr) << "step " << step;
                } else {
                    ASSERT_EQ(block, region.data() + free[chosen].offset) << "step " << step;
                    model.live[free[chosen].offset] = rounded;
                }
            } else if (action < 9 && !model.live.empty()) {
                auto it = model.live.begin();
                std::advance(it, random.below(static_cast<int>(model.live.size())));
                heap.freeMemory(region.data() + it->first);
                model.live.erase(it);
            } else {
                heap.freeMemory(region.data() + model.bogusOffset(random));
            }
            // Holds only if freed neighbours were merged at once, because the model never contains
            // two gaps side by side.
            ASSERT_EQ(heap.getCount(), static_cast<int>(model.live.size() + model.gaps().size()))
                << "step " << step;
            ASSERT_TRUE(consistent(heap)) << "step " << step;
        }
        EXPECT_TRUE(regionUntouched(region));
    }
}

} // namespace
