// The character driving its model: the named ranges of its skeleton and the tests on them, animation
// requests with the release of what the last animation started, posing and the head turn after it,
// camera shakes from animation signals, cloth, and one character following another's animation.
#include "anim/character.h"

#include "anim/bonesim.h"
#include "anim/skeletal_animation.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/quaternion.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"

#include <algorithm>

namespace {

// The position in this list is the slot number that isInAniRange takes, so the order is part of
// the code: isJumping asks for slot 4, "jumpAni", and the script's turn test for slot 2,
// "turnAni". A new name belongs at the end, with every 17 raised to match.
const char* const kAniRangeNames[] = {
    "standAni",  "walkAni",  "turnAni",   "dodgeAni",  "jumpAni",   "noGravity",
    "noCollision", "hurtAni", "bigHurtAni", "proneAni", "getupAni", "weaponAni",
    "firingAni", "recoilAni", "aimedAni", "lockedTransAni", "noCodeLookAt",
};
static_assert(sizeof kAniRangeNames / sizeof kAniRangeNames[0] == 17, "one name per range slot");

// The box of a character whose capsule has no height yet.
constexpr float kFallbackBoxHeight = 6.0f;
// Beyond 30 degrees of head turn the head leans into the turn, a tenth of the excess.
constexpr float kBankStartHeading = 0.5235988f;
constexpr float kBankPerHeading = 0.1f;
constexpr int kShakeSignal = 903;
constexpr float kDefaultShakeStrength = 0.1f;
// Length and ramps are the same for every shake; only the strength comes from the animation event.
constexpr float kShakeSeconds = 1.0f;
constexpr float kShakeRampUp = 0.0f;
constexpr float kShakeRampDown = 1.0f;
constexpr int kEventSignal = 0;
constexpr int kClothGroundInBody = 1;

}  // namespace

// Null until something installs a handler, so processAnimationSignal tests it before the call.
void (*CCharacter::sShakeEveryView)(float strength, float duration, float rampUp, float rampDown) = nullptr;

// ---------------------------------------------------------------------------------------------
// Ranges

void CCharacter::findAniRanges()
{
    // The stored numbers index this skeleton's own ranges, so a model with another skeleton needs
    // a new lookup. With no skeleton, or no range of that name, the slot gets -1, which
    // isInAniRange answers with false.
    const CSkeleton* const skeleton = modelInstance.findSkeletonPtr();
    for (int i = 0; i < 17; ++i) {
        aniRange[i] = skeleton != nullptr ? skeleton->findRangeByName(kAniRangeNames[i]) : -1;
    }
}

// Takes a slot of kAniRangeNames, 0 to 16, and does not check it. The model is asked only when it
// has a name and the slot found a range, so -1 never reaches isInRange.
bool CCharacter::isInAniRange(int rangeIndex) const
{
    const int range = aniRange[rangeIndex];
    return modelInstance.getModelName()[0] != '\0' && range >= 0 && modelInstance.isInRange(range, 0);
}

bool CCharacter::isJumping()
{
    return isInAniRange(4);
}

// ---------------------------------------------------------------------------------------------
// Requests

void CCharacter::setAnimation(CAnimInfo& request)
{
    // What the last animation started is released only when the number changes; asking again for
    // the running animation keeps it. The number is recorded before the clamp below, so a negative
    // request is remembered as it came.
    if (request.animation != currentAnimation) {
        releaseTracked(false);
        currentAnimation = request.animation;
    }
    if (request.animation < 0) {
        request.animation = 0;
    }
    // A negative tween time means the caller named none. With entryTweenTime 0.25 a request of -1
    // becomes 0.25; with entryTweenTime -1 it goes to the model still negative. The caller's
    // request is changed in place.
    if (request.tweenTime < 0.0f && entryTweenTime >= 0.0f) {
        request.tweenTime = entryTweenTime;
    }
    // A character without a model has no channels to start.
    if (modelInstance.findSkeletonPtr() != nullptr) {
        modelInstance.setAnimation(request);
    }
}

void CCharacter::setAnimation(int animation, float startFrame, float tweenTime, int slot)
{
    // For animation 5 the release happens here, and the overload called at the end finds 5 already
    // current and releases nothing more.
    if (animation != currentAnimation) {
        releaseTracked(false);
        currentAnimation = animation;
    }
    CAnimInfo request;
    request.animation = std::max(animation, 0);
    request.startFrame = startFrame;
    request.tweenTime = tweenTime;
    request.slot = slot;
    setAnimation(request);
}

void CCharacter::setScriptAnimation(int animation, int arg)
{
    // Recorded before the early return, so the script's choice is kept even when nothing has to
    // start. -1 withdraws the choice without starting anything, and an animation already on
    // channel 0 is not thrown back to its first frame.
    scriptAnimation = animation;
    scriptAnimationArg = arg;
    if (animation == -1 || animation == modelInstance.getChannel(0).animation) {
        return;
    }
    CAnimInfo request;
    request.animation = std::max(animation, 0);
    request.startFrame = 0.0f;
    request.tweenTime = -1.0f;
    request.slot = 0;
    setAnimation(request);
}

void CCharacter::clearPendingAction()
{
    modelInstance.clearChannels(false);
}

// ---------------------------------------------------------------------------------------------
// Posing

void CCharacter::poseModel(float /*dt*/)
{
    if (modelInstance.getModelPtr() != nullptr) {
        modelInstance.poseToAnimation();
    }
}

void CCharacter::refreshBoundingBox()
{
    if (modelInstance.getModelPtr() != nullptr) {
        setBoundingBox(modelInstance.getGoodBoundingBox());
        return;
    }
    const float r = capsuleRadius;
    const float h = capsuleHeight > 0.0f ? capsuleHeight : kFallbackBoxHeight;
    setBoundingBox(CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r)));
}

void CCharacter::posingFinished(float /*dt*/)
{
    // The head turn changes the pose, so it comes before the carried objects are placed and the
    // box is measured.
    applyLookAt();
    positionObjectsIAmCarrying();
    refreshBoundingBox();
}

void CCharacter::onCinematApplied(bool applied)
{
    CCharacterBase::onCinematApplied(applied);
    positionObjectsIAmCarrying();
    refreshBoundingBox();
    // Cloth takes its step from the game's frame time here, or a step of zero seconds when there
    // is no game.
    processClothSim(gGameBase != nullptr ? gGameBase->dT() : 0.0f);
}

void CCharacter::processClothSim(float dt)
{
    const int fidelity = getClothFidelity();
    if (fidelity == 0) {
        return;
    }
    // Tested before the cloth pointer, so a bad fidelity is fatal even for a character without
    // cloth.
    if (fidelity < 0 || fidelity > 3) {
        GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
    }
    if (clothSim == nullptr) {
        return;
    }
    // The transposed matrix turns the world movement into the character's own axes: walking
    // straight ahead gives the same vector whichever way it faces.
    CVector motion = dirMat.transformTransposed(pos - prevPos);
    switch (fidelity) {
    case 1:
        clothSim->process(dt, &modelInstance, &motion, &pos, &dirMat, kClothGroundInBody);
        break;
    case 2:
        clothSim->processSplit(dt, 2, &modelInstance, &motion, &pos, &dirMat, kClothGroundInBody);
        break;
    default:
        clothSim->process(dt, 2, &modelInstance, &motion, &pos, &dirMat, kClothGroundInBody);
        break;
    }
}

void CCharacter::applyLookAt()
{
    // Weight comes first, so a character that never looks at anything needs no head bone.
    if (lookAtWeight <= 0.0f) {
        return;
    }
    if (lookAtHeadBone < 0) {
        GTFO("CCharacter::applyLookAt - never set lookAtHeadBone for actor %s", getName());
    }
    if (lookAtAxes == 0) {
        return;
    }
    const float w = lookAtWeight;
    CEulerAngles angles = quat2euler_L2P(modelInstance.getBoneOrientInParentBoneSpace(lookAtHeadBone));
    const bool turns = (lookAtAxes & 1) != 0;
    if (turns) {
        // Wrapping the difference turns the head the short way. From -3.0 towards 3.0 the plain
        // difference is 6.0; wrapped it is about -0.28, and a weight of 0.5 moves the heading by
        // -0.14.
        angles.heading += w * wrapPi(lookAtHeading - angles.heading);
    }
    if ((lookAtAxes & 2) != 0) {
        angles.pitch += w * wrapPi(lookAtPitch - angles.pitch);
    }
    // The lean follows the wanted heading, not the blended one. Heading 1.0 gives (1.0 - 0.5236) *
    // 0.1, about 0.048, and -1.0 gives the same with a minus; at the threshold it is 0, so the
    // lean starts without a jump. Without the heading bit the goal is a level head.
    if ((lookAtAxes & 4) != 0) {
        float bank = 0.0f;
        if (turns && lookAtHeading > kBankStartHeading) {
            bank = (lookAtHeading - kBankStartHeading) * kBankPerHeading;
        } else if (turns && lookAtHeading < -kBankStartHeading) {
            bank = (lookAtHeading + kBankStartHeading) * kBankPerHeading;
        }
        angles.bank += w * wrapPi(bank - angles.bank);
    }
    modelInstance.setBoneOrientInParentBoneSpace(lookAtHeadBone, euler2quat_L2P(angles));
}

CVector CCharacter::getLookAtPoint()
{
    if (modelInstance.getModelPtr() != nullptr) {
        return getEyeWPos();
    }
    return pos + dirMat.transform(lBoundingBox.center());
}

void CCharacter::processAnimationSignal(const SAnimationEvent* event)
{
    if (event == nullptr || event->kind != kEventSignal || event->dataIndex != kShakeSignal) {
        return;
    }
    float strength = kDefaultShakeStrength;
    event->userData.getFloat("strength", &strength);
    // An event asking for strength 5 shakes at 1, and a negative one at 0.
    strength = std::clamp(strength, 0.0f, 1.0f);
    if (sShakeEveryView != nullptr) {
        sShakeEveryView(strength, kShakeSeconds, kShakeRampUp, kShakeRampDown);
    }
}

// ---------------------------------------------------------------------------------------------
// Following another character's animation

bool CCharacter::startSyncingAnimation(CCharacter* host, const char* animationName, String& err)
{
    CCharacter* const current = syncHost.ptr();
    if (current != nullptr && current != host) {
        err = "Already involved in sync animation";
        return false;
    }
    disableCharacterCollision(true);

    const CSkeleton* const mine = modelInstance.findSkeletonPtr();
    // The same name can have a different index in each skeleton, so both sides look it up for
    // themselves.
    const int index = mine != nullptr ? mine->findAnimationByName(animationName) : -1;
    if (index < 0) {
        err.printf("'%s' doesn't have animation %s", getName(), animationName);
        return false;
    }
    // A null host is refused as a host without the animation.
    const CSkeleton* const theirs = host != nullptr ? host->modelInstance.findSkeletonPtr() : nullptr;
    const int hostIndex = theirs != nullptr ? theirs->findAnimationByName(animationName) : -1;
    if (hostIndex < 0) {
        err.printf("%s doesn't have animation %s", host != nullptr ? host->getName() : "(null)", animationName);
        return false;
    }
    const int frames = mine->getAnimation(index).getFrameCount();
    const int hostFrames = theirs->getAnimation(hostIndex).getFrameCount();
    // Both must have equally many frames, or one would finish before the other.
    if (frames != hostFrames) {
        err.printf("Frame count mismatch (%d vs %d)", frames, hostFrames);
        return false;
    }

    // If the animation is already on channel 0 it is left running rather than restarted.
    if (modelInstance.getChannel(0).animation != index) {
        setAnimation(index, 0.0f, -1.0f, 0);
        scriptAnimation = -1;
    }
    // Linking again to the same host keeps the priority saved the first time; saving now would
    // keep the host's priority + 1 for good.
    if (current != host) {
        savedProcessPriority = processPriority;
    }
    syncHost = host;
    host->syncGuest = this;
    processPriority = host->processPriority + 1;
    return true;
}

void CCharacter::stopSyncingAnimation()
{
    // An empty link means there is nothing to undo; a link whose host has gone still holds this
    // character's own priority.
    if (syncHost.isEmpty()) {
        return;
    }
    CCharacter* const host = syncHost.ptr();
    // A later guest may have taken this host over; its link must not be cleared.
    if (host != nullptr && host->syncGuest.ptr() == this) {
        host->syncGuest = nullptr;
    }
    syncHost = nullptr;
    processPriority = savedProcessPriority;
    // Pitch and bank are dropped and the heading kept, so the character stands upright after the
    // shared animation.
    const CEulerAngles level(0.0f, orient.heading, 0.0f);
    setPosEulerAngles(nullptr, &level);
}
