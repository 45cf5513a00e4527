// The kitchen's liquids: one fluid step of all nine stages on the default 32 x 32 grid and on 64 x 64,
// reported per cell, and the bilinear sample the particle system takes twice per particle per frame.
#include "cooking/fluids/fluid_fields.h"

#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A water surface with the default properties, settled for a few steps so the fields are not flat.
struct SBenchLiquid {
    explicit SBenchLiquid(int side)
        : size(side), velocity(side * side), velocityWork(side * side), density(side * side), densityWork(side * side)
    {
        gRandomNumber = 1234;
        for (int i = 0; i < side * side; ++i) {
            density[i] = params.depth + fRand(-0.1f * params.depth, 0.1f * params.depth);
            velocity[i] = Vec2D{fRand(-3.0f, 3.0f), fRand(-3.0f, 3.0f)};
        }
        for (int i = 0; i < 10; ++i) {
            step();
        }
    }

    void step()
    {
        runFluidStep(size, size, params, velocity.data(), velocityWork.data(), density.data(), densityWork.data());
    }

    const SFluidStepParams params = {1.0f, 1.0f, 13.0f, 0.1f, 0.0f, 0.0f, 0.75f, 2.0f};
    int size;
    std::vector<Vec2D> velocity;
    std::vector<Vec2D> velocityWork;
    std::vector<float> density;
    std::vector<float> densityWork;
};

void BM_FluidStep(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    SBenchLiquid liquid(side);
    for (auto _ : state) {
        liquid.step();
        benchmark::DoNotOptimize(liquid.density.data());
        benchmark::ClobberMemory();
    }
    const double cells = static_cast<double>(side) * side;
    state.counters["per_cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * cells,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FluidStep)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// Two samples (velocity and height) at scattered points, as a particle takes them.
void BM_FluidGetSamplePoint(benchmark::State& state)
{
    SBenchLiquid liquid(32);
    constexpr int kPoints = 1024;
    std::vector<float> xs(kPoints);
    std::vector<float> ys(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        xs[i] = fRand(-1.0f, 32.0f);
        ys[i] = fRand(-1.0f, 32.0f);
    }
    int i = 0;
    for (auto _ : state) {
        const Vec2D v = CVelocityField::GetSamplePoint(32, 32, liquid.velocity.data(), xs[i], ys[i]);
        const float h = CDensityField::GetSamplePoint(32, 32, liquid.density.data(), xs[i], ys[i]);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(h);
        i = (i + 1) & (kPoints - 1);
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FluidGetSamplePoint);

}  // namespace
