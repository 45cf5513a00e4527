// Which rooms a camera sees through the set's doorways: the camera's projection, the flood and its
// simpler forms, the per-node cull against the rooms' screen rectangles, and the base view marking
// the rooms its scene sees.
#include "foundation/math/convex_polyhedron.h"
#include "foundation/strings/engine_string.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/portal_visibility.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr s32 kDoorway = static_cast<s32>(0x80000000u);

enum { kHall, kKitchen, kSide, kPantry, kCellar };
enum { kHallToKitchen, kHallToSide, kKitchenToPantry, kHallToPantryFloor, kHallToKitchenLow };

SSetRoomDesc boxRoom(const char* name, float x0, float y0, float z0, float x1, float y1, float z1)
{
    SSetRoomDesc room;
    room.name = name;
    const float box[6] = {x0, y0, z0, x1, y1, z1};
    std::copy(box, box + 6, room.box);
    return room;
}

// A rectangle of the doorway's plane: x fixed, y fixed or z fixed, spanning the other two.
SSetDoorwayDesc doorway(int a, int b, std::vector<std::vector<float>> outline)
{
    SSetDoorwayDesc desc;
    desc.rooms[0] = a;
    desc.rooms[1] = b;
    desc.outline = std::move(outline);
    return desc;
}

// Rooms of ten feet: the hall, the kitchen beyond it along +z, a side room along +x, the pantry
// beyond the kitchen (its doorway at the far right, so no line of sight from the hall through the
// kitchen's doorway reaches it) and a cellar no doorway leads to. A second, low doorway joins the
// hall and the kitchen, and a hatch lying flat in the hall at height 5 leads to the pantry.
SSetDesc rooms()
{
    SSetDesc set;
    set.rooms = {boxRoom("Hall", 0, 0, 0, 10, 10, 10), boxRoom("Kitchen", 0, 0, 10, 10, 10, 20),
                 boxRoom("Side", 10, 0, 0, 20, 10, 10), boxRoom("Pantry", 0, 0, 20, 10, 10, 30),
                 boxRoom("Cellar", 40, 0, 0, 50, 10, 10)};
    set.doorways = {doorway(kHall, kKitchen, {{4, 3, 10}, {6, 3, 10}, {6, 7, 10}, {4, 7, 10}}),
                    doorway(kHall, kSide, {{10, 3, 4}, {10, 3, 6}, {10, 7, 6}, {10, 7, 4}}),
                    doorway(kKitchen, kPantry, {{8.5f, 3, 20}, {10, 3, 20}, {10, 7, 20}, {8.5f, 7, 20}}),
                    doorway(kHall, kPantry, {{2, 5, 5}, {8, 5, 5}, {8, 5, 8}, {2, 5, 8}}),
                    doorway(kHall, kKitchen, {{1, 3, 10}, {2, 3, 10}, {2, 7, 10}, {1, 7, 10}})};
    set.rooms[kHall].adjacency = {kKitchen,
                                  kSide,
                                  kPantry,
                                  kDoorway | kHallToKitchen,
                                  kDoorway | kHallToSide,
                                  kDoorway | kKitchenToPantry,
                                  kDoorway | kHallToPantryFloor,
                                  kDoorway | kHallToKitchenLow};
    set.rooms[kKitchen].adjacency = {kHall, kPantry, kDoorway | kHallToKitchen, kDoorway | kKitchenToPantry,
                                     kDoorway | kHallToKitchenLow};
    // Space in front of the hall (z below 0) is in no room.
    set.bsp = buildBspFromRoomBoxes(set.rooms);
    for (SSetBspNodeDesc& node : set.bsp) {
        node.front = node.front >= 0 ? static_cast<s16>(node.front + 2) : node.front;
        node.back = node.back >= 0 ? static_cast<s16>(node.back + 2) : node.back;
    }
    SSetBspNodeDesc root;
    root.normal[0] = 0.0f;
    root.normal[2] = 1.0f;
    root.front = 2;
    root.back = 1;
    set.bsp.insert(set.bsp.begin(), {root, SSetBspNodeDesc()});
    return set;
}

std::vector<int> visibleRooms(const CPortalVisibility& visibility)
{
    return std::vector<int>(visibility.visibleRooms, visibility.visibleRooms + visibility.visibleRoomCount);
}

CMatrix facing(float heading)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0.0f, heading, 0.0f));
    return m;
}

class PortalVisibilityTest : public RenderTest {
protected:
    void TearDown() override
    {
        gPortalSet.unload();
        RenderTest::TearDown();
    }

    void load(const SSetDesc& desc)
    {
        const std::string bytes = buildSetFile(desc);
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);
    }

    // A 640 x 480 perspective camera of zoom 1 in the order a scene sets one up; the portal flood,
    // or its trivial form.
    static void aim(CPortalVisibility& visibility, const CVector& position, const CMatrix& orientation)
    {
        visibility.camera.setProjection(0, 1.0f, 1.0f, 0.25f, 1000.0f);
        visibility.camera.setView(position, orientation);
        visibility.camera.setWindow(0, 0, 640, 480);
        visibility.setDefaultVisPos();
        visibility.setDefaultClipRegion2D();
        CConvexPolyhedron frustum;
        visibility.get3DClipVolumeFromViewFrustum(frustum, false);
        ASSERT_TRUE(visibility.frustumVolume.setup(frustum));
    }

    void look(const CVector& position, const CMatrix& orientation, bool portals = true)
    {
        aim(visibility, position, orientation);
        if (portals) {
            visibility.computeVisibility();
        } else {
            visibility.computeTrivialVisibility();
        }
    }

    bool culled(const CVector& centre, float half)
    {
        const CVector extents(half, half, half);
        return gPortalSet.cullOrientedBoxWithPortalVisibility(centre, kMatrixIdentity, extents, half * 1.75f,
                                                              visibility);
    }

    CPortalVisibility visibility;
};

}  // namespace

TEST_F(PortalVisibilityTest, TheCameraProjectsLikeTheRendererAndKnowsWhatIsBehindIt)
{
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoom(1.4f, eZoomFit);
    CMini3D::setNearFarClippingPlane(0.25f, 500.0f);
    CMini3D::setViewPosition(CVector(3, 4, 5));
    CMini3D::setViewOrientation(CEulerAngles(0.2f, 0.7f, 0.1f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CVisibilityCamera& camera = visibility.camera;
    camera.setCameraFromMini3D();
    EXPECT_EQ(camera.position, CVector(3, 4, 5));
    const CVector direction = camera.orientation.getColumn(2);

    const CVector onScreen = camera.position + direction * 20.0f + camera.orientation.getColumn(0) * 3.0f;
    float screen[2] = {-1.0f, -1.0f};
    EXPECT_EQ(camera.worldToScreen(screen, onScreen), 0);
    STVertex projected;
    CMini3D::rotatePoint(onScreen, &projected);
    EXPECT_NEAR(screen[0], projected.sx, 0.01f);
    EXPECT_NEAR(screen[1], projected.sy, 0.01f);

    struct SCase {
        const char* what;
        CVector point;
        s32 code;
    } const cases[] = {
        {"beyond the far plane", camera.position + direction * 600.0f, CVisibilityCamera::kOutFar},
        {"in front of the near plane", camera.position + direction * 0.1f, CVisibilityCamera::kOutNear},
        {"off the right edge", camera.position + direction * 10.0f + camera.orientation.getColumn(0) * 30.0f,
         CVisibilityCamera::kOutRight},
        {"above the top edge", camera.position + direction * 10.0f + camera.orientation.getColumn(1) * 30.0f,
         CVisibilityCamera::kOutTop},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(camera.worldToScreen(screen, c.point), c.code) << c.what;
    }
    screen[0] = -7.0f;
    const s32 behind = camera.worldToScreen(screen, camera.position - direction * 5.0f);
    EXPECT_LT(behind, 0);
    EXPECT_EQ(behind & CVisibilityCamera::kOutNear, CVisibilityCamera::kOutNear);
    EXPECT_EQ(screen[0], -7.0f) << "a point behind the camera gets no screen position";

    EXPECT_EQ(camera.nearPlaneNormal, -direction);
    EXPECT_NEAR(camera.farPlaneNormal.dotProduct(onScreen) - camera.farPlaneDistance, 20.0f - 500.0f, 0.01f);

    // The frustum solid holds what projects inside the window and nothing of what lies outside it.
    for (bool boxShaped : {false, true}) {
        CConvexPolyhedron solid;
        camera.get3DVolumeForViewFrustum(solid, boxShaped);
        CClipVolume volume;
        ASSERT_TRUE(volume.setup(solid));
        EXPECT_FALSE(volume.rejectsSphere(onScreen, 0.1f));
        EXPECT_EQ(volume.rejectsSphere(cases[2].point, 0.1f), !boxShaped) << "the box holds the frustum";
        EXPECT_TRUE(volume.rejectsSphere(cases[0].point, 0.1f));
    }
    camera.setProjection(CVisibilityCamera::kProjectionOrthographic, 0.1f, 0.1f, 1.0f, 50.0f);
    camera.setView(CVector(0, 0, 0), kMatrixIdentity);
    EXPECT_EQ(camera.worldToScreen(screen, CVector(5, 0, 20)), 0);
    EXPECT_NEAR(screen[0], 320.0f + 320.0f * 0.5f, 0.01f) << "no perspective divide";
    EXPECT_EQ(camera.worldToScreen(screen, CVector(15, 0, 20)), CVisibilityCamera::kOutRight);
}

TEST_F(PortalVisibilityTest, TheHallSeesTheKitchenThroughItsDoorwaysButNotThePantryOrTheSideRoom)
{
    load(rooms());
    look(CVector(5, 5, 1), kMatrixIdentity);
    EXPECT_EQ(visibility.cameraRoom, kHall);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall, kKitchen}))
        << "the side room's doorway is off screen, the pantry's doorway lies behind the kitchen's wall and the "
           "hatch is seen edge-on";
    EXPECT_NE(visibility.roomInfo[kSide].state, SVisibilityRecord::eVisible);
    EXPECT_EQ(visibility.roomInfo[kPantry].state, SVisibilityRecord::eOnScreen);
    EXPECT_EQ(visibility.roomInfo[kCellar].state, SVisibilityRecord::eNotVisible);

    // The kitchen is reached through both doorways: the union of both clipped rectangles.
    const float* reached = visibility.roomInfo[kKitchen].reached;
    EXPECT_NEAR(reached[0], 320.0f - 320.0f * 4.0f / 9.0f, 0.01f);
    EXPECT_NEAR(reached[2], 320.0f + 320.0f / 9.0f, 0.01f);
    EXPECT_NEAR(reached[1], 240.0f - 240.0f * 2.0f / 9.0f, 0.01f);
    EXPECT_NEAR(reached[3], 240.0f + 240.0f * 2.0f / 9.0f, 0.01f);

    // The potentially visible list is the camera room and its whole list, doorways included.
    std::vector<int> expected = {kHall};
    const SSetDesc desc = rooms();
    for (s32 entry : desc.rooms[kHall].adjacency) {
        expected.push_back(entry);
    }
    EXPECT_EQ(std::vector<int>(visibility.potentiallyVisible,
                               visibility.potentiallyVisible + visibility.potentiallyVisibleCount),
              expected);

    // The visible volume holds the two rooms and not the side room.
    EXPECT_FALSE(visibility.visibleVolume.rejectsSphere(CVector(5, 5, 15), 0.5f));
    EXPECT_TRUE(visibility.visibleVolume.rejectsSphere(CVector(15, 5, 25), 0.5f));

    // The set's current visibility follows the scene.
    visibility.copyToPortalGlobals();
    EXPECT_EQ(gPortalSet.cameraRoom, kHall);
    EXPECT_EQ(std::vector<int>(gPortalSet.visibleRooms, gPortalSet.visibleRooms + gPortalSet.visibleRoomCount),
              visibleRooms(visibility));
}

TEST_F(PortalVisibilityTest, DoorwaysSeenEdgeOnPartlyBehindOrMarkedPassOnOnlyWhatTheyShould)
{
    load(rooms());
    // Below the hatch's plane it is no longer edge-on and shows the pantry.
    look(CVector(5, 4, 1), kMatrixIdentity);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall, kKitchen, kPantry}));

    // The side room's doorway straddles the camera's plane: it reaches every screen edge.
    look(CVector(9.5f, 5, 5), kMatrixIdentity);
    const float* projected = visibility.doorwayInfo[kHallToSide].projected;
    EXPECT_EQ(std::vector<float>(projected, projected + 4), (std::vector<float>{0, 0, 640, 480}));
    EXPECT_EQ(visibility.roomInfo[kSide].state, SVisibilityRecord::eVisible);

    // A doorway whose two bookkeeping values are equal and above 0 is skipped; both 0 is processed.
    for (s32 value : {0, 3}) {
        for (int d : {kHallToKitchen, kHallToKitchenLow}) {
            gPortalSet.doorways[d].visibilityWords[0] = value;
            gPortalSet.doorways[d].visibilityWords[1] = value;
        }
        look(CVector(5, 5, 1), kMatrixIdentity);
        EXPECT_EQ(visibility.isRoomVisible(kKitchen), value == 0) << value;
    }
}

TEST_F(PortalVisibilityTest, OutsideEveryRoomOrInASimpleRoomTheFrustumDecides)
{
    load(rooms());
    // Outside the set: every room whose box meets the frustum, in set order.
    look(CVector(5, 5, -5), kMatrixIdentity);
    EXPECT_EQ(visibility.cameraRoom, -1);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall, kKitchen, kSide, kPantry}));
    EXPECT_EQ(std::vector<int>(visibility.potentiallyVisible,
                               visibility.potentiallyVisible + visibility.potentiallyVisibleCount),
              visibleRooms(visibility));
    EXPECT_EQ(visibility.visibleVolume.numSlabs, visibility.frustumVolume.numSlabs);
    // Turned away, nothing.
    look(CVector(5, 5, -5), facing(3.14159f));
    EXPECT_TRUE(visibleRooms(visibility).empty());

    // With the switch off, a camera in a room sees every room in the frustum as well.
    look(CVector(5, 5, 1), kMatrixIdentity, false);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall, kKitchen, kSide, kPantry}));
    EXPECT_EQ(visibility.potentiallyVisible[0], kHall);

    // A simple-visibility hall sees its listed rooms that meet the frustum, never the cellar.
    SSetDesc desc = rooms();
    desc.rooms[kHall].simpleVisibility = true;
    gPortalSet.unload();
    load(desc);
    look(CVector(5, 5, 1), kMatrixIdentity);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall, kKitchen, kSide, kPantry}));
    look(CVector(1, 5, 5), facing(-1.5708f));
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{kHall})) << "looking along -x at the hall's wall";
}

TEST_F(PortalVisibilityTest, BoxesAreCulledUnlessARoomShowsThemThroughItsRectangle)
{
    load(rooms());
    look(CVector(5, 5, 1), kMatrixIdentity);
    struct SCase {
        const char* what;
        CVector centre;
        bool culled;
    } const cases[] = {
        {"in the hall", CVector(3, 3, 5), false},
        {"in the kitchen through its doorway", CVector(5, 5, 15), false},
        {"in the kitchen beside the doorway's view", CVector(9, 1, 15), true},
        {"in the pantry behind the wall", CVector(5, 5, 25), true},
        {"off screen", CVector(40, 5, 5), true},
        {"around the camera", CVector(5, 5, 1), false},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(culled(c.centre, 0.5f), c.culled) << c.what;
    }
    // Without a BSP nothing is culled by rooms.
    gPortalSet.unload();
    EXPECT_FALSE(culled(CVector(5, 5, 25), 0.5f));
}

TEST_F(PortalVisibilityTest, TheBaseViewMarksTheRoomsItsSceneSeesAndKeepsThem)
{
    load(rooms());
    CBaseView view;
    view.setWindow(0, 0, 640, 480);
    view.viewPosition = CVector(5, 5, 1);
    view.visibilityPosition = view.viewPosition;
    CDisplayList list;
    view.createDisplayList(list);
    const CDisplayListScene& main = *list.getScene(0);
    EXPECT_EQ(main.visibility.cameraRoom, kHall);
    EXPECT_EQ(main.visibility.camera.position, view.viewPosition);
    for (int r = 0; r < gPortalSet.roomCount; ++r) {
        EXPECT_EQ(list.roomSceneBits[r], r == kHall || r == kKitchen ? CDisplayList::kRoomInMainScene : 0) << r;
    }
    view.renderDisplayList(list);
    EXPECT_EQ(view.cameraRoom, kHall);
    EXPECT_EQ(std::vector<int>(view.visibleRooms, view.visibleRooms + view.visibleRoomCount),
              (std::vector<int>{kHall, kKitchen}));

    view.renderOptions.portalVisibility = false;
    view.createDisplayList(list);
    EXPECT_EQ(list.roomSceneBits[kSide], CDisplayList::kRoomInMainScene) << "every room in the frustum";
    EXPECT_EQ(list.roomSceneBits[kCellar], 0);
}

TEST_F(PortalVisibilityTest, MirrorCameraAndDepthScenesFloodFromTheirOwnCameras)
{
    load(rooms());
    CBaseView view;
    CDisplayList list;
    list.sceneCount = 3;
    int mirror = 0;
    struct SCase {
        const char* what;
        void* mirror;
        void* renderTarget;
        s32 kind;
        bool computed;
    } const cases[] = {
        {"a mirror's scene", &mirror, nullptr, CDisplayListScene::eKind_Mirror, true},
        {"a camera's scene", nullptr, &mirror, CDisplayListScene::eKind_RenderToTexture, true},
        {"a depth scene", nullptr, nullptr, CDisplayListScene::eKind_Depth, true},
        {"a shadow scene", nullptr, nullptr, CDisplayListScene::eKind_Shadow, false},
    };
    for (const SCase& c : cases) {
        for (int i = 0; i < list.sceneCount; ++i) {
            CDisplayListScene& scene = *list.getScene(i);
            scene.reset();
            // A scene's reset leaves its visibility alone: what a scene sees is only ever computed.
            scene.visibility.visibleRoomCount = 0;
            aim(scene.visibility, CVector(5, 5, 1), kMatrixIdentity);
        }
        // The main scene is left alone; only the last scene is of the kind under test.
        CDisplayListScene& scene = *list.getScene(2);
        scene.mirror = c.mirror;
        scene.renderTarget = c.renderTarget;
        scene.kind = c.kind;
        view.computeRTTSceneVisibility(list);
        EXPECT_EQ(list.getScene(0)->visibility.visibleRoomCount, 0) << c.what;
        EXPECT_EQ(list.getScene(1)->visibility.visibleRoomCount, 0) << c.what;
        const std::vector<int> expected = c.computed ? std::vector<int>{kHall, kKitchen} : std::vector<int>{};
        EXPECT_EQ(visibleRooms(scene.visibility), expected) << c.what;
    }
}

TEST_F(PortalVisibilityTest, ShadowScenesSeeByTheirLight)
{
    SSetDesc desc = rooms();
    desc.rooms[kKitchen].outdoor = true;
    desc.rooms[kPantry].outdoor = true;
    load(desc);
    CBaseView view;
    CDisplayList list;
    CBasicLightInfo privateLight;
    privateLight.setDefaults();
    privateLight.privateShadowLight = 1;
    CBasicLightInfo lamp;
    lamp.setDefaults();
    CBasicLightInfo* const moon = &list.outdoorLight.lights[0].light;
    CBasicLightInfo* const secondOutdoor = &list.outdoorLight.lights[1].light;
    struct SCase {
        const char* what;
        const char* setName;
        CBasicLightInfo* light;
        CVector position;
        std::vector<int> seen;
    } const cases[] = {
        {"a lamp floods through the doorways", "Kitchen.set", &lamp, CVector(5, 5, 1), {kHall, kKitchen}},
        {"a private light sees the hall's list in its frustum", "Kitchen.set", &privateLight, CVector(5, 5, 1),
         {kHall, kKitchen, kSide, kPantry}},
        {"a private light outside every room sees the frustum", "Kitchen.set", &privateLight, CVector(5, 5, -5),
         {kHall, kKitchen, kSide, kPantry}},
        {"the moon sees the outdoor rooms in its frustum, in order", "Kitchen.set", moon, CVector(5, 5, 1),
         {kKitchen, kPantry}},
        {"the second outdoor light too", "Kitchen", secondOutdoor, CVector(5, 5, 1), {kKitchen, kPantry}},
        {"in the library the moon floods first", "LIBRARY1A.set", moon, CVector(5, 5, 1), {kKitchen}},
        {"named without an extension as well", "library1a", secondOutdoor, CVector(5, 5, 1), {kKitchen}},
        {"a set whose name only starts like it does not", "library1ab.set", moon, CVector(5, 5, 1),
         {kKitchen, kPantry}},
    };
    for (const SCase& c : cases) {
        snprintf(gPortalSet.name, sizeof gPortalSet.name, "%s", c.setName);
        list.sceneCount = 2;
        CDisplayListScene& main = *list.getScene(0);
        main.reset();
        main.shadowLight = &lamp;
        CDisplayListScene& scene = *list.getScene(1);
        scene.reset();
        scene.kind = CDisplayListScene::eKind_Shadow;
        scene.shadowLight = c.light;
        aim(scene.visibility, c.position, kMatrixIdentity);
        view.computeShadowSceneVisibility(list);
        EXPECT_EQ(visibleRooms(scene.visibility), c.seen) << c.what;
        EXPECT_EQ(main.visibility.visibleRoomCount, 0) << "the first scene is never a shadow scene";
    }
}

TEST_F(PortalVisibilityTest, ALineOfAlignedDoorwaysShowsEveryRoomTheCameraRoomLists)
{
    // Six ten-foot rooms in a row along +z, each doorway a six-foot square in the middle of the wall.
    const int kLength = 6;
    SSetDesc desc;
    for (int i = 0; i < kLength; ++i) {
        const float z = 10.0f * static_cast<float>(i);
        desc.rooms.push_back(boxRoom(("Room" + std::to_string(i)).c_str(), 0, 0, z, 10, 10, z + 10));
        if (i > 0) {
            desc.doorways.push_back(doorway(i - 1, i, {{2, 2, z}, {8, 2, z}, {8, 8, z}, {2, 8, z}}));
        }
    }
    desc.bsp = buildBspFromRoomBoxes(desc.rooms);
    SSetDesc nearOnly = desc;
    for (int i = 1; i < kLength; ++i) {
        desc.rooms[0].adjacency.push_back(i);
        desc.rooms[0].adjacency.push_back(kDoorway | (i - 1));
    }
    nearOnly.rooms[0].adjacency = {1, kDoorway | 0};

    load(desc);
    look(CVector(5, 5, 1), kMatrixIdentity);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Each room is seen through a smaller rectangle than the one before it.
    for (int i = 2; i < kLength; ++i) {
        const SRoomVisInfo& nearer = *visibility.getRoomInfo(i - 1);
        const SRoomVisInfo& farther = *visibility.getRoomInfo(i);
        EXPECT_GT(farther.reached[0], nearer.reached[0]) << i;
        EXPECT_LT(farther.reached[2], nearer.reached[2]) << i;
    }

    // The flood goes no further than the camera room's list, however open the way.
    gPortalSet.unload();
    load(nearOnly);
    look(CVector(5, 5, 1), kMatrixIdentity);
    EXPECT_EQ(visibleRooms(visibility), (std::vector<int>{0, 1}));
}
