// Render packets, morph targets and meshes: the two-step load, the checks on damaged data, and a
// mesh drawn through the back end at an instance transform.
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "render/render_packet.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/packet/packet_writer.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Builds packets in memory, loads them back through a memory stream, and checks the loaded fields,
// the message a damaged packet stops with, or the pixels a mesh draws. The tests start from this
// description of one triangle, whose vertex and face counts must agree with its packet bytes.
// Separate builders write the header and the data, which are joined in one stream, so loadHeader
// must run before loadData. The last test puts the triangle in a mesh and looks for it in the
// embedded frame buffer.
SRenderPacketDesc triangleDesc()
{
    SRenderPacketDesc p;
    p.packet = buildTrianglePacket({{-2, -2, 0}, {0, 2, 0}, {2, -2, 0}}, 0xF800);
    p.vertexCount = 3;
    p.faceCount = 1;
    return p;
}

// The bytes live only for this call, so the packet must not keep pointers into them. Reading the
// header leaves the stream at the first byte of the data.
void loadPacket(CRenderPacket& packet, const SRenderPacketDesc& desc)
{
    const std::string bytes = buildRenderPacketHeader(desc) + buildRenderPacketData(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    packet.loadHeader(in);
    packet.loadData(in);
}

}  // namespace

TEST(RenderPacketTest, HeaderThenDataWithMorphTargets)
{
    SRenderPacketDesc desc = triangleDesc();
    desc.vertexType = CRenderPacket::kVertexTypeBone;
    desc.thirdCount = 7;
    desc.morphs = {{1, 2, 2, ""}, {2, 3, 0, ""}, {3, 4, 1, ""}};
    const std::string header = buildRenderPacketHeader(desc);
    // 28 bytes of fixed header, then 10 for each of the three morph targets.
    EXPECT_EQ(header.size(), 28u + 30u);
    const std::string data = buildRenderPacketData(desc);
    const std::string bytes = header + data + "next";
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));

    CRenderPacket packet;
    packet.loadHeader(in);
    EXPECT_EQ(in.tell(), 58);
    // The header alone fills in the counts and the target descriptions; the packet data arrives
    // with loadData.
    EXPECT_FALSE(packet.isStreamingDataLoaded());
    ASSERT_EQ(packet.morphTargetCount, 3);
    EXPECT_EQ(packet.morphTargets[0].index, 1);
    EXPECT_EQ(packet.morphTargets[2].vertexChannel, 4);
    EXPECT_EQ(packet.thirdCount, 7);
    packet.loadData(in);
    ASSERT_TRUE(packet.isStreamingDataLoaded());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packet.data) % 64, 0u);
    EXPECT_FALSE(isMem2Address(packet.data));
    EXPECT_EQ(memcmp(packet.data, desc.packet.data(), desc.packet.size()), 0);
    EXPECT_EQ(packet.morphTargets[1].getVertexCount(), 0);
    // Morph vertices follow the packet data at 52 bytes each. Target 0 has two and target 1 none,
    // so target 2 starts 2 * 52 = 104 bytes after the packet.
    EXPECT_EQ(memcmp(packet.morphTargets[2].getVertices(), data.data() + desc.packet.size() + 2 * 52, 52), 0);
    char next[4];
    // Loading must stop exactly at the end of the last morph target, or whatever follows in the
    // stream would be read from the wrong place.
    ASSERT_EQ(in.read(next, 4), 4);
    EXPECT_EQ(std::string(next, 4), "next");

    packet.freeMemory();
    EXPECT_FALSE(packet.isStreamingDataLoaded());
    EXPECT_EQ(packet.morphTargetCount, 0);

    CRenderPacket gpu;
    loadPacket(gpu, triangleDesc());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gpu.data) % 64, 0u);
    // A second load of the data replaces the first block.
    loadPacket(gpu, triangleDesc());
    // The size is that of one block, not the sum of both loads.
    EXPECT_EQ(gpu.dataSize, static_cast<s32>(triangleDesc().packet.size()));
}

TEST(RenderPacketTest, DamagedPacketsStopNamingTheFault)
{
    // Each case damages one thing in a fresh triangle. The packet starts with a 32-byte header,
    // then the display list: a command byte at 32, a two-byte count at 33 and the indices from 35.
    // Writing 1 to byte 33 turns a count of 3 into 0x0103 = 259, which runs past the list. In the
    // short morph case two vertices need 104 bytes and the stream has 3.
    struct SCase {
        const char* what;
        void (*damage)(SRenderPacketDesc&);
        const char* message;
    } const cases[] = {
        {"version", [](SRenderPacketDesc& p) { p.version = 8; }, "Unknown version : 8"},
        {"vertex type", [](SRenderPacketDesc& p) { p.vertexType = 5; }, "Unsupported vertex type"},
        {"no data", [](SRenderPacketDesc& p) { p.dataSize = 0; }, "No data has been stored. Plonk!!"},
        {"under the header", [](SRenderPacketDesc& p) { p.dataSize = 16; }, "less than its 32-byte header"},
        {"packet version", [](SRenderPacketDesc& p) { p.packet[17] = 5; }, "Render packet version out of date"},
        {"display list", [](SRenderPacketDesc& p) { p.packet[1] = 0x10; }, "runs past the data"},
        {"morph count", [](SRenderPacketDesc& p) { p.morphTargetCount = -1; }, "-1 morph targets is not valid"},
        {"morph vertices", [](SRenderPacketDesc& p) { p.morphs = {{0, 0, -4, "x"}}; },
         "setMorphCount - -4 is not valid"},
        {"short data", [](SRenderPacketDesc& p) { p.dataSize = static_cast<s32>(p.packet.size()) + 64; }, "cut short"},
        {"short morph", [](SRenderPacketDesc& p) { p.morphs = {{0, 0, 2, "abc"}}; },
         "unable to read vertexList"},
        // The GPU would read wherever the display list points.
        {"an index past the vertices", [](SRenderPacketDesc& p) { p.packet[32 + 3 + 6] = 0x01; },
         "Render packet data is broken: a draw command names a vertex past its vertex data"},
        {"a call in the list", [](SRenderPacketDesc& p) { p.packet[32] = 0x40; },
         "Render packet data is broken: its display list holds a command that is not a draw"},
        {"a draw past the list", [](SRenderPacketDesc& p) { p.packet[32 + 1] = 0x01; },
         "Render packet data is broken: a draw command runs past its display list"},
        {"a skinned index past the vertex count",
         [](SRenderPacketDesc& p) {
             // The draw names vertices 0, 1 and 2; with a vertex count of 2, index 2 is one too
             // many.
             p = bonePacketDesc({SPacketBoneVertex(), SPacketBoneVertex(), SPacketBoneVertex()});
             p.vertexCount = 2;
         },
         "Render packet data is broken: a draw command names a vertex past its vertex data"},
    };
    for (const SCase& c : cases) {
        SRenderPacketDesc desc = triangleDesc();
        c.damage(desc);
        // The load runs in a child process, so its stop does not end the loop. The message is
        // searched for as a pattern in the error output, which is why a fragment is enough.
        EXPECT_DEATH(
            {
                CRenderPacket packet;
                loadPacket(packet, desc);
            },
            c.message)
            << c.what;
    }
}

TEST(RenderPacketTest, AMeshBoxOfNoFiniteSizeStops)
{
    const SRenderPacketDesc desc = triangleDesc();
    // The order is minimum x, y, z, then maximum x, y, z, so the NaN is the maximum y. Comparisons
    // with NaN are false, so a check for minimum above maximum would let it through.
    const float box[6] = {-2.0f, -2.0f, 0.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    const std::string bytes = buildMeshHeader(desc, box) + buildRenderPacketData(desc);
    EXPECT_DEATH(
        {
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            CMesh mesh;
            mesh.loadHeader(in);
        },
        "CMesh::loadHeader - The bounding box is not made of finite numbers.");
}

// Drawing needs the rasterizing back end and textures of RenderTest; the packet tests above do
// without them.
class MeshTest : public RenderTest {};

TEST_F(MeshTest, AMeshDrawnAtATransformLandsWhereTheTransformPutsIt)
{
    const float box[6] = {-2, -2, 0, 2, 2, 0};
    const SRenderPacketDesc desc = triangleDesc();
    const std::string bytes = buildMeshHeader(desc, box) + buildRenderPacketData(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CMesh mesh;
    mesh.loadHeader(in);
    EXPECT_EQ(mesh.box.max.y, 2.0f);
    mesh.loadData(in);

    CMini3D::setValidStates();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    // setValidStates leaves the lighting switch alone, so it is turned off here to keep the
    // triangle's brightness independent of lights.
    CMini3D::setLightEnable(0);
    CMini3D::selectWhiteTexture(0);
    const CVector position(6.0f, -3.0f, 30.0f);
    CXForm transform;
    transform.setupLocalToParent(position, CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::instance(transform);
    // The drawing pass sends the instance frame before its packets.
    CMini3D::loadMatrix();
    mesh.render();
    CMini3D::instanceRestore();
    STVertex projected;
    // Projected after instanceRestore, so that position counts as a world position and is not
    // moved by the instance a second time. The mesh's local origin lies inside the triangle, so
    // the projected point must be lit.
    CMini3D::rotatePoint(position, &projected);
    const int x = static_cast<int>(projected.sx);
    const int y = efbY(projected.sy);
    EXPECT_GT(litPixels(x - 2, y - 2, x + 2, y + 2), 0) << x << ", " << y;
    // SetUp filled the buffer with black, so equal counts for the whole buffer and for the 81 x 81
    // window mean that nothing was drawn elsewhere.
    EXPECT_EQ(litPixels(0, 0, 639, 455), litPixels(x - 40, y - 40, x + 40, y + 40));

    mesh.freeMemory();
    EXPECT_FALSE(mesh.isStreamingDataLoaded());
    // Freeing leaves an inverted box, minimum above maximum, which holds no point, rather than a
    // box of zero size at the origin.
    EXPECT_GT(mesh.box.min.x, mesh.box.max.x);
}
