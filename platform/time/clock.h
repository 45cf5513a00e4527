// The program's millisecond clock.
#pragma once

#include "sdk/os/os.h"

extern OSTime g_StartingTicks;
extern OSTime g_StartingTicksMs;
extern OSTime kOSTimer2Ms;

void initInt();
void killInt();
// Milliseconds since initInt; wraps after 2^32 ms.
u32 getTimeMs();
