// Event-bound calls: constant bindings, late binding to script and native functions, frame checks,
// failures and their texts, the nesting limit, the binary record.
#include "foundation/streams/memory_stream.h"
#include "foundation/text/rw_base.h"
#include "tests/script/event_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using event_test::EventScriptTest;
using event_test::literally;

// "int twice(int)": result slot, then the argument.
const char* const kProgram =
    ".program t\n.data 16\n.init init\n"
    ".export C \"int twice(int)\" twice\n"
    ".export C \"void waits()\" waits\n"
    ".export C \"void fails()\" fails\n"
    ".export C \"void dive()\" dive\n"
    ".export I \"int counter\" 3\n"
    "init:\n ret\n"
    "twice:\n muli [-8], [-4], #2\n ret\n"
    "waits:\n call #N\"void idle()\", _, _\n ret\n"
    "fails:\n divi [8], one, _\n ret\n"
    "dive:\n call #N\"void nest()\", _, #8\n ret\n";

std::string text(const String& s)
{
    return static_cast<const char*>(s);
}

// Pads to eight upper-case digits, the form the failure texts give an address: 0x40000 becomes
// "00040000".
std::string hex8(u32 value)
{
    char digits[16];
    snprintf(digits, sizeof digits, "%08X", value);
    return digits;
}

int gNativeCalls = 0;
// Event call-stack pointer as addOneProxy last saw it. It starts at -1, which cannot pass for the
// 0 that a call without a stack entry gives.
int gStackDuringNative = -1;

// "int addOne(int)": result, argument.
void addOneProxy(void* frame)
{
    s32 words[2];
    memcpy(words, frame, sizeof words);
    words[0] = words[1] + 1;
    // Writes back the result word alone, 4 bytes, so the argument stays as the caller left it: {0,
    // 41} becomes {42, 41}.
    memcpy(frame, words, sizeof words[0]);
    ++gNativeCalls;
    gStackDuringNative = CEventBase::eventCallStackPtr;
}

// Fails without a return value: it records a text and a code with the machine and returns
// normally. The event call has to look for them afterwards, which FailedRunsReportThemselves
// checks.
void complainProxy(void*)
{
    TalvoVirtualMachine::nativeFunctionException("native says no", eProcessTick_NativeFailure);
}

// The natives the program and the tests call.
void nestProxy(void*);

class EventCallTest : public EventScriptTest {
protected:
    void SetUp() override
    {
        EventScriptTest::SetUp();
        // The export spells out a parameter name, while the tests bind "int addOne(int)", so the
        // lookup has to match without parameter names.
        TalvoVirtualMachine::exportNativeFunction(nullptr, "int addOne(int value)", addOneProxy);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void complain()", complainProxy);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void nest()", nestProxy);
    }
};

TEST_F(EventCallTest, ConstantBindings)
{
    const struct {
        bool condition;
        const char* name;
        s32 result;
    } cases[] = {{true, "", 0}, {true, "FALSE", 0}, {true, "True", 1}, {false, "", 77}};
    for (const auto& entry : cases) {
        CEventCondition condition("bool test()", 4);
        CEventCommand command("void test()", 4);
        // The cast gives both arms of the conditional the base type as an lvalue. The two derived
        // classes alone have no common type, and event must refer to the real object, not a copy.
        CEventBase& event = entry.condition ? static_cast<CEventBase&>(condition) : command;
        event.setData(entry.name);
        // 77 matches neither constant, so the word shows whether the call stored a result. The
        // condition rows end in 0 or 1, while the command has no result to store and leaves 77.
        s32 frame = 77;
        DynamicString error;
        EXPECT_TRUE(event.call(&frame, 4, &error)) << entry.name << ": " << text(error);
        EXPECT_EQ(frame, entry.result) << entry.name;
    }
    CEventCommand command("void test()", 0);
    command.setData("true");
    DynamicString error;
    EXPECT_FALSE(command.setup(error));
    EXPECT_EQ(text(error), "'true' or 'false' constants are only allowed for event conditions, not event commands.");
    char buffer[32];
    // This overload writes into a fixed buffer and cuts the text to fit: 31 characters and the
    // terminator in 32 bytes.
    EXPECT_FALSE(command.setup(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), std::string(text(error), 0, 31));
}

TEST_F(EventCallTest, BindingByAddress)
{
    CEventCondition condition("bool test()", 4);
    condition.setFunctionAddress(0);
    s32 frame = 5;
    EXPECT_TRUE(condition.call(&frame, 4, nullptr));
    EXPECT_EQ(frame, 0);
    CEventCommand command("void test()", 4);
    command.setFunctionAddress(0);
    EXPECT_EQ(command.getKind(), CEventBase::eKind_Nop);
    EXPECT_TRUE(command.executeCommand(nullptr));
    // The address alone decides the kind, before any call: kTalvoMaxCodeAddress still counts as
    // script code, kTalvoNativeAddressBase as native.
    command.setFunctionAddress(kTalvoMaxCodeAddress);
    EXPECT_EQ(command.getKind(), CEventBase::eKind_Script);
    command.setFunctionAddress(kTalvoNativeAddressBase);
    EXPECT_EQ(command.getKind(), CEventBase::eKind_Native);
    // A number that is no native export is never jumped to.
    DynamicString error;
    EXPECT_FALSE(command.call(&frame, 4, &error));
    EXPECT_EQ(text(error), "Call of event  failed.Call of unknown native function 00040000");

    // A native handed over by address gets the call's frame: only one of the call's own type runs.
    const u32 addOne = toAddress32(reinterpret_cast<const void*>(addOneProxy));
    // The name plusOne need not match addOne; what has to agree is the type, an int result with
    // one int argument.
    CEventCondition same("int plusOne(int value)", 8);
    same.setFunctionAddress(addOne);
    s32 pair[2] = {0, 41};
    gNativeCalls = 0;
    EXPECT_TRUE(same.call(pair, sizeof pair, &error)) << text(error);
    EXPECT_EQ(pair[0], 42);
    CEventCommand other("void test()", 0);
    other.setFunctionAddress(addOne);
    EXPECT_FALSE(other.executeCommand(&error));
    EXPECT_EQ(text(error), "Native function " + hex8(addOne) + " is not of the callback's type");
    EXPECT_EQ(gNativeCalls, 1);
    // Bound by name, it is the export the level named.
    other.setData("int addOne(int)");
    EXPECT_TRUE(other.executeCommand(&error)) << text(error);
    EXPECT_EQ(gNativeCalls, 2);
}

TEST_F(EventCallTest, FrameSizeMustMatch)
{
    CEventCondition condition("bool test()", 8);
    condition.setData("true");
    s32 frame[2] = {5, 6};
    DynamicString error;
    // The sizes are compared first, 4 against the declared 8, so the call fails before the
    // constant is stored. frame[0] keeps its 5, where a true condition would have written 1.
    EXPECT_FALSE(condition.call(frame, 4, &error));
    EXPECT_EQ(frame[0], 5);
    EXPECT_EQ(text(error), "Call of event true failed.STACK FRAME SIZE MISMATCH!!  Expected stack frame to be 8 "
                           "bytes, received 4 bytes");
}

TEST_F(EventCallTest, NamesBindLateToScriptAndNativeFunctions)
{
    CEventCondition script("int twice(int)", 8);
    script.setData("int twice(int)");
    DynamicString error;
    // With late binding allowed, a name that has no function yet is no error: setup succeeds and
    // leaves the event unbound, and a later call looks the name up again.
    EXPECT_TRUE(script.setup(error));
    EXPECT_EQ(script.getKind(), CEventBase::eKind_Unbound);

    ASSERT_NE(loadListing("t", kProgram), nullptr);
    s32 frame[2] = {0, 21};
    // This call does the binding, now that the program is loaded. The script multiplies the
    // argument by 2 into the result slot, so 21 gives 42 in frame[0].
    ASSERT_TRUE(script.call(frame, 8, &error)) << text(error);
    EXPECT_EQ(script.getKind(), CEventBase::eKind_Script);
    EXPECT_EQ(frame[0], 42);
    EXPECT_EQ(liveThreads(), 0);
    EXPECT_EQ(CEventBase::eventCallStackPtr, 0);

    // A native bound by `call` runs on the caller's frame and takes no call-stack entry.
    CEventCondition native("int addOne(int)", 8);
    native.setData("int addOne(int)");
    frame[1] = 9;
    ASSERT_TRUE(native.call(frame, 8, &error)) << text(error);
    EXPECT_EQ(native.getKind(), CEventBase::eKind_Native);
    EXPECT_EQ(frame[0], 10);
    EXPECT_EQ(gStackDuringNative, 0);

    // From here an unknown name fails in setup instead of waiting for a later program. The base
    // fixture's TearDown sets the flag back to true for the next test.
    CEventBase::allowLateBinding = false;
    // "int counter" exists, but its .export line has the letter I, whose character code 73 is the
    // kind in the text; the functions are exported with C.
    const struct {
        const char* name;
        const char* error;
    } refusals[] = {{"int nothing()", "Function 'int nothing()' not found"},
                    {"int counter", "'int counter' is not a function.  (It is a symbol of kind #73.)"}};
    for (const auto& entry : refusals) {
        CEventCommand command("void test()", 0);
        command.setData(entry.name);
        error.empty();
        EXPECT_FALSE(command.setup(error));
        EXPECT_EQ(text(error), entry.error);
        EXPECT_FALSE(command.executeCommand(&error));
        EXPECT_EQ(text(error), entry.error);
    }
}

TEST_F(EventCallTest, FailedRunsReportThemselves)
{
    ASSERT_NE(loadListing("t", kProgram), nullptr);

    // A function that waits is ended: calls complete in one go.
    CEventCommand waits("void waits()", 0);
    waits.setData("void waits()");
    DynamicString error;
    // The script calls idle, so its thread is unfinished when the run stops. The call ends that
    // thread itself, and the count of 0 shows that nothing is left to resume in a later frame.
    EXPECT_FALSE(waits.call(nullptr, 0, &error));
    EXPECT_EQ(text(error), "Call of event void waits() failed.Event call became idle - the function did not complete "
                           "in one frame.");
    EXPECT_EQ(liveThreads(), 0);
    EXPECT_FALSE(waits.executeCommand(&error));
    EXPECT_EQ(text(error), "Event call became idle - the function did not complete in one frame.");
    EXPECT_EQ(liveThreads(), 0);

    // Without an error pointer, a failed script run goes to the game as a script exception.
    CEventCommand fails("void fails()", 0);
    fails.setData("void fails()");
    EXPECT_FALSE(fails.call(nullptr, 0, nullptr));
    ASSERT_TRUE(game->isScriptExceptionPending());
    EXPECT_EQ(std::string(game->getScriptExceptionText()).rfind("Call of event void fails() failed.\n", 0), 0u)
        << game->getScriptExceptionText();
    EXPECT_EQ(liveThreads(), 0);

    // A function handed over by address has no name: the report names the event its owner gave, where it
    // named nothing ("Call of event  failed."). A command run with no error pointer reports as call does,
    // a script run and a native alike.
    const u32 failsAt = static_cast<u32>(TalvoVirtualMachine::findExport("void fails()")->value);
    const u32 complainAt = static_cast<u32>(TalvoVirtualMachine::findExport("void complain()")->value);
    CEventCondition listener("bool asd()", 4);
    listener.setFunctionAddress(failsAt);
    listener.setEventName("CookingMeterStatusEvent");
    CEventCommand delayed("void callback()", 0);
    delayed.setFunctionAddress(failsAt);
    delayed.setEventName("enqueDelayedFuncall");
    CEventCommand native("void callback()", 0);
    native.setFunctionAddress(complainAt);
    native.setEventName("ActorMover callback");
    s32 result = 0;
    // The lambdas capture the events and result by reference, so those must outlive the loop. The
    // last row has no event name set and falls back on the function's name. In these reports a
    // line break precedes the cause, whereas a text returned through an error pointer runs
    // straight on.
    const struct {
        std::function<bool()> run;
        const char* report;
    } reported[] = {
        {[&] { return listener.call(&result, 4, nullptr); }, "Call of event CookingMeterStatusEvent failed.\nDivide by zero"},
        {[&] { return delayed.executeCommand(nullptr); }, "Call of event enqueDelayedFuncall failed.\nDivide by zero"},
        {[&] { return native.executeCommand(nullptr); }, "Call of event ActorMover callback failed.\nnative says no"},
        {[&] { return fails.executeCommand(nullptr); }, "Call of event void fails() failed.\nDivide by zero"},
    };
    for (const auto& entry : reported) {
        game->clearScriptException();
        EXPECT_FALSE(entry.run());
        EXPECT_STREQ(game->getScriptExceptionText(), entry.report);
        EXPECT_EQ(liveThreads(), 0);
    }

    // A native's exception is its call's failure, and is cleared for whoever calls next.
    CEventCommand complain("void complain()", 0);
    complain.setData("void complain()");
    EXPECT_FALSE(complain.executeCommand(&error));
    EXPECT_EQ(text(error), "native says no");
    // A leftover code or message would make a later native call look failed, so both must be clear
    // again after the run.
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, 0);
    EXPECT_TRUE(complain.call(nullptr, 0, &error));
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, 0);
    EXPECT_TRUE(TalvoVirtualMachine::nativeFunctionExceptionMessage.isEmpty());
}

// Each "void dive()" calls "void nest()", which calls dive again through the command until the
// wanted number of calls is open.
CEventCommand* gDive = nullptr;
int gCallsWanted = 0;
int gCallsMade = 0;
int gDeepest = 0;

// Records the depth before going deeper, so gDeepest ends as the maximum over the whole chain. The
// native itself takes no entry: eight open dive calls give a depth of 8.
void nestProxy(void*)
{
    gDeepest = CEventBase::eventCallStackPtr > gDeepest ? CEventBase::eventCallStackPtr : gDeepest;
    if (gCallsMade < gCallsWanted) {
        // Counts before calling: the nested dive comes back into this function before the call
        // returns, and an old count would let the chain run past the wanted depth.
        ++gCallsMade;
        DynamicString error;
        gDive->call(nullptr, 0, &error);
    }
}

void diveTo(int calls)
{
    CEventCommand dive("void dive()", 0);
    dive.setData("void dive()");
    gDive = &dive;
    gCallsWanted = calls;
    // The outermost call counts as the first. With calls = 8, nestProxy adds 7 more, raising the
    // count from 1 to 8, and then the chain unwinds.
    gCallsMade = 1;
    gDeepest = 0;
    DynamicString error;
    EXPECT_TRUE(dive.call(nullptr, 0, &error)) << static_cast<const char*>(error);
}

TEST_F(EventCallTest, CallsNestEightDeep)
{
    ASSERT_NE(loadListing("t", kProgram), nullptr);
    diveTo(CEventBase::kCallStackDepth);
    EXPECT_EQ(gDeepest, 8);
    EXPECT_EQ(CEventBase::eventCallStackPtr, 0);
    EXPECT_EQ(liveThreads(), 0);
    // The ninth call finds no free entry and ends the process, so EXPECT_EXIT runs it in a child.
    // The dots and parentheses in the message need escaping, as the pattern would read them as
    // operators.
    EXPECT_EXIT(diveTo(9), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                literally("CEventBase::beginCall - call stack overflow calling 'void dive()'.  (Check debug output "
                          "for call stack - somebody probably forgot to end() their call)"));
}

TEST_F(EventCallTest, TextFormIsTheFunctionName)
{
    const std::string value = "twice";
    CEventCommand command("int test(int)", 8);
    CEventCondition condition("bool test()", 4);
    // An address is bound first to show that reading a name drops it: the kind must be
    // eKind_Unbound afterwards.
    command.setFunctionAddress(5);
    DynamicString error;
    CInStreamMemory commandText(value.data(), static_cast<int>(value.size()));
    ASSERT_TRUE(CRWBase::readText_CEventCommand(commandText, &command, error)) << text(error);
    CInStreamMemory conditionText(value.data(), static_cast<int>(value.size()));
    ASSERT_TRUE(CRWBase::readText_CEventCondition(conditionText, &condition, error)) << text(error);
    for (const CEventBase* event : {static_cast<const CEventBase*>(&command), static_cast<const CEventBase*>(&condition)}) {
        EXPECT_STREQ(event->getName(), "twice");
        EXPECT_EQ(event->getKind(), CEventBase::eKind_Unbound);
    }
    char written[2][16] = {};
    COutStreamMemory commandOut(written[0], sizeof written[0] - 1);
    COutStreamMemory conditionOut(written[1], sizeof written[1] - 1);
    ASSERT_TRUE(CRWBase::writeText_CEventCommand(commandOut, &command, error));
    ASSERT_TRUE(CRWBase::writeText_CEventCondition(conditionOut, &condition, error));
    EXPECT_STREQ(written[0], "twice");
    EXPECT_STREQ(written[1], "twice");
}

TEST_F(EventCallTest, BinaryRecords)
{
    const struct {
        const char* name;
        int bytes;
    } cases[] = {{"abc", 8}, {"abcd", 12}, {"", 8}};
    for (const auto& entry : cases) {
        std::string record(4, '\0');
        record[0] = 1;
        record += entry.name;
        // Pads with zeros up to the expected size: 4 version bytes, the name and its terminator,
        // rounded up to a multiple of 4. "abc" takes 4 + 3 + 1 = 8, "abcd" takes 9 and so 12.
        record.append(static_cast<size_t>(entry.bytes) - record.size(), '\0');
        // Bytes after the record let tell() show that loading stops at the padded end, neither
        // short of it nor beyond.
        record += "next";
        CInStreamMemory in(record.data(), static_cast<int>(record.size()));
        CEventCommand command("void test()", 0);
        command.setFunctionAddress(5);
        DynamicString error;
        ASSERT_TRUE(command.loadBinary(in, error)) << entry.name;
        EXPECT_STREQ(command.getName(), entry.name);
        EXPECT_EQ(command.getKind(), CEventBase::eKind_Unbound);
        EXPECT_EQ(in.tell(), entry.bytes) << entry.name;
    }
    // The explicit length keeps the zeros inside the literal, which would otherwise end the string
    // after one byte. The record stops after "ab" with no terminator.
    const std::string cut("\x01\0\0\0ab", 6);
    CInStreamMemory in(cut.data(), static_cast<int>(cut.size()));
    CEventCommand command("void test()", 0);
    DynamicString error;
    EXPECT_FALSE(command.loadBinary(in, error));
    EXPECT_EQ(text(error), "CEventBase::loadBinary - record ended inside the function name");
    // A wrong version ends the process instead of returning false, so it is tried in a child
    // process.
    EXPECT_EXIT(
        {
            const std::string record("\x02\0\0\0ab\0\0", 8);
            CInStreamMemory badVersion(record.data(), static_cast<int>(record.size()));
            DynamicString message;
            command.loadBinary(badVersion, message);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "CEventBase::loadBinary - Bad version 2 must be 1");
}

}  // namespace
