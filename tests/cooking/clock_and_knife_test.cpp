// The kitchen clock on a test clock (its multiplier, its seconds events, the digits of its movie, fast
// forward from its player's button and its sounds) and the chopping knife turned by a controller's
// rotation rate.
#include "cooking/gestures/gesture_events.h"
#include "cooking/interaction/input_events.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/text_reader.h"
#include "game/engine_hooks.h"
#include "game/game.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "tests/cooking/station_test_support.h"
#include "tests/platform/sound_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using station_test::Heard;

// The hook is set as a plain function with no object to write into, so its record sits at file
// scope. SetUp clears it, which keeps one test's writes out of the next.
std::vector<std::string> sMovieWrites;

void recordMovieNumber(const char* tag, const char* path, float value)
{
    // The cast drops any fraction, so a value of 10.0 is recorded as "10" and the tests can
    // compare whole strings, path and value together.
    sMovieWrites.push_back(std::string(tag) + " " + path + "=" + std::to_string(static_cast<int>(value)));
}

// Drives a real CClock through button events and process calls, then reads its state, its events,
// the movie writes and the recorded sound calls.
class ClockTest : public sound_test::SoundTest {
protected:
    // The bus is made before the clock because presses reach the clock through it. The player is
    // set to 0 since a new clock has player -1 and would not react to any button. Sound calls are
    // cleared last, so a test sees only the sounds it causes itself.
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        startSound();
        ASSERT_TRUE(station_test::registerStationClasses());
        bus = new cEventManager;
        sMovieWrites.clear();
        gStationGameHooks.setMovieNumber = recordMovieNumber;
        clock = new CClock;
        clock->SetPlayer(0);
        kits::sound::clearCalls();
    }

    // Undoes SetUp from the clock outwards: the clock is deleted while the bus still exists. The
    // station hooks are registered again because SetUp replaced one of them with the recorder.
    void TearDown() override
    {
        delete clock;
        registerStationGameHooks();
        delete bus;
        station_test::unregisterStationClasses();
        sound_test::SoundTest::TearDown();
    }

    // Delivery is immediate: tests read the clock's speed straight after this call, with no
    // process in between.
    void button(int player, int state, int control = eControlFastForward)
    {
        cButtonEventData event;
        event.m_player = player;
        event.m_control = control;
        event.m_state = state;
        bus->TriggerEvent(event);
    }

    // The clock's sounds, in order.
    static std::vector<std::string> sounds() { return kits::sound::callsStartingWith("PostEvent(\""); }

    cEventManager* bus = nullptr;
    CClock* clock = nullptr;
};

TEST_F(ClockTest, StartsAtNormalSpeedWithFastForwardAllowedAndNoPlayer)
{
    CClock fresh;
    EXPECT_EQ(fresh.GetPlayer(), -1);
    EXPECT_EQ(fresh.GetSpeed(), 1);
    EXPECT_EQ(fresh.GetTimeMultiplier(), 1.0f);
    EXPECT_EQ(fresh.GetCurrTime(), 0);
    EXPECT_TRUE(fresh.m_allowFastForward);
    // No player: the first player's button does not reach it.
    button(0, eGameButtonState_Down);
    EXPECT_EQ(fresh.GetSpeed(), 1);
}

// Time advances by the frame time multiplied by the current multiplier, and an event is sent when
// the whole second changes, carrying the new second and how many were crossed.
TEST_F(ClockTest, AtNormalSpeedEachWholeSecondIsOneEvent)
{
    Heard<CClockSecondsEvent> heard;
    // The extra frame allows for rounding: 1/60 is not exact in a float, so 180 frames may add up
    // to just under 3. With 181 the time is about 3.02, past the third second and far from the
    // fourth.
    for (int frame = 0; frame < 3 * 60 + 1; ++frame) {
        clock->process(1.0f / 60.0f);
    }
    ASSERT_EQ(heard.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(heard.events[i].Clock, clock);
        EXPECT_EQ(heard.events[i].CurrTime, i + 1);
        EXPECT_EQ(heard.events[i].DeltaTime, 1);
    }
    // Speed 2 runs exactly like 1.
    clock->SetSpeed(2);
    clock->process(0.5f);
    EXPECT_EQ(clock->GetTimeMultiplier(), 1.0f);
}

TEST_F(ClockTest, FastForwardRampsFromThePress)
{
    // Past the delay the multiplier is 6 + held * 44 / 6, capped at 50. Held for 3 s it is 6 + 22
    // = 28, at 6 s it reaches 6 + 44 = 50, and at 20 s the cap holds it there.
    const struct {
        float held;
        float multiplier;
    } cases[] = {
        {1.0f, 6.0f},                         // the delay: the start multiplier
        {1.5f, 6.0f},                         // still the delay at exactly 1.5 s
        {1.51f, 6.0f + 1.51f * 44.0f / 6.0f}, // past it the ramp counts from the press: about 17
        {3.0f, 28.0f},
        {6.0f, 50.0f},
        {20.0f, 50.0f},
    };
    for (const auto& c : cases) {
        // There is no release between cases. A new press restarts the ramp even when the speed is
        // already 3, so each case depends only on its own held time.
        button(0, eGameButtonState_Down);
        EXPECT_EQ(clock->GetSpeed(), 3);
        EXPECT_EQ(clock->GetTimeMultiplier(), 6.0f) << "the press sets the start multiplier at once";
        clock->process(c.held);
        EXPECT_NEAR(clock->GetTimeMultiplier(), c.multiplier, 1e-4f) << c.held;
        // The multiplier is updated first and then applied to the whole step: one step of 3 s
        // gives 3 * 28 = 84 s, not the sum over a gradual ramp. The time starts from 0 because
        // each case ends with a reset.
        EXPECT_NEAR(clock->m_currTime, 0.0f + c.held * c.multiplier, 1e-2f) << c.held;
        clock->Reset();
        EXPECT_EQ(clock->GetSpeed(), 3) << "a reset leaves the speed";
    }
    button(0, eGameButtonState_Released);
    EXPECT_EQ(clock->GetSpeed(), 1);
    clock->process(0.1f);
    EXPECT_EQ(clock->GetTimeMultiplier(), 1.0f);
}

TEST_F(ClockTest, AFrameCrossingTwoSecondsGivesOneEventOfTwo)
{
    button(0, eGameButtonState_Down);
    // Six seconds in one step bring the ramp to its cap, so the short frames below run at exactly
    // 50. The listener is made only afterwards, which keeps the events of this step out of the
    // count.
    clock->process(6.0f);
    ASSERT_EQ(clock->GetTimeMultiplier(), 50.0f);
    Heard<CClockSecondsEvent> heard;
    clock->SetCurrTime(10.9f);
    clock->process(1.0f / 60.0f);  // 0.83 s: one second crossed
    // Setting the time sends no event but does move the second that crossings are counted from.
    // The next frame goes from 10.9 to about 12.57, and its difference is 12 - 10 = 2 even though
    // second 11 was already reported.
    clock->SetCurrTime(10.9f);
    clock->process(1.0f / 30.0f);  // 1.67 s: two crossed
    ASSERT_EQ(heard.count(), 2);
    EXPECT_EQ(heard.events[0].CurrTime, 11);
    EXPECT_EQ(heard.events[0].DeltaTime, 1);
    EXPECT_EQ(heard.events[1].CurrTime, 12);
    EXPECT_EQ(heard.events[1].DeltaTime, 2);
}

TEST_F(ClockTest, TheMovieGetsSixDigitsWithZeroSentAsTenAndHoursUnwrapped)
{
    // This crosses a whole second, the moment at which a clock with a movie would write its
    // digits.
    clock->process(1.5f);
    EXPECT_TRUE(sMovieWrites.empty()) << "no movie, no writes";

    // A handle that is too long is cut to its first 127 characters rather than refused.
    const std::string longHandle(200, 'c');
    clock->SetClockUI(longHandle.c_str());
    EXPECT_EQ(std::string(clock->m_clockUI), longHandle.substr(0, 127));
    clock->SetClockUI("kitchen_clock");
    // 3724.5 + 0.6 passes 3725 s, which is 1 h 2 min 5 s. The digits 01, 02 and 05 go out seconds
    // first, tens before units, with each 0 sent as 10. Only the change of second writes: setting
    // the handle or the time adds nothing to the list.
    clock->SetCurrTime(3724.5f);
    clock->process(0.6f);
    const std::vector<std::string> expected = {
        "kitchen_clock targetSeconds1=10", "kitchen_clock targetSeconds2=5", "kitchen_clock targetMins1=10",
        "kitchen_clock targetMins2=2",     "kitchen_clock targetHours1=10",  "kitchen_clock targetHours2=1",
    };
    EXPECT_EQ(sMovieWrites, expected);

    sMovieWrites.clear();
    // Crosses into hour 125. Hours are not wrapped at 24 or 100, so the tens value is 125 / 10 =
    // 12 and the units value is 5.
    clock->SetCurrTime(125 * 3600.0f - 0.5f);
    clock->process(0.6f);
    ASSERT_EQ(sMovieWrites.size(), 6u);
    EXPECT_EQ(sMovieWrites[4], "kitchen_clock targetHours1=12");
    EXPECT_EQ(sMovieWrites[5], "kitchen_clock targetHours2=5");
}

TEST_F(ClockTest, ScriptSpeedThreeAfterALongFastForwardJumpsToTheEnd)
{
    button(0, eGameButtonState_Down);
    // Leaves 6.5 s of ramp time behind, more than the 6 s the ramp needs to reach 50. Neither the
    // release nor the second at normal speed clears it; only a press does, which is why the
    // script's speed 3 starts at the cap instead of at 6.
    clock->process(6.5f);
    button(0, eGameButtonState_Released);
    clock->process(1.0f);
    ASSERT_EQ(clock->GetTimeMultiplier(), 1.0f);
    kits::sound::clearCalls();
    clock->SetSpeed(3);
    clock->process(0.01f);
    EXPECT_EQ(clock->GetTimeMultiplier(), 50.0f) << "the ramp time is not reset by a script";
    // Speeds outside 1 to 3 are ignored and not clamped, so the earlier speed stays.
    for (int ignored : {0, 4, -1}) {
        clock->SetSpeed(ignored);
        EXPECT_EQ(clock->GetSpeed(), 3) << ignored;
    }
    EXPECT_TRUE(sounds().empty()) << "only speed 1 plays a sound";
    clock->SetSpeed(1);
    EXPECT_EQ(sounds(), std::vector<std::string>{"PostEvent(\"Timer_SpeedUp_Stop_p1\")"});
}

// Disallowing ends the fast forward itself, including its stop sound. The later release must not
// play a second stop, and a new press must not start anything, so exactly one play and one stop
// are expected.
TEST_F(ClockTest, DisallowingWhileHeldDropsToNormalAndTheReleaseIsIgnored)
{
    button(0, eGameButtonState_Down);
    clock->process(2.0f);
    clock->AllowFastForward(false);
    EXPECT_EQ(clock->GetSpeed(), 1);
    clock->process(0.1f);
    EXPECT_EQ(clock->GetTimeMultiplier(), 1.0f);
    button(0, eGameButtonState_Released);
    button(0, eGameButtonState_Down);
    EXPECT_EQ(clock->GetSpeed(), 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"PostEvent(\"Timer_SpeedUp_Play_p1\")",
                                                   "PostEvent(\"Timer_SpeedUp_Stop_p1\")"}));
}

TEST_F(ClockTest, OnlyItsPlayersFastForwardButtonCounts)
{
    clock->SetPlayer(2);
    button(0, eGameButtonState_Down);
    // Right player, wrong control: both must match before the clock reacts.
    button(2, eGameButtonState_Down, eControlPause);
    EXPECT_EQ(clock->GetSpeed(), 1);
    EXPECT_TRUE(sounds().empty());
    // Players other than the first use the second set of sounds.
    button(2, eGameButtonState_Down);
    EXPECT_EQ(clock->GetSpeed(), 3);
    button(2, eGameButtonState_Up);
    EXPECT_EQ(clock->GetSpeed(), 3) << "the idle state after a release changes nothing";
    button(2, eGameButtonState_Released);
    EXPECT_EQ(clock->GetSpeed(), 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"PostEvent(\"Timer_SpeedUp_Play_p2\")",
                                                   "PostEvent(\"Timer_SpeedUp_Stop_p2\")"}));
}

TEST_F(ClockTest, ScriptFunctionsReachTheClockAndRefuseANullOne)
{
    // Offsets are in bytes. A void function finds its object at 0 and its argument at 4, while one
    // that returns a value has the result at 0 and its object at 4. This is why the clock's
    // address is written again before GetCurrTime. callNative gives back the error text, empty on
    // success.
    u32 frame[4] = {};
    setFrameWord(frame, 0, toAddress32(clock));
    setFrameFloat(frame, 4, 42.75f);
    EXPECT_EQ(station_test::callNative("void CClock::SetCurrTime{@CClock}(float)", frame), "");
    setFrameWord(frame, 4, toAddress32(clock));
    EXPECT_EQ(station_test::callNative("int CClock::GetCurrTime{@CClock}()", frame), "");
    EXPECT_EQ(frameInt(frame, 0), 42);

    const char* const declarations[][2] = {
        {"void CClock::Reset{@CClock}()", "CClock::Reset - called on NULL object"},
        {"void CClock::SetClockUI{@CClock}(string)", "CClock::SetClockUI - called on NULL object"},
        {"int CClock::GetCurrTime{@CClock}()", "CClock::GetCurrTime - called on NULL object"},
        {"void CClock::SetCurrTime{@CClock}(float)", "CClock::SetCurrTime - called on NULL object"},
        {"void CClock::SetSpeed{@CClock}(int)", "CClock::SetSpeed - called on NULL object"},
        {"int CClock::GetSpeed{@CClock}()", "CClock::GetSpeed - called on NULL object"},
        {"float CClock::GetTimeMultiplier{@CClock}()", "CClock::GetTimeMultiplier - called on NULL object"},
        {"void CClock::AllowFastForward{@CClock}(bool)", "CClock::AllowFastForward - called on NULL object"},
        {"void CClock::SetPlayer{@CClock}(int)", "CClock::SetPlayer - called on NULL object"},
        {"int CClock::GetPlayer{@CClock}()", "CClock::GetPlayer - called on NULL object"},
    };
    for (const auto& entry : declarations) {
        // A zeroed frame holds a null object wherever the function looks for it, so the same frame
        // suits functions with and without a return value.
        u32 nullFrame[4] = {};
        EXPECT_EQ(station_test::callNative(entry[0], nullFrame), entry[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// The knife

class KnifeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station_test::registerStationClasses());
        game = new CGame;
        bus = new cEventManager;
        // Maps each player to the port of the same number, so a test can pass a player index to
        // setRate as the port.
        for (int p = 0; p < CGame::kPlayerControlCount; ++p) {
            game->m_controls[p].physicalPort = p;
        }
        // The controllers are global and outlive the fixture, so they are reset both here and in
        // TearDown.
        for (SController& controller : gController) {
            controller.resetState();
        }
    }

    void TearDown() override
    {
        for (SController& controller : gController) {
            controller.resetState();
        }
        // Tests that delete their knife early also set the pointer to null, which makes this
        // delete harmless.
        delete knife;
        delete bus;
        delete game;
        gGame = nullptr;
        station_test::unregisterStationClasses();
    }

    // A knife placed from level text, as a level file places one.
    void place(const std::string& items)
    {
        DynamicString error;
        CEntity* const made = gActorClassRegistry->createByClassName("CChoppingKnife", error);
        ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
        knife = static_cast<CChoppingKnife*>(made);
        const std::string text = "<CChoppingKnife>\n" + items + "</CChoppingKnife>\n";
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        ASSERT_TRUE(reader.beginBlock("CChoppingKnife", error));
        ASSERT_TRUE(knife->readText(reader, error)) << static_cast<const char*>(error);
    }

    // The rate is in revolutions per second: at 1.0 and 60 frames a second the knife turns 2 * pi
    // / 60, about 0.105 radians a frame.
    static void setRate(int port, float rate, bool valid = true)
    {
        gController[port].analogRateFlag = valid ? 1 : 0;
        gController[port].analogRate = rate;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            knife->process(1.0f / 60.0f);
        }
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    CChoppingKnife* knife = nullptr;
};

TEST_F(KnifeTest, LevelTextSetsItsFourPropertiesOverTheDefaults)
{
    EXPECT_EQ(CChoppingKnife::registryEntry.version, 1);
    place("");
    EXPECT_EQ(knife->m_playerIndex, 0);
    EXPECT_EQ(knife->m_rotateAxis, 0);
    EXPECT_EQ(knife->m_upAngle, -0.7f);
    EXPECT_EQ(knife->m_downAngle, 0.1f);
    delete knife;
    knife = nullptr;
    place("m_playerIndex = 2\nm_rotateAxis = 1\nm_upAngle = 0.5\nm_downAngle = -0.25\n");
    EXPECT_EQ(knife->m_playerIndex, 2);
    EXPECT_EQ(knife->m_rotateAxis, 1);
    EXPECT_EQ(knife->m_upAngle, 0.5f);
    EXPECT_EQ(knife->m_downAngle, -0.25f);
    // Its own four follow the prop's properties.
    const CEntityClassType& type = CChoppingKnife::registryEntry;
    const char* const tags[] = {"m_playerIndex", "m_rotateAxis", "m_upAngle", "m_downAngle"};
    ASSERT_GE(type.propertyCount, 4);
    for (int i = 0; i < 4; ++i) {
        // Counts back from the end of the table, so properties added to the prop ahead of these
        // four do not disturb the check.
        EXPECT_STREQ(type.properties[type.propertyCount - 4 + i].tag, tags[i]);
    }
}

TEST_F(KnifeTest, OneChopPerDownStrokeInEitherAngleOrder)
{
    const struct {
        const char* items;
        float downRate;
        int player;
    } cases[] = {
        {"m_upAngle = -0.7\nm_downAngle = 0.1\n", 1.0f, 0},
        // Up above down: the down stroke turns the other way.
        {"m_playerIndex = 1\nm_rotateAxis = 2\nm_upAngle = 0.7\nm_downAngle = -0.1\n", -1.0f, 1},
    };
    for (const auto& c : cases) {
        place(c.items);
        knife->warpToEulerAngles(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(knife->m_upAngle, 0.0f, 0.0f));
        // Axis 2 turns the bank, so the knife is placed again with the up angle there and the
        // pitch back at 0.
        if (knife->m_rotateAxis == 2) {
            knife->warpToEulerAngles(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.0f, 0.0f, knife->m_upAngle));
        }
        Heard<cChopGestureEvent> chops;
        // The second stroke shows that returning to the up angle readies the knife for another
        // chop.
        for (int stroke = 0; stroke < 2; ++stroke) {
            setRate(c.player, c.downRate);
            // The stroke covers 0.8 radians at about 0.105 a frame, so it ends in the eighth
            // frame. The remaining frames push against the limit, where the angle is held exactly,
            // hence the comparison without a tolerance.
            frames(20);  // well past the down angle: the knife rests on it
            const float angle = knife->m_rotateAxis == 2 ? knife->orient.bank : knife->orient.pitch;
            EXPECT_EQ(angle, knife->m_downAngle);
            EXPECT_EQ(chops.count(), stroke + 1) << "one chop however long it rests down";
            setRate(c.player, -c.downRate);
            frames(20);
            EXPECT_EQ(knife->m_rotateAxis == 2 ? knife->orient.bank : knife->orient.pitch, knife->m_upAngle);
        }
        ASSERT_EQ(chops.count(), 2);
        EXPECT_EQ(chops.events[0].m_player, c.player);
        EXPECT_EQ(knife->pos, CVector(1.0f, 2.0f, 3.0f)) << "it turns in place";
        EXPECT_EQ(knife->orient.heading, 0.0f) << "only its own angle turns";
        delete knife;
        knife = nullptr;
    }
}

TEST_F(KnifeTest, StaysStillWithoutAUsableRate)
{
    const struct {
        const char* what;
        const char* items;
        float rate;
        bool valid;
    } cases[] = {
        {"0.4 rev/s at 60 fps turns 0.042, under the threshold", "", 0.4f, true},
        {"a rate the controller does not flag", "", 5.0f, false},
        {"a player outside the four", "m_playerIndex = 7\n", 5.0f, true},
        {"an axis outside the three", "m_rotateAxis = 3\n", 5.0f, true},
    };
    for (const auto& c : cases) {
        place(c.items);
        // Every port gets the rate, so a still knife is due to the case being tested and not to an
        // idle controller.
        for (int port = 0; port < kControllerCount; ++port) {
            setRate(port, c.rate, c.valid);
        }
        Heard<cChopGestureEvent> chops;
        frames(60);
        // Turns below the threshold are dropped, not saved up: 60 frames of 0.042 would otherwise
        // add up to about 2.5 radians, far beyond either limit.
        EXPECT_EQ(knife->orient, kZeroEulerAngles) << c.what;
        EXPECT_EQ(chops.count(), 0) << c.what;
        delete knife;
        knife = nullptr;
    }
}

}  // namespace
