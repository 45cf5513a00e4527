/*
 * Converts bytes to six-bit characters and back, with a bit stream carrying the bits that do not
 * yet fill a group. Both directions return 1 when the input is used up, 2 when the output takes no
 * more and 0 on failure. After a 2 the same call can be repeated, because the unwritten state is
 * kept. end() must follow the last convertData() to flush or drop the leftover bits.
 */
#include "foundation/codecs/ascii_armor.h"

#include "foundation/streams/stream.h"

// The characters stand in ascending ASCII order, which the binary search in armorValue() relies
// on; a character's index is its six-bit value.
const char kAsciiArmorAlphabet[65] = "!()*+0123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

namespace {

constexpr int kBitsPerCharacter = 6;

// The value of an armour character; -1 for characters that are skipped.
int armorValue(int c)
{
    // The look-alikes are absent from the alphabet, so they are mapped before the search: 'I'
    // becomes '1' and yields 6.
    if (c == 'I' || c == 'l') {
        c = '1';
    } else if (c == 'O') {
        c = '0';
    }
    int low = 0;
    int high = 63;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int probe = static_cast<unsigned char>(kAsciiArmorAlphabet[middle]);
        if (probe == c) {
            return middle;
        }
        if (probe < c) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return -1;
}

}  // namespace

CAsciiArmor::CAsciiArmor() : pendingChar(-1) {}

void CAsciiArmor::start()
{
    bits.reset();
    pendingChar = -1;
}

bool CAsciiArmor::writePending(COutStream& out, int& result)
{
    if (pendingChar < 0) {
        return true;
    }
    const int written = out.putChar(static_cast<unsigned char>(pendingChar));
    if (written != 0) {
        result = written == -1 ? 2 : 0;
        return false;
    }
    pendingChar = -1;
    return true;
}

int CAsciiArmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // The waiting character goes out before new bits are taken, so a refused one is neither
        // lost nor overtaken.
        int result = 1;
        if (!writePending(out, result)) {
            return result;
        }
        const int value = bits.get(kBitsPerCharacter, in);
        if (value == -1) {
            return 1;
        }
        if (value < 0) {
            return 0;
        }
        pendingChar = kAsciiArmorAlphabet[value];
    }
}

int CAsciiArmor::end(COutStream& out)
{
    int result = 1;
    if (!writePending(out, result)) {
        return result;
    }
    // One input byte gives one full group and 2 leftover bits, hence two characters.
    if (bits.getPendingCount() > 0) {
        // The missing high bits of the last group are zero.
        pendingChar = kAsciiArmorAlphabet[bits.takePending()];
        if (!writePending(out, result)) {
            return result;
        }
    }
    return 1;
}

void CAsciiUnarmor::start()
{
    bits.reset();
}

int CAsciiUnarmor::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = 0;
        int result = 0;
        if (!peekInput(in, c, result)) {
            return result;
        }
        const int value = armorValue(c);
        if (value >= 0) {
            // The character is only peeked until the bit stream answers: on -1 it stays in the
            // input to be offered again, on -2 it is consumed first so its bits are not added
            // twice.
            const int put = bits.put(kBitsPerCharacter, static_cast<u32>(value), out);
            if (put == -1) {
                return 2;
            }
            if (put == -3) {
                return 0;
            }
            in.getChar();
            if (put == -2) {
                return 2;
            }
        } else {
            in.getChar();
        }
    }
}

int CAsciiUnarmor::end(COutStream& out)
{
    // Two characters carry 12 bits: one whole byte, and 4 bits of padding that the reset drops.
    const int written = bits.putWholeBytes(out);
    if (written != 0) {
        return written == -1 ? 2 : 0;
    }
    // Fewer than 8 leftover bits are only the padding of the last character.
    bits.reset();
    return 1;
}
