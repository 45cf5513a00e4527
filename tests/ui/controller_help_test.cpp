// The controller help: which screen an event reaches, the animation it plays, where the remote stands
// for each case, and hiding at the animation's end marker.
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_system.h"
#include "foundation/memory/scratch_memory.h"
#include "game/game.h"
#include "render/model_cache.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "ui/screens/screen_manager.h"
#include "ui/screens/wii_controller_screen.h"

#include <gtest/gtest.h>

namespace {

// Drives the controller help of two players through a small game built for each test, and checks
// which screen shows, what its remote plays, where it stands and when it hides. SetUp() writes a
// skeleton, an animation, a model and a material, then registers the screens and has them cache
// their art; an event starts an animation, vUpdateScreen() moves time and place, and animation()
// reads the result back. The hero count and the players' views come from file-level variables
// behind two hooks. These numbers follow the order in which remoteSkeleton() adds its animations,
// with idle at 1, so the two must change together.
enum { kNone, kIdle, kChop, kStir };

// At 10 frames a second an update of 0.1 s is one frame, so the tests can count updates as frames.
// The records share one file and differ in name, length, end action and events.
SAnimationRecordDesc record(const char* name, s32 frames, s32 endAction)
{
    SAnimationRecordDesc r;
    r.name = name;
    r.fileName = "still.anm";
    r.frameCount = frames;
    r.framesPerSecond = 10;
    r.tweenInTime = 0;
    r.endAction = endAction;
    return r;
}

// Chop ends with the end marker at its last frame; stir has none.
SSkeletonDesc remoteSkeleton()
{
    SSkeletonDesc skeleton = twoBoneSkeleton();
    // The name is the screen's own constant, so a renamed idle animation is still found here.
    skeleton.animations.push_back(record(WiiControllerScreen::kIdleAnimation, 5, kEndActionLoop));
    SAnimationRecordDesc chop = record("chop", 5, kEndActionHold);
    SAnimEventDesc end;
    // Frames count from 0, so 4 is the last of chop's five.
    end.frame = 4;
    end.kind = 0;
    end.dataIndex = 1;
    chop.events = {end};
    skeleton.animations.push_back(chop);
    // Stir has chop's length and end action but no event, so only the marker can explain why one
    // hides and the other stays.
    skeleton.animations.push_back(record("stir", 5, kEndActionHold));
    return skeleton;
}

// The hooks are plain functions and can't reach the fixture, so their answers live at file level.
// SetUp() resets them because a test may leave them changed.
bool sHasView[3] = {true, true, true};
int sHeroes = 1;

bool testView(int player)
{
    // A player outside 0 to 2 has no view; the range is tested first so the array is never read
    // past its ends.
    return player >= 0 && player < 3 && sHasView[player];
}

int testHeroes()
{
    return sHeroes;
}

}  // namespace

class ControllerHelpTest : public RenderTest {
protected:
    // The order matters: the caches and the skeletal system come first, then the files, then the
    // game with its managers, and the screens last, since vCacheTextures() needs all of these.
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        startMaterialCache();
        CModelCache::init();
        initSkeletalSystem();
        SMaterialDesc skin;
        skin.diffuse[0] = "white";
        skin.flags = CMaterialGen2::kFlagUnlit;
        writeMaterial("skin", skin);
        folder.write("skeletal/rig.skb", buildSkeletonFile(remoteSkeleton()));
        SAnimationFileDesc still;
        still.frameCount = 5;
        // A single key holds the arm in one pose, so playing the animation changes the frame count
        // and fires events but doesn't move the remote.
        still.channels.push_back({"arm", {0, {{0, {0, 0, 0, 0}}}, kSkbAuto}});
        folder.write("animations/still.anm", buildAnimationFile(still));
        SBfmDesc remote = skinnedQuad(0xFFFFFFFF);
        remote.materials = {buildMaterialNameRecord("skin")};
        folder.write("skeletal/wiimote.bfm", buildBfmFile(remote));

        savedHooks = gControllerScreenHooks;
        gControllerScreenHooks = SControllerScreenHooks{testView, testHeroes};
        sHasView[0] = sHasView[1] = sHasView[2] = true;
        sHeroes = 1;
        game = new CGame;
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        // The fixture keeps these pointers only to look at the screens and doesn't delete them
        // itself; TearDown() deletes just the manager they are registered with.
        for (int player = 0; player < 2; ++player) {
            screens[player] = new WiiControllerScreen(player);
            game->m_screenManager->RegisterScreen(screens[player]);
            screens[player]->vCacheTextures();
        }
    }

    void TearDown() override
    {
        // The screen manager goes while the event manager still exists. Both pointers are cleared
        // before the game is deleted, so its destructor can't meet a dangling one.
        delete game->m_screenManager;
        game->m_screenManager = nullptr;
        delete game->m_eventManager;
        game->m_eventManager = nullptr;
        delete game;
        gControllerScreenHooks = savedHooks;
        // Taken down in the reverse of the order in SetUp().
        killSkeletalSystem();
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // Goes through the event manager, so it also proves that the screens are listening. The event
    // has been handled when this returns, and tests check the result on the next line.
    static void raise(const char* animation, int player)
    {
        cEventManager::m_Instance->TriggerEvent(cWiiControllerEvent(animation, player));
    }

    // The animation playing on the player's remote.
    int animation(int player)
    {
        // The cast is unchecked: it holds only for a screen whose model is a deformable one and
        // has been cached.
        const cUISpaceModel::cUIDeformableModel* model =
            static_cast<const cUISpaceModel::cUIDeformableModel*>(screens[player]->GetModel().GetModel());
        return model->getInstance()->getChannel(0).animation;
    }

    CGame* game = nullptr;
    WiiControllerScreen* screens[2] = {};
    SControllerScreenHooks savedHooks = {};
};

TEST_F(ControllerHelpTest, AnEventReachesTheScreenItNamesAndTheLastAnimationOfAFrameWins)
{
    // The ID is a hash of these exact letters, so the spelling has to match the screen's own.
    EXPECT_EQ(screens[0]->vGetID(), cHashedString<5>("WiiControlelerScreen_Player_0"));
    EXPECT_EQ(animation(0), kIdle);
    EXPECT_FALSE(screens[0]->IsVisible());

    // Screen 0's own handler acts on the screen the event names.
    EXPECT_TRUE(screens[0]->HandleWiiControllerEvent(cWiiControllerEvent("chop", 1)));
    EXPECT_FALSE(screens[0]->IsVisible());
    EXPECT_TRUE(screens[1]->IsVisible());
    EXPECT_EQ(animation(1), kChop);

    // No screen is registered for these players: the handler reports false, and player 1 stays on
    // chop instead of going to stir.
    for (int player : {2, 3}) {
        EXPECT_FALSE(screens[0]->HandleWiiControllerEvent(cWiiControllerEvent("stir", player)));
    }
    EXPECT_FALSE(screens[0]->IsVisible());
    EXPECT_EQ(animation(1), kChop);

    // No update runs between the two events, so the second simply replaces the first.
    raise("chop", 0);
    raise("stir", 0);
    EXPECT_TRUE(screens[0]->IsVisible());
    EXPECT_EQ(animation(0), kStir);
}

TEST_F(ControllerHelpTest, AScriptRaisesTheEventFromItsBag)
{
    cScriptEventManager scriptEvents;
    // The event must be registered under its name before a script can trigger it from a bag.
    RegisterWiiControllerEvent(scriptEvents);
    CDataBag bag;
    bag.setString("Animation", "chop");
    bag.setInt("PlayerIndex", 1);
    EXPECT_TRUE(scriptEvents.TriggerFromBag(cHashedString<0>("WiiControllerEvent"), bag, nullptr));
    EXPECT_TRUE(screens[1]->IsVisible());
    EXPECT_EQ(animation(1), kChop);
    EXPECT_FALSE(screens[0]->IsVisible());
}

TEST_F(ControllerHelpTest, TheRemoteStandsWhereTheCaseAsks)
{
    struct Case {
        const char* what;
        int heroes;
        int player;
        bool wide;
        float x, y, scale;
    };
    const Case cases[] = {
        {"one hero, wide", 1, 0, true, 225, -100, 0.07f},
        {"one hero, 4:3", 1, 0, false, 150, -100, 0.07f},
        {"two heroes, player 0, wide", 2, 0, true, -50, -115, 0.06f},
        {"two heroes, player 1, 4:3", 2, 1, false, 230, -115, 0.06f},
        {"two heroes, player 1, wide", 2, 1, true, 310, -115, 0.06f},
    };
    // The event comes before the update because a hidden screen doesn't move, and the place is
    // worked out in the update. Player 1 comes last, in wide screen, which leaves it at x 310 for
    // the check further down.
    for (const Case& c : cases) {
        sHeroes = c.heroes;
        CMini3D::wideScreenFlag = c.wide ? 1 : 0;
        raise("stir", c.player);
        screens[c.player]->vUpdateScreen(0.1f);
        const cUISpaceModel& model = screens[c.player]->GetModel();
        EXPECT_EQ(model.GetPosition().x, c.x) << c.what;
        EXPECT_EQ(model.GetPosition().y, c.y) << c.what;
        EXPECT_EQ(model.GetScale(), c.scale) << c.what;
    }
    CVector direction;
    float r, g, b;
    screens[1]->GetModel().GetNthLightInfo(2, direction, r, g, b);
    EXPECT_EQ(direction.z, 1.0f);
    EXPECT_EQ(r, 1.0f);
    screens[1]->GetModel().GetAmbient(r, g, b);
    EXPECT_FLOAT_EQ(r, 0.4f);

    // Hidden, or without the player's view and actor, the help neither moves nor draws.
    sHeroes = 1;
    // The hero count has changed since the last case, so an x still at 310 shows that the update
    // stopped before placing the remote again.
    sHasView[1] = false;
    screens[1]->vUpdateScreen(0.1f);
    EXPECT_EQ(screens[1]->GetModel().GetPosition().x, 310.0f);
    screens[1]->vRenderScreen();
    EXPECT_EQ(litPixels(0, 0, 639, 455), 0);
}

TEST_F(ControllerHelpTest, TheRemoteDrawsWhileShownAndHidesAtTheEndMarker)
{
    raise("chop", 0);
    // Three updates reach about frame 3, one short of the marker at frame 4.
    for (int frame = 0; frame < 3 && screens[0]->IsVisible(); ++frame) {
        screens[0]->vUpdateScreen(0.1f);
    }
    EXPECT_TRUE(screens[0]->IsVisible()) << "not before the end";
    screens[0]->vRenderScreen();
    EXPECT_GT(litPixels(0, 0, 639, 455), 0);
    // The limit of ten keeps a marker that never fires from looping for ever; the check below then
    // fails.
    for (int frame = 0; frame < 10 && screens[0]->IsVisible(); ++frame) {
        screens[0]->vUpdateScreen(0.1f);
    }
    EXPECT_FALSE(screens[0]->IsVisible());

    // An animation without the marker keeps it up.
    raise("stir", 0);
    // Twenty frames are four times stir's length, so it has long been holding its last frame.
    for (int frame = 0; frame < 20; ++frame) {
        screens[0]->vUpdateScreen(0.1f);
    }
    EXPECT_TRUE(screens[0]->IsVisible());
}

TEST_F(ControllerHelpTest, APlayerBeyondTheSecondWithTwoHeroesStops)
{
    sHeroes = 2;
    WiiControllerScreen* const third = new WiiControllerScreen(2);
    game->m_screenManager->RegisterScreen(third);
    // The event has to be accepted first: a hidden screen would leave its update early and never
    // reach the stop.
    EXPECT_TRUE(third->HandleWiiControllerEvent(cWiiControllerEvent("stir", 2)));
    // The death test runs the update in a child process, so this one goes on to TearDown().
    EXPECT_DEATH(third->vUpdateScreen(0.1f), "Not sure what offsets to use for player: 2");
}
