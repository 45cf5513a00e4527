// The start-up sequence on the test clock: its pictures and fades, the skip, time handed back by a
// disc error, and the language fallback of its pictures.
#include "foundation/files/disc_errors.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "platform/input/controls.h"
#include "platform/time/clock.h"
#include "render/gx/home_menu.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "tests/render/render_fixture.h"
#include "ui/screens/wii_strap_screen.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives the start-up picture sequence on a hand-moved clock and checks which picture is up, its
// fade and how long it stays. Each test puts a new screen into the global gWiiStrapScreen, then
// calls step or untilNextPicture, which advance the clock and bump the startup list. The sequence
// deletes its own screen at the end and leaves the global null, so tests must not read the screen
// past that point. Every picture is one solid colour, so a single sampled pixel tells which one is
// drawn and how far it has faded.
const u32 kReminderA = 0xFFFF0000u;
const u32 kReminderB = 0xFF00FF00u;
const u32 kLegal = 0xFF0000FFu;

class StrapScreenTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        sdk::sc::setLanguage(SC_LANG_ENGLISH);
        writePicture("en", "strap_reminder", kReminderA);
        writePicture("en", "strap_reminder2", kReminderB);
        writePicture("en", "legal_screen", kLegal);
        sdk::pad::reset();
        initControls();
    }

    void TearDown() override
    {
        // A sequence that ran out has already nulled the pointer, and deleting null does nothing.
        // A screen left by a test that stopped early goes here, before RenderTest::TearDown takes
        // down what is under it.
        delete gWiiStrapScreen;
        gWiiStrapScreen = nullptr;
        // These globals outlive a test, so they are put back even when a failed ASSERT left the
        // body half way.
        g_HandlingDVDError = false;
        killControls();
        sdk::pad::reset();
        sdk::sc::setLanguage(SC_LANG_ENGLISH);
        CWiiHomeMenu::mShowing = false;
        RenderTest::TearDown();
    }

    void writePicture(const std::string& language, const std::string& name, u32 argb)
    {
        writeTexture("ui/" + language + "/" + name + ".tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, argb));
    }

    // Which of the three pictures is up: 0, 1, 2, or -1 for none.
    static int picture()
    {
        // Compares picture pointers, not names, and reads the global without a check: call it only
        // while the screen exists.
        for (int i = 0; i < 3; ++i) {
            if (gWiiStrapScreen->GetCurrentPicture() == gWiiStrapScreen->GetPicture(i)) {
                return i;
            }
        }
        return -1;
    }

    // One step of the loading loops after the clock moved on; false once the sequence has ended.
    static bool step(int milliseconds)
    {
        sdk::os::advanceClock(OSMillisecondsToTicks(milliseconds));
        bump_startup_screen_list();
        return gWiiStrapScreen != nullptr;
    }

    // The state persists over later steps, so the button stays down until it is cleared or the
    // pads are reset.
    static void hold(int channel, u32 buttons)
    {
        sdk::pad::RemoteState& remote = sdk::pad::remote(channel);
        remote.connected = true;
        remote.deviceType = WPAD_DEV_CORE;
        remote.buttons = buttons;
    }

    // Steps until the picture changes or the sequence ends; the time that took.
    static int untilNextPicture()
    {
        const u32 start = getTimeMs();
        const int shown = picture();
        // The order matters: step returns false once the screen is gone, and the short circuit
        // then keeps picture() from reading a null pointer.
        while (step(50) && picture() == shown) {
        }
        return static_cast<int>(getTimeMs() - start);
    }
};

TEST_F(StrapScreenTest, WithoutASkipEachPictureStaysItsTimeAndTheScreenIsDeletedAtTheEnd)
{
    gWiiStrapScreen = new WiiStrapScreen;
    EXPECT_EQ(picture(), 0);
    EXPECT_EQ(gWiiStrapScreen->GetMode(), WiiStrapScreen::eMode_FadeIn);
    EXPECT_TRUE(colourAt(320, 240, 0x000000)) << "the first picture starts black";
    step(250);
    EXPECT_GT(gWiiStrapScreen->GetFade(), 200.0f);
    step(400);
    EXPECT_TRUE(colourAt(320, 240, 0xFF0000)) << "faded in after half a second";

    // By the screen's own count: reminder A 5.5 s, B 5 s, A 5 s, B 5 s and its 0.5 s fade, then the
    // legal screen. A change comes at most one step (and its two frames) late.
    const int shownFor[] = {5500, 5000, 5000, 5500};
    // Entry i is the picture that follows the change, while shownFor[i] is the stay of the one
    // before it: reminder A stays 5500 ms, then picture 1 comes up.
    const int pictures[] = {1, 0, 1, 2};
    int changedAt = 0;
    for (int i = 0; i < 4; ++i) {
        untilNextPicture();
        ASSERT_NE(gWiiStrapScreen, nullptr);
        EXPECT_EQ(picture(), pictures[i]);
        // Total time less time on the current picture is the moment of the change; less the
        // previous change, it is the old picture's stay. Changes at 5550 and 10600 give 5550 and
        // 5050, both within their 120 ms of slack.
        const int shown = gWiiStrapScreen->GetTotalTime() - gWiiStrapScreen->GetTimeOnPicture() - changedAt;
        EXPECT_GE(shown, shownFor[i]) << "picture " << i;
        EXPECT_LE(shown, shownFor[i] + 120) << "picture " << i;
        changedAt = gWiiStrapScreen->GetTotalTime() - gWiiStrapScreen->GetTimeOnPicture();
    }
    EXPECT_EQ(gWiiStrapScreen->GetMode(), WiiStrapScreen::eMode_Plain);
    EXPECT_TRUE(colourAt(320, 240, 0x0000FF));
    // The last stay is measured on the clock, because the screen and its counters are gone when
    // the call returns.
    const int legalFor = untilNextPicture();
    EXPECT_GE(legalFor, 5000);
    EXPECT_LE(legalFor, 5120);
    EXPECT_EQ(gWiiStrapScreen, nullptr);
}

TEST_F(StrapScreenTest, TheLastReminderFadesToBlackBeforeTheLegalScreen)
{
    gWiiStrapScreen = new WiiStrapScreen;
    // Three changes, A to B, B to A and A to B, lead to the second showing of B, with only the
    // legal screen still queued.
    for (int i = 0; i < 3; ++i) {
        untilNextPicture();
    }
    EXPECT_EQ(gWiiStrapScreen->GetMode(), WiiStrapScreen::eMode_FadeOut);
    EXPECT_EQ(gWiiStrapScreen->GetQueueSize(), 1);
    // The fade covers 5000 to 5500 ms on this picture, so 5250 is its middle. Unfaded green would
    // be 255; the wide bounds below allow for a step's overshoot.
    while (gWiiStrapScreen->GetTimeOnPicture() < 5250) {
        step(50);
    }
    const sdk::gx::Pixel half = at(320, 240);
    EXPECT_GT(half.g, 60);
    EXPECT_LT(half.g, 200) << "half way through the fade";
}

TEST_F(StrapScreenTest, ASkipAfterOneAndAHalfSecondsFadesOutAndJumpsToTheLegalScreen)
{
    struct Case {
        const char* what;
        int channel;
        u32 buttons;
        bool skips;
    };
    const Case cases[] = {
        {"A on remote 1", 1, WPAD_BUTTON_A, true},
        {"the cross pad on remote 0", 0, WPAD_BUTTON_UP, true},
        {"HOME on remote 0", 0, WPAD_BUTTON_HOME, false},
        {"A on remote 2", 2, WPAD_BUTTON_A, false},
    };
    CGame game;
    for (const Case& c : cases) {
        for (int channel = 0; channel < 4; ++channel) {
            // Clears the button held by the previous case, which would otherwise act in this one
            // too.
            sdk::pad::remote(channel).buttons = 0;
        }
        gWiiStrapScreen = new WiiStrapScreen;
        hold(c.channel, c.buttons);
        // Held from the start, the request waits for 1.5 s.
        while (gWiiStrapScreen->GetTotalTime() < 1400) {
            step(50);
        }
        EXPECT_EQ(picture(), 0) << c.what;
        const u32 start = getTimeMs();
        while (getTimeMs() - start < 1000) {
            step(50);
        }
        // About 2.4 s have passed, well inside the first picture's 5.5 s, so only a skip can have
        // changed it.
        EXPECT_EQ(picture(), c.skips ? 2 : 0) << c.what;
        if (c.skips) {
            EXPECT_EQ(gWiiStrapScreen->GetMode(), WiiStrapScreen::eMode_Plain) << c.what;
            EXPECT_EQ(gWiiStrapScreen->GetQueueSize(), 0) << c.what;
            EXPECT_LT(gWiiStrapScreen->GetTotalTime(), 2700) << c.what;
            // The legal screen cannot be skipped.
            while (gWiiStrapScreen->GetTimeOnPicture() < 4000) {
                // The button is still down. Stopping at 4000 ms stays below the legal screen's 5
                // s, so the screen still exists for the check.
                step(50);
            }
            EXPECT_EQ(picture(), 2) << c.what;
        }
        delete gWiiStrapScreen;
        gWiiStrapScreen = nullptr;
    }
}

TEST_F(StrapScreenTest, ASkipWithNoTimeOnTheClockStillFinishesItsFade)
{
    gWiiStrapScreen = new WiiStrapScreen;
    step(1600);
    // The fade moves on with presented frames even when nothing is drawn.
    for (int i = 0; i < 3; ++i) {
        CMini3D::removeTextureFromCache(const_cast<textureStruct*>(gWiiStrapScreen->GetPicture(i)));
    }
    gWiiStrapScreen->RequestSkip();
    // The clock gets no time here, so the whole skip fade has to finish inside this single bump.
    step(0);
    EXPECT_EQ(picture(), 2);
}

TEST_F(StrapScreenTest, DiscErrorTimeDoesNotCount)
{
    gWiiStrapScreen = new WiiStrapScreen;
    step(1000);
    const int before = gWiiStrapScreen->GetTimeOnPicture();
    g_HandlingDVDError = true;
    step(3000);
    g_HandlingDVDError = false;
    gWiiStrapScreen->SetAccumulatedErrorTime(3000);
    step(100);
    // The clock moved 3100 ms and 3000 were handed back, so about 100 should count; 300 leaves
    // room for frames.
    EXPECT_LT(gWiiStrapScreen->GetTimeOnPicture(), before + 300);
    EXPECT_EQ(gWiiStrapScreen->GetAccumulatedErrorTime(), 0);
    EXPECT_EQ(picture(), 0);
}

TEST_F(StrapScreenTest, PicturesComeInTheConsolesLanguageAndFallBackToEnglish)
{
    writePicture("fr", "strap_reminder", 0xFFFFFF00u);
    writePicture("fr", "legal_screen_ws", 0xFFFFFF00u);
    writePicture("en", "legal_screen_ws", kLegal);
    sdk::sc::setLanguage(SC_LANG_FRENCH);
    gWiiStrapScreen = new WiiStrapScreen;
    EXPECT_STREQ(gWiiStrapScreen->GetPicture(0)->name, "ui\\fr\\strap_reminder.tga");
    // The fallback is made per picture: French has no second reminder, so that one alone comes
    // from English.
    EXPECT_STREQ(gWiiStrapScreen->GetPicture(1)->name, "ui\\en\\strap_reminder2.tga");
    delete gWiiStrapScreen;
    gWiiStrapScreen = nullptr;

    // A wide display asks for the "_ws" pictures.
    CMini3D::wideScreenFlag = 1;
    writePicture("en", "strap_reminder_ws", kReminderA);
    writePicture("en", "strap_reminder2_ws", kReminderB);
    gWiiStrapScreen = new WiiStrapScreen;
    // Width goes before language: the French reminder exists only without "_ws", so the wide
    // English one is taken.
    EXPECT_STREQ(gWiiStrapScreen->GetPicture(0)->name, "ui\\en\\strap_reminder_ws.tga");
    EXPECT_STREQ(gWiiStrapScreen->GetPicture(2)->name, "ui\\fr\\legal_screen_ws.tga");
}

TEST_F(StrapScreenTest, APictureMissingInBothLanguagesStops)
{
    sdk::sc::setLanguage(SC_LANG_FRENCH);
    std::filesystem::remove(folder.disc() + "/art/ui/en/legal_screen.tex");
    // The death test runs the constructor in a child process, so the global here stays null.
    EXPECT_DEATH(new WiiStrapScreen, "legal_screen");
}

}  // namespace
