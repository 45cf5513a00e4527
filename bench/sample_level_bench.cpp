// Host CPU per frame of the sample level as the program plays it: the front-end level's simulation,
// script, display-list build and graphics submission, with the graphics stand-in recording only and
// with rasterising on. The program runs on the sample disc twice, for two frame counts; the difference
// in its CPU time (every thread) over the difference in frames is one frame's cost, start-up and
// loading left out. The program paces itself at 30 frames a second, so each run takes its frames'
// time on the clock. The sample challenge is measured the same way, on a copy of the disc whose
// automation file loads it, with its recorded remote.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kFewFrames = 60;
constexpr int kManyFrames = 240;

// The CPU seconds of one run of the program for that many frames; negative when it did not end well.
double runCpuSeconds(const std::string& folder, const std::string& disc, const std::string& input, int frames,
                     bool rasterise)
{
    // A fresh output folder: an automation file stopped by --stop-after leaves its recovery log there,
    // and the next run would go on from the line it stopped at.
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/out", ignored);
    std::vector<std::string> words = {SIZZLEBROOK_PROGRAM, "--disc", disc, "--out", folder + "/out",
                                      "--nand", folder + "/nand", "--input", input, "--stop-after",
                                      std::to_string(frames), "--seed", "1", "--exit-on-fatal"};
    if (rasterise) {
        // Every frame is drawn; only the first is written.
        words.insert(words.end(), {"--frames", folder + "/frames", "--frame-step", "4294967295"});
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1.0;
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One frame's CPU on the disc with the input; a challenge run plays a copy of the disc whose automation
// file loads the challenge level and waits past the last frame.
void levelFrame(benchmark::State& state, bool challenge)
{
    const bool rasterise = state.range(0) != 0;
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sizzlebrook-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("cannot make a folder");
        return;
    }
    std::string disc = SIZZLEBROOK_SAMPLE_DISC;
    std::string input = std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt";
    if (challenge) {
        disc = folder + "/disc";
        std::error_code failed;
        std::filesystem::copy(SIZZLEBROOK_SAMPLE_DISC, disc, std::filesystem::copy_options::recursive, failed);
        std::ofstream(disc + "/autorun.txt") << "loadLevel(levelname=KitchenChallenge.lvl)\nwait(time=600)\nexitGame\n";
        input = SIZZLEBROOK_CHALLENGE_INPUT;
        if (failed) {
            state.SkipWithError("cannot copy the sample disc");
            return;
        }
    }
    for (auto _ : state) {
        const double few = runCpuSeconds(folder, disc, input, kFewFrames, rasterise);
        const double many = runCpuSeconds(folder, disc, input, kManyFrames, rasterise);
        if (few < 0.0 || many < 0.0) {
            state.SkipWithError("the program did not end with code 0");
            break;
        }
        const double perFrame = (many - few) / (kManyFrames - kFewFrames);
        state.SetIterationTime(perFrame);
        state.counters["cpu_ms_per_frame"] = perFrame * 1000.0;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
void BM_SampleLevelFrame(benchmark::State& state)
{
    levelFrame(state, false);
}

void BM_ChallengeLevelFrame(benchmark::State& state)
{
    levelFrame(state, true);
}

BENCHMARK(BM_SampleLevelFrame)
    ->ArgName("rasterise")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ChallengeLevelFrame)
    ->ArgName("rasterise")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
