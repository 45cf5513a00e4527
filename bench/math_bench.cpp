// Clipping a view-frustum-sized volume by portal planes, and the per-frame transform and
// quaternion work of actors and animation.
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/xform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A 90-degree frustum from the eye at the origin looking down +Z to a far plane at 1,000 ft.
void setToViewFrustum(CConvexPolyhedron* volume)
{
    const float far = 1000.0f;
    // The four far corners go row by row, not round the edge, and the eye comes last. A half width
    // equal to the depth makes the 90 degrees across; the 0.75 leaves about 74 degrees up and
    // down.
    const CVector points[5] = {CVector(-far, -far * 0.75f, far), CVector(far, -far * 0.75f, far),
                               CVector(-far, far * 0.75f, far), CVector(far, far * 0.75f, far), CVector(0, 0, 0)};
    volume->setToPyramidFrustum(points);
}

// Planes that all cut the frustum: tangent to a sphere inside it, facing every way.
void makeCuttingPlanes(int count, std::vector<CVector>* normals, std::vector<float>* distances)
{
    // From here the side planes are about 354 ft away, the top and bottom 300 and the far plane
    // 500, so a sphere of radius 250 fits inside the frustum. Moving the centre or growing the
    // radius can break that.
    const CVector centre(0, 0, 500);
    const float goldenAngle = 2.3999632f;
    for (int i = 0; i < count; ++i) {
        // Heights are the middles of count equal bands, so y never reaches 1 or -1 and r stays
        // above zero. With 6 planes y runs from 0.833 down to -0.833 in steps of 0.333, while the
        // golden angle, in radians, turns each normal away from the one before.
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float r = sqrtf(1.0f - y * y);
        const float a = goldenAngle * static_cast<float>(i);
        const CVector n(r * cosf(a), y, r * sinf(a));
        normals->push_back(n);
        // The plane touches the sphere at centre + 250 n. A normal along +Z, for example, would
        // give 500 + 250 = 750.
        distances->push_back(n.dotProduct(centre) + 250.0f);
    }
}

void clipFrustum(benchmark::State& state, int planes)
{
    std::vector<CVector> normals;
    std::vector<float> distances;
    makeCuttingPlanes(planes, &normals, &distances);
    CConvexPolyhedron volume;
    for (auto _ : state) {
        // The clip works on the volume itself, so each pass needs a whole frustum again; otherwise
        // later passes would clip what the first one left. The time reported therefore includes
        // this rebuild.
        setToViewFrustum(&volume);
        const bool left = volume.intersectHalfSpaces(planes, normals.data(), distances.data());
        benchmark::DoNotOptimize(left);
    }
    state.counters["faces"] = volume.countFaces();
}

void BM_ClipFrustumBy6Planes(benchmark::State& state)
{
    clipFrustum(state, 6);
}
BENCHMARK(BM_ClipFrustumBy6Planes);

void BM_ClipFrustumBy32Planes(benchmark::State& state)
{
    clipFrustum(state, 32);
}
BENCHMARK(BM_ClipFrustumBy32Planes);

void BM_XFormCompose(benchmark::State& state)
{
    CXForm parent;
    parent.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
    CXForm child;
    child.setupLocalToParent(CVector(-4, 0.5f, 7), CEulerAngles(-0.2f, 0.1f, 0.9f));
    for (auto _ : state) {
        // Passing the inputs through DoNotOptimize makes the compiler treat them as changed, so it
        // cannot work out the product once and move it out of the loop.
        benchmark::DoNotOptimize(parent);
        benchmark::DoNotOptimize(child);
        CXForm world = child * parent;
        benchmark::DoNotOptimize(world);
    }
}
BENCHMARK(BM_XFormCompose);

void BM_XFormSetupAndInverse(benchmark::State& state)
{
    CVector position(1, 2, 3);
    CEulerAngles angles(0.3f, 1.2f, -0.4f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(angles);
        CXForm x;
        x.setupLocalToParent(position, angles);
        // Only the inverse is handed to DoNotOptimize, but it depends on x, so the set-up from the
        // angles stays in the timing too.
        CXForm back = inverse(x);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_XFormSetupAndInverse);

void BM_Slerp(benchmark::State& state)
{
    // The angles become quaternions before the loop, so the timing covers the slerp alone.
    CQuat a = euler2quat_L2P(CEulerAngles(0.3f, 1.2f, -0.4f));
    CQuat b = euler2quat_L2P(CEulerAngles(-0.8f, 2.5f, 0.6f));
    float t = 0.37f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(t);
        CQuat q = slerp(a, b, t);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_Slerp);

void BM_XFormTween(benchmark::State& state)
{
    CXForm a;
    a.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.3f, 1.2f, -0.4f));
    CXForm b;
    b.setupLocalToParent(CVector(-4, 0.5f, 7), CEulerAngles(-0.2f, 0.1f, 0.9f));
    float t = 0.37f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        CXForm blended = xformTween(a, b, t);
        benchmark::DoNotOptimize(blended);
    }
}
BENCHMARK(BM_XFormTween);

}  // namespace
