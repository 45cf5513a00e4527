// Moves actors along the paths scripts give them.
#pragma once

class cActorMovementManager {
public:
    cActorMovementManager() {}
    virtual ~cActorMovementManager() {}

    // Once a frame while the game is not paused.
    virtual void Update(float /*dt*/) {}
};
