// A render packet: one piece of geometry in the console's own format (a GPU command list with its
// vertex arrays, or a vertex list skinned on the CPU), loaded byte for byte and drawn by the back end;
// its morph targets; and the mesh, a packet with a bounding box. Header and data are read in two
// steps, so a packet may exist for a while without its data.
#pragma once

#include "foundation/math/bounding_box.h"
#include "sdk/types.h"

class CInStream;

class CMorphTarget {
public:
    static constexpr int kVertexBytes = 52;

    CMorphTarget() = default;
    ~CMorphTarget();

    // Index, vertex channel and vertex count; a short read or a bad count stops the program.
    bool loadHeader(CInStream& in);
    // The vertex records, in the console's byte order.
    bool loadData(CInStream& in);
    // Grows the storage (new records cleared) or only lowers the count.
    void setMorphCount(s32 count);
    s32 getVertexCount() const { return vertexCount; }
    const u8* getVertices() const { return vertices; }

    u16 index = 0xFFFF;
    s32 vertexChannel = -1;

private:
    CMorphTarget(const CMorphTarget&) = delete;
    CMorphTarget& operator=(const CMorphTarget&) = delete;

    u8* vertices = nullptr;
    s32 vertexCount = 0;
    s32 capacity = 0;
};

// The render packet version of model, set and skinned-model files.
constexpr s32 kRenderPacketVersion = 9;

class CRenderPacket {
public:
    // Vertex types of a packet.
    static const s32 kVertexTypeBone = 4;
    static const s32 kVertexTypeGPU = 6;
    static constexpr s32 kMaxMorphTargets = 65536;
    // The version byte at offset 17 of the console packet.
    static constexpr u8 kGCPacketVersion = 6;
    static constexpr int kGCPacketVersionOffset = 17;

    CRenderPacket() = default;
    ~CRenderPacket();

    // Draws the packets in order (the console back end).
    static void renderPacketList(CRenderPacket** list, s32 count);

    // Every format failure stops the program naming what is wrong.
    void loadHeader(CInStream& in);
    void loadData(CInStream& in);
    void freeMemory();
    bool isStreamingDataLoaded() const { return data != nullptr; }
    void getMemoryUsage(s32* headerBytes, s32* dataBytes, int unused) const;

    s32 dataSize = 0;
    s32 vertexType = 0;
    s32 vertexCount = 0;
    s32 faceCount = 0;
    s32 thirdCount = 0;
    s32 morphTargetCount = 0;
    CMorphTarget* morphTargets = nullptr;
    // The packet's bytes in the console's order, starting with the back end's packet header.
    u8* data = nullptr;
    void* boneData = nullptr;

private:
    CRenderPacket(const CRenderPacket&) = delete;
    CRenderPacket& operator=(const CRenderPacket&) = delete;
    void freeData();

    bool dataInMem1 = false;
};

class CMesh : public CRenderPacket {
public:
    static constexpr s32 kCurrentCMeshVersionBinary = 2;

    CMesh();

    void loadHeader(CInStream& in);
    void render();
    // The packet's memory, and the box becomes empty.
    void freeMemory();
    void getMemoryUsage(s32* headerBytes, s32* dataBytes, int unused) const;

    CBoundingBox3D box;
};

// A packet of a skinned model: drawn when a part of its part list is shown and none of its hiding
// list is.
class CBonePacket : public CRenderPacket {
public:
    static constexpr int kMaxListedParts = 12;

    // Into the palette in use.
    s32 materialIndex = 0;
    s32 partCount = 0;
    s16 parts[kMaxListedParts] = {};
    s32 hidingPartCount = 0;
    s16 hidingParts[kMaxListedParts] = {};
    s32 bonePaletteIndex = -1;
};
