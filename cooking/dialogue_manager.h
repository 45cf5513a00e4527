// Plays the hosts' lines during a challenge; one per game, made by the game's project start-up.
#pragma once

class cDialogueManager {
public:
    cDialogueManager() {}
    virtual ~cDialogueManager() {}

    // Once a frame while the game is not paused.
    virtual void Update(float /*dt*/) {}
    // Forgets the lines of the level before, at every level start.
    virtual void Reset() {}

    static void sInitTweakValues() {}
};
