// The physics manager: its worlds and the level set, the fixed-step frame, waking, the correction of
// squeezes between jointed bodies, contact and move notification, unit conversions and the debug view.
#include "collision/collision_info.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/joint_group.h"
#include "physics/joint_kinds.h"
#include "physics/joint_motors.h"
#include "physics/kernel_math.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/space.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_space.h"
#include "physics/world.h"
#include "physics/world_step.h"
#include "render/display_list_prims.h"
#include "tests/support/sets/physics_level.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

const float kStep = 0.025f;

// Step lengths the solver handed a body's derivative callback, and its once-a-frame calls.
struct SStepRecord {
    std::vector<float> steps;
    int frameCalls = 0;
    int movedCalls = 0;
};

void recordDerivative(void* context, float* force, float* /*torque*/, float dt)
{
    SStepRecord* const record = static_cast<SStepRecord*>(context);
    if (force == nullptr) {
        ++record->frameCalls;
        EXPECT_EQ(dt, 0.0f);
    } else {
        record->steps.push_back(dt);
    }
}

void recordMoved(void* context)
{
    ++static_cast<SStepRecord*>(context)->movedCalls;
}

void record(dxBody* body, SStepRecord& into)
{
    BodySetNotifyContext(body, &into);
    BodySetDerivativeCallback(body, recordDerivative);
    BodySetNotifyMovedCallback(body, recordMoved);
}

// Contact notifications by (notified geom's context, group).
std::map<std::pair<void*, const dxJointContactGroup*>, int> gNotified;

void recordContact(void* context, const dxJointContactGroup* group)
{
    ++gNotified[{context, group}];
}

int notifiedCount(void* context)
{
    int count = 0;
    for (const auto& entry : gNotified) {
        if (entry.first.first == context) {
            count += entry.second;
        }
    }
    return count;
}

// Leaves the pattern in the stack below the caller, where the next calls' locals will lie.
__attribute__((noinline)) void fillStack(u8 value)
{
    volatile u8 bytes[64 * 1024];
    for (volatile u8& byte : bytes) {
        byte = value;
    }
}

bool touchesLevel(const dxBody* body)
{
    for (const dxContactLink* link = body->previousContacts; link != nullptr; link = link->next) {
        if (link->group->g2 == odeSetID) {
            return true;
        }
    }
    return false;
}

dxJoint* ball(dxBody* a, dxBody* b, const CVector& anchor)
{
    dxJoint* const joint = JointCreateBall(gPhysics->mainWorld, nullptr);
    JointAttach(joint, a, b);
    JointSetBallAnchor(joint, anchor.x, anchor.y, anchor.z);
    return joint;
}

class PhysicsManagerTest : public testing::Test {
protected:
    void SetUp() override { gNotified.clear(); }

    // One collision pass as the frame's first step makes it, and the jointed-body correction.
    void collideAndCorrect()
    {
        context = {gPhysics->mainWorld, gPhysics->mainSpace, gPhysics->mainContactGroup};
        SpaceCollide(gPhysics->mainSpace, &context, nearCallback);
        gPhysics->enableCollidedBodies(&context);
        gPhysics->checkJointedBodyCollisions(&context);
    }

    void finishStep()
    {
        WorldStepFast1(gPhysics->mainWorld, kStep, 1);
        JointGroupClear(gPhysics->mainContactGroup);
    }

    CPhysicsLevel level;
    SPhysicsContext context = {};
};

TEST(PhysicsManager, InitCreatesBothWorldsOnceAndKillDestroysThem)
{
    CPhysics physics;
    physics.init();
    ASSERT_NE(physics.mainWorld, nullptr);
    EXPECT_EQ(physics.mainWorld->erp, 0.5f);
    EXPECT_EQ(physics.mainWorld->cfm, 1e-5f);
    EXPECT_EQ(physics.mainWorld->gravity[1], -32.0f);
    ASSERT_NE(physics.setWorld, nullptr);
    EXPECT_EQ(physics.setWorld->erp, 0.75f);
    EXPECT_EQ(physics.setWorld->gravity[1], -32.0f);
    EXPECT_NE(dynamic_cast<dxSweepSpace*>(physics.mainSpace), nullptr);
    ASSERT_NE(physics.setSpace, nullptr);
    EXPECT_EQ(GeomGetClass(physics.setSpace), kGeomClassSpace);
    EXPECT_EQ(physics.simRate, 40.0f);
    EXPECT_EQ(physics.accumulator, 0.0f);

    physics.setGravity(CVector(0, -10, 1));
    EXPECT_EQ(physics.mainWorld->gravity[1], -10.0f);
    EXPECT_EQ(physics.setWorld->gravity[1], -32.0f);

    EXPECT_DEATH(physics.init(), "CPhysics::init - World already created");

    physics.kill();
    EXPECT_EQ(physics.mainWorld, nullptr);
    EXPECT_EQ(physics.setWorld, nullptr);
    EXPECT_EQ(physics.setSpace, nullptr);
    EXPECT_EQ(physics.mainSpace, nullptr);
    physics.kill();
    // A world made again after a kill; the destructor takes it down.
    physics.init();
    EXPECT_NE(physics.mainWorld, nullptr);
}

TEST(PhysicsManager, TheLevelSetComesAndGoesWithItsContactGroups)
{
    CPhysics physics;
    physics.initSet();
    ASSERT_NE(odeSetID, nullptr);
    dxGeom* const set = odeSetID;
    EXPECT_EQ(GeomGetClass(set), kGeomClassSet);
    EXPECT_EQ(set->flags & kGeomMovedMarks, 0u);
    EXPECT_EQ(set->categoryBits, 1u);
    EXPECT_EQ(set->collideBits, 0xFFFFFFFFu);
    ASSERT_NE(physics.mainContactGroup, nullptr);
    ASSERT_NE(physics.setContactGroup, nullptr);
    dxJointGroup* const group = physics.setContactGroup;
    // A scene set up again keeps what it has.
    physics.initSet();
    EXPECT_EQ(odeSetID, set);
    EXPECT_EQ(physics.setContactGroup, group);

    physics.killSet();
    EXPECT_EQ(odeSetID, nullptr);
    EXPECT_EQ(physics.mainContactGroup, nullptr);
    EXPECT_EQ(physics.setContactGroup, nullptr);
    physics.killSet();
}

TEST(PhysicsManager, UnitsAndTheSharedInfinity)
{
    const CPhysics& physics = *gPhysics;
    struct SCase {
        float lbs;
        float mass;
    };
    const SCase cases[] = {{500.0f, 0.5f}, {20000.0f, 10.0f}, {10000.0f, 10.0f}, {0.1f, 0.0005f}, {-3.0f, 0.0005f}};
    for (const SCase& c : cases) {
        EXPECT_FLOAT_EQ(physics.convertLbsToMass(c.lbs), c.mass) << c.lbs << " lbs";
    }
    EXPECT_FLOAT_EQ(physics.convertMassToLbs(0.25f), 250.0f);
    EXPECT_EQ(gPhysicsWeightScale, 1000.0f);

    EXPECT_TRUE(std::isinf(InfinityValueBytes.value));
    EXPECT_GT(InfinityValueBytes.value, 0.0f);
    float bytes;
    memcpy(&bytes, InfinityValueBytes.bytes, sizeof bytes);
    EXPECT_EQ(bytes, InfinityValueBytes.value);
}

TEST(PhysicsManager, InverseEffectiveMassAtAContact)
{
    CPhysics physics;
    physics.init();
    // A box 1 x 1 x 2 of mass 12: inertia 5 about x and y, 2 about z.
    dxBody* const body = BodyCreate(physics.mainWorld);
    Mass mass;
    MassSetBoxTotal(&mass, 12.0f, 1.0f, 1.0f, 2.0f);
    BodySetMass(body, &mass);
    BodySetPosition(body, 3, 0, 0);
    float turned[12];
    // Body y along world z.
    dRFrom2Axes(turned, 1, 0, 0, 0, 0, 1);
    struct SCase {
        const char* name;
        CVector normal;
        CVector point;
        bool turned;
        float expected;
    };
    const SCase cases[] = {
        {"zero normal", CVector(0, 0, 0), CVector(4, 0, 0), false, 1.0f / 12.0f},
        {"normal not of unit length", CVector(0, 2, 0), CVector(4, 0, 0), false, 1.0f},
        {"point at the far limit", CVector(0, 1, 0), CVector(4, -999999.0f, 0), false, 1.0f / 12.0f},
        {"through the centre", CVector(1, 0, 0), CVector(4, 0, 0), false, 1.0f / 12.0f},
        {"lever arm about z", CVector(0, 1, 0), CVector(4, 0, 0), false, 1.0f / 12.0f + 0.5f},
        {"lever arm about the turned body's y", CVector(0, 1, 0), CVector(4, 0, 0), true, 1.0f / 12.0f + 0.2f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        float identity[12];
        dRSetIdentity(identity);
        BodySetRotation(body, c.turned ? turned : identity);
        SCollisionResult result;
        result.normal = c.normal;
        result.point = c.point;
        EXPECT_NEAR(computeInvEffectiveMass(body, result), c.expected, 1e-5f);
    }
    BodyDestroy(body);
}

TEST(PhysicsManager, ALeftoverBodyJointOrGeomIsFatalAtUnload)
{
    struct SCase {
        const char* name;
        int leftover;
    };
    const SCase cases[] = {{"main world body", 0}, {"main space geom", 1}, {"set world joint", 2}, {"set space geom", 3}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPhysics physics;
        physics.init();
        physics.initSet();
        physics.makeSureWorldIsEmpty();
        EXPECT_DEATH(
            {
                switch (c.leftover) {
                    case 0:
                        BodyCreate(physics.mainWorld);
                        break;
                    case 1:
                        CreateSphere(physics.mainSpace, 1.0f);
                        break;
                    case 2:
                        JointCreateBall(physics.setWorld, nullptr);
                        break;
                    default:
                        CreateBox(physics.setSpace, 1, 1, 1);
                        break;
                }
                physics.makeSureWorldIsEmpty();
            },
            "CPhysics::makeSureWorldIsEmpty - World is NOT empty");
        physics.killSet();
    }
}

// A pair of the custom material takes the records as the near callback hands them over: every field
// that the sphere collider leaves alone comes preset, never from the stack.
TEST_F(PhysicsManagerTest, TheNearCallbackPresetsWhatCollidersLeaveAlone)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const a = level.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    dxBody* const b = level.addSphere(0.5f, 1.0f, CVector(0.9f, 5, 0));
    GeomSetMaterial(a->firstGeom, eGeomMaterialCustom);
    context = {gPhysics->mainWorld, gPhysics->mainSpace, gPhysics->mainContactGroup};
    nearCallback(&context, a->firstGeom, b->firstGeom);
    ASSERT_NE(a->contacts, nullptr);
    const dxJointContactGroup* const group = a->contacts->group;
    ASSERT_GT(group->count, 0);
    SurfaceParameters preset = {};
    setDefaultContactSurface(preset);
    for (int i = 0; i < group->count; ++i) {
        const Contact& contact = group->joints()[i].contact;
        EXPECT_EQ(memcmp(&contact.surface, &preset, sizeof preset), 0);
        EXPECT_EQ(contact.geom.groundType, 0);
        EXPECT_EQ(contact.geom.userIndex0, -1);
        EXPECT_EQ(contact.geom.userIndex1, -1);
    }
    finishStep();
}

// The level pass of the main space builds its records itself: a custom-material sphere resting on the
// floor gets the same preset surface, whatever the stack held before.
TEST_F(PhysicsManagerTest, TheLevelPassPresetsWhatCollidersLeaveAlone)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const sphere = level.addSphere(0.5f, 1.0f, CVector(0, 0.49f, 0));
    GeomSetMaterial(sphere->firstGeom, eGeomMaterialCustom);
    fillStack(0xA5);
    collideAndCorrect();
    SurfaceParameters preset = {};
    setDefaultContactSurface(preset);
    int checked = 0;
    for (const dxContactLink* link = sphere->contacts; link != nullptr; link = link->next) {
        const dxJointContactGroup* const group = link->group;
        if (group->g2 != odeSetID) {
            continue;
        }
        for (int i = 0; i < group->count; ++i) {
            const Contact& contact = group->joints()[i].contact;
            EXPECT_EQ(memcmp(&contact.surface, &preset, sizeof preset), 0)
                << "mode " << contact.surface.mode << ", mu " << contact.surface.mu;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "the sphere rests on the level";
    finishStep();
}

// Waking an island: the body, what its geoms touch (registered with the broad phase first where they
// are not), and nothing else.
TEST_F(PhysicsManagerTest, ActivatingAnIslandWakesWhatTouches)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const lower = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 0.5f, 0));
    dxBody* const upper = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 1.49f, 0));
    dxBody* const apart = level.addBox(CVector(1, 1, 1), 1.0f, CVector(5, 0.5f, 0));
    for (dxBody* body : {lower, upper, apart}) {
        BodyDisable(body);
    }
    ASSERT_EQ(lower->firstGeom->sweepHandle, -1);
    gPhysics->activateIsland(lower);
    EXPECT_NE(lower->firstGeom->sweepHandle, -1);
    EXPECT_TRUE(BodyIsEnabled(lower));
    EXPECT_TRUE(BodyIsEnabled(upper));
    EXPECT_FALSE(BodyIsEnabled(apart));
}

// After the step a moved geom is marked for the next collision pass, which alone brings the broad phase
// up to date: a geom out of it (its slot freed, as when the add list was full) stays out until then.
TEST_F(PhysicsManagerTest, TheStepLeavesTheBroadPhaseToTheNextCollisionPass)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const box = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 5, 0));
    dxGeom* const geom = box->firstGeom;
    collideAndCorrect();
    finishStep();
    ASSERT_NE(geom->sweepHandle, -1);
    gSweepObjects->removeObject(&geom->sweepHandle);
    ASSERT_EQ(geom->sweepHandle, -1);
    geom->flags &= ~kGeomMovedMarks;

    finishStep();
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(gPhysics->mainSpace->firstGeom, geom);
    EXPECT_EQ(geom->sweepHandle, -1);
    collideAndCorrect();
    EXPECT_NE(geom->sweepHandle, -1);
    finishStep();
}

// The frame's fixed steps: a step runs whenever half of one is pending, and the last allowed one
// takes the whole backlog.
TEST_F(PhysicsManagerTest, FramesRoundToTheNearestStepCount)
{
    level.addFloor(20.0f);
    level.build();
    struct SFrame {
        float dt;
        int maxSteps;
        std::vector<float> steps;
        float accumulator;
    };
    struct SCase {
        const char* name;
        std::vector<SFrame> frames;
    };
    const float sixtieth = 1.0f / 60.0f;
    const SCase cases[] = {
        {"60 frames a second",
         {{sixtieth, 6, {kStep}, sixtieth - kStep}, {sixtieth, 6, {}, 2 * sixtieth - kStep}, {sixtieth, 6, {kStep}, 0}}},
        {"a long frame", {{1.0f, 6, {kStep, kStep, kStep, kStep, kStep, 0.875f}, 0.0f}}},
        {"no steps allowed", {{0.1f, 0, {}, 0.1f}, {0.1f, 0, {}, 0.2f}}},
        {"exactly the limit", {{0.15f, 6, {kStep, kStep, kStep, kStep, kStep, kStep}, 0.0f}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        gPhysics->accumulator = 0.0f;
        // High above the floor and moving fast, so it neither lands nor sleeps.
        dxBody* const body = level.addSphere(0.5f, 1.0f, CVector(0, 20, 0));
        BodySetLinearVel(body, 5, 0, 0);
        SStepRecord steps;
        record(body, steps);
        for (size_t f = 0; f < c.frames.size(); ++f) {
            const SFrame& frame = c.frames[f];
            steps.steps.clear();
            gPhysics->process(frame.dt, frame.maxSteps);
            ASSERT_EQ(steps.steps.size(), frame.steps.size()) << "frame " << f;
            for (size_t s = 0; s < frame.steps.size(); ++s) {
                EXPECT_NEAR(steps.steps[s], frame.steps[s], 1e-5f) << "frame " << f << " step " << s;
            }
            EXPECT_NEAR(gPhysics->accumulator, frame.accumulator, 1e-5f) << "frame " << f;
            EXPECT_EQ(steps.frameCalls, static_cast<int>(f) + 1) << "moved bodies told once a frame";
        }
        level.clearBodies();
    }
}

// No time passes in a frame of 0: nothing is stepped or told, but geoms added since the last frame
// are brought into the broad phase.
TEST_F(PhysicsManagerTest, AFrameOfNoTimeOnlyCleansTheMainSpace)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const body = level.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    SStepRecord steps;
    record(body, steps);
    Mass mass;
    MassSetSphere(&mass, 1.0f, 0.5f);
    dxBody* const debris = BodyCreate(gPhysics->setWorld);
    BodySetMass(debris, &mass);
    BodySetPosition(debris, 0, 5, 0);
    BodyEnable(debris);
    SStepRecord setSteps;
    record(debris, setSteps);

    gPhysics->process(0.0f, 6);
    EXPECT_NE(body->firstGeom->sweepHandle, -1);
    EXPECT_TRUE(steps.steps.empty());
    EXPECT_EQ(steps.frameCalls + steps.movedCalls, 0);
    EXPECT_TRUE(setSteps.steps.empty());

    // The set world takes one step of 1/30 s a frame, however many the main world takes.
    gPhysics->process(0.1f, 6);
    EXPECT_EQ(steps.steps.size(), 4u);
    ASSERT_EQ(setSteps.steps.size(), 1u);
    EXPECT_NEAR(setSteps.steps[0], 1.0f / 30.0f, 1e-6f);
    EXPECT_EQ(steps.movedCalls, 1);
    EXPECT_EQ(setSteps.movedCalls, 0) << "only the main world's bodies are told";
    gPhysics->process(0.01f, 0);
    EXPECT_EQ(setSteps.steps.size(), 2u);

    // Without a level set there is no set contact group and no set step.
    gPhysics->killSet();
    gPhysics->process(0.1f, 6);
    EXPECT_EQ(setSteps.steps.size(), 2u);
    EXPECT_EQ(steps.steps.size(), 8u);
    gPhysics->initSet();
    BodyDestroy(debris);
}

TEST_F(PhysicsManagerTest, BodiesBelowTheLevelAreStoppedUntold)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const lost = level.addSphere(0.5f, 1.0f, CVector(0, -40000.0f, 0));
    dxBody* const kept = level.addSphere(0.5f, 1.0f, CVector(5, 10, 0));
    SStepRecord lostSteps;
    SStepRecord keptSteps;
    record(lost, lostSteps);
    record(kept, keptSteps);
    BodyAddExternalForce(kept, 3, 0, 0);
    BodyAddExternalForce(lost, 3, 0, 0);
    gPhysics->process(kStep, 6);
    EXPECT_FALSE(BodyIsEnabled(lost));
    EXPECT_EQ(lostSteps.movedCalls + lostSteps.frameCalls, 0);
    EXPECT_EQ(keptSteps.movedCalls, 1);
    EXPECT_EQ(keptSteps.frameCalls, 1);
    EXPECT_EQ(kept->externalForce[0], 0.0f);
    EXPECT_EQ(gPhysics->movedCount, 2);
}

// A box asleep on the floor, hit by a thrown one, wakes before the step and meets the floor in the
// same step, so it does not sink. Without a level it just wakes.
TEST_F(PhysicsManagerTest, ASleepingBoxHitByAThrownOneWakesAndMeetsTheLevel)
{
    level.addFloor(20.0f);
    level.build();
    for (bool withLevel : {true, false}) {
        SCOPED_TRACE(withLevel ? "with the level" : "without a level set");
        if (!withLevel) {
            gPhysics->killSet();
        }
        dxBody* const sleeper = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 0.49f, 0));
        BodyDisable(sleeper);
        dxBody* const thrown = level.addBox(CVector(1, 1, 1), 1.0f, CVector(-0.98f, 0.49f, 0));
        BodySetLinearVel(thrown, 10, 0, 0);
        BodySetGravityScale(thrown, 0.0f);
        gPhysics->process(kStep, 6);
        EXPECT_TRUE(BodyIsEnabled(sleeper));
        EXPECT_EQ(touchesLevel(sleeper), withLevel);
        if (withLevel) {
            EXPECT_GT(sleeper->position[1], 0.48f) << "held by the floor in its first step";
        }
        level.clearBodies();
    }
    gPhysics->initSet();
}

// The box the thrown one hits wakes in the step; the box resting on it, which nothing hit, wakes with
// it at the end of that step.
TEST_F(PhysicsManagerTest, ABodyWokenByAHitWakesItsIslandAfterTheStep)
{
    level.addFloor(20.0f);
    level.build();
    dxBody* const sleeper = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 0.49f, 0));
    dxBody* const above = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0.3f, 1.48f, 0));
    BodyDisable(sleeper);
    BodyDisable(above);
    dxBody* const thrown = level.addBox(CVector(1, 1, 1), 1.0f, CVector(-0.98f, 0.49f, 0));
    BodySetLinearVel(thrown, 10, 0, 0);
    BodySetGravityScale(thrown, 0.0f);
    gPhysics->process(kStep, 6);
    EXPECT_TRUE(BodyIsEnabled(sleeper));
    EXPECT_TRUE(BodyIsEnabled(above));
}

// Two boxes stacked on the floor, each with a contact callback. Each callback hears of each of its
// geom's groups at most once a step, whichever bodies walk the group.
TEST_F(PhysicsManagerTest, ContactsAreNotifiedOncePerGroupAboveTheThresholds)
{
    level.addFloor(20.0f);
    level.build();
    struct SCase {
        const char* name;
        float lowerThreshold;
        float upperThreshold;
        float upperSpeed;
        int lowerCalls;
        int upperCalls;
    };
    const SCase cases[] = {
        {"no thresholds", 0.0f, 0.0f, 0.0f, 2, 1},
        {"both above the speed", 5.0f, 5.0f, 0.0f, 0, 0},
        {"one threshold", 5.0f, 0.0f, 0.0f, 0, 1},
        {"a fast hit", 5.0f, 5.0f, -10.0f, 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        gNotified.clear();
        dxBody* const lower = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 0.49f, 0));
        dxBody* const upper = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0, 1.48f, 0));
        BodySetLinearVel(upper, 0, c.upperSpeed, 0);
        int lowerContext = 0;
        int upperContext = 0;
        const std::pair<dxBody*, int*> bodies[] = {{lower, &lowerContext}, {upper, &upperContext}};
        const float thresholds[] = {c.lowerThreshold, c.upperThreshold};
        for (int i = 0; i < 2; ++i) {
            dxGeom* const geom = bodies[i].first->firstGeom;
            GeomSetNotifyContactCallback(geom, recordContact);
            GeomSetNotifyContext(geom, bodies[i].second);
            GeomSetNotifyContactThreshold(geom, thresholds[i]);
        }
        gPhysics->process(kStep, 6);
        EXPECT_EQ(notifiedCount(&lowerContext), c.lowerCalls);
        EXPECT_EQ(notifiedCount(&upperContext), c.upperCalls);
        for (const auto& entry : gNotified) {
            EXPECT_EQ(entry.second, 1) << "one call per geom and group";
        }
        level.clearBodies();
    }
}

TEST_F(PhysicsManagerTest, JointedMassesStopAtTheWorldLoopsAndDepth)
{
    level.addFloor(20.0f);
    level.build();
    std::vector<dxBody*> chain;
    for (int i = 0; i < 3; ++i) {
        chain.push_back(level.addSphere(0.5f, static_cast<float>(i + 1), CVector(3.0f * static_cast<float>(i), 5, 0)));
    }
    EXPECT_FLOAT_EQ(findJointedMass(chain[0], nullptr), 1.0f) << "no joints";
    ball(chain[0], chain[1], CVector(1.5f, 5, 0));
    ball(chain[1], chain[2], CVector(4.5f, 5, 0));
    EXPECT_FLOAT_EQ(findJointedMass(chain[0], nullptr), 6.0f);
    EXPECT_FLOAT_EQ(findJointedMass(chain[1], chain[0]), 5.0f);
    EXPECT_FLOAT_EQ(findJointedMass(chain[0], chain[1]), 1.0f);

    // A motor joins nothing.
    dxJoint* const motor = JointCreateAMotor(gPhysics->mainWorld, nullptr);
    JointAttach(motor, chain[2], nullptr);
    EXPECT_FLOAT_EQ(findJointedMass(chain[0], nullptr), 6.0f);
    dxJoint* const loop = ball(chain[2], chain[0], CVector(3, 6, 0));
    EXPECT_FLOAT_EQ(findJointedMass(chain[0], chain[2]), -1.0f);
    JointDestroy(loop);
    ball(chain[2], nullptr, CVector(6, 6, 0));
    EXPECT_EQ(findJointedMass(chain[0], nullptr), FLT_MAX);
    level.clearBodies();

    // 200 bodies deep is as far as the walk goes.
    for (int length : {200, 201}) {
        std::vector<dxBody*> links;
        for (int i = 0; i < length; ++i) {
            links.push_back(level.addSphere(0.1f, 1.0f, CVector(0.3f * static_cast<float>(i) - 30.0f, 5, 0)));
            if (i > 0) {
                ball(links[static_cast<size_t>(i) - 1], links[static_cast<size_t>(i)], CVector(0, 5, 0));
            }
        }
        EXPECT_FLOAT_EQ(findJointedMass(links[0], nullptr), length == 200 ? 200.0f : -1.0f) << length;
        level.clearBodies();
    }
}

// A light box squeezed between two heavy jointed boxes, a little above their middle: the contacts
// are tilted so that it slides out upwards instead of being crushed.
TEST_F(PhysicsManagerTest, ALightBoxPinchedBetweenJointedBoxesSlidesOutSideways)
{
    level.addFloor(20.0f);
    level.build();
    gPhysics->setGravity(CVector(0, 0, 0));
    dxBody* const left = level.addBox(CVector(1, 1, 1), 10.0f, CVector(-1, 5, 0));
    dxBody* const right = level.addBox(CVector(1, 1, 1), 10.0f, CVector(1, 5, 0));
    dxBody* const pinched = level.addBox(CVector(1.1f, 1.1f, 1.1f), 0.1f, CVector(0, 5.2f, 0));
    ball(left, right, CVector(0, 5, 0));

    collideAndCorrect();
    int tilted = 0;
    for (const dxBody* side : {left, right}) {
        for (const dxContactLink* link = side->contacts; link != nullptr; link = link->next) {
            const dxJointContactGroup* const group = link->group;
            ASSERT_TRUE(group->g1 == pinched->firstGeom || group->g2 == pinched->firstGeom);
            for (int i = 0; i < group->count; ++i) {
                const float* const n = group->joints()[i].contact.geom.normal;
                // The push on the pinched box, whichever geom it is.
                const float up = group->g1 == pinched->firstGeom ? n[1] : -n[1];
                EXPECT_NEAR(up, 0.1f / sqrtf(1.01f), 1e-4f);
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
                ++tilted;
            }
        }
    }
    EXPECT_GT(tilted, 0);
    finishStep();
    for (int i = 0; i < 5; ++i) {
        gPhysics->process(kStep, 1);
    }
    // Pushed straight in from both sides it would not move up at all.
    EXPECT_GT(pinched->linearVel[1], 0.05f);
    EXPECT_GT(pinched->position[1], 5.205f);
    gPhysics->setGravity(CVector(0, -32, 0));
}

// Two chains whose light link passed through a thin wall: one link a step goes back to its heavy
// partner's side of the wall.
TEST_F(PhysicsManagerTest, AJointedLinkThroughAThinWallGoesBackToTheHeavySide)
{
    level.addFloor(20.0f);
    level.build();
    gPhysics->setGravity(CVector(0, 0, 0));
    dxGeom* const wall = CreateBox(gPhysics->mainSpace, 0.2f, 4.0f, 30.0f);
    GeomSetPosition(wall, 0, 5, 0);
    std::vector<dxBody*> lights;
    for (float z : {-5.0f, 5.0f}) {
        dxBody* const heavy = level.addBox(CVector(1, 1, 1), 10.0f, CVector(0.55f, 5, z));
        dxBody* const light = level.addBox(CVector(1, 1, 1), 1.0f, CVector(-0.55f, 5, z));
        ball(light, heavy, CVector(0, 5, z));
        lights.push_back(light);
    }
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<float> before;
        for (const dxBody* light : lights) {
            before.push_back(light->position[0]);
        }
        collideAndCorrect();
        int moved = 0;
        for (size_t i = 0; i < lights.size(); ++i) {
            if (lights[i]->position[0] != before[i]) {
                ++moved;
                // To the heavy body's centre and past it by the heavy side's depth.
                EXPECT_NEAR(lights[i]->position[0], 0.55f + 0.05f, 1e-3f);
            }
        }
        EXPECT_EQ(moved, 1);
        JointGroupClear(gPhysics->mainContactGroup);
        // Without a world step: the contacts of the pass are forgotten.
        for (dxBody* body = gPhysics->mainWorld->firstBody; body != nullptr; body = body->next) {
            body->contacts = nullptr;
        }
        gPhysics->mainWorld->contactCount = 0;
    }
    gPhysics->setGravity(CVector(0, -32, 0));
}

// The frame end to end on a level floor: a ball's bounce, a resting stack, a bin of mixed shapes
// whose energy never rises, and an emptied level.
TEST_F(PhysicsManagerTest, ObjectsFallBounceAndRestOnTheLevel)
{
    level.addFloor(20.0f);
    level.addSolid(CVector(-5, 0, -5), CVector(-4, 6, 5));
    level.addSolid(CVector(4, 0, -5), CVector(5, 6, 5));
    level.addSolid(CVector(-5, 0, -5), CVector(5, 6, -4));
    level.addSolid(CVector(-5, 0, 4), CVector(5, 6, 5));
    level.build();

    // The default surface gives back a tenth of the speed: a tenth of a tenth of the height.
    dxBody* const ball1 = level.addSphere(0.5f, 1.0f, CVector(10, 0.5f + 4.2f, 10));
    bool bounced = false;
    float highest = -1.0f;
    for (int i = 0; i < 60; ++i) {
        gPhysics->process(kStep, 6);
        const float y = ball1->position[1] - 0.5f;
        if (!bounced) {
            bounced = ball1->linearVel[1] > 0.0f;
        } else {
            highest = fmaxf(highest, y);
            if (ball1->linearVel[1] < 0.0f) {
                break;
            }
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_NEAR(highest, 0.042f, 0.03f);
    level.clearBodies();

    std::vector<dxBody*> stack;
    for (int i = 0; i < 3; ++i) {
        stack.push_back(level.addBox(CVector(1, 1, 1), 1.0f, CVector(10, 0.5f + static_cast<float>(i), -10)));
    }
    // Two solver sweeps a step leave a stack rocking for its first second or so.
    for (int i = 0; i < 60; ++i) {
        gPhysics->process(kStep, 6);
    }
    std::vector<CVector> settled;
    for (const dxBody* box : stack) {
        settled.push_back(CVector(box->position[0], box->position[1], box->position[2]));
    }
    for (int i = 0; i < 80; ++i) {
        gPhysics->process(kStep, 6);
        for (size_t k = 0; k < stack.size(); ++k) {
            const CVector at(stack[k]->position[0], stack[k]->position[1], stack[k]->position[2]);
            ASSERT_LE((at - settled[k]).length(), 0.01f) << "box " << k << " at frame " << 60 + i;
        }
    }
    for (size_t k = 0; k < stack.size(); ++k) {
        EXPECT_FALSE(BodyIsEnabled(stack[k])) << "box " << k;
        EXPECT_NEAR(stack[k]->position[1], 0.5f + static_cast<float>(k), 0.04f * static_cast<float>(k + 1));
    }
    level.clearBodies();

    for (int i = 0; i < 20; ++i) {
        const CVector at(-2.4f + 1.6f * static_cast<float>(i % 4), 1.5f + 1.5f * static_cast<float>(i / 12),
                         -1.6f + 1.6f * static_cast<float>((i / 4) % 3));
        dxBody* const body = i % 3 == 0   ? level.addSphere(0.4f, 1.0f, at)
                             : i % 3 == 1 ? level.addBox(CVector(0.8f, 0.6f, 0.7f), 2.0f, at)
                                          : level.addCapsule(0.3f, 0.6f, 1.5f, at);
        BodySetAngularVel(body, 0.3f * static_cast<float>(i % 5), 0.0f, 0.2f * static_cast<float>(i % 4));
    }
    // Kinetic energy, linear and about the body axes, and the potential energy over the floor.
    auto energy = [] {
        double total = 0.0;
        for (const dxBody* body = gPhysics->mainWorld->firstBody; body != nullptr; body = body->next) {
            const float* const v = body->linearVel;
            const float* const w = body->angularVel;
            const float* const R = body->rotation;
            const float* const I = body->mass.inertia;
            double local[3];
            for (int i = 0; i < 3; ++i) {
                local[i] = R[i] * w[0] + R[4 + i] * w[1] + R[8 + i] * w[2];
            }
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    total += 0.5 * local[i] * I[4 * i + j] * local[j];
                }
            }
            total += 0.5 * body->mass.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                     32.0 * body->mass.mass * body->position[1];
        }
        return total;
    };
    const double start = energy();
    double rise = 0.0;
    for (int i = 0; i < 160; ++i) {
        gPhysics->process(kStep, 6);
        rise = fmax(rise, (energy() - start) / start);
    }
    EXPECT_LE(rise, 0.01);
    for (const dxBody* body = gPhysics->mainWorld->firstBody; body != nullptr; body = body->next) {
        EXPECT_GT(body->position[1], 0.2f);
        EXPECT_LT(fabsf(body->position[0]), 4.0f);
        EXPECT_LT(fabsf(body->position[2]), 4.0f);
    }

    level.clearBodies();
    gPhysics->process(kStep, 6);
    gPhysics->makeSureWorldIsEmpty();
}

// The debug view: one shape per geom (a capsule as a cylinder between two spheres, too long a
// capsule not at all), coloured by the geom's state.
TEST_F(PhysicsManagerTest, TheDebugViewColoursGeomsByState)
{
    level.addFloor(20.0f);
    level.build();
    CDisplayList list;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    EXPECT_EQ(list.getNodeCount(), 0) << "an empty space draws nothing";

    dxGeom* const ground = CreateBox(gPhysics->mainSpace, 2, 1, 2);
    GeomSetPosition(ground, 0, 5, 0);
    level.addSphere(0.5f, 1.0f, CVector(3, 5, 0));
    dxBody* const settling = level.addSphere(0.5f, 1.0f, CVector(6, 5, 0));
    settling->autoDisableTimer = 0.5f;
    dxBody* const asleep = level.addSphere(0.5f, 1.0f, CVector(9, 5, 0));
    BodyDisable(asleep);
    dxBody* const locked = level.addSphere(0.5f, 1.0f, CVector(12, 5, 0));
    BodyLock(locked);
    dxBody* const hidden = level.addSphere(0.5f, 1.0f, CVector(15, 5, 0));
    GeomDisable(hidden->firstGeom);
    level.addCapsule(0.25f, 2.0f, 1.0f, CVector(18, 5, 0));
    level.addCapsule(0.25f, 4.0f, 1.0f, CVector(21, 5, 0));

    gPhysics->addDebug3DToDisplayList(list, nullptr);
    std::map<u32, int> colours;
    std::map<s32, int> kinds;
    for (int i = 0; i < list.getNodeCount(); ++i) {
        const CDisplayListPrim3D* const prim = static_cast<const CDisplayListPrim3D*>(list.getNode(i)->userData);
        ++kinds[prim->type];
        switch (prim->type) {
            case eDLPrim_Sphere:
                ++colours[static_cast<const CDisplayListPrim_Sphere*>(prim)->colour];
                break;
            case eDLPrim_BoxSolid3D:
                ++colours[static_cast<const CDisplayListPrim_BoxSolid3D*>(prim)->colour];
                break;
            case eDLPrim_Cylinder: {
                const auto* const cylinder = static_cast<const CDisplayListPrim_Cylinder*>(prim);
                ++colours[cylinder->colour];
                EXPECT_NEAR(cylinder->start.z, -1.0f, 1e-5f);
                EXPECT_NEAR(cylinder->end.z, 1.0f, 1e-5f);
                EXPECT_EQ(cylinder->radius, 0.25f);
                break;
            }
            default:
                ADD_FAILURE() << "kind " << prim->type;
        }
    }
    EXPECT_EQ(kinds[eDLPrim_BoxSolid3D], 1);
    EXPECT_EQ(kinds[eDLPrim_Cylinder], 1);
    EXPECT_EQ(kinds[eDLPrim_Sphere], 5 + 2);
    const std::map<u32, int> expected = {{0x3F9900CCu, 1}, {0x3F00FF00u, 1 + 3}, {0x3F0000FFu, 1},
                                         {0x3FFF0000u, 1}, {0x3F000000u, 1},     {0x3FFF9900u, 1}};
    EXPECT_EQ(colours, expected);

    // A plane is a square reaching 10 ft each way around its point nearest the origin.
    dxPlane plane(nullptr, 0, 1, 0, 2);
    list.reset();
    gPhysics->addGeomToDisplayList(list, &plane, 0xFF123456u, nullptr, nullptr);
    ASSERT_EQ(list.getNodeCount(), 1);
    const auto* const mesh = static_cast<const CDisplayListPrim_SimpleMesh*>(list.getNode(0)->userData);
    ASSERT_EQ(mesh->type, eDLPrim_SimpleMesh);
    ASSERT_EQ(mesh->vertexCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mesh->vertices[i].y, 2.0f, 1e-5f);
        EXPECT_NEAR(fabsf(mesh->vertices[i].x), 10.0f, 1e-4f);
        EXPECT_NEAR(fabsf(mesh->vertices[i].z), 10.0f, 1e-4f);
    }
    EXPECT_EQ(mesh->colour, 0xFF123456u);
}

// A cylinder is drawn along its own y axis; a hull as one mesh of its faces over the vertices they use,
// with a small sphere on its centre; both at their own pose or at the one given.
TEST_F(PhysicsManagerTest, TheDebugViewDrawsCylindersAndHullsAtTheirPose)
{
    level.addFloor(20.0f);
    level.build();
    dxGeom* const cylinder = CreateCylinder(gPhysics->mainSpace, 0.5f, 2.0f);
    GeomSetPosition(cylinder, 0, 5, 0);
    // A cube of side 2 as a hull; its corners have bit 0 for x, bit 1 for y and bit 2 for z.
    float corners[24];
    for (int i = 0; i < 8; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            corners[3 * i + axis] = (i & (1 << axis)) != 0 ? 1.0f : -1.0f;
        }
    }
    static const unsigned short kTris[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                             2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    char message[kConvexMessageSize] = "";
    bool error = false;
    dxGeom* const hull = CreateConvex(gPhysics->mainSpace, corners, 8, kTris, 12, message, &error);
    ASSERT_FALSE(error) << message;
    GeomSetPosition(hull, 10, 5, 0);

    // A quarter turn about z takes a local y axis to -x.
    const float quarterTurn[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const float elsewhere[3] = {-20, 1, 2};
    struct Case {
        const float* position;
        const float* rotation;
        CVector centre;
        CVector axis;
    };
    const Case cases[] = {{nullptr, nullptr, CVector(0, 0, 0), CVector(0, 1, 0)},
                          {elsewhere, quarterTurn, CVector(-20, 1, 2), CVector(-1, 0, 0)}};
    for (const Case& c : cases) {
        const bool ownPose = c.position == nullptr;
        CDisplayList list;
        gPhysics->addGeomToDisplayList(list, cylinder, 0xFF0000FFu, c.position, c.rotation);
        ASSERT_EQ(list.getNodeCount(), 1);
        const auto* const drawn = static_cast<const CDisplayListPrim_Cylinder*>(list.getNode(0)->userData);
        ASSERT_EQ(drawn->type, eDLPrim_Cylinder);
        const CVector cylinderAt = ownPose ? CVector(0, 5, 0) : c.centre;
        EXPECT_EQ(drawn->start, cylinderAt - c.axis);
        EXPECT_EQ(drawn->end, cylinderAt + c.axis);
        EXPECT_EQ(drawn->radius, 0.5f);
        EXPECT_EQ(drawn->colour, 0xFF0000FFu);

        list.reset();
        gPhysics->addGeomToDisplayList(list, hull, 0xFF00FF00u, c.position, c.rotation);
        ASSERT_EQ(list.getNodeCount(), 2);
        const auto* const mesh = static_cast<const CDisplayListPrim_SimpleMesh*>(list.getNode(0)->userData);
        ASSERT_EQ(mesh->type, eDLPrim_SimpleMesh);
        const CVector hullAt = ownPose ? CVector(10, 5, 0) : c.centre;
        ASSERT_EQ(mesh->vertexCount, 8);
        for (int i = 0; i < mesh->vertexCount; ++i) {
            const CVector d = mesh->vertices[i] - hullAt;
            EXPECT_NEAR(fabsf(d.x), 1.0f, 1e-5f);
            EXPECT_NEAR(fabsf(d.y), 1.0f, 1e-5f);
            EXPECT_NEAR(fabsf(d.z), 1.0f, 1e-5f);
        }
        // Six square faces, each a corner count and four corners that lie in one face plane.
        ASSERT_EQ(mesh->polygonCount, 6);
        for (int f = 0; f < 6; ++f) {
            const s32* const face = &mesh->polygons[5 * f];
            ASSERT_EQ(face[0], 4);
            const CVector normal = (mesh->vertices[face[1]] + mesh->vertices[face[3]]) * 0.5f - hullAt;
            for (int k = 1; k <= 4; ++k) {
                EXPECT_NEAR((mesh->vertices[face[k]] - hullAt).dotProduct(normal), 1.0f, 1e-4f) << "face " << f;
            }
        }
        EXPECT_EQ(mesh->colour, 0xFF00FF00u);
        const auto* const marker = static_cast<const CDisplayListPrim_Sphere*>(list.getNode(1)->userData);
        ASSERT_EQ(marker->type, eDLPrim_Sphere);
        EXPECT_NEAR((marker->centre - hullAt).length(), 0.0f, 1e-4f);
        EXPECT_EQ(marker->radius, 0.1f);
    }

    // Drawn from the space with the rest, in the colour of a geom without a body.
    CDisplayList list;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    std::map<s32, int> kinds;
    for (int i = 0; i < list.getNodeCount(); ++i) {
        ++kinds[static_cast<const CDisplayListPrim3D*>(list.getNode(i)->userData)->type];
    }
    EXPECT_EQ(kinds[eDLPrim_Cylinder], 1);
    EXPECT_EQ(kinds[eDLPrim_SimpleMesh], 1);
    EXPECT_EQ(kinds[eDLPrim_Sphere], 1);
    GeomDestroy(cylinder);
    GeomDestroy(hull);
}

// A hull that no quarter turn maps onto itself shows whether its corners are turned the hull's way:
// a quarter turn about z takes the hull's x axis to y.
TEST_F(PhysicsManagerTest, TheDebugViewTurnsAHullsCornersByItsRotation)
{
    level.addFloor(20.0f);
    level.build();
    static const float kCorners[12] = {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2};
    static const unsigned short kTris[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    char message[kConvexMessageSize] = "";
    bool error = false;
    dxGeom* const hull = CreateConvex(gPhysics->mainSpace, kCorners, 4, kTris, 4, message, &error);
    ASSERT_FALSE(error) << message;
    const float quarterTurn[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    GeomSetPosition(hull, 10, 5, 0);
    GeomSetRotation(hull, quarterTurn);

    CDisplayList list;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    const CDisplayListPrim_SimpleMesh* mesh = nullptr;
    for (int i = 0; i < list.getNodeCount(); ++i) {
        const auto* const prim = static_cast<const CDisplayListPrim3D*>(list.getNode(i)->userData);
        if (prim->type == eDLPrim_SimpleMesh) {
            mesh = static_cast<const CDisplayListPrim_SimpleMesh*>(prim);
        }
    }
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertexCount, 4);
    for (int k = 0; k < 4; ++k) {
        const float* const corner = &kCorners[3 * k];
        const CVector expected = CVector(10, 5, 0) + CVector(-corner[1], corner[0], corner[2]);
        int found = 0;
        for (int i = 0; i < mesh->vertexCount; ++i) {
            found += (mesh->vertices[i] - expected).length() < 1e-4f ? 1 : 0;
        }
        EXPECT_EQ(found, 1) << "corner " << k << " at " << expected.x << ", " << expected.y << ", " << expected.z;
    }
    GeomDestroy(hull);
}

}  // namespace

// Boxes tossed onto one spot, as a script tossing a lid again and again makes them, at 30 frames a
// second: 160 in one frame make more overlapping pairs than the broad phase holds, 800 more awake
// bodies than the solver holds with a full budget of contacts. The pile goes on as it can (past the
// contact budget it sinks through the floor), and once it is gone a crate lands on the floor again.
TEST_F(PhysicsManagerTest, APileOfHundredsTossedOnOneSpotGoesOnAt30Fps)
{
    level.addFloor(20.0f);
    level.build();
    for (const int count : {160, 800}) {
        for (int i = 0; i < count; ++i) {
            level.addBox(CVector(1.5f, 0.25f, 1.5f), 2.0f, CVector(0, 1.5f, 0));
        }
        for (int frame = 0; frame < 60; ++frame) {
            gPhysics->process(1.0f / 30.0f, 6);
        }
        EXPECT_LE(gSweepObjects->multiBody.pairs.pairCount, kMaxSweepPairElems - 1) << count;
        for (const dxBody* body = gPhysics->mainWorld->firstBody; body != nullptr; body = body->next) {
            ASSERT_TRUE(std::isfinite(body->position[1])) << count;
        }
        level.clearBodies();
        dxBody* const crate = level.addBox(CVector(1, 1, 1), 1.0f, CVector(10, 3, 10));
        for (int frame = 0; frame < 45; ++frame) {
            gPhysics->process(1.0f / 30.0f, 6);
        }
        EXPECT_NEAR(crate->position[1], 0.5f, 0.05f) << count;
        level.clearBodies();
    }
}
