// Small scenes for the render-state tests: textures made from a colour function in the GPU's tiled
// layout, quads in the renderer's view space, and render packets with their vertices in the
// display list.
#pragma once

#include "foundation/memory/platform_heap.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "render/render_packet.h"
#include "tests/render/wiirend_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace wiirend_scene {

const float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Rgba {
    u8 r;
    u8 g;
    u8 b;
    u8 a;
};

// A 32-bit texture in the GPU's tiled layout, selected into a stage.
inline s32 makeTexture(int width, int height, const std::function<Rgba(int x, int y)>& colorAt)
{
    std::vector<u32> texels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = colorAt(x, y);
            texels[static_cast<size_t>(y * width + x)] =
                static_cast<u32>(c.a) << 24 | static_cast<u32>(c.r) << 16 | static_cast<u32>(c.g) << 8 | c.b;
        }
    }
    std::vector<u8> image(static_cast<size_t>(((width + 3) / 4) * ((height + 3) / 4) * 64), 0);
    tileTexelsRGBA8(texels.data(), width, height, image.data());
    const SAPITextureFormat format = {kTextureTypeGC32Bit, width, height, 0, 0, 0.0f, 0};
    const s32 handle = APIDLLallocateTexture(&format, 0);
    const SAPITexture texture = {format, image.data(), nullptr, nullptr};
    APIDLLuploadTexture(handle, &texture);
    return handle;
}

inline s32 solidTexture(Rgba color)
{
    return makeTexture(8, 8, [color](int, int) { return color; });
}

inline void select(s32 handle, u32 stage)
{
    APIDLLselectTexture(handle, stage);
}

// Lit vertices (colour, no normal) on a 10 x 10 square at depth 10, centred on the screen; the
// texture runs from (0, 0) at the top left to (1, 1) at the bottom right.
inline void drawLitQuad(u32 argb, s32 flags = kRenderStateDepthTest | kRenderStateDepthWrite)
{
    const SD3DLVertex v[4] = {{-5, -5, 10, 0, argb, 0, 0, 1},
                              {-5, 5, 10, 0, argb, 0, 0, 0},
                              {5, 5, 10, 0, argb, 0, 1, 0},
                              {5, -5, 10, 0, argb, 0, 1, 1}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    APIDLLpolyListD3DL(v, 4, indices, 2, flags);
}

// The same square with normals facing the eye and no colour.
inline void drawNormalQuad(s32 flags = kRenderStateDepthTest | kRenderStateDepthWrite)
{
    const SVertex v[4] = {{-5, -5, 10, 0, 0, -1, 0, 1},
                          {-5, 5, 10, 0, 0, -1, 0, 0},
                          {5, 5, 10, 0, 0, -1, 1, 0},
                          {5, -5, 10, 0, 0, -1, 1, 1}};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    APIDLLpolyListV(v, 4, indices, 2, flags);
}

// Screen positions of the square: its centre and points a quarter in from its left and right.
constexpr int kCentreX = 320;
constexpr int kCentreY = 228;
constexpr int kLeftX = 240;
constexpr int kRightX = 400;

// Writes big-endian values, as packets are stored.
class PacketBytes {
public:
    void u8v(u8 value) { bytes.push_back(value); }
    void u16v(u16 value)
    {
        bytes.push_back(static_cast<u8>(value >> 8));
        bytes.push_back(static_cast<u8>(value));
    }
    void u32v(u32 value)
    {
        u16v(static_cast<u16>(value >> 16));
        u16v(static_cast<u16>(value));
    }
    void s16v(float value, int frac) { u16v(static_cast<u16>(static_cast<s16>(value * (1 << frac)))); }
    void s8v(float value) { u8v(static_cast<u8>(static_cast<s8>(value * 64))); }

    std::vector<u8> bytes;
};

// One vertex of a packet quad: position, normal, binormal, tangent, colour, two UV pairs.
struct PacketVertex {
    float x, y, z;
    float n[3];
    float b[3];
    float t[3];
    u16 rgb565;
    float s0, t0;
    float s1, t1;
};

// A packet with its own vertex format and the vertices in its display list (no arrays): a quad of
// four vertices with the attributes its flag word names, positions with 7 fraction bits and
// texture coordinates with 10.
inline std::vector<u8> quadPacket(u32 flags, const PacketVertex (&v)[4])
{
    PacketBytes list;
    list.u8v(static_cast<u8>(GX_QUADS) | GX_VTXFMT7);
    list.u16v(4);
    for (const PacketVertex& p : v) {
        list.s16v(p.x, 7);
        list.s16v(p.y, 7);
        list.s16v(p.z, 7);
        if ((flags & (kVertexFlagNormal | kVertexFlagNBT)) != 0) {
            for (float c : p.n) {
                list.s8v(c);
            }
            if ((flags & kVertexFlagNBT) != 0) {
                for (float c : p.b) {
                    list.s8v(c);
                }
                for (float c : p.t) {
                    list.s8v(c);
                }
            }
        }
        if ((flags & kVertexFlagColor0) != 0) {
            list.u16v(p.rgb565);
        }
        list.s16v(p.s0, 10);
        list.s16v(p.t0, 10);
        if ((flags & kVertexFlagUV1) != 0) {
            list.s16v(p.s1, 10);
            list.s16v(p.t1, 10);
        }
        // The extra UV sets repeat the first.
        for (u32 extra : {kVertexFlagExtraUV1, kVertexFlagExtraUV2}) {
            if ((flags & extra) != 0) {
                list.s16v(p.s0, 10);
                list.s16v(p.t0, 10);
            }
        }
    }
    while (list.bytes.size() % 32 != 0) {
        list.u8v(0);
    }
    PacketBytes packet;
    packet.u32v(static_cast<u32>(list.bytes.size()));
    packet.u32v(flags);
    packet.u32v(0);
    packet.u8v(0);
    packet.u8v(7);
    packet.u8v(10);
    packet.u8v(0);
    packet.u8v(SGCPacketHeader::kKindOwnFormat);
    packet.u8v(6);
    packet.u8v(10);
    packet.u8v(10);
    packet.u8v(10);
    packet.bytes.resize(SGCPacketHeader::kHeaderBytes, 0);
    packet.bytes.insert(packet.bytes.end(), list.bytes.begin(), list.bytes.end());
    return packet.bytes;
}

// The square of drawLitQuad as packet vertices: normals face the eye, tangents run along +x
// (increasing s) and binormals along -y (increasing t).
inline void squareVertices(PacketVertex (&v)[4], u16 rgb565)
{
    const float corners[4][4] = {{-5, -5, 0, 1}, {-5, 5, 0, 0}, {5, 5, 1, 0}, {5, -5, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i] = {corners[i][0], corners[i][1], 10,     {0, 0, -1},       {0, -1, 0}, {1, 0, 0},
                rgb565,        corners[i][2], corners[i][3], corners[i][2], corners[i][3]};
    }
}

// Draws packet bytes kept in the general heaps, as loaded packets are.
inline void drawPacket(const std::vector<u8>& bytes)
{
    CRenderPacket packet;
    packet.data = static_cast<u8*>(dlmalloc_memalign(64, bytes.size()));
    memcpy(packet.data, bytes.data(), bytes.size());
    packet.dataSize = static_cast<s32>(bytes.size());
    packet.vertexType = CRenderPacket::kVertexTypeGPU;
    packet.vertexCount = 4;
    packet.faceCount = 2;
    CRenderPacket* list[1] = {&packet};
    CRenderPacket::renderPacketList(list, 1);
    dlmalloc_free(packet.data);
    packet.data = nullptr;
}

}  // namespace wiirend_scene
