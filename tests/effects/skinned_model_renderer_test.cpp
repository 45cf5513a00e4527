// The skinned-model renderer: each particle's own model instance is made and started at birth,
// advanced with the particle, and freed when the particle dies or its effect ends.
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "effects/vortexa_model_renderer.h"
#include "tests/anim/anim_fixture.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tools/lib/anim/bfm_writer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace particle_test;

namespace {

// The renderer is the only module passed in, but particleEffect puts the particle system ahead of
// it, so it ends up at index 1, where renderer() looks for it.
SEffectFileDesc skinnedEffect(const std::string& animation)
{
    return particleEffect({module(eVortexaModule_DeformableModelRenderer,
                                  buildDeformableModelRendererBody("rig.dfm", animation, kEffectZeroVector, 0))});
}

class SkinnedModelRenderer : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        SAnimationFileDesc wave;
        // Frames 0 to 4, with root keyed at both ends. At the record's 10 frames a second a step
        // of 0.2 s lands on frame 2, well short of the end.
        wave.frameCount = 5;
        wave.channels.push_back({"root", keyList(0, {key(0, 0, 0, 0), key(4, 0, 4, 0)})});
        writeAnimation("wave.anm", wave);
        SSkeletonDesc rig;
        rig.bones = {{"root"}};
        // The placeholder takes index 0, which puts wave at index 1. The tests read these indices
        // back from channel 0: 1 when the named animation was found, 0 when it was not.
        rig.animations.push_back(placeholderRecord());
        SAnimationRecordDesc record;
        record.name = "wave";
        record.fileName = "wave.anm";
        record.frameCount = 5;
        record.framesPerSecond = 10;
        record.endAction = kEndActionHold;
        rig.animations.push_back(record);
        writeSkeleton("rig", rig);
        SBfmDesc model;
        model.lodCount = 0;
        model.skeletonName = "rig.skl";
        model.bones.resize(1);
        folder.write("skeletal/rig.bfm", buildBfmFile(model));
    }
    void TearDown() override
    {
        // The run goes first because its prototype and particles hold models built on what the
        // base fixture set up. Resetting an empty pointer does nothing, so a test may end the run
        // itself.
        run.reset();
        AnimTest::TearDown();
    }
    void start(const std::string& animation, int particles)
    {
        run.reset(new ParticleRun(skinnedEffect(animation), false));
        // A failed ASSERT leaves only this helper, not the calling test, so the tests check a
        // model pointer before they read through it.
        ASSERT_TRUE(run->started);
        CParticleSystem* const system = run->system();
        for (int i = 0; i < particles; ++i) {
            ASSERT_NE(system->addParticle(&run->instance, system->getBlock(&run->instance), 0.0f), nullptr);
        }
    }
    CDeformableModelRendererModule* renderer() const
    {
        return static_cast<CDeformableModelRendererModule*>(run->moduleAt(1));
    }
    // Goes through the record now at that index, so after a removal the same index can mean
    // another particle.
    CDeformableModelInstance* modelOf(int i) { return renderer()->modelOf(&run->instance, run->record(i)); }
    static int references()
    {
        const CDeformableModelCacheEntry* const entry = CDeformableModelCache::find("rig.dfm");
        // A missing entry counts as 0, so the check after the effect's end holds whether the cache
        // drops an unused entry or keeps it.
        return entry != nullptr ? entry->getReferenceCount() : 0;
    }

    std::unique_ptr<ParticleRun> run;
};

}  // namespace

TEST_F(SkinnedModelRenderer, EachParticleGetsItsOwnAnimatedModelThatItsDeathFrees)
{
    start("wave", 3);
    ASSERT_NE(renderer()->prototype->getModelPtr(), nullptr);
    EXPECT_EQ(references(), 4) << "the prototype and one per particle";
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(modelOf(i), nullptr);
        EXPECT_EQ(modelOf(i)->getChannel(0).animation, 1);
    }
    EXPECT_NE(modelOf(0), modelOf(1));
    run->step(0.2f);
    EXPECT_NEAR(modelOf(2)->getChannel(0).frame, 2.0f, 1e-4f) << "advanced by the particle's step";

    // The last particle's record moves into the dead one's place and keeps its model.
    CDeformableModelInstance* const last = modelOf(2);
    run->system()->removeParticle(&run->instance, run->system()->getBlock(&run->instance), run->record(0));
    EXPECT_EQ(references(), 3);
    EXPECT_EQ(modelOf(0), last);
    // A newborn reuses the freed place.
    CParticleSystem* const system = run->system();
    ASSERT_NE(system->addParticle(&run->instance, system->getBlock(&run->instance), 0.0f), nullptr);
    EXPECT_EQ(references(), 4);
    // Ended here and not left to TearDown, so that the count can still be read afterwards.
    run.reset();
    EXPECT_EQ(references(), 0) << "the effect's end frees the rest and the prototype";
}

TEST_F(SkinnedModelRenderer, AnAnimationTheSkeletonLacksLeavesTheModelUnanimated)
{
    start("NULL", 1);
    ASSERT_NE(modelOf(0), nullptr);
    EXPECT_EQ(modelOf(0)->getChannel(0).animation, 0);
    // One frame's worth of time at 10 frames a second: advancing must not move the channel off
    // index 0 either.
    run->step(0.1f);
    EXPECT_EQ(modelOf(0)->getChannel(0).animation, 0);
}
