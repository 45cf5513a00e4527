// The cooking events through data bags and the script event manager, the rumble pulses, the named
// effect holder over the effect system's running instances, the named material holder, the objectives
// and the game layer's fatal stop.
#include "cooking/cooking_events.h"
#include "cooking/engine_utils.h"
#include "cooking/stations/cooking_event_data.h"
#include "effects/vortexa.h"
#include "entity/actor.h"
#include "foundation/core/console_os.h"
#include "foundation/strings/str_list.h"
#include "platform/input/controls.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad.h"
#include "sdk/pad/pad_host.h"
#include "tests/render/render_fixture.h"
#include "tests/script/event_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// ---------------------------------------------------------------------------------------------
// Cooking events

// An event read from a bag takes only live actors: the events name real ones.
struct SEventActors {
    CActor clock;
    CActor meter;
    CActor target;
};

using event_test::roundTrip;

// A default of -1 marks "no player" or "no notch", because 0 is a valid player, used as such in
// the round trips below.
TEST(CookingEventsTest, DefaultsAreTheUnsetValues)
{
    const CSplashEventData splash;
    EXPECT_EQ(splash.Location, CVector(0, 0, 0));
    const CClockSecondsEvent clock;
    EXPECT_EQ(clock.Clock, nullptr);
    EXPECT_EQ(clock.CurrTime, 0);
    const CGatherEvent gather;
    EXPECT_EQ(gather.Player, -1);
    const CKnobReleaseEvent knob;
    EXPECT_EQ(knob.Player, -1);
    EXPECT_EQ(knob.Notch, -1);
    EXPECT_FALSE(knob.Correct);
    const CCookingMeterEndEvent end;
    EXPECT_EQ(end.Player, -1);
    EXPECT_FALSE(end.ForStyle);
    const CCookingMeterStatusEvent status;
    EXPECT_EQ(status.Player, -1);
    EXPECT_EQ(status.Dings, 0);
}

// Each block writes an event into a new bag and loads a second event from it. Because the bag
// starts empty, its size gives the exact number of keys the event writes, so a key added or lost
// is noticed.
TEST(CookingEventsTest, EachEventRoundTripsThroughItsBagKeys)
{
    SEventActors actors;
    CActor* const kClock = &actors.clock;
    CActor* const kMeter = &actors.meter;
    CActor* const kTarget = &actors.target;
    {
        CSplashEventData source;
        source.Location = CVector(1.5f, -2, 3);
        CSplashEventData loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Location, CVector(1.5f, -2, 3));
        // Reading the bag by name pins the spelling of the key. The round trip alone would still
        // pass if writing and reading shared the same misspelling.
        EXPECT_EQ(bag.getVector("Location"), CVector(1.5f, -2, 3));
        EXPECT_EQ(bag.getSize(), 1);
    }
    {
        CClockSecondsEvent source;
        source.Clock = kClock;
        source.CurrTime = 42;
        source.DeltaTime = 2;
        CClockSecondsEvent loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Clock, kClock);
        EXPECT_EQ(loaded.CurrTime, 42);
        EXPECT_EQ(loaded.DeltaTime, 2);
        EXPECT_EQ(bag.getActor("Clock"), kClock);
        EXPECT_EQ(bag.getSize(), 3);
    }
    {
        CGatherEvent source;
        source.Player = 1;
        source.Target = kTarget;
        CGatherEvent loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Player, 1);
        EXPECT_EQ(loaded.Target, kTarget);
        EXPECT_EQ(bag.getSize(), 2);
    }
    {
        CKnobReleaseEvent source;
        // Player 0 differs from the default of -1, so the check after loading proves that the
        // value was really read.
        source.Player = 0;
        source.Burner = kTarget;
        source.Notch = 3;
        source.Correct = true;
        CKnobReleaseEvent loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Player, 0);
        EXPECT_EQ(loaded.Burner, kTarget);
        EXPECT_EQ(loaded.Notch, 3);
        EXPECT_TRUE(loaded.Correct);
        EXPECT_TRUE(bag.getBool("Correct"));
        EXPECT_EQ(bag.getSize(), 4);
    }
    {
        CCookingMeterEndEvent source;
        source.Player = 1;
        source.Meter = kMeter;
        source.ForStyle = true;
        source.TotalDuration = 90;
        source.TotalDings = 4;
        CCookingMeterEndEvent loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Meter, kMeter);
        EXPECT_TRUE(loaded.ForStyle);
        EXPECT_EQ(loaded.TotalDuration, 90);
        EXPECT_EQ(loaded.TotalDings, 4);
        EXPECT_EQ(bag.getInt("TotalDuration"), 90);
        // Player, Meter, ForStyle, TotalDuration and TotalDings.
        EXPECT_EQ(bag.getSize(), 5);
    }
    {
        CCookingMeterStatusEvent source;
        source.Player = 0;
        source.Meter = kMeter;
        // A negative value shows that the sign survives the bag.
        source.Points = -25;
        source.Dings = 2;
        CCookingMeterStatusEvent loaded;
        CDataBag bag;
        roundTrip(source, loaded, bag);
        EXPECT_EQ(loaded.Meter, kMeter);
        EXPECT_EQ(loaded.Points, -25);
        EXPECT_EQ(loaded.Dings, 2);
        EXPECT_EQ(bag.getSize(), 4);
    }
}

// Counts deliveries and copies the fields out, so the test can look at them after the event is
// gone. Like any automatic listener it needs the event manager to exist first.
class cClockWatcher {
public:
    cClockWatcher() : m_listener(*this, &cClockWatcher::OnSeconds) {}

    bool OnSeconds(const CClockSecondsEvent& event)
    {
        ++calls;
        clock = event.Clock;
        currTime = event.CurrTime;
        return true;
    }

    int calls = 0;
    CActor* clock = nullptr;
    int currTime = 0;
    // Comes last, so the counters are already initialised when the listener registers.
    cAutoEventListener m_listener;
};

using CookingEventsScriptTest = event_test::EventScriptTest;

TEST_F(CookingEventsScriptTest, ScriptBagsReachNativeListenersOnceAfterRegisteringTwice)
{
    RegisterCookingEvents(*scriptEvents);
    // The second registration must leave a single entry for each event. A duplicate would deliver
    // the bag below twice, and the call count would be 2.
    RegisterCookingEvents(*scriptEvents);
    for (const char* name : {"Splash", "ClockSeconds", "GatherEvent", "KnobReleaseEvent", "CookingMeterEndEvent",
                             "CookingMeterStatusEvent"}) {
        EXPECT_TRUE(scriptEvents->IsEventRegistered(cHashedString<0>(name))) << name;
    }
    cClockWatcher watcher;
    SEventActors actors;
    CActor* const kClock = &actors.clock;
    CDataBag bag;
    // All the keys the event reads have to be set, since a missing one is fatal, as the next test
    // shows.
    bag.setActor("Clock", kClock);
    bag.setInt("CurrTime", 17);
    bag.setInt("DeltaTime", 1);
    bool result = true;
    // Goes from the event's id and a loose bag to a typed event, the way a script raises it, and
    // reaches the native listener.
    EXPECT_TRUE(scriptEvents->TriggerFromBag(CClockSecondsEvent::s_EventID, bag, &result));
    EXPECT_EQ(watcher.calls, 1) << "one map entry, one delivery";
    EXPECT_EQ(watcher.clock, kClock);
    EXPECT_EQ(watcher.currTime, 17);
}

TEST_F(CookingEventsScriptTest, ABagLackingAKeyStopsWithTheBagsMessage)
{
    RegisterCookingEvents(*scriptEvents);
    CDataBag bag;
    bag.setInt("Player", 1);
    // A null actor still counts as a present key. The expected message therefore names Correct,
    // the one key left out.
    bag.setActor("Burner", nullptr);
    bag.setInt("Notch", 2);
    // The pattern allows any text between the bracket and the key name, so it depends on the key
    // and not on how its type is printed.
    EXPECT_DEATH(scriptEvents->TriggerFromBag(CKnobReleaseEvent::s_EventID, bag, nullptr),
                 "Read value \\([^)]*Correct\\) from databag failed");
}

// ---------------------------------------------------------------------------------------------
// Rumble pulses

// The length Pulse gives for the amplitude with the generator at the state, computed the long way.
float expectedPulse(float amplitude, u32& state)
{
    // The unsigned product wraps at 32 bits, which is well defined, and the mask keeps the low 31
    // bits.
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    // Dividing by 2 to the power of 31 gives a value from 0 up to but not including 1, so the
    // jitter runs from -0.1 to just under 0.1.
    const double r = static_cast<double>(state) / 2147483648.0;
    double a = amplitude + (-0.1 + 0.2 * r);
    // Clamped after the jitter, so amplitudes near 0 or 1 bunch up at the shortest or longest
    // pulse.
    a = a < 0.0 ? 0.0 : (a > 1.0 ? 1.0 : a);
    return static_cast<float>(0.05 + a * 0.15);
}

class FeedbackTest : public testing::Test {
protected:
    // Uses a manual clock so that time moves only when the test advances it. The remotes are
    // connected before the polling, and both are needed because the tests check the motors of
    // channels 0 and 1.
    void SetUp() override
    {
        sdk::pad::reset();
        sdk::os::setManualClock(true);
        initControls();
        for (int channel = 0; channel < 2; ++channel) {
            sdk::pad::RemoteState& remote = sdk::pad::remote(channel);
            remote.connected = true;
            remote.deviceType = WPAD_DEV_CORE;
        }
        for (int i = 0; i < 2; ++i) {
            sdk::os::advanceClock(OSMillisecondsToTicks(16));
            pollControls();
        }
        // The generator's state is global, and the tests overwrite it with fixed seeds. TearDown
        // puts this value back so that other tests are unaffected.
        savedSeed = gRandomNumber;
    }

    void TearDown() override
    {
        gRandomNumber = savedSeed;
        // The controls are shut down before the pad host beneath them is reset, and the real clock
        // returns last.
        killControls();
        sdk::pad::reset();
        sdk::os::setManualClock(false);
    }

    u32 savedSeed = 0;
};

TEST_F(FeedbackTest, BelowTheThresholdNothingPulsesAndAtItAPulseStartsAtOnce)
{
    cFeedbackHelper helper;
    // The log may already hold entries from the set-up, so only its growth is compared.
    const size_t before = sdk::pad::motorLog().size();
    helper.SetAmplitude(0.0099f);
    // This adds up to 5 seconds, many times the longest wait possible at this amplitude, so a
    // pulse that was merely late would have shown.
    for (int i = 0; i < 100; ++i) {
        helper.Update(0.05f);
    }
    EXPECT_EQ(sdk::pad::motorLog().size(), before);
    EXPECT_EQ(sdk::pad::motorCommand(0), static_cast<u32>(WPAD_MOTOR_STOP));

    gRandomNumber = 12345;
    u32 state = 12345;
    // The order of these two calls matters: the first draw belongs to the pulse and the second to
    // the wait after it.
    const float pulse = expectedPulse(0.01f, state);
    const float nextLength = expectedPulse(0.01f, state);
    // No Update follows: reaching the threshold of 0.01 starts the pulse inside SetAmplitude
    // itself.
    helper.SetAmplitude(0.01f);
    EXPECT_EQ(sdk::pad::motorCommand(0), static_cast<u32>(WPAD_MOTOR_RUMBLE));
    EXPECT_EQ(sdk::pad::motorCommand(1), static_cast<u32>(WPAD_MOTOR_RUMBLE));
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, pulse);
    // Both remotes get the same length, so one draw serves the two of them.
    EXPECT_FLOAT_EQ(gForceFeedback[1].timeLeft, pulse);
    // The wait to the next pulse takes a fresh draw and the wait of the amplitude.
    EXPECT_FLOAT_EQ(helper.GetTimeToNextPulse(), nextLength + 0.99f * 0.2f);
}

TEST_F(FeedbackTest, PulsesFollowTheAmplitudeWithAFixedSeed)
{
    cFeedbackHelper helper;
    gRandomNumber = 777;
    u32 state = 777;
    const float first = expectedPulse(0.6f, state);
    // The wait is a pulse length plus a pause of (1 - amplitude) * 0.2, here 0.08 seconds.
    // Stronger amplitudes so give longer pulses with shorter pauses, and at amplitude 1 the pause
    // is zero.
    const float wait = expectedPulse(0.6f, state) + 0.4f * 0.2f;
    helper.SetAmplitude(0.6f);
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, first);
    EXPECT_FLOAT_EQ(helper.GetTimeToNextPulse(), wait);

    // Counting down: no new pulse until the time runs out, then a pulse and the next wait.
    helper.Update(wait - 0.01f);
    // The helper's Update only counts its own wait and leaves the running pulse's time alone.
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, first);
    const float second = expectedPulse(0.6f, state);
    // About 0.01 was left, so a step of 0.02 passes the end of the wait and starts the next pulse.
    helper.Update(0.02f);
    EXPECT_FLOAT_EQ(gForceFeedback[0].timeLeft, second);
    // Here the wait reuses the length of the pulse just started, while SetAmplitude above took a
    // second draw for it. The 0.01 of overshoot is not carried over: the new wait is counted in
    // full.
    EXPECT_FLOAT_EQ(helper.GetTimeToNextPulse(), second + 0.4f * 0.2f);

    // The jitter never takes a pulse beyond the longest or the shortest length.
    cFeedbackHelper full;
    // From here on the other helpers draw from the same global generator, so the local state no
    // longer follows it and only ranges are checked.
    full.SetAmplitude(1.0f);
    cFeedbackHelper faint;
    faint.SetAmplitude(0.01f);
    for (int i = 0; i < 50; ++i) {
        const float strong = full.Pulse();
        // Amplitude 1 with jitter is clamped to between 0.9 and 1, so the shortest pulse is 0.05 +
        // 0.9 * 0.15 = 0.185.
        EXPECT_GE(strong, 0.185f);
        EXPECT_LE(strong, 0.2f);
        const float weak = faint.Pulse();
        EXPECT_GE(weak, 0.05f);
        // The largest jittered amplitude is 0.01 + 0.1 = 0.11, which gives 0.0665 seconds. The
        // small extra allows for float rounding.
        EXPECT_LE(weak, 0.05f + 0.11f * 0.15f + 1e-6f);
    }

    // Switching off changes nothing at once and starts no new pulse.
    const float left = helper.GetTimeToNextPulse();
    helper.SetAmplitude(0.0f);
    // Ten seconds would use up any wait, yet the time left stays the same: below the threshold the
    // countdown itself stands still.
    helper.Update(10.0f);
    EXPECT_FLOAT_EQ(helper.GetTimeToNextPulse(), left);
}

// ---------------------------------------------------------------------------------------------
// Running effects and the effect holder

class EffectWrapperTest : public testing::Test {
protected:
    // InitSDM has to come first, since it provides the gVortexa used right after. Both effect
    // files are written but only glint is cached, which leaves steam for testing the holder's own
    // caching.
    void SetUp() override
    {
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        folder.write("fx/glint.vxb", buildEffectFile(SEffectFileDesc{}));
        folder.write("fx/steam.vxb", buildEffectFile(SEffectFileDesc{}));
        String error;
        CStrList warnings;
        ASSERT_TRUE(gVortexa->cacheEffect("glint", error, warnings));
    }

    // Runs before the folder member is destroyed, so the effect system is gone before its files
    // are.
    void TearDown() override { CVortexa::ClearSDM(); }

    TempDiscFolder folder;
};

// A handle carries the node's index in the upper bits and a serial in the lower 16. The serial
// tells successive users of one node apart.
TEST_F(EffectWrapperTest, HandlesNameTheirInstanceUntilItEnds)
{
    EXPECT_EQ(gVortexa->startEffect("nothing", 0, true), 0) << "an effect that is not cached starts nothing";
    // The name is accepted with its extension here and without it further down; both find the same
    // cached effect.
    const int first = gVortexa->startEffect("glint.vxb", 0, true);
    EXPECT_EQ(first & 0xFFFF, 1) << "the first serial is 1";
    EXPECT_TRUE(gVortexa->isEffectActive(first));
    EXPECT_TRUE(gVortexa->releaseEffect(first));
    EXPECT_TRUE(gVortexa->isEffectActive(first)) << "a released effect still runs until it ends";
    // The second argument selects the group to advance. The effect was started in group 0, so
    // processing group 1 must not end it.
    gVortexa->process(0.1f, 1);
    EXPECT_TRUE(gVortexa->isEffectActive(first)) << "another group's process leaves it running";
    gVortexa->process(0.1f, 0);
    EXPECT_FALSE(gVortexa->isEffectActive(first)) << "with no particles left it ends at the next process";
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);

    // The freed node is reused with a new serial: the old handle stays stale.
    const int second = gVortexa->startEffect("glint", 0, true);
    EXPECT_EQ(second >> 16, first >> 16);
    EXPECT_NE(second, first);
    // The old handle points at the node that second now occupies. Killing or releasing through it
    // must fail on the serial and leave the new effect alone.
    EXPECT_FALSE(gVortexa->killEffect(first));
    EXPECT_FALSE(gVortexa->releaseEffect(first));
    EXPECT_TRUE(gVortexa->isEffectActive(second));
    // Three handles that name nothing: zero, the live node with its serial cleared to 0, and index
    // 256 with serial 1.
    for (int bad : {0, second & 0x7FFF0000, (256 << 16) | 1}) {
        EXPECT_EQ(gVortexa->getInstance(bad), nullptr) << bad;
    }
    EXPECT_TRUE(gVortexa->killEffect(second));
    EXPECT_FALSE(gVortexa->isEffectActive(second));

    // A full pool starts nothing and says nothing.
    for (int i = 0; i < CVortexa::kMaxEffectInstances; ++i) {
        // The pool is empty at this point because second was killed just before, so every start up
        // to the limit has to succeed.
        ASSERT_NE(gVortexa->startEffect("glint", 0, true), 0) << i;
    }
    EXPECT_EQ(gVortexa->startEffect("glint", 0, true), 0);
    gVortexa->resetEffectInstances();
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
}

TEST_F(EffectWrapperTest, TheHolderStartsOnceReleasesOnRenameAndForgetsAnEndedEffect)
{
    cEffectWrapper wrapper;
    wrapper.StartEffect();
    EXPECT_EQ(wrapper.GetEffectHandle(), 0) << "no name, no effect";

    wrapper.SetEffectName("glint");
    wrapper.StartEffect();
    const int handle = wrapper.GetEffectHandle();
    ASSERT_NE(handle, 0);
    wrapper.StartEffect();
    EXPECT_EQ(wrapper.GetEffectHandle(), handle) << "no restart while it runs";
    // An unchanged handle alone would not reveal a second instance started and then lost; the
    // count does.
    EXPECT_EQ(gVortexa->getInstanceCount(), 1);

    // The holder lets go of the old effect at once, but the instance is only released, not killed.
    // It can still be looked up because no process call has run since.
    wrapper.SetEffectName("steam");
    EXPECT_EQ(wrapper.GetEffectHandle(), 0);
    ASSERT_NE(gVortexa->getInstance(handle), nullptr);
    EXPECT_EQ(gVortexa->getInstance(handle)->state, CEffectInstance::eState_Released) << "renaming releases";
    // Needed before the start: the fixture did not cache steam, and an effect that is not cached
    // gives handle 0.
    wrapper.Cache();
    wrapper.StartEffect();
    const int steam = wrapper.GetEffectHandle();
    ASSERT_NE(steam, 0);
    EXPECT_EQ(gVortexa->getInstance(steam)->effect, gVortexa->getEffect("steam"));

    // Ends the effect behind the holder's back. Asking for the handle is what makes the holder
    // notice and clear it.
    gVortexa->killEffect(steam);
    EXPECT_EQ(wrapper.GetEffectHandle(), 0) << "the handle clears once the effect ends";
    wrapper.StartEffect();
    EXPECT_NE(wrapper.GetEffectHandle(), 0) << "an ended effect may start again";
}

TEST_F(EffectWrapperTest, AttachmentsFollowTheChosenSource)
{
    CActor actor;
    actor.warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0.5f, 0));
    cEffectWrapper wrapper;
    wrapper.SetEffectName("glint");
    // Until an actor is chosen the effect keeps to the fixed transform, the identity.
    wrapper.StartEffect();
    const CEffectInstance* instance = gVortexa->getInstance(wrapper.GetEffectHandle());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->attachment, CEffectInstance::eAttachment_Transform);
    ASSERT_NE(instance->attachTransform, nullptr);
    // Row 3 holds the translation, which is zero for the identity.
    EXPECT_EQ(instance->attachTransform->getRow(3), CVector(0, 0, 0));

    // Chosen while it runs: applied at once.
    wrapper.SetAttachActorCenter(&actor);
    EXPECT_EQ(instance->attachment, CEffectInstance::eAttachment_PositionAndOrientation);
    // Compares addresses, not values: the effect reads the actor's centre and orientation in place
    // and so follows it as it moves. The actor therefore has to outlive the attachment.
    EXPECT_EQ(instance->attachPosition, &actor.getBoundsCenter());
    EXPECT_EQ(instance->attachOrientation, &actor.dirMat);

    // Chosen before the start: applied when the effect starts.
    wrapper.ReleaseEffect();
    wrapper.StartEffect();
    // The restart made a new instance, so the old pointer would show the released one. The holder
    // remembered the chosen actor across the release.
    instance = gVortexa->getInstance(wrapper.GetEffectHandle());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->attachment, CEffectInstance::eAttachment_PositionAndOrientation);
    EXPECT_EQ(instance->attachPosition, &actor.getBoundsCenter());
}

// ---------------------------------------------------------------------------------------------
// The named material holder

class MaterialWrapperTest : public RenderTest {
protected:
    // The base fixture comes first, and the material cache starts on top of it. TearDown reverses
    // this, so the cache is killed while what the base set up still exists.
    void SetUp() override
    {
        RenderTest::SetUp();
        writeTexture("red.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
        startMaterialCache();
    }

    void TearDown() override
    {
        CMaterialCache::kill();
        RenderTest::TearDown();
    }
};

TEST_F(MaterialWrapperTest, HoldsOneReferenceWithItsTexturesAndLetsGoOnRenameAndDestruction)
{
    SMaterialDesc desc;
    desc.diffuse[0] = "red";
    // The material refers to the texture by its name without the extension; the fixture wrote it
    // as red.tex.
    writeMaterial("loadbar", desc);
    {
        cMaterialWrapper wrapper;
        EXPECT_EQ(wrapper.GetMaterial(), nullptr);
        wrapper.SetMaterialName("loadbar");
        CMaterial* const material = wrapper.GetMaterial();
        ASSERT_NE(material, nullptr);
        // The cast is valid because the cache hands out its own entries as materials; the count
        // lives only in the entry. Exactly 1 means the holder took no extra reference when the
        // material was fetched again.
        EXPECT_EQ(static_cast<CMaterialCacheEntry*>(material)->referenceCount, 1);
        EXPECT_TRUE(CMini3D::isTextureInCache(&material->diffuseMap[0])) << "its textures are made resident";

        // No material of this name was written, so the holder ends up empty. It must still drop
        // the old one, whose only reference was its own, and the entry then leaves the cache.
        wrapper.SetMaterialName("missing");
        EXPECT_EQ(wrapper.GetMaterial(), nullptr);
        EXPECT_EQ(CMaterialCache::find("loadbar"), nullptr) << "the old material's reference was dropped";
        // Loaded again so that the end of this scope has a reference to give back, which the last
        // check depends on.
        wrapper.SetMaterialName("loadbar");
        ASSERT_NE(wrapper.GetMaterial(), nullptr);
    }
    EXPECT_EQ(CMaterialCache::find("loadbar"), nullptr) << "destruction drops the reference";
}

// ---------------------------------------------------------------------------------------------
// Objectives and the fatal stop

TEST(ObjectiveManagerTest, ClearEmptiesBothQueuesAndStopsTheTimer)
{
    cObjectiveManager objectives;
    cObjectiveManager::sObjectiveInfo info;
    info.text = "Chop the onions";
    // Both queues and the timer get contents first, so each check after Clear fails if its part
    // was left alone.
    objectives.m_pending.add(info);
    objectives.m_shown.add(info);
    objectives.m_displayTimer = 3.0f;
    objectives.Clear();
    EXPECT_EQ(objectives.m_pending.n(), 0);
    EXPECT_EQ(objectives.m_shown.n(), 0);
    EXPECT_EQ(objectives.m_displayTimer, 0.0f);
    // Nothing to show: drawing needs no font.
    objectives.RenderHUDObjectives();
}

TEST(FatalErrorTest, StopsWithTheFormattedTextFromTheEngineUtilities)
{
    // The expected text is a regular expression, so its brackets are escaped. The stop ends only
    // the child process that the death test starts.
    EXPECT_DEATH(FatalError("Bad %s number %d", "slot", 7), "Bad slot number 7 \\(qm_EngineUtils:50\\)");
}

}  // namespace
