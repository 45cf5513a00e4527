/*
 * Drives the NAND calls against a temporary host folder and checks both the returned codes and
 * what then lies on disk. The fixture resets the shared state, sets the root inside that folder
 * and makes the home directory current, in that order, so plain names land in the home directory.
 * Tests create a file first and then fill it through open, write and close, because the bytes
 * reach the host only at the close. Quotas and injected faults live in the same shared state,
 * which is why it is reset again after each test.
 */
#include "sdk/nand/nand.h"
#include "sdk/nand/nand_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

class NandTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::nand::reset();
        // A failed ASSERT here keeps the test body from running, so no test works without its own
        // root.
        ASSERT_TRUE(sdk::nand::setRoot((folder.root + "/nand").c_str()));
        ASSERT_EQ(NAND_RESULT_OK, NANDChangeDir(sdk::nand::homeDir()));
    }

    void TearDown() override { sdk::nand::reset(); }

    static std::string onHost(const char* name) { return sdk::nand::hostPath(name); }

    // Fills a file that must already exist; a missing one returns the error of NANDOpen. The
    // handle is closed even when the write fails, and a write error wins over the result of the
    // close. The number of bytes written is not reported.
    static s32 writeWhole(const char* name, const std::string& bytes)
    {
        NANDFileInfo info;
        s32 result = NANDOpen(name, &info, NAND_ACCESS_RW);
        if (result != NAND_RESULT_OK) {
            return result;
        }
        result = NANDWrite(&info, bytes.data(), static_cast<u32>(bytes.size()));
        const s32 closed = NANDClose(&info);
        return result < 0 ? result : closed;
    }

    TempDiscFolder folder;
};

TEST_F(NandTest, WritesReachTheFolderWhole)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("save.dat", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_EXISTS, NANDCreate("save.dat", 0x34, 0));
    ASSERT_EQ(NAND_RESULT_OK, writeWhole("save.dat", "old contents"));

    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("save.dat", &info, NAND_ACCESS_RW));
    // Opening for writing does not truncate: three bytes at position 0 turn "old contents" into
    // "new contents", and the length stays 12.
    ASSERT_EQ(3, NANDWrite(&info, "new", 3));
    // Until the file is closed the flash memory still holds the old contents.
    EXPECT_EQ("old contents", TempDiscFolder::readFile(onHost("save.dat")));
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));
    EXPECT_EQ("new contents", TempDiscFolder::readFile(onHost("save.dat")));

    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("save.dat", &info, NAND_ACCESS_READ));
    u32 length = 0;
    EXPECT_EQ(NAND_RESULT_OK, NANDGetLength(&info, &length));
    EXPECT_EQ(12u, length);
    EXPECT_EQ(4, NANDSeek(&info, 4, NAND_SEEK_SET));
    char text[16] = {};
    // From position 4 only 12 - 4 = 8 bytes are left, so a request for 16 returns 8. The zeroed
    // buffer supplies the terminator that the string comparison needs.
    EXPECT_EQ(8, NANDRead(&info, text, sizeof(text)));
    EXPECT_STREQ("contents", text);
    EXPECT_EQ(NAND_RESULT_ACCESS, NANDWrite(&info, "x", 1));
    // 13 is one past the length of 12 and is refused.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDSeek(&info, 13, NAND_SEEK_SET));
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
    EXPECT_EQ(0, sdk::nand::openFileCount());

    EXPECT_EQ(NAND_RESULT_OK, NANDDelete("save.dat"));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDDelete("save.dat"));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDOpen("save.dat", &info, NAND_ACCESS_RW));
}

TEST_F(NandTest, NamesStayInsideTheFolder)
{
    // Two names climb out through "..", one has an empty part between slashes, one is empty and
    // one is too long. Each must give an empty host path as well as an error from NANDCreate.
    const char* const bad[] = {"../escape", "/title/../../escape", "a//b", "",
                               "a-name-that-is-far-too-long-for-the-flash-memory-of-the-console-xx"};
    for (const char* name : bad) {
        EXPECT_EQ(NAND_RESULT_INVALID, NANDCreate(name, 0x34, 0)) << name;
        EXPECT_EQ("", sdk::nand::hostPath(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.root + "/escape"));
}

TEST_F(NandTest, QuotaLimitsBlocksAndFilesOfTheHomeDirectory)
{
    sdk::nand::setQuota(2, 2);
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("a", 0x34, 0));
    // One byte more than a block takes a second block, which uses up the quota of 2 blocks. The
    // empty file "b" then adds no block but is the second and last file allowed.
    ASSERT_EQ(NAND_RESULT_OK, writeWhole("a", std::string(NAND_BLOCK_SIZE + 1, 'a')));
    EXPECT_EQ(2u, sdk::nand::usedBlocks());
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("b", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_MAXFILES, NANDCreate("c", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, writeWhole("b", "x"));
    // The refused write leaves nothing behind: the host file still has length 0.
    EXPECT_EQ(0u, std::filesystem::file_size(onHost("b")));

    u32 answer = 0;
    // Asks whether one more block and one more file would fit. The call itself succeeds, and the
    // reasons against come back as flags in the answer, here both at once.
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(1, 1, &answer));
    EXPECT_EQ(static_cast<u32>(NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_HOME_NO_INODES), answer);
    ASSERT_EQ(NAND_RESULT_OK, NANDCheck(0, 0, &answer));
    EXPECT_EQ(0u, answer);

    // "/tmp" is outside the quota; moving a file home counts it, replacing one gives the old one back.
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("/tmp/a", 0x34, 0));
    ASSERT_EQ(NAND_RESULT_OK, writeWhole("/tmp/a", "small"));
    // The home directory already holds "a" and "b", its full 2 files. Moving in another "a"
    // replaces the old one, so the count stays at 2, while "c" would be a third file and is
    // refused.
    ASSERT_EQ(NAND_RESULT_OK, NANDMove("/tmp/a", sdk::nand::homeDir()));
    EXPECT_EQ("small", TempDiscFolder::readFile(onHost("a")));
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("/tmp/c", 0x34, 0));
    EXPECT_EQ(NAND_RESULT_MAXFILES, NANDMove("/tmp/c", sdk::nand::homeDir()));
}

// What stands in a file's place and is no plain file (a folder, a FIFO, a link to a device) is neither
// read as a missing file nor replaced: every call on it is refused, and it is left as it was.
TEST_F(NandTest, WhatIsNoPlainFileIsRefusedAndLeftInPlace)
{
    const std::string fifo = onHost("fifo.sav");
    const std::string device = onHost("device.sav");
    const std::string folderInTheWay = onHost("folder.sav");
    // A plain blocking open of a FIFO for reading waits for a writer, so a regression here may
    // show as a hanging test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", device);
    std::filesystem::create_directory(folderInTheWay);
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {{"fifo.sav", "it is not a plain file"}, {"device.sav", "it is not a plain file"},
                 {"folder.sav", "Is a directory"}};
    for (const auto& entry : cases) {
        const char* const name = entry.name;
        NANDFileInfo info;
        // The message of the open is captured alone because it is compared whole. The second
        // capture only keeps the output of the later calls out of the test log.
        testing::internal::CaptureStderr();
        EXPECT_EQ(NAND_RESULT_ACCESS, NANDOpen(name, &info, NAND_ACCESS_READ)) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Sizzlebrook: flash memory: cannot open \"" + onHost(name) + "\": " + entry.reason + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(NAND_RESULT_ACCESS, NANDDelete(name)) << name;
        const std::string temporary = std::string("/tmp/") + name;
        // The source of the move is a proper file with the same name, so the refusal can only come
        // from what stands at the target.
        ASSERT_EQ(NAND_RESULT_OK, NANDCreate(temporary.c_str(), 0x34, 0)) << name;
        EXPECT_EQ(NAND_RESULT_ACCESS, NANDMove(temporary.c_str(), sdk::nand::homeDir())) << name;
        testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // is_symlink looks at the link itself, so this shows that the link was not replaced by a file.
    EXPECT_TRUE(std::filesystem::is_symlink(device));
    EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay));
}

TEST_F(NandTest, FaultPlanReplacesResultsAndSpoilsReads)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("f", 0x34, 0));
    ASSERT_EQ(NAND_RESULT_OK, writeWhole("f", "0123456789"));

    // The 1 is the number of opens let through first: the next open works, the one after it
    // returns NAND_RESULT_BUSY, and the third works again.
    sdk::nand::injectResult(sdk::nand::kCallOpen, NAND_RESULT_BUSY, 1);
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &info, NAND_ACCESS_READ));
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));
    EXPECT_EQ(NAND_RESULT_BUSY, NANDOpen("f", &info, NAND_ACCESS_READ));
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("f", &info, NAND_ACCESS_READ));

    // Both faults hit the next read. It returns 4 of the 10 bytes asked for, with the byte at
    // offset 1 changed from '1' to '1' ^ 0xFF. The position moves on by 4 only, so the second read
    // gets the remaining 6 bytes, starting at '4'.
    sdk::nand::injectShortRead(4);
    sdk::nand::injectCorruption(1, 0xFF);
    char bytes[16] = {};
    EXPECT_EQ(4, NANDRead(&info, bytes, 10));
    EXPECT_EQ('0', bytes[0]);
    EXPECT_EQ(static_cast<char>('1' ^ 0xFF), bytes[1]);
    EXPECT_EQ(6, NANDRead(&info, bytes, 10));
    EXPECT_EQ('4', bytes[0]);
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));

    sdk::nand::injectCheckAnswer(NAND_CHECK_SYS_NO_SPACE);
    u32 answer = 0;
    EXPECT_EQ(NAND_RESULT_OK, NANDCheck(0, 0, &answer));
    EXPECT_EQ(static_cast<u32>(NAND_CHECK_SYS_NO_SPACE), answer);
    // One open comes from writeWhole and three from this test; the one that was answered with
    // NAND_RESULT_BUSY counts too.
    EXPECT_EQ(4, sdk::nand::callCount(sdk::nand::kCallOpen));
}

}  // namespace
