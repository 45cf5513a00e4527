// The cooking game's view: the engine's game view with the game's own camera modes.
#pragma once

#include "game/game_view.h"

class cGameViewQV : public CGameView {
public:
    cGameViewQV() {}
    ~cGameViewQV() override {}
};
