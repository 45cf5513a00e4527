// The sound module against the silent sound kit's record of calls: when the event starts, where its
// object is, and how often the stop is sent.
#include "effects/vortexa_effect.h"
#include "effects/vortexa_sound_effect.h"
#include "foundation/streams/memory_stream.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/effect/effect_writer.h"

#include <memory>

namespace {

using sound_test::SoundTest;

// The stop as the silent kit writes it into its record; counting this text tells a single stop
// from none or a repeated one.
const char* const kStop = "PostEvent(\"Vortexa_Stop\")";

class SoundEffect : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        startWithGlobalBanks();
    }

    void TearDown() override
    {
        // The instance points at the effect without owning it, and its end posts the stop and
        // unregisters the sound object. So it must go while both the effect and the sound kit are
        // still there. For the same reason a test that calls start() again resets the instance
        // first, since start() replaces the effect.
        instance.reset();
        effect.reset();
        SoundTest::TearDown();
    }

    // An effect of one sound module playing the event, started at the point.
    void start(const std::string& event, bool enabled = true, const CVector& at = CVector(1.0f, 2.0f, 3.0f))
    {
        SEffectFileDesc desc;
        SEffectModuleDesc sound;
        sound.type = eVortexaModule_Sound;
        sound.record.frame = -2;
        sound.record.enabled = enabled ? 1 : 0;
        sound.body = buildSoundEffectBody(event);
        desc.modules = {sound};
        desc.root.children = {0};
        // The description is written out and loaded back, so the module gets its event and enabled
        // flag from file bytes, as the loader reads them.
        const std::string bytes = buildEffectFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        effect.reset(new CEffect);
        ASSERT_TRUE(effect->loadBinary(in, error)) << static_cast<const char*>(error);
        effect->cache();
        instance.reset(new CEffectInstance);
        instance->useEffectHeap = false;
        instance->effect = effect.get();
        // The instance is filled in by hand, so its effect, state and position are all set before
        // setupEffectInstance, which gives it the module data that data() reads.
        instance->state = CEffectInstance::eState_Active;
        instance->position = at;
        ASSERT_TRUE(effect->setupEffectInstance(instance.get()));
    }

    // start() builds the effect with the sound as its sole module, hence index 0 here and in
    // data().
    CVortexaSoundEffect* module() const { return static_cast<CVortexaSoundEffect*>(effect->getModuleFromIndex(0)); }
    CVortexaSoundEffect::SInstanceData* data() const
    {
        return static_cast<CVortexaSoundEffect::SInstanceData*>(instance->moduleData[0]);
    }
    // Calls the module directly for a thirtieth of a second, so nothing else in the effect runs
    // between two checks.
    void step() { module()->process(1.0f / 30.0f, instance.get()); }

    std::unique_ptr<CEffect> effect;
    std::unique_ptr<CEffectInstance> instance;
};

}  // namespace

TEST_F(SoundEffect, TheEventStartsAtTheFirstFrameOnItsOwnObjectAndFollowsTheInstance)
{
    start("Play_Music");
    ASSERT_NE(data(), nullptr);
    EXPECT_EQ(module()->getInstanceMemoryUsed(instance.get()), static_cast<int>(sizeof(CVortexaSoundEffect::SInstanceData)));
    // The ID is copied out because the module data is gone once the instance is reset, and the
    // last check still needs it. The object is registered by the setup alone, before any event
    // plays.
    const AkGameObjectID object = data()->object.getID();
    EXPECT_TRUE(kits::sound::isObjectRegistered(object));
    EXPECT_EQ(kits::sound::playingCount(), 0);

    step();
    ASSERT_EQ(kits::sound::playingCount(), 1);
    step();
    EXPECT_EQ(kits::sound::playingCount(), 1) << "started once";
    AkSoundPosition where{};
    ASSERT_TRUE(kits::sound::objectPosition(object, where));
    EXPECT_EQ(where.Position.X, 1.0f);
    EXPECT_EQ(where.Position.Z, 3.0f);

    // Only the instance moves; the object's position has to catch up in the next step.
    instance->position = CVector(-4.0f, 0.0f, 8.0f);
    step();
    ASSERT_TRUE(kits::sound::objectPosition(object, where));
    EXPECT_EQ(where.Position.X, -4.0f);
    EXPECT_EQ(where.Position.Z, 8.0f);

    instance.reset();
    EXPECT_EQ(countCalls(kStop), 1u);
    EXPECT_FALSE(kits::sound::isObjectRegistered(object)) << "the object goes with the instance";
}

TEST_F(SoundEffect, TheStopIsSentOnceWhetherOnReleaseOrAtTheEnd)
{
    // Killed before it was ever processed: nothing started, the stop still goes out.
    start("Play_Music");
    instance.reset();
    EXPECT_EQ(countCalls(kStop), 1u);
    EXPECT_EQ(kits::sound::playingCount(), 0);

    // Released: the stop goes at the next frame, and not again when the instance ends.
    kits::sound::clearCalls();
    start("Play_Music");
    step();
    // The step before this started the event. From here the first step sends the stop, and the
    // second step and the reset must leave the count at 1.
    instance->state = CEffectInstance::eState_Released;
    step();
    EXPECT_EQ(countCalls(kStop), 1u);
    step();
    instance.reset();
    EXPECT_EQ(countCalls(kStop), 1u);
}

TEST_F(SoundEffect, ADisabledModuleOrAnEventWithoutANameNeverStarts)
{
    // Each pass breaks one condition: the first disables the module but names an event, the second
    // enables it without a name.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        kits::sound::clearCalls();
        start(enabled ? "" : "Play_Music", enabled);
        step();
        step();
        EXPECT_EQ(kits::sound::playingCount(), 0);
        // Counted before the reset, so it covers the setup and the two steps but not what the
        // instance's end may post.
        EXPECT_EQ(countCalls("PostEvent("), 0u);
        instance.reset();
    }
}
