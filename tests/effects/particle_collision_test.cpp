// The collision modules against a fixture level (a floor, a wall, or a slope) built by the set
// writer and loaded as the game's level, and against their own frame's plane: particles are placed
// by hand, one frame is stepped, and the records are read back.
#include "effects/vortexa.h"
#include "effects/vortexa_collision_modules.h"
#include "entity/actor_set_hooks.h"
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>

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

void expectNear(const CVector& actual, const CVector& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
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

TEST_F(ParticleCollision, ABounceSplitsTheVelocityAtTheSurfaceAndStopsTheParticleAtTheContact)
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
        {"down onto the floor, bounce 0.5", response(0, 0, kHalf, kOne, kOne), {5, 1, 5}, {0, -10, 0}, {5, 0.2f, 5}, {0, 5, 0}},
        {"into the wall, normal 0 and tangent 1", response(0, 1, kOne, kZero, kOne), {29, 5, 5}, {10, 0, 3},
         {29.8f, 5, 5.24f}, {0, 0, 3}},
        {"negative bounce acts as 0", response(0, 0, kMinusOne, kOne, kOne), {5, 1, 5}, {4, -10, 0}, {5.32f, 0.2f, 5}, {0, 0, 0}},
        {"negative tangent reverses, normal -1 acts as 0", response(0, 1, kOne, kMinusOne, kMinusOne), {5, 1, 5},
         {4, -10, 0}, {5.32f, 0.2f, 5}, {-4, 0, 0}},
        {"normal 2 throws it back harder", response(0, 1, kOne, kTwo, kOne), {5, 1, 5}, {0, -10, 0}, {5, 0.2f, 5}, {0, 20, 0}},
    };
    for (const SCase& c : cases) {
        ParticleRun run(withModule(eVortexaModule_Collision, buildCollisionBody("bouncer", c.response)), false);
        ASSERT_TRUE(run.started) << c.what;
        EXPECT_STREQ(run.moduleAt(1)->name, "bouncer");
        place(run, c.from, c.velocity);
        run.step(0.2f);
        ASSERT_EQ(run.count(), 1) << c.what;
        expectNear(run.attrib<CVector>(0, eParticleAttrib_Position), c.position, c.what);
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
