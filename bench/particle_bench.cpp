// Particles: an effect of 10,000 live particles (a rate emitter, lifetime, initial velocity, size and
// colour, drawn as additive quads; once more with acceleration, drag, size and colour over life)
// updated by its particle system and drawn by the quad renderer (GX
// recording only, then rasterised at 640 x 480, then sorted), against a plain loop over a struct array
// doing the same integration and ageing (and once more with the effect's emission sampling), and the
// same quads prebuilt and handed to quadList.
#include "bench/bench_renderer.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_particle_system.h"
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_shapes.h"
#include "foundation/streams/memory_stream.h"
#include "render/display_list.h"
#include "render/vertex_desc.h"
#include "tools/lib/effect/effect_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLive = 10000;
constexpr float kFrame = 1.0f / 30.0f;

SEffectVariableDesc constant(float value)
{
    SEffectVariableDesc desc;
    desc.type = 2;
    desc.values[0] = value;
    return desc;
}

SEffectModuleDesc child(s32 type, const std::string& body)
{
    SEffectModuleDesc desc;
    desc.type = type;
    desc.record.frame = -2;
    desc.body = body;
    return desc;
}

// 10,000 particles a second living a second: once run in, 10,000 are alive every frame.
struct SParticleBench {
    explicit SParticleBench(s32 sortMode, bool overLife = false)
    {
        setUpBenchRenderer();
        SEmitterDesc emitter;
        emitter.normalSpeed = kEffectZeroFloat;
        emitter.rate = 0;
        SQuadRendererDesc quads;
        quads.blendMode = sortMode != 0 ? 0 : 1;
        quads.sortMode = sortMode;
        SEffectFileDesc desc;
        desc.modules = {child(1, buildParticleSystemBody(0, {})), child(2, buildEmitterBody(emitter)),
                        child(8, buildLifetimeBody(kEffectOneFloat)), child(3, buildInitialVelocityBody(1)),
                        child(4, buildInitialSizeBody(1, kEffectOneFloat, 2, kEffectOneFloat)),
                        child(7, buildInitialColorBody(3)), child(16, buildQuadRendererBody(quads))};
        desc.modules[1].record.shapeType = 3;
        desc.modules[1].record.shape = buildEffectShape(SEffectShapeDesc{});
        desc.modules[0].record.children = {1, 2, 3, 4, 5, 6};
        desc.root.children = {0};
        SEffectVariableDesc velocity;
        velocity.type = 17;
        velocity.values[0] = 2.0f;
        SEffectVariableDesc colour;
        colour.type = 28;
        colour.colors[0] = 0x40FF8020u;
        desc.variables = {constant(static_cast<float>(kLive)), velocity, constant(0.05f), colour};
        if (overLife) {
            // Falling, slowed, growing and fading over each particle's life.
            SEffectVariableDesc gravity;
            gravity.type = 13;
            gravity.vectors[0][1] = -32.0f;
            desc.variables.push_back(gravity);
            desc.variables.push_back(constant(0.5f));
            desc.variables.push_back(constant(1.5f));
            SColorTrackDesc fade;
            fade.keys = {{0.0f, 1.0f, 1.0f, 0.5f, 0.2f}, {1.0f, 0.0f, 0.5f, 0.5f, 0.5f}};
            desc.modules.push_back(child(9, buildAccelerationBody(4)));
            desc.modules.push_back(child(10, buildDragBody(5, 0)));
            desc.modules.push_back(child(12, buildSizeMultiplierBody(6, 6, kEffectOneFloat)));
            desc.modules.push_back(child(13, buildColorModuleBody(fade, 0)));
            desc.modules[0].record.children.insert(desc.modules[0].record.children.end(), {7, 8, 9, 10});
        }
        const std::string bytes = buildEffectFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        if (!effect.loadBinary(in, error)) {
            failure = "the effect did not load: " + std::string(static_cast<const char*>(error));
            return;
        }
        // The benchmarks' white texture lives in memory, not on a disc.
        CMini3D::getWhiteTexture(&static_cast<CQuadRendererModule*>(effect.getModuleFromIndex(6))->texture);
        effect.cache();
        instance.effect = &effect;
        instance.state = CEffectInstance::eState_Active;
        instance.position = CVector(0.0f, 0.0f, 20.0f);
        // No effect system runs here to make the effect heap, so the particles live in the general heap,
        // as an effect started without the effect heap keeps them.
        instance.useEffectHeap = false;
        if (!effect.setupEffectInstance(&instance)) {
            failure = "the effect instance did not start";
            return;
        }
        for (int frame = 0; frame < 40; ++frame) {
            effect.process(kFrame, &instance);
        }
        // Run in, the rate and lifetime keep about 10,000 alive.
        if (live() < kLive * 9 / 10) {
            failure = "only " + std::to_string(live()) + " particles are alive after the run-in, not about 10,000";
        }
        CMini3D::setViewPosition(kZeroVector);
        CMini3D::setViewOrientation(kMatrixIdentity);
    }

    int live() const { return static_cast<CParticleSystem*>(effect.getModuleFromIndex(0))->getParticleCount(
                           const_cast<CEffectInstance*>(&instance)); }

    // The vertices the quad renderer handed to the renderer.
    u32 draw()
    {
        const u32 before = CMini3D::stats.vertices;
        SDisplayListCallbackInfo info{};
        effect.getModuleFromIndex(6)->render(&info, &instance);
        return CMini3D::stats.vertices - before;
    }

    // Skips the benchmark with the reason when the set-up failed.
    bool ready(benchmark::State& state) const
    {
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return false;
        }
        return true;
    }

    CEffect effect;
    CEffectInstance instance;
    std::string failure;
};

void BM_ParticlesProcessed(benchmark::State& state)
{
    SParticleBench bench(0);
    if (!bench.ready(state)) {
        return;
    }
    for (auto _ : state) {
        bench.effect.process(kFrame, &bench.instance);
    }
    state.SetItemsProcessed(state.iterations() * bench.live());
    state.counters["live"] = bench.live();
}
BENCHMARK(BM_ParticlesProcessed)->Unit(benchmark::kMicrosecond);

void BM_ParticlesProcessedOverLife(benchmark::State& state)
{
    SParticleBench bench(0, true);
    if (!bench.ready(state)) {
        return;
    }
    for (auto _ : state) {
        bench.effect.process(kFrame, &bench.instance);
    }
    state.SetItemsProcessed(state.iterations() * bench.live());
    state.counters["live"] = bench.live();
}
BENCHMARK(BM_ParticlesProcessedOverLife)->Unit(benchmark::kMicrosecond);

// The same integration and ageing over a plain array, with death by swapping in the last.
void BM_ParticlesPlainLoop(benchmark::State& state)
{
    struct SPlain {
        CVector position;
        CVector velocity;
        float age;
        float lifetime;
    };
    std::vector<SPlain> particles(kLive, SPlain{kZeroVector, CVector(1.0f, 2.0f, 0.5f), 0.0f, 1.0e9f});
    for (auto _ : state) {
        for (SPlain& p : particles) {
            p.position += p.velocity * kFrame;
            p.age += kFrame;
        }
        size_t i = 0;
        size_t n = particles.size();
        while (i < n) {
            if (particles[i].age >= particles[i].lifetime) {
                particles[i] = particles[--n];
            } else {
                ++i;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_ParticlesPlainLoop)->Unit(benchmark::kMicrosecond);

// The plain loop again, with the effect's emission added: 10,000 a second, each placed in a unit sphere
// and launched from a sphere of radius 2 as the effect samples them (the same generator calls), born
// part-way through the frame, living a second. A second reference: the aim is set against the loop above.
void BM_ParticlesPlainLoopWithEmission(benchmark::State& state)
{
    struct SPlain {
        CVector position;
        CVector velocity;
        float age;
        float lifetime;
    };
    std::vector<SPlain> particles;
    particles.reserve(kLive + kLive / 15);
    const float interval = 1.0f / static_cast<float>(kLive);
    float timer = 0.0f;
    const auto frame = [&] {
        const int n = static_cast<int>((timer + kFrame) / interval);
        for (int i = 0; i < n; ++i) {
            const float subTime = static_cast<float>(i) * interval + (interval - timer);
            particles.push_back(SPlain{vxaRandomPointInUnitSphere(), vxaRandomPointInUnitSphere() * 2.0f,
                                       subTime - kFrame, 1.0f});
        }
        timer = kFrame - (static_cast<float>(n - 1) * interval + (interval - timer));
        for (SPlain& p : particles) {
            float step = kFrame;
            if (p.age < 0.0f) {
                step = -p.age;
                p.age = 0.0f;
            }
            p.position += p.velocity * step;
            p.age += step;
        }
        size_t i = 0;
        while (i < particles.size()) {
            if (particles[i].age >= particles[i].lifetime) {
                particles[i] = particles.back();
                particles.pop_back();
            } else {
                ++i;
            }
        }
    };
    for (int f = 0; f < 40; ++f) {
        frame();
    }
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
    state.counters["live"] = static_cast<double>(particles.size());
}
BENCHMARK(BM_ParticlesPlainLoopWithEmission)->Unit(benchmark::kMicrosecond);

void drawBench(benchmark::State& state, s32 sortMode, bool rasterise)
{
    SParticleBench bench(sortMode);
    if (!bench.ready(state)) {
        return;
    }
    sdk::gx::setRasterizing(rasterise);
    u32 vertices = 0;
    for (auto _ : state) {
        vertices = bench.draw();
    }
    sdk::gx::setRasterizing(false);
    // Four corners a particle.
    if (vertices < static_cast<u32>(bench.live()) * 4) {
        state.SkipWithError(("the quad renderer drew " + std::to_string(vertices) + " vertices for " +
                             std::to_string(bench.live()) + " particles")
                                .c_str());
        return;
    }
    state.SetItemsProcessed(state.iterations() * bench.live());
}

void BM_ParticlesDrawn(benchmark::State& state)
{
    drawBench(state, 0, false);
}
BENCHMARK(BM_ParticlesDrawn)->Unit(benchmark::kMicrosecond);

void BM_ParticlesDrawnSorted(benchmark::State& state)
{
    drawBench(state, 1, false);
}
BENCHMARK(BM_ParticlesDrawnSorted)->Unit(benchmark::kMicrosecond);

void BM_ParticlesDrawnRasterised(benchmark::State& state)
{
    drawBench(state, 0, true);
}
BENCHMARK(BM_ParticlesDrawnRasterised)->Unit(benchmark::kMillisecond);

// The quads prebuilt once and handed over in the renderer's batches.
void BM_ParticlesPrebuiltQuadList(benchmark::State& state)
{
    setUpBenchRenderer();
    std::vector<SD3DLVertex> quads(static_cast<size_t>(kLive) * 4);
    for (size_t i = 0; i < quads.size(); ++i) {
        const float x = static_cast<float>(i / 4 % 100) * 0.1f;
        quads[i] = SD3DLVertex{x, static_cast<float>(i % 4), 20.0f, 0, 0x40FF8020u, 0, 0.0f, 1.0f};
    }
    for (auto _ : state) {
        for (size_t start = 0; start < quads.size(); start += 8188) {
            const size_t count = quads.size() - start < 8188 ? quads.size() - start : 8188;
            std::memcpy(CMini3D::tempVertexBuffer, &quads[start], count * sizeof(SD3DLVertex));
            CMini3D::quadList(kSD3DLVertexDesc, CMini3D::tempVertexBuffer, static_cast<int>(count));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_ParticlesPrebuiltQuadList)->Unit(benchmark::kMicrosecond);

}  // namespace
