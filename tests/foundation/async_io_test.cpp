/*
 * Exercises asynchronous disc reads on a temporary folder that plays the disc, with drive errors
 * and read results injected through the host's DVD layer. A test looks up a file, begins a read
 * and receives a slot number, polls that slot until its status settles, compares the destination
 * with the known contents, and closes the slot. Batch reads instead keep one slot over several
 * chunks, each opened and closed in turn. The slot table is global, so the fixture initialises it
 * before each test and kills it afterwards.
 */
#include "foundation/files/async_io.h"

#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "game/game_base.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Disc reads need 32-byte alignment of the buffer. With it, an aligned request can go straight
// into these bytes.
struct alignas(32) Destination {
    u8 bytes[512];
};

class AsyncIOTest : public testing::Test {
protected:
    void SetUp() override
    {
        initAsyncIO();
        folder.write("data.bin", bytes);
    }

    void TearDown() override { killAsyncIO(); }

    // Static, so that the lambdas in the alignment test, which capture nothing, can call it.
    static SFileInfo fileInfo(const char* name)
    {
        SFileInfo info;
        EXPECT_TRUE(info.setName(nullptr, name));
        EXPECT_TRUE(getLocalFileInfo(&info));
        return info;
    }

    // Polls until the read is no longer in progress.
    static int waitFor(int slot)
    {
        int status = kAsyncStatusInProgress;
        // The limit turns a read that never finishes into a failed comparison, since the
        // in-progress status is then returned, instead of a hang.
        for (int polls = 0; polls < 100 && status == kAsyncStatusInProgress; ++polls) {
            status = asyncLoadGetStatus(slot);
        }
        return status;
    }

    void expectBytes(const u8* data, int fileOffset, int length)
    {
        // A failed ASSERT leaves only this helper, so the calling test carries on and still closes
        // its slot.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)),
                  bytes.substr(static_cast<size_t>(fileOffset), static_cast<size_t>(length)));
    }

    TempDiscFolder folder;
    const std::string bytes = TempDiscFolder::pattern(1000);
};

TEST_F(AsyncIOTest, UnalignedRequestReadsThroughABounceBuffer)
{
    // The entry's data starts 4 bytes into its disc file, as inside an archive.
    SFileInfo info = fileInfo("data.bin");
    info.offset = 4;
    Destination destination;
    // The wanted data starts at 4 + 10 = 14 on the disc. The read is widened to 32-byte bounds: it
    // starts at 0, skips 14 bytes at the head, and 14 + 100 = 114 rounds up to 128. The extra
    // bytes would not fit the caller's request, so another buffer takes the read.
    const int slot = asyncLoadBegin(info, 10, 100, destination.bytes);
    ASSERT_GE(slot, 1);
    const SAsyncLoadSlot& s = loadList[slot];
    EXPECT_EQ(s.headSkip, 14);
    EXPECT_EQ(s.readLength, 128);
    EXPECT_EQ(s.discPosition, 0);
    EXPECT_NE(s.buffer, destination.bytes);
    EXPECT_EQ(waitFor(slot), kAsyncSlotComplete);
    expectBytes(destination.bytes, 14, 100);
    asyncLoadClose(slot);
    // A finished slot stays taken until it is closed; only then does it read as free.
    EXPECT_EQ(asyncLoadGetStatus(slot), kAsyncSlotFree);
}

TEST_F(AsyncIOTest, AlignedRequestReadsStraightIntoTheDestination)
{
    Destination destination;
    // Position 32, length 64 and the destination are all multiples of 32, so there is no head to
    // skip and no copy to make.
    const int slot = asyncLoadBegin(fileInfo("data.bin"), 32, 64, destination.bytes);
    ASSERT_GE(slot, 1);
    EXPECT_EQ(loadList[slot].buffer, destination.bytes);
    EXPECT_EQ(loadList[slot].headSkip, 0);
    EXPECT_EQ(waitFor(slot), kAsyncSlotComplete);
    expectBytes(destination.bytes, 32, 64);
    asyncLoadClose(slot);
}

TEST_F(AsyncIOTest, SixteenthReadFindsNoSlot)
{
    // A long latency keeps the reads pending, so the slots stay occupied while the rest are
    // requested.
    sdk::dvd::setReadLatency(1000);
    const SFileInfo info = fileInfo("data.bin");
    static Destination destinations[15];
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(asyncLoadBegin(info, 0, 32, destinations[i].bytes), i + 1);
    }
    Destination extra;
    // Slot numbers run from 1 to 15, which leaves 0 to say that no read was begun.
    EXPECT_EQ(asyncLoadBegin(info, 0, 32, extra.bytes), 0);
    // Killing the system must withdraw the pending reads and free their slots, as the next request
    // shows by getting slot 1 again.
    killAsyncIO();
    EXPECT_EQ(sdk::dvd::pendingReads(), 0);
    EXPECT_EQ(asyncLoadBegin(info, 0, 32, extra.bytes), 1);

    SFileInfo missing = info;
    // Plenty of slots are free here, so the 0 comes from the invalid disc entry.
    missing.discEntryNum = -1;
    EXPECT_EQ(asyncLoadBegin(missing, 0, 32, extra.bytes), 0);
}

TEST_F(AsyncIOTest, RemovedDiscIsWaitedOutAndTheSameReadCompletes)
{
    Destination destination;
    const int slot = asyncLoadBegin(fileInfo("data.bin"), 64, 96, destination.bytes);
    ASSERT_GE(slot, 1);
    // Taken after the read was begun, so any increase later on is a second issue of the same read.
    const int issued = sdk::dvd::readsIssued();
    // Raised beforehand so that the test can see the recovery clear it.
    g_wwiseDiscErrorFlag = true;
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 3);
    EXPECT_EQ(waitFor(slot), kAsyncSlotComplete);
    EXPECT_EQ(sdk::dvd::readsIssued(), issued) << "the read resumes, it is not issued again";
    EXPECT_FALSE(g_wwiseDiscErrorFlag);
    expectBytes(destination.bytes, 64, 96);
    asyncLoadClose(slot);
}

TEST_F(AsyncIOTest, WrongDiscReissuesTheRead)
{
    Destination destination;
    const int slot = asyncLoadBegin(fileInfo("data.bin"), 0, 40, destination.bytes);
    ASSERT_GE(slot, 1);
    const int issued = sdk::dvd::readsIssued();
    sdk::dvd::injectDriveError(DVD_STATE_WRONG_DISK, 2);
    EXPECT_EQ(waitFor(slot), kAsyncSlotComplete);
    // With the wrong disc in the drive, the read is issued once more, unlike the removed disc,
    // where the pending one resumes.
    EXPECT_EQ(sdk::dvd::readsIssued(), issued + 1);
    expectBytes(destination.bytes, 0, 40);
    asyncLoadClose(slot);
}

TEST_F(AsyncIOTest, ShortReadFailsTheSlot)
{
    Destination destination;
    const int slot = asyncLoadBegin(fileInfo("data.bin"), 0, 64, destination.bytes);
    // The request was for 64 bytes and the drive reports 32. A short count fails the slot and is
    // not retried, but the slot must still be closed.
    sdk::dvd::injectReadResult(32);
    EXPECT_EQ(waitFor(slot), kAsyncSlotFailed);
    asyncLoadClose(slot);
}

TEST_F(AsyncIOTest, CancelledBatchChunkReportsAsTheCallerAsks)
{
    Destination buffer;
    const int slot = asyncLoadBatchBegin(fileInfo("data.bin"), buffer.bytes);
    ASSERT_GE(slot, 1);
    // A batch slot with no chunk open reports idle, which is distinct from both free and complete.
    EXPECT_EQ(asyncLoadBatchGetStatus(slot, true), kAsyncSlotBatchIdle);

    ASSERT_EQ(asyncLoadBatchChunkOpen(slot, 0, 64), slot);
    sdk::dvd::injectCancel();
    // The second argument chooses how a cancelled chunk is reported: false passes the cancellation
    // on, true turns it into a failure, as the next chunk shows.
    EXPECT_EQ(asyncLoadBatchGetStatus(slot, false), kAsyncStatusCancelled);
    asyncLoadBatchChunkClose(slot);

    ASSERT_EQ(asyncLoadBatchChunkOpen(slot, 64, 64), slot);
    sdk::dvd::injectCancel();
    EXPECT_EQ(asyncLoadBatchGetStatus(slot, true), kAsyncSlotFailed);
    asyncLoadBatchChunkClose(slot);

    // The two cancelled chunks were closed, so the batch is still usable and opens a third under
    // the same slot number.
    ASSERT_EQ(asyncLoadBatchChunkOpen(slot, 128, 64), slot);
    int status = kAsyncStatusInProgress;
    while (status == kAsyncStatusInProgress) {
        status = asyncLoadBatchGetStatus(slot, true);
    }
    EXPECT_EQ(status, kAsyncSlotComplete);
    // Each chunk lands at the start of the batch buffer whatever its file position, so bytes 128
    // to 191 are found at index 0.
    expectBytes(buffer.bytes, 128, 64);
    asyncLoadBatchEnd(slot);
    EXPECT_EQ(loadList[slot].state, kAsyncSlotFree);
}

TEST_F(AsyncIOTest, ErrorCheckedReadTellsDriveTroubleFromABadRead)
{
    DVDFileInfo file;
    ASSERT_TRUE(DVDOpen("data.bin", &file));
    Destination buffer;
    // 100 is cut to 3 * 32 = 96, and the bytes come from position 32 of the file.
    EXPECT_EQ(errorCheckDVDRead(&file, buffer.bytes, 100, 32), 96) << "the length is cut to a multiple of 32";
    expectBytes(buffer.bytes, 32, 96);

    sdk::dvd::injectReadResult(64);
    // A short count with a healthy drive is a failed read, whereas drive trouble below asks the
    // caller to try again.
    EXPECT_EQ(errorCheckDVDRead(&file, buffer.bytes, 96, 0), kDiscReadFailed);

    // The cover opens as the read is issued; the disc then stays out for a while.
    sdk::dvd::injectDriveError(DVD_STATE_COVER_OPEN, 1);
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 3);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer.bytes, 96, 0), kDiscReadRetry);
    DVDClose(&file);
}

TEST_F(AsyncIOTest, FatalDriveErrorStops)
{
    auto readWithFatalDrive = [this] {
        Destination destination;
        const int slot = asyncLoadBegin(fileInfo("data.bin"), 0, 32, destination.bytes);
        sdk::dvd::injectDriveError(DVD_STATE_FATAL_ERROR, -1);
        // The fatal state is noticed while polling, so one status call is enough to stop the
        // program.
        asyncLoadGetStatus(slot);
    };
    EXPECT_EXIT(readWithFatalDrive(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Fatal error: An error has occurred.");
}

TEST_F(AsyncIOTest, BatchReadsMustBeAligned)
{
    // Static, so the lambdas can use it without capturing it and its alignment is known: 4 bytes
    // further on is misaligned.
    static Destination buffer;
    auto unalignedBuffer = [] { asyncLoadBatchBegin(fileInfo("data.bin"), buffer.bytes + 4); };
    EXPECT_EXIT(unalignedBuffer(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unalgined memory buffer not supported for async batch processing! \\(gcasynio:");
    auto unalignedChunk = [] {
        const int slot = asyncLoadBatchBegin(fileInfo("data.bin"), buffer.bytes);
        // The buffer is aligned this time and 40 is not a multiple of 32. Batch chunks have no
        // bounce buffer to fall back on, so the length is refused.
        asyncLoadBatchChunkOpen(slot, 0, 40);
    };
    EXPECT_EXIT(unalignedChunk(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "unaligned async DVD read requested for batch processing - not supported! \\(40 bytes\\)");
}

}  // namespace
