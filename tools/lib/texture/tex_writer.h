// Writes ".tex" texture files (version 7) from 32-bit colours, for tests and the sample disc: the linear
// 32-bit type, the 32-bit cube maps (types 24 and 53, six faces one after another, no mip levels) and the
// console's own tiled types (compressed, 32-bit, 8-bit and 4-bit paletted, 8-bit
// grey, grey with alpha).
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

struct STexDesc {
    s32 type;
    s32 width;
    s32 height;
    // Levels after the first; each is the level above reduced by two in each direction.
    s32 mipCount;
    s32 transparency;
    // 0xAARRGGBB, row by row: width x height of the first level (of each face of a cube map).
    std::vector<u32> texels;
    // Written as is instead of the version this system reads (for tests of old files).
    s32 version = 7;
    // Names of the asset's build dependencies (written, then skipped by the loader).
    std::vector<std::string> dependencies;
};

// True when the renderer takes a texture side of this many texels: a power of two from 1 to 1024.
bool isRendererTextureSide(long long side);
// The file's bytes; false with the reason when the type is not one the writer knows or the colours
// do not fit a paletted type.
bool buildTexFile(const STexDesc& texture, std::string& bytes, std::string& error);
// One flat colour.
STexDesc solidTexture(s32 type, s32 width, s32 height, s32 mipCount, u32 argb);
// The texels of every level, first level first, each reduced from the one above by averaging.
std::vector<std::vector<u32>> textureLevels(const STexDesc& texture);
