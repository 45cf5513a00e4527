// The video interface: frame buffers shown to the screen, black-out and the retrace.
#pragma once

#include "sdk/types.h"

void VIInit();
void VISetBlack(BOOL black);
void VIFlush();
void VIWaitForRetrace();
u32 VIGetRetraceCount();
