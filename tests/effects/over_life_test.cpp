// The modules that change live particles each frame, run inside a real particle system: particles are
// placed by hand, one frame is stepped, and the records are read back.
#include "effects/vortexa_collision_modules.h"
#include "effects/vortexa_emitters.h"
#include "effects/vortexa_over_life_modules.h"
#include "effects/vortexa_shape_modules.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace particle_test;

namespace {

SEffectVariableDesc floatConstant(float value)
{
    SEffectVariableDesc v = effect_test::variable(2);
    v.values[0] = value;
    return v;
}

SEffectVariableDesc vectorConstant(const CVector& value)
{
    SEffectVariableDesc v = effect_test::variable(13);
    v.vectors[0][0] = value.x;
    v.vectors[0][1] = value.y;
    v.vectors[0][2] = value.z;
    return v;
}

SEffectVariableDesc colourConstant(u32 argb)
{
    SEffectVariableDesc v = effect_test::variable(28);
    v.colors[0] = argb;
    return v;
}

// A new particle at the position moving at the velocity; its index.
int place(ParticleRun& run, const CVector& position, const CVector& velocity)
{
    CParticleSystem* const system = run.system();
    EXPECT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
    const int i = run.count() - 1;
    if (system->hasAttrib(eParticleAttrib_Position)) {
        run.attrib<CVector>(i, eParticleAttrib_Position) = position;
    }
    if (system->hasAttrib(eParticleAttrib_Velocity)) {
        run.attrib<CVector>(i, eParticleAttrib_Velocity) = velocity;
    }
    return i;
}

void expectNear(const CVector& actual, const CVector& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

}  // namespace

TEST(OverLifeModules, DragSlowsLinearlyOrWithSpeedAndNeverReverses)
{
    struct SCase {
        const char* what;
        float k;
        s32 mode;
        float step;
        CVector velocity;
        CVector expected;
    };
    const SCase cases[] = {
        {"linear, stops exactly", 2.0f, 0, 0.5f, {4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"linear, halves", 2.0f, 0, 0.25f, {4.0f, -2.0f, 0.0f}, {2.0f, -1.0f, 0.0f}},
        {"linear, too strong to reverse", 10.0f, 0, 0.25f, {4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"quadratic at 4 ft/s", 1.0f, 1, 0.1f, {0.0f, 4.0f, 0.0f}, {0.0f, 2.4f, 0.0f}},
        {"no drag at k <= 0", -1.0f, 0, 0.5f, {4.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEffectFileDesc desc = particleEffect({module(eVortexaModule_Drag, buildDragBody(0, c.mode))});
        desc.variables = {floatConstant(c.k)};
        ParticleRun run(desc);
        const int i = place(run, kZeroVector, c.velocity);
        run.step(c.step);
        expectNear(run.attrib<CVector>(i, eParticleAttrib_Velocity), c.expected);
    }
}

TEST(OverLifeModules, AttractionPullsTowardsItsFrameOriginUpToTheSpeedThatReachesIt)
{
    struct SCase {
        const char* what;
        float strength;
        s32 falloff;
        float distance;
        float expectedPull;
    };
    // Step 0.1: the cap is distance / 0.1.
    const SCase cases[] = {
        {"no falloff, exactly the cap", 100.0f, 0, 1.0f, 10.0f},
        {"no falloff, held to the cap", 1000.0f, 0, 1.0f, 10.0f},
        {"over the distance", 100.0f, 1, 2.0f, 5.0f},
        {"over the squared distance", 100.0f, 2, 2.0f, 2.5f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEffectFileDesc desc = particleEffect({module(eVortexaModule_Attraction, buildAttractionBody(0, c.falloff))});
        desc.variables = {floatConstant(c.strength)};
        ParticleRun run(desc);
        // The first sits on the point: it keeps its velocity and the walk goes on to the next.
        const int still = place(run, kZeroVector, CVector(1.0f, 2.0f, 3.0f));
        const int pulled = place(run, CVector(c.distance, 0.0f, 0.0f), kZeroVector);
        run.step(0.1f);
        expectNear(run.attrib<CVector>(still, eParticleAttrib_Velocity), CVector(1.0f, 2.0f, 3.0f));
        expectNear(run.attrib<CVector>(pulled, eParticleAttrib_Velocity), CVector(-c.expectedPull, 0.0f, 0.0f));
    }
}

TEST(OverLifeModules, AccelerationAndDragActOnlyInsideTheirLinkedRegion)
{
    for (const s32 type : {static_cast<s32>(eVortexaModule_Acceleration), static_cast<s32>(eVortexaModule_Drag)}) {
        SCOPED_TRACE(type);
        const std::string body = type == eVortexaModule_Acceleration ? buildAccelerationBody(0) : buildDragBody(1, 0);
        // The emitter (silent at rate 0) gives the particles their positions.
        SEmitterDesc silent;
        silent.rate = kEffectZeroFloat;
        SEffectFileDesc desc = particleEffect({module(type, body), module(eVortexaModule_Emitter, buildEmitterBody(silent))});
        desc.variables = {vectorConstant(CVector(0.0f, -10.0f, 0.0f)), floatConstant(1.0f)};
        // Module 3: a region over module 4, a sphere of 1 ft about the world origin.
        desc.modules[1].record.linked = 3;
        SEffectModuleDesc region = module(eVortexaModule_Region, "");
        region.record.children = {4};
        SEffectShapeDesc sphere;
        desc.modules.push_back(region);
        desc.modules.push_back(module(eVortexaModule_SphereShape, buildEffectShape(sphere)));
        desc.root.children = {0, 3};
        ParticleRun run(desc);
        const int inside = place(run, CVector(0.5f, 0.0f, 0.0f), CVector(0.0f, 4.0f, 0.0f));
        const int outside = place(run, CVector(5.0f, 0.0f, 0.0f), CVector(0.0f, 4.0f, 0.0f));
        run.step(0.5f);
        const CVector expected = type == eVortexaModule_Acceleration ? CVector(0.0f, -1.0f, 0.0f) : CVector(0.0f, 2.0f, 0.0f);
        expectNear(run.attrib<CVector>(inside, eParticleAttrib_Velocity), expected);
        expectNear(run.attrib<CVector>(outside, eParticleAttrib_Velocity), CVector(0.0f, 4.0f, 0.0f));
    }
}

TEST(OverLifeModules, SizeMultipliersScaleTheInitialSizeOrStandAlone)
{
    for (const bool withInitial : {false, true}) {
        SCOPED_TRACE(withInitial ? "with initial size" : "without initial size");
        std::vector<SEffectModuleDesc> children = {module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(0, 1, 0))};
        if (withInitial) {
            // Not uniform: width 0.5, height 4.
            children.push_back(module(eVortexaModule_InitialSize, buildInitialSizeBody(0, kEffectOneFloat, 2, 3)));
        }
        SEffectFileDesc desc = particleEffect(children);
        desc.variables = {floatConstant(2.0f), floatConstant(3.0f), floatConstant(0.5f), floatConstant(4.0f)};
        ParticleRun run(desc);
        const int i = place(run, kZeroVector, kZeroVector);
        CVector& size = run.attrib<CVector>(i, eParticleAttrib_CurrentSize);
        size.z = 7.0f;
        run.step(0.1f);
        expectNear(size, withInitial ? CVector(1.0f, 12.0f, 7.0f) : CVector(2.0f, 3.0f, 7.0f));
    }
}

TEST(OverLifeModules, ColourTracksReplaceOrMultiplyAtTheNormalisedAge)
{
    SColorTrackDesc twoKeys;
    twoKeys.mode = 1;
    twoKeys.keys = {{0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f}};
    SColorTrackDesc half;
    half.keys = {{0.0f, 0.5f, 1.0f, 1.0f, 1.0f}};
    SColorTrackDesc outOfRange;
    outOfRange.keys = {{0.0f, 2.0f, -1.0f, 0.5f, 1.5f}};
    SColorTrackDesc none;
    SColorTrackDesc firstOfSeveral = twoKeys;
    firstOfSeveral.mode = 0;
    struct SCase {
        const char* what;
        SColorTrackDesc track;
        s32 multiply;
        u32 expected;
    };
    // The particle is a quarter through its life and coloured 0x80FF0000.
    const SCase cases[] = {
        {"played once, a quarter through", twoKeys, 0, 0xFF3F3F00u},
        {"multiplied", half, 1, 0x40FF0000u},
        {"clamped channels", outOfRange, 0, 0xFF007FFFu},
        {"no keys: white", none, 0, 0xFFFFFFFFu},
        {"several keys, no loop mode: the first", firstOfSeveral, 0, 0xFF000000u},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEffectFileDesc desc = particleEffect({module(eVortexaModule_InitialColor, buildInitialColorBody(0)),
                                               module(eVortexaModule_Color, buildColorModuleBody(c.track, c.multiply))});
        desc.variables = {colourConstant(0x80FF0000u)};
        ParticleRun run(desc);
        const int i = place(run, kZeroVector, kZeroVector);
        run.attrib<float>(i, eParticleAttrib_Age) = 1.0f;
        run.attrib<float>(i, eParticleAttrib_Lifetime) = 4.0f;
        run.step(0.1f);
        EXPECT_EQ(run.attrib<u32>(i, eParticleAttrib_CurrentColor), c.expected);
    }
}

TEST(OverLifeModules, AnimatedTextureModesClampLoopAndSwing)
{
    struct SCase {
        s32 mode;
        s32 frames;
        float f;
        float expected;
    };
    const SCase cases[] = {
        {2, 4, 0.0f, 0.0f}, {2, 4, 2.0f, 2.0f}, {2, 4, 3.0f, 3.0f}, {2, 4, 4.0f, 2.0f}, {2, 4, 5.0f, 1.0f},
        {0, 4, 7.5f, 3.0f}, {0, 4, -1.0f, 0.0f}, {1, 4, 5.5f, 1.5f},
        // A count below 1 reads as one frame: swinging over it stays on frame 0.
        {2, 0, 3.5f, 0.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.frames << " frames, at " << c.f);
        CAnimatedTextureModule module;
        ASSERT_EQ(loadModule(module, buildAnimatedTextureBody(c.mode, 1.0f, c.frames, 0, kEffectZeroFloat)), "");
        float frame = -1.0f;
        ASSERT_TRUE(module.frameFor(c.f, &frame));
        EXPECT_FLOAT_EQ(frame, c.expected);
    }
    CAnimatedTextureModule unknown;
    ASSERT_EQ(loadModule(unknown, buildAnimatedTextureBody(3, 1.0f, 4, 0, kEffectZeroFloat)), "");
    float untouched = -1.0f;
    EXPECT_FALSE(unknown.frameFor(1.0f, &untouched));
}

TEST(OverLifeModules, AnimatedTextureRunsOnTheAgeItAsksForFromItsInitialFrame)
{
    // Rate 2 frames a second from frame 1, looping over 8: no other module supplies the age.
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_AnimatedTexture, buildAnimatedTextureBody(1, 2.0f, 8, 0, 0))});
    desc.variables = {floatConstant(1.0f)};
    ParticleRun run(desc);
    ASSERT_TRUE(run.system()->hasAttrib(eParticleAttrib_Age));
    const int i = place(run, kZeroVector, kZeroVector);
    EXPECT_EQ(run.attrib<float>(i, eParticleAttrib_InitialAnimationFrame), 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        run.step(0.5f);
    }
    // The frame is worked out before the step ages the particle: age 1 at the third step.
    EXPECT_FLOAT_EQ(run.attrib<float>(i, eParticleAttrib_CurrentAnimationFrame), 3.0f);
}

TEST(OverLifeModules, RecordsCutShortOrWithABadTrackAreRefused)
{
    CColorModule colour;
    EXPECT_EQ(loadModule(colour, buildColorModuleBody(SColorTrackDesc{}, 1)), "");
    EXPECT_TRUE(colour.multiply);
    // A record that ends inside a truth value leaves that value at its default.
    const std::string whole = buildColorModuleBody(SColorTrackDesc{}, 0);
    CColorModule cutFlag;
    cutFlag.multiply = true;
    EXPECT_EQ(loadModule(cutFlag, whole.substr(0, whole.size() - 2)), "");
    EXPECT_TRUE(cutFlag.multiply);
    CDragModule drag;
    EXPECT_EQ(loadModule(drag, buildDragBody(kEffectOneFloat, 0).substr(0, 6)), "Corrupt CDragModule record");
    CColorModule badTrack;
    SColorTrackDesc track;
    track.version = 2;
    EXPECT_DEATH(loadModule(badTrack, buildColorModuleBody(track, 0)), "Wrong CKeyFramedARGB binary version");
}

// The colour pass against the track's own evaluation, over enough particles to fill whole groups of four
// and a tail: tracks inside and outside 0-1, before the first key and past the last, three rising keys,
// keys out of order, two keys at one time, a NaN age and a zero lifetime, replaced and multiplied.
TEST(OverLifeModules, ColourPassGivesTheTracksValueForEveryParticle)
{
    SColorTrackDesc unitFade;
    unitFade.keys = {{0.0f, 1.0f, 1.0f, 0.5f, 0.2f}, {1.0f, 0.0f, 0.5f, 0.5f, 0.5f}};
    SColorTrackDesc wideFade;
    wideFade.keys = {{0.2f, 2.0f, -1.0f, 0.5f, 1.5f}, {0.8f, -0.5f, 3.0f, 0.25f, 0.0f}};
    SColorTrackDesc threeKeys;
    threeKeys.keys = {{0.0f, 0.0f, 1.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.0f, 1.0f, 0.5f}, {1.0f, 0.2f, 0.4f, 0.6f, 0.8f}};
    SColorTrackDesc unordered;
    unordered.keys = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.7f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.4f, 0.5f, 0.2f, 0.9f, 0.1f},
                      {1.0f, 0.3f, 0.3f, 0.3f, 0.3f}};
    SColorTrackDesc oneTime;
    oneTime.keys = {{0.5f, 0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.9f, 0.8f, 0.7f, 0.6f}};
    SColorTrackDesc firstHalf;
    firstHalf.keys = {{0.0f, 1.0f, 1.0f, 0.5f, 0.2f}, {0.5f, 0.0f, 0.5f, 0.5f, 0.5f}};
    SColorTrackDesc lateWhole;
    lateWhole.keys = {{0.25f, 1.0f, 1.0f, 0.5f, 0.2f}, {1.25f, 0.0f, 0.5f, 0.5f, 0.5f}};
    const struct {
        const char* what;
        SColorTrackDesc track;
    } tracks[] = {{"fade within 0-1", unitFade}, {"fade outside 0-1", wideFade}, {"three keys", threeKeys},
                  {"keys out of order", unordered}, {"two keys at one time", oneTime},
                  {"fade over the first half of the life", firstHalf}, {"fade a whole life long from a quarter", lateWhole}};
    // Age and lifetime of each particle: eleven make two groups of four and a tail, with a NaN age in both.
    const float lives[][2] = {{0.0f, 1.0f}, {0.1f, 1.0f}, {NAN, 1.0f},  {0.25f, 1.0f}, {0.5f, 1.0f}, {0.79f, 1.0f},
                              {0.8f, 1.0f}, {3.0f, 2.0f}, {0.5f, 0.0f}, {NAN, 1.0f},   {1.0f, 1.0f}};
    const u32 own = 0x80FF40C0u;
    const auto byte = [](float v) { return v > 255.0f ? 255u : (v > 0.0f ? static_cast<u32>(v) : 0u); };
    for (const auto& t : tracks) {
        for (const s32 multiply : {0, 1}) {
            SCOPED_TRACE(std::string(t.what) + (multiply != 0 ? ", multiplied" : ""));
            SEffectFileDesc desc = particleEffect({module(eVortexaModule_InitialColor, buildInitialColorBody(0)),
                                                   module(eVortexaModule_Color, buildColorModuleBody(t.track, multiply))});
            desc.variables = {colourConstant(own)};
            ParticleRun run(desc);
            for (const auto& life : lives) {
                const int i = place(run, kZeroVector, kZeroVector);
                run.attrib<float>(i, eParticleAttrib_Age) = life[0];
                run.attrib<float>(i, eParticleAttrib_Lifetime) = life[1];
            }
            run.step(0.1f);
            const CKeyFramedARGB& track = static_cast<CColorModule*>(run.moduleAt(2))->track;
            for (int i = 0; i < run.count(); ++i) {
                float k[4];
                track.computeLoopOnce(lives[i][1] == 0.0f ? 0.0f : lives[i][0] / lives[i][1], k);
                u32 expected = 0;
                for (int c = 0; c < 4; ++c) {
                    const float scale = multiply != 0 ? static_cast<float>((own >> (24 - 8 * c)) & 0xFF) : 255.0f;
                    expected |= byte(scale * k[c]) << (24 - 8 * c);
                }
                EXPECT_EQ(run.attrib<u32>(i, eParticleAttrib_CurrentColor), expected) << "particle " << i;
            }
        }
    }
}

// Modules that each work a particle alone are taken through the block a run at a time; a drag whose
// coefficient is drawn per particle (here a range of one value) sends the same modules over the whole
// block one after another. Both must leave every record the same, across several runs and a tail.
TEST(OverLifeModules, ModulesTakenInRunsLeaveTheSameRecordsAsWholeBlockPasses)
{
    SColorTrackDesc fade;
    fade.keys = {{0.0f, 1.0f, 1.0f, 0.5f, 0.2f}, {1.0f, 0.0f, 0.5f, 0.5f, 0.5f}};
    SEffectVariableDesc drawn = effect_test::variable(3);
    drawn.values[0] = 0.5f;
    drawn.values[1] = 0.5f;
    std::vector<std::vector<char>> blocks;
    for (const SEffectVariableDesc& coefficient : {floatConstant(0.5f), drawn}) {
        SEffectFileDesc desc = particleEffect({module(eVortexaModule_Acceleration, buildAccelerationBody(0)),
                                               module(eVortexaModule_Drag, buildDragBody(1, 0)),
                                               module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 2, 2)),
                                               module(eVortexaModule_Color, buildColorModuleBody(fade, 0))});
        desc.variables = {vectorConstant(CVector(0.0f, -32.0f, 1.0f)), coefficient, floatConstant(1.5f)};
        ParticleRun run(desc);
        for (int i = 0; i < 700; ++i) {
            const float f = static_cast<float>(i);
            place(run, kZeroVector, CVector(std::sin(f), 2.0f + std::cos(f), 0.01f * f));
            run.attrib<float>(i, eParticleAttrib_Age) = i % 7 == 0 ? -0.01f * static_cast<float>(i % 3) : 0.003f * f;
            run.attrib<float>(i, eParticleAttrib_Lifetime) = 0.5f + 0.002f * f;
        }
        for (int frame = 0; frame < 3; ++frame) {
            run.step(1.0f / 30.0f);
        }
        ASSERT_EQ(run.count(), 700);
        blocks.emplace_back(run.record(0), run.record(0) + 700 * run.system()->getRecordSize());
    }
    EXPECT_TRUE(blocks[0] == blocks[1]);
}

// The modules before integration that each work a particle alone with values fixed for the frame are
// worked as one pass with the steps and integration, four or eight particles at a time; an inert drag
// whose coefficient is drawn for each particle (from 0 to 0) sends the same modules over the whole
// block one after another instead. Both must leave the same records, whatever the modules, with counts
// that leave a short last group, with particles born during the frame, ageless, NaN-aged and dying,
// and with a collision plane after integration reading the steps.
TEST(OverLifeModules, ModulesWorkedAsOnePassLeaveTheSameRecordsAsModuleByModule)
{
    SColorTrackDesc unitFade;
    unitFade.keys = {{0.0f, 1.0f, 1.0f, 0.5f, 0.2f}, {1.0f, 0.0f, 0.5f, 0.5f, 0.5f}};
    SColorTrackDesc wideFade;
    wideFade.keys = {{0.2f, 2.0f, -1.0f, 0.5f, 1.5f}, {0.8f, -0.5f, 3.0f, 0.25f, 0.0f}};
    SEmitterDesc silent;
    silent.rate = kEffectZeroFloat;
    // Variables: 0 the push, 1 a drag, 2 and 3 size multipliers, 4 a quadratic drag, 5 the inert drag, 6 a
    // colour, 7 a drag that stops a particle within any of the frames.
    SEffectVariableDesc inert = effect_test::variable(3);
    const std::vector<SEffectVariableDesc> variables = {vectorConstant(CVector(0.5f, -32.0f, 1.0f)), floatConstant(0.5f),
                                                        floatConstant(1.5f), floatConstant(2.5f), floatConstant(0.05f),
                                                        inert, colourConstant(0x40FF8020u), floatConstant(40.0f)};
    SSurfaceResponseDesc bounce;
    const struct {
        const char* what;
        std::vector<SEffectModuleDesc> modules;
    } cases[] = {
        {"push, drag, size and a fade over life",
         {module(eVortexaModule_Acceleration, buildAccelerationBody(0)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 2, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(unitFade, 0))}},
        {"quadratic drag first, sizes from the initial size, a fade within the life",
         {module(eVortexaModule_Drag, buildDragBody(4, 1)), module(eVortexaModule_Acceleration, buildAccelerationBody(0)),
          module(eVortexaModule_InitialSize, buildInitialSizeBody(0, kEffectOneFloat, 2, 3)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 3, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(wideFade, 0))}},
        {"two sizes and two fades, the last of each kept",
         {module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(3, 2, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(wideFade, 0)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 3, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(unitFade, 0))}},
        {"a start colour between the lifetime and the colour over life",
         {module(eVortexaModule_InitialColor, buildInitialColorBody(6)),
          module(eVortexaModule_Acceleration, buildAccelerationBody(0)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 2, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(unitFade, 0))}},
        {"a push, then a drag that stops every particle",
         {module(eVortexaModule_Acceleration, buildAccelerationBody(0)), module(eVortexaModule_Drag, buildDragBody(7, 0)),
          module(eVortexaModule_Color, buildColorModuleBody(unitFade, 0))}},
        {"a drag, a push, a drag and a push, sizes from the initial size and a start colour",
         {module(eVortexaModule_InitialSize, buildInitialSizeBody(0, kEffectOneFloat, 2, 3)),
          module(eVortexaModule_InitialColor, buildInitialColorBody(6)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_Acceleration, buildAccelerationBody(0)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_Acceleration, buildAccelerationBody(0)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 3, 2)),
          module(eVortexaModule_Color, buildColorModuleBody(wideFade, 0))}},
        {"two pushes and a drag, and a size",
         {module(eVortexaModule_Acceleration, buildAccelerationBody(0)),
          module(eVortexaModule_Acceleration, buildAccelerationBody(0)), module(eVortexaModule_Drag, buildDragBody(1, 0)),
          module(eVortexaModule_SizeMultiplier, buildSizeMultiplierBody(2, 2, 2))}},
        {"a plane after integration, which keeps previous positions",
         {module(eVortexaModule_Acceleration, buildAccelerationBody(0)),
          module(eVortexaModule_Color, buildColorModuleBody(unitFade, 0)),
          module(eVortexaModule_CollisionPlane, buildCollisionPlaneBody(0, -0.25f, bounce))}},
    };
    for (const auto& c : cases) {
        for (const int count : {3, 8, 37, 300}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " particles");
            std::vector<std::vector<char>> blocks;
            for (const int pass : {0, 1, 2, 3}) {
                // The emitter and the lifetime module ask for the position and the lifetime.
                std::vector<SEffectModuleDesc> modules = c.modules;
                modules.push_back(module(eVortexaModule_Emitter, buildEmitterBody(silent)));
                modules.push_back(module(eVortexaModule_Lifetime, buildLifetimeBody(kEffectOneFloat)));
                if (pass == 0) {
                    modules.push_back(module(eVortexaModule_Drag, buildDragBody(5, 0)));
                }
                SEffectFileDesc desc = particleEffect(modules);
                desc.variables = variables;
                const bool eights = CParticleSystem::allowEightLanes(pass >= 2);
                // Where the processor has the 512-bit encoding's registers, the last pass goes without them.
                const bool wide = CParticleSystem::allowWideRegisters(pass == 2);
                ParticleRun run(desc);
                for (int i = 0; i < count; ++i) {
                    const float f = static_cast<float>(i);
                    place(run, CVector(0.1f * f, 1.0f, -0.2f * f), CVector(std::sin(f), 2.0f + std::cos(f), 0.01f * f));
                    float& age = run.attrib<float>(i, eParticleAttrib_Age);
                    age = i % 5 == 0 ? -0.01f * static_cast<float>(i % 3) : 0.0031f * f;
                    run.attrib<float>(i, eParticleAttrib_Lifetime) = i % 11 == 3 ? 0.0f : 0.3f + 0.002f * f;
                    if (i % 13 == 7) {
                        age = NAN;
                    }
                }
                for (const float dt : {1.0f / 30.0f, 0.1f, 1.0f / 60.0f}) {
                    run.step(dt);
                }
                CParticleSystem::allowEightLanes(eights);
                CParticleSystem::allowWideRegisters(wide);
                ASSERT_GT(run.count(), 0);
                blocks.emplace_back(run.record(0), run.record(0) + run.count() * run.system()->getRecordSize());
            }
            EXPECT_TRUE(blocks[1] == blocks[0]) << "four at a time";
            EXPECT_TRUE(blocks[2] == blocks[0]) << "eight at a time";
            EXPECT_TRUE(blocks[3] == blocks[0]) << "eight at a time, in the 256-bit encoding's registers";
        }
    }
}
