// Host control of the allocator kit: used by tests and the fuzz harness, never by the system.
#pragma once

#include "kits/alloc/mspace.h"

// Called with taken true for every block the space hands out (malloc, calloc, memalign, a realloc that
// moves) and false for every block it takes back (free, the old block of a moving realloc). It runs
// inside the operation, under the space's lock: it must not call into the space.
typedef void (*mspace_watch_fn)(void* block, bool taken, void* context);

// Installs the watcher, or removes it with null.
void mspace_set_watch(mspace msp, mspace_watch_fn watch, void* context);
