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
    kTextureTypeRenderCubeMap = 21,
    kTextureTypeCubeMap32Bit = 24,
    kTextureTypeGCPaletted4 = 42,
    kTextureTypeWiiCubeMap8888 = 53,
    kTextureTypeGCGrayscale8 = 56,
    kTextureTypeGCGrayscaleAlpha8 = 59,
};

struct SAPITextureFormat {
    s32 type;
    s32 width;
    s32 height;
    // 1: one-bit alpha, drawn with an alpha test instead of blending; textures made in memory use 8.
    s32 transparency;
    // Levels after the first.
    s32 mipCount;
    float unusedFloat;
    u32 unusedWord;

    // Palette bytes plus the texels of every level at the type's bits per texel.
    s32 getMemorySizeInBytes() const;
};

static_assert(sizeof(SAPITextureFormat) == 28, "the format block is 28 bytes");

void SwapBytes(SAPITextureFormat& format);

struct SAPITexture {
    SAPITextureFormat format;
    void* data;
    void* opacityMap;
    void* palette;
};

// "(unknown format)" for a type without a name.
const char* getTextureTypeName(s32 type);
// The console's types, whose texels a file stores in the console's own tiled layout.
bool isConsoleNativeTextureType(s32 type);
// Lays out 32-bit texels (0xAARRGGBB, row by row) in the console's RGBA8 tiles: 4x4 texels a tile, the
// alpha-red pairs then the green-blue pairs. out holds (width / 4 rounded up) x (height / 4 rounded up)
// x 64 bytes.
void tileTexelsRGBA8(const u32* texels, s32 width, s32 height, u8* out);
