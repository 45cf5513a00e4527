/*
 * Checks the host version of the DVD calls against real files in a temporary folder: looking up
 * names, opening, reading and writing. A name becomes an entry number, an open file carries one
 * command block, and a queued read moves on when a status is queried. Tests therefore queue a
 * read, query the status, and then inspect what recordCompletion appended to the two global lists.
 * The sdk::dvd functions set how many queries a read takes and inject drive errors, short reads
 * and cancels. Files are looked up in the output folder before the disc folder.
 */
#include "sdk/dvd/dvd.h"
#include "sdk/dvd/dvd_host.h"

#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads are refused unless the address is aligned to 32 bytes, so the buffer itself must carry
// that alignment.
struct alignas(32) ReadBuffer {
    u8 bytes[256];
};

std::vector<std::string> gCompletions;
std::vector<s32> gResults;

// The callback receives no user pointer, so results go to globals, with the entry number telling
// which file finished. Both lists grow together, so one index fits both.
void recordCompletion(s32 result, DVDFileInfo* file)
{
    gResults.push_back(result);
    gCompletions.push_back(std::to_string(file->entryNum));
}

class DVDTest : public testing::Test {
protected:
    void SetUp() override
    {
        gCompletions.clear();
        gResults.clear();
    }

    bool open(const char* name, DVDFileInfo& file) { return DVDOpen(name, &file) != FALSE; }

    // gtest builds a new fixture object for each test, so every test starts with its own folder.
    TempDiscFolder folder;
};

TEST_F(DVDTest, NamesMatchWithoutCaseAndWithEitherSeparator)
{
    folder.write("World/Levels/MainMenu.LVL", "level");
    const s32 entry = DVDConvertPathToEntrynum("world/levels/mainmenu.lvl");
    // Usable entries start at 1: -1 means not found, and entry 0 is refused by DVDFastOpen below.
    ASSERT_GE(entry, 1);
    EXPECT_EQ(DVDConvertPathToEntrynum("WORLD\\Levels\\MAINMENU.lvl"), entry);
    EXPECT_EQ(DVDConvertPathToEntrynum("./world//levels/mainmenu.lvl"), entry);
    EXPECT_EQ(DVDConvertPathToEntrynum("world/levels/other.lvl"), -1);
    EXPECT_EQ(DVDConvertPathToEntrynum("world/levels"), -1) << "a folder is not a file";

    DVDFileInfo file;
    ASSERT_TRUE(DVDFastOpen(entry, &file));
    EXPECT_EQ(DVDGetLength(&file), 5u);
    EXPECT_TRUE(DVDClose(&file));
    EXPECT_FALSE(DVDFastOpen(0, &file));
    EXPECT_FALSE(DVDFastOpen(entry + 100, &file));
}

TEST_F(DVDTest, NamesThatWouldLeaveTheDiscAreRefusedLikeMissingFiles)
{
    TempDiscFolder::writeFile(folder.root + "/secret.txt", "outside");
    folder.write("inside.txt", "inside");
    // Both links lead to a file that exists, so the -1 for "link.txt" and "up/secret.txt" comes
    // from where they lead and not from a missing target.
    ASSERT_EQ(symlink((folder.root + "/secret.txt").c_str(), (folder.disc() + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(folder.root.c_str(), (folder.disc() + "/up").c_str()), 0);
    // "\\inside.txt" and "C:inside.txt" name a file that is on the disc once the prefix is
    // dropped, so they show that the prefix is refused and not stripped.
    const char* const escapes[] = {
        "../secret.txt", "sub/../../secret.txt", "/etc/passwd", "\\inside.txt", "C:inside.txt",
        "link.txt",      "up/secret.txt",        "..\\secret.txt", "",
    };
    for (const char* name : escapes) {
        EXPECT_EQ(DVDConvertPathToEntrynum(name), -1) << name;
        DVDFileInfo file;
        EXPECT_FALSE(DVDOpen(name, &file)) << name;
    }
    // The plain name must still resolve, or the loop above would also pass if every look-up
    // failed.
    EXPECT_GE(DVDConvertPathToEntrynum("inside.txt"), 1);
    EXPECT_EQ(DVDOpenOutputFile("../escaped.txt", "wb"), nullptr);
    EXPECT_EQ(DVDOpenOutputFile("/tmp/escaped.txt", "wb"), nullptr);
}

TEST_F(DVDTest, WrittenFilesGoToTheOutputFolderAndAreFoundFirst)
{
    folder.write("data/tweak.txt", "from the disc");
    // The folder is created in the output side as spelled here, "Data", although the disc has
    // "data".
    FILE* out = DVDOpenOutputFile("Data\\tweak.txt", "wb");
    ASSERT_NE(out, nullptr);
    fputs("written", out);
    fclose(out);
    EXPECT_EQ(TempDiscFolder::readFile(folder.out() + "/Data/tweak.txt"), "written");
    EXPECT_EQ(TempDiscFolder::readFile(folder.disc() + "/data/tweak.txt"), "from the disc");

    DVDFileInfo file;
    ASSERT_TRUE(open("DATA/TWEAK.TXT", file));
    // Seven bytes is the length of "written"; the disc's own copy has 13.
    EXPECT_EQ(DVDGetLength(&file), 7u);
    // The same folder is reused whatever the case of the name written next.
    out = DVDOpenOutputFile("data/second.txt", "wb");
    ASSERT_NE(out, nullptr);
    fclose(out);
    EXPECT_TRUE(std::filesystem::exists(folder.out() + "/Data/second.txt"));
}

TEST_F(DVDTest, ReadsCompleteOverStatusQueriesMostUrgentFirst)
{
    folder.write("slow.bin", TempDiscFolder::pattern(100));
    folder.write("urgent.bin", TempDiscFolder::pattern(64));
    DVDFileInfo slow;
    DVDFileInfo urgent;
    ASSERT_TRUE(open("slow.bin", slow));
    ASSERT_TRUE(open("urgent.bin", urgent));
    sdk::dvd::setReadLatency(2);
    ReadBuffer slowBuffer;
    ReadBuffer urgentBuffer;
    // The fill is neither zero nor the pattern's tail, so the zeros found from byte 100 on must
    // have been written by the read.
    memset(slowBuffer.bytes, 0xEE, sizeof slowBuffer.bytes);
    // Queued first but at priority 3, this read has to wait for the one at priority 0: the lower
    // number goes first.
    ASSERT_TRUE(DVDReadAsyncPrio(&slow, slowBuffer.bytes, 128, 0, recordCompletion, 3));
    ASSERT_TRUE(DVDReadAsyncPrio(&urgent, urgentBuffer.bytes, 32, 32, recordCompletion, 0));
    EXPECT_EQ(slow.cb.state, DVD_STATE_WAITING);
    EXPECT_FALSE(DVDReadAsyncPrio(&slow, slowBuffer.bytes, 32, 0, recordCompletion, 3)) << "one command per block";

    EXPECT_EQ(DVDGetCommandBlockStatus(&urgent.cb), DVD_STATE_BUSY);
    EXPECT_TRUE(gResults.empty());
    // With a latency of 2, this second query completes the urgent read. The drive still reports
    // busy because the slow read remains.
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gCompletions[0], std::to_string(urgent.entryNum));
    EXPECT_EQ(gResults[0], 32);
    // Each pattern byte equals its offset in these small files, so the read from offset 32 starts
    // with the value 32.
    EXPECT_EQ(urgentBuffer.bytes[0], 32);

    // Each query advances the remaining read, so the loop itself is what brings it to its end.
    while (DVDGetDriveStatus() != DVD_STATE_END) {
    }
    ASSERT_EQ(gResults.size(), 2u);
    // The file is padded with zeros to 32 bytes; a read past that comes back short.
    EXPECT_EQ(gResults[1], 128);
    EXPECT_EQ(slowBuffer.bytes[99], 99);
    EXPECT_EQ(slowBuffer.bytes[100], 0);
    EXPECT_EQ(slowBuffer.bytes[127], 0);
    EXPECT_EQ(DVDGetCommandBlockStatus(&slow.cb), DVD_STATE_END);

    sdk::dvd::setReadLatency(1);
    // The 100 bytes count as 128 after padding, so 64 bytes asked for at offset 96 come back as
    // 128 - 96 = 32.
    ASSERT_TRUE(DVDReadAsyncPrio(&slow, slowBuffer.bytes, 64, 96, recordCompletion, 2));
    DVDGetDriveStatus();
    EXPECT_EQ(gResults.back(), 32);
}

TEST_F(DVDTest, RefusesReadsTheDriveCannotDo)
{
    folder.write("file.bin", TempDiscFolder::pattern(256));
    DVDFileInfo file;
    ASSERT_TRUE(open("file.bin", file));
    ReadBuffer buffer;
    // Each call up to the close breaks a single rule and is otherwise valid, so its refusal can be
    // tied to that rule. The closed-file case has to come last.
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer.bytes + 1, 32, 0, nullptr, 2)) << "unaligned address";
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer.bytes, 33, 0, nullptr, 2)) << "length not a multiple of 32";
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer.bytes, 32, 2, nullptr, 2)) << "offset not a multiple of 4";
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer.bytes, 32, 0, nullptr, 4)) << "no such priority";
    DVDClose(&file);
    EXPECT_FALSE(DVDReadAsyncPrio(&file, buffer.bytes, 32, 0, nullptr, 2)) << "closed file";
    // A refused read must not leave a command in the queue.
    EXPECT_EQ(sdk::dvd::pendingReads(), 0);
}

TEST_F(DVDTest, FaultPlanDriveErrorsShortReadsAndCancels)
{
    folder.write("file.bin", TempDiscFolder::pattern(256));
    DVDFileInfo file;
    ASSERT_TRUE(open("file.bin", file));
    ReadBuffer buffer;

    // Injected errors are served in order, and either kind of status query uses one up: one
    // cover-open answer, then two for no disk. The read stays queued meanwhile, its callback is
    // not called, and the fourth query completes it.
    sdk::dvd::injectDriveError(DVD_STATE_COVER_OPEN, 1);
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 2);
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer.bytes, 64, 0, recordCompletion, 2));
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), DVD_STATE_COVER_OPEN);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), DVD_STATE_NO_DISK);
    EXPECT_TRUE(gResults.empty()) << "no progress while the drive is in trouble";
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), DVD_STATE_END);
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gResults[0], 64);

    memset(buffer.bytes, 0xEE, sizeof buffer.bytes);
    // The callback gets 32 although 64 were asked for, and the bytes from 32 on keep their 0xEE
    // fill.
    sdk::dvd::injectReadResult(32);
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer.bytes, 64, 0, recordCompletion, 2));
    DVDGetDriveStatus();
    EXPECT_EQ(gResults.back(), 32);
    EXPECT_EQ(buffer.bytes[31], 31);
    EXPECT_EQ(buffer.bytes[32], 0xEE) << "a short read delivers only its bytes";

    sdk::dvd::injectCancel();
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer.bytes, 64, 0, recordCompletion, 2));
    // A cancelled read still calls its callback, with DVD_RESULT_CANCELED in place of a byte
    // count.
    EXPECT_EQ(DVDGetCommandBlockStatus(&file.cb), DVD_STATE_CANCELED);
    EXPECT_EQ(gResults.back(), DVD_RESULT_CANCELED);

    // A count of -1 does not run out as the counts above do, so this has to be the last step: a
    // later read would make no progress.
    sdk::dvd::injectDriveError(DVD_STATE_FATAL_ERROR, -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_FATAL_ERROR);
    }
}

// A file that cannot be read when its read comes due (swapped for a folder, or cut short under the
// open file) fails the read: its zero-filled buffer would otherwise pass for the file's bytes. A file
// that has only become shorter is read as far as it now goes.
TEST_F(DVDTest, AReadThatTheFileCannotDeliverFails)
{
    folder.write("swapped.bin", TempDiscFolder::pattern(256));
    folder.write("shorter.bin", TempDiscFolder::pattern(256));
    DVDFileInfo swapped;
    DVDFileInfo shorter;
    ASSERT_TRUE(open("swapped.bin", swapped));
    ASSERT_TRUE(open("shorter.bin", shorter));
    // The file was opened before the swap, so the name still exists when the read comes due but
    // can no longer be read as a file.
    std::filesystem::remove(folder.disc() + "/swapped.bin");
    std::filesystem::create_directory(folder.disc() + "/swapped.bin");
    // The open file still has the length of 256 from when it was opened, so the read below is
    // accepted at full size.
    folder.write("shorter.bin", TempDiscFolder::pattern(40));

    ReadBuffer buffer;
    // The read is accepted here; the failure shows only at the next query, as a negative result
    // passed to the callback.
    ASSERT_TRUE(DVDReadAsyncPrio(&swapped, buffer.bytes, 256, 0, recordCompletion, 2));
    DVDGetDriveStatus();
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(gResults[0], DVD_RESULT_FATAL_ERROR);

    ASSERT_TRUE(DVDReadAsyncPrio(&shorter, buffer.bytes, 256, 0, recordCompletion, 2));
    DVDGetDriveStatus();
    ASSERT_EQ(gResults.size(), 2u);
    EXPECT_EQ(gResults[1], 64) << "40 bytes, padded to 32";
    EXPECT_EQ(buffer.bytes[39], 39);
    EXPECT_EQ(buffer.bytes[40], 0);
}

// One entry per file: names that differ in case alone are two files of the host folder, and a look-up
// of the one never points the entry of the other at it (the game keeps entry numbers and reopens by them).
TEST_F(DVDTest, FilesWhoseNamesDifferInCaseKeepTheirOwnEntries)
{
    // The lengths differ, 10 and 5, so the length alone tells which file an entry opens. The host
    // file system must distinguish case, or the second write would replace the first file.
    folder.write("art/Floor.tex", "upper case");
    folder.write("art/floor.tex", "lower");
    const s32 upper = DVDConvertPathToEntrynum("art/Floor.tex");
    const s32 lower = DVDConvertPathToEntrynum("art/floor.tex");
    ASSERT_GE(upper, 1);
    ASSERT_GE(lower, 1);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(DVDConvertPathToEntrynum("art/Floor.tex"), upper);

    DVDFileInfo file;
    // Opening by number after both look-ups shows that finding floor.tex did not redirect this
    // entry.
    ASSERT_TRUE(DVDFastOpen(upper, &file));
    EXPECT_EQ(DVDGetLength(&file), 10u);
    ReadBuffer buffer;
    ASSERT_TRUE(DVDReadAsyncPrio(&file, buffer.bytes, 32, 0, recordCompletion, 2));
    DVDGetDriveStatus();
    ASSERT_EQ(gResults.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.bytes), 10), "upper case");
    DVDClose(&file);
}

TEST_F(DVDTest, DumpingTheQueueCancelsOnlyReadsNotStarted)
{
    folder.write("a.bin", TempDiscFolder::pattern(64));
    folder.write("b.bin", TempDiscFolder::pattern(64));
    DVDFileInfo a;
    DVDFileInfo b;
    ASSERT_TRUE(open("a.bin", a));
    ASSERT_TRUE(open("b.bin", b));
    // Three queries per read keep the first one in progress while the queue is dumped: the query
    // below starts it and two more finish it.
    sdk::dvd::setReadLatency(3);
    ReadBuffer first;
    ReadBuffer second;
    ASSERT_TRUE(DVDReadAsyncPrio(&a, first.bytes, 32, 0, recordCompletion, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&b, second.bytes, 32, 0, recordCompletion, 2));
    EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_BUSY);
    DVDDumpWaitingQueue();
    // The waiting read is cancelled at once, without a status query, and only the started one
    // still counts as pending.
    EXPECT_EQ(b.cb.state, DVD_STATE_CANCELED);
    EXPECT_EQ(sdk::dvd::pendingReads(), 1);
    DVDGetDriveStatus();
    DVDGetDriveStatus();
    // The single result belongs to the first read: dumping the queue does not call the callback of
    // the read it cancels, unlike an injected cancel.
    EXPECT_EQ(gResults.size(), 1u);
    EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_END);
}

}  // namespace
