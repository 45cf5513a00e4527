// The loading screen. While a level loads no frame loop runs: the loaders call render at their
// checkpoints, and a periodic alarm decides when such a call really draws.
#pragma once

#include "sdk/types.h"

class CLevelIndicator {
public:
    CLevelIndicator();

    // The checkpoint call: counts the work done and, when a frame is due, polls Reset and the remotes
    // and draws the screen.
    void render(int steps);
    // The alarm's callback: marks a frame due.
    static void sys_callback();
    void enableRender();
    void disableRender();

    bool isActive() const { return active; }
    int getStepCounter() const { return stepCounter; }
    int getDrawnSteps() const { return drawnSteps; }

private:
    // A frame at most this often, whatever the alarm says.
    static const u32 kMinimumFrameGapMs = 75;

    bool active;
    int stepCounter;
    int drawnSteps;
    u32 lastDrawTime;
    // Calls in progress: a checkpoint reached from inside a draw does nothing.
    int depth;
    int renderOffCount;
    volatile bool frameDue;
};

// The path of the level being loaded or played (at most 255 characters).
extern char gCurrentLevelName[256];

// The loading screen, or null while none exists.
extern CLevelIndicator* gLevelIndicator;

// Hooks the loading screen to the loaders' progress reports and the start-up screens to the mounting
// of the art archive; part of the game's start-up, before the file system comes up.
void registerLoadingScreenCallbacks();

// Called once the art archive is mounted: the first call brings up the start-up screens (the
// wrist-strap reminder and the Home Button Menu); later calls do nothing.
void bump_first_startup_screen();
// One frame of the start-up screens while the wrist-strap reminder is up: 1 while it still shows,
// 0 once it has finished (or when there is none).
int bump_startup_screen_list();
