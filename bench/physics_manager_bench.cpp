// The physics manager's frame at 60 frames a second: 200 boxes, spheres and capsules dropped into a
// walled bin on a level floor. One benchmark times the frames while the pile falls and settles, and
// counts the body-steps; the other times a frame once the pile sleeps. A pile of 200 makes more
// contacts than the step driver solves in a step (400), so part of it sinks through the floor and
// falls out of the level; the runs of 100 bodies stay within the budget.
#include "physics/body.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "tests/support/sets/physics_level.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

const float kFrame = 1.0f / 60.0f;
const int kMaxSteps = 6;
// Frames for the pile to land and most of it to come to rest.
const int kSettleFrames = 240;

// A 12 x 12 ft bin with 8 ft walls on a 40 ft floor, and the pile in a column above it.
void buildBin(CPhysicsLevel& level, int bodies)
{
    level.addFloor(20.0f);
    level.addSolid(CVector(-7, 0, -7), CVector(-6, 8, 7));
    level.addSolid(CVector(6, 0, -7), CVector(7, 8, 7));
    level.addSolid(CVector(-7, 0, -7), CVector(7, 8, -6));
    level.addSolid(CVector(-7, 0, 6), CVector(7, 8, 7));
    level.build();
    std::mt19937 random(71);
    std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
    for (int i = 0; i < bodies; ++i) {
        const CVector at(-4.5f + 1.5f * static_cast<float>(i % 7) + jitter(random),
                         1.0f + 1.2f * static_cast<float>(i / 49),
                         -4.5f + 1.5f * static_cast<float>((i / 7) % 7) + jitter(random));
        dxBody* const body = i % 3 == 0   ? level.addSphere(0.4f, 1.0f, at)
                             : i % 3 == 1 ? level.addBox(CVector(0.8f, 0.6f, 0.7f), 2.0f, at)
                                          : level.addCapsule(0.3f, 0.6f, 1.5f, at);
        BodySetAngularVel(body, jitter(random) * 5.0f, 0.0f, jitter(random) * 5.0f);
    }
}

int bodiesBelowTheFloor()
{
    int count = 0;
    for (const dxBody* body = gPhysics->mainWorld->firstBody; body != nullptr; body = body->next) {
        count += body->position[1] < -1.0f ? 1 : 0;
    }
    return count;
}

int enabledBodies()
{
    int count = 0;
    for (const dxBody* body = gPhysics->mainWorld->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        ++count;
    }
    return count;
}

void physicsFrameAwakePile(benchmark::State& state)
{
    double bodySteps = 0.0;
    double steps = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            CPhysicsLevel* const level = new CPhysicsLevel;
            buildBin(*level, static_cast<int>(state.range(0)));
            state.ResumeTiming();
            for (int frame = 0; frame < kSettleFrames; ++frame) {
                const float before = gPhysics->accumulator + kFrame;
                const int awake = enabledBodies();
                gPhysics->process(kFrame, kMaxSteps);
                // Steps this frame: the time taken from the accumulator, in whole steps.
                const int taken = static_cast<int>((before - gPhysics->accumulator) * 40.0f + 0.5f);
                bodySteps += static_cast<double>(awake) * taken;
                steps += taken;
            }
            state.PauseTiming();
            state.counters["fell_through"] = bodiesBelowTheFloor();
            delete level;
        }
        state.ResumeTiming();
    }
    state.counters["body_steps_per_s"] = benchmark::Counter(bodySteps, benchmark::Counter::kIsRate);
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}

void physicsFrameSleepingPile(benchmark::State& state)
{
    CPhysicsLevel level;
    buildBin(level, static_cast<int>(state.range(0)));
    int frames = 0;
    while (enabledBodies() > 0 && frames < 3600) {
        gPhysics->process(kFrame, kMaxSteps);
        ++frames;
    }
    state.counters["frames_to_sleep"] = frames;
    state.counters["still_awake"] = enabledBodies();
    state.counters["fell_through"] = bodiesBelowTheFloor();
    for (auto _ : state) {
        gPhysics->process(kFrame, kMaxSteps);
    }
}

}  // namespace

BENCHMARK(physicsFrameAwakePile)->Arg(200)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(physicsFrameSleepingPile)->Arg(200)->Arg(100)->Unit(benchmark::kMicrosecond);
