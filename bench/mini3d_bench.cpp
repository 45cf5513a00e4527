// The immediate-mode interface's cost over its back end: a 2D box and a 32-vertex triangle list drawn
// through the accelerator table, against the same back-end calls made directly. The graphics stand-in
// only records (no rasterising), so the figures are the renderer's and the back end's own work.
#include "bench/bench_renderer.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "sdk/gx/gx_host.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const int kFanVertices = 32;

struct SFan {
    SD3DLVertex vertices[kFanVertices];
    // Three indices for each of the 30 triangles, 90 in all.
    u16 indices[3 * (kFanVertices - 2)];

    SFan()
    {
        for (int i = 0; i < kFanVertices; ++i) {
            // Positions fill a grid seven wide at depth 10, so vertex 31 lands at (3, 4).
            vertices[i] = SD3DLVertex{static_cast<float>(i % 7), static_cast<float>(i / 7), 10.0f, 0, 0xFF808080u, 0,
                                      0.5f, 0.5f};
        }
        for (int i = 0; i < kFanVertices - 2; ++i) {
            // Every triangle shares vertex 0: the first is 0, 1, 2 and the last, at i = 29, is 0,
            // 30, 31, which just reaches the end of the vertices.
            indices[3 * i] = 0;
            indices[3 * i + 1] = static_cast<u16>(i + 1);
            indices[3 * i + 2] = static_cast<u16>(i + 2);
        }
    }
};

void BM_BoxFillThroughTheTable(benchmark::State& state)
{
    setUpBenchRenderer();
    for (auto _ : state) {
        CMini3D::boxFill(10, 10, 100, 100);
    }
}
BENCHMARK(BM_BoxFillThroughTheTable);

// The back-end calls a box makes, made directly.
void BM_BoxFillDirect(benchmark::State& state)
{
    setUpBenchRenderer();
    // The buffer and the texture's slot are read only after the renderer's set-up, and once, so
    // the slot lookup is not part of the timed work.
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    const s32 whiteHandle = findTextureSlot(&whiteTexture)->handle;
    static const u32 kDisabled[] = {12, 21, 6, 20, 23, 1, 13, 22, 10};
    for (auto _ : state) {
        const float z = 2.0f;
        // The corners go round the edge, as a quad needs; swapping the last two would cross its
        // sides. The far edges sit at 101, one past the 100 given to boxFill, so the box is 91
        // units a side. The vertices are written again on each pass, so filling the buffer counts
        // as part of the box.
        v[0] = SD3DTLVertex{10, 10, z, 0.5f, 0xFFFFFFFFu, 0, 0.5f, 0.5f};
        v[1] = SD3DTLVertex{101, 10, z, 0.5f, 0xFFFFFFFFu, 0, 0.5f, 0.5f};
        v[2] = SD3DTLVertex{101, 101, z, 0.5f, 0xFFFFFFFFu, 0, 0.5f, 0.5f};
        v[3] = SD3DTLVertex{10, 101, z, 0.5f, 0xFFFFFFFFu, 0, 0.5f, 0.5f};
        APIDLLsetAlphaRef(0);
        APIDLLsetTextureClamp(0, 0);
        // Nine of the sixteen back-end calls in a pass come from this loop, so the length of the
        // list weighs on the result.
        for (u32 stage : kDisabled) {
            APIDLLdisableTextureStage(stage);
        }
        APIDLLselectMaterial(nullptr);
        APIDLLselectTexture(whiteHandle, 0);
        APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
        APIDLLquadList(kSD3DTLVertexDesc, v, 4, 0x2C4);
        // The constant colour is set again after the quad, so a box costs two such calls, not one.
        APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
}
BENCHMARK(BM_BoxFillDirect);

void BM_PolyList32ThroughTheTable(benchmark::State& state)
{
    setUpBenchRenderer();
    const SFan fan;
    for (auto _ : state) {
        // The last argument counts triangles, not indices: 30 here, for which 90 indices are read.
        CMini3D::polyList(fan.vertices, kFanVertices, fan.indices, kFanVertices - 2);
    }
}
BENCHMARK(BM_PolyList32ThroughTheTable);

void BM_PolyList32Direct(benchmark::State& state)
{
    setUpBenchRenderer();
    const SFan fan;
    for (auto _ : state) {
        // The same fan and counts as in the run through the table, so the two timings can be
        // compared; the direct call has to supply the final flags argument itself.
        APIDLLpolyListD3DL(fan.vertices, kFanVertices, fan.indices, kFanVertices - 2, 0x2C5);
    }
}
BENCHMARK(BM_PolyList32Direct);

}  // namespace
