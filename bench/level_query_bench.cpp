// Queries through the level-sized set: the set's BSP and the rooms' trees, and the set tree (the
// rooms' trees under one root, through intersectBVT), against testing every triangle of the level.
// Rays start above a random point and end below another within 15 feet, so most cross a room or two,
// its clutter and counters before they reach a floor. Gathers (1 ft spheres collecting triangles) sit
// at random places up to counter height, so most reach a floor, a counter or a pot. Camera spheres
// (0.35 ft) move 2 ft in a random direction from a random point at up to head height. Kernel
// spheres sit on or near the floors, counters and clutter and collect their contacts from the set
// tree's leaf lists into the kernel's 12-slot lists, and so do kernel capsules and cylinders (0.5 ft
// radius, 5 ft long) lying at random angles at the same places, and kernel boxes (1 ft cubes turned
// to the same angles). Capsule sweeps (0.5 ft radius, 5 ft long, standing on or just above the floor)
// move 2 ft across it, and so do oriented boxes (1 ft cubes, resting on or just above the floor).
// heap_blocks_kept counts the blocks a run of queries left allocated in the console heaps (0: the
// queries keep nothing).
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "foundation/math/matrix.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "kits/alloc/mspace.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const int kRays = 1024;
const int kSpheres = 1024;
const float kCameraRadius = 0.35f;
const float kCameraTravel = 2.0f;
const float kKernelRadius = 0.5f;
const int kKernelSlots = 12;
const float kKernelLength = 5.0f;
const float kSweepTravel = 2.0f;
const int kGathers = 1024;
const float kGatherRadius = 1.0f;
const int kGatherCapacity = 256;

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
        for (int i = 0; i < kSpheres; ++i) {
            const CVector start(next(extent), 0.5f + next(5.0f), next(extent));
            CVector direction(next(2.0f) - 1.0f, next(2.0f) - 1.0f, next(2.0f) - 1.0f);
            direction.normalize();
            cameras.push_back({start, direction * kCameraTravel});
            // Centres from just below the floor to above a counter's top.
            kernelCentres.push_back(CVector(next(extent), next(3.5f) - 0.25f, next(extent)));
            CVector axis(next(2.0f) - 1.0f, next(2.0f) - 1.0f, next(2.0f) - 1.0f);
            axis.normalize();
            kernelAxes.push_back(axis);
            CVector across(next(2.0f) - 1.0f, 0.0f, next(2.0f) - 1.0f);
            across.normalize();
            sweeps.push_back({CVector(next(extent), kKernelRadius + next(1.0f), next(extent)), across * kSweepTravel});
        }
        for (int i = 0; i < kGathers; ++i) {
            gathers.push_back(CVector(next(extent), next(4.0f), next(extent)));
        }
        gathered.resize(kGatherCapacity);
    }

    CPortalSet set;
    bool loaded = false;
    std::vector<std::pair<CVector, CVector>> rays;
    std::vector<std::pair<CVector, CVector>> cameras;
    std::vector<CVector> kernelCentres;
    std::vector<CVector> kernelAxes;
    std::vector<std::pair<CVector, CVector>> sweeps;
    std::vector<CVector> gathers;
    std::vector<SCollisionTri> gathered;
};

SLevel& level()
{
    static SLevel sLevel;
    return sLevel;
}

size_t heapBlocks()
{
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

// Runs the query the set-up makes of each input in turn through the caster; the share of queries
// that hit is reported, and for gathers the triangles gathered per query. One benchmark per query
// kind and walk: BM_LevelQueries/<queries><walk>.
template <typename Setup, typename Caster>
void BM_LevelQueries(benchmark::State& state, size_t inputs, const Setup& setup, const Caster& cast)
{
    if (!level().loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    initScratchMemory();
    // Other benchmarks build set trees of their own sets.
    CBoundingVolumeNode::buildSetBVT(level().set);
    size_t input = 0;
    int hits = 0;
    int64_t gathered = 0;
    const size_t before = heapBlocks();
    for (auto _ : state) {
        CCollisionInfo query;
        SCollisionResult result;
        query.setResultList(&result, 0, 1);
        setup(query, input);
        hits += cast(query) ? 1 : 0;
        gathered += query.gatherCount;
        input = (input + 1) % inputs;
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
    CBoundingVolumeNode::freeSetBVT();
    killScratchMemory();
    state.SetItemsProcessed(state.iterations());
    state.counters["triangles"] = static_cast<double>(levelSet().triangles.size());
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    if (gathered > 0) {
        state.counters["gathered_per_query"] = static_cast<double>(gathered) / static_cast<double>(state.iterations());
    }
}

bool throughTheSet(CCollisionInfo& query)
{
    return level().set.collisionDetection(query);
}

bool throughTheSetTree(CCollisionInfo& query)
{
    return query.intersectBVT(CBoundingVolumeNode::root);
}

bool againstEveryTriangle(CCollisionInfo& query)
{
    const std::vector<SCollisionTri>& all = levelSet().triangles;
    return query.intersectTriList(all.data(), static_cast<int>(all.size()));
}

void setupRay(CCollisionInfo& query, size_t input)
{
    query.setupRay(level().rays[input].first, level().rays[input].second);
}

void setupCamera(CCollisionInfo& query, size_t input)
{
    query.purpose = 4;
    query.setupMovingSphere(level().cameras[input].first, kCameraRadius, level().cameras[input].second);
}

void setupGather(CCollisionInfo& query, size_t input)
{
    query.setupSphere(level().gathers[input], kGatherRadius);
    query.setPrimitiveType(kPrimGatherTris);
    query.gatherTris = level().gathered.data();
    query.gatherCapacity = kGatherCapacity;
    query.gatherCount = 0;
}

// An upright capsule from its lower end's centre, moving by the given displacement; no set-up of the
// query makes one, so the record and the motion are filled here.
void setupCapsuleSweep(CCollisionInfo& query, size_t input)
{
    const CVector& base = level().sweeps[input].first;
    const CVector& motion = level().sweeps[input].second;
    query.setPrimitiveType(kPrimMovingCapsule);
    SCollisionCapsule& capsule = query.capsule;
    capsule.origin = base;
    capsule.axisDir = CVector(0.0f, 1.0f, 0.0f);
    capsule.axis = capsule.axisDir * kKernelLength;
    capsule.halfLength = 0.5f * kKernelLength;
    capsule.radius = kKernelRadius;
    capsule.radiusSq = kKernelRadius * kKernelRadius;
    capsule.sideX = CVector(1.0f, 0.0f, 0.0f);
    capsule.sideY = CVector(0.0f, 0.0f, -1.0f);
    query.motion = motion;
    query.motionLengthSq = motion.lengthSq();
    query.motionLength = sqrtf(query.motionLengthSq);
    query.motionInvLength = 1.0f / query.motionLength;
    query.motionDir = motion * query.motionInvLength;
    query.minT = 0.0f;
    query.updateIntersectT(CCollisionInfo::kDefaultMaxT);
}

// A 1 ft cube resting on or just above the floor, moving as the capsule sweeps do.
void setupBoxSweep(CCollisionInfo& query, size_t input)
{
    const CBoundingBox3D cube(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
    const CVector& base = level().sweeps[input].first;
    query.setupOrientedBox(cube, CVector(base.x, base.y, base.z), kMatrixIdentity, level().sweeps[input].second);
}

BENCHMARK_CAPTURE(BM_LevelQueries, RaysThroughTheSet, kRays, setupRay, throughTheSet);
BENCHMARK_CAPTURE(BM_LevelQueries, RaysThroughTheSetTree, kRays, setupRay, throughTheSetTree);
BENCHMARK_CAPTURE(BM_LevelQueries, RaysAgainstEveryTriangle, kRays, setupRay, againstEveryTriangle);
BENCHMARK_CAPTURE(BM_LevelQueries, GathersThroughTheSet, kGathers, setupGather, throughTheSet);
BENCHMARK_CAPTURE(BM_LevelQueries, GathersThroughTheSetTree, kGathers, setupGather, throughTheSetTree);
BENCHMARK_CAPTURE(BM_LevelQueries, GathersAgainstEveryTriangle, kGathers, setupGather, againstEveryTriangle);
BENCHMARK_CAPTURE(BM_LevelQueries, CameraSpheresThroughTheSet, kSpheres, setupCamera, throughTheSet);
BENCHMARK_CAPTURE(BM_LevelQueries, CameraSpheresAgainstEveryTriangle, kSpheres, setupCamera, againstEveryTriangle);
BENCHMARK_CAPTURE(BM_LevelQueries, CapsuleSweepsThroughTheSet, kSpheres, setupCapsuleSweep, throughTheSet);
BENCHMARK_CAPTURE(BM_LevelQueries, CapsuleSweepsThroughTheSetTree, kSpheres, setupCapsuleSweep, throughTheSetTree);
BENCHMARK_CAPTURE(BM_LevelQueries, CapsuleSweepsAgainstEveryTriangle, kSpheres, setupCapsuleSweep,
                  againstEveryTriangle);
BENCHMARK_CAPTURE(BM_LevelQueries, BoxSweepsThroughTheSet, kSpheres, setupBoxSweep, throughTheSet);
BENCHMARK_CAPTURE(BM_LevelQueries, BoxSweepsThroughTheSetTree, kSpheres, setupBoxSweep, throughTheSetTree);
BENCHMARK_CAPTURE(BM_LevelQueries, BoxSweepsAgainstEveryTriangle, kSpheres, setupBoxSweep, againstEveryTriangle);

// The physics kernel's shapes against the level: the set tree's leaves under the shape's box, then
// each leaf's triangles into a 12-slot contact list. Items are contacts; the shapes are counted
// beside them.
template <typename Setup>
void kernelShapesAgainstLeafLists(benchmark::State& state, const Setup& setup)
{
    SLevel& l = level();
    if (!l.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    initScratchMemory();
    CBoundingVolumeNode::buildSetBVT(l.set);
    std::vector<CBoundingVolumeNode*> leaves(CBoundingVolumeNode::kMaxLeafList);
    size_t shape = 0;
    int64_t contacts = 0;
    int64_t leavesListed = 0;
    for (auto _ : state) {
        CCollisionInfo query;
        SCollisionResult results[kKernelSlots];
        query.setResultList(results, 0, kKernelSlots);
        setup(query, shape);
        CBoundingVolumeNode** const end =
            CBoundingVolumeNode::root->intersectAABBCreateTriListList(query.sweptBox, leaves.data());
        CBoundingVolumeNode::intersectTriListODE(query, leaves.data(), end);
        contacts += query.getResultCount();
        leavesListed += end - leaves.data();
        shape = (shape + 1) % l.kernelCentres.size();
    }
    CBoundingVolumeNode::freeSetBVT();
    killScratchMemory();
    state.SetItemsProcessed(contacts);
    state.counters["shapes"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["contacts_per_shape"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
    state.counters["leaves_per_shape"] = static_cast<double>(leavesListed) / static_cast<double>(state.iterations());
}

// A right-handed kernel rotation (three rows of four floats) whose second column (the cylinder's
// axis) or third column (the capsule's) is the unit axis.
void kernelRotationAlong(const CVector& axis, int column, float* rotation)
{
    CVector side = axis.crossProduct(fabsf(axis.x) < 0.9f ? CVector(1.0f, 0.0f, 0.0f) : CVector(0.0f, 1.0f, 0.0f));
    side.normalize();
    const CVector columns[2][3] = {{side, axis, side.crossProduct(axis)}, {side, axis.crossProduct(side), axis}};
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) {
            rotation[4 * row + c] = columns[column - 1][c][row];
        }
        rotation[4 * row + 3] = 0.0f;
    }
}

void BM_KernelSpheresAgainstLeafLists(benchmark::State& state)
{
    kernelShapesAgainstLeafLists(state, [](CCollisionInfo& query, size_t i) {
        query.setupSphereODE(&level().kernelCentres[i].x, kKernelRadius);
    });
}
BENCHMARK(BM_KernelSpheresAgainstLeafLists);

void BM_KernelCapsulesAgainstLeafLists(benchmark::State& state)
{
    kernelShapesAgainstLeafLists(state, [](CCollisionInfo& query, size_t i) {
        float rotation[12];
        kernelRotationAlong(level().kernelAxes[i], 2, rotation);
        query.setupCapsuleODE(&level().kernelCentres[i].x, rotation, kKernelLength, kKernelRadius);
    });
}
BENCHMARK(BM_KernelCapsulesAgainstLeafLists);

void BM_KernelCylindersAgainstLeafLists(benchmark::State& state)
{
    kernelShapesAgainstLeafLists(state, [](CCollisionInfo& query, size_t i) {
        float rotation[12];
        kernelRotationAlong(level().kernelAxes[i], 1, rotation);
        query.setupCylinderODE(&level().kernelCentres[i].x, rotation, kKernelLength, kKernelRadius);
    });
}
BENCHMARK(BM_KernelCylindersAgainstLeafLists);

void BM_KernelBoxesAgainstLeafLists(benchmark::State& state)
{
    kernelShapesAgainstLeafLists(state, [](CCollisionInfo& query, size_t i) {
        float rotation[12];
        kernelRotationAlong(level().kernelAxes[i], 1, rotation);
        const float lengths[3] = {1.0f, 1.0f, 1.0f};
        query.setupBoxODE(&level().kernelCentres[i].x, rotation, lengths);
    });
}
BENCHMARK(BM_KernelBoxesAgainstLeafLists);

}  // namespace
