/*
 * Keeps the records of rigid bodies: creates and frees them, places them, sets velocities and
 * mass, gathers forces, and moves them in and out of their world's list of enabled bodies. An
 * enabled body sits in two intrusive lists, the world's bodies and the enabled ones, and the
 * disabled bit has to agree with membership in the second. Enabling and locking follow the joint
 * links and spread through a jointed group, while disabling stops at the one body. Calls that
 * count as driving put autoDisableTimer back to 1.0; the damping ones leave it alone.
 */
#include "physics/body.h"

#include "foundation/core/fatal.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/kernel_math.h"
#include "physics/space.h"
#include "physics/world.h"

namespace {

const float kAngularVelLimitAtCreation = 15.707964f;
const float kLinearVelLimitAtCreation = 1000.0f;

void zero4(float* v)
{
    v[0] = 0.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
    v[3] = 0.0f;
}

float clampComponent(float value, float limit)
{
    if (value > limit) {
        return limit;
    }
    return value < -limit ? -limit : value;
}

// out = a x (point - origin), the moment arm taken from the body's position.
void crossFromPoint(float* out, const float* a, const float* origin, float px, float py, float pz)
{
    const float arm[3] = {px - origin[0], py - origin[1], pz - origin[2]};
    dCROSS(out, a, arm);
}

// Puts the body at the head of the enabled list. It must not be in the list yet: linking the head
// again would make it its own neighbour, and the count would be one too high. The caller holds the
// world's lock.
void linkEnabled(dxBody* body)
{
    dxWorld* const world = body->world;
    body->prevEnabled = nullptr;
    body->nextEnabled = world->firstEnabledBody;
    if (world->firstEnabledBody != nullptr) {
        world->firstEnabledBody->prevEnabled = body;
    }
    world->firstEnabledBody = body;
    ++world->enabledCount;
    body->flags &= ~kBodyDisabled;
    body->previousContacts = nullptr;
}

// Expects a body that is in the list. For one that is not, both neighbours are null, so the head
// would be overwritten with null, the whole list lost and the count lowered once too often.
void unlinkEnabled(dxBody* body)
{
    dxWorld* const world = body->world;
    if (body->prevEnabled != nullptr) {
        body->prevEnabled->nextEnabled = body->nextEnabled;
    } else {
        world->firstEnabledBody = body->nextEnabled;
    }
    if (body->nextEnabled != nullptr) {
        body->nextEnabled->prevEnabled = body->prevEnabled;
    }
    body->prevEnabled = nullptr;
    body->nextEnabled = nullptr;
    --world->enabledCount;
    body->previousContacts = nullptr;
    body->flags |= kBodyDisabled;
    zero4(body->linearVel);
    zero4(body->angularVel);
    zero4(body->lastLinearVel);
    zero4(body->lastAngularVel);
}

// An enabled body fails this too, which keeps it from being linked a second time and ends the walk
// through a ring of joints.
bool isWakeable(const dxBody* body)
{
    return (body->flags & (kBodyDisabled | kBodyLocked)) == kBodyDisabled;
}

// A whole jointed group wakes at once; bodies woken this way keep their timers.
void wakeJointedBodies(dxBody* body)
{
    // Linking must come before this walk. With A jointed to B, A's disabled bit is already clear
    // when B's own walk comes back to A, so A is skipped and the recursion ends.
    for (dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
        if (link->body != nullptr && isWakeable(link->body)) {
            BodyEnableNoTest(link->body);
        }
    }
}

// A placed body moves its transformed geoms with it, without showing the move as motion.
void placeGeoms(dxBody* body)
{
    for (dxGeom* geom = body->firstGeom; geom != nullptr; geom = geom->bodyNext) {
        GeomMoved(geom);
        if (geom->transform != nullptr) {
            GeomTransformPlace(geom);
        }
    }
}

}  // namespace

dxBody* BodyCreate(dxWorld* world)
{
    dxBody* body = new dxBody;
    if (body == nullptr) {
        GTFO("BodyCreate - Out of memory");
    }
    body->world = world;
    body->tag = 0;
    body->prevEnabled = nullptr;
    body->fidelity = eSimFidelityNormal;
    body->timeFactor = 1.0f;
    body->previousContacts = nullptr;
    body->flags = kBodyDisabled;
    body->firstJointLink = nullptr;
    dRSetIdentity(body->rotation);
    zero4(body->position);
    zero4(body->lastPosition);
    body->nextEnabled = nullptr;
    body->firstGeom = nullptr;
    body->contacts = nullptr;
    body->island = 0;
    body->autoDisableTimer = 0.0f;
    body->gravityScale = 1.0f;
    // Mass 1 with a unit diagonal inertia; the two inverses set next are exact for it. Later
    // changes have to go through BodySetMass to keep all three in step.
    MassSetParameters(&body->mass, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    body->invMass = 1.0f;
    dRSetIdentity(body->invInertia);
    body->orientation[0] = 1.0f;
    body->orientation[1] = 0.0f;
    body->orientation[2] = 0.0f;
    body->orientation[3] = 0.0f;
    zero4(body->linearVel);
    zero4(body->angularVel);
    zero4(body->force);
    zero4(body->torque);
    zero4(body->externalForce);
    zero4(body->externalTorque);
    zero4(body->lastLinearVel);
    zero4(body->lastAngularVel);
    body->angularVelLimit = kAngularVelLimitAtCreation;
    body->linearVelLimit = kLinearVelLimitAtCreation;
    body->actor = nullptr;
    body->notifyContext = nullptr;
    body->movedCallback = nullptr;
    body->derivativeCallback = nullptr;

    body->next = world->firstBody;
    if (world->firstBody != nullptr) {
        world->firstBody->prevLink = &body->next;
    }
    body->prevLink = &world->firstBody;
    world->firstBody = body;
    ++world->bodyCount;
    return body;
}

void BodyDestroy(dxBody* body)
{
    // Must come before the record is freed, or the enabled list would go on pointing at released
    // memory.
    BodyDisable(body);
    // Each geom keeps a copy of the body's pose, so it stays where the body was.
    while (body->firstGeom != nullptr) {
        // The loop ends only because detaching takes the geom off the front of the body's list.
        GeomSetBody(body->firstGeom, nullptr);
    }
    // Each link's successor is taken before the link is cleared, so every joint is reached. A joint
    // ends detached from both sides: left on the survivor alone it would have an empty first slot,
    // which no kind's rows can read. Its owner still destroys it.
    dxJointLink* link = body->firstJointLink;
    while (link != nullptr) {
        dxJointLink* const next = link->next;
        dxJoint* const joint = link->joint;
        dxJointLink& otherLink = joint->link[0].body == body ? joint->link[0] : joint->link[1];
        otherLink.body = nullptr;
        link->next = nullptr;
        removeJointReferencesFromAttachedBodies(joint);
        link = next;
    }
    body->firstJointLink = nullptr;

    dxWorld* const world = body->world;
    *body->prevLink = body->next;
    // The follower takes over the back pointer, which would otherwise point into the record freed
    // below.
    if (body->next != nullptr) {
        body->next->prevLink = body->prevLink;
    }
    --world->bodyCount;
    delete body;
}

int BodyGetSizeInBytes(const dxBody* /*body*/)
{
    return static_cast<int>(sizeof(dxBody));
}

// Sets the timer but does not enable: a disabled body that is placed stays disabled.
void BodySetPosition(dxBody* body, float x, float y, float z)
{
    body->position[0] = x;
    body->position[1] = y;
    body->position[2] = z;
    body->lastPosition[0] = x;
    body->lastPosition[1] = y;
    body->lastPosition[2] = z;
    body->autoDisableTimer = 1.0f;
    placeGeoms(body);
}

const float* BodyGetPosition(const dxBody* body)
{
    return body->position;
}

// Builds the stored matrix from the normalised quaternion instead of copying R, so the two forms
// of the pose agree. Both are written before the geoms are placed.
void BodySetRotation(dxBody* body, const float* R)
{
    float q[4];
    dRtoQ(R, q);
    Normalize4(q);
    for (int i = 0; i < 4; ++i) {
        body->orientation[i] = q[i];
    }
    dQtoR(q, body->rotation);
    body->autoDisableTimer = 1.0f;
    placeGeoms(body);
}

const float* BodyGetRotation(const dxBody* body)
{
    return body->rotation;
}

// Clamps each axis on its own, so the direction can change: with a limit of 1000, (1500, 500, 0)
// becomes (1000, 500, 0).
void BodySetLinearVel(dxBody* body, float x, float y, float z)
{
    const float limit = body->linearVelLimit;
    body->linearVel[0] = clampComponent(x, limit);
    body->linearVel[1] = clampComponent(y, limit);
    body->linearVel[2] = clampComponent(z, limit);
    body->autoDisableTimer = 1.0f;
}

void BodySetAngularVel(dxBody* body, float x, float y, float z)
{
    const float limit = body->angularVelLimit;
    body->angularVel[0] = clampComponent(x, limit);
    body->angularVel[1] = clampComponent(y, limit);
    body->angularVel[2] = clampComponent(z, limit);
    body->autoDisableTimer = 1.0f;
}

const float* BodyGetLinearVel(const dxBody* body)
{
    return body->linearVel;
}

const float* BodyGetAngularVel(const dxBody* body)
{
    return body->angularVel;
}

const float* BodyGetLastLinearVel(const dxBody* body)
{
    return body->lastLinearVel;
}

// Adds angularVel x arm to the linear velocity. With a spin of (0, 0, 2) and a point 1 along x
// from the position, the spin part is (0, 2, 0).
void BodyGetPointVel(const dxBody* body, float px, float py, float pz, float* out)
{
    float spin[3];
    crossFromPoint(spin, body->angularVel, body->position, px, py, pz);
    out[0] = body->linearVel[0] + spin[0];
    out[1] = body->linearVel[1] + spin[1];
    out[2] = body->linearVel[2] + spin[2];
}

void BodyGetLastPointVel(const dxBody* body, float px, float py, float pz, float* out)
{
    float spin[3];
    crossFromPoint(spin, body->lastAngularVel, body->lastPosition, px, py, pz);
    out[0] = body->lastLinearVel[0] + spin[0];
    out[1] = body->lastLinearVel[1] + spin[1];
    out[2] = body->lastLinearVel[2] + spin[2];
}

// The velocity held now is not clamped again here; BodySetLinearVel uses the new limit from its
// next call.
void BodySetLinearVelLimit(dxBody* body, float limit)
{
    body->linearVelLimit = limit;
}

void BodySetAngularVelLimit(dxBody* body, float limit)
{
    body->angularVelLimit = limit;
}

// The factor is the share kept, not the share lost: 0.9 leaves 90 percent of both velocities.
void BodyAddDrag(dxBody* body, float factor)
{
    for (int i = 0; i < 3; ++i) {
        body->linearVel[i] *= factor;
        body->angularVel[i] *= factor;
    }
}

// Scales the spin by 1 - a * b: with 0.5 and 0.1 it keeps 95 percent. A product above 1 would turn
// the spin round.
void BodyAngularVelDamp(dxBody* body, float a, float b)
{
    const float k = a * b;
    for (int i = 0; i < 3; ++i) {
        body->angularVel[i] -= k * body->angularVel[i];
    }
}

namespace {

void set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void add3(float* v, float x, float y, float z)
{
    v[0] += x;
    v[1] += y;
    v[2] += z;
}

// force += f, torque += (point - position) x f.
void addForceAtPos(const dxBody* body, float* force, float* torque, float fx, float fy, float fz, float px,
                   float py, float pz)
{
    // The cross helper computes f x arm, so the sign is turned below. A force (0, 10, 0) at an arm
    // of (2, 0, 0) gives (0, 0, -20) and so adds (0, 0, 20) to the torque.
    add3(force, fx, fy, fz);
    const float f[3] = {fx, fy, fz};
    float moment[3];
    crossFromPoint(moment, f, body->position, px, py, pz);
    // (p - position) x f = -(f x (p - position)).
    add3(torque, -moment[0], -moment[1], -moment[2]);
}

}  // namespace

void BodySetForce(dxBody* body, float x, float y, float z)
{
    set3(body->force, x, y, z);
}

void BodySetTorque(dxBody* body, float x, float y, float z)
{
    set3(body->torque, x, y, z);
}

void BodyAddForce(dxBody* body, float x, float y, float z)
{
    add3(body->force, x, y, z);
    body->autoDisableTimer = 1.0f;
}

void BodyAddTorque(dxBody* body, float x, float y, float z)
{
    add3(body->torque, x, y, z);
    body->autoDisableTimer = 1.0f;
}

// The same sum as BodyAddForce but without the timer, so steady damping does not by itself keep a
// resting body from being disabled.
void BodyAddDampeningForce(dxBody* body, float x, float y, float z)
{
    add3(body->force, x, y, z);
}

void BodyAddDampeningTorque(dxBody* body, float x, float y, float z)
{
    add3(body->torque, x, y, z);
}

// The sum lasts: two calls with (0, 0, 5) leave 10 acting in every later step, so a push that
// should end has to be added again with its sign turned.
void BodyAddExternalForce(dxBody* body, float x, float y, float z)
{
    if (BodyIsLocked(body)) {
        return;
    }
    add3(body->externalForce, x, y, z);
    body->autoDisableTimer = 1.0f;
}

void BodyAddForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz)
{
    addForceAtPos(body, body->force, body->torque, fx, fy, fz, px, py, pz);
    body->autoDisableTimer = 1.0f;
}

void BodyAddExternalForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz)
{
    if (BodyIsLocked(body)) {
        return;
    }
    addForceAtPos(body, body->externalForce, body->externalTorque, fx, fy, fz, px, py, pz);
    body->autoDisableTimer = 1.0f;
}

void BodySetGravityScale(dxBody* body, float scale)
{
    body->gravityScale = scale;
}

float BodyGetGravityScale(const dxBody* body)
{
    return body->gravityScale;
}

void BodySetTimeFactor(dxBody* body, float factor)
{
    body->timeFactor = factor;
}

void BodySetFidelity(dxBody* body, ESimFidelity fidelity)
{
    body->fidelity = fidelity;
}

void BodySetDerivativeCallback(dxBody* body, BodyDerivativeCallback callback)
{
    body->derivativeCallback = callback;
}

void BodySetNotifyMovedCallback(dxBody* body, BodyMovedCallback callback)
{
    body->movedCallback = callback;
}

void BodySetNotifyContext(dxBody* body, void* context)
{
    body->notifyContext = context;
}

void BodySetActor(dxBody* body, CActor* actor)
{
    body->actor = actor;
}

// Keeps both inverses in step with the mass: 4 gives an inverse of 0.25. Mass 0 gives zero
// inverses, so no force or torque changes the velocity, and returns before the division.
void BodySetMass(dxBody* body, const Mass* mass)
{
    body->mass = *mass;
    if (mass->mass == 0.0f) {
        for (float& element : body->invInertia) {
            element = 0.0f;
        }
        body->invMass = 0.0f;
        return;
    }
    if (!InvertPDMatrix(mass->inertia, body->invInertia, 3)) {
        dRSetIdentity(body->invInertia);
    }
    body->invMass = 1.0f / mass->mass;
}

void BodyGetMass(const dxBody* body, Mass* mass)
{
    *mass = body->mass;
}

float BodyGetMassValue(const dxBody* body)
{
    return body->mass.mass;
}

void BodyEnable(dxBody* body)
{
    if (!isWakeable(body)) {
        return;
    }
    BodyEnableNoTest(body);
    body->autoDisableTimer = 1.0f;
}

// The body must be disabled, as linkEnabled requires. The walk through the joints calls back into
// this function with the lock still held, so the lock has to allow nested taking by one thread.
void BodyEnableNoTest(dxBody* body)
{
    dxWorld* const world = body->world;
    world->lockWorld();
    linkEnabled(body);
    wakeJointedBodies(body);
    world->unLockWorld();
}

void BodyEnableAlreadyLocked(dxBody* body)
{
    if (!isWakeable(body)) {
        return;
    }
    linkEnabled(body);
    wakeJointedBodies(body);
}

void BodyDisable(dxBody* body)
{
    if (BodyIsEnabled(body)) {
        BodyDisableNoTest(body);
    }
}

// Only for a body known to be enabled, since unlinkEnabled does not check.
void BodyDisableNoTest(dxBody* body)
{
    dxWorld* const world = body->world;
    world->lockWorld();
    unlinkEnabled(body);
    world->unLockWorld();
}

void BodyDisableAlreadyLocked(dxBody* body)
{
    if (BodyIsEnabled(body)) {
        unlinkEnabled(body);
    }
}

// The bit is set before the walk, so a ring of joints ends at bodies already locked. The walk does
// not pass through those either: a body joined only by way of one locked earlier is not reached.
void BodyLock(dxBody* body)
{
    body->flags |= kBodyLocked;
    BodyDisable(body);
    for (dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
        if (link->body != nullptr && !BodyIsLocked(link->body)) {
            BodyLock(link->body);
        }
    }
}

// Clears the bit first for the same reason, and passes only through locked neighbours.
void BodyUnlock(dxBody* body)
{
    body->flags &= ~kBodyLocked;
    for (dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
        if (link->body != nullptr && BodyIsLocked(link->body)) {
            BodyUnlock(link->body);
        }
    }
}

bool BodyIsEnabled(const dxBody* body)
{
    return (body->flags & kBodyDisabled) == 0;
}

bool BodyIsLocked(const dxBody* body)
{
    return (body->flags & kBodyLocked) != 0;
}

// The setters write exactly 1.0, so a body just driven is no candidate, while a new one, with its
// timer at 0, is.
bool BodyIsAutoDisableCandidate(const dxBody* body)
{
    return body->autoDisableTimer < 1.0f;
}

void BodySetAutoDisableTimerToMax(dxBody* body)
{
    body->autoDisableTimer = 1.0f;
}
