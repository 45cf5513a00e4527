/*
 * Answers questions about a texture from its type number and turns rows of 32-bit texels into the
 * console's tiles. The type is the common key: it indexes the name table and selects the case in
 * the switches, so a new type has to be entered in each one that concerns it. The memory size
 * joins two of these lookups, bits per texel with palette bytes and whether there are six faces.
 * No state is kept between calls, so they need no order.
 */
#include "render/texture_format.h"

#include "foundation/math/byte_order.h"

#include <cstring>

namespace {

// The position is the type number, so the null entries must stay to keep later names in place;
// index 17 has to remain "GC 32-bit".
const char* const kTypeNames[] = {
    nullptr,
    "paletted (24)",
    "8-bit w/ opac map",
    "32-bit",
    "16-bit (565)",
    "16-bit (4444)",
    "PS2 paletted (24)",
    "PS2 32-bit",
    "paletted (32)",
    "PS2 paletted (32)",
    "PS2 paletted (4)",
    "GC compressed",
    "XBOX DXT3",
    "XBOX paletted (24)",
    "XBOX paletted (32)",
    "XBOX 32-bit",
    nullptr,
    "GC 32-bit",
    "GC paletted (24)",
    "GC paletted (32)",
    "Render texture",
    "Render cube map",
    "XBOX2 32-bit",
    "Win32 DXT3",
    "Cube map 32-bit",
    "XBOX cube map paletted (24)",
    "XBOX2 DXT3",
    "XBOX2 cube map 8888",
    "XBOX2 DXN",
    "PSP 32-bit",
    "PSP 16-bit",
    "PSP 16-bit+alpha",
    "PSP DXT3",
    "PSP Paletted (32)",
    "PSP Paletted (24)",
    "PSP paletted (4)",
    nullptr,
    "PS3 DXT3",
    "PS3 cube map 8888",
    "PS3 32-bit",
    "XBOX2 DXT1",
    nullptr,
    "GC paletted (4)",
    "Win32 DXT1",
    "PS3 DXT1",
    nullptr,
    nullptr,
    "Win32 XY Normal Map",
    "XBOX2 XY Normal Map",
    "PS3 XY Normal Map",
    "Win32 DXT5",
    "XBOX2 DXT5",
    "PS3 DXT5",
    "Wii cube map 8888",
    "XBOX2 cube map DXT1",
    "8-bit Grayscale",
    "GC 8-bit Grayscale",
    "XBOX2 YUY2 Little Endian Linear",
    "XBOX2 cube map 8888 lin",
    "GC 8-bit Grayscale+Alpha",
};

const int kTypeNameCount = static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0]);

struct STypeSize {
    s32 bitsPerTexel;
    s32 paletteBytes;
};

// Palette bytes are separate from the texel bits because they are paid once per texture. An
// unlisted type gives zeros, which makes its computed size 0.
STypeSize typeSize(s32 type)
{
    switch (type) {
    case 1: case 8: case 13: case 14: case 25: case 33: case 34:
        return {8, 1024};
    case 2:
        return {16, 1024};
    case 3: case 7: case 15: case 17: case 24: case 29: case 53:
        return {32, 0};
    case 4: case 5: case 30: case 31: case 47: case 59:
        return {16, 0};
    case 11: case 43:
        return {4, 0};
    case 12: case 23: case 32: case 50: case 55: case 56:
        return {8, 0};
    case 18: case 19:
        return {8, 512};
    case 35:
        return {4, 64};
    case 42:
        return {4, 32};
    default:
        return {0, 0};
    }
}

bool isCubeType(s32 type)
{
    switch (type) {
    case 21: case 24: case 25: case 27: case 38: case 53: case 54: case 58:
        return true;
    default:
        return false;
    }
}

}  // namespace

s32 SAPITextureFormat::getMemorySizeInBytes() const
{
    // A 64x64 texture of type 8 with mipCount 2 has 4096 + 1024 + 256 = 5376 texels at 8 bits,
    // plus 1024 palette bytes: 6400. The sum is kept in 64 bits until the final cast.
    const STypeSize size = typeSize(type);
    s64 texels = 0;
    s64 level = static_cast<s64>(width) * height;
    for (s32 i = 0; i <= mipCount; ++i) {
        texels += level;
        level /= 4;
    }
    // Six faces multiply the texels but not the palette.
    if (isCubeType(type)) {
        texels *= 6;
    }
    return static_cast<s32>(size.paletteBytes + texels * size.bitsPerTexel / 8);
}

// The two unused fields keep their byte order. A second call undoes the first.
void SwapBytes(SAPITextureFormat& format)
{
    SwapBytes(format.type);
    SwapBytes(format.width);
    SwapBytes(format.height);
    SwapBytes(format.transparency);
    SwapBytes(format.mipCount);
}

const char* getTextureTypeName(s32 type)
{
    if (type < 0 || type >= kTypeNameCount || kTypeNames[type] == nullptr) {
        return "(unknown format)";
    }
    return kTypeNames[type];
}

bool isConsoleNativeTextureType(s32 type)
{
    switch (type) {
    case kTextureTypeGCCompressed:
    case kTextureTypeGC32Bit:
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
    case kTextureTypeGCPaletted4:
    case kTextureTypeGCGrayscale8:
    case kTextureTypeGCGrayscaleAlpha8:
        return true;
    default:
        return false;
    }
}

void tileTexelsRGBA8(const u32* texels, s32 width, s32 height, u8* out)
{
    const s32 tilesX = (width + 3) / 4;
    const s32 tilesY = (height + 3) / 4;
    // Clearing first gives the padding texels of partly covered edge tiles the value zero; a width
    // of 5 takes two tiles across.
    memset(out, 0, static_cast<size_t>(tilesX) * tilesY * 64);
    for (s32 y = 0; y < height; ++y) {
        for (s32 x = 0; x < width; ++x) {
            const u32 c = texels[y * width + x];
            u8* tile = out + ((y / 4) * tilesX + x / 4) * 64;
            // Byte offset of the texel's pair within each 32-byte half. At width 8, texel (5, 2)
            // falls in tile 1 with k = 18, so alpha and red go to bytes 82 and 83, green and blue
            // to 114 and 115.
            const s32 k = ((y % 4) * 4 + x % 4) * 2;
            tile[k] = static_cast<u8>(c >> 24);
            tile[k + 1] = static_cast<u8>(c >> 16);
            tile[32 + k] = static_cast<u8>(c >> 8);
            tile[32 + k + 1] = static_cast<u8>(c);
        }
    }
}
