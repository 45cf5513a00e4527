// The engine's menus about player 1's controls: camera inversion and the way to the button
// assignments, the button and axis assignment lists, and the choice of the controller that player 1
// plays with.
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_list.h"
#include "ui/menus/menu_toggles.h"

struct SControls;
struct SLogicalControlInfo;

// Player 1's logical controls; null without a game.
SControls* playerOneControls();
// The description of a logical control; null when the table has none.
const SLogicalControlInfo* logicalControlInfo(int control);

class CControllerOptionsMenu : public CMenu {
public:
    static constexpr u32 kHeadingColor = 0xFF1932FFu;

    CControllerOptionsMenu();
    void init() override;
    void layout() override;
    // "Customize buttons" opens the button assignments; "Restore default controls" restores them,
    // says so and stays.
    int processInput() override;

    CMenuList list;
    CTextItem cameraHeading;
    CTextItem controlsHeading;
    CTextItem customizeButtons;
    CTextItem restoreDefaults;
    CExtendedTextToggle invertY;
    // Given no text or variable: an empty row.
    CExtendedTextToggle emptyRow;
};

// The rows of the button and axis assignment menus: one per listed control.
class CAssignmentMenu : public CMenu {
public:
    static constexpr int kMaxListed = 64;

    CAssignmentMenu(int menuNumber, bool axes);
    // Deletes the rows.
    ~CAssignmentMenu() override;
    void layout() override;

    // Reassignable controls of the menu's kind, in number order; the first kMaxListed of them.
    void listControls();
    // The control of the selected row; -1 without one.
    int selectedControl() const;
    // Each row's value shown again from its control's tag.
    void refreshValues();

    s32 listedCount;
    s32 listedControls[kMaxListed];
    CMenuScrollList list;

protected:
    const bool axes;
};

class CButtonAssignmentMenu : public CAssignmentMenu {
public:
    static constexpr u32 kDoubleColor = 0xFFAF3232u;
    static constexpr u32 kDoubleSelectedColor = 0xFFFA6464u;
    static constexpr u32 kPlainColor = 0xFFFAFAFAu;
    static constexpr u32 kPlainSelectedColor = 0xFF00FF00u;

    CButtonAssignmentMenu();
    void init() override;
    void layout() override;
    // The reassign key asks for a button; Enter leaves only without double assignments; Escape leaves.
    int processInput() override;

    // Maps the selected control to the button when it is another one, then refreshes.
    void reassign(int button);
    // Values, double-assigned flags and row colours from the current mappings.
    void refreshAll();
    bool anyDoubleAssigned() const;

    // By control number.
    u8 doubleAssigned[kMaxListed];
};

class CAxisAssignmentMenu : public CAssignmentMenu {
public:
    CAxisAssignmentMenu();
    void init() override;
    // The reassign key asks for an axis; Enter or Escape leaves.
    int processInput() override;

    // Maps the selected control to the axis, with no inversion channel.
    void reassign(int axis);
};

class CSelectGamepadMenu : public CMenu {
public:
    CSelectGamepadMenu();
    void init() override;
    void aboutToOpen() override;
    // Gives player 1 the chosen port, and lets no key press carry over into the menu below.
    void aboutToClose() override;
    void layout() override;
    // The controller that last navigated the menus is chosen at once (9).
    int processInput() override;

    s32 chosenPort;
    CTextItem instruction;
    CTextItem hint;
};
