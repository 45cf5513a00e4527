/*
 * Implements the ball, hinge, slider, fixed and contact joints: the constraint rows each asks of
 * the solver, and the functions that create and place them. Each kind's functions sit in a vtable,
 * where getInfo1 announces the row count and getInfo2 writes the rows; getInfo2 reads the first
 * body, so the joint must be attached by then. The hinge, slider and fixed setters record the
 * current pose as the rest pose, from which the rows later measure their errors. Without a second
 * body, the second side's anchors and axes are world coordinates.
 */
#include "physics/joint_kinds.h"

#include "physics/body.h"
#include "physics/kernel_math.h"
#include "physics/solver.h"

#include <cmath>
#include <limits>

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();
const float kJointPi = 3.14159265f;


dxBody* firstBody(const dxJoint* joint)
{
    return joint->link[0].body;
}

dxBody* secondBody(const dxJoint* joint)
{
    return joint->link[1].body;
}

// For a unit quaternion this is the inverse. With no second body the relative rotation is thus the
// first body's inverse times the identity.
void conjugate(float* out, const float* q)
{
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}

// The bodies' relative rotation now; only with a first body.
void captureRelRotation(const dxJoint* joint, float* relRotation)
{
    const dxBody* const body1 = firstBody(joint);
    if (body1 == nullptr) {
        return;
    }
    const dxBody* const body2 = secondBody(joint);
    if (body2 != nullptr) {
        dQMultiply1(relRotation, body1->orientation, body2->orientation);
    } else {
        conjugate(relRotation, body1->orientation);
    }
}

// The unreversed readings of the two world anchors.
void worldAnchor1(const dxJoint* joint, const float* anchor1, float* out)
{
    const dxBody* const body1 = firstBody(joint);
    if (body1 == nullptr) {
        return;
    }
    dMULTIPLY0_331(out, body1->rotation, anchor1);
    dAddScaled3(out, out, 1.0f, body1->position);
}

void worldAnchor2(const dxJoint* joint, const float* anchor2, float* out)
{
    const dxBody* const body2 = secondBody(joint);
    if (body2 == nullptr) {
        dCopy3(out, anchor2);
        return;
    }
    dMULTIPLY0_331(out, body2->rotation, anchor2);
    dAddScaled3(out, out, 1.0f, body2->position);
}

}  // namespace

// q is the second body's turn away from rest as the first body sees it, hence the minus on return:
// the angle grows as the first body turns forward about the axis. For a turn of +90 degrees q is
// 0.707 with vector part -0.707 * axis; the dot product is negative, 2 * atan2(0.707, -0.707)
// gives 270 degrees, the wrap makes that -90, and the result is +90.
float hingeAngleFromRotation(const float* q, const float* axis)
{
    const float s = sqrtf(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float theta = dDOT(q + 1, axis) >= 0.0f ? 2.0f * atan2f(s, q[0]) : 2.0f * atan2f(s, -q[0]);
    if (theta > kJointPi) {
        theta -= 2.0f * kJointPi;
    }
    return -theta;
}

void getAnchor(const dxJoint* joint, const float* anchor1, const float* anchor2, float* out)
{
    // A reversed joint was attached with a null first body, so the caller's first side is the
    // static world, whose point is kept in anchor2.
    if ((joint->flags & kJointReverse) != 0) {
        worldAnchor2(joint, anchor2, out);
    } else {
        worldAnchor1(joint, anchor1, out);
    }
}

void getAnchor2(const dxJoint* joint, const float* anchor1, const float* anchor2, float* out)
{
    if ((joint->flags & kJointReverse) != 0) {
        worldAnchor1(joint, anchor1, out);
    } else {
        worldAnchor2(joint, anchor2, out);
    }
}

// The coordinates go into anchor2 unconverted and anchor1 keeps its point, so they must already be
// in the frame anchor2 is read in: the second body's, or the world's without one.
void setAnchorX(dxJoint* joint, float x, float y, float z, float* anchor1, float* anchor2)
{
    if (firstBody(joint) != nullptr) {
        anchor2[0] = x;
        anchor2[1] = y;
        anchor2[2] = z;
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
}

namespace {

// The joint's own ERP and CFM, where set, over the solver's, for the first rowCount rows.
void applyOwnSoftness(const dxJoint* joint, dxJoint::Info2* info, int rowCount)
{
    // Negative means unset. The ERP has to be in place before the caller works out its correction
    // factor from info->erp.
    if (joint->erp >= 0.0f) {
        info->erp = joint->erp;
    }
    if (joint->cfm >= 0.0f) {
        for (int i = 0; i < rowCount; ++i) {
            info->cfm[i] = joint->cfm;
        }
    }
}

}  // namespace

void writePointRows(const dxJoint* joint, dxJoint::Info2* info, const float* anchor1, const float* anchor2)
{
    const int s = info->rowStride;
    const float k = info->stepsPerSecond * info->erp;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);

    info->linear1[0] = 1.0f;
    info->linear1[s + 1] = 1.0f;
    info->linear1[2 * s + 2] = 1.0f;

    float a1[3];
    dMULTIPLY0_331(a1, body1->rotation, anchor1);
    // These entries make the block times an angular velocity w equal w x a1, the anchor's velocity
    // due to spin; the first row gives w[1] * a1[2] - w[2] * a1[1]. The second body's block has
    // the opposite signs.
    info->angular1[1] = a1[2];
    info->angular1[2] = -a1[1];
    info->angular1[s + 0] = -a1[2];
    info->angular1[s + 2] = a1[0];
    info->angular1[2 * s + 0] = a1[1];
    info->angular1[2 * s + 1] = -a1[0];

    float target[3];
    if (body2 != nullptr) {
        info->linear2[0] = -1.0f;
        info->linear2[s + 1] = -1.0f;
        info->linear2[2 * s + 2] = -1.0f;
        float a2[3];
        dMULTIPLY0_331(a2, body2->rotation, anchor2);
        info->angular2[1] = -a2[2];
        info->angular2[2] = a2[1];
        info->angular2[s + 0] = a2[2];
        info->angular2[s + 2] = -a2[0];
        info->angular2[2 * s + 0] = -a2[1];
        info->angular2[2 * s + 1] = a2[0];
        dAddScaled3(target, a2, 1.0f, body2->position);
    } else {
        dCopy3(target, anchor2);
    }
    for (int j = 0; j < 3; ++j) {
        info->rhs[j] = k * (target[j] - a1[j] - body1->position[j]);
    }
}

void setRow(float* block, int row, int stride, const float* v, float scale)
{
    float* const out = block + row * stride;
    out[0] = scale * v[0];
    out[1] = scale * v[1];
    out[2] = scale * v[2];
}

namespace {

// ---- ball ----

void ballInit(dxJoint* joint)
{
    dxJointBall* const ball = static_cast<dxJointBall*>(joint);
    // A group record reuses old memory, so the anchors need a defined start even if no setter
    // runs.
    for (int i = 0; i < 4; ++i) {
        ball->anchor1[i] = 0.0f;
        ball->anchor2[i] = 0.0f;
    }
}

void ballGetInfo1(dxJoint* /*joint*/, dxJoint::Info1* info)
{
    info->rows = 3;
    info->unboundedRows = 3;
}

void ballGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    const dxJointBall* const ball = static_cast<const dxJointBall*>(joint);
    applyOwnSoftness(joint, info, 3);
    writePointRows(joint, info, ball->anchor1, ball->anchor2);
}

// ---- hinge ----

void hingeInit(dxJoint* joint)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    for (int i = 0; i < 4; ++i) {
        hinge->anchor1[i] = 0.0f;
        hinge->anchor2[i] = 0.0f;
        hinge->axis1[i] = 0.0f;
        hinge->axis2[i] = 0.0f;
        hinge->relRotation[i] = 0.0f;
    }
    // A zero axis would give the hinge no direction, so x is the default on both sides.
    // relRotation stays zero until a setter captures it.
    hinge->axis1[0] = 1.0f;
    hinge->axis2[0] = 1.0f;
    hinge->limitMotor.init(joint->world);
}

float hingeAngle(const dxJointHinge* hinge)
{
    const dxBody* const body1 = firstBody(hinge);
    const dxBody* const body2 = secondBody(hinge);
    float q[4];
    if (body2 != nullptr) {
        float relative[4];
        dQMultiply1(relative, body1->orientation, body2->orientation);
        // Takes the rest rotation out again, which leaves the identity, and so an angle of 0, in
        // the rest pose.
        dQMultiply2(q, relative, hinge->relRotation);
    } else {
        dQMultiply3(q, body1->orientation, hinge->relRotation);
    }
    return hingeAngleFromRotation(q, hinge->axis1);
}

void hingeGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    dxJointLimitMotor& limot = hinge->limitMotor;
    info->unboundedRows = 5;
    info->rows = limot.maxForce > 0.0f ? 6 : 5;
    // Cleared first so that a step without a stop test does not keep the previous step's state.
    limot.limit = 0;
    // The angle lies between -pi and pi, so stops beyond both ends cannot be reached and are not
    // tested. Stops in the wrong order, such as low 1 and high -1, switch the test off.
    if ((limot.loStop >= -kJointPi || limot.hiStop <= kJointPi) && limot.loStop <= limot.hiStop) {
        if (limot.testRotationalLimit(hingeAngle(hinge))) {
            info->rows = 6;
        }
    }
}

void hingeGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    const int s = info->rowStride;
    const float k = info->stepsPerSecond * info->erp;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);

    writePointRows(joint, info, hinge->anchor1, hinge->anchor2);

    float ax1[3];
    dMULTIPLY0_331(ax1, body1->rotation, hinge->axis1);
    float p[3];
    float q[3];
    // p and q span the plane across the hinge axis. Matching the bodies' spin along both leaves
    // only the turn about the axis free.
    PlaneSpace(ax1, p, q);
    setRow(info->angular1, 3, s, p, 1.0f);
    setRow(info->angular1, 4, s, q, 1.0f);
    float ax2[3];
    if (body2 != nullptr) {
        setRow(info->angular2, 3, s, p, -1.0f);
        setRow(info->angular2, 4, s, q, -1.0f);
        dMULTIPLY0_331(ax2, body2->rotation, hinge->axis2);
    } else {
        dCopy3(ax2, hinge->axis2);
    }
    float b[3];
    // The cross product points along the turn that would bring the first axis onto the second,
    // with the sine of their angle as its length. For (1, 0, 0) and (0.995, 0.0998, 0), which are
    // 0.1 radians apart, b is (0, 0, 0.0998).
    dCROSS(b, ax1, ax2);
    info->rhs[3] = k * dDOT(b, p);
    info->rhs[4] = k * dDOT(b, q);

    // Row 5 is the one hingeGetInfo1 adds for a motor or a reached stop. The last argument marks
    // it as rotational; the slider passes 0.
    hinge->limitMotor.addLimot(joint, info, 5, ax1, 1);
}

// ---- slider ----

void sliderInit(dxJoint* joint)
{
    dxJointSlider* const slider = static_cast<dxJointSlider*>(joint);
    for (int i = 0; i < 4; ++i) {
        slider->axis1[i] = 0.0f;
        slider->relRotation[i] = 0.0f;
        slider->offset[i] = 0.0f;
    }
    slider->axis1[0] = 1.0f;
    slider->limitMotor.init(joint->world);
}

void sliderGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointSlider* const slider = static_cast<dxJointSlider*>(joint);
    dxJointLimitMotor& limot = slider->limitMotor;
    info->unboundedRows = 5;
    info->rows = limot.maxForce > 0.0f ? 6 : 5;
    limot.limit = 0;
    // A slider's position does not wrap as the hinge's angle does, so one finite stop is enough to
    // need the test.
    if ((limot.loStop > -kInfinity || limot.hiStop < kInfinity) && limot.loStop <= limot.hiStop) {
        if (limot.testLinearLimit(JointGetSliderPosition(joint))) {
            info->rows = 6;
        }
    }
}

void sliderGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointSlider* const slider = static_cast<dxJointSlider*>(joint);
    const int s = info->rowStride;
    const float k = info->stepsPerSecond * info->erp;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);

    // Rows 0 to 2 lock the relative rotation; rows 3 and 4 below hold the sideways position,
    // leaving only travel along the axis.
    setFixedOrientation(joint, info, slider->relRotation, 0);

    float ax1[3];
    dMULTIPLY0_331(ax1, body1->rotation, slider->axis1);
    float p[3];
    float q[3];
    PlaneSpace(ax1, p, q);

    float d[3];
    if (body2 != nullptr) {
        float c[3];
        for (int j = 0; j < 3; ++j) {
            c[j] = body2->position[j] - body1->position[j];
        }
        float cp[3];
        float cq[3];
        // The opposite forces along p act at centres that lie c apart, and would spin the pair.
        // Giving each body half of c x p as torque cancels that moment; the same holds for q.
        dCROSS(cp, c, p);
        dCROSS(cq, c, q);
        setRow(info->angular1, 3, s, cp, 0.5f);
        setRow(info->angular1, 4, s, cq, 0.5f);
        setRow(info->angular2, 3, s, cp, 0.5f);
        setRow(info->angular2, 4, s, cq, 0.5f);
        setRow(info->linear2, 3, s, p, -1.0f);
        setRow(info->linear2, 4, s, q, -1.0f);
        float rotatedOffset[3];
        dMULTIPLY0_331(rotatedOffset, body2->rotation, slider->offset);
        // d leads from the first body's centre to its rest place as carried along by the second
        // body. Travel along the axis adds nothing to the errors, as p and q are perpendicular to
        // it.
        dAddScaled3(d, c, 1.0f, rotatedOffset);
    } else {
        dAddScaled3(d, slider->offset, -1.0f, body1->position);
    }
    setRow(info->linear1, 3, s, p, 1.0f);
    setRow(info->linear1, 4, s, q, 1.0f);
    info->rhs[3] = k * dDOT(p, d);
    info->rhs[4] = k * dDOT(q, d);

    slider->limitMotor.addLimot(joint, info, 5, ax1, 0);
}

// ---- fixed ----

void fixedInit(dxJoint* joint)
{
    dxJointFixed* const fixed = static_cast<dxJointFixed*>(joint);
    for (int i = 0; i < 4; ++i) {
        fixed->relRotation[i] = 0.0f;
        fixed->offset[i] = 0.0f;
    }
}

void fixedGetInfo1(dxJoint* /*joint*/, dxJoint::Info1* info)
{
    info->rows = 6;
    info->unboundedRows = 6;
}

void fixedGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointFixed* const fixed = static_cast<dxJointFixed*>(joint);
    const int s = info->rowStride;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);

    applyOwnSoftness(joint, info, 6);
    const float k = info->stepsPerSecond * info->erp;
    // Rotation takes rows 3 to 5 here, because the position rows below occupy 0 to 2.
    setFixedOrientation(joint, info, fixed->relRotation, 3);

    info->linear1[0] = 1.0f;
    info->linear1[s + 1] = 1.0f;
    info->linear1[2 * s + 2] = 1.0f;
    float o[3];
    dMULTIPLY0_331(o, body1->rotation, fixed->offset);
    float target[3];
    if (body2 != nullptr) {
        // o is the rest offset from the second body's centre to the first's, and it turns with the
        // first body. The rows hold the first position minus the second minus o, whose rate of
        // change contains -(w x o); these entries produce that term. In the rest pose target comes
        // out as zero.
        info->angular1[1] = -o[2];
        info->angular1[2] = o[1];
        info->angular1[s + 0] = o[2];
        info->angular1[s + 2] = -o[0];
        info->angular1[2 * s + 0] = -o[1];
        info->angular1[2 * s + 1] = o[0];
        info->linear2[0] = -1.0f;
        info->linear2[s + 1] = -1.0f;
        info->linear2[2 * s + 2] = -1.0f;
        for (int j = 0; j < 3; ++j) {
            target[j] = body2->position[j] - body1->position[j] + o[j];
        }
    } else {
        dAddScaled3(target, fixed->offset, -1.0f, body1->position);
    }
    for (int j = 0; j < 3; ++j) {
        info->rhs[j] = k * target[j];
    }
}

// ---- contact ----

void contactGetInfo1(dxJoint* joint, dxJoint::Info1* info)
{
    dxJointContact* const record = static_cast<dxJointContact*>(joint);
    SurfaceParameters& surface = record->contact.surface;
    // The raised value is stored back into the contact, so later readers of the surface see it as
    // well.
    if (surface.mu < 0.0f) {
        surface.mu = 0.0f;
    }
    int rows;
    int unbounded;
    if ((surface.mode & kContactFriction2) != 0) {
        if (surface.mu2 < 0.0f) {
            surface.mu2 = 0.0f;
        }
        // A direction with zero friction is not counted: mu 0.5 and mu2 0 give 1 + 1 + 0 = 2 rows.
        // Without kContactFriction2, mu serves both directions and the count is 3 or 1.
        rows = 1 + (surface.mu > 0.0f ? 1 : 0) + (surface.mu2 > 0.0f ? 1 : 0);
        unbounded = (surface.mu == kInfinity ? 1 : 0) + (surface.mu2 == kInfinity ? 1 : 0);
    } else {
        rows = surface.mu > 0.0f ? 3 : 1;
        unbounded = surface.mu == kInfinity ? 2 : 0;
    }
    record->rowCount = rows;
    info->rows = rows;
    info->unboundedRows = unbounded;
}

// One friction row along t: its bounds, target speed, scaling and creep from the surface.
void writeFrictionRow(dxJoint::Info2* info, int row, const float* t, const float* c1, const float* c2,
                      bool motion, float speed, float mu, bool pyramid, bool creep, float creepCFM)
{
    const int s = info->rowStride;
    float torque[3];
    setRow(info->linear1, row, s, t, 1.0f);
    dCROSS(torque, c1, t);
    setRow(info->angular1, row, s, torque, 1.0f);
    if (c2 != nullptr) {
        setRow(info->linear2, row, s, t, -1.0f);
        dCROSS(torque, c2, t);
        setRow(info->angular2, row, s, torque, -1.0f);
    }
    if (motion) {
        info->rhs[row] = speed;
    }
    // Without pyramid these bounds are fixed limits. With it they scale with the multiplier of row
    // 0, the normal row: mu 0.5 and a multiplier of 10 allow 5 either way.
    info->loBound[row] = -mu;
    info->hiBound[row] = mu;
    if (pyramid) {
        info->frictionIndex[row] = 0;
    }
    if (creep) {
        info->cfm[row] = creepCFM;
    }
}

void contactGetInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    dxJointContact* const record = static_cast<dxJointContact*>(joint);
    const Contact& contact = record->contact;
    const SurfaceParameters& surface = contact.surface;
    const dxBody* const body1 = firstBody(joint);
    const dxBody* const body2 = secondBody(joint);
    record->rowCount = 3;

    float n[3];
    float t1[3];
    float t2[3];
    contactDirections(record, n, t1, t2);

    float c1[3];
    float c2[3];
    float torque[3];
    dAddScaled3(c1, contact.geom.position, -1.0f, body1->position);
    setRow(info->linear1, 0, 0, n, 1.0f);
    dCROSS(torque, c1, n);
    setRow(info->angular1, 0, 0, torque, 1.0f);
    if (body2 != nullptr) {
        dAddScaled3(c2, contact.geom.position, -1.0f, body2->position);
        setRow(info->linear2, 0, 0, n, -1.0f);
        dCROSS(torque, c2, n);
        setRow(info->angular2, 0, 0, torque, -1.0f);
    }

    const float e = (surface.mode & kContactSoftERP) != 0 ? surface.softERP : info->erp;
    // Overlap up to the allowance is left alone, and the cap below keeps a deep overlap from
    // throwing the bodies apart.
    float depth = contact.geom.depth - SSolverInstance::kDepthAllowance;
    if (depth < 0.0f) {
        depth = 0.0f;
    }
    float correction = info->stepsPerSecond * e * depth;
    if (correction > SSolverInstance::kMaxCorrectingVel) {
        correction = SSolverInstance::kMaxCorrectingVel;
    }
    info->rhs[0] = correction;

    if ((surface.mode & kContactSoftCFM) != 0) {
        info->cfm[0] = surface.softCFM;
    }

    if ((surface.mode & kContactBounce) != 0) {
        // Speed of the first body away from the second along n, negative while they approach. It
        // is read through the normal row, which must be filled by now. With bounce 0.5, bounceVel
        // 1 and an approach at 3, outgoing is -3 and the target speed becomes 1.5, unless the
        // depth correction already asks for more.
        float outgoing = dDOT(info->linear1, body1->linearVel) + dDOT(info->angular1, body1->angularVel);
        if (body2 != nullptr) {
            outgoing += dDOT(info->linear2, body2->linearVel) + dDOT(info->angular2, body2->angularVel);
        }
        if (surface.bounceVel >= 0.0f && -outgoing > surface.bounceVel) {
            const float bounced = -surface.bounce * outgoing;
            if (bounced > info->rhs[0]) {
                info->rhs[0] = bounced;
            }
        }
    }
    // A contact can push but not pull, so its multiplier may not fall below zero.
    info->loBound[0] = 0.0f;
    info->hiBound[0] = kInfinity;

    // c2 is filled only with a second body; a null arm makes writeFrictionRow leave that body's
    // blocks alone.
    const float* const arm2 = body2 != nullptr ? c2 : nullptr;
    const float mu2 = (surface.mode & kContactFriction2) != 0 ? surface.mu2 : surface.mu;
    writeFrictionRow(info, 1, t1, c1, arm2, (surface.mode & kContactMotion1) != 0, surface.motion1, surface.mu,
                     (surface.mode & kContactPyramid1) != 0, (surface.mode & kContactCreep1) != 0, surface.creep1);
    writeFrictionRow(info, 2, t2, c1, arm2, (surface.mode & kContactMotion2) != 0, surface.motion2, mu2,
                     (surface.mode & kContactPyramid2) != 0, (surface.mode & kContactCreep2) != 0, surface.creep2);
}

}  // namespace

void contactDirections(const dxJointContact* joint, float* n, float* t1, float* t2)
{
    const Contact& contact = joint->contact;
    dCopy3(n, contact.geom.normal);
    if ((joint->flags & kJointReverse) != 0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    if ((contact.surface.mode & kContactFDir1) != 0) {
        t1[0] = contact.fdir1.x;
        t1[1] = contact.fdir1.y;
        t1[2] = contact.fdir1.z;
        // fdir1 is used as given: it has to be a unit vector perpendicular to n for t2 to complete
        // the frame.
        dCROSS(t2, n, t1);
    } else {
        PlaneSpace(n, t1, t2);
    }
}

// The last value is the type number that JointGetType returns and AreConnectedExcluding compares.
const dxJointVtable __ball_vtable = {static_cast<s32>(sizeof(dxJointBall)), ballInit, ballGetInfo1, ballGetInfo2, 1};
const dxJointVtable __hinge_vtable = {static_cast<s32>(sizeof(dxJointHinge)), hingeInit, hingeGetInfo1,
                                      hingeGetInfo2, 3};
const dxJointVtable __slider_vtable = {static_cast<s32>(sizeof(dxJointSlider)), sliderInit, sliderGetInfo1,
                                       sliderGetInfo2, 4};
// With no init, createJoint leaves the contact's own fields as the memory held them.
const dxJointVtable __contact_vtable = {static_cast<s32>(sizeof(dxJointContact)), nullptr, contactGetInfo1,
                                        contactGetInfo2, 5};
const dxJointVtable __fixed_vtable = {static_cast<s32>(sizeof(dxJointFixed)), fixedInit, fixedGetInfo1,
                                      fixedGetInfo2, 8};

dxJoint* JointCreateBall(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__ball_vtable);
}

dxJoint* JointCreateHinge(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__hinge_vtable);
}

dxJoint* JointCreateSlider(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__slider_vtable);
}

dxJoint* JointCreateFixed(dxWorld* world, dxJointGroup* group)
{
    return createJoint(world, group, &__fixed_vtable);
}

void JointSetBallAnchor(dxJoint* joint, float x, float y, float z)
{
    dxJointBall* const ball = static_cast<dxJointBall*>(joint);
    // Call this after JointAttach: without a first body setAnchors stores no point.
    setAnchors(joint, x, y, z, ball->anchor1, ball->anchor2);
}

void JointSetBallAnchorX(dxJoint* joint, float x, float y, float z)
{
    dxJointBall* const ball = static_cast<dxJointBall*>(joint);
    setAnchorX(joint, x, y, z, ball->anchor1, ball->anchor2);
}

void JointGetBallAnchor(const dxJoint* joint, float* out)
{
    const dxJointBall* const ball = static_cast<const dxJointBall*>(joint);
    getAnchor(joint, ball->anchor1, ball->anchor2, out);
}

void JointGetBallAnchor2(const dxJoint* joint, float* out)
{
    const dxJointBall* const ball = static_cast<const dxJointBall*>(joint);
    // While the joint holds exactly, this and JointGetBallAnchor give the same world point; the
    // distance between them is the drift.
    getAnchor2(joint, ball->anchor1, ball->anchor2, out);
}

void JointSetHingeAnchor(dxJoint* joint, float x, float y, float z)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    setAnchors(joint, x, y, z, hinge->anchor1, hinge->anchor2);
    // Each hinge setter captures this anew, so with a body attached the pose at the latest call
    // counts as angle 0.
    captureRelRotation(joint, hinge->relRotation);
}

void JointSetHingeAnchorX(dxJoint* joint, float x, float y, float z)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    setAnchorX(joint, x, y, z, hinge->anchor1, hinge->anchor2);
    captureRelRotation(joint, hinge->relRotation);
}

void JointSetHingeAxis(dxJoint* joint, float x, float y, float z)
{
    dxJointHinge* const hinge = static_cast<dxJointHinge*>(joint);
    setAxes(joint, x, y, z, hinge->axis1, hinge->axis2);
    captureRelRotation(joint, hinge->relRotation);
}

void JointSetHingeParam(dxJoint* joint, int parameter, float value)
{
    static_cast<dxJointHinge*>(joint)->limitMotor.set(parameter, value);
}

void JointGetHingeAnchor(const dxJoint* joint, float* out)
{
    const dxJointHinge* const hinge = static_cast<const dxJointHinge*>(joint);
    getAnchor(joint, hinge->anchor1, hinge->anchor2, out);
}

void JointGetHingeAnchor2(const dxJoint* joint, float* out)
{
    const dxJointHinge* const hinge = static_cast<const dxJointHinge*>(joint);
    getAnchor2(joint, hinge->anchor1, hinge->anchor2, out);
}

void JointSetSliderAxis(dxJoint* joint, float x, float y, float z)
{
    dxJointSlider* const slider = static_cast<dxJointSlider*>(joint);
    const dxBody* const body1 = firstBody(joint);
    // The slider's rest pose is taken from its first body; unattached there is none to take.
    if (body1 == nullptr) {
        return;
    }
    setAxes(joint, x, y, z, slider->axis1, nullptr);
    captureRelRotation(joint, slider->relRotation);
    const dxBody* const body2 = secondBody(joint);
    if (body2 != nullptr) {
        float relative[3];
        dAddScaled3(relative, body1->position, -1.0f, body2->position);
        // Kept in the second body's frame so that the rest place follows that body. With unrotated
        // bodies at x = 5 and x = 2 this stores x = 3.
        dMULTIPLY1_331(slider->offset, body2->rotation, relative);
    } else {
        dCopy3(slider->offset, body1->position);
    }
}

float JointGetSliderPosition(const dxJoint* joint)
{
    const dxJointSlider* const slider = static_cast<const dxJointSlider*>(joint);
    const dxBody* const body1 = firstBody(joint);
    if (body1 == nullptr) {
        return 0.0f;
    }
    const dxBody* const body2 = secondBody(joint);
    float a[3];
    dMULTIPLY0_331(a, body1->rotation, slider->axis1);
    float d[3];
    if (body2 != nullptr) {
        float rotatedOffset[3];
        dMULTIPLY0_331(rotatedOffset, body2->rotation, slider->offset);
        for (int j = 0; j < 3; ++j) {
            // What remains is the travel since the rest pose, 0 at the moment the axis was set.
            // With a stored offset of x = 3 and the second body still at x = 2, a first body moved
            // to x = 7 gives 7 - 3 - 2 = 2.
            d[j] = body1->position[j] - rotatedOffset[j] - body2->position[j];
        }
    } else {
        dAddScaled3(d, body1->position, -1.0f, slider->offset);
    }
    return dDOT(a, d);
}

void JointSetSliderParam(dxJoint* joint, int parameter, float value)
{
    static_cast<dxJointSlider*>(joint)->limitMotor.set(parameter, value);
}

void JointSetFixed(dxJoint* joint, float erp, float cfm)
{
    // Stored whatever the joint's kind or attachment, ahead of the check below. A negative value
    // leaves the solver's own in force.
    joint->erp = erp;
    joint->cfm = cfm;
    const dxBody* const body1 = firstBody(joint);
    // The rest pose lives in the fixed kind's own fields; other kinds keep theirs intact.
    if (body1 == nullptr || joint->vtable != &__fixed_vtable) {
        return;
    }
    dxJointFixed* const fixed = static_cast<dxJointFixed*>(joint);
    captureRelRotation(joint, fixed->relRotation);
    const dxBody* const body2 = secondBody(joint);
    if (body2 != nullptr) {
        float relative[3];
        dAddScaled3(relative, body1->position, -1.0f, body2->position);
        // Kept in the first body's frame, unlike the slider's offset. fixedGetInfo2 turns it back
        // with the first body's rotation, so the two must change together.
        dMULTIPLY1_331(fixed->offset, body1->rotation, relative);
        fixed->offset[3] = 0.0f;
    } else {
        for (int i = 0; i < 4; ++i) {
            fixed->offset[i] = body1->position[i];
        }
    }
}
