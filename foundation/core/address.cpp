/*
 * Decides whether a run of bytes lies in memory the program owns, testing the two arenas, then the
 * image's data, then the calling thread's stack. The image ranges are gathered once for the
 * process and the stack bounds once per thread, so later checks only compare addresses. Narrowing
 * a pointer to 32 bits is a separate check, which stops the program if bits would be lost.
 */
#include "foundation/core/address.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "sdk/address_sanitizer.h"

#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>

namespace {

struct SRange {
    uintptr_t low;
    uintptr_t high;
    bool writable;
};

// The image's loaded data: its constants, its statics and what the loader makes read-only once it has
// relocated it. Code is no value a script reads or writes.
struct SImageRanges {
    static const int kMost = 8;
    SRange ranges[kMost];
    int count = 0;
};

int noteImageSegments(dl_phdr_info* info, size_t, void* context)
{
    SImageRanges& image = *static_cast<SImageRanges*>(context);
    uintptr_t relroLow = 0;
    uintptr_t relroHigh = 0;
    // The headers are walked twice because the part made read-only after relocation may be listed
    // after the segment that holds it, and the split below needs its bounds.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_GNU_RELRO) {
            relroLow = info->dlpi_addr + segment.p_vaddr;
            relroHigh = relroLow + segment.p_memsz;
        }
    }
    // One segment can add three ranges, so the walk ends once fewer than three places are left:
    // with 6 of the 8 taken, nothing more is noted.
    for (int i = 0; i < info->dlpi_phnum && image.count + 3 <= SImageRanges::kMost; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) != 0 || (segment.p_flags & PF_R) == 0) {
            continue;
        }
        const uintptr_t low = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t high = low + segment.p_memsz;
        const bool writable = (segment.p_flags & PF_W) != 0;
        // A writable segment from 0x1000 to 0x5000 whose relocated part is 0x1000 to 0x2000
        // becomes a read-only range up to 0x2000 and a writable one from there on. If the
        // relocated part reaches the segment's end, the last range is empty and matches no
        // address.
        if (writable && relroLow >= low && relroHigh <= high && relroHigh > relroLow) {
            image.ranges[image.count++] = SRange{relroLow, relroHigh, false};
            if (relroLow > low) {
                image.ranges[image.count++] = SRange{low, relroLow, true};
            }
            image.ranges[image.count++] = SRange{relroHigh, high, true};
            continue;
        }
        image.ranges[image.count++] = SRange{low, high, writable};
    }
    // The program itself comes first; the shared libraries lie above 4 GiB, out of a script's reach.
    return 1;
}

const SImageRanges& imageRanges()
{
    static const SImageRanges sImage = [] {
        SImageRanges image;
        dl_iterate_phdr(noteImageSegments, &image);
        return image;
    }();
    return sImage;
}

struct SStack {
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool known = false;
};

thread_local SStack tStack;

const SStack& callingThreadStack()
{
    if (!tStack.known) {
        // Set before the query, so a failed one is not repeated; low and high then stay 0 and
        // match no address.
        tStack.known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
                tStack.low = reinterpret_cast<uintptr_t>(base);
                tStack.high = tStack.low + size;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    return tStack;
}

inline bool within(uintptr_t p, size_t bytes, uintptr_t low, uintptr_t high)
{
    // Subtracting from high, once p is known to lie below it, avoids the wrap that p + bytes could
    // have. With p 16 bytes below high, 16 bytes pass and 17 fail.
    return p >= low && p < high && bytes <= high - p;
}

bool isOwned(uintptr_t p, size_t bytes, bool write)
{
    if (within(p, bytes, mem1lwr_l, mem1upr_l) || within(p, bytes, mem2lower, mem2upr_l)) {
        return true;
    }
    const SImageRanges& image = imageRanges();
    for (int i = 0; i < image.count; ++i) {
        if (within(p, bytes, image.ranges[i].low, image.ranges[i].high)) {
            return !write || image.ranges[i].writable;
        }
    }
    const SStack& stack = callingThreadStack();
    return within(p, bytes, stack.low, stack.high);
}

}  // namespace

bool isProgramMemoryBeyondArenas(const void* pointer, size_t bytes, bool write)
{
    if (!isOwned(reinterpret_cast<uintptr_t>(pointer), bytes, write)) {
        return false;
    }
#ifdef SIZZLEBROOK_ASAN
    return __asan_region_is_poisoned(const_cast<void*>(pointer), bytes) == nullptr;
#else
    return true;
#endif
}

u32 toAddress32(const void* pointer)
{
    if (!fitsAddress32(pointer)) {
        GTFO("Address %p does not fit in 32 bits", pointer);
    }
    return static_cast<u32>(reinterpret_cast<uintptr_t>(pointer));
}
