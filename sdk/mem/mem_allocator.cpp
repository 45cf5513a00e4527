/*
 * Forwards requests to the function table an allocator carries, handing it the allocator too; if
 * the table or function is missing, allocation answers null and freeing does nothing.
 */
#include "sdk/mem/mem_allocator.h"

void* MEMAllocFromAllocator(MEMAllocator* allocator, u32 size)
{
    if (allocator == nullptr || allocator->pFunc == nullptr || allocator->pFunc->pfAlloc == nullptr) {
        return nullptr;
    }
    return allocator->pFunc->pfAlloc(allocator, size);
}

void MEMFreeToAllocator(MEMAllocator* allocator, void* block)
{
    if (allocator == nullptr || allocator->pFunc == nullptr || allocator->pFunc->pfFree == nullptr || block == nullptr) {
        return;
    }
    allocator->pFunc->pfFree(allocator, block);
}
