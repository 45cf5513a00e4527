// The SWF render handler on the immediate-mode renderer: viewport, styles, batching, rounding, the
// additive pass, masks, line joins and movie bitmaps, on the GX stand-in's pixels and a recording of
// what reaches the back end.
#include "kits/swf/gameswf_image.h"
#include "render/api_dll.h"
#include "render/gx/wiirend_geometry.h"
#include "tests/render/render_fixture.h"
#include "ui/swf/render_handler_mini3d.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Captures one polygon-list call by value: the vertices and indices are copied out of the caller's
// arrays, and the blend factors are those in force at that moment. Tests can compare them after
// the handler has moved on to its next batch or changed its blend state.
struct SDrawCall {
    std::vector<SD3DTLVertex> vertices;
    std::vector<u16> indices;
    int triangles;
    s32 srcBlend;
    s32 destBlend;
};

// Filled by recordSWFList and shared by the tests, so SetUp empties it, and a test that checks
// several draws clears it between them.
std::vector<SDrawCall> gCalls;

// Sits in the back end's function pointer while a test runs. It records first and then passes the
// arguments on to the real function, so a test can check pixels as well as calls. No index count
// is passed; it follows from three per triangle.
s32 recordSWFList(const SD3DTLVertex* v, s32 count, const u16* indices, s32 triangles, s32 flags)
{
    gCalls.push_back({std::vector<SD3DTLVertex>(v, v + count), std::vector<u16>(indices, indices + triangles * 3),
                      triangles, CMini3D::srcBlend, CMini3D::destBlendFlag});
    return APIDLLpolyListD3DTL_SWF(v, count, indices, triangles, flags);
}

class RenderHandlerTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gCalls.clear();
        pAPIDLLpolyListD3DTL_SWF = recordSWFList;
        handler = static_cast<render_handler_mini3d*>(gameswf::create_render_handler_mini3d(nullptr));
        strcpy(gCurrentSWF, "hud");
        // Bitmap textures take their names from gCurrentSWF and this count, so starting at 0 names
        // the first bitmap of a test hud\1 whatever ran before.
        gSwfTextureCount = 0;
    }

    // The handler goes while the base fixture is still up, and the pointer is put back so that
    // tests outside this fixture do not record.
    void TearDown() override
    {
        delete handler;
        pAPIDLLpolyListD3DTL_SWF = APIDLLpolyListD3DTL_SWF;
        RenderTest::TearDown();
    }

    // One twip to a pixel over the whole screen, or a pixel for every 20 twips.
    void beginScreen(float twipsPerPixel = 1.0f)
    {
        // The frame is the screen size times twipsPerPixel, so the viewport scale comes out as its
        // inverse: 20 gives 640 / 12800 = 0.05.
        handler->begin_display(gameswf::rgba(0, 0, 0, 0), 0, 0, 640, 480, 0, 640 * twipsPerPixel, 0,
                               480 * twipsPerPixel);
    }

    render_handler_mini3d* handler = nullptr;
};

// Two triangles, (x1,y1) (x2,y1) (x1,y2) and (x2,y1) (x2,y2) (x1,y2), as twelve loose coordinates.
// The draw calls take a vertex count, hence 6 and not 12.
std::vector<s16> squareList(s16 x1, s16 y1, s16 x2, s16 y2)
{
    return {x1, y1, x2, y1, x1, y2, x2, y1, x2, y2, x1, y2};
}

TEST_F(RenderHandlerTest, TheViewportMapsTheFrameAndTheRendererStateComesBack)
{
    // The blend and cull values set here differ from those expected inside begin_display, so the
    // checks after the loop can tell a restored state from one left over.
    CMini3D::setWindow(10, 20, 300, 200);
    CMini3D::blendFlag = 0;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(4);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setCullMode(1);

    // The scale is the viewport size over the frame size, and the offset is minus the frame's
    // origin times the scale. With x from 100 to 100 the width counts as 1, giving 640 and -100 *
    // 640 = -64000. An infinite or NaN edge must give a zero scale and offset rather than spread
    // into the matrix.
    struct SCase {
        float x0, x1, y0, y1;
        float scaleX, scaleY, offsetX, offsetY;
    } cases[] = {
        {0, 12800, 0, 9600, 0.05f, 0.05f, 0, 0},
        {100, 100, 0, 0, 640, 480, -64000, 0},  // no frame at all: the viewport's own size
        {0, INFINITY, 0, 9600, 0, 0.05f, 0, 0},
        {NAN, 100, 0, 9600, 0, 0.05f, 0, 0},
    };
    for (const SCase& c : cases) {
        handler->begin_display(gameswf::rgba(0, 0, 0, 0), 0, 0, 640, 480, c.x0, c.x1, c.y0, c.y1);
        const gameswf::matrix& m = handler->viewportMatrix;
        EXPECT_FLOAT_EQ(m.m_[0][0], c.scaleX) << c.x1;
        EXPECT_FLOAT_EQ(m.m_[1][1], c.scaleY) << c.x1;
        EXPECT_FLOAT_EQ(m.m_[0][2], c.offsetX) << c.x1;
        EXPECT_FLOAT_EQ(m.m_[1][2], c.offsetY) << c.x1;
        EXPECT_EQ(CMini3D::blendFlag, 1);
        EXPECT_EQ(CMini3D::srcBlend, 1);
        EXPECT_EQ(CMini3D::destBlendFlag, 0);
        EXPECT_EQ(CMini3D::cullMode, 2);
        handler->end_display();
    }
    // Four begin and end pairs have run by now. A pair that failed to restore would leave its own
    // values for the next one to save, so one check at the end covers them all.
    float window[4];
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    EXPECT_EQ(window[0], 10);
    EXPECT_EQ(window[3], 200);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(CMini3D::srcBlend, 0);
    EXPECT_EQ(CMini3D::destBlendFlag, 4);
    EXPECT_EQ(CMini3D::polyFlag, 0xC0);
    EXPECT_EQ(CMini3D::cullMode, 1);
}

TEST_F(RenderHandlerTest, ARedFillLandsOnItsPixelsThroughTheColourTransform)
{
    beginScreen(20.0f);
    gameswf::cxform green;
    green.m_[1][1] = 255;  // adds green
    handler->set_cxform(green);
    handler->fill_style_color(0, gameswf::rgba(255, 0, 0, 255), true);
    const std::vector<s16> square = squareList(2000, 2000, 4000, 4000);  // 100 to 200 pixels
    handler->draw_triangle_list(square.data(), 6);
    handler->end_display();
    // Red 255 plus the added green 255 is yellow. The probes at 90 and 210 lie ten pixels outside
    // the square's edges, so a wrong scale shows up too.
    EXPECT_TRUE(colourAt(150, 150, 0xFFFF00));
    EXPECT_TRUE(colourAt(90, 150, 0x000000));
    EXPECT_TRUE(colourAt(210, 150, 0x000000));
}

TEST_F(RenderHandlerTest, LongListsAndStripsGoInBatchesWithoutSkippingOrRepeating)
{
    beginScreen();
    handler->fill_style_color(0, gameswf::rgba(255, 255, 255, 255), true);
    // The x of a point is its own index, so the recorded vertices show which points were sent and
    // in what order. With y at 0 the triangles have no area, which does not matter here.
    std::vector<s16> coords;
    for (int i = 0; i < 10000; ++i) {
        coords.push_back(static_cast<s16>(i));
        coords.push_back(0);
    }
    handler->draw_triangle_list(coords.data(), 10000);
    ASSERT_EQ(gCalls.size(), 2u);
    // 8190 points are 2730 whole triangles, so no triangle is split between batches. The 1810
    // points left make 603 triangles, or 1809 indices; the odd last point is still sent as a
    // vertex, though no index refers to it.
    EXPECT_EQ(gCalls[0].vertices.size(), 8190u);
    EXPECT_EQ(gCalls[0].triangles, 2730);
    EXPECT_EQ(gCalls[1].triangles, 1810 / 3);
    std::vector<float> seen;
    for (const SDrawCall& call : gCalls) {
        for (const SD3DTLVertex& v : call.vertices) {
            seen.push_back(v.x);
        }
        // Indices start again at 0 in the second batch, as they count from the batch's own first
        // vertex.
        for (size_t i = 0; i < call.indices.size(); ++i) {
            ASSERT_EQ(call.indices[i], i);
        }
    }
    ASSERT_EQ(seen.size(), 10000u);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(seen[i], static_cast<float>(i));
    }

    gCalls.clear();
    handler->draw_mesh_strip(coords.data(), 10000);
    ASSERT_EQ(gCalls.size(), 2u);
    // A strip batch need not be a multiple of three: 8192 points give 8190 triangles. The second
    // batch starts again at point 8190, since a strip triangle needs the two points before it, and
    // its 1810 points give 1808 more, 10000 - 2 in all.
    EXPECT_EQ(gCalls[0].vertices.size(), 8192u);
    EXPECT_EQ(gCalls[0].triangles, 8190);
    EXPECT_EQ(gCalls[1].vertices.front().x, 8190.0f) << "two vertices are shared";
    EXPECT_EQ(gCalls[1].vertices.back().x, 9999.0f);
    EXPECT_EQ(gCalls[0].triangles + gCalls[1].triangles, 9998);
    // The strip reaches the back end as a plain triangle list, in which triangle 100 ends on point
    // 102.
    EXPECT_EQ(gCalls[0].indices[3 * 100 + 2], 102);
    handler->end_display();
}

TEST_F(RenderHandlerTest, FillsAreFlooredBitmapsSnappedOnRequestLinesLeftAlone)
{
    handler->begin_display(gameswf::rgba(0, 0, 0, 0), 0, 0, 640, 480, 0, 640 * 4, 0, 480 * 4);  // quarter pixels
    handler->fill_style_color(0, gameswf::rgba(255, 255, 255, 255), true);
    const std::vector<s16> square = squareList(401, 403, 802, 806);
    handler->draw_triangle_list(square.data(), 6);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].vertices[0].x, 100.0f);  // 100.25
    // Rounding would take 100.75 to 101, so it is y that tells flooring from rounding.
    EXPECT_EQ(gCalls[0].vertices[0].y, 100.0f);  // 100.75

    const gameswf::rgba white[4];
    for (bool snap : {false, true}) {
        gCalls.clear();
        handler->draw_bitmap(gameswf::matrix(), nullptr, gameswf::rect(402, 802, 403, 803), gameswf::rect(0, 1, 0, 1),
                             white, snap);
        ASSERT_EQ(gCalls.size(), 1u);
        // 402 / 4 is 100.5 and 403 / 4 is 100.75. Snapping takes both up to 101, where the floor
        // used for fills would give 100.
        EXPECT_EQ(gCalls[0].vertices[0].x, snap ? 101.0f : 100.5f);
        EXPECT_EQ(gCalls[0].vertices[0].y, snap ? 101.0f : 100.75f);
        EXPECT_EQ(gCalls[0].vertices[3].x, snap ? 201.0f : 200.5f);  // b + c - a
        EXPECT_EQ(gCalls[0].triangles, 2);
    }

    gCalls.clear();
    handler->line_style_color(gameswf::rgba(255, 255, 255, 255));
    handler->line_style_width(2.0f);
    const s16 line[] = {401, 401, 801, 401};
    handler->draw_line_strip(line, 2);
    ASSERT_EQ(gCalls.size(), 1u);
    // The width is in twips like the coordinates: 2 / 4 is half a pixel, a quarter to either side
    // of 401 / 4 = 100.25. Two vertices per point make one quad.
    ASSERT_EQ(gCalls[0].vertices.size(), 4u);
    EXPECT_FLOAT_EQ(gCalls[0].vertices[0].x, 100.25f);
    EXPECT_FLOAT_EQ(gCalls[0].vertices[0].y, 100.5f);
    EXPECT_FLOAT_EQ(gCalls[0].vertices[1].y, 100.0f);
    EXPECT_EQ(gCalls[0].triangles, 2);
    handler->end_display();
}

TEST_F(RenderHandlerTest, LineJoinsAcrossTheBackwardDirectionKeepTheirSide)
{
    beginScreen();
    handler->line_style_color(gameswf::rgba(255, 255, 255, 255));
    handler->line_style_width(20.0f);
    // Heading left, first a little down then a little up: the angles sit either side of +-pi.
    const s16 line[] = {300, 100, 200, 101, 100, 100};
    handler->draw_line_strip(line, 3);
    ASSERT_EQ(gCalls.size(), 1u);
    const std::vector<SD3DTLVertex>& v = gCalls[0].vertices;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_LT(v[0].y, 100.0f);
    // The first stretch runs at just under +pi and the second at just above -pi. Their plain
    // average is near 0, the opposite heading, which would put this vertex at about 101 + 10 = 111
    // instead of 101 - 10 = 91.
    EXPECT_NEAR(v[2].y, 91.0f, 0.1f) << "the inner point's first vertex stays on the first point's side";
    EXPECT_NEAR(v[2].x, 200.0f, 0.1f);
    EXPECT_LT(v[4].y, 100.0f);
    handler->end_display();
}

TEST_F(RenderHandlerTest, AnAddTermAboveOneDrawsABitmapFillAgainAdditively)
{
    gameswf::image::rgba* image = gameswf::image::create_rgba(4, 4);
    gameswf::smart_ptr<gameswf::bitmap_info> bitmap = handler->create_bitmap_info_rgba(image);
    // The image is freed before the bitmap is drawn, so the bitmap must not depend on it.
    delete image;
    beginScreen();
    // 1 is the edge case that still draws in a single pass; 40 is above it and needs the second.
    for (float add : {1.0f, 40.0f}) {
        gCalls.clear();
        gameswf::cxform cx;
        cx.m_[0][1] = add;
        handler->set_cxform(cx);
        handler->fill_style_bitmap(0, bitmap.get_ptr(), gameswf::matrix(), gameswf::render_handler::WRAP_CLAMP,
                                   gameswf::render_handler::BLEND_NORMAL, true);
        EXPECT_EQ(handler->fillStyles[0].additive, add > 1.0f);
        EXPECT_EQ(handler->fillStyles[0].flag, add <= 1.0f);
        const std::vector<s16> square = squareList(10, 10, 20, 20);
        handler->draw_triangle_list(square.data(), 6);
        ASSERT_EQ(gCalls.size(), add > 1.0f ? 2u : 1u);
        EXPECT_EQ(gCalls[0].destBlend, 0);
        if (add > 1.0f) {
            EXPECT_EQ(gCalls[1].srcBlend, 1);
            EXPECT_EQ(gCalls[1].destBlend, 1);
            // The added red term, 40 = 0x28, becomes the vertex colour of the second pass, with
            // the other channels and alpha at 0.
            EXPECT_EQ(gCalls[1].vertices[0].color, 0x00280000u);
            // The factor has to be back at 0, or whatever is drawn next would be added to the
            // screen too.
            EXPECT_EQ(CMini3D::destBlendFlag, 0);
        }
    }
    handler->end_display();
}

TEST_F(RenderHandlerTest, AMaskOutsideTheSavedScissorKeepsAPixelAndIsUndone)
{
    beginScreen();
    CMini3D::setScissor(100, 100, 200, 200);
    handler->begin_submit_mask();
    handler->fill_style_color(0, gameswf::rgba(255, 255, 255, 255), true);
    const std::vector<s16> outside = squareList(300, 300, 400, 400);
    handler->draw_triangle_list(outside.data(), 6);
    handler->end_submit_mask();
    EXPECT_TRUE(gCalls.empty()) << "a mask draws nothing";
    float s[4];
    CMini3D::getScissor(&s[0], &s[1], &s[2], &s[3]);
    // The square at 300 to 400 is pulled to the scissor's far corner at 200 and kept one pixel
    // wide, so the box is neither empty nor turned inside out.
    EXPECT_EQ(s[0], 200);
    EXPECT_EQ(s[1], 200);
    EXPECT_EQ(s[2], 201);
    EXPECT_EQ(s[3], 201);

    handler->disable_mask();
    // The fill style set for the first mask is still in use. The 120 expected below lies outside
    // the one-pixel box, so the result also shows that disable_mask brought the 100 to 200 scissor
    // back.
    handler->begin_submit_mask();
    const std::vector<s16> inside = squareList(120, 130, 150, 160);
    handler->draw_triangle_list(inside.data(), 6);
    handler->end_submit_mask();
    CMini3D::getScissor(&s[0], &s[1], &s[2], &s[3]);
    EXPECT_EQ(s[0], 120);
    EXPECT_EQ(s[3], 160);
    handler->disable_mask();
    CMini3D::getScissor(&s[0], &s[1], &s[2], &s[3]);
    EXPECT_EQ(s[0], 100);
    EXPECT_EQ(s[3], 200);
    handler->end_display();
}

TEST_F(RenderHandlerTest, BitmapsArePaddedToPowersOfTwoAndNamedAfterTheMovie)
{
    // 5 x 3 goes up to 8 x 4, 2 x 2 goes up to a smallest side of 4, and 1500 comes down to 1024
    // rather than going up to 2048.
    struct SCase {
        int width, height, paddedWidth, paddedHeight;
        const char* name;
    } cases[] = {{5, 3, 8, 4, "hud\\1"}, {2, 2, 4, 4, "hud\\2"}, {1500, 4, 1024, 4, "hud\\3"}};
    // Holds references so the bitmaps outlive the loop; the cached case below borrows the texture
    // of the first.
    std::vector<gameswf::smart_ptr<gameswf::bitmap_info>> kept;
    for (const SCase& c : cases) {
        gameswf::image::rgb* image = gameswf::image::create_rgb(c.width, c.height);
        memset(image->m_data, 0xFF, static_cast<size_t>(c.width) * c.height * 3);
        bitmap_info_mini3d* bitmap = static_cast<bitmap_info_mini3d*>(handler->create_bitmap_info_rgb(image));
        kept.push_back(bitmap);
        delete image;
        EXPECT_STREQ(bitmap->texture.name, c.name);
        // The image's own size is still reported, while dataSize counts the padded texture at four
        // bytes a pixel: 8 * 4 * 4 = 128 for the first case.
        EXPECT_EQ(bitmap->get_width(), c.width);
        EXPECT_EQ(bitmap->dataSize, c.paddedWidth * c.paddedHeight * 4);
        SAPITextureFormat format;
        ASSERT_TRUE(CMini3D::getTextureFormat(&bitmap->texture, &format)) << c.name;
        EXPECT_EQ(format.width, c.paddedWidth);
        EXPECT_EQ(format.height, c.paddedHeight);
    }

    // A bitmap over a cached texture makes none of its own.
    bitmap_info_mini3d* cached = static_cast<bitmap_info_mini3d*>(handler->create_bitmap_info_cached(&static_cast<bitmap_info_mini3d*>(kept[0].get_ptr())->texture));
    kept.push_back(cached);
    // The width is that of the texture, the padded 8, and not the 5 of the image it came from. An
    // index of -1 and a count still at 3 show that no new texture was numbered.
    EXPECT_EQ(cached->get_width(), 8);
    EXPECT_EQ(cached->dataSize, 8 * 4 * 4);
    EXPECT_EQ(cached->index, -1);
    EXPECT_EQ(gSwfTextureCount, 3);

    // Coverage becomes premultiplied white and draws where the bitmap is put.
    u8 coverage[16];
    memset(coverage, 0xFF, sizeof coverage);
    gameswf::smart_ptr<gameswf::bitmap_info> glyph = handler->create_bitmap_info_alpha(4, 4, coverage, 0);
    beginScreen();
    const gameswf::rgba white[4];
    handler->draw_bitmap(gameswf::matrix(), glyph.get_ptr(), gameswf::rect(300, 340, 300, 340),
                         gameswf::rect(0, 1, 0, 1), white, true);
    handler->end_display();
    // The 4 x 4 glyph is stretched over 300 to 340 at one twip a pixel, so 320 is its middle.
    EXPECT_TRUE(colourAt(320, 320, 0xFFFFFF));
}

}  // namespace
