/*
 * Serves a window of a disc file as a byte stream, with one handle from a shared table and one
 * heap buffer for each open stream. Opening claims a free slot, checks the window against the
 * file's length and allocates the buffer; closing gives all of it back. Reads by character and by
 * block share one path: isBuffered tests whether the buffer covers a position, and fill loads a
 * new aligned block when it does not. Positions count from the window's start, and fill turns them
 * into disc offsets. A null handle marks a closed stream.
 */
#include "foundation/files/raw_file.h"

#include "foundation/core/fatal.h"
#include "foundation/files/async_io.h"
#include "foundation/files/loading_progress.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

DVDFileInfo fileStructList[kMaxRawFiles];
// Marks the taken entries of fileStructList. Static storage starts as zero, so every slot is free
// at first; open sets a mark and releaseHandle clears it.
bool fileStructInUse[kMaxRawFiles];

namespace {

// The entry number of each handle's file, so it can be opened again before every read.
s32 fileStructEntryNum[kMaxRawFiles];

// Compares addresses and the in-use mark, so a null handle or one whose slot was already released
// gives -1.
int handleIndex(const DVDFileInfo* handle)
{
    for (int i = 0; i < kMaxRawFiles; ++i) {
        if (&fileStructList[i] == handle && fileStructInUse[i]) {
            return i;
        }
    }
    return -1;
}

}  // namespace

CInStreamRawFile::CInStreamRawFile()
    : handle(nullptr),
      windowSize(0),
      windowOffset(0),
      position(0),
      bufferBlock(nullptr),
      data(nullptr),
      bufferStart(0),
      buffered(0)
{
    resolvedPath[0] = '\0';
}

CInStreamRawFile::~CInStreamRawFile()
{
    close();
}

int CInStreamRawFile::open(const char* name)
{
    return open(nullptr, name);
}

int CInStreamRawFile::open(const char* directory, const char* name)
{
    SFileInfo info;
    if (!info.setName(directory, name) || !getFileInfo(&info)) {
        // A failed lookup ends like a failed open: the file this stream held before is closed too.
        close();
        return 0;
    }
    return open(info);
}

int CInStreamRawFile::open(const SFileInfo& info)
{
    close();
    if (gShouldNotHitTheDisk) {
        GTFO("Opening file %s synchronously! Nothing reads the disc while a level plays: a level script loads "
             "its movies and caches its effects before its first idle()",
             info.resolvedPath);
    }
    // A negative value could pass the end test below: offset -100 with size 50 ends at -50, below
    // any file length. Large positive values are left to that test, which adds in 64 bits so the
    // sum cannot wrap.
    if (info.offset < 0 || info.physicalSize < 0) {
        return 0;
    }
    int index = 0;
    while (index < kMaxRawFiles && fileStructInUse[index]) {
        ++index;
    }
    if (index == kMaxRawFiles) {
        GTFO("Too many files open, can't open %s\n", info.resolvedPath);
    }
    // Marked before the disc open because the failure path goes through releaseHandle, which stops
    // fatally for a slot not in use.
    fileStructInUse[index] = true;
    handle = &fileStructList[index];
    const s32 entryNum = DVDConvertPathToEntrynum(info.resolvedPath);
    // The window must lie inside the file: reads beyond its end could never succeed.
    if (!DVDFastOpen(entryNum, handle) ||
        static_cast<s64>(info.offset) + info.physicalSize > static_cast<s64>(DVDGetLength(handle))) {
        releaseHandle();
        return 0;
    }
    fileStructEntryNum[index] = entryNum;
    windowSize = info.physicalSize;
    windowOffset = info.offset;
    position = 0;
    memcpy(resolvedPath, info.resolvedPath, sizeof resolvedPath);
    bufferBlock = static_cast<u8*>(codecMalloc(kRawFileBufferSize, __FILE__, __LINE__));
    if (bufferBlock == nullptr) {
        GTFO("Out of memory for file buffer!\nAsked for %d bytes from buffer pool", kRawFileBufferSize);
    }
    data = bufferBlock;
    bufferStart = 0;
    buffered = 0;
    return 1;
}

void CInStreamRawFile::releaseHandle()
{
    const int index = handleIndex(handle);
    if (index < 0) {
        GTFO("Tried to close a file we didn't open!");
    }
    DVDClose(handle);
    fileStructInUse[index] = false;
    handle = nullptr;
}

// Also returns 1 when nothing is open, so open and the destructor can call it in any state.
int CInStreamRawFile::close()
{
    if (handle == nullptr) {
        return 1;
    }
    releaseHandle();
    windowSize = 0;
    windowOffset = 0;
    position = 0;
    resolvedPath[0] = '\0';
    codecFree(bufferBlock, __FILE__, __LINE__);
    bufferBlock = nullptr;
    data = nullptr;
    bufferStart = 0;
    buffered = 0;
    return 1;
}

// Works in window positions. The buffer can hold bytes past the window's end, as fill rounds its
// length up, so callers compare with windowSize first.
bool CInStreamRawFile::isBuffered(int where) const
{
    return buffered > 0 && where >= bufferStart && where < bufferStart + buffered;
}

// The disc is read at offsets and lengths that are multiples of 32, so the block may begin before
// the window. With windowOffset 100, windowSize 50 and where 0, alignedStart is 96, start is -4
// and length is (50 + 4 + 31) & ~31 = 64; position 0 is then found at data[4].
bool CInStreamRawFile::fill(int where)
{
    const int index = handleIndex(handle);
    const int alignedStart = (windowOffset + where) & ~31;
    const int start = alignedStart - windowOffset;
    int length = (windowSize - start + 31) & ~31;
    if (length > kRawFileBufferSize) {
        length = kRawFileBufferSize;
    }
    // The read overwrites the block, so it counts as empty until a read succeeds; otherwise
    // isBuffered would still vouch for the old range after a failure.
    buffered = 0;
    // Drive trouble is waited out and the read issued again; a read that fails while the drive is
    // well would fail the same way for ever.
    for (;;) {
        DVDClose(handle);
        if (!DVDFastOpen(fileStructEntryNum[index], handle)) {
            return false;
        }
        const int got = errorCheckDVDRead(handle, bufferBlock, length, alignedStart);
        if (got == kDiscReadRetry) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bufferStart = start;
        buffered = got;
        return true;
    }
}

// Gives -2 without an open file and -1 outside the window or after a failed read. Bytes are
// unsigned, 0 to 255, so neither can be mistaken for data. The stream position does not move.
int CInStreamRawFile::getCharAt(int where)
{
    if (handle == nullptr) {
        return -2;
    }
    if (where < 0 || where >= windowSize) {
        return -1;
    }
    if (!isBuffered(where) && !fill(where)) {
        return -1;
    }
    return data[where - bufferStart];
}

int CInStreamRawFile::getChar()
{
    const int c = getCharAt(position);
    if (c >= 0) {
        ++position;
    }
    return c;
}

int CInStreamRawFile::peek()
{
    return getCharAt(position);
}

// The character is ignored, since the byte can be fetched again: if the position falls before
// bufferStart, the next read refills.
int CInStreamRawFile::ungetChar(int /*c*/)
{
    if (handle == nullptr || position == 0) {
        return 0;
    }
    --position;
    return 1;
}

// Returns the bytes copied, cut to what the window has left, or -1 at its end. When a fill fails
// the answer is -2, though earlier chunks are already copied and position has moved past them.
int CInStreamRawFile::read(void* buffer, int count)
{
    if (handle == nullptr || count < 0) {
        return -2;
    }
    if (position >= windowSize) {
        return -1;
    }
    if (count > windowSize - position) {
        count = windowSize - position;
    }
    u8* out = static_cast<u8*>(buffer);
    int done = 0;
    while (done < count) {
        if (!isBuffered(position) && !fill(position)) {
            return -2;
        }
        // With bufferStart 0, buffered 32768, position 32760 and count 20, the first chunk is 8
        // bytes; the next pass refills and copies the other 12.
        int chunk = bufferStart + buffered - position;
        if (chunk > count - done) {
            chunk = count - done;
        }
        memcpy(out + done, data + (position - bufferStart), static_cast<size_t>(chunk));
        done += chunk;
        position += chunk;
        reportLoadingProgress(chunk);
    }
    return done;
}

// The buffer is kept: the next read refills only if the new position lies outside it.
int CInStreamRawFile::seek(int offset, int whence)
{
    return seekTarget(offset, whence, position, windowSize, position) ? 1 : 0;
}

int CInStreamRawFile::tell()
{
    return handle != nullptr ? position : -1;
}

int CInStreamRawFile::ok()
{
    return handle != nullptr ? 1 : 0;
}

int CInStreamRawFile::eof()
{
    if (handle == nullptr) {
        return -1;
    }
    return position >= windowSize ? 1 : 0;
}
