// The players' cursor screens: the cursor movie each defines and loads, the hand following the
// cursor on the movie's stage, and the cursor statuses with their pictures and rumbles.
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "game/reticle_screen.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "render/mini3d.h"
#include "sdk/pad/pad_host.h"
#include "tests/ui/swf_fixture.h"
#include "ui/screens/screen_manager.h"

#include <string>
#include <vector>

namespace {

// Runs two players' cursor screens against recorded movies. Statuses go out on the event bus, the
// screens turn them into variables and calls on "cursor0" and "cursor1", and the tests read those
// back together with the rumble state.
class ReticleScreenTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        game = new CGame;
        bus = new cEventManager;
        game->m_screenManager = new cScreenManager;
        interact = new cInteractManager;
        ActionScript::Reset();
        CGame::SetNumPlayers(2);
        gSWFManager.mMouseCallback = ActionScript::MouseEventCallback;
        for (int p = 0; p < 2; ++p) {
            SControls& controls = game->m_controls[p];
            controls.physicalPort = p;
            gController[p].kind = kControllerRemote;
            gForceFeedback[p].channel = p;
            gForceFeedback[p].enabled = 1;
            // Both pointers start off screen, so each test decides when one comes over something.
            aim(p, -1, -1);
        }
        // The movie files have to be written before vCacheTextures below, where the screens load
        // their cursor movies.
        writeMovie("custom_cursor", redBoxMovie(640, 480, 10, 10));
        // Something under the pointer for the hit test: the cursor movie itself is never hit.
        writeMovie("kitchen", redBoxMovie(640, 480, 100, 100));
        ActionScript_DefineMovie("art/swf/kitchen.swf", "kitchen", false, 1.0f);
        ActionScript_LoadMovie("kitchen");
        for (int p = 0; p < 2; ++p) {
            reticles[p] = new cReticleScreen(p);
            reticles[p]->vCacheTextures();
        }
    }

    void TearDown() override
    {
        // The screens go first, while the bus that brings them their statuses and the game they
        // belong to still exist.
        for (cReticleScreen* reticle : reticles) {
            delete reticle;
        }
        ActionScript::Reset();
        // Controllers and force feedback are globals, so they are put back to their default values
        // for the tests that follow.
        for (int p = 0; p < 2; ++p) {
            gController[p] = SController();
            gForceFeedback[p] = CForceFeedback();
        }
        delete interact;
        delete game->m_screenManager;
        delete bus;
        delete game;
        gGame = nullptr;
        SwfTest::TearDown();
    }

    // The player's cursor at (x, y) screen pixels; a negative x is off screen.
    void aim(int p, float x, float y)
    {
        gController[p].pointerOn = x >= 0;
        interact->m_players[p].m_aimX = x;
        interact->m_players[p].m_aimY = y;
        interact->m_players[p].m_isOnScreen = x >= 0;
    }

    // The event goes to the whole bus and not to one screen, so each screen has to pick out its
    // own player's statuses.
    static void status(int cursor, int player) { bus->TriggerEvent(cCursorStatusEvent(cursor, player)); }

    static float index(int p) { return ActionScript_GetVariable(p == 0 ? "cursor0" : "cursor1", "hand_mc.cursor_index"); }

    // The cursor movie's calls since the records were cleared.
    static std::vector<std::string> calls()
    {
        // Keeps only the calls, in the order they were made. Records of other kinds are left out,
        // so a test can compare the whole list.
        std::vector<std::string> names;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            if (record.kind == kits::swf::kRecordCall) {
                names.push_back(record.name);
            }
        }
        return names;
    }

    // Static because the static status() uses it. SetUp still makes a new bus for each test and
    // TearDown deletes it.
    static cEventManager* bus;
    CGame* game = nullptr;
    cInteractManager* interact = nullptr;
    cReticleScreen* reticles[2] = {};
};

cEventManager* ReticleScreenTest::bus = nullptr;

typedef std::vector<std::string> Names;

TEST_F(ReticleScreenTest, EachPlayerHasItsMovieAndScreenId)
{
    EXPECT_EQ(reticles[1]->vGetID(), cHashedString<5>("cReticleScreen_Player_1"));
    EXPECT_EQ(cReticleScreen::GenerateScreenIDFromPlayerIndex(0), reticles[0]->vGetID());
    // The mask has one bit for each player: player 1 has 1 << 1 = 2.
    EXPECT_EQ(ActionScript::GetMouseMask("cursor1"), 2);
    EXPECT_EQ(ActionScript_GetVariable("cursor1", "hand_mc.player_index"), 1.0f);
    // The hand number counts from one, the player index from zero.
    EXPECT_EQ(ActionScript_GetVariable("cursor1", "hand_mc.hand_number"), 2.0f);
    EXPECT_EQ(index(1), 7.0f) << "no pointer until a status arrives";
}

TEST_F(ReticleScreenTest, StatusesSetPicturesRumbleAndRepeatOnlyWhenThePointedElementChanged)
{
    // Drops what the set-up recorded, so that calls() below lists only what the status caused.
    kits::swf::clearRecords();
    status(kCursorCanDrop, 0);
    EXPECT_EQ(index(0), 6.0f);
    EXPECT_EQ(calls(), (Names{"hand_mc.IV_OpaqueCursor"}));
    EXPECT_EQ(sdk::pad::motorCommand(0), static_cast<u32>(WPAD_MOTOR_RUMBLE));
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, 0.15f);
    EXPECT_EQ(index(1), 7.0f) << "player 1's cursor is not player 0's";

    // The same status again with nothing new under the pointer: nothing happens.
    gForceFeedback[0].timeLeft = 0.0f;
    // 0 is not the picture of this status, which is 6, so a repeat that wrongly acted would
    // overwrite it and be seen.
    ActionScript_SetVariable("cursor0", "hand_mc.cursor_index", 0.0f);
    kits::swf::clearRecords();
    status(kCursorCanDrop, 0);
    EXPECT_EQ(index(0), 0.0f);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(gForceFeedback[0].timeLeft, 0.0f);

    // The pointer comes over the kitchen's box: the repeat acts, rumble included.
    aim(0, 50, 50);
    // The hit test is refreshed here. (50, 50) lies in the kitchen movie's 100 x 100 box, and the
    // assertion after it makes sure that the change was noticed before the status is repeated.
    ActionScript::Update(0.0f);
    ASSERT_TRUE(ActionScript::HasTopMostChanged(0));
    status(kCursorCanDrop, 0);
    EXPECT_EQ(index(0), 6.0f);
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, 0.15f);

    // A different status acts even though nothing new is under the pointer. Its shorter rumble
    // replaces the 0.15 seconds still left.
    status(kCursorCanInteract, 0);
    EXPECT_EQ(index(0), 4.0f);
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, 0.05f);

    // Off screen: translucent, picture kept; the next status sets the picture and makes it opaque.
    kits::swf::clearRecords();
    // The picture is still 4 from the status before: going off screen changes only the opacity.
    status(kCursorOffScreen, 0);
    EXPECT_EQ(index(0), 4.0f);
    EXPECT_EQ(calls(), (Names{"hand_mc.IV_TransCursor"}));
    kits::swf::clearRecords();
    status(kCursorHolding, 0);
    EXPECT_EQ(index(0), 3.0f);
    EXPECT_EQ(calls(), (Names{"hand_mc.IV_OpaqueCursor"}));

    // Players 2 and 3 have no cursor screen: nobody acts.
    kits::swf::clearRecords();
    // Both screens receive these events, so each has to ignore a player that is not its own.
    for (int player : {2, 3}) {
        status(kCursorPointing, player);
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(index(0), 3.0f);
    EXPECT_EQ(index(1), 7.0f);
}

TEST_F(ReticleScreenTest, TheHandFollowsTheCursorOnTheMoviesStage)
{
    // The movie's stage is 640 wide whatever the window is. An aim of 200 stays 200 in a window of
    // 640 and becomes 200 * 640 / 1280 = 100 in one of 1280. The height is 480 for both, so y
    // stays 120.
    const struct {
        float windowWidth;
        float expectedX;
    } cases[] = {{640.0f, 200.0f}, {1280.0f, 100.0f}};
    for (const auto& c : cases) {
        CMini3D::setWindow(0, 0, c.windowWidth, 480);
        aim(1, 200, 120);
        interact->m_players[1].m_aimRotation = 30.0f;
        reticles[1]->vUpdateScreen(0.0f);
        EXPECT_EQ(ActionScript_GetVariable("cursor1", "hand_mc.target_x"), c.expectedX) << c.windowWidth;
        EXPECT_EQ(ActionScript_GetVariable("cursor1", "hand_mc.target_y"), 120.0f);
        EXPECT_EQ(ActionScript_GetVariable("cursor1", "hand_mc.cursor_rotation"), 30.0f);
    }
    // The window is static state shared with other tests, so it goes back to 640 x 480.
    CMini3D::setWindow(0, 0, 640, 480);
}

}  // namespace
