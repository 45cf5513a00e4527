// The collision query's own cost: a single-hit query built, used and destroyed (it must not touch
// the heaps), and bounding a moving box mesh, which every box sweep does per accepted time. Then the
// narrow-phase helpers every sweep runs per triangle, over a fixed ring of random inputs.
#include "collision/collide_clip.h"
#include "collision/collide_distance.h"
#include "collision/collision_info.h"
#include "kits/alloc/mspace.h"
#include "platform/memory/platform_heap.h"

#include <benchmark/benchmark.h>

namespace {

size_t heapBlocks()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

void BM_QueryOneHit(benchmark::State& state)
{
    const size_t before = heapBlocks();
    for (auto _ : state) {
        CCollisionInfo query;
        SCollisionResult* hit = query.nextResult();
        hit->point = CVector(1.0f, 2.0f, 3.0f);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
}
BENCHMARK(BM_QueryOneHit);

void BM_MovingMeshBounds(benchmark::State& state)
{
    SCollisionCollideMesh mesh;
    mesh.constructor();
    mesh.kind = SCollisionCollideMesh::kKindMoving;
    const SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(CVector(-1, -2, -3), CVector(1, 2, 3)));
    mesh.resize(setup.numTris, false);
    mesh.initStart(setup, xformIdentity);
    mesh.displacement = CVector(3.0f, -1.0f, 0.5f);
    CBoundingBox3D box;
    for (auto _ : state) {
        mesh.calcBoundingBox(box, 0.75f);
        benchmark::DoNotOptimize(box);
    }
    mesh.reset();
}
BENCHMARK(BM_MovingMeshBounds);

constexpr int kInputs = 1024;

struct SNarrowInputs {
    SNarrowInputs()
    {
        u32 state = 12345;
        auto uniform = [&state](float lo, float hi) {
            state = state * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
        };
        auto vector = [&](float lo, float hi) { return CVector(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); };
        for (int i = 0; i < kInputs; ++i) {
            tris[i].set(vector(-2, 2), vector(-2, 2), vector(-2, 2));
            tris[i].computeEdges();
            points[i] = vector(-3, 3);
            dirs[i] = vector(-3, 3);
        }
    }

    SEdgeTri tris[kInputs];
    CVector points[kInputs];
    CVector dirs[kInputs];
};

const SNarrowInputs& narrowInputs()
{
    static const SNarrowInputs inputs;
    return inputs;
}

void BM_Dt2TRPT(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt2TRPT(in.tris[i], &in.points[i].x, &s, &t));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2TRPT);

void BM_Dt2TRSG(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    float tau;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt2TRSG(in.tris[i], &in.points[i].x, &in.dirs[i].x, &s, &t, &tau));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2TRSG);

void BM_Dt2SGSG(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    for (auto _ : state) {
        const int j = (i + 7) & (kInputs - 1);
        benchmark::DoNotOptimize(dt2SGSG(&in.points[i].x, &in.dirs[i].x, &in.points[j].x, &in.dirs[j].x, &s, &t));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2SGSG);

void BM_ClipTriFourPoints(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    SCollidePointList list;
    for (auto _ : state) {
        const SEdgeTri& tri = in.tris[i];
        const CVector centre = (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * (1.0f / 3.0f);
        const CVector a = tri.getEdge(0) * 0.6f;
        const CVector b = tri.getEdge(1) * 0.6f;
        list.count = 0;
        list.add(centre - a - b, tri.normal());
        list.add(centre + a - b, tri.normal());
        list.add(centre + a + b, tri.normal());
        list.add(centre - a + b, tri.normal());
        clipTri(list, tri);
        benchmark::DoNotOptimize(list.count);
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipTriFourPoints);

}  // namespace
