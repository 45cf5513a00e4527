/*
 * Exercises the save container and the flash memory layer below it, with a host folder standing in
 * for the console's NAND. The basic path runs from a pattern record, sealed into the image of the
 * one global container, through a store to a file, and back through a load, whose checks decide
 * whether the image is valid. Around that path the tests damage files, limit space and inject
 * results, then compare the returned status, the image and the file left on the host. Clock and
 * access switches stay set and must be put back.
 */
#include "platform/save/save_game.h"

#include "foundation/files/file_info.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/big_endian.h"
#include "foundation/streams/memory_stream.h"
#include "game/game.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_banner.h"
#include "platform/time/frame_time.h"
#include "sdk/nand/nand_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tests/support/flash_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRecordSize = 12896;

// The container is a global, so its image and flags carry over from one test to the next. A test
// that depends on them has to set them itself, by writing a record, loading or assigning a new
// object.
CSaveGameFileData& save()
{
    return gSaveGames[0];
}

class SaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(useFreshFlashMemory(folder.root + "/nand"));
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
    }

    void TearDown() override
    {
        sdk::nand::reset();
        resetGetFileInfoHooks();
    }

    std::string hostFile(const char* name) const
    {
        return folder.root + "/nand" + sdk::nand::homeDir() + "/" + name;
    }

    std::string savedFile() const { return TempDiscFolder::readFile(hostFile("save0000.sav")); }

    // Seals a record of the pattern bytes into the container.
    static void writeRecord(int size, const char* longText = "")
    {
        const std::string record = TempDiscFolder::pattern(size);
        CSaveGameOutStream out = save().lockForWriting(0.0f, longText, "");
        ASSERT_TRUE(out.ok());
        ASSERT_EQ(size, out.write(record.data(), size));
        out.close();
    }

    // The bool from save().store() is expected to be true even when the device refuses; the
    // outcome is in status. Starting at -99, which no test expects, makes a status that was not
    // written show up as a mismatch.
    static int store(int createBanner)
    {
        int status = -99;
        EXPECT_TRUE(save().store(0, createBanner, status));
        return status;
    }

    // Two answers come back: status for errors, loaded for whether a usable save was read. A
    // missing file gives status 0 with loaded false, so neither value is enough alone.
    static int load(bool& loaded)
    {
        int status = -99;
        loaded = save().load(0, status);
        return status;
    }

    TempDiscFolder folder;
};

TEST(SaveChecksum, MatchesTheCheckValue)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    // Feeding the nine digits in two parts shows that the running value carries over between
    // calls.
    crc.update("1234", 4);
    crc.update("56789", 5);
    crc.end();
    EXPECT_EQ(0x89A1897Fu, crc.crc);
}

TEST(NandErrors, MapToStorageCodes)
{
    struct Case {
        int result;
        int code;
    };
    // Results without a code of their own map to 0; the operations report them as kStorageErrorFailed
    // (see InjectedNandResultsReachTheCaller).
    const Case cases[] = {
        {0, 0},   {5, 0},     {-12, 0}, {-6, 0},  {-3, -6},  {-5, -7},  {-15, -7},  {-9, -3},
        {-11, -11}, {-1, 0},  {-2, 0},  {-8, 0},  {-10, 0},  {-13, 0},  {-14, 0},   {-64, 0}, {-128, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, checkNandErrors(c.result)) << c.result;
    }
}

TEST(NandErrorsDeathTest, UnknownAndDamagedStopTheGame)
{
    // EXPECT_EXIT runs the call in a child process and matches the text against its stderr, so the
    // fatal exit does not end the test run.
    EXPECT_EXIT(checkNandErrors(-7), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Unknown NAND error code -7");
    EXPECT_EXIT(checkNandErrors(-4), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "The Wii system memory has been damaged");
}

TEST(StorageDevice, TextsAndSizes)
{
    struct Case {
        int bytes;
        const char* text;
    };
    // Sizes are rounded up to blocks of 131072 bytes with a minimum of one: 0 bytes still reads as
    // 1 block, and one byte over, 131073, makes 2.
    const Case cases[] = {{0, "1 block"}, {1, "1 block"}, {131072, "1 block"}, {131073, "2 blocks"}};
    for (const Case& c : cases) {
        char out[kStorageDeviceTextSize];
        getStorageDeviceSizeString(0, c.bytes, out, sizeof(out));
        EXPECT_STREQ(c.text, out) << c.bytes;
    }
    char name[kStorageDeviceTextSize];
    getStorageDeviceDisplayName(0, name);
    EXPECT_STREQ("Internal Flash Memory", name);
    EXPECT_STREQ("Deleting. Do not turn off the power.",
                 getStorageDeviceMessageString(kStorageMessageDeleting, 0));
}

TEST_F(SaveTest, SealedImageHasFencesPaddingAndChecksum)
{
    // The large record goes first, so the zero check after the 13-byte one also proves that the
    // bytes left by the larger record were cleared.
    const int sizes[] = {kRecordSize, 13};
    for (int size : sizes) {
        writeRecord(size, std::string(200, 'x').c_str());
        const u8* image = save().image;
        // The record starts at 208 and is padded to a multiple of 4 before the closing fence. For
        // 13 bytes that is 208 + 16 = 224, with zeros at 221 to 223; for 12896 it is 13104, with
        // no padding.
        const int fence = 208 + ((size + 3) & ~3);
        for (int i = 208 + size; i < fence; ++i) {
            EXPECT_EQ(0, image[i]) << size;
        }
        EXPECT_EQ(0, memcmp(image + fence, CSaveGameFileData::kUserDataFence, 16)) << size;
        for (int i = fence + 16; i < CSaveGameFileData::kImageSize; ++i) {
            ASSERT_EQ(0, image[i]) << size << " at " << i;
        }
        EXPECT_EQ(0, memcmp(image + 192, CSaveGameFileData::kUserDataFence, 16));
        // Header numbers are big-endian: the version 8 at 16, the header's own size 208 at 20 and
        // the checksum at 188. The opening fence fills 192 to 207, right before the record.
        EXPECT_EQ(8u, readBigEndian32(image + 16));
        EXPECT_EQ(208u, readBigEndian32(image + 20));
        EXPECT_EQ(save().computeCrc(), readBigEndian32(image + 188));
        // The long text has 128 bytes from offset 28. The 200 characters passed in are cut to 127,
        // which leaves offset 155 for the terminating zero.
        EXPECT_EQ(std::string(127, 'x'), save().longText);
        EXPECT_EQ('x', static_cast<char>(image[28 + 126]));
        EXPECT_EQ(0, image[28 + 127]);
    }
    EXPECT_EQ(13104, 208 + kRecordSize);
}

TEST_F(SaveTest, RoundTripIsByteForByte)
{
    writeRecord(kRecordSize);
    EXPECT_EQ(kSaveStatusWritten, store(1));

    const std::string file = savedFile();
    ASSERT_EQ(18944u, file.size());
    EXPECT_EQ(16384u, readBigEndian32(file.data() + kFileHeaderLengthOffset));
    EXPECT_EQ(0, memcmp(file.data() + kFileHeaderSize, save().image, CSaveGameFileData::kImageSize));
    EXPECT_EQ(static_cast<uintmax_t>(kBannerFileSize), std::filesystem::file_size(hostFile("banner.bin")));
    EXPECT_EQ(29344, kBannerFileSize);

    std::vector<u8> written(save().image, save().image + CSaveGameFileData::kImageSize);
    // The container is replaced by an empty one after its image has been copied, so what is
    // compared below must have come from the file.
    save() = CSaveGameFileData();
    bool loaded = false;
    EXPECT_EQ(0, load(loaded));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(save().isValid());
    EXPECT_EQ(0, memcmp(written.data(), save().image, written.size()));

    int error = -1;
    CSaveGameInStream in = save().lockForReading(error);
    EXPECT_EQ(0, error);
    // Reading starts at 208, just past the image header, so the caller sees the record from its
    // first byte. After close the stream is no longer usable and ok() turns false.
    EXPECT_EQ(208, in.tell());
    std::string record(kRecordSize, '\0');
    EXPECT_EQ(kRecordSize, in.read(record.data(), kRecordSize));
    EXPECT_EQ(TempDiscFolder::pattern(kRecordSize), record);
    EXPECT_EQ(1, in.close());
    EXPECT_FALSE(in.ok());
}

TEST_F(SaveTest, DamagedImagesAreRejected)
{
    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    const std::string good = savedFile();

    // One byte anywhere, even in the zero tail, fails the checksum and clears the valid bit.
    std::string bad = good;
    // Byte 16000 lies behind the closing fence, which ends at 13104 + 16 = 13120, so only the
    // checksum can notice the change.
    bad[kFileHeaderSize + 16000] ^= 0x01;
    TempDiscFolder::writeFile(hostFile("save0000.sav"), bad);
    // Set by hand so that the cleared bit below can only be the work of the load.
    save().flags |= CSaveGameFileData::kFlagValid;
    bool loaded = true;
    EXPECT_EQ(kSaveStatusInvalidImage, load(loaded));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(save().isValid());

    // The same through a read that flips a bit on its way from the flash memory.
    TempDiscFolder::writeFile(hostFile("save0000.sav"), good);
    sdk::nand::injectCorruption(100, 0x80, 1);
    EXPECT_EQ(kSaveStatusInvalidImage, load(loaded));
    EXPECT_FALSE(loaded);

    // A wrong identifier, version, header size or fence is refused before the checksum: the valid bit
    // stays as it was.
    struct Case {
        int offset;
        u8 value;
    };
    // Offset 3 hits the identifier, 19 the low byte of the big-endian version (8 becomes 7), 23
    // that of the header size (208 becomes 200) and 195 the fence that starts at 192.
    const Case cases[] = {{3, 0x00}, {19, 7}, {23, 200}, {195, 0x00}};
    for (const Case& c : cases) {
        // Only the image in memory is changed, so loading the good file again repairs it and sets
        // the valid bit before each case.
        ASSERT_EQ(0, load(loaded));
        ASSERT_TRUE(save().isValid());
        save().image[c.offset] = c.value;
        int error = 0;
        CSaveGameInStream in = save().lockForReading(error);
        EXPECT_EQ(kSaveStatusInvalidImage, error) << c.offset;
        EXPECT_FALSE(in.ok());
        EXPECT_TRUE(save().isValid()) << c.offset;
    }
}

// The console shows only its dialog for a damaged save; the user at the host is told which file and why.
TEST_F(SaveTest, ADamagedSaveFileIsNamedWithWhyItCannotBeUsed)
{
    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    const std::string good = savedFile();
    struct Case {
        const char* label;
        std::string bytes;
        const char* why;
    };
    std::string flipped = good;
    // Byte 9000 is inside the record, so the header fields stay right and only the checksum fails.
    // The changed version breaks the checksum too, but the message names the version because that
    // check comes first.
    flipped[kFileHeaderSize + 9000] ^= 0x10;
    std::string version = good;
    version[kFileHeaderSize + 19] = 7;
    const Case cases[] = {
        {"halved", good.substr(0, good.size() / 2), "the file is 9472 bytes where a save is 18944"},
        {"emptied", "", "the file is empty"},
        {"zeroed", std::string(good.size(), '\0'), "it is not a save of this game (its header lacks the game's mark)"},
        {"a byte flipped", flipped, "its checksum does not match its contents"},
        {"another version", version, "its header is version 7 of 208 bytes, not version 8 of 208"},
    };
    for (const Case& c : cases) {
        TempDiscFolder::writeFile(hostFile("save0000.sav"), c.bytes);
        testing::internal::CaptureStderr();
        bool loaded = true;
        EXPECT_EQ(kSaveStatusInvalidImage, load(loaded)) << c.label;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ("Sizzlebrook: flash memory: \"" + hostFile("save0000.sav") + "\" is damaged: " + c.why + "\n", said)
            << c.label;
        EXPECT_EQ(c.bytes, savedFile()) << c.label;
    }
}

TEST_F(SaveTest, FullFlashMemoryKeepsTheOldSave)
{
    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    const std::string old = savedFile();
    writeRecord(kRecordSize - 1);

    // No room for the banner that must be made: nothing is deleted, nothing written.
    std::filesystem::remove(hostFile("banner.bin"));
    // Taken after the banner is gone, this leaves a single free block, too little for the new
    // banner and save.
    sdk::nand::setQuota(sdk::nand::usedBlocks() + 1, sdk::nand::kDefaultQuotaFiles);
    EXPECT_EQ(kStorageErrorNoRoomBlocks, store(1));
    EXPECT_EQ(old, savedFile());
    EXPECT_FALSE(std::filesystem::exists(hostFile("banner.bin")));

    // The space check's answer decides which of the two not-enough-space codes comes back.
    sdk::nand::setQuota(sdk::nand::kDefaultQuotaBlocks, sdk::nand::kDefaultQuotaFiles);
    // The storage layer's last result tells the library's code for what is missing.
    sdk::nand::injectCheckAnswer(NAND_CHECK_SYS_NO_SPACE);
    EXPECT_EQ(kStorageErrorNoRoomBlocks, store(1));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nand.lastResult);
    sdk::nand::injectCheckAnswer(NAND_CHECK_HOME_NO_INODES);
    EXPECT_EQ(kStorageErrorNoRoomFiles, store(1));
    EXPECT_EQ(NAND_RESULT_MAXFILES, nand.lastResult);
    EXPECT_EQ(old, savedFile());

    // Running out of blocks in the middle of the write leaves the old save and no leftovers.
    sdk::nand::injectResult(sdk::nand::kCallWrite, NAND_RESULT_MAXBLOCKS);
    // No banner is asked for, so the failing write is the save's own. The space check had passed,
    // hence kStorageErrorMaxBlocks and not the no-room code of a check that refuses beforehand.
    EXPECT_EQ(kStorageErrorMaxBlocks, store(0));
    EXPECT_EQ(old, savedFile());
    // A new save is built under /tmp and moved over the old one at the end, so a failure before
    // the move does not touch the old file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.root + "/nand/tmp"));
}

TEST_F(SaveTest, InjectedNandResultsReachTheCaller)
{
    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    const std::string old = savedFile();
    const std::vector<u8> image(save().image, save().image + CSaveGameFileData::kImageSize);

    struct Case {
        bool storing;
        sdk::nand::ECall call;
        s32 result;
        // Calls of that kind to let through before the fault strikes: with 1, the open of the old
        // header passes and the open of the new file fails.
        int skip;
        int status;
    };
    // Opens of a save: the old header, then the new file. Opens of a load: the existence test, then
    // the read. Reads of a load: the header, then the image.
    const Case cases[] = {
        {true, sdk::nand::kCallOpen, NAND_RESULT_ECC_CRIT, 0, kStorageErrorUnusable},
        {true, sdk::nand::kCallCheck, NAND_RESULT_BUSY, 0, kStorageErrorBusy},
        {true, sdk::nand::kCallCreate, NAND_RESULT_MAXFILES, 0, kStorageErrorMaxFiles},
        {true, sdk::nand::kCallOpen, NAND_RESULT_ALLOC_FAILED, 1, kStorageErrorFailed},
        {true, sdk::nand::kCallWrite, NAND_RESULT_BUSY, 0, kStorageErrorBusy},
        {true, sdk::nand::kCallClose, NAND_RESULT_FATAL_ERROR, 1, kStorageErrorFailed},
        {true, sdk::nand::kCallMove, NAND_RESULT_ACCESS, 0, kStorageErrorFailed},
        {false, sdk::nand::kCallOpen, NAND_RESULT_NOEXISTS, 1, kStorageErrorFailed},
        {false, sdk::nand::kCallOpen, NAND_RESULT_ACCESS, 1, kStorageErrorFailed},
        {false, sdk::nand::kCallRead, NAND_RESULT_BUSY, 0, kStorageErrorBusy},
        {false, sdk::nand::kCallRead, NAND_RESULT_ALLOC_FAILED, 1, kStorageErrorFailed},
        {false, sdk::nand::kCallRead, NAND_RESULT_AUTHENTICATION, 1, kStorageErrorUnusable},
        {false, sdk::nand::kCallSeek, NAND_RESULT_INVALID, 0, kStorageErrorFailed},
    };
    for (const Case& c : cases) {
        // The filler differs from the stored image, so both a store that wrongly finished and a
        // load that half finished would show.
        memset(save().image, 0xAB, CSaveGameFileData::kImageSize);
        sdk::nand::injectResult(c.call, c.result, c.skip);
        int status = 0;
        bool loaded = true;
        if (c.storing) {
            status = store(0);
        } else {
            status = load(loaded);
            EXPECT_FALSE(loaded);
            // A failed read leaves the image as it was, not half overwritten.
            EXPECT_EQ(0xAB, save().image[5000]) << c.call << " " << c.result;
        }
        EXPECT_EQ(c.status, status) << c.call << " " << c.result;
        EXPECT_EQ(old, savedFile()) << c.call << " " << c.result;
        sdk::nand::clearFaults();
    }

    // A file that ends early is read as far as it goes, with zeros after it, never the image's old
    // bytes: the container's checks refuse it as a broken save.
    struct ShortCase {
        int skip;
        u32 bytes;
    };
    const ShortCase shortReads[] = {{1, 9000}, {0, 100}};
    for (const ShortCase& c : shortReads) {
        // The image starts out valid. If a short read left old bytes in place behind the part it
        // read, the checks would pass and the load would succeed.
        memcpy(save().image, image.data(), image.size());
        sdk::nand::injectShortRead(c.bytes, c.skip);
        bool loaded = true;
        EXPECT_EQ(kSaveStatusInvalidImage, load(loaded)) << c.skip;
        EXPECT_FALSE(loaded);
        EXPECT_EQ(0, save().image[CSaveGameFileData::kImageSize - 1]) << c.skip;
        EXPECT_EQ(0, sdk::nand::openFileCount());
        sdk::nand::clearFaults();
    }
    bool loaded = true;

    EXPECT_EQ(1, deleteStorageDeviceFileBegin(0, "save0000.sav"));
    EXPECT_EQ(0, deleteStorageDeviceFileBegin(0, "save0000.sav"));
    EXPECT_FALSE(doesStorageDeviceFileExist("save0000.sav"));
    EXPECT_EQ(0, load(loaded));
    EXPECT_FALSE(loaded);
}

TEST_F(SaveTest, BannerComesFromTheDiscImagesAndIsKept)
{
    std::string raw(192 * 64 * 4, '\0');
    auto pixel = [&raw](int x, int y, u8 r, u8 g, u8 b, u8 a) {
        const size_t at = static_cast<size_t>((y * 192 + x) * 4);
        raw[at] = static_cast<char>(r);
        raw[at + 1] = static_cast<char>(g);
        raw[at + 2] = static_cast<char>(b);
        raw[at + 3] = static_cast<char>(a);
    };
    pixel(0, 0, 255, 255, 255, 0);
    pixel(1, 0, 255, 255, 255, 255);
    pixel(4, 0, 255, 0, 0, 1);
    pixel(0, 1, 0, 255, 0, 255);
    folder.write("banner.raw", raw);

    NANDBanner* banner = createBannerInMemory();
    const u8* picture = banner->bannerTexture;
    // Each texel is two big-endian bytes: five bits per colour, with the top bit set when alpha is
    // not 0. White with alpha 0 gives 0x7FFF; red with alpha 1 gives 31 << 10 | 0x8000 = 0xFC00;
    // green gives 31 << 5 | 0x8000 = 0x83E0.
    EXPECT_EQ(0x7FFF, picture[0] << 8 | picture[1]);
    EXPECT_EQ(0xFFFF, picture[2] << 8 | picture[3]);
    // The second tile's first row holds pixels 4 to 7 of row 0; the first tile's second row row 1.
    EXPECT_EQ(0xFC00, picture[32] << 8 | picture[33]);
    // Tiles are 4 by 4 texels of 2 bytes: a tile row takes 8 bytes and a tile 32, which puts pixel
    // (0, 1) at 8 and pixel (4, 0) at 32.
    EXPECT_EQ(0x83E0, picture[8] << 8 | picture[9]);
    // icon.raw is not on the disc yet, and without a picture the icon stays filled with 0xFF.
    for (int i = 0; i < NAND_BANNER_ICON_SIZE; ++i) {
        ASSERT_EQ(0xFF, banner->iconTexture[0][i]);
    }
    EXPECT_EQ(kBannerFlagSet, banner->flag & kBannerFlagSet);
    u8 file[kBannerFileSize];
    serialiseBanner(*banner, file);
    // The title is stored as 16-bit big-endian characters from offset 32. The zero bytes in it
    // rule out a string comparison.
    EXPECT_EQ(0, memcmp(file + 32, "\0S\0i\0z\0z", 8));
    dlmalloc_free(banner);

    // A picture of the wrong size is not read past its end.
    folder.write("icon.raw", std::string(100, '\x7F'));
    char icon[NAND_BANNER_ICON_SIZE];
    EXPECT_EQ(-1, getARGBTexData("icon.raw", icon, sizeof(icon)));

    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    TempDiscFolder::writeFile(hostFile("banner.bin"), "the player's own banner");
    ASSERT_EQ(kSaveStatusWritten, store(1));
    EXPECT_EQ("the player's own banner", TempDiscFolder::readFile(hostFile("banner.bin")));
}

// Builds a 38-byte lead-in and two blocks. A block is an 8-byte name, a 4-byte big-endian length
// and its data. The length counts those 12 bytes too, so the first block with DATA is 16 long and
// the next one starts at 38 + 16 = 54.
std::string tgaWithBlocks(u32 firstLength)
{
    std::string tga(38, '\0');
    tga[2] = 3;
    tga[12] = 48;
    tga[37] = 38;
    std::string block = "padding!";
    block += std::string("\0\0\0", 3) + static_cast<char>(firstLength);
    block += "DATA";
    std::string texture = "nw4r_txd";
    texture += std::string("\0\0\0", 3) + static_cast<char>(16);
    texture += "TEXELS";
    return tga + block + texture;
}

TEST_F(SaveTest, TgaTextureBlockIsFoundAlongTheChain)
{
    folder.write("good.tga", tgaWithBlocks(16));
    char texels[16] = {};
    // The texture's 6 bytes run from 54 + 12 = 66 to the end of the 72-byte file. The buffer
    // starts zeroed, which ends the text for the comparison.
    EXPECT_EQ(6, getTgaTexData("good.tga", texels, sizeof(texels)));
    EXPECT_STREQ("TEXELS", texels);
    // A block shorter than its own header would send the walk backwards forever.
    folder.write("loop.tga", tgaWithBlocks(4));
    EXPECT_EQ(-1, getTgaTexData("loop.tga", texels, sizeof(texels)));
    EXPECT_EQ(-1, getTgaTexData("missing.tga", texels, sizeof(texels)));
}

TEST_F(SaveTest, EraseAndDeleteAll)
{
    writeRecord(kRecordSize);
    ASSERT_EQ(kSaveStatusWritten, store(1));
    // Never verified by a load: erase refuses and deletes nothing.
    EXPECT_FALSE(save().erase());
    EXPECT_TRUE(std::filesystem::exists(hostFile("save0000.sav")));
    // An unverified save is passed over here too, while the banner is removed.
    DeleteAllSaveGames();
    EXPECT_FALSE(std::filesystem::exists(hostFile("banner.bin")));
    EXPECT_TRUE(std::filesystem::exists(hostFile("save0000.sav")));

    bool loaded = false;
    ASSERT_EQ(0, load(loaded));
    ASSERT_TRUE(loaded);
    DeleteAllSaveGames();
    EXPECT_FALSE(std::filesystem::exists(hostFile("save0000.sav")));
    EXPECT_FALSE(save().isValid());

    // With every access switched off, nothing touches the device.
    SetMemunitAccessEnabler(true);
    EXPECT_EQ(0, store(1));
    EXPECT_FALSE(std::filesystem::exists(hostFile("save0000.sav")));
    // The switch returns its previous value, and it has to be turned off again or later tests
    // would find the device blocked.
    EXPECT_TRUE(SetMemunitAccessEnabler(false));
}

TEST(SaveGameDeathTest, OnlySaveGameZeroExists)
{
    EXPECT_EQ(&gSaveGames[0], GetSaveGame(0));
    EXPECT_EXIT(GetSaveGame(1), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid save-game ID \\(1\\), must be 0..0");
    EXPECT_EXIT(
        {
            CSaveGameOutStream out;
            out.open(nullptr, 0);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "unassociated memory is not supported");
}

// Game time stands still; real time goes on.
class FrozenGame : public CGame {
public:
    // The base class runs first so that its own work is still done; zeroing frameTime afterwards
    // means a wait that added up game time would not end.
    void computeFrameTime(float maxFramesPerSecond) override
    {
        CGame::computeFrameTime(maxFramesPerSecond);
        frameTime = 0.0f;
    }
};

TEST(SaveGate, WaitIsMeasuredInRealTime)
{
    // With the manual clock, time moves only when code moves it, so equal readings prove that no
    // wait took place.
    sdk::os::setManualClock(true);
    FrozenGame game;
    const OSTime start = OSGetTime();
    beginMemoryUnitAccess(kStorageMessageSaving);
    endMemoryUnitAccess();
    EXPECT_EQ(start, OSGetTime());

    const bool previous = SetMemunitWaitEnforcement(true);
    EXPECT_FALSE(previous);
    beginMemoryUnitAccess(kStorageMessageSaving);
    endMemoryUnitAccess();
    const OSTime waited = OSTicksToMilliseconds(OSGetTime() - start);
    // Real time has to reach 500 ms although frameTime stays 0; the upper bound allows for the
    // last step running a little over.
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 600);
    EXPECT_EQ(0.0f, memoryUnitMessageTimer);
    SetMemunitWaitEnforcement(false);
    sdk::os::setManualClock(false);
}

TEST_F(SaveTest, TmpFilesAreReadThroughBusyAnswers)
{
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("/tmp/level.kvz", kNandFilePermissions, 0));
    NANDFileInfo info;
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("/tmp/level.kvz", &info, NAND_ACCESS_RW));
    ASSERT_EQ(5, NANDWrite(&info, "bytes", 5));
    ASSERT_EQ(NAND_RESULT_OK, NANDClose(&info));

    sdk::os::setManualClock(true);
    // Each injected result is used up by one open, so the first two tries are busy and the third
    // succeeds.
    sdk::nand::injectResult(sdk::nand::kCallOpen, NAND_RESULT_BUSY);
    sdk::nand::injectResult(sdk::nand::kCallOpen, NAND_RESULT_BUSY);
    const OSTime start = OSGetTime();
    unsigned long size = 0;
    void* data = wiiReadNandFile("level.kvz", &size, nullptr, false);
    // The two busy answers cost 250 ms together. Saves and loads do not wait like this; they
    // return kStorageErrorBusy.
    EXPECT_EQ(250, OSTicksToMilliseconds(OSGetTime() - start));
    sdk::os::setManualClock(false);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(5u, size);
    EXPECT_EQ(0, memcmp(data, "bytes", 5));
    dlmalloc_free(data);
    EXPECT_EQ(kNandTmpFileUnreadable, wiiReadNandFileInfo("/TMP/none"));

    // The file layer finds a packed twin of a name.
    SFileInfo file;
    // No level.tex was written; the 5 bytes come from level.kvz under /tmp.
    ASSERT_TRUE(file.setName(nullptr, "level.tex"));
    file.sourceKind = kSourceNandTemp;
    CInStreamMemory stream;
    ASSERT_TRUE(getNandTmpFile(&file, &stream));
    EXPECT_EQ(5, stream.getSize());
}

}  // namespace
