// The concrete actor base and the actor hooks of collision, damage and bodies: collision filters,
// fades and ambient, the enable event, responses, contact notifications, body velocities, the
// bounding-box query, and the script bindings of the actor base.
#include "tests/entity/test_classes.h"
#include "tests/script/talvo_test_support.h"

#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/world.h"
#include "render/display_list.h"
#include "script/event_calls/event_call.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace actor_test {

// An actor whose mass and body the test sets, recording the impulses it receives.
class CBodyActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CBodyActor; }
    // The test sets this directly. With null the actor counts as bodiless and its mass comes from
    // the field below.
    dxBody* getODEBody(CVector* /*offset*/) override { return body; }
    // With a body the base class computes the mass, so the mass field only matters while body is
    // null.
    float getMass() override { return body != nullptr ? CActor::getMass() : mass; }
    // Only records: nothing is passed on to the base or the body. A null point is stored as the
    // zero vector, which keeps impulses and points the same length, so one index fits both.
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override
    {
        impulses.push_back(impulse);
        points.push_back(point != nullptr ? *point : kZeroVector);
    }

    static CEntityClassType registryEntry;
    // Not owned. The fixture's makeBody keeps the list of bodies and destroys them at tear-down.
    dxBody* body = nullptr;
    float mass = 1.0f;
    std::vector<CVector> impulses;
    std::vector<CVector> points;
};
CEntityClassType CBodyActor::registryEntry("CBodyActor", &CBodyActor::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CBodyActor));

// A geom without a shape, placed in no space. It is enough for tests that only need a geom's owner
// and body links, since computeAABB leaves the bounds alone.
class CTestGeom : public dxGeom {
public:
    CTestGeom() : dxGeom(nullptr, true) {}
    void computeAABB() override {}
};

// Counts the enable events of the bus.
class CEnableListener {
public:
    bool onEvent(const sActorEnabledOrDisabledEvent& event)
    {
        actors.push_back(event.actor);
        states.push_back(event.enabled);
        return true;
    }

    std::vector<CActor*> actors;
    std::vector<bool> states;
};

// The script machine's test helpers, for programs that call the actor natives.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::loadMain;
    using TalvoTest::readInt;
    using TalvoTest::readString;
    using TalvoTest::runMain;
    using TalvoTest::writeInt;
};

}  // namespace actor_test

using namespace actor_test;

namespace {

// Owns the game, the physics world and the bodies. Actors made with add() belong to the game's
// list and are deleted through it, so a test must not delete them itself or put them on the stack.
class ActorTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        // The test class is not part of the registry the base fixture prepares, so it is added
        // here, before a test creates a CBodyActor.
        CBodyActor::registryEntry.registerAndInherit(gActorClassRegistry);
        initScratchMemory();
        world = WorldCreate();
    }

    void TearDown() override
    {
        // The loop ends only because an actor's destructor takes it off the game's list, which
        // moves firstActor on. Actors go first as a CBodyActor holds a bare pointer to a body
        // destroyed below.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        // The bodies were created in this world, so they are destroyed while it still exists.
        for (dxBody* body : bodies) {
            BodyDestroy(body);
        }
        WorldDestroy(world);
        killScratchMemory();
        EntityRegistryTest::TearDown();
    }

    // Creates an actor, names it and hands it to the game's list. The returned pointer stays valid
    // until TearDown deletes the actor.
    template <typename T>
    T* add(const char* name)
    {
        T* const actor = new T;
        actor->setName(name);
        game.addActorToList(actor);
        return actor;
    }

    // Remembers the body for TearDown, so the caller must not destroy it.
    dxBody* makeBody()
    {
        dxBody* const body = BodyCreate(world);
        bodies.push_back(body);
        return body;
    }

    CGameBase game;
    dxWorld* world = nullptr;
    std::vector<dxBody*> bodies;
};

// Compares each component with an absolute tolerance of 1e-4. A failure is reported with a line in
// this helper, so look at the printed expressions and the test name to find the call.
void expectNear(const CVector& actual, const CVector& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// Collision filters

TEST_F(ActorTest, CollideFiltersLookAtTheOtherActorsClassAndName)
{
    CProp* const crate = add<CProp>("crate01");
    CTrigger* const barrel = add<CTrigger>("barrel");
    CWaypoint* const self = add<CWaypoint>("self");
    CTestGeom mine;
    CTestGeom crateGeom;
    CTestGeom barrelGeom;
    // Gets no actor, unlike the two geoms above, and stands for a geom without an owner.
    CTestGeom level;
    GeomSetActor(&crateGeom, crate);
    GeomSetActor(&barrelGeom, barrel);

    struct Case {
        const char* onlyClasses;
        const char* onlyActors;
        const char* neverClasses;
        const char* neverActors;
        bool crateCollides;
        bool barrelCollides;
    };
    // The two "only" lists widen each other: with CTrigger and crate01 the barrel passes by class
    // and the crate by name. The two "never" lists add up the same way. In the last row crate0?
    // shuts out the crate, and !CProp, which matches classes other than CProp, shuts out the
    // barrel.
    const Case cases[] = {
        {"", "", "", "", true, true},
        {"", "crate*", "CProp", "", true, false},  // the never filters are ignored
        {"CTrigger", "", "", "", false, true},
        {"CTrigger", "crate01", "", "", true, true},
        {"", "", "CProp", "", false, true},
        {"", "", "", "dog  BARREL", true, false},  // two spaces: both sides still match
        {"", "", "!CProp", "crate0?", false, false},
    };
    // All four filters are written for each row, so nothing carries over from the row before.
    for (const Case& c : cases) {
        self->onlyCollideWithClasses = c.onlyClasses;
        self->onlyCollideWithActors = c.onlyActors;
        self->neverCollideWithClasses = c.neverClasses;
        self->neverCollideWithActors = c.neverActors;
        EXPECT_EQ(CActor::collideFilter(self, &mine, &crateGeom), c.crateCollides) << c.onlyActors << c.neverActors;
        EXPECT_EQ(CActor::collideFilter(self, &mine, &barrelGeom), c.barrelCollides) << c.onlyActors << c.neverActors;
        EXPECT_TRUE(CActor::collideFilter(self, &mine, &level)) << "ownerless geoms always collide";
    }
    // Without an actor there are no filters to consult, so the pair collides.
    EXPECT_TRUE(CActor::collideFilter(nullptr, &mine, &crateGeom));
}

TEST(NameListTest, EntriesAreComparedInPlace)
{
    const std::string longEntry(200, 'a');
    // The long name is the second entry, so the search also has to step past "x " to reach it.
    EXPECT_TRUE(CActor::nameInList(("x " + longEntry).c_str(), longEntry.c_str())) << "no entry is too long";
    // The first 75 characters of a 200-character entry must not match. A comparison that cut
    // entries to a fixed buffer of that size would accept them.
    EXPECT_FALSE(CActor::nameInList(longEntry.c_str(), longEntry.substr(0, 75).c_str()));
    EXPECT_TRUE(CActor::nameInList("pan pot", "POT"));
    // "po" is only the start of "pot"; an entry has to match as a whole.
    EXPECT_FALSE(CActor::nameInList("pan pot", "po"));
    // The wildcard stands in the list, not in the name looked up: "p?t" takes "pit" with ?
    // standing for the i.
    EXPECT_TRUE(CActor::nameInList("pan p?t", "pit"));
    EXPECT_FALSE(CActor::nameInList("", "pan"));
}

// ---------------------------------------------------------------------------------------------
// Alpha, ambient, set-up, enabling

TEST_F(ActorTest, FadesReachTheirTargetAndStop)
{
    CProp* const prop = add<CProp>("ghost");
    // A fade time of 0 sets the value at once, without a call to updateAlpha.
    prop->startFade(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(prop->getFadeValue(), 0.5f);
    prop->startFade(1.0f, 0.0f);
    // From 1 to 0 in 2 seconds is 0.5 a second: 0.5 is left after the first second. The next step
    // of 1.5 seconds would give -0.25, but the value stops at the target 0 and the rate is
    // cleared.
    prop->startFade(0.0f, 2.0f);
    EXPECT_FLOAT_EQ(prop->updateAlpha(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(prop->updateAlpha(1.5f), 0.0f);
    EXPECT_FLOAT_EQ(prop->fadeRate, 0.0f);

    CDisplayList list;
    CDisplayListNode* const node = list.addNodeNoTrivialReject(prop->lBoundingBox, nullptr, 1, 0, nullptr);
    ASSERT_NE(node, nullptr);
    // Taken before the calls, so that the checks below compare against the node's own starting
    // flags.
    const s32 flags = node->flags;
    prop->startFade(1.0f, 0.0f);
    prop->setAlphaFade(node);
    EXPECT_EQ(node->flags, flags) << "an opaque actor leaves the node alone";
    prop->startFade(0.25f, 0.0f);
    prop->setAlphaFade(node);
    // Equality, not a bit test: the fade may add these two flags and no others.
    EXPECT_EQ(node->flags, flags | CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagAlpha);
    EXPECT_FLOAT_EQ(node->alpha, 0.25f);
}

TEST_F(ActorTest, AmbientFallsBackToTheDefaultsAndChecksItsRange)
{
    CProp* const prop = add<CProp>("lamp");
    EXPECT_FLOAT_EQ(prop->getCustomAmbientRed(), 0.2f);
    EXPECT_FLOAT_EQ(prop->getCustomAmbientBlue(), 0.2f);
    prop->setCustomAmbientParameters(0.0f, 0.0f, 0.5f);
    // A custom 0 is a real value and does not fall back to the default of 0.2.
    EXPECT_FLOAT_EQ(prop->getCustomAmbientRed(), 0.0f);
    EXPECT_FLOAT_EQ(prop->getCustomAmbientBlue(), 0.5f);
    // The fatal exit happens in the child process of the death test, so the shared default ambient
    // of this process is unchanged.
    EXPECT_EXIT(CActor::setDefaultCustomAmbient(0.0f, 2.5f, 0.0f), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "ambient color invalid, must be -CDisplayListNode::kMaxCustomAmbientValue .. "
                "CDisplayListNode::kMaxCustomAmbientValue");
    EXPECT_EXIT(prop->setCustomAmbientParameters(-2.01f, 0.0f, 0.0f),
                testing::ExitedWithCode(sdk::os::kFatalExitCode), "ambient color invalid");
}

TEST_F(ActorTest, EnablingRaisesTheEventBothWaysAndADamageFilterNamingNoFunctionFailsSetUp)
{
    cEventManager bus;
    CEnableListener listener;
    // Declared after the bus and the listener, so it is destroyed first, while both still exist.
    cAutoEventListener hook(listener, &CEnableListener::onEvent);
    CProp* const prop = add<CProp>("door");
    prop->enable(false);
    // The actor is already disabled, so this call raises nothing: three calls give two events.
    prop->enable(false);
    prop->enable(true);
    ASSERT_EQ(listener.states.size(), 2u);
    EXPECT_FALSE(listener.states[0]);
    EXPECT_TRUE(listener.states[1]);
    EXPECT_EQ(listener.actors[0], prop);

    // A damage filter naming no function fails the set-up with the reason, which the level gives with the
    // actor's name.
    const bool late = CEventBase::allowLateBinding;
    // With late binding off, a function name that cannot be found is an error at set-up. The
    // setting is static, so the old value is put back at the end of the test.
    CEventBase::allowLateBinding = false;
    prop->damageFilterEvent.setData("door_preHurt");
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(prop->setup(error, warnings));
    EXPECT_STREQ(error, "Function 'door_preHurt' not found");
    CStrList errors;
    // The failed set-up above did not count as done: the game tries the actor again and meets the
    // same error.
    EXPECT_FALSE(game.setupActors(errors, warnings));
    ASSERT_EQ(errors.getCount(), 1);
    EXPECT_STREQ(errors.get(0), "Actor 'door': Function 'door_preHurt' not found");
    CEventBase::allowLateBinding = late;
}

// ---------------------------------------------------------------------------------------------
// Responses and notifications

TEST_F(ActorTest, ResponsesPushBackAlongTheNormal)
{
    CBodyActor* const actor = add<CBodyActor>("crate");
    // One contact and the answer expected for it. The impulse is compared only in rows where
    // responds is true.
    struct Case {
        const char* what;
        float mass;
        CVector normal;
        CVector otherVelocity;
        float restitution;
        float otherInvMass;
        bool responds;
        CVector impulse;
    };
    const CVector up(0.0f, 1.0f, 0.0f);
    // The impulse is closing speed times (1 + restitution), divided by the sum of both inverse
    // masses. The first row gives 10 / (1 + 1) = 5, the bouncing one 0.04 * 1.5 / 2 = 0.03.
    // Without a normal the other side's velocity gives the direction: 3 / 2 = 1.5 along x. The
    // slow contact at 0.04 is dropped when it has no bounce, but answered when it has.
    const Case cases[] = {
        {"10 ft/s against the normal", 1.0f, up, CVector(0.0f, -10.0f, 0.0f), 0.0f, 1.0f, true, CVector(0, -5, 0)},
        {"0.04 ft/s", 1.0f, up, CVector(0.0f, -0.04f, 0.0f), 0.0f, 1.0f, false, kZeroVector},
        {"0.04 ft/s bouncing", 1.0f, up, CVector(0.0f, -0.04f, 0.0f), 0.5f, 1.0f, true, CVector(0, -0.03f, 0)},
        {"no normal, too slow", 1.0f, kZeroVector, CVector(0.00005f, 0.0f, 0.0f), 0.0f, 1.0f, false, kZeroVector},
        {"no normal", 1.0f, kZeroVector, CVector(3.0f, 0.0f, 0.0f), 0.0f, 1.0f, true, CVector(1.5f, 0, 0)},
        {"mass 0", 0.0f, up, CVector(0.0f, -10.0f, 0.0f), 0.0f, 1.0f, false, kZeroVector},
    };
    for (const Case& c : cases) {
        actor->mass = c.mass;
        SCollisionNotify note;
        note.normal = c.normal;
        note.otherPointVelocity = c.otherVelocity;
        note.restitution = c.restitution;
        note.otherInvMass = c.otherInvMass;
        CVector impulse = kZeroVector;
        EXPECT_EQ(actor->computeCollisionResponse(note, &impulse), c.responds) << c.what;
        if (c.responds) {
            expectNear(impulse, c.impulse);
        }
    }

    // An immovable body hit by a side without a body: no inverse mass anywhere, no response.
    dxBody* const body = makeBody();
    body->invMass = 0.0f;
    // The inertia is cleared too, since a body that can still turn could give way at the contact
    // point even with no inverse mass.
    memset(body->invInertia, 0, sizeof body->invInertia);
    actor->body = body;
    SCollisionNotify still;
    still.normal = up;
    still.otherPointVelocity = CVector(0.0f, -10.0f, 0.0f);
    still.otherInvMass = 0.0f;
    CVector impulse = kZeroVector;
    EXPECT_FALSE(actor->computeCollisionResponse(still, &impulse));
    // A refused response leaves the caller's vector as it was.
    EXPECT_EQ(impulse, kZeroVector);

    // Only notes asking for a response push.
    actor->body = nullptr;
    // The last row of the table left the mass at 0, which would suppress the response checked
    // here.
    actor->mass = 1.0f;
    SCollisionNotify notes[2];
    notes[0].normal = up;
    notes[0].otherPointVelocity = CVector(0.0f, -10.0f, 0.0f);
    notes[0].otherInvMass = 1.0f;
    notes[0].restitution = 0.0f;
    notes[0].applyResponse = false;
    // The copy differs from the first note only in the flag and the point, so the flag alone
    // decides which one pushes.
    notes[1] = notes[0];
    notes[1].applyResponse = true;
    notes[1].point = CVector(1.0f, 2.0f, 3.0f);
    actor->collisionNotify(2, notes);
    // computeCollisionResponse only calculates, so the calls above recorded nothing and the one
    // impulse comes from collisionNotify.
    ASSERT_EQ(actor->impulses.size(), 1u);
    expectNear(actor->points[0], CVector(1.0f, 2.0f, 3.0f));
}

TEST_F(ActorTest, ContactsBecomeNotificationsForTheOwnerOfTheGeom)
{
    CBodyActor* const mine = add<CBodyActor>("mine");
    CBodyActor* const other = add<CBodyActor>("other");
    dxBody* const otherBody = makeBody();
    // The notification reads this velocity, not the body's current one, which stays at zero here.
    otherBody->lastLinearVel[0] = 4.0f;
    CTestGeom myGeom;
    CTestGeom otherGeom;
    GeomSetActor(&myGeom, mine);
    GeomSetActor(&otherGeom, other);
    GeomSetBody(&otherGeom, otherBody);

    // Lays the joints directly behind the group head, where the notify code reads count of them.
    // The empty initializer zeroes the components not set below.
    struct {
        dxJointContactGroup head;
        dxJointContact joints[2];
    } group = {};
    group.head.g1 = &myGeom;
    group.head.g2 = &otherGeom;
    group.head.count = 2;
    group.joints[0].contact.geom.position[0] = 1.0f;
    group.joints[0].contact.geom.normal[1] = 1.0f;
    group.joints[1].contact.geom.position[2] = 2.0f;
    group.joints[1].contact.geom.normal[1] = 1.0f;

    // The queue is static and shared by all tests, so the count starts from a known value.
    CGameBase::collisionNotifyQueueCount = 0;
    CBodyActor* const stranger = add<CBodyActor>("stranger");
    CActorBase::standardActorODEContactNotify(stranger, &group.head);
    EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 0) << "a group the actor takes no part in";
    CActorBase::standardActorODEContactNotify(mine, &group.head);
    // One note for each contact of the group.
    ASSERT_EQ(CGameBase::collisionNotifyQueueCount, 2);
    const SCollisionNotify& first = CGameBase::collisionNotifyQueueList[0];
    EXPECT_EQ(first.actor, mine);
    EXPECT_EQ(first.otherActor, other);
    EXPECT_EQ(first.geom, &myGeom);
    expectNear(first.point, CVector(1.0f, 0.0f, 0.0f));
    // My geom is the group's first: the normal turns round.
    expectNear(first.normal, CVector(0.0f, -1.0f, 0.0f));
    // The other body does not spin, so its velocity at the contact point is just its linear
    // velocity.
    expectNear(first.otherPointVelocity, CVector(4.0f, 0.0f, 0.0f));
    EXPECT_GT(first.otherInvMass, 0.0f);
    EXPECT_FALSE(first.applyResponse);
    EXPECT_TRUE(first.velocitiesValid);

    CActorBase::standardActorODEContactNotify(other, &group.head);
    // Notes are appended: mine took entries 0 and 1, so the first one for other is entry 2.
    const SCollisionNotify& theirs = CGameBase::collisionNotifyQueueList[2];
    expectNear(theirs.normal, CVector(0.0f, 1.0f, 0.0f));
    // The inverse mass comes from the body and not from getMass, which would return 1 for mine.
    EXPECT_FLOAT_EQ(theirs.otherInvMass, 0.0f) << "my side has no body";
    // Handles the queued notes while the actors they point to are still alive.
    game.processCollisionNotify();
    // The geom is a local and dies before TearDown destroys the body, so the link between them is
    // cut here.
    GeomSetBody(&otherGeom, nullptr);
}

TEST_F(ActorTest, DamageTurnsIntoACollisionOnlyWhenItAsksForAResponse)
{
    CBodyActor* const actor = add<CBodyActor>("anvil");
    CGameBase::collisionNotifyQueueCount = 0;
    SDamageInfo damage;
    damage.collision.actor = actor;
    damage.collision.applyResponse = false;
    EXPECT_FALSE(actor->convertDamageToCollision(damage));
    damage.collision.applyResponse = true;
    EXPECT_TRUE(actor->convertDamageToCollision(damage));
    // Also shows that the refused call queued nothing, since the count was 0 before both calls.
    EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 1);
    // The queued note points to an actor that TearDown deletes, and the queue outlives this test.
    game.resetCollisionNotifyQueue();
}

// ---------------------------------------------------------------------------------------------
// Bodies and queries

TEST_F(ActorTest, BodyVelocitiesAndAttachedChildren)
{
    CBodyActor* const parent = add<CBodyActor>("wheel");
    CBodyActor* const child = add<CBodyActor>("spoke");
    dxBody* const body = makeBody();
    BodySetAngularVel(body, 0.0f, 1.0f, 0.0f);
    BodySetLinearVel(body, 0.0f, 0.0f, 2.0f);
    parent->body = body;
    // With a body set, getMass goes to the base class, which takes the value from the body.
    EXPECT_FLOAT_EQ(parent->getMass(), BodyGetMassValue(body));
    child->warpToEulerAngles(CVector(1.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    // The child has no body of its own, so the velocities below can only come from the parent's
    // body.
    parent->attachActor(child);
    // The parent's point velocity at the child: (0, 0, 2) + (0, 1, 0) x (1, 0, 0).
    expectNear(child->getInertialVelocity(), CVector(0.0f, 0.0f, 1.0f));
    expectNear(child->getAngularVelocity(), CVector(0.0f, 1.0f, 0.0f));
    // Keeps the position and changes only the orientation, so the world velocity worked out above
    // still holds.
    child->warpToEulerAngles(child->pos, CEulerAngles(0.0f, kHalfPi, 0.0f));
    // In body axes: turned a quarter about +y, world +z is the body's -x.
    expectNear(child->getBodyVelocity(), CVector(-1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(child->getFloorHeight(), -98.0f) << "nothing below";
}

TEST_F(ActorTest, OnlyBoundingBoxQueriesAreAnswered)
{
    CProp* const prop = add<CProp>("crate");
    prop->warpToEulerAngles(CVector(0.0f, 0.0f, 10.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    CCollisionInfo query;
    query.setupRay(CVector(0.0f, 4.0f, 0.0f), CVector(0.0f, 4.0f, 20.0f));
    // The same ray is asked twice; only the purpose differs, and this one is refused.
    query.purpose = 1;
    EXPECT_FALSE(prop->collideWithMe(query));
    query.purpose = 7;
    ASSERT_TRUE(prop->collideWithMe(query));
    // maxT is a fraction of the ray: it enters the box at z = 6 of a length of 20, and 6 / 20 =
    // 0.3.
    EXPECT_NEAR(query.maxT, 0.3f, 1e-5f);
    ASSERT_EQ(query.getResultCount(), 1);
    expectNear(query.getResult(0)->point, CVector(0.0f, 4.0f, 6.0f));
    expectNear(query.getResult(0)->normal, CVector(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory) << "the scratch query is released";

    // A turned actor answers in its own frame.
    prop->warpToEulerAngles(CVector(0.0f, 0.0f, 10.0f), CEulerAngles(0.0f, kHalfPi, 0.0f));
    CCollisionInfo side;
    side.purpose = 7;
    // The ray runs towards -x. After the quarter turn the actor's own +z axis points along world
    // +x, so its local +z face is hit, and the point and normal come back in world space.
    side.setupRay(CVector(20.0f, 4.0f, 10.0f), CVector(0.0f, 4.0f, 10.0f));
    ASSERT_TRUE(prop->collideWithMe(side));
    expectNear(side.getResult(0)->point, CVector(4.0f, 4.0f, 10.0f));
    expectNear(side.getResult(0)->normal, CVector(1.0f, 0.0f, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// Script bindings

TEST_F(ActorTest, TheActorBaseNativesFromAProgram)
{
    // Comes before the program is loaded, since that program calls these natives by their
    // signatures.
    ActorBaseGlobals::initClass();
    CProp* const prop = add<CProp>("Kettle");
    // getName on the actor, then on null; createActorOfType of an abstract and of a concrete class.
    // Data: the class names at 0 and 4, the results at 8, 12 and 16, the actor at 20.
    const std::string body =
        " mov [8], _\n mov [12], [data+20]\n call #N\"string CActorBase::getName{@CActorBase}()\", _, #8\n"
        " mov [data+8], [8]\n"
        " mov [8], _\n mov [12], [data+0]\n mov [16], #1.0f\n mov [20], #2.0f\n mov [24], #3.0f\n"
        " call #N\"@CActor createActorOfType(string,vector)\", _, #8\n mov [data+12], [8]\n"
        " mov [8], _\n mov [12], [data+4]\n mov [16], #1.0f\n mov [20], #2.0f\n mov [24], #3.0f\n"
        " call #N\"@CActor createActorOfType(string,vector)\", _, #8\n mov [data+16], [8]\n"
        " mov [8], _\n mov [12], _\n call #N\"string CActorBase::getName{@CActorBase}()\", _, #8\n ret\n";
    TalvoProgram* const program = Script::loadMain(body, 32, ".string \"CActorBase\"\n.string \"CProp\"\n");
    ASSERT_NE(program, nullptr);
    // The actor's address is known only at run time, so it is written into the data between
    // loading and running, as the 32-bit form the script uses.
    Script::writeInt(program, 20, static_cast<s32>(toAddress32(prop)));
    std::string error;
    // The program ends with getName on null on purpose, so the run must report a failure. The
    // results of the earlier calls are already in the data and can still be read.
    EXPECT_EQ(Script::runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "CActorBase::getName - called on NULL object");
    EXPECT_EQ(Script::readString(program, 8), "Kettle");
    // The program leaves the string in its data without releasing it, so the test does so after
    // reading the text.
    talvoReleaseString(static_cast<u32>(Script::readInt(program, 8)));
    EXPECT_EQ(Script::readInt(program, 12), 0) << "abstract classes make no actor";
    CActor* const made = fromAddress32As<CActor>(static_cast<u32>(Script::readInt(program, 16)));
    ASSERT_NE(made, nullptr);
    // No name was passed: the native makes one from the class name without its C, plus a number.
    EXPECT_STREQ(made->getName(), "Prop0");
    // The new actor is in the game's list, so TearDown deletes it. The lookup ignores case.
    EXPECT_EQ(game.findActorByName("prop0"), made);
    // The native also runs the set-up, so the script receives an actor that is ready and enabled.
    EXPECT_EQ(made->setupState, kSetupStateDone);
    EXPECT_EQ(made->pos, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(made->isEnabled());
    // Only checks that this native is registered; it is not called.
    EXPECT_NE(TalvoVirtualMachine::findExport("Vector CActorBase::getTagOrient{@CActorBase}(String)"), nullptr);
}

}  // namespace
