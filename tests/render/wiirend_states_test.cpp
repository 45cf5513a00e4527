// The per-draw render-state set-up: what each recorded state does to the GPU, and what a draw sends
// again and what it leaves alone (read back from the GX stand-in after poisoning its state).
#include "render/material.h"
#include "render/special_textures.h"
#include "tests/render/wiirend_scene.h"

#include <cmath>

namespace {

using namespace wiirend_scene;

// Checks how recorded render states become GPU state when something is drawn. A test typically
// changes a record through an APIDLL setter, draws the square at depth 10 under an identity
// transform, then reads the GX state or a pixel. To see what a draw sends, poisonAll overwrites
// the GX state behind the back end's record and sentParts reports which poison values have been
// replaced. The records are globals shared by the tests, so the base fixture resets them before
// and after, and the texture cache is emptied before the base tear-down, which may shut the device
// down.
class WiiRendStates : public WiiRendTest {
protected:
    void SetUp() override
    {
        WiiRendTest::SetUp();
        APIDLLsetTransform(kIdentity4x4);
    }

    void TearDown() override
    {
        APIDLLresetTextureCache();
        WiiRendTest::TearDown();
    }
};

const sdk::gx::State& gx()
{
    return sdk::gx::state();
}

// Parts of the set-up, each with a value no draw ever sends.
enum {
    kBlend = 1 << 0,
    kFog = 1 << 1,
    kDepth = 1 << 2,
    kTexGens = 1 << 3,
    kTev = 1 << 4,
    kChannels = 1 << 5,
    kAmbient = 1 << 6,
    kMaterial = 1 << 7,
    kLights = 1 << 8,
    // The nine bits above, 511. A further part needs a wider mask here, a poison value in
    // poisonAll and a check in sentParts.
    kAll = (1 << 9) - 1,
};

// Compared by value in sentParts, so no case may use this colour for its ambient light, material
// or light 0.
const GXColor kPoison = {1, 2, 3, 4};

// Writes through GX itself, so the back end's record still holds the values of the last draw.
// Whatever the next draw leaves alone therefore keeps its poison.
void poisonAll()
{
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_DSTALPHA, GX_BL_DSTALPHA, GX_LO_SET);
    GXSetFog(GX_FOG_ORTHO_EXP, 1234.0f, 5678.0f, 1.0f, 2.0f, kPoison);
    GXSetZMode(GX_TRUE, GX_NEVER, GX_FALSE);
    GXSetNumTexGens(7);
    GXSetNumTevStages(15);
    // A draw that sends nothing runs on these stages: they sample no map, since a map an earlier test
    // loaded may hold a texture whose memory has gone back to the heap.
    for (int stage = GX_TEVSTAGE0; stage < 15; ++stage) {
        GXSetTevOrder(static_cast<GXTevStageID>(stage), GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    }
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, 0xAA, GX_DF_SIGN, GX_AF_SPOT);
    GXSetChanAmbColor(GX_COLOR0A0, kPoison);
    GXSetChanMatColor(GX_COLOR0A0, kPoison);
    GXLightObj junk = {};
    junk.color = kPoison;
    GXLoadLightObjImm(&junk, GX_LIGHT0);
    const Mtx zero = {};
    // A zero matrix makes a missing matrix load visible: element [0][0] would stay 0 where the
    // identity has 1.
    GXLoadPosMtxImm(zero, GX_PNMTX0);
}

bool same(const GXColor& a, const GXColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Meaningful only after poisonAll. One field stands for its whole part: a part counts as sent once
// that field has lost its poison. Blend and fog sent together give 1 | 2 = 3.
int sentParts()
{
    int parts = 0;
    parts |= gx().blendSource != GX_BL_DSTALPHA ? kBlend : 0;
    parts |= gx().fogStart != 1234.0f ? kFog : 0;
    parts |= gx().zFunction != GX_NEVER ? kDepth : 0;
    parts |= gx().numTexGens != 7 ? kTexGens : 0;
    parts |= gx().numTevStages != 15 ? kTev : 0;
    parts |= gx().channels[GX_COLOR0].lightMask != 0xAA ? kChannels : 0;
    parts |= !same(gx().ambientColor[0], kPoison) ? kAmbient : 0;
    parts |= !same(gx().materialColor[0], kPoison) ? kMaterial : 0;
    parts |= !same(gx().lights[0].color, kPoison) ? kLights : 0;
    return parts;
}

constexpr s32 kBaseFlags = kRenderStateDepthTest | kRenderStateDepthWrite | kRenderStateBlend | kRenderStateFog;

TEST_F(WiiRendStates, ADrawSendsOnlyWhatChangedSinceTheLastDraw)
{
    struct Case {
        const char* change;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*apply)();
        s32 flags;
        int sent;
    };
    // The flags belong to the second draw; the first always uses kBaseFlags. An expected 0 means
    // that the change must cost nothing, as when the specular power is set to the 128 it already
    // has.
    const Case cases[] = {
        {"nothing", [] {}, kBaseFlags, 0},
        {"destination blend", [] { APIDLLsetDestBlend(1); }, kBaseFlags, kBlend},
        {"blend flag", [] {}, kBaseFlags & ~kRenderStateBlend, kBlend},
        {"colour writes off", [] {}, kBaseFlags | kRenderStateNoColorWrite, kBlend},
        {"fog flag", [] {}, kBaseFlags & ~kRenderStateFog, kFog},
        {"fog colour", [] { APIDLLsetFog(1, 0, 0, 10, 100, 1); }, kBaseFlags, kFog},
        {"depth compare", [] { APIDLLsetZCmpFunc(0); }, kBaseFlags, kDepth},
        {"depth off", [] { forceZBufferOff = true; }, kBaseFlags, kDepth},
        {"constant colour", [] { APIDLLsetConstantColor(1, 0.5f, 0.5f, 0.5f); }, kBaseFlags, kMaterial},
        {"ambient light", [] { APIDLLsetAmbientLightColor(0.2f, 0.2f, 0.2f); }, kBaseFlags, kAmbient},
        {"light direction", [] { CMini3D::setLightVector(CVector(0, 1, 1), 0); }, kBaseFlags, kLights},
        {"light colour", [] { APIDLLsetLightColor(0, 1, 0, 0); }, kBaseFlags, kLights},
        {"specular power", [] { APIDLLsetMaxSpecularPower(64.0f); }, kBaseFlags, kLights},
        {"the same specular power", [] { APIDLLsetMaxSpecularPower(128.0f); }, kBaseFlags, 0},
        {"unused glow", [] { APIDLLsetGlow(0.5f); }, kBaseFlags, 0},
        {"specular map of the same size", [] { select(solidTexture({9, 9, 9, 255}), kStageSpecular); }, kBaseFlags,
         kTev | kChannels},
        {"lighting off", [] { APIDLLenableLighting(0); }, kBaseFlags, kTev | kChannels | kAmbient},
        {"forced", [] { forceStateChanges = true; }, kBaseFlags, kAll},
    };
    for (const Case& c : cases) {
        // The reset also forces a full set-up, so the first draw of a case brings record and GPU
        // into agreement whatever the last case left.
        resetRecordedStates();
        forceZBufferOff = false;
        CMini3D::setLightVector(CVector(0, 0, 1), 0);
        APIDLLsetLightColor(0, 0.5f, 0.5f, 0.5f);
        select(solidTexture({200, 100, 50, 255}), kStageDiffuse);
        drawNormalQuad(kBaseFlags);
        // The order matters: poisoning after the first draw keeps the record valid, and the change
        // comes after that, so that only its own effects reach the second draw.
        poisonAll();
        c.apply();
        drawNormalQuad(c.flags);
        forceZBufferOff = false;
        EXPECT_EQ(sentParts(), c.sent) << c.change;
        // Matrices go with every draw.
        EXPECT_EQ(gx().posMatrices[0][0], 1.0f) << c.change;
        // Releases the textures this case made before the next one makes its own.
        APIDLLresetTextureCache();
    }

    // The lights sent again carry the new power in their shininess attenuation.
    resetRecordedStates();
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    drawNormalQuad(kBaseFlags);
    APIDLLsetMaxSpecularPower(64.0f);
    drawNormalQuad(kBaseFlags);
    // The attenuation is half the power, 0, and one minus half the power: a power of 64 gives 32
    // and -31.
    EXPECT_FLOAT_EQ(gx().lights[0].k[0], 32.0f);
    EXPECT_FLOAT_EQ(gx().lights[0].k[2], -31.0f);
}

TEST_F(WiiRendStates, ColourWritesOffKeepTheFrameBufferWithBlendingOnOrOff)
{
    const s32 depth = kRenderStateDepthTest | kRenderStateDepthWrite;
    // Both blend settings are tried because switching colour writes off takes over the blend mode,
    // which must work from either one.
    for (s32 blend : {0, static_cast<s32>(kRenderStateBlend)}) {
        sdk::gx::fillEfb({40, 50, 60, 255}, 0xFFFFFF);
        drawLitQuad(0xFFFF0000, depth | blend);
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 255, 0, 0)) << "blend " << blend;
        // Filling again removes the red and resets the depth, so the next draw is not rejected by
        // the depth test for another reason.
        sdk::gx::fillEfb({40, 50, 60, 255}, 0xFFFFFF);
        drawLitQuad(0xFFFF0000, depth | blend | kRenderStateNoColorWrite);
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 40, 50, 60)) << "blend " << blend;
    }
    // The renderer's own switch goes through the same record: the next draw puts blending back.
    APIDLLsetColorWriteEnabled(false);
    // Colour writes are suppressed by a logic operation that keeps the destination. The setter
    // reaches the GPU at once, without waiting for a draw.
    EXPECT_EQ(gx().blendMode, GX_BM_LOGIC);
    EXPECT_EQ(gx().logicOp, GX_LO_NOOP);
    drawLitQuad(0xFF00FF00, depth);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 255, 0));
    APIDLLsetColorWriteEnabled(true);
    EXPECT_EQ(gx().blendMode, GX_BM_BLEND);
    EXPECT_EQ(gx().logicOp, GX_LO_COPY);
}

TEST_F(WiiRendStates, BackEndsOwnQuadsLeaveTheNextDrawItsProgram)
{
    // One 64 by 64 render texture is enough for the save and restore of the screen further down.
    gSpecialTextures.renderTextureCount = 1;
    gSpecialTextures.renderTextures[0] = {64, 64, 0};
    APIDLLcreateSpecialTextures();
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    APIDLLenableLighting(0);
    CMini3D::useLighting = 0;
    // Texture times vertex colour: red 255 * 128 / 255 = 128, while green and blue are 0 in the
    // texture.
    drawLitQuad(0xFF808080);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 0, 0));

    // The clear's quad reads the constant colour; the same draw again must read its texture.
    APIDLLclear(1, 0xFF0000FF);
    drawLitQuad(0xFF808080);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 0, 0));

    // The saved screen is drawn back by a quad of the texture alone.
    APIDLLbeginRenderToTexture(0, 0);
    APIDLLendRenderToTexture();
    // Black first, so that the expected colour can come only from the draw below and not from the
    // restored screen.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    drawLitQuad(0xFF808080);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 0, 0));
    // Lighting and the texture count are globals that the fixture's reset does not touch, so they
    // are put back here.
    CMini3D::useLighting = 1;
    APIDLLfreeSpecialTextures();
    gSpecialTextures.renderTextureCount = 0;
}

TEST_F(WiiRendStates, EveryStageThatReadsAConstantSelectsOne)
{
    struct Case {
        s32 mode;
        // The stage that gets the second texture. Where it is the diffuse stage, that texture
        // replaces the first.
        int stage;
        // Gives the omni light a range of 20 instead of 0.
        bool lit;
    };
    const Case cases[] = {
        {kMultiTextureNormal, kStageDiffuse, false}, {kMultiTextureNormal, kStageGlow, false},
        {kMultiTextureNormal, kStageDetail, false},  {kMultiTextureNormal, kStageReflection, false},
        {kMultiTextureShadow, kStageGobo, true},     {kMultiTextureGobo, kStageGobo, false},
        {kMultiTextureOmni, kStageDiffuse, true},
    };
    for (const Case& c : cases) {
        resetRecordedStates();
        CMini3D::setWorldToLightMatrix(kIdentity4x4, nullptr, 1.0f, 101.0f);
        APIDLLsetMultiTextureBlend(c.mode);
        APIDLLsetOmniLight(c.lit ? 20.0f : 0.0f, 1, 1, 1);
        APIDLLenableLighting(0);
        select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
        select(solidTexture({100, 100, 100, 255}), c.stage);
        // Gives all stages a constant selection of one eighth beforehand, so that a stage the draw
        // forgets to set can be told apart.
        for (int i = 0; i < GX_MAX_TEVSTAGE; ++i) {
            GXSetTevKColorSel(static_cast<GXTevStageID>(i), GX_TEV_KCSEL_1_8);
            GXSetTevKAlphaSel(static_cast<GXTevStageID>(i), GX_TEV_KASEL_1_8);
        }
        drawNormalQuad();
        for (int i = 0; i < gx().numTevStages; ++i) {
            const sdk::gx::TevStage& s = gx().tev[i];
            for (int arg = 0; arg < 4; ++arg) {
                if (s.colorIn[arg] == GX_CC_KONST) {
                    // GX numbers the fixed fractions below the constant registers, so a value from
                    // K0 upwards means that the draw chose a register. The leftover one eighth
                    // fails.
                    EXPECT_GE(s.kColorSel, GX_TEV_KCSEL_K0) << "mode " << c.mode << " stage " << i;
                }
                if (s.alphaIn[arg] == GX_CA_KONST) {
                    EXPECT_GE(s.kAlphaSel, GX_TEV_KASEL_K0_R) << "mode " << c.mode << " stage " << i;
                }
            }
        }
        APIDLLresetTextureCache();
    }
}

TEST_F(WiiRendStates, LightAndTextureMatrixIndicesOutOfRangeAreRefused)
{
    // A known value in light 0 shows that the refused calls below wrote nothing there.
    APIDLLsetLightColor(0, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(APIDLLsetLightColor(-1, 1, 1, 1), 0);
    EXPECT_EQ(APIDLLsetLightColor(kNumDirectionalLights, 1, 1, 1), 0);
    EXPECT_FLOAT_EQ(lightR[0], 0.5f);
    // Index 7 is accepted and its colour is clamped to 0 to 1: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(APIDLLsetLightColor(7, 2, -1, 0.25f), 1);
    EXPECT_FLOAT_EQ(lightR[7], 1.0f);
    EXPECT_FLOAT_EQ(lightG[7], 0.0f);

    const float matrix[8] = {2, 0, 0, 0, 0, 2, 0, 0};
    // Indices 3 and -2 are both out of range. The matrix would scale by 2, so a 1 in the corner of
    // each stored matrix shows that it was ignored.
    APIDLLsetTextureTransform(matrix, 3);
    APIDLLsetTextureTransform(matrix, -2);
    for (const Mtx& m : texMat2x4) {
        EXPECT_EQ(m[0][0], 1.0f);
    }
    // Asking about a light with a bad index stops the program, whereas setting one just returns 0.
    EXPECT_EXIT(CMini3D::isLightActive(kNumDirectionalLights), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::isLightActive - Bad index");
}

TEST_F(WiiRendStates, SubtractiveBlendTakesTheColourPremultipliedByItsAlpha)
{
    APIDLLsetDestBlend(5);
    EXPECT_EQ(destBlend, GX_BL_ONE);
    // GX's subtract mode ignores the blend factors, so the alpha has to be multiplied into the
    // colour before it is sent.
    EXPECT_EQ(blendMode, GX_BM_SUBTRACT);
    APIDLLsetConstantColor(0.5f, 1.0f, 0.5f, 0.0f);
    sdk::gx::fillEfb({200, 200, 200, 255}, 0xFFFFFF);
    drawLitQuad(0xFFFFFFFF, kRenderStateBlend);
    EXPECT_EQ(gx().blendMode, GX_BM_SUBTRACT);
    // Alpha 0.5 is stored as 127. Red 255 becomes 127 and green 127 becomes 127 * 127 / 255 = 63.
    EXPECT_EQ(gx().materialColor[0].r, 127);
    EXPECT_EQ(gx().materialColor[0].g, 63);
    // The frame buffer minus the colour: 200 - 127 = 73, 200 - 63 = 137 and 200 - 0 = 200.
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 73, 137, 200));
    // Not blending: the colour as it is.
    drawLitQuad(0xFFFFFFFF, 0);
    EXPECT_EQ(gx().materialColor[0].g, 127);
}

TEST_F(WiiRendStates, AlphaTestRejectsLowAlphaAndMovesTheDepthTest)
{
    APIDLLsetAlphaRef(100);
    EXPECT_EQ(gx().alphaComp0, GX_GREATER);
    EXPECT_EQ(gx().alphaRef0, 100);
    // With an alpha test the depth compare has to wait until after texturing; done earlier, a
    // rejected pixel would still write its depth.
    EXPECT_FALSE(gx().zCompareBeforeTexturing);
    // Alpha 0x40 is 64, not greater than 100, so nothing is drawn. The 255 of the next square
    // passes.
    drawLitQuad(0x40FF0000);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 0, 0));
    drawLitQuad(0xFFFF0000);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 255, 0, 0));
    APIDLLsetAlphaRef(0);
    EXPECT_EQ(gx().alphaComp0, GX_ALWAYS);
    EXPECT_TRUE(gx().zCompareBeforeTexturing);
}

TEST_F(WiiRendStates, DepthModesFollowTheFlagsUnlessTheBufferIsForcedOff)
{
    struct Case {
        s32 flags;
        bool forcedOff;
        bool enable;
        u8 function;
        bool update;
    };
    const Case cases[] = {
        {kRenderStateDepthTest | kRenderStateDepthWrite, false, true, GX_LEQUAL, true},
        {kRenderStateDepthTest, false, true, GX_LEQUAL, false},
        {kRenderStateDepthWrite, false, true, GX_ALWAYS, true},
        {0, false, false, GX_ALWAYS, false},
        {kRenderStateDepthTest | kRenderStateDepthWrite, true, false, GX_ALWAYS, false},
    };
    for (const Case& c : cases) {
        forceZBufferOff = c.forcedOff;
        drawLitQuad(0xFFFFFFFF, c.flags);
        EXPECT_EQ(gx().zEnable, c.enable) << c.flags;
        EXPECT_EQ(gx().zFunction, c.function) << c.flags;
        EXPECT_EQ(gx().zUpdate, c.update) << c.flags;
    }
    forceZBufferOff = false;

    // 0 and 1 have compares of their own, and the other values tried fall to GX_GEQUAL. The setter
    // returns -1 for them all, so the result says nothing about the mode.
    const s32 modes[][2] = {{0, GX_LESS}, {1, GX_LEQUAL}, {3, GX_GEQUAL}, {2, GX_GEQUAL}, {7, GX_GEQUAL}};
    for (const auto& m : modes) {
        EXPECT_EQ(APIDLLsetZCmpFunc(m[0]), -1);
        EXPECT_EQ(zCompare, m[1]) << m[0];
    }
}

TEST_F(WiiRendStates, FogTurnsDistantSurfacesToTheFogColour)
{
    APIDLLenableLighting(0);
    APIDLLsetFog(1.0f, 0.0f, 0.0f, 1.0f, 10.0f, 2.0f);
    // The range is divided by the strength: 1 + (10 - 1) / 2 = 5.5. The square at depth 10 lies
    // beyond that and is wholly fog-coloured.
    EXPECT_FLOAT_EQ(fogMax, 5.5f) << "twice as strong: full half way to the end";
    drawLitQuad(0xFF0000FF, kRenderStateFog);
    EXPECT_EQ(gx().fogType, GX_FOG_PERSP_LIN);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 255, 0, 0));
    // The fog stays recorded, but a draw without the flag is not fogged.
    drawLitQuad(0xFF0000FF, 0);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 0, 255));
    // No density: no fog, even where the draw asks for it.
    APIDLLsetFog(1.0f, 0.0f, 0.0f, 1.0f, 10.0f, 0.0f);
    drawLitQuad(0xFF0000FF, kRenderStateFog);
    EXPECT_EQ(gx().fogType, GX_FOG_NONE);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 0, 255));
}

// The software keyboard programs the chip itself and then has the defaults put back; the draws after
// it must not take the chip for what the record says it holds.
TEST_F(WiiRendStates, PuttingBackTheDefaultsAfterForeignDrawingSendsEverythingAgain)
{
    APIDLLenableLighting(0);
    const s32 red = solidTexture({255, 0, 0, 255});
    select(red, kStageDiffuse);
    drawLitQuad(0xFFFFFFFF, 0xC1);
    // Stands in for the foreign drawing: the GPU changes and the record does not hear of it.
    poisonAll();
    wiiResetGXDefaults();
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    // The texture is selected again after the reset, so that the draw below does not depend on the
    // selection made before it.
    select(red, kStageDiffuse);
    drawLitQuad(0xFFFFFFFF, 0xC1);
    EXPECT_EQ(sentParts(), kAll & ~kLights) << "lighting is off: no light is sent";
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 255, 0, 0));
}

// The square lies at depth 10. The fog rises by its strongest value over start to end and stays
// there: a haze of 0.5 never hides what lies beyond its end.
TEST_F(WiiRendStates, FogRisesByItsStrongestValueAndStaysThere)
{
    APIDLLenableLighting(0);
    const s32 red = solidTexture({255, 0, 0, 255});
    const struct {
        float start, end, strongest;
        bool textured;
        // The fraction of the way from start to end, times the strongest value and capped at 1.
        // From 0 to 20 at 0.5, depth 10 gives 0.5 * 0.5 = 0.25, or 64; from 7 to 10 at 2.0 it is
        // capped, giving 255.
        int fogged;  // of 255 at depth 10
    } cases[] = {
        {5, 10, 0.5f, false, 128}, {1, 2, 0.5f, false, 128}, {0, 20, 0.5f, false, 64},
        {1, 2, 0.5f, true, 128},   {5, 15, 1.0f, false, 128}, {7, 10, 2.0f, false, 255},
    };
    for (const auto& c : cases) {
        APIDLLsetFog(0.0f, 1.0f, 0.0f, c.start, c.end, c.strongest);
        // Clears the selection left by the case before, so that an untextured case really draws
        // without a texture.
        desiredTexture[kStageDiffuse] = nullptr;
        if (c.textured) {
            select(red, kStageDiffuse);
        }
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        // White times the red texture gives the same red as the untextured square, so one expected
        // colour serves both kinds of case.
        drawLitQuad(c.textured ? 0xFFFFFFFF : 0xFFFF0000, kRenderStateFog);
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 255 - c.fogged, c.fogged, 0, 4))
            << c.start << " to " << c.end << " at most " << c.strongest << (c.textured ? ", textured" : "");
    }
    desiredTexture[kStageDiffuse] = nullptr;
}

TEST_F(WiiRendStates, ColourInputsAreClampedToWhatAByteHolds)
{
    // The arguments run alpha, red, green, blue. Fractions are cut off, not rounded: 0.5 * 255 =
    // 127.5 is stored as 127. Not-a-number becomes 0.
    APIDLLsetConstantColor(2.0f, -1.0f, 0.5f, std::nanf(""));
    EXPECT_EQ(constantColor.a, 255);
    EXPECT_EQ(constantColor.r, 0);
    EXPECT_EQ(constantColor.g, 127);
    EXPECT_EQ(constantColor.b, 0);
    APIDLLsetOpacity(-0.2f);
    EXPECT_EQ(constantColor.a, 0);
    APIDLLsetOpacity(1.5f);
    EXPECT_EQ(constantColor.a, 255);
    APIDLLsetAmbientLightColor(1.5f, 0.25f, -3.0f);
    EXPECT_EQ(ambientLightColor.r, 255);
    EXPECT_EQ(ambientLightColor.g, 63);
    EXPECT_EQ(ambientLightColor.b, 0);
    APIDLLsetGlow(3.0f);
    EXPECT_EQ(glowStrength, 255);

    // An omni light brighter than white is halved and doubled in the TEV.
    APIDLLsetOmniLight(10.0f, 1.5f, 1.0f, 0.5f);
    // All three channels are halved together, which keeps the hue: 1.5, 1.0, 0.5 become 0.75, 0.5,
    // 0.25 before scaling to 255.
    EXPECT_EQ(omniLightScaleFactor, 1);
    EXPECT_FLOAT_EQ(omniLightColorR, 0.75f * 255.0f);
    EXPECT_FLOAT_EQ(omniLightColorG, 0.5f * 255.0f);
    EXPECT_FLOAT_EQ(omniLightColorB, 0.25f * 255.0f);
    // A channel at exactly 1 still fits, so nothing is halved and the factor returns to 0.
    APIDLLsetOmniLight(10.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(omniLightScaleFactor, 0);
}

TEST_F(WiiRendStates, DirectOperationsSetTheirGpuState)
{
    // 0 culls back faces and 1 front faces; the other values tried turn culling off.
    const s32 cull[][2] = {{0, GX_CULL_BACK}, {1, GX_CULL_FRONT}, {2, GX_CULL_NONE}, {5, GX_CULL_NONE}};
    for (const auto& c : cull) {
        EXPECT_EQ(APIDLLenableCulling(c[0]), 1);
        EXPECT_EQ(gx().cullMode, c[1]) << c[0];
    }
    APIDLLenableCulling(0);
    APIDLLenableClipping(0);
    EXPECT_EQ(gx().clipMode, GX_CLIP_DISABLE);
    APIDLLenableClipping(1);
    EXPECT_EQ(gx().clipMode, GX_CLIP_ENABLE);
    APIDLLsetFixedDestAlpha(true, 77);
    EXPECT_TRUE(gx().dstAlphaEnable);
    EXPECT_EQ(gx().dstAlpha, 77);
    // Switching off also clears the alpha, so the 77 passed here is not kept.
    APIDLLsetFixedDestAlpha(false, 77);
    EXPECT_FALSE(gx().dstAlphaEnable);
    EXPECT_EQ(gx().dstAlpha, 0);
    // Bit 0x1 controls alpha writes and 0x4 colour writes. Setting one without the other shows
    // that they are independent.
    APIDLLsetColorWriteEnable(0x1);
    EXPECT_TRUE(gx().alphaUpdate);
    EXPECT_FALSE(gx().colorUpdate);
    APIDLLsetColorWriteEnable(0x4);
    EXPECT_FALSE(gx().alphaUpdate);
    EXPECT_TRUE(gx().colorUpdate);
    // The last two calls leave all channels writable and a fixed destination alpha of 0 for the
    // tests that follow.
    APIDLLsetColorWriteEnable(0xF);
    APIDLLsetFixedDestAlpha(true, 0);
}

TEST_F(WiiRendStates, MaterialsHandOverTheirSwitches)
{
    CMaterialGen2 material;
    // With just the foliage flag set, both vertex switches must go off; the second selection below
    // turns all three round.
    material.flags = CMaterialGen2::kFlagFoliageLighting;
    material.embossTexelOffset = 2.0f;
    material.uvChannels = 0x123;
    APIDLLselectMaterial(&material);
    EXPECT_FALSE(materialUseVertexColor);
    EXPECT_FALSE(materialUseVertexAlpha);
    EXPECT_TRUE(materialUseFoliageLighting);
    EXPECT_FLOAT_EQ(materialEmbossTexelOffset, 2.0f);
    EXPECT_EQ(materialUVChannels, 0x123);
    material.flags = CMaterialGen2::kFlagVertexColor | CMaterialGen2::kFlagVertexAlpha;
    APIDLLselectMaterial(&material);
    EXPECT_TRUE(materialUseVertexColor);
    EXPECT_TRUE(materialUseVertexAlpha);
    EXPECT_FALSE(materialUseFoliageLighting);
    // Selecting no material puts back an emboss offset of 4 and no UV channels, so nothing of the
    // last material lingers.
    APIDLLselectMaterial(nullptr);
    EXPECT_FLOAT_EQ(materialEmbossTexelOffset, 4.0f);
    EXPECT_EQ(materialUVChannels, 0);
}

TEST_F(WiiRendStates, DirectionalLightsShineAlongTheirVectors)
{
    ambientLightColor = {64, 64, 64, 255};
    APIDLLsetLightColor(0, 0.5f, 0.5f, 0.5f);
    // Travelling into the scene from the eye: it meets the surface head on.
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    drawNormalQuad();
    // Ambient 64 plus the light's 0.5 * 255 = 127, at full strength because the light meets the
    // surface head on: 191.
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 191, 191, 191));
    // Travelling towards the eye: the surface faces away from it.
    CMini3D::setLightVector(CVector(0, 0, -1), 0);
    drawNormalQuad();
    // The light adds nothing to a surface facing away, which leaves the ambient 64.
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 64, 64, 64));
}

// A model drawn scaled to fit (as menus and screens draw theirs) is lit as at its own size: its light
// direction comes into the object's space at unit length and its normals out of it at unit length.
// Taken as they came, each was a scale's factor off, and the light fell with the square of the scale.
TEST_F(WiiRendStates, AScaledInstanceIsLitAsAtItsOwnSize)
{
    ambientLightColor = {64, 64, 64, 255};
    APIDLLsetLightColor(0, 0.5f, 0.5f, 0.5f);
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    for (const float scale : {0.25f, 0.5f, 1.0f, 2.0f, 4.0f}) {
        SCOPED_TRACE(scale);
        CXForm scaled = kXFormIdentity;
        // Builds a matrix with the scale on its diagonal, one row at a time.
        for (int row = 0; row < 3; ++row) {
            CVector axis(0, 0, 0);
            axis[row] = scale;
            scaled.setRow(row, axis);
        }
        // The instance and the transform below must carry the same scale: the instance brings the
        // light into object space, the transform takes the square and its normals into view space.
        CMini3D::instance(scaled);
        float objectToView[16] = {};
        for (int i = 0; i < 3; ++i) {
            // Elements 0, 5 and 10 are the diagonal of a 4 by 4 matrix.
            objectToView[i * 5] = scale;
        }
        objectToView[15] = 1.0f;
        APIDLLsetTransform(objectToView);
        // The square keeps its place on screen: scaled about the eye, it is as much farther away.
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        drawNormalQuad();
        CMini3D::instanceRestore();
        // The same 191 as for an unscaled square. With neither length corrected, a scale of 0.5
        // would cut the light's 127 to about 32.
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 191, 191, 191));
    }
}

TEST_F(WiiRendStates, EveryLightFollowsANewTransform)
{
    for (int i = 0; i < kNumDirectionalLights; ++i) {
        APIDLLsetLightColor(i, 0.5f, 0.5f, 0.5f);
        CMini3D::setLightVector(CVector(1, 0, 0), i);
    }
    // This draw sends the lights under the identity transform. After it just the transform
    // changes, so new positions can come only from the back end noticing that.
    drawNormalQuad();
    // A quarter turn about the view axis: x of the object is y of the view.
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    APIDLLsetTransform(turned);
    drawNormalQuad();
    for (int i = 0; i < kNumDirectionalLights; ++i) {
        // The light sits far against its direction.
        EXPECT_LT(gx().lights[i].position[1], -1.0e17f) << "light " << i;
        // A tolerance of 1.0e12 is tiny beside a distance above 1.0e17; it allows for rounding in
        // the turn.
        EXPECT_NEAR(gx().lights[i].position[0], 0.0f, 1.0e12f) << "light " << i;
    }
}

TEST_F(WiiRendStates, ALightAlongTheViewAxisIsTurnedSlightlyForItsHighlight)
{
    CVector out;
    // The renderer's -z is GX's +z once the transform has turned it round.
    getViewLightDirection(out, CVector(0, 0, -1));
    // The direction along the axis is mixed with 0.01 of y and 0.99 of itself, then made unit
    // length again: about 0.0101 in y and 0.99995 in z.
    const float length = std::sqrt(0.01f * 0.01f + 0.99f * 0.99f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 0.01f / length);
    EXPECT_FLOAT_EQ(out.z, 0.99f / length);
    // A direction well away from the view axis comes through unchanged.
    getViewLightDirection(out, CVector(0, 1, 0));
    EXPECT_FLOAT_EQ(out.y, 1.0f);
}

TEST_F(WiiRendStates, SwfDrawsAreTextureTimesVertexColourAndForceTheNextFullSetUp)
{
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    // The corners are already screen positions, from 100 to 164 both ways, so the pixel sampled at
    // (130, 130) lies inside.
    const SD3DTLVertex v[4] = {{100, 100, 2, 0.5f, 0xFF808080, 0, 0, 0},
                               {164, 100, 2, 0.5f, 0xFF808080, 0, 1, 0},
                               {164, 164, 2, 0.5f, 0xFF808080, 0, 1, 1},
                               {100, 164, 2, 0.5f, 0xFF808080, 0, 0, 1}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    // The fixture leaves this flag set, so it is cleared to show that the draw itself sets it.
    forceStateChanges = false;
    APIDLLpolyListD3DTL_SWF(v, 4, indices, 2, 0);
    // Texture times vertex colour: 200 * 128 / 255 is about 100.
    EXPECT_TRUE(pixelIs(130, 130, 100, 100, 100));
    EXPECT_TRUE(forceStateChanges);
    EXPECT_FALSE(gx().zEnable);
    EXPECT_EQ(gx().numChans, 2);
}

}  // namespace
