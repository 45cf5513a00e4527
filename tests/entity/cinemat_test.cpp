// Cinematics in level text: the block grammar with its refusals, the events' set-up, and a script
// event calling into the level's program.
#include "entity/cinemat.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own game and a cinemat already named "Intro". The event classes are
// registered in SetUp before any text is read, because event blocks create their events by class
// name.
class CinematTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        initCinematEventClasses();
        cinemat.setName("Intro");
    }

    // Reads the items inside "<Intro>" up to the closing text given (the own end tag by default).
    bool read(const std::string& items, const std::string& closing = "</Intro>\n")
    {
        // The items are wrapped in the cinemat's own block. beginBlock consumes the opening tag,
        // so readText starts at the first item and has to find the closing text by itself.
        text = "<Intro>\n" + items + closing;
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        DynamicString error;
        EXPECT_TRUE(reader.beginBlock("Intro", error));
        const bool result = cinemat.readText(reader, error);
        // The reason is copied into the fixture because the error string ends with this call; it
        // is empty after a successful read.
        message = static_cast<const char*>(error);
        return result;
    }

    CGameBase game;
    CCinemat cinemat;
    std::string text;
    std::string message;
};

// One complete event block, newline included, so that several can be joined to make a list. Its
// function is the one the script test's program exports.
const std::string kEvent = "<CCinematEventScript>\nfunction = void mark()\n</CCinematEventScript>\n";

std::string properties(const std::string& lines)
{
    return "<properties>\n" + lines + "</properties>\n";
}

TEST_F(CinematTest, RefusedBlocksSayWhy)
{
    const std::string name32(32, 'E');
    const std::string name33(33, 'E');
    // Each row pairs the block's items with the exact reason expected. The two long names sit on
    // either side of the limit: 32 characters pass the length check and fail later as an unknown
    // class, while 33 are refused for their length.
    const struct {
        std::string items;
        std::string message;
    } cases[] = {
        {properties("flavour = 3\n"), "Unknown Cinemat Property"},
        {"duration = 3\n", "Unknown Cinemat Property"},
        {properties("numEvents = 1\n") + "<" + name33 + ">\n</" + name33 + ">\n",
         "Event class name length (" + name33 + ") too long expected 32 found 33 characters. "},
        {properties("numEvents = 1\n") + "<" + name32 + ">\n</" + name32 + ">\n",
         "Can't create entity of unknown class type: " + name32},
        {properties("numEvents = 1\n") + "<CCinematEventBase>\n</CCinematEventBase>\n",
         "Can't create instance of abstract type CCinematEventBase"},
        {properties("numEvents = 1\n") + kEvent + kEvent, "More events than numEvents (1) in cinemat Intro"},
        {properties("numEvents = 3\n") + kEvent + kEvent, "Cinemat Intro declares 3 events but lists 2"},
        {kEvent + properties("numEvents = 1\n"), "Event block (CCinematEventScript) before numEvents in cinemat Intro"},
        {properties("numEvents = -2\n"), "Invalid numEvents (-2) in cinemat Intro"},
        {properties("numEvents = many\n"), "Invalid numEvents (-1) in cinemat Intro"},
        {properties("numEvents = 1\n") + kEvent + properties("numEvents = 2\n") + kEvent,
         "numEvents given after the first event in cinemat Intro"},
    };
    for (const auto& entry : cases) {
        // freeMemory empties the name as well, so it has to be set again or the messages would not
        // say "Intro". It also clears the events and numEvents a refused block may have left
        // behind.
        cinemat.freeMemory();
        cinemat.setName("Intro");
        EXPECT_FALSE(read(entry.items)) << entry.items;
        EXPECT_EQ(message, entry.message) << entry.items;
    }
    cinemat.freeMemory();
    cinemat.setName("Intro");
    // With no events declared or listed, what remains to refuse is the end tag of another block.
    EXPECT_FALSE(read(properties("numEvents = 0\n"), "</Outro>\n"));
    EXPECT_EQ(message, "Unexpected block (Outro) in cinemat Intro");
}

TEST_F(CinematTest, ReadsPropertiesAndEventsToItsEndInAnyCaseOrTheEndOfInput)
{
    // "DURATION" is in capitals on purpose: property names match in any case, and the value must
    // still land in duration as 4.5.
    const std::string items = properties("previewSetupSubroutine = void preview()\nskipSubroutine = void skipped()\n"
                                         "autoComputeDurationBasedOnLastEvent = 1\nDURATION = 4.5\n"
                                         "numEvents = 2\n") +
                              kEvent + kEvent;
    // The first closing is the end tag in another case; the second is no end tag at all, where the
    // input simply stops after the last event. Both count as a complete cinemat.
    for (const char* closing : {"</INTRO>\n", ""}) {
        cinemat.freeMemory();
        cinemat.setName("Intro");
        ASSERT_TRUE(read(items, closing)) << message;
        EXPECT_EQ(message, "");
        EXPECT_STREQ(cinemat.skipSubroutine, "void skipped()");
        EXPECT_FLOAT_EQ(cinemat.duration, 4.5f);
        ASSERT_EQ(cinemat.getEventCount(), 2);
        // The report counts the event objects themselves, two of the script event's size, and not
        // the text they hold.
        EXPECT_EQ(cinemat.getMemoryUsageReport(), 2 * static_cast<int>(sizeof(CCinematEventScript)));
    }

    cinemat.freeMemory();
    EXPECT_EQ(cinemat.getEventCount(), 0);
    EXPECT_STREQ(cinemat.getName(), "");
    EXPECT_STREQ(cinemat.skipSubroutine, "");
    EXPECT_EQ(cinemat.duration, 0.0f);
}

TEST_F(CinematTest, ScriptEventsCallTheLevelProgram)
{
    // "mark" adds one to the first data word at each call, so that word counts the calls. The
    // program is loaded before setup so that the events' function name can be found.
    const TalvoProgram* program = loadListing("t", ".program t\n.data 16\n.init init\n"
                                                   ".export C \"void mark()\" mark\n"
                                                   "init:\n ret\n"
                                                   "mark:\n addi [data+0], [data+0], one\n ret\n");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(read(properties("numEvents = 2\n") + kEvent + kEvent)) << message;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(cinemat.setup(error, warnings));
    for (int i = 0; i < cinemat.getEventCount(); ++i) {
        EXPECT_EQ(cinemat.getEvent(i)->execute(), 3);
    }
    // Two events, each executed once, leave 2 in the counter.
    EXPECT_EQ(readInt(program, 0), 2);
}

// Nobody waits for a script event's outcome: a function that fails, or a name no program exports once the
// level is ready, is handed to the game as a listener's failure is, not dropped.
TEST_F(CinematTest, AScriptEventThatFailsIsReportedWithItsFunction)
{
    // "fail" divides one by the empty operand, which counts as zero, so the call starts and then
    // fails inside the program.
    ASSERT_NE(loadListing("t", ".program t\n.data 16\n.init init\n.export C \"void fail()\" fail\n"
                               "init:\n ret\nfail:\n divi [8], one, _\n ret\n"),
              nullptr);
    const std::string failing = "<CCinematEventScript>\nfunction = void fail()\n</CCinematEventScript>\n";
    // The name is misspelt on purpose: the program exports "fail", so "fial" is found nowhere.
    const std::string missing = "<CCinematEventScript>\nfunction = void fial()\n</CCinematEventScript>\n";
    ASSERT_TRUE(read(properties("numEvents = 2\n") + failing + missing)) << message;
    // The switch is static and shared by other tests, so its old value is kept and put back after
    // the loop.
    const bool lateBinding = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    const struct {
        int event;
        const char* report;
    } cases[] = {
        {0, "Call of event void fail() failed.\nDivide by zero"},
        {1, "Call of event void fial() failed.\nFunction 'void fial()' not found"},
    };
    for (const auto& entry : cases) {
        // The pending report is cleared before each call, so that the second case cannot pass on
        // the first one's text. Execute answers 3 even when the call fails; the failure shows only
        // in the game's report.
        game.clearScriptException();
        EXPECT_EQ(cinemat.getEvent(entry.event)->execute(), 3);
        ASSERT_TRUE(game.isScriptExceptionPending()) << entry.report;
        EXPECT_STREQ(game.getScriptExceptionText(), entry.report);
    }
    CEventBase::allowLateBinding = lateBinding;
    // A call that broke off in the middle must not leave its script thread behind.
    EXPECT_EQ(liveThreads(), 0);
}

// An event that refuses its set-up at one index.
class CRefusingEvent : public CCinematEventBase {
public:
    explicit CRefusingEvent(int refused) : refused(refused) {}
    bool setup(CCinemat*, int index) override
    {
        ++calls;
        return index != refused;
    }
    int refused;
    // Static, so that it counts set-up calls over all the instances. Nothing resets it, so the
    // count of 2 below holds for a single test using this class.
    static inline int calls = 0;
};

TEST_F(CinematTest, SetupStopsAtTheFirstRefusingEvent)
{
    // The events go straight into the list without any text, each refusing index 1.
    for (int i = 0; i < 3; ++i) {
        cinemat.events.add(new CRefusingEvent(1));
    }
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(cinemat.setup(error, warnings));
    EXPECT_STREQ(error, "Error setting up cinemat Intro");
    // Index 0 accepts and index 1 refuses, which makes two calls; index 2 is not asked.
    EXPECT_EQ(CRefusingEvent::calls, 2);
}

}  // namespace
