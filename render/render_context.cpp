#include "render/render_context.h"

#include "foundation/math/xform.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_packet.h"

#include <cstring>

s32 g_zppAlpha = 128;
bool g_DebugNumLights = false;
bool gRenderBoneMeshes = true;
bool g_DrawSkinned = true;
bool g_DrawStatics = true;
bool g_DrawParticles = true;
bool g_DrawOpaque = true;
bool g_DrawTransp = true;
bool g_DrawWater = true;
bool g_DrawWaterReflection = true;
bool g_DrawWaterRefraction = true;

namespace {

// Set by a batch whose first mesh needs clipping; the rest of the batch is then added untested.
bool sNeedsClipping = false;

// Multi-texture blends of set parts.
constexpr EMultiTextureBlend kBlendFullBright = 0x32;
constexpr EMultiTextureBlend kBlendLitLayers = 0x42;
constexpr EMultiTextureBlend kBlendLitLayersSpecular = 0x43;

// How a pass picks the materials of its meshes.
enum ESelection {
    eSelection_None,
    eSelection_Material,
    // selectTransparent, again only when the blend mode changes.
    eSelection_Transparent,
};

struct SPassRules {
    ESelection selection;
    bool clip;
    bool skipUnlit;
    bool skipAlphaBlended;
    bool saveStates;
};

// Lighting, poly flags and cull mode are the material's to change while a lit pass draws.
void saveRenderStates()
{
    CMini3D::saveLightEnable = CMini3D::useLighting;
    CMini3D::savePolyType = CMini3D::polyFlag;
    CMini3D::saveCullMode = CMini3D::cullMode;
    CMini3D::allowMaterialRenderStateChanges = 1;
}

void restoreRenderStates()
{
    CMini3D::setLightEnable(CMini3D::saveLightEnable);
    CMini3D::polyFlag = CMini3D::savePolyType;
    CMini3D::setCullMode(CMini3D::saveCullMode);
    CMini3D::allowMaterialRenderStateChanges = 0;
}

class CMeshBatch {
public:
    explicit CMeshBatch(bool clipRule) : count(0), clip(clipRule) {}

    void add(CMesh* mesh)
    {
        if (count == SRenderContext::kMaxBatchedMeshes) {
            flush();
        }
        if (clip && !sNeedsClipping) {
            if (!CMini3D::setClipping(mesh->box.min, mesh->box.max)) {
                return;
            }
            if (CMini3D::getClipEnable() != 0) {
                sNeedsClipping = true;
            }
        }
        packets[count++] = mesh;
    }

    void flush()
    {
        if (count == 0) {
            return;
        }
        if (clip) {
            if (sNeedsClipping) {
                CMini3D::enableClipping();
            } else {
                CMini3D::disableClipping();
            }
        }
        CMini3D::loadMatrix();
        CRenderPacket::renderPacketList(packets, count);
        if (clip) {
            CMini3D::disableClipping();
            sNeedsClipping = false;
        }
        count = 0;
    }

private:
    CRenderPacket* packets[SRenderContext::kMaxBatchedMeshes];
    int count;
    bool clip;
};

void drawOne(CMesh* mesh, const CXForm& transform, bool clip)
{
    CMini3D::instance(transform);
    if (!clip) {
        CMini3D::loadMatrix();
        mesh->render();
    } else if (CMini3D::setClipping(mesh->box.min, mesh->box.max)) {
        CMini3D::loadMatrix();
        mesh->render();
        CMini3D::disableClipping();
    } else {
        CMini3D::disableClipping();
    }
    CMini3D::instanceRestore();
}

void drawMeshes(const SPassRules& rules, CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms)
{
    CMeshBatch batch(rules.clip);
    const CMaterial* lastSelected = nullptr;
    s32 lastBlendMode = -1;
    bool anyTransparentSelected = false;
    for (int i = 0; i < count; ++i) {
        CMaterial* const material = materials[i];
        if (rules.skipUnlit && (material->flags & CMaterialGen2::kFlagUnlit) != 0) {
            continue;
        }
        if (rules.skipAlphaBlended && material->blendMode == CMaterialGen2::kBlendAlpha) {
            continue;
        }
        if (rules.selection == eSelection_Material && material != lastSelected) {
            batch.flush();
            material->select();
            lastSelected = material;
        } else if (rules.selection == eSelection_Transparent &&
                   (!anyTransparentSelected || material->blendMode != lastBlendMode)) {
            batch.flush();
            material->selectTransparent();
            lastBlendMode = material->blendMode;
            anyTransparentSelected = true;
        }
        if (transforms != nullptr) {
            drawOne(meshes[i], transforms[i], rules.clip);
        } else {
            batch.add(meshes[i]);
        }
    }
    batch.flush();
}

}  // namespace

void SRenderContext::reset()
{
    renderPass = 0;
    sceneLight = nullptr;
    secondLight = nullptr;
    memset(setBlendModes, 0, sizeof setBlendModes);
    shadowMapBlend = 0;
    lightAccumulationBlend = 0;
    renderOptions.setDefaults();
    determineMultiTextureBlendModes();
}

void SRenderContext::setRenderOptions(const SRenderOptions& options)
{
    renderOptions = options;
    determineMultiTextureBlendModes();
}

void SRenderContext::determineMultiTextureBlendModes()
{
    if (renderOptions.fullBright) {
        for (EMultiTextureBlend& blend : setBlendModes) {
            blend = kBlendFullBright;
        }
        return;
    }
    if (renderOptions.lightingModel == SRenderOptions::kLightingModelGen2) {
        const EMultiTextureBlend blends[kSetBlendModeCount] = {kBlendLitLayers,         kBlendLitLayers,
                                                               kBlendLitLayersSpecular, kBlendLitLayersSpecular,
                                                               kBlendFullBright,        kBlendFullBright};
        memcpy(setBlendModes, blends, sizeof setBlendModes);
    }
}

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const
{
    CMini3D::disableClipping();
    sNeedsClipping = false;
    SPassRules rules = {eSelection_None, true, false, false, false};
    switch (renderPass) {
    case 0:
    case 3:
        rules.selection = eSelection_Material;
        rules.saveStates = true;
        break;
    case 4:
    case 9:
        rules.selection = eSelection_Material;
        rules.saveStates = true;
        rules.skipUnlit = true;
        rules.clip = false;
        break;
    case 1:
    case 8:
    case 12:
        if (renderPass == 1) {
            CMini3D::selectWhiteDiffuseMaterial();
        } else {
            rules.selection = eSelection_Transparent;
        }
        rules.skipAlphaBlended = true;
        break;
    case 11:
        break;
    case 14:
        rules.clip = false;
        break;
    default:
        return;
    }
    if (rules.saveStates) {
        saveRenderStates();
    }
    drawMeshes(rules, meshes, materials, count, transforms);
    if (rules.saveStates) {
        restoreRenderStates();
    }
}
