// A HUD-sized movie frame through the SWF render handler: 50 filled shapes of 40 triangles each and
// 200 glyph quads, as the kit hands them over, against the same screen vertices sent straight to the
// renderer's SWF list call. The graphics stand-in only records. The counter "kept_blocks" is the
// change in blocks in use on the general heaps per frame.
#include "bench/bench_renderer.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend_geometry.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "sdk/gx/gx_host.h"
#include "ui/swf/render_handler_mini3d.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const int kShapes = 50;
const int kTrianglesPerShape = 40;
const int kShapeVertices = kTrianglesPerShape * 3;
const int kGlyphs = 200;
// SWF coordinates are in twips, twenty to a pixel.
const float kTwips = 20.0f;

// The input both benchmarks share, in twips. A shape is a flat run of x and y values, three
// vertices to a triangle. The largest coordinate is (599 + 39) * 20 = 12,760, which fits an s16.
struct SHudFrame {
    std::vector<s16> shapes[kShapes];
    gameswf::rect glyphRects[kGlyphs];
    std::vector<u16> listIndices;
    std::vector<u16> quadIndices;

    SHudFrame()
    {
        u32 seed = 12345;
        const auto next = [&seed](int range) {
            // A fixed seed and wrapping 32-bit arithmetic give the same shapes on every run. The
            // low eight bits are dropped because they repeat soonest in a generator of this kind.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % static_cast<u32>(range));
        };
        for (std::vector<s16>& shape : shapes) {
            const int x = next(600), y = next(440);
            for (int v = 0; v < kShapeVertices; ++v) {
                shape.push_back(static_cast<s16>((x + next(40)) * kTwips));
                shape.push_back(static_cast<s16>((y + next(40)) * kTwips));
            }
        }
        for (int g = 0; g < kGlyphs; ++g) {
            // Forty glyphs to a row, 16 pixels apart, with rows 20 pixels apart from y = 20. Glyph
            // 41 is at x = 16, y = 40 in pixels, before the scaling to twips.
            const float x = static_cast<float>((g % 40) * 16) * kTwips;
            const float y = static_cast<float>(20 + (g / 40) * 20) * kTwips;
            glyphRects[g] = gameswf::rect(x, x + 12 * kTwips, y, y + 16 * kTwips);
        }
        for (int i = 0; i < kShapeVertices; ++i) {
            listIndices.push_back(static_cast<u16>(i));
        }
        // Two triangles sharing the edge between corners 1 and 2, so the corners must come in the
        // order top left, top right, bottom left, bottom right.
        quadIndices = {0, 1, 2, 1, 2, 3};
    }
};

SHudFrame& hud()
{
    // Built on the first call and kept until the process ends. Both benchmarks call it before they
    // take their first block count.
    static SHudFrame* frame = new SHudFrame;
    return *frame;
}

render_handler_mini3d* gHandler = nullptr;
gameswf::bitmap_info* gGlyph = nullptr;

void setUp()
{
    setUpBenchRenderer();
    // The benchmark library can enter a benchmark function several times, so the handler and the
    // glyph are made once and reused. The extra reference keeps the glyph alive between frames.
    if (gHandler == nullptr) {
        gHandler = static_cast<render_handler_mini3d*>(gameswf::create_render_handler_mini3d(nullptr));
        u8 coverage[16 * 16];
        for (int i = 0; i < 16 * 16; ++i) {
            // A ramp from 0 to 255, one value for each of the 256 texels.
            coverage[i] = static_cast<u8>(i);
        }
        gGlyph = gHandler->create_bitmap_info_alpha(16, 16, coverage, 0);
        gGlyph->add_ref();
    }
}

size_t blocksInUse()
{
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

void drawThroughHandler()
{
    SHudFrame& frame = hud();
    const gameswf::matrix identity;
    const gameswf::cxform plain;
    const gameswf::rgba white(255, 255, 255, 255);
    const gameswf::rgba colours[4] = {white, white, white, white};
    const gameswf::rect uv(0, 1, 0, 1);
    // The movie bounds are the 640 x 480 viewport in twips, so with the identity matrix 20 units
    // cover one pixel.
    gHandler->begin_display(gameswf::rgba(0, 0, 0, 0), 0, 0, 640, 480, 0, 640 * kTwips, 0, 480 * kTwips);
    for (int s = 0; s < kShapes; ++s) {
        gHandler->set_matrix(identity);
        gHandler->set_cxform(plain);
        // Blue rises by 5 per shape and ends at 245, within a byte.
        gHandler->fill_style_color(0, gameswf::rgba(200, 40, static_cast<u8>(s * 5), 255), true);
        gHandler->draw_triangle_list(frame.shapes[s].data(), kShapeVertices);
    }
    for (const gameswf::rect& glyph : frame.glyphRects) {
        gHandler->draw_bitmap(identity, gGlyph, glyph, uv, colours, true);
    }
    gHandler->end_display();
}

void BM_SwfHudFrameThroughTheHandler(benchmark::State& state)
{
    setUp();
    // One frame is drawn before the count is taken, so blocks that are allocated once on first use
    // don't show up as kept per frame.
    drawThroughHandler();
    const size_t before = blocksInUse();
    for (auto _ : state) {
        drawThroughHandler();
    }
    state.counters["kept_blocks"] =
        benchmark::Counter(static_cast<double>(blocksInUse() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SwfHudFrameThroughTheHandler);

// The same screen vertices, transformed once up front, sent straight to the list call.
void BM_SwfHudFrameStraightToTheList(benchmark::State& state)
{
    setUp();
    SHudFrame& frame = hud();
    std::vector<SD3DTLVertex> shapes[kShapes];
    for (int s = 0; s < kShapes; ++s) {
        for (int v = 0; v < kShapeVertices; ++v) {
            // The shape values are whole multiples of 20, so the division gives back the pixel
            // exactly: 12,760 becomes 638. The even entry is x and the odd one y.
            const float x = std::floor(frame.shapes[s][v * 2] / kTwips);
            const float y = std::floor(frame.shapes[s][v * 2 + 1] / kTwips);
            // The colour is opaque with red 200 and green 40, which is what the handler run gives
            // shape 0. All the shapes use it here, since the blue step changes neither vertex nor
            // call counts.
            shapes[s].push_back(SD3DTLVertex{x, y, 1.0f, 1.0f, 0xFFC82800u, 0, 0.0f, 0.0f});
        }
    }
    std::vector<SD3DTLVertex> glyphs;
    for (const gameswf::rect& r : frame.glyphRects) {
        const float x0 = r.m_x_min / kTwips, x1 = r.m_x_max / kTwips, y0 = r.m_y_min / kTwips, y1 = r.m_y_max / kTwips;
        // Corners go in the order quadIndices expects, with texture coordinates spanning the whole
        // glyph.
        glyphs.push_back(SD3DTLVertex{x0, y0, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 0.0f, 0.0f});
        glyphs.push_back(SD3DTLVertex{x1, y0, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 1.0f, 0.0f});
        glyphs.push_back(SD3DTLVertex{x0, y1, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 0.0f, 1.0f});
        glyphs.push_back(SD3DTLVertex{x1, y1, 1.0f, 1.0f, 0xFFFFFFFFu, 0, 1.0f, 1.0f});
    }
    // Taken after the vertex lists are built, so only what the list calls keep is counted.
    const size_t before = blocksInUse();
    for (auto _ : state) {
        for (const std::vector<SD3DTLVertex>& shape : shapes) {
            // The last argument counts triangles, not indices: 40 for the 120 indices of a shape
            // and 2 for the 6 of a glyph. A frame makes 250 calls for 6,800 vertices.
            CMini3D::SWFpolyList(shape.data(), kShapeVertices, frame.listIndices.data(), kTrianglesPerShape);
        }
        for (int g = 0; g < kGlyphs; ++g) {
            CMini3D::SWFpolyList(&glyphs[g * 4], 4, frame.quadIndices.data(), 2);
        }
    }
    state.counters["kept_blocks"] =
        benchmark::Counter(static_cast<double>(blocksInUse() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SwfHudFrameStraightToTheList);

}  // namespace
