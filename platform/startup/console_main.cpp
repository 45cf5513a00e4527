/*
 * Brings the console up, hands control to mainProgram, and supplies the small system services the
 * rest of the program calls. consoleMain sets up heap, clock, OS, disc and video in turn, seeds
 * gRandomNumber, then registers the button callbacks. Those callbacks merely raise flags; the
 * restart or shutdown happens later, when idleCheck or another caller reaches
 * checkTheDamnResetButton. Language lookup, sleeping and mutex helpers are thin layers over the
 * SDK.
 */
#include "platform/startup/console_main.h"

#include "foundation/files/async_load_manager.h"
#include "foundation/memory/memory_reports.h"
#include "game/main_program.h"
#include "game/region.h"
#include "platform/input/controls.h"
#include "platform/memory/platform_heap.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/clock.h"
#include "platform/video/screen.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/pad.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <new>

// True from just after the heaps are set up until mainProgram returns.
bool gIsStaticDataValid = false;
bool gSkipAllSplashScreen = false;
u32 gcStartTime = 0;
int gLargestAvailableMemoryBlockAtProgramStartup = 0;
int gLargestAvailableMemoryBlockAtProgramStartupMem2 = 0;
u32 gRandomNumber = 0;
bool mainProgramStarted = false;
// Written by a callback and polled by normal code, so volatile keeps the poll from using a stale
// copy.
volatile int resetPressed = 0;
volatile bool shouldPowerOff = false;
int gResetCode = 0;

namespace {

void stopAllRumble()
{
    for (int channel = 0; channel < 4; ++channel) {
        WPADControlMotor(channel, WPAD_MOTOR_STOP);
    }
}

void blankVideo()
{
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

}  // namespace

int consoleMain(int argc, char** argv)
{
    // The arenas are carved here, not on a first allocation, so only a started console pays for them.
    initPlatformHeap();
    gIsStaticDataValid = true;
    if (argc > 1) {
        gSkipAllSplashScreen = true;
    }
    initInt();
    gcStartTime = getTimeMs();
    gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(32768);
    gLargestAvailableMemoryBlockAtProgramStartupMem2 = getLargestAvailableMemoryBlockOnMem2(32768);

    OSInit();
    DVDInit();
    DVDSetAutoFatalMessaging(FALSE);
    VIInit();

    // Load and store u8, u16, s8 and s16 without scaling.
    OSSetGQR(2, 0x00040004);
    // The low half of the register governs stores and the high half loads, so the type number
    // stands in both; the scale bits stay zero.
    OSSetGQR(3, 0x00050005);
    OSSetGQR(4, 0x00060006);
    OSSetGQR(5, 0x00070007);

    setupScreen();
    // The seed is the milliseconds since initInt, so it varies with how long start-up took, unless
    // a fixed seed replaces it below.
    gRandomNumber = getTimeMs();
    u32 fixedSeed = 0;
    if (OSGetFixedSeed(&fixedSeed)) {
        gRandomNumber = fixedSeed;
    }

    OSSetResetCallback(resetButtonPressedCallback);
    OSSetPowerCallback(powerButtonPressedCallback);

    mainProgramStarted = true;
    mainProgram(0, argv);
    gIsStaticDataValid = false;
    return 0;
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
    // Reset is tested first, so it wins when both flags are set. Motors, sound and picture are
    // stopped before the system call, since OSRestart does not come back to do it.
    if (resetPressed != 0) {
        PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
        stopAllRumble();
        killSoundImmediately();
        blankVideo();
        sleepThread(0.1);
        gResetCode = 0;
        OSRestart(0);
    }
    if (shouldPowerOff) {
        stopAllRumble();
        killSoundImmediately();
        blankVideo();
        OSShutdownSystem();
    }
}

void checkTheDamnResetButton2()
{
    checkTheDamnResetButton();
}

void idleCheck()
{
    pollControls();
    checkTheDamnResetButton();
    if (gAsyncLoadManager != nullptr) {
        gAsyncLoadManager->process();
    }
    OSCheckActiveThreads();
}

// A plain call caches a supported language, with English as the fallback. A hardware query
// bypasses the cache both ways and returns the console's setting even if the game does not support
// it.
int getInitialLanguage(bool hardwareQuery)
{
    // -1 means nothing is cached yet.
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
    OSSleepTicks(static_cast<OSTime>(seconds * OS_TIMER_CLOCK));
}

OSThread* getCurrentThread()
{
    return OSGetCurrentThread();
}

// Returns null when the heap is exhausted. The block comes from dlmalloc_malloc, so it must not be
// released with delete.
OSMutex* createMutex()
{
    void* block = dlmalloc_malloc(sizeof(OSMutex));
    if (block == nullptr) {
        return nullptr;
    }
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
