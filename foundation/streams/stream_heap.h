// The stream heap: a fixed budget in MEM1 for stream objects, read buffers and codec work areas, so
// loading does not splinter the general heaps. What it cannot serve comes 32-byte aligned from MEM2.
#pragma once

#include "foundation/memory/remote_heap.h"

constexpr int kStreamHeapSize = 634880;
constexpr int kStreamHeapAllocation = kStreamHeapSize + 32;
constexpr int kStreamHeapMaxBlocks = 175;

extern CRemoteHeap bufferHeap;
extern void* bufferHeapMemory;
// The largest request the stream heap serves.
extern int kMaxCodecMallocSize;

void initStreams();
void killStreams();

// The caller's file and line only document the request.
void* codecMalloc(int size, const char* file, int line);
void codecFree(void* block, const char* file, int line);
