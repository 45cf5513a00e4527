// The subtitle sentence on the gameplay screen, read back from the glyph quads the renderer receives.
#include "render/bit_font.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "ui/elements/conversation_mgr.h"
#include "ui/elements/game_fonts.h"
#include "game/gameplay_screens.h"
#include "ui/screens/game_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Puts a recorder in place of the renderer's quad call and checks the subtitle layout from the
// glyph corners it collects, and the order of the sentence queue. A test queues sentences,
// renders, and lets lines() group the white quads by their top edge. The queue, the recorded quads
// and the font pointer are all program-wide, so SetUp() and TearDown() reset them, and a test that
// draws several times clears the quads in between.
struct SQuad {
    float x;
    float y;
    u32 color;
};

// Grows with each draw until it is cleared, so leftovers would count as glyphs of the next
// sentence.
std::vector<SQuad> gQuads;

// Each group of four vertices is one glyph, and its first vertex stands for the quad's left and
// top. An incomplete group is dropped: 10 vertices give two quads.
void recordQuads(const CVertexDesc* /*desc*/, const void* vertices, s32 count, s32 /*flags*/)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    for (int i = 0; i + 3 < count; i += 4) {
        gQuads.push_back({v[i].x, v[i].y, v[i].color});
    }
}

// The font has only the space and capitals, so text that is to be drawn must keep to these.
const std::string kFontCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";

class ConversationTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        std::string error;
        ASSERT_TRUE(loadFromText(font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())),
                                 "test.fnt", &error))
            << error;
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        font.defaultScale = 1.0f;
        savedQuadList = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
        gQuads.clear();
        CConversationMgr::Init();
    }

    void TearDown() override
    {
        CConversationMgr::Shutdown();
        // The font is a member of the fixture, so the global pointer must not outlive it.
        gQMMediumFont = nullptr;
        pAPIDLLquadList = savedQuadList;
        RenderTest::TearDown();
    }

    // Glyphs per line top, top first; the white glyphs only (a black shadow may be drawn too).
    static std::map<float, int> lines()
    {
        // The key is the exact float, so glyphs count as one line only when their tops are equal
        // to the last bit. The map sorts upwards, which puts the top line first.
        std::map<float, int> tops;
        for (const SQuad& quad : gQuads) {
            if (quad.color == 0xFFFFFFFFu) {
                ++tops[quad.y];
            }
        }
        return tops;
    }

    CBitFont font;
    decltype(pAPIDLLquadList) savedQuadList = nullptr;
};

TEST_F(ConversationTest, NothingWithoutASentenceOrWithoutTheFont)
{
    gQMMediumFont = &font;
    cGameplayScreen screen(nullptr);
    screen.vRenderScreen();
    EXPECT_TRUE(gQuads.empty());

    // Now the other way round: a sentence waits, but there is no font to draw it with.
    gQMMediumFont = nullptr;
    CConversationMgr::QueueSentence("ABC", 1.0f);
    screen.vRenderScreen();
    EXPECT_TRUE(gQuads.empty());
}

TEST_F(ConversationTest, TheFrontSentenceWrapsToFourCentredLinesFromSixtyPercentDown)
{
    gQMMediumFont = &font;
    // A hundred and twenty words of "AB": far more than four lines of 0.8 of 640 pixels.
    std::string longText;
    for (int i = 0; i < 120; ++i) {
        longText += "AB ";
    }
    longText += "CD";
    // Five lines, of which only the first four may be drawn.
    const std::string tooMany = "AAA\nBBB\nCCC\nDDD\nEEE";
    const struct {
        const char* text;
        std::vector<int> glyphsPerLine;
    } cases[] = {
        {"ABC", {3}},
        {"AB\nCD", {2, 2}},
        {tooMany.c_str(), {3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        // Starts with an empty queue again; otherwise the sentence of the case before would still
        // be at the front.
        CConversationMgr::Init();
        gQuads.clear();
        CConversationMgr::QueueSentence(c.text, 1.0f);
        // A second sentence waits behind the first. If it were drawn too, its eight glyphs would
        // upset the counts.
        CConversationMgr::QueueSentence("ZZZZZZZZ", 1.0f);
        CConversationMgr::RenderSentence();
        const float step = 2.0f * static_cast<float>(font.lineHeight + font.lineSpacing);
        const std::map<float, int> drawn = lines();
        // Stops the test on a wrong line count, so the loop below can't index past the expected
        // glyphs.
        ASSERT_EQ(drawn.size(), c.glyphsPerLine.size()) << c.text;
        int line = 0;
        for (const auto& [top, glyphs] : drawn) {
            // The first line's top is 288, which is 0.6 of 480, and each further line is one step
            // lower.
            EXPECT_FLOAT_EQ(top, 288.0f + step * static_cast<float>(line)) << c.text << " line " << line;
            EXPECT_EQ(glyphs, c.glyphsPerLine[line]) << c.text << " line " << line;
            ++line;
        }
    }

    // A text too wide for one line fills four, each inside 0.8 of the width and centred.
    CConversationMgr::Init();
    gQuads.clear();
    CConversationMgr::QueueSentence(longText.c_str(), 1.0f);
    CConversationMgr::RenderSentence();
    const std::map<float, int> drawn = lines();
    ASSERT_EQ(drawn.size(), 4u);
    for (const auto& [top, glyphs] : drawn) {
        float left = 1e9f;
        float right = -1e9f;
        for (const SQuad& quad : gQuads) {
            if (quad.y == top && quad.color == 0xFFFFFFFFu) {
                left = std::min(left, quad.x);
                // A quad records only its left edge, so 8 pixels are added for the glyph's width.
                right = std::max(right, quad.x + 8.0f);
            }
        }
        // 512 is 0.8 of the 640 pixels.
        EXPECT_LE(right - left, 512.0f);
        // For a centred line the two edges add up to 640, as 70 and 570 do. The 20 allowed on the
        // sum lets the centre be off by 10 pixels.
        EXPECT_NEAR(left + right, 640.0f, 20.0f) << "centred on the window";
    }
}

TEST_F(ConversationTest, TheQueueKeepsItsOrderWithNoLimit)
{
    for (int i = 0; i < 100; ++i) {
        CConversationMgr::QueueSentence(i == 0 ? "first" : "later", 1.0f);
    }
    CConversationMgr::QueueSentence("last", 1.0f);
    EXPECT_STREQ(CConversationMgr::Front().text, "first");
    // The queue holds 101 sentences, so a hundred pops leave just the last one.
    for (int i = 0; i < 100; ++i) {
        CConversationMgr::PopFront();
    }
    ASSERT_EQ(CConversationMgr::GetSentenceCount(), 1);
    EXPECT_STREQ(CConversationMgr::Front().text, "last");
    // Shuts down with a sentence still queued. TearDown() calls this again, so a second call has
    // to be harmless.
    CConversationMgr::Shutdown();
    EXPECT_TRUE(CConversationMgr::IsEmpty());
}

}  // namespace
