#include "foundation/containers/array.h"

#include "foundation/core/fatal.h"

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "kvarray";

}  // namespace

// The arrays are templates; their fatal stops live here once instead of in every instance.

void arrayOutOfMemory()
{
    GTFO_FROM(kSource, "Out of memory");
}

void arrayBeyondMaximum(int maximum)
{
    GTFO_FROM(kSource, "Attempt to grow array beyond max allowed allocation size of %d", maximum);
}

void staticArrayBadIndex(int index, int size)
{
    GTFO_FROM(kSource, "StaticArray - index %d out of range (size %d)", index, size);
}

void staticArrayBadCount(int count, int size)
{
    GTFO_FROM(kSource, "StaticArray::n - invalid count %d (size %d)", count, size);
}
