// The cooking save record: its stored form, the first start, loading and saving through the save
// container with the memory errors shown by the save-memory dialog, the options applied to the game,
// the data-bag accessors and the menu movies' commands.
#include "cooking/gestures/scoring_manager.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/core/console_os.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/big_endian.h"
#include "game/game.h"
#include "kits/swf/gameswf_value.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "sdk/nand/nand_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tests/support/flash_memory.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRecordSize = SCookingSaveRecord::kStoredSize;

// Fetches the record through the accessor on each call, so the tests change and read the same
// memory that Load, Save and the bag accessors work on.
SCookingSaveRecord& record()
{
    return *CookingSaveGameData::GetSaveGameData();
}

// Gives each test an empty flash memory in a temporary folder, point values for one challenge, and
// a game whose screen manager knows the save-memory dialog. Tests change the record in memory, run
// it through Save and Load, and compare it with the bytes read back from the device.
class SaveRecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(useFreshFlashMemory(folder.root + "/nand"));
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        // The point values have to be on the disc folder, and the file hook in place, before
        // ScoreMgr_LoadXML reads them. They cover Eggs alone, so the other challenges get the
        // fallback values.
        folder.write("data/pointValues.txt", "<EggsGold>1500</EggsGold><Eggs>900</Eggs>");
        ScoreMgr_LoadXML();
        game = new CGame;
        bus = new cEventManager;
        game->m_screenManager = new cScreenManager;
        dialog = new cNANDErrorDialogScreen;
        ASSERT_TRUE(game->m_screenManager->RegisterScreen(dialog));
        // A fixed value makes the random choice of hosts in the default high scores the same from
        // run to run.
        gRandomNumber = 12345;
        // Besides restoring the defaults, Reset lets Load run again; without it a Load made by an
        // earlier test would turn this test's Load into a no-op.
        CookingSaveGameData::Reset();
    }

    void TearDown() override
    {
        CookingSaveGameData::Reset();
        // The screen manager is reached through the game, so it has to go before the game does.
        delete game->m_screenManager;
        delete bus;
        delete game;
        // The global pointer must not keep the address of the deleted game for the next test.
        gGame = nullptr;
        ScoreMgr_Unload();
        sdk::nand::reset();
        resetGetFileInfoHooks();
    }

    std::string savePath() const { return folder.root + "/nand" + sdk::nand::homeDir() + "/save0000.sav"; }
    bool saveExists() const { return std::filesystem::exists(savePath()); }

    // The record's bytes as stored in save slot 0, read through a fresh container.
    static std::string storedRecord()
    {
        // A container of its own takes the bytes from the device; gSaveGames[0] could still hold
        // what was last written to it, even after a failed store.
        CSaveGameFileData file;
        int err = 0;
        // The checks here are EXPECTs because a gtest ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(file.load(0, err));
        CSaveGameInStream in = file.lockForReading(err);
        std::string bytes(kRecordSize, '\0');
        EXPECT_EQ(kRecordSize, in.read(bytes.data(), kRecordSize));
        in.close();
        return bytes;
    }

    // Seals the bytes into save slot 0 as the console would have written them.
    static void storeRecordBytes(const std::string& bytes)
    {
        // The stream fills the container's buffer and has to be closed before store seals and
        // writes it. A negative err means that the store failed.
        CSaveGameFileData& file = gSaveGames[0];
        CSaveGameOutStream out = file.lockForWriting(0.0f, "", "");
        out.write(bytes.data(), static_cast<int>(bytes.size()));
        out.close();
        int err = 0;
        file.store(0, 1, err);
        ASSERT_GE(err, 0);
    }

    // The dialog kind shown, 0 while the dialog is not up.
    int dialogKind() const
    {
        return game->m_screenManager->IsScreenOnStack(cNANDErrorDialogScreen::s_screenID, true, cScreenManager::kGlobalStack)
                   ? dialog->GetKind()
                   : 0;
    }

    // Fills the five places from best to worst; scores needs at least five values. The dates 100
    // to 104 mark the starting places, so a test can see which entry moved where.
    static void setScores(int token, int challenge, std::vector<int> scores)
    {
        SCookingChallengeRecord& c = record().tokens[token].challenges[challenge];
        for (int i = 0; i < 5; ++i) {
            c.scores[i] = scores[i];
            c.dates[i] = 100 + i;
        }
    }

    static std::vector<int> scoresOf(int token, int challenge)
    {
        const SCookingChallengeRecord& c = record().tokens[token].challenges[challenge];
        return std::vector<int>(c.scores, c.scores + 5);
    }

    static std::vector<int> datesOf(int token, int challenge)
    {
        const SCookingChallengeRecord& c = record().tokens[token].challenges[challenge];
        return std::vector<int>(c.dates, c.dates + 5);
    }

    TempDiscFolder folder;
    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cNANDErrorDialogScreen* dialog = nullptr;
};

TEST_F(SaveRecordTest, AFirstStartSavesTheDefaultsWithTheHostsHighScores)
{
    ASSERT_FALSE(saveExists());
    CookingSaveGameData::Load();
    ASSERT_TRUE(saveExists());
    EXPECT_EQ(0, dialogKind());
    const std::string stored = storedRecord();
    // The length 4 is given because the text starts with zero bytes and would otherwise end at
    // once. 0x4B is the default sound level, 75.
    EXPECT_EQ(std::string("\x00\x00\x00\x4B", 4), stored.substr(0, 4));
    EXPECT_EQ(70u, readBigEndian32(stored.data() + 12));
    // The stored brightness is a percentage: 70 becomes 0.7, so a first start also applies its
    // options to the game.
    EXPECT_FLOAT_EQ(0.7f, gameBrightness);

    // Gold of Eggs from the point values, bronze from the fallback 1100 - 100 x place; one or two
    // hosts share each entry, alternating through the whole table.
    std::string previous;
    // previous is carried from one entry to the next, so an entry held by one host must be
    // followed by an entry that starts with the other.
    for (int challenge = 0; challenge < kChallengeCount; ++challenge) {
        for (int place = 0; place < kHighScorePlaces; ++place) {
            const SCookingHighScoreEntry& entry = record().highScores[place][challenge];
            ASSERT_TRUE(entry.nameCount == 1 || entry.nameCount == 2);
            // For Eggs the places give 1500, 1000, 900, 900 and 900; for the other challenges
            // 1100, 1000, 900, 800 and 700.
            const int value = challenge == 0 && place == 0 ? 1500 : (challenge == 0 && place >= 3 ? 900 : 1100 - 100 * place);
            for (int k = 0; k < entry.nameCount; ++k) {
                const std::string name = entry.names[k].name;
                EXPECT_TRUE(name == "Zelka" || name == "Dunt") << name;
                EXPECT_EQ(name == "Zelka" ? 17 : 18, entry.names[k].icon);
                // 500 is taken off before the hosts share the rest: 1500 gives 1000 to one host or
                // 500 to each of two, and 700 gives 200 or 100.
                EXPECT_EQ((value - 500) / entry.nameCount, entry.names[k].score) << challenge << " " << place;
                EXPECT_NE(previous, name);
                previous = name;
            }
            // The slot right after the last used name must be empty, so nameCount and the names
            // agree.
            EXPECT_EQ('\0', entry.names[entry.nameCount == 1 ? 1 : 2].name[0]);
        }
    }
    // Once per run.
    std::filesystem::remove(savePath());
    CookingSaveGameData::Load();
    EXPECT_FALSE(saveExists());
}

TEST_F(SaveRecordTest, TheRecordIsStoredBigEndianFieldByFieldAndRoundTrips)
{
    SCookingSaveRecord& r = record();
    r.SoundLevel = 11;
    r.PlayTips = 0;
    // The highest and the lowest bit are set, so bytes stored in the wrong order would show:
    // swapped, the value reads 0x01000080.
    r.unlockBits = 0x80000001u;
    SCookingHighScoreEntry& entry = r.highScores[2][7];
    entry.nameCount = 3;
    strcpy(entry.names[1].name, "Gus");
    entry.names[1].icon = 5;
    // A negative score checks that the sign survives; as an unsigned word it is stored as
    // 0xFFFFFFD8.
    entry.names[1].score = -40;
    entry.date = 20261214;
    SCookingPlayerToken& token = r.tokens[3];
    strcpy(token.Name, "Pip");
    token.Icon = 9;
    token.Trophies = 0xF0;
    token.challenges[5].scores[4] = 321;
    token.challenges[5].dates[0] = 77;
    token.challenges[5].flags = 0x6;
    CookingSaveGameData::Save(true);
    const std::string stored = storedRecord();

    // The record starts with eight words, 32 bytes. Five places of 12 entries follow, 104 bytes an
    // entry and 1248 a place, so the tokens start at 32 + 5 x 1248 = 6272. These offsets are
    // written out as numbers so that a changed layout, which would make existing saves unreadable,
    // fails here.
    const int entryAt = 32 + 2 * 1248 + 7 * 104;
    // A token takes 552 bytes: a name of 16, the icon, the trophies, then 12 challenges of 44
    // bytes from offset 24.
    const int tokenAt = 6272 + 3 * 552;
    // A challenge holds five scores, five dates and the flags: 20 + 20 + 4 = 44 bytes, which puts
    // scores[4] at 16, dates[0] at 20 and the flags at 40.
    const int challengeAt = tokenAt + 24 + 44 * 5;
    struct Field {
        int offset;
        u32 value;
    };
    const Field fields[] = {
        {0, 11},          {24, 0},           {28, 0x80000001u},        {entryAt, 3},
        {entryAt + 44, 5}, {entryAt + 48, static_cast<u32>(-40)}, {entryAt + 100, 20261214},
        {tokenAt + 16, 9}, {tokenAt + 20, 0xF0}, {challengeAt + 16, 321}, {challengeAt + 20, 77},
        {challengeAt + 40, 0x6},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.value, readBigEndian32(stored.data() + f.offset)) << f.offset;
    }
    // In a high-score entry the count takes 4 bytes and a name slot 24 (16 of text, the icon, the
    // score), so the second name starts at 4 + 24 = 28.
    EXPECT_EQ("Gus", std::string(stored.data() + entryAt + 28));
    EXPECT_EQ("Pip", std::string(stored.data() + tokenAt));

    // Reset wipes the values set above and lets Load run again, so what is found afterwards can
    // only have come from the device.
    CookingSaveGameData::Reset();
    CookingSaveGameData::Load();
    EXPECT_EQ(0, dialogKind());
    EXPECT_EQ(321, record().tokens[3].challenges[5].scores[4]);
    EXPECT_EQ(stored, storedRecord()) << "loaded and saved again, byte for byte";
}

TEST_F(SaveRecordTest, NamesLoadedAlwaysEndInsideTheirFields)
{
    std::string bytes(kRecordSize, '\0');
    // All 16 bytes of the first token's name are filled, leaving no terminator. The load has to
    // put one in the last byte, or reading the name would run on into the icon.
    memset(bytes.data() + 6272, 'N', 16);
    // The same for the first high-score name, which follows the 4 bytes of its entry's count.
    memset(bytes.data() + 32 + 4, 'H', 16);
    storeRecordBytes(bytes);
    CookingSaveGameData::Load();
    EXPECT_EQ(std::string(15, 'N'), record().tokens[0].Name);
    EXPECT_EQ(std::string(15, 'H'), record().highScores[0][0].names[0].name);
}

TEST_F(SaveRecordTest, MemoryErrorsShowTheDialogAndKeepTheDefaults)
{
    struct Case {
        const char* what;
        // Whether a save is on the device before the load.
        bool withSave;
        void (*inject)();
        int kind;
    };
    // The 1 passed to injectResult lets the first matching call through, so the fault strikes a
    // later one. Kind 0 stands for the failures that show no dialog and end in a new save of the
    // defaults.
    const Case cases[] = {
        {"unusable data", true, [] { sdk::nand::injectResult(sdk::nand::kCallRead, NAND_RESULT_AUTHENTICATION, 1); },
         cScreenManager::eNANDError_Damaged},
        {"a broken image", true, [] { sdk::nand::injectCorruption(100, 0x80, 1); }, cScreenManager::eNANDError_Corrupted},
        {"no room for blocks", false, [] { sdk::nand::injectCheckAnswer(NAND_CHECK_SYS_NO_SPACE); },
         cScreenManager::eNANDError_NoSpaceSized},
        {"no room for files", false, [] { sdk::nand::injectCheckAnswer(NAND_CHECK_HOME_NO_INODES); },
         cScreenManager::eNANDError_NoSpace},
        {"any other failure saves anew", true,
         [] { sdk::nand::injectResult(sdk::nand::kCallOpen, NAND_RESULT_ACCESS, 1); }, 0},
        {"the block limit on a load saves anew", true,
         [] { sdk::nand::injectResult(sdk::nand::kCallRead, NAND_RESULT_MAXBLOCKS, 1); }, 0},
        {"the file limit on a load saves anew", true,
         [] { sdk::nand::injectResult(sdk::nand::kCallRead, NAND_RESULT_MAXFILES, 1); }, 0},
    };
    for (const Case& c : cases) {
        game->m_screenManager->ClearAllScreens(true, cScreenManager::kGlobalStack);
        dialog->SetKind(0);
        // The cases share one device, so the files left by the case before are removed; the cases
        // without a save need the slot to be empty.
        for (const auto& file : std::filesystem::directory_iterator(folder.root + "/nand" + sdk::nand::homeDir())) {
            std::filesystem::remove(file.path());
        }
        CookingSaveGameData::Reset();
        if (c.withSave) {
            // 12 differs from the default 75, so the checks below can tell a save that was loaded
            // or kept from one written anew.
            record().SoundLevel = 12;
            CookingSaveGameData::Save(true);
            ASSERT_TRUE(saveExists()) << c.what;
        }
        // Read before the fault is injected, as this read goes through the same memory calls and
        // would use the fault up.
        const std::string before = c.withSave ? storedRecord() : "";
        CookingSaveGameData::Reset();
        // A mark in memory that no save holds: the failed load has to put the defaults back over
        // it, not merely leave the record alone.
        record().tokens[0].Icon = 99;
        c.inject();
        CookingSaveGameData::Load();
        // The checks below read the device themselves, so leftover faults have to be gone first.
        sdk::nand::clearFaults();
        EXPECT_EQ(c.kind, dialogKind()) << c.what;
        EXPECT_EQ(0, record().tokens[0].Icon) << c.what;
        EXPECT_EQ(75, record().SoundLevel) << c.what;
        // Which host comes first is a random choice, so the first letter selects the full name to
        // compare with.
        EXPECT_STREQ(record().highScores[0][0].names[0].name[0] == 'Z' ? "Zelka" : "Dunt",
                     record().highScores[0][0].names[0].name)
            << c.what << ": the hosts' table";
        if (c.kind != 0) {
            // The dialog decides what happens to the save: it is left as it was.
            EXPECT_EQ(c.withSave, saveExists()) << c.what;
            if (c.withSave) {
                EXPECT_EQ(before, storedRecord()) << c.what;
            }
        } else {
            // The new save holds the default 75 in place of the 12 saved before.
            EXPECT_EQ(75u, readBigEndian32(storedRecord().data())) << c.what;
        }
    }
}

// A load that fails is got over by saving anew; a save that fails has nothing after it, so whatever the
// memory answers, the dialog says so and the save on the device stays as it was.
TEST_F(SaveRecordTest, ASaveThatCannotBeWrittenShowsTheDialogAndKeepsTheOldSave)
{
    // One memory call made to fail during a save: which call, what it answers, how many such calls
    // succeed first, and the dialog kind expected.
    struct Case {
        const char* what;
        sdk::nand::ECall call;
        s32 result;
        int skip;
        int kind;
    };
    const Case cases[] = {
        // The first close is that of the old file's header, read before the new file is written.
        {"the new file's close fails", sdk::nand::kCallClose, NAND_RESULT_FATAL_ERROR, 1,
         cScreenManager::eNANDError_Damaged},
        {"no access to the staging file", sdk::nand::kCallCreate, NAND_RESULT_ACCESS, 0,
         cScreenManager::eNANDError_Damaged},
        {"the move into place fails", sdk::nand::kCallMove, NAND_RESULT_FATAL_ERROR, 0,
         cScreenManager::eNANDError_Damaged},
        {"the memory fills up during the write", sdk::nand::kCallClose, NAND_RESULT_MAXBLOCKS, 1,
         cScreenManager::eNANDError_NoSpace},
    };
    record().SoundLevel = 12;
    CookingSaveGameData::Save(true);
    ASSERT_EQ(0, dialogKind());
    const std::string before = storedRecord();
    for (const Case& c : cases) {
        game->m_screenManager->ClearAllScreens(true, cScreenManager::kGlobalStack);
        dialog->SetKind(0);
        // 40 is in memory but must not reach the device, where the save with 12 has to remain byte
        // for byte.
        record().SoundLevel = 40;
        // skip lets the given number of calls through: with 1 the second close fails, with 0 the
        // first create or move.
        sdk::nand::injectResult(c.call, c.result, c.skip);
        CookingSaveGameData::Save(false);
        sdk::nand::clearFaults();
        EXPECT_EQ(c.kind, dialogKind()) << c.what;
        EXPECT_EQ(before, storedRecord()) << c.what;
    }
}

TEST_F(SaveRecordTest, TheDialogsDeleteChoiceReplacesABrokenSaveWithTheRecordInMemory)
{
    record().SoundLevel = 12;
    CookingSaveGameData::Save(true);
    CookingSaveGameData::Reset();
    sdk::nand::injectCorruption(100, 0x80, 1);
    CookingSaveGameData::Load();
    // The fault is lifted once the load has failed, so the delete and the save after it meet a
    // working memory.
    sdk::nand::clearFaults();
    ASSERT_EQ(cScreenManager::eNANDError_Corrupted, dialogKind());
    // The container keeps a file it could not verify; the fresh save replaces it.
    CookingSaveGameData::Delete();
    CookingSaveGameData::Save(true);
    ASSERT_TRUE(saveExists());
    // The failed load left the defaults in memory, so the fresh save holds 75 and not the 12 of
    // the broken one.
    EXPECT_EQ(75u, readBigEndian32(storedRecord().data()));
}

TEST_F(SaveRecordTest, DisabledAccessTouchesNothing)
{
    bDisableAllMemunitAccess = true;
    // A blocked Load must not count as the one load of the run, or the Load at the end of this
    // test would do nothing.
    CookingSaveGameData::Load();
    CookingSaveGameData::Save(true);
    EXPECT_FALSE(saveExists());
    EXPECT_EQ(0, sdk::nand::callCount(sdk::nand::kCallOpen));
    EXPECT_EQ(0, sdk::nand::callCount(sdk::nand::kCallCreate));
    // The same Load runs once access is allowed again.
    bDisableAllMemunitAccess = false;
    CookingSaveGameData::Load();
    EXPECT_TRUE(saveExists());
}

TEST_F(SaveRecordTest, ApplySetsTheVolumesBrightnessAndTextSettings)
{
    CSoundEngine* const sound = new CSoundEngine;
    // The sound engine is a global too: the old pointer is kept and put back before the test's own
    // engine is deleted, so that nothing is left pointing at freed memory.
    CSoundEngine* const savedSound = gSound;
    gSound = sound;
    CDataBag options;
    options.setInt("SoundLevel", 10);
    options.setInt("MusicLevel", 20);
    options.setInt("DialogLevel", 30);
    options.setInt("Brightness", 45);
    options.setInt("ShowSubtitles", 2);
    options.setInt("UseCelsius", 5);
    options.setInt("PlayTips", 0);
    CookingSaveGameData::SetOptions(options);
    CookingSaveGameData::Apply();
    // The master volume is expected at 100 though no option sets it; the three levels go to
    // effects, music and dialogue.
    EXPECT_FLOAT_EQ(100.0f, sound->getMasterVolume());
    EXPECT_FLOAT_EQ(10.0f, sound->getSFXVolume());
    EXPECT_FLOAT_EQ(20.0f, sound->getMusicVolume());
    EXPECT_FLOAT_EQ(30.0f, sound->getDialogueVolume());
    EXPECT_FLOAT_EQ(0.45f, gameBrightness);
    EXPECT_EQ(2, game->subtitleMode);
    // The value 5 counts as true for the game, while the record keeps the 5 itself, as the loop
    // below checks.
    EXPECT_TRUE(game->displayCelsius);
    EXPECT_FALSE(game->playTips);
    // GetOptions numbers the options from 0 in this order, and an index past the last, 7, answers
    // -1.
    const int expected[] = {10, 20, 30, 45, 2, 5, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(expected[i], CookingSaveGameData::GetOptions(i));
    }
    EXPECT_EQ(-1, CookingSaveGameData::GetOptions(7));
    // Keys the bag lacks keep their options.
    CDataBag some;
    some.setInt("MusicLevel", 90);
    CookingSaveGameData::SetOptions(some);
    EXPECT_EQ(10, CookingSaveGameData::GetOptions(0));
    EXPECT_EQ(90, CookingSaveGameData::GetOptions(1));
    gSound = savedSound;
    delete sound;
}

TEST_F(SaveRecordTest, PlayerScoresKeepTheFiveBestWithTheirDates)
{
    setScores(2, 4, {900, 800, 700, 600, 500});
    CDataBag bag;
    bag.setInt("Score", 650);
    bag.setInt("Date", 7);
    bag.setInt("Flags", 0);
    // The 0 says that the score was stored and is not its place: 650 goes in at place 3, moving
    // 600 down and dropping 500 with its date.
    EXPECT_EQ(0, CookingSaveGameData::SetPlayerChallengeInfo(bag, 2, 4));
    EXPECT_EQ((std::vector<int>{900, 800, 700, 650, 600}), scoresOf(2, 4));
    EXPECT_EQ((std::vector<int>{100, 101, 102, 7, 103}), datesOf(2, 4));
    // An equal score goes below the older one.
    bag.setInt("Score", 800);
    bag.setInt("Date", 8);
    EXPECT_EQ(0, CookingSaveGameData::SetPlayerChallengeInfo(bag, 2, 4));
    EXPECT_EQ((std::vector<int>{900, 800, 800, 700, 650}), scoresOf(2, 4));
    EXPECT_EQ((std::vector<int>{100, 101, 8, 102, 7}), datesOf(2, 4));
    // Too low: nothing stored, but the flags still count.
    bag.setInt("Score", 500);
    bag.setInt("Flags", 0x4);
    // 500 is below the lowest kept score, 650, hence -1. The flags are merged apart from the
    // scores, so a medal won with a low score is not lost.
    EXPECT_EQ(-1, CookingSaveGameData::SetPlayerChallengeInfo(bag, 2, 4));
    EXPECT_EQ((std::vector<int>{900, 800, 800, 700, 650}), scoresOf(2, 4));
    EXPECT_EQ(0x4u, record().tokens[2].challenges[4].flags);

    CDataBag out;
    CookingSaveGameData::GetPlayerChallengeInfo(out, 2, 4, 3);
    EXPECT_EQ(700, out.getInt("Score"));
    EXPECT_EQ(102, out.getInt("Date"));
    EXPECT_EQ(0x4, out.getInt("Flags"));
}

TEST_F(SaveRecordTest, NewMedalsReplaceTheOldAndOtherFlagsAddUp)
{
    struct Case {
        u32 stored;
        int incoming;
        u32 result;
    };
    // The two lowest bits hold the medal. An incoming medal replaces the stored one even when its
    // number is smaller: 0x6 with 0x1 drops the 2 and keeps the 4, giving 0x5. With no incoming
    // medal the old one stays, and the bits above are added.
    const Case cases[] = {{0x2, 0x4, 0x6}, {0x6, 0x1, 0x5}, {0x7, 0x0, 0x7}, {0x1, 0xA, 0xA}};
    for (const Case& c : cases) {
        record().tokens[0].challenges[0].flags = c.stored;
        CDataBag bag;
        bag.setInt("Score", 0);
        bag.setInt("Date", 0);
        bag.setInt("Flags", c.incoming);
        // The result is not checked, because the flags are merged whether or not a score of 0
        // finds a place.
        CookingSaveGameData::SetPlayerChallengeInfo(bag, 0, 0);
        EXPECT_EQ(c.result, record().tokens[0].challenges[0].flags) << c.stored << " " << c.incoming;
    }
}

TEST_F(SaveRecordTest, IndicesOutsideTheTablesChangeNothingAndReadNeutral)
{
    // A copy of the whole record, compared byte for byte at the end to catch a write anywhere in
    // it.
    const SCookingSaveRecord before = record();
    // The bag holds every key that the setters ask for, since a missing key stops the game; what
    // is refused here is refused for its index.
    CDataBag full;
    full.setString("Name", "Zed");
    full.setInt("Icon", 1);
    full.setInt("Trophies", 1);
    full.setInt("Score", 5000);
    full.setInt("Date", 1);
    full.setInt("Flags", 3);
    for (int k = 0; k < 4; ++k) {
        full.setString(("Name" + std::to_string(k)).c_str(), "Zed");
        full.setInt(("Icon" + std::to_string(k)).c_str(), 1);
        full.setInt(("Score" + std::to_string(k)).c_str(), 5000);
    }
    // 12 is the first index past both the tokens and the challenges, -1 the last one before them.
    for (const int bad : {-1, 12, 1000}) {
        // SetPlayerInfo answers with the newly won trophies, so its neutral answer is 0, where the
        // other setters answer -1.
        EXPECT_EQ(0, CookingSaveGameData::SetPlayerInfo(full, bad));
        EXPECT_EQ(-1, CookingSaveGameData::SetPlayerChallengeInfo(full, bad, 0));
        EXPECT_EQ(-1, CookingSaveGameData::SetPlayerChallengeInfo(full, 0, bad));
        EXPECT_EQ(-1, CookingSaveGameData::SetHighScoreInfo(full, bad));
        CDataBag info;
        CookingSaveGameData::GetPlayerInfo(info, bad);
        EXPECT_STREQ("unset", info.getString("Name"));
        EXPECT_EQ(0, info.getInt("Icon"));
        CDataBag challenge;
        CookingSaveGameData::GetPlayerChallengeInfo(challenge, 0, 0, bad);
        EXPECT_EQ(0, challenge.getInt("Score"));
        CDataBag high;
        CookingSaveGameData::GetHighScoreInfo(high, bad, 0);
        EXPECT_STREQ("", high.getString("Name0"));
        EXPECT_EQ(0, high.getInt("Score3"));
    }
    EXPECT_EQ(0, memcmp(&before, &record(), sizeof before));
}

TEST_F(SaveRecordTest, PlayerInfoAddsTrophiesAndCutsTheName)
{
    record().tokens[1].Trophies = 0x1;
    CDataBag bag;
    bag.setString("Name", "AVeryLongChefNameIndeed");
    bag.setInt("Icon", 4);
    bag.setInt("Trophies", 0x3);
    // Stored trophies 0x1 and incoming 0x3 leave 0x3, and the answer holds just the bit that is
    // new, 0x2.
    EXPECT_EQ(0x2, CookingSaveGameData::SetPlayerInfo(bag, 1));
    CDataBag out;
    CookingSaveGameData::GetPlayerInfo(out, 1);
    // The field has 16 bytes, so 15 characters and the terminator fit.
    EXPECT_STREQ("AVeryLongChefNa", out.getString("Name"));
    EXPECT_EQ(4, out.getInt("Icon"));
    EXPECT_EQ(0x3, out.getInt("Trophies"));
    // The inner call runs first and answers 0x1, as no bit was set before. The outer call then
    // passes 0x5 and answers the one new bit, 0x4.
    EXPECT_EQ(0x4, CookingSaveGameData::SetUnlockables(0x5 | CookingSaveGameData::SetUnlockables(0x1)));
    EXPECT_EQ(0x5, CookingSaveGameData::GetUnlockables());
}

// A high-score entry of four names whose scores add up to total.
CDataBag* highScoreBag(const char* name, int total, bool withDate = true)
{
    CDataBag* const bag = new CDataBag;
    for (int k = 0; k < 4; ++k) {
        bag->setString(("Name" + std::to_string(k)).c_str(), k == 0 ? name : "");
        bag->setInt(("Icon" + std::to_string(k)).c_str(), k);
        bag->setInt(("Score" + std::to_string(k)).c_str(), k == 0 ? total : 0);
    }
    if (withDate) {
        bag->setInt("Date", 42);
    }
    return bag;
}

TEST_F(SaveRecordTest, HighScoresTakeTheirPlaceInTheTable)
{
    const int totals[] = {1000, 800, 600, 400, 200};
    for (int p = 0; p < 5; ++p) {
        record().highScores[p][3].names[0].score = totals[p];
    }
    struct Case {
        const char* name;
        int total;
        int place;
    };
    // The cases build on each other. Tie equals the last total and still takes place 4, unlike a
    // player's score, which goes below its equal. Low is then one point short of 200. Mid goes
    // between 800 and 600 and pushes Tie out; Top moves the rest down.
    const Case cases[] = {{"Tie", 200, 4}, {"Low", 199, -1}, {"Mid", 700, 2}, {"Top", 5000, 0}};
    for (const Case& c : cases) {
        CDataBag* const bag = highScoreBag(c.name, c.total);
        EXPECT_EQ(c.place, CookingSaveGameData::SetHighScoreInfo(*bag, 3)) << c.name;
        delete bag;
    }
    std::vector<std::string> names;
    std::vector<int> scores;
    for (int p = 0; p < 5; ++p) {
        CDataBag out;
        CookingSaveGameData::GetHighScoreInfo(out, 3, p);
        names.push_back(out.getString("Name0"));
        scores.push_back(out.getInt("Score0"));
    }
    EXPECT_EQ((std::vector<std::string>{"Top", "", "", "Mid", ""}), names);
    EXPECT_EQ((std::vector<int>{5000, 1000, 800, 700, 600}), scores);
    // The bag carries no count of names, and the entry's nameCount reads 0 although its first name
    // is set, so it cannot serve as the number of names in a script's entry.
    EXPECT_EQ(0, record().highScores[0][3].nameCount);
    EXPECT_EQ(42, record().highScores[0][3].date);
}

using SaveRecordDeathTest = SaveRecordTest;

TEST_F(SaveRecordDeathTest, SettersWithoutTheirKeysStopTheGame)
{
    CDataBag bag;
    bag.setString("Name", "Zed");
    bag.setInt("Icon", 1);
    // The call runs in a child process, so the exit does not end the test. The last argument is a
    // regular expression matched against the error output, hence the escaped dots and brackets.
    EXPECT_EXIT(CookingSaveGameData::SetPlayerInfo(bag, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "SetPlayerInfo - must have Name, Icon, and Trophies in databag\\.");
    CDataBag* const high = highScoreBag("Zed", 10, false);
    EXPECT_EXIT(CookingSaveGameData::SetHighScoreInfo(*high, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "SetHighScoreInfo must be called with Name, Icon, Score, and Date members in databag\\.");
    delete high;
    EXPECT_EXIT(CookingSaveGameData::SetPlayerChallengeInfo(bag, 0, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Read value \\(Score\\) from databag failed");
}

// --- The menu movies' commands -------------------------------------------------------------------

std::map<std::string, gameswf::as_value> sMenuIn;
// Receives what the commands write to the movie, one line a variable in the order written; sMenuIn
// holds the variables they can read.
std::vector<std::string> sMenuOut;

// A variable missing from sMenuIn answers false and leaves the value untouched.
bool readMenu(const char* tag, const char* path, gameswf::as_value* value)
{
    EXPECT_STREQ("alpha_menu", tag);
    const auto found = sMenuIn.find(path);
    if (found == sMenuIn.end()) {
        return false;
    }
    *value = found->second;
    return true;
}

void writeMenu(const char* tag, const char* path, const gameswf::as_value& value)
{
    sMenuOut.push_back(std::string(tag) + " " + path + "=" + value.to_string());
}

// Script numbers are doubles; the cast drops the fraction.
int argumentAsInt(const gameswf::fn_call& call, int index)
{
    return static_cast<int>(call.arg(index).to_number());
}

// Puts hooks in place of the menu movie, so that a command's reads come from sMenuIn and its
// writes land in sMenuOut, and calls the commands the way a movie does.
class SaveRecordCommandTest : public SaveRecordTest {
protected:
    void SetUp() override
    {
        SaveRecordTest::SetUp();
        // Both containers live outside the fixture and would carry one test's variables over into
        // the next.
        sMenuIn.clear();
        sMenuOut.clear();
        gSaveRecordGameHooks = SSaveRecordGameHooks{nullptr, readMenu, writeMenu, argumentAsInt};
    }

    void TearDown() override
    {
        gSaveRecordGameHooks = SSaveRecordGameHooks{};
        SaveRecordTest::TearDown();
    }

    // The movie's call: the command, then the numbers.
    static bool command(const char* name, std::vector<double> numbers)
    {
        gameswf::as_environment env;
        // Arguments lie on the script stack with the first on top, so the numbers go on from last
        // to first and the command name after them. For {2, 1} the stack is 1, 2, name.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
            env.push(gameswf::as_value(*it));
        }
        env.push(gameswf::as_value(name));
        gameswf::as_value result;
        const int count = static_cast<int>(numbers.size()) + 1;
        // The last argument is the position of the first argument counted from the bottom of the
        // stack: with three values the name is at 2.
        const gameswf::fn_call call(&result, nullptr, &env, count, count - 1);
        return CookingSaveGameData::ExternalInterfaceCallback("some_movie", call);
    }
};

TEST_F(SaveRecordCommandTest, HighScoreAndPlayerEntriesAnswerInTheMenuMovie)
{
    SCookingHighScoreEntry& entry = record().highScores[1][2];
    strcpy(entry.names[0].name, "Ada");
    entry.names[0].icon = 6;
    entry.names[0].score = 300;
    entry.names[1].score = 20;
    // The numbers are the challenge and then the place, the reverse of the table's own
    // [place][challenge] order. The score written is the total of the four names, 300 + 20.
    EXPECT_TRUE(command("GetHighScoreEntry", {2, 1}));
    const std::vector<std::string> expected = {
        "alpha_menu token_icon_index_register_1=6", "alpha_menu token_icon_index_register_2=0",
        "alpha_menu token_icon_index_register_3=0", "alpha_menu token_icon_index_register_4=0",
        "alpha_menu token_name_register_1=Ada",     "alpha_menu token_name_register_2=",
        "alpha_menu token_name_register_3=",        "alpha_menu token_name_register_4=",
        "alpha_menu score_register=320",
    };
    EXPECT_EQ(expected, sMenuOut);

    sMenuOut.clear();
    // Place 5 is one past the table. The command still answers true and writes its nine values,
    // with icon -1, empty names and score 0, so the movie does not go on showing the entry before.
    EXPECT_TRUE(command("GetHighScoreEntry", {2, 5}));
    EXPECT_EQ("alpha_menu token_icon_index_register_4=-1", sMenuOut[3]);
    EXPECT_EQ("alpha_menu token_name_register_1=", sMenuOut[4]);
    EXPECT_EQ("alpha_menu score_register=0", sMenuOut[8]);

    strcpy(record().tokens[4].Name, "Pip");
    record().tokens[4].Icon = 3;
    record().tokens[4].challenges[2].scores[1] = 870;
    sMenuOut.clear();
    // The numbers are the challenge, the token and the place of the score.
    EXPECT_TRUE(command("GetPlayerScoreEntry", {2, 4, 1}));
    EXPECT_EQ((std::vector<std::string>{"alpha_menu token_icon_index_register_1=3", "alpha_menu score_register=870",
                                        "alpha_menu token_name_register_1=Pip"}),
              sMenuOut);
    sMenuOut.clear();
    EXPECT_TRUE(command("GetPlayerScoreEntry", {2, 12, 1}));
    EXPECT_EQ((std::vector<std::string>{"alpha_menu token_icon_index_register_1=-1", "alpha_menu score_register=0",
                                        "alpha_menu token_name_register_1="}),
              sMenuOut);
}

// A save written before the record held its high scores to totals a script's int holds may hold four scores
// of the int's largest: the menu showed their total (8589934588) and the sample challenge's HUD, which adds
// the four in an int as its listing does, -4. Such an entry goes as the save loads; both show the same best.
TEST_F(SaveRecordCommandTest, TheMenuAndAListingAddingTheScoresShowTheSameBest)
{
    CookingSaveGameData::Load();
    for (SCookingHighScoreEntry::SName& name : record().highScores[0][5].names) {
        name.score = INT32_MAX;
    }
    // Both names are set, so whatever the hosts had in these slots is replaced and the total is
    // 900 + 5 = 905.
    record().highScores[1][5].names[0].score = 900;
    record().highScores[1][5].names[1].score = 5;
    CookingSaveGameData::Save(false);
    // Reset allows a second Load, which is the step that drops the oversized entry and moves 905
    // up to the first place.
    CookingSaveGameData::Reset();
    CookingSaveGameData::Load();
    EXPECT_TRUE(command("GetHighScoreEntry", {5, 0}));
    EXPECT_EQ(sMenuOut.back(), "alpha_menu score_register=905");
    CDataBag bag;
    CookingSaveGameData::GetHighScoreInfo(bag, 5, 0);
    // Added as unsigned, because an overflowing signed sum is undefined in C++ while an unsigned
    // one wraps; cast back, it is the sum an int would show.
    u32 listingSum = 0;
    for (const char* key : {"Score0", "Score1", "Score2", "Score3"}) {
        listingSum += static_cast<u32>(bag.getInt(key));
    }
    EXPECT_EQ(static_cast<s32>(listingSum), 905);
    EXPECT_EQ(record().highScores[4][5].total(), 0) << "the places below moved up and the last is empty";
    // A script's entry of such scores never comes in: the call is refused.
    CDataBag* const entry = highScoreBag("Max", INT32_MAX);
    // Two scores of the largest int already put the total past what an int holds.
    entry->setInt("Score1", INT32_MAX);
    EXPECT_EQ(CookingSaveGameData::SetHighScoreInfo(*entry, 5), -1);
    EXPECT_EQ(record().highScores[0][5].total(), 905);
    delete entry;
}

TEST_F(SaveRecordCommandTest, MedalsNeedAUsedTokenAndExactArgumentCounts)
{
    record().tokens[0].challenges[5].flags = 0x6;
    // The command answers false even when it writes a medal, so the answer does not tell success;
    // the line in sMenuOut does.
    EXPECT_FALSE(command("GetMedal", {5, 0}));
    EXPECT_EQ((std::vector<std::string>{"alpha_menu best_medal=0"}), sMenuOut) << "an unused token has no medal";
    strcpy(record().tokens[0].Name, "Pip");
    sMenuOut.clear();
    EXPECT_FALSE(command("GetMedal", {5, 0}));
    // The medal is the two lowest bits of the flags: 0x6 gives 2, and the bit 0x4 is left out.
    EXPECT_EQ((std::vector<std::string>{"alpha_menu best_medal=2"}), sMenuOut);

    sMenuOut.clear();
    // One number too few or too many, or an unknown command, must leave the movie's variables
    // alone.
    EXPECT_FALSE(command("GetMedal", {5}));
    EXPECT_FALSE(command("GetHighScoreEntry", {1, 1, 1}));
    EXPECT_FALSE(command("GetPlayerScoreEntry", {1, 1}));
    EXPECT_FALSE(command("SomethingElse", {1, 1}));
    EXPECT_TRUE(sMenuOut.empty());
}

// The token is written with the frame's save, as "SaveGame" is: a movie creating tokens in a loop held the
// frame for a save each.
TEST_F(SaveRecordCommandTest, CreatingATokenClearsItAndAsksForTheFramesSave)
{
    SCookingPlayerToken& token = record().tokens[7];
    // Old trophies and scores are put in first, so the checks show that a new token does not
    // inherit them.
    token.Trophies = 0xFF;
    token.challenges[3].scores[0] = 999;
    sMenuIn["token_name_register"] = gameswf::as_value("ChefWithALongName");
    sMenuIn["token_icon_index_register"] = gameswf::as_value(11);
    sMenuIn["token_number_register"] = gameswf::as_value(7);
    EXPECT_FALSE(command("CreatePlayerToken", {}));
    EXPECT_STREQ("ChefWithALongNa", token.Name);
    EXPECT_EQ(11, token.Icon);
    EXPECT_EQ(0u, token.Trophies);
    EXPECT_EQ(0, token.challenges[3].scores[0]);
    EXPECT_FALSE(saveExists()) << "nothing is written while the movie plays";
    CookingSaveGameData::SaveIfRequested();
    ASSERT_TRUE(saveExists());
    // Token 7 starts at 6272 + 7 x 552, and its name is its first field.
    EXPECT_EQ("ChefWithALongNa", std::string(storedRecord().data() + 6272 + 7 * 552));

    // A number outside the table, or none at all, creates nothing.
    const SCookingSaveRecord before = record();
    // The file is removed so that a save made without a request would show as a new one. This also
    // checks that the earlier request was used up by its save.
    std::filesystem::remove(savePath());
    // An undefined number must not be taken for 0, which would overwrite the first token.
    for (const gameswf::as_value& number : {gameswf::as_value(12), gameswf::as_value(-1), gameswf::as_value()}) {
        sMenuIn["token_number_register"] = number;
        EXPECT_FALSE(command("CreatePlayerToken", {}));
    }
    EXPECT_EQ(0, memcmp(&before, &record(), sizeof before));
    CookingSaveGameData::SaveIfRequested();
    EXPECT_FALSE(saveExists()) << "nothing created, no save asked for";
}

}  // namespace
