// Binary asset files store every multi-byte value little-endian. A loader reads a record as it lies
// in the file and converts it in place to host order before using it. The conversions assemble
// values from their bytes, so they are right on a host of either order (and free on a little one).
#pragma once

#include "foundation/math/vector.h"
#include "foundation/streams/stream.h"
#include "sdk/types.h"

#include <cstring>

inline u32 littleEndian32(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
           (static_cast<u32>(b[3]) << 24);
}

inline u16 littleEndian16(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return static_cast<u16>(b[0] | (b[1] << 8));
}

inline void SwapBytes(u32& value)
{
    const u32 host = littleEndian32(&value);
    value = host;
}

inline void SwapBytes(int& value)
{
    const u32 host = littleEndian32(&value);
    memcpy(&value, &host, sizeof value);
}

inline void SwapBytes(float& value)
{
    const u32 host = littleEndian32(&value);
    memcpy(&value, &host, sizeof value);
}

inline void SwapBytes(u16& value)
{
    const u16 host = littleEndian16(&value);
    value = host;
}

inline void SwapBytes(short& value)
{
    const u16 host = littleEndian16(&value);
    memcpy(&value, &host, sizeof value);
}

inline void SwapBytes(CVector& v)
{
    SwapBytes(v.x);
    SwapBytes(v.y);
    SwapBytes(v.z);
}

inline void SwapBytes(CEulerAngles& e)
{
    SwapBytes(e.pitch);
    SwapBytes(e.heading);
    SwapBytes(e.bank);
}

// Converting a whole loaded record in place; headers of other formats add their own overloads.
template <typename T>
inline void FixBytes(T& value)
{
    SwapBytes(value);
}

// Reads one record and converts it; false on a short read, the end or an error (the destination
// may then hold part of the bytes). Record types declare their SwapBytes next to themselves.
template <typename T>
inline bool readBinary(CInStream& in, T* destination)
{
    if (in.read(destination, static_cast<int>(sizeof(T))) != static_cast<int>(sizeof(T))) {
        return false;
    }
    SwapBytes(*destination);
    return true;
}
