// Particles carried by a water's flow: a 9 x 9 grid over 8 x 8 ft (1 ft cells) at (10, 5, 0), so the
// grid's middle point (4, 4) lies at the water's position, as the water draws it, and the limit circle
// about it has a radius of 4.5 cells.
#include "cooking/fluids/fluid_advection_module.h"
#include "cooking/fluids/fluids.h"
#include "foundation/memory/scratch_memory.h"
#include "tests/cooking/fluid_test_support.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/support/sets/set_loading.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace particle_test;

namespace {

SEffectVariableDesc floatConstant(float value)
{
    SEffectVariableDesc v;
    v.type = 2;
    v.values[0] = value;
    return v;
}

class FluidAdvection : public testing::Test {
protected:
    void SetUp() override
    {
        CFluidAdvectionModule::registerWithEffects();
        fluid.reset(static_cast<CFluids*>(CFluidActor::CreateFunc()));
        fluid->mSize = CVector(8.0f, 1.0f, 8.0f);
        fluid->mSimPointsX = 9;
        fluid->mSimPointsZ = 9;
        fluid->allocMemory();
        fluid->pos = CVector(10.0f, 5.0f, 0.0f);
        fluid->dirMat = kMatrixIdentity;
        for (int i = 0; i < 81; ++i) {
            fluid->surface.velocity[i] = Vec2D{10.0f, 0.0f};
            fluid->surface.density[i] = 0.2f;
        }
    }

    void TearDown() override { setVortexaModuleMaker(eVortexaModule_FluidAdvection, nullptr); }

    // An effect whose particle system is carried at speed 1 with the height scale and margin (feet)
    // given.
    static SEffectFileDesc carried(float heightScale, float margin = 0.0f)
    {
        SEffectFileDesc desc =
            particleEffect({module(eVortexaModule_FluidAdvection, buildFluidAdvectionBody(0, 1, 2))});
        desc.variables = {floatConstant(1.0f), floatConstant(heightScale), floatConstant(margin)};
        return desc;
    }

    static int place(ParticleRun& run, const CVector& at)
    {
        CParticleSystem* const system = run.system();
        EXPECT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
        const int i = run.count() - 1;
        run.attrib<CVector>(i, eParticleAttrib_Position) = at;
        return i;
    }

    static void advect(ParticleRun& run, const CFluids& water, float step)
    {
        const float steps[4] = {step, step, step, step};
        SParticleSystemInstance* const block = run.system()->getBlock(&run.instance);
        static_cast<CFluidAdvectionModule*>(run.moduleAt(1))->advect(&run.instance, block, steps, block->records(), water);
    }

    std::unique_ptr<CFluids> fluid;
};

void expectNear(const CVector& actual, const CVector& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

}  // namespace

TEST_F(FluidAdvection, ParticlesFollowTheFlowAndStopAtTheLimitCircleInTheirDirection)
{
    ParticleRun run(carried(-1.0f));
    ASSERT_TRUE(run.system()->hasAttrib(eParticleAttrib_Age)) << "the module asks for the age it reads";
    EXPECT_TRUE(fluid->isOfTypeHash(CEntityClassTypeRegistry::computeHash("CFluidActor")));
    // 10 cells a second for 0.1 s: one cell (1 ft) along x.
    const int inside = place(run, CVector(13.0f, 5.5f, 0.5f));
    const int beyond = place(run, CVector(14.0f, 7.0f, 2.0f));
    advect(run, *fluid, 0.1f);
    expectNear(run.attrib<CVector>(inside, eParticleAttrib_Position), CVector(14.0f, 5.5f, 0.5f));
    // Carried to (5, 2) cells from the centre, beyond 4.5: back on the circle, same direction, height kept.
    const float onCircle = 4.5f / std::sqrt(29.0f);
    expectNear(run.attrib<CVector>(beyond, eParticleAttrib_Position),
               CVector(10.0f + 5.0f * onCircle, 7.0f, 2.0f * onCircle));
}

TEST_F(FluidAdvection, AMarginWiderThanTheCircleGathersParticlesAtTheCentre)
{
    const struct {
        float margin;
        CVector expected;
    } cases[] = {
        // 4.5 - 2 = 2.5 cells: carried to (4, 0) from the centre, it comes back to (2.5, 0).
        {2.0f, CVector(12.5f, 5.5f, 0.0f)},
        // 4.5 - 6 would be -1.5 cells, which threw the particle 1.5 cells to the far side.
        {6.0f, CVector(10.0f, 5.5f, 0.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.margin);
        ParticleRun run(carried(-1.0f, c.margin));
        const int i = place(run, CVector(13.0f, 5.5f, 0.0f));
        advect(run, *fluid, 0.1f);
        expectNear(run.attrib<CVector>(i, eParticleAttrib_Position), c.expected);
    }
}

TEST_F(FluidAdvection, AHeightScaleLiftsParticlesToTheScaledSurface)
{
    ParticleRun run(carried(0.5f));
    const int i = place(run, CVector(12.0f, 9.0f, 0.5f));
    advect(run, *fluid, 0.0f);
    // Rest height 1 plus the grid's 0.2, halved, above the water's origin.
    expectNear(run.attrib<CVector>(i, eParticleAttrib_Position), CVector(12.0f, 5.6f, 0.5f));
}

TEST_F(FluidAdvection, AGridWithOnePointOnAnAxisOrNoWaterNearbyMovesNothing)
{
    ParticleRun run(carried(-1.0f));
    const int i = place(run, CVector(13.0f, 5.5f, 0.5f));
    fluid->mSimPointsZ = 1;
    advect(run, *fluid, 0.1f);
    expectNear(run.attrib<CVector>(i, eParticleAttrib_Position), CVector(13.0f, 5.5f, 0.5f));

    // Through the particle system's frame: no level holds a water, so the frame leaves it be.
    EXPECT_EQ(CFluidAdvectionModule::findNearestFluid(CVector(13.0f, 5.5f, 0.5f)), nullptr);
    run.step(0.1f);
    expectNear(run.attrib<CVector>(i, eParticleAttrib_Position), CVector(13.0f, 5.5f, 0.5f));
}


TEST(FluidAdvectionLevel, TheNearestWaterPlacedAsAFluidActorWithinTenFeetIsChosen)
{
    initScratchMemory();
    registerPortalSetWithActors();
    DynamicString error;
    ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(kitchenFloor()), error)) << static_cast<const char*>(error);
    // From (20, 1, 20): a sink 3 ft away, a pot 2 ft away, a second pot as near as the first (filed later),
    // a plain CFluids nearer still and a far tub 12 ft away.
    std::unique_ptr<CFluids> sink(static_cast<CFluids*>(CFluidActor::CreateFunc()));
    std::unique_ptr<CFluids> pot(static_cast<CFluids*>(CFluidActor::CreateFunc()));
    std::unique_ptr<CFluids> twin(static_cast<CFluids*>(CFluidActor::CreateFunc()));
    std::unique_ptr<CFluids> tub(static_cast<CFluids*>(CFluidActor::CreateFunc()));
    CFluids plain;
    const std::pair<CFluids*, CVector> placed[] = {{sink.get(), CVector(23, 1, 20)}, {pot.get(), CVector(20, 1, 22)},
                                                   {twin.get(), CVector(20, 1, 18)}, {&plain, CVector(20, 1, 21)},
                                                   {tub.get(), CVector(32, 1, 20)}};
    for (const auto& [water, at] : placed) {
        water->pos = at;
        water->wBoundsCenter = at;
        water->boundingSphereRadius = 0.5f;
        gPortalSet.putActorIntoBsp(water);
    }
    EXPECT_EQ(CFluidAdvectionModule::findNearestFluid(CVector(20, 1, 20)), pot.get());
    EXPECT_EQ(CFluidAdvectionModule::findNearestFluid(CVector(31, 1, 20)), tub.get());
    for (const auto& [water, at] : placed) {
        gPortalSet.removeActorFromBsp(water);
    }
    EXPECT_EQ(CFluidAdvectionModule::findNearestFluid(CVector(20, 1, 20)), nullptr);
    gPortalSet.unload();
    killScratchMemory();
}

// A running effect over a water placed in a level, at 30 and 60 frames a second: the flow gathers the
// surface onto the water's centre line along z (each point moving towards it at twice its distance a
// second), so a particle on the line stays on it and one beside it comes to it. Read half a cell along
// +x and +z of each particle, the grid would take both to half a cell beside the line.
TEST_F(FluidAdvection, AParticleOnTheCentreLineOfAFlowGatheringThereStaysOnIt)
{
    initScratchMemory();
    registerPortalSetWithActors();
    DynamicString error;
    ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(kitchenFloor()), error)) << static_cast<const char*>(error);
    fluid->pos = CVector(20.0f, 1.0f, 20.0f);
    fluid->wBoundsCenter = fluid->pos;
    fluid->boundingSphereRadius = 4.0f;
    for (int j = 0; j < 9; ++j) {
        for (int i = 0; i < 9; ++i) {
            fluid->surface.velocity[j * 9 + i] = Vec2D{-2.0f * static_cast<float>(i - 4), 0.0f};
        }
    }
    gPortalSet.putActorIntoBsp(fluid.get());
    for (const int rate : {30, 60}) {
        SCOPED_TRACE(rate);
        ParticleRun run(carried(-1.0f));
        run.instance.position = fluid->pos;
        const int on = place(run, CVector(20.0f, 1.5f, 22.0f));
        const int beside = place(run, CVector(23.0f, 1.5f, 18.0f));
        for (int frame = 0; frame < 2 * rate; ++frame) {
            run.step(1.0f / static_cast<float>(rate));
        }
        expectNear(run.attrib<CVector>(on, eParticleAttrib_Position), CVector(20.0f, 1.5f, 22.0f));
        const CVector gathered = run.attrib<CVector>(beside, eParticleAttrib_Position);
        EXPECT_NEAR(gathered.x, 20.0f, 0.1f);
        EXPECT_NEAR(gathered.z, 18.0f, 1e-3f);
    }
    gPortalSet.removeActorFromBsp(fluid.get());
    gPortalSet.unload();
    killScratchMemory();
}
