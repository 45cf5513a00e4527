// The window played as a person plays it: an X server of the test's own (Xvfb), the program with
// --window, real pointer and key events (xdotool) and the window's own pixels read back from the server
// (xwd). Where no X server can be started the tests say so and are skipped.
#include "sdk/pad/pad_host.h"
#include "tests/host/x_window_close.h"
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The program running with --window, its output in files.
class WindowedRun {
public:
    WindowedRun(const std::string& folder, const std::string& display, const std::vector<std::string>& arguments,
                rlim_t fileSizeLimit = RLIM_INFINITY)
        : m_errPath(folder + "/err.txt")
    {
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open((folder + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            if (fileSizeLimit != RLIM_INFINITY) {
                const rlimit limit = {fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
                // A write past the limit fails with EFBIG instead of ending the process.
                signal(SIGXFSZ, SIG_IGN);
            }
            execProgram(SIZZLEBROOK_PROGRAM, arguments);
        }
    }

    ~WindowedRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool running()
    {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
            return false;
        }
        return true;
    }

    // The exit code once it ends within the time, else -1.
    int waitForExit(std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        return running() ? -1 : m_exitCode;
    }

    std::string err() const { return TempDiscFolder::readFile(m_errPath); }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_errPath;
};

// The window's pixels as the X server holds them.
struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<u8> rgb;

    const u8* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }

    // Pixels in the rectangle that pass the test.
    int count(int left, int top, int right, int bottom, const std::function<bool(const u8*)>& test) const
    {
        int found = 0;
        for (int y = top; y < bottom && y < height; ++y) {
            for (int x = left; x < right && x < width; ++x) {
                found += test(at(x, y)) ? 1 : 0;
            }
        }
        return found;
    }
};

u32 bigEndian(const std::string& bytes, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<u32>(static_cast<u8>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// An xwd dump of a true-colour window of 32-bit pixels.
bool readXwd(const std::string& bytes, WindowPixels& pixels)
{
    if (bytes.size() < 100) {
        return false;
    }
    const u32 headerSize = bigEndian(bytes, 0);
    const u32 width = bigEndian(bytes, 16);
    const u32 height = bigEndian(bytes, 20);
    const bool mostSignificantFirst = bigEndian(bytes, 28) != 0;
    const u32 bitsPerPixel = bigEndian(bytes, 44);
    const u32 bytesPerLine = bigEndian(bytes, 48);
    const u32 masks[3] = {bigEndian(bytes, 56), bigEndian(bytes, 60), bigEndian(bytes, 64)};
    const u32 colours = bigEndian(bytes, 76);
    const size_t start = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || width > 8192 || height > 8192 ||
        start + static_cast<size_t>(bytesPerLine) * height > bytes.size()) {
        return false;
    }
    pixels.width = static_cast<int>(width);
    pixels.height = static_cast<int>(height);
    pixels.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const size_t at = start + static_cast<size_t>(y) * bytesPerLine + x * 4;
            const u32 value = mostSignificantFirst ? bigEndian(bytes, at)
                                                   : static_cast<u32>(static_cast<u8>(bytes[at])) |
                                                         static_cast<u32>(static_cast<u8>(bytes[at + 1])) << 8 |
                                                         static_cast<u32>(static_cast<u8>(bytes[at + 2])) << 16 |
                                                         static_cast<u32>(static_cast<u8>(bytes[at + 3])) << 24;
            for (int c = 0; c < 3; ++c) {
                const int shift = __builtin_ctz(masks[c]);
                pixels.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<u8>((value & masks[c]) >> shift);
            }
        }
    }
    return true;
}

// The sample disc's picture, as the window shows it at 640 x 480 (the frame's 456 lines 12 below the top).
bool orangeButton(const u8* p)
{
    return p[0] > 170 && p[1] > 50 && p[1] < 110 && p[2] < 60;
}

bool carrotOrange(const u8* p)
{
    return p[0] > 200 && p[1] > 60 && p[1] < 170 && p[2] < 80;
}

bool hudNavy(const u8* p)
{
    return p[0] < 40 && p[1] < 40 && p[2] > 25 && p[2] < 70;
}

// The menu's start button fills its place.
bool menuShows(const WindowPixels& pixels)
{
    return pixels.count(202, 242, 438, 282, orangeButton) > 5000;
}

// The challenge's HUD stands top right where the menu's button has gone.
bool challengeShows(const WindowPixels& pixels)
{
    return pixels.count(472, 28, 628, 116, hudNavy) > 5000 && pixels.count(202, 242, 438, 282, orangeButton) < 100;
}

int carrotOnTheBoard(const WindowPixels& pixels)
{
    return pixels.count(90, 270, 270, 340, carrotOrange);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (m_server.display().empty()) {
            GTEST_SKIP() << "no X server can be started here (" << m_server.problem()
                         << "): the window is not tested";
        }
        m_xdotool = onPath("xdotool");
        m_xwd = onPath("xwd");
        ASSERT_FALSE(m_xdotool.empty()) << "xdotool is missing: scripts/setup installs it";
        ASSERT_FALSE(m_xwd.empty()) << "xwd is missing: scripts/setup installs x11-apps";
    }

    ProgramRun tool(const std::string& program, const std::vector<std::string>& arguments)
    {
        return runProgram(program, arguments, {"DISPLAY=" + m_server.display()});
    }

    void xdotool(const std::vector<std::string>& arguments)
    {
        const ProgramRun run = tool(m_xdotool, arguments);
        EXPECT_EQ(run.exitCode, 0) << "xdotool " << arguments[0] << ": " << run.err;
    }

    // The program's window, once it has one; empty when the program ended first or none came.
    std::string findWindow(WindowedRun& program)
    {
        for (int tries = 0; tries < 600 && program.running(); ++tries) {
            const ProgramRun search = tool(m_xdotool, {"search", "--name", "^Sizzlebrook$"});
            if (search.exitCode == 0 && !search.out.empty()) {
                return ProgramRun::firstLine(search.out);
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    WindowPixels pixelsOf(const std::string& window)
    {
        const std::string dump = m_folder.root + "/window.xwd";
        const ProgramRun run = tool(m_xwd, {"-id", window, "-silent", "-out", dump});
        WindowPixels pixels;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(readXwd(TempDiscFolder::readFile(dump), pixels)) << "an xwd dump of 32-bit pixels";
        return pixels;
    }

    // Whether the window shows what the test looks for within the time (the game runs at its own pace,
    // slower on a loaded machine).
    bool waitFor(const std::string& window, const std::function<bool(const WindowPixels&)>& shows,
                 std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        do {
            if (shows(pixelsOf(window))) {
                return true;
            }
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    void pointAt(const std::string& window, int x, int y)
    {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(500ms);
    }

    XServer m_server;
    TempDiscFolder m_folder;
    std::string m_xdotool;
    std::string m_xwd;
};

// A player points at the menu's start button and clicks, picks the carrot up, takes the knife and chops
// with the chop key, and closes the window. The recording of it replays to the same frames.
TEST_F(WindowTest, APlayedSessionStartsTheChallengeChopsAndReplaysFrameForFrame)
{
    const std::string& root = m_folder.root;
    const std::string recording = root + "/played.txt";
    WindowedRun program(root, m_server.display(),
                        {"--window", "--seed", "1", "--record", recording, "--frames", root + "/frames", "--disc",
                         SIZZLEBROOK_SAMPLE_DISC, "--out", root + "/out", "--nand", root + "/nand",
                         "--exit-on-fatal"});
    const std::string window = findWindow(program);
    ASSERT_FALSE(window.empty()) << "no window: " << program.err();
    ASSERT_TRUE(waitFor(window, menuShows, 60s)) << "the menu's start button";
    const WindowPixels opened = pixelsOf(window);
    EXPECT_EQ(opened.width, 640) << "a 1024 x 768 screen holds the picture once";
    EXPECT_EQ(opened.height, 480);

    pointAt(window, 320, 260);
    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor(window, challengeShows, 60s)) << "the challenge after the click on the start button";

    pointAt(window, 179, 292);
    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor(window, [](const WindowPixels& pixels) { return carrotOnTheBoard(pixels) == 0; }, 20s))
        << "the carrot picked up";
    pointAt(window, 141, 317);
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(300ms);
    // On a heavily loaded machine a first chop was once not counted (it can reach the game before the knife
    // is held): one that does not cut is followed by another.
    bool chopped = false;
    for (int chop = 0; chop < 3 && !chopped; ++chop) {
        xdotool({"key", "f"});
        chopped = waitFor(window, [](const WindowPixels& pixels) { return carrotOnTheBoard(pixels) > 150; }, 10s);
    }
    EXPECT_TRUE(chopped) << "the chop key chops: the cut carrot shows on the board";
    std::this_thread::sleep_for(1s);
    xdotool({"mouseup", "1"});

    // Made wider than the picture's shape, the window scales it by 600 / 480 into its middle, black on either
    // side (moved to the screen's corner first, so that all of it is on the screen and can be read back).
    xdotool({"windowmove", window, "0", "0"});
    xdotool({"windowsize", window, "1000", "600"});
    EXPECT_TRUE(waitFor(window,
                        [](const WindowPixels& pixels) {
                            const auto notBlack = [](const u8* p) { return p[0] + p[1] + p[2] != 0; };
                            return pixels.width == 1000 && pixels.height == 600 &&
                                   pixels.count(0, 0, 98, 600, notBlack) == 0 &&
                                   pixels.count(902, 0, 1000, 600, notBlack) == 0 &&
                                   pixels.count(0, 0, 1000, 13, notBlack) == 0 &&
                                   pixels.count(100, 15, 900, 585, notBlack) > 400000 &&
                                   pixels.count(690, 35, 885, 145, hudNavy) > 7000;
                        },
                        20s))
        << "the picture scaled in the resized window, the aspect kept";

    std::string why;
    ASSERT_TRUE(askWindowToClose(m_server.display(), std::stoul(window), why)) << why;
    EXPECT_EQ(program.waitForExit(60s), 0) << program.err();
    EXPECT_NE(program.err().find("Sizzlebrook: power off"), std::string::npos) << program.err();

    std::vector<std::string> frames;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/frames")) {
        frames.push_back(entry.path().filename().string());
    }
    // A loaded machine draws fewer frames in the waits above (a host that falls behind goes on at the game's
    // pace): under the sanitizers on two busy cores the whole session was 97 frames. Half a second of play
    // still shows that the session was written and is replayed whole.
    ASSERT_GT(frames.size(), 30u);
    const ProgramRun replay = runProgram(
        SIZZLEBROOK_PROGRAM, {"--input", recording, "--seed", "1", "--frames", root + "/replayed", "--stop-after",
                              std::to_string(frames.size()), "--disc", SIZZLEBROOK_SAMPLE_DISC, "--out",
                              root + "/out2", "--nand", root + "/nand2", "--exit-on-fatal"});
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    int differ = 0;
    for (const std::string& frame : frames) {
        const std::string played = TempDiscFolder::readFile(root + "/frames/" + frame);
        differ += played.empty() || played != TempDiscFolder::readFile(root + "/replayed/" + frame) ? 1 : 0;
    }
    EXPECT_EQ(differ, 0) << "of " << frames.size() << " frames";
}

// The recipe in docs/running.md for a session and its replay: the session plays on a flash-memory folder of its own,
// the replay on a copy of that folder as the session found it. Replayed on the folder the session saved
// into, the replay starts from another save and shows other frames.
TEST_F(WindowTest, TheRecipeReplaysASessionThatSavedFrameForFrame)
{
    const std::string& root = m_folder.root;
    // A session of seconds that still changes the save: the time limit ends the challenge at once, and the
    // table's last places hold scores below 0, so its 0 enters the table.
    std::string points = TempDiscFolder::readFile(std::string(SIZZLEBROOK_SAMPLE_DISC) + "/data/pointValues.txt");
    const std::string limit = "<StirFryTimeLimit>60</StirFryTimeLimit>";
    ASSERT_NE(points.find(limit), std::string::npos);
    points.replace(points.find(limit), limit.size(), "<StirFryTimeLimit>3</StirFryTimeLimit><StirFry>400</StirFry>");
    TempDiscFolder::writeFile(root + "/out/data/pointValues.txt", points);
    const std::vector<std::string> common = {"--disc", SIZZLEBROOK_SAMPLE_DISC, "--out", root + "/out",
                                             "--exit-on-fatal"};
    const auto with = [&common](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), common.begin(), common.end());
        return arguments;
    };

    // mkdir played-nand; cp -r played-nand played-nand-before
    std::filesystem::create_directories(root + "/played-nand");
    std::filesystem::copy(root + "/played-nand", root + "/played-nand-before", std::filesystem::copy_options::recursive);
    // scripts/run --window --seed 1 --nand played-nand --record played.txt (its frames kept to compare)
    std::filesystem::create_directories(root + "/session");
    WindowedRun session(root + "/session", m_server.display(),
                        with({"--window", "--seed", "1", "--nand", root + "/played-nand", "--record",
                              root + "/played.txt", "--frames", root + "/session-frames"}));
    const std::string window = findWindow(session);
    ASSERT_FALSE(window.empty()) << "no window: " << session.err();
    ASSERT_TRUE(waitFor(window, menuShows, 60s)) << "the menu's start button";
    pointAt(window, 320, 260);
    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor(window, challengeShows, 60s)) << "the challenge after the click on the start button";
    ASSERT_TRUE(waitFor(window, menuShows, 60s)) << "the menu again, after the time ran out and the result showed";
    std::string why;
    ASSERT_TRUE(askWindowToClose(m_server.display(), std::stoul(window), why)) << why;
    ASSERT_EQ(session.waitForExit(60s), 0) << session.err();
    size_t frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/session-frames")) {
        frames += entry.is_regular_file() ? 1 : 0;
    }
    ASSERT_GT(frames, 200u);

    // cp -r played-nand-before replay-nand; scripts/run --seed 1 --nand replay-nand --input played.txt --frames ...
    const auto replay = [&](const std::string& nand, const std::string& folder, int step) {
        const ProgramRun run = runProgram(
            SIZZLEBROOK_PROGRAM, with({"--seed", "1", "--nand", nand, "--input", root + "/played.txt", "--frames",
                                       folder, "--frame-step", std::to_string(step), "--stop-after",
                                       std::to_string(frames)}));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        int differ = 0;
        for (size_t frame = 0; frame < frames; frame += static_cast<size_t>(step)) {
            char name[32];
            snprintf(name, sizeof name, "/frame_%06zu.png", frame);
            const std::string played = TempDiscFolder::readFile(root + "/session-frames" + name);
            differ += played.empty() || played != TempDiscFolder::readFile(folder + name) ? 1 : 0;
        }
        return differ;
    };
    std::filesystem::copy(root + "/played-nand-before", root + "/replay-nand", std::filesystem::copy_options::recursive);
    EXPECT_EQ(replay(root + "/replay-nand", root + "/replayed", 1), 0) << "of " << frames << " frames";
    // What the recipe spares: the folder the session saved into holds its result.
    EXPECT_GT(replay(root + "/played-nand", root + "/replayed-on-the-played-folder", 10), 0);
}

// A recording that can no longer grow ends the run, naming the file; what was played stays in it, whole
// lines that play.
TEST_F(WindowTest, ARecordingThatCannotBeWrittenEndsTheRunAndKeepsWhatWasPlayed)
{
    const std::string& root = m_folder.root;
    const std::string recording = root + "/played.txt";
    // Room for the flash memory's save files, not for more than a few seconds of the remote's 200 samples
    // a second.
    constexpr rlim_t kLimit = 32 * 1024;
    WindowedRun program(root, m_server.display(),
                        {"--window", "--seed", "1", "--record", recording, "--disc", SIZZLEBROOK_SAMPLE_DISC, "--out",
                         root + "/out", "--nand", root + "/nand", "--exit-on-fatal"},
                        kLimit);
    const std::string window = findWindow(program);
    ASSERT_FALSE(window.empty()) << "no window: " << program.err();
    pointAt(window, 320, 240);
    xdotool({"keydown", "r"});
    const int exitCode = program.waitForExit(60s);
    xdotool({"keyup", "r"});
    EXPECT_EQ(exitCode, 4) << "the run ends when the recording cannot grow";
    EXPECT_NE(program.err().find("Sizzlebrook: cannot write the recording \"" + recording + "\": File too large"),
              std::string::npos)
        << program.err();
    const std::string kept = TempDiscFolder::readFile(recording);
    EXPECT_GT(kept.size(), kLimit / 2);
    EXPECT_LE(kept.size(), kLimit);
    std::string error;
    EXPECT_TRUE(sdk::pad::loadInputFile(recording.c_str(), error)) << error;
    sdk::pad::reset();
}

// Under a PAL video mode the game shows 25 frames a second, so the remote played by hand spreads its 200
// samples a second over them 8 a frame; and the recording's first line names every option that shaped the
// run, so that its replay plays the same.
TEST_F(WindowTest, APalSessionsRecordingKeepsTheRemotesPaceAndNamesTheOptionsItNeeds)
{
    const std::string& root = m_folder.root;
    const std::string recording = root + "/played.txt";
    WindowedRun program(root, m_server.display(),
                        {"--window", "--seed", "3", "--video", "pal", "--aspect", "16:9", "--record", recording,
                         "--stop-after", "50", "--disc", SIZZLEBROOK_SAMPLE_DISC, "--out", root + "/out", "--nand",
                         root + "/nand", "--exit-on-fatal", "the cook's word"});
    ASSERT_EQ(program.waitForExit(120s), 0) << program.err();
    const std::string kept = TempDiscFolder::readFile(recording);
    const std::string disc = std::filesystem::canonical(SIZZLEBROOK_SAMPLE_DISC).string();
    EXPECT_EQ(kept.substr(0, kept.find('\n')),
              "# remote 0 played by hand in the window; it replays with --seed 3 --video pal --aspect 16:9 --disc " +
                  disc + " $'the cook\\'s word'");
    std::vector<int> samples;
    std::istringstream lines(kept);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" sample ") == std::string::npos) {
            continue;
        }
        const size_t frame = std::stoul(line);
        samples.resize(std::max(samples.size(), frame + 1), 0);
        ++samples[frame];
    }
    ASSERT_GT(samples.size(), 20u);
    for (size_t frame = 0; frame < samples.size(); ++frame) {
        EXPECT_EQ(samples[frame], 8) << "frame " << frame;
    }
}

// Mistakes that need no X server: --record without the window, and no display to open one on.
TEST(WindowOptions, MistakesEndAtOnceWithCodeTwo)
{
    TempDiscFolder folder;
    const std::string disc = SIZZLEBROOK_SAMPLE_DISC;
    const std::string out = folder.root + "/out";
    const std::string nand = folder.root + "/nand";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string message;
    };
    const Case cases[] = {
        {{"--record", folder.root + "/r.txt"}, {}, ": --record writes the remote played by hand: it needs --window and no --input"},
        {{"--window", "--record", folder.root + "/r.txt", "--input", folder.root + "/in.txt"}, {},
         ": --record writes the remote played by hand: it needs --window and no --input"},
        {{"--window"}, {"DISPLAY=", "WAYLAND_DISPLAY="},
         ": --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"},
        // The display is asked before the recording is made, so a recording already there is kept.
        {{"--window", "--record", folder.root + "/kept.txt"}, {"DISPLAY=:65533", "WAYLAND_DISPLAY"},
         ": --window cannot open the display: nothing answers at DISPLAY=:65533"},
        // A display that cannot be reached ends the run, whatever driver SDL would fall back to (one that shows
        // no window played on unseen until Ctrl-C); the run stops by itself if it does not end at once. With
        // no session bus to find, the failed start keeps nothing the sanitizer build's leak check would see.
        {{"--window", "--stop-after", "300"},
         {"DISPLAY=:65533", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DBUS_SESSION_BUS_ADDRESS"},
         ": --window cannot open the display: nothing answers at DISPLAY=:65533"},
        {{"--window", "--stop-after", "300"}, {"DISPLAY=:65533", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"},
         ": --window cannot open the display: nothing answers at DISPLAY=:65533"},
    };
    TempDiscFolder::writeFile(folder.root + "/in.txt", "0 0 connect=core\n");
    TempDiscFolder::writeFile(folder.root + "/kept.txt", "0 0 connect=core\n");
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"--disc", disc, "--out", out, "--nand", nand};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, arguments, test.environment);
        EXPECT_EQ(run.exitCode, 2) << test.message;
        const std::string expected = SIZZLEBROOK_PROGRAM + test.message;
        EXPECT_EQ(ProgramRun::firstLine(run.err).substr(0, expected.size()), expected);
    }
    EXPECT_EQ(TempDiscFolder::readFile(folder.root + "/kept.txt"), "0 0 connect=core\n");
}

}  // namespace
