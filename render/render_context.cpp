/*
 * Draws runs of static and skinned meshes by the rules of the current render pass, and works out
 * which lights fall on them. The pass number decides how materials are selected, which meshes are
 * skipped and whether boxes are tested for clipping; neighbouring meshes with the same state go to
 * the back end together. For lighting, setup fills a light context with the strongest lights at a
 * point, and setRenderState then loads that context into CMini3D's light slots. Rim lights are
 * globals that stepRimLightTransitions moves towards their targets and setRenderState reads.
 */
#include "render/render_context.h"

#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"
#include "render/display_list.h"
#include "render/level_set_hooks.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_packet.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>
#include <cstring>

// The alpha used for the colour draw that follows a depth pre-pass in renderBoneMesh; InitTweaks
// limits it to 0 to 255.
s32 g_zppAlpha = 128;
bool g_DebugNumLights = false;
// When false, renderBoneMesh returns before it touches any state.
bool gRenderBoneMeshes = true;
bool g_DrawSkinned = true;
bool g_DrawStatics = true;
bool gRenderProps = true;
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
    // The pass draws with whatever material is already in force.
    eSelection_None,
    // Each mesh's own material, selected again only when it differs from the one before.
    eSelection_Material,
    // selectTransparent, again only when the blend mode changes.
    eSelection_Transparent,
};

// Filled in by renderMesh from the pass number and followed by drawMeshes. The initialiser there
// relies on this field order.
struct SPassRules {
    ESelection selection;
    bool clip;
    bool skipUnlit;
    bool skipAlphaBlended;
    // Brackets the drawing with allow and forbid, so that materials may change render states
    // during it.
    bool saveStates;
};

// Collects meshes that share material and matrix and sends them in one call. It keeps pointers
// only and has no destructor that flushes, so its user must flush before any state change and once
// more at the end.
class CMeshBatch {
public:
    explicit CMeshBatch(bool clipRule) : count(0), clip(clipRule) {}

    void add(CMesh* mesh)
    {
        // A full batch is sent first, so the array cannot overflow. That flush also clears the
        // clipping flag, and the new mesh is tested afresh.
        if (count == SRenderContext::kMaxBatchedMeshes) {
            flush();
        }
        // A false result from setClipping drops the mesh. Once one mesh has turned clipping on,
        // the whole batch is drawn clipped, and later meshes join without a test, even those that
        // would have been dropped.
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
        // An empty flush changes no state, so drawMeshes may flush ahead of the first material
        // without checking.
        if (count == 0) {
            return;
        }
        // The tests in add leave the clip state of the last mesh tested. The state is therefore
        // set again here for the batch as a whole.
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
            // The flag is shared by the whole file, so it must be cleared before another batch
            // starts testing.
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
    // The transform goes in before the box test and the matrix load, so both work on the mesh in
    // its place. Every path below ends at instanceRestore.
    CMini3D::instance(transform);
    if (!clip) {
        CMini3D::loadMatrix();
        mesh->render();
    } else if (CMini3D::setClipping(mesh->box.min, mesh->box.max)) {
        CMini3D::loadMatrix();
        mesh->render();
        CMini3D::disableClipping();
    } else {
        // Nothing is drawn, but the test may have changed the clip state, so it is put back to
        // off.
        CMini3D::disableClipping();
    }
    CMini3D::instanceRestore();
}

// The back end takes a list of render packets; skinned packets are copied into one that grows to the
// longest list drawn, so a run of any length reaches the back end in one call.
CRenderPacket** skinnedPacketList(CBonePacket* const* packets, int count)
{
    // The list is shared between calls and stays owned by this function. A caller must be done
    // with it before the next call, which overwrites or replaces it.
    static CRenderPacket** sList = nullptr;
    static int sCapacity = 0;
    // Grows to the exact length asked for: runs of 10, 6 and 12 packets allocate at 10 and again
    // at 12. Old contents need no copying because the loop below refills the list.
    if (count > sCapacity) {
        delete[] sList;
        sCapacity = count;
        sList = new CRenderPacket*[sCapacity];
    }
    for (int i = 0; i < count; ++i) {
        // The pointers are converted one by one, as an array of derived-class pointers cannot be
        // passed as an array of base-class pointers.
        sList[i] = packets[i];
    }
    return sList;
}

// The instance a node placed is loaded before its packets go out.
void drawPackets(CRenderPacket** list, int count)
{
    CMini3D::loadMatrix();
    CRenderPacket::renderPacketList(list, count);
}

void drawMeshes(const SPassRules& rules, CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms)
{
    CMeshBatch batch(rules.clip);
    const CMaterial* lastSelected = nullptr;
    s32 lastBlendMode = -1;
    // Makes the first mesh select its material whatever its blend mode is, so the starting value
    // of lastBlendMode does not matter.
    bool anyTransparentSelected = false;
    for (int i = 0; i < count; ++i) {
        CMaterial* const material = materials[i];
        // Skipped meshes are passed over before the selection code, so they neither change the
        // material nor split a batch.
        if (rules.skipUnlit && (material->flags & CMaterialGen2::kFlagUnlit) != 0) {
            continue;
        }
        if (rules.skipAlphaBlended && material->blendMode == CMaterialGen2::kBlendAlpha) {
            continue;
        }
        if (rules.selection == eSelection_Material && material != lastSelected) {
            // The meshes collected so far must go out under the old material. Materials A, A, B, A
            // therefore give three selections and three batches, so callers gain from sorting by
            // material.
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
        // Meshes with their own transforms cannot share a matrix and are drawn singly. The batch
        // then stays empty and its flushes do nothing.
        if (transforms != nullptr) {
            drawOne(meshes[i], transforms[i], rules.clip);
        } else {
            batch.add(meshes[i]);
        }
    }
    // Sends the last run, which no change of material has pushed out.
    batch.flush();
}

}  // namespace

void SRenderContext::reset()
{
    renderPass = 0;
    sceneLight = nullptr;
    secondLight = nullptr;
    // Needed because determineMultiTextureBlendModes leaves the array alone for some options;
    // without the clearing, old blends would survive the reset.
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
    // Full bright takes priority over the lighting model and fills every slot with the same blend.
    if (renderOptions.fullBright) {
        for (EMultiTextureBlend& blend : setBlendModes) {
            blend = kBlendFullBright;
        }
        return;
    }
    // Slots 0 and 1 are lit, 2 and 3 lit with specular, 4 and 5 full bright. With any other
    // lighting model the array keeps its previous contents.
    if (renderOptions.lightingModel == SRenderOptions::kLightingModelGen2) {
        const EMultiTextureBlend blends[kSetBlendModeCount] = {kBlendLitLayers,         kBlendLitLayers,
                                                               kBlendLitLayersSpecular, kBlendLitLayersSpecular,
                                                               kBlendFullBright,        kBlendFullBright};
        memcpy(setBlendModes, blends, sizeof setBlendModes);
    }
}

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const
{
    // Both the clip state and the file-wide flag may be left over from earlier drawing, so each
    // call starts with them off.
    CMini3D::disableClipping();
    sNeedsClipping = false;
    // The base rules: no material selection, box tests on, nothing skipped. Each case changes only
    // what differs.
    SPassRules rules = {eSelection_None, true, false, false, false};
    switch (renderPass) {
    case 0:
    case 3:
        rules.selection = eSelection_Material;
        rules.saveStates = true;
        break;
    // Selects materials like passes 0 and 3, but leaves out unlit ones and draws without box
    // tests.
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
        // Pass 1 draws everything with one white material chosen here, while 8 and 12 let
        // drawMeshes select per blend mode. All three leave out alpha-blended materials.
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
    // A pass not listed draws no static meshes, and it returns before allow, so allow and forbid
    // stay paired.
    default:
        return;
    }
    if (rules.saveStates) {
        // Lighting, poly flags and cull mode are the material's to change while a lit pass draws.
        CAllowMaterialRenderStateChanges::allow();
    }
    drawMeshes(rules, meshes, materials, count, transforms);
    if (rules.saveStates) {
        CAllowMaterialRenderStateChanges::forbid();
    }
}

// ---------------------------------------------------------------------------------------------
// Skinned packets

void SRenderContext::renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const
{
    if (!gRenderBoneMeshes) {
        return;
    }
    // Selecting materials may change the blend, so it is saved here and put back on the way out.
    const EMultiTextureBlend savedBlend = CMini3D::mtb;
    ESelection selection = eSelection_None;
    bool saveStates = false;
    bool skipUnlit = false;
    bool skipAlphaBlended = false;
    bool allAtOnce = false;
    switch (renderPass) {
    case 0:
    case 3:
        selection = eSelection_Material;
        saveStates = true;
        break;
    case 1:
    case 8:
    case 12:
        if (renderPass == 1) {
            CMini3D::selectWhiteDiffuseMaterial();
        } else {
            selection = eSelection_Transparent;
        }
        skipAlphaBlended = true;
        break;
    case 4:
    case 9:
        selection = eSelection_Material;
        saveStates = true;
        skipUnlit = true;
        break;
    // Pass 11 needs no material, so the whole list goes out in one call and the loop over runs is
    // skipped.
    case 11:
        allAtOnce = true;
        break;
    // Skinned meshes take no part in these passes. Static meshes differ in pass 14, where
    // renderMesh does draw them.
    case 13:
    case 14:
    case 15:
        CMini3D::setMultiTextureBlend(savedBlend);
        return;
    default:
        GTFO("FIXME! unhandled render mode = %d", renderPass);
    }
    if (saveStates) {
        CAllowMaterialRenderStateChanges::allow();
    }
    CRenderPacket** const list = skinnedPacketList(packets, count);
    if (allAtOnce) {
        drawPackets(list, count);
    }
    // Walks runs of neighbouring packets with the same material: A, A, B gives the ranges 0 to 2
    // and 2 to 3, the end not included. The order of the packets is kept.
    for (int start = 0; !allAtOnce && start < count;) {
        CMaterial* const material = materials[start];
        int end = start + 1;
        while (end < count && materials[end] == material) {
            ++end;
        }
        // One test covers the whole run, because all its packets share the material. A skipped run
        // still moves start forward below.
        const bool skipped = (skipUnlit && (material->flags & CMaterialGen2::kFlagUnlit) != 0) ||
                             (skipAlphaBlended && material->blendMode == CMaterialGen2::kBlendAlpha);
        if (!skipped) {
            if (selection == eSelection_Material) {
                material->select();
            } else if (selection == eSelection_Transparent) {
                material->selectTransparent();
            }
            // Only a lit pass, a material flagged for it and a constant alpha other than 1 lead to
            // the double draw; an opaque model is drawn once.
            const bool prePass = (renderPass == 0 || renderPass == 3) && (material->flags & CMaterialGen2::kFlagDepthPrePass) != 0 &&
                                 CMini3D::constantColorA != 1.0f;
            if (!prePass) {
                drawPackets(list + start, end - start);
            } else {
                // Depth first without colour, then the colour where the depth matches: a fading
                // skinned model hides its own far side.
                CMini3D::setColorWriteEnabled(false);
                drawPackets(list + start, end - start);
                CMini3D::setColorWriteEnabled(true);
                CMini3D::setZCmpFunc(2);
                // The constant colour is replaced for the second draw only and restored below, so
                // the next run sees the caller's colour.
                const u32 savedColour = CMini3D::constantColorARGB;
                // Puts the alpha into the top byte over white: 128 gives 0x80FFFFFF.
                CMini3D::setARGB((static_cast<u32>(g_zppAlpha) << 24) | 0x00FFFFFFu);
                CMini3D::setFixedDestAlpha(true, 255);
                drawPackets(list + start, end - start);
                CMini3D::setFixedDestAlpha(true, 0);
                CMini3D::setZCmpFunc(1);
                CMini3D::setARGB(savedColour);
            }
        }
        start = end;
    }
    if (saveStates) {
        CAllowMaterialRenderStateChanges::forbid();
    }
    CMini3D::setMultiTextureBlend(savedBlend);
}

void SRenderContext::renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* /*morph*/) const
{
    // The addresses of the two parameters serve as arrays of one element, which is enough because
    // the call finishes with them before returning.
    renderBoneMesh(&packet, &material, 1);
}

void SRenderContext::applyBasicLightingState() const
{
    // Lighting modes other than 1 and 2 stop after switching the lights on and keep the lights
    // already loaded.
    CMini3D::setLightEnable(1);
    if (renderOptions.lightingMode != 1 && renderOptions.lightingMode != 2) {
        return;
    }
    // Mode 2 switches lighting off but still loads the same lights and ambient as mode 1.
    if (renderOptions.lightingMode == 2) {
        CMini3D::setLightEnable(0);
    }
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    // Clears the remaining slots, or lights from earlier drawing would add to the two fixed ones.
    for (int i = 2; i < CMini3D::kNumLights; ++i) {
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

void SRenderContext::InitTweaks()
{
    using namespace Lighting;
    // Uses gGVars without a test, so the tweak table has to exist before this is called.
    gGVars->insertPersistentInt("Rendering", "Z-PrePass Alpha", &g_zppAlpha, 0, 255, 128);
    gGVars->insertPersistentBool("__Debug", "Debug Num Lights", &g_DebugNumLights);
    struct SFloatTweak {
        const char* name;
        float* address;
        // Colours run from 0 to 1 and angles from -1 to 1, so only the lower limit differs between
        // rows.
        float minimum;
    } const floats[] = {
        {"1 Rim Light Red", &gDesiredR1, 0.0f},          {"2 Rim Light Green", &gDesiredG1, 0.0f},
        {"3 Rim Light Blue", &gDesiredB1, 0.0f},         {"4 Rim Light Orientation", &gDesiredOrient1, -1.0f},
        {"5 Rim Light Pitch", &gDesiredPitch1, -1.0f},   {"6 Rim Light 2 Red", &gDesiredR2, 0.0f},
        {"7 Rim Light 2 Green", &gDesiredG2, 0.0f},      {"8 Rim Light 2 Blue", &gDesiredB2, 0.0f},
        {"9 Rim Light 2 Orientation", &gDesiredOrient2, -1.0f}, {"A Rim Light 2 Pitch", &gDesiredPitch2, -1.0f},
    };
    for (const SFloatTweak& tweak : floats) {
        // The tweaks edit the target values. With no transition running, the next
        // stepRimLightTransitions copies them straight to the values in use.
        gGVars->insertPersistentFloat("LIGHTING", tweak.name, tweak.address, tweak.minimum, 1.0f, 0.025f);
    }
    struct SSwitch {
        const char* name;
        bool* address;
    } const switches[] = {
        {"Draw Skinned", &g_DrawSkinned},   {"Draw Statics", &g_DrawStatics},
        {"Draw Particles", &g_DrawParticles}, {"Draw Opaque", &g_DrawOpaque},
        {"Draw Transparent", &g_DrawTransp}, {"Draw Water", &g_DrawWater},
        {"Draw Water Reflection", &g_DrawWaterReflection}, {"Draw Water Refraction", &g_DrawWaterRefraction},
    };
    for (const SSwitch& entry : switches) {
        gGVars->insertBool("Profile", entry.name, entry.address);
    }
}

// ---------------------------------------------------------------------------------------------
// Light contexts

s32 gGen2RimLightMethod = 0;

namespace Lighting {
// The values setRenderState draws with. Desired holds the targets that scripts and tweaks write,
// and base holds the values a blend starts from. All three sets begin equal, so nothing moves at
// first.
float gRimLightR = 1.0f, gRimLightG = 0.3f, gRimLightB = 0.3f, gRimLightBalance = -0.4f, gRimLightPitch = 0.15f;
float gRimLight2R = 0.3f, gRimLight2G = 1.0f, gRimLight2B = 0.3f, gRimLightBalance2 = 0.5f, gRimLightPitch2 = -0.175f;
float gDesiredR1 = 1.0f, gDesiredG1 = 0.3f, gDesiredB1 = 0.3f, gDesiredOrient1 = -0.4f, gDesiredPitch1 = 0.15f;
float gDesiredR2 = 0.3f, gDesiredG2 = 1.0f, gDesiredB2 = 0.3f, gDesiredOrient2 = 0.5f, gDesiredPitch2 = -0.175f;
float gBaseR1 = 1.0f, gBaseG1 = 0.3f, gBaseB1 = 0.3f, gBaseOrient1 = -0.4f, gBasePitch1 = 0.15f;
float gBaseR2 = 0.3f, gBaseG2 = 1.0f, gBaseB2 = 0.3f, gBaseOrient2 = 0.5f, gBasePitch2 = -0.175f;
SRimLightTransition gRimLightTransitions[kRimLightTransitionCount] = {};

namespace {

// One row ties a single float to its transition and to its current, desired and base globals, so
// starting and stepping can loop over rows instead of naming each light.
struct SRimLightValue {
    ERimLightTransition transition;
    float* current;
    float* desired;
    float* base;
};

// A colour transition covers three rows and an orientation transition two. A new animated value
// needs a row here, or it will never be stepped.
const SRimLightValue kRimLightValues[] = {
    {kRimLight1Colour, &gRimLightR, &gDesiredR1, &gBaseR1},
    {kRimLight1Colour, &gRimLightG, &gDesiredG1, &gBaseG1},
    {kRimLight1Colour, &gRimLightB, &gDesiredB1, &gBaseB1},
    {kRimLight2Colour, &gRimLight2R, &gDesiredR2, &gBaseR2},
    {kRimLight2Colour, &gRimLight2G, &gDesiredG2, &gBaseG2},
    {kRimLight2Colour, &gRimLight2B, &gDesiredB2, &gBaseB2},
    {kRimLight1Orientation, &gRimLightBalance, &gDesiredOrient1, &gBaseOrient1},
    {kRimLight1Orientation, &gRimLightPitch, &gDesiredPitch1, &gBasePitch1},
    {kRimLight2Orientation, &gRimLightBalance2, &gDesiredOrient2, &gBaseOrient2},
    {kRimLight2Orientation, &gRimLightPitch2, &gDesiredPitch2, &gBasePitch2},
};

}  // namespace

void startRimLightTransition(ERimLightTransition which, float time)
{
    // The blend starts from what is shown now, so a call in the middle of an earlier blend carries
    // on without a jump.
    for (const SRimLightValue& value : kRimLightValues) {
        if (value.transition == which) {
            *value.base = *value.current;
        }
    }
    // A time of 0 makes the step function treat the transition as idle, so the target applies at
    // the next step.
    gRimLightTransitions[which].totalTime = time;
    gRimLightTransitions[which].timeLeft = time;
}

void stepRimLightTransitions(float dt)
{
    // How far each transition has to go still: 1 at its start, 0 when done or when none runs.
    float share[kRimLightTransitionCount];
    for (int i = 0; i < kRimLightTransitionCount; ++i) {
        SRimLightTransition& transition = gRimLightTransitions[i];
        share[i] = 0.0f;
        // Idle or finished transitions keep share 0, which selects the target below. The test on
        // totalTime also keeps the division away from zero.
        if (transition.totalTime == 0.0f || transition.timeLeft <= 0.0f) {
            continue;
        }
        transition.timeLeft -= dt;
        // With a total of 2 seconds and steps of 0.5, the first step leaves 1.5 and a share of
        // 0.75, so the value is a quarter target and three quarters base. The step that runs out
        // stores -1 to tell it apart from an idle one.
        share[i] = transition.timeLeft > 0.0f ? transition.timeLeft / transition.totalTime : -1.0f;
    }
    for (const SRimLightValue& value : kRimLightValues) {
        const float t = share[value.transition];
        if (t < 0.0f) {
            // Just finished: where it ended is the base of the next.
            *value.base = *value.desired;
        }
        *value.current = t > 0.0f ? *value.desired * (1.0f - t) + *value.base * t : *value.desired;
    }
}
}  // namespace Lighting

int SGen2SimpleLightContext::insert(CBasicLightInfo* light, u8 strength, bool atFront)
{
    // lightCount may hold kFullBright or kUnlit instead of a number, so anything not above zero
    // counts as an empty list.
    const int count = lightCount > 0 ? lightCount : 0;
    int slot = 0;
    // Keeps the list sorted from strong to weak: 150 put into 200, 100 lands in slot 1. On a tie
    // the light already there stays ahead. With atFront the light takes slot 0 whatever its
    // strength.
    if (!atFront) {
        while (slot < count && strengths[slot] >= strength) {
            ++slot;
        }
    }
    // The list is full and no entry is weaker, so the light is refused and the list stays
    // unchanged.
    if (slot >= kMaxLights) {
        return -1;
    }
    // In a full list the count stays the same and the last light drops out.
    const int newCount = count < kMaxLights ? count + 1 : kMaxLights;
    // Moves entries from the back so that none is overwritten before it has been copied.
    for (int i = newCount - 1; i > slot; --i) {
        lights[i] = lights[i - 1];
        strengths[i] = strengths[i - 1];
    }
    lights[slot] = light;
    strengths[slot] = strength;
    lightCount = static_cast<s8>(newCount);
    return slot;
}

void SGen2SimpleLightContext::setup(const CVector& position, float radius, int room, CDisplayList& list,
                                    bool setGeometry, bool /*unused*/)
{
    // Full bright and unlit are stored as special values of lightCount, which setRenderState tests
    // before it reads any light. The ambient is not set in either case.
    if (list.renderOptions.fullBright) {
        lightCount = kFullBright;
        return;
    }
    if (list.renderOptions.lightingMode == 2) {
        lightCount = kUnlit;
        return;
    }
    // Must come before the room hook, as insert takes the current count as the length of the list.
    lightCount = 0;
    if (!gLevelSetHooks.lightFromRoom(*this, position, radius, room, list, setGeometry)) {
        // Outside every room: the ambient in force and the dynamic lights alone.
        CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);
    }
    // Set geometry gets the result of the room hook alone, with no dynamic lights added.
    if (setGeometry) {
        return;
    }
    for (int i = 0; i < gDynamicLightQueue->count; ++i) {
        CDynamicLightInfo& light = gDynamicLightQueue->entries[i];
        // Only omni lights with their actor flag set are taken from the queue.
        if (light.lightActorFlag == 0 || light.lightType != eLightType_Omni) {
            continue;
        }
        const float s = dynamicLightStrength(light, position, radius);
        if (s > 0.0f) {
            // The strength is cut to a whole byte, so 0.5 becomes 127. The context keeps a pointer
            // into the queue, so the entry must stay in place until setRenderState has used it.
            insert(&light, static_cast<u8>(255.0f * s), false);
        }
    }
}

void SGen2SimpleLightContext::setupForNode(SDisplayListCallbackInfo& info)
{
    const CDisplayListNode& node = *info.node;
    // A node whose centre lies in no room (an effect, an actor that ignores rooms, a box that reaches into
    // a seen room from a part of the set that holds none) is lit as a point outside every room.
    const int room = gLevelSetHooks.findRoomForPoint(node.centre);
    // Any index outside 0 to roomCount() - 1 is passed on as -1, so setup sees a single value for
    // no room.
    setup(node.centre, node.radius, room >= 0 && room < gLevelSetHooks.roomCount() ? room : -1, *info.displayList,
          false, false);
}

namespace {

// A camera-relative rim light: pitch and balance in quarter turns, turned with the view.
CVector rimLightDirection(float pitchFraction, float balance)
{
    // A pitch of 0.15 is 13.5 degrees, and a balance of -0.4 gives a heading of 180 - 36 = 144
    // degrees. The direction before the view is applied is then about (0.57, -0.23, -0.79).
    const float p = kHalfPi * pitchFraction;
    const float h = kPi + kHalfPi * balance;
    CVector d(sinf(h) * cosf(p), -sinf(p), cosf(h) * cosf(p));
    CMatrix view;
    CMini3D::getViewOrientation(view);
    d = view.transform(d);
    // Guards the normalisation against a zero vector, which is returned as it is.
    if (d.lengthSq() > 0.0f) {
        d.normalize();
    }
    return d;
}

float rimChannel(float value)
{
    // Cuts the channel down to whole steps of 1/255: 0.3 becomes 76/255, about 0.298.
    return static_cast<float>(static_cast<int>(255.0f * value)) / 255.0f;
}

}  // namespace

void SGen2SimpleLightContext::setRenderState(const CVector& position, bool rimLights) const
{
    // Leaves the light state exactly as it is, unlike the unlit case, which switches lighting off.
    if (lightCount == kFullBright) {
        return;
    }
    if (lightCount == kUnlit) {
        CMini3D::setLightEnable(0);
        return;
    }
    gGen2RimLightMethod = rimLights ? 4 : 0;
    int used = lightCount;
    // Makes room for the two rim lights. The cut takes the end of the list, where insert keeps the
    // weakest lights.
    if (rimLights && used > kMaxLightsWithRim) {
        used = kMaxLightsWithRim;
    }
    for (int i = 0; i < used; ++i) {
        const CBasicLightInfo& light = *lights[i];
        const float f = static_cast<float>(strengths[i]) / 255.0f;
        // This default stands when the point lies exactly on the light, where no direction can be
        // worked out.
        CVector direction(0.0f, -1.0f, 0.0f);
        if (light.lightType == eLightType_Directional) {
            // A directional light shines the same way everywhere, along the third axis of its
            // orientation; for the others the direction runs from the light to the point.
            direction = light.orientation.getColumn(2);
        } else {
            const CVector toPoint = position - light.position;
            if (toPoint.lengthSq() > 0.0f) {
                direction = toPoint;
                direction.normalize();
            }
        }
        CMini3D::setLightVector(direction, i);
        float channels[3] = {static_cast<float>((light.color >> 16) & 0xFF), static_cast<float>((light.color >> 8) & 0xFF),
                             static_cast<float>(light.color & 0xFF)};
        for (float& channel : channels) {
            // The byte is scaled to 0 to 1 and then by strength and intensity: 255 at strength 127
            // and intensity 2 gives about 0.996. Results above 2 are cut to 2.
            channel = channel / 255.0f * f * light.intensity;
            channel = channel > 2.0f ? 2.0f : channel;
        }
        CMini3D::setLightColor(channels[0], channels[1], channels[2], i);
    }
    int next = used;
    if (rimLights) {
        using namespace Lighting;
        CMini3D::setLightVector(rimLightDirection(gRimLightPitch, gRimLightBalance), next);
        CMini3D::setLightColor(rimChannel(gRimLightR), rimChannel(gRimLightG), rimChannel(gRimLightB), next);
        ++next;
        CMini3D::setLightVector(rimLightDirection(gRimLightPitch2, gRimLightBalance2), next);
        CMini3D::setLightColor(rimChannel(gRimLight2R), rimChannel(gRimLight2G), rimChannel(gRimLight2B), next);
        ++next;
    }
    // Slots keep their contents between objects, so the unused ones are blacked out to stop the
    // previous object's lights from showing here.
    for (; next < kMaxLights; ++next) {
        CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), next);
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, next);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    CMini3D::setLightEnable(1);
}

float roomLightStrength(const CBasicLightInfo& light, const CVector& position, float /*radius*/)
{
    float s = 0.0f;
    const s32 type = light.lightType;
    if (type == eLightType_Spot || type == eLightType_Omni || type == eLightType_TwoSidedSpot ||
        type == eLightType_FakeSpot) {
        // Works with squared distances throughout, which saves a root for points inside the inner
        // radius.
        const float d2 = (light.position - position).lengthSq();
        const float i2 = light.innerFalloff * light.innerFalloff;
        const float o2 = light.fallOff * light.fallOff;
        if (d2 < i2) {
            s = 1.0f;
        } else {
            // A point past the range but within the radius margin would need a negative root.
            if (d2 - i2 > o2 || light.fallOff <= light.innerFalloff) {
                return 0.0f;
            }
            // With radii 3 and 5, a point at distance 5 gives (25 - 16) / (25 - 9) = 0.5625, whose
            // root is 0.75. The light reaches zero where the squared distance is 34, about 5.8.
            // Just outside the inner radius the result exceeds 1 and is limited at the end.
            s = sqrtf((o2 - (d2 - i2)) / (o2 - i2));
            if (s <= 0.0f) {
                return 0.0f;
            }
        }
        if (type != eLightType_Omni) {
            CVector p = light.worldToLightPoint(position);
            // A point behind the light gets nothing, except from a two-sided spot, which mirrors
            // it to the front. This also rules out z = 0 for the divisions below.
            if (p.z <= 0.0f) {
                if (type != eLightType_TwoSidedSpot) {
                    return 0.0f;
                }
                p.z = fabsf(p.z);
            }
            if (fabsf(p.x) > p.z || fabsf(p.y) > p.z) {
                return 0.0f;
            }
            const float u = p.x / p.z;
            const float v = light.aspect * p.y / p.z;
            const float spread = sqrtf(u * u + v * v);
            // Falls off evenly from the axis to the edge of the cone: with aspect 1, the
            // light-space point (3, 4, 10) gives a spread of 0.5 and halves the strength.
            s *= 1.0f - (spread < 1.0f ? spread : 1.0f);
        }
    } else if (type == eLightType_Directional) {
        // A directional light acts only inside its box. The point is measured along the light's
        // axes, with x and y running both ways from its position and z running forward from it.
        const CVector v = position - light.position;
        const float x = v.dotProduct(light.orientation.getColumn(0));
        const float y = v.dotProduct(light.orientation.getColumn(1));
        const float z = v.dotProduct(light.orientation.getColumn(2));
        const CVector& h = light.halfExtents;
        if (fabsf(x) < h.x && fabsf(y) < h.y && z < light.size.z && z > 0.0f) {
            // Takes the largest of the three relative distances from the middle of the box, so the
            // nearest side decides the fade.
            float m = fabsf(x) / h.x;
            m = fabsf(y) / h.y > m ? fabsf(y) / h.y : m;
            m = fabsf(z - h.z) / h.z > m ? fabsf(z - h.z) / h.z : m;
            // Full strength in the inner 70 percent, then an even fade to zero at the sides: m =
            // 0.85 gives 0.5.
            s = m <= 0.7f ? 1.0f : 1.0f - (m - 0.7f) / 0.3f;
        }
    }
    return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
}

float dynamicLightStrength(const CBasicLightInfo& light, const CVector& position, float radius)
{
    const float d = (light.position - position).length();
    const float i = light.innerFalloff;
    const float o = light.fallOff;
    float s = 1.0f;
    if (d >= i) {
        // An outer radius no larger than the inner one leaves no fade zone, and returning here
        // avoids dividing by zero or a negative width.
        if (d - i > o + radius || o <= i) {
            return 0.0f;
        }
        // A straight-line fade, where room lights use a root: with radii 2 and 10, distance 6
        // gives (10 - 4) / 8 = 0.75 and distance 12 gives zero. Right at the inner radius it
        // yields 1.25, which the last line limits to 1.
        s = (o - (d - i)) / (o - i);
        if (s <= 0.0f) {
            return 0.0f;
        }
    }
    return s > 1.0f ? 1.0f : s;
}
