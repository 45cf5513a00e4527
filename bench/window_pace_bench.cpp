// Whether a player's window keeps the game's pace on a small machine: the front end (its menu over the
// kitchen, the camera flying its path) shown in a window for 30 s of game time on two cores, the X server
// included, with the paced clock of --seed. The program counts the frames latched more than a retrace after
// their time (SIZZLEBROOK_WINDOW_STATS); the mark is at most one in a hundred. Needs Xvfb; one iteration.
#include "tests/support/x_server.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kFrames = 900;

struct PaceLine {
    unsigned latched = 0;
    unsigned late = 0;
    double worstMilliseconds = 0.0;
    unsigned drawn = 0;
};

bool readPaceLine(const std::string& text, PaceLine& pace)
{
    const size_t at = text.find("Sizzlebrook: window: ");
    return at != std::string::npos &&
           sscanf(text.c_str() + at,
                  "Sizzlebrook: window: %u frames latched, %u late by more than a retrace (the worst by %lf ms), %u drawn",
                  &pace.latched, &pace.late, &pace.worstMilliseconds, &pace.drawn) == 4;
}

void BM_WindowPacedFrontEndOnTwoCores(benchmark::State& state)
{
    cpu_set_t previous;
    sched_getaffinity(0, sizeof previous, &previous);
    cpu_set_t twoCores;
    CPU_ZERO(&twoCores);
    CPU_SET(0, &twoCores);
    CPU_SET(1, &twoCores);
    // The X server and the program inherit the two cores, as on a machine that has no more.
    if (sched_setaffinity(0, sizeof twoCores, &twoCores) != 0) {
        state.SkipWithError("cannot keep to cores 0 and 1");
        return;
    }
    const XServer server;
    const std::string folder = std::filesystem::temp_directory_path() / ("sizzlebrook-pace-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    PaceLine pace;
    double seconds = 0.0;
    for (auto _ : state) {
        if (server.display().empty()) {
            state.SkipWithError(("no X server: " + server.problem()).c_str());
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            const std::string err = folder + "/err.txt";
            dup2(open("/dev/null", O_WRONLY), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("DISPLAY", server.display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("SIZZLEBROOK_WINDOW_STATS", "1", 1);
            const std::string input = std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt";
            const std::string stop = std::to_string(kFrames);
            const std::string out = folder + "/out";
            const std::string nand = folder + "/nand";
            execl(SIZZLEBROOK_PROGRAM, SIZZLEBROOK_PROGRAM, "--window", "--seed", "1", "--input", input.c_str(),
                  "--stop-after", stop.c_str(), "--disc", SIZZLEBROOK_SAMPLE_DISC, "--out", out.c_str(), "--nand",
                  nand.c_str(), "--exit-on-fatal", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ifstream file(folder + "/err.txt");
        const std::string err((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !readPaceLine(err, pace)) {
            state.SkipWithError(("the windowed run failed: " + err).c_str());
            break;
        }
    }
    sched_setaffinity(0, sizeof previous, &previous);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    double load[3] = {0.0, 0.0, 0.0};
    getloadavg(load, 3);
    state.counters["frames"] = pace.latched;
    state.counters["late"] = pace.late;
    state.counters["late_per_100"] = pace.latched > 0 ? 100.0 * pace.late / pace.latched : 0.0;
    state.counters["worst_ms"] = pace.worstMilliseconds;
    state.counters["drawn"] = pace.drawn;
    state.counters["seconds"] = seconds;
    state.counters["machine_load"] = load[0];
    state.SetLabel(pace.late * 100 <= pace.latched ? "keeps the pace" : "too many late frames");
}
BENCHMARK(BM_WindowPacedFrontEndOnTwoCores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
