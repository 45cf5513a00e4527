// Drawing the set: the opaque node's colour pass on the GX back end, the nodes the set adds, and
// the passes that draw plain geometry.
#include "entity/actor.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/render_switches.h"
#include "render/sky_box.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "tools/lib/set/wdf_writer.h"
#include "tools/lib/tree/tree_writer.h"
#include "sdk/gx/gx_state.h"
#include "game/game.h"
#include "game/game_base.h"
#include "physics/physics.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"
#include "world/water.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A triangle facing the camera at depth 30, centred on (x, y).
SSetRenderPartDesc trianglePart(float x, float y, u16 colour, s32 partType, s16 material)
{
    SSetRenderPartDesc part;
    part.name = "part";
    part.materialIndex = material;
    part.partType = partType;
    part.mesh = buildSetMesh({{x - 3, y - 3, 30}, {x, y + 3, 30}, {x + 3, y - 3, 30}}, colour);
    return part;
}

SSetRoomDesc room(float x0, float x1)
{
    SSetRoomDesc desc;
    desc.name = "Room";
    const float box[6] = {x0, -40, 0, x1, 40, 60};
    std::copy(box, box + 6, desc.box);
    return desc;
}

// Screen x of a point at depth 30.
float screenX(float x)
{
    STVertex out;
    CMini3D::rotatePoint(CVector(x, 0, 30), &out);
    return out.sx;
}

// An actor that notes being offered to the display list; an unruly one leaves a frame pushed.
class COfferedActor : public CActor {
public:
    bool addToDisplayList(CDisplayList& list) override
    {
        ++offers;
        origin = CMini3D::getOrigin();
        if (unruly) {
            list.instance(CXForm());
        }
        return true;
    }
    void prepareRender(bool visible) override { prepared.push_back(visible); }

    int offers = 0;
    CVector origin;
    bool unruly = false;
    std::vector<bool> prepared;
};

class PortalSetRenderTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        startMaterialCache();
        writeTexture("grey.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF808080u));
        list.reset();
        list.masterClipVolume.numSlabs = 0;
        info = SDisplayListCallbackInfo();
        info.reset();
        info.displayList = &list;
        info.scene = list.getScene(0);
        info.scene->kind = CDisplayListScene::eKind_Main;
        info.renderPass = 0;
    }

    void TearDown() override
    {
        gPortalSet.unload();
        gPortalSet.parameters.setDefaults();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }

    // Two rooms side by side: a lit white unlit material (0), an alpha-blended one (1).
    SSetDesc twoRooms()
    {
        SSetDesc set;
        set.fogEnabled = 0;
        set.materials.push_back(buildInlineMaterialRecord(stockMaterial(1)));
        SMaterialDesc blended = stockMaterial(1);
        blended.blendMode = 8;
        // Inline materials are shared by their diffuse map's name.
        blended.diffuse[0] = "grey";
        set.materials.push_back(buildInlineMaterialRecord(blended));
        set.rooms = {room(-40, 0), room(0, 40)};
        set.rooms[0].lightmap = "grey";
        return set;
    }

    void load(const SSetDesc& desc)
    {
        const std::string bytes = buildSetFile(desc);
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);
        DynamicString setup;
        ASSERT_TRUE(gPortalSet.initScene(setup));
        for (int i = 0; i < gPortalSet.materialCount; ++i) {
            CStrList dependencies;
            ASSERT_TRUE(gPortalSet.materials[i]->cache(error, dependencies)) << static_cast<const char*>(error);
        }
        CPortalVisibility& seen = info.scene->visibility;
        seen.visibleRoomCount = 0;
        for (int r = 0; r < gPortalSet.roomCount; ++r) {
            list.roomSceneBits[r] = CDisplayList::kRoomInMainScene;
            seen.visibleRooms[seen.visibleRoomCount++] = r;
        }
        CMini3D::setValidStates();
        CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    }

    void drawOpaque()
    {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        CPortalSet::opaqueDisplayListCallback(&info);
    }

    int litAround(float x) { return litPixels(static_cast<int>(x) - 20, 200, static_cast<int>(x) + 20, 260); }

    static s32 whiteSlot()
    {
        const s32 kept = CMini3D::currentSlot[3];
        CMini3D::selectWhiteTexture(3);
        const s32 white = CMini3D::currentSlot[3];
        CMini3D::currentSlot[3] = kept;
        return white;
    }

    CDisplayList list;
    SDisplayListCallbackInfo info;
};

}  // namespace

TEST_F(PortalSetRenderTest, TheColourPassDrawsVisibleOpaquePartsWithTheirRoomsLightmaps)
{
    // Room 0: a vertex-lit part, a part hidden after loading, a blended part and a lightmapped part
    // (drawn through its second texture coordinates, which these packets lack, so only its lightmap
    // binding is looked at). Room 1: an always-lit part.
    SSetDesc desc = twoRooms();
    desc.rooms[0].renderParts = {trianglePart(-20, 0, 0xF800, 2, 0), trianglePart(-4, 0, 0xF800, 2, 0),
                                 trianglePart(-12, 0, 0x07E0, 2, 1), trianglePart(-30, 0, 0xF800, 1, 0)};
    desc.rooms[1].renderParts = {trianglePart(20, 0, 0x001F, 3, 0)};
    load(desc);
    gPortalSet.getRoom(0)->renderParts[1].flags |= CRenderPart::kFlagHidden;
    const float left = screenX(-20);
    const float right = screenX(20);

    drawOpaque();
    EXPECT_TRUE(colourAt(left, 240, 0xFF0000, 16));
    EXPECT_TRUE(colourAt(right, 240, 0x0000FF, 16));
    EXPECT_EQ(litAround(screenX(-4)), 0) << "a hidden part is absent";
    EXPECT_EQ(litAround(screenX(-12)), 0) << "a blended part is left to its own node";
    EXPECT_EQ(gPortalSet.drawnPartCount, 3);
    EXPECT_NE(CMini3D::currentSlot[3], whiteSlot()) << "room 0's lightmap on stage 3";
    EXPECT_EQ(gPortalSet.getRoom(0)->renderCountdown, 3);

    // A room without a lightmap is drawn over white; a room the scene does not see is not drawn.
    gPortalSet.getRoom(0)->lightmap.name[0] = '\0';
    list.roomSceneBits[1] = 0;
    drawOpaque();
    EXPECT_TRUE(colourAt(left, 240, 0xFF0000, 16));
    EXPECT_EQ(litAround(right), 0);
    EXPECT_EQ(CMini3D::currentSlot[3], whiteSlot());

    // Only lighting model 2 has a colour pass for the set.
    list.roomSceneBits[1] = CDisplayList::kRoomInMainScene;
    info.renderOptions.lightingModel = 3;
    drawOpaque();
    EXPECT_EQ(litPixels(0, 0, 639, 455), 0);
    info.renderOptions.lightingModel = 2;
    gRenderVertexLitSetGeometry = false;
    drawOpaque();
    gRenderVertexLitSetGeometry = true;
    EXPECT_EQ(litAround(left), 0);

    // The raw pass draws every drawable part of the seen rooms, whatever its material.
    info.renderPass = 11;
    drawOpaque();
    EXPECT_GT(litAround(left), 0);
    EXPECT_GT(litAround(right), 0);
    EXPECT_GT(litAround(screenX(-12)), 0);
    EXPECT_EQ(litAround(screenX(-4)), 0);
    info.renderOptions.lightingModel = 3;
    drawOpaque();
    EXPECT_EQ(litAround(left), 0) << "vertex-lit parts have no lighting mode outside model 2";
    EXPECT_GT(litAround(right), 0);
}

TEST_F(PortalSetRenderTest, TheSetAddsOneOpaqueNodeAndANodePerTransparentPart)
{
    SSetDesc desc = twoRooms();
    desc.rooms[0].renderParts = {trianglePart(-20, 0, 0xF800, 2, 0), trianglePart(-12, 0, 0x07E0, 2, 1),
                                 trianglePart(-4, 0, 0x07E0, 2, 1)};
    desc.rooms[1].renderParts = {trianglePart(20, 0, 0x07E0, 2, 1)};
    load(desc);
    gPortalSet.getRoom(0)->renderParts[2].flags |= CRenderPart::kFlagHidden;
    list.roomSceneBits[1] = CDisplayList::kRoomInShadowScene;
    gPortalSet.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 2);
    const CDisplayListNode* opaque = list.getNode(0);
    EXPECT_EQ(opaque->flags & ~CDisplayListNode::kFlagWorldSpace, 0x1025);
    EXPECT_EQ(opaque->sortBias, -10000.0f);
    const CDisplayListNode* transparent = list.getNode(1);
    EXPECT_EQ(transparent->flags & ~CDisplayListNode::kFlagWorldSpace, 0x22);
    EXPECT_EQ(transparent->room, 0);
    EXPECT_EQ(transparent->userData, &gPortalSet.getRoom(0)->renderParts[1]);
    EXPECT_NEAR(transparent->sortBias, -0.5f * CVector(6, 6, 0).length(), 1e-4f);

    // The transparent node draws its part; a material that turns opaque is drawn by the opaque node
    // alone.
    SDisplayListCallbackInfo partInfo = info;
    partInfo.node = list.getNode(1);
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    transparent->callback(&partInfo);
    EXPECT_GT(litAround(screenX(-12)), 0);
    gPortalSet.materials[1]->blendMode = 0;
    list.reset();
    list.masterClipVolume.numSlabs = 0;
    list.roomSceneBits[0] = CDisplayList::kRoomInMainScene;
    gPortalSet.addToDisplayList(list);
    EXPECT_EQ(list.getNodeCount(), 1);
    drawOpaque();
    EXPECT_GT(litAround(screenX(-12)), 0);

    gRenderSet = false;
    list.reset();
    gPortalSet.addToDisplayList(list);
    gRenderSet = true;
    EXPECT_EQ(list.getNodeCount(), 0);
}

TEST_F(PortalSetRenderTest, LitPartsKeepTheirLightContextsUntilTheSceneIsSetUpAgain)
{
    SSetDesc desc = twoRooms();
    // Lighting type 7 is lit part by part.
    desc.rooms[0].renderParts = {trianglePart(-20, 0, 0xF800, 7, 0), trianglePart(-4, 0, 0xF800, 7, 0)};
    // A blue lamp of room 0 that lights set geometry, in reach of the first part only.
    SSetLightDesc lamp;
    lamp.name = "lamp";
    lamp.position[0] = -20;
    lamp.position[2] = 25;
    lamp.color = 0x0000FF;
    lamp.innerFalloff = 0.0f;
    lamp.size[0] = lamp.size[1] = lamp.size[2] = 10.0f;
    lamp.flags[0] = 1;
    desc.lights.push_back(lamp);
    desc.rooms[0].lights = {0};
    load(desc);
    drawOpaque();
    EXPECT_GT(litAround(screenX(-20)), 0);
    EXPECT_EQ(gPortalSet.lightContextCount, 2);
    const SGen2SimpleLightContext* first = gPortalSet.getRoom(0)->renderParts[0].lightContext;
    ASSERT_NE(first, nullptr);
    // Each part's context is lit from its room: the room's ambient and the room's lights in reach.
    EXPECT_EQ(first->lightCount, 1);
    EXPECT_EQ(first->lights[0], static_cast<const CBasicLightInfo*>(&gPortalSet.lights[0]));
    EXPECT_FLOAT_EQ(first->ambient[0], 0.2f);
    const SGen2SimpleLightContext* second = gPortalSet.getRoom(0)->renderParts[1].lightContext;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->lightCount, 0);
    drawOpaque();
    EXPECT_EQ(gPortalSet.lightContextCount, 2);
    EXPECT_EQ(gPortalSet.getRoom(0)->renderParts[0].lightContext, first);
    DynamicString error;
    ASSERT_TRUE(gPortalSet.initScene(error));
    EXPECT_EQ(gPortalSet.lightContextCount, 0);
    EXPECT_EQ(gPortalSet.getRoom(0)->renderParts[0].lightContext, nullptr);
}

// A set scene gives the physics its level set and the debris world its contact group; the set's
// unload takes them away again.
TEST_F(PortalSetRenderTest, TheSceneBringsThePhysicsLevelSetAndUnloadingTakesItAway)
{
    load(twoRooms());
    EXPECT_TRUE(sceneInitted);
    ASSERT_NE(odeSetID, nullptr);
    EXPECT_NE(gPhysics->setContactGroup, nullptr);
    gPortalSet.unload();
    EXPECT_FALSE(sceneInitted);
    EXPECT_EQ(odeSetID, nullptr);
    EXPECT_EQ(gPhysics->setContactGroup, nullptr);
}

TEST_F(PortalSetRenderTest, MoreThanABatchOfPartsIsDrawnWhole)
{
    SSetDesc desc = twoRooms();
    for (int i = 0; i < 2049; ++i) {
        desc.rooms[0].renderParts.push_back(trianglePart(-20, 0, 0xF800, 2, 0));
    }
    load(desc);
    CMini3D::stats.reset();
    drawOpaque();
    EXPECT_EQ(CMini3D::stats.drawCalls, 2049u);
    EXPECT_EQ(gPortalSet.drawnPartCount, 2049);
}

// Drawing inside a box (the dynamic lights, node shadows) takes the rooms this frame's opaque pass drew:
// the frame step after a present counts each room's countdown down, so a room drawn a frame ago is
// left out.
TEST_F(PortalSetRenderTest, ABoxDrawsOnlyTheRoomsDrawnThisFrame)
{
    SSetDesc desc = twoRooms();
    desc.materials[0] = buildInlineMaterialRecord(stockMaterial(0));
    desc.rooms[0].renderParts = {trianglePart(-20, 0, 0xF800, 2, 0)};
    load(desc);
    CRoom& room = *gPortalSet.getRoom(0);
    const CBoundingBox3D box = room.box;
    const auto drawCallsInBox = [&box]() {
        CMini3D::stats.reset();
        gPortalSet.renderSetWithinBox(box, false);
        return CMini3D::stats.drawCalls;
    };
    CGame game;
    drawOpaque();
    EXPECT_EQ(drawCallsInBox(), 1u);
    game.simStuffThatCannotRunParallelWithRendering();
    EXPECT_EQ(room.renderCountdown, 2);
    EXPECT_EQ(drawCallsInBox(), 0u) << "drawn a frame ago";
    for (int frame = 0; frame < 3; ++frame) {
        game.simStuffThatCannotRunParallelWithRendering();
    }
    EXPECT_EQ(room.renderCountdown, 0) << "the count stops at 0";
    drawOpaque();
    EXPECT_EQ(drawCallsInBox(), 1u);

    // A thread that may not draw leaves the countdowns alone.
    OSThread* const owner = CMini3D::currentOwnerThread;
    CMini3D::currentOwnerThread = nullptr;
    game.simStuffThatCannotRunParallelWithRendering();
    CMini3D::currentOwnerThread = owner;
    EXPECT_EQ(room.renderCountdown, 3);
}

// The rooms a box touches are those the BSP gives it, not those whose boxes it meets.
TEST_F(PortalSetRenderTest, ABoxFindsItsRoomsThroughTheBsp)
{
    SSetDesc desc = twoRooms();
    desc.materials[0] = buildInlineMaterialRecord(stockMaterial(0));
    desc.rooms[0].renderParts = {trianglePart(-10, 0, 0xF800, 2, 0)};
    // Room 0 holds only what lies behind x = -20, though its box reaches to 0.
    SSetBspNodeDesc split;
    split.distance = -20.0f;
    split.front = 1;
    split.back = 2;
    SSetBspNodeDesc roomOne;
    roomOne.room = 1;
    SSetBspNodeDesc roomZero;
    roomZero.room = 0;
    desc.bsp = {split, roomOne, roomZero};
    load(desc);
    drawOpaque();
    const auto drawCallsInBox = [](float x0, float x1) {
        CMini3D::stats.reset();
        gPortalSet.renderSetWithinBox(CBoundingBox3D(CVector(x0, -5, 25), CVector(x1, 5, 35)), false);
        return CMini3D::stats.drawCalls;
    };
    EXPECT_EQ(drawCallsInBox(-14, -6), 0u) << "in room 1 by the BSP";
    EXPECT_EQ(drawCallsInBox(-24, -6), 1u) << "across the plane, room 0 too";
}

// Any collision view adds the box trees of the rooms the main scene sees.
TEST_F(PortalSetRenderTest, CollisionViewsAddTheTreesOfTheSeenRooms)
{
    SSetDesc desc = twoRooms();
    for (int r = 0; r < 2; ++r) {
        SSetCollisionPartDesc part;
        part.name = "floor";
        const float x = r == 0 ? -20.0f : 20.0f;
        const float box[6] = {x, 0, 30, x + 1, 1, 30};
        std::copy(box, box + 6, part.box);
        desc.rooms[r].collisionParts = {part};
        STreeTriangle triangle;
        triangle.corners[0] = {x, 0, 30};
        triangle.corners[1] = {x + 1, 0, 30};
        triangle.corners[2] = {x, 1, 30};
        desc.rooms[r].tree = buildTree({triangle});
    }
    load(desc);
    CPortalVisibility& seen = list.getScene(0)->visibility;
    seen.visibleRoomCount = 1;
    seen.visibleRooms[0] = 1;
    struct SCase {
        s32 mode;
        int nodes;
    } const cases[] = {{0, 1}, {1, 1}, {2, 2}};
    for (const SCase& c : cases) {
        list.reset();
        list.masterClipVolume.numSlabs = 0;
        list.renderOptions.collisionGeometryMode = c.mode;
        gPortalSet.addToDisplayList(list);
        ASSERT_EQ(list.getNodeCount(), c.nodes) << c.mode;
        if (c.mode != 0) {
            const CDisplayListNode* const tree = list.getNode(list.getNodeCount() - 1);
            EXPECT_NEAR(tree->centre.x, 20.5f, 1e-4f) << "room 1's tree, mode " << c.mode;
        }
    }
}

// A transparent part lit in mode 0 draws with the blend its node was called with.
TEST_F(PortalSetRenderTest, AModeZeroTransparentPartKeepsItsNodesBlend)
{
    SSetDesc desc = twoRooms();
    desc.rooms[0].renderParts = {trianglePart(-12, 0, 0x07E0, 7, 1)};
    load(desc);
    gPortalSet.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 2);
    SDisplayListCallbackInfo partInfo = info;
    partInfo.node = list.getNode(1);
    // The depth blend draws through a depth ramp on its own texture coordinates.
    const EMultiTextureBlend blends[2] = {0x2C, partInfo.setBlendModes[4]};
    sdk::gx::TexGen drawn[2];
    for (int i = 0; i < 2; ++i) {
        CMini3D::setMultiTextureBlend(blends[i]);
        partInfo.node->callback(&partInfo);
        drawn[i] = sdk::gx::state().texGens[0];
        EXPECT_EQ(CMini3D::mtb, blends[i]);
    }
    EXPECT_TRUE(drawn[0].type != drawn[1].type || drawn[0].source != drawn[1].source ||
                drawn[0].matrix != drawn[1].matrix || drawn[0].postMatrix != drawn[1].postMatrix);
}

// A square facing the camera at depth 30 between x0 and x1, its texture across it once; its
// vertices carry colours or second (lightmap) coordinates that run across it as well.
SSetRenderPartDesc texturedSquare(float x0, float x1, s32 partType, const SPacketLayout& layout, u16 colour)
{
    const float corners[4][2] = {{x0, -5}, {x0, 5}, {x1, 5}, {x1, -5}};
    std::vector<SPacketFullVertex> vertices;
    for (const int c : {0, 1, 2, 0, 2, 3}) {
        SPacketFullVertex v;
        v.position = {corners[c][0], corners[c][1], 30};
        v.normal = {0, 0, -1};
        v.rgb565 = colour;
        v.uv[0] = c >= 2 ? 1.0f : 0.0f;
        v.uv[1] = c == 1 || c == 2 ? 0.0f : 1.0f;
        v.uv1[0] = v.uv[0];
        v.uv1[1] = v.uv[1];
        vertices.push_back(v);
    }
    SSetRenderPartDesc part;
    part.name = "square";
    part.materialIndex = 0;
    part.partType = partType;
    part.mesh = buildSetMesh(vertices, layout);
    return part;
}

TEST_F(PortalSetRenderTest, PacketsCarryTextureCoordinatesNormalsColoursAndLightmapCoordinates)
{
    // Left half 0xC08040, right half 0x4080C0; the lightmap white on the left, mid-grey on the right.
    STexDesc halves = solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFC08040u);
    STexDesc lightmap = solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu);
    for (int i = 0; i < 64; ++i) {
        if (i % 8 >= 4) {
            halves.texels[static_cast<size_t>(i)] = 0xFF4080C0u;
            lightmap.texels[static_cast<size_t>(i)] = 0xFF808080u;
        }
    }
    writeTexture("halves.tex", halves);
    writeTexture("lightmap.tex", lightmap);
    SSetDesc desc;
    desc.fogEnabled = 0;
    SMaterialDesc material = stockMaterial(0);
    material.diffuse[0] = "halves";
    desc.materials.push_back(buildInlineMaterialRecord(material));
    desc.rooms = {room(-40, 40)};
    desc.rooms[0].lightmap = "lightmap";
    SPacketLayout vertexLit;
    vertexLit.normals = true;
    SPacketLayout lightmapped;
    lightmapped.colours = false;
    lightmapped.secondCoords = true;
    // Vertex-lit at full and at half light (the set doubles vertex colours), and lightmapped.
    desc.rooms[0].renderParts = {texturedSquare(-20, -12, 2, vertexLit, 0x8410),
                                 texturedSquare(-4, 4, 2, vertexLit, 0x4208),
                                 texturedSquare(12, 20, 1, lightmapped, 0)};
    load(desc);
    drawOpaque();
    EXPECT_TRUE(colourAt(screenX(-18), 240, 0xC08040, 12));
    EXPECT_TRUE(colourAt(screenX(-14), 240, 0x4080C0, 12));
    EXPECT_TRUE(colourAt(screenX(-2), 240, 0x604020, 8));
    EXPECT_TRUE(colourAt(screenX(2), 240, 0x204060, 8));
    // The lightmap's white doubles the texture, its mid-grey leaves it as it is.
    EXPECT_TRUE(colourAt(screenX(14), 240, 0xFFFF80, 8));
    EXPECT_TRUE(colourAt(screenX(18), 240, 0x4080C0, 12));
}

TEST_F(PortalSetRenderTest, TheSkyOfTheSeenRoomIsDrawnBehindTheRoomWithTheWaterOverIt)
{
    SSetDesc desc = twoRooms();
    desc.rooms[1].outdoor = true;
    desc.rooms[1].skyGroup = 2;
    desc.rooms[1].renderParts = {trianglePart(0, 0, 0x001F, 3, 0)};
    // A white billboard straight ahead, wider than the room's part.
    SSkyLayerDesc billboard;
    billboard.kind = 2;
    billboard.texture = "white";
    billboard.halfSize[0] = 30.0f;
    billboard.halfSize[1] = 30.0f;
    desc.sky.layers = {billboard};
    desc.sky.groups[0] = 2;
    load(desc);
    gPortalSet.setFog(0, 255, 0, 100.0f, 500.0f, 1.0f, 0.0f);
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(gSkyBox->cache(error, dependencies)) << static_cast<const char*>(error);

    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, true);
    CPortalSet::opaqueDisplayListCallback(&info);
    EXPECT_TRUE(colourAt(screenX(0), 240, 0x0000FF, 16)) << "the room in front";
    EXPECT_TRUE(colourAt(screenX(0) + 60, 240, 0xFFFFFF)) << "the sky behind it";
    EXPECT_TRUE(colourAt(20, 20, 0xFF0000)) << "an opaque sky needs no clear";

    // Without the sky, or when no seen room shows it, the plain clear.
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, false);
    EXPECT_TRUE(colourAt(screenX(0) + 60, 240, 0x000000));
    list.roomSceneBits[1] = 0;
    gPortalSet.parameters.fogEnabled = true;
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CMini3D::setFog(0, 0, 255, 10.0f, 100.0f, 1.0f);
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_TRUE(colourAt(screenX(0) + 60, 240, 0x0000FF)) << "the fog clear";
    gPortalSet.fogSwitch2 = false;
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_TRUE(colourAt(screenX(0) + 60, 240, 0x000000)) << "the second fog switch turns the fog clear off";
    gPortalSet.fogSwitch2 = true;
    list.roomSceneBits[1] = CDisplayList::kRoomInMainScene;
    gPortalSet.parameters.fogEnabled = false;

    // An outdoor room over half-clear water lays the water plane over the sky, below the horizon.
    SWaterFileDesc flat;
    const std::string water = buildWaterFile(flat);
    CInStreamMemory in(water.data(), static_cast<int>(water.size()));
    ASSERT_TRUE(gWater->loadBinary(in, error));
    gPortalSet.parameters.waterEnabled = true;
    gPortalSet.parameters.waterOpacity = 0.5f;
    gWater->setHeight(-10.0f, 0.0f);
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_TRUE(colourAt(320, 450, 0x00FF00)) << "the plane in the fog colour";
    EXPECT_TRUE(colourAt(screenX(0) + 60, 240, 0xFFFFFF));
    gPortalSet.parameters.waterOpacity = 1.0f;
    sdk::gx::fillEfb({255, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_FALSE(colourAt(320, 450, 0x00FF00)) << "opaque water is drawn by itself";
}

TEST_F(PortalSetRenderTest, TheSkyIsThatOfTheFirstSkyRoomTheScenesVisibilityReached)
{
    // Two outdoor rooms with skies of their own: a white billboard for room 0's group 2, a grey one for
    // room 1's group 3.
    SSetDesc desc = twoRooms();
    desc.rooms[0].outdoor = true;
    desc.rooms[0].skyGroup = 2;
    desc.rooms[1].outdoor = true;
    desc.rooms[1].skyGroup = 3;
    SSkyLayerDesc billboard;
    billboard.kind = 2;
    billboard.texture = "white";
    billboard.halfSize[0] = 30.0f;
    billboard.halfSize[1] = 30.0f;
    SSkyLayerDesc greyBillboard = billboard;
    greyBillboard.texture = "grey";
    desc.sky.layers = {billboard, greyBillboard};
    desc.sky.groups[0] = 2;
    desc.sky.groups[1] = 3;
    load(desc);
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(gSkyBox->cache(error, dependencies)) << static_cast<const char*>(error);

    // The camera stands in room 1: the flood reached it first, though the set lists it second.
    CPortalVisibility& seen = info.scene->visibility;
    seen.visibleRooms[0] = 1;
    seen.visibleRooms[1] = 0;
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_TRUE(colourAt(320, 240, 0x808080, 8)) << "room 1's grey sky";

    seen.visibleRooms[0] = 0;
    seen.visibleRooms[1] = 1;
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    CPortalSet::clearDisplayList(&info, true);
    EXPECT_TRUE(colourAt(320, 240, 0xFFFFFF)) << "room 0's white sky";
}

TEST_F(PortalSetRenderTest, DoorwaysGetDebugNodesWhenShown)
{
    SSetDesc desc = twoRooms();
    desc.doorways.resize(1);
    desc.doorways[0].outline = {{0, -5, 25}, {0, 5, 25}, {0, 5, 35}, {0, -5, 35}};
    desc.doorways[0].rooms[0] = 0;
    desc.doorways[0].rooms[1] = 1;
    load(desc);
    gPortalSet.addToDisplayList(list);
    const int withoutDoorways = list.getNodeCount();
    list.reset();
    list.masterClipVolume.numSlabs = 0;
    list.renderOptions.showDoorways = true;
    gPortalSet.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), withoutDoorways + 1);
    const CDisplayListNode* node = list.getNode(list.getNodeCount() - 1);
    EXPECT_EQ(node->flags & ~CDisplayListNode::kFlagWorldSpace, 0x52);
    EXPECT_EQ(node->userData, &gPortalSet.doorways[0]);
    EXPECT_EQ(list.instanceDepth, 0);
    // A flat doorway is a proper one; only a degenerate outline is crossed out.
    CBoundingBox3D box;
    gPortalSet.doorways[0].getBoundingBox(&box, nullptr);
    EXPECT_FALSE(gPortalSet.doorways[0].isDegenerate(box));
    EXPECT_TRUE(gPortalSet.doorways[0].isDegenerate(CBoundingBox3D(CVector(0, 0, 0), CVector(0.1f, 0.1f, 4))));
    EXPECT_TRUE(gPortalSet.doorways[0].isDegenerate(CBoundingBox3D(CVector(0, 0, 0), CVector(4, 4, 4))));
}

TEST_F(PortalSetRenderTest, ActorsInPotentiallyVisibleRoomsOrIgnoringRoomsAreOfferedAndMustBalanceTheStack)
{
    load(twoRooms());
    CGameBase game;
    CDisplayListScene& main = *list.getScene(0);
    // Room 1 may be seen but is not in the portal flood's list; room 0 is neither.
    main.visibility.visibleRoomCount = 0;
    main.visibility.potentiallyVisibleCount = 1;
    main.visibility.potentiallyVisible[0] = 1;
    COfferedActor maybeSeen;
    COfferedActor hidden;
    COfferedActor anywhere;
    COfferedActor* const actors[3] = {&maybeSeen, &hidden, &anywhere};
    const s32 rooms[3] = {1, 0, -1};
    for (int i = 0; i < 3; ++i) {
        actors[i]->flags = kActorFlagDrawn | kActorFlagAlwaysDrawn;
        actors[i]->room = rooms[i];
        game.renderSet[game.renderSetCount++] = actors[i];
    }
    anywhere.flags |= kActorFlagDrawnInAnyRoom;
    // Actors add their nodes in world coordinates, whatever origin the last drawing left.
    CMini3D::setOrigin(CVector(5.0f, 6.0f, 7.0f));
    gPortalSet.addToDisplayList(list);
    EXPECT_EQ(maybeSeen.offers, 1) << "potentially, not portally, visible";
    EXPECT_EQ(maybeSeen.origin, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(hidden.offers, 0);
    EXPECT_EQ(anywhere.offers, 1) << "an actor that ignores rooms";
    EXPECT_EQ(maybeSeen.prepared, std::vector<bool>{true});
    EXPECT_TRUE(hidden.prepared.empty()) << "never seen, so never told it went out of sight";
    main.visibility.potentiallyVisibleCount = 0;
    gPortalSet.addToDisplayList(list);
    EXPECT_EQ(maybeSeen.prepared, (std::vector<bool>{true, false}));

    COfferedActor unruly;
    unruly.setName("Unruly");
    unruly.unruly = true;
    unruly.flags = kActorFlagDrawn | kActorFlagAlwaysDrawn | kActorFlagDrawnInAnyRoom;
    game.renderSet[game.renderSetCount++] = &unruly;
    EXPECT_DEATH(gPortalSet.addToDisplayList(list), "Actor 'Unruly' left display list stack unbalanced");
    game.renderSetCount = 0;
}

TEST_F(PortalSetRenderTest, AFlyingBreakerPieceIsDrawnThroughItsDisplacement)
{
    SSetDesc desc = twoRooms();
    desc.rooms[0].renderParts = {trianglePart(-20, 0, 0xF800, 2, 0)};
    SBreakerDesc pane;
    pane.name = "Pane";
    pane.parts.resize(1);
    pane.parts[0].kind = SBreakerLogicalPart::kPiece;
    pane.entries = {{0, 0, 0}};
    desc.breakers = {buildBreakerBlock(pane)};
    load(desc);
    CBreaker& breaker = gPortalSet.breakers[0];
    drawOpaque();
    EXPECT_TRUE(colourAt(screenX(-20), 240, 0xFF0000, 16)) << "in place";

    // Broken off and carried 30 feet along x: drawn there and no longer in its place.
    breaker.currentDamage = 10.0f;
    SBreakerLogicalPart& piece = breaker.parts[0];
    piece.state = SBreakerLogicalPart::kFlying;
    piece.transform.identity();
    piece.transform.setTranslation(CVector(30, 0, 0));
    breaker.setPartStatus();
    drawOpaque();
    EXPECT_EQ(litAround(screenX(-20)), 0);
    EXPECT_TRUE(colourAt(screenX(10), 240, 0xFF0000, 16));
}

TEST_F(PortalSetRenderTest, ATransparentBrushIsDrawnAtItsInstance)
{
    SSetDesc desc = twoRooms();
    desc.brushMeshes.push_back(buildSetMesh({{-3, -3, 0}, {0, 3, 0}, {3, -3, 0}}, 0x07E0));
    SSetBrushInstanceDesc instance;
    instance.position[0] = -12.0f;
    instance.position[2] = 30.0f;
    desc.brushInstances.push_back(instance);
    SSetRenderPartDesc brush;
    brush.name = "glass";
    brush.flags = 0x20000;
    brush.brushInstance = 0;
    brush.materialIndex = 1;
    brush.partType = 2;
    desc.rooms[0].renderParts = {brush};
    load(desc);
    gPortalSet.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 2);
    // The node holds the brush's frame, and its box is the brush's, so the view places and culls it
    // as any other node.
    const CDisplayListNode& node = *list.getNode(1);
    ASSERT_EQ(node.flags & CDisplayListNode::kFlagWorldSpace, 0);
    EXPECT_EQ(node.origin, CVector(-12, 0, 30));
    EXPECT_EQ(node.centre, CVector(-12, 0, 30));
    EXPECT_EQ(node.halfExtents, CVector(3, 3, 0));
    SDisplayListCallbackInfo partInfo = info;
    partInfo.node = list.getNode(1);
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    CMini3D::setOriginAndInstance(node.origin, node.orientation);
    node.callback(&partInfo);
    CMini3D::instanceRestore();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    EXPECT_GT(litAround(screenX(-12)), 0);
    EXPECT_EQ(litAround(screenX(12)), 0);
}
