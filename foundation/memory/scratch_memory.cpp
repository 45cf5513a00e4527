/*
 * Hands out short-lived buffers from one heap allocation by moving a top pointer up on push and
 * down on pop. Guard words at the end of each block are checked by the pop, so an overrun surfaces
 * there. Blocks must be popped in reverse order with their pushed size, because no length is
 * stored. Without initialisation, both calls stop the program.
 */
#include "foundation/memory/scratch_memory.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"

void* gScratchMemoryAlloc = nullptr;
u8* gScratchMemory = nullptr;
u8* gScratchMemoryStackPtr = nullptr;

namespace {

constexpr u32 kGuardWord = 0xDEADBEEF;
constexpr int kGuardBytes = 16;

// Rounds up to 16 so the next block stays aligned, then adds the guard: 20 bytes take 32 + 16 =
// 48, and 0 bytes still take 16.
int blockBytes(int size)
{
    return ((size + 15) & ~15) + kGuardBytes;
}

u8* alignTo16(void* block)
{
    return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
}

// Scratch misuse is reported at the caller's push or pop, not here.
[[noreturn]] void scratchStop(const char* file, int line, const char* message, int value = 0)
{
    gtfoSourceFile = gtfoBaseName(file);
    gtfoSourceLine = line;
    reallyGTFO(message, value);
}

}  // namespace

void initScratchMemory()
{
    gScratchMemoryAlloc = dlmalloc_malloc(kScratchMemorySize + 16);
    if (gScratchMemoryAlloc == nullptr) {
        GTFO_FROM("scratch", "out of memory");
    }
    // Rounding skips at most 15 bytes, which the 16 extra ones cover.
    gScratchMemory = alignTo16(gScratchMemoryAlloc);
    gScratchMemoryStackPtr = gScratchMemory;
}

void killScratchMemory()
{
    // The raw pointer is freed, since the aligned one may lie past it.
    dlmalloc_free(gScratchMemoryAlloc);
    gScratchMemoryAlloc = nullptr;
    gScratchMemory = nullptr;
    gScratchMemoryStackPtr = nullptr;
}

void* pushScratchMemoryFunction(int size, const char* file, int line)
{
    if (size < 0) {
        scratchStop(file, line, "pushScratchMemory - negative size %d", size);
    }
    u8* block = gScratchMemoryStackPtr;
    const int bytes = blockBytes(size);
    // On an empty stack the largest request that fits is 65520 bytes, which with its guard fills
    // all 65536.
    if (gScratchMemory == nullptr || bytes > gScratchMemory + kScratchMemorySize - block) {
        scratchStop(file, line, "pushScratchMemory - stack overflow");
    }
    gScratchMemoryStackPtr = block + bytes;
    u32* guard = reinterpret_cast<u32*>(gScratchMemoryStackPtr - kGuardBytes);
    for (int i = 0; i < 4; ++i) {
        guard[i] = kGuardWord;
    }
    return block;
}

void popScratchMemoryFunction(int size, const char* file, int line)
{
    // An unbalanced pop is caught before the guard words are read, so nothing below the stack is touched.
    const int bytes = blockBytes(size);
    if (size < 0 || gScratchMemory == nullptr || bytes > gScratchMemoryStackPtr - gScratchMemory) {
        scratchStop(file, line, "popScratchMemory - stack imbalance");
    }
    const u32* guard = reinterpret_cast<const u32*>(gScratchMemoryStackPtr - kGuardBytes);
    for (int i = 0; i < 4; ++i) {
        if (guard[i] != kGuardWord) {
            scratchStop(file, line, "popScratchMemory - Overrun detected");
        }
    }
    gScratchMemoryStackPtr -= bytes;
}
