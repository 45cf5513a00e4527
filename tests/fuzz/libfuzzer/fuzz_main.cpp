// libFuzzer's entry for one target, named at build time. Inputs run over the console heaps on one
// thread kept for them, its stack below 4 GiB as the game thread's.
#include "foundation/memory/platform_heap.h"
#include "game/game_base.h"
#include "sdk/os/os_host.h"
#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Room for the deepest the script machine nests (a script destructor run inside another, one thread
// each, as many as it has threads), whose interpreter takes close to a megabyte of stack a level in
// the sanitizer build.
constexpr size_t kInputThreadStack = 64u * 1024u * 1024u;

const SFuzzTarget* sTarget = nullptr;
sdk::os::LowStackThread* sInputThread = nullptr;
int sRuns = 0;
int sFatalStops = 0;
mspace_info sMem1AtStart = {};
mspace_info sMem2AtStart = {};
// SIZZLEBROOK_FUZZ_HEAP_EVERY=N reports the general heaps every N runs, to show whether inputs leave
// memory behind; walking the heaps is too slow to do after every input.
int sReportEvery = 0;

// What a run of many inputs left behind: every input gives back what it took, so the heaps end as
// they started.
void reportAtExit()
{
    const mspace_info mem1 = mspace_get_info(gDLMem1Base);
    const mspace_info mem2 = mspace_get_info(gDLMem2Base);
    fprintf(stderr,
            "fuzz %s: %d runs, %d ended in a fatal stop; general heaps %zu bytes in %zu blocks at the start, "
            "%zu bytes in %zu blocks now\n",
            sTarget->name, sRuns, sFatalStops, sMem1AtStart.usedBytes + sMem2AtStart.usedBytes,
            sMem1AtStart.usedBlocks + sMem2AtStart.usedBlocks, mem1.usedBytes + mem2.usedBytes,
            mem1.usedBlocks + mem2.usedBlocks);
}

struct SInput {
    const uint8_t* data;
    size_t size;
};

int runInput(void* argument)
{
    const SInput* input = static_cast<const SInput*>(argument);
    ++sRuns;
    if (runFuzzInput(*sTarget, input->data, input->size)) {
        ++sFatalStops;
    }
    if (sReportEvery > 0 && sRuns % sReportEvery == 0) {
        const mspace_info mem1 = mspace_get_info(gDLMem1Base);
        const mspace_info mem2 = mspace_get_info(gDLMem2Base);
        fprintf(stderr, "fuzz %s: run %d, %d fatal stops; general heaps %zu bytes in %zu blocks\n", sTarget->name,
                sRuns, sFatalStops, mem1.usedBytes + mem2.usedBytes, mem1.usedBlocks + mem2.usedBlocks);
    }
    return 0;
}

int start(void*)
{
    initPlatformHeap();
    CGameBase::registerWithFoundation();
    // scripts/fuzz runs the target in its work folder under the build tree.
    startFuzzing(".");
    startFuzzTarget(*sTarget);
    sMem1AtStart = mspace_get_info(gDLMem1Base);
    sMem2AtStart = mspace_get_info(gDLMem2Base);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sTarget = findFuzzTarget(SIZZLEBROOK_FUZZ_TARGET);
    if (sTarget == nullptr) {
        fprintf(stderr, "fuzz: no target %s\n", SIZZLEBROOK_FUZZ_TARGET);
        abort();
    }
    sInputThread = sdk::os::startLowStackThread(kInputThreadStack);
    sdk::os::runOnLowStackThread(sInputThread, start, nullptr);
    // libFuzzer's corpus and tables stay out of the heaps the inputs load into: they would crowd them
    // and count as what the loads left behind.
    allocateOnHostForThisThread();
    if (const char* every = getenv("SIZZLEBROOK_FUZZ_HEAP_EVERY")) {
        sReportEvery = atoi(every);
    }
    atexit(reportAtExit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SInput input = {data, size};
    sdk::os::runOnLowStackThread(sInputThread, runInput, &input);
    return 0;
}
