// The collision query's own cost: a single-hit query built, used and destroyed (it must not touch
// the heaps), and bounding a moving box mesh, which every box sweep does per accepted time. Then the
// narrow-phase helpers every sweep runs per triangle, over a fixed ring of random inputs, and the
// separating-axis tests on near-touching pairs: pairs whose face normals do not separate them, so
// the tests reach the edge axes. Last, the box reject every walk runs per node, by primitive type,
// over a ring of boxes around the primitive, of which it can touch from a sixth to a half.
#include "collision/collide_clip.h"
#include "collision/collide_distance.h"
#include "collision/collide_sat.h"
#include "collision/collision_info.h"
#include "foundation/math/matrix.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"

#include <benchmark/benchmark.h>

namespace {

// Measures the small steps that a collision query is made of, from building a query to rejecting a
// box. The triangle, axis and reject benchmarks read shared tables of 1024 inputs, each filled
// once from its own seed when first asked for, which happens before the timed loop. The loops then
// step an index round the table and hand each result to DoNotOptimize, so the compiler cannot drop
// the call. The heap count below is the sum over both arenas and is used by the single-hit
// benchmark alone.
size_t heapBlocks()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

void BM_QueryOneHit(benchmark::State& state)
{
    const size_t before = heapBlocks();
    for (auto _ : state) {
        // Declared inside the loop so that construction and destruction are timed with the hit.
        CCollisionInfo query;
        SCollisionResult* hit = query.nextResult();
        // Writing to the hit makes the pass use the storage that nextResult hands out.
        hit->point = CVector(1.0f, 2.0f, 3.0f);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["heap_blocks_kept"] = static_cast<double>(heapBlocks() - before);
}
BENCHMARK(BM_QueryOneHit);

void BM_MovingMeshBounds(benchmark::State& state)
{
    SCollisionCollideMesh mesh;
    mesh.constructor();
    mesh.kind = SCollisionCollideMesh::kKindMoving;
    const SCollisionCollideMesh::SMeshSetup setup(CBoundingBox3D(CVector(-1, -2, -3), CVector(1, 2, 3)));
    // The triangle count comes from the setup, and the mesh is sized for it before initStart fills
    // it in.
    mesh.resize(setup.numTris, false);
    mesh.initStart(setup, xformIdentity);
    mesh.displacement = CVector(3.0f, -1.0f, 0.5f);
    CBoundingBox3D box;
    for (auto _ : state) {
        mesh.calcBoundingBox(box, 0.75f);
        benchmark::DoNotOptimize(box);
    }
    // Ends the use of the mesh explicitly, pairing with the constructor call above.
    mesh.reset();
}
BENCHMARK(BM_MovingMeshBounds);

// Must stay a power of two: the loops wrap with & (kInputs - 1), so 1023 + 1 gives 0. The mask
// also avoids a division in the timed code.
constexpr int kInputs = 1024;

// The fixed inputs' stream: a linear congruential generator from a seed.
class CBenchRandom {
public:
    explicit CBenchRandom(u32 seed) : mState(seed) {}

    float uniform(float lo, float hi)
    {
        // The 32-bit state wraps on overflow. Dropping the low 8 bits, the weakest of such a
        // generator, leaves 24 that a float holds exactly, and dividing by 2 to the 24th scales
        // them to below 1.
        mState = mState * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(mState >> 8) / 16777216.0f;
    }
    CVector vector(float lo, float hi) { return CVector(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }

private:
    u32 mState;
};

// Random triangles, points and directions for the distance and clipping helpers. The same index is
// used across the arrays.
struct SNarrowInputs {
    SNarrowInputs()
    {
        CBenchRandom random(12345u);
        for (int i = 0; i < kInputs; ++i) {
            tris[i].set(random.vector(-2, 2), random.vector(-2, 2), random.vector(-2, 2));
            // Has to follow set, because the edges derive from the vertices just stored.
            tris[i].computeEdges();
            points[i] = random.vector(-3, 3);
            dirs[i] = random.vector(-3, 3);
        }
    }

    SEdgeTri tris[kInputs];
    CVector points[kInputs];
    CVector dirs[kInputs];
};

const SNarrowInputs& narrowInputs()
{
    // A function static is built on the first call and then shared, so the benchmarks see equal
    // inputs and the large table stays off the stack.
    static const SNarrowInputs inputs;
    return inputs;
}

void BM_Dt2TRPT(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    for (auto _ : state) {
        // The address of x is passed as an array of three floats, which relies on x, y and z lying
        // next to each other in CVector.
        benchmark::DoNotOptimize(dt2TRPT(in.tris[i], &in.points[i].x, &s, &t));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2TRPT);

void BM_Dt2TRSG(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    float tau;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dt2TRSG(in.tris[i], &in.points[i].x, &in.dirs[i].x, &s, &t, &tau));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2TRSG);

void BM_Dt2SGSG(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    float s;
    float t;
    for (auto _ : state) {
        // Pairs each segment with the one seven places on, so a segment never meets itself. The
        // mask wraps this as well: 1020 + 7 gives 3.
        const int j = (i + 7) & (kInputs - 1);
        benchmark::DoNotOptimize(dt2SGSG(&in.points[i].x, &in.dirs[i].x, &in.points[j].x, &in.dirs[j].x, &s, &t));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dt2SGSG);

void BM_ClipTriFourPoints(benchmark::State& state)
{
    const SNarrowInputs& in = narrowInputs();
    int i = 0;
    SCollidePointList list;
    for (auto _ : state) {
        const SEdgeTri& tri = in.tris[i];
        const CVector centre = (tri.vertex(0) + tri.vertex(1) + tri.vertex(2)) * (1.0f / 3.0f);
        // The four points form a parallelogram about the centroid, added in order round its
        // border. Measured along two sides from their common vertex, the centroid is at 1/3, 1/3
        // and the corners are at -0.267 or 0.933, so all four lie outside the triangle and the
        // clip has real work to do.
        const CVector a = tri.getEdge(0) * 0.6f;
        const CVector b = tri.getEdge(1) * 0.6f;
        // The list is reused, so it is emptied before the four points go in; this filling is part
        // of the time measured.
        list.count = 0;
        list.add(centre - a - b, tri.normal());
        list.add(centre + a - b, tri.normal());
        list.add(centre + a + b, tri.normal());
        list.add(centre - a + b, tri.normal());
        clipTri(list, tri);
        benchmark::DoNotOptimize(list.count);
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipTriFourPoints);

// Builds index-matched cases for the separating-axis tests: triangle pairs, and a moving box and a
// cylinder placed against the second triangle of each pair.
struct SSatInputs {
    SSatInputs()
    {
        CBenchRandom random(777u);
        auto overlapsOn = [](const SCollisionTri& a, const SCollisionTri& b, const CVector& axis) {
            float minA;
            float maxA;
            float minB;
            float maxB;
            projectTri(a, axis.x, axis.y, axis.z, minA, maxA);
            projectTri(b, axis.x, axis.y, axis.z, minB, maxB);
            // The comparison is strict, so intervals that only touch count as separated.
            return minA < maxB && minB < maxA;
        };
        int count = 0;
        while (count < kInputs) {
            SEdgeTri a;
            SEdgeTri b;
            a.set(random.vector(-1, 1), random.vector(-1, 1), random.vector(-1, 1));
            b.set(random.vector(-1, 1), random.vector(-1, 1), random.vector(-1, 1));
            a.computeEdges();
            b.computeEdges();
            // A pair separated by either face normal would let a test stop early, so it is thrown
            // away and drawn again. The count moves on only for accepted pairs, and the loop runs
            // until the table is full.
            if (!overlapsOn(a, b, a.normal()) || !overlapsOn(a, b, b.normal())) {
                continue;
            }
            triA[count] = a;
            triB[count] = b;
            motion[count] = random.vector(-0.5f, 0.5f);
            SBaseBox& box = boxes[count];
            CVector x = random.vector(-1, 1);
            x.normalize();
            // Crossing x with a random vector gives a direction at right angles to it. Once that
            // is normalised, the third axis comes out unit length by itself.
            CVector y = x.crossProduct(random.vector(-1, 1));
            y.normalize();
            box.axes[0] = {x, random.uniform(0.2f, 0.6f)};
            box.axes[1] = {y, random.uniform(0.2f, 0.6f)};
            box.axes[2] = {x.crossProduct(y), random.uniform(0.2f, 0.6f)};
            const CVector centroid = (b.vertex(0) + b.vertex(1) + b.vertex(2)) * (1.0f / 3.0f);
            // Taking the normal as unit length, a box with half sizes up to 0.6 reaches at most
            // 0.6 * 1.732 = 1.04 from its centre, so at a distance of 1.2 it starts clear of the
            // triangle's plane.
            box.centre = centroid + b.normal() * 1.2f;
            // The random part changes the speed along the normal by at most 0.52, so in unit time
            // the centre moves at least 1.48 towards the plane and crosses it.
            boxMotion[count] = b.normal() * -2.0f + random.vector(-0.3f, 0.3f);
            SCollisionCylinder& cyl = cylinders[count];
            CVector axis = random.vector(-1, 1);
            axis.normalize();
            cyl.axisDir = axis;
            cyl.halfLength = random.uniform(0.3f, 0.8f);
            // The axis vector spans the full length: a halfLength of 0.5 gives an axis of length
            // 1.
            cyl.axis = axis * (2.0f * cyl.halfLength);
            cyl.radius = random.uniform(0.2f, 0.5f);
            cyl.radiusSq = cyl.radius * cyl.radius;
            // The origin is one end of the cylinder, hence the step back by half the axis. Its
            // middle lies half a radius from the centroid along the normal, so the cylinder
            // reaches through the triangle.
            cyl.origin = centroid + b.normal() * (cyl.radius * 0.5f) - cyl.axis * 0.5f;
            CVector side = axis.crossProduct(CVector(0.3f, 0.9f, 0.1f));
            side.normalize();
            // The two side directions complete a right-angled frame about the axis.
            cyl.sideX = side;
            cyl.sideY = axis.crossProduct(side);
            spaceTris[count].set(b.vertex(0), b.vertex(1), b.vertex(2));
            // The edge planes derive from the vertices, so they are computed after set.
            spaceTris[count].computeEdgePlanes();
            ++count;
        }
    }

    SEdgeTri triA[kInputs];
    SEdgeTri triB[kInputs];
    CVector motion[kInputs];
    SBaseBox boxes[kInputs];
    CVector boxMotion[kInputs];
    SCollisionCylinder cylinders[kInputs];
    SSpaceTri spaceTris[kInputs];
};

const SSatInputs& satInputs()
{
    static const SSatInputs inputs;
    return inputs;
}

void BM_TestTriTriBoolean(benchmark::State& state)
{
    const SSatInputs& in = satInputs();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(testTriTri(in.triA[i], in.triB[i]));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestTriTriBoolean);

void BM_TestTriTriMoving(benchmark::State& state)
{
    const SSatInputs& in = satInputs();
    int i = 0;
    float tFirst;
    float tLast;
    for (auto _ : state) {
        // The motion is for the second argument list's pair at the same index, with 1.0 as the
        // time limit; the two times are written through the last pointers.
        benchmark::DoNotOptimize(testTriTri(in.triA[i], in.triB[i], &in.motion[i].x, 1.0f, &tFirst, &tLast));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestTriTriMoving);

void BM_IntersectTriBox(benchmark::State& state)
{
    const SSatInputs& in = satInputs();
    int i = 0;
    SCollidePointList out;
    float tFirst;
    float tLast;
    for (auto _ : state) {
        // Uses triB, since the box was placed and aimed at that triangle rather than at triA.
        benchmark::DoNotOptimize(
            intersectTriBox(in.triB[i], in.boxes[i], &in.boxMotion[i].x, 1.0f, out, &tFirst, &tLast));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntersectTriBox);

void BM_FindAxisTriCyl(benchmark::State& state)
{
    const SSatInputs& in = satInputs();
    int i = 0;
    SAxisResult result;
    for (auto _ : state) {
        // The cylinder goes with spaceTris, which hold the same vertices as triB together with
        // their edge planes.
        benchmark::DoNotOptimize(findAxisTriCyl(result, in.spaceTris[i], in.cylinders[i]));
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindAxisTriCyl);

struct SRejectBoxes {
    SRejectBoxes()
    {
        CBenchRandom random(4242u);
        for (int i = 0; i < kInputs; ++i) {
            const CVector centre(random.uniform(-3, 3), random.uniform(-3, 3), random.uniform(-3, 3));
            const CVector half(random.uniform(0.2f, 2.0f), random.uniform(0.2f, 2.0f), random.uniform(0.2f, 2.0f));
            // Half sizes are at least 0.2, so the minimum corner is below the maximum on each
            // axis. The boxes reach at most 5 from the origin.
            boxes[i] = CBoundingBox3D(centre - half, centre + half);
        }
    }

    CBoundingBox3D boxes[kInputs];
};

const SRejectBoxes& rejectBoxes()
{
    static const SRejectBoxes boxes;
    return boxes;
}

// The query of the type near the origin, moving (where it moves) about 4 ft.
void setupRejectQuery(CCollisionInfo& query, int type)
{
    // The identity as three rows of four floats, the fourth in each row being 0.
    static const float kRotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    static const float kPosition[3] = {0.5f, 0.0f, -0.5f};
    // Full side lengths, equal to the extent of the local box below (-0.5 to 0.5 gives 1), so the
    // kernel box and the oriented box cover the same space.
    static const float kLengths[3] = {1.0f, 2.0f, 1.5f};
    const CVector centre(0.5f, 0.0f, -0.5f);
    const CVector move(3.0f, -2.0f, 1.5f);
    const CBoundingBox3D local(CVector(-0.5f, -1.0f, -0.75f), CVector(0.5f, 1.0f, 0.75f));
    switch (type) {
    case kPrimRay:
        query.setupRay(centre, centre + move);
        break;
    case kPrimSphere:
        query.setupSphere(centre, 1.0f);
        break;
    case kPrimMovingSphere:
        query.setupMovingSphere(centre, 1.0f, move);
        break;
    case kPrimParticle:
        query.setupParticle(centre, CVector(4.0f, 6.0f, 2.0f), CVector(0.0f, -32.0f, 0.0f), 1.0f);
        break;
    case kPrimGatherTris:
        query.setupSphere(centre, 1.0f);
        // Set after setupSphere, so that this type replaces the sphere's while its geometry stays.
        query.setPrimitiveType(kPrimGatherTris);
        break;
    case kPrimOrientedBox:
        query.setupOrientedBox(local, centre, kMatrixIdentity);
        break;
    case kPrimMovingOrientedBox:
        query.setupOrientedBox(local, centre, kMatrixIdentity, move);
        break;
    case kPrimKernelBox:
        query.setupBoxODE(kPosition, kRotation, kLengths);
        break;
    case kPrimKernelSphere:
        query.setupSphereODE(kPosition, 1.0f);
        break;
    case kPrimKernelCapsule:
        query.setupCapsuleODE(kPosition, kRotation, 2.0f, 0.5f);
        break;
    // Takes the kernel cylinder and also any type without a case of its own, so a type added to
    // the registration needs a case here or it will time a cylinder.
    default:
        query.setupCylinderODE(kPosition, kRotation, 2.0f, 0.5f);
        break;
    }
}

void BM_TrivialRejectBox(benchmark::State& state)
{
    const SRejectBoxes& in = rejectBoxes();
    CCollisionInfo query;
    // The query is set up once, so the loop times the reject test alone and not the setup.
    setupRejectQuery(query, static_cast<int>(state.range(0)));
    int i = 0;
    int rejected = 0;
    for (auto _ : state) {
        const bool reject = query.trivialRejectBox(in.boxes[i]);
        benchmark::DoNotOptimize(reject);
        // The share is reported with the time because the cost can depend on how often the test
        // rejects.
        rejected += reject ? 1 : 0;
        i = (i + 1) & (kInputs - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rejected_share"] = static_cast<double>(rejected) / static_cast<double>(state.iterations());
}
// Each Arg makes a separate run, and the value reaches setupRejectQuery through state.range(0).
BENCHMARK(BM_TrivialRejectBox)
    ->ArgName("type")
    ->Arg(kPrimRay)
    ->Arg(kPrimSphere)
    ->Arg(kPrimMovingSphere)
    ->Arg(kPrimParticle)
    ->Arg(kPrimGatherTris)
    ->Arg(kPrimOrientedBox)
    ->Arg(kPrimMovingOrientedBox)
    ->Arg(kPrimKernelBox)
    ->Arg(kPrimKernelSphere)
    ->Arg(kPrimKernelCapsule)
    ->Arg(kPrimKernelCylinder);

}  // namespace
