// The model renderer: one cached static model drawn at every particle, turned as the quad renderer
// turns its quads, moved by an offset against its own rotated axes and tinted by the particle colour.
#pragma once

#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_particle_system.h"
#include "render/model_instance.h"

class CVectorBase;

class CModelRendererModule : public CParticleSystemModule {
public:
    CModelRendererModule();
    int getType() const override { return eVortexaModule_ModelRenderer; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then the model name, the offset and the all-scenes flag.
    bool loadBinary(CInStream& in, String& error) override;
    // Caches the model when one is named; a model that does not cache leaves nothing to draw.
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    int getDisplayListFlags() override { return allScenes != 0 ? 0x2 : 0x42; }
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;

    CModelInstance model;
    CVectorBase* offset;
    s32 allScenes;
};

class CDeformableModelInstance;

// The skinned-model renderer: every particle gets its own skinned model instance at birth, playing
// the named animation from its start, advanced and posed every frame and freed when the particle dies.
// Records move by plain copies, so the particle holds only a slot number (1 on, 0 for none) in the
// instance's table of model instances.
class CDeformableModelRendererModule : public CParticleSystemModule {
public:
    // Per effect instance: the table the particles' slot numbers index.
    struct SInstanceData {
        int capacity;
        CDeformableModelInstance** models;
    };

    CDeformableModelRendererModule();
    ~CDeformableModelRendererModule() override;
    int getType() const override { return eVortexaModule_DeformableModelRenderer; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then the model name, the animation name, the offset and the all-scenes flag.
    bool loadBinary(CInStream& in, String& error) override;
    // Caches the prototype's model once for the effect, when one is named.
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    int getDisplayListFlags() override { return allScenes != 0 ? 0x2 : 0x42; }
    bool setupInstance(CEffectInstance* instance) override;
    void killInstance(CEffectInstance* instance) override;
    int getInstanceMemoryUsed(CEffectInstance* instance) override;
    // Makes, loads and starts the particle's model; a particle whose model cannot be made gets none.
    void processNew(CEffectInstance* instance, SParticleSystemInstance* block, float time, char* record) override;
    // Advances and poses each particle's model by its step.
    void processParticles(CEffectInstance* instance, SParticleSystemInstance* block, float* steps,
                          float* normalisedAges, char* records) override;
    // Frees the particle's model.
    void processPostDeath(CEffectInstance* instance, SParticleSystemInstance* block, char* record) override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;

    // The particle's model instance, or null.
    CDeformableModelInstance* modelOf(CEffectInstance* instance, char* record) const;

    // Holds the model name and keeps the model cached for the effect.
    CDeformableModelInstance* prototype;
    DynamicString animationName;
    CVectorBase* offset;
    s32 allScenes;

private:
    SInstanceData* dataOf(CEffectInstance* instance) const;
};
