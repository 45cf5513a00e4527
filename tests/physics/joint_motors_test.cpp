// Universal, hinge-2, angular-motor and linear-motor joints: creation values, parameter routing,
// angles and positions read back, the rows each kind announces and writes, and whole steps of
// motor-driven and jointed bodies.
#include "physics/body.h"
#include "physics/joint_motors.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include "physics_test_support.h"
#include "tests/support/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kHalfPi = 1.5707964f;

// The axis must have unit length, or the quaternion would not be a rotation. As the matrix comes
// from these arguments alone, each call replaces the body's earlier orientation, and turns made by
// successive calls do not add up.
void rotateAbout(dxBody* body, float x, float y, float z, float angle)
{
    const float s = sinf(0.5f * angle);
    const float q[4] = {cosf(0.5f * angle), s * x, s * y, s * z};
    float R[12] = {};
    dQtoR(q, R);
    BodySetRotation(body, R);
}

// This is more than a query: getInfo1 also refreshes the limit state in the joint's limit motors,
// which several tests read straight after calling it. The -1 start values keep a getInfo1 that
// writes nothing from passing as a count of 0.
int rowsOf(dxJoint* joint)
{
    dxJoint::Info1 info = {-1, -1};
    joint->vtable->getInfo1(joint, &info);
    return info.rows;
}

class JointMotorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        WorldSetERP(world, 0.5f);
        a = BodyCreate(world);
        b = BodyCreate(world);
    }
    void TearDown() override { WorldDestroy(world); }

    dxWorld* world = nullptr;
    dxBody* a = nullptr;
    dxBody* b = nullptr;
};

TEST_F(JointMotorsTest, TypeRecordsAndCreationValues)
{
    struct SCase {
        dxJoint* (*create)(dxWorld*, dxJointGroup*);
        int type;
        u32 flags;
    };
    // The hinge-2 is the one kind here that starts with a flag, kJointTwoBodies; a later test
    // checks that it announces no rows without a second body.
    const SCase cases[] = {
        {JointCreateUniversal, 6, 0},
        {JointCreateHinge2, 7, kJointTwoBodies},
        {JointCreateAMotor, 9, 0},
        {JointCreateLMotor, 10, 0},
    };
    for (const SCase& c : cases) {
        dxJoint* const joint = c.create(world, nullptr);
        EXPECT_EQ(JointGetType(joint), c.type);
        EXPECT_EQ(joint->flags, c.flags) << c.type;
    }
    const dxJointUniversal* const universal = static_cast<dxJointUniversal*>(JointCreateUniversal(world, nullptr));
    EXPECT_TRUE(near3(universal->axis1, 1, 0, 0));
    EXPECT_TRUE(near3(universal->axis2, 0, 1, 0));
    const dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(JointCreateHinge2(world, nullptr));
    // The suspension starts with the world's ERP and cfm, so SetUp must change the ERP before the
    // joint is created for 0.5 to show up here.
    EXPECT_EQ(hinge2->suspensionERP, 0.5f);
    EXPECT_EQ(hinge2->suspensionCFM, world->cfm);
    EXPECT_TRUE(near3(hinge2->steerRef2, 0, 1, 0));
    // Motors start with no axes: they write nothing until set up.
    EXPECT_EQ(rowsOf(JointCreateAMotor(world, nullptr)), 0);
    EXPECT_EQ(rowsOf(JointCreateLMotor(world, nullptr)), 0);
}

TEST_F(JointMotorsTest, ParametersReachTheAxisTheNumberNames)
{
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(JointCreateAMotor(world, nullptr));
    // The parameter number has two parts: the low byte picks the value and the part above it picks
    // the axis. 0x201 is value 1, the high stop, of axis index 2, and 0x102 further down is value
    // 2, the velocity, of axis index 1.
    JointSetAMotorParam(amotor, 0x201, 0.5f);
    EXPECT_EQ(amotor->limitMotor[2].hiStop, 0.5f);
    JointSetAMotorParam(amotor, 0x301, 0.25f);
    EXPECT_EQ(amotor->limitMotor[2].hiStop, 0.25f) << "axes past the third clamp to it";
    // In two's complement -0xff ends in the byte 0x01, so it still names the high stop, while its
    // negative upper part is brought up to axis 0.
    JointSetAMotorParam(amotor, -0xff, 0.75f);
    EXPECT_EQ(amotor->limitMotor[0].hiStop, 0.75f) << "a negative number goes to the first axis, by its low byte";
    EXPECT_EQ(amotor->limitMotor[1].hiStop, std::numeric_limits<float>::infinity()) << "untouched";

    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(JointCreateLMotor(world, nullptr));
    JointSetLMotorParam(lmotor, 0x102, 3.0f);
    EXPECT_EQ(lmotor->limitMotor[1].velocity, 3.0f);

    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(JointCreateUniversal(world, nullptr));
    JointSetUniversalParam(universal, 0x105, 0.4f);
    EXPECT_EQ(universal->limitMotor2.bounce, 0.4f);
    EXPECT_EQ(universal->limitMotor1.bounce, 0.0f);
    // The universal joint does not clamp as the angular motor does: an axis part of 2 matches
    // neither of its axes, so the call changes nothing and both bounce values keep what they had.
    JointSetUniversalParam(universal, 0x205, 0.9f);
    EXPECT_EQ(universal->limitMotor1.bounce, 0.0f);
    EXPECT_EQ(universal->limitMotor2.bounce, 0.4f);
    JointSetUniversalParam(universal, kJointParamMaxForce, 2.0f);
    EXPECT_EQ(universal->limitMotor1.maxForce, 2.0f);
}

TEST_F(JointMotorsTest, AngularMotorAxisCountsAndAngleIndexClamp)
{
    struct SCase {
        int mode;
        int count;
        int expected;
    };
    // Euler mode needs three axes, so it turns any requested count into 3. User mode takes the
    // count but holds it within 0 to 3, as -1 and 7 show.
    const SCase cases[] = {
        {kAMotorEuler, 2, 3}, {kAMotorUser, 2, 2}, {kAMotorUser, -1, 0}, {kAMotorUser, 7, 3},
    };
    for (const SCase& c : cases) {
        dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(JointCreateAMotor(world, nullptr));
        JointSetAMotorMode(amotor, c.mode);
        JointSetAMotorNumAxes(amotor, c.count);
        EXPECT_EQ(amotor->axisCount, c.expected) << "mode " << c.mode << ", count " << c.count;
    }
    dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(JointCreateAMotor(world, nullptr));
    // The angle is written directly into the joint, since the getter returns the stored value and
    // computes nothing. Index 3 is clamped to the last axis.
    amotor->angle[2] = 1.25f;
    EXPECT_EQ(JointGetAMotorAngle(amotor, 3), 1.25f);
}

TEST_F(JointMotorsTest, MotorAxesAreStoredInTheFrameTheyName)
{
    rotateAbout(a, 0, 0, 1, kHalfPi);
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(JointCreateLMotor(world, nullptr));
    JointAttach(lmotor, a, nullptr);
    // The axis index 5 is clamped to 2, which is where the checks below look.
    JointSetLMotorAxis(lmotor, 5, 2, 0, 3, 0);
    EXPECT_EQ(lmotor->rel[2], 1) << "no second body: its frame becomes the first's";
    EXPECT_TRUE(near3(lmotor->axis[2], 1, 0, 0)) << "world +y is the turned body's +x, normalised";
    // Frame 0 is the world, so the direction is not rotated and is just scaled to unit length.
    JointSetLMotorAxis(lmotor, 0, 0, 0, 0, 2);
    EXPECT_TRUE(near3(lmotor->axis[0], 0, 0, 1));
}

TEST_F(JointMotorsTest, OneBodyLinearMotorReportsItsStop)
{
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(JointCreateLMotor(world, nullptr));
    BodySetPosition(a, 1, 2, 3);
    JointAttach(lmotor, a, nullptr);
    JointSetLMotorAxis(lmotor, 0, 0, 1, 0, 0);
    JointSetLMotorParam(lmotor, kJointParamLoStop, -1.0f);
    JointSetLMotorParam(lmotor, kJointParamHiStop, 1.0f);
    JointSetLMotorNumAxes(lmotor, 1);
    // The body is at x = 1, yet the position is 0: it is measured from where the body stood when
    // the motor was set up, not from the world origin.
    EXPECT_EQ(JointGetLMotorPosition(lmotor, 0), 0.0f);
    // Inside its stops and with no motor force set, the axis has nothing to enforce and takes no
    // row.
    EXPECT_EQ(rowsOf(lmotor), 0);

    BodySetPosition(a, 6.5f, 2, 3);
    EXPECT_EQ(rowsOf(lmotor), 1);
    EXPECT_EQ(lmotor->limitMotor[0].limit, 2);
    // The body has moved 6.5 - 1 = 5.5 along the axis, which is 4.5 past the high stop at 1.
    EXPECT_NEAR(lmotor->limitMotor[0].limitError, 4.5f, 1e-5f);

    SRowStorage rows;
    lmotor->vtable->getInfo2(lmotor, &rows.info);
    EXPECT_TRUE(near3(rows.linear1, 1, 0, 0));
    EXPECT_LT(rows.rhs[0], 0.0f) << "the stop pushes back";
}

TEST_F(JointMotorsTest, TwoBodyLinearMotorMeasuresInTheSecondBodysFrame)
{
    BodySetPosition(a, 1, 0, 0);
    // The quarter turn about y separates b's axes from the world's, so a mix-up of frames would
    // give a wrong position below.
    rotateAbout(b, 0, 1, 0, kHalfPi);
    dxJointLMotor* const lmotor = static_cast<dxJointLMotor*>(JointCreateLMotor(world, nullptr));
    JointAttach(lmotor, a, b);
    JointSetLMotorAxis(lmotor, 0, 0, 1, 0, 0);
    JointSetLMotorNumAxes(lmotor, 1);
    EXPECT_NEAR(JointGetLMotorPosition(lmotor, 0), 0.0f, 1e-6f);
    // Moving both bodies together keeps the position; moving the first alone does not.
    BodySetPosition(b, 0, 5, 0);
    BodySetPosition(a, 1, 5, 0);
    EXPECT_NEAR(JointGetLMotorPosition(lmotor, 0), 0.0f, 1e-6f);
    // The offset between the bodies grows from (1, 0, 0) to (3, 0, 0), so the position is 2
    // although b stands still and turned.
    BodySetPosition(a, 3, 5, 0);
    EXPECT_NEAR(JointGetLMotorPosition(lmotor, 0), 2.0f, 1e-6f);
}

TEST_F(JointMotorsTest, UniversalAnglesAndRows)
{
    BodySetPosition(b, 0, -2, 0);
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(JointCreateUniversal(world, nullptr));
    JointAttach(universal, a, b);
    // The anchor lies halfway between the bodies, on the y axis through both centres.
    JointSetUniversalAnchor(universal, 0, -1, 0);
    JointSetUniversalAxis1(universal, 1, 0, 0);
    JointSetUniversalAxis2(universal, 0, 0, 1);
    // Three rows hold the anchor point and one keeps the axes at right angles. Stops add a row for
    // an axis when its angle has passed one.
    EXPECT_EQ(rowsOf(universal), 4);

    // The angles show through the stops: at rest both lie inside stops of 0.2.
    JointSetUniversalParam(universal, kJointParamLoStop, -0.2f);
    JointSetUniversalParam(universal, kJointParamHiStop, 0.2f);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamLoStop, -0.2f);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamHiStop, 0.2f);
    EXPECT_EQ(rowsOf(universal), 4);

    // Turning the second body 0.5 about its own axis moves the second angle only: a fifth row, at the
    // second axis's stop, which stops of 0.55 no longer reach.
    rotateAbout(b, 0, 0, 1, 0.5f);
    EXPECT_EQ(rowsOf(universal), 5);
    EXPECT_EQ(universal->limitMotor1.limit, 0);
    // The test asks that some stop was hit and not which one, so it does not fix the sign of the
    // second angle.
    EXPECT_NE(universal->limitMotor2.limit, 0);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamLoStop, -0.55f);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamHiStop, 0.55f);
    EXPECT_EQ(rowsOf(universal), 4);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamLoStop, -0.45f);
    // Stops of 0.55 free the axis and stops of 0.45 catch it, which brackets the size of the angle
    // around the expected 0.5 without reading it directly.
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamHiStop, 0.45f);
    EXPECT_EQ(rowsOf(universal), 5);

    // The stops moved beyond -pi..pi make the axis free again.
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamLoStop, -4.0f);
    JointSetUniversalParam(universal, kJointParamAxis2 + kJointParamHiStop, 4.0f);
    EXPECT_EQ(rowsOf(universal), 4);
    EXPECT_EQ(universal->limitMotor2.limit, 0);

    // Axes not at right angles are driven back to it; the point rows hold the anchor.
    rotateAbout(b, 0, 1, 0, 0.3f);
    SRowStorage rows;
    universal->vtable->getInfo2(universal, &rows.info);
    EXPECT_TRUE(near3(rows.linear1, 1, 0, 0));
    // After the turn the second axis is (sin 0.3, 0, cos 0.3), and its dot product with the first
    // axis, x, is sin 0.3. The row drives that product back to zero: -20 * 0.2955 = -5.91.
    EXPECT_NEAR(rows.rhs[3], -40.0f * 0.5f * sinf(0.3f), 1e-4f);
    EXPECT_TRUE(near3(rows.angular1 + 3 * SRowStorage::kStride, -rows.angular2[3 * SRowStorage::kStride],
                      -rows.angular2[3 * SRowStorage::kStride + 1], -rows.angular2[3 * SRowStorage::kStride + 2]));
}

TEST_F(JointMotorsTest, ReversedUniversalSetsTheOtherAxis)
{
    rotateAbout(b, 0, 0, 1, kHalfPi);
    dxJointUniversal* const universal = static_cast<dxJointUniversal*>(JointCreateUniversal(world, nullptr));
    // With an empty first argument b moves into the joint's first slot, so the caller's axis 1
    // belongs to the empty second slot and is kept in axis2, and the caller's axis 2 goes to
    // axis1.
    JointAttach(universal, nullptr, b);
    JointSetUniversalAxis1(universal, 0, 1, 0);
    EXPECT_TRUE(near3(universal->axis1, 1, 0, 0)) << "untouched";
    EXPECT_TRUE(near3(universal->axis2, 0, 1, 0)) << "no second body: stored as given";
    JointSetUniversalAxis2(universal, 0, 1, 0);
    // b is turned a quarter about z, so world +y is its own +x.
    EXPECT_TRUE(near3(universal->axis1, 1, 0, 0)) << "in the first body's frame";
}

TEST_F(JointMotorsTest, AnchoredHinge2KeepsItsAxesAndItsAlignmentRowHasNoError)
{
    BodySetPosition(b, 0, 0, 2);
    // The turn is about b's own y axis, which is its hinge axis here, so the direction of that
    // axis in the world does not change and the later checks still find it at right angles to x.
    rotateAbout(b, 0, 1, 0, 0.25f);
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(JointCreateHinge2(world, nullptr));
    JointAttach(hinge2, a, b);
    JointSetHinge2Anchor(hinge2, 0, 0, 2);
    EXPECT_TRUE(near3(hinge2->axis1, 1, 0, 0));
    EXPECT_TRUE(near3(hinge2->axis2, 0, 1, 0));
    EXPECT_EQ(rowsOf(hinge2), 4);

    SRowStorage rows;
    hinge2->vtable->getInfo2(hinge2, &rows.info);
    EXPECT_TRUE(near3(rows.linear1, 1, 0, 0)) << "suspension along the steering axis";
    EXPECT_TRUE(near3(rows.linear2, -1, 0, 0));
    EXPECT_TRUE(near3(rows.angular1 + 3 * SRowStorage::kStride, 0, 0, 1)) << "x cross y";
    // The row compares the present angle between the two axes with the one captured when the
    // anchor was set. Nothing has moved since, so the error is exactly zero.
    EXPECT_EQ(rows.rhs[3], 0.0f);
    EXPECT_EQ(rows.cfm[0], hinge2->suspensionCFM);

    // Steering the second body 0.4 about the first's x turns the angle that the steering stops see.
    hinge2->limitMotor1.loStop = -0.01f;
    hinge2->limitMotor1.hiStop = 0.01f;
    EXPECT_EQ(rowsOf(hinge2), 4) << "unsteered";
    // This replaces the earlier 0.25 turn about y, leaving a pure steering turn of 0.4. Stops of
    // 0.35 catch it and stops of 0.45 do not.
    rotateAbout(b, 1, 0, 0, 0.4f);
    struct SCase {
        float stop;
        int rows;
    };
    for (const SCase c : {SCase{0.35f, 5}, SCase{0.45f, 4}}) {
        hinge2->limitMotor1.loStop = -c.stop;
        hinge2->limitMotor1.hiStop = c.stop;
        EXPECT_EQ(rowsOf(hinge2), c.rows) << c.stop;
    }
}

TEST_F(JointMotorsTest, Hinge2WithoutBothBodiesWritesNoRows)
{
    dxJointHinge2* const hinge2 = static_cast<dxJointHinge2*>(JointCreateHinge2(world, nullptr));
    JointAttach(hinge2, a, nullptr);
    JointSetHinge2Anchor(hinge2, 1, 2, 3);
    EXPECT_TRUE(near3(hinge2->steerRef1, 1, 0, 0));
    // With no second body the anchor stays the world point as given, with no change of frame.
    EXPECT_TRUE(near3(hinge2->anchor2, 1, 2, 3));
    EXPECT_EQ(rowsOf(hinge2), 0);
}

// Euler angles of two bodies, the first axis x in the first body, the third z in the second.
TEST_F(JointMotorsTest, EulerAnglesReadBackKnownTurns)
{
    struct SCase {
        int turned;  // 0 the first body, 1 the second
        float axis[3];
        float angle;
        int index;
    };
    // A turn about x of the first body shows in angle 0 and a turn about z of the second in angle
    // 2. A turn of either body about y, the direction at right angles to both, shows in angle 1.
    const SCase cases[] = {
        {0, {1, 0, 0}, 0.3f, 0},
        {1, {0, 0, 1}, 0.7f, 2},
        {1, {0, 1, 0}, 0.4f, 1},
        {0, {0, 1, 0}, -0.4f, 1},
    };
    for (const SCase& c : cases) {
        // Both bodies go back to the identity first, because setting the axes takes the current
        // poses as the reference from which the angles are measured.
        float R[12];
        dRSetIdentity(R);
        BodySetRotation(a, R);
        BodySetRotation(b, R);
        dxJointAMotor* const amotor = static_cast<dxJointAMotor*>(JointCreateAMotor(world, nullptr));
        JointAttach(amotor, a, b);
        JointSetAMotorMode(amotor, kAMotorEuler);
        JointSetAMotorAxis(amotor, 0, 1, 1, 0, 0);
        JointSetAMotorAxis(amotor, 2, 2, 0, 0, 1);
        // The getter returns stored angles, so they must be computed again after each change of
        // pose. This first pass confirms that the reference pose reads as zero.
        JointComputeAMotorAngles(amotor);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(JointGetAMotorAngle(amotor, i), 0.0f, 1e-5f);
        }
        rotateAbout(c.turned == 0 ? a : b, c.axis[0], c.axis[1], c.axis[2], c.angle);
        JointComputeAMotorAngles(amotor);
        for (int i = 0; i < 3; ++i) {
            // Sizes are compared without sign, so the test checks which angle moved and by how
            // much but not the direction each counts as positive.
            const float expected = i == c.index ? fabsf(c.angle) : 0.0f;
            EXPECT_NEAR(fabsf(JointGetAMotorAngle(amotor, i)), expected, 1e-5f)
                << "turned body " << c.turned << " by " << c.angle << ", angle " << i;
        }
        JointDestroy(amotor);
    }
}

// Moving platforms set three global axes on each motor and attach afterwards; the angular motor in
// either mode.
TEST(JointMotorsSimulationTest, PlatformFollowsItsMotorVelocities)
{
    for (const int mode : {kAMotorUser, kAMotorEuler}) {
        CPhysicsScene scene;
        dxBody* const platform = scene.addBox(4, 0.5f, 4, 10.0f, 0, 2, 0);
        dxJoint* const lmotor = JointCreateLMotor(scene.world, nullptr);
        dxJoint* const amotor = JointCreateAMotor(scene.world, nullptr);
        JointSetAMotorMode(amotor, mode);
        JointSetLMotorNumAxes(lmotor, 3);
        JointSetAMotorNumAxes(amotor, 3);
        for (int i = 0; i < 3; ++i) {
            const float axis[3] = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
            // Frame 0 gives world axes, which can be set while no body is attached; the joints
            // receive the platform further down.
            JointSetLMotorAxis(lmotor, i, 0, axis[0], axis[1], axis[2]);
            JointSetAMotorAxis(amotor, i, 0, axis[0], axis[1], axis[2]);
            // kJointParamAxis2 times i moves the parameter number on by one axis at a time. All
            // axes get force, because an axis with a target velocity of 0 must still work to hold
            // the platform, as the y axis does against gravity.
            JointSetLMotorParam(lmotor, kJointParamMaxForce + kJointParamAxis2 * i, 1e4f);
            JointSetAMotorParam(amotor, kJointParamMaxForce + kJointParamAxis2 * i, 1e4f);
        }
        JointSetLMotorParam(lmotor, kJointParamVelocity, 1.5f);
        JointSetLMotorParam(lmotor, kJointParamAxis3 + kJointParamVelocity, -2.0f);
        JointSetAMotorParam(amotor, kJointParamAxis2 + kJointParamVelocity, 0.5f);
        JointAttach(lmotor, platform, nullptr);
        JointAttach(amotor, platform, nullptr);
        scene.run(40);
        EXPECT_TRUE(near3(platform->linearVel, 1.5f, 0.0f, -2.0f, 0.01f)) << "mode " << mode << ": gravity held off too";
        EXPECT_TRUE(near3(platform->angularVel, 0.0f, 0.5f, 0.0f, 0.01f)) << "mode " << mode;
        // Covering 1.5 units at 1.5 units per second takes one second of simulated time; the
        // tolerance of 0.1 leaves room for the start from rest.
        EXPECT_NEAR(platform->position[0], 1.5f, 0.1f) << "mode " << mode;
    }
}

TEST(JointMotorsSimulationTest, UniversalPendulumNeverGainsEnergy)
{
    CPhysicsScene scene;
    dxBody* const rod = scene.addBox(0.2f, 2.0f, 0.2f, 1.0f, 0, 4, 0);
    dxJoint* const joint = JointCreateUniversal(scene.world, nullptr);
    JointAttach(joint, rod, nullptr);
    JointSetUniversalAnchor(joint, 0, 5, 0);
    JointSetUniversalAxis1(joint, 1, 0, 0);
    JointSetUniversalAxis2(joint, 0, 0, 1);
    BodySetAngularVel(rod, 3, 0, 2);
    // The velocity matches the spin about the anchor: the rod's centre is at (0, -1, 0) from it,
    // and (3, 0, 2) cross (0, -1, 0) is (2, 0, -3). The anchor point thus starts at rest, and the
    // joint has no velocity error to correct in the first step.
    BodySetLinearVel(rod, 2, 0, -3);
    const double start = scene.energy();
    double rise = 0.0;
    for (int i = 0; i < 200; ++i) {
        scene.step();
        // The change is divided by the size of the starting energy, so its sign cannot flip the
        // comparison. Since rise starts at 0 and takes the maximum, energy lost along the way is
        // accepted and the highest gain over the run is what counts.
        rise = fmax(rise, (scene.energy() - start) / fabs(start));
    }
    EXPECT_LE(rise, 0.01);
    const float* const p = rod->position;
    // The rod's centre began 1 below the anchor at y = 5. If it is still 1 away after 200 steps,
    // the point rows have held without drifting.
    EXPECT_NEAR(sqrtf(p[0] * p[0] + (p[1] - 5) * (p[1] - 5) + p[2] * p[2]), 1.0f, 0.02f);
}

}  // namespace
