/*
 * Collects the renderer's state settings and turns them into GX calls when a draw is set up. Most
 * setters only store a value in a global; a few, such as those for alpha test, culling and
 * clipping, call GX at once. setRenderStates combines the globals with the draw's flags into small
 * records, and the send functions skip a record equal to the one kept in sSent. Lights are tracked
 * separately, by one pending bit each. setSWFRenderStates is a fixed second path that bypasses
 * part of those records, so it leaves forceStateChanges set and the next setRenderStates sends
 * everything again.
 */
#include "render/gx/wiirend_states.h"

#include "foundation/core/fatal.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_textures.h"
#include "render/material.h"
#include "render/mini3d.h"

#include <cstring>

s32 srcBlend = GX_BL_SRCALPHA;
s32 destBlend = GX_BL_INVSRCALPHA;
s32 blendMode = GX_BM_BLEND;
s32 alphaCompare = 0;
s32 zCompare = GX_LEQUAL;
GXColor fogColor = {0, 0, 0, 255};
float fogMin = 0.0f;
float fogMax = 8192.0f;
// The highest share of fog a pixel may get. Below 1 the linear GPU fog cannot express it, so
// setRenderStates offers the fog to the draw's TEV set-up first.
float fogCap = 1.0f;
bool enableFog = true;
bool fogModeChanged = true;
bool enableLighting = true;
GXColor constantColor = {255, 255, 255, 255};
GXColor ambientLightColor = {128, 128, 128, 255};
// Light colours in 0 to 1, without the intensity: that is the length of the light's vector and is
// multiplied in when the light is loaded.
float lightR[kNumDirectionalLights];
float lightG[kNumDirectionalLights];
float lightB[kNumDirectionalLights];
// The vector each light was last marked for, before the model-view rotation. setLights compares
// against it to notice a moved light.
CVector directionalLightVector[kNumDirectionalLights];
GXColor directionalLightColor[kNumDirectionalLights];
GXLightObj light[kNumDirectionalLights];
// One bit per directional light whose GX object is out of date. All bits start set, so each light
// is loaded at its first use.
u32 directionalLightsChanged = 0xFFFFFFFFu;
float specularShininess = 128.0f;
float omniRadius = 0.0f;
float omniLightColorR = 0.0f;
float omniLightColorG = 0.0f;
float omniLightColorB = 0.0f;
// 1 when the omni colour was halved to fit a byte, 0 when it is sent as given.
s32 omniLightScaleFactor = 0;
s32 glowStrength = 255;
s32 multiTextureBlendMode = kMultiTextureNormal;
bool materialUseVertexColor = true;
bool materialUseVertexAlpha = true;
bool materialUseFoliageLighting = false;
float materialEmbossTexelOffset = 4.0f;
s32 materialUVChannels = 0;
// Makes the next setRenderStates send its records even if they match sSent. It must be set after
// GX state has been changed without updating sSent.
bool forceStateChanges = false;
bool forceZBufferOff = false;

namespace {

constexpr u32 kAllLights = (1u << kNumDirectionalLights) - 1;
const GXColor kOpaqueBlack = {0, 0, 0, 255};
const GXColor kWhite = {255, 255, 255, 255};

// Compared with memcmp, so it holds bytes only and has no padding that could differ between equal
// settings.
struct SBlendSetting {
    u8 type;
    u8 source;
    u8 destination;
    u8 op;
};

struct SDepthSetting {
    u8 enable;
    u8 function;
    u8 update;
};

// Four-byte fields only, so that records compare byte for byte.
struct SFogSetting {
    u32 type;
    float start;
    float end;
    float nearZ;
    float farZ;
    GXColor color;
};

struct SChannelSetting {
    u8 enable;
    u8 ambientSource;
    u8 materialSource;
    u8 lightMask;
    u8 diffuse;
    u8 attenuation;
};

// Channels in GXChannelID order: COLOR0, COLOR1, ALPHA0, ALPHA1.
struct SChannelsSetting {
    SChannelSetting channel[4];
    u8 count;
};

// What the GPU was sent last; each part is valid once sent.
struct SSentStates {
    bool blendValid;
    SBlendSetting blend;
    bool depthValid;
    SDepthSetting depth;
    bool fogValid;
    SFogSetting fog;
    bool channelsValid;
    SChannelsSetting channels;
    bool ambientValid;
    GXColor ambient;
    bool materialValid;
    GXColor material;
    bool foliage;
};

// Static storage starts zeroed, so every valid flag is false and the first draw sends each part.
SSentStates sSent;

float unitClamp(float value)
{
    // Not-a-number becomes 0 too.
    if (!(value >= 0.0f)) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

u8 toByte(float value)
{
    // Truncates and does not round: 0.5 gives 127, and only 1.0 or more gives 255.
    return static_cast<u8>(unitClamp(value) * 255.0f);
}

u8 clampToByte(float value)
{
    // Takes a value already on the 0 to 255 scale. The clamp comes before the cast because
    // converting an out-of-range float to u8 is undefined; not-a-number fails the comparison and
    // gives 0.
    if (!(value >= 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<u8>(value);
}

bool sameColor(const GXColor& a, const GXColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Every blend-mode change of the back end goes through here, so the record is always what the
// GPU has.
void sendBlend(const SBlendSetting& wanted, bool force)
{
    // The record is updated only together with the GX call, so a skipped call leaves both as they
    // were.
    if (!force && sSent.blendValid && memcmp(&wanted, &sSent.blend, sizeof wanted) == 0) {
        return;
    }
    GXSetBlendMode(static_cast<GXBlendMode>(wanted.type), static_cast<GXBlendFactor>(wanted.source),
                   static_cast<GXBlendFactor>(wanted.destination), static_cast<GXLogicOp>(wanted.op));
    sSent.blend = wanted;
    sSent.blendValid = true;
}

SBlendSetting blendOf(bool blending)
{
    const u8 type = blending ? static_cast<u8>(blendMode) : static_cast<u8>(GX_BM_NONE);
    return {type, static_cast<u8>(srcBlend), static_cast<u8>(destBlend), GX_LO_COPY};
}

// Colour writes off keep the frame buffer through the logic no-op, with blending on or off.
SBlendSetting blendOfDraw(s32 flags)
{
    // Takes precedence over the blend flag. The next draw without this flag gets a different
    // record and so restores normal blending.
    if ((flags & kRenderStateNoColorWrite) != 0) {
        return {GX_BM_LOGIC, GX_BL_ZERO, GX_BL_ONE, GX_LO_NOOP};
    }
    return blendOf((flags & kRenderStateBlend) != 0);
}

void sendFog(const SFogSetting& wanted, bool force)
{
    if (force || !sSent.fogValid || memcmp(&wanted, &sSent.fog, sizeof wanted) != 0) {
        GXSetFog(static_cast<GXFogType>(wanted.type), wanted.start, wanted.end, wanted.nearZ, wanted.farZ,
                 wanted.color);
        sSent.fog = wanted;
        sSent.fogValid = true;
    }
    // Cleared even when nothing was sent, since the record then already matches the current fog
    // settings.
    fogModeChanged = false;
}

SFogSetting fogOf(bool wanted)
{
    SFogSetting fog;
    memset(&fog, 0, sizeof fog);
    // Fog needs both the draw's request and the global switch. With GX_FOG_NONE the range and
    // colour are still filled in, so the record is complete either way.
    fog.type = wanted && enableFog ? GX_FOG_PERSP_LIN : GX_FOG_NONE;
    fog.start = fogMin;
    fog.end = fogMax;
    fog.nearZ = zMin;
    fog.farZ = zMax;
    fog.color = fogColor;
    return fog;
}

void sendDepth(const SDepthSetting& wanted, bool force)
{
    if (!force && sSent.depthValid && memcmp(&wanted, &sSent.depth, sizeof wanted) == 0) {
        return;
    }
    GXSetZMode(wanted.enable != 0 ? GX_TRUE : GX_FALSE, static_cast<GXCompare>(wanted.function),
               wanted.update != 0 ? GX_TRUE : GX_FALSE);
    sSent.depth = wanted;
    sSent.depthValid = true;
}

SDepthSetting depthOf(s32 flags)
{
    // Dropping both flags here makes every draw end in the last case below, with no test and no
    // write, whatever it asked for.
    if (forceZBufferOff) {
        flags &= ~(kRenderStateDepthTest | kRenderStateDepthWrite);
    }
    const bool test = (flags & kRenderStateDepthTest) != 0;
    const bool write = (flags & kRenderStateDepthWrite) != 0;
    if (test) {
        return {1, static_cast<u8>(zCompare), static_cast<u8>(write ? 1 : 0)};
    }
    if (write) {
        // GX writes no depth while the depth compare is disabled, so a write without a test has to
        // be an enabled compare that passes every pixel.
        return {1, GX_ALWAYS, 1};
    }
    return {0, GX_ALWAYS, 0};
}

void transformPoint(const Mtx m, const CVector& p, float* out)
{
    for (int r = 0; r < 3; ++r) {
        // The fourth column is the translation, so this is for points. Directions go through
        // getViewLightDirection, which leaves it out.
        out[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
    }
}

// The omni light as GX light 0, at its position in view space.
void loadOmniLight(s32 mode)
{
    float position[3];
    transformPoint(posMatrix[0], CMini3D::getOmniPosObjectSpace(), position);
    GXLightObj& omni = light[0];
    // The setter stored these on the 0 to 255 scale, already halved for a light brighter than
    // white.
    const GXColor color = {clampToByte(omniLightColorR), clampToByte(omniLightColorG), clampToByte(omniLightColorB),
                           255};
    GXInitLightColor(&omni, color);
    GXInitLightPos(&omni, position[0], position[1], position[2]);
    GXInitLightDir(&omni, 0.0f, -1.0f, 0.0f);
    GXInitLightSpot(&omni, 0.0f, GX_SP_OFF);
    if (mode == kMultiTextureOmni && omniRadius > 0.0f) {
        // With k0 = 1 - kOmniLightMinLightLevel, brightness is 1 / (k0 - d/half + 2(d/half)^2).
        // For a radius of 100, half is 50: at distance 50 the divisor is k0 + 1, and at 100 it is
        // k0 + 6. The radius test above keeps half from being zero.
        const float half = 0.5f * omniRadius;
        GXInitLightAttn(&omni, 1.0f, 0.0f, 0.0f, 1.0f - kOmniLightMinLightLevel, -1.0f / half, 2.0f / (half * half));
    } else {
        // Constant brightness at any distance, for a gobo draw outside the omni mode or a radius
        // of zero or less.
        GXInitLightDistAttn(&omni, 0.0f, 0.0f, GX_DA_OFF);
    }
    GXLoadLightObjImm(&omni, GX_LIGHT0);
    // The directional light 0 must be loaded again after this.
    directionalLightsChanged |= 1;
}

void loadDirectionalLight(int index, bool foliage)
{
    const CVector& vector = directionalLightVector[index];
    // The vector's length is the light's intensity. A component of 0.5 with length 1.5 is sent as
    // 0.5 * 1.5 * 255 = 191; with length 3 the result exceeds 255 and is clamped.
    const float length = vector.length();
    CVector direction;
    getViewLightDirection(direction, vector);
    // Foliage channels use GX_DF_NONE, so the light is not weakened by the angle to the surface;
    // about half the strength is sent instead.
    const float scale = length * (foliage ? 128.0f : 255.0f);
    const GXColor color = {clampToByte(lightR[index] * scale), clampToByte(lightG[index] * scale),
                           clampToByte(lightB[index] * scale), 255};
    GXLightObj& object = light[index];
    GXInitLightColor(&object, color);
    // Gives the light object a far-away position, which diffuse lighting uses, and a half-angle
    // vector, which specular lighting uses. One object therefore serves both channels.
    GXInitSpecularDir(&object, direction.x, direction.y, direction.z);
    GXInitLightShininess(&object, specularShininess);
    // GX light IDs are single bits, so light i has the ID 1 << i, the same bit as in the pending
    // mask and the channel light mask.
    GXLoadLightObjImm(&object, static_cast<GXLightID>(1u << index));
    directionalLightColor[index] = color;
}

// Loads what changed of the lights the draw uses; returns the light mask of its channels.
u32 setLights(const SDrawProperties& draw, bool foliage, bool force)
{
    // The omni light takes over hardware light 0, so such a draw uses no directional lights, and
    // its channels must see only that bit.
    if (draw.gobo || draw.mode == kMultiTextureOmni) {
        loadOmniLight(draw.mode);
        return GX_LIGHT0;
    }
    if (!draw.lighting) {
        return 0;
    }
    // The scale of the sent colours depends on foliage, so a change of it makes all loaded colours
    // out of date, including those of lights this draw does not use.
    if (foliage != sSent.foliage) {
        directionalLightsChanged |= kAllLights;
    }
    u32 mask = 0;
    for (int i = 0; i < kNumDirectionalLights; ++i) {
        if (!CMini3D::isLightActive(i)) {
            continue;
        }
        mask |= 1u << i;
        const CVector vector = CMini3D::getLightVector(i);
        // A forced set-up also marks lights whose vector is unchanged, because the GPU's copy can
        // no longer be relied on.
        if (vector != directionalLightVector[i] || force) {
            directionalLightVector[i] = vector;
            directionalLightsChanged |= 1u << i;
        }
    }
    for (int i = 0; i < kNumDirectionalLights; ++i) {
        // Only lights that are both active and pending are loaded. With a mask of 1 and pending
        // bits 3, light 0 is loaded and bit 2 stays pending.
        if ((mask & directionalLightsChanged & (1u << i)) != 0) {
            loadDirectionalLight(i, foliage);
        }
    }
    // Lights not used now keep their pending change for when they are.
    directionalLightsChanged &= ~mask;
    return mask;
}

SChannelSetting channel(bool enable, u8 ambientSource, u8 materialSource, u32 lightMask, u8 diffuse, u8 attenuation)
{
    return {static_cast<u8>(enable ? 1 : 0), ambientSource, materialSource, static_cast<u8>(lightMask), diffuse,
            attenuation};
}

SChannelsSetting channelsOf(const SDrawProperties& draw, u32 lightMask, bool foliage)
{
    SChannelsSetting c;
    memset(&c, 0, sizeof c);
    const SChannelSetting off = channel(false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    for (SChannelSetting& each : c.channel) {
        // Every channel starts disabled with register sources, so the cases below fill in only
        // what they use, and unused channels compare equal from draw to draw.
        each = off;
    }
    const u32 flags = draw.vertexFlags;
    const bool secondUV = (flags & kVertexFlagUV1) != 0;
    int n = 0;
    if (draw.colorChannelNeeded) {
        // Lit case: the ambient register plus the lights, times the material. For
        // kWiiVertexTypeNormalLit the material is the vertex colour, so prelit data of that type
        // is lit as well.
        if (draw.lighting && (!draw.prelit || draw.vertexType == kWiiVertexTypeNormalLit)) {
            const u8 material = draw.vertexType == kWiiVertexTypeNormalLit ? GX_SRC_VTX : GX_SRC_REG;
            c.channel[GX_COLOR0] = channel(true, GX_SRC_REG, material, lightMask, foliage ? GX_DF_NONE : GX_DF_CLAMP,
                                           GX_AF_NONE);
        } else if (draw.prelit && !secondUV) {
            // An enabled channel with no lights outputs ambient times material. Taking the ambient
            // from the vertex thus multiplies the vertex colour by the constant colour: 128 with a
            // constant of 255 stays 128.
            c.channel[GX_COLOR0] = channel(true, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        } else {
            // A disabled channel passes its material source through unchanged: the raw vertex
            // colour with a second UV set, otherwise the constant colour.
            c.channel[GX_COLOR0] = channel(false, GX_SRC_REG, secondUV ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE,
                                           GX_AF_NONE);
        }
        if (draw.useVertexAlpha) {
            // Same product as for prelit colour: vertex alpha times constant alpha. The other
            // branch outputs only one of the two.
            c.channel[GX_ALPHA0] = channel(true, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        } else {
            c.channel[GX_ALPHA0] = channel(false, GX_SRC_REG, draw.detail ? GX_SRC_VTX : GX_SRC_REG, 0, GX_DF_NONE,
                                           GX_AF_NONE);
        }
        n = 1;
    }
    // GXSetNumChans enables channels from 0 upwards, so when the draw needs no base colour the
    // light channel must move down to channel 0.
    const int second = n == 1 ? GX_COLOR1 : GX_COLOR0;
    if ((draw.gobo || draw.mode == kMultiTextureOmni) && omniRadius > 0.0f) {
        // Spot attenuation is what makes the omni light's distance falloff take effect.
        const u8 diffuse = (flags & kVertexFlagNormal) != 0 ? GX_DF_CLAMP : GX_DF_NONE;
        c.channel[second] = channel(true, GX_SRC_REG, GX_SRC_REG, lightMask, diffuse, GX_AF_SPOT);
        ++n;
    } else if (draw.specular || draw.bump) {
        // GX_AF_SPEC works out the highlight from each light's half-angle vector and shininess.
        // GX_DF_NONE keeps the diffuse angle factor out of it.
        c.channel[second] = channel(true, GX_SRC_REG, GX_SRC_REG, lightMask & 0xFF, GX_DF_NONE, GX_AF_SPEC);
        ++n;
    }
    if (draw.detail && (flags & kVertexFlagColor1) != 0 && !secondUV) {
        // Passes the second vertex colour's alpha through untouched. It belongs to the second
        // channel, so the count must be 2 even if COLOR1 itself does nothing.
        c.channel[GX_ALPHA1] = channel(false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        if (n < 2) {
            c.channel[GX_COLOR1] = off;
        }
        n = 2;
    }
    c.count = static_cast<u8>(n);
    return c;
}

void sendChannels(const SChannelsSetting& wanted, bool force)
{
    if (!force && sSent.channelsValid && memcmp(&wanted, &sSent.channels, sizeof wanted) == 0) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const SChannelSetting& c = wanted.channel[i];
        GXSetChanCtrl(static_cast<GXChannelID>(i), c.enable != 0 ? GX_TRUE : GX_FALSE,
                      static_cast<GXColorSrc>(c.ambientSource), static_cast<GXColorSrc>(c.materialSource), c.lightMask,
                      static_cast<GXDiffuseFn>(c.diffuse), static_cast<GXAttnFn>(c.attenuation));
    }
    // The count is part of the compared record, so a change of the count alone also gets here and
    // sends all four controls again.
    GXSetNumChans(wanted.count);
    sSent.channels = wanted;
    sSent.channelsValid = true;
}

void sendAmbient(const GXColor& ambient, bool force)
{
    if (!force && sSent.ambientValid && sameColor(ambient, sSent.ambient)) {
        return;
    }
    GXSetChanAmbColor(GX_COLOR0A0, ambient);
    // The second channel holds only light to be added, so its ambient is fixed at black. As it is
    // constant, comparing the first colour is enough to decide whether to send.
    GXSetChanAmbColor(GX_COLOR1A1, kOpaqueBlack);
    sSent.ambient = ambient;
    sSent.ambientValid = true;
}

void sendMaterial(const GXColor& material, bool force)
{
    if (!force && sSent.materialValid && sameColor(material, sSent.material)) {
        return;
    }
    GXSetChanMatColor(GX_COLOR0A0, material);
    GXSetChanMatColor(GX_COLOR1A1, kWhite);
    // The TEV constant 0 carries the same colour as the channel material. Both are sent together,
    // so one record covers them.
    GXSetTevKColor(GX_KCOLOR0, material);
    sSent.material = material;
    sSent.materialValid = true;
}

// Subtractive blending takes the colour premultiplied by its alpha.
GXColor materialOf(s32 flags)
{
    GXColor material = constantColor;
    // GX's subtract mode ignores the blend factors, so alpha has to be applied beforehand. A
    // component of 200 with alpha 128 becomes 200 * 128 / 255 = 100; alpha itself is left alone.
    if (blendMode == GX_BM_SUBTRACT && (flags & kRenderStateBlend) != 0) {
        material.r = static_cast<u8>(material.r * material.a / 255);
        material.g = static_cast<u8>(material.g * material.a / 255);
        material.b = static_cast<u8>(material.b * material.a / 255);
    }
    return material;
}

// The emboss shift is the normal matrix's scale: the offset in texels of the bump texture.
void loadMatrices(const CTexture* bumpTexture)
{
    Mtx normal;
    // Works on a copy, so the emboss scale does not build up in nrmMatrix from draw to draw.
    memcpy(normal, nrmMatrix[0], sizeof(Mtx));
    if (bumpTexture != nullptr && bumpTexture->width > 0) {
        // Converts texels to texture coordinates: an offset of 4 on a texture 256 wide gives 4 /
        // 256 = 0.015625. The width test above prevents a division by zero.
        const float scale = materialEmbossTexelOffset / static_cast<float>(bumpTexture->width);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                normal[r][c] *= scale;
            }
        }
    }
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadNrmMtxImm(normal, GX_PNMTX0);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXLoadTexMtxImm(texMat2x4[0], GX_TEXMTX0, GX_MTX2x4);
    reloadMatrices = false;
}

bool isSupportedMultiTextureMode(s32 mode)
{
    switch (mode) {
    case kMultiTextureNormal:
    case kMultiTextureGobo:
    case kMultiTextureOmni:
    case kMultiTextureGoboUnlessPrelit:
    case kMultiTextureDepth:
    case kMultiTextureShadow:
    case kMultiTextureSet:
    case kMultiTextureSecondUV:
    case kMultiTexturePrelitDoubled:
        return true;
    default:
        return false;
    }
}

// The SWF path: stage 0's texture times the vertex colour, nothing else.
void setSWFTextureStage()
{
    CTexture* texture = desiredTexture[kStageDiffuse];
    const u8 map = textureStageMapID[kStageDiffuse];
    // Loads when the map last held another texture or this one has no GX texture object yet.
    // lastTexture must be kept up to date here, because it stands for what the map contains.
    if (texture != nullptr && (texture != lastTexture[map] || texture->texObj == nullptr)) {
        texture->load(map, map, static_cast<GXTexWrapMode>(clampModeS[kStageDiffuse]),
                      static_cast<GXTexWrapMode>(clampModeT[kStageDiffuse]));
        lastTexture[map] = texture;
    }
    u8 stages = 1;
    if (texture != nullptr) {
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
        GXSetNumTexGens(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, map, GX_COLOR0A0);
        // A TEV stage computes d + (1 - c) * a + c * b. With a and d zero this is texture times
        // rasterised colour; the untextured case passes the rasterised colour through d instead.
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
    // With a source factor of one the blender does not apply alpha to the source colour, so a
    // second stage multiplies the colour by the rasterised alpha: 200 at alpha 128 becomes about
    // 100. Alpha passes through d unchanged.
    if (srcBlend == GX_BL_ONE && destBlend == GX_BL_INVSRCALPHA) {
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASA, GX_CC_ZERO);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
        stages = 2;
    }
    GXSetNumTevStages(stages);
}

void setSWFChannels()
{
    // Vertex colour as ambient with no lights: the output is the vertex colour times
    // constantColor, for alpha as well. These calls do not update the channel, ambient and
    // material records in sSent, so the caller has to force the next full set-up.
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_VTX, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumChans(2);
    GXSetChanAmbColor(GX_COLOR0A0, kOpaqueBlack);
    GXSetChanAmbColor(GX_COLOR1A1, kOpaqueBlack);
    GXSetChanMatColor(GX_COLOR0A0, constantColor);
    GXSetChanMatColor(GX_COLOR1A1, kWhite);
    GXSetTevKColor(GX_KCOLOR0, constantColor);
}

}  // namespace

s32 APIDLLsetSrcBlend(s32 mode)
{
    // Only stored; it reaches the GPU with the next draw set-up. Values other than 1 and 2 select
    // source alpha.
    srcBlend = mode == 1 ? GX_BL_ONE : (mode == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA);
    return 1;
}

s32 APIDLLsetDestBlend(s32 mode)
{
    // Reset on each call so that the subtract mode chosen by case 5 does not outlast the next
    // change of the destination factor.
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
        destBlend = GX_BL_ONE;
        blendMode = GX_BM_SUBTRACT;
        break;
    default:
        destBlend = GX_BL_INVSRCALPHA;
        break;
    }
    return 1;
}

s32 APIDLLsetAlphaRef(s32 reference)
{
    // The alpha test is sent from here and not by setRenderStates, so alphaCompare also serves as
    // the record of what was sent.
    if (reference == alphaCompare) {
        return 1;
    }
    alphaCompare = reference;
    if (reference > 0) {
        // The comparison is strict: with a reference of 128, alpha 128 is rejected and 129 passes.
        // The second test always passes, so the AND leaves the result to the first.
        GXSetAlphaCompare(GX_GREATER, static_cast<u8>(reference), GX_AOP_AND, GX_ALWAYS, 0);
        // Pixels the test may reject must not have written depth before texturing.
        GXSetZCompLoc(GX_FALSE);
    } else {
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_TRUE);
    }
    return 1;
}

s32 APIDLLsetZCmpFunc(s32 mode)
{
    switch (mode) {
    case 0:
        zCompare = GX_LESS;
        break;
    case 1:
        zCompare = GX_LEQUAL;
        break;
    case 3:
        zCompare = GX_GEQUAL;
        break;
    // Other modes leave the previous comparison in force.
    default:
        break;
    }
    return -1;
}

s32 APIDLLsetFog(float red, float green, float blue, float start, float end, float maximumDensity)
{
    if (maximumDensity > 0.0f) {
        enableFog = true;
        fogColor = {toByte(red), toByte(green), toByte(blue), 255};
        fogMin = start;
        // The fog rises by maximumDensity over start to end, as the renderer's own fog value does,
        // and stops there when that is below full: the TEV mixes such a fog in (wiirend_tev).
        fogMax = start + (end - start) / maximumDensity;
        // With start 100, end 1100 and density 0.5, fogMax is 2100, so at distance 1100 the fog is
        // 1000 / 2000 = 0.5, where the cap holds it. A density of 2 gives fogMax 600 and a cap of
        // 1.
        fogCap = maximumDensity < 1.0f ? maximumDensity : 1.0f;
    } else {
        // Colour and range keep their old values; the switch alone makes fogOf choose GX_FOG_NONE.
        enableFog = false;
    }
    fogModeChanged = true;
    return 1;
}

s32 APIDLLenableLighting(s32 on)
{
    enableLighting = on != 0;
    return 1;
}

s32 APIDLLsetOpacity(float opacity)
{
    constantColor.a = toByte(opacity);
    return 1;
}

s32 APIDLLsetConstantColor(float alpha, float red, float green, float blue)
{
    constantColor = {toByte(red), toByte(green), toByte(blue), toByte(alpha)};
    return 1;
}

s32 APIDLLsetAmbientLightColor(float red, float green, float blue)
{
    ambientLightColor = {toByte(red), toByte(green), toByte(blue), 255};
    return 1;
}

s32 APIDLLsetLightColor(s32 index, float red, float green, float blue)
{
    // A bad index changes nothing and returns 0. The check also protects the shift below.
    if (index < 0 || index >= kNumDirectionalLights) {
        return 0;
    }
    lightR[index] = unitClamp(red);
    lightG[index] = unitClamp(green);
    lightB[index] = unitClamp(blue);
    directionalLightsChanged |= 1u << index;
    return 1;
}

s32 APIDLLsetMaxSpecularPower(float power)
{
    if (power != specularShininess) {
        specularShininess = power;
        // Shininess is stored in each light object, so a new value makes all of them out of date.
        directionalLightsChanged |= kAllLights;
    }
    return 1;
}

s32 APIDLLsetOmniLight(float radius, float red, float green, float blue)
{
    // A light brighter than white is sent at half strength and doubled in the TEV.
    if (red > 1.0f || green > 1.0f || blue > 1.0f) {
        // All three components are halved together, which keeps the hue: red 1.6 and green 0.4
        // become 0.8 and 0.2, sent as about 204 and 51. Components above 2 are still over 1 after
        // halving and are clamped.
        omniLightScaleFactor = 1;
        red *= 0.5f;
        green *= 0.5f;
        blue *= 0.5f;
    } else {
        omniLightScaleFactor = 0;
    }
    omniRadius = radius;
    omniLightColorR = unitClamp(red) * 255.0f;
    omniLightColorG = unitClamp(green) * 255.0f;
    omniLightColorB = unitClamp(blue) * 255.0f;
    return 1;
}

s32 APIDLLsetGlow(float strength)
{
    glowStrength = static_cast<s32>(unitClamp(strength) * 255.0f);
    return 1;
}

s32 APIDLLsetMultiTextureBlend(s32 mode)
{
    multiTextureBlendMode = mode;
    if (!isSupportedMultiTextureMode(mode)) {
        GTFO("Unsupported multitexture blend mode: %d!", mode);
    }
    return 1;
}

void APIDLLselectMaterial(const CMaterialGen2* material)
{
    // Without a material the globals return to their initial values, so nothing of the previous
    // material carries over.
    if (material == nullptr) {
        materialUseVertexColor = true;
        materialUseVertexAlpha = true;
        materialUseFoliageLighting = false;
        materialEmbossTexelOffset = 4.0f;
        materialUVChannels = 0;
        return;
    }
    materialUseVertexColor = (material->flags & CMaterialGen2::kFlagVertexColor) != 0;
    materialUseVertexAlpha = (material->flags & CMaterialGen2::kFlagVertexAlpha) != 0;
    materialUseFoliageLighting = (material->flags & CMaterialGen2::kFlagFoliageLighting) != 0;
    materialEmbossTexelOffset = material->embossTexelOffset;
    materialUVChannels = material->uvChannels;
}

s32 APIDLLenableCulling(s32 mode)
{
    // Sent at once and not recorded in sSent. Modes other than 0 to 2 keep the current culling.
    switch (mode) {
    case 0:
        GXSetCullMode(GX_CULL_BACK);
        break;
    case 1:
        GXSetCullMode(GX_CULL_FRONT);
        break;
    case 2:
        GXSetCullMode(GX_CULL_NONE);
        break;
    default:
        break;
    }
    return 1;
}

s32 APIDLLenableClipping(s32 on)
{
    GXSetClipMode(on != 0 ? GX_CLIP_ENABLE : GX_CLIP_DISABLE);
    return 1;
}

s32 APIDLLsetColorWriteEnabled(bool on)
{
    // Goes through sendBlend so that the record stays true. It lasts only until the next draw
    // set-up, which sends the blend its own flags ask for.
    if (on) {
        sendBlend(blendOf(true), false);
    } else {
        sendBlend({GX_BM_LOGIC, GX_BL_ZERO, GX_BL_ONE, GX_LO_NOOP}, false);
    }
    return 1;
}

// The GPU has one switch for all colour writes: any of red, green or blue asked for turns it on.
void APIDLLsetColorWriteEnable(u32 mask)
{
    GXSetAlphaUpdate((mask & 0x1) != 0 ? GX_TRUE : GX_FALSE);
    GXSetColorUpdate((mask & 0xE) != 0 ? GX_TRUE : GX_FALSE);
}

s32 APIDLLsetFixedDestAlpha(bool on, u8 value)
{
    GXSetDstAlpha(on ? GX_TRUE : GX_FALSE, on ? value : 0);
    return 1;
}

// Applies only the rotation and scale of the model-view matrix. The direction is passed by value,
// so out may be the same variable as the argument.
void getViewLightDirection(CVector& out, CVector direction)
{
    const Mtx& m = posMatrix[0];
    out.x = m[0][0] * direction.x + m[0][1] * direction.y + m[0][2] * direction.z;
    out.y = m[1][0] * direction.x + m[1][1] * direction.y + m[1][2] * direction.z;
    out.z = m[2][0] * direction.x + m[2][1] * direction.y + m[2][2] * direction.z;
    // For exactly (0, 0, 1) the half-angle vector that GXInitSpecularDir builds would have zero
    // length and could not be normalised, so the direction is tilted slightly.
    if (out.x == 0.0f && out.y == 0.0f && out.z == 1.0f) {
        out = CVector(0.0f, 0.01f, 0.99f);
        out.normalize();
    }
}

void setRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet)
{
    // The flag is read once here and cleared only at the end, so one forced pass covers every part
    // of the set-up.
    const bool force = forceStateChanges;
    SDrawProperties draw;
    workOutDrawProperties(vertexType, packet, draw);
    const bool foliage = materialUseFoliageLighting && draw.mode == kMultiTextureNormal;
    const bool fog = (flags & kRenderStateFog) != 0;
    // Must come before setTextureStages, which builds the stages from draw as it stands after this
    // call.
    if (fog && enableFog && fogCap < 1.0f) {
        addCappedFog(draw);
    }

    sendBlend(blendOfDraw(flags), force);
    sendDepth(depthOf(flags), force);
    setTextureStages(draw);
    // The capped fog is the program's when the draw had room for it; otherwise the GPU's fog.
    sendFog(fogOf(fog && draw.fogMap == kNoTextureMap), force);
    // Must come before the channels, whose light mask is the set of lights chosen here.
    const u32 lightMask = setLights(draw, foliage, force);
    sendChannels(channelsOf(draw, lightMask, foliage), force);
    // When no base colour is needed, channel 0 may hold the omni or specular light instead. Black
    // ambient then keeps the scene's ambient out of that light.
    sendAmbient(draw.colorChannelNeeded ? ambientLightColor : kOpaqueBlack, force);
    sendMaterial(materialOf(flags), force);
    sSent.foliage = foliage;
    setVertexType(vertexType, packet);
    // The emboss scale applies only if the bump stage is really used by this draw; otherwise the
    // normal matrix is loaded as it is.
    loadMatrices(draw.used[kStageBump] ? draw.texture[kStageBump] : nullptr);
    clampModeChanged = false;
    forceStateChanges = false;
}

void setSWFRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet)
{
    // Uses blendOf directly, so kRenderStateNoColorWrite has no effect here. Fog and depth are
    // switched off whatever the flags say.
    sendBlend(blendOf((flags & kRenderStateBlend) != 0), true);
    sendFog(fogOf(false), true);
    sendDepth({0, GX_ALWAYS, 0}, true);
    setSWFTextureStage();
    setSWFChannels();
    setVertexType(vertexType, packet);
    loadMatrices(nullptr);
    clampModeChanged = false;
    // The next full set-up sends everything again.
    forceStateChanges = true;
}
