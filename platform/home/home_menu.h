// The console's Home Button Menu over the game: notices Home requests from the remotes.
#pragma once

#include "sdk/types.h"

class CWiiHomeMenu {
public:
    // Takes any Home request the remotes made; whether a request is pending (false until initialised).
    static bool Update();
    static bool IsShowing() { return mShowing; }

    static bool mInitialized;
    static bool mShowing;
};

// getTimeMs of the last Home request.
extern u32 sRequestHomeTime;
// True while the menu's own loop runs; the remote poll stays out of its way.
extern bool g_HandlingHomeButton;
