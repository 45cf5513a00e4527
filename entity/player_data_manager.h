// Per-player values that level scripts keep across levels: numbered slots of six types, reserved once
// for both players alike and then read and written separately for player 0 and player 1. Only scripts
// use the store; native code registers it and keeps its actor-group slots honest.
#pragma once

#include "entity/entity_handle.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CActor;
class CActorGroup;

class PlayerDataManager {
public:
    static constexpr int kPlayerCount = 2;
    // Slots of each type; a type can hold one fewer than this (the last reserve must stay below it).
    static constexpr int kSlotsPerType = 128;

    enum EType { eBool = 0, eInt, eFloat, eString, eActor, eActorGroup, eTypeCount };

    // One player's slots. The counts of the two blocks always match.
    struct SBlock {
        u8 bools[kSlotsPerType];
        s32 ints[kSlotsPerType];
        f32 floats[kSlotsPerType];
        DynamicString strings[kSlotsPerType];
        // Weak, so an actor deleted with its level reads back as null.
        CEntityHandle<CActor> actors[kSlotsPerType];
        CActorGroup* actorGroups[kSlotsPerType];
        s32 counts[eTypeCount];
    };

    // Exports the "PlayerData_" script functions (start-up).
    static void initClass();

    // Clears every slot of both players that names the group: it is being destroyed.
    static void forgetActorGroup(const CActorGroup* group);

    static SBlock mPlayerData[kPlayerCount];
};
