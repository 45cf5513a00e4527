// Small helpers the game layer shares with the engine code that calls up into it.
#pragma once

#include "cooking/objective_manager.h"

// Formats the message like printf and stops the program with it; never returns. The data bag and
// other engine code stop through here so every such stop names this one source.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CCharacter;
class CMaterial;

// One hero slot: the character a player controls. The two slots form gHeroList.
class cHeroInstance {
public:
    cHeroInstance() : m_slotIndex(0), m_heroCharacter(nullptr), m_flag(false) {}

    // Stores the character (null empties the slot) and takes the slot index from the record's place
    // in gHeroList.
    void SetHeroCharacter(CCharacter* character);
    CCharacter* GetHeroCharacter() const { return m_heroCharacter; }

    int m_slotIndex;
    CCharacter* m_heroCharacter;
    bool m_flag;
    cObjectiveManager m_objectives;
};

constexpr int kMaxHeroes = 2;
extern cHeroInstance gHeroList[kMaxHeroes];

// A named material of the material cache, held with one reference of its own; null when none.
class cMaterialWrapper {
public:
    cMaterialWrapper() : m_material(nullptr) {}
    ~cMaterialWrapper();

    // Lets the held material go, then loads the named one and makes its textures resident. A name
    // that cannot be loaded (or null) leaves none.
    void SetMaterialName(const char* name);
    CMaterial* GetMaterial() const { return m_material; }

private:
    cMaterialWrapper(const cMaterialWrapper&) = delete;
    cMaterialWrapper& operator=(const cMaterialWrapper&) = delete;

    CMaterial* m_material;
};
