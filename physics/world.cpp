/*
 * Creates, tunes and destroys the record that ties a simulation's bodies and joints together in
 * linked lists. WorldCreate sets the starting values, the setters overwrite gravity and the solver
 * constants, and WorldDestroy walks both lists to release what the world owns.
 */
#include "physics/world.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/joint.h"

dxWorld* WorldCreate()
{
    dxWorld* world = new dxWorld;
    if (world == nullptr) {
        GTFO("WorldCreate - Out of memory");
    }
    // dxWorld has no initialisers, so new leaves its fields undefined; a field added there needs a
    // line here.
    world->firstBody = nullptr;
    world->firstJoint = nullptr;
    world->bodyCount = 0;
    world->jointCount = 0;
    for (float& g : world->gravity) {
        g = 0.0f;
    }
    world->erp = 0.2f;
    world->cfm = 0.00001f;
    world->firstEnabledBody = nullptr;
    world->enabledCount = 0;
    world->contactCount = 0;
    world->lockDepth = 0;
    return world;
}

void WorldDestroy(dxWorld* world)
{
    dxBody* body = world->firstBody;
    while (body != nullptr) {
        // Read before the delete, which takes the link with it.
        dxBody* const next = body->next;
        delete body;
        body = next;
    }
    dxJoint* joint = world->firstJoint;
    while (joint != nullptr) {
        dxJoint* const next = joint->next;
        if ((joint->flags & kJointInGroup) != 0) {
            // The group's memory stays, so its pointers to the deleted records are cleared.
            joint->world = nullptr;
            for (dxJointLink& link : joint->link) {
                link.body = nullptr;
                link.next = nullptr;
            }
        } else {
            dlmalloc_free(joint);
        }
        joint = next;
    }
    delete world;
}

void WorldSetGravity(dxWorld* world, float x, float y, float z)
{
    world->gravity[0] = x;
    world->gravity[1] = y;
    world->gravity[2] = z;
}

void WorldSetERP(dxWorld* world, float erp)
{
    world->erp = erp;
}

void WorldSetCFM(dxWorld* world, float cfm)
{
    world->cfm = cfm;
}
