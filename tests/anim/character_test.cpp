// The character actor over a definition on a test disc and a small physics level: set-up and its
// capsule, save state, the per-frame order, the floor probe and resting, characters ignoring each
// other, the queries it answers, capsule contacts and the ragdoll's welding of bones without parts.
#include "tests/anim/anim_fixture.h"
#include "tests/entity/test_classes.h"

#include "anim/character.h"
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/deformable_model.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "entity/platform.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint_contact.h"
#include "physics/physics.h"
#include "physics/world.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Supplies the movement steps the character leaves to its game class, and records the frame's calls.
class CTestCharacter : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    // The gravity flag goes into the recorded text, so the frame test's plain "move" also proves
    // that gravity was on. Nothing is moved.
    void handleCollisionDetection(float /*dt*/, bool noGravity) override
    {
        record(noGravity ? "move(no gravity)" : "move");
    }
    void collisionDetection(CVector& /*move*/, float /*dt*/) override { record("collide"); }
    bool shouldIDieNow() override
    {
        record("shouldIDieNow");
        return false;
    }
    // The one override here that also runs the base step, because the platform test reads the
    // heading that the base step turns.
    void applyDeltaHeading() override
    {
        record("applyDeltaHeading");
        CCharacter::applyDeltaHeading();
    }
    void poseModel(float /*dt*/) override { record("poseModel"); }
    void posingFinished(float /*dt*/) override { record("posingFinished"); }

    // Does nothing while no list is attached, so tests that don't look at call order need no
    // setting up.
    void record(const char* call)
    {
        if (calls != nullptr) {
            calls->push_back(call);
        }
    }

    // Borrowed, not owned. It points at a vector local to a test body, while the character lives
    // until TearDown, so nothing may record once that body has ended.
    std::vector<std::string>* calls = nullptr;
};
CEntityClassType CTestCharacter::registryEntry("CTestCharacter", nullptr, nullptr, 1, &CCharacter::registryEntry,
                                               sizeof(CTestCharacter));

// A plain actor that is not a prop, used to show that the floor cache treats the two differently.
TEST_ACTOR_CLASS(CBoxActor, CActor);

// What the level answers the next query: a hit at the time on the actor, or nothing.
struct SFakeLevel {
    bool hit = false;
    // Fraction of the query's path at which the hit lies. The floor probe is 30 feet long, so 0.25
    // means a hit 7.5 feet down.
    float t = 0.5f;
    CActor* actor = nullptr;
    int surface = 0;
    // Counts misses as well as hits. The floor tests compare it before and after a call to tell a
    // cached answer from a new probe.
    int queries = 0;
    // Copied before the answer is written, so a test can check what the character asked.
    CCollisionInfo last;
};
// Global because the hook is a free function with no state of its own. SetUp resets it, otherwise
// one test's hit would answer the next test's query.
SFakeLevel gLevel;

// Stands in for the level's collision query. It ignores the path asked about and answers from
// gLevel alone, so a test sets the hit there before it calls the character.
bool fakeLevel(CCollisionInfo& query)
{
    ++gLevel.queries;
    gLevel.last.copyCommon(query);
    if (!gLevel.hit) {
        return false;
    }
    // Shortens the query to the hit. The result itself goes into the caller's own list, so a query
    // that is to hit needs a list with room.
    query.maxT = gLevel.t;
    SCollisionResult* const result = query.nextResult();
    result->actor = gLevel.actor;
    result->groundType = gLevel.surface;
    return true;
}

// The tip lies one unit along z, the same step that rig() gives its child bones, so simulated
// bones and skeleton line up.
SSbsBoneDesc sbsBone(const char* name, int jointKind)
{
    SSbsBoneDesc bone;
    bone.name = name;
    bone.tip[2] = 1;
    bone.jointKind = jointKind;
    return bone;
}

// The second field is the parent's index, with -1 for none: b1 hangs from root and b2 from b1. The
// ragdoll test uses this order for its bone indices 1 and 2.
std::vector<SRigBoneDesc> rig()
{
    return {{"root", -1, {0, 4, 0}}, {"b1", 0, {0, 0, 1}}, {"b2", 1, {0, 0, 1}}};
}

// Base fixture for the character tests. It registers the classes, routes collision queries to
// fakeLevel, writes the "cook" definition and owns the characters that make() hands out. Hooks,
// hero count and queue are process-wide, so it resets or restores them around each test.
class CharacterTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        // The order follows the class tree: CCharacterBase, then CCharacter, then CTestCharacter,
        // because a class inherits from a parent entry that must already be registered.
        CCharacterBase::initClass(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CTestCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CBoxActor::initClass(gActorClassRegistry);
        // Saved before the next line replaces the query hook. TearDown puts the whole set back.
        savedHooks = gActorSetHooks;
        gActorSetHooks.collisionDetection = fakeLevel;
        gLevel = SFakeLevel();
        gHeroCount = 0;
        CGameBase::collisionNotifyQueueCount = 0;

        SCibDesc info;
        info.name = "cook";
        // Two variants, so that picking "hat" by name can be told from simply taking the first.
        for (const char* name : {"apron", "hat"}) {
            SCibVariantDesc variant;
            variant.variantName = name;
            info.variants.push_back(variant);
        }
        folder.write("data/cook.cib", buildCibFile(info));
    }

    void TearDown() override
    {
        // Characters go first, while the hooks, the definitions and the class registry they may
        // still use are in place.
        for (CCharacter* character : made) {
            delete character;
        }
        gHeroCount = 0;
        gActorSetHooks = savedHooks;
        CCharacterInfoManager::reset();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        AnimTest::TearDown();
    }

    // The fixture owns the result and deletes it in TearDown, so a test must not delete it. Only
    // position and create status are set; a test that needs the definition calls setUp() as well.
    CTestCharacter* make(const CVector& at = CVector(0, 0, 0))
    {
        CTestCharacter* const character = new CTestCharacter;
        made.push_back(character);
        character->setPosEulerAngles(&at, nullptr);
        character->createStatus = kCreateStatusEnabled;
        return character;
    }

    // The definition with the capsule its characters read.
    void setDefinitionCapsule(float height, float radius)
    {
        DynamicString error;
        CStrList dependencies;
        CCharacterInfo* const info = CCharacterInfoManager::getCharacterInfo("cook", nullptr, 0, error, dependencies);
        ASSERT_NE(info, nullptr) << static_cast<const char*>(error);
        // Changes the definition held by the manager, so a setUp() made afterwards in the same
        // test reads these values: slot 0 is the height and slot 1 the radius. The manager's reset
        // in TearDown discards them.
        info->projectFloats[0] = height;
        info->projectFloats[1] = radius;
    }

    // Runs the character's own setup; not to be confused with the fixture's SetUp. Warnings are
    // dropped unless a list is passed, and the error text is copied out on success too, where the
    // tests expect it to be empty.
    bool setUp(CCharacter* character, std::string* why = nullptr, CStrList* warningsOut = nullptr)
    {
        DynamicString error;
        CStrList warnings;
        const bool ok = character->setup(error, warningsOut != nullptr ? *warningsOut : warnings);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return ok;
    }

    SActorSetHooks savedHooks;
    CGameBase game;
    // Owning list, filled by make() and emptied of its objects in TearDown.
    std::vector<CCharacter*> made;
};

TEST_F(CharacterTest, VariantNamesPickRandomlyOrByNameAndAnUnknownOneNamesBoth)
{
    // An empty name is accepted just like RANDOM. Only a name that matches no variant fails, and
    // the message then carries both that name and the definition's.
    struct {
        const char* variant;
        bool ok;
        const char* error;
    } cases[] = {
        {"RANDOM", true, ""},
        {"", true, ""},
        {"hat", true, ""},
        {"cape", false, "Error finding variant 'cape' in cit file 'cook'"},
    };
    for (const auto& c : cases) {
        CTestCharacter* const cook = make();
        cook->charInfoFilename = "cook";
        cook->charInfoVariantName = c.variant;
        std::string why;
        EXPECT_EQ(setUp(cook, &why), c.ok) << c.variant;
        EXPECT_EQ(why, c.error) << c.variant;
        if (c.ok) {
            ASSERT_NE(cook->charInfoVariant, nullptr);
        }
    }
    // The loop only proves that some variant was chosen. This checks that a given name yields that
    // very variant.
    CTestCharacter* const named = make();
    named->charInfoFilename = "cook";
    named->charInfoVariantName = "hat";
    ASSERT_TRUE(setUp(named));
    EXPECT_STREQ(named->charInfoVariant->getVariantName(), "hat");
}

TEST_F(CharacterTest, ModelScaleOutsideATenthToTenBecomesOne)
{
    setDefinitionCapsule(4.0f, 1.0f);
    // Both ends of the range are kept: 0.1 and 10 stay, while 0.05 and 12 turn into 1 rather than
    // the nearest limit.
    for (const auto& [scale, kept] : {std::pair{0.05f, 1.0f}, {12.0f, 1.0f}, {0.1f, 0.1f}, {10.0f, 10.0f}}) {
        CTestCharacter* const cook = make();
        cook->charInfoFilename = "cook";
        cook->modelScale = scale;
        ASSERT_TRUE(setUp(cook));
        EXPECT_FLOAT_EQ(cook->modelScale, kept) << scale;
        // The definition's radius is 1, so the capsule's radius equals the scale that was finally
        // used.
        EXPECT_FLOAT_EQ(cook->capsuleRadius, kept) << scale;
    }
}

TEST_F(CharacterTest, TheDefinitionsDrawingSettingsReplaceTheLevelsWhereTheirSwitchesAreOn)
{
    setDefinitionCapsule(4.0f, 1.0f);
    DynamicString error;
    CStrList dependencies;
    CCharacterInfo* const info = CCharacterInfoManager::getCharacterInfo("cook", nullptr, 0, error, dependencies);
    ASSERT_NE(info, nullptr);
    // The definition is edited once and serves both runs. Its values differ from the ones the
    // character holds, so each expectation shows which side won.
    info->shadowEnabled = true;
    info->shadowIntensity = 100.0f;
    info->shadowType = 1;
    info->editorOnlyRender = true;
    info->glowStrength = 7;
    info->useAlphaBias = true;
    info->alphaSortBias = 3.0f;
    for (const bool switchesOn : {true, false}) {
        SCOPED_TRACE(switchesOn ? "switches on" : "switches off");
        CTestCharacter* const cook = make();
        cook->charInfoFilename = "cook";
        cook->useCitShadowControls = switchesOn ? 1 : 0;
        cook->useCitForEditorOnlyRenderControl = switchesOn;
        cook->useCITAlphaBiasControl = switchesOn;
        cook->glowIsCITControlled = switchesOn;
        // The character's own values, which must survive setup when the switches are off: 50 stays
        // 50 instead of becoming 100, and 200 does not become 7.
        cook->shadowIntensity = 50.0f;
        cook->glowStrength = 200;
        ASSERT_TRUE(setUp(cook));
        EXPECT_EQ(cook->shadowEnabled, switchesOn);
        EXPECT_FLOAT_EQ(cook->shadowIntensity, switchesOn ? 100.0f : 50.0f);
        EXPECT_EQ(cook->shadowType, switchesOn ? 1 : 2);
        EXPECT_EQ(cook->editorOnlyRender, switchesOn);
        EXPECT_EQ(cook->glowStrength, switchesOn ? 7 : 200);
        EXPECT_EQ(cook->useAlphaBias, switchesOn);
        EXPECT_FLOAT_EQ(cook->alphaSortBias, switchesOn ? 3.0f : 0.0f);
    }
}

TEST_F(CharacterTest, AShortCapsuleWithoutAModelGrowsToTheMinimumWithOneWarning)
{
    // A height of 0 cannot hold a capsule of radius 1, whose two round ends alone take 2 feet.
    // Setup raises it to 2.05.
    setDefinitionCapsule(0.0f, 1.0f);
    CTestCharacter* const cook = make();
    cook->setName("Cook");
    cook->charInfoFilename = "cook";
    CStrList warnings;
    ASSERT_TRUE(setUp(cook, nullptr, &warnings));
    EXPECT_FLOAT_EQ(cook->capsuleHeight, 2.05f);
    ASSERT_EQ(warnings.getCount(), 1);
    // Compared letter by letter with the text setup writes, so the spelling here has to follow
    // that message.
    EXPECT_STREQ(warnings.get(0), "Cook has invalid capusle dimensions - changed to minimum valid dimensions");
    // The box is built from the corrected capsule: one radius to the sides, and from the feet at 0
    // up to 2.05. The centre of gravity sits at half of that, 1.025.
    EXPECT_FLOAT_EQ(cook->lBoundingBox.min.x, -1.0f);
    EXPECT_FLOAT_EQ(cook->lBoundingBox.min.y, 0.0f);
    EXPECT_FLOAT_EQ(cook->lBoundingBox.max.y, 2.05f);
    EXPECT_FLOAT_EQ(cook->lBoundingBox.max.z, 1.0f);
    EXPECT_FLOAT_EQ(cook->cog.y, 1.025f);
    // Masked so that only these two flags are checked; both must be set, and others may be.
    EXPECT_EQ(cook->flags & (kActorFlagDrawn | kActorFlagCollidable), kActorFlagDrawn | kActorFlagCollidable);
    EXPECT_FLOAT_EQ(cook->hitPoints, cook->maxHitPoints);

    // Without a definition the constructor's capsule stands, corrected the same way.
    CTestCharacter* const stranger = make();
    ASSERT_TRUE(setUp(stranger));
    EXPECT_FLOAT_EQ(stranger->capsuleRadius, 1.0f);
    EXPECT_FLOAT_EQ(stranger->capsuleHeight, 2.05f);
}

TEST_F(CharacterTest, ConstructionDrawsTwiceFromTheSharedGenerator)
{
    // Steps the generator twice from a fixed seed and keeps the state it reaches. Construction
    // from the same seed must end in that state, since one draw more or less would shift every
    // later random number.
    gRandomNumber = 1234;
    randomNumber();
    randomNumber();
    const u32 afterTwo = gRandomNumber;
    gRandomNumber = 1234;
    CTestCharacter* const cook = make();
    EXPECT_EQ(gRandomNumber, afterTwo);
    EXPECT_STREQ(cook->charInfoVariantName, "Random");
    EXPECT_EQ(cook->physicsMode, ePhysicsModeSimulated);
    EXPECT_FLOAT_EQ(cook->floorHeight, CCharacter::kFloorUnknown);
}

TEST_F(CharacterTest, OnlyHeroesSaveTheirHitPointsBigEndian)
{
    // A character that is no hero writes nothing and reports a size of 0, so loading it from an
    // empty stream has to succeed.
    CTestCharacter* const stranger = make();
    EXPECT_EQ(stranger->getSaveStateSize(), 0);
    COutStreamMemory nothing;
    stranger->saveState(nothing);
    EXPECT_EQ(nothing.getLength(), 0);
    CInStreamMemory empty("", 0);
    DynamicString error;
    EXPECT_TRUE(stranger->loadState(empty, error));

    CTestCharacter* const hero = make(CVector(1, 2, 3));
    ASSERT_TRUE(game.setHero(hero, 0));
    hero->hitPoints = 37.5f;
    const int size = hero->getSaveStateSize();
    // The hero's state is the base actor's state followed by one four-byte float, which is why the
    // hit points are looked for in the last four bytes.
    EXPECT_EQ(size, hero->CActor::getSaveStateSize() + 4);
    COutStreamMemory out;
    hero->saveState(out);
    ASSERT_EQ(out.getLength(), size);
    const u8* const tail = out.getData() + size - 4;
    // 37.5 is 0x42160000.
    EXPECT_EQ(tail[0], 0x42);
    EXPECT_EQ(tail[1], 0x16);
    EXPECT_EQ(tail[2], 0x00);
    EXPECT_EQ(tail[3], 0x00);

    // Overwritten first, so that finding 37.5 again can only come from the load.
    hero->hitPoints = 1.0f;
    CInStreamMemory in(out.getData(), out.getLength());
    ASSERT_TRUE(hero->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_FLOAT_EQ(hero->hitPoints, 37.5f);

    // One byte short leaves the base state whole and three bytes for the float, so the failure
    // falls on the hit points and names them.
    CInStreamMemory shortRead(out.getData(), out.getLength() - 1);
    EXPECT_FALSE(hero->loadState(shortRead, error));
    EXPECT_STREQ(error, "CCharacter::loadState - error reading hitPoints");
    // A base state that fails stops there.
    CInStreamMemory broken(out.getData(), 2);
    // Neither the saved 37.5 nor the 1 used above, so a 5 afterwards shows that the load never got
    // as far as the hit points.
    hero->hitPoints = 5.0f;
    EXPECT_FALSE(hero->loadState(broken, error));
    EXPECT_FLOAT_EQ(hero->hitPoints, 5.0f);
}

// Global because the hook is a plain function pointer and has nowhere else to leave what it was
// given.
CGameView* gForgotten = nullptr;
void forget(CGameView* view)
{
    gForgotten = view;
}

TEST_F(CharacterTest, DestroyingAFollowedCharacterTellsItsViewAndLeavesTheHeroes)
{
    CCharacter::sViewHooks.forgetTarget = forget;
    // Created directly instead of through make(), because the test deletes it itself and TearDown
    // would delete it a second time.
    CTestCharacter* const hero = new CTestCharacter;
    ASSERT_TRUE(game.setHero(hero, 0));
    // Only a marker address with no object behind it. The destructor may pass it on and forget()
    // stores it, but nobody may read through it.
    CGameView* const view = reinterpret_cast<CGameView*>(0x1000);
    hero->gameView = view;
    gForgotten = nullptr;
    delete hero;
    EXPECT_EQ(gForgotten, view);
    EXPECT_EQ(gHeroCount, 0);
    // These view hooks are static and not part of what TearDown restores, so the test clears its
    // own.
    CCharacter::sViewHooks.forgetTarget = nullptr;
}

TEST_F(CharacterTest, TheFrameRunsAutonomyMovementHeadingPoseThenPresentation)
{
    CTestCharacter* const cook = make();
    std::vector<std::string> calls;
    cook->calls = &calls;
    // The three stages are called by hand in frame order. The first yields the death check, the
    // second movement, heading and pose, and the third the presentation call.
    cook->processAutonomy(0.1f);
    cook->process(0.1f);
    cook->processPresentation(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"shouldIDieNow", "move", "applyDeltaHeading", "poseModel",
                                                "posingFinished"}));

    // An attached character neither moves itself nor falls.
    calls.clear();
    CTestCharacter* const parent = make();
    // The link is set directly, without an attach call, and is cleared by hand below before the
    // characters are deleted.
    cook->attachParent = parent;
    cook->process(0.1f);
    cook->attachParent = nullptr;
    // Movement is missing altogether, not merely recorded without gravity. The heading and the
    // pose still run for an attached character.
    EXPECT_EQ(calls, (std::vector<std::string>{"applyDeltaHeading", "poseModel"}));
}

TEST_F(CharacterTest, AFloorProbeThatMissesCachesNothing)
{
    CTestCharacter* const cook = make(CVector(0, 10, 0));
    cook->capsuleRadius = 1.0f;
    cook->capsuleHeight = 4.0f;
    // The probe starts 1.1 below the capsule's top: 10 + 4 - 1.1 = 12.9.
    const float start = 10.0f + 4.0f - 1.1f;
    // A miss returns the far end of the probe: 12.9 - 0.9 - 30 = -18. The value is not kept, so
    // the next call asks the level again and the count goes to 2.
    EXPECT_FLOAT_EQ(cook->getFloorHeight(), start - 0.9f - 30.0f);
    EXPECT_EQ(gLevel.last.purpose, 8);
    EXPECT_EQ(gLevel.last.issuer, cook);
    EXPECT_EQ(gLevel.queries, 1);
    cook->getFloorHeight();
    EXPECT_EQ(gLevel.queries, 2);

    gLevel.hit = true;
    gLevel.t = 0.25f;
    gLevel.surface = 9;
    // A hit a quarter of the way down gives 12.9 - 7.5 - 0.9 = 4.5. This one is cached, so the
    // call after it leaves the count at 3.
    EXPECT_FLOAT_EQ(cook->getFloorHeight(), start - 7.5f - 0.9f);
    EXPECT_EQ(cook->floorSurface, 9);
    cook->getFloorHeight();
    EXPECT_EQ(gLevel.queries, 3);
}

TEST_F(CharacterTest, AHitOnABoxActorRestsOnItButProbesAgain)
{
    CTestCharacter* const cook = make(CVector(0, 10, 0));
    cook->capsuleRadius = 1.0f;
    cook->capsuleHeight = 4.0f;
    CBoxActor box;
    CProp prop;
    gLevel.hit = true;
    gLevel.t = 0.1f;
    // Resting and caching are decided separately. The box is rested on but not cached, the near
    // prop is both, and the far prop and the bare level are cached without being rested on.
    struct {
        CActor* support;
        float t;
        bool rests;
        bool cached;
    } cases[] = {
        {&box, 0.1f, true, false},
        {&prop, 0.1f, true, true},
        // Beyond the reach of the capsule's height and three feet.
        {&prop, 0.9f, false, true},
        {nullptr, 0.1f, false, true},
    };
    for (const auto& c : cases) {
        // Drops the floor left by the previous case, which would otherwise answer in place of a
        // new probe.
        cook->invalidateFloorHeight();
        gLevel.actor = c.support;
        gLevel.t = c.t;
        const float floor = cook->getFloorHeight();
        EXPECT_EQ(cook->restingOnActor, c.rests ? c.support : nullptr) << c.t;
        // The floor counts as cached when the stored field equals the value just returned.
        EXPECT_EQ(cook->floorHeight == floor, c.cached) << c.t;
    }
    cook->stopRestingOnActor();
}

TEST_F(CharacterTest, AMovingSupportCarriesTheCharacterThroughItsNextSteps)
{
    CTestCharacter* const cook = make(CVector(0, 10, 0));
    cook->capsuleHeight = 4.0f;
    CProp cart;
    gLevel.hit = true;
    gLevel.t = 0.1f;
    gLevel.actor = &cart;
    cook->getFloorHeight();
    ASSERT_EQ(cook->restingOnActor, &cart);

    SRestingOnActorNotify moved;
    moved.kind = SRestingOnActorNotify::eSupportMoved;
    moved.newPos = CVector(1, 10, 0);
    moved.newMatrix.genMatrix(CEulerAngles(0.0f, 0.5f, 0.0f));
    // Taken just before the notice, so the check below counts only the probes that the notice
    // itself caused.
    const int before = gLevel.queries;
    cook->restingOnActorNotify(moved);
    EXPECT_FLOAT_EQ(cook->supportMove.x, 1.0f);
    EXPECT_FLOAT_EQ(cook->pendingDeltaHeading, 0.5f);
    // The floor is probed again at once, which rests the character on the support again.
    EXPECT_EQ(gLevel.queries, before + 1);
    EXPECT_EQ(cook->restingOnActor, &cart);

    // The turn is the plain difference of the two headings, taken the long way across the half turn.
    const CEulerAngles facing(0.0f, -3.0f, 0.0f);
    cook->setPosEulerAngles(nullptr, &facing);
    moved.newMatrix.genMatrix(CEulerAngles(0.0f, 3.0f, 0.0f));
    cook->restingOnActorNotify(moved);
    // 3 - (-3) = 6, where the short way round would be about -0.28. The 0.5 from the first notice
    // is not added in. The tolerance covers the trip through a matrix and back to angles.
    EXPECT_NEAR(cook->pendingDeltaHeading, 6.0f, 1e-5f);

    // A dead character is placed on the support instead.
    moved.newMatrix.genMatrix(CEulerAngles(0.0f, 0.5f, 0.0f));
    cook->deadState = 2;
    cook->restingOnActorNotify(moved);
    EXPECT_FLOAT_EQ(cook->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(cook->orient.heading, 0.5f);
    // The dead character has already been put in place, so no move may be left over to carry it a
    // second time.
    EXPECT_FLOAT_EQ(cook->supportMove.x, 0.0f);
    // The cart is local and dies at the end of this body, before TearDown deletes the character,
    // so the link between them is cut here.
    cook->stopRestingOnActor();
}

TEST_F(CharacterTest, MovingUpOrDownByFiveFeetKeepsTheFloorAndFurtherDropsIt)
{
    CTestCharacter* const cook = make(CVector(0, 10, 0));
    cook->capsuleHeight = 4.0f;
    gLevel.hit = true;
    // Straight up or down, exactly five feet is still kept and 5.01 is not. Sideways there is no
    // such allowance: 0.01 already drops the floor.
    struct {
        CVector to;
        bool kept;
    } cases[] = {
        {CVector(0, 15, 0), true},
        {CVector(0, 5, 0), true},
        {CVector(0, 15.01f, 0), false},
        {CVector(0.01f, 10, 0), false},
    };
    for (const auto& c : cases) {
        const CVector home(0, 10, 0);
        cook->setPos(&home, nullptr);
        cook->getFloorHeight();
        ASSERT_NE(cook->floorHeight, CCharacter::kFloorUnknown);
        cook->setPos(&c.to, nullptr);
        EXPECT_EQ(cook->floorHeight != CCharacter::kFloorUnknown, c.kept) << c.to.x << " " << c.to.y;
    }
}

TEST_F(CharacterTest, OverlappingCharactersIgnoreEachOtherUntilTheySeparate)
{
    std::vector<CTestCharacter*> crowd;
    for (int i = 0; i < 10; ++i) {
        // Ten characters stand 0.05 apart, so the farthest is 0.45 from the first and they overlap
        // heavily with radii of 1.
        CTestCharacter* const cook = make(CVector(0.05f * i, 0, 0));
        cook->capsuleRadius = 1.0f;
        cook->capsuleHeight = 4.0f;
        crowd.push_back(cook);
        game.characterSet[game.characterSetCount++] = cook;
    }
    CTestCharacter* const first = crowd[0];
    CTestCharacter* const second = crowd[1];
    const CVector halfAFoot(0.5f, 0, 0);
    second->setPosEulerAngles(&halfAFoot, nullptr);
    // With true, the character collides with no other. Switching back with false lists the
    // characters that overlap it at that moment, so they are not pushed apart at once.
    first->disableCharacterCollision(true);
    EXPECT_FALSE(first->shouldCollideWithCharacter(second));
    first->disableCharacterCollision(false);
    // Nine others overlap; the list keeps eight.
    EXPECT_EQ(first->collisionIgnoreCount, CCharacter::kMaxIgnoredCharacters);
    EXPECT_TRUE(first->isCharacterListed(second));
    // The last of the nine finds the list full. It is left out and therefore collides as usual,
    // although it overlaps too.
    EXPECT_FALSE(first->isCharacterListed(crowd[9]));
    EXPECT_FALSE(first->shouldCollideWithCharacter(second));
    // The second character never built a list of its own, so this shows that being on either one's
    // list is enough.
    EXPECT_FALSE(second->shouldCollideWithCharacter(first));
    EXPECT_TRUE(first->shouldCollideWithCharacter(crowd[9]));

    // Still within the one-foot margin, then beyond it.
    const CVector near(3.0f, 0, 0);
    second->setPos(&near, nullptr);
    // The autonomy step is what prunes the list; moving a character does not do it.
    first->processAutonomy(0.0f);
    EXPECT_TRUE(first->isCharacterListed(second));
    const CVector apart(3.01f, 0, 0);
    second->setPos(&apart, nullptr);
    first->processAutonomy(0.0f);
    EXPECT_FALSE(first->isCharacterListed(second));
    // One entry is gone and none takes its place, even though the tenth character still overlaps.
    EXPECT_EQ(first->collisionIgnoreCount, CCharacter::kMaxIgnoredCharacters - 1);
    EXPECT_TRUE(first->shouldCollideWithCharacter(second));
    game.characterSetCount = 0;
}

TEST_F(CharacterTest, QueriesHitByPurposeAndPrimitive)
{
    CTestCharacter* const cook = make(CVector(0, 0, 0));
    cook->capsuleRadius = 1.0f;
    cook->capsuleHeight = 4.0f;
    // Set by hand to enclose the capsule, because this character never goes through setup.
    cook->setBoundingBox(CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 4, 1)));
    CTestCharacter* const friendOfCook = make(CVector(0.5f, 0, 0));
    // With a sphere, the answer depends on purpose and on being dead: purpose 0 hits a living
    // character and passes a dead one, purpose 7 hits a dead one, and purposes 4 and 10 pass even
    // a living one.
    struct {
        int purpose;
        int deadState;
        bool sphere;
        CActor* issuer;
        bool hit;
    } cases[] = {
        // A ray tests the skinned model's parts, and this cook has no model.
        {0, 0, false, nullptr, false},
        {1, 0, false, nullptr, false},
        {1, 1, false, nullptr, false},
        {4, 0, true, nullptr, false},
        {10, 0, true, nullptr, false},
        {0, 1, true, nullptr, false},
        {7, 1, true, nullptr, true},
        {0, 0, true, nullptr, true},
        {0, 0, true, friendOfCook, true},
    };
    for (const auto& c : cases) {
        SCollisionResult results[4];
        CCollisionInfo query;
        query.setResultList(results, 0, 4);
        query.purpose = c.purpose;
        query.issuer = c.issuer;
        if (c.sphere) {
            // Starts at x -5 and travels 10 along x at half the capsule's height, so it would
            // cross the middle of the character.
            query.setupMovingSphere(CVector(-5, 2, 0), 0.5f, CVector(10, 0, 0));
        } else {
            query.setupRay(CVector(-5, 2, 0), CVector(5, 2, 0));
        }
        cook->deadState = c.deadState;
        EXPECT_EQ(cook->collideWithMe(query), c.hit) << "purpose " << c.purpose << " dead " << c.deadState;
        // The word 16 belongs on the result alone. In the query's own context it must be 0 again,
        // or hits on actors tested later with the same query would carry it too.
        EXPECT_EQ(query.context.userWord0, 0u);
        if (c.hit) {
            EXPECT_EQ(results[query.getResultCount() - 1].userWord0, 16u);
        }
        // The query lets go of the borrowed local array before both go out of scope.
        query.setResultList(nullptr, 0, 0);
    }
    cook->deadState = 0;

    // A character made to ignore another lets its sweeps through.
    cook->collisionIgnoreList[cook->collisionIgnoreCount++] = friendOfCook;
    SCollisionResult results[4];
    CCollisionInfo query;
    query.setResultList(results, 0, 4);
    query.issuer = friendOfCook;
    query.setupMovingSphere(CVector(-5, 2, 0), 0.5f, CVector(10, 0, 0));
    EXPECT_FALSE(cook->collideWithMe(query));
    query.setResultList(nullptr, 0, 0);
}

// A contact group with one contact, as the kernel hands it to a callback.
struct SOneContact {
    // The order of the two shapes is kept as given, and a test passes them in the order it wants
    // the callback to see. The normal points up; everything not set here stays zero.
    SOneContact(dxGeom* a, dxGeom* b)
    {
        memset(bytes, 0, sizeof bytes);
        group()->g1 = a;
        group()->g2 = b;
        group()->count = 1;
        ContactGeom& contact = const_cast<dxJointContact*>(group()->joints())->contact.geom;
        contact.normal[1] = 1.0f;
    }
    dxJointContactGroup* group() { return reinterpret_cast<dxJointContactGroup*>(bytes); }

    // Raw storage for the group header with room for one joint record behind it, where joints() is
    // expected to find it.
    alignas(64) unsigned char bytes[sizeof(dxJointContactGroup) + sizeof(dxJointContact)];
};

// Adds a real physics world to the base fixture, so that setup can give a character its body,
// shapes and motor.
class CharacterPhysicsTest : public CharacterTest {
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        // The level brings its own scratch stack.
        killScratchMemory();
        level = std::make_unique<CPhysicsLevel>();
    }

    void TearDown() override
    {
        // The characters must be deleted before the level goes, because their bodies and shapes
        // live in its world.
        CharacterTest::TearDown();
        level.reset();
    }

    CTestCharacter* makeWithBody(const CVector& at = CVector(0, 0, 0))
    {
        CTestCharacter* const cook = make(at);
        if (!setUp(cook)) {
            // Marks the test as failed but still returns the character; a fatal assertion cannot
            // be used in a function that returns a value.
            ADD_FAILURE();
        }
        return cook;
    }

    std::unique_ptr<CPhysicsLevel> level;
};

TEST_F(CharacterPhysicsTest, TheCapsuleBodyWeighs200PoundsAndStandsOnItsShapes)
{
    CTestCharacter* const cook = makeWithBody(CVector(1, 2, 3));
    ASSERT_NE(cook->body, nullptr);
    ASSERT_NE(cook->capsuleGeom, nullptr);
    ASSERT_NE(cook->cylinderGeom, nullptr);
    ASSERT_NE(cook->uprightMotor, nullptr);
    EXPECT_NEAR(BodyGetMassValue(cook->body), CPhysics::convertLbsToMass(200.0f), 1e-4f);
    const float* const p = BodyGetPosition(cook->body);
    // The body sits at the capsule's centre and the actor's position at its feet. With the default
    // height of 2.05 that is 2 + 1.025 = 3.025.
    EXPECT_FLOAT_EQ(p[1], 2.0f + cook->capsuleHeight * 0.5f);
    EXPECT_EQ(GeomGetMaterial(cook->capsuleGeom), eGeomMaterialCharacter);
    // The two shapes share no collide bit, so capsule and cylinder answer to separate kinds of
    // contact.
    EXPECT_EQ(GeomGetCollideBits(cook->capsuleGeom), 0xD7u);
    EXPECT_EQ(GeomGetCollideBits(cook->cylinderGeom), 0x4000u);
    EXPECT_EQ(GeomGetActor(cook->cylinderGeom), cook);
    // Counted before the kill, to show that exactly one body leaves the world although the
    // character had two shapes.
    const int bodies = gPhysics->mainWorld->bodyCount;
    cook->killBodyAndGeom();
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies - 1);
    EXPECT_EQ(cook->body, nullptr);
}

TEST_F(CharacterPhysicsTest, PhysicsModesLockTheBodyAndMoveTheMotor)
{
    CTestCharacter* const cook = makeWithBody();
    ASSERT_NE(cook->body, nullptr);
    // Free and simulated both leave the body unlocked; they differ in whether the upright motor
    // holds on to it.
    struct {
        EPhysicsMode mode;
        bool locked;
        bool motorOnBody;
    } cases[] = {
        {ePhysicsModeLocked, true, false},
        {ePhysicsModeFree, false, false},
        {ePhysicsModeSimulated, false, true},
    };
    for (const auto& c : cases) {
        cook->setPhysicsMode(c.mode);
        EXPECT_EQ(cook->bodyLocked, c.locked) << c.mode;
        EXPECT_EQ(BodyIsLocked(cook->body), c.locked) << c.mode;
        EXPECT_EQ(cook->uprightMotor->link[0].body == cook->body, c.motorOnBody) << c.mode;
    }
    // A disabled character's shapes are off and its body held.
    cook->createStatus = kCreateStatusDisabled;
    cook->updateGeom();
    EXPECT_FALSE(GeomIsEnabled(cook->capsuleGeom));
    EXPECT_TRUE(BodyIsLocked(cook->body));
}

TEST_F(CharacterPhysicsTest, CapsuleContactsAreReportedFromFourFeetASecond)
{
    CTestCharacter* const cook = makeWithBody();
    dxBody* const crate = level->addBox(CVector(1, 1, 1), 10.0f, CVector(5, 5, 5));
    dxGeom* const crateGeom = crate->firstGeom;
    // The limit itself counts: 4.0 is reported and 3.999 is not.
    for (const auto& [speed, reported] : {std::pair{3.999f, 0}, {4.0f, 1}}) {
        CGameBase::collisionNotifyQueueCount = 0;
        // The speed is placed in the stored last velocity, and changing that alone decides whether
        // the contact is reported.
        crate->lastLinearVel[0] = speed;
        SOneContact contact(crateGeom, cook->capsuleGeom);
        cook->processNotifyContactCallBack(contact.group());
        EXPECT_EQ(CGameBase::collisionNotifyQueueCount, reported) << speed;
    }
    CGameBase::collisionNotifyQueueCount = 0;
}

TEST_F(CharacterPhysicsTest, APlatformTurningUnderACharacterTurnsItByTheFrame)
{
    CTestCharacter* const cook = makeWithBody();
    dxBody* const deck = level->addBox(CVector(10, 1, 10), 100.0f, CVector(0, -0.5f, 0));
    CPlatform platform;
    // Makes the deck's shape belong to the platform, which is how the callback knows what the
    // character stands on. The platform is local, so the link is removed at the end while the deck
    // lives on in the level.
    GeomSetActor(deck->firstGeom, &platform);
    BodySetAngularVel(deck, 0.0f, 1.0f, 0.0f);
    game.frameTime = 1.0f / 30.0f;
    SOneContact contact(cook->capsuleGeom, deck->firstGeom);
    cook->processNotifyContactCallBack(contact.group());
    // One radian a second for a thirtieth of a second is about 0.0333. The contact only leaves the
    // turn pending; it is not applied yet.
    EXPECT_FLOAT_EQ(cook->pendingDeltaHeading, 1.0f / 30.0f);

    // Without a body the heading is turned by the process step itself.
    cook->killBodyAndGeom();
    cook->process(game.frameTime);
    EXPECT_NEAR(cook->orient.heading, 1.0f / 30.0f, 1e-6f);
    GeomSetActor(deck->firstGeom, nullptr);
}

TEST_F(CharacterPhysicsTest, TheRagdollWeldsABoneWhosePartsAreAllHidden)
{
    const std::string skl = buildSkeletonFile(rigSkeleton(rig()));
    // The stream reads from the string's own memory, so the string has to outlive it. The same
    // holds for the model and simulation data below.
    CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
    DynamicString error;
    CSkeleton skeleton;
    ASSERT_TRUE(skeleton.loadStreamBinary(sin, "rig", error)) << static_cast<const char*>(error);
    SBfmDesc desc = rigModel(rig(), "rig.skl");
    // The arm belongs to bone 1 and the hand to bone 2, while the root has no part. Hiding one
    // part therefore empties exactly one bone.
    SBfmPartDesc arm;
    arm.name = "arm";
    arm.bone = 1;
    SBfmPartDesc hand;
    hand.name = "hand";
    hand.bone = 2;
    desc.parts = {arm, hand};
    const std::string bytes = buildBfmFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CDeformableModel model;
    ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
    ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);

    CTestCharacter* const cook = make();
    cook->modelInstance.setModelPtr(&model);
    cook->modelInstance.poseToHome(nullptr);
    SSbsDesc sbs;
    sbs.bones = {sbsBone("root", 0), sbsBone("b1", 1), sbsBone("b2", 1)};
    const std::string text = buildSbsText(sbs);
    CInStreamMemory sbsIn(text.data(), static_cast<int>(text.size()));
    // Owned by the test, which deletes it and clears the pointer at the end, so the character's
    // own deletion finds nothing left.
    cook->softBodySim = new CSoftBodySim;
    ASSERT_TRUE(cook->softBodySim->load(sbsIn, error, "rig.sbs")) << static_cast<const char*>(error);
    ASSERT_TRUE(cook->softBodySim->setup(&cook->modelInstance, error, nullptr, nullptr))
        << static_cast<const char*>(error);
    // Part 1 is the hand, the only part on b2. The arm stays visible, so b1 remains a normal bone
    // for comparison.
    cook->modelInstance.setPartStatus(1, false);
    cook->modelInstance.setPartStatus(0, true);

    cook->startSoftBodySim(nullptr, nullptr, -1);
    EXPECT_TRUE(cook->isSoftBodyActive());
    CSoftBodyBone& b1 = *cook->softBodySim->bones[1];
    CSoftBodyBone& b2 = *cook->softBodySim->bones[2];
    // Only b2 gets a joint for its hidden part, and its shape is switched off so that nothing
    // collides with a limb that isn't drawn.
    EXPECT_EQ(b1.partJoint, nullptr);
    ASSERT_NE(b2.partJoint, nullptr);
    EXPECT_FALSE(GeomIsEnabled(b2.geom));
    EXPECT_TRUE(GeomIsEnabled(b1.geom));
    EXPECT_NE(cook->selfDamageAttackId, 0);
    EXPECT_FLOAT_EQ(cook->selfDamageStrength, 99999.9f);
    EXPECT_EQ(cook->selfDamageType, 2);

    // A bone moving into what it touches records a hit; the next autonomy step starts the cooldown.
    dxBody* const crate = level->addBox(CVector(1, 1, 1), 10.0f, CVector(5, 5, 5));
    ASSERT_EQ(GeomGetActor(b1.geom), cook);
    // The contact normal points up, so a downward speed of 2 drives the bone into the contact.
    BodySetLinearVel(b1.body, 0.0f, -2.0f, 0.0f);
    SOneContact contact(b1.geom, crate->firstGeom);
    cook->processSoftBodyCollisionCallBack(contact.group());
    ASSERT_TRUE(cook->softBodyHitPending);
    EXPECT_FLOAT_EQ(cook->softBodyHitNormal.y, 1.0f);
    // The impulse is the speed along the normal times the mass of the whole simulation, not just
    // of the bone that touched.
    EXPECT_NEAR(cook->softBodyHitImpulse.y, -2.0f * cook->softBodySim->getMass(true), 1e-4f);
    cook->processAutonomy(0.0f);
    EXPECT_FALSE(cook->softBodyHitPending);
    EXPECT_FLOAT_EQ(cook->softBodyHitCooldown, 0.25f);
    // The same contact again, but within the 0.25 cooldown, so no new hit is recorded.
    cook->processSoftBodyCollisionCallBack(contact.group());
    EXPECT_FALSE(cook->softBodyHitPending);
    // Moving away from the contact is no hit.
    cook->softBodyHitCooldown = 0.0f;
    BodySetLinearVel(b1.body, 0.0f, 2.0f, 0.0f);
    cook->processSoftBodyCollisionCallBack(contact.group());
    EXPECT_FALSE(cook->softBodyHitPending);

    // Undone from the top down: first the simulation set up on the instance, then the instance's
    // hold on the model, then the model's memory. Model and skeleton are local and end before
    // TearDown deletes the character.
    delete cook->softBodySim;
    cook->softBodySim = nullptr;
    cook->modelInstance.setModelPtr(nullptr);
    model.freeMemory();
}

}  // namespace
