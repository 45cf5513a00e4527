// Lighting from a loaded set: the light contexts of nodes and set parts (room ambient, the moon with
// its shadow ray, lighting probes, room lights), the base view's list of visible lights and rooms, and
// lit geometry on the GX back end.
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "tests/render/render_fixture.h"
#include "foundation/strings/str_list.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <cmath>
#include <string>

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// A ten-foot cube of a room at x0 with a floor the queries know, and a ceiling over its first half
// when asked.
SSetRoomDesc litRoom(const char* name, float x0, bool outdoor, bool halfCeiling)
{
    SSetRoomDesc room;
    room.name = name;
    room.outdoor = outdoor;
    const float box[6] = {x0, 0, 0, x0 + 10, 10, 10};
    std::copy(box, box + 6, room.box);
    SSetCollisionPartDesc part;
    part.name = "shell";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    STreeTriangle floorA;
    floorA.corners[0] = {x0, 0, 0};
    floorA.corners[1] = {x0, 0, 10};
    floorA.corners[2] = {x0 + 10, 0, 0};
    std::vector<STreeTriangle> triangles = {floorA};
    if (halfCeiling) {
        STreeTriangle a;
        a.corners[0] = {x0, 9, 0};
        a.corners[1] = {x0 + 5, 9, 0};
        a.corners[2] = {x0, 9, 10};
        STreeTriangle b;
        b.corners[0] = {x0 + 5, 9, 0};
        b.corners[1] = {x0 + 5, 9, 10};
        b.corners[2] = {x0, 9, 10};
        triangles.push_back(a);
        triangles.push_back(b);
    }
    room.tree = buildTree(triangles);
    return room;
}

// An omni light whose range is size x sqrt(3) / 2.
SSetLightDesc omniLight(const char* name, float x, float y, float z, u32 colour, float size)
{
    SSetLightDesc light;
    light.name = name;
    light.position[0] = x;
    light.position[1] = y;
    light.position[2] = z;
    light.color = colour;
    light.innerFalloff = 0.0f;
    for (float& side : light.size) {
        side = size;
    }
    light.flags[0] = 1;
    light.flags[2] = 1;
    return light;
}

// Room 0 indoors, room 1 outdoors with a ceiling over its first half, room 2 indoors; a red omni
// light in room 0 and a spot in room 0 facing +x that lights only set geometry; a moon straight
// down.
SSetDesc threeLitRooms()
{
    SSetDesc set;
    set.ambient[0] = set.ambient[1] = set.ambient[2] = 0.2f;
    set.moonAmbient[2] = 0.5f;
    set.fogEnabled = 0;
    set.rooms = {litRoom("hall", 0, false, false), litRoom("yard", 10, true, true), litRoom("cellar", 20, false, false)};
    set.rooms[0].adjacentRooms = {1};
    set.rooms[1].adjacentRooms = {0, 2};
    set.rooms[2].adjacentRooms = {1};
    set.rooms[0].adjacency = {1};
    set.rooms[1].adjacency = {0, 2};
    set.rooms[0].lights = {0, 1};
    set.rooms[1].lights = {0};
    set.rooms[2].lights = {2};
    set.lights.push_back(omniLight("red", 5, 5, 5, 0xFF0000, 8.0f));
    SSetLightDesc spot = omniLight("spot", 1, 5, 5, 0x00FF00, 10.0f);
    spot.lightType = 0;
    spot.angles[1] = kQuarterTurn;
    spot.size[0] = spot.size[1] = 20.0f;
    spot.flags[2] = 0;
    set.lights.push_back(spot);
    set.lights.push_back(omniLight("cellar lamp", 25, 5, 5, 0x0000FF, 4.0f));
    return set;
}

class SetLightingTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (gScratchMemory == nullptr) {
            initScratchMemory();
        }
        gDynamicLightQueue->reset();
        list.reset();
        list.renderOptions.setDefaults();
    }

    void TearDown() override
    {
        gPortalSet.unload();
        gDynamicLightQueue->reset();
        RenderTest::TearDown();
    }

    void load(const SSetDesc& desc)
    {
        const std::string bytes = buildSetFile(desc);
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);
        ASSERT_TRUE(gPortalSet.initScene(error));
    }

    SGen2SimpleLightContext lightsAt(const CVector& p, bool setGeometry)
    {
        SGen2SimpleLightContext context = {};
        context.setup(p, 0.5f, gPortalSet.findRoomForPoint(p), list, setGeometry, false);
        return context;
    }

    const CBasicLightInfo* moon() const { return &list.outdoorLight.lights[0].light; }

    CDisplayList list;
};

}  // namespace

TEST_F(SetLightingTest, ContextsTakeTheRoomsAmbientLightsAndTheMoonWhereItIsNotShaded)
{
    load(threeLitRooms());
    ASSERT_EQ(gPortalSet.findRoomForPoint(CVector(5, 5, 5)), 0);
    ASSERT_EQ(gPortalSet.findRoomForPoint(CVector(12, 5, 5)), 1);

    // Beside the red light, indoors: its ambient, the red light at full strength; the spot lights
    // set geometry only.
    SGen2SimpleLightContext c = lightsAt(CVector(5, 5, 5), false);
    ASSERT_EQ(c.lightCount, 1);
    EXPECT_EQ(c.lights[0], &gPortalSet.lights[0]);
    EXPECT_EQ(c.strengths[0], 255);
    EXPECT_FLOAT_EQ(c.ambient[0], 0.2f);
    c = lightsAt(CVector(5, 5, 5), true);
    ASSERT_EQ(c.lightCount, 2);
    EXPECT_EQ(c.lights[1], &gPortalSet.lights[1]);
    // Behind the spot nothing of it arrives.
    c = lightsAt(CVector(0.5f, 5, 5), true);
    ASSERT_EQ(c.lightCount, 1);
    EXPECT_EQ(c.lights[0], &gPortalSet.lights[0]);

    // Outdoors: the moon ambient, and the moon first where the ceiling does not shade the point.
    gPortalSet.getMoon(list);
    gPortalSet.parameters.moonLightActors = 1;
    list.outdoorLightActive = true;
    c = lightsAt(CVector(17, 5, 5), false);
    EXPECT_FLOAT_EQ(c.ambient[2], 0.5f);
    ASSERT_GE(c.lightCount, 1);
    EXPECT_EQ(c.lights[0], moon());
    EXPECT_EQ(c.strengths[0], 255);
    c = lightsAt(CVector(12, 5, 5), false);
    EXPECT_TRUE(c.lightCount == 0 || c.lights[0] != moon());
    // Set geometry takes it without a ray; actors only while the set lets the moon light them.
    c = lightsAt(CVector(12, 5, 5), true);
    ASSERT_GE(c.lightCount, 1);
    EXPECT_EQ(c.lights[0], moon());
    gPortalSet.parameters.moonLightActors = 0;
    c = lightsAt(CVector(17, 5, 5), false);
    EXPECT_TRUE(c.lightCount == 0 || c.lights[0] != moon());

    // Outside every room: the ambient in force and the frame's dynamic omni lights only.
    CMini3D::setAmbientLight(0.3f, 0.4f, 0.5f);
    const CVector glow(40, 5, 5);
    gDynamicLightQueue->addGlowNextFrame(&glow, 4.0f, 0x00FF00, 2, 0, 0);
    SGen2SimpleLightContext outside = {};
    outside.setup(CVector(40, 5, 5), 0.5f, -1, list, false, false);
    ASSERT_EQ(outside.lightCount, 1);
    EXPECT_EQ(outside.lights[0], &gDynamicLightQueue->entries[0]);
    EXPECT_FLOAT_EQ(outside.ambient[1], 0.4f);

    // Modes 1 and 2 are full bright; mode 2 without it switches lighting off.
    list.renderOptions.setLightingMode(2);
    EXPECT_EQ(lightsAt(CVector(5, 5, 5), false).lightCount, SGen2SimpleLightContext::kFullBright);
    list.renderOptions.fullBright = false;
    EXPECT_EQ(lightsAt(CVector(5, 5, 5), false).lightCount, SGen2SimpleLightContext::kUnlit);
}

TEST_F(SetLightingTest, ProbesInModeFiveAverageIntoTheAmbient)
{
    SSetDesc desc = threeLitRooms();
    SSetProbeDesc probe;
    probe.position[0] = probe.position[1] = probe.position[2] = 5.0f;
    probe.cubeMap = "probe_red";
    probe.environment = "probe_env";
    desc.probes = {probe, probe};
    desc.rooms[0].probes = {0, 1};
    load(desc);
    // A cube map red on every face, kept in memory as cube maps are.
    static u32 texels[96];
    for (u32& texel : texels) {
        texel = 0x00FF0000u;
    }
    textureStruct cube;
    cube.setName("probe_red");
    SAPITexture source = {};
    source.format.type = kTextureTypeCubeMap32Bit;
    source.format.width = 4;
    source.format.height = 4;
    source.data = texels;
    STextureEntry* const slot = takeFreeTextureSlot();
    slot->texture = source;
    strcpy(slot->name, "probe_red");

    SGen2SimpleLightContext c = lightsAt(CVector(6, 5, 5), false);
    EXPECT_FLOAT_EQ(c.ambient[0], 0.2f);
    list.renderOptions.setLightingMode(5);
    c = lightsAt(CVector(6, 5, 5), false);
    // (0.2 + 1 + 1) / 2 in red, (0.2 + 0 + 0) / 2 in green.
    EXPECT_FLOAT_EQ(c.ambient[0], 1.1f);
    EXPECT_FLOAT_EQ(c.ambient[1], 0.1f);
    // Set geometry samples no probes.
    c = lightsAt(CVector(6, 5, 5), true);
    EXPECT_FLOAT_EQ(c.ambient[0], 0.2f);
    slot->texture.data = nullptr;
}

namespace {

// A view whose camera sees the rooms it is given, in place of the portal flood.
class CRoomListView : public CBaseView {
public:
    void setupRTTScenes(CDisplayList& list) override
    {
        CBaseView::setupRTTScenes(list);
        CPortalVisibility& visibility = list.getScene(0)->visibility;
        visibility.visibleRoomCount = static_cast<s32>(seen.size());
        std::copy(seen.begin(), seen.end(), visibility.visibleRooms);
    }

    std::vector<s32> seen;
};

}  // namespace

TEST_F(SetLightingTest, TheLightListTakesTheLightsOfSeenRoomsOnceAndTheMoonWhenARoomIsOutdoors)
{
    SSetDesc desc = threeLitRooms();
    desc.sky.moonColor[0] = 200;
    // The cellar lamp is listed by the hall too, but stands where the hall cannot see.
    desc.rooms[0].lights = {0, 1, 2};
    load(desc);
    CRoomListView view;
    view.setWindow(0, 0, 640, 480);
    view.viewPosition = CVector(15, 5, -40);
    const CBoundingBox3D box = CBaseView::getSetBoundingBox();
    EXPECT_FLOAT_EQ(box.max.x, 30.0f);

    auto listed = [&](const CBasicLightInfo& light) {
        int count = 0;
        for (int i = 0; i < list.lightCount; ++i) {
            count += strcmp(list.lights[i].light.name, light.name) == 0 ? 1 : 0;
        }
        return count;
    };
    // From the hall: its lights, but not the cellar's lamp, which the hall cannot see; no moon.
    view.seen = {0};
    view.createDisplayList(list);
    EXPECT_EQ(listed(gPortalSet.lights[0]), 1);
    EXPECT_EQ(listed(gPortalSet.lights[1]), 1);
    EXPECT_EQ(listed(gPortalSet.lights[2]), 0);
    EXPECT_FALSE(list.outdoorLightActive);
    EXPECT_STREQ(moon()->name, "moon");
    EXPECT_EQ(list.roomSceneBits[0], CDisplayList::kRoomInMainScene);
    EXPECT_EQ(list.roomSceneBits[1], CDisplayList::kRoomInShadowScene) << "the moon's scene sees every outdoor room";

    // With the yard seen too: the red light, which both rooms list, once; the lamp, since the yard's
    // potentially visible set holds the cellar; and the moon.
    view.seen = {0, 1};
    view.createDisplayList(list);
    EXPECT_EQ(listed(gPortalSet.lights[0]), 1);
    EXPECT_EQ(listed(gPortalSet.lights[2]), 1);
    EXPECT_TRUE(list.outdoorLightActive);
    EXPECT_EQ(list.roomSceneBits[1], CDisplayList::kRoomInMainScene | CDisplayList::kRoomInShadowScene);
    EXPECT_EQ(list.roomSceneBits[2], 0);

    gPortalSet.setMoonColor(0, 0, 0);
    view.seen = {1};
    view.createDisplayList(list);
    EXPECT_FALSE(list.outdoorLightActive);

    // Without per-room lights every light that is on is offered, in set order.
    view.renderOptions.perRoomLights = false;
    gPortalSet.lights[0].enabled = false;
    view.seen = {0, 1, 2};
    view.createDisplayList(list);
    ASSERT_EQ(list.lightCount, 2);
    EXPECT_STREQ(list.lights[0].light.name, "spot");
    EXPECT_STREQ(list.lights[1].light.name, "cellar lamp");
}

namespace {

// A two-foot white square facing the camera (-z), drawn by its node through the lit vertex path.
void drawLitSquare(SDisplayListCallbackInfo* info)
{
    const CVector& c = *static_cast<const CVector*>(info->node->userData);
    const SVertex v[4] = {{c.x - 1, c.y - 1, c.z, 0, 0, -1, 0, 0},
                          {c.x - 1, c.y + 1, c.z, 0, 0, -1, 0, 1},
                          {c.x + 1, c.y + 1, c.z, 0, 0, -1, 1, 1},
                          {c.x + 1, c.y - 1, c.z, 0, 0, -1, 1, 0}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::selectWhiteTexture(0);
    CMini3D::polyFlag = 0;
    CMini3D::polyList(v, 4, indices, 2);
    CMini3D::polyFlag = 0xC0;
}

}  // namespace

TEST_F(SetLightingTest, LitSquaresTakeTheirRoomsLightsOnScreen)
{
    // One room: a red omni light by the left square, a green spot facing +z between the squares that
    // lights actors; the right square is in front of the spot, the left one behind it.
    SSetDesc desc;
    desc.fogEnabled = 0;
    desc.ambient[0] = desc.ambient[1] = desc.ambient[2] = 0.2f;
    desc.rooms = {litRoom("hall", 0, false, false)};
    desc.rooms[0].lights = {0, 1};
    desc.lights.push_back(omniLight("red", 2, 5, 1, 0xFF0000, 4.0f));
    SSetLightDesc spot = omniLight("spot", 5, 5, 5, 0x00FF00, 10.0f);
    spot.lightType = 0;
    spot.size[0] = spot.size[1] = 20.0f;
    desc.lights.push_back(spot);
    load(desc);
    CRoomListView view;
    view.seen = {0};
    view.setWindow(0, 0, 640, 480);
    view.viewPosition = CVector(5, 5, -15);
    const CVector left(2, 5, 2);
    const CVector right(7, 5, 8);
    auto frame = [&]() {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        view.createDisplayList(list);
        for (const CVector* centre : {&left, &right}) {
            const CBoundingBox3D box(*centre - CVector(1, 1, 0.1f), *centre + CVector(1, 1, 0.1f));
            list.addNodeNoTrivialReject(box, drawLitSquare, CDisplayListNode::kFlagOpaque,
                                        static_cast<int>(sizeof(CVector)), const_cast<CVector*>(centre));
        }
        view.renderDisplayList(list);
    };
    auto pixelOf = [&](const CVector& p) {
        STVertex out;
        CMini3D::rotatePoint(p, &out);
        return at(out.sx, out.sy);
    };
    frame();
    const sdk::gx::Pixel redLit = pixelOf(left);
    const sdk::gx::Pixel spotLit = pixelOf(right);
    // The left square: the ambient and the red light, none of the spot behind which it stands.
    EXPECT_GT(redLit.r, 200);
    EXPECT_NEAR(redLit.g, 51, 8);
    EXPECT_NEAR(redLit.b, 51, 8);
    // The right square: the ambient and some of the spot.
    EXPECT_NEAR(spotLit.r, 51, 8);
    EXPECT_GT(spotLit.g, 80);

    // Lighting mode 2 draws unlit: the squares keep their own white.
    view.renderOptions.setLightingMode(2);
    view.renderOptions.fullBright = false;
    frame();
    EXPECT_GT(pixelOf(left).r, 240);
    EXPECT_GT(pixelOf(left).g, 240);
    // Full bright leaves the basic lighting state: the room's red light no longer shows.
    view.renderOptions.setLightingMode(1);
    frame();
    const sdk::gx::Pixel bright = pixelOf(left);
    EXPECT_NEAR(bright.r, bright.g, 16);
}

// A set's BSP may leave space to no room. A node whose box reaches into the seen room from there (smoke
// rising through the ceiling) passes the portal cull and is drawn lit as a point outside every room:
// by the ambient in force and the frame's dynamic lights.
TEST_F(SetLightingTest, ANodeCentredInNoRoomIsDrawnLitByTheDynamicLights)
{
    SSetDesc desc;
    desc.fogEnabled = 0;
    desc.rooms = {litRoom("hall", 0, false, false)};
    SSetBspNodeDesc ceiling;
    ceiling.normal[0] = 0.0f;
    ceiling.normal[1] = 1.0f;
    ceiling.distance = 10.0f;
    ceiling.front = 1;
    ceiling.back = 2;
    SSetBspNodeDesc above;
    SSetBspNodeDesc hall;
    hall.room = 0;
    desc.bsp = {ceiling, above, hall};
    load(desc);
    const CVector smoke(5, 11, 7.1f);
    ASSERT_EQ(gPortalSet.findRoomForPoint(smoke), -1);
    ASSERT_EQ(gPortalSet.findRoomForPoint(CVector(5, 7, 1)), 0);
    const CVector glow(5, 11, 4);
    gDynamicLightQueue->addGlowNextFrame(&glow, 12.0f, 0x00FF00, 2, 0, 0);
    CMini3D::setAmbientLight(0.0f, 0.0f, 0.0f);

    CBaseView view;
    view.setWindow(0, 0, 640, 480);
    view.viewPosition = CVector(5, 7, 1);
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    view.createDisplayList(list);
    // The square drawn at the smoke's lower end, inside the hall, lit from its node's centre.
    static const CVector square(5, 9, 7.1f);
    CDisplayListNode* const node =
        list.addNodeNoTrivialReject(CBoundingBox3D(CVector(4, 8, 7), CVector(6, 14, 7.2f)), drawLitSquare,
                                    CDisplayListNode::kFlagTransparent, static_cast<int>(sizeof(CVector)),
                                    const_cast<CVector*>(&square));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(gPortalSet.findRoomForPoint(node->centre), -1);
    view.renderDisplayList(list);
    const CDisplayListScene& scene = *list.getScene(0);
    bool kept = false;
    for (int i = 0; i < scene.sortCount; ++i) {
        kept = kept || scene.sortEntries[i].node == node;
    }
    ASSERT_TRUE(kept) << "the portal cull keeps it";
    STVertex out;
    CMini3D::rotatePoint(square, &out);
    const sdk::gx::Pixel lit = at(out.sx, out.sy);
    EXPECT_GT(lit.g, 100) << "the dynamic light";
    EXPECT_LT(lit.r, 40) << "no room's ambient or lights";
}

TEST_F(SetLightingTest, ASpotsGoboLandsOnItsAxisAtEveryDepth)
{
    // A black gobo with a white mark in its middle.
    STexDesc gobo = solidTexture(kTextureTypeGC32Bit, 16, 16, 0, 0xFF000000u);
    for (int y = 6; y < 10; ++y) {
        for (int x = 6; x < 10; ++x) {
            gobo.texels[static_cast<size_t>(y * 16 + x)] = 0xFFFFFFFFu;
        }
    }
    writeTexture("gobo_mark.tex", gobo);
    SSetDesc desc;
    desc.fogEnabled = 0;
    desc.rooms = {litRoom("hall", -20, false, false)};
    SSetLightDesc spot = omniLight("spot", 0, 0, 0, 0xFFFFFF, 20.0f);
    spot.lightType = 0;
    spot.nearClip = 1.0f;
    spot.goboTexture = "gobo_mark";
    desc.lights.push_back(spot);
    load(desc);
    CPortalLight& light = gPortalSet.lights[0];
    ASSERT_NE(light.goboTexture, nullptr);
    light.setFalloffTexturePtr(nullptr);
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(CMini3D::cacheTexture(light.goboTexture, error, dependencies)) << static_cast<const char*>(error);

    // Seen from off the axis, so the axis crosses the screen at a different place at each depth.
    CMini3D::setValidStates();
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setViewPosition(CVector(3, 0, -5));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    for (const float z : {10.0f, 18.0f}) {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        light.setRenderState();
        CMini3D::setMultiTextureBlend(2);
        const SVertex v[4] = {{-8, -8, z, 0, 0, -1, 0, 0}, {-8, 8, z, 0, 0, -1, 0, 1},
                              {8, 8, z, 0, 0, -1, 1, 1},   {8, -8, z, 0, 0, -1, 1, 0}};
        const u16 indices[6] = {0, 1, 2, 0, 2, 3};
        CMini3D::selectWhiteTexture(0);
        CMini3D::polyFlag = 0;
        CMini3D::polyList(v, 4, indices, 2);
        CMini3D::polyFlag = 0xC0;
        CMini3D::setMultiTextureBlend(0);
        STVertex axis;
        CMini3D::rotatePoint(CVector(0, 0, z), &axis);
        STVertex aside;
        CMini3D::rotatePoint(CVector(0.6f * z * 0.5f, 0, z), &aside);
        const sdk::gx::Pixel onAxis = at(axis.sx, axis.sy);
        const sdk::gx::Pixel offAxis = at(aside.sx, aside.sy);
        EXPECT_GT(onAxis.r, offAxis.r + 60) << "depth " << z;
    }
}
