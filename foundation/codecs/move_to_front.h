// Move-to-front: each byte is replaced by its place in a table of recently seen bytes, which turns
// the runs of a block-sorted text into runs of small numbers.
#pragma once

#include "foundation/codecs/codec.h"

class CMoveToFront : public CCodec {
public:
    CMoveToFront();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    u8 order[256];
};

class CUnMoveToFront : public CCodec {
public:
    CUnMoveToFront();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    u8 order[256];
};
