/*
 * Turns the stops and motor of one joint axis into at most one constraint row for the solver, or
 * into a direct push on the bodies. The two limit tests compare the current angle or position with
 * the stops and leave the result in limit and limitError; addLimot reads both, so a test must run
 * first for the same pose. Along the axis, positive speed means the first body moving forward
 * relative to the second, and the row signs, motor force and bounce all follow that.
 */
#include "physics/joint_limit_motor.h"

#include "foundation/math/math_utils.h"
#include "physics/body.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include <limits>

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

void dxJointLimitMotor::init(const dxWorld* world)
{
    velocity = 0.0f;
    maxForce = 0.0f;
    // Infinite stops are never reached by a finite angle or position, so the limit tests report
    // free until a real stop is set.
    loStop = -kInfinity;
    hiStop = kInfinity;
    awayShare = 1.0f;
    normalCFM = world->cfm;
    stopERP = world->erp;
    stopCFM = world->cfm;
    bounce = 0.0f;
    limit = 0;
    limitError = 0.0f;
}

void dxJointLimitMotor::set(int number, float value)
{
    // The cast turns negative numbers into large ones, which land in the default case. So do
    // numbers still carrying an axis offset such as 256, so the caller has to strip it first.
    switch (static_cast<unsigned>(number)) {
        case kJointParamLoStop:
            loStop = value;
            break;
        case kJointParamHiStop:
            hiStop = value;
            break;
        case kJointParamVelocity:
            velocity = value;
            break;
        case kJointParamMaxForce:
            if (value >= 0.0f) {
                maxForce = value;
            }
            break;
        case kJointParamAwayShare:
            if (value >= 0.0f && value <= 1.0f) {
                awayShare = value;
            }
            break;
        case kJointParamBounce:
            bounce = value;
            break;
        case kJointParamCFM:
            normalCFM = value;
            break;
        case kJointParamStopERP:
            stopERP = value;
            break;
        case kJointParamStopCFM:
            stopCFM = value;
            break;
        default:
            break;
    }
}

int dxJointLimitMotor::addLimot(dxJoint* joint, dxJoint::Info2* info, int row, const float* axis, int rotational)
{
    const int s = row * info->rowStride;
    bool powered = maxForce > 0.0f;
    if (!powered && limit == 0) {
        return 0;
    }
    dxBody* const body1 = joint->link[0].body;
    dxBody* const body2 = joint->link[1].body;
    float* const block1 = rotational ? info->angular1 : info->linear1;
    float* const block2 = rotational ? info->angular2 : info->linear2;
    for (int j = 0; j < 3; ++j) {
        block1[s + j] = axis[j];
    }
    if (body2 != nullptr) {
        for (int j = 0; j < 3; ++j) {
            block2[s + j] = -axis[j];
        }
    }

    // A linear axis between two bodies also turns them about the midpoint of their centres.
    float t[3] = {0.0f, 0.0f, 0.0f};
    // The row's force acts at the midpoint, c from the first centre and -c from the second.
    // Opposite forces at opposite arms give both bodies the same torque, hence t with one sign in
    // both blocks. With centres 2 apart on x and the axis along y, c is (1,0,0) and t is (0,0,1).
    if (!rotational && body2 != nullptr) {
        const float c[3] = {0.5f * (body2->position[0] - body1->position[0]),
                            0.5f * (body2->position[1] - body1->position[1]),
                            0.5f * (body2->position[2] - body1->position[2])};
        dCROSS(t, c, axis);
        for (int j = 0; j < 3; ++j) {
            info->angular1[s + j] = t[j];
            info->angular2[s + j] = t[j];
        }
    }

    // Equal stops hold the axis fixed: a motor has nothing to drive.
    if (limit != 0 && loStop == hiStop) {
        powered = false;
    }

    if (powered) {
        info->cfm[row] = normalCFM;
        if (limit == 0) {
            info->rhs[row] = velocity;
            info->loBound[row] = -maxForce;
            info->hiBound[row] = maxForce;
        } else {
            // Resting on a stop, the motor pushes the bodies directly: a row would fight the stop row.
            float fm = maxForce;
            // The push on the first body is -fm times the axis, so a negative fm drives it
            // forward. At zero velocity the motor presses into whichever stop the axis rests on.
            if (velocity > 0.0f || (velocity == 0.0f && limit == 2)) {
                fm = -fm;
            }
            if ((limit == 1 && velocity > 0.0f) || (limit == 2 && velocity < 0.0f)) {
                fm *= awayShare;
            }
            if (rotational) {
                BodyAddTorque(body1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (body2 != nullptr) {
                    BodyAddTorque(body2, fm * axis[0], fm * axis[1], fm * axis[2]);
                }
            } else {
                BodyAddForce(body1, -fm * axis[0], -fm * axis[1], -fm * axis[2]);
                if (body2 != nullptr) {
                    BodyAddForce(body2, fm * axis[0], fm * axis[1], fm * axis[2]);
                    BodyAddTorque(body1, -fm * t[0], -fm * t[1], -fm * t[2]);
                    BodyAddTorque(body2, -fm * t[0], -fm * t[1], -fm * t[2]);
                }
            }
        }
    }

    if (limit != 0) {
        // The speed that removes a stopERP share of the error in one step: 0.1 past the low stop
        // (limitError -0.1) at 60 steps per second and stopERP 0.2 gives 1.2.
        info->rhs[row] = -(info->stepsPerSecond * stopERP) * limitError;
        info->cfm[row] = stopCFM;
        if (loStop == hiStop) {
            info->loBound[row] = -kInfinity;
            info->hiBound[row] = kInfinity;
        } else {
            // One-sided bounds let a stop push the axis back into range but never pull it towards
            // the stop.
            if (limit == 1) {
                info->loBound[row] = 0.0f;
                info->hiBound[row] = kInfinity;
            } else {
                info->loBound[row] = -kInfinity;
                info->hiBound[row] = 0.0f;
            }
            if (bounce > 0.0f) {
                const float* const v1 = rotational ? body1->angularVel : body1->linearVel;
                float speed = dDOT(v1, axis);
                if (body2 != nullptr) {
                    const float* const v2 = rotational ? body2->angularVel : body2->linearVel;
                    speed -= dDOT(v2, axis);
                }
                // Bounce only when moving into the stop, and never weaker than the stop's own push.
                if (limit == 1) {
                    if (speed < 0.0f) {
                        // Approaching the low stop at speed -3 with bounce 0.5 gives 1.5, which
                        // replaces a stop push of 1.2 but not one of 2.
                        const float candidate = -bounce * speed;
                        if (candidate > info->rhs[row]) {
                            info->rhs[row] = candidate;
                        }
                    }
                } else if (speed > 0.0f) {
                    const float candidate = -bounce * speed;
                    if (candidate < info->rhs[row]) {
                        info->rhs[row] = candidate;
                    }
                }
            }
        }
    }
    return 1;
}

bool dxJointLimitMotor::testRotationalLimit(float angle)
{
    // The low stop is tested first, so with equal stops an angle exactly on them reports 1.
    if (angle <= loStop) {
        limit = 1;
        limitError = wrapPi(angle - loStop);
        return true;
    }
    if (angle >= hiStop) {
        limit = 2;
        limitError = wrapPi(angle - hiStop);
        return true;
    }
    limit = 0;
    return false;
}

bool dxJointLimitMotor::testLinearLimit(float position)
{
    if (position <= loStop) {
        limit = 1;
        limitError = position - loStop;
        return true;
    }
    if (position >= hiStop) {
        limit = 2;
        limitError = position - hiStop;
        return true;
    }
    // limitError keeps its old value here, which is harmless because addLimot reads it only while
    // limit is nonzero.
    limit = 0;
    return false;
}
