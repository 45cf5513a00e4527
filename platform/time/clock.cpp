/*
 * Turns OS ticks since the first initInt into milliseconds.
 */
#include "platform/time/clock.h"

OSTime g_StartingTicks = 0;
OSTime g_StartingTicksMs = 0;
// Ticks per millisecond: the timer runs at a quarter of the bus clock.
OSTime kOSTimer2Ms = OSGetBusClock() / 4 / 1000;

void initInt()
{
    // A repeated call keeps the first origin.
    if (g_StartingTicks != 0) {
        return;
    }
    g_StartingTicks = OSGetTime();
    g_StartingTicksMs = g_StartingTicks;
}

void killInt() {}

u32 getTimeMs()
{
    return static_cast<u32>((OSGetTime() - g_StartingTicksMs) / kOSTimer2Ms);
}
