// The engine's level chooser: the levels named in "world\level_list.txt" that the disc or the
// archives can actually deliver, sorted by name. It remembers the level chosen last and selects it
// again when it reopens.
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_list.h"

class CStrList;

class CSelectLevelMenu : public CMenu {
public:
    // The longest line of the list file that names a level.
    static constexpr int kMaxLineLength = 511;
    static constexpr int kRememberedSize = 100;

    CSelectLevelMenu();
    // Deletes the rows.
    ~CSelectLevelMenu() override;

    void init() override;
    // A fresh message, no level to load yet, and the list read again.
    void aboutToOpen() override;
    // Remembers the selected level, without a leading "0".
    void aboutToClose() override;
    void layout() override;
    // Enter or the menu key starts the selected level (1); Escape goes back (8).
    int processInput() override;

    // Reads the list file and keeps the names that resolve, sorted. Lines longer than kMaxLineLength
    // or holding a zero byte are left out (they would otherwise be cut into some other name).
    static void readLevelList(CStrList& names);
    // Rebuilds the rows from the list file and selects the remembered level again.
    void updateList();

    char rememberedLevel[kRememberedSize];
    CMenuScrollList list;
    // Laid out but never drawn.
    CTextItem message;

private:
    void deleteRows();
};
