// What the benchmarks' levels share: a living character made directly rather than through the class
// registry, and the filing of a level's actors into its one room.
#pragma once

#include "anim/character.h"
#include "game/game_base.h"

#include <vector>

class CBenchCharacter : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getDeadState() override { return 0; }
    static CEntityClassType registryEntry;
};

inline CEntityClassType CBenchCharacter::registryEntry("CBenchCharacter", nullptr, nullptr, 1, &CCharacter::registryEntry,
                                                       sizeof(CBenchCharacter));

// Builds the active set, then files every actor in room 0.
inline void fileActorsInOneRoom(CGameBase& game, const std::vector<CActor*>& actors)
{
    game.buildActiveSetActorList();
    for (CActor* actor : actors) {
        actor->roomCount = 1;
        actor->rooms[0] = 0;
    }
}
