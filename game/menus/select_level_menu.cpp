/*
 * Turns a text file of level names into a selectable list and hands the chosen name to the game
 * through gLevelToLoad. Opening the menu clears that global and rebuilds the list: the old rows
 * are deleted, the file is read and filtered, and a text row is allocated for each name left.
 * Closing stores the selected name, which the next rebuild looks for. The rows are heap objects
 * that this menu deletes itself, so each rebuild and the destructor go through deleteRows.
 */
#include "game/menus/select_level_menu.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "sdk/os/os.h"
#include "ui/elements/game_fonts.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kMessages[] = {"Debug Build"};
constexpr int kMessageCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);

const char* const kLevelFolder = "world";
const char* const kLevelListName = "level_list.txt";

// A level the player can start: it resolves, and with archives in use and no staging folders, not to
// a loose disc file (the archives are what ships).
bool levelExists(const char* name)
{
    SFileInfo info;
    if (!info.setName(kLevelFolder, name)) {
        return false;
    }
    if (!getFileInfo(&info)) {
        return false;
    }
    return !(gUsePods && !gUseStagingArea && info.sourceKind == kSourceDisc);
}

// The text of a row that names a level, or null.
const char* rowText(const CMenuItem* item)
{
    // The static_cast below checks nothing at run time, so the type flag has to be tested first.
    // An empty text also counts as no level, which leaves callers a single null test.
    if (item == nullptr || (item->getTypeFlags() & eMenuItemType_Text) == 0) {
        return nullptr;
    }
    const char* const text = static_cast<const CTextItem*>(item)->getText();
    return text[0] != '\0' ? text : nullptr;
}

}  // namespace

CSelectLevelMenu::CSelectLevelMenu() : CMenu(eMenu_SelectLevel, eMenuBackground_Clear), rememberedLevel{}
{
    list.setHighlightSelection(true);
}

CSelectLevelMenu::~CSelectLevelMenu()
{
    deleteRows();
}

void CSelectLevelMenu::init()
{
    title.setText("Select Level", eJustifyText_Left);
    title.setFont(gTitleFont);
    items.add(&title);
    items.add(&list);
}

void CSelectLevelMenu::deleteRows()
{
    // The list holds the only pointers to the rows, so they are deleted before it is emptied; the
    // other order would leak them.
    for (int row = 0; row < list.rowCount; ++row) {
        delete list.itemAt(row);
    }
    list.empty();
}

void CSelectLevelMenu::readLevelList(CStrList& names)
{
    // Cleared before the file is opened, so a missing file gives an empty list and not the
    // caller's old names.
    names.removeAll();
    CInStreamFile file;
    if (file.open(kLevelFolder, kLevelListName, kFileModeText) == 0) {
        return;
    }
    // One more than a name may hold, so that a longer line shows as full and is left out.
    char line[kMaxLineLength + 2];
    // Counted before the test for empty lines, so blank lines count too.
    int lineNumber = 0;
    for (;;) {
        const int length = file.getLine(line, static_cast<int>(sizeof line));
        // A negative length ends the reading. Only -2 is reported, and the names gathered before
        // it are kept.
        if (length < 0) {
            if (length == -2) {
                OSReport("world\\%s: read error after line %d; the rest is left out.\n", kLevelListName, lineNumber);
            }
            break;
        }
        ++lineNumber;
        if (length == 0) {
            continue;
        }
        // A zero byte makes strlen stop early: "ab", a zero and "cd" have length 5 but strlen 2. A
        // length of 511 still passes and 512 does not.
        if (length > kMaxLineLength || strlen(line) != static_cast<size_t>(length)) {
            OSReport("world\\%s: line %d is longer than %d characters or holds a zero byte; left out.\n",
                     kLevelListName, lineNumber, kMaxLineLength);
            continue;
        }
        names.add(line);
    }
    file.close();
    // The index moves on only past a kept name. When B is dropped from A, B, C, C takes index 1
    // and is tested next.
    for (int i = 0; i < names.getCount();) {
        if (levelExists(names.get(i))) {
            ++i;
        } else {
            names.remove(i);
        }
    }
    names.sort();
}

void CSelectLevelMenu::updateList()
{
    // Taken before deleteRows empties the list, because the fallback at the end needs the old
    // index.
    int row = list.getSelectedRow();
    deleteRows();
    CStrList names;
    readLevelList(names);
    for (int i = 0; i < names.getCount(); ++i) {
        CTextItem* const item = new CTextItem;
        if (item == nullptr) {
            GTFO("Out of memory");
        }
        item->setText(names.get(i), eJustifyText_Left);
        list.addItem(item);
    }
    // The remembered level where it is found again; otherwise the row selected before, kept within
    // the new list.
    if (rememberedLevel[0] != '\0' && list.scrollToSubstring(0, names.getCount(), rememberedLevel)) {
        return;
    }
    if (list.rowCount > 0) {
        // Selected afresh, so the list scrolls to show it.
        list.selectedRow = -1;
        // An old index of 5 with three rows left becomes 2.
        list.setSelectedRow(row < list.rowCount ? row : list.rowCount - 1);
    }
}

void CSelectLevelMenu::aboutToOpen()
{
    message.setText(kMessages[iRand(0, kMessageCount - 1)], eJustifyText_Left);
    gLevelToLoad[0] = '\0';
    updateList();
}

void CSelectLevelMenu::aboutToClose()
{
    const char* text = rowText(list.getSelectedItem());
    if (text == nullptr) {
        return;
    }
    // One zero at most is dropped, so "01_a" is remembered as "1_a", which still occurs inside the
    // row's text. A name that is just "0" leaves nothing to remember, and updateList then goes by
    // the row index.
    if (text[0] == '0') {
        ++text;
    }
    // A longer name is cut to its first 99 characters, which can still be found in the full text.
    snprintf(rememberedLevel, sizeof rememberedLevel, "%.*s", kRememberedSize - 1, text);
}

void CSelectLevelMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    message.setBounds(left, bottom - line, width, line);
    for (int row = 0; row < list.rowCount; ++row) {
        list.itemAt(row)->setSize(width - 4.0f, line);
    }
    // The message takes the last line and half a line stays free above it. With contentTop 100,
    // bottom 400 and a line of 20 the list is 270 high and ends at 370, while the message starts
    // at 380.
    list.setBounds(left, contentTop, width, bottom - contentTop - 1.5f * line);
    list.layout();
}

int CSelectLevelMenu::processInput()
{
    // The list moves first, so Enter acts on the row selected after this call's movement.
    list.processInput();
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    if (enter || menuKey) {
        // With no usable row selected nothing starts, and the Escape test below still runs.
        if (const char* const text = rowText(list.getSelectedItem())) {
            snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", text);
            gSaveGameId = -1;
            return eMenuResult_NewGame;
        }
    }
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        return eMenuResult_Back;
    }
    return eMenuResult_None;
}
