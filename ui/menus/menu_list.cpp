/*
 * Keeps a column of widgets with one selected row, moves the selection by key and draws the rows.
 * An input round moves the selection through the virtual step methods, then lets the item now
 * selected take input; the scroll list adds type-ahead after that. The plain list draws rows where
 * they were last placed, so layout has to run after rows are added or resized, while the scroll
 * list places them again for drawing. Its scrolling, drawing and scroll bar share topRow, the
 * first row of the window.
 */
#include "ui/menus/menu_list.h"

#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "render/mini3d.h"
#include "script/debug/debug_keys.h"

#include <cstring>

namespace {

// The scroll bar's width, and the room the rows leave for it.
constexpr int kScrollBarWidth = 10;
constexpr float kScrollBarRoom = 16.0f;
constexpr float kRowMargin = 10.0f;

}  // namespace

// --- CMenuList -----------------------------------------------------------------------------------

CMenuList::CMenuList() : rowCount(0), selectedRow(0), wrap(1), highlightSelection(0)
{
    active = 1;
}

CMenuItem* CMenuList::itemAt(int row) const
{
    return row >= 0 && row < items.n() ? items[row] : nullptr;
}

void CMenuList::addItem(CMenuItem* item)
{
    items.add(item);
    // The selection methods test against rowCount, so it has to follow every change to the array's
    // size.
    rowCount = items.n();
}

void CMenuList::addItem(CMenuItem* item, int index)
{
    items.insert(index, item);
    rowCount = items.n();
}

void CMenuList::empty()
{
    items.empty();
    rowCount = 0;
    selectedRow = 0;
}

void CMenuList::setSelectedRow(int row)
{
    if (row >= 0 && row < rowCount) {
        selectedRow = row;
    }
}

// With wrap on, a list of one row answers true although the row stays the same. An empty list
// answers false, which keeps -1 out of selectedRow.
bool CMenuList::selectPrev()
{
    if (selectedRow > 0) {
        --selectedRow;
        return true;
    }
    if (wrap && rowCount > 0) {
        selectedRow = rowCount - 1;
        return true;
    }
    return false;
}

bool CMenuList::selectNext()
{
    if (selectedRow < rowCount - 1) {
        ++selectedRow;
        return true;
    }
    if (wrap && rowCount > 0) {
        selectedRow = 0;
        return true;
    }
    return false;
}

// Repeats a virtual step, so a derived list's own stepping applies, and measures by the row
// selected at the start. With height 100 and rows of 20, remaining goes 80, 60, 40, 20 and the
// loop stops after four steps, so the old and new rows fit in one page.
bool CMenuList::pageStep(bool (CMenuList::*step)())
{
    CMenuItem* const item = getSelectedItem();
    if (item == nullptr) {
        return false;
    }
    float rowHeight = 0.0f;
    item->getSize(nullptr, &rowHeight);
    float remaining = height - rowHeight;
    bool moved = false;
    while ((this->*step)()) {
        moved = true;
        // A row without height would never use up the page.
        if (rowHeight <= 0.0f || remaining <= rowHeight) {
            break;
        }
        remaining -= rowHeight;
    }
    return moved;
}

int CMenuList::processInput()
{
    changed = 0;
    if (!active) {
        return 0;
    }
    // All four flags are read before one is chosen, so a press that loses to another is cleared
    // too.
    const bool up = gKey->debounce(kMenuKeyUp) != 0;
    const bool down = gKey->debounce(kMenuKeyDown) != 0;
    const bool pageUp = gKey->debounce(kMenuKeyPageUp) != 0;
    const bool pageDown = gKey->debounce(kMenuKeyPageDown) != 0;
    bool moved = false;
    if (up) {
        moved = selectPrev();
    } else if (down) {
        moved = selectNext();
    } else if (pageUp) {
        moved = pageStep(&CMenuList::selectPrev);
    } else if (pageDown) {
        moved = pageStep(&CMenuList::selectNext);
    }
    if (up || down || pageUp || pageDown) {
        // The row under the selection must not also react to the same frame's sideways keys.
        gKey->debounce(kMenuKeyLeft);
        gKey->debounce(kMenuKeyRight);
    }
    int handled = 0;
    // Looked up after the move, so the newly selected row takes input in the same round.
    CMenuItem* const item = getSelectedItem();
    if (item != nullptr && item->active) {
        handled = item->processInput();
    }
    return moved || handled != 0 ? 1 : 0;
}

void CMenuList::render(bool /*selected*/)
{
    if (!visible) {
        return;
    }
    for (int row = 0; row < items.n(); ++row) {
        CMenuItem* const item = items[row];
        if (item == nullptr) {
            continue;
        }
        if (row == selectedRow) {
            renderSelection(row);
        } else {
            item->render(false);
        }
    }
}

// The item's position must be set beforehand, since the box is placed from it: at x 50 with
// boxWidth 200 it runs from 48 to 252. The box comes first so that the item is drawn over it.
void CMenuList::renderRowSelection(int row, float boxWidth)
{
    CMenuItem* const item = itemAt(row);
    if (!visible || item == nullptr) {
        return;
    }
    if (!highlightSelection) {
        item->renderSelected();
        return;
    }
    float itemX = 0.0f;
    float itemY = 0.0f;
    float itemHeight = 0.0f;
    item->getPos(&itemX, &itemY);
    item->getSize(nullptr, &itemHeight);
    {
        const CSaveARGB savedColor;
        const CSaveDestBlend savedDestBlend;
        CMini3D::setARGB(kMenuSelectionBoxColor);
        CMini3D::setDestBlend(0);
        CMini3D::blendFlag = 1;
        CMini3D::boxFill(static_cast<int>(itemX - 2.0f), static_cast<int>(itemY),
                         static_cast<int>(itemX + boxWidth + 2.0f), static_cast<int>(itemY + itemHeight));
    }
    item->render(false);
}

void CMenuList::renderSelection(int row)
{
    renderRowSelection(row, width);
}

// Each row starts where the previous one ends: from y 40, rows 16 and 20 high land at 40 and 56.
// Hidden rows take up room here too.
void CMenuList::layout()
{
    float rowY = y;
    for (int row = 0; row < items.n(); ++row) {
        CMenuItem* const item = items[row];
        if (item == nullptr) {
            continue;
        }
        item->setPos(x, rowY);
        float itemHeight = 0.0f;
        item->getSize(nullptr, &itemHeight);
        rowY += itemHeight;
    }
}

// --- CMenuScrollList -----------------------------------------------------------------------------

CMenuScrollList::CMenuScrollList()
    : searchText{}, searchLength(0), lengthAtLastSearch(0), typingTimer(0.0f), topRow(0)
{
}

CMenuItem* CMenuScrollList::shownItemAt(int row) const
{
    CMenuItem* const item = itemAt(row);
    return item != nullptr && item->visible ? item : nullptr;
}

float CMenuScrollList::rowHeight(CMenuItem* item)
{
    float itemHeight = 0.0f;
    item->getSize(nullptr, &itemHeight);
    return itemHeight;
}

// The row has to fit whole below the shown rows from topRow on. With height 50, rows of 20 and
// topRow 3, row 4 is on screen, while row 5 brings the sum to 60 and is not.
bool CMenuScrollList::isVisibleOnScreen(int row)
{
    if (row < topRow || shownItemAt(row) == nullptr) {
        return false;
    }
    float sum = 0.0f;
    for (int i = topRow; i <= row; ++i) {
        CMenuItem* const item = shownItemAt(i);
        if (item == nullptr) {
            continue;
        }
        sum += rowHeight(item);
        if (sum > height) {
            return false;
        }
    }
    return true;
}

// Tests again after each step, so the window moves no further than needed: with height 50, rows of
// 20 and topRow 0, showing row 4 stops at topRow 3. A row above the window becomes the top row.
void CMenuScrollList::scrollToShow(int row)
{
    CMenuItem* const item = shownItemAt(row);
    if (item == nullptr || rowHeight(item) > height) {
        return;
    }
    while (!isVisibleOnScreen(row)) {
        if (row < topRow) {
            --topRow;
        } else if (row > topRow) {
            ++topRow;
        } else {
            return;
        }
    }
}

void CMenuScrollList::setSelectedRow(int row)
{
    if (row < 0 || row >= rowCount || row == selectedRow) {
        return;
    }
    scrollToShow(row);
    selectedRow = row;
}

bool CMenuScrollList::selectPrev()
{
    if (selectedRow <= 0 || selectedRow >= rowCount) {
        return false;
    }
    // The scan runs on a local, so the selection stays put when only hidden rows are left.
    int row = selectedRow - 1;
    while (row >= 0 && shownItemAt(row) == nullptr) {
        --row;
    }
    if (row < 0) {
        return false;
    }
    selectedRow = row;
    scrollToShow(row);
    return true;
}

bool CMenuScrollList::selectNext()
{
    if (selectedRow >= rowCount) {
        return false;
    }
    int row = selectedRow + 1;
    while (row < rowCount && shownItemAt(row) == nullptr) {
        ++row;
    }
    if (row >= rowCount) {
        return false;
    }
    selectedRow = row;
    scrollToShow(row);
    return true;
}

void CMenuScrollList::empty()
{
    CMenuList::empty();
    // Drawing starts at topRow, so an old value would leave out the first rows of new content.
    topRow = 0;
}

bool CMenuScrollList::scrollToSubstring(int first, int last, const char* searchFor)
{
    const int length = static_cast<int>(strlen(searchFor));
    for (int row = first; row < last; ++row) {
        CMenuItem* const item = itemAt(row);
        // The type flag guards the cast below; items without the text bit are passed over.
        if (item != nullptr && (item->getTypeFlags() & eMenuItemType_Text) != 0 && item->visible) {
            const char* const text = static_cast<CTextItem*>(item)->getText();
            // Comparing from the second character too lets "al" find "0Alpha".
            if (static_cast<int>(strlen(text)) >= length &&
                ((text[0] == '0' && __kvo_strnicmp(text + 1, searchFor, length) == 0) ||
                 __kvo_strnicmp(text, searchFor, length) == 0)) {
                setSelectedRow(row);
                return true;
            }
        }
        selectNext();
    }
    return false;
}

// Searches again only when the search text has grown. The first character looks from the row below
// the selection, so the same letter typed after a pause moves on; later characters include the
// selected row, which stays while it still matches. With Alpha, Beta and Bravo and Alpha selected,
// "b" goes to Beta, then "r" makes "br" and goes to Bravo.
void CMenuScrollList::typeAhead()
{
    if (keyPending()) {
        const int c = gCharToLowerTable[static_cast<u8>(getKey() & 0xFF)];
        const bool wanted = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (wanted) {
            // A full search text keeps what it has while the player goes on typing.
            if (searchLength < kSearchTextSize - 1) {
                searchText[searchLength++] = static_cast<char>(c);
                searchText[searchLength] = '\0';
            }
            typingTimer = 0.0f;
        }
    }
    if (searchLength == 0) {
        return;
    }
    typingTimer += gGameBase != nullptr ? gGameBase->frameTime : 0.0f;
    if (searchLength != lengthAtLastSearch) {
        const int selected = selectedRow;
        int start = selected;
        if (lengthAtLastSearch == 0) {
            selectNext();
            start = selected + 1;
        }
        lengthAtLastSearch = searchLength;
        // The row was saved before any step, so the second pass covers just the rows above the old
        // selection.
        if (!scrollToSubstring(start, items.n(), searchText)) {
            scrollToSubstring(0, selected, searchText);
        }
    }
    if (typingTimer > kTypingTimeout) {
        searchText[0] = '\0';
        searchLength = 0;
        lengthAtLastSearch = 0;
        typingTimer = 0.0f;
    }
}

int CMenuScrollList::processInput()
{
    // Tested here as well, because the base's own early return would not keep typeAhead from
    // running.
    if (!active) {
        return 0;
    }
    const int result = CMenuList::processInput();
    typeAhead();
    return result;
}

// Top is the height of the shown rows above topRow, and bottom adds those that fit the window. Ten
// rows of 20 with height 50 and topRow 3 give top 60, bottom 100, minimum 0 and maximum 200. If
// one pointer is null, nothing is written.
void CMenuScrollList::getScrollBarPos(float* top, float* bottom, float* minimum, float* maximum)
{
    if (top == nullptr || bottom == nullptr || minimum == nullptr || maximum == nullptr) {
        return;
    }
    *top = *bottom = *minimum = *maximum = 0.0f;
    float shown = 0.0f;
    for (int row = 0; row < items.n(); ++row) {
        CMenuItem* const item = shownItemAt(row);
        if (item == nullptr) {
            continue;
        }
        const float h = rowHeight(item);
        *maximum += h;
        if (row < topRow) {
            *top += h;
            *bottom += h;
        } else if (shown + h <= height) {
            *bottom += h;
            shown += h;
        }
    }
}

bool CMenuScrollList::isScrollBarShown()
{
    float top = 0.0f;
    float bottom = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    getScrollBarPos(&top, &bottom, &minimum, &maximum);
    return maximum - minimum > height;
}

void CMenuScrollList::render(bool /*selected*/)
{
    if (!visible) {
        return;
    }
    float shown = 0.0f;
    for (int row = topRow; row < items.n(); ++row) {
        CMenuItem* const item = shownItemAt(row);
        if (item == nullptr) {
            continue;
        }
        const float h = rowHeight(item);
        // A row that does not fit is passed over, and a shorter one below may still use the room;
        // getScrollBarPos counts the same way.
        if (shown + h > height) {
            continue;
        }
        float rowX = 0.0f;
        float rowY = 0.0f;
        item->getPos(&rowX, &rowY);
        // Moved only for drawing, before renderSelection reads the position; the old position is
        // put back afterwards.
        item->setPos(x, y + shown);
        if (row == selectedRow) {
            renderSelection(row);
        } else {
            item->render(false);
        }
        item->setPos(rowX, rowY);
        shown += h;
    }
    if (isScrollBarShown()) {
        renderScrollBar();
    }
}

// Content of 200 in a height of 50 gives scale 0.25, so a window from 60 to 100 becomes a thumb
// from y + 15 to y + 25. It relies on isScrollBarShown holding: the content then exceeds the
// height and the divisor is not zero.
void CMenuScrollList::renderScrollBar()
{
    float top = 0.0f;
    float bottom = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    getScrollBarPos(&top, &bottom, &minimum, &maximum);
    const float scale = height / (maximum - minimum);
    const int x0 = static_cast<int>(x + width - static_cast<float>(kScrollBarWidth));
    const int x1 = x0 + kScrollBarWidth;
    const int y0 = static_cast<int>(y);
    const int y1 = static_cast<int>(y + height);
    const int t0 = static_cast<int>(y + scale * top);
    const int t1 = static_cast<int>(y + scale * bottom);
    const CSaveARGB savedColor;
    CMini3D::setARGB(0xFF64AFFAu);
    CMini3D::boxFill(x0 - 1, y0, x1 + 1, y1);
    CMini3D::setARGB(0xFF1932FAu);
    CMini3D::boxFill(x0, t0, x1, t1);
    CMini3D::setARGB(0xFF5972FFu);
    CMini3D::hLine(x0, t0, x1);
    CMini3D::vLine(x0, t0, t1);
    CMini3D::setARGB(0xFF3952FFu);
    CMini3D::hLine(x0, t0 + 1, x1);
    CMini3D::vLine(x0 + 1, t0, t1);
    CMini3D::setARGB(0xFF0012DAu);
    CMini3D::hLine(x0, t1, x1);
    CMini3D::vLine(x1, t0, t1);
    CMini3D::setARGB(0xFF0000BAu);
    CMini3D::hLine(x0, t1 - 1, x1);
    CMini3D::vLine(x1 - 1, t0, t1);
}

void CMenuScrollList::renderSelection(int row)
{
    // At width 200 the box ends at x + 200 without a bar, counting the two pixels
    // renderRowSelection adds, and at x + 184 with one, short of the track at x + 189.
    renderRowSelection(row, width - 2.0f - (isScrollBarShown() ? kScrollBarRoom : 0.0f));
}

// Narrows only rows that are too wide: at width 200 the limit is 190, or 174 with the bar. The
// base stacks the rows afterwards, so it uses the heights they have once resized.
void CMenuScrollList::layout()
{
    const float available = width - kRowMargin - (isScrollBarShown() ? kScrollBarRoom : 0.0f);
    for (int row = 0; row < items.n(); ++row) {
        CMenuItem* const item = items[row];
        if (item == nullptr) {
            continue;
        }
        float itemWidth = 0.0f;
        float itemHeight = 0.0f;
        item->getSize(&itemWidth, &itemHeight);
        if (itemWidth > available) {
            item->setSize(available, itemHeight);
        }
    }
    CMenuList::layout();
}
