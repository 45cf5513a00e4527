// What the common test main adds to every test program so its tests pass in any order and none hangs:
// the engine's program-wide state put back after each test, and a time limit on each test.
#pragma once

// The exit code of a program stopped because one test ran over its time (as timeout(1) has it).
constexpr int kTestTimeoutExitCode = 124;

// Installs both on the tests' listeners; call after GoogleTest is initialised and before the tests
// run. The time limit is the build's (SIZZLEBROOK_TEST_TIMEOUT seconds), or the environment variable
// of that name; 0 turns it off (for a debugger).
void installTestStateGuards();
