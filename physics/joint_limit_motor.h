// The stops and the motor of one hinge-like or slider-like axis, embedded in the joint kinds that
// have such axes, and the row that keeps the axis inside its stops or drives it.
#pragma once

#include "physics/joint.h"
#include "sdk/types.h"

struct dxWorld;

// Parameter numbers of dxJointLimitMotor::set and of every kind's parameter setter.
enum EJointParam {
    kJointParamLoStop = 0,
    kJointParamHiStop = 1,
    kJointParamVelocity = 2,
    kJointParamMaxForce = 3,
    kJointParamAwayShare = 4,
    kJointParamBounce = 5,
    kJointParamCFM = 6,
    kJointParamStopERP = 7,
    kJointParamStopCFM = 8,
    // Kinds with several axes take the axis from the number's second byte.
    kJointParamAxis2 = 256,
    kJointParamAxis3 = 512,
};

struct dxJointLimitMotor {
    // Defaults, with the softness taken from the world's ERP and CFM as they are now.
    void init(const dxWorld* world);
    // Values outside a parameter's range, and unknown numbers, are ignored silently. The stops are
    // stored as given, even a low stop above the high one.
    void set(int number, float value);
    // The motor or stop row of the axis (world coordinates) at row `row`. Returns 0 and writes
    // nothing when the axis is neither powered nor at a stop. At a stop the motor acts on the bodies
    // directly as a force or torque instead of as a row.
    int addLimot(dxJoint* joint, dxJoint::Info2* info, int row, const float* axis, int rotational);
    // Sets limit and limitError from the current angle, wrapped into -pi..pi past the stop. True at
    // a stop.
    bool testRotationalLimit(float angle);
    // The same for a position along a linear axis, without wrapping.
    bool testLinearLimit(float position);

    // Desired motor velocity, radians or feet per second.
    float velocity;
    // The motor is on only while this is positive.
    float maxForce;
    float loStop;
    float hiStop;
    // Share of the motor force applied when driving away from a stop the axis rests on.
    float awayShare;
    float normalCFM;
    float stopERP;
    float stopCFM;
    float bounce;
    // 0 not at a stop, 1 at or beyond the low stop, 2 at or beyond the high stop.
    s32 limit;
    // Signed distance past the stop.
    float limitError;
};
