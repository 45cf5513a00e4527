// Threads, the frame schedule, delayed calls, destructor stacks, exceptions and call-stack reports.
#include "tests/script/talvo_test_support.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "game/game.h"
#include "game/game_base.h"
#include "script/builtins/native_frame.h"
#include "sdk/os/os_host.h"

namespace {

using talvo_test::TalvoTest;

// Each value passed to the native note, in call order. Tests compare the whole list, so a wrong
// order fails as surely as a missing call. It outlives a single test, which is why SetUp empties
// it.
std::vector<s32> gNotes;

// Serves as a plain native and as a destructor. Called as a destructor, its one argument is the
// 32-bit address of the object being ended, so the list then holds addresses.
void noteProxy(void* frame)
{
    // Copied out bytewise because the frame is untyped memory; this needs neither alignment nor a
    // cast of the pointer.
    s32 value;
    memcpy(&value, frame, sizeof value);
    gNotes.push_back(value);
}

// Puts its string result at offset 0 of the frame. The machine then moves it to the word the
// caller named for the result.
void wordProxy(void* frame)
{
    setFrameText(frame, 0, "word");
}

// Adds the recording native and lookup helpers to the base fixture. Most tests here assemble a
// small program, let it call note, and check the recorded values together with the state left in
// the thread slots.
class TalvoThreadTest : public TalvoTest {
protected:
    void SetUp() override
    {
        // The base goes first: it initialises the machine, and an export made before that would
        // have no machine to go into.
        TalvoTest::SetUp();
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void note(int value)", noteProxy);
        gNotes.clear();
    }

    // Gives the code address behind a declaration, which delayed calls and expected call-stack
    // lines are built from. A missing export fails the test but does not stop it; the caller then
    // goes on with 0, an address the delayed-call queue does not accept.
    static int codeAddress(const char* declaration)
    {
        const TalvoExport* symbol = TalvoVirtualMachine::findExport(declaration);
        EXPECT_NE(symbol, nullptr) << declaration;
        return symbol != nullptr ? symbol->value : 0;
    }

    // Captures the report of one thread as text. The length is passed explicitly, so the stream's
    // bytes need no terminating zero.
    static std::string callStackOf(int slot)
    {
        COutStreamMemory out;
        TalvoVirtualMachine::threadList[slot].printCallStack(out);
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }
};

// "note N" as a call of the native: its one-word frame at fp + 64.
std::string note(int value)
{
    // The declaration leaves out the parameter name that the export has, and still finds it. The
    // two instructions take seven code addresses, three for the mov and four for the call, which
    // tests that compute an expected address rely on.
    return " mov [64], #" + std::to_string(value) + "\n call #N\"void note(int)\", _, #64\n";
}

// Ends the thread's turn: the native sets the time slice to zero, and the thread goes on after the
// call once a later frame gives it a new slice. With both operands blank the call takes three code
// addresses.
const char* const kIdle = " call #N\"void idle()\", _, _\n";

// A slot number is taken again as soon as it is free, so it cannot identify a thread over time.
// The handle can: it rises with the new thread, and a stale one finds nothing instead of the
// slot's new owner.
TEST_F(TalvoThreadTest, HandlesAreNeverReused)
{
    TalvoProgram* program = loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    const int first = start("void main()", program);
    const int firstHandle = TalvoVirtualMachine::threadList[first].handle;
    TalvoVirtualMachine::killThread(first);
    const int second = start("void main()", program);
    EXPECT_EQ(second, first);
    EXPECT_GT(TalvoVirtualMachine::threadList[second].handle, firstHandle);
    EXPECT_EQ(TalvoVirtualMachine::findThreadByHandle(firstHandle), -1);
    EXPECT_EQ(TalvoVirtualMachine::findThreadByHandle(TalvoVirtualMachine::threadList[second].handle), second);
    // Zero finds no thread even while one is live, so it can stand for "no thread".
    EXPECT_EQ(TalvoVirtualMachine::findThreadByHandle(0), -1);
}

TEST_F(TalvoThreadTest, ANewThreadSeesNothingAnEarlierThreadOfItsSlotLeftOnTheStack)
{
    // The first thread leaves a copy of the program's text in a frame word; the next one in the same
    // slot takes a string result into that word, which releases what the word held.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "string word()", wordProxy);
    // The mov copies only the text's address, so data+0 and the frame word name the same text.
    // Were the old word still there when the second thread stores its result, the release would
    // free "Keep" while data+0 still refers to it.
    TalvoProgram* program = loadMain(" mov [8], [data+0]\n ret\n"
                                     "second:\n call #N\"string word()\", _, #8\n ret\n",
                                     64, ".string \"Keep\"\n.export C \"void second()\" second");
    ASSERT_NE(program, nullptr);
    const int first = start("void main()", program);
    ASSERT_EQ(runSlot(first), eProcessTick_Finished);
    const int second = start("void second()", program);
    // Without the same slot the second thread would run on another stack and the test would prove
    // nothing.
    ASSERT_EQ(second, first);
    std::string error;
    ASSERT_EQ(runSlot(second, &error), eProcessTick_Finished) << error;
    EXPECT_EQ(readString(program, 0), "Keep");
}

// Each refusal returns -1 and sets its own message, so callers have to read the text to learn the
// cause.
TEST_F(TalvoThreadTest, ThreadCreationRefusals)
{
    TalvoProgram* program = loadMain(" ret\n");
    ASSERT_NE(program, nullptr);
    DynamicString error;
    EXPECT_EQ(TalvoVirtualMachine::createThread("void nothing()", 0, program, error), -1);
    EXPECT_STREQ(error, "'void nothing()' not found");
    // This one is exported, but as a native: it has no script code for a thread to start at.
    EXPECT_EQ(TalvoVirtualMachine::createThread("void idle()", 0, program, error), -1);
    EXPECT_STREQ(error, "'void idle()' is not a VM function");
    EXPECT_EQ(TalvoVirtualMachine::createThread(codeAddress("void main()"), 4081, program, error), -1);
    EXPECT_STREQ(error, "Invalid thread argument size 4081");
    // Asks for exactly as many threads as there are slots, so it also shows that the refused calls
    // above left no slot taken.
    for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
        ASSERT_GE(start("void main()", program), 0);
    }
    EXPECT_EQ(TalvoVirtualMachine::createThread("void main()", 0, program, error), -1);
    EXPECT_STREQ(error, "Too many threads already active.  (See debug output for list of active threads)");
}

TEST_F(TalvoThreadTest, NewThreadsGetTheirSliceInTheNextFrame)
{
    TalvoProgram* program = loadMain(note(1) + " ret\n");
    ASSERT_NE(program, nullptr);
    // Slices are handed out here, before the thread exists. The processTick that follows therefore
    // passes it over, and it first runs in the next whole frame.
    TalvoVirtualMachine::beginTick(1.0f / 30.0f);
    start("void main()", program);
    DynamicString error;
    EXPECT_EQ(TalvoVirtualMachine::processTick(error), 0);
    EXPECT_TRUE(gNotes.empty());
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(gNotes, std::vector<s32>{1});
    EXPECT_EQ(liveThreads(), 0);
}

// The function started first gets the lower slot, so each frame notes 2 before 1, although main
// stands first in the listing.
TEST_F(TalvoThreadTest, ThreadsRunInSlotOrderEachFrame)
{
    TalvoProgram* program = loadMain("loop:\n" + note(1) + kIdle + " jmp loop\n"
                                     "second:\n" + note(2) + kIdle + " jmp second\n",
                                     4, ".export C \"void second()\" second");
    ASSERT_NE(program, nullptr);
    start("void second()", program);
    start("void main()", program);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(gNotes, (std::vector<s32>{2, 1, 2, 1}));
}

TEST_F(TalvoThreadTest, ScriptsRunWhileGameTimeStandsStill)
{
    // A script that set the time factor to 0 (or below a millisecond a frame) must still run to set it
    // back, and the game's calls into scripts must still finish; delayed calls wait on game time.
    TalvoProgram* program = loadMain("loop:\n" + note(1) + kIdle + " jmp loop\ncall:\n" + note(2) + " ret\n", 4,
                                     ".export C \"void call()\" call");
    ASSERT_NE(program, nullptr);
    CGame game;
    // Stops the game clock that delayed calls wait on. The frames below also pass a step of 0, so
    // scripts get no elapsed time from either side.
    game.frameTime = 0.0f;
    start("void main()", program);
    // The delay has to be above zero: a call queued with 0 is due at once and would run even in a
    // frame of no length.
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void call()"), 0.01f);
    EXPECT_EQ(frame(nullptr, 0.0f), 0);
    EXPECT_EQ(frame(nullptr, 0.0f), 0);
    EXPECT_EQ(gNotes, (std::vector<s32>{1, 1}));
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 1) << "no game time has passed";
    gNotes.clear();
    // The looping main thread is still live here, yet only 2 is noted: a synchronous run advances
    // the one slot it is given.
    EXPECT_EQ(runSlot(start("void call()", program)), 1) << "a synchronous run at a stopped clock finishes";
    EXPECT_EQ(gNotes, std::vector<s32>{2});
}

// Idling in a synchronous run gives 0 with a message, not a failure code. The thread stays live
// after its idle call, so the caller must decide whether to kill it or let later frames go on with
// it. No thread remains selected.
TEST_F(TalvoThreadTest, SynchronousRunThatIdlesSaysSo)
{
    TalvoProgram* program = loadMain(kIdle + std::string(" ret\n"));
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    std::string error;
    EXPECT_EQ(runSlot(slot, &error), 0);
    EXPECT_EQ(error, "Thread did not complete immediately, idle() was called.");
    EXPECT_TRUE(TalvoVirtualMachine::threadList[slot].isLive());
    EXPECT_EQ(TalvoVirtualMachine::currentThreadIndex, -1);
}

TEST_F(TalvoThreadTest, FailingThreadIsReportedToTheGameWithItsPlace)
{
    CGameBase game;
    // The blank divisor reads as zero, which is what makes the division fail.
    TalvoProgram* program = loadMain(note(1) + " divi [8], one, _\n ret\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    std::string error;
    EXPECT_EQ(frame(&error), -4);
    EXPECT_EQ(error, "Divide by zero");
    // After a failure the thread stays selected, unlike after idling, where the index returns to
    // -1.
    EXPECT_EQ(TalvoVirtualMachine::currentThreadIndex, slot);
    // The init function's ret takes one address and note(1) seven, so the division stands at
    // codeStart + 8. The pc stays on the failing instruction and does not move past it.
    const int failingAddress = program->codeStart + 1 + 7;
    char expected[64];
    snprintf(expected, sizeof expected, "Divide by zero\n%04X: t", failingAddress);
    EXPECT_TRUE(game.isScriptExceptionPending());
    EXPECT_STREQ(game.getScriptExceptionText(), expected);
    EXPECT_EQ(TalvoVirtualMachine::threadList[slot].pc, failingAddress);
}

// Makes the calling thread fail from inside a native, with a fixed text and result code.
void refuseProxy(void*)
{
    TalvoVirtualMachine::nativeFunctionException("refused", eProcessTick_NativeFailure);
}

// Ends the whole process, so it may be reached only within EXPECT_EXIT.
void stopProxy(void*)
{
    GTFO("stopped inside");
}

// A failure or a stop caused by an assembled program names its listing's line and the native it called,
// which the call-stack line alone ("0008: t") cannot: a content maker never sees the code addresses.
TEST_F(TalvoThreadTest, AFailureOrStopOfAnAssembledProgramNamesItsListingLineAndNative)
{
    CGameBase game;
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void refuse()", refuseProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void stop()", stopProxy);
    // The places expected below come from counting this text: the refuse call in main is its 11th
    // line, the division the 14th, the stop call the 17th and the refuse call in later the 20th. A
    // line added or removed before one of them shifts the expected numbers.
    const std::string listing = ".program t\n.data 8\n.init init\n.export C \"void main()\" main\n"
                                ".export C \"void divide()\" divide\n.export C \"void halt()\" halt\ninit:\n ret\n"
                                "main:\n" + std::string(kIdle) + " call #N\"void refuse()\", _, _\n ret\n"
                                "divide:\n divi [8], one, _\n ret\n"
                                "halt:\n call #N\"void stop()\", _, _\n ret\n"
                                "later:\n call #N\"void refuse()\", _, _\n" + note(1) + " ret\n"
                                ".export C \"void later()\" later\n";
    STalvoAssembly assembly;
    // Set before assembling; the failure reports quote this name as the place.
    assembly.listingName = "world/t.tasm";
    std::string error;
    ASSERT_TRUE(assembleTalvo(listing, assembly, error)) << error;
    TalvoProgram* const program = loadObject("t", assembly.objectFile);
    ASSERT_NE(program, nullptr);
    start("void main()", program);
    // The first frame ends at idle, so the failure comes in the second, in a thread that has
    // already been resumed once.
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), eProcessTick_NativeFailure);
    char expected[128];
    // The idle call fills three addresses, so the refuse call starts at main + 3. The thread still
    // stands on that call when the report is made.
    snprintf(expected, sizeof expected, "refused\n%04X: t\nin the call of refuse at world/t.tasm, line 11",
             codeAddress("void main()") + 3);
    EXPECT_STREQ(game.getScriptExceptionText(), expected);
    // A failure with no native in it says the listing's line alone.
    game.clearScriptException();
    TalvoVirtualMachine::killAllThreads();
    start("void divide()", program);
    EXPECT_EQ(frame(), eProcessTick_DivideByZero);
    // The division is the function's first instruction, so its address is that of the export
    // itself.
    snprintf(expected, sizeof expected, "Divide by zero\n%04X: t\nat world/t.tasm, line 14", codeAddress("void divide()"));
    EXPECT_STREQ(game.getScriptExceptionText(), expected);
    // A delayed call that fails is said as a listener's failure is, named by the native that queued it; its
    // later statements never run.
    game.clearScriptException();
    TalvoVirtualMachine::killAllThreads();
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void later()"), 0.0f);
    // The frame still returns 0: a failing delayed call reaches the game as an exception text but
    // is not the result of the schedule.
    EXPECT_EQ(frame(), 0);
    EXPECT_STREQ(game.getScriptExceptionText(),
                 "Call of event enqueDelayedFuncall failed.\nrefused\nin the call of refuse at world/t.tasm, line 20");
    EXPECT_TRUE(gNotes.empty());
    EXPECT_EQ(liveThreads(), 0);
    // A stop inside a native: the thread stands on its call.
    TalvoVirtualMachine::killAllThreads();
    // The statement runs in a child process, so the stop leaves this one alone. The exit(0) gives
    // a run that does not stop the wrong exit code, which fails the test.
    EXPECT_EXIT(
        {
            start("void halt()", program);
            frame();
            exit(0);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode),
        "stopped inside \\(during the script's call of stop at world/t\\.tasm, line 17\\)");
}

TEST_F(TalvoThreadTest, CallStackNamesEachFrame)
{
    // main calls inner, which idles; the report walks both frames.
    TalvoProgram* program = loadMain(" call #C\"void inner()\", #16, _\n ret\ninner:\n" + std::string(kIdle) + " ret\n", 4,
                                     ".export C \"void inner()\" inner");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    EXPECT_EQ(frame(), 0);
    const int main = codeAddress("void main()");
    const int inner = codeAddress("void inner()");
    char expected[64];
    // Innermost frame first. Both addresses are those to go on from: the idle call takes three,
    // and the call of inner four because it also names a frame offset.
    snprintf(expected, sizeof expected, "%04X: t\n%04X: t\n", inner + 3, main + 4);
    EXPECT_EQ(callStackOf(slot), expected);
    // A frame chain that points back at itself ends after its own line.
    TalvoThread& thread = TalvoVirtualMachine::threadList[slot];
    // The word at fp + 4 holds the caller's frame pointer. Writing the frame's own fp there makes
    // the chain a loop, which would keep a walk without a check going for ever.
    const s32 self = thread.fp;
    memcpy(thread.stack + thread.fp + 4, &self, 4);
    // One line is eight characters: four hex digits, a colon, a space, the t and the newline.
    EXPECT_EQ(callStackOf(slot), std::string(expected).substr(0, 8));
}

TEST_F(TalvoThreadTest, DelayedCallsRunInDueOrderAndQueueOrder)
{
    TalvoProgram* program = loadMain(" ret\none:\n" + note(1) + " ret\ntwo:\n" + note(2) + " ret\nthree:\n" + note(3) +
                                         " ret\nsleepy:\n" + kIdle + " ret\n",
                                     4,
                                     ".export C \"void one()\" one\n.export C \"void two()\" two\n"
                                     ".export C \"void three()\" three\n.export C \"void sleepy()\" sleepy");
    ASSERT_NE(program, nullptr);
    // The delays and frame steps are sums of powers of two, which floats hold exactly, so a call
    // falls due precisely on the frame that reaches its time.
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void one()"), 0.5f);
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void two()"), 0.5f);
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void three()"), 0.25f);
    TalvoVirtualMachine::enqueDelayedFuncall(codeAddress("void sleepy()"), 0.25f);
    // Neither 0 nor 0x40000 is taken as a code address; both are dropped without an entry, so six
    // requests leave four in the queue.
    TalvoVirtualMachine::enqueDelayedFuncall(0, 0.0f);
    TalvoVirtualMachine::enqueDelayedFuncall(0x40000, 0.0f);
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 4);
    EXPECT_EQ(frame(nullptr, 0.125f), 0);
    EXPECT_TRUE(gNotes.empty());
    // A quarter second has now passed, so three and sleepy are due. The first notes 3, the second
    // idles.
    EXPECT_EQ(frame(nullptr, 0.125f), 0);
    EXPECT_EQ(gNotes, std::vector<s32>{3});
    // The call that idled was ended rather than left running.
    EXPECT_EQ(liveThreads(), 0);
    // At half a second one and two fall due together, and the tie is settled by the order they
    // were queued in.
    EXPECT_EQ(frame(nullptr, 0.25f), 0);
    EXPECT_EQ(gNotes, (std::vector<s32>{3, 1, 2}));
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 0);
}

TEST_F(TalvoThreadTest, AbortingDelayedCalls)
{
    TalvoProgram* program = loadMain(" ret\none:\n" + note(1) + " ret\ntwo:\n" + note(2) + " ret\n", 4,
                                     ".export C \"void one()\" one\n.export C \"void two()\" two");
    ASSERT_NE(program, nullptr);
    const int one = codeAddress("void one()");
    const int two = codeAddress("void two()");
    TalvoVirtualMachine::enqueDelayedFuncall(one, 0.0f);
    TalvoVirtualMachine::enqueDelayedFuncall(two, 0.0f);
    TalvoVirtualMachine::enqueDelayedFuncall(one, 0.0f);
    // With false only the oldest matching entry goes. From one, two, one this leaves two, one,
    // hence the notes 2 then 1; dropping the later entry would have given 1 then 2.
    TalvoVirtualMachine::abortQueuedFuncall(one, false);
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 2);
    EXPECT_EQ(frame(nullptr, 0.0f), 0);
    EXPECT_EQ(gNotes, (std::vector<s32>{2, 1}));
    TalvoVirtualMachine::enqueDelayedFuncall(one, 1.0f);
    TalvoVirtualMachine::enqueDelayedFuncall(two, 1.0f);
    TalvoVirtualMachine::enqueDelayedFuncall(one, 1.0f);
    // With true all matching entries go, so only the call of two is left.
    TalvoVirtualMachine::abortQueuedFuncall(one, true);
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 1);
    // Unloading the programs must empty the queue too, as its entries are addresses into their
    // code.
    TalvoVirtualMachine::unloadAllUserPrograms();
    EXPECT_EQ(TalvoVirtualMachine::getQueuedFuncallCount(), 0);
}

// The thread idles with two objects registered, so the kill has to run their destructors itself.
// The one at 20 was registered last and is ended first.
TEST_F(TalvoThreadTest, KillingAThreadRunsItsDestructorsNewestFirst)
{
    TalvoProgram* program = loadMain(" ctr [16], _, #N\"void note(int)\"\n ctr [20], _, #N\"void note(int)\"\n" +
                                     std::string(kIdle) + " ret\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    EXPECT_EQ(frame(), 0);
    // Used only to work out the addresses the destructors should have been given; nothing is read
    // through it after the kill.
    const u8* stack = TalvoVirtualMachine::threadList[slot].stack;
    TalvoVirtualMachine::killThread(slot);
    EXPECT_EQ(gNotes, (std::vector<s32>{static_cast<s32>(toAddress32(stack + 20)), static_cast<s32>(toAddress32(stack + 16))}));
    EXPECT_FALSE(TalvoVirtualMachine::threadList[slot].isLive());
}

TEST_F(TalvoThreadTest, ExceptionsUnwindToTheHandler)
{
    // Two objects are registered inside the try and one before it. The exception must end 24 and
    // 20, run the handler, and leave 16 to be ended when the handler's ret finishes the function.
    const std::string body = " reserve #32\n ctr [data+0], one, #N\"void note(int)\"\n" // static: not on the thread
                             " ctr [16], _, #N\"void note(int)\"\n try handler\n"
                             " ctr [20], _, #N\"void note(int)\"\n ctr [24], _, #N\"void note(int)\"\n" +
                             std::string(kIdle) + " ret\nhandler:\n" + note(99) + " ret\n";
    TalvoProgram* program = loadMain(body, 4);
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    EXPECT_EQ(frame(), 0);
    const u8* stack = TalvoVirtualMachine::threadList[slot].stack;
    // As the game's cinematic skip does it: at the start of a frame, so the handler has a slice.
    TalvoVirtualMachine::beginTick(1.0f / 30.0f);
    // The exception is raised on whichever thread is selected, so the choice must come first.
    TalvoVirtualMachine::selectThread(slot);
    DynamicString error;
    EXPECT_EQ(TalvoVirtualMachine::handleExceptionOnCurrentThread(error), 1);
    const std::vector<s32> expected = {static_cast<s32>(toAddress32(stack + 24)), static_cast<s32>(toAddress32(stack + 20)),
                                       99, static_cast<s32>(toAddress32(stack + 16))};
    EXPECT_EQ(gNotes, expected);
    EXPECT_FALSE(TalvoVirtualMachine::threadList[slot].isLive());
    // The object in the data segment belongs to the program, so its destructor is still registered
    // after the thread is gone.
    EXPECT_EQ(program->destructorCount, 1);
}

// With no handler all the thread's destructors still run and the thread is ended. The result is 1,
// the same as for a handled exception, so only the text tells the cases apart.
TEST_F(TalvoThreadTest, ExceptionWithoutHandler)
{
    TalvoProgram* program = loadMain(" ctr [16], _, #N\"void note(int)\"\n ctr [20], _, #N\"void note(int)\"\n" +
                                     std::string(kIdle) + " ret\n");
    ASSERT_NE(program, nullptr);
    const int slot = start("void main()", program);
    EXPECT_EQ(frame(), 0);
    TalvoVirtualMachine::selectThread(slot);
    DynamicString error;
    EXPECT_EQ(TalvoVirtualMachine::handleExceptionOnCurrentThread(error), 1);
    EXPECT_STREQ(error, "Unhandled exception");
    EXPECT_EQ(gNotes.size(), 2u);
    // The noted values are stack addresses; the object at 20 comes before the one at 16, so the
    // larger value is first.
    EXPECT_GT(gNotes[0], gNotes[1]);
    EXPECT_FALSE(TalvoVirtualMachine::threadList[slot].isLive());

    // A handler entry with no frame entry above it is a broken stack.
    const int broken = start("void main()", program);
    TalvoThread& thread = TalvoVirtualMachine::threadList[broken];
    // Pushes the entry by hand, before the thread has run. Its first field is a marker where other
    // entries have an object's address.
    thread.destructorStack[thread.destructorCount++] = {kDataAddress_ExceptionHandler, 5};
    TalvoVirtualMachine::selectThread(broken);
    EXPECT_EQ(TalvoVirtualMachine::handleExceptionOnCurrentThread(error), 1);
    EXPECT_STREQ(error, "Corrupt exception unwind stack");
    EXPECT_FALSE(thread.isLive());
    TalvoVirtualMachine::selectThread(-1);
    EXPECT_EQ(TalvoVirtualMachine::handleExceptionOnCurrentThread(error), 1);
    EXPECT_STREQ(error, "No thread selected");
}

// The endtry takes off the entry its try pushed, and must name the same handler. The ret then
// finds nothing left over and the thread ends normally.
TEST_F(TalvoThreadTest, TryBlocksBalance)
{
    TalvoProgram* program = loadMain(" try handler\n endtry handler\n ret\nhandler:\n ret\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program), 1);
    EXPECT_EQ(liveThreads(), 0);
}

TEST_F(TalvoThreadTest, ScriptDestructorsRunToCompletionWithTheObjectAddress)
{
    // The destructor's argument lies just below its frame, at [-4], and is the address of data+0.
    // Adding 4 gives data+4, so the 9 found there proves the right address was passed.
    const std::string body = " ctr [data+0], _, #C\"void dtor(int)\"\n destroy [data+0]\n ret\n"
                             "dtor:\n mov [[-4]+4], #9\n ret\n";
    TalvoProgram* program = loadMain(body, 8, ".export C \"void dtor(int)\" dtor");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(runMain(program), 1);
    EXPECT_EQ(readInt(program, 4), 9);
    // The destroy also took the entry off, so the destructor will not run a second time at unload.
    EXPECT_EQ(program->destructorCount, 0);
    EXPECT_EQ(liveThreads(), 0);
}

TEST_F(TalvoThreadTest, DestructorRegistrationFailures)
{
    // The codes differ by cause: -8 for a thread handle that finds no thread, -2 for a destructor
    // that is no function. A blank destructor operand reads as address 0. The handle is printed in
    // decimal, the address as eight hex digits.
    const struct {
        const char* body;
        int result;
        const char* error;
    } cases[] = {
        {" ctr [16], #12345, #N\"void note(int)\"\n ret\n", -8, "Invalid thread handle 12345 for CTR"},
        {" ctr [16], _, _\n ret\n", -2, "Invalid destructor address 00000000"},
        {" ctr [16], _, #0x7FFFFFF0\n ret\n", -2, "Invalid destructor address 7FFFFFF0"},
    };
    for (const auto& entry : cases) {
        TalvoProgram* program = loadMain(entry.body);
        ASSERT_NE(program, nullptr);
        std::string error;
        EXPECT_EQ(runMain(program, &error), entry.result) << entry.body;
        EXPECT_EQ(error, entry.error) << entry.body;
        // Every case loads its program under the name t, so the last one has to go before the next
        // is loaded.
        TalvoVirtualMachine::unloadAllUserPrograms();
    }
}

// Script destructors that end objects whose destructors end more nest on the host's stack, each in a
// thread of its own: past as deep as the machine has threads, the loop stops with its reason rather than
// overflow the stack. A native destructor at the bottom of a chain as deep as that still runs.
TEST_F(TalvoThreadTest, ScriptDestructorsNestedPastTheThreadCountStopTheProgram)
{
    // Each level adds one to data+0 and compares it with the limit in data+4. Below the limit it
    // registers itself again and destroys that object, which nests one level deeper; at the limit
    // it ends an object with the native destructor instead. With a limit of 32, level 31 still
    // goes deeper and level 32 calls note.
    const std::string dtor = "dtor:\n addi [data+0], [data+0], one\n blti deeper, [data+0], [data+4]\n"
                             " ctr [16], _, #N\"void note(int)\"\n destroy [16]\n ret\n"
                             "deeper:\n ctr [16], _, #C\"void dtor(int)\"\n destroy [16]\n ret\n";
    TalvoProgram* program = loadMain(" ret\n" + dtor, 8, ".export C \"void dtor(int)\" dtor");
    ASSERT_NE(program, nullptr);
    // Made by hand to start the chain outside any thread. The script destructor does not use its
    // argument, so the object address is never read.
    const TalvoDestructorStackEntry first = {0x10000, static_cast<u32>(codeAddress("void dtor(int)"))};
    const int deepest = TalvoVirtualMachine::kMaxThreads;
    writeInt(program, 4, deepest);
    TalvoVirtualMachine::destructVariable(first);
    EXPECT_EQ(readInt(program, 0), deepest);
    ASSERT_EQ(gNotes.size(), 1u) << "the native destructor at the bottom ran";
    EXPECT_EQ(liveThreads(), 0);

    // The first chain left the count at its limit; without the reset the first level would take
    // the native branch at once.
    writeInt(program, 0, 0);
    // One level more than there are threads: the 33rd script destructor is where the machine
    // stops.
    writeInt(program, 4, deepest + 1);
    EXPECT_EXIT(TalvoVirtualMachine::destructVariable(first), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "destructors nested more than 32 deep");
}

TEST_F(TalvoThreadTest, BrokenDestructorStacksStopTheProgram)
{
    // The expected messages are regular expressions, hence the escaped full stops. The cases cover
    // a stack that fills up, entries taken off out of order (in a frame, for a handler, in a
    // program's data), and script destructors that idle or fail. A destructor has to finish in one
    // go, so either of the last two ends the process.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"loop:\n ctr [16], _, #N\"void note(int)\"\n jmp loop\n", "Thread destructor stack full\\."},
        {" ctr [16], _, #N\"void note(int)\"\n destroy [20]\n ret\n", "Thread destructor stack mismatch"},
        {" try handler\n endtry other\n ret\nhandler:\n ret\nother:\n ret\n", "Thread destructor stack mismatch on ENDTRY"},
        {" ctr [data+0], _, #N\"void note(int)\"\n destroy [data+4]\n ret\n", "Program t destructor stack mismatch"},
        {" ctr [data+0], _, #C\"void dtor(int)\"\n destroy [data+0]\n ret\ndtor:\n call #N\"void idle()\", _, _\n ret\n",
         "thread didn't finish immediately, and entered idle state"},
        {" ctr [data+0], _, #C\"void dtor(int)\"\n destroy [data+0]\n ret\ndtor:\n divi [8], one, _\n ret\n",
         "thread didn't complete successfully\\.  Divide by zero\n[0-9A-F]{4}: t"},
    };
    for (const auto& entry : cases) {
        // Each case stops in a child process of its own, so the next starts from an unharmed
        // machine. The export line is added only for listings that define the dtor label it names.
        EXPECT_EXIT(
            {
                const bool hasDestructor = strstr(entry.body, "dtor:") != nullptr;
                TalvoProgram* program =
                    loadMain(entry.body, 8, hasDestructor ? ".export C \"void dtor(int)\" dtor" : "");
                if (program != nullptr) {
                    // The result is not looked at: returning at all leads to exit(0), which does
                    // not match the expected exit code.
                    runMain(program);
                }
                exit(0);
            },
            testing::ExitedWithCode(sdk::os::kFatalExitCode), entry.message)
            << entry.body;
    }
}

}  // namespace
