// The bone-sim actor driving a three-bone soft body on a small rig: pulls from its parent and a
// camera path, pushes from hits, and which queries it answers.
#include "anim/deformable_model.h"
#include "anim/skeletal_system.h"
#include "anim/skeleton.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/bonesim_actor.h"
#include "entity/camera_path_actor.h"
#include "entity/damage_info.h"
#include "foundation/files/file_info.h"
#include "foundation/math/convex_polyhedron.h"
#include "foundation/math/xform.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/joint_kinds.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/material.h"
#include "tests/support/disc_folder.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/material/material_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A root 4 ft up with a chain of two bones reaching along +z.
std::vector<SRigBoneDesc> rig()
{
    // The offsets are relative to the parent bone, so in the home pose root is at (0, 4, 0), b1 at
    // (0, 4, 1) and b2 at (0, 4, 2). The hit test depends on this spacing of 1 ft.
    return {{"root", -1, {0, 4, 0}}, {"b1", 0, {0, 0, 1}}, {"b2", 1, {0, 0, 1}}};
}

SSbsBoneDesc sbsBone(const char* name, int jointKind)
{
    SSbsBoneDesc bone;
    bone.name = name;
    // The tip lies 1 ft along z, where the next bone of the rig begins.
    bone.tip[2] = 1;
    bone.jointKind = jointKind;
    return bone;
}

// The body keeps two separate force arrays. The parent and path pulls show up in this one, while
// hits show up in the one that accumulatedForce reads, so a test has to clear and read the array
// that belongs to what it checks.
CVector externalForce(const CSoftBodySim& sim, int bone)
{
    const float* f = sim.bones[bone]->body->externalForce;
    return CVector(f[0], f[1], f[2]);
}

CVector accumulatedForce(const CSoftBodySim& sim, int bone)
{
    const float* f = sim.bones[bone]->body->force;
    return CVector(f[0], f[1], f[2]);
}

}  // namespace

class BoneSimActorTest : public testing::Test {
protected:
    // Works upward through the dependencies: the skeletal system, the skeleton, the model that is
    // bound to the skeleton, then the actor that poses the model. The actor gets no soft body
    // here, because some tests need it without one; the others call addSoftBody.
    void SetUp() override
    {
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        initSkeletalSystem();
        level.addFloor(50);
        level.build();
        const std::string skl = buildSkeletonFile(rigSkeleton(rig()));
        CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
        DynamicString error;
        ASSERT_TRUE(skeleton.loadStreamBinary(sin, "rig", error)) << static_cast<const char*>(error);
        const std::string bytes = buildBfmFile(rigModel(rig(), "rig.skl"));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);
        actor = new CBoneSimActor;
        actor->modelInstance.setModelPtr(&model);
        actor->modelInstance.poseToHome(nullptr);
        // The attack history belongs to the game and not to one actor, so an attack id used in an
        // earlier test could otherwise count as already dealt with and its hit would push nothing.
        CGameBase::resetActorAttackHistory();
    }

    // The actor goes first because its model instance points at the model, and the skeletal system
    // goes last. This also runs when an ASSERT ends SetUp early; the actor may then still be null,
    // which delete accepts.
    void TearDown() override
    {
        delete actor;
        model.freeMemory();
        killSkeletalSystem();
    }

    // Root, b1 and b2 as the soft body, the chain joined by hinges.
    void addSoftBody()
    {
        // The order is load, setup, start. An ASSERT that fails in here returns from this helper
        // only, and the calling test goes on with a soft body that was not started.
        SSbsDesc desc;
        desc.bones = {sbsBone("root", 0), sbsBone("b1", 1), sbsBone("b2", 1)};
        const std::string text = buildSbsText(desc);
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        DynamicString error;
        actor->softBodySim = new CSoftBodySim;
        ASSERT_TRUE(actor->softBodySim->load(in, error, "rig.sbs")) << static_cast<const char*>(error);
        ASSERT_TRUE(actor->softBodySim->setup(&actor->modelInstance, error, nullptr, nullptr))
            << static_cast<const char*>(error);
        // The simulation is handed the addresses of the actor's position and matrix, so an actor
        // that is to stand elsewhere has to be moved there before this call, as standOffTheOrigin
        // does.
        actor->softBodySim->startSBS(actor, &actor->modelInstance, &actor->pos, &actor->dirMat, nullptr, nullptr, 0);
    }

    // The actor stood at (100, 0, 0), its soft body started there.
    void standOffTheOrigin()
    {
        actor->warpToEulerAngles(CVector(100, 0, 0), CEulerAngles(0, 0, 0));
        addSoftBody();
    }

    // Reads the place in the world from the physics body. The bone's own bodyPos is measured from
    // the actor instead; the two agree while the actor is at the origin, which is why the tests
    // there use bodyPos directly.
    CVector bodyPosition(int bone) const
    {
        const float* p = BodyGetPosition(actor->softBodySim->bones[bone]->body);
        return CVector(p[0], p[1], p[2]);
    }

    CPhysicsLevel level;
    CSkeleton skeleton;
    CDeformableModel model;
    CBoneSimActor* actor = nullptr;
};

TEST_F(BoneSimActorTest, ParentPullGrowsWithTheSquareUpToOneFootThenLinearly)
{
    addSoftBody();
    CSoftBodySim& sim = *actor->softBodySim;
    const float mass = sim.getMass(true);
    const CVector bone = sim.bones[0]->bodyPos;
    struct {
        float offset;
        // Per unit of mass the pull is 100 x the distance x the smaller of the distance and 1: at
        // 0.5 ft that is 0.5 x 100 x 0.5 = 25, at 2 ft it is 1 x 100 x 2 = 200.
        float expected;
    } cases[] = {{0.5f, 0.5f * 100 * 0.5f}, {2.0f, 1.0f * 100 * 2.0f}};
    for (const auto& c : cases) {
        // Cleared so that the reading holds this case's pull and nothing from the case before.
        for (float& f : sim.bones[0]->body->externalForce) {
            f = 0;
        }
        CXForm parent;
        parent.identity();
        // Row 3 of the transform is its translation. The offset is along x alone, so a pull on y
        // or z would mean a wrong direction.
        parent.setRow(3, bone + CVector(c.offset, 0, 0));
        actor->attachParentMovedNotify(parent);
        const CVector f = externalForce(sim, 0);
        EXPECT_NEAR(f.x, c.expected * mass, 1e-2f * mass) << c.offset;
        EXPECT_NEAR(f.y, 0, 1e-3f);
        EXPECT_NEAR(f.z, 0, 1e-3f);
    }
}

TEST_F(BoneSimActorTest, WithoutASoftBodyTheParentMovesTheActorStraightThere)
{
    CXForm parent;
    parent.identity();
    parent.setRow(3, CVector(3, 2, 1));
    actor->attachParentMovedNotify(parent);
    EXPECT_FLOAT_EQ(actor->pos.x, 3);
    EXPECT_FLOAT_EQ(actor->pos.y, 2);
    EXPECT_FLOAT_EQ(actor->pos.z, 1);
}

TEST_F(BoneSimActorTest, HitsPushBonesInReachOncePerAttack)
{
    addSoftBody();
    CSoftBodySim& sim = *actor->softBodySim;
    // The bones lie 1 ft apart along z from the root: a hit at the root reaches one bone within
    // 1 ft and two within 2 ft.
    struct {
        float strength;
        int attack;
        float push;
        // A strength above 10 pushes with 10 and reaches 2 ft; 10 itself is still in the weaker
        // group, which pushes with 5 and reaches 1 ft. So strength 12 reaches all three bones, and
        // strength 10 the root and b1.
        int reached;
    } cases[] = {{12, 1, 10, 3}, {10, 2, 5, 2}};
    for (const auto& c : cases) {
        for (int i = 0; i < sim.boneCount; ++i) {
            BodySetForce(sim.bones[i]->body, 0, 0, 0);
        }
        SDamageInfo hit;
        hit.attackId = c.attack;
        hit.strength = c.strength;
        hit.position() = sim.bones[0]->bodyPos;
        // The source is 3 ft straight below the contact point, so the push points along +y and its
        // y part is its whole size.
        hit.wSourceOfDamage = sim.bones[0]->bodyPos - CVector(0, 3, 0);
        actor->getHurt(hit);
        for (int i = 0; i < sim.boneCount; ++i) {
            // The reach includes its limit: b1 is exactly 1 ft away and still takes the push of 5
            // from the hit of strength 10.
            const float expected = (sim.bones[i]->bodyPos - hit.position()).length() <= (c.strength > 10 ? 2 : 1)
                                       ? c.push
                                       : 0.0f;
            EXPECT_NEAR(accumulatedForce(sim, i).y, expected, 1e-3f) << c.strength << " bone " << i;
        }
        for (int i = 0; i < sim.boneCount; ++i) {
            BodySetForce(sim.bones[i]->body, 0, 0, 0);
        }
        // The forces were cleared just before, so any push now would come from this second call.
        // It carries the same attackId and has to be ignored.
        actor->getHurt(hit);
        EXPECT_NEAR(accumulatedForce(sim, 0).y, 0, 1e-6f) << "the same attack again";
    }
}

TEST_F(BoneSimActorTest, HitFromItsOwnContactPointPushesWithNoDirection)
{
    addSoftBody();
    CSoftBodySim& sim = *actor->softBodySim;
    BodySetForce(sim.bones[0]->body, 0, 0, 0);
    SDamageInfo hit;
    hit.attackId = 7;
    hit.strength = 12;
    hit.position() = sim.bones[0]->bodyPos;
    // Source and contact point coincide, so the direction between them has no length. Normalizing
    // it without a check would divide by zero and put NaN into the body's force, which isOk would
    // catch.
    hit.wSourceOfDamage = hit.position();
    actor->getHurt(hit);
    EXPECT_TRUE(accumulatedForce(sim, 0).isOk());
    EXPECT_FLOAT_EQ(accumulatedForce(sim, 0).length(), 0);
}

TEST_F(BoneSimActorTest, FollowingAPathNeedsAPathAndABoneInTheSoftBody)
{
    addSoftBody();
    // boneCount is one past the last valid index. Index 0 below is valid, so there the missing
    // path is the reason for the refusal.
    actor->followCameraPath(actor->softBodySim->boneCount);
    EXPECT_FALSE(actor->following);
    actor->followCameraPath(0);
    EXPECT_FALSE(actor->following) << "no camera path";
}

TEST_F(BoneSimActorTest, LeavingTheProcessListClearsItsProcessingFlag)
{
    addSoftBody();
    actor->startProcessing();
    actor->stopProcessing(eStopProcessing_OutOfRange);
    EXPECT_EQ(actor->flags & kActorFlagProcessing, 0u) << "else the process list never starts it again";
}

TEST_F(BoneSimActorTest, QueriesAnsweredByPurpose)
{
    struct {
        int purpose;
        bool issuer;
        bool softBody;
        bool collideWithActors;
        // Purposes 1, 4 and 12 go unanswered even with a soft body and no issuer. The rows with
        // purpose 7 show the rule for the actor's own queries: they are answered if
        // collideWithActors is set or there is a soft body, and not if both are missing.
        bool answered;
    } cases[] = {
        {1, false, true, true, false},   {4, false, true, true, false},  {12, false, true, true, false},
        {0, false, false, false, false}, {7, false, false, false, true}, {7, true, false, false, false},
        {7, true, false, true, true},    {7, true, true, false, true},
    };
    for (const auto& c : cases) {
        // The actor holds one soft body and addSoftBody overwrites the pointer, so the one from
        // the case before has to be deleted first. Setting null matters for the cases that add
        // none.
        delete actor->softBodySim;
        actor->softBodySim = nullptr;
        if (c.softBody) {
            addSoftBody();
        }
        actor->collideWithActors = c.collideWithActors;
        CBoundingBox3D box;
        box.min = CVector(-5, -5, -5);
        box.max = CVector(5, 5, 5);
        // The box surrounds the query sphere in all cases, so a query that goes unanswered was
        // refused by the rules and not missed by its geometry.
        actor->setBoundingBox(box);
        CCollisionInfo query;
        query.setupSphere(CVector(0, 0, 0), 1.0f);
        query.purpose = c.purpose;
        query.issuer = c.issuer ? actor : nullptr;
        EXPECT_EQ(actor->collideWithMe(query), c.answered)
            << "purpose " << c.purpose << " issuer " << c.issuer << " soft body " << c.softBody;
    }
}

TEST_F(BoneSimActorTest, JointConstraintsReachEveryHingeAndNothingElse)
{
    addSoftBody();
    CSoftBodySim& sim = *actor->softBodySim;
    actor->setJointConstraints(0.3f, 0.4f, 0.01f);
    int hinges = 0;
    for (int i = 0; i < sim.boneCount; ++i) {
        const CSoftBodyBone& bone = *sim.bones[i];
        // The root has joint kind 0 and is passed over. The cast below is valid only for a hinge,
        // so this check has to stay ahead of it.
        if (bone.jointKind != 1 || bone.joint == nullptr) {
            continue;
        }
        ++hinges;
        const dxJointLimitMotor& stops = static_cast<const dxJointHinge*>(bone.joint)->limitMotor;
        EXPECT_FLOAT_EQ(stops.loStop, -0.3f) << bone.boneName;
        EXPECT_FLOAT_EQ(stops.hiStop, 0.3f) << bone.boneName;
        EXPECT_FLOAT_EQ(stops.stopERP, 0.4f) << bone.boneName;
        EXPECT_FLOAT_EQ(stops.stopCFM, 0.01f) << bone.boneName;
    }
    // Without the count the test would also pass if the loop had found no hinge at all.
    EXPECT_EQ(hinges, 2);
}

TEST_F(BoneSimActorTest, FollowedBoneIsDraggedAlongThePathAndLetGoAtItsEnd)
{
    addSoftBody();
    CSoftBodySim& sim = *actor->softBodySim;
    CCameraPathActor path;
    path.setKeyCount(2);
    const CVector start = sim.bones[0]->bodyPos;
    path.getKey(0)->Position = start;
    // The first key lasts 1 s, so the path is over after four frames of 0.25 s. The loop below
    // runs at most four after the first pulling frame, which is enough to go past the end.
    path.getKey(0)->duration = 1.0f;
    path.getKey(1)->Position = start + CVector(2, 0, 0);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << static_cast<const char*>(error);
    actor->cameraPath = &path;
    // The case with true has to come last: it leaves the actor disabled, and nothing here enables
    // it again.
    for (const bool deleteAtEnd : {false, true}) {
        for (float& f : sim.bones[0]->body->externalForce) {
            f = 0;
        }
        actor->deleteAtEndOfPath = deleteAtEnd;
        actor->followCameraPath(0);
        ASSERT_TRUE(actor->following);

        // A frame that takes no time pulls nothing.
        actor->followPath(0.0f);
        EXPECT_TRUE(externalForce(sim, 0).isOk());
        EXPECT_FLOAT_EQ(externalForce(sim, 0).length(), 0);

        actor->followPath(0.25f);
        EXPECT_GT(externalForce(sim, 0).x, 0) << "pulled toward the path";
        for (int frame = 0; frame < 4 && actor->following && actor->isEnabled(); ++frame) {
            actor->followPath(0.25f);
        }
        // An actor deleted at the end is disabled and stays on its path; any other lets go of it.
        EXPECT_EQ(actor->following, deleteAtEnd) << "delete at end " << deleteAtEnd;
        EXPECT_EQ(actor->isEnabled(), !deleteAtEnd) << "delete at end " << deleteAtEnd;
    }
    // The path is a local of this test, while the actor lives until TearDown, so the pointer must
    // not stay behind.
    actor->cameraPath = nullptr;
}

// Off the origin the model is drawn, and its box tested, where the actor stands.
TEST_F(BoneSimActorTest, DrawnAndCulledWhereItStands)
{
    // A model to draw: the writer's quad with its opaque material, on its two-bone skeleton.
    TempDiscFolder folder;
    for (int i = 0; i < CMaterialCache::kStockMaterialCount; ++i) {
        std::string name = kStockMaterialFileNames[i];
        // The stock names use backslashes; as paths in the folder they need forward slashes. The
        // files are all written before the cache is started.
        std::replace(name.begin(), name.end(), '\\', '/');
        folder.write("materials/" + name + ".mtb", buildMaterialFile(stockMaterial(i)));
    }
    CMaterialCache::init();
    DynamicString error;
    const std::string skl = buildSkeletonFile(twoBoneSkeleton());
    CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
    CSkeleton quadSkeleton;
    ASSERT_TRUE(quadSkeleton.loadStreamBinary(sin, "quad", error)) << static_cast<const char*>(error);
    const std::string bytes = buildBfmFile(skinnedQuad(0xFFFFFFFF));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CDeformableModel dressed;
    ASSERT_TRUE(dressed.loadHeader(in, "dressed", error)) << static_cast<const char*>(error);
    ASSERT_TRUE(dressed.setSkeletonPtr(&quadSkeleton, error)) << static_cast<const char*>(error);
    actor->modelInstance.setModelPtr(&dressed);
    actor->modelInstance.poseToHome(nullptr);
    // Without anything opaque to draw, both views below could come back empty for a reason that
    // has nothing to do with culling.
    ASSERT_NE(actor->modelInstance.getDisplayListFlags() & CDisplayListNode::kFlagOpaque, 0);

    actor->warpToEulerAngles(CVector(100, 0, 0), CEulerAngles(0, 0, 0));
    // The box is local: around x = 0 here, and from 99 to 101 in the world. A cull that left out
    // the actor's position would find it in the view of the origin and miss it in the view of the
    // actor, turning both results round.
    actor->setBoundingBox(CBoundingBox3D(CVector(-1, 3, -1), CVector(1, 5, 3)));
    const struct {
        const char* name;
        CBoundingBox3D seen;
        bool added;
    } views[] = {
        {"a view of the actor", CBoundingBox3D(CVector(90, -10, -10), CVector(110, 10, 10)), true},
        {"a view of the origin", CBoundingBox3D(CVector(-10, -10, -10), CVector(10, 10, 10)), false},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        CDisplayList list;
        list.reset();
        CConvexPolyhedron space;
        space.setToBox(view.seen);
        ASSERT_TRUE(list.masterClipVolume.setup(space));
        ASSERT_TRUE(list.visibleVolume.setup(space));
        EXPECT_EQ(actor->addToDisplayList(list), view.added);
        // Whatever the call pushed on the instance stack has to be popped again, also when the
        // actor is culled.
        EXPECT_EQ(list.instanceDepth, 0);
    }
    // The model and its skeleton are locals, so the actor has to let go of them before they are
    // freed; its own deletion comes later, in TearDown.
    actor->modelInstance.setModelPtr(nullptr);
    dressed.freeMemory();
    CMaterialCache::kill();
}

// At (100, 0, 0) the actor follows its first bone's body in the world, frame after frame, and the
// bones are measured from where it stands; the path pull, the parent pull and hits measure the bones
// in the world too.
TEST_F(BoneSimActorTest, OffTheOriginTheActorFollowsItsFirstBoneInTheWorld)
{
    standOffTheOrigin();
    CSoftBodySim& sim = *actor->softBodySim;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Physics steps first and the actor is processed after it, so the actor takes up the
        // position its body has just reached. The other way round it would lag one step behind.
        gPhysics->process(0.025f, 6);
        actor->process(0.025f);
        EXPECT_NEAR(actor->pos.x, 100.0f, 0.01f);
        EXPECT_NEAR((actor->pos - bodyPosition(0)).length(), 0.0f, 1e-4f);
        EXPECT_NEAR((actor->pos + sim.bones[0]->bodyPos - sim.bones[0]->worldPos).length(), 0.0f, 1e-4f)
            << "the bones are in the actor's frame where it stands";
    }

    // A path leading 2 ft back toward -x pulls the bone that way.
    CCameraPathActor path;
    path.setKeyCount(2);
    path.getKey(0)->Position = bodyPosition(0);
    path.getKey(0)->duration = 1.0f;
    // The direction tells the two frames apart. Measured from the actor, the bone is near x = 0
    // and a key near x = 98 would pull it toward +x; measured in the world the pull is toward -x.
    path.getKey(1)->Position = bodyPosition(0) - CVector(2, 0, 0);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << static_cast<const char*>(error);
    actor->cameraPath = &path;
    for (float& f : sim.bones[0]->body->externalForce) {
        f = 0;
    }
    actor->followCameraPath(0);
    actor->followPath(0.25f);
    EXPECT_LT(externalForce(sim, 0).x, 0.0f);
    actor->cameraPath = nullptr;

    // A parent half a foot along +x from the bone pulls with 50 x the mass x 0.5.
    for (float& f : sim.bones[0]->body->externalForce) {
        f = 0;
    }
    CXForm parent;
    parent.identity();
    parent.setRow(3, bodyPosition(0) + CVector(0.5f, 0, 0));
    actor->attachParentMovedNotify(parent);
    EXPECT_NEAR(externalForce(sim, 0).x, 25.0f * sim.getMass(true), 1e-2f * sim.getMass(true));

    // A hit at the first bone reaches it.
    BodySetForce(sim.bones[0]->body, 0, 0, 0);
    SDamageInfo hit;
    hit.attackId = 3;
    hit.strength = 10;
    hit.position() = bodyPosition(0);
    // Strength 10 reaches 1 ft and pushes with 5. If the hit were compared with positions measured
    // from the actor, it would seem about 100 ft away and reach no bone.
    hit.wSourceOfDamage = bodyPosition(0) - CVector(0, 3, 0);
    actor->getHurt(hit);
    EXPECT_NEAR(accumulatedForce(sim, 0).y, 5.0f, 1e-3f);
}
