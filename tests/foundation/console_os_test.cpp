/*
 * Checks the console-level services: Reset and Power presses, fatal stops, the build stamp, the
 * fast square root, the starting language, and the mutex and sleep wrappers. A case sets up the
 * simulated console through sdk:: calls, runs the engine's function and reads the outcome from its
 * result or from the simulated device. Cases that end the program run in gtest's child process, so
 * the callbacks, hooks and fatal settings they change there never reach the parent, and their
 * outcome is judged by exit code and standard error alone.
 */
#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/math/fast_sqrt.h"
#include "foundation/streams/memory_stream.h"
#include "platform/input/controls.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad.h"
#include "sdk/pad/pad_host.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace {

// The death tests call this inside the child, ahead of the press, so that the press finds both
// callbacks registered.
void installButtons()
{
    OSSetResetCallback(resetButtonPressedCallback);
    OSSetPowerCallback(powerButtonPressedCallback);
}

TEST(ResetAndPower, NothingPendingReturns)
{
    sdk::pad::reset();
    // VISetBlack takes effect at the retrace after a flush, so all three calls are needed before
    // the screen counts as not black.
    VISetBlack(FALSE);
    VIFlush();
    VIWaitForRetrace();
    installButtons();
    // The motor is left running and the log counted after this command, so a stop sent by the
    // check would change both.
    WPADControlMotor(1, WPAD_MOTOR_RUMBLE);
    const size_t motorCommands = sdk::pad::motorLog().size();
    // A non-zero marker, so that a check that cleared the code would be noticed too.
    gResetCode = 7;
    checkTheDamnResetButton();
    // Nothing pressed: no motor stopped, no pad recalibrated, no black screen, the reset code kept.
    EXPECT_EQ(static_cast<u32>(WPAD_MOTOR_RUMBLE), sdk::pad::motorCommand(1));
    EXPECT_EQ(motorCommands, sdk::pad::motorLog().size());
    EXPECT_EQ(0u, sdk::pad::lastRecalibrateMask());
    EXPECT_FALSE(sdk::vi::isBlack());
    EXPECT_EQ(7, gResetCode);
    gResetCode = 0;
    sdk::pad::reset();
}

TEST(ResetAndPowerDeathTest, ResetRestartsAndWinsOverPower)
{
    auto pressBothThenCheck = [] {
        installButtons();
        WPADControlMotor(1, WPAD_MOTOR_RUMBLE);
        // Power is pressed first, so the restart expected below comes from Reset's priority and
        // not from the order of the presses.
        sdk::os::pressPower();
        sdk::os::pressReset();
        checkTheDamnResetButton();
    };
    EXPECT_EXIT(pressBothThenCheck(), testing::ExitedWithCode(0), "Sizzlebrook: restart");
}

TEST(ResetAndPowerDeathTest, PowerSwitchesOff)
{
    auto pressPower = [] {
        installButtons();
        sdk::os::pressPower();
        // Uses idleCheck where the other cases use the reset button check, to show that this path
        // obeys Power as well.
        idleCheck();
    };
    EXPECT_EXIT(pressPower(), testing::ExitedWithCode(0), "Sizzlebrook: power off");
}

TEST(ResetAndPowerDeathTest, PowerWorksDuringAFatalStop)
{
    auto fatalThenPower = [] {
        installButtons();
        // With this off, a fatal stop parks instead of leaving with the fatal exit code, which
        // gives Power the time to act.
        sdk::os::setExitOnFatal(false);
        // GTFO does not come back, so the press has to come from another thread. The 50 ms delay
        // lets the fatal message be printed first, the order the pattern expects.
        std::thread presser([] {
            OSSleepTicks(OSMillisecondsToTicks(50));
            sdk::os::pressPower();
        });
        // Nothing can join the thread once this one is parked, and destroying a joinable
        // std::thread would terminate the process.
        presser.detach();
        GTFO("parked until %s", "Power");
    };
    EXPECT_EXIT(fatalThenPower(), testing::ExitedWithCode(0), "Fatal error: parked until Power(.|\n)*Sizzlebrook: power off");
}

// What must not be lost (a save a movie asked for) is written before Reset or Power ends the program; the
// checks the writing makes itself (the flash memory's wait) leave the press to the check that started it. After
// a fatal stop nothing more is written.
void lastWrites()
{
    fputs("last writes begin\n", stderr);
    // Runs while the press that started the hook is still pending. If this nested check acted on
    // it, the program would end before the "end" line is printed.
    checkTheDamnResetButton();
    fputs("last writes end\n", stderr);
}

TEST(ResetAndPowerDeathTest, TheLastWritesComeBeforeResetOrPowerEndsTheProgram)
{
    const struct {
        void (*press)();
        const char* ends;
    } cases[] = {{sdk::os::pressReset, "Sizzlebrook: restart"}, {sdk::os::pressPower, "Sizzlebrook: power off"}};
    for (const auto& c : cases) {
        auto pressThenCheck = [&c] {
            installButtons();
            gBeforeConsoleEndsHook = lastWrites;
            c.press();
            checkTheDamnResetButton();
        };
        // The begin and end lines must be adjacent, so the nested check may print nothing between
        // them. The (.|\n)* part lets other output come before the closing message.
        EXPECT_EXIT(pressThenCheck(), testing::ExitedWithCode(0),
                    std::string("last writes begin\nlast writes end\n(.|\n)*") + c.ends);
    }
    // After a fatal stop: a hook that ran would end the program with its own code.
    auto fatalThenPower = [] {
        installButtons();
        gBeforeConsoleEndsHook = [] { _exit(7); };
        sdk::os::setExitOnFatal(false);
        std::thread presser([] {
            OSSleepTicks(OSMillisecondsToTicks(50));
            sdk::os::pressPower();
        });
        presser.detach();
        GTFO("parked");
    };
    EXPECT_EXIT(fatalThenPower(), testing::ExitedWithCode(0), "Fatal error: parked(.|\n)*Sizzlebrook: power off");
    // A fatal stop inside the last writes still obeys Power.
    auto stopInsideThem = [] {
        installButtons();
        gBeforeConsoleEndsHook = [] { GTFO("inside the last writes"); };
        sdk::os::setExitOnFatal(false);
        // The press is already pending when the hook stops, so no second thread is needed here.
        sdk::os::pressPower();
        checkTheDamnResetButton();
    };
    EXPECT_EXIT(stopInsideThem(), testing::ExitedWithCode(0),
                "Fatal error: inside the last writes(.|\n)*Sizzlebrook: power off");
}

TEST(FatalStopDeathTest, ReportsMessageAndSourceLocation)
{
    // The location is matched as the bare file name with any line number, so edits above this call
    // do not break the test.
    EXPECT_EXIT(GTFO("String heap full (%d bytes)", 42), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Fatal error: String heap full \\(42 bytes\\) \\(console_os_test.cpp:[0-9]+\\)");
}

TEST(FatalStopDeathTest, ASecondFatalStopAbortsAtOnce)
{
    auto nested = [] {
        // The first stop has to stay parked, or it would end the process before the second one is
        // reached.
        sdk::os::setExitOnFatal(false);
        // Long enough that a loaded host cannot let the second stop overtake the first.
        std::thread second([] {
            OSSleepTicks(OSMillisecondsToTicks(250));
            GTFO("second");
        });
        second.detach();
        GTFO("first");
    };
    EXPECT_DEATH(nested(), "Fatal error: first");
}

TEST(BuildStamp, IsTheReleaseStampWhateverDayItIsBuilt)
{
    char text[128] = {};
    // One byte is held back, so the zero-filled buffer stays terminated for the string comparison.
    COutStreamMemory out(text, sizeof text - 1);
    printRevisionInfo(out);
    EXPECT_STREQ(text, "This is an unofficial build.  run compiled Aug 29 2009 15:24:24\n");
}

TEST(FastSqrt, IsExactOnEvenPowersOfTwo)
{
    // Half the bits of 4.0f (0x20400000) plus kSqrShift give 0x40000000, which is 2.0f. Even
    // powers of two lose nothing in such halving, so the results below can be compared exactly.
    EXPECT_EQ(kSqrShift, 0x1FC00000u);
    EXPECT_EQ(kInvShift, 0x5F400000u);
    EXPECT_EQ(fastSqrt(4.0f), 2.0f);
    EXPECT_EQ(fastSqrt(1.0f), 1.0f);
    EXPECT_EQ(fastSqrt(16.0f), 4.0f);
}

TEST(InitialLanguage, MapsConsoleLanguagesAndFallsBackOutsideTheRegion)
{
    struct Case {
        u8 console;
        int hardware;
    };
    // Korean and Simplified Chinese have no language of their own here and are expected to come
    // out as English.
    const Case cases[] = {
        {SC_LANG_JAPANESE, kLanguageJapanese}, {SC_LANG_ENGLISH, kLanguageEnglish},
        {SC_LANG_GERMAN, kLanguageGerman},     {SC_LANG_FRENCH, kLanguageFrench},
        {SC_LANG_SPANISH, kLanguageSpanish},   {SC_LANG_ITALIAN, kLanguageItalian},
        {SC_LANG_DUTCH, kLanguageDutch},       {SC_LANG_KOREAN, kLanguageEnglish},
        {SC_LANG_SIMP_CHINESE, kLanguageEnglish},
    };
    for (const Case& c : cases) {
        sdk::sc::setLanguage(c.console);
        // The cast makes a failure print the language as a number; a u8 would be printed as a
        // character.
        EXPECT_EQ(getInitialLanguage(true), c.hardware) << int(c.console);
    }
    // The default release offers English only, so German becomes English, and the answer is cached.
    sdk::sc::setLanguage(SC_LANG_GERMAN);
    EXPECT_EQ(getInitialLanguage(false), kLanguageEnglish);
    sdk::sc::setLanguage(SC_LANG_JAPANESE);
    EXPECT_EQ(getInitialLanguage(false), kLanguageEnglish);
    // The cached answer belongs to the false call only: asked with true, the function still
    // follows the console's current setting.
    EXPECT_EQ(getInitialLanguage(true), kLanguageJapanese);
}

TEST(OSWrappers, MutexIsRecursiveAndSleepUsesTheTimerRate)
{
    OSMutex* mutex = createMutex();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(lockMutex(mutex), 1);
    // The same thread locks twice, which would hang on a mutex that is not recursive. Each lock
    // then needs its own unlock.
    EXPECT_EQ(lockMutex(mutex), 1);
    unlockMutex(mutex);
    unlockMutex(mutex);
    // On the manual clock time moves only as far as the sleep asks, so half a second can be
    // compared as exactly half the timer rate. A running clock would add a few ticks.
    sdk::os::setManualClock(true);
    const OSTime before = OSGetTime();
    sleepThread(0.5);
    EXPECT_EQ(OSGetTime() - before, static_cast<OSTime>(OS_TIMER_CLOCK / 2));
    sdk::os::setManualClock(false);
}

}  // namespace
