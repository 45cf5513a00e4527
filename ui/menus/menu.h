// The base of the engine's text menus: a page the menu controller stacks and drives. A page keeps
// the safe-area rectangle it lays itself out in, its title and button bar, the widgets it draws, its
// own menu number, the menu it opens next and what the controller draws behind it; its input answers
// with a result code the controller acts on.
#pragma once

#include "foundation/containers/array.h"
#include "sdk/types.h"
#include "ui/menus/menu_button_bar.h"
#include "ui/menus/menu_item.h"

class CBitFont;
class CStrList;

// The slot of each engine menu in the controller's table.
enum EMenu {
    eMenu_Start = 0,
    eMenu_Pause = 1,
    eMenu_SelectLevel = 2,
    eMenu_Options = 3,
    eMenu_ControllerOptions = 4,
    eMenu_SelectGamepad = 5,
    eMenu_ButtonAssignment = 6,
    eMenu_AxisAssignment = 7,
    eMenu_AudioOptions = 8,
    eMenu_VideoOptions = 9,
    eMenu_Debug = 11,
    eMenu_Tweak = 12,
    eMenu_RuntimeTweak = 13,
    eMenu_Cheat = 14,
    eMenu_LoadCheckpoint = 15,
    eMenu_LoadSelectDevice = 16,
    eMenu_LoadSelectFile = 17,
    eMenu_SaveSelectDevice = 18,
    eMenu_GameOver = 20,
    eMenu_Dialog = 21,
    eMenu_GetInput = 22,
    eMenu_None = -1,
};

// What the controller draws behind a page.
enum EMenuBackground {
    eMenuBackground_Clear = 0,
    eMenuBackground_Black = 1,
    eMenuBackground_Logo = 2,
};

// What processInput answers; the controller acts on 1 to 10 and ignores the rest.
enum EMenuResult {
    eMenuResult_None = 0,
    eMenuResult_NewGame = 1,
    eMenuResult_Resume = 2,
    eMenuResult_InstallController = 3,
    eMenuResult_Restart = 5,
    eMenuResult_Quit = 6,
    eMenuResult_Back = 8,
    eMenuResult_Back2 = 9,
    eMenuResult_OpenNext = 10,
    // The answers of a dialog's own loop.
    eMenuResult_Ok = 11,
    eMenuResult_Cancel = 12,
};

class CMenu {
public:
    CMenu(int menuNumber, int background);
    // Empties the item array; the widgets are not the array's.
    virtual ~CMenu();

    // Sets the fixed texts and fonts and fills the item array, once, at start-up.
    virtual void init() = 0;
    // The title across the top of the safe area and the button bar at its foot.
    virtual void layout();
    virtual void aboutToOpen() {}
    virtual void aboutToClose() {}
    // Every item in white, then the fonts' queued text.
    virtual void render();
    // Escape goes back (8); the menu key resumes a level being played (2); otherwise nothing (0).
    virtual int processInput();

    // The widgets' textures; true.
    static bool cache(CStrList& errors, CStrList& warnings);
    // Lays the page out in the game's safe area as it is now.
    void resize();
    int getMenuBackground() const { return backgroundKind; }
    int getNextMenu() const { return nextMenu; }
    int getMenuNumber() const { return menuNumber; }

    // The height the layouts give a line of the font: its tallest character at its scale; 0 without one.
    static float lineHeight(const CBitFont* font);

    CTextItem title;
    CMenuButtonBar buttonBar;
    // Drawn by render in order; a title or button bar not added here is not drawn.
    Array<CMenuItem*> items;
    // The safe area in screen pixels; content starts below the title line.
    float left;
    float right;
    float top;
    float bottom;
    float width;
    float height;
    float centerX;
    float centerY;
    float contentTop;

protected:
    // Escape (8) and, in a level, the menu key (2): the checks most pages end their input with.
    static int standardTail();

    int menuNumber;
    // Opened when processInput answers 10.
    int nextMenu;
    int backgroundKind;

private:
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
};

// Hours, minutes and seconds as "%d:%02d:%02d", cut to the buffer's size.
void formatGameplayTime(char* buffer, int bufferSize, int seconds);
