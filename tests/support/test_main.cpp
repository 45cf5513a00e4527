// Common main of every test executable: tests run on a stack below 4 GiB, like the game thread; a fatal
// stop ends the process so death tests can see it; what one test leaves in the engine's program-wide
// state is put back before the next, and a test that runs too long stops the program.
#include "foundation/memory/platform_heap.h"
#include "game/game_base.h"
#include "sdk/os/os_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// As the fuzz targets' input thread, whose inputs the fuzz tests replay: room for the script machine's
// deepest nesting in the sanitizer build.
constexpr size_t kTestThreadStack = 64u * 1024u * 1024u;

int runTests(void*)
{
    return RUN_ALL_TESTS();
}

// Every temporary folder and file of the tests goes below TMPDIR. A death test's child runs the test
// again up to the statement that ends it, and ends before its folders' destructors can remove them:
// the program that started it gives the whole run a folder of its own as TMPDIR, which its children
// inherit, and removes it at the end. Empty when it could not be made (the tests then use TMPDIR as
// it was).
std::string makeRunFolder()
{
    const std::string folder = makeTempFolder("tests");
    if (folder.empty() || setenv("TMPDIR", folder.c_str(), 1) != 0) {
        return "";
    }
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The tests run on a thread of their own, so death tests must re-run the binary, not fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const std::string runFolder = deathTestChild ? "" : makeRunFolder();
    sdk::os::setExitOnFatal(true);
    // Tests allocate from the console heaps, as the started console program does.
    initPlatformHeap();
    // What the program's start-up registers with the foundation, so tests of either see the same.
    CGameBase::registerWithFoundation();
    installTestStateGuards();
    const int result = sdk::os::runOnLowStack(runTests, nullptr, kTestThreadStack);
    if (!runFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runFolder, ignored);
    }
    return result;
}
