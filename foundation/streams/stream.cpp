/*
 * Supplies the default behaviour of the stream bases, the line readers built on getChar, and two
 * output streams that keep no file behind them. One of these only counts, the other gathers text
 * in a global line buffer shared by its instances. Stream objects are allocated and released
 * through the codec heap calls. Two free helpers complete it: a range-checked seek calculation and
 * a decimal parser that the formatted input also uses.
 */
#include "foundation/streams/stream.h"

#include "foundation/streams/stream_heap.h"

char debugBuf[272];
int debugBufFilled = 0;
COutStreamDebug gOutStreamDebug;

namespace {

// Beyond this a power of ten is already infinite (or zero) in double precision.
constexpr int kMaxDecimalExponent = 400;
// Keeps the divisor at 10^20 or less, where powers of ten are still exact in a double.
constexpr int kMaxFractionDigits = 20;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

void* CInStream::operator new(size_t size) noexcept
{
    return codecMalloc(static_cast<int>(size), __FILE__, __LINE__);
}

void CInStream::operator delete(void* block)
{
    codecFree(block, __FILE__, __LINE__);
}

int CInStream::ungetChar(int /*c*/)
{
    // The default refuses. A stream that keeps it makes formatted input fail as soon as a
    // character has to be given back.
    return 0;
}

int CInStream::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int CInStream::getLine(char* buffer, int size)
{
    if (buffer == nullptr || size < 1) {
        return -2;
    }
    int stored = 0;
    for (;;) {
        const int c = getChar();
        if (c < -1) {
            buffer[stored] = '\0';
            return -2;
        }
        if (c == -1) {
            buffer[stored] = '\0';
            // A last line without a line feed still counts as a line; the -1 comes on the next
            // call. An empty line returns 0, so 0 does not mean the end.
            return stored > 0 ? stored : -1;
        }
        if (c == '\n') {
            break;
        }
        // Reading goes on when the buffer is full, so the next call starts on a new line: with
        // size 4, "abcdef" is stored as "abc" and returns 3.
        if (c != '\r' && stored < size - 1) {
            buffer[stored++] = static_cast<char>(c);
        }
    }
    buffer[stored] = '\0';
    return stored;
}

int CInStream::skipLine(int count)
{
    for (int lines = 0; lines < count; ++lines) {
        for (;;) {
            const int c = getChar();
            if (c < -1) {
                return -2;
            }
            if (c == -1) {
                // A last line that lacks its line feed is not counted as skipped.
                return -1;
            }
            if (c == '\n') {
                break;
            }
        }
    }
    return count;
}

void* COutStream::operator new(size_t size) noexcept
{
    return codecMalloc(static_cast<int>(size), __FILE__, __LINE__);
}

void COutStream::operator delete(void* block)
{
    codecFree(block, __FILE__, __LINE__);
}

int COutStream::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int COutStream::tell()
{
    return -1;
}

int COutStream::ok()
{
    return 0;
}

COutStreamCount::COutStreamCount(int countLimit) : position(0), length(0), limit(countLimit) {}

int COutStreamCount::putChar(unsigned char /*c*/)
{
    if (limit >= 0 && position >= limit) {
        return -1;
    }
    ++position;
    // The length is a high-water mark: seeking back and writing again adds only what passes the
    // earlier furthest point.
    if (position > length) {
        length = position;
    }
    return 0;
}

int COutStreamCount::write(const void* /*data*/, int count)
{
    if (count < 1) {
        return 0;
    }
    if (limit >= 0) {
        if (position >= limit) {
            return -1;
        }
        if (count > limit - position) {
            // With limit 10 and position 8, a write of 5 counts as 2; the one after it returns -1.
            count = limit - position;
        }
    }
    position += count;
    if (position > length) {
        length = position;
    }
    return count;
}

int COutStreamCount::seek(int offset, int whence)
{
    int target = offset;
    if (whence == 1) {
        target += position;
    } else if (whence == 2) {
        target += length;
    } else if (whence != 0) {
        return 0;
    }
    if (target < 0 || (limit >= 0 && target > limit)) {
        return 0;
    }
    position = target;
    return 1;
}

int COutStreamCount::tell()
{
    return position;
}

int COutStreamDebug::putChar(unsigned char c)
{
    debugBuf[debugBufFilled++] = static_cast<char>(c);
    // A line ends at its line feed or at 256 characters, so the terminator lands at index 256 at
    // most, inside the 272-byte buffer. The text stays there until the next character overwrites
    // it from the start.
    if (c == '\n' || debugBufFilled >= 256) {
        debugBuf[debugBufFilled] = '\0';
        debugBufFilled = 0;
    }
    return 0;
}

int COutStreamDebug::write(const void* data, int count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i) {
        putChar(bytes[i]);
    }
    return count;
}

int COutStreamDebug::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int COutStreamDebug::tell()
{
    return -1;
}

bool seekTarget(int offset, int whence, int position, int size, int& target)
{
    // Summed in 64 bits, so position plus a large offset cannot wrap into the valid range.
    long long wanted = offset;
    if (whence == 1) {
        wanted += position;
    } else if (whence == 2) {
        wanted += size;
    } else if (whence != 0) {
        return false;
    }
    // A target equal to size is allowed: it is the end position, where reads report the end.
    if (wanted < 0 || wanted > size) {
        return false;
    }
    target = static_cast<int>(wanted);
    return true;
}

double atof_local(const char* text)
{
    if (text == nullptr) {
        return 0.0;
    }
    const char* p = text;
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    double value = 0.0;
    while (isDigit(*p)) {
        value = value * 10.0 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        // Digits beyond double precision change nothing, and endless ones would make inf / inf.
        double fraction = 0.0;
        double scale = 1.0;
        for (int digits = 0; isDigit(*p); ++p, ++digits) {
            if (digits < kMaxFractionDigits) {
                fraction = fraction * 10.0 + (*p - '0');
                scale *= 10.0;
            }
        }
        // The digits are gathered as a whole number and divided once, so rounding does not build
        // up per digit: ".25" becomes 25 / 100.
        value += fraction / scale;
    }
    value *= sign;
    if (*p != 'e' && *p != 'E') {
        return value;
    }
    ++p;
    bool negativeExponent = false;
    if (*p == '-') {
        negativeExponent = true;
        ++p;
    }
    // A huge exponent would mean billions of multiplications for a result that is already settled.
    int exponent = 0;
    while (isDigit(*p)) {
        if (exponent < kMaxDecimalExponent) {
            exponent = exponent * 10 + (*p - '0');
        }
        ++p;
    }
    // The loop stops adding digits once the value reaches 400, but can overshoot up to 3999. For
    // "1e9999" it holds 999, is cut to 400, and the power becomes infinite.
    if (exponent > kMaxDecimalExponent) {
        exponent = kMaxDecimalExponent;
    }
    double power = 1.0;
    for (int i = 0; i < exponent; ++i) {
        power *= 10.0;
    }
    // A power past the double range is infinite, and zero times infinity is no number.
    if (value == 0.0) {
        return value;
    }
    // Dividing by an infinite power gives zero, multiplying by it gives infinity.
    return negativeExponent ? value / power : value * power;
}
