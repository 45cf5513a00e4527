/*
 * Hands out blocks of a borrowed memory region and keeps the whole layout in one array of entries,
 * sorted by offset, with no bookkeeping inside the region itself. An allocation rounds the size
 * up, picks the best free entry and splits off what is left; a free finds the entry by binary
 * search and merges it with free neighbours. Both rely on the entries covering the region without
 * gaps and on no two free entries being adjacent, which checkConsistency verifies. init must run
 * before any allocation can succeed.
 */
#include "foundation/memory/garbage_heap.h"

#include "foundation/core/fatal.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "garbage";

// The top bit makes the stored value negative, which is how isEntryFree recognises it: a free
// block of 256 bytes is stored as 0x80000100.
const s32 kFreeBit = static_cast<s32>(0x80000000u);

// Returns false whether or not the caller asked for the text, so a check can return this call
// directly.
bool fail(const char** problem, const char* text)
{
    if (problem != nullptr) {
        *problem = text;
    }
    return false;
}

} // namespace

CGarbageHeap::CGarbageHeap()
    : alignment(1), maxEntries(0), count(0), base(nullptr), size(0), entries(nullptr)
{
}

CGarbageHeap::~CGarbageHeap()
{
    kill();
}

// The region stays the caller's: the heap only records its base and never writes into it. A
// repeated init drops the old table, and with it the record of every block handed out before.
void CGarbageHeap::init(void* regionBase, int regionSize, int regionAlignment, int entryLimit)
{
    // The table needs room for the first entry and the rounding divides by the alignment.
    if (entryLimit < 1 || regionAlignment < 1 || regionSize < 0) {
        GTFO_FROM(kSource, "CGarbageHeap::init - bad layout (%d bytes, alignment %d, %d entries)", regionSize,
             regionAlignment, entryLimit);
    }
    delete[] entries;
    entries = nullptr;
    entries = new (std::nothrow) SGarbageHeapEntry[entryLimit];
    if (entries == nullptr) {
        GTFO_FROM(kSource, "out of memory");
    }
    alignment = regionAlignment;
    maxEntries = entryLimit;
    base = static_cast<u8*>(regionBase);
    size = regionSize;
    // One free entry spanning the whole region is the starting state that later splits divide up.
    entries[0].address = 0;
    entries[0].sizeAndFree = regionSize | kFreeBit;
    count = 1;
}

void CGarbageHeap::kill()
{
    delete[] entries;
    entries = nullptr;
    alignment = 0;
    maxEntries = 0;
    count = 0;
    base = nullptr;
    size = 0;
}

void* CGarbageHeap::allocMemory(int bytes)
{
    if (bytes <= 0 || bytes > size) {
        return nullptr;
    }
    // Rounds up to a multiple of the alignment, which need not be a power of two. With alignment
    // 32, 100 bytes become 131 / 32 * 32 = 128. The sum is 64-bit because a size near the int
    // limit would overflow.
    const s64 rounded = (static_cast<s64>(bytes) + alignment - 1) / alignment * alignment;
    if (rounded > size) {
        return nullptr;
    }
    const int n = static_cast<int>(rounded);
    const int index = findBestFit(n);
    if (index < 0) {
        return nullptr;
    }
    const int remainder = getEntrySize(index) - n;
    if (remainder > 0) {
        if (index + 1 < count && isEntryFree(index + 1)) {
            SGarbageHeapEntry& next = entries[index + 1];
            next.address -= static_cast<u32>(remainder);
            next.sizeAndFree = (getEntrySize(index + 1) + remainder) | kFreeBit;
        } else {
            // A split needs one more entry. Nothing has been changed at this point, so a full
            // table refuses the request and leaves the heap as it was.
            if (count == maxEntries) {
                return nullptr;
            }
            // Opens a slot right behind the chosen entry to keep the array sorted by offset.
            // Taking 128 bytes from a free block of 1024 at offset 0 leaves a free entry of 896 at
            // offset 128.
            memmove(&entries[index + 2], &entries[index + 1],
                    sizeof(SGarbageHeapEntry) * static_cast<size_t>(count - index - 1));
            entries[index + 1].address = entries[index].address + static_cast<u32>(n);
            entries[index + 1].sizeAndFree = remainder | kFreeBit;
            count += 1;
        }
    }
    // Storing the plain size also clears the free bit.
    entries[index].sizeAndFree = n;
    return base + entries[index].address;
}

// Null, addresses outside the region, addresses inside a block and blocks already free are ignored
// without any change.
void CGarbageHeap::freeMemory(void* address)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (address == nullptr || p < start || p >= start + static_cast<uintptr_t>(size)) {
        return;
    }
    const int index = findEntry(static_cast<u32>(p - start));
    if (index < 0 || isEntryFree(index)) {
        return;
    }
    int merged = getEntrySize(index);
    // The following entry is merged first, because removing it leaves index and index - 1 where
    // they are. Freeing 128 bytes between free blocks of 64 and 32 gives 160 here and 224 after
    // the step below.
    if (index + 1 < count && isEntryFree(index + 1)) {
        merged += getEntrySize(index + 1);
        removeEntry(index + 1);
    }
    if (index > 0 && isEntryFree(index - 1)) {
        entries[index - 1].sizeAndFree = (getEntrySize(index - 1) + merged) | kFreeBit;
        removeEntry(index);
        return;
    }
    entries[index].sizeAndFree = merged | kFreeBit;
}

// Binary search over the sorted offsets; only the exact start of a block matches, otherwise the
// result is -1.
int CGarbageHeap::findEntry(u32 offset) const
{
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const u32 address = entries[middle].address;
        if (address == offset) {
            return middle;
        }
        if (address < offset) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return -1;
}

// The first exact fit wins at once; otherwise the first of the smallest larger blocks.
int CGarbageHeap::findBestFit(int bytes) const
{
    int best = -1;
    int bestSize = 0;
    for (int i = 0; i < count; ++i) {
        if (!isEntryFree(i)) {
            continue;
        }
        const int entrySize = getEntrySize(i);
        if (entrySize == bytes) {
            return i;
        }
        if (entrySize > bytes && (best < 0 || entrySize < bestSize)) {
            best = i;
            bestSize = entrySize;
        }
    }
    return best;
}

void CGarbageHeap::removeEntry(int index)
{
    memmove(&entries[index], &entries[index + 1],
            sizeof(SGarbageHeapEntry) * static_cast<size_t>(count - index - 1));
    count -= 1;
}

bool CGarbageHeap::checkConsistency(const char** problem) const
{
    if (entries == nullptr) {
        return count == 0 ? true : fail(problem, "entries counted without a table");
    }
    if (count < 1 || count > maxEntries) {
        return fail(problem, "entry count out of range");
    }
    // The running end of the previous entry is the only offset the next one may have, so one
    // comparison finds both gaps and overlaps.
    u32 expected = 0;
    for (int i = 0; i < count; ++i) {
        if (entries[i].address != expected) {
            return fail(problem, "gap or overlap between entries");
        }
        // A region of size 0 legitimately has a single entry of 0 bytes.
        if (getEntrySize(i) <= 0 && size > 0) {
            return fail(problem, "empty entry");
        }
        if (i > 0 && isEntryFree(i) && isEntryFree(i - 1)) {
            return fail(problem, "two free entries side by side");
        }
        if (!isEntryFree(i) && getEntrySize(i) % alignment != 0) {
            return fail(problem, "allocated size not a multiple of the alignment");
        }
        expected += static_cast<u32>(getEntrySize(i));
    }
    if (expected != static_cast<u32>(size)) {
        return fail(problem, "entries do not cover the region");
    }
    return true;
}
