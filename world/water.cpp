/*
 * Animates a precomputed, tiling water surface and draws it in two parts: a window of patches
 * around the camera and flat still water beyond it. Loading checks the file, allocates the buffers
 * and then builds index lists for each detail level and edge combination. Each frame, render first
 * fills the reflection texture, then places the window, picks detail levels, marks the edges to
 * stitch and draws. Height queries and drawing both read the height field selected by
 * currentFrame, so the two agree on the waves. The height fields, their scale and the patch lists
 * are static, so they are shared by the whole class.
 */
#include "world/water.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/fast_sqrt.h"
#include "foundation/math/float_math.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/hud_poly.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/sky_box.h"
#include "render/special_textures.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kSetDirectory = "sets";
// Four characters with no terminating zero, so it may be compared with memcmp but not used as a
// string.
const char kMagic[4] = {'W', 'D', 'F', '2'};
// Stored as the y of each still-water vertex and subtracted again from the origin in
// renderWaterWii, so the two uses must stay equal.
constexpr float kStillWaterDepth = 127.98f;
// Spacing of the still grid, and also the horizontal distance at which renderStillWater evaluates
// its single Fresnel value.
constexpr float kStillCellSize = 640.0f;
constexpr float kPlaneHalfSize = 1280.0f;
// The square of the refractive index the Fresnel term uses.
constexpr float kIndexSquared = 1.7768888f;
constexpr int kReflectionBlurPasses = 8;
// Both numbers index gSpecialTextures.renderTextures. The back buffer copy has the higher index,
// so one count check against it covers both.
constexpr int kReflectionTexture = 0;
constexpr int kBackBufferCopyTexture = 2;
constexpr int kMaxPatchVertices = (CWater::kCellsPerPatch + 1) * (CWater::kCellsPerPatch + 1);

CWater sWater;

float clampTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// Reflected share of light at the cosine c between the surface normal and the view.
float fresnel(float c)
{
    // Expects c from 0 to 1. Looking straight down, c = 1 gives g of about 1.333, a of about
    // 0.0102 and b of about 1, so about 2% is reflected. At a grazing c = 0, a is 0.5 and b is 1,
    // so everything is.
    const float g = fastSqrt(c * c + kIndexSquared - 1.0f);
    const float a = (g - c) * (g - c) / (2.0f * (g + c) * (g + c));
    const float b = (c * (g + c) - 1.0f) * (c * (g + c) - 1.0f) / ((c * (g - c) + 1.0f) * (c * (g - c) + 1.0f));
    return a * (1.0f + b);
}

// A zero vector is returned unchanged instead of being divided by its length, which covers a
// viewer standing exactly on a vertex.
CVector fastNormalized(const CVector& v)
{
    const float length = fastSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : v;
}

// Packs red, green and blue with the top byte left zero, so callers can OR in their own alpha: the
// Fresnel share for window vertices, 0xFF for still water. Each component keeps only its low eight
// bits, so 300 would become 44.
u32 waterColour()
{
    const s32* const c = gPortalSet.parameters.waterColor;
    return (static_cast<u32>(c[0] & 0xFF) << 16) | (static_cast<u32>(c[1] & 0xFF) << 8) | static_cast<u32>(c[2] & 0xFF);
}

// The level's fog colour as it stands this frame.
u32 fogColour()
{
    s32 c[3];
    float begin;
    float end;
    float maximum;
    gPortalSet.getFog(&c[0], &c[1], &c[2], &begin, &end, &maximum);
    return (static_cast<u32>(c[0] & 0xFF) << 16) | (static_cast<u32>(c[1] & 0xFF) << 8) | static_cast<u32>(c[2] & 0xFF);
}

// Without a scene the current view position stands in for the scene's own camera.
CVector cameraOf(const CDisplayListScene* scene)
{
    return scene != nullptr ? scene->visibility.camera.position : CMini3D::getViewPosition();
}

// The sky group of the first room, in the order the frame's visibility reached them, that shows the
// sky; -1 when none or no sky.
int visibleSkyGroup()
{
    if (gSkyBox == nullptr || gSkyBox->isEmpty()) {
        return -1;
    }
    for (int i = 0; i < gPortalSet.visibleRoomCount; ++i) {
        const CRoom* const room = gPortalSet.getRoom(gPortalSet.visibleRooms[i]);
        if (room != nullptr && room->skyFlag) {
            return room->skyGroup;
        }
    }
    return -1;
}

// A point through the view frame in force: camera x, y and depth.
CVector throughView(const CVector& point)
{
    const SViewFrame& frame = *CMini3D::vptr;
    float out[3];
    // The point is multiplied as a row vector and the translation added. No perspective divide
    // happens here; the caller divides x and y by the returned depth.
    for (int axis = 0; axis < 3; ++axis) {
        out[axis] = point.x * frame.rotation[0][axis] + point.y * frame.rotation[1][axis] +
                    point.z * frame.rotation[2][axis] + frame.translation[axis];
    }
    return CVector(out[0], out[1], out[2]);
}

// The window's outer line of vertices sits at the base height, so the still water around the window
// meets it without a gap; the vertices keep the opacity and mapping of their wave.
void flattenWindowBorder(SVertexBasis* vertices, int n, s32 border, float height)
{
    // At most one row and one column are flattened, which is enough for a corner patch. A patch
    // flagged on two opposite sides, as in a window one patch wide, would have only one of them
    // lowered.
    const int rowLine = (border & CWater::kEdgeRow0) != 0 ? 0 : (border & CWater::kEdgeRowN) != 0 ? n : -1;
    const int columnLine = (border & CWater::kEdgeColumnN) != 0 ? n : (border & CWater::kEdgeColumn0) != 0 ? 0 : -1;
    for (int k = 0; k <= n; ++k) {
        if (rowLine >= 0) {
            vertices[rowLine * (n + 1) + k].y = height;
        }
        if (columnLine >= 0) {
            vertices[k * (n + 1) + columnLine].y = height;
        }
    }
}

void setLightVertex(SVertexBasis& v, const CVector& position, const CVector& normal, float u, float w, u32 colour)
{
    // Clears whatever fields the assignments below do not set, because the vertices are written
    // into a reused buffer that still holds the previous patch.
    memset(&v, 0, sizeof v);
    v.x = position.x;
    v.y = position.y;
    v.z = position.z;
    v.nx = normal.x;
    v.ny = normal.y;
    v.nz = normal.z;
    v.u = u;
    v.v = w;
    v.color = colour;
}

}  // namespace

CWater* gWater = &sWater;
// Switches off drawing in render and renderOverSkyBox only; height queries keep answering.
bool gRenderGlobalWater = true;
const char* const kWaterRefractionMaterialName = "water_refract_mask";

// Static, so loading or freeing through one CWater replaces the height data and patch lists for
// every other one.
s8* CWater::precomp = nullptr;
float CWater::pcMult = 0.0f;
SWaterPatch CWater::pat[kLevels][kEdgeMasks] = {};
float CWater::lodLevel[kLevels] = {};

CWater::CWater() {}

int CWater::cellOf(float coordinate)
{
    // The cast rounds toward zero, so negative coordinates need one step down: half a cell below
    // zero casts to 0 and must become -1. An exact negative multiple lands one cell lower still,
    // where getDynamicHeight gets a fraction of 1 and so reads the same grid point.
    int cell = static_cast<int>(coordinate / kCellSize);
    if (coordinate < 0.0f) {
        --cell;
    }
    return cell;
}

int CWater::windowOriginOf(int cell)
{
    // Division rounds toward zero here too, so cell -1 gives 0 and is stepped down to patch -1.
    // Subtracting half the window then puts the camera's patch in the middle.
    int patch = cell / kCellsPerPatch;
    if (cell < 0) {
        --patch;
    }
    return patch - kWindowPatches / 2;
}

// Takes a squared distance, so no root is needed. Higher levels are finer and have shorter
// reaches, so the search starts at the finest and the first limit that holds wins. Level 0 is the
// fallback for any distance, and its own limit is not consulted.
int CWater::levelForDistance(float distanceSquared)
{
    for (int level = kLevels - 1; level > 0; --level) {
        if (distanceSquared < lodLevel[level]) {
            return level;
        }
    }
    return 0;
}

bool CWater::loadBinary(const char* setName, String& error)
{
    // Keeps what follows the last slash of either kind, then drops the last extension:
    // "levels/bay.set" becomes "bay" and opens "bay.wdf" in the set directory.
    const char* base = setName;
    for (const char* c = setName; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            base = c + 1;
        }
    }
    // A longer name is cut to 127 characters by snprintf, which still terminates it; the 160 bytes
    // of fileName then have room for the new extension.
    char stem[128];
    snprintf(stem, sizeof stem, "%s", base);
    char* const dot = strrchr(stem, '.');
    if (dot != nullptr) {
        *dot = '\0';
    }
    char fileName[160];
    snprintf(fileName, sizeof fileName, "%s.wdf", stem);
    CInStreamFile file;
    if (file.open(kSetDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("Can't open %s.", fileName);
        return false;
    }
    const bool loaded = nameFileIfFailed(loadBinary(file, error), error);
    file.close();
    return loaded;
}

// Expects the magic, two ignored integers, the frame count, the grid size and the height scale,
// followed by one signed byte per grid point for each frame. The checks up to allocMemory leave
// water loaded earlier untouched; a failure while reading the frames leaves none loaded.
bool CWater::loadBinary(CInStream& in, String& error)
{
    // The fifth byte stays zero, so the four bytes read can be printed as a string in the error.
    char magic[5] = {};
    if (in.read(magic, 4) != 4 || memcmp(magic, kMagic, 4) != 0) {
        error.printf("CWater::loadBinary - Invalid WDF file.  %s != WDF2\n", magic);
        return false;
    }
    s32 unused[2];
    s32 frames = 0;
    s32 size = 0;
    float scale = 0.0f;
    if (!readBinary(in, &unused[0]) || !readBinary(in, &unused[1]) || !readBinary(in, &frames) ||
        !readBinary(in, &size) || !readBinary(in, &scale)) {
        error.printf("CWater::loadBinary - The water file ends in its header.");
        return false;
    }
    if (size >= kMaxGridSize + 1) {
        error.printf("Precomputed water cannot be converted from size(%i) to Gen2 size(%i)", size, kMaxGridSize);
        return false;
    }
    // The heights are read masked by size - 1, which needs a power of two.
    if (size < 1 || (size & (size - 1)) != 0) {
        error.printf("CWater::loadBinary - Grid size %d is not a power of two.", size);
        return false;
    }
    if (frames < 1) {
        error.printf("CWater::loadBinary - %d height fields; at least 1 is needed.", frames);
        return false;
    }
    // Computed in 64 bits so that a large frame count cannot overflow the size comparison below.
    // For instance, 100 frames on a 64 by 64 grid need 409600 bytes.
    const s64 frameBytes = static_cast<s64>(size) * size;
    const int start = in.tell();
    // Streams that can seek tell how much is left, so a count past the end is refused before memory
    // is taken for it.
    const int moved = in.seek(0, SEEK_END);
    const int end = in.tell();
    // If the position did not advance, the stream is taken as unable to seek and this check is
    // skipped. The read loop then catches a short file.
    if (moved > 0 || end > start) {
        const s64 available = end - start;
        in.seek(start, SEEK_SET);
        if (static_cast<s64>(frames) * frameBytes > available) {
            error.printf("CWater::loadBinary - The water file ends in its %d height fields.", frames);
            return false;
        }
    }
    // This also resets the counts and the current frame, and it must come before the reads and
    // setupGeometry, which write into the buffers it makes.
    allocMemory(frames, size);
    pcMult = scale;
    for (int f = 0; f < frames; ++f) {
        if (in.read(precomp + f * frameBytes, static_cast<int>(frameBytes)) != frameBytes) {
            // Drops the partly filled data, so no caller can draw or sample a mixture of read and
            // unread frames.
            freeMemory();
            error.printf("CWater::loadBinary - The water file ends in height field %d.", f);
            return false;
        }
    }
    setupGeometry();
    return true;
}

void CWater::allocMemory(int frames, int size)
{
    // Releases the previous set's buffers first, since the pointers are overwritten below.
    freeMemory();
    precomp = new (std::nothrow) s8[static_cast<size_t>(frames) * static_cast<size_t>(size) * static_cast<size_t>(size)];
    // The request is in units of 32 bytes, rounded up: 100 bytes become (100 + 31) / 32 = 4 units.
    // Memory taken here goes back through free32, not delete.
    stillVertices = static_cast<SVertex*>(CMini3D::alloc32((stillVertexCount * static_cast<int>(sizeof(SVertex)) + 31) / 32));
    if (precomp == nullptr || stillVertices == nullptr) {
        GTFO("Out of memory");
    }
    // Sized from stillTriangleCount as it stands now, although setupGeometry later sets that count
    // from the triangles it writes. The value here must be at least as large as that result, or
    // the writes run past the buffer.
    stillIndices = new (std::nothrow) u16[static_cast<size_t>(stillTriangleCount) * 3];
    if (stillIndices == nullptr) {
        GTFO("CWater::allocMemory - Out of it");
    }
    for (int level = 0; level < kLevels; ++level) {
        const int n = 1 << level;
        for (int edges = 0; edges < kEdgeMasks; ++edges) {
            pat[level][edges].triangleCount = 0;
            // A full patch of n by n cells needs 6 * n * n indices, and this allows 50 more. For n
            // = 4 that is 146 entries against 96 used; stitched edges use fewer still.
            pat[level][edges].indices = new (std::nothrow) u16[static_cast<size_t>((12 * n * n + 100) / 2)];
            if (pat[level][edges].indices == nullptr) {
                GTFO_FROM("water", "CWater::allocMemory - Couldn't allocate faceList!");
            }
        }
    }
    frameCount = frames;
    gridSize = size;
    currentFrame = 0;
}

// Clears every pointer and count after releasing, so a repeated call has nothing left to release
// twice. A frame count of zero also stops process from advancing.
void CWater::freeMemory()
{
    delete[] precomp;
    precomp = nullptr;
    CMini3D::free32(stillVertices);
    stillVertices = nullptr;
    delete[] stillIndices;
    stillIndices = nullptr;
    for (auto& level : pat) {
        for (SWaterPatch& patch : level) {
            delete[] patch.indices;
            patch.indices = nullptr;
            patch.triangleCount = 0;
        }
    }
    frameCount = 0;
    gridSize = 0;
    currentFrame = 0;
}

void CWater::releaseMaterials()
{
    // The pointers are cleared below so that a later cache or kill cannot give up the same
    // reference twice.
    CMaterialCache::removeReference(waterMaterial);
    CMaterialCache::removeReference(refractionMaterial);
    waterMaterial = nullptr;
    refractionMaterial = nullptr;
}

void CWater::kill()
{
    freeMemory();
    releaseMaterials();
}

// Fills one index list for a patch of n by n cells, with n = 2 to the power of level. Flagged
// edges border a coarser patch, so their odd vertices are left out and the border has the
// neighbour's longer segments, which avoids cracks. With n = 4, no flags give 32 triangles, one
// flag gives 30 and all four give 24.
void CWater::buildPatch(SWaterPatch* patch, int level, int edges)
{
    const int n = 1 << level;
    u16* out = patch->indices;
    int count = 0;
    // Vertices are numbered row by row with n + 1 to a row, the same order in which renderWaterWii
    // fills the buffer.
    auto v = [n](int r, int c) { return static_cast<u16>(r * (n + 1) + c); };
    auto emit = [&](u16 a, u16 b, u16 c) {
        out[3 * count] = a;
        out[3 * count + 1] = b;
        out[3 * count + 2] = c;
        ++count;
    };
    // The ring of cells along a flagged edge is left out here and filled by the stitching loop
    // below.
    const int rowFirst = (edges & kEdgeRow0) != 0 ? 1 : 0;
    const int rowLast = (edges & kEdgeRowN) != 0 ? n - 2 : n - 1;
    const int columnFirst = (edges & kEdgeColumn0) != 0 ? 1 : 0;
    const int columnLast = (edges & kEdgeColumnN) != 0 ? n - 2 : n - 1;
    for (int r = rowFirst; r <= rowLast; ++r) {
        for (int c = columnFirst; c <= columnLast; ++c) {
            // The two triangles of a cell are listed with opposite windings, so a cull mode that
            // drops one facing would leave half of each cell undrawn.
            emit(v(r, c), v(r + 1, c), v(r, c + 1));
            emit(v(r + 1, c + 1), v(r + 1, c), v(r, c + 1));
        }
    }
    // Each flagged edge: its own bit, whether it runs along a column, its line, the line inside, and
    // the edges that meet its first and last vertex.
    struct SEdge {
        s32 bit;
        bool column;
        int line;
        int inside;
        s32 startEdge;
        s32 endEdge;
    };
    const SEdge kEdges[4] = {{kEdgeColumn0, true, 0, 1, kEdgeRow0, kEdgeRowN},
                             {kEdgeColumnN, true, n, n - 1, kEdgeRow0, kEdgeRowN},
                             {kEdgeRow0, false, 0, 1, kEdgeColumn0, kEdgeColumnN},
                             {kEdgeRowN, false, n, n - 1, kEdgeColumn0, kEdgeColumnN}};
    for (const SEdge& edge : kEdges) {
        if ((edges & edge.bit) == 0) {
            continue;
        }
        // e picks a vertex on the edge itself and i the one beside it on the next line inward, so
        // one loop serves both rows and columns.
        auto e = [&](int k) { return edge.column ? v(k, edge.line) : v(edge.line, k); };
        auto i = [&](int k) { return edge.column ? v(k, edge.inside) : v(edge.inside, k); };
        for (int k = 0; k <= n - 2; k += 2) {
            // Spans two cells with one long side on the border, skipping the edge vertex at k + 1.
            // The two triangles after it fill the gaps on either side, giving three triangles
            // where the plain grid has four.
            emit(e(k), e(k + 2), i(k + 1));
            // At a corner where both edges are flagged, i(0) is the odd vertex the other edge
            // leaves out. Omitting this triangle keeps that vertex unused, and the other edge's
            // own long triangle covers the area. The test at the far end works the same way.
            if (!(k == 0 && (edges & edge.startEdge) != 0)) {
                emit(i(k), e(k), i(k + 1));
            }
            if (!(k == n - 2 && (edges & edge.endEdge) != 0)) {
                emit(i(k + 2), e(k + 2), i(k + 1));
            }
        }
    }
    patch->triangleCount = count;
}

void CWater::setupGeometry()
{
    for (int level = 0; level < kLevels; ++level) {
        for (int edges = 0; edges < kEdgeMasks; ++edges) {
            buildPatch(&pat[level][edges], level, edges);
        }
    }
    // The finest level reaches 30 units and each coarser one four times as far: 30, 120, 480 and
    // so on. They are stored squared as 900, 14400 and 230400 to match levelForDistance.
    float reach = 30.0f;
    for (int level = kLevels - 1; level >= 0; --level) {
        lodLevel[level] = reach * reach;
        reach *= 4.0f;
    }
    const int half = kStillSide / 2;
    for (int j = -half; j <= half; ++j) {
        for (int i = -half; i <= half; ++i) {
            SVertex& v = stillVertices[(j + half) * kStillSide + (i + half)];
            // Columns up to and including the middle one are shifted by one patch, and rows
            // likewise. The hole left for the window therefore runs from kPatchSize - 640 to 640,
            // one patch less than two still cells, and has to match the window's extent about the
            // origin set in renderWaterWii.
            v.x = kStillCellSize * static_cast<float>(i) + (i <= 0 ? kPatchSize : 0.0f);
            v.y = kStillWaterDepth;
            v.z = kStillCellSize * static_cast<float>(j) + (j <= 0 ? kPatchSize : 0.0f);
            v.nx = 0.0f;
            v.ny = 1.0f;
            v.nz = 0.0f;
            v.u = 0.5f;
            v.v = 0.5f;
        }
    }
    int count = 0;
    for (int j = -half; j < half; ++j) {
        for (int i = -half; i < half; ++i) {
            // The detailed window covers the middle four cells.
            if ((i == -1 || i == 0) && (j == -1 || j == 0)) {
                continue;
            }
            const u16 thisRow = static_cast<u16>((j + half) * kStillSide + (i + half));
            const u16 nextRow = static_cast<u16>(thisRow + kStillSide);
            // Both triangles share the diagonal from thisRow to nextRow + 1 and wind the same way,
            // unlike those of a patch cell.
            const u16 triangles[6] = {static_cast<u16>(nextRow + 1), static_cast<u16>(thisRow + 1), thisRow,
                                      nextRow, static_cast<u16>(nextRow + 1), thisRow};
            memcpy(&stillIndices[3 * count], triangles, sizeof triangles);
            count += 2;
        }
    }
    stillTriangleCount = count;
}

// Disabled water counts as success with both material pointers left null. On a failure, a material
// already loaded stays referenced until the next releaseMaterials, which this method also runs
// first.
bool CWater::cache(String& error, CStrList& dependencies)
{
    releaseMaterials();
    if (!gPortalSet.parameters.waterEnabled) {
        return true;
    }
    waterMaterial = CMaterialCache::loadByName(gPortalSet.parameters.globalWaterMaterial, 1, error);
    if (waterMaterial == nullptr) {
        return false;
    }
    refractionMaterial = CMaterialCache::loadByName(kWaterRefractionMaterialName, 1, error);
    if (refractionMaterial == nullptr) {
        return false;
    }
    return waterMaterial->cache(error, dependencies) && refractionMaterial->cache(error, dependencies);
}

void CWater::process(float /*dt*/)
{
    // Advances one height field per call whatever the time step, so the wave speed follows the
    // call rate. The test also keeps the modulo from dividing by zero when nothing is loaded.
    if (frameCount > 0) {
        currentFrame = (currentFrame + 1) % frameCount;
    }
}

void CWater::setHeight(float height, float /*unused*/)
{
    // The waves are offsets from this height; it can change at any time without rebuilding
    // geometry.
    baseHeight = height;
}

float CWater::sampleHeight(int x, int z) const
{
    // Repeats the grid endlessly in both directions, negative cells included: with a size of 64,
    // cell 64 reads 0 and cell -1 reads 63. This works only because loadBinary insists on a power
    // of two. The data must be loaded, as nothing here checks.
    const int mask = gridSize - 1;
    const s8* const frame = precomp + static_cast<size_t>(currentFrame) * gridSize * gridSize;
    return pcMult * static_cast<float>(frame[(z & mask) * gridSize + (x & mask)]);
}

float CWater::getDynamicHeight(const CVector* point) const
{
    // Without height fields the answer is the level's configured height, not the one given to
    // setHeight.
    if (!isLoaded()) {
        return gPortalSet.parameters.waterHeight;
    }
    const int x = cellOf(point->x);
    const int z = cellOf(point->z);
    // Fractions across the cell weight its four corners: first along x on the near and far rows,
    // then along z between them. With near heights 0 and 4, far heights 2 and 2, fx = 0.25 and fz
    // = 0.5, the rows give 1 and 2 and the result is baseHeight + 1.5.
    const float fx = (point->x - kCellSize * static_cast<float>(x)) / kCellSize;
    const float fz = (point->z - kCellSize * static_cast<float>(z)) / kCellSize;
    const float near = sampleHeight(x, z) * (1.0f - fx) + sampleHeight(x + 1, z) * fx;
    const float far = sampleHeight(x, z + 1) * (1.0f - fx) + sampleHeight(x + 1, z + 1) * fx;
    return baseHeight + near * (1.0f - fz) + far * fz;
}

bool CWater::getHeight(const CVector& point, float* height) const
{
    if (!gPortalSet.parameters.waterEnabled) {
        // The caller's height is left untouched in this case, so the return value has to be tested
        // first.
        return false;
    }
    // The pointer may be null when the caller only wants to know whether there is water. The
    // height is taken from gWater, not from this object.
    if (height != nullptr) {
        *height = gWater->getDynamicHeight(&point);
    }
    return true;
}

// Compares each patch with the one before it in its row and column, so each shared border is
// looked at once. The finer side gets the flag, since only it has extra vertices to drop. Levels
// must be set and edges zeroed beforehand; level 0 can never be flagged, as nothing is coarser.
void CWater::computeEdgeFlags(SPatchInfo* patches)
{
    for (int r = 0; r < kWindowPatches; ++r) {
        for (int c = 0; c < kWindowPatches; ++c) {
            SPatchInfo& here = patches[r * kWindowPatches + c];
            if (r > 0) {
                SPatchInfo& previous = patches[(r - 1) * kWindowPatches + c];
                if (previous.level > here.level) {
                    previous.edges |= kEdgeRowN;
                } else if (previous.level < here.level) {
                    here.edges |= kEdgeRow0;
                }
            }
            if (c > 0) {
                SPatchInfo& previous = patches[r * kWindowPatches + c - 1];
                if (previous.level > here.level) {
                    previous.edges |= kEdgeColumnN;
                } else if (previous.level < here.level) {
                    here.edges |= kEdgeColumn0;
                }
            }
        }
    }
}

void CWater::render(CDisplayList& list, CDisplayListScene* scene)
{
    // Leaves before any render state is touched. The method opens a render-to-texture pass of its
    // own further down, so it also keeps out of texture, cube map and shadow passes.
    if (!gRenderGlobalWater || !isLoaded() || CMini3D::renderToTextureFlag != 0 || CMini3D::inCubeMapRender != 0 ||
        CMini3D::inShadowCubeRender != 0 || CMini3D::inShadowMapRender != 0) {
        return;
    }
    CSaveFillMode saveFill;
    CSaveLightEnable saveLighting;
    CSaveFogEnable saveFog;
    CSaveBlendEnable saveBlending;
    CSaveSrcBlend saveSrcBlend;
    CSaveDestBlend saveDestBlend;
    CSaveARGB saveColour;
    CSaveMultiTextureBlend saveBlend;
    CMini3D::setDefaultMaterialStates();
    // Has to run before the patches are drawn, because they sample the texture it fills.
    setupFakeReflectionRenderTexture(list, scene);

    const CVector camera = cameraOf(scene);
    // These four members are read again by renderWaterWii, so they must be set before it is
    // called. Rounding to whole patches keeps the vertices at fixed world positions while the
    // camera moves.
    cameraCellX = cellOf(camera.x);
    cameraCellZ = cellOf(camera.z);
    windowOriginX = windowOriginOf(cameraCellX);
    windowOriginZ = windowOriginOf(cameraCellZ);
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    SPatchInfo* const patches = new (std::nothrow) SPatchInfo[kWindowPatches * kWindowPatches];
    if (patches == nullptr) {
        GTFO("Out of memory");
    }
    for (int r = 0; r < kWindowPatches; ++r) {
        for (int c = 0; c < kWindowPatches; ++c) {
            SPatchInfo& patch = patches[r * kWindowPatches + c];
            const float x0 = kPatchSize * static_cast<float>(windowOriginX + c);
            const float z0 = kPatchSize * static_cast<float>(windowOriginZ + r);
            // Combining the codes with AND leaves only bits shared by all four corners, so a patch
            // that straddles the view with corners out on different sides is kept. The corners are
            // tested at the base height, without waves.
            const u8 outcodes = CMini3D::returnCode(CVector(x0, baseHeight, z0)) &
                                CMini3D::returnCode(CVector(x0 + kPatchSize, baseHeight, z0)) &
                                CMini3D::returnCode(CVector(x0, baseHeight, z0 + kPatchSize)) &
                                CMini3D::returnCode(CVector(x0 + kPatchSize, baseHeight, z0 + kPatchSize));
            patch.edges = 0;
            patch.visible = outcodes == 0 ? 1 : 0;
            if (patch.visible == 0) {
                // Hidden patches take the finest level, so in computeEdgeFlags they are never the
                // coarser side and no visible patch is stitched because of them.
                patch.level = kLevels - 1;
                continue;
            }
            // The vertical distance counts too, so a camera high above the water gets coarser
            // patches even straight below.
            const float dx = x0 + 0.5f * kPatchSize - camera.x;
            const float dy = baseHeight - camera.y;
            const float dz = z0 + 0.5f * kPatchSize - camera.z;
            patch.level = levelForDistance(dx * dx + dy * dy + dz * dz);
        }
    }
    computeEdgeFlags(patches);
    renderWaterWii(patches);
    delete[] patches;
}

// Draws the visible window patches and then the still water around them. It needs the levels and
// edges from render, the window origin members, and an origin of zero, as the vertices are built
// in world coordinates.
void CWater::renderWaterWii(SPatchInfo* patches)
{
    CSavePolyType savePoly;
    CSaveARGB saveColour;
    CSaveCullMode saveCull;
    CSaveBlendEnable saveBlending;
    const CVector moon = gPortalSet.parameters.moonDirection;
    CMini3D::setLightVector(moon, 0);
    CMini3D::setLightColor(1.0f, 1.0f, 1.0f, 0);
    // Turns off the other lights, which may still hold colours from earlier drawing, so that only
    // light 0 from the moon direction shades the waves.
    for (int i = 1; i < CMini3D::kNumLights; ++i) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    }
    CMini3D::setAmbientLight(0.0f, 0.0f, 0.0f);
    CMini3D::setLightEnable(1);
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setOpacity(gPortalSet.parameters.waterOpacity);
    gPortalSet.applyFog();
    CMini3D::beginScene();
    {
        CSaveMultiTextureBlend saveBlend;
        CMini3D::selectRenderTexture(kReflectionTexture, 0);
        CMini3D::setTextureClamp(3, 0);
        CMini3D::setMultiTextureBlend(0x17);
        const u32 colour = waterColour();
        const CVector viewer = CMini3D::getViewPosition();
        const CVector camera = viewer;
        // The view frame's height carries the vertical zoom; the still water maps heights by half the
        // horizontal one, and so does the window, which a fixed 0.375 matched on a 4:3 view only.
        const float verticalScale = 0.5f * CMini3D::zoomX / CMini3D::zoomY;
        // One shared buffer is refilled from its start for each patch, so vertices do not survive
        // from one patch to the next.
        SVertexBasis* const vertices = static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer);
        CMini3D::loadMatrix();
        for (int r = 0; r < kWindowPatches; ++r) {
            for (int c = 0; c < kWindowPatches; ++c) {
                const SPatchInfo& patch = patches[r * kWindowPatches + c];
                const SWaterPatch& list = pat[patch.level][patch.edges];
                if (patch.visible == 0 || list.triangleCount == 0 || vertices == nullptr) {
                    continue;
                }
                s32 border = 0;
                border |= r == 0 ? kEdgeRow0 : 0;
                border |= r == kWindowPatches - 1 ? kEdgeRowN : 0;
                border |= c == 0 ? kEdgeColumn0 : 0;
                border |= c == kWindowPatches - 1 ? kEdgeColumnN : 0;
                const int n = 1 << patch.level;
                // Coarser patches read every step-th point of the same grid, so corners shared by
                // neighbours of different levels fall on the same samples.
                const int step = kCellsPerPatch / n;
                const int cellX0 = (windowOriginX + c) * kCellsPerPatch;
                const int cellZ0 = (windowOriginZ + r) * kCellsPerPatch;
                for (int row = 0; row <= n; ++row) {
                    for (int column = 0; column <= n; ++column) {
                        const int x = cellX0 + column * step;
                        const int z = cellZ0 + row * step;
                        const float h = baseHeight + sampleHeight(x, z);
                        const CVector position(kCellSize * static_cast<float>(x), h, kCellSize * static_cast<float>(z));
                        const float sx = static_cast<float>(x - cameraCellX);
                        const float sz = static_cast<float>(z - cameraCellZ);
                        // Squared distance from the camera in cells, scaled to reach 1 at 256
                        // cells. At 128 cells s is 0.25 and the slopes below keep 75% of their
                        // strength; past 256 the normal is simply up, so distant waves do not
                        // flicker into noise.
                        const float s = (sx * sx + sz * sz) / (256.0f * 256.0f);
                        CVector normal(0.0f, 1.0f, 0.0f);
                        if (s <= 1.0f) {
                            // The height differences across the neighbouring cells give the slope,
                            // and the fixed 5 upward sets how strongly it tilts the normal: a
                            // smaller value would make the waves look steeper.
                            normal = fastNormalized(
                                CVector((sampleHeight(x - 1, z) - sampleHeight(x + 1, z)) * (1.0f - s), 5.0f,
                                        (sampleHeight(x, z - 1) - sampleHeight(x, z + 1)) * (1.0f - s)));
                        }
                        const CVector toViewer = fastNormalized(viewer - position);
                        const float cosine = std::fabs(normal.dotProduct(toViewer));
                        CVector reflected = normal * (2.0f * cosine) - toViewer;
                        // A ray heading down or level would never meet the plane above and would
                        // divide by zero or a negative number below. The tiny positive value sends
                        // it far out instead.
                        if (reflected.y <= 0.0f) {
                            reflected.y = 0.00001f;
                        }
                        const float f = fresnel(cosine);
                        // The reflected share becomes the vertex alpha, so water seen at a shallow
                        // angle shows more reflection. Looking straight down, about 0.02 * 255
                        // truncates to 5.
                        const u32 alpha = static_cast<u32>(static_cast<s32>(255.0f * f)) << 24;
                        // Follows the reflected ray to a plane two units above the base height.
                        // From a vertex at base height with reflected.y = 0.5 this gives t = 4.
                        const float t = (baseHeight + 2.0f - h) / reflected.y;
                        const float px = position.x + reflected.x * t;
                        const float pz = position.z + reflected.z * t;
                        // A camera under the water maps as one as far above: the mapping's denominator
                        // passed through 0 two feet under, and ran out to any size near it.
                        const float k = -2.0f / (-std::fabs(baseHeight - camera.y) - 2.0f);
                        // Moves the hit point toward the camera by k = 2 / (distance + 2), where
                        // distance is the camera's height from the surface; 8 units gives 0.2.
                        // That is where the line from the hit point to the mirrored camera crosses
                        // the base height, so the lookup fits the mirrored view drawn into the
                        // texture.
                        const CVector q(px + (camera.x - px) * k, baseHeight, pz + (camera.z - pz) * k);
                        const CVector projected = throughView(q);
                        // Keeps points beside or behind the camera from dividing by zero or
                        // flipping sign. For an ordinary point, x = 50 at depth 100 maps to u =
                        // 0.75.
                        const float w = projected.z < 1.0f ? 1.0f : projected.z;
                        setLightVertex(vertices[row * (n + 1) + column], position, normal,
                                       0.5f + 0.5f * projected.x / w, 0.5f - verticalScale * projected.y / w,
                                       alpha | colour);
                    }
                }
                // Done after the mapping and alpha are computed, so only the vertex height
                // changes.
                flattenWindowBorder(vertices, n, border, baseHeight);
                CMini3D::polyList(vertices, (n + 1) * (n + 1), list.indices, list.triangleCount);
            }
        }
    }
    const CVector camera = CMini3D::getViewPosition();
    // Subtracting kStillWaterDepth cancels the height stored in the still vertices. The clamped
    // term then moves the sheet away from the camera by up to 20 units: a camera 50 above the base
    // gives -20.
    CVector still(kPatchSize * static_cast<float>(windowOriginX + kWindowPatches / 2),
                  baseHeight - kStillWaterDepth + clampTo(baseHeight - camera.y, -20.0f, 20.0f),
                  kPatchSize * static_cast<float>(windowOriginZ + kWindowPatches / 2));
    renderStillWater(&still);
}

void CWater::renderStillWater(CVector* position)
{
    CSaveARGB saveColour;
    CSaveMultiTextureBlend saveBlend;
    CSavePolyType savePoly;
    CSaveOrigin saveOrigin;
    CMini3D::setOrigin(*position);
    CMini3D::setARGB(0xFF000000u | waterColour());
    CMini3D::setMultiTextureBlend(0x17);
    const SViewFrame& frame = CMini3D::viewStack[0];
    // Builds a matrix for row vectors that takes a world point into the camera's frame, so the
    // reflection texture is projected onto the still water from the viewer.
    float worldToLight[16] = {};
    for (int axis = 0; axis < 3; ++axis) {
        // The first two columns both use the horizontal zoom, in line with the scale the window
        // applies to its vertical texture coordinate.
        worldToLight[axis * 4 + 0] = frame.projectionRotation[axis][0] * CMini3D::zoomX;
        worldToLight[axis * 4 + 1] = frame.projectionRotation[axis][1] * CMini3D::zoomX;
        worldToLight[axis * 4 + 2] = frame.projectionRotation[axis][2];
    }
    const CVector viewer = CMini3D::getViewPosition();
    for (int column = 0; column < 3; ++column) {
        // Negated dot products with the viewer's position make the viewer itself map to the
        // origin.
        worldToLight[12 + column] = -(viewer.x * worldToLight[column] + viewer.y * worldToLight[4 + column] +
                                      viewer.z * worldToLight[8 + column]);
    }
    worldToLight[15] = 1.0f;
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, 1.0f, 1024.0f);
    // No omni light: the last one set (a blob shadow's) would light the projected reflection.
    CMini3D::setOmniLight(CVector(0.0f, 0.0f, 0.0f), 0.0f, 0u);
    const float height = std::fabs(viewer.y - baseHeight);
    // One cosine serves the whole sheet, taken 640 units away horizontally. At a height of 480 it
    // is 480 / 800 = 0.6, and fresnel then gives an opacity of about 0.04. The constant distance
    // also keeps the root above zero when the viewer is at water level.
    const float cosine = height / mathSqrt(height * height + kStillCellSize * kStillCellSize);
    CMini3D::setOpacity(fresnel(cosine));
    CMini3D::selectRenderTexture(kReflectionTexture, 0);
    CMini3D::polyFlag = 0x4C0;
    CMini3D::loadMatrix();
    CMini3D::polyList(stillVertices, stillVertexCount, stillIndices, stillTriangleCount);
    CMini3D::polyFlag = 0xC0;
}

// Draws a square 2560 units wide that follows the viewer horizontally. Blending, culling and
// polyFlag are left as the caller set them. uvScale must not be zero; 20 gives 128 texture units
// across.
void CWater::renderPlane(unsigned int colour, float yOffset, float uvScale)
{
    CSaveARGB saveColour;
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::enableClipping();
    const CVector viewer = CMini3D::getViewPosition();
    const float y = baseHeight + yOffset;
    const float uvMax = 2.0f * kPlaneHalfSize / uvScale;
    // Wound to face up, the side a camera above the water sees.
    const float corners[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, uvMax}, {1, 1, uvMax, uvMax}, {1, -1, uvMax, 0}};
    SD3DLVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = viewer.x + corners[i][0] * kPlaneHalfSize;
        vertices[i].y = y;
        vertices[i].z = viewer.z + corners[i][1] * kPlaneHalfSize;
        vertices[i].unused = 0;
        vertices[i].color = colour;
        vertices[i].specular = 0;
        vertices[i].u = corners[i][2];
        vertices[i].v = corners[i][3];
    }
    static const u16 kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::setARGB(colour);
    CMini3D::loadMatrix();
    CMini3D::polyList(vertices, 4, kIndices, 2);
}

void CWater::renderOverSkyBox()
{
    if (!gRenderGlobalWater) {
        return;
    }
    CSaveARGB saveColour;
    CSavePolyType savePoly;
    CMini3D::selectWhiteTexture(0);
    CMini3D::setARGB(0xFFFFFFFFu);
    const CVector viewer = CMini3D::getViewPosition();
    // Half of this shifts the plane away from the viewer, by 10 units at most: from 12 above the
    // water it sits 6 below the base, from 12 under it 6 above.
    const float offset = clampTo(baseHeight - viewer.y, -20.0f, 20.0f);
    if (viewer.y > baseHeight) {
        CMini3D::polyFlag = 0;
        renderPlane(0xFF000000u | fogColour(), 0.5f * offset, 20.0f);
        return;
    }
    {
        CSaveBlendEnable saveBlending;
        CSaveDestBlend saveDestBlend;
        CSaveCullMode saveCull;
        CMini3D::blendFlag = 1;
        CMini3D::setDestBlend(1);
        CMini3D::polyFlag = 0x80;
        CMini3D::setCullMode(2);
        renderPlane(0xFF000000u, 0.5f * offset, 20.0f);
    }
    // Under the surface the fog closes the view like a wall.
    s32 colourParts[3];
    float begin;
    float d;
    float maximum;
    gPortalSet.getFog(&colourParts[0], &colourParts[1], &colourParts[2], &begin, &d, &maximum);
    // A fog distance within the far clip is used as it is. Beyond it, the wall is placed at the
    // far clip or at 1024, whichever is nearer: a far clip of 3000 gives 1024, one of 600 gives
    // 600.
    if (d > CMini3D::farClip) {
        d = CMini3D::farClip > 1024.0f ? 1024.0f : CMini3D::farClip;
    }
    const u32 colour = 0xFF000000u | fogColour();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    SD3DLVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        // The corners are in camera space and scale with d, so the quad covers the same part of
        // the view at any distance.
        vertices[i].x = corners[i][0] * d * CMini3D::invAspect1;
        vertices[i].y = corners[i][1] * d * CMini3D::invAspect2;
        vertices[i].z = d;
        vertices[i].unused = 0;
        vertices[i].color = colour;
        vertices[i].specular = 0;
        vertices[i].u = 0.0f;
        vertices[i].v = 0.0f;
    }
    static const u16 kIndices[6] = {3, 2, 1, 3, 1, 0};
    // The camera's own position and orientation serve as the instance transform, which keeps the
    // quad square in front of the view.
    CMatrix view;
    CMini3D::getViewOrientation(view);
    CMini3D::setOriginAndInstance(viewer, view);
    CMini3D::polyFlag = 0x40;
    CMini3D::setARGB(colour);
    CMini3D::loadMatrix();
    CMini3D::polyList(vertices, 4, kIndices, 2);
    CMini3D::instanceRestore();
    // Puts the origin back to zero by hand, since no saver for it is in scope here.
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::clear(2);
}

// Fills the reflection texture in two passes: a base of mirrored sky or plain grey, then smeared
// copies of the back buffer image over it. It replaces the view, window and cull mode on the way,
// so it runs before the window's own states are set.
void CWater::setupFakeReflectionRenderTexture(CDisplayList& /*list*/, CDisplayListScene* scene)
{
    if (gSpecialTextures.renderTextureCount <= kBackBufferCopyTexture) {
        return;
    }
    CSaveMini3DCamera saveCamera;
    CSavePolyType savePoly;
    float window[4];
    {
        CSaveWindow saveWindow;
        CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
        const CVector camera = cameraOf(scene);
        // The sky is mirrored only for a camera at or above the water. Below it, or with no
        // visible sky, the group is -1 and the texture starts as grey.
        const int group = camera.y >= baseHeight ? visibleSkyGroup() : -1;
        const SSpecialTextureDesc& target = gSpecialTextures.renderTextures[kReflectionTexture];
        const float width = static_cast<float>(target.width);
        const float height = static_cast<float>(target.height);
        CMini3D::endScene();
        CMini3D::beginRenderToTexture(kReflectionTexture, 0);
        CMini3D::setWindow(0.0f, 0.0f, width, height);
        CSaveARGB saveColour;
        if (group >= 0) {
            // Mirroring the view reverses the winding of triangles on screen, so the sky is drawn
            // with its own cull mode, replaced again right after.
            CMini3D::setCullMode(1);
            CVector position = camera;
            CMatrix orientation;
            CMini3D::getViewOrientation(orientation);
            setMirrorView(position, orientation, baseHeight);
            CMini3D::setARGB(0xFF000000u);
            CMini3D::clear(0x19);
            gSkyBox->draw(group);
            CMini3D::setCullMode(0);
        } else {
            CMini3D::setARGB(0xFF7F7F7Fu);
            CMini3D::clear(0x19);
        }
        CMini3D::endRenderToTexture();

        CMini3D::beginRenderToTexture(kReflectionTexture, 2);
        CHUDPoly poly;
        poly.x = 0.0f;
        poly.y = 0.0f;
        poly.width = width;
        poly.height = height;
        poly.renderTexture = kBackBufferCopyTexture;
        // The window is given in pixels and the copy covers the full screen, so dividing by the
        // screen size selects only this view's part of it.
        poly.u0 = window[0] / static_cast<float>(PIXX);
        poly.v0 = window[1] / static_cast<float>(PIXY);
        poly.u1 = window[2] / static_cast<float>(PIXX);
        poly.v1 = window[3] / static_cast<float>(PIXY);
        poly.color = 0x7F555555u;
        poly.draw(ePolyBlend_Alpha, eClampMode_UV);
        poly.color = 0xFF151515u;
        // Eight additive copies, each 7 units further along y than the last, smear the image over
        // 49 units. Their colours add up to 8 * 21 = 168 per channel, so changing the number of
        // passes changes the brightness as well as the blur.
        for (int i = 0; i < kReflectionBlurPasses; ++i) {
            poly.y = static_cast<float>(7 * i);
            poly.draw(ePolyBlend_Additive, eClampMode_UV);
        }
        CMini3D::endRenderToTexture();
    }
}

// Sets the current view to its reflection in the horizontal plane at the given height. The
// arguments themselves are not changed, and the old view is not saved here, so the caller has to
// do that.
void setMirrorView(CVector& position, CMatrix& orientation, float height)
{
    // A camera at 25 over water at 10 is mirrored to -5, as far below the surface as it was above.
    const CVector mirrored(position.x, 2.0f * height - position.y, position.z);
    CMatrix reflected = orientation;
    for (int column = 0; column < 3; ++column) {
        // Negating the row for world height flips each axis vertically. It also changes the
        // handedness of the view, which is why the caller has to change the cull mode.
        reflected.m[1][column] = -reflected.m[1][column];
    }
    CMini3D::setViewPosition(mirrored);
    CMini3D::setViewOrientation(reflected);
}
