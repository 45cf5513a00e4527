// The engine's own formatted input and output over any stream.
#include "foundation/streams/stream.h"

#include "foundation/core/fatal.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Sizes of stack buffers: the text of one conversion and its formatted result, both with their
// terminator, and the longest float field of a scan, without it.
constexpr int kConversionSize = 256;
constexpr int kFormattedSize = 2048;
constexpr int kMaxFloatText = 99;

// What one printf conversion takes from the argument list.
enum EPrintArgument {
    kPrintNothing,
    kPrintInt,
    kPrintWide,
    kPrintPointer,
    kPrintDouble,
    kPrintLongDouble,
    kPrintCount,
};

// The answer has to match what vsnprintf takes for the same field, because the caller steps its
// own argument list by it; a wrong class would shift every later argument. Characters arrive
// promoted to int and floats to double. A field that the format ends in the middle of has no
// conversion letter and takes nothing.
EPrintArgument printArgumentOf(char conversion, bool wide, bool longDouble)
{
    switch (conversion) {
    case '%':
        return kPrintNothing;
    case 'd': case 'o': case 'u': case 'x': case 'D': case 'O': case 'X':
        return wide ? kPrintWide : kPrintInt;
    case 'c': case 'C':
        return kPrintInt;
    case 'p': case 's':
        return kPrintPointer;
    case 'e': case 'f': case 'g': case 'E': case 'F': case 'G':
        return longDouble ? kPrintLongDouble : kPrintDouble;
    case 'n':
        return kPrintCount;
    default:
        return kPrintNothing;
    }
}

// Takes the list by reference so that the caller's list moves. The value itself is not needed,
// since vsnprintf has already read it from a copy.
void skipArgument(va_list& args, EPrintArgument argument)
{
    switch (argument) {
    case kPrintInt: (void)va_arg(args, int); break;
    case kPrintWide: (void)va_arg(args, long long); break;
    case kPrintPointer: (void)va_arg(args, void*); break;
    case kPrintDouble: (void)va_arg(args, double); break;
    case kPrintLongDouble: (void)va_arg(args, long double); break;
    case kPrintCount: (void)va_arg(args, int*); break;
    case kPrintNothing: break;
    }
}

bool isScanSpace(int c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

int digitValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // Larger than any base used here, so the single test against the base rejects non-digits as
    // well as digits too high for it, such as '8' in octal.
    return 99;
}

// Reaching the end is not a failure by itself: the conversion that met it still stores its value,
// and vscanf decides at the close whether anything had matched.
enum EScanStatus {
    kScanGoing,
    kScanEnd,
    kScanError,
};

// No character was taken because the width was used up.
constexpr int kNoCharacter = INT_MIN;

// The input side of one scanf call: characters taken are counted, and the end or an error of the
// stream ends the call once the conversion in hand is finished.
struct SScanInput {
    CInStream& in;
    int consumed;
    EScanStatus status;
    // Characters the current field may still take. Set anew for each conversion; signs, prefixes
    // and digits all draw on it.
    int width;

    // The next character while the width lasts; negative at the end or on an error.
    int next()
    {
        // Checked before reading, so the character after a full field stays in the stream and the
        // status does not change: "%2d" on "1234" takes 12 and leaves "34".
        if (width <= 0) {
            return kNoCharacter;
        }
        const int c = in.getChar();
        if (c < -1) {
            status = kScanError;
            return c;
        }
        if (c == -1) {
            status = kScanEnd;
            return c;
        }
        --width;
        ++consumed;
        return c;
    }

    // Gives back a character that ended a field.
    void giveBack(int c)
    {
        // Negative values mean the field ended by width, end or error; no character was taken, so
        // there is none to return.
        if (c < 0) {
            return;
        }
        // Only one character is ever returned per field. A stream that cannot take it back has
        // lost it, so this ends the call as an error.
        if (in.ungetChar(c) == 0) {
            status = kScanError;
            return;
        }
        --consumed;
    }

    // Skips white space before a field; false at the end or on an error.
    bool skipSpace()
    {
        for (;;) {
            // Reads the stream directly, so leading white space does not use up the field's width.
            const int c = in.getChar();
            if (c < -1) {
                status = kScanError;
                return false;
            }
            if (c == -1) {
                status = kScanEnd;
                return false;
            }
            if (!isScanSpace(c)) {
                if (in.ungetChar(c) == 0) {
                    status = kScanError;
                    return false;
                }
                return true;
            }
        }
    }
};

// The magnitude and the sign stay apart until the value is stored. The digit count separates a
// real 0 from a field with no number in it.
struct SScanNumber {
    u32 value = 0;
    bool negative = false;
    int digits = 0;
};

// Digits in the base, with the prefixes the conversion allows. Numbers wrap at 32 bits.
void scanInteger(SScanInput& input, char conversion, SScanNumber& number)
{
    // Worked through for "%i": "0x1F" switches to base 16 and gives 31, "017" switches to base 8
    // and gives 15, and "25" stays decimal. With "%d" no prefix is tried, so "0x1F" gives 0 and
    // leaves "x1F" in the stream.
    int base = 10;
    bool allowSign = true;
    if (conversion == 'u' || conversion == 'U' || conversion == 'p' || conversion == 'P') {
        allowSign = false;
    }
    if (conversion == 'o' || conversion == 'O') {
        base = 8;
    } else if (conversion == 'x' || conversion == 'X' || conversion == 'p' || conversion == 'P') {
        base = 16;
    }
    int c = input.next();
    if (allowSign && (c == '+' || c == '-')) {
        number.negative = c == '-';
        c = input.next();
    }
    const bool prefixed = conversion == 'x' || conversion == 'X' || conversion == 'i';
    if (prefixed && c == '0') {
        // The leading zero may be a prefix or the whole number; counting it here lets a plain "0"
        // match.
        ++number.digits;
        c = input.next();
        if (c == 'x' || c == 'X') {
            base = 16;
            c = input.next();
        } else if (conversion == 'i') {
            base = 8;
        }
    }
    while (c >= 0 && digitValue(c) < base) {
        number.value = number.value * static_cast<u32>(base) + static_cast<u32>(digitValue(c));
        ++number.digits;
        c = input.next();
    }
    // The character that stopped the digits belongs to whatever follows in the format.
    input.giveBack(c);
}

bool isDecimalDigit(int c)
{
    return c >= '0' && c <= '9';
}

// The text of a floating value ('+' signs are dropped); the count of digits seen.
int scanFloatText(SScanInput& input, char* text)
{
    // The caller must limit the width to kMaxFloatText first. Each character stored here matches
    // one taken from the input, so that limit is what keeps text within its buffer. For "-12.5e+3"
    // the text is "-12.5e3" and the result 3, as exponent digits are not counted.
    int length = 0;
    int digits = 0;
    int c = input.next();
    if (c == '-') {
        text[length++] = '-';
        c = input.next();
    } else if (c == '+') {
        // The plus sign is left out because atof_local does not accept one.
        c = input.next();
    }
    for (; isDecimalDigit(c); c = input.next(), ++digits) {
        text[length++] = static_cast<char>(c);
    }
    if (c == '.') {
        text[length++] = '.';
        for (c = input.next(); isDecimalDigit(c); c = input.next(), ++digits) {
            text[length++] = static_cast<char>(c);
        }
    }
    // An exponent needs digits before it, so a lone "e5" is no number.
    if (digits > 0 && (c == 'e' || c == 'E')) {
        text[length++] = 'e';
        c = input.next();
        if (c == '-') {
            text[length++] = '-';
            c = input.next();
        } else if (c == '+') {
            c = input.next();
        }
        for (; isDecimalDigit(c); c = input.next()) {
            text[length++] = static_cast<char>(c);
        }
    }
    text[length] = '\0';
    // Only the last character goes back. In "1.5ex" the 'e' is already taken and stays in the
    // text, which atof_local reads as 1.5 because an empty exponent counts as 0.
    input.giveBack(c);
    return digits;
}

// Parses a scan set after its '['; returns the format position after the closing ']'.
const char* parseScanSet(const char* f, bool* members)
{
    bool negate = false;
    if (*f == '^') {
        negate = true;
        ++f;
    }
    bool set[256] = {};
    // A ']' right after the opening, or after '^', is a member and not the end, so "[]a]" holds
    // ']' and 'a'.
    if (*f == ']') {
        set[static_cast<u8>(']')] = true;
        ++f;
    }
    while (*f != '\0' && *f != ']') {
        // A '-' makes a range only between two characters; in "[a-]" it is an ordinary member.
        if (f[1] == '-' && f[2] != '\0' && f[2] != ']') {
            int low = static_cast<u8>(f[0]);
            int high = static_cast<u8>(f[2]);
            // A range written backwards means the same as forwards: "z-a" covers a to z.
            if (low > high) {
                const int swap = low;
                low = high;
                high = swap;
            }
            // The counter is an int because a range may end at 255, where a byte counter would
            // wrap and never finish.
            for (int c = low; c <= high; ++c) {
                set[c] = true;
            }
            f += 3;
        } else {
            set[static_cast<u8>(*f)] = true;
            ++f;
        }
    }
    // A set with no closing bracket ends at the format's terminator, which must not be stepped
    // over.
    if (*f == ']') {
        ++f;
    }
    for (int c = 0; c < 256; ++c) {
        // All 256 entries are written, so the caller can index the table with any byte from
        // getChar.
        members[c] = set[c] != negate;
    }
    return f;
}

// Characters into a field: any character (c), up to white space (s) or members of a set ([).
int scanText(SScanInput& input, char conversion, const bool* members, char* destination)
{
    int count = 0;
    for (;;) {
        // A used-up width comes back negative like the end does, and both finish the field: "%3s"
        // on "abcdef" stores "abc" and its terminator, four bytes in all.
        const int c = input.next();
        if (c < 0) {
            break;
        }
        const bool fits = conversion == 'c' || (conversion == 's' && !isScanSpace(c)) ||
                          (conversion == '[' && members[c]);
        if (!fits) {
            input.giveBack(c);
            break;
        }
        // A suppressed field has no destination, but its characters are still taken and counted.
        if (destination != nullptr) {
            destination[count] = static_cast<char>(c);
        }
        ++count;
    }
    // A 'c' field is raw characters with no terminator. When nothing matched, the destination
    // keeps its old contents.
    if (destination != nullptr && conversion != 'c' && count > 0) {
        destination[count] = '\0';
    }
    return count;
}

// A literal of the format against the next input character; false ends the call.
bool matchLiteral(SScanInput& input, int expected)
{
    // Goes past next() on purpose: the width still holds what the previous field left, which may
    // be 0.
    const int c = input.in.getChar();
    if (c < -1) {
        input.status = kScanError;
        return false;
    }
    if (c == -1) {
        input.status = kScanEnd;
        return false;
    }
    if (c != expected) {
        if (input.in.ungetChar(c) == 0) {
            input.status = kScanError;
        }
        // The status stays unchanged on a plain mismatch, so the call ends without an error and
        // keeps the values assigned so far.
        return false;
    }
    ++input.consumed;
    return true;
}

// The rest of the current line, its line feed included.
void skipRestOfLine(SScanInput& input)
{
    // A line feed in the format discards everything up to and including the next one in the input,
    // whereas standard scanf would treat it as plain white space.
    for (;;) {
        const int c = input.in.getChar();
        if (c < -1) {
            input.status = kScanError;
            return;
        }
        if (c == -1) {
            input.status = kScanEnd;
            return;
        }
        if (c == '\n') {
            ++input.consumed;
            return;
        }
    }
}

}  // namespace

int COutStream::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vprintf(format, args);
    va_end(args);
    return result;
}

int COutStream::vprintf(const char* format, va_list args)
{
    va_list rest;
    // The working copy is advanced field by field; every return path below has to end it.
    va_copy(rest, args);
    int total = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const int result = putChar(static_cast<unsigned char>(*p++));
            // A failure passes the stream's own code up. Characters already written stay written
            // and their count is lost.
            if (result != 0) {
                va_end(rest);
                return result;
            }
            ++total;
            continue;
        }
        // One field of the format, up to and including its conversion letter.
        char field[kConversionSize];
        int length = 0;
        char conversion = '\0';
        bool wide = false;
        bool longDouble = false;
        int stars = 0;
        field[length++] = *p++;
        while (*p != '\0') {
            const char c = *p++;
            if (length < kConversionSize - 1) {
                field[length++] = c;
            }
            // The loop condition keeps the zero character out of this search; strchr would find it
            // as the end of the list.
            if (strchr("%doxuDOXcCpseEfFgGn", c) != nullptr) {
                conversion = c;
                break;
            }
            stars += c == '*' ? 1 : 0;
            wide = wide || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'q';
            longDouble = longDouble || c == 'L';
        }
        field[length] = '\0';
        const EPrintArgument argument = printArgumentOf(conversion, wide, longDouble);
        // Handled here because vsnprintf sees one field at a time and would report the count for
        // that field alone, not for the whole output.
        if (argument == kPrintCount) {
            *va_arg(rest, int*) = total;
            continue;
        }
        char text[kFormattedSize];
        va_list one;
        // vsnprintf leaves the list it was given in an undefined state, so it gets a copy and the
        // real one is stepped by hand below.
        va_copy(one, rest);
        const int formatted = vsnprintf(text, sizeof text, field, one);
        va_end(one);
        // A '*' width or precision takes an int of its own ahead of the value.
        for (int i = 0; i < stars; ++i) {
            (void)va_arg(rest, int);
        }
        // Comes after the stars, in the order of the arguments: "%*.*f" takes two ints and then a
        // double.
        skipArgument(rest, argument);
        if (formatted < 0) {
            va_end(rest);
            return -2;
        }
        // vsnprintf returns the length the full text would have had. A 5000-character result was
        // cut to 2047 in the buffer, and only those may be written.
        const int count = formatted < kFormattedSize ? formatted : kFormattedSize - 1;
        const int written = write(text, count);
        if (written < 0) {
            va_end(rest);
            return written;
        }
        // Adds what the stream accepted, which can be less than the field when a limited stream
        // fills up.
        total += written;
    }
    va_end(rest);
    return total;
}

int CInStream::scanf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vscanf(format, args);
    va_end(args);
    return result;
}

int CInStream::vscanf(const char* format, va_list args)
{
    va_list rest;
    va_copy(rest, args);
    SScanInput input{*this, 0, kScanGoing, 0};
    // Counts suppressed fields as well, which assigned does not. It settles whether reaching the
    // end is a failure.
    int matched = 0;
    int assigned = 0;
    bool stopped = false; // a literal did not match: the call ends without an error
    const char* f = format;
    while (*f != '\0' && input.status == kScanGoing && !stopped) {
        const char c = *f;
        // Has to come before the white-space test, which would also accept a line feed.
        if (c == '\n') {
            skipRestOfLine(input);
            ++f;
            continue;
        }
        if (isScanSpace(c)) {
            input.skipSpace();
            if (input.status == kScanEnd) {
                input.status = kScanGoing; // the end is no failure between fields
            }
            ++f;
            continue;
        }
        if (c != '%') {
            // getChar returns 0 to 255, so the format character is made unsigned; a negative char
            // could never match.
            stopped = !matchLiteral(input, static_cast<u8>(c));
            ++f;
            continue;
        }
        ++f;
        bool suppress = false;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        int width = 0;
        bool hasWidth = false;
        while (*f >= '0' && *f <= '9') {
            hasWidth = true;
            // Stops the width at 999999999 at most, which still fits an int; further digits are
            // read and ignored.
            if (width < 100000000) {
                width = width * 10 + (*f - '0');
            }
            ++f;
        }
        char size = '\0';
        while (*f == 'F' || *f == 'N' || *f == 'h' || *f == 'l' || *f == 'L') {
            // With several letters the last one counts. For integers only 'h' changes the store,
            // to a short; for floats 'l' or 'L' selects a double.
            size = *f++;
        }
        const char conversion = *f;
        // The format ends inside a conversion: the call finishes with what it has assigned so far.
        if (conversion == '\0') {
            break;
        }
        ++f;
        input.width = hasWidth ? width : INT_MAX;
        switch (conversion) {
        case 'n':
            if (!suppress) {
                *va_arg(rest, int*) = input.consumed;
            }
            break;
        case 'c':
        case 's':
        case '[': {
            bool members[256] = {};
            if (conversion == '[') {
                // Moves the format past the closing bracket, so the main loop does not take the
                // set's characters as literals.
                f = parseScanSet(f, members);
            }
            if (conversion == 'c' && !hasWidth) {
                input.width = 1;
            }
            // A field without a width could run past its destination.
            if (!suppress && conversion != 'c' && !hasWidth) {
                GTFO("CInStream::scanf - %%%c needs a width", conversion);
            }
            // Only 's' skips leading white space; 'c' and '[' treat it as input like any other
            // character.
            if (conversion == 's' && !input.skipSpace()) {
                break;
            }
            char* destination = suppress ? nullptr : va_arg(rest, char*);
            if (scanText(input, conversion, members, destination) > 0) {
                ++matched;
                assigned += suppress ? 0 : 1;
            }
            break;
        }
        case 'd': case 'D': case 'u': case 'U': case 'o': case 'O': case 'x': case 'X': case 'p': case 'P':
        case 'i': {
            if (!input.skipSpace()) {
                break;
            }
            SScanNumber number;
            scanInteger(input, conversion, number);
            if (number.digits == 0) {
                break;
            }
            ++matched;
            if (suppress) {
                break;
            }
            // Negated as unsigned, which is defined for every value: 5 becomes 0xFFFFFFFB and is
            // stored as -5, and -2147483648 works the same way.
            const u32 value = number.negative ? 0u - number.value : number.value;
            if (conversion == 'p' || conversion == 'P') {
                *va_arg(rest, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            } else if (size == 'h') {
                *va_arg(rest, short*) = static_cast<short>(value);
            } else {
                *va_arg(rest, int*) = static_cast<int>(value);
            }
            ++assigned;
            break;
        }
        case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': {
            if (!input.skipSpace()) {
                break;
            }
            // Applies to fields without a width too. A longer number is cut after 99 characters
            // and the rest stays in the stream.
            if (input.width > kMaxFloatText) {
                input.width = kMaxFloatText;
            }
            char text[kMaxFloatText + 1];
            if (scanFloatText(input, text) == 0) {
                break;
            }
            ++matched;
            if (suppress) {
                break;
            }
            const double value = atof_local(text);
            if (size == 'l' || size == 'L') {
                *va_arg(rest, double*) = value;
            } else {
                *va_arg(rest, float*) = static_cast<float>(value);
            }
            ++assigned;
            break;
        }
        default:
            // '%%' and unknown letters stand for themselves.
            stopped = !matchLiteral(input, static_cast<u8>(conversion));
            break;
        }
    }
    va_end(rest);
    // An error gives -1 even after values were assigned, while the end does so only when nothing
    // matched. "%d" on "42" meets the end but returns 1, and "%*d" on "42" returns 0.
    if (input.status == kScanError || (input.status == kScanEnd && matched == 0)) {
        return -1;
    }
    return assigned;
}
