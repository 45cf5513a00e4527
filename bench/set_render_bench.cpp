// Drawing the level on the graphics stand-in with rasterising off, so what is measured is the
// renderer's own work per frame against the 33 ms of a frame at 30 Hz: the set's opaque colour pass
// over 4,000 parts in 40 rooms (bucketing by material, lighting mode and transform, batching the
// packets), and the water's per-frame vertex work over its 31 x 31 patch window.
#include "bench/bench_renderer.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/display_list.h"
#include "render/material.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "tools/lib/set/wdf_writer.h"
#include "world/portal_set.h"
#include "world/room.h"
#include "world/water.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 40 rooms of 100 parts make the 4,000 in the benchmark's name; the name has to follow if either
// count changes.
const int kRooms = 40;
const int kPartsPerRoom = 100;
const int kMaterials = 16;

// The angles and the origin are zero, so a benchmark chooses only where the camera stands. Each
// calls this once, ahead of its timed loop.
void lookAlongZFrom(const CVector& position)
{
    CMini3D::setValidStates();
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(CEulerAngles(0.0f, 0.0f, 0.0f));
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
}

// Builds the set and the water as file bytes in memory and feeds them to the loaders, which fill
// the globals gPortalSet and gWater. Failures are kept in loaded and waterLoaded, which the
// benchmarks check before they draw.
struct SRenderLevel {
    SRenderLevel()
    {
        setUpBenchRenderer();
        // Inline materials are shared by their diffuse map's name, so each has a texture of its own.
        for (int m = 0; m < kMaterials; ++m) {
            // 8 x 8 texels of four bytes, the 64 words filled below.
            u32* texels = static_cast<u32*>(dlmalloc_malloc(8 * 8 * 4));
            for (int i = 0; i < 64; ++i) {
                texels[i] = 0xFFFFFFFFu;
            }
            textures[m].setName(("bench" + std::to_string(m)).c_str());
            CMini3D::memoryTexture8888(&textures[m], 8, 8, texels, 8);
        }

        SSetDesc desc;
        desc.fogEnabled = 0;
        for (int m = 0; m < kMaterials; ++m) {
            SMaterialDesc material = stockMaterial(0);
            // The material finds its texture by this name, so the textures must be named before
            // this loop.
            material.diffuse[0] = textures[m].name;
            desc.materials.push_back(buildInlineMaterialRecord(material));
        }
        for (int r = 0; r < kRooms; ++r) {
            SSetRoomDesc room;
            room.name = "Room" + std::to_string(r);
            // Rooms stand side by side along x, 20 wide and centred on 0: room 0 spans -400 to
            // -380 and room 39 spans 380 to 400.
            const float x0 = 20.0f * static_cast<float>(r) - 400.0f;
            // The lower corner comes first, then the upper one.
            const float box[6] = {x0, -10, 0, x0 + 20.0f, 10, 60};
            std::copy(box, box + 6, room.box);
            for (int p = 0; p < kPartsPerRoom; ++p) {
                SSetRenderPartDesc part;
                part.name = "part";
                // 100 is not a multiple of 16, so rooms start on different materials: room 0 on 0,
                // room 1 on 4.
                part.materialIndex = static_cast<s16>((r * kPartsPerRoom + p) % kMaterials);
                // Mostly vertex-lit parts, every fifth lit on its own.
                part.partType = p % 5 == 0 ? 7 : 2;
                // The parts form a 10 x 10 grid with a spacing of 2 that just fills the room's
                // width and height. Part 37 is in column 7 and row 3, at x0 + 14 and y = -4.
                const float x = x0 + static_cast<float>(p % 10) * 2.0f;
                const float y = static_cast<float>(p / 10) * 2.0f - 10.0f;
                // One triangle per part, halfway into the room's depth of 60, which keeps the
                // count of parts rather than of triangles the main load.
                part.mesh = buildSetMesh({{x, y, 30}, {x + 1, y + 2, 30}, {x + 2, y, 30}}, 0xFFFF);
                room.renderParts.push_back(part);
            }
            desc.rooms.push_back(room);
        }
        const std::string bytes = buildSetFile(desc);
        DynamicString error;
        // The scene is set up only if the bytes loaded.
        loaded = loadSetBytes(gPortalSet, bytes, error) && gPortalSet.initScene(error);
        // The loop stops at the first material that fails to cache, and loaded then stays false.
        for (int i = 0; loaded && i < gPortalSet.materialCount; ++i) {
            CStrList dependencies;
            loaded = gPortalSet.materials[i]->cache(error, dependencies);
        }
        list.reset();
        list.masterClipVolume.numSlabs = 0;
        for (int r = 0; r < gPortalSet.roomCount; ++r) {
            // The rooms are marked by hand, as no visibility pass runs here.
            list.roomSceneBits[r] = CDisplayList::kRoomInMainScene;
        }
        info = SDisplayListCallbackInfo();
        // Reset comes before the fields are filled, so it cannot undo them.
        info.reset();
        info.displayList = &list;
        info.scene = list.getScene(0);
        info.scene->kind = CDisplayListScene::eKind_Main;
        info.renderPass = 0;

        SWaterFileDesc water;
        water.frames = 16;
        water.size = 64;
        water.heightScale = 0.05f;
        for (int i = 0; i < water.frames * water.size * water.size; ++i) {
            // The values run from -100 to 99 and so fit an s8; sample 10 gives 370 % 200 - 100 =
            // 70.
            water.heights.push_back(static_cast<s8>((i * 37) % 200 - 100));
        }
        const std::string waterBytes = buildWaterFile(water);
        CInStreamMemory waterIn(waterBytes.data(), static_cast<int>(waterBytes.size()));
        waterLoaded = gWater->loadBinary(waterIn, error);
        gWater->setHeight(0.0f, 0.0f);
    }

    textureStruct textures[kMaterials];
    bool loaded = false;
    bool waterLoaded = false;
    CDisplayList list;
    SDisplayListCallbackInfo info;
};

// Built on the first call and shared by both benchmarks, so the globals are loaded once and
// outside the timed loops.
SRenderLevel& renderLevel()
{
    static SRenderLevel sLevel;
    return sLevel;
}

void BM_SetOpaquePass4000Parts(benchmark::State& state)
{
    SRenderLevel& level = renderLevel();
    if (!level.loaded) {
        state.SkipWithError("the set did not load");
        return;
    }
    // The rooms begin at z = 0 and the triangles lie at z = 30, 230 units from the camera along z.
    lookAlongZFrom(CVector(0.0f, 0.0f, -200.0f));
    for (auto _ : state) {
        CPortalSet::opaqueDisplayListCallback(&level.info);
        benchmark::DoNotOptimize(gPortalSet.drawnPartCount);
    }
    // Shows how many parts the last pass really drew, so a pass that skips parts can't pass for a
    // fast one.
    state.counters["parts"] = static_cast<double>(gPortalSet.drawnPartCount);
    // The rate is iterations * 0.033 over the elapsed seconds; inverted, it is the part of a 33 ms
    // frame one iteration takes. At 3.3 ms an iteration it reads 0.1.
    state.counters["frame share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.033,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetOpaquePass4000Parts)->Unit(benchmark::kMillisecond);

void BM_WaterFrame(benchmark::State& state)
{
    SRenderLevel& level = renderLevel();
    if (!level.waterLoaded) {
        state.SkipWithError("the water did not load");
        return;
    }
    lookAlongZFrom(CVector(3.0f, 8.0f, -2.0f));
    CDisplayListScene* const scene = level.list.getScene(0);
    // The scene keeps a camera position of its own, which must agree with the one given to CMini3D
    // above.
    scene->visibility.camera.position = CVector(3.0f, 8.0f, -2.0f);
    for (auto _ : state) {
        // The water moves on by one 30 Hz frame before it is drawn, and both steps are timed.
        gWater->process(1.0f / 30.0f);
        gWater->render(level.list, scene);
    }
    state.counters["frame share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.033,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaterFrame)->Unit(benchmark::kMillisecond);

}  // namespace
