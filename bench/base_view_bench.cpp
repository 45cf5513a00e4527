// The base view's frame against the 33 ms frame: building and rendering a display list of 2,048 nodes
// (whose callbacks draw nothing) in a set of one room, with 128 lights listed and three scenes, each
// lit node getting a light context of its own; and one light context set up in a room that lists 128
// lights.
#include "bench/bench_renderer.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/render_context.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

// Times two pieces of render work and publishes counters that show whether the work was really
// done. The frame benchmark loads a room into the shared portal set and queues glows, then has its
// view rebuild and render one display list per pass; a counting callback and the list's own totals
// are checked after the timing. The light benchmark builds its set in memory and calls the context
// setup directly, with no view. Both fill the same global portal set, so each unloads it before
// finishing.
constexpr int kLights = 128;

int gNodesDrawn = 0;

// The count runs on through every scene and frame of a run, so it means something only once
// divided by the iterations.
void noDraw(SDisplayListCallbackInfo* /*info*/)
{
    ++gNodesDrawn;
}

// A view whose frame holds three scenes from the same camera.
class CThreeSceneView : public CBaseView {
public:
    // The base call has to come first: scene 0 is the source of the camera and visible volume
    // copied into the others. The loop starts at 1 to leave that scene as the base made it.
    void setupRTTScenes(CDisplayList& list) override
    {
        CBaseView::setupRTTScenes(list);
        const CDisplayListScene& main = *list.getScene(0);
        for (int i = 1; i < CDisplayList::kMaxScenes; ++i) {
            CDisplayListScene& scene = *list.getScene(i);
            scene.kind = CDisplayListScene::eKind_Main;
            scene.view = this;
            scene.visibility.camera = main.visibility.camera;
            scene.visibility.visibleVolume = main.visibility.visibleVolume;
        }
        list.sceneCount = CDisplayList::kMaxScenes;
    }
};

// 128 omni lights of actors queued for the frame, spread over the nodes' ground.
void queueLights()
{
    // Entries left in the queue would add to the total that the benchmark compares with 128.
    gDynamicLightQueue->reset();
    for (int i = 0; i < kLights; ++i) {
        // The remainders scatter the lights without a random source, so each run gets the same
        // layout: x stays in -100 to 99 and z in 10 to 159. Light 6 has 222 % 200 - 100 = -78 and
        // 318 % 150 + 10 = 28.
        const CVector at(static_cast<float>((i * 37) % 200 - 100), 2.0f, static_cast<float>((i * 53) % 150 + 10));
        gDynamicLightQueue->addGlowNextFrame(&at, 12.0f, 0xFFC080, 2, 0, 0);
    }
}

void BM_BaseViewFrame(benchmark::State& state)
{
    setUpBenchRenderer();
    if (gScratchMemory == nullptr) {
        initScratchMemory();
    }
    // Lit nodes take their room's lighting: one room holds them all, with no lights of its own.
    const float box[6] = {-120, -10, -10, 120, 30, 170};
    DynamicString error;
    // The box is the minimum corner, then the maximum. It has to enclose every node box made
    // below, which span x -101 to 101, y 0 to 2 and z 4 to 155.
    if (!loadOneRoomSet(gPortalSet, "hall", box, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    CDisplayList* const list = new CDisplayList;
    CThreeSceneView* const view = new CThreeSceneView;
    view->setWindow(0, 0, 640, 480);
    view->renderOptions.portalVisibility = false;
    // Queued once, outside the timed loop, yet the last frame must still list all 128 to pass the
    // check at the end.
    queueLights();
    int listed = 0;
    // The library may call this function several times with different iteration counts, so the
    // total restarts with each call.
    gNodesDrawn = 0;
    for (auto _ : state) {
        view->createDisplayList(*list);
        for (int i = 0; i < CDisplayList::kMaxNodes; ++i) {
            // The x pattern repeats after 201 nodes and the z pattern after 150, so a position
            // recurs only after 10,050 nodes.
            const float x = static_cast<float>((i * 37) % 201 - 100);
            const float z = static_cast<float>((i * 91) % 150 + 5);
            const CBoundingBox3D box(CVector(x - 1, 0, z - 1), CVector(x + 1, 2, z + 1));
            list->addNodeNoTrivialReject(box, noDraw, i % 4 == 0 ? CDisplayListNode::kFlagTransparent
                                                                 : CDisplayListNode::kFlagOpaque,
                                         0, nullptr);
        }
        view->renderDisplayList(*list);
        listed = list->lightCount;
    }
    // The totals are read before the list is deleted, and the clean-up precedes the check so that
    // a failed run also leaves nothing behind.
    const int nodes = list->getNodeCount();
    const int scenes = list->sceneCount;
    const double drawnPerFrame = static_cast<double>(gNodesDrawn) / static_cast<double>(state.iterations());
    gDynamicLightQueue->reset();
    delete view;
    delete list;
    gPortalSet.unload();
    // Drawing more than the node count is accepted, since a node may be drawn in more than one
    // scene; fewer means some were dropped.
    if (nodes != CDisplayList::kMaxNodes || listed != kLights || scenes != CDisplayList::kMaxScenes ||
        drawnPerFrame < nodes) {
        state.SkipWithError(("a frame drew " + std::to_string(drawnPerFrame) + " of " + std::to_string(nodes) +
                             " nodes with " + std::to_string(listed) + " lights in " + std::to_string(scenes) +
                             " scenes")
                                .c_str());
        return;
    }
    state.counters["nodes"] = nodes;
    state.counters["lights"] = listed;
    state.counters["scenes"] = scenes;
    state.counters["drawn"] = drawnPerFrame;
}
BENCHMARK(BM_BaseViewFrame)->Unit(benchmark::kMillisecond);

void BM_LightContextInARoomOf128Lights(benchmark::State& state)
{
    setUpBenchRenderer();
    if (gScratchMemory == nullptr) {
        initScratchMemory();
    }
    SSetDesc desc;
    desc.fogEnabled = 0;
    SSetRoomDesc room;
    room.name = "hall";
    const float box[6] = {0, 0, 0, 100, 20, 100};
    std::copy(box, box + 6, room.box);
    for (int i = 0; i < kLights; ++i) {
        SSetLightDesc light;
        light.name = "lamp" + std::to_string(i);
        // A grid of 16 by 8 inside the room: x runs from 2 to 92 and z from 4 to 88. Lamp 17
        // stands at x 8, z 16.
        light.position[0] = static_cast<float>((i % 16) * 6 + 2);
        light.position[1] = 10.0f;
        light.position[2] = static_cast<float>((i / 16) * 12 + 4);
        light.innerFalloff = 0.0f;
        // Every fourth a spot facing down, the rest omni lights of range about 17.
        light.lightType = i % 4 == 0 ? 0 : 1;
        light.angles[0] = 1.5707964f;
        const float size[3] = {20.0f, 20.0f, 20.0f};
        std::copy(size, size + 3, light.size);
        light.flags[0] = 1;
        light.flags[2] = 1;
        // The room refers to lights by index, and i is the place this light is about to take in
        // the set's list.
        room.lights.push_back(i);
        desc.lights.push_back(light);
    }
    desc.rooms.push_back(room);
    const std::string bytes = buildSetFile(desc);
    DynamicString error;
    if (!loadSetBytes(gPortalSet, bytes, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    CDisplayList* const list = new CDisplayList;
    list->reset();
    list->renderOptions.setDefaults();
    int used = 0;
    int step = 0;
    for (auto _ : state) {
        // Zeroed on every pass, so no light count carries over from the previous position.
        SGen2SimpleLightContext context = {};
        // Walks a fixed path of 97 points, both coordinates staying within 1 to 97 and so inside
        // the room. Step 20 gives x 21 and z 140 % 97 + 1 = 44.
        const CVector at(static_cast<float>(step % 97) + 1.0f, 3.0f, static_cast<float>((step * 7) % 97) + 1.0f);
        context.setup(at, 1.0f, 0, *list, false, false);
        used += context.lightCount;
        ++step;
    }
    benchmark::DoNotOptimize(used);
    state.counters["lights in room"] = gPortalSet.rooms[0]->lightCount;
    state.counters["lights used"] = static_cast<double>(used) / static_cast<double>(step > 0 ? step : 1);
    delete list;
    gPortalSet.unload();
}
BENCHMARK(BM_LightContextInARoomOf128Lights)->Unit(benchmark::kMicrosecond);

}  // namespace
