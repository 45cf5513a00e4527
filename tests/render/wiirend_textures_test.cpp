// Hardware texture slots, texture files in the console's layout and render targets.
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_textures.h"
#include "render/special_textures.h"
#include "tests/render/wiirend_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Reads from a block of memory.
class CBlockInStream : public CInStream {
public:
    // The bytes are copied, so a test can pass a temporary vector and let it go while the stream
    // is still being read.
    explicit CBlockInStream(const std::vector<u8>& bytes) : mBytes(bytes) {}
    int close() override { return 0; }
    // Gives the byte as 0 to 255 and steps past it, or -1 at the end without moving, so further
    // calls keep giving -1.
    int getChar() override { return mAt < mBytes.size() ? mBytes[mAt++] : -1; }
    int getCharAt(int position) override
    {
        return position >= 0 && static_cast<size_t>(position) < mBytes.size() ? mBytes[position] : -1;
    }
    int peek() override { return mAt < mBytes.size() ? mBytes[mAt] : -1; }
    int read(void* buffer, int count) override
    {
        // Neither read nor getChar moves mAt past the size, so this subtraction cannot wrap. A
        // count larger than what is left is cut down: with 16 bytes held and 256 asked for, 16 are
        // copied and 16 is returned. The short count is the only sign of a short read, because
        // ok() still answers 1.
        const size_t left = mBytes.size() - mAt;
        const size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
        memcpy(buffer, mBytes.data() + mAt, n);
        mAt += n;
        return static_cast<int>(n);
    }
    int tell() override { return static_cast<int>(mAt); }
    int ok() override { return 1; }
    int eof() override { return mAt >= mBytes.size() ? 1 : 0; }

private:
    std::vector<u8> mBytes;
    size_t mAt = 0;
};

// Fills the descriptor by position, so the values must stay in the order in which
// SAPITextureFormat declares its fields. The mip count is passed on unclamped, which lets a test
// hand in 20 or -3.
SAPITextureFormat format(s32 type, s32 width, s32 height, s32 mips)
{
    return {type, width, height, 8, mips, 0.0f, 0};
}

// Writes the stage 0 pointer directly instead of going through a select call, so the same quad can
// show a slot of textureList or a render target. The texture is stretched over the top left 64x64
// pixels: a 16 texel wide image gets 4 pixels per texel, so pixel 10 shows texel 2 and pixel 54
// shows texel 13.
void drawScreenTexture(CTexture* texture)
{
    desiredTexture[0] = texture;
    const SD3DTLVertex vertices[4] = {{0, 0, 2, 0.5f, 0xFFFFFFFF, 0, 0, 0},
                                      {64, 0, 2, 0.5f, 0xFFFFFFFF, 0, 1, 0},
                                      {64, 64, 2, 0.5f, 0xFFFFFFFF, 0, 1, 1},
                                      {0, 64, 2, 0.5f, 0xFFFFFFFF, 0, 0, 1}};
    APIDLLquadList(kSD3DTLVertexDesc, vertices, 4, 0);
}

class WiiRendTextures : public WiiRendTest {
protected:
    void TearDown() override
    {
        // The cache is emptied while the base fixture is still up. Handles are given out from 1
        // again afterwards, which tests that expect fixed handle numbers depend on.
        APIDLLresetTextureCache();
        WiiRendTest::TearDown();
    }
};

TEST_F(WiiRendTextures, ImageSizesFollowTheTilesAndMipCountsAreClamped)
{
    struct Case {
        s32 type;
        s32 width;
        s32 height;
        s32 mips;
        s32 imageBytes;
        s32 paletteBytes;
        u16 levels;
    };
    // For type 17 a level takes 4 bytes a texel in whole 4x4 tiles: 64x64 gives 16384, its two
    // mips 4096 and 1024, and a 2x2 image still fills one 64 byte tile. Asking for 20 mips gives
    // 6, from 32x32 down to 1x1, the last three at 64 bytes each, and -3 gives none. Type 53
    // counts six faces of 256 bytes and gets no mips even though 3 are asked for.
    const Case cases[] = {
        {17, 64, 64, 2, 16384 + 4096 + 1024, 0, 2},
        {17, 2, 2, 0, 64, 0, 0},
        {11, 4, 4, 0, 32, 0, 0},
        {42, 8, 8, 0, 32, 32, 0},
        {19, 16, 16, 0, 256, 512, 0},
        {17, 64, 64, 20, 16384 + 4096 + 1024 + 256 + 64 + 64 + 64, 0, 6},
        {56, 8, 8, -3, 64, 0, 0},
        {53, 8, 8, 3, 6 * 256, 0, 0},
        {17, 1024, 1024, 0, 4 * 1024 * 1024, 0, 0},
    };
    for (const Case& c : cases) {
        const SAPITextureFormat f = format(c.type, c.width, c.height, c.mips);
        const s32 handle = APIDLLallocateTexture(&f, 0);
        // This has to be an ASSERT, since the handle is used as an index into textureList on the
        // next line.
        ASSERT_GT(handle, 0);
        const CTexture& t = textureList[handle];
        EXPECT_EQ(t.imageBytes, c.imageBytes) << "type " << c.type << " " << c.width << "x" << c.height;
        EXPECT_EQ(t.paletteBytes, c.paletteBytes) << "type " << c.type;
        EXPECT_EQ(t.mipLevels, c.levels) << "type " << c.type;
        EXPECT_NE(t.image, nullptr);
        APIDLLfreeTexture(static_cast<u32>(handle));
    }
}

TEST_F(WiiRendTextures, BadSizesAndTypesStopWithTheirMessages)
{
    // EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end the test
    // run. 2048 is beyond the 1024 that the size table above accepts, while 300 is within that
    // limit but is not a power of two.
    const SAPITextureFormat wide = format(17, 2048, 64, 0);
    EXPECT_EXIT(APIDLLallocateTexture(&wide, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CTexture::allocate - invalid texture size 2048x64!");
    const SAPITextureFormat odd = format(17, 300, 64, 0);
    EXPECT_EXIT(APIDLLallocateTexture(&odd, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "invalid texture size 300x64!");
    const SAPITextureFormat unknown = format(23, 64, 64, 0);
    EXPECT_EXIT(APIDLLallocateTexture(&unknown, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "APIDLLallocateTexture : Unsupported texture format 23!");
}

TEST_F(WiiRendTextures, HandlesStartAtOneAndOutOfRangeHandlesAreRefused)
{
    const SAPITextureFormat f = format(17, 8, 8, 0);
    EXPECT_EQ(APIDLLallocateTexture(&f, 0), 1);
    EXPECT_EQ(APIDLLallocateTexture(&f, 0), 2);
    APIDLLfreeTexture(1);
    // The freed slot 1 is handed out again although 2 is still in use, so the lowest free handle
    // is taken rather than the next unused number.
    EXPECT_EQ(APIDLLallocateTexture(&f, 0), 1);
    APIDLLresetTextureCache();
    EXPECT_EQ(APIDLLallocateTexture(&f, 0), 1);
    const s32 second = APIDLLallocateTexture(&f, 0);

    // One handle below the range and one at kMaxTextures, the first past it; stage 0 must still
    // hold null after both.
    APIDLLselectTexture(-5, 0);
    APIDLLselectTexture(kMaxTextures, 0);
    EXPECT_EQ(desiredTexture[0], nullptr);
    APIDLLselectTexture(second, 0);
    EXPECT_EQ(desiredTexture[0], &textureList[second]);
    // Stages without a GX map ignore selections.
    APIDLLselectTexture(second, 2);
    EXPECT_EQ(desiredTexture[2], nullptr);
    SAPITexture texture = {f, nullptr, nullptr, nullptr};
    EXPECT_EQ(APIDLLuploadTexture(-1, &texture), 0);
    APIDLLregisterTexture(nullptr, -1);
    EXPECT_EQ(APIDLLunregisterTexture(-1), 0);
    // The parameter is unsigned, so -1 arrives as 0xFFFFFFFF and has to be caught as too large.
    // Like the register call above it returns nothing to check: the test only needs it to come
    // back.
    APIDLLfreeTexture(static_cast<u32>(-1));
}

TEST_F(WiiRendTextures, RegisteredPalettedTextureUsesTheCallersMemory)
{
    const SAPITextureFormat f = format(19, 16, 16, 0);
    const s32 handle = APIDLLallocateTexture(&f, 1);
    // The block holds 512 bytes of palette followed by 256 bytes of indices for the 16x16 image.
    // It is aligned to 32 bytes, as GX requires of texture data.
    u8* data = static_cast<u8*>(dlmalloc_memalign(32, 512 + 256));
    APIDLLregisterTexture(data, handle);
    EXPECT_EQ(textureList[handle].palette, data);
    EXPECT_EQ(textureList[handle].image, data + 512);
    EXPECT_EQ(textureList[handle].ownsMemory, 0);
    APIDLLfreeTexture(static_cast<u32>(handle));
    // Freeing the handle must leave the registered block allocated, because the texture does not
    // own it. The test asks the heap for the block's size and then frees it itself.
    EXPECT_GT(mspace_usable_size(data), 0u);
    dlmalloc_free(data);
}

TEST_F(WiiRendTextures, ClampModeChangesAreMarkedOnce)
{
    clampModeChanged = false;
    EXPECT_EQ(APIDLLsetTextureClamp(3, 0), 1);
    EXPECT_EQ(clampModeS[0], GX_CLAMP);
    EXPECT_EQ(clampModeT[0], GX_CLAMP);
    APIDLLsetTextureClamp(0, 0);
    EXPECT_TRUE(clampModeChanged);
    EXPECT_EQ(clampModeS[0], GX_REPEAT);
    // The flag is cleared by hand so that the next call can be judged alone: setting the mode that
    // is already in force must not raise it again.
    clampModeChanged = false;
    APIDLLsetTextureClamp(0, 0);
    EXPECT_FALSE(clampModeChanged);
    // A stage far outside the table is refused with 0, where the accepted call above returned 1.
    EXPECT_EQ(APIDLLsetTextureClamp(3, 36), 0);
}

// A 16x16 C8 texture with an RGB565 palette in the console's layout: palette, then the tiles.
std::vector<u8> palettedTextureFile()
{
    // 256 palette entries of 2 bytes, then one index byte for each of the 256 texels. Only entries
    // 0 and 1 get a colour, as the image uses no others.
    std::vector<u8> bytes(512 + 256, 0);
    const u16 colors[2] = {0xF800, 0x001F};
    for (int i = 0; i < 2; ++i) {
        // The console is big-endian, so the high byte goes first: 0xF800 is stored as F8 00
        // whatever the host's byte order.
        bytes[i * 2] = static_cast<u8>(colors[i] >> 8);
        bytes[i * 2 + 1] = static_cast<u8>(colors[i]);
    }
    // Left half index 0 (red), right half index 1 (blue); C8 tiles are 8x4.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Two 8x4 tiles of 32 bytes make up a row of tiles. Texel (9, 5) lies in tile 1 * 2 +
            // 1 = 3, at byte 512 + 96 + 8 + 1 = 617, and gets index 1.
            const int tile = (y / 4) * 2 + x / 8;
            bytes[512 + tile * 32 + (y % 4) * 8 + x % 8] = x >= 8 ? 1 : 0;
        }
    }
    return bytes;
}

TEST_F(WiiRendTextures, TextureFilesInTheConsolesLayoutAreStreamedAndDrawn)
{
    const SAPITextureFormat f = format(18, 16, 16, 0);
    const s32 handle = APIDLLallocateTexture(&f, 0);
    CBlockInStream stream(palettedTextureFile());
    SAPITexture texture = {f, nullptr, nullptr, nullptr};
    loadOptimizedTextureGC(handle, &texture, stream, 18);
    // Both regions must have been taken from the stream, the palette's 512 bytes and the image's
    // 256, with nothing read beyond them.
    EXPECT_EQ(stream.tell(), 512 + 256);
    APIDLLsetTextureClamp(3, 0);
    drawScreenTexture(&textureList[handle]);
    EXPECT_TRUE(pixelIs(10, 30, 255, 0, 0, 8));
    EXPECT_TRUE(pixelIs(54, 30, 0, 0, 255, 8));

    // Each region is zeroed before the read, so a stream that ends early leaves zeros behind it.
    const SAPITextureFormat full = format(17, 8, 8, 0);
    const s32 fullHandle = APIDLLallocateTexture(&full, 0);
    CTexture& fullTexture = textureList[fullHandle];
    // Filling the image with 0xAB first makes the zeros checked below proof of the clearing, not
    // leftovers of the allocation.
    memset(fullTexture.image, 0xAB, static_cast<size_t>(fullTexture.imageBytes));
    CBlockInStream cut(std::vector<u8>(16, 0x11));
    // The image needs 256 bytes and the stream has 16, so byte 15 is the last one read and byte 16
    // the first that must be zero.
    fullTexture.upload(fullTexture.imageBytes, cut, 0);
    EXPECT_EQ(fullTexture.image[15], 0x11);
    EXPECT_EQ(fullTexture.image[16], 0);
    EXPECT_EQ(fullTexture.image[fullTexture.imageBytes - 1], 0);

    const SAPITextureFormat grey = format(56, 8, 8, 0);
    const s32 greyHandle = APIDLLallocateTexture(&grey, 0);
    // The loader is stricter than a direct upload: this image needs 64 bytes, the stream gives 10,
    // and the short read is fatal.
    EXPECT_EXIT(
        {
            CBlockInStream shortStream(std::vector<u8>(10, 0));
            loadOptimizedTextureGC(greyHandle, &texture, shortStream, 56);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Unable to read optimized texture.");
}

TEST_F(WiiRendTextures, ARegisteredTextureIsDrawnFromItsNewMemory)
{
    const SAPITextureFormat f = format(18, 16, 16, 0);
    const s32 handle = APIDLLallocateTexture(&f, 1);
    const std::vector<u8> file = palettedTextureFile();
    u8* blocks[2];
    for (u8*& block : blocks) {
        block = static_cast<u8*>(dlmalloc_memalign(32, file.size()));
        memcpy(block, file.data(), file.size());
    }
    // The second block's palette swaps red and blue.
    memcpy(blocks[1], file.data() + 2, 2);
    // Palette entries are 2 bytes wide, so the two copies put blue in entry 0 and red in entry 1.
    // The indices stay the same, and a change of colour on screen can only come from the new
    // palette.
    memcpy(blocks[1] + 2, file.data(), 2);
    APIDLLsetTextureClamp(3, 0);
    APIDLLregisterTexture(blocks[0], handle);
    drawScreenTexture(&textureList[handle]);
    EXPECT_TRUE(pixelIs(10, 30, 255, 0, 0, 8));
    // The same handle now points at other memory. The next draw must use it and not anything kept
    // from the first block.
    APIDLLregisterTexture(blocks[1], handle);
    drawScreenTexture(&textureList[handle]);
    EXPECT_TRUE(pixelIs(10, 30, 0, 0, 255, 8));
    EXPECT_TRUE(pixelIs(54, 30, 255, 0, 0, 8));
    APIDLLfreeTexture(static_cast<u32>(handle));
    for (u8* block : blocks) {
        dlmalloc_free(block);
    }
}

TEST_F(WiiRendTextures, RenderTargetIsDrawnIntoSampledAndTheScreenIsKept)
{
    // One target is asked for, so it takes slot 0, the texture that saves the frame takes slot 1
    // and the back buffer texture slot 2. The cube map count of 3 must be brought down to 0.
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextures[0] = {64, 64, 0};
    gSpecialTextures.renderCubeMapCount = 3;
    APIDLLcreateSpecialTextures();
    EXPECT_EQ(gSpecialTextures.renderCubeMapCount, 0);
    EXPECT_EQ(frameBufferSaveTextureSlot, 1);
    EXPECT_EQ(backBufferAsRenderTexture, 2);
    EXPECT_EQ(renderTextureList[0].width, 64);

    APIDLLclear(1, 0xFF00FF00);
    // Slot 1 is where the frame is saved, not a target, so drawing into it is refused.
    EXPECT_EQ(APIDLLbeginRenderToTexture(1, 0), 0);
    EXPECT_EQ(APIDLLbeginRenderToTexture(0, 0), 1);
    EXPECT_TRUE(forceZBufferOff);
    APIDLLclear(1, 0xFF0000FF);
    // A target is drawn in the screen's own frame buffer, which is why the blue can be read back
    // here and why the green beneath it has to be saved and restored.
    EXPECT_TRUE(pixelIs(10, 10, 0, 0, 255, 0));
    EXPECT_EQ(APIDLLendRenderToTexture(), 1);
    EXPECT_EQ(curRenderTextureSlot, -1);
    EXPECT_FALSE(forceZBufferOff);
    // The screen under the target is back as it was.
    EXPECT_TRUE(pixelIs(10, 10, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(63, 63, 0, 255, 0, 0));

    APIDLLselectRenderTexture(0, 0);
    ASSERT_EQ(desiredTexture[0], &renderTextureList[0]);
    drawScreenTexture(desiredTexture[0]);
    EXPECT_TRUE(pixelIs(32, 32, 0, 0, 255, 0));
    // Freed while drawn into, the target is no longer the one being drawn into.
    EXPECT_EQ(APIDLLbeginRenderToTexture(0, 0), 1);
    APIDLLfreeSpecialTextures();
    EXPECT_EQ(backBufferAsRenderTexture, -1);
    EXPECT_EQ(curRenderTextureSlot, -1);
    // Ending after the target has been freed still succeeds, and it must release the depth buffer
    // override that the begin call set.
    EXPECT_EQ(APIDLLendRenderToTexture(), 1);
    EXPECT_FALSE(forceZBufferOff);
}

// A movie texture selected while the second of two split-screen views draws begins and ends a
// target in the middle of that view.
TEST_F(WiiRendTextures, EndingATargetPutsBackTheViewportItBeganIn)
{
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextures[0] = {64, 64, 0};
    APIDLLcreateSpecialTextures();
    APIDLLclear(1, 0xFF00FF00);
    // The right half of the screen is set so that a restore to the full screen or to the target's
    // own 64x64 would show up in the checks below.
    APIDLLsetViewport(PIXX / 2, 0, PIXX / 2, PIXY);
    ASSERT_EQ(APIDLLbeginRenderToTexture(0, 0), 1);
    APIDLLclear(1, 0xFF0000FF);
    APIDLLendRenderToTexture();
    EXPECT_EQ(logicalWinX1, PIXX / 2);
    EXPECT_EQ(logicalWinY1, 0);
    EXPECT_EQ(logicalWinXS, PIXX / 2);
    EXPECT_EQ(logicalWinYS, PIXY);
    // The frame under the target came back where it was taken from, the whole screen's top left.
    EXPECT_TRUE(pixelIs(10, 10, 0, 255, 0, 0));
    // The viewport is global state, so the whole screen is set again before the test ends.
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    APIDLLfreeSpecialTextures();
}

TEST_F(WiiRendTextures, MoreRenderTexturesThanTheTableHoldsStop)
{
    gSpecialTextures.renderTextureCount = 15;
    for (int i = 0; i < 15; ++i) {
        gSpecialTextures.renderTextures[i] = {32, 32, 0};
    }
    EXPECT_EXIT(APIDLLcreateSpecialTextures(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unsupported render texture count 15");
    // The fatal exit happened in the child process, so this process still holds the count of 15
    // and has to clear it for later tests.
    gSpecialTextures.renderTextureCount = 0;
}

}  // namespace
