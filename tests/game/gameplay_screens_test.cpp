// The screens of ordinary play: the gameplay screen's buttons and button events, the HUD's clicks
// through the movies, and the pause screen's opening, cursor swap, closing and quitting.
#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/progress/level_meta_database.h"
#include "game/actionscript_bindings.h"
#include "foundation/core/address.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/gameplay_screens.h"
#include "game/script_sprite_screen.h"
#include "platform/input/controller.h"
#include "render/bit_font.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/bit_font_text.h"
#include "tests/ui/swf_fixture.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/game_screens.h"
#include "ui/screens/screen_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A character of no class of the game's.
class CStranger : public CCharacter {
public:
    // Both bodies are empty because the HUD test needs nothing more than a hero that is not a
    // CDARirovedev; it expects no objectives drawn for one.
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
};

// The level database the game asks in these tests. The loading calls report success without
// reading their streams, and the tests steer it through menu alone, which decides whether the
// current level counts as a menu and so refuses the pause screen.
class cFakeLevels : public iLevelMetaDatabase {
public:
    bool vLoadDatabase() override { return true; }
    bool vLoadDatabaseFromStream(CInStream&, const char*, const char*) override { return true; }
    bool vCheckMDBVersion(CInStream&) override { return true; }
    bool vCurrentLevelIsMenu() const override { return menu; }
    void vResetMDT() override {}

    bool menu = false;
};

// Every "ButtonAction" as "player control state".
class cButtonLog {
public:
    // Registration happens on construction, so the log has to fit inside the life of the event
    // manager: SetUp builds it after the manager is installed, and TearDown destroys it before the
    // manager is deleted.
    cButtonLog() { m_listener.Register(*this, &cButtonLog::Heard); }
    bool Heard(const cButtonEventData& event)
    {
        // Player 1 pressing control 23 with state 1 is logged as "1 23 1".
        events.push_back(std::to_string(event.m_player) + " " + std::to_string(event.m_control) + " " +
                         std::to_string(event.m_state));
        return false;
    }

    std::vector<std::string> events;

private:
    cAutoEventListener m_listener;
};

typedef std::vector<std::string> Lines;

// A global because the quad-list hook is a plain function pointer with no argument to carry a test
// object. It accumulates until a test sets it back to zero.
int gGlyphQuads = 0;

void countQuads(const CVertexDesc* /*desc*/, const void* /*vertices*/, s32 count, s32 /*flags*/)
{
    // A quad is four vertices, so a call with a count of 16 adds 4.
    gGlyphQuads += count / 4;
}

// A two-player game with the real screens, event manager and interact manager, where the level
// database is the one replaced part. Tests feed it through point() and press() and read the
// outcome from the screen stacks, the button log and the movie records.
class GameplayScreensTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        game = new CGame;
        bus = new cEventManager;
        game->m_eventManager = bus;
        game->m_screenManager = new cScreenManager;
        game->m_levelMetaDatabase = &levels;
        interact = new cInteractManager;
        buttons.reset(new cButtonLog);
        ActionScript::Reset();
        CGame::SetNumPlayers(2);
        hud = new cHUDScreen;
        pause = new cPauseScreen;
        // The registered HUD is the same object the gameplay screen receives. The fixture keeps
        // hud and pause to call their drawing directly; TearDown deletes the screen manager and
        // never these pointers.
        iScreen* const all[] = {pause, new cScriptSpriteNonModalScreen, hud, new cGameplayScreen(hud)};
        for (iScreen* screen : all) {
            ASSERT_TRUE(screens().RegisterScreen(screen));
        }
        // The base screen is named by its id, so it is set after the screens are registered. This
        // alone fills both global stacks, which is the state each test starts from.
        screens().SetBaseModalScreen(cGameplayScreen::s_screenID, cScreenManager::kGlobalStack);
        cPauseScreen::s_AllowPauseScreen = true;
        // Player p sits on physical port p, which lets the tests use one index for both the player
        // and gController. Pointers start switched off.
        for (int p = 0; p < 2; ++p) {
            game->m_controls[p].physicalPort = p;
            gController[p].kind = kControllerRemote;
            point(p, -1, -1);
        }
        // This is the file loadMovie() defines under whatever tag a test gives it, so it must
        // exist before the first call.
        writeMovie("box", redBoxMovie(640, 480, 100, 100));
    }

    void TearDown() override
    {
        cPauseScreen::s_AllowPauseScreen = false;
        ActionScript::Reset();
        // The log's listener goes before the event manager it listens to, which is deleted further
        // down.
        buttons.reset();
        delete interact;
        delete game->m_screenManager;
        // The database is a member of the fixture, not a heap object, so the game lets go of it
        // before being deleted.
        game->m_levelMetaDatabase = nullptr;
        delete bus;
        delete game;
        // The global is cleared so that nothing run later can reach the deleted game.
        gGame = nullptr;
        for (int p = 0; p < 2; ++p) {
            gController[p] = SController();
        }
        // Quitting from the pause screen sets these two globals; left alone, they would carry a
        // pending level change into the next test.
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        SwfTest::TearDown();
    }

    cScreenManager& screens() { return *game->m_screenManager; }

    // Player p's cursor at (x, y) screen pixels; a negative x switches the pointer off.
    void point(int p, float x, float y)
    {
        // The controller's pointer flag and the interact manager's on-screen flag are set
        // together, as a real cursor would have them. Zero counts as on screen: point(0, 0, 0)
        // turns the pointer on, point(0, -1, -1) turns it off.
        gController[p].pointerOn = x >= 0;
        interact->m_players[p].m_aimX = x;
        interact->m_players[p].m_aimY = y;
        interact->m_players[p].m_isOnScreen = x >= 0;
    }

    // Returns whether a screen handled the button. The state is a plain int so that tests can loop
    // over it; 1 is the press and 2 the release.
    bool press(int player, int control, int state)
    {
        return screens().HandleButtonPress(player, control, static_cast<EGameButtonState>(state));
    }

    Lines globalStack(bool modal)
    {
        Lines ids;
        // Index 0 is the bottom of the stack, so a pause over the base screen reads "gameplay",
        // "pause".
        for (int i = 0; i < screens().GetStackSize(modal, cScreenManager::kGlobalStack); ++i) {
            const cHashedString<5> id = screens().GetScreenIDOnStack(i, modal, cScreenManager::kGlobalStack);
            // An id that matches none of the three falls through to "sprites", which is
            // unambiguous because SetUp registers just four screens. A fifth screen would need its
            // own name here.
            ids.push_back(id == cHUDScreen::s_screenID         ? "hud"
                          : id == cPauseScreen::s_screenID     ? "pause"
                          : id == cGameplayScreen::s_screenID  ? "gameplay"
                                                               : "sprites");
        }
        return ids;
    }

    // The movie calls of the kit's records, as "function".
    static Lines movieCalls()
    {
        Lines calls;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            // Mouse records share this list and are skipped, so the result holds the function
            // calls in the order they were made.
            if (record.kind == kits::swf::kRecordCall) {
                calls.push_back(record.name);
            }
        }
        return calls;
    }

    // Counts mouse records whose button value matches exactly: 1 after a press, 0 after a release.
    // Records pile up until clearRecords(), so tests clear them just before the input they
    // measure.
    static int mouseReports(int buttons)
    {
        int count = 0;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            count += record.kind == kits::swf::kRecordMouse && record.buttons == buttons ? 1 : 0;
        }
        return count;
    }

    // The tag decides who talks to the movie: the pause test loads it under
    // cPauseScreen::kMovieTag so that the pause screen's calls land in the records.
    void loadMovie(const char* tag)
    {
        ActionScript_DefineMovie("art/swf/box.swf", tag, false);
        ActionScript_LoadMovie(tag);
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cInteractManager* interact = nullptr;
    cFakeLevels levels;
    std::unique_ptr<cButtonLog> buttons;
    cHUDScreen* hud = nullptr;
    cPauseScreen* pause = nullptr;
};

TEST_F(GameplayScreensTest, TheBaseScreenBringsUpTheScriptSpritesAndTheHud)
{
    // No input is needed: the gameplay screen stands alone on the modal stack and brings the other
    // two up on the non-modal one.
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
    EXPECT_EQ(globalStack(false), (Lines{"sprites", "hud"}));
}

TEST_F(GameplayScreensTest, TheScreensOwnControlsNeverRaiseButtonAction)
{
    levels.menu = true;
    const struct {
        int control;
        bool handledPress;
    } cases[] = {
        {eControlPause, false},  // a menu level has no pause screen
        {eControlDebug, true},
        {33, true},
    };
    for (const auto& c : cases) {
        for (int state = 0; state <= 2; ++state) {
            // State 1 is the one that can be handled; 0 and 2 return false for all three controls,
            // and pause returns false even for 1 on a menu level.
            EXPECT_EQ(press(0, c.control, state), state == 1 && c.handledPress) << c.control << " " << state;
        }
    }
    EXPECT_TRUE(game->m_slewMode);
    EXPECT_TRUE(buttons->events.empty());
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});

    // A supported control is raised and left unhandled; an unsupported one is neither.
    EXPECT_FALSE(press(1, eControlOk, 1));
    // Cancel leaves no trace in the log, so the single line expected below comes from the Ok
    // press: player 1, control 23, state 1.
    EXPECT_FALSE(press(1, eControlCancel, 1));
    EXPECT_EQ(buttons->events, Lines{"1 23 1"});
}

TEST_F(GameplayScreensTest, PauseWhileNotAllowedIsTakenAndOpensNothing)
{
    cPauseScreen::s_AllowPauseScreen = false;
    // Unlike on a menu level, where the press is refused, here it is reported as handled although
    // no screen opens.
    EXPECT_TRUE(press(0, eControlPause, 1));
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
    EXPECT_FALSE(game->m_paused);
}

TEST_F(GameplayScreensTest, AScriptsPauseIsThePauseScreenOrIsRefused)
{
    // A bare pause flag held every script thread, the one that paused included, with nothing shown.
    TalvoVirtualMachine::init();
    // The natives are exported into the running machine, so this follows init() and precedes the
    // look-up. The key is the whole declaration, parameter types included.
    GameGlobals::initClass();
    const TalvoExport* const entry = TalvoVirtualMachine::findExport("void GAME_Pause(bool)");
    ASSERT_NE(entry, nullptr);
    const auto pauseFromScript = [entry](bool paused) {
        // The native reads its arguments from an array of 32-bit words; the bool takes the first.
        // The export stores the function as a 32-bit address, which is widened back before the
        // call.
        u32 frame[1] = {paused ? 1u : 0u};
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    };
    pauseFromScript(true);
    EXPECT_EQ(globalStack(true), (Lines{"gameplay", "pause"}));
    EXPECT_TRUE(game->m_paused);
    pauseFromScript(true);
    EXPECT_EQ(globalStack(true), (Lines{"gameplay", "pause"})) << "once";
    // A script's unpause takes effect at once, with no Update in between, whereas the player's
    // press further down needs one.
    pauseFromScript(false);
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
    EXPECT_FALSE(game->m_paused);

    // The player resumes a script's pause as any other.
    pauseFromScript(true);
    EXPECT_TRUE(press(0, eControlPause, 1));
    screens().Update(0.1f);
    EXPECT_FALSE(game->m_paused);

    // Each pass sets up one reason for refusal: first a menu level with pausing allowed, then an
    // ordinary level with pausing disallowed. The refusal shows as a printed line, hence the
    // captured output.
    for (const bool menuLevel : {true, false}) {
        levels.menu = menuLevel;
        cPauseScreen::s_AllowPauseScreen = menuLevel;
        testing::internal::CaptureStdout();
        pauseFromScript(true);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(game->m_paused) << menuLevel;
        EXPECT_EQ(globalStack(true), Lines{"gameplay"}) << menuLevel;
        EXPECT_NE(said.find("GAME_Pause - no pause screen here"), std::string::npos) << said;
    }
    levels.menu = false;
    TalvoVirtualMachine::kill();
}

TEST_F(GameplayScreensTest, InteractGoesToTheMoviesOnlyWhileThePointerIsOn)
{
    loadMovie("hud");
    point(0, 50, 50);
    // The movie learns where the cursor is during the update; without it the press would have
    // nothing to land on, which the assertion after it checks.
    ActionScript::Update(0.1f);
    ASSERT_TRUE(ActionScript::IsCapturingMouse(0));
    kits::swf::clearRecords();
    EXPECT_TRUE(press(0, eControlInteract, 1));
    EXPECT_EQ(mouseReports(1), 1);
    // The release reaches the movie with state 2; no movie takes a release, so it goes on as an event.
    EXPECT_FALSE(press(0, eControlInteract, 2));
    EXPECT_EQ(mouseReports(0), 1);
    // The press left no event because the movie took it; the release is the one line logged, with
    // Interact as control 17.
    EXPECT_EQ(buttons->events, Lines{"0 17 2"});

    point(0, -1, -1);
    kits::swf::clearRecords();
    buttons->events.clear();
    EXPECT_FALSE(press(0, eControlInteract, 2));
    EXPECT_FALSE(press(0, eControlGrab, 1));
    // With the pointer off neither button value reaches the movie, and both inputs go on as
    // events, Grab as control 18.
    EXPECT_EQ(mouseReports(0) + mouseReports(1), 0);
    EXPECT_EQ(buttons->events, (Lines{"0 17 2", "0 18 1"}));
}

TEST_F(GameplayScreensTest, PausingSwapsTheCursorsUntilThePauseButtonClosesIt)
{
    loadMovie(cPauseScreen::kMovieTag);
    point(0, 10, 10);
    // The two players start out different, player 0 with a pointer and the full screen and player
    // 1 with neither, so the checks after closing can tell a true restore from a reset.
    interact->SetPlayerIsFullScreen(0, true);
    interact->SetPlayerIsFullScreen(1, false);
    kits::swf::clearRecords();

    EXPECT_TRUE(press(1, eControlPause, 1));
    EXPECT_EQ(cPauseScreen::s_playerInteractingWithPause, 1);
    EXPECT_EQ(globalStack(true), (Lines{"gameplay", "pause"}));
    // The script sprites and the HUD leave the non-modal stack while the pause screen is up and
    // return, in the same order, when it closes.
    EXPECT_TRUE(globalStack(false).empty());
    EXPECT_TRUE(game->m_paused);
    EXPECT_EQ(movieCalls(), Lines{"IV_ShowPauseScreen"});

    // The first frame drawn gives the pausing player the whole screen and hides the other.
    pause->vRenderScreen();
    EXPECT_TRUE(gController[1].isPointerOn());
    EXPECT_TRUE(interact->IsPlayerFullScreen(1));
    EXPECT_FALSE(gController[0].isPointerOn());
    EXPECT_FALSE(interact->IsPlayerFullScreen(0));

    // The pause press only asks: the screen and the pause flag go at the next update.
    EXPECT_TRUE(press(0, eControlPause, 1));
    // Player 1 opened the pause and player 0 asks to close it, so closing is not reserved for the
    // one who paused.
    EXPECT_TRUE(game->m_paused);
    EXPECT_EQ(globalStack(true), (Lines{"gameplay", "pause"}));
    screens().Update(0.1f);
    EXPECT_FALSE(game->m_paused);
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
    EXPECT_EQ(globalStack(false), (Lines{"sprites", "hud"}));
    EXPECT_EQ(movieCalls(), (Lines{"IV_ShowPauseScreen", "IV_HidePauseScreen"}));
    EXPECT_TRUE(gController[0].isPointerOn());
    EXPECT_TRUE(interact->IsPlayerFullScreen(0));
    EXPECT_FALSE(gController[1].isPointerOn());
    EXPECT_FALSE(interact->IsPlayerFullScreen(1));
}

TEST_F(GameplayScreensTest, APlayerBeyondTheSecondHidesNoOtherCursor)
{
    point(0, 10, 10);
    point(1, 10, 10);
    // Index 2 is past the two players of the fixture. When player 0 or 1 pauses, the other's
    // cursor is hidden; here neither may be touched.
    cPauseScreen::Show(2);
    pause->vRenderScreen();
    EXPECT_TRUE(gController[0].isPointerOn());
    EXPECT_TRUE(gController[1].isPointerOn());
}

TEST_F(GameplayScreensTest, TheMoviesButtonsResumeOrQuitToTheFrontEnd)
{
    cPauseScreen::Show(0);
    bus->TriggerEvent(cUIButtonPressEvent(0, "Resume The Game"));
    screens().Update(0.1f);
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
    EXPECT_FALSE(quitLevel);

    cPauseScreen::Show(0);
    // A button name the pause screen does not know changes nothing, even after an update.
    bus->TriggerEvent(cUIButtonPressEvent(0, "something else"));
    screens().Update(0.1f);
    EXPECT_EQ(globalStack(true), (Lines{"gameplay", "pause"}));
    bus->TriggerEvent(cUIButtonPressEvent(0, "quit the game"));
    // The level name and the quit flag are set by the event itself; the screen still waits for the
    // next update to leave the stack.
    EXPECT_STREQ(gLevelToLoad, "MainMenuAlpha.lvl");
    EXPECT_TRUE(quitLevel);
    screens().Update(0.1f);
    EXPECT_EQ(globalStack(true), Lines{"gameplay"});
}

TEST_F(GameplayScreensTest, TheHudDrawsHeroZerosObjectivesOnlyWhileTheHudMayShow)
{
    CBitFont font;
    const std::string characters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_TRUE(loadFromText(font, version3(characters, static_cast<int>(characters.size())), "test.fnt"));
    for (textureStruct& page : font.pages) {
        page.name[0] = '\0';
    }
    font.defaultScale = 1.0f;
    gQMMediumFont = &font;
    // The draw hook is a global function pointer, so the old one is kept and put back at the end.
    const auto savedQuadList = pAPIDLLquadList;
    pAPIDLLquadList = countQuads;
    cObjectiveManager::sObjectiveInfo objective;
    objective.text = "CHOP";
    cObjectiveManager& objectives = gHeroList[0].m_objectives;
    objectives.m_shown.add(objective);
    // Time left and full alpha put the objective in mid-display, leaving the rows below as the
    // sole reason for it to be drawn or not.
    objectives.m_displayTimer = 3.0f;
    objectives.m_alpha = 255;
    CDARirovedev* const chef = new CDARirovedev;
    CCharacter* const stranger = new CStranger;

    // Every row after the first differs from it in one field, so a failing row points at one
    // condition: HUD off, letterbox, a hero of another class, or no hero.
    const struct {
        CCharacter* hero;
        bool hudOff;
        int letterbox;
        bool drawn;
    } cases[] = {
        {chef, false, 0, true},
        {chef, true, 0, false},
        {chef, false, 1, false},
        {stranger, false, 0, false},
        {nullptr, false, 0, false},
    };
    for (const auto& c : cases) {
        gHeroList[0].SetHeroCharacter(c.hero);
        game->hudOff = c.hudOff;
        game->letterboxMode = c.letterbox;
        gGlyphQuads = 0;
        hud->vRenderScreen();
        EXPECT_EQ(gGlyphQuads > 0, c.drawn) << c.hudOff << " " << c.letterbox;
    }

    // The hero slot outlives this test, so it drops its character before the characters are
    // deleted. The next line assigns through a reference and so empties the slot's own objectives.
    gHeroList[0].SetHeroCharacter(nullptr);
    objectives = cObjectiveManager();
    delete stranger;
    delete chef;
    pAPIDLLquadList = savedQuadList;
    // The font is a local variable; the global pointer must not outlast it.
    gQMMediumFont = nullptr;
}

}  // namespace
