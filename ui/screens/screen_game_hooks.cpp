/*
 * Fills the hook table with defaults for when there is no game, so callers can call a hook without
 * testing its pointer first.
 */
#include "ui/screens/screen_game_hooks.h"

namespace {

bool noGame()
{
    return false;
}

cScreenManager* noScreenManager()
{
    return nullptr;
}

SControls* noControls(int /*player*/)
{
    return nullptr;
}

void noDebounce() {}

bool notPaused()
{
    return false;
}

int onePlayer()
{
    return 1;
}

int noViews()
{
    return 0;
}

const CBaseView* noView(int /*index*/)
{
    return nullptr;
}

bool noHero(int /*port*/)
{
    return false;
}

float rightAngle()
{
    return 90.0f;
}

}  // namespace

// The entries are matched to the fields by position. Hooks of the same signature, such as hasGame
// and gamePaused, would swap without a compile error.
SScreenGameHooks gScreenGameHooks = {noGame,  noScreenManager, noControls, noDebounce, notPaused,
                                     onePlayer, noViews,      noView,     noHero,     rightAngle};
