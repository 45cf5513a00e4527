// Video set-up at start-up.
#pragma once

#include "sdk/types.h"

// Brings up the graphics device (video mode, frame buffers, GX) before the game starts.
s32 setupScreen();
