// The engine's text-menu controller: the one instance that stacks the engine's menu pages over the
// game and drives them. While it is active the game's own frame stands still and its input goes to
// the menus.
#pragma once

class CStrList;

class CMenuController {
public:
    CMenuController() : menuActive(false) {}

    // Makes the controller with its menu pages at start-up, and the menus' tweak values.
    static void setupMenus();
    static void setupGVars();
    // The menus' pictures with a level's assets; false with the failures in the lists.
    static bool cache(CStrList& errors, CStrList& warnings);
    // Frees the controller and its pages at shut-down.
    static void kill();

    bool isMenuActive() const { return menuActive; }

    bool menuActive;
};

// Null until start-up makes it.
extern CMenuController* gMenuController;

// Whether the engine menus hold the screen; false while there is no controller.
inline bool engineMenuActive()
{
    return gMenuController != nullptr && gMenuController->isMenuActive();
}
