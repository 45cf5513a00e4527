// The game base's per-frame list work on a full level: 2,000 actors of which 100 are characters and
// 2 heroes. One frame's active-set rebuild after an enable, the process list build and its pass,
// a name lookup, and the concrete actor's collide filter with all four filters set. The counter
// "heapBlocks" is the number of heap blocks a frame left allocated (expected 0).
#include "anim/character.h"
#include "bench/bench_level.h"
#include "cooking/engine_utils.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "foundation/memory/platform_heap.h"
#include "game/game_base.h"
#include "kits/alloc/mspace.h"
#include "physics/geom.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <new>
#include <vector>

namespace {

// Builds a full level of actors in one room and times the game's list work over it, along with a
// name lookup and a collision filter. SLevel's constructor fills the portal set and the hero list,
// which are globals, and its destructor empties them, so only one level may be alive at a time. A
// timed frame switches one actor, rebuilds the active set, builds the process list and then runs
// it, in that order. The filter benchmark needs no level, just two loose actors and their geoms.
class CBenchProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float /*dt*/) override { ++processed; }
    static CEntityClassType registryEntry;
    int processed = 0;
};

CEntityClassType CBenchProp::registryEntry("CBenchProp", nullptr, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CBenchProp));

class CBenchGeom : public dxGeom {
public:
    CBenchGeom() : dxGeom(nullptr, true) {}
    void computeAABB() override {}
};

// Counts blocks, not bytes, over both heaps together: freeing one block and taking another of a
// different size leaves the result unchanged.
size_t heapBlocksInUse()
{
    initPlatformHeap();
    return mspace_get_info(gDLMem1Base).usedBlocks + mspace_get_info(gDLMem2Base).usedBlocks;
}

// A level of 2,000 actors in one room, every twentieth a character, the first two characters heroes.
struct SLevel {
    SLevel()
    {
        gPortalSet.roomCount = 1;
        // The set only borrows the room, which is a member of this level. The destructor takes the
        // pointer out again before the room is destroyed.
        gPortalSet.rooms[0] = &room;
        char name[kActorNameSize];
        for (int i = 0; i < CGameBase::kMaxActorsInSituation; ++i) {
            CActor* actor = nullptr;
            if (i % 20 == 0) {
                actor = new CBenchCharacter;
            } else {
                actor = new CBenchProp;
            }
            snprintf(name, sizeof name, "actor%04d", i);
            actor->setName(name);
            // Lays the actors out 50 to a row: actor 1234 stands at x 34, z 24. The radius of 9000
            // set next is far larger than the whole 50 by 40 grid.
            actor->pos = CVector(static_cast<float>(i % 50), 0.0f, static_cast<float>(i / 50));
            actor->processRadius = 9000.0f;
            actor->processPriority = i % 7;
            game.addActorToList(actor);
            actors.push_back(actor);
        }
        fileActorsInOneRoom(game, actors);
        game.setHero(actors[0], -1);
        // Index 20 is the second character, since only multiples of 20 are characters; actors[1]
        // would be a prop.
        game.setHero(actors[20], -1);
    }

    ~SLevel()
    {
        for (CActor* actor : actors) {
            delete actor;
        }
        gPortalSet.roomCount = 0;
        gPortalSet.rooms[0] = nullptr;
        // The hero list outlives the level, so without this the next level would start with
        // entries for deleted characters.
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
    }

    CRoom room;
    CGameBase game;
    std::vector<CActor*> actors;
};

void BM_GameFrameLists(benchmark::State& state)
{
    SLevel level;
    size_t leaked = 0;
    bool on = false;
    for (auto _ : state) {
        const size_t before = heapBlocksInUse();
        // Flips on each pass, so no two passes in a row ask for the same state. Actor 1000 is one
        // of the characters, 1000 being a multiple of 20.
        level.actors[1000]->enable(on);
        on = !on;
        level.game.buildActiveSetActorList();
        level.game.buildActorProcessList();
        level.game.processActorProcessList();
        // The difference is unsigned, but wrap-around cancels in the sum: a pass that ends one
        // block down and a later one that ends one block up add to zero.
        leaked += heapBlocksInUse() - before;
        benchmark::DoNotOptimize(level.game.processListCount);
    }
    state.counters["heapBlocks"] = static_cast<double>(leaked);
    state.counters["listed"] = static_cast<double>(level.game.processListCount);
}
BENCHMARK(BM_GameFrameLists)->Unit(benchmark::kMicrosecond);

void BM_BuildActorProcessList(benchmark::State& state)
{
    SLevel level;
    for (auto _ : state) {
        level.game.buildActorProcessList();
        benchmark::DoNotOptimize(level.game.processListCount);
    }
}
BENCHMARK(BM_BuildActorProcessList)->Unit(benchmark::kMicrosecond);

void BM_FindActorByName(benchmark::State& state)
{
    SLevel level;
    // One lookup ahead of the loop keeps any one-off cost of the first call out of the figure.
    level.game.findActorByName("actor0000");
    int i = 0;
    char name[kActorNameSize];
    for (auto _ : state) {
        snprintf(name, sizeof name, "actor%04d", i);
        // 7 and 2,000 share no factor, so the walk goes 0, 7, up to 1995, then 2, and reaches each
        // of the names before it repeats one.
        i = (i + 7) % CGameBase::kMaxActorsInSituation;
        benchmark::DoNotOptimize(level.game.findActorByName(name));
    }
}
BENCHMARK(BM_FindActorByName);

void BM_CollideFilter(benchmark::State& state)
{
    CEntityClassTypeRegistry::InitSDM();
    CBenchProp self;
    CBenchProp other;
    self.setName("pan");
    other.setName("crate17");
    self.neverCollideWithClasses = "CTrigger | CCharacter";
    // Neither list matches the other actor, a CBenchProp named "crate17", so the filter cannot
    // finish early on a match in them.
    self.neverCollideWithActors = "barrel* lid spoon? knife";
    CBenchGeom mine;
    CBenchGeom theirs;
    // The filter receives self directly but the other side only as a geom, so this link is what
    // leads it to the other actor.
    GeomSetActor(&theirs, &other);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CActor::collideFilter(&self, &mine, &theirs));
    }
    CEntityClassTypeRegistry::ClearSDM();
}
BENCHMARK(BM_CollideFilter);

}  // namespace
