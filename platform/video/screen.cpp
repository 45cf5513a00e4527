/*
 * Starts video by calling the graphics back end's own init.
 */
#include "platform/video/screen.h"

#include "platform/video/wiirend.h"

s32 setupScreen()
{
    return APIDLLinit(nullptr);
}
