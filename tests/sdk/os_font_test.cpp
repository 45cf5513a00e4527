// The ROM font of the OS stand-in: a Latin-1 font unpacked into the program's buffer, with a glyph
// cell and an advance width for every character.
#include "sdk/gx/gx_enum.h"
#include "sdk/os/os_font.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class OSFont : public testing::Test {
protected:
    void SetUp() override
    {
        // OSInitFont refuses a buffer that is not 32-byte aligned, so plain malloc would not do.
        buffer = static_cast<OSFontHeader*>(aligned_alloc(32, OS_FONT_SIZE_ANSI));
        ASSERT_TRUE(OSInitFont(buffer));
    }

    void TearDown() override { free(buffer); }

    static s32 widthOf(const char* character)
    {
        // Starts at -1 so that a width never written cannot pass for a real one.
        s32 width = -1;
        OSGetFontWidth(character, &width);
        return width;
    }

    OSFontHeader* buffer = nullptr;
};

TEST_F(OSFont, TheFontIsAnAnsiFontOfTwentyFourPixelCells)
{
    EXPECT_EQ(OSGetFontEncode(), OS_FONT_ENCODE_ANSI);
    EXPECT_EQ(buffer->firstChar, 0x20);
    EXPECT_EQ(buffer->lastChar, 0xFF);
    EXPECT_EQ(buffer->cellHeight, 24);
    EXPECT_EQ(buffer->sheetFormat, GX_TF_I4);
    // sheetImage is an offset from the start of the buffer; with the buffer itself aligned, a
    // multiple of 32 keeps the image aligned too.
    EXPECT_EQ(buffer->sheetImage % 32, 0u);
    EXPECT_LE(buffer->sheetImage + buffer->sheetSize, OS_FONT_SIZE_ANSI);
    EXPECT_FALSE(OSInitFont(reinterpret_cast<OSFontHeader*>(reinterpret_cast<u8*>(buffer) + 4)))
        << "the buffer must be 32-byte aligned";
}

TEST_F(OSFont, GlyphsAdvanceByTheirOwnWidth)
{
    struct Case {
        const char* character;
        s32 width;
    };
    // The last two are single Latin-1 bytes above 0x7F, which must not be taken as negative
    // indexes where char is signed.
    const Case cases[] = {{" ", 8}, {"W", 12}, {"i", 8}, {"!", 4}, {"\xE9", 12}, {"\xA0", 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(widthOf(c.character), c.width) << int(static_cast<u8>(c.character[0]));
    }
    // The next character comes back, and the end of the text stays put.
    const char* text = "AB";
    EXPECT_EQ(OSGetFontWidth(text, nullptr), text + 1);
    // text + 2 is the terminating zero. The pointer does not move past it, so a caller stepping
    // through a text cannot run off its end.
    EXPECT_EQ(OSGetFontWidth(text + 2, nullptr), text + 2);
}

TEST_F(OSFont, EachCharacterHasACellOfItsOwnAndOthersShowTheInvalidOne)
{
    void* sheet = nullptr;
    s32 ax = 0;
    s32 ay = 0;
    s32 bx = 0;
    s32 by = 0;
    OSGetFontTexture("A", &sheet, &ax, &ay, nullptr);
    EXPECT_EQ(sheet, reinterpret_cast<u8*>(buffer) + buffer->sheetImage);
    OSGetFontTexture("\xC9", nullptr, &bx, &by, nullptr);
    // Two cells may share a row or a column, so one differing coordinate is enough.
    EXPECT_TRUE(ax != bx || ay != by);
    s32 qx = 0;
    s32 qy = 0;
    OSGetFontTexture("?", nullptr, &qx, &qy, nullptr);
    // A tab is 0x09, below the first character 0x20, so it gets the cell of "?".
    OSGetFontTexture("\t", nullptr, &bx, &by, nullptr);
    EXPECT_EQ(bx, qx);
    EXPECT_EQ(by, qy);
}

}  // namespace
