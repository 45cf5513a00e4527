/*
 * Stores data in blocks, each packed by the candidate type that makes it smallest, and unpacks
 * them again. The compressor reads a block, runs every candidate into its own buffer and puts a
 * header of type, packed size and unpacked size before the winner's bytes. The decompressor drains
 * decoded bytes, reads a header, gathers the packed bytes and decodes them, and can go on from
 * each of these points when input or output runs short. Its direct buffer path shares only the
 * decoder with the stream path.
 */
#include "foundation/codecs/dbc_codec.h"

#include "foundation/codecs/huffman_codec.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

namespace {

void putLittleEndian32(u8* bytes, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<u8>(value >> (8 * i));
    }
}

// The best-of type would contain itself: its constructor makes every candidate, so allowing it
// here would nest without end.
bool isCandidate(int type)
{
    return type != kCompressionDBC;
}

// A block may not use the best-of type itself, and a stored block holds exactly its bytes.
bool isValidBlock(u32 type, int packed, int unpacked)
{
    if (type >= static_cast<u32>(kDBCCandidateCount) || !isCandidate(static_cast<int>(type))) {
        return false;
    }
    // The plain copy is itself a candidate, so the compressor never writes a block larger packed
    // than unpacked. Stored sizes from 2^31 up arrive here as negative numbers.
    if (packed < 0 || unpacked < packed) {
        return false;
    }
    return type != kCompressionNone || packed == unpacked;
}

// Grows a block to at least size bytes; its contents are not kept.
void grow(u8*& block, int& blockCapacity, int size, const char* message)
{
    if (size <= blockCapacity && block != nullptr) {
        return;
    }
    codecFree(block, __FILE__, __LINE__);
    block = static_cast<u8*>(codecMalloc(size > 0 ? size : 1, __FILE__, __LINE__));
    if (block == nullptr) {
        GTFO("%s", message);
    }
    blockCapacity = size;
}

}  // namespace

CDBCCompress::CDBCCompress(int size) : blockSize(size), block(nullptr)
{
    // The slot of the excluded type stays null, and the destructor walks over it like the others.
    memset(candidates, 0, sizeof candidates);
    memset(candidateBuffers, 0, sizeof candidateBuffers);
    block = static_cast<u8*>(codecMalloc(blockSize, __FILE__, __LINE__));
    if (block == nullptr) {
        GTFO("CDBCCompress - out of memory");
    }
    for (int type = 0; type < kDBCCandidateCount; ++type) {
        if (!isCandidate(type)) {
            continue;
        }
        candidates[type] = getCompressor(static_cast<ECompressionType>(type), true);
        // Room for the header plus a block that does not shrink, so the plain copy fits.
        candidateBuffers[type] = static_cast<u8*>(codecMalloc(blockSize + kDBCHeaderSize, __FILE__, __LINE__));
        if (candidates[type] == nullptr || candidateBuffers[type] == nullptr) {
            GTFO("CDBCCompress - out of memory");
        }
    }
}

CDBCCompress::~CDBCCompress()
{
    // The views point into the buffers freed below, so they close first.
    blockView.close();
    resultView.close();
    for (int type = 0; type < kDBCCandidateCount; ++type) {
        candidateOutputs[type].close();
        releaseCodec(candidates[type]);
        codecFree(candidateBuffers[type], __FILE__, __LINE__);
    }
    codecFree(block, __FILE__, __LINE__);
}

void CDBCCompress::start()
{
    resultView.close();
}

// Each candidate restarts and reads the block from its first byte. Its output begins after the
// space kept for the header, so tell includes kDBCHeaderSize. One that fails or runs out of room
// is passed over. If 1000 bytes pack to 380 with LZW and to more with the others, the header holds
// 1, 380 and 1000.
void CDBCCompress::chooseBest(int count)
{
    int best = -1;
    int bestSize = 0;
    for (int type = 0; type < kDBCCandidateCount; ++type) {
        if (!isCandidate(type)) {
            continue;
        }
        blockView.open(block, count);
        COutStreamMemory& output = candidateOutputs[type];
        output.open(candidateBuffers[type], blockSize + kDBCHeaderSize);
        output.seek(kDBCHeaderSize, 0);
        CCodec* candidate = candidates[type];
        candidate->start();
        int result = candidate->convertData(blockView, output);
        if (result == 1) {
            result = candidate->end(output);
        }
        // Only a strictly smaller result wins, so among equal sizes the lowest type stays.
        if (result == 1 && (best < 0 || output.tell() < bestSize)) {
            best = type;
            bestSize = output.tell();
        }
    }
    blockView.close();
    if (best < 0) {
        GTFO("Hell froze");
    }
    u8* chosen = candidateBuffers[best];
    putLittleEndian32(chosen, static_cast<u32>(best));
    putLittleEndian32(chosen + 4, static_cast<u32>(bestSize - kDBCHeaderSize));
    putLittleEndian32(chosen + 8, static_cast<u32>(count));
    resultView.open(chosen, bestSize);
}

// Draining comes first because resultView lies in a candidate's buffer, which the next chooseBest
// overwrites. Whatever one read delivers becomes a block, so short reads make smaller blocks.
int CDBCCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        const int drained = end(out);
        if (drained != 1) {
            return drained;
        }
        const int got = in.read(block, blockSize);
        if (got == -1 || got == 0) {
            return 1;
        }
        if (got < 0) {
            return 0;
        }
        chooseBest(got);
    }
}

// The view's position records how much is out, so a call after 2 goes on from there. No open view
// means nothing is pending.
int CDBCCompress::end(COutStream& out)
{
    if (resultView.ok() == 0) {
        return 1;
    }
    const int size = resultView.getSize();
    for (int at = resultView.tell(); at < size; at = resultView.tell()) {
        const int written = out.write(resultView.getData() + at, size - at);
        if (written <= 0) {
            return written >= -1 ? 2 : 0;
        }
        resultView.seek(written, 1);
    }
    resultView.close();
    return 1;
}

CDBCDecompress::CDBCDecompress()
    : buffer(nullptr),
      capacity(0),
      blockType(0),
      pendingOutput(0),
      packedToRead(0),
      packedRead(0),
      skipTarget(0),
      reading(false),
      headerCut(false),
      unpackedSize(0),
      output(nullptr),
      drainOffset(0),
      decoded(nullptr),
      decodedCapacity(0),
      decoder(nullptr),
      decoderType(-1)
{
    start();
}

CDBCDecompress::~CDBCDecompress()
{
    releaseCodec(decoder);
    codecFree(buffer, __FILE__, __LINE__);
    codecFree(decoded, __FILE__, __LINE__);
}

// Buffers and decoder are kept for reuse; fields not reset here are set again before they are
// read.
void CDBCDecompress::start()
{
    pendingOutput = 0;
    packedToRead = 0;
    packedRead = 0;
    skipTarget = 0;
    reading = false;
    headerCut = false;
    drainOffset = 0;
}

// Keeps one decoder and replaces it only when the type changes; start clears what the previous
// block left.
CCodec* CDBCDecompress::decoderFor(int type)
{
    if (decoder == nullptr || decoderType != type) {
        releaseCodec(decoder);
        decoder = getCompressor(static_cast<ECompressionType>(type), false);
        if (decoder == nullptr) {
            GTFO("Out of memory");
        }
        decoderType = type;
    }
    decoder->start();
    return decoder;
}

bool CDBCDecompress::decodeBlock(int type, const u8* packed, int packedSize, u8* target, int unpacked)
{
    if (type == kCompressionNone) {
        // isValidBlock has already required equal sizes for a stored block, so the copy stays
        // within the source.
        memcpy(target, packed, static_cast<size_t>(unpacked));
        return true;
    }
    CCodec* codec = decoderFor(type);
    if (type == kCompressionHuffman) {
        static_cast<CHuffmanDecompress*>(codec)->setOutputLimit(unpacked);
    }
    int sourceLeft = packedSize;
    int roomLeft = unpacked;
    const int result = codec->convertBufferToBuffer(packed, sourceLeft, target, roomLeft, 1);
    // A block that decodes to fewer bytes than its header promises would hand out stale memory.
    return result != 0 && roomLeft == 0;
}

// Returns 2 for a header read, 1 when the input ends and 0 on an error. If only 5 bytes have
// arrived they are put back with a seek and headerCut is set: a later call can read the header
// whole, or end reports the cut.
int CDBCDecompress::readBlockHeader(CInStream& in, int& type, int& packed, int& unpacked)
{
    u8 header[kDBCHeaderSize];
    int total = 0;
    headerCut = false;
    while (total < kDBCHeaderSize) {
        const int got = in.read(header + total, kDBCHeaderSize - total);
        if (got == -1 || got == 0) {
            if (total > 0 && in.seek(-total, 1) != 1) {
                return 0;
            }
            headerCut = total > 0;
            return 1;
        }
        if (got < 0) {
            return 0;
        }
        total += got;
    }
    const u32 storedType = littleEndian32(header);
    packed = static_cast<int>(littleEndian32(header + 4));
    unpacked = static_cast<int>(littleEndian32(header + 8));
    if (!isValidBlock(storedType, packed, unpacked)) {
        in.seek(-kDBCHeaderSize, 1);
        return 0;
    }
    type = static_cast<int>(storedType);
    return 2;
}

// skipTarget lets convertData jump over whole blocks. It is cleared afterwards so that normal
// conversion decodes every block.
int CDBCDecompress::skipData(CInStream& in, int count, bool /*withEnd*/)
{
    skipTarget = count;
    COutStreamCount counter(count);
    const int result = convertData(in, counter);
    skipTarget = 0;
    return result == 0 ? -1 : counter.tell();
}

int CDBCDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (!reading && pendingOutput > 0) {
            const int written = out.write(output + drainOffset, pendingOutput);
            if (written <= 0) {
                return written >= -1 ? 2 : 0;
            }
            drainOffset += written;
            pendingOutput -= written;
            if (pendingOutput > 0) {
                return 2;
            }
        }
        if (!reading) {
            int packed = 0;
            int unpacked = 0;
            const int header = readBlockHeader(in, blockType, packed, unpacked);
            if (header != 2) {
                return header;
            }
            // A block is jumped only if it ends before the target. With a target of 5000 and
            // blocks of 2000, two are jumped and the third is decoded to supply the last 1000. If
            // the input seek fails, the block is read the usual way.
            if (skipTarget > 0 && out.tell() + unpacked < skipTarget && in.seek(packed, 1) == 1) {
                if (out.seek(unpacked, 1) != 1) {
                    return 0;
                }
                continue;
            }
            grow(buffer, capacity, packed, "Out of memory");
            packedToRead = packed;
            packedRead = 0;
            unpackedSize = unpacked;
            reading = true;
        }
        // Packed bytes may arrive over several calls; reading and packedRead keep the place, so
        // returning 1 here loses nothing.
        if (packedRead < packedToRead) {
            const int got = in.read(buffer + packedRead, packedToRead - packedRead);
            if (got == -1 || got == 0) {
                return 1;
            }
            if (got < 0) {
                return 0;
            }
            packedRead += got;
            continue;
        }
        if (blockType == kCompressionNone) {
            // A stored block is drained straight from buffer, which is not filled again until
            // pendingOutput is 0.
            output = buffer;
        } else {
            grow(decoded, decodedCapacity, unpackedSize, "Out of memory!");
            if (!decodeBlock(blockType, buffer, packedToRead, decoded, unpackedSize)) {
                return 0;
            }
            output = decoded;
        }
        reading = false;
        pendingOutput = unpackedSize;
        drainOffset = 0;
    }
}

// Meant for use after convertData returned 1: output still pending after a 2 is not reported here.
int CDBCDecompress::end(COutStream& /*out*/)
{
    // convertData returns 1 only with its output drained, so all that can be left is a cut block.
    return reading || headerCut ? 0 : 1;
}

// Decodes whole blocks straight into dst. The decoder restarts for each block, so a stream in
// progress is not disturbed. Too little room gives 0, not 2, and both sizes then count from the
// end of the last good block.
int CDBCDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    const u8* source = static_cast<const u8*>(src);
    u8* target = static_cast<u8*>(dst);
    int left = srcSize;
    int room = dstSize;
    int result = 1;
    while (left >= kDBCHeaderSize) {
        const u32 type = littleEndian32(source);
        const int packed = static_cast<int>(littleEndian32(source + 4));
        const int unpacked = static_cast<int>(littleEndian32(source + 8));
        // Sizes are checked before decodeBlock writes anything. Subtracting the header from left
        // avoids an overflow: a packed size of 2147483640 plus 12 would not fit an int.
        if (!isValidBlock(type, packed, unpacked) || left - kDBCHeaderSize < packed || room < unpacked ||
            !decodeBlock(static_cast<int>(type), source + kDBCHeaderSize, packed, target, unpacked)) {
            result = 0;
            break;
        }
        source += kDBCHeaderSize + packed;
        left -= kDBCHeaderSize + packed;
        target += unpacked;
        room -= unpacked;
    }
    if (room < 0) {
        GTFO("CDBCDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
    }
    srcSize = left;
    dstSize = room;
    return result;
}
