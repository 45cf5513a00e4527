// The convex hull and collide mesh tests: a 24-vertex hull against pairs of random hulls, the same
// hull resting on a wavy triangle floor through the kernel's list test (contacts per second), and
// box meshes straddling a shared triangle edge through the mesh-against-triangle test (its local
// mesh and polytope search on the stack). Each reports whether it kept any heap block.
#include "collision/collision_info.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "kits/alloc/mspace.h"
#include "tests/support/convex_shapes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times three contact tests of the collision query over rings of 64 inputs drawn from fixed seeds.
// Each test starts the scratch memory, builds its shapes, walks the ring in the timed loop,
// publishes counters and then ends the scratch memory. The hull pair and mesh tests count heap
// blocks after the shapes are built and again after the loop, so the shapes' own blocks stay out
// of the difference. One query object and one result array serve a whole run, so the result list
// is emptied before each query.
constexpr int kInputs = 64;

// Sums the used blocks of both arenas. The heap is initialised first because the arena bases are
// read straight after.
size_t heapBlocks()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

// Steps a 64-bit generator that wraps on overflow and keeps its top 24 bits, a count a float holds
// exactly. With lo -1, hi 1 and bits 8388608, the result is -1 + 2 * 0.5 = 0.
float ringUniform(uint64_t& state, float lo, float hi)
{
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<float>((state >> 40) & 0xFFFFFF) / 16777216.0f;
}

SConvexShape turnedBox(uint64_t& state, const CVector& at)
{
    SConvexShape s =
        makeBoxShape(CVector(ringUniform(state, 0.3f, 1), ringUniform(state, 0.3f, 1), ringUniform(state, 0.3f, 1)));
    const float a = ringUniform(state, 0, 6.28f);
    const float b = ringUniform(state, -1, 1);
    // The rows are unit length and at right angles, and the third is the cross product of the
    // first two, so the box is turned without being sheared or mirrored. With a and b both 0 they
    // are the identity.
    const CVector rows[3] = {CVector(cosf(a), 0, -sinf(a)), CVector(sinf(b) * sinf(a), cosf(b), sinf(b) * cosf(a)),
                             CVector(cosf(b) * sinf(a), -sinf(b), cosf(b) * cosf(a))};
    s.place(rows, at);
    return s;
}

void BM_HullAgainstHull(benchmark::State& state)
{
    initScratchMemory();
    CShapeHull arrays(makePrismShape(12, 1.0f, 0.8f));
    CCollisionInfo query;
    query.setPrimitiveType(kPrimConvexHull);
    arrays.setup(query.hull);
    query.hull.setupConvexHullFaces();
    uint64_t ring = 5;
    // Held by pointer so that each shape keeps its address while the vector grows; hulls is sized
    // up front for the same reason.
    std::vector<std::unique_ptr<CShapeHull>> others;
    std::vector<SCollisionConvexHull> hulls(kInputs);
    for (int i = 0; i < kInputs; ++i) {
        const CVector at(ringUniform(ring, -1.8f, 1.8f), ringUniform(ring, -1.5f, 1.5f),
                         ringUniform(ring, -1.8f, 1.8f));
        others.push_back(std::make_unique<CShapeHull>(turnedBox(ring, at)));
        hulls[i].constructorConvexHull();
        others.back()->setup(hulls[i]);
        // The planes are built here, before the first block count, so that neither the timing nor
        // the heap counter includes them.
        hulls[i].setupConvexHullFaces();
    }
    SCollisionResult results[16];
    const size_t before = heapBlocks();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        query.setResultList(results, 0, 16);
        hits += query.penetrateConvexHull(hulls[i]) ? 1 : 0;
        i = (i + 1) % kInputs;
    }
    // Read before the hulls are destroyed below, since blocks they release would otherwise upset
    // the difference.
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["pairs_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Pairs with the explicit constructorConvexHull call made on each element.
    for (SCollisionConvexHull& h : hulls) {
        h.destructorConvexHull();
    }
    killScratchMemory();
}
BENCHMARK(BM_HullAgainstHull);

void BM_HullOnTriangleList(benchmark::State& state)
{
    initScratchMemory();
    // A 10 x 10 floor of two triangles per cell, gently waved, diagonals shared.
    std::vector<SCollisionTri> tris;
    auto height = [](float x, float z) { return 0.1f * sinf(x * 1.3f) * cosf(z * 0.9f); };
    for (int gx = 0; gx < 10; ++gx) {
        for (int gz = 0; gz < 10; ++gz) {
            // Cells are 0.5 wide and start at -2.5, so gx = 9 gives x0 = 2.0 and the floor ends at
            // 2.5.
            const float x0 = -2.5f + 0.5f * gx;
            const float z0 = -2.5f + 0.5f * gz;
            const CVector a(x0, height(x0, z0), z0);
            const CVector b(x0 + 0.5f, height(x0 + 0.5f, z0), z0);
            const CVector c(x0 + 0.5f, height(x0 + 0.5f, z0 + 0.5f), z0 + 0.5f);
            const CVector d(x0, height(x0, z0 + 0.5f), z0 + 0.5f);
            SCollisionTri t;
            // The order a, c, b makes the normal point up, and so does c, a, d below. Both start
            // with the diagonal, which makes it edge 0 of each triangle.
            t.set(a, c, b);
            // A cleared edge flag marks a shared edge, so only the diagonal is marked; the cell
            // borders keep their flags.
            t.flags = kTriAllFlags & ~kTriEdgeFlag0;
            tris.push_back(t);
            t.set(c, a, d);
            t.flags = kTriAllFlags & ~kTriEdgeFlag0;
            tris.push_back(t);
        }
    }
    SConvexShape prism = makePrismShape(12, 1.0f, 0.8f);
    uint64_t ring = 9;
    std::vector<std::unique_ptr<CShapeHull>> placed;
    for (int i = 0; i < kInputs; ++i) {
        SConvexShape s = prism;
        const CVector rows[3] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
        // Centres stay within 1 of the origin in x and z, well inside a floor that reaches 2.5.
        s.place(rows, CVector(ringUniform(ring, -1, 1), 0.72f, ringUniform(ring, -1, 1)));
        placed.push_back(std::make_unique<CShapeHull>(s));
    }
    CCollisionInfo query;
    query.setPrimitiveType(kPrimConvexHull);
    SCollisionResult results[32];
    for (auto& p : placed) {
        // Build each hull's planes once, outside the timing.
        p->setup(query.hull);
        query.hull.setupConvexHullFaces();
    }
    int i = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        // The single query is refilled with another hull on each pass, and pausing keeps that work
        // out of the contact rate.
        state.PauseTiming();
        placed[i]->setup(query.hull);
        query.hull.setupConvexHullFaces();
        // The box has to follow the hull just loaded; left alone it would still bound the previous
        // one.
        query.hull.calcBoundingBox(query.sweptBox);
        query.setResultList(results, 0, 32);
        state.ResumeTiming();
        query.intersectTriListODE(tris.data(), static_cast<int>(tris.size()));
        contacts += query.getResultCount();
        i = (i + 1) % kInputs;
    }
    state.counters["contacts_per_second"] =
        benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kIsRate);
    state.counters["contacts_per_query"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
    killScratchMemory();
}
BENCHMARK(BM_HullOnTriangleList);

void BM_MeshPenetrateTriangle(benchmark::State& state)
{
    initScratchMemory();
    SCollisionTri tri;
    // The first two vertices put an edge along z = 10, and the boxes below are centred over that
    // line with x from -2 to 2.
    tri.set(CVector(-10, 0, 10), CVector(10, 0, 10), CVector(0, 0, -10));
    // Every edge shared: the widest extended triangle (13 triangles).
    tri.flags = 0;
    uint64_t ring = 3;
    std::vector<std::unique_ptr<CShapeMesh>> meshes;
    for (int i = 0; i < kInputs; ++i) {
        meshes.push_back(std::make_unique<CShapeMesh>(turnedBox(ring, CVector(ringUniform(ring, -2, 2), 0.3f, 10.0f))));
    }
    CCollisionInfo query;
    query.setPrimitiveType(kPrimKernelMesh);
    SCollisionResult results[32];
    const size_t before = heapBlocks();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        query.setResultList(results, 0, 32);
        // Unlike in the list test, the bounds are computed inside the timing, so their cost is
        // part of the result.
        meshes[i]->mesh.calcBoundingBox(query.sweptBox, 0.0f);
        hits += query.meshPenetrateTriangle(meshes[i]->mesh, tri);
        i = (i + 1) % kInputs;
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    killScratchMemory();
}
BENCHMARK(BM_MeshPenetrateTriangle);

} // namespace
