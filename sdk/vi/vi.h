// The video interface: the video mode, the external frame buffer shown on the screen, black-out, and
// the vertical retrace with its callbacks.
//
// Register changes (frame buffer, black) made with VISetNextFrameBuffer and VISetBlack take effect at
// the first retrace after VIFlush. Retraces come at the mode's field rate of the OS clock; they are
// counted, and their callbacks run, inside VIWaitForRetrace and VIGetRetraceCount on the calling
// thread.
#pragma once

#include "sdk/gx/gx_struct.h"
#include "sdk/types.h"

enum {
    VI_NTSC = 0,
    VI_PAL = 1,
    VI_MPAL = 2,
    VI_DEBUG = 3,
    VI_DEBUG_PAL = 4,
    VI_EURGB60 = 5,
};

enum {
    VI_INTERLACE = 0,
    VI_NON_INTERLACE = 1,
    VI_PROGRESSIVE = 2,
};

enum {
    VI_XFBMODE_SF = 0,
    VI_XFBMODE_DF = 1,
};

// A TV mode is its format and its scan mode.
#define VI_TVMODE(format, scan) (((format) << 2) + (scan))

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit();
void VIConfigure(const GXRenderModeObj* mode);
void VISetBlack(BOOL black);
void VISetNextFrameBuffer(void* frameBuffer);
void* VIGetNextFrameBuffer();
void* VIGetCurrentFrameBuffer();
void VIFlush();
void VIWaitForRetrace();
u32 VIGetRetraceCount();
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
// The field the next retrace shows: 0 upper, 1 lower (always 1 on a progressive mode).
u32 VIGetNextField();
u32 VIGetTvFormat();
u32 VIGetScanMode();
// 1 when a component (digital TV) cable is plugged in.
u32 VIGetDTVStatus();
void VISetGamma(u32 gamma);
