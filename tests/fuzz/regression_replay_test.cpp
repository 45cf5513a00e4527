// Every input that ever found a fault in a loader, fed again to the target that found it. Each folder of
// the regression corpus is named after its target; a fatal stop counts as the loader refusing the input.
#include "tests/fuzz/fuzz_targets.h"

#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::filesystem::path kRegressionCorpus = SIZZLEBROOK_FUZZ_REGRESSION;

class RegressionReplay : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        const char* tmp = getenv("TMPDIR");
        startFuzzing(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
    }
};

struct SHeapState {
    size_t blocks;
    size_t bytes;
};

SHeapState generalHeaps()
{
    const mspace_info mem1 = mspace_get_info(gDLMem1Base);
    const mspace_info mem2 = mspace_get_info(gDLMem2Base);
    return {mem1.usedBlocks + mem2.usedBlocks, mem1.usedBytes + mem2.usedBytes};
}

bool operator==(const SHeapState& a, const SHeapState& b)
{
    return a.blocks == b.blocks && a.bytes == b.bytes;
}

std::ostream& operator<<(std::ostream& out, const SHeapState& state)
{
    return out << state.bytes << " bytes in " << state.blocks << " blocks";
}

std::vector<std::filesystem::path> inputsOf(const char* target)
{
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path folder = kRegressionCorpus / target;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// A refused input gives back all it took, so the heaps are as before it, it ends the same way alone,
// after any other and run again, and long fuzz runs never fill the heaps. An input that loads may leave what the program
// caches by name (a movie's textures), but the same input again adds nothing. The inputs are read
// and the heaps measured before anything is checked: the test's own blocks would count as left behind.
TEST_P(RegressionReplay, InputsThatOnceFoundAFaultLoadCleanlyAndLeaveTheHeapsAsTheyWere)
{
    const SFuzzTarget& target = kFuzzTargets[GetParam()];
    const std::vector<std::filesystem::path> inputs = inputsOf(target.name);
    std::vector<std::vector<char>> contents;
    for (const std::filesystem::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    startFuzzTarget(target);
    struct SRun {
        SHeapState before;
        bool stopped;
        SHeapState after;
        bool stoppedAgain;
        SHeapState afterAgain;
    };
    std::vector<SRun> runs(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const uint8_t* const data = reinterpret_cast<const uint8_t*>(contents[i].data());
        runs[i].before = generalHeaps();
        runs[i].stopped = runFuzzInput(target, data, contents[i].size());
        runs[i].after = generalHeaps();
        runs[i].stoppedAgain = runFuzzInput(target, data, contents[i].size());
        runs[i].afterAgain = generalHeaps();
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(runs[i].stoppedAgain, runs[i].stopped) << inputs[i];
        if (runs[i].stopped) {
            EXPECT_EQ(runs[i].after, runs[i].before) << inputs[i];
        }
        EXPECT_EQ(runs[i].afterAgain, runs[i].after) << inputs[i] << ", run again";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RegressionReplay, testing::Range(0, kFuzzTargetCount),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kFuzzTargets[info.param].name); });

TEST(RegressionCorpus, EveryFolderNamesATarget)
{
    for (const auto& entry : std::filesystem::directory_iterator(kRegressionCorpus)) {
        if (!entry.is_directory()) {
            continue;
        }
        EXPECT_NE(findFuzzTarget(entry.path().filename().c_str()), nullptr) << entry.path();
    }
}

// A process that fuzzes writes its inputs into a folder of its own, which goes when the process ends:
// test runs and fuzz runs leave nothing behind. The child is a fresh run of this program, so that it
// makes the folder itself; it finds the parent folder through the environment it inherits.
TEST(FuzzingFolder, GoesWhenTheProcessEnds)
{
    const char* const kParentVariable = "SIZZLEBROOK_FUZZ_FOLDER_TEST";
    const char* const inherited = getenv(kParentVariable);
    const std::filesystem::path parent =
        inherited != nullptr
            ? std::filesystem::path(inherited)
            : std::filesystem::temp_directory_path() / ("sizzlebrook-fuzz-parent-" + std::to_string(getpid()));
    std::filesystem::create_directories(parent);
    setenv(kParentVariable, parent.c_str(), 1);
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startFuzzing(parent.c_str());
            exit(std::filesystem::is_empty(parent) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    unsetenv(kParentVariable);
    EXPECT_TRUE(std::filesystem::is_empty(parent));
    std::filesystem::remove_all(parent);
}

}  // namespace
