// The physics object base: building body and geoms from a definition (and freeing them when that
// fails), part status through damage, the body and actor following each other, impulses, and
// wake-ups held back by a scope.
#include "tests/entity/test_classes.h"

#include "collision/collision_info.h"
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
#include "tests/support/sets/physics_level.h"

#include <gtest/gtest.h>

#include <new>

namespace {

class CTestPhysicsObject : public CPhysicsObjectBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CTestPhysicsObject; }
    void die() override
    {
        ++deaths;
        CPhysicsObjectBase::die();
    }
    // Counts break scripts without running one.
    void callEventCommandPassingThis(const CEventCommand& command) override
    {
        if (&command == &breakEvent) {
            ++breaks;
        }
    }
    int deaths = 0;
    int breaks = 0;
    static inline int fileVersion = 1;
    static CEntityClassType registryEntry;
};
CEntityClassType CTestPhysicsObject::registryEntry("CTestPhysicsObject", &CTestPhysicsObject::create,
                                                   &CTestPhysicsObject::fileVersion, 1,
                                                   &CPhysicsObjectBase::registryEntry, sizeof(CTestPhysicsObject));

// A definition built in memory: components of 100 hit points in 4 stages, one unit box per logical
// part that collides.
class Definition {
public:
    Definition()
    {
        file.definitions.n(1);
        file.properties.n(1);
        def().file = &file;
        def().propertiesIndex = 0;
        def().name = "crate";
    }

    CPhysicsObjectDefinition& def() { return file.definitions[0]; }

    int addComponent(int anchor = 0, float hitPoints = 100.0f)
    {
        CPhysicsObjectComponent& c = def().components.add();
        c.kind = 2;
        c.anchor = anchor;
        c.hitPoints = hitPoints;
        c.damageLevels = 4;
        def().hitPointThreshold += hitPoints;
        return def().components.n() - 1;
    }

    // A logical part of the kind on the component, with a unit box of mass 1 centred at centre; it
    // collides when boxSize is above 0.
    int addPart(int kind, int component, const CVector& centre, float boxSize = 1.0f, int stage = -1)
    {
        CPhysicsObjectLogicalPart& part = def().logicalParts.add();
        part.kind = kind;
        part.componentIndex = component;
        part.damageLevel = stage;
        part.bounds = CBoundingBox3D(centre - CVector(0.5f, 0.5f, 0.5f), centre + CVector(0.5f, 0.5f, 0.5f));
        MassSetBoxTotal(&part.mass, 1.0f, 1, 1, 1);
        MassTranslate(&part.mass, centre.x, centre.y, centre.z);
        part.geometryFlags = CPhysicsObjectBase::kPartVisible | CPhysicsObjectBase::kPartCollidable;
        const int index = def().logicalParts.n() - 1;
        CPhysicsObjectCollisionPart& collision = def().collisionParts.add();
        collision.logicalPartIndex = index;
        collision.geomInfo.shape = SGeomInfo::kShapeBox;
        collision.geomInfo.offset = centre;
        collision.geomInfo.size = CVector(boxSize, boxSize, boxSize);
        def().mass.mass += 1.0f;
        return index;
    }

    CPhysicsFile file;
};

class PhysicsObjectBaseTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CPhysicsObjectBase::initClass(gActorClassRegistry);
        CTestPhysicsObject::registryEntry.registerAndInherit(gActorClassRegistry);
        level.addFloor(50.0f);
        level.build();
    }

    void TearDown() override
    {
        for (CTestPhysicsObject* object : objects) {
            delete object;
        }
        EntityRegistryTest::TearDown();
    }

    CTestPhysicsObject* make(Definition& definition, const CVector& at = CVector(0, 5, 0), bool expectOk = true)
    {
        CTestPhysicsObject* const object = new CTestPhysicsObject;
        objects.push_back(object);
        object->definition = &definition.def();
        object->warpToEulerAngles(at, kZeroEulerAngles);
        DynamicString error;
        CStrList dependencies;
        const bool ok = object->setup(error, dependencies);
        lastError = static_cast<const char*>(error);
        EXPECT_EQ(ok, expectOk) << lastError;
        return object;
    }

    void damage(CTestPhysicsObject* object, int component, float hitPoints)
    {
        object->componentStatus[component].hitPoints = hitPoints;
        object->updatePartStatus();
    }

    CPhysicsLevel level;
    std::vector<CTestPhysicsObject*> objects;
    std::string lastError;
};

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
    EXPECT_EQ(GeomGetActor(object->childGeoms[0]), object);
    EXPECT_FLOAT_EQ(object->centreOfMass.x, 1.0f);
    EXPECT_FLOAT_EQ(BodyGetPosition(object->body)[0], 1.0f);
    EXPECT_FLOAT_EQ(BodyGetPosition(object->body)[1], 5.0f);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 100.0f);
    EXPECT_FALSE(object->body->flags & 0x100);

    crate.file.properties[0].flags = 0x20;
    EXPECT_TRUE(make(crate)->body->flags & 0x100) << "properties bit 0x20 marks the body";
}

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
    const int bodies = gPhysics->mainWorld->bodyCount;
    const int geoms = gPhysics->mainSpace->count;

    Definition noGeoms;
    noGeoms.addComponent();
    make(noGeoms, CVector(0, 5, 0), false);
    EXPECT_EQ(lastError, "Object 'crate' doesn't have any geoms.  For now, we require every chunk to have a collision part");

    // The first part's geom exists when the second is refused.
    Definition badSecond;
    const int c = badSecond.addComponent();
    badSecond.addPart(2, c, CVector(0, 0, 0));
    badSecond.addPart(2, c, CVector(2, 0, 0), 0.0f);
    CTestPhysicsObject* const object = make(badSecond, CVector(0, 5, 0), false);
    EXPECT_NE(lastError.find("Error creating geom for collision part"), std::string::npos) << lastError;
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(gPhysics->mainSpace->count, geoms);
}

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

    damage(object, a, 0);
    EXPECT_EQ(object->breaks, 0);
    damage(object, b, 0);
    EXPECT_EQ(object->breaks, 1);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 0.0f);
    damage(object, b, -10);
    EXPECT_EQ(object->breaks, 1);
}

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
    EXPECT_EQ(object->childGeoms[own], nullptr);
    EXPECT_NE(object->childGeoms[other], nullptr);
    EXPECT_FLOAT_EQ(object->lBoundingBox.min.x, 1.5f);
    EXPECT_EQ(object->deaths, 0);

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

    BodySetPosition(object->body, 1.005f, 5.0f, 0.005f);
    object->notifyBodyMoved();
    EXPECT_FLOAT_EQ(object->pos.x, 0.0f);

    BodySetPosition(object->body, 1.0f, 7.0f, 0.0f);
    object->notifyBodyMoved();
    EXPECT_FLOAT_EQ(object->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(object->pos.y, 7.0f);
    EXPECT_FALSE(object->flags & kActorFlagAlwaysProcess);

    BodySetPosition(object->body, 1.0f, -1001.0f, 0.0f);
    object->notifyBodyMoved();
    EXPECT_TRUE(object->flags & kActorFlagAlwaysProcess);
    EXPECT_TRUE(object->flags & kActorFlagWantsProcessing);
}

TEST_F(PhysicsObjectBaseTest, ADroppedObjectComesToRestOnTheFloor)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    crate.addPart(2, c, CVector(1, 0, 0));
    CTestPhysicsObject* const object = make(crate, CVector(0, 3, 0));
    object->wakeUp();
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

    const CVector far(1000000.0f, 5.0f, 0.0f);
    object->receiveImpulseForce(CVector(0, 10, 0), &far);
    EXPECT_FLOAT_EQ(object->pendingAngularImpulse.z, 0.0f);
    const CVector side(1.0f, 5.0f, 0.0f);
    object->receiveImpulseForce(CVector(0, 10, 0), &side);
    EXPECT_FLOAT_EQ(object->pendingAngularImpulse.z, 10.0f);
    EXPECT_TRUE(BodyIsEnabled(object->body));

    CVector force;
    CVector torque;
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
        CPhysicsObjectBase::wakeUpCount = CPhysicsObjectBase::kMaxWakeUps;
        third->wakeUp();
        EXPECT_TRUE(BodyIsEnabled(third->body));
        CPhysicsObjectBase::wakeUpCount = 0;
    }
}

TEST_F(PhysicsObjectBaseTest, ARollingSoundStartsAfterAQuarterSecondAndWindsDownAsLong)
{
    Definition ball;
    ball.file.properties[0].rollSound = 77;
    const int c = ball.addComponent();
    const int part = ball.addPart(2, c, CVector(0, 0, 0));
    ball.def().collisionParts[part].geomInfo.shape = SGeomInfo::kShapeSphere;
    CTestPhysicsObject* const object = make(ball);
    ASSERT_EQ(object->rollPart, part);
    EXPECT_TRUE(object->needsToProcess());

    auto roll = [&](float spin) {
        BodySetAngularVel(object->body, spin, 0, 0);
        object->contactState = 1;
        object->process(0.1f);
    };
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
    roll(0.5236f);
    EXPECT_FALSE(object->rollSound.isActive());
}

TEST_F(PhysicsObjectBaseTest, TheLifeTimerKillsAndTheFadeEnds)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    object->lifeTimer = 0.5f;
    object->fadeLevel = 0.2f;
    object->flags |= kActorFlagWantsProcessing;
    object->process(0.4f);
    EXPECT_EQ(object->deaths, 0);
    EXPECT_FLOAT_EQ(object->fadeLevel, 0.6f);
    object->lifeTimer = 0.5f;
    object->process(0.5f);
    EXPECT_EQ(object->deaths, 1);
    EXPECT_FLOAT_EQ(object->fadeLevel, 1.0f);
    EXPECT_FALSE(object->flags & kActorFlagWantsProcessing);
}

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
    SJointData fifth = jointData(ePhysicsJointHinge2);
    EXPECT_EQ(object->addJoint(&fifth), nullptr);

    SJointData theirs = jointData(ePhysicsJointHinge2);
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
    EXPECT_EQ(object->addJoint(&fifth), object->joints[1]);
    object->removeAllJoints();
    for (int i = 0; i < CPhysicsObjectBase::kMaxJoints; ++i) {
        EXPECT_EQ(object->joints[i], nullptr);
    }
}

TEST_F(PhysicsObjectBaseTest, AJointTypePastHinge2IsFatal)
{
    Definition crate;
    const int c = crate.addComponent();
    crate.addPart(2, c, CVector(0, 0, 0));
    CTestPhysicsObject* const object = make(crate);
    SJointData data = jointData(ePhysicsJointMax);
    EXPECT_DEATH(object->createJoint(&data), "Invalid Joint Type");
}

}  // namespace
