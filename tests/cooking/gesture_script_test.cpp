// The gesture and input events as scripts see them: their bag keys in order, round trips through a
// bag, defaults and names; and a level program that switches gestures on and counts them from a
// recorded input file.
#include "cooking/gestures/gesture_events.h"
#include "cooking/gestures/gesture_manager_qv.h"
#include "cooking/interaction/input_events.h"
#include "foundation/core/address.h"
#include "platform/input/controls.h"
#include "platform/time/frame_time.h"
#include "sdk/pad/pad_host.h"
#include "tests/script/event_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/motion/motion_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using event_test::EventScriptTest;

// Checks that gesture and input events carry their fields through a data bag, by key name and by
// position, and that a script hears the same gestures as native listeners. The round-trip tests
// fill an event, save it, load it into a second event, save that one and compare the two bags; a
// list of Key entries gives the expected types and order. The last test runs a small program that
// enables gestures and registers callbacks, then polls a recorded motion under a hand-driven clock
// and compares the program's counters with native ones.
struct Key {
    char type;  // i int, f float, b bool, v vector, s string, a actor
    const char* name;
};

// DoSerialize is not const, so the const_cast lets callers pass const events and temporaries. With
// the archive built this way, the event's fields go into the bag.
template <typename E>
void saveTo(const E& event, CDataBag& bag)
{
    cDataBagArchive archive(&bag, false);
    const_cast<E&>(event).DoSerialize(archive);
}

// The value at each position of the bag is the one under that key: the keys were written in order.
void expectKeysInOrder(const CDataBag& bag, const std::vector<Key>& keys)
{
    // A wrong count stops here, before the loop could index past the end of keys. The ASSERT
    // returns from this helper only, so the caller carries on with its remaining checks.
    ASSERT_EQ(static_cast<int>(keys.size()), bag.getSize());
    for (int i = 0; i < bag.getSize(); ++i) {
        // Position i is read as raw bytes and compared with the lookup by name. Two swapped
        // neighbours of the same type show up only if their values differ, so the events passed in
        // need distinct values.
        const Key& key = keys[i];
        SCOPED_TRACE(key.name);
        switch (key.type) {
        case 'i': {
            int value = 0;
            bag.readValueAt(i, &value, sizeof value);
            EXPECT_EQ(bag.getInt(key.name), value);
            break;
        }
        case 'f': {
            float value = 0.0f;
            bag.readValueAt(i, &value, sizeof value);
            EXPECT_EQ(bag.getFloat(key.name), value);
            break;
        }
        case 'b': {
            u8 value = 0;
            // A bool takes one byte in the bag, so one byte is read, and any value but zero counts
            // as true.
            bag.readValueAt(i, &value, 1);
            EXPECT_EQ(bag.getBool(key.name), value != 0);
            break;
        }
        case 'v': {
            CVector value;
            bag.readValueAt(i, &value, sizeof value);
            EXPECT_EQ(bag.getVector(key.name), value);
            break;
        }
        case 's': {
            // readStringAt is not told the size of this buffer, so test strings have to fit in 256
            // characters with their terminator.
            char text[256];
            bag.readStringAt(i, text);
            EXPECT_STREQ(bag.getString(key.name), text);
            break;
        }
        default: {
            u32 value = 0;
            // An actor is held in the bag as a 32-bit address, so the named lookup is converted to
            // one before comparing. A Key with an unknown type letter also ends up in this branch.
            bag.readValueAt(i, &value, sizeof value);
            EXPECT_EQ(toAddress32(bag.getActor(key.name)), value);
            break;
        }
        }
    }
}

// Written, read into a default event and written again: the same bag.
template <typename E>
void expectRoundTrip(const E& filled, const std::vector<Key>& keys)
{
    CDataBag bag;
    E loaded;
    event_test::roundTrip(filled, loaded, bag);
    expectKeysInOrder(bag, keys);
    // Saving the loaded event shows what loading really put into it. A field lost on the way would
    // come out here with its default value.
    CDataBag again;
    saveTo(loaded, again);
    expectKeysInOrder(again, keys);
    // The order checks look at one bag at a time, so they would not notice a changed value; this
    // loop compares the first bag with the second. A lost field is caught only if it was filled
    // with something other than its default.
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        switch (key.type) {
        case 'i': EXPECT_EQ(bag.getInt(key.name), again.getInt(key.name)); break;
        case 'f': EXPECT_EQ(bag.getFloat(key.name), again.getFloat(key.name)); break;
        case 'b': EXPECT_EQ(bag.getBool(key.name), again.getBool(key.name)); break;
        case 'v': EXPECT_EQ(bag.getVector(key.name), again.getVector(key.name)); break;
        case 's': EXPECT_STREQ(bag.getString(key.name), again.getString(key.name)); break;
        default: EXPECT_EQ(bag.getActor(key.name), again.getActor(key.name)); break;
        }
    }
    loaded.ClearBag();
}

TEST(GestureEvents, EachClassRoundTripsItsBagWithItsKeysInOrder)
{
    // The float fields all get different numbers, so a swap between two neighbouring float keys
    // would be noticed.
    cWiiRemoteStatusEvent raw;
    raw.m_player = 2;
    raw.m_dt = 0.005f;
    raw.m_acc = CVector(1.0f, 2.0f, 3.0f);
    raw.m_pos = CVector(0.5f, -0.5f, 0.0f);
    raw.m_posDT = CVector(0.1f, 0.2f, 0.0f);
    raw.m_hori = CVector(1.0f, 0.0f, 0.0f);
    raw.m_horiDT = CVector(0.3f, 0.4f, 0.0f);
    raw.m_vert = CVector(2.0f, 3.0f, 0.0f);
    raw.m_accMag = 3.7f;
    raw.m_accDT = 0.25f;
    raw.m_posDTMag = 0.22f;
    raw.m_horiDTMag = 0.5f;
    raw.m_dist = 1.5f;
    raw.m_distDT = -0.1f;
    raw.m_distDTMag = 0.1f;
    cStirGestureEvent stir;
    stir.m_player = 1;
    // XState is left alone between two flags set to true, so that its place among the three bool
    // keys can be told from theirs.
    stir.m_isStirring = true;
    stir.m_yState = true;
    cRotateGestureEvent rotate;
    rotate.m_player = 3;
    rotate.m_direction = 1;
    cSeasonGestureEvent season;
    season.m_player = 1;
    season.m_shookNunchuk = true;
    cPositionUtensilEvent utensil;
    utensil.m_player = 2;
    utensil.m_position = 7;
    cShakeGestureEvent shake;
    shake.m_player = 0;
    // The default strength is 1, so 2 shows that the value was really loaded.
    shake.m_strength = 2;
    shake.m_rawStrength = 3.25f;
    cGestureClassifiedEvent classified;
    classified.m_player = 1;
    classified.m_progress = 0.75f;
    classified.m_gesture = "Whisk";
    cMaskGestureEvent mask;
    mask.m_player = 3;
    mask.m_gesture = "Chop";

    // The keys are listed in the order of the bag, which is not the order of the assignments
    // above: classified sets its progress first, but Gesture comes before Progress. The lambdas
    // let calls for different event types share one list, and they hold the events by reference,
    // so they have to run inside this test.
    const std::vector<std::function<void()>> checks = {
        [&] {
            expectRoundTrip(raw, {{'i', "Player"}, {'f', "DT"}, {'v', "Acc"}, {'f', "AccMag"}, {'f', "AccDT"},
                                  {'v', "Pos"}, {'v', "PosDT"}, {'f', "PosDTMAg"}, {'v', "Hori"}, {'v', "HoriDT"},
                                  {'f', "HoriDTMag"}, {'f', "Dist"}, {'f', "DistDT"}, {'f', "DistDTMag"},
                                  {'v', "Vert"}, {'v', "Mpls"}});
        },
        [&] { expectRoundTrip(cChopGestureEvent(3), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cFlipGestureEvent(1), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cPeelGestureEvent(2), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cMashGestureEvent(2), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cSkilletFlipGestureEvent(1), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cScoopGestureEvent(1), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cSawGestureEvent(3), {{'i', "Player"}}); },
        [&] { expectRoundTrip(cClearGestureMasksEvent(2), {{'i', "Player"}}); },
        [&] { expectRoundTrip(stir, {{'i', "Player"}, {'b', "IsStirring"}, {'b', "XState"}, {'b', "YState"}}); },
        [&] { expectRoundTrip(rotate, {{'i', "Player"}, {'i', "Direction"}}); },
        [&] { expectRoundTrip(season, {{'i', "Player"}, {'b', "ShookRemote"}, {'b', "ShookNunchuk"}}); },
        [&] { expectRoundTrip(utensil, {{'i', "Player"}, {'i', "Position"}}); },
        [&] { expectRoundTrip(shake, {{'i', "Player"}, {'i', "Strength"}, {'f', "RawStrength"}}); },
        [&] { expectRoundTrip(classified, {{'i', "Player"}, {'s', "Gesture"}, {'f', "Progress"}}); },
        [&] { expectRoundTrip(mask, {{'i', "Player"}, {'s', "Gesture"}}); },
    };
    for (const std::function<void()>& check : checks) {
        check();
    }

    const cShakeGestureEvent defaultShake;
    EXPECT_EQ(-1, defaultShake.m_player);
    // The default strength is 1 and not 0, and the default player is -1, while a default chop
    // below belongs to player 0.
    EXPECT_EQ(1, defaultShake.m_strength);
    EXPECT_EQ(0.0f, defaultShake.m_rawStrength);
    EXPECT_EQ(0, cChopGestureEvent().m_player);
}

TEST(InputEvents, EachClassRoundTripsItsBagWithItsKeysInOrder)
{
    cButtonEventData button;
    button.m_player = 1;
    // Control and state are numbers in the event but strings in the bag, hence the 's' entries
    // below. The round trip therefore goes from number to name, back to number and to name again.
    button.m_control = 18;
    button.m_state = 2;
    cActorGrabBeginEvent grabBegin;
    grabBegin.m_player = 0;
    grabBegin.m_overlayImage = "ui\\hand.tga";
    grabBegin.m_movieTag = "main_hudP0";
    grabBegin.m_buttonName = "Spoon";
    cActorGrabEndEvent grabEnd;
    grabEnd.m_player = 1;
    grabEnd.m_movieTag = "main_hudP1";
    grabEnd.m_buttonName = "Bowl";
    cActorInteractEvent interact;
    // The target stays at its default here and in the other events with actor keys, so those keys
    // are checked without a real actor behind them.
    interact.m_player = 2;
    cCursorStatusEvent cursor;
    cursor.m_player = 1;
    cursor.m_currentCursor = 6;
    cOverInteractableEvent over;
    over.m_player = 3;
    cOffInteractableEvent off;
    off.m_player = 2;
    cNavMenuEvent nav;
    nav.m_player = 0;
    nav.m_station = 4;
    cClickedNowhereEvent nowhere;
    nowhere.m_player = 1;

    const std::vector<std::function<void()>> checks = {
        [&] { expectRoundTrip(button, {{'i', "Player"}, {'s', "Control"}, {'s', "State"}}); },
        [&] { expectRoundTrip(interact, {{'i', "Player"}, {'a', "Target"}}); },
        [&] {
            expectRoundTrip(grabBegin, {{'i', "Player"}, {'a', "Target"}, {'s', "OverlayImage"}, {'s', "MovieTag"},
                                        {'s', "ButtonName"}});
        },
        [&] {
            expectRoundTrip(grabEnd, {{'i', "Player"}, {'a', "Target"}, {'a', "DroppedOnto"}, {'s', "MovieTag"},
                                      {'s', "ButtonName"}});
        },
        [&] { expectRoundTrip(cursor, {{'i', "Player"}, {'i', "CurrentCursor"}}); },
        [&] { expectRoundTrip(over, {{'i', "Player"}, {'a', "Target"}}); },
        [&] { expectRoundTrip(off, {{'i', "Player"}, {'a', "Target"}}); },
        [&] { expectRoundTrip(nav, {{'i', "Player"}, {'i', "Station"}}); },
        [&] { expectRoundTrip(cUIButtonPressEvent(0, "SKBClose"), {{'i', "Player"}, {'s', "Button"}}); },
        [&] { expectRoundTrip(nowhere, {{'i', "Player"}}); },
        [&] {
            expectRoundTrip(cRecipeTipEvent(1, "TipStir", 3),
                            {{'i', "Player"}, {'s', "TipTag"}, {'i', "StationNumber"}});
        },
        [&] { expectRoundTrip(cSoftwareKeyboardInputEvent("Chef"), {{'s', "InputString"}}); },
    };
    for (const std::function<void()>& check : checks) {
        check();
    }
}

TEST(InputEvents, ButtonActionTravelsByControlAndStateNames)
{
    struct Case {
        int control;
        int state;
        const char* controlName;
        const char* stateName;
    };
    // States 0, 1 and 2 are written as Up, Down and Released. The rows mix them with different
    // controls, so each name is looked up on its own.
    const Case cases[] = {
        {34, 1, "Jump", "Down"},       {32, 0, "Debug Button", "Up"}, {0, 2, "Slew X", "Released"},
        {37, 1, "Cast Dadir Power", "Down"}, {33, 1, "", "Down"},     {-1, 0, "", "Up"},
        {38, 2, "", "Released"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        cButtonEventData event;
        event.m_player = 0;
        event.m_control = c.control;
        event.m_state = c.state;
        CDataBag bag;
        saveTo(event, bag);
        EXPECT_STREQ(c.controlName, bag.getString("Control"));
        EXPECT_STREQ(c.stateName, bag.getString("State"));
    }

    struct Load {
        const char* controlName;
        const char* stateName;
        int control;
        int state;
    };
    // Loading ignores case: "jump" and "down" give 34 and 1, just as "Jump" would give 34. Unknown
    // names do not fail but fall back, so "Leap" becomes control -1 and "Sideways" becomes state
    // 0, the same as Up.
    const Load loads[] = {
        {"Jump", "Released", 34, 2}, {"jump", "down", 34, 1}, {"Fast Forward", "Up", 21, 0},
        {"Leap", "Sideways", -1, 0}, {"", "", -1, 0},
    };
    for (const Load& l : loads) {
        SCOPED_TRACE(l.controlName);
        CDataBag bag;
        // The bag is filled by hand, so names that saving would not write can be tried as well.
        bag.setInt("Player", 1);
        bag.setString("Control", l.controlName);
        bag.setString("State", l.stateName);
        cButtonEventData event;
        event.UsePopulatedBag(&bag);
        EXPECT_EQ(1, event.m_player);
        EXPECT_EQ(l.control, event.m_control);
        EXPECT_EQ(l.state, event.m_state);
        event.ClearBag();
    }
}

// Data: 0 "ChopGesture", 4 "StirGesture", 8 "IsStirring"; 16 chops heard, 20 stir events heard,
// 24 of them stirring.
const char* const kLevelProgram = R"ASM(
.program t
.string "ChopGesture"
.string "StirGesture"
.string "IsStirring"
.data 64
.init init
.export C "void main()" main
.export C "bool onChop(@CDataBag)" onChop
.export C "bool onStir(@CDataBag)" onStir
init:
 ret
main:
 mov [8], #1
 mov [12], #0
 call #N"void enableGesture(EGesture,int)", _, #8
 mov [8], #2
 mov [12], #0
 call #N"void enableGesture(EGesture,int)", _, #8
 mov [8], [data+0]
 mov [12], #C"bool onChop(@CDataBag)"
 call #N"void addEventListener(String,(bool(@CDataBag)))", _, #8
 mov [8], [data+4]
 mov [12], #C"bool onStir(@CDataBag)"
 call #N"void addEventListener(String,(bool(@CDataBag)))", _, #8
 ret
onChop:
 addi [data+16], [data+16], one
 mov [-8], one
 ret
onStir:
 addi [data+20], [data+20], one
 mov [8], _
 mov [12], [-4]
 mov [16], [data+8]
 call #N"bool CDataBag::getBool{@CDataBag}(string)", _, #8
 addi [data+24], [data+24], [8]
 mov [-8], one
 ret
)ASM";

// Adds pads, controls and a gesture manager to the script fixture. The base is set up first and
// torn down last, because the steps between use its game and its scriptEvents.
class GestureScriptTest : public EventScriptTest {
protected:
    void SetUp() override
    {
        EventScriptTest::SetUp();
        sdk::pad::reset();
        // From here time moves only when a test advances the clock, so the number of samples a
        // poll takes does not depend on the speed of the machine.
        sdk::os::setManualClock(true);
        // In milliseconds, the same step by which the test advances the clock before each poll.
        deltaT = 16;
        videoDeltaT = 1.0f / 60.0f;
        initControls();
        game->frameTime = 1.0f / 60.0f;
        GestureGlobals::initClass();
        RegisterGestureEvents(*scriptEvents);
        RegisterInputEvents(*scriptEvents);
        manager = new cGestureManagerQV;
        // The game gets the same manager the test keeps, so what the program enables can be read
        // back through manager.
        game->m_gestureManager = manager;
    }

    void TearDown() override
    {
        // Cleared before the delete, so the game is not left with a pointer to a manager that is
        // gone.
        game->m_gestureManager = nullptr;
        delete manager;
        killControls();
        sdk::pad::reset();
        // The clock mode is global; left on, it would freeze time for later tests.
        sdk::os::setManualClock(false);
        EventScriptTest::TearDown();
    }

    cGestureManagerQV* manager = nullptr;
};

TEST_F(GestureScriptTest, ALevelProgramSwitchesGesturesOnAndHearsThemFromARecording)
{
    // The program's main enables gestures 1 and 2 for player 0 and registers a callback for each
    // event. onChop adds one to the counter at byte 16. onStir adds one at byte 20 and the result
    // of getBool("IsStirring"), 0 or 1, at byte 24.
    TalvoProgram* const program = loadListing("t", kLevelProgram);
    ASSERT_NE(nullptr, program);
    std::string error;
    // main has to finish before any input is played, since it turns the gestures on. Its callbacks
    // go on counting after it has returned.
    ASSERT_EQ(eProcessTick_Finished, runMain(program, &error)) << error;
    EXPECT_TRUE(manager->GetTracker(0).GetState(eGestureChop)->IsEnabled());
    EXPECT_TRUE(manager->GetTracker(0).GetState(eGestureStir)->IsEnabled());
    // The program names player 0 only, so player 1's tracker has to stay untouched.
    EXPECT_FALSE(manager->GetTracker(1).GetState(eGestureChop)->IsEnabled());

    motion::MotionWriter motion;
    motion.rest(1.2f);
    motion.chops(8, 0.25f);
    motion.stir(3.0f, 0.5f);
    TempDiscFolder folder;
    const std::string path = folder.out() + "/chop_and_stir.txt";
    TempDiscFolder::writeFile(path, motion.inputText(0, true));
    ASSERT_TRUE(sdk::pad::loadInputFile(path.c_str(), error)) << error;

    int nativeChops = 0;
    int nativeStirring = 0;
    // A local struct cannot use the variables of the function around it, so it holds pointers to
    // the two counters.
    struct Counter {
        int* chops;
        int* stirring;
        bool onChop(const cChopGestureEvent&)
        {
            ++*chops;
            // Returning true does not keep the event from the other listeners: the script's
            // callbacks return 1 too, and both sides must reach equal counts.
            return true;
        }
        bool onStir(const cStirGestureEvent& event)
        {
            *stirring += event.m_isStirring ? 1 : 0;
            return true;
        }
    } counter = {&nativeChops, &nativeStirring};
    cAutoEventListener chopListener(counter, &Counter::onChop);
    cAutoEventListener stirListener(counter, &Counter::onStir);
    // Takes 200 samples for every 60 polls. With 1000 samples, 999 * 60 / 200 is cut down to 299,
    // and the added one makes 300 polls, so the part lost in the division does not leave the last
    // samples unread.
    const int frames = (motion.count() - 1) * 60 / 200 + 1;
    for (int i = 0; i < frames; ++i) {
        // The clock moves before the poll, so that each poll finds new samples due.
        sdk::os::advanceClock(OSMillisecondsToTicks(16));
        pollControls();
    }

    // A lower bound for the eight chops written; the exact count only has to agree with the
    // script's.
    EXPECT_GE(nativeChops, 8);
    EXPECT_EQ(nativeChops, readInt(program, 16));
    // There are more samples than polls, so a single poll has to raise several stir events, one
    // for each sample it takes in.
    EXPECT_EQ(motion.count(), readInt(program, 20)) << "one stir event for every sample";
    // Makes sure the comparison below is not just zero against zero.
    EXPECT_GT(nativeStirring, 200);
    // Only events with the flag set are counted here, so this also shows that the script read the
    // bool from the bag correctly.
    EXPECT_EQ(nativeStirring, readInt(program, 24));
}

}  // namespace
