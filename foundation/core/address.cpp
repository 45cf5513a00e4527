#include "foundation/core/address.h"

#include "foundation/core/fatal.h"

u32 toAddress32(const void* pointer)
{
    if (!fitsAddress32(pointer)) {
        GTFO("Address %p does not fit in 32 bits", pointer);
    }
    return static_cast<u32>(reinterpret_cast<uintptr_t>(pointer));
}
