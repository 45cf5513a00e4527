// The box actor over a small physics level: its saved state, mobility, hits and queries, floating in
// water and the quiet time of its contact sounds; then the box test actor: its scatter, its damage
// push and its respawn.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "entity/box_test.h"
#include "entity/boxactor.h"
#include "entity/damage_info.h"
#include "entity/physics_object_base.h"
#include "foundation/core/console_os.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/level_set_hooks.h"
#include "render/model_cache.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A cube of side 2 centred on the origin.
SModelDesc cubeModel()
{
    // Only the bounds are changed, for the model and for its first part; the mesh stays that of
    // the square. The six values are the minimum corner followed by the maximum.
    SModelDesc model = squareModel(0xF800);
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        model.box[i] = box[i];
        model.meshParts[0].box[i] = box[i];
    }
    return model;
}

// Counts the re-placings and the contacts that get past the quiet time.
class CCountingBox : public CBoxActor {
public:
    void setPos(const CVector* position, const CMatrix* matrix) override
    {
        // With both pointers null the call brings no new pose, so it is counted apart from real
        // moves such as warpToEulerAngles. Both overrides pass the call on, so the box behaves as
        // it would without the counters.
        if (position == nullptr && matrix == nullptr) {
            ++replacings;
        }
        CBoxActor::setPos(position, matrix);
    }
    void impactNotify(const SImpactInfo& info) override
    {
        ++impacts;
        CBoxActor::impactNotify(info);
    }
    int replacings = 0;
    int impacts = 0;
};

// The water hook is a plain function pointer and cannot carry data, so a test sets the surface
// height through this global.
float gWaterSurface = 0.0f;

// Ignores the point, so the surface has the same height everywhere.
bool flatWater(const CVector& /*point*/, float* height)
{
    *height = gWaterSurface;
    return true;
}

class BoxActorTest : public RenderTest {
protected:
    // The tree hooks and the class registry are ready before any model or actor uses them, and the
    // model files are written before an actor's setup runs. makeBox and makeTest name no model, so
    // their actors depend on what is in the folder by default.
    void SetUp() override
    {
        RenderTest::SetUp();
        CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                     [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                     [](CBoundingVolumeTree* tree) { delete tree; }};
        CGameBase::registerWithFoundation();
        TalvoVirtualMachine::init();
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        CEntity::initClass(gActorClassRegistry);
        CGlobalEntity::initClass(gActorClassRegistry);
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        startMaterialCache();
        CModelCache::init();
        folder.write("models/placeholder.smb", buildModelFile(cubeModel()));
        folder.write("models/marktest1.smb", buildModelFile(cubeModel()));
        level.addFloor(50.0f);
        level.build();
        gPhysics->setGravity(CVector(0, -32, 0));
        // The hook is static and shared by all box actors, so it is cleared at both ends of a
        // test; otherwise one test's water would lie in the next.
        CBoxActor::s_waterHeight = nullptr;
    }

    // The actors go first, while the caches, the registry and the virtual machine still exist;
    // those are then shut down in the reverse of their order in SetUp. The level is a member and
    // is destroyed after this, so the physics outlives the actors.
    void TearDown() override
    {
        boxes.clear();
        tests.clear();
        CBoxActor::s_waterHeight = nullptr;
        CModelCache::kill();
        CMaterialCache::kill();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr};
        RenderTest::TearDown();
    }

    CCountingBox* makeBox(const CVector& at, int primitive = CBoxActor::kPrimitiveBox, float weight = 32.0f,
                          const CEulerAngles& angles = kZeroEulerAngles)
    {
        // The fixture owns the box through a unique_ptr, so the returned pointer stays valid when
        // the vector grows. Primitive, weight and pose are set before setup, which uses them to
        // make the body and its shape.
        boxes.push_back(std::make_unique<CCountingBox>());
        CCountingBox* const box = boxes.back().get();
        box->collisionPrimitive = primitive;
        box->weight = weight;
        box->warpToEulerAngles(at, angles);
        DynamicString error;
        CStrList dependencies;
        EXPECT_TRUE(box->setup(error, dependencies)) << static_cast<const char*>(error);
        return box;
    }

    CBoxTest* makeTest(int count, const CVector& at = CVector(0, 0, 0))
    {
        tests.push_back(std::make_unique<CBoxTest>());
        CBoxTest* const test = tests.back().get();
        test->numBoxes = count;
        // The actor has to be in place before setup, because the boxes' start positions are laid
        // out relative to it there.
        test->warpToEulerAngles(at, kZeroEulerAngles);
        DynamicString error;
        CStrList dependencies;
        EXPECT_TRUE(test->setup(error, dependencies)) << static_cast<const char*>(error);
        return test;
    }

    // Steps physics at 30 frames a second and, if an actor is given, processes it after each step,
    // so the forces it adds act in the next one. Without an actor, physics runs alone.
    static void run(float seconds, CActor* actor = nullptr)
    {
        const float dt = 1.0f / 30.0f;
        for (float t = 0.0f; t < seconds; t += dt) {
            gPhysics->process(dt, 4);
            if (actor != nullptr) {
                actor->process(dt);
            }
        }
    }

    CPhysicsLevel level;
    std::vector<std::unique_ptr<CCountingBox>> boxes;
    std::vector<std::unique_ptr<CBoxTest>> tests;
};

// --- Box actor ---------------------------------------------------------------------------------

TEST_F(BoxActorTest, SavedStateKeepsPoseAndVelocitiesAndACutRecordNamesWhatIsMissing)
{
    CBoxActor* const box = makeBox(CVector(3, 10, -2));
    box->mobilize();
    dxBody* const body = box->getODEBody(nullptr);
    BodySetLinearVel(body, 1, 2, 3);
    BodySetAngularVel(body, -1, 0.5f, 0.25f);
    // A few steps let the spin turn the body, so the record holds a rotation other than the one
    // every new box starts with.
    run(0.1f);
    const CVector p(BodyGetPosition(body)[0], BodyGetPosition(body)[1], BodyGetPosition(body)[2]);
    const CVector v(BodyGetLinearVel(body)[0], BodyGetLinearVel(body)[1], BodyGetLinearVel(body)[2]);

    COutStreamMemory out;
    box->saveState(out);
    ASSERT_EQ(box->getSaveStateSize(), 224);
    ASSERT_EQ(out.getLength(), 224);
    const std::string record(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));

    // The copy stands elsewhere and is not mobilized here, so its position, velocities and enabled
    // body below come from the record.
    CBoxActor* const copy = makeBox(CVector(0, 5, 0));
    DynamicString error;
    CInStreamMemory in(record.data(), static_cast<int>(record.size()));
    ASSERT_TRUE(copy->loadState(in, error)) << static_cast<const char*>(error);
    dxBody* const loaded = copy->getODEBody(nullptr);
    EXPECT_FLOAT_EQ(BodyGetPosition(loaded)[1], p.y);
    EXPECT_FLOAT_EQ(BodyGetLinearVel(loaded)[0], v.x);
    EXPECT_FLOAT_EQ(BodyGetAngularVel(loaded)[2], BodyGetAngularVel(body)[2]);
    // Twelve floats: three rows of four.
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(BodyGetRotation(loaded)[i], BodyGetRotation(body)[i]) << i;
    }
    EXPECT_TRUE(BodyIsEnabled(loaded));

    // The fields this class reads start at byte 128: two timers of 4 bytes, 12 bytes, the
    // rotation's 48, the velocities' 24 and the last 4 for bodyEnabled, which makes 224. A cut at
    // 130 falls inside the first timer, one at 132 just before the second, and one at 223 takes a
    // single byte off the last field.
    struct {
        int bytes;
        const char* message;
    } const cuts[] = {
        {128 + 2, "CBoxActor::loadState - error reading nonImpactTimer"},
        {128 + 4, "CBoxActor::loadState - error reading tumbleTimer"},
        {128 + 8 + 12, "CBoxActor::loadState - error reading r"},
        // Ends right after the rotation: the velocities are missing.
        {128 + 8 + 12 + 48, "CBoxActor::loadState - error reading t"},
        {224 - 1, "CBoxActor::loadState - error reading bodyEnabled"},
    };
    for (const auto& cut : cuts) {
        CInStreamMemory shortIn(record.data(), cut.bytes);
        EXPECT_FALSE(copy->loadState(shortIn, error)) << cut.bytes;
        EXPECT_STREQ(static_cast<const char*>(error), cut.message);
    }
}

TEST_F(BoxActorTest, MobilityChangesOnlyOnceAndHitsNeedAnAwakeBox)
{
    CCountingBox* const box = makeBox(CVector(0, 5, 0));
    SDamageInfo hit;
    EXPECT_FALSE(box->getHurt(hit)) << "never woken";
    EXPECT_FALSE(hit.handled);

    // Written directly because receiveImpulseForce ignores an immobile box. The value serves as a
    // marker: an immobilize that did its work would clear it.
    box->pendingImpulse = CVector(1, 0, 0);
    box->immobilize();
    EXPECT_EQ(box->pendingImpulse.x, 1.0f) << "immobilize on an immobile box does nothing";

    box->mobilize();
    box->mobilize();
    // Two calls, one re-placing: the second finds the box mobile already and does nothing.
    EXPECT_EQ(box->replacings, 1);
    EXPECT_TRUE(BodyIsEnabled(box->getODEBody(nullptr)));
    SDamageInfo second;
    EXPECT_TRUE(box->getHurt(second));
    EXPECT_TRUE(second.handled);

    // The box is awake, so it takes the impulse; immobilize then has to drop it, or it would act
    // when the box is next woken.
    box->receiveImpulseForce(CVector(0, 64, 0), nullptr);
    box->immobilize();
    EXPECT_EQ(box->pendingImpulse.y, 0.0f);
    EXPECT_FALSE(BodyIsEnabled(box->getODEBody(nullptr)));
    box->receiveImpulseForce(CVector(0, 64, 0), nullptr);
    EXPECT_EQ(box->pendingImpulse.y, 0.0f) << "an immobile box takes no impulse";

    // The shapes immobilize took off the body go where the box is moved.
    const CVector moved(4, 5, -2);
    box->setPos(&moved, &box->dirMat);
    const CVector centre = box->getPhysicalCenter();
    const float* const at = GeomGetPosition(box->geomContainer->getSingleGeom());
    EXPECT_NEAR(at[0], centre.x, 1e-5f);
    EXPECT_NEAR(at[1], centre.y, 1e-5f);
    EXPECT_NEAR(at[2], centre.z, 1e-5f);
    // The checks above only show that shape and centre agree, which they also would if neither had
    // moved. This one shows that the centre followed the box from x = 0 to about x = 4.
    EXPECT_NEAR(centre.x, 4.0f, 1.0f);
}

TEST_F(BoxActorTest, LeavingTheProcessListDisablesItsShapesUntilItStartsAgain)
{
    CBoxActor* const box = makeBox(CVector(0, 5, 0));
    dxGeom* const geom = box->geomContainer->getGeom(0);
    box->startProcessing();
    EXPECT_TRUE(GeomIsEnabled(geom));
    box->stopProcessing(eStopProcessing_OutOfRange);
    EXPECT_FALSE(GeomIsEnabled(geom));
    EXPECT_EQ(box->flags & kActorFlagProcessing, 0u) << "else the process list never starts it again";
}

TEST_F(BoxActorTest, QueriesAnswerByPurpose)
{
    CBoxActor* const box = makeBox(CVector(0, 5, 0));
    // Not set up; only its address matters, as the issuer of a query.
    CBoxActor carrier;
    struct {
        int purpose;
        int obstacleType;
        bool resting;
        bool byCarrier;
        // Purpose 8 hits only while the resting flag is set, and purpose 12 only for obstacle
        // types 1 and 2. Purpose 7 hits in the first row and misses in the last, where the single
        // difference is that the carrier asks.
        bool hit;
    } const cases[] = {
        {7, 0, false, false, true},  {2, 0, false, false, true}, {1, 0, false, false, false},
        {4, 0, false, false, false}, {8, 0, false, false, false}, {8, 0, true, false, true},
        {12, 0, false, false, false}, {12, 1, false, false, true}, {12, 2, false, false, true},
        {12, 3, false, false, false}, {7, 0, false, true, false},
    };
    for (const auto& c : cases) {
        box->obstacleType = c.obstacleType;
        box->restOnActorValid = c.resting;
        // The box is carried in all the cases, so being carried does not by itself explain a miss.
        box->startBeingCarried(&carrier);
        CCollisionInfo query;
        query.purpose = c.purpose;
        query.issuer = c.byCarrier ? &carrier : nullptr;
        // The ray runs straight down through the box at height 5, so a miss comes from the rules
        // and not from the geometry.
        query.setupRay(CVector(0, 20, 0), CVector(0, 0, 0));
        EXPECT_EQ(box->collideWithMe(query), c.hit) << c.purpose << " " << c.obstacleType;
        box->stopBeingCarried(nullptr);
    }

    // A hit carries the box's ground type, which the query holds only for the test.
    box->groundType = 6;
    CCollisionInfo typed;
    typed.purpose = 2;
    typed.context.groundType = 3;
    typed.setupRay(CVector(0, 20, 0), CVector(0, 0, 0));
    ASSERT_TRUE(box->collideWithMe(typed));
    EXPECT_EQ(typed.getResult(typed.getResultCount() - 1)->groundType, 6);
    // After the test the query's ground type is cleared to 0, not put back to the 3 it held
    // before, so a caller must set it again if it needs it.
    EXPECT_EQ(typed.context.groundType, 0);

    box->collisionPrimitive = CBoxActor::kPrimitiveNone;
    CCollisionInfo query;
    query.purpose = 2;
    query.setupRay(CVector(0, 20, 0), CVector(0, 0, 0));
    EXPECT_FALSE(box->collideWithMe(query)) << "without a primitive only bounding-box queries hit";
}

TEST_F(BoxActorTest, LiftFollowsTheCalibratedSpring)
{
    CBoxActor::s_waterHeight = flatWater;
    CBoxActor* const box = makeBox(CVector(0, 5, 0));
    box->buoyancyEnabled = 1;
    dxBody* const body = box->getODEBody(nullptr);
    const float m = BodyGetMassValue(body);
    struct {
        float depth;
        float rise;
        // The lift is 64 x the mass x the depth, with the depth held between 0 and 1.5 ft: 0.5 ft
        // gives 32 x the mass, which balances the gravity of 32 set in SetUp, while 1.5 ft and 4
        // ft both give 96. Above the water it is 0.
        float lift;
    } const cases[] = {
        {0.5f, 0.0f, m * 32.0f},
        {1.5f, 0.0f, m * 96.0f},
        // Held at the lift of 1.5 ft.
        {4.0f, 0.0f, m * 96.0f},
        // Rising fast: the damping would pull, so the spring alone pushes.
        {0.5f, 50.0f, m * 32.0f},
        {-0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // The box's centre is at 5, so a depth of 0.5 puts the surface at 5.5.
        gWaterSurface = 5.0f + c.depth;
        BodySetLinearVel(body, 0, c.rise, 0);
        CVector force(0, 0, 0);
        CVector torque(0, 0, 0);
        box->calculateBuoyantFM(force, torque);
        // The tolerance is relative for the large lifts; the fixed part keeps it above zero for
        // the case that expects no lift.
        EXPECT_NEAR(force.y, c.lift, std::fabs(c.lift) * 1e-4f + 1e-4f) << c.depth << " " << c.rise;
    }
}

TEST_F(BoxActorTest, AFloatingBoxOnItsBackTurnsOver)
{
    CBoxActor::s_waterHeight = flatWater;
    gWaterSurface = 6.0f;
    // 3 radians are about 172 degrees, so the box's up axis starts with a y of about -0.99: almost
    // upside down, but not exactly.
    CBoxActor* const box = makeBox(CVector(0, 6, 0), CBoxActor::kPrimitiveBox, 32.0f, CEulerAngles(3.0f, 0, 0));
    box->buoyancyEnabled = 1;
    box->floatUpright = 1;
    box->mobilize();
    ASSERT_LT(box->dirMat.getColumn(1).y, 0.0f);
    run(5.0f, box);
    // A y above 0.9 means the up axis is within about 26 degrees of vertical.
    EXPECT_GT(box->dirMat.getColumn(1).y, 0.9f);
}

TEST_F(BoxActorTest, HardContactsWithinTheQuietTimeMakeOneSound)
{
    CCountingBox* const box = makeBox(CVector(0, 5, 0));
    box->impactSound = 7;
    box->mobilize();
    // Starts the timer well past the quiet time, so the first contact is free to sound.
    box->nonImpactTimer = 1.0f;
    BodySetLinearVel(box->getODEBody(nullptr), 0, -10, 0);

    // The callback is given only the address of the head and finds the contacts behind it in
    // memory, so the contact has to stay the member right after the head.
    struct SGroup {
        dxJointContactGroup head;
        dxJointContact contact;
    } group = {};
    group.head.g1 = box->geomContainer->getSingleGeom();
    group.head.g2 = odeSetID;
    group.head.count = 1;
    group.contact.contact.geom.position[1] = 4.0f;
    group.contact.contact.geom.normal[1] = 1.0f;

    CBoxActor::notifyContactFunc(box, &group.head);
    // 0.1 s after the first contact is too soon for another sound; the further 0.2 s below is
    // enough.
    box->process(0.1f);
    CBoxActor::notifyContactFunc(box, &group.head);
    EXPECT_EQ(box->impacts, 1);
    box->process(0.2f);
    CBoxActor::notifyContactFunc(box, &group.head);
    EXPECT_EQ(box->impacts, 2);

    // By now 0.3 s more have passed, so the quiet time is over and it is the lower speed, 4
    // against 10, that keeps the contact silent.
    BodySetLinearVel(box->getODEBody(nullptr), 0, -4, 0);
    box->process(0.3f);
    CBoxActor::notifyContactFunc(box, &group.head);
    EXPECT_EQ(box->impacts, 2) << "a soft contact makes no sound";
}

TEST_F(BoxActorTest, ARoundBoxWithoutSpinGetsNoDampingTorque)
{
    CBoxActor* const box = makeBox(CVector(0, 5, 0), CBoxActor::kPrimitiveSphere);
    box->mobilize();
    dxBody* const body = box->getODEBody(nullptr);
    box->process(1.0f / 30.0f);
    for (int i = 0; i < 3; ++i) {
        // Damping works against the direction of the spin, and without spin there is none. A
        // division by its zero length would give NaN, which fails this exact comparison.
        EXPECT_EQ(body->torque[i], 0.0f) << i;
    }
    BodySetAngularVel(body, 0, 2, 0);
    box->process(1.0f / 30.0f);
    // No physics step comes between process and this check; a step would use up the torque and
    // clear it.
    EXPECT_LT(body->torque[1], 0.0f) << "against the spin";
}

TEST_F(BoxActorTest, TheHideCheatStopsDrawing)
{
    CGameBase game;
    CBoxActor* const box = makeBox(CVector(0, 5, 0));
    CDisplayList* const list = new CDisplayList;
    list->reset();
    game.cheatFlags[CPhysicsObjectBase::kCheatHidePhysicsObjects] = 1;
    EXPECT_FALSE(box->addToDisplayList(*list));
    EXPECT_EQ(list->getNodeCount(), 0);
    game.cheatFlags[CPhysicsObjectBase::kCheatHidePhysicsObjects] = 0;
    // Clearing the cheat brings the node back, which shows that the flag, and not culling, kept
    // the box out before.
    EXPECT_TRUE(box->addToDisplayList(*list));
    EXPECT_EQ(list->getNodeCount(), 1);
    EXPECT_EQ(list->instanceDepth, 0);
    delete list;
}

TEST(BoxActorContact, AGlancingContactScrapes)
{
    struct {
        CVector velocity;
        CVector spin;
        // The normal points up. Sliding at 10 scrapes, also with a little speed into the surface;
        // falling straight onto it does not. The fourth case slides just as fast but spins, and
        // the last has no velocity to take a direction from; neither scrapes.
        bool scrape;
    } const cases[] = {
        {CVector(10, 0, 0), CVector(0, 0, 0), true},
        {CVector(10, -1, 0), CVector(0, 0, 0), true},
        {CVector(0, -10, 0), CVector(0, 0, 0), false},
        {CVector(10, 0, 0), CVector(0, 6, 0), false},
        {CVector(0, 0, 0), CVector(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SImpactInfo info = {};
        info.normal = CVector(0, 1, 0);
        info.velocity = c.velocity;
        info.angularVelocity = c.spin;
        EXPECT_EQ(CBoxActor::isScrape(info), c.scrape) << c.velocity.x << " " << c.velocity.y;
    }
}

// --- Box test actor ------------------------------------------------------------------------------

TEST_F(BoxActorTest, BoxesScatterTheSameWayAtEverySetUp)
{
    CBoxTest* const first = makeTest(20, CVector(0, 1, 0));
    std::vector<CVector> starts;
    for (int i = 0; i < first->getBoxCount(); ++i) {
        EXPECT_EQ(first->getBox(i).kind, 0);
        const CVector& s = first->getBox(i).start;
        EXPECT_LE(std::fabs(s.x), 10.0f);
        // The actor stands at y = 1 and the boxes start up to 100 above it, so their heights lie
        // between 1 and 101.
        EXPECT_GE(s.y, 1.0f);
        EXPECT_LE(s.y, 101.0f);
        starts.push_back(s);
    }
    ASSERT_EQ(starts.size(), 20u);
    // If all the boxes started at one place, the comparison between the two set-ups would prove
    // little.
    EXPECT_NE(starts[0], starts[1]);
    // Disturbs the global random number between the two set-ups; the scatter must come out the
    // same whatever it holds.
    gRandomNumber = 1234;
    CBoxTest* const second = makeTest(20, CVector(0, 1, 0));
    for (int i = 0; i < second->getBoxCount(); ++i) {
        EXPECT_EQ(second->getBox(i).start, starts[i]) << i;
    }
    EXPECT_EQ(makeTest(-5)->getBoxCount(), 0) << "a negative count makes no boxes";
}

TEST_F(BoxActorTest, BoxesOfSeveralKindsLieSortedByKind)
{
    folder.write("models/ball.smb", buildModelFile(cubeModel()));
    // Built by hand and not with makeTest, because the sphere option and its model have to be set
    // before setup runs.
    tests.push_back(std::make_unique<CBoxTest>());
    CBoxTest* const test = tests.back().get();
    test->numBoxes = 30;
    test->useSphere = true;
    test->sphereModel.setModelName("ball.smf");
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(test->setup(error, dependencies)) << static_cast<const char*>(error);
    int spheres = 0;
    for (int i = 0; i < test->getBoxCount(); ++i) {
        // The comparison counts as 1 or 0, so this adds up the boxes of kind 1.
        spheres += test->getBox(i).kind == 1;
        if (i > 0) {
            EXPECT_LE(test->getBox(i - 1).kind, test->getBox(i).kind);
        }
    }
    // Both kinds have to occur, or the order checked in the loop would hold trivially.
    EXPECT_GT(spheres, 0);
    EXPECT_LT(spheres, 30);
}

TEST_F(BoxActorTest, TheDamagePushReachesOnlyBoxesStrictlyInsideItsRadius)
{
    struct {
        float strength;
        float speed;
        // The hit is 1 ft from the box. Strength 20 reaches just that far and does not push; 21
        // reaches past it. The push is as large as the speed of the other point, 6, but at least 1
        // when that point is at rest.
        float push;
    } const cases[] = {{20.0f, 6.0f, 0.0f}, {21.0f, 6.0f, 6.0f}, {21.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        CBoxTest* const test = makeTest(1);
        dxBody* const body = test->getBox(0).body;
        const CVector at(BodyGetPosition(body)[0], BodyGetPosition(body)[1], BodyGetPosition(body)[2]);
        BodySetForce(body, 0, 0, 0);
        SDamageInfo hit;
        hit.strength = c.strength;
        hit.position() = at - CVector(1, 0, 0);
        hit.wSourceOfDamage = at - CVector(5, 0, 0);
        // The velocity is along y while the push is read along x: the speed sets only the size,
        // and the direction comes from the source, which lies toward -x from the box.
        hit.collision.otherPointVelocity = CVector(0, c.speed, 0);
        EXPECT_TRUE(test->getHurt(hit));
        EXPECT_FALSE(test->getHurt(hit)) << "the same attack pushes once";
        EXPECT_NEAR(body->externalForce[0], c.push, 1e-4f) << c.strength << " " << c.speed;
    }
}

TEST_F(BoxActorTest, FallenBoxesReturnToTheirStartsAtRest)
{
    CBoxTest* const test = makeTest(5, CVector(0, 20, 0));
    test->respawnAfterFalling = true;
    test->respawnDistance = 5.0f;
    dxBody* const body = test->getBox(2).body;
    // The actor is at 20 and the respawn distance is 5, so a box counts as fallen below 15; 10 is
    // clearly under that. Physics is not stepped afterwards, so one process call must put the box
    // exactly on its start.
    BodySetPosition(body, 0, 10, 0);
    BodySetLinearVel(body, 3, -20, 0);
    test->process(1.0f / 30.0f);
    const CVector& start = test->getBox(2).start;
    EXPECT_FLOAT_EQ(BodyGetPosition(body)[1], start.y);
    EXPECT_FLOAT_EQ(BodyGetPosition(body)[0], start.x);
    EXPECT_EQ(BodyGetLinearVel(body)[1], 0.0f);
}

TEST_F(BoxActorTest, BoxTestQueriesTestEachBoxAsASphereOnlyForPartQueries)
{
    // The boxes that count for the bounds are those inside the level's box.
    const SLevelSetHooks saved = gLevelSetHooks;
    // With no room lookup the level's bounds decide which boxes count. The hooks are needed only
    // while setup runs, so they are put back right after makeTest.
    gLevelSetHooks.findRoomForPoint = nullptr;
    gLevelSetHooks.bounds = []() { return CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)); };
    CBoxTest* const test = makeTest(1, CVector(0, 1, 0));
    gLevelSetHooks = saved;
    const CVector at(BodyGetPosition(test->getBox(0).body)[0], BodyGetPosition(test->getBox(0).body)[1],
                     BodyGetPosition(test->getBox(0).body)[2]);
    struct {
        int purpose;
        float offset;
        bool hit;
    } const cases[] = {
        {2, 0.0f, true}, {5, 0.0f, true}, {2, 3.0f, false}, {7, 3.0f, true}, {1, 0.0f, false}, {4, 0.0f, false},
        // Outside the bounds of every box.
        {7, 30.0f, false},
    };
    for (const auto& c : cases) {
        CCollisionInfo query;
        query.purpose = c.purpose;
        const CVector start = at + CVector(c.offset, 0, -20);
        query.setupRay(start, start + CVector(0, 0, 40));
        EXPECT_EQ(test->collideWithMe(query), c.hit) << c.purpose << " " << c.offset;
        // The return value and the stored results have to agree: a hit leaves a result and a miss
        // leaves none.
        EXPECT_EQ(query.getResultCount() > 0, c.hit) << c.purpose << " " << c.offset;
    }
}

// The probe hook is a plain function, so it records its arguments in these globals. The room
// starts at 0 and the test expects -1, so the check cannot pass without a call.
CVector gProbePoint;
int gProbeRoom = 0;
// A marker address with no object behind it: it may be passed along and compared, but nothing may
// read through it.
CLightingProbe* const kNearestProbe = reinterpret_cast<CLightingProbe*>(0x40);

CLightingProbe* nearestProbe(const CVector& point, int room)
{
    gProbePoint = point;
    gProbeRoom = room;
    return kNearestProbe;
}

TEST_F(BoxActorTest, OneDrawNodeCarriesEveryBoxAndTheProbeAtTheActor)
{
    CBoxTest* const test = makeTest(3, CVector(0, 1, 0));
    const SActorSetHooks saved = gActorSetHooks;
    gActorSetHooks.findLightingProbeForPoint = nearestProbe;
    // Moved after setup, so the probe has to be looked up at the place where the actor stands when
    // drawn and not where it was set up.
    test->warpToEulerAngles(CVector(4, 2, -3), kZeroEulerAngles);
    CDisplayList* const list = new CDisplayList;
    list->reset();
    const bool added = test->addToDisplayList(*list);
    // Restored before the first ASSERT, since a failing one returns at once and would leave the
    // hook in place for later tests.
    gActorSetHooks = saved;
    ASSERT_TRUE(added);
    ASSERT_EQ(list->getNodeCount(), 1);
    const CDisplayListNode* const node = list->getNode(0);
    // The mask covers three bits, 0x01, 0x04 and 0x10. Comparing with the whole mask requires all
    // of them, while other flags may be set freely.
    EXPECT_EQ(node->flags & 0x15, 0x15) << "opaque, placed in world space, casting shadows";
    const CBoxTest::SDrawData* const data = static_cast<const CBoxTest::SDrawData*>(node->userData);
    EXPECT_EQ(data->count, 3);
    EXPECT_EQ(data->actor, test);
    EXPECT_EQ(data->probe, kNearestProbe);
    EXPECT_EQ(gProbePoint, CVector(4, 2, -3));
    EXPECT_EQ(gProbeRoom, -1) << "the probe of the point's own room";
    EXPECT_EQ(list->instanceDepth, 0);
    delete list;
}

}  // namespace
