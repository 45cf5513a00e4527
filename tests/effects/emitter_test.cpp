// Emitters: when particles come (rate and bursts, the timer's carried fractions), where they are placed
// (shape, frames, the trail of a moving emitter), how they are launched, the skeletal emitter's bone
// lines, the ordered mesh emitter, and what their records may hold.
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "effects/vortexa_emitters.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_initial_modules.h"
#include "tests/anim/anim_fixture.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tools/lib/anim/bfm_writer.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace particle_test;

// The rate or burst count as a code input named "N", which the tests set frame by frame.
SEffectVariableDesc codeInput(const char* name)
{
    SEffectVariableDesc desc;
    desc.type = 8;
    desc.name = name;
    desc.values[1] = -1000.0f;
    desc.values[2] = 1000.0f;
    return desc;
}

SEffectVariableDesc constant(float value)
{
    SEffectVariableDesc desc;
    desc.type = 2;
    desc.values[0] = value;
    return desc;
}

void setInput(ParticleRun& run, int variable, float value)
{
    run.instance.setCodeInputValue(static_cast<const CFloatCodeInput*>(run.effect.getVariable(variable)), value);
}

TEST(Emitter, RateAndBurstsEmitOnTheFramesTheTimerGives)
{
    struct SFrame {
        float dt;
        float input;
        int emitted;
    };
    struct SCase {
        const char* what;
        bool bursts;
        float interval;
        std::vector<SFrame> frames;
        // Sub-times of the first frame's particles, when checked.
        std::vector<float> firstSubTimes;
    };
    const SCase cases[] = {
        {"rate 10: two on the first frame, then one", false, 0.0f,
         {{0.1f, 10, 2}, {0.1f, 10, 1}, {0.1f, 10, 1}, {0.1f, 10, 1}}, {0.0f, 0.1f}},
        {"rate 2.5: one now, the next 0.4 s on", false, 0.0f,
         {{0.1f, 2.5f, 1}, {0.1f, 2.5f, 0}, {0.1f, 2.5f, 0}, {0.15f, 2.5f, 1}, {0.4f, 2.5f, 1}}, {0.0f}},
        {"rate 0 holds a frame, then 10 starts with two", false, 0.0f,
         {{0.1f, 0, 0}, {0.1f, 0, 0}, {0.1f, -3, 0}, {0.1f, 10, 2}, {0.1f, 10, 1}}, {}},
        {"bursts of 5 every second, a first frame of 2.5 s", true, 1.0f,
         {{2.5f, 5, 15}, {0.4f, 5, 0}, {0.2f, 5, 5}, {0.5f, 5, 0}}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,
                                                                   1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f}},
        {"a burst interval of 0 or less never bursts", true, 0.0f, {{0.1f, 5, 0}, {2.0f, 5, 0}, {0.1f, 5, 0}}, {}},
        {"a negative burst interval never bursts", true, -1.0f, {{0.1f, 5, 0}, {2.0f, 5, 0}}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEmitterDesc emitter;
        emitter.normalSpeed = kEffectZeroFloat;
        emitter.rate = 0;
        emitter.burstCount = 0;
        emitter.burstMode = c.bursts ? 1 : 0;
        emitter.burstInterval = 1;
        SEffectFileDesc desc = particleEffect({module(2, buildEmitterBody(emitter)), probe()});
        desc.variables = {codeInput("N"), constant(c.interval)};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        size_t before = 0;
        for (size_t f = 0; f < c.frames.size(); ++f) {
            setInput(run, 0, c.frames[f].input);
            run.step(c.frames[f].dt);
            EXPECT_EQ(run.notes().size() - before, static_cast<size_t>(c.frames[f].emitted)) << "frame " << f;
            if (f == 0 && !c.firstSubTimes.empty()) {
                ASSERT_EQ(run.notes().size(), c.firstSubTimes.size());
                for (size_t i = 0; i < c.firstSubTimes.size(); ++i) {
                    // age = sub-time - dt
                    EXPECT_NEAR(run.notes()[i].age + c.frames[0].dt, c.firstSubTimes[i], 1e-5f) << i;
                }
            }
            before = run.notes().size();
        }
    }
}

// An interval too small to move the frame's float time, or one asking for tens of thousands of bursts,
// makes the most bursts a frame allows, and the next frame starts afresh.
TEST(Emitter, AFramesBurstsAreBounded)
{
    for (const float interval : {1e-12f, 1e-6f}) {
        SCOPED_TRACE(interval);
        SEmitterDesc emitter;
        emitter.normalSpeed = kEffectZeroFloat;
        emitter.rate = 0;
        emitter.burstMode = 1;
        emitter.burstCount = kEffectOneFloat;
        emitter.burstInterval = 0;
        SEffectFileDesc desc =
            particleEffect({module(8, buildLifetimeBody(1)), module(2, buildEmitterBody(emitter)), probe()});
        desc.variables = {constant(interval), constant(100.0f)};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        ASSERT_GT(run.system()->getInitialCapacity(), 2 * CEmitterModule::kMaxBurstsPerFrame);
        for (int frame = 1; frame <= 2; ++frame) {
            run.step(1.0f / 30.0f);
            EXPECT_EQ(run.notes().size(), static_cast<size_t>(frame * CEmitterModule::kMaxBurstsPerFrame));
        }
    }
}

TEST(Emitter, OverUnevenFramesTheCountFollowsTheIntegralOfTheRate)
{
    SEmitterDesc emitter;
    emitter.normalSpeed = kEffectZeroFloat;
    emitter.rate = 0;
    SEffectFileDesc desc = particleEffect({module(2, buildEmitterBody(emitter)), probe()});
    desc.variables = {codeInput("N")};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    u32 state = 12345;
    double integral = 0.0;
    for (int frame = 0; frame < 300; ++frame) {
        state = state * 1103515245u + 12345u;
        const float dt = 0.005f + static_cast<float>((state >> 16) % 1000) * 0.00006f;
        const float rate = 37.0f;
        setInput(run, 0, rate);
        run.step(dt);
        integral += static_cast<double>(rate) * dt;
    }
    // The first frame's extra particle comes on top of the integral.
    EXPECT_NEAR(static_cast<double>(run.notes().size()), integral + 1.0, 1.0);
}

// An emitter in the effect's frame moving from x = 0 to x = 10 over one frame of 0.1 s at rate 100.
TEST(Emitter, AMovingEmitterLeavesAnEvenTrailOfParticlesThatLivedOnlyTheRestOfTheFrame)
{
    SEmitterDesc emitter;
    emitter.normalSpeed = kEffectZeroFloat;
    emitter.rate = 0;
    SEffectFileDesc desc = particleEffect({module(2, buildEmitterBody(emitter), 0), probe()});
    desc.variables = {constant(100.0f)};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    run.step(0.1f);
    const size_t first = run.notes().size();
    EXPECT_EQ(first, 11u);
    run.instance.position = CVector(10.0f, 0.0f, 0.0f);
    run.step(0.1f);
    ASSERT_EQ(run.notes().size() - first, 10u);
    for (int i = 0; i < 10; ++i) {
        const SProbeNote& note = run.notes()[first + static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_NEAR(note.position.x, static_cast<float>(i + 1), 1e-3f);
        EXPECT_NEAR(note.position.y, 0.0f, 1e-5f);
        EXPECT_NEAR(note.age, -0.1f + 0.01f * static_cast<float>(i + 1), 1e-5f);
    }

    // A frame of no time at a new place lays its particles there, not through a division by 0.
    SEffectFileDesc still = desc;
    still.variables = {codeInput("N")};
    ParticleRun stopped(still);
    setInput(stopped, 0, 0.0f);
    stopped.step(0.1f);
    setInput(stopped, 0, 100.0f);
    stopped.instance.position = CVector(10.0f, 0.0f, 0.0f);
    stopped.step(0.0f);
    ASSERT_EQ(stopped.notes().size(), 10u);
    for (const SProbeNote& note : stopped.notes()) {
        EXPECT_EQ(note.position, CVector(10.0f, 0.0f, 0.0f));
    }
}

TEST(Emitter, LaunchAlongTheShapeNormalTurnsThroughBothFramesAndAddsToWhatCameBefore)
{
    // A box with every normal +Z; the system turns with the effect (frame 0) or stays in the world.
    SEffectShapeDesc box;
    box.kind = 4;
    box.sizes[0] = box.sizes[1] = box.sizes[2] = 0.0f;
    box.flags[0] = 1;
    struct SCase {
        const char* what;
        s32 systemFrame;
        s32 speed;
        bool normal;
        CVector velocity;
    };
    const SCase cases[] = {
        {"world system: the emitter's turn shows", -2, 0, true, CVector(5.0f, 2.0f, 0.0f)},
        {"turned system: the turns cancel", 0, 0, true, CVector(0.0f, 2.0f, 5.0f)},
        {"speed 0 leaves the velocity alone", -2, -2, true, CVector(0.0f, 2.0f, 0.0f)},
        {"not along the normal", -2, 0, false, CVector(0.0f, 2.0f, 0.0f)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SEmitterDesc emitter;
        emitter.emitAlongNormal = c.normal ? 1 : 0;
        emitter.normalSpeed = c.speed;
        emitter.rate = 1;
        SEffectModuleDesc emitterModule = module(2, buildEmitterBody(emitter), 0);
        emitterModule.record.shapeType = 4;
        emitterModule.record.shape = buildEffectShape(box);
        // The velocity module runs first, in the world frame: the emitter adds to it.
        SEffectFileDesc desc =
            particleEffect({module(3, buildInitialVelocityBody(2)), emitterModule, probe()});
        desc.modules[0].record.frame = c.systemFrame;
        SEffectVariableDesc up;
        up.type = 13;
        up.vectors[0][1] = 2.0f;
        desc.variables = {constant(5.0f), constant(1.0f), up};
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        run.instance.orientation.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
        run.step(0.1f);
        ASSERT_FALSE(run.notes().empty());
        const CVector v = run.notes()[0].velocity;
        EXPECT_NEAR((v - c.velocity).length(), 0.0f, 1e-4f) << v.x << " " << v.y << " " << v.z;
    }
}

TEST(Emitter, WithoutAShapeParticlesStartAtTheFramesOriginWithTheirFullSpeed)
{
    SEmitterDesc emitter;
    emitter.normalSpeed = 0;
    emitter.rate = 1;
    SEffectFileDesc desc = particleEffect({module(2, buildEmitterBody(emitter), 0), probe()});
    desc.variables = {constant(3.0f), constant(20.0f)};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    run.instance.position = CVector(1.0f, 2.0f, 3.0f);
    run.step(0.1f);
    ASSERT_EQ(run.notes().size(), 3u);
    for (const SProbeNote& note : run.notes()) {
        EXPECT_EQ(note.position, CVector(1.0f, 2.0f, 3.0f));
        EXPECT_NEAR(note.velocity.length(), 3.0f, 1e-4f);
    }
}

// Two emitters of one system, 5 ft either side of the effect, each launching along its shape's normal
// at 3 ft/s: each particle is placed and launched by the emitter that made it, so half start at each
// side, at 3 ft/s. Had every emitter placed and launched every new particle, the last one would place
// them all and each would add its launch.
TEST(Emitter, EachParticleIsPlacedAndLaunchedByTheEmitterThatMadeIt)
{
    SEffectShapeDesc point;
    point.kind = 4;
    point.sizes[0] = point.sizes[1] = point.sizes[2] = 0.0f;
    point.flags[0] = 1;
    SEmitterDesc emitter;
    emitter.normalSpeed = 0;
    emitter.rate = 1;
    SEffectFileDesc desc = particleEffect({module(2, buildEmitterBody(emitter), 1), module(2, buildEmitterBody(emitter), 2), probe()});
    for (const int i : {1, 2}) {
        desc.modules[static_cast<size_t>(i)].record.shapeType = 4;
        desc.modules[static_cast<size_t>(i)].record.shape = buildEffectShape(point);
    }
    // Frames 1 and 2 stand 5 ft either side of the effect's own frame 0.
    desc.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 0, 2, -5}}, SEffectFrameDesc{4, {0, 0, 3, -5}}};
    SEffectVariableDesc left;
    left.type = 13;
    left.vectors[0][0] = -5.0f;
    SEffectVariableDesc right = left;
    right.vectors[0][0] = 5.0f;
    desc.variables = {constant(3.0f), constant(10.0f), left, right};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    run.step(0.1f);
    run.step(0.1f);
    ASSERT_EQ(run.notes().size(), 6u);
    int leftCount = 0;
    for (const SProbeNote& note : run.notes()) {
        EXPECT_NEAR(fabsf(note.position.x), 5.0f, 1e-5f);
        EXPECT_NEAR(note.velocity.length(), 3.0f, 1e-4f);
        leftCount += note.position.x < 0.0f ? 1 : 0;
    }
    EXPECT_EQ(leftCount, 3);
}

TEST(Emitter, RecordsThatEndEarlyOrNameTheWrongVariablesFail)
{
    const std::string whole = buildEmitterBody(SEmitterDesc{});
    CEmitterModule cut;
    EXPECT_EQ(loadModule(cut, whole.substr(0, 20)), "Corrupt CEmitterModule binary data");
    // Cut inside the first truth value: that one keeps its default, and the variable after it fails.
    CEmitterModule noTruth;
    EXPECT_EQ(loadModule(noTruth, whole.substr(0, 14)), "Corrupt CEmitterModule binary data");
    SEmitterDesc colourRate;
    colourRate.rate = kEffectWhiteColor;
    EXPECT_NE(loadFailure(particleEffect({module(2, buildEmitterBody(colourRate))})).find("not a float"),
              std::string::npos);
    EXPECT_EQ(loadFailure(particleEffect({module(2, whole)})), "");
}

TEST(Emitter, CapacityComesFromTheRatesMostAndTheBurstsLargestAndShortest)
{
    SEffectVariableDesc range;
    range.type = 3;
    range.values[0] = 1.0f;
    range.values[1] = 2.0f;
    SEffectVariableDesc rates = range;
    rates.values[0] = 4.0f;
    rates.values[1] = 10.0f;
    SEffectVariableDesc counts = range;
    counts.values[0] = 1.0f;
    counts.values[1] = 3.0f;
    SEffectVariableDesc intervals = range;
    intervals.values[0] = 0.5f;
    intervals.values[1] = 4.0f;

    SEmitterDesc rate;
    rate.rate = 1;
    SEffectFileDesc desc = particleEffect({module(8, buildLifetimeBody(0)), module(2, buildEmitterBody(rate))});
    desc.variables = {range, rates};
    ParticleRun streaming(desc);
    // ceil(10 x 2) + ceil(10 / 15)
    EXPECT_EQ(streaming.system()->getInitialCapacity(), 21);

    SEmitterDesc bursts;
    bursts.burstMode = 1;
    bursts.burstCount = 1;
    bursts.burstInterval = 2;
    desc = particleEffect({module(8, buildLifetimeBody(0)), module(2, buildEmitterBody(bursts))});
    desc.variables = {range, counts, intervals};
    ParticleRun bursting(desc);
    // ceil(3 x ceil(2 / 0.5)) + ceil(3 x ceil(1 / 7.5))
    EXPECT_EQ(bursting.system()->getInitialCapacity(), 15);

    // An interval that can reach 0 counts as a thirtieth of a second.
    bursts.burstCount = kEffectOneFloat;
    bursts.burstInterval = kEffectZeroFloat;
    desc = particleEffect({module(8, buildLifetimeBody(kEffectOneFloat)), module(2, buildEmitterBody(bursts))});
    ParticleRun rapid(desc);
    EXPECT_EQ(rapid.system()->getInitialCapacity(),
              static_cast<int>(CParticleSystem::burstEstimate(1.0f, 1.0f / 30.0f, 1.0f)));
    EXPECT_GE(rapid.system()->getInitialCapacity(), 32);
}

TEST(OrderedMeshEmitter, KeepsItsFieldsAndEmitsNothing)
{
    SOrderedMeshEmitterDesc mesh;
    mesh.emitter.rate = 0;
    mesh.ints[2] = 7;
    mesh.ints[4] = 3;
    SEffectFileDesc desc = particleEffect({module(31, buildOrderedMeshEmitterBody(mesh)), probe()});
    desc.variables = {constant(50.0f)};
    ParticleRun run(desc);
    ASSERT_TRUE(run.started);
    run.step(0.5f);
    EXPECT_TRUE(run.notes().empty());
    const auto* data = static_cast<const SOrderedMeshEmitterInstance*>(run.instance.moduleData[1]);
    EXPECT_EQ(data->first, 7);
    EXPECT_EQ(data->second, 3);
    EXPECT_EQ(run.moduleAt(1)->getInstanceMemoryUsed(&run.instance), static_cast<int>(sizeof(*data)));

    // A 2 is a coin toss per instance.
    mesh.ints[4] = 2;
    desc.modules[1].body = buildOrderedMeshEmitterBody(mesh);
    int ones = 0;
    for (int i = 0; i < 40; ++i) {
        ParticleRun tossed(desc);
        const int second = static_cast<const SOrderedMeshEmitterInstance*>(tossed.instance.moduleData[1])->second;
        EXPECT_TRUE(second == 0 || second == 1);
        ones += second;
    }
    EXPECT_GT(ones, 5);
    EXPECT_LT(ones, 35);
}

class SkeletalEmitter : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        SSkeletonDesc rig;
        rig.bones = {{"root"}, {"first", 0}, {"second", 1}};
        rig.animations.push_back(placeholderRecord());
        writeSkeleton("chain", rig);
        skeleton = loadSkeleton("chain.skl");
        ASSERT_NE(skeleton, nullptr);
        SBfmDesc desc;
        desc.lodCount = 0;
        desc.skeletonName = "chain.skl";
        desc.bones.resize(3);
        desc.bones[1].offset[1] = 1.5f;
        desc.bones[2].offset[1] = 2.0f;
        const std::string bytes = buildBfmFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, "chain", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(skeleton, error)) << static_cast<const char*>(error);
        instance.setModelPtr(&model);
    }

    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        CSkeletonCache::removeReference(skeleton);
        AnimTest::TearDown();
    }

    void attach(ParticleRun& run)
    {
        run.instance.attachment = CEffectInstance::eAttachment_WholeDeformableModel;
        run.instance.attachModel = &instance;
        run.instance.attachPosition = &where;
        run.instance.attachOrientation = &kMatrixIdentity;
    }

    CSkeleton* skeleton = nullptr;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CVector where = CVector(5.0f, 0.0f, 0.0f);
};

TEST_F(SkeletalEmitter, LinesTheBonesCarryingTheSpacingIntoChildBonesAndKeepsOnlyThisFramesParticles)
{
    ASSERT_NEAR(instance.getOneMatrix(2).getTranslation().y, 3.5f, 1e-5f) << "offsets are from the parent";
    // Bone 0 is a root and never emits; one particle a foot on the others, size 0.25 on the second.
    const std::vector<SSkeletalEmitterBoneDesc> bones = {{1, 1.0f, 1.0f}, {1, 1.0f, 1.0f}, {1, 0.25f, 1.0f}};
    ParticleRun run(particleEffect({module(25, buildSkeletalEmitterBody(bones)), module(4, buildInitialSizeBody(1, -3, -3, -3))}));
    ASSERT_TRUE(run.started);
    attach(run);
    for (int frame = 0; frame < 3; ++frame) {
        run.step(0.1f);
        ASSERT_EQ(run.count(), 4) << "frame " << frame;
        // 0 and 1 ft from the first bone toward the root, then 0.5 and 1.5 ft from the second toward the
        // first: the 0.5 ft left over at the joint carries on. Removal reorders, so sort by height.
        std::vector<std::pair<float, float>> laid;
        for (int i = 0; i < 4; ++i) {
            const CVector p = run.attrib<CVector>(i, eParticleAttrib_Position);
            EXPECT_NEAR(p.x, 5.0f, 1e-5f);
            EXPECT_NEAR(p.z, 0.0f, 1e-5f);
            laid.push_back({p.y, run.attrib<CVector>(i, eParticleAttrib_InitialSize).x});
        }
        std::sort(laid.begin(), laid.end());
        const std::pair<float, float> expected[4] = {{0.5f, 1.0f}, {1.5f, 1.0f}, {2.0f, 0.25f}, {3.0f, 0.25f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(laid[static_cast<size_t>(i)].first, expected[i].first, 1e-4f) << i;
            EXPECT_EQ(laid[static_cast<size_t>(i)].second, expected[i].second) << i;
        }
    }

    // Without a whole-model attachment it lays nothing.
    ParticleRun loose(particleEffect({module(25, buildSkeletalEmitterBody(bones))}));
    loose.step(0.1f);
    EXPECT_EQ(loose.count(), 0);

    // A model drawn at twice its size lays them along the bones it draws, 3 and 7 ft up: a foot apart from the
    // first bone down to the root, and from the second down to the first.
    ASSERT_EQ(instance.setModelScale(2.0f), 1.0f);
    ParticleRun scaled(particleEffect({module(25, buildSkeletalEmitterBody(bones))}));
    attach(scaled);
    scaled.step(0.1f);
    std::vector<float> heights;
    for (int i = 0; i < scaled.count(); ++i) {
        heights.push_back(scaled.attrib<CVector>(i, eParticleAttrib_Position).y);
    }
    std::sort(heights.begin(), heights.end());
    ASSERT_EQ(heights.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(heights[static_cast<size_t>(i)], static_cast<float>(i + 1), 1e-4f) << i;
    }
}

TEST(SkeletalEmitterRecord, ANegativeBoneCountFailsAndEntriesPastTheTableAreDropped)
{
    EXPECT_EQ(loadFailure(particleEffect({module(25, buildSkeletalEmitterBody({}))})), "");
    EXPECT_EQ(loadFailure(particleEffect({module(25, buildSkeletalEmitterBody({}, -2))})),
              "Bad skeletal emitter bone count -2");
    EXPECT_EQ(loadFailure(particleEffect({module(25, buildSkeletalEmitterBody({{1, 1.0f, 1.0f}}, 1000000))})),
              "Bad skeletal emitter bone count 1000000");
    std::vector<SSkeletalEmitterBoneDesc> many(300, SSkeletalEmitterBoneDesc{1, 2.0f, 3.0f});
    many[238].density = 7.0f;
    SEffectFileDesc desc = particleEffect({module(25, buildSkeletalEmitterBody(many)), probe()});
    ParticleRun run(desc);
    ASSERT_TRUE(run.loaded) << "the root record after the bones is still read";
    const auto* emitter = static_cast<const CSkeletalEmitterModule*>(run.moduleAt(1));
    EXPECT_EQ(emitter->boneCount, 239);
    EXPECT_EQ(emitter->density[238], 7.0f);
    EXPECT_EQ(run.effect.getModuleFromIndex(2)->getType(), kProbeType);
}

}  // namespace
