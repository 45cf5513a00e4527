// The contents of a mixing pot or bowl: a liquid patch on the same grid as the water whose look
// cross-fades through up to eight materials as a script moves the transition factor from 0 to 1.
// Bodies that fall in float just below its surface, splash and stir it; scripts stir it too.
#pragma once

#include "cooking/fluids/fluid_surface.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"

class CMaterial;

class CMixingActor : public CFluidPatchActor {
public:
    static constexpr int kMaxMaterials = 8;

    // The two materials drawn for a transition factor and how much of the second shows over the first.
    struct SLayerChoice {
        int first;
        int second;
        float blend;
    };

    CMixingActor();
    ~CMixingActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // As the water's, with its own heights, no textures, and the materials loaded in order up to the
    // first empty or failing slot; false when none loads or a loaded one cannot be cached.
    bool setup(String& error, CStrList& dependencies) override;
    // Nothing without buffers. Fades, steps the liquid and floats what is in it.
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;

    void allocMemory();
    // Buffers, every material reference, the count and the transition factor.
    void freeMemory();

    void setTransitionFactor(float factor);

    // For materialCount materials (at least 1) at transition factor t.
    static SLayerChoice chooseLayers(int materialCount, float t);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

    DynamicString mTopLayerMaterialName;
    DynamicString mMaterialName[kMaxMaterials];
    // Carried into the draw record only.
    int mRenderMode;

    int materialCount;
    CMaterial* materials[kMaxMaterials];
    // Handed to the drawing, which does not draw it.
    CMaterial* topLayerMaterial;
    float transitionFactor;

private:
    void releaseMaterials();
};
