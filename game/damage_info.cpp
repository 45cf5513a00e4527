#include "game/damage_info.h"

#include "sdk/types.h"

namespace {

u32 s_lastAttackId = 0;

}  // namespace

int SDamageInfo::getNextAttackId()
{
    // Counted unsigned so the wrap is defined; 0 means no attack and is never handed out.
    ++s_lastAttackId;
    if (s_lastAttackId == 0) {
        s_lastAttackId = 1;
    }
    return static_cast<int>(s_lastAttackId);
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
