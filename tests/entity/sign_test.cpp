// The text sign with a font made from text: its width adjustments, the marquee's wrap, quads cut at
// the sign's edge with their texture, messages cut short, the colour it packs, its node, and the
// render-state savers its drawing leans on.
#include "tests/entity/test_classes.h"
#include "tests/render/bit_font_text.h"

#include "entity/sign.h"
#include "render/display_list.h"
#include "render/mini3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The lambda given to CSign captures nothing, so it reaches the fixture's font through this
// global. SetUp points it at the font, and TearDown clears it before the font is destroyed.
CBitFont* gSignTestFont = nullptr;

class SignTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CSign::initClass(gActorClassRegistry);
        std::string error;
        ASSERT_TRUE(loadFromText(font, version3("ABC", 3), "sign.fnt", &error)) << error;
        // One texture across each glyph, so cuts show as fractions.
        for (u32 i = 0; i < font.charCount; ++i) {
            font.charList[i].u0 = 0.0f;
            font.charList[i].u1 = 1.0f;
            font.charList[i].v0 = 0.0f;
            font.charList[i].v1 = 1.0f;
        }
        gSignTestFont = &font;
        CSign::s_fontForType = [](int) { return gSignTestFont; };
    }

    void TearDown() override
    {
        CSign::s_fontForType = nullptr;
        gSignTestFont = nullptr;
        EntityRegistryTest::TearDown();
    }

    // A sign of the width, with lines one foot high, set up.
    static void make(CSign& sign, int adjustment, float width, const char* text)
    {
        // Adjustment, size and text go in before setup, which works out the scale and width from
        // them. The text is written straight into the field, cut to the buffer if need be, without
        // passing through setMessage.
        sign.m_HorizAdjustment = adjustment;
        sign.size = CVector(width, 1.0f, 0.05f);
        snprintf(sign.message, sizeof sign.message, "%s", text);
        DynamicString error;
        CStrList warnings;
        // A failure here returns from make alone; the calling test carries on with the sign as it
        // is.
        ASSERT_TRUE(sign.setup(error, warnings));
    }

    static CSign::SRenderData dataOf(const CSign& sign)
    {
        // layoutMessage takes the text and the scroll offset from this copy, so a test can shift
        // the text by changing the copy while the sign stays as it was. The colour is still read
        // from the sign.
        CSign::SRenderData data;
        data.sign = const_cast<CSign*>(&sign);
        memcpy(data.message, sign.message, sizeof data.message);
        data.scrollOffset = sign.scrollOffset;
        data.textWidth = sign.textWidth;
        data.messageLength = sign.messageLength;
        return data;
    }

    CBitFont font;
    SD3DLVertex vertices[CSign::kMaxVertices];
    u16 indices[CSign::kMaxIndices];
};

TEST_F(SignTest, FittingTheSignMakesItAsWideAsItsText)
{
    CSign sign;
    make(sign, CSign::eAdjust_FitSignToText, 10.0f, "AB");
    // Glyphs 8 units wide on a 10-unit line one foot high.
    EXPECT_FLOAT_EQ(sign.getCharacterScale(), 0.1f);
    EXPECT_FLOAT_EQ(sign.getTextWidth(), 1.6f);
    // The width of 10 passed in is overwritten by the text's own: 2 glyphs * 8 units * 0.1 = 1.6.
    // A new message measures again, 4 * 0.8 = 3.2, and the bounding box has to follow.
    EXPECT_FLOAT_EQ(sign.size.x, 1.6f);
    sign.setMessage("ABCA");
    EXPECT_FLOAT_EQ(sign.size.x, 3.2f);
    EXPECT_FLOAT_EQ(sign.lBoundingBox.max.x - sign.lBoundingBox.min.x, 3.2f);
}

TEST_F(SignTest, ShrinkingHalvesScaleAndLineHeightForTextTwiceTheWidth)
{
    CSign sign;
    // Unshrunk, the text would be 1.6 wide, twice the sign's 0.8, so the scale of 0.1 is halved.
    make(sign, CSign::eAdjust_ShrinkTextToSign, 0.8f, "AB");
    EXPECT_FLOAT_EQ(sign.getCharacterScale(), 0.05f);
    EXPECT_FLOAT_EQ(sign.getTextWidth(), 0.8f);
    int indexCount = 0;
    const int vertexCount = sign.layoutMessage(dataOf(sign), vertices, indices, indexCount);
    // Four vertices for each of the two glyphs.
    ASSERT_EQ(vertexCount, 8);
    float top = 0.0f;
    for (int i = 0; i < vertexCount; ++i) {
        top = std::max(top, vertices[i].y);
    }
    EXPECT_FLOAT_EQ(top, 0.5f) << "the line is drawn half as high";
    EXPECT_EQ(sign.size, CVector(0.8f, 1.0f, 0.05f)) << "the sign keeps its maker's size";
    EXPECT_FLOAT_EQ(sign.lBoundingBox.max.y, 1.0f);
}

TEST_F(SignTest, EachMessageIsShrunkFromTheSignsOwnLineHeight)
{
    CSign sign;
    make(sign, CSign::eAdjust_ShrinkTextToSign, 1.6f, "AB");
    EXPECT_FLOAT_EQ(sign.getCharacterScale(), 0.1f) << "fits as it is";
    // Eight glyphs are 6.4 wide at full scale, four times the sign, so the scale becomes 0.1 / 4.
    // Going back to "AB" must give 0.1 again, which fails if shrinking starts from the last scale.
    sign.setMessage("ABCABCAB");
    EXPECT_FLOAT_EQ(sign.getCharacterScale(), 0.025f);
    sign.setMessage("AB");
    EXPECT_FLOAT_EQ(sign.getCharacterScale(), 0.1f);
    EXPECT_FLOAT_EQ(sign.getTextWidth(), 1.6f);
    EXPECT_EQ(sign.size, CVector(1.6f, 1.0f, 0.05f));
}

TEST_F(SignTest, TheMarqueeMovesAtItsSpeedAndWrapsBelowZeroToTheTextWidth)
{
    CSign sign;
    make(sign, CSign::eAdjust_Scroll, 4.0f, "ABCA");
    ASSERT_FLOAT_EQ(sign.getTextWidth(), 3.2f);
    sign.process(0.5f);
    // At -3 a second, half a second leads to -1.5. The wrap sets the offset to the text width
    // itself and does not add the width, which would give 1.7.
    EXPECT_FLOAT_EQ(sign.getScrollOffset(), 3.2f) << "from 0, the first step wraps";
    sign.process(0.5f);
    EXPECT_FLOAT_EQ(sign.getScrollOffset(), 1.7f);
    sign.process(0.5f);
    EXPECT_FLOAT_EQ(sign.getScrollOffset(), 0.2f);
    sign.process(0.1f);
    // 0.2 - 0.3 is below zero, so the offset starts again at the width.
    EXPECT_FLOAT_EQ(sign.getScrollOffset(), 3.2f);
    // Three copies: every glyph that reaches the sign is drawn, so the jump shows no gap.
    int indexCount = 0;
    const int vertexCount = sign.layoutMessage(dataOf(sign), vertices, indices, indexCount);
    EXPECT_GT(vertexCount, 0);
    float leftmost = 1e9f;
    float rightmost = -1e9f;
    for (int i = 0; i < vertexCount; ++i) {
        leftmost = std::min(leftmost, vertices[i].x);
        rightmost = std::max(rightmost, vertices[i].x);
    }
    // The text is 3.2 wide and the sign 4, so one copy cannot cover it. The outermost vertices
    // lying exactly on the edges, half of 4 to each side, show that further copies fill the sign
    // and are cut there.
    EXPECT_FLOAT_EQ(leftmost, -2.0f);
    EXPECT_FLOAT_EQ(rightmost, 2.0f);
}

TEST_F(SignTest, OnlyTheMarqueeScrolls)
{
    // The default scroll speed of -3 stays on the sign's properties whatever its adjustment.
    for (int adjustment : {CSign::eAdjust_FitSignToText, CSign::eAdjust_ShrinkTextToSign}) {
        CSign sign;
        make(sign, adjustment, 0.8f, "AB");
        ASSERT_EQ(sign.scrollX, -3.0f);
        int indexCount = 0;
        for (int frame = 0; frame < 3; ++frame) {
            sign.process(0.1f);
            EXPECT_EQ(sign.getScrollOffset(), 0.0f) << adjustment;
            ASSERT_EQ(sign.layoutMessage(dataOf(sign), vertices, indices, indexCount), 8) << adjustment;
            // Vertex 0 is the left edge of the first glyph, so a centred text puts it half the
            // text width left of the middle.
            EXPECT_FLOAT_EQ(vertices[0].x, -sign.getTextWidth() * 0.5f) << "centred, " << adjustment;
        }
    }
}

TEST_F(SignTest, AGlyphAcrossTheEdgeIsCutWithItsTextureAndOneBeyondItIsSkipped)
{
    CSign sign;
    make(sign, CSign::eAdjust_ShrinkTextToSign, 2.0f, "ABC");
    ASSERT_FLOAT_EQ(sign.getTextWidth(), 2.0f) << "shrunk from 2.4";
    ASSERT_FLOAT_EQ(sign.getCharacterScale(), 2.0f / 24.0f);
    // Centred text pushed right by 0.5: glyphs at -0.5..0.1667, ..0.8333, ..1.5; the edge is at 1.
    CSign::SRenderData data = dataOf(sign);
    data.scrollOffset = 0.5f;
    sign.colour = 0x80112233u;
    int indexCount = 0;
    const int vertexCount = sign.layoutMessage(data, vertices, indices, indexCount);
    ASSERT_EQ(vertexCount, 12);
    ASSERT_EQ(indexCount, 18);
    // The third glyph's quad, after two quads of four vertices each.
    const SD3DLVertex* const cut = vertices + 8;
    const float glyph = 8.0f * 2.0f / 24.0f;
    const float start = -0.5f + 2.0f * glyph;
    // A glyph is 0.6667 wide and the third starts at 0.8333, so 0.1667 of it fits before the edge
    // at 1. That is a quarter, and u must stop at 0.25 to leave the picture unsqueezed.
    const float kept = (1.0f - start) / glyph;
    EXPECT_FLOAT_EQ(cut[0].x, start);
    EXPECT_FLOAT_EQ(cut[1].x, 1.0f);
    EXPECT_FLOAT_EQ(cut[0].u, 0.0f);
    EXPECT_FLOAT_EQ(cut[1].u, kept);
    EXPECT_FLOAT_EQ(cut[0].v, 0.0f);
    EXPECT_FLOAT_EQ(cut[3].v, 1.0f);
    EXPECT_EQ(cut[2].color, 0x80112233u);
    // Indices count from the start of the whole vertex array, so the third quad's run from 8 to
    // 11.
    EXPECT_EQ(indices[12], 8);
    EXPECT_EQ(indices[17], 11);

    // Far enough right, the last glyph leaves the sign altogether.
    data.scrollOffset = 0.9f;
    // The glyphs now start at -0.1, 0.5667 and 1.2333. The second is cut at the edge, and the
    // third begins beyond it and adds no vertices.
    EXPECT_EQ(sign.layoutMessage(data, vertices, indices, indexCount), 8);
}

TEST_F(SignTest, MessagesAreCutAt255BytesAndACutCharacterEndsTheText)
{
    CSign sign;
    make(sign, CSign::eAdjust_FitSignToText, 1.0f, "");
    sign.setMessage(std::string(300, 'A').c_str());
    // One byte of the buffer is kept for the terminator.
    EXPECT_EQ(strlen(sign.getMessage()), 255u);
    EXPECT_EQ(sign.messageLength, 255);
    sign.setMessage(nullptr);
    EXPECT_STREQ(sign.getMessage(), "");

    // A three-byte character with its last byte missing, as a cut or a level file may leave it.
    sign.setMessage("AB\xE2\x82");
    // The broken character adds no width and no quad: 2 * 0.8 = 1.6, and eight vertices below.
    EXPECT_FLOAT_EQ(sign.getTextWidth(), 1.6f);
    int indexCount = 0;
    EXPECT_EQ(sign.layoutMessage(dataOf(sign), vertices, indices, indexCount), 8);
    // The same at the very end of the buffer, where nothing but the terminator follows.
    std::string full(253, 'A');
    // 253 + 2 bytes make the full 255, so a decoder trusting the lead byte's length would take the
    // terminator for the third byte and read on past the buffer.
    full += "\xE2\x82";
    sign.setMessage(full.c_str());
    EXPECT_NEAR(sign.getTextWidth(), 253 * 0.8f, 1e-3f);
}

TEST_F(SignTest, ColourChannelsAreClampedWhenPackedAndKeptAsSet)
{
    CSign sign;
    make(sign, CSign::eAdjust_Scroll, 1.0f, "A");
    sign.setColor(300, -5, 128);
    // Red 300 becomes FF, green -5 becomes 00 and 128 is 80, under a full alpha. The clamping
    // happens in packing, so the fields keep 300 and -5.
    EXPECT_EQ(sign.packColor(), 0xFFFF0080u);
    EXPECT_EQ(sign.red, 300);
    EXPECT_EQ(sign.green, -5);
    sign.mCurrentAlpha = 0.5f;
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(sign.packColor() >> 24, 127u);
}

TEST_F(SignTest, AFadedSignAddsNoNodeAndAVisibleOneAddsItsMessage)
{
    CSign sign;
    make(sign, CSign::eAdjust_Scroll, 4.0f, "ABC");
    CDisplayList list;
    sign.mCurrentAlpha = 0.0f;
    EXPECT_FALSE(sign.addToDisplayList(list));
    EXPECT_EQ(list.getNodeCount(), 0);
    sign.mCurrentAlpha = 1.0f;
    ASSERT_TRUE(sign.addToDisplayList(list));
    ASSERT_EQ(list.getNodeCount(), 1);
    const CDisplayListNode* const node = list.getNode(0);
    // The node carries the sign and the message in its user data, which is what drawing later
    // works from.
    const CSign::SRenderData* const data = static_cast<const CSign::SRenderData*>(node->userData);
    EXPECT_EQ(data->sign, &sign);
    EXPECT_STREQ(data->message, "ABC");
    EXPECT_EQ(data->messageLength, 3);
    EXPECT_FLOAT_EQ(node->radius, 0.1f);
    EXPECT_EQ(list.instanceDepth, 0);
}

TEST(RenderStateSavers, EachRestoresWhatItSaw)
{
    // These values differ from the ones set inside the block, so a saver that fails to restore is
    // noticed.
    CMini3D::setDestBlend(3);
    CMini3D::blendFlag = 1;
    CMini3D::setLightEnable(1);
    CMini3D::setARGB(0x11223344u);
    {
        // The savers need names: an unnamed temporary would be destroyed, and restore, at the end
        // of its own statement. These live until the block closes, after the state has been
        // overwritten.
        const CSaveDestBlend destBlend;
        const CSaveBlendEnable blendEnable;
        const CSaveLightEnable lightEnable;
        const CSaveARGB argb;
        CMini3D::setDestBlend(0);
        CMini3D::blendFlag = 0;
        CMini3D::setLightEnable(0);
        CMini3D::setARGB(0xFFFFFFFFu);
    }
    EXPECT_EQ(CMini3D::destBlendFlag, 3);
    EXPECT_EQ(CMini3D::blendFlag, 1);
    EXPECT_EQ(CMini3D::useLighting, 1);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x11223344u);
}

}  // namespace
