// The collision queries a character sends into the level: a query with room for a few hits that is
// emptied again when it goes out of scope, and the level's answer through the set's hook.
#pragma once

#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"

// The query purpose of sight tests: characters let it through (their own test answers it).
constexpr int kCharacterPurposeLineOfSight = 1;

struct SCharacterQuery {
    static constexpr int kResults = 8;

    SCharacterQuery() { query.setResultList(results, 0, kResults); }
    ~SCharacterQuery() { cleanup(); }
    // What the destructor does, for a query built on the scratch stack, whose pop runs no destructor.
    void cleanup()
    {
        query.setResultList(nullptr, 0, 0);
        query.setDefaults();
    }

    CCollisionInfo query;
    SCollisionResult results[kResults];
};

// True when the query hit the level; nothing is hit without a level.
inline bool characterLevelQuery(CCollisionInfo& query)
{
    return gActorSetHooks.collisionDetection != nullptr && gActorSetHooks.collisionDetection(query);
}
