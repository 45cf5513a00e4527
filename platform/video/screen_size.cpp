/*
 * Holds the picture size, 640 by 480 at start.
 */
#include "platform/video/screen_size.h"

s32 PIXX = 640;
s32 PIXY = 480;
