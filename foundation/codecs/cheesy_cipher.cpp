#include "foundation/codecs/cheesy_cipher.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"

namespace {

constexpr int kGeneratorMask = 0xFFFFFF;
constexpr int kSeed = 0x5A17C3;
// One more than a multiple of 4, so with the increment of 1 the generator runs through all 2^24
// states before it repeats.
constexpr int kMultiplier = 0x2F1A5;

struct SPermutation {
    u8 forward[256];
    u8 inverse[256];

    SPermutation()
    {
        for (int i = 0; i < 256; ++i) {
            // An odd multiplier and a fixed mask mix the bytes and keep the mapping one to one.
            forward[i] = static_cast<u8>(((i ^ 0xA5) * 167 + 89) & 0xFF);
        }
        for (int i = 0; i < 256; ++i) {
            inverse[forward[i]] = static_cast<u8>(i);
        }
    }
};

const SPermutation& permutation()
{
    static const SPermutation table;
    return table;
}

int advance(int state)
{
    return static_cast<int>((static_cast<u32>(state) * static_cast<u32>(kMultiplier) + 1u) & kGeneratorMask);
}

}  // namespace

CCheesyCipher::CCheesyCipher(int cipherMode) : mode(cipherMode), state(advance(advance(kSeed))) {}

int CCheesyCipher::convertData(CInStream& in, COutStream& out)
{
    const SPermutation& table = permutation();
    for (;;) {
        const int c = in.getChar();
        if (c == -1) {
            return 1;
        }
        if (c < 0) {
            return 0;
        }
        const int next = advance(state);
        int converted = 0;
        if (mode == kScramble) {
            converted = table.forward[(next + c) & 0xFF];
        } else if (mode == kUnscramble) {
            converted = (table.inverse[c] - next) & 0xFF;
        } else {
            GTFO("Invalid mode.");
        }
        const int written = out.putChar(static_cast<unsigned char>(converted));
        if (written != 0) {
            // The byte goes back unconverted and the generator stays where it was.
            return written == -1 && in.ungetChar(c) != 0 ? 2 : 0;
        }
        state = next;
    }
}
