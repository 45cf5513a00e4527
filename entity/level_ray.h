// One query against the level's geometry, its query object pushed on the scratch stack and popped
// as soon as the answer is read, so callers can ask in tight loops without allocating.
#pragma once

#include "collision/collision_info.h"

// The query kind the decal rays cast, and the plain kind of any other question.
constexpr int kCollisionPurposeDecal = 6;
constexpr int kCollisionPurposeAny = 0;

// The nearest hit of a ray from start to end; false when it meets nothing.
bool castLevelRay(const CVector& start, const CVector& end, int purpose, SCollisionResult& hit);
// The first hit of a point flying from position under the acceleration for up to tMax seconds;
// false when it meets nothing, else the hit and its time.
bool predictLevelParticleHit(const CVector& position, const CVector& velocity, const CVector& acceleration,
                             float tMax, SCollisionResult& hit, float& time);
