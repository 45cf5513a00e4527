/*
 * Builds the banner that accompanies a save and puts it in the home directory. The entry point
 * first weighs the room for save and banner together, and makes a banner only when none exists.
 * Pictures come from a texture block embedded in a TGA file, else from raw pixels converted here,
 * else from a plain fill. The finished structure is then laid out as big-endian bytes and handed
 * to the replacing write. A flag for this run spares a second write while the file is still there.
 */
#include "platform/save/save_banner.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/big_endian.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_helpers.h"

#include <cstring>

namespace {

constexpr int kTgaHeaderBytes = 18;
constexpr int kTgaPrefixBytes = 38;
constexpr int kTgaFirstBlockOffset = 34;
constexpr int kTgaBlockHeaderBytes = 12;
constexpr const char kTextureBlockTag[8] = {'n', 'w', '4', 'r', '_', 't', 'x', 'd'};
constexpr int kTileSize = 4;
// "Sizzlebrook" in UTF-16.
const u16 kBannerTitle[] = {'S', 'i', 'z', 'z', 'l', 'e', 'b', 'r', 'o', 'o', 'k', 0};
const u16 kBannerSubtitle[] = {0};

// Set once a banner was written in this run.
bool sBannerWritten = false;

// Fields are copied one at a time because two of the 16-bit values sit at odd offsets, 3 and 5.
// They arrive in the file's little-endian order, so FixBytes must run once, after the last copy:
// width 192 is stored as C0 00, which a big-endian load sees as 0xC000 until it is swapped to
// 0x00C0.
void readTgaHeader(const u8* bytes, TGAHeader& header)
{
    header.idLength = bytes[0];
    header.colorMapType = bytes[1];
    header.imageType = bytes[2];
    memcpy(&header.colorMapStart, bytes + 3, 2);
    memcpy(&header.colorMapLength, bytes + 5, 2);
    header.colorMapDepth = bytes[7];
    memcpy(&header.xOrigin, bytes + 8, 2);
    memcpy(&header.yOrigin, bytes + 10, 2);
    memcpy(&header.width, bytes + 12, 2);
    memcpy(&header.height, bytes + 14, 2);
    header.bitsPerPixel = bytes[16];
    header.descriptor = bytes[17];
    FixBytes(header);
}

// Takes bytes in the order red, green, blue, alpha and keeps the top five bits of each colour. Any
// non-zero alpha sets the top bit, so degrees of transparency are lost. For 255, 128, 8, 255 the
// parts are 0x8000, 0x7C00, 0x0200 and 1, giving 0xFE01.
u16 toRGB5A3(const u8* pixel)
{
    const u16 alpha = pixel[3] != 0 ? 0x8000 : 0;
    return static_cast<u16>(alpha | ((pixel[0] >> 3) << 10) | ((pixel[1] >> 3) << 5) | (pixel[2] >> 3));
}

void deleteInHome(const char* name)
{
    enterNandHomeDir();
    const s32 result = NANDDelete(name);
    if (result != NAND_RESULT_OK && result != NAND_RESULT_NOEXISTS) {
        checkNandErrors(result);
    }
}

}  // namespace

void FixBytes(TGAHeader& header)
{
    SwapBytes(header.colorMapStart);
    SwapBytes(header.colorMapLength);
    SwapBytes(header.xOrigin);
    SwapBytes(header.yOrigin);
    SwapBytes(header.width);
    SwapBytes(header.height);
}

// Returns the number of bytes copied, or -1. The texture is copied as stored, with no conversion,
// so it must already be in the console's format.
int getTgaTexData(const char* name, char* dest, unsigned int size)
{
    CInStreamFile file;
    if (file.open(name, kFileModeBinary) == 0) {
        return -1;
    }
    u8 prefix[kTgaPrefixBytes];
    if (file.read(prefix, kTgaPrefixBytes) != kTgaPrefixBytes) {
        return -1;
    }
    TGAHeader header;
    readTgaHeader(prefix, header);
    const u32 first = readBigEndian32(prefix + kTgaFirstBlockOffset);
    // The offset is checked before the cast because a larger value would turn negative as an int.
    if (first > 0x7FFFFFFFu || file.seek(static_cast<int>(first), 0) <= 0) {
        return -1;
    }
    for (;;) {
        u8 block[kTgaBlockHeaderBytes];
        if (file.read(block, kTgaBlockHeaderBytes) != kTgaBlockHeaderBytes) {
            return -1;
        }
        if (memcmp(block, kTextureBlockTag, sizeof(kTextureBlockTag)) == 0) {
            break;
        }
        // A block shorter than its own header would make the walk go backwards forever.
        const u32 length = readBigEndian32(block + 8);
        if (length < kTgaBlockHeaderBytes || length - kTgaBlockHeaderBytes > 0x7FFFFFFFu) {
            return -1;
        }
        // The block length includes the 12 bytes already read, so only the rest is skipped: a
        // length of 44 moves 32 bytes on.
        if (file.seek(static_cast<int>(length - kTgaBlockHeaderBytes), 1) <= 0) {
            return -1;
        }
    }
    const int read = file.read(dest, static_cast<int>(size));
    return read < 0 ? -1 : read;
}

// The output size selects the dimensions, and any other size is refused. Input has four bytes a
// pixel and output two, so a 192 by 64 picture needs a file of exactly 49,152 bytes. Success is 0
// here, not a byte count; callers may test only for a negative result.
int getARGBTexData(const char* name, char* dest, unsigned int size)
{
    int width = 0;
    int height = 0;
    if (size == NAND_BANNER_TEXTURE_SIZE) {
        width = 192;
        height = 64;
    } else if (size == NAND_BANNER_ICON_SIZE) {
        width = 48;
        height = 48;
    } else {
        return -1;
    }
    const int fileSize = width * height * 4;
    CInStreamFile file;
    if (file.open(name, kFileModeBinary) == 0) {
        return -1;
    }
    // A picture of another size would be read past its end.
    if (file.getFileSize() != fileSize) {
        return -1;
    }
    u8* pixels = static_cast<u8*>(dlmalloc_malloc(static_cast<size_t>(fileSize)));
    if (pixels == nullptr) {
        return -1;
    }
    if (file.read(pixels, fileSize) != fileSize) {
        dlmalloc_free(pixels);
        return -1;
    }
    file.close();
    u8* out = reinterpret_cast<u8*>(dest);
    // The texture format stores 4 by 4 tiles, each row by row, while the source is in plain rows.
    // In the 192-wide picture, pixel x 5, y 2 is read from byte 1556 and lands in the second tile
    // at 32 + 9 * 2 = 50. Both dimensions are multiples of four, so no tile reaches past an edge.
    for (int tileY = 0; tileY < height; tileY += kTileSize) {
        for (int tileX = 0; tileX < width; tileX += kTileSize) {
            for (int y = tileY; y < tileY + kTileSize; ++y) {
                for (int x = tileX; x < tileX + kTileSize; ++x) {
                    writeBigEndian16(out, toRGB5A3(pixels + (y * width + x) * 4));
                    out += 2;
                }
            }
        }
    }
    dlmalloc_free(pixels);
    return 0;
}

// The caller owns the result and releases it with dlmalloc_free. Missing pictures are not an
// error.
NANDBanner* createBannerInMemory()
{
    NANDBanner* banner = static_cast<NANDBanner*>(dlmalloc_memalign(32, sizeof(NANDBanner)));
    if (banner == nullptr) {
        GTFO("Out of memory!");
    }
    NANDInitBanner(banner, 0, kBannerTitle, kBannerSubtitle);
    const CAllowDiskAccess allow;
    char* picture = reinterpret_cast<char*>(banner->bannerTexture);
    if (getTgaTexData("banner.tga", picture, NAND_BANNER_TEXTURE_SIZE) < 0 &&
        getARGBTexData("banner.raw", picture, NAND_BANNER_TEXTURE_SIZE) < 0) {
        // As 16-bit texels, 0xFFFF is opaque white.
        memset(picture, 0xFF, NAND_BANNER_TEXTURE_SIZE);
    }
    char* icon = reinterpret_cast<char*>(banner->iconTexture[0]);
    if (getTgaTexData("icon.tga", icon, NAND_BANNER_ICON_SIZE) < 0 &&
        getARGBTexData("icon.raw", icon, NAND_BANNER_ICON_SIZE) < 0) {
        memset(icon, 0xFF, NAND_BANNER_ICON_SIZE);
    }
    banner->iconSpeed &= static_cast<u16>(~3u);
    banner->flag |= kBannerFlagSet;
    return banner;
}

// The caller's buffer must hold kBannerFileSize bytes. Clearing it first gives zeros wherever no
// field is written. Numbers and text go through the big-endian writers, while the textures are
// already in file order and are copied whole. Only the first icon is stored.
void serialiseBanner(const NANDBanner& banner, u8* out)
{
    memset(out, 0, kBannerFileSize);
    writeBigEndian32(out, banner.signature);
    writeBigEndian32(out + 4, banner.flag);
    writeBigEndian16(out + 8, banner.iconSpeed);
    memcpy(out + 10, banner.reserved, sizeof(banner.reserved));
    u8* text = out + 32;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < NAND_BANNER_TITLE_MAX; ++i) {
            writeBigEndian16(text, banner.comment[line][i]);
            text += 2;
        }
    }
    memcpy(out + 160, banner.bannerTexture, NAND_BANNER_TEXTURE_SIZE);
    memcpy(out + 160 + NAND_BANNER_TEXTURE_SIZE, banner.iconTexture[0], NAND_BANNER_ICON_SIZE);
}

bool CNAND::createBanner(const NANDBanner* banner)
{
    // The flag alone is not enough: a banner deleted during this run has to be written again.
    if (sBannerWritten && doesStorageDeviceFileExist(kBannerFileName)) {
        return true;
    }
    const u32 blocks = nandBlocksFor(alignTo(kBannerFileSize + kFileHeaderSize, 32));
    if (checkNandSpace(blocks, 1) != 0) {
        return false;
    }
    u8* bytes = static_cast<u8*>(dlmalloc_memalign(32, kBannerFileSize));
    if (bytes == nullptr) {
        GTFO("Out of memory!");
    }
    serialiseBanner(*banner, bytes);
    enterNandHomeDir();
    const bool written = writeNandFileReplacing(kBannerFileName, bytes, kBannerFileSize) == 0;
    dlmalloc_free(bytes);
    // Set only after success, so a failed write is tried again on the next call.
    if (written) {
        sBannerWritten = true;
    }
    return written;
}

// True means the file was found and a delete was attempted; false means there was nothing to
// delete.
bool deleteBannerFile()
{
    if (!doesStorageDeviceFileExist(kBannerFileName)) {
        return false;
    }
    deleteInHome(kBannerFileName);
    return true;
}

// Prepares for a save but does not write it: the name serves only to measure the old file.
int createInitialBannerAndSaveGame(int size, const char* name)
{
    // Nothing is deleted: the old save stays until the new one has been written in its place, and a
    // banner that is already there is kept.
    u32 saveLength = 0;
    u32 bannerLength = 0;
    const bool saveExists = nandFileLength(name, saveLength);
    const bool bannerExists = nandFileLength(kBannerFileName, bannerLength);
    const u32 saveBlocks = nandBlocksFor(alignTo(static_cast<u32>(size), 32) + kFileHeaderSize);
    const u32 bannerBlocks = bannerExists ? 0 : 2;
    const u32 freed = saveExists ? nandBlocksFor(saveLength) : 0;
    // Blocks of the old save count against the need, and the comparison keeps the unsigned
    // subtraction from wrapping. Needing 2 for the save and 2 for a banner with 2 freed asks for
    // 2; needing 2 with 5 freed asks for 0.
    const u32 blocks = saveBlocks + bannerBlocks > freed ? saveBlocks + bannerBlocks - freed : 0;
    const u32 files = (saveExists ? 0u : 1u) + (bannerExists ? 0u : 1u);
    const int room = checkNandSpace(blocks, files);
    // Only a definite lack of room stops here; other failures of the check do not.
    if (room == kStorageErrorNoRoomBlocks || room == kStorageErrorNoRoomFiles) {
        return room;
    }
    if (!bannerExists) {
        NANDBanner* banner = createBannerInMemory();
        nand.createBanner(banner);
        dlmalloc_free(banner);
    }
    return 0;
}
