// Common main of every test executable: tests run on a stack below 4 GiB, like the game thread; a fatal
// stop ends the process so death tests can see it; what one test leaves in the engine's program-wide
// state is put back before the next, and a test that runs too long stops the program.
#include "foundation/memory/platform_heap.h"
#include "game/game_base.h"
#include "sdk/os/os_host.h"
#include "tests/support/test_state.h"

#include <gtest/gtest.h>

namespace {

// As the fuzz targets' input thread, whose inputs the fuzz tests replay: room for the script machine's
// deepest nesting in the sanitizer build.
constexpr size_t kTestThreadStack = 64u * 1024u * 1024u;

int runTests(void*)
{
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The tests run on a thread of their own, so death tests must re-run the binary, not fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sdk::os::setExitOnFatal(true);
    // Tests allocate from the console heaps, as the started console program does.
    initPlatformHeap();
    // What the program's start-up registers with the foundation, so tests of either see the same.
    CGameBase::registerWithFoundation();
    installTestStateGuards();
    return sdk::os::runOnLowStack(runTests, nullptr, kTestThreadStack);
}
