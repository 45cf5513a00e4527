/*
 * Lists the game's tunable variables from gGVars by category and lets them be edited in place. One
 * list serves two pages: the main page has three fixed actions and the sorted categories, and
 * choosing a category refills the list with a row per variable, whose widgets work on the
 * variable's own memory. Widgets made for a page are recorded in createdItems and deleted when the
 * next page is built, after the list has let go of them. The run-time menu uses the same row
 * builder for tagged variables and takes its directions from a controller other than the first
 * player's.
 */
#include "game/menus/tweak_menus.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "game/game.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "game/menu_controller.h"
#include "game/menus/dialog_menu.h"
#include "game/menus/start_pause_menus.h"
#include "platform/input/controller.h"
#include "script/debug/debug_keys.h"
#include "script/tweaks/global_var_table.h"
#include "ui/elements/game_fonts.h"
#include "ui/menus/menu_toggles.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The preprocessor fills in the date and time at which this source file was compiled, so the stamp
// does not change when only other files are rebuilt.
const char* const kBuildStamp = __DATE__ " " __TIME__ " Build 1";
const char* const kSubMenuButtons =
    "@@cancelButtonName@@ Cancel    @@TagButtonName@@ Tag Item    @@ok2ButtonName@@ Toggle Menu Display";

// Where a row's widgets sit, in the row's own coordinates.
constexpr float kCheckBoxX = 4.0f;
constexpr float kCheckBoxSize = 12.0f;
constexpr float kNameX = 20.0f;
constexpr float kRowEndMargin = 4.0f;
constexpr float kSliderStartShare = 0.75f;

// The cross pad's slots on a controller and the keys they press for the run-time menu.
const struct {
    int button;
    int key;
} kPadKeys[] = {{9, kMenuKeyLeft}, {10, kMenuKeyRight}, {11, kMenuKeyUp}, {12, kMenuKeyDown}};

// Orders the created category rows, held as menu items.
int compareTextItems(const void* a, const void* b)
{
    // qsort passes pointers to the array's elements, which are CMenuItem pointers. Each is read as
    // that type and then cast down, and the address of the local goes on because cmpCTextItem
    // takes pointers to pointers. Every element sorted must therefore be a CTextItem.
    const CTextItem* first = static_cast<const CTextItem*>(*static_cast<CMenuItem* const*>(a));
    const CTextItem* second = static_cast<const CTextItem*>(*static_cast<CMenuItem* const*>(b));
    return cmpCTextItem(&first, &second);
}

}  // namespace

// Compares the texts without regard to case. Texts differing only in case are equal, and qsort
// promises no order between those.
int cmpCTextItem(const CTextItem** a, const CTextItem** b)
{
    return __kvo_stricmp((*a)->getText(), (*b)->getText());
}

// --- CTweakMenu ----------------------------------------------------------------------------------

CTweakMenu::CTweakMenu()
    : CMenu(eMenu_Tweak, eMenuBackground_Clear),
      lastRenderFlag(0),
      category{},
      mainRow(0),
      subRow(0),
      inSubMenu(false)
{
    list.setHighlightSelection(true);
}

CTweakMenu::~CTweakMenu()
{
    // The list lets go of the rows before they are deleted. The three fixed rows are members and
    // are not in createdItems, so they are not deleted by hand.
    list.empty();
    deleteCreatedItems();
}

// Allocates a widget and records it in createdItems, which is how it gets deleted later. Widgets
// inside a row are recorded singly as well, so no walk through the rows is needed.
template <typename T>
T* CTweakMenu::create()
{
    T* const item = new T;
    if (item == nullptr) {
        GTFO("Out of memory");
    }
    createdItems.add(item);
    return item;
}

// Deletes through the base pointer, which relies on CMenuItem having a virtual destructor. Callers
// empty the list first, as it may still point to these items.
void CTweakMenu::deleteCreatedItems()
{
    for (CMenuItem* const item : createdItems) {
        delete item;
    }
    createdItems.empty();
}

// Clamps the wanted row to the list: with five rows, -3 becomes 0 and 9 becomes 4. An empty list
// is left alone, since clamping there would give -1.
void CTweakMenu::selectRow(int row)
{
    if (list.rowCount == 0) {
        return;
    }
    if (row < 0) {
        row = 0;
    } else if (row >= list.rowCount) {
        row = list.rowCount - 1;
    }
    // Selected afresh, so the list scrolls to show it.
    list.selectedRow = -1;
    list.setSelectedRow(row);
}

// Prepares the items that outlive page changes. None is added to the menu here, because the page
// builders empty and refill the drawn items themselves.
void CTweakMenu::init()
{
    lastRenderFlag = debugKeysFlag();
    buildStampItem.setText(kBuildStamp, eJustifyText_Left);
    buildStampItem.setFont(gSmallFont);
    slewItem.setText("Slew", eJustifyText_Left);
    removeTagsItem.setText("Remove all tags", eJustifyText_Left);
    saveItem.setText("Save to ini file", eJustifyText_Left);
    for (CTextItem* const item : {&slewItem, &removeTagsItem, &saveItem}) {
        item->setFont(gMediumFont);
    }
}

// Opening goes to the main page even when the menu was closed inside a category; mainRow brings
// back the row selected there.
void CTweakMenu::aboutToOpen()
{
    prepareMainMenu();
    buildStampItem.visible = debugKeysFlag() != 0 ? 1 : 0;
}

void CTweakMenu::prepareMainMenu()
{
    // Emptied before the deletion below, so the list does not keep pointers to deleted rows.
    list.empty();
    deleteCreatedItems();
    items.empty();
    inSubMenu = false;
    title.setText("Developer", eJustifyText_Left);
    title.setFont(gTitleFont);
    items.add(&title);
    buildStampItem.visible = debugKeysFlag() != 0 ? 1 : 0;
    items.add(&buildStampItem);

    list.addItem(&slewItem);
    list.addItem(&removeTagsItem);
    list.addItem(&saveItem);
    // Marks where the category rows start, so that the sort and the loop after it cover those rows
    // only and the three actions stay on top.
    const int first = createdItems.n();
    for (int i = 0; i < gGVars->getCategoryCount(); ++i) {
        CTextItem* const item = create<CTextItem>();
        item->setText(gGVars->getCategoryName(i), eJustifyText_Left);
        item->setFont(gMediumFont);
    }
    // Sorting the rows breaks the match between row number and category number in gGVars, which is
    // why processInput identifies a category by its text.
    qsort(createdItems.getData() + first, static_cast<size_t>(createdItems.n() - first), sizeof(CMenuItem*),
          compareTextItems);
    for (int i = first; i < createdItems.n(); ++i) {
        list.addItem(createdItems[i]);
    }
    items.add(&list);
    // Sizes the rows and the list before selectRow makes the list scroll to one of them.
    layout();
    selectRow(mainRow);
}

// Builds the page for the name in category, which must be set before the call.
void CTweakMenu::prepareSubMenu()
{
    list.empty();
    deleteCreatedItems();
    items.empty();
    inSubMenu = true;
    title.setText("Developer", eJustifyText_Left);
    title.setFont(gTitleFont);
    items.add(&title);
    items.add(&buildStampItem);
    title.setText(category, eJustifyText_Left);
    const int count = gGVars->getCategoryMemberCount(category);
    // Rows are added in gGVars' own order and not sorted, because processInput uses the selected
    // row's number as the member's number when tagging.
    for (int i = 0; i < count; ++i) {
        addGlobalVariable(gGVars->findMember(category, gGVars->getCategoryMemberName(category, i)));
    }
    items.add(&list);
    buttonBar.setText(kSubMenuButtons);
    buttonBar.setFont(gSmallFont);
    items.add(&buttonBar);
    layout();
    // subRow is shared by the categories: after row 7 in one, a category with four rows opens at
    // its last row, 3.
    selectRow(subRow);
}

void CTweakMenu::addGlobalVariable(CGlobalVariable* variable)
{
    if (variable == nullptr) {
        return;
    }
    resize();
    const float line = lineHeight(gMediumFont);
    const float rowWidth = width - 4.0f;
    CMenuComponent* const row = create<CMenuComponent>();
    row->setSize(rowWidth, line);

    CCheckBox* const check = create<CCheckBox>();
    // Bound to the variable's own flag, so ticking the box and pressing the tag key change the
    // same value.
    check->setDataModel(eMenuData_Bool, &variable->runTimeDisplay);
    // Centred in the row: a line of 20 leaves 4 above the 12-high box.
    check->setPos(kCheckBoxX, 0.5f * (line - kCheckBoxSize));

    CTextItem* const name = create<CTextItem>();
    name->setText(variable->name, eJustifyText_Left);
    name->setFont(gMediumFont);
    name->setBounds(kNameX, 0.0f, rowWidth - kNameX, line);

    CMenuItem* editor = nullptr;
    const float range = variable->maximum - variable->minimum;
    // This test has to come first, as a range of 0 to 1 in steps of 1 also meets the next one. A
    // range of 5 to 6 in steps of 1 gets "Off" and "On", and 0 to 1 in steps of 0.1 gets a slider.
    // The comparisons are exact, so a range that misses the step by a rounding error also gets a
    // slider.
    if (variable->minimum == 0.0f && variable->maximum == 1.0f && variable->step == 1.0f) {
        CTextToggle* const toggle = create<CTextToggle>();
        toggle->setText("False", "True");
        editor = toggle;
    } else if (range == variable->step) {
        CTextToggle* const toggle = create<CTextToggle>();
        toggle->setText("Off", "On");
        editor = toggle;
    }
    if (editor != nullptr) {
        // Valid because only the two toggle branches above have set editor so far.
        CTextToggle* const toggle = static_cast<CTextToggle*>(editor);
        toggle->setFont(gMediumFont);
        toggle->setDataModel(variable->type, variable->address);
        // A range one step wide has two values, its ends, and no other.
        toggle->setRange(variable->minimum, variable->maximum);
        toggle->setBounds(rowWidth - kRowEndMargin, 0.0f, 0.0f, line);
    } else {
        CSliderWithText* const slider = create<CSliderWithText>();
        slider->active = 1;
        slider->setFont(gMediumFont);
        slider->setDataModel(variable->type, variable->address, variable->minimum, variable->maximum, variable->step);
        // In a row 400 wide the slider starts at 300 and is 400 - 4 - 300 = 96 wide.
        const float sliderX = kSliderStartShare * rowWidth;
        slider->setBounds(sliderX, 0.0f, rowWidth - kRowEndMargin - sliderX, line);
        editor = slider;
    }
    row->add(check);
    row->add(name);
    row->add(editor);
    list.addItem(row);
}

void CTweakMenu::clearAllTags()
{
    for (int c = 0; c < gGVars->getCategoryCount(); ++c) {
        const char* const name = gGVars->getCategoryName(c);
        for (int m = 0; m < gGVars->getCategoryMemberCount(name); ++m) {
            const char* const member = gGVars->getCategoryMemberName(name, m);
            // Checked first because the call below flips the flag, and an untagged variable would
            // become tagged.
            if (gGVars->getRunTimeDisplay(name, member)) {
                gGVars->toggleRunTimeDisplay(name, member);
            }
        }
    }
    // Deletes the created rows and builds new ones, so a pointer to an old row must not be used
    // after this call.
    prepareMainMenu();
}

void CTweakMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    buildStampItem.setBounds(left, top + lineHeight(title.font), width, line);
    for (int row = 0; row < list.rowCount; ++row) {
        CMenuItem* const item = list.itemAt(row);
        float itemHeight = 0.0f;
        // A row that already has a height keeps it and only its width changes; one without gets a
        // text line's height.
        item->getSize(nullptr, &itemHeight);
        item->setSize(width - 4.0f, itemHeight > 0.0f ? itemHeight : line);
    }
    // Two text lines stay free below the list: contentTop 100, bottom 400 and a line of 20 give a
    // height of 260.
    list.setBounds(left, contentTop, width, bottom - contentTop - 2.0f * line);
    list.layout();
}

int CTweakMenu::processInput()
{
    list.processInput();
    // The list has had its input by now, and what is left of left and right is read and dropped.
    gKey->debounce(kMenuKeyLeft);
    gKey->debounce(kMenuKeyRight);
    const bool tag = gKey->debounce(kMenuKeyTag) != 0;
    const bool display = gKey->debounce(kMenuKeyDisplay) != 0;

    const u32 flag = debugKeysFlag();
    if (flag != lastRenderFlag) {
        buildStampItem.visible = flag != 0 ? 1 : 0;
        lastRenderFlag = flag;
    }
    // Handled before the tag, Enter and Escape, so none of those acts in the same call.
    if (display) {
        if (gMenuController != nullptr) {
            gMenuController->toggleMenuRendering();
        }
        return eMenuResult_None;
    }
    const int row = list.getSelectedRow();
    if (tag) {
        // On the main page the rows are not variables, so there is nothing to tag.
        if (inSubMenu && row >= 0 && row < gGVars->getCategoryMemberCount(category)) {
            const CGlobalVariable* const tagged =
                gGVars->toggleRunTimeDisplay(category, gGVars->getCategoryMemberName(category, row));
            // The rows built here hold their check box inside; a row that is one shows the new flag.
            CMenuItem* const selected = list.getSelectedItem();
            if (tagged != nullptr && selected != nullptr && (selected->getTypeFlags() & eMenuItemType_CheckBox)) {
                static_cast<CCheckBox*>(selected)->setChecked(tagged->runTimeDisplay);
            }
        }
        return eMenuResult_None;
    }
    // The key is read before the page is tested, so Enter is taken on a category page too, where
    // it does nothing here.
    if (gKey->debounce(kMenuKeyEnter) != 0 && !inSubMenu) {
        const CMenuItem* const chosen = list.getSelectedItem();
        if (chosen == &slewItem) {
            if (gGame != nullptr) {
                gGame->startSlew();
            }
            return eMenuResult_Resume;
        }
        if (chosen == &removeTagsItem) {
            clearAllTags();
            CDialogMenu::prompt(CDialogMenu::eDialogType_Ok, "Flags cleared",
                                "All run-time render flags have been cleared", false);
            return eMenuResult_None;
        }
        if (chosen == &saveItem) {
            if (gGVars->saveIni(false)) {
                CDialogMenu::prompt(CDialogMenu::eDialogType_Ok, "File saved", "Values saved to the ini file", false);
            } else {
                CDialogMenu::prompt(CDialogMenu::eDialogType_Ok, "Error", "Could not save ini file", false);
            }
            prepareMainMenu();
            return eMenuResult_None;
        }
        // The three actions have returned above, so a text row that gets this far is a category.
        if (chosen != nullptr && (chosen->getTypeFlags() & eMenuItemType_Text) != 0) {
            // The name is copied before prepareSubMenu, which deletes the row that the text comes
            // from.
            snprintf(category, sizeof category, "%.*s", kCategorySize - 1, static_cast<const CTextItem*>(chosen)->getText());
            // This sets inSubMenu, so the row stored at the end of this call goes to subRow, and
            // mainRow keeps the place to return to.
            prepareSubMenu();
        }
    }
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        // Escape climbs one page at a time: from a category to the main page, and only from there
        // out of the menu.
        if (inSubMenu) {
            prepareMainMenu();
            return eMenuResult_None;
        }
        return eMenuResult_Back;
    }
    if (gKey->debounce(kMenuKeyMenu) != 0) {
        return eMenuResult_Resume;
    }
    (inSubMenu ? subRow : mainRow) = list.getSelectedRow();
    return eMenuResult_None;
}

// --- CRuntimeTweakMenu ---------------------------------------------------------------------------

CRuntimeTweakMenu::CRuntimeTweakMenu() : runtimeCount(0)
{
    // Replaces the number of the tweak menu, whose constructor has already run.
    menuNumber = eMenu_RuntimeTweak;
}

void CRuntimeTweakMenu::aboutToOpen()
{
    list.empty();
    deleteCreatedItems();
    runtimeCount = 0;
    for (int i = 0; i < gGVars->getMaxVariableCount(); ++i) {
        const CGlobalVariable* const variable = gGVars->getVariable(i);
        // Entries that are null or have no address are passed over, because a row's editor needs
        // memory to work on. The second pass below must use the same test, or runtimeCount would
        // not match the rows.
        if (variable != nullptr && variable->address != nullptr && variable->runTimeDisplay) {
            ++runtimeCount;
        }
    }
    if (runtimeCount == 0) {
        return;
    }
    // The drawn items survive from one opening to the next, so the list is added only if it is not
    // among them already.
    bool listShown = false;
    for (CMenuItem* const item : items) {
        listShown = listShown || item == &list;
    }
    if (!listShown) {
        items.add(&list);
    }
    for (int i = 0; i < gGVars->getMaxVariableCount(); ++i) {
        CGlobalVariable* const variable = gGVars->getVariable(i);
        if (variable != nullptr && variable->address != nullptr && variable->runTimeDisplay) {
            addGlobalVariable(variable);
        }
    }
}

int CRuntimeTweakMenu::processInput()
{
    // Without a game this is -1, which matches no port, so no controller is set aside for the
    // player.
    const int playerPort = gGameBase != nullptr ? gGameBase->getPlayerPhysicalControllerPort(0) : -1;
    for (int port = 0; port < kControllerCount; ++port) {
        SController& controller = gController[port];
        if (controller.kind == 0 || port == playerPort) {
            continue;
        }
        for (const auto& pad : kPadKeys) {
            if (controller.pressEdge[pad.button] != 0) {
                // Cleared once it is passed on, so the same press is not taken again at the next
                // call.
                controller.pressEdge[pad.button] = 0;
                gKey->press(pad.key);
            }
        }
        // Only the first other controller is used, even if it pressed nothing. With the player on
        // port 0 and controllers on 1 and 2, port 2 is not read.
        break;
    }
    // Runs after the pad's presses have been turned into keys, so the list can act on them in the
    // same call.
    list.processInput();
    return eMenuResult_None;
}
