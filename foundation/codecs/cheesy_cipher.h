// A byte scrambler, not a cipher worth the name: each byte is offset by a 24-bit generator and sent
// through a fixed permutation. It keeps casual eyes off data, nothing more.
#pragma once

#include "foundation/codecs/codec.h"

class CCheesyCipher : public CCodec {
public:
    enum EMode {
        kScramble = 0,
        kUnscramble = 1,
    };

    explicit CCheesyCipher(int mode);

    int convertData(CInStream& in, COutStream& out) override;

private:
    int mode;
    int state;
};
