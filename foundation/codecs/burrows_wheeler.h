// Burrows-Wheeler block transform over blocks of up to 2,048 bytes. Each block is stored as its
// length plus one (4 bytes, most significant first), for every row of its sorted suffixes the byte
// before that suffix ('?' for the whole block), then the row of the suffix starting at 1 and the
// row of the whole block (4 bytes each, most significant first). Suffixes sort by their bytes; a
// suffix sorts before its own prefixes, so the empty suffix comes last.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kBurrowsWheelerBlockSize = 2048;

class CBurrowsWheeler : public CCodec {
public:
    CBurrowsWheeler();
    ~CBurrowsWheeler() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the held block: 1, 2 full (goes on where it stopped), 0 error.
    int end(COutStream& out) override;

private:
    CBurrowsWheeler(const CBurrowsWheeler&) = delete;
    CBurrowsWheeler& operator=(const CBurrowsWheeler&) = delete;

    void transformBlock();

    int blockSize;
    int count;
    u8* data;
    int* suffixes;
    // Bytes of the stored block already written.
    int position;
    int firstRow;
    int sentinelRow;
    // The whole stored block, so it drains into outputs of any size.
    u8* stored;
    int storedSize;
    int* ranks;
    int* scratch;
};

class CUnBurrowsWheeler : public CCodec {
public:
    CUnBurrowsWheeler();
    ~CUnBurrowsWheeler() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CUnBurrowsWheeler(const CUnBurrowsWheeler&) = delete;
    CUnBurrowsWheeler& operator=(const CUnBurrowsWheeler&) = delete;

    // Reads what is missing of the block: 1 complete, 3 more input needed, 0 error.
    int gather(CInStream& in);
    bool invert();

    int blockSize;
    int storedLength;
    // Bytes of the block read so far, the 12 bytes of its integers included.
    int got;
    u8* data;
    int* successors;
    int counts[257];
    int starts[257];
    int written;
    int currentRow;
    int sentinelRow;
    u8 words[12];
    u8* decoded;
};

// The rows of the sorted suffix table of data[0, count): suffixes[r] is the start of the suffix in
// row r (count + 1 rows). ranks holds count + 1 ints, scratch getSuffixSortScratch (count) ints.
// Prefix doubling with counting sorts, so a repetitive block costs no more than O(n log n).
void sortBlockSuffixes(const u8* data, int count, int* suffixes, int* ranks, int* scratch);
int getSuffixSortScratch(int count);
