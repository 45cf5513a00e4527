// The game view's camera: reset onto a character, the standard follow camera, the orbit, shakes and
// view modes; and the aim utilities that project through a view and cast rays from it.
#include "tests/entity/test_classes.h"

#include "anim/da_rirovedev.h"
#include "game/aim_utils.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "platform/input/controller.h"
#include "foundation/strings/engine_string.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A view that counts the project hooks.
class CCountingView : public CGameView {
public:
    void vProjectSpecificSetViewMode(int mode) override
    {
        ++modeCalls;
        lastMode = mode;
    }
    int modeCalls = 0;
    int lastMode = -1;
};

// A game that puts every player's controls on one port, as the controller menus may.
class CPortedGame : public CGameBase {
public:
    int getPlayerPhysicalControllerPort(int /*player*/) override { return port; }
    int port = 0;
};

class GameViewTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        hero = new CDARirovedev;
        hero->setName("Chef");
        hero->warpToEulerAngles(CVector(10.0f, 0.0f, 20.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
        hero->setLocalPlayerIndex(0);
        game.addActorToList(hero);
        view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        gGameViewList[0] = &view;
        gGameViewCount = 1;
    }
    void TearDown() override
    {
        gGameViewList[0] = nullptr;
        gGameViewCount = 0;
        delete hero;
        TalvoVirtualMachine::kill();
        EntityRegistryTest::TearDown();
    }

    CPortedGame game;
    CDARirovedev* hero = nullptr;
    CCountingView view;
};

TEST_F(GameViewTest, ResetValuesAndModes)
{
    view.reset();
    EXPECT_FLOAT_EQ(view.focalLength, 23.0f);
    EXPECT_FLOAT_EQ(view.distance, 5.0f);
    EXPECT_EQ(view.getViewMode(), 2);
    EXPECT_EQ(view.transitionState, CGameView::kTransitionSnap);
    EXPECT_FLOAT_EQ(view.pathSpeed, 1.0f);

    view.setViewMode(1);
    EXPECT_EQ(view.modeCalls, 0) << "1 is taken as the standard mode already in force";
    view.laggedQuickLookOffset = CEulerAngles(0.1f, 0.2f, 0.0f);
    view.setViewMode(3);
    EXPECT_EQ(view.lastMode, 3);
    EXPECT_FLOAT_EQ(view.laggedQuickLookOffset.heading, 0.2f) << "mode 3 keeps the quick look";
    view.setViewMode(5);
    EXPECT_FLOAT_EQ(view.laggedQuickLookOffset.heading, 0.0f);
    view.setSpecialViewMode(3);
    EXPECT_EQ(view.getSpecialViewMode(), 0);
    view.setSpecialViewMode(2);
    EXPECT_EQ(view.getSpecialViewMode(), 2);
}

TEST_F(GameViewTest, FirstStandardFrameSitsAtTheDesiredPlaceThenLags)
{
    view.reset(hero);
    EXPECT_EQ(hero->gameView, &view);
    EXPECT_EQ(view.getActor(), hero);
    view.process(1.0f / 30.0f);
    // Heading 0: the pivot is 1 foot to the side and 5.5 up, the camera 5 feet behind it.
    expectNear(view.pivot, CVector(11.0f, 5.5f, 20.0f));
    expectNear(view.viewPosition, CVector(11.0f, 5.5f, 15.0f));
    EXPECT_NEAR(view.distance, 5.0f, 1e-4f);
    EXPECT_EQ(view.transitionState, CGameView::kTransitionNone);

    // Turned about, the camera lags: after one frame it has turned by a third of the way. (A warp
    // would snap the camera instead.)
    const CVector standing = hero->pos;
    const CEulerAngles turned(0.0f, 1.5f, 0.0f);
    hero->setPosEulerAngles(&standing, &turned);
    view.process(1.0f / 30.0f);
    EXPECT_NEAR(view.viewOrientation.heading, 1.5f / 3.0f, 1e-3f);
    // The velocity of a frame of no time is the last one.
    const CVector before = view.getVelocity();
    view.process(0.0f);
    expectNear(view.getVelocity(), before);

    // The hero deleted during the level reads as none: the camera stays.
    delete hero;
    hero = nullptr;
    const CVector still = view.viewPosition;
    view.process(1.0f / 30.0f);
    EXPECT_EQ(view.getActor(), nullptr);
    expectNear(view.viewPosition, still);
}

TEST_F(GameViewTest, TheQuickLookFollowsThePointerOfThePlayersOwnRemote)
{
    view.reset(hero);
    hero->pointerLookHeading = 0.5f;
    game.port = 2;
    gController[0].pointerValid[0] = 1;
    view.process(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(view.desiredQuickLookOffset.heading, 0.0f) << "another player's remote";
    gController[2].pointerValid[0] = 1;
    view.process(1.0f / 30.0f);
    const float halfTurn = 30.0f * 3.14159265f / 180.0f;
    EXPECT_NEAR(view.desiredQuickLookOffset.heading, halfTurn, 1e-5f);
    // Off the screen, the last offset holds.
    gController[2].pointerValid[0] = 0;
    hero->pointerLookHeading = 0.0f;
    view.process(1.0f / 30.0f);
    EXPECT_NEAR(view.desiredQuickLookOffset.heading, halfTurn, 1e-5f);
    gController[0].pointerValid[0] = 0;
}

// One room with a wall across z = 17, facing +z, between the hero at z = 20 and the place of its camera.
std::string setWithAWall()
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Hall";
    const float box[6] = {0, 0, 0, 30, 12, 30};
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc wall;
    wall.name = "wall";
    wall.materialIndex = 0;
    wall.mesh = buildSetMesh({{0, 0, 17}, {30, 0, 17}, {0, 12, 17}}, 0xF800);
    room.renderParts.push_back(wall);
    SSetCollisionPartDesc part;
    part.name = "wall";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    STreeTriangle a;
    a.corners[0] = {0, 0, 17};
    a.corners[1] = {30, 0, 17};
    a.corners[2] = {0, 12, 17};
    STreeTriangle b = a;
    b.corners[0] = {30, 12, 17};
    b.corners[1] = {0, 12, 17};
    b.corners[2] = {30, 0, 17};
    room.tree = buildTree({a, b});
    set.rooms.push_back(room);
    return buildSetFile(set);
}

TEST_F(GameViewTest, TheCameraStopsInFrontOfAWall)
{
    const std::string bytes = setWithAWall();
    DynamicString error;
    ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, error)) << static_cast<const char*>(error);

    view.reset(hero);
    view.process(1.0f / 30.0f);
    // The sweep runs from the hero raised to the camera's height toward (11, 5.5, 15); the sphere's
    // centre stops 0.35 feet short of the wall.
    EXPECT_NEAR(view.viewPosition.z, 17.35f, 1e-3f);
    EXPECT_NEAR(view.viewPosition.x, 10.0f + (20.0f - 17.35f) / 5.0f, 1e-3f);
    EXPECT_NEAR(view.viewPosition.y, 5.5f, 1e-4f);
    EXPECT_NEAR(view.distance, ::distance(view.viewPosition, view.pivot), 1e-4f);

    // In a timed transition the camera is not pushed.
    view.startTransition(1.0f);
    view.process(0.1f);
    EXPECT_LT(view.viewPosition.z, 17.0f);
    gPortalSet.unload();
}

TEST_F(GameViewTest, AnImpactBlursTheFrameByItsWeight)
{
    view.reset(hero);
    view.process(1.0f / 30.0f);
    view.impactCamera(CVector(0.0f, 0.0f, 1.0f), 0.5f, 0.5f);
    const struct {
        float dt;
        float blur;
    } steps[] = {
        {0.25f, 0.5f * sGVarImpactBlurAmount},   // half-way into the hit
        {0.5f, 0.25f * sGVarImpactBlurAmount},   // three quarters of the whole
        {0.5f, 0.0f},                            // over
        {0.5f, 0.0f},
    };
    for (const auto& step : steps) {
        view.process(step.dt);
        EXPECT_NEAR(gPostProcessFx->getBlurAmount(), step.blur, 1e-5f) << view.impactTimer;
    }
    gPostProcessFx->setBlurAmount(3.0f);
    view.reset();
    EXPECT_EQ(gPostProcessFx->getBlurAmount(), 0.0f);
}

TEST_F(GameViewTest, ShakeRampsAndTheScriptShakeDropsRampsThatDoNotFit)
{
    CGameView::CShaker shaker;
    shaker.start(1.0f, 2.0f, 0.5f, 0.0f);
    shaker.process(0.0f, kMatrixIdentity);
    EXPECT_NEAR(shaker.offset.length(), 0.0f, 1e-6f) << "no amplitude at the start";
    shaker.process(0.5f, kMatrixIdentity);
    const float r = 1.5f;
    expectNear(shaker.offset, CVector(sinf(r * kTwoPi * 30.0f), cosf(r * kTwoPi * 37.0f), 0.0f));
    shaker.process(1.5f, kMatrixIdentity);
    EXPECT_FLOAT_EQ(shaker.strength, 0.0f) << "cleared when the time runs out";

    view.scriptShakeCamera(1.0f, 1.0f, 0.6f, 0.6f);
    EXPECT_FLOAT_EQ(view.shakers[1].rampUp, 0.0f);
    EXPECT_FLOAT_EQ(view.shakers[1].rampDown, 0.0f);
    view.shakeCamera(2.0f, 3.0f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(view.shakers[0].remaining, 3.0f);
}

TEST_F(GameViewTest, OrbitWithoutATimerNeverEnds)
{
    view.reset(hero);
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.setCameraModeOrbit(hero, 8.0f, 0.25f, 0.0f, 3.0f, 0.0f);
    for (int frame = 0; frame < 300; ++frame) {
        view.process(1.0f / 30.0f);
    }
    EXPECT_EQ(view.getScriptedMode(), CGameView::kScriptedModeOrbit);
    const CVector d = view.viewPosition - view.pivot;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), 8.0f, 1e-3f);
    EXPECT_NEAR(d.y, 3.0f, 1e-4f);
    // The orbit looks at the pivot.
    float x = 5.0f;
    float y = 5.0f;
    EXPECT_TRUE(ProjectToWorldScreen(&view, view.pivot, x, y));
    EXPECT_NEAR(x, 0.0f, 1e-4f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);
}

TEST_F(GameViewTest, AimProjectsAndCastsThroughTheView)
{
    view.reset();
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.viewPosition = CVector(0.0f, 0.0f, 0.0f);
    view.viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    const s32 wide = CMini3D::wideScreenFlag;
    CMini3D::wideScreenFlag = 0;

    float x = 9.0f;
    float y = 9.0f;
    EXPECT_TRUE(ProjectToWorldScreen(&view, CVector(0.0f, 0.0f, 10.0f), x, y));
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    ProjectToScreen(&view, CVector(0.0f, 0.0f, 10.0f), x, y);
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(y, 240.0f);
    ProjectToScreen(&view, CVector(0.0f, 3.0f, -10.0f), x, y);
    EXPECT_FLOAT_EQ(x, 320.0f) << "behind the camera: the centre";
    EXPECT_FLOAT_EQ(y, 240.0f);

    // Focal length 18 on a 4:3 window: 45 degrees either side.
    view.focalLength = 18.0f;
    const struct {
        EZoomMethod fit;
        float width;
        float height;
        float halfWidth;
        float halfHeight;
    } cases[] = {
        {eZoomHorizontal, 640.0f, 480.0f, 1.0f, 0.75f},
        {eZoomFit, 640.0f, 480.0f, 1.0f, 0.75f},
        {eZoomFit, 1280.0f, 720.0f, 4.0f / 3.0f, 0.75f},
        {eZoomVertical, 640.0f, 480.0f, 4.0f / 3.0f, 1.0f},
    };
    for (const auto& c : cases) {
        view.zoomMethod = c.fit;
        view.setWindow(0.0f, 0.0f, c.width, c.height);
        float halfHeight = 0.0f;
        float halfWidth = 0.0f;
        ASSERT_TRUE(GetWorldScreenHalfDims(&view, halfHeight, halfWidth)) << c.fit;
        EXPECT_NEAR(halfWidth, c.halfWidth, 1e-5f) << c.fit << " " << c.width;
        EXPECT_NEAR(halfHeight, c.halfHeight, 1e-5f) << c.fit << " " << c.width;
    }
    // A point at the right edge and up: x 1 and y -1.
    view.zoomMethod = eZoomHorizontal;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    EXPECT_TRUE(ProjectToWorldScreen(&view, CVector(10.0f, 7.5f, 10.0f), x, y));
    EXPECT_NEAR(x, 1.0f, 1e-5f);
    EXPECT_NEAR(y, -1.0f, 1e-5f);
    EXPECT_FALSE(ProjectToWorldScreen(&view, CVector(30.0f, 0.0f, 10.0f), x, y)) << "off the view";

    // Rays: (0, 0) is the forward axis; the corner goes through the window's corner.
    hero->gameView = &view;
    view.viewOrientation = CEulerAngles(0.0f, kHalfPi, 0.0f);
    expectNear(GetRayDir(*hero, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f));
    CVector corner = CVector(1.0f, 0.75f, 1.0f);
    corner.normalize();
    expectNear(GetRayDir(*hero, 1.0f, -1.0f), CVector(corner.z, corner.y, -corner.x));
    hero->setLocalPlayerIndex(2);
    expectNear(GetRayDir(*hero, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    hero->setLocalPlayerIndex(0);

    // A window of no width fails cleanly.
    view.setWindow(100.0f, 0.0f, 100.0f, 480.0f);
    x = y = 7.0f;
    EXPECT_FALSE(ProjectToWorldScreen(&view, CVector(10.0f, 0.0f, 0.0f), x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    ProjectToScreen(&view, CVector(10.0f, 0.0f, 0.0f), x, y);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 240.0f);
    expectNear(GetRayDir(*hero, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
    CMini3D::wideScreenFlag = wide;
}

TEST_F(GameViewTest, OnAWideScreenTheAimTakesTheStretchedWindowsShape)
{
    // The window stays 640 by 480 pixels; on a wide screen they are shown 16:9.
    view.reset();
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.viewPosition = CVector(0.0f, 0.0f, 0.0f);
    view.viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    view.focalLength = 18.0f;
    hero->gameView = &view;
    const s32 wide = CMini3D::wideScreenFlag;
    CMini3D::wideScreenFlag = 1;
    const struct {
        EZoomMethod fit;
        float halfWidth;
        float halfHeight;
    } cases[] = {
        {eZoomFit, 4.0f / 3.0f, 0.75f},
        {eZoomHorizontal, 1.0f, 0.5625f},
        {eZoomVertical, 16.0f / 9.0f, 1.0f},
    };
    for (const auto& c : cases) {
        view.zoomMethod = c.fit;
        // Half way to the window's top right corner, ten feet ahead.
        const CVector point(5.0f * c.halfWidth, 5.0f * c.halfHeight, 10.0f);
        float x = 0.0f;
        float y = 0.0f;
        EXPECT_TRUE(ProjectToWorldScreen(&view, point, x, y)) << c.fit;
        EXPECT_NEAR(x, 0.5f, 1e-5f) << c.fit;
        EXPECT_NEAR(y, -0.5f, 1e-5f) << c.fit;
        CVector ray = point;
        ray.normalize();
        expectNear(GetRayDir(*hero, 0.5f, -0.5f), ray);
    }
    CMini3D::wideScreenFlag = wide;
}

} // namespace
