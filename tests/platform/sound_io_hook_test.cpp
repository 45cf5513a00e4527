// The sound kit's file access: paths made from the kit's names and ids, files inside archives, and
// block reads at any offset of a disc file, near a file's end, and of a command that never finishes.
#include "foundation/codecs/codec.h"
#include "platform/sound/sound_io_hook.h"
#include "sdk/dvd/dvd.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/archives/pod_writer.h"

#include <string>

namespace {

using sound_test::SoundTest;

// Drives the kit's low-level file hook over a temporary disc folder, from path lookup through
// opening to block reads. A lookup takes a name or id with its flags and gives back a path,
// leaving the file's offset and size in the flags. An open fills a descriptor, and the reads that
// follow pick their bytes from that descriptor's sector, start offset and size. The front end is a
// shared global, so a test that changes its base path must put it back.
class SoundIOHookTest : public SoundTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because it resets the kit and writes the banks, and the
        // folder is complete before the sound starts.
        SoundTest::SetUp();
        folder.write("sound/Wii/Data.wav", data);
        startSound();
    }

    // Widens one char at a time, which is right for the plain ASCII paths used here but not for
    // multi-byte text.
    static std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    static AkFileSystemFlags flags(AkUInt32 codec, bool languageSpecific)
    {
        AkFileSystemFlags result = {};
        result.uCodecID = codec;
        result.bIsLanguageSpecific = languageSpecific;
        return result;
    }

    // The same size is given twice, so a request asks for as much as its buffer holds; the last
    // field starts at zero and the read has to fill it in.
    static AkIOTransferInfo transfer(AkUInt64 position, AkUInt32 size)
    {
        return AkIOTransferInfo{position, size, size, 0};
    }

    // Disc reads on this platform want 32-byte aligned memory, so offset 0 is an aligned target
    // and offsets 1 and 3 are not. With 160 bytes, a 64-byte read at offset 3 still ends well
    // inside.
    struct alignas(32) Buffer {
        u8 bytes[160];
    };

    // 300 is 9 blocks of 32 plus 12 bytes, so the file's last block is partly filled.
    const std::string data = TempDiscFolder::pattern(300);
};

TEST_F(SoundIOHookTest, NamesAndIdsBecomeLookedUpPaths)
{
    AkOSChar path[AK_MAX_PATH];
    AkFileSystemFlags bank = flags(AKCODECID_BANK, false);
    ASSERT_EQ(g_lowLevelIO.location().GetFullFilePath(u"Init.bnk", &bank, path), AK_Success);
    // The same file is looked up directly, so the expected path comes from the file system and not
    // from a literal.
    SFileInfo looked;
    ASSERT_TRUE(looked.setName(nullptr, "sound\\wii\\Init.bnk") && getFileInfo(&looked));
    EXPECT_EQ(std::u16string(path), wide(looked.resolvedPath)) << "looked up without the base path's \"/\"";
    // The flags carry results too: the first parameter is the offset in the disc file, 0 for a
    // loose file, and the second is its size.
    EXPECT_EQ(bank.uCustomParam[0], 0u);
    EXPECT_EQ(bank.uCustomParam[1], sound_test::bankFile("event Play_Init 1000\n").size());
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(u"Init.bnk", nullptr, path), AK_Fail);
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(u"Gone.bnk", &bank, path), AK_Fail);

    // A streamed sound by id: codec 4 is an ".ogg" file, in the language's folder when it is spoken.
    folder.write("sound/wii/English(US)/1234.ogg", "ogg bytes");
    AkFileSystemFlags stream = flags(AKCODECID_VORBIS, true);
    ASSERT_EQ(g_lowLevelIO.location().GetFullFilePath(1234, &stream, path), AK_Success);
    // "ogg bytes" is 9 characters long.
    EXPECT_EQ(stream.uCustomParam[1], 9u);
    // Without the language flag the folder English(US) is left out of the path, and no 1234.ogg
    // lies there.
    stream.bIsLanguageSpecific = false;
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(1234, &stream, path), AK_Fail);
    stream.uCompanyID = 1;
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(1234, &stream, path), AK_Fail);
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(1234, nullptr, path), AK_Fail);

    const std::u16string huge(1024, u'a');
    const std::u16string long1000(1000, u'a');
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(huge.c_str(), &bank, path), AK_InvalidParameter);
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath(nullptr, &bank, path), AK_InvalidParameter);
    // 1004 characters get past the length check that stops 1024, so the result is a plain failure
    // and not an invalid parameter.
    EXPECT_EQ(g_lowLevelIO.location().GetFullFilePath((long1000 + u".bnk").c_str(), &bank, path), AK_Fail);
    // The base path, the audio source path and the language folder must leave room for a name.
    const std::u16string fits(1024 - 10 - 12 - 1, u'b');
    // The longest base path is 1024 - 10 - 12 - 1 = 1001 characters: 12 is the length of
    // "English(US)\" and the last 1 is the terminator. One more character is refused.
    EXPECT_EQ(g_lowLevelIO.location().SetBasePath(fits.c_str()), AK_Success);
    EXPECT_EQ(g_lowLevelIO.location().SetBasePath((fits + u"b").c_str()), AK_InvalidParameter);
    EXPECT_EQ(g_lowLevelIO.location().SetBasePath(u"/"), AK_Success);
    EXPECT_EQ(std::u16string(g_lowLevelIO.location().getBasePath()), u"/");
    EXPECT_EQ(std::u16string(g_lowLevelIO.location().getLangSpecificDirName()), u"English(US)\\");
}

TEST_F(SoundIOHookTest, AnArchivedBankOpensItsArchiveAtTheEntry)
{
    const std::string bank = sound_test::bankFile("event Play_Archived 10\n") + std::string(9000, '#');
    std::string archive;
    std::string error;
    ASSERT_TRUE(buildPod({{"sound\\wii\\Archived.bnk", bank}, {"sound\\wii\\Packed.bnk", bank, kCompressionZlib}},
                         SPodOptions(), archive, error))
        << error;
    folder.write("sound.pod", archive);
    ASSERT_TRUE(gPod->mountPodVolume("sound.pod", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    SFileInfo entry;
    ASSERT_TRUE(entry.setName(nullptr, "sound\\wii\\Archived.bnk") && getFileInfo(&entry));
    // An entry at the very start of the archive would have sector 0, and a lost offset would then
    // go unnoticed.
    ASSERT_GT(entry.offset, 32);

    AkFileSystemFlags bankFlags = flags(AKCODECID_BANK, false);
    bool sync = true;
    AkFileDesc desc = {};
    ASSERT_EQ(g_lowLevelIO.Open(u"Archived.bnk", AK_OpenModeRead, &bankFlags, sync, desc), AK_Success);
    // The sector is the entry's offset in whole 32-byte blocks, rounded down; the size is the
    // entry's own, while the handle covers the whole archive.
    EXPECT_EQ(desc.uSector, static_cast<AkUInt32>(entry.offset / 32));
    EXPECT_EQ(desc.iFileSize, static_cast<AkInt64>(bank.size()));
    EXPECT_EQ(DVDGetLength(&desc.hFile), archive.size()) << "the archive's own disc file";
    EXPECT_EQ(desc.deviceID, g_lowLevelIO.getDeviceID());
    Buffer buffer;
    // Positions count from the start of the disc file, so the bank's first byte is asked for at
    // its sector times 32 and not at 0.
    AkIOTransferInfo info = transfer(desc.uSector * 32ull, 64);
    ASSERT_EQ(g_lowLevelIO.Read(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Success);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), 64), bank.substr(0, 64));
    EXPECT_EQ(g_lowLevelIO.Close(desc), AK_Success);

    AkFileSystemFlags packedFlags = flags(AKCODECID_BANK, false);
    // Block reads hand out the disc's bytes as they are, which a compressed entry cannot serve, so
    // opening it fails.
    EXPECT_EQ(g_lowLevelIO.Open(u"Packed.bnk", AK_OpenModeRead, &packedFlags, sync, desc), AK_Fail);
}

TEST_F(SoundIOHookTest, ReadsTakeTheRightBytesWhereverTheFileStarts)
{
    AkFileSystemFlags wav = flags(1, false);
    // Starts false so that the check below proves that Open turned it on.
    bool sync = false;
    AkFileDesc desc = {};
    ASSERT_EQ(g_lowLevelIO.Open(u"Data.wav", AK_OpenModeRead, &wav, sync, desc), AK_Success);
    EXPECT_TRUE(sync);
    EXPECT_EQ(desc.iFileSize, 300);
    EXPECT_EQ(g_lowLevelIO.GetBlockSize(desc), 32u);

    // Near the end the disc gives whole blocks; only the file's bytes count as transferred.
    Buffer buffer;
    // 256 is the start of a block and 300 - 256 = 44 bytes are left, although two whole blocks are
    // asked for.
    AkIOTransferInfo info = transfer(256, 64);
    ASSERT_EQ(g_lowLevelIO.Read(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Success);
    EXPECT_EQ(info.uSizeTransferred, 44u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), 44), data.substr(256));
    info = transfer(300, 64);
    EXPECT_EQ(g_lowLevelIO.Read(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Fail) << "nothing left";
    info = transfer(10000, 64);
    EXPECT_EQ(g_lowLevelIO.Read(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Fail);

    // A file whose bytes start at an odd place of its disc file, read into room that is not aligned.
    const struct {
        AkUInt32 start;
        AkUInt64 position;
        size_t bufferOffset;
        // The window is 100 bytes long. For start 37 and position 96 the sector is 1, so the read
        // begins 96 - 32 = 64 bytes in and 36 are left; for start 64 and position 160 it begins 96
        // bytes in and 4 are left.
        AkUInt32 expected;
    } windows[] = {{37, 32, 0, 64}, {37, 96, 0, 36}, {5, 0, 1, 64}, {64, 80, 0, 64}, {64, 160, 0, 4}, {64, 80, 3, 64}};
    for (const auto& window : windows) {
        // A copy keeps the open handle, so the windows all read the same disc file.
        AkFileDesc part = desc;
        part.uStartOffset = window.start;
        part.uSector = window.start / 32;
        part.iFileSize = 100;
        info = transfer(window.position, 64);
        info.uBufferSize = 64;
        ASSERT_EQ(g_lowLevelIO.Read(part, AkIoHeuristics{}, buffer.bytes + window.bufferOffset, info), AK_Success)
            << window.start;
        ASSERT_EQ(info.uSizeTransferred, window.expected) << window.start;
        // The remainder of the start offset below a block is added to the position: start 37 and
        // position 32 give 37 + 32 - 32 = byte 37.
        const size_t from = window.start + static_cast<size_t>(window.position - part.uSector * 32);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes + window.bufferOffset), info.uSizeTransferred),
                  data.substr(from, info.uSizeTransferred))
            << window.start;
    }

    // A command the drive cancels never finishes: the read gives up instead of waiting for ever.
    sdk::dvd::injectCancel();
    info = transfer(0, 64);
    EXPECT_EQ(g_lowLevelIO.Read(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Fail);
    EXPECT_EQ(g_lowLevelIO.Write(desc, AkIoHeuristics{}, buffer.bytes, info), AK_Fail);
    EXPECT_EQ(g_lowLevelIO.Close(desc), AK_Success);
    // The cancelled command must not stay queued after the read has given up and the file is
    // closed.
    EXPECT_EQ(sdk::dvd::pendingReads(), 0);
}

}  // namespace
