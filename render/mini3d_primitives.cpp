// The drawing operations of the interface: triangle lists in five vertex formats, quads, lines and the
// interface's own 2D boxes, and the bone palette of skinned packets.
#include "foundation/core/fatal.h"
#include "foundation/math/xform.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "render/mini3d.h"
#include "render/mini3d_internal.h"
#include "render/texture_cache.h"

#include <cstring>

// Turns each drawing request into one call through a back-end function pointer, after bringing the
// matrix and flag word up to date. Most draws enter through prologue; the 2D shapes are built as
// screen quads in the shared scratch buffer. When the entry point is missing or the accelerator is
// off, some formats stop the program and others draw nothing. Skinned packets use a bone palette
// that setBoneMatrixPalette fills beforehand.
void* CMini3D::vertexListAlloc = nullptr;
STLVertex* CMini3D::vertexList = nullptr;
STLVertex* CMini3D::vertexListT = nullptr;
CWiiBoneXForm CMini3D::theBoneList[CMini3D::kMaxBones];
s32 CMini3D::theBoneCount = 0;
s32 CMini3D::boneCacheID = 0;

namespace {

using mini3d_internal::active;

const u32 kVertexListAlignment = 64;

// Counts the draw, sends the frame when it changed and works out the flag word.
void prologue(int polygons, int vertices)
{
    // The counters move before the caller tests the back end, so a draw that is then dropped is
    // still counted.
    CMini3D::stats.polygons += static_cast<u32>(polygons);
    CMini3D::stats.vertices += static_cast<u32>(vertices);
    CMini3D::stats.drawCalls += 1;
    CMini3D::loadMatrix();
    CMini3D::setupFlags();
}

STLVertex* softwareVertexList()
{
    // Allocated on first use and kept for later calls. The extra 64 bytes leave room to round up:
    // an address of 0x1010 becomes 0x1040. vertexListAlloc keeps the unrounded pointer, the one
    // the heap knows.
    if (CMini3D::vertexList == nullptr) {
        initPlatformHeap();
        const size_t bytes = sizeof(STLVertex) * CMini3D::kSoftwareVertices + kVertexListAlignment;
        CMini3D::vertexListAlloc = mspace_malloc(gDLMem1Base, bytes);
        if (CMini3D::vertexListAlloc == nullptr) {
            GTFO("CMini3D::allocVertexList - Out of memory!");
        }
        const uintptr_t address = reinterpret_cast<uintptr_t>(CMini3D::vertexListAlloc);
        const uintptr_t aligned = (address + kVertexListAlignment - 1) & ~static_cast<uintptr_t>(kVertexListAlignment - 1);
        CMini3D::vertexList = reinterpret_cast<STLVertex*>(aligned);
        CMini3D::vertexListT = CMini3D::vertexList;
    }
    return CMini3D::vertexList;
}

// The software path: every vertex is transformed and coloured, and then there is no rasteriser to
// hand them to.
template <typename Vertex, typename ColourFn>
[[noreturn]] void softwarePolyList(const Vertex* vertices, int count, const char* stopMessage, ColourFn colour)
{
    // The list has a fixed capacity of kSoftwareVertices, so a larger count must stop here before
    // the loop writes past its end.
    if (count > CMini3D::kSoftwareVertices) {
        GTFO("CMini3D::polyList - Too many verticies : %d", count);
    }
    STLVertex* list = softwareVertexList();
    for (int i = 0; i < count; ++i) {
        STLVertex& out = list[i];
        // rotatePoint has to run first, because the fog value below is taken from the transformed
        // out.z.
        CMini3D::rotatePoint(CVector(vertices[i].x, vertices[i].y, vertices[i].z), &out);
        out.u = vertices[i].u;
        out.v = vertices[i].v;
        // The colour function writes four consecutive floats starting at out.b, so the colour
        // members of STLVertex must stay adjacent and in blue, green, red, alpha order.
        colour(vertices[i], &out.b);
        out.fog = CMini3D::getFogValue(out.z);
    }
    GTFO("%s", stopMessage);
}

void litColour(const SVertex& vertex, float* bgra)
{
    if (CMini3D::useLighting != 0) {
        CMini3D::lightPoint(vertex, bgra);
        return;
    }
    // With lighting off the vertex is opaque white.
    bgra[0] = bgra[1] = bgra[2] = bgra[3] = 1.0f;
}

void packedColour(const SD3DLVertex& vertex, float* bgra)
{
    // The lowest byte comes first: 0xFF804020 gives blue 32/255, green 64/255, red 128/255 and
    // alpha 1.0.
    for (int c = 0; c < 4; ++c) {
        bgra[c] = static_cast<float>((vertex.color >> (8 * c)) & 0xFF) / 255.0f;
    }
}

// A screen-space list with its positions scaled by scale2D, in a heap copy the caller frees.
SD3DTLVertex* scaledCopy(const SD3DTLVertex* vertices, int count)
{
    SD3DTLVertex* copy = static_cast<SD3DTLVertex*>(dlmalloc_malloc(sizeof(SD3DTLVertex) * static_cast<size_t>(count)));
    if (copy == nullptr) {
        GTFO("Out of memory");
    }
    memcpy(copy, vertices, sizeof(SD3DTLVertex) * static_cast<size_t>(count));
    // Only x and y are scaled; depth, rhw, colour and texture coordinates keep the caller's
    // values.
    for (int i = 0; i < count; ++i) {
        copy[i].x *= CMini3D::scale2D;
        copy[i].y *= CMini3D::scale2D;
    }
    return copy;
}

void screenSpaceList(APIDLLpolyListD3DTLFn entry, const SD3DTLVertex* vertices, int vertexCount, const u16* indices,
                     int triangleCount)
{
    // At a scale of exactly 1 the caller's array goes through without a copy. Otherwise the copy
    // is freed as soon as entry returns, so entry must be finished with the vertices by then. The
    // caller's own array is never modified.
    if (CMini3D::scale2D == 1.0f) {
        entry(vertices, vertexCount, indices, triangleCount, gPolyFlag);
        return;
    }
    SD3DTLVertex* copy = scaledCopy(vertices, vertexCount);
    entry(copy, vertexCount, indices, triangleCount, gPolyFlag);
    dlmalloc_free(copy);
}

// One screen quad of the scratch buffer in the current colour, carried by its vertices alone.
void drawScreenQuad(float left, float top, float right, float bottom, float z, float rhw)
{
    // The colour is read before the state calls below and stored in the vertices. The scratch
    // buffer is shared, so vertices a caller left in tempVertexBuffer are overwritten.
    const u32 colour = CMini3D::constantColorARGB;
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    v[0] = SD3DTLVertex{left, top, z, rhw, colour, 0, 0.5f, 0.5f};
    v[1] = SD3DTLVertex{right, top, z, rhw, colour, 0, 0.5f, 0.5f};
    v[2] = SD3DTLVertex{right, bottom, z, rhw, colour, 0, 0.5f, 0.5f};
    v[3] = SD3DTLVertex{left, bottom, z, rhw, colour, 0, 0.5f, 0.5f};
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    const u32 savedColour = CMini3D::constantColorARGB;
    const s32 savedBase = CMini3D::basePolyFlag;
    // The base flags and the white constant colour must be in place before prologue, which works
    // out the flag word for this draw. Both are put back afterwards, even if nothing was drawn.
    CMini3D::basePolyFlag = 0x204;
    CMini3D::setARGB(0xFFFFFFFFu);
    prologue(1, 4);
    if (active() && pAPIDLLquadList != nullptr) {
        pAPIDLLquadList(kSD3DTLVertexDesc, v, 4, gPolyFlag);
    }
    CMini3D::setARGB(savedColour);
    CMini3D::basePolyFlag = savedBase;
}

// Pixels x1..x2 by y1..y2, inclusive, in front of what was drawn in 2D before.
void drawBox(int x1, int y1, int x2, int y2)
{
    // The +1 on the right and bottom makes the bounds inclusive: x1 = x2 = 10 spans 10 to 11, one
    // pixel wide.
    const float z = CMini3D::getNext2DZ();
    drawScreenQuad(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2 + 1),
                   static_cast<float>(y2 + 1), z, 1.0f / z);
}

}  // namespace

void CMini3D::loadMatrix()
{
    // Several draws within one unchanged frame send the transform just once.
    if (newMatrixFlag == 0) {
        return;
    }
    newMatrixFlag = 0;
    if (active() && pAPIDLLsetTransform != nullptr) {
        pAPIDLLsetTransform(&vptr->projectionRotation[0][0]);
    }
}

void CMini3D::polyList(const SVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    if (active() && pAPIDLLpolyListV != nullptr) {
        pAPIDLLpolyListV(vertices, vertexCount, indices, triangleCount, gPolyFlag);
        return;
    }
    // Reached only without a usable back end; it ends in GTFO and does not return.
    softwarePolyList(vertices, vertexCount, "CMini3D::polyList - No software rendering available", litColour);
}

void CMini3D::polyListIndexed(const SVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    if (active() && pAPIDLLpolyListV != nullptr) {
        pAPIDLLpolyListV(vertices, vertexCount, indices, triangleCount, gPolyFlag);
        return;
    }
    softwarePolyList(vertices, vertexCount, "CMini3D::polyListIndexed - No software rendering available", litColour);
}

void CMini3D::polyList(const SD3DLVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    if (active() && pAPIDLLpolyListD3DL != nullptr) {
        pAPIDLLpolyListD3DL(vertices, vertexCount, indices, triangleCount, gPolyFlag);
        return;
    }
    softwarePolyList(vertices, vertexCount, "CMini3D::polyList - No software rendering available", packedColour);
}

void CMini3D::polyList(const SD3DTLVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    // There is no software path for screen-space vertices, so this stops before a null entry point
    // could be called.
    if (!active() || pAPIDLLpolyListD3DTL == nullptr) {
        GTFO("CMini3D::polyList - No software rendering available");
    }
    screenSpaceList(pAPIDLLpolyListD3DTL, vertices, vertexCount, indices, triangleCount);
}

void CMini3D::SWFpolyList(const SD3DTLVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    // Unlike the plain screen-space polyList, a missing entry point skips the draw instead of
    // stopping the program.
    if (active() && pAPIDLLpolyListD3DTL_SWF != nullptr) {
        screenSpaceList(pAPIDLLpolyListD3DTL_SWF, vertices, vertexCount, indices, triangleCount);
    }
}

void CMini3D::polyList(const SVertexBasis* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    prologue(triangleCount, vertexCount);
    if (active() && pAPIDLLpolyListBasis != nullptr) {
        pAPIDLLpolyListBasis(vertices, vertexCount, indices, triangleCount, gPolyFlag);
    }
}

void CMini3D::polyList(const SBoneVertex* vertices, int vertexCount, const u16* indices, int triangleCount)
{
    // Does the matrix and flag steps of prologue without its counting, so skinned draws leave
    // stats unchanged.
    loadMatrix();
    setupFlags();
    if (active() && pAPIDLLpolyListBone != nullptr) {
        pAPIDLLpolyListBone(vertices, vertexCount, indices, triangleCount, gPolyFlag);
    }
}

void CMini3D::quadList(const CVertexDesc* desc, const void* vertices, int vertexCount)
{
    // Four vertices make one quad, so 8 vertices count as 2 polygons.
    prologue(vertexCount / 4, vertexCount);
    if (active() && pAPIDLLquadList != nullptr) {
        pAPIDLLquadList(desc, vertices, vertexCount, gPolyFlag);
    }
}

void CMini3D::lineList(const SD3DLVertex* vertices, int vertexCount, bool strip)
{
    if (vertexCount < 2) {
        return;
    }
    // Segments are counted as polygons: 6 vertices give 5 as a strip but 3 as separate pairs.
    // Fewer than two vertices return above, before any counting.
    prologue(strip ? vertexCount - 1 : vertexCount / 2, vertexCount);
    if (active() && pAPIDLLlineListD3DL != nullptr) {
        pAPIDLLlineListD3DL(vertices, vertexCount, gPolyFlag, strip);
    }
}

void CMini3D::line(const CVector& a, const CVector& b)
{
    selectWhiteTexture(0);
    setDefaultMaterialStates();
    // The colour travels in the vertices while the constant colour is white during the draw, then
    // is restored.
    const u32 colour = constantColorARGB;
    SD3DLVertex* v = static_cast<SD3DLVertex*>(tempVertexBuffer);
    v[0] = SD3DLVertex{a.x, a.y, a.z, 0, colour, 0, 0.5f, 0.5f};
    v[1] = SD3DLVertex{b.x, b.y, b.z, 0, colour, 0, 0.5f, 0.5f};
    setARGB(0xFFFFFFFFu);
    lineList(v, 2, true);
    setARGB(colour);
}

void CMini3D::boxFill(int x1, int y1, int x2, int y2)
{
    drawBox(x1, y1, x2, y2);
}

void CMini3D::zdot(float x, float y, float z, float invZ)
{
    // A one-unit square centred on the point, at the caller's own depth rather than the next 2D
    // depth.
    drawScreenQuad(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f, z, invZ);
}

void CMini3D::boxOutline(int x1, int y1, int x2, int y2)
{
    // Each edge is two pixels thick and lies inside the bounds: for y from 10 to 20, the
    // horizontal edges cover rows 10-11 and 19-20. The edges overlap at the corners.
    drawBox(x1, y1, x2, y1 + 1);
    drawBox(x1, y2 - 1, x2, y2);
    drawBox(x1, y1, x1 + 1, y2);
    drawBox(x2 - 1, y1, x2, y2);
}

void CMini3D::hLine(int x1, int y, int x2)
{
    drawBox(x1, y, x2, y);
}

void CMini3D::vLine(int x, int y1, int y2)
{
    drawBox(x, y1, x, y2);
}

void CMini3D::setBoneMatrixPalette(const CXForm* transforms, int count, const SBonePalette* palette,
                                   const CVector* pivots)
{
    if (palette == nullptr) {
        return;
    }
    if (palette->count < 0 || palette->count > kMaxBones) {
        GTFO("CMini3D::setBoneMatrixPalette - Too many bones : %d", palette->count);
    }
    // Every index is checked before the palette is touched, so the copy loop below can index
    // transforms without tests.
    for (int k = 0; k < palette->count; ++k) {
        const int i = palette->index[k];
        if (i < 0 || i >= count) {
            GTFO("CMini3D::setBoneMatrixPalette - Bone index %d out of range (%d transforms)", i, count);
        }
    }
    theBoneCount = palette->count;
    for (int k = 0; k < palette->count; ++k) {
        const int i = palette->index[k];
        const CXForm& x = transforms[i];
        // Folds the pivot into the translation, so a point p ends at rotate(p - pivot) +
        // translation. Without rotation, translation 5 and pivot 2 give 3, and the pivot itself
        // lands on 5. Pivots are indexed by transform, not by palette slot, so the array must
        // cover each index used.
        const CVector moved = x.getTranslation() - x.rotate(pivots[i]);
        CWiiBoneXForm& bone = theBoneList[k];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The rotation is transposed on the way in, and the translation fills the fourth
                // column of each row.
                bone.m[r][c] = x.m[c][r];
            }
        }
        bone.m[0][3] = moved.x;
        bone.m[1][3] = moved.y;
        bone.m[2][3] = moved.z;
    }
}
