#include "physics/world_step.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/solver.h"
#include "physics/space.h"
#include "physics/world.h"

#include <new>

dxBody* gBodyDisableList[kStepDisableListSize];
int gBodiesToDisableCount = 0;

namespace {

// A pointer array kept from step to step and grown when a step needs more: a pile holds thousands
// of contact records, too many for the game thread's stack.
template <typename T>
struct SStepArray {
    T** reserve(int count, const char* failure)
    {
        if (count > capacity) {
            dlmalloc_free(items);
            const int grown = count > 2 * capacity ? count : 2 * capacity;
            items = static_cast<T**>(dlmalloc_malloc(sizeof(T*) * static_cast<size_t>(grown)));
            if (items == nullptr) {
                GTFO("%s", failure);
            }
            capacity = grown;
        }
        return items;
    }

    T** items = nullptr;
    int capacity = 0;
};

SStepArray<dxBody> sStepBodies;
SStepArray<dxBody> sSearchStack;
SStepArray<dxJoint> sStepJoints;
SStepArray<dxJointContact> sStepContacts;
// The bodies the solver's work area had no room for this step, put to sleep after it.
SStepArray<dxBody> sLeftOut;
int sLeftOutCount = 0;

const float kSlowSpeedSquared = 1.0f;

bool isSlow(const dxBody* body)
{
    const float* const v = body->linearVel;
    const float* const w = body->angularVel;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < kSlowSpeedSquared &&
           w[0] * w[0] + w[1] * w[1] + w[2] * w[2] < kSlowSpeedSquared;
}

// Marks a body the step leaves out while its constraints are sorted; no step leaves the mark behind.
const s32 kLeftOutTag = -1;

bool touchesLeftOut(const dxJoint* joint)
{
    for (const dxJointLink& link : joint->link) {
        if (link.body != nullptr && link.body->tag == kLeftOutTag) {
            return true;
        }
    }
    return false;
}

// Keeps, in order, the constraints that touch no body left out; returns their number.
template <typename T>
int keepConstraints(T** constraints, int count)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!touchesLeftOut(constraints[i])) {
            constraints[kept++] = constraints[i];
        }
    }
    return kept;
}

// The solver's work area holds the step's bodies, joints and contact records. A pile past it (hundreds of
// tossed chunks awake at once) has fewer contact records solved, the last in island order going unsolved
// as those past the contact budget do; where even no contact leaves room, its last bodies in island order
// are left out of the step with every joint and contact of theirs, and put to sleep after it, as bodies
// past the contact budget are: hit, they wake again at the head of the order. Returns the bodies that
// stay.
int fitSolverWorkArea(dxBody** bodies, int bodyCount, dxJoint** joints, int& jointCount,
                      dxJointContact** contacts, int& contactCount)
{
    while (contactCount > 0 &&
           SSolverInstance::computeRequiredSize(bodyCount, jointCount, contactCount) > gSolverMemorySize) {
        --contactCount;
    }
    int kept = bodyCount;
    while (kept > 0 && SSolverInstance::computeRequiredSize(kept, jointCount, contactCount) > gSolverMemorySize) {
        --kept;
    }
    if (kept == bodyCount || kept == 0) {
        return bodyCount;
    }
    dxBody** const leftOut = sLeftOut.reserve(bodyCount - kept, "CPhysics::startSolving - Out of memory");
    for (int i = kept; i < bodyCount; ++i) {
        bodies[i]->tag = kLeftOutTag;
        leftOut[sLeftOutCount++] = bodies[i];
    }
    jointCount = keepConstraints(joints, jointCount);
    contactCount = keepConstraints(contacts, contactCount);
    for (int i = kept; i < bodyCount; ++i) {
        bodies[i]->tag = 0;
    }
    return kept;
}

bool inDisableList(const dxBody* body)
{
    for (int i = 0; i < gBodiesToDisableCount; ++i) {
        if (gBodyDisableList[i] == body) {
            return true;
        }
    }
    return false;
}

// A partner the search may take into the island: an awake body not taken yet. A sleeping partner
// (its wake was dropped from a full list) stays where it is, like static ground, for this step.
bool joinsIsland(const dxBody* body)
{
    return body != nullptr && body->tag == 0 && (body->flags & kBodyDisabled) == 0;
}

void relinkEnabled(dxWorld* world, dxBody* const* bodies, int count)
{
    dxBody* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        dxBody* const body = bodies[i];
        body->prevEnabled = previous;
        body->nextEnabled = nullptr;
        if (previous != nullptr) {
            previous->nextEnabled = body;
        } else {
            world->firstEnabledBody = body;
        }
        previous = body;
    }
}

}  // namespace

void WorldStepFast1(dxWorld* world, float h, int /*unused*/)
{
    for (dxBody*& entry : gBodyDisableList) {
        entry = nullptr;
    }
    gBodiesToDisableCount = 0;
    const bool contactsMade = world->contactCount > 0;
    processBodiesAndJointsMax(world, h);
    for (int i = 0; i < gBodiesToDisableCount; ++i) {
        if (gBodyDisableList[i] != nullptr) {
            BodyDisable(gBodyDisableList[i]);
        }
    }
    for (int i = 0; i < sLeftOutCount; ++i) {
        BodyDisable(sLeftOut.items[i]);
    }
    sLeftOutCount = 0;
    // A body touched while it slept but not woken (its wake fell off a full wake list) was linked into
    // this step's contacts, which the contact group hands out again two steps on; woken later, the
    // island search would follow those links into another pair's contacts. Only a step that made
    // contacts linked anything.
    if (!contactsMade) {
        return;
    }
    for (dxBody* body = world->firstBody; body != nullptr; body = body->next) {
        if ((body->flags & kBodyDisabled) != 0) {
            body->contacts = nullptr;
        }
    }
}

void processBodiesAndJointsMax(dxWorld* world, float h)
{
    sLeftOutCount = 0;
    if (world->firstEnabledBody == nullptr) {
        return;
    }

    world->lockWorld();
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        for (dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
            if (link->body != nullptr && !BodyIsEnabled(link->body)) {
                BodyEnableAlreadyLocked(link->body);
            }
        }
    }
    world->unLockWorld();

    int enabledCount = 0;
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        body->tag = 0;
        ++enabledCount;
    }
    for (dxJoint* joint = world->firstJoint; joint != nullptr; joint = joint->next) {
        joint->tag = 0;
    }

    dxBody** const bodies = sStepBodies.reserve(enabledCount, "CPhysics::startSolving - Out of memory");
    dxBody** const stack = sSearchStack.reserve(enabledCount, "CPhysics::startSolving - Out of memory");
    dxJoint** const joints = sStepJoints.reserve(world->jointCount, "CPhysics::startSolving - Out of memory");
    dxJointContact** const contacts =
        sStepContacts.reserve(world->contactCount, "CPhysics::startSolving - Out of memory");
    int bodyCount = 0;
    int jointCount = 0;
    int contactCount = 0;
    int island = 0;

    for (dxBody* seed = world->firstEnabledBody; seed != nullptr; seed = seed->nextEnabled) {
        if (BodyIsLocked(seed) || seed->tag != 0 || (seed->flags & kBodyDisabled) != 0) {
            continue;
        }
        seed->tag = 1;
        seed->island = island;
        bodies[bodyCount++] = seed;
        int stackSize = 0;
        dxBody* body = seed;
        for (;;) {
            for (dxJointLink* link = body->firstJointLink; link != nullptr; link = link->next) {
                dxJoint* const joint = link->joint;
                if (joint->tag != 0) {
                    continue;
                }
                joint->tag = 1;
                joints[jointCount++] = joint;
                dxBody* const other = link->body;
                if (joinsIsland(other)) {
                    other->tag = 1;
                    other->island = island;
                    stack[stackSize++] = other;
                }
            }
            for (dxContactLink* link = body->contacts; link != nullptr; link = link->next) {
                dxJointContactGroup* const group = link->group;
                dxJointContact* const records = group->joints();
                // The group's first record carries its tag and its bodies.
                if (group->count == 0 || records[0].tag != 0) {
                    continue;
                }
                records[0].tag = 1;
                dxBody* const other =
                    records[0].link[0].body == body ? records[0].link[1].body : records[0].link[0].body;
                if (joinsIsland(other)) {
                    other->tag = 1;
                    other->island = island;
                    stack[stackSize++] = other;
                }
                if (contactCount + group->count > kStepContactBudget &&
                    gBodiesToDisableCount < kStepDisableListSize && !inDisableList(body)) {
                    gBodyDisableList[gBodiesToDisableCount++] = body;
                }
                for (int i = 0; i < group->count; ++i) {
                    contacts[contactCount++] = &records[i];
                }
            }
            if (stackSize == 0) {
                break;
            }
            body = stack[--stackSize];
            bodies[bodyCount++] = body;
        }
        ++island;
    }

    relinkEnabled(world, bodies, bodyCount);

    SSolverInstance* const solver = static_cast<SSolverInstance*>(dlmalloc_malloc(sizeof(SSolverInstance)));
    if (solver == nullptr) {
        GTFO("CPhysics::startSolving - Out of memory");
    }
    new (solver) SSolverInstance();
    int solved = contactCount < kStepContactBudget ? contactCount : kStepContactBudget;
    const int solvedBodies = fitSolverWorkArea(bodies, bodyCount, joints, jointCount, contacts, solved);
    solver->setup(world, bodies, solvedBodies, joints, jointCount, contacts, solved, h);
    solver->runSolver();
    dlmalloc_free(solver);

    postSolverStep(world, h);
}

void postSolverStep(dxWorld* world, float h)
{
    int count = 0;
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        ++count;
    }
    dxBody** const bodies = sStepBodies.reserve(count, "CPhysics::startSolving - Out of memory");
    count = 0;
    for (dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        bodies[count++] = body;
    }

    for (int i = 0; i < count; ++i) {
        dxBody* const body = bodies[i];
        for (dxGeom* geom = body->firstGeom; geom != nullptr; geom = geom->bodyNext) {
            geom->flags |= kGeomMovedMarks;
            // Only the marks: the space's own checks (the broad phase's slots) wait for its next pass.
            if (geom->parentSpace != nullptr) {
                geom->parentSpace->dxSpace::dirty(geom);
            }
        }
        body->previousContacts = body->contacts;
        body->contacts = nullptr;
    }
    world->contactCount = 0;

    for (int first = 0; first < count;) {
        int end = first + 1;
        while (end < count && bodies[end]->island == bodies[first]->island) {
            ++end;
        }
        float timer = 0.0f;
        bool slow = true;
        for (int i = first; i < end; ++i) {
            if (bodies[i]->autoDisableTimer > timer) {
                timer = bodies[i]->autoDisableTimer;
            }
            slow = slow && isSlow(bodies[i]);
        }
        float next = 1.0f;
        if (slow) {
            next = timer - h > 0.0f ? timer - h : 0.0f;
        }
        for (int i = first; i < end; ++i) {
            bodies[i]->autoDisableTimer = next;
        }
        if (next == 0.0f) {
            for (int i = first; i < end; ++i) {
                BodyDisableAlreadyLocked(bodies[i]);
            }
        }
        first = end;
    }
}
