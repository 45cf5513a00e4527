/*
 * Turns button presses into a restart or shutdown in two steps: the callbacks only set flags, and
 * a later call of the check acts on them in its caller's thread. The check runs the registered
 * last writes first, then stops motors, sound and picture before handing over to the OS. The rest
 * picks the start-up language and wraps sleeping, threads and mutexes.
 */
#include "foundation/core/console_os.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/text/region.h"
#include "sdk/pad/pad.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <new>

bool gIsStaticDataValid = false;
bool gSkipAllSplashScreen = false;
u32 gcStartTime = 0;
int gLargestAvailableMemoryBlockAtProgramStartup = 0;
int gLargestAvailableMemoryBlockAtProgramStartupMem2 = 0;
u32 gRandomNumber = 0;
bool mainProgramStarted = false;
volatile int resetPressed = 0;
volatile bool shouldPowerOff = false;
int gResetCode = 0;
void (*gKillSoundImmediatelyHook)() = nullptr;
void (*gBeforeConsoleEndsHook)() = nullptr;

namespace {

void stopAllRumble()
{
    for (int channel = 0; channel < 4; ++channel) {
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
    }
}

void killSound()
{
    if (gKillSoundImmediatelyHook != nullptr) {
        gKillSoundImmediatelyHook();
    }
}

void blankVideo()
{
    VISetBlack(TRUE);
    // The black setting waits for the flush and then takes effect at a retrace, so without the
    // wait the console could go down with a picture still showing.
    VIFlush();
    VIWaitForRetrace();
}

bool sFinishing = false;

}  // namespace

void finishBeforeConsoleEnds()
{
    if (sFinishing || gBeforeConsoleEndsHook == nullptr || gtfoCalled != 0) {
        return;
    }
    sFinishing = true;
    gBeforeConsoleEndsHook();
    sFinishing = false;
}

void resetButtonPressedCallback()
{
    resetPressed = 1;
}

void powerButtonPressedCallback()
{
    shouldPowerOff = true;
}

void checkTheDamnResetButton()
{
    if (resetPressed == 0 && !shouldPowerOff) {
        return;
    }
    // A check inside the last writes waits for them: the check that started them ends the program. A fatal
    // stop inside them ends it at once.
    if (sFinishing && gtfoCalled == 0) {
        return;
    }
    finishBeforeConsoleEnds();
    // Reset is looked at first, so it goes ahead of a power-off when both are pending.
    if (resetPressed != 0) {
        PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
        stopAllRumble();
        killSound();
        blankVideo();
        sleepThread(0.1);
        gResetCode = 0;
        OSRestart(0);
    }
    if (shouldPowerOff) {
        stopAllRumble();
        killSound();
        blankVideo();
        OSShutdownSystem();
    }
}

void checkTheDamnResetButton2()
{
    checkTheDamnResetButton();
}

int getInitialLanguage(bool hardwareQuery)
{
    static int cachedLang = -1;
    if (cachedLang != -1 && !hardwareQuery) {
        return cachedLang;
    }
    int language = kLanguageEnglish;
    switch (SCGetLanguage()) {
    case SC_LANG_JAPANESE: language = kLanguageJapanese; break;
    case SC_LANG_GERMAN: language = kLanguageGerman; break;
    case SC_LANG_FRENCH: language = kLanguageFrench; break;
    case SC_LANG_SPANISH: language = kLanguageSpanish; break;
    case SC_LANG_ITALIAN: language = kLanguageItalian; break;
    case SC_LANG_DUTCH: language = kLanguageDutch; break;
    default: language = kLanguageEnglish; break;
    }
    // A hardware query returns the console's setting as it is and leaves the cache alone. With
    // Dutch set but not supported, it gives 7, while an ordinary call gives and caches 0, English.
    if (hardwareQuery) {
        return language;
    }
    if (!isLanguageSupported(language)) {
        language = kLanguageEnglish;
    }
    cachedLang = language;
    return language;
}

void sleepThread(double seconds)
{
    // The cast drops any fraction of a tick, so a time shorter than one tick asks for a sleep of 0
    // ticks.
    OSSleepTicks(static_cast<OSTime>(seconds * OS_TIMER_CLOCK));
}

OSThread* getCurrentThread()
{
    return OSGetCurrentThread();
}

OSMutex* createMutex()
{
    void* block = dlmalloc_malloc(sizeof(OSMutex));
    if (block == nullptr) {
        return nullptr;
    }
    // The block is raw memory, so the mutex is constructed in place and initialised before the
    // caller can lock it. It did not come from new, so it must not go to delete.
    OSMutex* mutex = new (block) OSMutex;
    OSInitMutex(mutex);
    return mutex;
}

int lockMutex(OSMutex* mutex)
{
    OSLockMutex(mutex);
    return 1;
}

void unlockMutex(OSMutex* mutex)
{
    OSUnlockMutex(mutex);
}
