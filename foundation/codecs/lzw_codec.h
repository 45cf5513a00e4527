// LZW coding with a growing code width. The dictionary holds up to 8,192 strings and starts over
// when it is full. Codes are written high bit first, each bit a 1-bit put, and skip the bit
// positions where count - 1 has a 0 above the first difference, so small codes stay short.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kLZWCapacity = 8192;
constexpr int kLZWRootBits = 8;

struct SLZWEntry {
    int value;
    int prefix;
    int firstChild;
    int nextSibling;
};

class CLZWDictionary {
public:
    CLZWDictionary();
    ~CLZWDictionary();

    // Allocates the entries when the capacity changed or none exist, then resets.
    void init(int capacity, int rootBits);
    void reset();
    // 0 when added, 1 when the dictionary was full and has been reset (the entry is dropped).
    int add(unsigned int value, int prefix);
    // The child of prefix standing for value; -1 when none.
    int findChild(int prefix, int value) const;

    // Writes the code with the current count: 0, -1 full (nothing taken), -2 taken but the output
    // is full, -3 error.
    int writeCode(CBitStream& bits, int code, COutStream& out) const;
    // Reads a code with the current count: the code, -1 when the input ends inside it (the bits stay
    // for the next call), or the input's error.
    int readCode(CBitStream& bits, CInStream& in) const;

    int getCount() const { return count; }
    int getCodeWidth() const { return codeWidth; }
    const SLZWEntry& getEntry(int code) const { return entries[code]; }

private:
    CLZWDictionary(const CLZWDictionary&) = delete;
    CLZWDictionary& operator=(const CLZWDictionary&) = delete;

    int capacity;
    int rootBits;
    int codeWidth;
    int count;
    SLZWEntry* entries;
};

class CLZWCompress : public CCodec {
public:
    CLZWCompress();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CLZWDictionary dictionary;
    CBitStream bits;
    int requestedCapacity;
    int requestedRootBits;
    int byteMask;
    int firstByte;
    int currentCode;
    int pendingWrite;
    int previousCode;
    int pendingByte;
};

class CLZWDecompress : public CCodec {
public:
    CLZWDecompress();
    ~CLZWDecompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the string of the current code (resuming where the output filled) and grows the
    // dictionary: 1, 2 full, 0 error.
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

private:
    CLZWDecompress(const CLZWDecompress&) = delete;
    CLZWDecompress& operator=(const CLZWDecompress&) = delete;

    // Spells the current code into the string buffer.
    void spellCurrent();
    // The dictionary step after a string was written.
    void finishString();

    CLZWDictionary dictionary;
    CBitStream bits;
    int requestedCapacity;
    int requestedRootBits;
    int previousCode;
    int currentCode;
    // Bytes of the current string already written; -1 when it is not spelled yet.
    int resumeOffset;
    u8* spelled;
    int spelledLength;
};
