// Whole steps of small scenes, collision included: bouncing, resting stacks, energy that never
// grows, jointed pendulums, and warm starting across steps.
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/joint_kinds.h"
#include "physics/joint_limit_motor.h"
#include "physics/world.h"

#include "tests/support/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A ball dropped so that it meets the floor exactly at the end of a step: after 20 steps of 1/40 s
// under 32 ft/s^2 it has fallen 4.2 ft.
TEST(SimulationTest, BallBouncesToRestitutionSquaredOfItsFall)
{
    CPhysicsScene scene;
    scene.addGround(20, 1, 20, 0, -0.5f, 0);
    const float radius = 0.5f;
    const float fall = 4.2f;
    dxBody* const ball = scene.addSphere(radius, 1.0f, 0, radius + fall, 0);
    GeomSetMaterial(ball->firstGeom, eGeomMaterialCustom);
    SurfaceParameters& surface = scene.customSurface;
    surface.mode = kContactBounce | kContactSoftCFM | kContactPyramid1 | kContactPyramid2;
    surface.mu = 0.82f;
    surface.bounce = 0.5f;
    surface.bounceVel = 0.1f;
    surface.softCFM = 1e-5f;

    float lowest = 1e30f;
    float highest = -1e30f;
    bool bounced = false;
    for (int i = 0; i < 80; ++i) {
        scene.step();
        const float y = ball->position[1] - radius;
        if (!bounced) {
            lowest = fminf(lowest, y);
            bounced = ball->linearVel[1] > 0.0f;
        } else {
            highest = fmaxf(highest, y);
            if (ball->linearVel[1] < 0.0f) {
                break;
            }
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_NEAR(lowest, 0.0f, 0.05f);
    EXPECT_NEAR(highest, 0.25f * fall, 0.15f * 0.25f * fall);
}

// A stack of unit boxes on a static box. The solver runs two sweeps a step, which holds three boxes
// until they sleep; taller stacks rock and fall.
TEST(SimulationTest, BoxStackSettlesAndSleepsAsOneIsland)
{
    CPhysicsScene scene;
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    std::vector<dxBody*> stack;
    for (int i = 0; i < 3; ++i) {
        stack.push_back(scene.addBox(1, 1, 1, 1.0f, 0, 0.5f + static_cast<float>(i), 0));
    }
    scene.run(40);
    std::vector<std::vector<float>> settled;
    for (const dxBody* box : stack) {
        settled.push_back({box->position[0], box->position[1], box->position[2]});
        EXPECT_EQ(box->island, stack[0]->island);
    }
    for (int i = 0; i < 80; ++i) {
        scene.step();
        for (size_t k = 0; k < stack.size(); ++k) {
            float moved = 0.0f;
            for (int axis = 0; axis < 3; ++axis) {
                const float d = stack[k]->position[axis] - settled[k][static_cast<size_t>(axis)];
                moved += d * d;
            }
            ASSERT_LE(sqrtf(moved), 0.01f) << "box " << k << " at step " << 40 + i;
        }
    }
    for (const dxBody* box : stack) {
        EXPECT_FALSE(BodyIsEnabled(box));
    }
    // Each box rests on the one below, sunk at most the depth the contacts leave alone.
    for (size_t k = 0; k < stack.size(); ++k) {
        EXPECT_NEAR(stack[k]->position[1], 0.5f + static_cast<float>(k), 0.04f * static_cast<float>(k + 1));
    }
}

// Records the largest rise of the scene's energy over its value at the start, as a share of the
// start's size.
double largestEnergyRise(CPhysicsScene& scene, int steps)
{
    const double start = scene.energy();
    double rise = 0.0;
    for (int i = 0; i < steps; ++i) {
        scene.step();
        rise = fmax(rise, (scene.energy() - start) / fabs(start));
    }
    return rise;
}

TEST(SimulationTest, EnergyNeverRisesInABinOfMixedShapes)
{
    CPhysicsScene scene;
    // A floor 8 ft square with four walls; everything starts above it.
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    scene.addGround(1, 6, 10, -4.5f, 3, 0);
    scene.addGround(1, 6, 10, 4.5f, 3, 0);
    scene.addGround(10, 6, 1, 0, 3, -4.5f);
    scene.addGround(10, 6, 1, 0, 3, 4.5f);
    for (int i = 0; i < 20; ++i) {
        const float x = -2.4f + 1.6f * static_cast<float>(i % 4);
        const float z = -1.6f + 1.6f * static_cast<float>((i / 4) % 3);
        const float y = 1.5f + 1.5f * static_cast<float>(i / 12) + 0.1f * static_cast<float>(i % 3);
        dxBody* body = nullptr;
        switch (i % 3) {
        case 0:
            body = scene.addSphere(0.4f, 1.0f, x, y, z);
            break;
        case 1:
            body = scene.addBox(0.8f, 0.6f, 0.7f, 2.0f, x, y, z);
            break;
        default:
            body = scene.addCapsule(0.3f, 0.6f, 1.5f, x, y, z);
            break;
        }
        BodySetAngularVel(body, 0.3f * static_cast<float>(i % 5), 0.0f, 0.2f * static_cast<float>(i % 4));
    }
    EXPECT_LE(largestEnergyRise(scene, 160), 0.01);
    // Everything came to rest inside the bin.
    for (const dxBody* body = scene.world->firstBody; body != nullptr; body = body->next) {
        EXPECT_GT(body->position[1], 0.2f);
        EXPECT_LT(fabsf(body->position[0]), 4.0f);
        EXPECT_LT(fabsf(body->position[2]), 4.0f);
    }
}

TEST(SimulationTest, EnergyNeverRisesInABallJointPendulum)
{
    CPhysicsScene scene;
    // A rod hanging from a ball joint at its top end, swinging out sideways and forwards at once.
    dxBody* const rod = scene.addBox(0.2f, 2.0f, 0.2f, 1.0f, 0, 4, 0);
    dxJoint* const joint = JointCreateBall(scene.world, nullptr);
    JointAttach(joint, rod, nullptr);
    JointSetBallAnchor(joint, 0, 5, 0);
    BodySetAngularVel(rod, 3, 0, 2);
    // The velocity of the centre that the turn about the anchor gives: w x (0, -1, 0).
    BodySetLinearVel(rod, 2, 0, -3);
    EXPECT_LE(largestEnergyRise(scene, 200), 0.01);
    const float* const p = rod->position;
    EXPECT_NEAR(sqrtf(p[0] * p[0] + (p[1] - 5) * (p[1] - 5) + p[2] * p[2]), 1.0f, 0.02f);
}

// The hinge angle about z of a body that started unrotated.
float hingeAngle(const dxBody* body)
{
    return atan2f(body->rotation[4], body->rotation[0]);
}

TEST(SimulationTest, HingePendulumTurnsBackAtItsStops)
{
    CPhysicsScene scene;
    // A rod hanging from a hinge at the origin about z.
    dxBody* const rod = scene.addBox(0.2f, 2.0f, 0.2f, 1.0f, 0, -1, 0);
    dxJoint* const hinge = JointCreateHinge(scene.world, nullptr);
    JointAttach(hinge, rod, nullptr);
    JointSetHingeAnchor(hinge, 0, 0, 0);
    JointSetHingeAxis(hinge, 0, 0, 1);
    JointSetHingeParam(hinge, kJointParamLoStop, -0.5f);
    JointSetHingeParam(hinge, kJointParamHiStop, 0.5f);
    BodySetAngularVel(rod, 0, 0, 4);
    BodySetLinearVel(rod, 4, 0, 0);

    float previous = 0.0f;
    float largestTravel = 0.0f;
    float highest = 0.0f;
    float lowest = 0.0f;
    int turns = 0;
    float lastTurnDirection = 1.0f;
    for (int i = 0; i < 200; ++i) {
        scene.step();
        const float angle = hingeAngle(rod);
        largestTravel = fmaxf(largestTravel, fabsf(angle - previous));
        highest = fmaxf(highest, angle);
        lowest = fminf(lowest, angle);
        const float direction = rod->angularVel[2] >= 0.0f ? 1.0f : -1.0f;
        if (direction != lastTurnDirection) {
            ++turns;
            lastTurnDirection = direction;
        }
        previous = angle;
    }
    // It reaches both stops, turns back at them and never passes one by more than a step's travel.
    EXPECT_GE(turns, 2);
    EXPECT_GT(highest, 0.4f);
    EXPECT_LT(lowest, -0.4f);
    EXPECT_LE(highest, 0.5f + largestTravel);
    EXPECT_GE(lowest, -0.5f - largestTravel);
    // The anchor holds.
    const float* const p = rod->position;
    EXPECT_NEAR(sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 0.02f);
}

// The first cached impulse of the body's newest contact group of this step, or -1 without one.
float firstCachedImpulse(const dxBody* body)
{
    return body->contacts != nullptr ? body->contacts->group->joints()[0].force[0] : -1.0f;
}

TEST(SimulationTest, WarmStartSurvivesStepsButNotAPlacement)
{
    CPhysicsScene scene;
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    dxBody* const box = scene.addBox(1, 1, 1, 1.0f, 0, 0.5f, 0);
    scene.run(10);
    // Resting: each step's contacts start from the impulses that the last step found.
    scene.collide();
    EXPECT_GT(firstCachedImpulse(box), 0.0f);
    scene.solve();

    // Placing the body drops the contacts of its last step: the next contacts start cold.
    BodySetPosition(box, 0, 0.5f, 0);
    EXPECT_EQ(box->previousContacts, nullptr);
    scene.collide();
    EXPECT_EQ(firstCachedImpulse(box), 0.0f);
    scene.solve();
    scene.collide();
    EXPECT_GT(firstCachedImpulse(box), 0.0f);
    scene.solve();
}

}  // namespace
