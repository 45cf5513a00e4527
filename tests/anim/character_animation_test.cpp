// The character driving its model and its eyes: named ranges, animation requests and what they let
// go of, the head turn, camera shakes from signals, following another character's animation, the
// look-target picker, the sight tests and the points others aim at.
#include "tests/anim/anim_fixture.h"
#include "tests/entity/test_classes.h"

#include "anim/character.h"
#include "anim/deformable_model.h"
#include "collision/collision_info.h"
#include "entity/actor_set_hooks.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/quaternion.h"
#include "game/game_base.h"
#include "render/level_set_hooks.h"
#include "tools/lib/anim/bfm_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how a character drives its model and its gaze, using small generated rigs and a simple
// wall for a level. SetUp points the collision, room and camera shake hooks at functions that work
// on gWall and gShake, so a test sets the wall first and reads the recorded ray or shake
// afterwards. make and prop hand out objects that TearDown deletes before the rigs go. The empty
// collision overrides keep collision steps from moving a character. Animations are named by index,
// starting at 1 for the first record given to a rig.
class CLookingCharacter : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CLookingCharacter::registryEntry("CLookingCharacter", nullptr, nullptr, 1, &CCharacter::registryEntry,
                                                  sizeof(CLookingCharacter));

TEST_ACTOR_CLASS(CPropActor, CActor);

// Can be controlled, whereas CPropActor keeps the inherited answer and serves as the refused case.
class CCartActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool isControllable() override { return true; }
    static CEntityClassType registryEntry;
};
CEntityClassType CCartActor::registryEntry("CCartActor", nullptr, nullptr, 1, &CActor::registryEntry, sizeof(CCartActor));

constexpr float kDeg = 3.14159265f / 180.0f;

// The level: a wall across z = wallZ (any x, y) when it is set; every ray is remembered.
struct SWallLevel {
    bool wall = false;
    float wallZ = 5.0f;
    int rays = 0;
    CVector lastStart;
    CVector lastEnd;
    int lastPurpose = -1;
};
SWallLevel gWall;

// Answers the collision query from gWall and keeps the ray for the test to read. A hit means the
// two ends lie on different sides of the wall: with the wall at 5, a ray from 0 to 9.4 gives -5
// and 4.4 and is blocked, one to 4.9 gives -5 and -0.1 and is clear. A ray from the near side that
// ends exactly on the wall counts as a hit.
bool wallLevel(CCollisionInfo& query)
{
    ++gWall.rays;
    gWall.lastStart = query.ray.start;
    gWall.lastEnd = query.ray.end;
    gWall.lastPurpose = query.purpose;
    if (!gWall.wall) {
        return false;
    }
    const float a = query.ray.start.z - gWall.wallZ;
    const float b = query.ray.end.z - gWall.wallZ;
    return (a < 0.0f) != (b < 0.0f);
}

// A room sees itself and no other; a negative room, even paired with itself, sees nothing.
bool sameRoomOnly(int a, int b)
{
    return a >= 0 && a == b;
}

// A character rig: "root", "neck" 5.5 up and "head" at the neck, so the eye and the head frame meet
// at 5.5 feet. Ranges and animations as the test needs them.
struct SRig {
    // Writes a skeleton and a model to bytes and reads both back. ok turns false at the first step
    // that fails, and the && chain then skips the rest, so a model is never bound to a skeleton
    // that did not load. The model refers to its skeleton as the rig's name plus .skl.
    SRig(const std::vector<std::string>& ranges, const std::vector<SAnimationRecordDesc>& records, const char* name)
    {
        const std::vector<SRigBoneDesc> bones = {{"root", -1, {0, 0, 0}}, {"neck", 0, {0, 5.5f, 0}}, {"head", 1, {0, 0, 0}}};
        SSkeletonDesc desc = rigSkeleton(bones);
        desc.ranges = ranges;
        for (const SAnimationRecordDesc& record : records) {
            // Added after the record that rigSkeleton already supplies, so the first one given
            // here has index 1: in the cook's rig idle is 1, hop 2, hug 3, bow 4 and wave 5.
            desc.animations.push_back(record);
        }
        desc.headBone = 2;
        const std::string skl = buildSkeletonFile(desc);
        CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
        DynamicString error;
        ok = skeleton.loadStreamBinary(sin, name, error);
        const std::string bfm = buildBfmFile(rigModel(bones, std::string(name) + ".skl"));
        CInStreamMemory in(bfm.data(), static_cast<int>(bfm.size()));
        ok = ok && model.loadHeader(in, name, error) && model.setSkeletonPtr(&skeleton, error);
    }
    ~SRig() { model.freeMemory(); }

    // Declared before the model, which is given a pointer to it, so it is destroyed after the
    // model.
    CSkeleton skeleton;
    CDeformableModel model;
    bool ok = false;
};

SAnimationRecordDesc record(const char* name, int frames, std::vector<SAnimRangeDesc> ranges = {})
{
    SAnimationRecordDesc r;
    r.name = name;
    r.frameCount = frames;
    r.flags = kAnimFlagOnDemand;
    r.ranges = std::move(ranges);
    return r;
}

SAnimRangeDesc range(int named, float first, float last)
{
    SAnimRangeDesc r;
    r.namedRange = named;
    r.firstFrame = first;
    r.lastFrame = last;
    r.userData = userDataList();
    return r;
}

// The starting values differ from the ones a shake should bring, -1 against a ramp up of 0 for
// instance, so a field left unwritten shows.
struct SShake {
    int count = 0;
    float strength = -1.0f;
    float duration = 0.0f;
    float rampUp = -1.0f;
    float rampDown = 0.0f;
};
SShake gShake;

void recordShake(float strength, float duration, float rampUp, float rampDown)
{
    ++gShake.count;
    // The whole record is replaced, so the raised count is carried over by hand.
    gShake = SShake{gShake.count, strength, duration, rampUp, rampDown};
}

class CharacterAnimationTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CCharacterBase::initClass(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CLookingCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CPropActor::initClass(gActorClassRegistry);
        // Kept before they are overwritten, since the hooks are global and TearDown must put them
        // back for later tests.
        savedSetHooks = gActorSetHooks;
        savedLevelHooks = gLevelSetHooks;
        gActorSetHooks.collisionDetection = wallLevel;
        gLevelSetHooks.canPossiblySeeRoomFromOtherRoom = sameRoomOnly;
        // Globals outlive a test, so a wall or a shake left by the previous one is wiped here.
        gWall = SWallLevel();
        gShake = SShake();
        CCharacter::sShakeEveryView = recordShake;
        game.characterSetCount = 0;
        // Ranges 0 "standAni", 1 "jumpAni", 2 "noCollision"; the cook's rig lacks "noGravity".
        cookRig = std::make_unique<SRig>(
            std::vector<std::string>{"standAni", "jumpAni", "noCollision"},
            std::vector<SAnimationRecordDesc>{record("idle", 10, {range(0, 0, 9)}),
                                              record("hop", 10, {range(1, 2, 5), range(2, 0, 9)}),
                                              record("hug", 20), record("bow", 10), record("wave", 8)},
            "cookRig");
        hostRig = std::make_unique<SRig>(std::vector<std::string>{},
                                         std::vector<SAnimationRecordDesc>{record("hug", 20), record("bow", 12)},
                                         "hostRig");
        ASSERT_TRUE(cookRig->ok);
        ASSERT_TRUE(hostRig->ok);
    }

    void TearDown() override
    {
        // A character may still point at a rig's model, so characters go before the rigs, and both
        // before the class registry is cleared. The base fixture, started first, ends last.
        for (CCharacter* character : made) {
            delete character;
        }
        for (CActor* actor : props) {
            delete actor;
        }
        CCharacter::sShakeEveryView = nullptr;
        gActorSetHooks = savedSetHooks;
        gLevelSetHooks = savedLevelHooks;
        cookRig.reset();
        hostRig.reset();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        AnimTest::TearDown();
    }

    // Makes an enabled character in room 0, owned by made. Without a rig it has no model and no
    // head bone, which is what the headless tests rely on. With one, the model is set before
    // findAniRanges, which looks the range names up in the model's skeleton.
    CLookingCharacter* make(const char* name, const CVector& at = CVector(0, 0, 0), SRig* rig = nullptr)
    {
        CLookingCharacter* const character = new CLookingCharacter;
        made.push_back(character);
        strcpy(character->name, name);
        character->setPosEulerAngles(&at, nullptr);
        character->createStatus = kCreateStatusEnabled;
        character->roomCount = 1;
        character->rooms[0] = 0;
        if (rig != nullptr) {
            character->modelInstance.setModelName(name);
            character->modelInstance.setModelPtr(&rig->model);
            character->lookAtHeadBone = rig->skeleton.getHeadBone();
            character->findAniRanges();
        }
        return character;
    }

    // Characters in the game's list, in order; the rest of the list is empty.
    void list(std::vector<CCharacter*> characters)
    {
        game.characterSetCount = static_cast<int>(characters.size());
        for (size_t i = 0; i < characters.size(); ++i) {
            game.characterSet[i] = characters[i];
        }
        game.characterSet[characters.size()] = nullptr;
    }

    // The box is given relative to the actor: one from -1 to 1 on an actor at z 10 begins at 9.
    CPropActor* prop(const CVector& at, const CBoundingBox3D& box)
    {
        CPropActor* const actor = new CPropActor;
        props.push_back(actor);
        actor->setPosEulerAngles(&at, nullptr);
        actor->setBoundingBox(box);
        actor->createStatus = kCreateStatusEnabled;
        actor->roomCount = 1;
        actor->rooms[0] = 0;
        return actor;
    }

    static void forget(CCharacter* character) { character->modelInstance.setModelPtr(nullptr); }

    SActorSetHooks savedSetHooks;
    SLevelSetHooks savedLevelHooks;
    CGameBase game;
    std::unique_ptr<SRig> cookRig;
    std::unique_ptr<SRig> hostRig;
    std::vector<CCharacter*> made;
    std::vector<CActor*> props;
};

// ---------------------------------------------------------------------------------------------
// Ranges and requests

TEST_F(CharacterAnimationTest, RangesAreFoundByNameAndTestChannelZerosFrame)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // aniRange has a fixed slot for a range name: slot 0 is standAni, 4 jumpAni and 6 noCollision.
    // The value is the index in this skeleton's own list, or -1 when it has no such range.
    EXPECT_EQ(cook->aniRange[0], 0);
    EXPECT_EQ(cook->aniRange[4], 1);
    EXPECT_EQ(cook->aniRange[6], 2);
    EXPECT_EQ(cook->aniRange[5], -1) << "a range the skeleton lacks";
    EXPECT_EQ(cook->aniRange[16], -1);

    // hop at frame 3 lies inside both jumpAni, 2 to 5, and noCollision, 0 to 9; at frame 6 just
    // the second still holds.
    cook->setAnimation(2, 3.0f, 0.0f, 0);
    EXPECT_TRUE(cook->isJumping());
    EXPECT_TRUE(cook->isCollisionDisabled());
    EXPECT_TRUE(cook->shouldAddGravity()) << "without a noGravity range gravity always applies";
    cook->setAnimation(2, 6.0f, 0.0f, 0);
    EXPECT_FALSE(cook->isJumping());
    cook->setAnimation(1, 0.0f, 0.0f, 0);
    EXPECT_FALSE(cook->isCollisionDisabled());
    EXPECT_FALSE(cook->isDodging());
    forget(cook);
}

TEST_F(CharacterAnimationTest, ChangingTheAnimationLetsGoOfItsEffectsAndSoundsAndNegativeIndicesPlayNone)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // Adds one effect and one sound, so a count of 0 or 1 tells whether they were dropped.
    const auto track = [cook] {
        sTrackedAnimationEffect effect{};
        cook->trackedAnimationEffects.add(effect);
        cook->trackedSounds.add(sTrackedSound());
    };
    cook->setAnimation(3, 0.0f, 0.0f, 0);
    track();
    cook->setAnimation(3, 2.0f, 0.0f, 0);
    EXPECT_EQ(cook->trackedAnimationEffects.n(), 1) << "the same animation keeps them";
    EXPECT_EQ(cook->trackedSounds.n(), 1);
    EXPECT_EQ(cook->modelInstance.getChannel(0).frame, 2.0f);

    CAnimInfo request;
    // A negative index sets channel 0 to animation 0, while currentAnimation keeps the -5 as
    // asked.
    request.animation = -5;
    request.tweenTime = 0.0f;
    cook->setAnimation(request);
    EXPECT_EQ(cook->trackedAnimationEffects.n(), 0);
    EXPECT_EQ(cook->trackedSounds.n(), 0);
    EXPECT_EQ(cook->currentAnimation, -5);
    EXPECT_EQ(cook->modelInstance.getChannel(0).animation, 0);
    track();
    request.animation = -5;
    // The repeat is judged against currentAnimation: channel 0 holds 0, so a comparison with the
    // channel would see a change and drop the tracked effect.
    cook->setAnimation(request);
    EXPECT_EQ(cook->trackedAnimationEffects.n(), 1);
    forget(cook);
}

TEST_F(CharacterAnimationTest, ADefaultTweenTakesTheEntryTweenWhenOneIsSet)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // The rate is one over the tween time, so 0.5 seconds gives 2 and the record's 0.25 gives 4.
    // An entry time below 0 means none is set, while 0 is a real value and skips the tween.
    struct {
        float entry;
        bool tweens;
        float rate;
    } cases[] = {
        {0.5f, true, 2.0f},
        {-1.0f, true, 4.0f},  // the record's own tween-in time, 0.25
        {0.0f, false, 0.0f},  // the animation starts at once
    };
    for (const auto& c : cases) {
        cook->setAnimation(1, 0.0f, 0.0f, 0);
        cook->entryTweenTime = c.entry;
        cook->setAnimation(3, 0.0f, -1.0f, 0);
        const CBlendChannel& channel = cook->modelInstance.getChannel(0);
        EXPECT_FLOAT_EQ(channel.tweenWeight, c.tweens ? 1.0f : 0.0f) << c.entry;
        if (c.tweens) {
            EXPECT_FLOAT_EQ(channel.tweenRate, c.rate) << c.entry;
        }
    }
    forget(cook);
}

TEST_F(CharacterAnimationTest, ScriptAnimationsStartOnlyWhatChannelZeroIsNotPlaying)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    cook->setAnimation(3, 4.0f, 0.0f, 0);
    cook->setScriptAnimation(3, 7);
    EXPECT_EQ(cook->scriptAnimation, 3);
    EXPECT_EQ(cook->scriptAnimationArg, 7);
    EXPECT_EQ(cook->modelInstance.getChannel(0).frame, 4.0f) << "already playing: not restarted";
    cook->setScriptAnimation(4, 0);
    EXPECT_EQ(cook->modelInstance.getChannel(0).animation, 4);
    EXPECT_EQ(cook->modelInstance.getChannel(0).frame, 0.0f);
    // -1 withdraws the request; the animation already running plays on.
    cook->setScriptAnimation(-1, 0);
    EXPECT_EQ(cook->modelInstance.getChannel(0).animation, 4);
    EXPECT_EQ(cook->scriptAnimation, -1);
    forget(cook);
}

TEST_F(CharacterAnimationTest, ClearingThePendingActionKeepsChannelZero)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // A second channel beside channel 0: clearing the action sets this one to animation 0 and
    // leaves the other at 3.
    const int upper = cook->modelInstance.addChannel(1.0f, 1, "upper", kChannelNormal);
    cook->setAnimation(3, 2.0f, 0.0f, 0);
    cook->modelInstance.setAnimation(4, 1.0f, 0.0f, upper);
    cook->clearPendingAction();
    EXPECT_EQ(cook->modelInstance.getChannel(0).animation, 3);
    EXPECT_EQ(cook->modelInstance.getChannel(upper).animation, 0);
    forget(cook);
}

// A character whose definition asks for a cloth fidelity.
class CClothedCharacter : public CLookingCharacter {
public:
    int getClothFidelity() override { return fidelity; }
    int fidelity = 0;
};

TEST_F(CharacterAnimationTest, ClothFidelityZeroDoesNothingAndAnUnknownOneStops)
{
    // There is no rig and no cloth, so just the choice by fidelity is exercised: 0 to 3 are
    // accepted, while 4 and -1, either side of that range, end the program.
    CClothedCharacter cook;
    cook.createStatus = kCreateStatusEnabled;
    for (int fidelity : {0, 1, 2, 3}) {
        cook.fidelity = fidelity;
        cook.onCinematApplied(true);  // without a cloth nothing steps
    }
    cook.fidelity = 4;
    // A death test runs its statement in a child process, so cook lives on for the next check.
    EXPECT_DEATH(cook.onCinematApplied(true), "CCharacter::processClothSim - Don't know how to handle cloth sim");
    cook.fidelity = -1;
    EXPECT_DEATH(cook.processClothSim(0.1f), "CCharacter::processClothSim - Don't know how to handle cloth sim");
}

// ---------------------------------------------------------------------------------------------
// Head turn and signals

TEST_F(CharacterAnimationTest, TheHeadTurnsByTheWeightAndLeansPastThirtyDegrees)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // The axes are bits: 1 heading, 2 pitch, 4 lean. The weight scales the turn, 20 degrees at 0.5
    // giving 10, and the lean takes the heading's sign, 3 degrees for a turn of 60. Axes 5 drop
    // the pitch; axes 4 alone do nothing, since the lean comes from the heading actually applied.
    struct {
        int axes;
        float heading;
        float pitch;
        float weight;
        CEulerAngles expected;
    } cases[] = {
        {7, 60 * kDeg, 10 * kDeg, 1.0f, CEulerAngles(10 * kDeg, 60 * kDeg, 3 * kDeg)},
        {7, -60 * kDeg, 0.0f, 1.0f, CEulerAngles(0.0f, -60 * kDeg, -3 * kDeg)},
        {7, 20 * kDeg, 0.0f, 0.5f, CEulerAngles(0.0f, 10 * kDeg, 0.0f)},
        {5, 60 * kDeg, 10 * kDeg, 1.0f, CEulerAngles(0.0f, 60 * kDeg, 3 * kDeg)},
        {4, 60 * kDeg, 10 * kDeg, 1.0f, CEulerAngles(0.0f, 0.0f, 0.0f)},  // no turn, no lean
        {0, 60 * kDeg, 10 * kDeg, 1.0f, CEulerAngles(0.0f, 0.0f, 0.0f)},
        {7, 60 * kDeg, 10 * kDeg, 0.0f, CEulerAngles(0.0f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        // Starts each case from an unturned head, so the angles read back are the turn of this
        // call alone.
        cook->modelInstance.setBoneOrientInParentBoneSpace(2, CQuat(1, 0, 0, 0));
        cook->lookAtAxes = c.axes;
        cook->lookAtHeading = c.heading;
        cook->lookAtPitch = c.pitch;
        cook->lookAtWeight = c.weight;
        cook->applyLookAt();
        const CEulerAngles got = quat2euler_L2P(cook->modelInstance.getBoneOrientInParentBoneSpace(2));
        EXPECT_NEAR(got.heading, c.expected.heading, 1e-4f) << c.axes << " " << c.weight;
        EXPECT_NEAR(got.pitch, c.expected.pitch, 1e-4f) << c.axes << " " << c.weight;
        EXPECT_NEAR(got.bank, c.expected.bank, 1e-4f) << c.axes << " " << c.weight;
    }
    forget(cook);
}

TEST_F(CharacterAnimationTest, TurningAHeadlessCharacterStops)
{
    CLookingCharacter* const cook = make("headless");
    cook->lookAtWeight = 0.5f;
    // The missing head bone matters once there is a weight: 0.5 ends the program, while 0 returns
    // normally.
    EXPECT_DEATH(cook->applyLookAt(), "CCharacter::applyLookAt - never set lookAtHeadBone for actor headless");
    cook->lookAtWeight = 0.0f;
    cook->applyLookAt();
}

TEST_F(CharacterAnimationTest, SignalNineOhThreeShakesEveryViewByItsClampedStrength)
{
    CLookingCharacter* const cook = make("cook");
    // Writes the user data that the event loads: a leading 1, the number of entries, then for an
    // entry the key's hash, a 2 and the bits of the float, low byte first. A null key gives a list
    // without entries.
    const auto strengthList = [](const char* key, float value) {
        std::string bytes;
        const auto put32 = [&bytes](u32 v) {
            for (int i = 0; i < 4; ++i) {
                bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
            }
        };
        u32 bits = 0;
        memcpy(&bits, &value, sizeof bits);
        put32(1);
        put32(key != nullptr ? 1 : 0);
        if (key != nullptr) {
            put32(computeStringHashIgnoreCase(key, 0));
            put32(2);
            put32(bits);
        }
        return bytes;
    };
    // Strength defaults to 0.1 without the key and is capped at 1, so 2.0 shakes at 1.0. Data 902
    // or an event of kind 3 brings no shake, so both the kind and the number must match.
    struct {
        const char* key;
        float value;
        int kind;
        int data;
        int shakes;
        float strength;
    } cases[] = {
        {"strength", 0.5f, 0, 903, 1, 0.5f}, {nullptr, 0.0f, 0, 903, 1, 0.1f}, {"strength", 2.0f, 0, 903, 1, 1.0f},
        {"strength", 0.5f, 0, 902, 0, 0.0f}, {"strength", 0.5f, 3, 903, 0, 0.0f},
    };
    for (const auto& c : cases) {
        gShake = SShake();
        SAnimationEvent event;
        event.kind = static_cast<s16>(c.kind);
        event.dataIndex = c.data;
        event.data = nullptr;
        const std::string bytes = strengthList(c.key, c.value);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(event.userData.loadBinary(in));
        cook->processAnimationSignal(&event);
        EXPECT_EQ(gShake.count, c.shakes) << c.data << " " << c.kind;
        if (c.shakes > 0) {
            EXPECT_FLOAT_EQ(gShake.strength, c.strength);
            EXPECT_FLOAT_EQ(gShake.duration, 1.0f);
            EXPECT_FLOAT_EQ(gShake.rampUp, 0.0f);
            EXPECT_FLOAT_EQ(gShake.rampDown, 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Following another character

TEST_F(CharacterAnimationTest, SyncRefusalsSayWhyAndOnlyTheLaterOnesLeaveCollisionOff)
{
    CLookingCharacter* const guest = make("guest", CVector(0, 0, 0), cookRig.get());
    CLookingCharacter* const host = make("host", CVector(3, 0, 0), hostRig.get());
    // The checks run in this order: the guest must have the animation, then the host, then the
    // frame counts must agree. dance is in neither rig, yet the guest is the one reported; wave is
    // the cook's alone, and bow has 10 frames against 12.
    struct {
        const char* animation;
        const char* error;
    } cases[] = {
        {"dance", "'guest' doesn't have animation dance"},
        {"wave", "host doesn't have animation wave"},
        {"bow", "Frame count mismatch (10 vs 12)"},
    };
    guest->processPriority = 40;
    for (const auto& c : cases) {
        guest->characterCollisionDisabled = false;
        DynamicString error;
        EXPECT_FALSE(guest->startSyncingAnimation(host, c.animation, error));
        EXPECT_STREQ(static_cast<const char*>(error), c.error);
        // These refusals come after the collision flag is set, so the caller finds it on although
        // no link was made; host and priority stay untouched.
        EXPECT_TRUE(guest->characterCollisionDisabled) << c.animation;
        EXPECT_EQ(guest->getSyncHost(), nullptr);
        EXPECT_EQ(guest->processPriority, 40);
    }

    DynamicString error;
    ASSERT_TRUE(guest->startSyncingAnimation(host, "hug", error)) << static_cast<const char*>(error);
    CLookingCharacter* const other = make("other", CVector(6, 0, 0), hostRig.get());
    guest->characterCollisionDisabled = false;
    EXPECT_FALSE(guest->startSyncingAnimation(other, "hug", error));
    EXPECT_STREQ(static_cast<const char*>(error), "Already involved in sync animation");
    EXPECT_FALSE(guest->characterCollisionDisabled) << "refused before collision is touched";
    EXPECT_FALSE(guest->startSyncingAnimation(nullptr, "hug", error));
    for (CCharacter* character : {guest, host, other}) {
        forget(character);
    }
}

TEST_F(CharacterAnimationTest, AGuestPlaysTheHostsAnimationRightAfterItAndIsLevelledWhenItStops)
{
    CLookingCharacter* const guest = make("guest", CVector(0, 0, 0), cookRig.get());
    CLookingCharacter* const host = make("host", CVector(3, 0, 0), hostRig.get());
    guest->processPriority = 40;
    host->processPriority = 70;
    guest->scriptAnimation = 4;
    DynamicString error;
    ASSERT_TRUE(guest->startSyncingAnimation(host, "hug", error)) << static_cast<const char*>(error);
    EXPECT_EQ(guest->getSyncHost(), host);
    EXPECT_EQ(host->getSyncGuest(), guest);
    // One more than the host's 70, in place of the guest's own 40, which comes back when the link
    // ends.
    EXPECT_EQ(guest->processPriority, 71);
    // hug is matched by name, since its index differs: 3 in the cook's rig, 1 in the host's.
    EXPECT_EQ(guest->modelInstance.getChannel(0).animation, 3);
    EXPECT_EQ(guest->scriptAnimation, -1);

    // Linking again to the same host is allowed and still restores the guest's own priority.
    guest->scriptAnimation = 4;
    ASSERT_TRUE(guest->startSyncingAnimation(host, "hug", error));
    EXPECT_EQ(guest->scriptAnimation, 4) << "already playing it: nothing restarted";
    EXPECT_EQ(guest->processPriority, 71);

    const CEulerAngles tilted(0.2f, 1.0f, -0.3f);
    guest->setPosEulerAngles(nullptr, &tilted);
    // Stopping clears pitch and bank but keeps the heading and the position, so a guest left
    // tilted stands upright where it is.
    guest->stopSyncingAnimation();
    EXPECT_EQ(guest->getSyncHost(), nullptr);
    EXPECT_EQ(host->getSyncGuest(), nullptr);
    EXPECT_EQ(guest->processPriority, 40);
    EXPECT_FLOAT_EQ(guest->orient.pitch, 0.0f);
    EXPECT_FLOAT_EQ(guest->orient.heading, 1.0f);
    EXPECT_FLOAT_EQ(guest->orient.bank, 0.0f);
    EXPECT_FLOAT_EQ(guest->pos.x, 0.0f);

    // Without a link there is nothing to undo.
    guest->processPriority = 55;
    guest->stopSyncingAnimation();
    EXPECT_EQ(guest->processPriority, 55);
    forget(guest);
    forget(host);
}

TEST_F(CharacterAnimationTest, AGuestThatStopsLeavesTheLinkOfTheHostsLaterGuest)
{
    CLookingCharacter* const first = make("first", CVector(0, 0, 0), cookRig.get());
    CLookingCharacter* const second = make("second", CVector(1, 0, 0), cookRig.get());
    CLookingCharacter* const host = make("host", CVector(3, 0, 0), hostRig.get());
    DynamicString error;
    ASSERT_TRUE(first->startSyncingAnimation(host, "hug", error)) << static_cast<const char*>(error);
    ASSERT_TRUE(second->startSyncingAnimation(host, "hug", error)) << static_cast<const char*>(error);
    // The host keeps one guest, the latest. A guest that stops therefore clears the host's link
    // just when that link still names it.
    EXPECT_EQ(host->getSyncGuest(), second);
    first->stopSyncingAnimation();
    EXPECT_EQ(host->getSyncGuest(), second);
    second->stopSyncingAnimation();
    EXPECT_EQ(host->getSyncGuest(), nullptr);
    forget(first);
    forget(second);
    forget(host);
}

TEST_F(CharacterAnimationTest, AGuestWhoseHostIsDestroyedStillGetsItsPriorityBack)
{
    CLookingCharacter* const guest = make("guest", CVector(0, 0, 0), cookRig.get());
    CLookingCharacter* host = make("host", CVector(3, 0, 0), hostRig.get());
    guest->processPriority = 40;
    DynamicString error;
    ASSERT_TRUE(guest->startSyncingAnimation(host, "hug", error));
    forget(host);
    // Taken out of made before the delete, or TearDown would delete it again.
    made.erase(std::find(made.begin(), made.end(), host));
    delete host;
    host = nullptr;

    // The handle reads as none once the host is gone, so giving the priority back must not depend
    // on reaching the host.
    EXPECT_EQ(guest->getSyncHost(), nullptr);
    guest->stopSyncingAnimation();
    EXPECT_EQ(guest->processPriority, 40);
    forget(guest);
}

// ---------------------------------------------------------------------------------------------
// Look targets

TEST_F(CharacterAnimationTest, ThePickerTakesTheBestScoreInRangeAndConeAndALaterTie)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    CLookingCharacter* const left = make("left", CVector(-3, 0, 10));
    CLookingCharacter* const right = make("right", CVector(3, 0, 10));
    // left and right mirror each other at the same distance and angle, so their scores tie, and
    // the one later in the list wins: right in the first order, left in the second. cook is in the
    // list too and passes over itself.
    for (const auto& order : {std::vector<CCharacter*>{cook, left, right}, std::vector<CCharacter*>{right, cook, left}}) {
        list(order);
        cook->lookAtActor = nullptr;
        // A timer at 0 makes this call pick afresh; the pick then sets it to at least 1 and less
        // than 2.
        cook->lookAtRepickTimer = 0.0f;
        cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
        EXPECT_EQ(cook->lookAtActor.ptr(), order.back());
        EXPECT_GE(cook->lookAtRepickTimer, 1.0f);
        EXPECT_LT(cook->lookAtRepickTimer, 2.0f);
    }
    // The current target's 10% bonus outweighs a slightly nearer newcomer.
    CLookingCharacter* const near = make("near", CVector(0, 0, 9.5f));
    list({cook, left, near});
    cook->lookAtActor = left;
    cook->lookAtRepickTimer = 0.0f;
    cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
    EXPECT_EQ(cook->lookAtActor.ptr(), left);
    // A wall between them hides the others; nobody is left.
    gWall.wall = true;
    // The wall at z 5 stands between the eye and both others, so the current target is lost as
    // well.
    cook->lookAtRepickTimer = 0.0f;
    cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
    EXPECT_EQ(cook->lookAtActor.ptr(), nullptr);
    EXPECT_EQ(gWall.lastPurpose, 1);
    forget(cook);
}

TEST_F(CharacterAnimationTest, CandidatesCountUpToSeventyFeetAheadAndNeverBehindOrDead)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // 70 feet still counts and 70.01 does not. (30, 0, 10) and (0, 30, 10) are about 32 feet away,
    // well in range, but 72 degrees off to the side or upward, so the cone refuses them.
    struct {
        CVector at;
        int deadState;
        bool picked;
    } cases[] = {
        {CVector(0, 0, 70), 0, true},       {CVector(0, 0, 70.01f), 0, false}, {CVector(0, 0, -10), 0, false},
        {CVector(30, 0, 10), 0, false},     {CVector(0, 30, 10), 0, false},    {CVector(0, 0, 10), 1, false},
    };
    for (const auto& c : cases) {
        CLookingCharacter* const other = make("other", c.at);
        other->deadState = c.deadState;
        list({cook, other});
        cook->lookAtActor = nullptr;
        cook->lookAtRepickTimer = 0.0f;
        cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
        EXPECT_EQ(cook->lookAtActor.ptr() == other, c.picked) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
    forget(cook);
}

TEST_F(CharacterAnimationTest, TheWeightRisesInHalfASecondFallsInAFifthWhenOffAndAnglesFollowByFivePercent)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    // The point is level with the eye at 5.5, so the pitch stays 0 and the heading aims at
    // atan2(3, 10), about 0.29.
    const float target = atan2f(3.0f, 10.0f);
    const CVector point(3, 5.5f, 10);
    float heading = 0.0f;
    for (int i = 0; i < 5; ++i) {
        cook->findSomethingToLookAt(0.1f, &point, nullptr);
        // Each call closes 5% of the gap that remains: about 0.0146 first, then 0.0138. The weight
        // meanwhile gains 0.1 / 0.5 = 0.2 a call and reaches 1 at the fifth.
        heading += 0.05f * (target - heading);
        EXPECT_NEAR(cook->lookAtHeading, heading, 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ(cook->lookAtWeight, 1.0f);
    EXPECT_NEAR(cook->lookAtPitch, 0.0f, 1e-5f);

    // A point far to the side is looked at, clamped to 45 degrees.
    const CVector aside(10, 5.5f, 0.5f);
    cook->lookAtHeading = 0.0f;
    // The point lies about 87 degrees to the side; the aim is cut to 45, and one 5% step from 0
    // gives 2.25 degrees.
    cook->findSomethingToLookAt(0.1f, &aside, nullptr);
    EXPECT_NEAR(cook->lookAtHeading, 0.05f * 45 * kDeg, 1e-5f);

    // kLookSwitchedOff is a marker and not a point; null would mean choose a target. Switched off,
    // the weight loses 0.1 / 0.2 = 0.5 a call, so it goes from 1 to 0.5 to 0, and the third call,
    // which would pass below 0, resets the angles.
    cook->findSomethingToLookAt(0.1f, CCharacter::kLookSwitchedOff, nullptr);
    EXPECT_NEAR(cook->lookAtWeight, 0.5f, 1e-5f);
    cook->findSomethingToLookAt(0.1f, CCharacter::kLookSwitchedOff, nullptr);
    EXPECT_EQ(cook->lookAtWeight, 0.0f);
    EXPECT_NE(cook->lookAtHeading, 0.0f) << "the angles are kept until the weight would go below 0";
    cook->findSomethingToLookAt(0.1f, CCharacter::kLookSwitchedOff, nullptr);
    EXPECT_EQ(cook->lookAtWeight, 0.0f);
    EXPECT_EQ(cook->lookAtHeading, 0.0f);

    // Nothing to look at: the weight falls over half a second.
    cook->lookAtWeight = 1.0f;
    list({cook});
    cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
    EXPECT_NEAR(cook->lookAtWeight, 0.8f, 1e-5f);
    forget(cook);
}

TEST_F(CharacterAnimationTest, AForcedTargetOutsideTheConeIsDroppedForTheCallOnly)
{
    CLookingCharacter* const cook = make("cook", CVector(0, 0, 0), cookRig.get());
    CPropActor* const lamp = prop(CVector(10, 0, 0), CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 1, 1)));
    cook->lookAtTarget = lamp;
    cook->lookAtWeight = 1.0f;
    // The lamp is 90 degrees to the side. Two calls show that it is passed over now and kept for
    // later: lookAtTarget stays the lamp, lookAtActor reads none, and the weight falls by 0.2 a
    // call from 1 to 0.6.
    for (int call = 0; call < 2; ++call) {
        cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
        EXPECT_EQ(cook->lookAtActor.ptr(), nullptr) << call;
        EXPECT_EQ(cook->lookAtTarget.ptr(), lamp) << call;
    }
    EXPECT_NEAR(cook->lookAtWeight, 0.6f, 1e-5f);

    // Ahead it is looked at; once it is destroyed the handle reads as none.
    const CVector ahead(0, 0, 10);
    lamp->setPosEulerAngles(&ahead, nullptr);
    cook->findSomethingToLookAt(0.1f, nullptr, nullptr);
    EXPECT_EQ(cook->lookAtActor.ptr(), lamp);
    // Emptied first so that TearDown does not delete the lamp twice; it holds nothing else here.
    props.clear();
    delete lamp;
    EXPECT_EQ(cook->lookAtTarget.ptr(), nullptr);
    EXPECT_EQ(cook->lookAtActor.ptr(), nullptr);
    forget(cook);
}

TEST_F(CharacterAnimationTest, AHeadlessOrDeadCharacterNeverLooks)
{
    CLookingCharacter* const headless = make("headless");
    CLookingCharacter* const other = make("other", CVector(0, 0, 10));
    list({headless, other});
    // One step takes off 0.2, more than this 0.1, so a single call brings the weight to 0 and
    // clears the angle even though other stands straight ahead.
    headless->lookAtWeight = 0.1f;
    headless->lookAtHeading = 0.3f;
    headless->findSomethingToLookAt(0.1f, nullptr, nullptr);
    EXPECT_EQ(headless->lookAtWeight, 0.0f);
    EXPECT_EQ(headless->lookAtHeading, 0.0f);
    EXPECT_EQ(headless->lookAtActor.ptr(), nullptr);
    const CVector eye = headless->getEyeWPos();
    // With no head bone the eye falls back to 5.5 feet above the position.
    EXPECT_FLOAT_EQ(eye.y, 5.5f);
}

// Scaled, the cook is drawn twice as tall about its feet: its eyes, its voice and the neck it looks from
// are 11 feet up, where the model shows them, not 5.5.
TEST_F(CharacterAnimationTest, AScaledCharactersEyeVoiceAndLookStartWhereItIsDrawn)
{
    CLookingCharacter* const cook = make("cook", CVector(3, 0, 0), cookRig.get());
    cook->modelInstance.setModelScale(2.0f);
    cook->voiceBone = 2;
    for (const CVector& point : {cook->getEyeWPos(), cook->getVoicePosition()}) {
        EXPECT_NEAR(point.x, 3.0f, 1e-4f);
        EXPECT_NEAR(point.y, 11.0f, 1e-4f);
        EXPECT_NEAR(point.z, 0.0f, 1e-4f);
    }
    const CVector level(3, 11, 10);
    cook->findSomethingToLookAt(0.1f, &level, nullptr);
    // Aimed from 5.5 instead of 11, the first 5% step would already pitch the head by about 0.025,
    // far over the tolerance.
    EXPECT_NEAR(cook->lookAtPitch, 0.0f, 1e-4f) << "a point ahead at the eyes' height";
    EXPECT_NEAR(cook->lookAtHeading, 0.0f, 1e-4f);
    forget(cook);
}

// ---------------------------------------------------------------------------------------------
// Sight

TEST_F(CharacterAnimationTest, SightStopsShortOfThePointAndIsBlockedByTheLevel)
{
    CLookingCharacter* const cook = make("cook");
    EXPECT_TRUE(cook->canSeePoint(CVector(0, 5.5f, 10)));
    // The ray from the eye ends 0.6 short of the point at 10. By the same rule a point at 5.5
    // gives an end of 4.9, before the wall at 5.
    EXPECT_NEAR(gWall.lastEnd.z, 9.4f, 1e-5f);
    EXPECT_EQ(gWall.lastPurpose, 1);
    gWall.wall = true;
    EXPECT_FALSE(cook->canSeePoint(CVector(0, 5.5f, 10)));
    EXPECT_TRUE(cook->canSeePoint(CVector(0, 5.5f, 5.5f))) << "the ray ends before the wall";
}

TEST_F(CharacterAnimationTest, SeeingAnActorNeedsVisibleRoomsTheFieldOfViewAndAClearRay)
{
    CLookingCharacter* const cook = make("cook");
    const CBoundingBox3D box(CVector(-1, 0, -1), CVector(1, 2, 1));
    // The angle is counted from straight ahead to either side: (9, 0, 10) is 42 degrees off and
    // passes at 45, which half of that would refuse. At 0 a target dead ahead passes and one
    // slightly aside does not, while 360 takes in one behind. The last two cases fail on the room
    // and on the wall, though the field of view is all round.
    struct {
        CVector at;
        float fov;
        int room;
        bool wall;
        bool seen;
    } cases[] = {
        {CVector(0, 0, 10), 0.0f, 0, false, true},      {CVector(0.5f, 0, 10), 0.0f, 0, false, false},
        {CVector(0, 0, -10), 360.0f, 0, false, true},   {CVector(0, 0, -10), 90.0f, 0, false, false},
        {CVector(9, 0, 10), 45.0f, 0, false, true},     {CVector(0, 0, 10), 360.0f, 1, false, false},
        {CVector(0, 0, 10), 360.0f, 0, true, false},
    };
    for (const auto& c : cases) {
        CPropActor* const crate = prop(c.at, box);
        crate->rooms[0] = c.room;
        gWall.wall = c.wall;
        EXPECT_EQ(cook->canSeeActor(crate, c.fov), c.seen) << c.at.x << " " << c.at.z << " fov " << c.fov;
    }
    EXPECT_FALSE(cook->canSeeActor(nullptr, 360.0f));

    // The ray goes to the box's nearest point; a box around the eye is seen without one.
    gWall.wall = false;
    CPropActor* const crate = prop(CVector(0, 0, 10), box);
    cook->canSeeActor(crate, 360.0f);
    // Unlike in canSeePoint the ray runs right up to its goal: the box spans z 9 to 11 and y 0 to
    // 2, so from the eye at 5.5 the nearest point is on the top front edge.
    EXPECT_NEAR(gWall.lastEnd.z, 9.0f, 1e-5f);
    EXPECT_NEAR(gWall.lastEnd.y, 2.0f, 1e-5f);
    gWall.wall = true;
    CPropActor* const shed = prop(CVector(0, 0, 0), CBoundingBox3D(CVector(-3, 0, -3), CVector(3, 8, 3)));
    const int rays = gWall.rays;
    // The eye at (0, 5.5, 0) is inside the shed's box, and the unchanged count proves that no ray
    // was cast.
    EXPECT_TRUE(cook->canSeeActor(shed, 360.0f));
    EXPECT_EQ(gWall.rays, rays);
}

TEST_F(CharacterAnimationTest, AimAndFocusPointsFollowTheCharacterWhileItLives)
{
    CLookingCharacter* const cook = make("cook", CVector(1, 2, 3));
    cook->capsuleHeight = 6.0f;
    cook->refreshBoundingBox();
    CVector points[8];
    ASSERT_EQ(cook->getAimPointList(points), 1);
    // 2 feet above the character's own y of 2; the focus point below is 8 above it.
    EXPECT_FLOAT_EQ(points[0].y, 4.0f);
    EXPECT_FLOAT_EQ(cook->getFocusPoint().y, 10.0f);
    EXPECT_TRUE(cook->isAIObstacle(nullptr));
    // Set, this byte takes the character out of the obstacles rather than adding it.
    cook->aiObstacleByte = true;
    EXPECT_FALSE(cook->isAIObstacle(nullptr));
    cook->deadState = 1;
    // A dead character offers no aim point, and its focus moves to the centre height of its
    // bounds.
    EXPECT_EQ(cook->getAimPointList(points), 0);
    const CVector base = cook->getFocusPoint();
    EXPECT_FLOAT_EQ(base.y, cook->wBoundsCenter.y);
}

TEST_F(CharacterAnimationTest, OnlyControllableActorsAreTakenToControl)
{
    CLookingCharacter* const cook = make("cook");
    CPropActor* const lamp = prop(CVector(0, 0, 0), CBoundingBox3D(CVector(-1, 0, -1), CVector(1, 1, 1)));
    CCartActor* cart = new CCartActor;
    cook->setActorToControl(cart);
    EXPECT_EQ(cook->getActorToControl(), cart);
    cook->setActorToControl(lamp);
    EXPECT_EQ(cook->getActorToControl(), cart) << "an actor that cannot be controlled changes nothing";
    // The cart was never put in props, so the test deletes it itself.
    delete cart;
    EXPECT_EQ(cook->getActorToControl(), nullptr) << "a destroyed actor reads as none";
    CCartActor other;
    cook->setActorToControl(&other);
    cook->setActorToControl(nullptr);
    EXPECT_EQ(cook->getActorToControl(), nullptr);
}

}  // namespace
