/*
 * Steps a ballistic point through time and finds its hits in one of two ways, chosen by mode. In
 * mode 0 create predicts the time of the next hit and step counts it down, predicting again after
 * a bounce; otherwise step compares the height with a floor that create found. The virtual hit
 * decides whether the particle ends or bounces. Mode has to be set before create, which prepares
 * only the data that mode needs.
 */
#include "entity/rovuv_particle.h"

#include "entity/level_ray.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "game/game_base.h"

#include <cmath>

namespace {

constexpr float kGravity = -32.0f;
constexpr float kLaunchSpeed = 10.0f;
constexpr float kFloorProbe = 10.0f;
constexpr float kBounceKeep = 0.37f;

}  // namespace

void CRovuvParticle::clearHitData()
{
    hitPart = -1;
    hitData = -1;
    hitSurfaceFlags = -1;
    hitSurfaceCode = 0;
}

void CRovuvParticle::create(CVector* startPosition, CVector* startVelocity, float startLife, CVector* startAcceleration)
{
    clearHitData();
    acceleration = startAcceleration != nullptr ? *startAcceleration : CVector(0.0f, kGravity, 0.0f);
    position = *startPosition;
    if (startVelocity != nullptr) {
        velocity = *startVelocity;
    } else {
        // Elevation first, then heading: a fixed seed repeats the launch.
        const float elevation = fRand(kPi / 4.0f, kPi / 2.0f);
        const float heading = fRand(0.0f, 2.0f * kPi);
        // An elevation of 60 degrees splits the speed of 10 into 5 along the ground and about 8.66
        // upwards.
        velocity = CVector(cosf(elevation) * kLaunchSpeed * cosf(heading), sinf(elevation) * kLaunchSpeed,
                           cosf(elevation) * kLaunchSpeed * sinf(heading));
    }
    life = startLife;
    active = true;
    if (mode == 0) {
        predictCollision();
        return;
    }
    SCollisionResult floor;
    floorHeight = castLevelRay(position, position - CVector(0.0f, kFloorProbe, 0.0f), kCollisionPurposeAny, floor)
                      ? floor.point.y
                      : kNoFloor;
}

// active stays as it was; with no life left, the next step returns before moving anything.
void CRovuvParticle::reset()
{
    life = 0.0f;
    clearHitData();
}

void CRovuvParticle::render()
{
    GTFO("Base class shouldn't render");
}

bool CRovuvParticle::hit(CVector* /*normal*/)
{
    return true;
}

void CRovuvParticle::predictCollision()
{
    SCollisionResult record;
    float time = 0.0f;
    // The search covers only the remaining life, since a later hit could not matter.
    if (!predictLevelParticleHit(position, velocity, acceleration, life, record, time)) {
        timeToHit = kNothingAhead;
        return;
    }
    timeToHit = time;
    hitNormal = record.normal;
    hitPart = record.partIndex;
    hitData = record.userIndex0;
    // Level faces carry their part's flags; a hit on no part has none.
    hitSurfaceFlags = record.partIndex >= 0 ? record.userIndex1 : 0;
    hitSurfaceCode = record.groundType;
}

void CRovuvParticle::process()
{
    step(gGameBase != nullptr ? gGameBase->frameTime : 0.0f);
}

void CRovuvParticle::step(float dt)
{
    if (!active) {
        velocity = CVector(0.0f, 0.0f, 0.0f);
        acceleration = CVector(0.0f, 0.0f, 0.0f);
        return;
    }
    life -= dt;
    if (life <= 0.0f) {
        life = 0.0f;
        return;
    }
    previousPosition = position;
    const CVector startVelocity = velocity;
    // Uses the velocity from before this step's change, which makes the move exact under constant
    // acceleration.
    position += velocity * dt + acceleration * (0.5f * dt * dt);
    velocity += acceleration * dt;

    if (mode == 0) {
        timeToHit -= dt;
        if (timeToHit > 0.0f) {
            return;
        }
        // timeToHit is now zero or negative, so this is the part of the step before the hit: with
        // dt 0.1 and 0.02 left, it becomes -0.08 and before is 0.02.
        const float before = dt + timeToHit;
        position = previousPosition + startVelocity * before + acceleration * (0.5f * before * before);
        // hit gets a copy, so it cannot disturb the normal used for the bounce below.
        CVector normal = hitNormal;
        if (hit(&normal)) {
            life = 0.0f;
            return;
        }
        position = previousPosition;
        // Mirrors the velocity about the surface and keeps 0.37 of it: (3, -10, 0) on level ground
        // becomes (1.11, 3.7, 0).
        velocity = (hitNormal * (2.0f * velocity.dotProduct(hitNormal)) - velocity) * -kBounceKeep;
        predictCollision();
        return;
    }

    if (position.y < floorHeight) {
        position.y = floorHeight;
        CVector up(0.0f, 1.0f, 0.0f);
        if (hit(&up)) {
            life = 0.0f;
            return;
        }
        // Only the vertical speed is turned and damped here; the sideways speed carries on
        // unchanged.
        velocity.y *= -kBounceKeep;
    }
}
