// The physics manager's worlds: created with the game's settings, once, and destroyed again.
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/space.h"
#include "physics/sweep_space.h"
#include "physics/world.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
