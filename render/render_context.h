// The settings of one drawing call: the render pass, the scene lights, the multi-texture blends of the
// set parts and a copy of the view's render options. Every display-list callback record begins with
// one. Its drawing operations choose, per pass, which materials are selected, what is skipped and how
// meshes are batched for the back end.
#pragma once

#include "render/render_options.h"
#include "sdk/types.h"

class CBasicLightInfo;
class CMaterial;
class CMesh;
class CXForm;

typedef s32 ERenderPass;
typedef int EMultiTextureBlend;

struct SRenderContext {
    static constexpr int kSetBlendModeCount = 6;
    // Meshes drawn by one back-end call.
    static constexpr int kMaxBatchedMeshes = 256;

    // Zeroes the context, takes default render options and works out the set blends.
    void reset();
    void setRenderOptions(const SRenderOptions& options);
    void determineMultiTextureBlendModes();
    // Draws mesh i with material i, at transform i when transforms are given (else batched in the
    // current frame), as the render pass asks.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const;

    ERenderPass renderPass;
    // The frame's outdoor light or the light whose pass this is; null when there is none.
    CBasicLightInfo* sceneLight;
    CBasicLightInfo* secondLight;
    // For set parts of lighting modes 1, 4, 2, 5, 3 and 6, in that order.
    EMultiTextureBlend setBlendModes[kSetBlendModeCount];
    EMultiTextureBlend shadowMapBlend;
    EMultiTextureBlend lightAccumulationBlend;
    SRenderOptions renderOptions;
};

// Alpha of the skinned depth pre-pass (0 to 255).
extern s32 g_zppAlpha;
extern bool g_DebugNumLights;
// Skinned meshes are drawn only while it is on.
extern bool gRenderBoneMeshes;
// Profiling switches read by the code that draws each kind of thing.
extern bool g_DrawSkinned;
extern bool g_DrawStatics;
extern bool g_DrawParticles;
extern bool g_DrawOpaque;
extern bool g_DrawTransp;
extern bool g_DrawWater;
extern bool g_DrawWaterReflection;
extern bool g_DrawWaterRefraction;
