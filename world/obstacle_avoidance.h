// The shared state of obstacle avoidance for steering characters: a voxel grid of nearby collision
// instances, the voxel path and hops of the query in hand, the actors it involves, and a small cache
// of recent results that expire after their time to live. Nothing here fills the grid or the cache
// yet; the game base resets the state with its AI and ages the cache once a frame.
#pragma once

#include "foundation/containers/heap.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CActor;

// The query scratch state every avoidance query shares.
class COABase {
public:
    static constexpr int kHeapVoxelBytes = 2048;
    static constexpr int kPathVoxelBytes = 64;
    static constexpr int kPathHopBytes = 384;
    static constexpr int kHopIndexBytes = 64;
    static constexpr int kMaxActors = 32;

    static void* sActiveInstance;
    static void* sActiveOAQuery;
    // 0xFF marks an empty byte.
    static u8 heapVoxels[kHeapVoxelBytes];
    static u8 collPathVoxels[kPathVoxelBytes];
    static s16 numVoxelsInPath;
    static u8 collPathHops[kPathHopBytes];
    static u8 collHopIndexes[kHopIndexBytes];
    static s16 numHopsInPath;
    static CActor* collActors[kMaxActors];
    static s16 numActors;
};

// One entry of a voxel cell.
struct SVoxelEntry {
    s16 first;
    s16 second;
    s16 third;
    s16 fourth;
    float values[4];
};
static_assert(sizeof(SVoxelEntry) == 24, "a voxel entry is 24 bytes");

class CVoxelGrid {
public:
    static constexpr int kCells = 128;
    static constexpr int kEntriesPerCell = 8;

    CVoxelGrid() { reset(); }

    // Empty: identity matrices, the default origin, zeroed cells and scratch, idle query.
    void reset();

    float worldToGrid[4][4];
    float gridToWorld[4][4];
    CVector origin;
    SVoxelEntry cells[kCells][kEntriesPerCell];
    s16 usedCells;
    s16 lowest;
    s16 lastCell;
};
static_assert(sizeof(CVoxelGrid::cells) == 0x6000, "the cells fill 0x6000 bytes");

class CObstacleAvoidance {
public:
    static constexpr int kCacheSize = 32;

    // A recent query's answer; it expires when its time to live runs out.
    struct SCachedQueryResult {
        CVector start;
        CVector end;
        CVector steer;
        s32 flags = 0;
        float timeToLive = 0.0f;
    };

    CObstacleAvoidance();
    ~CObstacleAvoidance();

    // Ages every cached result by the frame time; one whose time reaches 0 or less goes at once.
    void process(float dt);
    // Empties the grid and the cache.
    void reset();

    static CVoxelGrid collInstances;
    static StaticHeap<SCachedQueryResult, kCacheSize> collCache;

private:
    CObstacleAvoidance(const CObstacleAvoidance&) = delete;
    CObstacleAvoidance& operator=(const CObstacleAvoidance&) = delete;
};

extern CObstacleAvoidance* gObstacleAvoidance;
// Far beyond any level on every axis.
extern const CVector vmax;
// Where a character's middle is, above its feet.
extern const CVector kAIDefCharacterCenter;
// Where a path's hops start from.
extern const CVector kFirstPathHop;
