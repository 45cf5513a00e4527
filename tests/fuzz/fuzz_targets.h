// The loaders as fuzz targets: each takes one input as a file of its format and loads it the way
// the program does. The libFuzzer entry and the replay of the regression inputs share them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*FuzzTargetFunction)(const uint8_t* data, size_t size);

struct SFuzzTarget {
    const char* name;
    FuzzTargetFunction run;
    // After a fatal stop: lets go, through the loader's own teardown, of what the target keeps
    // between inputs (a loaded set, the script machine), so nothing it holds points into the blocks the
    // harness then frees. Null when the target keeps nothing.
    void (*releaseAfterStop)();
};

extern const SFuzzTarget kFuzzTargets[];
extern const int kFuzzTargetCount;

const SFuzzTarget* findFuzzTarget(const char* name);

// Once per process, after the console heaps are carved: a disc folder of its own and the loaders'
// registrations.
void startFuzzing();

// Runs one input. A fatal stop is a clean refusal: the stop is unwound back here and true comes back.
bool runFuzzInput(const SFuzzTarget& target, const uint8_t* data, size_t size);
