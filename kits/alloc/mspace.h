// Independent memory spaces over fixed blocks: the general heaps are two of these, laid over the
// arenas at start-up. A space keeps everything, its own bookkeeping included, inside the block it was
// given, never grows and never touches the host's malloc; when it cannot serve a request it says so
// with null.
//
// Every block handed out is aligned to 16 bytes. Freeing null, a pointer the space does not own or a
// block that is already free is ignored rather than trusted; in the AddressSanitizer build a free or
// resize of a block the space does not hold stops the program with a report instead, and freed blocks
// are held back from reuse for a while, so that a late use of one is reported.
#pragma once

#include <cstddef>

typedef void* mspace;

// Lays a space over [base, base + capacity). Null when the block cannot hold the bookkeeping and at
// least one block. A non-zero `locked` guards every operation with a lock kept inside the space, for
// spaces that a second thread may use.
mspace create_mspace_with_base(void* base, size_t capacity, int locked);

// Retires the space and returns the bytes it managed; the block itself belongs to the caller.
size_t destroy_mspace(mspace msp);

void* mspace_malloc(mspace msp, size_t bytes);
void mspace_free(mspace msp, void* mem);

// Null mem allocates; a size of 0 frees and returns null. When the block cannot be resized the result
// is null and the old block stays valid and unchanged.
void* mspace_realloc(mspace msp, void* mem, size_t newsize);

// Zeroed block; null when n_elements * elem_size does not fit in a size_t.
void* mspace_calloc(mspace msp, size_t n_elements, size_t elem_size);

// Alignment is rounded up to a power of two, and never below 16. Above 16 it needs a free block of
// about bytes + alignment, since where the aligned address falls in a block is not known in advance.
void* mspace_memalign(mspace msp, size_t alignment, size_t bytes);

// Bytes the caller may use in a block from any space (0 for null or a free block).
size_t mspace_usable_size(const void* mem);

struct mspace_info {
    size_t capacity;         // bytes the space was given
    size_t usedBytes;        // bytes in blocks in use, their headers included
    size_t freeBytes;        // bytes in free blocks, their headers included
    size_t largestFreeBlock; // the largest request that would succeed now
    size_t usedBlocks;       // blocks in use
};

// Walks the whole space; meant for memory reports and tests, not for every frame.
mspace_info mspace_get_info(mspace msp);

// Prints the space's statistics (those of mspace_get_info) on the console's debug output; a null space
// prints nothing.
void mspace_malloc_stats(mspace msp);

// Calls visit(block, context) for every block in use, lowest address first. The visitor must not
// allocate from or free to the space; collect, then act.
void mspace_visit_used(mspace msp, void (*visit)(void* block, void* context), void* context);

// The address lies inside the block the space was created over.
bool mspace_owns(mspace msp, const void* mem);
