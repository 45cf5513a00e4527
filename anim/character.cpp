/*
 * Ties a character's definition, model, physics body, carried objects, voice and scripted walks
 * together over its life. The constructor sets defaults, and setup() resolves the definition
 * before caching the model, sizing the capsule and building the body, then ends with init(), which
 * resets the per-life state. In each frame processAutonomy() clears the movement accumulators,
 * process() resolves collision, turns and poses, and processPresentation() finishes the pose and
 * runs the voice. Text reading and writing cover the carry hands and the variant name, and the
 * save state adds hit points for heroes.
 */
#include "anim/character.h"

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/character_info_variant.h"
#include "anim/deformable_model.h"
#include "anim/skeleton.h"
#include "anim/softbody.h"
#include "effects/particle_fx.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/big_endian.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_writer.h"
#include "game/game_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Bounds and rate for the time limit queueScriptWalkInfo() gives a scripted walk; the limit grows
// with distance only between 20 units (10 seconds) and 120 units (60 seconds).
constexpr float kMinWalkSeconds = 10.0f;
constexpr float kMaxWalkSeconds = 60.0f;
constexpr float kWalkSecondsPerFoot = 0.5f;
constexpr float kMinModelScale = 0.1f;
constexpr float kMaxModelScale = 10.0f;
constexpr float kStoppedProcessRadius = 250.0f;
const char* const kRandomVariantName = "Random";

const char* const kDeathDeclaration = "void <actor>_onDeath(@CCharacter character)";
const char* const kRallyNameDeclaration = "void <actor>_reachedRallyPoint(@CCharacter character, String destName)";
const char* const kRallyPointDeclaration = "void <actor>_reachedRallyPoint(@CCharacter character, @CPathPoint point)";
const char* const kCompletedAttackDeclaration = "void <actor>_completedAttack(@CCharacter character)";
const char* const kRequestDialogDeclaration =
    "void <actor>_requestDialogEvent(@CCharacter converser, @CCharacter conversee)";

// The factor nothing reads; drawn so the shared generator advances as the game expects.
float drawRandomFactor()
{
    return fRand(0.8f, 1.0f);
}

}  // namespace

int CCharacter::fileVersion = 1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CCharacterBase::registryEntry, sizeof(CCharacter));
CCharacter::SViewHooks CCharacter::sViewHooks = {nullptr, nullptr};

// ---------------------------------------------------------------------------------------------
// Construction and per-life state

CCharacter::CCharacter()
    : deathEvent(kDeathDeclaration, 4),
      rallyPointNameEvent(kRallyNameDeclaration, 8),
      rallyPointEvent(kRallyPointDeclaration, 8),
      completedAttackEvent(kCompletedAttackDeclaration, 4),
      requestDialogEvent(kRequestDialogDeclaration, 8)
{
    charInfoVariantName = kRandomVariantName;
    // A script's setDeathEvent binds it by address: a failure names the event.
    deathEvent.setEventName("deathEvent");
    std::fill(aniRange, aniRange + 17, -1);
    aimDir = CVector(0.0f, 0.0f, 1.0f);
    // init() below draws again, so each construction takes two numbers from the shared generator
    // here. Dropping either draw would shift the random values everything after it receives.
    randomFactor = drawRandomFactor();
    init();
    // init() does not assign platformVelocity or currentAnimation itself, so these starting values
    // belong to construction and are not put back when setup() runs init() again.
    platformVelocity = CVector(0.0f, 0.0f, 0.0f);
    physicsMode = ePhysicsModeSimulated;
    bodyLocked = false;
    currentAnimation = -1;
}

// Runs from the constructor and again near the end of setup(), so it must work on an object that
// has no model or definition yet. It leaves hitPoints, the carry hands and the cloth and soft-body
// objects alone; setup() fills hitPoints itself right after the call.
void CCharacter::init()
{
    floorHeight = kFloorUnknown;
    floorSurface = 0;
    deltaHeading = 0.0f;
    pendingDeltaHeading = 0.0f;
    supportMove = CVector(0.0f, 0.0f, 0.0f);
    animMove = CVector(0.0f, 0.0f, 0.0f);
    frameMove = CVector(0.0f, 0.0f, 0.0f);
    frameVector = CVector(0.0f, 0.0f, 0.0f);
    moveInput = CVector(0.0f, 0.0f, 0.0f);
    characterCollisionDisabled = false;
    collisionIgnoreCount = 0;
    std::fill(collisionIgnoreList, collisionIgnoreList + kMaxIgnoredCharacters, nullptr);
    softBodyStartPending = false;
    deadState = 0;
    scriptAnimation = -1;
    // A negative value stands for no time limit; queueScriptWalkInfo() sets the same -1 when a
    // walk is cancelled or heads for another character.
    scriptWalkTimer = -1.0f;
    walkMode = 0;
    lookAtTarget = nullptr;
    followSpline = nullptr;
    splineEvent = 0;
    splineSpeed = 0.5f;
    std::fill(walkQueue, walkQueue + kWalkQueueSize, SScriptWalkInfo());
    lookAtActor = nullptr;
    lookAtHeading = 0.0f;
    lookAtPitch = 0.0f;
    lookAtWeight = 0.0f;
    lookAtRepickTimer = 0.0f;
    lookAtAxes = 7;
    deathDelay = 0.5f;
    prevPos = CVector(0.0f, 0.0f, 0.0f);
    prevOrient = CEulerAngles(0.0f, 0.0f, 0.0f);
    hurtTimer = 0.0f;
    std::fill(countdowns, countdowns + 4, 0.0f);
    talkTimeLeft = 0.0f;
    cameraDir = CEulerAngles(0.0f, 0.0f, 0.0f);
    randomFactor = drawRandomFactor();
    setPhysicsMode(ePhysicsModeSimulated);
}

// Takes the character out of the hero list and the view's target first, while its members are
// still whole, and then frees what it owns. The model instance is a member and outlives this body,
// so its poser pointer, set to this object by setup(), is cleared last.
CCharacter::~CCharacter()
{
    if (gGameBase != nullptr) {
        gGameBase->removeHero(this);
    }
    if (gameView != nullptr) {
        if (sViewHooks.forgetTarget != nullptr) {
            sViewHooks.forgetTarget(gameView);
        }
        gameView = nullptr;
    }
    delete[] carryHands;
    carryHands = nullptr;
    carryHandCount = 0;
    delete clothSim;
    clothSim = nullptr;
    delete softBodySim;
    softBodySim = nullptr;
    killBodyAndGeom();
    releaseTracked(true);
    delete[] partInfo;
    partInfo = nullptr;
    modelInstance.setPoser(nullptr);
}

CCharacter* CCharacter::fromActor(CActor* actor)
{
    // The static_cast makes no run-time test of its own; the type test rests on CEntity::cast and
    // the registry hash, and a null result stays null.
    return static_cast<CCharacter*>(CEntity::cast(actor, registryEntry.nameHash));
}

bool CCharacter::isCharacter(const CActor* actor)
{
    return CEntity::isOfTypeHash(actor, registryEntry.nameHash);
}

bool CCharacter::isSoftBodyActive()
{
    return softBodySim != nullptr && softBodySim->isSBSActive() != 0;
}

bool CCharacter::isSoftBodyActive() const
{
    return softBodySim != nullptr && softBodySim->isSBSActive() != 0;
}

// The flag decides only the fate of effects: the destructor passes true to kill them,
// onEnabled(false) passes false to release them. Active sounds are stopped either way, and both
// lists end empty, so a second call finds nothing to do.
void CCharacter::releaseTracked(bool kill)
{
    for (int i = 0; i < trackedAnimationEffects.n(); ++i) {
        if (kill) {
            gFx.killEffect(trackedAnimationEffects[i].handle);
        } else {
            gFx.releaseEffect(trackedAnimationEffects[i].handle);
        }
    }
    trackedAnimationEffects.empty();
    for (int i = 0; i < trackedSounds.n(); ++i) {
        if (trackedSounds[i].instance.isActive()) {
            trackedSounds[i].instance.stop();
        }
        // Drops the entry's hold on the sound before the list is emptied, so this does not depend
        // on what empty() does with old entries.
        trackedSounds[i].instance = HSoundInstance();
    }
    trackedSounds.empty();
}

// Replaces the whole list, so handles in the old one are lost. It has to run before text is read,
// since readPropertyText() matches only tags for hands below carryHandCount. A count of zero or
// less leaves no hands.
void CCharacter::allocCarryHandList(int count)
{
    delete[] carryHands;
    carryHands = nullptr;
    // The count goes to zero before the allocation and rises only after it succeeds, so loops over
    // the hands never run past the array.
    carryHandCount = 0;
    if (count <= 0) {
        return;
    }
    carryHands = new (std::nothrow) SCarryHand[count];
    if (carryHands == nullptr) {
        GTFO("Out of memory");
    }
    carryHandCount = count;
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CCharacter::setup(String& error, CStrList& warnings)
{
    char message[256];
    // Without a file name the definition step is skipped and the model name already in the
    // instance stands. With one, the variant's model name must be in place before the cache call
    // below.
    if (!charInfoFilename.isEmpty()) {
        charInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
        if (charInfo == nullptr) {
            return false;
        }
        charInfoVariant = charInfo->findVariantForActor(charInfoVariantName, charInfoFilename, error);
        if (charInfoVariant == nullptr) {
            return false;
        }
        modelInstance.setModelName(charInfoVariant->getModelName());
    }

    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // A scale outside the range goes back to 1 and is not clamped to the nearer end: 0.05 and 12
    // both become 1, while 0.1 and 10 themselves are kept. This comes before the scale reaches the
    // model and the capsule.
    if (modelScale < kMinModelScale || modelScale > kMaxModelScale) {
        modelScale = 1.0f;
    }

    if (modelInstance.getModelName()[0] != '\0') {
        if (!modelInstance.cache(error, warnings, true)) {
            return false;
        }
        modelInstance.setModelScale(modelScale);
        const CSkeleton* const skeleton = modelInstance.getSkeletonPtr();
        // Both bone indices fall back to -1 when there is no skeleton, and the voice bone also
        // when the variant names none.
        lookAtHeadBone = skeleton != nullptr ? skeleton->getHeadBone() : -1;
        if (charInfoVariant != nullptr) {
            CCharacterInfo::setupVariantModelInstance(charInfoVariant, &modelInstance, error);
            const char* const voice = charInfoVariant->getVoiceBone();
            voiceBone = skeleton != nullptr && voice != nullptr ? skeleton->findBoneByName(voice) : -1;
        }
        findAniRanges();
    }

    // The array is rebuilt to match the part count of the model just cached; a count of zero
    // leaves the pointer null.
    delete[] partInfo;
    partInfo = nullptr;
    partInfoCount = modelInstance.getPartCount();
    if (partInfoCount > 0) {
        partInfo = new (std::nothrow) SCharacterPartInfo[partInfoCount];
        if (partInfo == nullptr) {
            GTFO("CCharacter::setup - Out of memory allocating part info");
        }
        for (int i = 0; i < partInfoCount; ++i) {
            partInfo[i] = SCharacterPartInfo{-1, -1, 0.0f, -1, -1, 0, -1, 0};
        }
    }

    // Without a definition the constructor's capsule and the level's own settings stand.
    if (charInfo != nullptr) {
        // The definition's capsule is for scale 1, so it is multiplied by the checked scale: a
        // height of 6 at scale 0.5 gives 3.
        capsuleHeight = charInfo->getCapsuleHeight() * modelScale;
        capsuleRadius = charInfo->getCapsuleRadius() * modelScale;
        takeSettingsFromDefinition(*charInfo);
    }

    verifyCapsuleSetup(warnings);

    refreshBoundingBox();

    if (modelInstance.getModelPtr() != nullptr) {
        modelInstance.poseToAnimation();
    }
    flags |= kActorFlagDrawn | kActorFlagCollidable;

    // The old body and geometry go before new ones are made, so a repeated setup does not leave a
    // second set behind. The capsule, scale and pose are settled by this point.
    killBodyAndGeom();
    computeCog();
    createBody();
    createGeom();
    createBallGeom();
    updateGeom();
    setSimPos();

    // The hands may already hold handles read from text. A carried actor that reports no carrier,
    // or this one, is picked up here so both sides agree; a different carrier is a fatal stop.
    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* const carried = carryHands[hand].actor.ptr();
        if (carried == nullptr) {
            continue;
        }
        CActor* const carrier = carried->whoIsCarryingMe();
        if (carrier == nullptr || carrier == this) {
            pickupObjectNow(hand, carried);
        } else {
            GTFO("%s is carrying %s, but %s thinks it is being carried by %s", getName(), carried->getName(),
                 carried->getName(), carrier->getName());
        }
    }

    // The tests short-circuit: the first event that fails ends setup with its error and the later
    // ones are not set up.
    if (!rallyPointNameEvent.setup(error) || !rallyPointEvent.setup(error) || !completedAttackEvent.setup(error) ||
        !requestDialogEvent.setup(error) || !deathEvent.setup(error)) {
        return false;
    }

    init();
    hitPoints = maxHitPoints;
    // From here the instance points back at this character, which is why the destructor has to
    // clear the poser.
    modelInstance.setPoser(this);

    snprintf(message, sizeof message, "character/%s/%s", getVoiceBaseName(), "unknownSituation");
    voiceSound.cache(message, error, warnings, true);
    return true;
}

// The model pointer is used untested and the part index is not checked here, so call this only
// with a model loaded and a part below its part count.
int CCharacter::boneForPart(int part)
{
    return modelInstance.getModelPtr()->part(part).bone;
}

// Each group of settings has its own switch, so a level can override, say, shadows while glow
// still comes from the definition. With a switch off, the actor's own values stay as they are.
void CCharacter::takeSettingsFromDefinition(const CCharacterInfo& info)
{
    if (useCitShadowControls != 0) {
        shadowEnabled = info.shadowEnabled;
        shadowMinSize = info.shadowMinSize;
        shadowMaxSize = info.shadowMaxSize;
        shadowType = info.shadowType;
        shadowIntensity = info.shadowIntensity;
    }
    if (useCitForEditorOnlyRenderControl) {
        editorOnlyRender = info.editorOnlyRender;
    }
    if (useCITAlphaBiasControl) {
        useAlphaBias = info.useAlphaBias;
        alphaSortBias = info.alphaSortBias;
        alphaSortRadius = info.alphaSortRadius;
    }
    if (glowIsCITControlled) {
        glowIsDynamic = info.glowIsDynamic;
        glowStrength = info.glowStrength;
    }
}

void CCharacter::onEnabled(bool on)
{
    if (!on) {
        // Weapons are dropped before the base class is told of the change. Empty hands are
        // skipped.
        for (int hand = 0; hand < carryHandCount; ++hand) {
            if (carryHands[hand].actor.ptr() != nullptr) {
                dropAndDisableWeapon(hand);
            }
        }
        releaseTracked(false);
    }
    CActor::onEnabled(on);
    // Runs for both directions and after the base call, so the geometry is updated with the new
    // enabled state already passed on.
    updateGeom();
}

void CCharacter::stopProcessing(EStopProcessingReason reason)
{
    // The base class goes first; the radius set at the end would otherwise be open to change by
    // it.
    CActor::stopProcessing(reason);
    if (softBodySim != nullptr) {
        softBodySim->stopSBS();
    }
    if (voiceInstance.isActive()) {
        voiceInstance.stop();
    }
    talkTimeLeft = 0.0f;
    processRadius = kStoppedProcessRadius;
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CCharacter::processAutonomy(float /*dt*/)
{
    // Movement is gathered afresh in each frame, so last frame's canceled motion, animation move
    // and input must be zeroed before anything adds to them. The quaternion (1, 0, 0, 0) is the
    // identity, meaning no rotation.
    modelInstance.canceledTranslation = CVector(0.0f, 0.0f, 0.0f);
    modelInstance.canceledRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    animMove = CVector(0.0f, 0.0f, 0.0f);
    moveInput = CVector(0.0f, 0.0f, 0.0f);
    frameVector = CVector(0.0f, 0.0f, 0.0f);
    frameInts[0] = 0;
    frameInts[1] = 0;
    frameByte = false;
    shouldIDieNow();
    maintainIgnoreList();
    if (softBodyHitPending) {
        // Clearing the flag makes this happen once per reported hit; the recorded hit is wiped and
        // the cooldown starts at 0.25.
        softBodyHitPending = false;
        softBodyHitWord = 0;
        softBodyHitPoint = CVector(0.0f, 0.0f, 0.0f);
        softBodyHitNormal = CVector(0.0f, 0.0f, 0.0f);
        softBodyHitImpulse = CVector(0.0f, 0.0f, 0.0f);
        softBodyHitCooldown = 0.25f;
    }
    if (softBodyStartPending && softBodySim != nullptr) {
        // A zero impulse gets no start of its own; the start with the vector pair follows in
        // either case.
        if (!(softBodyStartImpulse == CVector(0.0f, 0.0f, 0.0f))) {
            startSoftBodySim(&softBodyStartImpulse, nullptr, -1);
        }
        startSoftBodySim(&softBodyStartVectors[0], &softBodyStartVectors[1], -1);
    }
}

void CCharacter::process(float dt)
{
    // Taken before collision and turning can change them. They are stored only after the collision
    // call, so during that call prevPos and prevOrient still hold the values from before this
    // step.
    const CVector rememberedPos = pos;
    const CEulerAngles rememberedOrient = orient;
    // A character with a sync host or an attach parent skips its own collision step, but it is
    // still turned and posed.
    if (syncHost.ptr() == nullptr && attachParent == nullptr) {
        handleCollisionDetection(dt, !shouldAddGravity());
    }
    prevPos = rememberedPos;
    prevOrient = rememberedOrient;
    applyDeltaHeading();
    poseModel(dt);
}

void CCharacter::processPresentation(float dt)
{
    posingFinished(dt);
    processVoice(dt);
}

// ---------------------------------------------------------------------------------------------
// Text

bool CCharacter::writeText(CWriter& writer, String& error)
{
    if (!CActorBase::writeText(writer, error)) {
        return false;
    }
    char tag[32];
    for (int hand = 0; hand < carryHandCount; ++hand) {
        // The tag is built from the hand's index, as in carried_actor_0, and readPropertyText()
        // builds the same text to match it. Change both together or written hands will no longer
        // load.
        snprintf(tag, sizeof tag, "carried_actor_%d", hand);
        if (!writer.write_HActor(tag, &carryHands[hand].actor, error)) {
            return false;
        }
    }
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

bool CCharacter::readPropertyText(const char* tag, CInStream& in, String& error)
{
    char handTag[32];
    for (int hand = 0; hand < carryHandCount; ++hand) {
        snprintf(handTag, sizeof handTag, "carried_actor_%d", hand);
        if (__kvo_stricmp(tag, handTag) == 0) {
            // Read into a local so that a failed read leaves the hand's present handle untouched.
            HActor handle;
            if (!CRWBase::readText_HActor(in, &handle, error)) {
                return false;
            }
            carryHands[hand].actor = handle;
            return true;
        }
    }
    if (__kvo_stricmp(tag, "charInfoVariantName") == 0) {
        return CRWBase::readText_String(in, &charInfoVariantName, error);
    }
    return CActorBase::readPropertyText(tag, in, error);
}

// ---------------------------------------------------------------------------------------------
// Save state: heroes only

int CCharacter::getSaveStateSize()
{
    // The hero test here, in saveState() and in loadState() must agree: a non-hero reports zero
    // bytes, writes none and reads none. The 4 is the hit points word that follows the base state.
    if (gGameBase == nullptr || !gGameBase->isHero(this)) {
        return 0;
    }
    return CActor::getSaveStateSize() + 4;
}

void CCharacter::saveState(COutStream& out)
{
    if (gGameBase == nullptr || !gGameBase->isHero(this)) {
        return;
    }
    CActor::saveState(out);
    // Saves are read on the console, so the float goes in its byte order.
    u32 bits = 0;
    // Copies the float's bits without converting the number: 1.0 becomes 0x3F800000 and goes out
    // as the bytes 3F 80 00 00.
    memcpy(&bits, &hitPoints, sizeof bits);
    u8 word[4];
    writeBigEndian32(word, bits);
    out.write(word, sizeof word);
}

bool CCharacter::loadState(CInStream& in, String& error)
{
    if (gGameBase == nullptr || !gGameBase->isHero(this)) {
        // Not an error: a non-hero has nothing in the stream, so nothing may be consumed. If hero
        // status differed between saving and loading, the reads after this would be out of step.
        return true;
    }
    if (!CActor::loadState(in, error)) {
        return false;
    }
    u8 word[4];
    // A short read fails before hitPoints is touched, though the base state has already been
    // loaded by then.
    if (in.read(word, sizeof word) != static_cast<int>(sizeof word)) {
        error = "CCharacter::loadState - error reading hitPoints";
        return false;
    }
    const u32 bits = readBigEndian32(word);
    memcpy(&hitPoints, &bits, sizeof hitPoints);
    return true;
}

int CCharacter::getMemorySizeInBytes() const
{
    // The class size already includes the embedded model instance, so its plain size is taken out
    // and the instance's own figure put in its place.
    int size = getClassType()->size + carryHandCount * static_cast<int>(sizeof(SCarryHand)) -
               static_cast<int>(sizeof(CDeformableModelInstance)) + modelInstance.getMemoryUsage();
    if (clothSim != nullptr) {
        size += static_cast<int>(sizeof(CClothSim));
    }
    if (softBodySim != nullptr) {
        size += static_cast<int>(sizeof(CSoftBodySim));
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Walk requests

bool CCharacter::queueScriptWalkInfo(const SScriptWalkInfo& info, bool clearFirst)
{
    // Emptying the queue first puts the new request in slot 0, so it takes over the walk mode and
    // timer at once.
    if (clearFirst) {
        std::fill(walkQueue, walkQueue + kWalkQueueSize, SScriptWalkInfo());
    }
    // A request without a destination means cancel: the mode, the timer and all queued walks are
    // cleared, and the call counts as a success.
    if (info.destActor == nullptr) {
        walkMode = 0;
        setScriptWalkTimer(-1.0f);
        std::fill(walkQueue, walkQueue + kWalkQueueSize, SScriptWalkInfo());
        return true;
    }
    SScriptWalkInfo* const free = std::find_if(walkQueue, walkQueue + kWalkQueueSize,
                                               [](const SScriptWalkInfo& entry) { return entry.destActor == nullptr; });
    // A full queue refuses the request and leaves the walk in progress unchanged.
    if (free == walkQueue + kWalkQueueSize) {
        return false;
    }
    *free = info;
    // Converted in the stored copy only, so the caller's value stays in degrees: 90 is stored as
    // about 1.571 radians.
    free->facingTol *= kPi / 180.0f;
    // Slot 1 is empty only if the request has just landed in slot 0, so it is the current walk and
    // sets the mode and timer. One queued behind another leaves both alone.
    if (walkQueue[1].destActor == nullptr) {
        const SScriptWalkInfo& first = walkQueue[0];
        // Equal tolerances give mode 2; a run tolerance of 5 against an arrival tolerance of 10
        // gives mode 1.
        walkMode = first.runDistTol < first.atDestTol ? 1 : 2;
        if (isCharacter(first.destActor)) {
            setScriptWalkTimer(-1.0f);
        } else {
            // Half a second per unit of distance, held between 10 and 60: a distance of 8 gives 10
            // seconds, 100 gives 50 and 200 gives 60. A walk to another character has no limit.
            setScriptWalkTimer(std::clamp(kWalkSecondsPerFoot * distance(first.destActor->pos, pos), kMinWalkSeconds,
                                          kMaxWalkSeconds));
        }
    }
    return true;
}
