/*
 * Collects small writes in one of a few shared static buffers and sends them to the file in larger
 * pieces. position is where the next byte goes as the caller sees it, and flushedPosition is the
 * file offset of the buffer's first byte, so flushedPosition + buffered equals position between
 * calls. flush() writes the buffer at that offset and moves flushedPosition up to position. An
 * open stream holds its buffer until close().
 */
#include "foundation/files/out_file_stream.h"

#include "foundation/core/fatal.h"
#include "sdk/dvd/dvd.h"

#include <cstring>

u8 outStreamFileBufferList[kOutFileBuffers][kOutFileBufferSize];
bool outStreamFileBufferUsed[kOutFileBuffers];

COutStreamFile::COutStreamFile()
    : file(nullptr), text(false), flushedPosition(0), position(0), buffered(0), bufferIndex(-1)
{
    fileName[0] = '\0';
}

// Delegating sets the members first, which open() needs because it starts with close().
COutStreamFile::COutStreamFile(const char* name, const char* mode) : COutStreamFile()
{
    if (open(name, mode) == 0) {
        GTFO("Can't open '%s' for writing", name);
    }
}

COutStreamFile::~COutStreamFile()
{
    // The result is lost here; call close() directly to learn whether the last bytes were written.
    close();
}

int COutStreamFile::open(const char* directory, const char* name, const char* mode)
{
    if (directory == nullptr || directory[0] == '\0') {
        return open(name, mode);
    }
    char joined[kMaxPathLength];
    if (!mergeFilename(joined, nullptr, directory, name, nullptr)) {
        close();
        return 0;
    }
    return open(joined, mode);
}

int COutStreamFile::open(const char* name, const char* mode)
{
    close();
    if (mode == nullptr || name == nullptr) {
        return 0;
    }
    if (strchr(mode, '+') != nullptr) {
        GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
    }
    // A buffer first, so a file is never emptied for a stream that could not write it.
    int index = 0;
    while (index < kOutFileBuffers && outStreamFileBufferUsed[index]) {
        ++index;
    }
    if (index == kOutFileBuffers) {
        return 0;
    }
    const bool append = strchr(mode, 'a') != nullptr;
    file = DVDOpenOutputFile(name, append ? "ab" : "wb");
    if (file == nullptr) {
        return 0;
    }
    // The buffer is marked as taken only once the file is open, so a failed open leaves it free.
    outStreamFileBufferUsed[index] = true;
    bufferIndex = index;
    text = strchr(mode, 't') != nullptr;
    position = 0;
    if (append) {
        // When appending, positions continue from the offset ftell reports; a failed ftell counts
        // as 0.
        const long length = ftell(file);
        position = length > 0 ? static_cast<int>(length) : 0;
    }
    flushedPosition = position;
    buffered = 0;
    snprintf(fileName, sizeof fileName, "%s", name);
    return 1;
}

int COutStreamFile::flush()
{
    if (file == nullptr) {
        return 0;
    }
    if (buffered > 0) {
        // On failure buffered and flushedPosition stay as they are, so a later flush tries the
        // same bytes at the same offset.
        if (fseek(file, flushedPosition, SEEK_SET) != 0 ||
            DVDWriteOutputFile(file, outStreamFileBufferList[bufferIndex], static_cast<size_t>(buffered)) !=
                static_cast<size_t>(buffered)) {
            return 0;
        }
    }
    buffered = 0;
    flushedPosition = position;
    return 1;
}

int COutStreamFile::close()
{
    if (file == nullptr) {
        return 1;
    }
    // A failed flush does not stop the close: the file and the buffer are released either way, and
    // only the result tells.
    int result = flush();
    if (DVDCloseOutputFile(file) != 0) {
        result = 0;
    }
    file = nullptr;
    outStreamFileBufferUsed[bufferIndex] = false;
    bufferIndex = -1;
    text = false;
    flushedPosition = 0;
    position = 0;
    buffered = 0;
    fileName[0] = '\0';
    return result;
}

int COutStreamFile::putByte(unsigned char c)
{
    // A full buffer is emptied before the next byte, so byte 513 triggers the write of the first
    // 512. The caller must have checked that the file is open, since bufferIndex is -1 otherwise.
    if (flushedPosition + buffered != position || buffered == kOutFileBufferSize) {
        if (flush() == 0) {
            return -2;
        }
    }
    outStreamFileBufferList[bufferIndex][buffered++] = c;
    ++position;
    return 0;
}

int COutStreamFile::putChar(unsigned char c)
{
    if (file == nullptr) {
        return -2;
    }
    if (text && c == '\n' && putByte('\r') != 0) {
        return -2;
    }
    return putByte(c);
}

int COutStreamFile::write(const void* data, int count)
{
    if (file == nullptr || count < 0) {
        return -2;
    }
    const u8* bytes = static_cast<const u8*>(data);
    if (text) {
        for (int i = 0; i < count; ++i) {
            if (putChar(bytes[i]) != 0) {
                return -2;
            }
        }
        // Counts the caller's bytes, not those written: "a\nb" returns 3 although position moves
        // by 4.
        return count;
    }
    // A block that does not fit in the remaining space goes straight to the file after a flush.
    // With 500 bytes buffered, 12 more still fit, while 20 cause two writes, of 500 and of 20.
    if (flushedPosition + buffered != position || buffered + count > kOutFileBufferSize) {
        if (flush() == 0 || fseek(file, position, SEEK_SET) != 0 ||
            DVDWriteOutputFile(file, bytes, static_cast<size_t>(count)) != static_cast<size_t>(count)) {
            return -2;
        }
        position += count;
        flushedPosition = position;
        return count;
    }
    memcpy(outStreamFileBufferList[bufferIndex] + buffered, bytes, static_cast<size_t>(count));
    buffered += count;
    position += count;
    return count;
}

int COutStreamFile::seek(int offset, int whence)
{
    // Buffered bytes belong to the old position, so they must be written before it changes.
    if (file == nullptr || flush() == 0) {
        return 0;
    }
    // The wider type lets the sum pass the int range and be rejected below instead of overflowing.
    long long target = offset;
    if (whence == 1) {
        target += position;
    } else if (whence == 2) {
        if (fseek(file, 0, SEEK_END) != 0) {
            return 0;
        }
        target += ftell(file);
    } else if (whence != 0) {
        return 0;
    }
    if (target < 0 || target > 0x7FFFFFFF) {
        return 0;
    }
    // The file itself is not moved here; flush() and the direct write both seek before writing.
    position = static_cast<int>(target);
    flushedPosition = position;
    return 1;
}

int COutStreamFile::tell()
{
    return file != nullptr ? position : -1;
}

int COutStreamFile::ok()
{
    return file != nullptr ? 1 : 0;
}

int COutStreamFile::isOpen()
{
    return file != nullptr ? 1 : 0;
}
