// The game's script functions as a level script calls them: the message slots, player profiles,
// the version tag, gravity, the player count and the MotionPlus tutorial that leaves the game.
#include "game/game.h"
#include "game/game_globals.h"

#include "anim/character.h"
#include "anim/da_rirovedev.h"
#include "cooking/interaction/input_events.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "platform/input/controller.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "tests/entity/test_classes.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs short script functions against a live CGame and checks what the native calls behind them
// leave in the game and its globals. The fixture builds the game and its event manager, registers
// the exports and loads the listing; run() then drives one exported function to its end, and
// returned values come back through the program's data at offsets 20, 24 and 28. Other tests call
// the C++ entry points directly. In the listing a call's arguments start at [8], except that a
// function returning a value gets its result in [8] and its arguments from [12].
const char kProgram[] = R"ASM(
.program t
.data 64
.string "Hello"
.string ""
.init init
.export C "void colour()" colour
.export C "void show()" show
.export C "void clearSlot()" clearSlot
.export C "void profiles()" profiles
.export C "void version()" version
.export C "void gravity()" gravity
.export C "void tutorial()" tutorial
.export C "void stopWalking()" stopWalking
init:
 ret
colour:
 mov [8], #2
 mov [12], #1.0f
 mov [16], #0.0f
 mov [20], #0.5f
 call #N"void setDisplayColor(int,float,float,float)", _, #8
 mov [8], #6
 call #N"void setDisplayColor(int,float,float,float)", _, #8
 ret
show:
 mov [8], [data+0]
 mov [12], #3.0f
 mov [16], #2
 call #N"void display(string,float,int)", _, #8
 ret
clearSlot:
 mov [8], [data+4]
 mov [12], #-1.0f
 mov [16], #2
 call #N"void display(string,float,int)", _, #8
 ret
profiles:
 mov [8], one
 mov [12], #300
 call #N"void GAME_SetPlayerProfileIndex(int,int)", _, #8
 mov [8], _
 mov [12], one
 call #N"int GAME_GetPlayerProfileIndex(int)", _, #8
 mov [data+20], [8]
 mov [8], #4
 mov [12], #5
 call #N"void GAME_SetPlayerProfileIndex(int,int)", _, #8
 mov [8], _
 mov [12], #4
 call #N"int GAME_GetPlayerProfileIndex(int)", _, #8
 mov [data+24], [8]
 ret
version:
 mov [8], _
 call #N"string GetVersionNum()", _, #8
 mov [data+28], [8]
 ret
gravity:
 mov [8], #1.0f
 mov [12], #2.0f
 mov [16], #3.0f
 call #N"void setGravity(vector)", _, #8
 call #N"void resetGravity()", _, #8
 ret
tutorial:
 call #N"void DisplayMotionPlusVideo()", _, #8
 ret
stopWalking:
 call #N"void cancelWalkToOnAllCharacters()", _, #8
 ret
)ASM";

// Counts the cursor announcements.
class cCursorWatcher {
public:
    // Binds the listener to this object, so a watcher must be made after the fixture's event
    // manager and go before TearDown deletes it; a local in a test body does both.
    cCursorWatcher() : m_listener(*this, &cCursorWatcher::OnCursor) {}
    bool OnCursor(const cCursorStatusEvent& event)
    {
        seen.push_back({event.m_currentCursor, event.m_player});
        return true;
    }
    std::vector<std::pair<int, int>> seen;
    // Declared after seen, so the list is built before the listener and outlives it.
    cAutoEventListener m_listener;
};

// Gives each test a fresh game, event manager and loaded listing, and puts back the globals that
// outlive the game.
class GameGlobalsTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        game = new CGame;
        game->m_eventManager = new cEventManager;
        // The listing names its native functions by declaration, so they are registered before it
        // is loaded.
        GameGlobals::initClass();
        program = loadListing("t", kProgram);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(program, nullptr);
    }

    void TearDown() override
    {
        delete game->m_eventManager;
        // Cleared before the game goes, so nothing run by its deletion can reach the freed
        // manager.
        game->m_eventManager = nullptr;
        delete game;
        // The entries are single signed bytes, so filling with -1 makes each one -1, the value for
        // no profile.
        memset(s_playerIndices, -1, sizeof s_playerIndices);
        gVersionTag[0] = '\0';
        TalvoTest::TearDown();
    }

    // Starts the exported function and runs its slot until it finishes. The assertions return only
    // from this helper, so after a failure the calling test carries on with its own checks.
    void run(const char* declaration)
    {
        const int slot = start(declaration, program);
        ASSERT_GE(slot, 0);
        std::string error;
        ASSERT_EQ(runSlot(slot, &error), eProcessTick_Finished) << error;
    }

    CGame* game = nullptr;
    TalvoProgram* program = nullptr;
};

TEST(GameGlobals, FortySevenFunctionsWithTheirDeclarations)
{
    TalvoVirtualMachine::init();
    // The count is compared as a difference, so exports already present do not matter.
    const int before = TalvoVirtualMachine::exportCount;
    GameGlobals::initClass();
    EXPECT_EQ(TalvoVirtualMachine::exportCount - before, 47);
    for (const char* key : {"void setDisplayPosition(int,int,int,ETextAlignX)", "string GetVersionNum()",
                            "void addLight(vector,float,vector,float,float,float,float)",
                            "void defineCheckpoint(string,string)", "float GetDemoModeTimer()"}) {
        EXPECT_NE(TalvoVirtualMachine::findExport(key), nullptr) << key;
    }
    TalvoVirtualMachine::kill();
}

TEST_F(GameGlobalsTest, ColourThenDisplayShowsWhiteAndAnEmptyTextClears)
{
    run("void colour()");
    // Red 1.0, green 0.0 and blue 0.5 pack below an alpha of FF; 0.5 * 255 = 127.5 is cut to 7F.
    EXPECT_EQ(game->m_messages[2].color, 0xFFFF007Fu) << "opaque, so the recoloured text shows";
    run("void show()");
    const CGame::SMessage& slot = game->m_messages[2];
    EXPECT_STREQ(slot.text, "Hello");
    EXPECT_FLOAT_EQ(slot.timer, 3.0f);
    EXPECT_EQ(slot.color, 0xFFFFFFFFu) << "display resets the colour";
    // The script passes the empty string with a time of -1.0, and the slot's timer must end at
    // zero rather than at that negative value.
    run("void clearSlot()");
    EXPECT_FLOAT_EQ(game->m_messages[2].timer, 0.0f);
}

TEST_F(GameGlobalsTest, ProfilesKeepTheLowByteAndPlayersOutsideTheTableAnswerNone)
{
    run("void profiles()");
    // The script stored 300 for player 1; 300 - 256 = 44 is what one byte keeps.
    EXPECT_EQ(readInt(program, 20), 44);
    // Player 4 is past the table: the script's store of 5 is dropped and the read answers -1.
    EXPECT_EQ(readInt(program, 24), -1);
    EXPECT_EQ(GAME_GetPlayerProfileIndex(-1), -1);
    GAME_SetPlayerProfileIndex(0, 200);
    // 200 does not fit a signed byte and reads back as 200 - 256 = -56.
    EXPECT_EQ(GAME_GetPlayerProfileIndex(0), -56) << "the stored byte is signed";
}

TEST_F(GameGlobalsTest, TheVersionTagIsEmptyWithoutOne)
{
    run("void version()");
    EXPECT_EQ(readString(program, 28), "");
    // The tag is a global buffer; TearDown empties it again for the next test.
    strcpy(gVersionTag, "1.0.4");
    run("void version()");
    EXPECT_EQ(readString(program, 28), "1.0.4");
}

TEST_F(GameGlobalsTest, ResetGravityPassesThirtyTwoFeetDown)
{
    gPhysics->init();
    // The script first sets gravity to (1, 2, 3), so the values below can only come from the
    // reset.
    run("void gravity()");
    const float* g = gPhysics->mainWorld->gravity;
    EXPECT_FLOAT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(g[1], -32.0f);
    EXPECT_FLOAT_EQ(g[2], 0.0f);
    gPhysics->kill();
}

// One player: the second remote's pointer goes, the one the event names, and the first player's still points
// (a front end's menu would otherwise have no pointer that works). A larger count gives back only the pointer
// the count took.
TEST_F(GameGlobalsTest, OnePlayerSwitchesTheSecondPointerOffAndTellsTheSecondCursor)
{
    cCursorWatcher watcher;
    for (SController& controller : gController) {
        controller.resetState();
        controller.kind = kControllerRemoteNunchuk;
        controller.pointerValid[0] = controller.pointerValid[1] = 1;
    }
    // Answers whether the remote yields a pointer position; the coordinates themselves are not
    // used.
    const auto points = [](int remote) {
        float x = 0.0f;
        float y = 0.0f;
        return gController[remote].getPointerXY(x, y);
    };
    // Starts from two players with both pointers on, which must announce nothing.
    CGame::SetNumPlayers(2);
    EXPECT_TRUE(watcher.seen.empty());
    for (const int larger : {2, 3, 4}) {
        CGame::SetNumPlayers(1);
        EXPECT_EQ(CGame::GetNumPlayers(), 1);
        EXPECT_TRUE(points(0)) << "the first player's pointer works";
        EXPECT_FALSE(points(1));
        CGame::SetNumPlayers(larger);
        EXPECT_TRUE(points(0));
        EXPECT_TRUE(points(1)) << larger << " players: the second pointer is back";
    }
    // One announcement for each of the three drops to one player; going back up adds none.
    EXPECT_EQ(watcher.seen, (std::vector<std::pair<int, int>>(3, {6, 1})));

    // A pointer something else switched off stays off.
    gController[1].setPointerOn(false);
    // The pointer is already off here, so the count takes nothing and has nothing to give back at
    // two players.
    CGame::SetNumPlayers(1);
    CGame::SetNumPlayers(2);
    EXPECT_FALSE(points(1));
    // The controllers are global, so their state and pointers are restored for later tests.
    for (SController& controller : gController) {
        controller.resetState();
        controller.setPointerOn(true);
    }
}

TEST_F(GameGlobalsTest, WalksQueueWithTimersByDistanceAndScriptsCancelThemAll)
{
    CDARirovedev* const chef = new CDARirovedev;
    CDARirovedev* const friendly = new CDARirovedev;
    // Both must be on the game's list for the script's cancel to reach them.
    game->addActorToList(chef);
    game->addActorToList(friendly);
    CActor spot;
    // The expected times fit half the distance held between 10 and 60: 4 gives 10, 100 gives 50
    // and 500 gives 60.
    const struct {
        float distance;
        float timer;
    } cases[] = {{4.0f, 10.0f}, {100.0f, 50.0f}, {500.0f, 60.0f}};
    for (const auto& c : cases) {
        spot.pos = CVector(c.distance, 0.0f, 0.0f);
        SScriptWalkInfo walk;
        walk.destActor = &spot;
        walk.facingTol = 90.0f;
        // Passing true starts the queue afresh, so each case lands in entry 0; passing false, as
        // further down, appends.
        ASSERT_TRUE(chef->queueScriptWalkInfo(walk, true));
        EXPECT_FLOAT_EQ(chef->scriptWalkTimer, c.timer) << c.distance;
        EXPECT_EQ(chef->walkMode, 2);
        // The tolerance is given in degrees and stored in radians: 90 becomes pi / 2.
        EXPECT_NEAR(chef->walkQueue[0].facingTol, kPi / 2.0f, 1e-6f);
    }
    SScriptWalkInfo toFriend;
    toFriend.destActor = friendly;
    toFriend.runDistTol = 1.0f;
    ASSERT_TRUE(chef->queueScriptWalkInfo(toFriend, true));
    EXPECT_EQ(chef->scriptWalkTimer, -1.0f) << "walking to a character has no time limit";
    EXPECT_EQ(chef->walkMode, 1);
    // Starts at 1 because the walk queued above already holds entry 0; these fill the rest.
    for (int i = 1; i < CCharacter::kWalkQueueSize; ++i) {
        ASSERT_TRUE(chef->queueScriptWalkInfo(toFriend, false));
    }
    EXPECT_FALSE(chef->queueScriptWalkInfo(toFriend, false)) << "a full queue refuses";

    run("void stopWalking()");
    EXPECT_EQ(chef->walkMode, 0);
    EXPECT_EQ(chef->scriptWalkTimer, -1.0f);
    // Checking the last entry of a full queue shows that the cancel clears beyond the walk in
    // progress.
    EXPECT_EQ(chef->walkQueue[CCharacter::kWalkQueueSize - 1].destActor, nullptr);
    // The characters are deleted here, while the game they were listed with still exists; TearDown
    // deletes it afterwards.
    delete friendly;
    delete chef;
}

TEST_F(GameGlobalsTest, QueuedVideosAreCleared)
{
    game->queuedVideoCount = 2;
    // Fills the second entry, so the clearing must empty the names as well as reset the count.
    strcpy(game->queuedVideos[1], "video\\en\\logo");
    game->clearQueuedVideos();
    EXPECT_EQ(game->queuedVideoCount, 0);
    EXPECT_EQ(game->queuedVideos[1][0], '\0');
}

TEST_F(GameGlobalsTest, TheMotionPlusTutorialEndsTheProgramNamingItsPlayer)
{
    // The call ends the process, so it runs in a child process and the fixture here still tears
    // down normally; the text is matched against what the child wrote to stderr.
    EXPECT_EXIT(run("void tutorial()"), testing::ExitedWithCode(0), "start of the program /sys/mpls_movie/player.dol");
}

}  // namespace
