// The game base: frame pacing, the actor lists and names, the sets and the process list, heroes,
// the recycler, the collision-notify queue and the attack history.
#include "tests/entity/test_classes.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include "anim/character.h"
#include "anim/character_info_manager.h"
#include "anim/deformable_model_instance.h"
#include "anim/animation_file_cache.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton_cache.h"
#include "cooking/engine_utils.h"
#include "entity/actor_group.h"
#include "entity/physics_file.h"
#include "entity/wind_actor.h"
#include "foundation/archives/package.h"
#include "foundation/streams/memory_stream.h"
#include "game/engine_hooks.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/world.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"
#include "render/bit_font.h"
#include "render/material.h"
#include "render/model_cache.h"
#include "sdk/os/os_host.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/physics/phys_writer.h"
#include "world/fire.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace game_base_test {

// An actor that counts its processing and collision calls.
class CCountingProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CCountingProp; }
    void process(float /*dt*/) override { ++processCalls; }
    // The reason is recorded before the base class runs, so a test can tell why processing ended
    // as well as that it did.
    void stopProcessing(EStopProcessingReason reason) override
    {
        stopReasons.push_back(reason);
        CActor::stopProcessing(reason);
    }
    void collisionNotify(int count, SCollisionNotify* notes) override
    {
        // One entry is added per delivery, holding the number of records in that run. A vector of
        // {3, 1} therefore means two calls, the first with three records and the second with one.
        notifyCounts.push_back(count);
        // Queues one more record while the queue is being walked. The pointer is cleared before
        // the record is queued, so the extra delivery finds it null and queues nothing further. If
        // it stayed set, a record aimed at the same actor would bring another with each delivery
        // and the walk would not end.
        if (queueDuringDelivery != nullptr) {
            SCollisionNotify late;
            late.actor = queueDuringDelivery;
            queueDuringDelivery = nullptr;
            gGameBase->queueCollisionNotify(late);
        }
        CActor::collisionNotify(count, notes);
    }

    static CEntityClassType registryEntry;
    int processCalls = 0;
    std::vector<int> stopReasons;
    std::vector<int> notifyCounts;
    CActor* queueDuringDelivery = nullptr;
};
CEntityClassType CCountingProp::registryEntry("CCountingProp", &CCountingProp::create, nullptr, 1,
                                              &CActor::registryEntry, sizeof(CCountingProp));

// A concrete character whose collision steps do nothing, so tests can process it without geometry
// around it. Its dead state is a plain field, which lets a test make a character count as dead by
// assignment.
class CTestCharacter : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CTestCharacter; }
    int getDeadState() override { return deadState; }

    static CEntityClassType registryEntry;
    int deadState = 0;
};
CEntityClassType CTestCharacter::registryEntry("CTestCharacter", &CTestCharacter::create, nullptr, 1,
                                               &CCharacter::registryEntry, sizeof(CTestCharacter));

// These exist to give the registry distinct classes. CWaterActorBase feeds the water limit test.
// CTransientProp derives from CProp, which the recycler test needs to show that asking for a
// parent class does not hand back a derived actor.
TEST_ACTOR_CLASS(CWaterActorBase, CActor);
TEST_ACTOR_CLASS(CTransientProp, CProp);

}  // namespace game_base_test

using namespace game_base_test;

namespace {

// Gives each test a fresh game, one room and empty hero slots. Much of the state involved is
// global (heroes, portal set, collision queue, class registry), so SetUp puts it into a known
// condition and TearDown removes what points into the fixture.
class GameBaseTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        // The registry must be ready before entries join it, hence the base SetUp first.
        // CCharacter goes in before CTestCharacter, whose entry names it as parent.
        CCountingProp::registryEntry.registerAndInherit(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CTestCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CWaterActorBase::initClass(gActorClassRegistry);
        CTransientProp::initClass(gActorClassRegistry);
        gHeroCount = 0;
        gHeroList[0].SetHeroCharacter(nullptr);
        gHeroList[1].SetHeroCharacter(nullptr);
        // The portal set is global but here points at a member of this fixture. TearDown takes the
        // pointer out again, because the room dies with the test.
        gPortalSet.roomCount = 1;
        gPortalSet.rooms[0] = &room;
        CGameBase::collisionNotifyQueueCount = 0;
    }

    void TearDown() override
    {
        // Deletes from the head until the list is empty. The loop ends because a deleted actor
        // unlinks itself and moves firstActor on. Recycled actors hang in a separate list and need
        // their own loop, and both run before the base TearDown so the actors go while the class
        // registry still stands.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        while (game.firstRecycledActor != nullptr) {
            delete game.firstRecycledActor;
        }
        gPortalSet.roomCount = 0;
        gPortalSet.rooms[0] = nullptr;
        gHeroCount = 0;
        EntityRegistryTest::TearDown();
    }

    // Creates an actor, names it, sets the extra flags and lists it. Name and flags are set before
    // addActorToList, so the game sees them at the moment of adding; an empty name makes the game
    // generate one. The fixture's TearDown deletes whatever is still listed, so a test need not
    // free the result.
    template <typename T>
    T* add(const char* name, u32 extraFlags = 0)
    {
        T* const actor = new T;
        actor->setName(name);
        actor->flags |= extraFlags;
        game.addActorToList(actor);
        return actor;
    }

    // Builds the sets and files every listed actor in the one room.
    void buildSets()
    {
        // Setting the flag by hand forces a rebuild even when nothing has changed since the last
        // one.
        game.activeSetDirty = true;
        game.buildActiveSetActorList();
        // Room index 0 is gPortalSet.rooms[0], the fixture's own room. Actors that a test adds
        // after this call are not given the room.
        for (CActor* walk = game.firstActor; walk != nullptr; walk = walk->nextInList) {
            walk->roomCount = 1;
            walk->rooms[0] = 0;
        }
    }

    bool listed(const CActor* actor) const
    {
        // The search stops at processListCount, since array entries past the count are not part of
        // the list.
        for (int i = 0; i < game.processListCount; ++i) {
            if (game.processList[i] == actor) {
                return true;
            }
        }
        return false;
    }

    CRoom room;
    CGameBase game;
};

// ---------------------------------------------------------------------------------------------
// Frame pacing

class FramePacingTest : public testing::Test {
protected:
    // With the manual clock, time moves only through advanceClock and through the sleep inside the
    // pacing code, so exact millisecond checks hold on a machine of any speed. TearDown gives the
    // real clock back to later tests.
    void SetUp() override { sdk::os::setManualClock(true); }
    void TearDown() override { sdk::os::setManualClock(false); }

    CGameBase game;
};

// Walks one game through four frames in a row. The frames build on each other, because the stalled
// third frame reuses the length of the second, so their order matters.
TEST_F(FramePacingTest, SleepsAtLeastAMillisecondAndRepeatsTheLengthAfterAStall)
{
    game.initFrameTime();
    const u32 start = getTimeMs();
    // A 30 fps frame that took 10 ms sleeps the remaining 23.
    const float materialClock = CMaterial::currentTime;
    sdk::os::advanceClock(OSMillisecondsToTicks(10));
    // 1000 / 30 truncates to 33 ms. With 10 ms used up, the sleep is 23 ms and the clock stands 33
    // ms after the start.
    game.computeFrameTime(30.0f);
    EXPECT_EQ(getTimeMs() - start, 33u);
    EXPECT_EQ(deltaT, 33);
    EXPECT_FLOAT_EQ(game.frameTime, 0.033f);
    // The materials' animations run on the paced frame time.
    EXPECT_FLOAT_EQ(CMaterial::currentTime, materialClock + 0.033f);

    // A frame that already took 40 ms still sleeps one.
    sdk::os::advanceClock(OSMillisecondsToTicks(40));
    // 40 ms is past the 33 ms target, so nothing is left to sleep, yet the minimum of 1 ms
    // applies: 40 + 1 = 41. The first frame's 33 moves into prevDeltaT.
    game.computeFrameTime(30.0f);
    EXPECT_EQ(deltaT, 41);
    EXPECT_EQ(prevDeltaT, 33);

    // A 300 ms frame (a disc read) keeps the previous length; the raw time tells the truth.
    sdk::os::advanceClock(OSMillisecondsToTicks(300));
    // The raw time is 300 ms plus the 1 ms minimum sleep, 0.301 s. Game and video time both stay
    // at the previous 41 ms, so one long load does not make the simulation jump.
    game.computeFrameTime(30.0f);
    EXPECT_EQ(deltaT, 41);
    EXPECT_FLOAT_EQ(game.rawFrameTime, 0.301f);
    EXPECT_FLOAT_EQ(game.videoFrameTime, 0.041f);

    // A target of 0 ms still sleeps one.
    const u32 before = getTimeMs();
    // 1000 / 2000 is half a millisecond, which truncates to a target of 0. No time was advanced
    // before this call, so the 1 ms sleep is the whole frame.
    game.computeFrameTime(2000.0f);
    EXPECT_EQ(getTimeMs() - before, 1u);
    EXPECT_EQ(deltaT, 1);
}

// Puts one item into each cache through its package handler, holds no reference to it, and expects
// resetCaches to drop it. The counts are checked before the reset as well, since a failed load
// would also leave them at zero afterwards.
TEST(GameBaseStartTest, ResettingTheCachesFreesUnheldModelsSkeletonsAndAnimationFiles)
{
    CGameBase game;
    // init opens the caches that the handlers below fill, so it has to succeed before anything is
    // loaded.
    ASSERT_TRUE(game.init());
    SSkeletonDesc skeleton;
    skeleton.bones = {{"root"}};
    const std::string skb = buildSkeletonFile(skeleton);
    CInStreamMemory skbIn(skb.data(), static_cast<int>(skb.size()));
    CSkeletonCache::packageHandler__skl(0, "chef.skl", skbIn);
    const std::string anim = buildAnimationFile(SAnimationFileDesc());
    CInStreamMemory animIn(anim.data(), static_cast<int>(anim.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, "idle.anm", animIn);
    SBfmDesc model;
    // No levels of detail are written: the test needs a model that occupies a cache entry, not one
    // that can be drawn.
    model.lodCount = 0;
    const std::string bfm = buildBfmFile(model);
    CInStreamMemory bfmIn(bfm.data(), static_cast<int>(bfm.size()));
    CDeformableModelCache::packageHandler__dfm(0, "chef.dfm", bfmIn);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 1);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 1);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 1);
    const std::string jug = buildSkeletalSimChunk("text");
    CInStreamMemory jugIn(jug.data(), static_cast<int>(jug.size()));
    CSkeletalSimFileCache::packageHandler__jug(0, "chef.jug", jugIn);
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 1);
    SPhysFileDesc crate;
    crate.definitions.resize(1);
    crate.properties.resize(1);
    const std::string phys = buildPhysFile(crate);
    CInStreamMemory physIn(phys.data(), static_cast<int>(phys.size()));
    // This handler is fetched by its tag instead of being called by name. The assertion guards the
    // call through the pointer that follows.
    PackageLoadHandler const physHandler = findPackageLoadHandler(packageTag("phy2"));
    ASSERT_NE(physHandler, nullptr);
    physHandler(0, "crate", physIn);
    EXPECT_EQ(physicsFileCacheCount, 1);
    // One explosion moves nextExplosion from 0 to 1, which makes the return to 0 after the reset
    // visible.
    gFire.createExplosion(CVector(0, 0, 0), 2.0f, 10.0f, 5.0f);
    EXPECT_EQ(nextExplosion, 1);
    game.resetCaches();
    EXPECT_EQ(nextExplosion, 0) << "the fire system starts over";
    EXPECT_EQ(physicsFileCacheCount, 0);
    EXPECT_EQ(CDeformableModelCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    game.kill();
}

// The hook reports success separately from the position it fills in. It fails with no heroes and
// again with a hero that has no view; only when both exist does it write the view's position.
TEST(GameBaseStartTest, LevelOfDetailMeasuresFromTheFirstHerosView)
{
    registerEngineHooks();
    ASSERT_NE(CDeformableModelInstance::sFirstHeroViewPosition, nullptr);
    CVector position(0, 0, 0);
    gHeroCount = 0;
    EXPECT_FALSE(CDeformableModelInstance::sFirstHeroViewPosition(position));
    CTestCharacter hero;
    gHeroList[0].SetHeroCharacter(&hero);
    gHeroCount = 1;
    EXPECT_FALSE(CDeformableModelInstance::sFirstHeroViewPosition(position)) << "a hero without a view";
    CGameView view;
    view.viewPosition = CVector(1, 2, 3);
    hero.gameView = &view;
    EXPECT_TRUE(CDeformableModelInstance::sFirstHeroViewPosition(position));
    EXPECT_EQ(position, CVector(1, 2, 3));
    // The view, the hero and the global hero slot refer to one another, and the first two are
    // locals. The links are cut here so that neither the hero nor the slot keeps a pointer to
    // something that has gone out of scope.
    hero.gameView = nullptr;
    gHeroCount = 0;
    gHeroList[0].SetHeroCharacter(nullptr);
}

// A platform may carry the character material from its level properties: its bytes are no character's.
TEST(GameBaseStartTest, TheCharacterContactRuleReadsCharactersOnly)
{
    registerEngineHooks();
    ASSERT_NE(gGeomActorHooks.characterContact, nullptr);
    CTestCharacter cook;
    // The three components differ so that the check on offsetY proves the y component was taken. A
    // moveVector that is not zero is what turns the moving flag on.
    cook.contactOffset = CVector(0.0f, 0.5f, 0.0f);
    cook.moveVector = CVector(0.0f, 0.0f, 2.0f);
    float offsetY = 0.0f;
    bool moving = false;
    EXPECT_TRUE(gGeomActorHooks.characterContact(&cook, offsetY, moving));
    EXPECT_EQ(offsetY, 0.5f);
    EXPECT_TRUE(moving);
    // A plain CActor has no contactOffset or moveVector. The hook has to find out the class before
    // it reads those fields, and return false here.
    CActor platform;
    EXPECT_FALSE(gGeomActorHooks.characterContact(&platform, offsetY, moving));
}

// The cook follows neither view, so the shake has to reach the views through the global list
// rather than through the character's own gameView.
TEST(GameBaseStartTest, ACharactersShakeSignalShakesEveryGameView)
{
    registerEngineHooks();
    ASSERT_NE(CCharacter::sShakeEveryView, nullptr);
    CGameView first;
    CGameView second;
    gGameViewList[0] = &first;
    gGameViewList[1] = &second;
    gGameViewCount = 2;
    CTestCharacter cook;
    SAnimationEvent signal;
    signal.kind = 0;
    signal.dataIndex = 903;
    signal.data = nullptr;
    cook.processAnimationSignal(&signal);
    // Both views are new, so the shake lands in the first shaker slot of each: strength 0.1, one
    // second left and a ramp down of one second.
    for (const CGameView* view : {&first, &second}) {
        EXPECT_FLOAT_EQ(view->shakers[0].strength, 0.1f);
        EXPECT_FLOAT_EQ(view->shakers[0].remaining, 1.0f);
        EXPECT_FLOAT_EQ(view->shakers[0].rampDown, 1.0f);
    }
    // The list holds pointers to local views, so entries and count are cleared before the views go
    // out of scope.
    gGameViewList[0] = nullptr;
    gGameViewList[1] = nullptr;
    gGameViewCount = 0;
}

TEST(GameBaseStartTest, AFollowedCharacterLooksThroughItsViewsCamera)
{
    registerEngineHooks();
    ASSERT_NE(CCharacter::sViewCamera, nullptr);
    CGameView view;
    view.viewPosition = CVector(4, 5, 6);
    view.viewOrientation = CEulerAngles(0.25f, -2.0f, 0.5f);
    CTestCharacter cook;
    cook.gameView = &view;
    // The camera is copied out of the view during this call, so gameView can be cleared before the
    // results are checked. Position comes over whole; of the angles, 0.25 and -2.0 survive and the
    // third, 0.5, becomes 0.
    cook.processViewDependent(0.1f);
    cook.gameView = nullptr;
    EXPECT_EQ(cook.cameraPos, CVector(4, 5, 6));
    EXPECT_EQ(cook.cameraDir, CEulerAngles(0.25f, -2.0f, 0.0f)) << "the view's roll is no part of where it looks";
}

// Checks that init and kill mirror each other: what init opens and registers is tested first, and
// kill then has to close the caches and release loaded character infos.
TEST(GameBaseStartTest, InitOpensTheAssetCachesAndKillClosesThem)
{
    CGameBase game;
    ASSERT_TRUE(game.init());
    EXPECT_TRUE(isSkeletalSystemInitted());
    EXPECT_TRUE(CSkeletonCache::isInitted());
    EXPECT_TRUE(CSkeletalAnimationFileCache::isInitted());
    EXPECT_TRUE(CModelCache::isInitted());
    EXPECT_TRUE(CFontCache::initted);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_skl")), CSkeletonCache::packageHandler__skl);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_skz")), CSkeletonCache::packageHandler__skz);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_dfm")), CDeformableModelCache::packageHandler__dfm);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_dfz")), CDeformableModelCache::packageHandler__dfz);
    EXPECT_EQ(findPackageLoadHandler(packageTag("sdfm")), CDeformableModelCache::packageHandler__sdfm);
    EXPECT_TRUE(CDeformableModelCache::isInitted());
    EXPECT_EQ(findPackageLoadHandler(packageTag("_ani")), CSkeletalAnimationFileCache::packageHandler__ani);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_anz")), CSkeletalAnimationFileCache::packageHandler__anz);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_cib")), CCharacterInfoManager::packageHandler__cib);
    EXPECT_EQ(findPackageLoadHandler(packageTag("_cbz")), CCharacterInfoManager::packageHandler__cbz);
    SCibDesc info;
    info.name = "chef.cit";
    const std::string bytes = buildCibFile(info);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    // Loading through the handler that was looked up, not through the function's name, shows that
    // the registered route works. It also leaves one character info behind, so that kill has
    // something to release.
    findPackageLoadHandler(packageTag("_cib"))(0, "chef.cit", in);
    ASSERT_EQ(CCharacterInfoManager::getCount(), 1);
    game.kill();
    EXPECT_EQ(CCharacterInfoManager::getCount(), 0);
    EXPECT_FALSE(isSkeletalSystemInitted());
    EXPECT_FALSE(CSkeletonCache::isInitted());
    EXPECT_FALSE(CDeformableModelCache::isInitted());
    EXPECT_FALSE(CSkeletalAnimationFileCache::isInitted());
    EXPECT_FALSE(CModelCache::isInitted());
    EXPECT_FALSE(CFontCache::initted);
    EXPECT_FALSE(CMaterialCache::isInitted());
}

// Needs the fixture only for its game object. While one exception is pending a later report is
// dropped, so the first text, the likely cause of those that follow, stays readable. Clearing it
// lets the next report be stored.
TEST_F(FramePacingTest, OnlyTheFirstScriptExceptionIsKept)
{
    DynamicString first("first failure");
    DynamicString second("second failure");
    game.reportScriptException(first);
    game.reportScriptException(second);
    EXPECT_TRUE(game.isScriptExceptionPending());
    EXPECT_STREQ(game.getScriptExceptionText(), "first failure");
    game.clearScriptException();
    game.reportScriptException(second);
    EXPECT_STREQ(game.getScriptExceptionText(), "second failure");
}

// ---------------------------------------------------------------------------------------------
// Names

TEST_F(GameBaseTest, NamelessActorsGetUniqueNamesFromTheirClass)
{
    CProp* const first = add<CProp>("");
    CProp* const second = add<CProp>("");
    // The generated name is the class name without its leading C, followed by a number that starts
    // at 0.
    EXPECT_STREQ(first->getName(), "Prop0");
    EXPECT_STREQ(second->getName(), "Prop1");
    // The new number is one above the highest in use, not the first gap: with 0, 1 and 7 taken the
    // result is 8, and Prop2 stays unused. The lower-case prop7 counts too, because names are
    // compared without regard to case.
    add<CProp>("prop7");
    EXPECT_STREQ(add<CProp>("")->getName(), "Prop8");
    EXPECT_EQ(game.findActorByName("PROP1"), second);
    EXPECT_EQ(game.findActorByName("Prop2"), nullptr);

    char name[kActorNameSize];
    const std::string longBase(30, 'x');
    add<CProp>((longBase + "9").c_str());
    // The result must fit in 31 characters plus the terminator. The wanted base has 34 characters,
    // and the name of 30 x's and a 9 is already taken, so the next number is 10. Two digits leave
    // room for 29 characters of the base: 29 + 2 = 31.
    game.makeUniqueActorName(name, (longBase + "yyyy").c_str());
    EXPECT_STREQ(name, (longBase.substr(0, 29) + "10").c_str());
    EXPECT_EQ(strlen(name), 31u);
}

TEST_F(GameBaseTest, WildcardsNeedAPlainPrefix)
{
    add<CProp>("crate01");
    add<CProp>("Crate02");
    add<CProp>("crane");
    add<CProp>("barrel");
    CActorGroup group;
    // A pattern that opens with a wildcard matches nothing, though "*rate*" would otherwise fit
    // two of the names.
    EXPECT_EQ(game.findActorsByWildcard(&group, "*rate*"), 0);
    EXPECT_EQ(game.findActorsByWildcard(&group, "?rate01"), 0);
    EXPECT_EQ(game.findActorsByWildcard(&group, "folder\\crate??.ext"), 2);
    EXPECT_EQ(group.n(), 2);
    // The pattern matches three actors, but two are in the group already. The return value counts
    // new members, so only crane is reported and the group grows to three.
    EXPECT_EQ(game.findActorsByWildcard(&group, "cra*"), 1) << "members are not added twice";
    CActor* const leaving = group.get(0);
    game.aboutToRemoveActor(leaving);
    EXPECT_EQ(group.n(), 2) << "a group outside the game's own list (a script's) lets go of it too";
    EXPECT_FALSE(group.contains(leaving));
}

// The fixture outside a test, for the death tests' child processes.
class GameBaseFixture : public GameBaseTest {
public:
    // testing::Test declares TestBody as pure virtual, so an empty body is needed before the
    // fixture can be created by hand.
    void TestBody() override {}
    using GameBaseTest::add;
    using GameBaseTest::game;
    using GameBaseTest::SetUp;
};

// Overfills one kind of actor inside a death test's child process. SetUp is called by hand because
// no test runner does it here, and there is no matching TearDown, as the process is expected to
// exit first. A word other than water or wind gives plain props.
void fillAndBuild(const char* what, int count)
{
    GameBaseFixture fixture;
    fixture.SetUp();
    for (int i = 0; i < count; ++i) {
        if (strcmp(what, "water") == 0) {
            fixture.add<CWaterActorBase>("");
        } else if (strcmp(what, "wind") == 0) {
            fixture.add<CWindActor>("");
        } else {
            fixture.add<CProp>("");
        }
    }
    // The water and wind limits are tested by building the set. For plain actors that step is
    // skipped, so the fatal exit has to come from adding them or from looking up a name.
    if (strcmp(what, "actors") != 0) {
        fixture.game.buildSetActorList();
    }
    fixture.game.findActorByName("anyone");
}

TEST(GameBaseDeathTest, TooManyActorsWaterOrWindAreFatal)
{
    const auto fill = fillAndBuild;
    // EXPECT_EXIT runs the statement in a child process, so the actors and the fatal exit leave
    // this process untouched. The message is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(fill("actors", 2001), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Too many actors in situation \\(max is 2000\\)");
    EXPECT_EXIT(fill("water", 101), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Too many water actors in the set.");
    EXPECT_EXIT(fill("wind", 65), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Too many wind actors in the set.");
}

// ---------------------------------------------------------------------------------------------
// Sets and the process list

TEST_F(GameBaseTest, TheActiveSetFollowsEnablingAndFlags)
{
    CProp* const drawn = add<CProp>("drawn");
    CProp* const hidden = add<CProp>("hidden");
    // An actor that is not drawn still belongs to the active set. That is why the counts below
    // differ: three active actors, two to render.
    hidden->flags &= ~kActorFlagDrawn;
    CTestCharacter* const cook = add<CTestCharacter>("cook");
    game.buildActiveSetActorList();
    EXPECT_EQ(game.activeSetCount, 3);
    EXPECT_EQ(game.renderSetCount, 2);
    ASSERT_EQ(game.characterSetCount, 1);
    EXPECT_EQ(game.characterSet[0], cook);
    // bspNode is zero or more while the actor is in the active set and turns negative once it has
    // been disabled and the set rebuilt.
    EXPECT_GE(drawn->bspNode, 0);

    game.enableActor(drawn, true);
    EXPECT_FALSE(game.activeSetDirty) << "enabling an enabled actor changes nothing";
    game.enableActor(drawn, false);
    EXPECT_TRUE(game.activeSetDirty);
    game.buildActiveSetActorList();
    EXPECT_EQ(game.activeSetCount, 2);
    EXPECT_LT(drawn->bspNode, 0);

    // An actor's levelSection counts from 1 while the table counts from 0, so value 2 refers to
    // entry 1. The lookup ignores case: "attic" finds "Attic".
    strcpy(CGameBase::levelSections[1], "Attic");
    game.levelSectionCount = 2;
    hidden->levelSection = 2;
    EXPECT_TRUE(game.enableActorsInLevelSection("attic", false));
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_TRUE(cook->isEnabled());
    // A name the level's sections do not have changes nothing, one an earlier level left in the table too.
    EXPECT_FALSE(game.enableActorsInLevelSection("Atic", true));
    // Entry 2 holds a name but lies outside levelSectionCount, which is 2, so the search must stop
    // before it and leave the cook enabled.
    strcpy(CGameBase::levelSections[2], "Cellar");
    cook->levelSection = 3;
    EXPECT_FALSE(game.enableActorsInLevelSection("Cellar", false));
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_TRUE(cook->isEnabled());
    // The table is static and outlives this game, so the names are wiped for later tests.
    CGameBase::levelSections[1][0] = '\0';
    CGameBase::levelSections[2][0] = '\0';
    game.levelSectionCount = 0;
}

TEST_F(GameBaseTest, TheProcessListTakesHeroesNearCharactersThenOthersByPriority)
{
    CTestCharacter* const hero = add<CTestCharacter>("hero");
    // A hero is processed even without this flag; idle below lacks it too and is left out despite
    // being marked to be processed at all times.
    hero->flags &= ~kActorFlagWantsProcessing;
    CCountingProp* const late = add<CCountingProp>("late");
    late->processPriority = 300;
    late->processRadius = 9000.0f;
    CCountingProp* const early = add<CCountingProp>("early");
    early->processPriority = 5;
    early->processRadius = 9000.0f;
    CCountingProp* const far = add<CCountingProp>("far");
    CCountingProp* const always = add<CCountingProp>("always", kActorFlagAlwaysProcess);
    // Radius 0 would leave this actor out by distance, so its place in the list comes from the
    // flag alone.
    always->processRadius = 0.0f;
    CCountingProp* const idle = add<CCountingProp>("idle", kActorFlagAlwaysProcess);
    idle->flags &= ~kActorFlagWantsProcessing;
    CTestCharacter* const dead = add<CTestCharacter>("dead");
    // A dead character is placed by priority among the other actors: its 50 sorts between early's
    // 5 and late's 300.
    dead->deadState = 2;
    dead->processRadius = 9000.0f;
    dead->processPriority = 50;

    buildSets();
    // Without a hero nothing is rebuilt.
    game.buildActorProcessList();
    EXPECT_EQ(game.processListCount, 0);

    ASSERT_TRUE(game.setHero(hero, 0));
    // The actor must already be processing, because dropping it from the list is what calls
    // stopProcessing with the out-of-range reason.
    far->startProcessing();
    game.buildActorProcessList();
    const CActor* const expected[] = {hero, early, dead, late};
    ASSERT_EQ(game.processListCount, 5);
    EXPECT_EQ(game.processList[0], expected[0]);
    EXPECT_TRUE(listed(always));
    EXPECT_TRUE(listed(early) && listed(late) && listed(dead));
    EXPECT_FALSE(listed(far) || listed(idle));
    ASSERT_EQ(far->stopReasons.size(), 1u);
    EXPECT_EQ(far->stopReasons[0], eStopProcessing_OutOfRange);
    // Priority order among the others.
    std::vector<int> priorities;
    // Starts at 1 because the hero takes entry 0 whatever its priority.
    for (int i = 1; i < game.processListCount; ++i) {
        priorities.push_back(game.processList[i]->processPriority);
    }
    EXPECT_TRUE(std::is_sorted(priorities.begin(), priorities.end()));

    game.processActorProcessList();
    EXPECT_EQ(early->processCalls, 1);
    EXPECT_EQ(far->processCalls, 0);
    EXPECT_EQ(gSimActor, nullptr);

    // Deleting an actor takes it out of the list at once.
    delete early;
    EXPECT_FALSE(listed(early));
    game.processActorProcessList();
    // The list was not rebuilt in between: late runs once in each pass, and the removal of early
    // does not make the walk miss it.
    EXPECT_EQ(late->processCalls, 2);

    // A rebuilt active set with no heroes leaves nothing to process.
    game.removeHero(hero);
    game.activeSetDirty = true;
    game.buildActiveSetActorList();
    game.buildActorProcessList();
    EXPECT_EQ(game.processListCount, 0);
}

TEST_F(GameBaseTest, ThirtyCharactersAtMostTheNearestFirst)
{
    CTestCharacter* const hero = add<CTestCharacter>("hero");
    std::vector<CTestCharacter*> crowd;
    for (int i = 0; i < 29; ++i) {
        CTestCharacter* const cook = add<CTestCharacter>("");
        // The crowd stands at x = 10 to 38. Together with the hero that makes 30 characters, which
        // is the limit, so stranger and neighbour have to compete for a place.
        cook->pos = CVector(10.0f + static_cast<float>(i), 0.0f, 0.0f);
        cook->processRadius = 9000.0f;
        crowd.push_back(cook);
    }
    CTestCharacter* const stranger = add<CTestCharacter>("stranger");
    stranger->pos = CVector(100.0f, 0.0f, 0.0f);
    stranger->processRadius = 9000.0f;
    CTestCharacter* const neighbour = add<CTestCharacter>("neighbour");
    neighbour->pos = CVector(1.0f, 0.0f, 0.0f);
    neighbour->processRadius = 9000.0f;
    buildSets();
    game.setHero(hero, -1);
    // Marked as processing so that losing its place has a visible effect: the flag must be cleared
    // when neighbour, at x = 1, displaces this one at x = 38. Stranger at x = 100 displaces
    // nobody.
    crowd.back()->startProcessing();
    game.buildActorProcessList();
    EXPECT_EQ(game.nearCharacterCount, 30);
    EXPECT_EQ(game.processListCount, 30);
    EXPECT_FALSE(listed(stranger)) << "farther than every listed character";
    EXPECT_TRUE(listed(neighbour));
    EXPECT_FALSE(listed(crowd.back())) << "the farthest gave way";
    auto* const farthest = static_cast<CTestCharacter*>(crowd.back());
    EXPECT_FALSE((farthest->flags & kActorFlagProcessing) != 0);
}

TEST_F(GameBaseTest, RoomsAViewSeesAreSimulatedWithoutANearbyHero)
{
    // A hero that is no character stands nowhere: every room stays far from the heroes.
    CProp* const hero = add<CProp>("hero");
    CCountingProp* const stove = add<CCountingProp>("stove");
    buildSets();
    ASSERT_TRUE(game.setHero(hero, 0));
    game.buildActorProcessList();
    EXPECT_FALSE(listed(stove)) << "the default radius does not reach a far room";

    CGameView view;
    // The portal set has one room, so index 7 has to be skipped, while room 0 still gets its
    // distance set.
    view.visibleRoomCount = 2;
    view.visibleRooms[0] = 0;
    view.visibleRooms[1] = 7;  // no such room
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    game.buildActorProcessList();
    gGameViewList[0] = nullptr;
    gGameViewCount = 0;
    // A visible room counts as distance 0, which the stove's default radius does reach.
    EXPECT_FLOAT_EQ(room.simDistance, 0.0f);
    EXPECT_TRUE(listed(stove));
}

TEST_F(GameBaseTest, AFullSetAndAHeroOutsideItFitTheProcessList)
{
    CTestCharacter* const hero = add<CTestCharacter>("hero");
    // A disabled hero stays out of the active set, so the props alone can fill that set to its
    // limit while the hero still needs a place in the process list.
    hero->enable(false);
    std::vector<CCountingProp*> props;
    char name[32];
    for (int i = 0; i < CGameBase::kMaxActorsInSituation; ++i) {
        snprintf(name, sizeof name, "prop%d", i);
        CCountingProp* const prop = add<CCountingProp>(name, kActorFlagAlwaysProcess);
        prop->processPriority = i;
        props.push_back(prop);
    }
    buildSets();
    ASSERT_EQ(game.activeSetCount, CGameBase::kMaxActorsInSituation);
    ASSERT_TRUE(game.setHero(hero, 0));
    // The hero takes one place, which leaves one too few for the props. Priorities equal the loop
    // index, so the last prop has the largest and is the one dropped; being in processing already,
    // it must also be told to stop.
    props.back()->startProcessing();
    game.buildActorProcessList();
    ASSERT_EQ(game.processListCount, CGameBase::kMaxActorsInSituation);
    EXPECT_EQ(game.processList[0], hero);
    EXPECT_EQ(game.processList[1], props.front());
    EXPECT_FALSE(listed(props.back())) << "the largest priority waits";
    ASSERT_EQ(props.back()->stopReasons.size(), 1u);
    EXPECT_EQ(props.back()->stopReasons[0], eStopProcessing_OutOfRange);
}

TEST_F(GameBaseTest, HeroSlotsFillInOrder)
{
    CTestCharacter* const a = add<CTestCharacter>("a");
    CTestCharacter* const b = add<CTestCharacter>("b");
    CTestCharacter* const c = add<CTestCharacter>("c");
    CProp* const prop = add<CProp>("prop");
    struct Step {
        CActor* actor;
        int index;
        bool result;
        CActor* slot0;
        CActor* slot1;
        int count;
    };
    // The steps share one pair of slots, so each starts from the result of the one before and they
    // cannot be reordered. Removing a hero from slot 0 moves the other down: with a and b placed,
    // setting a to index 1 first shifts b to slot 0 and then puts a in slot 1.
    const Step steps[] = {
        {a, 1, true, a, nullptr, 1},     // index 1 with slot 0 empty takes slot 0
        {b, 5, false, a, nullptr, 1},    // indices above 1 are refused
        {b, -1, true, a, b, 2},
        {c, 0, false, a, b, 2},          // two heroes already
        {nullptr, 0, false, a, b, 2},    // null with two heroes removes nobody
        {a, 1, true, b, a, 2},           // a hero moved: removed first, then placed
        {nullptr, 0, false, b, a, 2},
        {b, -1, true, a, b, 2},
        {b, 0, true, b, nullptr, 1},     // a taken slot changes hands
    };
    for (const Step& step : steps) {
        EXPECT_EQ(game.setHero(step.actor, step.index), step.result) << (step.actor ? step.actor->getName() : "null");
        EXPECT_EQ(static_cast<CActor*>(gHeroList[0].GetHeroCharacter()), step.slot0);
        EXPECT_EQ(static_cast<CActor*>(gHeroList[1].GetHeroCharacter()), step.slot1);
        EXPECT_EQ(gHeroCount, step.count);
    }
    // Not a character: the slot counts and controls nothing.
    EXPECT_TRUE(game.setHero(prop, -1));
    EXPECT_EQ(gHeroList[1].GetHeroCharacter(), nullptr);
    EXPECT_EQ(gHeroCount, 2);
    EXPECT_EQ(gHeroList[1].m_slotIndex, 1);
    EXPECT_TRUE(game.isHero(b));
    EXPECT_FALSE(game.isHero(prop));
    // The slot that controls nothing has no position and no place in the table.
    buildSets();
    game.buildActorProcessList();
    EXPECT_EQ(game.nearCharacterCount, 1);
    // The count goes from 2 to 0, not to 1: the slot that was filled by the prop does not remain
    // as a hero of its own.
    delete b;
    EXPECT_EQ(gHeroCount, 0) << "a deleted hero leaves the slots";
}

TEST_F(GameBaseTest, TheRecyclerHandsBackOnlyTheExactClass)
{
    // Parking takes the actor out of the main list and into the recycler's, and fetching it
    // reverses this. A refused actor, such as solid without the transient flag, stays where it
    // was.
    CTransientProp* const parked = add<CTransientProp>("", kActorFlagTransient);
    CProp* const solid = add<CProp>("solid");
    game.addActorToTransientRecycler(solid);
    EXPECT_EQ(game.findActorByName("solid"), solid) << "only transient actors are parked";
    game.addActorToTransientRecycler(parked);
    EXPECT_EQ(game.firstRecycledActor, parked);
    EXPECT_EQ(game.lastActor, solid);
    EXPECT_EQ(game.getActorFromTransientRecycler("CProp"), nullptr);
    EXPECT_EQ(game.getActorFromTransientRecycler("CUnknown"), nullptr);
    EXPECT_EQ(game.getActorFromTransientRecycler("CTransientProp"), parked);
    EXPECT_EQ(game.firstRecycledActor, nullptr);
    EXPECT_EQ(game.lastRecycledActor, nullptr);
    // The fetched actor is appended at the end of the main list, behind solid, and the active set
    // is marked for a rebuild because it does not contain the actor yet.
    EXPECT_EQ(game.lastActor, parked);
    EXPECT_TRUE(game.activeSetDirty);
}

TEST_F(GameBaseTest, WindComesFromTheDefaultWind)
{
    // Starts away from zero, so the check proves that the call wrote a zero wind and did not leave
    // the vector alone.
    CVector wind(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(game.getWindVel(kZeroVector, &wind));
    EXPECT_EQ(wind, kZeroVector);
    CWindActor breeze;
    breeze.windVector = CVector(0.0f, 0.0f, 4.0f);
    // Equal bounds fix the strength at 2, so the result is 2 along z although windVector itself
    // has length 4.
    breeze.magMin = 2.0f;
    breeze.magMax = 2.0f;
    gWind = &breeze;
    EXPECT_TRUE(game.getWindVel(kZeroVector, &wind));
    EXPECT_FLOAT_EQ(wind.z, 2.0f);
    // breeze is a local, so the global pointer must be cleared before it is destroyed.
    gWind = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Collision notifications and attacks

TEST_F(GameBaseTest, TheQueueDeliversOncePerActorAndDropsTheEleventh)
{
    CCountingProp* const a = add<CCountingProp>("a");
    CCountingProp* const b = add<CCountingProp>("b");
    SCollisionNotify note;
    note.applyResponse = false;
    note.actor = nullptr;
    game.queueCollisionNotify(note);
    EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 0);
    // The records alternate between the actors, yet delivery gathers them by actor: a gets one
    // call with three records and b one call with two.
    CActor* const order[] = {a, b, a, b, a};
    for (CActor* actor : order) {
        note.actor = actor;
        game.queueCollisionNotify(note);
    }
    game.processCollisionNotify();
    EXPECT_EQ(a->notifyCounts, std::vector<int>{3});
    EXPECT_EQ(b->notifyCounts, std::vector<int>{2});
    EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 0);

    // The queue holds ten records and the eleventh is dropped without an error, so the delivery
    // that follows reports 10.
    for (int i = 0; i < 11; ++i) {
        note.actor = a;
        game.queueCollisionNotify(note);
    }
    EXPECT_EQ(CGameBase::collisionNotifyQueueCount, 10);
    game.processCollisionNotify();
    EXPECT_EQ(a->notifyCounts, (std::vector<int>{3, 10}));

    // A record queued during delivery comes in the same walk as a run of its own.
    for (CActor* actor : order) {
        note.actor = actor;
        game.queueCollisionNotify(note);
    }
    // The extra record is queued while a's run of three is being delivered. It does not join that
    // run but arrives as a separate call with one record, and b's two are unaffected.
    a->queueDuringDelivery = a;
    game.processCollisionNotify();
    EXPECT_EQ(a->notifyCounts, (std::vector<int>{3, 10, 3, 1}));
    EXPECT_EQ(b->notifyCounts, (std::vector<int>{2, 2}));
}

// A placeable geom of no particular shape.
class CTestGeom : public dxGeom {
public:
    CTestGeom() : dxGeom(nullptr, true) {}
    void computeAABB() override {}
};

TEST_F(GameBaseTest, TheQueuedRecordCarriesTheNotifiedSidesVelocity)
{
    CCountingProp* const a = add<CCountingProp>("a");
    dxWorld* const world = WorldCreate();
    dxBody* const body = BodyCreate(world);
    BodySetLinearVel(body, 1.0f, 2.0f, 3.0f);
    // Current and last velocity get the same value, so the check below passes whichever of the two
    // the queue reads.
    body->lastLinearVel[0] = 1.0f;
    body->lastLinearVel[1] = 2.0f;
    body->lastLinearVel[2] = 3.0f;
    CTestGeom geom;
    GeomSetBody(&geom, body);
    SCollisionNotify note;
    note.actor = a;
    note.geom = &geom;
    // Chosen to differ from the body's velocity, so that swapping the two sides would show up in
    // the checks.
    note.otherPointVelocity = CVector(9.0f, 9.0f, 9.0f);
    game.queueCollisionNotify(note);
    const SCollisionNotify& queued = CGameBase::collisionNotifyQueueList[0];
    EXPECT_EQ(queued.otherPointVelocity, CVector(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(queued.ownVelocity, CVector(1.0f, 2.0f, 3.0f));
    // Throws the record away undelivered, because it refers to a geom and an actor that belong to
    // this test. The geom is then detached before its body is destroyed, since the geom lives on
    // until the end of the scope.
    game.resetCollisionNotifyQueue();
    GeomSetBody(&geom, nullptr);
    BodyDestroy(body);
    WorldDestroy(world);
}

TEST(AttackHistoryTest, EachAttackHurtsAnActorOnce)
{
    CGameBase::resetActorAttackHistory();
    EXPECT_FALSE(CGameBase::actorDamagedByAttack(nullptr, 0)) << "a cleared ring holds {null, 0}";
    // An invented address that serves purely as a key. The history compares the pointer and must
    // not read through it.
    CActor* const victim = reinterpret_cast<CActor*>(0x1000);
    EXPECT_TRUE(CGameBase::actorDamagedByAttack(victim, 7));
    EXPECT_FALSE(CGameBase::actorDamagedByAttack(victim, 7));
    EXPECT_TRUE(CGameBase::actorDamagedByAttack(victim, 8));
    // Adds 399 distinct pairs. Together with victim and 8 that makes 400 newer than victim and 7,
    // which pushes the latter out. Victim and 8 has 399 newer pairs and is still remembered in the
    // next check; one more pair then pushes it out as well.
    for (int i = 0; i < 399; ++i) {
        CGameBase::actorDamagedByAttack(nullptr, 1000 + i);
    }
    EXPECT_FALSE(CGameBase::actorDamagedByAttack(victim, 8));
    CGameBase::actorDamagedByAttack(nullptr, 5000);
    EXPECT_TRUE(CGameBase::actorDamagedByAttack(victim, 7)) << "forgotten after 400 newer pairs";
    // The history is static, so it is cleared again for whatever test runs next.
    CGameBase::resetActorAttackHistory();
}

}  // namespace
