// The broad phase at its budget: 2,000 boxes of a foot or two over a 120 x 120 ft level, each moving
// a little per pass, against a brute-force all-pairs overlap test on the same boxes; and the
// registration of all 2,000 at once against the same brute-force test.
#include "foundation/math/bounding_box.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_space.h"
#include "physics/world.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const int kBoxes = 2000;

// A geom whose bounds are set by hand. The box holds minimum and maximum for x, then y, then z,
// and computeAABB hands it over unchanged, so a change to the box reaches the broad phase only
// through aabb.
struct SBenchBox : dxGeom {
    SBenchBox(dxSpace* space, const float* b) : dxGeom(space, false)
    {
        geomClass = 7;
        std::memcpy(box, b, sizeof(box));
    }
    void computeAABB() override { std::memcpy(aabb, box, sizeof(aabb)); }

    float box[6];
};

// Calls of countPair since the last reset. The scene's constructor already adds to it, so a
// benchmark clears it before each pass it wants counted.
int sHanded = 0;

void countPair(void* /*data*/, dxGeom* /*g1*/, dxGeom* /*g2*/)
{
    ++sHanded;
}

struct SSweepScene {
    // The fixed seed gives each scene the same boxes and the same sequence of steps, so the swept
    // and brute-force runs work on equal input.
    SSweepScene() : random(118)
    {
        CSweepObjects::InitSDM();
        CSweepObjects::init();
        // The tree's bounds hold every starting box: x and z begin between -59 and 58 with sides
        // up to 2, and y begins between 0.05 and 5.9, so no top is above 7.9.
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-60, 0, -60), CVector(60, 8, 60)));
        world = WorldCreate();
        space = dSweepSpaceCreate(nullptr);
        context = {world, space, nullptr};
        std::uniform_real_distribution<float> place(-59.0f, 58.0f);
        std::uniform_real_distribution<float> side(0.5f, 2.0f);
        for (int i = 0; i < kBoxes; ++i) {
            const float x = place(random);
            const float y = place(random) * 0.05f + 3.0f;
            const float z = place(random);
            const float b[6] = {x, x + side(random), y, y + side(random), z, z + side(random)};
            SBenchBox* const geom = new SBenchBox(space, b);
            // Each box gets a body of its own, so the rule against pairs on one body removes none
            // of the overlaps here.
            dxBody* const body = BodyCreate(world);
            BodyEnable(body);
            GeomSetBody(geom, body);
            boxes.push_back(geom);
        }
        // A first pass outside the timing, so the measured passes start from a scene that has been
        // collided once.
        space->collide(&context, countPair);
    }

    ~SSweepScene()
    {
        // The space and the world go first, while the sweep objects still have their tree, and the
        // sweep data set up first is cleared last.
        SpaceDestroy(space);
        WorldDestroy(world);
        gSweepObjects->freeQuadtree();
        CSweepObjects::ClearSDM();
    }

    // Every box takes a small random step on x and z.
    void jiggle()
    {
        std::uniform_real_distribution<float> step(-0.05f, 0.05f);
        for (SBenchBox* geom : boxes) {
            const float dx = step(random);
            const float dz = step(random);
            // Minimum and maximum move by the same amount, so a box keeps its size. GeomMoved
            // follows the edit so that the bounds are taken from the new box.
            geom->box[0] += dx;
            geom->box[1] += dx;
            geom->box[4] += dz;
            geom->box[5] += dz;
            GeomMoved(geom);
        }
    }

    // The pairs an all-pairs test finds, under the broad phase's rules.
    int bruteForce() const
    {
        int found = 0;
        for (int i = 0; i < kBoxes; ++i) {
            const float* const a = boxes[i]->box;
            // Starting at i + 1 meets each pair once, which makes 1,999,000 tests for 2,000 boxes.
            for (int j = i + 1; j < kBoxes; ++j) {
                const float* const b = boxes[j]->box;
                // Boxes that only touch count as overlapping. The test reads box and not aabb, so
                // it needs no collide pass beforehand.
                if (a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5] &&
                    boxes[i]->body != boxes[j]->body) {
                    ++found;
                }
            }
        }
        return found;
    }

    std::mt19937 random;
    dxWorld* world;
    dxSpace* space;
    SPhysicsContext context;
    std::vector<SBenchBox*> boxes;
};

void BM_SweepPass(benchmark::State& state)
{
    SSweepScene scene;
    long long handedTotal = 0;
    for (auto _ : state) {
        // The random steps are inside the timed part here and in the brute-force run, so both
        // carry the same extra cost.
        scene.jiggle();
        sHanded = 0;
        scene.space->collide(&scene.context, countPair);
        benchmark::DoNotOptimize(sHanded);
        handedTotal += sHanded;
    }
    // sHanded is cleared for each pass, so this is the count of the last pass alone, while the
    // rate below uses the sum over all passes.
    state.counters["pairs"] = sHanded;
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(handedTotal), benchmark::Counter::kIsRate);
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BruteForcePass(benchmark::State& state)
{
    SSweepScene scene;
    for (auto _ : state) {
        scene.jiggle();
        const int found = scene.bruteForce();
        benchmark::DoNotOptimize(found);
        state.counters["pairs"] = found;
    }
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SweepRegisterAll(benchmark::State& state)
{
    SSweepScene scene;
    std::vector<dxGeom*> geoms(scene.boxes.begin(), scene.boxes.end());
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the sweep objects and putting the handles back to -1 is untimed, so that each
        // round registers all the boxes anew and only addObjects, with its heap lock, is measured.
        gSweepObjects->reset();
        for (dxGeom* geom : geoms) {
            geom->sweepHandle = -1;
        }
        state.ResumeTiming();
        sweepHeap.lock();
        gSweepObjects->addObjects(geoms.data(), kBoxes);
        sweepHeap.unlock();
    }
    // The pairs left by the last registration.
    state.counters["pairs"] = gSweepObjects->multiBody.pairs.pairCount;
}

BENCHMARK(BM_SweepPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForcePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweepRegisterAll)->Unit(benchmark::kMicrosecond);

}  // namespace
