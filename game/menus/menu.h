// The base of the engine's text menus: a page the menu controller stacks and drives. A page keeps
// the safe-area rectangle it lays itself out in, its own menu number, the menu it opens next and
// what the controller draws behind it; its input answers with a result code the controller acts on.
#pragma once

#include "sdk/types.h"
#include "ui/menus/menu_item.h"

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

class CMenu {
public:
    CMenu(int menuNumber, int background);
    virtual ~CMenu() {}

    // Sets the fixed texts and fonts once, at start-up.
    virtual void init() = 0;
    virtual void layout() {}
    virtual void aboutToOpen() {}
    virtual void aboutToClose() {}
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
    int menuNumber;
    // Opened when processInput answers 10.
    int nextMenu;
    int backgroundKind;
};

// Hours, minutes and seconds as "%d:%02d:%02d".
void formatGameplayTime(char* buffer, int seconds);
