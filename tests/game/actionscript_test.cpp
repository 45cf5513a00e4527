// The ActionScript movie bridge: definitions by tag and priority, loading through the movie manager,
// variables and calls by tag, the players' pointers fed from the top movie down with the hand-cursor
// commands and modal capture, presses and releases, the movies' calls into the game, drawing order,
// and the script natives.
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/events/event_data.h"
#include "sdk/os/os_host.h"
#include "tests/ui/swf_fixture.h"
#include "tools/lib/swf/action_listing.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_manager.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using gameswf::as_value;

// One call a movie made into the game, as the test's callback saw it: the caller's tag, the first
// argument as text and the second as a number.
struct SCommand {
    std::string tag;
    std::string command;
    int player;
};

// Kept outside the fixture because the bridge's callbacks are plain functions with no place for a
// pointer to the test. It outlives each test, so SetUp empties it.
std::vector<SCommand> gCommands;

// The true it returns claims the call. A callback that returns false leaves the call for the next
// one registered.
bool recordCommand(const char* tag, const gameswf::fn_call& call)
{
    gCommands.push_back(SCommand{tag != nullptr ? tag : "(none)", call.arg(0).to_string(),
                                 ActionScript::ArgumentAsInt(call, 1)});
    return true;
}

// Builds a small game around the bridge: the event bus, the screen and interaction managers and
// two players with remotes. A test writes movies, defines and loads them, moves the pointers with
// point(), runs an update, then compares what the movies were told (mouseReports) and what they
// sent (commands).
class ActionScriptTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        gCommands.clear();
        game = new CGame;
        bus = new cEventManager;
        game->m_screenManager = new cScreenManager;
        interact = new cInteractManager;
        // The bridge's own commands reach the test's callback: the manager's is dropped.
        ActionScript::Reset();
        CGame::SetNumPlayers(2);
        // These three lead from the movie manager back into the bridge. Without them a movie's
        // cursor changes and external calls would not reach the callbacks a test adds.
        gSWFManager.mMouseCallback = ActionScript::MouseEventCallback;
        gSWFManager.mFSCallback = ActionScript::FSCallback;
        gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
        // Both pointers start off screen, so a test that places only player 0 sees no reports for
        // player 1.
        for (int p = 0; p < 2; ++p) {
            point(p, -1, -1);
        }
    }

    void TearDown() override
    {
        // The bridge is emptied while the game still stands. The objects then go in the reverse of
        // the order SetUp made them, and the screen manager has to go before the game, since it is
        // reached through the game's own member.
        ActionScript::Reset();
        // The controllers are globals, so a remote left pointing would carry over into the next
        // test.
        for (int p = 0; p < 2; ++p) {
            gController[p] = SController();
        }
        delete interact;
        delete game->m_screenManager;
        delete bus;
        delete game;
        // The global still names the game just deleted, so it is cleared before the base fixture
        // tears down.
        gGame = nullptr;
        SwfTest::TearDown();
    }

    // Player p's remote points at (x, y) screen pixels; a negative x switches its pointer off.
    void point(int p, float x, float y, bool pressed = false)
    {
        // One pointer is described in three places, and all are set together: the player's
        // controls (the button), the controller on the port of the same number, and the
        // interaction record (position and whether it is on screen).
        SControls& controls = game->m_controls[p];
        controls.physicalPort = p;
        controls.controls[eControlInteract].type = SGameControl::eType_Button;
        // Since pressed defaults to false, moving a pointer with a plain point(p, x, y) also lets
        // go of its button.
        controls.controls[eControlInteract].state = pressed ? eGameButtonState_Down : eGameButtonState_Up;
        gController[p].kind = kControllerRemote;
        // Only x decides: 0 is still on screen, and a negative y alone does not switch the pointer
        // off.
        gController[p].pointerOn = x >= 0;
        interact->m_players[p].m_aimX = x;
        interact->m_players[p].m_aimY = y;
        interact->m_players[p].m_isOnScreen = x >= 0;
    }

    // A 640 x 480 movie with a red box named "box" over (0, 0)-(w, h) pixels and, when asked, a
    // button named "go" over (0, 0)-(100, 100).
    void writeBoxMovie(const char* base, float w, float h, bool withButton = false)
    {
        STrfMovie movie = redBoxMovie(640, 480, w, h);
        if (withButton) {
            // Shapes are measured in twentieths of a pixel, so 2000 is 100 pixels. The ids have to
            // agree: the button's record names shape 2, and the placement names button 3.
            movie.shapes.push_back(trfFilledRectangle(2, 0, 0, 2000, 2000, 0xFF0000FF));
            STrfButton button;
            button.id = 3;
            button.records.push_back(STrfButtonRecord{0x0F, 2, 1, STrfMatrix()});
            movie.buttons.push_back(button);
            movie.places.push_back(place(2, 3, 0, 0, "go"));
        }
        writeMovie(base, movie);
    }

    // The loaded movie with this tag, found by walking the manager's slots, or null when none is
    // loaded under it.
    gameswf::root* rootOf(const char* tag)
    {
        for (int i = 0; i < CGameSWFManager::kMovieSlotCount; ++i) {
            gameswf::root* root = gSWFManager.mRoots[i];
            // A slot may hold a movie whose definition has been replaced. It has no tag any more,
            // so null is ruled out before the text comparison.
            if (root != nullptr && ActionScript::FindMovieTag(root) != nullptr &&
                std::string(ActionScript::FindMovieTag(root)) == tag) {
                return root;
            }
        }
        return nullptr;
    }

    // The pointer reports each movie had since the records were cleared, as "tag x y buttons".
    std::vector<std::string> mouseReports()
    {
        // The reports keep the order in which they were sent, so comparing the whole list also
        // checks which movie and which player came first.
        std::vector<std::string> reports;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            if (record.kind != kits::swf::kRecordMouse) {
                continue;
            }
            // The tag is looked up now and not when the report was made, so a movie that has lost
            // its definition since then shows as "?".
            const char* tag = ActionScript::FindMovieTag(record.movie);
            reports.push_back(std::string(tag != nullptr ? tag : "?") + " " + std::to_string(record.x) + " " +
                              std::to_string(record.y) + " " + std::to_string(record.buttons));
        }
        return reports;
    }

    // The calls of one command as "tag player", in the order they came.
    std::vector<std::string> commands(const char* command)
    {
        std::vector<std::string> found;
        for (const SCommand& c : gCommands) {
            if (c.command == command) {
                found.push_back(c.tag + " " + std::to_string(c.player));
            }
        }
        return found;
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cInteractManager* interact = nullptr;
};

// In the EXPECT_EQ calls the list stands in its own parentheses, as (Lines{"a", "b"}), because the
// macro would otherwise split it at the commas.
typedef std::vector<std::string> Lines;

TEST_F(ActionScriptTest, DefinitionsLoadUnloadAndReleaseByTag)
{
    writeBoxMovie("hud", 10, 10);
    // A number that cannot be read comes back as -1000, and a text as an empty string. The test
    // meets this for a tag never defined, one defined but not loaded, and one unloaded.
    EXPECT_EQ(ActionScript_GetVariable("hud", "_root.score"), -1000.0f);
    ActionScript_DefineMovie("art/swf/hud.swf", "hud", false);
    // A value set while the movie is only defined has nowhere to go: reading it back still gives
    // -1000.
    ActionScript_SetVariable("hud", "score", 5.0f);
    EXPECT_EQ(ActionScript_GetVariable("hud", "score"), -1000.0f);
    EXPECT_STREQ(ActionScript_GetVariableStr("hud", "score"), "");
    EXPECT_STREQ(ActionScript_Invoke("hud", "IV_Show"), "");
    EXPECT_EQ(usedSlots(), 0);

    ActionScript_LoadMovie("hud");
    gameswf::root* root = rootOf("hud");
    ASSERT_NE(root, nullptr);
    // Loading a loaded movie changes nothing: the same root stays in the same single slot.
    ActionScript_LoadMovie("hud");
    EXPECT_EQ(usedSlots(), 1);
    EXPECT_EQ(rootOf("hud"), root);
    // Tags are case-sensitive.
    EXPECT_EQ(ActionScript_GetVariable("HUD", "score"), -1000.0f);

    ActionScript_SetVariable("hud", "score", 5.0f);
    ActionScript_SetVariableStr("hud", "name", "chef");
    EXPECT_EQ(ActionScript_GetVariable("hud", "score"), 5.0f);
    EXPECT_STREQ(ActionScript_GetVariableStr("hud", "name"), "chef");
    EXPECT_STREQ(ActionScript_GetVariableStr("hud", "score"), "5");
    // Gives the movie a function it does not have in its file. Invoke hands back the text the
    // function leaves in the call's result.
    kits::swf::registerFunction("hud", "IV_Answer", [](const gameswf::fn_call& call) { call.result->set_string("42"); });
    EXPECT_STREQ(ActionScript_Invoke("hud", "IV_Answer"), "42");

    // Loaded with the three faces, the window's viewport and no background.
    gameswf::movie_definition* definition = root->get_movie_definition();
    EXPECT_STREQ(definition->get_font(9999)->get_name(), "Majestos Pro Wide Black");
    EXPECT_STREQ(definition->get_font(9998)->get_name(), "Majestos Pro Wide Regular");
    EXPECT_STREQ(definition->get_font(9997)->get_name(), "Arial");
    EXPECT_EQ(root->get_background_alpha(), 0.0f);

    ActionScript_UnloadMovie("hud");
    EXPECT_EQ(usedSlots(), 0);
    // Unloading gives up the slot but keeps the definition, so the mask still reads 15, the
    // default: 1 + 2 + 4 + 8, one bit for each of players 0 to 3.
    EXPECT_EQ(ActionScript::GetMouseMask("hud"), 15);
    EXPECT_EQ(ActionScript_GetVariable("hud", "score"), -1000.0f);
    ActionScript_ChangeMouseMask("hud", 2);
    EXPECT_EQ(ActionScript::GetMouseMask("hud"), 2);
    ActionScript_ReleaseMovie("hud");
    // After a release the definition is gone too, and an unknown tag has mask 0.
    EXPECT_EQ(ActionScript::GetMouseMask("hud"), 0);
}

TEST_F(ActionScriptTest, RedefiningReplacesAndLevelUnloadKeepsUnflaggedMovies)
{
    writeBoxMovie("a", 10, 10);
    writeBoxMovie("b", 10, 10);
    ActionScript_DefineMovie("a.swf", "one", true, 1.0f);
    ActionScript_LoadMovie("one");
    // This reference keeps the old root alive past the redefinition, so that the bridge can still
    // be asked about it.
    gameswf::smart_ptr<gameswf::root> first = rootOf("one");
    ActionScript_DefineMovie("b.swf", "one", true, 2.0f);
    EXPECT_EQ(ActionScript::FindMovieTag(first.get_ptr()), nullptr);
    // Our own reference is dropped before the sweep, as the old root must be unused for its slot
    // to come free.
    first = nullptr;
    gSWFManager.removeUnused();
    EXPECT_EQ(usedSlots(), 0);
    ActionScript_LoadMovie("one");
    ActionScript_DefineMovie("a.swf", "kept", false);
    ActionScript_LoadMovie("kept");

    // One order entry per tag: one report each.
    point(0, 5, 5);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    // The tag "one" was defined twice, at priority 1 and then 2. Had the first order entry stayed,
    // the movie would be told of the same pointer twice.
    EXPECT_EQ(mouseReports(), (Lines{"one 5 5 0", "kept 5 5 0"}));

    // The third argument of the definition decides: "one" was defined with true and goes,
    // definition and all, while "kept" has false and stays loaded.
    ActionScript::LevelUnload();
    EXPECT_EQ(ActionScript::GetMouseMask("one"), 0);
    EXPECT_EQ(ActionScript::GetMouseMask("kept"), 15);
    EXPECT_EQ(usedSlots(), 1);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    EXPECT_EQ(mouseReports(), (Lines{"kept 5 5 0"}));
}

TEST_F(ActionScriptTest, PrioritiesOrderTheDrawingBottomUpAndThePointerTopDown)
{
    writeBoxMovie("red", 200, 200);
    STrfMovie green = redBoxMovie(640, 480, 100, 100);
    green.shapes[0].layers[0].fills[0].colour = 0xFF00FF00;
    writeMovie("green", green);
    // The higher priority is defined and loaded first, so an order that merely followed definition
    // or loading would draw red over green.
    ActionScript_DefineMovie("green.swf", "green", false, 5.0f);
    ActionScript_DefineMovie("red.swf", "red", false, 1.0f);
    ActionScript_LoadMovie("green");
    ActionScript_LoadMovie("red");

    ActionScript::Render();
    // Both boxes cover (50, 50), where green at priority 5 lies over red at 1. Only the 200-pixel
    // red box reaches (150, 150).
    EXPECT_TRUE(colourAt(50, 50, 0x00FF00));
    EXPECT_TRUE(colourAt(150, 150, 0xFF0000));

    point(0, 20, 30);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    EXPECT_EQ(mouseReports(), (Lines{"green 20 30 0", "red 20 30 0"}));
    // The top-most element comes from the top movie.
    ASSERT_TRUE(ActionScript::IsCapturingMouse(0));
    EXPECT_STREQ(ActionScript::GetTopMostEntity(0)->get_name(), "box");
    EXPECT_TRUE(ActionScript::HasTopMostChanged(0));
    // A second update with the pointer still finds the same element as the one before, so the
    // change is reported for one update only.
    ActionScript::Update(0.1f);
    EXPECT_FALSE(ActionScript::HasTopMostChanged(0));

    // A movie the player's bit leaves out gets nothing.
    ActionScript_ChangeMouseMask("green", 2);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    // Mask 2 has only player 1's bit (1 << 1), so player 0 passes over green and reaches red.
    EXPECT_EQ(mouseReports(), (Lines{"red 20 30 0"}));
}

TEST_F(ActionScriptTest, APointerOffScreenForgetsBothTopMostEntries)
{
    writeBoxMovie("hud", 100, 100);
    ActionScript_DefineMovie("hud.swf", "hud", false);
    ActionScript_LoadMovie("hud");
    point(0, 20, 20);
    ActionScript::Update(0.1f);
    ASSERT_TRUE(ActionScript::IsCapturingMouse(0));
    // Only the interaction record is changed. The aim and the controller's pointer still say (20,
    // 20) and on, so this flag alone takes the player off the movies.
    interact->m_players[0].m_isOnScreen = false;
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    EXPECT_FALSE(ActionScript::IsCapturingMouse(0));
    // The element went from the box to none, yet no change is reported, because the previous entry
    // is forgotten with the current one.
    EXPECT_FALSE(ActionScript::HasTopMostChanged(0));
    EXPECT_TRUE(mouseReports().empty());
    // Players the interaction records do not cover are off screen.
    EXPECT_FALSE(interact->IsPlayerOnScreen(2));
    EXPECT_FALSE(interact->IsPlayerOnScreen(-1));
}

TEST_F(ActionScriptTest, OnlyTheHigherOfTwoPlayersOverOneMovieGetsTheHandCursor)
{
    writeBoxMovie("menu", 10, 10, true);
    ActionScript_DefineMovie("menu.swf", "menu", false);
    ActionScript_LoadMovie("menu");
    ActionScript::AddExternalInterfaceCallback(recordCommand);
    point(0, 50, 50);
    point(1, 60, 60);
    ActionScript::Update(0.1f);
    // Both players stand on the button. Player 1, the higher number, gets the hand and player 0
    // the arrow.
    EXPECT_EQ(commands("MouseCursorHand"), (Lines{"menu 1"}));
    EXPECT_EQ(commands("MouseCursorArrow"), (Lines{"menu 0"}));

    // Off the button the kit reports the arrow, and both players get it.
    gCommands.clear();
    point(0, 300, 300);
    point(1, 300, 300);
    ActionScript::Update(0.1f);
    EXPECT_TRUE(commands("MouseCursorHand").empty());
    EXPECT_EQ(commands("MouseCursorArrow"), (Lines{"menu 0", "menu 1"}));
}

TEST_F(ActionScriptTest, AMovieReleasedByGameCodeDuringTheUpdateIsPassedOver)
{
    writeBoxMovie("menu", 10, 10, true);
    writeBoxMovie("hud", 640, 480);
    ActionScript_DefineMovie("menu.swf", "menu", false, 1.0f);
    ActionScript_DefineMovie("hud.swf", "hud", false, 0.0f);
    ActionScript_LoadMovie("menu");
    ActionScript_LoadMovie("hud");
    // Game code reached by the hand cursor's command lets the lower movie go.
    ActionScript::AddExternalInterfaceCallback([](const char* tag, const gameswf::fn_call& call) {
        // This runs inside the update, while it is going through the movies. The release takes
        // "hud", the next one down, out from under that walk, so the update must not go on to use
        // it.
        const std::string command = call.arg(0).to_string();
        if (command == "MouseCursorHand") {
            ActionScript_ReleaseMovie("hud");
        }
        return recordCommand(tag, call);
    });
    point(0, 50, 50);
    point(1, 60, 60);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    EXPECT_EQ(commands("MouseCursorHand"), (Lines{"menu 1"}));
    EXPECT_EQ(commands("MouseCursorArrow"), (Lines{"menu 0"})) << "the released movie hears nothing more";
    // Both players' reports went to "menu" at priority 1, and none to "hud" at 0, which was gone
    // before its turn.
    EXPECT_EQ(mouseReports(), (Lines{"menu 50 50 0", "menu 60 60 0"}));
    EXPECT_EQ(rootOf("hud"), nullptr);
}

TEST_F(ActionScriptTest, AModalMovieHidesItsPlayerFromLowerMoviesAndFreezesThemWhilePaused)
{
    writeBoxMovie("dialog", 100, 100);
    writeBoxMovie("hud", 640, 480);
    ActionScript_DefineMovie("dialog.swf", "dialog", false, 2.0f, false, false, 15, true);
    ActionScript_DefineMovie("hud.swf", "hud", false, 1.0f);
    ActionScript_LoadMovie("dialog");
    ActionScript_LoadMovie("hud");
    point(0, 20, 20);
    point(1, 300, 300);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    // Player 0 is over the dialog's 100-pixel box, so the lower movie is told (-100, -100), a
    // place outside it where nothing can be hovered. Player 1 at (300, 300) misses the box and
    // reaches the HUD with its real position.
    EXPECT_EQ(mouseReports(), (Lines{"dialog 20 20 0", "dialog 300 300 0", "hud -100 -100 0", "hud 300 300 0"}));

    GAME_Pause(true);
    kits::swf::clearRecords();
    ActionScript::Update(0.1f);
    // While the game is paused the movie below the modal one hears of neither player, not even
    // player 1, who is outside the dialog's box.
    EXPECT_EQ(mouseReports(), (Lines{"dialog 20 20 0", "dialog 300 300 0"}));
    GAME_Pause(false);
}

TEST_F(ActionScriptTest, PressesGoToTheTopEligibleMovieAndReleasesToEveryMovie)
{
    writeBoxMovie("top", 10, 10);
    writeBoxMovie("middle", 10, 10);
    writeBoxMovie("bottom", 300, 300);
    // The last two arguments here and the last one for "middle" set how presses are dealt out:
    // "middle" hears a press wherever it lands, while "top" gets none in this test but still hears
    // releases.
    ActionScript_DefineMovie("top.swf", "top", false, 3.0f, false, true);
    ActionScript_DefineMovie("middle.swf", "middle", false, 2.0f, true);
    ActionScript_DefineMovie("bottom.swf", "bottom", false, 1.0f);
    for (const char* tag : {"top", "middle", "bottom"}) {
        ActionScript_LoadMovie(tag);
    }
    // The element under the pointer belongs to the bottom movie only.
    point(0, 200, 200);
    ActionScript::Update(0.1f);
    ASSERT_TRUE(ActionScript::IsCapturingMouse(0));

    kits::swf::clearRecords();
    // The second argument is 1 for a press, 2 for a release and 0 for neither. The answer is true
    // only for a press that reaches the movie owning the element under the pointer.
    EXPECT_TRUE(ActionScript::ClickButton(0, 1));
    EXPECT_EQ(mouseReports(), (Lines{"middle 200 200 1", "bottom 200 200 1"}));

    kits::swf::clearRecords();
    EXPECT_FALSE(ActionScript::ClickButton(0, 2));
    EXPECT_EQ(mouseReports(), (Lines{"top 200 200 0", "middle 200 200 0", "bottom 200 200 0"}));
    EXPECT_FALSE(ActionScript::ClickButton(0, 0));

    // Nothing under the pointer: only the movie that always hears presses gets it, unhandled.
    point(0, 500, 400);
    ActionScript::Update(0.1f);
    kits::swf::clearRecords();
    EXPECT_FALSE(ActionScript::ClickButton(0, 1));
    EXPECT_EQ(mouseReports(), (Lines{"middle 500 400 1"}));

    point(0, -1, -1);
    // A pointer off screen clicks nothing, and neither does player 3, whom the fixture never sets
    // up.
    EXPECT_FALSE(ActionScript::ClickButton(0, 1));
    EXPECT_FALSE(ActionScript::ClickButton(3, 1));
}

// Two remotes over one menu: the bridge feeds the movie each player's pointer in turn every frame, and the
// one who presses and lets go over the button gets its release whatever the other's pointer does.
TEST_F(ActionScriptTest, EachPlayersPressAndReleasePairUpOverOneMovie)
{
    STrfMovie movie = redBoxMovie(640, 480, 10, 10);
    movie.shapes.push_back(trfFilledRectangle(2, 0, 0, 2000, 2000, 0xFF0000FF));
    STrfButton button;
    button.id = 3;
    button.records.push_back(STrfButtonRecord{0x0F, 2, 1, STrfMatrix()});
    STrfArgument command;
    command.text = "ButtonPress";
    STrfArgument player;
    // The number stays at its default of 0, so the movie sends player 0 whoever presses. That is
    // why "menu 0" is expected below for both pressers.
    player.isNumber = true;
    STrfArgument name;
    name.text = "go";
    button.actions.push_back(STrfButtonAction{0x0008, trfExternalCallActions({command, player, name})});
    movie.buttons.push_back(button);
    movie.places.push_back(place(2, 3, 0, 0, "go"));
    writeMovie("menu", movie);
    ActionScript_DefineMovie("menu.swf", "menu", false);
    ActionScript_LoadMovie("menu");
    ActionScript::AddExternalInterfaceCallback(recordCommand);
    for (const int presser : {0, 1}) {
        SCOPED_TRACE(presser);
        const int other = 1 - presser;
        gCommands.clear();
        // The other pointer is off the button but on screen, so its position is fed to the same
        // movie between the presser's reports in every frame.
        point(other, 300, 300);
        // The first frame brings the pointer over the button, the second presses and the third
        // lets go. The three together must give exactly one command.
        for (const bool pressed : {false, true, false}) {
            point(presser, 50, 50, pressed);
            ActionScript::Update(0.1f);
        }
        EXPECT_EQ(commands("ButtonPress"), (Lines{"menu 0"}));
    }
}

// What a movie does that the player does not play reaches standard error once a run, for each movie and
// cause, however often the movie is loaded again (the HUD at every level) and does it: a first frame's call
// of a function the movie lacks, a loop that never ends, and the game's call of a function it lacks.
TEST_F(ActionScriptTest, WhatAMovieDoesThatThePlayerDoesNotPlayIsSaidOnce)
{
    STrfMovie movie = redBoxMovie(640, 480, 10, 10);
    std::string code;
    std::string error;
    // The first frame's program calls a function that is not there, then defines IV_Spin, whose
    // body jumps to itself for ever.
    ASSERT_TRUE(assembleActions("push 0 \"IV_Missing\"\ncallfunc\npop\nfunction IV_Spin\nlabel top\njump top\nend\n", code,
                                error))
        << error;
    movie.frameActions.push_back(code);
    writeMovie("hud", movie);
    ActionScript_DefineMovie("hud.swf", "hud", false);
    testing::internal::CaptureStderr();
    // Two loads with two frames each give two calls of IV_Missing and four each of IV_Spin and
    // IV_CreateTimer, yet only three lines may appear.
    for (int level = 0; level < 2; ++level) {
        ActionScript_LoadMovie("hud");
        ActionScript::Update(0.1f);
        for (int frame = 0; frame < 2; ++frame) {
            // This returns only because the player stops the loop at its step limit.
            ActionScript_Invoke("hud", "IV_Spin");
            ActionScript_Invoke("hud", "IV_CreateTimer");
        }
        ActionScript_UnloadMovie("hud");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: movie 'hud': an action calls 'IV_Missing', which the movie does not define\n"
              "Sizzlebrook: movie 'hud': actions run past 100000 steps and are stopped\n"
              "Sizzlebrook: movie 'hud': the program calls 'IV_CreateTimer', which the movie does not define\n");
}

// A button press whose name its event's data bag cannot carry stopped the game when a script heard it: the
// bridge drops it with a line naming the movie, and passes on the longest name the bag holds.
TEST_F(ActionScriptTest, AButtonPressWhoseNameItsEventCannotCarryIsDroppedWithALine)
{
    // Writes a button press event with a name of the given length into a fresh data bag, to show
    // where the bag's own limit lies.
    const auto fill = [](int length) {
        CDataBag bag;
        cDataBagArchive archive(&bag, false);
        cUIButtonPressEvent(1, DynamicString(std::string(length, 'x').c_str())).DoSerialize(archive);
    };
    // The longest name is written in this process, where a fatal stop would end the test run. One
    // character more is tried in a child process, because there the stop is expected.
    fill(ActionScript::kMaxButtonNameLength);
    EXPECT_EXIT(fill(ActionScript::kMaxButtonNameLength + 1), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "DataBag set value \\(Button\\) failed");

    writeBoxMovie("menu", 10, 10);
    ActionScript_DefineMovie("menu.swf", "menu", false);
    ActionScript_LoadMovie("menu");
    ActionScript::AddExternalInterfaceCallback(recordCommand);
    for (const int length : {ActionScript::kMaxButtonNameLength, ActionScript::kMaxButtonNameLength + 1}) {
        const std::string name(static_cast<size_t>(length), 'x');
        const as_value args[] = {as_value("ButtonPress"), as_value(0), as_value(name.c_str())};
        testing::internal::CaptureStderr();
        kits::swf::sendExternalInterfaceCall(rootOf("menu"), args, 3);
        const std::string said = testing::internal::GetCapturedStderr();
        if (length == ActionScript::kMaxButtonNameLength) {
            EXPECT_EQ(commands("ButtonPress"), (Lines{"menu 0"}));
            EXPECT_EQ(said, "");
        } else {
            // The commands are not cleared between the two lengths, so a count still at 1 means
            // the longer name never reached the callback.
            EXPECT_EQ(commands("ButtonPress").size(), 1u);
            EXPECT_EQ(said, "Sizzlebrook: the movie \"menu\" sends \"ButtonPress\" with a button name of 251 characters, "
                            "more than the 250 its event carries: the press is dropped\n");
        }
    }
}

TEST_F(ActionScriptTest, FailedLoadsGiveTheirSlotsBackAndAreSaidOnce)
{
    // The last argument leaves out the movie's data file, which is the file the message below says
    // could not be opened.
    writeMovie("nodata", redBoxMovie(640, 480, 10, 10), {}, true);
    ActionScript_DefineMovie("nodata.swf", "broken", false);
    // Two tags share one file. The expected text names only "broken", so a failure is said once
    // for the file and not once for each tag.
    ActionScript_DefineMovie("nodata.swf", "again", false);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        ActionScript_LoadMovie("broken");
        ActionScript_LoadMovie("again");
    }
    // The game goes on without the movie; the user hears why once, however often it is retried.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: Couldn't open cached data file 'art\\swf\\nodata.trf.data' (the movie \"broken\" is not "
              "shown)\n");
    EXPECT_EQ(usedSlots(), 0);
    EXPECT_EQ(ActionScript_GetVariable("broken", "x"), -1000.0f);
}

TEST_F(ActionScriptTest, MovieCallsReachTheCallbacksWithTheCallersTag)
{
    writeBoxMovie("hud", 10, 10);
    ActionScript_DefineMovie("hud.swf", "hud", false);
    ActionScript_LoadMovie("hud");
    // Static because a lambda that captures something could not be passed as a plain function. It
    // is set to zero again so that a repeated run of the test counts afresh.
    static int sDeclined = 0;
    sDeclined = 0;
    ActionScript::AddExternalInterfaceCallback([](const char*, const gameswf::fn_call&) {
        ++sDeclined;
        return false;
    });
    ActionScript::AddExternalInterfaceCallback(recordCommand);
    const as_value args[] = {as_value("GrabItem"), as_value(1)};
    kits::swf::sendExternalInterfaceCall(rootOf("hud"), args, 2);
    // A call with no arguments names no command and reaches neither callback: both counts below
    // stay at one.
    kits::swf::sendExternalInterfaceCall(rootOf("hud"), args, 0);
    EXPECT_EQ(sDeclined, 1);
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].tag, "hud");
    EXPECT_EQ(gCommands[0].command, "GrabItem");
    EXPECT_EQ(gCommands[0].player, 1);

    // The kit's cursor reports flag the movie; other kinds and unknown movies change nothing.
    ActionScript::MouseEventCallback(7, rootOf("hud"));
    ActionScript::MouseEventCallback(1, nullptr);
}

TEST_F(ActionScriptTest, ArgumentsThatAreNotNumbersReadAsZero)
{
    gameswf::as_environment env;
    // Fractions are cut towards zero, so 3.9 gives 3 and -2.5 gives -2. A value too large for an
    // int, such as 1e12, and a NaN have no defined conversion in C++, so they must be caught first
    // and read as 0.
    const as_value values[] = {as_value(), as_value("soup"), as_value(3.9), as_value(-2.5), as_value(1e12),
                               as_value(std::nan(""))};
    const int expected[] = {0, 0, 3, -2, 0, 0};
    // Pushed from last to first, because a call's argument 0 is the one on top of the stack and
    // the later ones lie below it.
    for (int i = 5; i >= 0; --i) {
        env.push(values[i]);
    }
    gameswf::as_value result;
    const gameswf::fn_call call(&result, nullptr, &env, 6, env.get_top_index());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ActionScript::ArgumentAsInt(call, i), expected[i]) << i;
    }
    EXPECT_EQ(ActionScript::ArgumentAsInt(call, 9), 0);
}

TEST_F(ActionScriptTest, ScriptsReachTheNativesWithTheirDefaults)
{
    TalvoVirtualMachine::init();
    ActionscriptBindings::initClass();
    // Natives are found by their whole signature, so a changed parameter type makes the lookup
    // fail. A missing one is reported by name and comes back as null.
    const auto native = [](const char* name) {
        const TalvoExport* found = TalvoVirtualMachine::findExport(name);
        EXPECT_NE(found, nullptr) << name;
        // The export holds the function as a 32-bit address, which has to be widened to a pointer
        // before it can be called.
        return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                                : nullptr;
    };
    const TalvoNativeFunction define = native("void ActionScript_DefineMovie(string,string,bool,float,bool,bool,int,bool)");
    const TalvoNativeFunction getVariable = native("float ActionScript_GetVariable(string,string)");
    const TalvoNativeFunction getText = native("string ActionScript_GetVariableStr(string,string)");
    for (const char* name : {"void ActionScript_ChangeMouseMask(string,int)", "void ActionScript_LoadMovie(string)",
                             "void ActionScript_UnloadMovie(string)", "void ActionScript_ReleaseMovie(string)",
                             "void ActionScript_SetVariable(string,string,float)",
                             "void ActionScript_SetVariableStr(string,string,string)",
                             "string ActionScript_Invoke(string,string)"}) {
        native(name);
    }
    ASSERT_NE(define, nullptr);
    ASSERT_NE(getVariable, nullptr);
    ASSERT_NE(getText, nullptr);

    // One 4-byte word for each of the eight parameters, addressed by byte offset: 24 is word 6,
    // the seventh parameter, which is the mouse mask. The words not set stay zero.
    u32 frame[8] = {};
    setFrameWord(frame, 0, talvoNewString("hud.swf"));
    setFrameWord(frame, 4, talvoNewString("hud"));
    setFrameInt(frame, 24, 6);
    define(frame);
    EXPECT_EQ(ActionScript::GetMouseMask("hud"), 6);

    // A native that returns something has its result in word 0, so the tag and the variable name
    // move up to words 1 and 2.
    u32 read[3] = {0, talvoNewString("hud"), talvoNewString("score")};
    getVariable(read);
    EXPECT_EQ(frameFloat(read, 0), -1000.0f);
    // The frame is used again for the text version, so the -1000 left in the result word is
    // cleared first.
    read[0] = 0;
    getText(read);
    EXPECT_STREQ(frameText(read, 0), "");
    TalvoVirtualMachine::kill();
}

}  // namespace
