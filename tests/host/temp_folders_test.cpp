// What a test program leaves behind: nothing. A death test's child runs its test again up to the statement
// that ends it and dies holding the folders it made there, which no destructor removes.
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(TestMainDeathTest, AChildDiesHoldingItsFolders)
{
    TempDiscFolder folder;
    TempDiscFolder::writeFile(folder.disc() + "/a.txt", "made by the child too");
    EXPECT_EXIT(_exit(3), testing::ExitedWithCode(3), "");
}

TEST(TestMain, ARunLeavesNothingInTheTemporaryFolder)
{
    TempDiscFolder folder;
    const std::string tmp = folder.root + "/tmp";
    std::filesystem::create_directories(tmp);
    const ProgramRun run =
        runProgram("/proc/self/exe", {"--gtest_filter=TestMainDeathTest.*"}, {"TMPDIR=" + tmp});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp)) {
        left += entry.path().string() + "\n";
    }
    EXPECT_EQ(left, "");
}

}  // namespace
