// The game's general script functions for level scripts. So far: the extra cameras of each player's
// game view.
#pragma once

// Whether the player's HUD movie has hidden its buttons; false when it is not loaded.
bool HUD_IsHidden(int player);
// Whether the player holds both A and B on the remote.
bool PlayerIsSqueezing(int player);

class GeneralTalvoBindings {
public:
    static void initClass();
};
