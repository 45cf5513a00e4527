// Everything the graphics library has been told, as one record. Tests and the host read it through
// gx_host.h; the library's own files change it.
#pragma once

#include "sdk/gx/gx_struct.h"

namespace sdk::gx {

// The embedded frame buffer is fixed in size; render modes use a part of it.
constexpr int kEfbWidth = 640;
constexpr int kEfbHeight = 528;
constexpr int kTlutSlots = 20;
constexpr int kTlutMaxEntries = 1024;

struct AttrFormat {
    u8 count;
    u8 type;
    u8 frac;
};

struct ArrayRef {
    const u8* base;
    u8 stride;
};

// Channels by GXChannelID order: COLOR0, COLOR1, ALPHA0, ALPHA1.
struct ChannelControl {
    bool enable;
    u8 ambientSource;
    u8 materialSource;
    u32 lightMask;
    u8 diffuse;
    u8 attenuation;
};

struct TexGen {
    u8 type;
    u8 source;
    u32 matrix;
    bool normalize;
    u32 postMatrix;
};

struct TevStage {
    u8 coord;
    u16 map;
    u8 channel;
    u8 colorIn[4];
    u8 alphaIn[4];
    u8 colorOp;
    u8 colorBias;
    u8 colorScale;
    bool colorClamp;
    u8 colorOut;
    u8 alphaOp;
    u8 alphaBias;
    u8 alphaScale;
    bool alphaClamp;
    u8 alphaOut;
    u8 kColorSel;
    u8 kAlphaSel;
    u8 rasterSwap;
    u8 textureSwap;
    bool direct;
};

struct TexMap {
    GXTexObj object;
    bool loaded;
};

// Palettes are copied into texture memory when loaded, as the console does.
struct Tlut {
    u16 entries[kTlutMaxEntries];
    u8 format;
    u16 count;
    bool loaded;
};

struct Viewport {
    f32 left;
    f32 top;
    f32 width;
    f32 height;
    f32 nearZ;
    f32 farZ;
};

struct Rect {
    u32 left;
    u32 top;
    u32 width;
    u32 height;
};

struct State {
    // FIFO and synchronisation.
    GXFifoObj* cpuFifo;
    GXFifoObj* gpFifo;
    void* breakPoint;
    bool breakPointArmed;
    GXBreakPtCallback breakPointCallback;
    GXDrawSyncCallback drawSyncCallback;
    GXDrawDoneCallback drawDoneCallback;
    u16 drawSyncToken;

    // Vertices.
    u8 vtxDesc[GX_VA_MAX_ATTR];
    AttrFormat vtxAttrFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    ArrayRef arrays[GX_VA_MAX_ATTR];
    u8 lineWidth;
    u8 lineTexOffset;
    u8 pointSize;
    u8 pointTexOffset;

    // Transform: the matrix memories are addressed by row, as the ids are.
    f32 posMatrices[64][4];
    f32 nrmMatrices[32][3];
    f32 postMatrices[64][4];
    u32 currentMatrix;
    u8 projectionType;
    f32 projection[6];
    Viewport viewport;
    bool viewportJitter;
    u32 viewportField;
    Rect scissor;
    s32 scissorOffsetX;
    s32 scissorOffsetY;
    u8 clipMode;
    u8 cullMode;

    // Lighting.
    u8 numChans;
    ChannelControl channels[4];
    GXColor ambientColor[2];
    GXColor materialColor[2];
    GXLightObj lights[8];

    // Texture coordinates and textures.
    u8 numTexGens;
    TexGen texGens[GX_MAX_TEXCOORD];
    TexMap maps[GX_MAX_TEXMAP];
    Tlut tluts[kTlutSlots];

    // Texture environment.
    u8 numTevStages;
    TevStage tev[GX_MAX_TEVSTAGE];
    GXColorS10 tevRegisters[GX_MAX_TEVREG];
    GXColor kColors[GX_MAX_KCOLOR];
    u8 swapTables[GX_MAX_TEVSWAP][4];
    u8 numIndStages;

    // Pixel processing.
    u8 alphaComp0;
    u8 alphaRef0;
    u8 alphaOp;
    u8 alphaComp1;
    u8 alphaRef1;
    bool zCompareBeforeTexturing;
    bool zEnable;
    u8 zFunction;
    bool zUpdate;
    u8 blendMode;
    u8 blendSource;
    u8 blendDestination;
    u8 logicOp;
    bool colorUpdate;
    bool alphaUpdate;
    bool dstAlphaEnable;
    u8 dstAlpha;
    u8 fogType;
    f32 fogStart;
    f32 fogEnd;
    f32 fogNear;
    f32 fogFar;
    GXColor fogColor;
    bool dither;
    u8 pixelFormat;
    u8 depthFormat;

    // Copies.
    Rect dispCopySource;
    u16 dispCopyWidth;
    u16 dispCopyHeight;
    f32 dispCopyYScale;
    bool copyAntiAlias;
    u8 samplePattern[12][2];
    bool copyVerticalFilter;
    u8 verticalFilter[7];
    u8 copyGamma;
    GXColor copyClearColor;
    u32 copyClearDepth;
    Rect texCopySource;
    u16 texCopyWidth;
    u16 texCopyHeight;
    u32 texCopyFormat;
    bool texCopyMipmap;
};

}  // namespace sdk::gx
