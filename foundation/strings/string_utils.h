// Case-blind text helpers and the two name hashes. Case means ASCII case only: bytes 0x80-0xFF are
// neither upper nor lower case, and wherever a byte takes part in a comparison or a hash it counts as
// a signed value, so those bytes are negative.
#pragma once

#include "sdk/types.h"

#include <array>
#include <cstdarg>

// Class bits of gCharTypeTable.
enum ECharType {
    kCharTypeSpace = 0x01,       // tab, line feed, vertical tab, form feed, carriage return, blank
    kCharTypeUpper = 0x02,
    kCharTypeLower = 0x04,
    kCharTypeLetter = 0x08,
    kCharTypeDigit = 0x10,
    kCharTypeHexDigit = 0x20,
    kCharTypePunctuation = 0x40, // printable, neither letter, digit nor blank
    kCharTypeControl = 0x80,     // 0x00-0x1F and 0x7F
};

namespace char_tables {

constexpr std::array<u8, 256> makeLowerTable()
{
    std::array<u8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<u8>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return table;
}

constexpr std::array<u8, 256> makeUpperTable()
{
    std::array<u8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<u8>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    return table;
}

constexpr u8 classOf(int c)
{
    if (c >= 0x80) {
        return 0;
    }
    u8 bits = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        bits |= kCharTypeSpace;
    }
    if (c >= 'A' && c <= 'Z') {
        bits |= kCharTypeUpper | kCharTypeLetter;
    }
    if (c >= 'a' && c <= 'z') {
        bits |= kCharTypeLower | kCharTypeLetter;
    }
    if (c >= '0' && c <= '9') {
        bits |= kCharTypeDigit | kCharTypeHexDigit;
    }
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        bits |= kCharTypeHexDigit;
    }
    if (c > ' ' && c < 0x7F && (bits & (kCharTypeLetter | kCharTypeDigit)) == 0) {
        bits |= kCharTypePunctuation;
    }
    if (c < ' ' || c == 0x7F) {
        bits |= kCharTypeControl;
    }
    return bits;
}

constexpr std::array<u8, 256> makeTypeTable()
{
    std::array<u8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = classOf(c);
    }
    return table;
}

}  // namespace char_tables

// Indexed by the unsigned byte. Constant-initialised, so identifiers hashed during static
// initialisation of other files see the finished tables.
inline constexpr std::array<u8, 256> gCharToLowerTable = char_tables::makeLowerTable();
inline constexpr std::array<u8, 256> gCharToUpperTable = char_tables::makeUpperTable();
inline constexpr std::array<u8, 256> gCharTypeTable = char_tables::makeTypeTable();

inline bool isCharSpace(char c)
{
    return (gCharTypeTable[static_cast<u8>(c)] & kCharTypeSpace) != 0;
}

// -1, 0 or 1. A null first text is smaller than anything (even another null), a null second text
// is smaller than any first.
int __kvo_stricmp(const char* a, const char* b);
// As __kvo_stricmp over at most n positions; n <= 0 gives 0.
int __kvo_strnicmp(const char* a, const char* b, int n);
// n bytes without stopping at NUL; 0 when all match.
int __kvo_memicmp(const void* a, const void* b, int n);
char* __kvo_strupr(char* text);

// First case-blind occurrence of sought in text, or null. An empty sought text is found at once.
const char* stristr(const char* text, const char* sought);
char* stristr(char* text, const char* sought);

// '*' matches any run (also none), '?' exactly one character; the whole text must match.
bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive);
// The same with the pattern ending after patternLength characters (or at its NUL; -1: at its NUL).
bool simplePatternMatch(const char* pattern, int patternLength, const char* text, bool caseSensitive);

// Cuts the line at its first "//"; returns where it was cut, or null when there was nothing to cut.
char* removeCPlusPlusComments(char* line);
// Strips white space from both ends, in place.
void trimSpace(char* text);

namespace std {

// Formatting never writes past the caller's buffer: a fixed array bounds itself, a bare pointer
// must come with its size. __kvo_vsnprintf returns what vsnprintf returns (the full length of the
// text, so a caller can see that it was cut); __kvo_sprintf and __kvo_vsprintf return the length
// actually stored.
int __kvo_vsnprintf(char* buffer, int bufferSize, const char* format, va_list args);
int __kvo_snprintf(char* buffer, int bufferSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

template <size_t N>
int __kvo_vsprintf(char (&buffer)[N], const char* format, va_list args)
{
    static_assert(N > 0 && N <= 0x7FFFFFFF, "formatting needs a buffer");
    const int length = __kvo_vsnprintf(buffer, static_cast<int>(N), format, args);
    if (length < 0) {
        return 0;
    }
    return length < static_cast<int>(N) ? length : static_cast<int>(N) - 1;
}

template <size_t N>
int __kvo_sprintf(char (&buffer)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

template <size_t N>
int __kvo_sprintf(char (&buffer)[N], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = __kvo_vsprintf(buffer, format, args);
    va_end(args);
    return length;
}

}  // namespace std

namespace StringUtils {

// The identifier hash behind every cHashedString: h = h * 65599 + lower(c), wrapping at 32 bits.
u32 hash(const char* text);

}  // namespace StringUtils

// The seeded name hash of archives and the script machine. A null text returns the seed.
u32 computeStringHashIgnoreCase(const char* text, s32 seed);
