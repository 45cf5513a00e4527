#include "foundation/text/message_table.h"

#include "foundation/core/fatal.h"

const char* getPlatformCode(EPlatform platform)
{
    static const char* const kCodes[] = {"W32", "MAC", "PS2", "XBX", "GCB", "XB2", "PSP", "EDT", "PS3", "WII"};
    if (platform < kPlatformW32 || platform > kPlatformWii) {
        GTFO("Unknown platform");
    }
    return kCodes[platform - kPlatformW32];
}
