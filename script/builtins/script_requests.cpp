/*
 * Reports script requests through OSReportError without repeating itself. A message is formatted,
 * joined with the script position if there is one, and hashed. It is printed only when that hash
 * is not among the last 256 recorded.
 */
#include "script/builtins/script_requests.h"

#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The lines told lately, by a hash of their text: a request repeated every frame is told once.
const int kToldLines = 256;
u32 sTold[kToldLines];
int sToldCount = 0;
int sNextTold = 0;

u32 lineHash(const char* text)
{
    u32 hash = 2166136261u;
    for (const char* c = text; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<u8>(*c)) * 16777619u;
    }
    return hash;
}

bool toldAlready(u32 hash)
{
    for (int i = 0; i < sToldCount; ++i) {
        if (sTold[i] == hash) {
            return true;
        }
    }
    // Once the table is full the oldest entry goes: the 257th distinct line takes slot 0, and the
    // first can then be told again.
    sTold[sNextTold] = hash;
    sNextTold = (sNextTold + 1) % kToldLines;
    if (sToldCount < kToldLines) {
        ++sToldCount;
    }
    return false;
}

}  // namespace

DynamicString scriptCallPlace()
{
    char place[256];
    return DynamicString(TalvoVirtualMachine::currentScriptPosition(place) ? place : "");
}

void tellOfScriptRequest(const char* place, const char* format, ...)
{
    char message[768];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    char line[1024];
    if (place != nullptr && place[0] != '\0') {
        snprintf(line, sizeof line, "%s (script %s)", message, place);
    } else {
        snprintf(line, sizeof line, "%s", message);
    }
    if (!toldAlready(lineHash(line))) {
        OSReportError("%s", line);
    }
}

void forgetToldScriptRequests()
{
    // The old hashes can stay in sTold, as the search stops at sToldCount.
    sToldCount = 0;
    sNextTold = 0;
}
