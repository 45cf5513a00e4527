// The cooking game's options manager: the point where the game could keep option logic of its own. It
// holds no state; the options themselves live in the save record.
#pragma once

class cOptionsManager {
public:
    cOptionsManager() {}
};
