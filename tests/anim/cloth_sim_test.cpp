// Bone chains and cloth: set-up against a rig, the step's forms, clamps, sleep, links, collide shapes,
// angle limits, ground, the write-back, sub-steps, wind and the fatal stops.
#include "anim/bonesim.h"
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "tests/anim/anim_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

enum { kRoot, kChain1, kChain2, kFlapA, kFlapB, kLegL, kKneeL, kHand, kRigBones };

constexpr float kThirtieth = 0.033333335f;
constexpr float kSixtieth = 0.016666668f;

SJugBoneDesc simBone(const char* name, float x, float y, float z)
{
    SJugBoneDesc bone;
    bone.name = name;
    bone.tip[0] = x;
    bone.tip[1] = y;
    bone.tip[2] = z;
    return bone;
}

void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

class ClothSimTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        bind(clothRig());
    }

    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        AnimTest::TearDown();
    }

    // Binds the instance to a model of the rig (in its home pose).
    void bind(const std::vector<SRigBoneDesc>& rig)
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        std::string why;
        ASSERT_TRUE(readSkeleton(skeleton, buildSkeletonFile(rigSkeleton(rig)), &why, "rig")) << why;
        const std::string bytes = buildBfmFile(rigModel(rig, "rig.skl"));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(&skeleton, error)) << static_cast<const char*>(error);
        instance.setModelPtr(&model);
        instance.poseToHome(nullptr);
    }

    static void read(CClothSim& cloth, const SJugDesc& desc)
    {
        const std::string text = buildJugText(desc);
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        DynamicString error;
        ASSERT_TRUE(cloth.load(in, error, "test.jug")) << static_cast<const char*>(error);
    }

    void load(const SJugDesc& desc)
    {
        read(cloth, desc);
        DynamicString error;
        ASSERT_TRUE(cloth.setup(&instance, error));
    }

    void step(float dt, CVector* move = nullptr, int groundMode = 0, const CVector* ownerPos = nullptr,
              const CMatrix* ownerRot = nullptr)
    {
        cloth.process(dt, &instance, move, ownerPos, ownerRot, groundMode);
    }

    // Where the bone's matrix carries a point of its own frame.
    CVector inBody(int bone, const CVector& p) { return p * instance.getOneMatrix(bone); }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CClothSim cloth;
};

TEST_F(ClothSimTest, SetupBindsBonesShapesAndLinksInTheHomePose)
{
    SJugDesc desc;
    desc.bones = {simBone("chain1", 0, 0, 1), simBone("CHAIN2", 0, 0, 1), simBone("flapA", 0, -1, 0),
                  simBone("flapB", 0, -1, 0), simBone("root", 0, -2, 0)};
    SJugCollideDesc leg;
    leg.name = "legL";
    leg.radiusX = 0.5f;
    leg.radiusY = 0.25f;
    desc.collides = {leg};
    desc.links = {{0, 0, "flapA", "flapB", 99}};
    desc.linkScale = 1.5f;
    // A pose away from home: set-up measures the home pose anyway.
    instance.setBoneOrientInParentBoneSpace(kRoot, euler2quat_L2P(CEulerAngles(0, 1, 0)));
    load(desc);

    ASSERT_EQ(cloth.simCount, 5);
    EXPECT_EQ(cloth.boneCount, kRigBones);
    const SBoneSim* s = cloth.sims;
    EXPECT_EQ(s[1].boneIndex, kChain2);
    EXPECT_STREQ(s[1].boneName, "chain2");
    EXPECT_EQ(s[1].parentBoneIndex, kChain1);
    EXPECT_EQ(s[1].parentSim, &s[0]);
    EXPECT_EQ(s[0].parentSim, &s[4]);
    EXPECT_EQ(s[2].parentSim, &s[4]);
    expectNear(s[1].pos, CVector(0, 3, 2));
    EXPECT_FLOAT_EQ(s[1].tipLength, 1);
    // The simulated root works on its origin but keeps the length the file gave.
    expectNear(s[4].pos, CVector(0, 0, 0));
    EXPECT_EQ(s[4].tipOffset, CVector(0, 0, 0));
    EXPECT_FLOAT_EQ(s[4].tipLength, 2);

    // Links are measured between the bones in the home pose and scaled, both ways.
    EXPECT_FLOAT_EQ(cloth.links[0].restLength, 2);
    ASSERT_EQ(s[2].linkCount, 1);
    ASSERT_EQ(s[3].linkCount, 1);
    EXPECT_EQ(s[2].links[0], &s[3]);
    EXPECT_EQ(s[3].links[0], &s[2]);
    EXPECT_FLOAT_EQ(s[2].linkLengths[0], 3);

    // The leg's shape runs from the leg toward its child, one foot down.
    const SCollideBone& shape = cloth.collideBones[0];
    EXPECT_EQ(shape.boneIndex, kLegL);
    EXPECT_FLOAT_EQ(shape.length, 1);
    EXPECT_FLOAT_EQ(shape.capRadius, 0.375f);
    expectNear(CVector(0, -1, 0) * shape.boneToShape, CVector(0, 0, 1));
    EXPECT_EQ(cloth.prevPose[kRoot].rotation, quatIdentity);

    // Each step places the shape from the leg's matrix as posed now.
    instance.setBoneOrgInBodySpace(kLegL, CVector(0.5f, 2, 4));
    CVector move(0, 0, 0);
    step(kThirtieth, &move);
    expectNear(shape.shapeOrigin, CVector(0.5f, 2, 4));
    expectNear(shape.worldToShape.transform(CVector(0, -1, 0)), CVector(0, 0, 1));

    // Files before version 8 give indices; the bones take their names from the skeleton.
    SJugDesc old;
    old.version = 7;
    old.bones = {simBone("", 0, -1, 0)};
    old.bones[0].boneIndex = kFlapB;
    load(old);
    EXPECT_STREQ(cloth.sims[0].boneName, "flapB");
    expectNear(cloth.sims[0].pos, CVector(1, 2, 0));
}

TEST_F(ClothSimTest, SetupOnAModelOfAnotherSizeTakesAFreshPreviousPose)
{
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0)};
    load(desc);
    std::vector<SRigBoneDesc> bigger = clothRig();
    bigger[kFlapA].offset[0] = -3;
    bigger.push_back({"tail", kRoot, {0, 1, -2}});
    bind(bigger);
    DynamicString error;
    ASSERT_TRUE(cloth.setup(&instance, error));
    EXPECT_EQ(cloth.boneCount, kRigBones + 1);
    expectNear(cloth.prevPose[kFlapA].origin, CVector(-3, 3, 0));
    expectNear(cloth.prevPose[kRigBones].origin, CVector(0, 1, -2));
}

// With no spring a horizontal tip drops by gravity alone: v = g dt, so 32 dt^2 for the spring form, and
// 1024 dt^2 for the position form; then the bone's length pulls it back onto the circle. The step is
// held between 1/60 and 1/30 of a second.
TEST_F(ClothSimTest, OneStepDropsTheTipByItsFormWithTheStepClamped)
{
    struct SCase {
        int verlet;
        float dt;
        float drop;
    };
    const SCase cases[] = {
        {0, 0.1f, 32 * kThirtieth * kThirtieth},    {0, 0.001f, 32 * kSixtieth * kSixtieth},
        {0, 0.02f, 32 * 0.02f * 0.02f},             {1, 0.1f, 1024 * kThirtieth * kThirtieth},
        {1, 0.001f, 1024 * kSixtieth * kSixtieth},  {1, 0.02f, 1024 * 0.02f * 0.02f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "verlet " << c.verlet << " dt " << c.dt);
        SJugDesc desc;
        desc.bones = {simBone("chain2", 0, 0, 1)};
        desc.bones[0].verlet = c.verlet;
        instance.poseToHome(nullptr);
        load(desc);
        step(c.dt);
        const CVector origin(0, 3, 1);
        const CVector expected = origin + CVector(0, -c.drop, 1) * (1.0f / sqrtf(1 + c.drop * c.drop));
        expectNear(cloth.sims[0].pos, expected);
        // The bone now points at its tip; the chain above it is untouched.
        expectNear(inBody(kChain2, CVector(0, 0, 1)), expected);
        expectNear(inBody(kChain1, CVector(0, 0, 1)), origin);
    }
}

TEST_F(ClothSimTest, RestingClothSleepsAfterASecondAndWakesOnMotion)
{
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0), simBone("flapB", 0, -1, 0)};
    load(desc);
    CVector still(0, 0, 0);
    int steps = 0;
    while (cloth.pumpTimer > 0 && steps < 100) {
        step(kThirtieth, &still);
        ++steps;
    }
    // Thirty thirtieths make the second, give or take the rounding of the last.
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 31);

    // Asleep, the animated pose is left as it is.
    const CQuat turned = euler2quat_L2P(CEulerAngles(0.5f, 0, 0));
    instance.setBoneOrientInParentBoneSpace(kFlapA, turned);
    step(kThirtieth, &still);
    EXPECT_EQ(instance.getBoneOrientInParentBoneSpace(kFlapA), turned);
    EXPECT_EQ(cloth.pumpTimer, 0.0f);

    CVector moved(0, 0, 0.01f);
    step(kThirtieth, &moved);
    EXPECT_NE(instance.getBoneOrientInParentBoneSpace(kFlapA), turned);
    EXPECT_GT(cloth.pumpTimer, 0.9f);

    // A tip still swinging keeps the whole cloth awake.
    cloth.pumpTimer = 0.5f;
    cloth.sims[1].vel = CVector(3, 0, 0);
    step(kThirtieth, &still);
    EXPECT_EQ(cloth.pumpTimer, 1.0f);
}

TEST_F(ClothSimTest, SimulatedRootKeepsIdentityAndMovesItsOrigin)
{
    SJugDesc desc;
    desc.bones = {simBone("root", 0, -1, 0)};
    load(desc);
    instance.setBoneOrientInParentBoneSpace(kRoot, euler2quat_L2P(CEulerAngles(0, 1, 0)));
    step(kThirtieth);
    EXPECT_EQ(instance.getBoneOrientInParentBoneSpace(kRoot), quatIdentity);
    expectNear(instance.getBoneOrgInBodySpace(kRoot), CVector(0, -1, 0));
    expectNear(instance.getBoneOrgInBodySpace(kFlapB), CVector(1, 2, 0));
}

TEST_F(ClothSimTest, GroundLiftsTheTipInBodyOrWorldSpace)
{
    CMatrix upsideDown;
    upsideDown.genMatrix(CEulerAngles(0, 0, kPi));
    const CVector below(0, -1, 0);
    struct SCase {
        int mode;
        float height;
        const CVector* ownerPos;
        const CMatrix* ownerRot;
        float y;
    };
    const SCase cases[] = {
        // The flap's tip hangs at y 2; gravity cannot drop it further.
        {0, 2.5f, nullptr, nullptr, 2},
        {1, -999.9f, nullptr, nullptr, 2},
        {1, 2.5f, nullptr, nullptr, 2.5625f},
        {3, 2.5f, nullptr, nullptr, 2.5625f},
        // World ground: the owner stands a foot lower, so the tip is at world y 1.
        {2, 2.5f, &below, &kMatrixIdentity, 3.5625f},
        // Upside down the tip is at world y -2; the lift is up in the world, down in the body.
        {2, -1.5f, &kZeroVector, &upsideDown, 1.4375f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " height " << c.height);
        SJugDesc desc;
        desc.bones = {simBone("flapA", 0, -1, 0)};
        instance.poseToHome(nullptr);
        load(desc);
        cloth.setWorldGroundHeight(c.height);
        step(kThirtieth, nullptr, c.mode, c.ownerPos, c.ownerRot);
        EXPECT_NEAR(cloth.sims[0].pos.y, c.y, 1e-4f);
        EXPECT_NEAR(cloth.sims[0].pos.x, -1, 1e-4f);
    }
    // A ground contact takes the friction off the velocity.
    EXPECT_NEAR(cloth.sims[0].vel.y, 0.5f * -0.5625f / kThirtieth, 1e-2f);
}

TEST_F(ClothSimTest, LinksOnlyPullPastTheirScaledLength)
{
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0), simBone("flapB", 0, -1, 0)};
    desc.bones[0].gravity = 0;
    desc.links = {{0, 0, "flapA", "flapB", 0}};
    desc.linkScale = 1.5f;
    struct SCase {
        float bx;
        float ax;
    };
    // A's tip hangs at (-1, 2, 0); B's tip is put level with it.
    const SCase cases[] = {
        {0.5f, -1},
        {1.9f, -1},
        // Pulled 1 toward B, then back onto A's circle: 45 degrees out.
        {3, -1 + 0.70710678f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bx);
        instance.poseToHome(nullptr);
        load(desc);
        cloth.sims[1].pos = CVector(c.bx, 2, 0);
        step(kThirtieth);
        EXPECT_NEAR(cloth.sims[0].pos.x, c.ax, 1e-4f);
    }
}

// A shape 2 long across radii 1 and 0.5 (caps of 0.75), turned to run along body +x from (5, 0, 0).
TEST_F(ClothSimTest, CollideShapePushesPointsOutOfItsCylinderAndCaps)
{
    SCollideBone shape;
    shape.radiusX = 1;
    shape.radiusY = 0.5f;
    shape.capRadius = 0.75f;
    shape.length = 2;
    shape.shapeOrigin = CVector(5, 0, 0);
    // Body +x is the shape's z, body +z its -x (exactly, so a point on the axis stays on it).
    shape.worldToShape.setColumn(0, CVector(0, 0, 1));
    shape.worldToShape.setColumn(1, CVector(0, 1, 0));
    shape.worldToShape.setColumn(2, CVector(-1, 0, 0));
    auto body = [](float x, float y, float z) { return CVector(5 + z, y, -x); };
    struct SCase {
        const char* what;
        CVector local;
        float radius;
        bool touched;
        CVector pushed;
    };
    const SCase cases[] = {
        {"inside the cylinder", {0.5f, 0, 1}, 0, true, {1, 0, 1}},
        {"inside across y", {0, -0.25f, 0.5f}, 0, true, {0, -0.5f, 0.5f}},
        {"in the first cap", {0, 0, -0.5f}, 0, true, {0, 0, -0.75f}},
        {"in the second cap", {0, 0, 2.5f}, 0, true, {0, 0, 2.75f}},
        {"just outside the cylinder", {1.01f, 0, 1}, 0, false, {1.01f, 0, 1}},
        {"just outside the first cap", {0, 0, -0.76f}, 0, false, {0, 0, -0.76f}},
        {"outside the cap's rim", {0.9f, 0, -0.5f}, 0, false, {0.9f, 0, -0.5f}},
        {"just outside the second cap", {0, 0, 2.76f}, 0, false, {0, 0, 2.76f}},
        {"on the axis", {0, 0, 1}, 0, true, {0, 0, 1}},
        {"outside, inside once inflated", {1.2f, 0, 1}, 0.5f, true, {1.5f, 0, 1}},
        {"outside the first cap, inside inflated", {0, 0, -1}, 0.5f, true, {0, 0, -1.25f}},
        {"past the second cap inflated", {0, 0, 3.3f}, 0.5f, false, {0, 0, 3.3f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CVector p = body(c.local.x, c.local.y, c.local.z);
        EXPECT_EQ(shape.collide(p, c.radius), c.touched);
        expectNear(p, body(c.pushed.x, c.pushed.y, c.pushed.z));
    }
}

// The leg stands upright, its shape running down from its origin; flapA's tip hangs at (-1, 2, 0).
TEST_F(ClothSimTest, TipsAndMidpointsArePushedOutOfTheLeg)
{
    SJugCollideDesc leg;
    leg.name = "legL";
    leg.radiusX = 0.25f;
    leg.radiusY = 0.25f;
    struct SCase {
        const char* what;
        int verlet;
        int midpoints;
        bool linked;
        CVector legAt;
    };
    const SCase cases[] = {
        {"tip, spring", 0, 0, false, {-1, 2.2f, 0.1f}},
        {"tip, position step", 1, 0, false, {-1, 2.2f, 0.1f}},
        {"bone midpoint, spring", 0, 1, false, {-1, 2.2f, 0.1f}},
        {"link midpoint, position step", 1, 0, true, {0, 2.2f, 0.1f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SJugDesc desc;
        desc.bones = {simBone("flapA", 0, -1, 0), simBone("flapB", 0, -1, 0)};
        for (SJugBoneDesc& bone : desc.bones) {
            bone.collide = 1;
            bone.verlet = c.verlet;
            bone.collideMidpoints = c.midpoints;
            bone.midpointRadius = 0.5f;
        }
        if (c.linked) {
            // Long enough not to pull while the tips fall.
            desc.links = {{0, 0, "flapA", "flapB", 0}};
            desc.linkScale = 2;
        }
        desc.collides = {leg};
        instance.poseToHome(nullptr);
        load(desc);
        instance.setBoneOrgInBodySpace(kLegL, c.legAt);
        step(kThirtieth);
        const CVector& tip = cloth.sims[0].pos;
        if (c.midpoints != 0) {
            // The bone's midpoint (-1, 2.5, 0) sits in the leg's top cap, inflated by half a foot: the tip
            // moves twice as far as the midpoint, clear of the leg.
            EXPECT_NEAR(tip.x, -1, 1e-4f);
            EXPECT_GT(tip.y, 2.6f);
            EXPECT_LT(tip.z, -0.2f);
        } else if (!c.linked) {
            // Pushed sideways to the leg's radius plus the tip's.
            expectNear(tip, CVector(-1, 2, -0.2125f));
        } else {
            // The link's midpoint (0, 2, 0) is pushed the same way and takes both tips along; flapB's own
            // step, swinging back, nudges the pair a little further.
            EXPECT_NEAR(tip.x, -1, 1e-4f);
            EXPECT_NEAR(tip.z, -0.2125f, 0.01f);
            EXPECT_LT(cloth.sims[1].pos.z, -0.1f);
        }
        CVector clear = tip;
        EXPECT_FALSE(cloth.collideBones[0].collide(clear, 0.06f));
    }
}

// Zero pitch and heading follow the bone's canonical axis as the animation turns it: a tip that gravity
// pulls down is held at pitch 0.5 below it, whether the turn comes from the animation or the axis.
TEST_F(ClothSimTest, AngleLimitsHoldTheTipAboutTheAnimatedCanonicalAxis)
{
    struct SCase {
        const char* what;
        float animatedHeading;
        bool canonicalTurned;
        CVector tip;
    };
    const SCase cases[] = {
        {"animated", kHalfPi, false, {0, 0, 1}},
        {"canonical", 0, true, {1, 0, 0}},
    };
    const CVector expected = CVector(cosf(0.5f), -sinf(0.5f), 0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SRigBoneDesc> rig = clothRig();
        if (c.canonicalTurned) {
            // Columns: the canonical axes in the bone's frame; its forward is the bone's +x.
            const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
            std::copy(turned, turned + 9, rig[kFlapB].canonical);
        }
        bind(rig);
        ASSERT_EQ(skeleton.getBone(kFlapB).canonical.getColumn(2), c.canonicalTurned ? kUnitVectorX : kUnitVectorZ);
        SJugDesc desc;
        desc.bones = {simBone("flapB", c.tip.x, c.tip.y, c.tip.z)};
        desc.bones[0].limitAngles = 1;
        desc.bones[0].pitchMax = 0.5f;
        desc.bones[0].headingMin = -0.1f;
        desc.bones[0].headingMax = 0.1f;
        load(desc);
        // The tip starts where the animation holds it, straight ahead of the bone.
        cloth.sims[0].pos = CVector(2, 3, 0);
        const CQuat animated = euler2quat_L2P(CEulerAngles(0, c.animatedHeading, 0));
        for (int i = 0; i < 30; ++i) {
            instance.poseToHome(nullptr);
            instance.setBoneOrientInParentBoneSpace(kFlapB, animated);
            step(kThirtieth);
        }
        expectNear(cloth.sims[0].pos - CVector(1, 3, 0), expected, 1e-3f);
    }
}

TEST_F(ClothSimTest, HangingChainSettlesWithItsBonesPointingAtTheTips)
{
    SJugDesc desc;
    desc.bones = {simBone("chain1", 0, 0, 1), simBone("chain2", 0, 0, 1)};
    desc.bones[0].damping = 0.9f;
    desc.bones[1].damping = 0.9f;
    load(desc);
    CVector still(0, 0, 0);
    for (int i = 0; i < 300; ++i) {
        instance.poseToHome(nullptr);
        step(kThirtieth, &still);
    }
    expectNear(cloth.sims[0].pos, CVector(0, 2, 0), 1e-2f);
    expectNear(cloth.sims[1].pos, CVector(0, 1, 0), 1e-2f);
    // At rest it has gone to sleep; a pump wakes it for the next frame's pose.
    EXPECT_EQ(cloth.pumpTimer, 0.0f);
    cloth.pump();
    instance.poseToHome(nullptr);
    step(kThirtieth, &still);
    for (int s = 0; s < 2; ++s) {
        const SBoneSim& sim = cloth.sims[s];
        expectNear(inBody(sim.boneIndex, CVector(0, 0, 1)), sim.pos, 1e-4f);
    }
    expectNear(instance.getBoneOrgInBodySpace(kChain2), cloth.sims[0].pos, 1e-4f);
}

// Two sub-steps: the first from the previous frame's pose half-way to this one, the second at this one.
TEST_F(ClothSimTest, SubStepsTweenFromThePreviousPose)
{
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0)};
    desc.bones[0].gravity = 0;
    desc.bones[0].damping = 0;
    load(desc);
    instance.setBoneOrgInBodySpace(kRoot, CVector(0, 0, 2));
    cloth.process(kThirtieth, 2, &instance, nullptr, nullptr, nullptr, 0);
    // Held a foot from (-1, 3, 1), then from (-1, 3, 2).
    const CVector half = CVector(-1, 3, 1) + CVector(0, -1, -1) * (1.0f / sqrtf(2));
    CVector d = half - CVector(-1, 3, 2);
    d.normalize();
    expectNear(cloth.sims[0].pos, CVector(-1, 3, 2) + d, 1e-4f);
    expectNear(cloth.prevPose[kRoot].origin, CVector(0, 0, 2));
    EXPECT_EQ(cloth.prevPose[kFlapA].rotation, instance.getBoneOrientInParentBoneSpace(kFlapA));
}

// A cloth at rest counts down its second by the time it simulates. Split into parts or sub-steps, a frame's
// step is raised to 1/60 as a whole, not part by part, so a slow clock does not run the cloth faster; each
// part is still held to 1/30.
TEST_F(ClothSimTest, AFrameSplitInPartsSimulatesItsOwnTimeWithTheShortestStepForTheWhole)
{
    enum EForm { kOneStep, kSubSteps, kHalves };
    const struct {
        EForm form;
        float dt;
        float used;
    } cases[] = {
        {kOneStep, 0.004f, kSixtieth},  {kSubSteps, kSixtieth, kSixtieth}, {kSubSteps, 0.004f, kSixtieth},
        {kSubSteps, 0.1f, 2 * kThirtieth}, {kHalves, kSixtieth, kSixtieth},   {kHalves, 0.02f, 0.02f},
        {kHalves, 0.1f, 2 * kThirtieth},
    };
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0)};
    desc.bones[0].gravity = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << " dt " << c.dt);
        instance.poseToHome(nullptr);
        load(desc);
        switch (c.form) {
        case kOneStep:
            step(c.dt);
            break;
        case kSubSteps:
            cloth.process(c.dt, 2, &instance, nullptr, nullptr, nullptr, 0);
            break;
        case kHalves:
            cloth.processSplit(c.dt, 2, &instance, nullptr, nullptr, nullptr, 0);
            break;
        }
        EXPECT_NEAR(cloth.pumpTimer, 1.0f - c.used, 1e-6f);
    }
}

TEST_F(ClothSimTest, WindDrawsThreeNumbersPerTipForItsSpread)
{
    SJugDesc desc;
    desc.bones = {simBone("flapA", 0, -1, 0), simBone("flapB", 0, -1, 0)};
    desc.bones[1].inertia = 0.25f;
    load(desc);
    cloth.pumpTimer = 0;
    const CVector force(10, -4, 0);
    gRandomNumber = 12345;
    u32 state = 12345;
    auto draw = [&state] {
        state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return static_cast<float>(state) / 2147483648.0f;
    };
    CVector expected[2];
    for (int s = 0; s < 2; ++s) {
        const float inertia = s == 0 ? 0.01f : 0.25f;
        const float wx = 10 + (-1 + 2 * draw());
        const float wy = -4 + (-0.4f + 0.8f * draw());
        const float wz = 0 + 0 * draw();
        expected[s] = CVector(wx, wy, wz) * (1 - inertia);
    }
    cloth.applyForceToSystem(force);
    EXPECT_EQ(gRandomNumber, state);
    expectNear(cloth.sims[0].vel, expected[0]);
    expectNear(cloth.sims[1].vel, expected[1]);
    EXPECT_EQ(cloth.pumpTimer, 1.0f);
}

TEST_F(ClothSimTest, SetupStopsOnBonesItCannotUse)
{
    auto linked = [](std::vector<SJugLinkDesc> links, int version = 17) {
        SJugDesc desc;
        desc.version = version;
        desc.bones = {simBone("flapA", 0, -1, 0), simBone("flapB", 0, -1, 0)};
        desc.links = std::move(links);
        return desc;
    };
    struct SCase {
        const char* what;
        SJugDesc desc;
        const char* message;
    };
    std::vector<SCase> cases;
    SJugDesc missing;
    missing.bones = {simBone("tail", 0, -1, 0)};
    cases.push_back({"a missing bone", missing, "Can't find bone tail in skeleton rig"});
    SJugDesc badIndex;
    badIndex.version = 7;
    badIndex.bones = {simBone("", 0, -1, 0)};
    badIndex.bones[0].boneIndex = kRigBones;
    cases.push_back({"an index past the bones", badIndex, "SBoneSim::setup - invalid bone index"});
    SJugDesc childless = linked({});
    childless.collides.resize(1);
    childless.collides[0].name = "hand";
    cases.push_back({"a collide bone without children", childless, "Can't orient bone with no children!"});
    SJugDesc unknownShape = linked({});
    unknownShape.collides.resize(1);
    unknownShape.collides[0].name = "foot";
    cases.push_back({"an unknown collide bone", unknownShape, "Can't setup collide bone.  Can't find bone foot"});
    cases.push_back({"a link to an unsimulated bone", linked({{0, 0, "flapA", "chain1", 0}}),
                     "CClothSim::setupLinks - Didn't find two"});
    cases.push_back({"a link to an unknown bone", linked({{0, 0, "flapA", "wing", 0}}),
                     "Can't find bone wing in skeleton rig"});
    cases.push_back({"a link position past the bones", linked({{0, 2, "", "", 0}}, 12),
                     "CClothSim::setupLinks - Didn't find two"});
    cases.push_back({"a ninth link on one bone", linked(std::vector<SJugLinkDesc>(9, {0, 1, "", "", 0}), 12),
                     "Too many bone links"});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(load(c.desc), c.message);
    }
    // Eight links on one bone are allowed.
    load(linked(std::vector<SJugLinkDesc>(8, {0, 1, "", "", 0}), 12));
    EXPECT_EQ(cloth.sims[0].linkCount, 8);
}
