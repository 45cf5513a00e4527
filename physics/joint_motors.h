// The joint kinds with more than one free axis or with motors only: the universal joint (two
// perpendicular axes, one in each body, each with stops and a motor), the hinge-2 wheel joint
// (steering axis with a soft suspension, rolling axis), the angular motor (up to three rotation axes,
// given directly or as Euler angles) and the linear motor (up to three translation axes). As with
// the other kinds, rest orientations, reference directions and offsets are captured by the setters
// and never follow the bodies on their own.
#pragma once

#include "physics/joint.h"
#include "physics/joint_limit_motor.h"

struct dxJointUniversal : dxJoint {
    float anchor1[4];
    float anchor2[4];
    // In the first body's frame.
    float axis1[4];
    // In the second body's frame, or the world's without a second body.
    float axis2[4];
    // The cross's rest orientation relative to each body: the two axes' angle 0.
    float relRotation1[4];
    float relRotation2[4];
    dxJointLimitMotor limitMotor1;
    dxJointLimitMotor limitMotor2;
};

struct dxJointHinge2 : dxJoint {
    float anchor1[4];
    float anchor2[4];
    // Steering and suspension axis, in the first body's frame.
    float axis1[4];
    // Rolling axis, in the second body's frame.
    float axis2[4];
    // Rest angle between the axes; nothing sets them, so the alignment row has no error term.
    float cos0;
    float sin0;
    // Directions in the first body's frame against which the steering angle is measured.
    float steerRef1[4];
    float steerRef2[4];
    // Steering: stops and motor. Rolling: motor only.
    dxJointLimitMotor limitMotor1;
    dxJointLimitMotor limitMotor2;
    float suspensionERP;
    float suspensionCFM;
};

enum EAMotorMode {
    kAMotorUser = 0,
    kAMotorEuler = 1,
};

struct dxJointAMotor : dxJoint {
    s32 axisCount;
    s32 mode;
    // Frame of each axis: 0 world, 1 first body, 2 second body.
    s32 rel[3];
    float axis[3][4];
    dxJointLimitMotor limitMotor[3];
    // Last computed angles (Euler mode).
    float angle[3];
    // Euler references: the first in the first body's frame, the second in the second body's (or
    // the world's without a second body).
    float reference1[4];
    float reference2[4];
};

struct dxJointLMotor : dxJoint {
    s32 axisCount;
    s32 rel[3];
    float axis[3][4];
    // The bodies' relative position when the axis count was set: position 0 on every axis.
    float offset[4];
    dxJointLimitMotor limitMotor[3];
};

extern const dxJointVtable __universal_vtable;
extern const dxJointVtable __hinge2_vtable;
extern const dxJointVtable __amotor_vtable;
extern const dxJointVtable __lmotor_vtable;

dxJoint* JointCreateUniversal(dxWorld* world, dxJointGroup* group);
// Marked as needing two bodies; with either missing it writes no rows.
dxJoint* JointCreateHinge2(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateAMotor(dxWorld* world, dxJointGroup* group);
dxJoint* JointCreateLMotor(dxWorld* world, dxJointGroup* group);

// Every universal setter makes the bodies' current pose the axes' angle 0.
void JointSetUniversalAnchor(dxJoint* joint, float x, float y, float z);
// The point as the second anchor unchanged (second body's frame, or world without one).
void JointSetUniversalAnchorX(dxJoint* joint, float x, float y, float z);
// On a reversed joint each axis setter sets the other axis.
void JointSetUniversalAxis1(dxJoint* joint, float x, float y, float z);
void JointSetUniversalAxis2(dxJoint* joint, float x, float y, float z);
// kJointParamAxis2 + n sets the second axis's parameter n; any other number goes to the first axis.
void JointSetUniversalParam(dxJoint* joint, int parameter, float value);
void JointGetUniversalAnchor(const dxJoint* joint, float* out);
void JointGetUniversalAnchor2(const dxJoint* joint, float* out);

// The kind's only setter; also rebuilds the steering references from the current poses.
void JointSetHinge2Anchor(dxJoint* joint, float x, float y, float z);

void JointSetAMotorMode(dxJoint* joint, int mode);
// Euler mode always uses three axes; otherwise clamped to 0..3.
void JointSetAMotorNumAxes(dxJoint* joint, int count);
// The direction is given in world coordinates and stored in the frame rel names (2 becomes 1
// without a second body).
void JointSetAMotorAxis(dxJoint* joint, int index, int rel, float x, float y, float z);
// The axis is the number's signed upper part clamped to 0..2, the parameter its low byte.
void JointSetAMotorParam(dxJoint* joint, int parameter, float value);
void JointComputeAMotorAngles(dxJoint* joint);
float JointGetAMotorAngle(const dxJoint* joint, int index);

// Also captures the bodies' relative position as every axis's position 0.
void JointSetLMotorNumAxes(dxJoint* joint, int count);
void JointSetLMotorAxis(dxJoint* joint, int index, int rel, float x, float y, float z);
void JointSetLMotorParam(dxJoint* joint, int parameter, float value);
float JointGetLMotorPosition(const dxJoint* joint, int index);
