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

// The "Interactions" tweaks of the oil and the orienter (InitInteractionsTweaks registers them). The
// orienter's MotionPlus settings and the oil's debug views are kept for the developer menu only.
extern float s_oilSwirlDistThreshMin;
extern float s_oilSwirlDistThreshMax;
extern float s_oilGravity;
extern float s_oilFriction;
extern float s_oilSpringConstant;
extern float s_oilAccDamp;
extern float s_oilRaiseHeight;
extern int s_oilBonePoints;
extern float s_orientMplsPlay;
extern bool s_orientMplsAbsolute;
extern bool s_oilRangeSphere;
extern bool s_oilBoneBoxes;
