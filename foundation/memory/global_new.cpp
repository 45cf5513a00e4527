// Every new and delete of the program goes to the two general heaps. Allocation failure returns
// null, as on the console: callers check (the build uses -fcheck-new so those checks hold).
#include "platform/memory/platform_heap.h"

#include <new>

void* operator new(size_t size)
{
    return dlmalloc_malloc(size);
}

void* operator new[](size_t size)
{
    return dlmalloc_malloc(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return dlmalloc_malloc(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return dlmalloc_malloc(size);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return dlmalloc_memalign(static_cast<size_t>(alignment), size);
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return dlmalloc_memalign(static_cast<size_t>(alignment), size);
}

void operator delete(void* block) noexcept
{
    dlmalloc_free(block);
}

void operator delete[](void* block) noexcept
{
    dlmalloc_free(block);
}

void operator delete(void* block, size_t) noexcept
{
    dlmalloc_free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    dlmalloc_free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    dlmalloc_free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    dlmalloc_free(block);
}

void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    dlmalloc_free(block);
}

void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    dlmalloc_free(block);
}
