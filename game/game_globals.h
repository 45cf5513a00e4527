// The game's script functions: level control, players, pause, lights, fade, gravity, the on-screen
// message slots, the version tag, and the functions older scripts still call that do nothing now.
#pragma once

class GameGlobals {
public:
    static void initClass();
};

// Leaves the game for the console's MotionPlus tutorial player; never returns.
[[noreturn]] void DisplayMotionPlusVideo();
