/*
 * Runs two menus built from tables of text items, each laid out according to the debug-keys flag.
 * The cells point to members of the menu, so a choice is recognised by comparing the selected
 * cell's address with those members, whatever its position in the table. The start menu rebuilds
 * its table at each opening, while the pause menu stores the flag it built for and rebuilds when
 * input finds it changed. The outcome leaves through the result code together with nextMenu,
 * gLevelToLoad and gSaveGameId.
 */
#include "game/menus/start_pause_menus.h"

#include "game/game.h"
#include "game/game_base.h"
#include "game/menus/dialog_menu.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cstdio>

namespace {

// Start menu entries' heights, as a share of the title font's line.
constexpr float kStartEntryHeight = 1.2f;

// One table cell with its look. The item is pointed to, not owned: here it is a member of the menu
// that holds the table.
struct SCell {
    CTextItem* item;
    const char* text;
    EJustifyText justification;
    CBitFont* font;
};

// Sets the cell's text, justification and font and puts it in the table.
void fillCell(CMenuTable& table, const SCell& cell, int row, int column)
{
    if (cell.item == nullptr) {
        return;
    }
    cell.item->setText(cell.text, cell.justification);
    cell.item->setFont(cell.font);
    table.addItem(cell.item, row, column);
}

// Pulls a selection back inside a table that has shrunk: row 5 of six becomes row 3 when four are
// left. Only the upper end is checked, and a table without rows gives -1.
void clampSelection(CMenuTable& table)
{
    if (table.selectedRow >= table.rowCount) {
        table.selectedRow = table.rowCount - 1;
    }
    if (table.selectedColumn >= table.columnCount) {
        table.selectedColumn = table.columnCount - 1;
    }
}

}  // namespace

// The whole value is returned, not just on or off, so the pause menu can notice a change between
// two nonzero values.
u32 debugKeysFlag()
{
    return gGameBase != nullptr ? static_cast<u32>(gGameBase->debugKeys) : 0u;
}

// --- CStartMenu ----------------------------------------------------------------------------------

CStartMenu::CStartMenu() : CMenu(eMenu_Start, eMenuBackground_Logo) {}

// The table joins the drawn items once, here. Later rebuilds only refill it, so it is not added a
// second time.
void CStartMenu::init()
{
    buildTable();
    items.add(&table);
}

void CStartMenu::aboutToOpen()
{
    buildTable();
}

void CStartMenu::buildTable()
{
    for (CTextItem* const item : {&firstAction, &levelAction, &loadGame, &options, &quit}) {
        item->setBoxed(false);
        item->setSelectedForegroundColor(kSelectedColor);
    }
    // The flag is read at each build, so a change made while the menu was closed shows at the next
    // opening.
    if (debugKeysFlag() != 0) {
        // Five entries fill six places; the middle cell of the second row is given no item.
        table.setTableSize(2, 3);
        fillCell(table, {&levelAction, "Start Level", eJustifyText_Left, gQMMediumFont}, 0, 0);
        fillCell(table, {&firstAction, "Start Game", eJustifyText_Center, gQMLargeFont}, 0, 1);
        fillCell(table, {&options, "Options", eJustifyText_Right, gQMMediumFont}, 0, 2);
        fillCell(table, {&loadGame, "Load Game", eJustifyText_Left, gQMMediumFont}, 1, 0);
        fillCell(table, {&quit, "Quit", eJustifyText_Right, gQMMediumFont}, 1, 2);
    } else {
        // With a single cell, firstAction is the only entry that can be chosen, so the other
        // branches of processInput are not reached from this layout.
        table.setTableSize(1, 1);
        fillCell(table, {&firstAction, "Press A+B To Begin", eJustifyText_Center, gQMMediumFont}, 0, 0);
        // Set as in the full layout, but not in the table.
        levelAction.setText("Load Level");
        levelAction.setFont(gQMMediumFont);
        options.setText("Options");
        options.setFont(gQMMediumFont);
    }
    // The first cell is "Start Level" in the full layout and the begin prompt in the reduced one.
    table.selectedRow = 0;
    table.selectedColumn = 0;
}

void CStartMenu::layout()
{
    CMenu::layout();
    const float entryHeight = kStartEntryHeight * lineHeight(gTitleFont);
    const float entryWidth = 0.5f * width;
    const struct {
        CTextItem* item;
        float x;
        float y;
    } places[] = {
        {&firstAction, 0.5f, 0.65f}, {&levelAction, 0.1f, 0.7f}, {&options, 0.9f, 0.7f},
        {&loadGame, 0.15f, 0.775f},  {&quit, 0.75f, 0.775f},
    };
    // All five items are placed in either layout, whether the table holds them or not. With left
    // 20 and width 600, "Options" gets x = 20 + 0.9 * 600 = 560.
    for (const auto& place : places) {
        place.item->setBounds(left + place.x * width, top + place.y * height, entryWidth, entryHeight);
    }
}

int CStartMenu::processInput()
{
    // The result is dropped, because Escape has no effect in this menu.
    gKey->debounce(kMenuKeyEscape);
    table.processInput();
    // Both keys are read before either is tested, so a press of one does not leave the other
    // unread.
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    if (!enter && !menuKey) {
        return eMenuResult_None;
    }
    const CMenuItem* const chosen = table.getSelectedItem();
    if (chosen == &levelAction) {
        nextMenu = eMenu_SelectLevel;
        return eMenuResult_OpenNext;
    }
    if (chosen == &options) {
        nextMenu = eMenu_Options;
        return eMenuResult_OpenNext;
    }
    if (chosen == &loadGame) {
        nextMenu = eMenu_LoadSelectDevice;
        return eMenuResult_OpenNext;
    }
    if (chosen == &quit) {
        // Emptied so that a level name from an earlier choice does not stay behind when quitting.
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
        return eMenuResult_Quit;
    }
    if (chosen == &firstAction) {
        snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", CGame::ProjectSpecificGetDemoLevelName());
        gSaveGameId = -1;
        return eMenuResult_NewGame;
    }
    return eMenuResult_None;
}

// --- CPauseMenu ----------------------------------------------------------------------------------

CPauseMenu::CPauseMenu() : CMenu(eMenu_Pause, eMenuBackground_Clear), builtForDebugKeys(0) {}

void CPauseMenu::init()
{
    resize();
    // Called by its class name, so only the base layout runs; the cells are not in the table yet
    // and get their places in CPauseMenu::layout.
    CMenu::layout();
    title.setText("Pause", eJustifyText_Left);
    title.setFont(gTitleFont);
    items.add(&title);
    // Must be stored before buildTable, which picks the layout from this field and not from the
    // live flag.
    builtForDebugKeys = debugKeysFlag();
    buildTable();
    items.add(&levelName);
    items.add(&playTime);
    items.add(&table);
}

void CPauseMenu::buildTable()
{
    const bool full = builtForDebugKeys != 0;
    // Has to equal the length of the first column's array, since the loop below indexes that array
    // with each row.
    const int rows = full ? 6 : 4;
    table.setTableSize(rows, 2);
    const SCell full0[] = {
        {&resume, "Resume", eJustifyText_Left, gMediumFont},
        {&restartLevel, "Restart Level", eJustifyText_Left, gMediumFont},
        {&loadCheckpoint, "Load Checkpoint", eJustifyText_Left, gMediumFont},
        {&loadGame, "Load Game", eJustifyText_Left, gMediumFont},
        {&saveGame, "Save Game", eJustifyText_Left, gMediumFont},
        {&quit, "Quit", eJustifyText_Left, gMediumFont},
    };
    const SCell full1[] = {
        {&options, "Options", eJustifyText_Left, gMediumFont},
        {&tweak, "Tweak", eJustifyText_Left, gMediumFont},
        {&cheats, "Cheats", eJustifyText_Left, gMediumFont},
    };
    const SCell reduced0[] = {
        {&resume, "Resume", eJustifyText_Left, gMediumFont},
        {&restartLevel, "Restart Level", eJustifyText_Left, gMediumFont},
        {&loadCheckpoint, "Load Checkpoint", eJustifyText_Left, gMediumFont},
        {&quit, "Quit", eJustifyText_Left, gMediumFont},
    };
    const SCell reduced1[] = {
        {&loadGame, "Load Game", eJustifyText_Left, gMediumFont},
        {&saveGame, "Save Game", eJustifyText_Left, gMediumFont},
        {&options, "Options", eJustifyText_Left, gMediumFont},
    };
    const SCell* const column0 = full ? full0 : reduced0;
    const SCell* const column1 = full ? full1 : reduced1;
    // Both second-column arrays have three entries. A change to one must be matched in the other
    // and here, or the loop would read past an end or drop an entry.
    const int column1Rows = 3;
    for (int row = 0; row < rows; ++row) {
        fillCell(table, column0[row], row, 0);
        if (row < column1Rows) {
            fillCell(table, column1[row], row, 1);
        }
    }
    // The rebuild can happen while the menu is open, so the selection is kept where it still fits
    // instead of going back to the first cell.
    clampSelection(table);
}

void CPauseMenu::aboutToOpen()
{
    levelName.setText(gGameBase != nullptr ? gGameBase->levelName : "", eJustifyText_Right);
    char time[32];
    // Without a game the time is zero and the level name empty. The cast below drops fractions, so
    // 125.9 seconds are formatted as 125.
    const float seconds = gGameBase != nullptr ? gGameBase->playTime : 0.0f;
    formatGameplayTime(time, sizeof time, static_cast<int>(seconds));
    playTime.setText(time, eJustifyText_Right);
}

void CPauseMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    levelName.setBounds(right, bottom - 4.0f * line, 0.5f * width, line);
    playTime.setBounds(right, bottom - 3.0f * line, 0.5f * width, line);
    // Guards the division by the column count below.
    if (table.columnCount <= 0) {
        return;
    }
    // Cut to a whole number: a width of 501 with two columns puts the second column 250 from the
    // left edge.
    const int columnWidth = static_cast<int>((right - left) / static_cast<float>(table.columnCount));
    for (int row = 0; row < table.rowCount; ++row) {
        for (int column = 0; column < table.columnCount; ++column) {
            // The second column is shorter than the first, so cells without an item have to be
            // passed over.
            if (CMenuItem* const cell = table.itemAt(row, column)) {
                cell->setBounds(left + static_cast<float>(column * columnWidth),
                                contentTop + static_cast<float>(row) * line, 0.5f * width, line);
            }
        }
    }
}

int CPauseMenu::processInput()
{
    // Tested before the table gets any input, so resuming never depends on the selected entry.
    if (gKey->debounce(kMenuKeyMenu) != 0 || gKey->debounce(kMenuKeyEscape) != 0) {
        return eMenuResult_Resume;
    }
    // The rebuild comes before the table's input and the choice, so both work on the entries of
    // the current flag.
    if (debugKeysFlag() != builtForDebugKeys) {
        builtForDebugKeys = debugKeysFlag();
        buildTable();
    }
    table.processInput();
    if (gKey->debounce(kMenuKeyEnter) == 0) {
        return eMenuResult_None;
    }
    const CMenuItem* const chosen = table.getSelectedItem();
    // Pairs each entry that merely opens a menu with that menu. "Tweak" and "Cheats" are absent
    // from the reduced table and so cannot match there.
    const struct {
        const CTextItem* item;
        int menu;
    } opens[] = {
        {&loadCheckpoint, eMenu_LoadCheckpoint}, {&loadGame, eMenu_LoadSelectDevice}, {&saveGame, eMenu_SaveSelectDevice},
        {&options, eMenu_Options},               {&tweak, eMenu_Tweak},               {&cheats, eMenu_Cheat},
    };
    for (const auto& open : opens) {
        if (chosen == open.item) {
            nextMenu = open.menu;
            return eMenuResult_OpenNext;
        }
    }
    if (chosen == &resume) {
        return eMenuResult_Resume;
    }
    if (chosen == &restartLevel) {
        gSaveGameId = 2;
        return eMenuResult_Restart;
    }
    if (chosen == &quit) {
        // The globals are written only after the player agrees; a refusal returns with nothing
        // changed and the menu still open.
        if (!CDialogMenu::prompt(CDialogMenu::eDialogType_OkCancel, "Quit Game?",
                                 "You will lose your unsaved progress if you quit. Are you sure?", false)) {
            return eMenuResult_None;
        }
        gLevelToLoad[0] = '\0';
        gSaveGameId = -1;
        return eMenuResult_Quit;
    }
    return eMenuResult_None;
}
