#include "entity/level_ray.h"

#include "entity/actor_set_hooks.h"
#include "foundation/memory/scratch_memory.h"

#include <new>

namespace {

// A few slots: a full list hands its last slot out again, so the nearest hit still lands last.
constexpr int kHitSlots = 4;

struct SLevelQuery {
    CCollisionInfo query;
    SCollisionResult results[kHitSlots];

    SLevelQuery() { query.setResultList(results, 0, kHitSlots); }
    void cleanup()
    {
        query.setResultList(nullptr, 0, 0);
        query.setDefaults();
    }
};

// Runs the set-up query through the level; the last result is the nearest.
template <typename Setup>
bool runLevelQuery(Setup setup, SCollisionResult& hit, float* time)
{
    SLevelQuery* const level = new (pushScratchMemory(sizeof(SLevelQuery))) SLevelQuery;
    CScratchLocalCleanupHelper<SLevelQuery> release(level, __FILE__, __LINE__);
    setup(level->query);
    if (!gActorSetHooks.collisionDetection(level->query) || level->query.getResultCount() == 0) {
        return false;
    }
    hit = *level->query.getResult(level->query.getResultCount() - 1);
    if (time != nullptr) {
        *time = level->query.maxT;
    }
    return true;
}

}  // namespace

bool castLevelRay(const CVector& start, const CVector& end, int purpose, SCollisionResult& hit)
{
    return runLevelQuery(
        [&](CCollisionInfo& query) {
            query.purpose = purpose;
            query.setupRay(start, end);
        },
        hit, nullptr);
}

bool predictLevelParticleHit(const CVector& position, const CVector& velocity, const CVector& acceleration,
                             float tMax, SCollisionResult& hit, float& time)
{
    return runLevelQuery(
        [&](CCollisionInfo& query) { query.setupParticle(position, velocity, acceleration, tMax); }, hit, &time);
}
