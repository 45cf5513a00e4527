// The graphics stand-in drawn directly: small scenes in pixel coordinates, checked pixel by pixel, and
// random scenes drawn by its specialised code and its general path, compared bit for bit.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using sdk::gx::Pixel;

// Command memory for GXInit, aligned to the 32 bytes GX works in. SetUp passes the same block
// again each time it runs, including the runs inside a test's own loop.
alignas(32) u8 sFifo[64 * 1024];

// Compares red, green and blue, each within the tolerance, and leaves alpha to alphaAt. A
// tolerance of 0 asks for exact values. It returns an AssertionResult so that EXPECT_TRUE prints
// the pixel and both colours on failure.
testing::AssertionResult pixelIs(int x, int y, int r, int g, int b, int tolerance = 3)
{
    const Pixel p = sdk::gx::efbColor(x, y);
    if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(p.r) << ", " << int(p.g)
                                       << ", " << int(p.b) << "), expected (" << r << ", " << g << ", " << b << ")";
}

// Widened to int so that comparisons and failure messages deal in numbers rather than characters.
// The tests that read it choose a pixel format that stores alpha.
int alphaAt(int x, int y)
{
    return sdk::gx::efbColor(x, y).a;
}

// Pixel coordinates with y down; eye z from 0 (depth 0) to -1 (depth 1).
void loadPixelProjection()
{
    // Column x goes to 2x / 640 - 1, so 0 gives -1, 320 gives 0 and 640 gives 1. Rows are negated
    // so that 0 is the top. An eye z of -0.5 lands at clip z -0.5, which the 0 to 1 viewport turns
    // into depth 0.5.
    Mtx44 ortho = {};
    ortho[0][0] = 2.0f / 640.0f;
    ortho[0][3] = -1.0f;
    ortho[1][1] = -2.0f / 480.0f;
    ortho[1][3] = 1.0f;
    ortho[2][2] = -1.0f;
    ortho[2][3] = -1.0f;
    ortho[3][3] = 1.0f;
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
}

void loadIdentity()
{
    // The normal matrix goes into the same slot as the position matrix, because GXSetCurrentMtx
    // picks both by one index; a lit vertex would otherwise be turned by whatever the slot held.
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXLoadTexMtxImm(identity, GX_TEXMTX0, GX_MTX2x4);
    GXSetCurrentMtx(GX_PNMTX0);
}

// Gives each test a plain baseline: pixel coordinates, vertex colours passed straight through, no
// depth test, blending or culling, and a black frame buffer. A test then changes just the state it
// is about. Loops over cases call SetUp again to return to this baseline, so it has to work when
// repeated.
class GXDraw : public testing::Test {
protected:
    void SetUp() override
    {
        // Drops what an earlier test or case left in the renderer, its counters included, before
        // any state is set; the tests that expect a count of exactly 1 rely on that.
        sdk::gx::reset();
        sdk::gx::setRasterizing(true);
        GXInit(sFifo, sizeof sFifo);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        GXSetScissor(0, 0, 640, 480);
        loadPixelProjection();
        loadIdentity();
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetNumChans(1);
        // Lighting is off and the material comes from the vertex, so the channel hands on the
        // vertex colour unchanged.
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        GXSetCullMode(GX_CULL_NONE);
        // Black with the farthest 24-bit depth, so that a first draw passes a "less or equal"
        // test.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    }

    void TearDown() override { sdk::gx::setRasterizing(false); }

    // Sends a position and a colour and nothing else, so the descriptors must enable exactly those
    // two. A test with further attributes has to send its vertices itself or switch those
    // attributes off first. The colour is packed with red in the top byte: 0xFF0000FF is opaque
    // red.
    static void vertex(f32 x, f32 y, f32 z, u32 rgba)
    {
        GXPosition3f32(x, y, z);
        GXColor1u32(rgba);
    }

    static void triangle(f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, f32 z, u32 rgba)
    {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        vertex(x0, y0, z, rgba);
        vertex(x1, y1, z, rgba);
        vertex(x2, y2, z, rgba);
        GXEnd();
    }

    // Corners run clockwise on the screen when x0 < x1 and y0 < y1, which is the side that
    // back-face culling keeps.
    static void rectangle(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 rgba)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        vertex(x0, y0, z, rgba);
        vertex(x1, y0, z, rgba);
        vertex(x1, y1, z, rgba);
        vertex(x0, y1, z, rgba);
        GXEnd();
    }

    // Counts pixels with any red in the half-open box, x1 and y1 excluded. Pure green or blue
    // counts as dark.
    static int countLit(int x0, int y0, int x1, int y1)
    {
        int lit = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                lit += sdk::gx::efbColor(x, y).r != 0 ? 1 : 0;
            }
        }
        return lit;
    }
};

TEST_F(GXDraw, CopyClearSetsColourAndDepthAndTheDisplayCopyHoldsTheFrameBefore)
{
    sdk::gx::fillEfb({255, 0, 0, 255}, 0x123456);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(1.0f);
    GXSetCopyClear({0, 0, 255, 255}, 0xFFFFFF);
    // The display copy takes two bytes a pixel: a pair of pixels shares four bytes, the first
    // luma, U, the second luma and V.
    std::vector<u8> xfb(640 * 480 * 2, 0);
    GXCopyDisp(xfb.data(), GX_TRUE);

    // Red in video-range 4:2:2: Y 82, U 90, V 240.
    EXPECT_NEAR(xfb[0], 82, 1);
    // For red, U is (-38 * 255 + 128) >> 8 = -38, plus 128 = 90; luma is (66 * 255 + 128) >> 8 =
    // 66, plus 16 = 82.
    EXPECT_NEAR(xfb[1], 90, 1);
    EXPECT_NEAR(xfb[2], 82, 1);
    EXPECT_NEAR(xfb[3], 240, 1);
    // The clear happens after the copy has read the frame: the copy above holds red while the
    // buffer is already blue, up to its far corner.
    EXPECT_TRUE(pixelIs(0, 0, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(639, 479, 0, 0, 255, 0));
    EXPECT_EQ(sdk::gx::efbDepth(320, 240), 0xFFFFFFu);
}

// Every pair of pixels goes to video range by the same sums, across a line's width and its odd last pair.
TEST_F(GXDraw, DisplayCopyConvertsEveryPairOfPixels)
{
    // 160 bars of 3 pixels cover columns 0 to 479. As 3 is odd, many pairs straddle two bars, so
    // the chroma really has to be averaged. Bar 1, for example, is red 37, green 254, blue 101.
    for (int i = 0; i < 160; ++i) {
        const u32 color = (static_cast<u32>(i * 37 % 256) << 24) | (static_cast<u32>(255 - i) << 16) |
                          (static_cast<u32>(i * 101 % 256) << 8) | 0xFF;
        rectangle(static_cast<f32>(i * 3), 0, static_cast<f32>(i * 3 + 3), 8, -0.5f, color);
    }
    // An odd source width leaves column 474 without a partner. The destination is one pixel wider,
    // so its rows still hold whole pairs.
    constexpr int kWidth = 475;
    GXSetDispCopySrc(0, 0, kWidth, 8);
    GXSetDispCopyDst(kWidth + 1, 8);
    GXSetDispCopyYScale(1.0f);
    std::vector<u8> xfb((kWidth + 1) * 8 * 2, 0);
    // Copied without the clear, since the loop below works out the expected bytes from the colours
    // still in the frame buffer.
    GXCopyDisp(xfb.data(), GX_FALSE);
    // Weights in 256ths. White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235, the top of video
    // range.
    const auto luma = [](const sdk::gx::Pixel& p) { return ((66 * p.r + 129 * p.g + 25 * p.b + 128) >> 8) + 16; };
    // Looks at rows 0 and 7, the first and the last of the copy.
    for (int y = 0; y < 8; y += 7) {
        for (int x = 0; x < kWidth; x += 2) {
            const sdk::gx::Pixel a = sdk::gx::efbColor(x, y);
            // The last column stands in for its missing partner, so its chroma is that of the
            // single pixel.
            const sdk::gx::Pixel b = x + 1 < kWidth ? sdk::gx::efbColor(x + 1, y) : a;
            const int r = (a.r + b.r) / 2;
            const int g = (a.g + b.g) / 2;
            const int bl = (a.b + b.b) / 2;
            const u8* out = &xfb[(y * (kWidth + 1) + x) * 2];
            ASSERT_EQ(out[0], luma(a)) << x << ", " << y;
            ASSERT_EQ(out[1], ((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128) << x << ", " << y;
            // For the odd last pair only the first luma and U are compared.
            if (x + 1 < kWidth) {
                ASSERT_EQ(out[2], luma(b)) << x << ", " << y;
                ASSERT_EQ(out[3], ((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128) << x << ", " << y;
            }
        }
    }
}

// Colours are taken at pixel centres, half a pixel inside the corners, so a corner pixel is close
// to its vertex colour but not equal to it. Pixel (198, 100) is about 98.5% green, some 251, hence
// the wider tolerances.
TEST_F(GXDraw, VertexColouredTriangleCoversItsInsideOnly)
{
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    vertex(100, 100, -0.5f, 0xFF0000FF);
    vertex(200, 100, -0.5f, 0x00FF00FF);
    vertex(100, 200, -0.5f, 0x0000FFFF);
    GXEnd();

    EXPECT_TRUE(pixelIs(100, 100, 255, 0, 0, 6));
    EXPECT_TRUE(pixelIs(198, 100, 0, 255, 0, 8));
    EXPECT_TRUE(pixelIs(100, 198, 0, 0, 255, 8));
    // Half way along the top edge the colour is half red, half green.
    EXPECT_TRUE(pixelIs(150, 100, 127, 127, 0, 4));
    EXPECT_TRUE(pixelIs(99, 150, 0, 0, 0, 0));
    // The slanted edge is where the offsets from (100, 100) add up to 100. Here they add up to
    // about 120, so the pixel is outside although it lies within the triangle's bounding box.
    EXPECT_TRUE(pixelIs(160, 160, 0, 0, 0, 0));
    EXPECT_EQ(sdk::gx::counters().triangles, 1u);
}

TEST_F(GXDraw, SharedEdgesAreFilledExactlyOnce)
{
    // Adding source to destination makes the number of writes visible: red is 0x64 = 100 after one
    // write and 200 after two.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    rectangle(10.5f, 10.25f, 50.75f, 40.5f, -0.5f, 0x64000000 | 0xFF);
    rectangle(50.75f, 10.25f, 90.0f, 40.5f, -0.5f, 0x64000000 | 0xFF);
    // Pixels above 100 were covered twice, pixels at exactly 100 once. A gap shows up as a
    // shortfall in the second count.
    int twice = 0;
    int once = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const int r = sdk::gx::efbColor(x, y).r;
            twice += r > 100 ? 1 : 0;
            once += r == 100 ? 1 : 0;
        }
    }
    EXPECT_EQ(twice, 0);
    // Pixel centres inside x 10.5..90, y 10.25..40.5: columns 10..89, rows 10..39.
    EXPECT_EQ(once, 80 * 30);
}

TEST_F(GXDraw, PrimitiveKindsCoverTheSameSquare)
{
    struct Case {
        GXPrimitive primitive;
        std::vector<std::pair<f32, f32>> points;
    };
    const Case cases[] = {
        {GX_QUADS, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}},
        {GX_TRIANGLES, {{0, 0}, {20, 0}, {20, 20}, {0, 0}, {20, 20}, {0, 20}}},
        {GX_TRIANGLESTRIP, {{0, 0}, {20, 0}, {0, 20}, {20, 20}}},
        {GX_TRIANGLEFAN, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}},
    };
    // With back faces culled the winding matters as well. Taken in stream order, the second
    // triangle of a strip runs the other way round from the first, so unless its order is reversed
    // half of the square would vanish and 200 pixels would be counted instead of 400.
    GXSetCullMode(GX_CULL_BACK);
    for (const Case& c : cases) {
        // The cases draw the same square, so each needs a black buffer or it would count the
        // pixels of the one before.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        GXBegin(c.primitive, GX_VTXFMT0, static_cast<u16>(c.points.size()));
        for (const auto& point : c.points) {
            vertex(point.first, point.second, -0.5f, 0xFF0000FF);
        }
        GXEnd();
        // The box counted is larger than the 20 by 20 square, so pixels drawn outside it raise the
        // count too.
        EXPECT_EQ(countLit(0, 0, 30, 30), 400) << "primitive 0x" << std::hex << c.primitive;
    }
}

TEST_F(GXDraw, LinesAndPointsUseTheirWidthInSixthsOfAPixel)
{
    // 12 sixths are 2 pixels. The line along y = 20 spans 19 to 21 and covers rows 19 and 20, and
    // the one along x = 60 covers columns 59 and 60.
    GXSetLineWidth(12, GX_TO_ZERO);
    GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
    vertex(10, 20, -0.5f, 0xFF0000FF);
    vertex(60, 20, -0.5f, 0xFF0000FF);
    vertex(60, 70, -0.5f, 0xFF0000FF);
    GXEnd();
    EXPECT_TRUE(pixelIs(30, 19, 255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(30, 20, 255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(30, 22, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(60, 40, 255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(63, 40, 0, 0, 0, 0));

    // 24 sixths are 4 pixels, so the point is a square of 4 * 4 = 16 pixels.
    GXSetPointSize(24, GX_TO_ZERO);
    GXBegin(GX_POINTS, GX_VTXFMT0, 1);
    vertex(200, 200, -0.5f, 0x00FF00FF);
    GXEnd();
    // The point is green and countLit looks at red, so the expected count is zero: no red has
    // strayed here from the lines. The green pixels are counted separately below.
    EXPECT_EQ(countLit(190, 190, 210, 210), 0);
    int green = 0;
    for (int y = 190; y < 210; ++y) {
        for (int x = 190; x < 210; ++x) {
            green += sdk::gx::efbColor(x, y).g == 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(green, 16);
}

TEST_F(GXDraw, NearerTriangleWinsWhicheverIsDrawnFirst)
{
    // A smaller depth is nearer, and with "less or equal" and depth writes on, the nearer triangle
    // must win in either order.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    for (int order = 0; order < 2; ++order) {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        const f32 zs[2] = {-0.2f, -0.8f};
        const u32 colors[2] = {0xFF0000FF, 0x00FF00FF};
        for (int i = 0; i < 2; ++i) {
            // Order 0 draws the near red triangle first, so the far one has to be rejected. Order
            // 1 draws the far green one first, so it has to be overwritten.
            const int which = order == 0 ? i : 1 - i;
            triangle(50, 50, 250, 50, 50, 250, zs[which], colors[which]);
        }
        EXPECT_TRUE(pixelIs(100, 100, 255, 0, 0, 0)) << "order " << order;
        // Eye z -0.2 is depth 0.2 of the 24-bit range. The margin of 2 steps allows for float
        // rounding.
        EXPECT_NEAR(sdk::gx::efbDepth(100, 100), 0.2 * 0xFFFFFF, 2.0);
    }
}

TEST_F(GXDraw, AlphaBlendMixesBySourceAlpha)
{
    rectangle(0, 0, 64, 64, -0.5f, 0x0000FFFF);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    // Alpha 0x80 is 128 of 255: red becomes 255 * 128 / 255 = 128, and the blue below keeps 255 *
    // 127 / 255 = 127.
    rectangle(0, 0, 64, 64, -0.5f, 0xFF000080);
    EXPECT_TRUE(pixelIs(32, 32, 128, 0, 127, 1));

    // Subtraction takes the source from the destination: red 128 - 48 = 80, blue 127 - 16 = 111.
    // It builds on the result of the blend above, so the order of the steps matters.
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
    rectangle(0, 0, 64, 64, -0.5f, 0x300010FF);
    EXPECT_TRUE(pixelIs(32, 32, 80, 0, 111, 1));

    // The no-op logic operation must leave the destination as it is, although white is drawn over
    // it.
    GXSetBlendMode(GX_BM_LOGIC, GX_BL_ZERO, GX_BL_ONE, GX_LO_NOOP);
    rectangle(0, 0, 64, 64, -0.5f, 0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(32, 32, 80, 0, 111, 1));
}

TEST_F(GXDraw, UpdateMasksAndAlphaCompareKeepPixels)
{
    // This format stores alpha in the frame buffer, which the alpha checks below need.
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    rectangle(0, 0, 64, 64, -0.5f, 0x10203040);
    // With colour writes off, the white rectangle may change nothing but the alpha, to 0x99.
    GXSetColorUpdate(GX_FALSE);
    rectangle(0, 0, 64, 64, -0.5f, 0xFFFFFF99);
    EXPECT_TRUE(pixelIs(10, 10, 0x10, 0x20, 0x30, 0));
    EXPECT_EQ(alphaAt(10, 10), 0x99);
    GXSetColorUpdate(GX_TRUE);
    // The reverse case: the colour becomes 0x50 grey, while alpha 0x11 must not replace the 0x99
    // kept from before.
    GXSetAlphaUpdate(GX_FALSE);
    rectangle(0, 0, 64, 64, -0.5f, 0x50505011);
    EXPECT_TRUE(pixelIs(10, 10, 0x50, 0x50, 0x50, 0));
    EXPECT_EQ(alphaAt(10, 10), 0x99);

    // Joined by "and" with a comparison that passes everything, so the first one decides. Alpha
    // 0x64 = 100 is not above 128 and the left half keeps its grey; 0xC8 = 200 passes and the
    // right half turns green.
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
    rectangle(0, 0, 32, 64, -0.5f, 0xFF000064);
    rectangle(32, 0, 64, 64, -0.5f, 0x00FF00C8);
    EXPECT_TRUE(pixelIs(10, 10, 0x50, 0x50, 0x50, 0));
    EXPECT_TRUE(pixelIs(40, 10, 0, 255, 0, 0));
}

TEST_F(GXDraw, CullingKeepsClockwiseOnScreenAsTheFront)
{
    struct Case {
        GXCullMode mode;
        bool clockwiseDrawn;
        bool counterClockwiseDrawn;
    };
    const Case cases[] = {{GX_CULL_NONE, true, true},
                          {GX_CULL_BACK, true, false},
                          {GX_CULL_FRONT, false, true},
                          {GX_CULL_ALL, false, false}};
    for (const Case& c : cases) {
        // Each case draws at the same two places, so triangles left from the mode before would
        // hide that one was culled.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        GXSetCullMode(c.mode);
        // Top-left, top-right, bottom-left runs clockwise as seen on the screen.
        triangle(10, 10, 50, 10, 10, 50, -0.5f, 0xFF0000FF);
        // The same shape with its last two corners exchanged, moved 100 pixels to the right, so it
        // runs counter-clockwise on the screen.
        triangle(110, 10, 110, 50, 150, 10, -0.5f, 0xFF0000FF);
        EXPECT_EQ(sdk::gx::efbColor(20, 20).r == 255, c.clockwiseDrawn) << "cull mode " << c.mode;
        EXPECT_EQ(sdk::gx::efbColor(120, 20).r == 255, c.counterClockwiseDrawn) << "cull mode " << c.mode;
    }
}

TEST_F(GXDraw, ScissorAndViewportClipPixelsToTheFrameBuffer)
{
    // The scissor reaches far past the frame buffer and must be cut to it; a rasteriser that
    // trusted the box would write outside its memory.
    GXSetScissor(20, 20, 10000, 10000);
    rectangle(-100, -100, 1000, 1000, -0.5f, 0xFF0000FF);
    EXPECT_TRUE(pixelIs(19, 30, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(639, 479, 255, 0, 0, 0));
    // Row 500 lies inside the scissor but below the 480-row viewport, so clipping to the viewport
    // keeps it black.
    EXPECT_TRUE(pixelIs(639, 500, 0, 0, 0, 0));

    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    // Opens the scissor to 528 rows, so that in this half of the test the viewport alone limits
    // the drawing.
    GXSetScissor(0, 0, 640, 528);
    GXSetViewport(100, 100, 200, 200, 0, 1);
    // The whole clip space is the viewport's square.
    rectangle(-1000, -1000, 2000, 2000, -0.5f, 0xFF0000FF);
    // Counts over the whole area, so pixels beyond the viewport on any side would raise the sum
    // above 40000.
    EXPECT_EQ(countLit(0, 0, 640, 528), 200 * 200);
}

TEST_F(GXDraw, PerspectiveTrianglesAreClippedAtTheNearPlane)
{
    // A frustum of 90 degrees, near 1, far 100, as the console's perspective matrices are built.
    Mtx44 perspective = {};
    perspective[0][0] = 1.0f;
    perspective[1][1] = 1.0f;
    perspective[2][2] = -1.0f / 99.0f;
    perspective[2][3] = -100.0f / 99.0f;
    // Makes w equal to -z: 10 for the two front corners and -10 for the one behind the eye.
    // Dividing by that negative w would mirror the corner through the centre, which is why
    // clipping must come before the division.
    perspective[3][2] = -1.0f;
    GXSetProjection(perspective, GX_PERSPECTIVE);
    // Two corners in front of the eye, below the centre; the third behind it and above.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    // The sides cross the near plane, z = -1, at 9/20 of their length, where y is -1 + 0.45 * 6 =
    // 1.7. With w = 1 that is above the top of the screen, so the clipped shape reaches the top
    // edge. The front corners have NDC y -0.1, about row 264.
    vertex(-1, -1, -10, 0xFF0000FF);
    vertex(1, -1, -10, 0xFF0000FF);
    vertex(0, 5, 10, 0xFF0000FF);
    GXEnd();
    EXPECT_TRUE(pixelIs(320, 240, 255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(320, 20, 255, 0, 0, 0));
    // Below the near edge (NDC y -0.1) nothing: an unclipped corner behind the eye would fold there.
    EXPECT_EQ(countLit(0, 270, 640, 480), 0);
}

TEST_F(GXDraw, LightingAddsDiffuseLightToTheAmbient)
{
    // With normals enabled, each vertex must send its normal between position and colour.
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXLightObj light;
    GXInitLightColor(&light, {128, 128, 128, 255});
    GXInitLightPos(&light, 0.0f, 0.0f, 1000.0f);
    GXInitLightDir(&light, 0.0f, 0.0f, -1.0f);
    // Constant attenuation factors, and the channel below uses no attenuation function either, so
    // the light's distance does not weaken it.
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    // Both colour sources are registers, so the white vertex colour is sent to fill its place in
    // the stream but does not affect the result.
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, {64, 64, 64, 255});
    GXSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    // The first quad faces the light and gets nearly all of it: 64 + 128 = 192. The second faces
    // away; its negative diffuse term is clamped to zero, leaving the ambient 64 rather than
    // something darker.
    const f32 normals[2] = {1.0f, -1.0f};
    for (int i = 0; i < 2; ++i) {
        const f32 x = i * 100.0f;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 corners[4][2] = {{x, 0}, {x + 50, 0}, {x + 50, 50}, {x, 50}};
        for (const auto& corner : corners) {
            GXPosition3f32(corner[0], corner[1], -0.5f);
            GXNormal3f32(0.0f, 0.0f, normals[i]);
            GXColor1u32(0xFFFFFFFF);
        }
        GXEnd();
    }
    EXPECT_TRUE(pixelIs(25, 25, 192, 192, 192, 2));
    EXPECT_TRUE(pixelIs(125, 25, 64, 64, 64, 1));
}

// A 4x4 RGBA8 texture (alpha-red and green-blue blocks): two black columns, then two white ones.
void twoColumnTexels(u8 (&texels)[64])
{
    // k counts the 16 texels row by row, so k % 4 is the column. The first 32 bytes hold alpha and
    // red pairs, the next 32 green and blue. Texel 2, the first white one, is bytes 4, 5, 36 and
    // 37.
    for (int k = 0; k < 16; ++k) {
        const u8 value = (k % 4) >= 2 ? 255 : 0;
        texels[k * 2] = 255;
        texels[k * 2 + 1] = value;
        texels[32 + k * 2] = value;
        texels[32 + k * 2 + 1] = value;
    }
}

// Normals that nothing reads (a lit channel without lights sums its ambient alone) are stepped over, so
// they must still hold their place in the stream; a coordinate generated from them still reads them.
TEST_F(GXDraw, NormalsKeepTheirPlaceInTheStreamWhetherReadOrNot)
{
    // The kind and type settle how the normal is sent: as floats, as signed bytes, or as an index
    // into the array. texGen selects the case in which the normal is really used.
    struct Case {
        const char* name;
        GXAttrType kind;
        GXCompType type;
        bool texGen;
        int r, g, b;
    };
    // In the unlit cases the expected colour is ambient times material: 64 * 255 / 255 = 64, 64 *
    // 128 / 255 = 32 and 64 * 64 / 255 = 16. If the normal were skipped by a wrong number of
    // bytes, the colour would be read from the wrong place and these values would not come out.
    const Case cases[] = {
        {"direct floats, unlit by any light", GX_DIRECT, GX_F32, false, 64, 32, 16},
        {"bytes by index, unlit by any light", GX_INDEX8, GX_S8, false, 64, 32, 16},
        {"direct bytes for a generated coordinate", GX_DIRECT, GX_S8, true, 255, 255, 255},
    };
    // Normals in bytes have six fraction bits: (0.75, 0.5, 0), at index 1 of the array.
    alignas(32) static const s8 normalArray[6] = {0, 0, 0, 48, 32, 0};
    // Two black columns, then two white ones: s = 0.75 falls on white, an unread (zero) normal on black.
    alignas(32) u8 texels[64];
    twoColumnTexels(texels);
    for (const Case& c : cases) {
        // Each case changes vertex descriptors, channels and texture stages, so it starts again
        // from the fixture's baseline.
        SetUp();
        GXSetVtxDesc(GX_VA_NRM, c.kind);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, c.type, 0);
        // A stride of 3 bytes puts index 1 at bytes 3 to 5: 48 / 64 = 0.75, 32 / 64 = 0.5 and 0.
        // Index 0 is a zero normal, so reading the wrong entry would be noticed if the normal were
        // used.
        GXSetArray(GX_VA_NRM, normalArray, 3);
        if (c.texGen) {
            GXTexObj texture;
            GXInitTexObj(&texture, texels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
            GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&texture, GX_TEXMAP0);
            // No colour channel is left, so the stage takes its result from the texture alone.
            GXSetNumChans(0);
            GXSetNumTexGens(1);
            // Passes the normal through the identity as the coordinate (0.75, 0.5). Across four
            // texels s = 0.75 falls on column 3, which is white.
            GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_NRM, GX_IDENTITY);
            GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
            GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        } else {
            // Lighting is on but the light mask is 0, so the sum stops at the ambient and the
            // normal has no influence.
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_CLAMP, GX_AF_NONE);
            GXSetChanAmbColor(GX_COLOR0A0, {64, 64, 64, 255});
        }
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 corners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        for (const auto& corner : corners) {
            GXPosition3f32(corner[0], corner[1], -0.5f);
            // The call has to match the descriptor and format set above. Each form takes a
            // different number of bytes: 1 for the index, 12 for the floats and 3 for the signed
            // bytes.
            if (c.kind == GX_INDEX8) {
                GXNormal1x8(1);
            } else if (c.type == GX_F32) {
                GXNormal3f32(0.75f, 0.5f, 0.0f);
            } else {
                GXNormal3s8(48, 32, 0);
            }
            GXColor1u32(0xFF804080);
        }
        GXEnd();
        EXPECT_TRUE(pixelIs(8, 8, c.r, c.g, c.b, 1)) << c.name;
    }
}

TEST_F(GXDraw, TextureEnvironmentCombinesItsInputs)
{
    // The program runs after SetUp and changes just the stage settings that matter. What it leaves
    // alone stays as the fixture's pass-through stage set it.
    struct Case {
        const char* name;
        std::function<void()> program;
        int r, g, b;
    };
    const Case cases[] = {
        {"constant colour K0",
         [] {
             GXSetTevKColor(GX_KCOLOR0, {10, 20, 30, 255});
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
         },
         10, 20, 30},
        {"subtract from a register",
         [] {
             // The stage takes c * b from d: 200 - 50 = 150, 200 - 60 = 140 and 200 - 70 = 130.
             GXSetTevColor(GX_TEVREG0, {200, 200, 200, 255});
             GXSetTevKColor(GX_KCOLOR1, {50, 60, 70, 255});
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K1);
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_KONST, GX_CC_ONE, GX_CC_C0);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
         },
         150, 140, 130},
        {"scale, bias and clamp",
         [] {
             // Half is taken off before doubling: (140 - 128) * 2 = 24 and (200 - 128) * 2 = 144.
             // Red would be (80 - 128) * 2 = -96 and is clamped to 0.
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_SUBHALF, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
         },
         0, 24, 144},
        {"fraction constant and two stages",
         [] {
             // The first stage stores a quarter, 64, in register 1 instead of the usual output.
             // The second adds half of the vertex colour (80, 140, 200) to it, so the test also
             // shows that registers survive between stages.
             GXSetNumTevStages(2);
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_1_4);
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
             GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
             GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_RASC, GX_CC_HALF, GX_CC_C1);
             GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
             // The second stage hands on the alpha of the first through its d input.
             GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
         },
         64 + 40, 64 + 70, 64 + 100},
        {"swap table puts blue in red",
         [] {
             GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
             GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP1, GX_TEV_SWAP0);
         },
         200, 140, 80},
        {"compare: red above",
         [] {
             // The comparison looks at red alone: 80 is above 50, so one (255) is added to
             // register 0 in all three channels and clamped.
             GXSetTevKColor(GX_KCOLOR0, {50, 0, 0, 255});
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
             // Small, distinct values: had the comparison failed, the result would be (1, 2, 3),
             // which cannot be mistaken for white.
             GXSetTevColor(GX_TEVREG0, {1, 2, 3, 255});
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_RASC, GX_CC_KONST, GX_CC_ONE, GX_CC_C0);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
         },
         255, 255, 255},
    };
    for (const Case& c : cases) {
        // Programs leave stage counts, swap modes and operations behind, so each case begins from
        // a reset renderer.
        SetUp();
        c.program();
        // The vertex colour is (80, 140, 200) for every case; the expected values in the table are
        // worked out from it.
        rectangle(0, 0, 16, 16, -0.5f, 0x508CC8FF);
        EXPECT_TRUE(pixelIs(8, 8, c.r, c.g, c.b, 1)) << c.name;
    }
}

TEST_F(GXDraw, LinearFogMixesTowardTheFogColourWithDepth)
{
    // Depth 0.5 corresponds to distance 50 of 0 to 100, half way into the fog: (200, 0, 0) and (0,
    // 0, 200) meet at (100, 0, 100). The second rectangle, at depth 0, stays clear of fog.
    GXSetFog(GX_FOG_ORTHO_LIN, 0.0f, 100.0f, 0.0f, 100.0f, {0, 0, 200, 255});
    rectangle(0, 0, 16, 16, -0.5f, 0xC80000FF);
    rectangle(16, 0, 32, 16, -0.0f, 0xC80000FF);
    EXPECT_TRUE(pixelIs(8, 8, 100, 0, 100, 2));
    EXPECT_TRUE(pixelIs(24, 8, 200, 0, 0, 1));
}

// Texel formats: an 8x8 texture of four solid quadrants, written in each format's tiled layout.
struct TileShape {
    // The size of one tile in texels, and the bytes it takes in memory.
    int width;
    int height;
    int bytes;
};

TileShape shapeOf(u32 format)
{
    // Most tiles are 32 bytes, so fewer bits a texel mean a larger tile: 4 bits give 8 by 8, 8
    // bits give 8 by 4, and the 16-bit formats of the default give 4 by 4. RGBA8 needs two such
    // units for its 4 by 4 tile.
    switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
        return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_C8:
        return {8, 4, 32};
    case GX_TF_RGBA8:
        return {4, 4, 64};
    default:
        return {4, 4, 32};
    }
}

u16 rgb565(int r, int g, int b)
{
    // Cuts the low bits off, keeping 5, 6 and 5. Pure red is 0xF800 and white 0xFFFF.
    return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Quadrants: top-left, top-right, bottom-left, bottom-right.
const int kQuadrant[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 96}};
// Each value repeats its upper four bits in the lower four, so I4 can keep the upper half and
// still expand to the same grey: 0x55 is stored as 5 and read as 0x55.
const int kGrey[4] = {0x00, 0x55, 0xAA, 0xFF};

int quadrantOf(int x, int y)
{
    // Gives 0 to 3 in the order of kQuadrant; kGrey and the palette entries use the same
    // numbering.
    return (y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0);
}

// Writes one texel into its tile; x and y count within the tile, not the texture. The two-byte
// values are stored high byte first.
void putTexel(u8* tile, u32 format, int x, int y, int q)
{
    const int* c = kQuadrant[q];
    // The position in a tile four texels wide. The formats with tiles eight wide work out their
    // own offset.
    const int k = y * 4 + x;
    switch (format) {
    case GX_TF_RGBA8:
        tile[k * 2] = static_cast<u8>(c[3]);
        tile[k * 2 + 1] = static_cast<u8>(c[0]);
        tile[32 + k * 2] = static_cast<u8>(c[1]);
        tile[32 + k * 2 + 1] = static_cast<u8>(c[2]);
        break;
    case GX_TF_RGB565: {
        const u16 v = rgb565(c[0], c[1], c[2]);
        tile[k * 2] = static_cast<u8>(v >> 8);
        tile[k * 2 + 1] = static_cast<u8>(v);
        break;
    }
    case GX_TF_I8:
        tile[y * 8 + x] = static_cast<u8>(kGrey[q]);
        break;
    case GX_TF_I4:
    case GX_TF_C4: {
        // I4 stores the upper half of the grey, C4 the quadrant number itself as the index into
        // the palette.
        const int value = format == GX_TF_I4 ? kGrey[q] >> 4 : q;
        u8& b = tile[(y * 8 + x) / 2];
        // Two texels share a byte, the even column in the upper half. The other half is kept, as
        // its texel may have been written already.
        b = (x & 1) != 0 ? static_cast<u8>((b & 0xF0) | value) : static_cast<u8>((b & 0x0F) | (value << 4));
        break;
    }
    case GX_TF_IA8:
        tile[k * 2] = static_cast<u8>(c[3]);
        tile[k * 2 + 1] = static_cast<u8>(kGrey[q]);
        break;
    case GX_TF_C8:
        tile[y * 8 + x] = static_cast<u8>(q);
        break;
    case GX_TF_CMPR: {
        // Each 4x4 block is one quadrant: both end colours equal, every index 0.
        u8* block = tile + ((y / 4) * 2 + x / 4) * 8;
        const u16 v = rgb565(c[0], c[1], c[2]);
        // Just the two end colours are written, and each texel of the block writes the same ones.
        // The four index bytes stay untouched, so the caller must clear the memory first for every
        // index to be 0.
        block[0] = block[2] = static_cast<u8>(v >> 8);
        block[1] = block[3] = static_cast<u8>(v);
        break;
    }
    default:
        break;
    }
}

void buildTexture(u32 format, u8* data)
{
    const TileShape shape = shapeOf(format);
    // Tiles to a row of the texture: 2 for tiles four wide, 1 for tiles eight wide.
    const int tilesX = 8 / shape.width;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // First finds the tile, then the texel in it. For RGB565, texel (5, 2) is in tile 1,
            // at byte 32, and is texel (1, 2) there, so it goes to bytes 50 and 51.
            u8* tile = data + ((y / shape.height) * tilesX + x / shape.width) * shape.bytes;
            putTexel(tile, format, x % shape.width, y % shape.height, quadrantOf(x, y));
        }
    }
}

// Palettes of four entries in the console's order.
void buildPalette(GXTlutFmt format, u8* palette)
{
    // Entry q holds the colour of quadrant q, so the index formats can store the quadrant number
    // as their texel.
    for (int q = 0; q < 4; ++q) {
        const int* c = kQuadrant[q];
        u16 v;
        if (format == GX_TL_RGB565) {
            v = rgb565(c[0], c[1], c[2]);
        } else if (c[3] == 255) {
            // RGB5A3 marks opaque colours with the top bit and keeps 5 bits a channel.
            v = static_cast<u16>(0x8000 | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3));
        } else {
            // Otherwise it keeps 3 bits of alpha and 4 bits a channel. Alpha 96 becomes 3, and
            // white with it is 0x3FFF.
            v = static_cast<u16>(((c[3] >> 5) << 12) | ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4));
        }
        palette[q * 2] = static_cast<u8>(v >> 8);
        palette[q * 2 + 1] = static_cast<u8>(v);
    }
}

// Extends the baseline with one texture coordinate and a stage that outputs the texture alone.
// Tests load their texture into GX_TEXMAP0 and draw with texturedRectangle.
class GXTexture : public GXDraw {
protected:
    void SetUp() override
    {
        // Must run first, as it resets the renderer and clears the vertex descriptors, which would
        // undo the settings below.
        GXDraw::SetUp();
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    }

    // Spreads s from s0 to s1 across the width and t from 0 to 1 down the height. An s1 above 1
    // makes the rectangle reach past the texture's edge, for the wrap modes.
    static void texturedRectangle(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 s1)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const f32 corners[4][4] = {{x0, y0, s0, 0}, {x1, y0, s1, 0}, {x1, y1, s1, 1}, {x0, y1, s0, 1}};
        for (const auto& corner : corners) {
            // The order of the three calls follows the descriptors. The white vertex colour is not
            // visible under the texture-only stage, but must be sent.
            GXPosition3f32(corner[0], corner[1], -0.5f);
            GXColor1u32(0xFFFFFFFF);
            GXTexCoord2f32(corner[2], corner[3]);
        }
        GXEnd();
    }
};

TEST_F(GXTexture, EveryTexelFormatSamplesItsTiledLayout)
{
    struct Case {
        const char* name;
        u32 format;
        // A negative value means the format uses no palette.
        int tlutFormat;
        bool grey;
    };
    const Case cases[] = {
        {"RGBA8", GX_TF_RGBA8, -1, false},     {"RGB565", GX_TF_RGB565, -1, false},
        {"CMPR", GX_TF_CMPR, -1, false},       {"I4", GX_TF_I4, -1, true},
        {"I8", GX_TF_I8, -1, true},            {"IA8", GX_TF_IA8, -1, true},
        {"C4 RGB565", GX_TF_C4, GX_TL_RGB565, false}, {"C4 RGB5A3", GX_TF_C4, GX_TL_RGB5A3, false},
        {"C8 RGB565", GX_TF_C8, GX_TL_RGB565, false}, {"C8 RGB5A3", GX_TF_C8, GX_TL_RGB5A3, false},
    };
    alignas(32) u8 texels[256];
    alignas(32) u8 palette[32];
    for (const Case& c : cases) {
        sdk::gx::fillEfb({0, 0, 0, 0}, 0xFFFFFF);
        // Needed for CMPR, whose index bytes buildTexture does not write; bytes from the format
        // before would otherwise pick other colours.
        memset(texels, 0, sizeof texels);
        buildTexture(c.format, texels);
        GXTexObj texture;
        if (c.tlutFormat >= 0) {
            buildPalette(static_cast<GXTlutFmt>(c.tlutFormat), palette);
            GXTlutObj tlut;
            // Four entries, one for each quadrant. The slot the palette is loaded into must be the
            // one named when the texture object is made.
            GXInitTlutObj(&tlut, palette, static_cast<GXTlutFmt>(c.tlutFormat), 4);
            GXLoadTlut(&tlut, GX_TLUT3);
            GXInitTexObjCI(&texture, texels, 8, 8, static_cast<GXCITexFmt>(c.format), GX_CLAMP, GX_CLAMP, GX_FALSE,
                           GX_TLUT3);
        } else {
            GXInitTexObj(&texture, texels, 8, 8, static_cast<GXTexFmt>(c.format), GX_CLAMP, GX_CLAMP, GX_FALSE);
        }
        GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&texture, GX_TEXMAP0);
        // 8 texels over 64 pixels make each texel 8 pixels wide. The points sampled below lie in
        // the middle of the quadrants, away from their borders.
        texturedRectangle(0, 0, 64, 64, 0, 1);
        const int points[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (int q = 0; q < 4; ++q) {
            const int* expected = kQuadrant[q];
            const int grey = kGrey[q];
            const int x = points[q][0];
            const int y = points[q][1];
            if (c.grey) {
                EXPECT_TRUE(pixelIs(x, y, grey, grey, grey, 1)) << c.name << " quadrant " << q;
            } else {
                EXPECT_TRUE(pixelIs(x, y, expected[0], expected[1], expected[2], 1)) << c.name << " quadrant " << q;
            }
            // Alpha: intensity-only formats carry the intensity; opaque-only formats 255; the others theirs.
            int alpha = expected[3];
            if (c.format == GX_TF_I4 || c.format == GX_TF_I8) {
                alpha = grey;
            } else if (c.format == GX_TF_RGB565 || c.format == GX_TF_CMPR || c.tlutFormat == GX_TL_RGB565) {
                alpha = 255;
            }
            // The wide margin is for RGB5A3: alpha 96 is stored in 3 bits as 3, which expands to
            // about 109, 13 away from the original.
            EXPECT_NEAR(alphaAt(x, y), alpha, 18) << c.name << " quadrant " << q;
        }
    }
}

TEST_F(GXTexture, WrapModesAndBilinearFiltering)
{
    alignas(32) u8 texels[64];
    twoColumnTexels(texels);
    GXTexObj texture;
    GXInitTexObj(&texture, texels, 4, 4, GX_TF_RGBA8, GX_REPEAT, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    // s runs to 2 over 16 pixels, so each repeat takes 8 pixels and each texel 2. The centre of
    // pixel 9 has s = 9.5 / 8 = 1.1875, which repeats to texel 0, black; pixel 13 has 1.6875 and
    // lands on texel 2, white.
    texturedRectangle(0, 0, 16, 4, 0, 2);
    EXPECT_TRUE(pixelIs(9, 1, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(13, 1, 255, 255, 255, 0));

    // The change is made to the texture object and takes effect once the object is loaded again.
    // Clamped, the same s of 1.1875 stays on the last column, which is white.
    GXInitTexObjWrapMode(&texture, GX_CLAMP, GX_CLAMP);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    texturedRectangle(0, 10, 16, 14, 0, 2);
    EXPECT_TRUE(pixelIs(9, 11, 255, 255, 255, 0));

    GXInitTexObjLOD(&texture, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    // Two pixels a texel. The centre of pixel 3 is at texel position 3.5 / 2 = 1.75, or 1.25
    // counted from texel centres: a quarter of the way from black to white, 255 / 4 = 64.
    texturedRectangle(0, 20, 8, 24, 0, 1);
    // Pixel 3 samples a quarter of the way from texel 1 to texel 2, pixel 4 three quarters.
    EXPECT_TRUE(pixelIs(3, 21, 64, 64, 64, 2));
    EXPECT_TRUE(pixelIs(4, 21, 191, 191, 191, 2));
}

TEST_F(GXTexture, ProjectiveCoordinatesAreDividedByQ)
{
    alignas(32) u8 texels[256] = {};
    buildTexture(GX_TF_RGBA8, texels);
    GXTexObj texture;
    GXInitTexObj(&texture, texels, 8, 8, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    // s = x / 64, t = y / 64 and q = 0.5 from the position: the texture spans half the quad.
    Mtx projection = {{1.0f / 64, 0, 0, 0}, {0, 1.0f / 64, 0, 0}, {0, 0, 0, 0.5f}};
    GXLoadTexMtxImm(projection, GX_TEXMTX1, GX_MTX3x4);
    // The coordinate comes from the position, so the one that texturedRectangle sends is read past
    // and not used.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
    texturedRectangle(0, 0, 64, 64, 0, 1);
    // At pixel 8, s / q is (8.5 / 64) / 0.5 = 0.27, in the left half; at pixel 20 it is 0.64, in
    // the right half. Without the division pixel 20 would still be in the left half. Pixel 50
    // gives 1.58 and clamps to the last texel.
    EXPECT_TRUE(pixelIs(8, 8, 255, 0, 0, 0));
    EXPECT_TRUE(pixelIs(20, 8, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(8, 20, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(50, 50, 255, 255, 255, 0));
}

TEST_F(GXTexture, CopiedTextureIsSampledAfterTheFrameBufferIsCleared)
{
    // 32 by 32 texels of two bytes, aligned as texture memory has to be.
    alignas(32) u8 target[32 * 32 * 2];
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetNumTexGens(0);
    // rectangle sends position and colour only, so the texture coordinate must leave the
    // descriptors here and return before texturedRectangle is used.
    GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
    rectangle(0, 0, 32, 32, -0.5f, 0xFF8000FF);
    GXSetCopyClear({0, 0, 0, 255}, 0xFFFFFF);
    GXSetTexCopySrc(0, 0, 32, 32);
    GXSetTexCopyDst(32, 32, GX_TF_RGB565, GX_FALSE);
    GXCopyTex(target, GX_TRUE);
    // The source pixels are gone from the frame buffer, so the orange found below can only have
    // come through the copied texels.
    EXPECT_TRUE(pixelIs(10, 10, 0, 0, 0, 0));

    GXSetNumTexGens(1);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXTexObj texture;
    GXInitTexObj(&texture, target, 32, 32, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    texturedRectangle(100, 100, 132, 132, 0, 1);
    // Green 0x80 = 128 is kept in 6 bits as 32 and expands to 130.
    EXPECT_TRUE(pixelIs(116, 116, 255, 130, 0, 3));
}

// Decoded texels outlive the point where texture memory may have changed only while the texture's
// bytes stay the same: a texture written in place is sampled anew after a display copy, an
// invalidation, or a texture copy over it, and one left alone is sampled as before.
TEST_F(GXTexture, ATextureWrittenInPlaceIsSampledAnewOnceMemoryMayHaveChanged)
{
    // Static, so that the captureless functions in the table, held as plain function pointers, can
    // write to it.
    alignas(32) static u8 texels[32];
    static const auto fill = [](u16 color) {
        // Fills the 16 texels of one RGB565 tile with one colour, high byte first: 0xF800 is red
        // and 0x07E0 green.
        for (int i = 0; i < 16; ++i) {
            texels[i * 2] = static_cast<u8>(color >> 8);
            texels[i * 2 + 1] = static_cast<u8>(color);
        }
    };
    struct Case {
        const char* name;
        void (*writeGreen)();
    };
    const Case cases[] = {
        {"display copy", [] {
             fill(0x07E0);
             GXCopyDisp(nullptr, GX_FALSE);
         }},
        {"invalidation", [] {
             fill(0x07E0);
             GXInvalidateTexAll();
         }},
        {"texture copy", [] {
             // Here the renderer itself writes the texels, from a green frame buffer, instead of
             // the test. The check still means something on that green background, since stale
             // texels would draw red over it.
             sdk::gx::fillEfb({0, 255, 0, 255}, 0xFFFFFF);
             GXSetTexCopySrc(0, 0, 4, 4);
             GXSetTexCopyDst(4, 4, GX_TF_RGB565, GX_FALSE);
             GXCopyTex(texels, GX_FALSE);
         }},
    };
    for (const Case& c : cases) {
        // The case before left the texels green, so they are made red again.
        fill(0xF800);
        GXTexObj texture;
        GXInitTexObj(&texture, texels, 4, 4, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&texture, GX_TEXMAP0);
        texturedRectangle(100, 100, 116, 116, 0, 1);
        EXPECT_TRUE(pixelIs(108, 108, 255, 0, 0)) << c.name;
        // Invalidation alone, with the bytes unchanged, must not alter what is sampled.
        GXInvalidateTexAll();
        texturedRectangle(120, 100, 136, 116, 0, 1);
        EXPECT_TRUE(pixelIs(128, 108, 255, 0, 0)) << c.name << ", unchanged";
        // The texture object is not loaded again after this, so the new bytes have to be found
        // through the one already loaded. Each rectangle is drawn at a place of its own, so an
        // earlier one cannot pass for it.
        c.writeGreen();
        texturedRectangle(140, 100, 156, 116, 0, 1);
        EXPECT_TRUE(pixelIs(148, 108, 0, 255, 0)) << c.name;
    }
}

TEST_F(GXTexture, HalvingCopyBoxFiltersTwoByTwo)
{
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // A checkerboard of single pixels: each 2 by 2 block holds two white and two black
            // ones, so averaging gives half, while picking one pixel of the four would give black
            // or white.
            const bool white = ((x + y) & 1) != 0;
            rectangle(static_cast<f32>(x), static_cast<f32>(y), x + 1.0f, y + 1.0f, -0.5f,
                      white ? 0xFFFFFFFF : 0x000000FF);
        }
    }
    alignas(32) u8 target[64] = {};
    GXSetTexCopySrc(0, 0, 8, 8);
    // The destination is half the source in each direction, and the last argument turns on the box
    // filter.
    GXSetTexCopyDst(4, 4, GX_TF_I8, GX_TRUE);
    GXCopyTex(target, GX_FALSE);
    // Mid grey in video range: (16 + 235) / 2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(target[i], 126, 2) << "texel " << i;
    }
}

TEST_F(GXDraw, DisplayListDrawsIndexedAttributesFromItsArrays)
{
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    // Positions have two fraction bits: 0x0028 is 40 / 4 = 10, 0x0190 is 400 / 4 = 100, and 0xFFFE
    // is -2 / 4 = -0.5 for the depth.
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_S16, 2);
    GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    // Positions in quarter pixels, big-endian; every vertex takes the second colour, pure green.
    alignas(32) static const u8 positions[] = {0x00, 0x28, 0x00, 0x28, 0xFF, 0xFE,  // (10, 10)
                                               0x01, 0x90, 0x00, 0x28, 0xFF, 0xFE,  // (100, 10)
                                               0x00, 0x28, 0x01, 0x90, 0xFF, 0xFE}; // (10, 100)
    alignas(32) static const u8 colors[] = {0xF8, 0x00, 0x07, 0xE0};
    // The strides are the sizes of the entries: three 16-bit numbers for a position, one 16-bit
    // colour. Colour index 1 is therefore the bytes 0x07 0xE0.
    GXSetArray(GX_VA_POS, positions, 6);
    GXSetArray(GX_VA_CLR0, colors, 2);
    alignas(32) static const u8 list[32] = {
        GX_NOP, static_cast<u8>(GX_TRIANGLES) | 3, 0x00, 0x03, 0, 0x00, 0x01, 1, 0x00, 0x01, 2, 0x00, 0x01,
    };
    // The list holds a no-op, the draw command with vertex format 3 in its low bits, a 16-bit
    // vertex count of 3, and then three bytes a vertex: one for the position index and two for the
    // colour index. The zeros after them are no-ops that pad the list to 32 bytes.
    GXCallDisplayList(list, sizeof list);
    EXPECT_TRUE(pixelIs(20, 20, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(60, 20, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(20, 60, 0, 255, 0, 0));
    EXPECT_TRUE(pixelIs(80, 80, 0, 0, 0, 0));
    EXPECT_EQ(sdk::gx::counters().displayListCalls, 1u);

    // A list whose draw claims more vertices than it holds stops there.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    alignas(32) static const u8 shortList[] = {static_cast<u8>(GX_TRIANGLES) | 3, 0x00, 0x06, 0, 0, 1, 1, 0, 1, 2, 0, 1};
    GXCallDisplayList(shortList, sizeof shortList);
    // The command asks for 6 vertices and the list ends after 3. Even the triangle those three
    // would make is not drawn.
    EXPECT_TRUE(pixelIs(20, 20, 0, 0, 0, 0));
}

TEST_F(GXDraw, CallbacksRunOnlyAtFlushesAndWaits)
{
    // Static, because the callbacks are plain functions that cannot capture locals; they are set
    // to zero below so that a repeated run starts from zero.
    static int breakpoints;
    static int syncs;
    static u16 lastToken;
    static int done;
    breakpoints = syncs = done = 0;
    GXSetBreakPtCallback([] { ++breakpoints; });
    GXSetDrawSyncCallback([](u16 token) {
        ++syncs;
        lastToken = token;
    });
    GXSetDrawDoneCallback([] { ++done; });
    void* readPointer = nullptr;
    void* writePointer = nullptr;
    GXGetFifoPtrs(GXGetCPUFifo(), &readPointer, &writePointer);
    // The breakpoint is set at the present write position, which the FIFO has yet to pass.
    GXEnableBreakPt(writePointer);
    GXSetDrawSync(0xBEEF);
    // Setting the breakpoint and the token must not call back at once; that waits for the flush.
    EXPECT_EQ(breakpoints + syncs, 0);
    GXFlush();
    EXPECT_EQ(breakpoints, 1);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(lastToken, 0xBEEF);
    EXPECT_EQ(GXReadDrawSync(), 0xBEEF);
    GXFlush();
    // A breakpoint that has been reached does not fire again at a later flush.
    EXPECT_EQ(breakpoints, 1);
    GXDrawDone();
    EXPECT_EQ(done, 1);
}

// Needs no fixture, as the size follows from the arguments alone.
TEST(GXTextureSizes, BufferSizesCountWholeTilesPerLevel)
{
    struct Case {
        u16 width;
        u16 height;
        u32 format;
        GXBool mipmap;
        u8 levels;
        u32 bytes;
    };
    // The three RGBA8 levels are 64, 32 and 16 texels wide at 4 bytes each. Small sizes are
    // rounded up to whole tiles: 2 by 2 takes one tile of 64 bytes, 8 by 2 takes two. The C4 case
    // asks for 10 levels but gets 5, as 16 halves to 1 in four steps; its levels below 8 by 8
    // still take a 32-byte tile each.
    const Case cases[] = {
        {64, 64, GX_TF_RGBA8, GX_TRUE, 3, 16384 + 4096 + 1024},
        {2, 2, GX_TF_RGBA8, GX_FALSE, 0, 64},
        {8, 2, GX_TF_RGBA8, GX_FALSE, 0, 128},
        {4, 4, GX_TF_CMPR, GX_FALSE, 0, 32},
        {16, 16, GX_TF_C4, GX_TRUE, 10, 128 + 32 + 32 + 32 + 32},
        {1024, 1024, GX_TF_I8, GX_FALSE, 0, 1024 * 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GXGetTexBufferSize(c.width, c.height, c.format, c.mipmap, c.levels), c.bytes)
            << c.width << "x" << c.height << " format " << c.format;
    }
}


// The specialised pixel code and the bands of rows against the general path: random triangles under
// random state, drawn every way, must leave the same frame buffer bit for bit.
class Random {
public:
    // The seed alone fixes the sequence, so drawing a scene again with the same seed asks for the
    // same things in the same order.
    explicit Random(u32 seed) : mEngine(seed) {}
    // The count must be above zero; the result is 0 to count - 1.
    int below(int count) { return static_cast<int>(mEngine() % static_cast<u32>(count)); }
    bool chance(int percent) { return below(100) < percent; }
    // Includes low and works towards high in 100000 steps, so range(0, 60) can give exactly 0.
    f32 range(f32 low, f32 high) { return low + (high - low) * static_cast<f32>(mEngine() % 100000) / 100000.0f; }
    u8 byte() { return static_cast<u8>(mEngine()); }
    // N comes from the array's type, so a list can be lengthened without touching a count.
    // Repeating a value makes it likelier.
    template <typename T, size_t N>
    T pick(const T (&values)[N])
    {
        return values[below(static_cast<int>(N))];
    }

private:
    std::mt19937 mEngine;
};

// Colours and depths are stored row by row in the order readFrame walks the buffer, and sameFrame
// turns an index back into a pixel by the same rule.
struct Frame {
    std::vector<u32> color;
    std::vector<u32> depth;
    u64 written;
};

const u32 kFormats[] = {GX_TF_I4,     GX_TF_I8,     GX_TF_IA4,  GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                        GX_TF_RGBA8,  GX_TF_CMPR,   GX_TF_C4,   GX_TF_C8,  GX_TF_C14X2};
// The two last sides are not powers of two, so coordinates cannot be wrapped there by a bit mask.
const u16 kSides[] = {4, 8, 16, 32, 64, 256, 12, 20};
const GXTexWrapMode kWraps[] = {GX_CLAMP, GX_REPEAT, GX_REPEAT, GX_MIRROR};

// Combiner settings: the renderer's one-stage ones (its materials' program among them), any stage of
// random inputs and arithmetic, and some only the general path draws.
enum Combiner {
    kPassColor,
    kModulate,
    kReplace,
    kConstant,
    kDecal,
    kMaterial,
    kAnyStage,
    // A second name for the same setting, which doubles its share: 2 of the 10 choices.
    kAnyStageAgain,
    kTwoStages,
    kSwappedRaster,
    // The number of settings, so new ones go above it. The setting before it is handled by the
    // default branch of setCombiner.
    kCombinerCount,
};

class GXSpans : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::gx::reset();
        sdk::gx::setRasterizing(true);
        GXInit(sFifo, sizeof sFifo);
    }

    void TearDown() override
    {
        sdk::gx::setSpecialisedSpans(true);
        // Asks for the widest kind again, since a test may have held the renderer to a narrower
        // one and the setting outlives the fixture.
        sdk::gx::setSpanInstructions(sdk::gx::SpanInstructions::kAvx512);
        sdk::gx::setRasterThreads(1);
        sdk::gx::setRasterizing(false);
    }

    // A texture of one byte throughout (`uniform`), whose bit pairs are all the same, has the same texel
    // everywhere in every format.
    void loadTexture(Random& random, bool uniform = false)
    {
        const u32 format = random.pick(kFormats);
        const u16 width = random.pick(kSides);
        const u16 height = random.pick(kSides);
        mTexels.resize(GXGetTexBufferSize(width, height, format, GX_FALSE, 0));
        // These four bytes are the ones made of one bit pair repeated, such as 0x55 = 01 01 01 01.
        // Whole bytes, 4-bit halves and the 2-bit indices of CMPR then all read alike.
        const u8 value = uniform ? random.pick({u8{0x00}, u8{0x55}, u8{0xAA}, u8{0xFF}}) : 0;
        for (u8& b : mTexels) {
            b = uniform ? value : random.byte();
        }
        const GXTexWrapMode wrapS = random.pick(kWraps);
        const GXTexWrapMode wrapT = random.pick(kWraps);
        GXTexObj texture;
        if (format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2) {
            for (u8& b : mPalette) {
                b = random.byte();
            }
            const GXTlutFmt tlutFormat = random.pick({GX_TL_IA8, GX_TL_RGB565, GX_TL_RGB5A3});
            GXTlutObj tlut;
            // mPalette holds 256 entries of two bytes. It stays random for a uniform texture too,
            // since one repeated index finds one repeated colour.
            GXInitTlutObj(&tlut, mPalette, tlutFormat, 256);
            GXLoadTlut(&tlut, GX_TLUT0);
            // The object refers to the texels by address, so mTexels must keep its memory until
            // the draw is over; the next call may resize it.
            GXInitTexObjCI(&texture, mTexels.data(), width, height, static_cast<GXCITexFmt>(format), wrapS, wrapT,
                           GX_FALSE, GX_TLUT0);
        } else {
            GXInitTexObj(&texture, mTexels.data(), width, height, static_cast<GXTexFmt>(format), wrapS, wrapT,
                         GX_FALSE);
        }
        const GXTexFilter filter = random.chance(50) ? GX_LINEAR : GX_NEAR;
        GXInitTexObjLOD(&texture, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&texture, GX_TEXMAP0);
    }

    // With `only` set, every draw takes that combiner setting.
    static void setCombiner(Random& random, int only)
    {
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
        GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
        // Drawn from the generator even when `only` overrides it, so the generator stands at the
        // same point either way.
        const int combiner = random.below(kCombinerCount);
        // A negative `only` means no override; zero is a real setting, kPassColor, which is why
        // the test is for zero and above.
        switch (only >= 0 ? only : combiner) {
        case kPassColor:
            GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
            break;
        case kModulate:
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            break;
        case kReplace:
            GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
            break;
        case kConstant:
            GXSetTevKColor(GX_KCOLOR0, {random.byte(), random.byte(), random.byte(), random.byte()});
            GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
            GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            break;
        case kDecal:
            GXSetTevOp(GX_TEVSTAGE0, GX_DECAL);
            break;
        case kMaterial:
            // Texture times the lit colour, doubled, and the texture's alpha times the material's.
            GXSetTevKColor(GX_KCOLOR0, {random.byte(), random.byte(), random.byte(), random.byte()});
            GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
            // With a and d zero the stage is b times c: texture times vertex colour. Scale 2 then
            // doubles it and the clamp holds it at 255, so 200 * 200 / 255 = 157 comes out as 255.
            GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
            GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            break;
        case kAnyStage:
        case kAnyStageAgain:
            setAnyStage(random);
            break;
        case kTwoStages:
            // The second stage premultiplies the colour by the vertex alpha, after any first stage.
            GXSetTevOp(GX_TEVSTAGE0, random.pick({GX_MODULATE, GX_MODULATE, GX_PASSCLR, GX_REPLACE}));
            GXSetNumTevStages(2);
            // The second stage has no texture of its own; it works on the previous result and the
            // vertex colour.
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASA, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
            break;
        default:
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP1, GX_TEV_SWAP0);
            break;
        }
    }

    // Random inputs (registers within and past a byte among them), op, bias and scale.
    static void setAnyStage(Random& random)
    {
        // Each input may turn up in any of the four places of the stage, so the same one can be
        // picked several times.
        static const GXTevColorArg kColorArgs[] = {GX_CC_CPREV, GX_CC_APREV, GX_CC_C0,   GX_CC_A1,  GX_CC_TEXC,
                                                   GX_CC_TEXA,  GX_CC_RASC,  GX_CC_RASA, GX_CC_ONE, GX_CC_HALF,
                                                   GX_CC_KONST, GX_CC_ZERO};
        static const GXTevAlphaArg kAlphaArgs[] = {GX_CA_APREV, GX_CA_A0,   GX_CA_TEXA,
                                                   GX_CA_RASA,  GX_CA_KONST, GX_CA_ZERO};
        const auto reg = [&random] {
            // Most values fit in a byte. The others run from -300 to 599, within the signed 10-bit
            // range of the registers, and test how inputs outside 0 to 255 are handled.
            const auto value = [&random] { return static_cast<s16>(random.chance(85) ? random.byte() : -300 + random.below(900)); };
            return GXColorS10{value(), value(), value(), value()};
        };
        GXSetTevColorS10(GX_TEVPREV, reg());
        GXSetTevColorS10(GX_TEVREG0, reg());
        GXSetTevColorS10(GX_TEVREG1, reg());
        GXSetTevKColor(GX_KCOLOR0, {random.byte(), random.byte(), random.byte(), random.byte()});
        // Covers the three sorts of constant: a whole colour, a fixed fraction, and one channel of
        // the colour repeated.
        GXSetTevKColorSel(GX_TEVSTAGE0, random.pick({GX_TEV_KCSEL_K0, GX_TEV_KCSEL_3_4, GX_TEV_KCSEL_K0_A}));
        GXSetTevKAlphaSel(GX_TEVSTAGE0, random.pick({GX_TEV_KASEL_K0_A, GX_TEV_KASEL_1_8, GX_TEV_KASEL_K0_R}));
        // A third are products (a and d zero), as most materials are.
        const bool product = random.chance(33);
        const GXTevColorArg colorA = product ? GX_CC_ZERO : random.pick(kColorArgs);
        const GXTevColorArg colorB = random.pick(kColorArgs);
        const GXTevColorArg colorC = random.pick(kColorArgs);
        GXSetTevColorIn(GX_TEVSTAGE0, colorA, colorB, colorC, product ? GX_CC_ZERO : random.pick(kColorArgs));
        const GXTevAlphaArg alphaA = product ? GX_CA_ZERO : random.pick(kAlphaArgs);
        const GXTevAlphaArg alphaB = random.pick(kAlphaArgs);
        const GXTevAlphaArg alphaC = random.pick(kAlphaArgs);
        GXSetTevAlphaIn(GX_TEVSTAGE0, alphaA, alphaB, alphaC, product ? GX_CA_ZERO : random.pick(kAlphaArgs));
        // The helpers are called once for colour and once for alpha, so the two halves of the
        // stage usually differ in arithmetic.
        const auto op = [&random] { return random.chance(75) ? GX_TEV_ADD : GX_TEV_SUB; };
        const auto bias = [&random] { return random.pick({GX_TB_ZERO, GX_TB_ZERO, GX_TB_ADDHALF, GX_TB_SUBHALF}); };
        const auto scale = [&random] {
            return random.pick({GX_CS_SCALE_1, GX_CS_SCALE_2, GX_CS_SCALE_4, GX_CS_DIVIDE_2});
        };
        // Without the clamp a result may leave 0 to 255 and goes on like that.
        GXSetTevColorOp(GX_TEVSTAGE0, op(), bias(), scale(), random.chance(50) ? GX_TRUE : GX_FALSE, GX_TEVPREV);
        // One time in five the alpha goes to register 0, so the alpha in GX_TEVPREV stays as it
        // was loaded above.
        GXSetTevAlphaOp(GX_TEVSTAGE0, op(), bias(), scale(), random.chance(50) ? GX_TRUE : GX_FALSE,
                        random.chance(80) ? GX_TEVPREV : GX_TEVREG0);
    }

    static void setPixelState(Random& random)
    {
        // Eight equal choices, of which 1 and 2 are the same alpha blend and 5 falls to the
        // default. Case 6 is the blend for colours already multiplied by alpha, case 7 adds light
        // scaled by alpha.
        switch (random.below(8)) {
        case 0:
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
            break;
        case 6:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCALPHA, GX_LO_COPY);
            break;
        case 7:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_COPY);
            break;
        case 1:
        case 2:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
            break;
        case 3:
            GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, random.chance(50) ? GX_LO_COPY : GX_LO_XOR);
            break;
        case 4:
            GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
            break;
        default:
            GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
            break;
        }
        if (random.chance(50)) {
            GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        } else {
            // below(8) spans the eight comparisons, "never" among them, and below(4) the four ways
            // to join two results. That is how a draw can end up writing nothing.
            GXSetAlphaCompare(static_cast<GXCompare>(random.below(8)), random.byte(),
                              static_cast<GXAlphaOp>(random.below(4)), static_cast<GXCompare>(random.below(8)),
                              random.byte());
        }
        // Screen clears test depth with "always".
        const GXCompare depthTest = random.chance(25) ? GX_ALWAYS : static_cast<GXCompare>(random.below(8));
        // Together with the comparisons picked at random, "always" comes up in about 34 draws of
        // 100: 25, and an eighth of the other 75.
        GXSetZMode(random.chance(70) ? GX_TRUE : GX_FALSE, depthTest, random.chance(70) ? GX_TRUE : GX_FALSE);
        GXSetZCompLoc(random.chance(50) ? GX_TRUE : GX_FALSE);
        GXSetCullMode(random.pick({GX_CULL_NONE, GX_CULL_NONE, GX_CULL_BACK, GX_CULL_FRONT}));
        GXSetPixelFmt(random.chance(50) ? GX_PF_RGBA6_Z24 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetColorUpdate(random.chance(85) ? GX_TRUE : GX_FALSE);
        GXSetAlphaUpdate(random.chance(70) ? GX_TRUE : GX_FALSE);
        GXSetDstAlpha(random.chance(20) ? GX_TRUE : GX_FALSE, random.byte());
        // Linear fog in orthographic depth takes 10 draws in 100, perspective fog a quarter of the
        // remaining 90, and the rest set fog to none explicitly, because the fog of the draw
        // before would otherwise stay on.
        if (random.chance(10)) {
            GXSetFog(GX_FOG_ORTHO_LIN, 0.2f, 0.8f, 0.0f, 1.0f, {200, 100, 50, 255});
        } else if (random.chance(25)) {
            // As the renderer sets it: eye distances between the near and far planes of the projection.
            const f32 start = random.range(0.5f, 20.0f);
            GXSetFog(random.chance(80) ? GX_FOG_PERSP_LIN : GX_FOG_PERSP_EXP, start, start + random.range(0.0f, 60.0f),
                     random.range(0.1f, 2.0f), random.range(30.0f, 100.0f),
                     {random.byte(), random.byte(), random.byte(), 255});
        } else {
            GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
        }
    }

    static void setProjection(bool perspective)
    {
        if (!perspective) {
            loadPixelProjection();
            return;
        }
        // Near 1 and far 100: eye z -1 maps to clip z -1 with w 1, and eye z -100 to clip z 0.
        // Corners nearer than 1 have to be clipped.
        Mtx44 m = {};
        m[0][0] = 1.0f;
        m[1][1] = 1.33f;
        m[2][2] = -1.0f / 99.0f;
        m[2][3] = -100.0f / 99.0f;
        m[3][2] = -1.0f;
        GXSetProjection(m, GX_PERSPECTIVE);
    }

    // A level vertex keeps the triangle's depth, as screen quads do; a texture coordinate given is the
    // vertex's own, else it is random.
    static void vertex(Random& random, bool perspective, bool level, u32 color, f32 size, f32 cx, f32 cy, f32 cz,
                       const f32* coordinate = nullptr)
    {
        // Drawn before anything else and even for level vertices, so the flag changes the depth
        // and nothing else about the triangle.
        const f32 dz = random.range(-1.0f, 1.0f);
        if (perspective) {
            GXPosition3f32(cx + random.range(-size, size) / 40.0f, cy + random.range(-size, size) / 40.0f,
                           cz + (level ? 0.0f : 4.0f * dz));
        } else {
            GXPosition3f32(cx + random.range(-size, size), cy + random.range(-size, size),
                           cz + (level ? 0.0f : 0.3f * dz));
        }
        GXColor1u32(color);
        // Handing the same pair to all three corners makes the interpolated coordinate constant
        // across the triangle.
        if (coordinate != nullptr) {
            GXTexCoord2f32(coordinate[0], coordinate[1]);
        } else {
            GXTexCoord2f32(random.range(-2.0f, 3.0f), random.range(-2.0f, 3.0f));
        }
    }

    // One draw of triangles of mixed sizes, some flat-coloured, some past the screen's edges. With
    // `quads`, most are flat-coloured, and with `onePlace` too those read their texture at one place, as
    // screen quads of one colour do.
    static void drawTriangles(Random& random, bool perspective, int triangles, bool quads, bool onePlace)
    {
        // The count is in vertices and 16 bits wide, which allows up to 21845 triangles; the
        // largest use here is 400, or 1200 vertices.
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(3 * triangles));
        for (int i = 0; i < triangles; ++i) {
            const f32 size = random.pick({12.0f, 40.0f, 150.0f, 600.0f});
            const f32 cx = perspective ? random.range(-10.0f, 10.0f) : random.range(-50.0f, 690.0f);
            const f32 cy = perspective ? random.range(-8.0f, 8.0f) : random.range(-50.0f, 530.0f);
            const f32 cz = perspective ? random.range(-40.0f, 2.0f) : random.range(-1.1f, 0.1f);
            // Flat colour and level depth are chosen independently, so a triangle may have either,
            // both or neither.
            const bool flat = random.chance(quads ? 80 : 40);
            const bool level = random.chance(30);
            const u32 color = (random.byte() << 24) | (random.byte() << 16) | (random.byte() << 8) | random.byte();
            // Made for every triangle, whether or not its vertices end up using it.
            const f32 coordinate[2] = {random.range(-2.0f, 3.0f), random.range(-2.0f, 3.0f)};
            for (int v = 0; v < 3; ++v) {
                const u32 own = (random.byte() << 24) | (random.byte() << 16) | (random.byte() << 8) | random.byte();
                // All three conditions must hold: a flat triangle, a draw of screen quads, and
                // reading at one place.
                vertex(random, perspective, level, flat ? color : own, size, cx, cy, cz,
                       flat && quads && onePlace ? coordinate : nullptr);
            }
        }
        GXEnd();
    }

    // The scene a seed makes, drawn from a cleared frame buffer; the frame buffer as it is left. Draws of
    // screen quads (`oneTexel`) mostly go without depth test and fog, and read their texture at one place
    // or a texture of one texel throughout.
    Frame drawScene(u32 seed, int combiner, int triangles = 24, bool oneTexel = false)
    {
        // Starts from the seed at each call, so frames drawn with different switches show the same
        // scene.
        Random random(seed);
        sdk::gx::fillEfb({30, 60, 90, 120}, 0x7FFFFF);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        GXSetScissor(0, 0, 640, 480);
        GXSetClipMode(GX_CLIP_ENABLE);
        loadIdentity();
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        // The counter keeps running across scenes, so a scene's share is the difference from here.
        const u64 before = sdk::gx::counters().pixelsWritten;
        for (int draw = 0; draw < 4; ++draw) {
            const bool perspective = random.chance(oneTexel ? 10 : 30);
            setProjection(perspective);
            const bool uniform = oneTexel && random.chance(50);
            loadTexture(random, uniform);
            setCombiner(random, combiner);
            setPixelState(random);
            // Comes after setPixelState because it replaces part of what that set. The remaining
            // 30% keep their random depth test and fog.
            if (oneTexel && random.chance(70)) {
                GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
                GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
            }
            // A draw of screen quads takes one of two routes to a single texel: a uniform texture
            // read anywhere, or a random one whose flat triangles read a single place.
            drawTriangles(random, perspective, triangles, oneTexel, !uniform);
        }
        return readFrame(before);
    }

    // A level quad of one colour, as a screen clear draws it.
    static Frame drawClear(GXBool colorUpdate, GXBool zEnable, GXCompare test, GXBool zUpdate, GXBool dstAlpha)
    {
        // Clears to the farthest depth, so the quad at 0.375 also passes the "less or equal" case.
        sdk::gx::fillEfb({30, 60, 90, 120}, 0xFFFFFF);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        GXSetScissor(0, 0, 640, 480);
        loadPixelProjection();
        loadIdentity();
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        // No colour channels or coordinates: each vertex is a bare position, and the colour comes
        // from the constant (200, 150, 100, 50).
        GXSetNumChans(0);
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevKColor(GX_KCOLOR0, {200, 150, 100, 50});
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
        GXSetCullMode(GX_CULL_NONE);
        // Stores alpha, so the difference between the constant's 50 and the destination alpha of
        // 77 shows in the frame.
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetZMode(zEnable, test, zUpdate);
        GXSetColorUpdate(colorUpdate);
        GXSetAlphaUpdate(GX_TRUE);
        GXSetDstAlpha(dstAlpha, 77);
        const u64 before = sdk::gx::counters().pixelsWritten;
        // Slanted edges, so that rows start and end anywhere.
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        // The same z at all corners gives the whole quad depth 0.375.
        GXPosition3f32(13.3f, 7.7f, -0.375f);
        GXPosition3f32(600.2f, 21.1f, -0.375f);
        GXPosition3f32(633.9f, 470.4f, -0.375f);
        GXPosition3f32(3.6f, 400.9f, -0.375f);
        GXEnd();
        return readFrame(before);
    }

    // The frame buffer as it is, and the pixels written since the count was `before`. The scenes read
    // it hundreds of times, so it is written through plain pointers.
    static Frame readFrame(u64 before)
    {
        Frame frame;
        frame.written = sdk::gx::counters().pixelsWritten - before;
        // Sized up front, as the loop below writes through pointers and does not grow the vectors.
        frame.color.resize(sdk::gx::kEfbWidth * sdk::gx::kEfbHeight);
        frame.depth.resize(sdk::gx::kEfbWidth * sdk::gx::kEfbHeight);
        u32* color = frame.color.data();
        u32* depth = frame.depth.data();
        for (int y = 0; y < sdk::gx::kEfbHeight; ++y) {
            for (int x = 0; x < sdk::gx::kEfbWidth; ++x) {
                const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
                *color++ = p.r | (p.g << 8) | (p.b << 16) | (static_cast<u32>(p.a) << 24);
                *depth++ = sdk::gx::efbDepth(x, y);
            }
        }
        return frame;
    }

    std::vector<u8> mTexels;
    u8 mPalette[512];
};

// The first pixel where two frames differ, for the failure message.
testing::AssertionResult sameFrame(const Frame& expected, const Frame& actual)
{
    // Assumes both frames have the same size, which readFrame ensures. The plain pointers keep the
    // loop quick, as it passes over whole frames many times.
    const u32* expectedColor = expected.color.data();
    const u32* expectedDepth = expected.depth.data();
    const u32* actualColor = actual.color.data();
    const u32* actualDepth = actual.depth.data();
    const size_t size = expected.color.size();
    for (size_t i = 0; i < size; ++i) {
        if (expectedColor[i] != actualColor[i] || expectedDepth[i] != actualDepth[i]) {
            return testing::AssertionFailure()
                   << "pixel (" << i % sdk::gx::kEfbWidth << ", " << i / sdk::gx::kEfbWidth << ") is 0x" << std::hex
                   << actual.color[i] << " at depth 0x" << actual.depth[i] << ", expected 0x" << expected.color[i]
                   << " at depth 0x" << expected.depth[i];
        }
    }
    // Equal pictures can still come from different numbers of writes, for instance a row filled
    // twice, so the counts must agree as well.
    if (expected.written != actual.written) {
        return testing::AssertionFailure() << actual.written << " pixels written, expected " << expected.written;
    }
    return testing::AssertionSuccess();
}

// The seeds in four runs of their own, each well inside a test's time on a busy machine with two cores.
struct SeedRange {
    // Both ends belong to the range.
    u32 first;
    u32 last;
    // A scene whose every draw fails its depth or alpha test (a never-passing compare) compares only the
    // cleared buffer; few may.
    int leastDrawn;
};

// Joins the scene drawing of GXSpans to a seed range as parameter, so each range runs as a test
// with its own SetUp and TearDown.
class GXSpanSeeds : public GXSpans, public testing::WithParamInterface<SeedRange> {
};

TEST_P(GXSpanSeeds, SpecialisedCodeAndBandsDrawTheGeneralPathsPixels)
{
    // Taken at the start, so that the check at the end counts this range's pixels.
    const u64 specialisedBefore = sdk::gx::counters().pixelsSpecialised;
    // Each kind of instructions the machine has draws a third of the scenes (wider kinds fall back).
    const sdk::gx::SpanInstructions kinds[] = {sdk::gx::SpanInstructions::kBaseline,
                                               sdk::gx::SpanInstructions::kAvx2,
                                               sdk::gx::SpanInstructions::kAvx512};
    int seedsDrawn = 0;
    // Seeds 41-80 draw only stages of random inputs and arithmetic, the span with the most settings; 81-90
    // only a second stage that premultiplies, which the mix above meets too seldom; the last ones screen
    // quads of one colour that read one texel, whose source is the same at every pixel.
    for (u32 seed = GetParam().first; seed <= GetParam().last; ++seed) {
        // From seed 91 on, the scenes are screen quads; their combiner goes round a list of four
        // by seed, so seed 91, with remainder 3, takes kAnyStage.
        const bool oneTexel = seed > 90;
        const int quadCombiners[] = {kModulate, kReplace, kTwoStages, kAnyStage};
        const int combiner = oneTexel ? quadCombiners[seed % 4]
                                      : (seed > 80 ? kTwoStages : (seed > 40 ? kAnyStage : -1));
        // The general path on one thread sets the standard the next three frames are measured
        // against.
        sdk::gx::setSpecialisedSpans(false);
        sdk::gx::setRasterThreads(1);
        const Frame general = drawScene(seed, combiner, 24, oneTexel);
        sdk::gx::setSpecialisedSpans(true);
        // The kind follows from the seed, so a failing seed can be drawn again with the same kind:
        // seed 91 has remainder 1 and takes kAvx2.
        sdk::gx::setSpanInstructions(kinds[seed % 3]);
        const Frame specialised = drawScene(seed, combiner, 24, oneTexel);
        // The banded frame asks for the widest kind, so across the seeds it is also compared with
        // scenes drawn by the narrower ones.
        sdk::gx::setSpanInstructions(sdk::gx::SpanInstructions::kAvx512);
        sdk::gx::setRasterThreads(4);
        const Frame banded = drawScene(seed, combiner, 24, oneTexel);
        // Bands without specialised code, which tells a fault in dividing the rows from one in the
        // pixel code.
        sdk::gx::setSpecialisedSpans(false);
        const Frame generalBanded = drawScene(seed, combiner, 24, oneTexel);
        EXPECT_TRUE(sameFrame(general, specialised))
            << "seed " << seed << ", specialised in instructions of kind " << seed % 3;
        EXPECT_TRUE(sameFrame(general, banded)) << "seed " << seed << ", specialised in 4 bands";
        EXPECT_TRUE(sameFrame(general, generalBanded)) << "seed " << seed << ", general in 4 bands";
        seedsDrawn += general.written > 0 ? 1 : 0;
    }
    // Guards against a range in which nearly nothing is drawn, where equal frames would prove
    // little.
    EXPECT_GE(seedsDrawn, GetParam().leastDrawn);
    // The comparison means something only if specialised code drew a good share of the pixels.
    EXPECT_GT(sdk::gx::counters().pixelsSpecialised - specialisedBefore, 250000u);
}

// Each range names its own minimum: 36 of 40 scenes, 34 of 40, and 22 of 25 twice. The generated
// names, such as 1To40, keep to letters and digits, as GoogleTest requires of them.
INSTANTIATE_TEST_SUITE_P(Seeds, GXSpanSeeds,
                         testing::Values(SeedRange{1, 40, 36}, SeedRange{41, 80, 34}, SeedRange{81, 105, 22},
                                         SeedRange{106, 130, 22}),
                         [](const testing::TestParamInfo<SeedRange>& info) {
                             return std::to_string(info.param.first) + "To" + std::to_string(info.param.last);
                         });

// Draws of many vertices are decoded and transformed on the helper threads too, each thread from its own
// first vertex: the frame is the one a single thread draws. Helpers that stay awake between jobs pick up
// the next transform or fill without being woken, and must take each chunk once all the same.
TEST_F(GXSpans, LargeDrawsTransformTheirVerticesOnTheHelperThreadsAsOnOne)
{
    for (u32 seed = 1; seed <= 6; ++seed) {
        sdk::gx::setRasterThreads(1);
        // 400 triangles make 1200 vertices a draw, against 72 in the other scenes, to give the
        // helper threads vertices to share.
        const Frame one = drawScene(seed, -1, 400);
        sdk::gx::setRasterThreads(4);
        const Frame four = drawScene(seed, -1, 400);
        // More threads than before, and helpers kept awake, so that several may reach for the same
        // chunk at once.
        sdk::gx::setRasterThreads(8);
        sdk::gx::setRasterHelpersAwake(2000);
        const Frame awake = drawScene(seed, -1, 400);
        // Set back here, inside the loop, so the next seed's first two frames are drawn without
        // waking helpers; TearDown does not reset it.
        sdk::gx::setRasterHelpersAwake(0);
        EXPECT_TRUE(sameFrame(one, four)) << "seed " << seed;
        EXPECT_TRUE(sameFrame(one, awake)) << "seed " << seed << ", helpers awake";
        // Frames with nothing drawn would match however the vertices were shared out.
        EXPECT_GT(one.written, 0u) << "seed " << seed;
    }
}

// Clears fill their rows directly; every mask and depth setting must leave what the general path leaves.
TEST_F(GXSpans, LevelClearsFillWhatTheGeneralPathFills)
{
    struct Case {
        GXBool colorUpdate;
        GXBool zEnable;
        GXCompare test;
        GXBool zUpdate;
        GXBool dstAlpha;
    };
    // One setting changes at a time from a full clear: colour writes off, depth test off with
    // destination alpha on, depth writes off, and a real comparison in place of "always".
    const Case cases[] = {
        {GX_TRUE, GX_TRUE, GX_ALWAYS, GX_TRUE, GX_FALSE},  {GX_FALSE, GX_TRUE, GX_ALWAYS, GX_TRUE, GX_FALSE},
        {GX_TRUE, GX_FALSE, GX_ALWAYS, GX_TRUE, GX_TRUE},  {GX_TRUE, GX_TRUE, GX_ALWAYS, GX_FALSE, GX_FALSE},
        {GX_TRUE, GX_TRUE, GX_LEQUAL, GX_TRUE, GX_FALSE},
    };
    for (const Case& c : cases) {
        sdk::gx::setSpecialisedSpans(false);
        const Frame general = drawClear(c.colorUpdate, c.zEnable, c.test, c.zUpdate, c.dstAlpha);
        sdk::gx::setSpecialisedSpans(true);
        const Frame specialised = drawClear(c.colorUpdate, c.zEnable, c.test, c.zUpdate, c.dstAlpha);
        EXPECT_TRUE(sameFrame(general, specialised))
            << "colour update " << int(c.colorUpdate) << ", depth " << int(c.zEnable) << "/" << int(c.test) << "/"
            << int(c.zUpdate) << ", destination alpha " << int(c.dstAlpha);
        // The slanted quad covers about 255,900 pixels and passes the depth test in each case, so
        // a much smaller count would mean that the clear was hardly drawn.
        EXPECT_GT(general.written, 200000u);
    }
}

}  // namespace
