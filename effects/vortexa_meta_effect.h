// The meta-effect module: every particle of its system carries a child effect of its own, started
// once the particle has lived a share of its life, placed at the particle (every frame while it
// follows, once otherwise) and released when the particle dies.
#pragma once

#include "effects/vortexa_particle_system.h"

class CFloatBase;

enum {
    eVortexaModule_MetaEffect = 18,
};

class CMetaEffectModule : public CParticleSystemModule {
public:
    CMetaEffectModule();
    int getType() const override { return eVortexaModule_MetaEffect; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then the child's name, the start share and (when all four bytes are there)
    // the follow flag.
    bool loadBinary(CInStream& in, String& error) override;
    // Caches the child effect by name.
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // A last look at the particle (a child due at death starts here), then a following child is released.
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* record) override;
    // Starts the child once the particle is t (0-1) through its life, and places it.
    void processOneParticle(CEffectInstance* instance, char* record, float t);

    DynamicString childEffect;
    // Percent of the particle's life.
    CFloatBase* startShare;
    bool follow;
};
