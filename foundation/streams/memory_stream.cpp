/*
 * Reads from and writes to blocks of memory behind the stream interfaces. The input side walks a
 * position through a block that it either borrows or owns, and one flag decides whether closing
 * frees it. The output side keeps position, length and capacity apart, so a seek back and rewrite
 * does not shorten what counts as written. Its growable flag also means that the buffer is its own
 * to free. Detaching passes the written bytes to an input stream together with that ownership,
 * then resets the writer to empty and growable.
 */
#include "foundation/streams/memory_stream.h"

#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream_heap.h"

#include <cstring>

namespace {

constexpr int kMinimumGrowth = 16384;
constexpr int kMaximumGrowth = 1048576;

}  // namespace

CInStreamMemory::CInStreamMemory() : data(nullptr), size(0), position(0), owned(0) {}

CInStreamMemory::CInStreamMemory(const void* block, int bytes) : data(nullptr), size(0), position(0), owned(0)
{
    open(block, bytes);
}

CInStreamMemory::~CInStreamMemory()
{
    close();
}

void CInStreamMemory::open(const void* block, int bytes)
{
    // Closing first frees an owned block from an earlier attach before its pointer is overwritten.
    close();
    data = static_cast<const u8*>(block);
    size = bytes < 0 ? 0 : bytes;
    position = 0;
    owned = 0;
}

void CInStreamMemory::attach(void* block, int bytes)
{
    open(block, bytes);
    // Set after open, which clears the flag; the other order would leave the block marked as
    // borrowed.
    owned = 1;
}

int CInStreamMemory::close()
{
    if (owned != 0) {
        codecFree(const_cast<u8*>(data), __FILE__, __LINE__);
    }
    data = nullptr;
    size = 0;
    position = 0;
    owned = 0;
    return 1;
}

int CInStreamMemory::getCharAt(int where)
{
    if (where < 0 || where >= size) {
        return -1;
    }
    if (data == nullptr) {
        return -2;
    }
    return data[where];
}

int CInStreamMemory::getChar()
{
    const int c = getCharAt(position);
    if (c >= 0) {
        ++position;
    }
    return c;
}

int CInStreamMemory::peek()
{
    return getCharAt(position);
}

int CInStreamMemory::ungetChar(int c)
{
    if (c < 0 || c > 255 || data == nullptr || position == 0) {
        return 0;
    }
    // Only the position moves. The character passed in is not stored, so the next read returns the
    // byte the block holds there.
    --position;
    return 1;
}

int CInStreamMemory::read(void* buffer, int count)
{
    if (data == nullptr) {
        return -2;
    }
    if (position >= size) {
        return -1;
    }
    if (count < 0) {
        return -2;
    }
    const int available = size - position;
    // A request past the end is cut to what is left: with size 10 and position 8, asking for 5
    // copies 2 and returns 2. The next call returns -1.
    const int n = count < available ? count : available;
    memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int CInStreamMemory::seek(int offset, int whence)
{
    if (data == nullptr) {
        return -2;
    }
    // The position is both input and target here; a refused seek leaves it untouched.
    return seekTarget(offset, whence, position, size, position) ? 1 : 0;
}

int CInStreamMemory::tell()
{
    return data != nullptr ? position : -1;
}

int CInStreamMemory::ok()
{
    return data != nullptr ? 1 : 0;
}

int CInStreamMemory::eof()
{
    if (data == nullptr) {
        return -1;
    }
    return position >= size ? 1 : 0;
}

COutStreamMemory::COutStreamMemory() : data(nullptr), capacity(0), position(0), length(0), growable(1) {}

COutStreamMemory::COutStreamMemory(void* buffer, int bytes)
    : data(nullptr), capacity(0), position(0), length(0), growable(1)
{
    open(buffer, bytes);
}

COutStreamMemory::~COutStreamMemory()
{
    close();
}

void COutStreamMemory::forget()
{
    // Drops the buffer without freeing it. The caller must have freed it or handed it on already.
    data = nullptr;
    capacity = 0;
    position = 0;
    length = 0;
    growable = 1;
}

int COutStreamMemory::close()
{
    if (growable != 0) {
        dlmalloc_free(data);
    }
    forget();
    return 0;
}

void COutStreamMemory::open(void* buffer, int bytes)
{
    close();
    data = static_cast<u8*>(buffer);
    capacity = bytes < 0 ? 0 : bytes;
    growable = 0;
}

bool COutStreamMemory::resize(int newCapacity)
{
    // A failed realloc leaves the old block valid, so data and capacity change only after success
    // and the bytes written so far survive.
    void* grown = dlmalloc_realloc(data, static_cast<size_t>(newCapacity));
    if (grown == nullptr) {
        return false;
    }
    data = static_cast<u8*>(grown);
    capacity = newCapacity;
    return true;
}

int COutStreamMemory::putChar(unsigned char c)
{
    if (position >= capacity) {
        if (growable == 0) {
            return -1;
        }
        int step = capacity * 3 / 2;
        step = step < kMinimumGrowth ? kMinimumGrowth : (step > kMaximumGrowth ? kMaximumGrowth : step);
        // Growth counts from the position, which a seek may have put beyond the capacity. An empty
        // stream gets 16384 bytes; when those are full the step is 24576 and the capacity becomes
        // 40960.
        if (!resize(position + step)) {
            return -2;
        }
    }
    data[position++] = c;
    if (position > length) {
        length = position;
    }
    return 0;
}

int COutStreamMemory::write(const void* bytes, int count)
{
    if (count < 0) {
        return -2;
    }
    if (count > capacity - position) {
        if (growable != 0) {
            if (!resize(position + count + kMinimumGrowth)) {
                return -2;
            }
        } else if (position >= capacity) {
            return -1;
        } else {
            // A fixed buffer takes what fits and reports the shorter count; only a buffer that is
            // already full gives -1.
            count = capacity - position;
        }
    }
    if (count > 0) {
        memcpy(data + position, bytes, static_cast<size_t>(count));
    }
    position += count;
    if (position > length) {
        length = position;
    }
    return count;
}

int COutStreamMemory::seek(int offset, int whence)
{
    // Summed in 64 bits so that a large offset cannot wrap before the range check.
    long long target = offset;
    if (whence == 1) {
        target += position;
    } else if (whence == 2) {
        target += capacity;
    } else if (whence != 0) {
        return 0;
    }
    if (target < 0 || target > 0x7FFFFFFF || (growable == 0 && target > capacity)) {
        return 0;
    }
    position = static_cast<int>(target);
    return 1;
}

int COutStreamMemory::tell()
{
    return position;
}

int COutStreamMemory::ok()
{
    return data != nullptr && capacity > 0 ? 1 : 0;
}

void COutStreamMemory::detachToInStreamMemory(CInStreamMemory& target)
{
    if (data == nullptr) {
        target.close();
        return;
    }
    // Only a buffer of our own can change hands; the caller's fixed buffer stays the caller's.
    if (growable != 0) {
        target.attach(data, length);
    } else {
        target.open(data, length);
    }
    // Must follow the hand-over: with the pointer still set, the destructor would free a block the
    // target now uses.
    forget();
}
