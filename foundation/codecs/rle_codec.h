// Run-length packets over units of 1, 2 or 4 bytes. A header byte holds bit 7 for a run and the
// unit count minus 1 in bits 0 to 6; a run carries its unit once, a literal all of its units.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kRLEMaxUnits = 128;

class CRLECompress : public CCodec {
public:
    explicit CRLECompress(int unitSize);
    ~CRLECompress() override;

    void start() override;
    // A unit split across calls is kept until its last byte comes.
    int convertData(CInStream& in, COutStream& out) override;
    // 0 when the input ended inside a unit: its length must be a multiple of the unit.
    int end(COutStream& out) override;

private:
    CRLECompress(const CRLECompress&) = delete;
    CRLECompress& operator=(const CRLECompress&) = delete;

    // Makes a packet of the first bytes of the buffer and removes them from it.
    void pack(int bytes, bool asRun);
    // Writes what is left of the packet: 1 done, 2 full, 0 error.
    int sendPacket(COutStream& out);
    // Looks at the buffered units before the next one is read; packs what is complete.
    int settle(COutStream& out);

    int unitSize;
    u8* buffer;
    int buffered;
    bool run;
    // Bytes of a unit not yet complete, kept behind the buffered units.
    int partial;
    // The packet being written; it drains into outputs of any size.
    u8* packet;
    int packetLength;
    int packetSent;
};

class CRLEDecompress : public CCodec {
public:
    explicit CRLEDecompress(int unitSize);
    ~CRLEDecompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

private:
    CRLEDecompress(const CRLEDecompress&) = delete;
    CRLEDecompress& operator=(const CRLEDecompress&) = delete;

    // Writes the loaded unit whole: 0 written, 2 full, -1 error.
    int writeUnit(COutStream& out);

    int unitSize;
    u8* unit;
    int remaining;
    bool run;
    bool loaded;
};
