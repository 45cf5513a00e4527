/*
 * Appends numbers, names and a dependency list to a growing byte string. Integers are split with
 * shifts, so the result does not depend on the host's byte order, and floats go through the same
 * word writers as their bit pattern.
 */
#include "tools/lib/assets/asset_writer.h"

#include <cstring>

void put32(std::string& out, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void putFloat(std::string& out, float value)
{
    u32 bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    put32(out, bits);
}

void putBig16(std::string& out, u16 value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void putBig32(std::string& out, u32 value)
{
    putBig16(out, static_cast<u16>(value >> 16));
    putBig16(out, static_cast<u16>(value & 0xFFFF));
}

void putBigFloat(std::string& out, float value)
{
    u32 bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    putBig32(out, bits);
}

void putNameField(std::string& out, const std::string& name, size_t size)
{
    // size must be at least 1. With a size of 4, "abcde" becomes "abc" and one NUL.
    const std::string cut = name.substr(0, size - 1);
    out.append(cut);
    out.append(size - cut.size(), '\0');
}

bool checkNameField(const std::string& what, const std::string& name, size_t size, std::string& error)
{
    if (name.size() < size) {
        return true;
    }
    error = what + " \"" + name + "\" has " + std::to_string(name.size()) + " characters, and the file keeps at most " +
            std::to_string(size - 1) + " of it: shorten it";
    return false;
}

void putPaddedName(std::string& out, const std::string& name)
{
    out.append(name);
    out.push_back('\0');
    // The outer remainder turns 4 into 0: "abc" and its NUL fill 4 bytes and need nothing, "abcd"
    // takes 5 and gets 3 more.
    out.append((4 - (name.size() + 1) % 4) % 4, '\0');
}

void putDependencies(std::string& out, const std::vector<std::string>& names)
{
    out.append(16, '\0');
    for (const std::string& name : names) {
        out.append(name);
        out.push_back('\0');
        out.append(16, '\0');
    }
    out.push_back('\0');
    // The padding depends on everything already in out, not on the list's own length.
    while (out.size() % 4 != 0) {
        out.push_back('\0');
    }
}
