// The game's general script functions for level scripts: the extra cameras of each player's game
// view, actor collision filters, controller queries, integer flags, scripted actor movement, the HUD,
// delayed script calls, a little math, game queries and the cooking save record.
#pragma once

// Whether the player holds both A and B on the remote.
bool PlayerIsSqueezing(int player);
// Cheats are never on: the flag is kept and nothing reads it.
bool IsCheating();
void SetCheating(bool state);
// A bit outside 0..31 leaves the value as it is and is never set.
int IntFlag_Set(int value, int bit);
int IntFlag_UnSet(int value, int bit);
bool IntFlag_IsSet(int value, int bit);

class GeneralTalvoBindings {
public:
    static void initClass();
};
