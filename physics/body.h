// A rigid body of a kernel world: pose, velocities, mass, force accumulators, the geoms that shape it
// and the joints that bind it. Bodies are created disabled; only the bodies of the world's enabled
// list are stepped. Getters return pointers into the record, so callers read without copying.
#pragma once

#include "physics/mass.h"
#include "sdk/types.h"

class CActor;
class dxGeom;
struct dxContactLink;
struct dxJointLink;
struct dxWorld;

enum ESimFidelity {
    eSimFidelityDebris = 0,
    eSimFidelityNormal = 1,
    eSimFidelitySoftBody = 2,
};

// Body flag bits. Other bits of the word belong to the body's owner and are kept as they are.
const u32 kBodyDisabled = 0x04;
// Held still: never enabled, ignores external forces, treated like static geometry by contacts.
const u32 kBodyLocked = 0x20;

typedef void (*BodyMovedCallback)(void* context);
// Must write the whole force and torque; both are null (and dt 0) on the once-per-frame call.
typedef void (*BodyDerivativeCallback)(void* context, float* force, float* torque, float dt);

struct dxBody {
    dxWorld* world;
    dxBody* next;
    // The pointer that points at this body (the world's first-body field or the previous body's
    // next), so unlinking needs no search.
    dxBody** prevLink;
    // Island-search mark of the step; while the solver runs, the body's index in its body array.
    int tag;
    dxBody* prevEnabled;
    ESimFidelity fidelity;
    // Multiplies the step length when this body is integrated.
    float timeFactor;
    dxContactLink* previousContacts;
    u32 flags;
    dxJointLink* firstJointLink;
    alignas(16) float rotation[12];
    float position[4];
    float lastPosition[4];
    dxBody* nextEnabled;
    float invMass;
    dxGeom* firstGeom;
    dxContactLink* contacts;
    int island;
    // 1.0 while driven or moving, counted down while the body's island rests.
    float autoDisableTimer;
    float gravityScale;
    Mass mass;
    alignas(16) float invInertia[12];
    // w, x, y, z; the rotation matrix is always derived from it.
    float orientation[4];
    float linearVel[4];
    float angularVel[4];
    float force[4];
    float torque[4];
    // Added in every step and never cleared by the kernel.
    float externalForce[4];
    float externalTorque[4];
    float lastLinearVel[4];
    float lastAngularVel[4];
    float angularVelLimit;
    float linearVelLimit;
    CActor* actor;
    void* notifyContext;
    BodyMovedCallback movedCallback;
    BodyDerivativeCallback derivativeCallback;
};

// The contact groups the body took part in during the world's last step, which stay readable until
// the next step; null when it touched nothing, was placed since, or did not take part in the step.
inline const dxContactLink* BodyGetLastStepContacts(const dxBody* body)
{
    return body->previousContacts;
}

dxBody* BodyCreate(dxWorld* world);
// Detaches the body's geoms, each keeping a copy of the body's pose, and its joints (they survive,
// detached from both sides), then frees the record.
void BodyDestroy(dxBody* body);
int BodyGetSizeInBytes(const dxBody* body);

// Placing a body is not motion: the last position moves along.
void BodySetPosition(dxBody* body, float x, float y, float z);
const float* BodyGetPosition(const dxBody* body);
// The matrix passes through a normalised quaternion, so a matrix that is not a rotation is replaced
// by the nearest one that the conversion yields.
void BodySetRotation(dxBody* body, const float* R);
const float* BodyGetRotation(const dxBody* body);

// Each component is clamped to the body's limit.
void BodySetLinearVel(dxBody* body, float x, float y, float z);
void BodySetAngularVel(dxBody* body, float x, float y, float z);
const float* BodyGetLinearVel(const dxBody* body);
const float* BodyGetAngularVel(const dxBody* body);
const float* BodyGetLastLinearVel(const dxBody* body);
// Velocity of a world point moving with the body, now and at the start of the last step.
void BodyGetPointVel(const dxBody* body, float px, float py, float pz, float* out);
void BodyGetLastPointVel(const dxBody* body, float px, float py, float pz, float* out);
void BodySetLinearVelLimit(dxBody* body, float limit);
void BodySetAngularVelLimit(dxBody* body, float limit);
// Damping never counts as driving the body, so it never keeps a resting body awake.
void BodyAddDrag(dxBody* body, float factor);
void BodyAngularVelDamp(dxBody* body, float a, float b);

void BodySetForce(dxBody* body, float x, float y, float z);
void BodySetTorque(dxBody* body, float x, float y, float z);
void BodyAddForce(dxBody* body, float x, float y, float z);
void BodyAddTorque(dxBody* body, float x, float y, float z);
void BodyAddDampeningForce(dxBody* body, float x, float y, float z);
void BodyAddDampeningTorque(dxBody* body, float x, float y, float z);
// Ignored for a locked body.
void BodyAddExternalForce(dxBody* body, float x, float y, float z);
void BodyAddForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz);
// Ignored for a locked body.
void BodyAddExternalForceAtPos(dxBody* body, float fx, float fy, float fz, float px, float py, float pz);

void BodySetGravityScale(dxBody* body, float scale);
float BodyGetGravityScale(const dxBody* body);
void BodySetTimeFactor(dxBody* body, float factor);
void BodySetFidelity(dxBody* body, ESimFidelity fidelity);
void BodySetDerivativeCallback(dxBody* body, BodyDerivativeCallback callback);
void BodySetNotifyMovedCallback(dxBody* body, BodyMovedCallback callback);
void BodySetNotifyContext(dxBody* body, void* context);
void BodySetActor(dxBody* body, CActor* actor);

// Mass 0 makes the body immovable; an inertia that cannot be inverted gets the identity inverse.
void BodySetMass(dxBody* body, const Mass* mass);
void BodyGetMass(const dxBody* body, Mass* mass);
float BodyGetMassValue(const dxBody* body);

// Wakes a disabled, unlocked body and, through its joints, its whole jointed group; only this body's
// timer is set.
void BodyEnable(dxBody* body);
// Enables without testing the body's bits; wakes the jointed group likewise.
void BodyEnableNoTest(dxBody* body);
// BodyEnable for a caller that holds the world's lock already; sets no timer.
void BodyEnableAlreadyLocked(dxBody* body);
// Stops an enabled body: out of the enabled list, velocities zeroed. Never spreads through joints.
void BodyDisable(dxBody* body);
void BodyDisableNoTest(dxBody* body);
void BodyDisableAlreadyLocked(dxBody* body);
// Locks or unlocks the body's whole jointed group; unlocking does not enable.
void BodyLock(dxBody* body);
void BodyUnlock(dxBody* body);
bool BodyIsEnabled(const dxBody* body);
bool BodyIsLocked(const dxBody* body);
bool BodyIsAutoDisableCandidate(const dxBody* body);
void BodySetAutoDisableTimerToMax(dxBody* body);
