// The combat-effect manager: fixed pools of expanding explosions, grenades, shell casings, bullets
// and rockets, advanced once a frame; the impact helpers the projectiles call; and the script
// functions through which level scripts set off explosions. Only explosions are ever started (from
// scripts); the projectile pools are reset, processed and drawn but nothing launches into them. An
// explosion is a damage front: a sphere growing from its centre to its radius at its speed, handing
// damage to what it sweeps over through the level's radius damage.
#pragma once

#include "foundation/math/vector.h"
#include "world/projectile.h"

class CCollisionInfo;
class CDisplayList;
class CStrList;
struct SDamageInfo;

class CExplosion {
public:
    static constexpr float kDefaultSpeed = 999.0f;
    static constexpr float kImpulse = 1500.0f;
    // The weight whose inverse mass a target sees in the blast.
    static constexpr float kBlastLbs = 200.0f;

    // The idle record: everything zero, the default speed and a fresh attack id.
    void reset();
    // Grows the front by the frame and hurts what it newly reaches; a complete front lingers one
    // more duration without effect.
    void process(float dt);

    CVector position{0.0f, 0.0f, 0.0f};
    float damage = 0.0f;
    float radius = 0.0f;
    float previousRadius = 0.0f;
    float currentRadius = 0.0f;
    // Feet per second.
    float speed = kDefaultSpeed;
    float impulse = 0.0f;
    // Idle at 0.
    float timeToLive = 0.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    // One per explosion, so a target is hurt once by it.
    int attackId = 0;
};

// The sound event an impact would play.
struct SImpactSfx {
    char name[32];
};

// Where and which way impact debris would fly.
struct SDebrisFx {
    CVector origin;
    CVector direction;
};

// One instance, gFire, owns the pools below.
class CFire {
public:
    static constexpr int kMaxExplosions = 10;
    static constexpr int kMaxGrenades = 10;
    static constexpr int kMaxShells = 50;
    static constexpr int kMaxBullets = 100;
    static constexpr int kMaxPhysProjectiles = 4;
    // Debris leaves the surface this far out, within this angle (15 degrees) of its normal.
    static constexpr float kDebrisOffset = 0.1f;
    static constexpr float kDebrisSpread = 0.2617994f;
    // The chance that an impact not marked always makes its sound.
    static constexpr float kImpactSfxChance = 0.7f;

    // Every pool back to idle and every ring to its start.
    void reset();
    // A level is going: the grenades still alive end.
    void freeMemory();
    // The projectiles' assets; none yet, so always true.
    bool cache(CStrList& errors, CStrList& warnings);
    void releaseAssets() {}
    // Explosions, shells, active bullets, then the live grenades, whose positions are gathered anew.
    void process(float dt);
    // The active bullets' nodes.
    void addToDisplayList(CDisplayList& list);

    // Fills the next slot of the explosion ring. A radius of 0 or less becomes 1; a speed of 0 or
    // less makes no explosion, yet the ring still moves on, so the eleventh overwrites the first.
    void createExplosion(const CVector& pos, float radius, float damage, float speed);

    // The sound event name ("fire/bullet_me" for surface 5) an impact on the surface plays: false
    // when the surface has no impact sound or, unless always, when the 0.7 draw says no. The name
    // is formed, not played.
    bool playImpactSfx(const CVector& pos, int surface, bool always, SImpactSfx* formed = nullptr);
    // The debris of an impact: its origin off the surface and a direction near the normal. It is
    // computed, not started.
    SDebrisFx startDebrisFx(const CVector& pos, const CVector& normal, int surface, int ammoType);
};

extern CFire gFire;

// The script functions' targets: the first sets off gFire's explosion.
void createExplosion(CVector pos, float radius, float damage, float speed);
// An instant blast with no front and no slot: the rooms around it are woken, and everything in the
// radius but the heroes takes an unblockable hit.
void createInvisibleExplosion(CVector pos, float radius, float damageToNPC);
// Refuses a target the front already swept in an earlier frame; gives the others an impact velocity
// away from the centre at the front's speed. Accepts everything without an explosion.
bool explosionDamageCallback(CCollisionInfo* query, SDamageInfo* damage, void* explosion);

// "void createExplosion(vector pos, float radius, float damageStrength, float speed = 999.0)" and
// "void createInvisibleExplosion(vector pos, float radius, float damageToNPC)".
class FireGlobals {
public:
    static void initClass();
};

// The pools, fixed at start-up. Nothing in play fills a projectile slot; tests fill them directly.
extern CExplosion explosionList[CFire::kMaxExplosions];
extern int nextExplosion;
extern CGrenade grenadeList[CFire::kMaxGrenades];
extern int grenadeCount;
// The positions of the grenades alive this frame.
extern CVector gGrenadePos[CFire::kMaxGrenades];
extern int gGrenadeCount;
extern CShell shellList[CFire::kMaxShells];
extern int nextShell;
extern CBullet bulletList[CFire::kMaxBullets];
extern int nextBullet;
extern void* physProjectileList[CFire::kMaxPhysProjectiles];
extern int nextPhysProjectile;
