// The renderer's description of a texture, as the back end receives it and as ".tex" files store it.
#pragma once

#include "sdk/types.h"

// Texture types the console back end handles (the renderer names every other one too).
enum ETextureType {
    kTextureTypePaletted24 = 1,
    kTextureType8BitOpacityMap = 2,
    kTextureType32Bit = 3,
    kTextureType16Bit565 = 4,
    kTextureTypePaletted32 = 8,
    kTextureTypeGCCompressed = 11,
    kTextureTypeGC32Bit = 17,
    kTextureTypeGCPaletted24 = 18,
    kTextureTypeGCPaletted32 = 19,
    kTextureTypeRenderTexture = 20,
    kTextureTypeGCPaletted4 = 42,
    kTextureTypeWiiCubeMap8888 = 53,
    kTextureTypeGCGrayscale8 = 56,
    kTextureTypeGCGrayscaleAlpha8 = 59,
};

struct SAPITextureFormat {
    s32 type;
    s32 width;
    s32 height;
    s32 transparency;
    s32 mipCount;
    float unusedFloat;
    u32 unusedWord;
};

static_assert(sizeof(SAPITextureFormat) == 28, "the format block is 28 bytes");

struct SAPITexture {
    SAPITextureFormat format;
    void* data;
    void* opacityMap;
    void* palette;
};
