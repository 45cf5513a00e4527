// The graphics library's records. The opaque objects (texture, palette, light, FIFO) carry our own
// fields; the program only ever fills them through the library's calls and never reads them.
#pragma once

#include "sdk/gx/gx_enum.h"

// Matrices as the matrix library lays them out: rows of four, column vectors.
typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];
typedef f32 (*MtxPtr)[4];

struct GXColor {
    u8 r;
    u8 g;
    u8 b;
    u8 a;
};

struct GXColorS10 {
    s16 r;
    s16 g;
    s16 b;
    s16 a;
};

struct GXTexObj {
    void* image;
    u16 width;
    u16 height;
    u8 format;
    u8 wrapS;
    u8 wrapT;
    u8 minFilter;
    u8 magFilter;
    u8 mipmap;
    u8 edgeLod;
    u8 biasClamp;
    u8 maxAniso;
    u8 colorIndexed;
    // Levels of detail in sixteenths; the bias in thirty-seconds.
    u8 minLod;
    u8 maxLod;
    s16 lodBias;
    u32 tlut;
};

struct GXTlutObj {
    void* lut;
    u16 format;
    u16 entries;
};

struct GXLightObj {
    GXColor color;
    f32 position[3];
    f32 direction[3];
    f32 a[3];
    f32 k[3];
};

struct GXFifoObj {
    u8* base;
    u8* end;
    u32 size;
    u32 highWater;
    u32 lowWater;
    u8* readPointer;
    u8* writePointer;
    s32 count;
};

struct GXVtxDescList {
    GXAttr attr;
    GXAttrType type;
};

struct GXVtxAttrFmtList {
    GXAttr attr;
    GXCompCnt cnt;
    GXCompType compType;
    u8 frac;
};

// How a frame is rendered and shown: the video mode, the frame buffer sizes and the copy filter.
struct GXRenderModeObj {
    u32 viTVmode;
    u16 fbWidth;
    u16 efbHeight;
    u16 xfbHeight;
    u16 viXOrigin;
    u16 viYOrigin;
    u16 viWidth;
    u16 viHeight;
    u32 xFBmode;
    u8 field_rendering;
    u8 aa;
    u8 sample_pattern[12][2];
    u8 vfilter[7];
};

typedef void (*GXBreakPtCallback)();
typedef void (*GXDrawSyncCallback)(u16 token);
typedef void (*GXDrawDoneCallback)();
