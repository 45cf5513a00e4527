// CRemoteHeap under fragmentation: a 4 MB region holding about 2,000 live blocks of mixed sizes,
// where each step frees a random block and allocates a new one of a random size.
#include "foundation/memory/remote_heap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int kRegionBytes = 4 * 1024 * 1024;
const int kLiveBlocks = 2000;

class CBenchRandom {
public:
    u32 next()
    {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFFFF;
    }

private:
    u32 state = 12345;
};

// Mostly small blocks with a tail of large ones, like strings next to stream buffers.
int pickSize(CBenchRandom& random)
{
    const u32 kind = random.next() % 10;
    if (kind < 6) {
        return 8 + static_cast<int>(random.next() % 248);
    }
    if (kind < 9) {
        return 256 + static_cast<int>(random.next() % 1792);
    }
    return 2048 + static_cast<int>(random.next() % 6144);
}

void BM_RemoteHeapFragmentedFreeAlloc(benchmark::State& state)
{
    // The heap never touches the region, so the benchmark measures bookkeeping alone.
    std::vector<u8> region(static_cast<size_t>(kRegionBytes));
    CRemoteHeap heap("bench", 0);
    heap.init(region.data(), kRegionBytes, 16, 8192);
    CBenchRandom random;
    std::vector<void*> live(kLiveBlocks, nullptr);
    for (void*& block : live) {
        block = heap.allocMemory(pickSize(random));
    }
    // Churn first so the free tree holds many holes of scattered sizes.
    for (int i = 0; i < 20000; ++i) {
        void*& slot = live[random.next() % kLiveBlocks];
        heap.freeMemory(slot);
        slot = heap.allocMemory(pickSize(random));
    }
    for (auto _ : state) {
        void*& slot = live[random.next() % kLiveBlocks];
        heap.freeMemory(slot);
        slot = heap.allocMemory(pickSize(random));
        benchmark::DoNotOptimize(slot);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["freeBlocks"] = heap.getFreeBlocks();
    state.counters["usedBlocks"] = heap.getUsedBlocks();
}
BENCHMARK(BM_RemoteHeapFragmentedFreeAlloc);

} // namespace
