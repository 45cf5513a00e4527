/*
 * Keeps the four controller records and the input services built on them. The remote poll writes
 * buttons through setButtonState, which turns a changed state into a press edge and a history
 * entry; menu navigation then turns directions and buttons into keys in keyset, while the idle
 * timers add up the time without input. The poll must copy the button states to prevButtonState
 * before it writes new ones, because edges, history and menu keys all come from the difference
 * between the two.
 */
#include "platform/input/controller.h"

#include "game/game_base.h"
#include "platform/input/controls.h"
#include "platform/time/frame_time.h"
#include "platform/video/screen_size.h"
#include "sdk/pad/pad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SController gController[kControllerCount];

u8 keyset[kKeysetSize];
s8 keyBufferArray[kKeyBufferSize];
int keyBufferHead = 0;
int keyBufferTail = 0;
int mouseB = 0;
int mouseWheel = 0;
int mouseMickiesX = 0;
int mouseMickiesY = 0;
int menuControlMode = 0;
int menuX[kControllerCount];
int menuY[kControllerCount];
float menuRepeatTimer[kControllerCount];
int gLastControllerToPushMenuControls = -1;
float gKeyboardIdleTimer = 0.0f;
float gMouseIdleTimer = 0.0f;
float gControllerChangedTimer = 0.0f;

namespace {

constexpr float kMenuRepeatDelay = 0.35f;
constexpr float kMenuRepeatInterval = 0.1f;
constexpr float kIdleAnalogLimit = 0.5f;

bool countsForMenus(const SController& controller)
{
    return controller.kind != kControllerAbsent && controller.kind != kControllerIgnored;
}

// A key follows a button: pressed while the button is, released when it lets go.
bool followButton(SController& controller, int button, int key)
{
    // readController moves the old state to prevButtonState, so the key follows changes only, and
    // a key cleared by a debounce stays up while the button is held.
    const int state = controller.buttonState[button];
    if (state == controller.prevButtonState[button]) {
        return false;
    }
    keyset[key] = state != 0 ? 1 : 0;
    return state != 0;
}

}  // namespace

SController::SController()
    : kind(kControllerAbsent), readThisFrame(0), motionPlusOn(0), orientation(1), pointerOn(true), lastPointerValid(0),
      homeRequest(0), analogRateFlag(0), analogRate(0.0f)
{
    memset(pressBlocked, 0, sizeof(pressBlocked));
    memset(enableFlags, 0, sizeof(enableFlags));
    resetState();
}

int SController::channel() const
{
    // Holds only for elements of gController; a copy elsewhere would give a meaningless index.
    return static_cast<int>(this - gController);
}

void SController::setButtonState(int button, int state)
{
    if (button < 0 || button >= kControllerButtonCount) {
        return;
    }
    buttonState[button] = state;
    if (state == 0) {
        pressBlocked[button] = 0;
    }
    if (state == prevButtonState[button]) {
        return;
    }
    // The edge takes the new state, so a release sets it back to 0, and a press stays visible
    // until then or until it is cleared.
    pressEdge[button] = state;
    SButtonHistory& entry = history[button];
    // The ring runs backwards: from 3 the newest entry moves to 2, 1, 0 and then 3 again,
    // overwriting the oldest.
    entry.index = entry.index == 0 ? kControllerHistoryLength - 1 : entry.index - 1;
    entry.state[entry.index] = state;
    entry.age[entry.index] = 0.0f;
}

void SController::resetState()
{
    kind = kControllerAbsent;
    motionPlusAcc = CVector(0.0f, 0.0f, 0.0f);
    motionPlusOrientation = CVector(0.0f, 0.0f, 0.0f);
    // The pointer is valid, and has an angle, only while the pointer axes read it: they are cleared here.
    memset(pointerValid, 0, sizeof(pointerValid));
    memset(axis, 0, sizeof(axis));
    pointerAngle = 0.0f;
    dirEdgeX = 0;
    dirEdgeY = 0;
    memset(pressEdge, 0, sizeof(pressEdge));
    dirX = 0;
    prevDirX = 0;
    dirY = 0;
    prevDirY = 0;
    memset(buttonState, 0, sizeof(buttonState));
    memset(prevButtonState, 0, sizeof(prevButtonState));
    for (SButtonHistory& entry : history) {
        memset(&entry, 0, sizeof(entry));
        // From an index of 3 the first change goes into entry 2.
        entry.index = kControllerHistoryLength - 1;
    }
    idleTime = 0.0f;
}

bool SController::showsInput(float analogLimit) const
{
    if (dirX != 0 || dirY != 0) {
        return true;
    }
    for (int button = 0; button < kControllerButtonCount; ++button) {
        const bool shake = button >= kButtonShakeX && button <= kButtonShakeZ;
        if (!shake && buttonState[button] != 0) {
            return true;
        }
    }
    // The sticks and the changes of acceleration; never the acceleration itself, which holds gravity.
    static const int kMovingAxes[] = {
        kAxisStickX,     kAxisStickY,         kAxisNunchukStickX,         kAxisNunchukStickY,
        kAxisAccChangeX, kAxisAccChangeX + 1, kAxisAccChangeX + 2,        kAxisNunchukAccChangeX,
        kAxisNunchukAccChangeX + 1,           kAxisNunchukAccChangeX + 2,
    };
    for (const int i : kMovingAxes) {
        if (std::fabs(axis[i]) > analogLimit) {
            return true;
        }
    }
    return false;
}

bool SController::isIdle() const
{
    return kind == kControllerAbsent || kind == kControllerIgnored || !showsInput(kIdleAnalogLimit);
}

bool SController::getPointerXY(float& x, float& y) const
{
    if (kind == kControllerAbsent || !pointerOn || pointerValid[0] == 0 || pointerValid[1] == 0) {
        return false;
    }
    const float halfWidth = static_cast<float>(PIXX) * 0.5f;
    const float halfHeight = static_cast<float>(PIXY) * 0.5f;
    // The axes run from -1 to 1 across the screen: -1 gives pixel 0, 0 the middle and 1 the full
    // width or height.
    x = halfWidth * axis[kAxisPointerX] + halfWidth;
    y = halfHeight * axis[kAxisPointerY] + halfHeight;
    return true;
}

void SController::setPointerOn(bool on)
{
    // Only a change reaches the library; addController applies the kept flag again when a remote
    // arrives.
    if (on == pointerOn) {
        return;
    }
    pointerOn = on;
    if (on) {
        KPADEnableDPD(channel());
    } else {
        KPADDisableDPD(channel());
    }
}

void setMenuControlMode(int mode)
{
    if (mode == menuControlMode) {
        return;
    }
    menuControlMode = mode;
    // The remembered directions go back to neutral, so a direction still held counts as a new
    // press in the new mode.
    for (int port = 0; port < kControllerCount; ++port) {
        menuX[port] = 0;
        menuY[port] = 0;
        menuRepeatTimer[port] = 0.0f;
    }
}

// dirEdgeX and dirEdgeY keep their value until the cross pad changes, so here they stand for a
// held direction. The timer waits at 0.35 while the pad is neutral: a direction presses its key at
// once, again after about 0.35 seconds and then about every 0.1 seconds.
bool processMenuControls(int port, float dt)
{
    SController& controller = gController[port];
    if (!countsForMenus(controller)) {
        return false;
    }
    if (controller.dirEdgeX != 0 || controller.dirEdgeY != 0) {
        menuRepeatTimer[port] -= dt;
        if (menuRepeatTimer[port] <= 0.0f) {
            // The held direction counts as new again.
            menuX[port] = 0;
            menuY[port] = 0;
            menuRepeatTimer[port] = kMenuRepeatInterval;
        }
    } else {
        menuRepeatTimer[port] = kMenuRepeatDelay;
    }
    bool keyWentDown = false;
    if (controller.dirEdgeX != menuX[port]) {
        menuX[port] = controller.dirEdgeX;
        keyset[kKeyLeft] = menuX[port] < 0 ? 1 : 0;
        keyset[kKeyRight] = menuX[port] > 0 ? 1 : 0;
        keyWentDown |= menuX[port] != 0;
    }
    if (controller.dirEdgeY != menuY[port]) {
        menuY[port] = controller.dirEdgeY;
        keyset[kKeyUp] = menuY[port] < 0 ? 1 : 0;
        keyset[kKeyDown] = menuY[port] > 0 ? 1 : 0;
        keyWentDown |= menuY[port] != 0;
    }
    // These calls must all run, even after a key went down, since each also updates its own key.
    keyWentDown |= followButton(controller, kButtonPlus, kKeyMenuPlus);
    keyWentDown |= followButton(controller, kButtonA2, kKeyEnter);
    keyWentDown |= followButton(controller, kButtonB2, kKeyEscape);
    return keyWentDown;
}

void processMenuControls()
{
    if (menuControlMode == 0) {
        return;
    }
    for (int port = 0; port < kControllerCount; ++port) {
        if (processMenuControls(port, videoDeltaT)) {
            gLastControllerToPushMenuControls = port;
        }
    }
}

void debounceAllControls()
{
    for (SController& controller : gController) {
        memset(controller.pressEdge, 0, sizeof(controller.pressEdge));
    }
    if (menuControlMode != 0) {
        memset(keyset, 0, sizeof(keyset));
    }
}

void updateIdleControlTimers()
{
    const float dt = videoDeltaT;
    gKeyboardIdleTimer += dt;
    gMouseIdleTimer += dt;
    gControllerChangedTimer += dt;
    for (SController& controller : gController) {
        if (controller.kind == kControllerAbsent) {
            continue;
        }
        if (controller.kind == kControllerIgnored) {
            // Following the keyboard's timer, an ignored port cannot lower the minimum that
            // getMinIdleControlTimer finds.
            controller.idleTime = gKeyboardIdleTimer;
        } else {
            controller.idleTime += dt;
        }
        for (SButtonHistory& entry : controller.history) {
            // Only the newest entry ages, so an older entry keeps how long its state lasted.
            entry.age[entry.index] += dt;
        }
    }
}

float getMinIdleControlTimer()
{
    float smallest = gKeyboardIdleTimer < gMouseIdleTimer ? gKeyboardIdleTimer : gMouseIdleTimer;
    for (const SController& controller : gController) {
        if (controller.kind != kControllerAbsent && controller.idleTime < smallest) {
            smallest = controller.idleTime;
        }
    }
    return gControllerChangedTimer < smallest ? gControllerChangedTimer : smallest;
}

void resetIdleControlTimers()
{
    gKeyboardIdleTimer = 0.0f;
    gMouseIdleTimer = 0.0f;
    gControllerChangedTimer = 0.0f;
    for (SController& controller : gController) {
        controller.idleTime = 0.0f;
    }
}

float applyNullzone(float value, float zone)
{
    if (zone >= 1.0f) {
        return 0.0f;
    }
    if (zone <= 0.0f) {
        return value;
    }
    // A zone of 0.2 turns 0.6 into 0.4 / 0.8 = 0.5, leaves a full 1 at 1 and turns 0.1 into 0. The
    // early return for a zone of 1 or more keeps the divisor above zero.
    const float outside = value > 0.0f ? std::max(value - zone, 0.0f) : std::min(value + zone, 0.0f);
    return outside / (1.0f - zone);
}

void clearInput()
{
    mouseB = 0;
    mouseWheel = 0;
    mouseMickiesX = 0;
    mouseMickiesY = 0;
    memset(keyset, 0, sizeof(keyset));
    unbufferKeyboard();
    for (SController& controller : gController) {
        memset(controller.pressEdge, 0, sizeof(controller.pressEdge));
        // dirX and dirY are kept, so a direction still held makes no new edge until it changes.
        controller.dirEdgeX = 0;
        controller.dirEdgeY = 0;
    }
}

bool keyPending()
{
    // Equal positions mean empty, so the ring can hold at most 19 of its 20 codes.
    return keyBufferHead != keyBufferTail;
}

int getKey()
{
    // A key that is already buffered is returned even when the quit flag is set.
    while (!keyPending()) {
        if (gQuitFlag) {
            return 0;
        }
        idleCheck();
    }
    const int key = keyBufferArray[keyBufferHead];
    // Position 19 wraps to 0.
    keyBufferHead = (keyBufferHead + 1) % kKeyBufferSize;
    return key;
}

void unbufferKeyboard()
{
    keyBufferHead = 0;
    keyBufferTail = 0;
}
