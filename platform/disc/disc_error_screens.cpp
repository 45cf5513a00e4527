/*
 * Holds the caller while the disc drive reports an error, printing a matching message until the
 * drive's state changes. checkDVDStatusCode picks the message for a status, and wiiDVDRetry waits
 * and hands back the next status, which is judged in turn, so one call can pass through several
 * errors. A fatal status ends in reportError instead.
 */
#include "platform/disc/disc_error_screens.h"

#include "foundation/core/fatal.h"
#include "platform/startup/console_main.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <cstdio>

bool g_HandlingDVDError = false;

namespace {

const char* const kInsertDiscText = "Please insert the\n%s %s \ndisc.";
const char* const kCannotReadText =
    "The disc could not be read. Refer to the Wii Operations Manual for details.";
const char* const kFatalErrorText = "An error has occurred.\n\nPress the Eject Button, remove the disc,\nand turn off "
                                    "the power to the console.\nPlease read the Wii Operations Manual\nfor further "
                                    "instructions.";
const char* const kGameTitle = "Sizzlebrook";

// Shows the message until the drive reports something else than this error (or busy); one retrace
// per look at the drive. Returns the drive's new status.
s32 wiiDVDRetry(const char* text, s32 status)
{
    OSReport("%s\n", text);
    g_HandlingDVDError = true;
    s32 now = status;
    do {
        // Polled on each pass, because the wait lasts as long as the player takes.
        checkTheDamnResetButton2();
        if (now == DVD_STATE_FATAL_ERROR) {
            checkDVDStatusCode(DVD_STATE_FATAL_ERROR);
        }
        OSSleepTicks(OSMillisecondsToTicks(16));
        now = DVDGetDriveStatus();
    } while (now == status || now == DVD_STATE_BUSY);
    g_HandlingDVDError = false;
    return now;
}

}  // namespace

bool checkDVDStatusCode(s32 status)
{
    bool reissue = false;
    for (;;) {
        checkTheDamnResetButton2();
        if (status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK) {
            char text[128];
            snprintf(text, sizeof text, kInsertDiscText, kGameTitle, "");
            if (status == DVD_STATE_WRONG_DISK) {
                // Stays set through later errors: no disc, wrong disc, then ready returns true,
                // while no disc, then ready returns false.
                reissue = true;
            }
            status = wiiDVDRetry(text, status);
        } else if (status == DVD_STATE_RETRY) {
            status = wiiDVDRetry(kCannotReadText, status);
        } else if (status == DVD_STATE_FATAL_ERROR) {
            reportError(kFatalErrorText);
        } else {
            return reissue;
        }
    }
}

void reportError(const char* message)
{
    // Passed as an argument so that a percent sign in the message is not read as a format.
    GTFO("%s", message);
}
