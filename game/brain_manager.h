// The game's AI bookkeeping: the brain manager and the world state manager, both owned by the game
// object from its start to its end. The cooking game gives neither any work.
#pragma once

class cBrainManager {
public:
    cBrainManager() {}
    virtual ~cBrainManager() {}
};

class cWorldStateManager {
public:
    cWorldStateManager() {}
    virtual ~cWorldStateManager() {}
};
