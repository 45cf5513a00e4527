// Scripts and several records keep addresses in 32-bit fields. Everything they may point at lives
// below 4 GiB on this host (low arenas, non-PIE image, low game-thread stack); these helpers are the
// only place a pointer becomes such an address and back.
#pragma once

#include "foundation/memory/platform_heap.h"
#include "sdk/address_sanitizer.h"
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

// isProgramMemory for bytes outside the two arenas (and in the AddressSanitizer build for all): the
// image and the stack are looked up out of line, since scripts seldom point there.
bool isProgramMemoryBeyondArenas(const void* pointer, size_t bytes, bool write) __attribute__((cold));

// Whether the bytes at a pointer lie wholly in memory of the console program that may be read (its two
// arenas, its image's data and constants, the calling thread's stack), or with write also written (not
// the constants). Scripts make up addresses: the script machine refuses one outside these rather than
// let it reach the host's memory. In the AddressSanitizer build, bytes the sanitizer holds poisoned (a
// freed block, a block's header) are refused too.
inline bool isProgramMemory(const void* pointer, size_t bytes, bool write)
{
#ifndef SIZZLEBROOK_ASAN
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if ((p >= mem1lwr_l && p < mem1upr_l && bytes <= mem1upr_l - p) ||
        (p >= mem2lower && p < mem2upr_l && bytes <= mem2upr_l - p)) {
        return true;
    }
#endif
    return isProgramMemoryBeyondArenas(pointer, bytes, write);
}

// A pointer kept in a 32-bit field of a record that scripts read and write in place: what a script
// stores there reads back as the object natively, and the reverse. Storing a pointer that does not fit
// is a fatal stop, as for toAddress32.
template <typename T>
class CPointer32 {
public:
    CPointer32() = default;
    CPointer32(T* pointer) : m_address(toAddress32(pointer)) {}

    CPointer32& operator=(T* pointer)
    {
        m_address = toAddress32(pointer);
        return *this;
    }
    operator T*() const { return fromAddress32As<T>(m_address); }
    T* operator->() const { return fromAddress32As<T>(m_address); }
    u32 address() const { return m_address; }

private:
    u32 m_address;
};
