#include "platform/movie/no_home_image.h"

#include "foundation/files/file_info.h"

#include <cstring>

namespace {

constexpr int kSide = 64;
constexpr int kFormatOffset = 24;
constexpr int kTexelOffset = kFormatOffset + 28;
constexpr u32 kTextureFileVersion = 7;
constexpr u32 kTypeGC32Bit = 17;
constexpr u32 kTransparencyBlended = 8;

static_assert(kTexelOffset + kSide * kSide * 4 == kNoHomeTextureBytes, "the file is its header and texels");

alignas(32) u8 sNoHomeTexture[kNoHomeTextureBytes];

void putLE32(u8* at, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<u8>(value >> (8 * i));
    }
}

// The picture: a white ring holding a small house, struck through in red, on a clear background.
void pixelAt(int x, int y, u8 rgba[4])
{
    const float dx = x - 31.5f;
    const float dy = y - 31.5f;
    const float distance2 = dx * dx + dy * dy;
    const bool ring = distance2 >= 26.0f * 26.0f && distance2 <= 30.0f * 30.0f;
    const bool roof = y >= 16 && y < 30 && (x - 32 <= y - 16) && (32 - x <= y - 16);
    const bool walls = y >= 30 && y < 46 && x >= 22 && x < 42 && !(y >= 36 && x >= 29 && x < 35);
    const bool strike = distance2 <= 30.0f * 30.0f && (x - y) * (x - y) <= 9;
    if (strike) {
        rgba[0] = 220;
        rgba[1] = 30;
        rgba[2] = 30;
        rgba[3] = 255;
    } else if (ring || roof || walls) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
    } else {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    }
}

// 32-bit texels in the console's layout: 4 x 4 tiles of 64 bytes, alpha and red pairs first, then
// green and blue pairs.
void writeTexels(u8* texels)
{
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            u8 rgba[4];
            pixelAt(x, y, rgba);
            u8* tile = texels + ((y / 4) * (kSide / 4) + x / 4) * 64;
            const int k = ((y & 3) * 4 + (x & 3)) * 2;
            tile[k] = rgba[3];
            tile[k + 1] = rgba[0];
            tile[32 + k] = rgba[1];
            tile[32 + k + 1] = rgba[2];
        }
    }
}

const u8* buildNoHomeTexture()
{
    memset(sNoHomeTexture, 0, sizeof sNoHomeTexture);
    putLE32(sNoHomeTexture, kTextureFileVersion);
    // Bytes 4 to 23: an empty build-dependency list (its 16-byte block, the ending empty name, padding).
    u8* format = sNoHomeTexture + kFormatOffset;
    putLE32(format, kTypeGC32Bit);
    putLE32(format + 4, kSide);
    putLE32(format + 8, kSide);
    putLE32(format + 12, kTransparencyBlended);
    putLE32(format + 16, 0);
    writeTexels(sNoHomeTexture + kTexelOffset);
    return sNoHomeTexture;
}

const SEmbeddedFile kEmbeddedFiles[] = {
    SEmbeddedFile(kNoHomeTextureName, buildNoHomeTexture(), kNoHomeTextureBytes, kNoHomeTextureBytes, 0),
};

// The program's embedded-file table has this one entry.
[[maybe_unused]] const bool sRegistered = [] {
    pEmbeddedFileTable = kEmbeddedFiles;
    numEmbeddedFiles = 1;
    return true;
}();

}  // namespace

const u8* noHomeTexture()
{
    return sNoHomeTexture;
}
