// Soft bodies: bones of a model instance as jointed kernel bodies over a floor, started, struck,
// stepped at the game's rate, frozen and blended back to the animation.
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/skeletal_system.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/joint_kinds.h"
#include "physics/joint_motors.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "tests/support/disc_folder.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/anim/skeleton_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

enum { kRoot, kSpine, kArm, kHand, kLeg, kC0 };
constexpr int kChainBones = 10;
constexpr float kFrame = 0.025f;

// A root 4 ft up; a spine above it with an arm and a hand reaching out along +z; a leg below; and a
// chain c0..c9 along +z starting 2 ft to the side of the root.
std::vector<SRigBoneDesc> softRig()
{
    // The hand's canonical frame is turned a quarter about x, so a frame used the wrong way round shows.
    std::vector<SRigBoneDesc> rig = {{"root", -1, {0, 4, 0}},
                                     {"Bip01 Spine", 0, {0, 1, 0}},
                                     {"arm", 1, {0, 0, 1}},
                                     {"hand", 2, {0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
                                     {"leg", 0, {0, -1, 0}}};
    for (int i = 0; i < kChainBones; ++i) {
        SRigBoneDesc bone;
        bone.name = "c" + std::to_string(i);
        bone.parent = i == 0 ? kRoot : kC0 + i - 1;
        bone.offset[0] = i == 0 ? 2.0f : 0.0f;
        bone.offset[2] = i == 0 ? 0.0f : 1.0f;
        rig.push_back(bone);
    }
    return rig;
}

SSbsBoneDesc sbsBone(const char* name, int jointKind = 0, float tipZ = 1)
{
    SSbsBoneDesc bone;
    bone.name = name;
    bone.tip[2] = tipZ;
    bone.jointKind = jointKind;
    for (float* limit : {bone.limitA, bone.limitB, bone.limitC}) {
        limit[0] = -0.5f;
        limit[1] = 0.5f;
    }
    return bone;
}

CVector v3(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

void expectNear(const CVector& a, const CVector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The arm's bend against the spine, as the angle between their bodies' z axes.
float armBend(const CSoftBodySim& sim)
{
    const float* a = BodyGetRotation(sim.bones[1]->body);
    const float* b = BodyGetRotation(sim.bones[2]->body);
    const CVector za(a[2], a[6], a[10]);
    const CVector zb(b[2], b[6], b[10]);
    return acosf(std::min(1.0f, za.x * zb.x + za.y * zb.y + za.z * zb.z));
}

}  // namespace

class SoftBodyTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        initSkeletalSystem();
        level.addFloor(50);
        level.build();
        const std::vector<SRigBoneDesc> rig = softRig();
        const std::string skl = buildSkeletonFile(rigSkeleton(rig));
        CInStreamMemory sin(skl.data(), static_cast<int>(skl.size()));
        DynamicString error;
        ASSERT_TRUE(skeleton.loadStreamBinary(sin, "rig", error)) << static_cast<const char*>(error);
        const std::string bytes = buildBfmFile(rigModel(rig, "rig.skl"));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);
        instance.setModelPtr(&model);
        instance.poseToHome(nullptr);
        rot.identity();
    }

    void TearDown() override
    {
        sim.reset();
        instance.setModelPtr(nullptr);
        model.freeMemory();
        killSkeletalSystem();
    }

    bool load(CSoftBodySim& into, const SSbsDesc& desc, std::string* why = nullptr)
    {
        const std::string text = buildSbsText(desc);
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        DynamicString error;
        bool ok = into.load(in, error, "test.sbs") && into.setup(&instance, error, nullptr, nullptr);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return ok;
    }

    void load(const SSbsDesc& desc) { ASSERT_TRUE(load(sim, desc)); }

    // The root, spine, arm and hand as a ragdoll.
    static SSbsDesc ragdoll(int jointKind = 0)
    {
        SSbsDesc desc;
        desc.bones = {sbsBone("root", jointKind, 0), sbsBone("Bip01 Spine", jointKind),
                      sbsBone("arm", jointKind), sbsBone("hand", jointKind)};
        return desc;
    }

    void start(const CVector& at, CVector* impulse = nullptr, CVector* hit = nullptr, int useCurrentPose = 0)
    {
        pos = at;
        sim.startSBS(nullptr, &instance, &pos, &rot, impulse, hit, useCurrentPose);
    }

    // Frames of the game's step: the soft body's own step, then the kernel's.
    void run(float seconds, int recapture = 0, int keepPose = 0)
    {
        for (float t = 0; t < seconds - 1e-4f; t += kFrame) {
            sim.process(kFrame, &instance, nullptr, &pos, &rot, recapture, keepPose);
            gPhysics->process(kFrame, 6);
        }
    }

    CVector bodyPos(int i) const { return v3(BodyGetPosition(sim.bones[i]->body)); }

    CPhysicsLevel level;
    TempDiscFolder folder;
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CSoftBodySim sim;
    CVector pos = CVector(0, 0, 0);
    CMatrix rot;
};

TEST_F(SoftBodyTest, SetupBindsBonesParentsAndShapes)
{
    SSbsDesc desc = ragdoll();
    // A hand whose skeleton parent is not simulated hangs from its nearest simulated ancestor.
    desc.bones.erase(desc.bones.begin() + 2);
    desc.bones[1].shapeKind = 1;
    desc.bones[2].shapeKind = 2;
    desc.bones[2].size[2] = 2;
    load(desc);
    CSoftBodyBone& root = *sim.bones[0];
    CSoftBodyBone& spine = *sim.bones[1];
    CSoftBodyBone& hand = *sim.bones[2];
    EXPECT_EQ(hand.boneIndex, kHand);
    EXPECT_EQ(hand.parentBoneIndex, kArm);
    EXPECT_EQ(hand.parentSim, &spine);
    EXPECT_EQ(spine.parentSim, &root);
    EXPECT_EQ(root.parentSim, nullptr);
    EXPECT_EQ(sim.spineBone, kSpine);
    EXPECT_EQ(sim.world, gPhysics->mainWorld);
    // A root keeps no tip; other bones start at their tip in the home pose.
    EXPECT_EQ(root.tipOffset, CVector(0, 0, 0));
    expectNear(root.bodyPos, CVector(0, 4, 0), 1e-5f);
    expectNear(hand.bodyPos, CVector(0, 5, 3), 1e-5f);
    EXPECT_FLOAT_EQ(hand.tipLength, 1);
    EXPECT_EQ(GeomGetClass(root.geom), kGeomClassBox);
    EXPECT_EQ(GeomGetClass(spine.geom), kGeomClassSphere);
    EXPECT_FLOAT_EQ(GeomSphereGetRadius(spine.geom), 0.25f);
    float radius = 0;
    float length = 0;
    GeomCapsuleGetParams(hand.geom, &radius, &length);
    EXPECT_FLOAT_EQ(radius, 0.25f);
    EXPECT_FLOAT_EQ(length, 1.5f);
    for (int i = 0; i < sim.boneCount; ++i) {
        const CSoftBodyBone& b = *sim.bones[i];
        EXPECT_EQ(GeomGetCollideBits(b.geom), 0x10D7u);
        EXPECT_EQ(GeomGetMaterial(b.geom), eGeomMaterialSoftBody);
        EXPECT_EQ(GeomGetGroundType(b.geom), 16);
        EXPECT_FALSE(GeomIsEnabled(b.geom));
        EXPECT_FALSE(BodyIsEnabled(b.body));
    }
    EXPECT_NE(sim.attachBallJoint, nullptr);
    EXPECT_NE(sim.attachHingeJoint, nullptr);

    CSoftBodySim other;
    SSbsDesc missing = ragdoll();
    missing.bones[3].name = "tail";
    std::string why;
    EXPECT_FALSE(load(other, missing, &why));
    EXPECT_EQ(why, "Bone 'tail' not found in skeleton.");
}

// The arm (1 ft long) with each shape: one without a depth runs the bone's length before its shape is
// made, so shape, mass and queries agree; a cylinder no longer than its diameter stays a thin disc.
TEST_F(SoftBodyTest, ShapesWithoutDepthTakeTheBoneLengthAndShortCylindersStayWhole)
{
    struct SCase {
        const char* name;
        int shape;
        float size[3];
        float depth;   // size.z once set up
        float length;  // the kernel shape's length along z (a box's z side)
    };
    const SCase cases[] = {
        {"box", 0, {0.5f, 0.5f, 0}, 1, 1},
        {"capsule", 2, {0.5f, 0.5f, 0}, 1, 0.5f},
        {"cylinder", 3, {0.5f, 0.5f, 0}, 1, 0.5f},
        {"cylinder wider than long", 3, {1, 1, 0.8f}, 0.8f, kMinShapeSize},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SSbsDesc desc = ragdoll();
        desc.bones[2].shapeKind = c.shape;
        std::copy(c.size, c.size + 3, desc.bones[2].size);
        load(desc);
        const CSoftBodyBone& arm = *sim.bones[2];
        EXPECT_FLOAT_EQ(arm.size.z, c.depth);
        float radius = 0;
        float length = 0;
        switch (c.shape) {
        case 0: {
            float sides[4];
            GeomBoxGetLengths(arm.geom, sides);
            length = sides[2];
            break;
        }
        case 2:
            GeomCapsuleGetParams(arm.geom, &radius, &length);
            break;
        default:
            GeomCylinderGetParams(arm.geom, &radius, &length, nullptr);
            break;
        }
        EXPECT_FLOAT_EQ(length, c.length);
        // Centred on the bone from the first start on.
        EXPECT_FLOAT_EQ(arm.centre.z, c.size[2] == 0 ? 0.5f : 0.0f);
        start(CVector(0, 0, 0));
        run(kFrame);
        sim.reset();
    }
}

// Each joint kind as the kernel holds it after a start, from the arm's joint to the spine.
TEST_F(SoftBodyTest, JointKindsCarryTheirStopsAndAxes)
{
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        SSbsDesc desc = ragdoll(0);
        desc.bones[2].jointKind = kind;
        desc.bones[2].hingeAxis = 0;
        desc.bones[2].limitA[0] = -0.25f;
        desc.bones[2].limitA[1] = 0.75f;
        load(desc);
        start(CVector(0, 0, 0));
        const CSoftBodyBone& arm = *sim.bones[2];
        ASSERT_EQ(arm.joint->link[0].body == arm.body || arm.joint->link[1].body == arm.body, true);
        switch (kind) {
        case 0: {
            const dxJointAMotor* motor = static_cast<const dxJointAMotor*>(arm.motor);
            EXPECT_EQ(motor->mode, kAMotorEuler);
            EXPECT_EQ(motor->axisCount, 3);
            EXPECT_FLOAT_EQ(motor->limitMotor[0].loStop, -0.25f);
            EXPECT_FLOAT_EQ(motor->limitMotor[0].hiStop, 0.75f);
            EXPECT_FLOAT_EQ(motor->limitMotor[1].loStop, -0.5f);
            EXPECT_FLOAT_EQ(motor->limitMotor[2].stopERP, 0.1f);
            break;
        }
        case 1: {
            const dxJointHinge* hinge = static_cast<const dxJointHinge*>(arm.joint);
            EXPECT_FLOAT_EQ(hinge->limitMotor.loStop, -0.25f);
            EXPECT_FLOAT_EQ(hinge->limitMotor.hiStop, 0.75f);
            EXPECT_FLOAT_EQ(hinge->limitMotor.maxForce, 0.001f);
            EXPECT_FLOAT_EQ(hinge->limitMotor.stopERP, 0.1f);
            // The body's x axis in its own frame.
            expectNear(v3(hinge->axis1), CVector(1, 0, 0), 1e-5f);
            float anchor[4];
            JointGetHingeAnchor(arm.joint, anchor);
            expectNear(v3(anchor), CVector(0, 5, 1), 1e-4f);
            break;
        }
        case 2: {
            const dxJointUniversal* u = static_cast<const dxJointUniversal*>(arm.joint);
            expectNear(v3(u->axis1), CVector(0, 1, 0), 1e-5f);
            for (const dxJointLimitMotor* m : {&u->limitMotor1, &u->limitMotor2}) {
                EXPECT_EQ(m->loStop, 0.0f);
                EXPECT_EQ(m->hiStop, 0.0f);
                EXPECT_FLOAT_EQ(m->stopERP, 0.125f);
            }
            break;
        }
        case 3:
            EXPECT_EQ(arm.joint->vtable, &__fixed_vtable);
            break;
        default: {
            const dxJointSlider* slider = static_cast<const dxJointSlider*>(arm.joint);
            EXPECT_FLOAT_EQ(slider->limitMotor.loStop, -0.25f);
            EXPECT_FLOAT_EQ(slider->limitMotor.hiStop, 0.25f);
            expectNear(v3(slider->axis1), CVector(0, 0, 1), 1e-5f);
            break;
        }
        }
        sim.reset();
    }
}

TEST_F(SoftBodyTest, FatalStops)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    SSbsDesc hinge = ragdoll();
    hinge.bones[2].jointKind = 1;
    hinge.bones[2].hingeAxis = 2;
    EXPECT_DEATH(
        {
            load(hinge);
            start(CVector(0, 0, 0));
        },
        "Unknown hinge axis : 2");
    // A chain hanging from the animated skeleton by a slider.
    SSbsDesc hanging;
    hanging.bones = {sbsBone("arm", 4), sbsBone("hand")};
    EXPECT_DEATH(
        {
            load(hanging);
            start(CVector(0, 0, 0));
        },
        "CSoftBodySim::startSBS - Unknown joint type for bone arm");
    SSbsDesc pinned = ragdoll();
    pinned.bones[3].kinematic = 1;
    pinned.bones[3].jointKind = 1;
    EXPECT_DEATH(
        {
            load(pinned);
            start(CVector(0, 0, 0));
        },
        "CSoftBodySim::startSBS - Don't know what to do");
    // Kinds changed under a running body.
    SSbsDesc desc;
    desc.bones = {sbsBone("arm"), sbsBone("hand")};
    EXPECT_DEATH(
        {
            load(desc);
            start(CVector(0, 0, 0));
            sim.bones[0]->jointKind = 4;
            run(kFrame);
        },
        "CSoftBodySim::process - Unknown joint type for arm");
    desc.bones[1].kinematic = 1;
    EXPECT_DEATH(
        {
            load(desc);
            start(CVector(0, 0, 0));
            sim.bones[1]->jointKind = 3;
            run(kFrame);
        },
        "CSoftBodyBone::process - Don't know what to do");
    CSoftBodyBone bone;
    EXPECT_DEATH(bone.setup(&instance, kC0 + kChainBones, gPhysics->mainWorld, gPhysics->mainSpace),
                 "CSoftBodyBone::setup - invalid bone index");
}


TEST_F(SoftBodyTest, StiffBallChainHoldsThePoseItsJointsWereBuiltIn)
{
    float bends[2];
    for (int stiff = 0; stiff < 2; ++stiff) {
        SSbsDesc desc = ragdoll();
        for (SSbsBoneDesc& b : desc.bones) {
            b.stiff = stiff;
            for (float* limit : {b.limitA, b.limitB, b.limitC}) {
                limit[0] = -3.0f;
                limit[1] = 3.0f;
            }
        }
        load(desc);
        start(CVector(0, 0, 0));
        run(2.0f);
        bends[stiff] = armBend(sim);
        sim.reset();
    }
    EXPECT_GT(bends[0], 0.5f) << "a loose arm flops";
    // The stops are soft (constraint force mixing 0.1): the arm may sag a little under the hand.
    EXPECT_LT(bends[1], 0.2f) << "a stiff arm keeps its angle";
}

TEST_F(SoftBodyTest, ChainWhoseFirstBoneIsNotTheRootHangsFromTheAnimatedParent)
{
    SSbsDesc desc;
    desc.bones = {sbsBone("arm"), sbsBone("hand")};
    load(desc);
    start(CVector(0, 0, 0));
    run(1.0f);
    // The arm turns about where it meets the spine, and the owner carries that point along.
    const CVector joint(0, 5, 1);
    const CSoftBodyBone& arm = *sim.bones[0];
    expectNear(instance.getBoneOrgInBodySpace(kArm), joint, 0.1f);
    EXPECT_LT(bodyPos(0).y, 5.0f) << "the chain droops";
    pos = CVector(1, 0, 0);
    run(1.0f);
    expectNear(arm.worldPos - arm.worldRot.transform(arm.centre), joint + pos, 0.1f);
}

TEST_F(SoftBodyTest, RestartNearTheFirstBoneKeepsTheBodiesAndFartherRebuildsThem)
{
    load(ragdoll());
    start(CVector(0, 0, 0));
    run(1.0f);
    const CVector fallen = bodyPos(2);
    EXPECT_LT(fallen.y, 4.5f);
    start(CVector(1.5f, 0, 0));
    expectNear(bodyPos(2), fallen, 1e-5f);
    EXPECT_EQ(sim.posed, 1);
    // The owner poses the instance from its animation before it starts the body again.
    instance.poseToAnimation();
    start(CVector(3, 0, 0));
    // Back in the animated pose at the new place: the arm's centre half a foot out from the spine.
    expectNear(bodyPos(2), CVector(3, 5, 1.5f), 1e-4f);
}

// Ten chain bones struck near the sixth: its two neighbours share the impulse by 10/3 of their
// mass, the struck bone takes its own mass at the hit point, the others nothing.
TEST_F(SoftBodyTest, HitPointSharesTheImpulseAmongTheJoinedBones)
{
    SSbsDesc desc;
    for (int i = 0; i < kChainBones; ++i) {
        desc.bones.push_back(sbsBone(("c" + std::to_string(i)).c_str()));
        desc.bones.back().massLbs = 10.0f + i;
    }
    load(desc);
    CVector impulse(0, 2, 0);
    CVector hit = sim.bones[5]->bodyPos + CVector(0.1f, 0, 0);
    start(CVector(0, 0, 0), &impulse, &hit);
    const float s = gPhysics->getImpulseScalar() / sim.timeFactor.getTimeFactor();
    for (int i = 0; i < kChainBones; ++i) {
        SCOPED_TRACE(i);
        const float m = CPhysics::convertLbsToMass(10.0f + i);
        const dxBody* body = sim.bones[i]->body;
        const float expected = i == 4 || i == 6 ? 2 * s * m * 10 / 3 : i == 5 ? 2 * s * m : 0.0f;
        EXPECT_NEAR(body->force[1], expected, 1e-3f * (1 + expected));
    }
    // The struck bone also turns about its centre.
    EXPECT_NE(sim.bones[5]->body->torque[2], 0.0f);

    // Without a hit point every bone takes its own mass times the velocity.
    sim.stopSBS();
    start(CVector(0, 0, 0), &impulse);
    for (int i = 0; i < kChainBones; ++i) {
        SCOPED_TRACE(i);
        const float m = CPhysics::convertLbsToMass(10.0f + i);
        EXPECT_NEAR(sim.bones[i]->body->force[1], 2 * s * m, 1e-3f * (1 + 2 * s * m));
    }
}

TEST_F(SoftBodyTest, RestTestsFollowTheWakeTimer)
{
    for (bool hero : {false, true}) {
        SCOPED_TRACE(hero);
        load(ragdoll());
        sim.setCollideWithHero(hero);
        start(CVector(0, 0, 0));
        run(0.5f);
        EXPECT_FALSE(sim.isSBSAtRest()) << "never in the first second";
        EXPECT_FALSE(sim.isSBSNearRest());
        run(10.0f);
        EXPECT_EQ(sim.isSBSAtRest(), !hero);
        if (!hero) {
            EXPECT_FALSE(BodyIsEnabled(sim.bones[0]->body));
            sim.pump();
            EXPECT_FALSE(sim.isSBSAtRest());
        }
        sim.reset();
    }
}

TEST_F(SoftBodyTest, TweenBlendsFromTheSoftBodyPoseToTheAnimation)
{
    load(ragdoll());
    start(CVector(0, 0, 0));
    run(1.0f);
    sim.tweenToAnimation(0, 0, 0.3f);
    sim.process(0, &instance, nullptr, &pos, &rot, 0, 0);
    std::vector<SPoseBone> soft(instance.getBoneCount());
    instance.getPose(soft.data());
    instance.poseToHome(nullptr);
    std::vector<SPoseBone> home(instance.getBoneCount());
    instance.getPose(home.data());
    EXPECT_GT((soft[kRoot].origin - home[kRoot].origin).length(), 0.5f);
    // The bodies hold still while the pose blends.
    EXPECT_FALSE(BodyIsEnabled(sim.bones[0]->body));
    sim.process(0.15f, &instance, nullptr, &pos, &rot, 0, 0);
    expectNear(instance.getPoseBuffer()[kRoot].origin, (soft[kRoot].origin + home[kRoot].origin) * 0.5f, 1e-4f);
    EXPECT_EQ(sim.isTweeningActive(), 1);
    sim.process(0.15f, &instance, nullptr, &pos, &rot, 0, 0);
    expectNear(instance.getPoseBuffer()[kRoot].origin, home[kRoot].origin, 1e-5f);
    EXPECT_EQ(sim.isSBSActive(), 0);
    EXPECT_EQ(sim.isTweeningActive(), 0);
    EXPECT_EQ(sim.posed, 0);
}

TEST_F(SoftBodyTest, JointPulledApartCollidesOnlyWithBonesForASecond)
{
    load(ragdoll());
    start(CVector(0, 0, 0));
    BodySetPosition(sim.bones[3]->body, 0, 5, 6);
    sim.process(kFrame, &instance, nullptr, &pos, &rot, 0, 0);
    const CSoftBodyBone& hand = *sim.bones[3];
    EXPECT_EQ(GeomGetCollideBits(hand.geom), 2u);
    EXPECT_EQ(hand.savedCollideBits, 0x10D7u);
    EXPECT_FLOAT_EQ(hand.separationTimer, 1.0f);
    run(0.5f);
    EXPECT_EQ(GeomGetCollideBits(hand.geom), 2u);
    run(0.55f);
    EXPECT_EQ(GeomGetCollideBits(hand.geom), 0x10D7u);
}

// Both steps freeze bodies and shapes of an owner below the world and leave the pose alone.
TEST_F(SoftBodyTest, OwnerFallingOutOfTheWorldFreezesTheBodies)
{
    for (bool bonesim : {false, true}) {
        SCOPED_TRACE(bonesim);
        load(ragdoll());
        start(CVector(0, 0, 0));
        pos = CVector(0, -1001, 0);
        const CVector before = instance.getPoseBuffer()[kRoot].origin;
        if (bonesim) {
            sim.processBonesim(kFrame, &instance, nullptr, &pos, &rot);
        } else {
            sim.process(kFrame, &instance, nullptr, &pos, &rot, 0, 0);
        }
        EXPECT_EQ(sim.wakeTimer, 0.0f);
        for (int i = 0; i < sim.boneCount; ++i) {
            EXPECT_FALSE(BodyIsEnabled(sim.bones[i]->body));
            EXPECT_FALSE(GeomIsEnabled(sim.bones[i]->geom));
        }
        EXPECT_EQ(instance.getPoseBuffer()[kRoot].origin, before);
        sim.reset();
    }
}

// A step without the owner's placement works in, and keeps, the last one given.
TEST_F(SoftBodyTest, StepWithoutThePlacementKeepsTheLastOne)
{
    load(ragdoll());
    rot.genMatrix(CEulerAngles(0, 0.5f, 0));
    start(CVector(2, 0, 1));
    sim.setGravityEnable(0);
    sim.process(kFrame, &instance, nullptr, nullptr, nullptr, 0, 0);
    sim.processBonesim(kFrame, &instance, nullptr, nullptr, nullptr);
    EXPECT_EQ(sim.lastPos, CVector(2, 0, 1));
    EXPECT_TRUE(sim.lastRot == rot);
    expectNear(instance.getBoneOrgInBodySpace(kArm), CVector(0, 5, 1), 1e-4f);
}

TEST_F(SoftBodyTest, GetDeltaMovesTheBodyFrameUnderTheFirstBone)
{
    load(ragdoll());
    start(CVector(0, 0, 0));
    run(1.0f);
    const CVector first = sim.bones[0]->bodyPos;
    const CVector hand = sim.bones[3]->bodyPos;
    const CVector d = sim.getDelta();
    expectNear(d, first - CVector(0, 0.25f, 0), 1e-6f);
    expectNear(sim.bones[0]->bodyPos, CVector(0, 0.25f, 0), 1e-6f);
    expectNear(sim.bones[3]->bodyPos, hand - d, 1e-6f);
    sim.tweenToAnimation(0, 0, 0.3f);
    EXPECT_EQ(sim.getDelta(), CVector(0, 0, 0));
}

// The bones land on the floor and tell their owner through the callback and context it gave.
TEST_F(SoftBodyTest, ContactsReachTheCallbackWithTheContext)
{
    struct SHeard {
        int calls = 0;
        const dxGeom* geom = nullptr;
    };
    static SHeard heard;
    heard = SHeard();
    load(ragdoll());
    start(CVector(0, 0, 0));
    sim.setNotifyContactCallback(
        [](void* context, const dxJointContactGroup* group) {
            EXPECT_EQ(context, &heard);
            ++heard.calls;
            heard.geom = group->g1;
        },
        &heard);
    run(2.0f);
    EXPECT_GT(heard.calls, 0);
    sim.setSelfCollide(false);
    EXPECT_EQ(GeomGetCollideBits(sim.bones[2]->geom), 0x10D5u);
    sim.setSelfCollide(true);
    EXPECT_EQ(GeomGetCollideBits(sim.bones[2]->geom), 0x10D7u);
}

// While the body does not run, its shapes stand free on the animated bones for queries.
TEST_F(SoftBodyTest, PoseWhileInactivePlacesTheShapesOnTheBones)
{
    load(ragdoll());
    pos = CVector(1, 0, 0);
    sim.pose(&instance, &pos, &rot);
    const CSoftBodyBone& arm = *sim.bones[2];
    EXPECT_EQ(GeomGetBody(arm.geom), nullptr);
    expectNear(v3(GeomGetPosition(arm.geom)), CVector(1, 5, 1.5f), 1e-5f);
    start(pos);
    run(0.5f);
    const CVector moved = v3(GeomGetPosition(arm.geom));
    sim.pose(&instance, &pos, &rot);
    // A running body keeps its shapes.
    EXPECT_EQ(v3(GeomGetPosition(arm.geom)), moved);
    sim.stopSBS();
    EXPECT_FALSE(BodyIsEnabled(arm.body));
    EXPECT_FALSE(GeomIsEnabled(arm.geom));
    EXPECT_EQ(sim.posed, 0);
}

TEST_F(SoftBodyTest, MassesCountInKernelUnits)
{
    SSbsDesc desc = ragdoll();
    desc.version = 8;
    for (SSbsBoneDesc& b : desc.bones) {
        b.massLbs = 40;
    }
    load(desc);
    EXPECT_FLOAT_EQ(sim.getMass(true), 4 * CPhysics::convertLbsToMass(16));
    EXPECT_EQ(sim.getMass(false), 0.0f);
    start(CVector(0, 0, 0));
    BodyDisable(sim.bones[1]->body);
    EXPECT_FLOAT_EQ(sim.getMass(false), 3 * CPhysics::convertLbsToMass(16));
    EXPECT_FLOAT_EQ(BodyGetMassValue(sim.bones[0]->body), CPhysics::convertLbsToMass(16));
}

TEST_F(SoftBodyTest, CollideWithPartNamesTheBoneHit)
{
    struct SCase {
        int shape;
        float across;  // the shape's half width along x
    };
    const SCase cases[] = {{0, 0.25f}, {1, 0.5f}, {2, 0.5f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.shape);
        SSbsDesc desc = ragdoll();
        desc.bones[2].shapeKind = c.shape;
        desc.bones[2].size[0] = 2 * c.across;
        desc.bones[2].size[1] = 0.5f;
        desc.bones[2].size[2] = 1.0f;
        load(desc);
        sim.pose(&instance, &pos, &rot);
        const CVector centre = sim.bones[2]->worldPos;
        SCollisionResult results[4];
        CCollisionInfo query;
        query.setResultList(results, 0, 4);
        query.setupRay(centre + CVector(3, 0, 0), centre - CVector(3, 0, 0));
        ASSERT_TRUE(sim.collideWithPart(query, 2));
        ASSERT_GE(query.getResultCount(), 1);
        EXPECT_EQ(query.getResult(0)->partIndex, kArm);
        expectNear(query.getResult(0)->point, centre + CVector(c.across, 0, 0), 1e-3f);
        // Past the side of the box the ray misses.
        query.setDefaults();
        query.setResultList(results, 0, 4);
        query.setupRay(centre + CVector(3, 0, 0.6f), centre + CVector(-3, 0, 0.6f));
        EXPECT_FALSE(sim.collideWithPart(query, 2));
        EXPECT_FALSE(sim.collideWithPart(query, 4)) << "no such bone";
        sim.reset();
    }
}

// Bodies that have not moved pose every bone back where the animation had it, whatever the owner's
// place and heading; a kinematic bone is posed from the animation through its canonical frame.
TEST_F(SoftBodyTest, BodiesAtRestGiveBackTheAnimatedPose)
{
    for (int kinematicHand = 0; kinematicHand < 2; ++kinematicHand) {
        SCOPED_TRACE(kinematicHand);
        SSbsDesc desc = ragdoll();
        desc.bones[3].kinematic = kinematicHand;
        load(desc);
        rot.genMatrix(CEulerAngles(0, 0.7f, 0));
        start(CVector(5, 1, -2));
        sim.setGravityEnable(0);
        std::vector<CXForm> before;
        for (int b = 0; b < instance.getBoneCount(); ++b) {
            before.push_back(instance.getOneMatrix(b));
        }
        sim.process(kFrame, &instance, nullptr, &pos, &rot, 0, 0);
        for (int b : {kRoot, kSpine, kArm, kHand}) {
            SCOPED_TRACE(b);
            const CXForm& now = instance.getOneMatrix(b);
            for (int r = 0; r < 4; ++r) {
                expectNear(now.getRow(r), before[b].getRow(r), 1e-4f);
            }
        }
        EXPECT_EQ(BodyIsEnabled(sim.bones[3]->body), !kinematicHand);
        sim.reset();
        rot.identity();
    }
}

// A kinematic hand keeps its animated place and holds the arm by its own centre while the rest of
// the body swings down from it.
TEST_F(SoftBodyTest, KinematicBonePinsItsSimulatedParent)
{
    SSbsDesc desc = ragdoll();
    desc.bones[3].kinematic = 1;
    load(desc);
    start(CVector(0, 0, 0));
    const CVector pin = sim.bones[3]->worldPos;
    const float reach = (bodyPos(2) - pin).length();
    const CVector spine = bodyPos(1);
    run(2.0f);
    EXPECT_LT(bodyPos(1).y, spine.y - 0.3f) << "the body swings down from the hand";
    expectNear(bodyPos(3), pin, 1e-5f);
    EXPECT_NEAR((bodyPos(2) - pin).length(), reach, 0.1f);
    expectNear(instance.getBoneOrgInBodySpace(kHand), CVector(0, 5, 2), 1e-4f);
    EXPECT_FALSE(GeomIsEnabled(sim.bones[3]->geom));
}

// Steered toward the animation, a soft body lives in its owner's frame: moved 10 ft or turned a quarter, the
// owner takes its bodies along, and the instance stays posed where the owner is, not where it was. Both a
// ragdoll on the skeleton's root and a chain hung from the animated spine.
TEST_F(SoftBodyTest, RecapturedBodiesMoveAndTurnWithTheirOwner)
{
    SSbsDesc hung;
    hung.bones = {sbsBone("arm"), sbsBone("hand")};
    CMatrix quarter;
    quarter.fromQuatL2P(euler2quat_L2P(CEulerAngles(0.0f, kPi / 2.0f, 0.0f)));
    CMatrix still;
    still.identity();
    const struct {
        const char* what;
        SSbsDesc desc;
        int skeletonBone;
        CVector to;
        CMatrix turn;
    } cases[] = {{"ragdoll moved", ragdoll(), kSpine, CVector(10, 0, 0), still},
                 {"ragdoll turned", ragdoll(), kSpine, CVector(0, 0, 0), quarter},
                 {"hung chain moved", hung, kHand, CVector(10, 0, 0), still}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.desc);
        rot.identity();
        start(CVector(0, 0, 0));
        sim.setGravityEnable(0);
        instance.poseToAnimation();
        run(0.25f, 1);
        const CVector body = bodyPos(1);
        const CVector bone = instance.getBoneOrgInBodySpace(c.skeletonBone);
        pos = c.to;
        rot = c.turn;
        run(0.25f, 1);
        expectNear(bodyPos(1), c.turn.transform(body) + c.to, 0.05f);
        expectNear(instance.getBoneOrgInBodySpace(c.skeletonBone), bone, 0.05f);
        sim.reset();
    }
}

// Joints built in a bent pose hold that bend with stiff motors; re-captured every frame they hold
// the animation's straight pose instead.
TEST_F(SoftBodyTest, RecaptureHoldsTheBodiesTowardTheAnimation)
{
    float bends[2];
    for (int recapture = 0; recapture < 2; ++recapture) {
        SSbsDesc desc = ragdoll();
        for (SSbsBoneDesc& b : desc.bones) {
            b.stiff = 1;
        }
        load(desc);
        instance.setBoneOrientInParentBoneSpace(kArm, euler2quat_L2P(CEulerAngles(0.6f, 0, 0)));
        start(CVector(0, 0, 0), nullptr, nullptr, 1);
        sim.setGravityEnable(0);
        EXPECT_NEAR(armBend(sim), 0.6f, 1e-3f);
        instance.poseToAnimation();
        run(2.0f, recapture);
        bends[recapture] = armBend(sim);
        if (recapture) {
            // The stops close on the animation's angles.
            const dxJointAMotor* motor = static_cast<const dxJointAMotor*>(sim.bones[2]->motor);
            for (const dxJointLimitMotor& axis : motor->limitMotor) {
                EXPECT_EQ(axis.loStop, axis.hiStop);
            }
        }
        sim.reset();
    }
    EXPECT_NEAR(bends[0], 0.6f, 0.1f);
    EXPECT_LT(bends[1], 0.1f);

    // A fixed first bone on the skeleton's root is welded to the world by the recapture.
    load(ragdoll(3));
    start(CVector(0, 0, 0));
    ASSERT_EQ(sim.bones[0]->joint->link[0].body, nullptr);
    run(kFrame, 1);
    EXPECT_EQ(sim.bones[0]->joint->link[0].body, sim.bones[0]->body);
    EXPECT_EQ(sim.bones[0]->joint->link[1].body, nullptr);
}
