/*
 * Turns vertices into console packets and wraps them in the headers a mesh part needs. Both packet
 * builders reserve a zeroed header, patch its fields in place, append a draw list padded to 32
 * bytes, then append the vertex data the list's indices refer to. bonePacketDesc bundles a bone
 * packet with its counts into a description. From a description, buildMeshHeader and
 * buildRenderPacketHeader make the header bytes, and buildRenderPacketData the data that goes with
 * them.
 */
#include "tools/lib/packet/packet_writer.h"

#include "render/gx/wiirend_geometry.h"
#include "tools/lib/assets/asset_writer.h"

#include <algorithm>
#include <cmath>

namespace {

const size_t kHeaderBytes = 32;
const int kMorphVertexBytes = 52;
// The GX draw command of a triangle list on vertex format 1, and that format's fraction bits.
const u8 kDrawTrianglesFormat1 = 0x90 | 1;
const u8 kPositionFrac = 7;
const u8 kTexCoordFrac = 10;

// Overwrites bytes that must already exist, unlike putBig16, which appends.
void putBig16At(std::string& out, size_t at, u16 value)
{
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value & 0xFF);
}

void putBig32At(std::string& out, size_t at, u32 value)
{
    putBig16At(out, at, static_cast<u16>(value >> 16));
    putBig16At(out, at + 2, static_cast<u16>(value & 0xFFFF));
}

// Clamping comes first so that the scaled value fits 16 bits: 255 x 128 is 32640 and 31 x 1024 is
// 31744. Negative values keep their two's complement pattern, so -1 with 7 fraction bits becomes
// 0xFF80.
u16 fixedS16(float value, float limit, int fractionBits)
{
    return static_cast<u16>(static_cast<s16>(std::lround(std::clamp(value, -limit, limit) * static_cast<float>(1 << fractionBits))));
}

}  // namespace

std::string buildPacket(const std::vector<SPacketFullVertex>& vertices, const SPacketLayout& layout)
{
    u32 flags = kVertexFlagPosition | kVertexFlagUV0;
    int attributes = 2;
    // Three s16 position components and two s16 texture coordinates. Each optional attribute adds
    // its bytes here, which must match what the vertex loop at the end writes; with all of them
    // the stride is 19.
    u8 stride = 6 + 4;
    if (layout.normals) {
        flags |= kVertexFlagNormal;
        ++attributes;
        stride += 3;
    }
    if (layout.colours) {
        flags |= kVertexFlagColor0;
        ++attributes;
        stride += 2;
    }
    if (layout.secondCoords) {
        flags |= kVertexFlagUV1;
        ++attributes;
        stride += 4;
    }
    const size_t count = vertices.size();
    // One command byte, a 16-bit vertex count, then a 16-bit index per attribute and vertex. Three
    // vertices with position, colour and texture coordinates use 3 + 3 x 3 x 2 = 21 bytes, rounded
    // up to 32.
    const size_t listUsed = 3 + count * static_cast<size_t>(attributes) * 2;
    const size_t listBytes = (listUsed + 31) / 32 * 32;
    std::string out(kHeaderBytes, '\0');
    // The list's padded size without the header, so the vertex data starts at 32 plus this value.
    putBig32At(out, 0, static_cast<u32>(listBytes));
    putBig32At(out, 4, flags);
    out[12] = static_cast<char>(stride);
    out[13] = kPositionFrac;
    out[14] = kTexCoordFrac;
    out[15] = 2;  // 16-bit indices
    out[17] = 6;  // console packet version
    out[18] = kTexCoordFrac;
    out.push_back(static_cast<char>(kDrawTrianglesFormat1));
    // The count and the indices are 16 bits wide, so a packet can describe at most 65535 vertices.
    putBig16(out, static_cast<u16>(count));
    // Every attribute of a vertex is read through the same index, in the GPU's attribute order.
    for (size_t v = 0; v < count; ++v) {
        for (int attribute = 0; attribute < attributes; ++attribute) {
            putBig16(out, static_cast<u16>(v));
        }
    }
    // GX takes display lists in whole 32-byte blocks, and zero is its no-op command, so the
    // padding draws nothing.
    out.resize(kHeaderBytes + listBytes, '\0');
    for (const SPacketFullVertex& vertex : vertices) {
        for (float c : {vertex.position.x, vertex.position.y, vertex.position.z}) {
            putBig16(out, fixedS16(c, kPacketPositionLimit, kPositionFrac));
        }
        if (layout.normals) {
            for (float c : {vertex.normal.x, vertex.normal.y, vertex.normal.z}) {
                // Six fraction bits in a signed byte: 1.0 is stored as 64 and -1.0 as -64.
                out.push_back(static_cast<char>(static_cast<s8>(std::lround(std::clamp(c, -1.0f, 1.0f) * 64.0f))));
            }
        }
        if (layout.colours) {
            putBig16(out, vertex.rgb565);
        }
        putBig16(out, fixedS16(vertex.uv[0], kPacketTexCoordLimit, kTexCoordFrac));
        putBig16(out, fixedS16(vertex.uv[1], kPacketTexCoordLimit, kTexCoordFrac));
        if (layout.secondCoords) {
            putBig16(out, fixedS16(vertex.uv1[0], kPacketTexCoordLimit, kTexCoordFrac));
            putBig16(out, fixedS16(vertex.uv1[1], kPacketTexCoordLimit, kTexCoordFrac));
        }
    }
    return out;
}

// Normals and both sets of texture coordinates keep their zero defaults.
std::vector<SPacketFullVertex> inOneColour(const std::vector<SPacketVertex>& vertices, u16 rgb565)
{
    std::vector<SPacketFullVertex> full(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        full[i].position = vertices[i];
        full[i].rgb565 = rgb565;
    }
    return full;
}

std::string buildTrianglePacket(const std::vector<SPacketVertex>& vertices, u16 rgb565)
{
    return buildPacket(inOneColour(vertices, rgb565), SPacketLayout());
}

std::string buildBonePacket(const std::vector<SPacketBoneVertex>& vertices)
{
    const u32 flags = kVertexFlagPosition | kVertexFlagNormal | kVertexFlagColor0 | kVertexFlagColor0Alpha | kVertexFlagUV0;
    const int attributes = 4;
    // Smaller than the four indexed attributes suggest: the attribute block holds only the colour
    // (4 bytes) and the texture coordinates (4). Positions and normals go into the skinning
    // records after it.
    const u8 stride = 4 + 4;
    const size_t count = vertices.size();
    const size_t listUsed = 3 + count * attributes * 2;
    const size_t listBytes = (listUsed + 31) / 32 * 32;
    std::string out(kHeaderBytes, '\0');
    putBig32At(out, 0, static_cast<u32>(listBytes));
    putBig32At(out, 4, flags);
    // The size of the attribute block. The skinning records begin this many bytes after the padded
    // list.
    putBig32At(out, 8, static_cast<u32>(count * stride));
    out[12] = static_cast<char>(stride);
    out[13] = kPositionFrac;
    out[14] = kTexCoordFrac;
    out[15] = 2;  // 16-bit indices
    out[16] = 6;  // bone packet
    out[17] = 6;  // console packet version
    out.push_back(static_cast<char>(0x90 | 6));
    putBig16(out, static_cast<u16>(count));
    for (size_t v = 0; v < count; ++v) {
        for (int attribute = 0; attribute < attributes; ++attribute) {
            putBig16(out, static_cast<u16>(v));
        }
    }
    out.resize(kHeaderBytes + listBytes, '\0');
    for (const SPacketBoneVertex& vertex : vertices) {
        putBig32(out, vertex.rgba);
        putBig16(out, fixedS16(vertex.uv[0], kPacketTexCoordLimit, kTexCoordFrac));
        putBig16(out, fixedS16(vertex.uv[1], kPacketTexCoordLimit, kTexCoordFrac));
    }
    for (const SPacketBoneVertex& vertex : vertices) {
        // Keeps the count within the four-element weight and bone arrays; 0 is written as 1. A
        // record takes 13 + 3 x influences bytes, 16 for one and 25 for four, so records have no
        // fixed stride and must be walked in order.
        const int influences = std::clamp(vertex.influenceCount, 1, 4);
        out.push_back(static_cast<char>(influences));
        for (float c : {vertex.position.x, vertex.position.y, vertex.position.z}) {
            putBig16(out, fixedS16(c, kPacketPositionLimit, kPositionFrac));
        }
        for (int k = 0; k < influences; ++k) {
            // Weights share the positions' 7 fraction bits, so 1.0 is 128 and 0.5 is 64. They are
            // written as given, not normalised to a sum of 1.
            putBig16(out, fixedS16(vertex.weights[k], kPacketPositionLimit, kPositionFrac));
        }
        for (float c : {vertex.normal.x, vertex.normal.y, vertex.normal.z}) {
            // The upper limit is one step below 1 because 1.0 x 32768 would not fit an s16; -1.0
            // does, as -32768.
            putBig16(out, static_cast<u16>(static_cast<s16>(std::lround(std::clamp(c, -1.0f, 32767.0f / 32768.0f) * 32768.0f))));
        }
        for (int k = 0; k < influences; ++k) {
            out.push_back(static_cast<char>(vertex.bones[k]));
        }
    }
    return out;
}

SRenderPacketDesc bonePacketDesc(const std::vector<SPacketBoneVertex>& vertices)
{
    SRenderPacketDesc desc;
    desc.vertexType = 4;
    desc.vertexCount = static_cast<s32>(vertices.size());
    // Three vertices make a face; a remainder is not counted.
    desc.faceCount = static_cast<s32>(vertices.size() / 3);
    desc.packet = buildBonePacket(vertices);
    return desc;
}

std::string buildRenderPacketHeader(const SRenderPacketDesc& p)
{
    std::string out;
    put32(out, static_cast<u32>(p.version));
    // The automatic size covers the packet bytes alone, not the morph records that follow them in
    // the data. Any other value is written as it stands, negative ones included.
    put32(out, static_cast<u32>(p.dataSize != SRenderPacketDesc::kAuto ? p.dataSize : static_cast<s32>(p.packet.size())));
    put32(out, static_cast<u32>(p.vertexType));
    put32(out, static_cast<u32>(p.vertexCount));
    put32(out, static_cast<u32>(p.faceCount));
    put32(out, static_cast<u32>(p.thirdCount));
    put32(out, static_cast<u32>(p.morphTargetCount != SRenderPacketDesc::kAuto ? p.morphTargetCount : static_cast<s32>(p.morphs.size())));
    for (const SMorphDesc& m : p.morphs) {
        // The index goes low byte first, whatever order the packet itself uses.
        out.push_back(static_cast<char>(m.index & 0xFF));
        out.push_back(static_cast<char>(m.index >> 8));
        put32(out, static_cast<u32>(m.vertexChannel));
        put32(out, static_cast<u32>(m.vertexCount));
    }
    return out;
}

std::string buildRenderPacketData(const SRenderPacketDesc& p)
{
    std::string out = p.packet;
    for (const SMorphDesc& m : p.morphs) {
        // Given records are copied whole, whatever vertexCount says. Otherwise the count sets the
        // length: one vertex with index 3 gives 52 bytes running 3, 4, up to 54, and a count of
        // zero or less gives none.
        if (!m.records.empty()) {
            out += m.records;
            continue;
        }
        for (int i = 0; i < m.vertexCount * kMorphVertexBytes; ++i) {
            out.push_back(static_cast<char>(m.index + i));
        }
    }
    return out;
}

// Holds headers only; the packet's bytes come separately from buildRenderPacketData, which should
// be given the same description so that sizes and data agree.
std::string buildMeshHeader(const SRenderPacketDesc& packet, const float box[6], s32 version)
{
    std::string out;
    put32(out, static_cast<u32>(version));
    for (int i = 0; i < 6; ++i) {
        putFloat(out, box[i]);
    }
    return out + buildRenderPacketHeader(packet);
}
