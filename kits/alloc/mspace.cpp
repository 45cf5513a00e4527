// Memory spaces over fixed blocks.
//
// Layout of a space: the space record at the block's first 16-byte boundary, then the chunks, then a
// 16-byte end marker. Every chunk starts with two words: the size of the chunk below it (0 for the
// first) and its own size with state flags in the low four bits. Both words are always current, so a
// chunk finds both neighbours without help and a pointer handed to free can be checked against them.
// Free chunks carry their list links in the payload; no two free chunks are ever neighbours.
//
// Free chunks sit in segregated lists: one exact list per 16-byte size below 1 KB, and above that
// four lists per power of two. A bitmap of non-empty lists makes the search a bit scan. Any chunk in
// a list above the request's own list is large enough, so a request fails only when no free chunk can
// hold it.
//
// Small blocks freed by their owner are first kept aside, one short list per exact size, and handed
// straight back to the next request of that size: most of the program's allocations are small
// objects that come and go, and this skips splitting, merging and the list bookkeeping for them. A
// kept block is marked as neither used nor free, so nothing merges with it and a second free of it is
// still recognised. Kept blocks are given back to the free lists (and merged there) before a request
// is refused and before the space is reported on, so they count as free space everywhere it matters.
//
// Under AddressSanitizer a space marks its own memory the way the sanitizer's allocator would: a block
// is addressable for the bytes asked for, while its header, the slack after it and every freed block
// are poisoned, so overflows and uses after free inside the space are reported. The space's own code
// reads and writes headers and list links in that poisoned memory, so none of it is checked. There the
// space also acts as the sanitizer's allocator does where the shipping space is lenient: a free (or
// resize) of a block the space does not hold stops the program with a report, and freed blocks wait in
// a quarantine, oldest first out, instead of the kept lists, so a late use of one is still caught after
// many blocks of its size have come and gone.

#include "kits/alloc/mspace.h"
#include "kits/alloc/mspace_host.h"
#include "sdk/address_sanitizer.h"
#include "sdk/os/os.h"

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>


#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("address"))), apply_to = function)
#endif

namespace {

typedef uint64_t Bits;

const size_t kAlign = 16;
const size_t kHeader = 16;
const size_t kMinChunk = 32; // header plus the two list links a free chunk needs
const size_t kSmallLimit = 1024;
const unsigned kSmallLimitLog = 10;
const unsigned kSmallBins = kSmallLimit / kAlign;
const unsigned kLargeBinsPerPower = 4;
const unsigned kLargeBins = 128;
const unsigned kLargeWords = kLargeBins / 64;
// Anything this large could never be served; refusing it early keeps the size arithmetic in range.
const size_t kMaxRequest = SIZE_MAX / 4;

// State in the low bits of a chunk's size word. The mark bits make a stray pointer into the middle of
// a block unlikely to pass for a chunk header.
const size_t kFlagMask = 15;
const size_t kHeadUsed = 7;
const size_t kHeadFree = 6;
const size_t kHeadKept = 5;

// Chunk sizes below this are kept aside when freed: every request the general heaps route to the
// small heap first (below 256 bytes) falls under it.
const size_t kKeepLimit = 288;
const unsigned kKeepLists = kKeepLimit / kAlign;
// Blocks kept per size; what comes beyond goes back to the free lists at once, which bounds what the
// lists hold back from merging.
const uint32_t kKeepDepth = 32;

#ifdef SIZZLEBROOK_ASAN
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
// The share of a space that freed blocks may wait in quarantine before the oldest are given back.
const size_t kQuarantineShare = 8;

const uint32_t kSpaceMagic = 0x6D537063;
const unsigned kSpinsBeforeYield = 64;

static_assert(kSmallLimit == (size_t(1) << kSmallLimitLog), "small limit is a power of two");
static_assert(kSmallBins == 64, "small bitmap is one word");

struct Chunk {
    size_t prevSize;
    size_t head;
    Chunk* next; // free chunks only
    Chunk* prev;
};

struct Space {
    uint32_t magic;
    uint32_t locked;
    std::atomic<uint32_t> lock;
    char* base;
    size_t capacity;
    Chunk* first;
    Chunk* sentinel;
    Bits smallMap;
    Bits largeMap[kLargeWords];
    Chunk* smallBins[kSmallBins];
    Chunk* largeBins[kLargeBins];
    uint32_t keptBlocks;
    uint32_t keptCount[kKeepLists];
    Chunk* kept[kKeepLists];
    // Freed blocks in the sanitizer build, oldest first, linked through next.
    Chunk* quarantineHead;
    Chunk* quarantineTail;
    size_t quarantineBytes;
    mspace_watch_fn watch;
    void* watchContext;
};

inline size_t alignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

inline size_t chunkSize(const Chunk* c)
{
    return c->head & ~kFlagMask;
}

inline bool isInUse(const Chunk* c)
{
    return (c->head & kFlagMask) == kHeadUsed;
}

inline bool isFree(const Chunk* c)
{
    return (c->head & kFlagMask) == kHeadFree;
}

inline Chunk* chunkAt(Chunk* c, size_t offset)
{
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) + offset);
}

inline Chunk* prevChunk(Chunk* c)
{
    return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - c->prevSize);
}

inline void* payload(Chunk* c)
{
    return reinterpret_cast<char*>(c) + kHeader;
}

inline const Chunk* chunkOf(const void* mem)
{
    return reinterpret_cast<const Chunk*>(static_cast<const char*>(mem) - kHeader);
}

inline uintptr_t addressOf(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Writes a chunk's size and state together with the boundary tag the chunk above keeps of it.
inline void setChunk(Chunk* c, size_t size, size_t state)
{
    c->head = size | state;
    chunkAt(c, size)->prevSize = size;
}

inline bool requestToSize(size_t bytes, size_t& size)
{
    if (bytes > kMaxRequest) {
        return false;
    }
    const size_t rounded = alignUp(bytes + kHeader, kAlign);
    size = rounded < kMinChunk ? kMinChunk : rounded;
    return true;
}

inline unsigned largeIndex(size_t size)
{
    const unsigned log = 63 - static_cast<unsigned>(__builtin_clzll(size));
    const unsigned quarter = static_cast<unsigned>(size >> (log - 2)) & (kLargeBinsPerPower - 1);
    const unsigned index = (log - kSmallLimitLog) * kLargeBinsPerPower + quarter;
    return index < kLargeBins ? index : kLargeBins - 1;
}

inline void insertFree(Space* s, Chunk* c, size_t size)
{
    Chunk** bin;
    if (size < kSmallLimit) {
        const unsigned index = static_cast<unsigned>(size / kAlign);
        bin = &s->smallBins[index];
        s->smallMap |= Bits(1) << index;
    } else {
        const unsigned index = largeIndex(size);
        bin = &s->largeBins[index];
        s->largeMap[index / 64] |= Bits(1) << (index % 64);
    }
    c->prev = nullptr;
    c->next = *bin;
    if (*bin != nullptr) {
        (*bin)->prev = c;
    }
    *bin = c;
}

inline void unlinkFree(Space* s, Chunk* c)
{
    if (c->next != nullptr) {
        c->next->prev = c->prev;
    }
    if (c->prev != nullptr) {
        c->prev->next = c->next;
        return;
    }
    // The chunk heads its list: the list itself changes, and may become empty.
    const size_t size = chunkSize(c);
    if (size < kSmallLimit) {
        const unsigned index = static_cast<unsigned>(size / kAlign);
        s->smallBins[index] = c->next;
        if (c->next == nullptr) {
            s->smallMap &= ~(Bits(1) << index);
        }
        return;
    }
    const unsigned index = largeIndex(size);
    s->largeBins[index] = c->next;
    if (c->next == nullptr) {
        s->largeMap[index / 64] &= ~(Bits(1) << (index % 64));
    }
}

inline void makeFree(Space* s, Chunk* c, size_t size)
{
    setChunk(c, size, kHeadFree);
    insertFree(s, c, size);
}

// Takes the head of the first non-empty large list at or above `from`.
Chunk* takeLargeFrom(Space* s, unsigned from)
{
    for (unsigned word = from / 64; word < kLargeWords; ++word) {
        Bits bits = s->largeMap[word];
        if (word == from / 64) {
            bits &= ~Bits(0) << (from % 64);
        }
        if (bits != 0) {
            Chunk* c = s->largeBins[word * 64 + static_cast<unsigned>(__builtin_ctzll(bits))];
            unlinkFree(s, c);
            return c;
        }
    }
    return nullptr;
}

Chunk* takeSmall(Space* s, size_t need)
{
    const unsigned index = static_cast<unsigned>(need / kAlign);
    const Bits bits = s->smallMap & (~Bits(0) << index);
    if (bits == 0) {
        return takeLargeFrom(s, 0);
    }
    Chunk* c = s->smallBins[__builtin_ctzll(bits)];
    unlinkFree(s, c);
    return c;
}

Chunk* takeLarge(Space* s, size_t need)
{
    // The request's own list spans sizes on both sides of it: look for a fit there first.
    const unsigned index = largeIndex(need);
    for (Chunk* c = s->largeBins[index]; c != nullptr; c = c->next) {
        if (chunkSize(c) >= need) {
            unlinkFree(s, c);
            return c;
        }
    }
    return takeLargeFrom(s, index + 1);
}

Chunk* takeFree(Space* s, size_t need)
{
    return need < kSmallLimit ? takeSmall(s, need) : takeLarge(s, need);
}

// Marks `c` (of `size` bytes) in use with `need` bytes and gives back what lies above, merged with a
// free neighbour there.
inline void keepUsed(Space* s, Chunk* c, size_t size, size_t need)
{
    size_t rest = size - need;
    if (rest < kMinChunk) {
        setChunk(c, size, kHeadUsed);
        return;
    }
    setChunk(c, need, kHeadUsed);
    Chunk* remainder = chunkAt(c, need);
    Chunk* next = chunkAt(remainder, rest);
    if (isFree(next)) {
        unlinkFree(s, next);
        rest += chunkSize(next);
    }
    makeFree(s, remainder, rest);
}

inline void release(Space* s, Chunk* c)
{
    size_t size = chunkSize(c);
    // The header stays marked free even when it ends up inside a merged chunk, so a second free of
    // the same pointer is recognised.
    c->head = size | kHeadFree;
    Chunk* next = chunkAt(c, size);
    if (c->prevSize != 0) {
        Chunk* prev = prevChunk(c);
        if (isFree(prev)) {
            unlinkFree(s, prev);
            size += chunkSize(prev);
            c = prev;
        }
    }
    if (isFree(next)) {
        unlinkFree(s, next);
        size += chunkSize(next);
    }
    makeFree(s, c, size);
}

// Gives the oldest quarantined block back to the free lists.
void releaseOldestQuarantined(Space* s)
{
    Chunk* c = s->quarantineHead;
    s->quarantineHead = c->next;
    if (s->quarantineHead == nullptr) {
        s->quarantineTail = nullptr;
    }
    s->quarantineBytes -= chunkSize(c);
    release(s, c);
}

// Gives every kept and quarantined block back to the free lists. False when none was held back.
bool releaseKept(Space* s)
{
    const bool quarantined = s->quarantineHead != nullptr;
    while (s->quarantineHead != nullptr) {
        releaseOldestQuarantined(s);
    }
    if (s->keptBlocks == 0) {
        return quarantined;
    }
    for (unsigned index = 0; index < kKeepLists; ++index) {
        for (Chunk* c = s->kept[index]; c != nullptr;) {
            Chunk* next = c->next;
            release(s, c);
            c = next;
        }
        s->kept[index] = nullptr;
        s->keptCount[index] = 0;
    }
    s->keptBlocks = 0;
    return true;
}

// A free chunk of at least `need` bytes, taken out of its list; kept blocks are given back first
// when nothing else fits.
inline Chunk* takeFreeOrKept(Space* s, size_t need)
{
    Chunk* c = takeFree(s, need);
    if (c == nullptr && releaseKept(s)) {
        c = takeFree(s, need);
    }
    return c;
}

// A kept block of exactly `need` bytes, marked in use, or null.
inline void* takeKept(Space* s, size_t need)
{
    const unsigned index = static_cast<unsigned>(need / kAlign);
    Chunk* c = s->kept[index];
    if (c == nullptr) {
        return nullptr;
    }
    s->kept[index] = c->next;
    --s->keptCount[index];
    --s->keptBlocks;
    c->head = need | kHeadUsed;
    return payload(c);
}

void* allocate(Space* s, size_t bytes)
{
    size_t need;
    if (!requestToSize(bytes, need)) {
        return nullptr;
    }
    if (need < kKeepLimit) {
        void* mem = takeKept(s, need);
        if (mem != nullptr) {
            return mem;
        }
    }
    Chunk* c = takeFreeOrKept(s, need);
    if (c == nullptr) {
        return nullptr;
    }
    keepUsed(s, c, chunkSize(c), need);
    return payload(c);
}

// Holds a freed block back from reuse, marked as kept so that nothing merges with it and a second free
// of it is recognised, until the quarantine outgrows its share of the space.
void quarantine(Space* s, Chunk* c)
{
    const size_t size = chunkSize(c);
    c->head = size | kHeadKept;
    c->next = nullptr;
    if (s->quarantineTail != nullptr) {
        s->quarantineTail->next = c;
    } else {
        s->quarantineHead = c;
    }
    s->quarantineTail = c;
    s->quarantineBytes += size;
    while (s->quarantineBytes > s->capacity / kQuarantineShare) {
        releaseOldestQuarantined(s);
    }
}

// Frees a block the space itself lets go of (the old block of a resize that moved).
inline void retire(Space* s, Chunk* c)
{
    if (kSanitized) {
        quarantine(s, c);
    } else {
        release(s, c);
    }
}

// Frees a block the caller gave back: a small one is kept aside for the next request of its size.
inline void releaseOrKeep(Space* s, Chunk* c)
{
    if (kSanitized) {
        quarantine(s, c);
        return;
    }
    const size_t size = chunkSize(c);
    if (size < kKeepLimit) {
        const unsigned index = static_cast<unsigned>(size / kAlign);
        if (s->keptCount[index] < kKeepDepth) {
            c->head = size | kHeadKept;
            c->next = s->kept[index];
            s->kept[index] = c;
            ++s->keptCount[index];
            ++s->keptBlocks;
            return;
        }
    }
    release(s, c);
}

// The chunk of a block in use, or null when the pointer is not one this space handed out and still
// holds: its header and both neighbours' boundary tags must agree.
inline Chunk* usedChunkOf(Space* s, const void* mem)
{
    const uintptr_t p = addressOf(mem);
    const uintptr_t first = addressOf(s->first);
    const uintptr_t end = addressOf(s->sentinel);
    if ((p & (kAlign - 1)) != 0 || p < first + kHeader || p >= end) {
        return nullptr;
    }
    Chunk* c = reinterpret_cast<Chunk*>(p - kHeader);
    if (!isInUse(c)) {
        return nullptr;
    }
    const size_t size = chunkSize(c);
    if (size < kMinChunk || size > end - addressOf(c) || chunkAt(c, size)->prevSize != size) {
        return nullptr;
    }
    if (c->prevSize == 0) {
        return c == s->first ? c : nullptr;
    }
    if ((c->prevSize & kFlagMask) != 0 || c->prevSize > addressOf(c) - first) {
        return nullptr;
    }
    return chunkSize(prevChunk(c)) == c->prevSize ? c : nullptr;
}

// Last resort of a resize: the free chunk below, the block and a free chunk above together.
void* slideDown(Space* s, Chunk* c, size_t need)
{
    if (c->prevSize == 0) {
        return nullptr;
    }
    Chunk* prev = prevChunk(c);
    if (!isFree(prev)) {
        return nullptr;
    }
    const size_t size = chunkSize(c);
    Chunk* next = chunkAt(c, size);
    const size_t above = isFree(next) ? chunkSize(next) : 0;
    const size_t total = chunkSize(prev) + size + above;
    if (total < need) {
        return nullptr;
    }
    unlinkFree(s, prev);
    if (above != 0) {
        unlinkFree(s, next);
    }
    ASAN_UNPOISON_MEMORY_REGION(payload(prev), size - kHeader);
    memmove(payload(prev), payload(c), size - kHeader);
    keepUsed(s, prev, total, need);
    return payload(prev);
}

// The block grown over the free chunk above it, or null when that is not enough.
void* growInPlace(Space* s, Chunk* c, size_t need)
{
    const size_t size = chunkSize(c);
    Chunk* next = chunkAt(c, size);
    if (!isFree(next) || size + chunkSize(next) < need) {
        return nullptr;
    }
    unlinkFree(s, next);
    keepUsed(s, c, size + chunkSize(next), need);
    return payload(c);
}

void* resize(Space* s, Chunk* c, size_t bytes)
{
    size_t need;
    if (!requestToSize(bytes, need)) {
        return nullptr;
    }
    const size_t size = chunkSize(c);
    if (need <= size) {
        keepUsed(s, c, size, need);
        return payload(c);
    }
    void* grown = growInPlace(s, c, need);
    if (grown != nullptr) {
        return grown;
    }
    void* moved = allocate(s, bytes);
    if (moved != nullptr) {
        // The copy is checked by the sanitizer even here; the new block is marked for its caller later.
        ASAN_UNPOISON_MEMORY_REGION(moved, size - kHeader);
        memcpy(moved, payload(c), size - kHeader);
        retire(s, c);
        return moved;
    }
    // Kept blocks given back by the failed request may have freed the space above.
    grown = growInPlace(s, c, need);
    return grown != nullptr ? grown : slideDown(s, c, need);
}

bool roundAlignment(size_t alignment, size_t& rounded)
{
    if (alignment <= kAlign) {
        rounded = kAlign;
        return true;
    }
    if ((alignment & (alignment - 1)) == 0) {
        rounded = alignment;
        return true;
    }
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(alignment));
    if (bits >= 64) {
        return false;
    }
    rounded = size_t(1) << bits;
    return true;
}

void* alignedAllocate(Space* s, size_t alignment, size_t bytes)
{
    size_t align;
    if (!roundAlignment(alignment, align)) {
        return nullptr;
    }
    if (align == kAlign) {
        return allocate(s, bytes);
    }
    size_t need;
    if (!requestToSize(bytes, need) || align > kMaxRequest) {
        return nullptr;
    }
    // The aligned payload lies at most align + 16 bytes into the chunk: a gap in front must be a
    // whole free chunk, so a 16-byte gap is widened by one more step of the alignment.
    Chunk* c = takeFreeOrKept(s, need + align + kHeader);
    if (c == nullptr) {
        return nullptr;
    }
    size_t size = chunkSize(c);
    const uintptr_t mem = addressOf(payload(c));
    size_t lead = alignUp(mem, align) - mem;
    if (lead != 0 && lead < kMinChunk) {
        lead += align;
    }
    if (lead != 0) {
        // The chunk below was in use (free chunks are never neighbours), so the gap stands alone.
        Chunk* front = c;
        c = chunkAt(front, lead);
        size -= lead;
        makeFree(s, front, lead);
    }
    keepUsed(s, c, size, need);
    return payload(c);
}

// Marks a block handed to a caller: only the bytes asked for are addressable, and its own header and
// the next chunk's (there always is one, the end marker at least) are not.
inline void* handOut(void* mem, size_t bytes)
{
    if (mem != nullptr) {
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(mem) - kHeader, chunkSize(chunkOf(mem)) + kHeader);
        ASAN_UNPOISON_MEMORY_REGION(mem, bytes);
    }
    return mem;
}

// Tells the space's watcher, if it has one, that a block changed hands.
inline void tellWatcher(Space* s, void* mem, bool taken)
{
    if (s->watch != nullptr && mem != nullptr) {
        s->watch(mem, taken, s->watchContext);
    }
}

// A free or resize of a block the space does not hold (freed already, or never handed out): the shipping
// space ignores it rather than trust it, the sanitizer build stops on it as the sanitizer would.
void reportForeignBlock(const char* operation, const void* mem)
{
#ifdef SIZZLEBROOK_ASAN
    fprintf(stderr, "%s: %p is not a block this space holds (freed already, or never handed out)\n", operation, mem);
    __asan_describe_address(const_cast<void*>(mem));
    __sanitizer_print_stack_trace();
    abort();
#else
    (void)operation;
    (void)mem;
#endif
}

Space* toSpace(mspace msp)
{
    Space* s = static_cast<Space*>(msp);
    return (s != nullptr && s->magic == kSpaceMagic) ? s : nullptr;
}

void waitForLock(std::atomic<uint32_t>& lock)
{
    unsigned spins = 0;
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
        while (lock.load(std::memory_order_relaxed) != 0) {
            if (++spins < kSpinsBeforeYield) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                sched_yield();
            }
        }
    }
}

inline void acquire(std::atomic<uint32_t>& lock)
{
    if (lock.exchange(1, std::memory_order_acquire) != 0) {
        waitForLock(lock);
    }
}

// Holds a locked space's lock for one operation; does nothing for an unlocked space.
class SpaceLock {
public:
    explicit SpaceLock(Space* s)
        : m_lock(s->locked != 0 ? &s->lock : nullptr)
    {
        if (m_lock != nullptr) {
            acquire(*m_lock);
        }
    }

    ~SpaceLock()
    {
        if (m_lock != nullptr) {
            m_lock->store(0, std::memory_order_release);
        }
    }

    SpaceLock(const SpaceLock&) = delete;
    SpaceLock& operator=(const SpaceLock&) = delete;

private:
    std::atomic<uint32_t>* m_lock;
};

} // namespace

mspace create_mspace_with_base(void* base, size_t capacity, int locked)
{
    if (base == nullptr) {
        return nullptr;
    }
    const uintptr_t start = alignUp(addressOf(base), kAlign);
    const uintptr_t limit = addressOf(base) + capacity;
    if (limit < addressOf(base) || start < addressOf(base)) {
        return nullptr;
    }
    const uintptr_t end = limit & ~uintptr_t(kAlign - 1);
    const size_t recordBytes = alignUp(sizeof(Space), kAlign);
    if (end < start || end - start < recordBytes + kMinChunk + kHeader) {
        return nullptr;
    }

    // Value-initialised: every list and bitmap starts empty, the lock open.
    Space* s = new (reinterpret_cast<void*>(start)) Space();
    s->magic = kSpaceMagic;
    s->locked = locked != 0 ? 1 : 0;
    s->base = static_cast<char*>(base);
    s->capacity = capacity;
    s->first = reinterpret_cast<Chunk*>(start + recordBytes);
    s->sentinel = reinterpret_cast<Chunk*>(end - kHeader);
    // The end marker looks like a block in use of size 0: nothing merges into it or walks past it.
    s->sentinel->head = kHeadUsed;
    s->first->prevSize = 0;
    makeFree(s, s->first, addressOf(s->sentinel) - addressOf(s->first));
    return s;
}

size_t destroy_mspace(mspace msp)
{
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return 0;
    }
    SpaceLock guard(s);
    s->magic = 0;
    // The memory goes back to its owner as it came.
    ASAN_UNPOISON_MEMORY_REGION(s->base, s->capacity);
    return s->capacity;
}

void* mspace_malloc(mspace msp, size_t bytes)
{
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return nullptr;
    }
    SpaceLock guard(s);
    // The common case, a small block of a size freed recently, without a call.
    // Requests up to this size are rounded to a size that is kept.
    const size_t keptRequestLimit = kKeepLimit - kAlign - kHeader;
    if (bytes <= keptRequestLimit) {
        void* mem = takeKept(s, bytes + kHeader < kMinChunk ? kMinChunk : alignUp(bytes + kHeader, kAlign));
        if (mem != nullptr) {
            tellWatcher(s, mem, true);
            return handOut(mem, bytes);
        }
    }
    void* mem = allocate(s, bytes);
    tellWatcher(s, mem, true);
    return handOut(mem, bytes);
}

void mspace_free(mspace msp, void* mem)
{
    Space* s = toSpace(msp);
    if (s == nullptr || mem == nullptr) {
        return;
    }
    SpaceLock guard(s);
    Chunk* c = usedChunkOf(s, mem);
    if (c == nullptr) {
        reportForeignBlock("mspace_free", mem);
        return;
    }
    tellWatcher(s, mem, false);
    ASAN_POISON_MEMORY_REGION(payload(c), chunkSize(c) - kHeader);
    releaseOrKeep(s, c);
}

void* mspace_realloc(mspace msp, void* mem, size_t newsize)
{
    if (mem == nullptr) {
        return mspace_malloc(msp, newsize);
    }
    if (newsize == 0) {
        mspace_free(msp, mem);
        return nullptr;
    }
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return nullptr;
    }
    SpaceLock guard(s);
    Chunk* c = usedChunkOf(s, mem);
    if (c == nullptr) {
        reportForeignBlock("mspace_realloc", mem);
        return nullptr;
    }
    // The whole block may be copied; a block that cannot be resized stays addressable to its end.
    const size_t oldUsable = chunkSize(c) - kHeader;
    ASAN_UNPOISON_MEMORY_REGION(payload(c), oldUsable);
    void* resized = resize(s, c, newsize);
    if (resized != nullptr) {
        ASAN_POISON_MEMORY_REGION(mem, oldUsable);
    }
    if (resized != nullptr && resized != mem) {
        tellWatcher(s, mem, false);
        tellWatcher(s, resized, true);
    }
    return handOut(resized, newsize);
}

void* mspace_calloc(mspace msp, size_t n_elements, size_t elem_size)
{
    size_t bytes;
    if (__builtin_mul_overflow(n_elements, elem_size, &bytes)) {
        return nullptr;
    }
    void* mem = mspace_malloc(msp, bytes);
    if (mem != nullptr) {
        memset(mem, 0, bytes);
    }
    return mem;
}

void* mspace_memalign(mspace msp, size_t alignment, size_t bytes)
{
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return nullptr;
    }
    SpaceLock guard(s);
    void* mem = alignedAllocate(s, alignment, bytes);
    tellWatcher(s, mem, true);
    return handOut(mem, bytes);
}

size_t mspace_usable_size(const void* mem)
{
    if (mem == nullptr) {
        return 0;
    }
    const Chunk* c = chunkOf(mem);
    return isInUse(c) ? chunkSize(c) - kHeader : 0;
}

mspace_info mspace_get_info(mspace msp)
{
    mspace_info info = {};
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return info;
    }
    SpaceLock guard(s);
    // Kept blocks are free space: given back, they also merge into the blocks they would form.
    releaseKept(s);
    info.capacity = s->capacity;
    for (Chunk* c = s->first; addressOf(c) < addressOf(s->sentinel); c = chunkAt(c, chunkSize(c))) {
        const size_t size = chunkSize(c);
        if (size < kMinChunk) {
            break; // a block's header was overwritten: report what lies below it
        }
        if (isInUse(c)) {
            info.usedBytes += size;
            ++info.usedBlocks;
            continue;
        }
        info.freeBytes += size;
        if (size - kHeader > info.largestFreeBlock) {
            info.largestFreeBlock = size - kHeader;
        }
    }
    return info;
}

void mspace_malloc_stats(mspace msp)
{
    if (toSpace(msp) == nullptr) {
        return;
    }
    const mspace_info info = mspace_get_info(msp);
    OSReport("space %p: capacity %zu, in use %zu in %zu blocks, free %zu, largest free %zu\n", msp, info.capacity,
             info.usedBytes, info.usedBlocks, info.freeBytes, info.largestFreeBlock);
}

void mspace_visit_used(mspace msp, void (*visit)(void* block, void* context), void* context)
{
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return;
    }
    SpaceLock guard(s);
    for (Chunk* c = s->first; addressOf(c) < addressOf(s->sentinel); c = chunkAt(c, chunkSize(c))) {
        if (chunkSize(c) < kMinChunk) {
            break; // a block's header was overwritten: nothing above it can be trusted
        }
        if (isInUse(c)) {
            visit(payload(c), context);
        }
    }
}

void mspace_set_watch(mspace msp, mspace_watch_fn watch, void* context)
{
    Space* s = toSpace(msp);
    if (s == nullptr) {
        return;
    }
    SpaceLock guard(s);
    s->watch = watch;
    s->watchContext = context;
}

bool mspace_owns(mspace msp, const void* mem)
{
    const Space* s = toSpace(msp);
    if (s == nullptr) {
        return false;
    }
    const uintptr_t p = addressOf(mem);
    const uintptr_t base = addressOf(s->base);
    return p >= base && p - base < s->capacity;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
