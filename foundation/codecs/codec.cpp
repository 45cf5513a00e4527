/*
 * Supplies the default behaviour of the stages and the factories that make them. The base
 * conversion copies bytes, and the wrappers for buffers, files and skipping run a stage over a
 * temporary stream and report how far it got. The bit packer holds back what a full output or a
 * short input leaves over, so a later call can go on. Codecs are made by getCodec or
 * getCompressor, which stop when allocation fails, and go back through releaseCodec.
 */
#include "foundation/codecs/codec.h"

#include "foundation/codecs/ascii_armor.h"
#include "foundation/codecs/burrows_wheeler.h"
#include "foundation/codecs/cheesy_cipher.h"
#include "foundation/codecs/dbc_codec.h"
#include "foundation/codecs/fibonacci_codec.h"
#include "foundation/codecs/huffman_codec.h"
#include "foundation/codecs/lzw_codec.h"
#include "foundation/codecs/move_to_front.h"
#include "foundation/codecs/pipe_codec.h"
#include "foundation/codecs/rle_codec.h"
#include "foundation/codecs/zlib_codec.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/out_file_stream.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Indexed by ECompressionType, so the order must follow the enum.
const char* const kCompressionTypeNames[kCompressionTypeCount] = {
    "None", "LZW", "RLE", "DBC", "Huffman", "Fibonacci", "RLE2", "RLE4", "zLib", "BZip-Huffman", "BZip-LZW", "BZip-Fibonacci",
};

char CCodecGtfoHint::s_source[128];

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which is what lets checkedCodec test for it.
void* CCodec::operator new(size_t size) noexcept
{
    return codecMalloc(static_cast<int>(size), __FILE__, __LINE__);
}

void CCodec::operator delete(void* block)
{
    codecFree(block, __FILE__, __LINE__);
}

// Runs the real conversion into a counter made for count bytes. A full counter (2) is a normal way
// to stop and still reports its length; only 0 becomes -1.
int CCodec::skipData(CInStream& in, int count, bool withEnd)
{
    COutStreamCount counter(count);
    int result = convertData(in, counter);
    if (result == 1 && withEnd) {
        result = end(counter);
    }
    return result == 0 ? -1 : counter.getLength();
}

int CCodec::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        const int c = in.getChar();
        if (c == -1) {
            return 1;
        }
        if (c < 0) {
            return 0;
        }
        const int written = out.putChar(static_cast<unsigned char>(c));
        // A full output (-1) sends the byte back to the input, so the call after a 2 starts with
        // it. If it cannot go back the result is 0, since the byte would be lost.
        if (written != 0) {
            return written == -1 && in.ungetChar(c) != 0 ? 2 : 0;
        }
    }
}

bool peekInput(CInStream& in, int& c, int& result)
{
    c = in.peek();
    if (c == -1) {
        result = 1;
        return false;
    }
    if (c < 0) {
        result = 0;
        return false;
    }
    return true;
}

int CCodec::convertContinuousData(CInStream& in, COutStream& out, bool /*restart*/)
{
    return convertData(in, out);
}

int CCodec::end(COutStream& /*out*/)
{
    return 1;
}

// Does not call start, so the stage goes on from its present state. A full buffer also returns 0,
// but size is still updated: room for 100 with 30 written leaves 70.
int CCodec::convertToBuffer(CInStream& in, void* buffer, int& size, int withEnd)
{
    COutStreamMemory out(buffer, size);
    int result = convertData(in, out);
    if (result == 1 && withEnd != 0) {
        result = end(out);
    }
    size -= out.tell();
    return result == 1 ? 1 : 0;
}

// end is not called here, so bytes the stage still holds must be fetched with end or endToBuffer.
int CCodec::convertFromBuffer(const void* data, int& size, COutStream& out)
{
    CInStreamMemory in(data, size);
    const int result = convertData(in, out);
    size -= in.tell();
    return result == 1 ? 1 : 0;
}

int CCodec::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd)
{
    CInStreamMemory in(src, srcSize);
    const int result = convertToBuffer(in, dst, dstSize, withEnd);
    srcSize -= in.tell();
    return result;
}

int CCodec::convertFileToFile(const char* inName, const char* outName)
{
    CInStreamFile in(inName, kFileModeBinary);
    COutStreamFile out(outName, "wb");
    if (in.ok() == 0 || out.ok() == 0) {
        return 0;
    }
    start();
    int result = convertData(in, out);
    if (result == 1) {
        result = end(out);
    }
    return result == 1 ? 1 : 0;
}

int CCodec::endToBuffer(void* buffer, int& size)
{
    COutStreamMemory out(buffer, size);
    const int result = end(out);
    size -= out.tell();
    return result == 1 ? 1 : 0;
}

int CBitStream::putWholeBytes(COutStream& out)
{
    while (pendingCount >= 8) {
        const int result = out.putChar(static_cast<unsigned char>(pendingBits & 0xFF));
        if (result != 0) {
            return result == -1 ? -1 : -3;
        }
        // Dropped only once the output has taken them, so a full output loses no bits.
        pendingBits >>= 8;
        pendingCount -= 8;
    }
    return 0;
}

// Whole bytes left by an earlier full output go out first, then value joins above the remaining
// bits. With 3 bits pending (5) and the 6-bit value 51, merged is 5 + 51 * 8 = 413: byte 157 goes
// out and a single bit, 1, stays pending.
int CBitStream::put(int n, u32 value, COutStream& out)
{
    const int wholeBytes = putWholeBytes(out);
    if (wholeBytes == -3) {
        return -3;
    }
    if (wholeBytes == -1) {
        // At least 8 bits pend here. With 20 pending, 11 more are taken and 12 are refused. A
        // refused value must be offered again, a taken one must not.
        if (pendingCount + n > 31) {
            return -1;
        }
        pendingBits |= value << pendingCount;
        pendingCount += n;
        return -2;
    }
    // Fewer than 8 bits pend now, so the merged value fits 39 bits, and once its first byte is
    // out what remains fits the 31-bit store. New bits alone fit the 32 bits of the store.
    const bool merging = pendingCount > 0;
    u64 merged = pendingBits | (static_cast<u64>(value) << pendingCount);
    int total = pendingCount + n;
    bool firstByte = true;
    while (total >= 8) {
        const int result = out.putChar(static_cast<unsigned char>(merged & 0xFF));
        if (result == -1) {
            // Only the local merged has changed so far, so returning here leaves the pending bits
            // as they were. Once a byte is out the rest fits: 7 + 32 - 8 = 31.
            if (firstByte && merging && total > 31) {
                return -1;
            }
            pendingBits = static_cast<u32>(merged);
            pendingCount = total;
            return -2;
        }
        if (result != 0) {
            return -3;
        }
        firstByte = false;
        merged >>= 8;
        total -= 8;
    }
    pendingBits = static_cast<u32>(merged);
    pendingCount = total;
    return 0;
}

// New bytes land above the pending bits. With n at most 24, fewer than 24 bits pend before each
// byte, so at most 31 are held. Taking 3 bits of byte 157 gives 5 and leaves 19 in 5 bits.
int CBitStream::get(int n, CInStream& in)
{
    while (pendingCount < n) {
        const int c = in.getChar();
        if (c < 0) {
            return c;
        }
        pendingBits |= static_cast<u32>(c) << pendingCount;
        pendingCount += 8;
    }
    const u32 value = pendingBits & ((1u << n) - 1u);
    pendingBits >>= n;
    pendingCount -= n;
    return static_cast<int>(value);
}

// Undoes get: putting the 3 bits of 5 before the 5 bits of 19 gives 19 * 8 + 5 = 157. n must be
// below 32 and the total must fit the 32-bit store.
void CBitStream::unget(int n, u32 bits)
{
    pendingBits = (pendingBits << n) | bits;
    pendingCount += n;
}

int CBitStream::flush(COutStream& out)
{
    while (pendingCount > 0) {
        const int result = out.putChar(static_cast<unsigned char>(pendingBits & 0xFF));
        if (result != 0) {
            return result == -1 ? 2 : 0;
        }
        pendingBits >>= 8;
        // The last byte may hold fewer than 8 bits: for 11 pending bits the count goes 11, 3, 0
        // and two bytes are written.
        pendingCount = pendingCount > 8 ? pendingCount - 8 : 0;
    }
    pendingBits = 0;
    return 1;
}

CCodecGtfoHint::CCodecGtfoHint(const char* format, ...)
{
    memset(s_source, 0, sizeof s_source);
    va_list args;
    va_start(args, format);
    vsnprintf(s_source, sizeof s_source, format, args);
    va_end(args);
}

CCodecGtfoHint::~CCodecGtfoHint()
{
    memset(s_source, 0, sizeof s_source);
}

namespace {

CCodec* checkedCodec(CCodec* codec, const char* message)
{
    if (codec == nullptr) {
        GTFO_FROM("codec", "%s", message);
    }
    return codec;
}

CCodec* checked(CCodec* codec)
{
    return checkedCodec(codec, "Out of memory allocating codec");
}

}  // namespace

// encode makes no difference for the copy and pipe kinds. The pipe comes back without stages;
// makeChain sets them.
CCodec* getCodec(ECodec kind, bool encode)
{
    switch (kind) {
    case kCodecCopy:
        return checked(new CCodec);
    case kCodecLZW:
        return encode ? checked(new CLZWCompress) : checked(new CLZWDecompress);
    case kCodecRLE:
        return encode ? checked(new CRLECompress(1)) : checked(new CRLEDecompress(1));
    case kCodecBurrowsWheeler:
        return encode ? checked(new CBurrowsWheeler) : checked(new CUnBurrowsWheeler);
    case kCodecMoveToFront:
        return encode ? checked(new CMoveToFront) : checked(new CUnMoveToFront);
    case kCodecAsciiArmor:
        return encode ? checked(new CAsciiArmor) : checked(new CAsciiUnarmor);
    case kCodecPipe:
        return checked(new CPipeCodec);
    case kCodecCheesyCipher:
        return checkedCodec(new CCheesyCipher(encode ? CCheesyCipher::kScramble : CCheesyCipher::kUnscramble),
                            "Out of memory allocating cheesy cipher");
    case kCodecFibonacci:
        return encode ? checked(new CFiboCompress) : checked(new CFiboDecompress);
    case kCodecDBC:
        return encode ? checked(new CDBCCompress(kDBCBlockSize)) : checked(new CDBCDecompress);
    case kCodecHuffman:
        return encode ? checked(new CHuffmanCompress) : checked(new CHuffmanDecompress);
    case kCodecZlib:
        return encode ? checked(new CzLibCompress) : checked(new CzLibDecompress);
    default:
        break;
    }
    GTFO_FROM("codec", "Invalid codec type specified for getCodec");
}

namespace {

// The block-sorting chains in encoding order; a decoder runs the inverse stages backwards.
const ECodec kBZipHuffmanChain[] = {kCodecRLE, kCodecBurrowsWheeler, kCodecMoveToFront, kCodecRLE, kCodecHuffman};
const ECodec kBZipLZWChain[] = {kCodecBurrowsWheeler, kCodecMoveToFront, kCodecLZW};
const ECodec kBZipFibonacciChain[] = {kCodecRLE, kCodecBurrowsWheeler, kCodecMoveToFront, kCodecRLE, kCodecFibonacci};

// Handles chains of 3 or 5 only, as any other count is read as 5 entries. Decoding the LZW chain
// passes entries 2, 1, 0, so LZW is undone first and the block sort last.
CCodec* makeChain(const ECodec* chain, int count, bool encode)
{
    CPipeCodec* pipe = static_cast<CPipeCodec*>(getCodec(kCodecPipe, encode));
    const int flag = encode ? 1 : 0;
    if (count == 3) {
        if (encode) {
            pipe->setCodecs(3, chain[0], flag, chain[1], flag, chain[2], flag);
        } else {
            pipe->setCodecs(3, chain[2], flag, chain[1], flag, chain[0], flag);
        }
    } else if (encode) {
        pipe->setCodecs(5, chain[0], flag, chain[1], flag, chain[2], flag, chain[3], flag, chain[4], flag);
    } else {
        pipe->setCodecs(5, chain[4], flag, chain[3], flag, chain[2], flag, chain[1], flag, chain[0], flag);
    }
    return pipe;
}

}  // namespace

CCodec* getCompressor(ECompressionType type, bool encode)
{
    switch (type) {
    case kCompressionNone:
        return getCodec(kCodecCopy, encode);
    case kCompressionLZW:
        return getCodec(kCodecLZW, encode);
    case kCompressionRLE:
        return getCodec(kCodecRLE, encode);
    case kCompressionDBC:
        return getCodec(kCodecDBC, encode);
    case kCompressionHuffman:
        return getCodec(kCodecHuffman, encode);
    case kCompressionFibonacci:
        return getCodec(kCodecFibonacci, encode);
    // getCodec makes run-length codecs with unit 1 only, so units 2 and 4 are built here.
    case kCompressionRLE2:
    case kCompressionRLE4: {
        const int unit = type == kCompressionRLE2 ? 2 : 4;
        CCodec* codec = encode ? static_cast<CCodec*>(new CRLECompress(unit)) : new CRLEDecompress(unit);
        return checkedCodec(codec, "Out of codec memory");
    }
    case kCompressionZlib:
        return getCodec(kCodecZlib, encode);
    case kCompressionBZipHuffman:
        return makeChain(kBZipHuffmanChain, 5, encode);
    case kCompressionBZipLZW:
        return makeChain(kBZipLZWChain, 3, encode);
    case kCompressionBZipFibonacci:
        return makeChain(kBZipFibonacciChain, 5, encode);
    default:
        break;
    }
    GTFO_FROM("codec", "Invalid compression type specified for getCompressor");
}

// The virtual destructor runs the stage's own clean-up and the memory goes to CCodec's operator
// delete. Deleting null does nothing, so owners may pass an empty slot.
void releaseCodec(CCodec* codec)
{
    delete codec;
}
