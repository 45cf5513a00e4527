// The game's character class: what a new one holds, the damage it takes from physics objects that hit
// it and the damage it lets through, when its head may look around, the queries it answers by
// purpose, the ragdoll of a dead character, its removal event and its tuning values; and the default
// character of the sample disc set up through the class's own steps.
#include "tests/anim/anim_fixture.h"
#include "tests/entity/physics_definition.h"
#include "tests/entity/test_classes.h"
#include "tests/support/sets/physics_level.h"

#include "anim/anim_events.h"
#include "anim/character_info_manager.h"
#include "anim/da_rirovedev.h"
#include "anim/deformable_model.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/damage_info.h"
#include "entity/physics_object.h"
#include "game/game_base.h"
#include "script/events/event_manager.h"
#include "script/tweaks/global_var_table.h"
#include "tools/lib/anim/hero_character.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A physics object whose mass the test chooses and which counts the damage handed back to it.
class CTestCrate : public CPhysicsObject {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    float getMass() override { return mass; }
    // Only notes the call and the strength; no hit points change. Returning true accepts the
    // record, so the tests can read from the crate both whether a hit counted and what strength
    // was worked out for it.
    bool getHurt(SDamageInfo& damage) override
    {
        ++hurts;
        hurtStrength = damage.strength;
        return true;
    }

    float mass = 1.0f;
    int hurts = 0;
    float hurtStrength = 0.0f;
};
// Links the crate under CPhysicsObject's entry, so the class registry sees it as a kind of physics
// object, the kind of actor whose hits count as damage in these tests.
CEntityClassType CTestCrate::registryEntry("CTestCrate", nullptr, nullptr, 1, &CPhysicsObject::registryEntry,
                                           sizeof(CTestCrate));

// A crate's hit as the actor base queues it: from a physics contact, the crate falling at speed.
SCollisionNotify hitBy(CActor* crate, float speed, const CVector& point = CVector(0, 3, 0))
{
    SCollisionNotify note;
    note.otherActor = crate;
    // The velocity points straight down and the normal straight up, so the whole of speed is
    // approach speed along the normal and the tests can calculate with it directly.
    note.otherPointVelocity = CVector(0.0f, -speed, 0.0f);
    note.point = point;
    note.normal = CVector(0.0f, 1.0f, 0.0f);
    // Marks the note as a physics contact. A test that wants a hit from some other source clears
    // this flag after the call.
    note.velocitiesValid = true;
    note.applyResponse = false;
    return note;
}

// Fixture for all the character tests. SetUp registers the classes and puts the shared static
// state back to known values; the factories below hand out actors that the fixture owns through
// made; TearDown deletes them before it clears the registries they were built from. Tests must not
// delete an actor that is in made.
class GameCharacterTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CCharacterBase::initClass(gActorClassRegistry);
        CDARirovedev::initClass(gActorClassRegistry);
        // The history behind the refusal of repeated attack ids is static and would otherwise
        // carry over from one test to the next.
        CGameBase::resetActorAttackHistory();
        // Both tuning values are statics, and one test below changes the scale, so each test
        // starts from the same 50 and 1.
        CDARirovedev::sPhysicsDamageMinVelocity = 50.0f;
        CDARirovedev::sPhysicsDamageScale = 1.0f;
        // A positive touch damage is the default here; tests that want damage worked out from
        // speed and mass set it to -1 instead.
        crates.file.properties[0].touchDamage = 10.0f;
    }

    void TearDown() override
    {
        // Actors go first, while the character info manager, the class registry and the script
        // machine still exist.
        for (CActor* actor : made) {
            delete actor;
        }
        CCharacterInfoManager::reset();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        AnimTest::TearDown();
    }

    CDARirovedev* character()
    {
        CDARirovedev* const hero = new CDARirovedev;
        made.push_back(hero);
        // An actor made with plain new has not gone through the creation steps, so it is enabled
        // by hand; process() does nothing for a character that is out of play.
        hero->createStatus = kCreateStatusEnabled;
        return hero;
    }

    CTestCrate* crate(float mass = 1.0f)
    {
        CTestCrate* const box = new CTestCrate;
        made.push_back(box);
        // All crates point at the fixture's one definition, so a test that changes touchDamage
        // changes it for crates it has already made as well.
        box->definition = &crates.def();
        box->mass = mass;
        return box;
    }

    CGameBase game;
    Definition crates;
    std::vector<CActor*> made;
};

TEST_F(GameCharacterTest, ANewCharacterHoldsTheDefaultModelDefinitionCapsuleAndThreeHands)
{
    char error[128] = "";
    CActor* const actor = createActorOfType("CDARirovedev", error, sizeof error);
    ASSERT_NE(actor, nullptr) << error;
    made.push_back(actor);
    // fromActor may yield null for an actor that is no character, and the static cast keeps a null
    // as null, so the assertion below covers both steps.
    CDARirovedev* const hero = static_cast<CDARirovedev*>(CCharacter::fromActor(actor));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(CDARirovedev::registryEntry.version, 6);
    EXPECT_STREQ(hero->modelInstance.getModelName(), "Hero.dfm");
    EXPECT_STREQ(static_cast<const char*>(hero->charInfoFilename), "Hero");
    EXPECT_FLOAT_EQ(hero->capsuleRadius, 1.2f);
    EXPECT_FLOAT_EQ(hero->capsuleHeight, 4.0f);
    EXPECT_FLOAT_EQ(hero->hitPoints, 100.0f);
    EXPECT_FLOAT_EQ(hero->maxHitPoints, 100.0f);
    EXPECT_EQ(hero->carryHandCount, 3);
    EXPECT_TRUE(hero->IsPlayerCharacter());
    // The character registers itself as the listener for new animations on its own model instance.
    EXPECT_EQ(hero->modelInstance.newAnimCallback, hero);
}

// Pins the speed threshold, which is compared with an approximate square root rather than the true
// speed. The figures fit a root that halves the float's bits: 48 squared is 2304, or 2^11 x 1.125,
// which becomes 2^5 x 1.5625 = 50. Replacing it with an exact root would move the limit from 48 to
// 50 and fail the second case. The comparison includes the limit itself.
TEST_F(GameCharacterTest, ACrateJustUnderTheQuickRootOfFiftyDealsNothingUnlessItsTouchSwitchIsOn)
{
    CDARirovedev* const hero = character();
    CTestCrate* const box = crate();
    // The quick root of 48 squared is exactly 50; of 47.9 squared it is just under.
    struct {
        float speed;
        bool touch;
        bool hurt;
    } cases[] = {{47.9f, false, false}, {48.0f, false, true}, {47.9f, true, true}, {1.0f, true, true}};
    for (const auto& c : cases) {
        box->damageUponTouch = c.touch;
        // One crate serves all four cases, so its count starts again for each; a hit that counts
        // must hand the record back exactly once.
        box->hurts = 0;
        SCollisionNotify note = hitBy(box, c.speed);
        EXPECT_EQ(hero->convertCollisionToDamage(1, &note), c.hurt) << c.speed << " " << c.touch;
        EXPECT_EQ(box->hurts, c.hurt ? 1 : 0) << c.speed << " " << c.touch;
    }
}

TEST_F(GameCharacterTest, OnlyThePhysicsObjectsOfPhysicsContactsThatOthersThrewOrDroppedCount)
{
    CDARirovedev* const hero = character();
    CDARirovedev* const other = character();
    CTestCrate* const box = crate();
    // Every note here uses speed 60, well over the threshold, so each refusal comes from the
    // source of the hit and not from its speed.
    SCollisionNotify fromQuery = hitBy(box, 60.0f);
    fromQuery.velocitiesValid = false;
    SCollisionNotify fromCharacter = hitBy(other, 60.0f);
    SCollisionNotify fromNobody = hitBy(nullptr, 60.0f);
    for (SCollisionNotify* note : {&fromQuery, &fromCharacter, &fromNobody}) {
        EXPECT_FALSE(hero->convertCollisionToDamage(1, note));
    }
    // A crate the character threw itself does nothing; one another threw hurts on the thrower's behalf.
    box->thrower = hero;
    // Only the thrower differs between this hit and the accepted one further down; speed, crate
    // and definition are the same.
    SCollisionNotify own = hitBy(box, 60.0f);
    EXPECT_FALSE(hero->convertCollisionToDamage(1, &own));
    EXPECT_EQ(box->hurts, 0);
    box->thrower = other;
    SCollisionNotify thrown = hitBy(box, 60.0f);
    EXPECT_TRUE(hero->convertCollisionToDamage(1, &thrown));
    EXPECT_EQ(box->hurts, 1);
}

// Several notes passed in one call give one damage record. The strength comes from the strongest
// hit, but the record is handed back to the object of the last note, even when that is a different
// one.
TEST_F(GameCharacterTest, OfTwoObjectsOnlyTheStrongestCountsAndTheLastGetsTheRecordBack)
{
    CDARirovedev* const hero = character();
    CTestCrate* const heavy = crate(3.0f);
    CTestCrate* const light = crate(1.0f);
    crates.file.properties[0].touchDamage = -1.0f;
    // The order matters: the strongest hit, 60 x 3 = 180, comes first and the weaker one, 70 x 1 =
    // 70, last. With the two swapped, both rules would point at the same crate and the test could
    // not tell them apart.
    SCollisionNotify notes[2] = {hitBy(heavy, 60.0f, CVector(1, 2, 3)), hitBy(light, 70.0f, CVector(4, 5, 6))};
    ASSERT_TRUE(hero->convertCollisionToDamage(2, notes));
    EXPECT_EQ(heavy->hurts, 0);
    ASSERT_EQ(light->hurts, 1);
    EXPECT_FLOAT_EQ(light->hurtStrength, 180.0f) << "the heavy crate's 60 x 3, not the light one's 70 x 1";
}

// A touch damage of -1 makes the strength speed x mass x scale: 60 x 2 x 1 = 120, then 60 x 2 x
// 2.5 = 300. The speed in this product is the true 60; the approximate root matters only for the
// threshold.
TEST_F(GameCharacterTest, ANegativeDefinitionDamageScalesWithSpeedMassAndTheTweak)
{
    CDARirovedev* const hero = character();
    crates.file.properties[0].touchDamage = -1.0f;
    for (float scale : {1.0f, 2.5f}) {
        CDARirovedev::sPhysicsDamageScale = scale;
        CTestCrate* const box = crate(2.0f);
        SCollisionNotify note = hitBy(box, 60.0f);
        ASSERT_TRUE(hero->convertCollisionToDamage(1, &note));
        EXPECT_FLOAT_EQ(box->hurtStrength, 120.0f * scale);
    }
    // Less than one point of damage is none at all.
    CDARirovedev::sPhysicsDamageScale = 0.001f;
    CTestCrate* const feather = crate(2.0f);
    SCollisionNotify note = hitBy(feather, 60.0f);
    EXPECT_FALSE(hero->convertCollisionToDamage(1, &note));
    EXPECT_EQ(feather->hurts, 0);
}

TEST_F(GameCharacterTest, TheDamageFilterRefusesSelfAndRepeatsAndKeepsOnlyRegenerationForTheInvulnerable)
{
    CDARirovedev* const hero = character();
    SDamageInfo own;
    // The character named as the one who fired is the one being hurt, which is enough for a
    // refusal.
    own.whoFired = hero;
    own.strength = 5.0f;
    EXPECT_FALSE(hero->getHurt(own));

    SDamageInfo once;
    once.strength = 5.0f;
    EXPECT_TRUE(hero->getHurt(once));
    EXPECT_TRUE(once.handled);
    EXPECT_FLOAT_EQ(once.strength, 5.0f);
    EXPECT_FLOAT_EQ(hero->hitPoints, 100.0f) << "the caller applies the record";
    // Copying keeps the attack id. Clearing handled on the copy shows that the refusal rests on
    // the id and not on that flag.
    SDamageInfo again = once;
    again.handled = false;
    EXPECT_FALSE(hero->getHurt(again)) << "one attack id twice";
    EXPECT_FALSE(again.handled);

    hero->invulnerableFlag = 1;
    for (EDamageType type : {eDamageRegen, eDamageGeneric, eDamagePhysics, eDamageFire}) {
        // A new record for each type, since reusing one would repeat its attack id and be refused
        // before the invulnerability rule is reached.
        SDamageInfo damage;
        damage.damageType = type;
        damage.strength = 7.0f;
        damage.continuousStrength = 3.0f;
        // An invulnerable character still accepts the damage and returns true; the filter sets
        // both strengths to zero instead, so callers can't take true to mean that hit points will
        // be lost.
        EXPECT_TRUE(hero->getHurt(damage)) << type;
        const bool kept = type == eDamageRegen;
        EXPECT_FLOAT_EQ(damage.strength, kept ? 7.0f : 0.0f) << type;
        EXPECT_FLOAT_EQ(damage.continuousStrength, kept ? 3.0f : 0.0f) << type;
    }
}

TEST_F(GameCharacterTest, FloorProbesAndShapePurposesMissWithTheCharacterHitKind)
{
    CDARirovedev* const hero = character();
    // The ray runs along z at height 2, straight through a box that spans heights 0 to 4 and z
    // from -1 to 1. The misses below therefore come from the purpose and not from the geometry.
    hero->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 4, 1)));
    for (int purpose : {4, 5, 8}) {
        CCollisionInfo query;
        query.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
        query.purpose = purpose;
        EXPECT_FALSE(hero->collideWithMe(query)) << purpose;
        // The hit kind is written into the query even though the call reports a miss, so a caller
        // can read it after a false result.
        EXPECT_EQ(query.context.userWord0, 16u) << purpose;
    }
    CCollisionInfo other;
    other.setupRay(CVector(0, 2, -5), CVector(0, 2, 5));
    other.purpose = 0;
    // The result is left unchecked on purpose: all that matters here is that an ordinary purpose
    // leaves the word untouched.
    hero->collideWithMe(other);
    EXPECT_EQ(other.context.userWord0, 0u);
}

TEST_F(GameCharacterTest, DestroyingACharacterRaisesTheRemovalEventWithItsHandle)
{
    struct SHeard {
        bool OnRemove(const cRemoveActorEvent& event)
        {
            ++count;
            // The handle is resolved inside the handler, while the character is still being
            // destroyed; afterwards the test only compares the address.
            named = event.m_actor.ptr();
            return true;
        }
        int count = 0;
        CActor* named = nullptr;
    } heard;
    cEventManager bus;
    cEventManager* const saved = cEventManager::m_Instance;
    // Puts a private bus in place of the global one. The listener lives in an inner scope so that
    // it is gone before the old bus comes back and before this one is destroyed.
    cEventManager::m_Instance = &bus;
    {
        cAutoEventListener listener(heard, &SHeard::OnRemove);
        // Made with new and not through character(), because the test deletes it itself and
        // TearDown would delete it a second time.
        CDARirovedev* const hero = new CDARirovedev;
        delete hero;
        EXPECT_EQ(heard.count, 1);
        EXPECT_EQ(heard.named, hero) << "the handle still names the character while it goes";
    }
    cEventManager::m_Instance = saved;
}

TEST_F(GameCharacterTest, RootMotionMovesNothingAndSignalsGoOnTheEventBus)
{
    CDARirovedev* const hero = character();
    const CVector start(1, 2, 3);
    hero->setPosEulerAngles(&start, nullptr);
    hero->modelInstance.canceledTranslation = CVector(1, 0, 2);
    // A unit quaternion, as 0.36 + 0.64 = 1, and clearly not the identity, so the w of 1 checked
    // below proves that the step reset it.
    hero->modelInstance.canceledRotation = CQuat(0.6f, 0.0f, 0.8f, 0.0f);
    // One step passes the motion taken out of the animation on to animMove and then clears it, so
    // the next step can't count it twice.
    hero->process(0.1f);
    EXPECT_EQ(hero->pos, start);
    EXPECT_EQ(hero->animMove, CVector(1, 0, 2)) << "handed to the movement step, which moves nothing";
    EXPECT_EQ(hero->modelInstance.canceledTranslation, CVector(0, 0, 0));
    EXPECT_FLOAT_EQ(hero->modelInstance.canceledRotation.w, 1.0f);
    // A character out of play runs no step at all.
    hero->createStatus = kCreateStatusDisabled;
    // A new value that would show up in animMove if the step ran; both checks below find the old
    // state instead.
    hero->modelInstance.canceledTranslation = CVector(5, 0, 0);
    hero->process(0.1f);
    EXPECT_EQ(hero->animMove, CVector(1, 0, 2));
    EXPECT_EQ(hero->modelInstance.canceledTranslation, CVector(5, 0, 0));

    struct SHeard {
        bool OnSignal(const cAnimSignalEventData& event)
        {
            character = event.m_character;
            signal = event.m_signal;
            return true;
        }
        CCharacter* character = nullptr;
        int signal = 0;
    } heard;
    cEventManager bus;
    cEventManager* const saved = cEventManager::m_Instance;
    cEventManager::m_Instance = &bus;
    {
        cAutoEventListener listener(heard, &SHeard::OnSignal);
        SAnimationEvent event{};
        event.kind = 3;
        // The event's data index is what listeners receive as the signal number.
        event.dataIndex = 903;
        hero->processAnimationSignal(&event);
    }
    cEventManager::m_Instance = saved;
    EXPECT_EQ(heard.character, hero);
    EXPECT_EQ(heard.signal, 903);
}

TEST_F(GameCharacterTest, TheTuningValuesRegisterWithTheirRangesAndOnlyTheLastFloatIsNotSaved)
{
    // Registers the variables in the global table. The first two read their values from the
    // statics that SetUp has just set to 50 and 1.
    CDARirovedev::sInitTweaks();
    struct {
        const char* name;
        float value;
        float minimum;
        float maximum;
        float step;
        bool persistent;
    } cases[] = {
        {"PhysicsDamage MinVelocity", 50.0f, 0.0f, 100.0f, 1.0f, true},
        {"PhysicsDamage Scale", 1.0f, 0.0f, 100.0f, 0.5f, true},
        {"Physics Mass", 200.0f, 1.0f, 1000.0f, 1.0f, true},
        {"Ground Tol", 0.7f, 0.0f, 1.0f, 0.01f, true},
        {"IOG Ray Length", 1.3f, 0.0f, 4.0f, 0.1f, true},
        {"IOG Ray Offset", 0.2f, -2.0f, 2.0f, 0.1f, true},
        {"IOG Radius", 0.7f, 0.0f, 1.0f, 0.05f, false},
    };
    for (const auto& c : cases) {
        const CGlobalVariable* const variable = gGVars->findMember("DARirovedev", c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_EQ(variable->type, kGlobalVarFloat) << c.name;
        EXPECT_FLOAT_EQ(variable->getValueAsFloat(), c.value) << c.name;
        EXPECT_FLOAT_EQ(variable->minimum, c.minimum) << c.name;
        EXPECT_FLOAT_EQ(variable->maximum, c.maximum) << c.name;
        EXPECT_FLOAT_EQ(variable->step, c.step) << c.name;
        EXPECT_EQ(variable->persistent, c.persistent) << c.name;
    }
    // The debug switch sits in a group of its own, is a bool and is not saved either; read as a
    // float, false gives 0.
    const CGlobalVariable* const onGround = gGVars->findMember("__Debug", "IsOnGround");
    ASSERT_NE(onGround, nullptr);
    EXPECT_EQ(onGround->type, kGlobalVarBool);
    EXPECT_FALSE(onGround->persistent);
    EXPECT_FLOAT_EQ(onGround->getValueAsFloat(), 0.0f);
    gGVars->removeAll(true);
}

// ---------------------------------------------------------------------------------------------
// Looking around

SAnimationRecordDesc lookRecord(const char* name, bool lookAt, std::vector<SAnimRangeDesc> ranges = {})
{
    SAnimationRecordDesc record;
    record.name = name;
    record.frameCount = 10;
    // Every record is loaded on demand; the look bit is added only when asked for, which is the
    // one difference in flags between glance and stare.
    record.flags = kAnimFlagOnDemand | (lookAt ? kAnimFlagLookAt : 0);
    record.ranges = std::move(ranges);
    return record;
}

TEST_F(GameCharacterTest, TheHeadStaysStillWithoutTheLookBitInsideNoCodeLookAtAndUnderCinematicControl)
{
    const std::vector<SRigBoneDesc> bones = {
        {"root", -1, {0, 0, 0}}, {"neck", 0, {0, 5.5f, 0}}, {"head", 1, {0, 0, 0}}};
    SSkeletonDesc desc = rigSkeleton(bones);
    // Index 2 is the head in the bone list above, where each middle number is the parent's index
    // and -1 marks the root.
    desc.headBone = 2;
    desc.ranges = {"noCodeLookAt"};
    SAnimRangeDesc quiet;
    // An index into desc.ranges, so this range carries the name noCodeLookAt and covers frames 2
    // to 5 of the ten.
    quiet.namedRange = 0;
    quiet.firstFrame = 2;
    quiet.lastFrame = 5;
    quiet.userData = userDataList();
    // The rig's skeleton already holds one animation, so glance becomes number 1 and stare number
    // 2 in the cases below.
    desc.animations.push_back(lookRecord("glance", true, {quiet}));
    desc.animations.push_back(lookRecord("stare", false));
    const std::string skl = buildSkeletonFile(desc);
    CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
    DynamicString error;
    CSkeleton skeleton;
    ASSERT_TRUE(skeleton.loadStreamBinary(sin, "looker", error)) << static_cast<const char*>(error);
    const std::string bfm = buildBfmFile(rigModel(bones, "looker.skl"));
    CInStreamMemory in(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModel model;
    ASSERT_TRUE(model.loadHeader(in, "looker", error)) << static_cast<const char*>(error);
    ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);

    CDARirovedev* const hero = character();
    hero->modelInstance.setModelName("looker");
    hero->modelInstance.setModelPtr(&model);
    // setup() is not run here, so the head bone is set by hand and the named ranges are looked up
    // once the model is attached.
    hero->lookAtHeadBone = 2;
    hero->findAniRanges();
    // Each suppressed case has a single cause: frame 3 lies inside the range 2 to 5, stare lacks
    // the look bit, and the last case repeats the allowed first one with only the cinematic flag
    // added.
    struct {
        int animation;
        float frame;
        bool cinematic;
        int suppressed;
    } cases[] = {
        {1, 0.0f, false, 0}, {1, 3.0f, false, 1}, {1, 7.0f, false, 0}, {2, 0.0f, false, 1}, {1, 0.0f, true, 1},
    };
    for (const auto& c : cases) {
        hero->setAnimation(c.animation, c.frame, 0.0f, 0);
        hero->flags = c.cinematic ? hero->flags | kActorFlagCinematControl : hero->flags & ~kActorFlagCinematControl;
        hero->processAutonomy(1.0f / 30.0f);
        EXPECT_EQ(hero->lookAtSuppressed, c.suppressed) << c.animation << " at " << c.frame << " " << c.cinematic;
    }
    // The character lives on until TearDown, but the model and skeleton are locals of this test,
    // so it has to let go of them first.
    hero->modelInstance.setModelPtr(nullptr);
    model.freeMemory();
}

// ---------------------------------------------------------------------------------------------
// The default character on a disc, in a physics world

class GameCharacterSetupTest : public GameCharacterTest {
protected:
    void SetUp() override
    {
        GameCharacterTest::SetUp();
        // Scratch memory is shut down before the level is built and started again only after the
        // level is gone; TearDown mirrors this order.
        killScratchMemory();
        level = std::make_unique<CPhysicsLevel>();
        // Writes the skeleton, model and character definition under the names a new character
        // holds by default. No soft body file is among them; a test that wants one adds it before
        // calling setUpHero.
        folder.write("skeletal/Hero.skb", buildSkeletonFile(heroSkeleton()));
        folder.write("skeletal/Hero.bfm", buildBfmFile(heroModel()));
        folder.write("data/Hero.cib", buildCibFile(heroDefinition()));
    }

    void TearDown() override
    {
        // The actors must go before the physics level they were set up in, so they are deleted
        // here and not left to the base class. Clearing made keeps the base TearDown from deleting
        // them again.
        for (CActor* actor : made) {
            delete actor;
        }
        made.clear();
        level.reset();
        initScratchMemory();
        GameCharacterTest::TearDown();
    }

    CDARirovedev* setUpHero(std::string* why = nullptr)
    {
        CDARirovedev* const hero = character();
        hero->setName("Hero");
        DynamicString error;
        CStrList warnings;
        // Returns null when setup fails, with the reason in why if the caller passed one. The
        // character stays in made either way, so nothing leaks.
        const bool ok = hero->setup(error, warnings);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return ok ? hero : nullptr;
    }

    std::unique_ptr<CPhysicsLevel> level;
};

TEST_F(GameCharacterSetupTest, TheDefaultCharacterStandsOnItsRigWithASoftBodyFromTheModelsName)
{
    SSbsDesc sbs;
    for (const char* bone : {"Bip01 Pelvis", "Bip01 Spine", "Bip01 Head"}) {
        SSbsBoneDesc desc;
        desc.name = bone;
        desc.tip[1] = 0.5f;
        // The list is still empty for the first bone, so the pelvis gets joint kind 0 as the root
        // and the two after it get 1.
        desc.jointKind = sbs.bones.empty() ? 0 : 1;
        sbs.bones.push_back(desc);
    }
    // Has to be on the disc before setup runs, which finds it by the model's name: Hero.dfm leads
    // to Hero.sbs.
    folder.write("skeletal/Hero.sbs", buildSbsText(sbs));
    std::string why;
    CDARirovedev* const hero = setUpHero(&why);
    ASSERT_NE(hero, nullptr) << why;
    ASSERT_NE(hero->charInfoVariant, nullptr);
    EXPECT_STREQ(hero->modelInstance.getModelName(), "Hero.dfm");
    EXPECT_EQ(hero->lookAtHeadBone, 4);
    ASSERT_NE(hero->softBodySim, nullptr);
    EXPECT_EQ(hero->softBodySim->boneCount, 3);
    EXPECT_FALSE(hero->isSoftBodyActive());
    EXPECT_EQ(hero->clothSim, nullptr) << "the variant asks for no cloth";

    // A living character entering processing stays on its feet; a dead one falls at once.
    hero->startProcessing();
    EXPECT_FALSE(hero->isSoftBodyActive());
    // Death is set directly, without any damage, so that the second startProcessing differs from
    // the first in this field alone.
    hero->deadState = 1;
    hero->startProcessing();
    EXPECT_TRUE(hero->isSoftBodyActive());
}

TEST_F(GameCharacterSetupTest, WithoutASoftBodyDefinitionOrAModelTheCharacterStillSetsUp)
{
    CDARirovedev* const hero = setUpHero();
    ASSERT_NE(hero, nullptr);
    // The simulation object exists even when no definition was found; it just has no bones, so
    // code must check boneCount and not only the pointer.
    ASSERT_NE(hero->softBodySim, nullptr);
    EXPECT_EQ(hero->softBodySim->boneCount, 0);
    hero->deadState = 1;
    hero->startProcessing();
    EXPECT_FALSE(hero->isSoftBodyActive()) << "no bones, no ragdoll";

    CDARirovedev* const bare = character();
    // Overrides the default names that a new character starts with, so that setup has neither a
    // definition nor a model to load and must still succeed.
    bare->charInfoFilename = "";
    bare->modelInstance.setModelName("");
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(bare->setup(error, warnings)) << static_cast<const char*>(error);
    bare->spawn(bare->pos, bare->orient);
    EXPECT_FLOAT_EQ(bare->hitPoints, 100.0f);
}

}  // namespace
