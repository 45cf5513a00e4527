// Particle collision: 1,000 particles of 0.1 ft radius falling at 10 ft/s from 0.3 ft above the floors
// of the level-sized set, spread over its rooms, each swept against the level once a frame by the
// collision module (bouncing at 0.5), so each frame's move reaches the floor; the rest of the move of
// one that meets the rolling floor slides along it, swept once more. Each iteration puts them back and
// runs one frame of the effect. queries_per_second counts the particles' moves swept; frame_share is
// the frame's cost against 33 ms; bounced is the share of particles that hit something in the last frame.
#include "effects/vortexa_collision_modules.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_particle_system.h"
#include "entity/actor_set_hooks.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/effect/effect_writer.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kParticles = 1000;
constexpr float kFrame = 1.0f / 30.0f;

struct SCollisionBench {
    SCollisionBench()
    {
        initScratchMemory();
        saved = gActorSetHooks;
        registerPortalSetWithActors();
        DynamicString error;
        if (!loadSetBytes(gPortalSet, levelSet().bytes, error)) {
            failure = "the level did not load: " + std::string(static_cast<const char*>(error));
            return;
        }
        SSurfaceResponseDesc response;
        response.bounce = 0;
        SEffectFileDesc desc;
        SEffectModuleDesc system;
        system.type = 1;
        system.record.frame = -2;
        system.body = buildParticleSystemBody(0, {});
        system.record.children = {1};
        SEffectModuleDesc collision;
        collision.type = eVortexaModule_Collision;
        collision.record.frame = -2;
        collision.body = buildCollisionBody("", response);
        desc.modules = {system, collision};
        desc.root.children = {0};
        SEffectVariableDesc half;
        half.type = 2;
        half.values[0] = 0.5f;
        desc.variables = {half};
        const std::string bytes = buildEffectFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        if (!effect.loadBinary(in, error)) {
            failure = "the effect did not load: " + std::string(static_cast<const char*>(error));
            return;
        }
        effect.cache();
        instance.effect = &effect;
        instance.state = CEffectInstance::eState_Active;
        // No effect system runs here to make the effect heap, so the particles live in the general heap,
        // as an effect started without the effect heap keeps them.
        instance.useEffectHeap = false;
        if (!effect.setupEffectInstance(&instance)) {
            failure = "the effect instance did not start";
            return;
        }
        CParticleSystem* const particles = static_cast<CParticleSystem*>(effect.getModuleFromIndex(0));
        const float extent = SLevelSet::kRoomSize * static_cast<float>(SLevelSet::kRoomsPerSide);
        u32 seed = 12345;
        auto next = [&seed](float range) {
            seed = seed * 1103515245u + 12345u;
            return range * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        for (int i = 0; i < kParticles; ++i) {
            if (particles->addParticle(&instance, particles->getBlock(&instance), 0.0f) == nullptr) {
                failure = "particle " + std::to_string(i) + " could not be added";
                return;
            }
            starts.push_back(CVector(next(extent), 0.3f, next(extent)));
        }
        reset();
    }
    ~SCollisionBench()
    {
        gPortalSet.unload();
        gActorSetHooks = saved;
        killScratchMemory();
    }
    void reset()
    {
        CParticleSystem* const particles = static_cast<CParticleSystem*>(effect.getModuleFromIndex(0));
        SParticleSystemInstance* const block = particles->getBlock(&instance);
        for (int i = 0; block != nullptr && i < block->count; ++i) {
            char* const record = block->records() + i * particles->getRecordSize();
            *reinterpret_cast<CVector*>(record + particles->getOffset(eParticleAttrib_Position)) = starts[static_cast<size_t>(i)];
            *reinterpret_cast<CVector*>(record + particles->getOffset(eParticleAttrib_Velocity)) = CVector(0, -10, 0);
            *reinterpret_cast<CVector*>(record + particles->getOffset(eParticleAttrib_InitialSize)) = CVector(0.1f, 0.1f, 0.1f);
        }
    }

    SActorSetHooks saved{};
    CEffect effect;
    CEffectInstance instance;
    std::vector<CVector> starts;
    // Why the level could not be set up; empty when it was.
    std::string failure;
};

void BM_ParticleCollisionFrame(benchmark::State& state)
{
    SCollisionBench bench;
    if (!bench.failure.empty()) {
        state.SkipWithError(bench.failure.c_str());
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        bench.reset();
        const auto begin = std::chrono::steady_clock::now();
        bench.effect.process(kFrame, &bench.instance);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    const double frames = static_cast<double>(state.iterations());
    CParticleSystem* const particles = static_cast<CParticleSystem*>(bench.effect.getModuleFromIndex(0));
    SParticleSystemInstance* const block = particles->getBlock(&bench.instance);
    int bounced = 0;
    for (int i = 0; i < block->count; ++i) {
        char* const record = block->records() + i * particles->getRecordSize();
        bounced += reinterpret_cast<CVector*>(record + particles->getOffset(eParticleAttrib_Velocity))->y > 0.0f ? 1 : 0;
    }
    // Each frame's move reaches the floor, so every particle that is still there has hit it.
    if (block->count != kParticles || bounced == 0) {
        state.SkipWithError(("of " + std::to_string(block->count) + " particles, " + std::to_string(bounced) +
                             " hit the level")
                                .c_str());
        return;
    }
    state.counters["bounced"] = static_cast<double>(bounced) / kParticles;
    state.counters["queries_per_second"] = benchmark::Counter(frames * kParticles, benchmark::Counter::kIsRate);
    state.counters["frame_ms"] = 1000.0 * seconds / frames;
    state.counters["frame_share"] = (1000.0 * seconds / frames) / 33.0;
}
BENCHMARK(BM_ParticleCollisionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
