/*
 * Checks HUD rectangles in two ways: by the corners generateVertexList returns and by the pixels a
 * draw leaves in the frame buffer. The fixture's poly fills in the plain fields and frame runs one
 * whole scene around the draw, and a test changes alignment, rotation, texture or material in
 * between. CMini3D keeps its render state in statics, so several tests also compare that state
 * afterwards to show what a poly leaves behind. The last test works on corners alone and needs no
 * renderer.
 */
#include "foundation/strings/str_list.h"
#include "render/hud_poly.h"
#include "sdk/os/os_host.h"
#include "tests/render/render_fixture.h"

#include <cmath>

class HUDPolyTest : public RenderTest {
protected:
    // Alignment, rotation, corner colours, texture and material keep their constructed values, so
    // a test that needs others sets them on the result.
    static CHUDPoly poly(float x, float y, float width, float height, u32 colour)
    {
        CHUDPoly p;
        p.x = x;
        p.y = y;
        p.width = width;
        p.height = height;
        p.color = colour;
        return p;
    }

    // Pixels are to be read after this returns, once endScene has closed the scene. The valid
    // states are set before the draw, so a test's own changes to those states may not survive
    // until the poly is drawn.
    void frame(CHUDPoly& p, EPolyBlend blend)
    {
        CMini3D::beginScene();
        CMini3D::setValidStates();
        p.draw(blend, eClampMode_UV);
        CMini3D::endScene();
    }
};

TEST_F(HUDPolyTest, AlignmentAlphaAndRotation)
{
    CHUDPoly centred = poly(320, 100, 100, 50, 0xFFFFFFFFu);
    // Centring makes x the middle: 320 with a width of 100 spans 270 to 370. The y axis is left
    // alone, so the rectangle runs from 100 down to 150.
    centred.alignX = eHUDPolyAlign_Center;
    const SD3DTLVertex* v = centred.generateVertexList();
    EXPECT_FLOAT_EQ(v[0].x, 270.0f);
    EXPECT_FLOAT_EQ(v[1].x, 370.0f);
    EXPECT_FLOAT_EQ(v[2].y, 150.0f);

    CHUDPoly clear = poly(10, 10, 40, 40, 0x00FFFFFFu);
    frame(clear, ePolyBlend_None);
    EXPECT_TRUE(colourAt(30, 30, 0x000000)) << "alpha 0 draws nothing";
    // With corner colours on, the test for alpha looks at them and no longer at the single colour.
    // Blending is off, so one corner above zero lets the whole rectangle appear in solid white.
    clear.perCornerColors = true;
    clear.cornerColors[0] = 0x00FFFFFFu;
    clear.cornerColors[1] = 0x80FFFFFFu;
    clear.cornerColors[2] = 0x00FFFFFFu;
    clear.cornerColors[3] = 0x00FFFFFFu;
    frame(clear, ePolyBlend_None);
    EXPECT_TRUE(colourAt(30, 30, 0xFFFFFF)) << "one corner with alpha draws";

    // The turn is about the rectangle's centre, (350, 210). A quarter turn swaps 100 by 20 into 20
    // by 100, giving x from 340 to 360 and y from 160 to 260.
    CHUDPoly turned = poly(300, 200, 100, 20, 0xFFFFFFFFu);
    turned.rotation = 1.5707964f;
    v = turned.generateVertexList();
    // Taking the extremes keeps the check independent of which corner ends up where.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; ++i) {
        minX = fminf(minX, v[i].x);
        maxX = fmaxf(maxX, v[i].x);
        minY = fminf(minY, v[i].y);
        maxY = fmaxf(maxY, v[i].y);
    }
    EXPECT_NEAR(minX, 340.0f, 1e-3f);
    EXPECT_NEAR(maxX, 360.0f, 1e-3f);
    EXPECT_NEAR(minY, 160.0f, 1e-3f);
    EXPECT_NEAR(maxY, 260.0f, 1e-3f);
    frame(turned, ePolyBlend_None);
    // This point is covered just by the turned rectangle, and the next one just by the unturned
    // one.
    EXPECT_TRUE(colourAt(350, 250, 0xFFFFFF));
    EXPECT_TRUE(colourAt(320, 210, 0x000000));
}

TEST_F(HUDPolyTest, OutsideTheWindowNothingChanges)
{
    CMini3D::setValidStates();
    CHUDPoly left = poly(-200, 10, 100, 100, 0xFFFFFFFFu);
    CMini3D::setTextureClamp(0, 0);
    // An alpha draw would change this flag. Setting it to 0 first shows that the rectangle, which
    // ends at x = -100, is turned away before any blend state is touched.
    CMini3D::blendFlag = 0;
    CMini3D::stats.reset();
    left.draw(ePolyBlend_Alpha, eClampMode_UV);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u);
    EXPECT_EQ(CMini3D::blendFlag, 0);
}

TEST_F(HUDPolyTest, EachBlendModeOverAKnownBackground)
{
    // The background is 0x80 in each channel. Additive gives 0x80 + 0x20 = 0xA0, subtractive 0x80
    // - 0x20 = 0x60, and multiplicative about half of 0x80, 0x40. The unknown mode 7 leaves the
    // background as it was.
    const struct {
        EPolyBlend blend;
        u32 colour;
        u32 expected;
    } cases[] = {
        {ePolyBlend_None, 0xFF204060u, 0x204060},
        {ePolyBlend_Alpha, 0x80FFFFFFu, 0xBFBFBF},
        {ePolyBlend_Additive, 0xFF202020u, 0xA0A0A0},
        {ePolyBlend_Subtractive, 0xFF202020u, 0x606060},
        {ePolyBlend_Multiplicative, 0xFF808080u, 0x404040},
        {static_cast<EPolyBlend>(7), 0xFFFFFFFFu, 0x808080},
    };
    for (const auto& c : cases) {
        // Filled again for each case, because the result of the previous blend would otherwise be
        // the new background. It also relies on beginScene leaving the buffer's colour alone.
        sdk::gx::fillEfb({128, 128, 128, 255}, 0xFFFFFF);
        CHUDPoly p = poly(100, 100, 50, 50, c.colour);
        const s32 source = CMini3D::srcBlend;
        const s32 destination = CMini3D::destBlendFlag;
        frame(p, c.blend);
        EXPECT_TRUE(colourAt(120, 120, c.expected, 6)) << c.blend;
        EXPECT_EQ(CMini3D::srcBlend, source);
        EXPECT_EQ(CMini3D::destBlendFlag, destination);
    }
}

TEST_F(HUDPolyTest, AMaterialDrawsInPlaceOfTheTexture)
{
    writeTexture("red.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    writeTexture("blue.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF0000FFu));
    startMaterialCache();
    SMaterialDesc red;
    red.diffuse[0] = "red";
    red.blendMode = CMaterialGen2::kBlendAlphaTest;
    writeMaterial("hud_red", red);
    DynamicString error;
    CMaterial* const material = CMaterialCache::loadByName("hud_red", 2, error);
    ASSERT_NE(material, nullptr) << static_cast<const char*>(error);
    CStrList dependencies;
    // The material's texture has to be loaded before the draw.
    ASSERT_TRUE(material->cache(error, dependencies)) << static_cast<const char*>(error);

    textureStruct blue;
    blue.setName("blue");
    CMini3D::cacheTextureUngracefully(&blue);
    CHUDPoly p = poly(100, 100, 50, 50, 0xFFFFFFFFu);
    p.texture = &blue;
    p.material = material;
    // The draw ends with a reference of 0 and not 77, so the old value is cleared and not put
    // back.
    CMini3D::setAlphaRef(77);
    frame(p, ePolyBlend_None);
    EXPECT_TRUE(colourAt(120, 120, 0xFF0000)) << "the material wins over the texture";
    EXPECT_TRUE(colourAt(160, 120, 0x000000));
    EXPECT_EQ(CMini3D::alphaRef, 0) << "a material's alpha reference does not outlive the poly";

    // The same poly without its material falls back to its own texture.
    p.material = nullptr;
    frame(p, ePolyBlend_None);
    EXPECT_TRUE(colourAt(120, 120, 0x0000FF));
    CMini3D::releaseTexture(&blue);
    CMaterialCache::removeReference(material);
    CMaterialCache::kill();
}

TEST(HUDPolyDeathTest, AlignmentPlacesTheRectangle)
{
    CHUDPoly poly;
    poly.x = 320.0f;
    poly.y = 100.0f;
    poly.width = 100.0f;
    poly.height = 50.0f;
    poly.alignX = eHUDPolyAlign_Center;
    // Far alignment makes y the bottom edge, so 100 with a height of 50 spans 50 to 100.
    poly.alignY = eHUDPolyAlign_Far;
    const SD3DTLVertex* corners = poly.generateVertexList();
    EXPECT_EQ(corners[0].x, 270.0f);
    EXPECT_EQ(corners[2].x, 370.0f);
    EXPECT_EQ(corners[0].y, 50.0f);
    EXPECT_EQ(corners[2].y, 100.0f);
    // A value outside the known alignments ends the program instead of falling back to a default.
    poly.alignX = 7;
    EXPECT_EXIT(poly.generateVertexList(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid alignment in your CHUDPoly");
}

