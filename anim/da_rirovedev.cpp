/*
 * Runs the game's character on top of CCharacter: set-up, respawn, the order of work in a frame,
 * the head's look-around and damage. setup makes the soft body, and the cloth if the variant has
 * any; spawn and startProcessing then work on that same soft body. process passes the animation's
 * cancelled translation into the base step, and while the soft body is active both the look-around
 * and the ordinary posing stand back. Collision notes are boiled down to one hit by
 * convertCollisionToDamage, which passes it to getHurt, where damage is accepted or refused.
 */
#include "anim/da_rirovedev.h"

#include "anim/anim_events.h"
#include "anim/bonesim.h"
#include "anim/character_info_variant.h"
#include "anim/skeletal_animation.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "entity/physics_object.h"
#include "entity/physics_object_properties.h"
#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kTweakCategory = "DARirovedev";
constexpr u32 kFloatOneBits = 0x3F800000u;
// Collisions weaker than this do no damage at all.
constexpr float kMinCollisionDamage = 1.0f;
// Index into aniRange; while the current animation lies in that range, chooseLookAt keeps the head
// still. A negative entry means the character has no such range.
constexpr int kNoCodeLookAtRange = 16;
// Both shape purposes are handed to collideWithMyGeomShape, which finds nothing for this class.
constexpr int kPurposeGeomShapeA = 4;
constexpr int kPurposeGeomShapeB = 5;
constexpr int kPurposeFloorProbe = 8;
constexpr u32 kHitKindCharacter = 16;

// The quick square root the collision test was tuned with: half the exponent by halving the bit
// pattern. Close, not exact (60 squared gives 60.125), so thresholds move a little.
float fastSquareRoot(float squared)
{
    s32 bits = 0;
    memcpy(&bits, &squared, sizeof bits);
    // Halving the pattern halves the exponent's bias too, and adding half the pattern of 1.0 puts
    // it back: 4.0 (0x40800000) becomes 0x40000000, which is 2.0. Powers of four come out exact
    // and values between them a little high, so 2.0 gives 1.5.
    bits = (bits >> 1) + static_cast<s32>(kFloatOneBits >> 1);
    float root = 0.0f;
    memcpy(&root, &bits, sizeof root);
    return root;
}

// The model's file name without folders and extension, plus the extension given.
void simFileName(const char* modelName, const char* extension, char* out, size_t size)
{
    char base[kMaxPathLength] = "";
    // A name that cannot be split leaves the base empty, so the result is the extension alone.
    // Normally "Hero.dfm" with ".sbs" gives "Hero.sbs".
    if (!splitFilename(modelName, nullptr, nullptr, base, nullptr)) {
        base[0] = '\0';
    }
    snprintf(out, size, "%s%s", base, extension);
}

}  // namespace

int CDARirovedev::fileVersion = 6;
CEntityClassType CDARirovedev::registryEntry("CDARirovedev", &CDARirovedev::CreateFunc, &CDARirovedev::fileVersion, 6,
                                             &CCharacter::registryEntry, sizeof(CDARirovedev));

float CDARirovedev::sPhysicsDamageMinVelocity = 50.0f;
float CDARirovedev::sPhysicsDamageScale = 1.0f;
float CDARirovedev::sPhysicsMass = 200.0f;
float CDARirovedev::sGroundTol = 0.7f;
float CDARirovedev::sIOGRayLength = 1.3f;
float CDARirovedev::sIOGRayOffset = 0.2f;
float CDARirovedev::sIOGRadius = 0.7f;
bool CDARirovedev::sIsOnGround = false;

CDARirovedev::CDARirovedev()
{
    maxHitPoints = 100.0f;
    hitPoints = 100.0f;
    modelInstance.setModelName(kDefaultModelName);
    charInfoFilename = kDefaultDefinitionName;
    capsuleRadius = 1.2f;
    capsuleHeight = 4.0f;
    allocCarryHandList(kCarryHands);
    // The model instance belongs to the base class and outlives this part of the object, so the
    // destructor must take the callback out again.
    modelInstance.newAnimCallback = this;
}

CDARirovedev::~CDARirovedev()
{
    // The event is raised first, while the object is still whole; the base destructors run only
    // after this body. Without an event manager nobody is told.
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cRemoveActorEvent(HActor(this)));
    }
    modelInstance.newAnimCallback = nullptr;
}

CEntity* CDARirovedev::CreateFunc()
{
    // Gives null when memory runs out, instead of throwing.
    return new (std::nothrow) CDARirovedev;
}

void CDARirovedev::initClass(CEntityClassTypeRegistry* registry)
{
    // The engine's character comes first: a class copies its parent's finished property table.
    if (registry->findByClassName("CCharacter") == nullptr) {
        CCharacter::registryEntry.registerAndInherit(registry);
    }
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CDARirovedev", "CCharacter", -1);
}

void CDARirovedev::sInitTweaks()
{
    // The table gets the addresses of the statics, so they must stay where they are. gGVars is
    // used without a test and has to exist before this call.
    gGVars->insertPersistentFloat(kTweakCategory, "PhysicsDamage MinVelocity", &sPhysicsDamageMinVelocity, 0.0f,
                                  100.0f, 1.0f);
    gGVars->insertPersistentFloat(kTweakCategory, "PhysicsDamage Scale", &sPhysicsDamageScale, 0.0f, 100.0f, 0.5f);
    gGVars->insertPersistentFloat(kTweakCategory, "Physics Mass", &sPhysicsMass, 1.0f, 1000.0f, 1.0f);
    gGVars->insertPersistentFloat(kTweakCategory, "Ground Tol", &sGroundTol, 0.0f, 1.0f, 0.01f);
    gGVars->insertPersistentFloat(kTweakCategory, "IOG Ray Length", &sIOGRayLength, 0.0f, 4.0f, 0.1f);
    gGVars->insertPersistentFloat(kTweakCategory, "IOG Ray Offset", &sIOGRayOffset, -2.0f, 2.0f, 0.1f);
    gGVars->insertFloat(kTweakCategory, "IOG Radius", &sIOGRadius, 0.0f, 1.0f, 0.05f);
    gGVars->insertBool("__Debug", "IsOnGround", &sIsOnGround);
}

// ---------------------------------------------------------------------------------------------
// Set-up and respawn

bool CDARirovedev::setup(String& error, CStrList& warnings)
{
    if (!CCharacter::setup(error, warnings)) {
        return false;
    }
    if (body != nullptr) {
        // The body never turns by physics.
        BodySetAngularVelLimit(body, 0.0f);
    }
    // Made on the first set-up and kept for later ones; reset below clears what an earlier set-up
    // left.
    if (softBodySim == nullptr) {
        softBodySim = new (std::nothrow) CSoftBodySim;
        if (softBodySim == nullptr) {
            GTFO("CDARirovedev::setup - Out of memory allocating soft body sim");
        }
    }
    softBodySim->reset();
    softBodySim->setCollideWithHero(true);

    char simName[kMaxPathLength];
    simFileName(modelInstance.getModelName(), ".sbs", simName, sizeof simName);
    // Whether it loads or not, the soft body is set up: without a definition it has no bones.
    {
        DynamicString ignored;
        softBodySim->load(simName, ignored);
    }
    // A character without a model has no skeleton to build a soft body on.
    const bool hasSkeleton = modelInstance.findSkeletonPtr() != nullptr;
    // Unlike a missing definition file, a soft body that cannot be built on an existing skeleton
    // fails the whole set-up.
    if (hasSkeleton && !softBodySim->setup(&modelInstance, error, nullptr, nullptr)) {
        return false;
    }
    softBodySim->setNotifyContactCallback(&CCharacter::notifySBSContactFunc, this);
    softBodySim->setActor(this);

    setAnimation(0, 0.0f, 0.0f, 0);
    if (hasSkeleton) {
        modelInstance.poseToAnimation();
    }

    // Cloth is stricter than the soft body: once the variant asks for it, a definition that does
    // not load fails the set-up as well.
    if (charInfoVariant != nullptr && charInfoVariant->getClothValue() != 0) {
        if (clothSim == nullptr) {
            clothSim = new (std::nothrow) CClothSim;
            if (clothSim == nullptr) {
                GTFO("CDARirovedev::setup - Out of memory allocating cloth sim");
            }
        }
        simFileName(modelInstance.getModelName(), ".jug", simName, sizeof simName);
        if (!clothSim->load(simName, error)) {
            return false;
        }
        if (hasSkeleton && !clothSim->setup(&modelInstance, error)) {
            return false;
        }
    }

    softBodyAnimate = 0.0f;
    ProjectSpecificSetup();
    return true;
}

void CDARirovedev::spawn(const CVector& position, const CEulerAngles& angles)
{
    CCharacter::spawn(position, angles);
    dropEverything();
    // The soft body is built anew on the respawned model. setup has already succeeded with the
    // same model, so a failure here is treated as fatal.
    if (softBodySim != nullptr && modelInstance.findSkeletonPtr() != nullptr) {
        DynamicString error;
        if (!softBodySim->setup(&modelInstance, error, nullptr, nullptr)) {
            GTFO("Can't spawn %s.  %s", getName(), static_cast<const char*>(error));
        }
    }
    if (modelInstance.findSkeletonPtr() != nullptr) {
        modelInstance.setAnimation(0, 0.0f, 0.0f, 0);
    }
}

void CDARirovedev::startProcessing()
{
    CCharacter::startProcessing();
    // Nothing to start without a soft body or its bones, when it is already running, or when the
    // character is not dead.
    if (softBodySim == nullptr || softBodySim->isSBSActive() != 0 || deadState == 0 || softBodySim->boneCount < 1) {
        return;
    }
    CVector impulse(0.0f, 0.0f, 0.0f);
    CVector point(0.0f, 0.0f, 0.0f);
    startSoftBodySim(&impulse, &point, -1);
    CVector move(0.0f, 0.0f, 0.0f);
    const float dt = gGameBase != nullptr ? gGameBase->dT() : 0.0f;
    // One step is taken at once with no movement, on the current position and orientation. Without
    // a game the step has zero length.
    softBodySim->process(dt, &modelInstance, &move, &pos, &dirMat, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CDARirovedev::process(float dt)
{
    if (!isEnabled()) {
        return;
    }
    updateAlpha(dt);
    // Must come before the base step, and the instance's value is cleared after it, so that a
    // frame's cancelled movement is added once and not again in the next frame.
    animMove += modelInstance.canceledTranslation;
    CCharacter::process(dt);
    modelInstance.canceledTranslation = CVector(0.0f, 0.0f, 0.0f);
    modelInstance.canceledRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

void CDARirovedev::handleCollisionDetection(float dt, bool /*noGravity*/)
{
    disableCharacterCollision(shouldTurnoffCollision());
    // A copy is scaled, so animMove itself stays in unscaled units: a move of 1.5 on a model of
    // scale 2 is passed on as 3.
    CVector motion = animMove;
    const float scale = modelInstance.getModelScale();
    if (scale != 1.0f) {
        motion = motion * scale;
    }
    collisionDetection(motion, dt);
}

void CDARirovedev::processAutonomy(float dt)
{
    CCharacter::processAutonomy(dt);
    updateTimers(dt);
    // The timers above still run under an active soft body; only the look-around is skipped, since
    // the simulation has the bones.
    if (isSoftBodyActive()) {
        return;
    }
    chooseLookAt(dt);
}

void CDARirovedev::chooseLookAt(float dt)
{
    const CSkeletalAnimation* const animation =
        modelInstance.findSkeletonPtr() != nullptr ? modelInstance.getCurrentAnimationPtr(0) : nullptr;
    // Looking around must be allowed by the current animation's flag. No skeleton or no animation
    // counts as not allowed.
    lookAtSuppressed = animation != nullptr && (animation->getFlags() & kAnimFlagLookAt) != 0 ? 0 : 1;
    if (lookAtSuppressed == 0) {
        const bool cinematic = (flags & kActorFlagCinematControl) != 0;
        // Even an animation that allows it is overruled by cinematic control or by the no-look
        // range. The index is tested first so that an unset range is not looked up.
        if (cinematic || (aniRange[kNoCodeLookAtRange] >= 0 && isInAniRange(kNoCodeLookAtRange))) {
            lookAtSuppressed = 1;
        }
    }
    if (lookAtSuppressed != 0) {
        // The search is called even when looking is off, with the switched-off marker in place of
        // a target name.
        findSomethingToLookAt(dt, kLookSwitchedOff, nullptr);
    } else {
        findSomethingToLookAt(dt, nullptr, nullptr);
    }
}

void CDARirovedev::updateTimers(float dt)
{
    CCharacter::updateTimers(dt);
    softBodyAnimate -= dt;
    // Stops at zero: 0.02 left and a step of 0.03 gives 0, not -0.01.
    if (softBodyAnimate < 0.0f) {
        softBodyAnimate = 0.0f;
    }
}

void CDARirovedev::getModelPoseFrame(CDeformableModelInstance* instance, const SGetPoseInfo& info)
{
    // The character's animations are never sampled; an unfilled pose would be whatever the scratch
    // buffer held, so the bones keep the pose they have.
    if (instance != nullptr && info.pose != nullptr && info.pose != instance->getPoseBuffer()) {
        // Skipped when the output is the instance's own buffer, which already holds the pose.
        instance->getPose(info.pose);
    }
}

void CDARirovedev::poseModel(float /*dt*/)
{
    // While the soft body runs it poses the bones itself.
    if (!isSoftBodyActive() && modelInstance.getModelPtr() != nullptr) {
        modelInstance.poseToAnimation();
    }
}

void CDARirovedev::posingFinished(float dt)
{
    CCharacter::posingFinished(dt);
    // Attached actors are placed after the base has finished the pose, so they follow this frame's
    // bones. Under cinematic control they are not placed here.
    if ((flags & kActorFlagCinematControl) == 0) {
        positionAttachedActors();
    }
}

void CDARirovedev::processAnimationSignal(const SAnimationEvent* event)
{
    if (event == nullptr || cEventManager::m_Instance == nullptr) {
        return;
    }
    cEventManager::m_Instance->TriggerEvent(cAnimSignalEventData(this, event->dataIndex));
}

// ---------------------------------------------------------------------------------------------
// Queries and damage

bool CDARirovedev::collideWithMe(CCollisionInfo& query)
{
    // Marks the query as having met a character while CCharacter tests it; the mark is taken off
    // after that test.
    query.context.userWord0 = kHitKindCharacter;
    const int purpose = query.purpose;
    if (purpose == kPurposeGeomShapeA || purpose == kPurposeGeomShapeB) {
        return collideWithMyGeomShape(query);
    }
    // Floor probes pass through, so a character does not serve as a floor.
    if (purpose == kPurposeFloorProbe) {
        return false;
    }
    const bool hit = CCharacter::collideWithMe(query);
    query.context.userWord0 = 0;
    return hit;
}

bool CDARirovedev::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    SDamageInfo damage;
    damage.reset();
    damage.strength = 0.0f;
    // One fresh id covers the whole call, so getHurt sees all these contacts as a single attack.
    damage.attackId = SDamageInfo::getNextAttackId();
    float best = 0.0f;
    CPhysicsObject* lastObject = nullptr;

    for (int i = 0; i < count; ++i) {
        SCollisionNotify& note = notes[i];
        CActor* const other = note.otherActor;
        // Other characters of this class are left out here; contacts with anything that is not a
        // physics object drop out at the cast below.
        if (!note.velocitiesValid || other == nullptr || other == this ||
            CEntity::isOfTypeHash(other, registryEntry.nameHash)) {
            continue;
        }
        CPhysicsObject* const object =
            static_cast<CPhysicsObject*>(CEntity::cast(other, CPhysicsObject::registryEntry.nameHash));
        if (object == nullptr) {
            continue;
        }
        lastObject = object;
        CActor* const thrower = object->thrower;
        // An object does not hurt the one who threw it, nor anybody if it was not thrown and hurts
        // only when thrown.
        if (thrower == this || (thrower == nullptr && object->damagesOnlyWhenThrown())) {
            continue;
        }
        const CVector relative = note.otherPointVelocity - note.ownVelocity;
        // The quick root reads slightly high: a true speed of 48 already comes out as 50 and
        // passes the default limit. Objects that hurt on touch skip the speed test.
        if (!object->damageUponTouch && fastSquareRoot(relative.lengthSq()) < sPhysicsDamageMinVelocity) {
            continue;
        }
        const CPhysicsObjectProperties* const properties = object->getProperties();
        if (properties == nullptr) {
            continue;
        }
        float amount = properties->touchDamage;
        // A negative touch damage asks for damage by impact: speed 60, mass 2 and scale 1 give
        // 120. This uses the exact length, not the quick root.
        if (amount < 0.0f) {
            amount = relative.length() * object->getMass() * sPhysicsDamageScale;
        }
        // Hits are not summed. Only a stronger one replaces the best so far, so the first of two
        // equal hits stays.
        if (amount > best) {
            best = amount;
            damage.strength = amount;
            damage.whoFired = thrower != nullptr ? thrower : object;
            damage.position() = note.point;
            damage.direction() = note.normal;
        }
    }
    // Also covers the case where no contact qualified, since best is then still 0.
    if (best < kMinCollisionDamage) {
        return false;
    }
    damage.damageType = eDamagePhysics;
    if (lastObject != nullptr) {
        lastObject->getHurt(damage);
    }
    return getHurt(damage);
}

bool CDARirovedev::getHurt(SDamageInfo& damage)
{
    if (damage.whoFired == this) {
        return false;
    }
    // One attack hurts a character once.
    if (!CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        return false;
    }
    if (isEnabled()) {
        // Raised before the invulnerability test, so listeners get the damage at its full
        // strength.
        raiseDamageFilterEvent(damage);
    }
    damage.handled = true;
    // Regeneration gets through to an invulnerable character; other damage is cut to zero but
    // still counts as handled.
    if (damage.damageType != eDamageRegen && invulnerableFlag != 0) {
        damage.strength = 0.0f;
        damage.continuousStrength = 0.0f;
    }
    // True means the attack was accepted, even at zero strength. No hit points are taken off here.
    return true;
}
