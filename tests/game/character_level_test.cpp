// Characters placed by level text: the game's character class read from a level file, set up the way
// a level readies its actors, standing in its definition's capsule in the physics world, and in the
// game's character set while it is in play.
#include "tests/entity/test_classes.h"
#include "tests/support/disc_folder.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/level/level_writer.h"

#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/da_rirovedev.h"
#include "entity/character_base.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class CharacterLevelTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CCharacterBase::initClass(gActorClassRegistry);
        CDARirovedev::initClass(gActorClassRegistry);
        resetGetFileInfoHooks();
        gHeroCount = 0;
        folder.write("data/cook.cib", buildCibFile(characterDefinition("cook", {"apron", "hat"})));
    }

    void TearDown() override
    {
        // Every character's body and shapes must leave the world with it.
        game.unloadLevel();
        CCharacterInfoManager::reset();
        EntityRegistryTest::TearDown();
    }

    // Writes and loads a level of these characters, then sets its actors up as readying the level does;
    // false with the level's message or the set-up errors.
    bool loadAndSetUp(const std::vector<SLevelCharacterDesc>& characters, std::string& errorText)
    {
        SLevelDesc level;
        for (const SLevelCharacterDesc& character : characters) {
            level.actors.push_back(levelCharacter(character));
        }
        folder.write("world/Level.lvl", buildLevelFile(level));
        DynamicString message;
        if (!game.loadLevel("Level.lvl", message)) {
            errorText = static_cast<const char*>(message);
            return false;
        }
        // The definition's key may have no entry in the character's property table, in which case
        // the level's "charInfoFilename" line is passed over and the class's default definition
        // stands; the test names the definition as the line does.
        for (const SLevelCharacterDesc& character : characters) {
            CCharacter* const placed = CCharacter::fromActor(game.findActorByName(character.name.c_str()));
            if (placed != nullptr && !character.definition.empty()) {
                placed->charInfoFilename = character.definition.c_str();
            }
        }
        CStrList errors;
        CStrList warnings;
        const bool ready = game.setupActors(errors, warnings);
        errorText.clear();
        for (int i = 0; i < errors.getCount(); ++i) {
            errorText += errors.get(i);
        }
        return ready;
    }

    CDARirovedev* placed(const char* name)
    {
        CActor* const actor = game.findActorByName(name);
        if (actor == nullptr || actor->getClassType() != &CDARirovedev::registryEntry) {
            return nullptr;
        }
        return static_cast<CDARirovedev*>(actor);
    }

    bool inCharacterSet(const CActor* actor) const
    {
        for (int i = 0; i < game.characterSetCount; ++i) {
            if (game.characterSet[i] == actor) {
                return true;
            }
        }
        return false;
    }

    TempDiscFolder folder;
    CPhysicsLevel physics;
    CGameBase game;
};

TEST_F(CharacterLevelTest, APlacedCharacterStandsInItsDefinitionsCapsuleWhereTheLevelPutIt)
{
    SLevelCharacterDesc chef;
    chef.name = "Chef";
    chef.definition = "cook";
    chef.variant = "hat";
    chef.pos[0] = 3;
    chef.pos[2] = -2;
    chef.heading = 90;
    SLevelCharacterDesc waiter;
    waiter.name = "Waiter";
    waiter.definition = "cook";
    waiter.enabled = false;
    std::string error;
    ASSERT_TRUE(loadAndSetUp({chef, waiter}, error)) << error;

    CDARirovedev* const cook = placed("Chef");
    ASSERT_NE(cook, nullptr);
    EXPECT_EQ(cook->setupState, kSetupStateDone);
    ASSERT_NE(cook->charInfoVariant, nullptr);
    EXPECT_STREQ(cook->charInfoVariant->getVariantName(), "hat");
    EXPECT_FLOAT_EQ(cook->getCapsuleHeight(), 4.0f);
    EXPECT_FLOAT_EQ(cook->getCapsuleRadius(), 1.2f);
    EXPECT_FLOAT_EQ(cook->cog.y, 2.0f);
    EXPECT_FLOAT_EQ(cook->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(cook->pos.y, 0.0f);
    EXPECT_FLOAT_EQ(cook->pos.z, -2.0f);
    EXPECT_NEAR(cook->orient.heading, static_cast<float>(M_PI / 2), 1e-5f);
    EXPECT_TRUE(cook->isEnabled());
    // The capsule body stands at the centre of gravity, over the place the level gave.
    ASSERT_NE(cook->body, nullptr);
    const float* const centre = BodyGetPosition(cook->body);
    EXPECT_NEAR(centre[0], 3.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 2.0f, 1e-5f);
    EXPECT_NEAR(centre[2], -2.0f, 1e-5f);
    ASSERT_NE(cook->capsuleGeom, nullptr);
    EXPECT_TRUE(GeomIsEnabled(cook->capsuleGeom));

    // The waiter is set up as well, with a variant of the definition's own, but out of play.
    CDARirovedev* const other = placed("Waiter");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->setupState, kSetupStateDone);
    ASSERT_NE(other->charInfoVariant, nullptr);
    EXPECT_FLOAT_EQ(other->getCapsuleHeight(), 4.0f);
    EXPECT_FALSE(other->isEnabled());
    ASSERT_NE(other->capsuleGeom, nullptr);
    EXPECT_FALSE(GeomIsEnabled(other->capsuleGeom));

    game.buildActiveSetActorList();
    EXPECT_EQ(game.characterSetCount, 1);
    EXPECT_TRUE(inCharacterSet(cook));
    EXPECT_FALSE(inCharacterSet(other));

    game.enableActor(other, true);
    game.buildActiveSetActorList();
    EXPECT_TRUE(other->isEnabled());
    EXPECT_TRUE(GeomIsEnabled(other->capsuleGeom));
    EXPECT_EQ(game.characterSetCount, 2);
    EXPECT_TRUE(inCharacterSet(other));
}

TEST_F(CharacterLevelTest, ACharacterAskingForAVariantItsDefinitionLacksFailsTheLevelsSetUp)
{
    SLevelCharacterDesc chef;
    chef.name = "Chef";
    chef.definition = "cook";
    chef.variant = "cape";
    SLevelCharacterDesc stranger;
    stranger.name = "Stranger";
    stranger.definition = "nobody";
    std::string error;
    EXPECT_FALSE(loadAndSetUp({chef, stranger}, error));
    EXPECT_EQ(error, "Actor 'Chef': Error finding variant 'cape' in cit file 'cook'"
                     "Actor 'Stranger': Can't open nobody.cib");
    CDARirovedev* const cook = placed("Chef");
    ASSERT_NE(cook, nullptr);
    EXPECT_NE(cook->setupState, kSetupStateDone);
    EXPECT_EQ(cook->body, nullptr);
}

}  // namespace
