// The meta-effect module under the real manager: a child effect per particle, started at its share of
// the particle's life, placed from the particle, and released when the particle dies.
#include "effects/vortexa.h"
#include "effects/vortexa_emitters.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_meta_effect.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"

#include <gtest/gtest.h>

using namespace particle_test;

namespace {

// Every value the effects here take, such as lifetime, share and rate, is passed as an index into
// desc.variables, so even a fixed number needs a variable of its own. Type 2 is used here with its
// value in values[0].
SEffectVariableDesc floatConstant(float value)
{
    SEffectVariableDesc v = effect_test::variable(2);
    v.values[0] = value;
    return v;
}

void feed(const char* name, const SEffectFileDesc& desc)
{
    // The bytes are held in a named local so that the buffer the stream reads from lasts through
    // the handler call.
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CVortexa::packageHandler__vxa(0, name, in);
}

// A system whose particles live 2 s (variable 0) and carry "spark" from the share (variable 1).
SEffectFileDesc carrier(float share, s32 follow)
{
    // The root is module 0, so the lifetime module is 1 and the meta-effect 2; the first test
    // fetches the module by that index, so a module put in front of it would break the cast there.
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_Lifetime, buildLifetimeBody(0)),
                                           module(eVortexaModule_MetaEffect, buildMetaEffectBody("spark", 1, follow))});
    desc.variables = {floatConstant(2.0f), floatConstant(share)};
    return desc;
}

class MetaEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gVortexa is used on the next line, so a failed InitSDM has to end the set-up here.
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        // A default description is enough for the child, since the tests look only at its
        // instance's position and state. It goes in before any carrier that names it is built.
        feed("spark", SEffectFileDesc());
    }
    void TearDown() override { CVortexa::ClearSDM(); }

    // A particle at the position, its age and lifetime set by hand; its index.
    static int place(ParticleRun& run, const CVector& at, float age, float lifetime)
    {
        CParticleSystem* const system = run.system();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
        // A new particle goes to the end of the block, so its index is the count less one. The
        // index holds only until a particle dies.
        const int i = run.count() - 1;
        // Written after addParticle, so these values replace what the modules gave the particle at
        // birth, including the 2 s from the lifetime module.
        run.attrib<CVector>(i, eParticleAttrib_Position) = at;
        run.attrib<float>(i, eParticleAttrib_Age) = age;
        run.attrib<float>(i, eParticleAttrib_Lifetime) = lifetime;
        return i;
    }
    // A handle of 0 means that the particle has started no child.
    static s32 child(ParticleRun& run, int i) { return run.attrib<s32>(i, eParticleAttrib_ChildEffectHandle); }
    static int running() { return gVortexa->getInstanceCount(); }
};

}  // namespace

TEST_F(MetaEffect, TheChildStartsOnceTheParticleHasLivedItsShare)
{
    struct SCase {
        const char* what;
        float share;
        float age;
        float lifetime;
        bool starts;
    };
    // The share is a percentage of the lifetime: 50 of 2 s is 1 s, so an age of 0.9 (0.45 of the
    // life) is short of it and 1.0 (0.5) meets it exactly, which makes the limit inclusive.
    const SCase cases[] = {
        {"share 0, newborn", 0.0f, 0.0f, 2.0f, true},
        {"share 50, short of 1 s", 50.0f, 0.9f, 2.0f, false},
        {"share 50, at 1 s", 50.0f, 1.0f, 2.0f, true},
        {"share 0, lifetime 0", 0.0f, 0.0f, 0.0f, true},
    };
    for (const SCase& c : cases) {
        ParticleRun run(carrier(c.share, 1), false);
        ASSERT_TRUE(run.started) << c.what;
        const int i = place(run, CVector(1.0f, 2.0f, 3.0f), c.age, c.lifetime);
        // Calling the module directly tests the start alone, with no step to age the particle
        // first. A lifetime of 0 passes a normalised age of 0, as 0 / 0 would give NaN.
        static_cast<CMetaEffectModule*>(run.moduleAt(2))->processOneParticle(&run.instance, run.record(i),
                                                                             c.lifetime == 0.0f ? 0.0f : c.age / c.lifetime);
        const s32 handle = child(run, i);
        EXPECT_EQ(handle != 0, c.starts) << c.what;
        if (handle != 0) {
            EXPECT_EQ(gVortexa->getInstance(handle)->position, CVector(1.0f, 2.0f, 3.0f)) << c.what;
        }
    }
}

TEST_F(MetaEffect, AFollowingChildMovesWithItsParticleAndIsReleasedAtItsDeath)
{
    ParticleRun run(carrier(0.0f, 1), false);
    place(run, CVector(0.0f, 0.0f, 0.0f), 0.0f, 2.0f);
    run.step(0.1f);
    const s32 handle = child(run, 0);
    ASSERT_NE(handle, 0);
    run.attrib<CVector>(0, eParticleAttrib_Position) = CVector(5.0f, 0.0f, 0.0f);
    run.step(0.1f);
    EXPECT_EQ(gVortexa->getInstance(handle)->position, CVector(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Active);
    // An age equal to the 2 s lifetime is enough for the next step to remove the particle.
    run.attrib<float>(0, eParticleAttrib_Age) = 2.0f;
    run.step(0.1f);
    EXPECT_EQ(run.count(), 0);
    // A released instance can still be looked up by its handle, which was read while the
    // particle's record existed.
    EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Released);
}

TEST_F(MetaEffect, AChildPlacedOnceStaysAndOutlivesItsParticle)
{
    // Declared outside the block so that the child can be checked after the parent run has been
    // destroyed.
    s32 handle = 0;
    {
        ParticleRun run(carrier(0.0f, 0), false);
        place(run, CVector(0.0f, 0.0f, 0.0f), 0.0f, 2.0f);
        // The second particle outlives the first, so the parent still has a live one when the
        // block ends.
        place(run, CVector(0.0f, 1.0f, 0.0f), 0.0f, 2.0f);
        run.step(0.1f);
        handle = child(run, 0);
        ASSERT_NE(handle, 0);
        run.attrib<CVector>(0, eParticleAttrib_Position) = CVector(5.0f, 0.0f, 0.0f);
        run.step(0.1f);
        EXPECT_EQ(gVortexa->getInstance(handle)->position, kZeroVector);
        run.attrib<float>(0, eParticleAttrib_Age) = 2.0f;
        run.step(0.1f);
        EXPECT_EQ(run.count(), 1);
        EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Active);
    }
    // The parent's end goes through the same death hook: a child left alone is still left alone.
    EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Active);
}

TEST_F(MetaEffect, AtFullShareTheChildStartsWhereTheParticleDiesAndIsReleasedAtOnce)
{
    ParticleRun run(carrier(100.0f, 1), false);
    // The first step takes the age from 1.9 to 1.95, short of the 2 s life; the second takes it to
    // 2.05 and the particle dies.
    place(run, CVector(0.0f, 0.0f, 0.0f), 1.9f, 2.0f);
    run.attrib<CVector>(0, eParticleAttrib_Position) = CVector(3.0f, 0.0f, 0.0f);
    // Counted before stepping, so the checks measure only what the steps add.
    const int before = running();
    run.step(0.05f);
    EXPECT_EQ(running(), before) << "nothing starts while the particle lives";
    run.step(0.1f);
    EXPECT_EQ(run.count(), 0);
    ASSERT_EQ(running(), before + 1);
    // The newest instance is the child.
    bool found = false;
    // The dead particle's record can't give the handle any more, so slot and serial pairs are
    // tried until one names an instance. Serials from 64 up aren't tried, and the search ends at
    // its first hit.
    for (int slot = 0; slot < CVortexa::kMaxEffectInstances && !found; ++slot) {
        for (int serial = 1; serial < 64 && !found; ++serial) {
            CEffectInstance* const instance = gVortexa->getInstance(CVortexa::makeHandle(slot, serial));
            if (instance != nullptr) {
                found = true;
                EXPECT_EQ(instance->position, CVector(3.0f, 0.0f, 0.0f));
                EXPECT_EQ(instance->state, CEffectInstance::eState_Released);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(MetaEffect, KillingTheParentReleasesEveryFollowingChild)
{
    s32 handles[2] = {};
    {
        // The particles are still alive when the block ends, so it is the destruction of the run
        // that releases their children.
        ParticleRun run(carrier(0.0f, 1), false);
        place(run, kZeroVector, 0.0f, 2.0f);
        place(run, kZeroVector, 0.0f, 2.0f);
        run.step(0.1f);
        handles[0] = child(run, 0);
        handles[1] = child(run, 1);
    }
    for (const s32 handle : handles) {
        ASSERT_NE(gVortexa->getInstance(handle), nullptr);
        EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Released);
    }
}

TEST_F(MetaEffect, AnEffectCarryingItselfCachesOnceAndStopsStartingWhenThePoolIsFull)
{
    SEmitterDesc emitter;
    // The rate is a variable index, not a number: variable 1 holds 10 particles a second.
    emitter.rate = 1;
    // The share is variable 2, which is 0, so each particle starts another "loop" as soon as it is
    // processed, and that one emits in turn.
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_Emitter, buildEmitterBody(emitter)),
                                           module(eVortexaModule_Lifetime, buildLifetimeBody(0)),
                                           module(eVortexaModule_MetaEffect, buildMetaEffectBody("loop", 2, 1))});
    // Few short-lived particles each, so the pool fills before the effect heap does.
    desc.variables = {floatConstant(2.0f), floatConstant(10.0f), floatConstant(0.0f)};
    feed("loop", desc);
    // The effect names itself, so caching it has to come to an end although its own child is the
    // effect being cached.
    gVortexa->cacheEffectUngracefully("loop");
    ASSERT_NE(gVortexa->getEffect("loop"), nullptr);
    EXPECT_TRUE(gVortexa->getEffect("loop")->isReady());
    const int first = gVortexa->startEffect("loop", 0, true);
    ASSERT_NE(first, 0);
    // 90 frames of 1/30 s make 3 s, longer than the 2 s particle life, so the pool must be full
    // even after the first particles have died.
    for (int frame = 0; frame < 90; ++frame) {
        gVortexa->process(1.0f / 30.0f, 0);
    }
    EXPECT_EQ(running(), CVortexa::kMaxEffectInstances);
}
