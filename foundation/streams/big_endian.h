// What the console writes without swapping (save images, banners, flash-file headers) is in its own
// order, big-endian; the host reads and writes those values byte by byte.
#pragma once

#include "sdk/types.h"

#include <cstring>

inline u32 readBigEndian32(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) | (static_cast<u32>(b[2]) << 8) |
           static_cast<u32>(b[3]);
}

inline void writeBigEndian32(void* bytes, u32 value)
{
    u8* b = static_cast<u8*>(bytes);
    b[0] = static_cast<u8>(value >> 24);
    b[1] = static_cast<u8>(value >> 16);
    b[2] = static_cast<u8>(value >> 8);
    b[3] = static_cast<u8>(value);
}

inline u16 readBigEndian16(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return static_cast<u16>((b[0] << 8) | b[1]);
}

inline float readBigEndianFloat(const void* bytes)
{
    const u32 bits = readBigEndian32(bytes);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeBigEndianFloat(void* bytes, float value)
{
    u32 bits;
    memcpy(&bits, &value, sizeof bits);
    writeBigEndian32(bytes, bits);
}

inline void writeBigEndian16(void* bytes, u16 value)
{
    u8* b = static_cast<u8*>(bytes);
    b[0] = static_cast<u8>(value >> 8);
    b[1] = static_cast<u8>(value);
}
