// The constraint solver: its work area and budget, unconstrained motion, joint and contact rows,
// warm starting, the two sweeps and the integration of the bodies.
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_contact.h"
#include "physics/kernel_math.h"
#include "physics/solver.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Runs the constraint solver on small hand-made scenes and checks its rows, its multipliers and
// the state it leaves in the bodies. The fixture brackets each test with the shared work area and
// a world, and hands lists of bodies, joints and contact records to one solver object. A test
// either takes a whole step through runSolver, or calls setup, computeUnconstrainedVelocities,
// computeJacobianArray and computeConstrainedVelocities itself, in that order, to look at the
// state between the phases. The derived budget fixture fills the same lists with enough
// constraints to reach the limit of the work area.
class SolverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The work area is a process-wide buffer that solver setup draws on, so it has to exist
        // before a test sets up a step. Without it setup stops the program, as the last budget
        // test shows.
        SSolverInstance::InitSDM();
        world = WorldCreate();
    }

    void TearDown() override
    {
        // contact() makes these records with new and lists them in contactRecords, so the fixture
        // owns them and deletes them here. A test must not delete a record itself.
        for (dxJointContact* contact : contactRecords) {
            delete contact;
        }
        WorldDestroy(world);
        SSolverInstance::ClearSDM();
    }

    // A unit cube of the given mass, awake, at rest at the position.
    dxBody* box(float mass, float x, float y, float z)
    {
        dxBody* body = BodyCreate(world);
        Mass m;
        MassSetBoxTotal(&m, mass, 1, 1, 1);
        BodySetMass(body, &m);
        BodySetPosition(body, x, y, z);
        BodyEnable(body);
        return body;
    }

    // A contact record as the contact rules leave it: attached, reversed when only b2 was given.
    dxJointContact* contact(dxBody* b1, dxBody* b2, const float* position, const float* normal, float depth,
                            u32 mode = kContactPyramid1 | kContactPyramid2, float mu = 0.5f)
    {
        dxJointContact* record = new dxJointContact();
        contactRecords.push_back(record);
        // A record with one body keeps that body in link[0] and null in link[1], whichever
        // argument it came in. The reverse flag remembers the exchange, so that the normal is read
        // the other way round: the "reversed" case of ContactTargets passes a downward normal and
        // still expects an upward push.
        if (b1 == nullptr) {
            record->flags |= kJointReverse;
            b1 = b2;
            b2 = nullptr;
        }
        record->flags |= kJointInGroup;
        record->link[0].body = b1;
        record->link[1].body = b2;
        // Position and normal are copied by value, so tests can pass arrays that live on their own
        // stack.
        for (int j = 0; j < 3; ++j) {
            record->contact.geom.position[j] = position[j];
            record->contact.geom.normal[j] = normal[j];
        }
        record->contact.geom.depth = depth;
        record->contact.surface.mode = mode;
        record->contact.surface.mu = mu;
        return record;
    }

    // A body's place in the list becomes its solver index. The tests rely on this when they
    // compare body1, body2 and tag with 0 and 1, so the order of the braces in a call matters.
    void setup(SSolverInstance* solver, std::vector<dxBody*> bodies, std::vector<dxJoint*> joints,
               std::vector<dxJointContact*> contacts, float dt = 1.0f / 40.0f)
    {
        solver->setup(world, bodies.data(), static_cast<int>(bodies.size()), joints.data(),
                      static_cast<int>(joints.size()), contacts.data(), static_cast<int>(contacts.size()), dt);
    }

    // Runs on the fixture's own solver rather than a local one, so rows, lambda and the counts can
    // still be read after the step.
    void step(std::vector<dxBody*> bodies, std::vector<dxJoint*> joints, std::vector<dxJointContact*> contacts,
              float dt = 1.0f / 40.0f)
    {
        setup(&solver, bodies, joints, contacts, dt);
        solver.runSolver();
    }

    dxWorld* world = nullptr;
    SSolverInstance solver;
    std::vector<dxJointContact*> contactRecords;
};

const float kUp[3] = {0, 1, 0};

TEST_F(SolverTest, TheWorkAreaIsAlignedAndSharedUntilCleared)
{
    ASSERT_NE(gSolverWorkArea, nullptr);
    // Work area and rows both start on a 128-byte boundary, while the inverse masses need 16
    // bytes. A change to the layout of the work area has to keep all of these.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gSolverWorkArea) % 128, 0u);
    EXPECT_EQ(gSolverMemorySize, 262144);
    dxBody* body = box(1, 0, 0, 0);
    step({body}, {}, {});
    EXPECT_EQ(solver.workArea, gSolverWorkArea);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(solver.rows) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(solver.invMass) % 16, 0u);

    // TearDown clears the area a second time after this, so ClearSDM has to accept an area that is
    // already gone.
    SSolverInstance::ClearSDM();
    EXPECT_EQ(gSolverWorkArea, nullptr);
    // The statement of a death test runs in a child process, so the altered gSolverMemorySize does
    // not reach later tests. 0x7FFFFFF0 is the 2147483632 of the message.
    EXPECT_DEATH(
        {
            gSolverMemorySize = 0x7FFFFFF0;
            SSolverInstance::InitSDM();
        },
        "Fatal error: InitSolver - Out of memory allocating 2147483632 bytes\\.");
}

TEST_F(SolverTest, UnconstrainedMotionTakesGravityForcesAndTheGyroscopicTorque)
{
    WorldSetGravity(world, 0, -32, 0);
    dxBody* falling = box(2, 0, 10, 0);
    BodySetGravityScale(falling, 0.5f);
    BodyAddExternalForce(falling, 2, 0, 0);
    // The lambda captures nothing, since it is passed as a plain callback. It reports the step
    // length through the notify context, which is set below to point at seenDt. Its force of 4 is
    // added to gravity and the external force, not put in their place.
    BodySetDerivativeCallback(falling, [](void* context, float* force, float* torque, float dt) {
        *static_cast<float*>(context) = dt;
        force[0] = 0;
        force[1] = 4;
        force[2] = 0;
        torque[0] = 0;
        torque[1] = 0;
        torque[2] = 0;
    });
    float seenDt = 0.0f;
    BodySetNotifyContext(falling, &seenDt);

    // Inertia (1, 2, 3) spinning about (1, 1, 0): the gyroscopic torque is w x Iw = (0, 0, 1).
    dxBody* spinning = BodyCreate(world);
    Mass m;
    // The centre of mass is at the origin and the products of inertia are zero, which leaves (1,
    // 2, 3) on the diagonal and lets the expected spin be worked out one axis at a time.
    MassSetParameters(&m, 1, 0, 0, 0, 1, 2, 3, 0, 0, 0);
    BodySetMass(spinning, &m);
    BodySetGravityScale(spinning, 0.0f);
    BodyEnable(spinning);
    BodySetAngularVel(spinning, 1, 1, 0);

    step({falling, spinning}, {}, {}, 0.1f);
    EXPECT_FLOAT_EQ(seenDt, 0.1f);
    // Along x, force 2 on mass 2 for 0.1 s gives 0.1. Along y, half of gravity gives -16 * 0.1 =
    // -1.6 and the callback's 4 / 2 * 0.1 adds 0.2.
    EXPECT_TRUE(near3(BodyGetLinearVel(falling), 0.1f, -1.6f + 0.2f, 0));
    // The position moves with the new velocity, not the old one: 0.1 * 0.1 = 0.01 along x and -1.4
    // * 0.1 = -0.14 along y. Integrating with the velocity from before the step would leave the
    // body where it was.
    EXPECT_TRUE(near3(BodyGetPosition(falling), 0.01f, 10 - 0.14f, 0));
    EXPECT_TRUE(near3(falling->lastPosition, 0, 10, 0, 0));
    // An external force stays on the body for later steps, whereas the accumulated force and
    // torque are emptied once the step has used them.
    EXPECT_TRUE(near3(falling->externalForce, 2, 0, 0, 0));
    EXPECT_TRUE(near3(falling->force, 0, 0, 0, 0));
    EXPECT_EQ(falling->tag, 0);
    EXPECT_EQ(spinning->tag, 1);
    // The gyroscopic torque is subtracted: -1 * 0.1 / 3 about z, where the inertia is 3.
    EXPECT_TRUE(near3(BodyGetAngularVel(spinning), 1, 1, -0.1f / 3));
    EXPECT_TRUE(near3(spinning->lastAngularVel, 1, 1, 0, 0));
    EXPECT_TRUE(near3(spinning->torque, 0, 0, 0, 0));
}

TEST_F(SolverTest, ABoxOnStaticGroundGetsThreeOneBodyRowsPerContactWithBoundedFriction)
{
    WorldSetGravity(world, 0, -32, 0);
    dxBody* body = box(1, 0, 0.5f, 0);
    BodySetLinearVel(body, 3, 0, 1);
    std::vector<dxJointContact*> corners;
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the side in x and the upper half of the range picks the side in z,
        // which gives the four bottom corners of the cube.
        const float corner[3] = {i % 2 == 0 ? -0.5f : 0.5f, 0.0f, i < 2 ? -0.5f : 0.5f};
        corners.push_back(contact(body, nullptr, corner, kUp, 0.01f));
    }
    step({body}, {}, corners);

    ASSERT_EQ(solver.rowCount, 12);
    EXPECT_EQ(solver.constraintCount, 4);
    EXPECT_EQ(solver.constraintInfo[3].type, 5);
    EXPECT_EQ(solver.constraintInfo[3].size, static_cast<s32>(sizeof(dxJointContact)));
    // The twelve rows share the pair (0, -1), so the first row carries the length of the whole run
    // and the others hold 0. An index of -1 stands for the static world.
    EXPECT_EQ(solver.rows[0].runLength, 12);
    int binding = 0;
    for (int r = 0; r < 12; ++r) {
        const SSolverRow& row = solver.rows[r];
        EXPECT_EQ(row.body1, 0);
        EXPECT_EQ(row.body2, -1);
        if (r > 0) {
            EXPECT_EQ(row.runLength, 0);
        }
        if (r % 3 == 0) {
            EXPECT_EQ(row.frictionRef, -1);
            EXPECT_GE(solver.lambda[r], 0.0f);
            continue;
        }
        // Rows come in threes, the normal row first and two friction rows after it. Each friction
        // row names its normal row: rows 7 and 8 both refer to row 6.
        EXPECT_EQ(row.frictionRef, r - r % 3);
        const float bound = 0.5f * solver.lambda[r - r % 3];
        // Friction is bounded by mu, 0.5 here, times the multiplier of its own normal row. The
        // small factor leaves room for rounding.
        EXPECT_LE(fabsf(solver.lambda[r]), bound * (1 + 1e-6f)) << r;
        binding += fabsf(solver.lambda[r]) > bound * 0.999f ? 1 : 0;
    }
    // At least one friction row has to sit on its bound. If none did, the bound checks above would
    // pass without the clamp having been put to work.
    EXPECT_GT(binding, 0);
    // The stored multipliers are the contact's, in row order.
    EXPECT_EQ(corners[2]->force[1], solver.lambda[7]);
    // The box slides on, slower, and does not sink.
    EXPECT_GT(BodyGetLinearVel(body)[0], 0.0f);
    EXPECT_LT(BodyGetLinearVel(body)[0], 3.0f);
    EXPECT_GE(BodyGetLinearVel(body)[1], -0.01f);
}

TEST_F(SolverTest, ContactTargets)
{
    // With an ERP of 0.5 and steps of 1/40 s, each foot of depth past the allowance asks for 0.5 *
    // 40 = 20 ft/s. The first case gives (0.54 - 0.04) * 20 = 10.
    WorldSetERP(world, 0.5f);
    WorldSetCFM(world, 0.0f);
    struct Case {
        const char* name;
        float depth;
        float approach;
        u32 mode;
        float value;
        bool reversed;
        float separation;
    };
    // The capped case would ask for 2.0 * 20 = 40 and gets 30. Bounce and depth are not added up:
    // the larger target wins, so 0.5 * 4 = 2 against 0.2 * 20 = 4 gives 4. A soft ERP of 0.1
    // replaces the world's, giving 0.5 * 0.1 * 40 = 2. A soft CFM of 0.025 adds 0.025 * 40 = 1 to
    // the row's inverse mass of 1, which halves 10 to 5.
    const Case cases[] = {
        {"deep", 0.54f, 0, 0, 0, false, 10.0f},
        {"capped", 2.04f, 0, 0, 0, false, 30.0f},
        {"within the allowance", 0.03f, 0, 0, 0, false, 0.0f},
        {"bounce", 0.0f, -4, kContactBounce, 0, false, 2.0f},
        {"bounce plus depth", 0.24f, -4, kContactBounce, 0, false, 4.0f},
        {"too slow to bounce", 0.0f, -0.5f, kContactBounce, 0, false, 0.0f},
        {"soft ERP", 0.54f, 0, kContactSoftERP, 0.1f, false, 2.0f},
        {"soft CFM", 0.54f, 0, kContactSoftCFM, 0.025f, false, 5.0f},
        {"reversed", 0.54f, 0, 0, 0, true, 10.0f},
    };
    for (const Case& c : cases) {
        dxBody* body = box(1, 0, 0.5f, 0);
        BodySetLinearVel(body, 0, c.approach, 0);
        const float below[3] = {0, 0, 0};
        const float down[3] = {0, -1, 0};
        dxJointContact* record =
            c.reversed ? contact(nullptr, body, below, down, c.depth, c.mode) : contact(body, nullptr, below, kUp, c.depth, c.mode);
        record->contact.surface.bounce = 0.5f;
        record->contact.surface.bounceVel = 1.0f;
        // The same value goes into both soft fields, and the mode bits of the case decide whether
        // either is used.
        record->contact.surface.softERP = c.value;
        record->contact.surface.softCFM = c.value;
        step({body}, {}, {record});
        EXPECT_NEAR(BodyGetLinearVel(body)[1], c.separation, 1e-4f) << c.name;
        // The contact lies straight below the centre, so the normal has no lever arm and must not
        // cause any spin.
        EXPECT_TRUE(near3(BodyGetAngularVel(body), 0, 0, 0)) << c.name;
    }
}

TEST_F(SolverTest, FrictionFollowsTheGivenDirectionAndSurfaceMotion)
{
    WorldSetCFM(world, 0.0f);
    dxBody* body = box(1, 0, 0.5f, 0);
    const float below[3] = {0, 0, 0};
    // Unlimited friction along z, a moving surface along it; the second direction is x.
    dxJointContact* record =
        contact(body, nullptr, below, kUp, 0.0f, kContactFDir1 | kContactMotion1 | kContactFriction2, 1e30f);
    record->contact.fdir1 = CVector(0, 0, 1);
    record->contact.surface.motion1 = 2.0f;
    record->contact.surface.mu2 = 0.0f;
    // The downward speed gives the normal row something to stop. Friction limits scale with the
    // normal multiplier, so without this load even a huge mu would give no friction.
    BodySetLinearVel(body, 1, -1, 0);
    step({body}, {}, {record});
    // Pre-scaled by its inverse diagonal, the row still points along z.
    EXPECT_TRUE(near3(solver.rows[1].J1linear, 0, 0, solver.rows[1].J1linear[2], 0));
    EXPECT_GT(solver.rows[1].J1linear[2], 0.0f);
    // Without a mu2 the x direction is frictionless and keeps its speed.
    EXPECT_NEAR(BodyGetLinearVel(body)[0], 1.0f, 1e-5f);
    // The sign alone is checked, because friction at the lowest point also turns the box and part
    // of the surface's speed goes into spin.
    EXPECT_GT(BodyGetLinearVel(body)[2], 0.0f);
}

TEST_F(SolverTest, JointRowsAreSwappedSoBodyOneHasTheSmallerIndexAndRunsFollowBodyPairs)
{
    dxBody* low = box(1, 0, 0, 0);
    dxBody* high = box(1, 2, 0, 0);
    SFixtureJoint* first = createFixtureJoint(world);
    SFixtureJoint* second = createFixtureJoint(world);
    // Both joints are attached with the body of the larger index first, which forces the solver to
    // exchange the two halves of their rows.
    JointAttach(first, high, low);
    JointAttach(second, high, low);
    // Three rows here and six in the second joint show that a run is made up of rows and may cross
    // from one joint to the next: rows 0 to 8 form one run of 9.
    first->rows = 3;
    const float here[3] = {1, 0, 0};
    const float left[3] = {-1, 0, 0};
    dxJointContact* touch = contact(low, high, here, left, 0.0f);
    setup(&solver, {low, high}, {first, second}, {touch});
    solver.computeUnconstrainedVelocities();
    solver.computeJacobianArray(0, solver.constraintCount);

    ASSERT_EQ(solver.rowCount, 3 + 6 + 3);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(solver.rows[r].body1, 0) << r;
        EXPECT_EQ(solver.rows[r].body2, 1) << r;
    }
    // Row 0 held high (+1) against low (-1); swapped, body 1's half is low's.
    EXPECT_LT(solver.rows[0].J1linear[0], 0.0f);
    EXPECT_GT(solver.rows[0].J2linear[0], 0.0f);
    EXPECT_EQ(solver.rows[0].runLength, 9);
    EXPECT_EQ(solver.rows[5].runLength, 0);
    // The contact's rows join the same pair but start a run of their own.
    EXPECT_EQ(solver.rows[9].runLength, 3);
    EXPECT_EQ(solver.rows[9].body1, 0);
}

TEST_F(SolverTest, AZeroRowJointIsSkippedAndKeepsItsMultipliers)
{
    dxBody* a = box(1, 0, 0, 0);
    dxBody* b = box(1, 1, 0, 0);
    SFixtureJoint* idle = createFixtureJoint(world);
    SFixtureJoint* active = createFixtureJoint(world);
    JointAttach(idle, a, b);
    JointAttach(active, a, b);
    idle->rows = 0;
    // Distinct values from 1 to 6 would expose multipliers that were cleared, scaled or written
    // back from another joint's rows.
    for (int k = 0; k < 6; ++k) {
        idle->force[k] = static_cast<float>(k + 1);
    }
    // A target other than zero gives the second joint work to do, so its stored multiplier cannot
    // stay at zero.
    active->targets[0] = 1.0f;
    step({a, b}, {idle, active}, {});
    EXPECT_EQ(solver.constraintCount, 1);
    EXPECT_EQ(solver.rowCount, 6);
    EXPECT_EQ(solver.constraint(0), active);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(idle->force[k], static_cast<float>(k + 1));
    }
    EXPECT_NE(active->force[0], 0.0f);
}

TEST_F(SolverTest, StoredMultipliersStartTheNextStep)
{
    WorldSetGravity(world, 0, -32, 0);
    WorldSetCFM(world, 0.0f);
    dxBody* body = box(1, 0, 0.5f, 0);
    const float below[3] = {0, 0, 0};
    dxJointContact* resting = contact(body, nullptr, below, kUp, 0.02f);
    step({body}, {}, {resting});
    // One step of gravity adds 32 / 40 = 0.8 ft/s downward, and with mass 1 the impulse that stops
    // it is 0.8 as well. The depth of 0.02 is within the allowance and adds nothing.
    EXPECT_NEAR(resting->force[0], 0.8f, 1e-4f);
    EXPECT_NEAR(BodyGetLinearVel(body)[1], 0.0f, 1e-6f);

    // Before any sweep of the next step, the warm start already holds the box up.
    setup(&solver, {body}, {}, {resting});
    solver.computeUnconstrainedVelocities();
    solver.computeJacobianArray(0, solver.constraintCount);
    EXPECT_NEAR(solver.unconstrainedVelocities[1], -0.8f, 1e-5f);
    // The contact's multiplier is taken over in full: its correction of +0.8 cancels the -0.8 of
    // gravity before a sweep has run.
    EXPECT_NEAR(solver.unconstrainedVelocities[1] + solver.velocityCorrections[1], 0.0f, 1e-5f);
    solver.computeConstrainedVelocities(0, solver.rowCount);
    EXPECT_NEAR(solver.lambda[0], 0.8f, 1e-5f);

    // A joint starts from half of what it stored.
    dxBody* other = box(1, 3, 0, 0);
    SFixtureJoint* joint = createFixtureJoint(world);
    JointAttach(joint, other, nullptr);
    for (int k = 0; k < 6; ++k) {
        joint->force[k] = 2.0f;
    }
    setup(&solver, {other}, {joint}, {});
    solver.computeUnconstrainedVelocities();
    solver.computeJacobianArray(0, solver.constraintCount);
    // The stored 2 comes back as 1, whereas the contact above kept its whole 0.8.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(solver.lambda[k], 1.0f);
    }
    EXPECT_NE(solver.velocityCorrections[0], 0.0f);
}

TEST_F(SolverTest, StepBodiesSnapsClampsAndIntegrates)
{
    dxBody* fast = box(1, 0, 0, 0);
    // These values pass different limits. A linear component of 0.005 is snapped to 0 and 2000 is
    // cut to 1000, axis by axis, so -3 is untouched. The spin (12, 16) has length 20 and is scaled
    // down as a vector, which keeps its direction (0.6, 0.8).
    fast->linearVel[0] = 0.005f;
    fast->linearVel[1] = 2000.0f;
    fast->linearVel[2] = -3.0f;
    fast->angularVel[0] = 12.0f;
    fast->angularVel[1] = 16.0f;
    fast->angularVel[2] = 0.0005f;
    dxBody* slow = box(1, 0, 0, 0);
    BodySetLinearVel(slow, 1, 0, 0);
    BodySetTimeFactor(slow, 0.5f);
    dxBody* turning = box(1, 0, 0, 0);
    BodySetAngularVel(turning, 0, 0, 3.1415927f);
    step({fast, slow, turning}, {}, {}, 0.1f);

    EXPECT_TRUE(near3(BodyGetLinearVel(fast), 0, 1000, -3, 0));
    EXPECT_NEAR(sqrtf(dDOT(fast->angularVel, fast->angularVel)), 15.707964f, 1e-4f);
    EXPECT_TRUE(near3(BodyGetAngularVel(fast), 15.707964f * 0.6f, 15.707964f * 0.8f, 0));
    // The time factor shortens the move, not the velocity.
    EXPECT_TRUE(near3(BodyGetPosition(slow), 0.05f, 0, 0));
    EXPECT_TRUE(near3(BodyGetLinearVel(slow), 1, 0, 0));
    // One explicit step of dq = 1/2 (0, w) q, renormalised: (1, 0, 0, h pi / 2) turns by 2 atan(h pi / 2).
    const float angle = 2.0f * atanf(0.1f * 3.1415927f / 2.0f);
    const float* R = BodyGetRotation(turning);
    EXPECT_NEAR(R[0], cosf(angle), 1e-6f);
    EXPECT_NEAR(R[4], sinf(angle), 1e-6f);
    // dDOT covers three components, so the square of the fourth is added by hand to get the full
    // length of the quaternion.
    EXPECT_NEAR(dDOT(turning->orientation, turning->orientation) + turning->orientation[3] * turning->orientation[3],
                1.0f, 1e-6f);
}

TEST_F(SolverTest, AnImmovableBodyIsNeverMoved)
{
    WorldSetGravity(world, 0, -32, 0);
    WorldSetCFM(world, 0.0f);
    dxBody* ground = box(1, 0, 0, 0);
    // A body with zero mass properties serves as an immovable one. It still takes a place in the
    // body list, unlike the null body of a static contact.
    Mass none;
    MassSetZero(&none);
    BodySetMass(ground, &none);
    dxBody* crate = box(1, 0, 1, 0);
    const float between[3] = {0, 0.5f, 0};
    dxJointContact* pushing = contact(crate, ground, between, kUp, 0.5f);
    // Alone against the static world with no give at all, the row can move nothing.
    const float under[3] = {0, -0.5f, 0};
    dxJointContact* stuck = contact(ground, nullptr, under, kUp, 0.5f, kContactSoftCFM);
    step({ground, crate}, {}, {pushing, stuck});

    EXPECT_TRUE(near3(BodyGetPosition(ground), 0, 0, 0, 0));
    EXPECT_TRUE(near3(BodyGetLinearVel(ground), 0, 0, 0, 0));
    EXPECT_TRUE(near3(BodyGetAngularVel(ground), 0, 0, 0, 0));
    EXPECT_GT(BodyGetLinearVel(crate)[1], 0.0f);
    for (int r = 0; r < solver.rowCount; ++r) {
        // For the stuck contact neither side has inverse mass and no CFM is added, so the row's
        // diagonal is zero. A plain division by it would show up here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(solver.lambda[r])) << r;
    }
    EXPECT_TRUE(std::isfinite(stuck->force[0]));
}

// 100 bodies in a row, 400 contact records between neighbours and joints of six rows each.
class SolverBudgetTest : public SolverTest {
protected:
    void build(int jointCount)
    {
        for (int i = 0; i < 100; ++i) {
            bodies.push_back(box(1, static_cast<float>(i), 0, 0));
        }
        for (int i = 0; i < jointCount; ++i) {
            SFixtureJoint* joint = createFixtureJoint(world);
            // Joint i links body i to the next one. The wrap to body 0 comes into play from 100
            // joints on, more than either size used here.
            JointAttach(joint, bodies[i % 100], bodies[(i + 1) % 100]);
            joints.push_back(joint);
        }
        const float left[3] = {-1, 0, 0};
        for (int i = 0; i < 400; ++i) {
            // The 400 records go round the 99 neighbouring pairs about four times, each halfway
            // between its two bodies.
            const float at[3] = {static_cast<float>(i % 99) + 0.5f, 0, 0};
            contacts.push_back(contact(bodies[i % 99 + 1], bodies[i % 99], at, left, 0.05f));
        }
    }

    std::vector<dxBody*> bodies;
    std::vector<dxJoint*> joints;
    std::vector<dxJointContact*> contacts;
};

TEST_F(SolverBudgetTest, EightyJointsFitTheBudgetAndRun)
{
    build(80);
    // This stays 8080 bytes below the budget of 262144. The figure depends on the sizes of the
    // solver's structures, so a change to those means working out the expected numbers and
    // messages again.
    EXPECT_EQ(SSolverInstance::computeRequiredSize(100, 80, 400), 254064);
    step(bodies, joints, contacts);
    EXPECT_EQ(solver.size, 254064);
    EXPECT_EQ(solver.rowCount, 80 * 6 + 400 * 3);
    for (const dxBody* body : bodies) {
        EXPECT_TRUE(std::isfinite(body->linearVel[0]) && std::isfinite(body->angularVel[2]));
    }
}

TEST_F(SolverBudgetTest, NinetyJointsStopWithTheBudgetMessage)
{
    build(90);
    // Ten joints more cost 8960 bytes, 896 for each, which is enough to pass the budget.
    EXPECT_EQ(SSolverInstance::computeRequiredSize(100, 90, 400), 263024);
    EXPECT_DEATH(setup(&solver, bodies, joints, contacts),
                 "SSolverInstance::setup - Out of memory allocating 263024 bytes. Available:262144 "
                 "nb=100,nj=90,nc=400.  May need to bump this up.");
}

TEST_F(SolverBudgetTest, NoWorkAreaStopsWithTheOtherMessage)
{
    build(80);
    // The size of this scene would fit, so the stop comes from the missing area alone, and its
    // message names no available amount.
    SSolverInstance::ClearSDM();
    EXPECT_EQ(gSolverWorkArea, nullptr);
    EXPECT_DEATH(setup(&solver, bodies, joints, contacts),
                 "SSolverInstance::setup - Out of memory allocating 254064 bytes.  nb=100,nj=80,nc=400");
}

}  // namespace
