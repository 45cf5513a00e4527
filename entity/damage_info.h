// The damage record passed to every actor's getHurt: what hit, how hard, from where, and the
// collision that carried it.
#pragma once

#include "collision/collision_info.h"
#include "foundation/core/address.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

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
    // Never 0, which means no attack: past the largest id the count starts again at 1.
    static int getNextAttackId();
    // Exports the script class "SDamageInfo" with its enums' names and its script-visible members.
    static void initClass();
    // A script fills the record: it must lie where the script may write, and the actors it names
    // (weapon, who fired, the collision's two) must be live ones or none.
    static bool isLiveObject(const SDamageInfo* info);
    // Whether the fields a script wrote are what the game reads them as: each enum word a value of its
    // enum, each number finite. False after raising the script exception that names the native, the
    // field and the value ("DamageWorld - damageType 77 is not an EDamageType").
    static bool checkScriptFields(const SDamageInfo& info, const char* native);

    // The last attack id handed out.
    static u32 nextAttackId;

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
    // Scripts read and write these two in place.
    CPointer32<CActor> weapon;
    // The attacking actor; null for damage from the environment.
    CPointer32<CActor> whoFired;
    SCollisionNotify collision;
    bool convertToCollision;
    bool stopAtFirstActor;
    bool handled;
    float impulseForce;
    float impulseUpAngle;
};

// The enums the damage record uses, with their values, for level scripts.
class GamesysGlobals {
public:
    static void initClass() { initClass_IMPL(); }
    static void initClass_IMPL();
};
