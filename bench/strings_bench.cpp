// Name hashing, case-blind comparison and pool string copies: the string work every asset lookup,
// event and script call does.
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Asset-like names of the given length, differing near the end as real names in one folder do.
std::vector<std::string> makeNames(int length, bool lowerCase)
{
    // A name is a cut of the stem plus a four-character tail of letter, digit and ".m", so length
    // has to be from 4 to 65: the stem has 61 characters and substr gives no more than that. For
    // length 16 and i = 27 the name is "Art\Levels\K" followed by "B7.m". Letter and digit
    // together repeat only after 130 names, so the 64 are distinct.
    std::vector<std::string> names;
    const std::string stem = "Art\\Levels\\Kitchen\\Props\\Copper_Saucepan_Handle_Long_Variant_";
    for (int i = 0; i < 64; ++i) {
        std::string name = stem.substr(0, static_cast<size_t>(length - 4));
        name += static_cast<char>('A' + i % 26);
        name += static_cast<char>('0' + i % 10);
        name += ".m";
        for (char& c : name) {
            // Only A to Z change, so the lower-case list matches the mixed-case one index by index
            // apart from case.
            if (lowerCase && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + ('a' - 'A'));
            }
        }
        names.push_back(name);
    }
    return names;
}

void BM_StringUtilsHash(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(static_cast<int>(state.range(0)), false);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 64 names without a division, and it relies on
        // makeNames returning exactly 64.
        benchmark::DoNotOptimize(StringUtils::hash(names[i++ & 63].c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StringUtilsHash)->Arg(16)->Arg(32)->Arg(64);

void BM_ComputeStringHashIgnoreCase(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(static_cast<int>(state.range(0)), false);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeStringHashIgnoreCase(names[i++ & 63].c_str(), 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ComputeStringHashIgnoreCase)->Arg(16)->Arg(32)->Arg(64);

// Equal apart from case: the whole name is walked.
void BM_StricmpEqualNames(benchmark::State& state)
{
    const std::vector<std::string> upper = makeNames(static_cast<int>(state.range(0)), false);
    const std::vector<std::string> lower = makeNames(static_cast<int>(state.range(0)), true);
    size_t i = 0;
    for (auto _ : state) {
        // The index is taken once and used for both lists, so a name meets its own lower-case twin
        // and the comparison can't stop at a differing letter.
        const size_t k = i++ & 63;
        benchmark::DoNotOptimize(__kvo_stricmp(upper[k].c_str(), lower[k].c_str()));
    }
    // Counts the length of one name per comparison, not of both.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StricmpEqualNames)->Arg(16)->Arg(32)->Arg(64);

void BM_FastStringCopy(benchmark::State& state)
{
    // The fast heap is set up before the first FastString is made.
    String::initFastHeap();
    const FastString name("Art\\Levels\\Kitchen\\Props\\Copper_Saucepan.m");
    for (auto _ : state) {
        // The copy dies at the end of the iteration, so the time covers its construction and its
        // destruction.
        FastString copy(name);
        benchmark::DoNotOptimize(static_cast<const char*>(copy));
    }
}
BENCHMARK(BM_FastStringCopy);

// For comparison: the private copy a DynamicString makes.
void BM_DynamicStringCopy(benchmark::State& state)
{
    const DynamicString name("Art\\Levels\\Kitchen\\Props\\Copper_Saucepan.m");
    for (auto _ : state) {
        DynamicString copy(name);
        benchmark::DoNotOptimize(static_cast<const char*>(copy));
    }
}
BENCHMARK(BM_DynamicStringCopy);

void BM_FastStringAssignText(benchmark::State& state)
{
    String::initFastHeap();
    FastString target;
    const char* const texts[] = {"Art\\Levels\\Kitchen\\Props\\Copper_Saucepan.m", "Art\\Levels\\Kitchen\\Props\\Whisk.m"};
    size_t i = 0;
    for (auto _ : state) {
        // The two texts, 42 and 32 characters long, alternate, so the target is given a different
        // text from the one it holds. It outlives the loop, so its construction is not timed.
        target = texts[i++ & 1];
        benchmark::DoNotOptimize(static_cast<const char*>(target));
    }
}
BENCHMARK(BM_FastStringAssignText);

}  // namespace
