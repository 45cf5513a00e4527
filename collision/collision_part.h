// A named group of a room's collision triangles, as the level set stores it.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CInStream;

// A named group of the room's collision triangles; every face of the room's tree names one.
class CCollisionPart {
public:
    static constexpr u32 kFlagHidden = 0x1000;
    static constexpr u32 kFlagSwitchable = 0x100000;
    static const int kFileBytes = 64;

    bool loadBinary(CInStream& in);

    // Copied into the hits of collision queries.
    s32 groundType = 0;
    // kFlagHidden, kFlagSwitchable; the other bits are categories the queries match.
    u32 flags = 0;
    // -1 when the part belongs to no breaker.
    s32 breakerIndex = -1;
    s32 nameHash = 0;
    CBoundingBox3D box = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
};
