/*
 * Checks how a file name becomes an SFileInfo: where the data lies, how large it is and how it is
 * packed. A name passes through setName and then getFileInfo, which asks the registered hooks in
 * order and takes the first answer. Some cases register hooks by hand, others let
 * CGameBase::initFileSystem choose them from what the disc folder holds, so files must be written
 * before that call. The hook list, the switches and the embedded table are globals that the cases
 * share.
 */
#include "foundation/archives/pod.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/loading_progress.h"
#include "foundation/streams/memory_stream.h"
#include "game/game_base.h"
#include "game/level_indicator.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tests/foundation/archive_test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// gtest builds a new fixture for each case, so each starts with its own TempDiscFolder; the
// globals have to be put back by hand.
class FileLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        restoreSwitches();
        // Mounting the art archive would bring up the start-up pictures, which need the renderer.
        setArtMountedCallback(nullptr);
    }

    void TearDown() override
    {
        restoreSwitches();
        registerLoadingScreenCallbacks();
    }

    // Runs before and after each case. Hooks left behind would answer lookups of the next case and
    // count towards the limit that SixthHookStops checks.
    static void restoreSwitches()
    {
        resetGetFileInfoHooks();
        gUseStagingArea = false;
        gUsePods = false;
        gCompressedStagingArea = false;
        gShouldNotHitTheDisk = false;
        pEmbeddedFileTable = nullptr;
        numEmbeddedFiles = 0;
    }

    // Returns false both when setName refuses the name and when the lookup finds nothing. The info
    // is cleared first, so no field of an earlier lookup can pass for a new result.
    static bool lookUp(const char* name, SFileInfo& info)
    {
        info = SFileInfo();
        return info.setName(nullptr, name) && getFileInfo(&info);
    }

    // Builds a 12-byte header followed by the packed bytes: the magic with its zero, a two-byte
    // word that must be zero, the compression type and the logical size, both low byte first.
    // Compression 8 with size 1000 ends the header with 08 00 E8 03 00 00.
    static std::string kvz(int compression, u32 logical, const std::string& packed, u8 reserved = 0)
    {
        // The explicit length keeps the zero byte, at which a plain C string would end.
        std::string bytes("kvz\0", 4);
        bytes += static_cast<char>(reserved);
        bytes += '\0';
        bytes += static_cast<char>(compression & 0xFF);
        bytes += static_cast<char>(compression >> 8);
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((logical >> (8 * i)) & 0xFF);
        }
        return bytes + packed;
    }

    TempDiscFolder folder;
};

TEST_F(FileLookupTest, DiscHookResolvesWholeFiles)
{
    folder.write("a/b.txt", "hello");
    SFileInfo info;
    info.embeddedIndex = 77;
    ASSERT_TRUE(info.setName(nullptr, "a\\b.txt"));
    ASSERT_TRUE(getLocalFileInfo(&info));
    EXPECT_STREQ(info.resolvedPath, "a/b.txt");
    EXPECT_EQ(info.physicalSize, 5);
    EXPECT_EQ(info.logicalSize, 5);
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.sourceKind, kSourceDisc);
    EXPECT_GE(info.discEntryNum, 1);
    EXPECT_EQ(info.embeddedIndex, 77) << "the disc hook leaves it alone";
    EXPECT_FALSE(lookUp("a\\missing.txt", info));
    EXPECT_FALSE(lookUp("", info));
}

TEST_F(FileLookupTest, EscapeAttemptIsRefusedLikeAMissingFile)
{
    // The file really exists in the root folder, so a failed lookup means the name was refused and
    // not that nothing was there.
    TempDiscFolder::writeFile(folder.root + "/secret.txt", "outside");
    SFileInfo info;
    for (const char* name : {"..\\secret.txt", "a\\..\\..\\secret.txt", "\\secret.txt", "C:..\\secret.txt"}) {
        EXPECT_FALSE(lookUp(name, info)) << name;
        CInStreamFile file;
        EXPECT_EQ(file.open(name, kFileModeBinary), 0) << name;
    }
}

TEST_F(FileLookupTest, HooksAreAskedInOrderAndTheFirstAnswerWins)
{
    // Static because the hooks are plain function pointers: their lambdas cannot capture a local.
    // It is cleared because a static outlives one run of the case.
    static std::vector<int> asked;
    asked.clear();
    auto first = [](SFileInfo*) {
        asked.push_back(1);
        return false;
    };
    auto second = [](SFileInfo* info) {
        asked.push_back(2);
        info->physicalSize = 9;
        info->compressionType = 0;
        return true;
    };
    auto third = [](SFileInfo*) {
        asked.push_back(3);
        return true;
    };
    addGetFileInfoHook(first);
    addGetFileInfoHook(second);
    addGetFileInfoHook(third);
    SFileInfo info;
    ASSERT_TRUE(lookUp("anything", info));
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(info.logicalSize, 9) << "plain data: the logical size is the physical size";

    removeGetFileInfoHook(second);
    // Removing a hook that is no longer registered must change nothing, which the count of 2 at
    // the end confirms.
    removeGetFileInfoHook(second);
    asked.clear();
    ASSERT_TRUE(lookUp("anything", info));
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));
    EXPECT_EQ(getFileInfoHookCount, 2);
}

TEST_F(FileLookupTest, SixthHookStops)
{
    auto addSix = [] {
        for (int i = 0; i < 6; ++i) {
            // The same function is added each time, so repeats are not merged: five fit and the
            // sixth ends the program.
            addGetFileInfoHook(getLocalFileInfo);
        }
    };
    EXPECT_EXIT(addSix(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "addGetFileInfoHook - too many!");
}

TEST_F(FileLookupTest, StartUpOrderEmbeddedThenStagingThenDisc)
{
    // Both marker files are empty, as their presence alone turns the switches on.
    folder.write(kStagingYes, "");
    folder.write("skipmip.yes", "");
    folder.write("art/x.tex", "disc copy");
    folder.write("editdata/staging/wii/art/x.tex", "staged");
    folder.write("editdata/staging/common/ui/y.tex", "common");
    folder.write("art/only_on_disc.tex", "loose");
    static const char kEmbedded[] = "embedded bytes";
    // 14 is the length of the text without its terminator.
    static const SEmbeddedFile table[] = {SEmbeddedFile("art\\nohome.tex", kEmbedded, -1, 14, 0)};
    pEmbeddedFileTable = table;
    numEmbeddedFiles = 1;
    // Cleared first, so that the true expected below can only come from the start-up finding
    // skipmip.yes.
    gForceSkipFirstMIP = false;

    CGameBase::initFileSystem();
    EXPECT_TRUE(gUseStagingArea);
    EXPECT_FALSE(gUsePods);
    EXPECT_TRUE(gForceSkipFirstMIP);
    // One hook each for embedded files, staging and disc; with staging on, the archives are not
    // used.
    ASSERT_EQ(getFileInfoHookCount, 3);

    SFileInfo info;
    ASSERT_TRUE(lookUp("ART\\NOHOME.TEX", info));
    EXPECT_EQ(info.sourceKind, kSourceEmbedded);
    EXPECT_EQ(info.physicalSize, 14);
    CInStreamMemory memory;
    ASSERT_TRUE(getEmbeddedFile(&info, &memory));
    EXPECT_EQ(memory.getCharAt(0), 'e');
    CInStreamFile embedded("art\\nohome.tex", kFileModeBinary);
    // The buffer is larger than the 14 bytes and zero-filled, so what was read ends up terminated.
    char bytes[16] = {};
    EXPECT_EQ(embedded.read(bytes, sizeof bytes), 14);
    EXPECT_STREQ(bytes, kEmbedded);

    // This texture exists both staged and loose on the disc, and the staged copy must win. The
    // next two names exist in one place only and show the lookup moving on.
    ASSERT_TRUE(lookUp("Art\\X.tex", info));
    EXPECT_STREQ(info.resolvedPath, "editdata/staging/wii/art/x.tex");
    EXPECT_STREQ(info.lookupName, "Art\\X.tex") << "the name asked for is kept";
    ASSERT_TRUE(lookUp("ui\\y.tex", info));
    EXPECT_STREQ(info.resolvedPath, "editdata/staging/common/ui/y.tex");
    ASSERT_TRUE(lookUp("art\\only_on_disc.tex", info));
    EXPECT_STREQ(info.resolvedPath, "art/only_on_disc.tex");
    EXPECT_EQ(info.logicalSize, 5);

    COutStreamCount report;
    getEmbeddedMemoryUsageReport(report, true);
    // Only the length is compared, not the text. The total is 0.0K because 14 bytes round down to
    // nothing at one decimal.
    EXPECT_EQ(report.getLength(),
              static_cast<int>(strlen("art\\nohome.tex: logical size = 14, physical size = 14, compression type = 0\n"
                                      "TOTAL: 1 files, 0.0K (Static Memory)\n")));
}

TEST_F(FileLookupTest, WithoutStagingTheDiscIsAskedAfterTheArchives)
{
    folder.write("art/x.tex", "disc copy");
    folder.write("art/y.tex", "disc copy");
    // A staged copy without the marker file: it must be ignored, so x.tex comes from the disc.
    folder.write("editdata/staging/wii/art/x.tex", "staged");
    // The archives the start-up cannot do without; the art archive holds one of the two textures.
    writeStartupDisc(folder, {{"art\\y.tex", "archived"}});
    CGameBase::initFileSystem();
    EXPECT_FALSE(gUseStagingArea);
    EXPECT_TRUE(gUsePods);
    SFileInfo info;
    ASSERT_TRUE(lookUp("art\\x.tex", info));
    EXPECT_STREQ(info.resolvedPath, "art/x.tex");
    // y.tex is both loose and archived. The archive answers first, and the resolved path is then
    // that of the archive.
    ASSERT_TRUE(lookUp("art\\y.tex", info));
    EXPECT_STREQ(info.resolvedPath, "WIIART.POD");
    // The fixture's TearDown does not close the archives the start-up mounted, so the case does
    // it.
    gPod->kill();
}

TEST_F(FileLookupTest, WrappedStagingFiles)
{
    gCompressedStagingArea = true;
    addGetFileInfoHook(getStagingAreaFileInfo);
    // In turn: a good header, a non-zero reserved word, a size too large for an int, an unpacked
    // file whose header claims 99 bytes, and a file shorter than the 12-byte header.
    folder.write("editdata/staging/wii/tex/a.tex.kvz", kvz(8, 1000, "PACKEDDATA"));
    folder.write("editdata/staging/wii/tex/b.tex.kvz", kvz(8, 1000, "PACKEDDATA", 1));
    folder.write("editdata/staging/wii/tex/c.tex.kvz", kvz(8, 0x80000000u, "PACKEDDATA"));
    folder.write("editdata/staging/wii/tex/d.tex.kvz", kvz(0, 99, "PLAIN"));
    folder.write("editdata/staging/wii/tex/short.tex.kvz", std::string("kvz\0\0", 5));

    SFileInfo info;
    ASSERT_TRUE(lookUp("tex\\a.tex", info));
    EXPECT_EQ(info.compressionType, 8);
    EXPECT_EQ(info.logicalSize, 1000);
    // The file holds 22 bytes: the 12 of the header, which the offset skips, and the 10 that are
    // packed.
    EXPECT_EQ(info.physicalSize, 10);
    EXPECT_EQ(info.offset, 12);
    EXPECT_STREQ(info.lookupName, "tex\\a.tex");

    for (const char* rejected : {"tex\\b.tex", "tex\\short.tex"}) {
        EXPECT_FALSE(lookUp(rejected, info)) << rejected;
        EXPECT_STREQ(info.lookupName, rejected) << "the lookup name comes back without \".kvz\"";
    }

    // Only the magic and the zero word refuse a header: a plain file keeps its stored size whatever
    // the header claims, and a size beyond an int reads as unknown.
    ASSERT_TRUE(lookUp("tex\\d.tex", info));
    EXPECT_EQ(info.compressionType, 0);
    EXPECT_EQ(info.logicalSize, 5);
    EXPECT_EQ(info.physicalSize, 5);
    ASSERT_TRUE(lookUp("tex\\c.tex", info));
    // 0x80000000 turns negative as an int. The file still opens, but no memory stream can be made
    // for a size that is unknown.
    EXPECT_LT(info.logicalSize, 0);
    CInStreamFile huge;
    ASSERT_EQ(huge.open(info, kFileModeBinary), 1);
    EXPECT_EQ(MakeMemoryStream(huge), nullptr);

    // Packed data can be read as stored; the size stays the logical one.
    CInStreamFile file;
    ASSERT_TRUE(lookUp("tex\\a.tex", info));
    ASSERT_EQ(file.open(info, kFileModeStored), 1);
    EXPECT_EQ(file.getFileSize(), 1000);
    char stored[16] = {};
    // Asks for 16 bytes and gets the 10 stored ones; the zeros left in the buffer terminate them.
    EXPECT_EQ(file.read(stored, sizeof stored), 10);
    EXPECT_STREQ(stored, "PACKEDDATA");
}

}  // namespace
