/*
 * Loads render packets and their morph targets from a stream in two passes, and frees them again.
 * The header pass reads versions, sizes and counts and creates the morph targets; the data pass
 * relies on those values to allocate the block, check it and hand it to the GPU, then fills the
 * targets' vertices. A mesh puts its own version and bounding box in front of the packet header.
 * Broken input ends in GTFO, and the code after each check relies on that call not returning.
 */
#include "render/render_packet.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "render/gx/wiirend_geometry.h"
#include "sdk/gx/gx.h"
#include "sdk/os/os_cache.h"

#include <cstring>

namespace {

// GX needs display lists to start on a 32-byte boundary, which a multiple such as 64 also meets.
const int kDataAlignment = 64;

// The box is read from the stream as raw bytes, so each float has to be swapped before its value
// means anything.
void swapBox(CBoundingBox3D& box)
{
    SwapBytes(box.min.x);
    SwapBytes(box.min.y);
    SwapBytes(box.min.z);
    SwapBytes(box.max.x);
    SwapBytes(box.max.y);
    SwapBytes(box.max.z);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CMorphTarget

CMorphTarget::~CMorphTarget()
{
    dlmalloc_free(vertices);
}

// Sizes the vertex list, zero-filled, but leaves its contents to loadData. The index is put
// together from two bytes, low byte first: 02 01 gives 0x0102, or 258.
bool CMorphTarget::loadHeader(CInStream& in)
{
    u8 indexBytes[2];
    if (in.read(indexBytes, 2) != 2) {
        GTFO("CMorphTarget::loadHeader - unable to read index.");
    }
    index = littleEndian16(indexBytes);
    if (!readBinary(in, &vertexChannel)) {
        GTFO("CMorphTarget::loadHeader - unable to read vertexChannel.");
    }
    s32 count = 0;
    if (!readBinary(in, &count)) {
        GTFO("CMorphTarget::loadHeader - unable to read vertexCount.");
    }
    setMorphCount(count);
    return true;
}

// Entries gained by growing start as zero, and the block is reallocated only when count exceeds
// capacity. With capacity 100, going from 100 to 40 keeps the block, and going on to 90 clears
// entries 40 to 89, which still held old data. A negative count is fatal.
void CMorphTarget::setMorphCount(s32 count)
{
    if (count < 0) {
        GTFO("CMorphTarget::setMorphCount - %d is not valid", count);
    }
    if (count < vertexCount || count == 0 || count <= capacity) {
        if (count > vertexCount) {
            memset(vertices + static_cast<size_t>(vertexCount) * kVertexBytes, 0,
                   static_cast<size_t>(count - vertexCount) * kVertexBytes);
        }
        vertexCount = count;
        return;
    }
    const size_t bytes = static_cast<size_t>(count) * kVertexBytes;
    u8* grown = static_cast<u8*>(dlmalloc_realloc(vertices, bytes));
    if (grown == nullptr) {
        GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", count);
    }
    // realloc keeps the old entries, so only those from vertexCount on are cleared; vertexCount
    // must still hold the old count here.
    memset(grown + static_cast<size_t>(vertexCount) * kVertexBytes, 0, bytes - static_cast<size_t>(vertexCount) * kVertexBytes);
    vertices = grown;
    vertexCount = count;
    capacity = count;
}

// A target with no vertices consumes nothing from the stream, so the next target's data starts at
// the same position.
bool CMorphTarget::loadData(CInStream& in)
{
    if (vertices == nullptr || vertexCount == 0) {
        return true;
    }
    const int bytes = vertexCount * kVertexBytes;
    if (in.read(vertices, bytes) != bytes) {
        GTFO("CMorphTarget::loadData - unable to read vertexList.");
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// CRenderPacket

CRenderPacket::~CRenderPacket()
{
    freeMemory();
}

void CRenderPacket::loadHeader(CInStream& in)
{
    s32 version = 0;
    if (!readBinary(in, &version)) {
        GTFO("CRenderPacket::loadBinary - The header is cut short.");
    }
    // The version is checked first because the meaning of the fields after it depends on it.
    if (version != kRenderPacketVersion) {
        GTFO("CRenderPacket::loadBinary - Unknown version : %d", version);
    }
    s32 size = 0;
    s32 type = 0;
    if (!readBinary(in, &size) || !readBinary(in, &type)) {
        GTFO("CRenderPacket::loadBinary - The header is cut short.");
    }
    if (type != kVertexTypeGPU && type != kVertexTypeBone) {
        GTFO("Unsupported vertex type.  Please rebuild assets non-incrementally.");
    }
    s32 morphs = 0;
    if (!readBinary(in, &vertexCount) || !readBinary(in, &faceCount) || !readBinary(in, &thirdCount) ||
        !readBinary(in, &morphs)) {
        GTFO("CRenderPacket::loadBinary - The header is cut short.");
    }
    // A target is named by a 16-bit index, so no packet holds more.
    if (morphs < 0 || morphs > kMaxMorphTargets) {
        GTFO("CRenderPacket::loadBinary - %d morph targets is not valid", morphs);
    }
    dataSize = size;
    vertexType = type;
    // Targets from an earlier load are released first, so loading a header twice doesn't leak
    // them.
    delete[] morphTargets;
    morphTargets = nullptr;
    morphTargetCount = 0;
    if (morphs > 0) {
        morphTargets = new CMorphTarget[static_cast<size_t>(morphs)];
        if (morphTargets == nullptr) {
            GTFO("Out of memory");
        }
        morphTargetCount = morphs;
        // Target headers lie back to back here; their vertices come only after the packet's data
        // block, in the same order.
        for (int i = 0; i < morphs; ++i) {
            morphTargets[i].loadHeader(in);
        }
    }
}

// Needs loadHeader to have run on the same stream, since dataSize, vertexType and the morph
// targets come from it.
void CRenderPacket::loadData(CInStream& in)
{
    if (dataSize <= 0) {
        GTFO("No data has been stored. Plonk!!");
    }
    // The back end reads its 32-byte header and the display list it announces from the block.
    if (dataSize < static_cast<s32>(SGCPacketHeader::kHeaderBytes)) {
        GTFO("Render packet data is broken: %d bytes is less than its %u-byte header", dataSize,
             SGCPacketHeader::kHeaderBytes);
    }
    // A second load replaces the first block.
    freeData();
    const size_t bytes = static_cast<size_t>(dataSize);
    // Bone packets go to the MEM1 heap when there is one, others to the general heap. The choice
    // is remembered because freeData must return the block to the allocator it came from.
    dataInMem1 = vertexType == kVertexTypeBone && gDLMem1Base != nullptr;
    u8* block = static_cast<u8*>(dataInMem1 ? mspace_memalign(gDLMem1Base, kDataAlignment, bytes)
                                            : dlmalloc_memalign(kDataAlignment, bytes));
    if (block == nullptr) {
        GTFO("Out of memory");
    }
    data = block;
    boneData = nullptr;
    if (in.read(data, dataSize) != dataSize) {
        GTFO("Render packet data is cut short: %d bytes expected", dataSize);
    }
    if (data[kGCPacketVersionOffset] != kGCPacketVersion) {
        GTFO("Render packet version out of date.  Rebuild all sets/model non-incrementally!");
    }
    const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(data);
    // Summed in 64 bits so that a huge list size can't wrap: 32 + 0xFFFFFFF0 would come to 16 in
    // 32 bits and pass the test below.
    const u64 needed = static_cast<u64>(SGCPacketHeader::kHeaderBytes) + header.displayListSize();
    if (needed > static_cast<u64>(dataSize)) {
        GTFO("Render packet data is broken: the display list (%u bytes) runs past the data (%d bytes)",
             header.displayListSize(), dataSize);
    }
    // The GPU reads wherever the list's indices point: past the data, a damaged file would draw
    // whatever lies there.
    const char* const fault = packetDataFault(header, dataSize, vertexType == kVertexTypeBone, vertexCount);
    if (fault != nullptr) {
        GTFO("Render packet data is broken: %s", fault);
    }
    // The GPU reads main memory, not the CPU's cache, so the block is written back first. The
    // vertex cache is then dropped, as it may hold entries from a block that used the same
    // addresses.
    DCFlushRange(data, static_cast<u32>(dataSize));
    GXInvalidateVtxCache();
    for (int i = 0; i < morphTargetCount; ++i) {
        morphTargets[i].loadData(in);
    }
}

// Leaves dataSize alone, because loadData calls this just before allocating a new block of that
// size. Clearing the pointer makes a repeated call harmless.
void CRenderPacket::freeData()
{
    if (data != nullptr) {
        if (dataInMem1) {
            mspace_free(gDLMem1Base, data);
        } else {
            dlmalloc_free(data);
        }
    }
    data = nullptr;
    dataInMem1 = false;
}

// Also zeroes dataSize, so loadData fails until a header has been loaded again.
void CRenderPacket::freeMemory()
{
    freeData();
    delete[] morphTargets;
    morphTargets = nullptr;
    dataSize = 0;
    vertexCount = 0;
    faceCount = 0;
    morphTargetCount = 0;
}

void CRenderPacket::getMemoryUsage(s32* headerBytes, s32* dataBytes, int /*unused*/) const
{
    *headerBytes = static_cast<s32>(sizeof(*this));
    *dataBytes = dataSize;
}

// ---------------------------------------------------------------------------------------------
// CMesh

CMesh::CMesh()
{
    box.setEmpty();
}

void CMesh::loadHeader(CInStream& in)
{
    s32 version = 0;
    if (!readBinary(in, &version) || version != kCurrentCMeshVersionBinary) {
        GTFO("CMesh::loadHeader - Bad version %d must be %d", version, kCurrentCMeshVersionBinary);
    }
    if (in.read(&box, static_cast<int>(sizeof(box))) != static_cast<int>(sizeof(box))) {
        GTFO("CMesh::loadHeader - The bounding box is cut short.");
    }
    // Must come before the finite test, which would otherwise judge byte-reversed floats.
    swapBox(box);
    // Culling compares with the box: a box of no finite size would make the mesh vanish or stay.
    if (!box.min.isOk() || !box.max.isOk()) {
        GTFO("CMesh::loadHeader - The bounding box is not made of finite numbers.");
    }
    CRenderPacket::loadHeader(in);
}

void CMesh::render()
{
    CRenderPacket* list[1] = {this};
    renderPacketList(list, 1);
}

void CMesh::freeMemory()
{
    CRenderPacket::freeMemory();
    box.setEmpty();
}

// The fixed part adds 28 bytes, seven 4-byte fields, to the box. Morph target vertices are in
// neither figure, since dataSize covers the packet's block alone.
void CMesh::getMemoryUsage(s32* headerBytes, s32* dataBytes, int /*unused*/) const
{
    // The header's figure is fixed: what the box and the packet fields take.
    *headerBytes = static_cast<s32>(sizeof(CBoundingBox3D) + 7 * sizeof(s32));
    *dataBytes = dataSize;
}
