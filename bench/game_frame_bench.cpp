// One frame of the game on a small level, against the 33 ms a frame may take: the simulation step
// (script machine, 200 processing actors of which 10 are characters, timed lights, cameras, sound,
// message timers) and the frame's picture (one view, the display list reset and submitted, a fade
// and a boxed message slot), with the graphics stand-in recording only and no pacing sleep.
#include "anim/character.h"
#include "bench/bench_level.h"
#include "bench/bench_renderer.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "foundation/memory/platform_heap.h"
#include "game/game.h"
#include "game/game_view.h"
#include "physics/physics.h"
#include "physics/solver.h"
#include "physics/sweep_objects.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/set_loading.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times a whole game frame, simulation and then picture, on a small level that is built before the
// loop and kept for all its passes. SFrameLevel starts the renderer, the script machine and
// physics, loads a one-room set, fills it with actors and enters its own view, hero and display
// list into globals; its destructor takes them out and shuts the set, physics and script machine
// down. A constructor cannot return an error, so a failed set load is kept in failure, which the
// benchmark checks before its loop.
class CFrameBenchProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float dt) override { pos.x += dt; }
    static CEntityClassType registryEntry;
};

CEntityClassType CFrameBenchProp::registryEntry("CFrameBenchProp", nullptr, nullptr, 1, &CActor::registryEntry,
                                                sizeof(CFrameBenchProp));

constexpr int kActorCount = 200;

struct SFrameLevel {
    SFrameLevel()
    {
        setUpBenchRenderer();
        TalvoVirtualMachine::init();
        // What the game's start-up makes of physics, then the level's set: one room around the actors.
        SSolverInstance::InitSDM();
        // The solver and the sweep objects come up before gPhysics is initialised; the destructor
        // takes them down in the reverse order, after gPhysics is killed.
        CSweepObjects::InitSDM();
        CSweepObjects::init();
        gPhysics->init();
        // Read as a low and a high corner, the box holds the whole starting grid, whose x runs
        // from 0 to 19 and z from 0 to 9 at height 0.
        const float box[6] = {-10, -10, -10, 30, 20, 20};
        DynamicString setError;
        // initScene runs only if the load succeeded, and both report through setError. The
        // constructor carries on after a failure, so the destructor has the same things to undo
        // either way.
        if (!loadOneRoomSet(gPortalSet, "kitchen", box, setError) || !gPortalSet.initScene(setError)) {
            failure = "the set did not load: " + std::string(static_cast<const char*>(setError));
        }
        // Takes the global slot only when it is free. The destructor compares the pointer with
        // this list for the same reason, so a list put there by someone else stays.
        if (theActualDisplayList == nullptr) {
            theActualDisplayList = &list;
        }
        game.m_eventManager = new cEventManager;
        game.m_screenManager = new cScreenManager;
        char name[kActorNameSize];
        for (int i = 0; i < kActorCount; ++i) {
            // The cast gives the two arms a common type; pointers to two sibling classes would not
            // compile here. One in twenty makes 10 characters among the 200 actors.
            CActor* const actor = i % 20 == 0 ? static_cast<CActor*>(new CBenchCharacter) : new CFrameBenchProp;
            snprintf(name, sizeof name, "actor%03d", i);
            actor->setName(name);
            actor->pos = CVector(static_cast<float>(i % 20), 0.0f, static_cast<float>(i / 20));
            actor->processRadius = 9000.0f;
            game.addActorToList(actor);
            actors.push_back(actor);
        }
        fileActorsInOneRoom(game, actors);
        game.setHero(actors[0], -1);
        gGameViewList[0] = &view;
        gGameViewCount = 1;
        // Adds as many lights as the game's timed-light count, so the light update works on a full
        // load.
        for (int i = 0; i < CGame::kTimedLightCount; ++i) {
            game.addLight(CVector(static_cast<float>(i), 2.0f, 0.0f), 5.0f, CVector(255.0f, 200.0f, 100.0f), 1.0f,
                          1.0e6f, 0.0f, 0.0f);
        }
        game.fade(128.0f, 0.0f, 0.0f, 0.0f, 1.0e6f);
    }

    ~SFrameLevel()
    {
        // The view is a member of this level, so the global list has to let go of it before it is
        // destroyed.
        gGameViewList[0] = nullptr;
        gGameViewCount = 0;
        for (CActor* actor : actors) {
            delete actor;
        }
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        // The managers go only after the actors, so an actor's destructor still finds them, and in
        // the reverse of the order they were made.
        delete game.m_screenManager;
        game.m_screenManager = nullptr;
        delete game.m_eventManager;
        game.m_eventManager = nullptr;
        if (theActualDisplayList == &list) {
            theActualDisplayList = nullptr;
        }
        // Set, physics and script machine go down in the reverse of the order in which the
        // constructor brought them up.
        gPortalSet.unload();
        gPhysics->kill();
        CSweepObjects::ClearSDM();
        SSolverInstance::ClearSDM();
        TalvoVirtualMachine::kill();
    }

    CDisplayList list;
    CGameView view;
    CGame game;
    std::vector<CActor*> actors;
    std::string failure;
};

void BM_GameFrame(benchmark::State& state)
{
    SFrameLevel level;
    if (!level.failure.empty()) {
        state.SkipWithError(level.failure.c_str());
        return;
    }
    for (auto _ : state) {
        // Both times are set again on every pass to a fixed thirtieth of a second, so the
        // simulated step does not depend on how fast the benchmark runs.
        level.game.frameTime = 1.0f / 30.0f;
        level.game.videoFrameTime = 1.0f / 30.0f;
        level.game.simulate();
        CMini3D::beginScene();
        level.game.render();
        // Comes after render so that the fade lies over the finished picture.
        level.game.processScreenFade();
        benchmark::DoNotOptimize(level.game.processListCount);
    }
    // A frame that skips actors would look fast, so a wrong count turns the result into an error.
    // Only the last frame's count is looked at.
    if (level.game.processListCount != kActorCount) {
        state.SkipWithError(("the frame processed " + std::to_string(level.game.processListCount) + " of the " +
                             std::to_string(kActorCount) + " actors")
                                .c_str());
        return;
    }
    state.counters["processed"] = static_cast<double>(level.game.processListCount);
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
