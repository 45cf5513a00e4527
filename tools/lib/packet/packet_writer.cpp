#include "tools/lib/packet/packet_writer.h"

#include "tools/lib/assets/asset_writer.h"

namespace {

const size_t kHeaderBytes = 32;
const int kMorphVertexBytes = 52;
// The GX draw command of a triangle list on vertex format 1.
const u8 kDrawTrianglesFormat1 = 0x90 | 1;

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

}  // namespace

std::string buildTrianglePacket(const std::vector<SPacketVertex>& vertices, u16 rgb565)
{
    // Position, colour and texture coordinate, each indexed with 16 bits.
    const u32 flags = 0x1 | 0x10 | 0x20000;
    const size_t count = vertices.size();
    const size_t listUsed = 3 + count * 3 * 2;
    const size_t listBytes = (listUsed + 31) / 32 * 32;
    std::string out(kHeaderBytes, '\0');
    putBig32At(out, 0, static_cast<u32>(listBytes));
    putBig32At(out, 4, flags);
    out[12] = 12;  // stride: three s16 positions, the colour, two s16 coordinates
    out[13] = 7;   // position fraction bits
    out[14] = 10;  // texture coordinate fraction bits
    out[15] = 2;   // 16-bit indices
    out[17] = 6;   // console packet version
    out.push_back(static_cast<char>(kDrawTrianglesFormat1));
    putBig16(out, static_cast<u16>(count));
    for (size_t v = 0; v < count; ++v) {
        for (int attribute = 0; attribute < 3; ++attribute) {
            putBig16(out, static_cast<u16>(v));
        }
    }
    out.resize(kHeaderBytes + listBytes, '\0');
    for (const SPacketVertex& vertex : vertices) {
        for (float c : {vertex.x, vertex.y, vertex.z}) {
            putBig16(out, static_cast<u16>(static_cast<s16>(c * 128.0f)));
        }
        putBig16(out, rgb565);
        putBig16(out, 0);
        putBig16(out, 0);
    }
    return out;
}

std::string buildRenderPacketHeader(const SRenderPacketDesc& p)
{
    std::string out;
    put32(out, static_cast<u32>(p.version));
    put32(out, static_cast<u32>(p.dataSize != SRenderPacketDesc::kAuto ? p.dataSize : static_cast<s32>(p.packet.size())));
    put32(out, static_cast<u32>(p.vertexType));
    put32(out, static_cast<u32>(p.vertexCount));
    put32(out, static_cast<u32>(p.faceCount));
    put32(out, static_cast<u32>(p.thirdCount));
    put32(out, static_cast<u32>(p.morphTargetCount != SRenderPacketDesc::kAuto ? p.morphTargetCount : static_cast<s32>(p.morphs.size())));
    for (const SMorphDesc& m : p.morphs) {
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

std::string buildMeshHeader(const SRenderPacketDesc& packet, const float box[6], s32 version)
{
    std::string out;
    put32(out, static_cast<u32>(version));
    for (int i = 0; i < 6; ++i) {
        putFloat(out, box[i]);
    }
    return out + buildRenderPacketHeader(packet);
}
