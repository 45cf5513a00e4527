// The Home Button Menu: its data files by console language, a Home request that opens it within a
// quarter of a second, and the menu's loop that stops game and sound and puts everything back, or
// leaves for a reset or the system menu.
#include "foundation/core/console_os.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/engine_string.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "render/gx/home_menu.h"
#include "sdk/hbm/hbm_host.h"
#include "sdk/pad/pad_host.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "sdk/vi/vi.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/wiirend_fixture.h"
#include "tools/lib/home_button/home_button_files.h"

#include <string>

namespace {

// What the game looked like while the menu showed, taken at every retrace.
struct SMenuWatch {
    // The starting values differ from what the tests expect to sample, with -1 for the counts and
    // lumas. A run in which watchRetrace took no sample therefore fails on sawMenu and the counts,
    // instead of passing on leftovers.
    bool sawMenu = false;
    int soundPauses = -1;
    bool gamePaused = false;
    bool lockTo30Hz = true;
    bool quickClear = false;
    int showingsInside = -1;
    int centreLuma = -1;
    int panelLuma = -1;
};
SMenuWatch sWatch;

// Rows are 640 pixels of two bytes. Two neighbouring pixels share a four-byte group that starts
// with a luma byte, so x is rounded down to even: 320 and 321 both read byte 640 of their row.
int lumaAt(const void* frame, int x, int y)
{
    const u8* row = static_cast<const u8*>(frame) + static_cast<size_t>(y) * 640 * 2;
    return row[(x & ~1) * 2];
}

// Runs as the post-retrace callback, which is how a test can look at the game while Render is
// still inside its loop. A later sample overwrites an earlier one, so a test sees the last retrace
// with the menu up.
void watchRetrace(u32 /*count*/)
{
    // Retraces before and after the menu are skipped. Without this, the state already put back
    // would overwrite the sample taken inside the menu.
    if (!g_HandlingHomeButton) {
        return;
    }
    sWatch.sawMenu = true;
    sWatch.soundPauses = gSound->getPauseCount();
    sWatch.gamePaused = gGame != nullptr && gGame->m_paused;
    sWatch.lockTo30Hz = gLockTo30Hz;
    sWatch.quickClear = getQuickClear();
    // A Render from inside the menu (a disc check, say) returns at once.
    CWiiHomeMenu::Render();
    // Read after the nested Render, so a second showing started by that call would be counted here
    // as 2.
    sWatch.showingsInside = sdk::hbm::record().showings;
    sWatch.centreLuma = lumaAt(VIGetCurrentFrameBuffer(), 320, 228);
    sWatch.panelLuma = lumaAt(VIGetCurrentFrameBuffer(), 320, 150);
}

class HomeMenu : public sound_test::SoundTestOn<WiiRendTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        String error;
        ASSERT_TRUE(CMini3D::setAcceleration(error));
        addGetFileInfoHook(getLocalFileInfo);
        // The data files have to be in the folder before a test calls Initialize, which reads them
        // from there.
        for (const auto& file : homeButtonFiles()) {
            folder.write("HomeButton2/" + file.first, file.second);
        }
        startSound();
        sdk::hbm::reset();
        sdk::pad::reset();
        sdk::sc::setLanguage(SC_LANG_ENGLISH);
        CMini3D::wideScreenFlag = 0;
        // These flags are static and outlive a test. Clearing them here and in TearDown keeps a
        // test that stopped halfway from handing its state to the next one.
        CWiiHomeMenu::mInitialized = false;
        CWiiHomeMenu::mShowing = false;
        // The menu's heap stays for the whole run; each test reads the files into it afresh.
        if (g_pHbmHeapMemory != nullptr) {
            g_HbmHeap.reset();
        }
        for (SController& controller : gController) {
            controller.homeRequest = 0;
        }
        sWatch = SMenuWatch();
        VISetPostRetraceCallback(watchRetrace);
    }

    void TearDown() override
    {
        // The callback uses gSound and the current frame buffer, so it is taken away before the
        // base class ends the setup.
        VISetPostRetraceCallback(nullptr);
        CWiiHomeMenu::mInitialized = false;
        CWiiHomeMenu::mShowing = false;
        sdk::hbm::reset();
        SoundTestOn::TearDown();
    }

    // A Home press noticed by the menu now.
    static void pressHome()
    {
        // Update takes a request just when mInitialized is set, so tests call Initialize first. A
        // failed ASSERT in here leaves this helper but not the calling test.
        gController[1].homeRequest = 1;
        ASSERT_TRUE(CWiiHomeMenu::Update());
    }
};

TEST_F(HomeMenu, DataFilesFollowTheConsoleLanguage)
{
    struct Case {
        u8 language;
        const char* layout;
        int region;
    };
    // Languages with a layout of their own name it with a suffix. Japanese and Korean both get the
    // plain homeBtn.arc and region 0.
    const Case cases[] = {
        {SC_LANG_ENGLISH, "homeBtn_ENG.arc", 1},
        {SC_LANG_DUTCH, "homeBtn_NED.arc", 6},
        {SC_LANG_JAPANESE, "homeBtn.arc", 0},
        {SC_LANG_KOREAN, "homeBtn.arc", 0},
    };
    for (const Case& c : cases) {
        // Each pass loads the files anew, so those of the previous language are dropped from the
        // heap first.
        g_HbmHeap.reset();
        sdk::sc::setLanguage(c.language);
        CWiiHomeMenu::Initialize();
        ASSERT_TRUE(CWiiHomeMenu::mInitialized);
        const HBMDataInfo& info = CWiiHomeMenu::m_HomeData.info;
        const std::string layout(static_cast<const char*>(info.layoutBuf), CWiiHomeMenu::m_HomeData.layoutSize);
        EXPECT_EQ(layout.find(c.layout), 37u) << c.layout;
        EXPECT_EQ(info.region, c.region);
    }
    // The data is still that of the last case, Korean.
    const HBMDataInfo& info = CWiiHomeMenu::m_HomeData.info;
    EXPECT_EQ(std::string(static_cast<const char*>(info.msgBuf), 7), "id,text");
    // A multiple of 32 keeps the buffer in whole cache lines of the console.
    EXPECT_EQ(CWiiHomeMenu::m_HomeData.configSize % 32, 0);
    EXPECT_EQ(info.configBufSize, static_cast<u32>(CWiiHomeMenu::m_HomeData.configSize));
    EXPECT_EQ(info.memSize, CWiiHomeMenu::kWorkBytes);
    EXPECT_EQ(info.messageFlag, -1);
    EXPECT_EQ(info.backFlag, 1);
    EXPECT_FLOAT_EQ(info.adjustX, 1.0f);
    EXPECT_NE(CWiiHomeMenu::m_HomeData.soundEffects, nullptr);
}

TEST_F(HomeMenu, AMissingDataFileIsAFatalStop)
{
    std::remove((folder.disc() + "/HomeButton2/home.csv").c_str());
    // The expected text is a regular expression, so the dot between folder and file matches
    // whichever separator the message prints. The exit happens in a child process and leaves this
    // one running.
    EXPECT_EXIT(CWiiHomeMenu::Initialize(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Can't open HomeButton2.home.csv");
}

TEST_F(HomeMenu, TheMenuStopsGameAndSoundAndResumesThem)
{
    CGame game;
    // The second pass begins with a game that is already paused. The menu has to put back the
    // state it found, and simply unpausing on the way out would fail here.
    for (const bool wasPaused : {false, true}) {
        g_HbmHeap.reset();
        CWiiHomeMenu::Initialize();
        sdk::hbm::reset();
        sWatch = SMenuWatch();
        game.m_paused = wasPaused;
        // The disconnect count runs on from pass to pass, so the test compares it with its value
        // from before the menu.
        const int disconnects = sdk::pad::disconnectCount(2);
        // The answer comes with the third calc. That calc ends the loop before its draw, which is
        // why three calcs go with two draws below.
        sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 3);
        pressHome();
        CWiiHomeMenu::Render();

        EXPECT_TRUE(sWatch.sawMenu);
        EXPECT_EQ(sWatch.soundPauses, 1);
        EXPECT_TRUE(sWatch.gamePaused);
        EXPECT_FALSE(sWatch.lockTo30Hz);
        EXPECT_TRUE(sWatch.quickClear);
        EXPECT_EQ(sWatch.showingsInside, 1);
        EXPECT_GT(sWatch.centreLuma, 200) << "the menu's middle button";
        EXPECT_LT(sWatch.panelLuma, 80) << "the menu's dark panel";

        const sdk::hbm::Record& menu = sdk::hbm::record();
        EXPECT_EQ(menu.showings, 1);
        EXPECT_EQ(menu.calcs, 3);
        EXPECT_EQ(menu.draws, 2);
        EXPECT_FALSE(menu.created);
        EXPECT_FALSE(menu.soundCreated);
        EXPECT_TRUE(menu.adjust);
        EXPECT_FALSE(CWiiHomeMenu::IsShowing());
        EXPECT_FALSE(g_HandlingHomeButton);
        EXPECT_EQ(gSound->getPauseCount(), 0);
        EXPECT_EQ(game.m_paused, wasPaused);
        EXPECT_TRUE(gLockTo30Hz);
        EXPECT_FALSE(getQuickClear());
        EXPECT_EQ(sdk::pad::disconnectCount(2), disconnects + 1);
    }
}

TEST_F(HomeMenu, SoundStaysOffWhenSomethingElseHoldsItsPause)
{
    CWiiHomeMenu::Initialize();
    // The sound's pause is a count. The menu's own pause and resume cancel out, and the one taken
    // here remains until the test gives it back.
    gSound->pause(true);
    sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 1);
    pressHome();
    CWiiHomeMenu::Render();
    EXPECT_EQ(gSound->getPauseCount(), 1);
    gSound->pause(false);
}

TEST_F(HomeMenu, AStaleRequestIsDroppedWithoutShowingTheMenu)
{
    CWiiHomeMenu::Initialize();
    sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 1);
    pressHome();
    // 300 milliseconds is past the quarter of a second in which a request may open the menu.
    advance(300);
    CWiiHomeMenu::Render();
    EXPECT_EQ(sdk::hbm::record().showings, 0);
    EXPECT_FALSE(CWiiHomeMenu::IsShowing());

    // Not initialised: a press makes no request at all.
    CWiiHomeMenu::mInitialized = false;
    gController[0].homeRequest = 1;
    EXPECT_FALSE(CWiiHomeMenu::Update());
}

// Remote 0 as a real one sends: seven motion samples a frame, Home pressed for a few frames from sPressAt.
// Should the press go unseen, the menu is told to close thirty frames later, so the test still ends.
int sPressAt = 0;

// Installed as the pad's frame hook, it rewrites the remote's state for the given frame. With
// sPressAt at 105, Home is down in frames 105 to 107 and the fallback answer is set in frame 135.
void sevenSamplesAFrame(int frame)
{
    sdk::pad::RemoteState& remote = sdk::pad::remote(0);
    remote.sampleCount = 7;
    for (int i = 0; i < 7; ++i) {
        remote.samples[i] = {{0.01f * static_cast<float>(i), 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    }
    remote.buttons = frame >= sPressAt && frame < sPressAt + 3 ? WPAD_BUTTON_HOME : 0;
    if (frame == sPressAt + 30) {
        sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 1);
    }
}

TEST_F(HomeMenu, ASecondHomePressClosesTheMenuWhateverTheSamplesOfItsFrame)
{
    CWiiHomeMenu::Initialize();
    sdk::pad::RemoteState& remote = sdk::pad::remote(0);
    remote.connected = true;
    remote.deviceType = WPAD_DEV_CORE;
    // The press starts five frames on, so the menu is already running with Home released when it
    // arrives. The first press does not pass through the remote, since pressHome sets the request
    // directly.
    sPressAt = sdk::pad::currentFrame() + 5;
    sdk::pad::setFrameHook(sevenSamplesAFrame);
    pressHome();
    CWiiHomeMenu::Render();
    sdk::pad::reset();
    EXPECT_EQ(sdk::hbm::record().showings, 1);
    // Five frames of waiting leave room for a few calcs more, while the fallback answer would need
    // over thirty.
    EXPECT_LE(sdk::hbm::record().calcs, 7) << "closed by the press, not by the answer thirty frames on";
    EXPECT_FALSE(CWiiHomeMenu::IsShowing());
}

// Both leave after the last writes (a save a movie asked for), as Reset and Power do.
TEST_F(HomeMenu, ResetAndSystemMenuLeaveTheProgramAfterTheLastWrites)
{
    CWiiHomeMenu::Initialize();
    pressHome();
    // The hook prints to stderr because the exit checks match that stream. The pattern then proves
    // the order: these words first, the reason for leaving afterwards.
    gBeforeConsoleEndsHook = [] { fputs("last writes\n", stderr); };
    sdk::hbm::setAnswer(HBM_SELECT_BTN2, 2);
    // Render runs in a child process, so the request made by pressHome is still pending here and
    // serves the second check too.
    EXPECT_EXIT(CWiiHomeMenu::Render(), testing::ExitedWithCode(0), "last writes\n(.|\n)*restart");
    sdk::hbm::setAnswer(HBM_SELECT_BTN1, 2);
    EXPECT_EXIT(CWiiHomeMenu::Render(), testing::ExitedWithCode(0), "last writes\n(.|\n)*return to the system menu");
    gBeforeConsoleEndsHook = nullptr;
}

TEST_F(HomeMenu, AWideScreenStretchesTheMenu)
{
    CMini3D::wideScreenFlag = 1;
    CWiiHomeMenu::Initialize();
    // The factor is 416 / 304, the ratio of the two half widths used for the projection below.
    EXPECT_FLOAT_EQ(CWiiHomeMenu::m_HomeData.info.adjustX, 1.3684211f);
    wiiGetRenderModeObj(CWiiHomeMenu::m_HomeMode);
    CWiiHomeMenu::InitHomeGX();
    const float sx = CWiiHomeMenu::m_HomeMode.viWidth / 686.0f;
    // The first projection entry is 2 divided by the full width. With a viWidth of 686, sx is 1
    // and the width is 832.
    EXPECT_FLOAT_EQ(sdk::gx::state().projection[0], 2.0f / (2.0f * 416.0f * sx));
    CMini3D::wideScreenFlag = 0;
    // InitHomeGX reads the flag at each call, so the narrow projection returns without another
    // Initialize.
    CWiiHomeMenu::InitHomeGX();
    EXPECT_FLOAT_EQ(sdk::gx::state().projection[0],
                    2.0f / (2.0f * 304.0f * CWiiHomeMenu::m_HomeMode.viWidth / 670.0f));
}

}  // namespace
