/*
 * Compares, searches, trims, formats and hashes C strings. The ordering comparisons and both
 * hashes fold case through the shared tables and then treat the byte as signed, the identifier
 * hash in lower case and the seeded one in upper case. The substring search is built on the
 * counted comparison, and the formatting wrappers end in one bounded call to vsnprintf. The
 * in-place edits never lengthen a text.
 */
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

// Table values enter comparisons and hashes as signed bytes.
inline int lowerSigned(char c)
{
    // Byte 0xE9 becomes -23 and so sorts before every ASCII character, even before the terminating
    // NUL.
    return static_cast<s8>(gCharToLowerTable[static_cast<u8>(c)]);
}

inline int upperSigned(char c)
{
    return static_cast<s8>(gCharToUpperTable[static_cast<u8>(c)]);
}

inline int order(int a, int b)
{
    return a > b ? 1 : -1;
}

}  // namespace

int __kvo_stricmp(const char* a, const char* b)
{
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return 1;
    }
    for (;; ++a, ++b) {
        const int ca = lowerSigned(*a);
        const int cb = lowerSigned(*b);
        if (ca != cb) {
            return order(ca, cb);
        }
        // The folded bytes are equal here and only NUL folds to NUL, so testing one text covers
        // both.
        if (*a == '\0') {
            return 0;
        }
    }
}

int __kvo_strnicmp(const char* a, const char* b, int n)
{
    if (n <= 0) {
        return 0;
    }
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        const int ca = lowerSigned(a[i]);
        const int cb = lowerSigned(b[i]);
        if (ca != cb) {
            return order(ca, cb);
        }
        if (a[i] == '\0') {
            return 0;
        }
    }
    return 0;
}

int __kvo_memicmp(const void* a, const void* b, int n)
{
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return 1;
    }
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    // NUL bytes are compared like the others, so both blocks must be readable up to the first
    // difference or n.
    for (int i = 0; i < n; ++i) {
        const int ca = lowerSigned(pa[i]);
        const int cb = lowerSigned(pb[i]);
        if (ca != cb) {
            return order(ca, cb);
        }
    }
    return 0;
}

char* __kvo_strupr(char* text)
{
    if (text == nullptr) {
        return text;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(gCharToUpperTable[static_cast<u8>(*p)]);
    }
    return text;
}

const char* stristr(const char* text, const char* sought)
{
    if (text == nullptr || sought == nullptr) {
        return nullptr;
    }
    const int soughtLength = static_cast<int>(strlen(sought));
    if (soughtLength == 0) {
        return text;
    }
    // The last start that leaves room for the whole sought text, which keeps the comparison inside
    // text. It is negative when sought is longer, and then the loop never runs.
    const int last = static_cast<int>(strlen(text)) - soughtLength;
    for (int start = 0; start <= last; ++start) {
        if (__kvo_memicmp(text + start, sought, soughtLength) == 0) {
            return text + start;
        }
    }
    return nullptr;
}

char* stristr(char* text, const char* sought)
{
    // The cast picks the const overload; without it this function would call itself.
    return const_cast<char*>(stristr(static_cast<const char*>(text), sought));
}

bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive)
{
    return simplePatternMatch(pattern, -1, text, caseSensitive);
}

bool simplePatternMatch(const char* pattern, int patternLength, const char* text, bool caseSensitive)
{
    // The pattern ends at its length or its NUL, whichever comes first.
    const char* const patternEnd = patternLength < 0 ? nullptr : pattern + patternLength;
    // The length is checked before the byte is read, so nothing past patternLength is touched.
    const auto at = [patternEnd](const char* p) { return patternEnd != nullptr && p >= patternEnd ? '\0' : *p; };
    // Walks once with backtracking to the last '*' only: trying every later start for the latest star
    // finds a match exactly when trying them for every star would, without the exponential blow-up
    // of patterns like "*a*a*a*b" against long names.
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    for (;;) {
        if (at(pattern) == '*') {
            while (at(pattern) == '*') {
                ++pattern;
            }
            if (at(pattern) == '\0') {
                return true;
            }
            // For pattern "a*bc" and text "abbc" the star saves "bc" and "bbc"; c then fails
            // against the second b, the retry starts at "bc" and matches to the end.
            starPattern = pattern;
            starText = text;
            continue;
        }
        const char p = at(pattern);
        if (p == '\0' && *text == '\0') {
            return true;
        }
        bool same = false;
        if (p != '\0' && *text != '\0') {
            if (p == '?') {
                same = true;
            } else if (caseSensitive) {
                same = p == *text;
            } else {
                same = gCharToLowerTable[static_cast<u8>(p)] == gCharToLowerTable[static_cast<u8>(*text)];
            }
        }
        if (same) {
            ++pattern;
            ++text;
            continue;
        }
        // Without a star there is nothing to retry, and a star that has already swallowed the
        // whole text has no later start.
        if (starPattern == nullptr || *starText == '\0') {
            return false;
        }
        pattern = starPattern;
        text = ++starText;
    }
}

char* removeCPlusPlusComments(char* line)
{
    if (line == nullptr) {
        return nullptr;
    }
    char* cut = strstr(line, "//");
    if (cut != nullptr) {
        *cut = '\0';
    }
    return cut;
}

void trimSpace(char* text)
{
    if (text == nullptr) {
        return;
    }
    size_t end = strlen(text);
    while (end > 0 && isCharSpace(text[end - 1])) {
        --end;
    }
    text[end] = '\0';
    size_t start = 0;
    while (start < end && isCharSpace(text[start])) {
        ++start;
    }
    if (start > 0) {
        // The count includes the NUL: " ab " has end 3 and start 1, so 3 bytes move. The ranges
        // can overlap, hence memmove.
        memmove(text, text + start, end - start + 1);
    }
}

namespace std {

int __kvo_vsnprintf(char* buffer, int bufferSize, const char* format, va_list args)
{
    // Only measures. A negative size must not reach the cast below, where it would become a huge
    // limit.
    if (buffer == nullptr || bufferSize <= 0) {
        return vsnprintf(nullptr, 0, format, args);
    }
    const int length = vsnprintf(buffer, static_cast<size_t>(bufferSize), format, args);
    if (length < 0) {
        buffer[0] = '\0';
    }
    return length;
}

int __kvo_snprintf(char* buffer, int bufferSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = __kvo_vsnprintf(buffer, bufferSize, format, args);
    va_end(args);
    return length;
}

}  // namespace std

namespace StringUtils {

u32 hash(const char* text)
{
    u32 h = 0;
    for (; *text != '\0'; ++text) {
        const u32 t = static_cast<u32>(lowerSigned(*text));
        // The shifts spell h * (65536 + 64 - 1). "Ab" gives 97, then 97 * 65599 + 98 = 6363201.
        h = (h << 16) + (h << 6) - h + t;
    }
    return h;
}

}  // namespace StringUtils

u32 computeStringHashIgnoreCase(const char* text, s32 seed)
{
    const u64 kMultiplier = 314159821u;
    const u64 kModulus = 4294967291u;
    u64 h = static_cast<u64>(static_cast<s64>(seed));
    if (text == nullptr) {
        return static_cast<u32>(h);
    }
    for (; *text != '\0'; ++text) {
        const u64 t = static_cast<u64>(static_cast<s64>(upperSigned(*text)));
        // Sum and product wrap at 64 bits before the remainder, so the widths are part of the
        // result. With seed 0, "a" counts as 65 and gives 20420388365 % 4294967291 = 3240519201.
        h = ((h + t) * kMultiplier) % kModulus;
    }
    return static_cast<u32>(h);
}
