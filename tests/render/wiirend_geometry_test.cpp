// Immediate primitives, render packets built in the console's layout, and CPU-skinned bone packets.
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_textures.h"
#include "render/render_packet.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"
#include "tests/render/wiirend_fixture.h"
#include "tools/lib/packet/packet_writer.h"

#include <cstring>
#include <vector>

namespace {

// Each test here draws through the back end and judges the result by frame buffer pixels, counters
// or the exit of a death test. Packets are assembled as raw big-endian bytes, copied by
// OwnedPacket into the heap and passed to CRenderPacket::renderPacketList, which walks their
// display lists. The fixture makes the transform the identity and turns lighting off, so
// coordinates are view space and colours arrive unshaded. The bone tests also rely on the global
// bone list and cache ID, and set the ID back to 0 when they finish.
const float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds packet data in the console's byte order.
class PacketBuilder {
public:
    // The vector grows before the store, so the pointer indexed is the one valid after a
    // reallocation.
    void u8At(size_t at, u8 value) { grow(at + 1)[at] = value; }
    // High byte first: 0x1234 is stored as 0x12, 0x34. An offset past the end is allowed, and the
    // gap before it reads as zero.
    void u16At(size_t at, u16 value)
    {
        grow(at + 2);
        bytes[at] = static_cast<u8>(value >> 8);
        bytes[at + 1] = static_cast<u8>(value);
    }
    // The high half goes first, so all four bytes end up in big-endian order.
    void u32At(size_t at, u32 value)
    {
        u16At(at, static_cast<u16>(value >> 16));
        u16At(at + 2, static_cast<u16>(value));
    }
    void push8(u8 value) { u8At(bytes.size(), value); }
    void push16(u16 value) { u16At(bytes.size(), value); }

    std::vector<u8> bytes;

private:
    // Lengthens but never shortens, so a header field can be rewritten after data has been
    // appended. The pointer returned is valid until the next growth.
    u8* grow(size_t size)
    {
        if (bytes.size() < size) {
            bytes.resize(size, 0);
        }
        return bytes.data();
    }
};

// The packet owns a copy of the bytes in the general heaps, 64-byte aligned, as loaded packets are.
struct OwnedPacket {
    // The counts are stored as given and not compared with the bytes, which lets a test declare
    // more faces than the data holds.
    explicit OwnedPacket(const std::vector<u8>& bytes, s32 type, s32 vertices, s32 faces)
    {
        packet.data = static_cast<u8*>(dlmalloc_memalign(64, bytes.size()));
        memcpy(packet.data, bytes.data(), bytes.size());
        packet.dataSize = static_cast<s32>(bytes.size());
        packet.vertexType = type;
        packet.vertexCount = vertices;
        packet.faceCount = faces;
    }
    // The packet member is destroyed after this body has run, so it is left with a null pointer
    // and not a freed one.
    ~OwnedPacket()
    {
        dlmalloc_free(packet.data);
        packet.data = nullptr;
    }
    CRenderPacket packet;
};

// An indexed triangle in format 1 from the packet writer; the renderer's view space has z forward.
std::vector<u8> trianglePacket(u16 color)
{
    // At depth 10 this triangle covers the screen centre, (320, 228), the point the tests sample.
    // The colour is RGB565: 0xF800 is full red and 0x07E0 full green.
    const std::string bytes = buildTrianglePacket({{-5, -5, 10}, {0, 5, 10}, {5, -5, 10}}, color);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

class WiiRendGeometry : public WiiRendTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it turns lighting on while resetting the states; the
        // calls below would otherwise be undone.
        WiiRendTest::SetUp();
        APIDLLsetTransform(kIdentity4x4);
        // Unlit, so that a colour is the vertex colour or the constant colour.
        APIDLLenableLighting(0);
    }
};

TEST_F(WiiRendGeometry, OnlyTheStockDescriptorsAreDrawn)
{
    // The copy has the same contents at another address, so its refusal shows that a descriptor is
    // recognised by its address.
    CVertexDesc other = *kSVertexDesc;
    SVertex vertices[3] = {};
    const u16 indices[3] = {0, 1, 2};
    EXPECT_EXIT(APIDLLpolyList(&other, vertices, 3, indices, 1, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "APIDLLpolyList - Unknown vertex type");
    EXPECT_EXIT(APIDLLquadList(kSBoneVertexDesc, vertices, 3, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "APIDLLquadList - Unknown vertex type");
}

TEST_F(WiiRendGeometry, SpritesTakeTheCurrentColourAndTheNext2DDepth)
{
    CMini3D::constantColorARGB = 0xFF20A040;
    CMini3D::z2d = 3.0f;
    // Pixel x 120 lies within the sprite and 145 beyond its right edge. The colour is put back to
    // white straight after the draw, so that later draws are not tinted.
    APIDLLdrawSpriteFloat(0, 0, 16, 16, 100, 100, 40, 20, 0);
    CMini3D::constantColorARGB = 0xFFFFFFFF;
    EXPECT_TRUE(pixelIs(120, 100, 0x20, 0xA0, 0x40, 0));
    EXPECT_TRUE(pixelIs(145, 100, 0, 0, 0, 0));
    // One sprite lowers the 2D depth by 0.01, from 3.0 to 2.99.
    EXPECT_FLOAT_EQ(CMini3D::z2d, 2.99f);
}

TEST_F(WiiRendGeometry, PacketListDrawsIndexedPacketsAndSkipsOversizedOnes)
{
    OwnedPacket red(trianglePacket(0xF800), CRenderPacket::kVertexTypeGPU, 3, 1);
    CRenderPacket* list[1] = {&red.packet};
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_TRUE(pixelIs(320, 228, 255, 0, 0, 0));
    EXPECT_EQ(sdk::gx::efbColor(320, 20).r, 0);

    // The red of the first draw has to go, or a skipped packet would look like a drawn one.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    // The bytes stay the same and just the declared face count changes. One above the limit draws
    // nothing, while the limit itself still draws.
    red.packet.faceCount = kMaxPacketVertices + 1;
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_TRUE(pixelIs(320, 228, 0, 0, 0, 0));
    red.packet.faceCount = kMaxPacketVertices;
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_TRUE(pixelIs(320, 228, 255, 0, 0, 0));
}

TEST_F(WiiRendGeometry, PacketsOfDifferentVertexDataEachGetTheirDescriptors)
{
    // The second packet has the same fractions but no colour: positions and UVs only, 10 bytes a
    // vertex, two indices a vertex in its display list.
    std::vector<u8> plain = trianglePacket(0);
    // Bytes 4 to 7 are the flag word, left here with the position and UV bits. Byte 12 is the size
    // of a vertex: three 16-bit coordinates and two 16-bit UVs make 10.
    plain[5] = 0x00;
    plain[7] = 0x11;
    plain[12] = 10;
    std::vector<u8> compact(plain.begin(), plain.begin() + 32);
    // A draw command is the primitive combined with the vertex format, then a 16-bit vertex count,
    // high byte first.
    const u8 draw[3] = {static_cast<u8>(GX_TRIANGLES) | 1, 0, 3};
    compact.insert(compact.end(), draw, draw + 3);
    for (u8 v = 0; v < 3; ++v) {
        const u8 indices[4] = {0, v, 0, v};
        compact.insert(compact.end(), indices, indices + 4);
    }
    // The list is 3 + 3 * 4 = 15 bytes; padding it to 32 puts the vertex array at offset 64,
    // behind the 32-byte header.
    compact.resize(64, 0);
    const float corners[3][3] = {{-5, -5, 10}, {0, 5, 10}, {5, -5, 10}};
    for (const auto& corner : corners) {
        for (float c : corner) {
            // Seven fraction bits: -5 becomes -640, stored as 0xFD, 0x80. The step through s16 is
            // needed because converting a negative float straight to an unsigned type is
            // undefined.
            const u16 value = static_cast<u16>(static_cast<s16>(c * 128));
            compact.push_back(static_cast<u8>(value >> 8));
            compact.push_back(static_cast<u8>(value));
        }
        compact.insert(compact.end(), 4, 0);
    }
    OwnedPacket green(trianglePacket(0x07E0), CRenderPacket::kVertexTypeGPU, 3, 1);
    OwnedPacket white(compact, CRenderPacket::kVertexTypeGPU, 3, 1);
    // Both triangles cover the same pixels, so white at the centre proves the second was read with
    // two indices a vertex and took the constant colour.
    CRenderPacket* list[2] = {&green.packet, &white.packet};
    CRenderPacket::renderPacketList(list, 2);
    EXPECT_TRUE(pixelIs(320, 228, 255, 255, 255, 0));
}

TEST_F(WiiRendGeometry, PacketWhoseDisplayListRunsPastItsDataStops)
{
    std::vector<u8> bytes = trianglePacket(0xF800);
    // This is the third byte of the big-endian list size, so the list now claims at least 4096
    // bytes, far more than the packet holds.
    bytes[2] = 0x10;
    OwnedPacket broken(bytes, CRenderPacket::kVertexTypeGPU, 3, 1);
    CRenderPacket* list[1] = {&broken.packet};
    EXPECT_EXIT(CRenderPacket::renderPacketList(list, 1), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Render packet data is broken");
}

// A bone packet: 3 vertices of one influence each, skinned into float positions and normals that the
// display list (format 6) reads by index; UVs come from the attribute block.
std::vector<u8> bonePacket(s32 vertices)
{
    PacketBuilder b;
    const u32 listBytes = 32;
    b.u32At(0, listBytes);
    // Positions, normals and UVs. The attribute block holds just the UVs, hence 4 bytes a vertex
    // here and in byte 12.
    b.u32At(4, 0x1 | 0x8 | 0x10);
    b.u32At(8, static_cast<u32>(4 * vertices));
    b.u8At(12, 4);
    b.u8At(13, 7);
    b.u8At(14, 10);
    b.u8At(15, 2);
    b.u8At(16, 6);
    b.u8At(17, 6);
    size_t at = 32;
    b.u8At(at++, static_cast<u8>(GX_TRIANGLES) | 6);
    b.u16At(at, 3);
    at += 2;
    // Position, normal and UV of a vertex share one index. The list draws three vertices however
    // many the packet holds.
    for (u16 v = 0; v < 3; ++v) {
        for (int attr = 0; attr < 3; ++attr) {
            b.u16At(at, v);
            at += 2;
        }
    }
    // Pads the list to its 32 bytes and zeroes the UVs. It must precede the pushes below, which
    // append the skinning records right behind the attribute block.
    b.bytes.resize(32 + listBytes + 4 * static_cast<size_t>(vertices), 0);
    const float corners[3][2] = {{-5, -5}, {0, 5}, {5, -5}};
    // A record is 16 bytes. Its z is 0, so without a bone's help the vertex lies in the plane of
    // the eye. The corners repeat when more than three vertices are asked for.
    for (s32 v = 0; v < vertices; ++v) {
        b.push8(1);
        const float* corner = corners[v % 3];
        b.push16(static_cast<u16>(static_cast<s16>(corner[0] * 128)));
        b.push16(static_cast<u16>(static_cast<s16>(corner[1] * 128)));
        b.push16(0);
        b.push16(128);
        b.push16(0);
        b.push16(0);
        b.push16(0x7FFF);
        b.push8(0);
    }
    return b.bytes;
}

TEST_F(WiiRendGeometry, BonePacketsAreSkinnedByTheirBonesAndCachedPerFrame)
{
    // The one bone moves the vertices 10 units forward, in front of the eye.
    CMini3D::theBoneCount = 1;
    CWiiBoneXForm& bone = CMini3D::theBoneList[0];
    memset(&bone, 0, sizeof bone);
    bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1.0f;
    bone.m[2][3] = 10.0f;
    OwnedPacket skinned(bonePacket(3), CRenderPacket::kVertexTypeBone, 3, 1);
    CRenderPacket* list[1] = {&skinned.packet};

    // With cache ID 0 the packet is drawn but nothing skinned is kept, as the empty entries show.
    CMini3D::boneCacheID = 0;
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_TRUE(pixelIs(320, 228, 255, 255, 255, 0));
    for (const SSkeletalRenderCacheEntry& entry : skeletalRenderCacheEntries) {
        EXPECT_EQ(entry.skinnedData, nullptr);
    }

    CMini3D::boneCacheID = 5;
    const s32 before = gBonePacketsRenderedThisFrame;
    const u32 loadBefore = currentFramesLoad;
    CRenderPacket::renderPacketList(list, 1);
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_EQ(gBonePacketsRenderedThisFrame, before + 1);
    // Three floats of position and three of normal make 24 bytes a vertex, so 72 for the packet,
    // counted once for the two draws.
    EXPECT_EQ(currentFramesLoad - loadBefore, 3u * 24u) << "the bytes asked for, not the block's rounded size";
    // The end of the frame releases the cached data and starts the packet count again.
    APIDLLtoggle();
    EXPECT_EQ(gBonePacketsRenderedThisFrame, 0);
    for (const SSkeletalRenderCacheEntry& entry : skeletalRenderCacheEntries) {
        EXPECT_EQ(entry.skinnedData, nullptr);
    }
    CMini3D::boneCacheID = 0;

    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    OwnedPacket tooMany(bonePacket(kMaxBonePacketVertices + 1), CRenderPacket::kVertexTypeBone,
                        kMaxBonePacketVertices + 1, 1);
    CRenderPacket* big[1] = {&tooMany.packet};
    CRenderPacket::renderPacketList(big, 1);
    EXPECT_TRUE(pixelIs(320, 228, 0, 0, 0, 0));
    EXPECT_EQ(gBonePacketsRenderedThisFrame, 0);
}

// The renderer's matrix, changed since it was last loaded, is loaded before a packet list draws.
TEST_F(WiiRendGeometry, APacketListLoadsTheRenderersChangedMatrixFirst)
{
    String error;
    ASSERT_TRUE(CMini3D::setAcceleration(error));
    APIDLLenableLighting(0);
    // The view is shared by the whole renderer, so it is saved here and put back before the
    // checks.
    SViewFrame& view = *CMini3D::vptr;
    const SViewFrame saved = view;
    memset(view.projectionRotation, 0, sizeof view.projectionRotation);
    memset(view.projectionTranslation, 0, sizeof view.projectionTranslation);
    for (int i = 0; i < 3; ++i) {
        view.projectionRotation[i][i] = 1.0f;
    }
    view.projectionTranslation[0] = 8.0f;
    view.projectionTranslation[3] = 1.0f;
    CMini3D::newMatrixFlag = 1;
    OwnedPacket red(trianglePacket(0xF800), CRenderPacket::kVertexTypeGPU, 3, 1);
    CRenderPacket* list[1] = {&red.packet};
    CRenderPacket::renderPacketList(list, 1);
    view = saved;
    EXPECT_EQ(CMini3D::newMatrixFlag, 0);
    EXPECT_EQ(sdk::gx::efbColor(320, 228).r, 0) << "moved 8 units to the right";
    // At depth 10 one unit is 32 pixels, so 8 units move the centre from x 320 to 320 + 256 = 576.
    EXPECT_GT(sdk::gx::efbColor(576, 228).r, 0);
}

TEST_F(WiiRendGeometry, ADeviceShutDownAndStartedAgainShowsItsPictureAndCachesSkinnedPackets)
{
    APIDLLkill();
    // An assertion that ends the test, since the rest would draw on a device that did not start.
    ASSERT_EQ(APIDLLinit(nullptr), 1);
    APIDLLtoggle();
    VIWaitForRetrace();
    EXPECT_FALSE(sdk::vi::isBlack());

    CMini3D::theBoneCount = 1;
    CWiiBoneXForm& bone = CMini3D::theBoneList[0];
    memset(&bone, 0, sizeof bone);
    bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1.0f;
    bone.m[2][3] = 10.0f;
    OwnedPacket skinned(bonePacket(3), CRenderPacket::kVertexTypeBone, 3, 1);
    CRenderPacket* list[1] = {&skinned.packet};
    // An ID other than 0 turns caching on, which checks that the restarted device has a working
    // cache. The toggle below empties it again.
    CMini3D::boneCacheID = 5;
    const s32 before = gBonePacketsRenderedThisFrame;
    CRenderPacket::renderPacketList(list, 1);
    CRenderPacket::renderPacketList(list, 1);
    EXPECT_EQ(gBonePacketsRenderedThisFrame, before + 1) << "the second draw of the frame comes from the cache";
    APIDLLtoggle();
    CMini3D::boneCacheID = 0;
}

}  // namespace
