// One frame of the push camera behind a character facing a wall slab a few feet behind it: the focus
// ray and the occlusion handler's five core samples, against the 33 ms of a frame.
#include "anim/da_rirovedev.h"
#include "entity/entity.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "game/camera_push.h"
#include "script/events/event_manager.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void addQuad(std::vector<STreeTriangle>& tris, const CVector& o, const CVector& u, const CVector& v)
{
    const CVector corners[4] = {o, o + u, o + v, o + u + v};
    const int order[2][3] = {{0, 1, 2}, {3, 2, 1}};
    for (const auto& triangle : order) {
        STreeTriangle t;
        for (int i = 0; i < 3; ++i) {
            t.corners[i] = {corners[triangle[i]].x, corners[triangle[i]].y, corners[triangle[i]].z};
        }
        tris.push_back(t);
    }
}

// A room with a slab across z 16 .. 17 behind a character standing at z 20 facing +z.
std::string wallSet()
{
    std::vector<STreeTriangle> tris;
    addQuad(tris, CVector(0.0f, 0.0f, 17.0f), CVector(30.0f, 0.0f, 0.0f), CVector(0.0f, 12.0f, 0.0f));
    addQuad(tris, CVector(0.0f, 0.0f, 16.0f), CVector(0.0f, 12.0f, 0.0f), CVector(30.0f, 0.0f, 0.0f));
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Hall";
    const float box[6] = {-60, -20, -60, 60, 40, 60};
    std::copy(box, box + 6, room.box);
    SSetCollisionPartDesc part;
    part.name = "walls";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    room.tree = buildTree(tris);
    set.rooms.push_back(room);
    return buildSetFile(set);
}

void BM_PushCameraUpdateBehindAWall(benchmark::State& state)
{
    initScratchMemory();
    const std::string bytes = wallSet();
    DynamicString error;
    if (!loadSetBytes(gPortalSet, bytes, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    cEventManager events;
    CDARirovedev* const chef = new CDARirovedev;
    chef->warpToEulerAngles(CVector(15.0f, 0.0f, 20.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    {
        cCameraPush camera(chef);
        cCameraData data;
        camera.vUpdate(1.0f / 30.0f, data);
        for (auto _ : state) {
            camera.vUpdate(1.0f / 30.0f, data);
            benchmark::DoNotOptimize(data);
        }
    }
    delete chef;
    gPortalSet.unload();
    killScratchMemory();
}
BENCHMARK(BM_PushCameraUpdateBehindAWall)->Unit(benchmark::kMicrosecond);

}  // namespace
