/*
 * Turns 32-bit colours into the bytes of a texture file. buildTexFile checks the texel count,
 * writes the header, and for a flat texture has textureLevels make the reduced levels; a paletted
 * type then gets one palette for all its levels, written ahead of the texels. Each level is
 * encoded in turn by the branch for the texture's type, and the tiled ones pad a level up to whole
 * tiles. The sizes that buildTexFile steps through must shrink just as textureLevels shrinks them,
 * since the levels carry no size of their own.
 */
#include "tools/lib/texture/tex_writer.h"

#include "render/texture_cache.h"
#include "render/texture_format.h"
#include "tools/lib/assets/asset_writer.h"

#include <map>

namespace {

u32 channel(u32 argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8000 gives 31 << 11
// | 32 << 5 | 0, which is 0xFC00.
u16 toRgb565(u32 c)
{
    return static_cast<u16>(((channel(c, 16) >> 3) << 11) | ((channel(c, 8) >> 2) << 5) | (channel(c, 0) >> 3));
}

// The top bit tells the two layouts apart. A fully opaque colour sets it and keeps 5 bits a
// channel; any other alpha leaves it clear and keeps 3 bits of alpha and 4 of each colour. Alpha
// 0x80 becomes 4, so black at that alpha is 0x4000.
u16 toRgb5a3(u32 c)
{
    if (channel(c, 24) == 0xFF) {
        return static_cast<u16>(0x8000 | ((channel(c, 16) >> 3) << 10) | ((channel(c, 8) >> 3) << 5) | (channel(c, 0) >> 3));
    }
    return static_cast<u16>(((channel(c, 24) >> 5) << 12) | ((channel(c, 16) >> 4) << 8) | ((channel(c, 8) >> 4) << 4) |
                            (channel(c, 0) >> 4));
}

u8 intensity(u32 c)
{
    return static_cast<u8>((channel(c, 16) + channel(c, 8) + channel(c, 0)) / 3);
}

// Walks a level in tiles of the given shape, calling put for every texel position (padding included).
template <typename Put>
void forEachTiled(s32 width, s32 height, int tileWidth, int tileHeight, Put put)
{
    // The tile counts round up, so a level 10 wide in tiles of 8 takes two tiles and put sees x up
    // to 15. The callback has to cope with positions outside the level.
    for (s32 ty = 0; ty < (height + tileHeight - 1) / tileHeight; ++ty) {
        for (s32 tx = 0; tx < (width + tileWidth - 1) / tileWidth; ++tx) {
            for (int y = 0; y < tileHeight; ++y) {
                for (int x = 0; x < tileWidth; ++x) {
                    put(tx * tileWidth + x, ty * tileHeight + y);
                }
            }
        }
    }
}

// Positions past the right or bottom edge read as 0, transparent black, which lets the tile
// writers run over the padding. Negative positions are not tested for.
u32 texelAt(const std::vector<u32>& level, s32 width, s32 height, s32 x, s32 y)
{
    return x < width && y < height ? level[static_cast<size_t>(y * width + x)] : 0;
}

// One 4x4 block of the compressed type: the brightest and darkest colours as ends, each texel the
// nearest of the four colours between them.
void putCompressedBlock(std::string& out, const std::vector<u32>& level, s32 width, s32 height, s32 bx, s32 by)
{
    // The ends start reversed so that the first texel replaces both. Colours are compared as
    // packed 565 numbers, in which red weighs most, and padding texels take part as 0.
    u16 c0 = 0;
    u16 c1 = 0xFFFF;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const u16 c = toRgb565(texelAt(level, width, height, bx + x, by + y));
            c0 = c > c0 ? c : c0;
            c1 = c < c1 ? c : c1;
        }
    }
    // A block of one colour has no distance to divide by below, so it is written here with index 0
    // for all 16 texels.
    if (c0 == c1) {
        putBig16(out, c0);
        putBig16(out, c1);
        out.append(4, '\0');
        return;
    }
    putBig16(out, c0);
    putBig16(out, c1);
    // Steps run from c0 (0) to c1 (3), but the format numbers its colours c0, c1, then the two
    // between, so the step is translated to that numbering.
    const int order[4] = {0, 2, 3, 1};
    for (int y = 0; y < 4; ++y) {
        u8 row = 0;
        for (int x = 0; x < 4; ++x) {
            const u16 c = toRgb565(texelAt(level, width, height, bx + x, by + y));
            // Rounds the texel's distance from c0 to the nearest third of the way to c1. With c0 =
            // 900, c1 = 0 and c = 600 it is (900 + 450) / 900 = 1, which is stored as index 2.
            const int step = (3 * (c0 - c) + (c0 - c1) / 2) / (c0 - c1);
            row = static_cast<u8>(row | (order[step > 3 ? 3 : step] << (6 - 2 * x)));
        }
        out.push_back(static_cast<char>(row));
    }
}

// Gives each distinct 32-bit colour the next free entry, in order of first appearance over all
// levels. Colours that averaging creates in the reduced levels count towards the limit too, and so
// do colours that become equal once cut to 16 bits. The limit may not pass 256, as an index is one
// byte.
bool buildPalette(const std::vector<std::vector<u32>>& levels, size_t limit, std::vector<u32>& palette,
                  std::map<u32, u8>& index, std::string& error)
{
    for (const std::vector<u32>& level : levels) {
        for (u32 c : level) {
            if (index.count(c) != 0) {
                continue;
            }
            if (palette.size() == limit) {
                error = "too many colours for a paletted texture";
                return false;
            }
            index[c] = static_cast<u8>(palette.size());
            palette.push_back(c);
        }
    }
    // The palette has a fixed size in the file, so unused entries are filled with 0.
    palette.resize(limit, 0);
    return true;
}

}  // namespace

std::vector<std::vector<u32>> textureLevels(const STexDesc& texture)
{
    std::vector<std::vector<u32>> levels{texture.texels};
    s32 w = texture.width;
    s32 h = texture.height;
    for (s32 l = 0; l < texture.mipCount; ++l) {
        // This refers into levels, so it must not be used after the push_back below, which may
        // move the vectors.
        const std::vector<u32>& above = levels.back();
        const s32 nw = w > 1 ? w / 2 : 1;
        const s32 nh = h > 1 ? h / 2 : 1;
        std::vector<u32> next(static_cast<size_t>(nw * nh));
        for (s32 y = 0; y < nh; ++y) {
            for (s32 x = 0; x < nw; ++x) {
                u32 sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    // Once a side has shrunk to 1 there is no second column or row, so the last
                    // one is taken twice and the divisor stays 4.
                    const s32 sx = x * 2 + (k & 1) < w ? x * 2 + (k & 1) : w - 1;
                    const s32 sy = y * 2 + (k >> 1) < h ? y * 2 + (k >> 1) : h - 1;
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += channel(above[static_cast<size_t>(sy * w + sx)], 8 * c);
                    }
                }
                next[static_cast<size_t>(y * nw + x)] =
                    (sum[3] / 4) << 24 | (sum[2] / 4) << 16 | (sum[1] / 4) << 8 | (sum[0] / 4);
            }
        }
        levels.push_back(next);
        w = nw;
        h = nh;
    }
    return levels;
}

bool isRendererTextureSide(long long side)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // The test for at least 1 is needed because 0 would pass the bit test.
    return side >= 1 && side <= kMaxTextureDimension && (side & (side - 1)) == 0;
}

STexDesc solidTexture(s32 type, s32 width, s32 height, s32 mipCount, u32 argb)
{
    STexDesc texture;
    texture.type = type;
    texture.width = width;
    texture.height = height;
    texture.mipCount = mipCount;
    texture.transparency = 0;
    texture.texels.assign(static_cast<size_t>(width * height), argb);
    return texture;
}

bool buildTexFile(const STexDesc& texture, std::string& bytes, std::string& error)
{
    const bool cube = texture.type == kTextureTypeCubeMap32Bit || texture.type == kTextureTypeWiiCubeMap8888;
    const size_t faces = cube ? 6 : 1;
    // A cube map of side 64 needs 6 x 64 x 64 = 24,576 texels. The encoders index by width and
    // height, so this must hold before they run.
    if (texture.texels.size() != faces * static_cast<size_t>(texture.width) * static_cast<size_t>(texture.height)) {
        error = "the texels do not cover the texture";
        return false;
    }
    if (cube && texture.mipCount != 0) {
        error = "the writer makes cube maps without mip levels";
        return false;
    }
    // From here on a failure leaves a partly written file in bytes, so the caller may use it only
    // after true.
    bytes.clear();
    put32(bytes, static_cast<u32>(texture.version));
    putDependencies(bytes, texture.dependencies);
    const s32 format[5] = {texture.type, texture.width, texture.height, texture.transparency, texture.mipCount};
    for (s32 value : format) {
        put32(bytes, static_cast<u32>(value));
    }
    bytes.append(8, '\0');
    if (cube) {
        for (u32 c : texture.texels) {
            put32(bytes, c);
        }
        return true;
    }
    const std::vector<std::vector<u32>> levels = textureLevels(texture);
    std::vector<u32> palette;
    std::map<u32, u8> index;
    const size_t paletteSize = texture.type == kTextureTypeGCPaletted4 ? 16 : 256;
    const bool paletted = texture.type == kTextureTypeGCPaletted24 || texture.type == kTextureTypeGCPaletted32 ||
                          texture.type == kTextureTypeGCPaletted4;
    if (paletted) {
        if (!buildPalette(levels, paletteSize, palette, index, error)) {
            return false;
        }
        for (u32 c : palette) {
            // Only the first paletted type stores 565 entries, which have no alpha; the other two
            // keep some alpha through 5A3.
            putBig16(bytes, texture.type == kTextureTypeGCPaletted24 ? toRgb565(c) : toRgb5a3(c));
        }
    }
    s32 w = texture.width;
    s32 h = texture.height;
    for (const std::vector<u32>& level : levels) {
        switch (texture.type) {
        case kTextureType32Bit:
            for (u32 c : level) {
                put32(bytes, c);
            }
            break;
        case kTextureTypeGC32Bit: {
            // A 4x4 tile takes 64 bytes, so a 6x6 level rounds up to 2 x 2 tiles, 256 bytes.
            std::string tiles(static_cast<size_t>(((w + 3) / 4) * ((h + 3) / 4) * 64), '\0');
            tileTexelsRGBA8(level.data(), w, h, reinterpret_cast<u8*>(tiles.data()));
            bytes += tiles;
            break;
        }
        case kTextureTypeGCCompressed:
            for (s32 ty = 0; ty < (h + 7) / 8; ++ty) {
                for (s32 tx = 0; tx < (w + 7) / 8; ++tx) {
                    for (int k = 0; k < 4; ++k) {
                        // The four blocks of an 8x8 tile go top left, top right, bottom left,
                        // bottom right.
                        putCompressedBlock(bytes, level, w, h, tx * 8 + (k & 1) * 4, ty * 8 + (k >> 1) * 4);
                    }
                }
            }
            break;
        case kTextureTypeGCPaletted24:
        case kTextureTypeGCPaletted32:
            forEachTiled(w, h, 8, 4, [&](s32 x, s32 y) {
                // Padding gets index 0 without a lookup, because its colour may not be in the
                // palette and operator[] would then add it to the map.
                bytes.push_back(static_cast<char>(x < w && y < h ? index[texelAt(level, w, h, x, y)] : 0));
            });
            break;
        case kTextureTypeGCPaletted4: {
            std::vector<u8> nibbles;
            forEachTiled(w, h, 8, 8, [&](s32 x, s32 y) {
                nibbles.push_back(x < w && y < h ? index[texelAt(level, w, h, x, y)] : 0);
            });
            // Two indices share a byte, the first in the high half. Tiles of 64 texels keep the
            // number of indices even, so i + 1 exists.
            for (size_t i = 0; i < nibbles.size(); i += 2) {
                bytes.push_back(static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]));
            }
            break;
        }
        case kTextureTypeGCGrayscale8:
            forEachTiled(w, h, 8, 4, [&](s32 x, s32 y) {
                bytes.push_back(static_cast<char>(intensity(texelAt(level, w, h, x, y))));
            });
            break;
        case kTextureTypeGCGrayscaleAlpha8:
            forEachTiled(w, h, 4, 4, [&](s32 x, s32 y) {
                const u32 c = texelAt(level, w, h, x, y);
                bytes.push_back(static_cast<char>(channel(c, 24)));
                bytes.push_back(static_cast<char>(intensity(c)));
            });
            break;
        default:
            error = "the writer does not know texture type " + std::to_string(texture.type);
            return false;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}
