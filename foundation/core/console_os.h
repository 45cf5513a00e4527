// What the whole engine shares of the console's OS: the program-wide globals start-up sets, the Reset
// and Power buttons, the console's language, and the small OS wrappers.
#pragma once

#include "sdk/os/os.h"

enum ELanguage {
    kLanguageEnglish = 0,
    kLanguageFrench = 1,
    kLanguageItalian = 2,
    kLanguageSpanish = 3,
    kLanguageGerman = 4,
    kLanguageJapanese = 5,
    kLanguagePortuguese = 6,
    kLanguageDutch = 7,
    kLanguageKorean = 8,
    kLanguageCzech = 9,
    kLanguageHungarian = 10,
    kLanguagePolish = 11,
    kLanguageRussian = 12,
    kLanguageTest = 13,
};

extern bool gIsStaticDataValid;
extern bool gSkipAllSplashScreen;
extern u32 gcStartTime;
extern int gLargestAvailableMemoryBlockAtProgramStartup;
extern int gLargestAvailableMemoryBlockAtProgramStartupMem2;
extern u32 gRandomNumber;
extern bool mainProgramStarted;
extern volatile int resetPressed;
extern volatile bool shouldPowerOff;
extern int gResetCode;

void resetButtonPressedCallback();
void powerButtonPressedCallback();
// Stops the sound at once before a Reset or Power press takes the console down; the sound front end
// is above the foundation, so start-up registers it here. Null (the default) stops nothing.
extern void (*gKillSoundImmediatelyHook)();
// Writes what the player must not lose (a save a movie asked for) before a Reset or Power press, or a
// choice of the Home Button Menu, takes the console down; the save record is above the foundation, so
// start-up registers it here. Not called after a fatal stop. Null (the default) writes nothing.
extern void (*gBeforeConsoleEndsHook)();
// Runs gBeforeConsoleEndsHook; the Reset and Power checks made by the hook's own work (the flash memory's
// wait) leave the press to the check that called it.
void finishBeforeConsoleEnds();

// Acts on a pending Reset (restart) or Power (switch off) press; returns when none is pending.
void checkTheDamnResetButton();
void checkTheDamnResetButton2();

int getInitialLanguage(bool hardwareQuery);

void sleepThread(double seconds);
OSThread* getCurrentThread();
OSMutex* createMutex();
int lockMutex(OSMutex* mutex);
void unlockMutex(OSMutex* mutex);
