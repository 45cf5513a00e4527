// The size in pixels of the picture the game draws (the frame buffer's width and height). The graphics
// back end sets it as it picks the video mode; the remotes' pointer is mapped onto it.
#pragma once

#include "sdk/types.h"

extern s32 PIXX;
extern s32 PIXY;
