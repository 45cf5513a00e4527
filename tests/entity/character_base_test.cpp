// The character base: registered as an abstract actor kind, its capsule answers 0 until a character
// overrides them, and its soft body counts only while the sim runs.
#include "tests/entity/test_classes.h"

#include "anim/softbody.h"
#include "entity/character_base.h"

#include <gtest/gtest.h>

namespace {

struct CTestWalker : CCharacterBase {
    int getDeadState() override { return 0; }
    bool isJumping() override { return false; }
};

class CharacterBaseTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CCharacterBase::initClass(gActorClassRegistry);
    }
};

TEST_F(CharacterBaseTest, RegisteredAbstractWithZeroCapsuleAndTheSoftBodyState)
{
    CEntityClassType* const type = gActorClassRegistry->findByClassName("CCharacterBase");
    ASSERT_EQ(type, &CCharacterBase::registryEntry);
    EXPECT_EQ(type->parent, &CActor::registryEntry);
    EXPECT_EQ(type->createFunction, nullptr);
    EXPECT_EQ(type->propertyCount, CActor::registryEntry.propertyCount);
    DynamicString error;
    EXPECT_EQ(gActorClassRegistry->createByClassName("CCharacterBase", error), nullptr);

    CTestWalker walker;
    EXPECT_EQ(walker.getCapsuleHeight(), 0.0f);
    EXPECT_EQ(walker.getCapsuleRadius(), 0.0f);
    EXPECT_FLOAT_EQ(walker.scale, 0.25f);
    // The poser part answers for the model as the interface's default would.
    IDeformableModelPoser* const poser = &walker;
    EXPECT_EQ(static_cast<CActor*>(static_cast<CCharacterBase*>(poser)), static_cast<CActor*>(&walker));

    EXPECT_FALSE(walker.isSoftBodyActive());
    CSoftBodySim sim;
    walker.softBodySim = &sim;
    sim.active = 0;
    EXPECT_FALSE(walker.isSoftBodyActive());
    sim.active = 1;
    EXPECT_TRUE(walker.isSoftBodyActive());
    walker.softBodySim = nullptr;
}

}  // namespace
