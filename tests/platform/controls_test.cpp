#include "platform/input/controls.h"

#include "cooking/gestures/gesture_manager.h"
#include "cooking/reticle_history.h"
#include "game/disc_error_screens.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "platform/time/frame_time.h"
#include "render/gx/home_menu.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "tests/render/render_fixture.h"
#include "ui/screens/wii_strap_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

class RecordingGestures : public iGestureManager {
public:
    struct Call {
        int player;
        float accX;
        float dt;
    };

    void vUpdateGestures(int player, const KPADStatus& status, float dt) override
    {
        calls.push_back({player, status.acc.x, dt});
    }

    std::vector<Call> calls;
};

void poll(int frames = 1, int millisecondsEach = 16)
{
    for (int i = 0; i < frames; ++i) {
        sdk::os::advanceClock(OSMillisecondsToTicks(millisecondsEach));
        pollControls();
    }
}

sdk::pad::RemoteState& connect(int channel, u32 deviceType)
{
    sdk::pad::RemoteState& remote = sdk::pad::remote(channel);
    remote.connected = true;
    remote.deviceType = deviceType;
    return remote;
}

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::pad::reset();
        sdk::os::setManualClock(true);
        deltaT = 16;
        videoDeltaT = 0.016f;
        initControls();
        g_PadStateChange = false;
        // A Home press that no menu took stays pending on its record, as on the console.
        for (SController& controller : gController) {
            controller.homeRequest = 0;
        }
    }

    void TearDown() override
    {
        killControls();
        sdk::pad::reset();
        sdk::os::setManualClock(false);
        CWiiHomeMenu::mInitialized = false;
        CWiiHomeMenu::mShowing = false;
    }
};

TEST_F(ControlsTest, RemoteConnectsReportsLowBatteryAndLeaves)
{
    connect(0, WPAD_DEV_CORE).battery = 1;
    const int listState = gControllerListState;
    poll();
    EXPECT_EQ(0, g_PadStatus[0]);
    EXPECT_EQ(kControllerRemote, gController[0].kind);
    EXPECT_EQ(listState + 1, gControllerListState);

    // The information is asked for 250 ms after the remote was first seen, not earlier.
    poll(1, 200);
    EXPECT_EQ(0, sdk::pad::infoRequestCount(0));
    poll(1, 60);
    EXPECT_EQ(1, sdk::pad::infoRequestCount(0));
    EXPECT_FALSE(wiiPadIsActive(0));
    poll();
    EXPECT_TRUE(wiiPadIsActive(0));
    EXPECT_TRUE(wiiPadBattIsLow(0));
    EXPECT_FALSE(wiiPadHasNunchuk(0));

    sdk::pad::remote(0).connected = false;
    poll();
    EXPECT_EQ(-1, g_PadStatus[0]);
    EXPECT_EQ(kControllerAbsent, gController[0].kind);
    EXPECT_FALSE(wiiPadIsActive(0));
    EXPECT_EQ(listState + 2, gControllerListState);
}

TEST_F(ControlsTest, BusyInformationAnswerIsAskedAgain)
{
    connect(1, WPAD_DEV_FREESTYLE);
    sdk::pad::setInfoResult(1, WPAD_ERR_BUSY);
    poll();
    poll(1, 250);
    poll();
    EXPECT_EQ(1, sdk::pad::infoRequestCount(1));
    EXPECT_FALSE(wiiPadIsActive(1));

    sdk::pad::setInfoResult(1, WPAD_ERR_NONE);
    poll(1, 250);
    EXPECT_EQ(2, sdk::pad::infoRequestCount(1));
    poll();
    EXPECT_TRUE(wiiPadHasNunchuk(1));
}

TEST_F(ControlsTest, CrossPadFollowsTheOrientation)
{
    struct Case {
        int orientation;
        u32 button;
    };
    const Case cases[] = {{1, WPAD_BUTTON_LEFT}, {2, WPAD_BUTTON_UP}, {3, WPAD_BUTTON_RIGHT}, {4, WPAD_BUTTON_DOWN}};
    for (const Case& c : cases) {
        SController& controller = gController[3];
        controller.resetState();
        controller.orientation = c.orientation;
        KPADStatus status = {};
        status.hold = c.button;
        readController(3, &status, 1);
        EXPECT_EQ(1, controller.buttonState[kButtonPadLeft]) << c.orientation;
        EXPECT_EQ(-1, controller.dirX) << c.orientation;
        EXPECT_EQ(-1, controller.dirEdgeX) << c.orientation;
        for (int button = kButtonPadRight; button <= kButtonPadDown; ++button) {
            EXPECT_EQ(0, controller.buttonState[button]) << c.orientation;
        }
    }
    // An error or no sample leaves the record alone.
    KPADStatus failed = {};
    failed.hold = WPAD_BUTTON_A;
    failed.wpad_err = WPAD_ERR_NO_CONTROLLER;
    readController(3, &failed, 1);
    EXPECT_EQ(0, gController[3].buttonState[kButtonA]);
}

// The shake slots hold the acceleration scaled by its magnitude as whole numbers: a sample beyond what a
// remote reports saturates instead of turning into any number at all.
TEST_F(ControlsTest, ShakeSlotsScaleTheAccelerationAndHoldToTheIntRange)
{
    struct Case {
        KPADVec3 acc;
        float magnitude;
        int shake[3];
    };
    const Case cases[] = {
        {{1.5f, -2.0f, 0.5f}, 3.0f, {4, -6, 1}},
        // Still: below the activity limit the magnitude counts as 0.
        {{1.5f, -2.0f, 0.5f}, 0.04f, {0, 0, 0}},
        {{1e10f, -1e10f, 0.0f}, 1e10f, {INT_MAX, INT_MIN, 0}},
        // An infinite magnitude times a zero axis is no number: it reads as none.
        {{0.0f, 1.0f, -1.0f}, INFINITY, {0, INT_MAX, INT_MIN}},
    };
    for (const Case& c : cases) {
        KPADStatus status = {};
        status.acc = c.acc;
        status.acc_value = c.magnitude;
        readController(1, &status, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.shake[i], gController[1].buttonState[kButtonShakeX + i]) << c.magnitude << " axis " << i;
        }
    }
}

TEST_F(ControlsTest, PollFillsTheRecordAndFeedsGesturesAndPointer)
{
    CGame game;
    RecordingGestures gestures;
    cReticleHistoryManager reticle;
    game.m_gestureManager = &gestures;
    game.m_reticleHistory = &reticle;
    game.frameTime = 1.0f / 60.0f;

    sdk::pad::RemoteState& remote = connect(2, WPAD_DEV_FREESTYLE);
    remote.buttons = WPAD_BUTTON_B | WPAD_BUTTON_Z;
    remote.stick = {0.5f, 0.25f};
    remote.pointerValid = true;
    remote.pointer = {0.5f, -0.5f};
    remote.horizon = {0.0f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        remote.samples[i] = {{0.1f * (i + 1), 0.0f, 1.0f}, {0, 0, 0}, {0, 0, 1.0f}};
    }
    remote.sampleCount = 4;
    gestures.calls.clear();
    poll();

    const SController& controller = gController[2];
    EXPECT_EQ(kControllerRemoteNunchuk, controller.kind);
    EXPECT_EQ(1, controller.buttonState[kButtonB]);
    EXPECT_EQ(1, controller.buttonState[kButtonB2]);
    EXPECT_EQ(1, controller.buttonState[kButtonZ]);
    EXPECT_EQ(0, controller.buttonState[kButtonA]);
    EXPECT_FLOAT_EQ(-0.25f, controller.axis[kAxisNunchukStickY]);
    EXPECT_FLOAT_EQ(-0.25f, controller.axis[kAxisStickY]);
    EXPECT_FLOAT_EQ(0.4f, controller.axis[kAxisAccX]);
    EXPECT_EQ(1, controller.pointerValid[0]);
    EXPECT_NEAR(-90.0f, controller.pointerAngle, 1e-3f);
    // A jump of the pointer is taken at once by the smoothing.
    EXPECT_FLOAT_EQ(0.5f, controller.axis[kAxisPointerX]);
    // Input resets the record's idle time; the poll then counts this frame.
    EXPECT_FLOAT_EQ(videoDeltaT, controller.idleTime);

    // Four samples in a 1/60 s frame: four calls of 1/240 s, oldest first.
    ASSERT_EQ(4u, gestures.calls.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(2, gestures.calls[i].player);
        EXPECT_FLOAT_EQ(0.1f * (i + 1), gestures.calls[i].accX);
        EXPECT_FLOAT_EQ(1.0f / 240.0f, gestures.calls[i].dt);
    }
}

TEST_F(ControlsTest, TheRemotesTakeTheSharedSmoothedPointerInTurn)
{
    CGame game;
    cReticleHistoryManager reticle;
    game.m_reticleHistory = &reticle;
    game.frameTime = 1.0f / 60.0f;
    const float dt = game.frameTime;
    for (int channel = 0; channel < 2; ++channel) {
        sdk::pad::RemoteState& remote = connect(channel, WPAD_DEV_CORE);
        remote.pointerValid = true;
        remote.horizon = {1.0f, 0.0f};
    }
    sdk::pad::remote(0).pointer = {0.5f, 0.0f};
    sdk::pad::remote(1).pointer = {0.505f, 0.0f};
    poll();
    // Within 1 % of remote 0, remote 1 is eased from where remote 0 left the pointer (T = 0.025 > dt).
    EXPECT_FLOAT_EQ(0.5f, gController[0].axis[kAxisPointerX]);
    const float pulled = 0.5f + 0.005f * (dt / 0.025f);
    EXPECT_NEAR(pulled, gController[1].axis[kAxisPointerX], 1e-6f);
    // Tiny moves go half the way, each remote from where the other left the pointer.
    sdk::pad::remote(0).pointer = {0.501f, 0.0f};
    poll();
    const float first = pulled + (0.501f - pulled) * 0.5f;
    EXPECT_NEAR(first, gController[0].axis[kAxisPointerX], 1e-6f);
    EXPECT_NEAR(first + (0.505f - first) * 0.5f, gController[1].axis[kAxisPointerX], 1e-6f);
}

TEST_F(ControlsTest, HomePressRequestsTheMenuOnce)
{
    CGame game;
    CWiiHomeMenu::mInitialized = true;
    connect(0, WPAD_DEV_CORE);
    poll();
    EXPECT_FALSE(CWiiHomeMenu::IsShowing());

    sdk::pad::remote(0).buttons = WPAD_BUTTON_HOME;
    poll();
    EXPECT_EQ(1, gController[0].buttonState[kButtonHome]);
    EXPECT_TRUE(CWiiHomeMenu::IsShowing());
    // The menu took the request: holding Home does not raise another.
    EXPECT_EQ(0, gController[0].homeRequest);
    CWiiHomeMenu::mShowing = false;
    poll();
    EXPECT_FALSE(CWiiHomeMenu::IsShowing());

    // While the menu runs its own loop the poll stays away.
    g_HandlingHomeButton = true;
    sdk::pad::remote(0).buttons = 0;
    poll();
    g_HandlingHomeButton = false;
    EXPECT_EQ(1, gController[0].buttonState[kButtonHome]);
}

// The record's kind is set when the remote is added; the game learns of the Nunchuk from the poll.
TEST_F(ControlsTest, PullingTheNunchukTellsTheGameAndTheRecordKeepsItsKind)
{
    CGame game;
    connect(1, WPAD_DEV_FREESTYLE);
    poll();
    EXPECT_EQ(kControllerRemoteNunchuk, gController[1].kind);
    gController[1].orientation = 5;
    sdk::pad::remote(1).deviceType = WPAD_DEV_CORE;
    g_PadStateChange = false;
    poll();
    EXPECT_EQ(kControllerRemoteNunchuk, gController[1].kind);
    EXPECT_EQ(5, gController[1].orientation);
    EXPECT_FALSE(wiiPadHasNunchuk(1));
    EXPECT_TRUE(g_PadStateChange);
}

// A remote lying still on the table feels gravity and may point at the screen's edge: neither is input, so
// its idle time runs on and after five minutes the screen saver's timer is reached.
TEST_F(ControlsTest, ARemoteLyingStillIsIdleAndAnyRealInputWakesIt)
{
    struct Case {
        const char* what;
        void (*change)(sdk::pad::RemoteState&);
        bool resetsIdleTime;
        bool idle;
    };
    const Case cases[] = {
        {"nothing", [](sdk::pad::RemoteState&) {}, false, true},
        {"A", [](sdk::pad::RemoteState& r) { r.buttons = WPAD_BUTTON_A; }, true, false},
        {"the cross pad", [](sdk::pad::RemoteState& r) { r.buttons = WPAD_BUTTON_LEFT; }, true, false},
        {"the stick", [](sdk::pad::RemoteState& r) { r.stick = {0.0f, 0.8f}; }, true, false},
        {"a slight tilt", [](sdk::pad::RemoteState& r) { r.acc.y = 0.2f; }, true, true},
        {"a jerk", [](sdk::pad::RemoteState& r) { r.acc.x = 0.9f; }, true, false},
        {"the Nunchuk moved", [](sdk::pad::RemoteState& r) { r.nunchukAcc.x = 0.2f; }, true, true},
    };
    CGame game;
    const float savedFrame = videoDeltaT;
    for (const Case& c : cases) {
        killControls();
        sdk::pad::reset();
        initControls();
        sdk::pad::RemoteState& remote = connect(0, WPAD_DEV_FREESTYLE);
        remote.nunchukAcc = {0.0f, 0.0f, 1.0f};
        remote.pointerValid = true;
        remote.pointer = {0.9f, -0.8f};
        videoDeltaT = 1.0f;
        poll(301);
        const SController& controller = gController[0];
        EXPECT_GE(controller.idleTime, 299.0f) << c.what;
        EXPECT_GE(getMinIdleControlTimer(), 299.0f) << c.what << ": the screen saver's five minutes";
        c.change(remote);
        poll();
        EXPECT_EQ(controller.idleTime < 2.0f, c.resetsIdleTime) << c.what;
        EXPECT_EQ(controller.isIdle(), c.idle) << c.what;
    }
    videoDeltaT = savedFrame;
}

TEST_F(ControlsTest, IdleTimerAdvancesOnceForEachChannelOfAPoll)
{
    CGame game;
    game.frameTime = 0.02f;
    connect(0, WPAD_DEV_CORE);
    connect(1, WPAD_DEV_CORE);
    poll();
    ResetLastIdleTime();
    poll(3);
    EXPECT_NEAR(3 * 4 * 0.02f, GetLastIdleTime(), 1e-5f);

    // Channel 1 resets the timer in its turn; channels 2 and 3 then add theirs.
    sdk::pad::remote(1).buttons = WPAD_BUTTON_1;
    poll();
    EXPECT_NEAR(2 * 0.02f, GetLastIdleTime(), 1e-5f);
}

TEST_F(ControlsTest, IdleTimerResetsOnRemoteAndNunchukMotion)
{
    CGame game;
    game.frameTime = 0.02f;
    struct Case {
        const char* what;
        float remoteStep;
        float nunchukStep;
        bool resets;
    };
    // Each case moves one axis by its step between two polls; changes of 0.05 or less are noise.
    const Case cases[] = {
        {"remote moved", 0.2f, 0.0f, true},
        {"remote barely moved", 0.04f, 0.0f, false},
        {"Nunchuk moved", 0.0f, -0.2f, true},
        {"Nunchuk barely moved", 0.0f, 0.04f, false},
    };
    for (const Case& c : cases) {
        sdk::pad::RemoteState& remote = connect(0, WPAD_DEV_FREESTYLE);
        remote.acc = {0.0f, 0.0f, 1.0f};
        remote.nunchukAcc = {0.0f, 0.0f, 1.0f};
        poll(2);
        ResetLastIdleTime();
        poll(2);
        remote.acc.y += c.remoteStep;
        remote.nunchukAcc.x += c.nunchukStep;
        poll();
        // Channel 0 resets the timer in its turn; the three channels after it add their frame times.
        EXPECT_NEAR(c.resets ? 3 * 0.02f : 3 * 4 * 0.02f, GetLastIdleTime(), 1e-5f) << c.what;
    }
}

// The strap screen shows its pictures, so this needs a renderer and a disc with them.
class StrapAcknowledgeTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        for (const char* picture : {"strap_reminder", "strap_reminder2", "legal_screen"}) {
            writeTexture(std::string("ui/en/") + picture + ".tex",
                         solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        }
        sdk::pad::reset();
        deltaT = 16;
        videoDeltaT = 0.016f;
        initControls();
    }

    void TearDown() override
    {
        killControls();
        sdk::pad::reset();
        CWiiHomeMenu::mShowing = false;
        RenderTest::TearDown();
    }

};

TEST_F(StrapAcknowledgeTest, FirstTwoRemotesAcknowledgeTheStrapScreen)
{
    CGame game;
    struct Case {
        const char* what;
        int channel;
        u32 buttons;
        bool discError;
        bool acknowledged;
    };
    const Case cases[] = {
        {"A on remote 0", 0, WPAD_BUTTON_A, false, true},
        {"Z and C on remote 1", 1, WPAD_BUTTON_Z | WPAD_BUTTON_C, false, true},
        {"the cross pad on remote 1", 1, WPAD_BUTTON_LEFT, false, true},
        {"A on remote 2", 2, WPAD_BUTTON_A, false, false},
        {"Home on remote 0", 0, WPAD_BUTTON_HOME, false, false},
        {"A under a disc-error screen", 0, WPAD_BUTTON_A, true, false},
        {"nothing held", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        for (int channel = 0; channel < 4; ++channel) {
            sdk::pad::remote(channel).buttons = 0;
        }
        connect(c.channel, WPAD_DEV_CORE).buttons = c.buttons;
        WiiStrapScreen strap;
        gWiiStrapScreen = &strap;
        g_HandlingDVDError = c.discError;
        poll();
        g_HandlingDVDError = false;
        gWiiStrapScreen = nullptr;
        EXPECT_EQ(c.acknowledged, strap.IsSkipRequested()) << c.what;
        CWiiHomeMenu::mShowing = false;
    }
}

TEST_F(ControlsTest, RumbleRunsForItsDurationAndStaysOffWhenWeak)
{
    connect(0, WPAD_DEV_CORE);
    poll();
    const size_t before = sdk::pad::motorLog().size();

    CForceFeedbackManager::toggle(0, 0.2f, 0.2f, 1.0f);
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_STOP), sdk::pad::motorCommand(0));
    EXPECT_EQ(before, sdk::pad::motorLog().size());

    deltaT = 125;
    CForceFeedbackManager::toggle(0, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_RUMBLE), sdk::pad::motorCommand(0));
    EXPECT_TRUE(gForceFeedback[0].motorOn);
    poll(4);
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_RUMBLE), sdk::pad::motorCommand(0));
    poll();
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_STOP), sdk::pad::motorCommand(0));
    EXPECT_FALSE(gForceFeedback[0].motorOn);

    const auto& log = sdk::pad::motorLog();
    ASSERT_EQ(before + 2, log.size());
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_RUMBLE), log[before].command);
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_STOP), log[before + 1].command);
    EXPECT_EQ(5, log[before + 1].frame - log[before].frame);
}

}  // namespace
