// The physics object base: building body and geoms from a definition (and freeing them when that
// fails), part status through damage, the body and actor following each other, impulses, wake-ups
// held back by a scope, joints; then the damage model: hits spreading through the components, pieces
// breaking off and falling away.
#include "tests/entity/test_classes.h"
#include "tests/entity/physics_definition.h"

#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "entity/chunk_manager.h"
#include "entity/damage_info.h"
#include "entity/joint_data.h"
#include "entity/physics_file.h"
#include "entity/physics_object_base.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/joint_kinds.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/space.h"
#include "physics/world.h"
#include "foundation/core/console_os.h"
#include "foundation/streams/memory_stream.h"
#include "render/model.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises CPhysicsObjectBase through a small subclass that counts deaths and break events and
// keeps every collision record passed to convertDamageToCollision. The first fixture registers the
// class and builds a level with a floor; its make() points an object at a Definition, places it
// and runs setup, and damage() then sets one component's remaining hit points directly. The second
// fixture adds a CGameBase, whose actor list receives the pieces that break off, and sends its
// hits through getHurt, so that spreading, holding back and breaking all take part. The tests
// share the physics world, the static wake-up list, the attack history and the random seed, so
// they compare with counts taken beforehand, reset that state or put it back.
class CTestPhysicsObject : public CPhysicsObjectBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The nothrow form gives a null pointer when memory runs out, so a failed creation reaches the
    // caller as null and not as an exception.
    static CEntity* create() { return new (std::nothrow) CTestPhysicsObject; }
    void die() override
    {
        ++deaths;
        CPhysicsObjectBase::die();
    }
    // Counts break scripts without running one.
    void callEventCommandPassingThis(const CEventCommand& command) override
    {
        // Compares addresses and not contents, so another event of the object is not counted even
        // if it holds the same text.
        if (&command == &breakEvent) {
            ++breaks;
        }
    }
    bool convertDamageToCollision(SDamageInfo& damage) override
    {
        // The record is copied before the base class runs, so a test sees what was handed in,
        // whatever the base then does with it.
        responses.push_back(damage.collision);
        return CPhysicsObjectBase::convertDamageToCollision(damage);
    }
    int deaths = 0;
    int breaks = 0;
    std::vector<SCollisionNotify> responses;
    static inline int fileVersion = 1;
    static CEntityClassType registryEntry;
};
// Names the factory, the version and the parent entry under which the class is registered; the
// parent is CPhysicsObjectBase, which is why that class is initialised before this entry in SetUp.
CEntityClassType CTestPhysicsObject::registryEntry("CTestPhysicsObject", &CTestPhysicsObject::create,
                                                   &CTestPhysicsObject::fileVersion, 1,
                                                   &CPhysicsObjectBase::registryEntry, sizeof(CTestPhysicsObject));

class PhysicsObjectBaseTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        // The order matters: the registry is set up by the parent fixture, then the base class is
        // entered, then the test class that inherits from it. The level comes last and needs none
        // of them.
        EntityRegistryTest::SetUp();
        CPhysicsObjectBase::initClass(gActorClassRegistry);
        CTestPhysicsObject::registryEntry.registerAndInherit(gActorClassRegistry);
        // The floor's surface lies at height 0, which the resting height of 0.5 for a dropped 1 ft
        // box relies on.
        level.addFloor(50.0f);
        level.build();
    }

    void TearDown() override
    {
        // The objects go while the level still exists: it is a member of the fixture and is
        // destroyed only after TearDown has returned.
        for (CTestPhysicsObject* object : objects) {
            delete object;
        }
        EntityRegistryTest::TearDown();
    }

    // Builds an object the way the tests need it: definition and position first, then setup, whose
    // result must equal expectOk. The object is returned even when setup fails, so that a test can
    // look at what was left of it.
    CTestPhysicsObject* make(Definition& definition, const CVector& at = CVector(0, 5, 0), bool expectOk = true)
    {
        CTestPhysicsObject* const object = new CTestPhysicsObject;
        // Recorded before setup runs, so that an object whose set-up fails is still deleted in
        // TearDown.
        objects.push_back(object);
        // The object points at the definition and does not get its own copy. Both this and the
        // position must be in place before setup, which builds the body from them: at (0, 5, 0)
        // with a centre of mass of (1, 0, 0) the body is put at (1, 5, 0).
        object->definition = &definition.def();
        object->warpToEulerAngles(at, kZeroEulerAngles);
        DynamicString error;
        CStrList dependencies;
        const bool ok = object->setup(error, dependencies);
        // Copied into the fixture because the error string ends with this call, while tests
        // compare the text afterwards.
        lastError = static_cast<const char*>(error);
        EXPECT_EQ(ok, expectOk) << lastError;
        return object;
    }

    // Sets what is left of a component, not what is taken from it: damage(object, b, 99) leaves 99
    // points. It goes round getHurt, so nothing spreads to other components, nothing is held back
    // and no attack is remembered.
    void damage(CTestPhysicsObject* object, int component, float hitPoints)
    {
        object->componentStatus[component].hitPoints = hitPoints;
        object->updatePartStatus();
    }

    CPhysicsLevel level;
    // Owns what make() creates, and objects a test builds by hand and adds itself. Pieces that
    // break off are not entered here.
    std::vector<CTestPhysicsObject*> objects;
    std::string lastError;
};

// Two equal 1 ft boxes at x = 0 and x = 2 balance at x = 1, so the body sits 1 ft beside the
// object's own position while the height of 5 is unchanged.
TEST_F(PhysicsObjectBaseTest, SetupBuildsAnAsleepBodyWithOneGeomPerPartAtTheCentreOfMass)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.addPart(2, c, CVector(2, 0, 0));
    CTestPhysicsObject* const object = make(crate);

    ASSERT_NE(object->body, nullptr);
    EXPECT_FALSE(BodyIsEnabled(object->body));
    EXPECT_TRUE(object->flags & kActorFlagCollidable);
    EXPECT_EQ(object->childGeoms.n(), 2);
    ASSERT_NE(object->childGeoms[0], nullptr);
    // A geom leads back to its object, which is how a contact on a shape can be traced to the
    // actor.
    EXPECT_EQ(GeomGetActor(object->childGeoms[0]), object);
    EXPECT_FLOAT_EQ(object->centreOfMass.x, 1.0f);
    EXPECT_FLOAT_EQ(BodyGetPosition(object->body)[0], 1.0f);
    EXPECT_FLOAT_EQ(BodyGetPosition(object->body)[1], 5.0f);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 100.0f);
    EXPECT_FALSE(object->body->flags & 0x100);

    // The definition is shared, so the change shows in the next object made from it; the body of
    // the first one was built before and was checked without the bit.
    crate.file.properties[0].flags = 0x20;
    EXPECT_TRUE(make(crate)->body->flags & 0x100) << "properties bit 0x20 marks the body";
}

// A notify callback costs work on each contact, so a geom has one only if the object has a rolling
// sound or a damage scale above zero. Either is enough, and the threshold of 5 comes with the
// callback; without one it stays 0.
TEST_F(PhysicsObjectBaseTest, ContactsAreReportedOnlyWhenTheyDamageOrSound)
{
    struct Case {
        const char* sound;
        float damage;
        bool wanted;
    } const cases[] = {{"", 0.0f, false}, {"thud", 0.0f, true}, {"", 2.0f, true}};
    for (const Case& k : cases) {
        Definition crate;
        crate.file.properties[0].rollSoundName = k.sound;
        crate.file.properties[0].impactDamageScale = k.damage;
        const int c = crate.addComponent();
        crate.addPart(2, c, CVector(0, 0, 0));
        CTestPhysicsObject* const object = make(crate);
        const dxGeom* const geom = object->childGeoms[0];
        EXPECT_EQ(geom->notifyCallback != nullptr, k.wanted) << k.sound << " " << k.damage;
        EXPECT_EQ(geom->notifyThreshold, k.wanted ? 5.0f : 0.0f);
    }
}

TEST_F(PhysicsObjectBaseTest, AFailedSetupLeavesNothingInTheWorld)
{
    // The counts are taken first because the level already has shapes of its own; a failed set-up
    // must bring both back to these values, not to zero.
    const int bodies = gPhysics->mainWorld->bodyCount;
    const int geoms = gPhysics->mainSpace->count;

    // A component without any part leaves the object with no shape at all, which setup refuses
    // with its own message.
    Definition noGeoms;
    noGeoms.addComponent();
    make(noGeoms, CVector(0, 5, 0), false);
    EXPECT_EQ(lastError, "Object 'crate' doesn't have any geoms.  For now, we require every chunk to have a collision part");

    // The first part's geom exists when the second is refused. The refusal names the part as its
    // model names it.
    SModelDesc pot = squareModel(0xF800);
    // One triangle is enough, since the part is needed for its name in the error text and not for
    // its shape.
    SCollisionMeshDesc lid;
    lid.name = "lid_box";
    lid.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}};
    lid.indices = {0, 2, 1};
    pot.collisionParts = {lid};
    const std::string potFile = buildModelFile(pot);
    CInStreamMemory potIn(potFile.data(), static_cast<int>(potFile.size()));
    CModel potModel;
    DynamicString loadError;
    ASSERT_TRUE(potModel.loadHeader(potIn, loadError)) << static_cast<const char*>(loadError);
    potModel.loadRenderData(potIn);

    Definition badSecond;
    const int c = badSecond.addComponent();
    badSecond.addPart(2, c, CVector(0, 0, 0));
    // The size of 0 gives a shape that cannot be created, while the part before it is sound. The
    // failure therefore comes when one geom already exists and has to be taken back.
    badSecond.addPart(2, c, CVector(2, 0, 0), 0.0f);
    badSecond.file.models.n(1);
    badSecond.file.models[0].name = "pot.smb";
    badSecond.file.models[0].model = &potModel;
    badSecond.def().collisionParts[1].modelIndex = 0;
    // Handles count the mesh parts first and the collision parts after them, so the number of mesh
    // parts is the handle of the first collision part, lid_box.
    badSecond.def().collisionParts[1].collisionPartHandle = potModel.getMeshPartCount();
    CTestPhysicsObject* const object = make(badSecond, CVector(0, 5, 0), false);
    // rfind with position 0 finds the text only at the very start, so this checks the beginning of
    // the message and leaves the reason that follows it open.
    EXPECT_EQ(lastError.rfind("Error creating geom for collision part lid_box in model pot.smb.  ", 0), 0u)
        << lastError;
    badSecond.file.models[0].model = nullptr;
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(gPhysics->mainSpace->count, geoms);

    // A break event that cannot be bound fails the set-up after the shapes were made; they go too.
    Definition crate;
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    // Built by hand and not with make(), because the break event has to be set before setup runs.
    // Adding it to the list still leaves its deletion to TearDown.
    CTestPhysicsObject* const unbound = new CTestPhysicsObject;
    objects.push_back(unbound);
    unbound->definition = &crate.def();
    unbound->breakEvent.setData("true");
    DynamicString error;
    CStrList dependencies;
    EXPECT_FALSE(unbound->setup(error, dependencies));
    EXPECT_EQ(unbound->body, nullptr);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(gPhysics->mainSpace->count, geoms);
}

// The expected stages are the lost share in quarters, rounded down: 60 of 100 left is 0.4 lost,
// times 4 is 1.6, so stage 1; 1 left gives 3.96 and stage 3. Going below zero stays at 4, and a
// component that has no hit points to begin with counts as 4 too.
TEST_F(PhysicsObjectBaseTest, DamageStagesFollowTheRemainingHitPoints)
{
    struct Case {
        float full;
        float left;
        int stage;
    } const cases[] = {
        {100, 100, 0}, {100, 80, 0}, {100, 60, 1}, {100, 1, 3}, {100, 0, 4}, {100, -5, 4}, {0, 0, 4},
    };
    for (const Case& k : cases) {
        Definition crate;
        const int c = crate.addComponent(0, k.full);
        crate.addPart(2, c, CVector(0, 0, 0));
        // A second component keeps its full hit points, so the total stays above zero and the rows
        // with nothing left test one component's stage and not the end of the whole object.
        crate.addComponent();
        crate.addPart(2, 1, CVector(2, 0, 0));
        CTestPhysicsObject* const object = make(crate);
        damage(object, c, k.left);
        EXPECT_EQ(object->componentStatus[c].damageStage, k.stage) << k.full << " " << k.left;
    }
}

TEST_F(PhysicsObjectBaseTest, BreakingHappensOnceAndReleasesIntactAnchorsAtTheFirstDamage)
{
    Definition crate;
    // With the value 3 this component anchors the object but lets go as soon as anything is
    // damaged. Below, one point off the other component is enough, although this one is still at
    // 100.
    const int a = crate.addComponent(3);
    const int b = crate.addComponent();
    crate.addPart(2, a, CVector(0, 0, 0));
    crate.addPart(2, b, CVector(2, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    EXPECT_TRUE(object->stateFlags & CPhysicsObjectBase::kStateAnchored);
    EXPECT_TRUE(object->isLocked());

    damage(object, b, 99);
    EXPECT_FALSE(object->stateFlags & CPhysicsObjectBase::kStateAnchored);
    EXPECT_FALSE(object->isLocked());

    // Emptying one component does not break the object, because the other still has 99 points. The
    // break event runs when the sum reaches zero, and lowering a component further to -10 must not
    // run it again.
    damage(object, a, 0);
    EXPECT_EQ(object->breaks, 0);
    damage(object, b, 0);
    EXPECT_EQ(object->breaks, 1);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 0.0f);
    damage(object, b, -10);
    EXPECT_EQ(object->breaks, 1);
}

// A part of type 2 shows while its own component is undamaged, and the part without a component
// while the whole object is. Damaging one component to 50 therefore hides its own part and the
// whole part, but leaves the other component's part.
TEST_F(PhysicsObjectBaseTest, PartsShowByTypeAndAnObjectWithNoneLeftDies)
{
    Definition crate;
    const int a = crate.addComponent();
    const int b = crate.addComponent();
    const int own = crate.addPart(2, a, CVector(0, 0, 0));
    const int other = crate.addPart(2, b, CVector(2, 0, 0));
    const int whole = crate.addPart(CPhysicsObjectLogicalPart::kKindNoComponent, -1, CVector(1, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    const u32 shown = CPhysicsObjectBase::kPartVisible | CPhysicsObjectBase::kPartCollidable;
    EXPECT_EQ(object->partFlags[whole], shown);

    damage(object, a, 50);
    EXPECT_EQ(object->partFlags[own], 0u);
    EXPECT_EQ(object->partFlags[other], shown);
    EXPECT_EQ(object->partFlags[whole], 0u);
    // Hiding a part also takes away its geom, so the slot is null; the slots keep their numbers,
    // and the remaining part is still found under its own index.
    EXPECT_EQ(object->childGeoms[own], nullptr);
    EXPECT_NE(object->childGeoms[other], nullptr);
    // The box is recomputed from the parts still shown: the remaining 1 ft box at x = 2 begins at
    // 1.5.
    EXPECT_FLOAT_EQ(object->lBoundingBox.min.x, 1.5f);
    EXPECT_EQ(object->deaths, 0);

    // This hides the last part. An object with nothing to show dies, and since there are no parts
    // to measure, the bounding box falls back to half a foot on each side of the origin.
    damage(object, b, 50);
    EXPECT_EQ(object->deaths, 1);
    EXPECT_FLOAT_EQ(object->lBoundingBox.min.x, -0.5f);
    EXPECT_FLOAT_EQ(object->lBoundingBox.max.y, 0.5f);
}

TEST_F(PhysicsObjectBaseTest, TheActorFollowsTheBodyLessItsCentreOfMassUnlessBarelyMoved)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.addPart(2, c, CVector(2, 0, 0));
    CTestPhysicsObject* const object = make(crate);

    // From (1, 5, 0) this is a shift of 0.005 in x and in z, about 0.007 ft together, which is too
    // small to move the actor. Had it followed, its x would be 0.005.
    BodySetPosition(object->body, 1.005f, 5.0f, 0.005f);
    object->notifyBodyMoved();
    EXPECT_FLOAT_EQ(object->pos.x, 0.0f);

    // A real move is followed: the actor's position is the body's less the centre of mass, so x =
    // 1 - 1 = 0 and y = 7.
    BodySetPosition(object->body, 1.0f, 7.0f, 0.0f);
    object->notifyBodyMoved();
    EXPECT_FLOAT_EQ(object->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(object->pos.y, 7.0f);
    EXPECT_FALSE(object->flags & kActorFlagAlwaysProcess);

    // A body that has fallen this far down makes its actor ask for processing, and to be processed
    // in every case; at a height of 7 the latter flag was still clear.
    BodySetPosition(object->body, 1.0f, -1001.0f, 0.0f);
    object->notifyBodyMoved();
    EXPECT_TRUE(object->flags & kActorFlagAlwaysProcess);
    EXPECT_TRUE(object->flags & kActorFlagWantsProcessing);
}

// The two boxes touch, with centres at 0 and 1, so the object lands flat and does not tip: the
// actor ends half a box above the floor and about where it began in x, and the body keeps its
// offset of 0.5.
TEST_F(PhysicsObjectBaseTest, ADroppedObjectComesToRestOnTheFloor)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.addPart(2, c, CVector(1, 0, 0));
    CTestPhysicsObject* const object = make(crate, CVector(0, 3, 0));
    // Setup leaves the body asleep, and a sleeping body would hang at its starting height.
    object->wakeUp();
    // 300 steps of 1/60 s are five seconds, ample for a fall of 2.5 ft and for settling.
    for (int i = 0; i < 300; ++i) {
        gPhysics->process(1.0f / 60.0f, 4);
    }
    EXPECT_NEAR(object->pos.y, 0.5f, 0.1f);
    EXPECT_NEAR(object->pos.x, 0.0f, 0.1f);
    EXPECT_NEAR(BodyGetPosition(object->body)[0] - object->pos.x, 0.5f, 0.01f);
}

TEST_F(PhysicsObjectBaseTest, ImpulsesAreCollectedThenHandedOverOncePerStep)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate, CVector(0, 5, 0));

    // A lever arm of a million feet would give an absurd spin, so the turning part of such an
    // impulse is dropped. Its linear part still counts, as the force below shows.
    const CVector far(1000000.0f, 5.0f, 0.0f);
    object->receiveImpulseForce(CVector(0, 10, 0), &far);
    EXPECT_FLOAT_EQ(object->pendingAngularImpulse.z, 0.0f);
    // One foot to the side of the centre of mass, an upward impulse of 10 turns the object by 1 x
    // 10 = 10 about z.
    const CVector side(1.0f, 5.0f, 0.0f);
    object->receiveImpulseForce(CVector(0, 10, 0), &side);
    EXPECT_FLOAT_EQ(object->pendingAngularImpulse.z, 10.0f);
    EXPECT_TRUE(BodyIsEnabled(object->body));

    CVector force;
    CVector torque;
    // The collected impulse is divided by the step to give a force: both pushes make (10 + 10) /
    // 0.5 = 40, and the turn makes 10 / 0.5 = 20. The hand-over also clears the store, so a second
    // call gives zero and no impulse is applied twice.
    object->calculateFM(force, torque, 0.5f);
    EXPECT_FLOAT_EQ(force.y, 40.0f);
    EXPECT_FLOAT_EQ(torque.z, 20.0f);
    object->calculateFM(force, torque, 0.5f);
    EXPECT_FLOAT_EQ(force.y, 0.0f);
    EXPECT_FLOAT_EQ(torque.z, 0.0f);
}

TEST_F(PhysicsObjectBaseTest, AWakeUpScopeWakesAtItsEndUnlessTheListIsFull)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const first = make(crate, CVector(-10, 5, 0));
    CTestPhysicsObject* const second = make(crate, CVector(10, 5, 0));
    {
        // While the scope lives, wakeUp only enters the object in a static list; its destructor
        // enables the bodies and empties the list. The inner braces are there to end it before the
        // checks.
        STrackWakeUp scope;
        first->wakeUp();
        second->wakeUp();
        EXPECT_FALSE(BodyIsEnabled(first->body));
        EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 2);
    }
    EXPECT_TRUE(BodyIsEnabled(first->body));
    EXPECT_TRUE(BodyIsEnabled(second->body));
    EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 0);

    CTestPhysicsObject* const third = make(crate, CVector(0, 5, 10));
    {
        STrackWakeUp scope;
        // Pretends that the list is full. There is then no room to defer the third object, so it
        // must wake at once and not be forgotten.
        CPhysicsObjectBase::wakeUpCount = CPhysicsObjectBase::kMaxWakeUps;
        third->wakeUp();
        EXPECT_TRUE(BodyIsEnabled(third->body));
        // The entries behind the pretended count were never filled in, so the count goes back to
        // zero before the scope's end would go through them.
        CPhysicsObjectBase::wakeUpCount = 0;
    }
}

TEST_F(PhysicsObjectBaseTest, ARollingSoundStartsAfterAQuarterSecondAndWindsDownAsLong)
{
    Definition ball;
    ball.file.properties[0].rollSound = 77;
    const int c = ball.addComponent();
    const int part = ball.addPart(2, c, CVector(0, 0, 0));
    // Only a round part can roll: the shape has to be changed before make(), since setup picks the
    // rolling part from it.
    ball.def().collisionParts[part].geomInfo.shape = SGeomInfo::kShapeSphere;
    CTestPhysicsObject* const object = make(ball);
    ASSERT_EQ(object->rollPart, part);
    EXPECT_TRUE(object->needsToProcess());

    // Sets spin and contact anew for each step of 0.1 s, so a step does not depend on what the
    // step before left in either.
    auto roll = [&](float spin) {
        BodySetAngularVel(object->body, spin, 0, 0);
        object->contactState = 1;
        object->process(0.1f);
    };
    // The timer gains 0.1 per rolling step: 0.1, then 0.2, which is short of the quarter second.
    // The third step would give 0.3 and is held at 0.25, so that winding down takes no longer than
    // winding up however long the object has rolled.
    roll(2.0f);
    roll(2.0f);
    EXPECT_LT(object->rollTimer, 0.25f);
    roll(2.0f);
    EXPECT_FLOAT_EQ(object->rollTimer, 0.25f);
    // The test has no sound kit: the sound that would have started now is put in place by hand.
    object->rollSound = 5;

    // 30 degrees a second counts as stopped.
    roll(0.5236f);
    roll(0.5236f);
    EXPECT_TRUE(object->rollSound.isActive());
    // Below the rolling speed the timer loses 0.1 per step: 0.25, 0.15, 0.05. This third step uses
    // up the rest, and the sound stops with it.
    roll(0.5236f);
    EXPECT_FALSE(object->rollSound.isActive());
}

TEST_F(PhysicsObjectBaseTest, TheLifeTimerKillsAndTheFadeEnds)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    // 0.4 s leaves 0.1 s of the life timer, so the object lives, while the fade rises by the same
    // 0.4 from 0.2 to 0.6.
    object->lifeTimer = 0.5f;
    object->fadeLevel = 0.2f;
    object->flags |= kActorFlagWantsProcessing;
    object->process(0.4f);
    EXPECT_EQ(object->deaths, 0);
    EXPECT_FLOAT_EQ(object->fadeLevel, 0.6f);
    // Set back to 0.5 so that the next step uses it up exactly; reaching zero is enough to die.
    // The fade would come to 1.1 and is held at 1. With both finished, the object stops asking to
    // be processed.
    object->lifeTimer = 0.5f;
    object->process(0.5f);
    EXPECT_EQ(object->deaths, 1);
    EXPECT_FLOAT_EQ(object->fadeLevel, 1.0f);
    EXPECT_FALSE(object->flags & kActorFlagWantsProcessing);
}

// The rays run straight down from y = 10 to y = 0 past the object at height 5. The parts cover x
// from -0.5 to 0.5 and from 2.5 to 3.5, so x = 1.5 goes between them. Purpose 1 is the sight line,
// which is not stopped even where an ordinary ray hits.
TEST_F(PhysicsObjectBaseTest, RaysHitCollidablePartsAndSightLinesPass)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    const int second = crate.addPart(2, c, CVector(3, 0, 0));
    crate.def().collisionParts[second].geomInfo.groundType = 9;
    CTestPhysicsObject* const object = make(crate, CVector(0, 5, 0));

    struct Case {
        const char* name;
        int purpose;
        CVector from;
        bool hit;
        int part;
        int groundType;
    } const cases[] = {
        {"first part", 0, CVector(0, 10, 0), true, 0, 0},
        {"second part", 0, CVector(3, 10, 0), true, 1, 9},
        {"between them", 0, CVector(1.5f, 10, 0), false, 0, 0},
        {"sight line", 1, CVector(0, 10, 0), false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCollisionInfo query;
        query.setupRay(k.from, k.from - CVector(0, 10, 0));
        query.purpose = k.purpose;
        // Values that no part of the object has. The query's context is still the caller's after
        // the call: the part and ground type found belong in the result, and changing them here
        // would mislead the test of the next object.
        query.context.partIndex = 7;
        query.context.groundType = 3;
        EXPECT_EQ(object->collideWithMe(query), k.hit);
        EXPECT_EQ(query.context.partIndex, 7);
        EXPECT_EQ(query.context.groundType, 3);
        ASSERT_EQ(query.getResultCount(), k.hit ? 1 : 0);
        if (k.hit) {
            EXPECT_EQ(query.getResult(0)->partIndex, k.part);
            EXPECT_EQ(query.getResult(0)->groundType, k.groundType);
        }
    }
}

// Describes a joint about the vertical axis at (0, 5, 0), where make() puts an object unless told
// otherwise. No second actor is named; a test that wants one sets it afterwards.
SJointData jointData(int type, float lo = 0.0f, float hi = 0.0f)
{
    SJointData data;
    data.type = type;
    data.axis = CVector(0, 1, 0);
    data.loStop = lo;
    data.hiStop = hi;
    data.stopERP = 0.8f;
    data.stopCFM = 0.2f;
    data.wPos = CVector(0, 5, 0);
    data.actor = nullptr;
    return data;
}

TEST_F(PhysicsObjectBaseTest, HingeStopsAreDegreesAndSliderStopsFeet)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);

    // The same numbers are given to both joints. A hinge turns, so its stops are converted to
    // radians: 45 degrees is 0.7854. A slider's are distances and must come through unchanged.
    SJointData hinge = jointData(ePhysicsJointHinge, -45.0f, 45.0f);
    dxJoint* const h = object->addJoint(&hinge);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(static_cast<dxJointHinge*>(h)->limitMotor.loStop, -0.7854f, 1e-4f);
    EXPECT_NEAR(static_cast<dxJointHinge*>(h)->limitMotor.hiStop, 0.7854f, 1e-4f);

    SJointData slider = jointData(ePhysicsJointSlider, -45.0f, 45.0f);
    dxJoint* const s = object->addJoint(&slider);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(static_cast<dxJointSlider*>(s)->limitMotor.loStop, -45.0f);
    EXPECT_FLOAT_EQ(static_cast<dxJointSlider*>(s)->limitMotor.hiStop, 45.0f);
}

// Slots are filled at the first free index and a full set refuses a further joint. Each object
// removes only joints found in its own slots, whether they are named by pointer or by handle.
TEST_F(PhysicsObjectBaseTest, FourJointSlotsEachHoldingOnlyItsOwnersJoints)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    CTestPhysicsObject* const other = make(crate, CVector(5, 5, 0));

    // Every type the object accepts, a basic one at the centre of mass (no swing direction) among them.
    const int types[] = {ePhysicsJointBasic, ePhysicsJointUniversal, ePhysicsJointBall, ePhysicsJointFixed};
    for (int type : types) {
        SJointData data = jointData(type);
        EXPECT_NE(object->addJoint(&data), nullptr) << type;
    }
    // All four slots are taken by now, so the answer is null. The same description is accepted
    // later, which shows that the lack of a slot and not the type was the reason.
    SJointData fifth = jointData(ePhysicsJointHinge2);
    EXPECT_EQ(object->addJoint(&fifth), nullptr);

    SJointData theirs = jointData(ePhysicsJointHinge2);
    // This joint connects both objects, but it sits in a slot of the one it was added to. The
    // object at its other end must leave it alone when asked to remove it.
    theirs.actor = object;
    dxJoint* const foreign = other->addJoint(&theirs);
    ASSERT_NE(foreign, nullptr);
    dxJoint* held[CPhysicsObjectBase::kMaxJoints];
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i) {
        held[i] = object->joints[i];
    }
    object->removeJoint(foreign);
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i) {
        EXPECT_EQ(object->joints[i], held[i]);
    }
    EXPECT_EQ(other->joints[0], foreign);

    object->removeJoint(held[1]);
    EXPECT_EQ(object->joints[1], nullptr);
    // The freed slot 1 is the only open one, so the new joint has to land there.
    EXPECT_EQ(object->addJoint(&fifth), object->joints[1]);

    // A script holds a handle: one kept after its joint went names no joint, not the one that took its slot
    // (or its memory), nor another object's.
    const u32 gone = object->getJointHandle(object->joints[2]);
    object->removeJointByHandle(gone);
    EXPECT_EQ(object->joints[2], nullptr);
    ASSERT_NE(object->addJoint(&fifth), nullptr);
    dxJoint* const successor = object->joints[2];
    EXPECT_NE(object->getJointHandle(successor), gone);
    // A stale handle, one of another object and the zero handle are each ignored: the joint now in
    // slot 2 and the other object's joint stay.
    object->removeJointByHandle(gone);
    object->removeJointByHandle(other->getJointHandle(foreign));
    object->removeJointByHandle(0);
    EXPECT_EQ(object->joints[2], successor);
    EXPECT_EQ(other->joints[0], foreign);
    object->removeJointByHandle(object->getJointHandle(successor));
    EXPECT_EQ(object->joints[2], nullptr);
    object->removeAllJoints();
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i) {
        EXPECT_EQ(object->joints[i], nullptr);
    }
}

TEST_F(PhysicsObjectBaseTest, AHingeStepsNoFurtherThanItsStops)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    // A sleeping body would not be stepped, and the hinge would never come near its stop.
    object->wakeUp();
    SJointData hinge = jointData(ePhysicsJointHinge, -45.0f, 45.0f);
    // A hard stop: the default constraint force mixing lets a fast spin sink well past it.
    hinge.stopCFM = 0.0f;
    ASSERT_NE(object->addJoint(&hinge), nullptr);

    // The stop acts once the angle is past it: a step's travel (0.1 rad at 6 rad/s) may overshoot.
    float widest = 0.0f;
    BodySetAngularVel(object->body, 0, 6.0f, 0);
    for (int i = 0; i < 120; ++i) {
        gPhysics->process(1.0f / 60.0f, 4);
        const float* const R = BodyGetRotation(object->body);
        // For a turn about y, which is all the hinge allows, the first row of the rotation matrix
        // holds the cosine at 0 and the sine at 2, so their arctangent is the angle. The sign is
        // dropped because either stop counts.
        widest = std::max(widest, std::fabs(std::atan2(R[2], R[0])));
    }
    // Both bounds are needed: without the lower one an object that never turned would pass, and
    // the upper one allows for the 0.1 rad of a single step.
    EXPECT_GT(widest, 0.7f) << "the spin reaches the stop";
    EXPECT_LT(widest, 0.7854f + 0.12f);
}

// Attaching locks the object and switches its geoms off, so that it cannot push against its
// holder; detaching undoes both.
TEST_F(PhysicsObjectBaseTest, AttachedObjectsHoldStillAndDeathLeavesNothingConnected)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    CProp holder;
    object->attachToActor(&holder);
    EXPECT_TRUE(object->isLocked());
    EXPECT_FALSE(GeomIsEnabled(object->childGeoms[0]));
    object->detachMe();
    EXPECT_FALSE(object->isLocked());
    EXPECT_TRUE(GeomIsEnabled(object->childGeoms[0]));
    EXPECT_EQ(static_cast<CActor*>(object)->getBodyCog(), object->centreOfMass);

    SJointData ball = jointData(ePhysicsJointBall);
    object->addJoint(&ball);
    // Attached and jointed at once, so that death has both connections to undo. Afterwards the
    // object is still locked and its geoms are off, now because it is dead and not because it is
    // held.
    object->attachToActor(&holder);
    object->die();
    EXPECT_EQ(object->attachParent, nullptr);
    EXPECT_EQ(object->joints[0], nullptr);
    EXPECT_FALSE(object->isEnabled());
    EXPECT_TRUE(object->isLocked());
    EXPECT_FALSE(GeomIsEnabled(object->childGeoms[0]));
    EXPECT_FLOAT_EQ(object->getHitPoints(), 0.0f);
}

// The first model has no tag, so the search has to go on to the second render part's model. Asking
// for GRIP where the model says grip shows that case does not matter.
TEST_F(PhysicsObjectBaseTest, TagsAreFoundInTheRenderPartsModels)
{
    SModelDesc plain = squareModel(0xF800);
    SModelDesc tagged = squareModel(0xF800);
    tagged.tags = {"grip"};
    SKeyFrameDesc part;
    SKeyFrameDesc tag;
    tag.translation[1] = 2.0f;
    // The first key frame belongs to the mesh part and the second to the tag, so only the tag is
    // moved up by 2.
    tagged.keyFrames = {part, tag};
    CModel models[2];
    const std::string files[2] = {buildModelFile(plain), buildModelFile(tagged)};
    for (int i = 0; i < 2; ++i) {
        CInStreamMemory in(files[i].data(), static_cast<int>(files[i].size()));
        DynamicString error;
        ASSERT_TRUE(models[i].loadHeader(in, error)) << static_cast<const char*>(error);
        models[i].loadRenderData(in);
    }

    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.file.models.n(2);
    for (int i = 0; i < 2; ++i) {
        crate.file.models[i].model = &models[i];
        CPhysicsObjectRenderPart& render = crate.def().renderParts.add();
        // Both render parts hang on the one logical part; they differ in their model alone.
        render.logicalPartIndex = 0;
        render.modelIndex = i;
    }
    CTestPhysicsObject* const object = make(crate);
    CXForm out;
    ASSERT_TRUE(object->getTagToBodyMatrix("GRIP", &out));
    EXPECT_FLOAT_EQ(out.getTranslation().y, 2.0f);
    EXPECT_FALSE(object->getTagToBodyMatrix("handle", &out));
}

TEST_F(PhysicsObjectBaseTest, AJointTypePastHinge2IsFatal)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    SJointData data = jointData(ePhysicsJointMax);
    // Calls createJoint directly, so that no slot is involved. The fatal exit takes place in a
    // child process, and the fixture here goes on undisturbed.
    EXPECT_DEATH(object->createJoint(&data), "Invalid Joint Type");
}

// Each case clears at most one bit from the usual set. Bit 0x4000 goes for a mass above 1.1, with
// exactly 1.1 not yet heavy, and bit 0x800 for a sphere of radius below 0.5; a box of the same
// small size keeps it.
TEST_F(PhysicsObjectBaseTest, HeavyObjectsAndSmallSpheresLeaveOutTheirCollideBits)
{
    const u32 all = ~0x20000u;
    struct Case {
        const char* what;
        float mass;
        int shape;
        float size;
        u32 bits;
    } const cases[] = {
        {"a light box", 1.0f, SGeomInfo::kShapeBox, 1.0f, all},
        {"a definition of 1.1 is not heavy", 1.1f, SGeomInfo::kShapeBox, 1.0f, all},
        {"a heavy box", 1.2f, SGeomInfo::kShapeBox, 1.0f, all & ~0x4000u},
        {"a sphere of radius 0.4", 1.0f, SGeomInfo::kShapeSphere, 0.8f, all & ~0x800u},
        {"a sphere of radius 0.5", 1.0f, SGeomInfo::kShapeSphere, 1.0f, all},
        {"a small box", 1.0f, SGeomInfo::kShapeBox, 0.8f, all},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Definition crate;
        const int c = crate.addComponent();
        // The size is the full width, so a sphere of size 0.8 has the radius 0.4 named in its
        // case.
        const int part = crate.addPart(2, c, CVector(0, 0, 0), k.size);
        crate.def().collisionParts[part].geomInfo.shape = k.shape;
        crate.def().mass.mass = k.mass;
        CTestPhysicsObject* const object = make(crate);
        ASSERT_NE(object->childGeoms[0], nullptr);
        EXPECT_EQ(GeomGetCollideBits(object->childGeoms[0]), k.bits);
    }
}

// A scrape (state 2) needs a velocity across the normal, enough speed, little spin and a sound to
// play. Each case after the first changes one of these and falls back to a plain contact, state 1.
TEST_F(PhysicsObjectBaseTest, AHardContactAcrossTheMotionIsAScrapeWhenTheObjectHasItsSound)
{
    struct Case {
        const char* what;
        bool sound;
        CVector velocity;
        CVector normal;
        float spin;
        int state;
    } const cases[] = {
        {"sliding over a surface", true, CVector(10, 0, 0), CVector(0, 1, 0), 0.0f, 2},
        {"striking it head on", true, CVector(10, 0, 0), CVector(-1, 0, 0), 0.0f, 1},
        {"sliding while spinning fast", true, CVector(10, 0, 0), CVector(0, 1, 0), 6.0f, 1},
        {"sliding slowly", true, CVector(3, 0, 0), CVector(0, 1, 0), 0.0f, 1},
        {"sliding without a scrape sound", false, CVector(10, 0, 0), CVector(0, 1, 0), 0.0f, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Definition crate;
        if (k.sound) {
            crate.file.properties[0].contactLoopSound = 77;
        }
        const int c = crate.addComponent();
        crate.addPart(2, c, CVector(0, 0, 0));
        CTestPhysicsObject* const object = make(crate);
        BodySetAngularVel(object->body, 0, k.spin, 0);
        // Cleared by hand, so that finding it set afterwards shows that the contact itself asked
        // for processing, which happens for a scrape and not for a plain contact.
        object->flags &= ~kActorFlagWantsProcessing;
        SCollisionNotify note;
        note.reset();
        note.valid = true;
        note.normal = k.normal;
        note.point = object->pos;
        note.ownVelocity = k.velocity;
        note.otherPointVelocity = CVector(0, 0, 0);
        // An inverse mass of zero means the other side cannot be moved, as with the level itself.
        note.otherInvMass = 0.0f;
        EXPECT_FALSE(object->convertCollisionToDamage(1, &note)) << "the default threshold allows no damage";
        EXPECT_EQ(object->contactState, k.state);
        EXPECT_EQ((object->flags & kActorFlagWantsProcessing) != 0, k.state == 2);
    }
}

// --- Damage and breaking ---------------------------------------------------------------------

// Four components of 100 hit points in a row along x (centres 0 to 3), the first anchoring the
// object; each breaks off as the piece in the slot after its index. Neighbours are linked by pairs.
void buildRow(Definition& row, std::initializer_list<std::pair<int, int>> links = {{0, 1}, {1, 2}, {2, 3}})
{
    // The caller's Definition must hold five definitions: number 0 is the whole row, and number i
    // + 1 is the piece that component i becomes.
    for (int i = 0; i < 4; ++i) {
        // use() chooses the definition that the following calls work on, so it is called twice in
        // each round: back to the row for the component, then on to its piece.
        row.use(0);
        const int c = row.addComponent(i == 0 ? 1 : 0);
        const int part = row.addPart(2, c, CVector(static_cast<float>(i), 0, 0));
        row.def().components[c].bounds = row.def().logicalParts[part].bounds;
        row.use(i + 1);
        const int own = row.addComponent();
        const int ownPart = row.addPart(2, own, CVector(static_cast<float>(i), 0, 0));
        // The bounds are copied from the part by hand for the row and the piece alike, so that
        // each component has an extent at its own place along x.
        row.def().components[own].bounds = row.def().logicalParts[ownPart].bounds;
        row.file.definitions[0].components[c].chunkDefinition = &row.def();
    }
    row.use(0);
    for (const auto& link : links) {
        CPhysicsObjectComponent& a = row.def().components[link.first];
        CPhysicsObjectComponent& b = row.def().components[link.second];
        // A link is entered on both sides, so the neighbours can be followed from either end.
        a.neighbours[a.neighbourCount++] = link.second;
        b.neighbours[b.neighbourCount++] = link.first;
    }
}

// Adds the game that the damage code needs for making pieces, and the means to hit an object at a
// given spot and to list what broke off.
class PhysicsObjectDamageTest : public PhysicsObjectBaseTest {
protected:
    void SetUp() override
    {
        PhysicsObjectBaseTest::SetUp();
        game = new CGameBase;
        // Both calls clear state that outlives a test: the class's static data and the memory of
        // attacks, from which a hit could otherwise be taken for a repeat and do nothing.
        CPhysicsObjectBase::reset();
        CGameBase::resetActorAttackHistory();
    }

    void TearDown() override
    {
        // The pieces are not in the fixture's own list, so they are gathered here from the game's
        // live and recycled lists. That has to happen while the game exists and before any piece
        // is deleted, because the walk reads the pieces' own links.
        std::vector<CActor*> chunks;
        for (CActor* list : {game->firstActor, game->firstRecycledActor}) {
            for (CActor* actor = list; actor != nullptr; actor = actor->nextInList) {
                chunks.push_back(actor);
            }
        }
        delete game;
        for (CActor* chunk : chunks) {
            delete chunk;
        }
        PhysicsObjectBaseTest::TearDown();
    }

    // Puts the hit at an offset from the object's position, which equals a place in the object's
    // own space because make() does not turn it. With part index -1 the record names no part, so
    // the point decides which component is nearest.
    static SDamageInfo record(CPhysicsObjectBase* object, const CVector& local, float strength)
    {
        SDamageInfo damage;
        damage.reset();
        damage.strength = strength;
        damage.collision.point = object->pos + local;
        damage.collision.partIndex = -1;
        return damage;
    }

    // Builds a new record for each call, so two calls are two attacks. A test about repeating one
    // attack has to keep its record and send it twice.
    bool hit(CPhysicsObjectBase* object, const CVector& local, float strength)
    {
        SDamageInfo damage = record(object, local, strength);
        return object->getHurt(damage);
    }

    // The live transient objects, oldest first.
    std::vector<CTestPhysicsObject*> chunks() const
    {
        std::vector<CTestPhysicsObject*> found;
        for (CActor* actor = game->firstActor; actor != nullptr; actor = actor->nextInList) {
            // The cast holds because the broken-off pieces are of the test class, and objects from
            // make() are not in the game's list.
            found.push_back(static_cast<CTestPhysicsObject*>(actor));
        }
        return found;
    }

    CGameBase* game = nullptr;
};

TEST_F(PhysicsObjectDamageTest, AHitBreaksFromTheNearestComponentAtMostHalfPerPassAndOncePerAttack)
{
    Definition row(5);
    buildRow(row);
    CTestPhysicsObject* const object = make(row);
    // At x = 3 the last component is nearest. The hit of 150 costs two whole components of 100, so
    // 200 points remain and not 250.
    SDamageInfo damage = record(object, CVector(3, 0, 0), 150);
    EXPECT_TRUE(object->getHurt(damage));

    // Components 3 and 2 touch: they leave together, taking their geoms and their mass.
    std::vector<CTestPhysicsObject*> made = chunks();
    ASSERT_EQ(made.size(), 1u);
    CTestPhysicsObject* const chunk = made[0];
    EXPECT_STREQ(chunk->getName(), "TPO0");
    EXPECT_TRUE(chunk->flags & kActorFlagTransient);
    // A piece of several components keeps the row's own definition, and so its geoms keep the part
    // indices 2 and 3. A component that leaves alone uses the definition made for it.
    EXPECT_EQ(chunk->definition, &row.file.definitions[0]);
    EXPECT_FLOAT_EQ(BodyGetMassValue(chunk->body), 2.0f);
    EXPECT_FLOAT_EQ(chunk->getHitPoints(), 200.0f);
    EXPECT_NE(chunk->childGeoms[2], nullptr);
    EXPECT_EQ(object->childGeoms[2], nullptr);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 200.0f);
    EXPECT_FLOAT_EQ(BodyGetMassValue(object->body), 2.0f);

    // Every shape stays on its part while the centres of mass move: the chunk's taken-over shapes
    // (centre 2.5, where the whole object had 1.5) and the object's own (centre now 0.5).
    const std::pair<CTestPhysicsObject*, int> shapes[] = {{chunk, 2}, {chunk, 3}, {object, 0}, {object, 1}};
    for (const auto& [owner, part] : shapes) {
        SCOPED_TRACE(part);
        ASSERT_NE(owner->childGeoms[part], nullptr);
        const float* const offset = GeomGetTransformPosition(owner->childGeoms[part]);
        // A shape's offset is measured from its body's centre of mass: part 2 in the chunk lies at
        // 2 - 2.5 = -0.5, and adding the centre gives its place in the row again. A shape whose
        // offset was not updated would be off by the centre's shift of 1.
        EXPECT_FLOAT_EQ(offset[0] + owner->centreOfMass.x, static_cast<float>(part));
    }
    EXPECT_FLOAT_EQ(chunk->centreOfMass.x, 2.5f);
    EXPECT_FLOAT_EQ(object->centreOfMass.x, 0.5f);

    // The same attack again does nothing.
    damage.collision.point = object->pos;
    EXPECT_TRUE(object->getHurt(damage));
    EXPECT_FLOAT_EQ(object->getHitPoints(), 200.0f);
    EXPECT_EQ(chunks().size(), 1u);
}

TEST_F(PhysicsObjectDamageTest, APassEndsOnceHalfTheBreakablePiecesAreOff)
{
    // 390 of 400 hit points from the far end: the first pass takes two of the four components and
    // stops, the next takes one of the two left, the last the last.
    Definition row(5);
    buildRow(row);
    CTestPhysicsObject* const object = make(row);
    hit(object, CVector(3, 0, 0), 390);
    const std::vector<CTestPhysicsObject*> made = chunks();
    ASSERT_EQ(made.size(), 3u);
    // Component i has definition i + 1, so the order can be read from the pointers: components 3
    // and 2 together, then component 1, then component 0.
    EXPECT_EQ(made[0]->definition, &row.file.definitions[0]);
    EXPECT_FLOAT_EQ(BodyGetMassValue(made[0]->body), 2.0f);
    EXPECT_EQ(made[1]->definition, &row.file.definitions[2]);
    EXPECT_EQ(made[2]->definition, &row.file.definitions[1]);
}

TEST_F(PhysicsObjectDamageTest, AllOrNothingObjectsHoldEveryHitUntilTheSumReachesTheirHitPoints)
{
    // Flag 0x10 asks for it; an explosive object (0x4) breaks the same way.
    for (const u32 flags : {0x10u, 0x4u}) {
        SCOPED_TRACE(flags);
        Definition row(5);
        buildRow(row);
        row.file.properties[0].flags = flags;
        CTestPhysicsObject* const object = make(row);
        // The pieces of the first round are still in the game's list, so each round counts from
        // what it found.
        const size_t before = chunks().size();
        SDamageInfo first = record(object, CVector(3, 0, 0), 150);
        // Continuous damage counts along with the strength: 150 + 50 from this hit and 150 from
        // the next make 350. The last 50 brings the sum to exactly 400, which is enough.
        first.continuousStrength = 50;
        object->getHurt(first);
        hit(object, CVector(3, 0, 0), 150);
        EXPECT_EQ(chunks().size(), before) << "350 of 400 breaks nothing, not even the nearest";
        EXPECT_FLOAT_EQ(object->accumulatedDamage, 350.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(object->componentStatus[i].alive) << i;
        }
        hit(object, CVector(3, 0, 0), 50);
        EXPECT_EQ(chunks().size(), before + 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(object->componentStatus[i].alive) << i;
        }
    }
}

TEST_F(PhysicsObjectDamageTest, AHitOfAllTheHitPointsTakesOnlyTheNearestComponentEachPass)
{
    Definition row(5);
    buildRow(row);
    CTestPhysicsObject* const object = make(row);
    // More than the 400 points of the whole row. Where 390 takes the first two together, this
    // takes one component per pass, so four single pieces leave in order of distance, and the
    // object then breaks and dies once.
    hit(object, CVector(3, 0, 0), 1000);
    std::vector<CTestPhysicsObject*> made = chunks();
    ASSERT_EQ(made.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(made[i]->getName(), "TPO" + std::to_string(i));
        EXPECT_EQ(made[i]->definition, &row.file.definitions[4 - i]) << "nearest first";
        EXPECT_FLOAT_EQ(BodyGetMassValue(made[i]->body), 1.0f);
    }
    EXPECT_EQ(object->breaks, 1);
    EXPECT_EQ(object->deaths, 1);
}

TEST_F(PhysicsObjectDamageTest, ALargeComponentHoldsHitsUntilTheyAddUpToBreakingIt)
{
    Definition row(5);
    buildRow(row);
    // The nearest component now has ten times the points of the others. 200 are held back without
    // marking any component; with 300 more it breaks at 500, and the store is empty again.
    row.def().components[3].hitPoints = 1000;
    CTestPhysicsObject* const object = make(row);
    hit(object, CVector(3, 0, 0), 200);
    EXPECT_TRUE(chunks().empty());
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 200.0f);
    hit(object, CVector(3, 0, 0), 300);
    ASSERT_EQ(chunks().size(), 1u);
    EXPECT_EQ(chunks()[0]->definition, &row.file.definitions[4]);
    EXPECT_FLOAT_EQ(object->accumulatedDamage, 0.0f);
}

// The hit takes component 1, the only link between the anchor at 0 and the rest. Components 2 and
// 3 are then no longer held and must go too: as one piece when linked to each other, singly when
// not. With kind 1 a component goes without leaving a piece. Component 1 itself adds one piece to
// each count.
TEST_F(PhysicsObjectDamageTest, PiecesCutOffFromTheAnchorFallAwayByTheirConnections)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> links;
        int lastKind;
        size_t chunks;
    } const cases[] = {
        {"touching pieces leave as one", {{0, 1}, {1, 2}, {1, 3}, {2, 3}}, 2, 2},
        {"apart they leave one by one", {{0, 1}, {1, 2}, {1, 3}}, 2, 3},
        {"an attached piece vanishes", {{0, 1}, {1, 2}, {1, 3}}, 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Definition row(5);
        buildRow(row, k.links);
        row.def().components[3].kind = k.lastKind;
        CTestPhysicsObject* const object = make(row);
        const size_t before = chunks().size();
        hit(object, CVector(1, 0, 0), 100);
        EXPECT_EQ(chunks().size() - before, k.chunks);
        EXPECT_TRUE(object->componentStatus[0].alive);
        for (int i = 1; i < 4; ++i) {
            EXPECT_FALSE(object->componentStatus[i].alive) << i;
        }
    }
}

TEST_F(PhysicsObjectDamageTest, AtNoHitPointsLeftEverythingIsGibbedAndOnlyAGibChanceKills)
{
    // The hit takes all 100 points of the only component. It is gone in both rounds, but with a
    // chance of 0 the object outlives it, and with 0.5 it dies.
    for (float chance : {0.0f, 0.5f}) {
        Definition crate;
        crate.file.properties[0].gibChance = chance;
        const int c = crate.addComponent();
        crate.def().components[c].kind = 1;
        crate.addPart(1, c, CVector(0, 0, 0));
        CTestPhysicsObject* const object = make(crate);
        hit(object, CVector(0, 0, 0), 100);
        EXPECT_FALSE(object->componentStatus[c].alive) << chance;
        EXPECT_EQ(object->deaths, chance == 0.0f ? 0 : 1) << chance;
    }
}

TEST_F(PhysicsObjectDamageTest, ShortLivedChunksDieAfterTenSecondsAndAreReused)
{
    Definition row(5);
    buildRow(row);
    for (int i = 0; i < 4; ++i) {
        // Kind 3 gives its piece a life of ten seconds and makes it ask for processing, without
        // which the timer would not run.
        row.def().components[i].kind = 3;
    }
    CTestPhysicsObject* const object = make(row);
    hit(object, CVector(3, 0, 0), 100);
    ASSERT_EQ(chunks().size(), 1u);
    CTestPhysicsObject* const chunk = chunks()[0];
    EXPECT_FLOAT_EQ(chunk->lifeTimer, 10.0f);
    EXPECT_TRUE(chunk->flags & kActorFlagWantsProcessing);
    // 9.5 s of the ten leave it alive; with 0.6 more it dies. Its death moves it from the live
    // list to the recycled one, from which the next piece is taken.
    chunk->process(9.5f);
    EXPECT_EQ(chunk->deaths, 0);
    chunk->process(0.6f);
    EXPECT_EQ(chunk->deaths, 1);
    EXPECT_TRUE(chunks().empty());
    EXPECT_EQ(game->firstRecycledActor, chunk);
    // What its first life left behind; the test has no sound kit, so the handles are put in by hand.
    chunk->impactSound = 7;
    chunk->scrapeSound = 8;
    chunk->rollSound = 9;
    chunk->breakEvent.setData("chunkBroke");
    // Counted while the dead piece still has its body. Reuse gives it a new one, so the count
    // stays the same only if the old one is removed.
    const int bodies = gPhysics->mainWorld->bodyCount;

    hit(object, CVector(2, 0, 0), 100);
    ASSERT_EQ(chunks().size(), 1u);
    // The same object comes back with nothing of its first life: the sounds and the break event
    // are cleared, it is enabled again, and it has the definition of component 2.
    EXPECT_EQ(chunks()[0], chunk);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies) << "the reused chunk's old body leaves the world";
    EXPECT_FALSE(chunk->impactSound.isActive());
    EXPECT_FALSE(chunk->scrapeSound.isActive());
    EXPECT_FALSE(chunk->rollSound.isActive());
    EXPECT_STREQ(chunk->breakEvent.getName(), "");
    EXPECT_STREQ(chunk->getName(), "TPO0");
    EXPECT_EQ(chunk->definition, &row.file.definitions[3]);
    EXPECT_TRUE(chunk->isEnabled());
}

TEST_F(PhysicsObjectDamageTest, ContactsDamageOnlyWhenTheirMomentumPassesTheThreshold)
{
    // A unit mass closing at 10 ft/s.
    const float momentum = 10.0f * CPhysics::convertMassToLbs(1.0f);
    struct Case {
        // The momentum must exceed the threshold: equal to it does nothing. A threshold 5 lower
        // leaves an excess of 5, which the scale of 1 turns into 5 points of damage.
        float threshold;
        bool damaged;
    } const cases[] = {{momentum, false}, {momentum - 5.0f, true}, {1e30f, false}};
    for (const Case& k : cases) {
        Definition crate;
        crate.file.properties[0].impactDamageThreshold = k.threshold;
        crate.file.properties[0].impactDamageScale = 1.0f;
        const int c = crate.addComponent();
        crate.addPart(2, c, CVector(0, 0, 0));
        CTestPhysicsObject* const object = make(crate);
        SCollisionNotify note;
        note.reset();
        note.valid = true;
        note.normal = CVector(0, 0, 0);
        note.point = object->pos;
        note.otherPointVelocity = CVector(10, 0, 0);
        note.otherInvMass = 0.0f;
        EXPECT_EQ(object->convertCollisionToDamage(1, &note), k.damaged) << k.threshold;
        EXPECT_EQ(object->contactState, 1);
        // Five points against a component of 100 are held back, not lost.
        EXPECT_NEAR(object->accumulatedDamage, k.damaged ? 5.0f : 0.0f, 0.01f);
    }

    // The values lie on a straight line from 0.2 at speed 5 down to 0 at speed 40, and stay at 0
    // beyond: at 20 it is 0.2 x (40 - 20) / 35 = 0.1143.
    struct Speed {
        float speed;
        float parameter;
    } const speeds[] = {{5, 0.2f}, {20, 0.1143f}, {40, 0.0f}, {60, 0.0f}};
    for (const Speed& k : speeds) {
        EXPECT_NEAR(CPhysicsObjectBase::impactSoundParameter(k.speed), k.parameter, 1e-4f) << k.speed;
    }
}

TEST_F(PhysicsObjectDamageTest, AHeavyBoxDroppedOnTheObjectBreaksIt)
{
    Definition crate(2);
    crate.file.properties[0].impactDamageThreshold = 0.0f;
    crate.file.properties[0].impactDamageScale = 1.0f;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.use(1);
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    crate.use(0);
    crate.def().components[c].chunkDefinition = &crate.file.definitions[1];
    // At a height of 0.5 the 1 ft box already stands on the floor, so its own fall adds no damage
    // and the dropped box has to break it.
    CTestPhysicsObject* const object = make(crate, CVector(0, 0.5f, 0));
    level.addBox(CVector(1, 1, 1), 100.0f, CVector(0, 8, 0));
    for (int i = 0; i < 120 && chunks().empty(); ++i) {
        gPhysics->process(1.0f / 60.0f, 4);
        // Contacts are gathered during the physics step and handed to the objects here, so without
        // this call the box would land and nothing would be damaged.
        game->processCollisionNotify();
    }
    EXPECT_EQ(chunks().size(), 1u);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 0.0f);
}

// The hit is at the object's very centre and has no velocity, so neither gives the piece a
// direction. Scaling such a zero vector to unit length would divide by zero, and the result would
// spread into the impulse and the body.
TEST_F(PhysicsObjectDamageTest, AnExplosiveObjectsCentralPieceFliesWithoutNaN)
{
    Definition bomb(2);
    bomb.file.properties[0].flags = 0x4;
    const int c = bomb.addComponent();
    bomb.addPart(2, c, CVector(0, 0, 0));
    bomb.use(1);
    bomb.addPart(2, bomb.addComponent(), CVector(0, 0, 0));
    bomb.use(0);
    bomb.def().components[c].chunkDefinition = &bomb.file.definitions[1];
    CTestPhysicsObject* const object = make(bomb);
    SDamageInfo damage = record(object, CVector(0, 0, 0), 100);
    damage.collision.otherPointVelocity = CVector(0, 0, 0);
    object->getHurt(damage);
    ASSERT_EQ(chunks().size(), 1u);
    const CTestPhysicsObject* const chunk = chunks()[0];
    EXPECT_TRUE(std::isfinite(chunk->pendingImpulse.x) && std::isfinite(chunk->pendingImpulse.y) &&
                std::isfinite(chunk->pendingImpulse.z));
    const float* const v = BodyGetLinearVel(chunk->body);
    EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
}

TEST_F(PhysicsObjectDamageTest, AChunkIsSentOffAtThreeTimesTheImpactSpeedInAScatteredDirection)
{
    // Whatever the scatter, the send-off keeps the tripled speed and pushes along its own direction.
    Definition crate(2);
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.use(1);
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    crate.use(0);
    crate.def().components[c].chunkDefinition = &crate.file.definitions[1];
    std::vector<CVector> directions;
    for (u32 seed : {1u, 77u, 4321u, 99991u}) {
        SCOPED_TRACE(seed);
        CTestPhysicsObject* const object = make(crate);
        SDamageInfo damage = record(object, CVector(0, 0, 0), 100);
        damage.collision.otherPointVelocity = CVector(0, 0, 4);
        // The seed fixes the scatter, so each round is repeatable while the four differ from one
        // another.
        gRandomNumber = seed;
        const size_t before = chunks().size();
        object->getHurt(damage);
        ASSERT_EQ(chunks().size(), before + 1);
        CTestPhysicsObject* const chunk = chunks().back();
        // A piece gets one collision record for its send-off; the subclass has kept it. Its speed
        // is three times the 4 of the impact, so 12, however the direction was turned.
        ASSERT_EQ(chunk->responses.size(), 1u);
        const SCollisionNotify& sent = chunk->responses[0];
        EXPECT_EQ(sent.otherActor, chunk);
        EXPECT_NEAR(sent.otherPointVelocity.length(), 12.0f, 1e-3f);
        // Dividing by the negative speed gives the unit vector opposite to the velocity, so a dot
        // product of 1 means that the normal points exactly that way.
        const CVector along = sent.otherPointVelocity * (-1.0f / 12.0f);
        EXPECT_NEAR(sent.normal.dotProduct(along), 1.0f, 1e-4f) << "the normal opposes the scattered velocity";
        directions.push_back(sent.otherPointVelocity);
    }
    EXPECT_GT((directions[0] - directions[1]).length(), 1e-3f) << "the direction is scattered";
}

// What the level's debris was handed.
std::vector<CVector> sGibVelocities;

void recordGib(CModelChunk* /*chunk*/, const CVector& /*position*/, const CEulerAngles& /*orientation*/,
               const CVector& velocity, const CVector& /*size*/)
{
    sGibVelocities.push_back(velocity);
}

void releaseGib(CModelChunk* /*chunk*/) {}

TEST_F(PhysicsObjectDamageTest, GibsRepeatForASeedAndRandomOnesStopWhenTheyFillTheComponent)
{
    // The hooks are global, so the former set is kept and put back at the end. They are replaced
    // before the chunk manager is started.
    const SActorSetHooks saved = gActorSetHooks;
    gActorSetHooks.createChunkFromModel = recordGib;
    gActorSetHooks.releaseModelChunk = releaseGib;
    CChunkManager::init();
    // The square's part is 2 x 2 ft: a diagonal of 2.83.
    const std::string bytes = buildModelFile(squareModel(0xF800));
    CModel model;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    ASSERT_TRUE(model.loadHeader(in, error)) << static_cast<const char*>(error);
    model.loadRenderData(in);

    struct Case {
        const char* name;
        u32 flags;
        float boxHalf;
        size_t gibs;
        float lowSpeed;
        float highSpeed;
    } const cases[] = {
        {"listed", 0x0, 0.5f, 2, 5.0f, 15.0f},
        // A 10 ft cube: half its diagonal (8.66) takes four gib diagonals, not twenty gibs.
        {"random", 0x8, 5.0f, 4, 5.0f, 15.0f},
        {"explosive", 0x4, 0.5f, 2, 50.0f, 100.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Definition crate;
        crate.file.properties[0].flags = k.flags;
        crate.file.models.n(1);
        crate.file.models[0].model = &model;
        crate.file.models[0].chunkList = new CChunkList;
        crate.file.models[0].chunkList->setup(&model);
        crate.file.gibSets.n(1);
        crate.file.gibSets[0].gibs.n(2);
        // Both entries name the same part. The listed and explosive cases make one gib for each,
        // while the random case draws from them until the component is filled, so its count does
        // not depend on there being two.
        for (SPhysicsObjectGib& gib : crate.file.gibSets[0].gibs) {
            gib.modelIndex = 0;
            gib.partIndex = 0;
        }
        const int c = crate.addComponent();
        crate.addPart(2, c, CVector(0, 0, 0));
        CPhysicsObjectComponent& component = crate.def().components[c];
        component.gibSetIndex = 0;
        component.propertiesIndex = 0;
        // For the 10 ft cube half the diagonal is 8.66. Three gibs of 2.83 reach 8.49 and fall
        // just short, so a fourth is made.
        component.bounds = CBoundingBox3D(CVector(-k.boxHalf, -k.boxHalf, -k.boxHalf),
                                          CVector(k.boxHalf, k.boxHalf, k.boxHalf));
        CTestPhysicsObject* const object = make(crate);
        SDamageInfo damage = record(object, CVector(0, 0, 0), 100);

        std::vector<CVector> runs[2];
        for (std::vector<CVector>& run : runs) {
            // The same seed before each run makes the random speeds and directions comparable one
            // by one.
            gRandomNumber = 4321;
            sGibVelocities.clear();
            // Called directly and not through a hit, so that no other use of the random numbers
            // comes between the seed and the gibs.
            object->gibComponent(&crate.def(), c, &damage);
            run = sGibVelocities;
            // Drops the gibs of this run, so that the second one starts from the same state as the
            // first.
            CChunkManager::reset();
        }
        ASSERT_EQ(runs[0].size(), k.gibs);
        for (size_t i = 0; i < k.gibs; ++i) {
            EXPECT_EQ(runs[0][i], runs[1][i]) << i;
            EXPECT_GE(runs[0][i].length(), k.lowSpeed * 0.999f) << i;
            EXPECT_LT(runs[0][i].length(), k.highSpeed * 1.001f) << i;
        }
    }
    // The manager is shut down while the test's hooks are still in place, so that anything it
    // releases goes to the empty one here and not to the set restored next.
    CChunkManager::kill();
    gActorSetHooks = saved;
}

}  // namespace
