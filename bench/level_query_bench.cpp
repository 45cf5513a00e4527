// Rays through the level-sized set: the set's BSP and the rooms' trees against testing every
// triangle of the level. Rays start above a random point and end below another within 15 feet, so
// most cross a room or two, its clutter and counters before they reach a floor.
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "foundation/strings/engine_string.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int kRays = 1024;

struct SLevel {
    SLevel()
    {
        DynamicString error;
        loaded = loadSetBytes(set, levelSet().bytes, error);
        const float extent = SLevelSet::kRoomSize * static_cast<float>(SLevelSet::kRoomsPerSide);
        u32 seed = 12345;
        auto next = [&seed](float range) {
            seed = seed * 1103515245u + 12345u;
            return range * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (int i = 0; i < kRays; ++i) {
            const CVector start(next(extent), 4.0f, next(extent));
            const CVector end(start.x + next(30.0f) - 15.0f, -1.0f, start.z + next(30.0f) - 15.0f);
            rays.push_back({start, end});
        }
    }

    CPortalSet set;
    bool loaded = false;
    std::vector<std::pair<CVector, CVector>> rays;
};

SLevel& level()
{
    static SLevel sLevel;
    return sLevel;
}

// Casts the level's rays in turn with the caster; the share of rays that hit is reported.
template <typename Caster>
void castRays(benchmark::State& state, const Caster& cast)
{
    SLevel& l = level();
    if (!l.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    size_t ray = 0;
    int hits = 0;
    for (auto _ : state) {
        CCollisionInfo query;
        SCollisionResult result;
        query.setResultList(&result, 0, 1);
        query.setupRay(l.rays[ray].first, l.rays[ray].second);
        hits += cast(query) ? 1 : 0;
        ray = (ray + 1) % l.rays.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = static_cast<double>(levelSet().triangles.size());
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_RaysThroughTheSet(benchmark::State& state)
{
    castRays(state, [](CCollisionInfo& query) { return level().set.collisionDetection(query); });
}
BENCHMARK(BM_RaysThroughTheSet);

void BM_RaysAgainstEveryTriangle(benchmark::State& state)
{
    castRays(state, [](CCollisionInfo& query) {
        const std::vector<SCollisionTri>& all = levelSet().triangles;
        return query.intersectTriList(all.data(), static_cast<int>(all.size()));
    });
}
BENCHMARK(BM_RaysAgainstEveryTriangle);

}  // namespace
