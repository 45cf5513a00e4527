// The automation file: its command lines, the start-up check with the recovery file, the commands
// with their log lines, waits and script calls over a stand-in game loop; and the memory usage
// reports the automation writes.
#include "game/game.h"
#include "game/game_base.h"
#include "game/game_base_bindings.h"

#include "entity/actor.h"
#include "entity/cinemat.h"
#include "foundation/core/console_os.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"
#include "tests/entity/test_classes.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace autorun_test {

// ---------------------------------------------------------------------------------------------
// Command lines

TEST(AutorunParser, ReadsNamesTagsAndValuesAndRefusesMalformedLines)
{
    // The last three fields matter only when ok is true, because the loop skips a refused line
    // before comparing them. A tag given without a value, as in dumpProfile(verbose), still adds
    // an empty string to the values, so tags and values pair up by index.
    struct Case {
        const char* line;
        bool ok;
        const char* command;
        std::vector<std::string> tags;
        std::vector<std::string> values;
    };
    // 63 characters is the longest command name accepted and 64 the shortest refused for length.
    // Both strings are named locals because the table keeps only their c_str() pointers, which
    // must stay valid until the loop ends.
    const std::string longest(63, 'c');
    const std::string tooLong(64, 'c');
    const Case cases[] = {
        {"loadLevel (levelname = Kitchen.lvl )", true, "loadLevel", {"levelname"}, {"Kitchen.lvl"}},
        {"setGlobalVariable(category=\"Camera, Push\", label=Spring Rate,value= 2.5)", true, "setGlobalVariable",
         {"category", "label", "value"}, {"Camera, Push", "Spring Rate", "2.5"}},
        {"dumpProfile(verbose)", true, "dumpProfile", {"verbose"}, {""}},
        {"exitGame", true, "exitGame", {}, {}},
        {"exitGame ( )", true, "exitGame", {}, {}},
        {longest.c_str(), true, longest.c_str(), {}, {}},
        {"(time=1)", false, "", {}, {}},
        {tooLong.c_str(), false, "", {}, {}},
        {"exitGame now", false, "", {}, {}},
        {"wait(time=1", false, "", {}, {}},
        {"call(prototype=\"void f(@CActor a))", false, "", {}, {}},
        {"wait(=1)", false, "", {}, {}},
        {"wait(time=\"1\" 2)", false, "", {}, {}},
    };
    for (const Case& c : cases) {
        char command[CGameBase::kAutorunCommandSize];
        CStrList tags;
        CStrList values;
        ASSERT_EQ(CGameBase::parseBatchCommandLine(c.line, command, tags, values), c.ok) << c.line;
        if (!c.ok) {
            continue;
        }
        EXPECT_STREQ(command, c.command) << c.line;
        // Both counts are asserted, not just expected, since the loop below indexes the parsed
        // lists and the expected vectors with the same i. A mismatch would otherwise read past the
        // end of one of them.
        ASSERT_EQ(tags.getCount(), static_cast<int>(c.tags.size())) << c.line;
        ASSERT_EQ(values.getCount(), static_cast<int>(c.values.size())) << c.line;
        for (int i = 0; i < tags.getCount(); ++i) {
            EXPECT_EQ(tags.get(i), c.tags[static_cast<size_t>(i)]) << c.line;
            EXPECT_EQ(values.get(i), c.values[static_cast<size_t>(i)]) << c.line;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Automation over a stand-in game loop

class AutorunTest : public talvo_test::TalvoTest {
protected:
    // The level name and the MIP flag are globals that the automation commands write, so they are
    // reset on both sides of a test. Otherwise a level asked for by one test would still be there
    // in the next one's checks.
    void SetUp() override
    {
        TalvoTest::SetUp();
        gLevelToLoad[0] = '\0';
        gForceSkipFirstMIP = false;
    }

    void TearDown() override
    {
        gLevelToLoad[0] = '\0';
        gForceSkipFirstMIP = false;
        TalvoTest::TearDown();
    }

    void writeAutorun(const std::string& text) { folder.write("autorun.txt", text); }

    // Drops every carriage return so that expected log text can be written with plain line feeds.
    // recovery() reads its file without this step, which is why its expected strings spell out
    // "\r\n".
    std::string outFile(const char* name) const
    {
        std::string bytes = TempDiscFolder::readFile(folder.out() + "/automation/" + name);
        std::string text;
        for (char c : bytes) {
            if (c != '\r') {
                text += c;
            }
        }
        return text;
    }

    std::string log() const { return outFile("autorun.log"); }
    std::string recovery() const { return TempDiscFolder::readFile(folder.out() + "/automation/auto_recovery.log"); }

    // Plants the state a crashed run leaves behind. The bytes are written as given, so the caller
    // supplies the fixed first line, the "\r\n" and the number of the last recorded line.
    void setRecovery(const std::string& bytes) const
    {
        TempDiscFolder::writeFile(folder.out() + "/automation/auto_recovery.log", bytes);
    }

    // The log's lines, with the two time-stamped ones cut after their fixed start.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::string text = log();
        size_t start = 0;
        // Only text that ends in a line feed becomes a line: "a\n\nb" gives "a" and an empty line,
        // and the unfinished "b" is dropped. Moving start past each line feed is what keeps the
        // empty lines that the tests count.
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            std::string line = text.substr(start, end - start);
            for (const char* stamped : {"Autorun log opened ", "Autorun log closed ", "This is an unofficial build. "}) {
                // rfind with position 0 can match only at the very start, so this is a prefix
                // test. Cutting the line back to the prefix removes the part that changes with the
                // time of the run.
                if (line.rfind(stamped, 0) == 0) {
                    line = stamped;
                }
            }
            lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    // The line before the empty one that ends the log.
    std::string closingLine() const
    {
        const std::vector<std::string> lines = logLines();
        // These are EXPECTs because gtest's ASSERT macros return without a value and so can't be
        // used in a function that returns a string. Execution goes on after a failure, hence the
        // size checks before back() and before the index.
        EXPECT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.empty() ? "" : lines.back(), "") << "asctime's line feed ends the stamp";
        return lines.size() >= 2 ? lines[lines.size() - 2] : "";
    }

    // One parsed line through the command table.
    int execute(const char* line)
    {
        // Runs a command without entering autorun mode or reading the automation file. The log
        // therefore gets no opening or closing stamps, and tests can compare it with the command's
        // own messages alone.
        char command[CGameBase::kAutorunCommandSize];
        CStrList tags;
        CStrList values;
        EXPECT_TRUE(CGameBase::parseBatchCommandLine(line, command, tags, values)) << line;
        return game.executeAutorunCommand(command, tags, values);
    }

    // Members are built in order and destroyed in reverse, so the folder exists before the game
    // object is constructed and is still there while it is destroyed.
    TempDiscFolder folder;
    CGameBase game;
};

TEST_F(AutorunTest, RunsTheFileLineByLineThenClosesTheLogAndEmptiesTheRecoveryFile)
{
    // The comment and the blank line count towards the line numbers, so loadLevel is logged as
    // autorun.txt(3). The comment after a command is cut off before the command is parsed.
    writeAutorun("// nightly smoke run\n"
                 "\n"
                 "loadLevel ( levelname = Kitchen.lvl )   // the front end\n"
                 "wait(time=2)\n"
                 "skipFirstMIP(value=1)\n"
                 "unloadLevel\n"
                 "exitGame(now)\n");
    ASSERT_TRUE(game.enterAutorunMode());
    EXPECT_TRUE(game.isInAutorunMode());
    EXPECT_EQ(game.cheatFlags[CGameBase::kCheatGodMode], 1);
    // A line number is on record before the first command runs. A fresh start records 1, while a
    // start that finds 2 on record moves it to 3, as the crash test shows.
    EXPECT_EQ(recovery(), "Please do not delete this file\r\n1");

    // The result tells the caller why reading stopped: 2 after a level was asked for, 1 while
    // waiting or when a script call starts, 4 while that call runs, 3 after an unload, 8 for an
    // exit and 0 at the end of the file.
    EXPECT_EQ(game.processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "Kitchen.lvl");

    // Two seconds of game-loop frames of half a second: four frames wait, the fifth reads on.
    game.gameLoopRunning = true;
    // 2 seconds at 0.5 a frame use up four calls. The fifth runs both skipFirstMIP and
    // unloadLevel, because skipFirstMIP does not end the call, and so it returns 3.
    game.frameTime = 0.5f;
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(game.processAutorunFile());
    }
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 3}));
    EXPECT_TRUE(gForceSkipFirstMIP);
    EXPECT_STREQ(gLevelToLoad, "") << "reading on forgets the level asked for before";

    // exitGame was given a parameter it does not take. That only adds the complaint and the syntax
    // line to the log; the exit still happens and the result is 8.
    EXPECT_EQ(game.processAutorunFile(), 8);
    EXPECT_FALSE(game.isInAutorunMode());
    EXPECT_EQ(game.processAutorunFile(), 8) << "the exit is kept for the caller";
    EXPECT_EQ(game.cheatFlags[CGameBase::kCheatGodMode], 0);
    EXPECT_EQ(recovery(), "");
    // Each time stamp ends in asctime's own line feed, so an empty line follows it.
    const std::vector<std::string> expected = {
        "Autorun log opened ",
        "",
        "This is an unofficial build. ",
        "autorun.txt(3) : Processing command 'loadLevel'",
        "\tLoading level->Kitchen.lvl",
        "autorun.txt(4) : Processing command 'wait'",
        "autorun.txt(5) : Processing command 'skipFirstMIP'",
        "autorun.txt(6) : Processing command 'unloadLevel'",
        "\tLevel Unloaded",
        "",
        "autorun.txt(7) : Processing command 'exitGame'",
        "Expecting no parameters for command 'exitGame'.",
        "Syntax is exitGame().",
        "Autorun log closed ",
        "",
    };
    EXPECT_EQ(logLines(), expected);

    // Leaving, as the main menu does after every run, ends the automation again.
    game.exitAutorunMode();
    // Leaving a run that has already ended writes a second closing stamp. It adds two lines, the
    // stamp and the empty line after it, so code that reads the log can't assume a single closing
    // line.
    EXPECT_EQ(logLines().size(), expected.size() + 2);
    EXPECT_EQ(closingLine(), "Autorun log closed ");
}

TEST_F(AutorunTest, CommentsAloneFinishAtOnceAndAWaitOutsideALevelIsSkipped)
{
    writeAutorun("// nothing\n\n   // to do\n");
    ASSERT_TRUE(game.enterAutorunMode());
    EXPECT_EQ(game.processAutorunFile(), 0);
    EXPECT_FALSE(game.isInAutorunMode());
    EXPECT_EQ(closingLine(), "Autorun log closed ");

    // gameLoopRunning has not been set in this test, so the wait does not hold the run up: the
    // first call passes over it and returns 3 from unloadLevel.
    writeAutorun("wait(time=2)\nunloadLevel\n");
    ASSERT_TRUE(game.enterAutorunMode());
    EXPECT_EQ(game.processAutorunFile(), 3);
}

TEST_F(AutorunTest, TheStartUpCheckRefusesAFileWithABadLine)
{
    // This has to come before the loop below, which writes the automation file into the same
    // folder.
    EXPECT_FALSE(game.enterAutorunMode()) << "no automation file";
    EXPECT_EQ(log(), "");

    // The first file opens with a valid exitGame and is still refused for its second line, so the
    // whole file is parsed before a command runs. In the third, the unclosed quote takes in the
    // closing parenthesis.
    const struct {
        std::string file;
        const char* message;
    } cases[] = {
        {"exitGame\n" + std::string(64, 'x') + "\n", "autorun.txt(2) : Syntax error."},
        {"// open\nwait(time=1\n", "autorun.txt(2) : Syntax error."},
        {"wait(time=\"1)\n", "autorun.txt(1) : Syntax error."},
    };
    for (const auto& c : cases) {
        writeAutorun(c.file);
        EXPECT_FALSE(game.enterAutorunMode()) << c.file;
        EXPECT_FALSE(game.isInAutorunMode());
        const std::vector<std::string> lines = logLines();
        ASSERT_GE(lines.size(), 3u);
        // A refused start ends the log with the message, the closing stamp and an empty line, so
        // the message is third from the end. The size is asserted first because the subtraction
        // would wrap round on a shorter list.
        EXPECT_EQ(lines[lines.size() - 3], c.message);
        EXPECT_EQ(closingLine(), "Autorun log closed ");
        EXPECT_EQ(recovery(), "");
    }
}

TEST_F(AutorunTest, ACrashedRunResumesAfterTheRecordedLine)
{
    writeAutorun("loadLevel(levelname=A.lvl)\nloadLevel(levelname=B.lvl)\nloadLevel(levelname=C.lvl)\n");
    // An old log is put in place to show that a recovery appends to it. The text before the crash
    // has to survive, since it is the record of what the crashed run was doing.
    TempDiscFolder::writeFile(folder.out() + "/automation/autorun.log", "the run that crashed\n");
    setRecovery("Please do not delete this file\r\n2");
    ASSERT_TRUE(game.enterAutorunMode());
    const std::string text = log();
    EXPECT_EQ(text.rfind("the run that crashed\n\n\nRecovering from possible crash: ", 0), 0u) << text;
    EXPECT_EQ(recovery(), "Please do not delete this file\r\n3");
    EXPECT_EQ(game.processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "C.lvl");
    // C.lvl was on the last line, so this call reaches the end and finishes the run. Without it
    // the next start would still count as a recovery and keep the old log.
    EXPECT_EQ(game.processAutorunFile(), 0);

    // A new run with no crash behind it starts a new log.
    ASSERT_TRUE(game.enterAutorunMode());
    EXPECT_EQ(log().find("the run that crashed"), std::string::npos);
    game.exitAutorunMode();

    // A recorded line at or past the end: the run is given up, naming the line.
    const struct {
        // The file has three lines. With 3 on record nothing is left to run after it, and 9 lies
        // beyond the end; the two cases are told apart by their messages.
        const char* line;
        const char* message;
    } failures[] = {
        {"3", "autorun.txt(3) : Failed to execute autorun file."},
        {"9", "autorun.txt(9) : Failed to recover. Skipping autorun."},
    };
    for (const auto& f : failures) {
        // Written anew for each case, because a start that is given up empties the recovery file.
        setRecovery(std::string("Please do not delete this file\r\n") + f.line);
        EXPECT_FALSE(game.enterAutorunMode()) << f.line;
        const std::vector<std::string> lines = logLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], f.message);
        EXPECT_EQ(closingLine(), "Autorun log closed ");
        EXPECT_EQ(recovery(), "") << f.line;
    }
}

TEST_F(AutorunTest, MisusedCommandsLogWhyAndOnlySomeEndTheRun)
{
    // 256 characters is one more than the 255 allowed, the smallest length that must be refused.
    const std::string longName = "loadLevel(levelname=" + std::string(256, 'n') + ")";
    const struct {
        std::string line;
        // In this table a misused loadLevel, unloadLevel, wait, skipFirstMIP or call gives -1, and
        // so does an unknown command, which logs nothing. The dump commands and setGlobalVariable
        // give 0 even when they fail, so there the log is the only sign of trouble.
        int result;
        std::string log;
    } cases[] = {
        {"loadLevel", -1, "Expecting 1 parameter for command 'loadLevel'.\n"},
        {"loadLevel(level=A.lvl)", -1, "Invalid tag. Syntax is 'loadLevel(levelname=<filename>)'.\n"},
        {longName, -1, "Level name too long. 255 characters allowed.\n"},
        {"unloadLevel(now)", -1, "Expecting no parameter for command 'unloadLevel'.\n"},
        {"wait(time=soon)", -1, "Invalid value parameter. Syntax is 'wait(time=<seconds>)'.\n"},
        // "%f" would read a second here, and one for "1m" too: numbers are read whole.
        {"wait(time=1s)", -1, "Invalid value parameter. Syntax is 'wait(time=<seconds>)'.\n"},
        {"skipFirstMIP(value=1x)", -1, "Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n"},
        {"skipFirstMIP(val=1)", -1, "Invalid tag. Syntax is 'skipFirstMIP(value=<0|1>)'.\n"},
        {"call(function=f)", -1,
         "Invalid token 'function' in command 'call'.\nSyntax is call(prototype=<function-prototype>).\n"},
        {"call(prototype=\"int f(@CActor a)\")", -1,
         "Function prototype needs to match 'void *(@* *)'.\nSyntax is call(prototype=<function-prototype>).\n"},
        // Well formed, but naming what no program exports: no syntax line.
        {"call(prototype=\"void missing(@CActor a)\")", -1, "no loaded script exports 'void missing(@CActor a)'\n"},
        {"dumpProfile(filename=a, b=c)", 0,
         "Expecting no more than 1 parameter for command 'dumpProfile'.\nSyntax is dumpProfile([filename=<filename>]).\n"},
        {"dumpProfile(file=a)", 0,
         "Invalid token 'file' in command 'dumpProfile'.\nSyntax is dumpProfile([filename=<filename>]).\n"},
        {"setGlobalVariable(category=A, label=B)", 0,
         "Expecting 3 parameters for command 'setGlobalVariable'.\nSyntax is setGlobalVariable(category=<category>, "
         "label=<label>, value=<value>).\n"},
        {"setGlobalVariable(label=B, category=A, value=1)", 0,
         "Parse error. Possibly a spelling mistake.\nSyntax is setGlobalVariable(category=<category>, label=<label>, "
         "value=<value>).\n"},
        {"setGlobalVariable(category=Nowhere, label=B, value=1)", 0, "Failed to find global variable by name 'B'.\n"},
        // Well formed, but a name that would leave the automation folder or not fit: the line says why.
        {"dumpMemoryReport(filename=..\\escape.txt)", 0,
         "Invalid file name '..\\escape.txt' in command 'dumpMemoryReport': a report's name is a file name of at most "
         "244 characters, without a folder, written to the automation folder.\n"},
        {"dumpMemoryReport(filename=" + std::string(244, 'r') + ")", 0, ""},
        {"dumpMemoryReport(filename=" + std::string(245, 'r') + ")", 0,
         "Invalid file name '" + std::string(245, 'r') + "' in command 'dumpMemoryReport': a report's name is a file "
         "name of at most 244 characters, without a folder, written to the automation folder.\n"},
        {"dumpMemoryUsageDetail(filename=detail.txt)", 0,
         "dumpMemoryUsageDetail command is only supported when __MEMDBG__ is defined. Command ignored.\n"},
        {"exitGame(now)", 8, "Expecting no parameters for command 'exitGame'.\nSyntax is exitGame().\n"},
        {"jump(height=3)", -1, ""},
    };
    for (const auto& c : cases) {
        // Messages are appended to the log, so it is deleted before each case. Otherwise the exact
        // comparison below would also see the messages of the cases before it.
        std::remove((folder.out() + "/automation/autorun.log").c_str());
        EXPECT_EQ(execute(c.line.c_str()), c.result) << c.line;
        EXPECT_EQ(log(), c.log) << c.line;
    }
    EXPECT_STREQ(gLevelToLoad, "") << "a refused level name is not copied";
}

// A script's tweak of an actor's field would outlive the actor: it is refused, and the automation finds
// nothing to write. One of the program's own data goes with the program.
TEST_F(AutorunTest, AScriptsTweakLivesOnlyInItsProgramsData)
{
    GameBaseGlobals::initClass();
    TalvoProgram* const program = loadMain(" ret", 64);
    ASSERT_NE(program, nullptr);
    // The native function is looked up by its full prototype and called directly. Its export holds
    // a 32-bit address, which is turned back into a function pointer, and the arguments go in as
    // an array of 32-bit words in the order of the prototype.
    const TalvoExport* const insert = TalvoVirtualMachine::findExport("void insertTweakVarInt(string,@int,int,int,int)");
    ASSERT_NE(insert, nullptr);
    const FastString heat("Heat");
    const FastString steam("Steam");
    CActor* const actor = new CActor;
    u32 ofActor[5] = {talvo_test::poolTextAddress(heat), toAddress32(&actor->levelSection), 0, 9, 1};
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(insert->value)))(ofActor);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "Tweak variable outside the program's data");
    // The exception fields are static members that outlive the call, so they are reset before the
    // second insert.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
    delete actor;
    // Offset 8 in the program's data is the variable itself. The command that sets Steam to 7 must
    // change that word, which is read back through readInt(program, 8).
    u32 ofData[5] = {talvo_test::poolTextAddress(steam), toAddress32(dataOf(program) + 8), 0, 9, 1};
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(insert->value)))(ofData);
    // The result is 0 whether or not the variable is found. That Heat was never registered shows
    // only in the log, which is compared at the end.
    EXPECT_EQ(execute("setGlobalVariable(category=Talvo, label=Heat, value=5)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Talvo, label=Steam, value=7)"), 0);
    EXPECT_EQ(readInt(program, 8), 7);
    // Once the program is unloaded its data is gone, so its tweaks must be gone too. An entry left
    // in the table would make the next command write 8 to memory the program no longer owns.
    TalvoVirtualMachine::unloadProgramByName("t");
    EXPECT_EQ(execute("setGlobalVariable(category=Talvo, label=Steam, value=8)"), 0);
    EXPECT_EQ(log(), "Failed to find global variable by name 'Heat'.\nFailed to find global variable by name 'Steam'.\n");
}

TEST_F(AutorunTest, SetGlobalVariableSetsIntsFloatsAndBoolsByTheirKind)
{
    // The table works on the addresses of these locals, which is how a command changes them. They
    // must be removed before the test returns, or the global table would keep pointers into a dead
    // stack frame.
    int count = 1;
    float rate = 1.0f;
    bool on = false;
    gGVars->insertInt("Autorun", "Count", &count, 0, 100, 1);
    gGVars->insertFloat("Autorun", "Rate", &rate, 0.0f, 10.0f, 0.1f);
    gGVars->insertBool("Autorun", "On", &on);
    // Category and label are matched without regard to case: "autorun" and "count" find Autorun
    // and Count. Values are stricter, and "No" is refused below where "no" is asked for.
    EXPECT_EQ(execute("setGlobalVariable(category=autorun, label=count, value=42)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=Rate, value=2.5)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=On, value=yes)"), 0);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(count, 42);
    EXPECT_FLOAT_EQ(rate, 2.5f);
    EXPECT_TRUE(on);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=Count, value=many)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=On, value=true)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=On, value=No)"), 0) << "the value is exact";
    // A number with a stray letter is no number: "%d" and "%f" would take 4 and 1.5 in silence.
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=Count, value=4O)"), 0);
    EXPECT_EQ(execute("setGlobalVariable(category=Autorun, label=Rate, value=1.5x)"), 0);
    EXPECT_EQ(log(), "Failed to parse value parameter value='many'. Required to be a int.\n"
                     "Failed to parse value parameter value='true'. Required to be either 'yes' or 'no'.\n"
                     "Failed to parse value parameter value='No'. Required to be either 'yes' or 'no'.\n"
                     "Failed to parse value parameter value='4O'. Required to be a int.\n"
                     "Failed to parse value parameter value='1.5x'. Required to be a float.\n");
    // A refused value leaves its variable untouched. Count is still 42 after "many" and "4O", and
    // Rate is still 2.5 after "1.5x".
    EXPECT_EQ(count, 42);
    EXPECT_FLOAT_EQ(rate, 2.5f);
    EXPECT_TRUE(on);
    gGVars->remove("Autorun", "Count");
    gGVars->remove("Autorun", "Rate");
    gGVars->remove("Autorun", "On");
}

TEST_F(AutorunTest, ACallRunsTheScriptFunctionWithANullObjectUntilItEnds)
{
    ASSERT_NE(loadListing("t", ".program t\n.data 16\n.init init\n"
                               ".export C \"void idleThree(@CActor actor)\" idleThree\n"
                               "init:\n ret\n"
                               "idleThree:\n call #N\"void idle()\", _, _\n call #N\"void idle()\", _, _\n"
                               " call #N\"void idle()\", _, _\n ret\n"),
              nullptr);
    // Both signature= and prototype= are accepted as the tag of a call, so the two lines do the
    // same and should give the same run of results.
    writeAutorun("call(signature=\"void idleThree(@CActor actor)\")\n"
                 "call(prototype=\"void idleThree(@CActor actor)\")\n"
                 "unloadLevel\n");
    ASSERT_TRUE(game.enterAutorunMode());
    game.gameLoopRunning = true;
    std::vector<int> results;
    results.push_back(game.processAutorunFile());
    // The call has only started its thread; no tick has run yet. That is why the thread can still
    // be found by its handle and its argument inspected before the script uses it.
    const int slot = TalvoVirtualMachine::findThreadByHandle(game.autorunParam.threadHandle);
    ASSERT_GE(slot, 0);
    const TalvoThread& thread = TalvoVirtualMachine::threadList[slot];
    EXPECT_EQ(thread.fp, 4) << "one argument word: the object";
    // The OR is zero only if all four elements are, so the actor argument is a null object.
    EXPECT_EQ(thread.stack[0] | thread.stack[1] | thread.stack[2] | thread.stack[3], 0);
    for (int frame = 0; frame < 8 && results.back() != 3; ++frame) {
        DynamicString error;
        // The scripts are ticked before the automation is asked again, as each answer depends on
        // whether the thread is still alive. Three idles keep it alive for three ticks, giving 4
        // each time; on the fourth it returns and the next line is read.
        TalvoVirtualMachine::beginTick(1.0f / 30.0f);
        ASSERT_GE(TalvoVirtualMachine::processTick(error), 0) << static_cast<const char*>(error);
        results.push_back(game.processAutorunFile());
    }
    EXPECT_EQ(results, (std::vector<int>{1, 4, 4, 4, 1, 4, 4, 4, 3}));
}

TEST_F(AutorunTest, ALogTextLongerThanTheBufferIsCut)
{
    const std::string text(5000, 'x');
    game.updateAutorunLog("%s\n", text.c_str());
    // The text with its line feed is 5001 characters long, and 1023 are kept. The line feed is
    // lost with the rest, so whatever is logged next would continue on the same line.
    EXPECT_EQ(log(), std::string(1023, 'x'));
}

// ---------------------------------------------------------------------------------------------
// Memory usage reports

class CKiloActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CKiloActor; }
    // A fixed size makes the report line exact whatever the real object takes up: three actors at
    // 1000 each must come to 3000 bytes.
    int getMemorySizeInBytes() const override { return 1000; }

    static CEntityClassType registryEntry;
};
CEntityClassType CKiloActor::registryEntry("CKiloActor", &CKiloActor::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CKiloActor));

class MemoryReportTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CKiloActor::registryEntry.registerAndInherit(gActorClassRegistry);
    }

    void TearDown() override
    {
        // Ends only because deleting an actor takes it off the game's list and moves firstActor
        // on. The actors go before the base class tears down the fixture they were created in.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        EntityRegistryTest::TearDown();
    }

    // The actor is allocated here and handed to the game's list; TearDown deletes whatever is
    // still on that list, so callers keep no pointer.
    template <typename T>
    void add(const char* name)
    {
        T* const actor = new T;
        actor->setName(name);
        game.addActorToList(actor);
    }

    static std::string text(const COutStreamMemory& out)
    {
        // Built from the pointer and the length, so the stream's bytes need no terminating zero.
        return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    }

    TempDiscFolder folder;
    CGameBase game;
};

TEST_F(MemoryReportTest, ActorsAreCountedByTheirExactClass)
{
    COutStreamMemory empty;
    game.getActorMemoryUsageReport(empty, false);
    EXPECT_EQ(text(empty), "0 actors: 0.0K\n");

    // The third CKiloActor is added after the CHungryActor, so a count of 3 shows that actors are
    // grouped by class and not by their neighbours in the list.
    add<CKiloActor>("A");
    add<CKiloActor>("B");
    add<CHungryActor>("Hungry");
    add<CKiloActor>("C");
    COutStreamMemory detailed;
    game.getActorMemoryUsageReport(detailed, true);
    const std::string report = text(detailed);
    EXPECT_NE(report.find("Memory usage for actors by type\n---------------------------------------\n"),
              std::string::npos);
    EXPECT_NE(report.find("CKiloActor                        3 @   1000ea =    3000 bytes\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("CHungryActor                      1 @ "), std::string::npos) << report;
    // The trailing space matters: it makes the search look for a line named exactly CActor. The
    // names CKiloActor and CHungryActor don't contain that text, as a different letter comes
    // before "Actor".
    EXPECT_EQ(report.find("CActor "), std::string::npos) << "a parent class counts only its own actors";
    EXPECT_NE(report.find("---------------------------------------\nTOTAL                             4"),
              std::string::npos)
        << report;
}

TEST_F(MemoryReportTest, TheShortFormHasNoSectionHeadersAndTheFileIsNamedAfterTheLevel)
{
    COutStreamMemory brief;
    game.getMemoryUsageReport(brief, false);
    const std::string shortForm = text(brief);
    EXPECT_NE(shortForm.find("Largest available block: "), std::string::npos);
    EXPECT_NE(shortForm.find("0 actors: 0.0K\n"), std::string::npos);
    EXPECT_NE(shortForm.find("0 cinemats: 0.0K\n"), std::string::npos);
    // A section header starts a line with two dashes and a space. A plain rule of dashes has no
    // space there and would not match.
    EXPECT_EQ(shortForm.find("\n-- "), std::string::npos) << shortForm;

    // Each cinematic of the level has its line in either form.
    CCinemat intro;
    intro.setName("Intro");
    // The cinematic is a local put straight into the game's array. The count is set back to 0
    // after the loop because the fixture's game outlives this function and must not keep a pointer
    // to it.
    game.cinemats[game.cinematCount++] = &intro;
    for (const bool details : {false, true}) {
        COutStreamMemory cinemats;
        game.getCinematMemoryUsageReport(cinemats, details);
        EXPECT_NE(text(cinemats).find("Intro                               0 bytes\n"), std::string::npos)
            << text(cinemats);
    }
    game.cinematCount = 0;

    snprintf(game.levelName, sizeof game.levelName, "Kitchen");
    // The file name joins the level name and the suffix passed here, giving
    // level_mem_WII_Kitchen_late.txt. It goes directly into the output folder, not into
    // automation.
    ASSERT_TRUE(game.dumpMemoryReports("late"));
    const std::string file = TempDiscFolder::readFile(folder.out() + "/level_mem_WII_Kitchen_late.txt");
    // The file has "\r\n" line ends where the memory stream has "\n", so the headers are searched
    // for with the carriage return. Finding them also shows that the file holds the detailed form.
    for (const char* section : {"\r\n-- Memory 1 Stats ---", "\r\n-- Memory 2 Stats ---", "\r\n-- Set geometry ---",
                                "\r\n-- Actors ---", "\r\n-- Cinemat ---", "\r\n-- Misc ---", "Stack Trace: 0 bytes"}) {
        EXPECT_NE(file.find(section), std::string::npos) << section;
    }

    int fixed = 0;
    int current = 0;
    game.getFixedMemoryOverhead(0, &fixed, &current);
    // The fixed overhead is what the largest block at start-up leaves of 24 * 1024 * 1024 =
    // 25165824 bytes. If that block were 20971520 bytes, the overhead would be 4194304.
    EXPECT_EQ(fixed, 24 * 1024 * 1024 - gLargestAvailableMemoryBlockAtProgramStartup);
    EXPECT_GT(current, 0);
    // Both results are optional: a caller may pass null for either pointer, and the call must
    // simply return.
    game.getFixedMemoryOverhead(0, nullptr, nullptr);
}

TEST(GameMemoryReport, ABannerSaysWhetherTheDetailOrTheSummaryFollows)
{
    // Uses CGame and not CGameBase, because the banner is put in front by CGame's own
    // getMemoryUsageReport before the base's report.
    CGame game;
    const std::string rule(52, '*');
    for (const bool details : {true, false}) {
        COutStreamMemory out;
        game.getMemoryUsageReport(out, details);
        const std::string report(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
        const std::string banner =
            rule + "\n\n" + (details ? " Memory usage detail\n" : " Memory usage summary\n") + "\n" + rule + "\n";
        // Compares from position 0, so nothing may be written ahead of the banner. On failure only
        // the first 200 characters are printed, enough to show what came instead.
        EXPECT_EQ(report.compare(0, banner.size(), banner), 0) << report.substr(0, 200);
        EXPECT_NE(report.find("actors"), std::string::npos) << "the base's report follows";
    }
}

}  // namespace autorun_test
