// The game's character class: the engine's character with the points where the cooking game could
// specialise its characters. It specialises nothing: every one is a player character and its own
// set-up step always succeeds.
#pragma once

#include "anim/character.h"

class CDARirovedev : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    // True for every character of this class, whether or not it holds a hero slot.
    virtual bool IsPlayerCharacter() const { return true; }
    // The last step of the character's set-up; never fails it.
    bool ProjectSpecificSetup() { return true; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
