// What the interface asks of the running game, which sits above it: its screen manager, the players'
// controls, its views and its pause. The game registers these at start-up; unset, there is no game:
// no screen manager, no controls, no views, nothing paused.
#pragma once

class CBaseView;
class cScreenManager;
struct SControls;

struct SScreenGameHooks {
    // Whether a game is running at all.
    bool (*hasGame)();
    // Null without a game or before the game has made one.
    cScreenManager* (*screenManager)();
    // The player's logical controls; null without a game or for a player it has no controls for.
    SControls* (*playerControls)(int player);
    // Ends every player's held buttons and forgets the controllers' press records.
    void (*debounceControls)();
    // The game's own pause flag.
    bool (*gamePaused)();
    // How many players the game is set up for.
    int (*playerCount)();
    // The game views in use; the view at an index below the count, null when that slot has none.
    int (*gameViewCount)();
    const CBaseView* (*gameView)(int index);
    // Whether the hero slot of the port holds a character.
    bool (*portHasHero)(int port);
    // The horizontal field of view, in degrees, that screens draw with: the game camera's.
    float (*screenFieldOfView)();
};

extern SScreenGameHooks gScreenGameHooks;
