/*
 * Sets up and tears down the two simulated worlds and the level's collision geom, and holds a few
 * operations on their bodies. init must come first, since setGravity and activateIsland use the
 * main world or space without a null test; initSet then adds the level geom and the contact
 * groups, and killSet removes them again. Teardown nulls each pointer it frees, which is what lets
 * kill follow killSet and init follow kill. The rest wakes touching bodies, carries level contacts
 * over from one step to the next for bodies at rest, and works out how readily a body yields to an
 * impulse at a point.
 */
#include "physics/physics.h"

#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "physics/body.h"
#include "physics/chunk_space.h"
#include "physics/contact_group.h"
#include "physics/joint_kinds.h"
#include "physics/joint_group.h"
#include "physics/kernel_math.h"
#include "physics/set_geom.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_space.h"
#include "physics/world.h"

#include <cmath>
#include <cstring>
#include <limits>

dxGeom* odeSetID = nullptr;
float gPhysicsWeightScale = 1000.0f;
constinit const UInfinityValue InfinityValueBytes = {std::numeric_limits<float>::infinity()};

namespace {

constexpr float kFarCoordinate = 999999.0f;
constexpr float kWorldCFM = 1e-5f;
constexpr float kWorldERP = 0.5f;
constexpr float kSetWorldERP = 0.75f;
constexpr float kGravityY = -32.0f;
constexpr float kMainStepsPerSecond = 40.0f;
constexpr float kHeaviestLbs = 10000.0f;
constexpr float kLightestLbs = 0.5f;

CPhysics sPhysics;

// Takes the pointer by reference so that it can null the caller's own copy; a repeated call then
// finds null and does nothing.
template <typename T>
void destroyOwned(T*& owned, void (*destroy)(T*))
{
    if (owned != nullptr) {
        destroy(owned);
        owned = nullptr;
    }
}

}  // namespace

CPhysics* gPhysics = &sPhysics;

CPhysics::CPhysics()
    : mainWorld(nullptr),
      mainSpace(nullptr),
      mainContactGroup(nullptr),
      setWorld(nullptr),
      setSpace(nullptr),
      setContactGroup(nullptr),
      movedCount(0),
      simRate(0.0f),
      accumulator(0.0f)
{
    wakeList.count = 0;
    jointedList.count = 0;
    for (int i = 0; i < SPhysicsGeomList::kCapacity; ++i) {
        wakeList.geoms[i] = nullptr;
        jointedList.geoms[i] = nullptr;
    }
}

CPhysics::~CPhysics()
{
    // The manager is a static object, so this runs at program exit too; after an earlier kill
    // every pointer is null and nothing is destroyed twice.
    kill();
}

void CPhysics::init()
{
    // The main world's pointer alone stands for the whole setup, so kill has to null it before
    // init may run again.
    if (mainWorld != nullptr) {
        GTFO("CPhysics::init - World already created");
    }
    mainWorld = WorldCreate();
    WorldSetCFM(mainWorld, kWorldCFM);
    WorldSetERP(mainWorld, kWorldERP);
    WorldSetGravity(mainWorld, 0.0f, kGravityY, 0.0f);
    mainSpace = dSweepSpaceCreate(nullptr);
    setGravity(CVector(0.0f, kGravityY, 0.0f));
    setWorld = WorldCreate();
    WorldSetCFM(setWorld, kWorldCFM);
    WorldSetERP(setWorld, kWorldERP);
    WorldSetGravity(setWorld, 0.0f, kGravityY, 0.0f);
    setSpace = new dxChunkSpace(nullptr);
    // Debris pushes out of the level harder than the main world's bodies do.
    WorldSetERP(setWorld, kSetWorldERP);
    // At 40 steps per second a fixed step lasts 0.025 s.
    simRate = kMainStepsPerSecond;
    WorldSetERP(mainWorld, kWorldERP);
    accumulator = 0.0f;
}

void CPhysics::kill()
{
    destroyOwned(mainContactGroup, JointGroupDestroy);
    destroyOwned(mainSpace, SpaceDestroy);
    destroyOwned(mainWorld, WorldDestroy);
    destroyOwned(setSpace, SpaceDestroy);
    destroyOwned(setWorld, WorldDestroy);
    destroyOwned(setContactGroup, JointGroupDestroy);
}

void CPhysics::initSet()
{
    // Each part is made only where missing, so a repeated call keeps the existing geom and groups.
    if (odeSetID == nullptr) {
        odeSetID = CreateSet(nullptr);
        if (odeSetID == nullptr) {
            GTFO("CPhysics::initSet - Out of memory");
        }
        // The level never moves: the broad phase must not take it for a moved geom.
        odeSetID->flags &= ~kGeomMovedMarks;
        GeomSetCategoryBits(odeSetID, 1);
        GeomSetCollideBits(odeSetID, 0xFFFFFFFFu);
    }
    if (mainContactGroup == nullptr) {
        mainContactGroup = JointGroupCreate(0);
    }
    if (setContactGroup == nullptr) {
        setContactGroup = JointGroupCreate(0);
    }
}

void CPhysics::killSet()
{
    GeomDestroy(odeSetID);
    odeSetID = nullptr;
    destroyOwned(mainContactGroup, JointGroupDestroy);
    destroyOwned(setContactGroup, JointGroupDestroy);
}

void CPhysics::setGravity(const CVector& g)
{
    WorldSetGravity(mainWorld, g.x, g.y, g.z);
}

float CPhysics::convertMassToLbs(float mass)
{
    return mass * gPhysicsWeightScale;
}

float CPhysics::convertLbsToMass(float lbs)
{
    // With the scale at 1000, 20,000 lbs is cut to 10,000 and gives 10, and 0.1 lbs is raised to
    // 0.5 and gives 0.0005. convertMassToLbs does not clamp, so a round trip changes masses
    // outside that range.
    if (lbs > kHeaviestLbs) {
        lbs = kHeaviestLbs;
    }
    if (lbs < kLightestLbs) {
        lbs = kLightestLbs;
    }
    return lbs / gPhysicsWeightScale;
}

void CPhysics::activateIsland(dxBody* body)
{
    mainSpace->cleanGeoms();
    for (dxGeom* geom = body->firstGeom; geom != nullptr; geom = geom->bodyNext) {
        if (!GeomIsEnabled(geom)) {
            continue;
        }
        // A handle of -1 marks a geom the broad phase does not hold yet. addObject has to come
        // first, because the handle is read again just below to start the walk.
        if (geom->sweepHandle == -1) {
            gSweepObjects->addObject(geom);
        }
        gSweepObjects->activateIslandRecursive(geom->sweepHandle, false);
    }
    // Done outside the loop, so a body with no enabled geom is woken as well.
    BodyEnable(body);
}

namespace {

// True when the world holds no body or joint and the space no geom but the level set.
bool worldIsEmpty(const dxWorld* world, const dxSpace* space)
{
    // A null world or space counts as empty, so the check also passes before init and after kill.
    if (world != nullptr && (world->firstBody != nullptr || world->firstJoint != nullptr)) {
        return false;
    }
    if (space == nullptr) {
        return true;
    }
    for (const dxGeom* geom = space->firstGeom; geom != nullptr; geom = geom->next) {
        if (geom != odeSetID) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CPhysics::makeSureWorldIsEmpty()
{
    if (!worldIsEmpty(mainWorld, mainSpace) || !worldIsEmpty(setWorld, setSpace)) {
        GTFO("CPhysics::makeSureWorldIsEmpty - World is NOT empty");
    }
}

void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context)
{
    dxWorld* const world = context->world;
    // Leaves before the lock is taken, so lock and unlock stay paired.
    if (odeSetID == nullptr) {
        return;
    }
    world->lockWorld();
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        // An exact comparison: the smallest change in any coordinate makes the body count as
        // moved. Rotation is not looked at.
        if (body->position[0] != body->lastPosition[0] || body->position[1] != body->lastPosition[1] ||
            body->position[2] != body->lastPosition[2]) {
            continue;
        }
        // Last step's contacts are walked while the new groups go on this step's list, so the loop
        // does not meet its own additions.
        for (const dxContactLink* link = body->previousContacts; link != nullptr; link = link->next) {
            const dxJointContactGroup* const old = link->group;
            // Contacts with the level are recognised by the level geom standing second in the
            // pair; contacts with other geoms are not carried over.
            if (old->g2 != odeSetID) {
                continue;
            }
            const int count = old->count;
            dxJointContactGroup* const group = createContactJointLocal(
                body, nullptr, nullptr, odeSetID, world, context->contactGroup, &__contact_vtable, count, false);
            dxJointContact* const joints = group->joints();
            // Whole, so the solver starts from last step's impulses; each joint's links name itself.
            memcpy(static_cast<void*>(joints), old->joints(), static_cast<size_t>(count) * sizeof(dxJointContact));
            // The copied links still point at last step's joints and must be turned to the new
            // ones.
            for (int i = 0; i < count; ++i) {
                joints[i].link[0].joint = &joints[i];
                joints[i].link[1].joint = &joints[i];
            }
            // Has to follow the copy, which would otherwise overwrite what attaching writes into
            // the joints.
            dJointAttachContactLocal(joints, body, nullptr, count);
        }
    }
    world->unLockWorld();
}

// Computes 1/m + n . ((I^-1 (r x n)) x r), with r running from the body's position to the point:
// the speed gained along n there per unit of impulse. For inverse mass 0.5, an identity inverse
// inertia, r = (2, 0, 0) and n = (0, 1, 0), r x n is (0, 0, 2), its cross product with r is (0, 4,
// 0), and the result is 4.5. An r parallel to n leaves the plain inverse mass.
float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result)
{
    const CVector& n = result.normal;
    const CVector& p = result.point;
    // Tested before the length, since a zero normal is not of unit length either and would
    // otherwise return 1.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return body->invMass;
    }
    if (!n.isNormalized()) {
        return 1.0f;
    }
    if (fabsf(p.x) >= kFarCoordinate || fabsf(p.y) >= kFarCoordinate || fabsf(p.z) >= kFarCoordinate) {
        return body->invMass;
    }
    const float r[3] = {p.x - body->position[0], p.y - body->position[1], p.z - body->position[2]};
    const float normal[3] = {n.x, n.y, n.z};
    float c[3];
    dCROSS(c, r, normal);
    float bodyFrame[3];
    // The inverse inertia is kept in body axes, so the vector is turned into the body's frame,
    // multiplied there and turned back into the world.
    dMULTIPLY1_331(bodyFrame, body->rotation, c);
    float turned[3];
    dMULTIPLY0_331(turned, body->invInertia, bodyFrame);
    float w[3];
    dMULTIPLY0_331(w, body->rotation, turned);
    float wr[3];
    dCROSS(wr, w, r);
    return body->invMass + dDOT(normal, wr);
}
