// The step driver: islands through joints and contacts, the contact budget, auto-disable island by
// island, and the hand-over of a step's contacts for warm starting.
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint_group.h"
#include "physics/joint_kinds.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/solver.h"
#include "physics/world.h"
#include "physics/world_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class WorldStepTest : public testing::Test {
protected:
    void SetUp() override
    {
        SSolverInstance::InitSDM();
        world = WorldCreate();
        WorldSetGravity(world, 0, 0, 0);
        group = JointGroupCreate(0);
        physics = std::make_unique<CPhysics>();
        context = {world, nullptr, group};
    }
    void TearDown() override
    {
        for (dxGeom* geom : geoms) {
            GeomDestroy(geom);
        }
        JointGroupDestroy(group);
        WorldDestroy(world);
        SSolverInstance::ClearSDM();
    }

    dxBody* body(float x, float y, float z)
    {
        dxBody* const b = BodyCreate(world);
        Mass m;
        MassSetBoxTotal(&m, 1.0f, 1, 1, 1);
        BodySetMass(b, &m);
        BodySetPosition(b, x, y, z);
        BodyEnable(b);
        dxGeom* const geom = CreateSphere(nullptr, 0.5f);
        GeomSetBody(geom, b);
        geoms.push_back(geom);
        return b;
    }

    // n resting contacts between the bodies (b2 may be null for the ground).
    void touch(dxBody* b1, dxBody* b2, int n = 1)
    {
        dxGeom* const g2 = b2 != nullptr ? b2->firstGeom : ground();
        std::vector<Contact> contacts(static_cast<size_t>(n));
        for (Contact& c : contacts) {
            c.geom.position[0] = b1->position[0];
            c.geom.position[1] = b1->position[1] - 0.5f;
            c.geom.position[2] = b1->position[2];
            c.geom.normal[1] = 1.0f;
            c.geom.depth = 0.0f;
        }
        physics->processContacts(&context, b1->firstGeom, g2, contacts.data(), n);
    }

    dxGeom* ground()
    {
        if (groundGeom == nullptr) {
            groundGeom = CreateBox(nullptr, 100, 1, 100);
            geoms.push_back(groundGeom);
        }
        return groundGeom;
    }

    void step(float h = 0.025f)
    {
        WorldStepFast1(world, h, 1);
        JointGroupClear(group);
    }

    dxWorld* world = nullptr;
    dxJointGroup* group = nullptr;
    std::unique_ptr<CPhysics> physics;
    SPhysicsContext context = {};
    std::vector<dxGeom*> geoms;
    dxGeom* groundGeom = nullptr;
};

TEST_F(WorldStepTest, ContactIslandSleepsTogether)
{
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(5, 1, 0);
    touch(a, b);
    a->autoDisableTimer = 0.3f;
    b->autoDisableTimer = 0.0f;
    step();
    EXPECT_EQ(a->island, b->island);
    EXPECT_FLOAT_EQ(a->autoDisableTimer, 0.275f);
    EXPECT_FLOAT_EQ(b->autoDisableTimer, 0.275f);
    int steps = 1;
    while (BodyIsEnabled(a) && steps < 40) {
        touch(a, b);
        step();
        ++steps;
    }
    EXPECT_EQ(steps, 12);
    EXPECT_FALSE(BodyIsEnabled(b));
}

TEST_F(WorldStepTest, AFastMemberResetsTheIsland)
{
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(5, 1, 0);
    dxBody* const alone = body(20, 1, 0);
    a->autoDisableTimer = 0.3f;
    alone->autoDisableTimer = 0.3f;
    for (int i = 0; i < 5; ++i) {
        touch(a, b);
        step();
    }
    BodySetLinearVel(b, 2, 0, 0);
    touch(a, b);
    step();
    EXPECT_EQ(a->autoDisableTimer, 1.0f);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
    EXPECT_NEAR(alone->autoDisableTimer, 0.3f - 6 * 0.025f, 1e-5f);
}

TEST_F(WorldStepTest, SleepingJointPartnerWakesAndStepWithoutBodiesDoesNothing)
{
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(1, 1, 0);
    dxJoint* const ball = JointCreateBall(world, nullptr);
    JointAttach(ball, a, b);
    JointSetBallAnchor(ball, 0.5f, 1, 0);
    BodyDisable(b);
    step();
    EXPECT_TRUE(BodyIsEnabled(b));
    EXPECT_EQ(a->island, b->island);

    BodyDisable(a);
    BodyDisable(b);
    world->contactCount = 7;
    step();
    EXPECT_EQ(world->contactCount, 7);
}

TEST_F(WorldStepTest, ContactBudgetDisablesTheBodiesPastIt)
{
    // 45 bodies with 10 ground contacts each: 450 records, 400 solved.
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 45; ++i) {
        bodies.push_back(body(static_cast<float>(3 * i), 0.5f, 0));
        touch(bodies.back(), nullptr, 10);
    }
    EXPECT_EQ(world->contactCount, 450);
    WorldStepFast1(world, 0.025f, 1);
    EXPECT_EQ(gBodiesToDisableCount, 5);
    int asleep = 0;
    for (dxBody* b : bodies) {
        asleep += BodyIsEnabled(b) ? 0 : 1;
    }
    EXPECT_EQ(asleep, 5);
    EXPECT_EQ(world->contactCount, 0);
    // The step's contacts became the previous ones.
    EXPECT_NE(bodies[44]->previousContacts, nullptr);
    EXPECT_EQ(bodies[44]->contacts, nullptr);
    JointGroupClear(group);
}

TEST_F(WorldStepTest, RecordsPastTheBudgetGoUnsolvedOnceTheDisableListIsFull)
{
    // 70 falling bodies on the ground with 10 records each. Islands are gathered newest body first: the
    // newest 40 are held, the next 25 are put to sleep, the oldest 5 keep falling because nothing
    // solved their contacts.
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 70; ++i) {
        bodies.push_back(body(static_cast<float>(3 * i), 0.5f, 0));
        BodySetLinearVel(bodies.back(), 0, -2, 0);
        touch(bodies.back(), nullptr, 10);
    }
    WorldStepFast1(world, 0.025f, 1);
    EXPECT_EQ(gBodiesToDisableCount, 25);
    for (int i = 0; i < 70; ++i) {
        const float fall = bodies[static_cast<size_t>(i)]->linearVel[1];
        if (i >= 30) {
            EXPECT_GT(fall, -0.5f) << "body " << i << " is within the budget";
        } else if (i < 5) {
            EXPECT_TRUE(BodyIsEnabled(bodies[static_cast<size_t>(i)])) << i;
            EXPECT_LT(fall, -1.5f) << "body " << i << " is past the budget";
        }
    }
    JointGroupClear(group);
}

// A step whose bodies, joints and records pass the solver's work area goes on: first with fewer records
// solved, the last in island order unsolved; where even none leaves room, with its last bodies in island
// order left out and put to sleep after it.
TEST_F(WorldStepTest, AStepPastTheSolversWorkAreaSolvesFewerRecordsThenLeavesBodiesOut)
{
    const auto mostRecords = [](int bodies, int joints) {
        int records = kStepContactBudget;
        while (records > 0 && SSolverInstance::computeRequiredSize(bodies, joints, records) > gSolverMemorySize) {
            --records;
        }
        return records;
    };
    // 800 falling bodies on the ground with a record each (newest first in island order).
    const int pile = 800;
    const int solved = mostRecords(pile, 0);
    ASSERT_LT(solved, kStepContactBudget);
    ASSERT_GT(SSolverInstance::computeRequiredSize(pile, 0, kStepContactBudget), gSolverMemorySize);
    std::vector<dxBody*> bodies;
    for (int i = 0; i < pile; ++i) {
        bodies.push_back(body(static_cast<float>(3 * i), 0.5f, 0));
        BodySetLinearVel(bodies.back(), 0, -2, 0);
        touch(bodies.back(), nullptr);
    }
    step();
    for (int i = 0; i < pile; ++i) {
        const dxBody* const b = bodies[static_cast<size_t>(i)];
        const int order = pile - 1 - i;
        if (order < solved) {
            ASSERT_GT(b->linearVel[1], -0.5f) << "body " << i << " is held";
        } else if (order < kStepContactBudget) {
            ASSERT_TRUE(BodyIsEnabled(b)) << i;
            ASSERT_LT(b->linearVel[1], -1.5f) << "body " << i << " went unsolved";
        }
    }
    for (dxBody* b : bodies) {
        BodyDestroy(b);
    }

    // More bodies awake than the work area holds without any record: the first in island order fall, the
    // rest stay where they are and sleep; the next step takes only those awake.
    WorldSetGravity(world, 0, -32, 0);
    int fit = 0;
    while (SSolverInstance::computeRequiredSize(fit + 1, 0, 0) <= gSolverMemorySize) {
        ++fit;
    }
    const int many = fit + 100;
    bodies.clear();
    for (int i = 0; i < many; ++i) {
        bodies.push_back(body(static_cast<float>(3 * i), 10.0f, 0));
    }
    step();
    for (int i = 0; i < many; ++i) {
        const dxBody* const b = bodies[static_cast<size_t>(i)];
        if (i >= 100) {
            ASSERT_TRUE(BodyIsEnabled(b)) << i;
            ASSERT_LT(b->position[1], 10.0f) << "body " << i << " fell";
        } else {
            ASSERT_FALSE(BodyIsEnabled(b)) << i;
            ASSERT_EQ(b->position[1], 10.0f) << "body " << i << " was left out";
        }
    }
    step();
    EXPECT_EQ(world->enabledCount, fit);

    // A chain of joints beside a full budget of records: the records give way to the joints.
    for (dxBody* b : bodies) {
        BodyDestroy(b);
    }
    WorldSetGravity(world, 0, 0, 0);
    std::vector<dxBody*> chain;
    for (int i = 0; i < 121; ++i) {
        chain.push_back(body(static_cast<float>(i), 0.5f, 50));
        if (i > 0) {
            dxJoint* const link = JointCreateBall(world, nullptr);
            JointAttach(link, chain[static_cast<size_t>(i - 1)], chain.back());
            JointSetBallAnchor(link, static_cast<float>(i) - 0.5f, 0.5f, 50);
        }
        touch(chain.back(), nullptr, 3);
    }
    ASSERT_GT(SSolverInstance::computeRequiredSize(121, 120, kStepContactBudget), gSolverMemorySize);
    ASSERT_GT(mostRecords(121, 120), 0);
    step();
    EXPECT_EQ(world->enabledCount, 121);
}

TEST_F(WorldStepTest, SleepingContactPartnerStaysOutOfTheIsland)
{
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(5, 1, 0);
    touch(a, b);
    BodyDisable(b);
    step();
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_EQ(world->firstEnabledBody, a);
    EXPECT_EQ(a->nextEnabled, nullptr);
}

TEST_F(WorldStepTest, SleepingContactPartnerHoldsLikeGround)
{
    // b sleeps under a with the mark of an earlier step: the solver must not take it for a body of
    // this step's island.
    WorldSetGravity(world, 0, -32, 0);
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(0, 0, 0);
    BodyDisable(b);
    b->tag = 0;
    touch(a, b, 4);
    step();
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_NEAR(a->linearVel[1], 0.0f, 0.05f);
    EXPECT_EQ(b->linearVel[1], 0.0f);
}

// a touches b, which sleeps and is not woken (the wake list is full). Two steps on, c and d touch in
// the contact memory the pair used; b, woken then, must not find their contacts through links of the
// step it slept through.
TEST_F(WorldStepTest, ASleeperLeftAsleepKeepsNoLinksIntoLaterSteps)
{
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(0, 0, 0);
    BodyDisable(b);
    physics->wakeList.count = SPhysicsGeomList::kCapacity;
    touch(a, b, 4);
    step();
    physics->wakeList.count = 0;
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_EQ(b->contacts, nullptr);

    dxBody* const c = body(10, 1, 0);
    dxBody* const d = body(10, 0, 0);
    touch(c, d, 4);
    step();
    touch(c, d, 4);
    BodyEnable(b);
    step();
    EXPECT_NE(b->island, c->island) << "b touches nothing: an island of its own";
}

// The contact budget puts b to sleep at the end of the step; a stays awake. Both geoms' callbacks hear
// of their one group, whichever body has the higher address.
TEST_F(WorldStepTest, BothCallbacksHearOfAPairWhoseOtherBodyIsPutToSleep)
{
    static std::vector<void*> heard;
    heard.clear();
    dxBody* const a = body(0, 1, 0);
    dxBody* const b = body(0, 0, 0);
    int contextA = 0;
    int contextB = 0;
    for (const auto& [geom, context] : {std::pair<dxGeom*, int*>{a->firstGeom, &contextA}, {b->firstGeom, &contextB}}) {
        GeomSetNotifyContactCallback(geom, [](void* context, const dxJointContactGroup*) { heard.push_back(context); });
        GeomSetNotifyContext(geom, context);
    }
    touch(a, b, 4);
    // 40 newer bodies with 10 ground contacts each fill the step's 400 records before the pair is met.
    for (int i = 0; i < 40; ++i) {
        touch(body(static_cast<float>(3 * (i + 1)), 0.5f, 5), nullptr, 10);
    }
    WorldStepFast1(world, 0.025f, 1);
    ASSERT_NE(BodyIsEnabled(a), BodyIsEnabled(b)) << "one of the pair was put to sleep";
    physics->notifyContacts(world);
    EXPECT_EQ(heard, (std::vector<void*>{&contextA, &contextB}));
    JointGroupClear(group);
}

}  // namespace
