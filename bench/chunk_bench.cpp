// One frame of 512 simple debris chunks (half-foot cubes) bouncing in a room of the level-sized set:
// each is launched from a random point at head height with a random sideways speed, bounces off the
// rolling floor, the walls, counters and clutter, and settles. A chunk that has finished is launched
// again between frames, so every measured frame moves the whole pool.
#include "entity/chunk_manager.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"
#include "world/chunkable.h"
#include "world/portal_set.h"
#include "world/water.h"

#include <benchmark/benchmark.h>

namespace {

constexpr float kFrame = 1.0f / 30.0f;

void BM_ChunkFrame(benchmark::State& state)
{
    initScratchMemory();
    CPortalSet set;
    DynamicString error;
    if (!loadSetBytes(set, levelSet().bytes, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    set.parameters.waterHeight = -100.0f;
    CWater* const water = gWater;
    gWater = nullptr;
    CGameBase game;
    game.videoFrameTime = kFrame;
    // A room in the middle of the grid.
    const float x0 = 3.0f * SLevelSet::kRoomSize;
    const float z0 = 3.0f * SLevelSet::kRoomSize;
    u32 seed = 4242;
    auto next = [&seed](float range) {
        seed = seed * 1103515245u + 12345u;
        return range * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    auto refill = [&]() {
        for (int i = activeChunkCount; i < CChunkable::kPoolSize; ++i) {
            const CVector at(x0 + 2.0f + next(12.0f), 5.0f, z0 + 2.0f + next(12.0f));
            const CVector velocity(next(16.0f) - 8.0f, next(6.0f), next(16.0f) - 8.0f);
            set.createChunkFromModel(nullptr, at, CEulerAngles(0, 0, 0), velocity, CVector(0.5f, 0.5f, 0.5f));
        }
    };
    refill();
    long long bounced = 0;
    for (auto _ : state) {
        set.processChunks(kFrame);
        state.PauseTiming();
        bounced += CChunkable::kPoolSize - activeChunkCount;
        refill();
        state.ResumeTiming();
    }
    state.counters["finished_per_frame"] =
        static_cast<double>(bounced) / static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    set.resetChunks();
    gWater = water;
    set.unload();
    killScratchMemory();
}

}  // namespace

BENCHMARK(BM_ChunkFrame)->Unit(benchmark::kMillisecond);
