/*
 * Runs the explosions and steps the projectile pools once a frame. A script call goes through a
 * proxy that unpacks the script frame, then either fills a slot of explosionList, whose front
 * process() widens over the following frames, or strikes at once without a slot. Damage from both
 * goes through damageSphere, which hands a sphere query and a filled SDamageInfo to
 * gPortalSet.damageWorld; for slot explosions explosionDamageCallback refuses or accepts a hit.
 * The pools are global arrays, not members of CFire, so its methods share state with anyone who
 * reaches the arrays directly.
 */
#include "world/fire.h"

#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "game/game_base.h"
#include "physics/physics.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "world/portal_set.h"

#include <algorithm>
#include <cstdio>
#include <new>

CExplosion explosionList[CFire::kMaxExplosions];
int nextExplosion = 0;
CGrenade grenadeList[CFire::kMaxGrenades];
int grenadeCount = 0;
CVector gGrenadePos[CFire::kMaxGrenades];
int gGrenadeCount = 0;
CShell shellList[CFire::kMaxShells];
int nextShell = 0;
CBullet bulletList[CFire::kMaxBullets];
int nextBullet = 0;
void* physProjectileList[CFire::kMaxPhysProjectiles];

CFire gFire;
int nextPhysProjectile = 0;

namespace {

// The purpose by which actors answer a blast's sphere.
constexpr int kBlastPurpose = 2;
constexpr float kInvisibleBlastLbs = 250.0f;
constexpr float kInvisibleBlastImpulse = 300.0f;
const CVector kInvisibleBlastVelocity(20.0f, 30.0f, 20.0f);

// The two-letter sound suffix of an impact surface; null for a surface with none.
const char* impactSfxSuffix(int surface)
{
    // Several surface codes share a suffix: 5, 18 and 20 all give "me". A code not listed makes
    // playImpactSfx return false before it draws a random number.
    switch (surface) {
    case 0:
    case 2:
        return "co";
    case 3:
        return "dt";
    case 5:
    case 18:
    case 20:
        return "me";
    case 7:
        return "wo";
    case 12:
        return "gl";
    case 16:
        return "fl";
    case 22:
        return "cr";
    case 23:
    case 24:
        return "ta";
    default:
        return nullptr;
    }
}

// A blast's sphere on the scratch stack. damageWorld gives its tests their own results, so the
// query itself keeps none.
void damageSphere(const CVector& centre, float radius, const SDamageInfo& damage, CPortalSet::DamageWorldFilter filter,
                  void* user, bool ignoreHeroes)
{
    CCollisionInfo* const query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(query, __FILE__, __LINE__);
    query->setupSphere(centre, radius);
    query->purpose = kBlastPurpose;
    // The heroes go on the query's own ignore list, so leaving them out needs no filter. A hero
    // index may have no actor, hence the test.
    if (ignoreHeroes) {
        for (int i = 0; i < gHeroCount; ++i) {
            if (CActor* const hero = CGameBase::getHeroActor(i)) {
                query->ignoreActor(hero);
            }
        }
    }
    gPortalSet.damageWorld(*query, damage, filter, user);
}

void createExplosionProxy(void* frame)
{
    // The offsets follow the argument order of the script signature: the vector fills bytes 0 to
    // 11, then each float takes 4, so radius is at 12, damage at 16 and speed at 20. A change to
    // the signature in initClass needs the same change here.
    createExplosion(frameVector(frame, 0), frameFloat(frame, 12), frameFloat(frame, 16), frameFloat(frame, 20));
}

void createInvisibleExplosionProxy(void* frame)
{
    createInvisibleExplosion(frameVector(frame, 0), frameFloat(frame, 12), frameFloat(frame, 16));
}

}  // namespace

void CExplosion::reset()
{
    *this = CExplosion();
    // Drawn after the assignment, which has just put the id back to 0.
    attackId = SDamageInfo::getNextAttackId();
}

void CExplosion::process(float dt)
{
    timeToLive = std::max(timeToLive - dt, 0.0f);
    // The clamp above makes the exact comparison with 0 work. The duration test keeps the radius
    // calculation below from dividing by 0.
    if (timeToLive == 0.0f || duration <= 0.0f) {
        return;
    }
    // Read before elapsed moves on, so the frame that brings the front to its full radius still
    // deals damage. Radius 10 at speed 20 lasts 0.5; steps of 0.125 give radii 2.5, 5, 7.5 and 10,
    // and later frames stop before the damage.
    const bool expanding = elapsed < duration;
    elapsed = std::min(elapsed + dt, duration);
    previousRadius = currentRadius;
    currentRadius = radius * elapsed / duration;
    if (!expanding) {
        return;
    }
    SDamageInfo blast;
    blast.attackId = attackId;
    blast.damageType = eDamageExplosion;
    blast.attackLevel = eAttackLevelLight;
    blast.strength = damage;
    blast.wSourceOfDamage = position;
    blast.impulseForce = impulse;
    blast.collision.otherInvMass = 1.0f / CPhysics::convertLbsToMass(kBlastLbs);
    blast.convertToCollision = true;
    damageSphere(position, currentRadius, blast, explosionDamageCallback, this, false);
}

// Measures from the blast's centre to the last point the query found, or to the point in the
// damage record when the query has no result. With previousRadius 2.5 and currentRadius 5, a point
// 2 away is refused and one 4 away is accepted.
bool explosionDamageCallback(CCollisionInfo* query, SDamageInfo* damage, void* user)
{
    const CExplosion* const explosion = static_cast<const CExplosion*>(user);
    if (explosion == nullptr) {
        return true;
    }
    const int count = query->getResultCount();
    const CVector point = count > 0 ? query->getResult(count - 1)->point : damage->collision.point;
    CVector away = point - damage->wSourceOfDamage;
    if (away.length() < explosion->previousRadius) {
        return false;
    }
    // A point exactly at the centre has no direction; it keeps the zero vector and so gets a zero
    // velocity.
    if (away.lengthSq() > 0.0f) {
        away.normalize();
    }
    damage->collision.otherPointVelocity = away * explosion->speed;
    return true;
}

void CFire::createExplosion(const CVector& pos, float radius, float damage, float speed)
{
    if (radius <= 0.0f) {
        radius = 1.0f;
    }
    CExplosion& slot = explosionList[nextExplosion];
    // The duration is the time the front needs to cover the radius; it is positive because both
    // values are above 0 here. An explosion still running in this slot is replaced.
    if (speed > 0.0f) {
        slot.reset();
        slot.position = pos;
        slot.damage = damage;
        slot.radius = radius;
        slot.speed = speed;
        slot.impulse = CExplosion::kImpulse;
        slot.duration = radius / speed;
        slot.timeToLive = 2.0f * slot.duration;
    }
    nextExplosion = (nextExplosion + 1) % kMaxExplosions;
}

void createExplosion(CVector pos, float radius, float damage, float speed)
{
    gFire.createExplosion(pos, radius, damage, speed);
}

void createInvisibleExplosion(CVector pos, float radius, float damageToNPC)
{
    // The distances are cleared and measured from the blast before the damage query runs, and they
    // stay that way on return.
    gPortalSet.resetSimDistances();
    gPortalSet.updateSimDistancesFromPoint(pos);
    SDamageInfo blast;
    blast.damageType = eDamageExplosion;
    blast.attackLevel = eAttackLevelUnblockable;
    blast.strength = damageToNPC;
    blast.wSourceOfDamage = pos;
    blast.collision.otherPointVelocity = kInvisibleBlastVelocity;
    blast.collision.otherInvMass = 1.0f / CPhysics::convertLbsToMass(kInvisibleBlastLbs);
    blast.impulseForce = kInvisibleBlastImpulse;
    // One sphere at full radius does the whole job, so there is no earlier front to compare with
    // and no filter.
    damageSphere(pos, radius, blast, nullptr, nullptr, true);
}

void CFire::reset()
{
    for (CExplosion& explosion : explosionList) {
        explosion.reset();
    }
    nextExplosion = 0;
    for (CShell& shell : shellList) {
        // The qualified call runs the base class's reset, even if CShell has one of its own.
        shell.CRovuvParticle::reset();
    }
    nextShell = 0;
    for (CGrenade& grenade : grenadeList) {
        grenade.reset();
    }
    grenadeCount = 0;
    for (CBullet& bullet : bulletList) {
        bullet.reset();
    }
    nextBullet = 0;
    for (void*& slot : physProjectileList) {
        slot = nullptr;
    }
    nextPhysProjectile = 0;
}

void CFire::freeMemory()
{
    // Idle grenades are skipped; the ring positions and the other pools stay as they are.
    for (CGrenade& grenade : grenadeList) {
        if (grenade.life > 0.0f) {
            grenade.reset();
        }
    }
}

bool CFire::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    CBullet::cache();
    CGrenade::cache();
    CShell::cache();
    return true;
}

void CFire::process(float dt)
{
    for (CExplosion& explosion : explosionList) {
        explosion.process(dt);
    }
    for (CShell& shell : shellList) {
        shell.process(dt);
    }
    for (CBullet& bullet : bulletList) {
        if (bullet.active != 0) {
            bullet.process(dt);
        }
    }
    // The positions are packed, so an index in gGrenadePos is not a slot of grenadeList. Life is
    // tested before the step, so a grenade that ends during it is still listed this frame.
    gGrenadeCount = 0;
    for (CGrenade& grenade : grenadeList) {
        if (grenade.life > 0.0f) {
            grenade.process(dt);
            gGrenadePos[gGrenadeCount++] = grenade.position;
        }
    }
}

void CFire::addToDisplayList(CDisplayList& list)
{
    for (CBullet& bullet : bulletList) {
        if (bullet.active != 0) {
            bullet.addToDisplayList(list);
        }
    }
}

bool CFire::playImpactSfx(const CVector& /*pos*/, int surface, bool always, SImpactSfx* formed)
{
    const char* const suffix = impactSfxSuffix(surface);
    if (suffix == nullptr) {
        return false;
    }
    // The draw is made only when the surface has a sound and the sound is not forced, so other
    // calls leave the random sequence alone. When the result is false, formed is not written.
    if (!always && randomUnit() >= kImpactSfxChance) {
        return false;
    }
    // The sound layer has no positional impact sounds yet: the name is the whole result.
    if (formed != nullptr) {
        snprintf(formed->name, sizeof formed->name, "%s_%s", "fire/bullet", suffix);
    }
    return true;
}

SDebrisFx CFire::startDebrisFx(const CVector& pos, const CVector& normal, int /*surface*/, int /*ammoType*/)
{
    // Which effect each surface and ammunition would start is not chosen yet; the placement is.
    SDebrisFx debris;
    // The normal has to be of unit length for the offset to hold: an impact at height 2 on a floor
    // with normal (0, 1, 0) starts its debris at height 2.1.
    debris.origin = pos + normal * kDebrisOffset;
    debris.direction = perturbVector(normal, kDebrisSpread);
    return debris;
}

void FireGlobals::initClass()
{
    // The default speed is text inside the signature, so it has to be kept equal to
    // CExplosion::kDefaultSpeed by hand.
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void createExplosion(vector pos, float radius, float damageStrength, float speed = 999.0)",
        createExplosionProxy);
    TalvoVirtualMachine::exportNativeFunction(
        nullptr, "void createInvisibleExplosion(vector pos, float radius, float damageToNPC)",
        createInvisibleExplosionProxy);
}
