// Reports on the general heaps: the largest block they can hand out and how the free space is split.
#pragma once

#include "kits/alloc/mspace.h"
#include "sdk/types.h"

class COutStream;

// Largest block (a multiple of 1,024 bytes) the MEM1 general heap can hand out; 0 when none.
int getLargestAvailableMemoryBlock(int minimum);
// The same search on any space, with the given upper bound.
int largestAllocatableBlock(mspace space, int minimum, u32 upperBound);
void dumpMemoryFragmentationReport(COutStream& out, int minimum);
