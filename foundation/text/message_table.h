// The engine's texts by key, the current language and the short codes that name languages and
// platforms in folder and file names.
#pragma once

enum EPlatform {
    kPlatformW32 = 1,
    kPlatformMac = 2,
    kPlatformPS2 = 3,
    kPlatformXbox = 4,
    kPlatformGameCube = 5,
    kPlatformXbox2 = 6,
    kPlatformPSP = 7,
    kPlatformEditor = 8,
    kPlatformPS3 = 9,
    kPlatformWii = 10,
};

// The platform this program runs as.
constexpr EPlatform kThisPlatform = kPlatformWii;

// "WII" and the like; a value outside the table is a fatal stop.
const char* getPlatformCode(EPlatform platform);
