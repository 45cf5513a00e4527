/*
 * Turns vertex lists and prebuilt packets into GX draws. Stock vertices pass through drawList,
 * which sets the render state and then writes them one by one into the FIFO. Packets pass through
 * CRenderPacket::renderPacketList, which checks them, points GX at their vertex records and calls
 * their display list. Bone packets are first skinned on the CPU into a block that later draws in
 * the same frame can reuse. These routes share the record of the last descriptors sent, so
 * setupVertexDescs must run before the first draw.
 */
#include "render/gx/wiirend_geometry.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/memory/remote_heap.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/render_packet.h"
#include "sdk/os/os.h"
#include "sdk/os/os_cache.h"

#include <cstring>
#include <utility>

const u32 vtxFlagList[3] = {0x19, 0x60011, 0x60019};
Mtx texMat3x4;
Mtx planarTexMat3x4;
Mtx falloffTexMat2x4;
bool gUsePlanarReflectionUVMapping = false;
// A slot is free when its skinnedData is null. Otherwise it owns one block of skeletalHeap until
// its frame is released or the cache is cleared.
SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
// Where the next search for a free slot starts: one past the slot filled last, wrapping at the end
// of the table.
s32 lastEntryIndex = 0;
// Bytes of skinned vertices cached since the last reset, before rounding;
// addSkeletalRenderCacheEntry compares it with kSkeletalFrameBudget.
u32 currentFramesLoad = 0;
// Counts the skinning passes done, so a bone packet drawn from a cached block does not add to it.
s32 gBonePacketsRenderedThisFrame = 0;

namespace {

// Six floats a vertex, position then normal. It is both the size of a skinned vertex and the
// stride of the two arrays GX reads from the block.
constexpr s32 kSkinnedVertexBytes = 24;
constexpr s32 kSkeletalHeapBlocks = 512;
// Normals in the skinning records are s16 with 15 fraction bits, so 16384 reads as 0.5.
constexpr f32 kNormalScale = 1.0f / 32768.0f;

const GXVtxDescList kDescNormal[] = {
    {GX_VA_POS, GX_DIRECT}, {GX_VA_NRM, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
const GXVtxDescList kDescLit[] = {
    {GX_VA_POS, GX_DIRECT}, {GX_VA_CLR0, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
const GXVtxDescList kDescNormalLit[] = {{GX_VA_POS, GX_DIRECT},
                                        {GX_VA_NRM, GX_DIRECT},
                                        {GX_VA_CLR0, GX_DIRECT},
                                        {GX_VA_TEX0, GX_DIRECT},
                                        {GX_VA_NULL, GX_NONE}};
// Indexed directly by vertex type in setVertexType, so the order must follow the values of the
// kWiiVertexType constants. writeVertex must send the same attributes that the chosen list names,
// or the GPU misreads the vertex stream.
const GXVtxDescList* const vtxDescList[3] = {kDescNormal, kDescLit, kDescNormalLit};

// One row of component types for GXSetVtxAttrFmt. The Frac fields are counts of fixed-point
// fraction bits: with 7, a stored position of 128 means 1.0, and with 10, a texture coordinate of
// 1024 does. Float rows use 0.
struct SVertexFormat {
    GXCompType position;
    u8 positionFrac;
    GXCompType normal;
    GXCompType color0;
    GXCompCnt color0Count;
    GXCompType color1;
    GXCompType texCoord;
    u8 texCoordFrac;
};

// The row number is the GX vertex format number. Row 0 is all floats and RGBA8 because the draws
// that write vertices directly use GX_VTXFMT0. GX_VTXFMT7 has no row: definePacketFormat rewrites
// it from a packet's header.
const SVertexFormat kFormats[7] = {
    {GX_F32, 0, GX_F32, GX_RGBA8, GX_CLR_RGBA, GX_RGBA8, GX_F32, 0},
    {GX_S16, 7, GX_S8, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16, 10},
    {GX_S16, 7, GX_S8, GX_RGBA8, GX_CLR_RGBA, GX_RGBA4, GX_S16, 10},
    {GX_S16, 5, GX_S8, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, GX_RGB565, GX_CLR_RGB, GX_RGBA4, GX_S16, 10},
    {GX_S16, 3, GX_S8, GX_RGBA8, GX_CLR_RGBA, GX_RGBA4, GX_S16, 10},
    {GX_F32, 0, GX_F32, GX_RGBA8, GX_CLR_RGBA, GX_RGBA4, GX_S16, 10},
};

CRemoteHeap skeletalHeap("skeletalheap");
void* sSkeletalHeapMemory = nullptr;

// What the last packet descriptors were set up for.
s32 sLastVertexType = -1;
// No attribute kind has this value, so the first packet cannot match the record by chance.
u8 sLastAttributeKind = 0xFF;
u32 sLastPacketFlags = 0;
// sDirectSkinning is a one-shot request: the bone draw raises it just before setting the render
// state and setPacketDescriptors lowers it after recording it here. The next ordinary packet then
// differs from the record and gets its descriptors sent again.
bool sLastDirectSkinning = false;
bool sDirectSkinning = false;

void defineFormat(int index)
{
    const GXVtxFmt format = static_cast<GXVtxFmt>(index);
    const SVertexFormat& f = kFormats[index];
    GXSetVtxAttrFmt(format, GX_VA_POS, GX_POS_XYZ, f.position, f.positionFrac);
    // Byte normals are given 6 fraction bits, so 64 stands for 1.0; float normals take none.
    GXSetVtxAttrFmt(format, GX_VA_NRM, GX_NRM_XYZ, f.normal, f.normal == GX_S8 ? 6 : 0);
    GXSetVtxAttrFmt(format, GX_VA_CLR0, f.color0Count, f.color0, 0);
    GXSetVtxAttrFmt(format, GX_VA_CLR1, GX_CLR_RGBA, f.color1, 0);
    for (int t = 0; t < GX_MAX_TEXCOORD; ++t) {
        GXSetVtxAttrFmt(format, static_cast<GXAttr>(GX_VA_TEX0 + t), GX_TEX_ST, f.texCoord, f.texCoordFrac);
    }
}

// The texture coordinate slots a packet's vertex data fills, in order.
int packetTexCoords(u32 flags, GXAttr* out)
{
    int count = 0;
    out[count++] = GX_VA_TEX0;
    if ((flags & kVertexFlagUV1) != 0) {
        out[count] = static_cast<GXAttr>(GX_VA_TEX0 + count);
        ++count;
    }
    if ((flags & kVertexFlagExtraUV1) != 0) {
        out[count] = static_cast<GXAttr>(GX_VA_TEX0 + count);
        ++count;
    }
    if ((flags & kVertexFlagExtraUV2) != 0) {
        out[count] = static_cast<GXAttr>(GX_VA_TEX0 + count);
        ++count;
    }
    return count;
}

bool hasNormal(u32 flags)
{
    return (flags & (kVertexFlagNormal | kVertexFlagNBT)) != 0;
}

// Chooses the colour attributes by the same cases as packetArrays. The two must change together: a
// descriptor without its array would make the GPU fetch from a stale address, and an array without
// its descriptor would shift the index count that packetDataFault works out.
void setPacketColors(u32 flags, GXAttrType kind)
{
    if ((flags & kVertexFlagColor0) != 0) {
        GXSetVtxDesc(GX_VA_CLR0, kind);
        if ((flags & kVertexFlagColor1) != 0) {
            GXSetVtxDesc(GX_VA_CLR1, kind);
        }
        return;
    }
    if ((flags & kVertexFlagColor0Alpha) != 0) {
        GXSetVtxDesc(GX_VA_CLR0, kind);
        // Without kVertexFlagColor0, a second colour is honoured just when the packet has no UV1.
        if ((flags & kVertexFlagColor1) != 0 && (flags & kVertexFlagUV1) == 0) {
            GXSetVtxDesc(GX_VA_CLR1, kind);
        }
    }
}

// Rewrites GX_VTXFMT7 from the header's own fraction counts. Draws that name this format therefore
// depend on the packet set up last.
void definePacketFormat(const SGCPacketHeader& header)
{
    const u32 flags = header.vertexFlags();
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, header.positionFrac());
    if ((flags & kVertexFlagNBT) != 0) {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NBT, GX_NRM_NBT, GX_S8, 6);
    } else {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 6);
    }
    const bool color0 = (flags & kVertexFlagColor0) != 0;
    const bool color0Alpha = (flags & kVertexFlagColor0Alpha) != 0;
    // The colour size chosen here must agree with the offsets in packetArrays: RGBA8 takes 4
    // bytes, RGB565 and RGBA4 take 2.
    if (color0 && color0Alpha) {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    } else if (color0 || ((flags & kVertexFlagUV1) != 0 && color0Alpha)) {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    } else {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA4, 0);
    }
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0);
    GXAttr coords[4];
    const int count = packetTexCoords(flags, coords);
    // Filled by the same tests in the same order as packetTexCoords, so that fracs[i] belongs to
    // coords[i]. With kVertexFlagExtraUV1 but no kVertexFlagUV1, coords is TEX0, TEX1 and fracs[1]
    // is the extra UV1 count.
    u8 fracs[4] = {header.texCoord0Frac(), 0, 0, 0};
    int next = 1;
    if ((flags & kVertexFlagUV1) != 0) {
        fracs[next++] = header.texCoord1Frac();
    }
    if ((flags & kVertexFlagExtraUV1) != 0) {
        fracs[next++] = header.extraUV1Frac();
    }
    if ((flags & kVertexFlagExtraUV2) != 0) {
        fracs[next++] = header.extraUV2Frac();
    }
    for (int i = 0; i < count; ++i) {
        GXSetVtxAttrFmt(GX_VTXFMT7, coords[i], GX_TEX_ST, GX_S16, fracs[i]);
    }
}

// Sends the descriptors for a packet unless the last packet left the same ones in place. It runs
// inside setRenderStates by way of setVertexType, before the display list is called.
void setPacketDescriptors(const SGCPacketHeader& header)
{
    const u32 flags = header.vertexFlags();
    const GXAttrType kind = header.indexKind() == SGCPacketHeader::kIndex8
                                ? GX_INDEX8
                                : (header.indexKind() == SGCPacketHeader::kIndex16 ? GX_INDEX16 : GX_DIRECT);
    // Raised before the early return, because unchanged descriptors say nothing about whether the
    // matrices are still current.
    reloadMatrices = true;
    const u8 packetKind = header.packetKind();
    // The record compared below holds no fraction counts, so an own-format packet could match it
    // and still need GX_VTXFMT7 rewritten. Bone packets also skip the comparison, which guarantees
    // that sDirectSkinning is consumed.
    const bool alwaysSend = packetKind == SGCPacketHeader::kKindBone || packetKind == SGCPacketHeader::kKindOwnFormat;
    if (!alwaysSend && sLastVertexType == kWiiVertexTypePacket && sLastAttributeKind == kind &&
        sLastPacketFlags == flags && sLastDirectSkinning == sDirectSkinning) {
        return;
    }
    // Descriptors persist in GX, so attributes of the previous draw that this packet lacks have to
    // be removed first.
    GXClearVtxDesc();
    // Skinned positions and normals are read from the skinned block through its arrays, with the
    // display list's indices.
    GXSetVtxDesc(GX_VA_POS, kind);
    if ((flags & kVertexFlagNBT) != 0) {
        GXSetVtxDesc(GX_VA_NBT, kind);
    } else if ((flags & kVertexFlagNormal) != 0) {
        GXSetVtxDesc(GX_VA_NRM, kind);
    }
    setPacketColors(flags, kind);
    GXAttr coords[4];
    const int count = packetTexCoords(flags, coords);
    for (int i = 0; i < count; ++i) {
        GXSetVtxDesc(coords[i], kind);
    }
    sLastVertexType = kWiiVertexTypePacket;
    sLastAttributeKind = static_cast<u8>(kind);
    sLastPacketFlags = flags;
    sLastDirectSkinning = sDirectSkinning;
    sDirectSkinning = false;
    if (packetKind == SGCPacketHeader::kKindOwnFormat) {
        definePacketFormat(header);
    }
}

// At most two colours and four texture coordinates.
constexpr int kMaxPacketArrays = 6;

// The offset counts from the start of the first vertex record. The arrays are interleaved in one
// record and share its stride, so this offset is all that tells them apart.
struct SPacketArray {
    GXAttr attr;
    u32 offset;
};

// The colour and texture arrays of a packet's vertex records, laid out from at: how many there are;
// end is where the last one ends.
int packetArrays(u32 flags, u32 at, SPacketArray* out, u32& end)
{
    int count = 0;
    if ((flags & kVertexFlagColor0) != 0) {
        out[count++] = {GX_VA_CLR0, at};
        at += (flags & kVertexFlagColor0Alpha) != 0 ? 4 : 2;
        if ((flags & kVertexFlagColor1) != 0) {
            out[count++] = {GX_VA_CLR1, at};
            at += 2;
        }
    } else if ((flags & kVertexFlagColor0Alpha) != 0) {
        out[count++] = {GX_VA_CLR0, at};
        at += 2;
        if ((flags & kVertexFlagColor1) != 0 && (flags & kVertexFlagUV1) == 0) {
            out[count++] = {GX_VA_CLR1, at};
            at += 2;
        }
    }
    GXAttr coords[4];
    const int coordCount = packetTexCoords(flags, coords);
    for (int i = 0; i < coordCount; ++i) {
        out[count++] = {coords[i], at};
        at += 4;
    }
    end = at;
    return count;
}

// Sets the colour and texture arrays of a packet's vertex data; returns where they end.
u32 setAttributeArrays(const u8* base, u32 at, u8 stride, u32 flags)
{
    SPacketArray arrays[kMaxPacketArrays];
    u32 end = 0;
    const int count = packetArrays(flags, at, arrays, end);
    for (int i = 0; i < count; ++i) {
        GXSetArray(arrays[i].attr, base + arrays[i].offset, stride);
    }
    return end;
}

// Where a packet's own position and normal arrays end in its vertex records.
u32 positionAndNormalBytes(u32 flags)
{
    return 6 + (hasNormal(flags) ? ((flags & kVertexFlagNBT) != 0 ? 15 : 3) : 0);
}

// Writes one vertex in the order position, normal, colour, texture coordinate, leaving out what
// the type lacks. It must run between GXBegin and GXEnd with the matching descriptors set. Colours
// are stored as ARGB and GX takes RGBA, so 0x80FF0000 goes out as 255, 0, 0, 128. A descriptor
// that matches none of the first three tests is read as SD3DLVertex, which is why the public draws
// call isStockDesc first.
void writeVertex(const CVertexDesc* desc, const void* vertices, s32 index)
{
    if (desc == kSVertexDesc) {
        const SVertex& v = static_cast<const SVertex*>(vertices)[index];
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        GXTexCoord2f32(v.u, v.v);
    } else if (desc == kSVertexBasisDesc) {
        const SVertexBasis& v = static_cast<const SVertexBasis*>(vertices)[index];
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        GXColor4u8(static_cast<u8>(v.color >> 16), static_cast<u8>(v.color >> 8), static_cast<u8>(v.color),
                   static_cast<u8>(v.color >> 24));
        GXTexCoord2f32(v.u, v.v);
    } else if (desc == kSD3DTLVertexDesc) {
        const SD3DTLVertex& v = static_cast<const SD3DTLVertex*>(vertices)[index];
        GXPosition3f32(v.x, v.y, v.z);
        GXColor4u8(static_cast<u8>(v.color >> 16), static_cast<u8>(v.color >> 8), static_cast<u8>(v.color),
                   static_cast<u8>(v.color >> 24));
        GXTexCoord2f32(v.u, v.v);
    } else {
        const SD3DLVertex& v = static_cast<const SD3DLVertex*>(vertices)[index];
        GXPosition3f32(v.x, v.y, v.z);
        GXColor4u8(static_cast<u8>(v.color >> 16), static_cast<u8>(v.color >> 8), static_cast<u8>(v.color),
                   static_cast<u8>(v.color >> 24));
        GXTexCoord2f32(v.u, v.v);
    }
}

// Compares addresses, not contents, so a copy of a stock descriptor is refused.
bool isStockDesc(const CVertexDesc* desc)
{
    return desc == kSVertexDesc || desc == kSD3DLVertexDesc || desc == kSD3DTLVertexDesc || desc == kSVertexBasisDesc;
}

// SD3DLVertex and SD3DTLVertex share a type because they send the same attributes; they differ in
// the matrices used, which drawList handles.
s32 vertexTypeOf(const CVertexDesc* desc)
{
    if (desc == kSVertexDesc) {
        return kWiiVertexTypeNormal;
    }
    return desc == kSVertexBasisDesc ? kWiiVertexTypeNormalLit : kWiiVertexTypeLit;
}

// Must be paired with restoreCurrentMatrix; otherwise later world geometry would be drawn with the
// screen-space projection and matrix.
void makeScreenSpaceCurrent()
{
    OSLockMutex(&renderMutex);
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXSetCurrentMtx(GX_PNMTX1);
    OSUnlockMutex(&renderMutex);
}

void restoreCurrentMatrix()
{
    GXSetCurrentMtx(GX_PNMTX0);
    loadDesiredProjection();
}

// The draw shared by the triangle and quad lists: state, then the vertices under the render mutex.
void drawList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, const u16* indices, s32 indexCount,
              GXPrimitive primitive, s32 flags, bool swf)
{
    if (desc == kSD3DTLVertexDesc) {
        // Set before the render state call so that it is in force while the state is chosen, and
        // lowered again at the end of every draw here, whatever type was drawn.
        forceZBufferOff = true;
    }
    const s32 vertexType = vertexTypeOf(desc);
    if (swf) {
        setSWFRenderStates(flags, vertexType, nullptr);
    } else {
        setRenderStates(flags, vertexType, nullptr);
    }
    const bool screenSpace = (desc->mask & kVertexMaskScreenPosition) != 0;
    if (screenSpace) {
        // Comes after the render state, so that the screen-space projection and matrix are the
        // last ones selected before the vertices.
        makeScreenSpaceCurrent();
    }
    OSLockMutex(&renderMutex);
    // GX takes a 16-bit vertex count and expects exactly that many vertices before GXEnd.
    // indexCount must therefore stay within 65535, which is 21845 triangles.
    GXBegin(primitive, GX_VTXFMT0, static_cast<u16>(indexCount));
    for (s32 i = 0; i < indexCount; ++i) {
        // Without indices the vertices are taken in order, so indexCount is then also the number
        // of vertices read.
        writeVertex(desc, vertices, indices != nullptr ? indices[i] : i);
    }
    GXEnd();
    GXFlush();
    OSUnlockMutex(&renderMutex);
    if (screenSpace) {
        restoreCurrentMatrix();
    }
    forceZBufferOff = false;
    // Counts the vertices supplied, not the indices drawn: a quad drawn as two indexed triangles
    // adds 4, not 6.
    CMini3D::stats.vertices += static_cast<u32>(vertexCount);
}

// Gives the matrix for normals, which keeps them perpendicular to surfaces under uneven scaling. A
// uniform scale of 2 has determinant 8 and cofactors of 4, so the diagonal becomes 0.5. The input
// is read in full before anything is written, so in and out may be the same matrix.
void invertTranspose3x3(const Mtx in, Mtx out)
{
    const float a = in[0][0], b = in[0][1], c = in[0][2];
    const float d = in[1][0], e = in[1][1], f = in[1][2];
    const float g = in[2][0], h = in[2][1], i = in[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A matrix that flattens space has no inverse; a factor of 0 gives a zero matrix in place of
    // infinities.
    const float s = det != 0.0f ? 1.0f / det : 0.0f;
    // The inverse's transpose is the matrix of cofactors over the determinant.
    out[0][0] = (e * i - f * h) * s;
    out[0][1] = (f * g - d * i) * s;
    out[0][2] = (d * h - e * g) * s;
    out[1][0] = (c * h - b * i) * s;
    out[1][1] = (a * i - c * g) * s;
    out[1][2] = (b * g - a * h) * s;
    out[2][0] = (b * f - c * e) * s;
    out[2][1] = (c * d - a * f) * s;
    out[2][2] = (a * e - b * d) * s;
    out[0][3] = out[1][3] = out[2][3] = 0.0f;
}

void stopBadPacket(const char* what)
{
    GTFO("Render packet data is broken: %s", what);
}

// Assembles big-endian bytes one at a time, so neither the host's byte order nor the address's
// alignment matters. FF 80 reads as -128.
s16 readS16(const u8* p)
{
    return static_cast<s16>((p[0] << 8) | p[1]);
}

void writeBEFloat(u8* p, float value)
{
    u32 bits;
    memcpy(&bits, &value, sizeof bits);
    p[0] = static_cast<u8>(bits >> 24);
    p[1] = static_cast<u8>(bits >> 16);
    p[2] = static_cast<u8>(bits >> 8);
    p[3] = static_cast<u8>(bits);
}

// Skins every vertex record into host floats (position, normal). Records are checked against the
// end of the packet's data and the bone count.
void skinVertices(const u8* records, const u8* end, s32 vertexCount, f32 positionScale, const CWiiBoneXForm* bones,
                  s32 boneCount, float* out)
{
    const u8* p = records;
    for (s32 v = 0; v < vertexCount; ++v) {
        if (p >= end) {
            stopBadPacket("skinning records run past the packet");
        }
        // A count byte outside 1 to 3 is taken as four influences. One influence makes a record of
        // 16 bytes and four make 25, the longest possible. checkSkinningRecords repeats this rule
        // and has to stay equal to it.
        const int influences = p[0] >= 1 && p[0] <= 3 ? p[0] : 4;
        const s32 recordBytes = 1 + 6 + 2 * influences + 6 + influences;
        if (p + recordBytes > end) {
            stopBadPacket("skinning records run past the packet");
        }
        const u8* q = p + 1;
        const float position[3] = {readS16(q) * positionScale, readS16(q + 2) * positionScale,
                                   readS16(q + 4) * positionScale};
        q += 6;
        float weights[4];
        for (int k = 0; k < influences; ++k) {
            weights[k] = readS16(q + 2 * k) * positionScale;
        }
        q += 2 * influences;
        const float normal[3] = {readS16(q) * kNormalScale, readS16(q + 2) * kNormalScale, readS16(q + 4) * kNormalScale};
        q += 6;
        float* result = out + v * 6;
        // The bones' shares are added up in place, and the block may hold old data.
        memset(result, 0, 6 * sizeof(float));
        for (int k = 0; k < influences; ++k) {
            // The index comes from an unsigned byte, so just the upper bound needs testing.
            const s32 bone = q[k];
            if (bone >= boneCount) {
                stopBadPacket("a vertex names a bone the palette does not have");
            }
            const float (*m)[4] = bones[bone].m;
            for (int r = 0; r < 3; ++r) {
                result[r] += weights[k] * (m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3]);
                // A normal is a direction, so the bone's translation in column 3 is left out here,
                // unlike for the position above.
                result[3 + r] += weights[k] * (m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2]);
            }
        }
        p += recordBytes;
    }
}

// The GPU reads the skinned block in the console's order.
void toConsoleOrder(float* values, s32 count)
{
    u8* bytes = reinterpret_cast<u8*>(values);
    for (s32 i = 0; i < count; ++i) {
        writeBEFloat(bytes + i * 4, values[i]);
    }
}

// A block counts as a hit for the same cache id, the same packet address and the current frame.
// The frame test keeps an earlier frame's pose from being reused while its block waits to be
// released.
void* findSkinnedData(s32 cacheId, const void* packet)
{
    for (const SSkeletalRenderCacheEntry& entry : skeletalRenderCacheEntries) {
        if (entry.skinnedData != nullptr && entry.cacheId == cacheId && entry.packet == packet &&
            entry.frameNumber == currentFrameNumber) {
            return entry.skinnedData;
        }
    }
    return nullptr;
}

// The packet's data must hold its header and display list, and (indexed) some vertex data after it.
void checkPacket(const CRenderPacket& packet)
{
    const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(packet.data);
    // Added in 64 bits, so a huge display list size from the data cannot wrap round to a small sum
    // and pass the test.
    const u64 needed = static_cast<u64>(SGCPacketHeader::kHeaderBytes) + header.displayListSize();
    if (packet.dataSize < static_cast<s32>(SGCPacketHeader::kHeaderBytes) || needed > static_cast<u64>(packet.dataSize)) {
        GTFO("Render packet data is broken: the display list (%u bytes) runs past the data (%d bytes)",
             header.displayListSize(), packet.dataSize);
    }
    if (header.isIndexed() && header.stride() == 0) {
        stopBadPacket("indexed vertex data with a stride of 0");
    }
}

// Packets that differ in their vertex data need their own descriptors, even with equal fractions.
bool sameState(const SGCPacketHeader& a, const SGCPacketHeader& b)
{
    return a.vertexFlags() == b.vertexFlags() && a.indexKind() == b.indexKind() && a.positionFrac() == b.positionFrac() &&
           a.texCoord0Frac() == b.texCoord0Frac() && a.extraUV1Frac() == b.extraUV1Frac() &&
           a.extraUV2Frac() == b.extraUV2Frac() && a.texCoord1Frac() == b.texCoord1Frac() &&
           a.packetKind() == b.packetKind();
}

// A bone packet's skinning records, one a vertex and each as long as its influences need, must lie
// inside the packet's data.
void checkSkinningRecords(const CRenderPacket& packet)
{
    const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(packet.data);
    // Must be the same sum as recordsStart in APIDLLpolyListGCBoneVertex, since that draw reads
    // from there without knowing the packet's size.
    u64 at = static_cast<u64>(SGCPacketHeader::kHeaderBytes) + header.displayListSize() + header.attributeBlockSize() +
             8u * header.recordCount();
    const u64 end = static_cast<u64>(packet.dataSize);
    // The loop can stop at kMaxBonePacketVertices because the bone draw refuses packets with more
    // vertices.
    for (s32 v = 0; v < packet.vertexCount && v < kMaxBonePacketVertices; ++v) {
        if (at >= end) {
            stopBadPacket("skinning records run past the packet");
        }
        const int influences = packet.data[at] >= 1 && packet.data[at] <= 3 ? packet.data[at] : 4;
        at += 1 + 6 + 2 * influences + 6 + influences;
    }
    // The test in the loop covers the start of a record; this one catches a last record that
    // begins inside the data and ends outside it.
    if (at > end) {
        stopBadPacket("skinning records run past the packet");
    }
}

// Combines the renderer's global switches into one set of draw flags. Colour writing is reversed
// on the way: the switch says enabled, the flag says off.
s32 packetFlags()
{
    s32 flags = CMini3D::polyFlag;
    if (CMini3D::blendFlag != 0) {
        flags |= kRenderStateBlend;
    }
    if (CMini3D::fogFlag != 0) {
        flags |= kRenderStateFog;
    }
    if (CMini3D::colorWriteEnabledFlag == 0) {
        flags |= kRenderStateNoColorWrite;
    }
    return flags;
}

}  // namespace

u32 SGCPacketHeader::displayListSize() const
{
    // Header fields are big-endian. The first byte is widened to u32 before the shift, since a
    // value of 0x80 or more moved up by 24 would not fit a signed int. Bytes 00 00 01 20 give 288.
    return (static_cast<u32>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

u32 SGCPacketHeader::vertexFlags() const
{
    return (static_cast<u32>(bytes[4]) << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7];
}

u32 SGCPacketHeader::attributeBlockSize() const
{
    // Together with the display list size, this tells how far to step to reach a bone packet's
    // later blocks.
    return (static_cast<u32>(bytes[8]) << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11];
}

// Draws with whatever state is in place, so setRenderStates must already have run for this packet
// or for one that sameState calls equal.
void SGCPacketHeader::render() const
{
    const u32 flags = vertexFlags();
    if (isIndexed()) {
        // The vertex records start right after the display list, and the list holds indices into
        // them. The array addresses differ from packet to packet, so they are set even when the
        // descriptors are unchanged.
        const u8* base = displayList() + displayListSize();
        const u8 vertexStride = stride();
        GXSetArray(GX_VA_POS, base, vertexStride);
        if (hasNormal(flags)) {
            // The normal follows the 6 bytes of position in the record. NBT data is also set
            // through GX_VA_NRM.
            GXSetArray(GX_VA_NRM, base + 6, vertexStride);
        }
        setAttributeArrays(base, positionAndNormalBytes(flags), vertexStride, flags);
    }
    GXFlush();
    GXCallDisplayList(displayList(), displayListSize());
}

// Needed again after anything that resets GX's vertex formats. Clearing the record at the end
// makes the next draw send its descriptors, as those in GX can no longer be relied on.
void setupVertexDescs()
{
    for (int format = 0; format < 7; ++format) {
        defineFormat(format);
    }
    sLastVertexType = -1;
}

// Stock types reuse the descriptors in place when the type is unchanged, unless forceStateChanges
// asks for everything again. The matrices are marked for reloading either way. A packet type with
// a null packet changes nothing.
void setVertexType(s32 vertexType, const SGCPacketHeader* packet)
{
    if (vertexType >= kWiiVertexTypeNormal && vertexType <= kWiiVertexTypeNormalLit) {
        if (vertexType != sLastVertexType || forceStateChanges) {
            GXClearVtxDesc();
            GXSetVtxDescv(vtxDescList[vertexType]);
            sLastVertexType = vertexType;
        }
        reloadMatrices = true;
        return;
    }
    if (vertexType == kWiiVertexTypePacket && packet != nullptr) {
        setPacketDescriptors(*packet);
    }
}

// Takes a column-major 4x4 matrix and keeps its top three rows as GX's row-major 3x4, so the
// translation in elements 12 to 14 lands in column 3. Nothing but the matrix selection is sent
// here; reloadMatrices leaves the loading to a later step.
void APIDLLsetTransform(const float* objectToView)
{
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            posMatrix[0][row][column] = objectToView[column * 4 + row];
        }
    }
    // The renderer looks along +z, GX along -z.
    for (int column = 0; column < 4; ++column) {
        posMatrix[0][2][column] = -posMatrix[0][2][column];
    }
    // Must follow the change of sign above, so that normals are turned into the same space as
    // positions. A view depth of 5 has become -5 by this point.
    invertTranspose3x3(posMatrix[0], nrmMatrix[0]);
    GXSetCurrentMtx(GX_PNMTX0);
    // Every light's direction is sent in view space, so all eight follow the new transform.
    directionalLightsChanged |= (1u << kNumDirectionalLights) - 1;
    reloadMatrices = true;
}

s32 APIDLLpolyList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, const u16* indices,
                   s32 triangleCount, s32 flags)
{
    if (!isStockDesc(desc)) {
        GTFO("APIDLLpolyList - Unknown vertex type");
    }
    drawList(desc, vertices, vertexCount, indices, 3 * triangleCount, GX_TRIANGLES, flags, false);
    return 1;
}

// Differs from APIDLLpolyList just in taking its state from setSWFRenderStates.
s32 APIDLLpolyList_SWF(const CVertexDesc* desc, const void* vertices, s32 vertexCount, const u16* indices,
                       s32 triangleCount, s32 flags)
{
    if (!isStockDesc(desc)) {
        GTFO("APIDLLpolyList - Unknown vertex type");
    }
    drawList(desc, vertices, vertexCount, indices, 3 * triangleCount, GX_TRIANGLES, flags, true);
    return 1;
}

s32 APIDLLpolyListV(const SVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount, s32 flags)
{
    return APIDLLpolyList(kSVertexDesc, vertices, vertexCount, indices, triangleCount, flags);
}

s32 APIDLLpolyListD3DL(const SD3DLVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                       s32 flags)
{
    return APIDLLpolyList(kSD3DLVertexDesc, vertices, vertexCount, indices, triangleCount, flags);
}

s32 APIDLLpolyListD3DTL(const SD3DTLVertex* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                        s32 flags)
{
    return APIDLLpolyList(kSD3DTLVertexDesc, vertices, vertexCount, indices, triangleCount, flags);
}

s32 APIDLLpolyListD3DTL_SWF(const SD3DTLVertex* vertices, s32 vertexCount, const u16* indices,
                            s32 triangleCount, s32 flags)
{
    return APIDLLpolyList_SWF(kSD3DTLVertexDesc, vertices, vertexCount, indices, triangleCount, flags);
}

s32 APIDLLpolyListBasis(const SVertexBasis* vertices, s32 vertexCount, const u16* indices, s32 triangleCount,
                        s32 flags)
{
    return APIDLLpolyList(kSVertexBasisDesc, vertices, vertexCount, indices, triangleCount, flags);
}

// Takes the vertices in order, four to a quad, so vertexCount should be a multiple of 4.
void APIDLLquadList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, s32 flags)
{
    if (!isStockDesc(desc)) {
        GTFO("APIDLLquadList - Unknown vertex type");
    }
    drawList(desc, vertices, vertexCount, nullptr, vertexCount, GX_QUADS, flags, false);
}

void APIDLLtriList(const CVertexDesc* desc, const void* vertices, s32 vertexCount, s32 flags)
{
    if (!isStockDesc(desc)) {
        GTFO("APIDLLtriList - Unknown vertex type");
    }
    drawList(desc, vertices, vertexCount, nullptr, vertexCount, GX_TRIANGLES, flags, false);
}

// The count is of vertices, not lines: 6 vertices make three separate lines, or five joined ones
// as a strip. The vertices go through the current object transform, not screen space.
void APIDLLlineListD3DL(const SD3DLVertex* vertices, s32 count, s32 flags, bool strip)
{
    setRenderStates(flags, kWiiVertexTypeLit, nullptr);
    OSLockMutex(&renderMutex);
    GXBegin(strip ? GX_LINESTRIP : GX_LINES, GX_VTXFMT0, static_cast<u16>(count));
    for (s32 i = 0; i < count; ++i) {
        writeVertex(kSD3DLVertexDesc, vertices, i);
    }
    GXEnd();
    GXFlush();
    OSUnlockMutex(&renderMutex);
}

void APIDLLsetLineThickness(float thickness)
{
    // GX measures line width in sixths of a pixel, so 1.5 becomes 9. The value has to fit a byte,
    // which limits thickness to about 42 pixels.
    GXSetLineWidth(static_cast<u8>(thickness * 6.0f), GX_TO_ZERO);
}

void APIDLLdrawSprite(s32 sourceX, s32 sourceY, s32 sourceWidth, s32 sourceHeight, s32 x, s32 y, s32 width,
                      s32 height, s32 flags)
{
    APIDLLdrawSpriteFloat(static_cast<float>(sourceX), static_cast<float>(sourceY), static_cast<float>(sourceWidth),
                          static_cast<float>(sourceHeight), static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(width), static_cast<float>(height), flags);
}

// Draws a textured rectangle as two blended screen-space triangles in the renderer's constant
// colour. The flags mirror or turn the picture and are not passed on as render state.
void APIDLLdrawSpriteFloat(float sourceX, float sourceY, float sourceWidth, float sourceHeight, float x, float y,
                           float width, float height, s32 flags)
{
    // Source coordinates are in texels. For a texture 64 wide, a source x of 16 and width of 32
    // give 0.25 to 0.75. A missing or zero-sized texture falls back to 128, which also avoids a
    // division by zero.
    float scaleS = 1.0f / 128.0f;
    float scaleT = 1.0f / 128.0f;
    const CTexture* texture = desiredTexture[0];
    if (texture != nullptr && texture->width != 0 && texture->height != 0) {
        scaleS = 1.0f / texture->width;
        scaleT = 1.0f / texture->height;
    }
    float s0 = sourceX * scaleS;
    float s1 = (sourceX + sourceWidth) * scaleS;
    float t0 = sourceY * scaleT;
    float t1 = (sourceY + sourceHeight) * scaleT;
    // Mirroring happens before the corners are built, so it combines with a turn below.
    if ((flags & 0x1) != 0) {
        std::swap(s0, s1);
    }
    if ((flags & 0x2) != 0) {
        std::swap(t0, t1);
    }
    // Corners top-left, top-right, bottom-right, bottom-left.
    float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    // One turn at most is applied, tested in this order: 0x4 is a quarter turn anticlockwise, 0x10
    // a quarter turn clockwise and 0x8 a half turn. With 0x4 the source's top-right corner appears
    // at the top left. Just the texture coordinates move; width and height are not exchanged.
    if ((flags & 0x4) != 0) {
        const float turned[4][2] = {{s1, t0}, {s1, t1}, {s0, t1}, {s0, t0}};
        memcpy(corners, turned, sizeof corners);
    } else if ((flags & 0x10) != 0) {
        const float turned[4][2] = {{s0, t1}, {s0, t0}, {s1, t0}, {s1, t1}};
        memcpy(corners, turned, sizeof corners);
    } else if ((flags & 0x8) != 0) {
        const float flipped[4][2] = {{s1, t1}, {s0, t1}, {s0, t0}, {s1, t0}};
        memcpy(corners, flipped, sizeof corners);
    }
    // Fetched once so that the four corners share one depth. It must not be 0, as its reciprocal
    // is stored in the vertices.
    const float z = CMini3D::getNext2DZ();
    const float positions[4][2] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
    SD3DTLVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i] = {positions[i][0], positions[i][1], z, 1.0f / z, CMini3D::constantColorARGB, 0,
                       corners[i][0], corners[i][1]};
    }
    static const u16 kIndices[6] = {0, 1, 2, 0, 2, 3};
    APIDLLpolyListD3DTL(vertices, 4, kIndices, 2, kRenderStateBlend);
}

// Takes no lock and sets no state. The caller must hold renderMutex and have the position, colour
// and texture coordinate descriptors of kDescLit in place.
void renderQuadVertices(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float corners[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
    for (const auto& corner : corners) {
        GXPosition3f32(corner[0], corner[1], z);
        GXColor4u8(255, 255, 255, 255);
        GXTexCoord2f32(corner[2], corner[3]);
    }
    GXEnd();
}

// Draws one screen-space quad in the texture's own colours, or without a texture in TEV constant
// colour K0, which must have been set beforehand. It leaves the vertex descriptors to the caller
// as well, and the texture matrix GX_TEXMTX0 when there is a texture.
void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CTexture* texture)
{
    if (texture != nullptr) {
        texture->load(GX_TEXMAP0, GX_TLUT0, GX_CLAMP, GX_CLAMP);
        // Records what texture map 0 now holds, so that later texture set-up does not compare
        // against the texture it replaced.
        lastTexture[0] = texture;
        // With the other three inputs at zero, the stage passes the texture on unchanged. The
        // white vertex colour has no effect, because no colour channel is routed in.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        GXSetNumTexGens(1);
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    } else {
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetNumTexGens(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    }
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetNumTevStages(1);
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXSetCurrentMtx(GX_PNMTX1);
    OSLockMutex(&renderMutex);
    renderQuadVertices(x0, y0, x1, y1, z, s0, t0, s1, t1);
    GXFlush();
    OSUnlockMutex(&renderMutex);
    restoreCurrentMatrix();
    // The quad programmed the TEV behind the per-draw set-up's back.
    invalidateTevCache();
    CMini3D::stats.polygons += 2;
    CMini3D::stats.vertices += 4;
}

// Draws packets in list order, sending state just where it changes. The matrix and flags are taken
// once, so they must not need to change within a list. The draw call count includes packets that
// are skipped.
void CRenderPacket::renderPacketList(CRenderPacket** list, s32 count)
{
    CMini3D::loadMatrix();
    CMini3D::stats.drawCalls += static_cast<u32>(count);
    const s32 flags = packetFlags();
    const SGCPacketHeader* previous = nullptr;
    for (s32 i = 0; i < count; ++i) {
        CRenderPacket& packet = *list[i];
        // Absent data or an oversized count drops the packet quietly; data that contradicts itself
        // is reported by the checks that follow.
        if (packet.data == nullptr || packet.vertexCount > kMaxPacketVertices || packet.faceCount > kMaxPacketVertices) {
            continue;
        }
        checkPacket(packet);
        const SGCPacketHeader& header = *reinterpret_cast<const SGCPacketHeader*>(packet.data);
        if (packet.vertexType == kVertexTypeBone) {
            checkSkinningRecords(packet);
            APIDLLpolyListGCBoneVertex(&header, packet.vertexCount, packet.boneData, packet.faceCount,
                                       CMini3D::theBoneList, CMini3D::theBoneCount, flags);
            // The bone draw leaves skinned descriptors and arrays behind, so the next packet must
            // set its state in full even if it equals the one before the bone packet.
            previous = nullptr;
            continue;
        }
        CMini3D::stats.polygons += static_cast<u32>(packet.faceCount);
        CMini3D::stats.vertices += static_cast<u32>(packet.vertexCount);
        if (previous == nullptr || !sameState(*previous, header)) {
            setRenderStates(flags, kWiiVertexTypePacket, &header);
        }
        header.render();
        previous = &header;
    }
}

// Finds or makes the skinned block for this packet, then draws its display list with positions and
// normals from the block and everything else from the packet.
void APIDLLpolyListGCBoneVertex(const SGCPacketHeader* header, s32 vertexCount, const void* /*indexData*/,
                                s32 /*faceCount*/, const CWiiBoneXForm* bones, s32 boneCount, s32 flags)
{
    if (vertexCount > kMaxBonePacketVertices || vertexCount <= 0) {
        return;
    }
    const s32 cacheId = CMini3D::boneCacheID;
    // A cache id of 0 means the pose has no identity to look up, so the packet is skinned on every
    // draw.
    float* skinned = cacheId != 0 ? static_cast<float*>(findSkinnedData(cacheId, header)) : nullptr;
    if (skinned == nullptr) {
        skinned = static_cast<float*>(addSkeletalRenderCacheEntry(cacheId, header, kSkinnedVertexBytes * vertexCount));
        if (skinned == nullptr) {
            // When the cache refuses a block, the shared temporary buffer takes its place, and the
            // result cannot be found again by a later draw.
            skinned = static_cast<float*>(CMini3D::tempVertexBuffer);
        }
        if (skinned == nullptr) {
            return;
        }
        ++gBonePacketsRenderedThisFrame;
        const u32 recordsStart = SGCPacketHeader::kHeaderBytes + header->displayListSize() +
                                 header->attributeBlockSize() + 8u * header->recordCount();
        // The packet list checked the records against the packet's data; each record is at most 25 bytes.
        const u8* packetBytes = header->bytes;
        // The mask keeps the shift within 0 to 15. A fraction count of 7 gives a scale of 1/128.
        const f32 positionScale = 1.0f / static_cast<f32>(1u << (header->positionFrac() & 15));
        skinVertices(packetBytes + recordsStart, packetBytes + recordsStart + 25u * static_cast<u32>(vertexCount),
                     vertexCount, positionScale, bones, boneCount < CMini3D::kMaxBones ? boneCount : CMini3D::kMaxBones,
                     skinned);
        if (gHackSkinningCallbackFn != nullptr) {
            // Runs while the block still holds host floats, so it has to come before
            // toConsoleOrder. A draw that reuses a cached block does not call it again and shows
            // the earlier result.
            gHackSkinningCallbackFn(const_cast<SGCPacketHeader*>(header), skinned, vertexCount);
        }
        toConsoleOrder(skinned, vertexCount * 6);
        // The GPU reads main memory, not the CPU's data cache, so the block is written out first.
        // The GPU's own vertex cache is then emptied, because the address may have held other
        // vertices.
        DCFlushRange(skinned, static_cast<u32>(kSkinnedVertexBytes * vertexCount));
        GXInvalidateVtxCache();
    }
    const u8* attributes = header->displayList() + header->displayListSize();
    // A bone packet's records carry no position or normal, so their colours and texture
    // coordinates begin at offset 0, not after positionAndNormalBytes.
    setAttributeArrays(attributes, 0, header->stride(), header->vertexFlags());
    sDirectSkinning = true;
    setRenderStates(flags, kWiiVertexTypePacket, header);
    // The display list's index for a position or normal counts skinned vertices, 24 bytes apart,
    // with the normal 12 bytes after the position.
    GXSetArray(GX_VA_POS, skinned, kSkinnedVertexBytes);
    GXSetArray(GX_VA_NRM, reinterpret_cast<u8*>(skinned) + 12, kSkinnedVertexBytes);
    GXFlush();
    GXCallDisplayList(header->displayList(), header->displayListSize());
}

// Returns null when nothing can be cached, and the caller must then use other memory. The budget
// is tested before this block is added, so one block may carry the total past it. The cache keeps
// ownership of what it returns.
void* addSkeletalRenderCacheEntry(s32 cacheId, const void* packet, s32 bytes)
{
    if (cacheId == 0 || currentFramesLoad > kSkeletalFrameBudget || sSkeletalHeapMemory == nullptr) {
        return nullptr;
    }
    s32 found = -1;
    for (s32 n = 0; n < kSkeletalCacheEntries; ++n) {
        const s32 index = (lastEntryIndex + n) % kSkeletalCacheEntries;
        if (skeletalRenderCacheEntries[index].skinnedData == nullptr) {
            found = index;
            break;
        }
    }
    if (found < 0) {
        return nullptr;
    }
    // Whole 32-byte cache lines, so that flushing one block does not touch a neighbour: 3 vertices
    // are 72 bytes and take 96.
    const s32 rounded = (bytes + 31) & ~31;
    void* block = skeletalHeap.allocMemory(rounded);
    if (block == nullptr) {
        return nullptr;
    }
    // Filled in after the allocation has succeeded, so a failure leaves the slot free.
    skeletalRenderCacheEntries[found] = {currentFrameNumber, block, cacheId, packet};
    lastEntryIndex = (found + 1) % kSkeletalCacheEntries;
    currentFramesLoad += static_cast<u32>(bytes);
    return block;
}

// Takes ownership of memory, which must come from gDLMem2Base and hold kSkeletalHeapBytes. If the
// cache already has a block, the new one is freed and the old one kept; passing the same block
// again does not free it. The cache is emptied in each case.
void createSkeletalRenderCache(void* memory)
{
    if (sSkeletalHeapMemory == nullptr) {
        sSkeletalHeapMemory = memory;
        skeletalHeap.init(sSkeletalHeapMemory, static_cast<int>(kSkeletalHeapBytes), 32, kSkeletalHeapBlocks);
    } else if (memory != sSkeletalHeapMemory) {
        mspace_free(gDLMem2Base, memory);
    }
    clearSkeletalRenderCache();
}

void destroySkeletalRenderCache()
{
    // The entries go back to the heap while it still exists; only then can the heap and the memory
    // under it be released.
    clearSkeletalRenderCache();
    if (sSkeletalHeapMemory != nullptr) {
        skeletalHeap.kill();
        mspace_free(gDLMem2Base, sSkeletalHeapMemory);
        sSkeletalHeapMemory = nullptr;
    }
}

// Frees blocks without looking at their frame numbers, so the GPU must have finished with them.
// releaseFinishedSkeletalEntries is the one to use while frames are still queued.
void clearSkeletalRenderCache()
{
    for (SSkeletalRenderCacheEntry& entry : skeletalRenderCacheEntries) {
        if (entry.skinnedData != nullptr && sSkeletalHeapMemory != nullptr) {
            skeletalHeap.freeMemory(entry.skinnedData);
        }
        entry = {0, nullptr, 0, nullptr};
    }
    lastEntryIndex = 0;
    currentFramesLoad = 0;
}

// With lastFinishedFrame at 41, blocks of frames up to 41 are freed and those of frame 42 stay for
// the GPU. The budget starts again from zero even if some blocks remain, because it limits what is
// added between two releases, not the total held.
void releaseFinishedSkeletalEntries(s32 lastFinishedFrame)
{
    for (SSkeletalRenderCacheEntry& entry : skeletalRenderCacheEntries) {
        if (entry.skinnedData != nullptr && entry.frameNumber <= lastFinishedFrame) {
            skeletalHeap.freeMemory(entry.skinnedData);
            entry = {0, nullptr, 0, nullptr};
        }
    }
    currentFramesLoad = 0;
    gBonePacketsRenderedThisFrame = 0;
}

// Walks the display list as the GPU would, without drawing, and returns the first problem as text
// or null if none is found. dataSize must already cover the header and the display list, since the
// space left for records is an unsigned difference.
const char* packetDataFault(const SGCPacketHeader& header, s32 dataSize, bool skinned, s32 vertexCount)
{
    // Direct vertex data has the sizes of the vertex format, which only the drawing sets.
    if (!header.isIndexed()) {
        return nullptr;
    }
    const u32 flags = header.vertexFlags();
    const u32 stride = header.stride();
    if (stride == 0) {
        return "indexed vertex data with a stride of 0";
    }
    // Skinned positions and normals come from the skinned block, one a vertex; the rest from the
    // packet's own records, which follow its display list.
    SPacketArray arrays[kMaxPacketArrays];
    u32 recordBytes = 0;
    const u32 firstArray = skinned ? 0 : positionAndNormalBytes(flags);
    const int colourAndCoordArrays = packetArrays(flags, firstArray, arrays, recordBytes);
    const u32 indexBytes = header.indexKind() == SGCPacketHeader::kIndex8 ? 1 : 2;
    // A vertex in the list is one index per attribute, and NBT counts as a single attribute.
    // Position, normal, one colour and one texture coordinate with 16-bit indices take 8 bytes.
    const u32 vertexBytes = indexBytes * static_cast<u32>(1 + (hasNormal(flags) ? 1 : 0) + colourAndCoordArrays);
    const u32 listBytes = header.displayListSize();
    const u64 recordSpace = static_cast<u64>(dataSize) - SGCPacketHeader::kHeaderBytes - listBytes;
    // The last record needs just its used bytes, not a full stride. With 100 bytes of space, 12
    // used and a stride of 16, six records fit: the sixth starts at 80 and ends at 92.
    u64 records = recordSpace >= recordBytes ? (recordSpace - recordBytes) / stride + 1 : 0;
    // One index limit serves every attribute, so it has to be the smaller of the packet's records
    // and the skinned vertices.
    if (skinned && records > static_cast<u64>(vertexCount > 0 ? vertexCount : 0)) {
        records = static_cast<u64>(vertexCount > 0 ? vertexCount : 0);
    }
    const u8* const list = header.displayList();
    u32 at = 0;
    while (at < listBytes) {
        const u8 opcode = list[at];
        if (opcode == GX_NOP) {
            ++at;
            continue;
        }
        // The low three bits of a draw opcode name the vertex format, so they are dropped before
        // comparing: 0x97 is GX_TRIANGLES with format 7.
        const u8 primitive = opcode & 0xF8;
        const bool draw = primitive == GX_QUADS || primitive == GX_TRIANGLES || primitive == GX_TRIANGLESTRIP ||
                          primitive == GX_TRIANGLEFAN || primitive == GX_LINES || primitive == GX_LINESTRIP ||
                          primitive == GX_POINTS;
        if (!draw) {
            return "its display list holds a command that is not a draw";
        }
        // Two big-endian bytes after the opcode give the vertex count. The cast to u16 keeps
        // counts of 0x8000 and above from turning negative. If those bytes are cut off, the count
        // stays 0 and the test below reports the command.
        const u64 vertices = at + 3 <= listBytes ? static_cast<u16>(readS16(list + at + 1)) : 0;
        const u64 end = static_cast<u64>(at) + 3 + vertices * vertexBytes;
        if (at + 3 > listBytes || end > listBytes) {
            return "a draw command runs past its display list";
        }
        for (const u8* p = list + at + 3; p < list + end; p += indexBytes) {
            const u32 index = indexBytes == 1 ? p[0] : static_cast<u16>(readS16(p));
            if (index >= records) {
                return "a draw command names a vertex past its vertex data";
            }
        }
        // A draw moves on by at least 3 bytes, even with no vertices, so the walk is sure to end.
        at = static_cast<u32>(end);
    }
    return nullptr;
}
