// The game base's presentation services: cinematics started and stopped, the video queue, and the
// letterbox, safe area, brightness and screen saver as the frame buffer shows them.
#include "entity/cinemat.h"
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "sdk/os/os_host.h"
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CinematListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // One name more than the five cinemats that can be active at once, so "Bow" is left over
        // to meet the limit.
        const char* names[] = {"Intro", "Chop", "Stir", "Plate", "Serve", "Bow"};
        for (const char* name : names) {
            CCinemat* cinemat = new CCinemat;
            cinemat->setName(name);
            game.cinemats[game.cinematCount++] = cinemat;
        }
    }

    void TearDown() override
    {
        // The active list points at the same cinemats that are deleted below, so its count goes to
        // zero first and no deleted cinemat still counts as active.
        game.activeCinematCount = 0;
        for (int i = 0; i < game.cinematCount; ++i) {
            delete game.cinemats[i];
            game.cinemats[i] = nullptr;
        }
        game.cinematCount = 0;
    }

    CGameBase game;
};

TEST_F(CinematListTest, StartAndStopKeepTheOrderAndRefuseWithTheirMessages)
{
    DynamicString error;
    EXPECT_TRUE(game.playCinemat("intro", error)) << "names match in any case";
    // Any time other than zero will do: the restart further down has to show that it rewinds.
    game.cinemats[0]->currentTime = 3.0f;
    EXPECT_FALSE(game.playCinemat("INTRO", error));
    // The message repeats the name as the caller spelled it, "INTRO", not the cinemat's own
    // "Intro".
    EXPECT_STREQ(error, "CGameBase::playCinemat() failed - cinemat \"INTRO\" already active");
    EXPECT_FALSE(game.playCinemat("Flambe", error));
    EXPECT_STREQ(error, "CGameBase::playCinemat() failed - cinemat \"Flambe\" not found");
    // With Intro already running, these four make five.
    for (const char* name : {"Chop", "Stir", "Plate", "Serve"}) {
        EXPECT_TRUE(game.playCinemat(name, error)) << name;
    }
    EXPECT_FALSE(game.playCinemat("Bow", error));
    EXPECT_STREQ(error, "CGameBase::playCinemat() failed - Too Many active cinemats, max is 5. Can't start 'Bow'");

    // Taking out index 2 has to close the gap in order: Plate and Serve move from 3 and 4 to 2 and
    // 3.
    EXPECT_TRUE(game.stopCinemat("stir", error));
    ASSERT_EQ(game.activeCinematCount, 4);
    const char* order[] = {"Intro", "Chop", "Plate", "Serve"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(game.activeCinemats[i]->getName(), order[i]);
    }
    EXPECT_FALSE(game.stopCinemat("Stir", error));
    EXPECT_STREQ(error, "CGameBase::endCinemat() failed - cinemat \"Stir\" not active");
    EXPECT_EQ(game.activeCinematCount, 4) << "a failed stop changes nothing";
    EXPECT_FALSE(game.stopCinemat("Flambe", error));
    EXPECT_STREQ(error, "CGameBase::endCinemat() failed - cinemat \"Flambe\" not found");

    // Starting again rewinds.
    EXPECT_TRUE(game.stopCinemat("Intro", error));
    EXPECT_TRUE(game.playCinemat("Intro", error));
    EXPECT_FLOAT_EQ(game.cinemats[0]->currentTime, 0.0f);
    game.endActiveCinemats();
    EXPECT_EQ(game.activeCinematCount, 0);
}

TEST(VideoQueue, PathsByLanguageAndScreenShape)
{
    CGameBase game;
    game.queueCredits();
    // The caller's directory is dropped: only "Tarnwick_NTSC" is kept, between the language's
    // directory and ".bik".
    game.queueVideo("movies\\Tarnwick_NTSC");
    // The flag is static, so it is set around this one call only. The path is checked after the
    // flag is cleared, which shows that "_ws" is decided when the video is queued.
    CMini3D::wideScreenFlag = 1;
    game.queueVideo("Corvale_NTSC");
    CMini3D::wideScreenFlag = 0;
    ASSERT_EQ(game.queuedVideoCount, 3);
    EXPECT_STREQ(game.queuedVideos[0], "video\\en\\credits.bik");
    EXPECT_STREQ(game.queuedVideos[1], "video\\en\\Tarnwick_NTSC.bik");
    EXPECT_STREQ(game.queuedVideos[2], "video\\en\\Corvale_NTSC_ws.bik");

    // A path that does not fit its entry is refused whole rather than cut.
    const std::string longName(60, 'x');
    // 9 characters of "video\en\", 60 of the name and 4 of ".bik" make 73, too many for an entry.
    game.queueVideo(longName.c_str());
    EXPECT_EQ(game.queuedVideoCount, 3);
    // 9 + 50 + 4 is 63 characters, or 64 with the terminator.
    game.queueVideo(std::string(50, 'y').c_str());
    EXPECT_EQ(game.queuedVideoCount, 4) << "\"video\\en\\\" and \".bik\" leave 50 characters";

    // Nothing is on the disc: the queue still empties.
    game.playQueuedVideos(false);
    EXPECT_EQ(game.queuedVideoCount, 0);

    // Counts on the queue being empty: the loop fills all the entries, and the call after it is
    // the one too many.
    for (int i = 0; i < CGameBase::kMaxQueuedVideos; ++i) {
        game.queueVideo("credits");
    }
    // EXPECT_EXIT runs the call in a child process, so the fatal exit does not end the test run.
    // The text is matched against what the child wrote to stderr.
    EXPECT_EXIT(game.queueVideo("credits"), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CGame::queueVideo - too many");
}

// --- Drawn overlays -----------------------------------------------------------------------------------

class PresentationRenderTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        // Grey 100 is 0x64, so 0x646464 in the checks means a pixel on which nothing has been
        // drawn.
        sdk::gx::fillEfb({100, 100, 100, 255}, 0xFFFFFF);
        // Neutral brightness, where the game starts a little brighter until saved options apply.
        gameBrightness = 0.5f;
    }

    void TearDown() override
    {
        // The idle timers are globals that the screen saver test moves up to 300, so they must not
        // reach the next test.
        resetIdleControlTimers();
        RenderTest::TearDown();
    }

    CGameBase game;
};

TEST_F(PresentationRenderTest, LetterboxSlidesInOverElevenFramesAtThirtyFramesASecond)
{
    // Ten frames make 0.333 seconds and eleven 0.367. The rows checked below fit a slide of 0.35
    // seconds: 0.333 / 0.35 of 80 rows is 76, and the eleventh frame passes the end and is held at
    // 1.
    game.frameTime = 1.0f / 30.0f;
    game.setLetterboxMode(1);
    EXPECT_FALSE(game.allowHeroDamage);
    EXPECT_FALSE(game.allowEnemyAttack);
    EXPECT_FALSE(game.allowHeroControls);
    for (int frame = 1; frame <= 10; ++frame) {
        game.renderLetterbox();
        EXPECT_LT(game.letterboxAmount, 1.0f) << frame;
    }
    EXPECT_TRUE(colourAt(320, 70, 0x000000)) << "76 of 80 rows after ten frames";
    EXPECT_TRUE(colourAt(320, 78, 0x646464));
    game.renderLetterbox();
    EXPECT_FLOAT_EQ(game.letterboxAmount, 1.0f);
    // On a 4:3 window the picture is 640 x 320: two bars of 80 rows.
    EXPECT_TRUE(colourAt(320, 78, 0x000000));
    EXPECT_TRUE(colourAt(320, 84, 0x646464));
    // The lower bar starts at row 480 - 80 = 400, so 402 lies in it and 396 in the picture.
    EXPECT_TRUE(colourAt(320, 402, 0x000000));
    EXPECT_TRUE(colourAt(320, 396, 0x646464));
    EXPECT_TRUE(colourAt(320, 240, 0x646464));

    game.setLetterboxMode(0);
    EXPECT_TRUE(game.allowHeroControls);
    // One step of 0.35 seconds takes the bars from fully in to fully out.
    game.frameTime = 0.35f;
    // The bars drawn before are still in the buffer and would read as black without this fill.
    sdk::gx::fillEfb({100, 100, 100, 255}, 0xFFFFFF);
    game.renderLetterbox();
    EXPECT_FLOAT_EQ(game.letterboxAmount, 0.0f);
    EXPECT_TRUE(colourAt(320, 5, 0x646464)) << "out again: nothing drawn";
}

TEST_F(PresentationRenderTest, SafeAreaFrameAndItsSizes)
{
    // Of 640 x 480, 608 is 95 percent of the width and 403 is 84 percent of the height (403.2) cut
    // to a whole number. The borders are half of what remains: 32 / 2 = 16, and 77 / 2 = 38 in
    // whole numbers.
    EXPECT_EQ(game.getSafeAreaSizeX(), 608);
    EXPECT_EQ(game.getSafeAreaSizeY(), 403);
    EXPECT_EQ(game.getSafeAreaBorderX(), 16);
    EXPECT_EQ(game.getSafeAreaBorderY(), 38);
    // An unusual colour and blending switched on, so that the checks after the call can tell
    // restored state from state merely left at some default.
    CMini3D::setARGB(0xFF123456u);
    CMini3D::blendFlag = 1;
    game.renderSafeArea();
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF123456u);
    EXPECT_EQ(CMini3D::blendFlag, 1);
    // The frame's sides are three pixels wide and lie just outside the area, which spans x from 16
    // to 623. The pixels on both sides of each line, checked next, stay grey.
    for (const int x : {15, 14, 13, 624, 625, 626}) {
        EXPECT_TRUE(colourAt(static_cast<float>(x), 240, 0xFF0000)) << x;
    }
    for (const int x : {12, 16, 623, 627}) {
        EXPECT_TRUE(colourAt(static_cast<float>(x), 240, 0x646464)) << x;
    }
}

TEST_F(PresentationRenderTest, BrightnessAwayFromNeutralDarkensOrLightens)
{
    gameBrightness = 0.53f;
    game.renderBrightness();
    EXPECT_TRUE(colourAt(320, 240, 0x646464, 0)) << "within the tolerance nothing is drawn";
    gameBrightness = 0.4f;
    game.renderBrightness();
    EXPECT_TRUE(colourAt(320, 240, 0x5E5E5E, 0)) << "grey 6 taken away";
    EXPECT_EQ(CMini3D::destBlendFlag, 0) << "blending is put back";
    gameBrightness = 0.7f;
    // The buffer is not filled again, so this works on the 94 left by the darker setting: 94 + 12
    // = 106, which is 0x6A.
    game.renderBrightness();
    EXPECT_TRUE(colourAt(320, 240, 0x6A6A6A, 0)) << "grey 12 added to 94";
}

TEST_F(PresentationRenderTest, ScreenSaverDarkensAfterFiveIdleMinutes)
{
    game.frameTime = 1.0f;
    // All three timers are moved together, one second short of the 300 at which the darkening
    // starts.
    gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 299.0f;
    game.renderScreenSaver();
    EXPECT_TRUE(colourAt(320, 240, 0x646464));
    gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 300.0f;
    game.renderScreenSaver();
    EXPECT_TRUE(colourAt(320, 240, 0x4B4B4B, 2)) << "a quarter dark after one second";
    // Filling again before each frame keeps one frame's darkening from adding to the last. Five
    // seconds at a quarter each would pass full black, but the limit leaves a quarter of 100: 25,
    // or 0x19.
    for (int second = 0; second < 4; ++second) {
        sdk::gx::fillEfb({100, 100, 100, 255}, 0xFFFFFF);
        game.renderScreenSaver();
    }
    EXPECT_TRUE(colourAt(320, 240, 0x191919, 2)) << "at most three quarters dark";
    // Any input lifts it at once.
    resetIdleControlTimers();
    sdk::gx::fillEfb({100, 100, 100, 255}, 0xFFFFFF);
    game.renderScreenSaver();
    EXPECT_TRUE(colourAt(320, 240, 0x646464));
    // The cheat flag adds the safe-area frame.
    game.cheatFlags[CGameBase::kCheatShowSafeArea] = 1;
    game.renderScreenSaver();
    EXPECT_TRUE(colourAt(15, 240, 0xFF0000));
}

}  // namespace
