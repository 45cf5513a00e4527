// A player's logical controls: the game asks for "Interact" or "Axis Camera H", never for a physical
// button. Each player's set maps the logical controls onto the buttons and axes of one controller port;
// button controls run a small press machine whose changes the screen manager hears as they happen.
#pragma once

#include "sdk/types.h"

struct SController;

// The logical controls. A control's value is its slot in SControls; 33 has no name but a slot.
enum ELogicalControl {
    eControlSlewX = 0,
    eControlSlewZ = 1,
    eControlSlewP = 2,
    eControlSlewH = 3,
    eControlActionLeft = 4,
    eControlActionDown = 5,
    eControlActionRight = 6,
    eControlActionUp = 7,
    eControlRotateObject = 8,
    eControlStart = 9,
    eControlQuickMenu1 = 10,
    eControlQuickMenu2 = 11,
    eControlCharacterTurn = 12,
    eControlCharacterX = 13,
    eControlCharacterZ = 14,
    eControlCameraH = 15,
    eControlCameraP = 16,
    eControlInteract = 17,
    eControlGrab = 18,
    eControlNavMenu = 19,
    eControlPause = 20,
    eControlFastForward = 21,
    eControlCameraSnapToBack = 22,
    eControlOk = 23,
    eControlCancel = 24,
    eControlClick = 25,
    eControlAimPosX = 26,
    eControlAimPosY = 27,
    eControlQuickSelect = 28,
    eControlMeleeAttack1 = 29,
    eControlRangedAttack = 30,
    eControlRoll = 31,
    eControlDebug = 32,
    eControlJump = 34,
    eControlGrapple = 35,
    eControlBlock = 36,
    eControlCastDadirPower = 37,
};

// Which of a player's two inversion flags negates an axis.
enum EInversionChannel {
    eInversionChannelNone = -1,
    eInversionChannelCameraY = 0,
    eInversionChannelCameraX = 1,
};

// How a button control is meant to be read; kept for the assignment menus, read by nothing here.
typedef int EStateControlType;

// A button control's state as the screen manager hears it.
enum EGameButtonState {
    eGameButtonState_Up = 0,
    eGameButtonState_Down = 1,
    eGameButtonState_Released = 2,
};

// One row of the logical-control vocabulary.
struct SLogicalControlInfo {
    int value;
    const char* enumName;
    const char* displayName;
    const char* parserTag;
    int isAxis;
    // Listed by the controller assignment menus.
    int isAssignable;
};

// In table order, closed by a row of zeros.
extern const SLogicalControlInfo gLogicalControlInfoTable[];
constexpr int kLogicalControlInfoCount = 37;

// The parser tag and the display name of the table row at that position; "" past the table.
const char* translateToParserTag(int index);
const char* getLogicalButtonName(int index);

struct SGameControl {
    enum EType {
        eType_None = 0,
        eType_Button = 1,
        eType_Axis = 2,
    };

    void reset();
    void setAsButton(int mapping, EStateControlType type);
    void setAsAxis(int mapping, EInversionChannel channel);
    void reassignPhysicalMapping(int mapping) { physicalMapping = mapping; }
    // One frame of the press machine: up 0 -> down 1 (reported) -> released 2 (reported) -> up 0
    // (reported). A blocked button starts no press; one already down keeps counting.
    void processButton(int player, int control, bool down, bool blocked, float dt);

    s32 type;
    // Button slot or axis of the physical controller; -1 none.
    s32 physicalMapping;
    // A button's EStateControlType or an axis's EInversionChannel.
    s32 parameter;
    s32 state;
    // Seconds held while down.
    float value;
};

struct SControls {
    static constexpr int kConfigurationWordCount = 4;
    static constexpr int kMaxControls = 64;
    static constexpr int kLogicalControlCount = 38;
    static constexpr int kInversionChannelCount = 2;

    static int getLogicalControlCount() { return kLogicalControlCount; }

    // The controls in use unmapped, no inversion, no port.
    void reset();
    // The cooking game's mapping of every logical control (those it leaves unmapped are unmapped),
    // inversion off, and its configuration words. A control keeps its press state.
    void defaultControls();
    // The port's record; null without a port (or one outside 0..3).
    SController* getPhysicalController() const;
    bool isPressed(int control) const;
    // The mapped axis's value, negated while its inversion channel is set; 0 for a non-axis or
    // without a port.
    float getAxisValue(int control) const;
    // Runs every mapped button's press machine for the frame.
    void process(int player, float dt);
    // Resets the port's record and every button to up.
    void resetAll();
    // Ends every press at once and tells the screen manager; buttons still held must be let go
    // before they press again.
    void debounceAll();

    // The game's own settings for the set; the cooking game writes 2, 3, 0 and 1 and reads none.
    s32 configuration[kConfigurationWordCount];
    SGameControl controls[kMaxControls];
    s32 inversion[kInversionChannelCount];
    s32 physicalPort;
};
