// Writes render packets for tests and the sample disc: console packets (version 6: the 32-byte
// header, an indexed triangle display list and big-endian vertex arrays) that the GX back end draws,
// the packet and mesh headers with their morph target headers, and the data that follows them.
// Every field is the caller's, so any of them can be made wrong.
#pragma once

#include "sdk/types.h"

#include <cstdint>
#include <string>
#include <vector>

struct SPacketVertex {
    float x;
    float y;
    float z;
};

// A vertex with every attribute a packet can carry; the packet's layout says which are written.
struct SPacketFullVertex {
    SPacketVertex position = {0.0f, 0.0f, 0.0f};
    // Of unit length.
    SPacketVertex normal = {0.0f, 0.0f, 0.0f};
    u16 rgb565 = 0xFFFF;
    float uv[2] = {0.0f, 0.0f};
    // The second (lightmap) coordinates.
    float uv1[2] = {0.0f, 0.0f};
};

// What a packet's vertices hold besides their positions and first texture coordinates.
struct SPacketLayout {
    bool normals = false;
    bool colours = true;
    bool secondCoords = false;
};

// The largest position and texture coordinate a packet holds (what its fixed-point fields reach).
constexpr float kPacketPositionLimit = 255.0f;
constexpr float kPacketTexCoordLimit = 31.0f;

// Triangles (three vertices each) in vertex format 1, indexed with 16 bits: positions as s16 with 7
// fraction bits, normals as s8 with 6, RGB565 colours, texture coordinates as s16 with 10. Values
// beyond the limits above are clamped to them.
std::string buildPacket(const std::vector<SPacketFullVertex>& vertices, const SPacketLayout& layout);
// Positions in one RGB565 colour (texture coordinates 0).
std::vector<SPacketFullVertex> inOneColour(const std::vector<SPacketVertex>& vertices, u16 rgb565);
// Triangles in one RGB565 colour with positions only.
std::string buildTrianglePacket(const std::vector<SPacketVertex>& vertices, u16 rgb565);

// A vertex of a bone packet: skinned on the CPU by up to four bones of the loaded palette.
struct SPacketBoneVertex {
    SPacketVertex position = {0.0f, 0.0f, 0.0f};
    // Of unit length.
    SPacketVertex normal = {0.0f, 0.0f, 1.0f};
    // 0xRRGGBBAA.
    u32 rgba = 0xFFFFFFFFu;
    float uv[2] = {0.0f, 0.0f};
    // One to four influences: palette slots and weights.
    int influenceCount = 1;
    u8 bones[4] = {0, 0, 0, 0};
    float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

// A console bone packet (kind 6) of triangles (three vertices each): the header, a display list of
// position, normal, colour and texture indices in vertex format 6, an attribute block of RGBA8 colours
// and texture coordinates (s16 with 10 fraction bits), then one skinning record a vertex: the
// influence count, the position and weights (s16 with 7 fraction bits), the normal (s16, 15) and the
// bones. Its render packet has vertex type 4.
std::string buildBonePacket(const std::vector<SPacketBoneVertex>& vertices);

struct SMorphDesc {
    u16 index = 0;
    s32 vertexChannel = 0;
    s32 vertexCount = 0;
    // Written as the data (vertexCount x 52 bytes when empty: a pattern).
    std::string records;
};

struct SRenderPacketDesc {
    // The counts below that hold it are worked out from the other fields.
    static constexpr s32 kAuto = INT32_MIN;

    s32 version = 9;
    // kAuto: the size of packet.
    s32 dataSize = kAuto;
    s32 vertexType = 6;
    s32 vertexCount = 0;
    s32 faceCount = 0;
    s32 thirdCount = 0;
    // kAuto: the number of morphs.
    s32 morphTargetCount = kAuto;
    std::vector<SMorphDesc> morphs;
    std::string packet;
};

// The packet description of buildBonePacket's packet (vertex type 4, counts from the vertices).
SRenderPacketDesc bonePacketDesc(const std::vector<SPacketBoneVertex>& vertices);
std::string buildRenderPacketHeader(const SRenderPacketDesc& packet);
// The packet bytes, then each morph target's records.
std::string buildRenderPacketData(const SRenderPacketDesc& packet);
// The mesh version, the box (minimum, then maximum) and the packet header.
std::string buildMeshHeader(const SRenderPacketDesc& packet, const float box[6], s32 version = 2);
