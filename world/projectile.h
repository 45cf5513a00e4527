// The engine's light-weight projectiles, kept in the fixed pools of the combat-effect manager (CFire)
// rather than as actors: grenades and spent shell casings fly as ballistic particles and bounce;
// bullets and rockets travel a precomputed straight path to a known impact point and hurt the actors
// they cross on the way. Nothing in the game launches one: the pools are reset, advanced and drawn,
// and behave as below once a slot is filled.
#pragma once

#include "entity/damage_info.h"
#include "entity/rovuv_particle.h"
#include "foundation/math/vector.h"

class CActor;
class CDisplayList;
class CModel;
struct SDisplayListCallbackInfo;

class CGrenade : public CRovuvParticle {
public:
    static constexpr int kStateFlying = 1;
    // Surfaces whose flags word has this bit take no grenade hole.
    static constexpr int kNoMarkSurfaceFlag = 0x800;

    ~CGrenade() override = default;
    // Drawn while flying, and only when its room may be seen.
    void render() override;
    // Leaves a hole where the surface takes one and ends the grenade.
    bool hit(CVector* normal) override;

    using CRovuvParticle::process;
    // One step of dt seconds while flying; a grenade whose life runs out or whose path meets the
    // level or an actor (other than its owner and barriers) ends.
    void process(float dt);
    // The particle reset, no spin and no owner, not flying.
    void reset();
    static void cache() {}

    CEulerAngles orientation{0.0f, 0.0f, 0.0f};
    // Radians per second.
    CEulerAngles spin{0.0f, 0.0f, 0.0f};
    // Left out of the grenade's collision ray.
    CActor* owner = nullptr;
    int state = 0;
    int room = -1;

    // Shared by every grenade; nothing loads it yet.
    static CModel* model;
};

class CShell : public CRovuvParticle {
public:
    static constexpr int kSpinningBounces = 4;

    ~CShell() override = default;
    void render() override;
    // Each bounce spins the casing less; from the fifth on it no longer spins. Never ends it.
    bool hit(CVector* normal) override;

    using CRovuvParticle::process;
    void process(float dt);
    static void cache() {}

    CEulerAngles orientation{0.0f, 0.0f, 0.0f};
    CEulerAngles spin{0.0f, 0.0f, 0.0f};
    int bounceCount = 0;
    CModel* model = nullptr;
};

// A bullet or rocket on its way along a straight path to impactPoint.
class CBullet {
public:
    static constexpr float kRocketSpeed = 125.0f;
    static constexpr int kMaxActorsPerFrame = 5;
    static constexpr float kTracerWidth = 0.05f;
    static constexpr float kTracerMaxLength = 100.0f;
    static constexpr s32 kTracerNodeFlags = 0x52;

    // What a plain bullet's tracer node carries.
    struct STracer {
        CVector position;
        CVector start;
        CVector direction;
    };

    CBullet() { reset(); }

    // Inactive, no breaker and no trail.
    void reset();
    bool isRocket() const { return damage.ammoType == eAmmoAT4 || damage.ammoType == eAmmoRPG; }
    // One step of dt seconds while active: moves on, hurting what the path crosses, and on arrival
    // makes its impact.
    void process(float dt);
    // Hurts up to five actors along the path from the position to the point.
    void damageActors(const CVector& to);
    // A rocket's model along its direction; a tracer node for a plain bullet.
    void addToDisplayList(CDisplayList& list);
    // Draws a tracer node: one camera-facing triangle fading from the bullet back along its path.
    static void bulletRenderCallback(SDisplayListCallbackInfo* info);
    static void cache() {}

    CVector position{0.0f, 0.0f, 0.0f};
    // Feet per second.
    float speed = 0.0f;
    // Rockets only.
    float acceleration = 0.0f;
    CVector start{0.0f, 0.0f, 0.0f};
    // Unit length.
    CVector direction{0.0f, 0.0f, 0.0f};
    CVector impactPoint{0.0f, 0.0f, 0.0f};
    CVector impactNormal{0.0f, 0.0f, 0.0f};
    int active = 0;
    // The collision part's ground type is the impact surface; its point velocity the velocity a hit
    // actor is given, scaled along the direction.
    SDamageInfo damage;
    // The level breaker at the impact point, -1 for none.
    int breakerIndex = -1;
    bool leavesMark = false;
    // A rocket's trail effect, -1 for none.
    int trailEffect = -1;

    static CModel* rocketModel;
    static CModel* rpgModel;

private:
    // Lets a rocket's trail finish.
    void releaseTrail();
};
