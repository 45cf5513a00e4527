/*
 * Loads bitmap fonts from text held in memory and checks what comes out: glyph tables, error
 * messages, text measures, queued vertices and finally pixels on screen. The plain loading tests
 * need no renderer; those built on BitFontTest run inside the render fixture, where a font gets
 * its page texture through cache() before its glyphs can be drawn. FontCacheTest adds the shared,
 * reference-counted cache on top and loads fonts by name from files it writes. Loaded fonts sit in
 * the global gFontList, counted by gFontCount, so a font left behind by one test would change the
 * counts another test sees.
 */
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/bit_font.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drawn 8 pixels wide each, the 26 glyphs take 208 pixels and so fit one row of a 256-wide page.
// There is no space among them, so a test that measures spaces sets their width itself with
// setSpaceWidth.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

TEST(BitFontLoading, AVersionThreeFontMeasuresItsText)
{
    // A glyph line starts with the character code in hexadecimal (41 is "A"), then come the page,
    // x and y, width and height. The three glyphs are a space 6 wide, "A" 12 wide on page 0 and
    // "B" 10 wide on page 1; the spacing line begins with a spacing of 1 and a line height of 20.
    const std::string text = "Test font\n3\nspacing,line height,line spacing,shadow,largest\n1,20,2,2,1,18,12\n"
                             "glyphs\n3\n20,0,0,0, 0, 0,0, 6,10, 0\n41,0,0,0, 0, 10,0, 12,18, 2\n"
                             "42,0,0,0, 1, 30,0, 10,16, 0\n";
    const int fontsBefore = gFontCount;
    {
        CBitFont font;
        std::string error;
        ASSERT_TRUE(loadFromText(font, text, "title.fnt", &error)) << error;
        EXPECT_EQ(font.getCharCount(), 3u);
        EXPECT_EQ(gFontCount, fontsBefore + 1);
        // With glyphs on two pages, the page names are the font's file name plus a two-digit page
        // number. The single-page font small.fnt further down gets plain small.tga instead.
        EXPECT_STREQ(font.getPage(0).name, "title00.tga");
        EXPECT_STREQ(font.getPage(1).name, "title01.tga");
        EXPECT_EQ(font.getTextWidth(""), 0.0f);
        EXPECT_EQ(font.getTextWidth("A"), 12.0f) << "one glyph: its width without spacing";
        // Spacing counts between glyphs but not after the last: 12 + 1 + 6 + 1 + 10 = 30. On the
        // two-line text the second line wins with 12 + 1 + 10 = 23.
        EXPECT_EQ(font.getTextWidth("A B"), 30.0f);
        EXPECT_EQ(font.getTextWidth("A\nAB"), 23.0f) << "the wider line";
        EXPECT_EQ(font.getTextHeight("A"), 20.5f);
        // Two lines of 20 with 2 between them make 42, and the height carries an extra 0.5, as the
        // single line's 20.5 does.
        EXPECT_EQ(font.getTextHeight("A\nB"), 42.5f);
        EXPECT_EQ(font.getSpaceWidth(), 6);
        font.setSpaceWidth(8);
        // The space grows from 6 to 8, so the 30 measured before becomes 32; setSpaceWidth takes
        // effect on a font that is already loaded.
        EXPECT_EQ(font.getTextWidth("A B"), 32.0f);
        font.setScale(2.0f);
        EXPECT_EQ(font.lineHeight, 25);
        EXPECT_EQ(font.getTextWidth("A"), 24.0f);
        // Unlike getTextWidth, this sum counts the spacing once for each glyph, giving 24 rather
        // than 23, and it ignores the scale of 2 set above.
        EXPECT_EQ(font.drawText(0, 0, 0xFFFFFFFFu, 0, "AB"), 1 + 12 + 1 + 10) << "measured without a renderer, unscaled";
    }
    EXPECT_EQ(gFontCount, fontsBefore) << "a font leaves the list when it goes";
}

TEST(BitFontLoading, VersionOneAndTwoFontsAndBadOnes)
{
    CBitFont small;
    // A version-2 glyph line names its character directly and then gives x, y, width, height and
    // one more number. "B" comes twice, with widths 8 and 7; the later line replaces the earlier
    // one, so three lines make two glyphs.
    ASSERT_TRUE(loadFromText(small,
                         "v2\n2\nheader\n1,16,2,2,1\nB 0, 0, 8, 16, 0\nA 10, 0, 9, 16, 0\nB 20, 0, 7, 16, 0\n", "small.fnt"));
    EXPECT_EQ(small.getCharCount(), 2u) << "a character named twice keeps its second line";
    ASSERT_NE(small.getCharInfo("B"), nullptr);
    EXPECT_EQ(small.getCharInfo("B")->width, 7);
    EXPECT_STREQ(small.getPage(0).name, "small.tga");

    CBitFont single;
    // Version 1 names no characters in its glyph lines: the range line gives the first and last
    // code, here 65 to 65, and the lines follow in code order. Each line also carries its texture
    // coordinates, so u1 is 0.5 without any page having been cached.
    ASSERT_TRUE(loadFromText(single, "v1\n1\nheader\n1,16,2,2,1\nrange\n65,65\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n", "one.fnt"));
    EXPECT_EQ(single.getCharCount(), 1u);
    EXPECT_EQ(single.getCharInfo("A")->u1, 0.5f);

    CBitFont broken;
    std::string error;
    EXPECT_FALSE(loadFromText(broken, "x\n4\n", "bad.fnt", &error));
    EXPECT_EQ(error, "bad.fnt is corrupt");
    // Pages count from 0, so a glyph on page 8 needs nine textures, one more than the limit of 8.
    EXPECT_FALSE(loadFromText(broken, "x\n3\nh\n1,20,2,2,1,18,12\ng\n1\n41,0,0,0, 8, 0,0, 1,1, 0\n", "pages.fnt", &error));
    EXPECT_EQ(error, "Too many textures for font pages.fnt - had 9, max is 8");
}


// Gives font tests a renderer and an empty font list afterwards. loadPagedFont uses ASSERT macros,
// which leave only the helper itself when they fail, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop the test as well.
class BitFontTest : public RenderTest {
protected:
    // A font of the alphabet, its glyphs in a row on one 256 x 16 white page, cached.
    void loadPagedFont(CBitFont& font)
    {
        // The texture has to exist before cache() runs, since that call fetches the font's page.
        // The page size matters too: version-3 glyphs give pixels, and their coordinates come from
        // dividing by 256 and 16.
        writeTexture("q.tex", solidTexture(kTextureTypeGC32Bit, 256, 16, 0, 0xFFFFFFFFu));
        ASSERT_TRUE(loadFromText(font, version3(kAlphabet, 26), "q.fnt"));
        DynamicString error;
        CStrList dependencies;
        ASSERT_TRUE(font.cache(error, dependencies)) << static_cast<const char*>(error);
    }

    void TearDown() override
    {
        // The loop takes the first entry each time because kill() removes the font from the list
        // and shortens it; an index counting upwards would skip entries. Fonts go before the base
        // class takes the renderer down.
        while (gFontCount > 0) {
            gFontList[0]->kill();
        }
        RenderTest::TearDown();
    }
};

TEST_F(BitFontTest, VersionThreeHeadersOrderAndEmptyFonts)
{
    // Seven header values leave the paddings at 0; the glyphs are put in code order, which the
    // lookup's binary search needs.
    CBitFont three;
    ASSERT_TRUE(loadFromText(three, version3("CAB", 3), "three.fnt"));
    EXPECT_EQ(three.paddingTop + three.paddingRight + three.paddingBottom + three.paddingLeft, 0);
    EXPECT_EQ(three.largestCharHeight, 10);
    ASSERT_EQ(three.getCharCount(), 3u);
    // The characters went in as C, A, B at x = 0, 8 and 16. Sorting has to move whole glyph
    // records, not just codes, which is why "A" must still be found with x = 8 below.
    EXPECT_EQ(std::string({static_cast<char>(three.charList[0].code[0]), static_cast<char>(three.charList[1].code[0]),
                           static_cast<char>(three.charList[2].code[0])}),
              "ABC");
    for (const char* c : {"A", "B", "C"}) {
        ASSERT_NE(three.getCharInfo(c), nullptr) << c;
    }
    EXPECT_EQ(three.getCharInfo("A")->x, 8);

    CBitFont none;
    ASSERT_TRUE(loadFromText(none, version3("", 0), "none.fnt"));
    EXPECT_EQ(none.getCharCount(), 0u);
    EXPECT_EQ(none.getTextWidth("AB"), 1.0f) << "two unknown characters: spacing only";
}

// A damaged glyph line costs its own glyph (version 3) or those after it (version 1, whose body it
// ends), never the font's other glyphs.
TEST_F(BitFontTest, AMalformedGlyphLineLeavesTheGlyphsReadFindable)
{
    std::string three = version3("CAB", 3);
    // Both strings are eight characters long, so only the line for "A" changes, and it stays a
    // single line in the middle of the glyph list.
    three.replace(three.find("41,0,0,0"), 8, "41;oops!");
    const struct {
        std::string text;
        const char* found;
        const char* missing;
    } cases[] = {
        {"v1\n1\nheader\n1,16,2,2,1\nrange\n65,68\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n0,0, 8,16\n"
         "8,0, 8,16, 0, 0.5,0.0, 1.0,1.0\n8,0, 8,16, 0, 0.5,0.0, 1.0,1.0\n",
         "A", "BCD"},
        {three, "BC", "A"},
    };
    for (const auto& c : cases) {
        CBitFont font;
        std::string error;
        ASSERT_TRUE(loadFromText(font, c.text, "damaged.fnt", &error)) << error;
        // The count must match the glyphs found, 1 for version 1 and 2 for version 3, so a damaged
        // line may not leave a blank entry in the table that the lookup searches.
        EXPECT_EQ(font.getCharCount(), strlen(c.found));
        for (const char* at = c.found; *at != '\0'; ++at) {
            EXPECT_NE(font.getCharInfo(std::string(1, *at).c_str()), nullptr) << *at;
        }
        for (const char* at = c.missing; *at != '\0'; ++at) {
            EXPECT_EQ(font.getCharInfo(std::string(1, *at).c_str()), nullptr) << *at;
        }
    }
}

TEST_F(BitFontTest, BrokenFilesAreCorruptAndTheListHoldsTwentyFonts)
{
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {version3("A", -1), "bad.fnt is corrupt: its glyph count -1 is negative"},
        {version3("A", 100000), "bad.fnt is corrupt: its glyph count 100000 is more than the file holds"},
        // Cut short: the glyph lines end before the count or the code range says, or the file ends in
        // its header lines (a font cut to 16 bytes would otherwise load with no glyphs, and every text
        // drawn with it would vanish).
        {version3("ABCDEFGH", 8).substr(0, version3("ABCDEFGH", 8).size() / 2),
         "bad.fnt is corrupt: it ends after 3 of its 8 glyphs"},
        {"v1\n1\nheader\n1,16,2,2,1\nrange\n65,67\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n",
         "bad.fnt is corrupt: it ends after 1 of its 3 glyphs"},
        {"Bitmap font\n3\nsp", "bad.fnt is corrupt: it ends before its spacing line"},
        {"Bitmap font\n", "bad.fnt is corrupt: it ends before its version"},
        {version3("A", 1).substr(0, version3("A", 1).find("glyphs")), "bad.fnt is corrupt: it ends before its glyph count"},
        {"v1\n1\nheader\n1,16,2,2,1\nrange\n", "bad.fnt is corrupt: it ends before its first and last character"},
        {"v2\n2\nheader\n", "bad.fnt is corrupt: it ends before its spacing line"},
    };
    for (const auto& c : cases) {
        CBitFont font;
        std::string error;
        EXPECT_FALSE(loadFromText(font, c.text, "bad.fnt", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(font.getCharCount(), 0u);
    }

    // Fills the font list up to its limit, with the fonts on the heap so that one can be dropped
    // later. The loop counts from zero, so it relies on the list being empty here: the refused
    // fonts above must not have stayed in it.
    std::vector<std::unique_ptr<CBitFont>> fonts;
    for (int i = 0; i < CBitFont::kMaxFonts; ++i) {
        fonts.emplace_back(new CBitFont);
        ASSERT_TRUE(loadFromText(*fonts.back(), version3("A", 1), "f.fnt"));
    }
    CBitFont extra;
    std::string error;
    EXPECT_FALSE(loadFromText(extra, version3("A", 1), "f.fnt", &error));
    EXPECT_EQ(error, "Too many fonts");
    fonts.pop_back();
    // The variable extra is still alive at this point, yet it is not counted: a load that is
    // refused for lack of room takes no place in the list, and destroying one loaded font frees
    // exactly one.
    EXPECT_EQ(gFontCount, CBitFont::kMaxFonts - 1);
}

// A font cut inside its spacing line, or whose spacing line gives too few numbers, loaded with no glyphs, and
// every text drawn with it was blank without a word. Cut anywhere in its header or its glyph lines, a font of
// each version either loads every glyph the cut left whole or is refused; none loads fewer in silence. (Version 2
// counts no glyphs: a cut at a line's end leaves a shorter font that reads as whole.)
TEST_F(BitFontTest, EveryCutOfTheHeaderAndGlyphLinesLoadsEveryGlyphLeftOrIsRefused)
{
    const struct {
        std::string text;
        // The glyph lines begin after this; each ends at a line feed.
        const char* glyphsAfter;
        // True where the file itself says how many glyphs it has, by a count or by a code range.
        // Such a font must load all three glyphs or be refused; for version 2 the expected number
        // is worked out from the cut.
        bool counted;
    } fonts[] = {
        {"v1\n1\nheader\n1,16,2,2,1\nrange\n1,3\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n8,0, 8,16, 0, 0.5,0.0, 1.0,1.0\n"
         "16,0, 8,16, 0, 0.5,0.0, 1.0,1.0\n",
         "1,3\n", true},
        {"v2\n2\nheader\n1,16,2,2,1\nA 0, 0, 8, 16, 0\nB 10, 0, 9, 16, 0\nC 20, 0, 7, 16, 0\n", "1,16,2,2,1\n", false},
        {version3("ABC", 3), "\n3\n", true},
    };
    for (const auto& font : fonts) {
        const size_t glyphs = font.text.find(font.glyphsAfter) + strlen(font.glyphsAfter);
        // The bound is inclusive, so the last round loads the uncut text and shows that the font
        // is good to begin with. A refusal is accepted at any cut, provided its message starts
        // with the corrupt-file wording.
        for (size_t cut = 0; cut <= font.text.size(); ++cut) {
            const std::string text = font.text.substr(0, cut);
            CBitFont loaded;
            std::string error;
            if (!loadFromText(loaded, text, "cut.fnt", &error)) {
                EXPECT_EQ(error.rfind("cut.fnt is corrupt", 0), 0u) << text;
                continue;
            }
            // The glyph lines whose last number the cut left: each ends in a single digit before its line feed.
            u32 whole = 0;
            for (size_t at = glyphs; at < font.text.size(); at = font.text.find('\n', at) + 1) {
                // A line counts as whole even when the cut falls just before its line feed. In the
                // version-2 text the glyphs start at 23 and the first line feed is at 39: a cut at
                // 39 keeps all of "A", while a cut at 38 loses its last number.
                whole += font.text.find('\n', at) <= cut ? 1 : 0;
            }
            EXPECT_EQ(loaded.getCharCount(), font.counted ? 3u : whole) << "cut at " << cut << ":\n" << text;
        }
    }

    // The spacing lines of the three versions, and the glyph count's line, holding too few numbers (or too many).
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"x\n3\nh\n0,23,2,2\ng\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n",
         "its spacing line holds 4 numbers, where a version-3 font gives 7 or 11"},
        {"x\n3\nh\n0,23,2,2,1,24,22,1,1\ng\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n",
         "its spacing line holds 9 numbers, where a version-3 font gives 7 or 11"},
        {"x\n3\nh\nspacing\ng\n1\n", "its spacing line holds 0 numbers, where a version-3 font gives 7 or 11"},
        {"x\n3\nh\n0,23,2,2,1,24,22\ng\nmany\n41,0,0,0, 0, 0,0, 8,10, 0\n",
         "its glyph count line holds 0 numbers, where a version-3 font gives 1"},
        {"v1\n1\nheader\n1,16,2\nrange\n65,65\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n",
         "its spacing line holds 3 numbers, where a version-1 font gives 5"},
        {"v1\n1\nheader\n1,16,2,2,1\nrange\n65\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n",
         "its line of the first and last character holds 1 number, where a version-1 font gives 2"},
        {"v2\n2\nheader\n1,16\nA 0, 0, 8, 16, 0\n", "its spacing line holds 2 numbers, where a version-2 font gives 5"},
        {"v2\n2\nheader\n1,16,2,2,1\n", "it ends before its first glyph"},
        {"v2\n2\nheader\n1,16,2,2,1\nA 0, 0, 8, 16, 0\nB 10, 0, 9", "it ends inside the line of its glyph 2"},
    };
    for (const auto& c : cases) {
        CBitFont font;
        std::string error;
        EXPECT_FALSE(loadFromText(font, c.text, "ui\\font_QM_small.fnt", &error)) << c.text;
        EXPECT_EQ(error, std::string("ui\\font_QM_small.fnt is corrupt: ") + c.error);
        EXPECT_EQ(font.getCharCount(), 0u);
    }
}

TEST_F(BitFontTest, MeasuringFittingAndWrapping)
{
    CBitFont font;
    ASSERT_TRUE(loadFromText(font, version3(kAlphabet, 26), "m.fnt"));
    // The font has no glyph for a space, so its width is set by hand. With glyphs 8 wide and a
    // spacing of 1, "ABC" measures 3 * 8 + 2 = 26.
    font.setSpaceWidth(4);
    EXPECT_EQ(font.getTextWidth(""), 0.0f);
    EXPECT_EQ(font.getTextWidth("A"), 8.0f);
    EXPECT_EQ(font.getTextWidth("AB\nABC"), 26.0f);
    EXPECT_EQ(font.getTextHeight("A\nB"), 2.0f * 12.0f + 2.0f + 0.5f);

    const struct {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"ABCDEFGH", 30, {"ABC", "DEF", "GH"}},  // a word wider than the line is cut at the width
        {"A\nB", 100, {"A", "B"}},
        {"AB CD EF", 40, {"AB CD", "EF"}},
        {"  AB   ", 100, {"AB"}},
        {"", 100, {}},
    };
    for (const auto& c : cases) {
        char lines[4][16];
        // The lines go into one block of 4 rows of 16 bytes, so the row count and row size passed
        // here must match the array. The return value is the number of rows filled, and rows past
        // it are not written by this test's rules to be read.
        const int used = font.wrapText(c.text, &lines[0][0], 4, 16, c.width);
        ASSERT_EQ(used, static_cast<int>(c.lines.size())) << c.text;
        for (int i = 0; i < used; ++i) {
            EXPECT_EQ(lines[i], c.lines[static_cast<size_t>(i)]) << c.text;
        }
    }
    char small[4];
    int used = 0;
    // Four bytes hold three letters and the terminator, and the width of 1000 is no limit here.
    // Without kFitCutWords a word that does not fit whole is left out altogether, giving an empty
    // string; with it the word is cut, and used reports the 3 characters taken.
    EXPECT_EQ(font.fitText("ABCDEF", small, sizeof small, 1000, 0, used), CBitFont::kFitDestinationFull);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(font.fitText("ABCDEF", small, sizeof small, 1000, CBitFont::kFitCutWords, used),
              CBitFont::kFitDestinationFull);
    EXPECT_STREQ(small, "ABC");
    EXPECT_EQ(used, 3);
}

TEST_F(BitFontTest, QueuedGlyphsFlushAtAPageChangeAFullBufferAndTheWindow)
{
    CBitFont font;
    ASSERT_NO_FATAL_FAILURE(loadPagedFont(font));
    EXPECT_FLOAT_EQ(font.getCharInfo("B")->u0, 8.0f / 256.0f) << "coordinates from the page size";
    EXPECT_FLOAT_EQ(font.getCharInfo("B")->v1, 10.0f / 16.0f);

    const std::string many(249, 'A');
    font.drawText(many.c_str(), 0, 0, 0xFFFFFFFFu, 0);
    // Each glyph queues four vertices, so 249 glyphs make 996. The next glyph finds no room under
    // the buffer's rule, the queue is flushed, and only its own 4 vertices remain.
    EXPECT_EQ(font.getQueuedVertexCount(), 996);
    font.drawText("A", 0, 0, 0xFFFFFFFFu, 0);
    EXPECT_EQ(font.getQueuedVertexCount(), 4) << "the 250th glyph flushed first";
    font.flush();

    font.shadowType = 1;
    font.drawText("AB", 0, 0, 0xFFFFFFFFu, 0xFF000000u);
    // Two letters, each drawn five times with four vertices, give 40. The shadow copies share the
    // queue with the text, so shadowed text fills the buffer five times as fast.
    EXPECT_EQ(font.getQueuedVertexCount(), 5 * 2 * 4) << "an outline shadow queues four copies and the text";
    font.shadowType = 0;
    font.flush();

    // Glyphs reach the frame where they were queued, even when the window changes before a flush.
    CMini3D::beginScene();
    CMini3D::setValidStates();
    font.drawText("AAAA", 100, 100, 0xFFFFFFFFu, 0);
    // The queued vertices were placed for the old window, so changing it has to flush them first;
    // the pixels checked below lie where the old window put them.
    CMini3D::setWindow(400.0f, 300.0f, 640.0f, 480.0f);
    EXPECT_EQ(font.getQueuedVertexCount(), 0);
    CMini3D::endScene();
    // Each glyph is 8 wide and followed by a gap of 1, so the four start at x = 100, 109, 118 and
    // 127, and their rows run from 100 to 110. The points at 104 and 128 fall in the first and
    // fourth glyphs, while y = 113 lies below the text.
    EXPECT_TRUE(colourAt(104, 104, 0xFFFFFF));
    EXPECT_TRUE(colourAt(128, 104, 0xFFFFFF));
    EXPECT_TRUE(colourAt(104, 108, 0xFFFFFF));
    EXPECT_TRUE(colourAt(104, 113, 0x000000));
    EXPECT_TRUE(colourAt(140, 104, 0x000000)) << "four glyphs and three gaps end at 135";
}

// A screen fading out sets the global opacity; the text it queues fades with it.
TEST_F(BitFontTest, QueuedTextTakesTheGlobalOpacity)
{
    CBitFont font;
    ASSERT_NO_FATAL_FAILURE(loadPagedFont(font));
    CMini3D::beginScene();
    CMini3D::setValidStates();
    CMini3D::setOpacity(0.5f);
    font.drawText("AAAA", 100, 100, 0xC0FFFFFFu, 0);
    ASSERT_EQ(font.getQueuedVertexCount(), 16);
    // The opacity is folded into the vertex colour at queueing time: one half becomes 127, and 192
    // * 127 / 255 rounds down to 95, or 0x5F. Only alpha changes, the colour bits stay white, and
    // over black that alpha gives the pixel value tested at the end.
    EXPECT_EQ(font.quadBuffer[0].color, (0xC0u * 127u / 255u) << 24 | 0xFFFFFFu);
    // Queued text reaches the frame at the next flush, when the screen may have put the opacity back.
    CMini3D::setOpacity(1.0f);
    CMini3D::endScene();
    const sdk::gx::Pixel p = at(104, 104);
    EXPECT_NEAR(p.r, 0x5F, 4) << "white at three eighths over black";
}

// ---------------------------------------------------------------------------------------------
// The font cache and fonts drawn by the font writer

#include "tools/lib/font/fnt_writer.h"

#include <cstdio>
#include <sstream>

// Runs the font cache on top of the font fixture. The cache is started after the renderer and
// ended before the leftover fonts are killed, so that it never holds entries the base class has
// already taken apart.
class FontCacheTest : public BitFontTest {
protected:
    void SetUp() override
    {
        BitFontTest::SetUp();
        CFontCache::init();
    }

    void TearDown() override
    {
        // Tests may end with references still held, as the one that fills the cache does, so the
        // counts are zeroed to let kill() find every entry unused.
        for (int i = 0; i < CFontCache::cacheUsedCount; ++i) {
            CFontCache::cacheList[i]->referenceCount = 0;
        }
        CFontCache::kill();
        BitFontTest::TearDown();
    }
};

TEST_F(FontCacheTest, FontsAreSharedByNameAndFreedWhenUnused)
{
    writeTexture("ui/menu.tex", solidTexture(kTextureTypeGC32Bit, 256, 16, 0, 0xFFFFFFFFu));
    folder.write("data/ui/menu.fnt", version3(kAlphabet, 26));
    DynamicString error;
    CBitFontCacheEntry* const menu = CFontCache::loadByName("ui\\menu.fnt", error);
    ASSERT_NE(menu, nullptr) << static_cast<const char*>(error);
    EXPECT_EQ(menu->getCharCount(), 26u);
    EXPECT_FLOAT_EQ(menu->getCharInfo("B")->u0, 8.0f / 256.0f) << "cached with its page";
    // A second load by the same name, whatever its case, returns the existing entry and adds a
    // reference, so each successful loadByName needs its own removeReference.
    EXPECT_EQ(CFontCache::loadByName("UI\\MENU.FNT", error), menu) << "the same font, any case";
    EXPECT_EQ(menu->referenceCount, 2);
    EXPECT_EQ(CFontCache::cacheUsedCount, 1);

    const struct {
        std::string name;
        std::string message;
    } failures[] = {
        {"ui\\none.fnt", "Can't open ui\\none.fnt"},
        {std::string(64, 'f'), "Font name " + std::string(64, 'f') + " is too long for the font cache"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(CFontCache::loadByName(f.name.c_str(), error), nullptr) << f.name;
        EXPECT_EQ(std::string(static_cast<const char*>(error)), f.message);
    }
    folder.write("data/ui/nopage.fnt", version3("A", 1));
    // The font's text is good but no texture was written for it. Loading into the cache includes
    // caching the page, so the whole load fails, and the count checked next shows that the
    // half-made entry was taken out again.
    EXPECT_EQ(CFontCache::loadByName("ui\\nopage.fnt", error), nullptr) << "a page that cannot be cached";
    EXPECT_EQ(CFontCache::cacheUsedCount, 1) << "failed loads leave nothing behind";

    // Two loads need two releases: the first leaves a count of 1 and removeUnused keeps the font,
    // the second leaves 0 and it goes. After that the variable menu points at a removed entry and
    // must not be used.
    CFontCache::removeReference(menu);
    CFontCache::removeUnused(false);
    EXPECT_EQ(CFontCache::find("ui\\menu.fnt"), menu) << "still referenced";
    CFontCache::removeReference(menu);
    CFontCache::removeReference(nullptr);
    CFontCache::removeUnused(false);
    EXPECT_EQ(CFontCache::find("ui\\menu.fnt"), nullptr);
    EXPECT_EQ(CFontCache::cacheUsedCount, 0);

    // Full: sixteen fonts of one page each, then none.
    for (int i = 0; i < CFontCache::kMaxFonts; ++i) {
        const std::string name = "f" + std::to_string(i);
        writeTexture(name + ".tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        folder.write("data/" + name + ".fnt", version3("A", 1));
        ASSERT_NE(CFontCache::loadByName((name + ".fnt").c_str(), error), nullptr) << static_cast<const char*>(error);
    }
    // The file for this font still exists on disk and loaded earlier in the test, so the refusal
    // can only come from the cache being full.
    EXPECT_EQ(CFontCache::loadByName("ui\\menu.fnt", error), nullptr);
    EXPECT_STREQ(error, "Can't cache font ui\\menu.fnt: the font cache holds 16 fonts already");
}

TEST_F(FontCacheTest, AFaceDrawnByTheFontWriterReadsBackGlyphForGlyph)
{
#ifndef SIZZLEBROOK_TEST_FACE
    GTEST_SKIP() << "no TrueType face installed";
#else
    SFntBuild built;
    std::string error;
    // Draws the face onto a page 512 texels wide; that width returns below both as the divisor of
    // the texture coordinates and as the row length when texels are indexed.
    ASSERT_TRUE(buildBitmapFont(SIZZLEBROOK_TEST_FACE, 48, 512, built, error)) << error;
    folder.write("data/ui/sans.fnt", built.fnt);
    writeTexture("ui/sans.tex", built.page);
    DynamicString message;
    CBitFontCacheEntry* const font = CFontCache::loadByName("ui\\sans.fnt", message);
    ASSERT_NE(font, nullptr) << static_cast<const char*>(message);
    EXPECT_EQ(font->getCharCount(), 95u) << "every printable character";

    // Every cell the writer placed is where the font reads it, with coordinates from the page size.
    std::istringstream lines(built.fnt);
    std::string line;
    int glyphs = 0;
    while (std::getline(lines, line)) {
        unsigned code;
        int x;
        int y;
        int width;
        int height;
        // Header lines are told from glyph lines by the scan: just the latter yield all five
        // values. The literal zeros require page 0, so a glyph put on another page would be passed
        // over here and show up as a total below 95.
        if (sscanf(line.c_str(), "%x,0,0,0, 0, %d,%d, %d,%d, 0", &code, &x, &y, &width, &height) != 5) {
            continue;
        }
        const char text[2] = {static_cast<char>(code), '\0'};
        const SBitFontChar* const glyph = font->getCharInfo(text);
        ASSERT_NE(glyph, nullptr) << code;
        EXPECT_EQ(glyph->x, x) << code;
        EXPECT_EQ(glyph->y, y) << code;
        EXPECT_EQ(glyph->width, width) << code;
        EXPECT_EQ(glyph->height, height) << code;
        EXPECT_FLOAT_EQ(glyph->u1, static_cast<float>(x + width) / 512.0f) << code;
        ++glyphs;
    }
    EXPECT_EQ(glyphs, 95);

    // The stroke of an "I" lands on screen where its page holds full coverage, and around it stays dark.
    const SBitFontChar* const bar = font->getCharInfo("I");
    int solidColumn = -1;
    int solidRow = -1;
    // Looks for a texel whose 3 x 3 neighbourhood has full alpha, so that blending with neighbours
    // while drawing cannot darken the point tested. Starting 2 texels inside the cell keeps the
    // neighbours within it, and the loop conditions end both loops at the first hit.
    for (int row = bar->y + 2; row < bar->y + bar->height - 2 && solidColumn < 0; ++row) {
        for (int column = bar->x + 2; column < bar->x + bar->width - 2 && solidColumn < 0; ++column) {
            bool solid = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    solid = solid && (built.page.texels[static_cast<size_t>((row + dy) * 512 + column + dx)] >> 24) == 0xFF;
                }
            }
            if (solid) {
                solidColumn = column;
                solidRow = row;
            }
        }
    }
    ASSERT_GE(solidColumn, 0) << "a stroke at least three texels wide";
    CMini3D::beginScene();
    CMini3D::setValidStates();
    font->drawText("I", 100, 100, 0xFFFFFFFFu, 0);
    font->flush();
    CMini3D::endScene();
    // The glyph is drawn at (100, 100) with one texel to a pixel, so the texel's offset within its
    // cell is also its offset on screen; the added 0.5 aims at the pixel's centre.
    EXPECT_TRUE(colourAt(100.0f + static_cast<float>(solidColumn - bar->x) + 0.5f,
                         100.0f + static_cast<float>(solidRow - bar->y) + 0.5f, 0xFFFFFF, 24));
    EXPECT_TRUE(colourAt(100.0f + static_cast<float>(bar->width) + 4.0f, 100.0f + static_cast<float>(bar->height) / 2.0f,
                         0x000000));
#endif
}
