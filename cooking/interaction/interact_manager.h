// Turns each player's remote pointer into kitchen interaction. It serves two players, 0 and 1; what
// exists so far is their cursor records, which the screens and the movie bridge read.
#pragma once

class cInteractManager {
public:
    static const int kPlayerCount = 2;

    struct sPlayerInteractInfo {
        sPlayerInteractInfo();

        bool m_isFullScreen;
        bool m_isReticleUnlocked;
        bool m_isOnScreen;
        float m_aimX;
        float m_aimY;
        float m_aimRotation;
    };

    cInteractManager();
    ~cInteractManager();

    // The cursor in screen pixels and its rotation in degrees; (-100, -100) and 0 for a player the
    // manager does not serve.
    void GetPlayerAimPos(int player, float& x, float& y, float& rotation) const;
    // Whether the cursor was inside the player's window at the last update; false for a player the
    // manager does not serve.
    bool IsPlayerOnScreen(int player) const;

    // Once a frame while the top global screen lets updates through.
    void Update(float /*dt*/) {}
    // Before the level's actors are set up: the assets every interaction needs.
    void CacheInteractableStuff() {}
    // After the actors are set up: the interactable actors of the level.
    void SetupInteractableStuff() {}
    // When the level unloads.
    void CleanupInteractableStuff() {}

    static cInteractManager* instance;

    sPlayerInteractInfo m_players[kPlayerCount];

private:
    cInteractManager(const cInteractManager&) = delete;
    cInteractManager& operator=(const cInteractManager&) = delete;
};

void InitInteractionsTweaks();
