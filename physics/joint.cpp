/*
 * Creates joints, ties them to bodies and the world, and supplies the anchor, axis and orientation
 * helpers that the joint kinds build on. createJoint takes memory from a group or the heap, fills
 * the head and then runs the kind's own init; JointAttach later threads the two links into the
 * bodies' lists. The anchor and axis setters read the attached bodies, so attachment comes before
 * them. A joint has to leave both its bodies' lists and its world's list before its memory goes
 * away.
 */
#include "physics/joint.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/joint_group.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

namespace {

void threadLink(dxBody* body, dxJointLink* link)
{
    link->next = body->firstJointLink;
    body->firstJointLink = link;
}

// Removes one link per call. A joint with the same body in both slots has two links in that body's
// list, and the caller's two calls take out both.
void unthreadFirstLinkOf(dxBody* body, const dxJoint* joint)
{
    for (dxJointLink** at = &body->firstJointLink; *at != nullptr; at = &(*at)->next) {
        if ((*at)->joint == joint) {
            *at = (*at)->next;
            return;
        }
    }
}

}  // namespace

// prevLink holds the address of whatever pointer leads here, so the list head and a middle joint
// are handled alike. The joint must be linked, since prevLink is dereferenced.
void unlinkJointFromWorld(dxJoint* joint)
{
    if (joint->next != nullptr) {
        joint->next->prevLink = joint->prevLink;
    }
    *joint->prevLink = joint->next;
    joint->next = nullptr;
    joint->prevLink = nullptr;
    --joint->world->jointCount;
}

dxJoint* createJoint(dxWorld* world, dxJointGroup* group, const dxJointVtable* vtable)
{
    dxJoint* joint;
    if (group != nullptr) {
        joint = static_cast<dxJoint*>(group->current->alloc(vtable->size));
        ++group->count;
    } else {
        joint = static_cast<dxJoint*>(dlmalloc_malloc(static_cast<size_t>(vtable->size)));
        if (joint == nullptr) {
            GTFO("createJoint - Out of memory");
        }
    }
    // JointInit clears vtable and flags, so both are set after it. The kind's init comes last
    // because it may read the joint's world, as the hinge's does.
    JointInit(world, joint);
    joint->vtable = vtable;
    if (group != nullptr) {
        joint->flags |= kJointInGroup;
    }
    if (vtable->init != nullptr) {
        vtable->init(joint);
    }
    return joint;
}

void JointInit(dxWorld* world, dxJoint* joint)
{
    joint->world = world;
    joint->next = nullptr;
    joint->prevLink = nullptr;
    joint->userData = nullptr;
    joint->tag = 0;
    joint->vtable = nullptr;
    joint->flags = 0;
    for (dxJointLink& link : joint->link) {
        link.joint = joint;
        link.body = nullptr;
        link.next = nullptr;
    }
    joint->feedback = nullptr;
    joint->erp = -1.0f;
    joint->cfm = -1.0f;
    for (float& f : joint->force) {
        f = 0.0f;
    }
    joint->actor = nullptr;

    joint->next = world->firstJoint;
    if (world->firstJoint != nullptr) {
        // The old head's back pointer has to move from the world's head to this joint's next, or
        // unlinking it later would overwrite the wrong pointer.
        world->firstJoint->prevLink = &joint->next;
    }
    joint->prevLink = &world->firstJoint;
    world->firstJoint = joint;
    ++world->jointCount;
}

void JointDestroy(dxJoint* joint)
{
    if ((joint->flags & kJointInGroup) != 0) {
        return;
    }
    removeJointReferencesFromAttachedBodies(joint);
    unlinkJointFromWorld(joint);
    dlmalloc_free(joint);
}

void JointAttach(dxJoint* joint, dxBody* body1, dxBody* body2)
{
    if (joint->link[0].body != nullptr || joint->link[1].body != nullptr) {
        // The old links must leave their lists before their next pointers are overwritten below.
        removeJointReferencesFromAttachedBodies(joint);
    }
    if (body1 == nullptr) {
        joint->flags |= kJointReverse;
        body1 = body2;
        body2 = nullptr;
    } else {
        joint->flags &= ~kJointReverse;
    }
    joint->link[0].body = body1;
    joint->link[1].body = body2;
    if (body1 != nullptr) {
        threadLink(body1, &joint->link[1]);
    } else {
        joint->link[1].next = nullptr;
    }
    if (body2 != nullptr) {
        threadLink(body2, &joint->link[0]);
    } else {
        joint->link[0].next = nullptr;
    }
    if (body1 != nullptr && body2 != nullptr) {
        // Two locked bodies stay locked, and a body joined only to the world keeps its state.
        if (BodyIsLocked(body1) && !BodyIsLocked(body2)) {
            BodyUnlock(body1);
        }
        if (!BodyIsLocked(body1) && BodyIsLocked(body2)) {
            BodyUnlock(body2);
        }
    }
}

void removeJointReferencesFromAttachedBodies(dxJoint* joint)
{
    for (dxJointLink& link : joint->link) {
        if (link.body != nullptr) {
            unthreadFirstLinkOf(link.body, joint);
        }
    }
    // This needs a pass of its own. The first step above removes link 1 from the first body's list
    // while link 0 may still sit in the second body's; clearing link 0's next in that step would
    // cut off the rest of that list.
    for (dxJointLink& link : joint->link) {
        link.body = nullptr;
        link.next = nullptr;
    }
}

void JointSetActor(dxJoint* joint, CActor* actor)
{
    joint->actor = actor;
}

int JointGetType(const dxJoint* joint)
{
    return joint->vtable->type;
}

int JointGetSizeInBytes(const dxJoint* joint)
{
    return joint->vtable->size;
}

int AreConnectedExcluding(const dxBody* body1, const dxBody* body2, int jointType)
{
    for (const dxJointLink* link = body1->firstJointLink; link != nullptr; link = link->next) {
        // A null body2 matches joints that tie body1 to the static world.
        if (link->body == body2 && link->joint->vtable->type != jointType) {
            return 1;
        }
    }
    return 0;
}

void setAnchors(dxJoint* joint, float x, float y, float z, float* anchor1, float* anchor2)
{
    const dxBody* const body1 = joint->link[0].body;
    const dxBody* const body2 = joint->link[1].body;
    if (body1 != nullptr) {
        const float relative1[3] = {x - body1->position[0], y - body1->position[1], z - body1->position[2]};
        // dMULTIPLY1_331 applies the transposed rotation, which is the inverse of a rotation
        // matrix, so the world offset comes out in body axes.
        dMULTIPLY1_331(anchor1, body1->rotation, relative1);
        if (body2 != nullptr) {
            const float relative2[3] = {x - body2->position[0], y - body2->position[1], z - body2->position[2]};
            dMULTIPLY1_331(anchor2, body2->rotation, relative2);
        } else {
            anchor2[0] = x;
            anchor2[1] = y;
            anchor2[2] = z;
        }
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
}

void setAxes(dxJoint* joint, float x, float y, float z, float* axis1, float* axis2)
{
    const dxBody* const body1 = joint->link[0].body;
    if (body1 == nullptr) {
        return;
    }
    float direction[3] = {x, y, z};
    Normalize3(direction);
    if (axis1 != nullptr) {
        dMULTIPLY1_331(axis1, body1->rotation, direction);
        axis1[3] = 0.0f;
    }
    if (axis2 != nullptr) {
        const dxBody* const body2 = joint->link[1].body;
        if (body2 != nullptr) {
            dMULTIPLY1_331(axis2, body2->rotation, direction);
        } else {
            axis2[0] = x;
            axis2[1] = y;
            axis2[2] = z;
        }
        axis2[3] = 0.0f;
    }
}

void setFixedOrientation(dxJoint* joint, dxJoint::Info2* info, const float* q0, int firstRow)
{
    const int s = info->rowStride;
    const dxBody* const body1 = joint->link[0].body;
    const dxBody* const body2 = joint->link[1].body;
    for (int j = 0; j < 3; ++j) {
        info->angular1[(firstRow + j) * s + j] = 1.0f;
        if (body2 != nullptr) {
            info->angular2[(firstRow + j) * s + j] = -1.0f;
        }
    }
    float e[4];
    // e is the turn away from q0, seen in the first body's frame; it is the identity when the
    // bodies are at rest.
    if (body2 != nullptr) {
        float qq[4];
        dQMultiply1(qq, body1->orientation, body2->orientation);
        dQMultiply2(e, qq, q0);
    } else {
        dQMultiply3(e, body1->orientation, q0);
    }
    // Of the two equivalent error rotations, correct along the smaller one.
    if (e[0] < 0.0f) {
        e[1] = -e[1];
        e[2] = -e[2];
        e[3] = -e[3];
    }
    float v[3];
    // The vector part of a unit quaternion is the axis times the sine of half the angle, so
    // doubling it gives about the whole angle: for 0.1 radians, 2 * sin(0.05) is 0.09996. It is
    // first turned into world axes, in which the rows are written.
    dMULTIPLY0_331(v, body1->rotation, e + 1);
    const float k = 2.0f * info->stepsPerSecond * info->erp;
    for (int j = 0; j < 3; ++j) {
        info->rhs[firstRow + j] = k * v[j];
    }
}
