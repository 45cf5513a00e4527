// The strip renderer: the particles of its system, in birth order, joined into one ribbon whose width
// follows their size and whose texture runs along it. Its two ends slide between particles as the
// oldest dies and the newest ages, so emitting and dying never make the ribbon jump.
#pragma once

#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_particle_system.h"
#include "effects/vortexa_quad_renderer.h"
#include "render/texture_struct.h"

class CAnimatedTextureModule;
class CFloatBase;
class CMaterial;

class CStripRendererModule : public CParticleSystemModule {
public:
    static constexpr int kTextureBatchVertices = 8188;
    static constexpr int kMaterialBatchVertices = 3851;

    enum EWidthMode {
        // Along each particle's rotated x axis.
        eWidth_Rotated = 0,
        // Across the segment, facing along the view direction.
        eWidth_View = 1,
        // Across the segment, facing the eye from the segment's middle.
        eWidth_Eye = 2,
    };

    CStripRendererModule();
    ~CStripRendererModule() override;
    int getType() const override { return eVortexaModule_StripRenderer; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    // The common record, then width mode, blend, texture name, use material, material name, texture
    // repeat, texture offset and all-scenes.
    bool loadBinary(CInStream& in, String& error) override;
    void cache() override;
    void removeVariablePointer(CVortexaVariable* v) override;
    int getDisplayListFlags() override;
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) override;
    void render(SDisplayListCallbackInfo* info, CEffectInstance* instance) override;

    // The ribbon's ends in the system's frame (the block holds at least two particles), the along
    // coordinate of particle 0 and the step between particles, as shares of the whole ribbon.
    void getStripEndPositions(const SParticleRenderData& data, CVector* head, CVector* tail, float* start,
                              float* step) const;
    // The two drawing paths, called by render with a callback info of its own (its user data the render
    // data); each draws only in the scenes its look belongs to.
    static void stripRendererRenderCallback_texture(SDisplayListCallbackInfo* info);
    static void stripRendererRenderCallback_material(SDisplayListCallbackInfo* info);

    s32 widthMode;
    s32 blendMode;
    textureStruct texture;
    bool useMaterial;
    CMaterial* material;
    DynamicString materialName;
    float textureRepeat;
    CFloatBase* textureOffset;
    s32 allScenes;
    const CAnimatedTextureModule* animatedTexture;

private:
    void releaseMaterial();
    // The ribbon of both paths, once its look is selected.
    void drawStrip(const SParticleRenderData& data, bool materialPath, int sceneKind);
};
