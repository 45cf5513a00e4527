// What the disc reads do when the drive is in trouble. The screens that tell the player draw with the
// renderer and belong to the game, so the game registers them here at start-up; until it does, no
// status is shown and none asks for the read to be issued again.
#pragma once

#include "sdk/types.h"

#include <atomic>

// Shows the screen of a drive or command status until the drive leaves it; true when the read that
// met the error must be issued again (a wrong disc was in the drive).
typedef bool (*DiscErrorScreensHook)(s32 status);
extern DiscErrorScreensHook gDiscErrorScreensHook;
// Gets the screen ready for the console's fatal screen (the renderer's quick clear); null does nothing.
extern void (*gBeforeFatalScreenHook)();

// True while a disc-error message is up.
extern bool g_HandlingDVDError;
// Set while the sound engine meets a disc error (from its own I/O thread); a disc status query clears
// it once the drive is well.
extern std::atomic<bool> g_wwiseDiscErrorFlag;

// Hands a drive or command status to the registered disc-error screens.
bool checkDVDStatusCode(s32 status);
// The console's fatal screen with the message: does not return.
[[noreturn]] void reportError(const char* message);
