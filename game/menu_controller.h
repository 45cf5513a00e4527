// The engine's text-menu controller: the one instance that stacks the engine's menu pages over the
// game and drives them. While it is active the game's own frame stands still and its input goes to
// the menus.
#pragma once

class CMenuController {
public:
    CMenuController() : menuActive(false) {}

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
