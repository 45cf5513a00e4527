// The commands movies send the game: which the bridge answers itself (with their argument counts),
// what they answer and change, and what goes on to the game's callbacks.
#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/core/console_os.h"
#include "game/actionscript_bindings.h"
#include "game/engine_hooks.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "render/mini3d.h"
#include "sdk/os/os_host.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/nand/nand_host.h"
#include "sdk/pad/pad_host.h"
#include "kits/sound/sound_kit_host.h"
#include "tests/ui/swf_fixture.h"
#include "tests/game/stored_save_support.h"
#include "tests/support/flash_memory.h"
#include "tools/lib/swf/swf_source.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using gameswf::as_value;

std::vector<std::string> gOffered;

bool recordOffer(const char* tag, const gameswf::fn_call& call)
{
    gOffered.push_back(std::string(tag != nullptr ? tag : "(none)") + " " + call.arg(0).to_string() + "/" +
                       std::to_string(call.nargs));
    return true;
}

class MovieCommandsTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        gOffered.clear();
        game = new CGame;
        ActionScript::Reset();
        ActionScript::AddExternalInterfaceCallback(recordOffer);
        gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
        CookingSaveGameData::Reset();
        savedSound = gSound;
        gSound = &sound;
        savedVersion = gVersionTag;
        savedModeInfo = sGameModeInfo;
    }

    void TearDown() override
    {
        strcpy(gVersionTag, savedVersion.c_str());
        sGameModeInfo = savedModeInfo;
        gSound = savedSound;
        CookingSaveGameData::Reset();
        ActionScript::Reset();
        delete game;
        gGame = nullptr;
        SwfTest::TearDown();
    }

    // The call as a movie without a tag makes it; the result starts as "kept" so that a command that
    // leaves it shows.
    static std::string send(const std::vector<as_value>& args)
    {
        gameswf::as_environment env;
        for (int i = static_cast<int>(args.size()) - 1; i >= 0; --i) {
            env.push(args[i]);
        }
        as_value result("kept");
        ActionScript::ExternalInterfaceCallback(
            gameswf::fn_call(&result, nullptr, &env, static_cast<int>(args.size()), env.get_top_index()));
        return result.to_string();
    }

    CGame* game = nullptr;
    CSoundEngine sound;
    CSoundEngine* savedSound = nullptr;
    std::string savedVersion;
    SGameModeInfo savedModeInfo = {};
};

TEST_F(MovieCommandsTest, ACountedCommandWithAnotherCountGoesToTheCallbacks)
{
    const struct {
        std::vector<as_value> args;
        const char* offered;
    } cases[] = {
        {{as_value("Invoke"), as_value("menu"), as_value("IV_Go"), as_value(1)}, "(none) Invoke/4"},
        {{as_value("SetVariable"), as_value("menu"), as_value("x")}, "(none) SetVariable/3"},
        {{as_value("GetPlayerName")}, "(none) GetPlayerName/1"},
        {{as_value("playSound"), as_value("a"), as_value("b")}, "(none) playSound/3"},
        {{as_value("SetGameOption"), as_value("tips")}, "(none) SetGameOption/2"},
        {{as_value("GrabItem"), as_value(1)}, "(none) GrabItem/2"},
        // Names compare exactly.
        {{as_value("isgameswf")}, "(none) isgameswf/1"},
    };
    for (const auto& c : cases) {
        gOffered.clear();
        EXPECT_EQ(send(c.args), "kept") << c.offered;
        EXPECT_EQ(gOffered, std::vector<std::string>{c.offered});
    }
    // Commands without a count take any number of arguments and are the bridge's own.
    gOffered.clear();
    EXPECT_EQ(send({as_value("isGameSwf"), as_value(1), as_value(2)}), "true");
    EXPECT_EQ(send({}), "kept");
    EXPECT_TRUE(gOffered.empty());
}

TEST_F(MovieCommandsTest, VariablesAndCallsReachTheNamedMovie)
{
    writeMovie("menu", redBoxMovie(640, 480, 10, 10));
    ActionScript_DefineMovie("art/swf/menu.swf", "menu", false);
    ActionScript_LoadMovie("menu");
    static int sCalls = 0;
    sCalls = 0;
    kits::swf::registerFunction("menu", "IV_Go", [](const gameswf::fn_call&) { ++sCalls; });

    EXPECT_EQ(send({as_value("SetVariable"), as_value("menu"), as_value("score"), as_value(12)}), "kept");
    EXPECT_EQ(ActionScript_GetVariable("menu", "score"), 12.0f);
    EXPECT_EQ(send({as_value("GetVariable"), as_value("menu"), as_value("score")}), "12");
    // An unloaded movie's variable leaves the result.
    EXPECT_EQ(send({as_value("GetVariable"), as_value("other"), as_value("score")}), "kept");
    EXPECT_EQ(send({as_value("Invoke"), as_value("menu"), as_value("IV_Go")}), "kept");
    EXPECT_EQ(sCalls, 1);
    EXPECT_TRUE(gOffered.empty());

    // A movie's unanswered call goes on with the movie's tag.
    gameswf::root* root = nullptr;
    for (gameswf::root* slot : gSWFManager.mRoots) {
        root = slot != nullptr ? slot : root;
    }
    ASSERT_NE(root, nullptr);
    const as_value args[] = {as_value("DropItem"), as_value(0)};
    kits::swf::sendExternalInterfaceCall(root, args, 2);
    EXPECT_EQ(gOffered, std::vector<std::string>{"menu DropItem/2"});
}

TEST_F(MovieCommandsTest, QueriesAnswerFromTheGame)
{
    strcpy(gVersionTag, "1.0.7");
    strcpy(sGameModeInfo.tokenNames[1], "Bo");
    CookingSaveGameData::GetSaveGameData()->MusicLevel = 20;
    CookingSaveGameData::GetSaveGameData()->UseCelsius = 1;
    game->m_paused = true;
    const int savedWide = CMini3D::wideScreenFlag;
    CMini3D::wideScreenFlag = 1;
    const struct {
        std::vector<as_value> args;
        const char* result;
    } cases[] = {
        {{as_value("isGameSwf")}, "true"},
        {{as_value("isPaused")}, "true"},
        {{as_value("IsWidescreen")}, "true"},
        {{as_value("GetVersion")}, "1.0.7"},
        {{as_value("GetPlayerName"), as_value(1)}, "Bo"},
        {{as_value("GetPlayerName"), as_value(4)}, "kept"},
        {{as_value("GetPlayerName"), as_value(-1)}, "kept"},
        {{as_value("GetGameOption"), as_value("music volume")}, "20"},
        {{as_value("GetGameOption"), as_value("celsius")}, "1"},
        {{as_value("GetGameOption"), as_value("Music Volume")}, "kept"},
        {{as_value("SaveGame")}, "kept"},
        {{as_value("DoMemoryDump"), as_value("x")}, "kept"},
        {{as_value("StartEffect"), as_value("")}, "kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(c.args), c.result) << c.args[0].to_string();
    }
    CMini3D::wideScreenFlag = savedWide;
    game->m_paused = false;
    EXPECT_EQ(send({as_value("isPaused")}), "false");
    EXPECT_TRUE(gOffered.empty());

    EXPECT_EQ(send({as_value("SetNumPlayers"), as_value(2.9)}), "kept");
    EXPECT_EQ(CGame::GetNumPlayers(), 2);
    send({as_value("SetSkipTutorial"), as_value(true)});
    EXPECT_TRUE(game->m_playTutorial);
    send({as_value("SetSkipTutorial"), as_value(false)});
    EXPECT_FALSE(game->m_playTutorial);
}

TEST_F(MovieCommandsTest, SoundCommandsPlayWhateverRemoteTheyName)
{
    kits::sound::clearCalls();
    send({as_value("playSound"), as_value("UI_Select")});
    send({as_value("playControllerSound"), as_value("UI_Back"), as_value(1)});
    // The remote is not used: the sound plays as a 2D sound whichever remote the movie names.
    send({as_value("playControllerSound"), as_value("UI_Back"), as_value(7)});
    EXPECT_EQ(kits::sound::callsStartingWith("PostEvent(\"").size(), 3u);
    EXPECT_EQ(kits::sound::callsStartingWith("PostEvent(\"UI_Back").size(), 2u);
    EXPECT_TRUE(gOffered.empty());
}

TEST_F(MovieCommandsTest, GameOptionsAreStoredAndEveryChangeReapplies)
{
    SCookingSaveRecord& record = *CookingSaveGameData::GetSaveGameData();
    send({as_value("SetGameOption"), as_value("sound effect volume"), as_value(42.9)});
    send({as_value("SetGameOption"), as_value("brightness"), as_value(-3.7)});
    send({as_value("SetGameOption"), as_value("celsius"), as_value(true)});
    send({as_value("SetGameOption"), as_value("tips"), as_value(false)});
    EXPECT_EQ(record.SoundLevel, 42);
    EXPECT_EQ(record.Brightness, -3);
    EXPECT_EQ(record.UseCelsius, 1);
    EXPECT_EQ(record.PlayTips, 0);
    EXPECT_FLOAT_EQ(sound.getSFXVolume(), 42.0f);
    EXPECT_TRUE(game->displayCelsius);
    EXPECT_FALSE(game->playTips);

    // An option the record does not have stores nothing, yet what the record holds is pushed again.
    record.MusicLevel = 33;
    record.DialogLevel = 44;
    const SCookingSaveRecord before = record;
    send({as_value("SetGameOption"), as_value("volume"), as_value(90)});
    EXPECT_EQ(memcmp(&before, &record, sizeof record), 0);
    EXPECT_FLOAT_EQ(sound.getMusicVolume(), 33.0f);
    EXPECT_FLOAT_EQ(sound.getDialogueVolume(), 44.0f);
    EXPECT_TRUE(gOffered.empty());
}

TEST_F(MovieCommandsTest, LocalizedTextHasItsCustomTagsConverted)
{
    TalvoVirtualMachine::init();
    // No script program holds the tag, so the text is the missing-tag text, which still carries the tag.
    EXPECT_EQ(send({as_value("GetLocalizedText"), as_value("Oven")}), "[Undefined text tag 'Oven']");
    EXPECT_EQ(send({as_value("GetLocalizedText"), as_value("<deg>350</deg>")}), "[Undefined text tag '350']");
    game->displayCelsius = true;
    EXPECT_EQ(send({as_value("GetLocalizedText"), as_value("<deg>350</deg>")}), "[Undefined text tag '175']");
    TalvoVirtualMachine::kill();
    EXPECT_TRUE(gOffered.empty());
}

class ControllerCommandTest : public MovieCommandsTest {
protected:
    void SetUp() override
    {
        MovieCommandsTest::SetUp();
        sdk::pad::reset();
        sdk::os::setManualClock(true);
        initControls();
    }

    void TearDown() override
    {
        killControls();
        sdk::pad::reset();
        sdk::os::setManualClock(false);
        MovieCommandsTest::TearDown();
    }

    static void poll(int milliseconds)
    {
        sdk::os::advanceClock(OSMillisecondsToTicks(milliseconds));
        pollControls();
    }
};

TEST_F(ControllerCommandTest, AControllerCountsAsConnectedOnlyWithItsNunchuk)
{
    sdk::pad::remote(0).connected = true;
    sdk::pad::remote(0).deviceType = WPAD_DEV_CORE;
    sdk::pad::remote(1).connected = true;
    sdk::pad::remote(1).deviceType = WPAD_DEV_FREESTYLE;
    for (int p = 0; p < 3; ++p) {
        game->m_controls[p].physicalPort = p;
    }
    // The remotes become active once their information has come in.
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(1)}), "false");
    poll(16);
    poll(260);
    poll(16);
    ASSERT_TRUE(wiiPadIsActive(0));
    ASSERT_TRUE(wiiPadHasNunchuk(1));
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(0)}), "false");
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(1)}), "true");
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(2)}), "false");
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(9)}), "false");
    // The player's controls must lead to the remote.
    game->m_controls[1].physicalPort = -1;
    EXPECT_EQ(send({as_value("IsControllerConnected"), as_value(1)}), "false");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Movies, written as descriptions the way swftool and the disc build read them, whose actions call the game
// with what the game cannot take, or call it in a loop.

namespace hostile_movies {

// The listing of an ExternalInterface call of the command with the argument items already pushed before it
// (in reverse order, the last first) and their count.
std::string externalCall(const std::string& pushedArguments, int count)
{
    return "push " + pushedArguments + " " + std::to_string(count) +
           " \"flash\"\ngetvar\npush \"external\"\ngetmember\npush \"ExternalInterface\"\ngetmember\npush \"call\"\n"
           "callmethod\n";
}

class HostileMovieTest : public MovieCommandsTest {
protected:
    // A movie of one box whose first frame plays the actions.
    void writeActionMovie(const std::string& tag, const std::string& actions)
    {
        const std::string description = "movie width=640 height=480 rate=30\nshape id=1 rect=0,0,10,10 fill=FFFF0000\n"
                                        "place depth=1 id=1\nactions\n" + actions + "end\n";
        STrfMovie movie;
        std::vector<std::string> textures;
        std::string error;
        ASSERT_TRUE(readSwfSource(description, folder.root, movie, textures, error)) << error;
        writeMovie(tag, movie, textures);
        ActionScript_DefineMovie(("art/swf/" + tag + ".swf").c_str(), tag.c_str(), false);
    }

    static std::string variable(const char* tag, const char* name)
    {
        gameswf::as_value value;
        return ActionScript::GetVariable(tag, name, &value) ? value.to_string() : "(none)";
    }
};

// A player count the game has no views for left the menu without a pointer that works, and nothing said.
TEST_F(HostileMovieTest, APlayerCountOutsideOneToFourIsRefusedWithALineNamingTheMovie)
{
    CGame::SetNumPlayers(2);
    writeActionMovie("players", externalCall("-1 \"SetNumPlayers\"", 2) + "pop\n" +
                                    externalCall("0 \"SetNumPlayers\"", 2) + "pop\n" +
                                    externalCall("5 \"SetNumPlayers\"", 2) + "pop\n");
    testing::internal::CaptureStderr();
    ActionScript_LoadMovie("players");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: the movie \"players\" sends \"SetNumPlayers\" with -1 players, outside 1 to 4: the count stays 2\n"
              "Sizzlebrook: the movie \"players\" sends \"SetNumPlayers\" with 0 players, outside 1 to 4: the count stays 2\n"
              "Sizzlebrook: the movie \"players\" sends \"SetNumPlayers\" with 5 players, outside 1 to 4: the count stays 2\n");
    EXPECT_EQ(CGame::GetNumPlayers(), 2);
    for (const double count : {1.0, 4.0}) {
        EXPECT_EQ(send({as_value("SetNumPlayers"), as_value(count)}), "kept");
        EXPECT_EQ(CGame::GetNumPlayers(), static_cast<int>(count));
    }
}

// A tag as long as a page gets no text and a line naming the movie, not a stop in the middle of saying it
// is undefined; a degree number at the int's end converts to Celsius without overflowing into a positive
// temperature.
TEST_F(HostileMovieTest, LocalizedTextTakesTagsAndDegreesPastTheirEnds)
{
    TalvoVirtualMachine::init();
    game->displayCelsius = true;
    // A tag of 10 characters doubled ten times, and a degree number at each end of the int.
    writeActionMovie("words", "push \"tag\" \"nnnnnnnnnn\"\nsetvar\npush \"i\" 0\nsetvar\nlabel double\n"
                              "push \"tag\" \"tag\"\ngetvar\npush \"tag\"\ngetvar\nadd\nsetvar\n"
                              "push \"i\" \"i\"\ngetvar\npush 1\nadd\nsetvar\npush \"i\"\ngetvar\npush 10\nlt\nif double\n"
                              "push \"long\" \"tag\"\ngetvar\npush \"GetLocalizedText\" 2 \"flash\"\ngetvar\n"
                              "push \"external\"\ngetmember\npush \"ExternalInterface\"\ngetmember\npush \"call\"\n"
                              "callmethod\nsetvar\n"
                              "push \"low\"\n" + externalCall("\"<deg>-2147483648</deg>\" \"GetLocalizedText\"", 2) +
                              "setvar\npush \"high\"\n" +
                              externalCall("\"<deg>99999999999</deg>\" \"GetLocalizedText\"", 2) + "setvar\n");
    testing::internal::CaptureStderr();
    ActionScript_LoadMovie("words");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: the movie \"words\" sends \"GetLocalizedText\" with a tag of 10240 characters, longer than "
              "255: it gets no text\n");
    EXPECT_EQ(variable("words", "long"), "");
    EXPECT_EQ(variable("words", "low"), "[Undefined text tag '-1193046485']");
    EXPECT_EQ(variable("words", "high"), "[Undefined text tag '1193046450']");
    TalvoVirtualMachine::kill();
}

class MovieSaveTest : public HostileMovieTest {
protected:
    void SetUp() override
    {
        HostileMovieTest::SetUp();
        ASSERT_TRUE(useFreshFlashMemory(folder.root + "/nand"));
        // The save record answers the menu movie's commands, as at the game's start-up.
        ActionScript::Reset();
        gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
        registerSaveRecordGameHooks();
        CookingSaveGameData::Initialize();
    }

    void TearDown() override
    {
        gSaveRecordGameHooks = SSaveRecordGameHooks{};
        gBeforeConsoleEndsHook = nullptr;
        sdk::nand::reset();
        HostileMovieTest::TearDown();
    }

    static int writes() { return sdk::nand::callCount(sdk::nand::kCallWrite); }
};

// The record as save slot 0 holds it.
SCookingSaveRecord stored()
{
    SCookingSaveRecord record;
    EXPECT_TRUE(readStoredSaveRecord(record));
    return record;
}

// One call of a movie command with the actions before it that push its arguments.
std::string movieCall(const std::string& pushedArguments, int count)
{
    return externalCall(pushedArguments, count) + "pop\n";
}

// A movie that saves 2,000 times a frame held the frame for seconds, a save each, through either command that
// saves: "SaveGame" and the menu's "CreatePlayerToken" ask for the frame's save, written once with the last
// state asked for.
TEST_F(MovieSaveTest, SavesAskedForWithinAFrameAreWrittenOnceWithTheLastState)
{
    CookingSaveGameData::Save(true);
    const int before = writes();
    CookingSaveGameData::Save(false);
    const int oneSave = writes() - before;
    ASSERT_GT(oneSave, 0);
    const std::string count = "push \"i\"\ngetvar\n";
    const struct {
        const char* command;
        // The pass's actions, given its count i.
        std::string pass;
    } cases[] = {
        // Each pass sets the music volume to its count, then saves.
        {"SaveGame", count + movieCall("\"music volume\" \"SetGameOption\"", 3) + movieCall("\"SaveGame\"", 1)},
        // Each pass makes token (count mod 12), named and drawn after its count.
        {"CreatePlayerToken", "push \"token_number_register\"\n" + count + "push 12\nmod\nsetvar\n"
                              "push \"token_name_register\"\n" + count + "setvar\n"
                              "push \"token_icon_index_register\"\n" + count + "setvar\n" +
                              movieCall("\"CreatePlayerToken\"", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        writeActionMovie("alpha_menu", "function onEnterFrame\npush \"i\" 0\nsetvar\nlabel again\n" + c.pass +
                                           "push \"i\" \"i\"\ngetvar\npush 1\nadd\nsetvar\npush \"i\"\ngetvar\n"
                                           "push 2000\nlt\nif again\nend\n");
        ActionScript_LoadMovie("alpha_menu");
        const int start = writes();
        ActionScript::Update(1.0f / 30.0f);
        EXPECT_EQ(writes(), start) << "nothing is written while the movie plays";
        CookingSaveGameData::SaveIfRequested();
        EXPECT_EQ(writes() - start, oneSave);
        CookingSaveGameData::SaveIfRequested();
        EXPECT_EQ(writes() - start, oneSave) << "a frame with no save asked for writes none";
        ActionScript_ReleaseMovie("alpha_menu");
    }
    const SCookingSaveRecord record = stored();
    EXPECT_EQ(record.MusicLevel, 1999);
    // Pass 1999 made token 7; pass 1992 token 0.
    EXPECT_STREQ(record.tokens[7].Name, "1999");
    EXPECT_EQ(record.tokens[7].Icon, 1999);
    EXPECT_STREQ(record.tokens[0].Name, "1992");
}

// A level script's call of a movie function that saves comes after the frame's first write; Reset or Power
// ended the program before the next frame wrote it, and the flash kept the music volume it had (75). The save
// asked for is written before the program ends.
TEST_F(MovieSaveTest, ASaveAskedForIsOnTheFlashBeforeResetOrPowerEndsTheProgram)
{
    CookingSaveGameData::Save(true);
    writeActionMovie("alpha_menu", "function louder\npush 77\n" +
                                       movieCall("\"music volume\" \"SetGameOption\"", 3) +
                                       movieCall("\"SaveGame\"", 1) + "end\n");
    ActionScript_LoadMovie("alpha_menu");
    const struct {
        void (*press)();
        const char* ends;
    } cases[] = {{sdk::os::pressReset, "restart"}, {sdk::os::pressPower, "power off"}};
    for (const auto& c : cases) {
        auto invokeThenPress = [&c] {
            sdk::os::addProcessEndHook(sayStoredMusicVolume);
            ActionScript_Invoke("alpha_menu", "louder");
            OSSetResetCallback(resetButtonPressedCallback);
            OSSetPowerCallback(powerButtonPressedCallback);
            c.press();
            checkTheDamnResetButton();
        };
        EXPECT_EXIT(invokeThenPress(), testing::ExitedWithCode(0),
                    std::string("the flash holds music volume 77\nSizzlebrook: ") + c.ends);
    }
}

}  // namespace hostile_movies
