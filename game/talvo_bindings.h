// The game's general script functions for level scripts. So far: the extra cameras of each player's
// game view, the HUD's markup, its icons and its functions.
#pragma once

// Whether the player holds both A and B on the remote.
bool PlayerIsSqueezing(int player);

class GeneralTalvoBindings {
public:
    static void initClass();
};
