#include "game/console_main.h"

#include "foundation/core/console_os.h"
#include "foundation/memory/memory_reports.h"
#include "foundation/memory/platform_heap.h"
#include "game/main_program.h"
#include "platform/time/clock.h"
#include "render/gx/screen.h"
#include "render/rom_font.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

#include <cstdlib>
#include <cstring>

namespace {

void releaseROMFont()
{
    CROMFont::ClearSDM();
}

// Before main: the heaps are carved and the ROM font is loaded, so the disc-error screens can draw
// at any moment from then on, even when memory has run short.
struct SPlatformStaticInit {
    SPlatformStaticInit()
    {
        memset(theLockedCache, 0, sizeof theLockedCache);
        initPlatformHeap();
        myROMFont.init();
        atexit(releaseROMFont);
    }
};
const SPlatformStaticInit sPlatformStaticInit;

}  // namespace

int consoleMain(int argc, char** argv)
{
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
    OSSetGQR(3, 0x00050005);
    OSSetGQR(4, 0x00060006);
    OSSetGQR(5, 0x00070007);

    setupScreen();
    gRandomNumber = getTimeMs();

    OSSetResetCallback(resetButtonPressedCallback);
    OSSetPowerCallback(powerButtonPressedCallback);

    mainProgramStarted = true;
    const int result = mainProgram(0, argv);
    gIsStaticDataValid = false;
    return result;
}
