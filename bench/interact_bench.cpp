// One frame of the pointer interaction manager with two players picking among 200 crates spread over
// the shared, interactable, grabbable and droppable groups in a one-room kitchen. With the pointers
// between the crates every member is tested and the ray falls through to the level; with them on the
// last crate of the last group the search ends there. The frame's budget for aiming is 0.2 ms.
#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/interact_manager.h"
#include "entity/actor_group.h"
#include "entity/entity.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "platform/input/controller.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kCrates = 200;

class CBenchCrate : public CActor {
public:
    CBenchCrate()
    {
        lBoundingBox = CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
        boundingSphereRadius = 0.9f;
        flags |= kActorFlagCollidable;
    }
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
};

// A kitchen of 60 x 60 ft with a back wall at z 50 across it.
std::string kitchenSet()
{
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Kitchen";
    const float box[6] = {-30, -12, -10, 30, 12, 60};
    std::copy(box, box + 6, room.box);
    SSetCollisionPartDesc part;
    part.name = "wall";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    STreeTriangle a;
    a.corners[0] = {-30, -12, 50};
    a.corners[1] = {-30, 12, 50};
    a.corners[2] = {30, -12, 50};
    STreeTriangle b;
    b.corners[0] = {30, 12, 50};
    b.corners[1] = {30, -12, 50};
    b.corners[2] = {-30, 12, 50};
    room.tree = buildTree({a, b});
    set.rooms.push_back(room);
    return buildSetFile(set);
}

void pointAt(int p, float x, float y)
{
    SController& controller = gController[p];
    controller.kind = kControllerRemote;
    controller.pointerOn = true;
    controller.pointerValid[0] = controller.pointerValid[1] = controller.pointerValid[2] = 1;
    controller.axis[kAxisPointerX] = x / 320.0f - 1.0f;
    controller.axis[kAxisPointerY] = y / 240.0f - 1.0f;
}

void runFrames(benchmark::State& state, bool onTheLastCrate)
{
    CGameBase::registerWithFoundation();
    TalvoVirtualMachine::init();
    CEntityClassTypeRegistry::InitSDM();
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CDARirovedev::initClass(gActorClassRegistry);
    initScratchMemory();
    ActionScript::Reset();
    const std::string bytes = kitchenSet();
    DynamicString error;
    if (!loadSetBytes(gPortalSet, bytes, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    cEventManager bus;
    CGame* const game = new CGame;
    game->m_eventManager = &bus;
    game->m_screenManager = new cScreenManager;
    CGame::SetNumPlayers(2);
    cGameViewQV* const views = new cGameViewQV[2];
    CDARirovedev* chefs[2];
    for (int p = 0; p < 2; ++p) {
        views[p].setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        views[p].viewPosition = CVector(0.0f, 0.0f, 0.0f);
        views[p].viewOrientation = CEulerAngles(0.0f, 0.0f, 0.0f);
        views[p].focalLength = 18.0f;
        views[p].zoomMethod = eZoomHorizontal;
        gGameViewList[p] = &views[p];
        chefs[p] = new CDARirovedev;
        chefs[p]->setLocalPlayerIndex(p);
        chefs[p]->gameView = &views[p];
        gHeroList[p].SetHeroCharacter(chefs[p]);
        game->m_controls[p].physicalPort = p;
    }
    gGameViewCount = 2;
    {
        cInteractManager manager;
        CActorGroup groups[3];
        std::vector<CBenchCrate*> crates;
        // A grid of crates 2 ft apart, 20 across and 10 deep from z 10, above the pointers' line; the
        // last one sits as far below it, where no other crate stands in front of it.
        for (int i = 0; i < kCrates; ++i) {
            CBenchCrate* const crate = new CBenchCrate;
            crate->warpToEulerAngles(CVector(-19.0f + 2.0f * (i % 20), i + 1 < kCrates ? 3.0f : -3.0f, 10.0f + 2.0f * (i / 20)),
                                     CEulerAngles(0.0f, 0.0f, 0.0f));
            crates.push_back(crate);
            if (i < kCrates / 4) {
                manager.GetSharedInteractables().add(crate);
            } else {
                groups[(i - kCrates / 4) / (kCrates / 4)].add(crate);
            }
        }
        for (int p = 0; p < 2; ++p) {
            manager.m_players[p].m_interactableGroup = &groups[0];
            manager.m_players[p].m_grabbableGroup = &groups[1];
            manager.m_players[p].m_droppableGroup = &groups[2];
        }
        // The last crate sits at (19, -3, 28): seen from the camera at nx 19/28 and ny 3/28 x 4/3; the
        // cursor spans 635 of the pointer's 640 pixels.
        const float x = onTheLastCrate ? 320.0f * (1.0f + 19.0f / 28.0f) * 640.0f / 635.0f : 320.0f;
        const float y = onTheLastCrate ? 240.0f + 240.0f * (3.0f / 28.0f) / 0.75f : 240.0f;
        pointAt(0, x, y);
        pointAt(1, x, y);
        manager.Update(1.0f / 60.0f);
        if ((manager.GetPlayerAimTarget(0) == crates.back()) != onTheLastCrate) {
            state.SkipWithError("the pointers do not aim where the benchmark meant");
        }
        for (auto _ : state) {
            manager.Update(1.0f / 60.0f);
            benchmark::DoNotOptimize(manager.m_players[0].m_worldAimPos);
        }
        for (CBenchCrate* crate : crates) {
            delete crate;
        }
    }
    for (int p = 0; p < 2; ++p) {
        gHeroList[p].SetHeroCharacter(nullptr);
        delete chefs[p];
        gGameViewList[p] = nullptr;
        gController[p] = SController();
    }
    gGameViewCount = 0;
    delete[] views;
    delete game->m_screenManager;
    game->m_eventManager = nullptr;
    delete game;
    gGame = nullptr;
    gPortalSet.unload();
    killScratchMemory();
    CEntityClassTypeRegistry::ClearSDM();
    TalvoVirtualMachine::kill();
}

void BM_InteractFrameTwoPlayersBetweenCrates(benchmark::State& state)
{
    runFrames(state, false);
}
BENCHMARK(BM_InteractFrameTwoPlayersBetweenCrates)->Unit(benchmark::kMicrosecond);

void BM_InteractFrameTwoPlayersOnTheLastCrate(benchmark::State& state)
{
    runFrames(state, true);
}
BENCHMARK(BM_InteractFrameTwoPlayersOnTheLastCrate)->Unit(benchmark::kMicrosecond);

}  // namespace
