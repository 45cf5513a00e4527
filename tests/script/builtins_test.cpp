// The built-in program's String and Vector methods and globals, and the TalvoGlobals functions, as
// scripts call them.
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "script/builtins/native_frame.h"
#include "script/builtins/talvo_builtins.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the built-in string, vector, thread, math and random functions by two routes. One
// assembles a small script, runs it and reads the results from the program's data block, which
// exercises the calling convention too: a method with a result has it at [8], its object at [12]
// and its arguments after that, while a void method has its object at [8]. The other route fills a
// frame of words by hand and calls the function with no thread running. Both look functions up by
// full signature, so the exports must be registered before a test body starts.
class BuiltinsTest : public talvo_test::TalvoTest {
protected:
    // The machine as the game has it: the built-in program's exports and the global functions.
    void SetUp() override
    {
        TalvoVirtualMachine::init();
        TalvoGlobals::initClass();
    }

    // A string a script left in a data slot; the slot's reference is released.
    static std::string takeString(const TalvoProgram* program, int offset)
    {
        u8* slot = dataOf(program) + offset;
        // The text is copied before the slot is overwritten, because the store may drop the last
        // reference to it.
        const std::string text = talvoStringText(frameWord(slot, 0));
        talvoStoreOwnedString(slot, 0);
        return text;
    }

    // Calls a native export straight through its proxy with a frame of words.
    static void callNative(const char* key, u32* frame)
    {
        // The asserts return from this helper only. After a failed lookup the caller goes on with
        // its frame as it filled it, so the result it reads then means nothing.
        const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(entry, nullptr) << key;
        ASSERT_EQ(entry->kind, TalvoExport::eKind_Native) << key;
        // What an export's value means depends on its kind. For a native function it is a 32-bit
        // address; for names such as sizeof(Vector) it is a plain number.
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    }

    // A float result takes the first word, so arguments start at byte 4, one word each. A Vector
    // argument is passed as three floats in a row, and the 16 words leave room for 15 floats.
    static float callFloat(const char* key, const std::vector<float>& arguments)
    {
        u32 frame[16] = {};
        int offset = 4;
        for (float argument : arguments) {
            setFrameFloat(frame, offset, argument);
            offset += 4;
        }
        callNative(key, frame);
        return frameFloat(frame, 0);
    }

    // A vector result takes the first 12 bytes and the arguments follow it. The result is filled
    // with sevens beforehand, so a function that never writes it cannot pass for one that returns
    // the zero vector.
    static CVector callVector(const char* key, std::initializer_list<float> arguments)
    {
        u32 frame[16] = {};
        setFrameVector(frame, 0, CVector(7.0f, 7.0f, 7.0f));
        int offset = 12;
        for (float argument : arguments) {
            setFrameFloat(frame, offset, argument);
            offset += 4;
        }
        callNative(key, frame);
        return frameVector(frame, 0);
    }
};

// One script makes all the calls and parks each result in its own data word, so the checks can run
// after it has finished. The vector's length is taken before normalize changes it, which is why 5
// is expected at 56 while 64 already holds 0.6. The calls on null objects near the end must come
// back quietly, or the run would not finish.
TEST_F(BuiltinsTest, StringAndVectorMethodsAndTheGlobals)
{
    // Strings "Hello" (0), "42.5" (4), "abc" (8); results from 16; vectors at 64 and 80.
    const std::string body =
        " mov [8], _\n addr [12], [data+0]\n call #N\"int String::length{@String}()\", _, #8\n mov [data+16], [8]\n"
        " mov [8], _\n addr [12], [data+0]\n mov [16], #1\n mov [20], #3\n"
        " call #N\"String String::substring{@String}(int,int)\", _, #8\n mov [data+20], [8]\n"
        " mov [8], _\n addr [12], [data+8]\n mov [16], #5\n call #N\"String String::right{@String}(int)\", _, #8\n"
        " mov [data+24], [8]\n"
        " mov [8], _\n addr [12], [data+0]\n mov [16], _\n call #N\"String String::left{@String}(int)\", _, #8\n"
        " mov [data+28], [8]\n"
        " mov [8], _\n addr [12], [data+0]\n mov [16], #2\n call #N\"String String::right{@String}(int)\", _, #8\n"
        " mov [data+32], [8]\n"
        " mov [8], _\n addr [12], [data+0]\n mov [16], #4\n"
        " call #N\"String String::getCharacter{@String}(int)\", _, #8\n mov [data+36], [8]\n"
        " mov [8], _\n addr [12], [data+4]\n call #N\"int String::atoi{@String}()\", _, #8\n mov [data+40], [8]\n"
        " mov [8], _\n addr [12], [data+4]\n call #N\"float String::atof{@String}()\", _, #8\n mov [data+44], [8]\n"
        " mov [8], #9\n mov [12], _\n call #N\"int String::length{@String}()\", _, #8\n mov [data+48], [8]\n"
        " mov [8], _\n mov [12], _\n mov [16], #3\n call #N\"String String::left{@String}(int)\", _, #8\n"
        " mov [data+52], [8]\n"
        " mov [8], _\n addr [12], [data+64]\n call #N\"float Vector::length{@Vector}()\", _, #8\n mov [data+56], [8]\n"
        " addr [8], [data+64]\n call #N\"void Vector::normalize{@Vector}()\", _, #8\n"
        " addr [8], [data+80]\n call #N\"void Vector::normalize{@Vector}()\", _, #8\n"
        " mov [8], _\n call #N\"void Vector::normalize{@Vector}()\", _, #8\n"
        " mov [8], _\n call #N\"void Vector::zero{@Vector}()\", _, #8\n"
        " mov [data+60], [D\"float kHugeFloat\"+0]\n"
        " ret\n";
    TalvoProgram* program = loadMain(body, 96, ".string \"Hello\"\n.string \"42.5\"\n.string \"abc\"");
    ASSERT_NE(program, nullptr);
    const float vector[3] = {3.0f, 4.0f, 0.0f};
    // The vectors are written after loading, when the data block exists, and before the run that
    // reads them. The second one is all zeros to reach the zero-length case of normalize.
    memcpy(dataOf(program) + 64, vector, sizeof vector);
    memset(dataOf(program) + 80, 0, 12);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;

    EXPECT_EQ(readInt(program, 16), 5);
    EXPECT_EQ(takeString(program, 20), "ell");
    // This compares the two words, so both slots must name the same string object and not just
    // equal text. It has to come before takeString empties slot 24.
    EXPECT_EQ(readInt(program, 24), readInt(program, 8)) << "right of more than the length is the same text";
    // One reference belongs to the literal in slot 8 and one to the result in slot 24.
    EXPECT_EQ(String::getFastRefCount(talvoStringText(static_cast<u32>(readInt(program, 8)))), 2);
    EXPECT_EQ(takeString(program, 24), "abc");
    EXPECT_EQ(takeString(program, 28), "");
    EXPECT_EQ(takeString(program, 32), "lo");
    EXPECT_EQ(takeString(program, 36), "o");
    EXPECT_EQ(readInt(program, 40), 42);
    EXPECT_FLOAT_EQ(readFloat(program, 44), 42.5f);
    // The script put 9 in the result word before this call, so the 0 was written by the method.
    EXPECT_EQ(readInt(program, 48), 0) << "a null string has length 0";
    EXPECT_EQ(takeString(program, 52), "");
    EXPECT_FLOAT_EQ(readFloat(program, 56), 5.0f);
    // 3/5 and 4/5, from the length of 5 measured above.
    EXPECT_FLOAT_EQ(readFloat(program, 64), 0.6f);
    EXPECT_FLOAT_EQ(readFloat(program, 68), 0.8f);
    EXPECT_FLOAT_EQ(readFloat(program, 72), 0.0f);
    EXPECT_EQ(readFloat(program, 80), 0.0f) << "a zero vector stays as it is";
    EXPECT_EQ(readFloat(program, 60), 1.0e32f);

    const TalvoExport* size = TalvoVirtualMachine::findExport("sizeof(Vector)");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value, 12);
    const TalvoExport* y = TalvoVirtualMachine::findExport("float Vector::y");
    ASSERT_NE(y, nullptr);
    // Member exports hold the byte offset in the object: y follows one 4-byte float.
    EXPECT_EQ(y->value, 4);
}

// The script stores 0 through the pointer and has one more store to make. The first frame must
// stop between the two, and the second must resume at the later one and finish.
TEST_F(BuiltinsTest, ScriptsChangeTheirSliceThroughTheGlobalPointer)
{
    // Setting the slice to 0 through "@float gTimeSlice" idles the thread before its next instruction.
    TalvoProgram* program = loadMain(" mov [8], [D\"@float gTimeSlice\"+0]\n mov [[8]+0], _\n mov [data+0], one\n ret\n");
    ASSERT_NE(program, nullptr);
    start("void main()", program);
    EXPECT_EQ(frame(), eProcessTick_Idle);
    // Still 0, because the slice is checked before the next instruction and not only at the end of
    // a frame.
    EXPECT_EQ(readInt(program, 0), 0);
    EXPECT_EQ(liveThreads(), 1);
    EXPECT_EQ(frame(), eProcessTick_Idle);
    EXPECT_EQ(readInt(program, 0), 1);
    EXPECT_EQ(liveThreads(), 0);
}

// worker idles in a loop and so stays live until something ends it; quick returns at once and
// never outlives its start.
const char* const kThreadFunctions = ".export C \"void worker()\" worker\n.export C \"void quick()\" quick\n";
const char* const kThreadBodies = "worker:\n call #N\"void idle()\", _, _\n jmp worker\nquick:\n ret\n";

// The script does all the starting, finding and ending and leaves each answer in its own data
// word, from 0 to 40. The order matters: the searches need both workers live, and the second
// activity check must follow the kill.
TEST_F(BuiltinsTest, ThreadsStartedFoundAndEndedByFunction)
{
    // The shared pieces clear the result word at [8] but leave some arguments to the code before
    // them. Here that is the function at [12] and, at [16], the flag that allows another thread of
    // the same function.
    const std::string begin = " mov [8], _\n call #N\"int beginThread((void()),bool)\", _, #8\n";
    // The caller sets [16] to the handle to search after. 0 finds the first match, and passing
    // each answer back in walks the list until 0 comes back.
    const std::string find = " mov [8], _\n mov [12], #C\"void worker()\"\n call #N\"int findThreadByFunction((void()),int)\", _, #8\n";
    // Asks about the first worker, whose handle stays in data word 0 for the whole run.
    const std::string active = " mov [8], _\n mov [12], [data+0]\n call #N\"bool isThreadActive(int)\", _, #8\n";
    const std::string body =
        " mov [12], #C\"void worker()\"\n mov [16], _\n" + begin + " mov [data+0], [8]\n" +
        " mov [12], #C\"void worker()\"\n mov [16], _\n" + begin + " mov [data+4], [8]\n" +
        " mov [12], #C\"void worker()\"\n mov [16], one\n" + begin + " mov [data+8], [8]\n" +
        " mov [12], #C\"void quick()\"\n mov [16], _\n" + begin + " mov [data+12], [8]\n" +
        " mov [12], _\n mov [16], _\n" + begin + " mov [data+16], [8]\n" +
        " mov [16], _\n" + find + " mov [data+20], [8]\n" +
        " mov [16], [data+20]\n" + find + " mov [data+24], [8]\n" +
        " mov [16], [data+24]\n" + find + " mov [data+28], [8]\n" + active + " mov [data+32], [8]\n" +
        " mov [8], _\n mov [12], #C\"void worker()\"\n call #N\"int killThreadByFunction((void()))\", _, #8\n"
        " mov [data+36], [8]\n" +
        active + " mov [data+40], [8]\n ret\n" + kThreadBodies;
    TalvoProgram* program = loadMain(body, 64, kThreadFunctions);
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    const s32 first = readInt(program, 0);
    const s32 second = readInt(program, 8);
    EXPECT_GT(first, 0);
    EXPECT_EQ(readInt(program, 4), 0) << "no second thread of the same function unless asked for";
    EXPECT_GT(second, first);
    EXPECT_EQ(readInt(program, 12), 0) << "a thread that finishes at once has no handle";
    EXPECT_EQ(readInt(program, 16), 0) << "address 0 is no function";
    // The walk goes 0 to first, first to second, second to 0, in the order the threads were
    // started.
    EXPECT_EQ(readInt(program, 20), first);
    EXPECT_EQ(readInt(program, 24), second);
    EXPECT_EQ(readInt(program, 28), 0);
    EXPECT_EQ(readInt(program, 32), 1);
    // The count of threads ended: both workers, though they were started by separate calls.
    EXPECT_EQ(readInt(program, 36), 2);
    EXPECT_EQ(readInt(program, 40), 0);
    EXPECT_EQ(liveThreads(), 0);
}

// Covers two ways of ending threads from inside one. In the first part main ends itself by
// function, so the store after the call must never run; in the second, survivor ends the others
// and must go on to its own return.
TEST_F(BuiltinsTest, AThreadEndingItselfStaysEndedAndOthersCanBeEndedAround)
{
    const std::string body =
        " mov [8], _\n mov [12], #C\"void main()\"\n call #N\"int killThreadByFunction((void()))\", _, #8\n"
        " mov [data+0], one\n ret\n"
        "survivor:\n call #N\"void killAllOtherThreads()\", _, _\n mov [data+4], one\n ret\n" +
        std::string(kThreadBodies);
    TalvoProgram* program =
        loadMain(body, 16, std::string(kThreadFunctions) + ".export C \"void survivor()\" survivor\n");
    ASSERT_NE(program, nullptr);
    const int self = start("void main()", program);
    // A thread that ended itself reports idle and not finished, so the slot has to be asked
    // whether it is still live.
    EXPECT_EQ(runSlot(self), eProcessTick_Idle);
    EXPECT_FALSE(TalvoVirtualMachine::threadList[self].isLive());
    EXPECT_EQ(readInt(program, 0), 0);

    start("void worker()", program);
    start("void worker()", program);
    const int survivor = start("void survivor()", program);
    EXPECT_EQ(liveThreads(), 3);
    // Only survivor is run here. The workers end inside its call without getting a turn of their
    // own, which takes the live count from three to none.
    EXPECT_EQ(runSlot(survivor), eProcessTick_Finished);
    EXPECT_EQ(readInt(program, 4), 1);
    EXPECT_EQ(liveThreads(), 0);
}

// A thread that starts itself runs each new thread at once inside the start, sixteen deep; the next one
// waits for the next frame's schedule instead of nesting deeper on the game thread's stack, and starts
// its own sixteen from there.
TEST_F(BuiltinsTest, ThreadsStartedInsideThreadsNestSixteenDeepAndThenWaitForTheNextFrame)
{
    // spawn counts itself before it starts the next thread, so data word 0 holds the number of
    // spawn threads that have run. The flag at [16] must be one, because the starter is itself a
    // live thread of the same function and the start would otherwise be refused.
    const std::string body =
        " mov [8], _\n mov [12], #C\"void spawn()\"\n mov [16], one\n"
        " call #N\"int beginThread((void()),bool)\", _, #8\n ret\n"
        "spawn:\n addi [data+0], [data+0], one\n mov [8], _\n mov [12], #C\"void spawn()\"\n mov [16], one\n"
        " call #N\"int beginThread((void()),bool)\", _, #8\n ret\n";
    TalvoProgram* program = loadMain(body, 16, ".export C \"void spawn()\" spawn\n");
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    // main does not add to the count, so these are the sixteen nested spawns alone.
    EXPECT_EQ(readInt(program, 0), 16);
    EXPECT_EQ(liveThreads(), 1) << "the seventeenth waits";
    EXPECT_EQ(frame(&error), eProcessTick_Idle) << error;
    // 16 from the first frame, 1 for the thread that waited and 16 nested inside it make 33. The
    // last start is put off again, so one thread is live after this frame too.
    EXPECT_EQ(readInt(program, 0), 33) << "the waiting one ran, and sixteen more inside it";
    EXPECT_EQ(liveThreads(), 1);
}

// The string a script passes to GTFO becomes the error text of the run, and the test process
// itself carries on.
TEST_F(BuiltinsTest, TheScriptsOwnFailureEndsOnlyTheScript)
{
    TalvoProgram* program = loadMain(" mov [8], [data+0]\n call #N\"void GTFO(String)\", _, #8\n ret\n", 8,
                                     ".string \"recipe step missing\"");
    ASSERT_NE(program, nullptr);
    std::string error;
    EXPECT_EQ(runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "recipe step missing");
}

// Calls the functions directly with hand-filled frames. The table holds those that return a float;
// those that return a vector follow it.
TEST_F(BuiltinsTest, MathFunctions)
{
    struct SCase {
        const char* key;
        std::vector<float> arguments;
        float expected;
    };
    // In limit the middle argument is the value and the outer two are the bounds. The first two
    // rows cross the bounds, low 5 and high 2, to fix which one wins: 1 is below 5 and gives 5,
    // while 9 is not below 5 but is above 2 and gives 2. The square root of a negative number is
    // 0, not NaN.
    const SCase cases[] = {
        {"float sqrt(float)", {-4.0f}, 0.0f},
        {"float sqrt(float)", {9.0f}, 3.0f},
        {"float limit(float,float,float)", {5.0f, 1.0f, 2.0f}, 5.0f},
        {"float limit(float,float,float)", {5.0f, 9.0f, 2.0f}, 2.0f},
        {"float limit(float,float,float)", {1.0f, 1.5f, 2.0f}, 1.5f},
        {"float floor(float)", {-1.5f}, -2.0f},
        {"float ceil(float)", {-1.5f}, -1.0f},
        {"float fAbs(float)", {-3.0f}, 3.0f},
        {"float wrapPi(float)", {1.5f * kPi}, -0.5f * kPi},
        {"float cos(float)", {0.0f}, 1.0f},
        {"float distance(Vector,Vector)", {0.0f, 0.0f, 0.0f, 3.0f, 4.0f, 0.0f}, 5.0f},
        {"float dotProduct(vector,vector)", {1.0f, 2.0f, 3.0f, 4.0f, -5.0f, 6.0f}, 12.0f},
    };
    for (const auto& c : cases) {
        // The tolerance is for results such as wrapPi, where 1.5 pi less a full turn is not exact
        // in floats.
        EXPECT_NEAR(callFloat(c.key, c.arguments), c.expected, 1.0e-5f) << c.key;
    }

    const CVector cross = callVector("vector crossProduct(vector,vector)", {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(cross, CVector(0.0f, 0.0f, 1.0f));
    // Requests that cannot be met, this pitch and the negative time below, must give the zero
    // vector; the sevens put in beforehand show that it was really written.
    EXPECT_EQ(callVector("vector calcLaunchVelocityPitch(vector,vector,float,float)", {0, 0, 0, 10, 0, 0, -90.0f, 45.0f}),
              kZeroVector);
    EXPECT_EQ(callVector("vector calcLaunchVelocityTime(vector,vector,float)", {0, 0, 0, 10, 0, 0, -1.0f}), kZeroVector);
    // The script function takes no fourth argument, so its result must equal the engine's own
    // function called with 32 there.
    EXPECT_EQ(callVector("vector calcLaunchVelocityTime(vector,vector,float)", {0, 0, 0, 10, 0, 0, 2.0f}),
              calcLaunchVelocity(kZeroVector, CVector(10, 0, 0), 2.0f, 32.0f));
    // The angles are not checked by themselves, only that turning them back gives the direction
    // they came from.
    const CVector angles = callVector("Vector deltaToOrient(Vector)", {1.0f, 0.0f, 0.0f});
    const CVector back = callVector("Vector orientToDelta(Vector)", {angles.x, angles.y, angles.z});
    EXPECT_NEAR(back.x, 1.0f, 1.0e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1.0e-5f);
}

TEST_F(BuiltinsTest, FormattingIsBoundedAndRandomDrawsShareTheEnginesGenerator)
{
    // Frame layout: result string in word 0, value at byte 4, digit count at byte 8. The result
    // comes with a reference, which is dropped once the text is copied.
    auto format = [](float value, s32 digits) {
        u32 frame[4] = {};
        setFrameFloat(frame, 4, value);
        setFrameInt(frame, 8, digits);
        callNative("string formatFloat(float,int)", frame);
        const std::string text = talvoStringText(frame[0]);
        talvoStoreOwnedString(frame, 0);
        return text;
    };
    // 2.5 and the 1.25 below are exact in binary, so both are true ties, and they round to the
    // even digit: 2 and 1.2.
    EXPECT_EQ(format(2.5f, 0), "2");
    EXPECT_EQ(format(1.25f, 1), "1.2");
    EXPECT_EQ(format(-3.0f, 2), "-3.00");
    EXPECT_EQ(format(1.0f, 100000), "1." + std::string(kMaxFormatFloatDigits, '0')) << "precision is capped";

    // The script functions draw first from a fixed seed. The same seed is then set again and the
    // engine's functions draw in the same order, so a script function that used another generator,
    // or drew more or fewer numbers, would throw off the comparison.
    gRandomNumber = 4242;
    const float scriptFloat = callFloat("float fRand(float,float)", {2.0f, 4.0f});
    // Word 0 is the result and words 1 and 2 are the bounds. The frame is used again for randBool,
    // whose chance overwrites word 1.
    u32 frame[4] = {0, 10, 20, 0};
    callNative("int iRand(int,int)", frame);
    const s32 scriptInt = frameInt(frame, 0);
    setFrameFloat(frame, 4, 0.5f);
    callNative("bool randBool(float)", frame);
    const bool scriptBool = frameBool(frame, 0);
    gRandomNumber = 4242;
    EXPECT_EQ(scriptFloat, fRand(2.0f, 4.0f));
    EXPECT_EQ(scriptInt, iRand(10, 20));
    // randBool takes one draw and is true when it falls below the chance.
    EXPECT_EQ(scriptBool, randomUnit() < 0.5f);

    // The star stands for the two letters between, and case is ignored. Both strings still belong
    // to the test after the call, so it releases them.
    u32 match[3] = {0, talvoNewString("he*o"), talvoNewString("HELLO")};
    callNative("bool simplePatternMatch(String,String)", match);
    EXPECT_EQ(match[0], 1u);
    talvoReleaseString(match[1]);
    talvoReleaseString(match[2]);
}

}  // namespace
