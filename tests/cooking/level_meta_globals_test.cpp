// The level scripts' functions over the level records and the progress events the database hears:
// statistics of the current and of a named level, save points, unlocks earned by collectables, and
// the fatal stops of misuse.
#include "cooking/progress/dialogue_manager.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/level_meta_events.h"
#include "cooking/progress/level_meta_globals.h"
#include "foundation/core/address.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "script/events/data_bag.h"
#include "sdk/os/os_host.h"
#include "script/events/event_manager.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/databases/database_writers.h"
#include "ui/screens/objectives_screen.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where SetUp writes the two-level file that all the tests here read.
const char* const kFilePath = "data/LevelMetaData/LevelMetaData.mxb";

// Hears the notices in the order they are raised.
class CRecorder {
public:
    // Notes how many collectables are found and how many the level has, as in "added 1/3".
    bool added(const cCollectableWasAddedEvent& event)
    {
        log.push_back("added " + std::to_string(event.collectablesFound) + "/" +
                      std::to_string(event.collectablesInLevel));
        return true;
    }
    // Notes the unlock's name and the order index of its level. The name is converted to plain
    // text first, so that it can be joined to the string.
    bool unlock(const cAddUnlockEvent& event)
    {
        log.push_back(std::string("unlock ") + static_cast<const char*>(event.unlockName) + " " +
                      std::to_string(event.levelIndex));
        return true;
    }
    // Notes the unlock's type as its number, the first of the three numbers in the unlock's
    // description.
    bool occurred(const cUnlockOccurredEvent& event)
    {
        log.push_back("occurred " + std::to_string(event.unlockType));
        return true;
    }

    std::vector<std::string> log;
};

// Runs the script functions the way the script machine does, through their proxies and an array of
// words, against a game with a loaded database of two levels, Kitchen and its child Garden. Events
// go over a real event bus that both the database and the recorder listen to. A test calls a proxy
// or triggers an event and then looks at the returned word, the database's record or the
// recorder's log. The kitchen is the current level unless a test changes that.
class LevelMetaGlobalsTest : public talvo_test::TalvoTest {
protected:
    // The order matters: the bus has to exist before anything registers to listen, and the
    // recorder has to register before the database is created.
    void SetUp() override
    {
        TalvoTest::SetUp();
        game = new CGame;
        bus = new cEventManager;
        // Listening before the database does, the recorder sees each unlock before its handler runs.
        recorderListeners[0].Register(recorder, &CRecorder::added);
        recorderListeners[1].Register(recorder, &CRecorder::unlock);
        recorderListeners[2].Register(recorder, &CRecorder::occurred);

        SLevelMetaRecordDesc kitchen;
        kitchen.name = "Kitchen";
        kitchen.orderIndex = 1;
        kitchen.displayTag = "Tag_Kitchen";
        kitchen.collectables = 3;
        kitchen.meteorites = 2;
        // The numbers are type, kind of condition and the condition's value. Kind 1 asks for that
        // many collectables found, kind 2 for the collectable with that index. The poster thus
        // needs one found, the trailer index 2 and the theme two found. The last entry has a type
        // that getUnlockInfoForLevel does not know, for the test of its fatal stop.
        kitchen.unlocks = {{"Poster", "ui\\poster.tga", 0, 1, 1},
                           {"Trailer", "movies\\trailer.vid", 2, 2, 2},
                           {"Theme", "music\\theme", 3, 1, 2},
                           {"Odd", "odd", 7, 0, 0}};
        // Both levels have a statistic called Chops, here 4 and in the garden 9, so the value read
        // tells which level was asked.
        kitchen.trackedIntStats = {{"Chops", 4}};
        kitchen.trackedFloatStats = {{"Heat", 0.5f}};
        kitchen.savePointIntStats = {{"Eggs", 2}};
        kitchen.savePointFloatStats = {{"Time", 1.5f}};
        kitchen.goals = {SLevelGoalDesc{"Chop", "", {}, {}, {}, 0}};
        SLevelMetaRecordDesc garden;
        garden.name = "Garden";
        garden.orderIndex = 2;
        // Makes the garden a child of the kitchen, so the kitchen's totals with children include
        // the garden's one collectable.
        garden.parentLevelName = "kitchen";
        garden.collectables = 1;
        garden.trackedIntStats = {{"Chops", 9}};
        folder.write(kFilePath, buildLevelMetaDataFile({kitchen, garden}));
        // Created after the recorder's listeners, so the database handles each event after the
        // recorder has noted it.
        database = new cQVLevelMetaDatabase;
        game->m_levelMetaDatabase = database;
        ASSERT_TRUE(database->vLoadDatabase());
        setCurrentLevel("world\\kitchen.lvl");
    }

    // Takes things down in the reverse direction: the game's pointers first, then the database and
    // the listeners, and the bus after everything that listened to it.
    void TearDown() override
    {
        setCurrentLevel("");
        // The fixture deletes the database itself, so the game must not hold on to it when it is
        // deleted in turn.
        game->m_levelMetaDatabase = nullptr;
        // A dialogue manager set by a test is a local of that test and is already gone at this
        // point, so the game must not reach for it.
        game->m_dialogueManager = nullptr;
        delete database;
        for (cAutoEventListener& listener : recorderListeners) {
            listener.Unregister();
        }
        delete bus;
        delete game;
        // The global pointer is cleared by hand, since it would otherwise go on pointing at the
        // deleted game.
        gGame = nullptr;
        TalvoTest::TearDown();
    }

    static void setCurrentLevel(const char* path) { strcpy(gCurrentLevelName, path); }

    // A proxy reads its arguments from the words and writes its result over the first one. For a
    // function with a result, word 0 is therefore a spare place and the arguments start at word 1;
    // for a void function they start at word 0. The list must hold at least one word, because word
    // 0 is read back in either case. It is taken by value, so the caller's words are not changed.
    static u32 call(void (*proxy)(void*), std::vector<u32> words)
    {
        proxy(words.data());
        return words[0];
    }

    static u32 text(const char* value) { return talvoNewString(value); }
    // Scripts pass a float as its bit pattern, not as a converted number: 2.5f travels as
    // 0x40200000. Copying the bytes gives that pattern without reading the float through a pointer
    // of another type.
    static u32 bits(float value)
    {
        u32 word;
        memcpy(&word, &value, sizeof word);
        return word;
    }
    // The way back from bits, for results that a proxy leaves as a word.
    static float asFloat(u32 word)
    {
        float value;
        memcpy(&value, &word, sizeof value);
        return value;
    }

    // Acts as if the player had picked up this collectable in the current level. TriggerEvent
    // delivers before it returns, so the log and the record can be checked right after the call.
    void findCollectable(int index)
    {
        cAddCollectableItemEvent event;
        event.collectableIndex = index;
        bus->TriggerEvent(event);
    }

    // Looks the record up by name, so it gives the kitchen even while another level is the current
    // one.
    const sLevelMetaData& kitchen() const { return *database->GetLevelMetaData(tLevelKey("kitchen")); }

    TempDiscFolder folder;
    // These three are created in SetUp and deleted in TearDown by hand, because the order in which
    // they go matters.
    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cQVLevelMetaDatabase* database = nullptr;
    CRecorder recorder;
    cAutoEventListener recorderListeners[3];
};

}  // namespace

// Scripts find a function by its full signature, so a changed return type or parameter breaks them
// just as a changed name does.
TEST_F(LevelMetaGlobalsTest, EveryFunctionIsExported)
{
    // Puts the functions into the machine's export table, where the loop below looks for them.
    LevelMetaDataGlobals::initClass();
    const char* const keys[] = {
        "bool hasCollectableIndex(int)", "bool hasMeteorIndex(int)", "int numCollectablesFound(string)",
        "int totalCollectablesForLevel(string)", "int numMeteoritesFound(string)", "int totalMeteoritesForLevel(string)",
        "int getLevelOrderIndexFromName(string)", "string getLevelNameFromOrderIndex(int)",
        "string getLevelDisplayTagFromOrderIndex(int)", "float getTrackedFloatStatValue(string,string)",
        "int getTrackedIntStatValue(string,string)", "void setTrackedFloatStatValue(string,float,string)",
        "void setTrackedIntStatValue(string,int,string)", "void resetSavePointStats()",
        "float getSavePointFloatStatValue(string)", "int getSavePointIntStatValue(string)",
        "void setSavePointFloatStatValue(string,float)", "void setSavePointIntStatValue(string,int)",
        "int getCurrentSavePoint()", "void setCurrentSavePoint(int)", "int getMostRecentLevelIndex()",
        "int getHighestLevelOrderIndex()", "int getNumUnlocksForLevelOrderIndex(int)",
        "void getUnlockInfoForLevel(int,int,@CDataBag)", "void setUnlockAsViewed(int,int)",
        "int getUnlockIndexFromName(int,string)", "void getLevelTotalsWithChildren(int,@int,@int,@int,@int)",
    };
    for (const char* key : keys) {
        EXPECT_NE(TalvoVirtualMachine::findExport(key), nullptr) << key;
    }
}

// A statistic is found by its name without regard to case. An empty level name means the current
// level, and a given one reaches any level's record.
TEST_F(LevelMetaGlobalsTest, StatisticsOfTheCurrentAndOfANamedLevel)
{
    EXPECT_EQ(call(LevelMetaDataGlobals_getTrackedIntStatValue_proxy, {0, text("CHOPS"), text("")}), 4u);
    EXPECT_EQ(call(LevelMetaDataGlobals_getTrackedIntStatValue_proxy, {0, text("Chops"), text("Garden")}), 9u);
    // A setter has no result, so its first argument is already in word 0.
    call(LevelMetaDataGlobals_setTrackedIntStatValue_proxy, {text("chops"), 11, text("garden")});
    // The level is a null string here, not an empty one, and it also means the current level: the
    // kitchen's Heat reads 2.5 further down.
    call(LevelMetaDataGlobals_setTrackedFloatStatValue_proxy, {text("Heat"), bits(2.5f), 0});
    // The garden keeps its value while another level plays, and reads it as the current level.
    setCurrentLevel("world\\other\\Garden.lvl");
    EXPECT_EQ(call(LevelMetaDataGlobals_getTrackedIntStatValue_proxy, {0, text("Chops"), text("")}), 11u);
    EXPECT_EQ(asFloat(call(LevelMetaDataGlobals_getTrackedFloatStatValue_proxy, {0, text("heat"), text("Kitchen")})),
              2.5f);
    setCurrentLevel("world\\kitchen.lvl");

    // The save point functions take no level name and work on the current level.
    call(LevelMetaDataGlobals_setSavePointIntStatValue_proxy, {text("Eggs"), 7});
    call(LevelMetaDataGlobals_setSavePointFloatStatValue_proxy, {text("Time"), bits(9.0f)});
    EXPECT_EQ(call(LevelMetaDataGlobals_getSavePointIntStatValue_proxy, {0, text("eggs")}), 7u);
    // Puts both save point lists back to the values from the file, so Eggs goes from 7 to 2 and
    // Time from 9 to 1.5.
    call(LevelMetaDataGlobals_resetSavePointStats_proxy, {0});
    EXPECT_EQ(call(LevelMetaDataGlobals_getSavePointIntStatValue_proxy, {0, text("Eggs")}), 2u);
    EXPECT_EQ(asFloat(call(LevelMetaDataGlobals_getSavePointFloatStatValue_proxy, {0, text("Time")})), 1.5f);
    EXPECT_EQ(kitchen().trackedFloatValues[0], 2.5f) << "tracked statistics are not save-point ones";
}

// Levels can be asked for by name or by order index. For most of these questions an unknown level
// gives 0 or an empty string instead of stopping the script.
TEST_F(LevelMetaGlobalsTest, LevelsByNameAndByOrderIndex)
{
    findCollectable(2);
    // An empty name is not the current level here: no record has the empty name's key.
    EXPECT_EQ(call(LevelMetaDataGlobals_numCollectablesFound_proxy, {0, text("")}), 0u);
    EXPECT_EQ(call(LevelMetaDataGlobals_numCollectablesFound_proxy, {0, text("KITCHEN")}), 1u);
    EXPECT_EQ(call(LevelMetaDataGlobals_totalCollectablesForLevel_proxy, {0, text("kitchen")}), 3u);
    EXPECT_EQ(call(LevelMetaDataGlobals_totalMeteoritesForLevel_proxy, {0, text("kitchen")}), 2u);
    EXPECT_EQ(call(LevelMetaDataGlobals_numMeteoritesFound_proxy, {0, text("nowhere")}), 0u);
    // Word 0 starts as 9, so a 1 or 0 coming back must have been written by the function.
    EXPECT_EQ(call(LevelMetaDataGlobals_hasCollectableIndex_proxy, {9, 2}), 1u);
    EXPECT_EQ(call(LevelMetaDataGlobals_hasCollectableIndex_proxy, {9, 1}), 0u);
    EXPECT_EQ(call(LevelMetaDataGlobals_hasMeteorIndex_proxy, {9, 1}), 0u);

    // Unlike the counts above, this function takes an empty name as the current level, the kitchen
    // with order 1.
    EXPECT_EQ(call(LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy, {0, text("")}), 1u);
    EXPECT_EQ(call(LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy, {0, text("Garden")}), 2u);
    EXPECT_STREQ(talvoStringText(call(LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy, {0, 2})), "garden");
    // No level has order 5, and the answer is an empty string. The script has to notice that
    // itself.
    EXPECT_STREQ(talvoStringText(call(LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy, {0, 5})), "");
    EXPECT_STREQ(talvoStringText(call(LevelMetaDataGlobals_getLevelDisplayTagFromOrderIndex_proxy, {0, 1})),
                 "Tag_Kitchen");
    EXPECT_EQ(call(LevelMetaDataGlobals_getHighestLevelOrderIndex_proxy, {0}), 2u);
    EXPECT_EQ(call(LevelMetaDataGlobals_getMostRecentLevelIndex_proxy, {9}), 0u);
    EXPECT_EQ(call(LevelMetaDataGlobals_getNumUnlocksForLevelOrderIndex_proxy, {0, 1}), 4u);
    EXPECT_EQ(call(LevelMetaDataGlobals_getNumUnlocksForLevelOrderIndex_proxy, {0, 8}), 0u);
    // Gives the place in the level's list of unlocks, counted from 0, so the third entry is 2.
    EXPECT_EQ(call(LevelMetaDataGlobals_getUnlockIndexFromName_proxy, {0, 1, text("THEME")}), 2u);

    // Totals along the children: the kitchen and the garden that continues it.
    int totals[4] = {-1, -1, -1, -1};
    // The four results go out through addresses passed as words. One collectable is found of 3 in
    // the kitchen plus 1 in the garden, and no meteorite of the kitchen's 2, which makes 1, 4, 0,
    // 2.
    call(LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy,
         {1, toAddress32(&totals[0]), toAddress32(&totals[1]), toAddress32(&totals[2]), toAddress32(&totals[3])});
    EXPECT_EQ(std::vector<int>(totals, totals + 4), (std::vector<int>{1, 4, 0, 2}));
    // An order index without a level writes zeros over all four, so no values from the call before
    // are left standing.
    call(LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy,
         {7, toAddress32(&totals[0]), toAddress32(&totals[1]), toAddress32(&totals[2]), toAddress32(&totals[3])});
    EXPECT_EQ(std::vector<int>(totals, totals + 4), (std::vector<int>{0, 0, 0, 0}));
}

// The database answers a found collectable by raising further events from inside its own handler.
// They are all delivered before the first TriggerEvent returns, and the log shows their order.
TEST_F(LevelMetaGlobalsTest, ACollectableRaisesItsUnlocksInsideItsOwnDelivery)
{
    // One found satisfies the poster's condition of count 1. The trailer waits for index 2 and the
    // theme for two found. The 1 behind the name is the kitchen's order index and the 0 after
    // "occurred" is the poster's type.
    findCollectable(1);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"added 1/3", "unlock Poster 1", "occurred 0"}));
    recorder.log.clear();
    // Index 2 earns the trailer by index and, as the second found, the theme by count.
    findCollectable(2);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"added 2/3", "unlock Trailer 1", "occurred 2", "unlock Theme 1",
                                                      "occurred 3"}));
    recorder.log.clear();
    // The same index again leaves the count at 2. The notice is still raised, but the unlocks that
    // were earned before are not raised again.
    findCollectable(2);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"added 2/3"}) << "nothing is unlocked twice";

    // The bags lie where a script builds them.
    CDataBag& bag = *talvo_test::scriptMemoryBag();
    // Fills the bag for the unlock at index 1, the trailer. Its type 2 comes out as the word
    // "Movie", and an earned unlock starts as "NotViewed".
    call(LevelMetaDataGlobals_getUnlockInfoForLevel_proxy, {1, 1, toAddress32(&bag)});
    EXPECT_STREQ(bag.getString("UnlockType"), "Movie");
    EXPECT_STREQ(bag.getString("FileName"), "movies\\trailer.vid");
    EXPECT_STREQ(bag.getString("UnlockName"), "Trailer");
    EXPECT_STREQ(bag.getString("UnlockStatus"), "NotViewed");
    // Marking an unlock twice is allowed. A locked one is what stops the program, as the misuse
    // test shows.
    call(LevelMetaDataGlobals_setUnlockAsViewed_proxy, {1, 1});
    call(LevelMetaDataGlobals_setUnlockAsViewed_proxy, {1, 1});
    call(LevelMetaDataGlobals_getUnlockInfoForLevel_proxy, {1, 1, toAddress32(&bag)});
    EXPECT_STREQ(bag.getString("UnlockStatus"), "Viewed");
    // No record with that order index: the bag stays as it was.
    CDataBag& untouched = *talvo_test::scriptMemoryBag(2048);
    call(LevelMetaDataGlobals_getUnlockInfoForLevel_proxy, {6, 0, toAddress32(&untouched)});
    EXPECT_FALSE(untouched.containsString("UnlockType"));

    // Goals are ticked off by name; an unlock event names its level by order index.
    cSetGoalCompletedEvent goal;
    goal.goalName = "CHOP";
    // The name is matched without regard to case and the goal is looked for in the current level.
    bus->TriggerEvent(goal);
    EXPECT_TRUE(kitchen().goals[0]->completed);
    // The garden has no unlocks, so the poster can be found just through the order index 1 that
    // the event carries.
    setCurrentLevel("world\\garden.lvl");
    cAddUnlockEvent byIndex;
    byIndex.unlockName = "poster";
    byIndex.levelIndex = 1;
    recorder.log.clear();
    // The recorder notes the event itself, but no "occurred" follows, because the poster was
    // unlocked by the first collectable.
    bus->TriggerEvent(byIndex);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"unlock poster 1"}) << "already unlocked";
}

// A game that registers an objectives screen has a goal completed silently ticked off there without a
// fuss; one announced keeps its marks for the screen to show.
TEST_F(LevelMetaGlobalsTest, ASilentGoalIsMarkedOnTheObjectivesScreenWhereThereIsOne)
{
    // The hook is a plain function pointer, so its lambda cannot capture the local screen manager.
    // A static pointer is how it gets there.
    static cScreenManager* sScreens = nullptr;
    cScreenManager screens;
    cObjectivesScreen* const objectives = new cObjectivesScreen;
    ASSERT_TRUE(screens.RegisterScreen(objectives));
    sScreens = &screens;
    // The hooks are global, and the screen manager they are about to hand out is a local of this
    // test. They are put back at the end, before it goes away.
    const SScreenGameHooks saved = gScreenGameHooks;
    gScreenGameHooks.screenManager = [] { return sScreens; };
    // The marks a goal's entry starts with. An announced goal keeps both, while a silent one loses
    // both.
    const u32 marks = cObjectivesScreen::kGoalFlagNew | cObjectivesScreen::kGoalFlagFlash;

    cSetGoalCompletedEvent announced;
    announced.goalName = "CHOP";
    bus->TriggerEvent(announced);
    EXPECT_TRUE(kitchen().goals[0]->completed);
    EXPECT_EQ(objectives->GetGoalFlags(0), marks);

    // The goal is already completed by the event above. The silent event still clears the marks of
    // entry 0.
    cSetGoalCompletedEvent silent;
    silent.goalName = "CHOP";
    silent.markSilently = true;
    bus->TriggerEvent(silent);
    EXPECT_EQ(objectives->GetGoalFlags(0), 0u);
    EXPECT_EQ(objectives->GetGoalFlags(1), marks) << "only the goal's own entry";
    gScreenGameHooks = saved;
}

// An unlock event can be filled from a script's data bag and written into one. The level index
// behaves differently from the name in both directions.
TEST_F(LevelMetaGlobalsTest, AnUnlockEventThroughADataBag)
{
    CDataBag bag;
    bag.setString("UnlockName", "Theme");
    cAddUnlockEvent read;
    // No level has order 5. The event works in spite of that because filling it from a bag without
    // LevelIndex replaces this value.
    read.levelIndex = 5;
    read.UsePopulatedBag(&bag);
    bus->TriggerEvent(read);
    EXPECT_EQ(kitchen().unlockStatus[2], sLevelMetaData::sUnlockInfo::eUnlockStatus_NotViewed)
        << "without LevelIndex the bag names the current level";

    // Written into a bag, the level index goes out as -1 and the event takes it too.
    cAddUnlockEvent written;
    written.unlockName = "Poster";
    written.levelIndex = 1;
    CDataBag out;
    // With false the archive writes, so DoSerialize moves the event's fields into the bag instead
    // of reading them from it.
    cDataBagArchive archive(&out, false);
    written.DoSerialize(archive);
    EXPECT_STREQ(out.getString("UnlockName"), "Poster");
    EXPECT_EQ(out.getInt("LevelIndex"), -1);
    EXPECT_EQ(written.levelIndex, -1);
}

// Setting save point 0 also empties the dialogue queue, while any other number checked here just
// stores the new save point.
TEST_F(LevelMetaGlobalsTest, SavePointZeroStartsTheHostsOver)
{
    cDialogueManager dialogue;
    // The game borrows this local object. TearDown clears the pointer, as the object itself is
    // gone by then.
    game->m_dialogueManager = &dialogue;
    game->playTips = true;
    // Queues one tip for player 0 and returns its id, by which the test can ask later whether it
    // is still waiting.
    const auto queueTip = [&dialogue] {
        CDataBag request;
        request.setString("Type", "Tip");
        request.setString("1PTag", "Tip_A");
        request.setInt("Player", 0);
        return dialogue.QueueFromDataBag(request);
    };
    const int id = queueTip();
    // Save point 3 is remembered and the tip stays in the queue, which shows that the 0 below is
    // what removes it.
    call(LevelMetaDataGlobals_setCurrentSavePoint_proxy, {3});
    EXPECT_EQ(call(LevelMetaDataGlobals_getCurrentSavePoint_proxy, {0}), 3u);
    EXPECT_TRUE(dialogue.isQueued(id));
    call(LevelMetaDataGlobals_setCurrentSavePoint_proxy, {0});
    EXPECT_FALSE(dialogue.isQueued(id));
}

using LevelMetaGlobalsDeathTest = LevelMetaGlobalsTest;

// A script that chains to the level of an order no level has gets the empty name; the level loop's stop
// then names the database and the order, not only the empty name.
TEST_F(LevelMetaGlobalsDeathTest, TheEmptyNameOfAnOrderWithoutLevelStopsNamingTheFile)
{
    // Besides giving the empty name, this failed lookup is remembered, and the stop in the level
    // loop uses it to say which order was asked for.
    EXPECT_STREQ(talvoStringText(call(LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy, {0, 5})), "");
    // What a script ends up with when it adds the level ending to the empty name.
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", ".lvl");
    EXPECT_EXIT(game->loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level if no file name provided\\. The name was asked of the level meta data for order 5, "
                "and none of its levels has that order \\(reading data.LevelMetaData.LevelMetaData\\.mxb\\) "
                "\\(game:3105\\)");
    // A name found since says nothing of the order.
    EXPECT_STREQ(talvoStringText(call(LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy, {0, 2})), "garden");
    // The first stop happened in a child process, so gLevelToLoad still holds ".lvl" here. The
    // same stop comes again, but after the successful lookup it no longer mentions an order.
    EXPECT_EXIT(game->loadStateAndRun(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't load level if no file name provided\\. \\(game:3105\\)");
    // This global outlives the test, so the name is emptied for the tests that follow.
    gLevelToLoad[0] = '\0';
}

// Each wrong call must end the program with a message that says what was wrong. Every stop happens
// in a child process, so one fixture serves all the cases and the state stays the same from case
// to case.
TEST_F(LevelMetaGlobalsDeathTest, MisuseStopsWithItsMessage)
{
    // A valid address for the results that are not under test, so that each of the null pointer
    // cases has exactly one null.
    int value = 0;
    const u32 out = toAddress32(&value);
    // One wrong call: the proxy, its words laid out as call expects them, and a regular expression
    // for the message.
    struct SCase {
        void (*proxy)(void*);
        std::vector<u32> words;
        const char* message;
    };
    // The limits follow from the kitchen's record. With 3 collectables, index 3 is the first one
    // too high; with 2 meteorites it is index 2; with 4 unlocks the range is 0 to 3. A -1 is
    // passed as the word with the same bits.
    const SCase cases[] = {
        {LevelMetaDataGlobals_hasCollectableIndex_proxy, {0, static_cast<u32>(-1)},
         "Received an invalid collectable index \\(less than zero\\)"},
        {LevelMetaDataGlobals_hasCollectableIndex_proxy, {0, 3}, "Received an invalid collectable index \\(too high!\\)"},
        {LevelMetaDataGlobals_hasMeteorIndex_proxy, {0, 2}, "Received an invalid meteorite index \\(too high!\\)"},
        {LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy, {0, text("Attic")},
         "Attempted to get level order index from an unknown level name!"},
        {LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy, {0, static_cast<u32>(-1)},
         "Do not attempt to get level name for level order index -1"},
        {LevelMetaDataGlobals_getTrackedIntStatValue_proxy, {0, text("Chops"), text("Attic")},
         "Unable to find meta data for specified level, or current level if no level name was specified!"},
        {LevelMetaDataGlobals_getTrackedFloatStatValue_proxy, {0, text("Chops"), text("")},
         "Unable to find specified stat name:  'Chops'!"},
        {LevelMetaDataGlobals_getUnlockInfoForLevel_proxy, {1, 0, 0}, "Somehow got a NULL dest info bag!"},
        {LevelMetaDataGlobals_setUnlockAsViewed_proxy, {1, 4},
         "Invalid unlock index requested!  Must be in the range of 0 .. 3, you passed in 4!"},
        {LevelMetaDataGlobals_setUnlockAsViewed_proxy, {1, 0}, "Attempted to set a LOCKED unlock to VIEWED!"},
        {LevelMetaDataGlobals_setUnlockAsViewed_proxy, {9, 0},
         "Requested to set an unlock viewed for an invalid level index:  9"},
        {LevelMetaDataGlobals_getUnlockIndexFromName_proxy, {0, 1, text("Nope")},
         "Couldn't find unlock name 'Nope' for level index 1!"},
        {LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy, {1, 0, out, out, out},
         "Called 'getLevelTotalsWithChildren' with a NULL numCollectables pointer"},
        {LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy, {1, out, 0, out, out},
         "Called 'getLevelTotalsWithChildren' with a NULL numTotalCollectables pointer"},
        {LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy, {1, out, out, 0, out},
         "Called 'getLevelTotalsWithChildren' with a NULL numMeteorites pointer"},
        {LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy, {1, out, out, out, 0},
         "Called 'getLevelTotalsWithChildren' with a NULL numTotalMeteorites pointer"},
    };
    for (const SCase& test : cases) {
        EXPECT_DEATH(call(test.proxy, test.words), test.message);
    }
    CDataBag& bag = *talvo_test::scriptMemoryBag();
    // Entry 3 is the unlock with type 7. It loads like the others, and its type matters when a
    // script asks for the unlock's information.
    EXPECT_DEATH(call(LevelMetaDataGlobals_getUnlockInfoForLevel_proxy, {1, 3, toAddress32(&bag)}),
                 "Unknown/unsupported unlock type encountered!");
    // The event checks its index against the level's 3 collectables, as the script function does.
    EXPECT_DEATH(findCollectable(3), "Specified a negative or out-of-bounds collectables index!");
    cAddUnlockEvent missing;
    missing.unlockName = "Nope";
    EXPECT_DEATH(bus->TriggerEvent(missing), "Attempted to add an unlock for an unlock that didn't exist!");

    // From here on the current level has no record. Collectable 0 would be valid in the kitchen,
    // so the stops below come from the missing record and not from the index.
    setCurrentLevel("world\\attic.lvl");
    EXPECT_DEATH(call(LevelMetaDataGlobals_hasCollectableIndex_proxy, {0, 0}),
                 "This level doesn't have any meta data specified for it!");
    EXPECT_DEATH(call(LevelMetaDataGlobals_resetSavePointStats_proxy, {0}), "Unable to find meta data for current level!");
    EXPECT_DEATH(findCollectable(0), "Attempted to set a collectable item completed when no level meta data existed!");
    // The pointer is changed in the test's own process and not in the child, so it has to be put
    // back by hand below. The fixture keeps its own pointer to the database, so nothing is lost
    // meanwhile.
    game->m_levelMetaDatabase = nullptr;
    EXPECT_DEATH(call(LevelMetaDataGlobals_numCollectablesFound_proxy, {0, text("kitchen")}),
                 "Level meta database doesn't exist yet!");
    game->m_levelMetaDatabase = database;
}
