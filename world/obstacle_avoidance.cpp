/*
 * Owns the scratch buffers and result cache behind obstacle avoidance, and clears or ages them.
 * All of it is static, so every CObstacleAvoidance works on the same data and a reset through one
 * empties it for all. Resetting the voxel grid also wipes the COABase fields, so the active query,
 * path, hops and actors go with the cells.
 */
#include "world/obstacle_avoidance.h"

#include <cstring>

void* COABase::sActiveInstance = nullptr;
void* COABase::sActiveOAQuery = nullptr;
u8 COABase::heapVoxels[kHeapVoxelBytes];
u8 COABase::collPathVoxels[kPathVoxelBytes];
s16 COABase::numVoxelsInPath = 0;
u8 COABase::collPathHops[kPathHopBytes];
u8 COABase::collHopIndexes[kHopIndexBytes];
s16 COABase::numHopsInPath = 0;
CActor* COABase::collActors[kMaxActors];
s16 COABase::numActors = 0;

CVoxelGrid CObstacleAvoidance::collInstances;
StaticHeap<CObstacleAvoidance::SCachedQueryResult, CObstacleAvoidance::kCacheSize> CObstacleAvoidance::collCache;

namespace {

// Defined after the grid and the cache, so it is destroyed before them; its destructor still
// resets both.
CObstacleAvoidance sObstacleAvoidance;

void identity(float m[4][4])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = i == j ? 1.0f : 0.0f;
        }
    }
}

}  // namespace

CObstacleAvoidance* gObstacleAvoidance = &sObstacleAvoidance;
const CVector vmax(2147483648.0f, 2147483648.0f, 2147483648.0f);
const CVector kAIDefCharacterCenter(0.0f, 3.0f, 0.0f);
const CVector kFirstPathHop(0.0f, 0.0f, 0.0f);

void CVoxelGrid::reset()
{
    COABase::sActiveInstance = nullptr;
    COABase::sActiveOAQuery = nullptr;
    identity(worldToGrid);
    identity(gridToWorld);
    origin = kZeroVector;
    memset(cells, 0, sizeof cells);
    usedCells = 0;
    // The largest s16, so no value stored here later can be greater.
    lowest = 32767;
    lastCell = -1;
    memset(COABase::heapVoxels, 0xFF, sizeof COABase::heapVoxels);
    memset(COABase::collPathVoxels, 0, sizeof COABase::collPathVoxels);
    COABase::numVoxelsInPath = 0;
    memset(COABase::collPathHops, 0, sizeof COABase::collPathHops);
    memset(COABase::collHopIndexes, 0, sizeof COABase::collHopIndexes);
    COABase::numHopsInPath = 0;
    memset(COABase::collActors, 0, sizeof COABase::collActors);
    COABase::numActors = 0;
}

CObstacleAvoidance::CObstacleAvoidance() {}

CObstacleAvoidance::~CObstacleAvoidance()
{
    if (gObstacleAvoidance == this) {
        gObstacleAvoidance = nullptr;
    }
    reset();
}

void CObstacleAvoidance::process(float dt)
{
    SCachedQueryResult* entry = collCache.getFirst();
    while (entry != nullptr) {
        entry->timeToLive -= dt;
        // The walk continues from what remove returns, because a removed entry can no longer be
        // asked for its successor. With 0.05 left and steps of 0.02, an entry goes on the third
        // call.
        entry = entry->timeToLive <= 0.0f ? collCache.remove(entry) : Heap<SCachedQueryResult>::getNext(entry);
    }
}

void CObstacleAvoidance::reset()
{
    collInstances.reset();
    collCache.empty();
}
