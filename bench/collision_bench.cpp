// The collision query's own cost: a single-hit query built, used and destroyed (it must not touch
// the heaps), and bounding a moving box mesh, which every box sweep does per accepted time.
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

}  // namespace
