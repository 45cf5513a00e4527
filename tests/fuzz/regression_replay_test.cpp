// Every input that ever found a fault in a loader, fed again to the target that found it. Each folder of
// the regression corpus is named after its target; a fatal stop counts as the loader refusing the input.
#include "tests/fuzz/fuzz_targets.h"

#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kRegressionCorpus = SIZZLEBROOK_FUZZ_REGRESSION;

class RegressionReplay : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        static bool sStarted = false;
        if (!sStarted) {
            startFuzzing();
            sStarted = true;
        }
    }
};

size_t generalHeapBlocks()
{
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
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

TEST_P(RegressionReplay, InputsThatOnceFoundAFaultLoadCleanly)
{
    const SFuzzTarget& target = kFuzzTargets[GetParam()];
    for (const std::filesystem::path& input : inputsOf(target.name)) {
        SCOPED_TRACE(input.string());
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const uint8_t* const data = reinterpret_cast<const uint8_t*>(bytes.data());
        if (runFuzzInput(target, data, bytes.size())) {
            // A refused load leaves nothing behind, or long fuzz runs fill the heaps. The first run
            // may grow tables that last (the drive's file names); the same input again adds nothing.
            const size_t blocksBefore = generalHeapBlocks();
            EXPECT_TRUE(runFuzzInput(target, data, bytes.size()));
            EXPECT_EQ(generalHeapBlocks(), blocksBefore);
        }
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

}  // namespace
