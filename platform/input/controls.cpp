/*
 * Polls the console's remotes and keeps what the rest of the program reads about them. For each
 * channel pollControls reads the samples, probes the connection, follows it in the pad status and
 * time stamps, brings the port's record in gController up to date and, while a game runs, feeds
 * it; then come the idle timers, menu keys, rumble and the Home menu. initControls sets up the
 * WPAD heap before the libraries and must run first; killControls undoes it. Information about a
 * remote arrives later through padInfoCallback, and the queries about a pad answer false until it
 * has.
 */
#include "platform/input/controls.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_load_manager.h"
#include "foundation/files/disc_errors.h"
#include "foundation/math/float_math.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/remote_heap.h"
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"

#include <cfloat>
#include <cmath>
#include <cstring>

KPADStatus g_Status[kPadChannelCount];
int g_NumSamplesRead[kPadChannelCount];
// -1 counts as no remote and 0 as a ready one; other values are results of an information request
// that failed.
int g_PadStatus[kPadChannelCount] = {-1, -1, -1, -1};
u32 g_PadConnectTime[kPadChannelCount];
u32 g_PadInfoReqTime[kPadChannelCount];
u32 g_PadInfoRecvTime[kPadChannelCount];
WPADInfo g_PadInfo[kPadChannelCount];
ControllerStatus gControllerStatus[kPadChannelCount];
ControllerStatus gPrevControllerStatus[kPadChannelCount];
bool g_PadStateChange = false;
int gControllerListState = 0;
bool g_bControllersActive = false;
void* wpadHeapPtr = nullptr;
float gLastControllerInput = 0.0f;
bool g_HandlingHomeButton = false;
SControlsHooks gControlsHooks = {};

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "wiicont";

CForceFeedback sForceFeedback[kPadChannelCount];
CRemoteHeap sWpadHeap("wiipad:heap");
// Every sample of the last read, newest first.
KPADStatus sSamples[kPadChannelCount][KPAD_MAX_READ_BUFS];

constexpr u32 kWpadHeapAlignment = 64;
constexpr int kWpadHeapBlockAlignment = 32;
constexpr int kWpadHeapBlocks = 32;
constexpr float kRumbleThreshold = 0.3f;
constexpr float kRumbleOffRepeat = 0.5f;
constexpr float kActivityLimit = 0.05f;
constexpr float kDegreesPerRadian = 57.295826f;
// Buttons on the remote and the Nunchuk that count as input for the idle timer: slots 0 to 12.
constexpr int kIdleButtonCount = 13;
// Every button but Home acknowledges the wrist-strap reminder, on the first two remotes only.
constexpr u32 kStrapAcknowledgeButtons = 0x7F1F;
constexpr int kStrapAcknowledgeChannels = 2;

// Zero means "not yet" in the time stamps, so a real stamp is never 0.
u32 stamp(u32 now)
{
    return now == 0 ? 1 : now;
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < kPadChannelCount;
}

bool probedConnected(s32 result)
{
    // A busy remote is still there; taking it as gone would drop the port's record and stop its
    // rumble.
    return result == WPAD_ERR_NONE || result == WPAD_ERR_BUSY;
}

float gameFrameTime()
{
    const CGameBase* game = runningGame();
    return game != nullptr ? game->frameTime : videoDeltaT;
}

// Resets a port's record as a remote leaves or arrives; the orientation (and on leaving the idle time)
// belongs to the player, not the remote.
void resetRecord(SController& controller, bool keepIdleTime)
{
    const int orientation = controller.orientation;
    const float idleTime = controller.idleTime;
    controller.resetState();
    controller.orientation = orientation;
    if (keepIdleTime) {
        controller.idleTime = idleTime;
    }
}

void setAcceleration(SController& controller, int axis, int changeAxis, const KPADVec3& acc)
{
    const float values[3] = {acc.x, acc.y, acc.z};
    // The change is taken before the old value is overwritten: 0.2 followed by 0.5 gives a change
    // of 0.3. After a reset the old values are 0, so the first change is the whole reading,
    // gravity included.
    for (int i = 0; i < 3; ++i) {
        controller.axis[changeAxis + i] = values[i] - controller.axis[axis + i];
        controller.axis[axis + i] = values[i];
    }
}

void clearAxes(SController& controller, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        controller.axis[i] = 0.0f;
    }
}

void readNunchuk(SController& controller, const KPADStatus& status)
{
    // dev_type comes from this poll's probe. Without a Nunchuk its last readings are cleared, or a
    // stick left tilted would go on counting as input.
    if (status.dev_type != WPAD_DEV_FREESTYLE) {
        clearAxes(controller, kAxisNunchukAccX, 3);
        clearAxes(controller, kAxisNunchukAccChangeX, 3);
        controller.axis[kAxisNunchukAccMagnitude] = 0.0f;
        controller.axis[kAxisNunchukAccSpeed] = 0.0f;
        clearAxes(controller, kAxisNunchukStickX, 2);
        clearAxes(controller, kAxisStickX, 2);
        return;
    }
    setAcceleration(controller, kAxisNunchukAccX, kAxisNunchukAccChangeX, status.fs.acc);
    controller.axis[kAxisNunchukAccMagnitude] = status.fs.acc_value;
    controller.axis[kAxisNunchukAccSpeed] = status.fs.acc_speed;
    controller.axis[kAxisNunchukStickX] = status.fs.stick.x;
    // The sign is turned so that up is negative, as dirY has it; the general stick axes then take
    // the same values.
    controller.axis[kAxisNunchukStickY] = -status.fs.stick.y;
    controller.axis[kAxisStickX] = controller.axis[kAxisNunchukStickX];
    controller.axis[kAxisStickY] = controller.axis[kAxisNunchukStickY];
}

// The cross pad's four slots by the record's orientation: left, right, up and down as the player
// holds the remote.
void readCrossPad(SController& controller, u32 pressed)
{
    static const u32 kMappings[4][4] = {
        {WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_RIGHT, WPAD_BUTTON_LEFT},
        {WPAD_BUTTON_RIGHT, WPAD_BUTTON_LEFT, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP},
        {WPAD_BUTTON_DOWN, WPAD_BUTTON_UP, WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT},
        {WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN},
    };
    const int orientation = controller.orientation;
    // Orientations 2 to 4 pick rows 0 to 2, and other values the last row, which maps straight.
    // With orientation 2 the pad's up button fills the left slot, so dirX becomes -1.
    const u32* mapping = orientation >= 2 && orientation <= 4 ? kMappings[orientation - 2] : kMappings[3];
    for (int i = 0; i < 4; ++i) {
        controller.setButtonState(kButtonPadLeft + i, (pressed & mapping[i]) != 0 ? 1 : 0);
    }
}

void readButtons(SController& controller, const KPADStatus& status)
{
    const u32 pressed = status.hold | status.trig;
    struct Slot {
        int button;
        u32 bit;
    };
    static const Slot kSlots[] = {
        {kButtonA, WPAD_BUTTON_A},         {kButtonB, WPAD_BUTTON_B},     {kButton1, WPAD_BUTTON_1},
        {kButton2, WPAD_BUTTON_2},         {kButtonPlus, WPAD_BUTTON_PLUS}, {kButtonMinus, WPAD_BUTTON_MINUS},
        {kButtonHome, WPAD_BUTTON_HOME},   {kButtonZ, WPAD_BUTTON_Z},     {kButtonC, WPAD_BUTTON_C},
        {kButtonA2, WPAD_BUTTON_A},        {kButton1b, WPAD_BUTTON_1},    {kButton2b, WPAD_BUTTON_2},
        {kButtonB2, WPAD_BUTTON_B},
    };
    for (int button = kButtonFirstUnused; button <= kButtonLastUnused; ++button) {
        controller.setButtonState(button, 0);
    }
    for (const Slot& slot : kSlots) {
        controller.setButtonState(slot.button, (pressed & slot.bit) != 0 ? 1 : 0);
    }
    readCrossPad(controller, pressed);
    // Shakes: the acceleration scaled by its strength, once the remote moves at all. Held to the int range:
    // the remote never reports that much, but a sample that did must not read as any number at all.
    const float magnitude = status.acc_value > kActivityLimit ? status.acc_value : 0.0f;
    const float acc[3] = {status.acc.x, status.acc.y, status.acc.z};
    for (int i = 0; i < 3; ++i) {
        // An acceleration of 1.5 at strength 2 gives 3, while 0.9 at 0.95 gives 0.855, cut to 0.
        // The sign is kept, so a shake slot can be negative, and setButtonState takes each new
        // number as a change.
        controller.setButtonState(kButtonShakeX + i, truncateToInt(acc[i] * magnitude));
    }
}

void readPointer(SController& controller, const KPADStatus& status)
{
    controller.lastPointerValid = status.dpd_valid_fg;
    if (status.dpd_valid_fg <= 0) {
        memset(controller.pointerValid, 0, sizeof(controller.pointerValid));
        controller.axis[kAxisPointerX] = 0.0f;
        controller.axis[kAxisPointerY] = 0.0f;
        controller.axis[kAxisPointerDistance] = 0.0f;
        controller.pointerAngle = 0.0f;
        return;
    }
    for (int& valid : controller.pointerValid) {
        valid = 1;
    }
    controller.axis[kAxisPointerX] = status.pos.x;
    controller.axis[kAxisPointerY] = status.pos.y;
    controller.axis[kAxisPointerDistance] = status.dist;
    // The horizon is a unit vector; a reading a hair outside it must not turn the angle into NaN.
    float horizonX = status.horizon.x;
    horizonX = horizonX > 1.0f ? 1.0f : (horizonX < -1.0f ? -1.0f : horizonX);
    // The arc cosine covers 0 to 180 degrees only, so the sign of y picks the half: a horizon of
    // (0, 1) gives 90 and (0, -1) gives -90.
    const float angle = kDegreesPerRadian * std::acos(horizonX);
    controller.pointerAngle = status.horizon.y < 0.0f ? -angle : angle;
}

int direction(const SController& controller, int negativeButton, int positiveButton)
{
    if (controller.buttonState[negativeButton] != 0) {
        return -1;
    }
    return controller.buttonState[positiveButton] != 0 ? 1 : 0;
}

// Step c and d of a poll: the connection as the probe sees it. True when the channel became ready.
bool trackConnection(int channel, s32 probe, u32 type, u32 now)
{
    if (!probedConnected(probe)) {
        if (g_PadStatus[channel] != -1) {
            g_PadStatus[channel] = -1;
            g_PadConnectTime[channel] = 0;
            g_PadInfoReqTime[channel] = 0;
            g_PadInfoRecvTime[channel] = 0;
            memset(&g_PadInfo[channel], 0, sizeof(WPADInfo));
        }
        return false;
    }
    gControllerStatus[channel].connected = 1;
    if (type == WPAD_DEV_FREESTYLE) {
        gControllerStatus[channel].hasNunchuk = 1;
    }
    // A status other than 0 means a new remote or a failed information request. Either way the
    // channel becomes ready again, and the next request waits its full delay from now.
    if (g_PadStatus[channel] == 0) {
        return false;
    }
    g_PadStatus[channel] = 0;
    g_PadConnectTime[channel] = stamp(now);
    g_PadInfoReqTime[channel] = 0;
    g_PadInfoRecvTime[channel] = 0;
    return true;
}

void requestInfoWhenDue(int channel, u32 now)
{
    // One request is out at a time: its stamp blocks another until trackConnection or a busy
    // answer clears it. The unsigned difference survives the clock's wrap: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const bool due = gControllerStatus[channel].connected != 0 && g_PadConnectTime[channel] != 0 &&
                     g_PadInfoReqTime[channel] == 0 && g_PadInfoRecvTime[channel] == 0 &&
                     now - g_PadConnectTime[channel] >= kPadInfoRequestDelayMs;
    if (!due) {
        return;
    }
    g_PadInfoReqTime[channel] = stamp(now);
    // A status of -1 makes updateRecord drop the port in this same poll; another failure leaves
    // the record, and the next poll starts the connection over.
    g_PadStatus[channel] = WPADGetInfoAsync(channel, &g_PadInfo[channel], padInfoCallback);
}

// Steps f and g: the port's record follows the remote.
void updateRecord(int channel, u32 type)
{
    SController& controller = gController[channel];
    if (g_PadStatus[channel] == -1 && controller.kind != kControllerAbsent) {
        ++gControllerListState;
        // The motor is stopped before the reset, because toggle ignores a port whose record is
        // absent.
        CForceFeedbackManager::toggle(channel, 0.0f, 0.0f, 0.0f);
        resetRecord(controller, true);
        return;
    }
    // A record already in place is left as it is, so the kind is chosen once, when the remote
    // arrives.
    if (g_PadStatus[channel] != 0 || type == WPAD_DEV_NOT_FOUND || controller.kind != kControllerAbsent) {
        return;
    }
    addController(channel);
    if (gControllerStatus[channel].hasNunchuk != 0) {
        controller.kind = kControllerRemoteNunchuk;
    } else {
        controller.kind = kControllerRemote;
        if (controller.orientation == 5) {
            controller.orientation = 1;
        }
    }
}

// A held button on remote 0 or 1 acknowledges the wrist-strap reminder, unless a disc-error screen
// covers it; the start-up screens then move on at once.
void acknowledgeStrapScreen(int channel)
{
    if (channel >= kStrapAcknowledgeChannels || gControlsHooks.acknowledgeStrapScreen == nullptr ||
        g_HandlingDVDError || (g_Status[channel].hold & kStrapAcknowledgeButtons) == 0) {
        return;
    }
    gControlsHooks.acknowledgeStrapScreen();
}

// Step h: the game's share of the poll.
void feedGame(int channel)
{
    const int samples = g_NumSamplesRead[channel];
    readController(channel, &g_Status[channel], samples);
    acknowledgeStrapScreen(channel);
    if (gControlsHooks.feedGame != nullptr) {
        gControlsHooks.feedGame(channel, sSamples[channel], samples);
    }
    const ControllerStatus& now = gControllerStatus[channel];
    if (now.connected != gPrevControllerStatus[channel].connected || (now.connected != 0 && now.hasNunchuk == 0)) {
        g_PadStateChange = true;
    }
}

void pollChannel(int channel, u32 now, int& newlyReady)
{
    KPADStatus* samples = sSamples[channel];
    // Cleared first, so a read that brings no sample leaves zeros in g_Status rather than the last
    // poll's buttons.
    memset(&samples[0], 0, sizeof(KPADStatus));
    const s32 read = KPADRead(channel, samples, KPAD_MAX_READ_BUFS);
    g_NumSamplesRead[channel] = read > 0 ? read : 0;
    g_Status[channel] = samples[0];

    u32 type = WPAD_DEV_NOT_FOUND;
    const s32 probe = WPADProbe(channel, &type);
    // The probe's findings replace the sample's error and type. A busy remote therefore counts as
    // connected but is not read, since readController takes only an error of 0.
    g_Status[channel].wpad_err = static_cast<s8>(probe);
    g_Status[channel].dev_type = static_cast<u8>(type);
    gPrevControllerStatus[channel] = gControllerStatus[channel];
    gControllerStatus[channel] = ControllerStatus{0, 0};

    if (trackConnection(channel, probe, type, now)) {
        ++newlyReady;
    }
    requestInfoWhenDue(channel, now);
    updateRecord(channel, type);
    if (runningGame() != nullptr) {
        feedGame(channel);
    }
    UpdateLastIdleTime(channel);
}

void runRumbleDown()
{
    const float elapsed = deltaT / 1000.0f;
    for (int channel = 0; channel < kPadChannelCount; ++channel) {
        CForceFeedback& feedback = gForceFeedback[channel];
        if (feedback.enabled == 0 || !validChannel(feedback.channel)) {
            continue;
        }
        feedback.timeLeft -= elapsed;
        if (feedback.timeLeft < 0.0f) {
            // The off command repeats every half second.
            feedback.toggle(0.0f, 0.0f, kRumbleOffRepeat);
            // Set again because toggle returns without touching the time when the port is absent.
            feedback.timeLeft = kRumbleOffRepeat;
        }
    }
}

}  // namespace

CForceFeedback* gForceFeedback = sForceFeedback;

CForceFeedback::CForceFeedback() : channel(-1), timeLeft(0.0f), enabled(0), motorOn(false) {}

// The motor only runs or stops, so the two strengths act as one switch. A strength above 0 but
// below 0.3 is too weak to start it, yet does not stop it either: (0.2, 0, 1) leaves the motor as
// it is and sets the time to 1 second, (0.2, 0.5, 1) starts it and (0, 0, 0) stops it.
// runRumbleDown sends the stop once the time has run out.
void CForceFeedback::toggle(float low, float high, float duration)
{
    // A stop passes even while disabled; addController relies on that for its first call.
    if (enabled == 0 && (low != 0.0f || high != 0.0f)) {
        return;
    }
    if (!validChannel(channel) || gController[channel].kind == kControllerAbsent) {
        return;
    }
    if (resetPressed != 0) {
        low = 0.0f;
        high = 0.0f;
    }
    bool keep = false;
    if (low > 0.0f && low < kRumbleThreshold) {
        low = 0.0f;
        keep = true;
    }
    if (high > 0.0f && high < kRumbleThreshold) {
        high = 0.0f;
        keep = true;
    }
    if (low > 0.0f || high > 0.0f) {
        WPADControlMotor(channel, WPAD_MOTOR_RUMBLE);
        motorOn = true;
    } else if (!keep) {
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
        motorOn = false;
    }
    timeLeft = duration;
}

void CForceFeedbackManager::toggle(int channel, float low, float high, float duration)
{
    if (channel < 0 || channel >= kPadChannelCount) {
        return;
    }
    gForceFeedback[channel].toggle(low, high, duration);
}

void initControls()
{
    for (SController& controller : gController) {
        controller.resetState();
        controller.idleTime = FLT_MAX;
        controller.orientation = 1;
    }
    wpadHeapPtr = mspace_memalign(gDLMem2Base, kWpadHeapAlignment, kWpadHeapSize);
    if (wpadHeapPtr == nullptr) {
        GTFO_FROM(kSource, "Can't allocate memory for the wpad, there's big trouble.");
    }
    // The heap must be ready and the allocator registered before WPADInit, since the library takes
    // its memory through these callbacks.
    sWpadHeap.init(wpadHeapPtr, kWpadHeapSize, kWpadHeapBlockAlignment, kWpadHeapBlocks);
    WPADRegisterAllocator(allocForWPAD, freeForWPAD);
    WPADInit();
    KPADInit();
    PADInit();
    WPADSetAcceptConnection(TRUE);
    g_bControllersActive = true;
    pollControls();
}

void killControls()
{
    for (int channel = 0; channel < kPadChannelCount; ++channel) {
        // The command goes straight to the library, because toggle would skip a port without a
        // record. It has to come before the shutdown.
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
        gForceFeedback[channel].motorOn = false;
    }
    for (SController& controller : gController) {
        controller.resetState();
    }
    KPADShutdown();
    WPADShutdown();
    if (wpadHeapPtr != nullptr) {
        // The heap goes only after WPADShutdown, as the library's blocks lie in it. The null
        // pointer makes a second call skip this step.
        sWpadHeap.kill();
        dlmalloc_free(wpadHeapPtr);
        wpadHeapPtr = nullptr;
    }
    g_bControllersActive = false;
}

void pollControls()
{
    if (g_HandlingHomeButton) {
        return;
    }
    const u32 now = getTimeMs();
    int newlyReady = 0;
    // The order counts. The idle timers run after the records, so a remote in use reads one frame
    // time rather than 0; the menu keys need this poll's directions and buttons; and the Home hook
    // comes last, when a request made in this poll is already in its record.
    for (int channel = 0; channel < kPadChannelCount; ++channel) {
        pollChannel(channel, now, newlyReady);
    }
    if (runningGame() != nullptr && gControlsHooks.numPlayers != nullptr && newlyReady < gControlsHooks.numPlayers()) {
        g_PadStateChange = true;
    }
    updateIdleControlTimers();
    processMenuControls();
    runRumbleDown();
    if (gControlsHooks.updateHomeMenu != nullptr) {
        gControlsHooks.updateHomeMenu();
    }
}

void readController(int channel, const KPADStatus* status, int samples)
{
    // Without a new sample free of errors the record keeps its last state, held buttons included.
    if (!validChannel(channel) || status == nullptr || status->wpad_err != 0 || samples <= 0) {
        return;
    }
    SController& controller = gController[channel];
    controller.readThisFrame = 1;
    controller.analogRate = 0.0f;
    controller.prevDirX = controller.dirX;
    controller.prevDirY = controller.dirY;
    // The old states must be saved before readButtons, as setButtonState finds changes by
    // comparing with them.
    memcpy(controller.prevButtonState, controller.buttonState, sizeof(controller.buttonState));

    readNunchuk(controller, *status);
    readButtons(controller, *status);
    setAcceleration(controller, kAxisAccX, kAxisAccChangeX, status->acc);
    controller.axis[kAxisAccMagnitude] = status->acc_value;
    controller.axis[kAxisAccSpeed] = status->acc_speed;
    readPointer(controller, *status);

    controller.dirX = direction(controller, kButtonPadLeft, kButtonPadRight);
    controller.dirY = direction(controller, kButtonPadUp, kButtonPadDown);
    if (controller.dirX != controller.prevDirX) {
        // Written only on a change, the edge keeps the direction while it is held and returns to 0
        // on release, which the menu repeat depends on.
        controller.dirEdgeX = controller.dirX;
    }
    if (controller.dirY != controller.prevDirY) {
        controller.dirEdgeY = controller.dirY;
    }
    // The Home Button Menu takes the request (and clears it) at its next update.
    if (controller.buttonState[kButtonHome] != 0 && controller.prevButtonState[kButtonHome] == 0) {
        // Comparing the two states asks once per press; pressEdge would not do, since it can stay
        // set while the button is held.
        controller.homeRequest = 1;
    }
    if (controller.showsInput(kActivityLimit)) {
        controller.idleTime = 0.0f;
    }
}

void addController(int channel)
{
    if (!validChannel(channel)) {
        return;
    }
    SController& controller = gController[channel];
    // The steps below depend on their order: the reset makes the port absent, and toggle ignores
    // an absent port or an unbound channel, so the kind and the channel must be set before the
    // motor is stopped.
    resetRecord(controller, false);
    controller.kind = kControllerAdded;
    for (int& flag : controller.enableFlags) {
        flag = 1;
    }
    CForceFeedback& feedback = gForceFeedback[channel];
    feedback.channel = channel;
    feedback.toggle(0.0f, 0.0f, 0.0f);
    feedback.enabled = 1;
    KPADSetFSStickClamp(35, -128);
    if (controller.isPointerOn()) {
        KPADEnableDPD(channel);
        KPADEnableAimingMode(channel);
    } else {
        KPADDisableDPD(channel);
    }
    ++gControllerListState;
}

void padInfoCallback(s32 channel, s32 result)
{
    if (!validChannel(channel)) {
        return;
    }
    const u32 now = stamp(getTimeMs());
    // A failure other than busy stays in the status: wiiPadIsActive then answers false, and the
    // next poll starts the connection over if the probe still finds the remote.
    g_PadStatus[channel] = result;
    g_PadInfoRecvTime[channel] = now;
    if (result == WPAD_ERR_BUSY) {
        // The remote could not answer yet: ask again once it has settled, rather than taking the
        // empty answer as the real one.
        g_PadStatus[channel] = 0;
        // A fresh connect stamp with the other two at 0 makes requestInfoWhenDue wait its full
        // delay again.
        g_PadConnectTime[channel] = now;
        g_PadInfoReqTime[channel] = 0;
        g_PadInfoRecvTime[channel] = 0;
    }
}

bool wiiPadIsActive(int channel)
{
    // A receive stamp together with a status of 0 means the information came without an error, so
    // the battery state in g_PadInfo can be read.
    return validChannel(channel) && g_PadStatus[channel] == 0 && g_PadInfoRecvTime[channel] != 0 &&
           probedConnected(g_Status[channel].wpad_err);
}

bool wiiPadHasNunchuk(int channel)
{
    return wiiPadIsActive(channel) && g_Status[channel].dev_type == WPAD_DEV_FREESTYLE;
}

bool wiiPadBattIsLow(int channel)
{
    return wiiPadIsActive(channel) && g_PadInfo[channel].lowBat != FALSE;
}

void wiiDisconnectPad(int channel)
{
    if (!wiiPadIsActive(channel)) {
        return;
    }
    // The motor must stop while the link is still there to carry the command.
    WPADControlMotor(channel, WPAD_MOTOR_STOP);
    gForceFeedback[channel].motorOn = false;
    WPADDisconnect(channel);
    memset(&g_Status[channel], 0, sizeof(KPADStatus));
    memset(&g_PadInfo[channel], 0, sizeof(WPADInfo));
    // The cleared status would read as error 0, a working remote, so it is set to -1. The record
    // in gController stays until a poll finds the remote gone and updateRecord drops it.
    g_Status[channel].wpad_err = -1;
    g_PadStatus[channel] = -1;
    g_PadConnectTime[channel] = 0;
    g_PadInfoReqTime[channel] = 0;
    g_PadInfoRecvTime[channel] = 0;
}

void UpdateLastIdleTime(int channel)
{
    if (!validChannel(channel)) {
        return;
    }
    // Each channel's turn adds a frame time, so an idle system counts four frame times a poll.
    gLastControllerInput += gameFrameTime();
    // Input on one channel resets the common time, but later channels add to it again: with the
    // rest idle, a button held on channel 0 leaves three frame times after the poll, and one on
    // channel 3 leaves none.
    const SController& controller = gController[channel];
    for (int button = 0; button < kIdleButtonCount; ++button) {
        if (controller.buttonState[button] != 0) {
            gLastControllerInput = 0.0f;
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(controller.axis[kAxisAccChangeX + i]) > kActivityLimit ||
            std::fabs(controller.axis[kAxisNunchukAccChangeX + i]) > kActivityLimit) {
            gLastControllerInput = 0.0f;
            return;
        }
    }
}

void ResetLastIdleTime()
{
    gLastControllerInput = 0.0f;
}

float GetLastIdleTime()
{
    return gLastControllerInput;
}

void* allocForWPAD(u32 size)
{
    // Usable only between initControls and killControls, which set up and end this heap.
    return sWpadHeap.allocMemory(static_cast<int>(size));
}

u8 freeForWPAD(void* block)
{
    sWpadHeap.freeMemory(block);
    return 1;
}

void ValidateMPLS() {}

// For loops that wait, such as the one in getKey: each turn looks after the remotes, the reset
// button and the pending loads, so the wait does not hold them up.
void idleCheck()
{
    pollControls();
    checkTheDamnResetButton();
    if (gAsyncLoadManager != nullptr) {
        gAsyncLoadManager->process();
    }
    OSCheckActiveThreads();
}
