// Codecs turn one byte stream into another: compressors, decompressors, transforms and encodings.
// Every packed entry the engine reads is decoded by a codec made from its compression type.
//
// Result protocol of convertData and end (and everything built on them):
//   1  finished: convertData consumed its whole input (the input reported its end); end wrote
//      everything still pending
//   2  the output is full: nothing was lost; make room and call the same operation again
//   0  error: the input or output failed, or the data is invalid
// convertData may be called again as more input arrives: a stage keeps what it could not use yet
// (or leaves it unread in its input) and goes on where it stopped. When the input has ended for
// good, end is called (again while it returns 2) to flush what the stage still holds.
#pragma once

#include "sdk/types.h"

#include <cstddef>

class CInStream;
class COutStream;

class CCodec {
public:
    virtual ~CCodec() {}
    // Resets the stage to the state of a fresh stream.
    virtual void start() {}
    // Decodes and discards up to count output bytes; the number discarded, -1 on an error.
    virtual int skipData(CInStream& in, int count, bool withEnd);
    // The base copies bytes unchanged.
    virtual int convertData(CInStream& in, COutStream& out);
    virtual int convertContinuousData(CInStream& in, COutStream& out, bool restart);
    virtual int end(COutStream& out);
    // size in: the room of the buffer; out: the room left. 1 when convertData (and end, with
    // withEnd) returned 1, else 0.
    virtual int convertToBuffer(CInStream& in, void* buffer, int& size, int withEnd);
    // size is reduced by the bytes consumed. 1 when convertData returned 1, else 0.
    virtual int convertFromBuffer(const void* data, int& size, COutStream& out);
    // srcSize is left holding the bytes not consumed, dstSize the room not used. Direct buffer
    // decoders return 1 (source used up), 2 (room used up) or 0 (invalid data).
    virtual int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd);
    virtual int convertFileToFile(const char* inName, const char* outName);
    // size is reduced by the bytes written.
    virtual int endToBuffer(void* buffer, int& size);

    // Codec objects live in the stream heap like the streams they serve.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

// Bit packer of the bit-oriented stages. Bits are packed least significant first: the first bit
// written is bit 0 of the first byte.
class CBitStream {
public:
    CBitStream() : pendingCount(0), pendingBits(0) {}

    void reset()
    {
        pendingCount = 0;
        pendingBits = 0;
    }

    // Takes n bits (1 to 32; value has no bits at or above n) and writes every completed byte.
    // 0 taken and written; -2 taken but the output is full (they stay pending); -1 not taken (the
    // output is full and 31 pending bits cannot hold them); -3 output error.
    int put(int n, u32 value, COutStream& out);
    // Writes the whole pending bytes only: 0 done, -1 full, -3 error.
    int putWholeBytes(COutStream& out);
    // The next n bits (1 to 24), first bit in bit 0. When the input ends first the bits gathered
    // stay pending and the input's negative result comes back; a later call continues the value.
    int get(int n, CInStream& in);
    // Puts bits that were taken with get back in front of the pending ones (first taken in bit 0).
    void unget(int n, u32 bits);
    // Hands out the pending bits (fewer than 8 make sense here) and empties the packer.
    u32 takePending()
    {
        const u32 value = pendingBits;
        reset();
        return value;
    }
    // Writes the pending bits, the last byte padded with zero bits: 1 done, 2 full (kept), 0 error.
    int flush(COutStream& out);

    int getPendingCount() const { return pendingCount; }

private:
    int pendingCount;
    u32 pendingBits;
};

// The bits of a source buffer for a direct buffer decoder, first bit lowest, after the bits an
// earlier call left in the decoder's bit stream. A byte taken counts as used; finish gives what is
// left of it back to the bit stream, so a call that stopped inside a byte goes on from its next bit.
class CBufferBits {
public:
    CBufferBits(CBitStream& stream, const void* source, int size)
        : bytes(static_cast<const u8*>(source)), size(size), used(0), wordBits(stream.getPendingCount()),
          word(stream.takePending())
    {
    }

    bool empty() const { return wordBits == 0 && used == size; }

    // The next bit; only when not empty.
    int next()
    {
        if (wordBits == 0) {
            word = bytes[used++];
            wordBits = 8;
        }
        const int bit = static_cast<int>(word & 1u);
        word >>= 1;
        --wordBits;
        return bit;
    }

    // Keeps the unread bits in the bit stream; returns the source bytes used.
    int finish(CBitStream& stream)
    {
        if (wordBits > 0) {
            stream.unget(wordBits, word);
        }
        return used;
    }

private:
    const u8* bytes;
    int size;
    int used;
    int wordBits;
    u32 word;
};

// The next input byte (0-255), left in the input for the stage to take once it has used it. False at
// the end of the input or on an input error, with result set to what convertData returns then
// (1 or 0).
bool peekInput(CInStream& in, int& c, int& result);

enum ECodec {
    kCodecCopy = 0,
    kCodecLZW = 1,
    kCodecRLE = 2,
    kCodecBurrowsWheeler = 3,
    kCodecMoveToFront = 4,
    kCodecAsciiArmor = 5,
    kCodecPipe = 6,
    kCodecCheesyCipher = 7,
    kCodecFibonacci = 8,
    kCodecDBC = 9,
    kCodecHuffman = 10,
    kCodecZlib = 11,
    kCodecCount = 12,
};

// The number stored in archive directories, wrapped-file headers and block headers. Any int read
// from a file converts to it, so getCompressor itself refuses the types it does not know.
enum ECompressionType : int {
    kCompressionNone = 0,
    kCompressionLZW = 1,
    kCompressionRLE = 2,
    kCompressionDBC = 3,
    kCompressionHuffman = 4,
    kCompressionFibonacci = 5,
    kCompressionRLE2 = 6,
    kCompressionRLE4 = 7,
    kCompressionZlib = 8,
    kCompressionBZipHuffman = 9,
    kCompressionBZipLZW = 10,
    kCompressionBZipFibonacci = 11,
    kCompressionTypeCount = 12,
};

extern const char* const kCompressionTypeNames[kCompressionTypeCount];

// encode true makes the encoding direction. Stops fatally when memory runs out or the kind or type
// is unknown.
CCodec* getCodec(ECodec kind, bool encode);
CCodec* getCompressor(ECompressionType type, bool encode);
void releaseCodec(CCodec* codec);

// Names the data being decoded while the scope lasts, for whoever inspects a stop. Hints do not
// nest: an inner scope clears the text of the outer one.
class CCodecGtfoHint {
public:
    explicit CCodecGtfoHint(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~CCodecGtfoHint();

    static char s_source[128];

private:
    CCodecGtfoHint(const CCodecGtfoHint&) = delete;
    CCodecGtfoHint& operator=(const CCodecGtfoHint&) = delete;
};
