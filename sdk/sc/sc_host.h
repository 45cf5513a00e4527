// Host control of the console settings stand-in.
#pragma once

#include "sdk/types.h"

namespace sdk::sc {

void setLanguage(u8 language);
void setAspectRatio(u8 aspectRatio);
void setProgressiveMode(u8 progressive);

}  // namespace sdk::sc
