#include "cooking/interaction/interact_manager.h"

cInteractManager* cInteractManager::instance = nullptr;

cInteractManager::sPlayerInteractInfo::sPlayerInteractInfo()
    : m_isFullScreen(true), m_isReticleUnlocked(true), m_isOnScreen(true), m_aimX(-100.0f), m_aimY(-100.0f),
      m_aimRotation(0.0f)
{
}

cInteractManager::cInteractManager()
{
    instance = this;
}

cInteractManager::~cInteractManager()
{
    if (instance == this) {
        instance = nullptr;
    }
}

void cInteractManager::GetPlayerAimPos(int player, float& x, float& y, float& rotation) const
{
    if (player < 0 || player >= kPlayerCount) {
        x = -100.0f;
        y = -100.0f;
        rotation = 0.0f;
        return;
    }
    x = m_players[player].m_aimX;
    y = m_players[player].m_aimY;
    rotation = m_players[player].m_aimRotation;
}

bool cInteractManager::IsPlayerOnScreen(int player) const
{
    return player >= 0 && player < kPlayerCount && m_players[player].m_isOnScreen;
}

void InitInteractionsTweaks() {}
