/*
 * Keeps a grid of widgets in one array, row after row, moves a selected cell by the arrow keys and
 * lets that cell take input. The size has to be set before cells are filled, since items outside
 * it are ignored. Cells may stay null: the selection does not step onto them and drawing skips
 * them.
 */
#include "ui/menus/menu_table.h"

#include "script/debug/debug_keys.h"

CMenuTable::CMenuTable() : rowCount(0), columnCount(0), selectedRow(0), selectedColumn(0)
{
    active = 1;
}

void CMenuTable::setTableSize(int rows, int columns)
{
    cells.empty();
    if (rows <= 0 || columns <= 0) {
        rowCount = columnCount = 0;
        return;
    }
    cells.n(rows * columns);
    // Null marks an empty cell for the movement and drawing code, so each new cell needs it.
    for (int i = 0; i < cells.n(); ++i) {
        cells[i] = nullptr;
    }
    rowCount = rows;
    columnCount = columns;
}

void CMenuTable::addItem(CMenuItem* item, int row, int column)
{
    if (row < 0 || row >= rowCount || column < 0 || column >= columnCount) {
        return;
    }
    cells[row * columnCount + column] = item;
}

// The column must be in range, as only the combined index is checked: with 3 columns, row 0 column
// 3 would name the cell of row 1 column 0.
CMenuItem* CMenuTable::itemAt(int row, int column) const
{
    const int index = row * columnCount + column;
    return index >= 0 && index < cells.n() ? cells[index] : nullptr;
}

void CMenuTable::empty()
{
    cells.empty();
    rowCount = 0;
    columnCount = 0;
}

// Takes at most one direction a call, down before up before right before left, and does not wrap.
void CMenuTable::moveSelection(bool up, bool down, bool left, bool right)
{
    if (down) {
        if (selectedRow < rowCount - 1 && itemAt(selectedRow + 1, selectedColumn) != nullptr) {
            ++selectedRow;
        }
    } else if (up) {
        if (selectedRow > 0 && itemAt(selectedRow - 1, selectedColumn) != nullptr) {
            --selectedRow;
        }
    } else if (right) {
        if (selectedColumn < columnCount - 1) {
            // A short column is entered one row up.
            if (itemAt(selectedRow, selectedColumn + 1) != nullptr) {
                ++selectedColumn;
            } else if (itemAt(selectedRow - 1, selectedColumn + 1) != nullptr) {
                // Row 0 does not get here: with 3 columns, row -1 and column 2 give index -1,
                // which itemAt answers with null.
                --selectedRow;
                ++selectedColumn;
            }
        }
    } else if (left) {
        if (selectedColumn > 0 && itemAt(selectedRow, selectedColumn - 1) != nullptr) {
            --selectedColumn;
        }
    }
}

int CMenuTable::processInput()
{
    changed = 0;
    if (!active) {
        return 0;
    }
    const bool up = gKey->debounce(kMenuKeyUp) != 0;
    const bool down = gKey->debounce(kMenuKeyDown) != 0;
    const bool right = gKey->debounce(kMenuKeyRight) != 0;
    const bool left = gKey->debounce(kMenuKeyLeft) != 0;
    moveSelection(up, down, left, right);
    int handled = 0;
    CMenuItem* const item = getSelectedItem();
    if (item != nullptr && item->active) {
        handled = item->processInput();
    }
    // A press counts as handled even when the selection could not move.
    return up || down || left || right || handled != 0 ? 1 : 0;
}

void CMenuTable::render(bool /*selected*/)
{
    if (!visible) {
        return;
    }
    for (int i = 0; i < cells.n(); ++i) {
        CMenuItem* const cell = cells[i];
        if (cell == nullptr) {
            continue;
        }
        if (i == selectedRow * columnCount + selectedColumn) {
            cell->renderSelected();
        } else {
            cell->render(false);
        }
    }
}
