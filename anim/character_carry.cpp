/*
 * Links carried actors to hand slots, keeps them placed at the model's hand tags, passes fire
 * commands to weapons and puts a character on a camera path. The slot and the actor both record a
 * carry, so pickups and drops tell the actor through startBeingCarried or stopBeingCarried as well
 * as changing the slot. Slots hold handles, and heldActor resets one that no longer resolves. The
 * tag name stored at pickup is what later positioning looks up.
 */
#include "anim/character.h"

#include "entity/camera_path_actor.h"
#include "foundation/core/fatal.h"
#include "game/game_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kMinSplineSpeed = 0.5f;
constexpr float kMaxSplineSpeed = 5.0f;
// Walk mode that tells the follower to leave its path.
constexpr int kWalkModeStopFollowing = 4;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Carrying

void CCharacter::pickupObjectNow(int hand, CActor* actor)
{
    if (hand < 0 || hand >= carryHandCount) {
        GTFO("CCharacter::pickupObjectNow - invalid hand index");
    }
    if (actor == nullptr) {
        return;
    }
    // The old item goes before the part test, so a pickup refused there still leaves the hand
    // empty.
    dropObjectNow(hand, nullptr);
    SCarryHand& carry = carryHands[hand];
    // A hand whose part is hidden is not there to hold anything.
    if (carry.partIndex >= 0 && !modelInstance.getPartStatus(carry.partIndex)) {
        return;
    }
    snprintf(carry.tagName, sizeof carry.tagName, "%s", actor->getTagNameForCarryHand(hand));
    actor->startBeingCarried(this);
    carry.actor = actor;
    if (isEnabled() && !actor->isEnabled() && gGameBase != nullptr) {
        gGameBase->enableActor(actor, true);
    }
    // Needs the tag name and the actor already in the slot, as positioning reads both from there.
    positionObjectsIAmCarrying();
    computePickup(hand);
}

CActor* CCharacter::heldActor(int hand)
{
    if (hand < 0 || hand >= carryHandCount) {
        return nullptr;
    }
    SCarryHand& carry = carryHands[hand];
    CActor* const actor = carry.actor.ptr();
    if (actor == nullptr) {
        carry.actor = HActor();
    }
    return actor;
}

// Rotates localVelocity out of the character's space by dirMat. Null is passed on as null, so the
// actor can tell no velocity from a zero one.
void CCharacter::dropObjectNow(int hand, CVector* localVelocity)
{
    CActor* const actor = heldActor(hand);
    if (actor == nullptr) {
        return;
    }
    // Must come before the slot is cleared, because the weapon is found through its slot.
    stopFiring();
    CVector worldVelocity;
    if (localVelocity != nullptr) {
        worldVelocity = dirMat.transform(*localVelocity);
    }
    actor->stopBeingCarried(localVelocity != nullptr ? &worldVelocity : nullptr);
    carryHands[hand].actor = HActor();
}

// Takes velocity as given, without the rotation dropObjectNow applies, and goes on after a match,
// so an actor in two hands is freed from both.
void CCharacter::stopCarryingItem(CActor* actor, CVector* velocity)
{
    for (int hand = 0; hand < carryHandCount; ++hand) {
        if (actor != nullptr && carryHands[hand].actor.ptr() == actor) {
            actor->stopBeingCarried(velocity);
            carryHands[hand].actor = HActor();
        }
    }
}

void CCharacter::positionObjectsIAmCarrying()
{
    for (int hand = 0; hand < carryHandCount; ++hand) {
        positionOneObjectIAmCarrying(hand);
    }
}

void CCharacter::positionOneObjectIAmCarrying(int hand)
{
    CActor* const actor = heldActor(hand);
    if (actor == nullptr) {
        return;
    }
    // In the hand as it is drawn: a scaled model draws its hand further out.
    CXForm tagToOwner;
    if (!modelInstance.getTagToOwnerMatrix(carryHands[hand].tagName, &tagToOwner)) {
        return;
    }
    actor->setPosObjectToWorld(tagToOwner * getLocalToWorld());
}

// ---------------------------------------------------------------------------------------------
// Weapons and movement

bool CCharacter::fireWeapon(CActor* weapon)
{
    CWeapon* const asWeapon = static_cast<CWeapon*>(CEntity::cast(weapon, CWeapon::registryEntry.nameHash));
    return asWeapon != nullptr && asWeapon->fire();
}

void CCharacter::stopFiring()
{
    if (carryHandCount <= 0) {
        return;
    }
    CEntity* const held = carryHands[0].actor.ptr();
    CWeapon* const weapon = static_cast<CWeapon*>(CEntity::cast(held, CWeapon::registryEntry.nameHash));
    if (weapon != nullptr) {
        weapon->stopFiring();
    }
}

float CCharacter::getMovementPct()
{
    // Height is left out. Inputs x 0.3 and z 0.4 give 0.5, while 3 and 4 give 5, which is clamped
    // to 1.
    const float horizontal = std::sqrt(moveInput.x * moveInput.x + moveInput.z * moveInput.z);
    return std::clamp(horizontal, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Paths

bool CCharacter::setFollowSplineInfo(const SScriptWalkInfo& info, bool shouldWalk)
{
    if (info.destActor == nullptr) {
        followSpline = nullptr;
        walkMode = kWalkModeStopFollowing;
        return true;
    }
    CCameraPathActor* const path =
        static_cast<CCameraPathActor*>(CEntity::cast(info.destActor, CCameraPathActor::registryEntry.nameHash));
    if (path == nullptr) {
        // A destination of the wrong type clears the path but leaves walkMode, speed and event as
        // they were.
        followSpline = nullptr;
        return false;
    }
    followSpline = path;
    // The speed arrives in atDestTol: 0.2 becomes 0.5 and 12 becomes 5.
    splineSpeed = std::clamp(info.atDestTol, kMinSplineSpeed, kMaxSplineSpeed);
    splineEvent = info.eventFunction;
    walkMode = shouldWalk ? 1 : 2;
    CCameraPathActor::CameraPathSKey start;
    path->wEval(0.0f, &start);
    // The character jumps to the path's start, parameter 0, and keeps its facing.
    warpTo(start.Position, dirMat);
    return true;
}
