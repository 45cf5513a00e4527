// The game object: the engine's game base with what this game adds to it.
#pragma once

#include "game/game_base.h"

class iGestureManager;
class cReticleHistoryManager;

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    // Ignores the cap it is given: the 30 Hz lock decides. Then game time, which the time factor may
    // slow or speed, is derived from the measured real time.
    void computeFrameTime(float maxFramesPerSecond) override;

    static int GetNumPlayers();
    static void SetNumPlayers(int players);

    // Owned by the game's managers; null while absent.
    iGestureManager* m_gestureManager;
    cReticleHistoryManager* m_reticleHistory;
};

// The game object while it exists; the platform layer tests it for null.
extern CGame* gGame;
