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
