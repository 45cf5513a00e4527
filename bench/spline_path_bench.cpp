// Camera paths of 64 keys winding round a room: bEval at times spread over the path, and
// findClosestTimeToPoint for points near the path against a search of every segment with no box
// pruning and no nearest-key start.
#include "entity/camera_path_actor.h"
#include "foundation/math/spline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kKeys = 64;

// A rising spiral of three turns, 20 feet across, with keys one second apart.
void buildRoomSweep(CCameraPathActor& path)
{
    path.setKeyCount(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        CSplinePath::SSplineKey* const key = path.getKey(i);
        const float angle = static_cast<float>(i) * 0.3f;
        key->Position = CVector(10.0f * cosf(angle), 2.0f + 0.1f * static_cast<float>(i), 10.0f * sinf(angle));
        key->Orient = CEulerAngles(0.1f, angle, 0.0f);
        key->duration = 1.0f;
    }
    path.setupPath();
}

// Points a little off the path, deterministic.
std::vector<CVector> queryPoints(const CCameraPathActor& path, int count)
{
    std::vector<CVector> points;
    const float total = path.getTotalTime();
    for (int i = 0; i < count; ++i) {
        const float t = total * (static_cast<float>(i) + 0.37f) / static_cast<float>(count);
        points.push_back(path.getWPosForTime(t) + CVector(0.3f * sinf(t), 0.2f, 0.3f * cosf(t)));
    }
    return points;
}

void BM_SplinePathEval(benchmark::State& state)
{
    CCameraPathActor path;
    buildRoomSweep(path);
    const float total = path.getTotalTime();
    CCameraPathActor::CameraPathSKey key;
    float t = 0.0f;
    for (auto _ : state) {
        path.CSplinePath::bEval(t, &key, nullptr);
        benchmark::DoNotOptimize(key.Position);
        t += 0.173f;
        if (t > total) {
            t -= total;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplinePathEval);

// Runs the search on points near the path, one point per iteration.
template <typename Search>
void runClosestTime(benchmark::State& state, const CCameraPathActor& path, Search search)
{
    const std::vector<CVector> points = queryPoints(path, 256);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(search(points[next]));
        next = (next + 1) % points.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SplinePathClosestTime(benchmark::State& state)
{
    CCameraPathActor path;
    buildRoomSweep(path);
    runClosestTime(state, path,
                   [&path](const CVector& point) { return path.findClosestTimeToPoint(point, nullptr, nullptr); });
}
BENCHMARK(BM_SplinePathClosestTime);

// The reference: every segment searched on its own, as if no segment could be ruled out.
void BM_SplinePathClosestTimeEverySegment(benchmark::State& state)
{
    CCameraPathActor path;
    buildRoomSweep(path);
    std::vector<C3DCubicSpline> cubics(kKeys - 1);
    std::vector<CVector> bezier(4 * (kKeys - 1));
    for (int i = 0; i < kKeys - 1; ++i) {
        path.getSegmentCubic(i, &cubics[i], &bezier[4 * i]);
    }
    runClosestTime(state, path, [&](const CVector& point) {
        const CVector local = path.dirMat.transformTransposed(point - path.pos);
        float nearest = 1.0e30f;
        float bestTime = 0.0f;
        for (int i = 0; i < kKeys - 1; ++i) {
            float best = 1.0e30f;
            const float s = cubics[i].findClosestTimeOnSegment(local, best, bezier[4 * i], bezier[4 * i + 1],
                                                               bezier[4 * i + 2], bezier[4 * i + 3], 0.0f, 1.0f);
            if (s >= 0.0f && best < nearest) {
                nearest = best;
                bestTime = path.getTimeForKey(static_cast<float>(i) + s);
            }
        }
        return bestTime;
    });
}
BENCHMARK(BM_SplinePathClosestTimeEverySegment);

}  // namespace
