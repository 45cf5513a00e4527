// The processor's data cache and interrupts as the program drives them. On this host memory is
// coherent and console callbacks only run at defined points on the calling thread, so these calls
// have nothing to do; the program still makes them where the console needs them.
#pragma once

#include "sdk/types.h"

inline void DCFlushRange(void* /*start*/, u32 /*bytes*/) {}
inline void DCStoreRange(void* /*start*/, u32 /*bytes*/) {}
inline void DCStoreRangeNoSync(void* /*start*/, u32 /*bytes*/) {}
inline void DCInvalidateRange(void* /*start*/, u32 /*bytes*/) {}
inline void DCZeroRange(void* start, u32 bytes)
{
    u8* p = static_cast<u8*>(start);
    for (u32 i = 0; i < bytes; ++i) {
        p[i] = 0;
    }
}

inline BOOL OSDisableInterrupts()
{
    return TRUE;
}

inline BOOL OSRestoreInterrupts(BOOL level)
{
    return level;
}
