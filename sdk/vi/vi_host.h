// Host view of the video interface stand-in.
#pragma once

#include "sdk/types.h"

namespace sdk::vi {

bool isInitialised();
// The black flag as last flushed.
bool isBlack();

}  // namespace sdk::vi
