// The level meta database read from files written by the tools' writer.
#include "cooking/progress/level_meta_database.h"
#include "foundation/streams/memory_stream.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "tools/lib/databases/database_writers.h"

#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests that need a damaged or missing file write to this same path themselves, so the database
// reads whichever bytes were written last.
const char* const kFilePath = "data/LevelMetaData/LevelMetaData.mxb";

// An order index of -1 and an empty parent name are the defaults, so a test spells out just the
// fields it is about.
SLevelMetaRecordDesc level(const std::string& name, s32 orderIndex = -1, const std::string& parent = "")
{
    SLevelMetaRecordDesc record;
    record.name = name;
    record.orderIndex = orderIndex;
    record.parentLevelName = parent;
    return record;
}

// The database takes the current level from this global, not from an argument, so writing it is
// how a test chooses what GetCurrentLevelMetaData and vCurrentLevelIsMenu answer for.
void setCurrentLevel(const char* path)
{
    strcpy(gCurrentLevelName, path);
}

// Each test describes level records, has the tools' writer turn them into the bytes of a file,
// puts that file into a temporary disc folder and lets a fresh database read it back. The tests
// share no records, but they do share the global current level name, which is why it is reset
// after each one. Because a database that has loaded once ignores later loads, a test that wants
// several files read must load them in death-test child processes or end with the one that
// succeeds.
class LevelMetaDatabaseTest : public testing::Test {
protected:
    // The level name is a global that outlives the fixture, so a name left behind would be the
    // current level of whatever test runs next.
    void TearDown() override { setCurrentLevel(""); }

    // Writes the records as a whole file, then loads it. A database takes its records from the
    // first successful load, so a second call within one test would replace the file but not the
    // records.
    cQVLevelMetaDatabase& load(const std::vector<SLevelMetaRecordDesc>& records)
    {
        folder.write(kFilePath, buildLevelMetaDataFile(records));
        // An EXPECT and not an ASSERT, because googletest's ASSERT macros return without a value
        // and cannot stand in a function that returns one.
        EXPECT_TRUE(database.vLoadDatabase());
        return database;
    }

    // Gives null for a name without a record. Otherwise the result points at the database's own
    // record, so changes made later through GetNonConstLevelMetaData show through a pointer
    // fetched earlier.
    const sLevelMetaData* find(const char* name) const { return database.GetLevelMetaData(tLevelKey(name)); }

    // Declared before the database, so it is destroyed after it and the folder exists for the
    // database's whole life.
    TempDiscFolder folder;
    cQVLevelMetaDatabase database;
};

// A file of one record whose count at the given offset is replaced.
std::string withIntAt(std::string bytes, size_t offset, s32 value)
{
    // Writes the value lowest byte first, the order the file uses: 0x7FFFFFFF becomes FF FF FF 7F.
    // The cast to u32 keeps the shifts well defined for negative values. The string was taken by
    // value, so the caller's bytes stay as they were, and offset + 4 must not pass its end.
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>((static_cast<u32>(value) >> (8 * i)) & 0xFF);
    }
    return bytes;
}

}  // namespace

// A file whose record count is 0 is valid and loads. Every lookup must then answer with its
// "nothing" value, null, -1 or false, without stopping the program.
TEST_F(LevelMetaDatabaseTest, EmptyFileGivesNoRecordsAndNoMenuLevel)
{
    load({});
    // The current level has a name here, so the null and false answers below come from the missing
    // record and not from an empty level name.
    setCurrentLevel("world\\kitchen.lvl");
    EXPECT_EQ(database.GetRecordCount(), 0);
    EXPECT_EQ(find("kitchen"), nullptr);
    EXPECT_EQ(database.GetCurrentLevelMetaData(), nullptr);
    EXPECT_EQ(database.FindLevelByOrderIndex(-1), nullptr);
    EXPECT_EQ(database.GetHighestLevelOrderIndex(), -1);
    EXPECT_FALSE(database.vCurrentLevelIsMenu());
    EXPECT_EQ(database.GetChildLevel(nullptr), nullptr);
    EXPECT_EQ(database.GetParentLevel(nullptr), nullptr);
    // Filled with sevens so that the zeros expected below must have been written by the call, even
    // though it was given no record to count.
    int totals[4] = {7, 7, 7, 7};
    database.GetSpecialQueryTotals(nullptr, cQVLevelMetaDatabase::eMDT_TotalsWithChildren, totals[0], totals[1],
                                   totals[2], totals[3]);
    EXPECT_EQ(totals[0] + totals[1] + totals[2] + totals[3], 0);
}

// vLoadDatabase returns true for a database that is already loaded without looking at the file
// again. Reading it anew would build new records and lose the player's progress held in the old
// ones.
TEST_F(LevelMetaDatabaseTest, SecondLoadReadsNothingAndKeepsProgress)
{
    SLevelMetaRecordDesc kitchen = level("kitchen");
    kitchen.collectables = 2;
    load({kitchen});
    database.GetNonConstLevelMetaData(tLevelKey("kitchen"))->collectableFound[1] = true;

    // The file now holds two records. A count that is still 1 after the second load shows that the
    // file was not read.
    folder.write(kFilePath, buildLevelMetaDataFile({level("kitchen"), level("garden")}));
    EXPECT_TRUE(database.vLoadDatabase());
    EXPECT_EQ(database.GetRecordCount(), 1);
    EXPECT_TRUE(find("kitchen")->collectableFound[1]);

    // Clearing progress is a separate call. It keeps the records and puts their found flags back
    // to false.
    database.vResetMDT();
    EXPECT_FALSE(find("kitchen")->collectableFound[1]);
}

// Level names are folded to lower case before they are hashed, so the key, the stored name and the
// duplicate check all ignore case.
TEST_F(LevelMetaDatabaseTest, NamesAreCaseBlindAndStoredLowerCase)
{
    SLevelMetaRecordDesc kitchen = level("KitChen");
    kitchen.isMenu = true;
    // Both names fold to "kitchen" and give one key. The second record carries order 4 so that the
    // -1 checked below can come from nowhere but the first.
    load({kitchen, level("KITCHEN", 4)});
    ASSERT_NE(find("kitchen"), nullptr);
    EXPECT_EQ(find("KITCHEN"), find("kitchen"));
    EXPECT_STREQ(find("kItchen")->name, "kitchen");
    EXPECT_EQ(database.GetRecordCount(), 1) << "of two records with one name the first stays";
    EXPECT_EQ(find("kitchen")->orderIndex, -1);

    // Only the base name of the level's path is the key.
    for (const char* path : {"KitChen", "world\\rooms\\kitchen.lvl", "world/KITCHEN.LVL", "a.b\\kitchen.x.lvl"}) {
        // The folder and the ".lvl" ending are dropped, with either kind of slash, and a bare name
        // works too. In the last path the name before ".lvl" is "kitchen.x", which is a different
        // key from "kitchen", so no record is found. The record is a menu, so the menu flag
        // follows the lookup in each case.
        setCurrentLevel(path);
        const bool expected = strcmp(path, "a.b\\kitchen.x.lvl") != 0;
        EXPECT_EQ(database.GetCurrentLevelMetaData() != nullptr, expected) << path;
        EXPECT_EQ(database.vCurrentLevelIsMenu(), expected) << path;
    }
}

// Nothing stops two levels from having the same order index. The search walks the records in key
// order and takes the first match, so the winner depends on the hashes and not on the order in the
// file.
TEST_F(LevelMetaDatabaseTest, OrderIndexLookupsTakeTheFirstInSignedKeyOrder)
{
    load({level("alpha", 3), level("beta", 3), level("gamma", 9), level("delta")});
    // The keys are compared as signed numbers. A hash of 0x80000000 or more turns negative in this
    // cast and sorts before the smaller ones, so comparing the unsigned hashes could name the
    // other level.
    const s32 alpha = static_cast<s32>(tLevelKey("alpha").getHash());
    const s32 beta = static_cast<s32>(tLevelKey("beta").getHash());
    EXPECT_STREQ(database.FindLevelByOrderIndex(3)->name, alpha < beta ? "alpha" : "beta");
    EXPECT_EQ(database.FindLevelByOrderIndexNonConst(3), database.FindLevelByOrderIndex(3));
    EXPECT_EQ(database.FindLevelByOrderIndex(5), nullptr);
    EXPECT_EQ(database.GetHighestLevelOrderIndex(), 9);
}

// Fills one record with something in each of its lists and leaves a second at its defaults, then
// checks what was read, the progress built from it, and that ResetPlayerData brings that progress
// back to its starting values.
TEST_F(LevelMetaDatabaseTest, RecordFieldsListsAndProgress)
{
    SLevelMetaRecordDesc full = level("pantry", 2);
    SLevelMetaRecordDesc empty = level("cellar");
    SLevelGoalDesc goal;
    goal.name = "Chop";
    // Four different values, so that the change of order on reading shows: written as 1, 2, 3, 4,
    // they are held as 1, 3, 2, 4.
    goal.floats[0] = 1.0f;
    goal.floats[1] = 2.0f;
    goal.floats[2] = 3.0f;
    goal.floats[3] = 4.0f;
    goal.flag = 1;
    full.goals = {goal};
    SLevelImageDesc image;
    image.name = "Title";
    image.fileName = "ui\\title.tga";
    // The third of the image's numbers is the one that comes back as the record's value.
    image.values[2] = 5;
    image.flag = 1;
    full.images = {image};
    SLevelScriptSpriteDesc sprite;
    sprite.name = "Intro";
    sprite.imageName = "Title";
    sprite.text = "Welcome";
    sprite.horizontalAlignment = 3;
    sprite.verticalAlignment = 2;
    full.scriptSprites = {sprite};
    // The three numbers are the unlock's type, the kind of its condition and the condition's
    // value, so conditionKind must read back as 2.
    full.unlocks = {SLevelUnlockDesc{"Poster", "ui\\poster.tga", 1, 2, 0}};
    full.trackedFloatStats = {{"Heat", 1.5f}};
    full.trackedIntStats = {{"Chops", 3}, {"Stirs", 4}};
    full.savePointFloatStats = {{"Time", 0.25f}};
    full.savePointIntStats = {{"Tries", 7}};
    full.speakers = {{"a", "b", "c"}};
    full.collectables = 3;
    full.meteorites = 1;
    full.displayTag = "LevelDisplayTag_Pantry";
    full.colour2 = 0x12345678u;
    load({full, empty});

    const sLevelMetaData* const pantry = find("pantry");
    ASSERT_NE(pantry, nullptr);
    ASSERT_EQ(pantry->goals.n(), 1);
    // The id is the hash of the lower-case name, so "Chop" in the file equals "chop" here.
    EXPECT_EQ(pantry->goals[0]->id, cHashedString<1104178>("chop"));
    EXPECT_EQ(pantry->goals[0]->floats[1], 3.0f) << "goal floats are kept first, third, second, fourth";
    EXPECT_EQ(pantry->goals[0]->floats[2], 2.0f);
    EXPECT_TRUE(pantry->goals[0]->flag);
    EXPECT_FALSE(pantry->goals[0]->completed);
    ASSERT_EQ(pantry->images.n(), 1);
    EXPECT_STREQ(pantry->images[0]->fileName, "ui\\title.tga");
    EXPECT_EQ(pantry->images[0]->id, cHashedString<81448>("title"));
    EXPECT_EQ(pantry->images[0]->value, 5);
    ASSERT_EQ(pantry->scriptSprites.n(), 1);
    EXPECT_STREQ(pantry->scriptSprites[0]->text, "Welcome");
    EXPECT_EQ(pantry->scriptSprites[0]->horizontalAlignment, 3);
    EXPECT_EQ(pantry->scriptSprites[0]->verticalAlignment, 2);
    ASSERT_EQ(pantry->unlocks.n(), 1);
    EXPECT_EQ(pantry->unlocks[0]->conditionKind, 2);
    EXPECT_EQ(pantry->speakers.n(), 1);
    EXPECT_EQ(pantry->colour2, 0x12345678u);
    EXPECT_STREQ(pantry->displayTag, "LevelDisplayTag_Pantry");

    // Progress is sized from the lists and starts at the defaults.
    EXPECT_EQ(pantry->collectableFound.n(), 3);
    EXPECT_EQ(pantry->meteoriteFound.n(), 1);
    ASSERT_EQ(pantry->unlockStatus.n(), 1);
    EXPECT_EQ(pantry->unlockStatus[0], sLevelMetaData::sUnlockInfo::eUnlockStatus_Locked);
    ASSERT_EQ(pantry->trackedIntValues.n(), 2);
    EXPECT_EQ(pantry->trackedIntValues[1], 4);
    EXPECT_EQ(pantry->trackedFloatValues[0], 1.5f);
    EXPECT_EQ(pantry->savePointFloatValues[0], 0.25f);
    EXPECT_EQ(pantry->savePointIntValues[0], 7);

    // This is the same record that pantry points at, so the checks after the reset can go on
    // reading through the const pointer.
    sLevelMetaData* const changed = database.GetNonConstLevelMetaData(tLevelKey("pantry"));
    // One value of several kinds of progress is moved off its default, so that the reset has
    // something to undo in each.
    changed->trackedIntValues[1] = 40;
    changed->unlockStatus[0] = sLevelMetaData::sUnlockInfo::eUnlockStatus_Viewed;
    changed->goals[0]->completed = true;
    changed->meteoriteFound[0] = true;
    changed->ResetPlayerData();
    // A tracked statistic goes back to the value the file gave it, 4, and not to zero.
    EXPECT_EQ(pantry->trackedIntValues[1], 4);
    EXPECT_EQ(pantry->unlockStatus[0], sLevelMetaData::sUnlockInfo::eUnlockStatus_Locked);
    EXPECT_FALSE(pantry->goals[0]->completed);
    EXPECT_FALSE(pantry->meteoriteFound[0]);

    // Lists of count 0 are valid; presets stand for what the file leaves at its defaults.
    const sLevelMetaData* const cellar = find("cellar");
    ASSERT_NE(cellar, nullptr);
    EXPECT_EQ(cellar->goals.n() + cellar->images.n() + cellar->unlocks.n() + cellar->trackedIntStats.n(), 0);
    EXPECT_EQ(cellar->collectableFound.n() + cellar->unlockStatus.n() + cellar->trackedIntValues.n(), 0);
}

// A record names its parent, and children are found by looking for records that name the level.
// The totals add up a chain of records in one direction, up through the parents or down through
// the children.
TEST_F(LevelMetaDatabaseTest, ParentsChildrenAndTotals)
{
    // root <- child1, child2; child1 <- grandchild; orphan names a missing parent.
    SLevelMetaRecordDesc root = level("root");
    // The parent is written in capitals on purpose, since parent names are matched without regard
    // to case, like level names.
    SLevelMetaRecordDesc child1 = level("child1", 1, "ROOT");
    SLevelMetaRecordDesc child2 = level("child2", 2, "root");
    SLevelMetaRecordDesc grandchild = level("grandchild", 3, "child1");
    SLevelMetaRecordDesc orphan = level("orphan", 4, "nowhere");
    // Collectables are 2 for root, 3 for child1 and 5 for child2. Meteorites are 1 for child1 and
    // 4 for grandchild. The amounts are chosen so that a level wrongly added or left out changes a
    // sum.
    root.collectables = 2;
    child1.collectables = 3;
    child1.meteorites = 1;
    child2.collectables = 5;
    grandchild.meteorites = 4;
    load({root, child1, child2, grandchild, orphan});
    database.GetNonConstLevelMetaData(tLevelKey("root"))->collectableFound[0] = true;
    database.GetNonConstLevelMetaData(tLevelKey("child1"))->collectableFound[2] = true;
    database.GetNonConstLevelMetaData(tLevelKey("grandchild"))->meteoriteFound[3] = true;

    const s32 key1 = static_cast<s32>(tLevelKey("child1").getHash());
    const s32 key2 = static_cast<s32>(tLevelKey("child2").getHash());
    const sLevelMetaData* const firstChild = key1 < key2 ? find("child1") : find("child2");
    EXPECT_EQ(database.GetChildLevel(find("root")), firstChild) << "several children: the first in key order";
    EXPECT_EQ(database.GetParentLevel(find("child2")), find("root"));
    // A parent name without a record gives null, the same answer as for root, which names no
    // parent at all.
    EXPECT_EQ(database.GetParentLevel(find("orphan")), nullptr);
    EXPECT_EQ(database.GetParentLevel(find("root")), nullptr);
    EXPECT_EQ(database.GetChildLevel(find("orphan")), nullptr);

    int found = 0;
    int total = 0;
    int meteorites = 0;
    int totalMeteorites = 0;
    // From grandchild up through child1 to root there are 0 + 3 + 2 = 5 collectables, 2 of them
    // found, and 4 + 1 = 5 meteorites, 1 of them found. The 5 collectables of child2 stay out,
    // because it is not on the way up.
    database.GetSpecialQueryTotals(find("grandchild"), cQVLevelMetaDatabase::eMDT_TotalsWithParents, found, total,
                                   meteorites, totalMeteorites);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(meteorites, 1);
    EXPECT_EQ(totalMeteorites, 5);
    database.GetSpecialQueryTotals(find("child1"), cQVLevelMetaDatabase::eMDT_TotalsLevelOnly, found, total,
                                   meteorites, totalMeteorites);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(totalMeteorites, 1);
    // Downwards from child1 the sum takes in grandchild: 3 + 0 collectables and 1 + 4 = 5
    // meteorites. Root's 2 collectables are not counted.
    database.GetSpecialQueryTotals(find("child1"), cQVLevelMetaDatabase::eMDT_TotalsWithChildren, found, total,
                                   meteorites, totalMeteorites);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(totalMeteorites, 5);
}

// The file may hold levels that name each other as parent, and the walk must still end.
TEST_F(LevelMetaDatabaseTest, ParentCycleEndsTheWalk)
{
    SLevelMetaRecordDesc a = level("a", 1, "b");
    SLevelMetaRecordDesc b = level("b", 2, "A");
    a.collectables = 1;
    b.collectables = 2;
    load({a, b});
    // In both directions the walk goes from one record to the other and would then come back to
    // its start. It stops there with 1 + 2 = 3, where going round again would keep adding.
    for (const auto kind : {cQVLevelMetaDatabase::eMDT_TotalsWithParents, cQVLevelMetaDatabase::eMDT_TotalsWithChildren}) {
        int found = 0;
        int total = 0;
        int meteorites = 0;
        int totalMeteorites = 0;
        database.GetSpecialQueryTotals(find("a"), kind, found, total, meteorites, totalMeteorites);
        EXPECT_EQ(total, 3) << "each record counted once";
    }
}

// A file that ends too early stops the program instead of leaving a partly filled database. The
// message quotes the record's name as far as it was read.
TEST_F(LevelMetaDatabaseTest, AFileCutShortIsAFatalStopNamingFileAndRecord)
{
    const std::string whole = buildLevelMetaDataFile({level("kitchen", 6)});
    // Inside colour 3, and inside the level's name.
    const size_t colour3 = 4 + 4 + 8 + 1 + 4 + 4 + 4;
    // The offset comes to 29: the record count, the version, "kitchen" with its closing zero, one
    // empty text and three numbers. Two bytes more cut the following four-byte number in half.
    folder.write(kFilePath, whole.substr(0, colour3 + 2));
    EXPECT_DEATH(database.vLoadDatabase(), "LevelMetaData.mxb, record \"kitchen\": the file ends inside the record");
    // Eleven bytes are the count, the version and the first three letters of the name, so the
    // message can quote just "kit".
    folder.write(kFilePath, whole.substr(0, 4 + 4 + 3));
    EXPECT_DEATH(database.vLoadDatabase(), "LevelMetaData.mxb, record \"kit\": the file ends inside the record");
    // Too short for its count: no database at all, not an empty one.
    for (const size_t cut : {size_t{0}, size_t{3}}) {
        folder.write(kFilePath, whole.substr(0, cut));
        EXPECT_DEATH(database.vLoadDatabase(), "LevelMetaData.mxb: the file ends before its record count") << cut;
    }
    // EXPECT_DEATH runs its statement in a child process, so the failed loads above left this
    // database untouched and it can still load for the first time.
    folder.write(kFilePath, whole);
    EXPECT_TRUE(database.vLoadDatabase());
    EXPECT_NE(find("kitchen"), nullptr);
}

// The check reads a four-byte number and compares it with 21. A stream too short to hold one gives
// false and does not stop the program.
TEST_F(LevelMetaDatabaseTest, VersionCheckReadsOneInt)
{
    // 0x15 is 21 and 0x14 is 20. The explicit lengths keep the zero bytes, at which a string built
    // from the bare literal would end.
    const std::vector<std::pair<std::string, bool>> cases = {
        {std::string("\x15\0\0\0", 4), true}, {std::string("\x14\0\0\0", 4), false}, {std::string("\x15\0", 2), false}};
    for (const auto& [bytes, expected] : cases) {
        CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(database.vCheckMDBVersion(stream), expected);
    }
}

using LevelMetaDatabaseDeathTest = LevelMetaDatabaseTest;

// The expected messages are regular expressions, so the dots in the paths also match slashes. The
// folder starts out empty, which makes the first load the case of a missing file.
TEST_F(LevelMetaDatabaseDeathTest, BadFilesStopWithTheirMessages)
{
    // The stops say which file and what builds it: a disc of one's own is built by disctool, not packed as archives.
    EXPECT_DEATH(database.vLoadDatabase(), "Can't open binary LevelMetaData.mxb!\ndata.LevelMetaData.LevelMetaData.mxb "
                                           "is not on the disc or cannot be read: a disc's levels step \\(dbtool "
                                           "levels\\) builds it\n");

    SLevelMetaRecordDesc old = level("kitchen");
    old.version = 20;
    // The version is stored with each record. The good record in front does not help: the old one
    // behind it stops the whole load.
    folder.write(kFilePath, buildLevelMetaDataFile({level("garden"), old}));
    // A damaged version reads the same: the stop says which file, and that it may be damaged.
    EXPECT_DEATH(database.vLoadDatabase(), "Old version of level meta data file LevelMetaData.mxb:  20.  "
                                           "data.LevelMetaData.LevelMetaData.mxb is damaged, or was built for another "
                                           "version of the game: it holds a record of version 20, where the game reads "
                                           "21; a disc's levels step \\(dbtool levels\\) builds it anew.\n");

    // The goal count follows the version, the name, text B and five numbers.
    const size_t goalCount = 4 + 4 + 8 + 1 + 20;
    // The count is held against the bytes that are left before any list is made for it, so a
    // damaged count is reported as such and not as a failed allocation.
    folder.write(kFilePath, withIntAt(buildLevelMetaDataFile({level("kitchen")}), goalCount, 0x7FFFFFFF));
    EXPECT_DEATH(database.vLoadDatabase(),
                 "LevelMetaData.mxb, record \"kitchen\": goal count 2147483647 cannot fit in the [0-9]+ bytes left");

    // Offset 0 is the record count, which gets the same check.
    folder.write(kFilePath, withIntAt(buildLevelMetaDataFile({level("kitchen")}), 0, 0x7FFFFFFF));
    EXPECT_DEATH(database.vLoadDatabase(), "LevelMetaData.mxb: record count 2147483647 cannot fit");

    SLevelMetaRecordDesc negative = level("kitchen");
    negative.collectables = -1;
    folder.write(kFilePath, buildLevelMetaDataFile({negative}));
    EXPECT_DEATH(database.vLoadDatabase(), "record \"kitchen\": collectable count -1 is negative");
    // The file holds the number of collectables but no entry for each, so the bytes left set no
    // limit to it. A huge count therefore gets as far as the allocation of the progress flags and
    // stops there.
    negative.collectables = 0x7FFFFFFF;
    folder.write(kFilePath, buildLevelMetaDataFile({negative}));
    EXPECT_DEATH(database.vLoadDatabase(), "Fatal error: Out of memory");
}

// CGame answers IsMenuLevel through its database, so the answer depends on the order of calls:
// ProjectSpecificInitGame creates the database, vLoadDatabase fills it, and kill lets go of it and
// leaves the pointer null.
TEST_F(LevelMetaDatabaseTest, TheGameAsksTheDatabaseForTheMenuFlag)
{
    SLevelMetaRecordDesc menu = level("MainMenuAlpha");
    menu.isMenu = true;
    folder.write(kFilePath, buildLevelMetaDataFile({menu, level("kitchen")}));
    CGame game;
    setCurrentLevel("world\\MainMenuAlpha.lvl");
    EXPECT_FALSE(game.IsMenuLevel()) << "no database yet";
    game.ProjectSpecificInitGame();
    game.m_levelMetaDatabase->vLoadDatabase();
    EXPECT_TRUE(game.IsMenuLevel());
    setCurrentLevel("world\\kitchen.lvl");
    EXPECT_FALSE(game.IsMenuLevel());
    game.kill();
    EXPECT_EQ(game.m_levelMetaDatabase, nullptr);
}

// Follows the readable text the whole way: the parser makes record descriptions, the writer makes
// a file of them, and the database reads that file.
TEST_F(LevelMetaDatabaseTest, ReadableSourceBuildsTheFiles)
{
    // An indented line belongs to the level or item above it. A # starts a comment, also behind a
    // value, and a sprite's text runs to the end of its line, spaces included.
    const std::string source = "# the sample disc's kind of source\n"
                               "level Kitchen\n"
                               "  menu 1\n  order 3\n  tag Tag_Kitchen\n  parent Hall\n  collectables 2\n"
                               "  goal Chop\n  image Title ui\\title.tga\n  sprite Intro Title 3 2 Welcome to the show\n"
                               "  unlock Poster ui\\poster.tga 1 2 0\n  stat int Chops 4   # trailing comment\n"
                               "  stat savefloat Time 0.5\n"
                               "item Knife\n  asset knife.smf\n  icon icon_knife\n  ammo-effect sparks\n  always-cache 1\n";
    std::vector<SLevelMetaRecordDesc> levels;
    std::vector<SItemDesc> items;
    std::string error;
    ASSERT_TRUE(parseDatabaseSource(source, levels, items, error)) << error;
    ASSERT_EQ(levels.size(), 1u);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].assetFileName, "knife.smf");
    EXPECT_EQ(items[0].ammoEffectNames[0], "sparks");
    EXPECT_TRUE(items[0].alwaysCache);

    load(levels);
    const sLevelMetaData* const kitchen = find("kitchen");
    ASSERT_NE(kitchen, nullptr);
    EXPECT_TRUE(kitchen->isMenu);
    EXPECT_EQ(kitchen->orderIndex, 3);
    // The parent's name keeps the spelling of the source, unlike the level's own name, which is
    // stored in lower case.
    EXPECT_STREQ(kitchen->parentLevelName, "Hall");
    EXPECT_EQ(kitchen->collectableFound.n(), 2);
    ASSERT_EQ(kitchen->scriptSprites.n(), 1);
    EXPECT_STREQ(kitchen->scriptSprites[0]->text, "Welcome to the show");
    EXPECT_EQ(kitchen->scriptSprites[0]->horizontalAlignment, 3);
    EXPECT_EQ(kitchen->unlocks[0]->conditionKind, 2);
    EXPECT_EQ(kitchen->trackedIntValues[0], 4);
    EXPECT_EQ(kitchen->savePointFloatValues[0], 0.5f);

    // Three ways to be refused: a property before any level or item, a word where a number
    // belongs, and a property that items do not have. The error names the line in each case.
    for (const char* bad : {"menu 1\n", "level A\n  order x\n", "item B\n  colour red\n"}) {
        EXPECT_FALSE(parseDatabaseSource(bad, levels, items, error)) << bad;
        EXPECT_NE(error.find("line "), std::string::npos);
    }
}
