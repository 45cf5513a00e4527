// The program on a copy of the sample disc as the host treats it: a save it cannot write, a standard
// output nobody reads, the game ending by itself, the console's video modes, and a seeded run that stays
// the same run wherever its folders are.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("host");
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The front end with the remote at rest: its script loads the save record, which saves at once.
    std::vector<std::string> frontEnd(int frames, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> arguments{"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand",
                                           "--input", std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt",
                                           "--stop-after", std::to_string(frames), "--seed", "1", "--exit-on-fatal"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    std::string savePath() const { return root + "/nand/title/00010000/53425245/data/save0000.sav"; }

    std::string root;
};

// The save-memory dialog shows for it (the save record's tests show which); the host says which file
// and why, once, and leaves what is in the save's place as it was: a folder, a FIFO or a link to a
// device is no save to read and none to write over.
TEST_F(HostRun, ASaveThatCannotBeWrittenIsSaidWithItsFileAndReason)
{
    const struct {
        const char* what;
        void (*place)(const std::string& path);
        bool (*stays)(const std::string& path);
        const char* reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/in-the-way"); },
         [](const std::string& path) { return fs::exists(path + "/in-the-way"); }, "Is a directory"},
        {"a FIFO",
         [](const std::string& path) {
             fs::create_directories(fs::path(path).parent_path());
             mkfifo(path.c_str(), 0600);
         },
         [](const std::string& path) { return fs::is_fifo(path); }, "it is not a plain file"},
        {"a link to a device",
         [](const std::string& path) {
             fs::create_directories(fs::path(path).parent_path());
             fs::create_symlink("/dev/zero", path);
         },
         [](const std::string& path) { return fs::is_symlink(path); }, "it is not a plain file"},
    };
    // The sample disc has no cursor movie, which every run says first.
    const std::string noCursor = "Sizzlebrook: Could not load art\\swf\\custom_cursor.trf: the file is not on the disc "
                                 "(the movie \"cursor0\" is not shown)\n";
    for (const auto& entry : cases) {
        fs::remove_all(root + "/nand");
        entry.place(savePath());
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, frontEnd(100));
        EXPECT_EQ(run.exitCode, 0) << entry.what << ": " << run.err;
        EXPECT_EQ(run.err, noCursor + "Sizzlebrook: flash memory: cannot open \"" + savePath() + "\": " + entry.reason +
                               "\nSizzlebrook: power off\n")
            << entry.what;
        EXPECT_TRUE(entry.stays(savePath())) << entry.what;
    }
}

// A reader that stops reading (as "| head -1" does) costs the log lines, not the run or its save.
TEST_F(HostRun, AClosedStandardOutputCostsNoSave)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const std::vector<std::string> arguments = frontEnd(100);
    const pid_t child = fork();
    if (child == 0) {
        // As a shell starts it, whatever the test runner does with the signal.
        signal(SIGPIPE, SIG_DFL);
        dup2(ends[1], 1);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 2);
        execProgram(SIZZLEBROOK_PROGRAM, arguments);
    }
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_regular_file(savePath()));
}

// A file-size limit (ulimit -f) is a full flash memory: the save that runs into it fails as one, the run
// goes on to its end, and the save that was there stays, with no half-written file beside it.
TEST_F(HostRun, AFileSizeLimitIsAFullFlashMemory)
{
    ASSERT_EQ(runProgram(SIZZLEBROOK_PROGRAM, frontEnd(100)).exitCode, 0);
    std::ifstream savedFile(savePath(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(savedFile)), std::istreambuf_iterator<char>());
    ASSERT_GT(saved.size(), 8192u) << "the save must not fit the limit";

    const std::string errName = root + "/err.txt";
    const std::vector<std::string> arguments = frontEnd(100);
    const pid_t child = fork();
    if (child == 0) {
        // As a shell with "ulimit -f 8" starts it: the signal as the shell leaves it, files up to 8 KiB.
        signal(SIGXFSZ, SIG_DFL);
        const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 1);
        const rlimit limit = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        execProgram(SIZZLEBROOK_PROGRAM, arguments);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream errFile(errName);
    const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
    // The save is written in the flash memory's "/tmp" first and moved into place only whole.
    const std::string staged = root + "/nand/tmp/save0000.sav";
    EXPECT_NE(err.find("Sizzlebrook: flash memory: cannot write \"" + staged + "\": File too large\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(!fs::exists(root + "/nand/tmp") || fs::is_empty(root + "/nand/tmp")) << "half a save left";
    std::ifstream afterFile(savePath(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(afterFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, saved);
    for (const auto& entry : fs::directory_iterator(fs::path(savePath()).parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "save0000.sav" || name == "banner.bin") << "left beside the save: " << name;
    }
}

// Every way the program ends says so on standard error, the game's own end included.
TEST_F(HostRun, TheGameQuittingByItselfSaysSo)
{
    std::ofstream(root + "/disc/autorun.txt") << "exitGame\n";
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, frontEnd(300));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Sizzlebrook: the game quit\n");
}

// The frames take the size of the video mode the console's settings choose.
TEST_F(HostRun, TheVideoModeChoosesTheFrameSize)
{
    const struct {
        std::vector<std::string> settings;
        unsigned width;
        unsigned height;
    } cases[] = {
        {{"--video", "pal"}, 640, 528},
        {{"--video", "eurgb60"}, 640, 480},
        {{"--video", "mpal", "--aspect", "16:9"}, 640, 480},
        {{"--aspect", "16:9"}, 640, 456},
    };
    for (const auto& c : cases) {
        const std::string frames = root + "/frames-" + c.settings[1];
        std::vector<std::string> more = c.settings;
        more.insert(more.end(), {"--frames", frames});
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, frontEnd(1, more));
        ASSERT_EQ(run.exitCode, 0) << c.settings[1] << "\n" << run.err;
        std::ifstream png(frames + "/frame_000000.png", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 24u) << c.settings[1];
        // The header chunk's width and height, big-endian, follow the signature and the chunk's length and name.
        const auto at = [&bytes](size_t offset) {
            unsigned value = 0;
            for (size_t i = 0; i < 4; ++i) {
                value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
            }
            return value;
        };
        EXPECT_EQ(at(16), c.width) << c.settings[1];
        EXPECT_EQ(at(20), c.height) << c.settings[1];
    }
}

// The general heaps' use, as SIZZLEBROOK_HEAP_EVERY reports it, of the sample run's menu, challenge and way
// back, with its folders under base.
std::vector<std::string> heapLines(const std::string& base, const std::vector<std::string>& more)
{
    std::vector<std::string> arguments{"--disc", base + "/disc", "--out", base + "/out", "--nand", base + "/nand",
                                       "--input", SIZZLEBROOK_SAMPLE_RUN_INPUT, "--stop-after", "1000", "--seed", "1",
                                       "--exit-on-fatal"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, arguments, {"SIZZLEBROOK_HEAP_EVERY=240"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        if (line.rfind("Sizzlebrook: heaps at frame ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The same seed and input give the same heaps, block for block, whatever the lengths of the folders the
// run is given and whether its frames are written.
TEST_F(HostRun, ASeededRunKeepsItsHeapsWhereverItsFoldersAre)
{
    const std::string deep = root + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    fs::create_directories(deep);
    fs::copy(root + "/disc", deep + "/disc", fs::copy_options::recursive);
    const std::vector<std::string> near = heapLines(root, {});
    const std::vector<std::string> far = heapLines(deep, {"--frames", deep + "/frames", "--frame-step", "500"});
    EXPECT_GE(near.size(), 5u);
    EXPECT_EQ(near, far);
}

}  // namespace
