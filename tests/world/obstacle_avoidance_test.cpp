// The obstacle-avoidance state: the cache ages by the frame and the grid resets to its empty form.
#include "world/obstacle_avoidance.h"

#include <gtest/gtest.h>

TEST(ObstacleAvoidance, CachedResultsExpireInTheFrameTheirTimeRunsOutAndResetEmptiesTheGrid)
{
    CObstacleAvoidance& avoidance = *gObstacleAvoidance;
    avoidance.reset();
    StaticHeap<CObstacleAvoidance::SCachedQueryResult, CObstacleAvoidance::kCacheSize>& cache =
        CObstacleAvoidance::collCache;
    const float lives[] = {0.5f, 0.25f, 1.0f};
    for (float life : lives) {
        cache.add()->timeToLive = life;
    }
    const auto count = [&cache]() {
        int n = 0;
        for (auto* entry = cache.getFirst(); entry != nullptr; entry = cache.getNext(entry)) {
            ++n;
        }
        return n;
    };
    // Exactly 0 left is gone in that frame; the others lose the frame's time.
    avoidance.process(0.25f);
    EXPECT_EQ(count(), 2);
    avoidance.process(0.25f);
    EXPECT_EQ(count(), 1);
    EXPECT_FLOAT_EQ(cache.getFirst()->timeToLive, 0.5f);

    CVoxelGrid& grid = CObstacleAvoidance::collInstances;
    grid.cells[3][2].second = 9;
    grid.usedCells = 4;
    grid.worldToGrid[0][1] = 2.0f;
    COABase::heapVoxels[5] = 0;
    COABase::numActors = 3;
    avoidance.reset();
    EXPECT_EQ(cache.getFirst(), nullptr);
    EXPECT_EQ(grid.cells[3][2].second, 0);
    EXPECT_EQ(grid.usedCells, 0);
    EXPECT_EQ(grid.lowest, 32767);
    EXPECT_EQ(grid.lastCell, -1);
    EXPECT_EQ(grid.worldToGrid[0][1], 0.0f);
    EXPECT_EQ(grid.gridToWorld[3][3], 1.0f);
    EXPECT_EQ(COABase::heapVoxels[5], 0xFF);
    EXPECT_EQ(COABase::numActors, 0);
    // Resetting an empty state keeps it at the reset values.
    avoidance.reset();
    EXPECT_EQ(cache.getFirst(), nullptr);
    EXPECT_EQ(grid.lowest, 32767);
}
