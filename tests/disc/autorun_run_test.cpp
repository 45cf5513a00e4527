// An unattended run on a copy of the sample disc: the automation file loads the front-end level,
// waits a second of play, writes a memory report and leaves the program, all logged.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Frames written while the run lasts (every tenth); the bound stops a run whose automation hangs.
constexpr int kFrameStep = 10;
constexpr int kStopAfter = 600;

class AutorunRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("autorun");
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    ProgramRun run(const std::string& automation)
    {
        return runWith(automation, {"--frames", root + "/frames", "--frame-step", std::to_string(kFrameStep)});
    }

    // A run that writes no frames, so draws nothing: drawing is most of a run's time.
    ProgramRun runUndrawn(const std::string& automation) { return runWith(automation, {}); }

    ProgramRun runWith(const std::string& automation, const std::vector<std::string>& frames)
    {
        std::ofstream(root + "/disc/autorun.txt") << automation;
        std::vector<std::string> arguments = {"--disc", root + "/disc", "--out", root + "/out", "--nand",
                                              root + "/nand", "--stop-after", std::to_string(kStopAfter),
                                              "--exit-on-fatal", "--seed", "1"};
        arguments.insert(arguments.end(), frames.begin(), frames.end());
        return runProgram(SIZZLEBROOK_PROGRAM, arguments);
    }

    static std::string smoke(const std::string& level)
    {
        return "// smoke\nloadLevel(levelname=" + level +
               ")\nwait(time=1)\ndumpMemoryReport(filename=smoke_mem.txt)\nexitGame\n";
    }

    std::string outFile(const std::string& name) const
    {
        std::ifstream file(root + "/out/automation/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    int writtenFrames() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(root + "/frames")) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }

    // Each text appears after the one before it.
    static void expectInOrder(const std::string& text, std::initializer_list<const char*> parts)
    {
        size_t at = 0;
        for (const char* part : parts) {
            const size_t found = text.find(part, at);
            ASSERT_NE(found, std::string::npos) << "'" << part << "' in order in\n" << text;
            at = found + 1;
        }
    }

    std::string root;
};

TEST_F(AutorunRun, LoadsTheLevelWaitsWritesTheReportAndLeaves)
{
    const ProgramRun result = run(smoke("MainMenuAlpha.lvl"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("power off"), std::string::npos) << "the automation ended the run\n" << result.err;
    EXPECT_GE(writtenFrames(), 3) << "the level played for its second";
    const std::string log = outFile("autorun.log");
    expectInOrder(log, {"Autorun log opened", "autorun.txt(2) : Processing command 'loadLevel'\r\n",
                        "\tLoading level->MainMenuAlpha.lvl\r\n", "autorun.txt(3) : Processing command 'wait'\r\n",
                        "autorun.txt(4) : Processing command 'dumpMemoryReport'\r\n",
                        "autorun.txt(5) : Processing command 'exitGame'\r\n", "Autorun log closed"});
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    EXPECT_NE(outFile("smoke_mem.txt").find("3 actors:"), std::string::npos);
    EXPECT_EQ(outFile("auto_recovery.log"), "");
}

TEST_F(AutorunRun, AMissingLevelIsLoggedAndSaidAndTheRunStillEnds)
{
    const ProgramRun result = run(smoke("Nowhere.lvl"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string log = outFile("autorun.log");
    expectInOrder(log, {"**ERROR** Failed to load level Nowhere.lvl\r\n",
                        "autorun.txt(5) : Processing command 'exitGame'\r\n", "Autorun log closed"});
    EXPECT_EQ(outFile("auto_recovery.log"), "");
    // An unattended run's log may never be read: its failures are said on standard error too.
    expectInOrder(result.err, {"Sizzlebrook: autorun.txt(2) : **ERROR** Failed to load level Nowhere.lvl\n",
                               "Sizzlebrook: autorun.txt(2) : Can't open world\\Nowhere.lvl\n"});
}

// Drawn nothing: the front end that the run goes on with is the one every start shows, and what is looked
// at here is how the automation ends.
TEST_F(AutorunRun, ALineThatDoesNotParseEndsTheAutomationAndIsSaid)
{
    const ProgramRun result = runUndrawn("loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=1\nexitGame\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectInOrder(outFile("autorun.log"), {"autorun.txt(2) : Syntax error.\r\n", "Autorun log closed"});
    EXPECT_NE(result.err.find("Sizzlebrook: autorun.txt(2) : Syntax error.\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Sizzlebrook: power off"), std::string::npos) << "the front end ran instead\n"
                                                                            << result.err;
}

// A well-formed call of a function no loaded program exports: the line says what is missing, with its own
// line number, and no syntax line follows (the syntax is right). The automation ends there.
TEST_F(AutorunRun, ACallOfAFunctionNoScriptExportsSaysSoWithItsLine)
{
    const ProgramRun result = runUndrawn("// the station check\nloadLevel(levelname=MainMenuAlpha.lvl)\n\nwait(time=0.5)\n"
                                         "// then wait for the station\n\n"
                                         "call(prototype=\"void waitUntilFinished(@CActor station)\")\nexitGame\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Sizzlebrook: autorun.txt(7) : no loaded script exports 'void waitUntilFinished(@CActor "
                              "station)'\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("Syntax"), std::string::npos) << result.err;
    expectInOrder(outFile("autorun.log"),
                  {"autorun.txt(7) : Processing command 'call'\r\n",
                   "no loaded script exports 'void waitUntilFinished(@CActor station)'\r\n", "Autorun log closed"});
}

TEST_F(AutorunRun, ALevelLoadInsideALevelChainsAndAnUnloadReturnsToTheAutomation)
{
    const ProgramRun result = run("loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=0.5)\n"
                                  "loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=0.5)\nunloadLevel\n"
                                  "dumpMemoryReport(filename=after.txt)\nexitGame\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("power off"), std::string::npos) << result.err;
    const std::string log = outFile("autorun.log");
    expectInOrder(log, {"autorun.txt(3) : Processing command 'loadLevel'\r\n", "autorun.txt(4) : Processing command 'wait'",
                        "autorun.txt(5) : Processing command 'unloadLevel'\r\n\tLevel Unloaded\r\n",
                        "autorun.txt(6) : Processing command 'dumpMemoryReport'", "Autorun log closed"});
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    EXPECT_NE(outFile("after.txt").find("0 actors:"), std::string::npos) << "the level was unloaded";
}

}  // namespace
