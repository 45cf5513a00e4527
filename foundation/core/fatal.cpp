#include "foundation/core/fatal.h"

#include "foundation/core/console_os.h"
#include "foundation/files/file_being_read.h"
#include "foundation/streams/stream.h"
#include "sdk/os/os.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

const char* gtfoSourceFile = nullptr;
int gtfoSourceLine = 0;
int gtfoCalled = 0;

// Fixed rather than the compiler's clock: the network's application id is hashed from it, so
// every build of this release must give the same text.
const char* const kBuildDate = "Aug 29 2009";
const char* const kBuildTime = "15:24:24";

namespace {

std::atomic<int> sEntered{0};

const int kFatalErrorBufferSize = 2048;
const int kFatalMessageSize = 1024;
const int kFileNameRoom = 320;
// Room for the context's words after the file's name: a script's listing and line and a native's name.
const int kContextRoom = 400;

FatalStopContextFcn sContext = nullptr;
const char* const kEngineUtilsSourceName = "qm_EngineUtils";
const int kEngineUtilsSourceLine = 50;

}  // namespace

void setFatalStopContext(FatalStopContextFcn context)
{
    sContext = context;
}

void rearmFatalStop()
{
    sEntered = 0;
    gtfoCalled = 0;
    forgetFilesBeingRead();
}

void reallyGTFO(const char* format, ...)
{
    if (sEntered.exchange(1) != 0) {
        abort();
    }
    gtfoCalled = 1;
    // Room past the message for the name of the file being read and the context's words.
    char message[kFatalMessageSize + kFileNameRoom + kContextRoom];
    va_list args;
    va_start(args, format);
    vsnprintf(message, kFatalMessageSize, format, args);
    va_end(args);
    // Most stops on the way of a load come from what the file holds: the user must learn which file.
    nameFileBeingRead(message, kFatalMessageSize + kFileNameRoom);
    char words[kContextRoom - 4];
    if (sContext != nullptr && sContext(words, sizeof words)) {
        addNoteBeforeLineFeeds(message, sizeof message, "", words);
    }
    OSReportFatalStop(gtfoSourceFile, gtfoSourceLine, message);
    for (;;) {
        checkTheDamnResetButton();
        OSSleepTicks(OSMillisecondsToTicks(16));
    }
}

void FatalError(const char* format, ...)
{
    char text[kFatalErrorBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gtfoSourceFile = kEngineUtilsSourceName;
    gtfoSourceLine = kEngineUtilsSourceLine;
    reallyGTFO("%s", text);
}

void printRevisionInfo(COutStream& out)
{
    out.printf("This is an unofficial build.  %s compiled %s %s\n", "run", kBuildDate, kBuildTime);
}
