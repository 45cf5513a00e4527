/*
 * Runs one actor from one rigid body. Set-up builds the body and its geometry container and hooks
 * up callbacks, through which the physics step fetches extra forces, reports contacts and moves
 * the actor. The body sits at the centre of mass while the actor's position is the model's origin,
 * so simUpdate and setPos convert between the two in opposite directions. Impulses are stored
 * until the step asks for forces, and contacts are counted until process has read them. Joints,
 * body and container belong to the actor and are released together by freeMemory, which set-up
 * also calls so that it can be repeated.
 */
#include "entity/boxactor.h"

#include "collision/collision_info.h"
#include "effects/particle_fx.h"
#include "entity/damage_info.h"
#include "entity/physics_object_base.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/big_endian.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/spring.h"
#include "render/display_list.h"
#include "render/model.h"

#include <cmath>
#include <cstring>

int CBoxActor::fileVersion = 59;
// Never registered: no level file makes a box actor, but type tests still know its name.
CEntityClassType CBoxActor::registryEntry("CBoxActor", []() -> CEntity* { return new CBoxActor; },
                                          &CBoxActor::fileVersion, 59, &CActor::registryEntry, sizeof(CBoxActor));
// Hook that gives the height of the water surface at a point and returns false where it has none.
// While it is null, calculateBuoyantFM adds nothing.
CBoxActor::TWaterHeightQuery CBoxActor::s_waterHeight = nullptr;

namespace {

// Below this spin (30 degrees a second) a tumbling box winds its sound down.
constexpr float kTumbleSpinThreshold = 0.5236f;
// How long tumbling must last before it is heard, and how long it stays heard once it stops.
constexpr float kTumbleHold = 0.25f;
// Squared relative speed (5 ft/s) of a contact that counts as an impact or scrape.
constexpr float kHardContactSpeedSq = 25.0f;
constexpr float kGravity = 32.0f;
// Physics shapes of the box: the category of the engine's rigid bodies.
constexpr int kCategoryBits = 4;

// A primitive without a case here, kPrimitiveNone among them, yields type 0, which set-up hands to
// the container unchanged.
EGeomType geomTypeForPrimitive(int primitive)
{
    switch (primitive) {
    case CBoxActor::kPrimitiveBox:
        return eGeomBox;
    case CBoxActor::kPrimitiveSphere:
        return eGeomSphere;
    case CBoxActor::kPrimitiveCapsule:
        return eGeomCapsule;
    case CBoxActor::kPrimitiveCylinder:
        return eGeomCylinder;
    case CBoxActor::kPrimitiveConvex:
        return eGeomConvexHull;
    case CBoxActor::kPrimitiveCollisionMesh:
        return eGeomCollisionParts;
    default:
        return static_cast<EGeomType>(0);
    }
}

// The physics engine stores a rotation as three rows of four floats with the fourth as padding, so
// row i starts at 4 * i; the last row is read from R[8] to R[10].
CMatrix bodyRotation(const dxBody* body)
{
    const float* const R = BodyGetRotation(body);
    CMatrix rotation;
    for (int i = 0; i < 3; ++i) {
        rotation.m[i][0] = R[4 * i + 0];
        rotation.m[i][1] = R[4 * i + 1];
        rotation.m[i][2] = R[4 * i + 2];
    }
    return rotation;
}

// The inverse of bodyRotation: nine values spread over padded rows, with the padding set to zero.
void setBodyRotation(dxBody* body, const CMatrix& rotation)
{
    float R[12];
    for (int i = 0; i < 3; ++i) {
        R[4 * i + 0] = rotation.m[i][0];
        R[4 * i + 1] = rotation.m[i][1];
        R[4 * i + 2] = rotation.m[i][2];
        R[4 * i + 3] = 0.0f;
    }
    BodySetRotation(body, R);
}

CVector vec(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

// Velocity of the body's material at a world point, spin included. A null body stands for
// something that does not move and gives zero, so callers can subtract without testing.
CVector pointVelocity(const dxBody* body, const CVector& point)
{
    if (body == nullptr) {
        return CVector(0, 0, 0);
    }
    float v[3];
    BodyGetPointVel(body, point.x, point.y, point.z, v);
    return vec(v);
}

// The world inertia R I R^T applied to w.
CVector angularMomentum(const dxBody* body, const CVector& w)
{
    const CMatrix R = bodyRotation(body);
    // The mass holds its inertia in the body's own frame, so the spin is turned into that frame by
    // the transpose and the product is turned back by R. The tensor has padded rows too, hence the
    // jump from I[2] to I[4].
    const CVector local = R.transformTransposed(w);
    const float* const I = body->mass.inertia;
    const CVector Il(I[0] * local.x + I[1] * local.y + I[2] * local.z, I[4] * local.x + I[5] * local.y + I[6] * local.z,
                     I[8] * local.x + I[9] * local.y + I[10] * local.z);
    return R.transform(Il);
}

} // namespace

// Every pointer must start null because set-up calls freeMemory before it creates anything. With
// mobile and awake both false, a new box ignores impulses and does not react to damage.
CBoxActor::CBoxActor()
    : geomContainer(nullptr), anchorJoint(nullptr), attachJoint(nullptr), nonImpactTimer(0.0f), tumbleTimer(0.0f),
      contactCount(0), body(nullptr), mobile(false), awake(false), carrier(nullptr), weight(0.0f), groundType(0),
      collisionPrimitive(kPrimitiveNone), anchorType(kAnchorNone), centreOfMass(0, 0, 0), buoyancyEnabled(0),
      floatUpright(0), waterline(0.0f), anchorEnabled(false), obstacleType(0), collideFlags(0x50D7),
      pendingImpulse(0, 0, 0), pendingAngularImpulse(0, 0, 0)
{
    modelInstance.setModelName("placeholder.smf");
    for (int i = 0; i < kMaxJoints; ++i) {
        joints[i] = nullptr;
    }
    anchorJointData.type = ePhysicsJointBasic;
    anchorJointData.axis = CVector(0, 0, 0);
    anchorJointData.loStop = 0.0f;
    anchorJointData.hiStop = 0.0f;
    anchorJointData.stopERP = 0.0f;
    anchorJointData.stopCFM = 0.0f;
    anchorJointData.wPos = CVector(0, 0, 0);
    anchorJointData.actor = nullptr;
    localTimeFactor.setObjType(eTimeFactorObjectType_2);
}

CBoxActor::~CBoxActor()
{
    // The sound was started with this actor as an argument, so it is ended before the actor goes.
    tumbleSoundInstance.stop();
    freeMemory();
}

int CBoxActor::getMemorySizeInBytes() const
{
    int size = static_cast<int>(sizeof(CBoxActor)) + modelInstance.getMemoryUsage();
    if (body != nullptr) {
        size += BodyGetSizeInBytes(body);
    }
    if (geomContainer != nullptr) {
        size += geomContainer->getSizeInBytes();
    }
    return size;
}

// The three sound names are read here and everything else goes to the base class. The anchor
// pointer is copied after the base reader has seen the tag, so it picks up what that reader left
// in anchorActor.
bool CBoxActor::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (__kvo_stricmp(tag, "impactSfxFilename") == 0) {
        return CRWBase::readText_String(in, &impactSoundName, error);
    }
    if (__kvo_stricmp(tag, "scrapeSfxFilename") == 0) {
        return CRWBase::readText_String(in, &scrapeSoundName, error);
    }
    if (__kvo_stricmp(tag, "tumbleSfxFilename") == 0) {
        return CRWBase::readText_String(in, &tumbleSoundName, error);
    }
    const bool read = CActorBase::readPropertyText(tag, in, error);
    if (__kvo_stricmp(tag, "hAnchorActor") == 0) {
        anchorJointData.actor = anchorActor.ptr();
    }
    return read;
}

// ---------------------------------------------------------------------------------------------
// Set-up and release

bool CBoxActor::setup(String& error, CStrList& dependencies)
{
    // Refreshes the pointer that createAnchorJoint will later use, however anchorActor came to be
    // filled.
    anchorJointData.actor = anchorActor.ptr();
    if (!CActor::setup(error, dependencies)) {
        return false;
    }
    if (!modelInstance.cache(error, dependencies)) {
        return false;
    }
    flags |= kActorFlagCollidable;
    // The order matters: the bounding box needs the cached model, the centre of mass is taken from
    // the bounding box, and the body is later placed at that centre.
    setMyBoundingBox();
    computeAndSetCog();

    // Drops whatever an earlier set-up made, so running it again does not leak a body, a container
    // or joints.
    freeMemory();
    body = BodyCreate(gPhysics->mainWorld);
    if (body == nullptr) {
        GTFO("Out of Memory");
    }
    BodySetActor(body, this);

    geomContainer = new CGeomContainer;
    if (geomContainer == nullptr) {
        GTFO("CBoxActor::setup (%s) - Out of memory", name);
    }
    char message[kGeomErrorSize] = "";
    CVector offset;
    CModel* const model = modelInstance.getModelPtr();
    // The shapes are sized from the model's own bounds; the actor's bounding box stands in when
    // there is no model pointer.
    const CBoundingBox3D bounds = model != nullptr ? model->getBoundingBox() : lBoundingBox;
    if (!geomContainer->setup(&modelInstance, body, CPhysics::convertLbsToMass(weight),
                              geomTypeForPrimitive(collisionPrimitive), bounds, kCategoryBits,
                              static_cast<int>(collideFlags), &offset, message)) {
        // The body and the container stay owned by the actor after this failure and go with the
        // next freeMemory, at the latest in the destructor.
        error = message;
        return false;
    }
    geomContainer->setActor(this);
    // No property of the box names a surface, so its shapes take the plain one.
    geomContainer->setMaterial(eGeomMaterialDefault);
    geomContainer->setGroundType(groundType);

    // The contexts travel as void pointers and the static callbacks cast them straight back, so
    // they must be pointers to CBoxActor and not to a base class.
    BodySetNotifyContext(body, this);
    BodySetNotifyMovedCallback(body, &notifyMovedFunc);
    geomContainer->setNotifyContext(this);
    geomContainer->setNotifyContactCallback(&notifyContactFunc);
    geomContainer->setCollideFilterCallback(&CActor::collideFilter);
    BodySetDerivativeCallback(body, &fetchFMFunc);

    // The body's position is the centre of mass in the world, not pos; without the conversion the
    // shapes would be shifted from the model by centreOfMass.
    const CVector at = getPhysicalCenter();
    BodySetPosition(body, at.x, at.y, at.z);
    setBodyRotation(body, dirMat);
    BodySetLinearVel(body, 0, 0, 0);
    BodySetAngularVel(body, 0, 0, 0);
    // The box begins asleep and out of collision. startProcessing enables the shapes later, but
    // the body waits for something that wakes it, such as mobilize or a nearby change of geometry.
    BodyDisable(body);
    geomContainer->disable();

    if (!impactEffectName.isEmpty() && !CParticleFx::cacheEffect(impactEffectName, error, dependencies)) {
        return false;
    }
    if (!scrapeEffectName.isEmpty() && !CParticleFx::cacheEffect(scrapeEffectName, error, dependencies)) {
        return false;
    }
    const struct {
        DynamicString* name;
        HSound* sound;
    } sounds[] = {{&impactSoundName, &impactSound}, {&scrapeSoundName, &scrapeSound}, {&tumbleSoundName, &tumbleSound}};
    // A sound that cannot be cached is only noted in the dependency list and set-up goes on,
    // whereas a missing effect above makes the whole set-up fail.
    for (const auto& entry : sounds) {
        if (entry.name->isEmpty()) {
            continue;
        }
        DynamicString reason;
        if (!entry.sound->cache(*entry.name, reason, dependencies, true)) {
            dependencies.addf("Can't cache '%s'.  %s", static_cast<const char*>(*entry.name),
                              static_cast<const char*>(reason));
        }
    }
    return true;
}

void CBoxActor::setMyBoundingBox()
{
    CModel* const model = modelInstance.getModelPtr();
    if (collisionPrimitive == kPrimitiveCollisionMesh) {
        if (model == nullptr || model->getCollisionPartCount() < 1) {
            GTFO("CBoxActor::setMyBoundingBox '%s' - You asked for a collision mesh but didn't give me one", name);
        }
        // The part count serves as an index: with three mesh parts, 0 to 2 are the meshes and 3 is
        // the first collision part, whose box becomes the actor's.
        setBoundingBox(model->getPartBoundingBox(model->getMeshPartCount()));
        return;
    }
    setBoundingBox(modelInstance.getBoundingBox());
}

// The centre of mass is simply the middle of the bounding box, in the actor's frame. A box from
// (0, 0, 0) to (2, 4, 2) gives (1, 2, 1), whatever the model's shape.
void CBoxActor::computeAndSetCog()
{
    centreOfMass = (lBoundingBox.min + lBoundingBox.max) * 0.5f;
}

void CBoxActor::freeMemory()
{
    // Joints go first because they refer to the body. Each pointer is cleared once released, which
    // lets this run any number of times. The table's slots are written out one by one, so a larger
    // kMaxJoints needs more entries here.
    dxJoint** const slots[] = {&anchorJoint, &joints[0], &joints[1], &joints[2], &attachJoint};
    for (dxJoint** slot : slots) {
        if (*slot != nullptr) {
            JointDestroy(*slot);
            *slot = nullptr;
        }
    }
    anchorEnabled = false;
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
    delete geomContainer;
    geomContainer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Body and actor

CVector CBoxActor::getPhysicalCenter() const
{
    // Turns the local centre into the world and adds the origin. With pos (10, 0, 0), no rotation
    // and a centre of (0, 2, 0), the body belongs at (10, 2, 0).
    return pos + dirMat.transform(centreOfMass);
}

// Runs when the physics step has moved the body. It takes the rotated centre of mass off the
// body's position to recover the model's origin, the reverse of getPhysicalCenter.
void CBoxActor::simUpdate()
{
    if (body == nullptr) {
        return;
    }
    const CMatrix rotation = bodyRotation(body);
    const CVector moved = vec(BodyGetPosition(body)) - rotation.transform(centreOfMass);
    // The base version is called on purpose: this class's setPos would write the same placement
    // back into the body being stepped.
    CActorBase::setPos(&moved, &rotation);
    // A box that has dropped below -1000 is put to sleep along with its shapes, so it does not
    // fall and cost time for ever.
    if (moved.y < -1000.0f) {
        BodyDisable(body);
        if (geomContainer != nullptr) {
            geomContainer->disable();
        }
    }
}

// Moves the actor first, then makes the body follow. The body is placed from pos and dirMat as the
// base left them, not from the arguments, which may be null, as they are when mobilize calls this.
void CBoxActor::setPos(const CVector* position, const CMatrix* matrix)
{
    CActorBase::setPos(position, matrix);
    if (body == nullptr) {
        return;
    }
    const CVector at = getPhysicalCenter();
    BodySetPosition(body, at.x, at.y, at.z);
    setBodyRotation(body, dirMat);
    // Geometries taken off the body by immobilize are placed on their own.
    dxGeom* const geom = geomContainer != nullptr ? geomContainer->getSingleGeom() : nullptr;
    if (geom != nullptr && GeomGetBody(geom) == nullptr) {
        geomContainer->setPosition(at);
        geomContainer->setRotation(dirMat);
    }
}

void CBoxActor::warpTo(const CVector& position, const CMatrix& matrix)
{
    // The base warp places the body through setPos.
    CActorBase::warpTo(position, matrix);
}

void CBoxActor::CRPC_warpTo::unpack_exec_local(CBoxActor& box, const void* payload)
{
    // The record is the position in the first 12 bytes and the matrix in the next 36. It is copied
    // bytewise, so the payload needs no particular alignment, and the caller must supply all 48
    // bytes.
    static_assert(sizeof(CVector) + sizeof(CMatrix) == kPayloadBytes, "the warp record is 48 bytes");
    memcpy(&position, payload, sizeof(CVector));
    memcpy(&matrix, static_cast<const u8*>(payload) + sizeof(CVector), sizeof(CMatrix));
    // Held until this function returns, so the whole warp happens under the lock.
    CReplicationLock lock;
    box.warpTo(position, matrix);
}

// The offset is filled in even when there is no body and null is returned.
dxBody* CBoxActor::getODEBody(CVector* bodyCentreOffset)
{
    if (bodyCentreOffset != nullptr) {
        *bodyCentreOffset = centreOfMass;
    }
    return body;
}

CVector CBoxActor::getInertialVelocity()
{
    return body != nullptr ? vec(BodyGetLinearVel(body)) : CVector(0, 0, 0);
}

void CBoxActor::setInertialVelocity(const CVector& velocity)
{
    if (body == nullptr) {
        return;
    }
    // Only a velocity other than zero wakes the box; setting zero on a sleeping one leaves it
    // asleep.
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) {
        BodyEnable(body);
        if (geomContainer != nullptr) {
            geomContainer->enable();
        }
    }
    BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
}

void CBoxActor::addVelocity(const CVector& velocity)
{
    // Goes through setInertialVelocity, so a sum of exactly zero wakes nothing.
    setInertialVelocity(getInertialVelocity() + velocity);
}

bool CBoxActor::isAIObstacle(CActor* /*asker*/)
{
    return obstacleType == 3;
}

// ---------------------------------------------------------------------------------------------
// Forces

void CBoxActor::fetchFMFunc(void* context, float* force, float* torque, float dt)
{
    // Written as a negated comparison so that a NaN time step is refused as well as zero and
    // negative ones; fetchFM divides by dt. On this path the outputs are not touched and stored
    // impulses wait for the next call.
    if (force == nullptr || torque == nullptr || !(dt > 0.0f)) {
        return;
    }
    CVector f;
    CVector t;
    static_cast<CBoxActor*>(context)->fetchFM(f, t, dt);
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    torque[0] = t.x;
    torque[1] = t.y;
    torque[2] = t.z;
}

void CBoxActor::notifyMovedFunc(void* context)
{
    static_cast<CBoxActor*>(context)->simUpdate();
}

void CBoxActor::fetchFM(CVector& force, CVector& torque, float dt)
{
    force = CVector(0, 0, 0);
    torque = CVector(0, 0, 0);
    if (buoyancyEnabled) {
        calculateBuoyantFM(force, torque);
    }
    // An impulse becomes the constant force that delivers it within one step: an impulse of 10
    // with dt 0.02 gives a force of 500, and 500 times 0.02 is 10 again. The stores are then
    // cleared so that it is delivered once.
    force = force + pendingImpulse * (1.0f / dt);
    torque = torque + pendingAngularImpulse * (1.0f / dt);
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
}

void CBoxActor::calculateBuoyantFM(CVector& force, CVector& torque)
{
    if (!buoyancyEnabled || s_waterHeight == nullptr) {
        return;
    }
    float surface = 0.0f;
    if (!s_waterHeight(getPhysicalCenter(), &surface)) {
        return;
    }
    // The waterline is a height above the centre of mass in the box's own frame, so the point it
    // marks tilts with the box.
    const CVector localWaterline = centreOfMass + CVector(0, waterline, 0);
    const CVector waterlinePoint = pos + dirMat.transform(localWaterline);
    // How far the waterline lies under the surface. With the surface at 10 and the waterline at
    // 9.2 the depth is 0.8; at zero or less the box rides high enough and gets no force at all.
    const float depth = surface - waterlinePoint.y;
    if (depth <= 0.0f) {
        return;
    }
    const float m = body != nullptr ? BodyGetMassValue(body) : 0.0f;
    const CVector v = body != nullptr ? vec(BodyGetLinearVel(body)) : CVector(0, 0, 0);
    const CVector w = body != nullptr ? vec(BodyGetAngularVel(body)) : CVector(0, 0, 0);

    CSpring spring;
    spring.calibrate(m, kGravity, 0.5f, 1.0f);
    spring.maxExtension = 1.5f;
    const float lift = spring.calculateForce(depth, v.y);
    CVector drag = v;
    drag.normalize();
    // Drag grows with the square of the speed and scales with mass. For a mass of 2 moving at 10
    // along x it is -0.01 * 2 * 100, or -2 along x.
    drag = drag * (-0.01f * m * v.lengthSq());
    // The vertical part of the drag is left out because the spring already takes the vertical
    // speed into account.
    force = force + CVector(drag.x, lift, drag.z);

    const CVector extent = lBoundingBox.max - lBoundingBox.min;
    // Resists spin in proportion to mass and to the squared diagonal of the box. A 2 by 2 by 2 box
    // has a squared diagonal of 12, so with mass 1 the torque is -1.5 times the spin.
    torque = torque + w * (-0.5f * 0.25f * m * extent.lengthSq());

    if (floatUpright != 1) {
        return;
    }
    // From here on the spring stands for one of four corners, so it is calibrated for a quarter of
    // the mass.
    spring.calibrate(0.25f * m, kGravity, 0.5f, 1.0f);
    // Column 1 is the box's own up axis in the world; when it points below the horizon the box has
    // capsized.
    const bool upsideDown = dirMat.getColumn(1).y < 0.0f;
    const CVector up(0, 1, 0);
    // The bits of an index pick a corner: bit 0 the x side, bit 1 the y side, bit 2 the z side.
    // These four have bit 1 set, so they are the top ones; 6 is minimum x, maximum y, maximum z.
    const int topCorners[] = {2, 3, 6, 7};
    for (int index : topCorners) {
        const CVector corner((index & 1) ? lBoundingBox.max.x : lBoundingBox.min.x,
                             (index & 2) ? lBoundingBox.max.y : lBoundingBox.min.y,
                             (index & 4) ? lBoundingBox.max.z : lBoundingBox.min.z);
        // The corner contributes only its sideways offset from the up axis; the height comes from
        // the waterline, so the four points lie in the waterline plane.
        const CVector arm = dirMat.transform(tangentComponent(up, corner) + localWaterline);
        const CVector point = pos + arm;
        float there = surface;
        // Water is sampled at each point, so a sloping surface tilts the box. Where there is none,
        // the height found at the centre is put back, in case the query changed the variable.
        if (!s_waterHeight(point, &there)) {
            there = surface;
        }
        const float cornerDepth = there - point.y;
        if (cornerDepth <= 0.0f) {
            continue;
        }
        const CVector velocity = v + w.crossProduct(arm);
        float F = spring.calculateForce(cornerDepth, velocity.y);
        // Unreversed, the corner forces would steady a capsized box as firmly as an upright one.
        // Reversing them makes that pose unstable, so the box turns over.
        if (upsideDown) {
            F = -F;
        }
        // Only the turning effect of F is kept, since the lift for the whole box was added above.
        torque = torque + arm.crossProduct(CVector(0, F, 0));
    }
}

void CBoxActor::receiveImpulseForce(const CVector& impulse, const CVector* point)
{
    // An immobile box drops the impulse altogether instead of storing it for later.
    if (!mobile || body == nullptr) {
        return;
    }
    pendingImpulse = pendingImpulse + impulse;
    // A push away from the centre of mass also spins the box: an impulse of (0, 0, 10) at an arm
    // of (1, 0, 0) adds (0, -10, 0). A null point means a pure push without spin.
    if (point != nullptr) {
        pendingAngularImpulse = pendingAngularImpulse + (*point - getPhysicalCenter()).crossProduct(impulse);
    }
    // A sleeping body is not stepped, so the stored impulse would sit unused; body, shapes and the
    // rest of its island are therefore woken together.
    if (!BodyIsEnabled(body)) {
        BodyEnable(body);
        if (geomContainer != nullptr) {
            geomContainer->enable();
        }
        gPhysics->activateIsland(body);
    }
    // Refilled even when the body was already awake, so that repeated pushes keep it from dozing
    // off.
    BodySetAutoDisableTimerToMax(body);
}

// ---------------------------------------------------------------------------------------------
// Per frame

float CBoxActor::tumbleRadius() const
{
    if (geomContainer == nullptr || geomContainer->getSingleGeom() == nullptr) {
        return 0.0f;
    }
    const dxGeom* const geom = geomContainer->getSingleGeom();
    float radius = 0.0f;
    float length = 0.0f;
    switch (collisionPrimitive) {
    case kPrimitiveSphere:
        return GeomSphereGetRadius(geom);
    case kPrimitiveCapsule:
        GeomCapsuleGetParams(geom, &radius, &length);
        return radius;
    // Anything but a sphere or capsule is read as a cylinder, so this is to be called only for the
    // three rolling primitives, as process does.
    default:
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        return radius;
    }
}

void CBoxActor::process(float dt)
{
    if (body != nullptr) {
        BodySetTimeFactor(body, localTimeFactor.getTimeFactor());
    }
    // This range test relies on the order of the enumerators: whatever lies between the sphere and
    // the convex hull counts as rounded.
    const bool rounded = collisionPrimitive >= kPrimitiveSphere && collisionPrimitive <= kPrimitiveConvex;
    if (body != nullptr && BodyIsEnabled(body) && (rounded || anchorType != kAnchorNone)) {
        const CVector L = angularMomentum(body, vec(BodyGetAngularVel(body)));
        const float magnitude = L.length();
        // No spin, no damping: the direction of a zero momentum is not defined.
        if (magnitude > 0.0f) {
            // Damping is linear for slow spins and quadratic for fast ones, and the two meet at a
            // momentum of 25. At 10 the choices are 1 and 2.5, so 2.5 is used; at 50 they are 25
            // and 12.5, so 25 is.
            const float damping = std::fmax(0.01f * magnitude * magnitude, 0.25f * magnitude);
            const CVector t = L * (-damping / magnitude);
            BodyAddDampeningTorque(body, t.x, t.y, t.z);
        }
        const CVector v = vec(BodyGetLinearVel(body));
        const float m = BodyGetMassValue(body);
        // Because the force scales with mass, the slowing is the same for light and heavy boxes: a
        // quarter of the velocity per second, so 8 loses speed at a rate of 2.
        BodyAddDampeningForce(body, -0.25f * m * v.x, -0.25f * m * v.y, -0.25f * m * v.z);
    }

    const bool rolls = collisionPrimitive == kPrimitiveSphere || collisionPrimitive == kPrimitiveCapsule ||
                       collisionPrimitive == kPrimitiveCylinder;
    if (tumbleSound && rolls) {
        float spin = 0.0f;
        if (contactCount > 0) {
            const CVector angular = body != nullptr ? vec(BodyGetAngularVel(body)) : CVector(0, 0, 0);
            // Spin is needed about the shape's own axis, so it is turned into the actor's frame: a
            // cylinder rolls about y, a capsule about z, and a sphere, having no axis, uses the
            // sum of all three.
            const CVector local = dirMat.transformTransposed(angular);
            if (collisionPrimitive == kPrimitiveCylinder) {
                spin = local.y;
            } else if (collisionPrimitive == kPrimitiveCapsule) {
                spin = local.z;
            } else {
                spin = local.x + local.y + local.z;
            }
            if (std::fabs(spin) <= kTumbleSpinThreshold) {
                tumbleTimer -= dt;
            } else if (tumbleTimer < 0.0f) {
                // Restarts the count after a quiet spell. Without this a timer that had run down
                // to -3 would need three seconds of tumbling just to reach zero.
                tumbleTimer = dt;
            } else {
                tumbleTimer += dt;
            }
        } else {
            tumbleTimer -= dt;
        }
        // Between zero and kTumbleHold neither branch runs, so a sound that is playing carries on
        // at its last pitch and volume, which bridges short hops and pauses.
        if (tumbleSoundInstance.isActive() && tumbleTimer <= 0.0f) {
            tumbleSoundInstance.stop();
        } else if (tumbleTimer >= kTumbleHold) {
            // Capping the timer fixes the fade-out time: however long the box has rolled, the
            // sound ends about a quarter of a second after the rolling does.
            tumbleTimer = kTumbleHold;
            if (tumbleSoundInstance.isActive()) {
                tumbleSoundInstance.setPosition(pos);
                // Pitch runs from 0.85 at the threshold spin to 1.15 at about 37.7 radians a
                // second, where the fraction reaches 1.
                tumbleSoundInstance.setFrequency((std::fabs(spin) - kTumbleSpinThreshold) / 37.1755f * 0.3f + 0.85f);
                // Volume follows the speed of the rim, which is spin times radius: 0.2 gives 0.1
                // and 6 gives full volume, as with a spin of 4 on a radius of 1.5.
                tumbleSoundInstance.setVolume((std::fabs(spin * tumbleRadius()) - 0.2f) / 5.8f * 0.9f + 0.1f);
            } else {
                tumbleSoundInstance = tumbleSound.start(pos, this);
            }
        }
    }
    nonImpactTimer += dt;
    // Cleared last, after the tumble test has used it, so that the next frame sees just the
    // contacts reported since this one.
    contactCount = 0;
}

void CBoxActor::startProcessing()
{
    CActorBase::startProcessing();
    // The anchor joint is made at the first start and kept afterwards, because stopProcessing does
    // not destroy it.
    if (anchorType != kAnchorNone && anchorJoint == nullptr) {
        createAnchorJoint();
    }
    if (geomContainer != nullptr) {
        geomContainer->enable();
    }
    CActor* const anchor = anchorActor.ptr();
    // The anchor is brought to life along with the box; the flag test leaves alone one that is
    // already running.
    if (anchor != nullptr && !(anchor->flags & kActorFlagProcessing)) {
        anchor->startProcessing();
    }
}

// Velocities are not cleared, the anchor joint stays, and an anchor actor started by
// startProcessing is left running.
void CBoxActor::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    if (geomContainer != nullptr) {
        geomContainer->disable();
    }
    if (body != nullptr) {
        BodyDisable(body);
    }
    tumbleSoundInstance.stop();
}

// ---------------------------------------------------------------------------------------------
// Contacts

void CBoxActor::notifyContactFunc(void* context, const dxJointContactGroup* group)
{
    CBoxActor* const box = static_cast<CBoxActor*>(context);
    // Counted before the quiet-time test, so rolling is still noticed while impact sounds are
    // being held back.
    ++box->contactCount;
    if (box->nonImpactTimer < kQuietTime || group->g1 == nullptr || group->g2 == nullptr) {
        return;
    }
    // The box may be on either side of the pair, so the other side is found by asking which
    // geometry belongs to it.
    const dxGeom* const other = GeomGetActor(group->g1) == box ? group->g2 : group->g1;
    const dxBody* const otherBody = GeomGetBody(other);
    const dxJointContact* const contacts = group->joints();
    for (int i = 0; i < group->count; ++i) {
        const ContactGeom& contact = contacts[i].contact.geom;
        const CVector at(contact.position[0], contact.position[1], contact.position[2]);
        // Both speeds are taken at the contact point, so a box spinning in place can strike hard
        // too. Against something without a body, a closing speed of 6 gives 36 and passes the
        // limit of 25, while 4 gives 16 and is skipped.
        const CVector relative = pointVelocity(box->body, at) - pointVelocity(otherBody, at);
        if (relative.lengthSq() <= kHardContactSpeedSq) {
            continue;
        }
        SImpactInfo info;
        info.position = at;
        // The level's geometry has no actor, and its surface varies from place to place, so the
        // ground type comes from the contact itself.
        const bool level = other == odeSetID;
        info.otherActor = level ? nullptr : GeomGetActor(other);
        info.groundType = level ? contact.groundType : GeomGetGroundType(other);
        info.normal = CVector(contact.normal[0], contact.normal[1], contact.normal[2]);
        // These describe the other body's motion, not the box's, and are zero when it has none.
        info.velocity = otherBody != nullptr ? vec(BodyGetLinearVel(otherBody)) : CVector(0, 0, 0);
        info.angularVelocity = otherBody != nullptr ? vec(BodyGetAngularVel(otherBody)) : CVector(0, 0, 0);
        box->impactNotify(info);
        // The first hard contact speaks for the whole group, so a face landing on four points
        // makes one sound.
        return;
    }
}

bool CBoxActor::isScrape(const SImpactInfo& info)
{
    CVector direction = info.velocity;
    direction.normalize();
    // With unit vectors the length of the cross product is the sine of the angle between them.
    // Above 0.95 the motion is within about 18 degrees of the surface: 80 degrees from the normal
    // gives 0.985 and passes, 60 gives 0.866 and does not.
    return info.normal.crossProduct(direction).length() > 0.95f && info.angularVelocity.length() < 5.0f;
}

void CBoxActor::impactNotify(const SImpactInfo& info)
{
    const bool scrape = isScrape(info);
    const HSound& sound = scrape ? scrapeSound : impactSound;
    const DynamicString& effect = scrape ? scrapeEffectName : impactEffectName;
    // Leaves before the timer is reset, so a scrape with nothing to play does not silence an
    // impact that follows it.
    if (!sound && effect.isEmpty()) {
        return;
    }
    if (sound) {
        sound.start(info.position);
    }
    if (!effect.isEmpty()) {
        startEffect(effect, info.position, delta2Orient(info.normal));
    }
    // Starts the quiet time during which notifyContactFunc reports no further impacts.
    nonImpactTimer = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Hits, queries and drawing

void CBoxActor::wakeBody()
{
    if (body == nullptr) {
        return;
    }
    // Tested before the body is enabled, as afterwards it would no longer show that the island had
    // been asleep.
    if (!BodyIsEnabled(body)) {
        gPhysics->activateIsland(body);
    }
    BodyEnable(body);
    BodySetAutoDisableTimerToMax(body);
}

bool CBoxActor::getHurt(SDamageInfo& damage)
{
    CActorBase::getHurt(damage);
    // The base class has already seen the damage at this point, but a box that is not awake does
    // not react and reports false.
    if (!awake) {
        return false;
    }
    damage.handled = true;
    convertDamageToCollision(damage);
    wakeBody();
    return true;
}

void CBoxActor::notifySetGeometryChanged(const CVector& centre, float radius)
{
    // In the actor's frame the box is axis-aligned, so the distance from the sphere to it splits
    // into one independent gap per axis.
    const CVector local = dirMat.transformTransposed(centre - pos);
    float distanceSq = 0.0f;
    const float p[3] = {local.x, local.y, local.z};
    const float lo[3] = {lBoundingBox.min.x, lBoundingBox.min.y, lBoundingBox.min.z};
    const float hi[3] = {lBoundingBox.max.x, lBoundingBox.max.y, lBoundingBox.max.z};
    for (int i = 0; i < 3; ++i) {
        // The gap is zero where the centre lies between the two faces. With faces at 0 and 2 and a
        // centre at 5 it is 3, so a radius of 3 just touches, and touching counts.
        const float d = p[i] < lo[i] ? lo[i] - p[i] : (p[i] > hi[i] ? p[i] - hi[i] : 0.0f);
        distanceSq += d * d;
    }
    if (distanceSq > radius * radius) {
        return;
    }
    // From now on damage moves the box, but mobile is unchanged, so receiveImpulseForce still
    // ignores it until mobilize has been called.
    awake = true;
    if (geomContainer != nullptr) {
        geomContainer->enable();
    }
    if (body != nullptr) {
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
    }
}

bool CBoxActor::collideWithMe(CCollisionInfo& query)
{
    // A carried or attached box must not block the actor that holds it.
    if (query.issuer != nullptr && (query.issuer == attachParent || query.issuer == carrier)) {
        return false;
    }
    switch (query.purpose) {
    case 1:
    case 4:
        return false;
    case 8:
        if (!restOnActorValid) {
            return false;
        }
        break;
    case 12:
        if (obstacleType != 1 && obstacleType != 2) {
            return false;
        }
        break;
    default:
        break;
    }
    // Purpose 7 is the exception throughout: it is tested even without a collision primitive, and
    // always against the bounding box.
    if (query.purpose != 7 && collisionPrimitive == kPrimitiveNone) {
        return false;
    }
    // The query carries the box's surface only while the box is tested; it is reset below so that
    // whatever is tested next does not inherit it.
    query.context.groundType = groundType;
    bool hit;
    // Only the convex hull is tested by its real shape. Other primitives, round ones included,
    // answer with their bounding box.
    if (collisionPrimitive == kPrimitiveConvex && query.purpose != 7 && geomContainer != nullptr) {
        hit = geomContainer->collideWithMe(query);
    } else {
        hit = collideWithMyBoundingBox(query);
    }
    query.context.groundType = 0;
    return hit;
}

bool CBoxActor::addToDisplayList(CDisplayList& list)
{
    if (CPhysicsObjectBase::isHiddenByCheat() || modelInstance.getModelPtr() == nullptr) {
        return false;
    }
    list.instance(getLocalToWorld());
    SModelRenderOptions options;
    CDisplayListNode* const node = modelInstance.addToDisplayList(list, options);
    // Takes back the level that list.instance opened. The two must stay paired, even when no node
    // was made, or later entries would be drawn in the box's frame.
    --list.instanceDepth;
    return node != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Carrying, attaching and mobility

void CBoxActor::startBeingCarried(CActor* by)
{
    // While set, this also lets the carrier's own queries pass through the box in collideWithMe.
    carrier = by;
}

void CBoxActor::stopBeingCarried(CVector* /*velocity*/)
{
    carrier = nullptr;
}

const char* CBoxActor::getTagNameForCarryHand(int /*hand*/)
{
    return "unknown";
}

void CBoxActor::attachNotify()
{
    if (attachParent == nullptr) {
        GTFO("CBoxActor::attachNotify '%s'- no parent actor", name);
    }
    if (attachJoint != nullptr) {
        JointDestroy(attachJoint);
        attachJoint = nullptr;
    }
    CActorBase::attachNotify();
}

void CBoxActor::attachParentMovedNotify(const CXForm& parentToWorld)
{
    CActorBase::attachParentMovedNotify(parentToWorld);
}

void CBoxActor::detachMe()
{
    if (attachJoint != nullptr) {
        JointDestroy(attachJoint);
        attachJoint = nullptr;
    }
    CActorBase::detachMe();
}

void CBoxActor::mobilize()
{
    // A second call does nothing, so it cannot stop a box that is already moving.
    if (mobile) {
        return;
    }
    mobile = true;
    awake = true;
    if (geomContainer != nullptr) {
        // The shapes rejoin the body before setPos runs, so that setPos finds them attached and
        // moves the body alone.
        geomContainer->setBody(body);
        geomContainer->enable();
    }
    if (body == nullptr) {
        return;
    }
    BodyEnable(body);
    // The actor may have moved while the shapes were detached, so the body is brought to it;
    // speeds and gathered forces are then cleared to make it start from rest.
    setPos(nullptr, nullptr);
    BodySetLinearVel(body, 0, 0, 0);
    BodySetAngularVel(body, 0, 0, 0);
    BodySetForce(body, 0, 0, 0);
    BodySetTorque(body, 0, 0, 0);
}

// Turns the box into a fixed obstacle: the shapes are taken off the body but not disabled, and the
// body sleeps.
void CBoxActor::immobilize()
{
    if (!mobile) {
        return;
    }
    mobile = false;
    awake = false;
    if (body != nullptr) {
        BodySetLinearVel(body, 0, 0, 0);
        BodySetAngularVel(body, 0, 0, 0);
    }
    if (geomContainer != nullptr) {
        geomContainer->setBody(nullptr);
        // Without a body the shapes no longer follow anything, so they are placed directly at the
        // centre of mass.
        geomContainer->setPosition(getPhysicalCenter());
        geomContainer->setRotation(dirMat);
    }
    if (body != nullptr) {
        BodyDisable(body);
    }
    // Otherwise impulses not yet delivered would kick the box when it is next mobilized.
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Joints

void CBoxActor::createAnchorJoint()
{
    // Stays false unless a joint is really made, so the flag and the pointer agree on every way
    // out.
    anchorEnabled = false;
    if (anchorJoint != nullptr) {
        JointDestroy(anchorJoint);
        anchorJoint = nullptr;
    }
    // Only this anchor type needs an actor; the others go on with a null one.
    if (anchorType == kAnchorToActor && anchorJointData.actor == nullptr) {
        GTFO("CBoxActor::createAnchorJoint '%s' - no anchorActor specified", name);
    }
    anchorJoint = createJoint(&anchorJointData);
    anchorEnabled = anchorJoint != nullptr;
}

dxJoint* CBoxActor::createJoint(SJointData* data)
{
    if (data == nullptr) {
        return nullptr;
    }
    char failed[96];
    char invalid[96];
    snprintf(failed, sizeof failed, "CBoxActor::createJoint '%s' - failed", name);
    snprintf(invalid, sizeof invalid, "CBoxActor '%s' Invalid Joint Type", name);
    // The rules point at the two local message buffers, so they are good only for the duration of
    // this call. Long actor names are cut to fit.
    const SJointBuildRules rules = {ePhysicsJointSlider, failed, invalid};
    return buildJointFromData(rules, *data, this, body, dirMat,
                              jointSwingDirection(*data, pos, dirMat, centreOfMass));
}

dxJoint* CBoxActor::addJoint(SJointData* data)
{
    // A full table yields null and makes no joint. If createJoint fails, null is stored and the
    // slot stays free.
    dxJoint** const slot = freeJointSlot(joints, kMaxJoints);
    if (slot == nullptr) {
        return nullptr;
    }
    *slot = createJoint(data);
    return *slot;
}

void CBoxActor::removeJoint(dxJoint* joint)
{
    // Covers only joints made by addJoint; the anchor and attachment joints live outside the table
    // and are released elsewhere.
    destroyJointInTable(joints, kMaxJoints, joint);
}

// ---------------------------------------------------------------------------------------------
// Saved state

int CBoxActor::getSaveStateSize()
{
    // Must agree with what saveState writes, so any new field has to be counted in
    // kSaveStateBytes.
    return CActorBase::getSaveStateSize() + kSaveStateBytes;
}

void CBoxActor::saveState(COutStream& out)
{
    CActorBase::saveState(out);
    u8 record[kSaveStateBytes];
    // Without a body the rest of the record stays zero, so its size and layout are the same either
    // way.
    memset(record, 0, sizeof record);
    writeBigEndianFloat(record, nonImpactTimer);
    writeBigEndianFloat(record + 4, tumbleTimer);
    if (body != nullptr) {
        const float* const p = BodyGetPosition(body);
        const float* const R = BodyGetRotation(body);
        const float* const v = BodyGetLinearVel(body);
        const float* const w = BodyGetAngularVel(body);
        for (int i = 0; i < 3; ++i) {
            // Big-endian layout: timers at 0 and 4, position at 8, twelve rotation floats at 20,
            // linear velocity at 68, angular velocity at 80 and the enabled flag at 92, which ends
            // the fields at byte 96.
            writeBigEndianFloat(record + 8 + 4 * i, p[i]);
        }
        for (int i = 0; i < 12; ++i) {
            writeBigEndianFloat(record + 20 + 4 * i, R[i]);
        }
        for (int i = 0; i < 3; ++i) {
            writeBigEndianFloat(record + 68 + 4 * i, v[i]);
            writeBigEndianFloat(record + 80 + 4 * i, w[i]);
        }
        writeBigEndian32(record + 92, BodyIsEnabled(body) ? 1u : 0u);
    }
    out.write(record, sizeof record);
}

// Reads the fields in the order saveState wrote them. The body is changed only after the last read
// has succeeded, but the timers are set as they arrive, so they keep their new values if a later
// read fails.
bool CBoxActor::loadState(CInStream& in, String& error)
{
    if (!CActorBase::loadState(in, error)) {
        return false;
    }
    u8 word[4];
    if (in.read(word, 4) != 4) {
        error = "CBoxActor::loadState - error reading nonImpactTimer";
        return false;
    }
    nonImpactTimer = readBigEndianFloat(word);
    if (in.read(word, 4) != 4) {
        error = "CBoxActor::loadState - error reading tumbleTimer";
        return false;
    }
    tumbleTimer = readBigEndianFloat(word);
    u8 position[12];
    if (in.read(position, 12) != 12) {
        error = "CBoxActor::loadState - error reading t";
        return false;
    }
    u8 rotation[48];
    if (in.read(rotation, 48) != 48) {
        error = "CBoxActor::loadState - error reading r";
        return false;
    }
    u8 velocities[24];
    if (in.read(velocities, 24) != 24) {
        error = "CBoxActor::loadState - error reading t";
        return false;
    }
    if (in.read(word, 4) != 4) {
        error = "CBoxActor::loadState - error reading bodyEnabled";
        return false;
    }
    // Tested after the whole record has been read, so the stream is left at the right place for
    // whatever follows.
    if (body == nullptr) {
        return true;
    }
    float R[12];
    for (int i = 0; i < 12; ++i) {
        R[i] = readBigEndianFloat(rotation + 4 * i);
    }
    BodySetPosition(body, readBigEndianFloat(position), readBigEndianFloat(position + 4),
                    readBigEndianFloat(position + 8));
    // All twelve floats, padding included, were saved in the engine's own layout, so they go back
    // without setBodyRotation.
    BodySetRotation(body, R);
    BodySetLinearVel(body, readBigEndianFloat(velocities), readBigEndianFloat(velocities + 4),
                     readBigEndianFloat(velocities + 8));
    BodySetAngularVel(body, readBigEndianFloat(velocities + 12), readBigEndianFloat(velocities + 16),
                      readBigEndianFloat(velocities + 20));
    // Comes after the velocities so that the saved sleep state has the last word; only the body's
    // state is restored, as the record holds nothing about the shapes.
    if (readBigEndian32(word) != 0) {
        BodyEnable(body);
    } else {
        BodyDisable(body);
    }
    return true;
}
