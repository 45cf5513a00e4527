// Particle effects for the module tests: an effect written by the effect writer, loaded and cached,
// one instance of it on the general heap stepped frame by frame, and a probe module that notes every
// new particle as the modules before it left it.
#pragma once

#include "effects/vortexa_effect.h"
#include "effects/vortexa_particle_system.h"
#include "foundation/streams/memory_stream.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace particle_test {

// Module type the probe is made under while a fixture that asks for it lives (it stands in for the
// collision module's type).
constexpr s32 kProbeType = 24;

struct SProbeNote {
    CVector position;
    CVector velocity;
    float age;
};

// Notes position, velocity and age of each new particle, when the record has them.
struct SProbeModule : CParticleSystemModule {
    SProbeModule() { stageFlags = kParticleStage_New; }
    int getType() const override { return kProbeType; }
    void processNew(CEffectInstance*, SParticleSystemInstance*, float, char* record) override
    {
        const CParticleSystem* const system = getParticleSystem();
        SProbeNote note{kZeroVector, kZeroVector, 0.0f};
        if (system->hasAttrib(eParticleAttrib_Position)) {
            note.position = *reinterpret_cast<CVector*>(record + system->getOffset(eParticleAttrib_Position));
        }
        if (system->hasAttrib(eParticleAttrib_Velocity)) {
            note.velocity = *reinterpret_cast<CVector*>(record + system->getOffset(eParticleAttrib_Velocity));
        }
        if (system->hasAttrib(eParticleAttrib_Age)) {
            note.age = *reinterpret_cast<float*>(record + system->getOffset(eParticleAttrib_Age));
        }
        notes().push_back(note);
    }
    static std::vector<SProbeNote>& notes()
    {
        static std::vector<SProbeNote> all;
        return all;
    }
};

// A module of the effect: its type, its own record's body, and its frame.
inline SEffectModuleDesc module(s32 type, const std::string& body, s32 frame = -2)
{
    SEffectModuleDesc desc;
    desc.type = type;
    desc.record.frame = frame;
    desc.body = body;
    return desc;
}

inline SEffectModuleDesc probe()
{
    return module(kProbeType, "");
}

// A particle system in the world frame (module 0) over the given children (modules 1 on).
inline SEffectFileDesc particleEffect(const std::vector<SEffectModuleDesc>& children)
{
    SEffectFileDesc desc;
    SEffectModuleDesc system = module(1, buildParticleSystemBody(0, {}));
    desc.modules.push_back(system);
    for (size_t i = 0; i < children.size(); ++i) {
        desc.modules[0].record.children.push_back(static_cast<s32>(i + 1));
        desc.modules.push_back(children[i]);
    }
    desc.root.children = {0};
    return desc;
}

inline std::string loadFailure(const SEffectFileDesc& desc)
{
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CEffect effect;
    DynamicString error;
    return effect.loadBinary(in, error) ? "" : static_cast<const char*>(error);
}

// Loads one module on its own (common record in the world frame, then body), owned by an effect with
// no variables of its own; "" when it loads, else the reason.
inline std::string loadModule(CVortexaModule& module, const std::string& body)
{
    CEffect owner;
    module.owner = &owner;
    SEffectModuleRecordDesc record;
    record.frame = -2;
    const std::string bytes = buildEffectModuleRecord(record) + body;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    const bool loaded = module.loadBinary(in, error);
    module.owner = nullptr;
    return loaded ? "" : static_cast<const char*>(error);
}

// The effect loaded, cached and started once; step runs a frame of it.
class ParticleRun {
public:
    explicit ParticleRun(const SEffectFileDesc& desc, bool withProbe = true) : withProbe(withProbe)
    {
        if (withProbe) {
            setVortexaModuleMaker(kProbeType, [] { return static_cast<CVortexaModule*>(new SProbeModule); });
        }
        SProbeModule::notes().clear();
        const std::string bytes = buildEffectFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        loaded = effect.loadBinary(in, error);
        EXPECT_TRUE(loaded) << static_cast<const char*>(error);
        if (!loaded) {
            return;
        }
        effect.cache();
        instance.effect = &effect;
        instance.state = CEffectInstance::eState_Active;
        // Made without the manager, whose effect heap these tests do not make: the general heap serves.
        instance.useEffectHeap = false;
        started = effect.setupEffectInstance(&instance);
        EXPECT_TRUE(started);
    }
    // The instance goes before the effect (members leave in reverse order).
    ~ParticleRun()
    {
        if (withProbe) {
            setVortexaModuleMaker(kProbeType, nullptr);
        }
    }

    void step(float dt) { effect.process(dt, &instance); }
    CParticleSystem* system() const { return static_cast<CParticleSystem*>(effect.getModuleFromIndex(0)); }
    CVortexaModule* moduleAt(int i) const { return effect.getModuleFromIndex(i); }
    int count() const { return system()->getParticleCount(const_cast<CEffectInstance*>(&instance)); }
    char* record(int i) { return system()->getBlock(&instance)->records() + i * system()->getRecordSize(); }
    template <typename T>
    T& attrib(int i, EParticleAttrib which)
    {
        return *reinterpret_cast<T*>(record(i) + system()->getOffset(which));
    }
    std::vector<SProbeNote>& notes() { return SProbeModule::notes(); }

    CEffect effect;
    CEffectInstance instance;
    bool loaded = false;
    bool started = false;
    bool withProbe;
};

}  // namespace particle_test
