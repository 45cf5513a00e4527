// The render state the back end records for the next draw, the engine's texture stages, and the
// per-draw GX set-up. The set-up here is a plain one (blending, depth, stage 0's texture times the
// lit vertex colour) that the device, texture and geometry code relies on; the full set-up with its
// cache, lights and multitexture programs replaces it.
#pragma once

#include "sdk/gx/gx.h"

class CTexture;
struct SGCPacketHeader;

// Bits of the flag word of a draw.
enum {
    kRenderStateFog = 0x8,
    kRenderStateBlend = 0x20,
    kRenderStateDepthTest = 0x40,
    kRenderStateDepthWrite = 0x80,
    kRenderStateNoColorWrite = 0x2000,
};

// Recorded render state.
extern s32 srcBlend;
extern s32 destBlend;
extern s32 blendMode;
extern s32 alphaCompare;
extern s32 zCompare;
extern GXColor fogColor;
extern float fogMin;
extern float fogMax;
extern bool enableFog;
extern bool fogModeChanged;
extern bool enableLighting;
extern GXColor constantColor;
extern GXColor ambientLightColor;
extern u32 directionalLightsChanged;
extern s32 multiTextureBlendMode;
extern bool forceStateChanges;
extern bool forceZBufferOff;

// The engine's 36 texture stages and the eight GX texture maps behind them.
constexpr int kNumEngineTextureStages = 36;
constexpr u8 kNoTextureMap = 0xFF;
extern u8 textureStageMapID[kNumEngineTextureStages];
extern CTexture* desiredTexture[kNumEngineTextureStages];
extern u8 clampModeS[kNumEngineTextureStages];
extern u8 clampModeT[kNumEngineTextureStages];
extern bool clampModeChanged;
extern CTexture* lastTexture[GX_MAX_TEXMAP];
extern u8 lastStageTexmap[kNumEngineTextureStages];

// Every stage without a map and clamped, then the fixed stage-to-map assignment; nothing selected.
void setupTextureStageMaps();

s32 APIDLLsetSrcBlend(s32 mode);
s32 APIDLLsetDestBlend(s32 mode);
s32 APIDLLsetConstantColor(float alpha, float red, float green, float blue);
s32 APIDLLenableLighting(s32 on);

void setRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet);
void setSWFRenderStates(s32 flags, s32 vertexType, const SGCPacketHeader* packet);
