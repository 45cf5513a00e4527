/*
 * Serves decoded bytes from a codec that pulls its input from another stream. Small reads, peeks
 * and seeks work on a buffer that fill loads through decode, while large reads let decode write
 * into the caller's memory. The methods share one invariant: logicalPosition - readPosition is the
 * decoded position of buffer[0], and the codec stands at that position plus valid. open has to
 * come first; without it the reading methods return -2 and seeking fails.
 */
#include "foundation/codecs/in_stream_pipe.h"

#include "foundation/codecs/codec.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

CInStreamPipe::CInStreamPipe()
    : codec(nullptr),
      inner(nullptr),
      ownsInner(0),
      buffer(nullptr),
      bufferCapacity(0),
      valid(0),
      readPosition(0),
      logicalPosition(0),
      finished(0),
      logicalSize(-1)
{
}

CInStreamPipe::~CInStreamPipe()
{
    close();
}

// Starts from a closed state, so an owned inner stream of an earlier open is deleted here. The
// known size is cleared too, which means setLogicalSize has to follow open.
void CInStreamPipe::open(CCodec* pipeCodec, CInStream* source, int owns, int bufferSize)
{
    close();
    codec = pipeCodec;
    inner = source;
    ownsInner = owns;
    bufferCapacity = bufferSize;
    buffer = static_cast<u8*>(codecMalloc(bufferSize, __FILE__, __LINE__));
    if (buffer == nullptr) {
        GTFO("CInStreamPipe::open - out of memory for %d byte buffer", bufferSize);
    }
    valid = 0;
    readPosition = 0;
    logicalPosition = 0;
    finished = 0;
    logicalSize = -1;
    if (codec != nullptr) {
        codec->start();
    }
}

int CInStreamPipe::close()
{
    if (ownsInner != 0 && inner != nullptr) {
        inner->close();
        delete inner;
    }
    codecFree(buffer, __FILE__, __LINE__);
    codec = nullptr;
    inner = nullptr;
    ownsInner = 0;
    buffer = nullptr;
    bufferCapacity = 0;
    valid = 0;
    readPosition = 0;
    logicalPosition = 0;
    finished = 0;
    logicalSize = -1;
    return 1;
}

// Runs convertData and, once that reports 1 for used-up input, end. When end returns 2 more output
// is waiting, so finished stays 0 and the next call goes through both again. logicalPosition
// stands for the codec's position here, which holds because the callers decode after using up the
// buffered bytes.
int CInStreamPipe::decode(u8* target, int room)
{
    if (finished != 0) {
        return 0;
    }
    if (logicalSize >= 0) {
        // Nothing beyond the known size is handed out, even when the codec could go on (the padding
        // of a bit stream may decode as more bytes).
        const int left = logicalSize - logicalPosition;
        if (left <= 0) {
            finished = 1;
            return 0;
        }
        // With a size of 10 and 8 bytes already handed out, a request for 4096 shrinks to 2.
        room = left < room ? left : room;
    }
    COutStreamMemory out(target, room);
    int result = codec->convertData(*inner, out);
    if (result == 0) {
        GTFO("Codec failure in CInStreamPipe");
    }
    if (result == 1) {
        result = codec->end(out);
        if (result == 0) {
            GTFO("Codec failure in CInStreamPipe");
        }
        if (result == 1) {
            finished = 1;
        }
    }
    return out.tell();
}

int CInStreamPipe::fill()
{
    readPosition = 0;
    valid = decode(buffer, bufferCapacity);
    return valid > 0 ? 0 : -1;
}

int CInStreamPipe::ensureByte()
{
    if (buffer == nullptr || codec == nullptr || inner == nullptr) {
        return -2;
    }
    if (readPosition < valid) {
        return 0;
    }
    return fill();
}

int CInStreamPipe::getChar()
{
    const int state = ensureByte();
    if (state != 0) {
        return state;
    }
    ++logicalPosition;
    return buffer[readPosition++];
}

int CInStreamPipe::peek()
{
    const int state = ensureByte();
    return state != 0 ? state : buffer[readPosition];
}

int CInStreamPipe::read(void* target, int count)
{
    if (buffer == nullptr || codec == nullptr || inner == nullptr || count < 0) {
        return -2;
    }
    u8* bytes = static_cast<u8*>(target);
    int total = 0;
    while (total < count) {
        const int wanted = count - total;
        if (readPosition >= valid && bytes != nullptr && bufferCapacity > 0 && wanted >= bufferCapacity) {
            // A buffer's worth or more is wanted: the codec writes it straight to the caller, sparing a
            // copy through the buffer. The last byte is kept in the buffer, so it can still be given back.
            readPosition = 0;
            valid = 0;
            const int got = decode(bytes + total, wanted);
            if (got <= 0) {
                break;
            }
            // Keeps the position invariant with a one-byte buffer: after a direct read up to
            // position 5000, buffer[0] is byte 4999 and readPosition 1 puts the buffer's start at
            // 4999.
            buffer[0] = bytes[total + got - 1];
            valid = 1;
            readPosition = 1;
            logicalPosition += got;
            total += got;
            continue;
        }
        if (readPosition >= valid && fill() != 0) {
            break;
        }
        const int available = valid - readPosition;
        const int chunk = available < wanted ? available : wanted;
        // A null target skips: the bytes are decoded through the buffer and dropped.
        if (bytes != nullptr) {
            memcpy(bytes + total, buffer + readPosition, static_cast<size_t>(chunk));
        }
        readPosition += chunk;
        logicalPosition += chunk;
        total += chunk;
    }
    // Reaching the end after some bytes still reports those bytes; -1 means a positive count got
    // nothing.
    return total > 0 || count == 0 ? total : -1;
}

// Steps back over a byte still in the buffer. c is range-checked but not stored, so the next read
// returns the buffered byte. Fails when readPosition is 0, as it is right after a fill.
int CInStreamPipe::ungetChar(int c)
{
    if (c < 0 || c > 255 || readPosition == 0) {
        return 0;
    }
    --readPosition;
    --logicalPosition;
    return 1;
}

int CInStreamPipe::seek(int offset, int whence)
{
    if (buffer == nullptr || codec == nullptr || inner == nullptr) {
        return 0;
    }
    // 64 bits keep offset plus position from overflowing before the range check.
    long long target = offset;
    if (whence == 1) {
        target += logicalPosition;
    } else if (whence == 2) {
        if (logicalSize < 0) {
            GTFO("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
        }
        target += logicalSize;
    } else if (whence != 0) {
        return 0;
    }
    if (target < 0 || target > 0x7FFFFFFF || (logicalSize >= 0 && target > logicalSize)) {
        return 0;
    }
    const int wanted = static_cast<int>(target);
    // With logicalPosition 100, readPosition 20 and valid 50 the buffer covers 80 to 130, and a
    // seek in that range leaves the codec alone. 130 itself is allowed: the buffer is then used up
    // and the next read fills it.
    const int bufferStart = logicalPosition - readPosition;
    if (wanted >= bufferStart && wanted <= bufferStart + valid) {
        readPosition = wanted - bufferStart;
        logicalPosition = wanted;
        return 1;
    }
    // The codec has decoded up to the end of the buffer; bytes before that cannot be had again
    // without starting over.
    int decodedTo = bufferStart + valid;
    // The buffered bytes will no longer lie just before the codec's position. finished is cleared
    // as well, or decode would yield nothing after a restart.
    valid = 0;
    readPosition = 0;
    finished = 0;
    if (wanted < logicalPosition) {
        if (inner->seek(0, 0) != 1) {
            // The buffer is dropped but the codec has not moved, so the position becomes the point
            // it has decoded to.
            logicalPosition = decodedTo;
            return 0;
        }
        codec->start();
        decodedTo = 0;
    }
    // From a buffer ending at 130, a seek to 200 skips 70 bytes; a seek to 30 restarts and skips
    // 30. A short skip fails, with the position at the point reached.
    const int skipped = codec->skipData(*inner, wanted - decodedTo, true);
    logicalPosition = decodedTo + (skipped > 0 ? skipped : 0);
    return skipped == wanted - decodedTo ? 1 : 0;
}

// Peeks elsewhere and returns to the saved position. Outside the buffer this is costly: looking
// ahead may restart the codec from the beginning to come back.
int CInStreamPipe::getCharAt(int position)
{
    const int saved = tell();
    if (seek(position, 0) != 1) {
        seek(saved, 0);
        return -1;
    }
    const int c = peek();
    seek(saved, 0);
    return c;
}

int CInStreamPipe::tell()
{
    return buffer != nullptr ? logicalPosition : -1;
}

int CInStreamPipe::ok()
{
    return buffer != nullptr && codec != nullptr && inner != nullptr && inner->ok() != 0 ? 1 : 0;
}

int CInStreamPipe::eof()
{
    if (buffer == nullptr || codec == nullptr || inner == nullptr) {
        return -1;
    }
    if (readPosition < valid) {
        return 0;
    }
    if (logicalSize >= 0 && logicalPosition >= logicalSize) {
        return 1;
    }
    // Without a known size the end shows once decode has met it.
    return finished;
}
