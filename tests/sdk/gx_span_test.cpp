// The graphics stand-in's specialised pixel code and its bands of rows against its general path:
// random triangles under random state, drawn every way, must leave the same frame buffer bit for bit.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_host.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// GXInit takes this block as its command FIFO, which GX addresses in 32-byte units, hence the
// alignment. The tests of the fixture share it, and each SetUp hands it over afresh.
alignas(32) u8 sFifo[64 * 1024];

// Turns a seed into a repeatable stream of choices. std::mt19937 gives a sequence fixed by the C++
// standard, and the helpers reduce it by hand rather than through the standard distributions,
// whose results differ between libraries.
class Random {
public:
    explicit Random(u32 seed) : mEngine(seed) {}
    // Gives 0 to count - 1. The count must be positive: zero would divide by zero, and a negative
    // one becomes a huge unsigned modulus.
    int below(int count) { return static_cast<int>(mEngine() % static_cast<u32>(count)); }
    bool chance(int percent) { return below(100) < percent; }
    // Steps through 100000 equal parts from low, included, towards high: range(-2, 3) with a
    // remainder of 50000 gives 0.5.
    f32 range(f32 low, f32 high) { return low + (high - low) * static_cast<f32>(mEngine() % 100000) / 100000.0f; }
    u8 byte() { return static_cast<u8>(mEngine()); }
    // Taking the array by reference lets the compiler deduce N, from a named table as well as from
    // a braced list written at the call. A value listed twice is twice as likely.
    template <typename T, size_t N>
    T pick(const T (&values)[N])
    {
        return values[below(static_cast<int>(N))];
    }

private:
    std::mt19937 mEngine;
};

// One captured result. The two vectors run in parallel, row by row, so pixel (x, y) is at y *
// kEfbWidth + x in both.
struct Frame {
    std::vector<u32> color;
    std::vector<u32> depth;
    u64 written;
};

const u32 kFormats[] = {GX_TF_I4,     GX_TF_I8,     GX_TF_IA4,  GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                        GX_TF_RGBA8,  GX_TF_CMPR,   GX_TF_C4,   GX_TF_C8,  GX_TF_C14X2};
// 12 and 20 are whole numbers of 4-texel tiles but not powers of two, so wrapping cannot be tested
// with masks alone.
const u16 kSides[] = {4, 8, 16, 32, 64, 256, 12, 20};
const GXTexWrapMode kWraps[] = {GX_CLAMP, GX_REPEAT, GX_REPEAT, GX_MIRROR};

// Combiner settings: the renderer's one-stage ones, and some only the general path draws.
enum Combiner {
    kPassColor,
    kModulate,
    kReplace,
    kConstant,
    kDecal,
    kTwoStages,
    kSwappedRaster,
    // Has to stay last: setCombiner takes it as the number of settings to choose from.
    kCombinerCount,
};

// Holds the renderer set up for drawing, and owns the texel and palette memory that the loaded
// texture refers to by address.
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
        // These switches belong to the renderer, not to the fixture, so whatever the test body
        // left in them would carry over into the tests that run next.
        sdk::gx::setSpecialisedSpans(true);
        sdk::gx::setRasterThreads(1);
        sdk::gx::setRasterizing(false);
    }

    void loadTexture(Random& random)
    {
        const u32 format = random.pick(kFormats);
        const u16 width = random.pick(kSides);
        const u16 height = random.pick(kSides);
        // Without mipmaps the size is that of one level in whole tiles. Small textures can still
        // take a full tile, so the size is asked for rather than worked out from width and height.
        mTexels.resize(GXGetTexBufferSize(width, height, format, GX_FALSE, 0));
        for (u8& b : mTexels) {
            b = random.byte();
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
            // 256 entries of two bytes each fill the 512 bytes of mPalette exactly.
            GXInitTlutObj(&tlut, mPalette, tlutFormat, 256);
            GXLoadTlut(&tlut, GX_TLUT0);
            GXInitTexObjCI(&texture, mTexels.data(), width, height, static_cast<GXCITexFmt>(format), wrapS, wrapT,
                           GX_FALSE, GX_TLUT0);
        } else {
            GXInitTexObj(&texture, mTexels.data(), width, height, static_cast<GXTexFmt>(format), wrapS, wrapT,
                         GX_FALSE);
        }
        // One filter serves both shrinking and enlarging, so the choice does not depend on how
        // large a triangle comes out on the screen.
        const GXTexFilter filter = random.chance(50) ? GX_LINEAR : GX_NEAR;
        GXInitTexObjLOD(&texture, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&texture, GX_TEXMAP0);
    }

    static void setCombiner(Random& random)
    {
        // GX state lasts from draw to draw, so the stage count, order and swap modes are put back
        // first; otherwise a two-stage or swapped setting would leak into the next draw.
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
        GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
        switch (random.below(kCombinerCount)) {
        case kPassColor:
            GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
            break;
        case kModulate:
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            break;
        case kReplace:
            GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
            break;
        // With a, b and c zero the stage reduces to its d input, so the output is the constant
        // colour whatever the texture and vertices hold.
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
        case kTwoStages:
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            GXSetNumTevStages(2);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
            // A stage computes d plus a mix from a to b by c. With a and d zero this is the
            // previous colour times the vertex alpha; the alpha itself passes through on d.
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

    static void setPixelState(Random& random)
    {
        // Cases 1 and 2 share the usual alpha blend, giving it two chances in six; the default is
        // case 5, subtraction.
        switch (random.below(6)) {
        case 0:
            GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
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
        // Half of the draws let each pixel through the alpha test. The rest take one of the eight
        // comparisons for each side and one of the four ways to join them, so some scenes lose
        // many pixels here.
        if (random.chance(50)) {
            GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        } else {
            GXSetAlphaCompare(static_cast<GXCompare>(random.below(8)), random.byte(),
                              static_cast<GXAlphaOp>(random.below(4)), static_cast<GXCompare>(random.below(8)),
                              random.byte());
        }
        GXSetZMode(random.chance(70) ? GX_TRUE : GX_FALSE, static_cast<GXCompare>(random.below(8)),
                   random.chance(70) ? GX_TRUE : GX_FALSE);
        GXSetZCompLoc(random.chance(50) ? GX_TRUE : GX_FALSE);
        GXSetCullMode(random.pick({GX_CULL_NONE, GX_CULL_NONE, GX_CULL_BACK, GX_CULL_FRONT}));
        GXSetPixelFmt(random.chance(50) ? GX_PF_RGBA6_Z24 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetColorUpdate(random.chance(85) ? GX_TRUE : GX_FALSE);
        GXSetAlphaUpdate(random.chance(70) ? GX_TRUE : GX_FALSE);
        // The byte is taken from the generator whether or not destination alpha is on, so the
        // choices that follow do not depend on the switch.
        GXSetDstAlpha(random.chance(20) ? GX_TRUE : GX_FALSE, random.byte());
        if (random.chance(10)) {
            GXSetFog(GX_FOG_ORTHO_LIN, 0.2f, 0.8f, 0.0f, 1.0f, {200, 100, 50, 255});
        } else {
            GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
        }
    }

    static void setProjection(bool perspective)
    {
        Mtx44 m = {};
        // Near plane 1, far plane 100. Eye z -1 gives clip z 1/99 - 100/99 = -1 with w 1, and eye
        // z -100 gives 0, the two ends of GX's clip depth.
        if (perspective) {
            m[0][0] = 1.0f;
            m[1][1] = 1.33f;
            m[2][2] = -1.0f / 99.0f;
            m[2][3] = -100.0f / 99.0f;
            m[3][2] = -1.0f;
        } else {
            // Pixel coordinates, y down; eye z 0 to -1 is depth 0 to 1.
            m[0][0] = 2.0f / 640.0f;
            m[0][3] = -1.0f;
            m[1][1] = -2.0f / 480.0f;
            m[1][3] = 1.0f;
            m[2][2] = -1.0f;
            m[2][3] = -1.0f;
            m[3][3] = 1.0f;
        }
        GXSetProjection(m, perspective ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
    }

    static void vertex(Random& random, bool perspective, u32 color, f32 size, f32 cx, f32 cy, f32 cz)
    {
        // Attributes must be sent in the order of the vertex descriptors: position, colour,
        // texture coordinate. In perspective the size is divided by 40 to get eye units, so 600
        // spreads corners by up to 15 each way.
        if (perspective) {
            GXPosition3f32(cx + random.range(-size, size) / 40.0f, cy + random.range(-size, size) / 40.0f,
                           cz + random.range(-4.0f, 4.0f));
        } else {
            GXPosition3f32(cx + random.range(-size, size), cy + random.range(-size, size),
                           cz + random.range(-0.3f, 0.3f));
        }
        GXColor1u32(color);
        GXTexCoord2f32(random.range(-2.0f, 3.0f), random.range(-2.0f, 3.0f));
    }

    // One draw of triangles of mixed sizes, some flat-coloured, some past the screen's edges.
    static void drawTriangles(Random& random, bool perspective)
    {
        constexpr int kTriangles = 24;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * kTriangles);
        for (int i = 0; i < kTriangles; ++i) {
            const f32 size = random.pick({12.0f, 40.0f, 150.0f, 600.0f});
            const f32 cx = perspective ? random.range(-10.0f, 10.0f) : random.range(-50.0f, 690.0f);
            const f32 cy = perspective ? random.range(-8.0f, 8.0f) : random.range(-50.0f, 530.0f);
            // The ranges overshoot on purpose of coverage: eye z reaches 2 in perspective, behind
            // the eye, and depth in pixel coordinates runs from below 0 to above 1, so clipping
            // takes part too.
            const f32 cz = perspective ? random.range(-40.0f, 2.0f) : random.range(-1.1f, 0.1f);
            const bool flat = random.chance(40);
            const u32 color = (random.byte() << 24) | (random.byte() << 16) | (random.byte() << 8) | random.byte();
            for (int v = 0; v < 3; ++v) {
                const u32 own = (random.byte() << 24) | (random.byte() << 16) | (random.byte() << 8) | random.byte();
                vertex(random, perspective, flat ? color : own, size, cx, cy, cz);
            }
        }
        GXEnd();
    }

    // The scene a seed makes, drawn from a cleared frame buffer; the frame buffer as it is left.
    Frame drawScene(u32 seed)
    {
        // A new generator for each call is what makes the frames comparable: the same seed repeats
        // the same choices, whichever drawing switches are set.
        Random random(seed);
        // A depth near the middle of the 24-bit range lets both "less" and "greater" tests pass
        // for part of the pixels.
        sdk::gx::fillEfb({30, 60, 90, 120}, 0x7FFFFF);
        GXSetViewport(0, 0, 640, 480, 0, 1);
        GXSetScissor(0, 0, 640, 480);
        GXSetClipMode(GX_CLIP_ENABLE);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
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
        const u64 before = sdk::gx::counters().pixelsWritten;
        // The draws land on top of one another, so blending and depth tests of a later draw read
        // what the earlier ones left, and an early difference can spread.
        for (int draw = 0; draw < 4; ++draw) {
            const bool perspective = random.chance(30);
            setProjection(perspective);
            loadTexture(random);
            setCombiner(random);
            setPixelState(random);
            drawTriangles(random, perspective);
        }
        Frame frame;
        frame.written = sdk::gx::counters().pixelsWritten - before;
        for (int y = 0; y < sdk::gx::kEfbHeight; ++y) {
            for (int x = 0; x < sdk::gx::kEfbWidth; ++x) {
                const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
                frame.color.push_back(p.r | (p.g << 8) | (p.b << 16) | (static_cast<u32>(p.a) << 24));
                frame.depth.push_back(sdk::gx::efbDepth(x, y));
            }
        }
        return frame;
    }

    std::vector<u8> mTexels;
    // The palette is a member, like the texels, so it stays in place after loadTexture returns.
    u8 mPalette[512];
};

// The first pixel where two frames differ, for the failure message.
testing::AssertionResult sameFrame(const Frame& expected, const Frame& actual)
{
    // Both frames come from drawScene and so have the same size. With a row of 640, index 1290 is
    // reported as pixel (10, 2).
    for (size_t i = 0; i < expected.color.size(); ++i) {
        if (expected.color[i] != actual.color[i] || expected.depth[i] != actual.depth[i]) {
            return testing::AssertionFailure()
                   << "pixel (" << i % sdk::gx::kEfbWidth << ", " << i / sdk::gx::kEfbWidth << ") is 0x" << std::hex
                   << actual.color[i] << " at depth 0x" << actual.depth[i] << ", expected 0x" << expected.color[i]
                   << " at depth 0x" << expected.depth[i];
        }
    }
    // Catches pixels written a different number of times even where the final colours and depths
    // happen to agree.
    if (expected.written != actual.written) {
        return testing::AssertionFailure() << actual.written << " pixels written, expected " << expected.written;
    }
    return testing::AssertionSuccess();
}

TEST_F(GXSpans, SpecialisedCodeAndBandsDrawTheGeneralPathsPixels)
{
    const u64 specialisedBefore = sdk::gx::counters().pixelsSpecialised;
    for (u32 seed = 1; seed <= 40; ++seed) {
        // General code on one thread is the reference. The three other frames change one switch at
        // a time: specialised on one thread, specialised on four, then general on four, so a
        // failure shows which of the two is at fault.
        sdk::gx::setSpecialisedSpans(false);
        sdk::gx::setRasterThreads(1);
        const Frame general = drawScene(seed);
        sdk::gx::setSpecialisedSpans(true);
        const Frame specialised = drawScene(seed);
        sdk::gx::setRasterThreads(4);
        const Frame banded = drawScene(seed);
        sdk::gx::setSpecialisedSpans(false);
        const Frame generalBanded = drawScene(seed);
        EXPECT_TRUE(sameFrame(general, specialised)) << "seed " << seed << ", specialised";
        EXPECT_TRUE(sameFrame(general, banded)) << "seed " << seed << ", specialised in 4 bands";
        EXPECT_TRUE(sameFrame(general, generalBanded)) << "seed " << seed << ", general in 4 bands";
        // Four empty frames would agree as well, so each seed has to draw something.
        EXPECT_GT(general.written, 0u) << "seed " << seed;
    }
    // The comparison means something only if specialised code drew a good share of the pixels.
    EXPECT_GT(sdk::gx::counters().pixelsSpecialised - specialisedBefore, 1000000u);
}

}  // namespace
