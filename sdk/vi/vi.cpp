#include "sdk/vi/vi.h"

#include "sdk/os/os.h"
#include "sdk/vi/vi_host.h"

namespace {

bool sInitialised = false;
bool sPendingBlack = true;
bool sBlack = true;
u32 sRetraceCount = 0;
OSTime sLastRetrace = 0;

// 60 retraces a second.
constexpr OSTime retraceTicks()
{
    return OS_TIMER_CLOCK / 60;
}

}  // namespace

void VIInit()
{
    sInitialised = true;
    sLastRetrace = OSGetTime();
}

void VISetBlack(BOOL black)
{
    sPendingBlack = black != FALSE;
}

void VIFlush()
{
    sBlack = sPendingBlack;
}

void VIWaitForRetrace()
{
    const OSTime next = sLastRetrace + retraceTicks();
    const OSTime now = OSGetTime();
    if (next > now) {
        OSSleepTicks(next - now);
    }
    sLastRetrace = next > now ? next : now;
    ++sRetraceCount;
}

u32 VIGetRetraceCount()
{
    return sRetraceCount;
}

namespace sdk::vi {

bool isInitialised() { return sInitialised; }
bool isBlack() { return sBlack; }

}  // namespace sdk::vi
