// The engine's physics stress case: one frame of the box test actor's default 500 boxes tumbling onto
// a floor (the main world's step, the actor's process and its one draw node), against the 33 ms frame;
// the first ten seconds from the drop, so the falling, the piling and the pile all count.
#include "entity/box_test.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "physics/body.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/model.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_BoxTestFrame500(benchmark::State& state)
{
    CPhysicsLevel level(CVector(-60, -10, -60), CVector(60, 120, 60));
    level.addFloor(50.0f);
    level.build();

    // A cube of side 2 from its header alone: the boxes need its bounds, not its meshes.
    SModelDesc desc = squareModel(0xF800);
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        desc.box[i] = box[i];
        desc.meshParts[0].box[i] = box[i];
    }
    const std::string bytes = buildModelFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CModel model;
    DynamicString error;
    if (!model.loadHeader(in, error)) {
        state.SkipWithError("the cube did not load");
        return;
    }

    CBoxTest* const test = new CBoxTest;
    test->boxModel.setModelPtr(&model);
    test->warpToEulerAngles(CVector(0, 1, 0), kZeroEulerAngles);
    gPhysics->setGravity(CVector(0, -32, 0));
    if (!test->setupStuff(error)) {
        state.SkipWithError("the boxes were not made");
        delete test;
        return;
    }
    test->respawnAfterFalling = true;
    test->respawnDistance = 20.0f;
    CDisplayList* const list = new CDisplayList;
    const float dt = 1.0f / 30.0f;
    int nodes = 0;
    for (auto _ : state) {
        list->reset();
        gPhysics->process(dt, 2);
        test->process(dt);
        nodes += test->addToDisplayList(*list) ? 1 : 0;
    }
    state.counters["boxes"] = test->getBoxCount();
    state.counters["drawn"] = nodes > 0 ? 1 : 0;
    // Where the boxes ended: settled on the floor, not still falling or fallen through.
    float height = 0.0f;
    for (int i = 0; i < test->getBoxCount(); ++i) {
        height += BodyGetPosition(test->getBox(i).body)[1];
    }
    state.counters["meanHeight"] = test->getBoxCount() > 0 ? height / static_cast<float>(test->getBoxCount()) : 0.0f;
    delete list;
    test->boxModel.setModelPtr(nullptr);
    delete test;
}
BENCHMARK(BM_BoxTestFrame500)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
