// The physics manager's frame: the fixed-step loop of the main world with its collision pass,
// wake-up, jointed-body correction, world step and contact notification, the moved bodies' callbacks
// once a frame, and one step of the set world.
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/joint_group.h"
#include "physics/physics.h"
#include "physics/space.h"
#include "physics/sweep_objects.h"
#include "physics/world.h"
#include "physics/world_step.h"

#include <alloca.h>
#include <cfloat>
#include <cmath>

namespace {

// Records on the stack per geom pair: the level, convex and cylinder-box colliders write up to 12
// whatever is asked, the others honour the request.
const int kPairContacts = 16;
const int kRequestedContacts = 5;
const float kSetWorldStep = 1.0f / 30.0f;
// Bodies below this height have fallen out of the level.
const float kLowestBodyY = -32667.0f;

// Opposed normals of a squeeze, and how much of the two bodies' separation must lie along them.
const float kSqueezeDot = -0.99f;
const float kSqueezeAlignment = 0.3f;
// How far the sideways push tilts the normals of a squeezed light geom.
const float kSqueezeTilt = 0.1f;
const int kJointedMassDepth = 200;
const int kAngularMotorType = 9;
const int kLinearMotorType = 10;

int listedCount(const SPhysicsGeomList& list)
{
    return list.count < SPhysicsGeomList::kCapacity ? list.count : SPhysicsGeomList::kCapacity;
}

float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

const float* firstNormal(const dxJointContactGroup* group)
{
    return group->joints()[0].contact.geom.normal;
}

// The geom of the pair that is not this one.
dxGeom* otherGeom(const dxJointContactGroup* group, const dxGeom* self)
{
    return group->g1 == self ? group->g2 : group->g1;
}

// Adds the tilt to every contact normal of the group and makes each unit length again.
void tiltNormals(dxJointContactGroup* group, const float* tilt)
{
    dxJointContact* const joints = group->joints();
    for (int i = 0; i < group->count; ++i) {
        float* const n = joints[i].contact.geom.normal;
        for (int k = 0; k < 3; ++k) {
            n[k] += tilt[k];
        }
        const float length = sqrtf(dot3(n, n));
        if (length > 0.0f) {
            for (int k = 0; k < 3; ++k) {
                n[k] /= length;
            }
        }
    }
}

float deepestContact(const dxJointContactGroup* group)
{
    float deepest = group->joints()[0].contact.geom.depth;
    for (int i = 1; i < group->count; ++i) {
        deepest = fmaxf(deepest, group->joints()[i].contact.geom.depth);
    }
    return deepest;
}

float findJointedMassRecursive(int depth, const dxBody* start, const dxBody* current, const dxBody* from)
{
    --depth;
    if (depth < 0) {
        return -1.0f;
    }
    float total = current->mass.mass;
    for (const dxJointLink* link = current->firstJointLink; link != nullptr; link = link->next) {
        const dxBody* const partner = link->body;
        if (partner == from) {
            continue;
        }
        if (partner == start) {
            return -1.0f;
        }
        const int type = JointGetType(link->joint);
        if (type == kAngularMotorType || type == kLinearMotorType) {
            continue;
        }
        if (partner == nullptr) {
            return FLT_MAX;
        }
        const float mass = findJointedMassRecursive(depth, start, partner, current);
        if (mass == FLT_MAX || mass <= 0.0f) {
            return mass;
        }
        total += mass;
    }
    return total;
}

// The squeeze of X between the groups P (of A's geom G) and Q (of B's geom H). True when a body was
// moved, which ends the pass.
bool correctSqueeze(dxBody* a, dxGeom* g, dxJointContactGroup* p, dxBody* b, dxGeom* h, dxJointContactGroup* q)
{
    dxGeom* const x = otherGeom(p, g);
    if (x != otherGeom(q, h)) {
        return false;
    }
    float dot = dot3(firstNormal(p), firstNormal(q));
    const bool sameSide = p->g1 == q->g1 || p->g2 == q->g2;
    if (!sameSide) {
        dot = -dot;
    }
    if (dot > kSqueezeDot) {
        return false;
    }
    float d[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = b->position[k] - a->position[k];
    }
    const float along = dot3(d, firstNormal(p));
    if (along * along < kSqueezeAlignment * dot3(d, d)) {
        return false;
    }
    const float massA = findJointedMass(a, b);
    const float massB = findJointedMass(b, a);
    if ((massA == FLT_MAX && massB == FLT_MAX) || massA <= 0.0f || massB <= 0.0f) {
        return false;
    }

    const dxBody* const squeezed = x->body;
    if (squeezed != nullptr && squeezed->mass.mass < massA && squeezed->mass.mass < massB) {
        // Tilt both groups' normals so the light geom is pushed out sideways, away from the middle of
        // the two jointed bodies.
        const bool flipA = p->g1 == g;
        const bool flipB = q->g1 == h;
        float nA[3];
        float s[3];
        for (int k = 0; k < 3; ++k) {
            nA[k] = flipA ? -firstNormal(p)[k] : firstNormal(p)[k];
            s[k] = (squeezed->position[k] - a->position[k]) + (squeezed->position[k] - b->position[k]);
        }
        const float sn = dot3(s, nA);
        float tilt[3];
        for (int k = 0; k < 3; ++k) {
            tilt[k] = s[k] - sn * nA[k];
        }
        const float length = sqrtf(dot3(tilt, tilt));
        const float scale = length > 0.0f ? (flipA ? -kSqueezeTilt : kSqueezeTilt) / length : 0.0f;
        for (float& t : tilt) {
            t *= scale;
        }
        tiltNormals(p, tilt);
        if (flipA != flipB) {
            for (float& t : tilt) {
                t = -t;
            }
        }
        tiltNormals(q, tilt);
        return false;
    }

    // X is static or not lighter than both: the lighter side has passed through it and goes back to
    // the heavy side.
    const bool lightIsA = massA < massB;
    dxBody* const light = lightIsA ? a : b;
    const dxBody* const heavy = lightIsA ? b : a;
    const dxJointContactGroup* const heavyGroup = lightIsA ? q : p;
    const dxGeom* const heavyGeom = lightIsA ? h : g;
    float n[3];
    for (int k = 0; k < 3; ++k) {
        n[k] = heavyGroup->g1 == heavyGeom ? firstNormal(heavyGroup)[k] : -firstNormal(heavyGroup)[k];
    }
    const float gap = dot3(n, heavy->position) - dot3(n, light->position);
    if (gap <= 0.0f) {
        return false;
    }
    const float move = gap + deepestContact(heavyGroup);
    for (int k = 0; k < 3; ++k) {
        light->position[k] += n[k] * move;
    }
    return true;
}

}  // namespace

float findJointedMass(const dxBody* start, const dxBody* exclude)
{
    return findJointedMassRecursive(kJointedMassDepth, start, start, exclude);
}

void nearCallback(void* data, dxGeom* g1, dxGeom* g2)
{
    Contact contacts[kPairContacts];
    presetContacts(contacts, kPairContacts);
    const int n = Collide(g1, g2, kRequestedContacts, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
    if (n > 0) {
        gPhysics->processContacts(static_cast<SPhysicsContext*>(data), g1, g2, contacts, n);
    }
}

void CPhysics::process(float dt, int maxSteps)
{
    if (mainContactGroup == nullptr) {
        mainContactGroup = JointGroupCreate(0);
    }
    if (dt <= 0.0f) {
        mainSpace->cleanGeoms();
        return;
    }
    movedCount = 0;
    accumulator += dt;
    const float step = 1.0f / simRate;
    const float half = 0.5f * step;
    // A step runs once half of one is pending, so the step count rounds to the nearest.
    for (int i = 1; i <= maxSteps && accumulator >= half; ++i) {
        accumulator -= step;
        float h = step;
        if (i == maxSteps && accumulator > step) {
            h = step + accumulator;
            accumulator = 0.0f;
        }
        SPhysicsContext context = {mainWorld, mainSpace, mainContactGroup};
        SpaceCollide(mainSpace, &context, nearCallback);
        enableCollidedBodies(&context);
        checkJointedBodyCollisions(&context);
        WorldStepFast1(mainWorld, h, 1);
        notifyContacts(mainWorld);
        JointGroupClear(mainContactGroup);
        const int count = listedCount(wakeList);
        for (int w = 0; w < count; ++w) {
            const dxGeom* const geom = wakeList.geoms[w];
            if (geom != nullptr && BodyIsEnabled(geom->body)) {
                gSweepObjects->activateIslandRecursive(geom->sweepHandle, false);
            }
        }
    }
    notifyMoved();
    if (setContactGroup != nullptr) {
        SPhysicsContext context = {setWorld, setSpace, setContactGroup};
        SpaceCollide(setSpace, &context, nearCallback);
        WorldStepFast1(setWorld, kSetWorldStep, 1);
        JointGroupClear(setContactGroup);
    }
}

void CPhysics::enableCollidedBodies(SPhysicsContext* context)
{
    const int count = listedCount(wakeList);
    for (int i = 0; i < count; ++i) {
        dxGeom* const geom = wakeList.geoms[i];
        if (geom == nullptr) {
            continue;
        }
        dxBody* const body = geom->body;
        if (BodyIsEnabled(body)) {
            wakeList.geoms[i] = nullptr;
            continue;
        }
        BodyEnable(body);
        BodySetAutoDisableTimerToMax(body);
        // The collision pass left sleeping bodies out of the level; without this the woken body
        // would sink into the floor for a step.
        if (odeSetID != nullptr && (geom->collideBits & 1) != 0) {
            nearCallback(context, geom, odeSetID);
        }
    }
}

void CPhysics::checkJointedBodyCollisions(SPhysicsContext* /*context*/)
{
    const int count = listedCount(jointedList);
    for (int i = 0; i < count; ++i) {
        dxGeom* const g = jointedList.geoms[i];
        dxBody* const a = g->body;
        if (a == nullptr || a->firstGeom != g) {
            continue;
        }
        for (const dxJointLink* joint = a->firstJointLink; joint != nullptr; joint = joint->next) {
            dxBody* const b = joint->body;
            if (b == nullptr) {
                continue;
            }
            dxGeom* const h = b->firstGeom;
            if (h == nullptr || h->bodyNext != nullptr) {
                continue;
            }
            for (const dxContactLink* p = a->contacts; p != nullptr; p = p->next) {
                if (p->group->g1 == nullptr) {
                    continue;
                }
                for (const dxContactLink* q = b->contacts; q != nullptr; q = q->next) {
                    if (q->group->g1 == nullptr) {
                        continue;
                    }
                    if (correctSqueeze(a, g, p->group, b, h, q->group)) {
                        return;
                    }
                }
            }
        }
    }
}

void CPhysics::notifyContacts(dxWorld* world)
{
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        for (const dxContactLink* link = body->previousContacts; link != nullptr; link = link->next) {
            const dxJointContactGroup* const group = link->group;
            const dxGeom* const g1 = group->g1;
            const dxGeom* const g2 = group->g2;
            if (g1 == nullptr || g2 == nullptr || (g1->notifyCallback == nullptr && g2->notifyCallback == nullptr)) {
                continue;
            }
            // A group with two awake bodies is walked from both: each side's callback goes out from
            // one of them only. A partner that is not walked (put to sleep at the end of the step, or
            // left asleep) leaves both to this body.
            const dxJointContact& first = group->joints()[0];
            const dxBody* const other = first.link[0].body == body ? first.link[1].body : first.link[0].body;
            bool callFirst = true;
            bool callSecond = true;
            if (other != nullptr && BodyIsEnabled(other)) {
                callFirst = body > other;
                callSecond = body < other;
            }
            if (g1->notifyThreshold > 0.0f || g2->notifyThreshold > 0.0f) {
                float relative[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 3; ++k) {
                    if (g1->body != nullptr) {
                        relative[k] += BodyGetLastLinearVel(g1->body)[k];
                    }
                    if (g2->body != nullptr) {
                        relative[k] -= BodyGetLastLinearVel(g2->body)[k];
                    }
                }
                const float speedSquared = dot3(relative, relative);
                callFirst = callFirst && speedSquared >= g1->notifyThreshold * g1->notifyThreshold;
                callSecond = callSecond && speedSquared >= g2->notifyThreshold * g2->notifyThreshold;
            }
            if (callFirst && g1->notifyCallback != nullptr) {
                g1->notifyCallback(g1->notifyContext, group);
            }
            if (callSecond && g2->notifyCallback != nullptr) {
                g2->notifyCallback(g2->notifyContext, group);
            }
        }
    }
}

void CPhysics::notifyMoved()
{
    dxWorld* const world = mainWorld;
    if (world->firstEnabledBody == nullptr) {
        return;
    }
    world->lockWorld();
    int enabled = 0;
    for (const dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        ++enabled;
    }
    // The callbacks may wake, stop or move bodies, which relinks the enabled list under the walk.
    dxBody** const snapshot = static_cast<dxBody**>(alloca(sizeof(dxBody*) * static_cast<size_t>(enabled)));
    movedCount = 0;
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        snapshot[movedCount++] = body;
    }
    for (int i = 0; i < movedCount; ++i) {
        dxBody* const body = snapshot[i];
        if (!BodyIsEnabled(body)) {
            continue;
        }
        if (body->position[1] < kLowestBodyY) {
            BodyDisable(body);
            continue;
        }
        if (body->movedCallback != nullptr) {
            body->movedCallback(body->notifyContext);
        }
        for (int k = 0; k < 3; ++k) {
            body->externalForce[k] = 0.0f;
            body->externalTorque[k] = 0.0f;
        }
        if (body->derivativeCallback != nullptr) {
            body->derivativeCallback(body->notifyContext, nullptr, nullptr, 0.0f);
        }
    }
    world->unLockWorld();
}
