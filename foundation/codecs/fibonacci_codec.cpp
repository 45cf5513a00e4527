#include "foundation/codecs/fibonacci_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

namespace {

constexpr int kFibonacciCount = 12;
const int kFibonacci[kFibonacciCount] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
// No byte value needs more digits than this, plus the closing bit.
constexpr int kMaxCodeLength = kFibonacciCount + 1;

bool isFinished(u32 codeBits, int codeCount)
{
    return codeCount >= 2 && (codeBits & 3u) == 3u;
}

// The value of a finished code whose newest bit is lowest; 0 when invalid.
int codeValue(u32 codeBits, int codeCount)
{
    // A code may close one digit past the longest byte code; it has no table entry for that digit.
    if (codeCount > kMaxCodeLength) {
        return 0;
    }
    int value = 0;
    // Bit codeCount - 1 is the first bit read (F0); bit 0 is the closing 1.
    for (int i = 0; i < codeCount - 1; ++i) {
        if ((codeBits >> (codeCount - 1 - i)) & 1u) {
            value += kFibonacci[i];
        }
    }
    return value;
}

}  // namespace

void getFibonacciCode(int b, u32& code, int& length)
{
    int rest = b + 1;
    code = 0;
    int highest = -1;
    for (int i = kFibonacciCount - 1; i >= 0; --i) {
        if (kFibonacci[i] <= rest) {
            rest -= kFibonacci[i];
            code |= 1u << i;
            if (highest < 0) {
                highest = i;
            }
            --i;
        }
    }
    code |= 1u << (highest + 1);
    length = highest + 2;
}

void CFiboCompress::start()
{
    bits.reset();
}

int CFiboCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = 0;
        int result = 0;
        if (!peekInput(in, c, result)) {
            return result;
        }
        u32 code = 0;
        int length = 0;
        getFibonacciCode(c, code, length);
        const int put = bits.put(length, code, out);
        if (put == -1) {
            return 2;
        }
        if (put == -3) {
            return 0;
        }
        if (in.getChar() != c) {
            GTFO("Hell froze - peek and getChar returned different values");
        }
        if (put == -2) {
            return 2;
        }
    }
}

int CFiboCompress::end(COutStream& out)
{
    return bits.flush(out);
}

CFiboDecompress::CFiboDecompress() : codeBits(0), codeCount(0) {}

void CFiboDecompress::start()
{
    bits.reset();
    codeBits = 0;
    codeCount = 0;
}

int CFiboDecompress::completeCode(COutStream& out)
{
    if (!isFinished(codeBits, codeCount)) {
        // Codes never grow longer than the longest byte code; this is not Fibonacci data.
        return codeCount > kMaxCodeLength ? 0 : 1;
    }
    const int value = codeValue(codeBits, codeCount);
    if (value == 0 || value > 256) {
        return 0;
    }
    const int written = out.putChar(static_cast<unsigned char>(value - 1));
    if (written != 0) {
        return written == -1 ? 2 : 0;
    }
    codeBits = 0;
    codeCount = 0;
    return 1;
}

int CFiboDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        const int completed = completeCode(out);
        if (completed != 1) {
            return completed;
        }
        const int bit = bits.get(1, in);
        if (bit == -1) {
            return 1;
        }
        if (bit < 0) {
            return 0;
        }
        codeBits = (codeBits << 1) | static_cast<u32>(bit);
        ++codeCount;
    }
}

int CFiboDecompress::end(COutStream& out)
{
    return completeCode(out);
}

int CFiboDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    u8* target = static_cast<u8*>(dst);
    int room = dstSize;
    int result = 1;
    CBufferBits in(bits, src, srcSize);
    while (!in.empty()) {
        // Room is looked at before every bit, so a call after a full one goes on where this one stopped.
        if (room <= 0) {
            result = 2;
            break;
        }
        codeBits = (codeBits << 1) | static_cast<u32>(in.next());
        ++codeCount;
        if (!isFinished(codeBits, codeCount)) {
            if (codeCount > kMaxCodeLength) {
                result = 0;
                break;
            }
            continue;
        }
        const int value = codeValue(codeBits, codeCount);
        if (value == 0 || value > 256) {
            result = 0;
            break;
        }
        *target++ = static_cast<u8>(value - 1);
        --room;
        codeBits = 0;
        codeCount = 0;
    }
    const int used = in.finish(bits);
    if (room < 0) {
        GTFO("CFiboDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
    }
    srcSize -= used;
    dstSize = room;
    return result;
}
