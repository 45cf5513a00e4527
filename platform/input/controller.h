// The engine's record of each controller port, filled by the platform's remote poll, and the simple
// input services built on the records: debouncing, idle timers and menu navigation.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

constexpr int kControllerCount = 4;
constexpr int kControllerButtonCount = 48;
constexpr int kControllerAxisCount = 33;
constexpr int kControllerHistoryLength = 4;
constexpr int kControllerEnableFlagCount = 11;
constexpr int kKeysetSize = 600;

// Kinds of a port.
enum {
    kControllerAbsent = 0,
    kControllerAdded = 1,
    kControllerIgnored = 4,
    kControllerRemote = 5,
    kControllerRemoteNunchuk = 6,
};

// Button slots.
enum {
    kButtonA = 0,
    kButtonB = 1,
    kButton1 = 2,
    kButton2 = 3,
    kButtonPlus = 4,
    kButtonMinus = 5,
    kButtonHome = 6,
    kButtonZ = 7,
    kButtonC = 8,
    kButtonPadLeft = 9,
    kButtonPadRight = 10,
    kButtonPadUp = 11,
    kButtonPadDown = 12,
    kButtonShakeX = 13,
    kButtonShakeY = 14,
    kButtonShakeZ = 15,
    kButtonFirstUnused = 16,
    kButtonLastUnused = 27,
    kButtonA2 = 28,
    kButton1b = 29,
    kButton2b = 30,
    kButtonB2 = 31,
};

// Analog axes.
enum {
    kAxisStickX = 0,
    kAxisStickY = 1,
    kAxisAccX = 2,
    kAxisNunchukAccX = 5,
    kAxisPointerX = 8,
    kAxisPointerY = 9,
    kAxisPointerDistance = 10,
    kAxisNunchukStickX = 11,
    kAxisNunchukStickY = 12,
    kAxisAccMagnitude = 13,
    kAxisNunchukAccMagnitude = 14,
    kAxisAccChangeX = 15,
    kAxisNunchukAccChangeX = 18,
    kAxisAccSpeed = 21,
    kAxisNunchukAccSpeed = 22,
    kAxisSmoothedPointerX = 23,
    kAxisSmoothedPointerY = 24,
};

// A button's latest changes: a ring of four, the newest at index.
struct SButtonHistory {
    int state[kControllerHistoryLength];
    float age[kControllerHistoryLength];
    int index;
};

struct SController {
    int kind;
    int readThisFrame;
    // Set together while the pointer sees the screen.
    int pointerValid[3];
    int motionPlusOn;
    // Chooses how the cross pad maps onto slots 9 to 12.
    int orientation;
    float axis[kControllerAxisCount];
    float pointerAngle;
    int dirEdgeX;
    int dirEdgeY;
    int pressEdge[kControllerButtonCount];
    bool pointerOn;
    int dirX;
    int prevDirX;
    int dirY;
    int prevDirY;
    int buttonState[kControllerButtonCount];
    int prevButtonState[kControllerButtonCount];
    // A button held through a debounce must be let go before it presses a logical control again;
    // the block lifts when the poll sees the button up.
    int pressBlocked[kControllerButtonCount];
    SButtonHistory history[kControllerButtonCount];
    float idleTime;
    int lastPointerValid;
    // The motion and pointer enable flags a newly found remote gets.
    int enableFlags[kControllerEnableFlagCount];
    // Non-zero after a Home press, until the Home Button Menu takes the request.
    int homeRequest;
    // A rotation rate in revolutions per second, valid while the flag is non-zero. Remotes have no
    // such reading: the poll clears the rate and nothing here sets the flag.
    int analogRateFlag;
    float analogRate;
    // The MotionPlus acceleration and orientation; the remote's sample that the poll reads brings no
    // MotionPlus values, so they stay zero.
    CVector motionPlusAcc;
    CVector motionPlusOrientation;

    SController();

    void setButtonState(int button, int state);
    void resetState();
    // Whether the player is doing something with the remote: a button (the shake slots aside) or the cross
    // pad held, the stick pushed, or the remote or the Nunchuk moved by more than the limit since the last
    // poll. Gravity, the shake slots it fills and where the pointer rests are no input: a remote lying
    // still shows them for ever.
    bool showsInput(float analogLimit) const;
    // True without a usable remote, or while it shows no input beyond 0.5.
    bool isIdle() const;
    // The pointer in screen pixels; false without a remote, with the pointer off or not on screen.
    bool getPointerXY(float& x, float& y) const;
    bool isPointerOn() const { return pointerOn; }
    void setPointerOn(bool on);
    void setMotionPlusOn(bool) {}
    bool isMotionPlusOn() const { return motionPlusOn != 0; }
    // The port this record belongs to (its index in gController).
    int channel() const;
};

extern SController gController[kControllerCount];

// Keys of the engine's key set that menu navigation presses.
enum {
    kKeyEscape = 1,
    kKeyEnter = 28,
    kKeyUp = 72,
    kKeyLeft = 75,
    kKeyRight = 77,
    kKeyDown = 80,
    kKeyMenuPlus = 524,
};

extern u8 keyset[kKeysetSize];
// Keys typed, oldest first, in a ring of kKeyBufferSize codes.
constexpr int kKeyBufferSize = 20;
extern s8 keyBufferArray[kKeyBufferSize];
extern int keyBufferHead;
extern int keyBufferTail;
extern int mouseB;
extern int mouseWheel;
extern int mouseMickiesX;
extern int mouseMickiesY;
extern int menuControlMode;
extern int menuX[kControllerCount];
extern int menuY[kControllerCount];
extern float menuRepeatTimer[kControllerCount];
extern int gLastControllerToPushMenuControls;
extern float gKeyboardIdleTimer;
extern float gMouseIdleTimer;
extern float gControllerChangedTimer;

// Dead-zone rescaling of a stick value: inside the zone 0, outside it stretched back to the full range.
float applyNullzone(float value, float zone);
// Forgets every key, mouse movement and press edge, so nothing pressed before reaches what comes next.
void clearInput();
bool keyPending();
// Waits, keeping the console serviced, for a buffered key; 0 when the player quits first.
int getKey();

void setMenuControlMode(int mode);
void processMenuControls();
bool processMenuControls(int port, float dt);
void debounceAllControls();
// Forgets every buffered key.
void unbufferKeyboard();
void updateIdleControlTimers();
float getMinIdleControlTimer();
void resetIdleControlTimers();
