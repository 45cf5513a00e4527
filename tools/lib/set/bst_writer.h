// Writes set files (".bst", version 127) for tests and the sample disc: every block in order, room
// meshes and trees by the packet and tree writers, a BSP over the rooms' boxes, and the rooms'
// streamed geometry at 32-aligned offsets that the room records are given. Counts are written from
// the sizes of the lists unless overridden, and every field is the caller's, so any of them can be
// made wrong.
#pragma once

#include "sdk/types.h"
#include "tools/lib/packet/packet_writer.h"
#include "tools/lib/set/sky_writer.h"
#include "tools/lib/tree/tree_writer.h"

#include <climits>
#include <string>
#include <vector>

constexpr s32 kSetAuto = INT_MIN;
// The bytes of a room's name field and of a render or collision part's (their NUL included).
constexpr size_t kSetRoomNameField = 64;
constexpr size_t kSetPartNameField = 32;

struct SSetMeshDesc {
    float box[6] = {};
    SRenderPacketDesc packet;
};

struct SSetRenderPartDesc {
    s16 materialIndex = -1;
    std::string name;
    s32 flags = 0;
    s32 partType = 0;
    // Written in place of the mesh header when flags has the brush bit (0x20000).
    s32 brushInstance = 0;
    SSetMeshDesc mesh;
};

struct SSetCollisionPartDesc {
    std::string name;
    s32 groundType = 2;
    u32 flags = 0;
    float box[6] = {};
};

struct SSetRoomDesc {
    std::string name;
    bool outdoor = false;
    bool simpleVisibility = false;
    bool skyFlag = false;
    s32 roomValue1 = 0;
    s32 roomValue2 = 0;
    s32 skyGroup = 0;
    std::string lightmap;
    std::vector<std::string> streamingTextures;
    std::vector<s32> probes;
    s32 probeCountOverride = kSetAuto;
    std::vector<SSetRenderPartDesc> renderParts;
    std::vector<SSetCollisionPartDesc> collisionParts;
    STreeDesc tree;
    std::vector<s32> adjacency;
    s32 adjacencyCountOverride = kSetAuto;
    std::vector<s32> lights;
    s32 lightCountOverride = kSetAuto;
    std::vector<s32> adjacentRooms;
    s32 adjacentRoomCountOverride = kSetAuto;
    // kSetAuto: where the writer puts the room's streamed geometry, and its size.
    s32 streamedOffset = kSetAuto;
    s32 streamedSize = kSetAuto;
    float box[6] = {};
};

struct SSetLightDesc {
    std::string name;
    float position[3] = {};
    // Pitch, heading, bank.
    float angles[3] = {};
    float focalLength = 1.0f;
    s32 lightType = 1;
    u32 color = 0xFFFFFF;
    float innerFalloff = 0.5f;
    float fallOff = 10.0f;
    // Lights set geometry, the unread switch, lights actors, casts actor and set shadows, baked.
    s32 flags[6] = {};
    float nearClip = 0.1f;
    float size[3] = {1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    std::vector<s32> rooms;
    s32 roomCountOverride = kSetAuto;
    std::string falloffTexture;
    std::string goboTexture;
    std::string thirdTexture;
};

struct SSetProbeDesc {
    float position[3] = {};
    std::string cubeMap;
    std::string environment;
};

struct SSetDoorwayDesc {
    std::vector<std::vector<float>> outline;
    s32 outlineCountOverride = kSetAuto;
    s32 rooms[2] = {0, 0};
};

struct SSetBrushInstanceDesc {
    s32 mesh = 0;
    float position[3] = {};
    // Three rows.
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct SSetBspNodeDesc {
    float normal[3] = {1, 0, 0};
    float distance = 0.0f;
    s16 room = -1;
    s16 front = -1;
    s16 back = -1;
    float box[6] = {};
};

struct SSetDesc {
    s32 header[9] = {127, 7, 25, 2, 9, 11, 3, 1, 41};
    std::vector<std::string> dependencies;
    s32 streamingHeapSize = 0;
    s32 gameBaseFlag = 0;
    float ambient[3] = {0.2f, 0.2f, 0.2f};
    float moonAmbient[3] = {};
    s32 outdoorShadows = 1;
    // The sky block (the sky writer's).
    SSkyDesc sky;
    s32 fogEnabled = 1;
    s32 fogColor[3] = {0, 0, 0};
    float fogBegin = 100.0f;
    float fogEnd = 500.0f;
    float fogMaximum = 1.0f;
    s32 waterEnabled = 0;
    float waterHeight = 0.0f;
    s32 waterColor[3] = {2, 136, 130};
    float waterOpacity = 0.75f;
    std::string globalWaterMaterial;
    s32 largeAllOutdoor = 0;
    // Embedded material records (buildInlineMaterialRecord, buildMaterialNameRecord).
    std::vector<std::string> materials;
    s32 materialCountOverride = kSetAuto;
    // One per material; missing ones are 0.
    std::vector<u16> streamedTextureMasks;
    std::vector<SSetRoomDesc> rooms;
    s32 roomCountOverride = kSetAuto;
    std::vector<SSetLightDesc> lights;
    std::vector<SSetProbeDesc> probes;
    std::vector<SSetDoorwayDesc> doorways;
    s32 doorwayCountOverride = kSetAuto;
    // Breaker blocks (buildBreakerBlock).
    std::vector<std::string> breakers;
    std::vector<SSetMeshDesc> brushMeshes;
    std::vector<SSetBrushInstanceDesc> brushInstances;
    // One byte per room; missing ones are 1.
    std::vector<u8> waterVisibility;
    // Empty: a BSP over the rooms' boxes (buildBspFromRoomBoxes).
    std::vector<SSetBspNodeDesc> bsp;
    s32 bspRoot = kSetAuto;
    // Empty: a navigation block with no mesh.
    std::string navigation;
};

// A leaf per room, inner nodes splitting the rooms at the median of their centres along the widest
// axis (the plane half way between the two halves' boxes where they do not overlap). When the halves
// overlap there, the split whose halves do not overlap nearest the middle on any axis is taken; only
// when there is none does the plane cut through rooms. Root first.
std::vector<SSetBspNodeDesc> buildBspFromRoomBoxes(const std::vector<SSetRoomDesc>& rooms);
struct SBreakerPartDesc {
    s32 kind = 1;
    s32 level = 0;
    float orientation[3] = {};
    float position[3] = {};
    float size[3] = {1, 1, 1};
};

struct SBreakerEntryDesc {
    s16 part = 0;
    s16 room = 0;
    // A render part's index, or a collision part's with the bit 0x8000.
    s16 target = 0;
};

struct SBreakerDesc {
    s32 version = 11;
    std::string name;
    s32 propertiesVersion = 3;
    float maxHitPoints = 100.0f;
    float damageThreshold = 1.0f;
    float weightInLbs = 10.0f;
    s32 eventVersion = 1;
    std::string onGetHurt;
    std::string onBroken;
    std::string breakSound = "break";
    std::string breakEffect;
    std::string hurtSound = "hurt";
    float box[6] = {};
    std::vector<SBreakerPartDesc> parts;
    std::vector<SBreakerEntryDesc> entries;
    s32 partCountOverride = kSetAuto;
    s32 entryCountOverride = kSetAuto;
};

std::string buildBreakerBlock(const SBreakerDesc& breaker);
// A breaker block with the given numbers of intact parts and of entries naming render part 0 of room 0
// through part 0, and empty events.
std::string buildBreakerBlock(const std::string& name, int parts, int entries);
// A navigation block with one triangle on one part.
std::string buildSmallNavigationBlock();

struct SNavPolyDesc {
    s32 value = 0;
    float centre[3] = {};
    float lowerHeight = -1.0f;
    float upperHeight = 1.0f;
    float lowerNormal[3] = {0, 1, 0};
    float upperNormal[3] = {0, 1, 0};
    // One entry per corner: the corner's vertex, the polygon across the edge from it to the next
    // corner (-1 for none) and that edge's record.
    std::vector<s32> vertices;
    std::vector<s32> neighbours;
    std::vector<s32> edges;
    s32 part = 0;
    s32 vertexCountOverride = kSetAuto;
};

struct SNavPartDesc {
    // Hashed as the engine hashes part names.
    std::string name;
    s32 terrainMask = 3;
    float value = 1.0f;
    std::vector<std::vector<s32>> links;
    s32 linkCountOverride = kSetAuto;
};

struct SNavDesc {
    s32 version = 62;
    std::vector<std::vector<float>> vertices;
    std::vector<SNavPolyDesc> polygons;
    s32 componentCount = 0;
    std::vector<SNavPartDesc> parts;
    // Seven clearances each, for the terrain masks 1 to 7.
    std::vector<std::vector<float>> edges;
    // Vertex, polygon, component, part and edge counts written in place of the real ones.
    s32 countOverrides[5] = {kSetAuto, kSetAuto, kSetAuto, kSetAuto, kSetAuto};
};

// The block as written; counts and per-item counts can be set wrong through the overrides.
std::string buildNavigationBlock(const SNavDesc& navigation);
// A triangle mesh of the packet writer over the triangles, with its box.
SSetMeshDesc buildSetMesh(const std::vector<SPacketFullVertex>& triangles, const SPacketLayout& layout);
// The same in one colour with positions only.
SSetMeshDesc buildSetMesh(const std::vector<SPacketVertex>& triangles, u16 rgb565);
std::string buildSetFile(const SSetDesc& set);
