// Six bits per printable character, so binary data survives text channels. The decoder reads 'I'
// and 'l' as '1' and 'O' as '0' and skips anything else outside the alphabet (spaces, line breaks).
#pragma once

#include "foundation/codecs/codec.h"

extern const char kAsciiArmorAlphabet[65];

class CAsciiArmor : public CCodec {
public:
    CAsciiArmor();

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    // Writes the waiting character: true when written (or none), false with result set.
    bool writePending(COutStream& out, int& result);

    CBitStream bits;
    // A character the output refused, written first next time; -1 when none.
    int pendingChar;
};

class CAsciiUnarmor : public CCodec {
public:
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};
