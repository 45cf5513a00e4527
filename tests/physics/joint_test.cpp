// The joint framework: attachment and its links, destruction, connection tests, limit-and-motor
// blocks, the shared anchor, axis and orientation helpers, and joint groups over two object stacks.
#include "foundation/math/vector.h"
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_group.h"
#include "physics/joint_limit_motor.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Marks a row bound as open: a row with lo at minus infinity and hi at plus infinity may push with
// any strength in both directions.
const float kInfinity = std::numeric_limits<float>::infinity();

// Every test starts with its own world holding two unattached bodies. Tests create further bodies
// and joints in that world and mostly leave them there, because TearDown destroys nothing but the
// world.
class JointTest : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        a = BodyCreate(world);
        b = BodyCreate(world);
    }
    void TearDown() override { WorldDestroy(world); }

    dxWorld* world = nullptr;
    dxBody* a = nullptr;
    dxBody* b = nullptr;
};

// New joints go in at the head of the world's list, so the joint made last is firstJoint and the
// older one follows it.
TEST_F(JointTest, CreationSetsTheHeadAndLinksTheWorldList)
{
    SFixtureJoint* first = createFixtureJoint(world);
    SFixtureJoint* joint = createFixtureJoint(world);
    EXPECT_EQ(world->jointCount, 2);
    EXPECT_EQ(world->firstJoint, joint);
    EXPECT_EQ(joint->next, first);
    // prevLink holds the address of the pointer that leads to this joint, here the newer joint's
    // next field. Removal can write through it without treating the list head as a special case.
    EXPECT_EQ(first->prevLink, &joint->next);
    EXPECT_EQ(joint->world, world);
    EXPECT_EQ(joint->flags, 0u);
    // Both fields start at -1 on the joint, whatever ERP and CFM the world has.
    EXPECT_EQ(joint->erp, -1.0f);
    EXPECT_EQ(joint->cfm, -1.0f);
    // Each of the two links points back at its joint, so code that walks a body's list of links
    // can get from a link to the joint.
    EXPECT_EQ(joint->link[0].joint, joint);
    EXPECT_EQ(joint->link[1].joint, joint);
    EXPECT_EQ(joint->rows, 6);
    EXPECT_EQ(JointGetType(joint), 1);
    EXPECT_EQ(JointGetSizeInBytes(joint), static_cast<int>(sizeof(SFixtureJoint)));
    EXPECT_EQ(JointGetSizeInBytes(first), JointGetSizeInBytes(joint));
    // The joint's own address stands in as an actor. The pointer is only compared, not followed,
    // so any distinct address would do.
    JointSetActor(joint, reinterpret_cast<CActor*>(joint));
    EXPECT_EQ(joint->actor, reinterpret_cast<CActor*>(joint));

    // Destroying the older joint takes it off the tail, so the remaining joint must end the list
    // with a null next.
    JointDestroy(first);
    EXPECT_EQ(world->jointCount, 1);
    EXPECT_EQ(joint->next, nullptr);
}

// A joint with a single body keeps it in link[0]. When the caller gives it as the second body, the
// two are swapped and kJointReverse records the swap.
TEST_F(JointTest, AttachingOnlyASecondBodyReversesTheJoint)
{
    dxJoint* joint = createFixtureJoint(world);
    JointAttach(joint, nullptr, b);
    EXPECT_NE(joint->flags & kJointReverse, 0u);
    EXPECT_EQ(joint->link[0].body, b);
    EXPECT_EQ(joint->link[1].body, nullptr);
    // A body's list holds the link at the opposite index: b is in link[0], so its list holds
    // link[1]. That link's body field names the other end, which is null here.
    EXPECT_EQ(b->firstJointLink, &joint->link[1]);
    EXPECT_EQ(joint->link[0].next, nullptr);
    EXPECT_EQ(jointLinkCount(b), 1);

    // Attaching again first undoes the old attachment. The reverse flag is cleared and b's old
    // link is gone, so b still counts one link instead of two.
    JointAttach(joint, a, b);
    EXPECT_EQ(joint->flags & kJointReverse, 0u);
    EXPECT_EQ(jointLinkCount(b), 1);
    EXPECT_EQ(jointLinkCount(a), 1);
    // Each body's list names the body on the far side.
    EXPECT_EQ(a->firstJointLink->body, b);
    EXPECT_EQ(b->firstJointLink->body, a);

    // Attaching to the same pair again leaves one link per list.
    JointAttach(joint, a, b);
    EXPECT_EQ(jointLinkCount(a), 1);
    EXPECT_EQ(jointLinkCount(b), 1);

    // Passing two nulls detaches the joint. The flag follows from the first body being null, so it
    // is set here although there is no body to swap. A set flag therefore does not prove that a
    // body is attached.
    JointAttach(joint, nullptr, nullptr);
    EXPECT_NE(joint->flags & kJointReverse, 0u);
    EXPECT_EQ(jointLinkCount(a), 0);
    EXPECT_EQ(jointLinkCount(b), 0);

    // Destroying an attached heap joint unthreads it from both bodies.
    dxJoint* other = createFixtureJoint(world);
    JointAttach(joint, a, b);
    // The second joint connects the same pair in the opposite order, so each body has two links
    // before the destruction. Afterwards the one left in a's list must belong to this joint.
    JointAttach(other, b, a);
    JointDestroy(joint);
    EXPECT_EQ(jointLinkCount(a), 1);
    EXPECT_EQ(jointLinkCount(b), 1);
    EXPECT_EQ(a->firstJointLink->joint, other);
}

// After an attachment both bodies share one lock state: they stay locked only if both were locked
// before. One free body is enough to unlock its partner, whichever side it is on.
TEST_F(JointTest, AttachingALockedBodyToAFreeOneUnlocksIt)
{
    struct Case {
        bool lockA;
        bool lockB;
        bool lockedAfter;
    };
    // The fields are lockA, lockB and the state expected of both bodies. The third case shows that
    // attaching does not unlock by itself, the fourth that it does not lock.
    const Case cases[] = {{true, false, false}, {false, true, false}, {true, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        // Each case needs fresh bodies, because the joint from the previous case stays attached
        // and the lock state of its bodies has been settled.
        dxBody* x = BodyCreate(world);
        dxBody* y = BodyCreate(world);
        if (c.lockA) {
            BodyLock(x);
        }
        if (c.lockB) {
            BodyLock(y);
        }
        JointAttach(createFixtureJoint(world), x, y);
        EXPECT_EQ(BodyIsLocked(x), c.lockedAfter) << c.lockA << c.lockB;
        EXPECT_EQ(BodyIsLocked(y), c.lockedAfter) << c.lockA << c.lockB;
    }
}

// The bodies form a chain: a-b and b-c by joints of type 1, c-d by a joint of type 5. A joint of
// the excluded type does not count as a connection.
TEST_F(JointTest, AreConnectedExcludingLooksOnlyAtDirectJointsOfOtherTypes)
{
    dxBody* c = BodyCreate(world);
    dxBody* d = BodyCreate(world);
    JointAttach(createFixtureJoint(world), a, b);
    JointAttach(createFixtureJoint(world, nullptr, 5), c, d);
    JointAttach(createFixtureJoint(world), b, c);
    struct Case {
        dxBody* x;
        dxBody* y;
        int excluded;
        int expected;
    };
    // The fields are the two bodies, the excluded type and the result. The pair a-b counts in
    // either order when 5 is excluded, but not when 1 is, and c-d behaves the other way round. The
    // pairs a-c and d-a give 0 because they are linked only through other bodies.
    const Case cases[] = {
        {a, b, 5, 1}, {b, a, 5, 1}, {a, b, 1, 0}, {c, d, 5, 0}, {c, d, 1, 1}, {a, c, 5, 0}, {d, a, 5, 0},
    };
    for (const Case& k : cases) {
        // The result is compared as the integer 1 or 0. The message prints the index of the case,
        // found from its address in the array.
        EXPECT_EQ(AreConnectedExcluding(k.x, k.y, k.excluded), k.expected)
            << (&k - cases) << ": excluding " << k.excluded;
    }
}

TEST_F(JointTest, AnchorsAndAxesAreStoredInTheBodyFrames)
{
    // Body a sits at (1, 0, 0) turned a quarter about z; b at (0, 2, 0) unturned.
    float R[12];
    // The body's x axis is sent to world y and its y axis to world -x. World y therefore reads as
    // x in the frame of body a.
    dRFrom2Axes(R, 0, 1, 0, -1, 0, 0);
    BodySetRotation(a, R);
    BodySetPosition(a, 1, 0, 0);
    BodySetPosition(b, 0, 2, 0);
    dxJoint* joint = createFixtureJoint(world);
    float anchor1[4] = {9, 9, 9, 9};
    float anchor2[4] = {9, 9, 9, 9};
    // With no body attached there is no frame to convert into: the first three elements keep their
    // 9s, while the fourth is still set to zero.
    setAnchors(joint, 1, 1, 0, anchor1, anchor2);
    EXPECT_TRUE(near3(anchor1, 9, 9, 9, 0));
    EXPECT_EQ(anchor1[3], 0.0f);
    EXPECT_EQ(anchor2[3], 0.0f);

    JointAttach(joint, a, b);
    // Relative to a the point is (1,1,0) - (1,0,0) = (0,1,0), which the quarter turn makes (1,0,0)
    // in a's frame. Relative to the unturned b it is (1,1,0) - (0,2,0) = (1,-1,0).
    setAnchors(joint, 1, 1, 0, anchor1, anchor2);
    EXPECT_TRUE(near3(anchor1, 1, 0, 0));
    EXPECT_TRUE(near3(anchor2, 1, -1, 0));
    float axis1[4] = {9, 9, 9, 9};
    float axis2[4] = {9, 9, 9, 9};
    // The direction has length 2 and is stored with length 1 in both frames. The positions of the
    // bodies play no part, since a direction is only turned.
    setAxes(joint, 0, 2, 0, axis1, axis2);
    EXPECT_TRUE(near3(axis1, 1, 0, 0));
    EXPECT_TRUE(near3(axis2, 0, 1, 0));
    EXPECT_EQ(axis1[3], 0.0f);

    // Without a second body the world point and the raw direction are kept.
    JointAttach(joint, a, nullptr);
    setAnchors(joint, 1, 1, 0, anchor1, anchor2);
    EXPECT_TRUE(near3(anchor2, 1, 1, 0, 0));
    // A null output is allowed and skipped, so axis1 keeps the value from the earlier call. The
    // second axis keeps its length of 2, because normalising does not reach the direction stored
    // for the world side.
    setAxes(joint, 0, 2, 0, nullptr, axis2);
    EXPECT_TRUE(near3(axis2, 0, 2, 0, 0));
    EXPECT_TRUE(near3(axis1, 1, 0, 0));
}

// Rows of one joint in a buffer shaped as the solver's: stride 32, per-row arrays preset.
struct SRowBuffer {
    // The presets let a test tell which entries a call wrote. The pointers in info lead into this
    // object's own arrays, so a copy of the buffer would still write into the original.
    SRowBuffer()
    {
        memset(rows, 0, sizeof(rows));
        for (int i = 0; i < 6; ++i) {
            rhs[i] = 0.0f;
            cfm[i] = 1e-5f;
            lo[i] = -kInfinity;
            hi[i] = kInfinity;
            friction[i] = -1;
        }
        info.stepsPerSecond = 40.0f;
        info.erp = 0.2f;
        // Within a row the parts start at 0 for linear1, 4 for angular1, 8 for linear2 and 12 for
        // angular2. Adding the stride of 32 moves to the same part of the next row, so angular2 of
        // row 2 begins at rows[2 * 32 + 12].
        info.linear1 = rows;
        info.angular1 = rows + 4;
        info.linear2 = rows + 8;
        info.angular2 = rows + 12;
        info.rowStride = 32;
        info.rhs = rhs;
        info.cfm = cfm;
        info.loBound = lo;
        info.hiBound = hi;
        info.frictionIndex = friction;
    }

    float rows[6 * 32];
    float rhs[6];
    float cfm[6];
    float lo[6];
    float hi[6];
    s32 friction[6];
    // Passed by address to the functions that fill rows. They see the arrays above only through
    // its pointers and rowStride.
    dxJoint::Info2 info;
};

// Three rows lock the relative rotation of two bodies. Their right sides are the vector part of
// the error quaternion scaled by 2 * stepsPerSecond * erp, which for small angles is close to the
// angle times the correction rate.
TEST_F(JointTest, FixedOrientationRowsCorrectTheSmallerErrorRotation)
{
    dxJoint* joint = createFixtureJoint(world);
    JointAttach(joint, a, b);
    // The relative orientation to hold is the identity, with w stored first, so any turn of body b
    // is entirely error.
    const float q0[4] = {1, 0, 0, 0};
    struct Case {
        float angle;
        float expectedZ;
    };
    // Body b turned about z by the angle. Past a half turn the quaternion's w is negative and the
    // correction goes the short way round.
    const Case cases[] = {{0.2f, sinf(0.1f)}, {-0.4f, sinf(-0.2f)}, {5.0f, -sinf(2.5f)}};
    for (const Case& c : cases) {
        // Writes a quaternion for a turn about z straight into the body: w is the cosine of half
        // the angle and z the sine.
        b->orientation[0] = cosf(c.angle / 2);
        b->orientation[1] = 0.0f;
        b->orientation[2] = 0.0f;
        b->orientation[3] = sinf(c.angle / 2);
        SRowBuffer buffer;
        // Starting at row 2 shows that the index is honoured: the rows written are 2, 3 and 4, and
        // the right side of row 0 must stay zero.
        setFixedOrientation(joint, &buffer.info, q0, 2);
        for (int j = 0; j < 3; ++j) {
            // Body 1 gets an identity block and body 2 its negative, so each row acts on the
            // difference of the two angular velocities about one world axis.
            EXPECT_EQ(buffer.rows[(2 + j) * 32 + 4 + j], 1.0f);
            EXPECT_EQ(buffer.rows[(2 + j) * 32 + 12 + j], -1.0f);
        }
        // The factor is 2 * 40 * 0.2 = 16. An angle of 0.2 gives 16 * sin(0.1), about 1.597. An
        // angle of 5 has w = cos(2.5), about -0.8, so the error changes sign and gives -16 *
        // sin(2.5), about -9.58.
        const float k = 2.0f * 40.0f * 0.2f;
        EXPECT_NEAR(buffer.rhs[2], 0.0f, 1e-6f);
        EXPECT_NEAR(buffer.rhs[3], 0.0f, 1e-6f);
        EXPECT_NEAR(buffer.rhs[4], k * c.expectedZ, 1e-5f) << c.angle;
        EXPECT_EQ(buffer.rhs[0], 0.0f);
    }

    // Against the static world the error is taken from the first body alone.
    JointAttach(joint, b, nullptr);
    SRowBuffer buffer;
    setFixedOrientation(joint, &buffer.info, q0, 0);
    EXPECT_EQ(buffer.rows[12], 0.0f);
    EXPECT_NEAR(buffer.rhs[2], 2.0f * 40.0f * 0.2f * sinf(2.5f), 1e-5f);
}

// A limit-and-motor block takes its ERP and CFM from the world once, in init, and then keeps its
// own copies. Its setter drops values outside a parameter's range and leaves the old value in
// place.
TEST(JointLimitMotor, SetIgnoresValuesOutOfRange)
{
    dxWorld* world = WorldCreate();
    WorldSetERP(world, 0.3f);
    WorldSetCFM(world, 0.01f);
    dxJointLimitMotor limot;
    limot.init(world);
    // The world's ERP changes after init, yet the block must go on showing 0.3.
    WorldSetERP(world, 0.9f);
    EXPECT_EQ(limot.stopERP, 0.3f);
    EXPECT_EQ(limot.normalCFM, 0.01f);
    EXPECT_EQ(limot.stopCFM, 0.01f);
    EXPECT_EQ(limot.loStop, -kInfinity);
    EXPECT_EQ(limot.hiStop, kInfinity);
    EXPECT_EQ(limot.awayShare, 1.0f);

    // One call to set and the field to look at afterwards. The member pointer lets a single loop
    // check different fields.
    struct Case {
        int number;
        float value;
        float dxJointLimitMotor::*field;
        float expected;
    };
    // The cases run in order on one block, so expectations build on earlier ones: a force of 5
    // survives the refused -1 and is then replaced by 0. An away share of 1 is accepted, while 1.5
    // and -0.1 are refused. The low stop of 2 lies above the high stop of 1, as set does not
    // compare the two. The last three numbers must leave maxForce at 0.
    const Case cases[] = {
        {kJointParamMaxForce, 5.0f, &dxJointLimitMotor::maxForce, 5.0f},
        {kJointParamMaxForce, -1.0f, &dxJointLimitMotor::maxForce, 5.0f},
        {kJointParamMaxForce, 0.0f, &dxJointLimitMotor::maxForce, 0.0f},
        {kJointParamAwayShare, 0.25f, &dxJointLimitMotor::awayShare, 0.25f},
        {kJointParamAwayShare, 1.5f, &dxJointLimitMotor::awayShare, 0.25f},
        {kJointParamAwayShare, -0.1f, &dxJointLimitMotor::awayShare, 0.25f},
        {kJointParamAwayShare, 1.0f, &dxJointLimitMotor::awayShare, 1.0f},
        {kJointParamLoStop, 2.0f, &dxJointLimitMotor::loStop, 2.0f},
        {kJointParamHiStop, 1.0f, &dxJointLimitMotor::hiStop, 1.0f},
        {kJointParamVelocity, -3.0f, &dxJointLimitMotor::velocity, -3.0f},
        {kJointParamBounce, 0.5f, &dxJointLimitMotor::bounce, 0.5f},
        {kJointParamCFM, 0.2f, &dxJointLimitMotor::normalCFM, 0.2f},
        {kJointParamStopERP, 0.7f, &dxJointLimitMotor::stopERP, 0.7f},
        {kJointParamStopCFM, 0.02f, &dxJointLimitMotor::stopCFM, 0.02f},
        {9, 8.0f, &dxJointLimitMotor::maxForce, 0.0f},
        {-1, 8.0f, &dxJointLimitMotor::maxForce, 0.0f},
        {kJointParamAxis2 + kJointParamMaxForce, 8.0f, &dxJointLimitMotor::maxForce, 0.0f},
    };
    for (const Case& c : cases) {
        limot.set(c.number, c.value);
        EXPECT_EQ(limot.*c.field, c.expected) << "parameter " << c.number << " = " << c.value;
    }
    WorldDestroy(world);
}

// A limit test stores which stop was reached in limit (0 none, 1 low, 2 high) and the signed
// distance past it in limitError. It returns whether a stop was reached.
TEST(JointLimitMotor, LimitTestsWrapRotationalErrors)
{
    dxJointLimitMotor limot;
    dxWorld* world = WorldCreate();
    limot.init(world);
    // The world is needed only for init. The limit tests below take just a position and use the
    // block's own stops.
    WorldDestroy(world);
    limot.loStop = -1.0f;
    limot.hiStop = 1.0f;
    EXPECT_FALSE(limot.testRotationalLimit(0.5f));
    EXPECT_EQ(limot.limit, 0);
    // The error is the position minus the stop: -1.25 - (-1) = -0.25, negative below the low stop.
    EXPECT_TRUE(limot.testRotationalLimit(-1.25f));
    EXPECT_EQ(limot.limit, 1);
    EXPECT_FLOAT_EQ(limot.limitError, -0.25f);
    // A position exactly on the stop already counts as reaching it, with an error of zero.
    EXPECT_TRUE(limot.testRotationalLimit(1.0f));
    EXPECT_EQ(limot.limit, 2);
    EXPECT_EQ(limot.limitError, 0.0f);

    // A stop near a half turn: the error past it is taken the short way round.
    limot.loStop = 3.0f;
    limot.hiStop = 3.1f;
    // The position is 6.1 below the low stop of 3. Adding a full turn gives about 0.183, the short
    // way. The low stop is still the one reported, although the error is now positive.
    EXPECT_TRUE(limot.testRotationalLimit(-3.1f));
    EXPECT_EQ(limot.limit, 1);
    EXPECT_NEAR(limot.limitError, -6.1f + 2.0f * kPi, 1e-5f);
    // The linear test takes the same numbers without wrapping, since a distance does not repeat
    // after a full turn.
    EXPECT_TRUE(limot.testLinearLimit(-3.1f));
    EXPECT_FLOAT_EQ(limot.limitError, -6.1f);
}

// Adds a joint already attached to a and b, a limit-and-motor block with the world's defaults, and
// a preset row buffer. The base SetUp must run first because it creates the world and the bodies.
class LimitMotorRows : public JointTest {
protected:
    void SetUp() override
    {
        JointTest::SetUp();
        joint = createFixtureJoint(world);
        JointAttach(joint, a, b);
        limot.init(world);
    }

    dxJoint* joint = nullptr;
    dxJointLimitMotor limot;
    SRowBuffer buffer;
};

// Without a stop reached or any motor force the axis needs no row. addLimot returns the number of
// rows it used, so a joint can pack its next rows behind them.
TEST_F(LimitMotorRows, AFreeUnpoweredAxisWritesNothing)
{
    const float axis[3] = {0, 0, 1};
    EXPECT_EQ(limot.addLimot(joint, &buffer.info, 5, axis, 1), 0);
    // A second, freshly built buffer serves as the reference, so a stray write anywhere in the six
    // rows would show.
    SRowBuffer untouched;
    EXPECT_EQ(memcmp(buffer.rows, untouched.rows, sizeof(buffer.rows)), 0);
    EXPECT_EQ(buffer.rhs[5], 0.0f);
}

// The motor becomes a row that asks for the set velocity, with maxForce as the limit both ways and
// the normal CFM as its softness.
TEST_F(LimitMotorRows, APoweredFreeAxisIsABoundedVelocityRow)
{
    const float axis[3] = {0, 0, 1};
    limot.set(kJointParamMaxForce, 3.0f);
    limot.set(kJointParamVelocity, 2.0f);
    limot.set(kJointParamCFM, 0.05f);
    // addLimot goes by what the last limit test left in the block, so the test has to run before
    // it. Here it reports no stop.
    EXPECT_FALSE(limot.testRotationalLimit(0.0f));
    EXPECT_EQ(limot.addLimot(joint, &buffer.info, 5, axis, 1), 1);
    // In a rotational row the axis goes into the angular part of body 1 and its negative into that
    // of body 2. The linear parts stay zero.
    EXPECT_TRUE(near3(buffer.rows + 5 * 32 + 4, 0, 0, 1, 0));
    EXPECT_TRUE(near3(buffer.rows + 5 * 32 + 12, 0, 0, -1, 0));
    EXPECT_TRUE(near3(buffer.rows + 5 * 32, 0, 0, 0, 0));
    EXPECT_EQ(buffer.rhs[5], 2.0f);
    EXPECT_EQ(buffer.lo[5], -3.0f);
    EXPECT_EQ(buffer.hi[5], 3.0f);
    EXPECT_EQ(buffer.cfm[5], 0.05f);
}

// Equal stops fix the axis at one value. The row may then push either way without bound, and the
// motor, though it has force and velocity, adds nothing to the row or the bodies.
TEST_F(LimitMotorRows, EqualStopsHoldBothWaysAndSilenceTheMotor)
{
    const float axis[3] = {1, 0, 0};
    limot.set(kJointParamLoStop, 0.5f);
    limot.set(kJointParamHiStop, 0.5f);
    limot.set(kJointParamMaxForce, 3.0f);
    limot.set(kJointParamVelocity, 1.0f);
    limot.set(kJointParamStopERP, 0.5f);
    limot.set(kJointParamStopCFM, 0.125f);
    ASSERT_TRUE(limot.testRotationalLimit(0.25f));
    EXPECT_EQ(limot.addLimot(joint, &buffer.info, 0, axis, 1), 1);
    EXPECT_EQ(buffer.lo[0], -kInfinity);
    EXPECT_EQ(buffer.hi[0], kInfinity);
    // The error is 0.25 - 0.5 = -0.25, and the rate is 40 * 0.5 = 20, so the right side is 5. The
    // rate uses the block's stopERP and not the buffer's erp of 0.2, just as the CFM comes from
    // stopCFM.
    EXPECT_FLOAT_EQ(buffer.rhs[0], -(40.0f * 0.5f) * -0.25f);
    EXPECT_EQ(buffer.cfm[0], 0.125f);
    EXPECT_TRUE(near3(a->torque, 0, 0, 0, 0));
    EXPECT_TRUE(near3(b->torque, 0, 0, 0, 0));
}

// With a stop reached, the single row is taken by the stop. The motor therefore acts by adding
// force or torque to the two bodies, equal and opposite.
TEST_F(LimitMotorRows, AMotorAtItsLowStopPushesTheBodiesDirectly)
{
    const float axis[3] = {0, 1, 0};
    limot.set(kJointParamLoStop, 0.0f);
    limot.set(kJointParamHiStop, 1.0f);
    limot.set(kJointParamMaxForce, 4.0f);
    limot.set(kJointParamAwayShare, 0.25f);
    ASSERT_TRUE(limot.testRotationalLimit(-0.1f));

    // Driven further into the stop: the full force, towards the stop.
    limot.set(kJointParamVelocity, -1.0f);
    EXPECT_EQ(limot.addLimot(joint, &buffer.info, 0, axis, 1), 1);
    // The negative velocity points at the low stop, so body a gets -4 about the axis and body b
    // +4.
    EXPECT_TRUE(near3(a->torque, 0, -4, 0));
    EXPECT_TRUE(near3(b->torque, 0, 4, 0));
    // The row of a low stop has the bounds 0 and infinity: it can push the bodies back into the
    // range but cannot pull them towards the stop.
    EXPECT_EQ(buffer.lo[0], 0.0f);
    EXPECT_EQ(buffer.hi[0], kInfinity);
    EXPECT_EQ(a->autoDisableTimer, 1.0f);

    // Driven away from it: only the away share, the other way.
    BodySetTorque(a, 0, 0, 0);
    BodySetTorque(b, 0, 0, 0);
    // Moving away uses maxForce * awayShare = 4 * 0.25 = 1, with the sign reversed.
    limot.set(kJointParamVelocity, 1.0f);
    EXPECT_EQ(limot.addLimot(joint, &buffer.info, 0, axis, 1), 1);
    EXPECT_TRUE(near3(a->torque, 0, 1, 0));
    EXPECT_TRUE(near3(b->torque, 0, -1, 0));

    // A linear motor at its high stop pushes with forces, and turns both bodies about the midpoint.
    BodySetPosition(b, 2, 0, 0);
    BodySetTorque(a, 0, 0, 0);
    BodySetTorque(b, 0, 0, 0);
    // A position of 1.5 is past the high stop of 1. With a velocity of zero the motor still counts
    // as driven into the stop, so the full force of 4 applies towards it.
    ASSERT_TRUE(limot.testLinearLimit(1.5f));
    limot.set(kJointParamVelocity, 0.0f);
    SRowBuffer linear;
    EXPECT_EQ(limot.addLimot(joint, &linear.info, 1, axis, 0), 1);
    EXPECT_TRUE(near3(linear.rows + 32, 0, 1, 0, 0));
    EXPECT_TRUE(near3(linear.rows + 32 + 8, 0, -1, 0, 0));
    // Each angular part is the offset from the body to the midpoint crossed with the direction of
    // its linear part. For a it is (1,0,0) x (0,1,0), for b (-1,0,0) x (0,-1,0), and both give
    // (0,0,1).
    EXPECT_TRUE(near3(linear.rows + 32 + 4, 0, 0, 1));
    EXPECT_TRUE(near3(linear.rows + 32 + 12, 0, 0, 1));
    EXPECT_TRUE(near3(a->force, 0, 4, 0));
    EXPECT_TRUE(near3(b->force, 0, -4, 0));
    // The same offsets turn the forces into torques: (1,0,0) x (0,4,0) and (-1,0,0) x (0,-4,0) are
    // both (0,0,4). Without them the offset pair of forces would add a net turn to the two bodies.
    EXPECT_TRUE(near3(a->torque, 0, 0, 4));
    EXPECT_TRUE(near3(b->torque, 0, 0, 4));
    // The bounds mirror those of the low stop: at a high stop the row may only push in the
    // negative direction.
    EXPECT_EQ(linear.lo[1], -kInfinity);
    EXPECT_EQ(linear.hi[1], 0.0f);
}

// What counts is the velocity of a relative to b along the axis. If it leads into the stop, the
// row asks for that speed times the bounce in the opposite direction.
TEST_F(LimitMotorRows, BounceOnlyWhenMovingIntoTheStop)
{
    const float axis[3] = {0, 0, 1};
    limot.set(kJointParamLoStop, 0.0f);
    limot.set(kJointParamHiStop, 1.0f);
    limot.set(kJointParamBounce, 0.5f);
    // With a stop ERP of zero the position error adds nothing, so the right side shows the bounce
    // alone.
    limot.set(kJointParamStopERP, 0.0f);
    struct Case {
        float angle;
        float spinA;
        float spinB;
        float rhs;
    };
    // At the low stop a relative spin of -2 gives 0.5 * 2 = 1, whether a turns at -2 or b at +2.
    // At the high stop +2 gives -1. Spins that already lead back into the range give 0.
    const Case cases[] = {
        {-0.1f, -2, 0, 1.0f}, {-0.1f, 0, 2, 1.0f}, {-0.1f, 2, 0, 0.0f},
        {1.1f, 2, 0, -1.0f},  {1.1f, -2, 0, 0.0f},
    };
    for (const Case& c : cases) {
        BodySetAngularVel(a, 0, 0, c.spinA);
        BodySetAngularVel(b, 0, 0, c.spinB);
        ASSERT_TRUE(limot.testRotationalLimit(c.angle));
        SRowBuffer rows;
        EXPECT_EQ(limot.addLimot(joint, &rows.info, 0, axis, 1), 1);
        EXPECT_FLOAT_EQ(rows.rhs[0] + 0.0f, c.rhs) << c.angle << " " << c.spinA << " " << c.spinB;
    }
}

// A kind whose size is not a multiple of 16, so the group's alignment step shows.
const dxJointVtable kOddSizedKind = {static_cast<s32>(sizeof(SFixtureJoint)) + 4, fixtureJointInit,
                                     fixtureJointInfo1, fixtureJointInfo2, 1};

// Joints made in a group live in its stack memory, yet they still join the world's list and the
// lists of their bodies. Emptying the group has to take them out of all of these.
TEST_F(JointTest, GroupsAlignRecordsAndEmptyEveryJointAcrossBlocks)
{
    // With a size of 0 the group starts without any block, so the first one is allocated when a
    // joint needs it.
    dxJointGroup* group = JointGroupCreate(0);
    EXPECT_EQ(group->current, group->stackA);
    EXPECT_EQ(group->stackA->first, nullptr);

    // Enough joints to fill several 64 KiB blocks.
    const int count = 1000;
    std::vector<dxJoint*> joints;
    for (int i = 0; i < count; ++i) {
        dxJoint* joint = createJoint(world, group, &kOddSizedKind);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(joint) % 16, 0u);
        EXPECT_NE(joint->flags & kJointInGroup, 0u);
        // Half of the joints link two bodies and half only one, so emptying has to cope with both
        // kinds of attachment.
        JointAttach(joint, a, i % 2 == 0 ? b : nullptr);
        joints.push_back(joint);
    }
    EXPECT_EQ(group->count, count);
    EXPECT_NE(group->stackA->first->next, nullptr);
    EXPECT_EQ(world->jointCount, count);

    // A group joint is not destroyed alone.
    JointDestroy(joints[0]);
    EXPECT_EQ(world->jointCount, count);

    // Emptying detaches each joint, resets the count and makes the other stack current.
    JointGroupEmpty(group);
    EXPECT_EQ(group->count, 0);
    EXPECT_EQ(group->current, group->stackB);
    EXPECT_EQ(world->jointCount, 0);
    EXPECT_EQ(world->firstJoint, nullptr);
    EXPECT_EQ(jointLinkCount(a), 0);
    EXPECT_EQ(jointLinkCount(b), 0);
    // The records can still be read here, because emptying keeps the stack's memory. Their null
    // bodies show that they were detached in every block and not just in the last.
    for (const dxJoint* joint : joints) {
        EXPECT_EQ(joint->link[0].body, nullptr);
    }
    JointGroupDestroy(group);
}

// A size above zero gives both stacks a first block of that size. Once it is full, further blocks
// have the standard size.
TEST_F(JointTest, AFirstBlockOfTheGivenSizeIsUsedBeforeFullBlocks)
{
    dxJointGroup* group = JointGroupCreate(400);
    ASSERT_NE(group->stackA->first, nullptr);
    ASSERT_NE(group->stackB->first, nullptr);
    EXPECT_EQ(group->stackA->first->size, 400);
    EXPECT_EQ(group->stackB->first->size, 400);

    // Two records fit into 400 bytes and the third does not, so it opens a second block.
    dxJoint* first = createJoint(world, group, &kOddSizedKind);
    dxJoint* second = createJoint(world, group, &kOddSizedKind);
    dxJoint* third = createJoint(world, group, &kOddSizedKind);
    dxObjectStackBlock* small = group->stackA->first;
    EXPECT_EQ(reinterpret_cast<u8*>(first) - reinterpret_cast<u8*>(small) >= 16, true);
    EXPECT_LT(reinterpret_cast<u8*>(second), reinterpret_cast<u8*>(small) + 400);
    ASSERT_NE(small->next, nullptr);
    EXPECT_EQ(small->next->size, dxObjectStack::kBlockSize);
    // Every block has the same header, so the first record lies at the same distance from the
    // start of a block, whatever the block's size.
    EXPECT_EQ(reinterpret_cast<u8*>(third), reinterpret_cast<u8*>(small->next) + (reinterpret_cast<u8*>(first) -
                                                                                   reinterpret_cast<u8*>(small)));
    // Only the third joint is attached. Emptying must also accept the two that never had a body.
    JointAttach(third, a, b);
    JointGroupEmpty(group);
    EXPECT_EQ(world->jointCount, 0);
    EXPECT_EQ(jointLinkCount(a), 0);
    JointGroupDestroy(group);
}

// Clearing swaps the two stacks without looking at the records. What one step wrote stays readable
// through the following step and is given up at the clear after that.
TEST(JointGroup, AClearedGroupKeepsThePreviousRecordsUntilTheNextClear)
{
    dxJointGroup* group = JointGroupCreate(0);
    // Records as the contact rules make them: raw blocks that never enter a world.
    u8* stepOne = static_cast<u8*>(group->current->alloc(100));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stepOne) % 16, 0u);
    memset(stepOne, 0xA1, 100);
    u8* after = static_cast<u8*>(group->current->alloc(24));
    // The 100 bytes are rounded up to 112, the next multiple of 16, so the next record starts
    // aligned.
    EXPECT_EQ(after - stepOne, 112);
    dxObjectStackBlock* blockA = group->stackA->first;

    // Stack B is current now. The fill bytes of the first record must survive both the clear and
    // the writes to the new one.
    JointGroupClear(group);
    u8* stepTwo = static_cast<u8*>(group->current->alloc(100));
    memset(stepTwo, 0xB2, 100);
    EXPECT_NE(group->stackB->first, blockA);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(stepOne[i], 0xA1);
    }

    // The next clear hands stack A back; its block is reused from its start, nothing is allocated.
    JointGroupClear(group);
    EXPECT_EQ(group->current, group->stackA);
    u8* stepThree = static_cast<u8*>(group->current->alloc(100));
    // The same address comes back because the stack was rewound to its start. From here on, old
    // pointers into stack A share memory with new records.
    EXPECT_EQ(stepThree, stepOne);
    EXPECT_EQ(group->stackA->first, blockA);
    EXPECT_EQ(blockA->next, nullptr);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(stepTwo[i], 0xB2);
    }

    // Destroying a group that only held such records walks none of them.
    JointGroupDestroy(group);
}

}  // namespace
