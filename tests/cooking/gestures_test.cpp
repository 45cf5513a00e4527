// Gesture recognition end to end: synthesised remote motion played through the controller stand-in
// and the platform's poll into the gesture manager, and the events the states raise.
#include "cooking/gestures/gesture_tracker.h"
#include "platform/input/controller.h"
#include "script/tweaks/global_var_table.h"
#include "tests/cooking/gesture_test_support.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

namespace {

using gesture_test::GestureTest;
using gesture_test::Heard;
using gesture_test::SampleClock;
using motion::MotionSample;
using motion::MotionWriter;
using motion::restingSample;

// Four samples at 240 a second fit in one 60 Hz frame: framesOf gives floor(3 * 60 / 240) + 1 = 1,
// so play polls once. That poll has to hand over all four, each with a quarter of the frame's 1/60
// s.
TEST_F(GestureTest, SamplesOfAFrameArriveOldestFirstWithTheirShareOfTheFrameTime)
{
    SampleClock clock;
    Heard<cWiiRemoteStatusEvent> raw;
    enable(eGestureRawData, 0);
    MotionWriter motion(240.0f);
    // The values rise by 0.1 from sample to sample, so each event's m_acc.x tells its place in the
    // frame, and a newest-first delivery would fail at i = 0.
    motion.axisValues(0, {0.1f, 0.2f, 0.3f, 0.4f});
    play(motion, true, 60.0f);

    ASSERT_EQ(4, raw.count());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, raw.events[i].m_player);
        EXPECT_FLOAT_EQ(1.0f / 240.0f, raw.events[i].m_dt);
        EXPECT_FLOAT_EQ(0.1f * (i + 1), raw.events[i].m_acc.x);
    }
    // The stand-in derives magnitudes and changes from the previous sample; the MotionPlus stays out.
    EXPECT_FLOAT_EQ(sqrtf(0.16f + 1.0f), raw.events[3].m_accMag);
    // The change is taken from the sample before it, 0.3 to 0.4. The 1.0 in the magnitude above is
    // the resting gravity on another axis, which axisValues leaves in place.
    EXPECT_NEAR(0.1f, raw.events[3].m_accDT, 1e-6f);
    EXPECT_EQ(CVector(0.0f, 0.0f, 0.0f), raw.events[3].m_mpls);
}

// Four ways a sample can be unusable: one with an error code and three with a format other than
// the one the gestures need. The motion itself would set off both the shake detector and the shake
// gesture, so the zeros below come from the samples being refused.
TEST_F(GestureTest, InvalidSamplesChangeNothingNotEvenTheShakeTimers)
{
    struct Case {
        s8 error;
        int format;
    };
    const Case cases[] = {{-1, -1}, {0, WPAD_FMT_CORE}, {0, WPAD_FMT_FREESTYLE}, {0, WPAD_FMT_CLASSIC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "error " << int(c.error) << " format " << c.format);
        // Each case gets a manager of its own, so no timer or state is carried over from the case
        // before. The gestures are switched on directly at its tracker, not through the event bus.
        cGestureManagerQV fresh;
        game->m_gestureManager = &fresh;
        fresh.GetTracker(0).TrackGesture(eGestureRawData, true);
        fresh.GetTracker(0).TrackGesture(eGestureShake, true);
        Heard<cWiiRemoteStatusEvent> raw;
        Heard<cShakeGestureEvent> shakes;
        MotionWriter motion;
        for (int i = 0; i < 40; ++i) {
            motion.add(restingSample({0.0f, 0.0f, i % 2 == 0 ? 3.0f : -3.0f}));
        }
        // Sixteen samples of this shake are enough for a shake event when they are valid, as
        // ShakeNeedsMoreThanItsCountOfRisingSamples shows.
        motion.shake(16, 2.5f, 2.4f);
        // Marking the last count() samples marks the whole motion, so no valid sample slips in at
        // the start.
        motion.markLast(motion.count(), c.error, c.format);
        play(motion);
        EXPECT_EQ(0, raw.count());
        EXPECT_EQ(0, shakes.count());
        EXPECT_FALSE(fresh.GetRemoteShake(0).m_shaking);
        EXPECT_EQ(0.0f, fresh.GetRemoteShake(0).m_shakeTimer);
        // The fixture's manager must be back before fresh goes out of scope, or the game would be
        // left pointing at a destroyed object.
        game->m_gestureManager = manager;
    }
}

// The flip state's timer shows whether the tracker was reset: a jolt flips only 0.1 s after it.
TEST_F(GestureTest, PauseAndPlusSkipSamplesWhileBlockingScreensResetTheTracker)
{
    // There are two kinds of blocking to tell apart. If samples are skipped, the flip timer keeps
    // its value and a quick jolt afterwards still flips; if the tracker is reset, the timer starts
    // again and the same jolt comes too early.
    Heard<cFlipGestureEvent> flips;
    enable(eGestureFlip, 0);
    MotionWriter settle;
    // A rest of 0.3 s takes the flip timer well past its 0.1 s, so the next jolt counts unless
    // something resets the state.
    settle.rest(0.3f);
    play(settle);

    MotionWriter jolts;
    jolts.flips(3, 0.05f);
    MotionWriter oneJolt;
    // This jolt comes 0.01 s after play begins. That is too short to run up a restarted timer,
    // which makes it the probe for a reset.
    oneJolt.flips(1, 0.01f);

    game->m_paused = true;
    play(jolts);
    EXPECT_EQ(0, flips.count());
    game->m_paused = false;
    // A jolt changes the acceleration twice, out and back: two flips.
    play(oneJolt);
    EXPECT_EQ(2, flips.count()) << "the pause neither updated nor reset the tracker";

    // The + is held on remote 1 while the motion comes from remote 0, so this also shows that one
    // player's button holds up another player's gestures.
    sdk::pad::remote(1).connected = true;
    sdk::pad::remote(1).deviceType = WPAD_DEV_CORE;
    sdk::pad::remote(1).buttons = WPAD_BUTTON_PLUS;
    // Remote 1 is read after remote 0's samples of the same poll: its + counts from the next one.
    MotionWriter still;
    // A rest this short fills a single poll, enough for remote 1's buttons to be read. It is
    // played again after the release, so that oneJolt is not skipped because of the old button
    // state.
    still.rest(0.005f);
    play(still);
    play(jolts);
    EXPECT_EQ(2, flips.count());
    sdk::pad::remote(1).buttons = 0;
    play(still);
    play(oneJolt);
    EXPECT_EQ(4, flips.count()) << "+ held neither updated nor reset the tracker";

    CWiiHomeMenu::mShowing = true;
    play(jolts);
    EXPECT_EQ(4, flips.count());
    CWiiHomeMenu::mShowing = false;
    play(oneJolt);
    EXPECT_EQ(4, flips.count()) << "the menu reset the flip's timer on every sample";
    // The reset clears the timer but leaves the gesture switched on, so no new enable is needed:
    // after another 0.3 s of rest the same jolt gives its two flips, 4 + 2 = 6.
    EXPECT_TRUE(manager->GetTracker(0).GetState(eGestureFlip)->IsEnabled());
    play(settle);
    play(oneJolt);
    EXPECT_EQ(6, flips.count());

    // A global modal screen that blocks updates: samples are dropped and the tracker reset.
    struct cBlockingScreen : public iScreen {
        const cHashedString<5>& vGetID() const override { return m_id; }
        void vCacheTextures() override {}
        void vUpdateScreen(float) override {}
        void vRenderScreen() override {}
        void vSetActive(bool) override {}
        bool vBlocksUpdatesAsGlobalModal() const override { return true; }
        cHashedString<5> m_id{"blockingScreen"};
    };
    game->m_screenManager = new cScreenManager;
    cBlockingScreen* const blocking = new cBlockingScreen;
    ASSERT_TRUE(game->m_screenManager->RegisterScreen(blocking));
    game->m_screenManager->PushScreen(blocking->m_id, true, cScreenManager::kGlobalStack);
    // This rules out the pause as the cause. A paused game would leave the timer alone, and the
    // jolt after the screen is removed would then flip.
    ASSERT_FALSE(game->m_screenManager->ShouldPauseGame()) << "one screen blocks without pausing";
    play(jolts);
    EXPECT_EQ(6, flips.count());
    // The screen must be off the stack before the probe is played, or the missing flips could come
    // from dropped samples instead of a restarted timer.
    game->m_screenManager->RemoveScreenFromStack(blocking->m_id, true, cScreenManager::kGlobalStack);
    play(oneJolt);
    EXPECT_EQ(6, flips.count()) << "the blocking screen reset the flip's timer";
    delete game->m_screenManager;
    game->m_screenManager = nullptr;
}

TEST_F(GestureTest, EnablingTwiceKeepsTheStateAndOnlyControllersZeroToThreeSwitch)
{
    Heard<cFlipGestureEvent> flips;
    enable(eGestureFlip, 0);
    MotionWriter settle;
    settle.rest(0.3f);
    play(settle);
    // The timer stands at about 0.3 s here. Had this enable restarted it, the jolt 0.01 s later
    // would fall inside the first 0.1 s and give no flips.
    enable(eGestureFlip, 0);
    MotionWriter oneJolt;
    oneJolt.flips(1, 0.01f);
    play(oneJolt);
    EXPECT_EQ(2, flips.count()) << "a second enable restarted the flip's timer";

    enable(eGestureFlip, 0, false);
    play(oneJolt);
    EXPECT_EQ(2, flips.count());

    // Controllers 4 and -1 lie just outside the four trackers, eGestureCount and -1 just outside
    // the gestures. All four requests have to be ignored without touching a tracker, which the
    // loop checks for the chop state.
    enable(eGestureChop, 4);
    enable(eGestureChop, -1);
    enable(eGestureCount, 0);
    enable(-1, 0);
    for (int controller = 0; controller < 4; ++controller) {
        EXPECT_FALSE(manager->GetTracker(controller).GetState(eGestureChop)->IsEnabled());
    }
    // Controller 3 is the last valid index, so the upper bound is checked from both sides.
    enable(eGestureChop, 3);
    EXPECT_TRUE(manager->GetTracker(3).GetState(eGestureChop)->IsEnabled());
}

// No gesture is enabled here: the manager's shake detection runs on the samples whether or not a
// gesture is being tracked.
TEST_F(GestureTest, ShakingStartsAtTheSecondFastTurnAndTheNunchuksEndsWithoutOne)
{
    MotionWriter shaking;
    shaking.rest(0.5f);
    for (int i = 0; i < 20; ++i) {
        // The sign changes on every sample, so each one is a fast turn. The remote moves along z
        // and the nunchuk along x, so that both detectors have motion of their own to work on.
        MotionSample sample = restingSample({0.0f, 0.0f, i % 2 == 0 ? 2.0f : -2.0f});
        sample.nunchukAcc = {i % 2 == 0 ? 2.0f : -2.0f, 0.0f, 0.0f};
        shaking.add(sample);
    }
    play(shaking);
    EXPECT_TRUE(manager->GetRemoteShake(0).m_shaking);
    EXPECT_TRUE(manager->GetNunchukShake(0).m_shaking);

    MotionWriter still;
    still.rest(0.3f);
    // From here the remote reports no nunchuk, and the input is written without one to match. The
    // nunchuk's shake and its last direction must be cleared by the very first poll, not by
    // running out of time.
    sdk::pad::remote(0).deviceType = WPAD_DEV_CORE;
    load(still, false);
    poll(1);
    EXPECT_FALSE(manager->GetNunchukShake(0).m_shaking);
    EXPECT_EQ(CVector(0.0f, 0.0f, 0.0f), manager->GetNunchukShake(0).m_lastDirection);
    // With these polls the rest of 0.3 s has been played out, which is longer than the quarter
    // second the remote's shake lasts after its last turn.
    poll(20);
    EXPECT_FALSE(manager->GetRemoteShake(0).m_shaking) << "shaking ends a quarter second after the last turn";
}

TEST_F(GestureTest, ChopsComeAfterTheFirstSecondAtLeastATenthApart)
{
    SampleClock clock;
    Heard<cChopGestureEvent> chops(&clock);
    // The clock counts through raw-data events, so this gesture has to be on as well; without it
    // every chop would be stamped with time 0 and the spacing checks would fail.
    enable(eGestureRawData, 0);
    enable(eGestureChop, 0);
    MotionWriter firstSecond;
    // Four chops a quarter second apart take up exactly the first second. The same chops are
    // reported once the window is full, as the next motion shows.
    firstSecond.chops(4, 0.25f);
    play(firstSecond);
    EXPECT_EQ(0, chops.count()) << "the onset window fills during the first second";

    MotionWriter motion;
    motion.rest(1.0f);
    motion.chops(8, 0.25f);
    play(motion);
    ASSERT_EQ(8, chops.count());
    for (int i = 1; i < chops.count(); ++i) {
        EXPECT_GE(chops.times[i] - chops.times[i - 1], 0.1f);
        EXPECT_EQ(0, chops.events[i].m_player);
    }

    // Chops closer together than the sensitivity: one report per tenth of a second at most.
    MotionWriter quick;
    // Forty chops 0.03 s apart last 1.2 s. With at least 0.1 s between reports that leaves room
    // for 12 gaps, so at most 13 reports.
    quick.chops(40, 0.03f);
    const int before = chops.count();
    play(quick);
    const int quickChops = chops.count() - before;
    EXPECT_GT(quickChops, 0);
    EXPECT_LE(quickChops, 13);
    // The loop starts at the second of the quick chops, so it compares them with one another and
    // not with the last of the slower motion.
    for (int i = before + 1; i < chops.count(); ++i) {
        EXPECT_GE(chops.times[i] - chops.times[i - 1], 0.1f);
    }
}

// How many stir events of the last half of the motion reported stirring.
int stirringAtTheEnd(const Heard<cStirGestureEvent>& stirs)
{
    int stirring = 0;
    // The first half is left out because the state needs some crossings before it can report
    // stirring. For an odd count the middle event belongs to the checked half: with 5 events the
    // indices 2 to 4 are read, which matches 5 - 5 / 2 = 3 at the caller.
    for (int i = stirs.count() / 2; i < stirs.count(); ++i) {
        stirring += stirs.events[i].m_isStirring ? 1 : 0;
    }
    return stirring;
}

// The stir period is 0.5 s and the window 0.1 s to either side, so crossings from 0.4 s to 0.6 s
// count. The cases at 0.42 and 0.58 lie just inside, those at 0.3 and 0.7 outside.
TEST_F(GestureTest, StirNeedsCrossingsAtTheStirPeriodFaceUp)
{
    struct Case {
        float crossing;
        bool faceUp;
        bool stirs;
    };
    const Case cases[] = {
        {0.42f, true, true}, {0.5f, true, true}, {0.58f, true, true},
        {0.3f, true, false}, {0.7f, true, false}, {0.5f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crossing " << c.crossing << (c.faceUp ? " face up" : " upside down"));
        // Enabling a gesture that is already on keeps its state, so it is switched off first to
        // give each case a fresh start.
        enable(eGestureStir, 0, false);
        enable(eGestureStir, 0);
        Heard<cStirGestureEvent> stirs;
        MotionWriter motion;
        motion.stir(4.0f, c.crossing, c.faceUp);
        play(motion);
        ASSERT_EQ(motion.count(), stirs.count()) << "one stir event per sample";
        const int stirring = stirringAtTheEnd(stirs);
        if (c.stirs) {
            EXPECT_EQ(stirs.count() - stirs.count() / 2, stirring);
        } else {
            EXPECT_EQ(0, stirring);
        }
        // Held upside down, both axes still cross in time and their states are true; it is the
        // orientation alone that denies the stirring. With the wrong crossing time the two are not
        // both true.
        EXPECT_EQ(c.stirs || !c.faceUp, stirs.events.back().m_xState && stirs.events.back().m_yState);
    }
}

// With a period and window whose sums are exact in binary, crossings at exactly the window's edges
// count, one sample beyond them do not.
TEST_F(GestureTest, StirWindowEdgesCountAndTheTweaksApplyAtOnce)
{
    InitGestureTweaks();
    CGlobalVariable* const window = gGVars->findMember("Gestures", "Stir: Flip Window");
    ASSERT_NE(nullptr, window);
    // The pointer leads to the value the stir state reads, so writing through it takes effect
    // without a new enable. It is put back at the end because the variable outlives the test.
    float* const windowValue = static_cast<float*>(window->address);
    EXPECT_FLOAT_EQ(0.1f, *windowValue);
    *windowValue = 0.125f;
    struct Case {
        int samples;
        bool stirs;
    };
    // At 256 samples a second: 0.375 s and 0.625 s are the edges.
    const Case cases[] = {{96, true}, {160, true}, {95, false}, {161, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples between crossings");
        enable(eGestureStir, 0, false);
        enable(eGestureStir, 0);
        Heard<cStirGestureEvent> stirs;
        // At 256 samples a second played at 64 frames, each frame holds four samples of exactly
        // 1/256 s. Sums of these carry no rounding, so 96 samples are exactly 0.5 - 0.125 = 0.375
        // s and 95 samples fall short of it.
        MotionWriter motion(256.0f);
        motion.stir(4.0f, c.samples / 256.0f);
        play(motion, true, 64.0f);
        EXPECT_EQ(c.stirs, stirs.events.back().m_isStirring);
    }
    *windowValue = 0.1f;
}

TEST_F(GestureTest, SwingsFireOnlyInTheirOrder)
{
    struct Case {
        const char* name;
        int gesture;
        int axis;
        std::vector<float> values;
        int expected;
    };
    const Case cases[] = {
        {"skillet flip", eGestureSkilletFlip, 1, {-0.8f, 0.8f}, 1},
        {"skillet flip against scoop order", eGestureSkilletFlip, 1, {0.8f, -0.8f}, 0},
        {"skillet flip within one sample", eGestureSkilletFlip, 1, {0.8f, 0.8f}, 0},
        {"scoop", eGestureScoop, 1, {0.8f, -0.8f}, 1},
        {"scoop against skillet order", eGestureScoop, 1, {-0.8f, 0.8f}, 0},
        {"peel at its threshold does not arm", eGesturePeel, 1, {0.5f, -0.6f}, 0},
        {"peel armed, back to its threshold", eGesturePeel, 1, {0.6f, -0.5f}, 0},
        {"peel armed, past its threshold", eGesturePeel, 1, {0.6f, -0.5f, -0.51f}, 1},
        {"mash at rest face down", eGestureMash, 2, {-1.0f, -1.0f, -1.0f}, 0},
        {"mash at rest face up", eGestureMash, 2, {1.0f, 1.0f, 1.0f}, 0},
        {"mash", eGestureMash, 2, {-0.5f, -1.5f}, 1},
        {"saw", eGestureSaw, 2, {0.5f, -1.0f}, 1},
        {"saw twice", eGestureSaw, 2, {0.5f, -1.0f, 0.5f, -1.0f}, 2},
    };
    Heard<cSkilletFlipGestureEvent> skillets;
    Heard<cScoopGestureEvent> scoops;
    Heard<cPeelGestureEvent> peels;
    Heard<cMashGestureEvent> mashes;
    Heard<cSawGestureEvent> saws;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count runs over all five event classes, so an event of the wrong class would also
        // show up in a case that expects none.
        const int before = skillets.count() + scoops.count() + peels.count() + mashes.count() + saws.count();
        enable(c.gesture, 0);
        MotionWriter motion;
        motion.axisValues(c.axis, c.values);
        play(motion);
        // Switched off again, so that the next case's motion is seen by its own gesture alone;
        // several of them watch the same axis.
        enable(c.gesture, 0, false);
        const int after = skillets.count() + scoops.count() + peels.count() + mashes.count() + saws.count();
        EXPECT_EQ(c.expected, after - before);
    }
    // The sums above do not tell which class an event had. These totals do, for the three gestures
    // with a single firing case each.
    EXPECT_EQ(1, skillets.count());
    EXPECT_EQ(1, scoops.count());
    EXPECT_EQ(1, peels.count());
}

TEST_F(GestureTest, FlipFollowsNunchukJoltsAfterItsFirstTenthOfASecond)
{
    Heard<cFlipGestureEvent> flips;
    enable(eGestureFlip, 0);
    MotionWriter motion;
    // These two jolts use up the first 0.1 s, before flips are allowed. The next three are the
    // ones that count, 3 * 2 = 6, and the last two have a strength of just 0.2.
    motion.flips(2, 0.05f, 1.0f);
    motion.flips(3, 0.1f, 1.0f);
    motion.flips(2, 0.1f, 0.2f);
    play(motion);
    // Every jolt changes the acceleration twice, out and back.
    EXPECT_EQ(6, flips.count()) << "not the jolts in the first 0.1 s, nor the weak ones";
}

TEST_F(GestureTest, SeasonNeedsRemoteMovementAboveItsThreshold)
{
    InitGestureTweaks();
    float* const threshold =
        static_cast<float*>(gGVars->findMember("Gestures", "Season: Remote Shake Thresh")->address);
    EXPECT_FLOAT_EQ(0.2f, *threshold);
    // A threshold the stand-in's changes can meet exactly.
    *threshold = 0.25f;
    Heard<cSeasonGestureEvent> seasons;
    MotionWriter settle;
    // Played before the gesture is switched on, so the first sample the state sees already follows
    // a resting one.
    settle.rest(0.1f);
    play(settle);
    enable(eGestureSeason, 0);
    MotionWriter motion;
    motion.rest(0.6f);
    // From rest the changes are 0.25, 0, 0.5, 0 and 0.25. The comparison is strict, so one event
    // is expected.
    motion.axisValues(0, {0.25f, 0.25f, 0.75f, 0.75f, 0.5f});
    play(motion);
    EXPECT_EQ(1, seasons.count()) << "only the change of 0.5; those of exactly 0.25 raise nothing";
    *threshold = 0.2f;

    // Shakes of the remote after the detector's window has filled fall on the sample that moved.
    MotionWriter shakes;
    shakes.rest(2.0f);
    shakes.shake(4, 5.0f, 1.0f);
    play(shakes);
    ASSERT_GT(seasons.count(), 1);
    bool shookRemote = false;
    for (const cSeasonGestureEvent& event : seasons.events) {
        shookRemote = shookRemote || event.m_shookRemote;
        // The nunchuk is at rest in both motions, so no event may name it, including the one from
        // the first motion.
        EXPECT_FALSE(event.m_shookNunchuk);
    }
    EXPECT_TRUE(shookRemote);
}

TEST_F(GestureTest, RotateAndUtensilPositionFollowTheStick)
{
    Heard<cRotateGestureEvent> rotates;
    Heard<cPositionUtensilEvent> positions;
    enable(eGestureRotate, 0);
    enable(eGesturePositionUtensil, 0);
    MotionWriter motion;
    motion.rest(0.05f);
    motion.stickPush(0.95f, 0.0f, 0.05f);
    motion.stickPush(0.6f, 0.6f, 0.05f);
    motion.stickPush(0.95f, 0.0f, 0.05f);
    motion.stickPush(0.0f, 0.0f, 0.05f);
    motion.stickPush(-0.7f, -0.7f, 0.05f);
    play(motion);

    // Four of the five pushes are off centre and give ten samples each. The push to (0, 0) and the
    // opening rest add nothing.
    EXPECT_EQ(40, rotates.count()) << "every sample with the stick pushed, none at rest";
    for (const cRotateGestureEvent& event : rotates.events) {
        EXPECT_EQ(1, event.m_direction);
    }
    const int expected[] = {5, 0, 5, 0, 7};
    // Positions are reported when they change, not on every sample. The push to (0.6, 0.6) has a
    // length of about 0.85 and still gives position 0, like the released stick, although it does
    // raise rotate events.
    ASSERT_EQ(5, positions.count());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[i], positions.events[i].m_position);
    }
}

TEST_F(GestureTest, ShakeNeedsMoreThanItsCountOfRisingSamples)
{
    Heard<cShakeGestureEvent> shakes;
    enable(eGestureShake, 0);
    MotionWriter motion;
    motion.rest(0.1f);
    // Fifteen samples are one short of what the gesture needs; the sixteen below are the smallest
    // shake that counts.
    motion.shake(15, 2.5f, 2.4f);
    motion.rest(0.1f);
    play(motion);
    EXPECT_EQ(0, shakes.count());

    // Off and on again, so that the samples counted so far cannot help the next shake.
    enable(eGestureShake, 0, false);
    enable(eGestureShake, 0);
    MotionWriter strong;
    strong.rest(0.1f);
    strong.shake(16, 2.5f, 2.4f);
    strong.rest(0.1f);
    strong.shake(16, 3.5f, 1.0f);
    strong.rest(0.1f);
    strong.shake(16, 2.0f, 1.0f);
    play(strong);
    ASSERT_EQ(3, shakes.count());
    // The three shakes differ in their peak, which chooses the strength: 2.5 gives 1, 3.5 gives 2
    // and 2.0 gives 0. The raw strength is the peak itself.
    EXPECT_EQ(1, shakes.events[0].m_strength);
    EXPECT_FLOAT_EQ(2.5f, shakes.events[0].m_rawStrength);
    EXPECT_EQ(0, shakes.events[0].m_player);
    EXPECT_EQ(2, shakes.events[1].m_strength);
    EXPECT_EQ(0, shakes.events[2].m_strength);
}

TEST_F(GestureTest, EggCrackNeedsAJoltAgainstGravityThenOneAlongItWithinATenth)
{
    // Egg cracks are reported with the shake event class. The shake gesture stays off in this
    // test, so every event heard here is a crack.
    Heard<cShakeGestureEvent> cracks;
    enable(eGestureEggCrack, 0);
    MotionWriter motion;
    motion.rest(0.6f);
    motion.eggCrack(0.05f);
    play(motion);
    ASSERT_EQ(1, cracks.count());
    EXPECT_EQ(0, cracks.events[0].m_strength);
    EXPECT_GT(cracks.events[0].m_rawStrength, 0.0f);

    MotionWriter misses;
    misses.rest(0.6f);
    // The first miss leaves out the jolt against gravity; the second has both jolts, but 0.15 s
    // apart where 0.1 s is allowed. The rests of 0.6 s keep each attempt clear of the half second
    // that follows a crack.
    misses.eggCrack(0.0f, false);
    misses.rest(0.6f);
    misses.eggCrack(0.15f);
    play(misses);
    EXPECT_EQ(1, cracks.count()) << "a jolt along gravity alone, or too late after the one against it";

    MotionWriter twice;
    twice.rest(0.6f);
    twice.eggCrack(0.05f);
    // The second crack has the right form but begins 0.2 s after the first, so just one is added
    // to the count.
    twice.rest(0.2f);
    twice.eggCrack(0.05f);
    play(twice);
    EXPECT_EQ(2, cracks.count()) << "nothing counts in the half second after a crack";
}

TEST_F(GestureTest, OnlyTheEnabledControllerReports)
{
    Heard<cSawGestureEvent> saws;
    enable(eGestureSaw, 1);
    MotionWriter motion;
    motion.axisValues(2, {0.5f, -1.0f});
    // The same motion goes to remote 0 first, whose saw gesture is off, and then to remote 1. The
    // silence is thus due to the controller and not to the motion.
    play(motion);
    EXPECT_EQ(0, saws.count());
    std::string error;
    ASSERT_TRUE(sdk::pad::loadInput(motion.inputText(1, true).c_str(), error)) << error;
    // Both samples of the saw fall into the first frame, so one poll is enough.
    poll(1);
    ASSERT_EQ(1, saws.count());
    EXPECT_EQ(1, saws.events[0].m_player);
}

}  // namespace
