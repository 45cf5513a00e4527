// The best-of block codec ("DBC"): its input is cut into blocks of 8,192 bytes and each block is
// packed with every plain compression type; the smallest result is kept, so each block of a file
// may use a different method. Each block is stored behind a 12-byte header of three little-endian
// ints: its compression type, its packed size p and its unpacked size u (u is at least p).
#pragma once

#include "foundation/codecs/codec.h"
#include "foundation/streams/memory_stream.h"

constexpr int kDBCBlockSize = 8192;
constexpr int kDBCHeaderSize = 12;
// Candidates are the compression types 0 to 8; the best-of type itself is not one of them.
constexpr int kDBCCandidateCount = 9;

class CDBCCompress : public CCodec {
public:
    explicit CDBCCompress(int blockSize);
    ~CDBCCompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes what is left of the chosen block: 1, 2 full, 0 error.
    int end(COutStream& out) override;

private:
    CDBCCompress(const CDBCCompress&) = delete;
    CDBCCompress& operator=(const CDBCCompress&) = delete;

    // Packs the block with every candidate and leaves the smallest result in the result view.
    void chooseBest(int count);

    int blockSize;
    CInStreamMemory blockView;
    u8* block;
    CCodec* candidates[kDBCCandidateCount];
    COutStreamMemory candidateOutputs[kDBCCandidateCount];
    u8* candidateBuffers[kDBCCandidateCount];
    CInStreamMemory resultView;
};

class CDBCDecompress : public CCodec {
public:
    CDBCDecompress();
    ~CDBCDecompress() override;

    void start() override;
    // Whole blocks that end before the target are stepped over by seeking the input.
    int skipData(CInStream& in, int count, bool withEnd) override;
    int convertData(CInStream& in, COutStream& out) override;
    // 0 when the input ended inside a block or its header.
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

    // 2 valid header, 1 no complete header yet (the bytes taken go back), 0 invalid.
    int readBlockHeader(CInStream& in, int& type, int& packed, int& unpacked);

private:
    CDBCDecompress(const CDBCDecompress&) = delete;
    CDBCDecompress& operator=(const CDBCDecompress&) = delete;

    // Decodes exactly unpacked bytes of a block; false for a block that does not decode to its size.
    bool decodeBlock(int type, const u8* packed, int packedSize, u8* target, int unpacked);
    CCodec* decoderFor(int type);

    u8* buffer;
    int capacity;
    int blockType;
    int pendingOutput;
    int packedToRead;
    int packedRead;
    int skipTarget;
    // A block whose header was read and whose packed bytes are coming in.
    bool reading;
    // The input ended with part of a header, which was given back.
    bool headerCut;
    int unpackedSize;
    // Where the pending output starts: the packed buffer for stored blocks, else the decoded one.
    const u8* output;
    int drainOffset;
    u8* decoded;
    int decodedCapacity;
    // Kept while consecutive blocks use the same type.
    CCodec* decoder;
    int decoderType;
};
