/*
 * Shows the developer menu's current page as a list of editable rows and walks through its pages.
 * Opening activates the developer menu and builds a row for each node; each row carries its node's
 * address, through which a changed value finds its way back to the node's callback or data.
 * Entering or leaving a page pushes or pops the developer menu's stack, and the menu's own stack
 * of row numbers has to follow it step by step. The widgets are rebuilt at each page change, so
 * pointers to them must not be kept across one.
 */
#include "game/menus/debug_menu.h"

#include "foundation/core/address.h"
#include "render/bit_font.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "game/game.h"
#include "script/debug/debug_keys.h"
#include "script/devmenu/dev_menu.h"
#include "ui/elements/game_fonts.h"
#include "ui/menus/menu_toggles.h"

#include <cstring>

namespace {

// Where a row's widgets sit, in the row's own coordinates.
constexpr float kCheckBoxX = 4.0f;
constexpr float kCheckBoxSize = 12.0f;
// The name starts 4 units past the check box, which ends at 4 + 12 = 16.
constexpr float kNameX = 20.0f;
constexpr float kRowEndMargin = 4.0f;
constexpr float kSliderStartShare = 0.75f;

// The int, float and unsigned numbers are also handed to setDataModel as data types, so they
// cannot be renumbered here alone. Code below also compares kinds by order, against
// kDevMenuNodeBitfieldChoice as the last kind that holds a value.
enum {
    kKindNone = 0,
    kKindInt = 1,
    kKindFloat = 2,
    kKindBool = 3,
    kKindUnsigned = 4,
    kKindEnum = 5,
};

// Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0, not 1065353216.0.
// memcpy does this without breaking the aliasing rules.
float asFloat(s32 bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Undoes what addVariable stored in the row's user data; a missing item or a user value of 0 gives
// null, which callers treat as no node.
CDevMenuNode* rowNode(const CMenuItem* item)
{
    return item != nullptr && item->getUserData() != 0 ? fromAddress32As<CDevMenuNode>(item->getUserData())
                                                        : nullptr;
}

// The node's own store when it brings no change callback; a bit row stores its whole flag word.
void storeValue(CDevMenuNode* node, float value, u32 word)
{
    if (node->data == nullptr) {
        return;
    }
    switch (node->kind) {
    // The cast drops any fraction toward zero, so 3.9 is stored as 3.
    case kKindInt:
    case kKindEnum:
        *static_cast<s32*>(node->data) = static_cast<s32>(value);
        break;
    case kKindFloat:
        *static_cast<float*>(node->data) = value;
        break;
    case kKindBool:
        *static_cast<bool*>(node->data) = value != 0.0f;
        break;
    case kDevMenuNodeBitfieldChoice:
        *static_cast<u32*>(node->data) = word;
        break;
    default:
        *static_cast<u32*>(node->data) = static_cast<u32>(value);
        break;
    }
}

}  // namespace

CDebugMenu::CDebugMenu() : CMenu(eMenu_Debug, eMenuBackground_Clear)
{
    list.setHighlightSelection(true);
}

CDebugMenu::~CDebugMenu()
{
    clearScrollList();
}

// Registers each widget in createdItems as it is made. Rows and the widgets inside them are listed
// alike, and clearScrollList deletes every one from there, so a widget made with plain new would
// be missed.
template <typename T>
T* CDebugMenu::create()
{
    T* const item = new T;
    if (item == nullptr) {
        GTFO("Out of memory");
    }
    createdItems.add(item);
    return item;
}

void CDebugMenu::init()
{
    title.setText("Debug (Under Construction)", eJustifyText_Left);
    title.setFont(gTitleFont);
    pathItem.setFont(gSmallFont);
    items.add(&title);
    items.add(&pathItem);
    items.add(&list);
}

void CDebugMenu::aboutToOpen()
{
    rowStack.empty();
    // Activation comes before the rebuild, which reads the path and nodes from the developer menu.
    gDevMenu->activate();
    rebuildLists();
    // One entry stands for the first page. Escape relies on it: a count of 1 means there is no
    // page to go back to.
    rowStack.add(0);
}

void CDebugMenu::aboutToClose()
{
    // The rows hold node addresses and widgets bound to node data, so they go before the developer
    // menu is deactivated.
    clearScrollList();
    rowStack.empty();
    gDevMenu->deactivate();
}

void CDebugMenu::clearScrollList()
{
    // The list lets go of its rows before they are deleted, so it holds no dangling pointers in
    // between.
    list.empty();
    for (CMenuItem* const item : createdItems) {
        delete item;
    }
    createdItems.empty();
}

void CDebugMenu::showPath()
{
    FastString path;
    gDevMenu->getPathToTopOfStack(path);
    FastString shortened;
    CDevMenuNode::static_formatLabel(path, shortened, kPathWidth);
    pathItem.setText(shortened, eJustifyText_Left);
}

void CDebugMenu::rebuildRows()
{
    // Rows are added in node order, one for each node, so a row number identifies the same node
    // again as long as the page is unchanged.
    for (const CDevMenuNode* node = gDevMenu->getFirstNode(); node != nullptr; node = gDevMenu->getNextNode(node)) {
        addVariable(node);
    }
}

// Clearing comes first, since the new rows are appended. The selection is not restored here;
// processInput sets it after each page change.
void CDebugMenu::rebuildLists()
{
    clearScrollList();
    showPath();
    rebuildRows();
}

void CDebugMenu::addVariable(const CDevMenuNode* node)
{
    if (node == nullptr) {
        return;
    }
    // The check box is bound to the node's tagged field, which needs a non-const node.
    CDevMenuNode* const editable = const_cast<CDevMenuNode*>(node);
    // The widgets are placed once, at the safe area's width as it is now.
    resize();
    const float line = lineHeight(gSmallFont);
    const float rowWidth = width;
    CMenuComponent* const row = create<CMenuComponent>();
    row->setSize(rowWidth, line);
    // This address is the one link from a row back to its node, used for value changes, tagging
    // and entering.
    row->setUserData(toAddress32(node));
    row->setOnSetCallback(static_setValueCallback);
    // The row joins the list before the kind is looked at, so a node of kind 0 still takes up a
    // row, without any widgets.
    list.addItem(row);

    const int kind = node->kind;
    if (kind == kKindNone) {
        return;
    }
    CTextItem* name = nullptr;
    // Enumerations and bits are left out because their own widgets below are given the label and
    // start at the same kNameX.
    if (kind != kKindEnum && kind != kDevMenuNodeBitfieldChoice) {
        name = create<CTextItem>();
        name->setText(node->label, eJustifyText_Left);
        name->setFont(gSmallFont);
        name->setBounds(kNameX, 0.0f, rowWidth - kNameX, line);
        row->add(name);
    }
    // Kinds past this point hold no value, so their rows end with the name: no check box and no
    // editor.
    if (kind > kDevMenuNodeBitfieldChoice) {
        return;
    }

    CCheckBox* const check = create<CCheckBox>();
    check->setDataModel(eMenuData_Bool, &editable->tagged);
    // Centres the box vertically: a line of 18 gives 0.5 * (18 - 12) = 3.
    check->setPos(kCheckBoxX, 0.5f * (line - kCheckBoxSize));
    row->add(check);
    // The box shows the node's tag; only the tag key changes it, never the node's value.
    check->setOnSetCallback(&CMenuItem::static_setValueCallback);

    // The range's ends as the menu items carry values, in floats.
    const s64 low = kind == kKindUnsigned ? static_cast<s64>(static_cast<u32>(node->value)) : node->value;
    // Going through u32 keeps large unsigned ends positive, so a count of -1 reads as 4294967295.
    // The 64-bit type also lets high - low be computed below without overflow for any pair of
    // 32-bit ends.
    const s64 high = kind == kKindUnsigned ? static_cast<s64>(static_cast<u32>(node->count)) : node->count;
    float minimum = static_cast<float>(low);
    float maximum = static_cast<float>(high);
    float step = kind == kKindUnsigned ? static_cast<float>(static_cast<u32>(node->limitA))
                                       : static_cast<float>(node->limitA);
    // For this kind the three fields hold float bits, so the numeric conversions above are
    // replaced: 0x3F000000 becomes 0.5.
    if (kind == kKindFloat) {
        minimum = asFloat(node->value);
        maximum = asFloat(node->count);
        step = asFloat(node->limitA);
    }
    // A whole-number range one step wide toggles between its ends; ends a float cannot hold exactly (past
    // 2^24) keep the slider rather than a toggle whose two words would write one rounded value.
    const bool intToggle = (kind == kKindInt || kind == kKindUnsigned) && node->limitA == 1 && high - low == 1 &&
                           static_cast<s64>(minimum) == low && static_cast<s64>(maximum) == high;
    // A range of 0 to 1 with step 1 becomes a toggle. From 16777216 to 16777217 the upper end
    // rounds to 16777216.0, fails the comparison with high, and the row gets a slider.
    if (kind == kKindBool || intToggle) {
        CTextToggle* const toggle = create<CTextToggle>();
        toggle->setText("False", "True");
        toggle->setFont(gSmallFont);
        toggle->setDataModel(kind == kKindBool ? eMenuData_Bool : kind, node->data);
        // An integer toggle switches between the range's own ends, so 3 to 4 gives 3 or 4 rather
        // than 0 or 1. A bool needs no range.
        if (intToggle) {
            toggle->setRange(minimum, maximum);
        }
        toggle->setBounds(rowWidth - kRowEndMargin, 0.0f, 0.0f, line);
        row->add(toggle);
    } else if (kind == kKindInt || kind == kKindUnsigned || kind == kKindFloat) {
        CSliderWithText* const slider = create<CSliderWithText>();
        slider->active = 1;
        slider->setFont(gSmallFont);
        slider->setDataModel(kind, node->data, minimum, maximum, step);
        // The slider takes the last quarter of the row less the margin: a width of 400 gives a
        // start of 300 and a length of 400 - 4 - 300 = 96.
        const float sliderX = kSliderStartShare * rowWidth;
        slider->setBounds(sliderX, 0.0f, rowWidth - kRowEndMargin - sliderX, line);
        row->add(slider);
    } else if (kind == kKindEnum) {
        CEnumeratedTextItem* const choice = create<CEnumeratedTextItem>();
        choice->setFont(gSmallFont);
        choice->setText(node->label);
        choice->setDataModel(eMenuData_Int, static_cast<int*>(node->data),
                             fromAddress32As<const SEnumProperty>(static_cast<u32>(node->value)), node->count);
        choice->setBounds(kNameX, 0.0f, rowWidth - kNameX - kRowEndMargin, line);
        row->add(choice);
    } else {
        CExtendedTextToggle* const bit = create<CExtendedTextToggle>();
        bit->setFont(gSmallFont);
        bit->setText(node->label, "Clear", "Set");
        bit->setDataModel(eMenuData_BitFlag, node->data, static_cast<u32>(node->value));
        bit->setBounds(kNameX, 0.0f, rowWidth - kNameX - kRowEndMargin, line);
        row->add(bit);
    }
}

// Converts the value to the 32-bit form the node's change callback takes. When there is such a
// callback its result is returned and nothing is stored here, so writing the data is left to it;
// otherwise storeValue writes and the result is true.
bool CDebugMenu::static_setValueCallback(CMenuItem* item, float value, u32 word)
{
    CDevMenuNode* const node = rowNode(item);
    if (node == nullptr || node->kind < kKindInt || node->kind > kDevMenuNodeBitfieldChoice) {
        return false;
    }
    unsigned passed = 0;
    switch (node->kind) {
    case kKindInt:
    case kKindEnum:
        // Passes through s32 because casting a negative float straight to unsigned is undefined;
        // -2.0 arrives as 0xFFFFFFFE.
        passed = static_cast<unsigned>(static_cast<s32>(value));
        break;
    case kKindFloat: {
        // Hands over the float's bits, not a rounded number: 1.5 arrives as 0x3FC00000.
        memcpy(&passed, &value, sizeof passed);
        break;
    }
    case kKindBool:
        passed = value != 0.0f ? 1u : 0u;
        break;
    case kDevMenuNodeBitfieldChoice:
        // Bits above the 24th do not survive a float.
        passed = word;
        break;
    default:
        passed = static_cast<u32>(value);
        break;
    }
    if (node->callback.change != nullptr) {
        return node->callback.change(node, passed);
    }
    storeValue(node, value, word);
    return true;
}

void CDebugMenu::toggleRuntime()
{
    const CMenuItem* const row = list.getSelectedItem();
    CDevMenuNode* const node = rowNode(row);
    // The type flag is tested before the cast to CMenuComponent below. A row without a check box
    // passes this test but finds no match in the loop, so nothing is toggled.
    if (node == nullptr || (row->getTypeFlags() & eMenuItemType_Component) == 0) {
        return;
    }
    for (CMenuItem* const child : static_cast<const CMenuComponent*>(row)->children) {
        if ((child->getTypeFlags() & eMenuItemType_CheckBox) != 0) {
            gDevMenu->toggleRuntimeDisplay(node);
            // The tag is read after the toggle, so the box shows the state the toggle left.
            static_cast<CCheckBox*>(child)->setChecked(node->tagged);
            return;
        }
    }
}

void CDebugMenu::layout()
{
    CMenu::layout();
    const float smallLine = lineHeight(gSmallFont);
    pathItem.setBounds(left, top + lineHeight(title.font), width, smallLine);
    // This resizes the rows themselves; the widgets inside keep the places addVariable gave them.
    for (int row = 0; row < list.rowCount; ++row) {
        list.itemAt(row)->setSize(width - 4.0f, smallLine);
    }
    list.setBounds(left, contentTop, width, bottom - contentTop);
    list.layout();
}

int CDebugMenu::processInput()
{
    list.processInput();
    // These presses are polled and dropped after the list has had its turn, so they do not stay
    // pending.
    gKey->debounce(kMenuKeyLeft);
    gKey->debounce(kMenuKeyRight);
    gKey->debounce(kMenuKeyDisplay);
    if (gKey->debounce(kMenuKeyTag) != 0) {
        toggleRuntime();
        return eMenuResult_None;
    }
    if (gKey->debounce(kMenuKeyEnter) != 0) {
        // Enter on a page without rows starts slew mode if there is a game, and resumes either
        // way.
        if (list.rowCount == 0) {
            if (gGame != nullptr) {
                gGame->startSlew();
            }
            return eMenuResult_Resume;
        }
        // The row number is taken before the push, because rebuildLists then destroys the rows. If
        // push refuses the node, the page and rowStack both stay as they are.
        const int row = list.getSelectedRow();
        CDevMenuNode* const node = rowNode(list.getSelectedItem());
        if (node != nullptr && gDevMenu->push(node)) {
            // Entering from row 3 of the first page turns the stack from 0 into 0, 3. Escape then
            // pops the page, selects row 3 again and drops that entry, and a further Escape finds
            // one entry left, empties the stack and closes the menu.
            rowStack.add(row);
            rebuildLists();
            list.topRow = 0;
            list.selectedRow = -1;
            list.setSelectedRow(0);
        }
        return eMenuResult_None;
    }
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        const int row = list.getSelectedRow();
        if (row >= 0 && row < list.rowCount) {
            if (rowStack.n() == 1) {
                rowStack.empty();
            } else if (gDevMenu->pop()) {
                rebuildLists();
                const int restored = rowStack.n() > 0 ? rowStack[rowStack.n() - 1] : 0;
                if (rowStack.n() > 0) {
                    rowStack.remove(rowStack.n() - 1, 1);
                }
                list.topRow = 0;
                list.selectedRow = -1;
                // Falls back to the first row when the remembered one no longer exists on the
                // rebuilt page.
                list.setSelectedRow(restored >= 0 && restored < list.rowCount ? restored : 0);
            }
        }
        // An empty stack is the signal to leave; while entries remain, the menu stays open.
        return rowStack.n() > 0 ? eMenuResult_None : eMenuResult_Back;
    }
    if (gKey->debounce(kMenuKeyMenu) != 0) {
        return eMenuResult_Resume;
    }
    return eMenuResult_None;
}
