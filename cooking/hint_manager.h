// The on-screen hints of a challenge.
#pragma once

class cHintManager {
public:
    cHintManager() {}
    virtual ~cHintManager() {}

    // Every frame, paused or not.
    virtual void UpdateHints(float /*dt*/) {}
    // Before the level's actors are set up.
    virtual void SetupHints() {}
};
