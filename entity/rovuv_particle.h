// A light ballistic point, not an actor: it flies under a constant acceleration, knows in advance
// when it will meet the level's geometry, and bounces or ends there. Projectile kinds derive from it
// and supply how it looks and what a hit does.
#pragma once

#include "foundation/math/vector.h"

class CRovuvParticle {
public:
    static constexpr float kNothingAhead = 999.9f;
    static constexpr float kNoFloor = -999.9f;

    CRovuvParticle() = default;
    virtual ~CRovuvParticle() = default;
    // Null velocity: a random upward launch of speed 10. Null acceleration: gravity (0, -32, 0).
    virtual void create(CVector* position, CVector* velocity, float life, CVector* acceleration);
    // One frame of the game's frame time.
    virtual void process();
    virtual void render();
    // What a hit does; true ends the particle.
    virtual bool hit(CVector* normal);

    // One step of dt seconds.
    void step(float dt);
    void reset();
    void predictCollision();
    void clearHitData();

    CVector position{0.0f, 0.0f, 0.0f};
    CVector velocity{0.0f, 0.0f, 0.0f};
    CVector acceleration{0.0f, 0.0f, 0.0f};
    bool active = true;
    // 0 predicts hits on the level's geometry; 1 bounces on a floor height found once.
    int mode = 0;
    float life = 0.0f;
    int hitPart = -1;
    int hitData = -1;
    int hitSurfaceFlags = -1;
    int hitSurfaceCode = 0;
    CVector previousPosition{0.0f, 0.0f, 0.0f};
    float floorHeight = kNoFloor;
    float timeToHit = kNothingAhead;
    CVector hitNormal{0.0f, 0.0f, 0.0f};
};
