// What actors build their physics geoms from. For now only the debug colours of the ground types,
// which the collision debug views share.
#pragma once

#include "sdk/types.h"

// 32-bit ARGB; magenta for the types that have no colour of their own.
u32 getGroundTypeDebugColor(int type);
