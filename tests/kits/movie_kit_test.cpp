// The video kit stand-in: movie files checked before use, frames decoded from the disc a frame at a
// time and copied into the console's frame buffer layout, and the movie's clock.
#include "kits/movie/bink.h"
#include "kits/movie/bink_host.h"
#include "sdk/dvd/dvd.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/movie/movie_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the movie kit from outside: a test builds a movie or writes raw bytes into a temporary
// disc folder, opens it by name, then decodes, copies and steps frames through the Bink calls. The
// fixture puts the clock under manual control, so movie time passes only when a test advances it.
// Results are read from return values, the error text, the movie's own fields and the kit's record
// of calls.
void* testAllocate(u32 bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so 33 bytes become 64 and 32
    // stay 32.
    return aligned_alloc(32, (bytes + 31) & ~31u);
}

void testRelease(void* block)
{
    free(block);
}

class MovieKit : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::os::setManualClock(true);
        kits::movie::reset();
        BinkSetMemory(testAllocate, testRelease);
    }

    // The clock mode belongs to the process, not the fixture, so it is put back for the tests that
    // follow.
    void TearDown() override { sdk::os::setManualClock(false); }

    // A failed assertion here leaves only this helper, not the test that called it; the test then
    // stops at its own check that BinkOpen returned a movie.
    void writeMovie(const std::string& name, const SMovieDesc& movie)
    {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildMovie(movie, bytes, error)) << error;
        folder.write(name, bytes);
    }

    static void advanceMs(int milliseconds) { sdk::os::advanceClock(OSMillisecondsToTicks(milliseconds)); }

    TempDiscFolder folder;
};

// Builds a 32-byte movie header: four magic characters, then seven 32-bit words, the last one
// zero. Words are written low byte first whatever the host's order, so a width of 2048 (0x800)
// becomes 00 08 00 00. The magic must hold at least four characters.
std::string header(const char* magic, u32 version, u32 width, u32 height, u32 frames, u32 rate, u32 rateDiv)
{
    std::string bytes(magic, 4);
    for (u32 value : {version, width, height, frames, rate, rateDiv, 0u}) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    return bytes;
}

// A movie of odd width ends in half a pixel pair: its last column keeps both its chroma bytes (a red
// column lost its V and showed green-blue), and a line with no room for the pair's V is refused.
TEST_F(MovieKit, AnOddWidthMovieWritesItsLastColumnWhole)
{
    writeMovie("movies/odd.bik", solidColourMovie(5, 2, 30, {0xFF0000}));
    HBINK movie = BinkOpen("movies/odd.bik", 0);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(BinkDoFrame(movie), 1);
    // Two lines of 16 bytes, which is 8 columns at two bytes each. The checks below read the
    // second line.
    std::vector<u8> target(16 * 2, 0);
    ASSERT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 2, 2, 0, 0, 0, 5, 2, BINKSURFACEYUY2), 0);
    // Columns 2 to 6: the pair of column 6 is at bytes 12 to 15, Y U of column 6 and the V of both.
    const u8* row = target.data() + 16;
    EXPECT_EQ(row[12], 82);
    EXPECT_EQ(row[13], 90);
    EXPECT_EQ(row[15], 240) << "the last column's V";
    EXPECT_EQ(row[14], 0) << "the column past the movie keeps its brightness";
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 14, 2, 2, 0, 0, 0, 5, 2, BINKSURFACEYUY2), -1)
        << "a line of 7 columns has no room for the last pair's V";
    BinkClose(movie);
}

TEST_F(MovieKit, BrokenMovieFilesAreRefusedWithTheirReason)
{
    // The data of one 4x2 frame. With the 32-byte header it makes the 64-byte file of the size
    // case, where three frames ask for 32 + 3 * 32 = 128.
    const std::string oneFrame(32, '\0');
    struct Case {
        std::string bytes;
        const char* error;
    };
    // Each case breaks one thing and expects the message for it. The 2048-wide and
    // 0x7FFFFFFF-frame files are also far too short, yet the range error is the one expected, so
    // ranges have to be checked before the file's length.
    const Case cases[] = {
        {header("RIFF", 1, 4, 2, 1, 30, 1) + oneFrame, "not a movie file"},
        {header("SBMV", 2, 4, 2, 1, 30, 1) + oneFrame, "movie version 2 is not 1"},
        {header("SBMV", 1, 2048, 2, 1, 30, 1) + oneFrame, "movie frame size 2048x2 is out of range"},
        {header("SBMV", 1, 4, 0, 1, 30, 1) + oneFrame, "movie frame size 4x0 is out of range"},
        {header("SBMV", 1, 4, 2, 0, 30, 1), "movie frame count 0 is out of range"},
        {header("SBMV", 1, 4, 2, 1, 0, 1) + oneFrame, "movie frame rate 0/1 is not usable"},
        {header("SBMV", 1, 4, 2, 3, 30, 1) + oneFrame, "movie file is 64 bytes where its header asks for 128"},
        {header("SBMV", 1, 4, 2, 0x7FFFFFFF, 30, 1) + oneFrame, "movie frame count 2147483647 is out of range"},
        {"SBMV", "cannot read the header of movie.bik"},
    };
    for (const Case& c : cases) {
        folder.write("movie.bik", c.bytes);
        EXPECT_EQ(BinkOpen("movie.bik", 0), nullptr) << c.error;
        EXPECT_STREQ(BinkGetError(), c.error);
    }
    EXPECT_EQ(BinkOpen("missing.bik", 0), nullptr);
    EXPECT_STREQ(BinkGetError(), "cannot open missing.bik");
    EXPECT_EQ(sdk::dvd::pendingReads(), 0) << "a refused movie leaves no read behind";
}

TEST_F(MovieKit, FramesAreDecodedFromTheDiscAndCopiedAsYUV)
{
    writeMovie("movies/two.bik", solidColourMovie(4, 2, 30, {0xFF0000, 0x0000FF}));
    HBINK movie = BinkOpen("movies/two.bik", 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width, 4u);
    EXPECT_EQ(movie->Height, 2u);
    EXPECT_EQ(movie->Frames, 2u);
    EXPECT_EQ(movie->FrameNum, 1u);

    std::vector<u8> target(8 * 4 * 2, 0);
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 2, 1, 0, 0, 4, 2, BINKSURFACEYUY2), -1)
        << "nothing decoded yet";
    EXPECT_EQ(BinkWait(movie), 0);
    ASSERT_EQ(BinkDoFrame(movie), 1);
    ASSERT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 2, 1, 0, 0, 4, 2, BINKSURFACEYUY2), 0);
    // Red as video-range 4:2:2: Y 82, Cb 90, Cr 240, from (2, 1) to (5, 2); the rest untouched.
    const u8* row = target.data() + 16;
    EXPECT_EQ(row[4], 82);
    EXPECT_EQ(row[5], 90);
    EXPECT_EQ(row[6], 82);
    EXPECT_EQ(row[7], 240);
    // Column 1, column 6 and the line above: the neighbours on three sides of the copied
    // rectangle.
    EXPECT_EQ(row[2], 0);
    EXPECT_EQ(row[12], 0);
    EXPECT_EQ(target[4], 0);

    // Rectangles outside either picture, and odd destination columns, are refused.
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 6, 0, 0, 0, 4, 2, 0), -1);
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 0, 3, 0, 0, 4, 2, 0), -1);
    // Column 1 is the second half of a pixel pair, whose chroma is shared with column 0.
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 1, 0, 0, 0, 2, 2, 0), -1);
    // Here the source is at fault: column 2 plus 4 reaches 6 in a picture 4 wide.
    EXPECT_EQ(BinkCopyToBufferRect(movie, target.data(), 16, 4, 0, 0, 2, 0, 4, 2, 0), -1);

    BinkNextFrame(movie);
    BinkNextFrame(movie);
    EXPECT_EQ(movie->FrameNum, 2u) << "the last frame stays current";
    BinkClose(movie);
    EXPECT_EQ(kits::movie::record().opens, 1);
    EXPECT_EQ(kits::movie::record().closes, 1);
}

TEST_F(MovieKit, TheMovieClockWaitsSkipsAndStandsStillWhilePaused)
{
    // Four frames at 10 a second, so each lasts 100 ms.
    writeMovie("clock.bik", solidColourMovie(2, 2, 10, {0x111111, 0x222222, 0x333333, 0x444444}));
    HBINK movie = BinkOpen("clock.bik", 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(BinkWait(movie), 0);
    ASSERT_EQ(BinkDoFrame(movie), 1);
    BinkNextFrame(movie);
    EXPECT_EQ(BinkWait(movie), 1) << "frame 2 is due after 100 ms";
    advanceMs(60);
    BinkPause(movie, 1);
    EXPECT_EQ(BinkWait(movie), 1);
    // Had the pause counted, the movie would stand at 560 ms and frame 2 would be long due. It
    // stays at 60.
    advanceMs(500);
    BinkPause(movie, 0);
    EXPECT_EQ(BinkWait(movie), 1) << "the pause did not count";
    // 60 + 40 reaches the 100 ms of frame 2, which is due but not yet late enough to skip.
    advanceMs(40);
    EXPECT_EQ(BinkWait(movie), 0);
    EXPECT_EQ(BinkShouldSkip(movie), 0);
    advanceMs(100);
    EXPECT_EQ(BinkShouldSkip(movie), 1) << "frame 3 is due as well";
    EXPECT_EQ(kits::movie::record().pauses, 1);
    EXPECT_EQ(kits::movie::record().resumes, 1);
    BinkClose(movie);
}

TEST_F(MovieKit, ADriveErrorDuringPlaybackIsAReadError)
{
    writeMovie("error.bik", solidColourMovie(2, 2, 30, {0x111111, 0x222222}));
    HBINK movie = BinkOpen("error.bik", 0);
    ASSERT_NE(movie, nullptr);
    // Injected only after the open has succeeded, so the error meets the playback and not the
    // header checks.
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 2);
    EXPECT_EQ(BinkDoFrame(movie), 0);
    EXPECT_NE(movie->ReadError, 0);
    EXPECT_EQ(BinkDoFrame(movie), 0) << "a movie with a read error stays stopped";
    // Closing must still work after the error and leave no read pending.
    BinkClose(movie);
    EXPECT_EQ(sdk::dvd::pendingReads(), 0);
}

}  // namespace
