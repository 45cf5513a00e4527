/*
 * Takes a character through damage, death and respawn, and runs the timers that pace them. When
 * hit points run out, shouldIDieNow moves the dead state from 0 to 1, and a later call moves it to
 * 2 once deathDelay has run out. updateTimers counts that delay down, so both must keep being
 * called for a delayed death to finish. spawn runs init first and then sets its own values for hit
 * points, events and collision on top.
 */
#include "anim/character.h"

#include "anim/character_info.h"
#include "anim/softbody.h"
#include "entity/damage_info.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"

namespace {

constexpr float kHurtSeconds = 2.0f;
constexpr float kHeroDeathDelay = 0.5f;

bool isHeroCharacter(const CActor* actor)
{
    return gGameBase != nullptr && gGameBase->isHero(actor);
}

// Stops at exactly 0 instead of going negative: 0.3 less a step of 0.5 gives 0.
float countDown(float value, float dt)
{
    const float left = value - dt;
    return left > 0.0f ? left : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Damage and death

bool CCharacter::getHurt(SDamageInfo& damage)
{
    if (invulnerableFlag != 0) {
        // The caller's record is emptied too, so code reading it afterwards sees no damage.
        damage.strength = 0.0f;
        damage.continuousStrength = 0.0f;
        damage.damageType = eDamageNone;
        return false;
    }
    // One attack hurts a character once, however many of its shapes it touches.
    if (!CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        // Only the one-off strength is dropped; continuousStrength still reaches CActor::getHurt.
        damage.strength = 0.0f;
    }
    if (!CActor::getHurt(damage)) {
        return false;
    }
    hurtTimer = kHurtSeconds;
    // A hurt character drops out of any shared animation, whichever side of it it was on.
    CCharacter* const host = syncHost.ptr();
    // Whichever side was hurt, the host gets setScriptAnimation and the guest gets
    // stopSyncingAnimation.
    CCharacter* const guest = syncGuest.ptr();
    if (host != nullptr) {
        host->setScriptAnimation(-1, 0);
        stopSyncingAnimation();
    } else if (guest != nullptr) {
        guest->stopSyncingAnimation();
        setScriptAnimation(-1, 0);
    }
    if (damage.damageType == eDamageCrush) {
        if (gGameBase != nullptr) {
            gGameBase->enableActor(this, false);
        }
        damage.attackLevel = eAttackLevelLight;
    }
    return true;
}

// Returns true only on the call that starts the death. Later calls return false, even the one that
// moves the state to 2.
bool CCharacter::shouldIDieNow()
{
    if (getDeadState() == 2 || hitPoints > 0.0f) {
        return false;
    }
    if (deadState == 0) {
        dieNow();
        if (isHeroCharacter(this)) {
            deathDelay = kHeroDeathDelay;
        }
        setDeadState(1);
        return true;
    }
    if (deathDelay <= 0.0f) {
        setDeadState(2);
    }
    return false;
}

void CCharacter::dieNow()
{
    hitPoints = 0.0f;
    callEventCommandPassingThis(deathEvent);
}

// ---------------------------------------------------------------------------------------------
// Respawn

bool CCharacter::canSpawn()
{
    return spawnType != 0 && !isHeroCharacter(this);
}

void CCharacter::spawn(const CVector& /*pos*/, const CEulerAngles& /*angles*/)
{
    if (attachParent != nullptr) {
        attachParent->attachActor(this);
    }
    init();
    // Repairs the actor's side of each carry: an item with no carrier is linked again, and one
    // that names another carrier is fatal.
    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* const carried = carryHands[hand].actor.ptr();
        if (carried == nullptr) {
            continue;
        }
        CActor* const carrier = carried->whoIsCarryingMe();
        if (carrier == nullptr) {
            carried->startBeingCarried(this);
        } else if (carrier != this) {
            GTFO("%s is carrying %s, but %s thinks it is being carried by %s", getName(), carried->getName(),
                 carried->getName(), carrier->getName());
        }
    }
    CStrList warnings;
    verifyCapsuleSetup(warnings);
    refreshBoundingBox();

    randomFactor = 1.0f;
    invulnerableFlag = 0;
    lookAroundEnabled = true;
    // Off and on again: the ignore list is rebuilt from whoever overlaps the character now.
    disableCharacterCollision(true);
    disableCharacterCollision(false);

    deathEvent.setFunctionAddress(0);
    spawnType = 1;
    if (softBodySim != nullptr) {
        softBodySim->stopSBS();
    }
    hitPoints = maxHitPoints;

    setAnimation(getAni(0), 0.0f, -1.0f, 0);
    if (charInfoVariant != nullptr) {
        // The error text is dropped, so a variant that can't be set up does not stop the spawn.
        DynamicString ignored;
        CCharacterInfo::setupVariantModelInstance(charInfoVariant, &modelInstance, ignored);
    }
}

void CCharacter::unspawn()
{
    if (gGameBase != nullptr) {
        gGameBase->enableActor(this, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Timers

void CCharacter::updateTimers(float dt)
{
    hurtTimer = countDown(hurtTimer, dt);
    for (float& timer : countdowns) {
        timer = countDown(timer, dt);
    }
    softBodyHitCooldown = countDown(softBodyHitCooldown, dt);
    // Values of -1 or less mean the timer is off. Without this test countDown would turn -1 into
    // 0.
    if (scriptWalkTimer > -1.0f) {
        scriptWalkTimer = countDown(scriptWalkTimer, dt);
    }
    const bool resting = softBodySim == nullptr || softBodySim->isSBSAtRest();
    // The delay stands still until the soft body, if there is one, has come to rest.
    if (deadState == 1 && resting) {
        deathDelay = countDown(deathDelay, dt);
    }
}
