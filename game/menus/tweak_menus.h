// The developer's editors for the tweak-variable table. The tweak menu browses the table by category,
// edits each variable with a toggle or a slider within its range and step, tags variables for the
// run-time display and saves the values; the run-time menu shows only the tagged variables and is
// driven from a second controller while the game runs.
#pragma once

#include "foundation/containers/array.h"
#include "ui/menus/menu.h"
#include "ui/menus/menu_list.h"

struct CGlobalVariable;

class CTweakMenu : public CMenu {
public:
    static constexpr int kCategorySize = 64;

    CTweakMenu();
    // Deletes the widgets it made.
    ~CTweakMenu() override;

    // Caches the debug-keys flag and sets the build stamp.
    void init() override;
    // The main page, the stamp shown only with the developer's keys.
    void aboutToOpen() override;
    void layout() override;
    int processInput() override;

    // "Slew", "Remove all tags", "Save to ini file" and the categories, sorted without regard to case.
    void prepareMainMenu();
    // One row per member of the open category.
    void prepareSubMenu();
    // A row of a run-time check box, the variable's name and its editor.
    void addGlobalVariable(CGlobalVariable* variable);
    // Takes every variable off the run-time display and shows the main page again.
    void clearAllTags();

    // The debug-keys flag as last seen.
    u32 lastRenderFlag;
    // The open category; names longer than the buffer are cut.
    char category[kCategorySize];
    int mainRow;
    int subRow;
    bool inSubMenu;
    CMenuScrollList list;
    CTextItem slewItem;
    CTextItem removeTagsItem;
    CTextItem saveItem;
    CTextItem buildStampItem;
    // Every widget a page made on the heap.
    Array<CMenuItem*> createdItems;

protected:
    void deleteCreatedItems();
    // Selects the remembered row, kept within the list.
    void selectRow(int row);

private:
    // Takes ownership of a widget made for the page.
    template <typename T>
    T* create();
};

class CRuntimeTweakMenu : public CTweakMenu {
public:
    CRuntimeTweakMenu();

    // The rows of the tagged variables, in table order.
    void aboutToOpen() override;
    // A second controller's cross pad steers the list; the menu never leaves by itself (0).
    int processInput() override;

    int runtimeCount;
};

// Orders two text items by their texts, case ignored; a qsort comparison.
int cmpCTextItem(const CTextItem** a, const CTextItem** b);
