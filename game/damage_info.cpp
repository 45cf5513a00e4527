#include "game/damage_info.h"

namespace {

int s_lastAttackId = 0;

}  // namespace

int SDamageInfo::getNextAttackId()
{
    return ++s_lastAttackId;
}

void SDamageInfo::reset()
{
    attackId = getNextAttackId();
    damageType = eDamageGeneric;
    attackLevel = eAttackLevelLight;
    ammoType = eAmmoGeneric;
    strength = 0.0f;
    continuousStrength = 0.0f;
    wSourceOfDamage = kZeroVector;
    weapon = nullptr;
    whoFired = nullptr;
    collision.reset();
    convertToCollision = false;
    stopAtFirstActor = false;
    impulseForce = 0.0f;
    impulseUpAngle = 0.0f;
    handled = false;
}
