// The collision modules against a fixture level (a floor, a wall, or a slope) built by the set
// writer and loaded as the game's level, and against their own frame's plane: particles are placed
// by hand, one frame is stepped, and the records are read back. Then sparks written as effect sources
// run frame by frame through the effect system over a level built from a set source: how often they
// strike, how they come to rest, and how they slide, at 30 and 60 frames a second.
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_collision_modules.h"
#include "entity/actor_set_hooks.h"
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/effect/effect_source.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>

using namespace particle_test;

namespace {

// Variables 0-4 of every effect here.
enum : s32 { kHalf = 0, kZero = 1, kOne = 2, kMinusOne = 3, kTwo = 4 };

SEffectVariableDesc floatConstant(float value)
{
    SEffectVariableDesc v = effect_test::variable(2);
    v.values[0] = value;
    return v;
}

STreeTriangle triangle(const CVector& a, const CVector& b, const CVector& c)
{
    STreeTriangle t;
    t.corners[0] = {a.x, a.y, a.z};
    t.corners[1] = {b.x, b.y, b.z};
    t.corners[2] = {c.x, c.y, c.z};
    return t;
}

// One room 40 ft square: a floor rising by slope feet per foot along x, and a wall at x = 30 facing
// -x up to 20 ft.
SSetDesc level(float slope)
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Range";
    const float box[6] = {0, 0, 0, 40, 40, 40};
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc floor;
    floor.name = "floor";
    floor.materialIndex = 0;
    floor.mesh = buildSetMesh({{0, 0, 0}, {40, 0, 0}, {0, 0, 40}}, 0xF800);
    room.renderParts.push_back(floor);
    SSetCollisionPartDesc part;
    part.name = "ground";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    const float top = 40.0f * slope;
    room.tree = buildTree({triangle({0, 0, 0}, {0, 0, 40}, {40, top, 0}), triangle({40, top, 40}, {40, top, 0}, {0, 0, 40}),
                           triangle({30, 0, 0}, {30, 0, 40}, {30, 20, 0}),
                           triangle({30, 20, 40}, {30, 20, 0}, {30, 0, 40})});
    set.rooms.push_back(room);
    return set;
}

SSurfaceResponseDesc response(s32 kill, s32 separate, s32 bounce, s32 normal, s32 tangent, const std::string& hit = "")
{
    SSurfaceResponseDesc r;
    r.killOnHit = kill;
    r.separateFactors = separate;
    r.bounce = bounce;
    r.normalFactor = normal;
    r.tangentFactor = tangent;
    r.hitEffect = hit;
    return r;
}

SEffectFileDesc withModule(s32 type, const std::string& body, s32 frame = -2)
{
    SEffectFileDesc desc = particleEffect({module(type, body, frame)});
    desc.variables = {floatConstant(0.5f), floatConstant(0.0f), floatConstant(1.0f), floatConstant(-1.0f),
                      floatConstant(2.0f)};
    return desc;
}

void feed(const char* name, const SEffectFileDesc& desc)
{
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CVortexa::packageHandler__vxa(0, name, in);
}

void expectNear(const CVector& actual, const CVector& expected, const char* what, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class ParticleCollision : public ::testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        savedHooks = gActorSetHooks;
        registerPortalSetWithActors();
        loadLevel(0.0f);
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        feed("puff", SEffectFileDesc());
    }
    void TearDown() override
    {
        CVortexa::ClearSDM();
        gPortalSet.unload();
        gActorSetHooks = savedHooks;
        killScratchMemory();
    }
    void loadLevel(float slope)
    {
        gPortalSet.unload();
        DynamicString error;
        ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(level(slope)), error)) << static_cast<const char*>(error);
    }
    // A particle of the radius at the position moving at the velocity; its index.
    static int place(ParticleRun& run, const CVector& at, const CVector& velocity, float radius = 0.2f)
    {
        CParticleSystem* const system = run.system();
        EXPECT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
        const int i = run.count() - 1;
        run.attrib<CVector>(i, eParticleAttrib_Position) = at;
        run.attrib<CVector>(i, eParticleAttrib_Velocity) = velocity;
        if (system->hasAttrib(eParticleAttrib_InitialSize)) {
            run.attrib<CVector>(i, eParticleAttrib_InitialSize) = CVector(radius, radius, radius);
        }
        return i;
    }

    SActorSetHooks savedHooks{};
};

}  // namespace

// The rest of the frame's move after the contact goes on along the surface: the particle ends where
// the move would have taken it, pushed back out of the surface (by a skin of a thousandth of a foot).
TEST_F(ParticleCollision, ABounceSplitsTheVelocityAtTheSurfaceAndSlidesTheRestOfTheMoveAlongIt)
{
    struct SCase {
        const char* what;
        SSurfaceResponseDesc response;
        CVector from;
        CVector velocity;
        CVector position;
        CVector expected;
    };
    const SCase cases[] = {
        {"down onto the floor, bounce 0.5", response(0, 0, kHalf, kOne, kOne), {5, 1, 5}, {0, -10, 0}, {5, 0.201f, 5}, {0, 5, 0}},
        {"into the wall, normal 0 and tangent 1", response(0, 1, kOne, kZero, kOne), {29, 5, 5}, {10, 0, 3},
         {29.799f, 5, 5.6f}, {0, 0, 3}},
        {"negative bounce acts as 0", response(0, 0, kMinusOne, kOne, kOne), {5, 1, 5}, {4, -10, 0}, {5.8f, 0.201f, 5}, {0, 0, 0}},
        {"negative tangent reverses, normal -1 acts as 0", response(0, 1, kOne, kMinusOne, kMinusOne), {5, 1, 5},
         {4, -10, 0}, {5.8f, 0.201f, 5}, {-4, 0, 0}},
        {"normal 2 throws it back harder", response(0, 1, kOne, kTwo, kOne), {5, 1, 5}, {0, -10, 0}, {5, 0.201f, 5}, {0, 20, 0}},
    };
    for (const SCase& c : cases) {
        ParticleRun run(withModule(eVortexaModule_Collision, buildCollisionBody("bouncer", c.response)), false);
        ASSERT_TRUE(run.started) << c.what;
        EXPECT_STREQ(run.moduleAt(1)->name, "bouncer");
        place(run, c.from, c.velocity);
        run.step(0.2f);
        ASSERT_EQ(run.count(), 1) << c.what;
        expectNear(run.attrib<CVector>(0, eParticleAttrib_Position), c.position, c.what, 1e-4f);
        expectNear(run.attrib<CVector>(0, eParticleAttrib_Velocity), c.expected, c.what);
    }
}

TEST_F(ParticleCollision, KillingOnHitRemovesWhatTouchesTheLevelWithOrWithoutAHitEffect)
{
    for (const char* hit : {"", "puff"}) {
        ParticleRun run(withModule(eVortexaModule_Collision, buildCollisionBody("", response(1, 0, kOne, kOne, kOne, hit))),
                        false);
        place(run, CVector(5, 1, 5), CVector(0, -10, 0));
        place(run, CVector(5, 10, 5), CVector(0, -10, 0));
        place(run, CVector(6, 1, 5), CVector(0, -10, 0));
        const int before = gVortexa->getInstanceCount();
        run.step(0.2f);
        ASSERT_EQ(run.count(), 1) << hit;
        EXPECT_EQ(run.attrib<CVector>(0, eParticleAttrib_Position).y, 8.0f) << hit;
        EXPECT_EQ(gVortexa->getInstanceCount(), before + (hit[0] != '\0' ? 2 : 0)) << hit;
    }
}

TEST_F(ParticleCollision, AHitEffectStandsAtTheHitPointWithTheNormalAsItsZAxis)
{
    ParticleRun run(withModule(eVortexaModule_Collision, buildCollisionBody("", response(0, 0, kOne, kOne, kOne, "puff"))),
                    false);
    place(run, CVector(29, 5, 5), CVector(10, 0, 0));
    run.step(0.2f);
    CEffectInstance* puff = nullptr;
    for (int slot = 0; slot < CVortexa::kMaxEffectInstances && puff == nullptr; ++slot) {
        puff = gVortexa->getInstance(CVortexa::makeHandle(slot, 1));
    }
    ASSERT_NE(puff, nullptr);
    expectNear(puff->position, CVector(30, 5, 5), "on the wall");
    expectNear(puff->orientation.getColumn(2), CVector(-1, 0, 0), "z along the normal");
    expectNear(puff->orientation.getColumn(0), CVector(0, 0, 1), "x level");
    expectNear(puff->orientation.getColumn(1), CVector(0, 1, 0), "y up");
    expectNear(CParticleSurfaceModule::hitBasis(CVector(0, 1, 0)).getColumn(1), CVector(0, 0, -1), "flat ground");
}

TEST_F(ParticleCollision, APlaneHitLandsExactlyOnThePlaneBeforeTheVelocityIsReflected)
{
    ParticleRun run(withModule(eVortexaModule_CollisionPlane, buildCollisionPlaneBody(0, 0.0f, response(0, 0, kHalf, kOne, kOne))),
                    false);
    place(run, CVector(1, 2, 0.5f), CVector(1, 0, -10));
    place(run, CVector(1, 2, 5), CVector(1, 0, -10));
    run.step(0.1f);
    EXPECT_EQ(run.attrib<CVector>(0, eParticleAttrib_Position), CVector(1.1f, 2, 0));
    expectNear(run.attrib<CVector>(0, eParticleAttrib_Velocity), CVector(0.5f, 0, 5), "reflected");
    expectNear(run.attrib<CVector>(1, eParticleAttrib_Position), CVector(1.1f, 2, 4), "above the plane");
}

TEST_F(ParticleCollision, TheGroundPlaneFollowsTheFloorBelowTheEffectAndIsSearchedOnlyWhenItMoves)
{
    loadLevel(0.5f);
    ParticleRun run(withModule(eVortexaModule_CollisionPlane, buildCollisionPlaneBody(1, 1.0f, response(0, 0, kOne, kOne, kOne))),
                    false);
    run.instance.position = CVector(10, 6, 10);
    run.step(0.1f);
    auto* const plane = static_cast<CCollisionPlaneModule*>(run.moduleAt(1));
    CCollisionPlaneModule::SInstanceData* const data = plane->dataOf(&run.instance);
    ASSERT_TRUE(data->valid);
    const CVector n = CVector(-0.5f, 1, 0) * (1.0f / std::sqrt(1.25f));
    expectNear(data->planeToWorld.getZAxis_L2P(), n, "along the slope's normal");
    expectNear(data->planeToWorld.getTranslation(), CVector(10, 5, 10) + n, "one foot off the ground");

    // Standing still the plane is kept, though the level under it went away.
    gActorSetHooks.collisionDetection = [](CCollisionInfo&) { return false; };
    run.step(0.1f);
    EXPECT_TRUE(data->valid);
    run.instance.position = CVector(10, 6, 11);
    run.step(0.1f);
    EXPECT_FALSE(data->valid) << "no ground below";

    // A normal off unit length gives a level plane. The ground is probed as the floor, of the level
    // alone.
    gActorSetHooks.collisionDetection = [](CCollisionInfo& query) {
        EXPECT_EQ(query.purpose, 8);
        EXPECT_TRUE(query.areAllActorsIgnored());
        query.updateIntersectT(0.5f);
        SCollisionResult* const hit = query.nextResult();
        hit->normal = CVector(0, 2, 0);
        return true;
    };
    run.instance.position = CVector(10, 6, 12);
    run.step(0.1f);
    ASSERT_TRUE(data->valid);
    expectNear(data->planeToWorld.getZAxis_L2P(), CVector(0, 1, 0), "flat");
    expectNear(data->planeToWorld.getTranslation(), CVector(10, -41, 12), "offset up");
}

TEST_F(ParticleCollision, AKillingPlaneRemovesOnlyParticlesOnOrBelowIt)
{
    ParticleRun run(withModule(eVortexaModule_CollisionPlane, buildCollisionPlaneBody(0, 0.0f, response(1, 0, kOne, kOne, kOne))),
                    false);
    place(run, CVector(0, 0, 0.5f), CVector(0, 0, -10));
    place(run, CVector(0, 0, 5), CVector(0, 0, -10));
    place(run, CVector(0, 0, 1), CVector(0, 0, -10));
    run.step(0.1f);
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run.attrib<CVector>(0, eParticleAttrib_Position).z, 4.0f);
}

// Sparks as a content maker writes them, started and run frame by frame by the effect system as the
// game runs it, over a level built by the set step from its source: a slab whose top is the floor at
// y = 0 over x 20 to 40 and z 30 to 50 (its top's two triangles share the diagonal from (20, 0, 30) to
// (40, 0, 50)), and on it a wall 4 ft high whose face is at x = 38.
namespace {

const char* const kSlabSource = "material stock\nroom Range\n  box slab 0 20 -1 30 40 0 50 0xFFFF\n"
                                "  box wall 0 38 0 30 39 4 50 0xFFFF\n";

// One spark: a particle of radius 0.05 ft burst from the effect's place at the velocity, under gravity,
// met by the collision module (24) or by the plane module (19) over the ground below the effect, with
// the response's fields (variables 7 to 9) and the hit effect named.
std::string sparkSource(int surfaceModule, const CVector& velocity, bool separate, float bounce, float normal,
                        float tangent, const std::string& hitEffect)
{
    // The plane lies as far over the ground as the spark's radius, where the collision module keeps its centre.
    const std::string surface = surfaceModule == eVortexaModule_Collision ? "module 24 frame=0\ndata n:floor"
                                                                          : "module 19 frame=0\ndata i:1 f:0.05";
    return "version 8\nduration 0\nsort 0\nframe 3\n"
           "# 0 burst count, 1 burst interval, 2 lifetime, 3 velocity, 4 width, 5 gravity, 6 unused,\n"
           "# 7 bounce, 8 normal factor, 9 tangent factor.\n"
           "variable 2 values=1\nvariable 2 values=1000\nvariable 2 values=1000\n"
           "variable 13 vector=" +
           std::to_string(velocity.x) + "," + std::to_string(velocity.y) + "," + std::to_string(velocity.z) +
           "\nvariable 2 values=0.05\nvariable 13 vector=0,-32.17,0\nvariable 2 values=0\n"
           "variable 2 values=" +
           std::to_string(bounce) + "\nvariable 2 values=" + std::to_string(normal) +
           "\nvariable 2 values=" + std::to_string(tangent) +
           "\nmodule 1 frame=-2 children=1,2,3,4,5,6\nparticles 0\n"
           "module 2 frame=0\ndata i:0 i:-2 i:-2 i:1 i:0 i:1\n"
           "module 8 frame=0\ndata i:2\n"
           "module 3 frame=0\ndata i:3\n"
           "module 4 frame=0\ndata i:1 i:-3 i:4 i:-3\n"
           "module 9 frame=0\ndata i:5\n" +
           surface + " i:0 i:" + (separate ? "1" : "0") + " i:7 i:8 i:9 n:" + hitEffect + "\nroot children=0\n";
}

// An effect that draws nothing and ends after the seconds.
std::string puffSource(float seconds)
{
    return "version 8\nduration " + std::to_string(seconds) + "\nsort 0\n";
}

class RunningSparks : public ::testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        savedHooks = gActorSetHooks;
        registerPortalSetWithActors();
        DynamicString error;
        ASSERT_TRUE(loadSetSource(gPortalSet, kSlabSource, error)) << static_cast<const char*>(error);
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        // Hits are counted by puffs that outlast every run, and shown by puffs of half a second.
        source("counted_hit", puffSource(1000.0f));
        source("puff", puffSource(0.5f));
    }
    void TearDown() override
    {
        CVortexa::ClearSDM();
        gPortalSet.unload();
        gActorSetHooks = savedHooks;
        killScratchMemory();
    }

    static void source(const char* name, const std::string& text)
    {
        SEffectFileDesc desc;
        std::string error;
        ASSERT_TRUE(parseEffectSource(text, desc, error)) << error;
        feed(name, desc);
        gVortexa->cacheEffectUngracefully(name);
    }

    static int start(const char* name, const CVector& at)
    {
        const int handle = gFx.startEffect(name, 0, true);
        EXPECT_NE(handle, 0);
        gFx.setEffectPosition(handle, at);
        return handle;
    }

    static void run(float seconds, int framesPerSecond)
    {
        const int frames = static_cast<int>(std::lround(seconds * static_cast<float>(framesPerSecond)));
        for (int frame = 0; frame < frames; ++frame) {
            gFx.process(1.0f / static_cast<float>(framesPerSecond), 0);
        }
    }

    // The spark's one particle's attribute.
    static CVector sparkAttrib(int handle, EParticleAttrib which)
    {
        CEffectInstance* const instance = gVortexa->getInstance(handle);
        EXPECT_NE(instance, nullptr);
        if (instance == nullptr) {
            return kZeroVector;
        }
        auto* const system = static_cast<CParticleSystem*>(instance->effect->getModuleFromIndex(0));
        EXPECT_EQ(system->getParticleCount(instance), 1);
        return *reinterpret_cast<CVector*>(system->getBlock(instance)->records() + system->getOffset(which));
    }

    SActorSetHooks savedHooks{};
};

}  // namespace

// Dropped from 1 ft with bounce 0.5, a spark strikes the floor a handful of times and comes to rest on
// it where it fell, at any frame rate, by either module. Resting, each frame's fall below the surface
// counted as a new hit: 54 hit effects in 1.5 s at 60 frames a second, 29 at 30.
TEST_F(RunningSparks, ADroppedSparkStrikesAHandfulOfTimesThenRests)
{
    for (const int module : {eVortexaModule_Collision, eVortexaModule_CollisionPlane}) {
        const std::string name = "dropped" + std::to_string(module);
        source(name.c_str(), sparkSource(module, kZeroVector, false, 0.5f, 1.0f, 1.0f, "counted_hit"));
        int hits[2] = {};
        for (int r = 0; r < 2; ++r) {
            const int rate = r == 0 ? 30 : 60;
            SCOPED_TRACE(testing::Message() << "module " << module << ", " << rate << " frames a second");
            gVortexa->resetEffectInstances();
            const int spark = start(name.c_str(), CVector(33.0f, 1.05f, 38.0f));
            run(1.5f, rate);
            hits[r] = gVortexa->getInstanceCount() - 1;
            EXPECT_GE(hits[r], 2);
            EXPECT_LE(hits[r], 6);
            const CVector at = sparkAttrib(spark, eParticleAttrib_Position);
            EXPECT_NEAR(at.x, 33.0f, 1e-3f);
            EXPECT_NEAR(at.y, 0.05f, 0.01f) << "on the floor";
            EXPECT_NEAR(at.z, 38.0f, 1e-3f);
            EXPECT_NEAR(sparkAttrib(spark, eParticleAttrib_Velocity).y, 0.0f, 1.1f) << "at rest";
            // Resting on, it strikes nothing more: nor in slow motion, where a frame's fall does not
            // take it through the thousandth of a foot it is left clear of the floor.
            const int before = gVortexa->getInstanceCount();
            run(1.0f, rate);
            run(0.5f, 600);
            EXPECT_EQ(gVortexa->getInstanceCount(), before);
            EXPECT_NEAR(sparkAttrib(spark, eParticleAttrib_Position).y, 0.05f, 0.01f) << "still on the floor";
        }
        EXPECT_LE(std::abs(hits[0] - hits[1]), 1) << "module " << module;
    }
}

// Ten sparks resting on the floor at 60 frames a second, each hit showing a puff of half a second, leave
// the 256 effects of the pool to the rest of the game. Each resting spark started a puff a frame, and
// within half a second every start in the game answered 0.
TEST_F(RunningSparks, TenRestingSparksLeaveThePoolToTheGame)
{
    for (const int module : {eVortexaModule_Collision, eVortexaModule_CollisionPlane}) {
        SCOPED_TRACE(module);
        gVortexa->resetEffectInstances();
        const std::string name = "resting" + std::to_string(module);
        source(name.c_str(), sparkSource(module, kZeroVector, false, 0.5f, 1.0f, 1.0f, "puff"));
        for (int i = 0; i < 10; ++i) {
            start(name.c_str(), CVector(22.0f + 1.5f * static_cast<float>(i), 0.3f, 45.0f));
        }
        run(3.0f, 60);
        EXPECT_LE(gVortexa->getInstanceCount(), 10 + 10);
        const int other = gFx.startEffect("puff", 0, true);
        EXPECT_NE(other, 0) << "a start elsewhere in the game";
    }
}

// A spark lying on the floor, frictionless (normal factor 0, tangent factor 1), slides on at 4 ft/s, 6 ft
// in 1.5 s across the floor's diagonal, as on the plane module's ground; a skid (tangent factor 0.9)
// dropped from 1 ft runs as far at 30 as at 60 frames a second. Put back each frame where its frame
// began, the lying spark would move 0.19 ft; the skid, its tangent factor taken every frame it lay there,
// would go 1.13 ft at 60 and 1.72 ft at 30.
TEST_F(RunningSparks, SparksSlideAlongTheFloorAtAnyFrameRate)
{
    for (const int module : {eVortexaModule_Collision, eVortexaModule_CollisionPlane}) {
        const std::string slides = "slider" + std::to_string(module);
        const std::string skids = "skid" + std::to_string(module);
        source(slides.c_str(), sparkSource(module, CVector(4.0f, 0.0f, 0.0f), true, 1.0f, 0.0f, 1.0f, "counted_hit"));
        source(skids.c_str(), sparkSource(module, CVector(4.0f, 0.0f, 0.0f), true, 1.0f, 0.0f, 0.9f, "counted_hit"));
        float skidded[2] = {};
        for (int r = 0; r < 2; ++r) {
            const int rate = r == 0 ? 30 : 60;
            SCOPED_TRACE(testing::Message() << "module " << module << ", " << rate << " frames a second");
            gVortexa->resetEffectInstances();
            const int slider = start(slides.c_str(), CVector(25.0f, 0.05f, 40.0f));
            const int skid = start(skids.c_str(), CVector(25.0f, 1.05f, 46.0f));
            run(1.5f, rate);
            const CVector slid = sparkAttrib(slider, eParticleAttrib_Position);
            EXPECT_NEAR(slid.x, 31.0f, 0.05f);
            EXPECT_NEAR(slid.y, 0.05f, 0.01f);
            EXPECT_NEAR(slid.z, 40.0f, 1e-3f);
            expectNear(sparkAttrib(slider, eParticleAttrib_Velocity), CVector(4.0f, 0.0f, 0.0f), "kept its speed");
            skidded[r] = sparkAttrib(skid, eParticleAttrib_Position).x - 25.0f;
            // 0.24 s of falling at 4 ft/s, then 3.6 ft/s along the floor.
            EXPECT_NEAR(skidded[r], 5.5f, 0.1f);
        }
        EXPECT_NEAR(skidded[0], skidded[1], 0.05f) << "module " << module;
    }
}

// A spark lying on the floor slides at 2 ft/s into the wall, which it never touched: it strikes it, once, at
// 30 frames a second as at 60, and bounces off at half its speed (normal factor 0.5), sliding on along the
// floor; with normal factor 0 it stays against the wall, lying on it and the floor, and strikes neither again.
// Judged as lying on the wall because it lay on the floor, it struck only above 2.63 ft/s at 30 frames a
// second (0.5 ft/s and twice gravity's 0.033 s) and stopped dead against the wall.
TEST_F(RunningSparks, ASparkSlidingOnTheFloorStrikesTheWallAtAnyFrameRate)
{
    for (const float normal : {0.5f, 0.0f}) {
        const std::string name = normal > 0.0f ? "walled_bouncing" : "walled_frictionless";
        source(name.c_str(), sparkSource(eVortexaModule_Collision, CVector(2.0f, 0.0f, 0.0f), true, 1.0f, normal, 1.0f,
                                         "counted_hit"));
        for (const int rate : {30, 60}) {
            SCOPED_TRACE(testing::Message() << "normal factor " << normal << ", " << rate << " frames a second");
            gVortexa->resetEffectInstances();
            const int spark = start(name.c_str(), CVector(35.0f, 0.05f, 40.0f));
            run(1.0f, rate);
            EXPECT_NEAR(sparkAttrib(spark, eParticleAttrib_Position).x, 37.0f, 0.05f) << "short of the wall";
            const int before = gVortexa->getInstanceCount();
            run(1.0f, rate);
            EXPECT_EQ(gVortexa->getInstanceCount(), before + 1) << "one strike of the wall";
            expectNear(sparkAttrib(spark, eParticleAttrib_Velocity), CVector(-2.0f * normal, 0.0f, 0.0f), "off the wall");
            const CVector at = sparkAttrib(spark, eParticleAttrib_Position);
            if (normal > 0.0f) {
                EXPECT_LT(at.x, 37.7f);
            } else {
                EXPECT_NEAR(at.x, 37.95f, 0.01f) << "against the wall";
            }
            EXPECT_NEAR(at.y, 0.05f, 0.01f) << "on the floor";
        }
    }
}

// What the collision module keeps of the surface a particle lay on stands for its normal within 8 degrees, well
// inside the 15 that tell two surfaces apart, and exactly along the axes: a floor or a wall of the set is never
// taken for another facing.
TEST(ParticleSurface, ANormalsCodeFacesTheWayTheNormalDoes)
{
    for (const CVector& axis : {CVector(0, 1, 0), CVector(0, -1, 0), CVector(1, 0, 0), CVector(-1, 0, 0),
                                CVector(0, 0, 1), CVector(0, 0, -1)}) {
        expectNear(CParticleSurfaceModule::decodeNormal(CParticleSurfaceModule::encodeNormal(axis)), axis, "an axis",
                   1e-6f);
    }
    float worst = 1.0f;
    for (int a = 0; a < 64; ++a) {
        for (int b = 0; b <= 32; ++b) {
            const float heading = static_cast<float>(a) * 6.2831853f / 64.0f;
            const float pitch = static_cast<float>(b) * 3.1415927f / 32.0f - 1.5707963f;
            const CVector n(std::cos(pitch) * std::cos(heading), std::sin(pitch), std::cos(pitch) * std::sin(heading));
            const CVector coded = CParticleSurfaceModule::decodeNormal(CParticleSurfaceModule::encodeNormal(n));
            worst = std::min(worst, coded.dotProduct(n));
        }
    }
    EXPECT_GT(worst, std::cos(8.0f * 3.1415927f / 180.0f)) << "within 8 degrees";
    // A floor tilted 20 degrees is another surface; one tilted 10 degrees the same.
    EXPECT_FALSE(CParticleSurfaceModule::sameFacing(CVector(0, 1, 0), CVector(std::sin(0.349f), std::cos(0.349f), 0)));
    EXPECT_TRUE(CParticleSurfaceModule::sameFacing(CVector(0, 1, 0), CVector(std::sin(0.175f), std::cos(0.175f), 0)));
}

// The plane module meets one surface at a time; in ground mode that surface is another once the effect moves
// over a step. A spark lying on the floor is met by the ground found on the wall's top, 4 ft above it: a
// strike, as a plane it never lay on. Moved along the same floor, the ground is the same and the spark lies on.
TEST_F(RunningSparks, AGroundPlaneFoundOnAnotherSurfaceIsStruckAnew)
{
    source("grounded", sparkSource(eVortexaModule_CollisionPlane, kZeroVector, false, 0.5f, 1.0f, 1.0f,
                                   "counted_hit"));
    for (const int rate : {30, 60}) {
        SCOPED_TRACE(testing::Message() << rate << " frames a second");
        gVortexa->resetEffectInstances();
        const int spark = start("grounded", CVector(30.0f, 0.05f, 40.0f));
        run(1.0f, rate);
        int before = gVortexa->getInstanceCount();
        gFx.setEffectPosition(spark, CVector(33.0f, 0.05f, 40.0f));
        run(0.5f, rate);
        EXPECT_EQ(gVortexa->getInstanceCount(), before) << "the same floor";
        EXPECT_NEAR(sparkAttrib(spark, eParticleAttrib_Position).y, 0.05f, 0.01f);
        before = gVortexa->getInstanceCount();
        gFx.setEffectPosition(spark, CVector(38.5f, 4.5f, 40.0f));
        run(1.0f / static_cast<float>(rate), rate);
        EXPECT_EQ(gVortexa->getInstanceCount(), before + 1) << "the wall's top";
        EXPECT_NEAR(sparkAttrib(spark, eParticleAttrib_Position).y, 4.05f, 0.01f);
    }
}
