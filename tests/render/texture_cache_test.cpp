// The texture cache: slots and handles, ".tex" files of every type the back end takes, first-level
// skipping and the report, memory and streaming textures.
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "tests/render/render_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Colours are written as alpha, red, green, blue from the top byte down; the pixel checks mask the
// alpha away.
const u32 kRed = 0xFFFF0000u;
const u32 kBlue = 0xFF0000FFu;

// Offsets in a file written with no dependencies: version, the 21-byte list padded to 24, the format.
const size_t kFormatOffset = 24;

// Left half one colour, right half another.
STexDesc twoColourTexture(s32 type, s32 size, u32 left, u32 right)
{
    // Starts with a square in the left colour and no further mip levels, then overwrites the right
    // half row by row. For size 16 that is columns 8 to 15.
    STexDesc texture = solidTexture(type, size, size, 0, left);
    for (s32 y = 0; y < size; ++y) {
        for (s32 x = size / 2; x < size; ++x) {
            texture.texels[static_cast<size_t>(y * size + x)] = right;
        }
    }
    return texture;
}

// Writes the value low byte first whatever the host's byte order: 12 becomes 0C 00 00 00. The
// caller must make sure that offset + 4 lies within the string, since indexing does not check it.
void patch32(std::string& bytes, size_t offset, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

class TextureCacheTest : public RenderTest {
protected:
    // The flag is global and changes how later textures load, so it is cleared even when the test
    // that set it stopped early.
    void TearDown() override
    {
        gForceSkipFirstMIP = false;
        RenderTest::TearDown();
    }

    // Returns the result of the load and copies out the error text if asked. Warnings are dropped
    // here, so a test that wants them calls cacheTexture itself.
    bool cache(textureStruct& handle, std::string* message = nullptr)
    {
        String error;
        CStrList warnings;
        const bool cached = CMini3D::cacheTexture(&handle, error, warnings);
        if (message != nullptr) {
            *message = static_cast<const char*>(error);
        }
        return cached;
    }
};

TEST_F(TextureCacheTest, ANameDifferingInCaseReusesTheSlotAndAStaticTextureIsReadOnce)
{
    writeTexture("brick.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed));
    textureStruct first;
    // The handle carries the ".tga" name while the file on the disc ends in ".tex"; loading swaps
    // the extension and looks in the art folder, as the error text further down shows.
    first.setName("Brick.tga");
    ASSERT_TRUE(cache(first));
    const s32 used = slotCountUsed;
    // With the file gone, the second handle can succeed only by finding the slot already filled.
    std::filesystem::remove(folder.disc() + "/art/brick.tex");
    textureStruct second;
    second.setName("BRICK.TGA");
    EXPECT_TRUE(cache(second));
    EXPECT_EQ(second.slot, first.slot);
    EXPECT_EQ(slotCountUsed, used);

    // Removed, it has to come from the file again.
    CMini3D::removeTextureFromCache(&first);
    EXPECT_EQ(first.slot, -1);
    // Both handles share one slot by name, so removing it through the first takes it from the
    // second too, although the second was never told.
    EXPECT_FALSE(CMini3D::isTextureInCache(&second));
    std::string message;
    EXPECT_FALSE(cache(second, &message));
    EXPECT_EQ(message, "'BRICK.TGA': Error loading file (art\\BRICK.tex: no such file on the disc)");

    // A handle without a name is no failure: caching returns true and leaves a warning, which is
    // why this goes past the helper.
    textureStruct unnamed;
    String error;
    CStrList warnings;
    EXPECT_TRUE(CMini3D::cacheTexture(&unnamed, error, warnings));
    ASSERT_EQ(warnings.getCount(), 1);
    EXPECT_STREQ(warnings.get(0), "Tried to use a texture with no name");
}

TEST_F(TextureCacheTest, BadFilesFailAndLeaveTheSlotEmpty)
{
    std::string good;
    std::string error;
    ASSERT_TRUE(buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed), good, error));
    struct Case {
        const char* what;
        // Where the file is spoiled. If four bytes fit here they are replaced by the value; if
        // not, the file is cut at this length and the value goes unused.
        size_t offset;
        u32 value;
        const char* reason;
    };
    // Relative to the format's start, the type is at 0, the width at 4, the height at 8 and the
    // mip count at 16. An 8x8 texture has three smaller levels (4, 2 and 1), so a count of 4 is
    // one too many. 2048 is a power of two and fails on the limit alone.
    const Case cases[] = {
        {"version 6", 0, 6, "version 6, not 7"},
        {"width not a power of two", kFormatOffset + 4, 12, "type 17, 12x8 with 0 mip levels is no texture"},
        {"height above 1024", kFormatOffset + 8, 2048, "type 17, 8x2048 with 0 mip levels"},
        {"more levels than the size has", kFormatOffset + 16, 4, "type 17, 8x8 with 4 mip levels"},
        {"a paletted type the back end cannot upload", kFormatOffset, 1, "type 1, 8x8"},
        {"a compressed type of another console", kFormatOffset, 43, "type 43, 8x8"},
        {"cut in its texels", good.size() - 1, 0, "the file ends in its texels"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.offset + 4 <= bytes.size()) {
            patch32(bytes, c.offset, c.value);
        } else {
            bytes.resize(c.offset);
        }
        folder.write("art/bad.tex", bytes);
        // The mark is also the index a new texture takes while the table has room, so this is the
        // slot the failed load would have used. It is read before the load for that reason.
        const s32 used = slotCountUsed;
        textureStruct handle;
        handle.setName("bad.tga");
        std::string message;
        EXPECT_FALSE(cache(handle, &message)) << c.what;
        const std::string expected = std::string("'bad.tga': Error loading file (art\\bad.tex: ") + c.reason;
        // Only the beginning is compared, because several of the reasons above leave out the end
        // of the message.
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.what;
        EXPECT_FALSE(CMini3D::isTextureInCache(&handle)) << c.what;
        // An empty name is what marks a slot as free; a name left here would let a later lookup
        // find a texture that never loaded.
        EXPECT_EQ(slotList[used].name[0], '\0') << c.what;
    }
    // Cut inside a dependency record.
    STexDesc listed = solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed);
    // An entry makes the list longer, so kFormatOffset no longer applies to this file.
    listed.dependencies = {"art\\source.png"};
    std::string listedBytes;
    ASSERT_TRUE(buildTexFile(listed, listedBytes, error));
    folder.write("art/bad.tex", listedBytes.substr(0, 12));
    textureStruct cutList;
    cutList.setName("bad.tga");
    std::string listMessage;
    EXPECT_FALSE(cache(cutList, &listMessage));
    EXPECT_EQ(listMessage, "'bad.tga': Error loading file (art\\bad.tex: the file ends in its dependency list)");
    // A file cut short in its texels fails the same way.
    folder.write("art/bad.tex", good.substr(0, good.size() - 10));
    textureStruct handle;
    handle.setName("bad.tga");
    EXPECT_FALSE(cache(handle));

    textureStruct longName;
    // 59 letters and a four-character extension make a name of 63, and a name of that length must
    // still load.
    const std::string name63(59, 'n');
    writeTexture(name63 + ".tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed));
    longName.setName((name63 + ".tga").c_str());
    EXPECT_TRUE(cache(longName));
}

TEST_F(TextureCacheTest, EveryLoadableTypeDrawsItsTexelsInPlace)
{
    struct Case {
        s32 type;
        u32 left;
        u32 right;
    };
    // The two greyscale types get grey halves, because red and blue could not come back from a
    // format that stores brightness alone.
    const Case cases[] = {
        {kTextureType32Bit, kRed, kBlue},
        {kTextureTypeGCCompressed, kRed, kBlue},
        {kTextureTypeGC32Bit, kRed, kBlue},
        {kTextureTypeGCPaletted24, kRed, kBlue},
        {kTextureTypeGCPaletted32, kRed, kBlue},
        {kTextureTypeGCPaletted4, kRed, kBlue},
        {kTextureTypeGCGrayscale8, 0xFF404040u, 0xFFC0C0C0u},
        {kTextureTypeGCGrayscaleAlpha8, 0xFF404040u, 0xFFC0C0C0u},
    };
    float x = 8.0f;
    for (const Case& c : cases) {
        const std::string name = "type" + std::to_string(c.type);
        writeTexture(name + ".tex", twoColourTexture(c.type, 16, c.left, c.right));
        textureStruct handle;
        handle.setName((name + ".tga").c_str());
        std::string message;
        ASSERT_TRUE(cache(handle, &message)) << message;
        CMini3D::texture(&handle, 0);
        // The 16 texels are stretched over 64 pixels. The samples at 16 and 48 fall in the middle
        // of each half, away from the seam where filtering may mix the colours, and the tolerance
        // of 8 allows for formats that lose precision.
        drawTexturedBox(x, 100, x + 64, 164);
        EXPECT_TRUE(colourAt(x + 16, 132, c.left & 0xFFFFFF, 8)) << c.type;
        EXPECT_TRUE(colourAt(x + 48, 132, c.right & 0xFFFFFF, 8)) << c.type;
        // 64 for the box and 12 for a gap, so the boxes do not overlap; the eighth one ends at
        // 604.
        x += 76.0f;
    }
}

TEST_F(TextureCacheTest, MemoryTexturesAreLaidOutForTheConsoleAndRefreshInPlace)
{
    textureStruct handle;
    handle.setName("swf\\bitmap0");
    for (int round = 0; round < 2; ++round) {
        // Each round hands over a new block of 1024 bytes from this allocator, and the test
        // neither frees it nor touches it after the call.
        u32* texels = static_cast<u32*>(dlmalloc_malloc(16 * 16 * 4));
        const STexDesc colours = twoColourTexture(kTextureTypeGC32Bit, 16, round == 0 ? kRed : kBlue, 0xFF00FF00u);
        memcpy(texels, colours.texels.data(), 16 * 16 * 4);
        // The texels are given row by row, and the halves must still appear in place, so the
        // change to the console's layout happens inside this call. The last argument is the
        // transparency read back below. No texture() call precedes the draw, which relies on this
        // call having selected the texture.
        CMini3D::memoryTexture8888(&handle, 16, 16, texels, 8);
        drawTexturedBox(100, 100, 164, 164);
        // The left half turns from red to blue in the second round through the same handle, which
        // shows that the contents were replaced; the green half stays as a control.
        EXPECT_TRUE(colourAt(116, 132, round == 0 ? 0xFF0000 : 0x0000FF, 8)) << round;
        EXPECT_TRUE(colourAt(148, 132, 0x00FF00, 8)) << round;
    }
    SAPITextureFormat format;
    ASSERT_TRUE(CMini3D::getTextureFormat(&handle, &format));
    EXPECT_EQ(format.type, kTextureTypeGC32Bit);
    EXPECT_EQ(format.transparency, 8);
    EXPECT_EQ(getTextureTransparency(&handle), 8);
}

TEST_F(TextureCacheTest, ConsoleLayoutFilesCountingTexelsOrWholeTilesBothLoad)
{
    // A file may count each level by its texels, leaving a level smaller than a tile short of it.
    struct Case {
        s32 type;
        s32 size;
        s32 mipCount;
        std::vector<size_t> tileBytes;     // per level, as written in whole tiles
        std::vector<size_t> counted;       // per level, by texels
        u32 colour;
    };
    // A tile is 32 bytes. The 4x4 paletted level has 16 one-byte texels, half a tile. The
    // compressed texture takes half a byte per texel, so its levels of 8x8, 4x4 and 2x2 count 32,
    // 8 and 2 bytes, yet fill a whole tile each when written in tiles.
    const Case cases[] = {
        {kTextureTypeGCPaletted32, 4, 0, {32}, {16}, kRed},
        {kTextureTypeGCCompressed, 8, 2, {32, 32, 32}, {32, 8, 2}, kBlue},
    };
    float x = 8.0f;
    for (const Case& c : cases) {
        std::string tiled;
        std::string error;
        ASSERT_TRUE(buildTexFile(solidTexture(c.type, c.size, c.size, c.mipCount, c.colour), tiled, error)) << error;
        size_t texelBytes = 0;
        for (size_t bytes : c.tileBytes) {
            texelBytes += bytes;
        }
        // The levels are the last thing in the file, so counting back from its end finds them
        // without knowing how long the header or palette is.
        size_t at = tiled.size() - texelBytes;
        std::string counted = tiled.substr(0, at);
        // Keeps the first counted bytes of each level and steps over the rest of its tiles, so the
        // levels follow one another without padding: 42 bytes instead of 96 for the compressed
        // case.
        for (size_t level = 0; level < c.tileBytes.size(); ++level) {
            counted += tiled.substr(at, c.counted[level]);
            at += c.tileBytes[level];
        }
        const std::string name = "counted" + std::to_string(c.type);
        folder.write("art/" + name + ".tex", counted);
        folder.write("art/tiled" + std::to_string(c.type) + ".tex", tiled);
        // One byte beyond the texel count matches neither way of counting: 17 is neither 16 nor
        // 32, and 43 is neither 42 nor 96. The loader has to refuse it rather than guess.
        folder.write("art/cut" + std::to_string(c.type) + ".tex", counted + "x");
        textureStruct handle;
        handle.setName((name + ".tga").c_str());
        std::string message;
        ASSERT_TRUE(cache(handle, &message)) << c.type << " " << message;
        CMini3D::texture(&handle, 0);
        drawTexturedBox(x, 100, x + 32, 132);
        EXPECT_TRUE(colourAt(x + 16, 116, c.colour & 0xFFFFFF, 8)) << c.type;
        x += 40.0f;
        textureStruct whole;
        whole.setName(("tiled" + std::to_string(c.type) + ".tga").c_str());
        EXPECT_TRUE(cache(whole, &message)) << c.type << " " << message;
        textureStruct cut;
        cut.setName(("cut" + std::to_string(c.type) + ".tga").c_str());
        EXPECT_FALSE(cache(cut)) << c.type << ": more than the count and less than the tiles";
    }
}

TEST_F(TextureCacheTest, CubeMapsLoadAndTheThirtyTwoBitOneKeepsItsTexelsForTheProbes)
{
    STexDesc cube = solidTexture(kTextureTypeCubeMap32Bit, 4, 4, 0, kRed);
    // A cube map has six faces of 4 * 4 texels, 96 in all, so the single face made above is
    // extended.
    cube.texels.resize(6 * 16);
    for (u32 i = 0; i < cube.texels.size(); ++i) {
        // Each texel carries its own index in the low byte, so a lost or reordered face would
        // show. The last is 95, which is 0x5F.
        cube.texels[i] = 0xFF000000u | i;
    }
    writeTexture("probe24.tex", cube);
    // The same texels are written again under the second cube type; the description keeps this
    // type for the shortened file at the end of the test.
    cube.type = kTextureTypeWiiCubeMap8888;
    writeTexture("probe53.tex", cube);
    textureStruct kept;
    kept.setName("probe24.tga");
    std::string message;
    ASSERT_TRUE(cache(kept, &message)) << message;
    // The probes read texels on the CPU, so this cube type has to keep them in memory after
    // loading.
    const u32* const texels = static_cast<const u32*>(CMini3D::getRawTextureMemory(&kept));
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels[0], 0xFF000000u);
    EXPECT_EQ(texels[95], 0xFF00005Fu) << "every face, in file order";
    CMini3D::texture(&kept, 0);  // the console draws it as its own cube format

    textureStruct console;
    console.setName("probe53.tga");
    ASSERT_TRUE(cache(console, &message)) << message;
    CMini3D::texture(&console, 0);
    // Cut short inside its faces: a failed load naming the texture.
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTexFile(cube, bytes, error));
    // This type takes four bytes a texel, so the file lacks just the last texel of the last face.
    bytes.resize(bytes.size() - 4);
    folder.write("art/short53.tex", bytes);
    textureStruct cut;
    cut.setName("short53.tga");
    EXPECT_FALSE(cache(cut, &message));
    EXPECT_EQ(message, "'short53.tga': Error loading file (art\\short53.tex: the file ends in its texels)");
}

TEST_F(TextureCacheTest, SkippingTheFirstLevelHalvesBigTexturesAndTheReportCountsTheSavings)
{
    // Must be set before the textures are cached, because the first level is dropped while
    // loading.
    gForceSkipFirstMIP = true;
    writeTexture("big.tex", solidTexture(kTextureTypeGC32Bit, 256, 256, 8, kRed));
    writeTexture("small.tex", solidTexture(kTextureTypeGC32Bit, 32, 64, 5, kBlue));
    writeTexture("plain.tex", solidTexture(kTextureType32Bit, 64, 64, 2, kBlue));
    textureStruct big;
    big.setName("big.tga");
    textureStruct small;
    small.setName("small.tga");
    textureStruct plain;
    plain.setName("plain.tga");
    ASSERT_TRUE(cache(big));
    ASSERT_TRUE(cache(small));
    ASSERT_TRUE(cache(plain));
    SAPITextureFormat format;
    ASSERT_TRUE(CMini3D::getTextureFormat(&big, &format));
    // Dropping the first of 256x256 with 8 further levels leaves 128x128 with 7. The 32x64 texture
    // stays whole, while the 64x64 one is halved, so the rule looks at the size as well as the
    // flag.
    EXPECT_EQ(format.width, 128);
    EXPECT_EQ(format.height, 128);
    EXPECT_EQ(format.mipCount, 7);
    ASSERT_TRUE(CMini3D::getTextureFormat(&small, &format));
    EXPECT_EQ(format.width, 32);
    EXPECT_EQ(format.mipCount, 5);
    ASSERT_TRUE(CMini3D::getTextureFormat(&plain, &format));
    EXPECT_EQ(format.width, 32);
    // Drawing after the skip shows that the remaining levels are uploaded from the right place in
    // the file.
    CMini3D::texture(&big, 0);
    drawTexturedBox(0, 0, 64, 64);
    EXPECT_TRUE(colourAt(32, 32, 0xFF0000));
    CMini3D::texture(&plain, 0);
    drawTexturedBox(0, 0, 64, 64);
    EXPECT_TRUE(colourAt(32, 32, 0x0000FF));

    COutStreamMemory out;
    textureMemoryUsageReport(out, false);
    // The stream's data is not treated as a terminated string; tell() gives its length.
    const std::string report(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.tell()));
    char line[256];
    // The report lists the size before skipping, 256x256 with 8 levels, although the format above
    // says 128. The byte count is the full chain too: 262144 + 65536 + 16384 and so on down to 4
    // gives 349524.
    snprintf(line, sizeof line, "%-64s%7d%7d%5d %-25s%10d  %s\n", "big.tga", 256, 256, 8, "GC 32-bit", 349524,
             "static");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    // Nothing was skipped here, so the whole chain counts: 8192 + 2048 + 512 + 128 + 32 + 8 =
    // 10920.
    snprintf(line, sizeof line, "%-64s%7d%7d%5d %-25s%10d  %s\n", "small.tga", 32, 64, 5, "GC 32-bit", 10920, "static");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    // 349,524 - 87,380 bytes for the big one, 21,504 - 5,120 for the plain one.
    EXPECT_NE(report.find("skipped mip savings 272.0 K\n"), std::string::npos) << report;

    COutStreamMemory summary;
    textureMemoryUsageReport(summary, true);
    const std::string totals(reinterpret_cast<const char*>(summary.getData()), static_cast<size_t>(summary.tell()));
    // The summary prints the same amount in a different form from the full report, 262144 + 16384
    // = 278528 bytes or 272.0K, so both wordings are checked.
    EXPECT_NE(totals.find("skipped mip savings: 272.0K\n"), std::string::npos) << totals;
    EXPECT_NE(totals.find("0 streaming textures: 0.0K\n"), std::string::npos) << totals;
}

TEST_F(TextureCacheTest, RemovalLowersTheMarkAndAFullTableReusesHoles)
{
    killTexture();
    // The fixture's table is replaced by one of six slots. One is in use from the start, so five
    // textures fill it and handles[i] gets slot i + 1.
    initTexture(6);
    writeTexture("t.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed));
    textureStruct handles[6];
    for (int i = 0; i < 5; ++i) {
        handles[i].setName(("t" + std::to_string(i) + ".tex").c_str());
        // Textures are shared by name, so taking up five slots needs five names, and each name
        // needs a file of its own.
        folder.write("art/t" + std::to_string(i) + ".tex", TempDiscFolder::readFile(folder.disc() + "/art/t.tex"));
        ASSERT_TRUE(cache(handles[i]));
    }
    EXPECT_EQ(slotCountUsed, 6);
    // This texture has the highest slot, so the mark drops from 6 to 5 and caching it again brings
    // the mark back.
    CMini3D::removeTextureFromCache(&handles[4]);
    EXPECT_EQ(slotCountUsed, 5);
    ASSERT_TRUE(cache(handles[4]));
    // Slot 2 lies below other used slots, so its removal leaves a hole and the mark stays at 6.
    CMini3D::removeTextureFromCache(&handles[1]);
    EXPECT_EQ(slotCountUsed, 6);
    handles[5].setName("t.tex");
    ASSERT_TRUE(cache(handles[5]));
    // With the mark at the end of the table, the hole left by handles[1] is the one place for a
    // new texture.
    EXPECT_EQ(handles[5].slot, 2);
    textureStruct oneTooMany;
    oneTooMany.setName("t1.tex");
    // t1.tex was the texture removed above, so it needs a slot again, and now there is none. The
    // call ends the process, which is why GoogleTest runs it in a child; the message is a regular
    // expression, hence the escaped brackets.
    EXPECT_EXIT(cache(oneTooMany), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "All texture cache slots used.  \\(Size is 6\\)!");
}

TEST_F(TextureCacheTest, SelectionGoesByTheHandlesNameAndStopsForAHandleNeverCached)
{
    writeTexture("a.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kRed));
    writeTexture("b.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, kBlue));
    textureStruct a;
    textureStruct b;
    a.setName("a.tga");
    b.setName("b.tga");
    ASSERT_TRUE(cache(a));
    ASSERT_TRUE(cache(b));

    // A hint left pointing at a slot that holds another texture now: the name finds the slot.
    textureStruct stale;
    stale.setName("b.tga");
    // The slot in a handle is a hint that may be out of date; selection has to check it against
    // the name.
    stale.slot = a.slot;
    // Makes the stages forget their textures, so the slot read below comes from the selection that
    // follows.
    CMini3D::invalidateAllTextureStages();
    CMini3D::texture(&stale, 0);
    EXPECT_EQ(CMini3D::currentSlot[0], b.slot);
    // Selection also corrects the hint in the handle.
    EXPECT_EQ(stale.slot, b.slot);

    // A handle that was never cached stops, though its texture is cached through another handle; so
    // does a handle whose texture was removed.
    textureStruct uncached;
    uncached.setName("a.tga");
    EXPECT_EXIT(CMini3D::texture(&uncached, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Texture 'a.tga' was selected for rendering without being cached");
    // Here the handle had been cached and selected by name until now, so the stop comes from the
    // removal.
    CMini3D::removeTextureFromCache(&b);
    EXPECT_EXIT(CMini3D::texture(&b, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Texture 'b.tga' was selected for rendering without being cached");
}

TEST_F(TextureCacheTest, StreamingTexturesHoldTheirFormatOnly)
{
    writeTexture("probe.tex", solidTexture(kTextureTypeGC32Bit, 16, 16, 0, kRed));
    textureStruct probe;
    probe.setName("probe.tga");
    // Reads the format without the texels. The texture then counts as cached but not as loaded,
    // and it has no raw memory to give out; selecting it stops the game instead of drawing
    // nothing.
    CMini3D::cacheTextureHeader(&probe);
    EXPECT_TRUE(CMini3D::isTextureInCache(&probe));
    EXPECT_FALSE(CMini3D::isTextureLoaded(&probe));
    EXPECT_TRUE(CMini3D::isTextureLoaded(&whiteTexture));
    EXPECT_EQ(CMini3D::getRawTextureMemory(&probe), nullptr);
    EXPECT_EXIT(CMini3D::texture(&probe, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Streamiing Texture 'probe.tga' was selected for rendering without it's data being loaded");
    textureStruct missing;
    missing.setName("missing.tga");
    EXPECT_EXIT(CMini3D::cacheTextureHeader(&missing), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::cacheStreamingTexture - Unable to load missing.tga");
    // The stop above took place in a child process, so in this one the handle is still as it was
    // made and has never been cached.
    EXPECT_EXIT(CMini3D::texture(&missing, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Texture 'missing.tga' was selected for rendering without being cached");
    EXPECT_EXIT(CMini3D::cacheTextureUngracefully(&missing), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "'missing.tga': Error loading file");

    COutStreamMemory summary;
    textureMemoryUsageReport(summary, true);
    const std::string totals(reinterpret_cast<const char*>(summary.getData()), static_cast<size_t>(summary.tell()));
    // A streaming texture is counted at the size its format implies, 16 * 16 * 4 = 1024 bytes,
    // even though its texels are not loaded.
    EXPECT_NE(totals.find("1 streaming textures: 1.0K\n"), std::string::npos) << totals;
}

TEST_F(TextureCacheTest, TypesHaveTheirNamesAndMemorySizes)
{
    struct Case {
        s32 type;
        s32 width;
        s32 mips;
        const char* name;
        s32 bytes;
    };
    // Sizes are written as sums to show their parts. Type 1 is a palette of 1024 plus one byte per
    // texel, type 2 uses two bytes per texel, and type 11 half a byte. Type 59 adds its levels of
    // 4x4, 2x2 and 1x1 at two bytes each, 42 in all, without rounding up to tiles. Render textures
    // and unknown types count as 0.
    const Case cases[] = {
        {1, 16, 0, "paletted (24)", 1024 + 256},
        {2, 16, 0, "8-bit w/ opac map", 1024 + 512},
        {11, 8, 1, "GC compressed", (64 + 16) / 2},
        {42, 8, 0, "GC paletted (4)", 32 + 32},
        {19, 8, 0, "GC paletted (32)", 512 + 64},
        {53, 8, 0, "Wii cube map 8888", 64 * 6 * 4},
        {59, 4, 2, "GC 8-bit Grayscale+Alpha", (16 + 4 + 1) * 2},
        {20, 256, 0, "Render texture", 0},
        {16, 8, 0, "(unknown format)", 0},
        {60, 8, 0, "(unknown format)", 0},
    };
    for (const Case& c : cases) {
        // The width serves as the height as well, so each case is square; the mip count is the
        // number of levels below the first.
        const SAPITextureFormat format = {c.type, c.width, c.width, 0, c.mips, 0.0f, 0};
        EXPECT_STREQ(getTextureTypeName(c.type), c.name);
        EXPECT_EQ(format.getMemorySizeInBytes(), c.bytes) << c.type;
    }
}

TEST_F(TextureCacheTest, AStreamedPackageImageIsManagedAndReportedAtAQuarter)
{
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTexFile(solidTexture(kTextureTypeGC32Bit, 32, 32, 0, kRed), bytes, error));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    // The second argument is what asks for a streamed image to be managed. The texels come from
    // the stream, so no file named managed exists on the disc yet.
    ASSERT_TRUE(cacheOptimizedTexture("managed.tga", true, in));
    EXPECT_EQ(findTextureSlot("MANAGED.TGA")->cacheControl, kTextureCacheManaged);
    // Caching it by name makes it static again, read from its file.
    writeTexture("managed.tex", solidTexture(kTextureTypeGC32Bit, 16, 16, 0, kBlue));
    // Taken before the texture is cached by name, so it still counts the managed image. That holds
    // 32 * 32 * 4 = 4096 bytes and is reported as 1.0K; the other two textures account for the
    // remaining 0.5K.
    COutStreamMemory out;
    textureMemoryUsageReport(out, true);
    const std::string totals(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.tell()));
    EXPECT_NE(totals.find("3 textures: 1.5K  (non-streaming)\n"), std::string::npos) << totals;
    textureStruct handle;
    handle.setName("managed.tga");
    ASSERT_TRUE(cache(handle));
    EXPECT_EQ(findTextureSlot(&handle)->cacheControl, kTextureCacheStatic);
    // The file is 16 wide and the streamed image was 32, so the width tells which of the two the
    // slot now holds.
    EXPECT_EQ(findTextureSlot(&handle)->texture.format.width, 16);
    // A stream that is not a texture file leaves nothing behind.
    CInStreamMemory junk("junk", 4);
    EXPECT_FALSE(cacheOptimizedTexture("junk.tga", false, junk));
    EXPECT_EQ(findTextureSlot("junk.tga"), nullptr);
}

TEST_F(TextureCacheTest, PoolHandlesAreSharedByNameAndCounted)
{
    textureStruct* a = allocTextureStruct("Wood.tga");
    // The second call returns the same handle and raises its count to 2, as names are compared
    // without regard to case.
    textureStruct* b = allocTextureStruct("WOOD.TGA");
    EXPECT_EQ(a, b);
    EXPECT_EQ(allocTextureStruct(""), nullptr);
    freeTextureStruct(a);
    // One of two users has let go, so the handle still exists and is found again, which brings the
    // count back to 2.
    EXPECT_EQ(allocTextureStruct("wood.tga"), a);
    freeTextureStruct(a);
    freeTextureStruct(a);
    // The two calls above used up the count. The gap in the message is where the name would stand:
    // it is already empty once the last user has gone.
    EXPECT_EXIT(freeTextureStruct(a), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "freeTextureStruct - texture  was already freed\\?");
    textureStruct own;
    own.setName("own.tga");
    // A handle that the pool did not hand out is refused by name, before any count could be
    // changed.
    EXPECT_EXIT(freeTextureStruct(&own), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "freeTextureStruct - texture own.tga wasn't allocated using allocTextureStruct");
}

}  // namespace
