// The stove knob turned by a remote's roll as the controller poll reads it: notches, the notch sound,
// the model's turn, the pause on the target, the heat, hit, arrow and release effects, the release
// event, set-up and the script functions.
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "cooking/stations/stove_knob.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_orient_variables.h"
#include "foundation/core/address.h"
#include "foundation/strings/str_list.h"
#include "game/engine_hooks.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "anim/da_rirovedev.h"
#include "ui/screens/screen_manager.h"
#include "foundation/memory/scratch_memory.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "script/builtins/native_frame.h"
#include "sdk/pad/pad_host.h"
#include "tests/cooking/station_test_support.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/effect/effect_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "render/model_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using station_test::Heard;

// Filled by recordInvoke and shared by the tests of this file, because the hook is a plain
// function pointer and cannot carry a fixture. SetUp empties it, so a test compares the whole list
// and also notices calls it did not expect.
std::vector<std::string> sMovieCalls;

// Stands in for the game's movie hook. It keeps the tag and the function name and drops the
// arguments, so a grab by player 0 is recorded as "cursor0 hand_mc.IV_HideCursor".
void recordInvoke(const char* tag, const char* function, const gameswf::as_value* /*args*/, int /*count*/)
{
    sMovieCalls.push_back(std::string(tag) + " " + function);
}

// Drives a real knob from a simulated remote. roll() sets the accelerometer, poll() carries it
// into the controller state, and knob->process() turns the change of roll into notches, sounds and
// effects. Grabs and releases come in as events on the bus, as they would from an actor. newKnob()
// does not call setup(), so a test that looks at effects calls it itself, after any change to the
// effect files or names.
class KnobTest : public sound_test::SoundTest {
protected:
    // The order matters: the station classes are registered before CStoveKnob, which the shared
    // helper leaves out, and all of them before a knob is made. The model and effect files are on
    // the disc folder before anything asks for them. The remote is polled at roll 0 before the
    // knob exists, so a first grab measures from 0.
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        startSound();
        ASSERT_TRUE(station_test::registerStationClasses());
        CStoveKnob::initClass(gActorClassRegistry);
        game = new CGame;
        bus = new cEventManager;
        game->m_eventManager = bus;
        // Player p reads port p, so the remote that roll() moves, number 0, belongs to player 0.
        // Grabs by player 1 are therefore used just for events, not for turning.
        for (int p = 0; p < CGame::kPlayerControlCount; ++p) {
            game->m_controls[p].physicalPort = p;
        }
        interact = new cInteractManager;
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        CModelCache::init();
        folder.write("models/knob.smb", buildModelFile(SModelDesc{}));
        for (const char* name : {"ui_arrow_move", "ui_arrow_static", "ui_arrow_move_hit", "ui_arrow_static_hit",
                                 "turningKnob_active", "hot", "cold", "hit", "release"}) {
            folder.write(std::string("fx/") + name + ".vxb", buildEffectFile(SEffectFileDesc{}));
        }
        sMovieCalls.clear();
        // Replaces a global hook, which TearDown puts back with registerStationGameHooks().
        gStationGameHooks.invokeMovie = recordInvoke;

        sdk::pad::reset();
        initControls();
        sdk::pad::RemoteState& remote = sdk::pad::remote(0);
        remote.connected = true;
        remote.deviceType = WPAD_DEV_CORE;
        roll(0.0f);
        // The remote connects over the first polls.
        for (int i = 0; i < 10; ++i) {
            poll();
        }
        knob = newKnob(5);
        // Drops the sound calls made while setting up, so notchSounds() starts from 0 in a test.
        kits::sound::clearCalls();
    }

    // Takes things down from the users to what they use. The knobs go first, while the effect
    // system and the event bus still exist, since a deleted knob stops its running effects. The
    // game's pointer to the bus is cleared before the game is deleted, and the bus itself goes
    // after it.
    void TearDown() override
    {
        for (CStoveKnob* made : knobs) {
            delete made;
        }
        killControls();
        sdk::pad::reset();
        // The controllers are globals, and one test writes pointer values straight into them.
        // Resetting them keeps that state out of the next test.
        for (SController& controller : gController) {
            controller = SController();
        }
        CVortexa::ClearSDM();
        CModelCache::kill();
        registerStationGameHooks();
        delete interact;
        game->m_eventManager = nullptr;
        delete game;
        gGame = nullptr;
        delete bus;
        station_test::unregisterStationClasses();
        sound_test::SoundTest::TearDown();
    }

    // The fixture owns the result: it goes into knobs and TearDown deletes it. A test that deletes
    // such a knob itself must take it out of the list first. The effect names end in .vxa while
    // the files written in SetUp end in .vxb.
    CStoveKnob* newKnob(int notches)
    {
        CStoveKnob* const made = new CStoveKnob;
        made->setName("burner");
        // A model without collision parts: nothing to build shapes from.
        made->useCollisionParts = false;
        made->modelInstance.setModelName("knob");
        made->m_numNotches = notches;
        made->tooHotFXName = "hot.vxa";
        made->tooColdFXName = "cold.vxa";
        made->hitTargetFXName = "hit.vxa";
        made->releaseTargetFXName = "release.vxa";
        knobs.push_back(made);
        return made;
    }

    // The remote rolled by the angle: gravity turns in the accelerometer's x-y plane.
    static void roll(float angle)
    {
        // The vector keeps length 1 at any angle: 0 gives (1, 0, 0) and 0.6 gives about (0.825,
        // -0.565, 0). The minus sign on y makes a growing angle turn the knob to higher notches.
        sdk::pad::remote(0).acc = {std::cos(angle), -std::sin(angle), 0.0f};
    }

    // Moves the simulated clock by 16 ms, about one frame at 60 Hz. This is apart from the dt
    // given to process(), so a test can pass a long dt to use up the knob's own timers without
    // more polls.
    static void poll()
    {
        sdk::os::advanceClock(OSMillisecondsToTicks(16));
        pollControls();
    }

    // The remote rolled to the angle, polled, and one knob frame.
    void frame(float angle, float dt = 1.0f / 60.0f)
    {
        roll(angle);
        poll();
        knob->process(dt);
    }

    // The knob picks out events by m_target. At the grab it takes the last polled roll as the
    // reference for the first notch, so a test that needs a known start must roll and poll before
    // calling this.
    void grab(int player = 0)
    {
        cActorGrabBeginEvent event;
        event.m_target = knob;
        event.m_player = player;
        bus->TriggerEvent(event);
    }

    void release(int player = 0)
    {
        cActorGrabEndEvent event;
        event.m_target = knob;
        event.m_player = player;
        bus->TriggerEvent(event);
    }

    // Handle 0 means that no effect was started. A handle that is not 0 may still belong to an
    // effect that has ended, so the effect system is asked as well.
    static bool running(int handle) { return handle != 0 && gVortexa->isEffectActive(handle); }

    // Matches the start of the recorded call, so whatever follows the event name does not affect
    // the count.
    static int notchSounds() { return static_cast<int>(kits::sound::callsStartingWith("PostEvent(\"Stove_Notch\")").size()); }

    // The angle the knob's body x axis has turned through since the start.
    float modelTurn() const
    {
        const CVector x = knob->dirMat.getColumn(0);
        // The clamp keeps a cosine that rounding pushed just past 1 from giving NaN. The result
        // lies between 0 and pi and has no sign, so it tells how far the model turned but not
        // which way.
        return std::acos(std::fmax(-1.0f, std::fmin(1.0f, x.x)));
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cInteractManager* interact = nullptr;
    CStoveKnob* knob = nullptr;
    std::vector<CStoveKnob*> knobs;
};

TEST_F(KnobTest, PropertiesAndTweaksHaveTheirDefaults)
{
    CStoveKnob fresh;
    EXPECT_FLOAT_EQ(fresh.m_maxRotation, 3.1415927f);
    EXPECT_TRUE(fresh.useCollisionParts);
    EXPECT_EQ(fresh.m_targetNotch, -1);
    EXPECT_FALSE(fresh.m_IsTargetUp);
    u32 bits = 0;
    // Compares the bits, so the constant must match exactly; EXPECT_FLOAT_EQ would let through
    // neighbouring values.
    memcpy(&bits, &CStoveKnob::s_NotchSize, sizeof bits);
    EXPECT_EQ(bits, 0x3FA0D973u);
    const char* const tags[] = {"m_maxRotation",   "m_numNotches",        "tooHotFXName", "tooColdFXName",
                                "hitTargetFXName", "releaseTargetFXName", "m_IsTargetUp"};
    const CEntityClassType& type = CStoveKnob::registryEntry;
    ASSERT_GE(type.propertyCount, 7);
    // The knob's own seven properties are the last ones in the table, so counting back from the
    // end keeps the test independent of how many are inherited. Their order is checked too.
    const int first = type.propertyCount - 7;
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(type.getPropertyByIndex(first + i)->tag, tags[i]);
    }
}

// The target is 4, a notch this test never rests on, so the pause on arrival does not disturb the
// counts. The three sounds are for the changes 0 to 2, 2 to 3 and 3 to 0: one for each change,
// however many notches it spans.
TEST_F(KnobTest, AFastRollMovesSeveralNotchesWithOneSoundAndTurnsTheModel)
{
    knob->SetTargetNotch(4);
    grab();
    EXPECT_EQ(sMovieCalls, std::vector<std::string>{"cursor0 hand_mc.IV_HideCursor"});
    EXPECT_FALSE(interact->m_players[0].m_isReticleUnlocked);

    // Each notch needs about 0.2513 rad since the last change: 0.6 rad is two.
    frame(0.6f);
    EXPECT_EQ(knob->GetCurrentNotch(), 2);
    EXPECT_EQ(notchSounds(), 1);
    EXPECT_NEAR(modelTurn(), 2.0f * 3.1415927f / 5.0f, 1e-4f);
    // The next notch counts from where the last change happened.
    frame(0.8f);
    EXPECT_EQ(knob->GetCurrentNotch(), 2);
    frame(0.86f);
    EXPECT_EQ(knob->GetCurrentNotch(), 3);
    // Back past the low end: the knob stays at 0.
    frame(-1.5f);
    // From 0.86 to -1.5 is -2.36 rad, about nine notches down from notch 3, so the lower limit
    // decides the result.
    EXPECT_EQ(knob->GetCurrentNotch(), 0);
    // The tolerance is wider than the 1e-4 above because acos is steep near 1: a rounding error of
    // 1e-7 in the cosine already becomes about 4e-4 rad.
    EXPECT_NEAR(modelTurn(), 0.0f, 1e-3f);
    EXPECT_EQ(notchSounds(), 3);
    frame(-1.5f);
    EXPECT_EQ(notchSounds(), 3) << "no change, no sound";
}

TEST_F(KnobTest, ALevelRemoteGivesNoRollToMeasure)
{
    // Gravity lies wholly along z, so the x-y part that gives the roll has no length and no
    // direction. The knob is grabbed in this state and so has no reference yet.
    sdk::pad::remote(0).acc = {0.0f, 0.0f, 1.0f};
    poll();
    grab();
    knob->process(1.0f / 60.0f);
    knob->process(1.0f / 60.0f);
    EXPECT_EQ(knob->GetCurrentNotch(), 0);
    // The first reading that has a direction becomes the reference.
    frame(0.3f);
    EXPECT_EQ(knob->GetCurrentNotch(), 0);
    frame(0.6f);
    EXPECT_EQ(knob->GetCurrentNotch(), 1);
}

// The pause is counted in the dt passed to process(): four frames of 0.25 make one second, while
// the simulated clock moves far less. During it the reference follows the remote. The roll goes
// from 0.6 to 1.4 in the pause, which would be three more notches if it were saved up. Afterwards
// 1.7 is 0.3 past 1.4 and gives one notch.
TEST_F(KnobTest, ThePauseOnTheTargetIgnoresTheRollAndDoesNotBankIt)
{
    knob->SetTargetNotch(2);
    grab();
    frame(0.6f, 0.25f);
    ASSERT_EQ(knob->GetCurrentNotch(), 2);
    // Four quarter seconds of rolling further use up the pause.
    for (int i = 1; i <= 4; ++i) {
        frame(0.6f + 0.2f * static_cast<float>(i), 0.25f);
        EXPECT_EQ(knob->GetCurrentNotch(), 2) << i;
    }
    frame(1.4f, 0.25f);
    EXPECT_EQ(knob->GetCurrentNotch(), 2) << "the roll made during the pause does not count";
    frame(1.7f, 0.25f);
    EXPECT_EQ(knob->GetCurrentNotch(), 3);
}

// With target 2, notch 0 is too cold, 2 is a hit and 3 is too hot. The heat effect shows without a
// grab, the arrows do not. On the target the arrows change to their hit versions, which have
// handles of their own.
TEST_F(KnobTest, HeatHitAndArrowEffectsFollowTheNotch)
{
    String error;
    CStrList warnings;
    ASSERT_TRUE(knob->setup(error, warnings)) << static_cast<const char*>(error);
    knob->SetTargetNotch(2);
    knob->process(1.0f / 60.0f);
    EXPECT_TRUE(running(knob->m_tooColdFx));
    EXPECT_EQ(knob->m_targetArrowFx, 0) << "arrows only while held";

    grab();
    frame(0.0f);
    EXPECT_TRUE(running(knob->m_targetArrowFx));
    EXPECT_TRUE(running(knob->m_currentArrowFx));
    frame(0.6f, 1.5f);
    // Kept aside because the field takes a new handle when the knob arrives a second time. The old
    // handle shows that the first effect stopped and that the second is a new one.
    const int hit = knob->m_hitTargetFx;
    EXPECT_TRUE(running(hit));
    EXPECT_FALSE(running(knob->m_tooColdFx));
    EXPECT_TRUE(running(knob->m_targetArrowHitFx));
    EXPECT_FALSE(running(knob->m_targetArrowFx));
    // A long frame uses up the pause on the target.
    frame(0.6f, 1.5f);
    EXPECT_EQ(knob->m_hitTargetFx, hit) << "once per arrival";
    frame(0.9f);
    ASSERT_EQ(knob->GetCurrentNotch(), 3);
    EXPECT_TRUE(running(knob->m_tooHotFx));
    EXPECT_FALSE(running(hit));
    // 0.3 rad back from the change at 0.9, so one notch down, onto the target again.
    frame(0.6f);
    ASSERT_EQ(knob->GetCurrentNotch(), 2);
    EXPECT_TRUE(running(knob->m_hitTargetFx));
    EXPECT_NE(knob->m_hitTargetFx, hit) << "coming back plays it again";
}

// For each case a fresh knob is turned to notch 1 and its two arrows are compared with a reference
// effect that is given the expected angles through gFx. Both the effect's orientation and the
// value of its code input are checked, because the knob sets both. The comparison is exact,
// without a tolerance.
TEST_F(KnobTest, ArrowsPointToTheTargetOnAStoveAndFromTheNotchOnAnOven)
{
    // Every arrow takes its orientation as a code input too.
    SEffectFileDesc arrow;
    SEffectVariableDesc input;
    input.type = 30;
    input.name = "KnobMovingOrient";
    arrow.variables = {input};
    // Overwrites the plain files from SetUp. This has to come before the first setup() of this
    // test, which loads the effects.
    for (const char* name : {"ui_arrow_move", "ui_arrow_static", "ui_arrow_move_hit", "ui_arrow_static_hit"}) {
        folder.write(std::string("fx/") + name + ".vxb", buildEffectFile(arrow));
    }
    // Five notches over half a turn; the knob is held and turned to notch 1.
    const float step = 3.1415927f / 5.0f;
    // How an arrow is expected to stand: kStart as the effect started, with a zero input; kKnob
    // with the knob's own orientation; kBank with a pure bank angle taken from the case.
    enum { kStart, kKnob, kBank };
    struct SArrow {
        // A pointer to the member, because the handle does not exist until the case's knob has
        // been turned.
        int CStoveKnob::*handle;
        int kind;
        float bank;
    };
    struct SCase {
        const char* what;
        bool oven;
        int target;
        SArrow targetArrow;
        SArrow currentArrow;
    } const cases[] = {
        {"stove, off target", false, 3, {&CStoveKnob::m_targetArrowFx, kBank, 1.5707964f - 3 * step},
         {&CStoveKnob::m_currentArrowFx, kKnob, 0}},
        {"stove, on target", false, 1, {&CStoveKnob::m_targetArrowHitFx, kBank, 1.5707964f - step},
         {&CStoveKnob::m_currentArrowHitFx, kKnob, 0}},
        {"oven, off target", true, 3, {&CStoveKnob::m_targetArrowFx, kStart, 0},
         {&CStoveKnob::m_currentArrowFx, kBank, 2 * step}},
        {"oven, on target", true, 1, {&CStoveKnob::m_targetArrowHitFx, kStart, 0},
         {&CStoveKnob::m_currentArrowHitFx, kStart, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        knob = newKnob(5);
        knob->m_IsTargetUp = c.oven;
        String error;
        CStrList warnings;
        ASSERT_TRUE(knob->setup(error, warnings)) << static_cast<const char*>(error);
        knob->SetTargetNotch(c.target);
        // The case before left the remote at 0.3. Without going back to 0 the grab would take 0.3
        // as its reference, and the frame at 0.3 would not move the knob.
        roll(0.0f);
        poll();
        grab();
        frame(0.3f);
        ASSERT_EQ(knob->GetCurrentNotch(), 1);
        for (const SArrow& a : {c.targetArrow, c.currentArrow}) {
            const int handle = knob->*a.handle;
            ASSERT_TRUE(running(handle));
            const CEulerAngles angles = a.kind == kKnob ? knob->orient : CEulerAngles(0.0f, 0.0f, a.bank);
            // An effect started fresh, turned as the arrow should be.
            const int reference = gFx.startEffect("ui_arrow_move.vxa", 0, true);
            if (a.kind != kStart) {
                gFx.setEffectOrientation(reference, angles);
            }
            const CEffectInstance* const shown = gVortexa->getInstance(handle);
            const CMatrix& expected = gVortexa->getInstance(reference)->orientation;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(shown->orientation.getColumn(i), expected.getColumn(i)) << i;
            }
            const auto* const variable =
                static_cast<const COrientCodeInput*>(shown->effect->getVariableFromName("KnobMovingOrient"));
            const CEulerAngles value = shown->getCodeInputValue(variable);
            const CEulerAngles want = a.kind == kStart ? CEulerAngles(0.0f, 0.0f, 0.0f) : angles;
            EXPECT_EQ(value.pitch, want.pitch);
            EXPECT_EQ(value.heading, want.heading);
            EXPECT_EQ(value.bank, want.bank);
            gFx.killEffect(reference);
        }
        // Lets go of this case's knob, which ends its arrows, before the next case grabs another
        // one for the same player.
        release();
    }
}

// The first grab ends at notch 0 with target 1, so the event says it is not correct and no release
// effect starts. The second is turned to notch 1 first. The event carries the player, the knob and
// the notch, and the cursor is hidden and shown again for the same player.
TEST_F(KnobTest, ReleasingRaisesTheEventAndOnTargetStartsTheReleaseEffect)
{
    String error;
    CStrList warnings;
    ASSERT_TRUE(knob->setup(error, warnings)) << static_cast<const char*>(error);
    Heard<CKnobReleaseEvent> heard;
    knob->SetTargetNotch(1);
    grab(1);
    release(1);
    ASSERT_EQ(heard.count(), 1);
    EXPECT_EQ(heard.events[0].Player, 1);
    EXPECT_EQ(heard.events[0].Burner, knob);
    EXPECT_EQ(heard.events[0].Notch, 0);
    EXPECT_FALSE(heard.events[0].Correct);
    EXPECT_EQ(knob->m_releaseFx, 0);
    EXPECT_EQ(sMovieCalls, (std::vector<std::string>{"cursor1 hand_mc.IV_HideCursor", "cursor1 hand_mc.IV_ShowCursor"}));
    EXPECT_TRUE(interact->m_players[1].m_isReticleUnlocked);

    grab(0);
    frame(0.3f);
    ASSERT_EQ(knob->GetCurrentNotch(), 1);
    EXPECT_TRUE(running(knob->m_currentArrowHitFx));
    release(0);
    ASSERT_EQ(heard.count(), 2);
    EXPECT_TRUE(heard.events[1].Correct);
    EXPECT_EQ(heard.events[1].Notch, 1);
    EXPECT_TRUE(running(knob->m_releaseFx));
    EXPECT_FALSE(running(knob->m_currentArrowHitFx)) << "the arrows go with the grab";

    // Another actor's grab end is not the knob's.
    cActorGrabEndEvent other;
    other.m_player = 0;
    bus->TriggerEvent(other);
    EXPECT_EQ(heard.count(), 2);
}

// The target stays at its default of -1. The knob still turns, 0.6 giving notch 2 and 0.9 one
// more, but with no target there is nothing to be too hot, too cold or pointed at.
TEST_F(KnobTest, WithoutATargetNothingShowsEvenWhileHeld)
{
    String error;
    CStrList warnings;
    ASSERT_TRUE(knob->setup(error, warnings)) << static_cast<const char*>(error);
    grab();
    frame(0.6f);
    frame(0.9f);
    EXPECT_EQ(knob->GetCurrentNotch(), 3);
    for (int handle : {knob->m_tooHotFx, knob->m_tooColdFx, knob->m_hitTargetFx, knob->m_targetArrowFx,
                       knob->m_currentArrowFx, knob->m_targetArrowHitFx, knob->m_currentArrowHitFx}) {
        EXPECT_EQ(handle, 0);
    }
}

// setHover() holds for one process() call, so it has to be repeated each frame. While it is, the
// same effect goes on under the same handle; the first frame without it stops the effect.
TEST_F(KnobTest, HoverShowsItsEffectForTheFramesThePointerRests)
{
    String error;
    CStrList warnings;
    ASSERT_TRUE(knob->setup(error, warnings));
    knob->setHover();
    knob->process(1.0f / 60.0f);
    const int hover = knob->m_hoverFx;
    EXPECT_TRUE(running(hover));
    knob->setHover();
    knob->process(1.0f / 60.0f);
    EXPECT_EQ(knob->m_hoverFx, hover);
    knob->process(1.0f / 60.0f);
    EXPECT_FALSE(running(hover));
}

TEST_F(KnobTest, ADeletedKnobLeavesNoEffectRunning)
{
    String error;
    CStrList warnings;
    ASSERT_TRUE(knob->setup(error, warnings)) << static_cast<const char*>(error);
    knob->SetTargetNotch(3);
    grab();
    knob->setHover();
    frame(0.0f);
    // Starts the release effect even though notch 1 is not the target 3, and without ending the
    // grab, so the arrows are still running. That way five effects are alive when the knob is
    // deleted.
    knob->SetCurrentNotch(1);
    const std::vector<int> handles = {knob->m_tooColdFx, knob->m_targetArrowFx, knob->m_currentArrowFx,
                                      knob->m_hoverFx, knob->m_releaseFx};
    for (int handle : handles) {
        ASSERT_TRUE(running(handle));
    }
    // The list holds just this knob. It is emptied before the delete so that TearDown does not
    // delete the knob again.
    knobs.clear();
    delete knob;
    knob = nullptr;
    for (int handle : handles) {
        EXPECT_FALSE(gVortexa->isEffectActive(handle));
    }
}

TEST_F(KnobTest, SetUpNeedsANotchAndEveryEffect)
{
    String error;
    CStrList warnings;
    CStoveKnob* const none = newKnob(0);
    // No notches means nothing to divide the turn into, so setup() fails and its error names the
    // knob.
    EXPECT_FALSE(none->setup(error, warnings));
    EXPECT_NE(std::string(static_cast<const char*>(error)).find("burner"), std::string::npos)
        << static_cast<const char*>(error);

    knob->hitTargetFXName = "missing.vxa";
    EXPECT_FALSE(knob->setup(error, warnings));
    knob->hitTargetFXName = "";
    EXPECT_TRUE(knob->setup(error, warnings)) << "an empty name is not cached";
    std::filesystem::remove(folder.disc() + "/fx/turningKnob_active.vxb");
    // The setup() that just succeeded had loaded this effect. The effect system is restarted so
    // that the next setup() has to look for the file that is now gone.
    CVortexa::ClearSDM();
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    EXPECT_FALSE(knob->setup(error, warnings)) << "the fixed effects too";
}

TEST_F(KnobTest, ScriptFunctionsReachTheKnobAndRefuseANullOne)
{
    Heard<CKnobReleaseEvent> heard;
    // Offsets into a frame are in bytes. A function without a result has the object at 0 and its
    // first argument at 4. One with a result has the result at 0 and the object at 4, as in the
    // second frame below.
    u32 frame[3] = {};
    setFrameWord(frame, 0, toAddress32(knob));
    setFrameInt(frame, 4, 4);
    EXPECT_EQ(station_test::callNative("void CStoveKnob::SetTargetNotch{@CStoveKnob}(int)", frame), "");
    EXPECT_EQ(knob->GetTargetNotch(), 4);
    setFrameInt(frame, 4, 9);
    // Besides setting the notch, this raises the release event without any grab. The knob has five
    // notches, yet 9 is kept as given; it differs from the target 4, so the event is not correct.
    EXPECT_EQ(station_test::callNative("void CStoveKnob::SetCurrentNotch{@CStoveKnob}(int)", frame), "");
    EXPECT_EQ(knob->GetCurrentNotch(), 9) << "not clamped";
    ASSERT_EQ(heard.count(), 1);
    EXPECT_FALSE(heard.events[0].Correct);

    u32 result[2] = {};
    setFrameWord(result, 4, toAddress32(knob));
    EXPECT_EQ(station_test::callNative("int CStoveKnob::GetCurrentNotch{@CStoveKnob}()", result), "");
    EXPECT_EQ(frameInt(result, 0), 9);
    EXPECT_EQ(station_test::callNative("int CStoveKnob::GetTargetNotch{@CStoveKnob}()", result), "");
    EXPECT_EQ(frameInt(result, 0), 4);
    EXPECT_EQ(station_test::callNative("float CStoveKnob::getRotationAmount{@CStoveKnob}()", result), "");
    EXPECT_EQ(frameFloat(result, 0), 0.0f);

    // All zero, so the object is null in either layout and the one frame serves both calls.
    u32 null[3] = {};
    EXPECT_EQ(station_test::callNative("int CStoveKnob::GetTargetNotch{@CStoveKnob}()", null),
              "CStoveKnob::GetTargetNotch - called on NULL object");
    EXPECT_EQ(station_test::callNative("void CStoveKnob::SetCurrentNotch{@CStoveKnob}(int)", null),
              "CStoveKnob::SetCurrentNotch - called on NULL object");
}

// A knob the pointer ray meets by its box.
class CTestKnob : public CStoveKnob {
public:
    // Tests the ray against the bounding box alone, so the knob can be hit without a model or
    // collision parts.
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
};

// Runs the manager's own path from pointer to knob: a view, a chef as player 0's hero, and a group
// with one knob straight ahead, its box reaching from z 9 to 11. Update() finds the knob and marks
// it hovered, and the knob's process() clears the mark.
TEST_F(KnobTest, TheInteractManagerHoversTheKnobUnderThePointer)
{
    CDARirovedev::initClass(gActorClassRegistry);
    initScratchMemory();
    game->m_screenManager = new cScreenManager;
    CGame::SetNumPlayers(1);
    cGameViewQV view;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    view.focalLength = 18.0f;
    view.zoomMethod = eZoomHorizontal;
    gGameViewList[0] = &view;
    CDARirovedev chef;
    chef.setLocalPlayerIndex(0);
    chef.gameView = &view;
    gHeroList[0].SetHeroCharacter(&chef);
    CTestKnob target;
    target.warpToEulerAngles(CVector(0.0f, 0.0f, 10.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    target.setBoundingBox(CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f)));
    target.flags |= kActorFlagCollidable;
    CActorGroup grabbable;
    grabbable.add(&target);
    interact->m_players[0].m_grabbableGroup = &grabbable;
    // The pointer at the screen's centre.
    gController[0].pointerOn = true;
    gController[0].pointerValid[0] = gController[0].pointerValid[1] = gController[0].pointerValid[2] = 1;
    gController[0].axis[kAxisPointerX] = 0.0f;
    gController[0].axis[kAxisPointerY] = 0.0f;

    interact->Update(0.1f);
    EXPECT_EQ(interact->GetPlayerAimTarget(0), &target);
    EXPECT_TRUE(target.m_hovered);
    target.process(0.1f);
    EXPECT_FALSE(target.m_hovered) << "for one frame";

    // The manager, the hero list and the view list are left pointing at locals of this test. They
    // are cleared here, before those locals are destroyed and before TearDown runs.
    interact->m_players[0].m_grabbableGroup = nullptr;
    gHeroList[0].SetHeroCharacter(nullptr);
    gGameViewList[0] = nullptr;
    delete game->m_screenManager;
    game->m_screenManager = nullptr;
    killScratchMemory();
}

}  // namespace
