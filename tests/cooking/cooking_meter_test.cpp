// The cooking meter driven by kitchen-clock seconds, with the movie kit recording what the HUD movie
// is told: a whole run's protocol, the timer digits, dings and splashes at normal and fast speed, the
// just-right meter, the results booked at End and over all runs, and events whose clock is not the
// player's clock.
#include "cooking/gestures/scoring_manager.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "foundation/strings/str_list.h"
#include "game/actionscript_bindings.h"
#include "game/engine_hooks.h"
#include "script/builtins/native_frame.h"
#include "tests/cooking/station_test_support.h"
#include "tests/ui/swf_fixture.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using station_test::Heard;

// One call of either splash hook. The recipe is copied into a string, so the record stays good
// after the meter's own text changes.
struct SSplash {
    bool hot;
    int player;
    int amount;
    std::string recipe;
    CActor* actor;
};

// At file scope because the hooks are plain functions. SetUp empties it, and tests that count
// splashes case by case empty it again.
std::vector<SSplash> sSplashes;

void recordCold(int player, int amount, const char* recipe, bool splash, CActor* actor)
{
    EXPECT_TRUE(splash);
    sSplashes.push_back(SSplash{false, player, amount, recipe, actor});
}

void recordHot(int player, int amount, const char* recipe, bool splash, CActor* actor)
{
    EXPECT_TRUE(splash);
    sSplashes.push_back(SSplash{true, player, amount, recipe, actor});
}

// Runs one meter against one clock of the same player, with the seconds either raised by hand
// through tick() or produced by the clock in frame(). What the meter tells the HUD is read back
// from the recorded movie calls.
class MeterTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        ASSERT_TRUE(station_test::registerStationClasses());
        // The bus comes before the clock and the meter and goes after them in TearDown, as the
        // clock's seconds reach the meter through it.
        bus = new cEventManager;
        ActionScript::Reset();
        writeMovie("hud", redBoxMovie(640, 480, 10, 10));
        ActionScript_DefineMovie("art/swf/hud.swf", "hud", false);
        ActionScript_LoadMovie("hud");
        sSplashes.clear();
        gStationGameHooks.addTooColdScore = recordCold;
        gStationGameHooks.addTooHotScore = recordHot;
        loadPointValues(20);
        clock = new CClock;
        clock->SetPlayer(0);
        meter = newMeter();
        // Comes last, so that whatever the movie recorded while loading does not turn up in a
        // test's first log.
        kits::swf::clearRecords();
    }

    void TearDown() override
    {
        for (CCookingMeter* made : meters) {
            delete made;
        }
        delete clock;
        ScoreMgr_Unload();
        // Puts the game's own hooks back in place of the two recorders, which would otherwise go
        // on collecting in later tests.
        registerStationGameHooks();
        ActionScript::Reset();
        delete bus;
        station_test::unregisterStationClasses();
        SwfTest::TearDown();
    }

    CCookingMeter* newMeter()
    {
        CCookingMeter* const made = new CCookingMeter;
        // All the meters share this name. It is the path prefix of their HUD calls, which is why
        // the expected lines begin with "pan.".
        made->setName("pan");
        // The fixture owns each meter made here. A test can point `meter` at a new one without
        // freeing the old.
        meters.push_back(made);
        return made;
    }

    void loadPointValues(int timeToFire)
    {
        folder.write("data/pointValues.txt", "<Perfect>500</Perfect><TimeToFire>" + std::to_string(timeToFire) +
                                                 "</TimeToFire><Multitask>40</Multitask>");
        ScoreMgr_LoadXML();
    }

    void begin(int duration, int justRightDuration, int scoreInterval = 5, int cookScore = 10)
    {
        meter->Begin(0, "hud", duration, justRightDuration, scoreInterval, cookScore, 77, "Soup", "soup_img", 4);
    }

    // The clock's seconds event, as the clock raises it, or with another actor for its clock.
    void tick(int seconds, CActor* asClock = nullptr)
    {
        // A null asClock means the fixture's clock, so an event without a clock can't be made with
        // this helper. The seconds are handed over at once, and the dings they cause wait for the
        // next process().
        CClockSecondsEvent event;
        event.Clock = asClock != nullptr ? asClock : clock;
        event.DeltaTime = seconds;
        bus->TriggerEvent(event);
    }

    // One clock step and one meter frame, in the order the actor list runs them.
    void frame(float dt)
    {
        // The clock goes first, so the meter's frame already knows the second that has just
        // passed.
        clock->process(dt);
        meter->process(dt);
    }

    // What the movie was told since the records were cleared: "path=value" or "function(args)".
    static std::vector<std::string> log()
    {
        std::vector<std::string> lines;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            if (record.kind == kits::swf::kRecordSetVariable) {
                lines.push_back(record.name + "=" + record.values[0].to_string());
            } else if (record.kind == kits::swf::kRecordCall) {
                std::string line = record.name + "(";
                for (size_t i = 0; i < record.values.size(); ++i) {
                    line += (i > 0 ? "," : "") + std::string(record.values[i].to_string());
                }
                // Arguments are joined with commas and no spaces. Records of other kinds are left
                // out, so the lines keep the order of the calls that matter here.
                lines.push_back(line + ")");
            }
        }
        return lines;
    }

    static std::vector<std::string> takeLog()
    {
        std::vector<std::string> lines = log();
        kits::swf::clearRecords();
        return lines;
    }

    struct SResults {
        float under;
        float over;
        float success;
    };

    SResults results() const
    {
        SResults r{};
        meter->CalculateResults(r.under, r.over, r.success);
        return r;
    }

    cEventManager* bus = nullptr;
    CClock* clock = nullptr;
    CCookingMeter* meter = nullptr;
    std::vector<CCookingMeter*> meters;
};

typedef std::vector<std::string> Lines;

TEST_F(MeterTest, AWholeRunTellsTheHudInOrder)
{
    Heard<CCookingMeterStatusEvent> dings;
    Heard<CCookingMeterEndEvent> ends;
    begin(3, 2);
    EXPECT_TRUE(meter->IsActive());
    EXPECT_EQ(takeLog(), (Lines{"timer_name_register=pan", "recipe_name_register=Soup", "IV_CreateTimer()",
                                "pan.vals.img=soup_img", "pan.vals.loc=4", "pan.vals.timer_delta_time=0"}));

    // Counting down, one clock second a frame.
    frame(1.0f);
    frame(1.0f);
    // The four numbers are the digits of minutes and seconds, and a zero is sent as 10: 10,10,10,2
    // reads 00:02.
    EXPECT_EQ(takeLog(), (Lines{"pan.vals.timer_delta_time=-1", "pan.Update(10,10,10,2)",
                                "pan.vals.timer_delta_time=-2", "pan.Update(10,10,10,1)"}));
    // The third second reaches just right; its meter runs over the next frames and gives way to the flame.
    frame(1.0f);
    frame(1.0f);
    frame(1.0f);
    // The frame number is 101 times the elapsed share: 1 of 2 s gives 50.5, 2 of 2 gives 101, 3 of
    // 2 gives 151.5. The phase ends when the time is exceeded, not when it is reached, so the
    // meter goes and the flame comes in the third frame.
    EXPECT_EQ(takeLog(), (Lines{"pan.vals.timer_delta_time=-3", "timer_name_register=pan",
                                "IV_AttachJustRightMeter()", "pan.Update(10,10,10,10)",
                                "pan.timer_mc.gotoAndStop(50.5)", "pan.timer_mc.gotoAndStop(101)",
                                "pan.timer_mc.gotoAndStop(151.5)", "pan.RemoveJustRightMeter()", "pan.ShowFlame()"}));
    EXPECT_EQ(meter->GetTime(), 0);
    // Overcooking: the digits go negative, and the first ding comes five counted seconds in (the
    // just-right seconds do not count).
    frame(1.0f);
    EXPECT_EQ(dings.count(), 0);
    frame(1.0f);
    EXPECT_EQ(takeLog(), (Lines{"pan.Update(10,10,10,-1)", "pan.Update(10,10,10,-2)"}));
    // Three seconds of counting down and two of overcooking make the interval of 5.
    ASSERT_EQ(dings.count(), 1);
    EXPECT_EQ(dings.events[0].Meter, meter);
    EXPECT_EQ(dings.events[0].Points, -10) << "just-right heat still loses points once overcooking";
    EXPECT_EQ(dings.events[0].Dings, 0);
    EXPECT_TRUE(sSplashes.empty()) << "just-right heat shows no splash";

    // A second Begin reuses the HUD timer.
    begin(3, 2);
    EXPECT_EQ(takeLog(), Lines{"pan.vals.timer_delta_time=0"});
    EXPECT_FALSE(meter->End());
    EXPECT_EQ(takeLog(), (Lines{"pan.HideFlame()", "timer_name_register=pan", "IV_RemoveTimer()"}));
    EXPECT_FALSE(meter->IsActive());
    ASSERT_EQ(ends.count(), 1);
    EXPECT_EQ(ends.events[0].Player, 0);
    EXPECT_EQ(ends.events[0].TotalDuration, 3);
    EXPECT_FALSE(ends.events[0].ForStyle);
    EXPECT_FALSE(meter->End()) << "a second End finds no timer";
    EXPECT_EQ(ends.count(), 1);
    // Begin() counts the run, not End(): two were begun and one was ended.
    EXPECT_EQ(meter->GetTotalJRMs(), 2);
}

TEST_F(MeterTest, TheTimerShowsMinutesAndSecondsWithZeroSentAsTen)
{
    const struct {
        // Worked through: 75 s is 01:15, sent as 10,1,1,5. 3725 s is one hour, two minutes and
        // five seconds, and with the hour dropped 02:05 is sent as 10,2,10,5.
        int seconds;
        const char* update;
    } cases[] = {
        {75, "pan.Update(10,1,1,5)"},
        {3725, "pan.Update(10,2,10,5)"},  // the hours are not shown
        {600, "pan.Update(1,10,10,10)"},
    };
    for (const auto& c : cases) {
        begin(c.seconds, 5);
        kits::swf::clearRecords();
        meter->process(0.0f);
        EXPECT_EQ(log(), Lines{c.update}) << c.seconds;
        meter->process(0.0f);
        // The log was not cleared in between, so the single line means that the second frame sent
        // nothing.
        EXPECT_EQ(log(), Lines{c.update}) << "refreshed only when changed";
    }
}

TEST_F(MeterTest, DingsEveryIntervalButSplashesOnlyEveryTwentyFourSecondsWhileSpeeding)
{
    const struct {
        bool fastForward;
        int heat;
        int splashes;
    } cases[] = {
        {true, CCookingMeter::kTooHot, 2},
        {false, CCookingMeter::kTooHot, 10},
        {false, CCookingMeter::kTooCold, 10},
        {false, CCookingMeter::kJustRight, 0},
    };
    for (const auto& c : cases) {
        sSplashes.clear();
        clock->SetSpeed(c.fastForward ? 3 : 1);
        clock->process(0.0f);
        Heard<CCookingMeterStatusEvent> dings;
        begin(1000, 5);
        meter->SetHeat(static_cast<CCookingMeter::EHeat>(c.heat));
        for (int second = 0; second < 50; ++second) {
            tick(1);
            // Dings are given out in process(), so a frame follows each second. The countdown of
            // 1000 keeps the run from reaching just right within the 50 seconds.
            meter->process(0.0f);
        }
        ASSERT_EQ(dings.count(), 10) << c.fastForward << c.heat;
        const bool justRight = c.heat == CCookingMeter::kJustRight;
        EXPECT_EQ(dings.events[9].Points, justRight ? 10 : -10);
        EXPECT_EQ(dings.events[9].Dings, justRight ? 0 : 10);
        // A ding comes every 5 s, ten in 50 s. At fast speed a splash needs 24 s since the last
        // one, so it waits for the dings at 25 and 50, which makes two.
        ASSERT_EQ(static_cast<int>(sSplashes.size()), c.splashes) << c.fastForward << c.heat;
        if (c.splashes > 0) {
            EXPECT_EQ(sSplashes[0].hot, c.heat == CCookingMeter::kTooHot);
            EXPECT_EQ(sSplashes[0].amount, 0);
            EXPECT_EQ(sSplashes[0].recipe, "Soup");
            EXPECT_EQ(sSplashes[0].actor, meter);
        }
        meter->End();
    }
    // Seconds that pile up give one ding in a frame.
    Heard<CCookingMeterStatusEvent> dings;
    begin(1000, 5);
    tick(12);
    meter->process(0.0f);
    meter->process(0.0f);
    // 12 seconds hold two intervals of 5, yet the first frame gives one ding and the second frame
    // gives none: the surplus is not paid out later.
    EXPECT_EQ(dings.count(), 1);
}

TEST_F(MeterTest, EndBooksUnderAndOvercookingAndJustRightSuccess)
{
    const struct {
        // Each case gets its own meter, because results add up over a meter's runs. The expected
        // numbers are: 3 of 10 s missing, 0.3 under; 10 s over at 20 s to fire, 0.5 over. With no
        // time to fire, overcooking counts in full. Success is 0.5 without a just-right ending and
        // 1 with one.
        const char* what;
        int timeToFire;
        int beforeEnd;  // clock seconds before End; past 10 the just-right phase of 5 has run out
        bool ended;
        SResults expected;
    } cases[] = {
        {"3 s early", 20, 7, false, {0.3f, 0.0f, 0.5f}},
        {"just right", 20, 10, true, {0.0f, 0.0f, 1.0f}},
        {"10 s overcooked", 20, 20, false, {0.0f, 0.5f, 0.5f}},
        {"no time to fire", 0, 20, false, {0.0f, 1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        loadPointValues(c.timeToFire);
        meter = newMeter();
        begin(10, 5);
        tick(std::min(c.beforeEnd, 10));
        if (c.beforeEnd > 10) {
            // The countdown and the overcooking must be ticked separately. Seconds that arrive
            // during the just-right phase don't count, so 6 s of frame time first run out its 5.
            meter->process(6.0f);
            tick(c.beforeEnd - 10);
        }
        EXPECT_EQ(meter->End(), c.ended) << c.what;
        const SResults r = results();
        EXPECT_NEAR(r.under, c.expected.under, 1e-6f) << c.what;
        EXPECT_NEAR(r.over, c.expected.over, 1e-6f) << c.what;
        EXPECT_NEAR(r.success, c.expected.success, 1e-6f) << c.what;
    }
}

TEST_F(MeterTest, ResultsAreWeightedOverEveryRun)
{
    meter->m_weight = 2.0f;
    begin(10, 5);
    tick(10);
    EXPECT_TRUE(meter->End());
    begin(10, 5);
    tick(5);
    meter->End();
    begin(10, 5);
    meter->End();
    // A style run counts as a run but books nothing.
    begin(0, 5);
    EXPECT_TRUE(meter->End());
    EXPECT_EQ(meter->GetTotalJRMs(), 4);
    EXPECT_EQ(meter->GetSuccessfulJRMs(), 1);
    const SResults r = results();
    // The runs are 0, 5 and 10 s early of 10, so the shares are 0, 0.5 and 1. The style run adds
    // nothing to the sum but makes the divisor 4: 2 * 1.5 / 4 = 0.75.
    EXPECT_NEAR(r.under, 2.0f * (0.5f + 1.0f) / 4.0f, 1e-6f);
    EXPECT_NEAR(r.over, 0.0f, 1e-6f);
    // Half is given and the other half is earned by the share of successful runs, here 1 of 4. The
    // weight of 2 then makes 1.25, so a result can go above 1.
    EXPECT_NEAR(r.success, 2.0f * (0.5f + 0.5f / 4.0f), 1e-6f);

    // Three runs, one of them successful.
    CCookingMeter* const three = newMeter();
    three->m_weight = 3.0f;
    for (int run = 0; run < 3; ++run) {
        three->Begin(0, "hud", 10, 5, 5, 10, 0, "Stew", "", 1);
        tick(run == 0 ? 10 : 2);
        three->End();
    }
    float under = 0.0f;
    float over = 0.0f;
    float success = 0.0f;
    three->CalculateResults(under, over, success);
    EXPECT_NEAR(success, 3.0f * (0.5f + 0.5f / 3.0f), 1e-5f);
}

TEST_F(MeterTest, CalculatingResultsBeforeAnyRunIsFatal)
{
    // The results are divided by the number of runs. Without one the meter stops with this
    // message, so the call is made in a death test, which runs it in a process of its own.
    EXPECT_DEATH(results(), "Total number of just right moments for cooking meter pan was 0");
}

TEST_F(MeterTest, NoJustRightTimeShowsTheFlameAfterTheFirstTick)
{
    begin(0, 0);
    EXPECT_EQ(meter->GetTime(), 0);
    // The meter learns its clock from the first seconds event it accepts. Until then the
    // just-right phase stands still, however many frames go by.
    meter->process(1.0f / 60.0f);
    kits::swf::clearRecords();
    meter->process(1.0f / 60.0f);
    EXPECT_TRUE(log().empty()) << "the clock is not known before its first second";
    tick(1);
    meter->process(1.0f / 60.0f);
    // With a duration of 0 there is no share to work out; the meter is sent to its full frame,
    // 101, and removed in the same frame.
    EXPECT_EQ(takeLog(), (Lines{"pan.timer_mc.gotoAndStop(101)", "pan.RemoveJustRightMeter()", "pan.ShowFlame()"}));
    EXPECT_FALSE(meter->End()) << "ended after the just-right phase";
}

TEST_F(MeterTest, OnlyItsPlayersClockCounts)
{
    begin(10, 5);
    CActor notAClock;
    CClock otherPlayers;
    otherPlayers.SetPlayer(1);
    tick(3, &notAClock);
    tick(3, &otherPlayers);
    CClockSecondsEvent noClock;
    noClock.DeltaTime = 3;
    bus->TriggerEvent(noClock);
    // None of the three events counted: one names an actor that is no clock, one the clock of
    // player 1 and one no clock at all.
    EXPECT_EQ(meter->GetTime(), 10);
    // A second of frame time leaves the countdown alone. It moves by the clock's seconds, so the 3
    // that follow give 7.
    meter->process(1.0f);
    tick(3);
    EXPECT_EQ(meter->GetTime(), 7);
}

TEST_F(MeterTest, AClockDeletedMidRunIsUnknownAgain)
{
    begin(1, 5);
    tick(1);
    frame(1.0f);
    kits::swf::clearRecords();
    delete clock;
    // Cleared so that TearDown does not delete the clock a second time if the test stops before
    // the new one is made.
    clock = nullptr;
    meter->process(1.0f);
    meter->process(10.0f);
    EXPECT_TRUE(log().empty()) << "no just-right frames without a clock";

    clock = new CClock;
    clock->SetPlayer(0);
    tick(1);
    meter->process(1.5f);
    // One second before the clock went and 1.5 after make 2.5 of 5, and half of 101 is 50.5. The
    // 11 seconds in between were not added; they would have ended the phase.
    EXPECT_EQ(log(), Lines{"pan.timer_mc.gotoAndStop(50.5)"}) << "the next clock carries on";
}

TEST_F(MeterTest, LongTextsAreCutToTheirFields)
{
    const std::string longText(100, 'x');
    meter->Begin(0, longText.c_str(), 10, 5, 5, 10, 0, longText.c_str(), "", 1);
    // The fields hold 64 bytes, so 63 characters remain beside the closing zero.
    EXPECT_EQ(strlen(meter->m_hudScreen), 63u);
    EXPECT_EQ(strlen(meter->m_recipeName), 63u);
}

TEST_F(MeterTest, JustRightStartsTheEffectAtTheMeterAndSetUpGoesOnWithoutIt)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    DynamicString error;
    CStrList warnings;
    // There is no effect file yet. Set-up succeeds all the same, and it is run again once the file
    // is written so that the effect can be cached.
    EXPECT_TRUE(meter->setup(error, warnings)) << "the effect cannot be cached";
    folder.write("fx/food_perfect.vxb", buildEffectFile(SEffectFileDesc{}));
    EXPECT_TRUE(meter->setup(error, warnings)) << static_cast<const char*>(error);

    begin(1, 5);
    tick(1);
    // A handle of 0 means that no effect runs, so the handle is checked before it is used to ask
    // for the effect's state.
    ASSERT_NE(meter->m_justRightFx, 0);
    const int effect = meter->m_justRightFx;
    EXPECT_TRUE(gVortexa->isEffectActive(effect));
    meter->End();
    EXPECT_FALSE(gVortexa->isEffectActive(effect));

    // Runs restarted in place, each straight into its just-right phase: only the last one's effect runs.
    begin(0, 5);
    const int first = meter->m_justRightFx;
    begin(0, 5);
    const int second = meter->m_justRightFx;
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_FALSE(gVortexa->isEffectActive(first));
    EXPECT_TRUE(gVortexa->isEffectActive(second));
    begin(10, 5);
    EXPECT_EQ(meter->m_justRightFx, 0) << "counting down again shows no just-right effect";
    EXPECT_FALSE(gVortexa->isEffectActive(second));
    // The run is ended before the effect system goes, as the meter stops its effect through it.
    meter->End();
    CVortexa::ClearSDM();
}

TEST_F(MeterTest, TheJustRightEffectStandsAtTheMeter)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    folder.write("fx/food_perfect.vxb", buildEffectFile(SEffectFileDesc{}));
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(meter->setup(error, warnings)) << static_cast<const char*>(error);
    const CVector at(3, 4, 5);
    // The position is set before the run because the effect takes its place when it starts.
    meter->setPos(&at, nullptr);
    begin(0, 5);
    const CEffectInstance* const effect = gVortexa->getInstance(meter->m_justRightFx);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->position, at);
    meter->End();
    CVortexa::ClearSDM();
}

TEST_F(MeterTest, ScriptFunctionsReachTheMeterAndRefuseANullOne)
{
    begin(10, 5);
    tick(7);
    meter->End();
    // Values no result can have, so a pointer the native function did not write through would
    // show.
    float out[3] = {-1.0f, -1.0f, -1.0f};
    u32 frame[4] = {};
    setFrameWord(frame, 0, toAddress32(meter));
    for (int i = 0; i < 3; ++i) {
        // Offsets are in bytes: the object is at 0 and the three output pointers at 4, 8 and 12.
        setFrameWord(frame, 4 + 4 * i, toAddress32(&out[i]));
    }
    EXPECT_EQ(station_test::callNative(
                  "void CCookingMeter::CalculateResults{@CCookingMeter}(@float,@float,@float)", frame),
              "");
    EXPECT_NEAR(out[0], 0.3f, 1e-6f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.5f);

    const char* const functions[][2] = {
        {"void CCookingMeter::Begin{@CCookingMeter}(int,string,int,int,int,int,int,string,string,int)", "Begin"},
        {"bool CCookingMeter::End{@CCookingMeter}()", "End"},
        {"bool CCookingMeter::IsActive{@CCookingMeter}()", "IsActive"},
        {"int CCookingMeter::GetTime{@CCookingMeter}()", "GetTime"},
        {"void CCookingMeter::TooHot{@CCookingMeter}()", "TooHot"},
        {"void CCookingMeter::TooCold{@CCookingMeter}()", "TooCold"},
        {"void CCookingMeter::JustRight{@CCookingMeter}()", "JustRight"},
        {"void CCookingMeter::SetWeight{@CCookingMeter}(float)", "SetWeight"},
        {"float CCookingMeter::GetWeight{@CCookingMeter}()", "GetWeight"},
        {"int CCookingMeter::GetTotalJRMs{@CCookingMeter}()", "GetTotalJRMs"},
        {"int CCookingMeter::GetSuccessfulJRMs{@CCookingMeter}()", "GetSuccessfulJRMs"},
        {"string CCookingMeter::GetRecipeName{@CCookingMeter}()", "GetRecipeName"},
        {"void CCookingMeter::CalculateResults{@CCookingMeter}(@float,@float,@float)", "CalculateResults"},
    };
    for (const auto& entry : functions) {
        // Begin() needs the most room, an object and ten arguments, which is 11 words. The zeros
        // make the object null in each call.
        u32 nullFrame[12] = {};
        EXPECT_EQ(station_test::callNative(entry[0], nullFrame),
                  std::string("CCookingMeter::") + entry[1] + " - called on NULL object");
    }
}

}  // namespace
