// An unattended run on a copy of the sample disc: the automation file loads the front-end level,
// waits a second of play, writes a memory report and leaves the program, all logged.
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

    std::vector<std::string> framesOptions() const
    {
        return {"--frames", root + "/frames", "--frame-step", std::to_string(kFrameStep)};
    }

    ProgramRun run(const std::string& automation) { return runWith(automation, framesOptions()); }

    // A run that writes no frames, so draws nothing: drawing is most of a run's time.
    ProgramRun runUndrawn(const std::string& automation) { return runWith(automation, {}); }

    ProgramRun runWith(const std::string& automation, const std::vector<std::string>& options,
                       int stopAfter = kStopAfter)
    {
        std::ofstream(root + "/disc/autorun.txt") << automation;
        std::vector<std::string> arguments = {"--disc", root + "/disc", "--out", root + "/out", "--nand",
                                              root + "/nand", "--stop-after", std::to_string(stopAfter),
                                              "--exit-on-fatal", "--seed", "1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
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

    int writtenFrames() const { return static_cast<int>(writtenFrameNumbers().size()); }

    std::vector<int> writtenFrameNumbers() const
    {
        std::vector<int> numbers;
        for (const auto& entry : fs::directory_iterator(root + "/frames")) {
            if (entry.is_regular_file()) {
                numbers.push_back(std::atoi(entry.path().stem().string().substr(strlen("frame_")).c_str()));
            }
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // A band of the picture that a dialog's grey-blue panel covers.
    struct SBand {
        u32 x0, y0, x1, y1;
    };

    // The panel covers most of the band in the frame.
    bool dialogShown(int number, const SBand& band) const
    {
        u32 width = 0;
        u32 height = 0;
        const std::vector<u8> frame = readFramePng(root, number, width, height);
        int panel = 0;
        int all = 0;
        for (u32 y = band.y0; y < band.y1 && y < height; ++y) {
            for (u32 x = band.x0; x < band.x1 && x < width; ++x) {
                const u8* const pixel = &frame[(y * width + x) * 3];
                const bool grey = std::abs(pixel[0] - 82) < 12 && std::abs(pixel[1] - 89) < 12 &&
                                  std::abs(pixel[2] - 105) < 12;
                panel += grey ? 1 : 0;
                ++all;
            }
        }
        return all > 0 && panel > all / 2;
    }

    // How often the dialog came up over the written frames, and whether the last one shows it.
    void countDialogs(const SBand& band, int& comings, bool& atTheEnd) const
    {
        comings = 0;
        atTheEnd = false;
        for (const int number : writtenFrameNumbers()) {
            const bool shown = dialogShown(number, band);
            comings += shown && !atTheEnd ? 1 : 0;
            atTheEnd = shown;
        }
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

// Without a remote, the "Communications with Wii Remote 1 have been interrupted." warning comes up a few
// seconds into every level and holds the game paused until a remote is back, which in such a run is never:
// the automation's own commands do not wait for it. A level loaded from inside a level, an unload and
// exitGame are each taken with the warning up, and the waits count on under it. Each new level looks at
// the remotes afresh, after its grace, so the warning comes back. A recording whose remote is lost meets
// the same warning, and the dialog of a damaged save, which waits for a choice nobody makes, holds the
// automation no more.
TEST_F(AutorunRun, NoDialogHoldsTheAutomationsCommands)
{
    const std::string lost = root + "/lost.txt";
    std::ofstream(lost) << "0 0 connect=nunchuk battery=4 pointer=0,0 dist=1.5 acc=0,0,1 nacc=0,0,1 stick=0,0\n"
                           "60 0 connect=off\n";
    const std::string atRest = std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt";
    const SBand warning = {130, 115, 510, 240};
    // Left of the damaged save's two buttons.
    const SBand saveDialog = {70, 190, 200, 230};
    struct SCase {
        const char* label;
        std::vector<std::string> input;
        bool damagedSave;
        const char* automation;
        SBand band;
        int comings;
    };
    const SCase cases[] = {
        {"no remote", {}, false,
         "loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=6)\nloadLevel(levelname=KitchenChallenge.lvl)\n"
         "wait(time=6.5)\nunloadLevel\nloadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=6)\nexitGame\n",
         warning, 3},
        {"a lost remote", {"--input", lost}, false, "loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=7)\nexitGame\n",
         warning, 1},
        {"a damaged save", {"--input", atRest}, true, "loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=3)\nexitGame\n",
         saveDialog, 1},
    };
    for (const SCase& c : cases) {
        for (const char* folder : {"/frames", "/out", "/nand"}) {
            fs::remove_all(root + folder);
        }
        if (c.damagedSave) {
            const std::string data = root + "/nand/title/00010000/53425245/data";
            fs::create_directories(data);
            std::string bytes(18944, '\0');
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<char>(i % 251);
            }
            std::ofstream(data + "/save0000.sav", std::ios::binary) << bytes;
        }
        std::vector<std::string> options = framesOptions();
        options.insert(options.end(), c.input.begin(), c.input.end());
        const ProgramRun result = runWith(c.automation, options, 1000);
        ASSERT_EQ(result.exitCode, 0) << c.label << "\n" << result.err;
        EXPECT_NE(result.err.find("Sizzlebrook: the game quit"), std::string::npos) << c.label << "\n" << result.err;
        EXPECT_EQ(result.err.find("power off"), std::string::npos) << c.label << ": the run was stopped\n" << result.err;
        const std::string log = outFile("autorun.log");
        EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
        EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
        int comings = 0;
        bool atTheEnd = false;
        countDialogs(c.band, comings, atTheEnd);
        EXPECT_EQ(comings, c.comings) << c.label << ": once in every level";
        EXPECT_TRUE(atTheEnd) << c.label << ": exitGame was taken with the dialog up";
    }
}

}  // namespace
