// The geometry half of the back end: GX vertex formats and descriptor lists, the model-view and
// texture matrices, immediate primitives, render packets and CPU skinning of bone packets.
#pragma once

#include "render/mini3d.h"
#include "render/vertex_desc.h"
#include "sdk/gx/gx.h"

// Vertex types of a draw.
enum EWiiVertexType {
    kWiiVertexTypeNormal = 0,
    kWiiVertexTypeLit = 1,
    kWiiVertexTypeNormalLit = 2,
    kWiiVertexTypePacket = 3,
};

// Vertex data flags.
enum {
    kVertexFlagPosition = 0x1,
    kVertexFlagNormal = 0x8,
    kVertexFlagUV0 = 0x10,
    kVertexFlagExtraUV1 = 0x20,
    kVertexFlagExtraUV2 = 0x40,
    kVertexFlagNBT = 0x80,
    kVertexFlagUV1 = 0x400,
    kVertexFlagColor0 = 0x20000,
    kVertexFlagColor0Alpha = 0x40000,
    kVertexFlagColor1 = 0x80000,
};

// The console part of a render packet: 32 bytes in the console's order (big-endian), then the
// display list and the packet's data.
struct SGCPacketHeader {
    static const u32 kHeaderBytes = 32;
    static const u8 kIndex8 = 1;
    static const u8 kIndex16 = 2;
    static const u8 kKindBone = 6;
    static const u8 kKindOwnFormat = 7;

    u32 displayListSize() const;
    u32 vertexFlags() const;
    u32 attributeBlockSize() const;
    u8 stride() const { return bytes[12]; }
    u8 positionFrac() const { return bytes[13]; }
    u8 texCoord0Frac() const { return bytes[14]; }
    u8 indexKind() const { return bytes[15]; }
    u8 packetKind() const { return bytes[16]; }
    u8 version() const { return bytes[17]; }
    u8 texCoord1Frac() const { return bytes[18]; }
    u8 extraUV1Frac() const { return bytes[19]; }
    u8 extraUV2Frac() const { return bytes[20]; }
    u8 recordCount() const { return bytes[22]; }
    const u8* displayList() const { return bytes + kHeaderBytes; }
    bool isIndexed() const { return indexKind() == kIndex8 || indexKind() == kIndex16; }

    void render() const;

    u8 bytes[kHeaderBytes];
};

struct SSkeletalRenderCacheEntry {
    s32 frameNumber;
    void* skinnedData;
    s32 cacheId;
    const void* packet;
};

constexpr int kSkeletalCacheEntries = 512;
constexpr u32 kSkeletalHeapBytes = 1024 * 1024;
constexpr u32 kSkeletalFrameBudget = 0xC0000;
constexpr s32 kMaxPacketVertices = 27200;
constexpr s32 kMaxBonePacketVertices = 8192;

extern const u32 vtxFlagList[3];
extern Mtx texMat3x4;
extern Mtx planarTexMat3x4;
extern Mtx falloffTexMat2x4;
extern bool gUsePlanarReflectionUVMapping;
extern SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
extern s32 lastEntryIndex;
extern u32 currentFramesLoad;
extern s32 gBonePacketsRenderedThisFrame;

// Why an indexed packet's data could not be drawn without reading past it, or null: its display list
// holds a command other than a draw, a draw that runs past the list, or an index past the vertex
// records that follow the list (skinned, or past the packet's vertex count). The list itself must lie
// inside the data.
const char* packetDataFault(const SGCPacketHeader& header, s32 dataSize, bool skinned, s32 vertexCount);

void setupVertexDescs();
void setVertexType(s32 vertexType, const SGCPacketHeader* packet);
// The model-view matrix from the renderer's 4x4 object-to-view matrix (row vectors, 16 floats).
void APIDLLsetTransform(const float* objectToView);

s32 APIDLLpolyList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, const u16* indices,
                   s32 triangleCount, s32 flags);
s32 APIDLLpolyList_SWF(const CVertexDesc* desc, const void* vertices, s32 vertexCount, const u16* indices,
                       s32 triangleCount, s32 flags);
s32 APIDLLpolyListV(const SVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount, s32 flags);
s32 APIDLLpolyListD3DL(const SD3DLVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                       s32 flags);
s32 APIDLLpolyListD3DTL(const SD3DTLVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                        s32 flags);
s32 APIDLLpolyListD3DTL_SWF(const SD3DTLVertex* vertices, s32 vertexCount, const u16* indices,
                            s32 triangleCount, s32 flags);
s32 APIDLLpolyListBasis(const SVertexBasis* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                        s32 flags);
void APIDLLquadList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, s32 flags);
void APIDLLtriList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, s32 flags);
void APIDLLlineListD3DL(const SD3DLVertex* vertices, s32 count, s32 flags, bool strip);
void APIDLLsetLineThickness(float thickness);
void APIDLLdrawSprite(s32 sourceX, s32 sourceY, s32 sourceWidth, s32 sourceHeight, s32 x, s32 y, s32 width,
                      s32 height, s32 flags);
void APIDLLdrawSpriteFloat(float sourceX, float sourceY, float sourceWidth, float sourceHeight, float x, float y,
                           float width, float height, s32 flags);

class CTexture;
void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CTexture* texture);
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1);

void APIDLLpolyListGCBoneVertex(const SGCPacketHeader* header, s32 vertexCount, const void* indexData,
                                s32 faceCount, const CWiiBoneXForm* bones, s32 boneCount, s32 flags);
void* addSkeletalRenderCacheEntry(s32 cacheId, const void* packet, s32 bytes);

// The skeletal cache's heap over kSkeletalHeapBytes of MEM2: created by the device start-up (which
// allocates the memory), freed by its shut-down.
void createSkeletalRenderCache(void* memory);
void destroySkeletalRenderCache();
void clearSkeletalRenderCache();
// Frees the entries of frames the GPU has finished and starts the next frame's budget.
void releaseFinishedSkeletalEntries(s32 lastFinishedFrame);
