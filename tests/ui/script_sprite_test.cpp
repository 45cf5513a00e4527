// Script sprites and their petals: the data-bag protocol with its conversions from the 640 x 480
// virtual screen, its words, colour bytes and fatal stops; the text's backdrop; and the petal planes'
// rays, fades and turning.
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "render/bit_font.h"
#include "render/model_cache.h"
#include "script/events/data_bag.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/model/smb_writer.h"
#include "ui/elements/game_fonts.h"
#include "ui/elements/script_sprite_element.h"

#include <cmath>
#include <vector>

namespace {

// The rotated quads the renderer is handed: their four corners each.
std::vector<std::vector<SD3DTLVertex>> gQuads;

// Takes the place of the polygon draw call while a test runs. The vertices are copied, so a test
// can measure the corners after the draw call has returned. Each call adds one entry to gQuads,
// which makes its size the number of rotated quads drawn.
s32 recordPolygons(const SD3DTLVertex* vertices, s32 count, const u16* /*indices*/, s32 /*triangles*/, s32 /*flags*/)
{
    gQuads.emplace_back(vertices, vertices + count);
    return 0;
}

// A space and the capitals are the whole font, so text that a test measures or draws has to keep
// to these, as "ABC" and "AB" do.
const std::string kFontCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

// Builds one real sprite element with loaded fonts and textures, and puts a recorder in place of
// the polygon call. The expected numbers in the tests rest on the constructor's arguments in
// SetUp: position (100, 50), text colour 0x11223344, shadow 0x55667788 and a picture of 64 x 32.
class ScriptSpriteTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        CModelCache::init();
        // All four fonts come from the same text, so a test that tells fonts apart has to compare
        // the enumeration value and not the measured widths.
        for (CBitFont* font : {&large, &medium, &small, &matrix}) {
            ASSERT_TRUE(loadFromText(*font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())),
                                     "test.fnt"));
            for (textureStruct& page : font->pages) {
                page.name[0] = '\0';
            }
        }
        // The global font pointers aim at members of this fixture, several of them at the same
        // one. TearDown has to clear them, or they would outlive the fonts they point to.
        gTitleFont = gQMLargeFont = &large;
        gMediumFont = gQMMediumFont = &medium;
        gSmallFont = gQMSmallFont = gHudFont = gDebugFont = &small;
        gMatrixFont = &matrix;
        // The pictures have to be on disc before vCacheTextures is called below. Solid opaque
        // white is enough, since the tests look at corners, sizes and tints and not at the
        // pictures.
        for (const char* name : {"ui/sprite.tex", "ui/text_glow.tex", "UI/radial_glow_ray.tex"}) {
            writeTexture(name, solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        }
        sprite = new cScriptSpriteElement(cElementID("sprite"), cElementID("text"), cElementID("model"),
                                          cElementID("petals"), "", cFontManager::eFontQMLarge, 100, 50, 0x11223344u,
                                          0x55667788u, "ui\\sprite.tga", 64, 32, eHAlign_Centre, eVAlign_Centre);
        sprite->vCacheTextures();
        // The draw call is a global function pointer, so the old value is kept for TearDown.
        // gQuads is global too and is emptied here, or it would still hold the quads of the test
        // before.
        savedPolygons = pAPIDLLpolyListD3DTL;
        pAPIDLLpolyListD3DTL = recordPolygons;
        gQuads.clear();
        // A window as large as the virtual screen gives a factor of 1 both ways, so the numbers in
        // a bag reach the sprite unchanged unless a test sets another window.
        CMini3D::setWindow(0, 0, 640, 480);
    }

    // Runs roughly backwards through SetUp: the sprite goes while its fonts and the model cache
    // still exist, and the cache goes before the scratch memory that was set up ahead of it.
    void TearDown() override
    {
        pAPIDLLpolyListD3DTL = savedPolygons;
        delete sprite;
        gTitleFont = gQMLargeFont = gMediumFont = gQMMediumFont = nullptr;
        gSmallFont = gQMSmallFont = gHudFont = gDebugFont = gMatrixFont = nullptr;
        // The window is global state that a test may have changed, so the next one finds it at 640
        // x 480 again.
        CMini3D::setWindow(0, 0, 640, 480);
        CModelCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // Calls the handler directly, without an event manager, so the bag's effects can be checked on
    // the very next line.
    void send(CDataBag& bag) { sprite->HandleDataBagMessage(bag); }

    CBitFont large;
    CBitFont medium;
    CBitFont small;
    CBitFont matrix;
    cScriptSpriteElement* sprite = nullptr;
    decltype(pAPIDLLpolyListD3DTL) savedPolygons = nullptr;
};

// ---- The protocol

TEST_F(ScriptSpriteTest, AnEmptyBagReappliesPositionSizesWindowOrientationAndScale)
{
    cUISpaceModel& model = sprite->GetModel().GetModel();
    // Writing the members directly leaves the text, petals, picture and model where they were. The
    // empty bag is what has to carry the new position to them.
    sprite->m_x = 30;
    sprite->m_y = 40;
    // The scale and window are changed behind the element's back and must be put back by the
    // message. The orientation set below is treated the other way round: it has to survive the
    // message as it is.
    model.SetScale(3.0f);
    model.SetWindow(0, 0, 5, 5);
    model.SetOrientation(CEulerAngles(0.5f, 0.25f, 0.125f));
    CDataBag bag;
    send(bag);
    EXPECT_EQ(sprite->GetText().m_x, 30);
    EXPECT_EQ(sprite->GetPetals().m_y, 40);
    float x = 0, y = 0;
    sprite->GetSprite().GetPosition(x, y);
    EXPECT_EQ(x, 30);
    float width = 0, height = 0;
    sprite->GetSprite().GetSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    float left, right, top, bottom;
    model.GetWindow(left, right, top, bottom);
    // The window starts at the sprite's position (30, 40) and is 100 wide and high, which gives
    // 130 for the right edge and 140 for the bottom.
    EXPECT_EQ(left, 30);
    EXPECT_EQ(right, 130) << "the model element's window size of 100";
    EXPECT_EQ(bottom, 140);
    EXPECT_EQ(model.GetScale(), 1.0f);
    EXPECT_EQ(model.GetOrientation(), CEulerAngles(0.5f, 0.25f, 0.125f));
    EXPECT_FALSE(sprite->IsTextEnabled());
}

TEST_F(ScriptSpriteTest, PositionsAndSizesAreScaledFromTheVirtualScreenWhenTheyArrive)
{
    const struct {
        float windowWidth;
        float windowHeight;
        float x;
        float y;
    } cases[] = {
        {640, 480, 320, 120},
        {1280, 480, 640, 120},
        {640, 960, 320, 240},
    };
    for (const auto& c : cases) {
        // The window has to be set before the bag is sent, because the conversion uses the size in
        // force when the message arrives. XPos 320 gives 320 * 1280 / 640 = 640 in the wide case,
        // and YPos 120 gives 120 * 960 / 480 = 240 in the tall one.
        CMini3D::setWindow(0, 0, c.windowWidth, c.windowHeight);
        CDataBag bag;
        bag.setFloat("XPos", 320);
        bag.setFloat("YPos", 120);
        bag.setFloat("SpriteWidth", 64);
        bag.setFloat("TextBoundingHeight", 48);
        bag.setFloat("ModelWindowWidth", 100);
        send(bag);
        EXPECT_EQ(sprite->m_x, c.x) << c.windowWidth;
        EXPECT_EQ(sprite->m_y, c.y) << c.windowHeight;
        EXPECT_EQ(sprite->GetModel().m_x, c.x);
        float width = 0, height = 0;
        sprite->GetSprite().GetSize(width, height);
        EXPECT_EQ(width, 64 * c.windowWidth / 640);
        // The bag has no height for the picture, so the 32 from the constructor stays even in the
        // window 960 high. A size already stored is not converted again by a later message.
        EXPECT_EQ(height, 32) << "absent: kept";
        EXPECT_EQ(sprite->GetText().GetBoundingWindowHeight(), 48 * c.windowHeight / 480);
        EXPECT_EQ(sprite->GetModel().GetWindowWidth(), 100 * c.windowWidth / 640);
    }
    // A new window changes nothing until the next message.
    CMini3D::setWindow(0, 0, 640, 480);
    EXPECT_EQ(sprite->m_x, 320);
}

TEST_F(ScriptSpriteTest, WordsPickFontsJustificationsAndAlignmentsInAnyCase)
{
    // The rows build on each other, since one sprite receives them all and each bag holds a single
    // key. The other columns show what earlier rows left behind, so medium stays the font from the
    // third row on. The words "middle" and "up" are unknown to the alignments and leave 2 and 3 in
    // place. Moving a row changes what the later ones must expect.
    const struct {
        const char* key;
        const char* word;
        int font;
        int justification;
        int horizontal;
        int vertical;
    } cases[] = {
        {"Font", "CLOCK", cFontManager::eFontMatrix, 0, 1, 1},
        {"Font", "Small", cFontManager::eFontQMSmall, 0, 1, 1},
        {"Font", "medium", cFontManager::eFontQMMedium, 0, 1, 1},
        {"TextJustification", "Center", cFontManager::eFontQMMedium, 3, 1, 1},
        {"TextJustification", "right", cFontManager::eFontQMMedium, 2, 1, 1},
        {"TextBoundHorizAlign", "RIGHT", cFontManager::eFontQMMedium, 2, 2, 1},
        {"TextBoundHorizAlign", "middle", cFontManager::eFontQMMedium, 2, 2, 1},
        {"TextBoundVertAlign", "center", cFontManager::eFontQMMedium, 2, 2, 3},
        {"TextBoundVertAlign", "up", cFontManager::eFontQMMedium, 2, 2, 3},
    };
    for (const auto& c : cases) {
        CDataBag bag;
        bag.setString(c.key, c.word);
        send(bag);
        const cTextScreenElement& text = sprite->GetText();
        EXPECT_EQ(text.GetFont(), c.font) << c.word;
        EXPECT_EQ(text.GetJustification(), c.justification) << c.word;
        EXPECT_EQ(text.GetHorizontalAlignment(), c.horizontal) << c.word;
        EXPECT_EQ(text.GetVerticalAlignment(), c.vertical) << c.word;
    }
}

TEST_F(ScriptSpriteTest, ColourBytesReplaceOnlyWhatTheBagHolds)
{
    CDataBag bag;
    // Colours are packed as alpha, red, green, blue from the top byte down. Red 0xAB turns
    // 0x11223344 into 0x11AB3344, and the other three bytes keep their values.
    bag.setInt("TextR", 0xAB);
    // Zero is a proper value and not a sign of absence: the shadow's alpha falls from 0x55 to 0,
    // while blue rises to 0xFF.
    bag.setInt("ShadowA", 0);
    bag.setInt("ShadowB", 255);
    bag.setInt("TextBackdropColorG", 0x40);
    send(bag);
    EXPECT_EQ(sprite->GetText().GetColor(), 0x11AB3344u);
    EXPECT_EQ(sprite->GetText().GetShadowColor(), 0x006677FFu);
    // The bag names green alone, so the remaining bytes show the backdrop's starting colour,
    // opaque black.
    EXPECT_EQ(sprite->GetBackdropColor(), 0xFF004000u);

    // A float of a colour key is not the int the protocol reads.
    CDataBag wrongType;
    // Had the float been read as the alpha, the colour would have become 0x00AB3344. It is passed
    // over without a fatal stop, unlike an int out of range.
    wrongType.setFloat("TextA", 0.0f);
    send(wrongType);
    EXPECT_EQ(sprite->GetText().GetColor(), 0x11AB3344u);
}

TEST_F(ScriptSpriteTest, BadValuesStopWithTheirMessages)
{
    // The numbers sit just outside their ranges where it matters: -1 and 256 for a colour byte, -1
    // and 3 for the index of three lights. The word "middle" stops the program as a justification,
    // though the horizontal alignment ignores the same word.
    const struct {
        const char* key;
        int value;
        const char* word;
        const char* message;
    } cases[] = {
        {"TextA", 256, nullptr, "Received an invalid text alpha color!  Needs to be in range 0..255!"},
        {"TextA", -1, nullptr, "Received an invalid text alpha color!  Needs to be in range 0..255!"},
        {"ShadowG", 300, nullptr, "Received an invalid shadow green color!  Needs to be in range 0..255!"},
        {"TextBackdropColorB", 999, nullptr, "Member 'TextBackdropColorB' must be between 0 and 255!  Received:  999"},
        {"ModelAdjustLightIndex", -1, nullptr, "Light index was less than zero!"},
        {"ModelAdjustLightIndex", 3, nullptr, "Light index was >= to three!"},
        {"Font", 0, "huge", "Received an invalid member of 'Font'!"},
        {"TextJustification", 0, "middle", "Received an invalid member of 'TextJustification'!"},
    };
    for (const auto& c : cases) {
        CDataBag bag;
        // A row with a word is sent as a string and the others as an int, because the bag's values
        // are typed and a key held under another type is not read.
        if (c.word != nullptr) {
            bag.setString(c.key, c.word);
        } else {
            bag.setInt(c.key, c.value);
        }
        // The message is handled in a child process, which is the one that exits. The sprite in
        // this process stays untouched, so every row starts from the same state. The expected text
        // is matched as a regular expression against the child's error output.
        EXPECT_EXIT(send(bag), testing::ExitedWithCode(sdk::os::kFatalExitCode), c.message) << c.key;
    }
}

TEST_F(ScriptSpriteTest, TextKeysAndTheTagWinsOverTheExplicitText)
{
    CDataBag bag;
    bag.setBool("TextEnabled", true);
    // Both text keys travel in one bag, so the handler has to choose between them. If the tag did
    // not win, the text below would read HELLO.
    bag.setString("TextExplicit", "HELLO");
    bag.setString("TextTag", "NO_SUCH_TAG");
    bag.setBool("TextBoundToArea", true);
    bag.setBool("TextBackdropEnabled", true);
    send(bag);
    EXPECT_TRUE(sprite->IsTextEnabled());
    EXPECT_TRUE(sprite->IsBackdropEnabled());
    EXPECT_TRUE(sprite->GetText().IsBoundToRegion());
    EXPECT_STREQ(sprite->GetText().GetText(), "NO_SUCH_TAG") << "an unknown tag shows itself";
    // The tag stays pending although its own name is already being shown as the text.
    EXPECT_TRUE(sprite->GetText().IsTagPending());
}

TEST_F(ScriptSpriteTest, ModelKeysChangeTheModelsLightsOnlyWithTheirSwitches)
{
    cUISpaceModel& model = sprite->GetModel().GetModel();
    CVector before;
    float r, g, b;
    // Light 1 is read first for comparison, because the stray bag gives a direction without saying
    // which light it belongs to. The same light is the one changed further down.
    model.GetNthLightInfo(1, before, r, g, b);
    CDataBag stray;
    stray.setFloat("ModelAdjustLight_DirX", 0.25f);
    stray.setFloat("ModelAdjustAmbient_ColorR", 0.25f);
    // A switch that is present but false has to count as no switch at all, so the red of 0.25 in
    // this bag must not replace the ambient 0.7.
    stray.setBool("ModelAdjustAmbient", false);
    send(stray);
    CVector after;
    model.GetNthLightInfo(1, after, r, g, b);
    EXPECT_EQ(after, before) << "no light index, no change";
    model.GetAmbient(r, g, b);
    EXPECT_EQ(r, 0.7f);

    CDataBag light;
    light.setInt("ModelAdjustLightIndex", 1);
    light.setFloat("ModelAdjustLight_DirX", 0.0f);
    light.setFloat("ModelAdjustLight_DirY", 0.0f);
    // The direction is given with length 2 and comes back as (0, 0, 1), so the model holds it
    // normalised. All three parts are sent, so nothing of the old direction is mixed in.
    light.setFloat("ModelAdjustLight_DirZ", 2.0f);
    light.setFloat("ModelAdjustLight_ColorG", 0.9f);
    light.setBool("ModelAdjustAmbient", true);
    light.setFloat("ModelAdjustAmbient_ColorB", 0.2f);
    // A negative angle is brought into the positive turn: -1 becomes 2pi - 1, about 5.283.
    light.setFloat("ModelOrientY", -1.0f);
    light.setBool("ModelLightingBindToTweaks", true);
    light.setBool("ModelEnabled", true);
    send(light);
    model.GetNthLightInfo(1, after, r, g, b);
    EXPECT_EQ(after, CVector(0, 0, 1));
    EXPECT_EQ(r, 0.49f) << "the colour the bag does not name stays";
    EXPECT_EQ(g, 0.9f);
    model.GetAmbient(r, g, b);
    EXPECT_EQ(r, 0.7f);
    EXPECT_EQ(b, 0.2f);
    EXPECT_FLOAT_EQ(model.GetOrientation().heading, kTwoPi - 1.0f);
    EXPECT_TRUE(model.IsLightingBoundToTweaks());
    EXPECT_TRUE(sprite->IsModelEnabled());
}

TEST_F(ScriptSpriteTest, SwitchingThePetalsOnResetsTheirColoursOnce)
{
    // The petals are updated directly, past the sprite's switch, which is still off. This gives
    // the fades real durations, so that the reset below has something to clear.
    sprite->GetPetals().vUpdateElement(0.5f);
    // A reference into the live plane, so the checks below see what each later message and update
    // does to it.
    const cPetalSpriteScreenElement::sPlaneInfo& plane = sprite->GetPetals().GetPlane(0);
    ASSERT_EQ(plane.fades.n(), 9);
    ASSERT_GT(plane.fades[0].duration, 0.0f);
    CDataBag on;
    on.setBool("PetalSpriteEnabled", true);
    on.setFloat("PetalRadius", 80.0f);
    send(on);
    // The reset leaves every fade at duration 0 and done, the state from which the next update
    // begins a new one.
    EXPECT_EQ(plane.fades[0].duration, 0.0f) << "off to on resets";
    EXPECT_TRUE(plane.fades[0].done);
    EXPECT_EQ(sprite->GetPetals().GetPlane(1).radius, 80.0f);

    sprite->GetPetals().vUpdateElement(0.5f);
    const float duration = plane.fades[0].duration;
    // The same bag is sent again and still holds the switch. Only the change from off to on may
    // reset the fades; otherwise repeated messages would keep restarting them.
    send(on);
    EXPECT_EQ(plane.fades[0].duration, duration) << "on to on keeps the colours";
}

// ---- Drawing

TEST_F(ScriptSpriteTest, TheBackdropCoversTheTextByTwoTenthsMore)
{
    CDataBag bag;
    bag.setBool("TextEnabled", true);
    bag.setBool("TextBackdropEnabled", true);
    bag.setString("TextExplicit", "ABC");
    bag.setString("Font", "large");
    send(bag);
    CBitFont& font = *cFontManager::GetFontFromEnumeration(cFontManager::eFontQMLarge);
    const float w = font.getTextWidth("ABC");
    const float h = static_cast<float>(font.getTextHeight("ABC"));
    ASSERT_GT(w, 0.0f);
    // The text is anchored at x = 100. Left-justified it starts there, so its middle lies half a
    // width to the right; right-justified it ends there, so the middle lies half a width to the
    // left.
    const struct {
        const char* word;
        float centreX;
    } cases[] = {
        {"center", 100},
        {"left", 100 + 0.5f * w},
        {"right", 100 - 0.5f * w},
    };
    for (const auto& c : cases) {
        CDataBag justify;
        justify.setString("TextJustification", c.word);
        send(justify);
        // The backdrop is measured after a render because its size and place depend on the text as
        // it is drawn with the justification just sent.
        sprite->vRenderElement();
        float width = 0, height = 0, x = 0, y = 0;
        sprite->GetBackdrop().GetSize(width, height);
        sprite->GetBackdrop().GetPosition(x, y);
        EXPECT_FLOAT_EQ(width, 1.2f * w) << c.word;
        EXPECT_FLOAT_EQ(height, 1.2f * h);
        EXPECT_FLOAT_EQ(x, c.centreX) << c.word;
        // The extra width is split between both sides, but the extra height is not: the top stays
        // on 50, so the whole two tenths hang below the text and the centre lies at 50 + 0.6 * h.
        EXPECT_FLOAT_EQ(y - 0.5f * height, 50) << "its top edge on the text's top";
        EXPECT_EQ(sprite->GetBackdrop().GetTint(), 0xFF000000u);
    }
}

// The widths of the quads drawn upright, in order, after the rotated ones recorded as width -1.
std::vector<float> gDrawOrder;

// One call may carry several quads, four corners each, so 8 vertices add two widths. The condition
// i + 3 < count leaves out a tail of fewer than four. The vertex description is ignored, so every
// caller must hand over SD3DTLVertex data.
void recordUprightQuads(const CVertexDesc* /*desc*/, const void* vertices, s32 count, s32 /*flags*/)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    for (int i = 0; i + 3 < count; i += 4) {
        gDrawOrder.push_back(v[i + 1].x - v[i].x);
    }
}

// Adds one mark for each call, whatever its vertex count. A negative number keeps the rays apart
// from the upright quads, whose entries are real widths.
s32 recordRotatedQuads(const SD3DTLVertex* /*vertices*/, s32 /*count*/, const u16* /*indices*/, s32 /*triangles*/,
                       s32 /*flags*/)
{
    gDrawOrder.push_back(-1.0f);
    return 0;
}

TEST_F(ScriptSpriteTest, OnlySwitchedOnPartsUpdateAndDrawBackToFront)
{
    sprite->vUpdateElement(0.5f);
    EXPECT_EQ(sprite->GetPetals().GetPlane(0).fades.n(), 0) << "switched-off petals do not update";

    CDataBag bag;
    bag.setBool("PetalSpriteEnabled", true);
    bag.setBool("SpriteEnabled", true);
    bag.setBool("TextEnabled", true);
    bag.setBool("TextBackdropEnabled", true);
    bag.setString("TextExplicit", "AB");
    bag.setString("TextJustification", "center");
    send(bag);
    // The first update only sets the fades up, at no progress and fully transparent. The second
    // moves them on, and without it the rays would be skipped and the count below would fall short
    // by 18.
    sprite->vUpdateElement(0.1f);
    sprite->vUpdateElement(0.5f);
    // The fixture restores the polygon call but knows nothing of this one, so it is saved here. It
    // is put back straight after the render, before an assertion can leave the test early.
    const auto savedQuads = pAPIDLLquadList;
    pAPIDLLquadList = recordUprightQuads;
    pAPIDLLpolyListD3DTL = recordRotatedQuads;
    gDrawOrder.clear();
    sprite->vRenderElement();
    pAPIDLLquadList = savedQuads;
    const float textWidth = large.getTextWidth("AB");
    // Two planes of nine rays make 18, and two glyphs with a shadow each make 4. The size is
    // asserted first because the lines below index into the list.
    ASSERT_EQ(gDrawOrder.size(), 18u + 1u + 1u + 4u) << "rays, picture, backdrop, two glyphs and their shadows";
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(gDrawOrder[i], -1.0f);
    }
    EXPECT_FLOAT_EQ(gDrawOrder[18], 64.0f);
    // The width is the difference of two screen positions, which loses some precision, hence a
    // tolerance instead of exact equality.
    EXPECT_NEAR(gDrawOrder[19], 1.2f * textWidth, 1e-3f);
    EXPECT_LT(gDrawOrder[20], textWidth);
}

TEST_F(ScriptSpriteTest, PetalsDrawNothingUntilUpdatedThenNineRaysAPlane)
{
    cPetalSpriteScreenElement& petals = sprite->GetPetals();
    petals.vRenderElement();
    EXPECT_TRUE(gQuads.empty());

    // The first update fills both planes and starts their fades. The 0.1 seconds are not counted
    // towards them, which is why the progress is still 0 below.
    petals.vUpdateElement(0.1f);
    for (int p = 0; p < 2; ++p) {
        const cPetalSpriteScreenElement::sPlaneInfo& plane = petals.GetPlane(p);
        ASSERT_EQ(plane.fades.n(), 9);
        for (int i = 0; i < plane.fades.n(); ++i) {
            const auto& fade = plane.fades[i];
            EXPECT_EQ(fade.fromR | fade.fromG | fade.fromB | fade.fromA, 0) << "from transparent black";
            EXPECT_EQ(fade.current, 0.0f);
            EXPECT_FALSE(fade.done);
            // Durations vary from ray to ray but stay within 1 up to, not including, 2 seconds.
            // The update of 0.5 seconds further down therefore cannot finish a fade.
            EXPECT_GE(fade.duration, 1.0f);
            EXPECT_LT(fade.duration, 2.0f);
            // Hues from green to blue at the full brightness and a low saturation.
            const int top = std::max(fade.toR, std::max(fade.toG, fade.toB));
            const int bottom = std::min(fade.toR, std::min(fade.toG, fade.toB));
            // Full brightness means that the strongest channel is 255, with 254 also accepted. The
            // weakest stays at 150 or above because the saturation is low.
            EXPECT_GE(top, 254);
            EXPECT_GE(bottom, 150);
            EXPECT_LE(fade.toR, top - 1) << "never red";
            EXPECT_GE(fade.toA, 174);
        }
    }
    petals.vRenderElement();
    EXPECT_TRUE(gQuads.empty()) << "transparent rays draw nothing";

    // Half a second takes each fade part of the way from transparent black to its goal, so all 18
    // rays now have some alpha and are drawn.
    petals.vUpdateElement(0.5f);
    petals.vRenderElement();
    ASSERT_EQ(gQuads.size(), 18u);
    // Each ray's base (the middle of its bottom edge) stands 0.15 of its length behind the centre.
    const float length = 50.0f;
    for (const auto& quad : gQuads) {
        ASSERT_EQ(quad.size(), 4u);
        // Corners 0 and 1 form the tip's edge, 2 and 3 the base's. The middles of the edges and
        // their distances from (100, 50) do not depend on the angle, so the same checks fit every
        // ray.
        const float baseX = (quad[2].x + quad[3].x) / 2.0f;
        const float baseY = (quad[2].y + quad[3].y) / 2.0f;
        const float tipX = (quad[0].x + quad[1].x) / 2.0f;
        const float tipY = (quad[0].y + quad[1].y) / 2.0f;
        EXPECT_NEAR(std::hypot(baseX - 100, baseY - 50), 0.15f * length, 1e-3f);
        EXPECT_NEAR(std::hypot(tipX - 100, tipY - 50), 0.85f * length, 1e-3f) << "pointing out of the centre";
        EXPECT_NEAR(std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y), 0.65f * length, 1e-3f);
    }
    // Every ray is placed from the centre, not from where the last one stood.
    gQuads.clear();
    petals.vRenderElement();
    ASSERT_EQ(gQuads.size(), 18u);
    // The last ray of a second render is the one to check: if each ray were moved on from the one
    // before, the error would have grown through 36 of them.
    EXPECT_NEAR(std::hypot((gQuads[17][2].x + gQuads[17][3].x) / 2.0f - 100,
                           (gQuads[17][2].y + gQuads[17][3].y) / 2.0f - 50),
                0.15f * length, 1e-3f);
}

TEST_F(ScriptSpriteTest, FadesRestartWhenDoneAndThePlanesTurnApart)
{
    cPetalSpriteScreenElement& petals = sprite->GetPetals();
    petals.vUpdateElement(0.1f);
    cPetalSpriteScreenElement::sPlaneInfo& first = petals.GetPlane(0);
    cPetalSpriteScreenElement::sPlaneInfo& second = petals.GetPlane(1);
    auto& fade = first.fades[4];
    // A duration of zero makes this fade finish in the next update, whatever length it was given
    // at first.
    fade.duration = 0.0f;
    fade.elapsed = 0.0f;
    fade.done = false;
    fade.toR = 12;
    // New goals have an alpha of 174 or more, so the 34 found in fromA afterwards can only be this
    // goal carried over.
    fade.toA = 34;
    first.angle = 1.0f;
    // Both planes start from the same angle, so the signs of their two turns can be compared
    // directly.
    second.angle = 1.0f;
    // One update both finishes the fade and starts the next, leaving it not done and at 0 elapsed.
    // It turns each plane by the time divided by 2pi: 2 / 6.283 is about 0.318, giving 0.682 and
    // 1.318.
    petals.vUpdateElement(2.0f);
    EXPECT_EQ(fade.fromR, 12) << "the next fade starts from the colour reached";
    EXPECT_EQ(fade.fromA, 34);
    EXPECT_FALSE(fade.done);
    EXPECT_EQ(fade.elapsed, 0.0f);
    EXPECT_NEAR(first.angle, 1.0f - 2.0f / kTwoPi, 1e-6f);
    EXPECT_NEAR(second.angle, 1.0f + 2.0f / kTwoPi, 1e-6f);

    // The angle stays in (0, 2pi].
    first.angle = 0.1f;
    // One second turns the plane back by about 0.159, from 0.1 to -0.059, and adding a full turn
    // brings it to about 6.224.
    petals.vUpdateElement(1.0f);
    EXPECT_NEAR(first.angle, 0.1f - 1.0f / kTwoPi + kTwoPi, 1e-5f);
}
