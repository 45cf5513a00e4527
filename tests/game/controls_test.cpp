// The controller records' services, the players' logical controls with their press machine, the
// controller warnings driven through the remote stand-in, and the cinematic skip.
#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"
#include "script/debug/debug_keys.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "tests/script/talvo_test_support.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// --- Controller records ---------------------------------------------------------------------------

TEST(ControllerRecord, NullzoneRescalesOutsideTheZone)
{
    const struct {
        float value;
        float zone;
        float expected;
    } cases[] = {
        {0.5f, 0.2f, 0.375f}, {-0.1f, 0.2f, 0.0f}, {-0.6f, 0.2f, -0.5f}, {0.7f, 1.0f, 0.0f},
        {-0.9f, 1.5f, 0.0f},  {0.3f, 0.0f, 0.3f},  {-0.3f, -1.0f, -0.3f}, {0.2f, 0.2f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(applyNullzone(c.value, c.zone), c.expected, 1e-6f) << c.value << " in zone " << c.zone;
    }
}

TEST(ControllerRecord, PointerHistoryAndKeysIdleBack)
{
    sdk::pad::reset();
    SController& controller = gController[1];
    controller.resetState();
    float x = -1.0f;
    float y = -1.0f;
    EXPECT_FALSE(controller.getPointerXY(x, y)) << "no remote on the port";
    controller.kind = kControllerRemote;
    controller.pointerValid[0] = controller.pointerValid[1] = controller.pointerValid[2] = 1;
    ASSERT_TRUE(controller.getPointerXY(x, y));
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(y, 240.0f);
    controller.axis[kAxisPointerX] = -1.0f;
    controller.axis[kAxisPointerY] = 0.5f;
    ASSERT_TRUE(controller.getPointerXY(x, y));
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 360.0f);
    controller.pointerValid[1] = 0;
    EXPECT_FALSE(controller.getPointerXY(x, y)) << "the pointer does not see the screen";
    controller.pointerValid[1] = 1;

    // Switching the pointer off reaches the remote's channel, and an off pointer gives no position.
    controller.setPointerOn(false);
    EXPECT_FALSE(sdk::pad::pointerEnabled(1));
    EXPECT_FALSE(controller.getPointerXY(x, y));
    controller.setPointerOn(true);
    EXPECT_TRUE(sdk::pad::pointerEnabled(1));

    // A button held across polls changes its history once.
    for (int poll = 0; poll < 3; ++poll) {
        memcpy(controller.prevButtonState, controller.buttonState, sizeof(controller.buttonState));
        controller.setButtonState(kButtonB, 1);
    }
    const SButtonHistory& history = controller.history[kButtonB];
    EXPECT_EQ(history.index, 2);
    EXPECT_EQ(history.state[2], 1);
    EXPECT_EQ(history.state[1], 0);
    EXPECT_EQ(controller.pressEdge[kButtonB], 1);

    // clearInput forgets edges, keys and buffered keys.
    keyset[kKeyEnter] = 1;
    controller.dirEdgeX = -1;
    keyBufferArray[0] = 5;
    keyBufferTail = 1;
    EXPECT_TRUE(keyPending());
    EXPECT_EQ(getKey(), 5);
    keyBufferTail = 2;
    clearInput();
    EXPECT_FALSE(keyPending());
    EXPECT_EQ(keyset[kKeyEnter], 0);
    EXPECT_EQ(controller.dirEdgeX, 0);
    EXPECT_EQ(controller.pressEdge[kButtonB], 0);

    // A reset (a level start's) leaves the port absent and still, but a Home press the Home Button
    // Menu has not taken yet stays.
    controller.homeRequest = 1;
    controller.resetState();
    EXPECT_EQ(controller.kind, kControllerAbsent);
    EXPECT_EQ(controller.pointerValid[0], 0);
    EXPECT_EQ(controller.history[kButtonB].state[2], 0);
    EXPECT_EQ(controller.homeRequest, 1);
    controller.homeRequest = 0;
}

TEST(ControllerRecord, HeldCrossPadRepeatsAfterTheDelayThenFaster)
{
    SController& controller = gController[0];
    controller.resetState();
    controller.kind = kControllerRemote;
    setMenuControlMode(1);
    const float dt = 1.0f / 60.0f;
    EXPECT_FALSE(processMenuControls(0, dt)) << "nothing held yet";
    std::vector<float> presses;
    controller.dirEdgeX = -1;
    for (int frame = 0; frame < 60; ++frame) {
        keyset[kKeyLeft] = 0;
        if (processMenuControls(0, dt)) {
            presses.push_back(static_cast<float>(frame) * dt);
            EXPECT_EQ(keyset[kKeyLeft], 1);
        }
    }
    ASSERT_GE(presses.size(), 5u);
    EXPECT_FLOAT_EQ(presses[0], 0.0f) << "at once";
    EXPECT_NEAR(presses[1], 0.35f - dt, dt * 1.01f) << "after the first delay";
    for (size_t i = 2; i < presses.size(); ++i) {
        EXPECT_NEAR(presses[i] - presses[i - 1], 0.1f, dt * 1.01f);
    }
    // Let go: the delay before a repeat starts again.
    controller.dirEdgeX = 0;
    EXPECT_FALSE(processMenuControls(0, dt));
    EXPECT_FLOAT_EQ(menuRepeatTimer[0], 0.35f);
    setMenuControlMode(0);
    controller.resetState();
}

// --- Logical controls -----------------------------------------------------------------------------

// A modal screen that keeps every button report.
class cButtonLogScreen : public iScreen {
public:
    struct Report {
        int player;
        int control;
        int state;
        bool operator==(const Report& other) const
        {
            return player == other.player && control == other.control && state == other.state;
        }
    };

    cButtonLogScreen() : m_id("cButtonLogScreen") {}
    const cHashedString<5>& vGetID() const override { return m_id; }
    void vCacheTextures() override {}
    void vUpdateScreen(float) override {}
    void vRenderScreen() override {}
    void vSetActive(bool) override {}
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override
    {
        reports.push_back({player, control, static_cast<int>(state)});
        return true;
    }

    cHashedString<5> m_id;
    std::vector<Report> reports;
};

class CTestHero : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    int getLocalPlayerIndex() const override { return playerIndex; }
    int playerIndex = 0;
};

class LogicalControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::pad::reset();
        game = new CGame;
        game->m_eventManager = new cEventManager;
        game->m_screenManager = new cScreenManager;
        screen = new cButtonLogScreen;
        game->m_screenManager->RegisterScreen(screen);
        game->m_screenManager->PushScreen(screen->m_id, true, cScreenManager::kGlobalStack);
        CGame::SetNumPlayers(2);
        for (SController& controller : gController) {
            controller.resetState();
        }
        gController[0].kind = kControllerRemoteNunchuk;
    }

    void TearDown() override
    {
        delete game->m_screenManager;
        game->m_screenManager = nullptr;
        delete game->m_eventManager;
        game->m_eventManager = nullptr;
        delete game;
        CGame::SetNumPlayers(1);
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
        for (SController& controller : gController) {
            controller.resetState();
        }
    }

    // One poll of port 0 as the platform makes it.
    static void poll(int button, int state)
    {
        SController& controller = gController[0];
        memcpy(controller.prevButtonState, controller.buttonState, sizeof(controller.buttonState));
        controller.setButtonState(button, state);
    }

    std::vector<cButtonLogScreen::Report> reportsOf(int control) const
    {
        std::vector<cButtonLogScreen::Report> kept;
        for (const auto& report : screen->reports) {
            if (report.control == control) {
                kept.push_back(report);
            }
        }
        return kept;
    }

    CGame* game = nullptr;
    cButtonLogScreen* screen = nullptr;
};

TEST_F(LogicalControlsTest, PressMachineReportsDownReleasedUp)
{
    const float dt = 1.0f / 60.0f;
    SControls& controls = game->m_controls[0];
    for (int frame = 0; frame < 30; ++frame) {
        poll(kButtonC, 1);
        controls.process(0, dt);
        EXPECT_TRUE(controls.isPressed(eControlRoll));
    }
    EXPECT_NEAR(controls.controls[eControlRoll].value, 0.5f - dt, 1e-4f);
    poll(kButtonC, 0);
    controls.process(0, dt);
    EXPECT_FALSE(controls.isPressed(eControlRoll));
    EXPECT_EQ(controls.controls[eControlRoll].state, eGameButtonState_Released);
    controls.process(0, dt);
    controls.process(0, dt);
    EXPECT_EQ(reportsOf(eControlRoll), (std::vector<cButtonLogScreen::Report>{{0, eControlRoll, 1},
                                                                                {0, eControlRoll, 2},
                                                                                {0, eControlRoll, 0}}));

    // A player at the count of players is not heard.
    screen->reports.clear();
    poll(kButtonC, 1);
    game->m_controls[2].physicalPort = 0;
    game->m_controls[2].process(2, dt);
    EXPECT_TRUE(screen->reports.empty());
    EXPECT_FALSE(game->m_controls[2].isPressed(eControlRoll));

    // A blocked button starts no press; one already down keeps counting.
    SGameControl control;
    control.reset();
    control.setAsButton(kButtonC, 0);
    control.processButton(0, eControlRoll, true, true, dt);
    EXPECT_EQ(control.state, eGameButtonState_Up);
    control.processButton(0, eControlRoll, true, false, dt);
    control.processButton(0, eControlRoll, true, true, dt);
    EXPECT_EQ(control.state, eGameButtonState_Down);
    EXPECT_FLOAT_EQ(control.value, dt);
}

TEST_F(LogicalControlsTest, AHeldButtonAcrossADebounceNeedsANewPress)
{
    const float dt = 1.0f / 60.0f;
    CTestHero hero;
    gHeroList[0].SetHeroCharacter(&hero);
    SControls& controls = game->m_controls[0];
    poll(kButtonPlus, 1);
    controls.process(0, dt);
    ASSERT_TRUE(controls.isPressed(eControlPause));
    game->debounceControls(false);
    EXPECT_EQ(controls.controls[eControlPause].state, eGameButtonState_Released);
    EXPECT_EQ(gController[0].pressEdge[kButtonPlus], 0);
    for (int frame = 0; frame < 5; ++frame) {
        poll(kButtonPlus, 1);
        controls.process(0, dt);
        EXPECT_FALSE(controls.isPressed(eControlPause)) << "still held from before, frame " << frame;
    }
    poll(kButtonPlus, 0);
    controls.process(0, dt);
    poll(kButtonPlus, 1);
    controls.process(0, dt);
    EXPECT_TRUE(controls.isPressed(eControlPause)) << "a new press";
    // Both controls on the plus button heard the debounce and the new press, on port 0.
    const std::vector<cButtonLogScreen::Report> expected = {
        {0, eControlPause, 1}, {0, eControlPause, 2}, {0, eControlPause, 0}, {0, eControlPause, 1}};
    EXPECT_EQ(reportsOf(eControlPause), expected);
    EXPECT_EQ(reportsOf(eControlStart).size(), expected.size());
}

TEST_F(LogicalControlsTest, DefaultMappingTablesAndAxes)
{
    SControls& controls = game->m_controls[0];
    poll(kButtonA, 1);
    controls.process(0, 0.1f);
    std::vector<int> pressed;
    for (int i = 0; i < SControls::getLogicalControlCount(); ++i) {
        if (controls.isPressed(i)) {
            pressed.push_back(i);
        }
    }
    EXPECT_EQ(pressed, (std::vector<int>{17, 18, 23, 34, 37}));
    EXPECT_EQ(controls.controls[33].type, SGameControl::eType_Button);
    EXPECT_EQ(controls.controls[33].physicalMapping, kButtonMinus);

    SController& controller = gController[0];
    controller.axis[kAxisNunchukStickX] = 0.25f;
    controller.axis[25] = 0.5f;
    controller.axis[26] = -0.75f;
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlCameraH), 0.0f) << "not mapped";
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlInteract), 0.0f) << "a button";
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlSlewX), 0.25f);
    controls.inversion[eInversionChannelCameraY] = 1;
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlSlewP), 0.75f) << "channel 0 inverted";
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlSlewH), 0.5f) << "channel 1 not set";
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlSlewX), 0.25f) << "no channel";
    controls.inversion[eInversionChannelCameraX] = 1;
    EXPECT_FLOAT_EQ(controls.getAxisValue(eControlSlewH), -0.5f);
    // Restoring the defaults unmaps what the player gave a control the defaults leave unmapped, and a
    // press under way goes on.
    controls.controls[eControlQuickSelect].setAsButton(kButton1, 0);
    controls.defaultControls();
    EXPECT_EQ(controls.inversion[0], 0);
    EXPECT_EQ(controls.inversion[1], 0);
    EXPECT_EQ(controls.controls[eControlQuickSelect].type, SGameControl::eType_None);
    EXPECT_EQ(controls.controls[eControlQuickSelect].physicalMapping, -1);
    EXPECT_TRUE(controls.isPressed(eControlInteract));
    EXPECT_EQ(std::vector<s32>(controls.configuration, controls.configuration + 4), (std::vector<s32>{2, 3, 0, 1}));

    // Ports: -1 and outside 0..3 give no controller, so axes read 0 and nothing is processed.
    for (const int port : {-1, 4, 9}) {
        game->setPlayerPhysicalControllerPort(1, port);
        EXPECT_EQ(game->m_controls[1].getPhysicalController(), nullptr) << port;
        EXPECT_FLOAT_EQ(game->m_controls[1].getAxisValue(eControlSlewX), 0.0f);
        game->m_controls[1].process(1, 0.1f);
        EXPECT_FALSE(game->m_controls[1].isPressed(eControlInteract));
    }
    EXPECT_EQ(game->getPlayerPhysicalControllerPort(7), -1);
    EXPECT_EQ(game->getPlayerPhysicalController(0), &gController[0]);

    // Look-ups go by table position; past the table they give empty text.
    EXPECT_STREQ(translateToParserTag(34), "@@GrappleButtonName@@");
    EXPECT_STREQ(getLogicalButtonName(33), "Jump");
    EXPECT_STREQ(getLogicalButtonName(0), "Slew X");
    EXPECT_STREQ(translateToParserTag(36), "@@CastDadirPowerButtonName@@");
    for (const int past : {37, 38, -1}) {
        EXPECT_STREQ(translateToParserTag(past), "") << past;
        EXPECT_STREQ(getLogicalButtonName(past), "") << past;
    }
    EXPECT_EQ(gLogicalControlInfoTable[kLogicalControlInfoCount].enumName, nullptr);
}

// --- Controller warnings ----------------------------------------------------------------------------

class ControllerNotificationsTest : public LogicalControlsTest {
protected:
    void SetUp() override
    {
        LogicalControlsTest::SetUp();
        sdk::os::setManualClock(true);
        sdk::os::advanceClock(OSMillisecondsToTicks(60000));
        initControls();
        g_PadStateChange = false;
        g_bShowingNoController = g_bShowingNoNunchuk = g_bShowingBattery = g_bBatteryLowDisabled = false;
        g_CountdownToReleaseLowBatt = 0;
        g_KioskMode = false;
    }

    void TearDown() override
    {
        killControls();
        sdk::pad::reset();
        sdk::os::setManualClock(false);
        g_KioskMode = false;
        LogicalControlsTest::TearDown();
    }

    static void poll(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            sdk::os::advanceClock(OSMillisecondsToTicks(33));
            pollControls();
        }
    }

    static void connect(int channel, u32 type, u8 battery = WPAD_BATTERY_LEVEL_MAX)
    {
        sdk::pad::RemoteState& remote = sdk::pad::remote(channel);
        remote.connected = true;
        remote.deviceType = type;
        remote.battery = battery;
        for (int i = 0; i < 20 && !wiiPadIsActive(channel); ++i) {
            poll();
        }
        ASSERT_TRUE(wiiPadIsActive(channel));
    }
};

TEST_F(ControllerNotificationsTest, MissingRemoteAndNunchukNameThePlayer)
{
    CGame::SetNumPlayers(1);
    g_PadStateChange = true;
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_NoRemote);
    EXPECT_EQ(game->m_controllerErrorPlayer, 0);
    EXPECT_TRUE(g_bShowingNoController);

    // The error keeps the checks running, so the frame the remote becomes usable clears it.
    sdk::pad::RemoteState& remote = sdk::pad::remote(0);
    remote.connected = true;
    remote.deviceType = WPAD_DEV_FREESTYLE;
    bool cleared = false;
    for (int frame = 0; frame < 20 && !cleared; ++frame) {
        poll();
        const bool active = wiiPadIsActive(0);
        cleared = game->handleNotifications();
        EXPECT_EQ(cleared, active) << "frame " << frame;
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_None);

    // Two players: a second remote without a Nunchuk. Player 1 is named since remote 0 is complete.
    CGame::SetNumPlayers(2);
    connect(1, WPAD_DEV_CORE);
    g_PadStateChange = true;
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_NoNunchuk);
    EXPECT_EQ(game->m_controllerErrorPlayer, 1);
    // A missing remote outranks a missing Nunchuk.
    sdk::pad::remote(1).connected = false;
    poll(3);
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_NoRemote);
    EXPECT_EQ(game->m_controllerErrorPlayer, 1);
    EXPECT_FALSE(g_bShowingNoNunchuk);
}

TEST_F(ControllerNotificationsTest, LowBatteryWarnsOnceAndLeavesThirtyFramesAfterAPress)
{
    CGame::SetNumPlayers(2);
    connect(0, WPAD_DEV_FREESTYLE);
    connect(1, WPAD_DEV_FREESTYLE, 1);
    g_PadStateChange = true;
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_LowBattery);
    EXPECT_EQ(game->m_controllerErrorPlayer, 1);
    game->m_fadeCurrentColor = 0xFF000000u;
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_fadeCurrentColor, 0u) << "the fade is reset while a warning shows";

    sdk::pad::remote(0).buttons = WPAD_BUTTON_B;
    poll();
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(g_CountdownToReleaseLowBatt, 30);
    sdk::pad::remote(0).buttons = 0;
    poll();
    int frames = 0;
    while (!game->handleNotifications() && frames < 100) {
        ++frames;
    }
    EXPECT_EQ(frames, 29) << "the 30th call after the press clears it";
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_None);
    EXPECT_TRUE(g_bBatteryLowDisabled);

    // A later report of a low battery shows nothing.
    g_PadStateChange = true;
    EXPECT_TRUE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_None);
}

TEST_F(ControllerNotificationsTest, KioskGraceAndExtraRemotes)
{
    CGame::SetNumPlayers(1);
    connect(2, WPAD_DEV_CORE);
    g_KioskMode = true;
    g_PadStateChange = true;
    EXPECT_TRUE(game->handleNotifications()) << "kiosk mode: no warnings";
    EXPECT_EQ(sdk::pad::disconnectCount(2), 1) << "a third remote is sent away all the same";
    EXPECT_FALSE(wiiPadIsActive(2));
    g_KioskMode = false;

    // The loading screen's stop time is reached: five seconds of grace from then on.
    gLevelIndicator->start(1, "grace.lvl");
    g_PadStateChange = true;
    EXPECT_FALSE(game->handleNotifications()) << "during the load the stop time lies ahead";
    game->ClearControllerError();
    sdk::os::advanceClock(OSMillisecondsToTicks(gLevelIndicator->getStopTime() - getTimeMs()));
    EXPECT_TRUE(game->handleNotifications());
    sdk::os::advanceClock(OSMillisecondsToTicks(4990));
    EXPECT_TRUE(game->handleNotifications());
    sdk::os::advanceClock(OSMillisecondsToTicks(10));
    g_PadStateChange = true;
    EXPECT_FALSE(game->handleNotifications());
    EXPECT_EQ(game->m_controllerError, CGame::eControllerError_NoRemote);
}

// --- Letterbox and cinematic skip -----------------------------------------------------------------

class CinematicSkipTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        for (SController& controller : gController) {
            controller.resetState();
        }
        game = new CGame;
        game->m_eventManager = new cEventManager;
        hero.playerIndex = 0;
        gHeroList[0].SetHeroCharacter(&hero);
        gHeroCount = 1;
        gController[0].kind = kControllerRemoteNunchuk;
        game->frameTime = 0.125f;
    }

    void TearDown() override
    {
        delete game->m_eventManager;
        game->m_eventManager = nullptr;
        delete game;
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        gController[0].resetState();
        TalvoTest::TearDown();
    }

    // The level's main thread: idles once, then waits inside its skip handler.
    void startLevelScript()
    {
        const std::string kIdle = " call #N\"void idle()\", _, _\n";
        program = loadMain(kIdle + " try handler\nloop:\n" + kIdle + " jmp loop\nhandler:\n ret\n");
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(start("void main()", program), 0);
    }

    bool pressA()
    {
        gController[0].pressEdge[kButtonA2] = 1;
        game->processKeys();
        return game->letterboxMode == 0;
    }

    CGame* game = nullptr;
    CTestHero hero;
    TalvoProgram* program = nullptr;
};

// Counts the letterbox announcements.
class cCinematWatcher {
public:
    cCinematWatcher() : m_begin(*this, &cCinematWatcher::OnBegin), m_end(*this, &cCinematWatcher::OnEnd) {}
    bool OnBegin(const cCinematBeginEvent&)
    {
        log.push_back(1);
        return true;
    }
    bool OnEnd(const cCinematEndEvent&)
    {
        log.push_back(0);
        return true;
    }
    std::vector<int> log;
    cAutoEventListener m_begin;
    cAutoEventListener m_end;
};

TEST_F(CinematicSkipTest, NoSkipBeforeTheWaitAndOnlyInsideTheHandler)
{
    cCinematWatcher watcher;
    startLevelScript();
    frame();
    gController[0].pressEdge[kButtonA] = 1;
    game->setLetterboxMode(1);
    EXPECT_EQ(gController[0].pressEdge[kButtonA], 0) << "the letterbox clears earlier presses";
    EXPECT_FALSE(game->allowHeroControls);
    EXPECT_FALSE(game->canSkipCinematic()) << "the script has not entered its handler yet";
    frame();
    EXPECT_TRUE(game->canSkipCinematic());
    game->m_paused = true;
    EXPECT_FALSE(game->canSkipCinematic()) << "not while paused";
    game->m_paused = false;

    // At 0.125 s a frame the wait of 2.0 s is over on the 17th frame.
    int skipFrame = -1;
    for (int i = 0; i < 30 && skipFrame < 0; ++i) {
        if (pressA()) {
            skipFrame = i;
        }
    }
    EXPECT_EQ(skipFrame, 16);
    EXPECT_FLOAT_EQ(game->m_cinematSkipTimer, 0.0f);
    EXPECT_TRUE(game->allowHeroControls);
    EXPECT_FALSE(game->canSkipCinematic());
    EXPECT_EQ(watcher.log, (std::vector<int>{1, 0}));
    // With the letterbox off the timer stays 0.
    game->processKeys();
    EXPECT_FLOAT_EQ(game->m_cinematSkipTimer, 0.0f);
}

TEST_F(CinematicSkipTest, TheKeyboardSkipsWithoutARemote)
{
    startLevelScript();
    frame();
    frame();
    game->setLetterboxMode(1);
    game->m_cinematSkipTimer = 5.0f;
    hero.playerIndex = 6;
    gKey->press(kKeyEnter);
    game->processKeys();
    EXPECT_EQ(game->letterboxMode, 0) << "player 6 has no controller; the keyboard still skips";
    hero.playerIndex = -1;
    game->setLetterboxMode(1);
    game->m_cinematSkipTimer = 5.0f;
    gKey->press(kKeyEnter);
    game->processKeys();
    EXPECT_EQ(game->letterboxMode, 1) << "a hero without a player skips nothing";
    EXPECT_FLOAT_EQ(game->m_cinematSkipTimer, 5.0f);
    gKey->debounce(kKeyEnter);
}

}  // namespace
