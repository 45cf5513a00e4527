// Water: the water file read back from the water writer and refused when broken, the stitched patch
// lists, cells, heights, the looping frames, and the surface drawn on the GX back end.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/vertex_desc.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/set/wdf_writer.h"
#include "world/portal_set.h"
#include "world/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

bool loadWater(const std::string& bytes, std::string* error = nullptr)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    const bool loaded = gWater->loadBinary(in, message);
    if (error != nullptr) {
        *error = static_cast<const char*>(message);
    }
    return loaded;
}

// Frames of 8 x 8 heights, each byte telling its frame, row and column apart.
SWaterFileDesc rampWater(int frames)
{
    SWaterFileDesc water;
    water.frames = frames;
    water.size = 8;
    water.heightScale = 0.5f;
    for (int f = 0; f < frames; ++f) {
        for (int z = 0; z < 8; ++z) {
            for (int x = 0; x < 8; ++x) {
                water.heights.push_back(static_cast<s8>(f * 64 + z * 8 + x - 100));
            }
        }
    }
    return water;
}

class WaterTest : public testing::Test {
protected:
    void TearDown() override
    {
        gWater->kill();
        gPortalSet.parameters.setDefaults();
    }
};

}  // namespace

TEST_F(WaterTest, TheFileReadsBackAndItsFramesLoop)
{
    std::string error;
    ASSERT_TRUE(loadWater(buildWaterFile(rampWater(4)), &error)) << error;
    EXPECT_EQ(gWater->frameCount, 4);
    EXPECT_EQ(gWater->gridSize, 8);
    EXPECT_EQ(CWater::pcMult, 0.5f);
    EXPECT_EQ(CWater::precomp[3 * 64 + 5 * 8 + 2], static_cast<s8>(3 * 64 + 5 * 8 + 2 - 100));
    const s32 expected[] = {1, 2, 3, 0, 1};
    for (s32 frame : expected) {
        gWater->process(0.0f);
        EXPECT_EQ(gWater->currentFrame, frame);
    }
}

TEST_F(WaterTest, BrokenFilesAreRefusedWithTheirReason)
{
    struct SCase {
        const char* name;
        SWaterFileDesc water;
        const char* error;
    };
    SWaterFileDesc magic = rampWater(1);
    magic.magic = "WDF1";
    SWaterFileDesc big = rampWater(1);
    big.size = 256;
    SWaterFileDesc odd = rampWater(1);
    odd.size = 6;
    SWaterFileDesc none = rampWater(1);
    none.size = 0;
    SWaterFileDesc noFrames = rampWater(1);
    noFrames.frames = 0;
    SWaterFileDesc hugeFrames = rampWater(1);
    hugeFrames.frames = 0x7FFFFFFF;
    hugeFrames.heights.clear();
    SWaterFileDesc shortFile = rampWater(2);
    shortFile.truncateTo = 24 + 64 + 10;
    SWaterFileDesc shortHeader = rampWater(1);
    shortHeader.truncateTo = 18;
    const SCase cases[] = {
        {"magic", magic, "CWater::loadBinary - Invalid WDF file.  WDF1 != WDF2\n"},
        {"size 256", big, "Precomputed water cannot be converted from size(256) to Gen2 size(128)"},
        {"size 6", odd, "CWater::loadBinary - Grid size 6 is not a power of two."},
        {"size 0", none, "CWater::loadBinary - Grid size 0 is not a power of two."},
        {"no frames", noFrames, "CWater::loadBinary - 0 height fields; at least 1 is needed."},
        {"frames past the end", hugeFrames, "CWater::loadBinary - The water file ends in its 2147483647 height fields."},
        {"short frames", shortFile, "CWater::loadBinary - The water file ends in its 2 height fields."},
        {"short header", shortHeader, "CWater::loadBinary - The water file ends in its header."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::string bytes = c.water.frames == 0x7FFFFFFF ? buildWaterFile(rampWater(1)) : buildWaterFile(c.water);
        if (c.water.frames == 0x7FFFFFFF) {
            bytes[12] = '\xFF';
            bytes[13] = '\xFF';
            bytes[14] = '\xFF';
            bytes[15] = '\x7F';
        }
        EXPECT_FALSE(loadWater(bytes, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(gWater->isLoaded());
    }
}

TEST_F(WaterTest, PatchListsStitchToCoarserNeighboursAndFitTheirBuffers)
{
    ASSERT_TRUE(loadWater(buildWaterFile(rampWater(1))));
    for (int level = 0; level < CWater::kLevels; ++level) {
        const int n = 1 << level;
        for (int edges = 0; edges < CWater::kEdgeMasks; ++edges) {
            SCOPED_TRACE(testing::Message() << "level " << level << " edges " << edges);
            const SWaterPatch& patch = CWater::pat[level][edges];
            EXPECT_LE(patch.triangleCount * 6, 12 * n * n + 100);
            std::set<int> used;
            for (int i = 0; i < 3 * patch.triangleCount; ++i) {
                ASSERT_LT(patch.indices[i], (n + 1) * (n + 1));
                used.insert(patch.indices[i]);
            }
            // Along an edge that meets a coarser patch only every second vertex is used.
            for (int k = 1; k < n; k += 2) {
                const int onEdge[4][2] = {{CWater::kEdgeColumn0, k * (n + 1)},
                                          {CWater::kEdgeColumnN, k * (n + 1) + n},
                                          {CWater::kEdgeRow0, k},
                                          {CWater::kEdgeRowN, n * (n + 1) + k}};
                for (const auto& e : onEdge) {
                    if ((edges & e[0]) != 0) {
                        EXPECT_EQ(used.count(e[1]), 0u) << "edge " << e[0] << " vertex " << k;
                    }
                }
            }
            if (edges == 0 && level > 0) {
                EXPECT_EQ(patch.triangleCount, 2 * n * n);
            }
        }
    }
    // The still water leaves the middle to the detailed window.
    EXPECT_EQ(gWater->stillTriangleCount, 792);
    EXPECT_EQ(gWater->stillVertices[10 * 21 + 10].x, 40.0f);
    EXPECT_EQ(gWater->stillVertices[10 * 21 + 9].x, -600.0f);
    EXPECT_EQ(gWater->stillVertices[10 * 21 + 11].x, 640.0f);
}

TEST_F(WaterTest, CellsWindowsDetailAndStitchingFlags)
{
    const struct {
        float coordinate;
        int cell;
    } cells[] = {{-2.4f, -1}, {-2.5f, -2}, {2.5f, 1}, {0.0f, 0}, {2.4f, 0}};
    for (const auto& c : cells) {
        EXPECT_EQ(CWater::cellOf(c.coordinate), c.cell) << c.coordinate;
    }
    EXPECT_EQ(CWater::windowOriginOf(0), -15);
    EXPECT_EQ(CWater::windowOriginOf(-1), -16);
    EXPECT_EQ(CWater::windowOriginOf(16), -14);

    ASSERT_TRUE(loadWater(buildWaterFile(rampWater(1))));
    EXPECT_EQ(CWater::levelForDistance(899.0f), 4);
    EXPECT_EQ(CWater::levelForDistance(900.0f), 3);
    EXPECT_EQ(CWater::levelForDistance(230399.0f), 2);
    EXPECT_EQ(CWater::levelForDistance(58982400.0f), 0);

    // The flag always goes to the more detailed patch of a pair, whichever comes first.
    const int w = CWater::kWindowPatches;
    SPatchInfo patches[CWater::kWindowPatches * CWater::kWindowPatches] = {};
    patches[3].level = 1;
    patches[4].level = 3;
    patches[w + 3].level = 1;
    patches[10].level = 2;
    patches[w + 10].level = 4;
    patches[2 * w + 10].level = 4;
    CWater::computeEdgeFlags(patches);
    const s32 c0 = CWater::kEdgeColumn0;
    const s32 cN = CWater::kEdgeColumnN;
    const s32 r0 = CWater::kEdgeRow0;
    const s32 rN = CWater::kEdgeRowN;
    const struct {
        int patch;
        s32 edges;
    } expected[] = {{3, c0}, {4, c0 | cN | rN}, {w + 3, c0 | cN | rN}, {10, c0 | cN}, {w + 10, r0 | c0 | cN},
                    {2 * w + 10, c0 | cN | rN}};
    for (const auto& e : expected) {
        EXPECT_EQ(patches[e.patch].edges, e.edges) << "patch " << e.patch;
    }
    EXPECT_EQ(patches[20].edges, 0) << "level 0 patches are never flagged";
}

TEST_F(WaterTest, HeightsBlendTheCurrentFramesSamples)
{
    float untouched = 123.0f;
    EXPECT_FALSE(gWater->getHeight(CVector(1, 2, 3), &untouched)) << "no water in the level";
    EXPECT_EQ(untouched, 123.0f);
    gPortalSet.parameters.waterHeight = 7.0f;
    const CVector anywhere(3.0f, 0.0f, -4.0f);
    EXPECT_EQ(gWater->getDynamicHeight(&anywhere), 7.0f) << "without height fields, the level's water height";

    ASSERT_TRUE(loadWater(buildWaterFile(rampWater(2))));
    gWater->setHeight(10.0f, 0.0f);
    gWater->process(0.0f);
    auto sample = [](int frame, int z, int x) { return 0.5f * static_cast<float>(frame * 64 + z * 8 + x - 100); };
    const CVector onSample(5.0f, 0.0f, 7.5f);
    EXPECT_FLOAT_EQ(gWater->getDynamicHeight(&onSample), 10.0f + sample(1, 3, 2));
    // Negative coordinates wrap into the grid: x = -2.5 is cell -2 at fraction 1, so column 7.
    const CVector negative(-2.5f, 0.0f, -1.25f);
    const float near = sample(1, 7, 7);
    const float far = sample(1, 0, 7);
    EXPECT_FLOAT_EQ(gWater->getDynamicHeight(&negative), 10.0f + 0.5f * near + 0.5f * far);
    gPortalSet.parameters.waterEnabled = true;
    float height = 0.0f;
    ASSERT_TRUE(gWater->getHeight(onSample, &height));
    EXPECT_FLOAT_EQ(height, 10.0f + sample(1, 3, 2));
    EXPECT_TRUE(gWater->getHeight(onSample, nullptr));
}

// --- Drawing -------------------------------------------------------------------------------------

// The texture coordinates of every window vertex the back end is handed, while recording.
std::vector<std::pair<float, float>> gWindowCoords;

s32 recordWindowVertices(const SVertexBasis* vertices, s32 count, const u16* indices, s32 triangles, s32 flags)
{
    (void)indices;
    (void)triangles;
    (void)flags;
    for (s32 i = 0; i < count; ++i) {
        gWindowCoords.emplace_back(vertices[i].u, vertices[i].v);
    }
    return 1;
}

class WaterDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0.0f, 10.0f, 0.0f));
        CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        SWaterFileDesc flat;
        flat.size = 4;
        ASSERT_TRUE(loadWater(buildWaterFile(flat)));
        gWater->setHeight(0.0f, 0.0f);
        SSetParameters& p = gPortalSet.parameters;
        p.waterEnabled = true;
        p.fogEnabled = false;
        gPortalSet.setFog(0, 255, 0, 0.0f, 500.0f, 1.0f, 0.0f);
        sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    }

    void TearDown() override
    {
        gWater->kill();
        gPortalSet.parameters.setDefaults();
        RenderTest::TearDown();
    }
};

TEST_F(WaterDrawTest, OverTheSkyTheSurfaceIsAFogColouredPlaneBelowTheHorizon)
{
    gWater->renderOverSkyBox();
    EXPECT_TRUE(colourAt(320, 400, 0x00FF00)) << "the plane below the horizon";
    EXPECT_TRUE(colourAt(320, 80, 0xFF0000)) << "the sky above is left alone";

    gRenderGlobalWater = false;
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    gWater->renderOverSkyBox();
    gRenderGlobalWater = true;
    EXPECT_TRUE(colourAt(320, 400, 0xFF0000));
}

TEST_F(WaterDrawTest, TheWindowDrawsTheSurfaceInTheWaterColourBelowTheHorizon)
{
    gPortalSet.parameters.waterOpacity = 1.0f;
    CDisplayList list;
    list.reset();
    CDisplayListScene* const scene = list.getScene(0);
    scene->visibility.camera.position = CVector(0.0f, 10.0f, 0.0f);
    gWater->render(list, scene);
    EXPECT_EQ(gWater->cameraCellX, 0);
    EXPECT_EQ(gWater->windowOriginX, -15);
    EXPECT_FALSE(colourAt(320, 420, 0xFF0000)) << "the water covers the ground ahead";
    EXPECT_TRUE(colourAt(320, 60, 0xFF0000)) << "nothing above the horizon";
}

// The window's outer line lies at the base height to meet the still water, but its opacity and mapping
// are those of the wave it was computed on.
TEST_F(WaterDrawTest, TheWindowsOuterLineLiesAtTheBaseHeightWithItsWavesLook)
{
    // The last patch drawn is the far corner (row 30, column 30) at level 1: 3 x 3 vertices, its row 2
    // and column 2 on the window's border.
    auto drawCorner = [](s8 height, SVertexBasis* corner) {
        SWaterFileDesc raised;
        raised.size = 4;
        raised.heights.assign(16, height);
        ASSERT_TRUE(loadWater(buildWaterFile(raised)));
        CDisplayList list;
        list.reset();
        CDisplayListScene* const scene = list.getScene(0);
        scene->visibility.camera.position = CVector(0.0f, 10.0f, 0.0f);
        gWater->render(list, scene);
        memcpy(corner, CMini3D::tempVertexBuffer, 9 * sizeof(SVertexBasis));
    };
    SVertexBasis flat[9];
    SVertexBasis raised[9];
    drawCorner(0, flat);
    drawCorner(8, raised);
    ASSERT_EQ(raised[0].x, 600.0f);
    ASSERT_EQ(raised[0].z, 600.0f);
    EXPECT_EQ(raised[4].y, 8.0f) << "inside, the wave's height";
    for (const int border : {2, 5, 6, 7, 8}) {
        EXPECT_EQ(raised[border].y, 0.0f) << border;
    }
    EXPECT_NE(raised[7].u, flat[7].u) << "mapped from the wave's height, not the base height";
    EXPECT_NE(raised[7].color >> 24, flat[7].color >> 24);
}

// Both materials must load and their textures become resident; what fails is the level's to report.
TEST_F(WaterDrawTest, CachingNeedsBothMaterialsAndTheirTextures)
{
    startMaterialCache();
    SMaterialDesc sea = stockMaterial(1);
    sea.diffuse[0] = "white";
    writeMaterial("sea", sea);
    strcpy(gPortalSet.parameters.globalWaterMaterial, "sea");
    DynamicString error;
    CStrList dependencies;
    EXPECT_FALSE(gWater->cache(error, dependencies));
    EXPECT_NE(std::string(error).find("water_refract_mask"), std::string::npos) << static_cast<const char*>(error);

    SMaterialDesc mask = stockMaterial(1);
    mask.diffuse[0] = "nomask";
    writeMaterial("water_refract_mask", mask);
    error = "";
    EXPECT_FALSE(gWater->cache(error, dependencies));
    EXPECT_NE(std::string(error).find("nomask"), std::string::npos) << static_cast<const char*>(error);

    writeTexture("nomask.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    error = "";
    EXPECT_TRUE(gWater->cache(error, dependencies)) << static_cast<const char*>(error);
    gWater->kill();
    CMaterialCache::kill();
}

TEST_F(WaterDrawTest, GlobalWaterIsDrawnOnlyWhenASeenRoomCanSeeIt)
{
    u8 seesWater[2] = {0, 1};
    gPortalSet.globalWaterVisibility = seesWater;
    gPortalSet.roomCount = 2;
    gPortalSet.visibleRoomCount = 1;
    gPortalSet.visibleRooms[0] = 0;
    EXPECT_FALSE(gPortalSet.shouldRenderGlobalWater());
    gPortalSet.visibleRooms[0] = 1;
    EXPECT_TRUE(gPortalSet.shouldRenderGlobalWater());
    gPortalSet.parameters.waterEnabled = false;
    EXPECT_FALSE(gPortalSet.shouldRenderGlobalWater()) << "no water, nothing to draw";
    gPortalSet.globalWaterVisibility = nullptr;
    gPortalSet.roomCount = 0;
    gPortalSet.visibleRoomCount = 0;
}

// A camera under the water, at any depth, maps the window onto the reflection with finite coordinates,
// reaching no farther than those of a camera 3 ft above: the mapping takes the camera's distance from the
// surface, so its denominator never passes through 0 (taken as the height above the surface, it would two
// feet under, with coordinates running out to thousands above that and no numbers there).
TEST_F(WaterDrawTest, UnderTheWaterTheWindowsReflectionMappingStaysFinite)
{
    const auto savedPolyList = pAPIDLLpolyListBasis;
    pAPIDLLpolyListBasis = recordWindowVertices;
    const auto reachFrom = [](float height) {
        CMini3D::setViewPosition(CVector(0.0f, height, 0.0f));
        CDisplayList list;
        list.reset();
        CDisplayListScene* const scene = list.getScene(0);
        scene->visibility.camera.position = CVector(0.0f, height, 0.0f);
        gWindowCoords.clear();
        gWater->render(list, scene);
        float reach = gWindowCoords.empty() ? NAN : 0.0f;
        for (const auto& uv : gWindowCoords) {
            reach = fmaxf(reach, fmaxf(fabsf(uv.first - 0.5f), fabsf(uv.second - 0.5f)));
            if (!std::isfinite(uv.first) || !std::isfinite(uv.second)) {
                return NAN;
            }
        }
        return reach;
    };
    const float above = reachFrom(3.0f);
    ASSERT_TRUE(std::isfinite(above));
    for (const float height : {-0.5f, -1.0f, -1.999f, -2.0f, -3.0f}) {
        EXPECT_LE(reachFrom(height), above) << height;
    }
    pAPIDLLpolyListBasis = savedPolyList;
    CMini3D::setViewPosition(CVector(0.0f, 10.0f, 0.0f));
}

// The still water and the detailed window map the reflection with one vertical scale: a point's height in
// the view, over its depth, times half the horizontal zoom, on a wide window as on a 4:3 one. The
// window's fixed 0.375 of the view frame's height (which carries the vertical zoom) agreed with the
// still water only at 4:3, so on 16:9 the reflection jumped where they meet.
TEST_F(WaterDrawTest, TheStillWaterAndTheWindowMapTheReflectionAlike)
{
    const auto savedPolyList = pAPIDLLpolyListBasis;
    pAPIDLLpolyListBasis = recordWindowVertices;
    const float savedX = CMini3D::zoomX;
    const float savedY = CMini3D::zoomY;
    // The still water's projective texture coordinate t/q of a world point.
    const auto stillV = [](const CVector& p) {
        const float* const m = CMini3D::worldToLightWithProjection4x4;
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float out[4] = {};
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                out[j] += in[i] * m[i * 4 + j];
            }
        }
        return out[1] / out[3];
    };
    float windowV[2] = {};
    float stillScale[2] = {};
    const float zooms[2][2] = {{1.0f, 4.0f / 3.0f}, {0.75f, 4.0f / 3.0f}};
    for (int i = 0; i < 2; ++i) {
        CMini3D::setZoomValues(zooms[i][0], zooms[i][1]);
        // The view's frame takes the zoom when it is set up again.
        CMini3D::setViewPosition(CVector(0.0f, 10.0f, 0.0f));
        CDisplayList list;
        list.reset();
        CDisplayListScene* const scene = list.getScene(0);
        scene->visibility.camera.position = CVector(0.0f, 10.0f, 0.0f);
        gWindowCoords.clear();
        gWater->render(list, scene);
        ASSERT_FALSE(gWindowCoords.empty());
        windowV[i] = gWindowCoords.back().second;
        // 100 ft ahead, 10 ft apart across the view's vertical.
        stillScale[i] = (stillV(CVector(0.0f, 10.0f, 100.0f)) - stillV(CVector(0.0f, 20.0f, 100.0f))) * 10.0f;
    }
    CMini3D::setZoomValues(savedX, savedY);
    CMini3D::setViewPosition(CVector(0.0f, 10.0f, 0.0f));
    pAPIDLLpolyListBasis = savedPolyList;
    EXPECT_NEAR(stillScale[0], 0.5f, 1e-4f);
    EXPECT_NEAR(stillScale[1], 0.375f, 1e-4f);
    // The window's mapped point is the same at both zooms, so its distance from the middle scales alike.
    EXPECT_NEAR((windowV[1] - 0.5f) / (windowV[0] - 0.5f), stillScale[1] / stillScale[0], 1e-4f);
}

// The still water's projected reflection is lit by no omni light, whatever one was set before it.
TEST_F(WaterDrawTest, TheStillWaterTakesNoOmniLightLeftBehind)
{
    gPortalSet.parameters.waterOpacity = 1.0f;
    // The grid lies 127.98 above its origin: here 200 below the camera, from 640 ahead on.
    CVector still(0.0f, -190.0f - 127.98f, 0.0f);
    gWater->renderStillWater(&still);
    const sdk::gx::Pixel plain = at(320, 300);
    ASSERT_FALSE(colourAt(320, 300, 0xFF0000)) << "the still water lies ahead, below the horizon";

    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CMini3D::setOmniLight(CVector(0.0f, -185.0f, 700.0f), 5.0f, 0x3FFFFFFFu);
    gWater->renderStillWater(&still);
    const sdk::gx::Pixel after = at(320, 300);
    EXPECT_EQ(after.r, plain.r);
    EXPECT_EQ(after.g, plain.g);
    EXPECT_EQ(after.b, plain.b);
}
