// The game object's small per-frame services: the pointer smoothing, the touching-pair events over real
// physics steps, and the scripted actor movers with their script callbacks.
#include "cooking/actor_movement_manager.h"
#include "cooking/collision_event_manager.h"
#include "cooking/reticle_history.h"
#include "entity/actor.h"
#include "foundation/core/address.h"
#include "game/game.h"
#include "physics/body.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/physics_scene.h"
#include "ui/screens/screen_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Pointer smoothing

sPointerHistoryEntry sample(float x, float y)
{
    // The third value equals the dt the tests pass to UpdatePosition, so an entry and its update
    // describe the same 60 Hz frame.
    return sPointerHistoryEntry{x, y, 1.0f / 60.0f};
}

// Each case runs two updates on a new manager: the first places the pointer, the second makes the
// move under test. The size of that second move alone decides whether it passes whole or is eased.
TEST(ReticleHistoryTest, JumpsPassAtOnceAndJitterIsEasedIn)
{
    const float dt = 1.0f / 60.0f;
    struct Case {
        const char* what;
        float from;
        float to;
        // The smoothed x after the second update. The smoothed y must be its negative, because the
        // cases feed y as the mirror of x.
        float expected;
    };
    // A 0.5 % move (|dx| 0.01, share 0.005): T = 0.05 > dt, so the move is eased by dt / T. A move of
    // 0.002 gives T = 0.01 <= dt: half of it. Just over 1 % (|dx| 0.0201) passes whole.
    const Case cases[] = {
        {"jump", 0.0f, 0.5f, 0.5f},
        {"just over one percent", 0.3f, 0.3201f, 0.3201f},
        {"half a percent", 0.3f, 0.31f, 0.3f + 0.01f * (dt / 0.05f)},
        {"tiny", 0.3f, 0.302f, 0.301f},
        {"tiny backwards", 0.3f, 0.298f, 0.299f},
    };
    for (const Case& c : cases) {
        cReticleHistoryManager history;
        // The first position has to come through whole, or the second update would measure its
        // move from another point than the case names. That is why the check after it is an
        // ASSERT.
        history.UpdatePosition(1, sample(c.from, -c.from), dt);
        ASSERT_FLOAT_EQ(history.GetSmoothedX(1), c.from) << c.what;
        history.UpdatePosition(1, sample(c.to, -c.to), dt);
        EXPECT_NEAR(history.GetSmoothedX(1), c.expected, 1e-6f) << c.what;
        // For "half a percent" dt / T is 0.01667 / 0.05, a third of the way, so x ends at 0.30333
        // and y at -0.30333. Mirroring also puts a negative move through the easing in each of the
        // cases that go up.
        EXPECT_NEAR(history.GetSmoothedY(1), -c.expected, 1e-6f) << c.what << " (y follows the same rule)";
    }
}

// The manager keeps one pointer for all remotes, so each expected value below starts from what the
// previous update left, whichever remote made it. The order of the updates is part of the test.
TEST(ReticleHistoryTest, TheRemotesShareOneSmoothedPointer)
{
    const float dt = 1.0f / 60.0f;
    cReticleHistoryManager history;
    history.UpdatePosition(0, sample(0.5f, 0.2f), dt);
    EXPECT_FLOAT_EQ(history.GetSmoothedX(0), 0.5f);
    // Remote 1 points within 1 % of remote 0: it is eased from where remote 0 left the pointer
    // (|dx| 0.005, share 0.0025, T = 0.025 > dt).
    history.UpdatePosition(1, sample(0.505f, 0.2f), dt);
    // Two thirds of the way: 0.01667 / 0.025 is 0.667, which gives 0.5 + 0.005 * 0.667 = 0.50333.
    const float pulled = 0.5f + 0.005f * (dt / 0.025f);
    EXPECT_NEAR(history.GetSmoothedX(1), pulled, 1e-6f);
    // And remote 0 in turn from there (a tiny move: half of it).
    history.UpdatePosition(0, sample(0.501f, 0.2f), dt);
    // The distance is measured from 0.50333, not from remote 0's own last sample of 0.5. |dx| is
    // 0.00233, so T is about 0.0117, below dt, and half the move gives 0.50217.
    EXPECT_NEAR(history.GetSmoothedX(0), pulled + (0.501f - pulled) * 0.5f, 1e-6f);
    // Pointers far apart take their own positions at once.
    history.UpdatePosition(1, sample(-0.5f, 0.2f), dt);
    // The move is about 1.0 wide, far over the one percent limit, so nothing of the shared
    // position is mixed in.
    EXPECT_FLOAT_EQ(history.GetSmoothedX(1), -0.5f);
    // Out of range: ignored and zero.
    history.UpdatePosition(4, sample(0.9f, 0.9f), dt);
    // Remote 4 reads as zero, and its far-off sample must not have reached the shared pointer,
    // which the next line reads through remote 1.
    EXPECT_EQ(history.GetSmoothedX(4), 0.0f);
    EXPECT_FLOAT_EQ(history.GetSmoothedX(1), -0.5f);
}

// ---------------------------------------------------------------------------------------------
// Touching pairs

class CBodyActor : public CActor {
public:
    // Hands out whatever body the test assigned and leaves the offset untouched. A null result
    // stands for an actor without a body.
    dxBody* getODEBody(CVector* /*offset*/) override { return body; }

    // Borrowed from the physics scene; this class neither creates nor frees it.
    dxBody* body = nullptr;
};

// Records each collide event in parallel vectors, so index i in all of them belongs to the i-th
// event. An event manager must exist before a watcher is built, because its listener registers
// during construction.
class cCollideWatcher {
public:
    cCollideWatcher() : m_listener(*this, &cCollideWatcher::OnCollide) {}

    bool OnCollide(const sScriptCollideEvent& event)
    {
        first.push_back(event.m_actor1);
        second.push_back(event.m_actor2);
        // Scripts read the same pair from the bag.
        const CDataBag* const bag = event.GetPopulatedBag();
        // A missing bag is stored as null instead of being read, so the test then fails on a
        // comparison and does not crash.
        bagFirst.push_back(bag != nullptr ? bag->getActor("Actor1") : nullptr);
        return true;
    }

    std::vector<CActor*> first;
    std::vector<CActor*> second;
    std::vector<CActor*> bagFirst;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the
    // vectors exist for as long as the listener can deliver an event.
    cAutoEventListener m_listener;
};

class CollisionPairsTest : public testing::Test {
protected:
    // The bus comes first because the watcher's listener signs up with it. TearDown takes them
    // apart in the opposite order, so the listener can still sign off.
    void SetUp() override
    {
        bus = std::make_unique<cEventManager>();
        watcher = std::make_unique<cCollideWatcher>();
    }

    void TearDown() override
    {
        watcher.reset();
        bus.reset();
    }

    // Two actors, the one at the lower address first.
    static void order(CActor*& low, CActor*& high)
    {
        // The addresses are compared as integers, since the language leaves the order of pointers
        // to unrelated objects unspecified. Callers can't predict which actor lies lower in
        // memory, so they sort the two before stating what to expect.
        if (reinterpret_cast<uintptr_t>(high) < reinterpret_cast<uintptr_t>(low)) {
            std::swap(low, high);
        }
    }

    std::unique_ptr<cEventManager> bus;
    std::unique_ptr<cCollideWatcher> watcher;
    // A plain member is enough to start with an empty table, as the framework builds a new fixture
    // object for each test.
    cCollisionEventManager manager;
};

TEST_F(CollisionPairsTest, APairIsReportedOnceWhileItsBodiesTouch)
{
    CPhysicsScene scene;
    // The slab is 1 high and centred at -0.5, so its top is at y 0. The unit boxes at 0.5 and 1.5
    // then rest exactly on the ground and on each other.
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    CBodyActor bottom;
    CBodyActor top;
    bottom.body = scene.addBox(1, 1, 1, 1.0f, 0, 0.5f, 0);
    top.body = scene.addBox(1, 1, 1, 1.0f, 0, 1.5f, 0);
    // The link is needed in both directions: getODEBody leads from the actor to its body, and this
    // call from the body back to its actor.
    BodySetActor(bottom.body, &bottom);
    BodySetActor(top.body, &top);
    CActor* low = &bottom;
    CActor* high = &top;
    order(low, high);

    // The frame's order: the pair bookkeeping, the notifications of the last step, the next step.
    for (int frame = 0; frame < 20; ++frame) {
        // Update looks at the contacts of the step before, so in the first frame it meets an empty
        // table. Running it after the notification instead would test a new pair before any step
        // had made a contact for it.
        manager.Update();
        if (frame % 2 == 0) {
            // The argument order alternates from frame to frame, so a table that told (top,
            // bottom) from (bottom, top) would raise a second event.
            manager.CollisionNotify(&top, &bottom);
        } else {
            manager.CollisionNotify(&bottom, &top);
        }
        scene.step();
    }
    ASSERT_EQ(watcher->first.size(), 1u) << "touching for many frames raises one event";
    EXPECT_EQ(watcher->first[0], low) << "Actor1 is the actor at the lower address";
    EXPECT_EQ(watcher->second[0], high);
    EXPECT_EQ(watcher->bagFirst[0], low);
    EXPECT_EQ(manager.GetPairCount(), 1);

    // Apart for one step and the update after it.
    BodySetPosition(top.body, 0, 5.0f, 0);
    // The step refreshes the contacts that Update goes by. With the top box centred at 5 its
    // underside is at 4.5, well clear of the lower box, whose top is near 1.
    scene.step();
    manager.Update();
    EXPECT_EQ(manager.GetPairCount(), 0);
    BodySetPosition(top.body, 0, 1.5f, 0);
    scene.step();
    // The table is already empty here, so this update has nothing to keep. The notification after
    // it therefore counts as a new pair.
    manager.Update();
    manager.CollisionNotify(&bottom, &top);
    ASSERT_EQ(watcher->first.size(), 2u) << "touching again is a new event";
    EXPECT_EQ(watcher->first[1], low);

    // The end of the level's game loop forgets the pair.
    manager.Reset();
    EXPECT_EQ(manager.GetPairCount(), 0);
    manager.CollisionNotify(&top, &bottom);
    // The boxes have not moved apart; the third event comes only from the table having been
    // emptied.
    EXPECT_EQ(watcher->first.size(), 3u);
}

// The lower actor has no body while the higher one really touches the ground. A pair kept alive by
// any contact of the higher actor would survive the update, and the test rules that out.
TEST_F(CollisionPairsTest, ABodilessLowerActorIsForgottenAndReportedAgain)
{
    CPhysicsScene scene;
    std::vector<std::unique_ptr<CBodyActor>> actors;
    actors.push_back(std::make_unique<CBodyActor>());
    actors.push_back(std::make_unique<CBodyActor>());
    CActor* low = actors[0].get();
    CActor* high = actors[1].get();
    order(low, high);
    // Only the higher actor has a body, and it touches something.
    CBodyActor* const bodied = static_cast<CBodyActor*>(high);
    scene.addGround(10, 1, 10, 0, -0.5f, 0);
    // Centred at 0.45, the unit box sinks 0.05 into the ground, so the step is certain to find a
    // contact.
    bodied->body = scene.addBox(1, 1, 1, 1.0f, 0, 0.45f, 0);
    BodySetActor(bodied->body, bodied);
    scene.step();

    manager.CollisionNotify(high, low);
    // The swapped arguments name a pair that is already stored, so no second event is raised.
    manager.CollisionNotify(low, high);
    EXPECT_EQ(watcher->first.size(), 1u);
    manager.Update();
    EXPECT_EQ(manager.GetPairCount(), 0);
    manager.CollisionNotify(high, low);
    EXPECT_EQ(watcher->first.size(), 2u);
    // The same actor twice is no pair.
    manager.CollisionNotify(low, low);
    EXPECT_EQ(watcher->first.size(), 2u);
    // The one pair left is the one stored again after the update; the call with the same actor
    // twice added nothing.
    EXPECT_EQ(manager.GetPairCount(), 1);
}

TEST_F(CollisionPairsTest, SixtyFourPairsFillTheTableAndTheNextWaits)
{
    std::vector<std::unique_ptr<CActor>> actors;
    // Two more than the table size: the hub, its 64 partners and one late actor, 66 in all.
    for (int i = 0; i < cCollisionEventManager::kMaxPairs + 2; ++i) {
        actors.push_back(std::make_unique<CActor>());
    }
    CActor* const hub = actors[0].get();
    for (int i = 1; i <= cCollisionEventManager::kMaxPairs; ++i) {
        manager.CollisionNotify(hub, actors[static_cast<size_t>(i)].get());
    }
    // The literal 64 ties the constant to its value, so changing the table size makes this test
    // fail.
    EXPECT_EQ(watcher->first.size(), 64u);
    CActor* const late = actors.back().get();
    // The late actor is passed first and the hub second. A full table must refuse the pair without
    // disturbing the 64 it holds.
    manager.CollisionNotify(late, hub);
    EXPECT_EQ(watcher->first.size(), 64u) << "no free slot: neither stored nor reported";
    EXPECT_EQ(manager.GetPairCount(), 64);

    // Without bodies no pair is in contact, so the update frees every slot.
    manager.Update();
    manager.CollisionNotify(late, hub);
    EXPECT_EQ(watcher->first.size(), 65u) << "reported once a slot is free";
}

TEST_F(CollisionPairsTest, APairWithADeletedActorIsDroppedWithoutBeingRead)
{
    CPhysicsScene scene;
    CBodyActor survivor;
    // Allocated by hand because the test has to end its life while the pair is still in the table.
    CBodyActor* const doomed = new CBodyActor;
    survivor.body = scene.addBox(1, 1, 1, 1.0f, 0, 0.5f, 0);
    doomed->body = scene.addBox(1, 1, 1, 1.0f, 0, 1.5f, 0);
    BodySetActor(survivor.body, &survivor);
    BodySetActor(doomed->body, doomed);
    scene.step();
    manager.CollisionNotify(&survivor, doomed);
    EXPECT_EQ(manager.GetPairCount(), 1);

    // The body outlives its actor in the scene, so it must drop its pointer first or it would go
    // on naming freed memory.
    BodySetActor(doomed->body, nullptr);
    delete doomed;
    // The pair's actor is gone by now. Update has to recognise that without touching the actor,
    // and must free the slot.
    manager.Update();
    EXPECT_EQ(manager.GetPairCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Scripted movement

// What the arrival callback saw: the actor, and whether the manager still moved it.
std::vector<u32> gArrivals;
// Runs parallel to gArrivals, with one entry for each call of the callback.
std::vector<bool> gMovingAtArrival;
// Works once: the callback clears it before starting the next move, so a later arrival can't start
// yet another.
bool gRestartOnArrival = false;

// Stands in for a script function taking one actor. The argument arrives in the call frame as a
// 32-bit address, which is recorded as it is and then turned back into a pointer.
void arrivedProxy(void* frame)
{
    u32 word = 0;
    memcpy(&word, frame, sizeof word);
    gArrivals.push_back(word);
    CActor* const actor = fromAddress32As<CActor>(word);
    cActorMovementManager* const manager = cActorMovementManager::m_instance;
    // Asked before the restart below, which would otherwise make the answer true.
    gMovingAtArrival.push_back(manager->IsMoving(actor));
    if (gRestartOnArrival) {
        gRestartOnArrival = false;
        // Passing 0 as the callback lets the second move end without another entry in gArrivals.
        manager->LerpActor(actor, 1.0f, CVector(9, 9, 9), CVector(0, 0, 0), 0);
    }
}

// Compares all six pose values within 1e-4. The angles are in radians, as the actor stores them.
void expectPose(const CActor& actor, const CVector& position, const CEulerAngles& angles, const char* what)
{
    EXPECT_NEAR(actor.pos.x, position.x, 1e-4f) << what;
    EXPECT_NEAR(actor.pos.y, position.y, 1e-4f) << what;
    EXPECT_NEAR(actor.pos.z, position.z, 1e-4f) << what;
    EXPECT_NEAR(actor.orient.pitch, angles.pitch, 1e-4f) << what;
    EXPECT_NEAR(actor.orient.heading, angles.heading, 1e-4f) << what;
    EXPECT_NEAR(actor.orient.bank, angles.bank, 1e-4f) << what;
}

class ActorMovementTest : public testing::Test {
protected:
    // The virtual machine has to be up before the export, and the event bus before the movement
    // manager, which stops its moves on the level exit event sent over that bus.
    void SetUp() override
    {
        TalvoVirtualMachine::init();
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void arrived(@CActor actor)", arrivedProxy);
        // A script passes the function's address; a native export's is its proxy's.
        callback = static_cast<int>(toAddress32(reinterpret_cast<const void*>(arrivedProxy)));
        // Without this check a wrong address would only show up later, as an arrival that is never
        // reported.
        ASSERT_TRUE(TalvoVirtualMachine::isNativeFunction(static_cast<u32>(callback)));
        bus = std::make_unique<cEventManager>();
        manager = std::make_unique<cActorMovementManager>();
        // These are globals and outlive the fixture, so results of an earlier test would be
        // counted here.
        gArrivals.clear();
        gMovingAtArrival.clear();
        gRestartOnArrival = false;
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the manager goes while the bus still exists, and the virtual
        // machine goes last.
        manager.reset();
        bus.reset();
        TalvoVirtualMachine::kill();
    }

    // The script function's address, in the integer form the movers take. Tests pass 0 for a move
    // without a callback.
    int callback = 0;
    std::unique_ptr<cEventManager> bus;
    std::unique_ptr<cActorMovementManager> manager;
    CActor actor;
};

TEST_F(ActorMovementTest, ALinearMoveShowsTheStartThenHalfWayThenArrivesAndCallsBack)
{
    ASSERT_EQ(cActorMovementManager::m_instance, manager.get());
    manager->LerpActor(&actor, 1.0f, CVector(2, 4, 6), CVector(0, 1.0f, 0), callback);
    EXPECT_TRUE(manager->IsMoving(&actor));
    // A second request while moving is ignored.
    manager->LerpActor(&actor, 0.1f, CVector(-5, -5, -5), CVector(0, 0, 0), callback);

    // An update shows the pose for the time gathered so far and only then adds its own dt. A
    // one-second move in steps of 0.5 therefore shows t 0, 0.5 and 1, and arrives in the third
    // update.
    manager->Update(0.5f);
    expectPose(actor, CVector(0, 0, 0), CEulerAngles(0, 0, 0), "the first update shows the start pose");
    manager->Update(0.5f);
    expectPose(actor, CVector(1, 2, 3), CEulerAngles(0, 0.5f, 0), "half way");
    EXPECT_TRUE(gArrivals.empty());
    manager->Update(0.5f);
    expectPose(actor, CVector(2, 4, 6), CEulerAngles(0, 1.0f, 0), "arrived");
    EXPECT_FALSE(manager->IsMoving(&actor));
    ASSERT_EQ(gArrivals.size(), 1u);
    EXPECT_EQ(gArrivals[0], toAddress32(&actor));
    EXPECT_FALSE(gMovingAtArrival[0]) << "the mover is free before the call";
    // One more update after the arrival shows that the callback is not repeated.
    manager->Update(0.5f);
    EXPECT_EQ(gArrivals.size(), 1u);
}

TEST_F(ActorMovementTest, CurvesPassThroughTheirBlendedPoints)
{
    // Bezier: start (0,0,0), control (0,4,0), destination (4,0,0); at t 0.5: (1, 2, 0).
    manager->BezierActor(&actor, CVector(0, 4, 0), CVector(4, 0, 0), CVector(0, 0, 0), 2.0f, 0);
    // The move lasts 2 seconds, so the second update shows t 0.5 and the third arrives.
    manager->Update(1.0f);
    manager->Update(1.0f);
    expectPose(actor, CVector(1, 2, 0), CEulerAngles(0, 0, 0), "Bezier half way");
    manager->Update(1.0f);
    // The mover must be free and the actor at (4, 0, 0), because the spline below starts from
    // there.
    EXPECT_FALSE(manager->IsMoving(&actor));

    // Spline from (4,0,0): way points (4,3,0) and (7,3,0), destination (7,0,0); headings in degrees
    // 90 and 90 to 0. Half way the curve is at (5.5, 2.25, 0) and the heading is blended per
    // component: 3/8 * 90 + 3/8 * 90 = 67.5 degrees.
    const float kDeg = 0.017453292f;
    manager->SplineActor(&actor, CVector(4, 3, 0), CVector(0, 90, 0), CVector(7, 3, 0), CVector(0, 90, 0),
                         CVector(7, 0, 0), CVector(30, 0, -45), 1.0f, callback);
    manager->Update(0.5f);
    manager->Update(0.5f);
    // The weights at t 0.5 are 1/8, 3/8, 3/8 and 1/8: x is (4 + 12 + 21 + 7) / 8 = 5.5, and y is
    // (0 + 9 + 9 + 0) / 8 = 2.25.
    EXPECT_NEAR(actor.pos.x, 5.5f, 1e-4f);
    EXPECT_NEAR(actor.pos.y, 2.25f, 1e-4f);
    EXPECT_NEAR(actor.orient.heading, 67.5f * kDeg, 1e-4f);
    manager->Update(0.5f);
    // SplineActor takes degrees and leaves radians on the actor, unlike LerpActor, whose angles
    // are radians already. The vector's x, y and z become pitch, heading and bank.
    expectPose(actor, CVector(7, 0, 0), CEulerAngles(30 * kDeg, 0, -45 * kDeg), "the end in radians");
    EXPECT_EQ(gArrivals.size(), 1u);
}

TEST_F(ActorMovementTest, ZeroDurationArrivesAtOnceAndACallbackMayMoveAgain)
{
    gRestartOnArrival = true;
    manager->LerpActor(&actor, 0.0f, CVector(1, 1, 1), CVector(0, 0, 0), callback);
    // With a duration of 0 the time gathered, also 0, already reaches the end, so the dt passed
    // here plays no part.
    manager->Update(1.0f / 60.0f);
    ASSERT_EQ(gArrivals.size(), 1u);
    // The slot has to be free before the call. Otherwise the LerpActor inside the callback would
    // be ignored as a second request for a moving actor.
    EXPECT_FALSE(gMovingAtArrival[0]);
    expectPose(actor, CVector(1, 1, 1), CEulerAngles(0, 0, 0), "arrived in the first update");
    EXPECT_TRUE(manager->IsMoving(&actor)) << "the callback started the next move";
    manager->Update(0.5f);
    manager->Update(0.5f);
    manager->Update(0.5f);
    expectPose(actor, CVector(9, 9, 9), CEulerAngles(0, 0, 0), "the second move arrived");
    EXPECT_EQ(gArrivals.size(), 1u) << "the second move had no callback";
}

TEST_F(ActorMovementTest, MovesStopWithoutCallbackOnKillLevelExitAndDeletion)
{
    manager->LerpActor(&actor, 1.0f, CVector(4, 0, 0), CVector(0, 0, 0), callback);
    manager->Update(0.5f);
    // The dt of 0.25 does not show yet: this update draws the 0.5 gathered by the one before, so x
    // is 4 * 0.5 = 2.
    manager->Update(0.25f);
    manager->KillMovement(&actor);
    EXPECT_FALSE(manager->IsMoving(&actor));
    manager->Update(1.0f);
    expectPose(actor, CVector(2, 0, 0), CEulerAngles(0, 0, 0), "kill keeps where the last update put it");

    manager->LerpActor(&actor, 1.0f, CVector(8, 0, 0), CVector(0, 0, 0), callback);
    // The manager hears this through the bus. The actor stays at x 2, where the kill left it, and
    // the 2 seconds that follow must not move it.
    bus->TriggerEvent(cLevelExitEvent());
    EXPECT_FALSE(manager->IsMoving(&actor));
    manager->Update(2.0f);
    expectPose(actor, CVector(2, 0, 0), CEulerAngles(0, 0, 0), "level exit moves nothing");

    CActor* const doomed = new CActor;
    manager->LerpActor(doomed, 1.0f, CVector(8, 0, 0), CVector(0, 0, 0), callback);
    // The move is still pending when its actor goes, so the updates below must neither write to
    // the actor nor call back with its address.
    delete doomed;
    manager->Update(2.0f);
    manager->Update(2.0f);
    EXPECT_TRUE(gArrivals.empty());
    // Every slot is free again: 64 actors can move.
    std::vector<std::unique_ptr<CActor>> crowd;
    // If one of the three stopped moves had kept its slot, this loop would run out of slots and
    // end in the manager's fatal stop.
    for (int i = 0; i < cActorMovementManager::kMaxMovers; ++i) {
        crowd.push_back(std::make_unique<CActor>());
        manager->LerpActor(crowd.back().get(), 1.0f, CVector(1, 0, 0), CVector(0, 0, 0), 0);
    }
    EXPECT_TRUE(manager->IsMoving(crowd.back().get()));
}

TEST_F(ActorMovementTest, NothingMovesWhileTheScreenManagerPausesTheGame)
{
    CGame game;
    cScreenManager screens;
    // The game only borrows the screen manager. The pointer is cleared at the end of the test
    // because screens, declared later, is destroyed before game.
    game.m_screenManager = &screens;
    game.frameTime = 0.5f;
    manager->LerpActor(&actor, 1.0f, CVector(4, 0, 0), CVector(0, 0, 0), callback);
    game.m_paused = true;
    // Five frames of 0.5 seconds would be more than enough to finish the one-second move if the
    // pause let time through.
    for (int i = 0; i < 5; ++i) {
        game.ProjectSpecificSimulate();
    }
    expectPose(actor, CVector(0, 0, 0), CEulerAngles(0, 0, 0), "paused");
    EXPECT_TRUE(manager->IsMoving(&actor));
    game.m_paused = false;
    game.ProjectSpecificSimulate();
    game.ProjectSpecificSimulate();
    // Two running frames show t 0 and then 0.5, so x is 2. Any time gathered during the pause
    // would have put the actor further along.
    expectPose(actor, CVector(2, 0, 0), CEulerAngles(0, 0, 0), "running again");
    game.m_screenManager = nullptr;
}

TEST_F(ActorMovementTest, TheSixtyFifthMovingActorIsAFatalStop)
{
    std::vector<std::unique_ptr<CActor>> crowd;
    // The bound is inclusive: one actor more than there are slots.
    for (int i = 0; i <= cActorMovementManager::kMaxMovers; ++i) {
        crowd.push_back(std::make_unique<CActor>());
    }
    for (int i = 0; i < cActorMovementManager::kMaxMovers; ++i) {
        manager->LerpActor(crowd[static_cast<size_t>(i)].get(), 1.0f, CVector(1, 0, 0), CVector(0, 0, 0), 0);
    }
    // The statement runs in a child process, so the stop ends only that child. The last actor is
    // the one without a slot.
    EXPECT_DEATH(manager->LerpActor(crowd.back().get(), 1.0f, CVector(1, 0, 0), CVector(0, 0, 0), 0),
                 "cActorMovementManager ran out of slots for actors to move!! Talk to a programmer!");
}

}  // namespace
