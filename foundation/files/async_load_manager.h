// The prioritised asynchronous loader.
#pragma once

class CAsyncLoadManager {
public:
    // Advances the pending loads; called from the frame's idle check and from waits.
    void process();
};

extern CAsyncLoadManager* gAsyncLoadManager;
