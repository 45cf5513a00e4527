// The engine's game-framework base: the parts of the game object every game shares.
#pragma once

class CGameBase {
public:
    // Systems every later step needs: the scratch stack, disc reads, controls.
    static void initLowLevelSystems();
    static void killLowLevelSystems();
};
