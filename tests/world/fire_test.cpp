// The combat-effect manager on a one-room level: the explosion ring and its damage front, the
// invisible blast, the script functions, the projectile pools once a slot is filled, and the impact
// helpers' results.
#include "anim/character.h"
#include "cooking/engine_utils.h"
#include "entity/actor_set_hooks.h"
#include "entity/decal.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "tests/render/render_fixture.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "world/breaker.h"
#include "world/fire.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// One room of 40 x 40 feet with its floor at height 0, of one ground type and part flags.
SSetDesc floorRoom(s32 groundType, u32 partFlags)
{
    // The room has a single collision part, so anything that meets the floor finds this ground
    // type and these flags, whichever triangle it hits.
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Range";
    const float box[6] = {0, 0, 0, 40, 20, 40};
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc floor;
    floor.name = "floor";
    floor.materialIndex = 0;
    // The drawn floor is one triangle over half the square; the collision tree below covers all of
    // it.
    floor.mesh = buildSetMesh({{0, 0, 0}, {40, 0, 0}, {0, 0, 40}}, 0xF800);
    room.renderParts.push_back(floor);
    SSetCollisionPartDesc part;
    part.name = "ground";
    part.groundType = groundType;
    part.flags = partFlags;
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    // The corners are ordered so that the normal points up: (0, 0, 40) cross (40, 0, 0) is (0,
    // 1600, 0). The second triangle shares the edge from (40, 0, 0) to (0, 0, 40), and the two
    // fill the square.
    STreeTriangle a;
    a.corners[0] = {0, 0, 0};
    a.corners[1] = {0, 0, 40};
    a.corners[2] = {40, 0, 0};
    // Both faces up.
    STreeTriangle b;
    b.corners[0] = {40, 0, 40};
    b.corners[1] = {40, 0, 0};
    b.corners[2] = {0, 0, 40};
    room.tree = buildTree({a, b});
    set.rooms.push_back(room);
    return set;
}

// A box of half size one that counts its hits and keeps the last damage it took.
template <typename Base>
class CTarget : public Base {
public:
    CTarget()
    {
        // The sphere must enclose the box. A corner lies at the square root of 3, about 1.732,
        // from the centre, so 1.75 is just enough.
        this->lBoundingBox = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
        this->boundingSphereRadius = 1.75f;
        this->flags |= kActorFlagCollidable;
    }
    // The box is symmetric, so the position serves as the centre of the bounds as well. The actor
    // is then entered into the level's tree, which from there on refers to it, so it has to be
    // taken out before it dies.
    void placeAt(const CVector& p)
    {
        this->pos = p;
        this->wBoundsCenter = p;
        gPortalSet.putActorIntoBsp(this);
    }
    bool collideWithMe(CCollisionInfo& query) override { return this->collideWithMyBoundingBox(query); }
    // The damage is copied, so a test can look at it after the bullet or blast that dealt it has
    // moved on.
    bool getHurt(SDamageInfo& damage) override
    {
        ++hurt;
        last = damage;
        return true;
    }

    int hurt = 0;
    SDamageInfo last;
};

using CProp = CTarget<CActor>;

// A character with the two collision steps that the game's class would supply.
class CHero : public CTarget<CCharacter> {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
};

// Each test gets a fresh room and empty pools. Bullets, blasts, shells and grenades live in global
// arrays, so the pools are reset both before and after a test, and the tests fill slots directly
// and then step gFire.
class FireTest : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        // Saved before the portal set registers with the actors, so that TearDown can hand back
        // the hooks found here.
        savedHooks = gActorSetHooks;
        registerPortalSetWithActors();
        loadLevel(floorRoom(3, 0));
        gFire.reset();
        CDecalManager::reset();
        gDynamicLightQueue->reset();
    }

    void TearDown() override
    {
        // The props and the hero are members of the fixture and die after this, so they leave the
        // tree before the level is unloaded. This runs for those that were never placed, too.
        for (CProp& prop : props) {
            gPortalSet.removeActorFromBsp(&prop);
        }
        gPortalSet.removeActorFromBsp(&hero);
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroCount = 0;
        gFire.reset();
        CDecalManager::reset();
        // The rockets' glows: a frame drawn by a later test would light itself with them.
        gDynamicLightQueue->reset();
        gPortalSet.unload();
        gActorSetHooks = savedHooks;
        killScratchMemory();
    }

    void loadLevel(const SSetDesc& desc)
    {
        // A test may load a second level, so the props come out of the old tree first. The hero is
        // not taken out here; a test that has placed it would have to do that itself.
        for (CProp& prop : props) {
            gPortalSet.removeActorFromBsp(&prop);
        }
        gPortalSet.unload();
        DynamicString error;
        // A failed assertion returns from this helper only; the test that called it goes on with
        // its next line.
        ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(desc), error)) << static_cast<const char*>(error);
    }

    static void frames(int count, float dt = kFrame)
    {
        // Steps the effect manager and nothing else, so actors stay where placeAt put them.
        for (int i = 0; i < count; ++i) {
            gFire.process(dt);
        }
    }

    static int activeSpecialDecals()
    {
        int count = 0;
        for (const SDecal& decal : specialDecalList) {
            count += decal.state == 1 ? 1 : 0;
        }
        return count;
    }

    // A plain bullet along +x at height 2 from x 0 to an impact at x 30 on a wall facing back.
    static CBullet& fillBullet(float speed)
    {
        CBullet& bullet = bulletList[0];
        // The slot may hold a bullet from earlier in the same test, so it is cleared before it is
        // filled; whatever is not set below, such as the shooter, is back at its reset value.
        bullet.reset();
        bullet.damage.reset();
        bullet.damage.ammoType = eAmmoM16;
        bullet.damage.damageType = eDamageBullet;
        bullet.damage.strength = 12.0f;
        // Three equal components, so that a test can see the direction applied to each: along +x
        // only the first one survives.
        bullet.damage.collision.otherPointVelocity = CVector(100, 100, 100);
        bullet.start = CVector(0.5f, 2, 20);
        bullet.position = bullet.start;
        bullet.direction = CVector(1, 0, 0);
        bullet.impactPoint = CVector(30, 2, 20);
        bullet.impactNormal = CVector(-1, 0, 0);
        // The path is 29.5 feet long. At 1800 feet a second a frame covers 30 feet, which takes
        // the bullet to the wall at once, while 600 covers 10.
        bullet.speed = speed;
        bullet.active = 1;
        return bullet;
    }

    // Seven props cover a shooter, the five actors a bullet may hurt in a frame, and one more
    // beyond that limit.
    CProp props[7];
    CHero hero;
    SActorSetHooks savedHooks;
};

}  // namespace

// --- Explosions ----------------------------------------------------------------------------------

TEST_F(FireTest, TheRingSkipsSpeedlessBlastsMendsZeroRadiiAndOverwritesItsOldestSlot)
{
    // A speed of 0 leaves the slot idle, with no time to live and the default speed in place of
    // the 0.
    gFire.createExplosion(CVector(1, 1, 1), 5.0f, 10.0f, 0.0f);
    EXPECT_EQ(nextExplosion, 1) << "no explosion, yet the ring moves on";
    EXPECT_EQ(explosionList[0].timeToLive, 0.0f);
    EXPECT_EQ(explosionList[0].speed, CExplosion::kDefaultSpeed);

    // The radius of 0 becomes 1, so the front needs 1/4 = 0.25 seconds to cross it. The time to
    // live is twice that, since the complete front lingers for one more duration.
    gFire.createExplosion(CVector(2, 2, 2), 0.0f, 10.0f, 4.0f);
    const CExplosion& mended = explosionList[1];
    EXPECT_EQ(mended.radius, 1.0f);
    EXPECT_EQ(mended.duration, 0.25f);
    EXPECT_EQ(mended.timeToLive, 0.5f);
    EXPECT_EQ(mended.impulse, 1500.0f);
    EXPECT_EQ(mended.position, CVector(2, 2, 2));

    // Nine more calls make eleven in all. The ring has ten slots, so i = 9 fills the last one and
    // i = 10 wraps round to slot 0, even though that slot is the next in turn and not searched
    // for.
    for (int i = 2; i < 11; ++i) {
        gFire.createExplosion(CVector(static_cast<float>(i), 0, 0), 3.0f, 10.0f, 20.0f);
    }
    EXPECT_EQ(nextExplosion, 1);
    EXPECT_EQ(explosionList[0].position, CVector(10, 0, 0)) << "the eleventh took the first slot";
    EXPECT_NE(explosionList[0].attackId, explosionList[9].attackId);
}

TEST_F(FireTest, AtTheDefaultSpeedTheWholeFrontSweepsInTheFirstFrameAndHurtsOnce)
{
    // The first prop is 5 feet from the centre. The second is 13 feet away with its near face at
    // 12, beyond the radius of 10.
    props[0].placeAt(CVector(20, 2, 25));
    props[1].placeAt(CVector(20, 2, 33));
    createExplosion(CVector(20, 2, 20), 10.0f, 40.0f, CExplosion::kDefaultSpeed);
    const CExplosion& blast = explosionList[0];
    gFire.process(kFrame);
    // The front stops at the full radius, however far a frame at this speed would carry it.
    EXPECT_EQ(blast.currentRadius, 10.0f);
    EXPECT_EQ(props[0].hurt, 1);
    EXPECT_EQ(props[1].hurt, 0) << "12 feet away, outside the radius";

    const SDamageInfo& taken = props[0].last;
    EXPECT_EQ(taken.attackId, blast.attackId);
    EXPECT_EQ(taken.damageType, eDamageExplosion);
    EXPECT_EQ(taken.attackLevel, eAttackLevelLight);
    EXPECT_EQ(taken.strength, 40.0f);
    EXPECT_EQ(taken.wSourceOfDamage, CVector(20, 2, 20));
    EXPECT_EQ(taken.impulseForce, 1500.0f);
    // The inverse mass is 1000 divided by the weight in pounds: 1000 / 200 = 5 here, and 1000 /
    // 250 = 4 for the invisible blast.
    EXPECT_FLOAT_EQ(taken.collision.otherInvMass, 5.0f) << "200 pounds";
    EXPECT_TRUE(taken.convertToCollision);
    // The target stands straight along z from the centre, so the push has its whole length in z
    // and nothing in x.
    const CVector& push = taken.collision.otherPointVelocity;
    EXPECT_NEAR(push.z, CExplosion::kDefaultSpeed, 1e-2f) << "away from the centre at the front's speed";
    EXPECT_NEAR(push.x, 0.0f, 1e-3f);

    frames(5);
    EXPECT_EQ(props[0].hurt, 1) << "a complete front hurts nothing more";
    EXPECT_EQ(blast.timeToLive, 0.0f) << "it lingered one more duration and is idle";
}

TEST_F(FireTest, ATargetInsideThePreviousFrameFrontIsNotHurtAgain)
{
    props[0].placeAt(CVector(20, 2, 23));
    props[1].placeAt(CVector(20, 2, 27));
    // The front covers 10 feet in one second. The near box spans 2 to 4 feet from the centre and
    // the far one 6 to 8, so half a second, or 5 feet, separates them cleanly.
    gFire.createExplosion(CVector(20, 2, 20), 10.0f, 5.0f, 10.0f);
    gFire.process(0.5f);
    EXPECT_EQ(explosionList[0].currentRadius, 5.0f);
    EXPECT_EQ(props[0].hurt, 1);
    EXPECT_EQ(props[1].hurt, 0) << "the front has not reached it yet";
    // Now the front sweeps the ring from 5 to 10 feet. The near box lies wholly within the
    // previous radius and is left out.
    gFire.process(0.5f);
    EXPECT_EQ(explosionList[0].previousRadius, 5.0f);
    EXPECT_EQ(props[0].hurt, 1) << "already swept";
    EXPECT_EQ(props[1].hurt, 1);
    // After 1.5 seconds of a time to live of 2, half a second is left, yet the previous radius has
    // caught up and the ring is empty.
    gFire.process(0.5f);
    EXPECT_EQ(props[1].hurt, 1) << "the complete front lingers without effect";
    EXPECT_GT(explosionList[0].timeToLive, 0.0f);
}

TEST_F(FireTest, TheInvisibleBlastNeverHurtsAHeroAndHitsTheRestUnblockably)
{
    // The hero stands 2 feet from the centre, well inside the radius of 6, and is entered in the
    // hero list. Without that entry it would be just another character to the blast.
    hero.placeAt(CVector(20, 2, 22));
    gHeroList[0].SetHeroCharacter(&hero);
    gHeroCount = 1;
    props[0].placeAt(CVector(22, 2, 20));
    // Set far out, so that the drop caused by the blast can be seen.
    gPortalSet.rooms[0]->simDistance = 9000.0f;
    // The invisible blast does its damage within the call: no frame is processed before the
    // checks.
    createInvisibleExplosion(CVector(20, 2, 20), 6.0f, 70.0f);
    EXPECT_EQ(hero.hurt, 0);
    ASSERT_EQ(props[0].hurt, 1);
    EXPECT_LT(gPortalSet.rooms[0]->simDistance, 9000.0f) << "the blast's room is woken";

    const SDamageInfo& taken = props[0].last;
    EXPECT_EQ(taken.damageType, eDamageExplosion);
    EXPECT_EQ(taken.attackLevel, eAttackLevelUnblockable);
    EXPECT_EQ(taken.strength, 70.0f);
    // The prop stands along +x only, yet the push has a part on all three axes, unlike the visible
    // blast's, which points away from the centre.
    EXPECT_EQ(taken.collision.otherPointVelocity, CVector(20, 30, 20));
    EXPECT_FLOAT_EQ(taken.collision.otherInvMass, 4.0f) << "250 pounds";
    EXPECT_EQ(taken.impulseForce, 300.0f);
    EXPECT_FALSE(taken.convertToCollision);
}

class FireScriptTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        // Makes the script functions known after the virtual machine has been set up and before a
        // program that calls them is loaded.
        FireGlobals::initClass();
        initScratchMemory();
        gFire.reset();
    }
    void TearDown() override
    {
        gFire.reset();
        killScratchMemory();
        // Cleared by hand before the base class shuts down, so that no thread counts as the
        // running one.
        TalvoVirtualMachine::currentThreadIndex = -1;
        TalvoTest::TearDown();
    }
};

TEST_F(FireScriptTest, AScriptSetsOffBothBlastsWithTheDefaultSpeedItPasses)
{
    // The arguments lie in a row from offset 8: three floats of the vector, then radius at 20,
    // damage at 24 and speed at 28. The second call reuses the vector and replaces only the values
    // at 20 and 24.
    TalvoProgram* const program = loadMain(R"ASM(
 mov [8], #1.0f
 mov [12], #2.0f
 mov [16], #3.0f
 mov [20], #0.0f
 mov [24], #7.5f
 mov [28], #999.0f
 call #N"void createExplosion(vector,float,float,float)", _, #8
 mov [20], #4.0f
 mov [24], #9.0f
 call #N"void createInvisibleExplosion(vector,float,float)", _, #8
 ret
)ASM");
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    // Two calls but one step of the ring: the invisible blast takes no slot.
    EXPECT_EQ(nextExplosion, 1);
    const CExplosion& blast = explosionList[0];
    EXPECT_EQ(blast.position, CVector(1, 2, 3));
    EXPECT_EQ(blast.radius, 1.0f) << "a radius of 0 becomes 1";
    EXPECT_EQ(blast.damage, 7.5f);
    EXPECT_EQ(blast.speed, 999.0f);
}

// --- Projectiles ---------------------------------------------------------------------------------

TEST_F(FireTest, AnRpgNeverPassesTheRocketSpeedAndGlowsEveryFrame)
{
    CBullet& rocket = fillBullet(100.0f);
    rocket.damage.ammoType = eAmmoRPG;
    rocket.acceleration = 40.0f;
    // Far enough away that the rocket is still flying after all 40 frames.
    rocket.impactPoint = CVector(5000, 2, 20);
    float fastest = 0.0f;
    for (int i = 0; i < 40; ++i) {
        gFire.process(kFrame);
        EXPECT_LE(rocket.speed, CBullet::kRocketSpeed);
        fastest = std::max(fastest, rocket.speed);
    }
    EXPECT_EQ(fastest, CBullet::kRocketSpeed);
    // The acceleration grows as well, from 40, and stops at the same limit as the speed.
    EXPECT_EQ(rocket.acceleration, CBullet::kRocketSpeed);
    // One light is queued per frame, and processing does not empty the queue, so 40 frames leave
    // 40 entries.
    ASSERT_EQ(gDynamicLightQueue->count, 40);
    EXPECT_EQ(gDynamicLightQueue->entries[0].color, 0x004080FFu);

    // This refills the same slot, so the RPG is gone and its reference now names the AT4.
    CBullet& at4 = fillBullet(100.0f);
    at4.damage.ammoType = eAmmoAT4;
    at4.acceleration = 40.0f;
    at4.impactPoint = CVector(5000, 2, 20);
    frames(3);
    EXPECT_EQ(at4.speed, 100.0f) << "only the RPG speeds up";
}

TEST_F(FireTest, ABulletThroughARowHurtsFiveActorsAFrameAndNeverItsShooter)
{
    // The shooter stands at x 3, in the path itself, so only its being the shooter can spare it.
    // The others follow at 6, 9 and so on to 21, all before the wall at 30.
    props[0].placeAt(CVector(3, 2, 20));
    for (int i = 1; i < 7; ++i) {
        props[i].placeAt(CVector(3.0f + 3.0f * static_cast<float>(i), 2, 20));
    }
    CBullet& bullet = fillBullet(1800.0f);
    bullet.damage.whoFired = &props[0];
    gFire.process(kFrame);
    EXPECT_EQ(props[0].hurt, 0) << "the shooter";
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(props[i].hurt, 1) << i;
    }
    // The prop at x 21 is in the path too. The limit of five is used up, and the bullet ends at
    // the wall in the same frame, so it is never reached.
    EXPECT_EQ(props[6].hurt, 0) << "five a frame";
    EXPECT_FALSE(bullet.active) << "it reached the wall at 30 feet";
    EXPECT_EQ(bullet.position, bullet.impactPoint);

    const SDamageInfo& taken = props[1].last;
    EXPECT_EQ(taken.collision.actor, &props[1]);
    EXPECT_EQ(taken.collision.normal, CVector(1, 0, 0)) << "the path's direction";
    // The velocity of (100, 100, 100) is multiplied by the direction (1, 0, 0) component by
    // component.
    EXPECT_EQ(taken.collision.otherPointVelocity, CVector(100, 0, 0));
    EXPECT_TRUE(taken.convertToCollision);

    // A stopping bullet ends in the first actor it meets.
    for (CProp& prop : props) {
        prop.hurt = 0;
    }
    // Refilling the slot also clears the shooter, so the prop at x 3 is now an ordinary target and
    // the first in line.
    CBullet& stopping = fillBullet(1800.0f);
    stopping.damage.stopAtFirstActor = true;
    gFire.process(kFrame);
    EXPECT_EQ(props[0].hurt, 1);
    EXPECT_EQ(props[1].hurt, 0);
    EXPECT_FALSE(stopping.active);
}

TEST_F(FireTest, OnArrivalOnlyABreakerOfTheLevelIsHurt)
{
    SSetDesc desc = floorRoom(3, 0);
    // Two breakers are built so that index 1 points at a real object in memory even when the count
    // says there is only one.
    desc.breakers = {buildBreakerBlock("Window", 0, 0), buildBreakerBlock("Door", 0, 0)};
    loadLevel(desc);
    // The second breaker stays in memory past the count.
    gPortalSet.breakerCount = 1;
    const struct {
        int index;
        int hurtBreaker;
    } cases[] = {{0, 0}, {1, -1}, {-1, -1}};
    for (const auto& c : cases) {
        for (int i = 0; i < 2; ++i) {
            // An attack leaves its id on the breaker it hurts, so the ids are zeroed for each case
            // and the bullet's own id is looked for afterwards.
            gPortalSet.breakers[i].lastAttackId = 0;
        }
        CBullet& bullet = fillBullet(1800.0f);
        bullet.breakerIndex = c.index;
        gFire.process(kFrame);
        EXPECT_FALSE(bullet.active);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(gPortalSet.breakers[i].lastAttackId == bullet.damage.attackId, i == c.hurtBreaker)
                << "index " << c.index << ", breaker " << i;
        }
    }
    // The count is put back to what was loaded before TearDown unloads the level.
    gPortalSet.breakerCount = 2;
}

TEST_F(FireTest, ABulletLeavesAHoleWhereItLandsAndARocketAScorch)
{
    // The same rifle bullet leaves a hole on surface 2 and none on surface 3. The rocket's scorch
    // goes to the list of special decals, not to that of the bullet holes.
    const struct {
        EAmmoType ammo;
        int surface;
        int bulletHoles;
        int scorches;
    } cases[] = {{eAmmoM16, 2, 1, 0}, {eAmmoM16, 3, 0, 0}, {eAmmoAT4, 2, 0, 1}};
    for (const auto& c : cases) {
        CDecalManager::reset();
        CBullet& bullet = fillBullet(600.0f);
        bullet.damage.ammoType = c.ammo;
        // The surface comes from the bullet's own collision data, not from the floor it lands on,
        // which is of type 3 in all three cases.
        bullet.damage.collision.groundType = c.surface;
        bullet.start = CVector(20, 5, 20);
        bullet.position = bullet.start;
        // Straight down from height 5; at 600 feet a second the 10 feet of a single frame are
        // enough to land.
        bullet.direction = CVector(0, -1, 0);
        bullet.impactPoint = CVector(20, 0, 20);
        bullet.impactNormal = CVector(0, 1, 0);
        bullet.leavesMark = true;
        gFire.process(kFrame);
        ASSERT_FALSE(bullet.active);
        int holes = 0;
        for (const SDecal& decal : bulletDecalList) {
            holes += decal.state == 1 ? 1 : 0;
        }
        EXPECT_EQ(holes, c.bulletHoles) << c.ammo << " on " << c.surface;
        EXPECT_EQ(activeSpecialDecals(), c.scorches) << c.ammo << " on " << c.surface;
    }
}

TEST_F(FireTest, AShellStopsSpinningAfterItsFourthBounce)
{
    CShell& shell = shellList[0];
    shell.mode = 1;
    CVector start(20, 1, 20);
    CVector down(0, -8, 0);
    shell.create(&start, &down, 60.0f, nullptr);
    // The floor height is found when the shell is created, from the level below its start, so the
    // level must be loaded by then.
    ASSERT_EQ(shell.floorHeight, 0.0f);
    std::vector<CEulerAngles> spins;
    // At most 600 frames, or 10 seconds, well short of the life of 60, so a shell that never
    // settles ends the loop and fails the count below.
    for (int i = 0; i < 600 && shell.bounceCount < 6; ++i) {
        const int before = shell.bounceCount;
        gFire.process(kFrame);
        // The spin is read right after the frame of a bounce, so entry 0 is the spin left by the
        // first bounce and entry 4 the one after the fifth, the first to be zero.
        if (shell.bounceCount != before) {
            spins.push_back(shell.spin);
        }
    }
    ASSERT_EQ(spins.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(spins[static_cast<size_t>(i)], CEulerAngles(0, 0, 0)) << "bounce " << i + 1;
    }
    EXPECT_EQ(spins[4], CEulerAngles(0, 0, 0));
    EXPECT_EQ(spins[5], CEulerAngles(0, 0, 0));
    EXPECT_GT(shell.life, 0.0f) << "bouncing never ends a shell";
    // With no spin left, the orientation must stay put while further frames pass.
    const CEulerAngles settled = shell.orientation;
    frames(3);
    EXPECT_EQ(shell.orientation, settled);
}

TEST_F(FireTest, AGrenadeMarksTheFloorUnlessItsSurfaceRefusesMarks)
{
    const struct {
        u32 partFlags;
        int marks;
    } cases[] = {{0, 1}, {CGrenade::kNoMarkSurfaceFlag, 0}};
    for (const auto& c : cases) {
        // The mark depends on the flags of the floor, so each case needs a level of its own, and
        // the decals of the previous case are cleared.
        loadLevel(floorRoom(3, c.partFlags));
        CDecalManager::reset();
        CGrenade& grenade = grenadeList[0];
        CVector start(20, 3, 20);
        CVector down(0, -4, 0);
        grenade.create(&start, &down, 10.0f, nullptr);
        // Creating the grenade does not set it flying here; the state and the spin are filled in
        // by hand.
        grenade.state = CGrenade::kStateFlying;
        grenade.spin = CEulerAngles(1, 0, 0);
        // The flags of the surface below are already read at creation, before the grenade has
        // moved.
        ASSERT_EQ(grenade.hitSurfaceFlags, static_cast<int>(c.partFlags));
        frames(1);
        EXPECT_EQ(gGrenadeCount, 1);
        EXPECT_EQ(gGrenadePos[0], grenade.position);
        EXPECT_NE(grenade.orientation, CEulerAngles(0, 0, 0)) << "it turns while it flies";
        // From height 3 at 4 feet a second the fall takes at most 0.75 seconds, so 60 frames
        // suffice. The life of 10 seconds has not run out, so it is the landing that ends the
        // grenade.
        frames(60);
        EXPECT_EQ(grenade.state, 0) << c.partFlags;
        EXPECT_EQ(grenade.life, 0.0f);
        EXPECT_EQ(activeSpecialDecals(), c.marks) << c.partFlags;
        frames(1);
        EXPECT_EQ(gGrenadeCount, 0) << "the positions are gathered anew every frame";
    }
}

TEST_F(FireTest, ResetAndLevelUnloadEmptyThePools)
{
    CVector start(20, 5, 20);
    CVector up(0, 1, 0);
    // Slots in the middle of the pools are used, so clearing the first entry alone would not pass.
    grenadeList[3].create(&start, &up, 5.0f, nullptr);
    grenadeList[3].state = CGrenade::kStateFlying;
    grenadeList[3].owner = &props[0];
    gFire.freeMemory();
    EXPECT_EQ(grenadeList[3].life, 0.0f);
    EXPECT_EQ(grenadeList[3].state, 0);
    // The owner is dropped along with the rest, so an empty slot keeps no pointer to an actor that
    // may be gone.
    EXPECT_EQ(grenadeList[3].owner, nullptr);

    shellList[7].create(&start, &up, 5.0f, nullptr);
    // 4 stands for a running trail; -1, checked below, is the value for none.
    fillBullet(10.0f).trailEffect = 4;
    gFire.createExplosion(start, 4.0f, 1.0f, 2.0f);
    // The pool only points at the actor. This one is a member of the fixture, so the reset has to
    // forget it, not delete it.
    physProjectileList[2] = &props[0];
    gFire.reset();
    EXPECT_EQ(shellList[7].life, 0.0f);
    EXPECT_FALSE(bulletList[0].active);
    EXPECT_EQ(bulletList[0].trailEffect, -1);
    EXPECT_EQ(explosionList[0].timeToLive, 0.0f);
    EXPECT_EQ(nextExplosion, 0);
    EXPECT_EQ(physProjectileList[2], nullptr);
}

TEST_F(FireTest, OnlyActiveBulletsAddNodesAndAPlainOneAddsItsTracer)
{
    CDisplayList list;
    list.reset();
    CBullet& bullet = fillBullet(10.0f);
    bullet.position = CVector(8, 2, 20);
    // An exact copy apart from the active flag, so a second node could come only from ignoring
    // that flag.
    bulletList[1] = bullet;
    bulletList[1].active = 0;
    gFire.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 1);
    const CDisplayListNode* const node = list.getNode(0);
    EXPECT_EQ(node->flags & CBullet::kTracerNodeFlags, CBullet::kTracerNodeFlags);
    EXPECT_EQ(node->callback, &CBullet::bulletRenderCallback);
    const CBullet::STracer& tracer = *static_cast<const CBullet::STracer*>(node->userData);
    EXPECT_EQ(tracer.position, CVector(8, 2, 20));
    EXPECT_EQ(tracer.start, bullet.start);
    EXPECT_EQ(tracer.direction, CVector(1, 0, 0));
    // The middle between the start at x 0.5 and the position at x 8: (0.5 + 8) / 2 = 4.25.
    EXPECT_EQ(node->centre, CVector(4.25f, 2, 20)) << "the box around the travelled path";

    bullet.damage.ammoType = eAmmoAT4;
    list.reset();
    gFire.addToDisplayList(list);
    EXPECT_EQ(list.getNodeCount(), 0) << "a rocket without its model adds nothing";
    EXPECT_EQ(list.instanceDepth, 0) << "and pops what it pushed";
}

// Draws tracers with the camera at the origin. The origin of (7, 7, 7) is an arbitrary value that
// the callback has to restore, and culling is on so that a sliver facing the wrong way would not
// be seen.
class TracerDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setOrigin(CVector(7, 7, 7));
        // Back faces culled, as the scenes draw.
        CMini3D::setCullMode(1);
    }
    void TearDown() override
    {
        CMini3D::setCullMode(0);
        RenderTest::TearDown();
    }
};

TEST_F(TracerDrawTest, ATracerIsAFadingSliverBehindTheBulletSeenFromEitherSide)
{
    // Two mirrored shots, one to the right and one to the left. The sample columns below are
    // mirrored through dx in the same way, so one set of checks serves both.
    const struct {
        float x;
        float dx;
    } paths[] = {{0.1f, 1.0f}, {-0.1f, -1.0f}};
    for (const auto& path : paths) {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        CDisplayList list;
        list.reset();
        CBullet bullet;
        bullet.active = 1;
        bullet.damage.ammoType = eAmmoM16;
        bullet.direction = CVector(path.dx, 0, 0);
        bullet.position = CVector(path.x, 0, 4);
        // The shot began 3 feet behind the bullet: from x -2.9 to 0.1 for the first path, and from
        // 2.9 to -0.1 for the second.
        bullet.start = CVector(path.x - 3.0f * path.dx, 0, 4);
        bullet.addToDisplayList(list);
        ASSERT_EQ(list.getNodeCount(), 1);
        // The callback is run directly with the node and list it needs, so no other part of the
        // display list's drawing takes part.
        SDisplayListCallbackInfo info{};
        info.node = list.getNode(0);
        info.displayList = &list;
        CBullet::bulletRenderCallback(&info);
        EXPECT_EQ(CMini3D::getOrigin(), CVector(7, 7, 7)) << "the origin is put back";
        // The sliver crosses the middle of the screen, brightest by the bullet.
        const sdk::gx::Pixel head = at(320.0f - 16.0f * path.dx, 240);
        // For the shot to the right this is column 176, against 304 for the sample by the bullet.
        // It must still be lit, but darker.
        const sdk::gx::Pixel far = at(320.0f - 144.0f * path.dx, 240);
        EXPECT_GT(head.r, 150) << path.dx;
        EXPECT_GT(far.r, 30) << path.dx;
        EXPECT_LT(far.r, 130) << "it fades away from the bullet";
        EXPECT_TRUE(colourAt(320.0f - 220.0f * path.dx, 240, 0x000000)) << "it ends where the shot began";
        EXPECT_TRUE(colourAt(320, 200, 0x000000)) << "a sliver, not a band";
        EXPECT_TRUE(colourAt(320.0f + 120.0f * path.dx, 240, 0x000000)) << "nothing ahead of the bullet";
    }
}

// --- Impact helpers ------------------------------------------------------------------------------

TEST(FireImpactHelpers, TheSurfaceTableNamesTheSoundAndSevenInTenImpactsFormIt)
{
    const struct {
        int surface;
        const char* name;
    } table[] = {{0, "fire/bullet_co"}, {2, "fire/bullet_co"}, {3, "fire/bullet_dt"}, {5, "fire/bullet_me"},
                 {18, "fire/bullet_me"}, {20, "fire/bullet_me"}, {7, "fire/bullet_wo"}, {12, "fire/bullet_gl"},
                 {16, "fire/bullet_fl"}, {22, "fire/bullet_cr"}, {23, "fire/bullet_ta"}, {24, "fire/bullet_ta"},
                 {1, nullptr}, {6, nullptr}, {9, nullptr}, {25, nullptr}, {-1, nullptr}};
    // A known seed, so that an unchanged value proves that no random number was drawn and the
    // count further down is the same in each run.
    gRandomNumber = 12345;
    for (const auto& row : table) {
        // Cleared for every row, so the name stays empty when the surface has no sound instead of
        // keeping the one from the row before.
        SImpactSfx sfx{};
        EXPECT_EQ(gFire.playImpactSfx(CVector(0, 0, 0), row.surface, true, &sfx), row.name != nullptr)
            << row.surface;
        EXPECT_STREQ(sfx.name, row.name != nullptr ? row.name : "") << row.surface;
    }
    EXPECT_EQ(gRandomNumber, 12345u) << "always draws nothing";

    gFire.playImpactSfx(CVector(0, 0, 0), 9, false);
    EXPECT_EQ(gRandomNumber, 12345u) << "a surface without a sound draws nothing";
    int formed = 0;
    for (int i = 0; i < 1000; ++i) {
        // Without the flag, about 700 of 1000 calls should form the sound. The spread of such a
        // count is about 14.5, so limits 50 either side leave ample room.
        formed += gFire.playImpactSfx(CVector(0, 0, 0), 5, false) ? 1 : 0;
    }
    EXPECT_GT(formed, 650);
    EXPECT_LT(formed, 750);
}

TEST(FireImpactHelpers, DebrisLeavesATenthOfAFootOffTheSurfaceWithinFifteenDegreesOfItsNormal)
{
    gRandomNumber = 777;
    // A slanted normal of length 3, normalised to (1/3, 2/3, -2/3), so a mix-up of axes or signs
    // would show.
    CVector normal(1, 2, -2);
    normal.normalize();
    const CVector hit(3, 4, 5);
    float widest = 0.0f;
    for (int i = 0; i < 500; ++i) {
        const SDebrisFx debris = gFire.startDebrisFx(hit, normal, 2, eAmmoM16);
        // The distance along the normal and the whole distance are both 0.1, which together mean
        // that the offset has no sideways part.
        EXPECT_NEAR((debris.origin - hit).dotProduct(normal), 0.1f, 1e-5f);
        EXPECT_NEAR((debris.origin - hit).length(), 0.1f, 1e-5f);
        // A copy is normalised because the result is const, and the check then does not depend on
        // the length of the direction.
        CVector direction = debris.direction;
        direction.normalize();
        // Rounding can push the dot product of two unit vectors just above 1, where acos gives no
        // number, so it is capped.
        const float angle = std::acos(std::min(1.0f, direction.dotProduct(normal)));
        // 0.2617994 radians are 15 degrees; the small margin absorbs rounding.
        EXPECT_LE(angle, 0.2617994f + 1e-4f);
        widest = std::max(widest, angle);
    }
    // The limit above would also pass if all directions ran along the normal. Reaching 0.2
    // radians, about 11.5 degrees, shows that the cone is really used.
    EXPECT_GT(widest, 0.2f) << "the directions spread over the cone";
}
