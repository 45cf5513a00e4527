// Game time scaling and the metronome.
#include "foundation/archives/package.h"
#include "game/game.h"
#include "platform/time/frame_time.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/events/script_event_manager.h"
#include "script/metronome/metronome.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/time_factor/time_factor.h"
#include "tests/platform/sound_test_support.h"
#include "tests/support/disc_folder.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Time factor

class TimeFactorTest : public testing::Test {
protected:
    // gTimeFactor is shared by the whole process, so it is reset before each test and again after
    // it, and no ramp or cheat factor leaks into another test.
    void SetUp() override { gTimeFactor->init(); }
    void TearDown() override { gTimeFactor->init(); }

    static float factorOfType(int type) { return gTimeFactor->getRealTimeFactor(static_cast<ETimeFactorObjectType>(type)); }
};

TEST_F(TimeFactorTest, AfterResetEveryKindAndAgeRunsAtOne)
{
    CLocalTimeFactor clocks[kTimeFactorObjectTypes];
    for (int type = 0; type < kTimeFactorObjectTypes; ++type) {
        clocks[type].setObjType(static_cast<ETimeFactorObjectType>(type));
        clocks[type].resetStartTime();
    }
    // The clocks start at time 0 and 40 frames of half a second take them through ages up to 20
    // seconds. The comparison is exact, so any curve over age that is still active after a reset
    // would be noticed.
    for (int frame = 0; frame < 40; ++frame) {
        gTimeFactor->process(0.5f);
        for (int type = 0; type < kTimeFactorObjectTypes; ++type) {
            EXPECT_EQ(clocks[type].getTimeFactor(), 1.0f) << type << " at " << frame;
        }
    }
    EXPECT_FLOAT_EQ(gTimeFactor->getTotalTime(), 20.0f);
}

TEST_F(TimeFactorTest, AClockWithoutAKindTakesTheGamesAndKeepsIt)
{
    CLocalTimeFactor clock;
    EXPECT_EQ(clock.getObjType(), eTimeFactorObjectType_None);
    EXPECT_EQ(clock.getTimeFactor(), 1.0f);
    // Reading the factor is what gives the clock its kind, so the getter changes the object the
    // first time it is called.
    EXPECT_EQ(clock.getObjType(), eTimeFactorObjectType_Game);
}

TEST_F(TimeFactorTest, TheCheatFactorScalesEveryKind)
{
    gTimeFactor->setCheatTimeFactor(2.0f);
    for (int type = 0; type < kTimeFactorObjectTypes; ++type) {
        EXPECT_EQ(factorOfType(type), 2.0f) << type;
    }
}

TEST_F(TimeFactorTest, ARampBlendsGeometricallyAndAScriptedFactorStaysUntilSetBackToOne)
{
    // The ramp runs from 1 to 0.25 over two seconds. Halfway through, the geometric blend gives
    // the square root of 0.25, which is 0.5, where a linear one would give 0.625.
    gTimeFactor->setScriptTimeFactor(0.25f, 2.0f);
    EXPECT_EQ(factorOfType(eTimeFactorObjectType_Game), 1.0f) << "a ramp starts where the factor stood";
    gTimeFactor->process(1.0f);
    EXPECT_NEAR(factorOfType(eTimeFactorObjectType_Game), 0.5f, 1.0e-6f) << "the geometric midpoint";
    gTimeFactor->process(1.0f);
    // Ten more frames after the ramp has ended show that the target is held exactly and does not
    // fall back to 1.
    for (int frame = 0; frame < 10; ++frame) {
        gTimeFactor->process(1.0f);
        EXPECT_EQ(factorOfType(eTimeFactorObjectType_Game), 0.25f);
    }
    EXPECT_TRUE(gTimeFactor->isScripted());

    // Setting the factor to 1 is how a script lets go of it. The two half second steps use up the
    // ramp, but the scripted state is only dropped by the step after that.
    gTimeFactor->setScriptTimeFactor(1.0f, 1.0f);
    gTimeFactor->process(0.5f);
    gTimeFactor->process(0.5f);
    EXPECT_TRUE(gTimeFactor->isScripted()) << "the ramp back has only just run out";
    gTimeFactor->process(0.5f);
    EXPECT_FALSE(gTimeFactor->isScripted());
    EXPECT_EQ(factorOfType(eTimeFactorObjectType_Game), 1.0f);
}

TEST_F(TimeFactorTest, ARampToAStandstillIsNeverNotANumber)
{
    gTimeFactor->setScriptTimeFactor(0.0f, 1.0f);
    EXPECT_EQ(factorOfType(eTimeFactorObjectType_Game), 1.0f);
    // A geometric blend towards zero is zero as soon as any of the ramp has passed, so halfway
    // through the factor is already 0 and not 0.5.
    gTimeFactor->process(0.5f);
    EXPECT_EQ(factorOfType(eTimeFactorObjectType_Game), 0.0f);
    // This ramp starts from 0, where a geometric blend could divide by zero or take a logarithm of
    // it. The result must still be a number.
    gTimeFactor->setScriptTimeFactor(1.0f, 1.0f);
    EXPECT_FALSE(std::isnan(factorOfType(eTimeFactorObjectType_Game)));
}

class FrameTimeTest : public TimeFactorTest {
protected:
    void SetUp() override
    {
        TimeFactorTest::SetUp();
        // The manual clock keeps the host's real time out of the frame times. It is switched off
        // again before the base fixture's TearDown.
        sdk::os::setManualClock(true);
    }
    void TearDown() override
    {
        sdk::os::setManualClock(false);
        TimeFactorTest::TearDown();
    }
};

TEST_F(FrameTimeTest, GameTimeIsTheScaledRealTimeInWholeMilliseconds)
{
    // The virtual machine must be set up before initClass adds the time functions, since
    // findExport below looks them up in its export table.
    TalvoVirtualMachine::init();
    TimefactGlobals::initClass();
    CGame game;
    // The lock is a global setting, so its old value is kept here and put back at the end of the
    // test.
    const bool lock = gLockTo30Hz;
    gLockTo30Hz = true;
    game.initFrameTime();
    game.computeFrameTime(60.0f);
    EXPECT_FLOAT_EQ(game.frameTime, game.videoFrameTime);

    // "void setTimeFactor(float timeFactor, float rampTime = 0.0f)" with no ramp: the next frame at once.
    u32 frame[2] = {};
    // The frame holds the native's arguments in order. Slot 0 is the factor, and slot 1 stays at
    // zero bits, which read as a ramp time of 0.0f.
    setFrameFloat(frame, 0, 0.5f);
    const TalvoExport* setTimeFactor = TalvoVirtualMachine::findExport("void setTimeFactor(float,float)");
    ASSERT_NE(setTimeFactor, nullptr);
    // An export keeps its function as a 32 bit value, so it has to be turned back into a host
    // pointer before it can be called with the frame.
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(setTimeFactor->value)))(frame);
    game.computeFrameTime(60.0f);
    // The real time is rounded to whole milliseconds first and the scaled time is then cut down to
    // whole ones. A frame of 33 ms at half speed would give 16 ms, that is 0.016 s and not 0.0165.
    const int realMilliseconds = static_cast<int>(lroundf(game.videoFrameTime * 1000.0f));
    EXPECT_GT(realMilliseconds, 0);
    EXPECT_FLOAT_EQ(game.frameTime, (realMilliseconds / 2) / 1000.0f);

    CLocalTimeFactor clock;
    // A local clock's step is not cut to whole milliseconds, so it is compared with the plain
    // product. The clock has no kind yet and follows the game's factor.
    EXPECT_FLOAT_EQ(clock.getDt(), game.videoFrameTime * 0.5f);
    gLockTo30Hz = lock;
    TalvoVirtualMachine::kill();
}

// ---------------------------------------------------------------------------------------------
// Metronome

struct SBeat {
    std::string name;
    int measure;
    int tick;

    // Lets whole vectors of beats be compared, so a test checks the order of events as well as
    // which ones came.
    bool operator==(const SBeat& other) const
    {
        return name == other.name && measure == other.measure && tick == other.tick;
    }
};

// GoogleTest uses this to print beats in a failed comparison, for example Quarter(0,4).
std::ostream& operator<<(std::ostream& out, const SBeat& beat)
{
    return out << beat.name << "(" << beat.measure << "," << beat.tick << ")";
}

// Hears all ten metronome events, in the order they come.
class cBeatRecorder {
public:
    cBeatRecorder()
    {
        // The number is both the listener's place in the array and the choice of variant: 0 to 4
        // are the plain events, 5 to 9 the UI ones. A type registered on the wrong side of 5 would
        // be recorded under the wrong name.
        listen<cMetronomeMeasureEventData>(0);
        listen<cMetronomeHalfEventData>(1);
        listen<cMetronomeQuarterEventData>(2);
        listen<cMetronomeEighthEventData>(3);
        listen<cMetronomeSixteenthEventData>(4);
        listen<cMetronomeUIMeasureEventData>(5);
        listen<cMetronomeUIHalfEventData>(6);
        listen<cMetronomeUIQuarterEventData>(7);
        listen<cMetronomeUIEighthEventData>(8);
        listen<cMetronomeUISixteenthEventData>(9);
    }

    template <typename E, bool Paused>
    bool heard(const E& event)
    {
        static const char* const kNotes[] = {"Measure", "Half", "Quarter", "Eighth", "Sixteenth"};
        // The UI events carry the same note values as the plain ones, so one table names both, and
        // the template flag only adds the prefix.
        beats.push_back({std::string(Paused ? "UI" : "") + kNotes[event.m_noteValue], event.m_measure, event.m_tick});
        return true;
    }

    // Hands over what was heard and leaves the recorder empty, so each call returns just the beats
    // since the last one. Tests also call it to throw away the beats raised by Start.
    std::vector<SBeat> take()
    {
        std::vector<SBeat> taken;
        taken.swap(beats);
        return taken;
    }

    std::vector<SBeat> beats;

private:
    template <typename E>
    void listen(int index)
    {
        if (index < 5) {
            listeners[index].Register(*this, &cBeatRecorder::heard<E, false>);
        } else {
            listeners[index].Register(*this, &cBeatRecorder::heard<E, true>);
        }
    }

    cAutoEventListener listeners[10];
};

class MetronomeTest : public sound_test::SoundTest {
protected:
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        // The bus exists before the objects that listen on it. The metronome is also hung on the
        // game object, because the script functions find it there.
        bus = new cEventManager;
        game = new CGame;
        game->m_screenManager = new cScreenManager;
        metronome = new cMetronomeManager;
        game->m_metronome = metronome;
        recorder = new cBeatRecorder;
    }

    void TearDown() override
    {
        // Taken down in the reverse order, with the bus outliving its listeners. The game's
        // pointers are cleared before it is deleted, so it is never destroyed holding objects that
        // are already gone.
        delete recorder;
        delete metronome;
        game->m_metronome = nullptr;
        delete game->m_screenManager;
        game->m_screenManager = nullptr;
        delete game;
        delete bus;
        sound_test::SoundTest::TearDown();
    }

    cEventManager* bus = nullptr;
    CGame* game = nullptr;
    cMetronomeManager* metronome = nullptr;
    cBeatRecorder* recorder = nullptr;
};

// Builds the events one sixteenth should raise, longest note first, as the metronome sends them.
// Tick 8 gives Half, Quarter, Eighth and Sixteenth, tick 6 only Eighth and Sixteenth. Ticks count
// from the start of the measure, so a caller with a running count must reduce it first.
std::vector<SBeat> beatsOfTick(int measure, int tick, const char* prefix = "")
{
    std::vector<SBeat> beats;
    const std::string p = prefix;
    if (tick == 0) {
        beats.push_back({p + "Measure", measure, tick});
    }
    if (tick % 8 == 0) {
        beats.push_back({p + "Half", measure, tick});
    }
    if (tick % 4 == 0) {
        beats.push_back({p + "Quarter", measure, tick});
    }
    if (tick % 2 == 0) {
        beats.push_back({p + "Eighth", measure, tick});
    }
    beats.push_back({p + "Sixteenth", measure, tick});
    return beats;
}

TEST_F(MetronomeTest, EachSixteenthRaisesTheNoteValuesItBegins)
{
    // At 120 beats a minute a beat lasts 0.5 s and a sixteenth 0.125 s, so each update below is
    // exactly one tick.
    metronome->Start(120, 4);
    const std::vector<SBeat> first = {{"Measure", 0, 0}, {"Half", 0, 0}, {"Quarter", 0, 0}, {"Eighth", 0, 0}, {"Sixteenth", 0, 0}};
    EXPECT_EQ(recorder->take(), first) << "the first sixteenth comes with the start";
    EXPECT_EQ(metronome->GetTicksPerMeasure(), 16);
    for (int tick = 1; tick <= 16; ++tick) {
        metronome->Update(0.125f);
        // Tick 16 is the first of the next measure, so it is expected as measure 1, tick 0, with
        // all five events.
        const int measure = tick / 16;
        EXPECT_EQ(recorder->take(), beatsOfTick(measure, tick % 16)) << "tick " << tick;
    }
    EXPECT_EQ(metronome->GetMeasure(), 1) << "a measure of four beats lasts two seconds";

    metronome->Start(120, 3);
    // Drops the beats of the start itself, among them the half on tick 0, so the list below begins
    // with the half on tick 8.
    recorder->take();
    std::vector<int> halves;
    for (int tick = 1; tick <= 12; ++tick) {
        metronome->Update(0.125f);
        for (const SBeat& beat : recorder->take()) {
            if (beat.name == "Half") {
                // Packs measure and tick into one number: tick 8 of measure 0 is 8 and tick 0 of
                // measure 1 is 100. A half that kept its spacing of 8 across the bar would come on
                // tick 4 of measure 1 instead.
                halves.push_back(beat.measure * 100 + beat.tick);
            }
        }
    }
    EXPECT_EQ(halves, (std::vector<int>{8, 100})) << "three beats: halves on ticks 0 and 8 of 12";
}

TEST_F(MetronomeTest, UnevenFramesCarryTheirRemainders)
{
    metronome->Start(120, 4);
    recorder->take();
    // With a sixteenth of 0.125 s, 0.3 s holds two ticks and leaves 0.05. Another 0.05 makes 0.1
    // and no tick, and 0.026 more makes 0.126, one tick with 0.001 over. The empty frame changes
    // nothing, and 0.5 s then gives four ticks with the same 0.001 left.
    const struct {
        float dt;
        int ticks;
        float remainder;
    } frames[] = {{0.3f, 2, 0.05f}, {0.05f, 0, 0.1f}, {0.026f, 1, 0.001f}, {0.0f, 0, 0.001f}, {0.5f, 4, 0.001f}};
    // Start has already raised tick 0. The count runs on across frames, so a tick skipped or
    // repeated between two updates is caught.
    int expectedTick = 1;
    for (const auto& f : frames) {
        metronome->Update(f.dt);
        int sixteenths = 0;
        for (const SBeat& beat : recorder->take()) {
            if (beat.name == "Sixteenth") {
                EXPECT_EQ(beat.tick, expectedTick % 16);
                ++expectedTick;
                ++sixteenths;
            }
        }
        EXPECT_EQ(sixteenths, f.ticks) << f.dt;
        EXPECT_NEAR(metronome->GetTime(), f.remainder, 1.0e-5f) << f.dt;
    }
}

// The fastest tempo a script can give ticks every 7 nanoseconds, too little to lower a frame time of a
// quarter second in float: a frame's ticks stop at the bound and the rest is dropped.
TEST_F(MetronomeTest, AFrameTicksAtMostItsBoundAtAnyTempo)
{
    metronome->Start(std::numeric_limits<int>::max(), 4);
    recorder->take();
    metronome->Update(0.25f);
    int sixteenths = 0;
    for (const SBeat& beat : recorder->take()) {
        sixteenths += beat.name == "Sixteenth" ? 1 : 0;
    }
    EXPECT_EQ(sixteenths, cMetronomeManager::kMaxTicksPerFrame);
    // No time is carried over after the bound is reached. A remainder kept here would hold the
    // following frames at the bound as well.
    EXPECT_EQ(metronome->GetTime(), 0.0f);
    EXPECT_TRUE(metronome->IsRunning());
}

TEST_F(MetronomeTest, WhileTheGameIsPausedTheUIVariantsAreRaised)
{
    GAME_Pause(true);
    metronome->Start(90, 2);
    EXPECT_EQ(recorder->take(), beatsOfTick(0, 0, "UI"));
    GAME_Pause(false);
    // One sixteenth at 90 beats a minute, a sixth of a second. The beat began while paused, yet
    // this tick raises the plain event: the variant is chosen when a tick is raised, not when the
    // beat starts.
    metronome->Update(60.0f / (4 * 90));
    EXPECT_EQ(recorder->take(), beatsOfTick(0, 1));
}

TEST_F(MetronomeTest, TheBeatStopsWithTheLevelTheScriptOrItsMusic)
{
    metronome->Start(120, 4);
    bus->TriggerEvent(cLevelExitEvent());
    EXPECT_FALSE(metronome->IsRunning());
    // Clears the beats of the start, so anything found after the update would come from the
    // stopped metronome.
    recorder->take();
    metronome->Update(1.0f);
    EXPECT_TRUE(recorder->take().empty()) << "a stopped beat stands still";

    // The sound banks must be loaded before the music can be played and have an id.
    startWithGlobalBanks();
    metronome->StartWithMusic("Play_Music", 120, 4);
    const u32 music = metronome->GetMusicId();
    EXPECT_NE(music, 0u);
    EXPECT_TRUE(metronome->IsRunning());
    // The end of a sound is matched by its id. Only the id that StartWithMusic kept may stop the
    // beat, and doing so also sets the kept id back to 0.
    metronome->GetNotify().EndNotify(music + 1, nullptr);
    EXPECT_TRUE(metronome->IsRunning()) << "another sound's end is not the music's";
    metronome->GetNotify().EndNotify(music, nullptr);
    EXPECT_FALSE(metronome->IsRunning());
    EXPECT_EQ(metronome->GetMusicId(), 0u);

    metronome->StartWithMusic("No_Such_Song", 100, 2);
    EXPECT_TRUE(metronome->IsRunning()) << "the beat runs untied when the song cannot play";
    EXPECT_EQ(metronome->GetMusicId(), 0u);

    // The script functions reach the metronome through the game object.
    TalvoVirtualMachine::init();
    MetronomeGlobals::initClass();
    u32 frame[2] = {};
    const TalvoExport* isRunning = TalvoVirtualMachine::findExport("bool isMetronomeRunning()");
    const TalvoExport* stop = TalvoVirtualMachine::findExport("void stopMetronome()");
    ASSERT_NE(isRunning, nullptr);
    ASSERT_NE(stop, nullptr);
    // stopMetronome is called first and isMetronomeRunning second, both with the same frame. A
    // native's return value is read from slot 0.
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(stop->value)))(frame);
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(isRunning->value)))(frame);
    EXPECT_EQ(frame[0], 0u);
    TalvoVirtualMachine::kill();
}

// Stops the beat on the sixteenth it is told.
class cBeatStopper {
public:
    cBeatStopper(cMetronomeManager& metronome, int tick) : metronome(metronome), stopTick(tick)
    {
        listener.Register(*this, &cBeatStopper::heard);
    }

    bool heard(const cMetronomeSixteenthEventData& event)
    {
        if (event.m_tick == stopTick) {
            // Stops the metronome from inside its own event, while Update still has ticks of the
            // same frame to raise.
            metronome.Stop();
        }
        return true;
    }

private:
    cMetronomeManager& metronome;
    int stopTick;
    cAutoEventListener listener;
};

TEST_F(MetronomeTest, ABeatStoppedInsideATickRaisesNoMoreOfTheFrame)
{
    cBeatStopper stopper(*metronome, 2);
    metronome->Start(120, 4);
    recorder->take();
    // Half a second is worth ticks 1 to 4. The fixture's recorder was registered before the
    // stopper, so it has heard the sixteenth of tick 2 by the time the beat stops.
    metronome->Update(0.5f);
    std::vector<int> ticks;
    for (const SBeat& beat : recorder->take()) {
        if (beat.name == "Sixteenth") {
            ticks.push_back(beat.tick);
        }
    }
    EXPECT_EQ(ticks, (std::vector<int>{1, 2})) << "four ticks fall in the frame; the listener stopped the second";
    EXPECT_FALSE(metronome->IsRunning());
}

// Starts the beat again, once, on the quarter of the sixteenth it is told: a tempo change on a beat.
class cBeatRestarter {
public:
    cBeatRestarter(cMetronomeManager& metronome, int tick) : metronome(metronome), restartTick(tick)
    {
        listener.Register(*this, &cBeatRestarter::heard);
    }

    bool heard(const cMetronomeQuarterEventData& event)
    {
        // The new run reaches a quarter on tick 4 as well. Without the flag the listener would
        // start the beat over every time it got there.
        if (event.m_tick == restartTick && !restarted) {
            restarted = true;
            metronome.Start(120, 3);
        }
        return true;
    }

private:
    cMetronomeManager& metronome;
    int restartTick;
    bool restarted = false;
    cAutoEventListener listener;
};

TEST_F(MetronomeTest, AStartInsideATickEndsThatTickAndTheNewRunKeepsItsTime)
{
    cBeatRestarter restarter(*metronome, 4);
    metronome->Start(120, 4);
    recorder->take();
    // The frame covers ticks 1 to 4, and the restart comes with the quarter of tick 4. The new
    // run's own first tick is not raised in this frame.
    metronome->Update(0.5f);
    const std::vector<SBeat> expected = {{"Sixteenth", 0, 1}, {"Eighth", 0, 2}, {"Sixteenth", 0, 2},
                                         {"Sixteenth", 0, 3}, {"Quarter", 0, 4}};
    EXPECT_EQ(recorder->take(), expected) << "the old tick's eighth and sixteenth do not follow the new start";
    // GetTick names the tick to be raised next: 0 while the new run has not ticked yet, and 2
    // further down, once ticks 0 and 1 are out.
    EXPECT_EQ(metronome->GetTick(), 0);
    metronome->Update(0.125f);
    std::vector<SBeat> next = beatsOfTick(0, 0);
    for (const SBeat& beat : beatsOfTick(0, 1)) {
        next.push_back(beat);
    }
    EXPECT_EQ(recorder->take(), next) << "the new run's first tick comes with the next frame, its second a tick later";
    EXPECT_EQ(metronome->GetTick(), 2);
}

// Starts the beat again each time it hears a measure (or only the one it is told), counting how deep its
// calls nest: a tempo change on the downbeat.
class cMeasureRestarter {
public:
    // A negative measure means restarting at every measure. Any other value picks the one measure
    // to restart on.
    cMeasureRestarter(cMetronomeManager& metronome, int measure) : metronome(metronome), restartMeasure(measure)
    {
        listener.Register(*this, &cMeasureRestarter::heard);
    }

    bool heard(const cMetronomeMeasureEventData& event)
    {
        ++depth;
        // The depth goes up on entry and down on leaving, so deepest passes 1 only if Start raised
        // a measure while this handler was still running.
        deepest = depth > deepest ? depth : deepest;
        ++calls;
        if (restartMeasure < 0 || event.m_measure == restartMeasure) {
            metronome.Start(120, 4);
        }
        --depth;
        return true;
    }

    int calls = 0;
    int deepest = 0;

private:
    cMetronomeManager& metronome;
    int restartMeasure;
    int depth = 0;
    cAutoEventListener listener;
};

// A listener that starts the beat again from inside its measure's tick is not called again inside its own
// call, as the new run's first tick would call it: that tick comes with the next frame, so a listener that
// restarts at every measure runs the beat on, one measure 0 a frame.
TEST_F(MetronomeTest, ABeatStartedAgainInsideItsTickTicksFirstOnTheNextFrame)
{
    cMeasureRestarter restarter(*metronome, -1);
    metronome->Start(120, 4);
    EXPECT_EQ(restarter.calls, 1);
    // A thirtieth of a second is shorter than a sixteenth, so elapsed time alone would bring no
    // tick in these frames. The one measure heard in each is the first tick left waiting by the
    // restart before it.
    for (int frame = 1; frame <= 5; ++frame) {
        metronome->Update(1.0f / 30.0f);
        EXPECT_EQ(restarter.calls, 1 + frame) << frame;
    }
    EXPECT_EQ(restarter.deepest, 1);
    EXPECT_TRUE(metronome->IsRunning());
    EXPECT_EQ(metronome->GetMeasure(), 0);
}

// A listener registered after the one that starts the beat again never hears the old run's interrupted
// measure after the new run's: it hears no more of the old run, then the new run from its measure 0.
TEST_F(MetronomeTest, TheMeasureARestartInterruptedReachesNoLaterListener)
{
    // The order of these two objects is the point of the test: the restarter registers first and
    // so hears measure 1 before the second recorder would.
    cMeasureRestarter restarter(*metronome, 1);
    cBeatRecorder later;
    metronome->Start(120, 4);
    later.take();
    // Two seconds are 16 ticks, 1 to 15 of measure 0 and then tick 0 of measure 1, where the
    // restart happens.
    metronome->Update(2.0f);
    std::vector<SBeat> heard = later.take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), (SBeat{"Sixteenth", 0, 15})) << "measure 1 was interrupted before it reached this listener";
    // No time passes here, yet the new run's waiting first tick is raised, since it is tied to the
    // next update and not to elapsed time.
    metronome->Update(0.0f);
    EXPECT_EQ(later.take(), beatsOfTick(0, 0));
    EXPECT_EQ(restarter.calls, 3) << "measures 0 and 1 of the first run, measure 0 of the new";
}

TEST_F(MetronomeTest, ABeatWithoutTempoOrMeasureStops)
{
    // The expected message is a regular expression, so its parentheses are escaped. A measure of
    // no beats and a tempo of zero are both fatal, and each exit takes place in a child process.
    EXPECT_EXIT(metronome->Start(120, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid values in cMetronomeManager::Start\\(\\)");
    EXPECT_EXIT(metronome->Start(0, 4), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Invalid values in cMetronomeManager::Start\\(\\)");
}

TEST_F(MetronomeTest, ScriptsSeeMeasureAndTickInTheBag)
{
    CDataBag bag;
    const cMetronomeQuarterEventData event(3, 4);
    // The event is given an empty bag and fills it when the populated one is asked for. The size
    // of 2 shows that nothing besides Measure and Tick was put in.
    event.UseUnpopulatedBag(&bag);
    ASSERT_EQ(event.GetPopulatedBag(), &bag);
    EXPECT_EQ(bag.getInt("Measure"), 3);
    EXPECT_EQ(bag.getInt("Tick"), 4);
    EXPECT_EQ(bag.getSize(), 2);
    event.ClearBag();
}

TEST(MetronomeGameTest, TheGameObjectOwnsTheMetronomeAndRegistersItsEvents)
{
    // The game's start registers the package handlers, once a run; the table is put back for the
    // tests that follow.
    const int handlers = packageLoadHandlerCount;
    // Restoring in a destructor covers the early return of a failed ASSERT_TRUE as well as the
    // normal end of the test.
    struct SRestore {
        int count;
        ~SRestore() { packageLoadHandlerCount = count; }
    } restore{handlers};
    TempDiscFolder folder;
    folder.write("data/pointValues.txt", "<Perfect>500</Perfect>");
    CGame game;
    ASSERT_TRUE(game.init());
    EXPECT_NE(game.m_metronome, nullptr);
    const char* const names[] = {"MetronomeMeasure", "MetronomeHalf", "MetronomeQuarter", "MetronomeEighth",
                                 "MetronomeSixteenth"};
    for (const char* name : names) {
        EXPECT_TRUE(game.m_scriptEventManager->IsEventRegistered(cHashedString<0>(name))) << name;
    }
    // Scripts are offered the plain beat events by name, but the UI measure must stay unknown to
    // the script event manager.
    EXPECT_FALSE(game.m_scriptEventManager->IsEventRegistered(cHashedString<0>("MetronomeUIMeasure")));
    // kill must clear the pointer as well as end the metronome, so the game object is not left
    // pointing at it.
    game.kill();
    EXPECT_EQ(game.m_metronome, nullptr);
}

}  // namespace
