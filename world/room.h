// One room of the level set: a cell of the level joined to its neighbours by doorways, with the
// collision parts that own its triangles and the tree over those triangles.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"
#include "world/bounding_volume_tree.h"

// A named group of the room's collision triangles; every face of the room's tree names one.
class CCollisionPart {
public:
    static constexpr u32 kFlagHidden = 0x1000;
    static constexpr u32 kFlagSwitchable = 0x100000;

    // Copied into the hits of collision queries.
    s32 groundType = 0;
    // kFlagHidden, kFlagSwitchable; the other bits are categories the queries match.
    u32 flags = 0;
    // -1 when the part belongs to no breaker.
    s32 breakerIndex = -1;
    s32 nameHash = 0;
    CBoundingBox3D box = CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
};

class CRoom {
public:
    CRoom() : simDistance(0.0f), simEntryPoint(0.0f, 0.0f, 0.0f) { name[0] = '\0'; }
    ~CRoom() { delete[] collisionParts; }

    // The collision part a face names, or null when the room has no such part.
    const CCollisionPart* getCollisionPart(int index) const
    {
        return index >= 0 && index < collisionPartCount ? &collisionParts[index] : nullptr;
    }

    // Scripts find the room by it ("CRoom <name>").
    char name[64];

    s32 collisionPartCount = 0;
    CCollisionPart* collisionParts = nullptr;
    // Over the room's collision triangles.
    CBoundingVolumeTree tree;

    // Feet from the nearest hero through the room graph, for the actors' process radii; 0 for a room
    // a player sees.
    float simDistance;
    // Where the shortest path from a hero enters the room.
    CVector simEntryPoint;

private:
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;
};
