// Scripts listening to and raising events through the script event manager, end to end through a
// small assembled program.
#include "script/events/game_events.h"
#include "tests/script/event_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using event_test::EventScriptTest;
using event_test::literally;

// Data: 0 "Ping", 4 "n", 8 "ScreenRemoved", 12 "ScreenID", 16 "Pong"; 20 onPing calls, 24 the "n" it
// read, 28 onScreen calls, 32 the "ScreenID" it read, 36 triggerEvent's result, 40 onOnce calls,
// 44 the bag onPing got, 48 the size of the bag onScreen got; the script's bag at 64.
const char* const kProgram = R"ASM(
.program t
.string "Ping"
.string "n"
.string "ScreenRemoved"
.string "ScreenID"
.string "Pong"
.data 720
.init init
.export C "void main()" main
.export C "bool onPing(@CDataBag)" onPing
.export C "bool onScreen(@CDataBag)" onScreen
.export C "bool onOnce()" onOnce
.export C "void raiseScreen()" raiseScreen
.export C "void raiseScreenWithoutID()" raiseScreenWithoutID
.export C "void listenToPong()" listenToPong
.export C "void raisePong()" raisePong
.export C "void raiseWithNullBag()" raiseWithNullBag
init:
 ret
main:
 mov [8], [data+0]
 call #N"void registerScriptEventType(String)", _, #8
 mov [8], [data+0]
 call #N"void registerScriptEventType(String)", _, #8
 mov [8], [data+0]
 mov [12], #C"bool onPing(@CDataBag)"
 call #N"void addEventListener(String,(bool(@CDataBag)))", _, #8
 mov [8], [data+8]
 mov [12], #C"bool onScreen(@CDataBag)"
 call #N"void addEventListener(String,(bool(@CDataBag)))", _, #8
 mov [8], [data+0]
 mov [12], #C"bool onOnce()"
 call #N"void onNextEvent(String,(bool()))", _, #8
 addr [8], [data+64]
 call #N"void CDataBag::constructor{@CDataBag}()", _, #8
 addr [8], [data+64]
 mov [12], [data+4]
 mov [16], #5
 call #N"void CDataBag::setInt{@CDataBag}(string,int)", _, #8
 mov [8], #7
 mov [12], [data+0]
 addr [16], [data+64]
 call #N"bool triggerEvent(String,@CDataBag)", _, #8
 mov [data+36], [8]
 ret
onPing:
 addi [data+20], [data+20], one
 mov [8], _
 mov [12], [-4]
 mov [16], [data+4]
 call #N"int CDataBag::getInt{@CDataBag}(string)", _, #8
 mov [data+24], [8]
 mov [data+44], [-4]
 mov [-8], one
 ret
onScreen:
 addi [data+28], [data+28], one
 mov [8], _
 mov [12], [-4]
 mov [16], [data+12]
 call #N"int CDataBag::getInt{@CDataBag}(string)", _, #8
 mov [data+32], [8]
 mov [12], [-4]
 call #N"int CDataBag::getSize{@CDataBag}()", _, #8
 mov [data+48], [8]
 mov [-8], one
 ret
onOnce:
 addi [data+40], [data+40], one
 mov [-4], one
 ret
raiseScreen:
 addr [8], [data+64]
 call #N"void CDataBag::constructor{@CDataBag}()", _, #8
 addr [8], [data+64]
 mov [12], [data+12]
 mov [16], #77
 call #N"void CDataBag::setInt{@CDataBag}(string,int)", _, #8
 addr [8], [data+64]
 mov [12], [data+4]
 mov [16], one
 call #N"void CDataBag::setInt{@CDataBag}(string,int)", _, #8
 mov [12], [data+8]
 addr [16], [data+64]
 call #N"bool triggerEvent(String,@CDataBag)", _, #8
 ret
raiseScreenWithoutID:
 addr [8], [data+64]
 call #N"void CDataBag::constructor{@CDataBag}()", _, #8
 mov [12], [data+8]
 addr [16], [data+64]
 call #N"bool triggerEvent(String,@CDataBag)", _, #8
 ret
listenToPong:
 mov [8], [data+16]
 mov [12], #C"bool onPing(@CDataBag)"
 call #N"void addEventListener(String,(bool(@CDataBag)))", _, #8
 ret
raisePong:
 mov [12], [data+16]
 addr [16], [data+64]
 call #N"bool triggerEvent(String,@CDataBag)", _, #8
 ret
raiseWithNullBag:
 mov [12], [data+0]
 mov [16], _
 call #N"bool triggerEvent(String,@CDataBag)", _, #8
 ret
)ASM";

// The listing is loaded anew for every test, so its counters start at zero. Loading does not run
// main: a test that needs the script's listeners has to run it first.
class ScriptEventsTest : public EventScriptTest {
protected:
    void SetUp() override
    {
        EventScriptTest::SetUp();
        // ScreenRemoved is a code event and has to be registered before main listens to it, since
        // a script that listens to an unregistered name ends the process, as MisuseStops shows
        // with Pong.
        scriptEvents->RegisterEvent<cScreenRemovedEventData>();
        program = loadListing("t", kProgram);
        ASSERT_NE(program, nullptr);
    }

    // The value of a function's export is the number by which the event manager knows it as a
    // listener. The declaration has to be spelled exactly as in the .export line.
    static int codeOf(const char* declaration) { return TalvoVirtualMachine::findExport(declaration)->value; }

    // Runs one of the program's functions to its end.
    void run(const char* declaration)
    {
        std::string error;
        const int slot = start(declaration, program);
        ASSERT_EQ(runSlot(slot, &error), eProcessTick_Finished) << declaration << ": " << error;
    }

    // Raises Ping from native code with n = 8 where main sends 5, so data+24 tells which of the
    // two onPing heard last. TriggerFromBag returns true for a registered event even when nobody
    // listens.
    void raisePing()
    {
        CDataBag bag;
        bag.setInt("n", 8);
        // Seeded with true, so the false checked below must have been written by the call.
        bool result = true;
        EXPECT_TRUE(scriptEvents->TriggerFromBag(cHashedString<0>("Ping"), bag, &result));
        EXPECT_FALSE(result);
    }

    TalvoProgram* program = nullptr;
};

TEST_F(ScriptEventsTest, ScriptsListenToAndRaiseEvents)
{
    // main registers Ping twice, which has to be harmless, adds the three listeners and then
    // raises Ping with n = 5 from the bag at data+64.
    run("void main()");
    // The script's own bag reached its listener, which read it; triggerEvent returned false.
    EXPECT_EQ(readInt(program, 20), 1);
    EXPECT_EQ(readInt(program, 24), 5);
    // onPing stores its argument in data+44. It equals the address of data+64, so the listener got
    // the very bag the script filled and not a copy.
    EXPECT_EQ(static_cast<u32>(readInt(program, 44)), toAddress32(dataOf(program) + 64));
    // main puts 7 into the result slot before the call, so 0 shows that triggerEvent wrote its
    // result.
    EXPECT_EQ(readInt(program, 36), 0);
    // The once-listener heard the first event only.
    EXPECT_EQ(readInt(program, 40), 1);
    EXPECT_FALSE(scriptEvents->IsEventListener(codeOf("bool onOnce()")));
    EXPECT_TRUE(scriptEvents->IsEventListener(codeOf("bool onPing(@CDataBag)")));
    raisePing();
    EXPECT_EQ(readInt(program, 20), 2);
    EXPECT_EQ(readInt(program, 24), 8);
    EXPECT_EQ(readInt(program, 40), 1);

    // Raised natively, the listener gets the event's own fields and nothing else.
    bus->TriggerEvent(cScreenRemovedEventData(12));
    EXPECT_EQ(readInt(program, 28), 1);
    EXPECT_EQ(readInt(program, 32), 12);
    EXPECT_EQ(readInt(program, 48), 1);
    // Raised by a script, it gets that script's bag with whatever else it holds.
    run("void raiseScreen()");
    EXPECT_EQ(readInt(program, 28), 2);
    EXPECT_EQ(readInt(program, 32), 77);
    EXPECT_EQ(readInt(program, 48), 2);
    EXPECT_FALSE(game->isScriptExceptionPending());
}

TEST_F(ScriptEventsTest, AFunctionListensToOneEventAtATime)
{
    run("void main()");
    const int onPing = codeOf("bool onPing(@CDataBag)");
    // onPing already listens to Ping since main. Adding it to ScreenRemoved moves it instead of
    // giving it a second event.
    scriptEvents->AddEventListener("ScreenRemoved", onPing, false, false);
    // Zero, because onPing has moved away and onOnce was used up by the event that main raised.
    EXPECT_EQ(listenersOf("Ping"), 0);
    raisePing();
    EXPECT_EQ(readInt(program, 20), 1);
    scriptEvents->RemoveEventListener(onPing);
    EXPECT_FALSE(scriptEvents->IsEventListener(onPing));
    // Removing a function that no longer listens has to do nothing.
    scriptEvents->RemoveEventListener(onPing);
}

// Takes the given script function off the bus when called.
class cRemover : public iEventFunctor {
public:
    cRemover(int function) : iEventFunctor(cHashedString<0>("Ping")), m_function(function) {}

    // Runs in the middle of a Ping dispatch, so the manager has to cope with a removal while the
    // bus is still calling listeners.
    bool Call(const iEventData&) override
    {
        cScriptEventManager::m_instance->RemoveEventListener(m_function);
        return true;
    }

    int m_function;
};

TEST_F(ScriptEventsTest, ARemovedListenerHearsTheDispatchUnderWay)
{
    // main is not run here, so Ping is declared by hand and the call counter is still 0.
    scriptEvents->RegisterScriptEventType("Ping");
    const int onPing = codeOf("bool onPing(@CDataBag)");
    cRemover remover(onPing);
    // Added before onPing, so that the removal can come while onPing still waits for its call.
    bus->AddEventListener(&remover);
    scriptEvents->AddEventListener("Ping", onPing, false, false);
    raisePing();
    EXPECT_EQ(readInt(program, 20), 1);
    EXPECT_FALSE(scriptEvents->IsEventListener(onPing));
    // After this Update the second raise must no longer reach onPing, and the count stays at 1.
    scriptEvents->Update(0.0f);
    raisePing();
    EXPECT_EQ(readInt(program, 20), 1);
    // The bus was given the address of a local object, which has to come off before it goes out of
    // scope.
    bus->RemoveEventListener(&remover);
}

TEST_F(ScriptEventsTest, LevelExitDropsListenersButKeepsDeclaredTypes)
{
    run("void main()");
    EXPECT_EQ(listenersOf("Ping"), 1);
    EXPECT_EQ(listenersOf("ScreenRemoved"), 1);
    bus->TriggerEvent(cLevelExitEvent());
    EXPECT_EQ(listenersOf("Ping"), 0);
    EXPECT_EQ(listenersOf("ScreenRemoved"), 0);
    EXPECT_FALSE(scriptEvents->IsEventListener(codeOf("bool onPing(@CDataBag)")));
    scriptEvents->Update(0.0f);
    EXPECT_TRUE(scriptEvents->IsEventRegistered(cHashedString<0>("Ping")));
    // The type is still registered, so raising succeeds, but the count stays at the 1 from main.
    raisePing();
    EXPECT_EQ(readInt(program, 20), 1);
    // The level-exit listener itself stays.
    run("void main()");
    EXPECT_EQ(listenersOf("Ping"), 1);
}

TEST_F(ScriptEventsTest, MisuseStops)
{
    CDataBag bag;
    // For a native caller an unregistered event is just a false return, and the result pointer may
    // be null. The same mistake in a script ends the process, as raisePong shows below.
    EXPECT_FALSE(scriptEvents->TriggerFromBag(cHashedString<0>("Pong"), bag, nullptr));
    // The third case fails although main never ran and no script function listens to
    // ScreenRemoved: raising the event from an empty bag already has to read ScreenID.
    const struct {
        const char* function;
        const char* message;
    } cases[] = {
        {"void listenToPong()", "Attempt to listen to unregistered event (Pong)"},
        {"void raisePong()", "triggerCodeEvent() called with unregistered event (Pong)"},
        {"void raiseScreenWithoutID()", "Read value (ScreenID) from databag failed"},
    };
    // EXPECT_EXIT runs its statement in a child process, so nothing one case changes is seen by
    // the next.
    for (const auto& entry : cases) {
        EXPECT_EXIT(run(entry.function), testing::ExitedWithCode(sdk::os::kFatalExitCode), literally(entry.message))
            << entry.function;
    }
    // Ping is registered inside the statement so that the null bag is what stops the call, not an
    // unregistered name.
    EXPECT_EXIT(
        {
            scriptEvents->RegisterScriptEventType("Ping");
            run("void raiseWithNullBag()");
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode),
        literally("iEventData::Deserialize() called with null bag pointer"));
    // The name differs from ScreenRemoved only in case and is still refused, so event identifiers
    // do not depend on case.
    EXPECT_EXIT(scriptEvents->RegisterScriptEventType("screenremoved"),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Attempt to a register script event with the same identifier as a code event");
}

}  // namespace
