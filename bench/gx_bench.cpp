// The software rasteriser behind the graphics stand-in: fill rate of a textured, blended full-screen
// quad (on one thread and in bands on four), throughput of small vertex-coloured triangles, and what
// writing a shown frame as a PNG file costs the game thread.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_host.h"
#include "sdk/os/os_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times the software rasteriser at two extremes, one screen-sized textured quad and a thousand
// small triangles, and then the way of a shown frame into a PNG file. setUpScreen gives both
// drawing benchmarks the same pixel coordinates and vertex layout, and each adds its own combiner
// and blend state. Both read the counters inside the timed loop, because that read gets the queued
// triangles drawn, and check afterwards that enough was drawn. The frame benchmarks share a
// generated picture and a temporary folder. The buffer below is aligned to 32 bytes, as GX
// requires of its FIFO.
alignas(32) u8 sFifo[64 * 1024];

void setUpScreen()
{
    sdk::gx::reset();
    sdk::gx::setRasterizing(true);
    GXInit(sFifo, sizeof sFifo);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    Mtx44 ortho = {};
    // Maps pixels to clip space with the origin at the top left: x 0 becomes -1 and 640 becomes 1,
    // while y 0 becomes 1 and 480 becomes -1.
    ortho[0][0] = 2.0f / 640.0f;
    ortho[0][3] = -1.0f;
    ortho[1][1] = -2.0f / 480.0f;
    ortho[1][3] = 1.0f;
    // Depth becomes -z - 1, so z 0 lands on the near plane at -1 and z -1 on the far plane at 0.
    // Vertices therefore need a z between -1 and 0.
    ortho[2][2] = -1.0f;
    ortho[2][3] = -1.0f;
    ortho[3][3] = 1.0f;
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    // Only the format is set here. Texture coordinates join the vertex when a benchmark also
    // enables them in the descriptor, as the quad does.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    // Lighting is off and the material colour comes from the vertex, so vertex colours reach the
    // combiner unchanged.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetCullMode(GX_CULL_NONE);
    // Equal depth must pass: the triangle benchmark draws the same triangles at the same depths on
    // every pass without clearing the depth buffer.
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
}

void BM_TexturedBlendedFullScreenQuad(benchmark::State& state)
{
    setUpScreen();
    // A 256x256 RGBA8 texture of noise.
    std::vector<u8> texels(256 * 256 * 4);
    // A fixed seed gives the same noise, and so the same work, on each run.
    srand(7);
    for (u8& t : texels) {
        t = static_cast<u8>(rand());
    }
    GXTexObj texture;
    // The texture object refers to the texels and does not copy them, so the vector has to live
    // until the last quad is drawn.
    GXInitTexObj(&texture, texels.data(), 256, 256, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    // With the depth test off, each quad blends over the one before it and no pixel is rejected,
    // which the pixel count after the loop relies on.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    const int threads = static_cast<int>(state.range(0));
    sdk::gx::setRasterThreads(threads);
    const u64 before = sdk::gx::counters().pixelsWritten;
    for (auto _ : state) {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        // 2.5 is 640 / 256 and 1.875 is 480 / 256, so one texel falls on each pixel and the
        // texture repeats across the screen.
        const f32 corners[4][4] = {{0, 0, 0, 0}, {640, 0, 2.5f, 0}, {640, 480, 2.5f, 1.875f}, {0, 480, 0, 1.875f}};
        for (const auto& corner : corners) {
            GXPosition3f32(corner[0], corner[1], -0.5f);
            GXColor4u8(255, 255, 255, 160);
            GXTexCoord2f32(corner[2], corner[3]);
        }
        GXEnd();
        // The stand-in queues triangles; reading its counters draws them, inside this iteration's time.
        benchmark::DoNotOptimize(sdk::gx::counters().pixelsWritten);
    }
    const double pixels = static_cast<double>(sdk::gx::counters().pixelsWritten - before);
    // A full quad is 307,200 pixels; fewer per pass would mean that the fill rate was measured on
    // a partly covered screen.
    if (pixels < 640.0 * 480.0 * static_cast<double>(state.iterations())) {
        state.SkipWithError("the quads did not cover the screen");
    }
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    // Shows whether the four-thread figure had four cores to run on.
    state.counters["cores"] = std::thread::hardware_concurrency();
    // Thread count and rasterising are global settings, so they are put back for whichever
    // benchmark runs next.
    sdk::gx::setRasterThreads(1);
    sdk::gx::setRasterizing(false);
}
// Real time is needed because the CPU time of the calling thread leaves out what the other raster
// threads do.
BENCHMARK(BM_TexturedBlendedFullScreenQuad)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallVertexColouredTriangles(benchmark::State& state)
{
    setUpScreen();
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    // Passes the vertex colour straight through, which is why the stage is given no texture or
    // coordinate.
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    constexpr int kTriangles = 1000;
    const u64 before = sdk::gx::counters().triangles;
    for (auto _ : state) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3 * kTriangles);
        for (int i = 0; i < kTriangles; ++i) {
            // Right triangles of 10 pixels a side (50 pixels each) across the screen.
            const f32 x = static_cast<f32>((i * 37) % 620);
            // The steps of 37 and 53 scatter the triangles: number 20 lands at x 120, y 140. The
            // corners stop at 619 and 459, so with 10 pixels added each triangle stays on the
            // screen.
            const f32 y = static_cast<f32>((i * 53) % 460);
            // Each of the 1,000 triangles gets its own depth, from -0.1 to about -0.9, inside the
            // visible range; where two overlap, the earlier one is nearer and wins.
            const f32 z = -0.1f - 0.0008f * static_cast<f32>(i % 1000);
            GXPosition3f32(x, y, z);
            GXColor4u8(255, 0, 0, 255);
            GXPosition3f32(x + 10, y, z);
            GXColor4u8(0, 255, 0, 255);
            GXPosition3f32(x, y + 10, z);
            GXColor4u8(0, 0, 255, 255);
        }
        GXEnd();
        benchmark::DoNotOptimize(sdk::gx::counters().triangles);
    }
    const double triangles = static_cast<double>(sdk::gx::counters().triangles - before);
    if (triangles < static_cast<double>(kTriangles) * static_cast<double>(state.iterations())) {
        state.SkipWithError("not every triangle was drawn");
    }
    state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsRate);
    sdk::gx::setRasterizing(false);
}
BENCHMARK(BM_SmallVertexColouredTriangles)->Unit(benchmark::kMillisecond);

// A 640x480 frame buffer in 4:2:2 YUV with smooth shading and some detail, as a game frame has.
std::vector<u8> sampleFrame()
{
    std::vector<u8> frame(640 * 480 * 2);
    srand(11);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; x += 2) {
            // Four bytes hold two neighbouring pixels: a brightness for each, at 0 and 2, and two
            // colour values that they share, at 1 and 3.
            u8* pair = &frame[(y * 640 + x) * 2];
            // Noise of 0 to 23 on every other square of an 8-pixel chequerboard, so the picture
            // does not compress as easily as a pure gradient.
            const int detail = (x / 8 + y / 8) % 2 == 0 ? rand() % 24 : 0;
            // The brightness stays within a byte: at most 16 + 199 + 23 = 238.
            pair[0] = static_cast<u8>(16 + (x + y) * 200 / 1120 + detail);
            pair[1] = static_cast<u8>(128 + (x - 320) / 8);
            pair[2] = static_cast<u8>(16 + (x + 1 + y) * 200 / 1120 + detail);
            pair[3] = static_cast<u8>(128 + (y - 240) / 8);
        }
    }
    return frame;
}

std::string benchFramesFolder()
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/sizzlebrook_bench_frames_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string();
}

// Encoding a frame where it is shown: what a shown frame cost the game thread before the worker.
void BM_FramePngEncoded(benchmark::State& state)
{
    const std::vector<u8> frame = sampleFrame();
    const std::string folder = benchFramesFolder();
    const std::string path = folder + "/frame.png";
    for (auto _ : state) {
        benchmark::DoNotOptimize(sdk::vi::writeFramePng(path.c_str(), frame.data(), 640, 480, 640));
    }
    // The file goes first, since remove deletes a folder only when it is empty.
    remove(path.c_str());
    remove(folder.c_str());
}
BENCHMARK(BM_FramePngEncoded)->Unit(benchmark::kMillisecond);

// Showing a frame while frames are written: the game thread's part (a copy) once the worker has caught up.
void BM_ShownFramePngOnGameThread(benchmark::State& state)
{
    sdk::os::setManualClock(true);
    VIInit();
    GXRenderModeObj mode = GXNtsc480Prog;
    VIConfigure(&mode);
    VISetBlack(FALSE);
    const std::vector<u8> frame = sampleFrame();
    const std::string folder = benchFramesFolder();
    sdk::vi::setFramesFolder(folder.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        // Called for its wait, not its result: the worker finishes the previous frame while the
        // clock is stopped, so no backlog is timed.
        sdk::vi::framesWritten();
        state.ResumeTiming();
        // VI takes a new buffer only after a flush and at the next retrace, so all three calls are
        // needed before the frame counts as shown.
        VISetNextFrameBuffer(const_cast<u8*>(frame.data()));
        VIFlush();
        VIWaitForRetrace();
    }
    // Frame writing is switched off before the folder is deleted, so that later frames are not
    // sent to a folder that is gone.
    sdk::vi::setFramesFolder(nullptr);
    sdk::os::setManualClock(false);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ShownFramePngOnGameThread)->Unit(benchmark::kMicrosecond);

}  // namespace
