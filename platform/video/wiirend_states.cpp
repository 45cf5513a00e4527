/*
 * Records render state and sends it to GX just before a draw. The APIDLL setters merely store
 * values; setRenderStates and setSWFRenderStates combine those values with the draw's flag word
 * and program blending, fog, depth, texture stage 0, colour channels, vertex format and matrices.
 * The file-level globals are the link between the two halves, so a setter called after the set-up
 * affects the next draw, not the current one. setupTextureStageMaps must run before stages are
 * used, because it fills in the stage-to-map table and clears the texture selections.
 */
#include "platform/video/wiirend_states.h"

#include "platform/video/wiirend.h"
#include "platform/video/wiirend_geometry.h"
#include "platform/video/wiirend_textures.h"

#include <cstring>

s32 srcBlend = GX_BL_SRCALPHA;
s32 destBlend = GX_BL_INVSRCALPHA;
s32 blendMode = GX_BM_BLEND;
s32 alphaCompare = 0;
s32 zCompare = GX_LEQUAL;
GXColor fogColor = {0, 0, 0, 255};
float fogMin = 0.0f;
float fogMax = 8192.0f;
bool enableFog = true;
bool fogModeChanged = true;
bool enableLighting = true;
GXColor constantColor = {255, 255, 255, 255};
GXColor ambientLightColor = {128, 128, 128, 255};
u32 directionalLightsChanged = 0xFFFFFFFFu;
s32 multiTextureBlendMode = 0;
// Makes setStageZero load its texture again even if it matches lastTexture.
bool forceStateChanges = false;
// Overrides the depth bits of the flag word in setDepth; the Flash-style set-up turns depth off
// regardless.
bool forceZBufferOff = false;

u8 textureStageMapID[kNumEngineTextureStages];
CTexture* desiredTexture[kNumEngineTextureStages];
u8 clampModeS[kNumEngineTextureStages];
u8 clampModeT[kNumEngineTextureStages];
bool clampModeChanged = false;
CTexture* lastTexture[GX_MAX_TEXMAP];
u8 lastStageTexmap[kNumEngineTextureStages];

namespace {

struct SStageMap {
    int stage;
    u8 map;
};

// Thirteen of the 36 stages get a GX map, and some share one: 1 and 21 use map 6, 3 and 35 use map
// 1, 8 and 10 use map 3, and 13, 23 and 33 use map 7. Stages that share a map cannot hold
// different textures in the same draw.
const SStageMap kStageMaps[] = {{0, 0},  {1, 6},  {3, 1},  {6, 2},  {8, 3},  {10, 3}, {12, 4},
                                {13, 7}, {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}};

u8 toByte(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<u8>(clamped * 255.0f);
}

// A packet carries its own flags; the fixed types 0 to 2 look theirs up. A null packet or an
// unknown type yields 0, which makes setChannels use the constant colour alone.
u32 vertexFlagsOf(s32 vertexType, const SGCPacketHeader* packet)
{
    if (vertexType == kWiiVertexTypePacket) {
        return packet != nullptr ? packet->vertexFlags() : 0;
    }
    return vertexType >= 0 && vertexType < 3 ? vtxFlagList[vertexType] : 0;
}

// The no-colour-write bit counts only together with the blend bit: 0x2020 selects the no-op logic
// mode, which leaves the frame buffer's colour as it was, while 0x2000 alone draws opaque.
void setBlending(s32 flags, bool allowNoColorWrite)
{
    if ((flags & kRenderStateBlend) == 0) {
        GXSetBlendMode(GX_BM_NONE, static_cast<GXBlendFactor>(srcBlend), static_cast<GXBlendFactor>(destBlend),
                       GX_LO_COPY);
    } else if (allowNoColorWrite && (flags & kRenderStateNoColorWrite) != 0) {
        GXSetBlendMode(GX_BM_LOGIC, GX_BL_ZERO, GX_BL_ONE, GX_LO_NOOP);
    } else {
        GXSetBlendMode(static_cast<GXBlendMode>(blendMode), static_cast<GXBlendFactor>(srcBlend),
                       static_cast<GXBlendFactor>(destBlend), GX_LO_COPY);
    }
}

void setDepth(s32 flags)
{
    if (forceZBufferOff) {
        flags &= ~(kRenderStateDepthTest | kRenderStateDepthWrite);
    }
    const bool test = (flags & kRenderStateDepthTest) != 0;
    const bool write = (flags & kRenderStateDepthWrite) != 0;
    if (test) {
        GXSetZMode(GX_TRUE, static_cast<GXCompare>(zCompare), write ? GX_TRUE : GX_FALSE);
    } else if (write) {
        // GX does not update the depth buffer while comparing is off, so a write without a test
        // keeps comparing on and lets every pixel pass. Flags of 0x80 land here; 0xC0 takes the
        // branch above with zCompare.
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    } else {
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    }
}

void setFog(s32 flags)
{
    // Fog needs both the draw's own bit and the global switch.
    const GXFogType type = (flags & kRenderStateFog) != 0 && enableFog ? GX_FOG_PERSP_LIN : GX_FOG_NONE;
    GXSetFog(type, fogMin, fogMax, zMin, zMax, fogColor);
    fogModeChanged = false;
}

// Stage 0's texture (when one is selected) times the lit colour of channel 0.
void setStageZero()
{
    CTexture* texture = desiredTexture[0];
    const bool textured = texture != nullptr && texture->image != nullptr;
    // Loading is skipped while the same texture stays selected with the same clamp modes. The two
    // flags tested here are reset at the end of the set-up, so this has to run before that.
    if (textured && (texture != lastTexture[0] || clampModeChanged || forceStateChanges)) {
        texture->load(GX_TEXMAP0, GX_TLUT0, static_cast<GXTexWrapMode>(clampModeS[0]),
                      static_cast<GXTexWrapMode>(clampModeT[0]));
        lastTexture[0] = texture;
    }
    if (textured) {
        GXSetNumTexGens(1);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        // The combiner computes d + (1 - c) * a + c * b. With a and d zero this is texture times
        // lit colour, so 0.5 and 0.5 give 0.25. The untextured branch passes the lit colour
        // through d instead.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    } else {
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    }
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetNumTevStages(1);
}

// Channel 0 is the vertex colour times the constant colour when the vertex has one, else the
// constant colour alone. Lights are not applied.
void setChannels(u32 vertexFlags)
{
    const bool vertexColor = (vertexFlags & (kVertexFlagColor0 | kVertexFlagColor0Alpha)) != 0;
    if (vertexColor) {
        // With the channel enabled and no light in the mask, its result is ambient times material.
        // The vertex colour is fed in as the ambient source and the constant colour as the
        // material, which gives the product; a disabled channel passes the material on unchanged.
        GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_VTX, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    } else {
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    }
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumChans(1);
    GXSetChanAmbColor(GX_COLOR0A0, ambientLightColor);
    GXSetChanAmbColor(GX_COLOR1A1, {0, 0, 0, 255});
    GXSetChanMatColor(GX_COLOR0A0, constantColor);
    GXSetChanMatColor(GX_COLOR1A1, {255, 255, 255, 255});
    GXSetTevKColor(GX_KCOLOR0, constantColor);
}

void loadMatrices()
{
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXLoadTexMtxImm(texMat2x4[0], GX_TEXMTX0, GX_MTX2x4);
    // Everything was just sent, so a pending reload request is met.
    reloadMatrices = false;
}

}  // namespace

void setupTextureStageMaps()
{
    // The blanket fill must come before the loop, which overwrites the mapped stages. Filling by
    // bytes works because these arrays hold u8.
    memset(textureStageMapID, kNoTextureMap, sizeof textureStageMapID);
    memset(clampModeS, GX_CLAMP, sizeof clampModeS);
    memset(clampModeT, GX_CLAMP, sizeof clampModeT);
    for (const SStageMap& entry : kStageMaps) {
        textureStageMapID[entry.stage] = entry.map;
    }
    // With no texture remembered, the next textured draw loads its texture afresh.
    memset(lastTexture, 0, sizeof lastTexture);
    memset(desiredTexture, 0, sizeof desiredTexture);
}

// Mode 1 is one, 2 is zero, and other values fall back to source alpha.
s32 APIDLLsetSrcBlend(s32 mode)
{
    srcBlend = mode == 1 ? GX_BL_ONE : (mode == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA);
    return 1;
}

s32 APIDLLsetDestBlend(s32 mode)
{
    // Reset first, so that the subtract mode chosen by case 5 does not outlast the next call.
    blendMode = GX_BM_BLEND;
    switch (mode) {
    case 6:
        destBlend = GX_BL_SRCALPHA;
        break;
    case 1:
        destBlend = GX_BL_ONE;
        break;
    case 2:
        destBlend = GX_BL_SRCCLR;
        break;
    case 3:
        destBlend = GX_BL_INVSRCCLR;
        break;
    case 4:
        destBlend = GX_BL_ZERO;
        break;
    case 5:
        // GX subtract mode ignores the blend factors and takes the source from the destination.
        destBlend = GX_BL_ONE;
        blendMode = GX_BM_SUBTRACT;
        break;
    default:
        destBlend = GX_BL_INVSRCALPHA;
        break;
    }
    return 1;
}

// Alpha comes first in the parameters but last in the stored colour: (1, 0.5, 0, 0) becomes {127,
// 0, 0, 255}.
s32 APIDLLsetConstantColor(float alpha, float red, float green, float blue)
{
    constantColor = {toByte(red), toByte(green), toByte(blue), toByte(alpha)};
    return 1;
}

s32 APIDLLenableLighting(s32 on)
{
    enableLighting = on != 0;
    return 1;
}

void setRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet)
{
    const u32 vertexFlags = vertexFlagsOf(vertexType, packet);
    setBlending(flags, true);
    setFog(flags);
    setDepth(flags);
    setStageZero();
    setChannels(vertexFlags);
    setVertexType(vertexType, packet);
    loadMatrices();
    // Cleared last, because setStageZero reads both flags to decide whether to load.
    clampModeChanged = false;
    forceStateChanges = false;
}

// Draws with depth and fog off whatever the flags say, and ignores the no-colour-write bit. Of the
// flag word, only the blend bit has an effect in the steps here.
void setSWFRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet)
{
    setBlending(flags, false);
    setFog(0);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    setStageZero();
    setChannels(vertexFlagsOf(vertexType, packet));
    setVertexType(vertexType, packet);
    loadMatrices();
    clampModeChanged = false;
    // The next full set-up sends everything again.
    forceStateChanges = true;
}
