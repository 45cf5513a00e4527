/*
 * Passes the start-up call on to APIDLLinit and returns its result.
 */
#include "render/gx/screen.h"

#include "render/gx/wiirend.h"

s32 setupScreen()
{
    return APIDLLinit(nullptr);
}
