// The particle module that carries particles along the surface flow of the nearest water: each
// frame it finds the water actor within 10 ft of the effect, moves each particle by the grid's
// velocity there, keeps it inside a circle about the grid's centre, and (when asked) lifts it to the
// surface height. It reads the water and the level, so the cooking layer builds it and hands its
// maker to the effect system at start-up.
#pragma once

#include "effects/vortexa_over_life_modules.h"

class CFloatBase;
class CFluids;

class CFluidAdvectionModule : public CParticleSystemModule {
public:
    static constexpr float kSearchRadius = 10.0f;
    static constexpr int kMaxCandidates = 10;

    CFluidAdvectionModule();
    int getType() const override { return eVortexaModule_FluidAdvection; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then speed, height scale and margin.
    bool loadBinary(CInStream& in, String& error) override;
    void removeVariablePointer(CVortexaVariable* v) override;
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // The particles moved over one water; a water with fewer than 2 points on an axis, without grids
    // or with point counts other than its grids', moves nothing.
    void advect(CEffectInstance* instance, SParticleSystemInstance* block, const float* steps, char* records,
                const CFluids& fluid);

    // Of the level's water actors within the radius of the point, the nearest; null for none.
    static CFluids* findNearestFluid(const CVector& centre);
    static CVortexaModule* create();
    // Hands the maker of its type to the effect system.
    static void registerWithEffects();

    // Feet kept clear of the limit circle's edge.
    CFloatBase* margin;
    // A scale on the grid's velocity.
    CFloatBase* speed;
    // Read at the particle's age; negative leaves the height alone.
    CFloatBase* heightScale;
};
