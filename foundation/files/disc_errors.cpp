/*
 * Forwards drive statuses and fatal messages, testing each hook for null first so that both paths
 * work before the game has registered anything.
 */
#include "foundation/files/disc_errors.h"

#include "foundation/core/console_os.h"
#include "sdk/gx/gx_struct.h"
#include "sdk/os/os.h"

DiscErrorScreensHook gDiscErrorScreensHook = nullptr;
void (*gBeforeFatalScreenHook)() = nullptr;
bool g_HandlingDVDError = false;
std::atomic<bool> g_wwiseDiscErrorFlag{false};

bool checkDVDStatusCode(s32 status)
{
    return gDiscErrorScreensHook != nullptr && gDiscErrorScreensHook(status);
}

void reportError(const char* message)
{
    checkTheDamnResetButton2();
    // Has to run before OSFatal, which does not return.
    if (gBeforeFatalScreenHook != nullptr) {
        gBeforeFatalScreenHook();
    }
    OSFatal(GXColor{255, 255, 255, 255}, GXColor{0, 0, 0, 255}, message != nullptr ? message : "");
}
