#include "sdk/pad/pad.h"

#include "sdk/pad/pad_host.h"

namespace {

u32 sMotor[WPAD_MAX_CONTROLLERS];
u32 sRecalibrateMask = 0;

}  // namespace

BOOL PADRecalibrate(u32 mask)
{
    sRecalibrateMask = mask;
    return TRUE;
}

void WPADControlMotor(s32 channel, u32 command)
{
    if (channel >= 0 && channel < WPAD_MAX_CONTROLLERS) {
        sMotor[channel] = command;
    }
}

namespace sdk::pad {

u32 motorCommand(int channel)
{
    return channel >= 0 && channel < WPAD_MAX_CONTROLLERS ? sMotor[channel] : 0;
}

u32 lastRecalibrateMask() { return sRecalibrateMask; }

}  // namespace sdk::pad
