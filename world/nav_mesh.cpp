/*
 * Loads a navigation mesh of polygons grouped into named parts, and lets scripts switch parts on
 * and off or change the terrain they offer. loadBinary reads and checks the stream, then derives
 * boxes, normals and plane constants, then puts the parts into their starting state. A later part
 * change is queued and the packed polygon list is rebuilt at once; recalculateClearances measures
 * the shared edges near the queued parts again. Polygons point at each other and the queue points
 * into the parts table, so both are only good while the tables stand. Scripts reach the one mesh,
 * gNavMesh, through the proxies at the end.
 */
#include "world/nav_mesh.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/set_file_reading.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

CNavMesh* gNavMesh = nullptr;
// The largest finite float in each coordinate, which no real position has, marks a component slot
// as unoccupied.
const CVector kUnusedSlot(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
const CMatrix& kFlatOrient = kMatrixIdentity;
SNavMeshDisplayOptions meshDisplayOptions = {0x8000FF00u, 0xFFFFFFFFu, 0xFFFF0000u};
StaticHeap<SNavPoly*, 1> polyCache;

// A C++ bool may be a single byte, so the struct has to space its fields out to these offsets; the
// build stops if a change to it breaks the layout scripts use.
static_assert(offsetof(STerrainTypeInfo, land) == 0 && offsetof(STerrainTypeInfo, air) == 4 &&
                  offsetof(STerrainTypeInfo, sea) == 8,
              "scripts read the three bools at 0, 4 and 8");

namespace {

constexpr float kEmptyBoxLimit = 1e37f;
// The spacing of the samples along an edge whose clearance is measured.
constexpr float kSampleSpacing = 0.5f;
// Limits the samples on one edge however long it is. At the spacing above the cap is reached at a
// length of 2048; beyond that the samples lie further apart.
constexpr int kMaxSpans = 4096;
// How far above and below a polygon a point still counts as on it, when terminal edges are sought.
constexpr float kTerminalEdgeHeight = 4.0f;
// The script's address of gNavMesh.
u32 sNavMeshAddress = 0;

// Every wanted bit has to be present: mask 5 includes 1, 4 and 5, but not 6.
bool includes(s32 mask, s32 wanted)
{
    return (mask & wanted) == wanted;
}

// The table has at least one element, so null means that memory ran out and never that count was
// 0. The zeroing is bytewise over the constructed elements, so T has to be a type for which
// all-zero bytes are a valid value.
template <typename T>
T* allocZeroed(s32 count)
{
    T* const table = new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1)];
    if (table != nullptr) {
        memset(static_cast<void*>(table), 0, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
    }
    return table;
}

// Stops at the first failed read and leaves the values already read in place; the callers give up
// the load then.
bool readIntList(CInStream& in, s32* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &values[i])) {
            return false;
        }
    }
    return true;
}

bool readVectorValue(CInStream& in, CVector& v)
{
    return readBinary(in, &v);
}

// memcpy allows any byte alignment of the target. The cursor is taken by reference, so consecutive
// calls write one after the other.
void putWord(u8*& out, u32 word)
{
    memcpy(out, &word, 4);
    out += 4;
}

void putFloat(u8*& out, float value)
{
    memcpy(out, &value, 4);
    out += 4;
}

void putVector(u8*& out, const CVector& v)
{
    putFloat(out, v.x);
    putFloat(out, v.y);
    putFloat(out, v.z);
}

}  // namespace

CNavMesh::CNavMesh()
    : vertexCount(0),
      vertices(nullptr),
      polygonCount(0),
      polygons(nullptr),
      componentCount(0),
      components(nullptr),
      partCount(0),
      parts(nullptr),
      edgeCount(0),
      edges(nullptr),
      dirty(false),
      changedPartCount(0),
      changedParts(),
      searchHeap(nullptr),
      fastSearchList(nullptr),
      fastSearchListSize(0)
{
}

CNavMesh::~CNavMesh()
{
    freeMemory();
}

// May be called again: an existing mesh is kept. sNavMeshAddress has to follow every change of
// gNavMesh, because scripts find the mesh through it; it is 0 when the allocation fails.
bool CNavMesh::InitSDM()
{
    if (gNavMesh == nullptr) {
        gNavMesh = new (std::nothrow) CNavMesh;
    }
    sNavMeshAddress = gNavMesh != nullptr ? toAddress32(gNavMesh) : 0;
    return gNavMesh != nullptr;
}

void CNavMesh::ClearSDM()
{
    delete gNavMesh;
    gNavMesh = nullptr;
    sNavMeshAddress = 0;
}

// Drops the data but keeps the object, so the address scripts hold stays good. changedParts points
// into the parts table that was just freed, so its count has to go back to 0 as well.
void CNavMesh::empty()
{
    if (gNavMesh != nullptr) {
        gNavMesh->freeMemory();
        gNavMesh->dirty = false;
        gNavMesh->changedPartCount = 0;
    }
}

// Leaves dirty and changedPartCount alone; a caller that goes on using the mesh has to clear them.
// Pointers and counts are cleared together, so a second call deletes nothing and loops over the
// tables do not run.
void CNavMesh::freeMemory()
{
    delete[] vertices;
    delete[] polygons;
    delete[] components;
    delete[] parts;
    delete[] edges;
    delete[] searchHeap;
    delete[] fastSearchList;
    vertices = nullptr;
    polygons = nullptr;
    components = nullptr;
    parts = nullptr;
    edges = nullptr;
    searchHeap = nullptr;
    fastSearchList = nullptr;
    fastSearchListSize = 0;
    vertexCount = polygonCount = componentCount = partCount = edgeCount = 0;
}

bool CNavMesh::initializeMemory(s32 vertexCountWanted, s32 polygonCountWanted, s32 componentCountWanted)
{
    freeMemory();
    vertices = allocZeroed<CVector>(vertexCountWanted);
    polygons = allocZeroed<SNavPoly>(polygonCountWanted);
    components = allocZeroed<SNavComponent>(componentCountWanted);
    searchHeap = allocZeroed<s32>(polygonCountWanted + 1);
    // All or nothing: the counts are set only once the four tables exist, so a failure leaves an
    // empty mesh and not counts without tables behind them.
    if (vertices == nullptr || polygons == nullptr || components == nullptr || searchHeap == nullptr) {
        freeMemory();
        return false;
    }
    vertexCount = vertexCountWanted;
    polygonCount = polygonCountWanted;
    componentCount = componentCountWanted;
    for (int i = 0; i < componentCount; ++i) {
        components[i].first = kUnusedSlot;
        components[i].second = kUnusedSlot;
    }
    return true;
}

// The five counts are those of vertices, polygons, components, parts and edges. They are read
// before anything is freed, so a stream that ends among them leaves the old mesh in place; a later
// failure leaves an empty one.
bool CNavMesh::loadBinary(CInStream& in, String& error)
{
    s32 counts[5];
    for (s32& count : counts) {
        if (!readBinary(in, &count)) {
            error = "The file ends in the navigation block.";
            return false;
        }
    }
    freeMemory();
    dirty = false;
    changedPartCount = 0;
    // No vertices and no polygons is a valid empty mesh: the load succeeds, the other three counts
    // are not looked at and nothing more is read.
    if (counts[0] == 0 && counts[1] == 0) {
        return true;
    }
    // Checked before the counts are used as table sizes.
    for (s32 count : counts) {
        if (count < 0 || count > kMaxCount) {
            error.printf("Navigation counts %d, %d, %d, %d, %d are not valid.", counts[0], counts[1], counts[2],
                         counts[3], counts[4]);
            return false;
        }
    }
    if (!loadBody(in, error, counts)) {
        freeMemory();
        return false;
    }
    calculateRuntimePolyData();
    // The zeroed table leaves the parts disabled, with a temporary mask of 3 from loadBody; this
    // turns them on and gives them the terrain mask from the file.
    reset();
    return true;
}

bool CNavMesh::loadBody(CInStream& in, String& error, const s32 counts[5])
{
    if (!initializeMemory(counts[0], counts[1], counts[2])) {
        error = "Out of memory for the navigation mesh.";
        return false;
    }
    parts = allocZeroed<SNavPartInfo>(counts[3]);
    edges = allocZeroed<SNavEdge>(counts[4]);
    if (parts == nullptr || edges == nullptr) {
        error = "Out of memory for the navigation mesh.";
        return false;
    }
    // Both counts have to be set before the polygons are read, since each polygon's part and edge
    // indices are checked against them.
    partCount = counts[3];
    edgeCount = counts[4];
    for (int i = 0; i < vertexCount; ++i) {
        if (!readVectorValue(in, vertices[i])) {
            error = "The file ends in the navigation vertices.";
            return false;
        }
    }
    for (int i = 0; i < polygonCount; ++i) {
        SNavPoly& poly = polygons[i];
        s32 n = 0;
        if (!readBinary(in, &poly.value) || !readVectorValue(in, poly.centre) || !readBinary(in, &poly.lowerHeight) ||
            !readBinary(in, &poly.upperHeight) || !readVectorValue(in, poly.lowerPlaneNormal) ||
            !readVectorValue(in, poly.upperPlaneNormal) || !readBinary(in, &n)) {
            error.printf("The file ends in navigation polygon %d.", i);
            return false;
        }
        // Has to come before the lists are read, because they go into arrays of fixed size.
        if (n < 1 || n > SNavPoly::kMaxVertices) {
            error.printf("Navigation polygon %d has %d vertices, 1 to %d.", i, n, SNavPoly::kMaxVertices);
            return false;
        }
        poly.vertexCount = n;
        s32 neighbours[SNavPoly::kMaxVertices];
        if (!readIntList(in, poly.vertices, n) || !readIntList(in, neighbours, n) || !readIntList(in, poly.edges, n) ||
            !readBinary(in, &poly.part)) {
            error.printf("The file ends in navigation polygon %d.", i);
            return false;
        }
        // The first vertex is repeated after the last, so edge k runs from vertex k to k + 1
        // without wrapping round: a polygon of 4 vertices stores 5 indices. Each edge loop in the
        // mesh relies on this.
        poly.vertices[n] = poly.vertices[0];
        for (int k = 0; k < n; ++k) {
            if (poly.vertices[k] < 0 || poly.vertices[k] >= vertexCount) {
                error.printf("Navigation polygon %d names vertex %d of %d.", i, poly.vertices[k], vertexCount);
                return false;
            }
            // -1 stands for no neighbour. An index may name a polygon that is still to be read:
            // the table already has its full size, so the address taken below will not move.
            if (neighbours[k] < -1 || neighbours[k] >= polygonCount) {
                error.printf("Navigation polygon %d names neighbour %d of %d.", i, neighbours[k], polygonCount);
                return false;
            }
            if (poly.edges[k] < 0 || poly.edges[k] >= edgeCount) {
                error.printf("Navigation polygon %d names edge %d of %d.", i, poly.edges[k], edgeCount);
                return false;
            }
            poly.neighbours[k] = neighbours[k] >= 0 ? &polygons[neighbours[k]] : nullptr;
        }
        if (poly.part < 0 || poly.part >= partCount) {
            error.printf("Navigation polygon %d names part %d of %d.", i, poly.part, partCount);
            return false;
        }
    }
    for (int i = 0; i < partCount; ++i) {
        SNavPartInfo& part = parts[i];
        part.terrainMask = 3;
        part.value = 1.0f;
        if (!readBinary(in, &part.nameHash) || !readBinary(in, &part.fileTerrainMask) || !readBinary(in, &part.value) ||
            !readBinary(in, &part.linkCount)) {
            error.printf("The file ends in navigation part %d.", i);
            return false;
        }
        if (part.linkCount < 0 || part.linkCount > SNavPartInfo::kMaxLinks) {
            error.printf("Navigation part %d has %d links, at most %d.", i, part.linkCount, SNavPartInfo::kMaxLinks);
            return false;
        }
        for (int k = 0; k < part.linkCount; ++k) {
            if (!readIntList(in, part.links[k], 4)) {
                error.printf("The file ends in navigation part %d.", i);
                return false;
            }
        }
    }
    for (int i = 0; i < edgeCount; ++i) {
        SNavEdge& edge = edges[i];
        for (float& clearance : edge.fileClearances) {
            if (!readBinary(in, &clearance)) {
                error = "The file ends in the navigation edges.";
                return false;
            }
        }
        // Only this working copy is overwritten by recalculateClearances; fileClearances keeps
        // what the file said.
        memcpy(edge.clearances, edge.fileClearances, sizeof edge.clearances);
    }
    return true;
}

void CNavMesh::calculateRuntimePolyData()
{
    // The boxes start inside out, so the first polygon sets both corners. A part without polygons
    // keeps such a box, which overlaps nothing even after recalculateClearances grows it.
    for (int i = 0; i < partCount; ++i) {
        parts[i].box = CBoundingBox3D(CVector(kEmptyBoxLimit, kEmptyBoxLimit, kEmptyBoxLimit),
                                      CVector(-kEmptyBoxLimit, -kEmptyBoxLimit, -kEmptyBoxLimit));
    }
    for (int i = 0; i < polygonCount; ++i) {
        SNavPoly& poly = polygons[i];
        const CVector& first = vertices[poly.vertices[0]];
        poly.minX = poly.maxX = first.x;
        poly.minY = poly.maxY = first.y;
        poly.minZ = poly.maxZ = first.z;
        CVector normal = kZeroVector;
        for (int k = 0; k < poly.vertexCount; ++k) {
            const CVector& a = vertices[poly.vertices[k]];
            const CVector& b = vertices[poly.vertices[k + 1]];
            poly.minX = fminf(poly.minX, a.x);
            poly.maxX = fmaxf(poly.maxX, a.x);
            poly.minY = fminf(poly.minY, a.y);
            poly.maxY = fmaxf(poly.maxY, a.y);
            poly.minZ = fminf(poly.minZ, a.z);
            poly.maxZ = fmaxf(poly.maxZ, a.z);
            // Newell's method: exact for planar polygons, a fair average for slightly bent ones.
            normal.x += (a.y - b.y) * (a.z + b.z);
            normal.y += (a.z - b.z) * (a.x + b.x);
            normal.z += (a.x - b.x) * (a.y + b.y);
        }
        // The summed vector is twice as long as the polygon's area: the unit square (0, 0), (0,
        // 1), (1, 1), (1, 0) in x and z at one height gives y = 2. A polygon without area gets a
        // zero normal instead of a division by 0.
        const float length = normal.length();
        poly.normal = length > 0.0f ? normal * (1.0f / length) : kZeroVector;
        CBoundingBox3D& box = parts[poly.part].box;
        box.min = CVector(fminf(box.min.x, poly.minX), fminf(box.min.y, poly.minY), fminf(box.min.z, poly.minZ));
        box.max = CVector(fmaxf(box.max.x, poly.maxX), fmaxf(box.max.y, poly.maxY), fmaxf(box.max.z, poly.maxZ));
        // Each constant is the plane's normal dotted with a point on it, here the centre moved to
        // the lower or upper height. A point lies on the plane when its own dot product with the
        // normal gives the same number.
        poly.lowerPlaneConstant = CVector(poly.centre.x, poly.lowerHeight, poly.centre.z).dotProduct(poly.lowerPlaneNormal);
        poly.upperPlaneConstant = CVector(poly.centre.x, poly.upperHeight, poly.centre.z).dotProduct(poly.upperPlaneNormal);
    }
}

void CNavMesh::reset()
{
    for (int i = 0; i < componentCount; ++i) {
        components[i].first = kUnusedSlot;
        components[i].second = kUnusedSlot;
    }
    for (int i = 0; i < partCount; ++i) {
        SNavPartInfo& part = parts[i];
        part.enabled = true;
        part.terrainMask = part.fileTerrainMask;
        for (int k = 0; k < part.linkCount; ++k) {
            // The working copy leaves out the link's first number, so workingLinks[k][0] is
            // links[k][1]. links itself is not changed, which lets reset be repeated.
            for (int w = 0; w < 3; ++w) {
                part.workingLinks[k][w] = part.links[k][w + 1];
            }
        }
    }
}

// A part is known only by the hash of its name, without regard to case. If two parts had the same
// hash, the one stored first would be found.
SNavPartInfo* CNavMesh::findPart(const char* name)
{
    const s32 hash = static_cast<s32>(computeStringHashIgnoreCase(name, 0));
    for (int i = 0; i < partCount; ++i) {
        if (parts[i].nameHash == hash) {
            return &parts[i];
        }
    }
    return nullptr;
}

void CNavMesh::partChanged(SNavPartInfo& part)
{
    dirty = true;
    if (changedPartCount == kMaxChangedParts) {
        recalculateClearances();
    }
    changedParts[changedPartCount++] = &part;
    // Each packed record carries its part's enabled flag and terrain mask, so a change to either
    // makes the list stale. It is built anew from all polygons, which makes a part change cost
    // time in proportion to the whole mesh.
    delete[] fastSearchList;
    fastSearchList = nullptr;
    fastSearchList = buildFastSearchPolyList(nullptr, &fastSearchListSize);
}

void CNavMesh::enablePartByName(const char* name, bool enable)
{
    SNavPartInfo* const part = findPart(name);
    // An unknown name or an unchanged state ends here, which spares the queue entry and the
    // rebuilt list.
    if (part == nullptr || part->enabled == enable) {
        return;
    }
    part->enabled = enable;
    partChanged(*part);
}

// An unknown name reads as disabled, so a script cannot tell it from a part that is switched off.
bool CNavMesh::getPartEnabledByName(const char* name)
{
    const SNavPartInfo* const part = findPart(name);
    return part != nullptr && part->enabled;
}

void CNavMesh::setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info)
{
    SNavPartInfo* const part = findPart(name);
    if (part == nullptr || info == nullptr) {
        return;
    }
    // Land is bit 1, air 2 and sea 4, so land and sea together give 5. With all three false the
    // mask is 0, and the part then fails every query that wants some terrain.
    const s32 mask = (info->land ? 1 : 0) | (info->air ? 2 : 0) | (info->sea ? 4 : 0);
    if (part->terrainMask == mask) {
        return;
    }
    part->terrainMask = mask;
    partChanged(*part);
}

// A change reaches beyond the part itself: an edge up to kClearanceRange away may have had its
// nearest terminal edge there, or may gain one. The boxes are therefore grown by that range before
// polygons are tested against them.
void CNavMesh::recalculateClearances()
{
    CBoundingBox3D near[kMaxChangedParts];
    const CVector grow(kClearanceRange, kClearanceRange, kClearanceRange);
    for (int i = 0; i < changedPartCount; ++i) {
        near[i] = CBoundingBox3D(changedParts[i]->box.min - grow, changedParts[i]->box.max + grow);
    }
    for (int i = 0; i < polygonCount; ++i) {
        const SNavPoly& poly = polygons[i];
        bool close = false;
        for (int c = 0; c < changedPartCount && !close; ++c) {
            close = poly.minX <= near[c].max.x && poly.maxX >= near[c].min.x && poly.minY <= near[c].max.y &&
                    poly.maxY >= near[c].min.y && poly.minZ <= near[c].max.z && poly.maxZ >= near[c].min.z;
        }
        // An edge lies inside its polygon's box, so a polygon clear of the grown boxes has no edge
        // within reach of a change.
        if (!close) {
            continue;
        }
        for (int k = 0; k < poly.vertexCount; ++k) {
            const SNavPoly* const neighbour = poly.neighbours[k];
            // Each shared edge once: from the polygon stored first.
            if (neighbour == nullptr || neighbour < &poly) {
                continue;
            }
            calculateEdgeClearance(poly, *neighbour, vertices[poly.vertices[k]], vertices[poly.vertices[k + 1]],
                                   edges[poly.edges[k]]);
        }
    }
    changedPartCount = 0;
    dirty = false;
}

// Stores one clearance for each terrain mask m: the largest distance, over the samples along the
// edge, to the nearest terminal edge, so the roomiest place on the edge counts. One sample with no
// terminal edge in reach makes the edge open and gives it the full kClearanceRange. A mask that
// either polygon does not offer in full gets 0.
void CNavMesh::calculateEdgeClearance(const SNavPoly& poly, const SNavPoly& neighbour, const CVector& start,
                                      const CVector& end, SNavEdge& edge)
{
    const s32 maskHere = parts[poly.part].terrainMask;
    const s32 maskThere = parts[neighbour.part].terrainMask;
    const CVector along = end - start;
    // A file's edge can be any length: the samples stop at a number no real edge needs.
    const float spanCount = ceilf(along.length() / kSampleSpacing);
    // The comparison with 0 is false for a NaN too, so broken coordinates end at the cap instead
    // of in an undefined conversion to int.
    const int spans = spanCount >= 0.0f && spanCount < kMaxSpans ? static_cast<int>(spanCount) : kMaxSpans;
    // An odd number of samples puts one on the middle of the edge. A length of 1.2 gives 3 spans,
    // rounded up to 4, so 5 samples at t = 0, 0.25, 0.5, 0.75 and 1. An edge of no length gets one
    // sample, at its start.
    const int samples = spans + (spans & 1) + 1;
    for (s32 m = 1; m <= SNavEdge::kMasks; ++m) {
        float clearance = 0.0f;
        if (includes(maskHere, m) && includes(maskThere, m)) {
            float widestSq = 0.0f;
            bool open = false;
            for (int j = 0; j < samples && !open; ++j) {
                STerminalEdgeQuery query;
                const float t = samples > 1 ? static_cast<float>(j) / static_cast<float>(samples - 1) : 0.0f;
                query.point = start + along * t;
                query.maxDistance = kClearanceRange;
                query.terrainMask = m;
                if (!findClosestTerminalEdge(&query)) {
                    open = true;
                } else if (query.results[0].distanceSq > widestSq) {
                    widestSq = query.results[0].distanceSq;
                }
            }
            clearance = open ? kClearanceRange : sqrtf(widestSq);
        }
        // Mask 0 wants no terrain and is not stored, so mask m sits at m - 1.
        edge.clearances[m - 1] = clearance;
    }
}

// An edge is terminal when it has no neighbour, or when the neighbour's part is disabled or lacks
// a wanted terrain bit. Every polygon is tried, and distance is measured in x and z only. Between
// equal distances the first one found stays. At most one result is added; when nothing is in reach
// the results are empty and the return is false.
bool CNavMesh::findClosestTerminalEdge(STerminalEdgeQuery* query)
{
    query->results.empty();
    const CVector& p = query->point;
    const float reach = query->maxDistance;
    const float reachSq = reach * reach;
    STerminalEdge best = {};
    bool found = false;
    for (int i = 0; i < polygonCount; ++i) {
        const SNavPoly& poly = polygons[i];
        // Sideways the box is grown by the reach, but in height only by the fixed allowance, so
        // the edges of a floor well above or below the point are not taken for obstacles.
        if (p.x < poly.minX - reach || p.x > poly.maxX + reach || p.z < poly.minZ - reach || p.z > poly.maxZ + reach ||
            p.y < poly.minY - kTerminalEdgeHeight || p.y > poly.maxY + kTerminalEdgeHeight) {
            continue;
        }
        const SNavPartInfo& part = parts[poly.part];
        // A closed polygon offers no edges of its own. Its border with an open polygon is still
        // found, from the open side.
        if (!part.enabled || !includes(part.terrainMask, query->terrainMask)) {
            continue;
        }
        for (int k = 0; k < poly.vertexCount; ++k) {
            const SNavPoly* const neighbour = poly.neighbours[k];
            if (neighbour != nullptr) {
                const SNavPartInfo& beyond = parts[neighbour->part];
                if (beyond.enabled && includes(beyond.terrainMask, query->terrainMask)) {
                    continue;
                }
            }
            const CVector& a = vertices[poly.vertices[k]];
            const CVector& b = vertices[poly.vertices[k + 1]];
            const float dx = b.x - a.x;
            const float dz = b.z - a.z;
            const float lengthSq = dx * dx + dz * dz;
            CVector nearest;
            // Seen from above the edge is almost a point, and t would divide by nearly 0, so the
            // middle is used.
            if (lengthSq < 1e-5f) {
                nearest = (a + b) * 0.5f;
            } else {
                float t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / lengthSq;
                // Clamped to the edge: a point past b gives t above 1 and takes b itself. t comes
                // from x and z alone, but nearest also gets the edge's height at that place.
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                nearest = a + (b - a) * t;
            }
            const float distanceSq = (p.x - nearest.x) * (p.x - nearest.x) + (p.z - nearest.z) * (p.z - nearest.z);
            if (distanceSq > reachSq || (found && best.distanceSq <= distanceSq)) {
                continue;
            }
            best = {a, b, nearest, distanceSq};
            found = true;
        }
    }
    if (found) {
        query->results.add(best);
    }
    return found;
}

// Lists the indices of the polygons whose boxes overlap or touch the given one, or of all polygons
// when box is null, in stored order. The array has room for every polygon whatever the count turns
// out to be, and the caller has to delete[] it.
s32* CNavMesh::buildPolyList(const CBoundingBox3D* box, s32* count) const
{
    s32* const list = new (std::nothrow) s32[static_cast<size_t>(polygonCount > 0 ? polygonCount : 1)];
    if (list == nullptr) {
        GTFO("CNavMesh::buildPolyList - Out of memory");
    }
    *count = 0;
    for (int i = 0; i < polygonCount; ++i) {
        const SNavPoly& poly = polygons[i];
        if (box == nullptr || (poly.minX <= box->max.x && poly.maxX >= box->min.x && poly.minY <= box->max.y &&
                               poly.maxY >= box->min.y && poly.minZ <= box->max.z && poly.maxZ >= box->min.z)) {
            list[(*count)++] = i;
        }
    }
    return list;
}

// Packs the chosen polygons into one block, which the caller owns; a mesh without polygons gives
// null and size 0. The size is summed before writing, so fastSearchRecordBytes has to match the
// loop below exactly: 17 words make 68 bytes, then n + 1 vertices take 12 each, so a triangle
// needs 116 bytes and a quad 128.
u8* CNavMesh::buildFastSearchPolyList(const CBoundingBox3D* box, s32* size)
{
    if (size != nullptr) {
        *size = 0;
    }
    if (polygonCount == 0) {
        return nullptr;
    }
    s32 listed = 0;
    s32* const indices = buildPolyList(box, &listed);
    s32 bytes = 0;
    for (int i = 0; i < listed; ++i) {
        bytes += fastSearchRecordBytes(polygons[indices[i]].vertexCount);
    }
    u8* const list = new (std::nothrow) u8[static_cast<size_t>(bytes > 0 ? bytes : 1)];
    if (list == nullptr) {
        GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
    }
    u8* out = list;
    for (int i = 0; i < listed; ++i) {
        const SNavPoly& poly = polygons[indices[i]];
        const SNavPartInfo& part = parts[poly.part];
        // These two are copies of the part's state at this moment; they do not follow later
        // changes, which is why partChanged builds the list again.
        putWord(out, part.enabled ? 1u : 0u);
        putWord(out, static_cast<u32>(part.terrainMask));
        putWord(out, static_cast<u32>(poly.value));
        putVector(out, poly.normal);
        putVector(out, poly.centre);
        putFloat(out, poly.minX);
        putFloat(out, poly.maxX);
        putFloat(out, poly.minZ);
        putFloat(out, poly.maxZ);
        putFloat(out, poly.lowerHeight);
        putFloat(out, poly.upperHeight);
        putWord(out, static_cast<u32>(indices[i]));
        putWord(out, static_cast<u32>(poly.vertexCount));
        // The closing vertex is written too, so a reader can walk the edges in pairs without going
        // back to the first.
        for (int k = 0; k <= poly.vertexCount; ++k) {
            putVector(out, vertices[poly.vertices[k]]);
        }
    }
    delete[] indices;
    if (size != nullptr) {
        *size = bytes;
    }
    return list;
}

namespace {

void CNavMesh_enablePart_proxy(void* frame)
{
    // A void function has its object at offset 0 and its arguments after it, 4 bytes apart.
    CNavMesh* const mesh = frameObjectOrException<CNavMesh>(frame, 0, "CNavMesh::enablePartByName - called on NULL object");
    if (mesh != nullptr) {
        mesh->enablePartByName(frameText(frame, 4), frameBool(frame, 8));
    }
}

void CNavMesh_isPartEnabled_proxy(void* frame)
{
    // The return value takes offset 0 here, which moves the object to 4 and the name to 8.
    CNavMesh* const mesh =
        frameObjectOrException<CNavMesh>(frame, 4, "CNavMesh::getPartEnabledByName - called on NULL object");
    if (mesh != nullptr) {
        setFrameBool(frame, 0, mesh->getPartEnabledByName(frameText(frame, 8)));
    }
}

void CNavMesh_setPartTerrainType_proxy(void* frame)
{
    CNavMesh* const mesh =
        frameObjectOrException<CNavMesh>(frame, 0, "CNavMesh::setPartTerrainTypeByName - called on NULL object");
    if (mesh != nullptr) {
        // A null info is passed on as it is; setPartTerrainTypeByName then changes nothing.
        mesh->setPartTerrainTypeByName(frameText(frame, 4), frameObject<STerrainTypeInfo>(frame, 8));
    }
}

void STerrainTypeInfo_constructor_proxy(void* frame)
{
    STerrainTypeInfo* const info = frameNewObject<STerrainTypeInfo>(frame, 0);
    if (info != nullptr) {
        // All three bools start false, so a script sets only the terrains it wants. The padding
        // between them is cleared as well.
        memset(info, 0, sizeof *info);
    }
}

void STerrainTypeInfo_destructor_proxy(void* /*frame*/) {}

}  // namespace

bool CNavMesh::isLiveObject(const CNavMesh* mesh)
{
    // Compares addresses without following the pointer, so a pointer to a deleted mesh can be
    // tested too.
    return mesh == gNavMesh;
}

void CNavMesh::initClass()
{
    TalvoVirtualMachine::exportClass("CNavMesh", nullptr, -1);
    char error[256];
    error[0] = '\0';
    // Scripts are given the place of sNavMeshAddress, not its present value, so the mesh can be
    // made or deleted after this registration.
    TalvoVirtualMachine::exportGlobalVariable("@CNavMesh gNavMesh", &sNavMeshAddress, nullptr, error);
    // The script names drop the ByName of the methods behind them. The offsets in the proxies
    // depend on these signatures, so the two have to change together.
    TalvoVirtualMachine::exportNativeFunction("CNavMesh", "void enablePart(String partName, bool enable)",
                                              CNavMesh_enablePart_proxy);
    TalvoVirtualMachine::exportNativeFunction("CNavMesh", "bool isPartEnabled(String partName)",
                                              CNavMesh_isPartEnabled_proxy);
    TalvoVirtualMachine::exportNativeFunction("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)",
                                              CNavMesh_setPartTerrainType_proxy);
}

void STerrainTypeInfo::initClass()
{
    // Registered with its real size, and with a constructor, because scripts make instances of
    // this type themselves.
    TalvoVirtualMachine::exportClass("STerrainTypeInfo", nullptr, sizeof(STerrainTypeInfo));
    TalvoVirtualMachine::exportNativeFunction("STerrainTypeInfo", "void constructor()", STerrainTypeInfo_constructor_proxy);
    TalvoVirtualMachine::exportNativeFunction("STerrainTypeInfo", "void destructor()", STerrainTypeInfo_destructor_proxy);
    TalvoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool land", offsetof(STerrainTypeInfo, land));
    TalvoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool air", offsetof(STerrainTypeInfo, air));
    TalvoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool sea", offsetof(STerrainTypeInfo, sea));
}
