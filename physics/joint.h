// What every joint kind shares: the joint head with its two body links, the kind's type record, the
// row interface through which the solver asks a joint for its constraint rows, and the creation,
// attachment and destruction of joints. A joint is a dxJoint head followed by its kind's own fields.
#pragma once

#include "sdk/types.h"

class CActor;
struct dxBody;
struct dxJoint;
struct dxJointGroup;
struct dxJointVtable;
struct dxWorld;

// Joint flag bits.
// The record lives in a joint group and is never freed alone.
const u32 kJointInGroup = 1;
// Attached with only a second body, which was moved into the first slot.
const u32 kJointReverse = 2;
// The kind needs two bodies.
const u32 kJointTwoBodies = 4;

// One end of a joint. Link 1 is threaded into the first body's joint list and link 0 into the
// second body's, so walking a body's list yields at every step the joint and the body on the far
// side of it.
struct dxJointLink {
    dxJoint* joint;
    // The body at this link's own index; null for the static world.
    dxBody* body;
    // Next link in the joint list of the other body.
    dxJointLink* next;
};

struct dxJoint {
    // Row counts a joint announces for the coming step.
    struct Info1 {
        s32 rows;
        // How many of the first rows are unbounded.
        s32 unboundedRows;
    };

    // Where a joint writes its rows. Row k of a Jacobian block lies k * rowStride floats after the
    // block's start; the blocks start zeroed and only non-zero entries need writing. The per-row
    // arrays arrive preset: rhs 0, cfm the world's, bounds -/+ infinity, frictionIndex -1.
    struct Info2 {
        float stepsPerSecond;
        // Preset to the world's; a joint may overwrite it.
        float erp;
        float* linear1;
        float* angular1;
        float* linear2;
        float* angular2;
        s32 rowStride;
        float* rhs;
        float* cfm;
        float* loBound;
        float* hiBound;
        // For a friction row, the index within this joint's rows of the row whose multiplier scales
        // its bounds.
        s32* frictionIndex;
    };

    dxWorld* world;
    dxJoint* next;
    // The pointer that points at this joint (the world's list head or the previous joint's next).
    dxJoint** prevLink;
    void* userData;
    // Scratch mark of the step's island search.
    s32 tag;
    const dxJointVtable* vtable;
    u32 flags;
    dxJointLink link[2];
    void* feedback;
    // The joint's own ERP and CFM; negative means the solver's values hold.
    float erp;
    float cfm;
    // Multipliers of the joint's rows from its last solve, which warm-start the next one.
    float force[6];
    // Stored for the owner; the kernel never reads it.
    CActor* actor;
};

// One constant record per joint kind.
struct dxJointVtable {
    // Bytes of the kind's record: the allocation step of heap and group joints and the walk step of a
    // group.
    s32 size;
    // Sets the kind's own fields; may be null.
    void (*init)(dxJoint* joint);
    void (*getInfo1)(dxJoint* joint, dxJoint::Info1* info);
    void (*getInfo2)(dxJoint* joint, dxJoint::Info2* info);
    s32 type;
};

// A joint in the world's list, on the heap or in the group. Only the head and the kind's init
// fields are set.
dxJoint* createJoint(dxWorld* world, dxJointGroup* group, const dxJointVtable* vtable);
// Resets the head and links the joint at the head of the world's joint list.
void JointInit(dxWorld* world, dxJoint* joint);
// Frees a heap joint after detaching it; a group joint goes with its group and is left alone.
void JointDestroy(dxJoint* joint);
// With only a second body, the body takes the first slot and the joint is marked reversed. Joining a
// locked body to a free one unlocks the locked one.
void JointAttach(dxJoint* joint, dxBody* body1, dxBody* body2);
void removeJointReferencesFromAttachedBodies(dxJoint* joint);
// Takes the joint out of its world's joint list and lowers the world's joint count.
void unlinkJointFromWorld(dxJoint* joint);
void JointSetActor(dxJoint* joint, CActor* actor);
int JointGetType(const dxJoint* joint);
int JointGetSizeInBytes(const dxJoint* joint);
// 1 when a joint of body1 other than the given type has body2 on its far side.
int AreConnectedExcluding(const dxBody* body1, const dxBody* body2, int jointType);

// Stores the world point in the first body's frame in anchor1 and in the second body's frame (or as
// given, without a second body) in anchor2. Without a first body neither anchor changes.
void setAnchors(dxJoint* joint, float x, float y, float z, float* anchor1, float* anchor2);
// Only with a first body: the normalised direction in the first body's frame into axis1 and in the
// second's into axis2; without a second body axis2 takes the direction as given.
void setAxes(dxJoint* joint, float x, float y, float z, float* axis1, float* axis2);
// Three angular rows from row `firstRow` on that hold the bodies at the relative rotation q0. The
// joint must have a first body.
void setFixedOrientation(dxJoint* joint, dxJoint::Info2* info, const float* q0, int firstRow);
