// The game object's shell: the level loop under a test frame loop, level chaining and the front end's
// game functions, the project hooks' screens, views and fonts, the controller error dialog, player
// ports and the project's script events.
#include "tests/entity/test_classes.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/level_indicator.h"
#include "game/reticle_screen.h"
#include "game/script_sprite_screen.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "sdk/os/os_host.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"
#include "game/actionscript_bindings.h"
#include "game/gameplay_screens.h"
#include "ui/screens/game_screens.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/gameswf_freetype.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

void request(const char* name)
{
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", name);
}

// The game with level loading, readying and the frame loop replaced by a journal; each frame loop
// runs the next step the test gives, which sets the next request.
class CLoopGame : public CGame {
public:
    bool loadLevel(const char* fileName, String& error) override
    {
        journal.push_back(std::string("load ") + fileName);
        if (failLoad) {
            error = "no such file";
            return false;
        }
        const char* dot = strrchr(fileName, '.');
        const size_t length = dot != nullptr ? static_cast<size_t>(dot - fileName) : strlen(fileName);
        snprintf(levelName, sizeof levelName, "%.*s", static_cast<int>(length), fileName);
        gHeroCount = 1;
        return true;
    }
    bool getReady(CStrList& errors, CStrList& /*warnings*/) override
    {
        g_KioskMode = true;
        for (int i = 1; i <= readyErrors; ++i) {
            errors.addf("bad %d", i);
        }
        return readyErrors == 0;
    }
    void resetCaches() override { journal.push_back("resetCaches"); }
    void gameLoop() override
    {
        journal.push_back(std::string("run ") + levelName + (g_KioskMode ? " kiosk" : ""));
        // What the level found of the objectives the last run left: none after a clear.
        objectivesAtRun.push_back(gHeroList[0].m_objectives.m_shown.n());
        if (gHeroList[0].m_objectives.m_shown.n() == 0) {
            gHeroList[0].m_objectives.m_shown.add(cObjectiveManager::sObjectiveInfo());
        }
        if (next < steps.size()) {
            steps[next++]();
        } else {
            gLevelToLoad[0] = '\0';
            gSaveGameId = -1;
        }
    }

    std::vector<std::string> journal;
    std::vector<std::function<void()>> steps;
    std::vector<int> objectivesAtRun;
    size_t next = 0;
    bool failLoad = false;
    int readyErrors = 0;
};

class GameShellTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedIndicator = gLevelIndicator;
        gLevelIndicator = nullptr;
        gLevelToLoad[0] = '\0';
        gHeroCount = 0;
        gHeroList[0].m_objectives = cObjectiveManager();
        sGameModeInfo = SGameModeInfo{-1, 1, {}, {0, 0, 0, 0}};
        for (s8& index : s_playerIndices) {
            index = -1;
        }
        s_howManyPlayers = 1;
        s_isCoOp = false;
        s_howManyCoOpPlayers = 2;
        quitLevel = false;
    }

    void TearDown() override
    {
        gLevelIndicator = savedIndicator;
        gLevelToLoad[0] = '\0';
        gHeroCount = 0;
        // A chain the last step asked for is never taken here; the next fixture's frames would end on it.
        quitLevel = false;
        gPortalSet.unload();
    }

    CLevelIndicator* savedIndicator = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The level loop

TEST_F(GameShellTest, TheLoopChoosesFullAndSoftReloadsAndReturnsWhenNothingIsRequested)
{
    CLoopGame game;
    request("Kitchen.lvl");
    game.steps = {
        // The level just played, in another case: a soft reload.
        [] { request("KITCHEN.lvl"); },
        // Nothing named, save id 2: the same level, softly, and the id is used up.
        [] {
            gLevelToLoad[0] = '\0';
            gSaveGameId = 2;
        },
        [] {
            EXPECT_EQ(gSaveGameId, -1);
            gSaveGameId = 7;
        },
        // Another level, then the end.
        [] { request("Pantry.lvl"); },
    };
    game.loadStateAndRun();
    const std::vector<std::string> expected = {
        "resetCaches", "load Kitchen.lvl", "run Kitchen",   "load KITCHEN.lvl", "run KITCHEN",
        "load KITCHEN.lvl", "run KITCHEN", "resetCaches",  "load KITCHEN.lvl", "run KITCHEN",
        "resetCaches", "load Pantry.lvl", "run Pantry",
    };
    EXPECT_EQ(game.journal, expected) << "kiosk mode is cleared after each preparation";
    const std::vector<int> objectives = {0, 1, 1, 0, 0};
    EXPECT_EQ(game.objectivesAtRun, objectives) << "objectives are cleared on full reloads only";
}

TEST_F(GameShellTest, ASoftReloadKeepsTheSetCachesAndObjectives)
{
    CLoopGame game;
    request("Kitchen.lvl");
    game.steps = {[&] { snprintf(gPortalSet.name, sizeof gPortalSet.name, "%s", "Kitchen.set"); }};
    game.loadStateAndRun();
    EXPECT_STREQ(gPortalSet.getName(), "Kitchen.set");
    EXPECT_EQ(gHeroList[0].m_objectives.m_shown.n(), 1);
    const std::vector<int> objectives = {0, 1};
    EXPECT_EQ(game.objectivesAtRun, objectives);
    const std::vector<std::string> expected = {"resetCaches", "load Kitchen.lvl", "run Kitchen", "load Kitchen.lvl",
                                               "run Kitchen"};
    EXPECT_EQ(game.journal, expected);
}

TEST_F(GameShellTest, AFirstPassWithoutANameReturnsAtOnce)
{
    for (int saveGameId : {-1, 2, 5}) {
        CLoopGame game;
        gSaveGameId = saveGameId;
        game.loadStateAndRun();
        EXPECT_TRUE(game.journal.empty()) << saveGameId;
    }
}

TEST_F(GameShellTest, FailuresStopWithTheirMessages)
{
    CLoopGame game;
    request(".lvl");
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level if no file name provided\\. \\(game:3105\\)");
    request("Cellar.lvl");
    game.failLoad = true;
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level Cellar.lvl.\nno such file \\(game:3204\\)");
    game.failLoad = false;
    game.readyErrors = 5;
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unable to get ready for level 'Cellar.lvl'\n\nbad 1\nbad 2\nbad 3\n \\(game:3281\\)");
}

// The script machine's test helpers, outside a script test.
struct ShellScript : talvo_test::TalvoTest {
    using TalvoTest::loadMain;
};

// A script's chainToLevel to that level, from a thread of its own program, which is then unloaded as a
// level's is when it ends; the script's place ("t at 0123") goes into place.
void chainFromScript(const char* level, std::string& place)
{
    TalvoProgram* const program = ShellScript::loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    DynamicString message;
    const int slot = TalvoVirtualMachine::createThread("void main()", 0, program, message);
    ASSERT_GE(slot, 0) << static_cast<const char*>(message);
    char text[32];
    snprintf(text, sizeof text, "t at %04X", TalvoVirtualMachine::threadList[slot].pc);
    place = text;
    TalvoVirtualMachine::selectThread(slot);
    EXPECT_TRUE(chainToLevel(level, 1, false));
    TalvoVirtualMachine::selectThread(-1);
    TalvoVirtualMachine::unloadAllUserPrograms();
}

TEST_F(GameShellTest, ALevelThatWillNotLoadNamesTheScriptThatChainedToIt)
{
    // A branch of the level's script chose a misspelt level: the stop names the script and its place,
    // not what the game (or the automation file) was doing when the level ended.
    TalvoVirtualMachine::init();
    CLoopGame game;
    std::string place;
    request("Kitchen.lvl");
    game.steps = {[&] {
        chainFromScript("PotatoChalenge.lvl", place);
        game.failLoad = true;
    }};
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level PotatoChalenge.lvl.\nno such file; chainToLevel asked for it in the script t at "
                "[0-9A-F]+ \\(game:3204\\)");

    // Under the automation the line is the script's, not the automation file's line being run.
    game.autorunLine = 2;
    request("Kitchen.lvl");
    testing::internal::CaptureStderr();
    game.loadStateAndRun();
    const std::string said = testing::internal::GetCapturedStderr();
    game.autorunLine = -1;
    EXPECT_NE(said.find("script " + place + " : **ERROR** Failed to load level PotatoChalenge.lvl"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("autorun.txt(2)"), std::string::npos) << said;

    // A chain no script asked for (the pause screen's quit, the automation's loadLevel) names none.
    game.chainToNextLevel("Cellar.lvl");
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level Cellar.lvl.\nno such file \\(game:3204\\)");
    TalvoVirtualMachine::kill();
}

TEST_F(GameShellTest, ALevelTheAutomationAsksForIsItsOwnThoughAScriptOnceChainedToTheSameName)
{
    // The level's script chains to Cellar.lvl, the automation reads on (its unloadLevel drops the chain
    // before the level loop takes it), then asks for Cellar.lvl itself on line 4, where it fails: the lines
    // are the automation's, not the script's, whose program is gone by then.
    TempDiscFolder folder;
    folder.write("autorun.txt", "loadLevel(levelname=Kitchen.lvl)\nunloadLevel\n\nloadLevel(levelname=Cellar.lvl)\n"
                                "exitGame\n");
    TalvoVirtualMachine::init();
    CLoopGame game;
    ASSERT_TRUE(game.enterAutorunMode());
    ASSERT_EQ(game.processAutorunFile(), CGameBase::kAutorunLoadLevel);
    std::string place;
    chainFromScript("Cellar.lvl", place);
    EXPECT_EQ(game.processAutorunFile(), CGameBase::kAutorunUnloadLevel);
    EXPECT_EQ(game.processAutorunFile(), CGameBase::kAutorunLoadLevel);
    ASSERT_STREQ(gLevelToLoad, "Cellar.lvl");
    game.failLoad = true;
    testing::internal::CaptureStderr();
    game.loadStateAndRun();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("autorun.txt(4) : **ERROR** Failed to load level Cellar.lvl"), std::string::npos) << said;
    EXPECT_EQ(said.find("script"), std::string::npos) << said;
    EXPECT_EQ(said.find("chainToLevel"), std::string::npos) << said;
    game.exitAutorunMode();
    TalvoVirtualMachine::kill();
}

TEST_F(GameShellTest, AScriptsChainIsNamedOnlyWithTheRequestItMade)
{
    // A script chains to Cellar.lvl, which loads; the level later asks for Cellar.lvl again by another way
    // (the pause screen's quit names the front end this way too) and that load fails: no script asked.
    TalvoVirtualMachine::init();
    CLoopGame game;
    std::string place;
    request("Kitchen.lvl");
    game.steps = {[&] { chainFromScript("Cellar.lvl", place); },
                  [&] {
                      request("Cellar.lvl");
                      game.failLoad = true;
                  }};
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level Cellar.lvl.\nno such file \\(game:3204\\)");
    TalvoVirtualMachine::kill();
}

TEST_F(GameShellTest, AChainWithdrawnBeforeTheLoopTookItNamesNoLaterRequest)
{
    // A script chains to Cellar.lvl and the request is withdrawn in the same frame (as the automation's
    // unloadLevel withdraws it): the loop returns to the front end, whose menu then asks for Cellar.lvl,
    // which fails. No script asked for that load.
    TalvoVirtualMachine::init();
    CLoopGame game;
    std::string place;
    request("Kitchen.lvl");
    game.steps = {[&] {
        chainFromScript("Cellar.lvl", place);
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
    }};
    game.loadStateAndRun();
    request("Cellar.lvl");
    game.failLoad = true;
    EXPECT_EXIT(game.loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level Cellar.lvl.\nno such file \\(game:3204\\)");
    TalvoVirtualMachine::kill();
}

// ---------------------------------------------------------------------------------------------
// Chaining and the front end's functions

TEST_F(GameShellTest, ChainingKeepsTheFrontEndsChoiceForTheFrontEndLevel)
{
    CGame game;
    SCookingSaveRecord* const record = CookingSaveGameData::GetSaveGameData();
    snprintf(record->tokens[3].Name, sizeof record->tokens[3].Name, "%s", "Remy");
    record->tokens[3].Icon = 9;
    s_playerIndices[0] = 3;
    s_playerIndices[1] = 12;
    sInExperience[1] = true;

    ASSERT_TRUE(chainToLevel("Pancakes.lvl", 3, true));
    EXPECT_EQ(sGameModeInfo.playType, 2);
    EXPECT_EQ(sGameModeInfo.playerCount, 3);
    EXPECT_STREQ(sGameModeInfo.tokenNames[0], "Remy");
    EXPECT_EQ(sGameModeInfo.tokenIcons[0], 9);
    EXPECT_STREQ(sGameModeInfo.tokenNames[1], "") << "a profile outside the token table";
    EXPECT_EQ(sGameModeInfo.tokenIcons[1], 0);
    EXPECT_EQ(s_howManyPlayers, 1);
    EXPECT_EQ(s_howManyCoOpPlayers, 3);
    EXPECT_TRUE(s_isCoOp);
    EXPECT_FALSE(bAllowAttrackMode);
    EXPECT_STREQ(gLevelToLoad, "Pancakes.lvl");
    EXPECT_TRUE(quitLevel);
    EXPECT_TRUE(game.m_levelChaining);
    EXPECT_EQ(gSaveGameId, -1);
    EXPECT_FALSE(sInExperience[1]);

    const SGameModeInfo chosen = sGameModeInfo;
    ASSERT_TRUE(chainToLevel("mainmenualpha.LVL", 2, false));
    EXPECT_EQ(memcmp(&sGameModeInfo, &chosen, sizeof chosen), 0);
    EXPECT_TRUE(bAllowAttrackMode);
    EXPECT_EQ(s_howManyPlayers, 2);
    EXPECT_STREQ(gLevelToLoad, "mainmenualpha.LVL");

    ASSERT_TRUE(chainToLevel("Eggs.lvl", 1, false));
    EXPECT_EQ(sGameModeInfo.playType, 0);
    ASSERT_TRUE(chainToLevel("Eggs.lvl", 9, false));
    EXPECT_EQ(sGameModeInfo.playType, 1);
    EXPECT_EQ(s_howManyPlayers, 4) << "player counts are clamped to four";

    const std::string longName(300, 'a');
    quitLevel = false;
    EXPECT_FALSE(chainToLevel(longName.c_str(), 1, false));
    EXPECT_FALSE(quitLevel);
    EXPECT_STREQ(gLevelToLoad, "Eggs.lvl");
    EXPECT_EXIT(game.chainToNextLevel(longName.c_str()), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "level name too long");
    record->tokens[3] = SCookingPlayerToken();
}

TEST_F(GameShellTest, PlayerArgumentsOutsideTheirRangeDoNothing)
{
    for (int player : {-1, 4}) {
        GAME_SetInExp(player, true);
        EXPECT_FALSE(GAME_GetInExp(player));
    }
    GAME_SetInExp(3, true);
    EXPECT_TRUE(GAME_GetInExp(3));
    GAME_SetInExp(3, false);
    // Passing to players outside 1-4 and skipping before any choice touch no movie and no state.
    GAME_PassController(0);
    GAME_PassController(5);
    const SGameModeInfo before = sGameModeInfo;
    CGame::HandleSkipToChallengeSelect();
    EXPECT_EQ(memcmp(&sGameModeInfo, &before, sizeof before), 0);
}

TEST_F(GameShellTest, PlayerPortsAndTheControllerErrorDialog)
{
    CGame game;
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(2), 2);
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(4), -1);
    game.setPlayerPhysicalControllerPort(4, 1);
    game.setPlayerPhysicalControllerPort(1, 3);
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(1), 3);
    EXPECT_EQ(game.getPlayerPhysicalController(1), &gController[3]);
    EXPECT_EQ(game.getPlayerPhysicalController(4), nullptr);

    cEventManager bus;
    game.m_screenManager = new cScreenManager;
    cErrorDialogScreen* const dialog = new cErrorDialogScreen;
    game.m_screenManager->RegisterScreen(dialog);
    const auto dialogsUp = [&game] { return game.m_screenManager->GetStackSize(true, cScreenManager::kGlobalStack); };
    game.ShowControllerError(CGame::eControllerError_NoNunchuk, 1);
    game.ShowControllerError(CGame::eControllerError_NoNunchuk, 1);
    EXPECT_EQ(dialogsUp(), 1) << "the same error twice shows once";
    EXPECT_EQ(dialog->GetKind(), 1);
    EXPECT_EQ(gLastPlayerIndex_Error, 1);
    game.ShowControllerError(4, 2);
    EXPECT_EQ(dialog->GetKind(), 3);
    EXPECT_EQ(dialog->GetPlayer(), 2);
    game.ShowControllerError(7, 3);
    EXPECT_EQ(dialog->GetKind(), 5);
    EXPECT_EQ(dialog->GetPlayer(), 0) << "unknown errors are reported for remote 0";
    EXPECT_EQ(dialogsUp(), 1);
    game.ClearControllerError();
    EXPECT_EQ(game.m_controllerError, CGame::eControllerError_None);
    EXPECT_EQ(gLastPlayerIndex_Error, -1);
    EXPECT_EQ(dialogsUp(), 0);
    delete game.m_screenManager;
    game.m_screenManager = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hooks with the game's managers

TEST_F(GameShellTest, ScreenStacksBeforeSetUpAndFourStaticViews)
{
    TempDiscFolder folder;
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    CGame game;
    ASSERT_TRUE(game.init());
    ASSERT_TRUE(game.ProjectSpecificInitGame());
    cScreenManager& screens = *game.m_screenManager;
    screens.PushScreen(cPauseScreen::s_screenID, true, 2);
    game.ProjectSpecificPreSetupActors();
    EXPECT_FALSE(screens.m_drawPointers);
    EXPECT_EQ(screens.GetStackSize(true, 2), 0);
    ASSERT_EQ(screens.GetStackSize(true, cScreenManager::kGlobalStack), 1);
    EXPECT_EQ(screens.GetScreenIDOnStack(0, true, cScreenManager::kGlobalStack), cGameplayScreen::s_screenID);
    // The gameplay screen, made the base, brings up the script sprites and the HUD before the rest.
    const cHashedString<5> nonModal[] = {cScriptSpriteNonModalScreen::s_screenID,
                                         cHUDScreen::s_screenID,
                                         cReticleScreen::GenerateScreenIDFromPlayerIndex(0),
                                         cReticleScreen::GenerateScreenIDFromPlayerIndex(1),
                                         WiiControllerScreen::GenerateScreenIDFromPlayerIndex(0),
                                         WiiControllerScreen::GenerateScreenIDFromPlayerIndex(1)};
    ASSERT_EQ(screens.GetStackSize(false, cScreenManager::kGlobalStack), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(screens.GetScreenIDOnStack(i, false, cScreenManager::kGlobalStack), nonModal[i]) << i;
    }
    EXPECT_TRUE(screens.IsValidScreenID(cHashedString<5>("WiiControlelerScreen_Player_1")));
    EXPECT_TRUE(screens.IsValidScreenID(cHashedString<5>("ScriptSpriteScreen")));
    EXPECT_TRUE(screens.IsValidScreenID(cSoftwareKeyboardScreen::s_screenID));

    CGameView* first[kMaxGameViews];
    for (int start = 0; start < 2; ++start) {
        game.ProjectSpecificBuildGameViewList();
        EXPECT_EQ(gGameViewCount, kMaxGameViews);
        for (int i = 0; i < kMaxGameViews; ++i) {
            ASSERT_NE(gGameViewList[i], nullptr);
            if (start == 0) {
                first[i] = gGameViewList[i];
            }
            EXPECT_EQ(gGameViewList[i], first[i]) << "the views live in the same static slots";
        }
        EXPECT_EQ(gMainView, gGameViewList[0]);
        EXPECT_EQ(gRenderView, gGameViewList[0]);
        game.ProjectSpecificUnbuildGameViewList();
        EXPECT_EQ(gGameViewList[0], nullptr);
        EXPECT_EQ(gMainView, nullptr);
    }
    game.kill();
    EXPECT_EQ(game.m_screenManager, nullptr);
    EXPECT_EQ(game.m_optionsManager, nullptr);
    EXPECT_EQ(game.m_dialogueManager, nullptr);
    EXPECT_EQ(game.m_brainManager, nullptr);
}

// A level left with the controller warning up (the automation leaves a level whatever stands on it): the
// new level's set-up, which empties the screen stacks, takes the warning down as a returning remote would,
// its sound pause with it, and has the remotes looked at anew, which brings the warning back while the
// remote is still missing.
TEST_F(GameShellTest, AWarningUpAsANewLevelIsSetUpIsTakenDownAndLookedForAgain)
{
    TempDiscFolder folder;
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    CSoundEngine sound;
    CSoundEngine* const savedSound = gSound;
    gSound = &sound;
    CGame game;
    ASSERT_TRUE(game.init());
    ASSERT_TRUE(game.ProjectSpecificInitGame());
    cScreenManager& screens = *game.m_screenManager;
    const auto warningUp = [&screens] {
        return screens.IsScreenOnStack(cErrorDialogScreen::s_screenID, true, cScreenManager::kGlobalStack);
    };
    // Whatever an earlier test connected is gone: this level starts with no remote at all.
    for (int channel = 0; channel < kPadChannelCount; ++channel) {
        wiiDisconnectPad(channel);
    }
    g_PadStateChange = true;
    EXPECT_FALSE(game.handleNotifications()) << "no remote is connected";
    EXPECT_TRUE(warningUp());
    EXPECT_EQ(sound.getPauseCount(), 1);

    game.ProjectSpecificPreSetupActors();
    EXPECT_FALSE(warningUp());
    EXPECT_EQ(sound.getPauseCount(), 0) << "the warning's sound pause ends with it";
    EXPECT_EQ(game.m_controllerError, CGame::eControllerError_None);
    EXPECT_FALSE(g_bShowingNoController);
    EXPECT_FALSE(game.handleNotifications()) << "the remote is still missing";
    EXPECT_TRUE(warningUp());
    EXPECT_EQ(sound.getPauseCount(), 1);

    game.ClearControllerError();
    g_bShowingNoController = false;
    g_PadStateChange = false;
    game.kill();
    gSound = savedSound;
}

struct SQuarterListener {
    bool onQuarter(const cMetronomeQuarterEventData& event)
    {
        heard.push_back({event.m_measure, event.m_tick, event.m_noteValue});
        return true;
    }
    std::vector<std::vector<int>> heard;
};

TEST_F(GameShellTest, AScriptRaisesMetronomeQuarterFromABag)
{
    TempDiscFolder folder;
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    CGame game;
    ASSERT_TRUE(game.init());
    EXPECT_TRUE(game.m_scriptEventManager->IsEventRegistered(cHashedString<0>("ActorCollideEvent")));
    SQuarterListener listener;
    {
        cAutoEventListener autoListener(listener, &SQuarterListener::onQuarter);
        CDataBag bag;
        bag.setInt("Measure", 3);
        bag.setInt("Tick", 4);
        bool result = false;
        ASSERT_TRUE(game.m_scriptEventManager->TriggerFromBag(cHashedString<0>("MetronomeQuarter"), bag, &result));
    }
    const std::vector<std::vector<int>> expected = {{3, 4, 2}};
    EXPECT_EQ(listener.heard, expected);
    game.kill();
}

TEST_F(GameShellTest, ALevelStartNeedsTheGlyphProviderAndItsThreeFaces)
{
    TempDiscFolder folder;
    CGame game;
    EXPECT_EXIT(game.ProjectSpecificPostLevelInit(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "No glyph provider created by ProjectSpecificPostLevelInit\\(\\)\\. \\(gameQV:661\\)");
    // A provider without the faces' files on the disc.
    EXPECT_EXIT(
        {
            gameswf::create_glyph_provider();
            game.ProjectSpecificPostLevelInit();
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Failed to load one of the fonts\\.");
}

class CharacterHooksTest : public EntityRegistryTest {};

TEST_F(CharacterHooksTest, EveryGameCharacterIsAPlayerCharacterWithOrWithoutAHeroSlot)
{
    CDARirovedev::initClass(gActorClassRegistry);
    char error[128] = "";
    CActor* const actor = createActorOfType("CDARirovedev", error, sizeof error);
    ASSERT_NE(actor, nullptr) << error;
    CDARirovedev* const character = static_cast<CDARirovedev*>(CCharacter::fromActor(actor));
    ASSERT_NE(character, nullptr);
    EXPECT_TRUE(character->IsPlayerCharacter());
    EXPECT_TRUE(character->ProjectSpecificSetup());
    delete actor;
}

TEST_F(CharacterHooksTest, TheViewsForgetTheirCharactersBeforeTheyGo)
{
    // A level's end takes the views down before its characters: no character may keep naming one.
    CGame game;
    cEventManager bus;
    game.ProjectSpecificBuildGameViewList();
    CDARirovedev* const chef = new CDARirovedev;
    game.addActorToList(chef);
    gGameViewList[1]->reset(chef);
    ASSERT_EQ(chef->gameView, gGameViewList[1]);
    game.ProjectSpecificUnbuildGameViewList();
    EXPECT_EQ(chef->gameView, nullptr);
    delete chef;
}

}  // namespace
