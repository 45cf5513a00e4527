// Ball, hinge, slider, fixed and contact joints: creation values, anchors and rest poses captured by
// the setters, and the rows each kind writes.
#include "physics/body.h"
#include "physics/joint_kinds.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();

// The quaternion is written scalar first and holds the cosine and sine of half the angle. The
// matrix is built from the angle alone, so a call replaces the body's orientation instead of
// adding to it: an angle of 0 puts the body back to the identity rotation.
void rotateAboutX(dxBody* body, float angle)
{
    const float q[4] = {cosf(0.5f * angle), sinf(0.5f * angle), 0.0f, 0.0f};
    float R[12] = {};
    dQtoR(q, R);
    BodySetRotation(body, R);
}

class JointKindsTest : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        // An ERP of 0.5 goes with the factor 40 in the expected row values: one unit of position
        // error gives a right-hand side of 40 * 0.5 = 20. It has to be set before the joints are
        // made, because the creation tests look for the same 0.5 inside them.
        WorldSetERP(world, 0.5f);
        a = BodyCreate(world);
        b = BodyCreate(world);
    }
    void TearDown() override { WorldDestroy(world); }

    dxWorld* world = nullptr;
    dxBody* a = nullptr;
    dxBody* b = nullptr;
};

TEST_F(JointKindsTest, TypeRecordsAndCreationValues)
{
    struct SCase {
        dxJoint* (*create)(dxWorld*, dxJointGroup*);
        int type;
        int size;
    };
    const SCase cases[] = {
        {JointCreateBall, 1, static_cast<int>(sizeof(dxJointBall))},
        {JointCreateHinge, 3, static_cast<int>(sizeof(dxJointHinge))},
        {JointCreateSlider, 4, static_cast<int>(sizeof(dxJointSlider))},
        {JointCreateFixed, 8, static_cast<int>(sizeof(dxJointFixed))},
    };
    for (const SCase& c : cases) {
        dxJoint* const joint = c.create(world, nullptr);
        EXPECT_EQ(JointGetType(joint), c.type);
        EXPECT_EQ(JointGetSizeInBytes(joint), c.size);
    }
    // The contact record is read directly, since its init entry is null and the contact tests fill
    // a joint by hand instead of asking the world for one.
    EXPECT_EQ(__contact_vtable.type, 5);
    EXPECT_EQ(__contact_vtable.size, static_cast<int>(sizeof(dxJointContact)));
    EXPECT_EQ(__contact_vtable.init, nullptr);

    const dxJointHinge* const hinge = static_cast<dxJointHinge*>(JointCreateHinge(world, nullptr));
    EXPECT_TRUE(near3(hinge->axis1, 1, 0, 0));
    EXPECT_TRUE(near3(hinge->axis2, 1, 0, 0));
    EXPECT_TRUE(near3(hinge->anchor1, 0, 0, 0));
    // An identity rotation would have 1 in its first element, so the zero shows that a new hinge
    // holds no rest rotation yet.
    EXPECT_EQ(hinge->relRotation[0], 0.0f);
    EXPECT_EQ(hinge->limitMotor.loStop, -kInfinity);
    // This is the ERP that SetUp gave the world, so the stop's softness starts from the world's
    // setting.
    EXPECT_EQ(hinge->limitMotor.stopERP, 0.5f);
    const dxJointSlider* const slider = static_cast<dxJointSlider*>(JointCreateSlider(world, nullptr));
    EXPECT_TRUE(near3(slider->axis1, 1, 0, 0));
    EXPECT_TRUE(near3(slider->offset, 0, 0, 0));
}

TEST_F(JointKindsTest, JointSetFixedSoftensOnlyBallAndFixedRows)
{
    // Neither body sits at the origin, so an anchor kept in world coordinates would differ from
    // one kept relative to its body: world x 1.5 becomes 0.5 from a and -0.5 from b.
    BodySetPosition(a, 1, 2, 3);
    BodySetPosition(b, 2, 2, 3);
    struct SCase {
        dxJoint* (*create)(dxWorld*, dxJointGroup*);
        float erp;
        float cfm;
        int rows;
    };
    const SCase cases[] = {
        {JointCreateBall, 0.99f, 0.01f, 3},
        {JointCreateHinge, 0.5f, 1e-5f, 5},
        {JointCreateFixed, 0.99f, 0.01f, 6},
    };
    for (const SCase& c : cases) {
        dxJoint* const joint = c.create(world, nullptr);
        // The bodies must be attached before the anchor is set, because the setter converts the
        // world point into each attached body's frame.
        JointAttach(joint, a, b);
        if (JointGetType(joint) == 1) {
            JointSetBallAnchor(joint, 1.5f, 2, 3);
        } else if (JointGetType(joint) == 3) {
            JointSetHingeAnchor(joint, 1.5f, 2, 3);
        }
        // The call is made on all three kinds on purpose. The ball and the fixed joint take 0.99
        // and 0.01 into their rows, while the hinge must still show 0.5 and 1e-5.
        JointSetFixed(joint, 0.99f, 0.01f);
        // Fresh storage for each joint matters because getInfo2 can change the erp held in it, and
        // a softened value would otherwise carry over into the hinge case.
        SRowStorage rows;
        dxJoint::Info1 info1;
        joint->vtable->getInfo1(joint, &info1);
        joint->vtable->getInfo2(joint, &rows.info);
        EXPECT_EQ(rows.info.erp, c.erp) << JointGetType(joint);
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(rows.cfm[i], c.cfm) << JointGetType(joint) << " row " << i;
        }
        // The rest pose is fixed-only: the hinge keeps its anchors.
        if (JointGetType(joint) == 3) {
            EXPECT_TRUE(near3(static_cast<dxJointHinge*>(joint)->anchor1, 0.5f, 0, 0));
        }
        // The first three rows hold position. They have no error because the bodies have not moved
        // since the anchor, or for the fixed joint the offset, was captured.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rows.rhs[i], 0.0f, 1e-5f) << JointGetType(joint);
        }
    }
}

TEST_F(JointKindsTest, BallAnchorsRawSecondAnchorAndReversal)
{
    BodySetPosition(a, 1, 0, 0);
    BodySetPosition(b, 0, 5, 0);
    // The quarter turn makes b's frame differ from the world's. World (1, 2, 0) less b's position
    // is (1, -3, 0), which in b's frame is (1, 0, 3), so a getter that forgot the rotation would
    // not return the original point.
    rotateAboutX(b, 1.5707964f);
    dxJoint* const joint = JointCreateBall(world, nullptr);
    JointAttach(joint, a, b);
    JointSetBallAnchor(joint, 1, 2, 0);
    float out[3] = {};
    JointGetBallAnchor(joint, out);
    EXPECT_TRUE(near3(out, 1, 2, 0));
    JointGetBallAnchor2(joint, out);
    EXPECT_TRUE(near3(out, 1, 2, 0));

    // (1, 2, 3) in b's frame, turned a quarter about x: (1, -3, 2) plus b's position.
    JointSetBallAnchorX(joint, 1, 2, 3);
    // The X setter stores the numbers as they come, with no change of frame, so afterwards the two
    // anchors no longer name the same world point.
    EXPECT_TRUE(near3(static_cast<dxJointBall*>(joint)->anchor2, 1, 2, 3));
    JointGetBallAnchor2(joint, out);
    EXPECT_TRUE(near3(out, 1, 2, 2));

    // Attached to b alone: b moves to the first slot, the anchors answer each other's getter.
    dxJoint* const one = JointCreateBall(world, nullptr);
    JointAttach(one, nullptr, b);
    JointSetBallAnchor(one, 0, 5, 1);
    // The starting values differ from the expected answer, so a getter that wrote nothing would
    // fail the checks below.
    float first[3] = {9, 9, 9};
    float second[3] = {9, 9, 9};
    JointGetBallAnchor(one, first);
    JointGetBallAnchor2(one, second);
    EXPECT_TRUE(near3(first, 0, 5, 1));
    EXPECT_TRUE(near3(second, 0, 5, 1));

    // Without a first body a first-anchor read leaves the output alone.
    dxJoint* const loose = JointCreateBall(world, nullptr);
    float untouched[3] = {7, 7, 7};
    JointGetBallAnchor(loose, untouched);
    EXPECT_TRUE(near3(untouched, 7, 7, 7));
}

TEST_F(JointKindsTest, BallRowsPullTheAnchorsTogether)
{
    BodySetPosition(a, 0, 0, 0);
    BodySetPosition(b, 2, 0, 0);
    dxJoint* const joint = JointCreateBall(world, nullptr);
    JointAttach(joint, a, b);
    JointSetBallAnchor(joint, 1, 0, 0);
    // The anchor was captured with b at x = 2, as +1 from a and -1 from b. Moving b afterwards
    // opens the gap: b's anchor is now at 2.1 - 1 = 1.1 while a's stays at 1.
    BodySetPosition(b, 2.1f, 0, 0);
    SRowStorage rows;
    joint->vtable->getInfo2(joint, &rows.info);
    // k = 40 * 0.5; the second anchor sits 0.1 ft along +x.
    EXPECT_NEAR(rows.rhs[0], 2.0f, 1e-4f);
    EXPECT_NEAR(rows.rhs[1], 0.0f, 1e-6f);
    // The linear parts are opposite, so each row measures the first body's velocity less the
    // second's. A positive right-hand side therefore moves a towards +x and b towards -x.
    EXPECT_EQ(rows.linear1[0], 1.0f);
    EXPECT_EQ(rows.linear2[0], -1.0f);
    // a1 = (1, 0, 0): angular1 row 1 = (-a1.z, 0, a1.x), row 2 = (a1.y, -a1.x, 0).
    EXPECT_EQ(rows.angular1[SRowStorage::kStride + 2], 1.0f);
    EXPECT_EQ(rows.angular1[2 * SRowStorage::kStride + 1], -1.0f);
    // The second body's arm is (-1, 0, 0) and its angular part has the opposite sign to the
    // first's, so the two minus signs cancel and the entry is +1 again.
    EXPECT_EQ(rows.angular2[SRowStorage::kStride + 2], 1.0f);
}

TEST_F(JointKindsTest, HingeLimitsByAngle)
{
    struct SCase {
        float lo;
        float hi;
        float angle;
        int rows;
        int limit;
        // The error is the angle less the stop that was hit, so it is negative below a low stop:
        // -0.7 - (-0.5) = -0.2. It is brought back into -pi..pi, as the stops at 3 show: -3.1 - 3
        // + 2 pi = 0.1832.
        float error;
    };
    const SCase cases[] = {
        {-0.5f, 0.5f, 0.6f, 6, 2, 0.1f},
        {-0.5f, 0.5f, -0.7f, 6, 1, -0.2f},
        {-0.5f, 0.5f, 0.3f, 5, 0, 0.0f},
        {-kInfinity, kInfinity, 3.0f, 5, 0, 0.0f},
        {3.0f, 3.0f, -3.1f, 6, 1, 0.18318531f},
        // Stops beyond both -pi and pi switch the test off.
        {-4.0f, 4.0f, 3.0f, 5, 0, 0.0f},
        // A low stop above the high one never limits.
        {0.5f, -0.5f, 0.0f, 5, 0, 0.0f},
    };
    for (const SCase& c : cases) {
        // The rotation left by the previous case is cleared before the hinge is set up, because
        // the setters take the current relative rotation as angle zero. Without this each case
        // would measure from the last one's angle.
        rotateAboutX(a, 0.0f);
        dxJoint* const joint = JointCreateHinge(world, nullptr);
        JointAttach(joint, a, b);
        JointSetHingeAnchor(joint, 0, 0, 0);
        JointSetHingeAxis(joint, 1, 0, 0);
        JointSetHingeParam(joint, kJointParamLoStop, c.lo);
        JointSetHingeParam(joint, kJointParamHiStop, c.hi);
        // Turning the first body by a positive angle raises the hinge angle, which is why 0.6
        // meets the high stop. The turn has to come after the axis is set, or it would become part
        // of the rest pose.
        rotateAboutX(a, c.angle);
        dxJoint::Info1 info1;
        joint->vtable->getInfo1(joint, &info1);
        const dxJointLimitMotor& limot = static_cast<dxJointHinge*>(joint)->limitMotor;
        EXPECT_EQ(info1.rows, c.rows) << c.lo << " " << c.angle;
        // The count stays at 5 even when a sixth row is announced, because a stop can push one way
        // and its row therefore has a bound.
        EXPECT_EQ(info1.unboundedRows, 5);
        EXPECT_EQ(limot.limit, c.limit) << c.lo << " " << c.angle;
        // The error is compared just for cases that hit a stop; with limit 0 no row uses it.
        if (c.limit != 0) {
            EXPECT_NEAR(limot.limitError, c.error, 1e-4f) << c.lo << " " << c.angle;
        }
        // Detaching keeps finished joints from piling up on a and b, which the next case attaches
        // again.
        JointAttach(joint, nullptr, nullptr);
    }
}

// With infinite stops the angle test is switched off, yet getInfo1 must still reset the limit
// state. If it skipped that, the 2 recorded at angle 0.8 would survive and the sixth row would
// come back.
TEST_F(JointKindsTest, HingeStopsClearedReportNoLimitNextStep)
{
    dxJoint* const joint = JointCreateHinge(world, nullptr);
    JointAttach(joint, a, nullptr);
    JointSetHingeAxis(joint, 1, 0, 0);
    JointSetHingeParam(joint, kJointParamLoStop, -0.5f);
    JointSetHingeParam(joint, kJointParamHiStop, 0.5f);
    rotateAboutX(a, 0.8f);
    dxJoint::Info1 info1;
    joint->vtable->getInfo1(joint, &info1);
    EXPECT_EQ(info1.rows, 6);
    JointSetHingeParam(joint, kJointParamLoStop, -kInfinity);
    JointSetHingeParam(joint, kJointParamHiStop, kInfinity);
    joint->vtable->getInfo1(joint, &info1);
    EXPECT_EQ(info1.rows, 5);
    EXPECT_EQ(static_cast<dxJointHinge*>(joint)->limitMotor.limit, 0);
}

TEST_F(JointKindsTest, HingeAlignmentRowsTurnTheAxesTogether)
{
    dxJoint* const joint = JointCreateHinge(world, nullptr);
    JointAttach(joint, a, b);
    JointSetHingeAxis(joint, 1, 0, 0);
    // Turning a about z tips its hinge axis towards +y; the alignment rows see the error.
    const float q[4] = {cosf(0.05f), 0.0f, 0.0f, sinf(0.05f)};
    float R[12] = {};
    dQtoR(q, R);
    BodySetRotation(a, R);
    SRowStorage rows;
    joint->vtable->getInfo2(joint, &rows.info);
    const float rhs3 = rows.rhs[3];
    const float rhs4 = rows.rhs[4];
    // The turn is 0.1, so the cross product of the two axes has length sin(0.1), about 0.0998, and
    // the rows share 20 times that, about 2. The sum of squares, about 4, is the same whichever
    // two perpendicular directions the joint picks, so the test does not depend on that choice.
    EXPECT_GT(rhs3 * rhs3 + rhs4 * rhs4, 0.5f);
    for (int r = 3; r < 5; ++r) {
        for (int j = 0; j < 3; ++j) {
            // Equal and opposite angular parts mean the alignment rows turn the bodies against
            // each other and add no net spin to the pair.
            EXPECT_EQ(rows.angular2[r * SRowStorage::kStride + j], -rows.angular1[r * SRowStorage::kStride + j]);
        }
    }
}

TEST_F(JointKindsTest, SliderPositionAndLimits)
{
    BodySetPosition(a, 1, 2, 3);
    BodySetPosition(b, -1, 0, 0);
    rotateAboutX(b, 0.7f);
    dxJoint* const joint = JointCreateSlider(world, nullptr);
    JointAttach(joint, a, b);
    JointSetSliderAxis(joint, 0, 1, 0);
    // Setting the axis makes the present placement the zero of the slide, although the bodies are
    // apart and b is turned.
    EXPECT_NEAR(JointGetSliderPosition(joint), 0.0f, 1e-5f);
    SRowStorage rest;
    joint->vtable->getInfo2(joint, &rest.info);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(rest.rhs[i], 0.0f, 1e-4f);
    }

    // The move has 0.3 along the slide axis and 0.1 across it. The position must report the first
    // part alone, and against the high stop of 0.2 it leaves an error of 0.1.
    BodySetPosition(a, 1, 2.3f, 3.1f);
    EXPECT_NEAR(JointGetSliderPosition(joint), 0.3f, 1e-5f);
    JointSetSliderParam(joint, kJointParamLoStop, -0.1f);
    JointSetSliderParam(joint, kJointParamHiStop, 0.2f);
    dxJoint::Info1 info1;
    joint->vtable->getInfo1(joint, &info1);
    const dxJointLimitMotor& limot = static_cast<dxJointSlider*>(joint)->limitMotor;
    EXPECT_EQ(info1.rows, 6);
    EXPECT_EQ(limot.limit, 2);
    EXPECT_NEAR(limot.limitError, 0.1f, 1e-5f);
    // The step off the line along z shows in the line rows.
    SRowStorage moved;
    joint->vtable->getInfo2(joint, &moved.info);
    // A sideways step of 0.1 times 20 gives an error of length 2, split between two perpendicular
    // directions. The sum of the absolute parts is at least that length, so a bound of 1.9 holds
    // for every choice of directions.
    EXPECT_GT(fabsf(moved.rhs[3]) + fabsf(moved.rhs[4]), 1.9f);

    dxJoint* const alone = JointCreateSlider(world, nullptr);
    JointAttach(alone, a, nullptr);
    // With no second body the slide is measured against the world, from where a is now: z goes
    // from 3.1 to 3.6, hence 0.5.
    JointSetSliderAxis(alone, 0, 0, 1);
    BodySetPosition(a, 1, 2.3f, 3.6f);
    EXPECT_NEAR(JointGetSliderPosition(alone), 0.5f, 1e-5f);
}

TEST_F(JointKindsTest, FixedRowsHoldTheRelativePose)
{
    BodySetPosition(a, 0, 1, 0);
    BodySetPosition(b, 0, 3, 0);
    dxJoint* const joint = JointCreateFixed(world, nullptr);
    JointAttach(joint, a, b);
    // Negative softness values are taken as "not given": the pose is still captured, and the rows
    // keep the cfm of 1e-5.
    JointSetFixed(joint, -1.0f, -1.0f);
    SRowStorage rest;
    joint->vtable->getInfo2(joint, &rest.info);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(rest.rhs[i], 0.0f, 1e-5f);
        EXPECT_EQ(rest.cfm[i], 1e-5f);
    }
    BodySetPosition(a, 0.1f, 1, 0);
    SRowStorage moved;
    joint->vtable->getInfo2(joint, &moved.info);
    // Moving the first body by +0.1 gives 20 * -0.1 = -2, which pulls it back. The sign is
    // opposite to that of the ball test, where the second body moved.
    EXPECT_NEAR(moved.rhs[0], -2.0f, 1e-4f);
    EXPECT_EQ(moved.linear2[0], -1.0f);
}

class ContactJointTest : public JointKindsTest {
protected:
    // Each call rebuilds the one shared contact and returns its address, so an earlier pointer
    // sees the new state. The bodies are written straight into the links without JointAttach; a
    // test that wants a reversed joint must therefore set the flag itself.
    dxJointContact* makeContact(dxBody* body1, dxBody* body2)
    {
        // Assigning a fresh joint drops the flags, surface modes and row count of the previous
        // case, so callers must change fields after this call and not before.
        contact = dxJointContact();
        contact.vtable = &__contact_vtable;
        contact.world = world;
        contact.link[0].body = body1;
        contact.link[1].body = body2;
        contact.contact.geom.normal[1] = 1.0f;
        contact.contact.geom.depth = 0.5f;
        contact.contact.surface.mu = 0.82f;
        contact.contact.surface.mode = 0;
        return &contact;
    }

    dxJointContact contact;
};

TEST_F(ContactJointTest, NormalRowCorrectionAllowanceAndCap)
{
    struct SCase {
        float depth;
        float rhs;
    };
    // (depth - 0.04) * 0.5 * 40, capped at 30.
    const SCase cases[] = {{0.03f, 0.0f}, {0.04f, 0.0f}, {0.54f, 10.0f}, {10.0f, 30.0f}};
    for (const SCase& c : cases) {
        dxJointContact* const joint = makeContact(a, b);
        joint->contact.geom.depth = c.depth;
        SRowStorage rows;
        joint->vtable->getInfo2(joint, &rows.info);
        EXPECT_NEAR(rows.rhs[0], c.rhs, 1e-4f) << c.depth;
        // getInfo1 has not been called on this fresh contact, so the count of 3 comes from
        // getInfo2 itself.
        EXPECT_EQ(joint->rowCount, 3);
        // Bounds of 0 and infinity let the normal row push the bodies apart but never pull them
        // together.
        EXPECT_EQ(rows.lo[0], 0.0f);
        EXPECT_EQ(rows.hi[0], kInfinity);
    }
}

TEST_F(ContactJointTest, FrictionCountsAndBounds)
{
    struct SCase {
        u32 mode;
        float mu;
        float mu2;
        int rows;
        int unbounded;
        float bound1;
        float bound2;
    };
    // Without kContactFriction2 mu serves both directions and mu2 is ignored. A negative
    // coefficient drops its row and leaves bounds of 0, and an infinite one makes its row
    // unbounded. The normal row is not counted as unbounded, since its low bound is 0.
    const SCase cases[] = {
        {0, 0.82f, 0.0f, 3, 0, 0.82f, 0.82f},
        {0, -1.0f, 0.0f, 1, 0, 0.0f, 0.0f},
        {0, kInfinity, 0.0f, 3, 2, kInfinity, kInfinity},
        {kContactFriction2, 0.5f, -2.0f, 2, 0, 0.5f, 0.0f},
        {kContactFriction2, kInfinity, 0.3f, 3, 1, kInfinity, 0.3f},
    };
    for (const SCase& c : cases) {
        dxJointContact* const joint = makeContact(a, nullptr);
        joint->contact.surface.mode = c.mode;
        joint->contact.surface.mu = c.mu;
        joint->contact.surface.mu2 = c.mu2;
        dxJoint::Info1 info1;
        joint->vtable->getInfo1(joint, &info1);
        EXPECT_EQ(info1.rows, c.rows) << c.mu;
        EXPECT_EQ(info1.unboundedRows, c.unbounded) << c.mu;
        EXPECT_EQ(joint->rowCount, c.rows);
        SRowStorage rows;
        joint->vtable->getInfo2(joint, &rows.info);
        // getInfo2 fills both friction rows even when getInfo1 announced fewer, so the bounds can
        // be read here in the case with a single row.
        EXPECT_EQ(rows.hi[1], c.bound1) << c.mu;
        EXPECT_EQ(rows.lo[1], -c.bound1) << c.mu;
        EXPECT_EQ(rows.hi[2], c.bound2) << c.mu;
        // The count from getInfo1, checked above, is overwritten with 3 by getInfo2. Code that
        // needs the announced number has to take it before the rows are written.
        EXPECT_EQ(joint->rowCount, 3);
    }
}

TEST_F(ContactJointTest, BounceAtApproachSpeed)
{
    struct SCase {
        float approach;
        float rhs;
    };
    const SCase cases[] = {{4.0f, 2.0f}, {0.5f, 0.0f}};
    for (const SCase& c : cases) {
        dxJointContact* const joint = makeContact(a, nullptr);
        // Zero depth removes the push-out term, so the right-hand side holds the bounce alone.
        joint->contact.geom.depth = 0.0f;
        joint->contact.surface.mode = kContactBounce;
        joint->contact.surface.bounce = 0.5f;
        joint->contact.surface.bounceVel = 1.0f;
        // The normal points along +y, so a negative y velocity is an approach. A speed of 4
        // exceeds the threshold of 1 and returns 0.5 * 4 = 2; a speed of 0.5 is below it and gives
        // no bounce.
        a->linearVel[1] = -c.approach;
        SRowStorage rows;
        joint->vtable->getInfo2(joint, &rows.info);
        EXPECT_NEAR(rows.rhs[0], c.rhs, 1e-5f) << c.approach;
    }
}

TEST_F(ContactJointTest, SurfaceModesAndReversedNormal)
{
    dxJointContact* const joint = makeContact(a, nullptr);
    // The flag flips the contact normal from +y to -y in the rows. The motions along the friction
    // directions are expected back with the signs they were given.
    joint->flags = kJointReverse;
    joint->contact.surface.mode = kContactFDir1 | kContactMotion1 | kContactMotion2 | kContactSoftERP |
                                  kContactSoftCFM | kContactCreep1 | kContactPyramid2;
    joint->contact.fdir1 = CVector(1, 0, 0);
    joint->contact.surface.motion1 = 3.0f;
    joint->contact.surface.motion2 = -2.0f;
    joint->contact.surface.softERP = 0.1f;
    joint->contact.surface.softCFM = 0.25f;
    joint->contact.surface.creep1 = 0.125f;
    joint->contact.geom.depth = 1.04f;
    SRowStorage rows;
    joint->vtable->getInfo2(joint, &rows.info);
    EXPECT_TRUE(near3(rows.linear1, 0, -1, 0));
    EXPECT_TRUE(near3(rows.linear1 + SRowStorage::kStride, 1, 0, 0));
    // t2 = n x t1 with n = (0, -1, 0).
    EXPECT_TRUE(near3(rows.linear1 + 2 * SRowStorage::kStride, 0, 0, 1));
    // The contact's own ERP of 0.1 replaces the world's 0.5: (1.04 - 0.04) * 0.1 * 40 = 4.
    EXPECT_NEAR(rows.rhs[0], 4.0f, 1e-4f);
    EXPECT_EQ(rows.cfm[0], 0.25f);
    EXPECT_EQ(rows.rhs[1], 3.0f);
    EXPECT_EQ(rows.rhs[2], -2.0f);
    EXPECT_EQ(rows.cfm[1], 0.125f);
    // The second slip mode is not set, so this row keeps the cfm of 1e-5 while the first friction
    // row takes 0.125.
    EXPECT_EQ(rows.cfm[2], 1e-5f);
    EXPECT_EQ(rows.friction[1], -1);
    // The index 0 ties this row's friction bound to the force of row 0, the normal row. The -1 on
    // the first friction row means a constant bound, as just kContactPyramid2 is set.
    EXPECT_EQ(rows.friction[2], 0);
}

}  // namespace
