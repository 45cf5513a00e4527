// The initial-value modules (velocity, size, orientation in its three modes, spin, colour) and the
// lifetime module: what a new particle starts with, and when it dies.
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_orient_variables.h"
#include "tests/effects/particle_effect_fixture.h"

namespace {

using namespace particle_test;

// The three numbers go into the first vector of the descriptor, the place that angles uses as
// well.
SEffectVariableDesc vectorConstant(float x, float y, float z)
{
    SEffectVariableDesc desc;
    desc.type = 13;
    desc.vectors[0][0] = x;
    desc.vectors[0][1] = y;
    desc.vectors[0][2] = z;
    return desc;
}

// Angles share the vector's storage, in the order pitch, heading, bank and in radians; only the
// type number differs.
SEffectVariableDesc angles(float a, float b, float c)
{
    SEffectVariableDesc desc = vectorConstant(a, b, c);
    desc.type = 23;
    return desc;
}

SEffectVariableDesc constant(float value)
{
    SEffectVariableDesc desc;
    desc.type = 2;
    desc.values[0] = value;
    return desc;
}

// One particle at the start of a burst emitter that adds nothing to the velocity.
SEffectModuleDesc oneParticle()
{
    SEmitterDesc emitter;
    // The speed is a variable reference, not a number. The built-in zero constant makes sure that
    // any velocity seen comes from the module under test.
    emitter.normalSpeed = kEffectZeroFloat;
    emitter.burstMode = 1;
    return module(2, buildEmitterBody(emitter));
}

CMatrix matrixOf(const CEulerAngles& a)
{
    CMatrix m;
    m.genMatrix(a);
    return m;
}

// Rotations are compared as matrices because different sets of angles can describe the same
// rotation. Only the 3 by 3 part is checked.
void expectSameRotation(const CMatrix& a, const CMatrix& b)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << r << "," << c;
        }
    }
}

TEST(InitialValues, VelocityTurnsFromItsFrameIntoTheSystemsAndSizeColourAndSpinAreCopied)
{
    // The names of the cases give the meaning of the frame numbers: 0 is the effect and -2 is the
    // world.
    struct SCase {
        const char* what;
        s32 velocityFrame;
        s32 systemFrame;
        CVector velocity;
    };
    // The effect is turned a quarter about the vertical axis, which carries +Z to +X. The velocity
    // (0, 0, 2) thus becomes (2, 0, 0) only when it passes from the effect's frame into a system
    // kept in the world; with equal frames it is copied.
    const SCase cases[] = {
        {"velocity in the turned effect's frame, system in the world", 0, -2, CVector(2.0f, 0.0f, 0.0f)},
        {"both in the effect's frame", 0, 0, CVector(0.0f, 0.0f, 2.0f)},
        {"both in the world", -2, -2, CVector(0.0f, 0.0f, 2.0f)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEffectFileDesc desc = particleEffect({oneParticle(), module(3, buildInitialVelocityBody(0), c.velocityFrame),
                                               module(4, buildInitialSizeBody(1, 1, 2, 3)),
                                               module(6, buildInitialRotationRateBody(4)),
                                               module(7, buildInitialColorBody(5))});
        desc.modules[0].record.frame = c.systemFrame;
        SEffectVariableDesc colour;
        colour.type = 28;
        colour.colors[0] = 0x80FF2010u;
        // The order has to match the indices given to the module bodies: 0 velocity, 1 aspect, 2
        // width, 3 height, 4 spin and 5 colour.
        desc.variables = {vectorConstant(0.0f, 0.0f, 2.0f), constant(0.5f), constant(2.0f), constant(3.0f),
                          angles(0.1f, 0.2f, 0.3f), colour};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        // The turn has to be made before the first step, since the particle is born in that step
        // and its velocity is converted then.
        run.instance.orientation.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
        // A step of no length lets the burst create its particle without any time for it to move
        // or age, so the attributes still hold their start values.
        run.step(0.0f);
        ASSERT_EQ(run.count(), 1);
        EXPECT_NEAR((run.attrib<CVector>(0, eParticleAttrib_Velocity) - c.velocity).length(), 0.0f, 1e-5f);
        // Uniform: the height is the width (2) times the aspect (0.5).
        EXPECT_EQ(run.attrib<CVector>(0, eParticleAttrib_InitialSize), CVector(2.0f, 1.0f, 0.0f));
        // The expected spin is read from the loaded variable, so the comparison can be exact even
        // if loading changes the last bits of the angles.
        const CEulerAngles spin =
            static_cast<const COrientBase*>(run.effect.getVariable(4))->getAsEulerAngles(0.0f, nullptr);
        const CEulerAngles& rate = run.attrib<CEulerAngles>(0, eParticleAttrib_RotationRate);
        EXPECT_EQ(rate.pitch, spin.pitch);
        EXPECT_EQ(rate.heading, spin.heading);
        EXPECT_EQ(rate.bank, spin.bank);
        EXPECT_EQ(run.attrib<u32>(0, eParticleAttrib_Color), 0x80FF2010u);
    }

    // Not uniform: the height variable gives the height.
    SEffectFileDesc desc = particleEffect({oneParticle(), module(4, buildInitialSizeBody(0, 0, 1, 2))});
    desc.variables = {constant(0.5f), constant(2.0f), constant(3.0f)};
    ParticleRun run(desc);
    run.step(0.0f);
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run.attrib<CVector>(0, eParticleAttrib_InitialSize), CVector(2.0f, 3.0f, 0.0f));
}

TEST(InitialValues, VelocityAddsToWhatTheEmitterBeforeItGave)
{
    // The emitter launches at 5 ft/s along its box's +Z normal, turned to +X with the effect; the
    // velocity module after it adds (0, 2, 0) in the world.
    SEffectShapeDesc box;
    box.kind = 4;
    box.sizes[0] = box.sizes[1] = box.sizes[2] = 0.0f;
    box.flags[0] = 1;
    SEmitterDesc emitter;
    // These are variable indices and not amounts: index 0 holds the speed 5 and index 1 the rate
    // 1.
    emitter.normalSpeed = 0;
    emitter.rate = 1;
    SEffectModuleDesc launcher = module(2, buildEmitterBody(emitter), 0);
    launcher.record.shapeType = 4;
    launcher.record.shape = buildEffectShape(box);
    // The order of the modules is the point of the test. The emitter writes (5, 0, 0) first, and
    // the velocity module must add to it and not replace it, giving (5, 2, 0).
    SEffectFileDesc desc = particleEffect({launcher, module(3, buildInitialVelocityBody(2)), probe()});
    desc.variables = {constant(5.0f), constant(1.0f), vectorConstant(0.0f, 2.0f, 0.0f)};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    run.instance.orientation.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
    run.step(0.1f);
    ASSERT_FALSE(run.notes().empty());
    const CVector v = run.notes()[0].velocity;
    EXPECT_NEAR((v - CVector(5.0f, 2.0f, 0.0f)).length(), 0.0f, 1e-4f) << v.x << " " << v.y << " " << v.z;
}

TEST(InitialValues, OrientationFixedRelativeToTheEffectOrAlongTheVelocity)
{
    const CEulerAngles tilt(0.3f, 0.0f, 0.0f);
    // With the velocity along +Y, the z axis must point straight up. World up is then parallel to
    // it and cannot fix the sideways direction, so the expected result keeps x at (1, 0, 0) and
    // lets y follow as (0, 0, -1).
    CMatrix degenerate;
    degenerate.setColumn(0, CVector(1.0f, 0.0f, 0.0f));
    degenerate.setColumn(1, CVector(0.0f, 0.0f, -1.0f));
    degenerate.setColumn(2, CVector(0.0f, 1.0f, 0.0f));
    struct SCase {
        const char* what;
        s32 mode;
        CVector velocity;
        s32 orientation;
        bool withRenderer;
        // The expected rotation; null: the orientation's z axis must run along the velocity.
        const CMatrix* expected;
    };
    const CMatrix tilted = matrixOf(tilt);
    const CMatrix none = kMatrixIdentity;
    CMatrix effectThenTilt;
    // Matrix products do not commute, so the effect's turn and the tilt must be given in this
    // order. The 0.5 has to agree with the heading set on the instance below.
    matrixConcatonate(&effectThenTilt, matrixOf(CEulerAngles(0.0f, 0.5f, 0.0f)), tilted);
    // The cases point at the matrices above, which must stay alive through the loop. The effect is
    // turned in every case, so a result without that turn shows that the mode ignores it.
    const SCase cases[] = {
        {"fixed", 0, CVector(5.0f, 0.0f, 0.0f), 1, false, &tilted},
        {"relative, no renderer among the siblings", 1, kZeroVector, 1, false, &none},
        {"relative to the turned effect, renderer in the world", 1, kZeroVector, 1, true, &effectThenTilt},
        {"along a velocity straight up", 2, CVector(0.0f, 3.0f, 0.0f), kEffectZeroOrient, false, &degenerate},
        {"at rest: the orientation as given", 2, kZeroVector, 1, false, &tilted},
        {"along a slanted velocity", 2, CVector(3.0f, 1.0f, 4.0f), kEffectZeroOrient, false, nullptr},
        {"an unknown mode writes nothing", 7, kZeroVector, 1, false, &none},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SEffectModuleDesc> children = {oneParticle(), module(3, buildInitialVelocityBody(0)),
                                                   module(5, buildInitialOrientationBody(c.orientation, c.mode))};
        // The relative mode depends on a renderer among the siblings: without one, the particle is
        // expected to keep the identity even though a tilt was given.
        if (c.withRenderer) {
            SQuadRendererDesc quads;
            quads.texture = "";
            children.push_back(module(16, buildQuadRendererBody(quads)));
        }
        SEffectFileDesc desc = particleEffect(children);
        desc.variables = {vectorConstant(c.velocity.x, c.velocity.y, c.velocity.z),
                          angles(tilt.pitch, tilt.heading, tilt.bank)};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        // Module 0 is the particle system, followed by the emitter and the velocity, so index 3 is
        // the orientation module.
        ASSERT_EQ(run.moduleAt(3)->frame, nullptr) << "the module keeps no frame";
        run.instance.orientation.genMatrix(CEulerAngles(0.0f, 0.5f, 0.0f));
        run.step(0.0f);
        ASSERT_EQ(run.count(), 1);
        const CMatrix got = matrixOf(run.attrib<CEulerAngles>(0, eParticleAttrib_Orientation));
        if (c.expected != nullptr) {
            expectSameRotation(got, *c.expected);
        } else {
            // Only the z axis is compared, because the roll about the velocity is not what this
            // case fixes. For (3, 1, 4) the unit direction is about (0.588, 0.196, 0.784).
            const CVector along = c.velocity * (1.0f / c.velocity.length());
            EXPECT_NEAR((got.getColumn(2) - along).length(), 0.0f, 1e-4f);
        }
    }
}

TEST(Lifetime, AParticleDiesWhenItsAgeReachesItsLifetime)
{
    struct SCase {
        float lifetime;
        // The counts are taken after each step. With a lifetime of 0.5 the age is 0.25 after the
        // first frame and 0.5 after the second; reaching the lifetime is enough to die, so the
        // counts are 1, 0, 0.
        std::vector<int> counts;
    };
    // Frames of 0.25 s; a lifetime of 0 dies in the frame it is born.
    const SCase cases[] = {{0.5f, {1, 0, 0}}, {0.0f, {0, 0}}, {0.75f, {1, 1, 0}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.lifetime);
        SEmitterDesc once;
        once.normalSpeed = kEffectZeroFloat;
        once.burstMode = 1;
        // This is variable index 0, which holds 100, so no second burst falls within the few
        // frames tested.
        once.burstInterval = 0;
        SEffectFileDesc desc =
            particleEffect({module(2, buildEmitterBody(once)), module(8, buildLifetimeBody(1)), probe()});
        desc.variables = {constant(100.0f), constant(c.lifetime)};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        for (size_t f = 0; f < c.counts.size(); ++f) {
            run.step(0.25f);
            EXPECT_EQ(run.count(), c.counts[f]) << "frame " << f;
        }
        // The probe must note the particle exactly once, even when a lifetime of 0 removes it in
        // its first frame.
        EXPECT_EQ(run.notes().size(), 1u);
    }
}

// Integration notes the dead for a lifetime module that alone removes particles; with a module working
// after integration the module walks the block instead. Both must remove the same particles and leave
// the rest in the same places, with dead runs, a dead last particle and dead ones moved into holes.
TEST(Lifetime, DeathsNotedWhileIntegratingLeaveTheSameBlockAsTheWalk)
{
    std::vector<std::vector<char>> blocks;
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walked" : "noted");
        // There is no emitter; the particles are added by hand, so their order in the block is
        // known.
        SEffectFileDesc desc = particleEffect({module(8, buildLifetimeBody(0)), probe()});
        desc.variables = {constant(1.0f)};
        ParticleRun run(desc);
        if (walk) {
            // The flag on the probe claims work after integration, which is what makes the
            // lifetime module walk the block. It has to be set before the step.
            static_cast<CParticleSystemModule*>(run.moduleAt(2))->stageFlags |= kParticleStage_AfterIntegration;
        }
        CParticleSystem* const system = run.system();
        for (int i = 0; i < 40; ++i) {
            ASSERT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
            // Multiples of 3 give 14 deaths, the run from 10 to 14 adds 4, and the tail from 36
            // adds 2. That is 20 of 40, which matches the count checked below.
            const bool dies = i % 3 == 0 || (i >= 10 && i < 15) || i >= 36;
            // Each lifetime is its own, so the records tell the particles apart.
            const float lifetime = 1.0f + 0.01f * static_cast<float>(i);
            run.attrib<float>(i, eParticleAttrib_Lifetime) = lifetime;
            // The step of 0.1 carries the doomed ones 0.05 past their lifetime, while the others
            // reach only 0.1 against a lifetime of at least 1.
            run.attrib<float>(i, eParticleAttrib_Age) = dies ? lifetime - 0.05f : 0.0f;
        }
        run.step(0.1f);
        EXPECT_EQ(run.count(), 20);
        // The raw records are copied out before the run ends. Comparing bytes checks the order of
        // the survivors as well as their values.
        blocks.emplace_back(run.record(0), run.record(0) + run.count() * system->getRecordSize());
    }
    EXPECT_TRUE(blocks[0] == blocks[1]);
}

}  // namespace
