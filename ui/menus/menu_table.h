// A grid of menu items with one selected cell; empty cells cannot be selected. The table neither owns
// nor places its cells: its owner does both.
#pragma once

#include "ui/menus/menu_item.h"

class CMenuTable : public CMenuItem {
public:
    CMenuTable();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_Table; }
    void render(bool selected) override;
    // The arrows move the selection without wrapping; then the selected cell's item takes input.
    int processInput() override;

    // Rows x columns empty cells.
    void setTableSize(int rows, int columns);
    // Ignored outside the table.
    void addItem(CMenuItem* item, int row, int column);
    // Null for an empty cell or an index outside the cells.
    CMenuItem* itemAt(int row, int column) const;
    CMenuItem* getSelectedItem() const { return itemAt(selectedRow, selectedColumn); }
    // No cells; the selection is kept.
    void empty();

    Array<CMenuItem*> cells;
    s32 rowCount;
    s32 columnCount;
    s32 selectedRow;
    s32 selectedColumn;

private:
    void moveSelection(bool up, bool down, bool left, bool right);
};
