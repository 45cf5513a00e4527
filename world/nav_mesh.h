// The navigation mesh: the level's walkable surface as convex polygons in named parts. Each part has
// a terrain mask (land 1, air 2, sea 4) and can be switched by name; each edge between two polygons
// keeps a clearance per mask, the free width the crossing offers, recomputed near parts that change.
// One instance, gNavMesh, filled from the set file's navigation block and emptied with the set.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/containers/heap.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CInStream;
class String;

// The script's form of a terrain mask.
struct STerrainTypeInfo {
    bool land;
    u8 padLand[3];
    bool air;
    u8 padAir[3];
    bool sea;
    u8 padSea[3];

    static void initClass();
};
static_assert(sizeof(STerrainTypeInfo) == 12, "scripts allocate 12 bytes");

struct SNavPoly {
    static constexpr int kMaxVertices = 12;

    s32 vertexCount;
    // The loop closed: the first index repeated after the last.
    s32 vertices[kMaxVertices + 1];
    // Null where the edge borders nothing.
    SNavPoly* neighbours[kMaxVertices];
    s32 edges[kMaxVertices];
    s32 value;
    CVector centre;
    float minX, maxX, minZ, maxZ, minY, maxY;
    // Zero for a degenerate polygon.
    CVector normal;
    float lowerHeight;
    float upperHeight;
    CVector lowerPlaneNormal;
    CVector upperPlaneNormal;
    float lowerPlaneConstant;
    float upperPlaneConstant;
    s32 part;
};

struct SNavComponent {
    CVector first;
    CVector second;
};

struct SNavPartInfo {
    static constexpr int kMaxLinks = 4;

    s32 nameHash;
    bool enabled;
    CBoundingBox3D box;
    s32 fileTerrainMask;
    s32 terrainMask;
    float value;
    s32 linkCount;
    s32 links[kMaxLinks][4];
    // The last three words of each link, restored by reset.
    s32 workingLinks[kMaxLinks][3];
};

struct SNavEdge {
    static constexpr int kMasks = 7;

    float fileClearances[kMasks];
    // Indexed by mask - 1.
    float clearances[kMasks];
};

struct STerminalEdge {
    CVector start;
    CVector end;
    CVector nearest;
    float distanceSq;
};

struct STerminalEdgeQuery {
    CVector point;
    float maxDistance;
    s32 terrainMask;
    // At most one entry after a query: the nearest.
    Array<STerminalEdge> results;
};

class CNavMesh {
public:
    static constexpr s32 kVersion = 62;
    static constexpr int kMaxChangedParts = 16;
    // How far around a changed part clearances are measured again, and the most a clearance can be.
    static constexpr float kClearanceRange = 10.0f;
    // Limits of this reader: the format has none.
    static constexpr s32 kMaxCount = 1 << 20;

    CNavMesh();
    ~CNavMesh();

    // Creates gNavMesh; false when out of memory.
    static bool InitSDM();
    static void ClearSDM();
    // Frees gNavMesh's mesh and forgets its changes.
    static void empty();
    static void initClass();
    // Scripts reach the one mesh, gNavMesh.
    static bool isLiveObject(const CNavMesh* mesh);

    // Reads the block after its version; false with the reason for a block that is short or whose
    // counts or indices do not fit, the mesh then empty.
    bool loadBinary(CInStream& in, String& error);
    bool initializeMemory(s32 vertexCount, s32 polygonCount, s32 componentCount);
    void freeMemory();
    // Components unused, every part enabled with its file mask and links.
    void reset();
    // Polygon boxes, normals and plane constants, and the parts' boxes.
    void calculateRuntimePolyData();

    // The first part with the name's hash, or null.
    SNavPartInfo* findPart(const char* name);
    void enablePartByName(const char* name, bool enable);
    // False for an unknown name.
    bool getPartEnabledByName(const char* name);
    void setPartTerrainTypeByName(const char* name, const STerrainTypeInfo* info);
    void recalculateClearances();
    void calculateEdgeClearance(const SNavPoly& poly, const SNavPoly& neighbour, const CVector& start,
                                const CVector& end, SNavEdge& edge);
    bool findClosestTerminalEdge(STerminalEdgeQuery* query);
    // The packed search copy of the polygons overlapping the box (all with no box); null without
    // polygons.
    u8* buildFastSearchPolyList(const CBoundingBox3D* box, s32* size);
    static int fastSearchRecordBytes(int vertexCount) { return 80 + 12 * vertexCount; }

    s32 vertexCount;
    CVector* vertices;
    s32 polygonCount;
    SNavPoly* polygons;
    s32 componentCount;
    SNavComponent* components;
    s32 partCount;
    SNavPartInfo* parts;
    s32 edgeCount;
    SNavEdge* edges;
    bool dirty;
    s32 changedPartCount;
    SNavPartInfo* changedParts[kMaxChangedParts];
    s32* searchHeap;
    u8* fastSearchList;
    s32 fastSearchListSize;

private:
    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;

    // A part's value changed: noted, and the search list rebuilt.
    void partChanged(SNavPartInfo& part);
    bool loadBody(CInStream& in, String& error, const s32 counts[5]);
    // The indices of the polygons overlapping the box (all with no box), in order, in a new array the
    // caller frees; their count in count.
    s32* buildPolyList(const CBoundingBox3D* box, s32* count) const;
};

// The colours of the mesh's debug drawing: walkable polygons, their edges, and edges too narrow to
// cross.
struct SNavMeshDisplayOptions {
    u32 polygonColor;
    u32 edgeColor;
    u32 blockedEdgeColor;
};

extern CNavMesh* gNavMesh;
extern const CVector kUnusedSlot;
// The orientation of a level floor: no turn, up along +y.
extern const CMatrix& kFlatOrient;
extern SNavMeshDisplayOptions meshDisplayOptions;
// Room for the one polygon a search keeps at hand.
extern StaticHeap<SNavPoly*, 1> polyCache;
