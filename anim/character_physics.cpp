// The character in the physics world: its capsule body and shapes, the floor under it, riding on
// other actors, the queries it answers, the characters it ignores, its contacts, and the hand-over
// to its ragdoll and back.
#include "anim/character.h"

#include "anim/character_query.h"
#include "anim/deformable_model.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "entity/boxactor.h"
#include "entity/damage_info.h"
#include "entity/platform.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/contact_group.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/joint_contact.h"
#include "physics/joint_kinds.h"
#include "physics/joint_motors.h"
#include "physics/kernel_rotation.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Both character shapes carry this bit. The capsule's mask contains it (0xD7 & 0x10 = 0x10), while
// the cylinder's mask 0x4000 does not.
constexpr u32 kCharacterCategoryBits = 0x10;
constexpr u32 kCapsuleCollideBits = 0xD7;
constexpr u32 kCylinderCollideBits = 0x4000;
// Purposes of queries (what the query is for).
constexpr int kPurposeCameraRay = 4;
constexpr int kPurposeNeverCharacters = 12;
constexpr int kPurposeNeverHits = 10;
constexpr int kPurposeFloorProbe = 8;
// The hit kind a character's own test writes into the query while it runs.
constexpr u32 kHitKindCharacter = 16;
// Gaps that still count as touching between two characters.
constexpr float kIntersectMargin = 1.0f;
// How far the floor may move under a character before the cached height is dropped.
constexpr float kFloorKeepHeight = 5.0f;
// Capsule contacts slower than 4 ft/s are not worth a notification.
constexpr float kContactSpeedSq = 16.0f;
constexpr float kSoftBodyHitCooldown = 0.25f;
constexpr float kSoftBodyHurtScale = 6.0f;
constexpr float kGetUpNear = 1.0f;
constexpr float kGetUpWait = 0.5f;
constexpr float kGetUpTween = 0.3f;
constexpr float kGetUpRayLength = 3.0f;
// In this deadState, updateGeom switches the shapes off and locks the body, and
// isIntersectingCharacter answers false for either side of the pair.
constexpr int kDeadAndGone = 2;
// The kernel numbers its axes from one: 1 is x, 2 is y, 3 is z.
constexpr int kAxisZ = 3;

CVector vectorOf(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

// A null geom, or one without a body such as fixed scenery, counts as standing still, so callers
// can subtract two results without checking for null.
CVector lastVelocity(const dxGeom* geom)
{
    const dxBody* const body = geom != nullptr ? GeomGetBody(geom) : nullptr;
    return body != nullptr ? vectorOf(BodyGetLastLinearVel(body)) : CVector(0.0f, 0.0f, 0.0f);
}

CVector linearVelocity(const dxBody* body)
{
    return body != nullptr ? vectorOf(BodyGetLinearVel(body)) : CVector(0.0f, 0.0f, 0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The capsule

bool CCharacter::verifyCapsuleSetup(CStrList& warnings)
{
    // The two end caps take up 2 * radius of the height, and createGeom builds the straight part
    // as height - 2 * radius. The slack keeps that length above zero.
    const float minimum = 2.0f * capsuleRadius + kMinCapsuleSlack;
    if (capsuleHeight >= minimum) {
        return true;
    }
    // The model's own height is tried first. If that is too small as well, or there is no model,
    // the height is raised to the minimum. The result is true in every case; a correction shows up
    // in the warnings alone.
    if (modelInstance.getModelPtr() != nullptr) {
        capsuleHeight = modelInstance.getBoundingBox().max.y;
    }
    if (capsuleHeight < minimum) {
        capsuleHeight = minimum;
    }
    warnings.addf("%s has invalid capusle dimensions - changed to minimum valid dimensions", getName());
    return true;
}

void CCharacter::computeCog()
{
    // Derived from capsuleHeight, so this has to run again after the height changes. pos is at the
    // feet and the body's origin is at the centre; this offset converts between the two in
    // createBody, setSimPos and simUpdate.
    cog = CVector(0.0f, capsuleHeight * 0.5f, 0.0f);
}

// Returns the centres of the two end caps in world space, not the tips. With radius 1 and height 6
// the centres lie 1 and 5 above the feet, so the capsule spans 0 to 6. The offsets go through
// dirMat, so a tilted character gets a tilted capsule.
void CCharacter::getCapsule(CVector* a, CVector* b, float* r)
{
    *a = pos + dirMat.transform(CVector(0.0f, capsuleRadius, 0.0f));
    *b = pos + dirMat.transform(CVector(0.0f, capsuleHeight - capsuleRadius, 0.0f));
    *r = capsuleRadius;
}

void CCharacter::createBody()
{
    // Without the physics manager the character stands without a body.
    if (gPhysics == nullptr || gPhysics->mainWorld == nullptr) {
        return;
    }
    body = BodyCreate(gPhysics->mainWorld);
    BodySetNotifyContext(body, this);
    BodySetActor(body, this);
    Mass mass;
    // The density of 1 matters only for how the mass is spread: MassAdjust then scales mass and
    // inertia together to the wanted total.
    MassSetCapsule(&mass, 1.0f, kAxisZ, capsuleRadius, capsuleHeight);
    MassAdjust(&mass, CPhysics::convertLbsToMass(kCapsuleMassLbs));
    BodySetMass(body, &mass);
    const CVector centre = pos + dirMat.transform(cog);
    BodySetPosition(body, centre.x, centre.y, centre.z);
    float R[12];
    toKernelRotation(dirMat, R);
    BodySetRotation(body, R);

    // Its parameters stay the kernel's: zero velocity and zero force.
    uprightMotor = JointCreateLMotor(gPhysics->mainWorld, nullptr);
    // The null second body ties the motor to the world, and the three axes below are set in the
    // fixed world frame (relative mode 0).
    JointAttach(uprightMotor, body, nullptr);
    JointSetLMotorNumAxes(uprightMotor, 3);
    JointSetLMotorAxis(uprightMotor, 0, 0, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(uprightMotor, 1, 0, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(uprightMotor, 2, 0, 0.0f, 0.0f, 1.0f);
}

void CCharacter::createGeom()
{
    // Needs the body, so createBody must have run first. Without it no shapes are made, and the
    // other methods cope with the null pointers.
    if (gPhysics == nullptr || gPhysics->mainSpace == nullptr || body == nullptr) {
        return;
    }
    dxSpace* const space = gPhysics->mainSpace;
    const float r = capsuleRadius;
    const float h = capsuleHeight;

    // The kernel takes the length without the caps: radius 1 and height 6 give a straight part of
    // 4, plus 1 at each end. The cylinder below has flat ends and so takes the full height.
    capsuleGeom = CreateCapsule(space, r, h - 2.0f * r);
    GeomSetCategoryBits(capsuleGeom, kCharacterCategoryBits);
    GeomSetActor(capsuleGeom, this);
    GeomSetNotifyContext(capsuleGeom, this);
    GeomSetNotifyContactCallback(capsuleGeom, notifyContactFunc);
    GeomSetNotifyContactThreshold(capsuleGeom, 0.0f);
    GeomSetMaterial(capsuleGeom, eGeomMaterialCharacter);
    // The kernel's capsule lies along its z axis; this stands it along the body's up axis.
    const float offset[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    // The offset maps the shape's z axis onto the body's y axis. Which end comes out on top makes
    // no difference, as a capsule is the same at both ends.
    GeomCreateTransform(capsuleGeom, nullptr, offset);
    GeomSetBody(capsuleGeom, body);

    cylinderGeom = CreateCylinder(space, r, h);
    GeomSetCategoryBits(cylinderGeom, kCharacterCategoryBits);
    GeomSetMaterial(cylinderGeom, eGeomMaterialCharacter);
    GeomSetBody(cylinderGeom, body);
    GeomSetActor(cylinderGeom, this);

    GeomSetCollideBits(capsuleGeom, kCapsuleCollideBits);
    GeomSetCollideBits(cylinderGeom, kCylinderCollideBits);
}

void CCharacter::enableGeoms(bool on)
{
    for (dxGeom* geom : {capsuleGeom, cylinderGeom}) {
        if (geom == nullptr) {
            continue;
        }
        if (on) {
            GeomEnable(geom);
        } else {
            GeomDisable(geom);
        }
    }
}

void CCharacter::updateGeom()
{
    // Any one of these four conditions takes the character out of the simulation. setPos calls
    // this after each move, so the shapes and the body lock are brought in line with the current
    // state there. The bodyLocked flag is not touched.
    const bool off = !isEnabled() || isSoftBodyActive() || deadState == kDeadAndGone ||
                     physicsMode == ePhysicsModeLocked;
    enableGeoms(!off);
    if (body == nullptr) {
        return;
    }
    if (off) {
        BodyLock(body);
    } else {
        BodyUnlock(body);
    }
}

void CCharacter::killBodyAndGeom()
{
    // Shapes go before the body they hang on. The motor can go last, because destroying a body
    // detaches its joints but does not delete them. Clearing each pointer lets a second call pass
    // through without effect.
    for (dxGeom** geom : {&capsuleGeom, &extraGeom, &cylinderGeom}) {
        if (*geom != nullptr) {
            GeomDestroy(*geom);
            *geom = nullptr;
        }
    }
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
    if (uprightMotor != nullptr) {
        JointDestroy(uprightMotor);
        uprightMotor = nullptr;
    }
}

// Brings the lock flag, the body and the upright motor in line with the mode. Simulated and free
// leave the body unlocked; any other mode locks it. The motor acts in simulated mode alone, so a
// free body can topple. Setting the current mode again does nothing.
void CCharacter::setPhysicsMode(EPhysicsMode mode)
{
    if (mode == physicsMode) {
        return;
    }
    physicsMode = mode;
    bodyLocked = mode != ePhysicsModeSimulated && mode != ePhysicsModeFree;
    if (body != nullptr) {
        if (bodyLocked) {
            BodyLock(body);
        } else {
            BodyUnlock(body);
        }
    }
    if (uprightMotor != nullptr) {
        if (mode == ePhysicsModeSimulated) {
            JointAttach(uprightMotor, body, nullptr);
        } else {
            // With no body on either side the joint stays allocated but has no effect, so a later
            // switch back to simulated mode only has to attach it again.
            JointAttach(uprightMotor, nullptr, nullptr);
        }
    }
}

void CCharacter::attachNotify()
{
    CActor::attachNotify();
    // While locked, simUpdate returns early, so the body's pose can't overwrite the one given by
    // the parent.
    setPhysicsMode(ePhysicsModeLocked);
}

void CCharacter::detachMe()
{
    // Without a parent the mode must stay as it is; going on would force simulated mode on a
    // character that was locked for another reason.
    if (attachParent == nullptr) {
        return;
    }
    CActor::detachMe();
    setPhysicsMode(ePhysicsModeSimulated);
}

CVector CCharacter::getInertialVelocity()
{
    // The character's own body is locked while attached, so the parent's velocity is the one that
    // describes its motion.
    if (attachParent != nullptr) {
        return attachParent->getInertialVelocity();
    }
    return linearVelocity(body);
}

// ---------------------------------------------------------------------------------------------
// Pose transfer

void CCharacter::setSimPos()
{
    // Copies the actor's pose to the body, the reverse of simUpdate. The body's origin is its
    // centre, so the rotated cog is added to the feet position.
    if (body == nullptr) {
        return;
    }
    float R[12];
    toKernelRotation(dirMat, R);
    BodySetRotation(body, R);
    const CVector centre = pos + dirMat.transform(cog);
    BodySetPosition(body, centre.x, centre.y, centre.z);
}

void CCharacter::simUpdate()
{
    if (body == nullptr || physicsMode == ePhysicsModeLocked) {
        return;
    }
    const CMatrix rotation = fromKernelRotation(BodyGetRotation(body));
    // Steps back from the body's centre to the feet, using the body's own new rotation. With an
    // upright body at y = 13 and cog at 3, the feet are at 10.
    const CVector position = vectorOf(BodyGetPosition(body)) - rotation.transform(cog);
    // The flag is raised just for the setPos call and then gets its earlier value back rather than
    // false, since the body may have been locked before.
    const bool wasLocked = bodyLocked;
    bodyLocked = true;
    setPos(&position, &rotation);
    bodyLocked = wasLocked;
}

void CCharacter::setPos(const CVector* position, const CMatrix* matrix)
{
    // The cached floor survives a purely vertical move of up to 5: from y = 10 to 14 keeps it, to
    // 16 drops it. Any sideways change drops it, however small. The test needs the old pos, so it
    // comes before the base call. A null position keeps the cache.
    if (position != nullptr &&
        (position->x != pos.x || position->z != pos.z || std::fabs(position->y - pos.y) > kFloorKeepHeight)) {
        floorHeight = kFloorUnknown;
    }
    CActor::setPos(position, matrix);
    setSimPos();
    updateGeom();
}

void CCharacter::warpTo(const CVector& position, const CMatrix& matrix)
{
    const bool wasLocked = bodyLocked;
    bodyLocked = true;
    CActor::warpTo(position, matrix);
    bodyLocked = wasLocked;
    // Making the previous pose equal to the new one keeps the jump from being read as motion
    // between two frames.
    prevPos = pos;
    prevOrient = orient;
    frameMove = CVector(0.0f, 0.0f, 0.0f);
    if (gameView != nullptr && attachParent == nullptr && sViewHooks.resetCamera != nullptr) {
        sViewHooks.resetCamera(gameView);
    }
    setSimPos();
    if (body != nullptr) {
        // The speed from before the jump must not carry on at the new place.
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    }
}

void CCharacter::applyDeltaHeading()
{
    // Turns picked up from a platform or a moving support wait in pendingDeltaHeading. Clearing it
    // after the transfer makes each turn count once.
    if (pendingDeltaHeading != 0.0f) {
        deltaHeading += pendingDeltaHeading;
        pendingDeltaHeading = 0.0f;
    }
    // Without a body that can turn, the heading is applied to the orientation right here.
    // Otherwise it stays in deltaHeading.
    if ((physicsMode == ePhysicsModeLocked || body == nullptr) && deltaHeading != 0.0f) {
        const CEulerAngles turned(orient.pitch, orient.heading + deltaHeading, orient.bank);
        deltaHeading = 0.0f;
        setPosEulerAngles(nullptr, &turned);
    }
}

// ---------------------------------------------------------------------------------------------
// The floor and resting on actors

float CCharacter::getFloorHeight()
{
    // A cached height returns at once, without a probe and without touching the resting state. To
    // renew the support, floorHeight must first be set to unknown, as restingOnActorNotify does.
    if (floorHeight != kFloorUnknown) {
        return floorHeight;
    }
    // The sphere is slimmer than the capsule, so walls the character brushes against don't count
    // as floor. With radius 1 and height 6 it has radius 0.9 and starts 4.9 above the feet; its
    // top at 5.8 stays below the head.
    const float s = 0.9f * capsuleRadius;
    const CVector start = pos + CVector(0.0f, capsuleHeight - 1.1f * capsuleRadius, 0.0f);
    SCharacterQuery* const probe = new (pushScratchMemory(sizeof(SCharacterQuery))) SCharacterQuery;
    CScratchLocalCleanupHelper<SCharacterQuery> release(probe, __FILE__, __LINE__);
    CCollisionInfo& query = probe->query;
    query.ignoreActorType("CCharacter");
    query.purpose = kPurposeFloorProbe;
    query.issuer = this;
    query.setupMovingSphere(start, s, CVector(0.0f, -kFloorProbeDepth, 0.0f));
    // With nothing below, the answer is the lowest point the sphere reached. It is not cached, so
    // the next call probes again.
    if (!characterLevelQuery(query) || query.getResultCount() < 1) {
        stopRestingOnActor();
        return start.y - s - kFloorProbeDepth;
    }
    const float t = query.maxT;
    // maxT is the part of the sweep travelled before the hit. In the example above, a sphere that
    // travels 4 with the feet at y = 0 gives 4.9 - 4 - 0.9 = 0, a floor level with the feet.
    floorHeight = start.y - kFloorProbeDepth * t - s;
    // Kept in a local because the steps below can reset floorHeight to unknown, and the caller
    // still needs the height just found.
    const float height = floorHeight;
    const SCollisionResult& last = *query.getResult(query.getResultCount() - 1);
    CActor* const support = last.actor;
    if (support != nullptr && getPosture() != 3 && attachParent == nullptr) {
        // Compares the distance travelled with 3 + height + s. With radius 1 and height 6 the
        // limit is 9.9. The sphere travels 4 just to reach foot level, so a support up to 5.9
        // below the feet still counts.
        if (t <= (3.0f + capsuleHeight + s) / kFloorProbeDepth) {
            restOnActor(support, last.userIndex0);
            // A box actor may move without telling: probe it again next time.
            if (support->isOfTypeHash(CBoxActor::registryEntry.nameHash)) {
                floorHeight = kFloorUnknown;
            }
        } else {
            stopRestingOnActor();
        }
    } else {
        stopRestingOnActor();
    }
    floorSurface = last.groundType;
    return height;
}

void CCharacter::notifySetGeometryChanged(const CVector& centre, float radius)
{
    // Only marks the cache as stale; the next getFloorHeight call does the probing. The distance
    // is measured from the feet, not from the capsule's nearest point.
    if (distance(pos, centre) < radius) {
        floorHeight = kFloorUnknown;
    }
}

void CCharacter::restingOnActorNotify(SRestingOnActorNotify& message)
{
    if (restingOnActor == nullptr) {
        return;
    }
    if (message.kind == SRestingOnActorNotify::eSupportMoved) {
        const CEulerAngles carried = message.newMatrix.extractPBH();
        // A character that is dead and gone is put in its new place at once, upright, with just
        // the heading taken over.
        if (deadState == kDeadAndGone) {
            supportMove = CVector(0.0f, 0.0f, 0.0f);
            const CEulerAngles placed(0.0f, carried.heading, 0.0f);
            setPosEulerAngles(&message.newPos, &placed);
        } else {
            // For the others the shift is turned into the character's own axes and added up, so
            // several moves of the support accumulate. The heading is a difference that replaces
            // the earlier one: carried 0.5 against own 0.3 leaves 0.2 to turn.
            supportMove = supportMove + dirMat.transformTransposed(message.newPos - pos);
            pendingDeltaHeading = carried.heading - orient.heading;
        }
    }
    // Whatever the message, the old rest ends and the floor is probed afresh. The cache must be
    // dropped first, or getFloorHeight would return the old height and never look for a support.
    // The probe may well find the same actor again.
    stopRestingOnActor();
    floorHeight = kFloorUnknown;
    getFloorHeight();
}

void CCharacter::stopRestingOnActor()
{
    // Once the support is no longer valid, the height measured on it is worthless too. This looks
    // at restingOnActor, so it comes before the base call.
    if (restingOnActor != nullptr && !restingOnActor->restOnActorValid) {
        floorHeight = kFloorUnknown;
    }
    CActor::stopRestingOnActor();
}

// ---------------------------------------------------------------------------------------------
// Character against character

bool CCharacter::isIntersectingCharacter(CCharacter* other)
{
    if (other == nullptr || other == this || deadState == kDeadAndGone || other->deadState == kDeadAndGone) {
        return false;
    }
    // Treats both characters as upright cylinders and ignores any tilt. With height 6 and feet at
    // 0, another whose feet are at 7 still counts as touching; above that it does not.
    if (other->pos.y > kIntersectMargin + pos.y + capsuleHeight ||
        pos.y > kIntersectMargin + other->pos.y + other->capsuleHeight) {
        return false;
    }
    const float dx = other->pos.x - pos.x;
    const float dz = other->pos.z - pos.z;
    // Squares are compared to avoid a root. Two radii of 1 give a reach of 3, so an offset of 2
    // and 2 counts as touching: 8 against 9.
    const float reach = kIntersectMargin + capsuleRadius + other->capsuleRadius;
    return dx * dx + dz * dz <= reach * reach;
}

bool CCharacter::isCharacterListed(const CCharacter* other) const
{
    for (int i = 0; i < collisionIgnoreCount; ++i) {
        if (collisionIgnoreList[i] == other) {
            return true;
        }
    }
    return false;
}

// Switching collision back on lists the characters that overlap this one at that moment, so they
// aren't suddenly treated as solid inside each other. maintainIgnoreList drops them again once
// they have moved apart.
void CCharacter::disableCharacterCollision(bool disable)
{
    if (disable) {
        characterCollisionDisabled = true;
        collisionIgnoreCount = 0;
        return;
    }
    // Enabling twice must not rebuild the list, which may still hold characters that have not
    // moved away.
    if (!characterCollisionDisabled) {
        return;
    }
    characterCollisionDisabled = false;
    collisionIgnoreCount = 0;
    if (gGameBase == nullptr) {
        return;
    }
    const int count = std::min(gGameBase->characterSetCount, kMaxListedCharacters);
    for (int i = 0; i < count; ++i) {
        CActor* const actor = gGameBase->characterSet[i];
        // The set is read as packed from the front, so the first empty slot ends it.
        if (actor == nullptr) {
            break;
        }
        CCharacter* const other = fromActor(actor);
        if (other == nullptr || other == this || !isIntersectingCharacter(other) || isCharacterListed(other)) {
            continue;
        }
        // When the list is full, further overlapping characters are left out and collide right
        // away.
        if (collisionIgnoreCount < kMaxIgnoredCharacters) {
            collisionIgnoreList[collisionIgnoreCount++] = other;
        }
    }
}

bool CCharacter::shouldCollideWithCharacter(CCharacter* other)
{
    if (other == nullptr || characterCollisionDisabled || other->characterCollisionDisabled) {
        return false;
    }
    // Being listed on one side is enough, so the pair gives the same answer whichever of the two
    // is asked.
    return !isCharacterListed(other) && !other->isCharacterListed(this);
}

void CCharacter::maintainIgnoreList()
{
    if (characterCollisionDisabled) {
        collisionIgnoreCount = 0;
        return;
    }
    int i = 0;
    while (i < collisionIgnoreCount) {
        if (isIntersectingCharacter(collisionIgnoreList[i])) {
            ++i;
            continue;
        }
        // The last entry fills the gap and i stays put, because the moved entry has not been
        // tested yet. If A in A, B, C has moved away, the list becomes C, B and slot 0 is tested
        // again. Order is not kept.
        collisionIgnoreList[i] = collisionIgnoreList[collisionIgnoreCount - 1];
        collisionIgnoreList[--collisionIgnoreCount] = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

bool CCharacter::isCollisionDisabled()
{
    return isInAniRange(6);
}

bool CCharacter::shouldAddGravity()
{
    return !isInAniRange(5);
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo& query)
{
    CVector a;
    CVector b;
    float r = 0.0f;
    getCapsule(&a, &b, &r);
    return query.intersectCapsule(a, b, r);
}

bool CCharacter::collideWithMe(CCollisionInfo& query)
{
    const int purpose = query.purpose;
    if (purpose == kCharacterPurposeLineOfSight || purpose == kPurposeCameraRay || purpose == kPurposeNeverCharacters) {
        return false;
    }
    // A character whose deadState is not zero answers just these three purposes and is passed
    // through by all others.
    if (purpose != 2 && purpose != 5 && purpose != kCollisionPurposeBoundingBox && deadState != 0) {
        return false;
    }
    if (purpose == kPurposeNeverHits) {
        return false;
    }
    // The mark is set only if the caller left the word empty, and is cleared again after the test.
    // Otherwise it would stick to hits on whatever is tested next.
    const bool markKind = query.context.userWord0 == 0;
    if (markKind) {
        query.context.userWord0 = kHitKindCharacter;
    }
    bool hit = false;
    switch (query.getPrimitiveType()) {
    case kPrimRay:
    case kPrimSphere:
    case kPrimOrientedBox:
    case kPrimMovingOrientedBox:
    case kPrimMovingMesh:
    case kPrimKernelMesh:
    case kPrimMovingMeshAlt:
        hit = collideWithMySkeletalModel(query, modelInstance);
        break;
    // Moving spheres and capsules are tested against the plain capsule, and only here does the
    // ignore list count. An issuer that is missing or is not a character always gets the test. The
    // shapes above are tested against the skeletal model instead.
    case kPrimMovingSphere:
    case kPrimMovingCapsule: {
        CCharacter* const owner = query.issuer != nullptr ? fromActor(query.issuer) : nullptr;
        if (owner != nullptr && !shouldCollideWithCharacter(owner)) {
            hit = false;
        } else {
            hit = collideWithMyGeomShape(query);
        }
        break;
    }
    default:
        hit = collideWithMyBoundingBox(query);
        break;
    }
    if (markKind) {
        query.context.userWord0 = 0;
    }
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Contacts

void CCharacter::notifyContactFunc(void* context, const dxJointContactGroup* group)
{
    // The kernel calls a plain function; the context is the character that createGeom registered
    // on the capsule.
    if (context != nullptr) {
        static_cast<CCharacter*>(context)->processNotifyContactCallBack(group);
    }
}

void CCharacter::notifySBSContactFunc(void* context, const dxJointContactGroup* group)
{
    if (context != nullptr) {
        static_cast<CCharacter*>(context)->processSoftBodyCollisionCallBack(group);
    }
}

void CCharacter::processNotifyContactCallBack(const dxJointContactGroup* group)
{
    dxGeom* mine = group->g1;
    dxGeom* other = group->g2;
    // The kernel may report the pair in either order, so the sides are swapped when the first is
    // not a character. If both are characters the choice doesn't matter, as the group is passed on
    // whole.
    if (mine == nullptr || GeomGetMaterial(mine) != eGeomMaterialCharacter) {
        mine = group->g2;
        other = group->g1;
    }
    if (other != nullptr && GeomGetMaterial(other) == eGeomMaterialCharacter) {
        standardActorODEContactNotify(this, group);
        return;
    }
    // Contacts between characters were passed on above at any speed; the rest must be fast enough
    // relative to each other. A difference of (3, 0, 3) gives 18 and passes, (2, 0, 3) gives 13
    // and does not.
    const CVector difference = lastVelocity(mine) - lastVelocity(other);
    if (difference.dotProduct(difference) >= kContactSpeedSq) {
        standardActorODEContactNotify(this, group);
    }
    dxBody* const otherBody = other != nullptr ? GeomGetBody(other) : nullptr;
    if (otherBody == nullptr) {
        return;
    }
    CActor* const otherActor = GeomGetActor(other);
    if (otherActor == nullptr || !CEntity::isOfTypeHash(otherActor, CPlatform::registryEntry.nameHash)) {
        return;
    }
    const float frameTime = gGameBase != nullptr ? gGameBase->dT() : 0.0f;
    // Yaw rate times frame time is the turn for this frame: 0.5 rad/s over 0.04 s is 0.02. It is
    // assigned, not added, so several contact groups in one frame don't add up. applyDeltaHeading
    // picks it up.
    pendingDeltaHeading = BodyGetAngularVel(otherBody)[1] * frameTime;
    float velocity[3];
    // The velocity is taken at the character's feet, so it includes the sideways speed of a
    // turning platform, which grows towards the rim.
    BodyGetPointVel(otherBody, pos.x, pos.y, pos.z, velocity);
    platformVelocity = vectorOf(velocity);
}

void CCharacter::processSoftBodyCollisionCallBack(const dxJointContactGroup* group)
{
    if (!isSoftBodyActive() || softBodyHitCooldown > 0.0f || group->g1 == nullptr || group->g2 == nullptr) {
        return;
    }
    dxGeom* mine = nullptr;
    dxGeom* other = nullptr;
    if (GeomGetActor(group->g1) == this) {
        mine = group->g1;
        other = group->g2;
    } else if (GeomGetActor(group->g2) == this) {
        mine = group->g2;
        other = group->g1;
    } else {
        return;
    }
    const dxJointContact* const contacts = group->joints();
    // Limbs of the same ragdoll touching each other are not recorded as a hit.
    if (GeomGetActor(mine) != GeomGetActor(other)) {
        const CVector v = linearVelocity(GeomGetBody(mine));
        for (int i = 0; i < group->count; ++i) {
            const ContactGeom& contact = contacts[i].contact.geom;
            CVector normal = vectorOf(contact.normal);
            // The kernel's normal points towards the first geom. It is flipped when the ragdoll's
            // part is the second, so it points towards that part in both cases.
            if (mine == group->g2) {
                normal = normal * -1.0f;
            }
            // Keeps contacts where the part is not already moving away from the surface. Each
            // match overwrites the one before, so the last one in the group is what remains.
            if (normal.dotProduct(v) <= 0.0f) {
                softBodyHitWord = contact.groundType;
                softBodyHitPoint = vectorOf(contact.position);
                softBodyHitNormal = normal;
                softBodyHitImpulse = v * softBodySim->getMass(true);
                softBodyHitPending = true;
            }
        }
    }
    const float hurtSq = softBodyHurtSpeed * softBodyHurtSpeed;
    for (int i = 0; i < group->count; ++i) {
        // Both sides are squared. With a hurt speed of 30, the other body has to move faster than
        // 5, since 5 * 6 = 30 and equality is not enough.
        const CVector v = linearVelocity(GeomGetBody(other)) * kSoftBodyHurtScale;
        if (v.dotProduct(v) > hurtSq) {
            SDamageInfo damage;
            damage.attackId = selfDamageAttackId;
            damage.damageType = static_cast<EDamageType>(selfDamageType);
            damage.strength = selfDamageStrength;
            damage.attackLevel = static_cast<EAttackLevel>(selfDamageAttackLevel);
            damage.wSourceOfDamage = getBoundsCenter();
            // The class name in the call bypasses any override of getHurt in a derived class.
            CCharacter::getHurt(damage);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The ragdoll

void CCharacter::startSoftBodySim(CVector* impulse, CVector* hitPoint, int /*bone*/)
{
    if (softBodySim == nullptr) {
        return;
    }
    clearPendingAction();
    softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, impulse, hitPoint, 0);

    const CDeformableModel* const model = modelInstance.getModelPtr();
    const int parts = model != nullptr ? model->getPartCount() : 0;
    // Looks for bones that lost their parts, leaving out bone 0. A bone qualifies when it carries
    // at least one part that is not in partInfo and none of its parts is shown. A bone without
    // parts is left alone.
    for (int i = 1; i < softBodySim->boneCount; ++i) {
        CSoftBodyBone& bone = *softBodySim->bones[i];
        bool anyUnlisted = false;
        bool anyShown = false;
        for (int part = 0; part < parts; ++part) {
            if (model->part(part).bone != bone.boneIndex) {
                continue;
            }
            bool listed = false;
            for (int k = 0; k < partInfoCount; ++k) {
                listed = listed || partInfo[k].partIndex == part;
            }
            anyUnlisted = anyUnlisted || !listed;
            anyShown = anyShown || modelInstance.getPartStatus(part);
        }
        if (!anyUnlisted || anyShown) {
            continue;
        }
        // The bone has lost every part it carried: it rides on its parent without a shape.
        if (bone.geom != nullptr) {
            GeomDisable(bone.geom);
        }
        // A joint that already exists is kept, so starting the ragdoll again does not stack a
        // second one.
        if (bone.partJoint == nullptr && bone.parentSim != nullptr && bone.body != nullptr && gPhysics != nullptr) {
            bone.partJoint = JointCreateFixed(gPhysics->mainWorld, nullptr);
            JointAttach(bone.partJoint, bone.body, bone.parentSim->body);
            // Must follow the attach: a fixed joint records how its two bodies stand to each other
            // at this moment and holds that pose.
            JointSetFixed(bone.partJoint, -1.0f, -1.0f);
        }
    }

    const CVector moved = pos + dirMat.transform(softBodySim->getDelta());
    setPos(&moved, nullptr);
    // One id is drawn per start, so all the damage dealt to itself in this fall carries the same
    // attack id.
    selfDamageAttackId = SDamageInfo::getNextAttackId();
    selfDamageStrength = 99999.9f;
    selfDamageType = 2;
    // A step of zero time hands the ragdoll the position just changed by setPos without advancing
    // the simulation.
    softBodySim->process(0.0f, &modelInstance, nullptr, &pos, &dirMat, 0, 0);

    softBodyStartPending = false;
    softBodyStartImpulse = CVector(0.0f, 0.0f, 0.0f);
    softBodyStartInt = -1;
    softBodyAnimate = 0.0f;
    modelInstance.clearChannels(true);
}

void CCharacter::endCinematControl()
{
    // A dead character goes back to its ragdoll when the scene releases it, this time without an
    // impulse or hit point.
    if (deadState != 0 && isEnabled() && softBodySim != nullptr) {
        softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, nullptr, nullptr, 0);
    }
    CActor::endCinematControl();
}

int CCharacter::getGetupFromSoftbodyAni(float& tween)
{
    tween = 0.0f;
    return 0;
}

bool CCharacter::getGetupFromSoftbodyDir()
{
    if (modelInstance.getModelPtr() == nullptr || modelInstance.getBoneCount() < 1) {
        return false;
    }
    const CXForm& root = modelInstance.getOneMatrix(0);
    // Rows are the bone's axes in body space: the third is where its forward axis points.
    const CVector forward = dirMat.transform(root.getRow(2));
    // Tells whether the root bone faces upwards, as when lying on the back. processSoftBodySim
    // then adds half a turn to the heading. Exactly level, or without a model, the answer is
    // false.
    return forward.y > 0.0f;
}

void CCharacter::processSoftBodySim(float dt)
{
    if (softBodySim == nullptr) {
        return;
    }
    disableCharacterCollision(true);
    const bool animated = softBodyAnimate > 0.0f;
    // The animation advances before the ragdoll step, which is told through its flag that there is
    // a pose to use.
    if (animated) {
        advanceAnimation(dt);
    }
    softBodySim->process(dt, &modelInstance, nullptr, &pos, &dirMat, animated ? 1 : 0, 0);
    if (!softBodySim->isSBSActive()) {
        return;
    }
    // The ragdoll reports its drift in the character's own axes. Turned into the world and added
    // to pos, it keeps the actor with its ragdoll.
    const CVector moved = pos + dirMat.transform(softBodySim->getDelta());
    setPos(&moved, nullptr);
    if (deadState != 0) {
        lookAtSuppressed = 1;
    }

    bool earlyOut = false;
    // Compares pos with a sample taken when the timer was last set. If the character has moved 1
    // or less since then, it gets up although the ragdoll is not at rest; otherwise a new sample
    // is taken and the wait starts over.
    if (earlyOutFromSoftBodySim() && getUpTimer <= 0.0f) {
        if (distance(pos, getUpPos) <= kGetUpNear) {
            earlyOut = true;
        } else {
            getUpPos = pos;
            getUpTimer = kGetUpWait;
        }
    }
    const bool settled = (softBodySim->isSBSAtRest() || softBodySim->isSBSNearRest()) && deadState == 0 &&
                         !softBodySim->isTweeningActive();
    if (!settled && !earlyOut) {
        return;
    }

    float tween = 0.0f;
    const int animation = getGetupFromSoftbodyAni(tween);
    setAnimation(animation, tween, 0.0f, 0);
    const float heading = softBodySim->tweenToAnimation(animation, tween, kGetUpTween);
    float newHeading = heading;
    if (getGetupFromSoftbodyDir()) {
        newHeading += kPi;
    }
    // The added half turn can leave the usual range, so it is wrapped: 2.5 + 3.14 = 5.64 becomes
    // about -0.64.
    const CEulerAngles angles(orient.pitch, wrapPi(newHeading), orient.bank);

    // The ground is searched below the root bone, because the lying body may have ended up away
    // from pos. Without a model, pos itself is used.
    CVector rootWorld = pos;
    if (modelInstance.getModelPtr() != nullptr && modelInstance.getBoneCount() > 0) {
        rootWorld = pos + dirMat.transform(modelInstance.getBoneOrgInBodySpace(0));
    }
    SCharacterQuery probe;
    CCollisionInfo& query = probe.query;
    query.ignoreActor(this);
    query.setupRay(rootWorld, rootWorld - CVector(0.0f, kGetUpRayLength, 0.0f));
    if (characterLevelQuery(query) && query.getResultCount() > 0) {
        const CVector ground = query.getResult(query.getResultCount() - 1)->point;
        // The feet go to the ground point under the root. If the ray finds nothing within its
        // length, the position stays and just the heading changes.
        setPosEulerAngles(&ground, &angles);
    } else {
        setPosEulerAngles(nullptr, &angles);
    }
    softBodySim->process(0.0f, &modelInstance, nullptr, &pos, &dirMat, 0, 0);
    onSoftBodySimStop();
    // Stopped outright only on the early way out. After a normal settling the simulation is not
    // stopped here, so the tween into the animation started above can go on.
    if (earlyOut) {
        softBodySim->stopSBS();
    }
}
