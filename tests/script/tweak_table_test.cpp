// The tweak-variable table: registration, removal, the category queries and the tweak file.
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"
#include "script/tweaks/global_var_table.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table is one global object, so the fixture empties it on both sides of each test. Records
// hold the addresses of the tests' variables, which are static so that they still exist when
// TearDown runs after the test body has returned.
class TweakTableTest : public testing::Test {
protected:
    // The true matters: removeAll(false) would leave persistent records behind, and the category
    // counts and saved text of the next test would include them.
    void SetUp() override { gGVars->removeAll(true); }
    void TearDown() override { gGVars->removeAll(true); }

    static void load(const std::string& text)
    {
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        gGVars->loadIni(in);
    }

    static std::string save(bool all)
    {
        COutStreamMemory out;
        // This has to be an EXPECT: the ASSERT macros return without a value, which does not
        // compile in a function that returns a string.
        EXPECT_TRUE(gGVars->saveIni(out, all));
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }
};

TEST_F(TweakTableTest, RegisteringTwiceMovesTheRecord)
{
    static int first = 3;
    static int second = 9;
    CGlobalVariable* record = gGVars->insertInt("Camera", "Speed", &first, 0, 10, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->valueAtRegistration, 3.0f);
    // A name that matches apart from case finds the existing record and changes only its address.
    // The new range -5 to 50 and step 7 are dropped; 0, 10 and 2 stay.
    EXPECT_EQ(gGVars->insertInt("CAMERA", "speed", &second, -5, 50, 7), record);
    EXPECT_EQ(record->address, &second);
    EXPECT_FLOAT_EQ(record->minimum, 0.0f);
    EXPECT_FLOAT_EQ(record->maximum, 10.0f);
    EXPECT_FLOAT_EQ(record->step, 2.0f);
    EXPECT_EQ(gGVars->getCategoryCount(), 1);
    EXPECT_EQ(gGVars->getCategoryMemberCount("camera"), 1);

    static bool flag = true;
    // A bool is registered without a range: its step is 1 and its value is kept as a float, so
    // true becomes 1.0.
    CGlobalVariable* boolean = gGVars->insert("Debug", "Flag", &flag);
    ASSERT_NE(boolean, nullptr);
    EXPECT_EQ(boolean->type, kGlobalVarBool);
    EXPECT_FLOAT_EQ(boolean->step, 1.0f);
    EXPECT_FLOAT_EQ(boolean->valueAtRegistration, 1.0f);
    EXPECT_FALSE(boolean->persistent);
}

TEST_F(TweakTableTest, CategoriesAndMembersInTableOrder)
{
    static float values[3] = {0.5f, 1.5f, 2.5f};
    gGVars->insertFloat("Sound", "Volume", &values[0], 0.0f, 1.0f, 0.1f);
    gGVars->insertFloat("Meter", "Rate", &values[1], 0.0f, 5.0f, 0.5f);
    // Pitch joins the category that Volume opened, so Sound keeps index 0 and Pitch is its member
    // 1, although Meter was registered in between.
    gGVars->insertFloat("Sound", "Pitch", &values[2], 0.0f, 5.0f, 0.5f);
    EXPECT_EQ(gGVars->getCategoryCount(), 2);
    EXPECT_STREQ(gGVars->getCategoryName(0), "Sound");
    EXPECT_STREQ(gGVars->getCategoryName(1), "Meter");
    // Index 2 is the first unused slot and kMaxCategories is one past the last possible one; both
    // must give nullptr.
    EXPECT_EQ(gGVars->getCategoryName(2), nullptr);
    EXPECT_EQ(gGVars->getCategoryName(CGlobalVarTable::kMaxCategories), nullptr);
    EXPECT_STREQ(gGVars->getCategoryMemberName("sound", 1), "Pitch");
    // Unlike getCategoryName, a member index past the end yields a text, so a caller cannot detect
    // the end by testing for nullptr.
    EXPECT_STREQ(gGVars->getCategoryMemberName("sound", 2), "No label match");
    EXPECT_EQ(gGVars->getCategoryMemberCount(""), 0);

    EXPECT_FALSE(gGVars->getRunTimeDisplay("Sound", "Pitch"));
    ASSERT_NE(gGVars->toggleRunTimeDisplay("Sound", "Pitch"), nullptr);
    EXPECT_TRUE(gGVars->getRunTimeDisplay("Sound", "Pitch"));
    EXPECT_EQ(gGVars->toggleRunTimeDisplay("Sound", "Missing"), nullptr);

    // Rate is the only member of Meter, so the category goes with it. Removing Volume below leaves
    // Pitch, so Sound stays and the count remains 1.
    gGVars->remove("Meter", "Rate");
    EXPECT_EQ(gGVars->getCategoryCount(), 1);
    EXPECT_EQ(gGVars->findMember("Meter", "Rate"), nullptr);
    gGVars->remove("Sound", "Volume");
    EXPECT_EQ(gGVars->getCategoryCount(), 1);
}

TEST_F(TweakTableTest, FullTablesRefuseRegistration)
{
    static int variable = 0;
    char name[32];
    for (int i = 0; i < CGlobalVarTable::kMaxCategories; ++i) {
        snprintf(name, sizeof name, "Category%d", i);
        ASSERT_NE(gGVars->insertInt(name, "v", &variable, 0, 1, 1), nullptr);
    }
    EXPECT_EQ(gGVars->insertInt("OneTooMany", "v", &variable, 0, 1, 1), nullptr);
    // Without this the category slots would still be full and "Many" could not be placed.
    gGVars->removeAll(true);

    // One category takes every record here, so a category has no smaller limit of its own.
    for (int i = 0; i < CGlobalVarTable::kMaxVariables; ++i) {
        snprintf(name, sizeof name, "v%d", i);
        ASSERT_NE(gGVars->insertInt("Many", name, &variable, 0, 1, 1), nullptr);
    }
    EXPECT_EQ(gGVars->insertInt("Many", "last", &variable, 0, 1, 1), nullptr);
    // The category is placed before a record is looked for, so it stays, empty, when none is free.
    EXPECT_EQ(gGVars->insertInt("Other", "last", &variable, 0, 1, 1), nullptr);
    EXPECT_EQ(gGVars->getCategoryCount(), 2);
    EXPECT_EQ(gGVars->getCategoryMemberCount("Other"), 0);
}

TEST_F(TweakTableTest, RemoveAllKeepsPersistentOnes)
{
    static int kept = 1;
    static float dropped = 2.0f;
    gGVars->insertPersistentInt("Game", "Kept", &kept, 0, 5, 1);
    gGVars->insertFloat("Game", "Dropped", &dropped, 0.0f, 5.0f, 1.0f);
    gGVars->insertFloat("Scratch", "Dropped", &dropped, 0.0f, 5.0f, 1.0f);
    // Scratch loses its only member and disappears; Game stays because Kept is persistent. The
    // kill() below takes persistent records too.
    gGVars->removeAll(false);
    EXPECT_NE(gGVars->findMember("Game", "Kept"), nullptr);
    EXPECT_EQ(gGVars->findMember("Game", "Dropped"), nullptr);
    EXPECT_EQ(gGVars->getCategoryCount(), 1);
    EXPECT_STREQ(gGVars->getCategoryName(0), "Game");
    gGVars->kill();
    EXPECT_EQ(gGVars->getCategoryCount(), 0);
}

TEST_F(TweakTableTest, LoadingSetsOnlyPersistentVariables)
{
    static int count = 0;
    static int negative = 0;
    static bool half = false;
    static bool zero = true;
    static float rate = 0.0f;
    static float plain = 7.0f;
    gGVars->insertPersistentInt("Gesture Limits", "Count", &count, 0, 10, 1);
    gGVars->insertPersistentInt("Gesture Limits", "Negative", &negative, -10, 10, 1);
    gGVars->insertPersistentBool("Gesture Limits", "Half", &half);
    gGVars->insertPersistentBool("Gesture Limits", "Zero", &zero);
    gGVars->insertPersistentFloat("Meter", "Rate", &rate, 0.0f, 1.0f, 0.1f);
    gGVars->insertFloat("Meter", "Plain", &plain, 0.0f, 10.0f, 1.0f);
    const std::string longName(100, 'n');
    // Category and variable names match without case and with the blanks around them trimmed, and
    // lines may end in either LF or CRLF. After "[Meter" the category is still Gesture Limits,
    // which has no Rate.
    load("Count=99\n"                       // before any category: ignored
         "[  gesture limits  ]\r\n"
         "  Count  = 42.9\r\n"
         "Negative=-2.7\n"
         "Half=0.5\n"
         "Zero=0\n"
         "Unknown=3\n"
         "no equals sign\n"
         "[Meter\n"                         // no ']': ignored, the category stays
         "Rate=oops\n"
         "[Meter]\n"
         "Rate=0.25\n"
         "Plain=1\n"
         + longName + "=5\n"
         "[" + longName + "]\n"            // too long for any category: ends the one before
         "Rate=0.75\n");
    // The fraction is cut off, and the registered maximum of 10 does not clamp a loaded value.
    EXPECT_EQ(count, 42);
    // Conversion truncates towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(negative, -2);
    // Loading also replaces valueAtRegistration, with the converted value and not the text's -2.7.
    EXPECT_FLOAT_EQ(gGVars->findMember("Gesture Limits", "Negative")->valueAtRegistration, -2.0f);
    // A bool is true for a number other than zero. Going through int first would turn 0.5 into
    // false.
    EXPECT_TRUE(half);
    EXPECT_FALSE(zero);
    EXPECT_FLOAT_EQ(gGVars->findMember("Gesture Limits", "Half")->valueAtRegistration, 1.0f);
    EXPECT_FLOAT_EQ(rate, 0.25f);
    EXPECT_FLOAT_EQ(plain, 7.0f);
}

TEST_F(TweakTableTest, SavedLayout)
{
    static int lives = 3;
    static float speed = 1.5f;
    static bool on = true;
    static float skipped = 2.0f;
    EXPECT_EQ(save(false), "");
    // This category comes first but has nothing persistent, so save(false) must omit its header as
    // well as the blank line that separates categories.
    gGVars->insertFloat("Empty", "Skipped", &skipped, 0.0f, 5.0f, 1.0f);
    gGVars->insertPersistentInt("Player", "Lives", &lives, 0, 9, 1);
    gGVars->insertPersistentFloat("Camera", "Speed", &speed, 0.0f, 9.0f, 0.5f);
    gGVars->insertPersistentBool("Player", "On", &on);
    // Output is grouped by category, so On appears under Player although it was registered after
    // Camera's Speed.
    EXPECT_EQ(save(false), "[Player]\nLives=3\nOn=1\n\n[Camera]\nSpeed=1.5\n");
    EXPECT_EQ(save(true), "[Empty]\nSkipped=2\n\n[Player]\nLives=3\nOn=1\n\n[Camera]\nSpeed=1.5\n");
}

TEST_F(TweakTableTest, SavedFileIsWhatTheNextLoadFinds)
{
    TempDiscFolder folder;
    // The hooks are shared by the whole process, so they are reset before this test adds its own
    // and again at its end.
    resetGetFileInfoHooks();
    addGetFileInfoHook(getLocalFileInfo);
    static int lives = 4;
    static float speed = 2.25f;
    gGVars->insertPersistentInt("Player", "Lives", &lives, 0, 9, 1);
    gGVars->insertPersistentFloat("Camera", "Speed", &speed, 0.0f, 9.0f, 0.25f);
    gGVars->loadIni(); // nothing saved yet: nothing changes
    EXPECT_EQ(lives, 4);
    ASSERT_TRUE(gGVars->saveIni(false));
    // The file on disk has CRLF line ends, while the same layout saved to a memory stream has
    // plain LF.
    EXPECT_EQ(TempDiscFolder::readFile(folder.out() + "/data/tweak.txt"), "[Player]\r\nLives=4\r\n\r\n[Camera]\r\nSpeed=2.25\r\n");
    // Both variables are cleared so that the values checked below can only have come from the
    // file.
    lives = 0;
    speed = 0.0f;
    gGVars->loadIni();
    EXPECT_EQ(lives, 4);
    EXPECT_FLOAT_EQ(speed, 2.25f);
    resetGetFileInfoHooks();
}

}  // namespace
