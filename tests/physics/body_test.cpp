// Worlds and bodies: creation values, which operations keep a body awake, clamps, the enabled list
// and its invariants, waking and locking through joints, and destruction.
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_group.h"
#include "physics/kernel_math.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Exercises bodies, joints and worlds through the kernel's public calls, then reads the structs'
// own fields to see what those calls left behind. The fixture gives each test a fresh world and
// destroys it afterwards, so tests share no state and need not free what they create in it. One
// helper builds chains of jointed bodies, and another walks the enabled list and checks its links
// as it counts. Bodies start disabled, so a test about sleeping or locking has to call BodyEnable
// first. The world destruction test stays outside the fixture, because TearDown would destroy its
// world a second time.
class BodyTest : public testing::Test {
protected:
    void SetUp() override { world = WorldCreate(); }
    void TearDown() override { WorldDestroy(world); }

    // The enabled list walked forwards, checked against its back links and the count.
    int enabledListLength() const
    {
        // Returns the length found by walking, not the stored counter, so a caller comparing it
        // with a number tests the list itself.
        int length = 0;
        const dxBody* previous = nullptr;
        for (const dxBody* b = world->firstEnabledBody; b != nullptr; b = b->nextEnabled) {
            // EXPECT rather than ASSERT: gtest's fatal checks return without a value and do not
            // compile in a function that returns int.
            EXPECT_EQ(b->prevEnabled, previous);
            // This catches a disabled body left in the list. An enabled body missing from it shows
            // up only through the count the caller expects.
            EXPECT_TRUE(BodyIsEnabled(b));
            previous = b;
            ++length;
        }
        EXPECT_EQ(length, world->enabledCount);
        return length;
    }

    // Returns the new body, so feeding the result back in builds a chain: a, then b =
    // jointedTo(a), then c = jointedTo(b) joins a to c only through b. The new body stays
    // disabled, and the joint remains in the world.
    dxBody* jointedTo(dxBody* body)
    {
        dxBody* other = BodyCreate(world);
        JointAttach(createFixtureJoint(world), body, other);
        return other;
    }

    dxWorld* world = nullptr;
};

TEST_F(BodyTest, WorldAndBodyStartWithTheirCreationValues)
{
    EXPECT_EQ(world->erp, 0.2f);
    EXPECT_EQ(world->cfm, 0.00001f);
    EXPECT_TRUE(near3(world->gravity, 0, 0, 0, 0));

    dxBody* first = BodyCreate(world);
    dxBody* body = BodyCreate(world);
    // New bodies go in at the head, so the list runs from newest to oldest.
    EXPECT_EQ(world->firstBody, body);
    EXPECT_EQ(body->next, first);
    // prevLink holds the address of the pointer that leads to this body, not the previous body.
    // Unlinking can then write through it in the same way for the head and for later entries.
    EXPECT_EQ(first->prevLink, &body->next);
    EXPECT_EQ(world->bodyCount, 2);

    EXPECT_FALSE(BodyIsEnabled(body));
    EXPECT_FALSE(BodyIsLocked(body));
    EXPECT_EQ(enabledListLength(), 0);
    EXPECT_EQ(BodyGetMassValue(body), 1.0f);
    EXPECT_EQ(body->invMass, 1.0f);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Compares bytes, so the fourth element of each row has to be zero as well, and a negative
    // zero would fail.
    EXPECT_EQ(memcmp(BodyGetRotation(body), identity, sizeof(identity)), 0);
    EXPECT_EQ(memcmp(body->invInertia, identity, sizeof(identity)), 0);
    EXPECT_EQ(body->orientation[0], 1.0f);
    EXPECT_EQ(body->fidelity, eSimFidelityNormal);
    EXPECT_EQ(body->timeFactor, 1.0f);
    EXPECT_EQ(body->gravityScale, 1.0f);
    EXPECT_EQ(body->autoDisableTimer, 0.0f);
    EXPECT_FLOAT_EQ(body->angularVelLimit, 5.0f * 3.14159265f);
    EXPECT_EQ(body->linearVelLimit, 1000.0f);
    EXPECT_EQ(BodyGetSizeInBytes(body), static_cast<int>(sizeof(dxBody)));
}

TEST_F(BodyTest, VelocitiesAreClampedPerComponent)
{
    dxBody* body = BodyCreate(world);
    BodySetLinearVel(body, 2000, -5000, 3);
    // Each component is cut on its own, so the direction may change: 2000 becomes 1000, -5000
    // becomes -1000 and 3 stays 3. Scaling the whole vector down would have shrunk the 3 too.
    EXPECT_TRUE(near3(BodyGetLinearVel(body), 1000, -1000, 3, 0));
    BodySetAngularVel(body, 20, -1, -30);
    // The default angular limit is 5 pi, about 15.708, so 20 and -30 are cut and -1 passes.
    EXPECT_TRUE(near3(BodyGetAngularVel(body), 15.707964f, -1, -15.707964f, 0));
    BodySetLinearVelLimit(body, 2);
    BodySetLinearVel(body, 3, 1, -3);
    EXPECT_TRUE(near3(BodyGetLinearVel(body), 2, 1, -2, 0));
}

TEST_F(BodyTest, DrivingKeepsABodyAwakeAndDampingDoesNot)
{
    struct Case {
        const char* name;
        std::function<void(dxBody*)> call;
        bool setsTimer;
    };
    const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const Case cases[] = {
        {"SetPosition", [](dxBody* b) { BodySetPosition(b, 1, 2, 3); }, true},
        {"SetRotation", [&R](dxBody* b) { BodySetRotation(b, R); }, true},
        {"SetLinearVel", [](dxBody* b) { BodySetLinearVel(b, 1, 0, 0); }, true},
        {"SetAngularVel", [](dxBody* b) { BodySetAngularVel(b, 1, 0, 0); }, true},
        {"AddForce", [](dxBody* b) { BodyAddForce(b, 1, 0, 0); }, true},
        {"AddTorque", [](dxBody* b) { BodyAddTorque(b, 1, 0, 0); }, true},
        {"AddForceAtPos", [](dxBody* b) { BodyAddForceAtPos(b, 1, 0, 0, 0, 1, 0); }, true},
        {"AddExternalForce", [](dxBody* b) { BodyAddExternalForce(b, 1, 0, 0); }, true},
        {"AddExternalForceAtPos", [](dxBody* b) { BodyAddExternalForceAtPos(b, 1, 0, 0, 0, 1, 0); }, true},
        {"Enable", [](dxBody* b) { BodyEnable(b); }, true},
        {"SetAutoDisableTimerToMax", [](dxBody* b) { BodySetAutoDisableTimerToMax(b); }, true},
        {"SetForce", [](dxBody* b) { BodySetForce(b, 1, 0, 0); }, false},
        {"SetTorque", [](dxBody* b) { BodySetTorque(b, 1, 0, 0); }, false},
        {"AddDampeningForce", [](dxBody* b) { BodyAddDampeningForce(b, 1, 0, 0); }, false},
        {"AddDampeningTorque", [](dxBody* b) { BodyAddDampeningTorque(b, 1, 0, 0); }, false},
        {"AddDrag", [](dxBody* b) { BodyAddDrag(b, 0.5f); }, false},
        {"AngularVelDamp", [](dxBody* b) { BodyAngularVelDamp(b, 0.5f, 0.1f); }, false},
        {"EnableAlreadyLocked", [](dxBody* b) { BodyEnableAlreadyLocked(b); }, false},
    };
    for (const Case& c : cases) {
        // A new body for each case, so that no timer, force or velocity carries over from the call
        // before.
        dxBody* body = BodyCreate(world);
        // 0.25 differs from both the creation value 0 and the maximum 1, so a call that clears the
        // timer is told apart from one that leaves it alone.
        body->autoDisableTimer = 0.25f;
        c.call(body);
        EXPECT_EQ(body->autoDisableTimer, c.setsTimer ? 1.0f : 0.25f) << c.name;
        // A full timer rules the body out as a candidate, while 0.25 already lets it in.
        EXPECT_EQ(BodyIsAutoDisableCandidate(body), !c.setsTimer) << c.name;
    }
}

TEST_F(BodyTest, PoseSettersKeepLastPositionAndAPureRotation)
{
    dxBody* body = BodyCreate(world);
    BodySetPosition(body, 1, 2, 3);
    EXPECT_TRUE(near3(BodyGetPosition(body), 1, 2, 3, 0));
    EXPECT_TRUE(near3(body->lastPosition, 1, 2, 3, 0));

    // A scaled quarter turn about z is not a rotation: it passes through the normalised quaternion
    // (1, 0, 0, 1.5) / |.|, a turn of 2 atan(1.5) about z.
    const float scaled[12] = {0, -3, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0};
    BodySetRotation(body, scaled);
    const float* R = BodyGetRotation(body);
    EXPECT_EQ(isValidR(R), 1);
    // With q proportional to (1, 0, 0, 1.5), the cosine is (1 - 2.25) / 3.25 = -0.3846 and the
    // sine is 2 * 1.5 / 3.25 = 0.9231. An unscaled quarter turn would give 0 and 1 here.
    EXPECT_TRUE(near3(R, -0.3846154f, -0.9230769f, 0));
    EXPECT_TRUE(near3(R + 4, 0.9230769f, -0.3846154f, 0));
    EXPECT_TRUE(near3(R + 8, 0, 0, 1));
    const float* q = body->orientation;
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
}

TEST_F(BodyTest, PointVelocitiesForcesAndDamping)
{
    dxBody* body = BodyCreate(world);
    BodySetPosition(body, 1, 0, 0);
    BodySetLinearVel(body, 1, 0, 0);
    BodySetAngularVel(body, 0, 0, 2);
    float v[3];
    // The point lies (0, 1, 0) from the centre, where a spin of 2 about z adds (-2, 0, 0) to the
    // linear (1, 0, 0), giving -1 along x.
    BodyGetPointVel(body, 1, 1, 0, v);
    EXPECT_TRUE(near3(v, -1, 0, 0));
    // The last-step values are still zero until a step copies them.
    BodyGetLastPointVel(body, 1, 1, 0, v);
    EXPECT_TRUE(near3(v, 0, 0, 0));

    // The arm is (2, 0, 0) - (1, 0, 0) = (1, 0, 0), so a force of 2 along y gives a torque of 1 *
    // 2 about z.
    BodyAddForceAtPos(body, 0, 2, 0, 2, 0, 0);
    EXPECT_TRUE(near3(body->force, 0, 2, 0));
    EXPECT_TRUE(near3(body->torque, 0, 0, 2));
    // Here the arm is (0, 1, 0), and 3 along z gives 3 about x. The external sums are separate:
    // they hold none of the force and torque added just above.
    BodyAddExternalForceAtPos(body, 0, 0, 3, 1, 1, 0);
    EXPECT_TRUE(near3(body->externalForce, 0, 0, 3));
    EXPECT_TRUE(near3(body->externalTorque, 3, 0, 0));

    BodyAddDrag(body, 0.5f);
    EXPECT_TRUE(near3(BodyGetLinearVel(body), 0.5f, 0, 0));
    EXPECT_TRUE(near3(BodyGetAngularVel(body), 0, 0, 1));
    // Starts from the spin of 1 that the drag left, and takes a quarter off it.
    BodyAngularVelDamp(body, 0.5f, 0.5f);
    EXPECT_TRUE(near3(BodyGetAngularVel(body), 0, 0, 0.75f));
}

TEST_F(BodyTest, MassZeroIsImmovableAndASingularInertiaGetsTheIdentity)
{
    dxBody* body = BodyCreate(world);
    Mass m;
    MassSetZero(&m);
    BodySetMass(body, &m);
    // Zero mass is stored as an inverse of 0 instead of being divided by, which is what makes the
    // body immovable.
    EXPECT_EQ(body->invMass, 0.0f);
    for (float element : body->invInertia) {
        EXPECT_EQ(element, 0.0f);
    }

    MassSetZero(&m);
    // The third diagonal element stays 0, so the inertia has no inverse and the identity stands in
    // for it. The mass is still inverted normally, to 1 / 2.
    m.mass = 2.0f;
    m.inertia[0] = 1.0f;
    m.inertia[5] = 1.0f;
    BodySetMass(body, &m);
    EXPECT_EQ(body->invMass, 0.5f);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(body->invInertia, identity, sizeof(identity)), 0);

    MassSetBoxTotal(&m, 12.0f, 1, 1, 1);
    BodySetMass(body, &m);
    // A unit cube of mass 12 has inertia 12 / 12 * (1 + 1) = 2 about each axis, hence 1 / 2.
    EXPECT_NEAR(body->invInertia[0], 1.0f / 2.0f, 1e-6f);
    Mass back;
    BodyGetMass(body, &back);
    EXPECT_EQ(memcmp(&back, &m, sizeof(Mass)), 0);
}

TEST_F(BodyTest, EnablingOneBodyWakesItsJointedChain)
{
    dxBody* a = BodyCreate(world);
    dxBody* b = jointedTo(a);
    dxBody* c = jointedTo(b);
    dxBody* loose = BodyCreate(world);
    // Distinct timers below the maximum show that woken neighbours keep their own values; only the
    // body passed to BodyEnable is raised to 1.
    b->autoDisableTimer = 0.5f;
    c->autoDisableTimer = 0.25f;
    a->flags |= 0x100;

    BodyEnable(a);
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(b));
    EXPECT_TRUE(BodyIsEnabled(c));
    EXPECT_FALSE(BodyIsEnabled(loose));
    // c has no joint to a, so a count of 3 needs the wake to travel on through b.
    EXPECT_EQ(enabledListLength(), 3);
    EXPECT_EQ(a->autoDisableTimer, 1.0f);
    EXPECT_EQ(b->autoDisableTimer, 0.5f);
    EXPECT_EQ(c->autoDisableTimer, 0.25f);
    // Waking has to leave the world's lock depth balanced.
    EXPECT_EQ(world->lockDepth, 0);

    // Enabling again changes nothing; disabling does not spread and zeroes velocities.
    BodyEnable(a);
    EXPECT_EQ(enabledListLength(), 3);
    BodySetLinearVel(b, 1, 2, 3);
    b->lastAngularVel[0] = 4;
    // Only a non-null marker, to see that BodyDisable clears the field; it does not point to a
    // real contact link.
    b->previousContacts = reinterpret_cast<dxContactLink*>(b);
    BodyDisable(b);
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_TRUE(BodyIsEnabled(a));
    EXPECT_TRUE(BodyIsEnabled(c));
    EXPECT_EQ(enabledListLength(), 2);
    EXPECT_TRUE(near3(BodyGetLinearVel(b), 0, 0, 0, 0));
    EXPECT_EQ(b->lastAngularVel[0], 0.0f);
    EXPECT_EQ(b->previousContacts, nullptr);
    // Disabling twice must not unlink the body or lower the count a second time.
    BodyDisable(b);
    EXPECT_EQ(enabledListLength(), 2);

    // Bits the kernel does not name stay as the owner set them.
    BodyDisable(a);
    BodyLock(a);
    BodyUnlock(a);
    BodyEnable(a);
    EXPECT_EQ(a->flags & 0x100, 0x100u);
}

TEST_F(BodyTest, ALockedJointedPairRefusesToWakeUntilUnlocked)
{
    dxBody* a = BodyCreate(world);
    dxBody* b = jointedTo(a);
    BodyEnable(a);
    BodySetLinearVel(a, 1, 0, 0);
    BodySetAngularVel(b, 0, 1, 0);

    // Locks the far end of the joint, after BodyEnable(a) woke both, so the lock has to spread
    // from b back to a and put both to sleep.
    BodyLock(b);
    EXPECT_TRUE(BodyIsLocked(a));
    EXPECT_TRUE(BodyIsLocked(b));
    EXPECT_FALSE(BodyIsEnabled(a));
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_TRUE(near3(BodyGetLinearVel(a), 0, 0, 0, 0));
    EXPECT_TRUE(near3(BodyGetAngularVel(b), 0, 0, 0, 0));
    EXPECT_EQ(enabledListLength(), 0);

    BodyEnable(a);
    BodyEnable(b);
    // This entry point does not get past the lock either.
    BodyEnableAlreadyLocked(a);
    EXPECT_EQ(enabledListLength(), 0);

    // Forces from outside are refused while locked; the solver's own accumulators still take them.
    BodyAddExternalForce(a, 1, 2, 3);
    BodyAddExternalForceAtPos(a, 1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(near3(a->externalForce, 0, 0, 0, 0));
    EXPECT_TRUE(near3(a->externalTorque, 0, 0, 0, 0));
    // Added twice to show that the force accumulates: 1 + 1 = 2, and likewise 4 and 6.
    BodyAddForce(a, 1, 2, 3);
    BodyAddForce(a, 1, 2, 3);
    EXPECT_TRUE(near3(a->force, 2, 4, 6, 0));

    // Unlocking frees the group without waking it.
    BodyUnlock(a);
    EXPECT_FALSE(BodyIsLocked(b));
    EXPECT_EQ(enabledListLength(), 0);
    BodyEnable(b);
    EXPECT_EQ(enabledListLength(), 2);
}

TEST_F(BodyTest, DestroyingABodyDetachesEveryJointAndKeepsThemAlive)
{
    dxBody* doomed = BodyCreate(world);
    dxBody* left = BodyCreate(world);
    dxBody* right = BodyCreate(world);
    dxJoint* j1 = createFixtureJoint(world);
    dxJoint* j2 = createFixtureJoint(world);
    JointAttach(j1, doomed, left);
    // doomed is the first body of j1 and the second of j2, so detaching has to work from either
    // side of a joint.
    JointAttach(j2, right, doomed);
    BodyEnable(doomed);
    ASSERT_EQ(enabledListLength(), 3);

    BodyDestroy(doomed);
    EXPECT_EQ(world->bodyCount, 2);
    EXPECT_EQ(enabledListLength(), 2);
    EXPECT_EQ(world->jointCount, 2);
    // Both sides are cleared, including the one that named a surviving body, so no joint is left
    // half attached.
    for (dxJoint* joint : {j1, j2}) {
        EXPECT_EQ(joint->link[0].body, nullptr);
        EXPECT_EQ(joint->link[1].body, nullptr);
        EXPECT_EQ(joint->link[0].next, nullptr);
        EXPECT_EQ(joint->link[1].next, nullptr);
    }
    EXPECT_EQ(jointLinkCount(left), 0);
    EXPECT_EQ(jointLinkCount(right), 0);

    // The owner destroys the joints afterwards as usual.
    JointDestroy(j1);
    JointDestroy(j2);
    EXPECT_EQ(world->jointCount, 0);
    EXPECT_EQ(world->firstJoint, nullptr);

    // The all-bodies list stays linked both ways.
    BodyDestroy(right);
    EXPECT_EQ(world->firstBody, left);
    EXPECT_EQ(left->prevLink, &world->firstBody);
}

TEST(WorldTest, DestroyingAWorldCutsGroupJointsLooseAndFreesTheRest)
{
    dxWorld* world = WorldCreate();
    WorldSetGravity(world, 0, -32, 0);
    WorldSetERP(world, 0.5f);
    WorldSetCFM(world, 0.001f);
    EXPECT_TRUE(near3(world->gravity, 0, -32, 0, 0));
    EXPECT_EQ(world->erp, 0.5f);
    EXPECT_EQ(world->cfm, 0.001f);

    dxJointGroup* group = JointGroupCreate(0);
    dxBody* a = BodyCreate(world);
    dxBody* b = BodyCreate(world);
    // The group owns this joint's memory, so it can still be read once the world is gone. The
    // joint made without a group is freed with the world and must not be touched after that.
    dxJoint* grouped = createFixtureJoint(world, group);
    dxJoint* heap = createFixtureJoint(world);
    JointAttach(grouped, a, b);
    JointAttach(heap, a, b);
    WorldDestroy(world);

    EXPECT_EQ(grouped->world, nullptr);
    // Both bodies went with the world, so a link still holding one would dangle.
    for (const dxJointLink& link : grouped->link) {
        EXPECT_EQ(link.body, nullptr);
        EXPECT_EQ(link.next, nullptr);
    }
    // Emptying the group afterwards finds the joint cut loose and leaves it alone.
    JointGroupDestroy(group);
}

}  // namespace
