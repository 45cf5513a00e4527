// The barrier: its box and physics shape, its placement and enabling, the queries it blocks by
// purpose and asker, and bodies it stops or lets pass.
#include "tests/entity/test_classes.h"

#include "anim/character.h"
#include "collision/collision_info.h"
#include "entity/barrier.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "tests/support/sets/physics_level.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ignore lists below name CEgg and none names CBall, so a CBall stands for an actor the class
// filters leave alone.
TEST_ACTOR_CLASS(CEgg, CActor);
TEST_ACTOR_CLASS(CBall, CActor);
// A character with the two collision steps that the game's class would supply.
class CCook : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CCook; }
    static void initClass(CEntityClassTypeRegistry* registry) { registryEntry.registerAndInherit(registry); }
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    static inline int fileVersion = 3;
    static CEntityClassType registryEntry;
};
// Defined after the class body because sizeof(CCook) needs the complete type.
inline CEntityClassType CCook::registryEntry("CCook", &CCook::create, &CCook::fileVersion, 3, &CCharacter::registryEntry,
                                             sizeof(CCook));

class BarrierTest : public EntityRegistryTest {
protected:
    // The base SetUp runs first because the classes then register themselves with
    // gActorClassRegistry. gHeroCount is a global that outlives a test, so without the reset a
    // count left by an earlier test would carry over.
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CBarrier::initClass(gActorClassRegistry);
        CEgg::initClass(gActorClassRegistry);
        CBall::initClass(gActorClassRegistry);
        CCook::initClass(gActorClassRegistry);
        gHeroCount = 0;
        level.addFloor(50.0f);
        level.build();
    }

    // Builds a barrier from its text form: beginBlock takes the opening tag and readText the lines
    // in items, so an item has to end in a newline. The pose is set before setup. A failure is
    // reported without stopping the helper, so the caller still gets the barrier.
    CBarrier* makeBarrier(const std::string& items, const CVector& where = CVector(0, 0, 0))
    {
        CBarrier* const barrier = new CBarrier;
        const std::string text = "<CBarrier>\n" + items + "</CBarrier>\n";
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        DynamicString error;
        EXPECT_TRUE(reader.beginBlock("CBarrier", error));
        EXPECT_TRUE(barrier->readText(reader, error)) << static_cast<const char*>(error);
        barrier->warpToEulerAngles(where, kZeroEulerAngles);
        game.addActorToList(barrier);
        CStrList warnings;
        EXPECT_TRUE(barrier->setup(error, warnings)) << static_cast<const char*>(error);
        return barrier;
    }

    CEgg* makeEgg(const char* name)
    {
        CEgg* const egg = new CEgg;
        egg->setName(name);
        game.addActorToList(egg);
        return egg;
    }

    // A sphere query at the barrier's middle, asked by the actor (or no one).
    bool blocks(CBarrier& barrier, int purpose, const CActor* asker)
    {
        CCollisionInfo query;
        // The box stands on the barrier's position and is not centred on it, so its middle is half
        // its height up: 1 for a height of 2.
        query.setupSphere(barrier.pos + CVector(0, 1, 0), 0.5f);
        query.purpose = purpose;
        query.issuer = const_cast<CActor*>(asker);
        return barrier.collideWithMe(query);
    }

    CPhysicsLevel level;
    CGameBase game;
};

TEST_F(BarrierTest, BoxAndShape)
{
    CBarrier* const plain = makeBarrier("size = 4, 2, 6\n", CVector(1, 10, 0));
    // The sizes 4 and 6 are split evenly about the origin into 2 and 3 on either side, while the
    // height runs from 0 to 2 with a margin of 0.1 at both ends. The box is local, so the
    // barrier's own height of 10 does not enter it.
    EXPECT_EQ(plain->lBoundingBox.min, CVector(-2.0f, -0.1f, -3.0f));
    EXPECT_EQ(plain->lBoundingBox.max, CVector(2.0f, 2.1f, 3.0f));
    EXPECT_EQ(plain->flags & (kActorFlagDrawn | kActorFlagWantsProcessing | kActorFlagCollidable),
              kActorFlagCollidable);
    ASSERT_NE(plain->shape, nullptr);
    dxGeom* const geom = plain->shape->single;
    ASSERT_NE(geom, nullptr);
    EXPECT_EQ(GeomGetBody(geom), nullptr);
    EXPECT_EQ(geom->categoryBits, 0x80u);
    EXPECT_EQ(geom->collideBits, 0xFFFFFFFEu);
    EXPECT_EQ(GeomGetActor(geom), plain);
    EXPECT_EQ(geom->notifyContext, plain);
    EXPECT_EQ(geom->collideFilterCallback, nullptr);
    EXPECT_TRUE(GeomIsEnabled(geom));
    float lengths[3];
    GeomBoxGetLengths(geom, lengths);
    // The physics box is a little taller than the bounding box, 2.225 against 2.2, but its centre
    // stays half the given height above the origin, at 10 + 1 = 11.
    EXPECT_FLOAT_EQ(lengths[1], 2.225f);
    EXPECT_FLOAT_EQ(GeomGetPosition(geom)[1], 11.0f);

    // Moving it carries the shape, turned about its origin.
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 0.0f, kHalfPi));
    const CVector to(5, 10, 5);
    plain->setPos(&to, &turned);
    // The shape's centre lies 1 above the origin, so the turn has to swing that offset as well as
    // the box itself.
    const CVector centre = to + turned.transform(CVector(0, 1, 0));
    EXPECT_NEAR(GeomGetPosition(geom)[0], centre.x, 1e-5f);
    EXPECT_NEAR(GeomGetPosition(geom)[1], centre.y, 1e-5f);
    // The rotation is stored as rows of four floats, so index 4 is row 1, column 0.
    EXPECT_NEAR(GeomGetRotation(geom)[4], turned.m[1][0], 1e-6f);

    plain->onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(geom));
    plain->onEnabled(true);
    EXPECT_TRUE(GeomIsEnabled(geom));

    // The older tag fills ignoredClasses, and any filter installs the collide filter.
    CBarrier* const old = makeBarrier("filterIgnoredClasses = \"CEgg\"\n");
    EXPECT_STREQ(old->ignoredClasses, "CEgg");
    EXPECT_EQ(old->shape->single->collideFilterCallback, &CActor::collideFilter);
    CBarrier* const heroes = makeBarrier("ignoreHeroes = 1\n");
    EXPECT_EQ(heroes->shape->single->collideFilterCallback, &CActor::collideFilter);
}

TEST_F(BarrierTest, QueriesByPurposeAndAsker)
{
    CBarrier* const plain = makeBarrier("");
    CBarrier* const camera = makeBarrier("pushCamera = 1\n");
    CBarrier* const heroes = makeBarrier("ignoreHeroes = 1\n");
    CBarrier* const eggsOnly = makeBarrier("filterBaseName = \"egg*\"\n");
    CBarrier* const notEggs = makeBarrier("ignoredClasses = \"CEgg\"\n");
    CEgg* const egg = makeEgg("EGG_03");
    CEgg* const bowl = makeEgg("bowl_01");
    CCook* const hero = new CCook;
    game.addActorToList(hero);
    // ignoreHeroes can apply to this actor only once it is registered as a hero, so this has to
    // come before the queries.
    ASSERT_TRUE(game.setHero(hero, 0));

    struct SCase {
        const char* name;
        CBarrier* barrier;
        int purpose;
        const CActor* asker;
        bool blocked;
    };
    // Neighbouring rows mostly change one thing. Purpose 4 is blocked only with pushCamera. The
    // two kinds of filter work in opposite directions: "egg*" picks the actors that are blocked,
    // and matches EGG_03 whatever the case, while ignoredClasses picks those let through. A query
    // without an asker gives a filter nothing to judge, so it is blocked.
    const SCase cases[] = {
        {"line of sight", plain, 4, nullptr, false},
        {"line of sight with pushCamera", camera, 4, nullptr, true},
        {"bounding-box query", plain, 7, nullptr, false},
        {"other purpose", plain, 3, nullptr, false},
        {"physics purpose", plain, 2, nullptr, true},
        {"purpose 12", plain, 12, bowl, true},
        {"hero through ignoreHeroes", heroes, 2, hero, false},
        {"no asker against ignoreHeroes", heroes, 2, nullptr, true},
        {"not a hero against ignoreHeroes", heroes, 5, bowl, true},
        {"name matching the filter", eggsOnly, 0, egg, true},
        {"name outside the filter", eggsOnly, 0, bowl, false},
        {"no asker against the name filter", eggsOnly, 8, nullptr, true},
        {"ignored class", notEggs, 2, egg, false},
        {"other class", notEggs, 2, hero, true},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(blocks(*c.barrier, c.purpose, c.asker), c.blocked) << c.name;
    }
    game.removeHero(hero);
}

TEST_F(BarrierTest, BodiesLandOnItOrPassByTheFilter)
{
    // The barrier's top at 12.1; eggs in its never-collide list fall through it to the floor.
    makeBarrier("size = 4, 2, 4\nignoredClasses = \"CEgg\"\nneverCollideWithClasses = \"CEgg\"\n", CVector(0, 10, 0));
    // Both spheres start above the 4 by 4 top, 2 apart with a radius of 0.5, so they fall without
    // touching each other. They differ only in the actor set on their geoms below, which is what
    // the class lists are matched against.
    dxBody* const stopped = level.addSphere(0.5f, 1.0f, CVector(-1, 15, 0));
    dxBody* const passing = level.addSphere(0.5f, 1.0f, CVector(1, 15, 0));
    CBall* const ball = new CBall;
    game.addActorToList(ball);
    GeomSetActor(stopped->firstGeom, ball);
    GeomSetActor(passing->firstGeom, makeEgg("egg"));
    for (int frame = 0; frame < 120; ++frame) {
        gPhysics->process(1.0f / 30.0f, 4);
    }
    EXPECT_NEAR(BodyGetPosition(passing)[1], 0.5f, 0.1f);
    EXPECT_GT(BodyGetPosition(stopped)[1], 12.1f);
    // The top is at 10 + 2 + 0.1 = 12.1, and the sphere's radius of 0.5 puts its resting centre at
    // 12.6. The sphere that passes rests at 0.5, its radius above the floor.
    EXPECT_NEAR(BodyGetPosition(stopped)[1], 12.6f, 0.1f);
}

}  // namespace
