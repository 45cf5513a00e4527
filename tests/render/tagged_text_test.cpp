// Tagged text: tags, wrapping per language, the width failure and the placing of lines.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/hud_poly.h"
#include "render/tagged_text.h"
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
    // Widths in these tests can be counted in characters: a width of 100 holds at most ten of
    // them.
    CTestFont() { lineHeight = 20; }
    float getTextWidth(const char* text) const override { return 10.0f * static_cast<float>(strlen(text)); }
};

// The game maps "Stick" to the left stick's x axis and "Jump" to a physical button.
class CMappingGame : public CGameBase {
public:
    int getAxisMappingForLogicalControl(const char* name, int /*player*/) override
    {
        // The name arrives with its "@@" marks around it, so the comparison includes them; -1
        // answers that a control has no axis.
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

    // Comparing two vectors with EXPECT_EQ needs this operator on their elements.
    bool operator==(const SPlaced& other) const { return text == other.text && line == other.line; }
};

// GoogleTest prints a failed comparison through this operator; without it an element would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const SPlaced& placed)
{
    return out << "'" << placed.text << "'@" << placed.line;
}

class TaggedTextTest : public testing::Test {
protected:
    // The language is global state that the wrapping rules depend on, so it is set before a test
    // parses and put back afterwards.
    void SetUp() override
    {
        overrideCurrentLanguage(kLanguageEnglish);
        parser.setFont(&font);
    }

    // Also covers a test that leaves early on a failed ASSERT while French is still set.
    void TearDown() override { overrideCurrentLanguage(kLanguageEnglish); }

    bool parse(const char* text, int width)
    {
        // Several texts go through one parser, and the tests index elements from 0 for the latest
        // text. The font set in SetUp, and a colour set by a test, are expected to outlast this
        // call.
        parser.clear();
        // The buffer starts uninitialised, so its text means something only after a parse that
        // returned false.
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

    // The reference points into the parser's own list; read it before the next parse.
    const CTaggedTextElement& element(int index) const { return parser.getElements()[index]; }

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

    ASSERT_TRUE(parse("A@@doubleNewLine@@B", 1000)) << error;
    parser.position(0, 100, 1000, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(element(0).height, 40);
    EXPECT_EQ(element(1).y, 140) << "the second line starts twice as far down";

    // A font whose glyphs stand taller than its line height (which follows the point size) gives each
    // line the glyphs' height, so a line is never drawn over the one before.
    font.largestCharHeight = 23;
    // 23 * 0.95 = 21.85 comes out as 22, which beats the line height of 20 and moves B to 100 +
    // 22.
    font.scale = 0.95f;
    ASSERT_TRUE(parse("A@@nl@@B", 1000)) << error;
    parser.position(0, 100, 1000, eTextAlignX_Left, eTextAlignY_Top);
    EXPECT_EQ(element(0).height, 22);
    EXPECT_EQ(element(1).y, 122);
}

TEST_F(TaggedTextTest, WordsWrapAtWhitespaceButNotBeforeFrenchPunctuation)
{
    // All 11 characters need 110, so the line breaks at the last space: "Oui Bravo" takes 90. The
    // space at the break belongs to neither line.
    ASSERT_TRUE(parse("Oui Bravo !", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"Oui Bravo", 0}, {"!", 1}}));

    overrideCurrentLanguage(kLanguageFrench);
    // With no break allowed before '!', the last usable space is the one after "Oui", and "Bravo
    // !" moves down as one piece of 70.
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
    // %20s pads on the left to 20 characters, so the 11 of "@@AxisXLeft" get nine spaces in front.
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
    // The order of the cases matters: the check after the loop reads the elements left by the last
    // one.
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.text, c.width)) << c.text;
        EXPECT_EQ(std::string(error), c.error) << c.text;
    }
    // The word was tried again on a second line, which kept an empty run, before the third failed.
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"ab", 0}, {"", 1}, {"", 2}}));

    // A name is trimmed whole before it is looked up: padding does not hide a known tag, and a name
    // too long for any tag is not cut into one.
    const std::string padding(130, ' ');
    ASSERT_TRUE(parse(("A@@" + padding + "nl" + padding + "@@B").c_str(), 1000)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"A", 0}, {"B", 1}}));
    // Cutting this 133-character name short and then trimming it would leave "nl", a known tag; it
    // has to be reported as unknown instead.
    EXPECT_FALSE(parse(("@@nl" + padding + "x@@B").c_str(), 1000));
    // rfind with position 0 tests the start of the message alone, as the rest may be cut off.
    EXPECT_EQ(std::string(error).rfind("Unknown tag 'nl ", 0), 0u) << error;

    // The messages stay within their buffer, however long the text.
    const std::string longName = "@@" + std::string(600, 'x') + "@@";
    EXPECT_FALSE(parse(longName.c_str(), 1000));
    EXPECT_LT(strlen(error), static_cast<size_t>(kTaggedTextErrorSize));
    const std::string longWord(600, 'y');
    // At 6000 pixels the word goes through the width failure, a different message from the unknown
    // tag above.
    EXPECT_FALSE(parse(longWord.c_str(), 50));
    EXPECT_LT(strlen(error), static_cast<size_t>(kTaggedTextErrorSize));
}

TEST_F(TaggedTextTest, ControllerTagsFollowTheGamesMapping)
{
    CMappingGame game;
    // The game object is not passed to the parser, but the mapped icon depends on it, so it must
    // exist before this call. The spaces between tags become runs of their own, which puts the
    // arrow at index 8.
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

    parser.setColor(0xFF00FF00u);
    ASSERT_TRUE(parse("Go @@Jump@@", 1000)) << error;
    EXPECT_EQ(element(0).color, 0xFF00FF00u) << "text from the text takes the parser's colour";
    EXPECT_EQ(element(1).color, 0xFFFFFFFFu) << "whatever a tag makes is white";
}

TEST_F(TaggedTextTest, ATagJoinedToTextWrapsWithItAndTheParseEnds)
{
    CMappingGame game;
    // 80 for the text and 30 for the icon exceed 100, and there is no space to break at, so the
    // break falls between text and tag.
    ASSERT_TRUE(parse("abcdefgh@@Stick@@", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"abcdefgh", 0}, {"<icon>", 1}}));
    ASSERT_TRUE(parse("xy abcdefg@@Stick@@ z", 100)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"xy", 0}, {"abcdefg", 1}, {"<icon>", 2}, {" z", 2}}));
    ASSERT_TRUE(parse("@@Stick@@ @@Stick@@@@Stick@@", 60)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"<icon>", 0}, {" ", 0}, {"<icon>", 1}, {"<icon>", 2}}));
    // The icon is 30 wide and another line would be just as narrow, so moving it gains nothing.
    // Unlike a word that is too wide, it does not fail the parse.
    ASSERT_TRUE(parse("@@Stick@@", 5)) << error;
    EXPECT_EQ(placed(), (std::vector<SPlaced>{{"<icon>", 0}})) << "alone on its line a tag stays";
}

TEST_F(TaggedTextTest, LinesArePlacedByAlignment)
{
    CMappingGame game;
    ASSERT_TRUE(parse("0123456789", 1000)) << error;
    // The x given is the anchor: the text is 100 wide, so centring starts it at 320 - 50 and right
    // alignment at 320 - 100. The same parse can be positioned repeatedly.
    parser.position(320, 0, 200, eTextAlignX_Center, eTextAlignY_Top);
    EXPECT_EQ(element(0).x, 270);
    parser.position(320, 0, 200, eTextAlignX_Right, eTextAlignY_Top);
    EXPECT_EQ(element(0).x, 220);

    // Two lines: a text and an icon beside a text; the second is 30 high.
    ASSERT_TRUE(parse("abc@@nl@@@@Stick@@de", 1000)) << error;
    // For bottom alignment y is the lower edge of the block, whose lines are 20 and 30 high, so it
    // starts at 150. The icon's y is then 185 and the text beside it has 180, while x is the left
    // edge for both.
    parser.position(10, 200, 1000, eTextAlignX_Left, eTextAlignY_Bottom);
    const int top = 200 - (20 + 30);
    EXPECT_EQ(element(0).y, top);
    EXPECT_EQ(element(1).x, 10);
    EXPECT_EQ(element(1).y, top + 20 + 15) << "icons are placed by their centre";
    EXPECT_EQ(element(2).x, 40);
    EXPECT_EQ(element(2).y, top + 20 + 30 - 20) << "text sits on the line's bottom";
    parser.position(10, 200, 1000, eTextAlignX_Left, eTextAlignY_Center);
    EXPECT_EQ(element(0).y, 200 - 25);
}

}  // namespace
