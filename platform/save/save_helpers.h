// Small helpers the flash-memory code shares.
#pragma once

#include "foundation/files/file_info.h"
#include "sdk/types.h"

// Rounds up to a multiple of a power of two.
inline u32 alignTo(u32 value, u32 alignment)
{
    return (value + alignment - 1u) & ~(alignment - 1u);
}

// Disc access is forbidden while a level plays; flash memory and the banner's images are read all the
// same, so the flag is cleared for the scope and restored after it.
class CAllowDiskAccess {
public:
    CAllowDiskAccess() : saved(gShouldNotHitTheDisk) { gShouldNotHitTheDisk = false; }
    ~CAllowDiskAccess() { gShouldNotHitTheDisk = saved; }

private:
    CAllowDiskAccess(const CAllowDiskAccess&) = delete;
    CAllowDiskAccess& operator=(const CAllowDiskAccess&) = delete;

    bool saved;
};
