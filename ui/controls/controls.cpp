/*
 * Turns the buttons and axes of a controller port into logical controls and tells the screen
 * manager when a button control changes state. A set is mapped by defaultControls or by the
 * setters of its controls, and process then advances the mapped buttons once per frame from the
 * port's record. isPressed answers from the state process left behind, while getAxisValue reads
 * the record directly. All of this goes through physicalPort, which reset clears to -1 and
 * defaultControls leaves alone, so the set does nothing until its owner assigns a port.
 */
#include "ui/controls/controls.h"

#include "platform/input/controller.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstring>

// Rows are found by position, not by control value. The two agree up to eControlDebug at 32; no
// row exists for 33, so eControlJump, value 34, sits in row 33 and the later rows are likewise one
// lower. The closing row has the value 0, the same as eControlSlewX, so a scan must look for its
// null names to find the end.
const SLogicalControlInfo gLogicalControlInfoTable[] = {
    {eControlSlewX, "eControlSlewX", "Slew X", "@@SlewXButtonName@@", 1, 1},
    {eControlSlewZ, "eControlSlewZ", "Slew Y", "@@SlewZButtonName@@", 1, 1},
    {eControlSlewP, "eControlSlewP", "Slew P", "@@SlewPButtonName@@", 1, 1},
    {eControlSlewH, "eControlSlewH", "Slew H", "@@SlewHButtonName@@", 1, 1},
    {eControlActionLeft, "eControlActionLeft", "Left Action", "@@LeftActionButtonName@@", 0, 0},
    {eControlActionDown, "eControlActionDown", "Down Action", "@@DownActionButtonName@@", 0, 0},
    {eControlActionRight, "eControlActionRight", "Right Action", "@@RightActionButtonName@@", 0, 0},
    {eControlActionUp, "eControlActionUp", "Up Action", "@@UpActionButtonName@@", 0, 0},
    {eControlRotateObject, "eControlRotateObject", "Rotate Object", "@@RotateObjectButtonName@@", 1, 1},
    {eControlStart, "eControlStart", "Start", "@@StartButtonName@@", 0, 0},
    {eControlQuickMenu1, "eControlQuickMenu1", "Quick Menu 1", "@@QuickMenu1ButtonName@@", 0, 0},
    {eControlQuickMenu2, "eControlQuickMenu2", "Quick Menu 2", "@@QuickMenu2ButtonName@@", 0, 0},
    {eControlCharacterTurn, "eControlCharacterTurn", "Axis Turn", "@@TurnAxisName@@", 1, 1},
    {eControlCharacterX, "eControlCharacterX", "Axis Move", "@@MoveAxisName@@", 1, 1},
    {eControlCharacterZ, "eControlCharacterZ", "Axis Strafe", "@@StrafeAxisName@@", 1, 1},
    {eControlCameraH, "eControlCameraH", "Axis Camera H", "@@CameraHAxisName@@", 1, 1},
    {eControlCameraP, "eControlCameraP", "Axis Camera P", "@@CameraPAxisName@@", 1, 1},
    {eControlInteract, "eControlInteract", "Interact", "@@InteractButtonName@@", 0, 1},
    {eControlGrab, "eControlGrab", "Grab", "@@GrabButtonName@@", 0, 1},
    {eControlNavMenu, "eControlNavMenu", "NavMenu", "@@NavMenuButtonName@@", 0, 1},
    {eControlPause, "eControlPause", "Pause", "@@PauseButtonName@@", 0, 1},
    {eControlFastForward, "eControlFastForward", "Fast Forward", "@@FastForwardButtonName@@", 0, 1},
    {eControlCameraSnapToBack, "eControlCameraSnapToBack", "Snap Cam", "@@SnapCamButtonName@@", 0, 1},
    {eControlOk, "eControlOk", "OK", "@@OkButtonName@@", 0, 0},
    {eControlCancel, "eControlCancel", "Cancel", "@@CancelButtonName@@", 0, 0},
    {eControlClick, "eControlClick", "Click", "@@ClickButtonName@@", 0, 0},
    {eControlAimPosX, "eControlAimPosX", "Axis Aim X", "@@AxisAimPosX@@", 1, 0},
    {eControlAimPosY, "eControlAimPosY", "Axis Aim Y", "@@AxisAimPosY@@", 1, 0},
    {eControlQuickSelect, "eControlQuickSelect", "QuickSelect", "@@QuickSelectButtonName@@", 0, 1},
    {eControlMeleeAttack1, "eControlMeleeAttack1", "Melee Attack 1", "@@Melee1ButtonName@@", 0, 1},
    {eControlRangedAttack, "eControlRangedAttack", "Ranged Attack", "@@RangedButtonName@@", 0, 1},
    {eControlRoll, "eControlRoll", "Roll", "@@RollButtonName@@", 0, 1},
    {eControlDebug, "eControlDebug", "Debug Button", "@@Dummy8ButtonName@@", 0, 0},
    {eControlJump, "eControlJump", "Jump", "@@JumpButtonName@@", 0, 1},
    {eControlGrapple, "eControlGrapple", "Grapple", "@@GrappleButtonName@@", 0, 1},
    {eControlBlock, "eControlBlock", "Block", "@@BlockButtonName@@", 0, 1},
    {eControlCastDadirPower, "eControlCastDadirPower", "Cast Dadir Power", "@@CastDadirPowerButtonName@@", 0, 1},
    {0, nullptr, nullptr, nullptr, 0, 0},
};

namespace {

// The closing row lies just past the count and is refused too, so a row returned here has non-null
// texts.
const SLogicalControlInfo* tableRow(int index)
{
    if (index < 0 || index >= kLogicalControlInfoCount) {
        return nullptr;
    }
    return &gLogicalControlInfoTable[index];
}

// The controller button a control reads; -1 when it is no button or maps to none.
int mappedButton(const SGameControl& entry)
{
    // The type has to be tested along with the range: an axis control keeps an axis number in the
    // same field, and that number could also be a valid button slot.
    const int button = entry.physicalMapping;
    if (entry.type != SGameControl::eType_Button || button < 0 || button >= kControllerButtonCount) {
        return -1;
    }
    return button;
}

// Callers store the new state before reporting it, so without a screen manager the press machine
// still advances and just the report is dropped.
void reportButton(int player, int control, int state)
{
    if (cScreenManager* const manager = gScreenGameHooks.screenManager()) {
        manager->HandleButtonPress(player, control, static_cast<EGameButtonState>(state));
    }
}

// One default assignment. Controls may share a button: kButtonA serves Interact, Grab, OK, Jump
// and Cast Dadir Power, so one press runs five press machines and makes five reports, in slot
// order.
struct SDefaultMapping {
    int control;
    int mapping;
    // An axis's inversion channel; buttons have none.
    int channel;
    bool axis;
};

// Slot 33 has no name but the minus button all the same.
const SDefaultMapping kDefaultMappings[] = {
    {eControlSlewX, kAxisNunchukStickX, eInversionChannelNone, true},
    {eControlSlewZ, kAxisNunchukStickY, eInversionChannelNone, true},
    {eControlSlewP, 26, eInversionChannelCameraY, true},
    {eControlSlewH, 25, eInversionChannelCameraX, true},
    {eControlActionLeft, kButtonPadLeft, 0, false},
    {eControlActionDown, kButtonPadDown, 0, false},
    {eControlActionRight, kButtonPadRight, 0, false},
    {eControlActionUp, kButtonPadUp, 0, false},
    {eControlRotateObject, kAxisNunchukStickX, eInversionChannelNone, true},
    {eControlStart, kButtonPlus, 0, false},
    {eControlQuickMenu1, kButton1, 0, false},
    {eControlQuickMenu2, kButton2, 0, false},
    {eControlCharacterX, kAxisNunchukStickX, eInversionChannelNone, true},
    {eControlCharacterZ, kAxisNunchukStickY, eInversionChannelNone, true},
    {eControlInteract, kButtonA, 0, false},
    {eControlGrab, kButtonA, 0, false},
    {eControlNavMenu, kButtonZ, 0, false},
    {eControlPause, kButtonPlus, 0, false},
    {eControlFastForward, kButtonZ, 0, false},
    {eControlCameraSnapToBack, kButtonMinus, 0, false},
    {eControlOk, kButtonA, 0, false},
    {eControlCancel, kButtonB2, 0, false},
    {eControlClick, kButtonB, 0, false},
    {eControlAimPosX, kAxisPointerX, eInversionChannelNone, true},
    {eControlAimPosY, kAxisPointerY, eInversionChannelNone, true},
    {eControlRangedAttack, kButtonB, 0, false},
    {eControlRoll, kButtonC, 0, false},
    {33, kButtonMinus, 0, false},
    {eControlJump, kButtonA, 0, false},
    {eControlGrapple, kButtonB, 0, false},
    {eControlBlock, kButtonZ, 0, false},
    {eControlCastDadirPower, kButtonA, 0, false},
};

}  // namespace

const char* translateToParserTag(int index)
{
    // Takes a table position, as the table's rows are not numbered by control value throughout. A
    // bad position gives an empty string, so the result is never null.
    const SLogicalControlInfo* row = tableRow(index);
    return row != nullptr ? row->parserTag : "";
}

const char* getLogicalButtonName(int index)
{
    const SLogicalControlInfo* row = tableRow(index);
    return row != nullptr ? row->displayName : "";
}

// The mapping of -1 and the type of none make both the button and the axis lookups pass this
// control over. A press in progress is dropped without a report.
void SGameControl::reset()
{
    type = eType_None;
    physicalMapping = -1;
    parameter = 0;
    state = eGameButtonState_Up;
    value = 0.0f;
}

// The state and held time stay as they are, so a control remapped in mid-press goes on from there:
// if the new button is up, the next frame releases it.
void SGameControl::setAsButton(int mapping, EStateControlType stateType)
{
    type = eType_Button;
    physicalMapping = mapping;
    parameter = stateType;
}

// The parameter field is shared with buttons and counts as an inversion channel only while the
// type is axis.
void SGameControl::setAsAxis(int mapping, EInversionChannel channel)
{
    type = eType_Axis;
    physicalMapping = mapping;
    parameter = channel;
}

// Makes at most one state change per call. With a dt of 0.02, a press held for three calls has a
// value of 0, then 0.02, then 0.04. The first call with the button up reports the release and the
// second reports up. A fresh press during the released state goes straight back to down, with no
// up report between.
void SGameControl::processButton(int player, int control, bool down, bool blocked, float dt)
{
    // A player beyond the current count has the machine frozen, not reset: state and held time
    // wait unchanged.
    if (player >= gScreenGameHooks.playerCount()) {
        return;
    }
    if (down) {
        if (state == eGameButtonState_Down) {
            // Blocking is not looked at here, so a press that has already begun outlasts a block
            // set later.
            value += dt;
        } else if (!blocked) {
            // A blocked button gets past neither up nor released; the control stays in that state
            // until the button is let go.
            state = eGameButtonState_Down;
            value = 0.0f;
            reportButton(player, control, state);
        }
        return;
    }
    if (state == eGameButtonState_Down) {
        // The held time is left in place for this state, so a listener can still read how long the
        // press lasted. It is cleared on the step to up.
        state = eGameButtonState_Released;
        reportButton(player, control, state);
    } else if (state == eGameButtonState_Released) {
        state = eGameButtonState_Up;
        value = 0.0f;
        reportButton(player, control, state);
    }
}

// Clears the slots in use, not the spare ones up to kMaxControls, and leaves the configuration
// words untouched.
void SControls::reset()
{
    for (int i = 0; i < kLogicalControlCount; ++i) {
        controls[i].reset();
    }
    memset(inversion, 0, sizeof(inversion));
    physicalPort = -1;
}

void SControls::defaultControls()
{
    // Records which slots the list fills, so the loop below can clear the others.
    bool mapped[kLogicalControlCount] = {};
    for (const SDefaultMapping& entry : kDefaultMappings) {
        if (entry.axis) {
            controls[entry.control].setAsAxis(entry.mapping, static_cast<EInversionChannel>(entry.channel));
        } else {
            controls[entry.control].setAsButton(entry.mapping, 0);
        }
        mapped[entry.control] = true;
    }
    // The defaults leave these unmapped, whatever the player gave them.
    for (int i = 0; i < kLogicalControlCount; ++i) {
        // This is a full reset, so an unlisted control such as eControlMeleeAttack1 loses its
        // press state as well, while listed ones keep theirs.
        if (!mapped[i]) {
            controls[i].reset();
        }
    }
    memset(inversion, 0, sizeof(inversion));
    const s32 configurationDefaults[kConfigurationWordCount] = {2, 3, 0, 1};
    memcpy(configuration, configurationDefaults, sizeof(configuration));
}

// The record belongs to the port and not to this set. Two sets on one port share it, and a change
// made through either is seen by both.
SController* SControls::getPhysicalController() const
{
    if (physicalPort < 0 || physicalPort >= kControllerCount) {
        return nullptr;
    }
    return &gController[physicalPort];
}

// True from the reported press until the release. A button held but blocked before its press began
// reads as not pressed, and so does the released state.
bool SControls::isPressed(int control) const
{
    if (control < 0 || control >= kLogicalControlCount) {
        return false;
    }
    const SGameControl& entry = controls[control];
    return entry.type == SGameControl::eType_Button && entry.state == eGameButtonState_Down;
}

// Needs no earlier call to process. With inversion[1] set, a control on eInversionChannelCameraX
// turns 0.5 into -0.5.
float SControls::getAxisValue(int control) const
{
    const SController* controller = getPhysicalController();
    if (controller == nullptr || control < 0 || control >= kLogicalControlCount) {
        return 0.0f;
    }
    const SGameControl& entry = controls[control];
    if (entry.type != SGameControl::eType_Axis || entry.physicalMapping < 0 ||
        entry.physicalMapping >= kControllerAxisCount) {
        return 0.0f;
    }
    const float value = controller->axis[entry.physicalMapping];
    const int channel = entry.parameter;
    // eInversionChannelNone is -1 and fails the first test, which keeps it from indexing the
    // flags.
    if (channel >= 0 && channel < kInversionChannelCount && inversion[channel] != 0) {
        return -value;
    }
    return value;
}

// The player number serves the player-count test and the reports; the input comes from
// physicalPort. Without a port the machines stand still, and a control that was down stays down.
void SControls::process(int player, float dt)
{
    const SController* controller = getPhysicalController();
    if (controller == nullptr) {
        return;
    }
    for (int i = 0; i < kLogicalControlCount; ++i) {
        SGameControl& entry = controls[i];
        const int button = mappedButton(entry);
        if (button < 0) {
            continue;
        }
        entry.processButton(player, i, controller->buttonState[button] != 0, controller->pressBlocked[button] != 0,
                            dt);
    }
}

// Unlike debounceAll, this ends presses silently: the screen manager gets no release or up report
// for them.
void SControls::resetAll()
{
    SController* controller = getPhysicalController();
    if (controller == nullptr) {
        return;
    }
    controller->resetState();
    for (int i = 0; i < kLogicalControlCount; ++i) {
        SGameControl& entry = controls[i];
        if (entry.type == SGameControl::eType_Button) {
            entry.state = eGameButtonState_Up;
            entry.value = 0.0f;
        }
    }
}

// Moves each mapped button one step towards up and reports the result, even for one that was up
// already. A control that was down becomes released here, and a later process call takes it to up
// once its button reads as let go.
void SControls::debounceAll()
{
    SController* controller = getPhysicalController();
    if (controller == nullptr) {
        return;
    }
    for (int i = 0; i < kLogicalControlCount; ++i) {
        SGameControl& entry = controls[i];
        if (mappedButton(entry) < 0) {
            continue;
        }
        entry.state = entry.state == eGameButtonState_Down ? eGameButtonState_Released : eGameButtonState_Up;
        reportButton(physicalPort, i, entry.state);
    }
    // Must come before the record is cleared, as it reads which buttons are held. The block makes
    // processButton refuse a new press if the next input still shows the button down.
    for (int button = 0; button < kControllerButtonCount; ++button) {
        if (controller->buttonState[button] != 0) {
            controller->pressBlocked[button] = 1;
        }
    }
    memset(controller->buttonState, 0, sizeof(controller->buttonState));
}
