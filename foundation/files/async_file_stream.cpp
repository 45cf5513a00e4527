/*
 * Streams a file's stored bytes through two halves of one buffer. poll() alone starts reads and
 * takes in finished ones, with at most one in flight; read(), peek() and seek() call it, and the
 * first two then take bytes from whichever half covers the position. lookahead ties them together:
 * it counts the bytes that follow the position without a gap in the filled halves, so it must be
 * brought up to date when the position or a half changes. open() must succeed before any data can
 * flow.
 */
#include "foundation/files/async_file_stream.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_io.h"
#include "foundation/files/loading_progress.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

CInStreamFileAsync::CInStreamFileAsync()
    : position(0),
      halfSize(0),
      refillMargin(0),
      ownedBuffer(nullptr),
      halves{},
      readHandle(0),
      fillingHalf(-1),
      readStart(0),
      readLength(0),
      waitForData(false),
      lookahead(0)
{
}

CInStreamFileAsync::~CInStreamFileAsync()
{
    close();
}

int CInStreamFileAsync::close()
{
    // The read is given up before the buffer is freed, or it could still write into memory that
    // has been handed back.
    if (readHandle != 0) {
        asyncLoadClose(readHandle);
    }
    if (ownedBuffer != nullptr) {
        codecFree(ownedBuffer, __FILE__, __LINE__);
    }
    info = SFileInfo();
    position = 0;
    halfSize = 0;
    refillMargin = 0;
    ownedBuffer = nullptr;
    memset(halves, 0, sizeof halves);
    readHandle = 0;
    fillingHalf = -1;
    readStart = 0;
    readLength = 0;
    // waitForData is not touched, so the setting carries over to the next open().
    lookahead = 0;
    return 1;
}

bool CInStreamFileAsync::open(const SFileInfo& file, int bufferSize, void* buffer, int margin)
{
    close();
    // The halves hold the bytes as stored: a packed file would come out undecoded.
    if (file.compressionType != 0 || file.resolvedPath[0] == '\0' || bufferSize < 64) {
        return false;
    }
    if (buffer == nullptr) {
        buffer = codecMalloc(bufferSize, __FILE__, __LINE__);
        if (buffer == nullptr) {
            GTFO("Out of memory");
        }
        ownedBuffer = buffer;
    }
    if ((reinterpret_cast<uintptr_t>(buffer) & 31) != 0) {
        GTFO("Async reads must be on platform-aligned start locations, with platform-aligned data sizes!");
    }
    // Each half is cut to a multiple of 32 so that the second starts aligned too: a 100-byte
    // buffer gives halves of 32. The minimum of 64 bytes above keeps a half from shrinking to
    // nothing.
    halfSize = (bufferSize / 2) & ~31;
    halves[0].data = static_cast<u8*>(buffer);
    halves[1].data = static_cast<u8*>(buffer) + halfSize;
    refillMargin = margin;
    info = file;
    return true;
}

const CInStreamFileAsync::SHalf* CInStreamFileAsync::halfAt(int where) const
{
    for (const SHalf& half : halves) {
        if (half.count > 0 && where >= half.filePosition && where < half.filePosition + half.count) {
            return &half;
        }
    }
    return nullptr;
}

void CInStreamFileAsync::computeLookahead()
{
    // Hops from half to half while they join up. With the position at 100 and halves holding
    // 0-4095 and 4096-8191, end goes to 4096, then 8192, and lookahead is 8092.
    int end = position;
    for (const SHalf* half = halfAt(end); half != nullptr; half = halfAt(end)) {
        end = half->filePosition + half->count;
    }
    lookahead = end - position;
}

int CInStreamFileAsync::chooseHalfToRefill() const
{
    // An empty half goes first, then one lying wholly behind the position. After a seek neither
    // may apply; the half further on in the file is then given up, as the nearer one is needed
    // sooner.
    for (int i = 0; i < 2; ++i) {
        if (halves[i].count == 0) {
            return i;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (halves[i].filePosition + halves[i].count <= position) {
            return i;
        }
    }
    return halves[1].filePosition > halves[0].filePosition ? 1 : 0;
}

bool CInStreamFileAsync::wantsRefill(int margin) const
{
    // A larger margin puts the refill off: with halves of 4096 and a margin of 1024 it is wanted
    // once lookahead is below 3072.
    return lookahead + margin < halfSize && readHandle == 0 && position + lookahead < info.logicalSize;
}

void CInStreamFileAsync::poll()
{
    if (!isOpen()) {
        return;
    }
    if (readHandle != 0) {
        const int status = asyncLoadGetStatus(readHandle);
        if (status == kAsyncSlotFailed) {
            GTFO("Error with async read request from '%s' in '%s'", info.lookupName, info.resolvedPath);
        }
        if (status != kAsyncSlotComplete) {
            return;
        }
        asyncLoadClose(readHandle);
        readHandle = 0;
        // Only now does the half count as filled, which makes its bytes visible to halfAt().
        halves[fillingHalf].filePosition = readStart;
        halves[fillingHalf].count = readLength;
        fillingHalf = -1;
    }
    computeLookahead();
    if (lookahead >= halfSize || position + lookahead >= info.logicalSize) {
        return;
    }
    const int chosen = chooseHalfToRefill();
    // Rounding down can read a few bytes more than needed: after a seek to 100 with nothing
    // buffered, the read starts at 96.
    const int start = (position + lookahead) & ~31;
    int length = info.logicalSize - start;
    if (length > halfSize) {
        length = halfSize;
    }
    // The half is rewritten from now on: nothing may be read from it until the read is in.
    halves[chosen].count = 0;
    readHandle = asyncLoadBegin(info, start, length, halves[chosen].data);
    if (readHandle == 0) {
        GTFO("Error issuing async read request from '%s' in '%s'", info.lookupName, info.resolvedPath);
    }
    fillingHalf = chosen;
    readStart = start;
    readLength = length;
    computeLookahead();
}

int CInStreamFileAsync::peek()
{
    if (!isOpen()) {
        return -2;
    }
    if (position >= info.logicalSize) {
        return -1;
    }
    for (;;) {
        if (lookahead == 0 || wantsRefill(0)) {
            poll();
        }
        const SHalf* half = halfAt(position);
        if (half != nullptr) {
            return half->data[position - half->filePosition];
        }
        // Without waiting, -1 also means that the data is not here yet; eof() tells the two apart.
        if (!waitForData) {
            return -1;
        }
        sleepThread(0);
    }
}

int CInStreamFileAsync::getChar()
{
    const int c = peek();
    if (c >= 0) {
        ++position;
        --lookahead;
    }
    return c;
}

int CInStreamFileAsync::getCharAt(int /*position*/)
{
    GTFO("CInStreamFileAsync does not support getCharAt");
}

int CInStreamFileAsync::ungetChar(int /*c*/)
{
    return 0;
}

int CInStreamFileAsync::read(void* buffer, int count)
{
    if (!isOpen()) {
        return -2;
    }
    if (position >= info.logicalSize) {
        return -1;
    }
    if (count > info.logicalSize - position) {
        count = info.logicalSize - position;
    }
    u8* out = static_cast<u8*>(buffer);
    int done = 0;
    while (done < count) {
        if (lookahead < count - done || wantsRefill(refillMargin)) {
            poll();
        }
        const SHalf* half = halfAt(position);
        if (half == nullptr) {
            // Returns what has been copied so far, possibly 0 bytes; -1 is kept for the end of the
            // file.
            if (!waitForData) {
                break;
            }
            sleepThread(0);
            continue;
        }
        int chunk = half->filePosition + half->count - position;
        if (chunk > count - done) {
            chunk = count - done;
        }
        memcpy(out + done, half->data + (position - half->filePosition), static_cast<size_t>(chunk));
        done += chunk;
        position += chunk;
        computeLookahead();
    }
    reportLoadingProgress(done);
    return done;
}

int CInStreamFileAsync::seek(int offset, int whence)
{
    if (!isOpen()) {
        return 0;
    }
    if (!seekTarget(offset, whence, position, info.logicalSize, position)) {
        return 0;
    }
    // Filled halves stay usable if the new position falls inside them. A read in flight for the
    // old place is not cancelled, and poll() starts one for the new place only after it has
    // finished.
    computeLookahead();
    poll();
    return 1;
}

int CInStreamFileAsync::tell()
{
    return isOpen() ? position : -1;
}

int CInStreamFileAsync::ok()
{
    return isOpen() ? 1 : 0;
}

int CInStreamFileAsync::eof()
{
    if (!isOpen()) {
        return -1;
    }
    return position >= info.logicalSize ? 1 : 0;
}
