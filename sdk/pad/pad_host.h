// Host view of the controller stand-in.
#pragma once

#include "sdk/types.h"

namespace sdk::pad {

// The last motor command sent to a remote, and the last recalibration mask.
u32 motorCommand(int channel);
u32 lastRecalibrateMask();

}  // namespace sdk::pad
