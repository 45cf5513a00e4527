// What a user waits for before the program answers: the whole process of "sizzlebrook --help", which
// ends before the console program starts and so never carves the console's arenas.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void BM_HostHelpStartUp(benchmark::State& state)
{
    char program[] = SIZZLEBROOK_PROGRAM;
    char help[] = "--help";
    char* argv[] = {program, help, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, program, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("--help did not end with code 0");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_HostHelpStartUp)->Unit(benchmark::kMillisecond);

}  // namespace
