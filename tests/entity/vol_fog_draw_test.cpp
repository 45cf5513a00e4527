// Volumetric fog on the display list and the graphics stand-in: one node with the puffs' copies in the
// main scene only, the puffs drawn far to near in batches that fit the vertex buffer, their corners
// mirrored and turned by the seed, nothing in a mirror's scene, and one puff's pixels.
#include "entity/vol_fog.h"

#include "foundation/core/console_os.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/vertex_desc.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/render_fixture.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Feeds puffs to the fog's drawing callback on a render fixture and checks the node, the draw
// counts, the corners and the pixels that come out. Most checks go through draw(), which fills the
// fixture's vectors, points the render data at them and calls the callback with a node on the
// stack, with no display list between. The node test instead builds a real fog and adds it to a
// list. Scratch memory and the render states must be up before a draw.
class VolFogDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
        CMini3D::setLightEnable(0);
    }

    void TearDown() override
    {
        // The node test switches this global off for a while, so it is put back here and cannot
        // leak into later tests.
        gRenderVolFog = true;
        // Taken down in the reverse order of SetUp: scratch memory was started on top of the
        // render fixture.
        killScratchMemory();
        RenderTest::TearDown();
    }

    // A node over puffs given directly, drawn in the scene.
    void draw(std::vector<CVector> positions, std::vector<int> seeds, std::vector<u32> colors, float size,
              CDisplayListScene* scene)
    {
        // The vectors are moved into members because the render data holds bare pointers: they
        // must outlive the call, as the sorting test reads data.positions afterwards.
        puffs = std::move(positions);
        puffSeeds = std::move(seeds);
        puffColors = std::move(colors);
        data.fog = nullptr;
        data.material = nullptr;
        data.texture = textured ? &white : nullptr;
        // The count comes from the positions alone, so the seeds and colours must hold as many
        // entries.
        data.pieceCount = static_cast<int>(puffs.size());
        data.pieceSize = size;
        data.positions = puffs.data();
        data.seeds = puffSeeds.data();
        data.colors = puffColors.data();
        CDisplayListNode node;
        node.userData = &data;
        SDisplayListCallbackInfo info;
        info.node = &node;
        info.scene = scene;
        CVolFog::displayListCallback(&info);
    }

    SVolFogRenderData data;
    // What the node's data points at, sorted in place by the drawing.
    std::vector<CVector> puffs;
    std::vector<int> puffSeeds;
    std::vector<u32> puffColors;
    textureStruct white;
    bool textured = false;
};

TEST_F(VolFogDrawTest, TheFogAddsOneNodeWithItsPuffsInTheMainSceneOnly)
{
    // A fixed seed gives setupPuffs the same puffs on each run.
    gRandomNumber = 3;
    CVolFog fog;
    fog.setupPuffs();
    CDisplayList list;
    list.reset();
    ASSERT_TRUE(fog.addToDisplayList(list));
    ASSERT_EQ(list.getNodeCount(), 1);
    const CDisplayListNode* const node = list.getNode(0);
    EXPECT_EQ(node->sortBias, CVolFog::kNodeSortBias);
    EXPECT_EQ(node->callback, &CVolFog::displayListCallback);
    const SVolFogRenderData* const data = static_cast<const SVolFogRenderData*>(node->userData);
    EXPECT_EQ(data->fog, &fog);
    EXPECT_EQ(data->texture, &fog.fogTex);
    EXPECT_EQ(data->material, nullptr);
    ASSERT_EQ(data->pieceCount, 50);
    EXPECT_EQ(data->pieceSize, 10.0f);
    // The node carries copies, so they are compared by value with the fog's own arrays; the
    // colours must equal what puffColor gives for the same position.
    for (int i = 0; i < data->pieceCount; ++i) {
        EXPECT_EQ(data->positions[i].y, fog.positions[static_cast<size_t>(i)].y);
        EXPECT_EQ(data->seeds[i], fog.seeds[static_cast<size_t>(i)]);
        EXPECT_EQ(data->colors[i], fog.puffColor(fog.positions[static_cast<size_t>(i)]));
    }
    EXPECT_TRUE(fog.wasVisible(1)) << "seen this frame, so it drifts";
    // The header, positions, seeds and colours form one arena block. Measuring from its start to
    // just past the 50th colour and finding exactly the arena's used bytes shows that nothing else
    // was allocated.
    EXPECT_EQ(reinterpret_cast<const char*>(data->colors + 50) - reinterpret_cast<const char*>(data),
              list.getArenaUsed()) << "the block ends with the colours";

    gRenderVolFog = false;
    list.reset();
    EXPECT_FALSE(fog.addToDisplayList(list));
    gRenderVolFog = true;
    // The fog is switched on again first, so this refusal can come from the volume alone: the box
    // from 100 to 110 lies far from the puffs around the origin.
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(100, 100, 100), CVector(110, 110, 110)));
    EXPECT_FALSE(fog.addToDisplayList(list));
    EXPECT_EQ(list.getNodeCount(), 0);
}

TEST_F(VolFogDrawTest, SeedsMirrorAndTurnThePuffsTexture)
{
    CVolFog fog;
    fog.setupPuffs();
    const CVector p(1.0f, 2.0f, 3.0f);
    const CVector right(2.0f, 0.0f, 0.0f);
    const CVector up(0.0f, 2.0f, 0.0f);
    // One rotation step: a full turn divided by 32.
    const float turn = 6.2831853f / 32.0f;
    // Seed 6: x kept, y mirrored, rotation index 1. Seed 0: neither, no rotation.
    const struct {
        int seed;
        float my;
        // Bit 0 mirrors x, bit 1 mirrors y and the bits above pick the rotation. 1 + 4 * 33 is
        // 133: bit 0 set, bit 1 clear, and index 33 wraps at 32 to 1, the same turn as seed 6.
        float angle;
    } cases[] = {{6, -1.0f, turn}, {0, 1.0f, 0.0f}, {1 + 4 * 33, 1.0f, turn}};
    static const float corners[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    for (const auto& c : cases) {
        SD3DLVertex quad[4];
        CVolFog::puffQuad(p, c.seed, right, up, 0x80FFFFFFu, quad);
        const float mx = (c.seed & 1) != 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) {
            const float a = corners[k][0];
            const float b = corners[k][1];
            // right and up are 2 long, so each corner lies 2 units from the centre along each
            // axis, with the mirroring applied to the position.
            EXPECT_NEAR(quad[k].x, p.x + 2.0f * a * mx, 1e-5f) << c.seed << " " << k;
            EXPECT_NEAR(quad[k].y, p.y + 2.0f * b * c.my, 1e-5f) << c.seed << " " << k;
            EXPECT_EQ(quad[k].z, p.z);
            // The texture coordinates turn the unmirrored corner about the texture's middle.
            // Without rotation, corner (1, -1) gives u 1.207 and v -0.207, so they reach past the
            // 0 to 1 range.
            EXPECT_NEAR(quad[k].u, 0.5f + 0.707f * (a * cosf(c.angle) - b * sinf(c.angle)), 1e-5f);
            EXPECT_NEAR(quad[k].v, 0.5f + 0.707f * (a * sinf(c.angle) + b * cosf(c.angle)), 1e-5f);
            EXPECT_EQ(quad[k].color, 0x80FFFFFFu);
        }
    }
}

TEST_F(VolFogDrawTest, PuffsAreSortedFarToNearAndSentInBatchesButNotInAMirrorScene)
{
    std::vector<CVector> positions;
    for (int i = 0; i < 3000; ++i) {
        // Behind the camera, so nothing reaches the frame buffer; the depths are all different.
        positions.push_back(CVector(0.0f, 0.0f, -10.0f - static_cast<float>((i * 7) % 3000)));
    }
    CMini3D::stats.reset();
    draw(positions, std::vector<int>(3000, 0), std::vector<u32>(3000, 0xFFFFFFFFu), 1.0f, nullptr);
    EXPECT_EQ(CMini3D::stats.drawCalls, 2u) << "2047 quads, then 953";
    EXPECT_EQ(CMini3D::stats.polygons, 3000u);
    for (int i = 1; i < 3000; ++i) {
        // The order goes by signed depth, not by distance: behind the camera, -10 comes before
        // -3009.
        ASSERT_GT(data.positions[i - 1].z, data.positions[i].z) << "the farthest first, at " << i;
    }

    CDisplayListScene* const mirrorScene = new CDisplayListScene;
    mirrorScene->reset();
    int gizmo = 0;
    // Any non-null pointer serves to mark the scene as a mirror's, so the address of an int will
    // do.
    mirrorScene->mirror = &gizmo;
    CMini3D::stats.reset();
    draw(positions, std::vector<int>(3000, 0), std::vector<u32>(3000, 0xFFFFFFFFu), 1.0f, mirrorScene);
    EXPECT_EQ(CMini3D::stats.drawCalls, 0u);
    delete mirrorScene;
}

TEST_F(VolFogDrawTest, APuffAtFullOpacityCoversItsSquareInItsColour)
{
    // An opaque white texture leaves the puff's own colour unchanged, so the pixel can be compared
    // exactly with green.
    writeTexture("puff.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    white.setName("puff.tga");
    String error;
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&white, error, warnings)) << static_cast<const char*>(error);
    textured = true;
    const CVector centre(0.0f, 0.0f, 20.0f);
    draw({centre}, {0}, {0xFF00FF00u}, 2.0f, nullptr);
    STVertex at;
    CMini3D::rotatePoint(centre, &at);
    EXPECT_TRUE(colourAt(at.sx, at.sy, 0x00FF00));
    STVertex corner;
    // 3 units off in both x and y is beyond a puff of size 2, so the background must still show.
    CMini3D::rotatePoint(centre + CVector(3.0f, 3.0f, 0.0f), &corner);
    EXPECT_TRUE(colourAt(corner.sx, corner.sy, 0x000000)) << "outside the quad";
}

TEST(VolFogGlobalsTest, TheFogTypesAreExported)
{
    // The machine has to run before initClass, which puts the exports into it.
    TalvoVirtualMachine::init();
    VolFogGlobals::initClass();
    const struct {
        const char* key;
        s32 value;
    } expected[] = {{"EVolFogType eVolFogBillboard", 0}, {"EVolFogType eVolFogPlanar", 1},
                    {"EVolFogType eVolFogTypeMax", 2}};
    for (const auto& entry : expected) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(entry.key);
        ASSERT_NE(found, nullptr) << entry.key;
        EXPECT_EQ(found->value, entry.value);
    }
    TalvoVirtualMachine::kill();
}

}  // namespace
