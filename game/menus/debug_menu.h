// The text-menu face of the developer menu: one row per node of the page on top of the developer
// menu's stack, each value edited with the widget that fits its kind. Accept enters a node, cancel
// goes back and brings back the row selected there, the tag key puts a node on the run-time display.
//
// A value node keeps its range in the node's integer fields: the minimum in value, the maximum in
// count and the step in the first further limit (the float kinds hold the bits of floats there). An
// enumeration keeps the address of its table in value and the table's length in count, as a bit
// field does; a bit of a bit field keeps its mask in value.
#pragma once

#include "foundation/containers/array.h"
#include "ui/menus/menu.h"
#include "ui/menus/menu_list.h"

class CDevMenuNode;

class CDebugMenu : public CMenu {
public:
    // The path line keeps this many characters.
    static constexpr int kPathWidth = 64;

    CDebugMenu();
    // Deletes the rows.
    ~CDebugMenu() override;

    void init() override;
    // Activates the developer menu and shows its first page.
    void aboutToOpen() override;
    // Drops the rows and deactivates the developer menu.
    void aboutToClose() override;
    void layout() override;
    int processInput() override;

    void clearScrollList();
    // The row of one node; nothing for null.
    void addVariable(const CDevMenuNode* node);
    // The path line and the rows of the page now on top.
    void rebuildLists();
    // Puts the selected node on the run-time display, or takes it off.
    void toggleRuntime();

    // The row widgets' value callback: hands the new value to the row's node, converted by its kind;
    // false for a kind that holds no value.
    static bool static_setValueCallback(CMenuItem* item, float value, u32 word);

    // The selected row on each page entered, so going back selects it again.
    Array<int> rowStack;
    CTextItem pathItem;
    CMenuScrollList list;
    // Every widget of the rows; the menu owns them.
    Array<CMenuItem*> createdItems;

private:
    void showPath();
    void rebuildRows();
    template <typename T>
    T* create();
};
