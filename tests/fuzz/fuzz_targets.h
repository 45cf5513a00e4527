// The loaders as fuzz targets: each takes one input as a file of its format and loads it the way
// the program does. The libFuzzer entry and the replay of the regression inputs share them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*FuzzTargetFunction)(const uint8_t* data, size_t size);

struct SFuzzTarget {
    const char* name;
    FuzzTargetFunction run;
    // Once, before the first input: what the program sets up at start-up before it reads such a file
    // (the renderer and its caches, the package handlers, the sound engine, the disc's folders), so that
    // no input grows tables that outlive it. Null when the loader needs nothing.
    void (*start)();
    // After every input: lets go, through the loader's own teardown, of what the target keeps between
    // inputs (a loaded set, the script machine, cache entries), so every input starts from the same
    // heaps and, after a stop, nothing the target holds names a block the harness frees. Null when the
    // target keeps nothing.
    void (*release)();
};

extern const SFuzzTarget kFuzzTargets[];
extern const int kFuzzTargetCount;

const SFuzzTarget* findFuzzTarget(const char* name);

// After the console heaps are carved: a folder of its own in parentFolder for the disc and output
// folders (removed when the process exits), and the loaders' registrations. Only the first call of a
// process does anything.
void startFuzzing(const char* parentFolder);

// Once per target, before its first input.
void startFuzzTarget(const SFuzzTarget& target);

// Runs one input. A fatal stop is a clean refusal: the stop is unwound back here and true comes back,
// after every block the input took from the general heaps and still held has been freed.
bool runFuzzInput(const SFuzzTarget& target, const uint8_t* data, size_t size);
