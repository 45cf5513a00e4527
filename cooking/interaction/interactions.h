// The timed interactions a player plays by holding the remote like a utensil. The interaction manager
// owns them: it updates each once a frame while the game runs and deletes them when they end.
#pragma once

class iInteraction {
public:
    explicit iInteraction(int player) : m_player(player) {}
    virtual void vUpdateInteraction(float dt) = 0;
    virtual ~iInteraction() {}

    // The player whose remote drives the interaction.
    int m_player;
};
