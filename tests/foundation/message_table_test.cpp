// The engine message table and language codes, and the user data lists of animation files.
#include "foundation/files/file_info.h"
#include "foundation/files/user_data_list.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "foundation/text/platform_messages.h"
#include "sdk/os/os_host.h"
#include "tests/foundation/archive_test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool loadTable(const std::string& bytes, std::string* error = nullptr)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    FastString text;
    const bool loaded = loadBinary(in, text);
    // The text is copied out on success and failure alike, so a caller can check that a refused
    // table also left a message.
    if (error != nullptr) {
        *error = static_cast<const char*>(text);
    }
    return loaded;
}

class MessageTableTest : public testing::Test {
protected:
    // Language and table are both global. Tests here switch the language, so each one starts again
    // from English, and TearDown drops whatever table was loaded.
    void SetUp() override { overrideCurrentLanguage(kLanguageEnglish); }
    void TearDown() override { killMessage(); }
};

TEST_F(MessageTableTest, KeysAreLookedUpWithCase)
{
    EXPECT_STREQ(messageLookup("LOADING"), "LOADING") << "no table: every key answers itself";
    EXPECT_EQ(messageLookup(nullptr), nullptr);
    // The keys are out of alphabetical order, "ABC" is a prefix of "ABCD", and "Z" has an empty
    // text, so a lookup that compares too few letters or takes an empty text for a miss shows up
    // below.
    ASSERT_TRUE(loadTable(messageTableBytes({{"SAVING", "Now saving"}, {"LOADING", "Now loading"}, {"ABC", "three"},
                                             {"ABCD", "four"}, {"Z", ""}})));
    EXPECT_EQ(getMessageCount(), 5);
    EXPECT_STREQ(messageLookup("SAVING"), "Now saving");
    EXPECT_STREQ(messageLookup("LOADING"), "Now loading");
    EXPECT_STREQ(messageLookup("saving"), "saving");
    EXPECT_STREQ(messageLookup("ABC"), "three");
    EXPECT_STREQ(messageLookup("ABCD"), "four");
    // A key with an empty text answers "", while a missing key such as "ZZ" answers itself, so a
    // caller can tell the two apart.
    EXPECT_STREQ(messageLookup("Z"), "");
    EXPECT_STREQ(messageLookup("ZZ"), "ZZ");
}

TEST_F(MessageTableTest, StringsArePaddedToFourBytes)
{
    // A three-letter tag and its terminator fill 4 bytes; four letters take 8.
    const std::string table = messageTableBytes({{"ABC", "x"}, {"ABCD", "y"}});
    // 16 bytes come before the strings. "ABC" and "x" take 4 bytes each, "ABCD" with its
    // terminator is 5 bytes padded to 8, and "y" takes 4, so the file has 36 bytes.
    EXPECT_EQ(table.size(), 16u + (4 + 4) + (8 + 4));
    // The word at offset 12 is the sum of the string lengths with terminators, 13 here, although
    // the padded strings fill 20 bytes.
    EXPECT_EQ(littleEndian32At(table, 12), 4u + 2u + 5u + 2u) << "the block counts the strings, not the padding";
    ASSERT_TRUE(loadTable(table));
    EXPECT_STREQ(messageLookup("ABCD"), "y");
}

TEST_F(MessageTableTest, ThePlatformsFixedTranslationsComeFirst)
{
    const char* fixed = platformMessageLookup(kFatalDiscErrorKey, false);
    ASSERT_NE(fixed, nullptr);
    ASSERT_TRUE(loadTable(messageTableBytes({{kFatalDiscErrorKey, "from the table"}})));
    // The table holds a different text for the same key, so this passes only if the fixed
    // translation wins over the loaded one.
    EXPECT_STREQ(messageLookup(kFatalDiscErrorKey), fixed);
}

TEST_F(MessageTableTest, BrokenTablesAreRefusedAndLeaveNoTable)
{
    // Its strings with terminators count 4 + 10 + 6 + 5 = 25 bytes. The cases below damage the
    // entry count at offset 8 or the string size at offset 12, or cut the end off.
    const std::string good = messageTableBytes({{"KEY", "some text"}, {"OTHER", "more"}});
    struct SCase {
        const char* what;
        std::string bytes;
    };
    auto patched = [&](size_t at, unsigned value) {
        std::string bytes = good;
        putLittle32(bytes, at, value);
        return bytes;
    };
    // 1025 is one past the limit, and 0xFFFFFFFF is -1 as a signed count. Two entries have four
    // terminators, so a block of 3 bytes cannot hold them. The last text, "more", is padded to 8
    // bytes, and cutting off 6 leaves "mo".
    const SCase cases[] = {
        {"more than 1024 entries", patched(8, 1025)},
        {"negative count", patched(8, 0xFFFFFFFFu)},
        {"strings longer than the block", patched(12, 10)},
        {"block smaller than its entries need", patched(12, 3)},
        {"truncated in a text", good.substr(0, good.size() - 6)},
        {"truncated header", good.substr(0, 10)},
        {"count beyond the data", patched(8, 3)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A good table is loaded first, so the zero count below shows that a refused load also
        // drops the table that was there before.
        ASSERT_TRUE(loadTable(good));
        std::string error;
        EXPECT_FALSE(loadTable(c.bytes, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(getMessageCount(), 0);
        EXPECT_STREQ(messageLookup("KEY"), "KEY");
    }
    std::string version2 = good;
    putLittle32(version2, 0, 2);
    // A wrong version ends the program instead of returning false. EXPECT_EXIT runs the statement
    // in a child process, so the test itself goes on.
    EXPECT_EXIT(loadTable(version2), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "loadBinary - Bad version 2 must be 1 \\(newmsg:");
}

TEST_F(MessageTableTest, InitMessageReadsTheLanguageFolder)
{
    TempDiscFolder folder;
    resetGetFileInfoHooks();
    folder.write("world/en/msglist.ddb", messageTableBytes({{"Loading...", "Loading, please wait"}}));
    // The name is asked for as "msglist.txt" but read from "world/en/msglist.ddb": the folder
    // comes from the current language's code, and the extension is replaced.
    EXPECT_TRUE(initMessage("msglist.txt"));
    EXPECT_STREQ(messageLookup("Loading..."), "Loading, please wait");
    killMessage();
    overrideCurrentLanguage(kLanguageGerman);
    EXPECT_FALSE(initMessage("msglist.txt")) << "no German table on this disc";
    EXPECT_EQ(getMessageCount(), 0);
}

TEST_F(MessageTableTest, LanguageAndPlatformCodes)
{
    EXPECT_STREQ(getLanguageCode(kLanguageEnglish), "en");
    EXPECT_STREQ(getLanguageCode(kLanguageDutch), "nl");
    EXPECT_STREQ(getLanguageCode(kLanguageTest), "ps");
    EXPECT_STREQ(getLanguageCode(14), "??");
    EXPECT_STREQ(getLanguageCode(-1), "??");
    // EXPECT_STREQ does not take char16_t text, so the comparison goes through std::u16string,
    // which compares the letters and not the pointers.
    EXPECT_TRUE(getLanguageSpecificSoundDirectory(kLanguageFrench) == std::u16string(u"French(France)"));
    EXPECT_TRUE(getLanguageSpecificSoundDirectory(kLanguageSpanish) == std::u16string(u"Spanish(Spain)"));
    // Japanese has no sound directory of its own here and falls back to the English one.
    EXPECT_TRUE(getLanguageSpecificSoundDirectory(kLanguageJapanese) == std::u16string(u"English(US)"));
    EXPECT_STREQ(getPlatformCode(kThisPlatform), "WII");
    EXPECT_STREQ(getPlatformCode(kPlatformW32), "W32");
    overrideCurrentLanguage(kLanguageItalian);
    EXPECT_EQ(getCurrentLanguage(false), kLanguageItalian);
    EXPECT_EXIT(getPlatformCode(static_cast<EPlatform>(11)), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unknown platform \\(newmsg:");
}

// ---------------------------------------------------------------------------------------------
// User data lists

void appendItem(std::string& bytes, const char* name, int type)
{
    // An item starts with the hash of its name, not the name, and then its type. The caller must
    // append the value right after it.
    appendLittle32(bytes, computeStringHashIgnoreCase(name, 0));
    appendLittle32(bytes, static_cast<unsigned>(type));
}

void appendText(std::string& bytes, const std::string& text)
{
    bytes += text;
    bytes += '\0';
    // Rounds the whole buffer up to a multiple of 4, so the text must start on such a boundary.
    // "2.5" with its terminator stays at 4 bytes, and "spoon" goes from 6 to 8.
    bytes.resize((bytes.size() + 3) & ~static_cast<size_t>(3), '\0');
}

std::string sampleList()
{
    std::string bytes;
    appendLittle32(bytes, 1);
    appendLittle32(bytes, 6);
    appendItem(bytes, "Count", kUserDataInt);
    appendLittle32(bytes, 3);
    appendItem(bytes, "Scale", kUserDataString);
    appendText(bytes, "2.5");
    appendItem(bytes, "Label", kUserDataString);
    appendText(bytes, "spoon");
    float speed = 1.25f;
    unsigned speedBits = 0;
    // Copies the float's bit pattern, since a cast to unsigned would turn 1.25 into 1.
    memcpy(&speedBits, &speed, sizeof speedBits);
    appendItem(bytes, "SPEED", kUserDataFloat);
    appendLittle32(bytes, speedBits);
    // The hash ignores case, so this item has the same hash as "SPEED" before it. A lookup must
    // answer the first one, 1.25 and not 99.
    appendItem(bytes, "speed", kUserDataInt);
    appendLittle32(bytes, 99);
    // Type 7 is followed by no value. The item still counts towards the 6, but getFloat finds no
    // number in it.
    appendItem(bytes, "Odd", 7);
    return bytes;
}

bool loadList(CUserDataList& list, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return list.loadBinary(in);
}

TEST(UserDataListTest, ValuesAreFoundByTheirNamesHash)
{
    CUserDataList list;
    ASSERT_TRUE(loadList(list, sampleList()));
    EXPECT_EQ(list.n(), 6);
    struct SCase {
        const char* name;
        bool found;
        float value;
    };
    // An int is converted, and a string is parsed if it holds a number: "2.5" works and "spoon"
    // does not.
    const SCase cases[] = {{"count", true, 3.0f}, {"SCALE", true, 2.5f}, {"Label", false, 0.0f},
                           {"Speed", true, 1.25f}, {"Odd", false, 0.0f}, {"missing", false, 0.0f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        float value = -1.0f;
        EXPECT_EQ(list.getFloat(c.name, &value), c.found);
        if (c.found) {
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }
    // Reading the same data again replaces the items.
    ASSERT_TRUE(loadList(list, sampleList()));
    EXPECT_EQ(list.n(), 6);
    float value = 0.0f;
    EXPECT_TRUE(list.getFloat("count", &value));
    EXPECT_FLOAT_EQ(value, 3.0f);
}

TEST(UserDataListTest, ResizingKeepsOrDropsItems)
{
    CUserDataList list;
    ASSERT_TRUE(loadList(list, sampleList()));
    list.n(2);
    EXPECT_EQ(list.n(), 2);
    // The bytes the list was read from were a temporary and are gone by now, so the text must
    // belong to the list.
    EXPECT_STREQ(list.item(1).stringValue, "2.5");
    list.n(4);
    // Item 3 was the float "SPEED" before the list shrank to 2. Growing again must give a zeroed
    // int item, not bring the old one back.
    EXPECT_EQ(list.item(3).type, kUserDataInt);
    EXPECT_EQ(list.item(3).intValue, 0);
    EXPECT_EQ(list.item(3).nameHash, 0u);
    list.n(0);
    EXPECT_EQ(list.n(), 0);
}

TEST(UserDataListTest, DataThatEndsEarlyIsRefused)
{
    const std::string good = sampleList();
    std::string hugeCount = good;
    putLittle32(hugeCount, 4, 0x7FFFFFFF);
    std::string negativeCount = good;
    putLittle32(negativeCount, 4, 0x80000000u);
    std::string unterminated;
    appendLittle32(unterminated, 1);
    appendLittle32(unterminated, 1);
    appendItem(unterminated, "Text", kUserDataString);
    unterminated += "no terminator";
    // The cut at 30 bytes falls inside "2.5", after "Count" was read whole, so items already read
    // must be dropped too. The cut at 6 falls inside the count itself.
    const std::string cases[] = {good.substr(0, 30), hugeCount, negativeCount, unterminated, good.substr(0, 6)};
    for (const std::string& bytes : cases) {
        CUserDataList list;
        EXPECT_FALSE(loadList(list, bytes));
        EXPECT_EQ(list.n(), 0);
    }
    std::string version2 = good;
    putLittle32(version2, 0, 2);
    CUserDataList list;
    // As with the message table, a wrong version is fatal, while damaged data just makes the load
    // return false.
    EXPECT_EXIT(loadList(list, version2), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CUserDataList - Bad file version");
}

}  // namespace
