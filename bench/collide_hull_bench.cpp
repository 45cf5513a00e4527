// The convex overlap tests: GJK with the expanding polytope on pairs of overlapping box meshes (the
// GJK object lives on the caller's stack; its size is reported), and a 24-vertex hull query against
// boxes, spheres and capsules at random overlap. Each runs over a fixed ring of random inputs and
// reports whether it kept any heap block.
#include "collision/collide_gjk.h"
#include "collision/collision_info.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "kits/alloc/mspace.h"
#include "tests/support/convex_shapes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Measures convex overlap tests on 64 seeded cases per run. One benchmark calls the GJK object
// directly on pairs of box meshes, and the other sends boxes, spheres or capsules through a hull
// query. The inputs come from one generator class and are complete before the first heap block
// count, so the counter shows only what the timed calls keep. The hull benchmark also needs the
// scratch memory started first and ended last.
constexpr int kPairs = 64;

size_t heapBlocks()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

// A seeded stream of numbers, directions and frames. Each draw advances the one state, so adding
// or removing a draw changes every input after it.
class CRing {
public:
    explicit CRing(uint64_t seed) : state(seed) {}
    float uniform(float lo, float hi)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<float>((state >> 40) & 0xFFFFFF) / 16777216.0f;
    }
    CVector unit()
    {
        for (;;) {
            const CVector v(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            const float l = v.length();
            // Points outside the unit ball are redrawn, since the cube's corners would favour
            // diagonal directions. Very short vectors are redrawn too, which keeps the division by
            // the length well conditioned. About half of the draws pass.
            if (l > 0.1f && l <= 1.0f) {
                return v * (1.0f / l);
            }
        }
    }
    void frame(CVector rows[3])
    {
        rows[0] = unit();
        rows[1] = rows[0].crossProduct(unit());
        // The cross product of two unit vectors is shorter than 1 unless they are at right angles,
        // so it needs scaling. The third row is then unit length already.
        rows[1].normalize();
        rows[2] = rows[0].crossProduct(rows[1]);
    }

private:
    uint64_t state;
};

void BM_GJKPenetrateBoxMeshes(benchmark::State& state)
{
    CRing ring(7);
    std::vector<std::unique_ptr<CShapeMesh>> meshes;
    for (int i = 0; i < 2 * kPairs; ++i) {
        SConvexShape s = makeBoxShape(CVector(ring.uniform(0.3f, 1), ring.uniform(0.3f, 1), ring.uniform(0.3f, 1)));
        CVector rows[3];
        ring.frame(rows);
        // Even meshes sit at the origin and odd ones 0.5 away in a random direction. The loop
        // pairs 2 * i with 2 * i + 1, so each pair has one of both.
        s.place(rows, (i & 1) != 0 ? ring.unit() * 0.5f : CVector(0, 0, 0));
        meshes.push_back(std::make_unique<CShapeMesh>(s));
    }
    const size_t before = heapBlocks();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        // Built anew in each pass, so the timing includes its construction.
        CCollide_GJK gjk;
        // Set again for each pair because the call takes it as a writable array; no pair starts
        // from the previous pair's value.
        float v[3] = {0, 1, 0};
        float pa[3];
        float pb[3];
        hits += gjk.penetrate(v, pa, pb, &meshes[2 * i]->mesh, &meshes[2 * i + 1]->mesh);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % kPairs;
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
    state.counters["gjk_object_bytes"] = static_cast<double>(sizeof(CCollide_GJK));
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GJKPenetrateBoxMeshes);

// The values travel as benchmark arguments and are cast back from state.range(0).
enum EHullBench { kHullBox, kHullSphere, kHullCapsule };

void BM_HullAgainstShapes(benchmark::State& state)
{
    initScratchMemory();
    const EHullBench kind = static_cast<EHullBench>(state.range(0));
    CShapeHull arrays(makePrismShape(12, 1.0f, 0.8f));
    CCollisionInfo query;
    query.setPrimitiveType(kPrimConvexHull);
    arrays.setup(query.hull);
    SCollisionResult results[8];
    CRing ring(11);
    SCollisionBox boxes[kPairs];
    SCollisionSphere spheres[kPairs];
    SCollisionCapsule capsules[kPairs];
    // All three kinds are filled whichever one is timed, so the random stream and the centres are
    // the same in each run.
    for (int i = 0; i < kPairs; ++i) {
        const CVector at = ring.unit() * ring.uniform(0.8f, 1.8f);
        CVector rows[3];
        ring.frame(rows);
        for (int a = 0; a < 3; ++a) {
            boxes[i].axes[a].dir = rows[a];
            boxes[i].axes[a].extent = ring.uniform(0.2f, 0.7f);
        }
        boxes[i].centre = at;
        spheres[i].centre = at;
        spheres[i].radius = ring.uniform(0.2f, 0.7f);
        spheres[i].radiusSq = spheres[i].radius * spheres[i].radius;
        SCollisionCapsule& c = capsules[i];
        c.origin = at;
        c.axisDir = rows[0];
        // The axis vector carries the full length and halfLength half of it: a draw of 1.2 gives a
        // halfLength of 0.6.
        c.axis = rows[0] * ring.uniform(0.3f, 1.5f);
        c.radius = spheres[i].radius;
        c.radiusSq = spheres[i].radiusSq;
        c.halfLength = 0.5f * c.axis.length();
    }
    // The face planes are built once per hull, on first use; that block is the hull's own.
    query.hull.setupConvexHullFaces();
    const size_t before = heapBlocks();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        // Empties the list, so hits from earlier passes do not use up its 8 places.
        query.setResultList(results, 0, 8);
        switch (kind) {
        case kHullBox:
            hits += query.penetrateBox(boxes[i]) ? 1 : 0;
            break;
        case kHullSphere:
            hits += query.penetrateSphere(spheres[i]) ? 1 : 0;
            break;
        case kHullCapsule:
            hits += query.penetrateCapsule(capsules[i]) ? 1 : 0;
            break;
        }
        i = (i + 1) % kPairs;
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    killScratchMemory();
}
BENCHMARK(BM_HullAgainstShapes)->Arg(kHullBox)->Arg(kHullSphere)->Arg(kHullCapsule);

}  // namespace
