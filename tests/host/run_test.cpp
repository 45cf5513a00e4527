// The program's runs as a user meets them beyond the command line: a run that waits after a fatal stop,
// a second run on the same flash memory, and what an interrupted run left behind.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A run of the program in the background, for what can only be seen while it runs; it is ended when the
// test is over, whatever happened.
class BackgroundRun {
public:
    BackgroundRun(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder)
        : mErrName(folder + "/background-err.txt")
    {
        mChild = fork();
        if (mChild == 0) {
            const int err = open(mErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nothing = open("/dev/null", O_WRONLY);
            dup2(nothing, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }

    ~BackgroundRun()
    {
        if (mChild > 0) {
            kill(mChild, SIGKILL);
            waitpid(mChild, nullptr, 0);
        }
    }

    std::string err() const
    {
        std::ifstream file(mErrName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // Whether standard error came to hold the text within the time.
    bool waitForError(const std::string& text, int seconds) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (err().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Clock ticks of CPU the run has used so far.
    long cpuTicks() const
    {
        std::ifstream file("/proc/" + std::to_string(mChild) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        // After the name: state and ten more fields, then user and system time.
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i >= 11) {
                ticks += std::stol(field);
            }
        }
        return ticks;
    }

    void interrupt() const { kill(mChild, SIGINT); }

    // The exit code, or -1 when the run had not ended within the time (it is then killed).
    int finish(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(mChild, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mChild = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string mErrName;
    pid_t mChild = -1;
};

// A staging disc with an empty front-end level and a font: enough for the program to start and run.
void writeSmallDisc(const TempDiscFolder& folder)
{
    folder.write("staging.yes", "");
    folder.write("world/MainMenuAlpha.lvl", "");
    folder.write("data/ui/font_QM_small.fnt",
                 "font\n3\nspacing, heights\n1,12,2,2,1,10,8\nglyphs\n1\n41,0,0,0, 0, 0,0, 8,10, 0\n");
}

// A disc without the staging mark and without the archives is a fatal stop at start-up; without
// --exit-on-fatal the program then waits for Reset or Power. It waits on a virtual clock too without
// spinning a core, and the flash memory stays its own meanwhile: a second run on it is refused, and
// refused, it leaves the frames in the folder it was to empty (as scripts/run asks) where they are.
TEST(HostRuns, AWaitingRunUsesNoCoreAndKeepsItsFlashMemoryToItself)
{
    TempDiscFolder folder;
    const std::string nand = folder.root + "/nand";
    BackgroundRun waiting(SIZZLEBROOK_PROGRAM,
                          {"--disc", folder.disc(), "--out", folder.out(), "--nand", nand, "--seed", "1", "skip-logos"},
                          folder.root);
    ASSERT_TRUE(waiting.waitForError("press Ctrl-C", 60)) << waiting.err();
    const long before = waiting.cpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(waiting.cpuTicks() - before, 20) << "clock ticks of CPU in a second of waiting";

    writeSmallDisc(folder);
    const std::string frames = folder.root + "/frames";
    const char* const kept[] = {"frame_000000.png", "frame_000040.png", "frame_000041.png.part", "notes.txt"};
    for (const char* name : kept) {
        TempDiscFolder::writeFile(frames + "/" + name, "the first run's");
    }
    const ProgramRun second =
        runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.root + "/out2", "--nand", nand,
                                         "--frames", frames, "--clear-frames", "--stop-after", "1"});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.err, std::string(SIZZLEBROOK_PROGRAM) + ": the flash-memory folder \"" + nand +
                              "\" is in use by another run of the program; give this run a --nand DIR of its own\n");
    for (const char* name : kept) {
        EXPECT_EQ(TempDiscFolder::readFile(frames + "/" + name), "the first run's") << name;
    }

    waiting.interrupt();
    EXPECT_EQ(waiting.finish(30), 0) << waiting.err();
    EXPECT_NE(waiting.err().find("Sizzlebrook: power off"), std::string::npos) << waiting.err();
    const ProgramRun after =
        runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.root + "/out2", "--nand", nand,
                                         "--frames", frames, "--clear-frames", "--stop-after", "1"});
    EXPECT_EQ(after.exitCode, 0) << "the folder is free once the first run has ended\n" << after.err;
    // A run that starts empties the folder of the frames before its own, and of nothing else.
    EXPECT_EQ(TempDiscFolder::readFile(frames + "/frame_000000.png").substr(0, 4), "\x89PNG");
    EXPECT_FALSE(fs::exists(frames + "/frame_000040.png"));
    EXPECT_FALSE(fs::exists(frames + "/frame_000041.png.part"));
    EXPECT_EQ(TempDiscFolder::readFile(frames + "/notes.txt"), "the first run's");
}

// The test programs' own time limit is read as the program's numbers are: one that does not read stops the
// test program at once instead of leaving its tests without a limit.
TEST(HostRuns, ATestTimeLimitThatDoesNotReadStopsTheTestProgram)
{
    for (const char* limit : {"abc", "-5", "+5", "10s", "99999999999", ""}) {
        const ProgramRun run =
            runProgram("/proc/self/exe", {"--gtest_list_tests"}, {std::string("SIZZLEBROOK_TEST_TIMEOUT=") + limit});
        EXPECT_EQ(run.exitCode, 2) << limit;
        EXPECT_EQ(run.err, std::string("SIZZLEBROOK_TEST_TIMEOUT needs a number of seconds from 0 (no limit) to "
                                       "2147483647, not \"") + limit + "\"\n");
    }
    EXPECT_EQ(runProgram("/proc/self/exe", {"--gtest_list_tests"}, {"SIZZLEBROOK_TEST_TIMEOUT=0"}).exitCode, 0);
}

// A run ended in the middle of a save (a second Ctrl-C) leaves a half-written commit file and the file
// staged in the flash memory's "/tmp"; the next run clears both and nothing else.
TEST(HostRuns, ARunClearsWhatAnInterruptedSaveLeft)
{
    TempDiscFolder folder;
    writeSmallDisc(folder);
    const std::string nand = folder.root + "/nand";
    const std::string home = nand + "/title/00010000/53425245/data";
    TempDiscFolder::writeFile(home + "/.nand-commit-Ab12Cd", "half a save");
    TempDiscFolder::writeFile(home + "/save0000.sav", "the save");
    TempDiscFolder::writeFile(nand + "/tmp/save0000.sav", "the next save, staged");
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", folder.disc(), "--out", folder.out(), "--nand",
                                                            nand, "--stop-after", "1", "skip-logos"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(home + "/.nand-commit-Ab12Cd"));
    EXPECT_FALSE(fs::exists(nand + "/tmp/save0000.sav"));
    EXPECT_EQ(TempDiscFolder::readFile(home + "/save0000.sav"), "the save");
}

}  // namespace
