// libFuzzer's entry for one target, named at build time. Inputs run on a stack below 4 GiB, as the
// game thread's, over the console heaps.
#include "game/game_base.h"
#include "platform/memory/platform_heap.h"
#include "sdk/os/os_host.h"
#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kInputThreadStack = 4u * 1024u * 1024u;

const SFuzzTarget* sTarget = nullptr;

struct SInput {
    const uint8_t* data;
    size_t size;
};

int runInput(void* argument)
{
    const SInput* input = static_cast<const SInput*>(argument);
    runFuzzInput(*sTarget, input->data, input->size);
    return 0;
}

int start(void*)
{
    initPlatformHeap();
    CGameBase::registerWithFoundation();
    startFuzzing();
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
    sdk::os::runOnLowStack(start, nullptr, kInputThreadStack);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SInput input = {data, size};
    sdk::os::runOnLowStack(runInput, &input, kInputThreadStack);
    return 0;
}
