/*
 * Compresses and decompresses with a dictionary whose entries are an older entry plus one byte.
 * Both directions add an entry after each code from the second on, built from the previous string
 * and the first byte of the current one, and both start over at the same count. That lockstep
 * matters because the bit layout of a code depends on count. The compressor extends a match byte
 * by byte and writes its code on a mismatch; the decompressor reads a code, spells it, writes it
 * and then updates its dictionary. start must run before any conversion, since it allocates the
 * entries.
 */
#include "foundation/codecs/lzw_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

CLZWDictionary::CLZWDictionary() : capacity(0), rootBits(0), codeWidth(0), count(0), entries(nullptr) {}

CLZWDictionary::~CLZWDictionary()
{
    codecFree(entries, __FILE__, __LINE__);
}

// Keeps the allocation when the capacity is unchanged, so restarting a codec costs a reset and no
// new memory.
void CLZWDictionary::init(int newCapacity, int newRootBits)
{
    if (entries == nullptr || newCapacity != capacity) {
        codecFree(entries, __FILE__, __LINE__);
        entries = static_cast<SLZWEntry*>(codecMalloc(newCapacity * static_cast<int>(sizeof(SLZWEntry)), __FILE__, __LINE__));
        if (entries == nullptr) {
            GTFO("CLZWDictionary::init - out of memory");
        }
        capacity = newCapacity;
    }
    rootBits = newRootBits;
    reset();
}

// Leaves just the roots, one for each single value. Entries from count upwards keep stale
// contents, but nothing links to them once the roots have no children.
void CLZWDictionary::reset()
{
    count = 1 << rootBits;
    for (int i = 0; i < count; ++i) {
        entries[i].value = i;
        entries[i].prefix = -1;
        entries[i].firstChild = -1;
        entries[i].nextSibling = -1;
    }
    codeWidth = rootBits;
}

int CLZWDictionary::add(unsigned int value, int prefix)
{
    if (count >= capacity) {
        reset();
        return 1;
    }
    // codeWidth is the number of bits in the highest code, count - 1. At count 256 the new entry
    // gets code 256, the first to need 9 bits, so the width grows from 8 to 9.
    if ((count & (count - 1)) == 0) {
        ++codeWidth;
    }
    SLZWEntry& entry = entries[count];
    entry.value = static_cast<int>(value);
    entry.prefix = prefix;
    entry.firstChild = -1;
    // The new entry becomes the head of its prefix's child list, so findChild meets the latest
    // children first.
    entry.nextSibling = entries[prefix].firstChild;
    entries[prefix].firstChild = count;
    ++count;
    return 0;
}

int CLZWDictionary::findChild(int prefix, int value) const
{
    for (int child = entries[prefix].firstChild; child >= 0; child = entries[child].nextSibling) {
        if (entries[child].value == value) {
            return child;
        }
    }
    return -1;
}

// Needs code to be at most count - 1, because the bits at skipped positions are taken to be 0.
// With count 261 the last code is 100000100 in binary. Code 258, 100000010, shares the top 1,
// skips five positions, puts a 0 at the first difference and then its low bits 1 and 0: four bits
// instead of nine. Code 260 takes two bits, code 5 all nine.
int CLZWDictionary::writeCode(CBitStream& bits, int code, COutStream& out) const
{
    const int whole = bits.putWholeBytes(out);
    if (whole != 0) {
        return whole;
    }
    // The bits in writing order, the first in bit 0: the 1 bits of count - 1 that the code shares,
    // then at the first difference a 0 and every lower bit of the code.
    const int last = count - 1;
    u32 sequence = 0;
    int length = 0;
    for (int position = codeWidth - 1; position >= 0; --position) {
        if (((last >> position) & 1) == 0) {
            continue;
        }
        if ((code >> position) & 1) {
            sequence |= 1u << length++;
            continue;
        }
        ++length;
        for (int low = position - 1; low >= 0; --low) {
            sequence |= static_cast<u32>((code >> low) & 1) << length++;
        }
        break;
    }
    // Fewer than 8 bits pend after the whole bytes went out, so the code is always taken.
    return bits.put(length, sequence, out);
}

// Mirrors writeCode. With count 261 the bits 1, 0, 1, 0 set 256, skip five positions, switch to
// low bits at the 0 and add 2, giving 258. The result cannot exceed count - 1, as it follows the
// last code's bits until a 0 makes it smaller.
int CLZWDictionary::readCode(CBitStream& bits, CInStream& in) const
{
    const int last = count - 1;
    int code = 0;
    u32 taken = 0;
    int takenCount = 0;
    bool lowBits = false;
    for (int position = codeWidth - 1; position >= 0; --position) {
        if (!lowBits && ((last >> position) & 1) == 0) {
            continue;
        }
        const int bit = bits.get(1, in);
        if (bit < 0) {
            // The code is read again from its start when more input comes.
            bits.unget(takenCount, taken);
            return bit;
        }
        taken |= static_cast<u32>(bit) << takenCount++;
        code |= bit << position;
        if (!lowBits && bit == 0) {
            lowBits = true;
        }
    }
    return code;
}

CLZWCompress::CLZWCompress()
    : requestedCapacity(kLZWCapacity),
      requestedRootBits(kLZWRootBits),
      byteMask(255),
      firstByte(0),
      currentCode(-1),
      pendingWrite(-1),
      previousCode(-1),
      pendingByte(0)
{
}

void CLZWCompress::start()
{
    dictionary.init(requestedCapacity, requestedRootBits);
    bits.reset();
    byteMask = (1 << requestedRootBits) - 1;
    firstByte = 0;
    currentCode = -1;
    pendingWrite = -1;
    previousCode = -1;
    pendingByte = 0;
}

// Input ABABA gives the codes 65, 66, 256, 65: writing 66 adds AB as 256, the next A and B match
// it, and writing 256 adds BA as 257. A mismatched byte waits in pendingByte while its code is
// unwritten, so a full output can be retried without reading that byte again.
int CLZWCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (pendingWrite >= 0) {
            const int written = dictionary.writeCode(bits, currentCode, out);
            if (written == -1) {
                return 2;
            }
            if (written <= -3) {
                return 0;
            }
            // The entry for this string is added only now, so the decoder knows every code it reads.
            if (previousCode >= 0 && dictionary.add(static_cast<unsigned int>(firstByte), previousCode) == 1) {
                previousCode = -1;
            } else {
                previousCode = currentCode;
            }
            currentCode = pendingByte;
            firstByte = pendingByte;
            pendingWrite = -1;
            // The code has been taken, so the state moves on before reporting a full output;
            // returning earlier would write the code twice.
            if (written == -2) {
                return 2;
            }
        }
        const int c = in.getChar();
        if (c == -1) {
            return 1;
        }
        if (c < 0) {
            return 0;
        }
        if (currentCode < 0) {
            currentCode = c & byteMask;
            firstByte = c;
            continue;
        }
        const int child = dictionary.findChild(currentCode, c);
        if (child >= 0) {
            currentCode = child;
        } else {
            pendingWrite = 1;
            pendingByte = c;
        }
    }
}

// Expects convertData to have returned 1, when no mismatched byte is waiting. currentCode is
// cleared once its code is taken, so a repeated call just flushes the remaining bits.
int CLZWCompress::end(COutStream& out)
{
    if (currentCode >= 0) {
        const int written = dictionary.writeCode(bits, currentCode, out);
        if (written == -1) {
            return 2;
        }
        if (written <= -3) {
            return 0;
        }
        currentCode = -1;
        if (written == -2) {
            return 2;
        }
    }
    return bits.flush(out);
}

CLZWDecompress::CLZWDecompress()
    : requestedCapacity(kLZWCapacity),
      requestedRootBits(kLZWRootBits),
      previousCode(-1),
      currentCode(-1),
      resumeOffset(-1),
      spelled(nullptr),
      spelledLength(0)
{
    // One byte per entry is enough, as a string has one byte for each entry in its chain.
    spelled = static_cast<u8*>(codecMalloc(requestedCapacity, __FILE__, __LINE__));
    if (spelled == nullptr) {
        GTFO("Out of memory");
    }
}

CLZWDecompress::~CLZWDecompress()
{
    codecFree(spelled, __FILE__, __LINE__);
}

void CLZWDecompress::start()
{
    dictionary.init(requestedCapacity, requestedRootBits);
    bits.reset();
    previousCode = -1;
    currentCode = -1;
    resumeOffset = -1;
    spelledLength = 0;
}

void CLZWDecompress::spellCurrent()
{
    // Every entry extends an older one, so the chain ends at a root within capacity steps.
    int length = 0;
    for (int code = currentCode; code >= 0; code = dictionary.getEntry(code).prefix) {
        ++length;
    }
    // The chain runs from the last byte to the first, so the string is filled from its end. Code
    // 256 for AB has length 2: B goes to index 1, then A to index 0.
    int at = length;
    for (int code = currentCode; code >= 0; code = dictionary.getEntry(code).prefix) {
        spelled[--at] = static_cast<u8>(dictionary.getEntry(code).value);
    }
    spelledLength = length;
    resumeOffset = 0;
}

// spelled[0] is the byte the compressor passes as firstByte. This must wait until the whole string
// is out and run before the next readCode, which depends on the new count.
void CLZWDecompress::finishString()
{
    if (previousCode >= 0 && dictionary.add(spelled[0], previousCode) == 1) {
        previousCode = -1;
    } else {
        previousCode = currentCode;
    }
    currentCode = -1;
    resumeOffset = -1;
}

int CLZWDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (currentCode < 0) {
            const int code = dictionary.readCode(bits, in);
            if (code == -1) {
                return 1;
            }
            if (code < 0) {
                return 0;
            }
            currentCode = code;
            resumeOffset = -1;
        }
        // end doubles as the writing step. On a full output currentCode stays set, so the next
        // call resumes the string before reading another code.
        const int written = end(out);
        if (written != 1) {
            return written;
        }
    }
}

int CLZWDecompress::end(COutStream& out)
{
    if (currentCode < 0) {
        return 1;
    }
    if (resumeOffset < 0) {
        spellCurrent();
    }
    while (resumeOffset < spelledLength) {
        const int written = out.write(spelled + resumeOffset, spelledLength - resumeOffset);
        if (written <= 0) {
            return written >= -1 ? 2 : 0;
        }
        resumeOffset += written;
    }
    finishString();
    return 1;
}

// Shares its state with convertData, so a string cut here continues in the next call. On return
// srcSize holds the input bytes not read and dstSize the room not used.
int CLZWDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    CInStreamMemory in(src, srcSize);
    u8* target = static_cast<u8*>(dst);
    int room = dstSize;
    int result = 1;
    for (;;) {
        if (currentCode < 0) {
            const int code = dictionary.readCode(bits, in);
            if (code < 0) {
                break;
            }
            currentCode = code;
            resumeOffset = -1;
        }
        if (resumeOffset < 0) {
            spellCurrent();
        }
        const int length = spelledLength - resumeOffset;
        if (length > room) {
            // The string is cut at the room.
            memcpy(target, spelled + resumeOffset, static_cast<size_t>(room));
            resumeOffset += room;
            room = 0;
            result = 2;
            break;
        }
        memcpy(target, spelled + resumeOffset, static_cast<size_t>(length));
        target += length;
        room -= length;
        finishString();
    }
    if (room < 0) {
        GTFO("CLZWDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
    }
    srcSize -= in.tell();
    dstSize = room;
    return result;
}
