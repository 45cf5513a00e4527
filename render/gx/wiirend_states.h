// Render states of the back end: the renderer sets them one at a time (blend factors, alpha test,
// depth compare, fog, lights, colours, material flags) and the back end only records most of them.
// Every draw then calls setRenderStates, which works out what the draw needs and sends the GPU only
// what differs from what it was sent last: blend, fog, depth, texture program, lights, channels and
// colours. Matrices and the vertex format go out with every draw.
#pragma once

#include "foundation/math/vector.h"
#include "render/gx/wiirend_tev.h"
#include "sdk/gx/gx.h"

class CMaterialGen2;

// Bits of the flag word of a draw.
enum {
    kRenderStateFog = 0x8,
    kRenderStateBlend = 0x20,
    kRenderStateDepthTest = 0x40,
    kRenderStateDepthWrite = 0x80,
    kRenderStateNoColorWrite = 0x2000,
};

// Multitexture blend modes the back end knows.
enum {
    kMultiTextureNormal = 0,
    kMultiTextureGobo = 2,
    kMultiTextureOmni = 4,
    kMultiTextureGoboUnlessPrelit = 23,
    // Writes the depth of each point through the light projection as grey: black at its near plane,
    // white at its far plane. Textures, lights and vertex colours take no part.
    kMultiTextureDepth = 44,
    kMultiTextureShadow = 46,
    kMultiTextureSet = 50,
    kMultiTextureSecondUV = 66,
    kMultiTexturePrelitDoubled = 67,
};

constexpr int kNumDirectionalLights = 8;
constexpr float kOmniLightMinLightLevel = 0.0625f;

// Recorded render state.
extern s32 srcBlend;
extern s32 destBlend;
extern s32 blendMode;
extern s32 alphaCompare;
extern s32 zCompare;
extern GXColor fogColor;
extern float fogMin;
extern float fogMax;
// The strongest fog when it is below 1, which the GPU's fog cannot hold to; 1 otherwise.
extern float fogCap;
extern bool enableFog;
extern bool fogModeChanged;
extern bool enableLighting;
extern GXColor constantColor;
extern GXColor ambientLightColor;
extern float lightR[kNumDirectionalLights];
extern float lightG[kNumDirectionalLights];
extern float lightB[kNumDirectionalLights];
extern CVector directionalLightVector[kNumDirectionalLights];
extern GXColor directionalLightColor[kNumDirectionalLights];
extern GXLightObj light[kNumDirectionalLights];
extern u32 directionalLightsChanged;
extern float specularShininess;
extern float omniRadius;
extern float omniLightColorR;
extern float omniLightColorG;
extern float omniLightColorB;
extern s32 omniLightScaleFactor;
extern s32 glowStrength;
extern s32 multiTextureBlendMode;
extern bool materialUseVertexColor;
extern bool materialUseVertexAlpha;
extern bool materialUseFoliageLighting;
extern float materialEmbossTexelOffset;
extern s32 materialUVChannels;
extern bool forceStateChanges;
extern bool forceZBufferOff;

s32 APIDLLsetSrcBlend(s32 mode);
s32 APIDLLsetDestBlend(s32 mode);
s32 APIDLLsetAlphaRef(s32 reference);
s32 APIDLLsetZCmpFunc(s32 mode);
s32 APIDLLsetFog(float red, float green, float blue, float start, float end, float maximumDensity);
s32 APIDLLenableLighting(s32 on);
s32 APIDLLsetOpacity(float opacity);
s32 APIDLLsetConstantColor(float alpha, float red, float green, float blue);
s32 APIDLLsetAmbientLightColor(float red, float green, float blue);
s32 APIDLLsetLightColor(s32 index, float red, float green, float blue);
s32 APIDLLsetMaxSpecularPower(float power);
s32 APIDLLsetOmniLight(float radius, float red, float green, float blue);
s32 APIDLLsetGlow(float strength);
s32 APIDLLsetMultiTextureBlend(s32 mode);
void APIDLLselectMaterial(const CMaterialGen2* material);
s32 APIDLLenableCulling(s32 mode);
s32 APIDLLenableClipping(s32 on);
s32 APIDLLsetColorWriteEnabled(bool on);
void APIDLLsetColorWriteEnable(u32 mask);
s32 APIDLLsetFixedDestAlpha(bool on, u8 value);

void setRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet);
void setSWFRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet);
// A light direction in view space, never exactly along the view axis (no half-angle there).
void getViewLightDirection(CVector& out, CVector direction);
