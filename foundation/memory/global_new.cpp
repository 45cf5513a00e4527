// Every new and delete of the console program goes to the two general heaps. Allocation failure
// returns null, as on the console: callers check (the build uses -fcheck-new so those checks hold).
// Until the console program carves the heaps (static initialisation, the host's command line, the
// tools, which never start it), blocks come from the host's allocator, so a start that ends early
// never pays for the arenas; delete tells the two apart by address.
#include "platform/memory/platform_heap.h"

#include <cstdlib>
#include <new>

namespace {

void* allocate(size_t size)
{
    return platformHeapStarted() ? dlmalloc_malloc(size) : malloc(size);
}

void* allocateAligned(size_t alignment, size_t size)
{
    if (platformHeapStarted()) {
        return dlmalloc_memalign(alignment, size);
    }
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void release(void* block)
{
    if (isPlatformHeapAddress(block)) {
        dlmalloc_free(block);
    } else {
        free(block);
    }
}

}  // namespace

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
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
    return allocateAligned(static_cast<size_t>(alignment), size);
}

void* operator new[](size_t size, std::align_val_t alignment)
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
