/*
 * Changes player 1's controls through a set of menus, writing straight into the live game's
 * control table. Each menu fills its texts and items in init, positions them in layout, and in
 * processInput turns debounced key presses into a result code for the caller. The two assignment
 * menus share a base that builds one row per control together with a parallel array of control
 * numbers, so a selected row can be turned back into a control. Row order and that array must stay
 * in step, because refreshing, colouring and reassigning all index both. The gamepad menu instead
 * records a port while open and applies it on closing.
 */
#include "game/menus/controller_menus.h"

#include "foundation/core/fatal.h"
#include "game/game.h"
#include "game/game_base.h"
#include "game/menu_controller.h"
#include "game/menus/dialog_menu.h"
#include "platform/input/controller.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "ui/controls/controls.h"
#include "ui/elements/game_fonts.h"

namespace {

// Every key code a press may sit in.
constexpr int kKeyCodeCount = 600;

// Takes y by reference and moves it down one line, so consecutive calls stack rows: with y 100 and
// a line of 20, the first row sits at 100 and the next at 120.
void placeRow(CMenuItem& item, float x, float& y, float width, float line)
{
    item.setBounds(x, y, width, line);
    y += line;
}

void setPageTitle(CMenu& menu, const char* text)
{
    menu.title.setText(text, eJustifyText_Left);
    menu.title.setFont(gTitleFont);
}

}  // namespace

SControls* playerOneControls()
{
    // Points into the game object itself, so the callers here fetch it again for each operation
    // and test it for null.
    return gGame != nullptr ? &gGame->m_controls[0] : nullptr;
}

const SLogicalControlInfo* logicalControlInfo(int control)
{
    // Matches on the value field rather than the row index, so the table need not be sorted or
    // gapless; with duplicates the first row wins.
    for (int row = 0; row < kLogicalControlInfoCount; ++row) {
        if (gLogicalControlInfoTable[row].value == control) {
            return &gLogicalControlInfoTable[row];
        }
    }
    return nullptr;
}

// --- CControllerOptionsMenu ----------------------------------------------------------------------

CControllerOptionsMenu::CControllerOptionsMenu() : CMenu(eMenu_ControllerOptions, eMenuBackground_Clear) {}

void CControllerOptionsMenu::init()
{
    setPageTitle(*this, "Control Options");
    list.active = 1;
    list.setWrap(false);
    for (CTextItem* const heading : {&cameraHeading, &controlsHeading}) {
        heading->setForegroundColor(kHeadingColor);
    }
    cameraHeading.setText("Camera", eJustifyText_Left);
    controlsHeading.setText("Controls", eJustifyText_Left);
    customizeButtons.setText("Customize buttons", eJustifyText_Left);
    restoreDefaults.setText("Restore default controls", eJustifyText_Left);
    invertY.setText("Invert Y-Axis", "Yes", "No");
    // The toggle is bound to the address of the inversion entry inside the game object. Without a
    // game it is left unbound, though the row is still listed.
    if (SControls* const controls = playerOneControls()) {
        invertY.setDataModel(eMenuData_Int, &controls->inversion[eInversionChannelCameraY]);
    }
    list.addItem(&invertY);
    list.addItem(&customizeButtons);
    list.addItem(&restoreDefaults);
    // The headings go into the menu's items beside the list, not into the list, so they are shown
    // without being entries the selection can land on.
    items.add(&title);
    items.add(&cameraHeading);
    items.add(&controlsHeading);
    items.add(&list);
}

void CControllerOptionsMenu::layout()
{
    // The base layout runs before left, width and contentTop are read. The rows are then placed
    // one by one, so the order of the calls below is the order on screen.
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    float y = contentTop;
    placeRow(cameraHeading, left, y, width, line);
    placeRow(invertY, left, y, width - 4.0f, line);
    placeRow(controlsHeading, left, y, width, line);
    // The empty row was added to neither the list nor the items; here it just moves y on, leaving
    // a one-line gap under the heading.
    placeRow(emptyRow, left, y, width - 4.0f, line);
    placeRow(customizeButtons, left, y, width - 4.0f, line);
    placeRow(restoreDefaults, left, y, width - 4.0f, line);
}

int CControllerOptionsMenu::processInput()
{
    list.processInput();
    // Both keys are polled into variables first. Written directly into the condition, a pressed
    // Enter would short-circuit the test and leave the menu key's press unpolled.
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    if (enter || menuKey) {
        // The choice is recognised by the item's address, so reordering the list does not change
        // what an entry does. The invert row matches neither branch and falls through to the
        // Escape check.
        const CMenuItem* const chosen = list.getSelectedItem();
        if (chosen == &customizeButtons) {
            nextMenu = eMenu_ButtonAssignment;
            return eMenuResult_OpenNext;
        }
        if (chosen == &restoreDefaults) {
            CMenuController::restoreDefaultControls();
            CDialogMenu::prompt(CDialogMenu::eDialogType_Ok, "Controls Restored", "Default control settings restored",
                                false);
            return eMenuResult_None;
        }
    }
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        return eMenuResult_Back;
    }
    return eMenuResult_None;
}

// --- CAssignmentMenu -----------------------------------------------------------------------------

CAssignmentMenu::CAssignmentMenu(int number, bool listAxes)
    : CMenu(number, eMenuBackground_Clear), listedCount(0), listedControls{}, axes(listAxes)
{
    list.setHighlightSelection(true);
}

// The rows come from new in listControls and are freed here. The list is emptied afterwards, while
// it is still alive, so that its own destructor, which runs after this body, finds no pointers to
// deleted rows.
CAssignmentMenu::~CAssignmentMenu()
{
    for (int row = 0; row < list.rowCount; ++row) {
        delete list.itemAt(row);
    }
    list.empty();
}

// Expects an empty list: it resets listedCount but appends to whatever rows exist, and row n
// belongs to listedControls[n] only when both start from zero. The second loop condition stops at
// kMaxListed entries, which keeps the array from being overrun.
void CAssignmentMenu::listControls()
{
    listedCount = 0;
    for (int control = 0; control < SControls::getLogicalControlCount() && listedCount < kMaxListed; ++control) {
        const SLogicalControlInfo* const info = logicalControlInfo(control);
        // isAxis is reduced to a bool before the comparison, so any nonzero value counts as an
        // axis. With axes false, a control whose isAxis is 1 gives true != false and is skipped.
        if (info == nullptr || info->isAssignable == 0 || (info->isAxis != 0) != axes) {
            continue;
        }
        CExtendedTextItem* const row = new CExtendedTextItem;
        if (row == nullptr) {
            GTFO("Out of memory");
        }
        row->setText(info->displayName, info->parserTag, !axes);
        list.addItem(row);
        listedControls[listedCount++] = control;
    }
}

// Turns a row into a control number: with controls 3, 7 and 12 listed, row 1 gives 7. Callers must
// test for a negative result before indexing the control table.
int CAssignmentMenu::selectedControl() const
{
    const int row = list.getSelectedRow();
    return row >= 0 && row < listedCount ? listedControls[row] : -1;
}

void CAssignmentMenu::refreshValues()
{
    for (int i = 0; i < listedCount; ++i) {
        const SLogicalControlInfo* const info = logicalControlInfo(listedControls[i]);
        // The cast holds because listControls puts nothing but CExtendedTextItem rows into this
        // list. The description cannot be null here, since controls without one were skipped when
        // listing.
        static_cast<CExtendedTextItem*>(list.itemAt(i))->setText(nullptr, info->parserTag, !axes);
    }
}

void CAssignmentMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    // Rows get their size before the list arranges them.
    for (int row = 0; row < list.rowCount; ++row) {
        list.itemAt(row)->setSize(width - 4.0f, line);
    }
    // The height stops two text lines short of the bottom: contentTop 100, bottom 460 and a line
    // of 20 give 460 - 100 - 40 = 320.
    list.setBounds(left, contentTop, width, bottom - contentTop - 2.0f * line);
    list.layout();
}

// --- CButtonAssignmentMenu -----------------------------------------------------------------------

CButtonAssignmentMenu::CButtonAssignmentMenu() : CAssignmentMenu(eMenu_ButtonAssignment, false), doubleAssigned{} {}

void CButtonAssignmentMenu::init()
{
    // Must come before refreshAll, which walks the listed rows to set their values and colours.
    listControls();
    setPageTitle(*this, "Customize Buttons");
    buttonBar.setText("@@okButtonName@@ = Accept    @@cancelButtonName@@ = Cancel    @@ok2ButtonName@@ = Reassign");
    buttonBar.setFont(gSmallFont);
    items.add(&title);
    items.add(&buttonBar);
    items.add(&list);
    refreshAll();
}

void CButtonAssignmentMenu::refreshAll()
{
    refreshValues();
    // Old marks are cleared first; otherwise a control whose clash has just been resolved would
    // stay flagged and keep Enter from leaving. Without a game all flags stay 0 and the rows are
    // plain.
    for (u8& flag : doubleAssigned) {
        flag = 0;
    }
    if (const SControls* const controls = playerOneControls()) {
        for (int i = 0; i < listedCount; ++i) {
            // Compares every ordered pair, so both sides of a clash are marked. If controls 2, 5
            // and 9 are mapped to buttons 4, 7 and 4, flags 2 and 9 are set and flag 5 stays 0.
            // Controls that are not listed take no part.
            for (int j = 0; j < listedCount; ++j) {
                if (i != j && controls->controls[listedControls[i]].physicalMapping ==
                                  controls->controls[listedControls[j]].physicalMapping) {
                    doubleAssigned[listedControls[i]] = 1;
                }
            }
        }
    }
    for (int i = 0; i < listedCount; ++i) {
        CMenuItem* const row = list.itemAt(i);
        // The flags are indexed by control number, so the row index has to go through
        // listedControls.
        const bool twice = doubleAssigned[listedControls[i]] != 0;
        row->setForegroundColor(twice ? kDoubleColor : kPlainColor);
        row->setSelectedForegroundColor(twice ? kDoubleSelectedColor : kPlainSelectedColor);
    }
}

// Reads the flags left by the last refreshAll and compares no mappings itself, so any change to a
// mapping must be followed by a refresh.
bool CButtonAssignmentMenu::anyDoubleAssigned() const
{
    for (int i = 0; i < listedCount; ++i) {
        if (doubleAssigned[listedControls[i]] != 0) {
            return true;
        }
    }
    return false;
}

// A button already used by another control is not refused here. The refresh marks the clash, and
// processInput then holds Enter back until it is resolved.
void CButtonAssignmentMenu::reassign(int button)
{
    SControls* const controls = playerOneControls();
    const int control = selectedControl();
    // A prompt that captured nothing (-1) leaves the mapping alone.
    if (controls != nullptr && control >= 0 && button >= 0 && controls->controls[control].physicalMapping != button) {
        controls->controls[control].reassignPhysicalMapping(button);
    }
    refreshAll();
}

void CButtonAssignmentMenu::layout()
{
    // The base layout goes first, since the value's bounds are read back below and shifted from
    // where they are.
    CAssignmentMenu::layout();
    // The glyph sits half a line lower than the label.
    for (int row = 0; row < list.rowCount; ++row) {
        CExtendedTextItem* const item = static_cast<CExtendedTextItem*>(list.itemAt(row));
        float x = 0.0f;
        float y = 0.0f;
        float w = 0.0f;
        float h = 0.0f;
        item->value.getBounds(&x, &y, &w, &h);
        // Shifts by half the value's own height and leaves x alone: y 6 with h 20 becomes 16.
        item->value.setPos(x, y + 0.5f * h);
    }
}

int CButtonAssignmentMenu::processInput()
{
    // All three keys are polled before any is acted on, so an Enter or Escape that arrives
    // together with the reassign key is used up rather than answered on the next call. The
    // reassign key has priority and the list gets no input in that call.
    const bool reassignKey = gKey->debounce(kMenuKeyDisplay) != 0;
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool escape = gKey->debounce(kMenuKeyEscape) != 0;
    if (reassignKey) {
        reassign(CGetInputMenu::getInput(CGetInputMenu::eInputType_Button, "Reassign Button",
                                         "Press desired button on the controller"));
        return eMenuResult_None;
    }
    list.processInput();
    if (enter) {
        // A clash keeps the menu open after the warning. Escape does not go through this test.
        if (!anyDoubleAssigned()) {
            return eMenuResult_Back;
        }
        CDialogMenu::prompt(CDialogMenu::eDialogType_Ok, "Warning", "Some actions are double assigned.", false);
        return eMenuResult_None;
    }
    return escape ? eMenuResult_Back : eMenuResult_None;
}

// --- CAxisAssignmentMenu -------------------------------------------------------------------------

CAxisAssignmentMenu::CAxisAssignmentMenu() : CAssignmentMenu(eMenu_AxisAssignment, true) {}

void CAxisAssignmentMenu::init()
{
    // The rows receive their values as they are created, so no refresh is needed here.
    listControls();
    setPageTitle(*this, "Customize Axis");
    buttonBar.setText("@@okButtonName@@ Accept    @@cancelButtonName@@ Cancel    @@ok2ButtonName@@ Reassign");
    buttonBar.setFont(gSmallFont);
    items.add(&title);
    items.add(&buttonBar);
    items.add(&list);
}

void CAxisAssignmentMenu::reassign(int axis)
{
    SControls* const controls = playerOneControls();
    const int control = selectedControl();
    // Unlike the button version, this does not skip an unchanged axis: choosing the same one again
    // still clears its inversion channel.
    if (controls != nullptr && control >= 0 && axis >= 0) {
        controls->controls[control].setAsAxis(axis, eInversionChannelNone);
    }
    refreshValues();
}

int CAxisAssignmentMenu::processInput()
{
    const bool reassignKey = gKey->debounce(kMenuKeyDisplay) != 0;
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool escape = gKey->debounce(kMenuKeyEscape) != 0;
    if (reassignKey) {
        reassign(CGetInputMenu::getInput(CGetInputMenu::eInputType_Axis, "Reassign Axis", "Move an axis on the controller"));
        return eMenuResult_None;
    }
    list.processInput();
    // Two controls on one axis are not checked for, so Enter and Escape have the same effect here.
    return enter || escape ? eMenuResult_Back : eMenuResult_None;
}

// --- CSelectGamepadMenu --------------------------------------------------------------------------

CSelectGamepadMenu::CSelectGamepadMenu() : CMenu(eMenu_SelectGamepad, eMenuBackground_Clear), chosenPort(-1) {}

void CSelectGamepadMenu::init()
{
    setPageTitle(*this, "Select Gamepad Device");
    instruction.setText("Use the D-Pad of the controller you would like,\nuntil you return to the previous screen",
                        eJustifyText_Left);
    hint.setText("(Press ESC to cancel controller selection)", eJustifyText_Left);
    items.add(&title);
    items.add(&instruction);
    items.add(&hint);
}

void CSelectGamepadMenu::aboutToOpen()
{
    if (gGameBase != nullptr) {
        gGameBase->resetControls();
    }
}

void CSelectGamepadMenu::aboutToClose()
{
    if (gGameBase != nullptr) {
        // The constructor's -1 fails this test, so closing without a choice leaves the port alone.
        // Ports 0 to 3 are accepted.
        if (chosenPort >= 0 && chosenPort <= 3) {
            gGameBase->setPlayerPhysicalControllerPort(0, chosenPort);
        }
        // Comes after the port change and runs whether or not a port was chosen.
        gGameBase->resetControls();
    }
    // The results are dropped on purpose; polling codes 0 to 599 is what uses up the pending
    // presses. It stands outside the test above, so it happens without a game base too.
    for (int code = 0; code < kKeyCodeCount; ++code) {
        gKey->debounce(code);
    }
}

void CSelectGamepadMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    instruction.setBounds(left, contentTop, width, line);
    // The instruction text has two lines, so an offset of three leaves one blank: with contentTop
    // 100 and a line of 20, the hint starts at 160.
    hint.setBounds(left, contentTop + 3.0f * line, width, line);
}

int CSelectGamepadMenu::processInput()
{
    // A negative number means no controller has navigated yet. The port is just recorded here;
    // aboutToClose checks its range and applies it.
    if (gLastControllerToPushMenuControls >= 0) {
        chosenPort = gLastControllerToPushMenuControls;
        return eMenuResult_Back2;
    }
    return standardTail();
}
