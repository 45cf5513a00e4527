// Dialogue database images (".ddb") built in tests.
#pragma once

#include "sdk/types.h"

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> Lines;

// Appends the low byte first whatever the host's byte order: 1 becomes 01 00 00 00.
inline void put32(std::string& bytes, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The terminator is written before the padding, so "abc" takes 4 bytes and "abcd" takes 8. Padding
// is measured over the whole image, which must therefore be aligned on entry.
inline void putPadded(std::string& bytes, const std::string& text)
{
    bytes += text;
    bytes += '\0';
    while (bytes.size() % 4 != 0) {
        bytes += '\0';
    }
}

// A ".ddb" image; the lines must come sorted by tag.
inline std::string ddbBytes(const Lines& lines, int version = 1, int count = -1)
{
    std::string bytes;
    put32(bytes, static_cast<u32>(version));
    // A count of zero or more replaces the true one, for headers that disagree with their lines.
    put32(bytes, static_cast<u32>(count >= 0 ? count : static_cast<int>(lines.size())));
    for (const auto& line : lines) {
        putPadded(bytes, line.first);
        putPadded(bytes, line.second);
    }
    return bytes;
}

