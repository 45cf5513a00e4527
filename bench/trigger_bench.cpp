// One frame of 50 contains-actor triggers among 2,000 actors filed in the level-sized set: half the
// triggers watch a class of 40 actors and use the candidates they prepared at set-up, half watch every
// actor and search the set's BSP around them each frame. Each trigger holds a few actors; the rest
// pass by within reach or lie far off.
#include "entity/actor.h"
#include "entity/entity.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/level_set.h"
#include "tests/support/sets/set_loading.h"
#include "world/portal_set.h"
#include "world/trigger.h"

#include <benchmark/benchmark.h>

#include <new>
#include <vector>

namespace {

// Measures how long CTrigger::processAutonomy takes for a fixed crowd of triggers and actors in a
// loaded portal set. Two small actor classes, one derived from the other, let a trigger name
// either a narrow class or CActor. The benchmark registers the classes, loads the set into the
// global gPortalSet, files the actors in its BSP and only then sets up the triggers. The timed
// loop moves nothing, so every iteration meets the same layout. Teardown runs in the opposite
// direction: actors leave the BSP, the game's list is emptied, then the set and registries go.
class CBenchBall : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchBall::registryEntry("CBenchBall", nullptr, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CBenchBall));

class CBenchPea : public CBenchBall {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchPea::registryEntry("CBenchPea", nullptr, nullptr, 1, &CBenchBall::registryEntry,
                                          sizeof(CBenchPea));

const int kActors = 2000;
const int kPeas = 40;
const int kTriggers = 50;

void BM_TriggerFrame(benchmark::State& state)
{
    CGameBase::registerWithFoundation();
    TalvoVirtualMachine::init();
    CEntityClassTypeRegistry::InitSDM();
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    // Base before derived: CBenchPea's entry names CBenchBall's as its parent.
    CBenchBall::registryEntry.registerAndInherit(gActorClassRegistry);
    CBenchPea::registryEntry.registerAndInherit(gActorClassRegistry);
    CTrigger::initClass(gActorClassRegistry);
    registerPortalSetWithActors();
    DynamicString error;
    if (!loadSetBytes(gPortalSet, levelSet().bytes, error)) {
        state.SkipWithError(static_cast<const char*>(error));
        return;
    }
    {
        // The inner block ends the game's life before the set is unloaded and the class registry
        // cleared below.
        CGameBase game;
        const float extent = SLevelSet::kRoomSize * static_cast<float>(SLevelSet::kRoomsPerSide);
        u32 seed = 777;
        // A linear congruential generator with a fixed seed, so each run lays out the same crowd.
        // Bits 8 to 23 become a fraction below 1: 0x8000 gives half the range, and 0xFFFF still
        // stays short of it.
        auto next = [&seed](float range) {
            seed = seed * 1103515245u + 12345u;
            return range * static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
        };
        std::vector<CActor*> actors;
        for (int i = 0; i < kActors; ++i) {
            CActor* const actor = i < kPeas ? static_cast<CActor*>(new CBenchPea) : new CBenchBall;
            actor->setName(i < kPeas ? "pea" : "ball");
            actor->pos = CVector(next(extent), 1.0f, next(extent));
            actor->wBoundsCenter = actor->pos;
            actor->boundingSphereRadius = 0.5f;
            actor->flags |= kActorFlagCollidable;
            game.addActorToList(actor);
            gPortalSet.putActorIntoBsp(actor);
            actors.push_back(actor);
        }
        std::vector<CTrigger*> triggers;
        // Even triggers watch CBenchPea, odd ones CActor. The stride of 37 spreads them over
        // distinct actors: the last index is 49 * 37 = 1813, below kActors.
        for (int i = 0; i < kTriggers; ++i) {
            CTrigger* const trigger = new CTrigger;
            trigger->setName("trigger");
            trigger->activationType = CTrigger::eActivation_ContainsActor;
            trigger->allowedActorClasses = i % 2 == 0 ? "CBenchPea" : "CActor";
            // Every trigger sits on one of the actors, so each has something inside.
            trigger->pos = actors[static_cast<size_t>(i * 37 % kActors)]->pos - CVector(0.0f, 1.0f, 0.0f);
            trigger->computeDirMat();
            game.addActorToList(trigger);
            CStrList warnings;
            // Set up once all actors are listed and filed, and after the trigger's own position
            // and matrix are final.
            trigger->setup(error, warnings);
            triggers.push_back(trigger);
        }
        for (auto _ : state) {
            for (CTrigger* trigger : triggers) {
                trigger->processAutonomy(1.0f / 60.0f);
            }
        }
        int tracked = 0;
        for (CTrigger* trigger : triggers) {
            tracked += trigger->getInsideCount();
        }
        state.counters["tracked_per_trigger"] = static_cast<double>(tracked) / kTriggers;
        // gPortalSet outlives the actors, so each is taken out of its BSP before it is deleted.
        for (CActor* actor : actors) {
            gPortalSet.removeActorFromBsp(actor);
        }
        // Deletes triggers too, as they joined the same list; the loop relies on a deleted actor
        // unlinking itself, which moves firstActor on.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
    }
    gPortalSet.unload();
    CEntityClassTypeRegistry::ClearSDM();
    TalvoVirtualMachine::kill();
}
BENCHMARK(BM_TriggerFrame)->Unit(benchmark::kMillisecond);

}  // namespace
