/*
 * Advances a group of bodies by one time step under forces, joints and contacts. The set-up carves
 * one shared work area into arrays and lists the constraints, joints first and contacts last. The
 * run then predicts velocities from forces alone, turns every constraint into scaled rows,
 * improves the row impulses in two sweeps, and writes velocities and impulses back before moving
 * the bodies. The sweeps never touch the bodies: they work on the impulses in lambda and on a
 * velocity correction per body, which are kept in step with each other. The stages must run in
 * this order, since the first one also gives the bodies the indices that the rows refer to.
 */
#include "physics/solver.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/math/float_math.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_contact.h"
#include "physics/kernel_math.h"
#include "physics/world.h"
#include "sdk/os/os_cache.h"

#include <cmath>
#include <cstring>
#include <limits>

// In bytes. Set it before InitSDM: the area is allocated once at this size, and setup checks its
// needs against this number rather than against the allocation.
int gSolverMemorySize = 262144;
// One area serves all instances and setup always carves it from the start, so setting up a second
// instance overwrites the arrays of the first.
void* gSolverWorkArea = nullptr;

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();
// Size of the local arrays a joint fills, and the rows per joint that computeRequiredSize counts
// on. A joint's getInfo1 must not report more.
const int kMaxJointRows = 6;
const int kWorkAreaAlignment = 128;
// Velocity components below these snap to rest.
const float kLinearSnap = 0.01f;
const float kAngularSnap = 0.001f;

// For values of zero or more: 5 rounded to a multiple of 4 gives 8, while 8 and 0 stay as they
// are.
int roundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

int align16(int bytes)
{
    return roundUp(bytes, 16);
}

// J . v over both bodies, each velocity given as linear then angular in 8 floats.
float rowDotVelocities(const SSolverRow& row, const float* v1, const float* v2)
{
    float sum = 0.0f;
    // A null velocity stands for a side outside the step, which counts as standing still.
    if (v1 != nullptr) {
        sum += dDOT(row.J1linear, v1) + dDOT(row.J1angular, v1 + 4);
    }
    if (v2 != nullptr) {
        sum += dDOT(row.J2linear, v2) + dDOT(row.J2angular, v2 + 4);
    }
    return sum;
}

// Leaves the right-hand side alone, because a sum over both halves does not depend on their order.
// The mass-weighted halves are not exchanged, so this has to happen before they are computed.
void swapHalves(SSolverRow& row)
{
    for (int j = 0; j < 3; ++j) {
        const float linear = row.J1linear[j];
        row.J1linear[j] = row.J2linear[j];
        row.J2linear[j] = linear;
        const float angular = row.J1angular[j];
        row.J1angular[j] = row.J2angular[j];
        row.J2angular[j] = angular;
    }
    const s32 body = row.body1;
    row.body1 = row.body2;
    row.body2 = body;
}

// One Jacobian half: J linear = d, J angular = arm x d, both negated for the second body.
void setHalf(float* linear, float* angular, const float* arm, const float* d, float sign)
{
    float moment[3];
    // The velocity of the point at arm is v + w x arm, and its part along d equals v . d + w .
    // (arm x d). That is why the angular half is this cross product.
    dCROSS(moment, arm, d);
    for (int j = 0; j < 3; ++j) {
        linear[j] = sign * d[j];
        angular[j] = sign * moment[j];
    }
}

// A sleeping body is never in the step: its contacts and joints hold against it as against static
// ground, whatever its mark says (it is the index of some earlier step's array).
int bodyIndex(const dxBody* body)
{
    return body != nullptr && (body->flags & kBodyDisabled) == 0 ? body->tag : -1;
}

}  // namespace

void SSolverInstance::InitSDM()
{
    if (gSolverWorkArea != nullptr) {
        return;
    }
    gSolverWorkArea = dlmalloc_memalign(kWorkAreaAlignment, static_cast<size_t>(gSolverMemorySize));
    if (gSolverWorkArea == nullptr) {
        GTFO("InitSolver - Out of memory allocating %d bytes.", gSolverMemorySize);
    }
}

void SSolverInstance::ClearSDM()
{
    // The arrays of any instance set up earlier point into this area, so none may be used
    // afterwards. The null lets InitSDM allocate again.
    dlmalloc_free(gSolverWorkArea);
    gSolverWorkArea = nullptr;
}

int SSolverInstance::computeRequiredSize(int nb, int nj, int nc)
{
    // The terms mirror the take calls in setup one for one; an array added or resized there must
    // be changed here too, or the carving runs past the size that was checked. One joint and four
    // contacts make 6 + 12 = 18 rows, for which space for 32 is reserved.
    const int maxRows = 6 * nj + kRowsPerContact * nc;
    const int bodies4 = roundUp(nb, 4);
    const int constraints4 = roundUp(nj + nc, 4);
    const int rows32 = roundUp(maxRows, 32);
    return 16 + align16(4 * bodies4) + 2 * align16(4 * constraints4) + align16(16 * constraints4) +
           align16(static_cast<int>(sizeof(SSolverRow)) * rows32) + 2 * align16(4 * maxRows) + 2 * align16(32 * nb) +
           align16(48 * nb) + align16(4 * nb);
}

dxBody* SSolverInstance::body(int i) const
{
    return fromAddress32As<dxBody>(bodies[i]);
}

dxJoint* SSolverInstance::constraint(int i) const
{
    return fromAddress32As<dxJoint>(constraints[i]);
}

void SSolverInstance::setup(dxWorld* stepWorld, dxBody** bodyArray, int nb, dxJoint** jointArray, int nj,
                            dxJointContact** contactArray, int nc, float dt)
{
    // The constraint and row counts start from this zero and are counted up further down.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    bodyCount = nb;
    contactCount = nc;
    const int maxRows = 6 * nj + kRowsPerContact * nc;

    size = computeRequiredSize(nb, nj, nc);
    if (size > gSolverMemorySize) {
        GTFO("SSolverInstance::setup - Out of memory allocating %d bytes. Available:%d nb=%d,nj=%d,nc=%d.  May need "
             "to bump this up.",
             size, gSolverMemorySize, nb, nj, nc);
    }
    if (gSolverWorkArea == nullptr) {
        GTFO("SSolverInstance::setup - Out of memory allocating %d bytes.  nb=%d,nj=%d,nc=%d", size, nb, nj, nc);
    }

    // Every array starts on a 16-byte boundary; the rows come first, on the area's own alignment.
    workArea = gSolverWorkArea;
    u8* cursor = static_cast<u8*>(workArea);
    auto take = [&cursor](int bytes) {
        u8* const start = cursor;
        cursor += align16(bytes);
        return start;
    };
    const int constraints4 = roundUp(nj + nc, 4);
    rows = reinterpret_cast<SSolverRow*>(take(static_cast<int>(sizeof(SSolverRow)) * roundUp(maxRows, 32)));
    // The single 16 in computeRequiredSize; no pointer to this gap is kept.
    take(16);
    bodies = reinterpret_cast<u32*>(take(4 * roundUp(nb, 4)));
    constraints = reinterpret_cast<u32*>(take(4 * constraints4));
    constraintInfo = reinterpret_cast<SSolverConstraintInfo*>(take(16 * constraints4));
    firstRow = reinterpret_cast<s32*>(take(4 * constraints4));
    lambda = reinterpret_cast<float*>(take(4 * maxRows));
    velocityCorrections = reinterpret_cast<float*>(take(32 * nb));
    worldInvInertia = reinterpret_cast<float*>(take(48 * nb));
    unconstrainedVelocities = reinterpret_cast<float*>(take(32 * nb));
    rowCFM = reinterpret_cast<float*>(take(4 * maxRows));
    invMass = reinterpret_cast<float*>(take(4 * nb));

    for (int i = 0; i < nb; ++i) {
        // Pointers are kept as 32-bit addresses, which body() and constraint() turn back.
        bodies[i] = toAddress32(bodyArray[i]);
    }
    world = stepWorld;
    erp = stepWorld->erp;
    cfm = stepWorld->cfm;
    gravity[0] = stepWorld->gravity[0];
    gravity[1] = stepWorld->gravity[1];
    gravity[2] = stepWorld->gravity[2];
    stepLength = dt;
    // The step must be above zero: it is divided by here and again when the rows' CFM is scaled.
    stepsPerSecond = 1.0f / dt;

    for (int i = 0; i < nb; ++i) {
        dxBody* const b = bodyArray[i];
        if (b->derivativeCallback == nullptr) {
            continue;
        }
        float force[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float torque[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Runs before gravity and the external forces are added for this step. The callback's
        // results go through zeroed locals, so they add to the body's accumulated force and torque
        // instead of replacing them.
        b->derivativeCallback(b->notifyContext, force, torque, dt);
        for (int j = 0; j < 3; ++j) {
            b->force[j] += force[j];
            b->torque[j] += torque[j];
        }
    }

    // Joints without rows this step drop out of the constraint list.
    for (int i = 0; i < nj; ++i) {
        dxJoint* const joint = jointArray[i];
        dxJoint::Info1 info;
        joint->vtable->getInfo1(joint, &info);
        if (info.rows <= 0) {
            continue;
        }
        SSolverConstraintInfo& record = constraintInfo[constraintCount];
        record.rows = info.rows;
        record.unboundedRows = info.unboundedRows;
        record.type = joint->vtable->type;
        record.size = joint->vtable->size;
        // Rows are numbered in constraint order. Joints of 3, 0 and 6 rows followed by two
        // contacts give four constraints with first rows 0, 3, 9 and 12, and 15 rows in all.
        firstRow[constraintCount] = rowCount;
        constraints[constraintCount] = toAddress32(joint);
        rowCount += info.rows;
        ++constraintCount;
    }
    // Contacts are never dropped, so the last contactCount constraints are the contacts;
    // computeJacobianArray finds the first one by that subtraction.
    for (int i = 0; i < nc; ++i) {
        SSolverConstraintInfo& record = constraintInfo[constraintCount];
        record.rows = kRowsPerContact;
        record.unboundedRows = 0;
        record.type = kContactType;
        record.size = static_cast<s32>(sizeof(dxJointContact));
        firstRow[constraintCount] = rowCount;
        constraints[constraintCount] = toAddress32(contactArray[i]);
        rowCount += kRowsPerContact;
        ++constraintCount;
    }
}

void SSolverInstance::runSolver()
{
    computeUnconstrainedVelocities();
    computeJacobianArray(0, constraintCount);
    computeConstrainedVelocities(0, rowCount);
    velocityUpdate();
    stepBodies();
}

void SSolverInstance::computeUnconstrainedVelocities()
{
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* const b = body(i);
        // Keeps the state from before the step, which the velocity update and the integration
        // overwrite later.
        for (int j = 0; j < 4; ++j) {
            b->lastPosition[j] = b->position[j];
            b->lastLinearVel[j] = b->linearVel[j];
            b->lastAngularVel[j] = b->angularVel[j];
        }
        // The index into this step's arrays, which bodyIndex reads when the rows are built.
        b->tag = i;
    }
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* const b = body(i);
        invMass[i] = b->invMass;
        float* const invInertia = worldInvInertia + 12 * i;
        // Turns the inverse inertia from body axes to world axes for the current rotation. Each
        // body takes 12 floats, three rows of four, hence the stride.
        multiplyRMRt(invInertia, b->rotation, b->invInertia);
        float inertia[12];
        multiplyRMRt(inertia, b->rotation, b->mass.inertia);

        // The gyroscopic torque of the spinning body.
        float momentum[3];
        dMULTIPLY0_331(momentum, inertia, b->angularVel);
        float gyroscopic[3];
        dCROSS(gyroscopic, b->angularVel, momentum);
        const float weight = b->mass.mass * b->gravityScale;
        for (int j = 0; j < 3; ++j) {
            b->torque[j] -= gyroscopic[j];
            b->torque[j] += b->externalTorque[j];
            b->force[j] += weight * gravity[j];
            // stepBodies clears force and torque but not the external pair, so those act again in
            // the next step unless they are changed elsewhere.
            b->force[j] += b->externalForce[j];
        }

        float* const velocity = unconstrainedVelocities + 8 * i;
        float turn[3];
        dMULTIPLY0_331(turn, invInertia, b->torque);
        for (int j = 0; j < 3; ++j) {
            // With mass 2, inverse mass 0.5, gravity scale 1 and gravity -10, the force is -20;
            // over a step of 0.02 the velocity changes by -0.2.
            velocity[j] = b->linearVel[j] + stepLength * (b->invMass * b->force[j]);
            velocity[4 + j] = b->angularVel[j] + stepLength * turn[j];
        }
        velocity[3] = 0.0f;
        velocity[7] = 0.0f;
    }
    // Must come before the rows are built, because the warm start there already adds to these
    // corrections.
    memset(velocityCorrections, 0, sizeof(float) * 8 * static_cast<size_t>(bodyCount));
}

void SSolverInstance::computeJacobianArray(int first, int end)
{
    // With no constraints end is 0, and end - 1 below would index before the arrays.
    if (first >= end) {
        return;
    }
    const int firstContact = constraintCount - contactCount;
    const int rowBegin = firstRow[first];
    const int rowEnd = firstRow[end - 1] + constraintInfo[end - 1].rows;
    for (int r = rowBegin; r < rowEnd; ++r) {
        // The world's value is only the default: a joint's getInfo2 or a contact's surface flags
        // may replace it before the division by the step further down.
        rowCFM[r] = cfm;
    }

    for (int c = first; c < end; ++c) {
        dxJoint* const joint = constraint(c);
        const int r0 = firstRow[c];
        const int count = constraintInfo[c].rows;
        SSolverRow* const row = rows + r0;
        // Later code counts on these zeros. A side without a body in the step keeps a zero
        // mass-weighted half, so the sweeps can apply it without a test.
        DCZeroRange(row, static_cast<u32>(sizeof(SSolverRow)) * static_cast<u32>(count));
        const dxBody* const b1 = joint->link[0].body;
        const dxBody* const b2 = joint->link[1].body;
        // Targets before the unconstrained motion is taken off.
        float targets[kMaxJointRows];

        if (c < firstContact) {
            float lo[kMaxJointRows];
            float hi[kMaxJointRows];
            s32 friction[kMaxJointRows];
            for (int k = 0; k < count; ++k) {
                // A joint that fills in nothing but its Jacobian gets an equality row: target
                // speed zero, impulse unbounded either way and no friction link.
                targets[k] = 0.0f;
                lo[k] = -kInfinity;
                hi[k] = kInfinity;
                friction[k] = -1;
            }
            dxJoint::Info2 info;
            info.stepsPerSecond = stepsPerSecond;
            info.erp = erp;
            info.linear1 = row->J1linear;
            info.angular1 = row->J1angular;
            info.linear2 = row->J2linear;
            info.angular2 = row->J2angular;
            // Counted in floats, so the joint reaches its next row by adding this to the pointers
            // into the first one.
            info.rowStride = static_cast<s32>(sizeof(SSolverRow) / sizeof(float));
            info.rhs = targets;
            info.cfm = rowCFM + r0;
            info.loBound = lo;
            info.hiBound = hi;
            info.frictionIndex = friction;
            joint->vtable->getInfo2(joint, &info);
            for (int k = 0; k < count; ++k) {
                row[k].loBound = lo[k];
                row[k].hiBound = hi[k];
                // The joint numbers its rows from 0, while lambda is indexed over all rows. With
                // r0 at 9, a reference to row 0 becomes 9.
                row[k].frictionRef = friction[k] >= 0 ? friction[k] + r0 : -1;
                row[k].body1 = bodyIndex(b1);
                row[k].body2 = bodyIndex(b2);
                // A joint starts from half of its last solution.
                lambda[r0 + k] = 0.5f * joint->force[k];
            }
        } else {
            const dxJointContact* const record = static_cast<const dxJointContact*>(joint);
            const Contact& contact = record->contact;
            const SurfaceParameters& surface = contact.surface;
            float n[3];
            float t1[3];
            float t2[3];
            contactDirections(record, n, t1, t2);
            const float* const p = contact.geom.position;
            // A contact needs a first body, since its position is read without a test; the second
            // may be null for static ground. The arms run from the body centres to the contact
            // point.
            const float c1[3] = {p[0] - b1->position[0], p[1] - b1->position[1], p[2] - b1->position[2]};
            float c2[3] = {0.0f, 0.0f, 0.0f};
            if (b2 != nullptr) {
                c2[0] = p[0] - b2->position[0];
                c2[1] = p[1] - b2->position[1];
                c2[2] = p[2] - b2->position[2];
            }

            const float* const directions[kRowsPerContact] = {n, t1, t2};
            // With the second half negated, a row times the velocities gives the speed of the
            // first body relative to the second at the contact point. Along the normal, a negative
            // value means they approach.
            for (int k = 0; k < kRowsPerContact; ++k) {
                setHalf(row[k].J1linear, row[k].J1angular, c1, directions[k], 1.0f);
                if (b2 != nullptr) {
                    setHalf(row[k].J2linear, row[k].J2angular, c2, directions[k], -1.0f);
                }
                row[k].body1 = bodyIndex(b1);
                row[k].body2 = bodyIndex(b2);
                // A contact starts from the whole of its stored impulse, where a joint takes half.
                lambda[r0 + k] = joint->force[k];
            }

            // Normal row: penetration beyond the allowance is pushed out, at a capped speed.
            const float normalERP = (surface.mode & kContactSoftERP) != 0 ? surface.softERP : erp;
            const float excess = contact.geom.depth - kDepthAllowance;
            // At an ERP of 0.2 and 50 steps per second, an excess of 0.03 asks for a speed of 0.3.
            // A contact within the allowance gets target 0, which stops the approach without
            // pushing out.
            float target = normalERP * stepsPerSecond * (excess > 0.0f ? excess : 0.0f);
            if (target > kMaxCorrectingVel) {
                target = kMaxCorrectingVel;
            }
            if ((surface.mode & kContactSoftCFM) != 0) {
                rowCFM[r0] = surface.softCFM;
            }
            if ((surface.mode & kContactBounce) != 0) {
                // Bounce uses the velocities from before this step's forces, so the speed gravity
                // adds in this step does not count as an impact.
                float current[8] = {b1->linearVel[0], b1->linearVel[1], b1->linearVel[2], 0.0f,
                                    b1->angularVel[0], b1->angularVel[1], b1->angularVel[2], 0.0f};
                float other[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
                if (b2 != nullptr) {
                    for (int j = 0; j < 3; ++j) {
                        other[j] = b2->linearVel[j];
                        other[4 + j] = b2->angularVel[j];
                    }
                }
                const float approach = rowDotVelocities(row[0], current, b2 != nullptr ? other : nullptr);
                // A negative bounceVel turns the bounce off. With bounce 0.5 and bounceVel 1, an
                // approach of -4 passes the threshold and asks for 2. The larger of bounce and
                // push-out is kept, not their sum.
                if (surface.bounceVel >= 0.0f && -approach > surface.bounceVel) {
                    const float bounced = -surface.bounce * approach;
                    if (bounced > target) {
                        target = bounced;
                    }
                }
            }
            targets[0] = target;
            // The normal impulse can only push the bodies apart, never hold them together.
            row[0].loBound = 0.0f;
            row[0].hiBound = kInfinity;
            row[0].frictionRef = -1;

            // Friction rows: bounded by mu times the normal row's impulse during the sweeps.
            targets[1] = (surface.mode & kContactMotion1) != 0 ? surface.motion1 : 0.0f;
            targets[2] = (surface.mode & kContactMotion2) != 0 ? surface.motion2 : 0.0f;
            // Without its own coefficient the second tangent shares mu.
            const float mu2 = (surface.mode & kContactFriction2) != 0 ? surface.mu2 : surface.mu;
            row[1].loBound = -surface.mu;
            row[1].hiBound = surface.mu;
            row[2].loBound = -mu2;
            row[2].hiBound = mu2;
            // Added give on a friction row lets the contact slip in proportion to the friction
            // impulse instead of holding fully.
            if ((surface.mode & kContactCreep1) != 0) {
                rowCFM[r0 + 1] = surface.creep1;
            }
            if ((surface.mode & kContactCreep2) != 0) {
                rowCFM[r0 + 2] = surface.creep2;
            }
            row[1].frictionRef = r0;
            row[2].frictionRef = r0;
        }

        for (int k = 0; k < count; ++k) {
            SSolverRow& current = row[k];
            const float* const v1 = current.body1 >= 0 ? unconstrainedVelocities + 8 * current.body1 : nullptr;
            const float* const v2 = current.body2 >= 0 ? unconstrainedVelocities + 8 * current.body2 : nullptr;
            // Taking off the speed the bodies would have anyway leaves the part that the
            // corrections must supply. The halves still match b1 and b2 here, so this comes before
            // the swap.
            current.rhs = targets[k] - rowDotVelocities(current, v1, v2);
            // Puts the lower index first and a side outside the step second: (5, 2) becomes (2, 5)
            // and (-1, 3) becomes (3, -1). Rows of the same pair then carry the same indices
            // whichever way round they were given, and can join one run.
            if (current.body1 < 0 ? current.body2 >= 0 : current.body2 >= 0 && current.body1 > current.body2) {
                swapHalves(current);
            }
        }
    }

    for (int r = rowBegin; r < rowEnd; ++r) {
        // The impulses change velocities without a factor of the step, so the softness has to
        // carry it. Dividing here, after every override, treats world, joint and surface values
        // alike.
        rowCFM[r] /= stepLength;
    }

    // Without contacts this is rowCount, which the loop does not reach.
    const int firstContactRow = firstContact < constraintCount ? firstRow[firstContact] : rowCount;
    int runStart = rowBegin;
    for (int r = rowBegin; r < rowEnd; ++r) {
        SSolverRow& row = rows[r];
        // A run is a stretch of neighbouring rows with the same two bodies; the first contact row
        // always opens a new one. Six joint rows on one pair get run lengths 6, 0, 0, 0, 0, 0, and
        // two contacts in a row on one pair share a run of six.
        const bool extendsRun = r != rowBegin && r != firstContactRow && row.body1 == rows[r - 1].body1 &&
                                row.body2 == rows[r - 1].body2;
        if (extendsRun) {
            ++rows[runStart].runLength;
            row.runLength = 0;
        } else {
            runStart = r;
            row.runLength = 1;
        }

        float* const correction1 = row.body1 >= 0 ? velocityCorrections + 8 * row.body1 : nullptr;
        float* const correction2 = row.body2 >= 0 ? velocityCorrections + 8 * row.body2 : nullptr;
        float denominator = rowCFM[r];
        if (correction1 != nullptr) {
            const float m = invMass[row.body1];
            // MJ is the inverse mass times J: the velocity change that one unit of impulse causes.
            // It has to be taken before J is scaled below, and it stays unscaled itself.
            dMULTIPLY0_331(row.MJ1angular, worldInvInertia + 12 * row.body1, row.J1angular);
            for (int j = 0; j < 3; ++j) {
                row.MJ1linear[j] = m * row.J1linear[j];
            }
            denominator += dDOT(row.J1linear, row.MJ1linear) + dDOT(row.J1angular, row.MJ1angular);
        }
        if (correction2 != nullptr) {
            const float m = invMass[row.body2];
            dMULTIPLY0_331(row.MJ2angular, worldInvInertia + 12 * row.body2, row.J2angular);
            for (int j = 0; j < 3; ++j) {
                row.MJ2linear[j] = m * row.J2linear[j];
            }
            denominator += dDOT(row.J2linear, row.MJ2linear) + dDOT(row.J2angular, row.MJ2angular);
        }
        // A row that can move nothing and has no give gets no impulse, rather than a division by zero.
        const float Ad = denominator != 0.0f ? 1.0f / denominator : 0.0f;
        // Scaling the row once here spares the sweeps a division. For a body of inverse mass 0.5
        // against static ground, with no arm and no CFM, the denominator is 0.5 and Ad is 2; a
        // needed speed of 3 becomes a right-hand side of 6, and 6 * 0.5 gives back 3.
        for (int j = 0; j < 3; ++j) {
            row.J1linear[j] *= Ad;
            row.J1angular[j] *= Ad;
            row.J2linear[j] *= Ad;
            row.J2angular[j] *= Ad;
        }
        row.rhs *= Ad;
        row.scaledCFM = Ad * rowCFM[r];

        // Warm start: the initial multiplier's effect is in the corrections before the first sweep.
        const float l = lambda[r];
        for (int j = 0; j < 3; ++j) {
            if (correction1 != nullptr) {
                correction1[j] += l * row.MJ1linear[j];
                correction1[4 + j] += l * row.MJ1angular[j];
            }
            if (correction2 != nullptr) {
                correction2[j] += l * row.MJ2linear[j];
                correction2[4 + j] += l * row.MJ2angular[j];
            }
        }
    }
}

void SSolverInstance::computeConstrainedVelocities(int first, int end)
{
    // Every row sees the corrections left by the rows before it. The second sweep lets early rows
    // answer to what later rows changed.
    for (int sweep = 0; sweep < 2; ++sweep) {
        int r = first;
        while (r < end) {
            // A run shares its two bodies: their corrections stay in locals for the whole run.
            int runEnd = r + 1;
            // A zero run length marks a row that continues the run before it.
            while (runEnd < end && rows[runEnd].runLength == 0) {
                ++runEnd;
            }
            const s32 index1 = rows[r].body1;
            const s32 index2 = rows[r].body2;
            float v1[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            float v2[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            // For a side outside the step the local stays zero throughout, because its MJ half is
            // zero, and it is not written back.
            if (index1 >= 0) {
                memcpy(v1, velocityCorrections + 8 * index1, sizeof(v1));
            }
            if (index2 >= 0) {
                memcpy(v2, velocityCorrections + 8 * index2, sizeof(v2));
            }
            for (; r < runEnd; ++r) {
                const SSolverRow& row = rows[r];
                float lo = row.loBound;
                float hi = row.hiBound;
                if (row.frictionRef >= 0) {
                    // The stored bound is a coefficient here. A contact's normal row comes before
                    // its friction rows, so the limit follows the impulse just computed in this
                    // sweep: mu 0.5 and a normal impulse of 6 allow -3 to 3.
                    hi = fabsf(row.hiBound * lambda[row.frictionRef]);
                    lo = -hi;
                }
                const float old = lambda[r];
                // In the example of right-hand side 6 and scaled J 2, the first sweep goes from 0
                // to 6 and gives a correction of 3. The second computes 6 + 6 - 2 * 3 = 6, so
                // nothing changes any more.
                float updated = old + row.rhs - row.scaledCFM * old - rowDotVelocities(row, v1, v2);
                // The clamp is on the total impulse, not on the change, so a later sweep can take
                // back part of what an earlier one gave.
                if (updated < lo) {
                    updated = lo;
                } else if (updated > hi) {
                    updated = hi;
                }
                lambda[r] = updated;
                // Applying the clamped difference keeps the corrections equal to the effect of all
                // current impulses.
                const float delta = updated - old;
                for (int j = 0; j < 3; ++j) {
                    v1[j] += delta * row.MJ1linear[j];
                    v1[4 + j] += delta * row.MJ1angular[j];
                    v2[j] += delta * row.MJ2linear[j];
                    v2[4 + j] += delta * row.MJ2angular[j];
                }
            }
            if (index1 >= 0) {
                memcpy(velocityCorrections + 8 * index1, v1, sizeof(v1));
            }
            if (index2 >= 0) {
                memcpy(velocityCorrections + 8 * index2, v2, sizeof(v2));
            }
        }
    }
}

void SSolverInstance::velocityUpdate()
{
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* const b = body(i);
        const float* const velocity = unconstrainedVelocities + 8 * i;
        const float* const correction = velocityCorrections + 8 * i;
        for (int j = 0; j < 3; ++j) {
            // The prediction already holds the old velocity plus the forces, so the body's value
            // is replaced, not added to.
            b->linearVel[j] = velocity[j] + correction[j];
            b->angularVel[j] = velocity[4 + j] + correction[4 + j];
        }
    }
    for (int c = 0; c < constraintCount; ++c) {
        dxJoint* const joint = constraint(c);
        const float* const solved = lambda + firstRow[c];
        for (int k = 0; k < constraintInfo[c].rows; ++k) {
            // Kept in the joint or contact record as the starting point of a later solve. A joint
            // left out for having no rows keeps its previous values.
            joint->force[k] = solved[k];
        }
    }
}

void SSolverInstance::stepBodies()
{
    for (int i = 0; i < bodyCount; ++i) {
        dxBody* const b = body(i);
        float* const v = b->linearVel;
        float* const w = b->angularVel;
        for (int j = 0; j < 3; ++j) {
            // Linear velocity is treated per axis: with a limit of 10, (12, -3, 0.005) becomes
            // (10, -3, 0). The speed along a diagonal can therefore exceed the limit.
            if (fabsf(v[j]) < kLinearSnap) {
                v[j] = 0.0f;
            }
            if (v[j] > b->linearVelLimit) {
                v[j] = b->linearVelLimit;
            } else if (v[j] < -b->linearVelLimit) {
                v[j] = -b->linearVelLimit;
            }
        }
        const float speedSq = dDOT(w, w);
        const float limit = b->angularVelLimit;
        if (speedSq > limit * limit) {
            // Angular velocity is scaled as a whole, which keeps its axis: (6, 8, 0) with limit 5
            // becomes (3, 4, 0). Snapping comes afterwards, so components that the scaling made
            // tiny are cleared too.
            const float scale = limit / mathSqrt(speedSq);
            w[0] *= scale;
            w[1] *= scale;
            w[2] *= scale;
        }
        for (int j = 0; j < 3; ++j) {
            if (fabsf(w[j]) < kAngularSnap) {
                w[j] = 0.0f;
            }
        }
        // The time factor changes only how far the pose moves; the velocities were solved for the
        // full step.
        dxStepBody(b, b->timeFactor * stepLength);
        for (int j = 0; j < 4; ++j) {
            // Forces last for one step, so what is added from here on belongs to the next.
            b->force[j] = 0.0f;
            b->torque[j] = 0.0f;
        }
    }
}

void dxStepBody(dxBody* body, float h)
{
    for (int j = 0; j < 3; ++j) {
        // The position moves with the velocity just solved, not the one from before the step, so
        // what the constraints corrected already counts in this move.
        body->position[j] += h * body->linearVel[j];
    }
    float dq[4];
    dWtoDQ(body->angularVel, body->orientation, dq);
    for (int j = 0; j < 4; ++j) {
        body->orientation[j] += h * dq[j];
    }
    // Adding the derivative times h is a first-order step that leaves the quaternion slightly off
    // unit length. It is normalised before the rotation matrix is rebuilt from it, so that the
    // matrix stays a pure rotation and agrees with the orientation.
    Normalize4(body->orientation);
    dQtoR(body->orientation, body->rotation);
}
