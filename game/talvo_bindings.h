// The game's general script functions for level scripts. So far: the extra cameras of each player's
// game view.
#pragma once

class GeneralTalvoBindings {
public:
    static void initClass();
};
