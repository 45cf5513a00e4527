/*
 * Builds the game-over page and the list pages that choose a storage device, a save file or a
 * checkpoint. init sets up the fixed widgets, aboutToOpen refreshes the list pages, and
 * processInput turns a choice into a result code and, for devices and files, a global. The chosen
 * device goes into gStorageDeviceId, which the file page reads as it opens; the chosen file goes
 * into gSaveGameId before execute decides the result. List rows are heap items owned by their
 * page, which deletes them before refilling the list and again in its destructor.
 */
#include "game/menus/load_save_menus.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "game/menu_controller.h"
#include "game/menus/dialog_menu.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_game.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cstdio>

namespace {

// Large enough for any device name the platform gives.
constexpr int kDeviceNameSize = 256;

void setListTitle(CMenu& menu, const char* text)
{
    menu.title.setText(text, eJustifyText_Left);
    menu.title.setFont(gTitleFont);
}

// A row of the list in the medium font; the menu owns it.
CTextItem* newRow(const char* text)
{
    CTextItem* const item = new CTextItem;
    if (item == nullptr) {
        GTFO("Out of memory");
    }
    item->setText(text, eJustifyText_Left);
    item->setFont(gMediumFont);
    return item;
}

void deleteListRows(CMenuList& list)
{
    // The list holds the only pointers to its rows, so it is emptied after the deletes, not
    // before. Use this only on lists filled through newRow: the entries of the game-over menu are
    // members and must not be deleted.
    for (int row = 0; row < list.rowCount; ++row) {
        delete list.itemAt(row);
    }
    list.empty();
}

// Every row as wide as the safe area less 4 and one medium line high, the list from top down to one
// medium line above the bottom.
void layoutList(CMenu& menu, CMenuScrollList& list, float top)
{
    // Row sizes are set before list.layout() arranges the rows. With top 100, bottom 460 and a
    // line of 20, the list is 340 high and ends at 440.
    const float line = CMenu::lineHeight(gMediumFont);
    for (int row = 0; row < list.rowCount; ++row) {
        list.itemAt(row)->setSize(menu.width - 4.0f, line);
    }
    list.setBounds(menu.left, top, menu.width, menu.bottom - top - line);
    list.layout();
}

}  // namespace

// --- CGameOverMenu -------------------------------------------------------------------------------

CGameOverMenu::CGameOverMenu() : CMenu(eMenu_GameOver, eMenuBackground_Clear) {}

void CGameOverMenu::init()
{
    title.setText("Game Over", eJustifyText_Center);
    title.setFont(gMediumFont);
    title.setForegroundColor(kTitleColor);
    load.setText("Load", eJustifyText_Center);
    load.setFont(gMediumFont);
    quit.setText("Quit", eJustifyText_Center);
    quit.setFont(gMediumFont);
    list.addItem(&load);
    list.addItem(&quit);
    items.add(&frame);
    items.add(&title);
    items.add(&list);
}

void CGameOverMenu::layout()
{
    const float line = lineHeight(gMediumFont);
    const float boxWidth = width / 3.0f;
    // The box is five lines high around the centre. With centerY 240 and a line of 20 it spans 190
    // to 290: the title at 190, "Load" at 230 and "Quit" at 250, with an empty line under the
    // title and another at the bottom.
    const float boxTop = centerY - 2.5f * line;
    frame.setBounds(centerX, centerY, boxWidth, 5.0f * line);
    title.setBounds(centerX, boxTop, boxWidth, line);
    load.setBounds(centerX, boxTop + 2.0f * line, boxWidth, line);
    quit.setBounds(centerX, boxTop + 3.0f * line, boxWidth, line);
}

int CGameOverMenu::processInput()
{
    list.processInput();
    const bool accept = gKey->debounce(kMenuKeyEnter) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    const bool cancel = gKey->debounce(kMenuKeyEscape) != 0;
    if (!accept && !menuKey && !cancel) {
        return eMenuResult_None;
    }
    gLevelToLoad[0] = '\0';
    gSaveGameId = -1;
    return eMenuResult_Quit;
}

// --- CSelectFileMenu -----------------------------------------------------------------------------

CSelectFileMenu::CSelectFileMenu(int number) : CMenu(number, eMenuBackground_Clear), fileCount(0)
{
    list.setHighlightSelection(true);
}

CSelectFileMenu::~CSelectFileMenu()
{
    deleteRows();
}

void CSelectFileMenu::deleteRows()
{
    deleteListRows(list);
}

void CSelectFileMenu::init()
{
    setListTitle(*this, "Select File");
    buttonBar.setText("@@okButtonName@@ Accept    @@cancelButtonName@@ Cancel    @@TagButtonName@@ Delete    "
                      "@@ok2ButtonName@@ Select Storage Device");
    buttonBar.setFont(gSmallFont);
    deviceName.setFont(gMediumFont);
    deviceName.setForegroundColor(kDeviceColor);
    items.add(&title);
    items.add(&buttonBar);
    items.add(&deviceName);
    items.add(&list);
}

void CSelectFileMenu::refreshAll()
{
    if (saveGameIds.n() == 0) {
        saveGameIds.add(0);
    }
    saveGameIds[0] = 0;
    if (gStorageDeviceId == -1) {
        deviceName.setText("No storage device selected", eJustifyText_Left);
        return;
    }
    // Starting empty keeps the buffer a valid string even if the lookup writes nothing.
    char name[kDeviceNameSize] = "";
    getStorageDeviceDisplayName(gStorageDeviceId, name);
    deviceName.setText(name, eJustifyText_Left);
    buildFileList();
}

void CSelectFileMenu::buildFileList()
{
    deleteRows();
    CStrList names;
    getFileList(names);
    fileCount = names.getCount();
    // A file's id is its place in the list.
    saveGameIds.n(fileCount > 0 ? fileCount : 1);
    for (int i = 0; i < fileCount; ++i) {
        saveGameIds[i] = i;
        list.addItem(newRow(names.get(i)));
    }
}

// This base version adds no names, so the list stays empty and accept does nothing until a
// subclass overrides it.
void CSelectFileMenu::getFileList(CStrList& /*names*/) {}

void CSelectFileMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    deviceName.setBounds(left, contentTop, width, line);
    // The device name takes the first line of the content area, so the list starts one line lower.
    layoutList(*this, list, contentTop + line);
}

int CSelectFileMenu::processInput()
{
    list.processInput();
    if (gKey->debounce(kMenuKeyEnter) != 0) {
        const int row = list.getSelectedRow();
        // Checks against fileCount rather than the array, which holds an element even for an empty
        // list. An accept without a valid file ends the pass here and does not reach standardTail.
        if (fileCount <= 0 || row < 0 || row >= fileCount) {
            return eMenuResult_None;
        }
        // The id is stored before execute runs, so that execute can use it. It stays set when
        // execute answers eMenuResult_None, for instance after the player declines the prompt, and
        // the pass then goes on to standardTail.
        gSaveGameId = saveGameIds[row];
        if (gSaveGameId != -1) {
            const int result = execute();
            if (result != eMenuResult_None) {
                return result;
            }
        }
    }
    return standardTail();
}

CLoadSelectFileMenu::CLoadSelectFileMenu() : CSelectFileMenu(eMenu_LoadSelectFile) {}

int CLoadSelectFileMenu::execute()
{
    if (inTheGame == 0) {
        return eMenuResult_Restart;
    }
    // The last argument highlights "Cancel" first, so a hasty accept keeps the current game
    // running.
    const bool confirmed = CDialogMenu::prompt(
        CDialogMenu::eDialogType_OkCancel, "Load Game?",
        "You will lose your unsaved progress if you load a game. Are you sure?", false);
    return confirmed ? eMenuResult_Restart : eMenuResult_None;
}

// --- CSelectDeviceMenu ---------------------------------------------------------------------------

CSelectDeviceMenu::CSelectDeviceMenu(int number) : CMenu(number, eMenuBackground_Clear)
{
    list.setHighlightSelection(true);
}

CSelectDeviceMenu::~CSelectDeviceMenu()
{
    deleteRows();
}

void CSelectDeviceMenu::deleteRows()
{
    deleteListRows(list);
}

void CSelectDeviceMenu::init()
{
    setListTitle(*this, "Select Device");
    items.add(&title);
    items.add(&list);
}

void CSelectDeviceMenu::aboutToOpen()
{
    // The device count and list read below, and later by processInput, come from this poll.
    pollStorageDevices(false);
    const int next = getNextMenu();
    // Skipping the page takes a single device, a menu to go on to and a controller to switch with.
    // The saving chooser has no next menu, so it lists even a single device.
    if (gStorageDeviceCount == 1 && next != eMenu_None && gMenuController != nullptr) {
        // The id is set before the switch because the file page reads it when it opens. The rows
        // are not rebuilt, as this page is being replaced.
        gStorageDeviceId = gStorageDeviceList[0].id;
        nextMenu = next;
        gMenuController->replaceActiveMenu(next);
        return;
    }
    deleteRows();
    // The count is capped at the size of the device table. Rows are added in table order, and
    // processInput relies on this when it uses the row number as the table index.
    const int count = gStorageDeviceCount < kMaxStorageDevices ? gStorageDeviceCount : kMaxStorageDevices;
    for (int i = 0; i < count; ++i) {
        char name[kDeviceNameSize] = "";
        getStorageDeviceDisplayName(gStorageDeviceList[i].id, name);
        list.addItem(newRow(name));
    }
}

void CSelectDeviceMenu::layout()
{
    CMenu::layout();
    layoutList(*this, list, contentTop);
}

int CSelectDeviceMenu::processInput()
{
    list.processInput();
    const int row = list.getSelectedRow();
    // The key is read first, so Enter is taken even when no valid row is selected; the pass then
    // falls through to standardTail.
    if (gKey->debounce(kMenuKeyEnter) != 0 && row >= 0 && row < list.rowCount && row < kMaxStorageDevices) {
        gStorageDeviceId = gStorageDeviceList[row].id;
        const int next = getNextMenu();
        if (next == eMenu_None) {
            return eMenuResult_Back;
        }
        // nextMenu has to be set before answering eMenuResult_OpenNext, since that result opens
        // whatever it names.
        nextMenu = next;
        return eMenuResult_OpenNext;
    }
    return standardTail();
}

CSaveSelectDeviceMenu::CSaveSelectDeviceMenu() : CSelectDeviceMenu(eMenu_SaveSelectDevice) {}

CLoadSelectDeviceMenu::CLoadSelectDeviceMenu() : CSelectDeviceMenu(eMenu_LoadSelectDevice) {}

// --- CLoadCheckpointMenu -------------------------------------------------------------------------

CLoadCheckpointMenu::CLoadCheckpointMenu() : CMenu(eMenu_LoadCheckpoint, eMenuBackground_Clear)
{
    list.setHighlightSelection(true);
}

CLoadCheckpointMenu::~CLoadCheckpointMenu()
{
    deleteRows();
}

void CLoadCheckpointMenu::deleteRows()
{
    deleteListRows(list);
}

void CLoadCheckpointMenu::init()
{
    setListTitle(*this, "Select Checkpoint");
    items.add(&title);
    items.add(&list);
}

void CLoadCheckpointMenu::aboutToOpen()
{
    // Old rows go before the test for a game, so that without a game the page opens empty.
    deleteRows();
    if (gGame == nullptr) {
        return;
    }
    for (const CGame::SCheckpoint& checkpoint : gGame->m_checkpoints) {
        bool complete = true;
        for (const char* const text : checkpoint.text) {
            complete = complete && text[0] != '\0';
        }
        // Incomplete checkpoints get no row, so a row number is not an index into m_checkpoints:
        // if only checkpoints 0 and 2 are complete, they become rows 0 and 1.
        if (complete) {
            // The record's texts need not end inside their 256 bytes; the row keeps what fits.
            char name[CGame::kCheckpointTextSize + 1];
            // The precision stops the read at the end of the field when no terminator is found,
            // and the extra byte in name leaves room for one after a full-length text.
            snprintf(name, sizeof name, "%.*s", CGame::kCheckpointTextSize, checkpoint.text[0]);
            list.addItem(newRow(name));
        }
    }
}

void CLoadCheckpointMenu::layout()
{
    CMenu::layout();
    layoutList(*this, list, contentTop);
}

int CLoadCheckpointMenu::processInput()
{
    // With no rows, Enter is not even read, and only the keys of standardTail have an effect.
    if (list.rowCount > 0) {
        list.processInput();
        if (gKey->debounce(kMenuKeyEnter) != 0) {
            return eMenuResult_Restart;
        }
    }
    return standardTail();
}
