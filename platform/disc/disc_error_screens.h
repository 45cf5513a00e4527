// What the player is told while the disc drive is in trouble. Until the screens draw, the messages go
// to the debug output while the drive is waited on.
#pragma once

#include "sdk/types.h"

// True while a disc-error message is up.
extern bool g_HandlingDVDError;

// Waits, polling Reset and Power, until the drive leaves the error the status names. True when the
// read that met the error must be issued again.
bool checkDVDStatusCode(s32 status);
// The console's fatal screen: does not return.
[[noreturn]] void reportError(const char* message);
