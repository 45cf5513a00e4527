// Scripts and several records keep addresses in 32-bit fields. Everything they may point at lives
// below 4 GiB on this host (low arenas, non-PIE image, low game-thread stack); these helpers are the
// only place a pointer becomes such an address and back.
#pragma once

#include "sdk/types.h"

// Fatal stop when the pointer does not fit in 32 bits.
u32 toAddress32(const void* pointer);

inline void* fromAddress32(u32 address)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

template <typename T>
inline T* fromAddress32As(u32 address)
{
    return static_cast<T*>(fromAddress32(address));
}

inline bool fitsAddress32(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) <= 0xFFFFFFFFu;
}
