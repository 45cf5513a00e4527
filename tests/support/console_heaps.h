// What the program's allocations take of the console's general heaps, for tests that show something is
// kept elsewhere (a stand-in's records live in the host's memory).
#pragma once

#include "foundation/memory/platform_heap.h"

#include <cstddef>

inline size_t consoleHeapBytesUsed()
{
    return mspace_get_info(gDLMem1Base).usedBytes + mspace_get_info(gDLMem2Base).usedBytes;
}
