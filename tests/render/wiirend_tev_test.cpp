// Texture stages, coordinate generators and TEV programs: one small scene per multitexture mode,
// judged by its pixels, and the rules of stage use and coordinate sharing.
#include "render/material.h"
#include "tests/render/wiirend_scene.h"

namespace {

using namespace wiirend_scene;

class WiiRendTev : public WiiRendTest {
protected:
    void SetUp() override
    {
        WiiRendTest::SetUp();
        APIDLLsetTransform(kIdentity4x4);
        CMini3D::polyFlag = kRenderStateDepthTest | kRenderStateDepthWrite;
        CMini3D::blendFlag = 0;
        CMini3D::fogFlag = 0;
        CMini3D::colorWriteEnabledFlag = 1;
    }

    void TearDown() override
    {
        APIDLLresetTextureCache();
        WiiRendTest::TearDown();
    }

    // Light 0 along a direction (in the renderer's view space) with a grey colour.
    static void setLight0(const CVector& direction, float level)
    {
        CMini3D::setLightVector(direction, 0);
        APIDLLsetLightColor(0, level, level, level);
    }

    // A light at the eye's place projecting along +z: the square at depth 10 spans s and t from
    // 0.25 to 0.75 of the light's texture.
    static void lightFromTheEye()
    {
        CMini3D::setWorldToLightMatrix(kIdentity4x4, nullptr, 1.0f, 101.0f);
    }
};

// Left half of a texture one colour, right half another.
s32 halvesTexture(Rgba left, Rgba right)
{
    return makeTexture(8, 8, [left, right](int x, int) { return x < 4 ? left : right; });
}

TEST_F(WiiRendTev, DiffuseAloneIsOneGeneratorAndOneStageOnTheLitColour)
{
    select(solidTexture({200, 100, 50, 255}), kStageDiffuse);
    // Lit by the ambient light alone (128).
    drawNormalQuad();
    const sdk::gx::State& gx = sdk::gx::state();
    EXPECT_EQ(gx.numTexGens, 1);
    EXPECT_EQ(gx.texGens[0].type, GX_TG_MTX2x4);
    EXPECT_EQ(gx.texGens[0].source, GX_TG_TEX0);
    EXPECT_EQ(gx.texGens[0].matrix, static_cast<u32>(GX_TEXMTX0));
    ASSERT_EQ(gx.numTevStages, 1);
    const sdk::gx::TevStage& s = gx.tev[0];
    const u8 colorIn[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO};
    EXPECT_EQ(memcmp(s.colorIn, colorIn, 4), 0);
    EXPECT_EQ(s.coord, GX_TEXCOORD0);
    EXPECT_EQ(s.map, GX_TEXMAP0);
    EXPECT_EQ(s.channel, GX_COLOR0A0);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 100, 50, 25));
}

TEST_F(WiiRendTev, DetailLayerIsMixedOverTheDiffuseByItsAlpha)
{
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    // Opaque on the left, half transparent on the right.
    select(halvesTexture({0, 255, 0, 255}, {0, 255, 0, 128}), kStageDetail);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 0, 255, 0));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 127, 128, 0));
}

TEST_F(WiiRendTev, SecondLayerCoversTheDetailedSurfaceWhereItIsOpaque)
{
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    select(solidTexture({0, 255, 0, 0}), kStageDetail);
    select(halvesTexture({0, 0, 255, 255}, {0, 0, 255, 0}), kStageLayer2);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 0, 0, 255));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 255, 0, 0));
}

TEST_F(WiiRendTev, SpecularMapAddsTheSpecularLight)
{
    ambientLightColor = {0, 0, 0, 255};
    setLight0(CVector(0, 0, 1), 0.25f);
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    drawNormalQuad();
    // Diffuse only: the texture times the light (63).
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 49, 49, 49, 4));

    select(solidTexture({255, 255, 255, 255}), kStageSpecular);
    drawNormalQuad();
    // Plus the specular map times the specular light, doubled.
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 175, 175, 175, 6));
    EXPECT_EQ(sdk::gx::state().channels[GX_COLOR1].attenuation, GX_AF_SPEC);
}

TEST_F(WiiRendTev, BumpMapEmbossesAlongTheLight)
{
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    // Height rising from left to right.
    select(makeTexture(8, 8,
                       [](int x, int) {
                           const u8 h = static_cast<u8>(x * 32 + 16);
                           return Rgba{h, h, h, 255};
                       }),
           kStageBump);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    const std::vector<u8> packet = quadPacket(0x1 | kVertexFlagNBT | 0x10 | kVertexFlagColor0, v);

    // The light comes from the right: the emboss shifts the height half the texture to the right,
    // so the rising slope darkens; from the left it brightens.
    setLight0(CVector(-1, 0, 0), 1.0f);
    drawPacket(packet);
    const int darker = sdk::gx::efbColor(kLeftX, kCentreY).r;
    setLight0(CVector(1, 0, 0), 1.0f);
    drawPacket(packet);
    const int brighter = sdk::gx::efbColor(kLeftX, kCentreY).r;
    EXPECT_NEAR(darker, 100, 12);
    EXPECT_NEAR(brighter, 238, 12);

    // Without tangents there is no bump: the plain diffuse.
    squareVertices(v, 0xFFFF);
    drawPacket(quadPacket(0x1 | kVertexFlagNormal | 0x10 | kVertexFlagColor0, v));
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 200, 200, 200));
}

// A flat bump map embosses nothing, whatever its width: the lit square keeps the light of one without
// it. The emboss shift is the normal matrix's scale (offset over width), which lighting must not see;
// seen, it dimmed the light by the same factor, to a fiftieth under a map 256 texels wide.
TEST_F(WiiRendTev, AFlatBumpMapLeavesTheLightAsItIs)
{
    ambientLightColor = {0, 0, 0, 255};
    setLight0(CVector(0, 0, 1), 0.8f);
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    const std::vector<u8> packet = quadPacket(0x1 | kVertexFlagNBT | 0x10, v);
    drawPacket(packet);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 204, 0, 0));
    for (const int width : {8, 256}) {
        SCOPED_TRACE(width);
        select(makeTexture(width, 8, [](int, int) { return Rgba{128, 128, 128, 255}; }), kStageBump);
        drawPacket(packet);
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 204, 0, 0));
    }
}

TEST_F(WiiRendTev, GlowAddsItsTextureScaledByTheGlowStrength)
{
    select(solidTexture({128, 0, 0, 255}), kStageDiffuse);
    select(solidTexture({0, 255, 0, 255}), kStageGlow);
    APIDLLsetGlow(0.5f);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 127, 0));
    APIDLLsetGlow(0.0f);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 0, 0));
}

TEST_F(WiiRendTev, ReflectionIsProjectedFromTheScreenAndMirrored)
{
    select(solidTexture({50, 50, 50, 255}), kStageDiffuse);
    select(halvesTexture({0, 0, 200, 255}, {0, 0, 0, 255}), kStageReflection);
    drawLitQuad(0xFFFFFFFF);
    // Mirrored: the screen's right reads the texture's left.
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 50, 50, 50, 4));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 50, 50, 250, 4));

    gUsePlanarReflectionUVMapping = true;
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 50, 50, 250, 4));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 50, 50, 50, 4));
}

TEST_F(WiiRendTev, GoboProjectsItsTextureAndTheOmniLightColoursIt)
{
    lightFromTheEye();
    APIDLLsetMultiTextureBlend(kMultiTextureGobo);
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    select(halvesTexture({255, 255, 255, 255}, {0, 0, 0, 255}), kStageGobo);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 200, 200, 200, 4));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 0, 0, 0, 4));

    // A lit gobo takes the omni light's colour.
    CMini3D::setOmniLight(CVector(0, 0, 0), 0.0f, 0.0f, 0.0f, 0.0f);
    APIDLLsetOmniLight(50.0f, 0.0f, 1.0f, 0.5f);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 0, 200, 100, 4));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 0, 0, 0, 4));
}

TEST_F(WiiRendTev, GoboWithoutItsOwnTextureProjectsTheSurfaceTextureEveryTime)
{
    lightFromTheEye();
    APIDLLsetMultiTextureBlend(kMultiTextureGobo);
    select(halvesTexture({255, 0, 0, 255}, {0, 255, 0, 255}), kStageDiffuse);
    for (int draw = 0; draw < 2; ++draw) {
        drawLitQuad(0xFFFFFFFF);
        EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 255, 0, 0, 4)) << "draw " << draw;
        EXPECT_TRUE(pixelIs(kRightX, kCentreY, 0, 255, 0, 4)) << "draw " << draw;
    }
    EXPECT_EQ(desiredTexture[kStageGobo], nullptr);
}

TEST_F(WiiRendTev, ShadowModeIsFalloffTimesOmniLightTimesGobo)
{
    lightFromTheEye();
    APIDLLsetMultiTextureBlend(kMultiTextureShadow);
    CMini3D::setOmniLight(CVector(0, 0, 0), 0.0f, 0.0f, 0.0f, 0.0f);
    APIDLLsetOmniLight(50.0f, 1.0f, 1.0f, 1.0f);
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    select(halvesTexture({255, 255, 255, 255}, {0, 0, 0, 255}), kStageGobo);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 200, 200, 200, 4));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 0, 0, 0, 4));
    // The first stage reads the falloff map with the omni light's channel.
    EXPECT_EQ(sdk::gx::state().tev[0].channel, GX_COLOR1A1);

    select(solidTexture({128, 128, 128, 255}), kStageFalloff);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_EQ(sdk::gx::state().tev[0].map, textureStageMapID[kStageFalloff]);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 100, 100, 100, 4));
}

TEST_F(WiiRendTev, OmniModeFadesWithDistanceFromTheLight)
{
    APIDLLsetMultiTextureBlend(kMultiTextureOmni);
    ambientLightColor = {0, 0, 0, 255};
    select(solidTexture({255, 255, 255, 255}), kStageDiffuse);
    // Lighting is worked out at the vertices: the light is just in front of the top left one.
    CMini3D::setOmniLight(CVector(-5, 5, 8), 0.0f, 0.0f, 0.0f, 0.0f);
    APIDLLsetOmniLight(10.0f, 1.0f, 1.0f, 1.0f);
    drawNormalQuad();
    const int near = sdk::gx::efbColor(166, 120).r;
    const int far = sdk::gx::efbColor(474, 336).r;
    EXPECT_GT(near, 220);
    // The radius fades the light at the far corner, beyond what the angle alone would.
    EXPECT_LT(far, 10);
}

TEST_F(WiiRendTev, Mode23MixesVertexColourAndTextureByTheVertexAlphaWhenPrelit)
{
    APIDLLsetMultiTextureBlend(kMultiTextureGoboUnlessPrelit);
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    drawLitQuad(0x800000FF);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 128, 0, 127, 4));
}

TEST_F(WiiRendTev, SecondUVModeDoublesTheDiffuseTimesTheMapOnTheSecondCoordinates)
{
    APIDLLsetMultiTextureBlend(kMultiTextureSecondUV);
    select(solidTexture({100, 100, 100, 255}), kStageDiffuse);
    // The map on the second coordinates: the packet gives its left half the map's left half only.
    select(halvesTexture({64, 128, 192, 255}, {0, 0, 0, 255}), kStageSecondUV);
    PacketVertex v[4];
    squareVertices(v, 0);
    for (PacketVertex& p : v) {
        p.s1 = 0.2f;
    }
    drawPacket(quadPacket(0x1 | 0x10 | kVertexFlagUV1, v));
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 50, 100, 150, 4));
}

TEST_F(WiiRendTev, PrelitDoubledModeDoublesTextureTimesVertexColour)
{
    APIDLLsetMultiTextureBlend(kMultiTexturePrelitDoubled);
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    drawLitQuad(0xFF804020);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 200, 100, 50, 4));
}

TEST_F(WiiRendTev, SetModeLightsColouredGeometryThatHasNormals)
{
    ambientLightColor = {0, 0, 0, 255};
    setLight0(CVector(0, 0, 1), 0.5f);
    select(solidTexture({255, 255, 255, 255}), kStageDiffuse);
    PacketVertex v[4];
    squareVertices(v, 0x001F);
    const std::vector<u8> packet = quadPacket(0x1 | kVertexFlagNormal | 0x10 | kVertexFlagColor0, v);
    // Normally the vertex colour is the light...
    drawPacket(packet);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 0, 0, 255, 4));
    // ...but set geometry with normals is lit by the lights.
    APIDLLsetMultiTextureBlend(kMultiTextureSet);
    drawPacket(packet);
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 127, 127, 127, 4));
}

TEST_F(WiiRendTev, PremultipliedBlendAddsAStageThatScalesByTheVertexAlpha)
{
    select(solidTexture({200, 200, 200, 255}), kStageDiffuse);
    drawLitQuad(0x80FFFFFF);
    EXPECT_EQ(sdk::gx::state().numTevStages, 1);
    APIDLLsetSrcBlend(1);
    APIDLLsetDestBlend(0);
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    drawLitQuad(0x80FFFFFF, kRenderStateBlend);
    EXPECT_EQ(sdk::gx::state().numTevStages, 2);
    // 200 x 128/255, then added over black at (1 - alpha).
    EXPECT_TRUE(pixelIs(kCentreX, kCentreY, 100, 100, 100, 4));
}

TEST_F(WiiRendTev, GeneratorsAreSharedOnlyBetweenEqualNeeds)
{
    select(solidTexture({255, 255, 255, 255}), kStageDiffuse);
    setLight0(CVector(0, 0, 1), 1.0f);
    const s32 sameSize = solidTexture({255, 255, 255, 255});
    select(sameSize, kStageSpecular);
    drawNormalQuad();
    EXPECT_EQ(sdk::gx::state().numTexGens, 1);
    EXPECT_EQ(stageTexCoord[kStageDiffuse], stageTexCoord[kStageSpecular]);

    select(makeTexture(16, 16, [](int, int) { return Rgba{255, 255, 255, 255}; }), kStageSpecular);
    drawNormalQuad();
    EXPECT_EQ(sdk::gx::state().numTexGens, 2);
    EXPECT_NE(stageTexCoord[kStageDiffuse], stageTexCoord[kStageSpecular]);
}

TEST_F(WiiRendTev, MaterialChannelsPickTheExtraUVSets)
{
    CMaterialGen2 material;
    material.uvChannels = (1 << 8) | (2 << 14);
    APIDLLselectMaterial(&material);
    select(solidTexture({255, 255, 255, 255}), kStageDetail);
    select(solidTexture({255, 255, 255, 255}), kStageLayer2);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    drawPacket(quadPacket(0x1 | 0x10 | 0x20 | 0x40 | kVertexFlagColor0 | kVertexFlagUV1, v));
    EXPECT_EQ(sdk::gx::state().texGens[stageTexCoord[kStageDetail]].source, GX_TG_TEX2);
    EXPECT_EQ(sdk::gx::state().texGens[stageTexCoord[kStageLayer2]].source, GX_TG_TEX3);
}

TEST_F(WiiRendTev, BumpTakesTheThirdLayersMapAndReflectionTakesTheDetailBump)
{
    setLight0(CVector(0, 0, 1), 1.0f);
    select(solidTexture({255, 255, 255, 255}), kStageBump);
    select(solidTexture({255, 255, 255, 255}), kStageLayer2);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    drawPacket(quadPacket(0x1 | kVertexFlagNBT | 0x10 | kVertexFlagColor0, v));
    EXPECT_NE(stageTexCoord[kStageBump], GX_TEXCOORD_NULL);
    EXPECT_EQ(stageTexCoord[kStageLayer2], GX_TEXCOORD_NULL);
    EXPECT_EQ(sdk::gx::state().texGens[stageTexCoord[kBumpCoordOfStage1]].type, GX_TG_BUMP0);

    select(solidTexture({255, 255, 255, 255}), kStageDetailBump);
    select(solidTexture({255, 255, 255, 255}), kStageReflection);
    drawPacket(quadPacket(0x1 | kVertexFlagNBT | 0x10 | kVertexFlagColor0, v));
    EXPECT_EQ(stageTexCoord[kStageDetailBump], GX_TEXCOORD_NULL);
    EXPECT_NE(stageTexCoord[kStageReflection], GX_TEXCOORD_NULL);
}

// White textures of different widths in the stages, so each takes a coordinate generator of its own.
template <size_t kCount>
void selectGrowingTextures(const int (&stages)[kCount])
{
    int size = 4;
    for (int stage : stages) {
        select(makeTexture(size, 4, [](int, int) { return Rgba{255, 255, 255, 255}; }), stage);
        size *= 2;
    }
}

TEST_F(WiiRendTev, NineGeneratorsStop)
{
    // Seven stages of different sizes, each its own generator, and the two emboss generators.
    selectGrowingTextures({kStageDiffuse, kStageSpecular, kStageDetail, kStageDetailSpecular, kStageGlow, kStageBump,
                           kStageDetailBump});
    setLight0(CVector(0, 0, 1), 1.0f);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    const std::vector<u8> packet = quadPacket(0x1 | kVertexFlagNBT | 0x10 | kVertexFlagColor0, v);
    EXPECT_EXIT(drawPacket(packet), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Too many tex coord gens!");
}

// A haze held below full mixes its fog in with a generator and a stage of its own; a draw that already
// takes all eight generators with maps to spare (a bump map takes two for its one) keeps the GPU's fog
// instead of stopping the game, whatever the haze.
TEST_F(WiiRendTev, AHazeOverADrawAtEightGeneratorsKeepsTheGpusFog)
{
    selectGrowingTextures({kStageDiffuse, kStageSpecular, kStageDetail, kStageGlow, kStageBump, kStageDetailBump});
    setLight0(CVector(0, 0, 1), 1.0f);
    PacketVertex v[4];
    squareVertices(v, 0xFFFF);
    const std::vector<u8> packet = quadPacket(0x1 | kVertexFlagNBT | 0x10 | kVertexFlagColor0, v);
    CMini3D::fogFlag = 1;
    for (const float strongest : {0.5f, 0.999f, 1.0f, 3.0f}) {
        APIDLLsetFog(1.0f, 0.0f, 0.0f, 1.0f, 20.0f, strongest);
        drawPacket(packet);
        const sdk::gx::State& gx = sdk::gx::state();
        EXPECT_EQ(gx.numTexGens, 8) << strongest;
        EXPECT_EQ(gx.fogType, GX_FOG_PERSP_LIN) << strongest;
    }
    // With a generator to spare the haze is the program's own again.
    desiredTexture[kStageDetailBump] = nullptr;
    APIDLLsetFog(1.0f, 0.0f, 0.0f, 1.0f, 20.0f, 0.5f);
    drawPacket(packet);
    EXPECT_EQ(sdk::gx::state().fogType, GX_FOG_NONE);
    EXPECT_EQ(sdk::gx::state().numTexGens, 7);
    APIDLLsetFog(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(WiiRendTev, DepthModeWritesTheProjectedDepthAsGreyWhateverTheTextureAndColour)
{
    // The square lies at depth 10; a projection between near n and far f puts it at
    // f / (f - n) * (1 - n / 10) of the way from black to white.
    struct SCase {
        float nearZ;
        float farZ;
        int grey;
    } const cases[] = {{5.0f, 20.0f, 170}, {9.0f, 1000.0f, 26}, {1.0f, 10.0f, 255}, {10.0f, 50.0f, 0}};
    APIDLLsetMultiTextureBlend(kMultiTextureDepth);
    select(solidTexture({255, 0, 0, 255}), kStageDiffuse);
    for (const SCase& c : cases) {
        const float depth = c.farZ / (c.farZ - c.nearZ);
        const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, depth, 1, 0, 0, -c.nearZ * depth, 0};
        CMini3D::setWorldToLightMatrix(kIdentity4x4, projection, 1.0f, 1024.0f);
        drawLitQuad(0xFF00FF00);
        EXPECT_TRUE(pixelIs(kCentreX, kCentreY, c.grey, c.grey, c.grey, 3)) << c.nearZ << " to " << c.farZ;
    }
    const sdk::gx::State& gx = sdk::gx::state();
    EXPECT_EQ(gx.numTevStages, 1);
    EXPECT_EQ(gx.texGens[0].type, GX_TG_MTX3x4);
    EXPECT_EQ(gx.texGens[0].source, GX_TG_POS);
    APIDLLsetMultiTextureBlend(kMultiTextureNormal);
}

TEST_F(WiiRendTev, ATextureProjectionMapsStageZeroFromThePositionsUntilItEnds)
{
    select(halvesTexture({255, 0, 0, 255}, {0, 0, 255, 255}), kStageDiffuse);
    // s runs from 1 at the square's left edge to 0 at its right: the texture mirrored.
    const float mirrored[12] = {-0.1f, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    CMini3D::setTextureProjection(mirrored);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 0, 0, 255));
    EXPECT_TRUE(pixelIs(kRightX, kCentreY, 255, 0, 0));
    const sdk::gx::State& gx = sdk::gx::state();
    EXPECT_EQ(gx.texGens[0].type, GX_TG_MTX3x4);
    EXPECT_EQ(gx.texGens[0].source, GX_TG_POS);

    CMini3D::setTextureProjection(nullptr);
    drawLitQuad(0xFFFFFFFF);
    EXPECT_TRUE(pixelIs(kLeftX, kCentreY, 255, 0, 0));
    EXPECT_EQ(gx.texGens[0].source, GX_TG_TEX0);
}

TEST_F(WiiRendTev, UnsupportedModeStops)
{
    EXPECT_EXIT(APIDLLsetMultiTextureBlend(7), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unsupported multitexture blend mode: 7!");
}

}  // namespace
