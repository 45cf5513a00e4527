// The buoyancy spring: its tuning from a mass, an acceleration and a rest length, and a force that
// pushes only.
#include "physics/spring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SpringTest, CalibrationSagsHalfTheLengthUnderTheAcceleration)
{
    CSpring spring;
    spring.calibrate(3.0f, 32.0f, 0.5f, 1.0f);
    EXPECT_EQ(spring.length, 1.0f);
    EXPECT_EQ(spring.dampingRatio, 0.5f);
    // Resting under m a, the spring stretches a / omega^2 = L / 2.
    EXPECT_NEAR(3.0f * 32.0f / spring.stiffness, 0.5f, 1e-5f);
    const float omega = sqrtf(spring.stiffness / 3.0f);
    EXPECT_NEAR(spring.damping, -(omega * 2.0f * 0.5f * 3.0f), 1e-4f);

    const struct {
        float acceleration;
        float length;
    } flat[] = {{32.0f, 0.0f}, {-32.0f, 1.0f}, {0.0f, 1.0f}};
    for (const auto& c : flat) {
        CSpring none;
        none.calibrate(3.0f, c.acceleration, 0.5f, c.length);
        EXPECT_EQ(none.stiffness, 0.0f) << c.acceleration << ", " << c.length;
        EXPECT_EQ(none.damping, 0.0f) << c.acceleration << ", " << c.length;
    }
}

TEST(SpringTest, ForceIsClampedAndNeverPulls)
{
    CSpring spring;
    spring.stiffness = 10.0f;
    spring.damping = -4.0f;
    spring.maxExtension = 1.5f;
    const struct {
        float extension;
        float velocity;
        float force;
    } cases[] = {
        {2.0f, 0.0f, 15.0f},   // past the maximum: the force at the maximum
        {-1.0f, -3.0f, 0.0f},  // below 0: nothing, whatever the velocity
        {-1.0f, 3.0f, 0.0f},
        {1.0f, 1.0f, 6.0f},
        {1.0f, 5.0f, 10.0f},   // the damping would pull: the pure spring force
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(spring.calculateForce(c.extension, c.velocity), c.force) << c.extension << ", " << c.velocity;
        EXPECT_EQ(spring.lastExtension, c.extension) << "kept unclamped";
        EXPECT_EQ(spring.lastVelocity, c.velocity);
    }
    spring.maxExtension = 0.0f;
    EXPECT_FLOAT_EQ(spring.calculateForce(3.0f, 0.0f), 30.0f) << "no maximum: unclamped";
}

}  // namespace
