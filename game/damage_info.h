// The damage record passed to every actor's getHurt: what hit, how hard, from where, and the
// collision that carried it.
#pragma once

#include "collision/collision_info.h"
#include "foundation/math/vector.h"

class CActor;

enum EDamageType {
    eDamageNone = 0,
    eDamageSilent = 1,
    eDeathCrushed = 2,
    eDeathFallApart = 3,
    eDeathElectrocute = 4,
    eDamageGeneric = 100,
    eDamageBullet = 101,
    eDamageFire = 102,
    eDamageExplosion = 103,
    eDamageCrush = 104,
    eDamagePhysics = 105,
    eDamageBlunt = 106,
    eDamageConcussion = 107,
    eDamageSlam = 108,
    eDamageRegen = 109,
    eDamageWaggle = 110,
    eDamageSlash = 111,
    eDamageBash = 112,
    eDamageThrust = 113,
};

enum EAttackLevel {
    eAttackLevelLight = 0,
    eAttackLevelHeavy = 1,
    eAttackLevelUnblockable = 2,
};

enum EAmmoType {
    eAmmoNone = -1,
    eAmmoGeneric = 0,
    eAmmoM16 = 1,
    eAmmoAK47 = 2,
    eAmmoM249 = 3,
    eAmmo9mm = 4,
    eAmmoAT4 = 5,
    eAmmoRPG = 6,
    eAmmoTurret = 7,
    eAmmoBuckShot = 8,
    eAmmoSniper = 9,
    eAmmoGrenade = 10,
};

struct SDamageInfo {
    SDamageInfo() { reset(); }

    // A fresh attack id, generic damage, every other field zero.
    void reset();
    static int getNextAttackId();

    // Where the damage lands and which way it pushes: the collision's contact point and normal.
    CVector& position() { return collision.point; }
    CVector& direction() { return collision.normal; }

    int attackId;
    EDamageType damageType;
    EAttackLevel attackLevel;
    EAmmoType ammoType;
    float strength;
    float continuousStrength;
    CVector wSourceOfDamage;
    CActor* weapon;
    // The attacking actor; null for damage from the environment.
    CActor* whoFired;
    SCollisionNotify collision;
    bool convertToCollision;
    bool stopAtFirstActor;
    float impulseForce;
    float impulseUpAngle;
    bool handled;
};
