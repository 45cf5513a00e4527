// The movie files this host's video kit plays: a small format of our own, little-endian.
//
//   offset  size  field
//   0       4     magic "SBMV"
//   4       4     version, 1
//   8       4     width in pixels (1 to 1024)
//   12      4     height in pixels (1 to 1024)
//   16      4     frame count (1 to 65536)
//   20      4     frame rate numerator: frames per denominator seconds (above 0)
//   24      4     frame rate denominator (above 0)
//   28      4     reserved, 0
//   32      ...   the frames in order, each width x height pixels of red, green, blue bytes, row by
//                 row, followed by zero bytes up to a multiple of 32 bytes (the disc reads whole
//                 32-byte blocks)
//
// The file holds exactly the header and the frames.
#pragma once

#include "sdk/types.h"

namespace kits::movie {

constexpr char kMagic[4] = {'S', 'B', 'M', 'V'};
constexpr u32 kVersion = 1;
constexpr u32 kHeaderBytes = 32;
constexpr u32 kMaxSide = 1024;
constexpr u32 kMaxFrames = 65536;

// Bytes one frame takes in the file.
constexpr u32 frameBytes(u32 width, u32 height)
{
    return (width * height * 3 + 31) & ~31u;
}

}  // namespace kits::movie
