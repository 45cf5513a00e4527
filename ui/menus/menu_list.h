// The engine menus' lists: a column of rows with one selected row, and a scroll list that shows only
// the rows fitting its height, skips hidden rows, finds rows by typed text and draws a scroll bar.
// Lists hold items they do not own; the owner keeps them alive.
#pragma once

#include "ui/menus/menu_item.h"

class CMenuList : public CMenuItem {
public:
    CMenuList();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_List; }
    void render(bool selected) override;
    // Up, Down and the page keys move the selection; then the selected row's item takes input.
    int processInput() override;

    // Stacks the rows downward from the list's position.
    virtual void layout();
    virtual void renderSelection(int row);
    virtual void addItem(CMenuItem* item);
    virtual void addItem(CMenuItem* item, int index);
    // False when the selection cannot move.
    virtual bool selectNext();
    virtual bool selectPrev();
    // A row outside the list is ignored.
    virtual void setSelectedRow(int row);
    virtual void empty();

    // Null outside the rows.
    CMenuItem* itemAt(int row) const;
    CMenuItem* getSelectedItem() const { return itemAt(selectedRow); }
    int getSelectedRow() const { return selectedRow; }
    void setWrap(bool on) { wrap = on ? 1 : 0; }
    void setHighlightSelection(bool on) { highlightSelection = on ? 1 : 0; }

    Array<CMenuItem*> items;
    s32 rowCount;
    s32 selectedRow;
    u8 wrap;
    u8 highlightSelection;

protected:
    // The highlight box spans boxWidth from the row's x, two pixels more on each side.
    void renderRowSelection(int row, float boxWidth);

private:
    // Steps a page with the given step; true when the selection moved.
    bool pageStep(bool (CMenuList::*step)());
};

class CMenuScrollList : public CMenuList {
public:
    static constexpr int kSearchTextSize = 102;
    // Seconds without typing after which the next character starts a new search.
    static constexpr float kTypingTimeout = 0.4f;

    CMenuScrollList();
    u32 getTypeFlags() const override { return CMenuList::getTypeFlags() | eMenuItemType_ScrollList; }
    void render(bool selected) override;
    // The list's keys, then type-ahead: a-z, 0-9 and "_" select the next row whose text begins so.
    int processInput() override;
    void layout() override;
    void renderSelection(int row) override;
    // Never wraps; hidden rows are skipped and the selection is kept on screen.
    bool selectNext() override;
    bool selectPrev() override;
    void setSelectedRow(int row) override;
    void empty() override;

    // Selects the first text row among first .. last - 1 that begins with the text (or does after a
    // leading "0"), case ignored; rows passed over step the selection down. False when none does.
    bool scrollToSubstring(int first, int last, const char* searchFor);
    // The window's top and bottom edges in the content, and the content's extent.
    void getScrollBarPos(float* top, float* bottom, float* minimum, float* maximum);
    bool isVisibleOnScreen(int row);
    bool isScrollBarShown();

    char searchText[kSearchTextSize];
    s32 searchLength;
    s32 lengthAtLastSearch;
    float typingTimer;
    s32 topRow;

private:
    // Null for a missing or hidden row.
    CMenuItem* shownItemAt(int row) const;
    static float rowHeight(CMenuItem* item);
    // Moves the top row until the row is on screen; a row that can never be shown moves nothing.
    void scrollToShow(int row);
    void typeAhead();
    void renderScrollBar();
};
