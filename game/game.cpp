#include "game/game.h"

CGame* gGame = nullptr;

namespace {

int s_howManyPlayers = 1;

}  // namespace

CGame::CGame() : m_gestureManager(nullptr), m_reticleHistory(nullptr)
{
    gGame = this;
}

CGame::~CGame()
{
    if (gGame == this) {
        gGame = nullptr;
    }
}

int CGame::GetNumPlayers()
{
    return s_howManyPlayers;
}

void CGame::SetNumPlayers(int players)
{
    s_howManyPlayers = players;
}
