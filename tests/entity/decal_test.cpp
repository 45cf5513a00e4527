// Ballistic particles and the decal manager against a small set of faces answered through the
// actor-set hook: a floor that ends in a ledge at x = 0 and a wall standing at x = -10.
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "entity/actor_set_hooks.h"
#include "entity/decal.h"
#include "entity/rovuv_particle.h"
#include "foundation/core/console_os.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Surface codes of the two test faces. fixtureQuery hands them back as groundType, and the
// particle tests expect to find them again in hitSurfaceCode.
constexpr int kFloorCode = 2;
constexpr int kWallCode = 3;

// One triangle with the labels fixtureQuery reports for it. A quad is stored as two of these with
// the same part and code, so a hit on either half looks the same to the code under test.
struct SFace {
    SCollisionTri tri;
    int part;
    int code;
};

std::vector<SFace> gFaces;
// Counts calls of the hook and is not cleared between tests, so a test has to compare two readings
// rather than expect an absolute number.
int gQueries = 0;

// Splits the quad along the diagonal a-c into a, b, c and a, c, d, which keeps the winding and
// therefore the facing of both halves. For the floor, (b - a) x (c - a) is (0, 0, 20) x (10, 0,
// 20) = (0, 200, 0), so it faces up. Corners listed the other way round would turn the face over.
void addQuad(const CVector& a, const CVector& b, const CVector& c, const CVector& d, int part, int code)
{
    SFace face{};
    face.part = part;
    face.code = code;
    face.tri.set(a, b, c);
    gFaces.push_back(face);
    face.tri.set(a, c, d);
    gFaces.push_back(face);
}

// Stands in for the level's collision query by offering every face to the query in turn. Part 0
// reports user indices 40 and 0x100, part 1 reports 41 and 0x101, which lets a test tell from the
// recorded hit which face it came from.
bool fixtureQuery(CCollisionInfo& query)
{
    ++gQueries;
    bool hit = false;
    for (const SFace& face : gFaces) {
        // The context is filled in before the triangle is tested, so that a hit found by the next
        // call is recorded with this face's labels and not with those of the face before it.
        query.context.partIndex = face.part;
        query.context.groundType = face.code;
        query.context.userIndex0 = 40 + face.part;
        query.context.userIndex1 = 0x100 + face.part;
        // The intersection stands on the left of the || on purpose: with hit first,
        // short-circuiting would skip the remaining triangles after the first hit, and a nearer
        // face later in the list would never be tried.
        hit = query.intersectTriangle(face.tri) || hit;
    }
    return hit;
}

// Gives each test the same small level, an empty set of marks and a fixed random seed. The hook
// table is global, so it is saved before fixtureQuery goes in and put back afterwards; otherwise
// later tests would query these faces too.
class LevelFixture : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        gFaces.clear();
        // The floor faces up over x in [-10, 0]; past x = 0 there is nothing.
        addQuad({-10, 0, -10}, {-10, 0, 10}, {0, 0, 10}, {0, 0, -10}, 0, kFloorCode);
        // The wall faces +x.
        addQuad({-10, 0, -10}, {-10, 10, -10}, {-10, 10, 10}, {-10, 0, 10}, 1, kWallCode);
        saved = gActorSetHooks;
        gActorSetHooks.collisionDetection = fixtureQuery;
        gRandomNumber = 1234;
        CDecalManager::reset();
        // Both ring cursors go back to the start because the tests look for their first mark in
        // slot 0 of its list.
        nextBulletDecal = 0;
        nextSpecialDecal = 0;
    }
    void TearDown() override
    {
        // Every query popped what it pushed.
        EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);
        gActorSetHooks = saved;
        killScratchMemory();
    }

    SActorSetHooks saved;
};

// Records what the particle passes to hit and overrides render, which in the base class aborts.
// Returning endOnHit, false by default, lets the particle live on after a hit, so the bounce
// itself can be examined.
class TestParticle : public CRovuvParticle {
public:
    bool hit(CVector* normal) override
    {
        ++hits;
        lastNormal = *normal;
        return endOnHit;
    }
    void render() override {}
    int hits = 0;
    bool endOnHit = false;
    CVector lastNormal{0, 0, 0};
};

// Counts the slots whose state is 1. A slot taken by a mark that was then refused has state 0 and
// doesn't count.
int activeCount(const SDecal* list, int count)
{
    int active = 0;
    for (int i = 0; i < count; ++i) {
        active += list[i].state == 1 ? 1 : 0;
    }
    return active;
}

}  // namespace

// ---- Particles

TEST_F(LevelFixture, ParticleWithoutLifeOrFloorAndTheBaseClassEndingAtItsHit)
{
    // The first particle has a velocity but no life, so a step must leave it exactly where it was
    // created.
    CVector start(-5, 4, 0);
    CVector still(1, 0, 0);
    CRovuvParticle dead;
    dead.create(&start, &still, 0.0f, nullptr);
    dead.step(0.1f);
    EXPECT_EQ(dead.position, start);

    // Off the ledge: no floor within 10 ft, so it falls until its life is spent.
    CVector overVoid(5, 4, 0);
    CVector zero(0, 0, 0);
    TestParticle faller;
    // The mode is set before create because create is what looks for the floor: floorHeight is
    // already checked on the line after it.
    faller.mode = 1;
    faller.create(&overVoid, &zero, 1.0f, nullptr);
    EXPECT_EQ(faller.floorHeight, CRovuvParticle::kNoFloor);
    // Twenty steps of 0.125 s are 2.5 s, well past the life of 1 s. The eighth step uses up the
    // life, leaving 7 x 0.125 = 0.875 s of fall and a final height of 4 - 12.25 = -8.25.
    for (int i = 0; i < 20; ++i) {
        faller.step(0.125f);
    }
    EXPECT_EQ(faller.hits, 0);
    EXPECT_EQ(faller.life, 0.0f);
    // The frame that spends the last of the life no longer moves: seven frames of fall.
    EXPECT_NEAR(faller.position.y, 4.0f - 16.0f * 0.875f * 0.875f, 1e-3f);

    // Over the floor, mode 1 finds it once and bounces on it.
    TestParticle bouncer;
    bouncer.mode = 1;
    bouncer.create(&start, &zero, 5.0f, nullptr);
    EXPECT_NEAR(bouncer.floorHeight, 0.0f, 1e-5f);
    // The test on life ends the loop even if the bounce never comes; the checks below would then
    // fail instead of the test hanging.
    while (bouncer.hits == 0 && bouncer.life > 0.0f) {
        bouncer.step(0.05f);
    }
    // Compared exactly, since the bounce must put the particle on the stored floor height and not
    // merely near it.
    EXPECT_EQ(bouncer.position.y, bouncer.floorHeight);
    EXPECT_GT(bouncer.velocity.y, 0.0f);
    EXPECT_EQ(bouncer.lastNormal, CVector(0, 1, 0));

    CRovuvParticle base;
    base.create(&start, &zero, 5.0f, nullptr);
    EXPECT_EQ(base.hitSurfaceCode, kFloorCode);
    // From 4 ft the floor is reached after sqrt(8 / 32) = 0.5 s, about 30 steps. A hundred steps
    // last under 1.7 s, far less than the life of 5 s, so a life of zero at the end can come only
    // from the hit.
    for (int i = 0; i < 100 && base.life > 0.0f; ++i) {
        base.step(1.0f / 60.0f);
    }
    EXPECT_EQ(base.life, 0.0f);
    EXPECT_NEAR(base.position.y, 0.0f, 1e-3f);
    EXPECT_DEATH(base.render(), "Base class shouldn't render");
}

TEST_F(LevelFixture, ParticleReachesTheFloorWhenPredictedAndLeavesMirrored)
{
    CVector start(-5, 5, 0);
    CVector sideways(3, 0, 0);
    TestParticle p;
    // The path is traced inside create: the time, normal and labels of the coming hit are all
    // readable before the first step.
    p.create(&start, &sideways, 5.0f, nullptr);
    // 5 ft under 32 ft/s^2.
    EXPECT_NEAR(p.timeToHit, std::sqrt(10.0f / 32.0f), 1e-3f);
    EXPECT_EQ(p.hitNormal, CVector(0, 1, 0));
    EXPECT_EQ(p.hitPart, 0);
    EXPECT_EQ(p.hitData, 40);
    EXPECT_EQ(p.hitSurfaceFlags, 0x100);
    EXPECT_EQ(p.hitSurfaceCode, kFloorCode);

    const float dt = 0.125f;
    int steps = 0;
    // The predicted time is about 0.559 s. Four steps reach 0.5 s and the fifth 0.625 s, so the
    // hit is due in step five.
    while (p.hits == 0 && steps < 20) {
        p.step(dt);
        ++steps;
    }
    ASSERT_EQ(p.hits, 1);
    EXPECT_EQ(steps, 5);
    // The speed at the hit includes the whole fifth step: y is -32 x 0.625 = -20, not the 17.9
    // ft/s of the exact moment of contact. Mirrored on the floor and scaled by 0.37, the velocity
    // becomes (1.11, 7.4, 0).
    const CVector impact(3.0f, -32.0f * dt * steps, 0.0f);
    EXPECT_NEAR(p.velocity.x, 0.37f * impact.x, 1e-4f);
    EXPECT_NEAR(p.velocity.y, -0.37f * impact.y, 1e-4f);
    // At the hit the particle stands at its position from before the step, above the floor, and a
    // new prediction is made from there. The rebound comes down on the floor again, so the new
    // time is a real one and not kNothingAhead.
    EXPECT_EQ(p.position, p.previousPosition);
    EXPECT_GT(p.timeToHit, 0.0f);
    EXPECT_LT(p.timeToHit, CRovuvParticle::kNothingAhead);
}

TEST_F(LevelFixture, ParticleLaunchesRepeatFromOneSeed)
{
    CVector start(-5, 4, 0);
    CVector launches[2];
    for (CVector& launch : launches) {
        // Without a given velocity create draws one from the shared random state. Setting the same
        // seed before each create must give the same launch: 10 ft/s, at least 45 degrees up, so y
        // is no less than about 7.07.
        gRandomNumber = 99;
        CRovuvParticle p;
        p.create(&start, nullptr, 1.0f, nullptr);
        launch = p.velocity;
        EXPECT_NEAR(p.velocity.length(), 10.0f, 1e-3f);
        EXPECT_GT(p.velocity.y, 10.0f * std::sin(3.14159f / 4.0f) - 1e-3f);
        EXPECT_EQ(p.acceleration, CVector(0, -32, 0));
    }
    EXPECT_EQ(launches[0], launches[1]);
}

// ---- Decals

TEST_F(LevelFixture, MarksAreRefusedOnMarkedSpotsOverhangsAndAcrossFaces)
{
    CVector up(0, 1, 0);
    // createDecal takes both anchors by reference and lifts them 0.01 off the surface, so each
    // call needs its own fresh pair.
    CVector a(-5, 0, 0);
    CVector b = a;
    bool touched = false;
    ASSERT_TRUE(gDecalManager.createDecal(a, b, up, eDecalBulletHole, -1.0f, &touched));
    EXPECT_TRUE(touched);
    EXPECT_NEAR(a.y, 0.01f, 1e-5f);

    CVector again = CVector(-5, 0, 0);
    CVector againEnd = again;
    touched = false;
    // The spot already carries a mark of this kind, so the refusal must come before any collision
    // query; the unchanged count proves it. touched is still set, because there is a surface here.
    const int queries = gQueries;
    EXPECT_FALSE(gDecalManager.createDecal(again, againEnd, up, eDecalBulletHole, -1.0f, &touched));
    EXPECT_TRUE(touched);
    EXPECT_EQ(gQueries, queries);
    EXPECT_GE(gDecalManager.hitTest(CVector(-5, 0, 0), 0.0f, eDecalBulletHole), 0);
    // The bullet hole on this spot doesn't count when the search is for a grenade mark.
    EXPECT_EQ(gDecalManager.hitTest(CVector(-5, 0, 0), 0.0f, eDecalGrenadeMarkA), -1);

    // At the ledge: the anchor is on the floor but two corners hang over nothing.
    CVector edge(-0.05f, 0, 0);
    CVector edgeEnd = edge;
    // This refusal comes after a slot was taken: the cursor has moved on, but the slot is left
    // inactive. The mark across floor and wall below is refused earlier and leaves its cursor
    // where it was.
    const int slot = nextBulletDecal;
    EXPECT_FALSE(gDecalManager.createDecal(edge, edgeEnd, up, eDecalBulletHole, -1.0f, &touched));
    EXPECT_TRUE(touched);
    EXPECT_EQ(bulletDecalList[slot].state, 0);
    EXPECT_EQ(nextBulletDecal, slot + 1);

    // From the floor up the wall: the ends lie on differently facing faces.
    CVector slant(0.7071f, 0.7071f, 0);
    CVector onFloor(-9.5f, 0, 0);
    CVector onWall(-10, 0.5f, 0);
    EXPECT_FALSE(gDecalManager.createDecal(onFloor, onWall, slant, eDecalGrenadeMarkA, 1.0f, &touched));
    EXPECT_TRUE(touched);
    EXPECT_EQ(activeCount(specialDecalList, kSpecialDecals), 0);
    EXPECT_EQ(nextSpecialDecal, 0);

    // Nothing under the spot at all.
    CVector off(5, 0, 0);
    CVector offEnd = off;
    // touched is still true from the call before, so reading false here shows that createDecal
    // clears it itself when it finds no surface.
    EXPECT_FALSE(gDecalManager.createDecal(off, offEnd, up, eDecalBulletHole, -1.0f, &touched));
    EXPECT_FALSE(touched);
}

TEST_F(LevelFixture, RingsRecycleTheOldestMark)
{
    CVector up(0, 1, 0);
    // Spots far enough apart that none lies under an earlier mark.
    auto place = [&](EDecalType type, int i) {
        CVector p(-9.0f + 0.5f * static_cast<float>(i % 16), 0, -9.0f + 0.5f * static_cast<float>(i / 16));
        if (type != eDecalBulletHole) {
            p = CVector(-8.5f + static_cast<float>(i % 8), 0, -8.5f + static_cast<float>(i / 8));
        }
        CVector q = p;
        return gDecalManager.createDecal(p, q, up, type, -1.0f, nullptr);
    };
    for (int i = 0; i < kBulletDecals; ++i) {
        ASSERT_TRUE(place(eDecalBulletHole, i)) << i;
    }
    // Copied by value, because the next mark overwrites slot 0.
    const CVector firstHole = bulletDecalList[0].end1;
    ASSERT_TRUE(place(eDecalBulletHole, 128));
    EXPECT_NE(bulletDecalList[0].end1, firstHole);
    EXPECT_EQ(nextBulletDecal, 1);
    EXPECT_EQ(activeCount(bulletDecalList, kBulletDecals), kBulletDecals);

    // The bullet list is still full at this point, which must not hinder the second ring: the two
    // have separate lists and cursors.
    for (int i = 0; i < kSpecialDecals; ++i) {
        ASSERT_TRUE(place(eDecalGrenadeMarkB, i)) << i;
    }
    EXPECT_EQ(nextSpecialDecal, 0);
    // The ring has just wrapped to slot 0, so one more mark replaces the oldest there and leaves
    // slot 1 alone.
    ASSERT_TRUE(place(eDecalGlowMark, 64));
    EXPECT_EQ(specialDecalList[0].type, eDecalGlowMark);
    EXPECT_EQ(specialDecalList[0].colour, 0xFF3AC8F7u);
    EXPECT_EQ(specialDecalList[1].type, eDecalGrenadeMarkB);

    CDecalManager::reset();
    EXPECT_EQ(activeCount(bulletDecalList, kBulletDecals) + activeCount(specialDecalList, kSpecialDecals), 0);
}

TEST_F(LevelFixture, HoleKindsFollowTheSurfaceCode)
{
    // Each row gives the call, its surface and ammo, and the number of marks expected in either
    // list. A bullet marks surface 2 but not 1 or 3, and ammo 7 changes the type of hole; a
    // grenade marks 2 and 3 but not 0 or 1.
    struct SCase {
        bool grenade;
        int surface;
        int ammo;
        int bullets;
        int specials;
    } const cases[] = {
        {false, 2, 0, 1, 0}, {false, 3, 0, 0, 0}, {false, 1, 0, 0, 0}, {false, 2, 7, 1, 0},
        {true, 3, 0, 0, 1},  {true, 2, 0, 0, 1},  {true, 1, 0, 0, 0},  {true, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        CDecalManager::reset();
        nextBulletDecal = 0;
        nextSpecialDecal = 0;
        CVector point(-5, 0, 0);
        CVector up(0, 1, 0);
        if (c.grenade) {
            gDecalManager.createGrenadeHole(point, up, c.surface);
        } else {
            gDecalManager.createBulletHole(point, up, c.surface, c.ammo);
        }
        EXPECT_EQ(activeCount(bulletDecalList, kBulletDecals), c.bullets) << c.grenade << " " << c.surface;
        EXPECT_EQ(activeCount(specialDecalList, kSpecialDecals), c.specials) << c.grenade << " " << c.surface;
        if (c.bullets == 1) {
            EXPECT_EQ(bulletDecalList[0].type, c.ammo == 7 ? eDecalTurretHole : eDecalBulletHole);
            EXPECT_EQ(bulletDecalList[0].lifetime, -1.0f);
        }
        if (c.grenade && c.surface == 2) {
            EXPECT_EQ(specialDecalList[0].type, eDecalGrenadeMarkB);
        }
    }
    // Surface 3 draws once: below one half gives the first mark.
    int seen[2] = {0, 0};
    for (u32 seed = 1; seed < 40; ++seed) {
        CDecalManager::reset();
        nextSpecialDecal = 0;
        gRandomNumber = seed;
        // Works out the generator's next value independently. Seed 1 gives 1103527590, or 0.514 of
        // the range, hence the second mark; seed 2 gives 59559187, or 0.028, hence the first.
        // Another random draw inside createGrenadeHole ahead of this choice would break the match.
        u32 next = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        const EDecalType expected = static_cast<float>(next) / 2147483648.0f < 0.5f ? eDecalGrenadeMarkA
                                                                                    : eDecalGrenadeMarkB;
        CVector point(-5, 0, 0);
        CVector up(0, 1, 0);
        gDecalManager.createGrenadeHole(point, up, 3);
        ASSERT_EQ(specialDecalList[0].state, 1);
        EXPECT_EQ(specialDecalList[0].type, expected) << seed;
        ++seen[expected - eDecalGrenadeMarkA];
    }
    // Both kinds must have turned up, or the loop would have tested one branch alone.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

TEST_F(LevelFixture, QuadLiesOnThePlaneAndTurnsOnlyForSpecialMarks)
{
    for (int type = 0; type < kDecalTypes; ++type) {
        CDecalManager::reset();
        nextBulletDecal = 0;
        nextSpecialDecal = 0;
        CVector up(0, 1, 0);
        CVector a(-5, 0, 0);
        CVector b = a;
        ASSERT_TRUE(gDecalManager.createDecal(a, b, up, static_cast<EDecalType>(type), 2.0f, nullptr)) << type;
        // Types 0 and 1 live in the bullet list and the rest in the special list. The cursors were
        // reset above, so the mark is in slot 0 either way.
        const SDecal& d = type < 2 ? bulletDecalList[0] : specialDecalList[0];
        // The root of radiusSq is half the side of the quad, which is why the sides below measure
        // 2 x size.
        const float size = std::sqrt(d.radiusSq);
        EXPECT_NEAR(size, decalInfo[type].size, decalInfo[type].sizeVariation + 1e-5f) << type;
        for (const CVector& corner : d.corners) {
            EXPECT_NEAR(corner.y, 0.01f, 1e-5f) << type;
        }
        EXPECT_NEAR((d.corners[0] - d.corners[1]).length(), 2.0f * size, 1e-4f) << type;
        EXPECT_NEAR((d.corners[3] - d.corners[0]).length(), 2.0f * size, 1e-4f) << type;
        EXPECT_NEAR(d.edgeU.dotProduct(d.edgeV), 0.0f, 1e-4f) << type;
        // Unturned, the width runs along the normal crossed with (1, 1, 1).
        const bool alongDefault = std::fabs(std::fabs(d.edgeU.x) - 0.70711f) < 1e-4f && std::fabs(d.edgeU.y) < 1e-5f &&
                                  std::fabs(std::fabs(d.edgeU.z) - 0.70711f) < 1e-4f && d.edgeU.x * d.edgeU.z < 0.0f;
        EXPECT_EQ(alongDefault, type < 2) << type;
        EXPECT_EQ(d.colour, decalInfo[type].colour);
        EXPECT_EQ(d.lifetime, 2.0f);
        EXPECT_EQ(d.u[0], 1.0f);
        EXPECT_EQ(d.v[3], 1.0f);
    }

    // A streak runs from one anchor to the other and is 2 x size wide.
    CVector up(0, 1, 0);
    CVector from(-6, 0, 0);
    CVector to(-3, 0, 0);
    ASSERT_TRUE(gDecalManager.createDecal(from, to, up, eDecalTurretHole, 1.0f, nullptr));
    const SDecal& streak = bulletDecalList[0];
    const float size = std::sqrt(streak.radiusSq);
    // The anchors are 3 ft apart and the quad reaches size beyond each of them, hence 3 + 2 x size
    // along the streak.
    EXPECT_NEAR((streak.corners[1] - streak.corners[0]).length(), 3.0f + 2.0f * size, 1e-4f);
    EXPECT_NEAR((streak.corners[3] - streak.corners[0]).length(), 2.0f * size, 1e-4f);
}

// ---- Materials

class DecalMaterialTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        startMaterialCache();
    }
    void TearDown() override
    {
        CDecalManager::kill();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }
};

TEST_F(DecalMaterialTest, MissingMaterialsAreSkippedAndLeaveTheManagerUnready)
{
    CStrList errors;
    CStrList warnings;
    // With just this material written, the first slots are filled and slot 2 stays null. Caching
    // again once the second file exists completes the set, so a failed attempt doesn't prevent a
    // later one.
    writeMaterial("placeholder", SMaterialDesc());
    CDecalManager::cache(errors, warnings);
    EXPECT_FALSE(decalManagerReady);
    EXPECT_NE(decalMaterials[0], nullptr);
    EXPECT_EQ(decalMaterials[2], nullptr);

    writeMaterial("creeping_glow", SMaterialDesc());
    CDecalManager::cache(errors, warnings);
    EXPECT_TRUE(decalManagerReady);
    EXPECT_EQ(decalMaterials[0], decalMaterials[1]);
    // Three references on one entry: the slots share the material instead of each loading its own.
    EXPECT_EQ(static_cast<CMaterialCacheEntry*>(decalMaterials[2])->referenceCount, 3);

    // Besides removing marks, reset lets go of the materials. The cache no longer finds the entry,
    // so no reference was left behind by the two calls of cache.
    CDecalManager::reset();
    for (CMaterial* material : decalMaterials) {
        EXPECT_EQ(material, nullptr);
    }
    EXPECT_EQ(CMaterialCache::find("creeping_glow"), nullptr);
    // Filled once more so that kill has something to release; it must empty the slots and clear
    // the ready flag.
    CDecalManager::cache(errors, warnings);
    CDecalManager::kill();
    EXPECT_FALSE(decalManagerReady);
    EXPECT_EQ(decalMaterials[4], nullptr);
}
