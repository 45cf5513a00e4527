// A render packet: one piece of geometry in the console's own format (a GPU command list with its
// vertex arrays, or a vertex list skinned on the CPU), drawn by the back end.
#pragma once

#include "sdk/types.h"

class CMorphTarget;

class CRenderPacket {
public:
    // Vertex types of a packet.
    static const s32 kVertexTypeBone = 4;
    static const s32 kVertexTypeGPU = 6;

    // Draws the packets in order (the console back end).
    static void renderPacketList(CRenderPacket** list, s32 count);

    s32 dataSize;
    s32 vertexType;
    s32 vertexCount;
    s32 faceCount;
    s32 thirdCount;
    s32 morphTargetCount;
    CMorphTarget* morphTargets;
    // The packet's bytes in the console's order, starting with the back end's packet header.
    u8* data;
    void* boneData;
};
