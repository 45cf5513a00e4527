/*
 * Implements four joint kinds, each through a table holding an init callback, a GetInfo1 that
 * counts solver rows and a GetInfo2 that fills them. GetInfo1 also leaves the state of the stops
 * in the joint's limit motors, and GetInfo2 passes those motors to addLimot, so the two have to
 * run in that order on unchanged poses. Setters store axes in the frame they belong to and capture
 * rest references from the bodies' current poses, so bodies should be attached and placed before
 * the setters run. Angles and positions are later measured against these references, which is what
 * the stops are tested with.
 */
#include "physics/joint_motors.h"

#include "physics/body.h"
#include "physics/joint_kinds.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include <cmath>

namespace {

const float kJointPi = 3.14159265f;

dxBody* firstBody(const dxJoint* joint)
{
    return joint->link[0].body;
}

dxBody* secondBody(const dxJoint* joint)
{
    return joint->link[1].body;
}

// The vectors are four floats wide but carry three components; the fourth is padding and is kept
// at zero.
void setVector4(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0.0f;
}

void zero4(float* v)
{
    setVector4(v, 0.0f, 0.0f, 0.0f);
}

// A direction in a body's frame turned into the world; as stored when the body is missing.
void toWorld(const dxBody* body, const float* local, float* out)
{
    if (body != nullptr) {
        dMULTIPLY0_331(out, body->rotation, local);
    } else {
        dCopy3(out, local);
    }
}

// Multi-axis kinds take the axis from the number's signed upper part.
int axisOfParameter(int parameter)
{
    // For example 0x203 gives axis 2, while 0x503 gives 5 and is clamped to 2. A negative number
    // shifts to a negative axis and ends up as 0, so the result can index the three-entry arrays
    // directly.
    int axis = parameter >> 8;
    if (axis < 0) {
        axis = 0;
    }
    if (axis > 2) {
        axis = 2;
    }
    return axis;
}

// Keeps caller-supplied indices inside the three-entry axis arrays: -4 becomes 0 and 7 becomes 2.
// Setters and getters share it, so an out-of-range index reads back the same entry that it wrote.
int clampIndex(int index)
{
    return index < 0 ? 0 : (index > 2 ? 2 : index);
}

// A world direction stored normalised in the frame rel names; rel 2 without a second body becomes 1.
void setMotorAxis(dxJoint* joint, s32* rels, float (*axes)[4], int index, int rel, float x, float y, float z)
{
    index = clampIndex(index);
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);
    // Without this change the rel 2 branch below would dereference a null second body.
    if (rel == 2 && body2 == nullptr) {
        rel = 1;
    }
    // The corrected rel is what gets stored, because motorAxisInWorld later uses it to pick the
    // body that turns the axis back into the world.
    rels[index] = rel;
    const float v[3] = {x, y, z};
    float* const axis = axes[index];
    if (rel == 1 && body1 != nullptr) {
        // The transposed product takes a world direction into the body's frame, the inverse of
        // what toWorld does. With rel 1 and no first body the direction is stored as given, which
        // matches toWorld returning it unturned.
        dMULTIPLY1_331(axis, body1->rotation, v);
    } else if (rel == 2) {
        dMULTIPLY1_331(axis, body2->rotation, v);
    } else {
        dCopy3(axis, v);
    }
    // The products and the copy fill three components, so the padding has to be cleared
    // separately. Normalize3 then turns a zero direction into (1, 0, 0), so the stored axis has
    // unit length even for empty input.
    axis[3] = 0.0f;
    Normalize3(axis);
}

// The axis in the world as its frame turns it now.
void motorAxisInWorld(const dxJoint* joint, int rel, const float* axis, float* out)
{
    if (rel == 1) {
        toWorld(firstBody(joint), axis, out);
    } else if (rel == 2) {
        toWorld(secondBody(joint), axis, out);
    } else {
        dCopy3(out, axis);
    }
}

// ---- universal ----

void universalInit(dxJoint* joint)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    zero4(universal->anchor1);
    zero4(universal->anchor2);
    setVector4(universal->axis1, 1.0f, 0.0f, 0.0f);
    setVector4(universal->axis2, 0.0f, 1.0f, 0.0f);
    // All-zero quaternions are placeholders and not rotations; captureUniversalRest replaces them
    // once a setter runs with a first body attached.
    for (int i = 0; i < 4; ++i) {
        universal->relRotation1[i] = 0.0f;
        universal->relRotation2[i] = 0.0f;
    }
    universal->limitMotor1.init(joint->world);
    universal->limitMotor2.init(joint->world);
}

// The two axes in the world now, and the cross's orientation seen from each of them.
void universalFrames(const dxJointUniversal* universal, float* Q1, float* Q2)
{
    float ax1[3];
    float ax2[3];
    toWorld(firstBody(universal), universal->axis1, ax1);
    toWorld(secondBody(universal), universal->axis2, ax2);
    float R[12];
    // dRFrom2Axes returns without writing when an axis has no length or the two are parallel, so R
    // needs a valid rotation beforehand. The same holds for the second call, which would otherwise
    // start from the first result.
    dRSetIdentity(R);
    dRFrom2Axes(R, ax1[0], ax1[1], ax1[2], ax2[0], ax2[1], ax2[2]);
    dRtoQ(R, Q1);
    dRSetIdentity(R);
    // With the axes swapped, the second axis becomes the first column of the matrix, so Q2
    // describes the cross with axis 2 as its leading direction, just as Q1 does with axis 1.
    dRFrom2Axes(R, ax2[0], ax2[1], ax2[2], ax1[0], ax1[1], ax1[2]);
    dRtoQ(R, Q2);
}

// Stores the cross's orientation relative to each body, as conj(body) * Q. It has to run after an
// axis changes, because Q1 and Q2 are built from the axes. Without a first body it leaves the
// earlier values alone.
void captureUniversalRest(dxJointUniversal* universal)
{
    const dxBody* const body1 = firstBody(universal);
    if (body1 == nullptr) {
        return;
    }
    float Q1[4];
    float Q2[4];
    universalFrames(universal, Q1, Q2);
    dQMultiply1(universal->relRotation1, body1->orientation, Q1);
    const dxBody* const body2 = secondBody(universal);
    if (body2 != nullptr) {
        dQMultiply1(universal->relRotation2, body2->orientation, Q2);
    } else {
        // The world counts as a body with the identity orientation, so the relative rotation is Q2
        // itself.
        for (int i = 0; i < 4; ++i) {
            universal->relRotation2[i] = Q2[i];
        }
    }
}

// Finds how far the cross has turned in each body since captureUniversalRest. The present relative
// rotation times the conjugate of the stored one leaves just the change: in the rest pose this is
// Q * conj(Q), the identity, and both angles are 0. Both outputs are zeroed first, so they are
// defined even when there is no first body.
void universalAngles(const dxJointUniversal* universal, float* angle1, float* angle2)
{
    const dxBody* const body1 = firstBody(universal);
    *angle1 = 0.0f;
    *angle2 = 0.0f;
    if (body1 == nullptr) {
        return;
    }
    float Q1[4];
    float Q2[4];
    universalFrames(universal, Q1, Q2);
    float cross[4];
    float q[4];
    dQMultiply1(cross, body1->orientation, Q1);
    dQMultiply2(q, cross, universal->relRotation1);
    *angle1 = hingeAngleFromRotation(q, universal->axis1);
    const dxBody* const body2 = secondBody(universal);
    if (body2 != nullptr) {
        dQMultiply1(cross, body2->orientation, Q2);
        dQMultiply2(q, cross, universal->relRotation2);
    } else {
        // Without a second body Q2 already is the relative rotation, in step with the plain copy
        // made in captureUniversalRest.
        dQMultiply2(q, Q2, universal->relRotation2);
    }
    *angle2 = -hingeAngleFromRotation(q, universal->axis2);
}

// Tells whether testing an angle against the stops is worthwhile. One stop within half a turn is
// enough, so -10 and 1 count as limited, while -10 and 10 do not. Stops that cross, such as 1 and
// -1, switch limiting off.
bool hasRotationalStops(const dxJointLimitMotor& limot)
{
    return (limot.loStop >= -kJointPi || limot.hiStop <= kJointPi) && limot.loStop <= limot.hiStop;
}

int limotRows(const dxJointLimitMotor& limot)
{
    // The conditional operator binds more loosely than ||, so the whole test selects 1 or 0. A
    // stop and a motor on the same axis share one row, and this count has to cover what addLimot
    // writes in GetInfo2.
    return limot.limit != 0 || limot.maxForce > 0.0f ? 1 : 0;
}

void universalGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    dxJointLimitMotor& limot1 = universal->limitMotor1;
    dxJointLimitMotor& limot2 = universal->limitMotor2;
    // Three rows hold the anchors together and one keeps the axes perpendicular. These four are
    // unbounded; the limit and motor rows added below are left out of that count, giving at most
    // six rows in all.
    info->rows = 4;
    info->unboundedRows = 4;
    const bool limited1 = hasRotationalStops(limot1);
    const bool limited2 = hasRotationalStops(limot2);
    // Cleared before the tests, because an axis whose stops have been switched off is not tested
    // again and a limit left from an earlier step would still claim a row.
    limot1.limit = 0;
    limot2.limit = 0;
    if (limited1 || limited2) {
        float angle1;
        float angle2;
        // Both angles come from one calculation, so it runs once if either axis is limited and is
        // skipped when neither is.
        universalAngles(universal, &angle1, &angle2);
        if (limited1) {
            limot1.testRotationalLimit(angle1);
        }
        if (limited2) {
            limot2.testRotationalLimit(angle2);
        }
    }
    info->rows += limotRows(limot1) + limotRows(limot2);
}

void universalGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    const int s = info->rowStride;
    // Turns a position or angle error into a correcting velocity: 60 steps per second with an erp
    // of 0.2 gives 12, so each step aims to remove a fifth of the error.
    const float k = info->stepsPerSecond * info->erp;
    writePointRows(joint, info, universal->anchor1, universal->anchor2);

    float ax1[3];
    float ax2[3];
    toWorld(firstBody(joint), universal->axis1, ax1);
    toWorld(secondBody(joint), universal->axis2, ax2);
    // c is the cosine between the unit axes and should be 0. Row 3 works about their common normal
    // p, where the relative spin changes c directly, so a target of -k * c drives it back to zero.
    // With k = 12 and c = 0.1 the target is -1.2.
    const float c = dDOT(ax1, ax2);
    float perpendicular[3];
    dAddScaled3(perpendicular, ax2, -c, ax1);
    float p[3];
    dCROSS(p, ax1, perpendicular);
    // Parallel axes make the cross product zero; Normalize3 then supplies (1, 0, 0), so the row
    // still has a direction.
    Normalize3(p);
    setRow(info->angular1, 3, s, p, 1.0f);
    if (secondBody(joint) != nullptr) {
        setRow(info->angular2, 3, s, p, -1.0f);
    }
    info->rhs[3] = -k * c;

    // addLimot returns how many rows it used, so the second motor starts at row 4 if the first was
    // idle and at row 5 otherwise.
    const int row = 4 + universal->limitMotor1.addLimot(joint, info, 4, ax1, 1);
    universal->limitMotor2.addLimot(joint, info, row, ax2, 1);
}

// ---- hinge-2 ----

bool hasBothBodies(const dxJoint* joint)
{
    return firstBody(joint) != nullptr && secondBody(joint) != nullptr;
}

void hinge2Init(dxJoint* joint)
{
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(joint);
    joint->flags |= kJointTwoBodies;
    zero4(hinge2->anchor1);
    zero4(hinge2->anchor2);
    setVector4(hinge2->axis1, 1.0f, 0.0f, 0.0f);
    setVector4(hinge2->axis2, 0.0f, 1.0f, 0.0f);
    hinge2->cos0 = 0.0f;
    hinge2->sin0 = 0.0f;
    setVector4(hinge2->steerRef1, 1.0f, 0.0f, 0.0f);
    setVector4(hinge2->steerRef2, 0.0f, 1.0f, 0.0f);
    hinge2->limitMotor1.init(joint->world);
    hinge2->limitMotor2.init(joint->world);
    // Suspension softness starts as a copy of the world's settings, so later changes to the
    // world's values do not reach this joint.
    hinge2->suspensionERP = joint->world->erp;
    hinge2->suspensionCFM = joint->world->cfm;
}

// Builds two perpendicular references in the first body's frame: the rolling axis with its part
// along the steering axis removed, and that direction crossed with the steering axis.
// hinge2SteeringAngle reads them as the x and y axes of a plane, so the pose at this call is
// steering angle 0.
void makeHinge2V1andV2(dxJointHinge2* hinge2)
{
    // The steering references are measured between the two bodies; a wheel joined to the static
    // world has none to measure.
    if (!hasBothBodies(hinge2)) {
        return;
    }
    const dxBody* const body1 = firstBody(hinge2);
    float ax1[3];
    float ax2[3];
    dMULTIPLY0_331(ax1, body1->rotation, hinge2->axis1);
    dMULTIPLY0_331(ax2, secondBody(hinge2)->rotation, hinge2->axis2);
    const bool zero1 = ax1[0] == 0.0f && ax1[1] == 0.0f && ax1[2] == 0.0f;
    const bool zero2 = ax2[0] == 0.0f && ax2[1] == 0.0f && ax2[2] == 0.0f;
    const bool equal = ax1[0] == ax2[0] && ax1[1] == ax2[1] && ax1[2] == ax2[2];
    // A zero axis or two identical axes define no plane to steer in, so the earlier references
    // stay in place.
    if (zero1 || zero2 || equal) {
        return;
    }
    dAddScaled3(ax2, ax2, -dDOT(ax1, ax2), ax1);
    Normalize3(ax2);
    dMULTIPLY1_331(hinge2->steerRef1, body1->rotation, ax2);
    float cross[3];
    dCROSS(cross, ax1, ax2);
    dMULTIPLY1_331(hinge2->steerRef2, body1->rotation, cross);
    hinge2->steerRef1[3] = 0.0f;
    hinge2->steerRef2[3] = 0.0f;
}

// Measures the rolling axis, seen from the first body, against the two steering references. On
// steerRef1 the result is 0; turned a quarter turn onto steerRef2 it is -atan2(1, 0), about
// -1.571. Any part along the steering axis drops out, since both references are perpendicular to
// it. Both bodies are dereferenced without a check, so callers test hasBothBodies first.
float hinge2SteeringAngle(const dxJointHinge2* hinge2)
{
    float rolling[3];
    dMULTIPLY0_331(rolling, secondBody(hinge2)->rotation, hinge2->axis2);
    float a[3];
    dMULTIPLY1_331(a, firstBody(hinge2)->rotation, rolling);
    return -atan2f(dDOT(hinge2->steerRef2, a), dDOT(hinge2->steerRef1, a));
}

void hinge2GetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(joint);
    dxJointLimitMotor& steering = hinge2->limitMotor1;
    dxJointLimitMotor& rolling = hinge2->limitMotor2;
    // Both limits are cleared before the early return, so a joint that has lost a body keeps no
    // active stop. The rolling limit then stays 0, since that axis has a motor but its stops are
    // not tested.
    steering.limit = 0;
    rolling.limit = 0;
    if (!hasBothBodies(joint)) {
        info->rows = 0;
        info->unboundedRows = 0;
        return;
    }
    info->rows = 4;
    info->unboundedRows = 4;
    if (hasRotationalStops(steering)) {
        steering.testRotationalLimit(hinge2SteeringAngle(hinge2));
    }
    info->rows += limotRows(steering);
    if (rolling.maxForce > 0.0f) {
        ++info->rows;
    }
}

void hinge2GetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(joint);
    if (!hasBothBodies(joint)) {
        return;
    }
    const int s = info->rowStride;
    const float k = info->stepsPerSecond * info->erp;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);

    float ax1[3];
    float ax2[3];
    dMULTIPLY0_331(ax1, body1->rotation, hinge2->axis1);
    dMULTIPLY0_331(ax2, body2->rotation, hinge2->axis2);
    float q[3];
    dCROSS(q, ax1, ax2);
    // The length of the cross product is the sine of the angle between the unit axes, so it has to
    // be read before Normalize3 scales q to length 1.
    const float sinAngle = sqrtf(dDOT(q, q));
    const float cosAngle = dDOT(ax1, ax2);
    Normalize3(q);

    float p[3];
    float r[3];
    // The anchor rows use the steering axis and two directions perpendicular to it instead of the
    // world axes. That puts all movement along the steering axis into row 0, where it can be made
    // springy while rows 1 and 2 hold firmly.
    PlaneSpace(ax1, p, r);
    const float* const directions[3] = {ax1, p, r};
    float a1[3];
    float a2[3];
    dMULTIPLY0_331(a1, body1->rotation, hinge2->anchor1);
    dMULTIPLY0_331(a2, body2->rotation, hinge2->anchor2);
    float u[3];
    float w[3];
    // u and w are the joint's point in the world as each body places it. The rows steer their
    // difference to zero.
    dAddScaled3(u, a1, 1.0f, body1->position);
    dAddScaled3(w, a2, 1.0f, body2->position);
    for (int row = 0; row < 3; ++row) {
        const float* const d = directions[row];
        float arm[3];
        setRow(info->linear1, row, s, d, 1.0f);
        // The anchor's speed along d due to spin is the spin dotted with arm cross d, so this
        // product is the angular half of the row. The second body gets the opposite sign because
        // the row measures relative speed.
        dCROSS(arm, a1, d);
        setRow(info->angular1, row, s, arm, 1.0f);
        setRow(info->linear2, row, s, d, -1.0f);
        dCROSS(arm, a2, d);
        setRow(info->angular2, row, s, arm, -1.0f);
        // The suspension along the steering axis keeps its own softness.
        const float gain = row == 0 ? info->stepsPerSecond * hinge2->suspensionERP : k;
        // With 60 steps per second, a suspensionERP of 0.4 and the anchors 0.05 apart along the
        // steering axis, the target speed is 60 * 0.4 * 0.05 = 1.2.
        info->rhs[row] = gain * (dDOT(d, w) - dDOT(d, u));
    }

    // q is perpendicular to both axes, so blocking relative spin about it leaves steering and
    // rolling free.
    setRow(info->angular1, 3, s, q, 1.0f);
    setRow(info->angular2, 3, s, q, -1.0f);
    info->rhs[3] = k * (hinge2->cos0 * sinAngle - hinge2->sin0 * cosAngle);

    const int row = 4 + hinge2->limitMotor1.addLimot(joint, info, 4, ax1, 1);
    hinge2->limitMotor2.addLimot(joint, info, row, ax2, 1);
    // Index 0 is the row along the steering axis, so the suspension's softness affects that row
    // and leaves the others as they are.
    info->cfm[0] = hinge2->suspensionCFM;
}

// ---- angular motor ----

void amotorInit(dxJoint* joint)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    // With no axes the motor produces no rows until the mode or the axis count is set.
    amotor->axisCount = 0;
    amotor->mode = kAMotorUser;
    for (int i = 0; i < 3; ++i) {
        amotor->rel[i] = 0;
        zero4(amotor->axis[i]);
        amotor->limitMotor[i].init(joint->world);
        amotor->angle[i] = 0.0f;
    }
    zero4(amotor->reference1);
    zero4(amotor->reference2);
}

// Stores each outer axis as the other body sees it now: the third axis in the first body's frame
// and the first axis in the second's. Later turning separates them from the live axes, which is
// what amotorEulerAngles measures. With two bodies, axis 0 is read as lying in the first body's
// frame and axis 2 in the second's whatever rel says, so they should be set with rel 1 and rel 2.
void setEulerReferenceVectors(dxJointAMotor* amotor)
{
    const dxBody* const body1 = firstBody(amotor);
    if (body1 == nullptr) {
        return;
    }
    const dxBody* const body2 = secondBody(amotor);
    float world[3];
    if (body2 != nullptr) {
        dMULTIPLY0_331(world, body2->rotation, amotor->axis[2]);
        dMULTIPLY1_331(amotor->reference1, body1->rotation, world);
        dMULTIPLY0_331(world, body1->rotation, amotor->axis[0]);
        dMULTIPLY1_331(amotor->reference2, body2->rotation, world);
    } else {
        dMULTIPLY1_331(amotor->reference1, body1->rotation, amotor->axis[2]);
        dMULTIPLY0_331(amotor->reference2, body1->rotation, amotor->axis[0]);
    }
    amotor->reference1[3] = 0.0f;
    amotor->reference2[3] = 0.0f;
}

// The axes in the world: in Euler mode the first from the first body, the third from the second, the
// middle one at right angles to both.
void amotorGlobalAxes(const dxJointAMotor* amotor, float (*ax)[3])
{
    if (amotor->mode == kAMotorEuler) {
        toWorld(firstBody(amotor), amotor->axis[0], ax[0]);
        toWorld(secondBody(amotor), amotor->axis[2], ax[2]);
        // The stored middle axis is not read in Euler mode. If the outer axes line up, the cross
        // product is zero and Normalize3 puts (1, 0, 0) in its place.
        dCROSS(ax[1], ax[2], ax[0]);
        Normalize3(ax[1]);
        return;
    }
    // Entries from axisCount on are left unset, so callers have to stay within the count.
    for (int i = 0; i < amotor->axisCount; ++i) {
        motorAxisInWorld(amotor, amotor->rel[i], amotor->axis[i], ax[i]);
    }
}

// Each angle is an atan2 of two projections. The first follows the third axis around the first
// from reference1, the third does the same with reference2, and the middle one measures how far
// the outer axes are from perpendicular, so the captured pose does not shift it. With axes x, y, z
// and references z and x all angles are 0; tilting the third axis to (0.5, 0, 0.866) makes the
// middle one -atan2(0.5, 0.866), about -0.524.
void amotorEulerAngles(dxJointAMotor* amotor, float (*ax)[3])
{
    float ref1[3];
    float ref2[3];
    toWorld(firstBody(amotor), amotor->reference1, ref1);
    toWorld(secondBody(amotor), amotor->reference2, ref2);
    float cross[3];
    dCROSS(cross, ax[0], ref1);
    amotor->angle[0] = -atan2f(dDOT(ax[2], cross), dDOT(ax[2], ref1));
    dCROSS(cross, ax[0], ax[1]);
    amotor->angle[1] = -atan2f(dDOT(ax[2], ax[0]), dDOT(ax[2], cross));
    dCROSS(cross, ax[1], ax[2]);
    amotor->angle[2] = -atan2f(dDOT(ref2, ax[1]), dDOT(ref2, cross));
}

void amotorGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    info->rows = 0;
    info->unboundedRows = 0;
    // The angles must be refreshed before the loop, which tests the stops against the stored
    // values.
    if (amotor->mode == kAMotorEuler) {
        float ax[3][3];
        amotorGlobalAxes(amotor, ax);
        amotorEulerAngles(amotor, ax);
    }
    for (int i = 0; i < amotor->axisCount; ++i) {
        amotor->limitMotor[i].testRotationalLimit(amotor->angle[i]);
        info->rows += limotRows(amotor->limitMotor[i]);
    }
}

void amotorGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    float ax[3][3];
    amotorGlobalAxes(amotor, ax);
    float rowAxes[3][3];
    if (amotor->mode == kAMotorEuler) {
        // Each Euler row is perpendicular to the other two axes, so spin about those adds nothing
        // to it and each motor acts on its own angle. When the axes are x, y, z the rows come out
        // as x, y, z as well; they differ once the outer axes lean towards each other.
        dCROSS(rowAxes[0], ax[1], ax[2]);
        dCopy3(rowAxes[1], ax[1]);
        dCROSS(rowAxes[2], ax[0], ax[1]);
    } else {
        for (int i = 0; i < amotor->axisCount; ++i) {
            dCopy3(rowAxes[i], ax[i]);
        }
    }
    int row = 0;
    for (int i = 0; i < amotor->axisCount; ++i) {
        // Rows are packed: an idle axis returns no rows and the next one takes its place, matching
        // the total counted in GetInfo1.
        row += amotor->limitMotor[i].addLimot(joint, info, row, rowAxes[i], 1);
    }
}

// ---- linear motor ----

void lmotorInit(dxJoint* joint)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(joint);
    lmotor->axisCount = 0;
    for (int i = 0; i < 3; ++i) {
        lmotor->rel[i] = 0;
        zero4(lmotor->axis[i]);
        lmotor->limitMotor[i].init(joint->world);
    }
    zero4(lmotor->offset);
}

void lmotorGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(joint);
    info->rows = 0;
    info->unboundedRows = 0;
    for (int i = 0; i < lmotor->axisCount; ++i) {
        dxJointLimitMotor& limot = lmotor->limitMotor[i];
        // Stops are tested on the same position that callers can query, so both use one zero point
        // and one sign.
        limot.testLinearLimit(JointGetLMotorPosition(joint, i));
        info->rows += limotRows(limot);
    }
}

void lmotorGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(joint);
    int row = 0;
    for (int i = 0; i < lmotor->axisCount; ++i) {
        float axis[3];
        motorAxisInWorld(joint, lmotor->rel[i], lmotor->axis[i], axis);
        // The final argument is 0 for these translation axes, where the rotating kinds pass 1.
        row += lmotor->limitMotor[i].addLimot(joint, info, row, axis, 0);
    }
}

}  // namespace

// The callbacks cast the joint down to the type whose size is given here without checking it, so
// size and functions in a table have to belong to the same struct. The extern declarations in the
// header give these const objects external linkage.
const dxJointVtable __universal_vtable = {static_cast<s32>(sizeof(dxJointUniversal)), universalInit,
                                          universalGetInfo1, universalGetInfo2, 6};
const dxJointVtable __hinge2_vtable = {static_cast<s32>(sizeof(dxJointHinge2)), hinge2Init, hinge2GetInfo1,
                                       hinge2GetInfo2, 7};
const dxJointVtable __amotor_vtable = {static_cast<s32>(sizeof(dxJointAMotor)), amotorInit, amotorGetInfo1,
                                       amotorGetInfo2, 9};
const dxJointVtable __lmotor_vtable = {static_cast<s32>(sizeof(dxJointLMotor)), lmotorInit, lmotorGetInfo1,
                                       lmotorGetInfo2, 10};

dxJoint* JointCreateUniversal(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__universal_vtable);
}

dxJoint* JointCreateHinge2(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__hinge2_vtable);
}

dxJoint* JointCreateAMotor(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__amotor_vtable);
}

dxJoint* JointCreateLMotor(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__lmotor_vtable);
}

void JointSetUniversalAnchor(dxJoint* joint, float x, float y, float z)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    setAnchors(joint, x, y, z, universal->anchor1, universal->anchor2);
    captureUniversalRest(universal);
}

void JointSetUniversalAnchorX(dxJoint* joint, float x, float y, float z)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    setAnchorX(joint, x, y, z, universal->anchor1, universal->anchor2);
    captureUniversalRest(universal);
}

void JointSetUniversalAxis1(dxJoint* joint, float x, float y, float z)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    // The null argument marks the axis that this call leaves unchanged.
    if ((joint->flags & kJointReverse) != 0) {
        setAxes(joint, x, y, z, nullptr, universal->axis2);
    } else {
        setAxes(joint, x, y, z, universal->axis1, nullptr);
    }
    // The rest rotations are built from the axes, so they have to be captured again after the new
    // axis is stored, otherwise the angles would jump by the change.
    captureUniversalRest(universal);
}

void JointSetUniversalAxis2(dxJoint* joint, float x, float y, float z)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    if ((joint->flags & kJointReverse) != 0) {
        setAxes(joint, x, y, z, universal->axis1, nullptr);
    } else {
        setAxes(joint, x, y, z, nullptr, universal->axis2);
    }
    captureUniversalRest(universal);
}

void JointSetUniversalParam(dxJoint* joint, int parameter, float value)
{
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(joint);
    if ((parameter & 0xff00) == kJointParamAxis2) {
        universal->limitMotor2.set(parameter & 0xff, value);
    } else {
        // The number goes through unmasked here, unlike the low byte handed to the second motor.
        universal->limitMotor1.set(parameter, value);
    }
}

void JointGetUniversalAnchor(const dxJoint* joint, float* out)
{
    const dxJointUniversal* const universal = static_cast<const dxJointUniversal*>(joint);
    getAnchor(joint, universal->anchor1, universal->anchor2, out);
}

void JointGetUniversalAnchor2(const dxJoint* joint, float* out)
{
    const dxJointUniversal* const universal = static_cast<const dxJointUniversal*>(joint);
    getAnchor2(joint, universal->anchor1, universal->anchor2, out);
}

void JointSetHinge2Anchor(dxJoint* joint, float x, float y, float z)
{
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(joint);
    setAnchors(joint, x, y, z, hinge2->anchor1, hinge2->anchor2);
    // The references can be built only when both bodies are attached; before that the call stores
    // anchors but leaves the steering zero as it was.
    makeHinge2V1andV2(hinge2);
}

void JointSetAMotorMode(dxJoint* joint, int mode)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    // The value is stored unchecked, and anything other than kAMotorEuler behaves like user mode.
    // Leaving Euler mode keeps the axis count at 3.
    amotor->mode = mode;
    if (mode == kAMotorEuler) {
        amotor->axisCount = 3;
        setEulerReferenceVectors(amotor);
    }
}

void JointSetAMotorNumAxes(dxJoint* joint, int count)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    if (amotor->mode == kAMotorEuler) {
        amotor->axisCount = 3;
        return;
    }
    amotor->axisCount = count < 0 ? 0 : (count > 3 ? 3 : count);
}

void JointSetAMotorAxis(dxJoint* joint, int index, int rel, float x, float y, float z)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    setMotorAxis(joint, amotor->rel, amotor->axis, index, rel, x, y, z);
    // Either outer axis feeds both the references and the angles, so a changed axis means
    // capturing the zero pose again.
    if (amotor->mode == kAMotorEuler) {
        setEulerReferenceVectors(amotor);
    }
}

void JointSetAMotorParam(dxJoint* joint, int parameter, float value)
{
    static_cast<dxJointAMotor*>(joint)->limitMotor[axisOfParameter(parameter)].set(parameter & 0xff, value);
}

// Refreshes the stored angles between solver steps. JointGetAMotorAngle just returns what was
// stored, so after bodies move it is out of date until this or GetInfo1 runs.
void JointComputeAMotorAngles(dxJoint* joint)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(joint);
    if (amotor->mode != kAMotorEuler) {
        return;
    }
    float ax[3][3];
    amotorGlobalAxes(amotor, ax);
    amotorEulerAngles(amotor, ax);
}

float JointGetAMotorAngle(const dxJoint* joint, int index)
{
    return static_cast<const dxJointAMotor*>(joint)->angle[clampIndex(index)];
}

void JointSetLMotorNumAxes(dxJoint* joint, int count)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(joint);
    lmotor->axisCount = count < 0 ? 0 : (count > 3 ? 3 : count);
    const dxBody* const body1 = firstBody(joint);
    if (body1 == nullptr) {
        return;
    }
    const dxBody* const body2 = secondBody(joint);
    if (body2 != nullptr) {
        float relative[3];
        dAddScaled3(relative, body1->position, -1.0f, body2->position);
        // Kept in the second body's frame so that the zero point turns with that body. With no
        // rotation and bodies at x = 5 and x = 2 the offset is 3 along x.
        dMULTIPLY1_331(lmotor->offset, body2->rotation, relative);
        lmotor->offset[3] = 0.0f;
    } else {
        for (int i = 0; i < 4; ++i) {
            lmotor->offset[i] = body1->position[i];
        }
    }
}

// Changing an axis does not touch the offset, so the zero point stays where JointSetLMotorNumAxes
// captured it.
void JointSetLMotorAxis(dxJoint* joint, int index, int rel, float x, float y, float z)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(joint);
    setMotorAxis(joint, lmotor->rel, lmotor->axis, index, rel, x, y, z);
}

void JointSetLMotorParam(dxJoint* joint, int parameter, float value)
{
    static_cast<dxJointLMotor*>(joint)->limitMotor[axisOfParameter(parameter)].set(parameter & 0xff, value);
}

// Projects the first body's movement since the offset was captured onto the axis. Continuing an
// offset of 3 along x: with the first body now at 7 and the second still at 2, d is 7 - 3 - 2 = 2,
// which is the position on an x axis. Without a first body the answer is 0.
float JointGetLMotorPosition(const dxJoint* joint, int index)
{
    const dxJointLMotor* const lmotor = static_cast<const dxJointLMotor*>(joint);
    const dxBody* const body1 = firstBody(joint);
    if (body1 == nullptr) {
        return 0.0f;
    }
    index = clampIndex(index);
    float axis[3];
    motorAxisInWorld(joint, lmotor->rel[index], lmotor->axis[index], axis);
    float d[3];
    const dxBody* const body2 = secondBody(joint);
    if (body2 != nullptr) {
        float rotatedOffset[3];
        dMULTIPLY0_331(rotatedOffset, body2->rotation, lmotor->offset);
        for (int j = 0; j < 3; ++j) {
            d[j] = body1->position[j] - rotatedOffset[j] - body2->position[j];
        }
    } else {
        dAddScaled3(d, body1->position, -1.0f, lmotor->offset);
    }
    return dDOT(axis, d);
}
