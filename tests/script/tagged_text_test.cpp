// Tagged text: tags, wrapping per language, the width failure and the placing of lines.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/hud_poly.h"
#include "script/tagged_text/tagged_text.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every character 10 pixels wide, lines 20 high.
class CTestFont : public CBitFont {
public:
    CTestFont() { lineHeight = 20; }
    // The width depends only on the byte count, so the wrapping expectations can be worked out by
    // hand: "Oui Bravo" is 9 bytes, hence 90 pixels.
    float getTextWidth(const char* text) const override { return 10.0f * static_cast<float>(strlen(text)); }
};

// The game maps "Stick" to the left stick's x axis and "Jump" to a physical button.
class CMappingGame : public CGameBase {
public:
    // The name arrives with its @@ marks and without inner padding: the test's "@@ Stick @@" has
    // to match here as "@@Stick@@". Any other name gives -1, no mapping.
    int getAxisMappingForLogicalControl(const char* name, int /*player*/) override
    {
        return strcmp(name, "@@Stick@@") == 0 ? 11 : -1;
    }
    int getButtonMappingForLogicalControl(const char* name, int /*player*/) override
    {
        return strcmp(name, "@@Jump@@") == 0 ? 2 : -1;
    }
};

struct SPlaced {
    std::string text;
    int line;

    // Comparing whole vectors with EXPECT_EQ needs this operator.
    bool operator==(const SPlaced& other) const { return text == other.text && line == other.line; }
};

// Found by googletest when a comparison fails, so a mismatch prints as 'text'@line instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const SPlaced& placed)
{
    return out << "'" << placed.text << "'@" << placed.line;
}

class TaggedTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        overrideCurrentLanguage(kLanguageEnglish);
        parser.setFont(&font);
    }

    // The language override outlives a single test, and a failed ASSERT leaves the test body
    // early, so the reset to English has to happen here as well.
    void TearDown() override { overrideCurrentLanguage(kLanguageEnglish); }

    bool parse(const char* text, int width)
    {
        // Elements of an earlier parse must not mix with the new ones. They are dropped before the
        // parse and not after it, so the elements of a failed parse can still be inspected.
        parser.clear();
        return parser.parse(text, width, error);
    }

    // Text runs by their text, icons as "<icon>".
    std::vector<SPlaced> placed() const
    {
        std::vector<SPlaced> result;
        const Array<CTaggedTextElement>& elements = parser.getElements();
        for (int i = 0; i < elements.n(); ++i) {
            const CTaggedTextElement& element = elements[i];
            result.push_back({element.kind == eTaggedTextElement_Icon ? "<icon>" : element.text, element.line});
        }
        return result;
    }

    // The reference points into the parser's own array, so fetch it again after another parse.
    const CTaggedTextElement& element(int index) const { return parser.getElements()[index]; }

    // Declared before the parser, which is given its address, so that it is destroyed after the
    // parser.
    CTestFont font;
    CTaggedTextParser parser;
    char error[kTaggedTextErrorSize];
};

TEST_F(TaggedTextTest, LineBreakTagsAndWhitespace)
{
    ASSERT_TRUE(parse("Press @@nl@@ Start", 1000)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"Press ", 0}, {"Start", 1}}))
        << "a run ended by a tag keeps its space; a line starts after its whitespace";

    ASSERT_TRUE(parse("A@@newline@@@@ NEWLINE @@B", 1000)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"A", 0}, {"B", 2}}));
    parser.position(0, 100, 1000, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(element(0).y, 100);
    EXPECT_EQ(element(1).y, 120) << "an empty line takes no height";

    // The double break shows in the height of the element before it: 2 * 20 = 40, so B starts at
    // 100 + 40 = 140.
    ASSERT_TRUE(parse("A@@doubleNewLine@@B", 1000)) << error;
    parser.position(0, 100, 1000, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(element(0).height, 40);
    EXPECT_EQ(element(1).y, 140) << "the second line starts twice as far down";
}

TEST_F(TaggedTextTest, WordsWrapAtWhitespaceButNotBeforeFrenchPunctuation)
{
    // All 11 characters take 110 pixels and overflow 100; up to the last space it is 90, so
    // English breaks there.
    ASSERT_TRUE(parse("Oui Bravo !", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"Oui Bravo", 0}, {"!", 1}}));

    overrideCurrentLanguage(kLanguageFrench);
    // The space before '!' is no break in French, so the break falls back to the one after "Oui"
    // and "Bravo !" moves down whole, 70 pixels wide.
    ASSERT_TRUE(parse("Oui Bravo !", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"Oui", 0}, {"Bravo !", 1}}));
    EXPECT_FALSE(parse("Quoi ?", 50)) << "no break before '?' either, so the two cannot part";
    overrideCurrentLanguage(kLanguageEnglish);
    ASSERT_TRUE(parse("Quoi ?", 50)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"Quoi", 0}, {"?", 1}}));
}

TEST_F(TaggedTextTest, ParseFailures)
{
    char syntax[kTaggedTextErrorSize];
    // Built with the same padding the message uses: the 11 characters of the tag are right-aligned
    // in 20, giving 9 leading spaces.
    snprintf(syntax, sizeof syntax, "Syntax error starting at '%20s'", "@@AxisXLeft");
    const struct {
        const char* text;
        int width;
        std::string error;
    } cases[] = {
        {"Tilt @@AxisXLeft", 1000, syntax},
        {"@@@@", 1000, "Syntax error starting at '                @@@@'"},
        {"@@Foo@@", 1000, "Unknown tag 'Foo'"},
        {"Enormousword", 50, "Width of 50 could not fit text 'Enormousword'"},
        {"ab Enormousword", 50, "Width of 50 could not fit text 'ab Enormousword'"},
    };
    // The row order matters: the check after the loop looks at the elements left behind by the
    // last row.
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.text, c.width)) << c.text;
        EXPECT_EQ(std::string(error), c.error) << c.text;
    }
    // The word was tried again on a second line, which kept an empty run, before the third failed.
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"ab", 0}, {"", 1}, {"", 2}}));

    // The messages stay within their buffer, however long the text.
    const std::string longName = "@@" + std::string(600, 'x') + "@@";
    EXPECT_FALSE(parse(longName.c_str(), 1000));
    // A length below the buffer size leaves room for the terminating zero.
    EXPECT_LT(strlen(error), static_cast<size_t>(kTaggedTextErrorSize));
    const std::string longWord(600, 'y');
    EXPECT_FALSE(parse(longWord.c_str(), 50));
    EXPECT_LT(strlen(error), static_cast<size_t>(kTaggedTextErrorSize));
}

TEST_F(TaggedTextTest, ControllerTagsFollowTheGamesMapping)
{
    // The parser is not handed this object; its mapping is reached through the game object that
    // exists, so it has to live as long as the parses that use it.
    CMappingGame game;
    ASSERT_TRUE(parse("@@ Stick @@ @@Jump@@ @@startButtonName@@ @@selectButtonName@@ @@BigArrowDown@@", 1000)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"<icon>", 0}, {" ", 0}, {"???", 0}, {" ", 0}, {"???", 0}, {" ", 0},
                                              {"BACK", 0}, {" ", 0}, {"<icon>", 0}}));
    const CTaggedTextElement& stick = element(0);
    EXPECT_EQ(stick.width, 30);
    EXPECT_EQ(stick.height, 30) << "glyphs stand 30 font pixels high";
    EXPECT_EQ(stick.uFrom, 0.5f);
    EXPECT_EQ(stick.vTo, 0.5f);
    EXPECT_EQ(stick.color, 0xFFFFFFFFu);
    EXPECT_EQ(element(8).uFrom, kTagArrowDownLayoutInfo.uFrom);

    // Set before the parse, because elements carry the colour they were made with; the clear() in
    // the parse helper does not reset it.
    parser.setColor(0xFF00FF00u);
    ASSERT_TRUE(parse("Go @@Jump@@", 1000)) << error;
    EXPECT_EQ(element(0).color, 0xFF00FF00u) << "text from the text takes the parser's colour";
    EXPECT_EQ(element(1).color, 0xFFFFFFFFu) << "whatever a tag makes is white";
}

TEST_F(TaggedTextTest, ATagJoinedToTextWrapsWithItAndTheParseEnds)
{
    CMappingGame game;
    // The text takes 80 pixels and the icon 30, together 110. With no space to break at, the icon
    // alone moves down.
    ASSERT_TRUE(parse("abcdefgh@@Stick@@", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"abcdefgh", 0}, {"<icon>", 1}}));
    // The text fills 100 exactly and the icon overflows it, so the line breaks after "xy". Then 70
    // + 30 equals the width of 100, and the icon still moves to a line of its own.
    ASSERT_TRUE(parse("xy abcdefg@@Stick@@ z", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"xy", 0}, {"abcdefg", 1}, {"<icon>", 2}, {" z", 2}}));
    ASSERT_TRUE(parse("@@Stick@@ @@Stick@@@@Stick@@", 60)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"<icon>", 0}, {" ", 0}, {"<icon>", 1}, {"<icon>", 2}}));
    // A 30 pixel icon cannot fit in 5 on any line, so moving it down again would not end. Unlike a
    // word that is too wide, it does not fail the parse.
    ASSERT_TRUE(parse("@@Stick@@", 5)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"<icon>", 0}})) << "alone on its line a tag stays";
}

TEST_F(TaggedTextTest, LinesArePlacedByAlignment)
{
    CMappingGame game;
    ASSERT_TRUE(parse("0123456789", 1000)) << error;
    // The first argument is the anchor, not the left edge of a box: the text is 100 wide, so
    // centring gives 320 - 50 and right alignment 320 - 100. One parse can be positioned
    // repeatedly.
    parser.position(320, 0, 200, eTextAlignX_Center, eTextAlignY_Top);
    EXPECT_EQ(element(0).x, 270);
    parser.position(320, 0, 200, eTextAlignX_Right, eTextAlignY_Top);
    EXPECT_EQ(element(0).x, 220);

    // Two lines: a text and an icon beside a text; the second is 30 high.
    ASSERT_TRUE(parse("abc@@nl@@@@Stick@@de", 1000)) << error;
    parser.position(10, 200, 1000, eTextAlignX_Left, eTextAlignY_Bottom);
    const int top = 200 - (20 + 30);
    EXPECT_EQ(element(0).y, top);
    // Only the y of an icon refers to its centre; its x is the left edge, so the text after it
    // starts at 10 + 30 = 40.
    EXPECT_EQ(element(1).x, 10);
    EXPECT_EQ(element(1).y, top + 20 + 15) << "icons are placed by their centre";
    EXPECT_EQ(element(2).x, 40);
    EXPECT_EQ(element(2).y, top + 20 + 30 - 20) << "text sits on the line's bottom";
    parser.position(10, 200, 1000, eTextAlignX_Left, eTextAlignY_Center);
    EXPECT_EQ(element(0).y, 200 - 25);
}

TEST(HUDPolyTest, AlignmentPlacesTheRectangle)
{
    CHUDPoly poly;
    poly.x = 320.0f;
    poly.y = 100.0f;
    poly.width = 100.0f;
    poly.height = 50.0f;
    poly.alignX = eHUDPolyAlign_Center;
    poly.alignY = eHUDPolyAlign_Far;
    // Corners 0 and 2 are diagonally opposite, so the two give the whole rectangle. Centred, x
    // spans 320 - 50 to 320 + 50; with the far alignment y is the bottom edge, so it spans 100 -
    // 50 to 100.
    const SD3DTLVertex* corners = poly.generateVertexList();
    EXPECT_EQ(corners[0].x, 270.0f);
    EXPECT_EQ(corners[2].x, 370.0f);
    EXPECT_EQ(corners[0].y, 50.0f);
    EXPECT_EQ(corners[2].y, 100.0f);
    poly.alignX = 7;
    // The fatal error ends the process, so googletest runs the call in a child process and matches
    // its exit code and error output.
    EXPECT_EXIT(poly.generateVertexList(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid alignment in your CHUDPoly");
}

}  // namespace

namespace {

bool loadFont(CBitFont& font, const char* name, const std::string& text, std::string* error = nullptr)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    DynamicString message;
    CStrList dependencies;
    const bool loaded = font.loadFnt(in, name, message, dependencies);
    // The message is copied out because the local string ends with this function.
    if (error != nullptr) {
        *error = static_cast<const char*>(message);
    }
    return loaded;
}

TEST(BitFontTest, AVersionThreeFontMeasuresItsText)
{
    // Glyph rows start with the character code in hexadecimal: 20 is the space, 41 is A, 42 is B.
    // The fifth field is the page, and B lies on page 1, which is why two page names are expected.
    const std::string text = "Test font\n3\nspacing,line height,line spacing,shadow,largest\n1,20,2,2,1,18,12\n"
                             "glyphs\n3\n20,0,0,0, 0, 0,0, 6,10, 0\n41,0,0,0, 0, 10,0, 12,18, 2\n"
                             "42,0,0,0, 1, 30,0, 10,16, 0\n";
    // The count is global and other fonts may exist, so the checks are relative to it. The inner
    // block ends the font's life before the last check.
    const int fontsBefore = gFontCount;
    {
        CBitFont font;
        std::string error;
        ASSERT_TRUE(loadFont(font, "title.fnt", text, &error)) << error;
        EXPECT_EQ(font.getCharCount(), 3u);
        EXPECT_EQ(gFontCount, fontsBefore + 1);
        EXPECT_STREQ(font.getPage(0).name, "title00.tga");
        EXPECT_STREQ(font.getPage(1).name, "title01.tga");
        EXPECT_EQ(font.getTextWidth(""), 0.0f);
        EXPECT_EQ(font.getTextWidth("A"), 12.0f) << "one glyph: its width without spacing";
        // Widths 12 + 6 + 10 plus a spacing of 1 between neighbours, twice, make 30; widening the
        // space to 8 below makes it 32.
        EXPECT_EQ(font.getTextWidth("A B"), 30.0f);
        EXPECT_EQ(font.getTextWidth("A\nAB"), 23.0f) << "the wider line";
        EXPECT_EQ(font.getTextHeight("A"), 20.5f);
        EXPECT_EQ(font.getTextHeight("A\nB"), 42.5f);
        EXPECT_EQ(font.getSpaceWidth(), 6);
        font.setSpaceWidth(8);
        EXPECT_EQ(font.getTextWidth("A B"), 32.0f);
        font.setScale(2.0f);
        EXPECT_EQ(font.lineHeight, 25);
        EXPECT_EQ(font.getTextWidth("A"), 24.0f);
        EXPECT_EQ(font.drawText(0, 0, 0xFFFFFFFFu, 0, "AB"), 1 + 12 + 1 + 10) << "measured without a renderer, unscaled";
    }
    EXPECT_EQ(gFontCount, fontsBefore) << "a font leaves the list when it goes";
}

TEST(BitFontTest, VersionOneAndTwoFontsAndBadOnes)
{
    CBitFont small;
    // The second line of the text is the format version. This format names a character directly,
    // and the last B row, 7 wide, replaces the first.
    ASSERT_TRUE(loadFont(small, "small.fnt",
                         "v2\n2\nheader\n1,16,2,2,1\nB 0, 0, 8, 16, 0\nA 10, 0, 9, 16, 0\nB 20, 0, 7, 16, 0\n"));
    EXPECT_EQ(small.getCharCount(), 2u) << "a character named twice keeps its second line";
    ASSERT_NE(small.getCharInfo("B"), nullptr);
    EXPECT_EQ(small.getCharInfo("B")->width, 7);
    EXPECT_STREQ(small.getPage(0).name, "small.tga");

    CBitFont single;
    // The range 65 to 65 holds just A, so a single glyph row follows.
    ASSERT_TRUE(loadFont(single, "one.fnt", "v1\n1\nheader\n1,16,2,2,1\nrange\n65,65\n0,0, 8,16, 0, 0.0,0.0, 0.5,1.0\n"));
    EXPECT_EQ(single.getCharCount(), 1u);
    EXPECT_EQ(single.getCharInfo("A")->u1, 0.5f);

    CBitFont broken;
    std::string error;
    EXPECT_FALSE(loadFont(broken, "bad.fnt", "x\n4\n", &error));
    EXPECT_EQ(error, "bad.fnt is corrupt");
    // Page numbers start at 0, so a glyph on page 8 calls for nine textures, one more than the
    // limit.
    EXPECT_FALSE(loadFont(broken, "pages.fnt", "x\n3\nh\n1,20,2,2,1,18,12\ng\n1\n41,0,0,0, 8, 0,0, 1,1, 0\n", &error));
    EXPECT_EQ(error, "Too many textures for font pages.fnt - had 9, max is 8");
}

}  // namespace
