// The HUD's script functions on the movie kit's records: which registers each writes, with what, and
// which movie functions it calls, for one hero, two heroes and co-op; score splashes placed through
// the player's view; the markup builder.
#include "cooking/gestures/scoring_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "entity/actor.h"
#include "foundation/core/console_os.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "game/game_qv.h"
#include "game/game_view.h"
#include "game/hud_bindings.h"
#include "game/talvo_bindings.h"
#include "platform/sound/dialog_database.h"
#include "render/mini3d.h"
#include "script/events/data_bag.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"
#include "tests/ui/swf_fixture.h"
#include "ui/screens/screen_manager.h"
#include "ui/swf/html_text.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts from a new game, one red-box movie standing in for the HUD, named save tokens
// and two views, then calls HUD functions. What the movies received comes back through log() as
// lines of text, so a test can compare both the content and the order of the writes. The game
// state involved is global, which is why SetUp gives it known values and TearDown undoes most of
// it.
class HudTest : public SwfTest {
protected:
    void SetUp() override
    {
        // The base goes first because the folder and writeMovie used below come from it; TearDown
        // calls the base last for the same reason.
        SwfTest::SetUp();
        game = new CGame;
        bus = new cEventManager;
        game->m_screenManager = new cScreenManager;
        ActionScript::Reset();
        gHeroCount = 1;
        s_isCoOp = false;
        sGameModeInfo = SGameModeInfo{-1, 1, {}, {0, 0, 0, 0}};
        for (int p = 0; p < CGame::kMaxPlayers; ++p) {
            // Player 0 gets profile 2 and player 1 gets profile 3, so the HUD must show Cy and Di.
            // Code that took the player number for the profile number would show Ana and Bo
            // instead.
            GAME_SetPlayerProfileIndex(p, p + 2);
        }
        CookingSaveGameData::Reset();
        const char* const names[] = {"Ana", "Bo", "Cy", "Di", "Ed", "Flo"};
        for (int t = 0; t < 6; ++t) {
            strcpy(CookingSaveGameData::GetSaveGameData()->tokens[t].Name, names[t]);
        }
        // The file has to exist before ScoreMgr_LoadXML reads it. Its 40 and 500 come back in the
        // tests as multitasking_bonus_register and perfect_bonus_register.
        folder.write("data/pointValues.txt", "<Multitask>40</Multitask><Perfect>500</Perfect>");
        ScoreMgr_LoadXML();
        writeMovie("Main_HUD", redBoxMovie(640, 480, 10, 10));
        savedWide = CMini3D::wideScreenFlag;
        CMini3D::wideScreenFlag = 0;
        for (int p = 0; p < 2; ++p) {
            views[p].reset();
            // In this 640 by 480 window, with the eye at the origin and no rotation, a point
            // straight ahead such as (0, 0, 10) lands at the centre, (320, 240). The splash tests
            // measure from there.
            views[p].setWindow(0.0f, 0.0f, 640.0f, 480.0f);
            views[p].viewPosition = CVector(0.0f, 0.0f, 0.0f);
            views[p].viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
            gGameViewList[p] = &views[p];
        }
    }

    void TearDown() override
    {
        // The global list holds plain pointers to members of this fixture, so they are cleared
        // before the fixture is destroyed.
        for (int p = 0; p < 2; ++p) {
            gGameViewList[p] = nullptr;
        }
        CMini3D::wideScreenFlag = savedWide;
        for (int p = 0; p < CGame::kMaxPlayers; ++p) {
            GAME_SetPlayerProfileIndex(p, -1);
        }
        CookingSaveGameData::Reset();
        ScoreMgr_Unload();
        ActionScript::Reset();
        // The screen manager is reached through the game, so it is deleted first. gGame is then
        // cleared by hand so that later tests don't find the deleted object.
        delete game->m_screenManager;
        delete bus;
        delete game;
        gGame = nullptr;
        gHeroCount = 0;
        sGameModeInfo = SGameModeInfo{-1, 1, {}, {0, 0, 0, 0}};
        SwfTest::TearDown();
    }

    // What the movies were given since the records were cleared: "tag name=value" for a variable,
    // "tag name()" for a call.
    static std::vector<std::string> log()
    {
        std::vector<std::string> lines;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            // A movie without a tag is logged as "?" rather than dropped, so a write to an
            // unexpected movie still breaks an exact comparison.
            const char* const tag = ActionScript::FindMovieTag(record.movie);
            const std::string prefix = std::string(tag != nullptr ? tag : "?") + " " + record.name;
            if (record.kind == kits::swf::kRecordSetVariable) {
                lines.push_back(prefix + "=" + record.values[0].to_string());
            } else if (record.kind == kits::swf::kRecordCall) {
                // A call is logged without its arguments, and records of other kinds leave no
                // line. The HUD passes its data in registers set before the call, so those show as
                // lines of their own.
                lines.push_back(prefix + "()");
            }
        }
        return lines;
    }

    // The log lines that mention the name.
    static std::vector<std::string> linesWith(const std::string& name)
    {
        std::vector<std::string> found;
        for (const std::string& line : log()) {
            // The whole line is searched, tag and value included. "IV_" therefore picks out the
            // movie calls, and "_token" finds p1_token as well as p3_token.
            if (line.find(name) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    CGameView views[2];
    s32 savedWide = 0;
};

TEST_F(HudTest, OneHeroLoadsOneHudWithItsPlayersToken)
{
    HUD_LoadUI();
    // The order matters, since the vectors are compared whole. With one hero the right edge is 640
    // - 10 = 630, and p1_token is 2 because player 0 uses profile 2.
    const std::vector<std::string> expected = {
        "main_hudP0 mouseover_textbox=textBox",
        "main_hudP0 player_index=0",
        "main_hudP0 text_box_width=250",
        "main_hudP0 score_movie_name_register=scoreMovie",
        "main_hudP0 score_top_right_x_register=630",
        "main_hudP0 p1_token=2",
        "main_hudP0 p1_name=Cy",
        "main_hudP0 IV_CreateScoreMovie()",
        "main_hudP0 multitasking_bonus_register=40",
        "main_hudP0 perfect_bonus_register=500",
    };
    EXPECT_EQ(expected, log());
    // -1000 is the answer for a player whose HUD isn't loaded, here the second player of a
    // one-hero game.
    EXPECT_EQ(-1000, HUD_GetCurrentStep(1, "Soup")) << "no second HUD";

    kits::swf::clearRecords();
    HUD_AddPerfectScore(0, 300, "Soup");
    // No actor is given, so the splash goes to the centre of the screen, 320 and 240. The
    // registers are set before the spawn call that uses them.
    const std::vector<std::string> perfect = {
        "main_hudP0 score_offset_register=300",       "main_hudP0 recipe_name_register=Soup",
        "main_hudP0 score_top_right_y_register=240",  "main_hudP0 score_top_right_x_register=320",
        "main_hudP0 IV_SpawnScoreSplashPerfect()",    "main_hudP0 IV_UpdateScoreMovie()",
    };
    EXPECT_EQ(perfect, log());
}

TEST_F(HudTest, TwoHeroesShiftTheSecondHudRight)
{
    gHeroCount = 2;
    HUD_LoadUI();
    // Each HUD now has half the screen, so the right edge is 320 - 10 = 310 for both. The second
    // is moved as a whole by _root._x=320, checked below.
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 score_top_right_x_register=310",
                                        "main_hudP1 score_top_right_x_register=310"}),
              linesWith("score_top_right_x"));
    // Each HUD calls its own player p1, so the second HUD carries player 1's profile, 3, under the
    // name p1_token.
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 p1_token=2", "main_hudP1 p1_token=3"}), linesWith("_token"));
    EXPECT_EQ((std::vector<std::string>{"main_hudP1 _root._x=320"}), linesWith("_root._x"));
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 IV_CreateScoreMovie()", "main_hudP1 IV_CreateScoreMovie()"}),
              linesWith("IV_"));
    // The bonus values reach the second HUD before the first, unlike the create calls above. The
    // expected order records that.
    EXPECT_EQ((std::vector<std::string>{"main_hudP1 perfect_bonus_register=500", "main_hudP0 perfect_bonus_register=500"}),
              linesWith("perfect_bonus"));
    EXPECT_EQ(1u, linesWith("main_hudP1 msg_box_x_span_offset").size());

    // The second HUD's splash positions are in its own shifted frame.
    CActor* const actor = new CActor;
    actor->pos = CVector(0.0f, 0.0f, 10.0f);
    kits::swf::clearRecords();
    addToScore(1, 10, "Soup", true, actor, "IV_SpawnScoreSplash", false);
    const std::vector<std::string> x = linesWith("score_top_right_x");
    ASSERT_EQ(1u, x.size());
    const float splashX = std::stof(x[0].substr(x[0].find('=') + 1));
    // The actor projects to x 320, and the second HUD's shift of 320 brings that to 0. The random
    // sideways offset of 16 to 55 then leaves a value between -55 and -16.
    EXPECT_LE(splashX, 320.0f - 320.0f - 16.0f);
    EXPECT_GE(splashX, 320.0f - 320.0f - 55.0f);
    delete actor;
}

TEST_F(HudTest, CoOpPutsEveryPlayersTokenOnTheFirstHud)
{
    // One hero with three co-op players shows that the tokens follow the co-op count and not
    // gHeroCount.
    gHeroCount = 1;
    s_isCoOp = true;
    s_howManyCoOpPlayers = 3;
    // Profile 20 lies beyond the six tokens named in SetUp. Its number is still sent, with an
    // empty name.
    GAME_SetPlayerProfileIndex(2, 20);
    HUD_LoadUI();
    const std::vector<std::string> expected = {
        "main_hudP0 p1_token=2", "main_hudP0 p1_name=Cy", "main_hudP0 p2_token=3", "main_hudP0 p2_name=Di",
        "main_hudP0 p3_token=20", "main_hudP0 p3_name=",
    };
    std::vector<std::string> tokens;
    for (const std::string& line : log()) {
        // The equals sign in "_name=" keeps out registers such as score_movie_name_register, whose
        // names merely contain "_name".
        if (line.find("_token") != std::string::npos || line.find("_name=") != std::string::npos) {
            tokens.push_back(line);
        }
    }
    EXPECT_EQ(expected, tokens);
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 coop_num_players=3"}), linesWith("coop_num_players"));
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 IV_CreateCoOPScoreMovies()", "main_hudP0 IV_CreateScoreMovie()"}),
              linesWith("IV_"));
    // TearDown doesn't reset this flag, so the test does, for fixtures that don't set it
    // themselves.
    s_isCoOp = false;
}

TEST_F(HudTest, RecipeStepsGoToEveryHudWithPlaceholdersForMissingTips)
{
    gHeroCount = 2;
    HUD_LoadUI();
    kits::swf::clearRecords();
    // Both tips are null here. The missing step text becomes "#######" so that it shows on screen,
    // while the missing qab text is sent as an empty string.
    HUD_AddRecipeStep("Soup", 3, nullptr, "qabStir", nullptr, 1, 7);
    std::vector<std::string> expected;
    for (const char* tag : {"main_hudP0", "main_hudP1"}) {
        const std::string t = tag;
        const std::vector<std::string> lines = {
            t + " recipe_name_register=Soup", t + " step_location_register=3", t + " step_text_register=#######",
            t + " qab_text_register=",        t + " qab_tag_register=qabStir", t + " step_time_register=1",
            t + " image_linkage_register=7",  t + " IV_AddRecipeStep()",
        };
        // The first HUD gets its eight lines in full before the second gets any.
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(expected, log());

    CDialogDatabaseEntry* const tip = new CDialogDatabaseEntry;
    tip->text = "Stir the pot";
    kits::swf::clearRecords();
    HUD_AddRecipeStep("Soup", 3, tip, "qabStir", tip, 1, 7);
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 step_text_register=Stir the pot", "main_hudP1 step_text_register=Stir the pot"}),
              linesWith("step_text"));
    delete tip;
}

TEST_F(HudTest, SplashesFollowTheActorOnlyWhileItIsOnScreen)
{
    HUD_LoadUI();
    CActor* const actor = new CActor;
    struct Case {
        CVector position;
        bool onScreen;
    };
    // The two positions are equally far away, one ahead of the eye and one behind it. Behind, the
    // spawn call is left out, but the score and message registers are still written and the score
    // movie is still updated.
    const Case cases[] = {{CVector(0.0f, 0.0f, 10.0f), true}, {CVector(0.0f, 0.0f, -10.0f), false}};
    for (const Case& c : cases) {
        actor->pos = c.position;
        kits::swf::clearRecords();
        HUD_AddScoreWithText(0, 25, "Soup", "<p>Great</p>", true, actor);
        std::vector<std::string> calls = linesWith("IV_");
        std::vector<std::string> expected;
        if (c.onScreen) {
            expected.push_back("main_hudP0 IV_SpawnScoreSplashMessage()");
        }
        expected.push_back("main_hudP0 IV_UpdateScoreMovie()");
        EXPECT_EQ(expected, calls);
        EXPECT_EQ((std::vector<std::string>{"main_hudP0 score_offset_register=25"}), linesWith("score_offset"));
        EXPECT_EQ((std::vector<std::string>{"main_hudP0 score_message_register=<p>Great</p>"}), linesWith("score_message"));
    }

    // Left of and below the actor at the screen's centre; half as far sideways with several players.
    actor->pos = CVector(0.0f, 0.0f, 10.0f);
    for (const int mode : {0, 1}) {
        sGameModeInfo.playType = mode;
        // With playType 1 the sideways range is halved, from -55..-16 to -27.5..-8. The downward
        // range of 10 to 69 stays the same.
        const int reach = mode == 1 ? 2 : 1;
        for (u32 seed = 1; seed < 400; seed += 7) {
            // Setting the random number by hand makes the offsets repeatable. The 57 seeds from 1
            // to 393 sample the range, and a failure prints its seed.
            gRandomNumber = seed;
            kits::swf::clearRecords();
            addToScore(0, 10, "Soup", true, actor, "IV_SpawnScoreSplashSpeed", true);
            const std::vector<std::string> x = linesWith("score_top_right_x");
            const std::vector<std::string> y = linesWith("score_top_right_y");
            ASSERT_EQ(1u, x.size());
            ASSERT_EQ(1u, y.size());
            const float dx = std::stof(x[0].substr(x[0].find('=') + 1)) - 320.0f;
            const float dy = std::stof(y[0].substr(y[0].find('=') + 1)) - 240.0f;
            EXPECT_GE(dx, -55.0f / reach) << seed;
            EXPECT_LE(dx, -16.0f / reach) << seed;
            EXPECT_GE(dy, 10.0f) << seed;
            EXPECT_LE(dy, 69.0f) << seed;
            EXPECT_EQ(2u, linesWith("IV_").size());
            // The last argument of addToScore is true here, which selects the update call that
            // also distributes. The calls below pass false and get IV_UpdateScoreMovie.
            EXPECT_EQ("main_hudP0 IV_UpdateScoreMovieAndDistribute()", linesWith("IV_").back());
        }
    }
    // A player without a view gets no splash.
    gGameViewList[0] = nullptr;
    kits::swf::clearRecords();
    addToScore(0, 10, "Soup", true, actor, "IV_SpawnScoreSplash", false);
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 IV_UpdateScoreMovie()"}), linesWith("IV_"));
    // Without an actor the splash sits at a fixed place.
    kits::swf::clearRecords();
    addToScore(0, 10, "Soup", true, nullptr, "IV_SpawnScoreSplash", false);
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 score_top_right_x_register=100"}), linesWith("score_top_right_x"));
    EXPECT_EQ((std::vector<std::string>{"main_hudP0 IV_SpawnScoreSplash()", "main_hudP0 IV_UpdateScoreMovie()"}),
              linesWith("IV_"));
    delete actor;
}

TEST_F(HudTest, PlayersWithoutAHudAndUnloadedHudsAreIgnored)
{
    // Before HUD_LoadUI even player 0 gets the answers for a missing HUD.
    EXPECT_EQ(-1000, HUD_GetCurrentStep(0, "Soup"));
    EXPECT_FALSE(HUD_IsHidden(0));
    HUD_LoadUI();
    kits::swf::clearRecords();
    for (const int player : {-1, 2, 3}) {
        EXPECT_STREQ("", HUD_GetName(player));
        EXPECT_EQ(-1000, HUD_GetCurrentStep(player, "Soup"));
        EXPECT_FALSE(HUD_IsHidden(player));
        HUD_HideAll(player);
        addToScore(player, 5, "Soup", false, nullptr, "IV_SpawnScoreSplash", false);
        HUD_AddScoreWithText(player, 5, "Soup", "x", false, nullptr);
        HUD_AddStepCompleteScore(player, 5, "Soup", 1.0f, 2.0f);
    }
    // Neither a register nor a call reached a movie, so a bad player number stops before the first
    // write.
    EXPECT_TRUE(log().empty());
    // The name depends on the player number alone: player 1 has one although a single HUD is
    // loaded.
    EXPECT_STREQ("main_hudP1", HUD_GetName(1));
}

TEST(HtmlText, WrapsTheTextInTheBagsFontAttributes)
{
    CDataBag empty;
    EXPECT_STREQ("<p><font >Hot!</font></p>", HTMLText("Hot!", &empty));
    CDataBag bag;
    bag.setString("size", "12");
    bag.setString("color", "#FF0000");
    bag.setInt("outline", 3);
    // Colour comes before size although the bag was given size first, so the order is the
    // builder's own. The outline entry leaves no attribute.
    EXPECT_STREQ("<p><font color=\"#FF0000\" size=\"12\" >Hot!</font></p>", HTMLText("Hot!", &bag));
    // Text of 3000 characters must come back whole, which a small fixed buffer would not allow.
    const std::string longText(3000, 'a');
    EXPECT_EQ("<p><font >" + longText + "</font></p>", std::string(HTMLText(longText.c_str(), &empty)));
}

}  // namespace

namespace {

class HudScriptTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        folder.write("data/pointValues.txt", "<Perfect>500</Perfect><GestureGreatScore>100</GestureGreatScore>");
        ScoreMgr_LoadXML();
        // The script below calls natives by their full signatures, so both classes must be
        // registered before its program is loaded.
        GeneralTalvoBindings::initClass();
        ScoringManager::initClass();
    }

    void TearDown() override
    {
        ScoreMgr_Unload();
        TalvoTest::TearDown();
    }

    TempDiscFolder folder;
};

TEST_F(HudScriptTest, AScriptReachesTheHudAndScoringFunctions)
{
    // The two strings occupy data+0 and data+4, and results are stored from data+8 on. A function
    // with a result returns it in [8] and takes arguments from [12]; a void one takes them from
    // [8].
    TalvoProgram* const program = loadListing("t", R"ASM(
.program t
.data 64
.string "Perfect"
.string "Soup"
.init init
.export C "void main()" main
init:
 ret
main:
 mov [12], #1
 call #N"string HUD_GetName(int)", _, #8
 mov [data+8], [8]
 mov [12], [data+0]
 call #N"int ScoreMgr_GetPointValue(string)", _, #8
 mov [data+12], [8]
 mov [12], [data+4]
 mov [16], #0
 call #N"string HTMLText(string,@CDataBag)", _, #8
 mov [data+16], [8]
 mov [12], #3
 mov [16], [data+4]
 call #N"int HUD_GetCurrentStep(int,string)", _, #8
 mov [data+20], [8]
 mov [data+24], #I"EQABIcon eQABTongs"/32
 mov [8], #1
 mov [12], [data+4]
 mov [16], #0
 mov [20], #0
 mov [24], #2.0f
 mov [28], #300
 mov [32], #0
 call #N"void ScoreMgr_StartScoring(int,string,int,int,float,int,@CActor)", _, #8
 mov [12], #1
 call #N"int ScoreMgr_AddToScore(int)", _, #8
 mov [data+28], [8]
 mov [12], #1
 call #N"float ScoreMgr_StopScoring(int)", _, #8
 mov [data+32], [8]
 ret
)ASM");
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    EXPECT_EQ("main_hudP1", readString(program, 8));
    EXPECT_EQ(500, readInt(program, 12));
    EXPECT_EQ("<p><font >Soup</font></p>", readString(program, 16));
    EXPECT_EQ(-1000, readInt(program, 20));
    EXPECT_EQ(30, readInt(program, 24));
    // AddToScore answers the file's GestureGreatScore. The perfect bonus checked below is the 300
    // passed to StartScoring, not the file's 500.
    EXPECT_EQ(100, readInt(program, 28));
    EXPECT_FLOAT_EQ(1.0f, readFloat(program, 32));
    EXPECT_EQ("Soup", std::string(mScoreData[1].m_recipeName));
    EXPECT_EQ(300, mScoreData[1].m_perfectBonus);
}

}  // namespace

namespace {

using SaveRecordBridgeTest = HudTest;

TEST_F(SaveRecordBridgeTest, MenuMovieCommandsReachTheSaveRecordAndAnswerInTheMenu)
{
    gSWFManager.mExternalInterfaceCallback = ActionScript::ExternalInterfaceCallback;
    CookingSaveGameData::Initialize();
    SCookingPlayerToken& token = CookingSaveGameData::GetSaveGameData()->tokens[1];
    // SetUp already gave this token its name. Writing it again after Initialize keeps the test
    // independent of what Initialize leaves in the record.
    strcpy(token.Name, "Bo");
    token.challenges[4].flags = 0x3;
    writeMovie("menu", redBoxMovie(640, 480, 10, 10));
    ActionScript_DefineMovie("art/swf/menu.swf", "alpha_menu", false);
    ActionScript_LoadMovie("alpha_menu");
    ActionScript_DefineMovie("art/swf/Main_HUD.swf", "other", false);
    ActionScript_LoadMovie("other");
    // Loading returns no root, so the caller is looked up by its tag. The list may hold null
    // entries, hence the check.
    gameswf::root* caller = nullptr;
    for (gameswf::root* root : gSWFManager.mRoots) {
        const char* const tag = root != nullptr ? ActionScript::FindMovieTag(root) : nullptr;
        if (tag != nullptr && std::string(tag) == "other") {
            caller = root;
        }
    }
    ASSERT_NE(caller, nullptr);
    kits::swf::clearRecords();
    // The arguments are the command, challenge 4 and token 1, matching the entry filled above, so
    // its flags of 3 come back as best_medal=3.
    const gameswf::as_value args[] = {gameswf::as_value("GetMedal"), gameswf::as_value(4), gameswf::as_value(1)};
    kits::swf::sendExternalInterfaceCall(caller, args, 3);
    // The request came from "other", yet the one write goes to "alpha_menu": the answer goes to
    // the menu and not to the caller.
    EXPECT_EQ((std::vector<std::string>{"alpha_menu best_medal=3"}), log());
}

}  // namespace
