// On-screen elements: the font types, text containers and tags, one-line and bounded text placement
// read back from the glyph quads the renderer receives, sprites and buttons.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "platform/sound/dialog_database.h"
#include "render/bit_font.h"
#include "script/events/event_manager.h"
#include "tests/foundation/ddb_bytes.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tests/script/talvo_test_support.h"
#include "ui/elements/button_screen_element.h"
#include "ui/elements/font_manager.h"
#include "ui/elements/game_fonts.h"
#include "ui/elements/screen_element.h"
#include "ui/elements/sprite.h"
#include "ui/elements/text_screen_element.h"
#include "ui/screens/objectives_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Every glyph quad the renderer is handed: the top-left corner of each.
std::vector<std::pair<float, float>> gGlyphCorners;

// Stands in for the renderer's quad call while a test runs. Vertices come four to a quad and the
// first of each four gives the corner. The test i + 3 < count drops an incomplete group at the
// end, so no read passes the array.
void recordQuads(const CVertexDesc* /*desc*/, const void* vertices, s32 count, s32 /*flags*/)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    for (int i = 0; i + 3 < count; i += 4) {
        gGlyphCorners.emplace_back(v[i].x, v[i].y);
    }
}

// The 27 characters the test font knows: the space and the capitals. The texts whose glyphs are
// counted below keep to these.
const std::string kFontCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";

class ElementsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // All three objects are loaded from the same description, so their metrics agree and only
        // the scale can tell them apart.
        for (CBitFont* font : {&large, &medium, &small}) {
            std::string error;
            ASSERT_TRUE(loadFromText(*font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())),
                                     "test.fnt", &error))
                << error;
            // No page texture: the glyphs reach the renderer untextured.
            for (textureStruct& page : font->pages) {
                page.name[0] = '\0';
            }
        }
        // The small font is left out on purpose: with base scales of 1.5 and 1, the scale read
        // after a look-up shows that the type's factor is multiplied by the object's own base.
        large.defaultScale = 1.5f;
        medium.defaultScale = 1.5f;
        // Several font types share one object, so a scale set through one type is seen through the
        // others. The first test below depends on this pairing.
        gTitleFont = gQMLargeFont = &large;
        gMediumFont = gQMMediumFont = &medium;
        gSmallFont = gQMSmallFont = gHudFont = gDebugFont = &small;
        // The old pointer must be saved before the next line replaces it. The other way round,
        // TearDown would put recordQuads back and later tests would still draw into the list.
        savedQuadList = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
        // The list is a global and outlives the fixture, so corners from an earlier test would
        // otherwise be counted in this one.
        gGlyphCorners.clear();
    }

    void TearDown() override
    {
        pAPIDLLquadList = savedQuadList;
        // The fonts are members of the fixture and die with it, so the global pointers must be
        // cleared or they would point at destroyed objects.
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = nullptr;
        gSmallFont = gQMSmallFont = gHudFont = gDebugFont = nullptr;
        RenderTest::TearDown();
    }

    // The distinct line tops drawn, top first.
    static std::vector<float> lineTops()
    {
        // The set both sorts and drops repeats. Tops are compared exactly, so the glyphs of one
        // line count as one top only if they share the very same y. Since y grows downwards, the
        // smallest value is the top line.
        std::set<float> tops;
        for (const auto& corner : gGlyphCorners) {
            tops.insert(corner.second);
        }
        return std::vector<float>(tops.begin(), tops.end());
    }

    // Draws one element in the title font, anchored at (100, 200), and appends its corners to the
    // global list without clearing it, so a caller that draws twice must clear in between. In the
    // cases below, vertical 1 leaves the first line at 200, 2 aligns to the bottom and 3 centres.
    static void drawBounded(const char* text, float width, float height, int vertical,
                                      cTextScreenElement::eTextJustification justification =
                                          cTextScreenElement::eJustifyLeft)
    {
        cTextScreenElement element(cElementID("text"), "", cFontManager::eFontTitle, 100.0f, 200.0f, justification,
                                   0xFFFFFFFFu, 0);
        element.SetTextExplicitly(text);
        element.SetBoundToRegion(true);
        element.SetBoundingWindowWidth(width);
        element.SetBoundingWindowHeight(height);
        element.SetAlignment(1, vertical);
        element.vRenderElement();
    }

    // The distance between two line tops. The font's current scale takes no part in it, so the
    // test that compares positions with it sets the scale to 1 first.
    float lineStep() const { return 2.0f * static_cast<float>(large.lineHeight + large.lineSpacing); }

    CBitFont large;
    CBitFont medium;
    CBitFont small;
    decltype(pAPIDLLquadList) savedQuadList = nullptr;
};

// The expected scales are factor times base: 0.75 x 1.5 = 1.125 for medium, 0.5 x 1 for small, 1 x
// 1.5 for large.
TEST_F(ElementsTest, StudioSizesScaleTheirObjectOnEveryLookUp)
{
    EXPECT_EQ(cFontManager::GetFontFromEnumeration(cFontManager::eFontQMMedium), &medium);
    // This look-up has to come second: it returns the shared medium object without setting a
    // scale, so the 1.125 from the line above must still be there. In the other order the check
    // would prove nothing about it.
    EXPECT_EQ(cFontManager::GetFontFromEnumeration(cFontManager::eFontMedium), &medium);
    EXPECT_FLOAT_EQ(medium.getScale(), 0.75f * 1.5f) << "type 2 draws at the size type 4 set";
    cFontManager::GetFontFromEnumeration(cFontManager::eFontQMSmall);
    EXPECT_FLOAT_EQ(small.getScale(), 0.5f) << "the small object's base scale stays 1";
    cFontManager::GetFontFromEnumeration(cFontManager::eFontQMLarge);
    EXPECT_FLOAT_EQ(large.getScale(), 1.5f);
    EXPECT_EQ(cFontManager::GetFontFromEnumeration(static_cast<cFontManager::eFontType>(9)), nullptr);

    // A type that gives no font draws nothing.
    cTextScreenElement none(cElementID("none"), "", static_cast<cFontManager::eFontType>(9), 10, 10,
                            cTextScreenElement::eJustifyLeft, 0xFFFFFFFFu, 0);
    // The font has glyphs for these letters, so an empty list can only come from the missing font
    // and not from missing characters.
    none.SetTextExplicitly("ABC");
    none.vRenderElement();
    EXPECT_TRUE(gGlyphCorners.empty());
}

TEST_F(ElementsTest, OneLineJustifications)
{
    // Must precede getTextWidth, because the width is measured at the font's current scale and has
    // to match what is drawn.
    large.setScale(1.0f);
    const float width = large.getTextWidth("AB");
    const struct {
        cTextScreenElement::eTextJustification justification;
        // Expected left edge of the first glyph. For a text 18 wide the four cases would give 100,
        // 82, 91 and 311; the last is (640 - 18) / 2 and does not use the element's x at all.
        float firstX;
    } cases[] = {
        {cTextScreenElement::eJustifyLeft, 100.0f},
        {cTextScreenElement::eJustifyRight, 100.0f - width},
        {cTextScreenElement::eJustifyCentre, static_cast<float>(static_cast<int>(100.0f - 0.5f * width))},
        {cTextScreenElement::eJustifyScreenCentre, static_cast<float>(static_cast<int>((640.0f - width) / 2.0f))},
    };
    for (const auto& c : cases) {
        gGlyphCorners.clear();
        // The element sits at x = 100.5 while the table counts from 100. The tolerance of 1 in the
        // check below absorbs that half pixel and any rounding to whole pixels.
        cTextScreenElement element(cElementID("line"), "", cFontManager::eFontTitle, 100.5f, 50.0f, c.justification,
                                   0xFFFFFFFFu, 0);
        element.SetTextExplicitly("AB");
        element.vRenderElement();
        // An ASSERT, not an EXPECT, because the next lines index the list and would read past its
        // end if nothing was drawn.
        ASSERT_EQ(gGlyphCorners.size(), 2u) << c.justification;
        EXPECT_NEAR(gGlyphCorners[0].first, c.firstX, 1.0f) << c.justification;
        EXPECT_FLOAT_EQ(gGlyphCorners[0].second, 50.0f);
    }
}

TEST_F(ElementsTest, BoundedTextLinesAndShifts)
{
    large.setScale(1.0f);
    const float step = lineStep();
    // One line centred vertically is not shifted.
    drawBounded("ABC", 200, 200, 3);
    EXPECT_EQ(lineTops(), (std::vector<float>{200.0f}));

    // Three lines, centred: shifted up by one step (half of the two steps between first and last).
    gGlyphCorners.clear();
    drawBounded("AAA\nBBB\nCCC", 200, 200, 3);
    // The shift counts whole steps: those that fit in the height, at most the two between the
    // first and last of three lines. With a step of 20, min(10, 2) = 2 gives a shift of 40, so the
    // centred tops are 180, 200 and 220, and the bottom-aligned block starts at 160.
    const float shift = step * static_cast<float>(static_cast<unsigned>(std::min(200.0f / step, 2.0f)));
    EXPECT_EQ(lineTops(), (std::vector<float>{200.0f - shift / 2.0f, 200.0f - shift / 2.0f + step,
                                              200.0f - shift / 2.0f + 2 * step}));
    gGlyphCorners.clear();
    drawBounded("AAA\nBBB\nCCC", 200, 200, 2);
    EXPECT_FLOAT_EQ(lineTops()[0], 200.0f - shift) << "bottom-aligned: up by the whole block";

    // A bounding height under one step, even none at all, draws the first line only.
    for (const float height : {step - 1.0f, 0.0f}) {
        gGlyphCorners.clear();
        drawBounded("AAA\nBBB\nCCC", 200, height, 1);
        EXPECT_EQ(lineTops(), (std::vector<float>{200.0f})) << height;
    }

    // More than ten lines draw ten at most.
    gGlyphCorners.clear();
    // Twelve lines in a box 10000 high, so the height cannot be what stops the drawing and the
    // limit of ten is seen by itself.
    drawBounded("A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL", 200, 10000, 1);
    EXPECT_EQ(lineTops().size(), 10u);

    // A word wider than the box is cut at the width; a long word after a space moves down.
    gGlyphCorners.clear();
    drawBounded("ABCDEFGHIJ", 40, 200, 1);
    std::vector<float> tops = lineTops();
    // Guards tops[0] below, and shows that the rest of the word went on to a further line instead
    // of being dropped.
    ASSERT_GE(tops.size(), 2u);
    int firstLine = 0;
    // Counts the glyphs on the top line. Four take 4 x 9 = 36 of the 40 pixels and a fifth would
    // need 45.
    for (const auto& corner : gGlyphCorners) {
        firstLine += corner.second == tops[0] ? 1 : 0;
    }
    EXPECT_EQ(firstLine, 4) << "four 9-pixel glyphs fit in 40";
    gGlyphCorners.clear();
    // CDEFGH takes 6 x 9 = 54 pixels: it fits in 60 alone but not behind AB, so it moves down
    // whole and exactly two lines result.
    drawBounded("AB CDEFGH", 60, 200, 1);
    EXPECT_EQ(lineTops().size(), 2u);

    // Very long texts are cut to the work buffer, not overrun.
    gGlyphCorners.clear();
    // At 9 pixels a glyph, 66 fit in a line of 600, so ten lines also show that more than 9 x 66 =
    // 594 characters survive the cut. The temporary string lives until the call returns, which
    // keeps its c_str() valid.
    drawBounded(std::string(5000, 'A').c_str(), 600, 10000, 1);
    EXPECT_EQ(lineTops().size(), 10u);

    // The call ends the process, so it runs in a child process; both the exit code and the message
    // have to match.
    EXPECT_EXIT(drawBounded("A", 100, 100, 1, cTextScreenElement::eJustifyScreenCentre),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Bounded text drawing does not support screen-centered text right now!");
}

TEST_F(ElementsTest, CenteredTextListWrapsCentresAndCuts)
{
    large.setScale(1.0f);
    int endY = 0;
    // Starts at -1 so that the 0 expected for an empty text proves the call wrote the value.
    float widest = -1.0f;
    cObjectivesScreen::RenderCenteredTextList(&large, "", 100, 300, 50, endY, widest, 0xFFFFFFu, 0, 0xFF, 20, nullptr,
                                              true);
    // The start y of 50 plus one line of 20.
    EXPECT_EQ(endY, 70) << "an empty text still takes one line";
    EXPECT_FLOAT_EQ(widest, 0.0f);
    gGlyphCorners.clear();
    cObjectivesScreen::RenderCenteredTextList(&large, "AB CD", 100, 300, 50, endY, widest, 0xFFFFFFu, 0, 0xFF, 20,
                                              nullptr, true);
    EXPECT_EQ(endY, 70);
    EXPECT_FLOAT_EQ(widest, large.getTextWidth("AB CD"));
    ASSERT_FALSE(gGlyphCorners.empty());
    // 200 is the middle between the left edge of 100 and the right edge of 300.
    EXPECT_NEAR(gGlyphCorners[0].first, 200.0f - 0.5f * widest, 1.0f);
    gGlyphCorners.clear();
    std::string many;
    // Each alphabet is far wider than the 100 available, so fourteen of them need more than ten
    // lines. The end stays at 10 x 20 = 200, counted from y = 0.
    for (int i = 0; i < 14; ++i) {
        many += "ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
    }
    cObjectivesScreen::RenderCenteredTextList(&large, many.c_str(), 0, 100, 0, endY, widest, 0xFFFFFFu, 0, 0xFF, 20,
                                              nullptr, true);
    EXPECT_EQ(endY, 200) << "ten lines at most";
    // One word with no space to break at, so neither the wrapping nor the copy of the text may
    // rely on finding one.
    const std::string huge(5000, 'A');
    cObjectivesScreen::RenderCenteredTextList(&large, huge.c_str(), 0, 100, 0, endY, widest, 0xFFFFFFu, 0, 0xFF, 20,
                                              nullptr, true);
    EXPECT_EQ(endY, 200);
}

// Sizes include the terminating zero. 119 characters need 120 bytes and just fit inline; 120 need
// 121, rounded up to 128; 128 need 129, rounded up to 192.
TEST(TextContainer, InlineUpTo119ThenHeapBlocksOf64)
{
    cTextScreenElement::cTextContainer text;
    EXPECT_TRUE(text.isInline());
    EXPECT_STREQ(text.c_str(), "");
    const std::string t119(119, 'a');
    text = t119.c_str();
    EXPECT_TRUE(text.isInline());
    EXPECT_EQ(text.capacity(), 120);
    const std::string t120(120, 'b');
    text = t120.c_str();
    EXPECT_FALSE(text.isInline());
    EXPECT_EQ(text.capacity(), 128);
    EXPECT_EQ(text.c_str(), t120);
    const std::string t128(128, 'c');
    text = t128.c_str();
    EXPECT_EQ(text.capacity(), 192);
    text = "short";
    EXPECT_EQ(text.capacity(), 192) << "a block is kept while texts fit";
    EXPECT_STREQ(text.c_str(), "short");
    // A null text is accepted: it gives up the heap block and reads back as an empty string, not
    // as a null pointer.
    text = nullptr;
    EXPECT_TRUE(text.isInline());
    EXPECT_STREQ(text.c_str(), "");
}

// Takes the script fixture for its program and dialogue database. No fonts are set up, so these
// tests must not render the element.
class TextTagTest : public talvo_test::TalvoTest {
};

TEST_F(TextTagTest, ATagResolvesOnceADatabaseHoldsIt)
{
    cTextScreenElement empty(cElementID("e"), "", cFontManager::eFontTitle, 0, 0, cTextScreenElement::eJustifyLeft,
                             0xFFFFFFFFu, 0);
    // An empty tag leaves nothing to look up, so the element is not pending from the start.
    EXPECT_FALSE(empty.IsTagPending());
    cTextScreenElement element(cElementID("t"), "Say_Hello", cFontManager::eFontTitle, 0, 0,
                               cTextScreenElement::eJustifyLeft, 0xFFFFFFFFu, 0);
    EXPECT_TRUE(element.IsTagPending());
    element.ForceStringTagResolution();
    EXPECT_TRUE(element.IsTagPending()) << "no database yet";
    // While the tag is unresolved, the tag itself serves as the text.
    EXPECT_STREQ(element.GetText(), "Say_Hello");

    TalvoProgram* program = loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    // Declared before the stream that reads it, so the bytes outlive the stream.
    const std::string bytes = ddbBytes({{"Say_Hello", "Hello there"}});
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    ASSERT_TRUE(program->dialogDatabase->loadBinary(in, error)) << static_cast<const char*>(error);
    element.ForceStringTagResolution();
    EXPECT_FALSE(element.IsTagPending());
    EXPECT_STREQ(element.GetText(), "Hello there");
    // The source is the element's own text, so setting it must not lose the old characters before
    // they are copied.
    element.SetTextExplicitly(element.GetText());
    EXPECT_STREQ(element.GetText(), "Hello there") << "its own text";
}

// --- Sprites and buttons --------------------------------------------------------------------------

TEST(Sprite, FramesFlipsAndNames)
{
    // The order in which Fill adds the textures is the frame order: index 0 is one.tga and index 2
    // is three.tga.
    struct sThreeFrames : public cSprite::iTextureArrayFunctor {
        void Fill(Array<textureStruct*>& textures) const override
        {
            for (const char* name : {"ui\\one.tga", "ui\\two.tga", "ui\\three.tga"}) {
                textures.add(allocTextureStruct(name));
            }
        }
    };
    cSprite sprite(sThreeFrames(), 10, 20, 30, 40, eHAlign_Centre, eVAlign_Bottom);
    EXPECT_EQ(sprite.GetFrameCount(), 3);
    EXPECT_STREQ(sprite.GetCurrentTexture()->name, "ui\\one.tga");
    sprite.SetFrame(2);
    EXPECT_STREQ(sprite.GetCurrentTexture()->name, "ui\\three.tga");
    // One past the last index and one before the first. Both are ignored, not clamped or wrapped:
    // -1 would otherwise show frame 0.
    sprite.SetFrame(3);
    sprite.SetFrame(-1);
    EXPECT_STREQ(sprite.GetCurrentTexture()->name, "ui\\three.tga") << "outside the list: kept";

    cSprite single("ui\\reticle_menu.tga", 0, 0, 50, 50, eHAlign_Left, eVAlign_Top);
    EXPECT_EQ(single.GetFrameCount(), 1);
    float w = 0;
    float h = 0;
    single.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 50.0f);
    // The sprite could be built and measured without its texture file; the load happens here and
    // its failure ends the process, so the call runs in a child process.
    EXPECT_DEATH(single.CacheTextures(), "Couldn't load sprite texture:  ");
}

class ButtonTest : public ElementsTest {
protected:
    void SetUp() override
    {
        ElementsTest::SetUp();
        // The manager is not handed to the buttons or listeners; it only has to exist while they
        // do. So it is created before them and deleted after the test body has ended.
        bus = new cEventManager;
    }

    void TearDown() override
    {
        delete bus;
        ElementsTest::TearDown();
    }

    // Builds a 100 x 40 button at (300, 200) with margins of 10 and 5. The caller owns it and must
    // delete it. A null art name makes a button without pictures.
    static cButtonScreenElement* make(EHAlignment horizontal, const char* art = "dialog_button")
    {
        return new cButtonScreenElement(cElementID("ok"), cElementID("okText"), art, 100.0f, 40.0f, "", 
                                        cFontManager::eFontTitle, 300.0f, 200.0f, cTextScreenElement::eJustifyCentre,
                                        0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFF444444u, 0, false, 10.0f, 5.0f,
                                        horizontal, eVAlign_Centre);
    }

    cEventManager* bus = nullptr;
};

// Keeps the button events heard.
class cButtonEvents {
public:
    // The listeners hold a reference to this object, so it must stay where it was built. The
    // manager has to exist first; as a local of the test body, the object is gone before TearDown
    // deletes the manager.
    cButtonEvents() : m_press(*this, &cButtonEvents::OnPress), m_finish(*this, &cButtonEvents::OnFinish) {}
    bool OnPress(const cUIButtonPressEventData& event)
    {
        log.push_back("press " + std::to_string(event.m_playerIndex));
        return true;
    }
    bool OnFinish(const cUIButtonPressFinishEventData& event)
    {
        // An event from another button is logged as well, under a different text, so that it
        // spoils the comparison instead of passing unseen.
        log.push_back(event.m_buttonID == cElementID("ok") ? "finish ok" : "finish ?");
        return true;
    }
    std::vector<std::string> log;
    cAutoEventListener m_press;
    cAutoEventListener m_finish;
};

TEST_F(ButtonTest, ClickableRegionsByAlignment)
{
    const struct {
        EHAlignment alignment;
        // First and last x that still hit, both inclusive; half a pixel further out misses.
        // Centred, 300 less half the width of 50 and the margin of 10 gives 240, and 360 on the
        // other side. Right-aligned, 300 - 100 - 10 = 190 and 300 + 10 = 310.
        float firstX;
        float lastX;
    } cases[] = {
        {eHAlign_Centre, 240.0f, 360.0f},
        {eHAlign_Left, 290.0f, 420.0f},
        {eHAlign_Right, 190.0f, 310.0f},
    };
    for (const auto& c : cases) {
        cButtonScreenElement* button = make(c.alignment);
        EXPECT_TRUE(button->vIsPointerOverElement(c.firstX, 200.0f, 0)) << c.alignment;
        EXPECT_TRUE(button->vIsPointerOverElement(c.lastX, 200.0f, 0)) << c.alignment;
        EXPECT_FALSE(button->vIsPointerOverElement(c.firstX - 0.5f, 200.0f, 0)) << c.alignment;
        EXPECT_FALSE(button->vIsPointerOverElement(c.lastX + 0.5f, 200.0f, 0)) << c.alignment;
        EXPECT_TRUE(button->vIsPointerOverElement(300.0f, 175.0f, 0)) << "20 up and the margin of 5";
        EXPECT_FALSE(button->vIsPointerOverElement(300.0f, 174.5f, 0));
        delete button;
    }
}

TEST_F(ButtonTest, HighlightPressAndFinish)
{
    cButtonEvents events;
    cButtonScreenElement* button = make(eHAlign_Centre);
    EXPECT_EQ(button->GetSprite()->GetFrameCount(), 4);
    // The texture name is put together from the art name: the ui folder in front, the state and
    // extension behind.
    EXPECT_STREQ(button->GetSprite()->GetCurrentTexture()->name, "ui\\dialog_button_normal.tga");

    button->vHandlePointerMovement(300, 200, 0);
    EXPECT_EQ(button->m_state, iScreenElement::eState_Highlighted);
    EXPECT_STREQ(button->GetSprite()->GetCurrentTexture()->name, "ui\\dialog_button_highlight.tga");
    button->vHandlePointerMovement(500, 200, 0);
    EXPECT_EQ(button->m_state, iScreenElement::eState_Normal);

    // A click on a normal button under the pointer highlights and presses it in one call.
    EXPECT_FALSE(button->vHandleClick(1, 300, 200, eGameButtonState_Released));
    // Moves the pointer off again so that the button is normal, and the click below has to do both
    // the highlight and the press.
    button->vHandlePointerMovement(500, 200, 0);
    EXPECT_TRUE(button->vHandleClick(1, 300, 200, eGameButtonState_Down));
    EXPECT_EQ(button->m_state, iScreenElement::eState_Pressed);
    // The press event has reached the listener by the time vHandleClick returns, and carries the
    // player index given to it.
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 1"}));

    // The finish comes in the update where 0.15 s have passed, and the button is normal again.
    button->vUpdateElement(0.1f);
    button->vUpdateElement(0.04f);
    EXPECT_EQ(events.log.size(), 1u);
    EXPECT_EQ(button->m_state, iScreenElement::eState_Pressed);
    // The times add up over the updates: 0.1 + 0.04 = 0.14 is still too early, and 0.16 passes the
    // limit.
    button->vUpdateElement(0.02f);
    EXPECT_EQ(events.log, (std::vector<std::string>{"press 1", "finish ok"}));
    EXPECT_EQ(button->m_state, iScreenElement::eState_Normal);

    // Disabled buttons and elements switched off ignore the pointer and clicks.
    button->vSetState(iScreenElement::eState_Disabled);
    EXPECT_FALSE(button->vHandleClick(0, 300, 200, eGameButtonState_Down));
    EXPECT_EQ(button->m_state, iScreenElement::eState_Disabled);
    button->vSetState(iScreenElement::eState_Normal);
    // The state is normal and the pointer is on the button, so only this flag can make the click
    // fail.
    button->m_enabled = false;
    EXPECT_FALSE(button->vHandleClick(0, 300, 200, eGameButtonState_Down));

    // Both clicks reach every element of a list; it answers true when any took it.
    button->m_enabled = true;
    // Left-aligned, its region overlaps that of the centred button, and x = 300 lies in both. One
    // click can therefore show that the list does not stop at the first element that takes it.
    cButtonScreenElement* other = make(eHAlign_Left, nullptr);
    cScreenElementList list;
    list.Add(button);
    list.Add(other);
    EXPECT_TRUE(list.HandleClick(0, 300, 200, eGameButtonState_Down));
    EXPECT_EQ(button->m_state, iScreenElement::eState_Pressed);
    EXPECT_EQ(other->m_state, iScreenElement::eState_Pressed);
    // The list does not own its elements: the test frees both itself while the list is still in
    // scope.
    delete other;
    delete button;
}

TEST_F(ButtonTest, SizeToTextTakesTheTextsSize)
{
    large.setScale(1.0f);
    cButtonScreenElement button(cElementID("b"), cElementID("bt"), nullptr, 100.0f, 40.0f, "", cFontManager::eFontTitle,
                                0.0f, 0.0f, cTextScreenElement::eJustifyLeft, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                0xFFFFFFFFu, 0, true, 0.0f, 0.0f, eHAlign_Left, eVAlign_Top);
    // With the size taken from the text, the 100 x 40 given above does not hold: the width is 0
    // here because the text is still empty.
    button.vSetActive(true);
    float w = -1;
    float h = -1;
    button.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_GT(h, 0.0f) << "an empty text still has a line's height";
    button.GetText().SetTextExplicitly("ABC");
    // Has to follow the new text; called before it, the size would be measured from the old one.
    button.UpdateSizeForText();
    button.GetSize(w, h);
    EXPECT_FLOAT_EQ(w, large.getTextWidth("ABC"));
}

using ButtonSoundTest = sound_test::SoundTest;

TEST_F(ButtonSoundTest, OneClickPlaysTheMoveAndTheSelectSound)
{
    // The bank must be on the disc before the sound system starts on the next line, since it is
    // loaded there.
    folder.write("sound/Wii/Global.bnk",
                 sound_test::bankFile("event UI_Selection_Move 100\nevent UI_Select 100\nevent Global_Sound_Off 0\n"
                                      "event Global_Sound_On 0\n"));
    startWithGlobalBanks();
    // This fixture brings no event manager, so the test makes its own, declared before the button
    // so that it is destroyed after it.
    cEventManager bus;
    cButtonScreenElement button(cElementID("ok"), cElementID("okText"), nullptr, 100.0f, 40.0f, "",
                                cFontManager::eFontTitle, 300.0f, 200.0f, cTextScreenElement::eJustifyCentre,
                                0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFF444444u, 0, false, 10.0f, 5.0f,
                                eHAlign_Centre, eVAlign_Centre);
    button.vCacheTextures();
    // Starting up may post events of its own, so the checks count from here and not from zero.
    const size_t before = countCalls("PostEvent(");
    EXPECT_TRUE(button.vHandleClick(0, 300.0f, 200.0f, eGameButtonState_Down));
    EXPECT_EQ(countCalls("PostEvent("), before + 2) << "highlighted and pressed in one call";
    button.vHandlePointerMovement(310.0f, 200.0f, 0);
    EXPECT_EQ(countCalls("PostEvent("), before + 2) << "moving within the button plays nothing more";
    button.SetSoundsEnabled(false);
    // 0.2 s is past the 0.15 s of a press, so the button is normal again and the next click would
    // sound if sounds were on.
    button.vUpdateElement(0.2f);
    button.vHandleClick(0, 300.0f, 200.0f, eGameButtonState_Down);
    EXPECT_EQ(countCalls("PostEvent("), before + 2) << "the screen turned the sounds off";
}

}  // namespace
