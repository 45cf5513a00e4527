// The OS stand-in's way out of the host: interrupts that press Power, and the threads the console
// program runs on.
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdint>

namespace {

bool sPowerPressed = false;

void onPower()
{
    sPowerPressed = true;
}

struct SCallSeen {
    pthread_t thread;
    uintptr_t stack;
    int calls;
};

int noteCall(void* context)
{
    SCallSeen& seen = *static_cast<SCallSeen*>(context);
    int local = 0;
    seen.thread = pthread_self();
    seen.stack = reinterpret_cast<uintptr_t>(&local);
    return ++seen.calls;
}

// A kept thread serves call after call on the one low stack, each returning its result.
TEST(OSLowStackThread, RunsEachCallOnTheSameThreadBelowFourGiB)
{
    sdk::os::LowStackThread* thread = sdk::os::startLowStackThread(64 * 1024);
    SCallSeen first = {};
    EXPECT_EQ(sdk::os::runOnLowStackThread(thread, noteCall, &first), 1);
    SCallSeen second = first;
    EXPECT_EQ(sdk::os::runOnLowStackThread(thread, noteCall, &second), 2);
    EXPECT_TRUE(pthread_equal(first.thread, second.thread));
    EXPECT_FALSE(pthread_equal(first.thread, pthread_self()));
    EXPECT_LT(first.stack, uintptr_t{1} << 32);
    EXPECT_EQ(second.stack, first.stack);
}

TEST(OSInterrupts, TheFirstPressesPowerAtTheNextSleepAndTheSecondEndsAtOnce)
{
    EXPECT_EXIT(
        {
            sdk::os::pressPowerOnInterrupt();
            OSSetPowerCallback(onPower);
            raise(SIGINT);
            // Delivered on the game thread, never from the handler itself.
            if (sPowerPressed) {
                _exit(10);
            }
            OSSleepTicks(0);
            if (!sPowerPressed) {
                _exit(11);
            }
            raise(SIGINT);
            _exit(12);
        },
        testing::ExitedWithCode(128 + SIGINT), "Interrupted again");
}

TEST(OSInterrupts, SigtermWithoutACallbackPowersOffWithCodeZero)
{
    EXPECT_EXIT(
        {
            sdk::os::pressPowerOnInterrupt();
            OSSetPowerCallback(nullptr);
            raise(SIGTERM);
            OSSleepTicks(0);
            _exit(12);
        },
        testing::ExitedWithCode(0), "");
}

// A paced virtual clock keeps a run played by hand at the game's pace: its sleeps take at least their
// virtual time in real time. A host that fell far behind does not race through what it missed: the pace
// starts again from then, and the lateness is told once.
TEST(OSVirtualClock, APacedClockSleepsInRealTimeAndStartsAgainWhenFarBehind)
{
    using Clock = std::chrono::steady_clock;
    constexpr OSTime kTwentyMilliseconds = OS_TIMER_CLOCK / 50;
    sdk::os::startVirtualClock();
    sdk::os::paceVirtualClock();
    const OSTime virtualStart = OSGetTime();
    Clock::time_point start = Clock::now();
    OSSleepTicks(kTwentyMilliseconds);
    OSSleepTicks(kTwentyMilliseconds);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(OSGetTime() - virtualStart, 2 * kTwentyMilliseconds) << "the program's time is still the virtual clock's";
    sdk::os::takePacedLateness();

    // Busy for 60 ms without a sleep: the next sleep wakes at least 40 ms late, and the one after it
    // waits its whole time again.
    start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(60)) {
    }
    OSSleepTicks(kTwentyMilliseconds);
    EXPECT_GE(sdk::os::takePacedLateness(), 40000000);
    start = Clock::now();
    OSSleepTicks(kTwentyMilliseconds);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));

    // A new clock is not paced: it sleeps no real time at all.
    sdk::os::startVirtualClock();
    start = Clock::now();
    OSSleepTicks(50 * OS_TIMER_CLOCK);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(sdk::os::takePacedLateness(), 0);
    sdk::os::setManualClock(false);
}

// The console has been on a while when the program starts, so its clock never reads 0; a repeatable run's
// start-up takes the time it was given, once, and a paced clock does not wait for it in real time.
TEST(OSVirtualClock, StartsAfterTheConsoleWasOnAndTheStartUpTakesItsGivenTime)
{
    sdk::os::setManualClock(false);
    EXPECT_GT(OSGetTime(), 0);
    sdk::os::startVirtualClock();
    const OSTime on = OSGetTime();
    EXPECT_GT(on, 0);
    sdk::os::paceVirtualClock();
    sdk::os::setStartUpTime(1234);
    const auto before = std::chrono::steady_clock::now();
    OSInit();
    OSSleepTicks(OSMillisecondsToTicks(1));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(OSGetTime() - on, OSMillisecondsToTicks(1235));
    OSInit();
    EXPECT_EQ(OSGetTime() - on, OSMillisecondsToTicks(1235)) << "taken once";
    sdk::os::setManualClock(false);
}

}  // namespace
