// Full-screen movies: played to their end into the video output with sound paused, skipped with a
// button, looked for in the English folder when the language's has none, ended by a disc error, and
// paused for the Home Button Menu; every way out gives the 30 Hz lock and the renderer back.
#include "foundation/files/file_info.h"
#include "foundation/strings/engine_string.h"
#include "game/disc_error_screens.h"
#include "kits/movie/bink_host.h"
#include "platform/input/controller.h"
#include "platform/movie/no_home_image.h"
#include "render/gx/home_menu.h"
#include "render/gx/movie_player.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/hbm/hbm_host.h"
#include "sdk/pad/pad_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/wiirend_fixture.h"
#include "tools/lib/home_button/home_button_files.h"
#include "tools/lib/movie/movie_writer.h"

#include <string>

namespace {

// Plays small generated movies through playVideo and compares the player's global state during
// playback with its state afterwards. playVideo returns only once playback is over, so a test sets
// trigger frames in sWatch beforehand; watchFrame, called by the movie kit from inside playback,
// records the state and injects the button press, disc error or Home request. watchRetrace catches
// the disc error flag, which may come and go between two frames. The fixture resets the kit, the
// pads and sWatch before each test, and expectEverythingRestored checks the state that playback
// must give back.
constexpr u32 kRed = 0xFF0000;

// What playback looked like, taken each time the kit is about to read a frame.
struct SPlaybackWatch {
    // The flags, the pause count and shownLuma start at values the playback test does not accept,
    // so a hook that never ran makes it fail.
    u32 frames = 0;
    bool fullScreen = false;
    bool movieOpen = false;
    bool lockTo30Hz = true;
    bool shouldNotHitTheDisk = true;
    int soundPauses = -1;
    int shownLuma = -1;
    int besideLuma = -1;
    // Frames are numbered from 1, so a trigger left at 0 never fires.
    u32 skipAtFrame = 0;
    int skipController = 0;
    int skipButton = kButtonA;
    u32 pullDiscAtFrame = 0;
    u32 homeAtFrame = 0;
    bool sawDiscScreen = false;
};
SPlaybackWatch sWatch;

// The frame buffer holds two bytes per pixel, with luma first in each pair of pixels. Rounding x
// down to even lands on that byte: (300, 220) reads offset (220 * 640 + 300) * 2 = 282200.
int lumaAt(const void* frame, int x, int y)
{
    return static_cast<const u8*>(frame)[(static_cast<size_t>(y) * 640 + (x & ~1)) * 2];
}

void watchFrame(u32 frame)
{
    sWatch.frames = frame;
    sWatch.fullScreen = gGCFullScreenVideo;
    sWatch.movieOpen = binkMovie != nullptr;
    sWatch.lockTo30Hz = gLockTo30Hz;
    sWatch.shouldNotHitTheDisk = gShouldNotHitTheDisk;
    sWatch.soundPauses = gSound->getPauseCount();
    if (frame == 2) {
        // Frame 1, 64 x 32, sits in the middle of the 640 x 456 frame buffer from (288, 212).
        const void* shown = frameBuffer[1 - binkNextFrameBuffer];
        // The movie covers x 288 to 351 and y 212 to 243, so x = 300 is inside it and x = 280 is 8
        // pixels to its left.
        sWatch.shownLuma = lumaAt(shown, 300, 220);
        sWatch.besideLuma = lumaAt(shown, 280, 220);
    }
    if (frame == sWatch.skipAtFrame) {
        // The hook runs before the frame is read, so the press is already waiting when the player
        // looks at the buttons after that frame.
        gController[sWatch.skipController].pressEdge[sWatch.skipButton] = 1;
    }
    if (frame == sWatch.pullDiscAtFrame) {
        sdk::dvd::injectDriveError(DVD_STATE_RETRY, 10);
    }
    if (frame == sWatch.homeAtFrame) {
        gController[0].homeRequest = 1;
    }
}

void watchRetrace(u32 /*count*/)
{
    // Latched, because the flag may be down again by the time playVideo returns.
    sWatch.sawDiscScreen = sWatch.sawDiscScreen || g_HandlingDVDError;
}

class MoviePlayer : public sound_test::SoundTestOn<WiiRendTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        String error;
        ASSERT_TRUE(CMini3D::setAcceleration(error));
        addGetFileInfoHook(getLocalFileInfo);
        startSound();
        kits::movie::reset();
        kits::movie::setFrameHook(watchFrame);
        sdk::pad::reset();
        // Cleared before the retrace callback is installed, since the wait at the end of SetUp
        // already causes retraces.
        sWatch = SPlaybackWatch();
        VISetPostRetraceCallback(watchRetrace);
        for (SController& controller : gController) {
            controller.homeRequest = 0;
        }
        debounceAllControls();
        CWiiHomeMenu::mInitialized = false;
        CWiiHomeMenu::mShowing = false;
        // Set as it would be while a level runs; playVideo has to lower it for the movie and raise
        // it again.
        gShouldNotHitTheDisk = true;
        // Video settings take effect at a retrace, so the flush and the wait make sure the test
        // starts with a picture that is not black.
        VISetBlack(FALSE);
        VIFlush();
        VIWaitForRetrace();
    }

    void TearDown() override
    {
        VISetPostRetraceCallback(nullptr);
        kits::movie::reset();
        CWiiHomeMenu::mInitialized = false;
        sdk::hbm::reset();
        gShouldNotHitTheDisk = false;
        SoundTestOn::TearDown();
    }

    // A failed ASSERT leaves only this helper, so the movie is then not written and the calling
    // test still goes on.
    void writeMovie(const std::string& name, u32 frames)
    {
        // One colour per frame, so the length of the list is the length of the movie.
        std::vector<u32> colours(frames, kRed);
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildMovie(solidColourMovie(64, 32, 30, colours), bytes, error)) << error;
        folder.write(name, bytes);
    }

    // After any way out: lock, full-screen flag, disc guard and sound as they were.
    static void expectEverythingRestored()
    {
        EXPECT_TRUE(gLockTo30Hz);
        EXPECT_FALSE(gGCFullScreenVideo);
        EXPECT_EQ(binkMovie, nullptr);
        EXPECT_TRUE(gShouldNotHitTheDisk);
        EXPECT_EQ(gSound->getPauseCount(), 0);
        // A change of blanking shows only after the next retrace, so isBlack is asked after one
        // has passed.
        VIWaitForRetrace();
        EXPECT_FALSE(sdk::vi::isBlack());
    }
};

TEST_F(MoviePlayer, AMoviePlaysToItsEndIntoTheFrameBuffer)
{
    writeMovie("movies/en/logo.bik", 4);
    // The caller gives a name with backslashes and no extension; the kit receives forward slashes
    // and ".bik". The result is -1 for a movie that was opened, even if it was cut short, and 0
    // when none was.
    EXPECT_EQ(playVideo("movies\\en\\logo"), -1);

    const kits::movie::Record& kit = kits::movie::record();
    EXPECT_EQ(kit.framesDecoded, 4);
    EXPECT_EQ(kit.framesCopied, 4);
    EXPECT_STREQ(kit.path, "movies/en/logo.bik");
    EXPECT_EQ(kit.openFlags, 0x00100400u);
    EXPECT_EQ(kit.copyFlags, 0x8008000Du);
    EXPECT_EQ(kit.closes, 1);
    EXPECT_TRUE(kit.soundSystemSet);

    // These flags come from the last hook call, before frame 4 was read; the two lumas below were
    // taken at frame 2.
    EXPECT_TRUE(sWatch.fullScreen);
    EXPECT_TRUE(sWatch.movieOpen);
    EXPECT_FALSE(sWatch.lockTo30Hz);
    EXPECT_FALSE(sWatch.shouldNotHitTheDisk);
    EXPECT_EQ(sWatch.soundPauses, 1);
    // Full red gives 16 + 0.257 * 255 = 81.5, rounded to 82; black is 16, hence the limit of 20
    // beside the movie.
    EXPECT_EQ(sWatch.shownLuma, 82) << "red, in video-range luma";
    EXPECT_LT(sWatch.besideLuma, 20) << "black around the movie";
    expectEverythingRestored();
}

TEST_F(MoviePlayer, APressOfASkipButtonEndsTheMovie)
{
    writeMovie("movies/en/logo.bik", 10);
    struct Case {
        int controller;
        int button;
        u32 frame;
    };
    // A press on the last frame is taken too, after its retrace.
    const Case cases[] = {{0, kButtonA, 3}, {1, kButtonB, 3}, {3, kButtonPlus, 3}, {2, 32, 3}, {0, kButtonA, 10}};
    for (const Case& c : cases) {
        // The kit's record starts afresh for each case, so framesDecoded counts one playback.
        kits::movie::reset();
        kits::movie::setFrameHook(watchFrame);
        sWatch = SPlaybackWatch();
        sWatch.skipAtFrame = c.frame;
        sWatch.skipController = c.controller;
        sWatch.skipButton = c.button;
        EXPECT_EQ(playVideo("movies\\en\\logo"), -1);
        // The frame at which the press arrives is still decoded: a press at frame 3 gives 3, not
        // 2.
        EXPECT_EQ(kits::movie::record().framesDecoded, static_cast<int>(c.frame)) << "button " << c.button;
        EXPECT_EQ(gController[c.controller].pressEdge[c.button], 0) << "the press is taken";
        expectEverythingRestored();
    }
}

TEST_F(MoviePlayer, AMovieMissingInItsLanguageComesFromTheEnglishFolder)
{
    writeMovie("movies/en/logo.bik", 2);
    EXPECT_EQ(playVideo("movies\\fr\\logo"), -1);
    EXPECT_STREQ(kits::movie::record().path, "movies/en/logo.bik");

    // Taken after the first movie, whose playback may move the counter.
    const s32 framesBefore = currentFrameNumber;
    kits::movie::reset();
    EXPECT_EQ(playVideo("movies\\fr\\intro"), 0);
    EXPECT_EQ(playVideo("movies\\en\\intro"), 0);
    EXPECT_EQ(playVideo("intro"), 0);
    // The search for the file fails before the kit is asked to open anything, in contrast to a
    // file that exists but is damaged.
    EXPECT_EQ(kits::movie::record().opens, 0);
    EXPECT_EQ(currentFrameNumber, framesBefore) << "a missing movie leaves the screen alone";
    expectEverythingRestored();
}

TEST_F(MoviePlayer, AMovieThatCannotBeOpenedStillRestoresEverything)
{
    folder.write("movies/en/logo.bik", "not a movie at all, just some bytes to fill a header....");
    EXPECT_EQ(playVideo("movies\\en\\logo"), 0);
    // The file is found, so the kit is asked once and refuses it; the player must clean up without
    // ever having had a movie.
    EXPECT_EQ(kits::movie::record().opens, 1);
    expectEverythingRestored();
}

TEST_F(MoviePlayer, ADiscErrorDuringTheMovieShowsItsScreenAndEndsTheMovie)
{
    writeMovie("movies/en/logo.bik", 6);
    sWatch.pullDiscAtFrame = 3;
    EXPECT_EQ(playVideo("movies\\en\\logo"), -1);
    // The error is raised just before frame 3 is read, so only frames 1 and 2 are decoded.
    EXPECT_EQ(kits::movie::record().framesDecoded, 2);
    EXPECT_FALSE(kits::movie::record().soundOn);
    EXPECT_EQ(kits::movie::record().volume, 0);
    EXPECT_TRUE(sWatch.sawDiscScreen);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    expectEverythingRestored();
}

TEST_F(MoviePlayer, TheHomeButtonMenuPausesTheMovieWhereItStands)
{
    for (const auto& file : homeButtonFiles()) {
        folder.write("HomeButton2/" + file.first, file.second);
    }
    // A heap left by an earlier menu in this process is emptied before Initialize uses it again.
    if (g_pHbmHeapMemory != nullptr) {
        g_HbmHeap.reset();
    }
    // The menu's files are read at start-up, before any level keeps the disc to itself.
    gShouldNotHitTheDisk = false;
    CWiiHomeMenu::Initialize();
    // Raised again before playback, because expectEverythingRestored expects the guard to be set.
    gShouldNotHitTheDisk = true;
    sdk::hbm::reset();
    // The answer is set after the reset and before playback, so that it is waiting when the menu
    // opens at frame 2.
    sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 2);
    writeMovie("movies/en/logo.bik", 5);
    sWatch.homeAtFrame = 2;
    EXPECT_EQ(playVideo("movies\\en\\logo"), -1);
    EXPECT_EQ(sdk::hbm::record().showings, 1);
    EXPECT_EQ(kits::movie::record().pauses, 1);
    EXPECT_EQ(kits::movie::record().resumes, 1);
    EXPECT_EQ(kits::movie::record().framesDecoded, 5) << "the movie goes on to its end";
    expectEverythingRestored();
}

TEST_F(MoviePlayer, TheNoHomePictureIsKeptInsideTheProgram)
{
    // The program's embedded-file table holds the picture from start-up on.
    ASSERT_EQ(numEmbeddedFiles, 1);
    // Compares addresses, not contents: the table must point at the picture itself. The count is
    // asserted first because entry 0 is read here.
    ASSERT_EQ(pEmbeddedFileTable[0].data, noHomeTexture());
    addGetFileInfoHook(getEmbeddedFileInfo);
    SFileInfo info;
    ASSERT_TRUE(info.setName("art", "nohome.tex"));
    ASSERT_TRUE(getFileInfo(&info));
    // The test writes no such file to the disc folder, so the lookup has to be answered from the
    // table.
    EXPECT_EQ(info.sourceKind, kSourceEmbedded);
    EXPECT_EQ(info.logicalSize, 16436);
    EXPECT_EQ(noHomeTexture()[0], 7) << "texture file version 7";
    EXPECT_EQ(noHomeTexture()[24], 17) << "the console's 32-bit texture type";
    EXPECT_EQ(noHomeTexture()[28], 64) << "64 texels wide";
}

}  // namespace
