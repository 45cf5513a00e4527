// Every new and delete of the console program goes to the two general heaps. A caller that can do
// without the block asks with new (std::nothrow) and checks for null (the build uses -fcheck-new so those
// checks hold). The plain forms cannot fail: the standard containers and most objects use their result
// unchecked, so running out there is a fatal stop naming the heaps and the size, not a null used later.
// Until the console program carves the heaps (static initialisation, the host's command line, the
// tools, which never start it), blocks come from a host space of their own, so a start that ends
// early never pays for the arenas; delete tells the spaces apart by address, and still ignores a
// block that none of them holds, as the general heaps always have (the sanitizer build's heaps stop on
// it as a fault, a double delete among them).
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// Address space only: pages are taken as blocks touch them.
constexpr size_t kHostSpaceBytes = size_t{1} << 30;

mspace hostSpace()
{
    static const mspace sSpace = [] {
        void* base = mmap(nullptr, kHostSpaceBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return base == MAP_FAILED ? mspace{nullptr} : create_mspace_with_base(base, kHostSpaceBytes, 1);
    }();
    return sSpace;
}

thread_local bool tOnHostAllocator = false;

void* allocate(size_t size)
{
    if (tOnHostAllocator) {
        return malloc(size);
    }
    return platformHeapStarted() ? dlmalloc_malloc(size) : mspace_malloc(hostSpace(), size);
}

void* allocateAligned(size_t alignment, size_t size)
{
    if (tOnHostAllocator) {
        return aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    }
    return platformHeapStarted() ? dlmalloc_memalign(alignment, size) : mspace_memalign(hostSpace(), alignment, size);
}

void release(void* block)
{
    const mspace host = hostSpace();
    if (host != nullptr && mspace_owns(host, block)) {
        mspace_free(host, block);
    } else if (tOnHostAllocator && block != nullptr && !mspace_owns(gDLMem1Base, block) &&
               !mspace_owns(gDLMem2Base, block)) {
        free(block);
    } else {
        dlmalloc_free(block);
    }
}

size_t largestFreeBlock(mspace space)
{
    return space != nullptr ? mspace_get_info(space).largestFreeBlock : 0;
}

[[noreturn]] void outOfMemory(size_t size)
{
    if (tOnHostAllocator) {
        GTFO("Out of memory: new of %zu bytes refused by the host's allocator", size);
    }
    if (!platformHeapStarted()) {
        GTFO("Out of memory: new of %zu bytes refused by the start-up space (largest free block %zu bytes)", size,
             largestFreeBlock(hostSpace()));
    }
    // The order the general allocator tried them in.
    const bool small = size < kSmallAllocationLimit;
    GTFO("Out of memory: new of %zu bytes refused by the %s general heap (largest free block %zu bytes) and the %s "
         "general heap (largest free block %zu bytes)",
         size, small ? "MEM1" : "MEM2", largestFreeBlock(small ? gDLMem1Base : gDLMem2Base), small ? "MEM2" : "MEM1",
         largestFreeBlock(small ? gDLMem2Base : gDLMem1Base));
}

void* allocateOrStop(size_t size)
{
    void* block = allocate(size);
    if (block == nullptr) {
        outOfMemory(size);
    }
    return block;
}

void* allocateAlignedOrStop(size_t alignment, size_t size)
{
    void* block = allocateAligned(alignment, size);
    if (block == nullptr) {
        outOfMemory(size);
    }
    return block;
}

}  // namespace

mspace hostAllocationSpace()
{
    return hostSpace();
}

void allocateOnHostForThisThread()
{
    tOnHostAllocator = true;
}

HostAllocationScope::HostAllocationScope() : m_wasOnHost(tOnHostAllocator)
{
    tOnHostAllocator = true;
}

HostAllocationScope::~HostAllocationScope()
{
    tOnHostAllocator = m_wasOnHost;
}

void* operator new(size_t size)
{
    return allocateOrStop(size);
}

void* operator new[](size_t size)
{
    return allocateOrStop(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrStop(static_cast<size_t>(alignment), size);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrStop(static_cast<size_t>(alignment), size);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(static_cast<size_t>(alignment), size);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(static_cast<size_t>(alignment), size);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, size_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    release(block);
}
