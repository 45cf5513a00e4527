// The numbers a script hands the natives that convert them, order by them or keep them as an enum: a
// number that is not finite, or outside what the native can take, fails the script with the native, the
// argument and the value; a number whose range the native knows (a colour, an alpha, a time factor) is
// held to it. The game's frame clock holds whatever factor it meets before it converts.
#include "cooking/interaction/interact_manager.h"
#include "cooking/progress/dialogue_manager.h"
#include "cooking/stations/clock.h"
#include "cooking/stations/cooking_meter.h"
#include "entity/damage_info.h"
#include "game/actionscript_bindings.h"
#include "game/cinemat_stream.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/talvo_bindings.h"
#include "render/post_process_fx.h"
#include "render/sky_box.h"
#include "script/builtins/native_frame.h"
#include "script/events/event_manager.h"
#include "script/metronome/metronome.h"
#include "script/time_factor/time_factor.h"
#include "tests/cooking/station_test_support.h"
#include "tests/script/talvo_test_support.h"
#include "world/trigger.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One argument word of a call.
struct SWord {
    // Both constructors are implicit, so a row of a table can mix whole numbers and floats. The
    // literal's type decides the word: 1 gives 0x00000001, while 1.0f gives 0x3F800000.
    SWord(int value) : word(static_cast<u32>(value)) {}
    // Copies the bits and does not convert the value, as the native reads the argument's word back
    // as a float. This also carries NaN and infinity through unchanged.
    SWord(float value) { memcpy(&word, &value, sizeof word); }
    u32 word = 0;
};

// Calls natives directly, without a script: call() lays the argument words out as a frame and
// returns the text the native raised. The tests then look at the game objects to see what a taken
// call left or that a refused one changed nothing.
class ScriptNumbersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The station classes are registered before the clock and the meter are made at the end of
        // SetUp, and unregistered only after both are deleted.
        ASSERT_TRUE(station_test::registerStationClasses());
        bus = new cEventManager;
        game = new CGame;
        GameGlobals::initClass();
        TimefactGlobals::initClass();
        MetronomeGlobals::initClass();
        GeneralTalvoBindings::initClass();
        LightingGlobals::initClass();
        ActionscriptBindings::initClass();
        CSkyBox::initClass();
        DialogueManagerGlobals::initClass();
        CTrigger::initClass(gActorClassRegistry);
        Actor::initClass();
        InteractGlobals::initClass();
        CinematGlobals::initClass();
        // The time factor is shared by the whole program and the cases change it, so it is reset
        // before and after each test.
        gTimeFactor->reset();
        clock = new CClock;
        meter = new CCookingMeter;
    }

    void TearDown() override
    {
        delete meter;
        delete clock;
        gTimeFactor->reset();
        // The delayed call that is taken stays in the queue. It names a function that exists only
        // as a number here, so it must be gone before anything could run it.
        TalvoVirtualMachine::clearQueuedFuncalls();
        delete game;
        gGame = nullptr;
        delete bus;
        station_test::unregisterStationClasses();
    }

    // The words of a call's frame, the object first for a method; what the native raised, if anything.
    static std::string call(const char* key, const std::vector<SWord>& words)
    {
        // The natives called here are all void, so the frame has no result word and starts with
        // the object or the first argument.
        std::vector<u32> frame;
        for (const SWord& word : words) {
            frame.push_back(word.word);
        }
        // Adds four zero words behind the arguments, so that a native reading a little past the
        // words given still stays inside the buffer. A call of two words gets a frame of six.
        frame.resize(frame.size() + 4);
        // An empty text means the native raised nothing. The tables use "" in the same way for a
        // call that is taken.
        return station_test::callNative(key, frame.data());
    }

    cEventManager* bus = nullptr;
    CGame* game = nullptr;
    CClock* clock = nullptr;
    CCookingMeter* meter = nullptr;
};

TEST_F(ScriptNumbersTest, NativesRefuseOrHoldTheNumbersTheyConvert)
{
    // Objects are handed over as 32-bit addresses, the form in which a script holds a reference.
    // The clock also serves as the actor for CActor's natives.
    const int clockWord = static_cast<int>(toAddress32(clock));
    const int skyWord = static_cast<int>(toAddress32(gSkyBox));
    const int meterWord = static_cast<int>(toAddress32(meter));
    // Only the length of the queue is checked in the delayed cases; the function itself is not
    // called.
    const int scriptFunction = 100;
    // These keys are looked up as text, so each must match the native's registered signature to
    // the letter, spaces included.
    const char* const color = "void setDisplayColor(int,float,float,float)";
    const char* const position = "void setDisplayPosition(int,int,int,ETextAlignX)";
    const char* const size = "void setDisplaySize(int,float)";
    const char* const maxWidth = "void setDisplayMaxWidth(int,float)";
    const char* const timeFactor = "void setTimeFactor(float,float)";
    const char* const ramp = "void rampTimeFactor(float,float)";
    const char* const metronome = "void startMetronome(int,int)";
    const char* const metronomeMusic = "void startMetronomeWithMusic(string,int,int)";
    const char* const delayed = "void enqueDelayedFuncall((void()),float)";
    const char* const rimColor = "void LIGHTING_setRimLight1RGB(float,float,float,float)";
    const char* const rimAngle = "void LIGHTING_setRimLight2Orientation(float,float,float)";
    const char* const movie = "void ActionScript_DefineMovie(string,string,bool,float,bool,bool,int,bool)";
    const char* const clockTime = "void CClock::SetCurrTime{@CClock}(float)";
    const char* const fade = "void CActor::startFade{@CActor}(float,float)";
    const char* const lightning = "void CSkyBox::setLightning{@CSkyBox}(float,float,float)";
    const char* const subtitle = "void QueueSubtitle(string,float,float)";
    // The frame for this one is eleven words: the meter and ten arguments. The duration is at
    // index 3 and cookScore at index 6, which are the places the two rows fill with numbers out of
    // range.
    const char* const meterBegin =
        "void CCookingMeter::Begin{@CCookingMeter}(int,string,int,int,int,int,int,string,string,int)";
    // Rows show both ways of treating a number. A size of -1 is refused, but a colour is held to
    // 0..1: red -1, green 1e30 and blue 0.5 give 0xFF00FF7F, as 0.5 * 255 is 127.5, cut to 0x7F. A
    // time factor does both: below zero it is refused, and 1e30 is held to kMaxScriptTimeFactor.
    const struct {
        const char* native;
        std::vector<SWord> words;
        // The whole message is compared: the native, the argument, the value and the allowed
        // range. 536870912 beats is one past the limit of 536870911, so that row checks the edge
        // itself.
        const char* refusal;  // "" when the call is taken
        // Null when there is nothing to look at. Some refused rows have one too, to show that
        // nothing was done: the queue is still empty, the meter is not active.
        std::function<bool()> held;  // for a taken call: what it left
    } cases[] = {
        {color, {0, kNaN, 0.5f, 0.5f}, "setDisplayColor - red nan is not a finite number", nullptr},
        {color, {0, 0.5f, 0.5f, -kInf}, "setDisplayColor - blue -inf is not a finite number", nullptr},
        {color, {0, -1.0f, 1e30f, 0.5f}, "", [&] { return game->m_messages[0].color == 0xFF00FF7Fu; }},
        {position, {0, 2147483647, 20, 0}, "setDisplayPosition - xPosition 2147483647 is outside -1000000..1000000",
         nullptr},
        {position, {0, 10, -2000000, 0}, "setDisplayPosition - yPosition -2000000 is outside -1000000..1000000",
         nullptr},
        {position, {0, 10, 20, 3}, "setDisplayPosition - alignment 3 is outside 0..2", nullptr},
        {position, {0, 10, 20, -1}, "setDisplayPosition - alignment -1 is outside 0..2", nullptr},
        {position, {0, 10, 20, 2}, "", [&] { return game->m_messages[0].alignX == eTextAlignX_Right; }},
        {size, {0, 1.2e31f}, "setDisplaySize - size 1.2e+31 is outside 0..100", nullptr},
        {size, {0, -1.0f}, "setDisplaySize - size -1 is outside 0..100", nullptr},
        {size, {0, kNaN}, "setDisplaySize - size nan is not a finite number", nullptr},
        {size, {0, 2.5f}, "", [&] { return game->m_messages[0].size == 2.5f; }},
        {maxWidth, {0, 1e30f}, "setDisplayMaxWidth - maxWidth 1e+30 is outside -inf..1e+06", nullptr},
        {maxWidth, {0, -1e30f}, "", [&] { return game->m_messages[0].maxWidth == -1e30f; }},
        {timeFactor, {kNaN, 0.0f}, "setTimeFactor - timeFactor nan is not a finite number", nullptr},
        {timeFactor, {-1.0f, 0.0f}, "setTimeFactor - timeFactor -1 is outside 0..inf", nullptr},
        {timeFactor, {-1e30f, 0.0f}, "setTimeFactor - timeFactor -1e+30 is outside 0..inf", nullptr},
        {timeFactor, {1e30f, 0.0f}, "", [] { return gTimeFactor->getGlobalRamp().end == kMaxScriptTimeFactor; }},
        {ramp, {0.5f, kNaN}, "rampTimeFactor - rampTime nan is not a finite number", nullptr},
        {ramp, {0.0f, 2.0f}, "", [] { return gTimeFactor->getGlobalRamp().end == 0.0f; }},
        {metronome, {120, 2147483647}, "startMetronome - beatsPerMeasure 2147483647 is outside 1..536870911", nullptr},
        {metronomeMusic, {0, 120, 536870912},
         "startMetronomeWithMusic - beatsPerMeasure 536870912 is outside 1..536870911", nullptr},
        {delayed, {scriptFunction, kNaN}, "enqueDelayedFuncall - delayDuration nan is not a finite number",
         [] { return TalvoVirtualMachine::getQueuedFuncallCount() == 0; }},
        {delayed, {scriptFunction, 1e30f}, "", [] { return TalvoVirtualMachine::getQueuedFuncallCount() == 1; }},
        {rimColor, {1e30f, 0.0f, 0.0f, 0.0f}, "LIGHTING_setRimLight1RGB - r 1e+30 is outside -1e+06..1e+06", nullptr},
        {rimColor, {0.5f, 0.5f, 0.5f, kNaN}, "LIGHTING_setRimLight1RGB - time nan is not a finite number", nullptr},
        {rimAngle, {0.0f, kInf, 1.0f}, "LIGHTING_setRimLight2Orientation - pitch inf is not a finite number",
         nullptr},
        {movie, {0, 0, 0, kNaN, 0, 0, 15, 0}, "ActionScript_DefineMovie - priority nan is not a finite number",
         nullptr},
        {clockTime, {clockWord, 1e30f}, "CClock::SetCurrTime - time 1e+30 is outside -1e+06..1e+06", nullptr},
        {clockTime, {clockWord, kNaN}, "CClock::SetCurrTime - time nan is not a finite number", nullptr},
        {clockTime, {clockWord, 3600.5f}, "", [&] { return clock->GetCurrTime() == 3600; }},
        {fade, {clockWord, kNaN, 0.0f}, "CActor::startFade - alphaValue nan is not a finite number", nullptr},
        {fade, {clockWord, 1e30f, 0.0f}, "", [&] { return clock->getFadeValue() == 1.0f; }},
        {fade, {clockWord, -5.0f, 0.0f}, "", [&] { return clock->getFadeValue() == 0.0f; }},
        {lightning, {skyWord, kInf, 0.0f, 0.0f}, "CSkyBox::setLightning - attack inf is not a finite number",
         nullptr},
        {lightning, {skyWord, 0.5f, 1.0f, kNaN}, "CSkyBox::setLightning - decay nan is not a finite number",
         nullptr},
        {subtitle, {0, 1e30f, 0.0f}, "QueueSubtitle - length 1e+30 is outside -1e+06..1e+06", nullptr},
        {subtitle, {0, 2.0f, kNaN}, "QueueSubtitle - start nan is not a finite number", nullptr},
        {meterBegin, {meterWord, 0, 0, 2147483647, 10, 1, 5, 0, 0, 0, 1},
         "CCookingMeter::Begin - duration 2147483647 is outside -1000000..1000000", [&] { return !meter->IsActive(); }},
        {meterBegin, {meterWord, 0, 0, 60, 10, 1, -2147483647 - 1, 0, 0, 0, 1},
         "CCookingMeter::Begin - cookScore -2147483648 is outside -1000000..1000000", nullptr},
    };
    // The rows share one game and run in order. The delayed call with NaN expects an empty queue
    // and so has to stand before the row that queues one.
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.native, c.words), c.refusal) << c.native;
        if (c.held) {
            // Looked at right after the call, since a later row may change the same message, clock
            // or time factor.
            EXPECT_TRUE(c.held()) << c.native << " " << c.refusal;
        }
    }
}

// Natives that converted a script's number unchecked, read a script's record as enums, or stopped the game
// without naming themselves or the script: each refuses in the same form, which names the script's place.
TEST_F(ScriptNumbersTest, NativesRefuseNumbersRecordsAndNamesTheyCannotTake)
{
    CTrigger* const trigger = new CTrigger;
    const int triggerWord = static_cast<int>(toAddress32(trigger));
    const int clockWord = static_cast<int>(toAddress32(clock));
    // Two damage records a script filled in its own memory: an enum word no EDamageType has, a NaN strength.
    SDamageInfo* const badType = new (TalvoVirtualMachine::data + 2048) SDamageInfo;
    // The enum word is written through memcpy as raw bits, the way a script's memory could hold
    // it, because no EDamageType value stands for 77.
    const s32 notADamageType = 77;
    memcpy(&badType->damageType, &notADamageType, sizeof notADamageType);
    // Placed 1024 bytes after the first record. Both are built in the virtual machine's own data,
    // so they are not deleted.
    SDamageInfo* const badStrength = new (TalvoVirtualMachine::data + 3072) SDamageInfo;
    // Only the strength is spoiled. The damage type stays as the constructor left it, so the
    // refusal has to name the strength.
    badStrength->strength = kNaN;
    // Far longer than the 255 characters the cinemat natives take; the message reports the full
    // length.
    const FastString longName(std::string(10240, 'c').c_str());
    const int longNameWord = static_cast<int>(talvo_test::poolTextAddress(longName));
    const char* const hitPoints = "void CTrigger::setMaxHitPoints{@CTrigger}(float)";
    const char* const ambient = "void CActor::setCustomAmbientParameters{@CActor}(float,float,float)";
    const char* const defaultAmbient = "void setDefaultCustomAmbient(float,float,float)";
    const char* const damage = "void DamageWorld(@SDamageInfo,float)";
    // The ranges include their ends: an ambient blue of 2 is taken from -2..2, while a green of
    // 1e30 is refused. Each refusal names the first argument that does not fit.
    const struct {
        const char* native;
        std::vector<SWord> words;
        const char* refusal;
    } cases[] = {
        {hitPoints, {triggerWord, kNaN}, "setMaxHitPoints - hitPoints nan is not a finite number"},
        {hitPoints, {triggerWord, 1e30f},
         "setMaxHitPoints - hitPoints 1e+30 is outside an int's range -2147483648..2147483647"},
        {hitPoints, {triggerWord, 250.0f}, ""},
        {ambient, {clockWord, kNaN, 0.0f, 0.0f}, "setCustomAmbientParameters - red nan is not a finite number"},
        {ambient, {clockWord, 0.0f, 1e30f, 0.0f}, "setCustomAmbientParameters - green 1e+30 is outside -2..2"},
        {ambient, {clockWord, 0.0f, 0.5f, 2.0f}, ""},
        {defaultAmbient, {0.0f, 0.0f, kInf}, "setDefaultCustomAmbient - blue inf is not a finite number"},
        {damage, {static_cast<int>(toAddress32(badType)), 1.0f}, "DamageWorld - damageType 77 is not an EDamageType"},
        {damage, {static_cast<int>(toAddress32(badStrength)), 1.0f},
         "DamageWorld - strength nan is not a finite number"},
        {"void cacheStreamingCinemat(string)", {longNameWord},
         "cacheStreamingCinemat - cinematName of 10240 characters is longer than 255"},
        {"void playStreamingCinemat(string)", {longNameWord},
         "playStreamingCinemat - cinematName of 10240 characters is longer than 255"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.native, c.words), c.refusal) << c.native;
    }
    // 250 comes from the one row that was taken.
    EXPECT_EQ(trigger->maxHitPoints, 250);
    // The taken row is the last of its native and carries blue 2, the upper end of the range.
    EXPECT_EQ(clock->getCustomAmbientBlue(), 2.0f);
    // The only call of this native was refused for its blue, so the default is still 0.2.
    EXPECT_EQ(CActor::s_defaultCustomAmbientB, 0.2f);
    delete trigger;
}

// The trigger keeps its hit points in an int, as a level's own maxHitPoints: a script may set any number
// whose whole part an int holds, to both ends, and is refused the rest.
TEST_F(ScriptNumbersTest, MaxHitPointsTakeEveryNumberAnIntHoldsAndNoOther)
{
    CTrigger* const trigger = new CTrigger;
    const int triggerWord = static_cast<int>(toAddress32(trigger));
    const char* const hitPoints = "void CTrigger::setMaxHitPoints{@CTrigger}(float)";
    // The edges are exact floats. -2147483648 is an int's lowest value, and 2147483520 is 2^31 -
    // 128, the largest float below 2^31, because floats of that size lie 128 apart. Fractions are
    // cut toward zero: -7.9 becomes -7 and 99.9 becomes 99.
    const struct {
        float value;
        int held;
    } taken[] = {
        {1000001.0f, 1000001}, {-2147483648.0f, INT_MIN}, {2147483520.0f, 2147483520}, {-7.9f, -7}, {99.9f, 99},
    };
    for (const auto& c : taken) {
        EXPECT_EQ(call(hitPoints, {triggerWord, c.value}), "") << c.value;
        EXPECT_EQ(trigger->maxHitPoints, c.held) << c.value;
    }
    // The nearest floats outside the range: 2147483648 is 2^31 itself, and -2147483904 is 256
    // below an int's lowest value, as floats lie 256 apart from there on.
    const struct {
        float value;
        const char* refusal;
    } refused[] = {
        {2147483648.0f, "setMaxHitPoints - hitPoints 2147483648 is outside an int's range -2147483648..2147483647"},
        {-2147483904.0f, "setMaxHitPoints - hitPoints -2147483904 is outside an int's range -2147483648..2147483647"},
        {kInf, "setMaxHitPoints - hitPoints inf is not a finite number"},
        {-kInf, "setMaxHitPoints - hitPoints -inf is not a finite number"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(call(hitPoints, {triggerWord, c.value}), c.refusal) << c.value;
        // 99 was left by the last row of the taken table, so that row has to stay last or this
        // number has to change with it.
        EXPECT_EQ(trigger->maxHitPoints, 99) << "a refused number leaves the hit points as they were";
    }
    delete trigger;
}

// Whatever factor the clock meets, a cheat's or one left from before, the game's frame stays a length
// from 0 to the longest a script may ask for.
TEST_F(ScriptNumbersTest, TheFrameClockHoldsAnyFactorToALengthItCanConvert)
{
    // The last factor, 2, is an ordinary one, so that the clock is also tried after the extreme
    // values.
    for (const float factor : {kNaN, -1e30f, -1.0f, 1e30f, kInf, 2.0f}) {
        // Set through the cheat because the script's setTimeFactor would refuse NaN and the
        // negative factors before they reached the clock.
        gTimeFactor->setCheatTimeFactor(factor);
        game->computeFrameTime(30.0f);
        // Both comparisons are false for NaN, so a frame length that became NaN fails here as
        // well.
        EXPECT_GE(game->dT(), 0.0f) << factor;
        EXPECT_LE(game->dT(), 0.25f * kMaxScriptTimeFactor) << factor;
    }
    // Puts the cheat back to the neutral factor, as the time factor object outlives this test.
    gTimeFactor->setCheatTimeFactor(1.0f);
}

}  // namespace
