// Fibonacci coding of bytes: the byte b is coded as b + 1 in the Zeckendorf representation over
// 1, 2, 3, 5, ... 233, lowest number first, closed by an extra 1 bit. Small bytes get short codes.
#pragma once

#include "foundation/codecs/codec.h"

class CFiboCompress : public CCodec {
public:
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

class CFiboDecompress : public CCodec {
public:
    CFiboDecompress();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

private:
    // Writes the byte of a finished code: 1 (also when no code is finished), 2 full, 0 error.
    int completeCode(COutStream& out);

    CBitStream bits;
    u32 codeBits;
    int codeCount;
};

// The code of byte b: its bits, first bit in bit 0, and its length (2 to 13).
void getFibonacciCode(int b, u32& code, int& length);
