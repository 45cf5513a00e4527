#include "foundation/containers/array.h"

#include "foundation/core/fatal.h"

// The arrays are templates; their fatal stops live here once instead of in every instance.

void arrayOutOfMemory()
{
    GTFO("Out of memory");
}

void arrayBeyondMaximum(int maximum)
{
    GTFO("Attempt to grow array beyond max allowed allocation size of %d", maximum);
}

void staticArrayBadIndex(int index, int size)
{
    GTFO("StaticArray - index %d out of range (size %d)", index, size);
}

void staticArrayBadCount(int count, int size)
{
    GTFO("StaticArray::n - invalid count %d (size %d)", count, size);
}
