// Dialogue databases: loading by program name, bound sounds, lookups by tag, the entries as scripts
// see them, and the text depot.
#include "foundation/streams/memory_stream.h"
#include "platform/sound/dialog_database.h"
#include "script/builtins/script_requests.h"
#include "script/builtins/talvo_builtins.h"
#include "tests/foundation/ddb_bytes.h"
#include "tests/platform/sound_test_support.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {


// Exactly 50 characters long. Two tests expect the text estimate for it to be 3.0 seconds, so a
// change of its length changes that number.
const std::string kFiftyCharacters = "Flip the pancakes when the bubbles pop on its top.";

// The pair covers both sources of a duration: Say_Hello gets its length from its sound, while
// Zed_Line has a sound without a length and is timed by its text.
const Lines kLines = {{"Say_Hello", "Hello there"}, {"Zed_Line", kFiftyCharacters}};

// Sets up the script machine itself, init() first and then the globals. SetUp does not call
// TalvoTest::SetUp, so nothing the base might do there can be relied on in these tests.
class DialogMachine : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoVirtualMachine::init();
        TalvoGlobals::initClass();
    }
};

class DialogDatabaseTest : public sound_test::SoundTestOn<DialogMachine> {
protected:
    // Loads a database straight from memory, past the file lookup of load(). The loader's message
    // is copied out on success as well as on failure, and dropped when the caller passes no error
    // string.
    static bool loadBytes(CDialogDatabase& database, const std::string& bytes, std::string* error = nullptr)
    {
        // The size is passed explicitly because the binary data can hold zero bytes. The stream
        // reads from the caller's string, which must stay unchanged until loadBinary returns.
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString message;
        const bool loaded = database.loadBinary(in, message);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return loaded;
    }

    // Program "t" with the database of its name and the listing's code.
    TalvoProgram* loadProgramWithDatabase(const std::string& listing)
    {
        // The program is created first because its name, "t", selects the database file, which the
        // caller must already have written. The database comes before the code, since a listing
        // may name one of its entries directly with #D.
        DynamicString error;
        TalvoProgram* program = TalvoVirtualMachine::createProgram("t", nullptr, error);
        EXPECT_NE(program, nullptr);
        EXPECT_TRUE(program->loadDialogDatabase(error)) << static_cast<const char*>(error);
        const std::string object = assemble(listing);
        CInStreamMemory in(object.data(), static_cast<int>(object.size()));
        EXPECT_TRUE(program->loadFromStream(in, "t.talvo", error)) << static_cast<const char*>(error);
        return program;
    }
};

TEST_F(DialogDatabaseTest, ProgramsLoadTheDatabaseOfTheirNameAndScriptsSeeItsEntries)
{
    startWithGlobalBanks();
    folder.write("world/en/t.ddb", ddbBytes(kLines));
    // Results are left in the data area for the checks below: data+4 the entry found, data+8 and
    // data+12 the playing ids of two starts, data+16 the duration of Zed_Line. In each call [12]
    // carries the argument and [8] receives the result. The last start gets a null entry on
    // purpose, so main ends there with a failure.
    const std::string listing =
        ".program t\n.data 32\n.string \"say_hello\"\n.init init\n.export C \"void main()\" main\ninit:\n ret\nmain:\n"
        " mov [8], _\n mov [12], [data+0]\n call #N\"@CDialogDatabaseEntry findDBEntry(String)\", _, #8\n"
        " mov [data+4], [8]\n"
        " mov [8], _\n mov [12], [data+4]\n call #N\"int CDialogDatabaseEntry::start{@CDialogDatabaseEntry}()\", _, #8\n"
        " mov [data+8], [8]\n"
        " mov [8], _\n mov [12], [data+4]\n call #N\"int CDialogDatabaseEntry::start{@CDialogDatabaseEntry}()\", _, #8\n"
        " mov [data+12], [8]\n"
        " mov [8], _\n mov [12], #D\"CDialogDatabaseEntry Zed_Line\"\n"
        " call #N\"float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()\", _, #8\n mov [data+16], [8]\n"
        " mov [8], _\n mov [12], _\n call #N\"int CDialogDatabaseEntry::start{@CDialogDatabaseEntry}()\", _, #8\n"
        " ret\n";
    TalvoProgram* program = loadProgramWithDatabase(listing);
    ASSERT_NE(program, nullptr);
    const CDialogDatabase& database = *program->dialogDatabase;
    ASSERT_EQ(database.getEntryCount(), 2);
    CDialogDatabaseEntry* hello = database.find("SAY_HELLO");
    ASSERT_NE(hello, nullptr) << "tags are found in any letter case";
    // An unknown tag gives null from find(), unlike the translate calls, which give a placeholder
    // text.
    EXPECT_EQ(database.find("Say_Goodbye"), nullptr);
    EXPECT_STREQ(hello->sound.getName(), "Say_Hello") << "the line's sound is bound at load";
    EXPECT_FLOAT_EQ(hello->getDuration(), 0.1f);

    DynamicString text;
    EXPECT_TRUE(TalvoVirtualMachine::translateDatabaseEntry("zed_line", text));
    EXPECT_STREQ(text, kFiftyCharacters.c_str());
    // A failed lookup still overwrites the text, here replacing the fifty characters with a
    // visible placeholder, so callers must go by the return value.
    EXPECT_FALSE(TalvoVirtualMachine::translateDatabaseEntry("Missing_Line", text));
    EXPECT_STREQ(text, "[Undefined text tag 'Missing_Line']");

    // Scripts read the member "string text" as one 32-bit slot.
    const TalvoExport* member = TalvoVirtualMachine::findExport("string CDialogDatabaseEntry::text");
    ASSERT_NE(member, nullptr);
    u32 slot;
    // The export's value serves as the byte offset of the member within the entry. memcpy reads
    // the raw slot without treating the string member as an integer.
    memcpy(&slot, reinterpret_cast<const u8*>(hello) + member->value, sizeof slot);
    EXPECT_STREQ(talvoStringText(slot), "Hello there");

    std::string error;
    // The failure comes from the last call only, so the values that main stored before it are
    // still there to be read.
    EXPECT_EQ(runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "CDialogDatabaseEntry::start - called on NULL object");
    // Scripts hold an entry as a 32-bit address, so the stored word is compared with the converted
    // pointer.
    EXPECT_EQ(static_cast<u32>(readInt(program, 4)), toAddress32(hello));
    const u32 first = static_cast<u32>(readInt(program, 8));
    const u32 second = static_cast<u32>(readInt(program, 12));
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_FALSE(kits::sound::isPlaying(first)) << "a new start stops the line's previous one";
    EXPECT_TRUE(kits::sound::isPlaying(second));
    EXPECT_EQ(hello->playingSound.getPlayingID(), second);
    EXPECT_FLOAT_EQ(readFloat(program, 16), 3.0f) << "a sound without length falls back to the text estimate";
}

// A line no loaded database holds answers null, and the game says so once, with the script's place.
TEST_F(DialogDatabaseTest, ALineNoDatabaseHoldsIsSaidOnceWithTheScriptsPlace)
{
    startWithGlobalBanks();
    folder.write("world/en/t.ddb", ddbBytes(kLines));
    // The notice is given once per run of the game, so what earlier tests caused to be told is
    // forgotten first; otherwise this test could find nothing on stderr.
    forgetToldScriptRequests();
    const std::string find = " mov [8], _\n mov [12], [data+0]\n call #N\"@CDialogDatabaseEntry findDBEntry(String)\", _, #8\n";
    TalvoProgram* program = loadProgramWithDatabase(".program t\n.data 32\n.string \"Say_Goodbye\"\n.init init\n"
                                                    ".export C \"void main()\" main\ninit:\n ret\nmain:\n" +
                                                    find + " mov [data+4], [8]\n ret\n");
    ASSERT_NE(program, nullptr);
    // The slot starts at 1 so that the 0 read afterwards proves that the script stored a null
    // answer, and was not there from the start.
    writeInt(program, 4, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runMain(program), eProcessTick_Finished);
    EXPECT_EQ(runMain(program), eProcessTick_Finished);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readInt(program, 4), 0);
    // The expected text stops after "script t at " so that the test does not depend on how the
    // place in the script is written.
    const std::string line = "findDBEntry(\"Say_Goodbye\"): no dialogue database of the loaded programs holds the line, "
                             "so it answers null (script t at ";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // The first and the last occurrence being at the same position means that there is just one,
    // although main ran twice.
    EXPECT_EQ(said.find(line), said.rfind(line)) << "told once, however often the call asks: " << said;
}

TEST_F(DialogDatabaseTest, TextEstimates)
{
    CDialogDatabaseEntry entry;
    // An entry without text is estimated at 0 seconds, with no minimum length added.
    EXPECT_EQ(entry.estimateDurationBasedOnText(), 0.0f);
    entry.text = kFiftyCharacters.c_str();
    EXPECT_FLOAT_EQ(entry.estimateDurationBasedOnText(), 3.0f);
}

TEST_F(DialogDatabaseTest, MissingAndBrokenFiles)
{
    CDialogDatabase database;
    // Two entries are loaded first, so the next checks can tell a missing file, which leaves them
    // in place, from a broken one, which empties the database.
    ASSERT_TRUE(loadBytes(database, ddbBytes(kLines)));
    DynamicString message;
    EXPECT_TRUE(database.load("world\\nowhere.talvo", message)) << "a missing file is no failure";
    EXPECT_EQ(database.getEntryCount(), 2);

    // The arguments after the lines are the version and the entry count written to the file. A
    // count that cannot fit is refused by number, such as 100000 for two lines. A count of 3 for
    // two lines passes that check and fails only when the bytes run out. The bytes FE FF FF FF
    // read as -2, lowest byte first.
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "Unexpected end of file"},
        {"huge count", ddbBytes({}, 1, 0x7FFFFFFF) + std::string(8, 'x'), "Bad entry count 2147483647"},
        {"count below 0", ddbBytes({}).substr(0, 4) + std::string("\xFE\xFF\xFF\xFF", 4), "Bad entry count -2"},
        {"count beyond the file", ddbBytes(kLines, 1, 100000), "Bad entry count 100000"},
        {"ends inside an entry", ddbBytes(kLines, 1, 3), "Unexpected end of file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(loadBytes(database, c.bytes, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(database.getEntryCount(), 0) << c.what;
    }

    // The bare name "broken" is expanded to the language folder and the .ddb extension. Loading by
    // name reports only the path, not the reason that loadBinary gives.
    folder.write("world/en/broken.ddb", ddbBytes(kLines, 1, 3));
    EXPECT_FALSE(database.load("broken", message));
    EXPECT_STREQ(message, "Loading CDialogDatabase world\\en\\broken.ddb... failed!\n");

    // A wrong version ends the process instead of returning false, so the call runs as a death
    // test and this process goes on.
    EXPECT_EXIT(loadBytes(database, ddbBytes(kLines, 2)), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CDialogDatabase::loadBinary - Bad version 2 must be 1");
}

// A tag past the 63 characters a sound handle keeps still plays its event, bound by the whole tag, and so
// is timed by the whole tag too: a script waiting for the line must not cut it off.
TEST_F(DialogDatabaseTest, ALineWithALongTagIsTimedByItsWholeName)
{
    // 4 + 66 = 70 characters, seven more than the handle keeps.
    const std::string tag = "Say_" + std::string(66, 'x');
    std::string lowerCase = tag;
    lowerCase[0] = 's';
    // The table lists the line in lower case and in milliseconds, so 2500 becomes the 2.5 seconds
    // expected below. A lookup by the cut 63 characters would not match this name.
    folder.write("sound/Wii/English(US)/Player.wwl", sound_test::lengthFile({{"say_hello", 100}, {lowerCase, 2500}}));
    startWithGlobalBanks();
    CDialogDatabase database;
    ASSERT_TRUE(loadBytes(database, ddbBytes({{tag, "Hi"}})));
    const CDialogDatabaseEntry* entry = database.find(tag.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(strlen(entry->sound.getName()), 63u) << "the handle keeps what its field holds";
    EXPECT_FLOAT_EQ(entry->getDuration(), 2.5f);
}

// The search goes by tag ignoring case, where '_' sorts before the letters; a file written in byte order,
// where it sorts after the capitals, still finds every line.
TEST_F(DialogDatabaseTest, LinesAreFoundWhateverOrderTheFileGivesThem)
{
    // Compared in lower case, '_' (0x5F) comes before 'a' (0x61), so TIP_CHOP and TIP_STIR belong
    // ahead of TIPA. A halving search over the file's order would start at TIPC, go left for
    // TIP_CHOP and miss it.
    const Lines byteOrder = {{"TIPA", "a"}, {"TIPB", "b"}, {"TIPC", "c"}, {"TIP_CHOP", "chop"}, {"TIP_STIR", "stir"}};
    CDialogDatabase database;
    ASSERT_TRUE(loadBytes(database, ddbBytes(byteOrder)));
    for (const auto& line : byteOrder) {
        const CDialogDatabaseEntry* entry = database.find(line.first.c_str());
        ASSERT_NE(entry, nullptr) << line.first;
        EXPECT_STREQ(entry->text, line.second.c_str());
        EXPECT_STREQ(entry->sound.getName(), line.first.c_str()) << "each line keeps its own sound";
    }
}

TEST_F(DialogDatabaseTest, TheTextDepotSearchesItsDatabasesInOrder)
{
    EXPECT_STREQ(CTextDepot::translate("Say_Hello"), "[[Unknown tag 'Say_Hello']]");
    CTextDepotTag property;
    DynamicString error;
    // The result tells whether caching failed, not whether there is any text.
    EXPECT_TRUE(property.cache(error)) << "an empty tag looks nothing up";
    property.importTextForTag("Say_Hello");
    EXPECT_STREQ(property.getText(), "[[Unknown tag 'Say_Hello']]");
    // The tag survives this failure, which lets the same property succeed further down once a
    // database holds the line.
    EXPECT_FALSE(property.cache(error));
    EXPECT_STREQ(error, "Couldn't find text tag 'Say_Hello'");

    CDialogDatabase* first = new CDialogDatabase;
    CDialogDatabase* second = new CDialogDatabase;
    ASSERT_TRUE(loadBytes(*first, ddbBytes({{"Say_Hello", "first"}})));
    // Say_Hello is in both databases with different texts, which shows that the one added first
    // wins. Other is only here, so finding it needs the search to go on past the first.
    ASSERT_TRUE(loadBytes(*second, ddbBytes({{"Other", "other"}, {"Say_Hello", "second"}})));
    CTextDepot::addDatabase(first, "first");
    CTextDepot::addDatabase(second, "second");
    EXPECT_STREQ(CTextDepot::translate("say_hello"), "first");
    EXPECT_STREQ(CTextDepot::translate("OTHER"), "other");
    EXPECT_TRUE(property.cache(error));
    EXPECT_STREQ(property.getText(), "first");
    EXPECT_STREQ(property.getTag(), "Say_Hello");
    CTextDepot::kill();
    EXPECT_EQ(CTextDepot::getDatabaseCount(), 0);
}

}  // namespace
