// The engine's text-menu controller: the one instance that stacks the engine's menu pages over the
// game and drives them. While it is active the game's own frame stands still and its input goes to
// the menus.
#pragma once

class CStrList;

// What a menu page draws behind itself.
enum EMenuBackground {
    eMenuBackground_None = 0,
    eMenuBackground_Black = 1,
    eMenuBackground_Logo = 2,
};

// A page of the engine menus. The pages themselves come with the menus; this is what the controller
// asks of every page.
class CMenu {
public:
    virtual ~CMenu() {}
    virtual EMenuBackground getMenuBackground() const { return eMenuBackground_None; }
    // The page's answer to the frame's input (the controller's result table).
    virtual int processInput() { return 0; }
    // The slot of the page that result 10 opens.
    virtual int getNextMenu() const { return -1; }
    virtual void aboutToOpen() {}
    virtual void aboutToClose() {}
    virtual void resize() {}
    virtual void layout() {}
    virtual void render() {}
};

class CMenuController {
public:
    static constexpr int kMenuSlotCount = 25;
    static constexpr int kMaxStackDepth = 20;
    enum EMenu {
        eMenu_Start = 0,
        eMenu_Pause = 1,
    };
    // What processInput answers.
    enum EResult {
        eResult_None = 0,
        eResult_NewGame = 1,
        eResult_Resume = 2,
        eResult_InstallController = 3,
        eResult_Continue = 5,
        eResult_Quit = 6,
    };

    CMenuController();
    virtual ~CMenuController();

    // Makes the controller with its menu pages at start-up, and the menus' tweak values.
    static void setupMenus();
    static void setupGVars();
    // The menus' pictures with a level's assets; false with the failures in the lists.
    static bool cache(CStrList& errors, CStrList& warnings);
    // Frees the controller and its pages at shut-down.
    static void kill();

    bool isMenuActive() const { return menuActive; }
    // The top of the stack; null while the stack is empty.
    CMenu* getActiveMenu() const { return menuStack[stackTop]; }
    // Whether the top page draws a background in place of the game's views.
    bool hasMenuBackground() const;
    // Opens the menus over the game, pausing its sound.
    void activateMenuSystem();
    void exitMenuSystem();
    // The top page's answer, acted on (see EResult); 0 while the menus are closed or without a page.
    int processInput();
    // The background by the top page's kind, then the page.
    void render();

    CMenu* menus[kMenuSlotCount];
    CMenu* menuStack[kMaxStackDepth];
    // 0 is one page.
    int stackTop;
    bool menuActive;
    bool menuRendering;

private:
    CMenuController(const CMenuController&) = delete;
    CMenuController& operator=(const CMenuController&) = delete;

    void closeToPausePage();
};

// Null until start-up makes it.
extern CMenuController* gMenuController;

// Whether the engine menus hold the screen; false while there is no controller.
inline bool engineMenuActive()
{
    return gMenuController != nullptr && gMenuController->isMenuActive();
}
