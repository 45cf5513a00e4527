// The score manager: point values read from "data/pointValues.txt", actions graded on the interaction
// clock against the run's speed window, the feedback and perfect bonus handed to the HUD.
#include "cooking/gestures/scoring_manager.h"
#include "cooking/interaction/interact_manager.h"
#include "entity/actor.h"
#include "foundation/memory/platform_heap.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// An actor for the splash to show at.
class CSplashActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CSplashActor::registryEntry("CSplashActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                             sizeof(CSplashActor));

struct SHudCall {
    int player;
    int amount;
    std::string recipe;
    std::string message;
    CActor* actor;
};

std::vector<SHudCall> sScores;
std::vector<SHudCall> sPerfects;

void recordScore(int player, int amount, const char* recipe, const char* message, bool splash, CActor* actor)
{
    EXPECT_TRUE(splash);
    sScores.push_back(SHudCall{player, amount, recipe, message, actor});
}

void recordPerfect(int player, int amount, const char* recipe)
{
    sPerfects.push_back(SHudCall{player, amount, recipe, "", nullptr});
}

const char* const kPointValues =
    "<Gesture>7</Gesture>\n"
    "<GestureGoodScore>50</GestureGoodScore>\n"
    "<gesturegreatscore>100</gesturegreatscore>\n"
    "<GestureGreatWindow>0.5</GestureGreatWindow>\n"
    "<Perfect>500</Perfect>\n"
    "<perfect>1</perfect>\n"
    "<Empty></Empty>\n";

class ScoringTest : public testing::Test {
protected:
    void SetUp() override
    {
        sScores.clear();
        sPerfects.clear();
        gScoreHudHooks = SScoreHudHooks{recordScore, recordPerfect};
        ScoreMgr_ForgetAll();
        interact = new cInteractManager;
        spawnActor = new CSplashActor;
    }

    void TearDown() override
    {
        delete spawnActor;
        ScoreMgr_ForgetAll();
        delete interact;
        ScoreMgr_Unload();
        gScoreHudHooks = SScoreHudHooks{};
    }

    void load(const std::string& text)
    {
        folder.write("data/pointValues.txt", text);
        ScoreMgr_LoadXML();
    }

    void wait(float seconds) { interact->Update(seconds); }

    TempDiscFolder folder;
    cInteractManager* interact = nullptr;
    // Where the score splashes show.
    CActor* spawnActor = nullptr;
};

TEST_F(ScoringTest, PointValuesAreMatchedInAnyCaseFirstMatchWinning)
{
    load(kPointValues);
    EXPECT_EQ(100, ScoreMgr_GetPointValue("GestureGreatScore"));
    EXPECT_EQ(500, ScoreMgr_GetPointValue("perfect"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Multitask"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Empty"));
    EXPECT_FLOAT_EQ(0.5f, GetFloatPointValue("GESTUREGREATWINDOW"));
    EXPECT_FLOAT_EQ(0.0f, GetFloatPointValue("TimeToFire"));
}

// The parser's first pool is a 4,096-byte block; a file whose nodes need many times that takes further
// pools, and loading again starts over in the block.
TEST_F(ScoringTest, AFileBeyondTheFirstPoolKeepsEveryValue)
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "<Key" + std::to_string(i) + ">" + std::to_string(3 * i) + "</Key" + std::to_string(i) + ">\n";
    }
    load(text);
    for (int i : {0, 1, 200, 399}) {
        EXPECT_EQ(3 * i, ScoreMgr_GetPointValue(("key" + std::to_string(i)).c_str())) << i;
    }
    load(kPointValues);
    EXPECT_EQ(100, ScoreMgr_GetPointValue("GestureGreatScore"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Key399"));
}

TEST_F(ScoringTest, MalformedXmlKeepsTheValuesBeforeTheFaultAndSaysWhere)
{
    testing::internal::CaptureStderr();
    load("<Gesture>7</Gesture>\n<Perfect>500</Perfect>\n<Broken>1</Broken");
    EXPECT_EQ(7, ScoreMgr_GetPointValue("Gesture"));
    EXPECT_EQ(500, ScoreMgr_GetPointValue("Perfect"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Broken"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt is damaged at line 3: expected >; the point values after "
              "it read as 0\n"
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"Broken\"; it reads as 0\n");
    // A broken tag is found on its own line: an element left open (its closing tag broken) where it
    // opens, not at the end of the file where the parser notices it; a closing tag that lacks its '>'
    // not on the next line, whose '<' the parser met instead.
    const struct {
        const char* text;
        const char* said;
    } brokenTags[] = {
        {"<Gesture>7</Gesture>\n<Perfect>500</Perfect\n  <Multitask>40</Multitask>\n", "line 2: expected >"},
        {"<Gesture>7</Gesture>\n<Perfect>500<Perfect>\n<Multitask>40</Multitask>\n<!-- <Open> -->\n",
         "line 2: the element <Perfect> is not closed"},
        {"<?xml version=\"1.0\"?>\n<Gesture>7</Gesture>\n<Multitask\n>40</Multitask><Empty/>\n<Perfect>5",
         "line 5: the element <Perfect> is not closed"},
    };
    for (const auto& c : brokenTags) {
        testing::internal::CaptureStderr();
        load(c.text);
        EXPECT_EQ(7, ScoreMgr_GetPointValue("Gesture"));
        EXPECT_EQ(0, ScoreMgr_GetPointValue("Perfect"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Sizzlebrook: ScoreMgr: data\\pointValues.txt is damaged at ") + c.said +
                      "; the point values after it read as 0\n"
                      "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"Perfect\"; it reads as 0\n");
    }
    // An empty file is read, not refused, but it holds no values.
    testing::internal::CaptureStderr();
    load("");
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Gesture"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt holds no point values; every one reads as 0\n"
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"Gesture\"; it reads as 0\n");
    testing::internal::CaptureStderr();
    load(kPointValues);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a sound file is taken without a word";
}

// A closing tag that does not match its element once closed it anyway, and the value stayed under the
// opening tag's name: the one the game asks for read as 0 (a time limit gone, carrots burnt at once).
TEST_F(ScoringTest, AClosingTagThatDoesNotMatchIsDamageWithItsLine)
{
    testing::internal::CaptureStderr();
    load("<Gesture>7</Gesture>\n<StirFryTimeLimt>30</StirFryTimeLimit>\n<Perfect>500</Perfect>\n");
    EXPECT_EQ(7, ScoreMgr_GetPointValue("Gesture"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("StirFryTimeLimit"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("Perfect"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt is damaged at line 2: the closing tag </StirFryTimeLimit> "
              "does not match its element's name; the point values from that element on read as 0\n"
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"StirFryTimeLimit\"; it reads as 0\n"
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"Perfect\"; it reads as 0\n");
}

// A value written with a letter among its digits (an O for a nought, a unit after it) read as the number
// it starts with, in silence: it is said with its line as the file loads, and still reads so.
TEST_F(ScoringTest, AValueThatIsNoNumberIsSaidWithItsLine)
{
    testing::internal::CaptureStderr();
    load("<Gesture>7</Gesture>\n<StirFryGold>15OO</StirFryGold>\n<GestureGreatWindow> .5 </GestureGreatWindow>\n"
         "<TimeToFire>ten</TimeToFire><Perfect>-500</Perfect>\n");
    EXPECT_EQ(15, ScoreMgr_GetPointValue("StirFryGold"));
    EXPECT_FLOAT_EQ(0.5f, GetFloatPointValue("GestureGreatWindow"));
    EXPECT_EQ(-500, ScoreMgr_GetPointValue("Perfect"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt, line 2: the point value <StirFryGold> is \"15OO\", which "
              "is no number; it reads as 15\n"
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt, line 4: the point value <TimeToFire> is \"ten\", which is "
              "no number; it reads as 0\n");
}

// A value the game asks for and the file lacks is said once, by name, in any case; a caller with its own
// value for a missing key asks without a word.
TEST_F(ScoringTest, AMissingValueIsSaidOnceByItsName)
{
    testing::internal::CaptureStderr();
    load(kPointValues);
    EXPECT_EQ(0, ScoreMgr_GetPointValue("TimeToFire"));
    EXPECT_EQ(0, ScoreMgr_GetPointValue("timetofire"));
    EXPECT_FLOAT_EQ(0.0f, GetFloatPointValue("TIMETOFIRE"));
    int value = 3;
    EXPECT_FALSE(ScoreMgr_FindPointValue("EggsGold", value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(ScoreMgr_FindPointValue("perfect", value));
    EXPECT_EQ(value, 500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Sizzlebrook: ScoreMgr: data\\pointValues.txt has no point value \"TimeToFire\"; it reads as 0\n");
    // A file loaded again is asked anew.
    testing::internal::CaptureStderr();
    load(kPointValues);
    ScoreMgr_GetPointValue("TimeToFire");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"TimeToFire\""), std::string::npos);
}

TEST_F(ScoringTest, ActionsAreGradedByTheTimeSinceThePreviousOne)
{
    load(kPointValues);
    struct Case {
        float delay;
        int points;
        const char* textKey;
        const char* colorKey;
    };
    // Window 2.0 with a great fraction of 0.5: great up to 1.0, too slow up to 2.0.
    const Case cases[] = {
        {1.0f, 100, "scoremanager_great", "feedback_color_good"},
        {1.5f, 50, "scoremanager_too_slow", "feedback_color_neutral"},
        {2.0f, 50, "scoremanager_too_slow", "feedback_color_neutral"},
        {2.01f, 7, "scoremanager_way_too_slow", "feedback_color_terrible"},
    };
    for (const Case& c : cases) {
        ScoreMgr_StartScoring(2, "Omelette", 0, 0, 2.0f, 300, spawnActor);
        // The first action of a run is great however late it comes.
        wait(30.0f);
        EXPECT_EQ(100, ScoreMgr_AddToScore(2));
        wait(c.delay);
        sScores.clear();
        EXPECT_EQ(c.points, ScoreMgr_AddToScore(2)) << c.delay;
        ASSERT_EQ(1u, sScores.size());
        const SHudCall& shown = sScores[0];
        EXPECT_EQ(2, shown.player);
        EXPECT_EQ(c.points, shown.amount);
        EXPECT_EQ("Omelette", shown.recipe);
        EXPECT_EQ(spawnActor, shown.actor);
        // Without a text database the keys come back as undefined-tag texts inside the markup.
        EXPECT_EQ(0u, shown.message.find("<p><font color=\"[Undefined text tag '" + std::string(c.colorKey)))
            << shown.message;
        EXPECT_NE(std::string::npos, shown.message.find("'" + std::string(c.textKey) + "']</font></p>"))
            << shown.message;
    }
}

TEST_F(ScoringTest, StopGivesTheAccuracyAndAPerfectRunEarnsTheBonus)
{
    load(kPointValues);
    ScoreMgr_StartScoring(0, "Pancakes", 0, 0, 2.0f, 300, nullptr);
    wait(5.0f);
    ScoreMgr_AddToScore(0);
    EXPECT_FLOAT_EQ(1.0f, ScoreMgr_StopScoring(0));
    ASSERT_EQ(1u, sPerfects.size());
    EXPECT_EQ(0, sPerfects[0].player);
    EXPECT_EQ(300, sPerfects[0].amount);
    EXPECT_EQ("Pancakes", sPerfects[0].recipe);
    EXPECT_FALSE(mScoreData[0].m_active);

    sPerfects.clear();
    ScoreMgr_StartScoring(1, "Pancakes", 0, 0, 2.0f, 300, nullptr);
    ScoreMgr_AddToScore(1);
    wait(1.5f);
    ScoreMgr_AddToScore(1);
    wait(0.5f);
    ScoreMgr_AddToScore(1);
    EXPECT_FLOAT_EQ(2.5f / 3.0f, ScoreMgr_StopScoring(1));
    EXPECT_TRUE(sPerfects.empty());
}

TEST_F(ScoringTest, ResettingTheWindowCountsFromTheResetAndMovesTheSplash)
{
    load(kPointValues);
    CSplashActor other;
    CActor* const otherActor = &other;
    ScoreMgr_StartScoring(3, "Burgers", 0, 0, 2.0f, 0, spawnActor);
    ScoreMgr_AddToScore(3);
    wait(1.9f);
    ScoreMgr_ResetSpeedWindow(3, nullptr);
    wait(0.5f);
    EXPECT_EQ(100, ScoreMgr_AddToScore(3));
    EXPECT_EQ(spawnActor, sScores.back().actor);
    ScoreMgr_ResetSpeedWindow(3, otherActor);
    ScoreMgr_AddToScore(3);
    EXPECT_EQ(otherActor, sScores.back().actor);
}

TEST_F(ScoringTest, PlayersOutsideTheTableAndLongNamesAreHeldOff)
{
    load(kPointValues);
    ScoreMgr_StartScoring(4, "Eggs", 0, 0, 2.0f, 0, nullptr);
    ScoreMgr_ResetSpeedWindow(-1, nullptr);
    EXPECT_EQ(0, ScoreMgr_AddToScore(4));
    EXPECT_EQ(0.0f, ScoreMgr_StopScoring(-1));
    EXPECT_TRUE(sScores.empty());

    const std::string longName(300, 'r');
    ScoreMgr_StartScoring(0, longName.c_str(), 0, 0, 2.0f, 0, nullptr);
    ScoreMgr_AddToScore(0);
    EXPECT_EQ(longName.substr(0, 127), sScores.back().recipe);
}

// Both general heaps report on the debug output, each once, whatever the caller names.
TEST_F(ScoringTest, DumpMemoryUsagePrintsBothGeneralHeaps)
{
    testing::internal::CaptureStdout();
    DumpMemoryUsage("movie", 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = printed.find("capacity "); at != std::string::npos; at = printed.find("capacity ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << printed;
    char mem1[32];
    char mem2[32];
    snprintf(mem1, sizeof(mem1), "space %p:", gDLMem1Base);
    snprintf(mem2, sizeof(mem2), "space %p:", gDLMem2Base);
    EXPECT_EQ(printed.find(mem1), 0u) << printed;
    EXPECT_NE(printed.find(mem2), std::string::npos) << printed;
}

using ScoringDeathTest = ScoringTest;

TEST_F(ScoringDeathTest, AStopWithoutActionsAndAMissingFileStopTheGame)
{
    EXPECT_EXIT(ScoreMgr_LoadXML(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "ScoreMgr: Unable to load pointValues.txt!! Did you remember to include global dependencies");
    load(kPointValues);
    ScoreMgr_StartScoring(0, "Eggs", 0, 0, 2.0f, 0, nullptr);
    EXPECT_EXIT(ScoreMgr_StopScoring(0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "ScoreMgr_StopScoring: Why the hell did you call StopScoring without ever calling AddToScore\\?");
}

// The run outlives neither its splash actor nor its level: an actor gone since is no place to show the
// score, and the end of the level (a restart too) forgets every run with the actors it named.
TEST_F(ScoringTest, AGoneSplashActorIsNotShownAndALevelsEndForgetsTheRuns)
{
    load(kPointValues);
    cEventManager bus;
    ScoreMgr_StartScoring(1, "Stew", 0, 0, 2.0f, 300, spawnActor);
    delete spawnActor;
    spawnActor = nullptr;
    EXPECT_EQ(100, ScoreMgr_AddToScore(1));
    ASSERT_EQ(1u, sScores.size());
    EXPECT_EQ(nullptr, sScores[0].actor);

    CSplashActor next;
    ScoreMgr_ResetSpeedWindow(1, &next);
    ScoreMgr_StartScoring(2, "Soup", 0, 0, 2.0f, 300, &next);
    bus.TriggerEvent(cLevelExitEvent());
    for (const sScoreData& data : mScoreData) {
        EXPECT_FALSE(data.m_active);
        EXPECT_EQ(nullptr, data.m_spawnActor.ptr());
        EXPECT_STREQ("", data.m_recipeName);
        EXPECT_EQ(0, data.m_actionCount);
    }
    sScores.clear();
    ScoreMgr_AddToScore(2);
    ASSERT_EQ(1u, sScores.size());
    EXPECT_EQ(nullptr, sScores[0].actor);
    EXPECT_EQ("", sScores[0].recipe);
}

}  // namespace
