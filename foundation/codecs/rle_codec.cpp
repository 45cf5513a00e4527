/*
 * Packs repeated units of unitSize bytes into short packets and unpacks them again. A packet is a
 * header, with the high bit marking a run and the low seven bits holding the unit count minus one,
 * followed by one unit for a run or all units for a literal. The compressor collects units until
 * settle can decide where a packet ends, then pack builds it and sendPacket writes it. The
 * decompressor tracks the output still owed by the current packet in remaining. Both keep their
 * place when the output fills or the input pauses.
 */
#include "foundation/codecs/rle_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

namespace {

constexpr int kRunFlag = 0x80;
// Unit sizes must stay within this, as writeUnit sizes its stack block by it.
constexpr int kMaxUnitSize = 4;
// Internal result of a packet step: the packet is done, go on with the next one.
constexpr int kPacketDone = 3;
constexpr int kLiteralChunk = 512;

}  // namespace

CRLECompress::CRLECompress(int size)
    : unitSize(size), buffer(nullptr), buffered(0), run(false), partial(0), packet(nullptr), packetLength(0), packetSent(0)
{
    // The units, then room for one packet: a header and up to 128 units.
    buffer = static_cast<u8*>(codecMalloc(2 * kRLEMaxUnits * unitSize + 1, __FILE__, __LINE__));
    if (buffer == nullptr) {
        GTFO("Out of memory!");
    }
    packet = buffer + kRLEMaxUnits * unitSize;
}

CRLECompress::~CRLECompress()
{
    codecFree(buffer, __FILE__, __LINE__);
}

void CRLECompress::start()
{
    buffered = 0;
    run = false;
    partial = 0;
    packetLength = 0;
    packetSent = 0;
}

// Moves whole units from the front of the buffer into the packet area, overwriting what is there,
// so the previous packet must be fully sent. Three equal units of one byte give the header 0x82
// and one data byte.
void CRLECompress::pack(int bytes, bool asRun)
{
    const int units = bytes / unitSize;
    const int dataBytes = asRun ? unitSize : bytes;
    packet[0] = static_cast<u8>((asRun ? kRunFlag : 0) | (units - 1));
    memcpy(packet + 1, buffer, static_cast<size_t>(dataBytes));
    packetLength = 1 + dataBytes;
    packetSent = 0;
    buffered -= bytes;
    // Units not packed move to the front together with a partly read unit behind them.
    memmove(buffer, buffer + bytes, static_cast<size_t>(buffered + partial));
}

int CRLECompress::sendPacket(COutStream& out)
{
    while (packetSent < packetLength) {
        const int written = out.write(packet + packetSent, packetLength - packetSent);
        if (written <= 0) {
            return written >= -1 ? 2 : 0;
        }
        packetSent += written;
    }
    packetLength = 0;
    packetSent = 0;
    return 1;
}

// Looks at the last two units to decide whether a packet ends. With one-byte units ABBBC, the
// second B sends A as a literal, the C sends the three Bs as a run, and C stays for later.
// Afterwards fewer than kRLEMaxUnits units are left, so the next unit fits. Running again without
// a new unit changes nothing, which lets convertData repeat it after a full output.
int CRLECompress::settle(COutStream& out)
{
    const int unit = unitSize;
    if (buffered < 2 * unit) {
        return 1;
    }
    const bool equal = memcmp(buffer + buffered - 2 * unit, buffer + buffered - unit, static_cast<size_t>(unit)) == 0;
    // Two units alone settle just the kind of packet being collected.
    if (buffered == 2 * unit) {
        run = equal;
        return 1;
    }
    if (run && !equal) {
        // A run ended: it goes out and the new unit stays.
        pack(buffered - unit, true);
        run = false;
        return sendPacket(out);
    }
    if (!run && equal) {
        // Two equal units end a literal and start a run.
        pack(buffered - 2 * unit, false);
        run = true;
        return sendPacket(out);
    }
    if (buffered == kRLEMaxUnits * unit) {
        pack(buffered, run);
        run = false;
        return sendPacket(out);
    }
    return 1;
}

int CRLECompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // A packet held up by a full output goes first, because settle may build another in the
        // same place.
        const int sent = sendPacket(out);
        if (sent != 1) {
            return sent;
        }
        if (partial == 0) {
            const int settled = settle(out);
            if (settled != 1) {
                return settled;
            }
        }
        // Asks for the missing part of one unit. If the input pauses midway, partial remembers how
        // much has arrived for the next call.
        const int got = in.read(buffer + buffered + partial, unitSize - partial);
        if (got == -1 || got == 0) {
            return 1;
        }
        if (got < 0) {
            return 0;
        }
        partial += got;
        if (partial == unitSize) {
            buffered += unitSize;
            partial = 0;
        }
    }
}

int CRLECompress::end(COutStream& out)
{
    const int sent = sendPacket(out);
    if (sent != 1) {
        return sent;
    }
    // The input ended inside a unit, which no packet can express.
    if (partial != 0) {
        return 0;
    }
    if (buffered > 0) {
        pack(buffered, run);
        run = false;
        // buffered is already 0 here, so after a full output the next call just sends the rest of
        // the packet.
        return sendPacket(out);
    }
    return 1;
}

CRLEDecompress::CRLEDecompress(int size) : unitSize(size), unit(nullptr), remaining(0), run(false), loaded(false)
{
    unit = static_cast<u8*>(codecMalloc(unitSize, __FILE__, __LINE__));
    if (unit == nullptr) {
        GTFO("Out of memory");
    }
}

CRLEDecompress::~CRLEDecompress()
{
    codecFree(unit, __FILE__, __LINE__);
}

void CRLEDecompress::start()
{
    remaining = 0;
    run = false;
    loaded = false;
}

int CRLEDecompress::writeUnit(COutStream& out)
{
    // A run is written from a block of repeated units; remaining tells where in a unit it resumes.
    u8 block[(kRLEMaxUnits + 1) * kMaxUnitSize];
    // With 4-byte units and 10 bytes remaining, 2 bytes of a unit are already out, so offset is 2.
    // Three units are laid out and 10 bytes written from the third byte on.
    const int offset = (unitSize - remaining % unitSize) % unitSize;
    const int count = offset + remaining;
    for (int i = 0; i < count; i += unitSize) {
        memcpy(block + i, unit, static_cast<size_t>(unitSize));
    }
    const int written = out.write(block + offset, remaining);
    if (written < -1) {
        return -1;
    }
    if (written > 0) {
        remaining -= written;
    }
    // Here 0 means the run is done, 2 a full output and -1 an error; the callers translate these
    // into codec results.
    return remaining > 0 ? 2 : 0;
}

namespace {

// Copies literal bytes; what the output does not take goes back to the input.
int copyLiteral(CInStream& in, COutStream& out, int& remaining)
{
    while (remaining > 0) {
        u8 chunk[kLiteralChunk];
        const int wanted = remaining < kLiteralChunk ? remaining : kLiteralChunk;
        const int got = in.read(chunk, wanted);
        if (got == -1 || got == 0) {
            return 1;
        }
        if (got < 0) {
            return 0;
        }
        int written = out.write(chunk, got);
        if (written < -1) {
            return 0;
        }
        if (written == -1) {
            written = 0;
        }
        remaining -= written;
        if (written < got) {
            // If 300 of 512 bytes are taken, the input steps back 212 and remaining drops by 300,
            // so the next call reads on from the right byte. The input must therefore allow a
            // short backward seek.
            return in.seek(written - got, 1) == 1 ? 2 : 0;
        }
    }
    return kPacketDone;
}

}  // namespace

int CRLEDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (remaining == 0) {
            const int header = in.getChar();
            if (header == -1) {
                return 1;
            }
            if (header < 0) {
                return 0;
            }
            // Header 0x82 with 2-byte units means a run of 3 units, 6 bytes of output. Once set,
            // remaining and run stand for the header, so a later call does not read it again.
            remaining = unitSize * ((header & 0x7F) + 1);
            run = (header & kRunFlag) != 0;
            loaded = false;
        }
        if (!run) {
            const int result = copyLiteral(in, out, remaining);
            if (result != kPacketDone) {
                return result;
            }
            continue;
        }
        // The unit is read once per run; loaded keeps a call that resumes after a full output from
        // reading it again.
        if (!loaded) {
            const int got = in.read(unit, unitSize);
            if (got == -1 || got == 0) {
                return 1;
            }
            if (got < 0) {
                return 0;
            }
            if (got < unitSize) {
                // The rest of the unit has not arrived yet.
                return in.seek(-got, 1) == 1 ? 1 : 0;
            }
            loaded = true;
        }
        const int result = writeUnit(out);
        if (result != 0) {
            return result < 0 ? 0 : 2;
        }
    }
}

int CRLEDecompress::end(COutStream& out)
{
    if (remaining == 0) {
        return 1;
    }
    // A literal or a run without its unit was cut short.
    if (!run || !loaded) {
        return 0;
    }
    const int result = writeUnit(out);
    if (result != 0) {
        return result < 0 ? 0 : 2;
    }
    return 1;
}

// Decodes whole packets from memory without touching the state convertData uses. On return srcSize
// is the input left and dstSize the room left.
int CRLEDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    const u8* source = static_cast<const u8*>(src);
    u8* target = static_cast<u8*>(dst);
    int left = srcSize;
    int room = dstSize;
    int result = 1;
    while (left > 0) {
        const int header = source[0];
        const bool isRun = (header & kRunFlag) != 0;
        const int produced = unitSize * ((header & 0x7F) + 1);
        const int dataBytes = isRun ? unitSize : produced;
        if (left < 1 + dataBytes) {
            left = 0;
            break;
        }
        // A packet that does not fit is left unread, header included, so the caller can offer it
        // again with more room.
        if (room < produced) {
            result = 2;
            break;
        }
        if (!isRun) {
            memcpy(target, source + 1, static_cast<size_t>(produced));
        } else if (unitSize == 1) {
            memset(target, source[1], static_cast<size_t>(produced));
        } else {
            // Copy the unit, then keep doubling the copied block.
            memcpy(target, source + 1, static_cast<size_t>(unitSize));
            int done = unitSize;
            while (done < produced) {
                // For 3-byte units and 15 bytes the copied part grows 3, 6, 12, 15. A step never
                // exceeds done, so source and target do not overlap.
                const int step = done < produced - done ? done : produced - done;
                memcpy(target + done, target, static_cast<size_t>(step));
                done += step;
            }
        }
        source += 1 + dataBytes;
        left -= 1 + dataBytes;
        target += produced;
        room -= produced;
    }
    if (room < 0) {
        GTFO("CRLEDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
    }
    srcSize = left;
    dstSize = room;
    return result;
}
