// Host cost per frame of the sample level as the program plays it: the front-end level's simulation,
// script, display-list build and graphics submission, with the graphics stand-in recording only and
// with rasterising on (in bands on the threads the host gives it). The program runs on the sample disc
// for two frame counts; the difference in its CPU time (every thread) and in its wall time, over the
// difference in frames, is one frame's cost, start-up and loading left out. A fixed seed runs the
// game on its own clock, unpaced, so the wall time is how fast the host can play it. Start-up costs
// far more than a frame and varies from run to run, so each count runs a few times and the quickest
// run of each is taken: one slow start-up would otherwise swamp (or even turn negative) the frames'
// difference. The sample challenge is measured the same way, on a copy of the disc whose automation
// file loads it, with its recorded remote.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kFewFrames = 60;
// A frame that only records costs a fraction of a millisecond: the longer run plays more of them, so that
// their cost stands well above the start-up's noise on a busy host.
constexpr int kManyFrames = 300;
constexpr int kManyRecordedFrames = 3000;
constexpr int kRunsPerCount = 3;
// A host busy enough to hide the frames' cost in one measurement is measured again, up to this many times.
constexpr int kMeasurements = 3;

struct RunCost {
    double cpu;
    double wall;
};

double wallSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The CPU and wall seconds of one run of the program for that many frames; false when it did not end well.
bool runProgram(const std::string& folder, const std::string& disc, const std::string& input, int frames,
                bool rasterise, RunCost& cost)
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
    const double startedAt = wallSeconds();
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    cost.wall = wallSeconds() - startedAt;
    cost.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return true;
}

// The quickest of a few runs, CPU and wall each on its own; false when a run did not end well.
bool quickestRun(const std::string& folder, const std::string& disc, const std::string& input, int frames,
                 bool rasterise, RunCost& quickest)
{
    for (int run = 0; run < kRunsPerCount; ++run) {
        RunCost cost = {};
        if (!runProgram(folder, disc, input, frames, rasterise, cost)) {
            return false;
        }
        quickest.cpu = run == 0 ? cost.cpu : std::min(quickest.cpu, cost.cpu);
        quickest.wall = run == 0 ? cost.wall : std::min(quickest.wall, cost.wall);
    }
    return true;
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
    const int manyFrames = rasterise ? kManyFrames : kManyRecordedFrames;
    for (auto _ : state) {
        double cpuPerFrame = 0.0;
        double wallPerFrame = 0.0;
        bool ended = true;
        for (int measurement = 0; measurement < kMeasurements && (cpuPerFrame <= 0.0 || wallPerFrame <= 0.0);
             ++measurement) {
            RunCost few = {};
            RunCost many = {};
            ended = quickestRun(folder, disc, input, kFewFrames, rasterise, few) &&
                    quickestRun(folder, disc, input, manyFrames, rasterise, many);
            if (!ended) {
                break;
            }
            cpuPerFrame = (many.cpu - few.cpu) / (manyFrames - kFewFrames);
            wallPerFrame = (many.wall - few.wall) / (manyFrames - kFewFrames);
        }
        if (!ended) {
            state.SkipWithError("the program did not end with code 0");
            break;
        }
        if (cpuPerFrame <= 0.0 || wallPerFrame <= 0.0) {
            // The host was too busy for the runs to tell a frame's cost from their start-up.
            state.SkipWithError("the frames cost less than the noise in start-up; run again on a quieter host");
            break;
        }
        state.SetIterationTime(cpuPerFrame);
        state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1000.0;
        state.counters["wall_ms_per_frame"] = wallPerFrame * 1000.0;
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
