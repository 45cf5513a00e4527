// The general heaps against the host's malloc, on one pre-generated trace of allocations and frees.
// Every run of the trace starts and ends with nothing allocated, so each iteration does the same work.
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

const unsigned kSlots = 1024;
const size_t kTraceOps = 200000;
const size_t kSpaceBytes = 64u << 20;

enum TraceKind { kMixed, kSmallOnly, kLargeOnly };

// size 0 frees the slot, anything else allocates into it.
struct TraceOp {
    uint32_t slot;
    uint32_t size;
};

std::vector<TraceOp> makeTrace(TraceKind kind)
{
    std::mt19937 random(1234 + kind);
    std::vector<bool> live(kSlots, false);
    std::vector<TraceOp> trace;
    trace.reserve(kTraceOps + kSlots);
    for (size_t i = 0; i < kTraceOps; ++i) {
        const uint32_t slot = random() % kSlots;
        if (live[slot]) {
            trace.push_back({slot, 0});
            live[slot] = false;
            continue;
        }
        // Mixed: one request in six is large, as with loaded assets among strings and nodes.
        const bool large = kind == kLargeOnly || (kind == kMixed && random() % 6 == 0);
        const uint32_t size = large ? 1024 + random() % (63 * 1024 + 1) : 16 + random() % 241;
        trace.push_back({slot, size});
        live[slot] = true;
    }
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (live[slot]) {
            trace.push_back({slot, 0});
        }
    }
    return trace;
}

const std::vector<TraceOp>& traceOf(TraceKind kind)
{
    static const std::vector<TraceOp> traces[] = {makeTrace(kMixed), makeTrace(kSmallOnly), makeTrace(kLargeOnly)};
    return traces[kind];
}

void reportPerOp(benchmark::State& state, size_t opsPerRun)
{
    const double ops = static_cast<double>(opsPerRun) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(ops));
    state.counters["ns_per_op"] =
        benchmark::Counter(ops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HostMalloc(benchmark::State& state)
{
    const std::vector<TraceOp>& trace = traceOf(static_cast<TraceKind>(state.range(0)));
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const TraceOp& op : trace) {
            if (op.size == 0) {
                free(slots[op.slot]);
                continue;
            }
            char* p = static_cast<char*>(malloc(op.size));
            *p = 1;
            slots[op.slot] = p;
        }
        benchmark::ClobberMemory();
    }
    reportPerOp(state, trace.size());
}

void runSpace(benchmark::State& state, int locked)
{
    const std::vector<TraceOp>& trace = traceOf(static_cast<TraceKind>(state.range(0)));
    void* block = std::aligned_alloc(4096, kSpaceBytes);
    mspace space = create_mspace_with_base(block, kSpaceBytes, locked);
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const TraceOp& op : trace) {
            if (op.size == 0) {
                mspace_free(space, slots[op.slot]);
                continue;
            }
            char* p = static_cast<char*>(mspace_malloc(space, op.size));
            *p = 1;
            slots[op.slot] = p;
        }
        benchmark::ClobberMemory();
    }
    reportPerOp(state, trace.size());
    destroy_mspace(space);
    std::free(block);
}

void BM_MspaceLocked(benchmark::State& state)
{
    runSpace(state, 1);
}

void BM_MspaceUnlocked(benchmark::State& state)
{
    runSpace(state, 0);
}

// The two general heaps as the program uses them: routed by size, freed by address.
void BM_GeneralHeaps(benchmark::State& state)
{
    const std::vector<TraceOp>& trace = traceOf(static_cast<TraceKind>(state.range(0)));
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const TraceOp& op : trace) {
            if (op.size == 0) {
                dlmalloc_free(slots[op.slot]);
                continue;
            }
            char* p = static_cast<char*>(dlmalloc_malloc(op.size));
            *p = 1;
            slots[op.slot] = p;
        }
        benchmark::ClobberMemory();
    }
    reportPerOp(state, trace.size());
}

} // namespace

// Argument: 0 mixed trace (16-256 bytes and 1-64 KB), 1 small requests only, 2 large requests only.
BENCHMARK(BM_HostMalloc)->DenseRange(kMixed, kLargeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MspaceLocked)->DenseRange(kMixed, kLargeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MspaceUnlocked)->DenseRange(kMixed, kLargeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneralHeaps)->DenseRange(kMixed, kLargeOnly)->Unit(benchmark::kMicrosecond);
