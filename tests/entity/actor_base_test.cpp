// The actor base: defaults, set-up and enabling, destruction, placement and frames, attach and rest
// links, and the display hooks.
#include "tests/entity/test_classes.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeleton.h"
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "entity/entity_packets.h"
#include "entity/physics_object.h"
#include "foundation/streams/big_endian.h"
#include "game/game_base.h"
#include "platform/network/network.h"
#include "render/display_list_prims.h"
#include "sdk/os/os_host.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares component by component, so a failure names the axis that is off. The tolerance is
// absolute, and a NaN in either vector fails because its difference is never within the tolerance.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// An actor kind with a rigid body, a model with tags and a skeleton, and a set-up that may fail.
class CTestActor : public CActor {
public:
    // Builds both models and the skeleton in memory: the writer tools produce file bytes and the
    // engine's own loaders read them back. A load failure is reported with ADD_FAILURE because the
    // ASSERT macros return from the function and so cannot be used in a constructor. Construction
    // then carries on with whatever was loaded.
    CTestActor()
    {
        tagFrames[0].identity();
        tagFrames[0].setTranslation(CVector(0.0f, 2.0f, 0.0f));
        // The second tag is turned a quarter about y as well as moved, so a child attached to it
        // shows both parts: with the parent unturned at (5, 0, 0) the child lands at (6, 0, 0)
        // with heading pi/2.
        tagFrames[1].identity();
        tagFrames[1].setupRotY(kHalfPi);
        tagFrames[1].setTranslation(CVector(1.0f, 0.0f, 0.0f));
        // A model of two tags whose one key frame puts them at those frames.
        SModelDesc desc;
        desc.tags = {"grip", "lid"};
        for (const CXForm& frame : tagFrames) {
            // A key frame holds its rotation as a quaternion with w first, followed by the
            // translation, so the frame has to be split into those two parts.
            const CQuat q = xform2quat(frame);
            const CVector t = frame.getTranslation();
            desc.keyFrames.push_back({{q.w, q.x, q.y, q.z}, {t.x, t.y, t.z}});
        }
        // The bytes stay in a named local because the stream is handed a bare pointer and length;
        // the buffer must outlive the load.
        const std::string bytes = buildModelHeader(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        if (!model.loadHeader(in, error)) {
            ADD_FAILURE() << static_cast<const char*>(error);
        }
        modelInstance.setModelPtr(&model);
        SSkeletonDesc bones;
        bones.bones = {{"spine"}, {"hand", 0}};
        const std::string skb = buildSkeletonFile(bones);
        CInStreamMemory skbIn(skb.data(), static_cast<int>(skb.size()));
        if (!skeleton.loadStreamBinary(skbIn, "body", error)) {
            ADD_FAILURE() << static_cast<const char*>(error);
        }
        // The hand rests 3 up +z from the spine, and the home pose leaves it there.
        SBfmDesc rig;
        rig.skeletonName = "body.skl";
        rig.lodCount = 0;
        rig.bones.resize(2);
        rig.bones[1].offset[2] = 3.0f;
        const std::string bfm = buildBfmFile(rig);
        CInStreamMemory bfmIn(bfm.data(), static_cast<int>(bfm.size()));
        // The skeleton is joined only once the header has loaded, and either step leaves its
        // reason in the same error string.
        if (!skinnedModel.loadHeader(bfmIn, "body", error) || !skinnedModel.setSkeletonPtr(&skeleton, error)) {
            ADD_FAILURE() << static_cast<const char*>(error);
        }
        skinned.setModelPtr(&skinnedModel);
    }

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up runs first, so the failure a test asks for comes after the base part has
    // already succeeded. The text "no model" travels up through the error argument to whoever
    // started the set-up.
    bool setup(String& error, CStrList& warnings) override
    {
        if (!CActor::setup(error, warnings)) {
            return false;
        }
        if (failSetup) {
            error = "no model";
            return false;
        }
        return true;
    }
    // The result is the actor's own address under another type, not a real body. It is good for a
    // null test and must not be read through.
    dxBody* getODEBody(CVector* /*offset*/) override
    {
        return hasBody ? reinterpret_cast<dxBody*>(this) : nullptr;
    }
    CModelInstance* getModelInstancePtr() override { return withModel ? &modelInstance : nullptr; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &skinned; }
    // Fills points[0] to points[aimPoints - 1] with (0, i, 0), so the caller's array must have
    // room for that many. With the default of 0 nothing is written.
    int getAimPointList(CVector* points) override
    {
        for (int i = 0; i < aimPoints; ++i) {
            points[i] = CVector(0.0f, static_cast<float>(i), 0.0f);
        }
        return aimPoints;
    }
    void attachNotify() override { ++attachNotifies; }
    void detachNotify(CActor* /*child*/) override { ++detachNotifies; }
    // Keeps the pointer itself and not the bytes behind it, so a test can tell a copied payload
    // from a shared one by its address.
    void basicDisplayListCallback(SDisplayListCallbackInfo* /*info*/, void* data) override { callbackData = data; }

    static CEntityClassType registryEntry;

    // Switches that a test sets after construction. They are read at the time of each call, so a
    // test can change the actor's behaviour halfway through, such as giving it a body after the
    // fatal moves have been checked.
    bool failSetup = false;
    bool hasBody = false;
    bool withModel = true;
    int aimPoints = 0;
    int attachNotifies = 0;
    int detachNotifies = 0;
    void* callbackData = nullptr;
    // Each model is declared before the instance that points at it, and the skeleton before the
    // skinned model that uses it. Members are destroyed in reverse order, so no pointer outlives
    // its target; keep this order when adding fields.
    CModel model;
    CXForm tagFrames[2];
    CModelInstance modelInstance;
    CSkeleton skeleton;
    CDeformableModel skinnedModel;
    CDeformableModelInstance skinned;
};

CEntityClassType CTestActor::registryEntry("CTestActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CTestActor));

class ActorBaseTest : public EntityRegistryTest {
protected:
    // The base fixture runs first, and the test class is registered after it. Registering has to
    // come before a test makes a CTestActor that relies on what the class inherits from CActor's
    // entry.
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CTestActor::registryEntry.registerAndInherit(gActorClassRegistry);
        // Posing the actors' models takes scratch memory, as in the game.
        initScratchMemory();
    }

    // Undoes the set-up in reverse order: scratch memory goes before the base fixture is taken
    // down.
    void TearDown() override
    {
        killScratchMemory();
        EntityRegistryTest::TearDown();
    }

    // Names and places the actor and adds it to the game's list, but does not set it up. Tests
    // that depend on set-up results, such as the bsp node or the seeded histories, call
    // setupGracefully themselves.
    CTestActor* makeActor(const char* actorName, const CVector& where = CVector(0.0f, 0.0f, 0.0f))
    {
        CTestActor* const actor = new CTestActor;
        actor->setName(actorName);
        actor->warpToEulerAngles(where, kZeroEulerAngles);
        game.addActorToList(actor);
        return actor;
    }

    // Belongs to the fixture, so each test starts with a new game and an empty actor list. It is
    // constructed before SetUp and destroyed after TearDown, when scratch memory is already gone.
    CGameBase game;
};

// ---------------------------------------------------------------------------------------------
// Defaults, set-up, enabling and destruction

TEST_F(ActorBaseTest, AFreshActorHasTheDefaults)
{
    // Made directly and not through makeActor, so neither a warp nor the game's list has touched
    // the values checked here.
    CProp prop;
    EXPECT_EQ(prop.createStatus, kCreateStatusEnabled);
    EXPECT_EQ(prop.flags, 9u);
    EXPECT_EQ(prop.processPriority, 100);
    EXPECT_FLOAT_EQ(prop.processRadius, 250.0f);
    EXPECT_EQ(prop.lBoundingBox.min, CVector(-4.0f, 0.0f, -4.0f));
    EXPECT_EQ(prop.lBoundingBox.max, CVector(4.0f, 8.0f, 4.0f));
    // The default box is 8 units along each axis, so its diagonal is sqrt(3 * 64) = sqrt(192), and
    // the sphere radius is half of that, about 6.93.
    EXPECT_NEAR(prop.getBoundingSphereRadius(), std::sqrt(192.0f) / 2.0f, 1e-4f);
    expectNear(prop.getBoundsCenter(), CVector(0.0f, 4.0f, 0.0f));
    EXPECT_EQ(prop.setupState, kSetupStateNone);
    EXPECT_EQ(prop.bspNode, -1);
    EXPECT_EQ(prop.room, -1);
    EXPECT_EQ(prop.restPart, -1);
    EXPECT_TRUE(prop.restOnActorValid);
    EXPECT_TRUE(prop.dirMat == kMatrixIdentity);
    EXPECT_STREQ(prop.getName(), "");
    EXPECT_STREQ(prop.getTagNameForCarryHand(0), "unknown");
    expectNear(prop.getLookAtPoint(), CVector(0.0f, 0.25f, 0.0f));

    // A negative radius and a NaN are both ignored and the old 250 stays, while zero is accepted
    // as a real radius.
    prop.setProcessRadius(-1.0f);
    prop.setProcessRadius(NAN);
    EXPECT_FLOAT_EQ(prop.processRadius, 250.0f);
    prop.setProcessRadius(0.0f);
    EXPECT_FLOAT_EQ(prop.processRadius, 0.0f);
}

TEST_F(ActorBaseTest, AimPointsLeaveTheDebugColourSet)
{
    CTestActor* const actor = makeActor("aims");
    const CSaveARGB saved;
    CMini3D::setARGB(0xFF102030);
    // Without aim points the call returns with the current colour untouched. With two points it
    // leaves the debug colour set afterwards, so code that draws next has to set its own colour.
    actor->debugAimPoints();
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF102030u) << "no aim points, no colour";
    actor->aimPoints = 2;
    actor->debugAimPoints();
    EXPECT_EQ(CMini3D::constantColorARGB, CActorBase::kAimPointDebugColor);
}

TEST_F(ActorBaseTest, SetUpFilesTheActorOrLeavesAPlaceholderBox)
{
    CTestActor* const good = makeActor("Good");
    DynamicString error;
    CStrList warnings;
    // Success shows in three places: the state is done, the actor has a bsp node, and no warning
    // was added. The two visibility calls, one apart, pin the exact value at which the answer
    // changes.
    ASSERT_TRUE(good->setupGracefully(error, warnings));
    EXPECT_EQ(good->setupState, kSetupStateDone);
    EXPECT_GE(good->bspNode, 0);
    EXPECT_FALSE(good->wasVisible(998));
    EXPECT_TRUE(good->wasVisible(999));
    EXPECT_EQ(warnings.getCount(), 0);

    CTestActor* const bad = makeActor("Bad");
    // The failing actor takes the same path, but its default box is replaced by a cube reaching 3
    // units each way from the origin, so it still has a size after the failed set-up.
    bad->failSetup = true;
    EXPECT_FALSE(bad->setupGracefully(error, warnings));
    EXPECT_STREQ(error, "no model");
    EXPECT_EQ(bad->setupState, kSetupStateFailed);
    EXPECT_EQ(bad->lBoundingBox.min, CVector(-3.0f, -3.0f, -3.0f));
    EXPECT_EQ(bad->lBoundingBox.max, CVector(3.0f, 3.0f, 3.0f));
    // The death check runs in a child process, so this actor survives here and can still be
    // deleted below. The odd spelling belongs to the text being matched.
    EXPECT_DEATH(bad->setupUngracefully(), "Cant' setup actor Bad.  no model");

    // The flag sits on the static class entry shared by all test actors, so it is cleared straight
    // after the call and before the ASSERT, which could leave the test early. A deprecated class
    // still sets up; it adds a warning but does not fail.
    CTestActor::registryEntry.flags |= CEntityClassType::kFlagDeprecated;
    EXPECT_TRUE(good->setupGracefully(error, warnings));
    CTestActor::registryEntry.flags = 0;
    ASSERT_EQ(warnings.getCount(), 1);
    EXPECT_STREQ(warnings.get(0), "Actor class 'CTestActor' is deprecated.  Please find another solution.");
    delete good;
    delete bad;
}

TEST_F(ActorBaseTest, EnablingGoesThroughTheGameOnlyOnAChange)
{
    CTestActor* const actor = makeActor("Lamp");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(actor->setupGracefully(error, warnings));
    // Cleared by hand so that the next check sees what enable does and not what set-up did.
    // Enabling an actor that is already enabled must leave it clear.
    game.activeSetDirty = false;
    actor->enable(true);
    EXPECT_FALSE(game.activeSetDirty);

    // Processing is started first so that the check for a cleared processing flag means something.
    // Disabling also takes the actor out of the bsp tree, which shows as node -1.
    actor->startProcessing();
    actor->enable(false);
    EXPECT_TRUE(game.activeSetDirty);
    EXPECT_EQ(actor->createStatus, kCreateStatusDisabled);
    EXPECT_EQ(actor->flags & kActorFlagProcessing, 0u);
    EXPECT_EQ(actor->bspNode, -1);

    // The flag is cleared once more and the actor disabled a second time, which changes nothing.
    // The enable that follows is a real change: it marks the active set and gives the actor a bsp
    // node again.
    game.activeSetDirty = false;
    actor->enable(false);
    EXPECT_FALSE(game.activeSetDirty);
    actor->enable(true);
    EXPECT_TRUE(game.activeSetDirty);
    EXPECT_TRUE(actor->isEnabled());
    EXPECT_GE(actor->bspNode, 0);
    delete actor;
}

TEST_F(ActorBaseTest, DestructionUnlinksEverything)
{
    CTestActor* const first = makeActor("First");
    CTestActor* const middle = makeActor("Middle");
    CTestActor* const last = makeActor("Last");
    EXPECT_EQ(middle->getPrevActorInSituation(), first);
    // The active set is filled by hand so that deletion has a gap to close. Removing the entry at
    // index 1 moves the last actor from index 2 to index 1 and drops the count from 3 to 2.
    game.activeSet[0] = first;
    game.activeSet[1] = middle;
    game.activeSet[2] = last;
    game.activeSetCount = 3;

    // Three removals cover the cases of a linked list: a middle actor, whose neighbours must be
    // joined; the tail, where lastActor steps back; and the sole remaining actor, which leaves the
    // list empty.
    deleteActor(middle);
    EXPECT_EQ(first->nextInList, last);
    EXPECT_EQ(last->getPrevActorInSituation(), first);
    EXPECT_EQ(game.activeSetCount, 2);
    EXPECT_EQ(game.activeSet[1], last);
    EXPECT_EQ(game.findActorByName("Middle"), nullptr);

    deleteActor(last);
    EXPECT_EQ(game.lastActor, first);
    EXPECT_EQ(first->nextInList, nullptr);
    deleteActor(first);
    EXPECT_EQ(game.firstActor, nullptr);
    EXPECT_EQ(game.activeSetCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Placement

TEST_F(ActorBaseTest, OrientationMatrixBoundsAndFrames)
{
    CProp prop;
    prop.orient = CEulerAngles(0.0f, kHalfPi, 0.0f);
    // The matrix acts on column vectors. With a heading of pi/2, body +z times the rows gives (1,
    // 0, 0), so the actor's forward direction points along world +x.
    prop.computeDirMat();
    expectNear(prop.dirMat.getRow(0), CVector(0.0f, 0.0f, 1.0f));
    expectNear(prop.dirMat.getRow(1), CVector(0.0f, 1.0f, 0.0f));
    expectNear(prop.dirMat.getRow(2), CVector(-1.0f, 0.0f, 0.0f));
    expectNear(prop.talvo_b2i(CVector(0.0f, 0.0f, 1.0f)), CVector(1.0f, 0.0f, 0.0f));

    // b2w turns and then adds the position: (0, 0, 1) becomes (1, 0, 0) and then (11, 0, 0), and
    // w2b undoes both. w2i takes off the position without turning, so (11, 1, 0) becomes (1, 1,
    // 0).
    prop.pos = CVector(10.0f, 0.0f, 0.0f);
    expectNear(prop.talvo_b2w(CVector(0.0f, 0.0f, 1.0f)), CVector(11.0f, 0.0f, 0.0f));
    expectNear(prop.talvo_w2b(CVector(11.0f, 0.0f, 0.0f)), CVector(0.0f, 0.0f, 1.0f));
    expectNear(prop.talvo_w2i(CVector(11.0f, 1.0f, 0.0f)), CVector(1.0f, 1.0f, 0.0f));
    // A NaN input gives the zero vector, not the actor's position at (10, 0, 0).
    EXPECT_EQ(prop.talvo_b2w(CVector(NAN, 0.0f, 0.0f)), kZeroVector);

    // Building the matrix also writes the heading back in wrapped form: 4.0 is more than pi, so it
    // becomes 4 - 2 pi, about -2.283.
    prop.orient = CEulerAngles(0.0f, 4.0f, 0.0f);
    prop.computeDirMat();
    EXPECT_NEAR(prop.orient.heading, 4.0f - kTwoPi, 1e-5f);

    // A box with no height is opened to 0.01 around its plane, from -0.005 to 0.005, so it does
    // not stay flat.
    prop.setBoundingBox(CBoundingBox3D(CVector(-1.0f, 0.0f, -1.0f), CVector(1.0f, 0.0f, 1.0f)));
    EXPECT_FLOAT_EQ(prop.lBoundingBox.min.y, -0.005f);
    EXPECT_FLOAT_EQ(prop.lBoundingBox.max.y, 0.005f);
}

TEST_F(ActorBaseTest, InvalidPositionsAreFatalWithoutABodyAndParkedWithOne)
{
    CTestActor* const actor = makeActor("Crate", CVector(3.0f, 5.0f, 4.0f));
    const CVector far(0.0f, 40000.0f, 0.0f);
    // Both fatal moves run in child processes, so the actor is still at (3, 5, 4) afterwards. The
    // parking check below depends on that.
    EXPECT_DEATH(actor->setPos(&far, nullptr), "Actor Crate tried to move to invalid position 0,40000,0");
    const CVector notANumber(NAN, 0.0f, 0.0f);
    EXPECT_DEATH(actor->setPos(&notANumber, nullptr), "invalid position");

    actor->hasBody = true;
    // The parked height is drawn at random, so the seed is fixed to make it repeatable. An actor
    // with a body keeps its old x and z, here 3 and 4 and not the target's zeros, and drops to a y
    // from -3000 up to but not including -2000.
    gRandomNumber = 12345;
    actor->setPos(&far, nullptr);
    EXPECT_FLOAT_EQ(actor->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(actor->pos.z, 4.0f);
    EXPECT_GE(actor->pos.y, -3000.0f);
    EXPECT_LT(actor->pos.y, -2000.0f);
    const CVector parked = actor->pos;
    gRandomNumber = 12345;
    actor->setPos(&far, nullptr);
    EXPECT_EQ(actor->pos, parked);

    // An actor already far down, here at -1500, stays exactly where it is when a bad move arrives;
    // it is not parked a second time.
    const CVector deep(0.0f, -1500.0f, 0.0f);
    actor->setPos(&deep, nullptr);
    actor->setPos(&far, nullptr);
    EXPECT_EQ(actor->pos, deep);
    delete actor;
}

TEST_F(ActorBaseTest, MovesMarkTheReplicatedProperties)
{
    CProp prop;
    const int posBit = CActorBase::CNetVar_pos::propertyIndex;
    const int orientBit = CActorBase::CNetVar_orient::propertyIndex;
    EXPECT_FALSE(prop.isPropertyDirty(posBit));
    prop.warpToEulerAngles(CVector(1.0f, 2.0f, 3.0f), kZeroEulerAngles);
    EXPECT_TRUE(prop.isPropertyDirty(posBit));
    EXPECT_FALSE(prop.isPropertyDirty(orientBit));
    // Dirty bits count from the top of the word: property 0 is bit 31, property 1 is bit 30, and
    // so on. Comparing the whole word also proves that a warp with an unchanged orientation marks
    // nothing but the position.
    EXPECT_EQ(prop.dirtyPropertyBits[0], 1u << (31 - posBit));
    // The axis has length 2, yet the turn is exactly pi/2: the length of the axis does not scale
    // the angle.
    prop.talvo_applyAxisAngle(CVector(0.0f, 2.0f, 0.0f), kHalfPi);
    EXPECT_TRUE(prop.isPropertyDirty(orientBit));
    EXPECT_NEAR(prop.orient.heading, kHalfPi, 1e-5f);
    expectNear(prop.talvo_b2i(CVector(0.0f, 0.0f, 1.0f)), CVector(1.0f, 0.0f, 0.0f));

    // A tiny axis turns nothing.
    const CMatrix before = prop.dirMat;
    prop.talvo_applyAxisAngle(CVector(0.0f, 0.0005f, 0.0f), 1.0f);
    EXPECT_TRUE(prop.dirMat == before);
}

// ---------------------------------------------------------------------------------------------
// Attach links

TEST_F(ActorBaseTest, AChildFollowsItsParentAndStaysPutWhenReleased)
{
    CTestActor* const parent = makeActor("Cart", CVector(0.0f, 0.0f, 0.0f));
    CTestActor* const child = makeActor("Pot", CVector(0.0f, 1.0f, 2.0f));
    // Attaching stores where the child sits in the parent's frame, here (0, 1, 2), and notifies
    // the child once. The child does not move at this point.
    parent->attachActor(child);
    EXPECT_EQ(child->attachParent, parent);
    EXPECT_EQ(parent->firstAttachedActor, child);
    EXPECT_EQ(child->attachNotifies, 1);

    // The quarter turn swings the stored offset (0, 1, 2) round to (2, 1, 0). Adding the parent's
    // new position (10, 0, 0) puts the child at (12, 1, 0).
    parent->warpToEulerAngles(CVector(10.0f, 0.0f, 0.0f), CEulerAngles(0.0f, kHalfPi, 0.0f));
    expectNear(child->pos, CVector(12.0f, 1.0f, 0.0f));
    EXPECT_NEAR(child->orient.heading, kHalfPi, 1e-5f);

    // A null parent means release. The old parent is notified, the child keeps its world position,
    // and the parent's next warp no longer reaches it.
    child->attachToActor(nullptr);
    EXPECT_EQ(child->attachParent, nullptr);
    EXPECT_EQ(parent->firstAttachedActor, nullptr);
    EXPECT_EQ(parent->detachNotifies, 1);
    parent->warpToEulerAngles(CVector(0.0f, 0.0f, 0.0f), kZeroEulerAngles);
    expectNear(child->pos, CVector(12.0f, 1.0f, 0.0f));
    delete parent;
    delete child;
}

TEST_F(ActorBaseTest, ADestroyedParentLeavesItsChildrenInPlace)
{
    CTestActor* const parent = makeActor("Shelf");
    CTestActor* const first = makeActor("Jar", CVector(1.0f, 0.0f, 0.0f));
    CTestActor* const second = makeActor("Tin", CVector(2.0f, 0.0f, 0.0f));
    parent->attachActor(first);
    // Repeats the same link from the child's side. It must not disturb the parent's list: the next
    // child still goes in at the front with this one directly behind it.
    first->attachToActor(parent);
    parent->attachActor(second);
    EXPECT_EQ(parent->firstAttachedActor, second);
    EXPECT_EQ(second->nextAttachedActor, first);
    // A plain delete, so the destructor itself must release the children. Each one loses its
    // parent pointer and its sibling link, since both would otherwise refer to a list that is
    // gone.
    delete parent;
    EXPECT_EQ(first->attachParent, nullptr);
    EXPECT_EQ(second->attachParent, nullptr);
    EXPECT_EQ(second->nextAttachedActor, nullptr);
    expectNear(first->pos, CVector(1.0f, 0.0f, 0.0f));
    expectNear(second->pos, CVector(2.0f, 0.0f, 0.0f));
    delete first;
    delete second;
}

TEST_F(ActorBaseTest, DetachingAnOlderChildKeepsItsSiblingsFollowing)
{
    CTestActor* const parent = makeActor("Rack");
    CTestActor* const oldest = makeActor("Ladle", CVector(1.0f, 0.0f, 0.0f));
    CTestActor* const middle = makeActor("Whisk", CVector(2.0f, 0.0f, 0.0f));
    CTestActor* const newest = makeActor("Spoon", CVector(3.0f, 0.0f, 0.0f));
    // New children go in at the front, so the list reads newest, middle, oldest. Detaching the
    // middle one has to join newest to oldest, or oldest would stop following the parent.
    for (CTestActor* child : {oldest, middle, newest}) {
        parent->attachActor(child);
    }
    middle->detachMe();
    EXPECT_EQ(parent->firstAttachedActor, newest);
    EXPECT_EQ(newest->nextAttachedActor, oldest);
    EXPECT_EQ(oldest->nextAttachedActor, nullptr);
    EXPECT_EQ(middle->attachParent, nullptr);

    // Moving the parent proves the list by its effect: both remaining children rise by 5, and the
    // detached one stays at y 0.
    parent->warpToEulerAngles(CVector(0.0f, 5.0f, 0.0f), kZeroEulerAngles);
    expectNear(oldest->pos, CVector(1.0f, 5.0f, 0.0f));
    expectNear(newest->pos, CVector(3.0f, 5.0f, 0.0f));
    expectNear(middle->pos, CVector(2.0f, 0.0f, 0.0f));

    // Now the child to remove is the tail of the list, so the one before it must end up with a
    // null link.
    oldest->detachMe();
    EXPECT_EQ(parent->firstAttachedActor, newest);
    EXPECT_EQ(newest->nextAttachedActor, nullptr);
    delete parent;
    delete oldest;
    delete middle;
    delete newest;
}

TEST_F(ActorBaseTest, AttachingInACircleIsFatal)
{
    CTestActor* const a = makeActor("A");
    CTestActor* const b = makeActor("B");
    // With a under b, putting b under a would close a loop, and a walk from child to parent would
    // then have no end. The check stops this before linking, and also covers an actor attached to
    // itself.
    a->attachToActor(b);
    EXPECT_DEATH(b->attachToActor(a), "CActorBase::attachActor - circular involving 'A' and 'B'");
    EXPECT_DEATH(a->attachActor(a), "circular involving 'A' and 'A'");
    delete a;
    delete b;
}

TEST_F(ActorBaseTest, TagsAndBones)
{
    CTestActor* const parent = makeActor("Stove", CVector(5.0f, 0.0f, 0.0f));
    CTestActor* const child = makeActor("Kettle", CVector(0.0f, 0.0f, 7.0f));

    // The tag sits 2 above the body's origin, and the actor's own position is added to it. An
    // unknown tag gives the zero vector, which a caller cannot tell from a tag that really lies at
    // the world origin.
    expectNear(parent->talvo_getTagPos("grip"), CVector(5.0f, 2.0f, 0.0f));
    EXPECT_EQ(parent->talvo_getTagPos("handle"), kZeroVector);
    CXForm bone;
    // Bone names match without regard to case. The frame is relative to the body, so the actor's x
    // of 5 does not appear in it, and an unknown bone is reported by the return value.
    ASSERT_TRUE(parent->getBoneToBodyMatrix("HAND", &bone));
    expectNear(bone.getTranslation(), CVector(0.0f, 0.0f, 3.0f));
    EXPECT_FALSE(parent->getBoneToBodyMatrix("tail", &bone));

    // A missing tag links the child without moving it.
    parent->attachActorToTag(child, "handle", false, false);
    EXPECT_EQ(child->attachParent, parent);
    EXPECT_STREQ(child->attachTagName, "handle");
    expectNear(child->pos, CVector(0.0f, 0.0f, 7.0f));

    // A found tag moves the child onto it, and the child follows the tag from then on.
    parent->attachActorToTag(child, "lid", false, false);
    expectNear(child->pos, CVector(6.0f, 0.0f, 0.0f));
    EXPECT_NEAR(child->orient.heading, kHalfPi, 1e-5f);
    parent->warpToEulerAngles(CVector(5.0f, 0.0f, 10.0f), kZeroEulerAngles);
    expectNear(child->pos, CVector(6.0f, 0.0f, 10.0f));

    // Bones, keeping the child where it is.
    parent->attachActorToTag(child, "hand", true, true);
    EXPECT_TRUE(child->attachToBone);
    expectNear(child->pos, CVector(6.0f, 0.0f, 10.0f));
    parent->warpToEulerAngles(CVector(5.0f, 1.0f, 10.0f), kZeroEulerAngles);
    expectNear(child->pos, CVector(6.0f, 1.0f, 10.0f));

    // Set-up makes a loaded attachment again from the set-up placement.
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(child->setupGracefully(error, warnings));
    EXPECT_EQ(child->attachParent, parent);
    EXPECT_STREQ(child->attachTagName, "hand");
    expectNear(child->pos, CVector(6.0f, 1.0f, 10.0f));
    delete child;
    delete parent;
}

// ---------------------------------------------------------------------------------------------
// Rest links

TEST_F(ActorBaseTest, AMovedSupportCarriesOrReleasesItsRestingActors)
{
    CTestActor* const table = makeActor("Table");
    CTestActor* const plate = makeActor("Plate", CVector(1.0f, 3.0f, 0.0f));
    CTestActor* const cup = makeActor("Cup", CVector(0.0f, 3.0f, 2.0f));
    // Resting actors are linked in at the front, like attached ones, so the cup, which came
    // second, heads the list. The part number is stored on the actor that rests.
    plate->restOnActor(table, 4);
    cup->restOnActor(table, 5);
    EXPECT_EQ(table->firstRestingActor, cup);
    EXPECT_EQ(cup->nextRestingActor, plate);

    // Resting actors are carried through the support's turn as well as its move. The plate's
    // offset (1, 3, 0) turns to (0, 3, -1) and the cup's (0, 3, 2) to (2, 3, 0); adding z 10 gives
    // the places checked.
    table->warpToEulerAngles(CVector(0.0f, 0.0f, 10.0f), CEulerAngles(0.0f, kHalfPi, 0.0f));
    expectNear(plate->pos, CVector(0.0f, 3.0f, 9.0f));
    expectNear(cup->pos, CVector(2.0f, 3.0f, 10.0f));
    EXPECT_NEAR(cup->orient.heading, kHalfPi, 1e-5f);
    // The base actor's warp ends its resting.
    EXPECT_EQ(table->firstRestingActor, nullptr);
    EXPECT_EQ(plate->restingOnActor, nullptr);
    // The part number outlives the link, so a valid restPart does not prove that the actor is
    // resting on something.
    EXPECT_EQ(plate->restPart, 4);

    plate->restOnActor(table, 1);
    // With this switch off, a moving support lets its resting actors go without carrying them: the
    // plate stays put and both ends of the link are cleared.
    table->restOnActorValid = false;
    table->warpToEulerAngles(CVector(0.0f, 0.0f, 20.0f), CEulerAngles(0.0f, kHalfPi, 0.0f));
    expectNear(plate->pos, CVector(0.0f, 3.0f, 9.0f));
    EXPECT_EQ(plate->restingOnActor, nullptr);
    EXPECT_EQ(table->firstRestingActor, nullptr);

    // Attached actors do not rest; disabling a resting support lets go of both sides.
    cup->attachToActor(plate);
    cup->restOnActor(table, 0);
    EXPECT_EQ(cup->restingOnActor, nullptr);
    cup->detachMe();
    table->restOnActorValid = true;
    // Puts the plate in the middle of a stack, resting on the table with the cup resting on it, so
    // that one call has to clear a link upwards and a link downwards.
    plate->restOnActor(table, 0);
    cup->restOnActor(plate, 0);
    plate->onEnabled(false);
    EXPECT_EQ(plate->restingOnActor, nullptr);
    EXPECT_EQ(table->firstRestingActor, nullptr);
    EXPECT_EQ(cup->restingOnActor, nullptr);
    EXPECT_EQ(plate->firstRestingActor, nullptr);
    delete cup;
    delete plate;
    delete table;
}

TEST_F(ActorBaseTest, ATiltedSupportTurningAboutAnotherAxisCarriesByItsWholeRotation)
{
    CTestActor* const tray = makeActor("Tray", CVector(2.0f, 1.0f, 0.0f));
    // Warping to its own position changes only the orientation, which tilts the tray before the
    // bowl is placed on it.
    tray->warpToEulerAngles(tray->pos, CEulerAngles(0.5f, 0.0f, 0.0f));
    CTestActor* const bowl = makeActor("Bowl", CVector(3.0f, 2.0f, 1.0f));
    bowl->warpToEulerAngles(bowl->pos, CEulerAngles(0.1f, 0.2f, 0.3f));
    // Where the bowl sits in the tray's frame, and how it is turned against it.
    const CVector local = tray->talvo_w2b(bowl->pos);
    CMatrix relative;
    // A rotation's transpose is its inverse, so this is the bowl's turn as seen from the tray. It
    // should stay the same however the tray moves.
    matrixConcatonate(&relative, transposed(tray->dirMat), bowl->dirMat);

    bowl->restOnActor(tray, 0);
    // Heading and roll change together on a tray that is already tilted, so merely adding the
    // change in heading to the bowl would give a wrong result. The null position below leaves the
    // tray where it stands.
    const CEulerAngles turned(0.5f, 1.0f, -0.7f);
    tray->setPosEulerAngles(nullptr, &turned);
    expectNear(bowl->pos, tray->talvo_b2w(local));
    CMatrix expected;
    // If the bowl moved rigidly with the tray, its new matrix is the tray's new matrix times the
    // unchanged relative turn. Comparing matrices avoids the fact that different angle triples can
    // describe the same rotation.
    matrixConcatonate(&expected, tray->dirMat, relative);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(bowl->dirMat.m[row][column], expected.m[row][column], 1e-4f) << row << column;
        }
    }
    delete bowl;
    delete tray;
}

// ---------------------------------------------------------------------------------------------
// Script calls

u32 gActorWord = 0;
int gScriptCalls = 0;

// "void touch(@CActor actor)"
void touchProxy(void* frame)
{
    // The frame's first word is the actor's 32-bit address, since this function has no result to
    // return. Copying the bytes makes no assumption about how the frame is aligned.
    memcpy(&gActorWord, frame, sizeof gActorWord);
    ++gScriptCalls;
}

// "int rank(@CActor actor)": result, actor.
void rankProxy(void* frame)
{
    // A function with a result has the result slot first and its arguments after it, so the actor
    // is word 1. Just word 0 is written back, which leaves the argument as it was.
    u32 words[2];
    memcpy(words, frame, sizeof words);
    gActorWord = words[1];
    words[0] = 42;
    memcpy(frame, words, sizeof words[0]);
    ++gScriptCalls;
}

TEST_F(ActorBaseTest, ScriptCallsPassTheActor)
{
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void touch(@CActor actor)", touchProxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "int rank(@CActor actor)", rankProxy);
    CTestActor* const actor = makeActor("Bell");
    gScriptCalls = 0;

    // A command made from its signature alone is not bound to a function, and "nop" does not bind
    // one either. Both calls must return without running the proxy.
    CEventCommand command("void <actor>_touch(@CActor actor)", 4);
    actor->callEventCommandPassingThis(command);
    command.setData("nop");
    actor->callEventCommandPassingThis(command);
    EXPECT_EQ(gScriptCalls, 0);
    // The bound text leaves out the parameter's name, yet it finds the function exported above as
    // "void touch(@CActor actor)".
    command.setData("void touch(@CActor)");
    actor->callEventCommandPassingThis(command);
    EXPECT_EQ(gScriptCalls, 1);
    EXPECT_EQ(gActorWord, toAddress32(actor));

    // A condition that is unbound or set to "false" answers 0 without calling a function. Once
    // bound, it returns what the proxy wrote into the result slot, 42.
    CEventCondition condition("int <actor>_rank(@CActor actor)", 8);
    EXPECT_EQ(actor->callEventConditionPassingThis(condition), 0);
    condition.setData("false");
    EXPECT_EQ(actor->callEventConditionPassingThis(condition), 0);
    condition.setData("int rank(@CActor)");
    // Cleared because the touch call left this same actor's address here, so the check after the
    // condition would pass even if nothing were handed over.
    gActorWord = 0;
    EXPECT_EQ(actor->callEventConditionPassingThis(condition), 42);
    EXPECT_EQ(gActorWord, toAddress32(actor));
    EXPECT_EQ(gScriptCalls, 2);
    delete actor;
}

// ---------------------------------------------------------------------------------------------
// Display hooks

TEST_F(ActorBaseTest, BasicCallbackNodesCarryTheActorAndItsData)
{
    CDisplayList list;
    CTestActor* const actor = makeActor("Clock", CVector(0.0f, 0.0f, 5.0f));
    int payload[3] = {7, 8, 9};
    // Given a size of 12 bytes and true, the list keeps its own copy: the callback receives a
    // different address holding the same bytes. The caller's array therefore need not live until
    // the list is drawn.
    CDisplayListNode* const copied = actor->addBasicCallbackToDisplayList(list, 0x1, sizeof payload, payload, true);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(list.instanceDepth, 0);
    EXPECT_EQ(copied->flags, 0x1);
    // The node's centre is the middle of the actor's bounds in the world: (0, 4, 0) in the body
    // plus the position (0, 0, 5).
    expectNear(copied->centre, CVector(0.0f, 4.0f, 5.0f));
    SDisplayListCallbackInfo info = {};
    info.node = copied;
    info.displayList = &list;
    copied->callback(&info);
    ASSERT_NE(actor->callbackData, nullptr);
    EXPECT_NE(actor->callbackData, static_cast<void*>(payload));
    EXPECT_EQ(memcmp(actor->callbackData, payload, sizeof payload), 0);

    // With false the pointer is passed through as it is, so the payload has to stay alive until
    // the callback has run.
    CDisplayListNode* const shared = actor->addBasicCallbackToDisplayList(list, 0x2, 0, payload, false);
    ASSERT_NE(shared, nullptr);
    info.node = shared;
    shared->callback(&info);
    EXPECT_EQ(actor->callbackData, static_cast<void*>(payload));

    // A node none of whose bits are worth drawing is not made.
    EXPECT_EQ(actor->addBasicCallbackToDisplayList(list, 0x10, 0, payload, true), nullptr);

    CDisplayListNode* const box = actor->addMyBoxToDisplayList(list, 0xFF00FF00u);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(list.instanceDepth, 0);
    EXPECT_EQ(box->flags, 0x942);
    expectNear(box->centre, CVector(0.0f, 4.0f, 5.0f));
    EXPECT_EQ(static_cast<const CDisplayListPrim_BoxSolid3D*>(box->userData)->colour, 0xFF00FF00u);

    // Pushes the actor's frame, so the body point (0, 0, 1) comes out at (0, 0, 6). Every push
    // needs its matching restore, which is checked by the stack index being back at 0.
    actor->instance();
    expectNear(CVector(0.0f, 0.0f, 1.0f) * CMini3D::getInstanceFrame(), CVector(0.0f, 0.0f, 6.0f));
    actor->instanceRestore();
    EXPECT_EQ(CMini3D::iptr, 0);
    delete actor;
}

// ---------------------------------------------------------------------------------------------
// Save-state record

std::string saveRecord(CActorBase& actor)
{
    COutStreamMemory out;
    actor.saveState(out);
    // The length is given explicitly because the record contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
}

// Takes the four bytes in big-endian order and copies the bits into a float. A numeric cast would
// convert the integer's value and not keep its bits.
float recordFloat(const std::string& record, int offset)
{
    const u32 bits = readBigEndian32(record.data() + offset);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

TEST_F(ActorBaseTest, AFreeActorSavesTheBigEndianRecord)
{
    CTestActor* const table = makeActor("Table");
    CTestActor* const cup = makeActor("Cup", CVector(1.5f, -2.0f, 3.25f));
    cup->warpToEulerAngles(cup->pos, CEulerAngles(0.25f, -0.5f, 0.125f));
    // Resting and then stopping leaves the part number 2 without a link, which is what makes the
    // last field interesting below.
    cup->restOnActor(table, 2);
    cup->stopRestingOnActor();
    // The record is a 4-byte status, six floats for position and angles at 4, three 32-byte names
    // at 28, 60 and 92 (attach parent, tag, support), and the rest part at 124, which makes 4 + 24
    // + 96 + 4 = 128 bytes.
    EXPECT_EQ(cup->getSaveStateSize(), 128);
    const std::string record = saveRecord(*cup);
    ASSERT_EQ(record.size(), 128u);
    EXPECT_EQ(record.substr(0, 4), std::string("\x00\x78\xA1\x23", 4));
    // These values are exact in binary, so they can be compared for equality and not merely for
    // closeness.
    const float expected[] = {1.5f, -2.0f, 3.25f, 0.25f, -0.5f, 0.125f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(recordFloat(record, 4 + 4 * i), expected[i]) << i;
    }
    for (int field : {28, 60, 92}) {
        EXPECT_EQ(record[field], '\0') << field;
    }
    // The rest part is kept after the rest ended; a never-resting actor writes -1.
    EXPECT_EQ(readBigEndian32(record.data() + 124), 2u);
    EXPECT_EQ(readBigEndian32(saveRecord(*table).data() + 124), 0xFFFFFFFFu);
    delete cup;
    delete table;
}

TEST_F(ActorBaseTest, ASavedRecordBringsBackLinksAndPose)
{
    CTestActor* const hand = makeActor("Hand", CVector(10.0f, 0.0f, 0.0f));
    CTestActor* const cup = makeActor("Cup");
    CTestActor* const table = makeActor("Table");
    CTestActor* const plate = makeActor("Plate", CVector(0.0f, 3.0f, 1.0f));
    // Gives the two records different links to restore: the cup hangs from a tag, at (10, 2, 0),
    // and the plate rests on the table as part 7.
    hand->attachActorToTag(cup, "grip", false, false);
    plate->restOnActor(table, 7);
    const CVector cupPos = cup->pos;
    const std::string cupRecord = saveRecord(*cup);
    const std::string plateRecord = saveRecord(*plate);
    EXPECT_STREQ(cupRecord.data() + 28, "Hand");
    EXPECT_STREQ(cupRecord.data() + 60, "grip");
    EXPECT_STREQ(plateRecord.data() + 92, "Table");

    // Breaks both links and moves both actors away, so whatever is right after loading must have
    // come from the records. The hand and the table stay in the game because links are stored as
    // names and looked up there.
    cup->detachMe();
    plate->stopRestingOnActor();
    cup->warpToEulerAngles(CVector(-5.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 1.0f, 0.0f));
    plate->warpToEulerAngles(CVector(-9.0f, 0.0f, 0.0f), kZeroEulerAngles);

    for (auto [actor, record] : {std::pair{cup, &cupRecord}, std::pair{plate, &plateRecord}}) {
        CInStreamMemory in(record->data(), static_cast<int>(record->size()));
        DynamicString error;
        ASSERT_TRUE(actor->loadState(in, error)) << static_cast<const char*>(error);
    }
    EXPECT_EQ(cup->attachParent, hand);
    EXPECT_STREQ(cup->attachTagName, "grip");
    // Making the link again must not shift the actor: it is back exactly where it was when saved,
    // at the tag.
    expectNear(cup->pos, cupPos);
    EXPECT_EQ(plate->restingOnActor, table);
    EXPECT_EQ(plate->restPart, 7);
    expectNear(plate->pos, CVector(0.0f, 3.0f, 1.0f));
    delete plate;
    delete table;
    delete cup;
    delete hand;
}

TEST_F(ActorBaseTest, LoadingAppliesStatusKeepsLinksAndFailsOnShortOrBadFields)
{
    CTestActor* const hand = makeActor("Hand");
    CTestActor* const other = makeActor("Other");
    CTestActor* const cup = makeActor("Cup");
    hand->attachActor(cup);
    // The record is taken while the cup hangs from the hand, and the cup is then moved to another
    // parent. So the record names one parent while the actor has a different one.
    std::string record = saveRecord(*cup);
    other->attachActor(cup);

    // Status 0 disables; a named parent does not replace the current one.
    writeBigEndian32(record.data(), 0);
    {
        CInStreamMemory in(record.data(), 128);
        DynamicString error;
        EXPECT_TRUE(cup->loadState(in, error));
        EXPECT_FALSE(cup->isEnabled());
        EXPECT_EQ(cup->attachParent, other);
    }

    // A record cut after 100 bytes has placed and attached the actor when it fails.
    cup->detachMe();
    cup->warpToEulerAngles(CVector(4.0f, 4.0f, 4.0f), kZeroEulerAngles);
    {
        // The cut falls 8 bytes into the 32-byte support name that starts at 92, after the parent
        // and tag have been read in full. A false result therefore does not mean the actor is
        // unchanged.
        CInStreamMemory in(record.data(), 100);
        DynamicString error;
        EXPECT_FALSE(cup->loadState(in, error));
        EXPECT_STREQ(error, "CActorBase::loadState - error reading restingOnActorName");
        EXPECT_EQ(cup->attachParent, hand);
    }

    // A name field without a terminator fails before that name is looked up.
    struct {
        int field;
        const char* message;
    } const unterminated[] = {
        {28, "CActorBase::loadState - error reading attachParentName"},
        {60, "CActorBase::loadState - error reading attachedToTagName"},
        {92, "CActorBase::loadState - error reading restingOnActorName"},
    };
    for (const auto& c : unterminated) {
        cup->detachMe();
        std::string bad = record;
        // Fills the whole field, so there is no zero byte anywhere within its 32 bytes.
        memset(bad.data() + c.field, 'x', 32);
        CInStreamMemory in(bad.data(), 128);
        DynamicString error;
        EXPECT_FALSE(cup->loadState(in, error));
        EXPECT_STREQ(error, c.message);
        // The parent is linked after both its name and its tag have been read. A bad field at 28
        // or 60 leaves the cup free, and one at 92 is found when the cup is already attached to
        // the hand.
        EXPECT_EQ(cup->attachParent, c.field < 92 ? nullptr : hand) << c.field;
    }
    cup->detachMe();

    // An over-long tag is cut to 31 characters and terminated.
    const std::string longTag(40, 't');
    // The tag does not exist on the model, but its name is stored with the link all the same. The
    // field has 32 bytes, so 31 characters of the 40 fit beside the terminator.
    hand->attachActorToTag(cup, longTag.c_str(), false, false);
    const std::string cut = saveRecord(*cup);
    EXPECT_EQ(std::string(cut.data() + 60), longTag.substr(0, 31));
    delete cup;
    delete other;
    delete hand;
}

TEST_F(ActorBaseTest, LoadingANameNoActorHasIsFatal)
{
    CTestActor* const cup = makeActor("Cup");
    std::string record = saveRecord(*cup);
    strcpy(record.data() + 28, "Nobody");
    // A second, fresh record, so that it names a missing support and no missing parent; otherwise
    // the parent's error would come first.
    std::string resting = saveRecord(*cup);
    strcpy(resting.data() + 92, "Nowhere");
    auto load = [cup](const std::string& bytes) {
        CInStreamMemory in(bytes.data(), 128);
        DynamicString error;
        cup->loadState(in, error);
    };
    // Unlike an unreadable field, which makes loadState return false, an unknown name ends the
    // process. The check runs it in a child process and compares both the exit code and the
    // message.
    EXPECT_EXIT(load(record), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unable to find actor Nobody to attach to actor Cup");
    EXPECT_EXIT(load(resting), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "Unable to find actor Nowhere to rest actor Cup on");
    delete cup;
}

// ---------------------------------------------------------------------------------------------
// Looping sounds

class ExistLoopTest : public sound_test::SoundTestOn<ActorBaseTest> {
protected:
    void SetUp() override
    {
        sound_test::SoundTestOn<ActorBaseTest>::SetUp();
        startWithGlobalBanks();
    }

    // Through the script function, as a level script binds it.
    static void bindLoop(CActorBase* actor, const char* sampleName)
    {
        const TalvoExport* const bind =
            TalvoVirtualMachine::findExport("void CActorBase::setExistSoundLoop{@CActorBase}(string)");
        // A failed ASSERT returns from this helper alone and not from the test that called it; the
        // later count of playing sounds then fails as well.
        ASSERT_NE(bind, nullptr);
        // Lays out the call as the script machine would: the actor's address first, then the
        // string's handle. The string made here is released by this function once the call is
        // over.
        u32 frame[2] = {toAddress32(actor), talvoNewString(sampleName)};
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(bind->value)))(frame);
        talvoReleaseString(frame[1]);
    }

    CTestActor* setUpActor(const char* actorName)
    {
        CTestActor* const actor = makeActor(actorName);
        DynamicString error;
        CStrList warnings;
        // This helper returns a value, so ASSERT cannot be used; a failed set-up is recorded and
        // the test goes on.
        EXPECT_TRUE(actor->setupGracefully(error, warnings)) << static_cast<const char*>(error);
        return actor;
    }
};

TEST_F(ExistLoopTest, OneLoopPlaysWhileTheActorIsEnabled)
{
    CTestActor* const lamp = setUpActor("Lamp");
    bindLoop(lamp, "Play_Music");
    EXPECT_EQ(kits::sound::playingCount(), 1);

    // Disabling stops the sound but does not forget it: enabling the actor again brings the loop
    // back without another call from the script.
    game.enableActor(lamp, false);
    EXPECT_EQ(kits::sound::playingCount(), 0);
    game.enableActor(lamp, true);
    EXPECT_EQ(kits::sound::playingCount(), 1);

    // A saved record loaded into the enabled actor enables it again: still one loop, and the script
    // can still end it.
    const std::string record = saveRecord(*lamp);
    CInStreamMemory in(record.data(), static_cast<int>(record.size()));
    DynamicString error;
    ASSERT_TRUE(lamp->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_EQ(kits::sound::playingCount(), 1);
    bindLoop(lamp, "");
    EXPECT_EQ(kits::sound::playingCount(), 0);
    deleteActor(lamp);
}

TEST_F(ExistLoopTest, ADeletedActorLeavesNoLoopPlaying)
{
    CTestActor* const lamp = setUpActor("Lamp");
    bindLoop(lamp, "Play_Music");
    ASSERT_EQ(kits::sound::playingCount(), 1);
    // The actor is deleted while still enabled, so the loop has to be stopped by the destruction
    // itself and not by an earlier disable.
    deleteActor(lamp);
    EXPECT_EQ(kits::sound::playingCount(), 0);

    // A physics object deleted while it rolls and scrapes.
    HSound loop;
    ASSERT_TRUE(loop.cache("Play_Music", false));
    CPhysicsObject* const crate = new CPhysicsObject;
    // The same sample is started twice with the crate as its owner, giving two handles. Deleting
    // the crate must stop both.
    crate->rollSound = loop.start(CVector(0.0f, 0.0f, 0.0f), crate);
    crate->scrapeSound = loop.start(CVector(0.0f, 0.0f, 0.0f), crate);
    ASSERT_EQ(kits::sound::playingCount(), 2);
    delete crate;
    EXPECT_EQ(kits::sound::playingCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Replication

std::vector<CPacket_CEntityProperty> sSentPackets;

// Switches on multiplayer and catches outgoing packets in a list in place of a network. Both
// switches are globals, so TearDown has to put them back or later tests would run with them.
class ReplicationTest : public ActorBaseTest {
protected:
    void SetUp() override
    {
        ActorBaseTest::SetUp();
        gMultiplayer = true;
        sSentPackets.clear();
        gPacketTransport = [](const CPacket& packet) {
            // Stores a copy, so the packet can be examined after the send has returned. The cast
            // holds as long as the tests here send nothing but entity property packets.
            sSentPackets.push_back(static_cast<const CPacket_CEntityProperty&>(packet));
        };
    }

    void TearDown() override
    {
        gPacketTransport = nullptr;
        gMultiplayer = false;
        ActorBaseTest::TearDown();
    }

    // Delivers a sent packet as the transport would: back in host order.
    static void deliver(CPacket_CEntityProperty packet)
    {
        // Works on its own copy, so swapping the byte order leaves the stored packet as it was
        // sent and ready for another delivery.
        packet.swapEndian();
        packet.receive(1);
    }
};

TEST_F(ReplicationTest, SetUpSeedsTheHistoriesWithThePose)
{
    CTestActor* const cup = makeActor("Cup", CVector(1.0f, 2.0f, 3.0f));
    cup->warpToEulerAngles(cup->pos, CEulerAngles(0.1f, 0.2f, 0.3f));
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(cup->setupGracefully(error, warnings));
    // All four entries of each history hold the current pose, so interpolation has a real
    // placement to work from before a first value arrives.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cup->posHistory.values[i], cup->pos) << i;
        EXPECT_EQ(cup->orientHistory.values[i], cup->orient) << i;
    }
    delete cup;
}

TEST_F(ReplicationTest, SyncSendsEachDueValueBigEndianAndClearsItsBit)
{
    CTestActor* const cup = makeActor("Cup", CVector(1.0f, 2.0f, 3.0f));
    const int posIndex = CActorBase::CNetVar_pos::propertyIndex;
    const int warpIndex = CActorBase::CRPC_warpTo::propertyIndex;
    // Set to something other than zero so that the reset made by the send can be seen.
    cup->posHistory.secondsSinceSent = 5.0f;
    cup->setPropertyDirty(warpIndex);
    cup->sync(0.5f);

    // "pos" and "orient" are sent every step; the warp because its bit was set.
    ASSERT_EQ(sSentPackets.size(), 3u);
    const CPacket_CEntityProperty& sent = sSentPackets[0];
    // Each payload starts with 6 bytes: property index, slot and unique id, 2 bytes each. A
    // position adds 12 for three floats, and the warp adds 48 for a position and a 3 by 3 matrix.
    EXPECT_EQ(sent.getPayloadSize(), 12 + 6);
    EXPECT_EQ(sSentPackets[2].getPayloadSize(), 48 + 6);
    u8 expected[2];
    // The packet is already in network order in memory, so its fields are compared as bytes.
    // Reading them as host numbers would give swapped values on a little-endian machine.
    writeBigEndian16(expected, static_cast<u16>(posIndex));
    EXPECT_EQ(memcmp(&sent.propertyIndex, expected, 2), 0);
    writeBigEndian16(expected, cup->handleSlot);
    EXPECT_EQ(memcmp(&sent.slot, expected, 2), 0);
    EXPECT_EQ(readBigEndian32(sent.value + 4), 0x40000000u) << "y = 2.0";
    EXPECT_EQ(cup->dirtyPropertyBits[0], 0u);
    EXPECT_EQ(cup->posHistory.current(), cup->pos);
    EXPECT_EQ(cup->posHistory.secondsSinceSent, 0.0f) << "the send hook restarts the clock";

    // A replica sends nothing.
    sSentPackets.clear();
    // With this role the actor receives its values from elsewhere, so even the position and
    // orientation, which otherwise go out on every step, are held back.
    cup->replicationRole = 1;
    cup->sync(0.5f);
    EXPECT_TRUE(sSentPackets.empty());
    delete cup;
}

TEST_F(ReplicationTest, TheGameSynchronisesProcessingActorsOnlyInMultiplayer)
{
    CTestActor* const cup = makeActor("Cup");
    cup->flags |= kActorFlagProcessing;
    // The process list is filled by hand with one actor. Its two packets are the position and the
    // orientation, since no warp is pending.
    game.processList[0] = cup;
    game.processListCount = 1;
    game.frameTime = 0.25f;
    game.processNetworkSynchronization();
    EXPECT_EQ(sSentPackets.size(), 2u);
    EXPECT_EQ(cup->posHistory.secondsSinceSent, 0.0f);
    gMultiplayer = false;
    game.processNetworkSynchronization();
    EXPECT_EQ(sSentPackets.size(), 2u);
    // Empties the list before the actor is deleted, so the game is not left with an entry that
    // points at freed memory.
    game.processListCount = 0;
    delete cup;
}

TEST_F(ReplicationTest, ReceivedValuesGoThroughTheHistoryOrAreDropped)
{
    CTestActor* const sender = makeActor("Sender", CVector(7.0f, 8.0f, 9.0f));
    CTestActor* const replica = makeActor("Replica");
    sender->sync(0.0f);
    ASSERT_EQ(sSentPackets.size(), 2u);
    // Readdress the sender's position to the replica (fields are in the console's order).
    CPacket_CEntityProperty packet = sSentPackets[0];
    // The stored packet is in network order, so the new slot and id must be written big-endian
    // too; deliver swaps them back with the rest. Both must match the replica for the handle to
    // resolve.
    writeBigEndian16(&packet.slot, replica->handleSlot);
    writeBigEndian16(&packet.uniqueId, replica->uniqueId);
    deliver(packet);
    // Receiving only files the value in the history. The actor's own position changes when
    // interpolation next runs.
    EXPECT_EQ(replica->posHistory.current(), CVector(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(replica->pos, kZeroVector) << "applied by interpolation only";
    replica->processInterpolation(0.1f);
    EXPECT_EQ(replica->pos, CVector(7.0f, 8.0f, 9.0f));

    // A bad index, a short value and a stale handle change nothing.
    const int before = replica->posHistory.currentIndex;
    CPacket_CEntityProperty badIndex = packet;
    writeBigEndian16(&badIndex.propertyIndex, 127);
    deliver(badIndex);
    CPacket_CEntityProperty shortValue = packet;
    shortValue.setPayloadSize(6 + 8);
    deliver(shortValue);
    // Deleting the sender makes the handle in its own stored packet stale, which is the third
    // case.
    delete sender;
    deliver(sSentPackets[0]);
    EXPECT_EQ(replica->posHistory.currentIndex, before);
    delete replica;
}

TEST_F(ReplicationTest, AWarpArrivesUnderAReplicationLock)
{
    // Static because a member function of a local class cannot use the enclosing function's
    // ordinary local variables.
    static int lockDuringWarp;
    class CWarpWatcher : public CTestActor {
    public:
        void warpTo(const CVector& position, const CMatrix& matrix) override
        {
            lockDuringWarp = CReplicationLock::lockCount;
            CTestActor::warpTo(position, matrix);
        }
    };
    CWarpWatcher* const cup = new CWarpWatcher;
    cup->setName("Cup");
    game.addActorToList(cup);
    // The arguments are stored first and the bit is set afterwards, since sync sends whatever the
    // fields hold at that time. The third packet is the warp, after position and orientation.
    cup->warpToRPC.position = CVector(3.0f, 0.0f, -1.0f);
    cup->warpToRPC.matrix.genMatrix(CEulerAngles(0.0f, kHalfPi, 0.0f));
    cup->setPropertyDirty(CActorBase::CRPC_warpTo::propertyIndex);
    cup->replicationRole = 0;
    cup->sync(0.0f);
    ASSERT_EQ(sSentPackets.size(), 3u);
    // Wiped so that the placement checked at the end can only have come out of the packet; the
    // sender and the receiver are the same actor here.
    cup->warpToRPC.position = kZeroVector;

    // A payload of the wrong size is dropped; the right one warps.
    lockDuringWarp = -1;
    CPacket_CEntityProperty wrong = sSentPackets[2];
    wrong.setPayloadSize(6 + 44);
    deliver(wrong);
    EXPECT_EQ(lockDuringWarp, -1);
    deliver(sSentPackets[2]);
    // The lock is held exactly once while the warp runs and is released afterwards, so the count
    // is back at 0.
    EXPECT_EQ(lockDuringWarp, 1);
    EXPECT_EQ(CReplicationLock::lockCount, 0);
    expectNear(cup->pos, CVector(3.0f, 0.0f, -1.0f));
    EXPECT_NEAR(cup->orient.heading, kHalfPi, 1e-5f);
    delete cup;
}

TEST(EntityPackets, BothTypesRegisterOnceHoweverOftenTheEntityClassIsSetUp)
{
    // The packet type table is global, so its entries and count are saved and put back for the
    // tests that follow. Setting the count to 0 makes the table look empty.
    CPacketTypeInfo* saved[kMaxPacketTypes];
    memcpy(saved, gPacketTypeList, sizeof saved);
    const int count = gPacketTypeCount;
    gPacketTypeCount = 0;
    CPacket_CEntityProperty::initClass();
    // The second call must add nothing: the count stays at the two types that one call registers,
    // the property packet first and the script call packet after it.
    CPacket_CEntityProperty::initClass();
    ASSERT_EQ(gPacketTypeCount, 2);
    const CPacketTypeInfo* property = gPacketTypeList[0];
    const CPacketTypeInfo* rpc = gPacketTypeList[1];
    EXPECT_STREQ(property->name, "CPacket_CEntityProperty");
    EXPECT_EQ(property->typeNumber, 1);
    EXPECT_EQ(property->payloadSize, 520);
    EXPECT_EQ(property->flags, 1);
    EXPECT_STREQ(rpc->name, "CPacket_TalvoRPC");
    EXPECT_EQ(rpc->payloadSize, 516);
    EXPECT_EQ(rpc->flags, 2);
    memcpy(gPacketTypeList, saved, sizeof saved);
    gPacketTypeCount = count;
}

}  // namespace
