// Benchmarks run on a low stack like the game thread, so code that keeps 32-bit addresses works.
#include "foundation/memory/platform_heap.h"
#include "game/engine_hooks.h"
#include "sdk/os/os_host.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

namespace {

int runBenchmarks(void*)
{
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    sdk::os::setExitOnFatal(true);
    // Benchmarks allocate from the console heaps, as the started console program does.
    initPlatformHeap();
    // The lower layers reach the game through the handlers the program's start-up registers.
    registerEngineHooks();
    return sdk::os::runOnLowStack(runBenchmarks, nullptr, 16u * 1024u * 1024u);
}
