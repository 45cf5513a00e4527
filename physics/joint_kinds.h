// The joint kinds the game uses most: ball and socket, hinge, slider, fixed, and the row functions
// of the contact joint. Each kind is a dxJoint head followed by its own fields; anchors, axes and
// rest poses are captured when their setters run and never follow the bodies on their own.
#pragma once

#include "physics/joint.h"
#include "physics/joint_contact.h"
#include "physics/joint_limit_motor.h"

struct dxJointBall : dxJoint {
    // In the first body's frame.
    float anchor1[4];
    // In the second body's frame, or in the world without a second body.
    float anchor2[4];
};

struct dxJointHinge : dxJoint {
    float anchor1[4];
    float anchor2[4];
    // The hinge axis in the first body's frame, and in the second's (or the world's).
    float axis1[4];
    float axis2[4];
    // The bodies' relative rotation when the axis or an anchor was last set: angle 0.
    float relRotation[4];
    dxJointLimitMotor limitMotor;
};

struct dxJointSlider : dxJoint {
    // The sliding axis in the first body's frame.
    float axis1[4];
    float relRotation[4];
    // With a second body the first body's position less the second's, in the second body's frame;
    // without, the first body's world position. Taken when the axis was set: position 0.
    float offset[4];
    dxJointLimitMotor limitMotor;
};

struct dxJointFixed : dxJoint {
    float relRotation[4];
    // With a second body the first body's position less the second's, in the first body's frame;
    // without, the first body's world position.
    float offset[4];
};

extern const dxJointVtable __ball_vtable;
extern const dxJointVtable __hinge_vtable;
extern const dxJointVtable __slider_vtable;
extern const dxJointVtable __contact_vtable;
extern const dxJointVtable __fixed_vtable;

dxJoint* JointCreateBall(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateHinge(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateSlider(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateFixed(dxWorld* world, dxJointGroup* group);

// The world point becomes the anchor of both bodies.
void JointSetBallAnchor(dxJoint* joint, float x, float y, float z);
// With a first body, stores the point as the second anchor unchanged: the caller gives it in the
// second body's frame, or in the world without a second body.
void JointSetBallAnchorX(dxJoint* joint, float x, float y, float z);
// World anchors; a reversed joint answers each with the other's. Without a first body the first
// anchor leaves out unchanged.
void JointGetBallAnchor(const dxJoint* joint, float* out);
void JointGetBallAnchor2(const dxJoint* joint, float* out);

// Every hinge setter makes the bodies' current relative rotation the hinge's angle 0.
void JointSetHingeAnchor(dxJoint* joint, float x, float y, float z);
void JointSetHingeAnchorX(dxJoint* joint, float x, float y, float z);
void JointSetHingeAxis(dxJoint* joint, float x, float y, float z);
void JointSetHingeParam(dxJoint* joint, int parameter, float value);
void JointGetHingeAnchor(const dxJoint* joint, float* out);
void JointGetHingeAnchor2(const dxJoint* joint, float* out);

// Makes the bodies' current relative pose the slider's position 0.
void JointSetSliderAxis(dxJoint* joint, float x, float y, float z);
float JointGetSliderPosition(const dxJoint* joint);
void JointSetSliderParam(dxJoint* joint, int parameter, float value);

// Stores the joint's own ERP and CFM (negative keeps the solver's); only ball and fixed joints
// honour them. On a fixed joint it also makes the current relative pose the one to hold.
void JointSetFixed(dxJoint* joint, float erp, float cfm);

// Shared by the joint kinds.
// The angle of the relative rotation q about the axis, in -pi..pi, the sign as the hinge reads it.
float hingeAngleFromRotation(const float* q, const float* axis);
// World anchors as the ball joint answers them, for any kind with an anchor pair.
void getAnchor(const dxJoint* joint, const float* anchor1, const float* anchor2, float* out);
void getAnchor2(const dxJoint* joint, const float* anchor1, const float* anchor2, float* out);
// With a first body, the point unchanged as the second anchor; both fourth floats 0.
void setAnchorX(dxJoint* joint, float x, float y, float z, float* anchor1, float* anchor2);
// Rows 0-2 that bring the two anchors together; the joint must have a first body.
void writePointRows(const dxJoint* joint, dxJoint::Info2* info, const float* anchor1, const float* anchor2);
// Row `row` of a Jacobian block = scale * v.
void setRow(float* block, int row, int stride, const float* v, float scale);
