// The OS stand-in's way out of the host: interrupts that press Power.
#include "sdk/os/os.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool sPowerPressed = false;

void onPower()
{
    sPowerPressed = true;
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

}  // namespace
