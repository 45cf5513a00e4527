// Skinned-model instances: binding, channels and their order, advancing with events, ends, tweens and
// root motion, posing through the channels, lazy bone matrices and bone edits, tags.
#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/deformable_model_instance.h"
#include "tests/anim/anim_fixture.h"
#include "foundation/math/math_utils.h"
#include "anim/skeletal_animation_file.h"
#include "tools/lib/anim/bfm_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum { kRoot, kSpine, kArm, kEyeL, kEyeR, kLidL, kLidR, kUpLidL, kUpLidR, kTip, kBones };
enum { kNone, kWalk, kIdle, kChain, kBadEnd, kStopped, kNudge, kEyeMoves, kCarry, kReach, kAnimations };

SAnimationRecordDesc record(const char* name, const char* file, s32 frames, s32 endAction)
{
    SAnimationRecordDesc r;
    r.name = name;
    r.fileName = file;
    r.frameCount = frames;
    r.framesPerSecond = 10;
    r.tweenInTime = 0;
    r.endAction = endAction;
    return r;
}

SAnimEventDesc signal(s16 frame, s32 index)
{
    SAnimEventDesc e;
    e.frame = frame;
    e.kind = 3;
    e.dataIndex = index;
    return e;
}

SSkeletonDesc rig()
{
    SSkeletonDesc desc;
    // The arm doubles as the head, so the spine is its neck.
    desc.bones = {{"root"},
                  {"spine", kRoot},
                  {"arm", kSpine},
                  {"eyeL", kArm},
                  {"eyeR", kArm},
                  {"bone_L_eye_lolid", kArm},
                  {"bone_R_eye_lolid", kArm},
                  {"bone_L_eye_uplid", kArm},
                  {"bone_R_eye_uplid", kArm},
                  {"tip", kRoot}};
    desc.headBone = kArm;
    desc.eyeBones[0] = kEyeL;
    desc.eyeBones[1] = kEyeR;
    for (const char* axis : {"lookX", "lookY", "lookZ"}) {
        desc.variables.push_back({axis, 0, {0, 0}, -100, 100});
    }
    desc.animations.push_back(placeholderRecord());
    SAnimationRecordDesc walk = record("walk", "walk.anm", 11, kEndActionLoop);
    walk.events = {signal(0, 1), signal(5, 2)};
    walk.ranges = {{0, 2, 4, ""}};
    desc.ranges = {"stride"};
    desc.animations.push_back(walk);
    desc.animations.push_back(record("idle", "idle.anm", 5, kEndActionHold));
    SAnimationRecordDesc chain = record("chain", "idle.anm", 5, kWalk);
    chain.nextStartFrame = 3;
    desc.animations.push_back(chain);
    desc.animations.push_back(record("badend", "idle.anm", 5, 0));
    SAnimationRecordDesc stopped = record("stopped", "idle.anm", 5, kEndActionHold);
    stopped.framesPerSecond = 0;
    desc.animations.push_back(stopped);
    desc.animations.push_back(record("nudge", "nudge.anm", 5, kEndActionHold));
    desc.animations.push_back(record("eye_moves", "eyes.anm", 5, kEndActionHold));
    desc.animations.push_back(record("carry", "carry.anm", 11, kEndActionHold));
    SAnimationRecordDesc reach = record("reach", "reach.anm", 11, kEndActionHold);
    reach.flags = kAnimFlagEaseTween;
    desc.animations.push_back(reach);
    return desc;
}

// Walk: the root slides 10 up +z over 10 frames and cancels that movement; the arm turns.
SAnimationFileDesc walkFile()
{
    SAnimationFileDesc file;
    file.frameCount = 11;
    file.channels.push_back({"root", keyList(0, {key(0, 0, 0, 0), key(10, 0, 0, 10)})});
    file.channels.push_back({"arm", keyList(2, {key(0, 0), key(10, 16384)})});
    file.rootTranslation = keyList(0, {key(0, 0, 0, 0), key(10, 0, 0, 10)});
    SAnimTagDesc grip;
    grip.name = "grip";
    grip.bone = "arm";
    grip.translation = keyList(0, {key(0, 1, 0, 0)});
    file.tags.push_back(grip);
    return file;
}

SAnimationFileDesc idleFile()
{
    SAnimationFileDesc file;
    file.frameCount = 5;
    file.channels.push_back({"spine", keyList(3, {key(0, 8192)})});
    file.channels.push_back({"arm", keyList(0, {key(0, 0, 2, 0)})});
    return file;
}

// Moves the spine 1 along +x.
SAnimationFileDesc nudgeFile()
{
    SAnimationFileDesc file;
    file.frameCount = 5;
    file.channels.push_back({"spine", keyList(0, {key(0, 1, 0, 0)})});
    return file;
}

// The left upper lid rises 1 along z from frame 0 to frame 4.
SAnimationFileDesc eyesFile()
{
    SAnimationFileDesc file;
    file.frameCount = 5;
    file.channels.push_back({"bone_L_eye_uplid", keyList(0, {key(0, 0, 0, 0), key(4, 0, 0, 1)})});
    return file;
}

// The body slides 10 up +z and turns a quarter of pi over 10 frames, canceling both; the tag
// "tray" rides on the body, moving along x with its own key frames.
SAnimationFileDesc carryFile()
{
    SAnimationFileDesc file;
    file.frameCount = 11;
    file.rootTranslation = keyList(0, {key(0, 0, 0, 0), key(10, 0, 0, 10)});
    file.rootRotation = keyList(8, {key(0, 0, 0, 0), key(10, 8192, 0, 0)});
    SAnimTagDesc tray;
    tray.name = "tray";
    tray.translation = keyList(0, {key(0, 0, 0, 0), key(2, 1, 0, 0), key(3, 4, 0, 0), key(10, 5, 0, 0)});
    tray.rotation = keyList(8, {key(0, 0, 0, 0)});
    tray.scale = keyList(1, {key(0, 1, 1, 1)});
    file.tags.push_back(tray);
    return file;
}

// Reach: the spine moves 2 along +x and "grip" sits 3 along x from the arm. Tweens into it are eased.
SAnimationFileDesc reachFile()
{
    SAnimationFileDesc file;
    file.frameCount = 11;
    file.channels.push_back({"spine", keyList(0, {key(0, 2, 0, 0)})});
    SAnimTagDesc grip;
    grip.name = "grip";
    grip.bone = "arm";
    grip.translation = keyList(0, {key(0, 3, 0, 0)});
    file.tags.push_back(grip);
    return file;
}

class RecordingPoser : public IDeformableModelPoser {
public:
    void animationEventHandler(const SAnimationEvent& event) override { events.push_back(event.dataIndex); }
    void onAnimationChange(CAnimInfo& request) override
    {
        ++changes;
        if (rewriteTo >= 0) {
            request.animation = rewriteTo;
        }
    }

    std::vector<int> events;
    int changes = 0;
    int rewriteTo = -1;
};

void expectXFormNear(const CXForm& a, const CXForm& b, float tolerance = 1e-4f)
{
    for (int row = 0; row < 4; ++row) {
        const CVector ra = a.getRow(row);
        const CVector rb = b.getRow(row);
        EXPECT_NEAR(ra.x, rb.x, tolerance) << "row " << row;
        EXPECT_NEAR(ra.y, rb.y, tolerance) << "row " << row;
        EXPECT_NEAR(ra.z, rb.z, tolerance) << "row " << row;
    }
}

}  // namespace

class ModelInstanceTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        writeAnimation("walk.anm", walkFile());
        writeAnimation("idle.anm", idleFile());
        writeAnimation("nudge.anm", nudgeFile());
        writeAnimation("eyes.anm", eyesFile());
        writeAnimation("carry.anm", carryFile());
        writeAnimation("reach.anm", reachFile());
        writeSkeleton("rig", rig());
        skeleton = loadSkeleton("rig.skl");
        ASSERT_NE(skeleton, nullptr);
        SBfmDesc desc;
        desc.lodCount = 0;
        desc.skeletonName = "rig.skl";
        desc.bones.resize(kBones);
        desc.bones[kSpine].offset[1] = 1;
        desc.bones[kArm].offset[1] = 2;
        desc.bones[kTip].offset[0] = 3;
        SBfmTagDesc tag;
        tag.name = "grip";
        tag.bone = kArm;
        desc.tags.push_back(tag);
        const std::string bytes = buildBfmFile(desc);
        folder.write("skeletal/rig.bfm", bytes);
        rigFile = bytes;
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(skeleton, error)) << static_cast<const char*>(error);
        instance.setModelPtr(&model);
        instance.setPoser(&poser);
    }

    void TearDown() override
    {
        instance.setModelPtr(nullptr);
        model.freeMemory();
        CSkeletonCache::removeReference(skeleton);
        AnimTest::TearDown();
    }

    CBlendChannel& slot0() { return instance.getChannel(0); }

    CSkeleton* skeleton = nullptr;
    CDeformableModel model;
    CDeformableModelInstance instance;
    RecordingPoser poser;
    std::string rigFile;
};

TEST_F(ModelInstanceTest, BindingSetsUpOneFullChannelAndTheHomePose)
{
    EXPECT_EQ(instance.getModelPtr(), &model);
    EXPECT_EQ(instance.getBoneCount(), kBones);
    ASSERT_EQ(instance.getChannelCount(), 1);
    EXPECT_STREQ(slot0().name, "Full Model");
    EXPECT_TRUE(slot0().boneSet.isAllBones());
    EXPECT_EQ(slot0().animation, 0);
    // Home pose: rest offsets as origins, so the arm sits 3 up.
    EXPECT_EQ(instance.getBoneOrgInBodySpace(kArm), CVector(0, 3, 0));
    EXPECT_EQ(instance.getBoneOrgInBodySpace(kTip), CVector(3, 0, 0));

    // The scale keeps only 0.1..10 and always returns the scale before.
    EXPECT_FLOAT_EQ(instance.setModelScale(2), 1);
    EXPECT_FLOAT_EQ(instance.setModelScale(0.05f), 2);
    EXPECT_FLOAT_EQ(instance.setModelScale(11), 2);
    EXPECT_FLOAT_EQ(instance.getModelScale(), 2);

    CDeformableModelInstance empty;
    EXPECT_EQ(empty.findSkeletonPtr(), nullptr);
    EXPECT_DEATH(empty.getSkeletonPtr(), "CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
    EXPECT_DEATH(empty.advance(0.1f), "Invalid skeleton pointer");
    CXForm tag;
    EXPECT_DEATH(empty.getTagToBodyMatrix("grip", &tag), "Invalid skeleton pointer");
}

TEST_F(ModelInstanceTest, ChannelsKeepPriorityOrderAndRefuseAFourthOrASecondLook)
{
    EXPECT_EQ(instance.addChannel(2, kSpine, "Upper", kChannelNormal), 1);
    EXPECT_EQ(instance.addChannel(2, -1, "HeadLook", kChannelHeadLook), 2);
    EXPECT_EQ(instance.addChannel(-1, -1, "Extra", kChannelNormal), -1);
    ASSERT_EQ(instance.getChannelCount(), 3);
    // Equal priorities keep the order of adding, after the lower one.
    EXPECT_EQ(instance.getChannelOrder(0), 0);
    EXPECT_EQ(instance.getChannelOrder(1), 1);
    EXPECT_EQ(instance.getChannelOrder(2), 2);
    EXPECT_TRUE(instance.getChannel(1).boneSet.contains(kArm));
    EXPECT_FALSE(instance.getChannel(1).boneSet.contains(kTip));

    // A fresh binding starts over; then a lower priority goes first and a second head look is refused.
    instance.setModelPtr(&model);
    EXPECT_EQ(instance.addChannel(1, -1, "HeadLook", kChannelHeadLook), 1);
    EXPECT_EQ(instance.addChannel(-1, -1, "headlook", kChannelHeadLook), -1);
    EXPECT_EQ(instance.addChannel(-1, -1, "First", kChannelNormal), 2);
    EXPECT_EQ(instance.getChannelOrder(0), 2);
    EXPECT_EQ(instance.getChannelOrder(1), 0);
    EXPECT_EQ(instance.getChannelOrder(2), 1);

    instance.setAnimation(kWalk, 0, 0, 1);
    instance.setAnimation(kWalk, 0, 0, 0);
    instance.clearChannels(false);
    EXPECT_EQ(instance.getChannel(1).animation, 0);
    EXPECT_EQ(slot0().animation, kWalk);
}

TEST_F(ModelInstanceTest, AdvanceFiresEventsLoopsHoldsAndCapsItsPasses)
{
    // The event at the start frame fires on the first advance, before any time is used.
    instance.setAnimation(kWalk);
    instance.advance(0.0001f);
    EXPECT_EQ(poser.events, std::vector<int>{1});

    // A lap and a half: frame 5's event, the loop back to 0 firing 1 again, then 5 once more.
    poser.events.clear();
    instance.advance(1.6f);
    EXPECT_EQ(poser.events, (std::vector<int>{2, 1, 2}));
    EXPECT_NEAR(slot0().frame, 6.001f, 1e-3f) << "the first advance moved 0.001 frames";

    // Ten passes at most: a long step stops after ten events or ends and drops the rest.
    poser.events.clear();
    instance.setAnimation(kWalk);
    instance.advance(100.0f);
    EXPECT_EQ(poser.events.size(), 7u) << "passes: 3 events + 2 ends per lap, cut at 10";

    // A hold stops on the last frame and uses no more time.
    instance.setAnimation(kIdle);
    instance.advance(10.0f);
    EXPECT_FLOAT_EQ(slot0().frame, 4);
    EXPECT_EQ(slot0().animation, kIdle);

    EXPECT_FALSE(instance.isInRange(0, -1));
    instance.setAnimation(kWalk, 3);
    EXPECT_TRUE(instance.isInRange(0, -1));
    EXPECT_TRUE(instance.isInRange(0, 0));
    EXPECT_FALSE(instance.isInRange(1, 0));
}

TEST_F(ModelInstanceTest, EndsChainThroughThePoserAndBadIndicesOrRatesChangeNothing)
{
    instance.setAnimation(kChain);
    instance.advance(0.5f);
    EXPECT_EQ(poser.changes, 1);
    EXPECT_EQ(slot0().animation, kWalk);
    EXPECT_GE(slot0().frame, 3.0f) << "starts at the record's next start frame";

    poser.rewriteTo = kIdle;
    instance.setAnimation(kChain);
    instance.advance(0.5f);
    EXPECT_EQ(slot0().animation, kIdle);

    // End action 0 continues with record 0, no animation: the channel goes idle.
    poser.rewriteTo = -1;
    const int changes = poser.changes;
    instance.setAnimation(kBadEnd);
    instance.advance(1.0f);
    EXPECT_EQ(poser.changes, changes + 1);
    EXPECT_EQ(slot0().animation, kNone);

    // Out of range: a request leaves the channel, an end naming no record holds its last frame.
    instance.setAnimation(kIdle);
    instance.setAnimation(kAnimations + 3);
    EXPECT_EQ(slot0().animation, kIdle);
    instance.setAnimation(kBadEnd);
    slot0().endAction = kAnimations;
    instance.advance(1.0f);
    EXPECT_EQ(slot0().animation, kBadEnd);
    EXPECT_FLOAT_EQ(slot0().frame, 4);

    // A rate of 0 leaves the frame where it is.
    instance.setAnimation(kStopped, 2);
    instance.advance(1.0f);
    EXPECT_FLOAT_EQ(slot0().frame, 2);

    // A queued request takes over at the end.
    instance.setAnimation(kIdle);
    CAnimInfo queued;
    queued.animation = kWalk;
    slot0().queued = queued;
    slot0().queuedCount = 1;
    instance.advance(0.45f);
    EXPECT_EQ(slot0().animation, kWalk);
}

TEST_F(ModelInstanceTest, TweensFadeThePreviousAnimationAndRootMotionIsWeighted)
{
    instance.setAnimation(kWalk, 0, 0);
    instance.advance(0.2f);
    EXPECT_NEAR(instance.canceledTranslation.z, 2.0f, 1e-4f);

    // Tween 0 replaces at once and clears a running tween.
    instance.setAnimation(kIdle, 0, 0.5f);
    EXPECT_FLOAT_EQ(slot0().tweenWeight, 1);
    EXPECT_EQ(slot0().prevAnimation, kWalk);
    instance.canceledTranslation = kZeroVector;
    instance.advance(0.25f);
    EXPECT_NEAR(slot0().tweenWeight, 0.5f, 1e-4f);
    // The walk plays on under the tween: 2.5 frames at its full previous weight times the tween weight 1.
    EXPECT_NEAR(instance.canceledTranslation.z, 2.5f, 1e-3f);
    EXPECT_NEAR(slot0().prevFrame, 4.5f, 1e-3f);
    instance.setAnimation(kWalk, 0, 0);
    EXPECT_FLOAT_EQ(slot0().tweenWeight, 0);
    EXPECT_EQ(slot0().prevAnimation, -1);

    // Fading out to no animation: the walk plays on under the tween as it fades.
    instance.setAnimation(kWalk, 0, 0);
    instance.setAnimation(kNone, 0, 0.5f);
    instance.canceledTranslation = kZeroVector;
    instance.advance(0.25f);
    EXPECT_NEAR(slot0().tweenWeight, 0.5f, 1e-4f);
    EXPECT_NEAR(slot0().prevFrame, 2.5f, 1e-3f);
    EXPECT_NEAR(instance.canceledTranslation.z, 2.5f, 1e-3f);
    instance.advance(0.3f);
    EXPECT_FLOAT_EQ(slot0().tweenWeight, 0);
    EXPECT_EQ(slot0().prevAnimation, -1);

    // Flag 0x20 keeps the frame while the tween fades.
    instance.setAnimation(kIdle, 1, 0.5f);
    slot0().flags |= kAnimFlagFrozen;
    instance.advance(0.1f);
    EXPECT_FLOAT_EQ(slot0().frame, 1);
    EXPECT_NEAR(slot0().tweenWeight, 0.8f, 1e-4f);
}

TEST_F(ModelInstanceTest, TweensFadeByTheTimeUsedAcrossEventsAndIntoAStoppedAnimation)
{
    // The walk's events at frames 0 and 5 stop passes; each pass fades the tween, and plays the idle on
    // under it, only by the time it used.
    instance.setAnimation(kIdle, 0, 0);
    instance.setAnimation(kWalk, 0, 1.0f);
    instance.advance(0.3f);
    EXPECT_NEAR(slot0().tweenWeight, 0.7f, 1e-4f);
    EXPECT_NEAR(slot0().prevFrame, 3.0f, 1e-3f);
    instance.advance(0.3f);
    EXPECT_EQ(poser.events, (std::vector<int>{1, 2}));
    EXPECT_NEAR(slot0().frame, 6.0f, 1e-3f);
    EXPECT_NEAR(slot0().tweenWeight, 0.4f, 1e-4f);
    EXPECT_NEAR(slot0().prevFrame, 4.0f, 1e-3f) << "the idle holds its last frame";

    // Into an animation whose rate is 0: its frame stays, the tween still fades over its time and gives
    // its snapshot back to the pool.
    CAnimInfo request;
    request.animation = kStopped;
    request.startFrame = 2;
    request.tweenTime = 0.5f;
    request.prevPoseMode = kPrevTweenPoseAlways;
    instance.setAnimation(request);
    ASSERT_NE(slot0().tweenPose, nullptr);
    instance.advance(0.25f);
    EXPECT_FLOAT_EQ(slot0().frame, 2);
    EXPECT_NEAR(slot0().tweenWeight, 0.5f, 1e-4f);
    instance.advance(0.3f);
    EXPECT_FLOAT_EQ(slot0().frame, 2);
    EXPECT_FLOAT_EQ(slot0().tweenWeight, 0);
    EXPECT_EQ(slot0().tweenPose, nullptr);
    EXPECT_EQ(gTweenPoseHeap.getFirst(), nullptr);
}

TEST_F(ModelInstanceTest, ElevenOverlappingTweensRunTheLastFromItsPreviousAnimation)
{
    std::vector<std::unique_ptr<CDeformableModelInstance>> others;
    for (int i = 0; i < 11; ++i) {
        others.push_back(std::make_unique<CDeformableModelInstance>());
        CDeformableModelInstance& other = *others.back();
        other.setModelPtr(&model);
        other.setAnimation(kWalk, 2, 0);
        CAnimInfo request;
        request.animation = kIdle;
        request.tweenTime = 0.5f;
        request.prevPoseMode = kPrevTweenPoseAlways;
        other.setAnimation(request);
        EXPECT_EQ(other.getChannel(0).tweenPose != nullptr, i < 10) << i;
        EXPECT_EQ(other.getChannel(0).prevAnimation, kWalk);
    }
    // Posing the eleventh mid-tween samples the walk itself: the same pose as the snapshot's instance.
    others[0]->poseToAnimation();
    others[10]->poseToAnimation();
    for (int bone = 0; bone < kBones; ++bone) {
        expectXFormNear(others[0]->getOneMatrix(bone), others[10]->getOneMatrix(bone));
    }
    others.clear();
    EXPECT_EQ(gTweenPoseHeap.getFirst(), nullptr) << "every snapshot went back to the pool";
}

TEST_F(ModelInstanceTest, PosingBlendsChannelsAndMatricesFollowBoneEdits)
{
    instance.setAnimation(kIdle, 0, 0);
    instance.poseToAnimation();
    instance.cacheAllMatrices();
    CXForm expected[kBones];
    std::vector<SPoseBone> pose(kBones);
    instance.getPose(pose.data());
    skeleton->computeMatricesForPose(expected, pose.data());
    for (int bone = 0; bone < kBones; ++bone) {
        expectXFormNear(instance.getOneMatrix(bone), expected[bone]);
    }
    EXPECT_NEAR(pose[kArm].origin.y, 4.0f, 1e-4f) << "the idle's arm origin plus the rest offset";

    // A weight-0 channel leaves the pose as the earlier channels left it.
    const int upper = instance.addChannel(1, kSpine, "Upper", kChannelNormal);
    CAnimInfo zero;
    zero.animation = kWalk;
    zero.tweenTime = 0;
    zero.weight = 0;
    zero.slot = upper;
    instance.setAnimation(zero);
    instance.poseToAnimation();
    std::vector<SPoseBone> after(kBones);
    instance.getPose(after.data());
    EXPECT_EQ(memcmp(after.data(), pose.data(), sizeof(SPoseBone) * kBones), 0);

    // A difference channel adds its animation's change from its base frame: the nudge moves the spine
    // 1 along x from the home pose's 0, on top of the idle.
    const int layer = instance.addChannel(2, -1, "Layer", kChannelDifference);
    CAnimInfo nudge;
    nudge.animation = kNudge;
    nudge.tweenTime = 0;
    nudge.slot = layer;
    nudge.diffBaseAnimation = kIdle;
    instance.setAnimation(nudge);
    instance.poseToAnimation();
    instance.getPose(after.data());
    EXPECT_NEAR(after[kSpine].origin.x, pose[kSpine].origin.x + 1.0f, 1e-4f);

    // Moving the spine recomputes its subtree; the tip, outside it, keeps its stored matrix.
    instance.cacheAllMatrices();
    const CXForm tipBefore = instance.getOneMatrix(kTip);
    const CVector armBefore = instance.getBoneOrgInBodySpace(kArm);
    const CVector spineBefore = instance.getBoneOrgInBodySpace(kSpine);
    instance.setBoneOrgInBodySpace(kSpine, spineBefore + CVector(0, 0, 5));
    EXPECT_EQ(instance.getMatrixState(), 0);
    EXPECT_EQ(&instance.getOneMatrix(kTip), &instance.getMatrices()[kTip]);
    EXPECT_TRUE(instance.getOneMatrix(kTip) == tipBefore);
    const CVector armAfter = instance.getBoneOrgInBodySpace(kArm);
    EXPECT_NEAR(armAfter.z - armBefore.z, 5.0f, 1e-4f);
    EXPECT_NEAR(instance.getBoneOrgInBodySpace(kSpine).z, spineBefore.z + 5.0f, 1e-4f);

    // A canonical orientation read back and set again leaves the bone's body matrix.
    CXForm canonical;
    instance.getBoneCanonicalToBodyMatrix(kArm, &canonical);
    CMatrix rows;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            rows.m[i][j] = canonical.m[i][j];
        }
    }
    const CXForm armMatrix = instance.getOneMatrix(kArm);
    instance.setBoneOrientInCanonicalBodySpace(kArm, rows);
    expectXFormNear(instance.getOneMatrix(kArm), armMatrix);

    // Orientations in body space round-trip through the parent's.
    const CQuat turn(cosf(0.3f), 0, sinf(0.3f), 0);
    instance.setBoneOrientInBodySpace(kArm, turn);
    const CQuat got = instance.calcBoneOrientInBodySpace(kArm);
    const float dot = got.w * turn.w + got.x * turn.x + got.y * turn.y + got.z * turn.z;
    EXPECT_NEAR(fabsf(dot), 1.0f, 1e-4f);
}

TEST_F(ModelInstanceTest, TagsComeFromTheAnimationBeforeTheModel)
{
    // The walk carries "grip" 1 along x from the arm; the model's "grip" sits on the arm itself.
    instance.setAnimation(kWalk, 0, 0);
    instance.poseToAnimation();
    CXForm tag;
    float weight = 0;
    ASSERT_TRUE(instance.getTagToBodyMatrix("grip", &tag, &weight, 0));
    EXPECT_FLOAT_EQ(weight, 1);
    const CVector arm = instance.getBoneOrgInBodySpace(kArm);
    EXPECT_NEAR(tag.getTranslation().x, arm.x + 1.0f, 1e-4f);

    instance.setAnimation(kIdle, 0, 0);
    instance.poseToAnimation();
    ASSERT_TRUE(instance.getTagToBodyMatrix("grip", &tag));
    expectXFormNear(tag, instance.getOneMatrix(kArm));
    EXPECT_FALSE(instance.getTagToBodyMatrix("nothing", &tag));
    EXPECT_FALSE(instance.getTagToBodyMatrixForAnimation("grip", &tag, kAnimations, 0, false));
}

TEST_F(ModelInstanceTest, HeadLookTurnsTheNeckHalfWayInsideTheCone)
{
    for (int i = 0; i < 3; ++i) {
        instance.headLookVars[i] = i;
    }
    // Without a look channel the setter does nothing.
    instance.setLookatPosInModelSpace(CVector(1, 2, 3));
    const int look = instance.addChannel(1, -1, "HeadLook", kChannelHeadLook);
    ASSERT_EQ(look, 1);
    EXPECT_EQ(instance.headLookChannel, -1) << "adding a look channel does not make it the head look's";
    instance.headLookChannel = look;
    instance.setAnimation(kIdle, 0, 0, look);
    instance.setLookatPosInModelSpace(CVector(500, 1, -500));
    float value = 0;
    ASSERT_TRUE(instance.getChannel(look).variables.getValue(0, &value));
    EXPECT_FLOAT_EQ(value, 100) << "clamped to the variable's range";

    struct Case {
        CVector target;
        float neckDegrees;
    } cases[] = {
        {CVector(0, 1, -10), 0},   // straight behind the neck (which sits 1 up): no turn
        {CVector(10, 1, -10), 15}, // behind and to one side: the cone's edge, half of 30 for the neck
        {CVector(0.5f, 1, 10), static_cast<float>(atan(0.05) * 90 / M_PI)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neckDegrees);
        instance.setLookatPosInModelSpace(c.target);
        instance.poseToAnimation();
        const CQuat neck = instance.getBoneOrientInParentBoneSpace(kSpine);
        EXPECT_NEAR(2 * acosf(fminf(fabsf(neck.w), 1.0f)) * 180 / M_PI, c.neckDegrees, 0.05f);
        EXPECT_NEAR(neck.x, 0, 1e-5f);
        EXPECT_NEAR(neck.z, 0, 1e-5f);
        // The head turns at most to its own cone's edge.
        EXPECT_GE(fabsf(instance.getBoneOrientInParentBoneSpace(kArm).w), cosf(static_cast<float>(M_PI / 12)) - 1e-5f);
    }
    const CVector edge = CDeformableModelInstance::constrainLookVector(static_cast<float>(M_PI / 6), CVector(3, 4, -1));
    EXPECT_NEAR(edge.z, 0.1f, 1e-6f);
    EXPECT_NEAR(sqrtf(edge.x * edge.x + edge.y * edge.y), tanf(static_cast<float>(M_PI / 6)) * 0.1f, 1e-6f);
    EXPECT_NEAR(edge.x / edge.y, 0.75f, 1e-5f);
}

TEST_F(ModelInstanceTest, EyeLookClampsItsAnglesAndTheLidsFollowEyeMoves)
{
    const int look = instance.addChannel(1, -1, "EyeLook", kChannelEyeLook);
    instance.eyeLookChannel = look;
    for (int i = 0; i < 3; ++i) {
        instance.eyeLookVars[i] = i;
    }
    instance.setAnimation(kIdle, 0, 0, look);
    const float limits[8] = {-0.5f, 0, 0.5f, 4, -0.2f, 0, 0.2f, 4};
    for (int i = 0; i < 8; ++i) {
        instance.lookatFloats[i] = limits[i];
    }
    // Far to the side at the eyes' height (3 up): the yaw is cut to its limit, the pitch stays 0.
    CVector side(100, 3, 0);
    if (delta2Orient(CVector(1, 0, 0)).heading < 0) {
        side.x = -100;
    }
    instance.setLookatEyePosInModelSpace(side);
    instance.poseToAnimation();
    const CQuat expected = euler2quat_L2P(CEulerAngles(0, 0.5f, 0));
    for (int eye : {kEyeL, kEyeR}) {
        const CQuat q = instance.getBoneOrientInParentBoneSpace(eye);
        EXPECT_NEAR(fabsf(q.w * expected.w + q.x * expected.x + q.y * expected.y + q.z * expected.z), 1, 1e-5f);
    }
    // The yaw at its maximum poses the lids at that limit's frame of "eye_moves".
    EXPECT_NEAR(instance.getBoneOrgInParentBoneSpace(kUpLidL).z, 1, 1e-4f);
    EXPECT_NEAR(instance.getBoneOrgInParentBoneSpace(kUpLidR).z, 0, 1e-6f);

    // Half the yaw limit: the lid halfway to frame 4 (sampled there, blended in by half).
    const float half = 0.25f;
    instance.setLookatEyePosInModelSpace(CVector(3 * tanf(half) * (side.x > 0 ? 1 : -1), 3, 3));
    instance.poseToAnimation();
    EXPECT_NEAR(instance.getBoneOrgInParentBoneSpace(kUpLidL).z, 0.5f, 0.05f);
}

TEST_F(ModelInstanceTest, CacheBindsTheNamedModelAndHoldsOneReference)
{
    CDeformableModelInstance named;
    named.setModelName("rig.dfm");
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(named.cache(error, dependencies)) << static_cast<const char*>(error);
    ASSERT_NE(named.getModelPtr(), nullptr);
    EXPECT_EQ(named.getSkeletonPtr(), skeleton);
    EXPECT_EQ(named.getChannelCount(), 1);

    // Renaming lets go of model and skeleton; a name the cache cannot load fails with its reason.
    named.setModelName("missing.dfm");
    EXPECT_EQ(named.getModelPtr(), nullptr);
    EXPECT_EQ(named.findSkeletonPtr(), nullptr);
    EXPECT_FALSE(named.cache(error, dependencies));
    EXPECT_NE(std::string(static_cast<const char*>(error)), "");
    // The released model is unheld, so the cache may drop it.
    CDeformableModelCache::removeUnused(false);
    EXPECT_EQ(CDeformableModelCache::find("rig.dfm"), nullptr);

    // The longest name the instance keeps loads; a longer one (a character file's model name may be) is
    // refused, not cut to the name of whichever model its first characters name.
    const std::string longest(CDeformableModelInstance::kModelNameSize - 1, 'r');
    folder.write("skeletal/" + longest + ".bfm", rigFile);
    named.setModelName(longest.c_str());
    ASSERT_TRUE(named.cache(error, dependencies)) << static_cast<const char*>(error);
    named.setModelName((longest + "s").c_str());
    EXPECT_FALSE(named.cache(error, dependencies));
    EXPECT_EQ(std::string(static_cast<const char*>(error)), "Model name " + longest + "... is longer than 79 characters");
    EXPECT_EQ(named.getModelPtr(), nullptr);
    named.setModelName(nullptr);
    CDeformableModelCache::removeUnused(false);
}

TEST_F(ModelInstanceTest, RootMotionUnderATweenWeighsTheMoveButNotTheTurn)
{
    instance.setAnimation(kCarry, 0, 0);
    instance.advance(0.2f);
    instance.setAnimation(kIdle, 0, 0.5f);
    instance.advance(0.25f);
    ASSERT_NEAR(slot0().tweenWeight, 0.5f, 1e-5f);
    ASSERT_NEAR(slot0().prevFrame, 4.5f, 1e-4f);
    instance.canceledTranslation = kZeroVector;
    instance.canceledRotation = CQuat(1, 0, 0, 0);
    instance.advance(0.1f);

    CVector move(kZeroVector);
    CQuat turn(1, 0, 0, 0);
    skeleton->getAnimation(kCarry).sumCanceledMovement(4.5f, 5.5f, &move, &turn, false, nullptr, *skeleton);
    ASSERT_GT(move.z, 0.5f);
    EXPECT_NEAR(instance.canceledTranslation.z, 0.5f * move.z, 1e-4f);
    const CQuat& got = instance.canceledRotation;
    EXPECT_NEAR(fabsf(got.w * turn.w + got.x * turn.x + got.y * turn.y + got.z * turn.z), 1, 1e-6f);
    EXPECT_LT(fabsf(got.w), 0.99999f) << "the turn is there, whole";
}

TEST_F(ModelInstanceTest, ABodyTagBetweenFramesFollowsTheCanceledMotion)
{
    const CSkeletalAnimation& carry = skeleton->getAnimation(kCarry);
    ASSERT_NE(carry.getFile(), nullptr);
    const STag& tray = carry.getFile()->getTag(carry.getFile()->findTagByName("tray"));
    const auto canceled = [&](float f) {
        CVector move(kZeroVector);
        CQuat turn(1, 0, 0, 0);
        carry.sumCanceledMovement(0, f, &move, &turn, false, nullptr, *skeleton);
        return SPoseBone{turn, CVector(1, 1, 1), move}.computeBoneToParentMatrix();
    };
    const auto at = [&](float f) { return tray.getTagToBoneMatrixForFrame(f, false) * canceled(f); };
    const CXForm expected = xformTween(at(2), at(3), 0.5f) * inverse(canceled(2.5f));

    CXForm tag;
    ASSERT_TRUE(instance.getTagToBodyMatrixForAnimation("tray", &tag, kCarry, 2.5f, false));
    expectXFormNear(tag, expected);
    // Not simply the sample at 2.5, and a whole frame is the sample itself.
    EXPECT_GT(fabsf(tag.getTranslation().z - tray.getTagToBoneMatrixForFrame(2.5f, false).getTranslation().z) +
                  fabsf(tag.getTranslation().x - tray.getTagToBoneMatrixForFrame(2.5f, false).getTranslation().x),
              1e-3f);
    ASSERT_TRUE(instance.getTagToBodyMatrixForAnimation("tray", &tag, kCarry, 3, false));
    expectXFormNear(tag, tray.getTagToBoneMatrixForFrame(3, false));
}

TEST_F(ModelInstanceTest, MirrorModesKeepToggleSetOrClearThePreviousFlag)
{
    struct Case {
        bool before;
        float tween;
        int mode;
        bool after;
    } const cases[] = {
        {false, 0.5f, 0, false}, {true, 0.5f, 0, true},  {false, 0.5f, 1, true},  {true, 0.5f, 1, false},
        {false, 0.5f, 2, true},  {true, 0.5f, 2, true},  {false, 0.5f, 3, false}, {true, 0.5f, 3, false},
        // Without a tween there is no previous state: keeping and toggling start from off.
        {true, 0.0f, 0, false},  {true, 0.0f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirrored " << c.before << ", tween " << c.tween << ", mode " << c.mode);
        CAnimInfo start;
        start.animation = kWalk;
        start.tweenTime = 0;
        start.mirrorMode = c.before ? 2 : 3;
        instance.setAnimation(start);
        ASSERT_EQ(slot0().mirror, c.before);
        CAnimInfo next;
        next.animation = kIdle;
        next.tweenTime = c.tween;
        next.mirrorMode = c.mode;
        instance.setAnimation(next);
        EXPECT_EQ(slot0().mirror, c.after);
    }
}

TEST_F(ModelInstanceTest, TheTimeScaleOfARequestSpeedsItsChannel)
{
    CAnimInfo request;
    request.animation = kWalk;
    request.startFrame = 1;
    request.tweenTime = 0;
    request.timeScale = 2;
    instance.setAnimation(request);
    instance.advance(0.15f);
    EXPECT_NEAR(slot0().frame, 4.0f, 1e-4f);
    EXPECT_NEAR(instance.canceledTranslation.z, 3.0f, 1e-3f);
}

TEST_F(ModelInstanceTest, TheEaseFlagShapesTheTweenUnlessTheRequestClearsIt)
{
    // A quarter of the tween left: eased it weighs sin^2(pi/8) of the pose and of the root motion.
    const float eased = powf(sinf(static_cast<float>(M_PI) / 8), 2);
    struct Case {
        int flagsToClear;
        int flags;
        float w;
    } const cases[] = {{0, kAnimFlagEaseTween, eased}, {kAnimFlagEaseTween, 0, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flagsToClear);
        instance.setAnimation(kWalk, 0, 0);
        CAnimInfo request;
        request.animation = kReach;
        request.tweenTime = 1.0f;
        request.flagsToClear = c.flagsToClear;
        instance.setAnimation(request);
        EXPECT_EQ(slot0().flags, c.flags);
        instance.advance(0.75f);
        ASSERT_NEAR(slot0().tweenWeight, 0.25f, 1e-5f);
        // The reach moves the spine 2 along x, the walk not at all.
        instance.poseToAnimation();
        std::vector<SPoseBone> pose(kBones);
        instance.getPose(pose.data());
        EXPECT_NEAR(pose[kSpine].origin.x, 2.0f * (1.0f - c.w), 1e-4f);
        // The walk plays on under the tween, its root moving one a frame.
        instance.canceledTranslation = kZeroVector;
        instance.advance(0.1f);
        EXPECT_NEAR(instance.canceledTranslation.z, c.w, 1e-4f);
    }
}

TEST_F(ModelInstanceTest, ThePreviousAnimationLoopsOrHoldsAtItsEndWhileATweenRuns)
{
    struct Case {
        int previous;
        float from;
        float frame;
        float moved;
    } const cases[] = {
        {kWalk, 9, 2, 3},  // 9 + 3 frames: the last frame 10, then round to 2; the root moved 1 + 2
        {kIdle, 3, 4, 0},  // a held animation stays on its last frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        instance.setAnimation(c.previous, c.from, 0);
        instance.setAnimation(kReach, 0, 1.0f);
        instance.canceledTranslation = kZeroVector;
        instance.advance(0.3f);
        EXPECT_NEAR(slot0().prevFrame, c.frame, 1e-4f);
        EXPECT_NEAR(instance.canceledTranslation.z, c.moved, 1e-3f);
    }
}

TEST_F(ModelInstanceTest, ALoadRestoresTheAnimationByNameOnce)
{
    instance.setAnimation(kWalk, 0, 0);
    instance.setAnimation(kIdle, 3, 0.5f);
    ASSERT_GT(slot0().tweenWeight, 0);
    strcpy(instance.restoreName, "WALK");
    instance.applyLoadedState();
    EXPECT_EQ(slot0().animation, kWalk);
    EXPECT_FLOAT_EQ(slot0().tweenWeight, 0);
    EXPECT_EQ(slot0().prevAnimation, -1);
    EXPECT_EQ(slot0().nextEvent, 1) << "the walk's next event after frame 3 is the one at 5";

    // The name is used up: a later load keeps what plays.
    instance.setAnimation(kIdle, 0, 0);
    instance.applyLoadedState();
    EXPECT_EQ(slot0().animation, kIdle);
    strcpy(instance.restoreName, "gone");
    instance.applyLoadedState();
    EXPECT_EQ(slot0().animation, 0);
}

TEST_F(ModelInstanceTest, UnderATweenTheTagBlendsBetweenTheAnimationsAndTheModel)
{
    // "grip" sits 3 along x from the arm in the reach, 1 in the walk, at the arm itself in the model;
    // the idle has none. With three quarters of the tween left:
    struct Case {
        int previous;
        int current;
        float along;
    } const cases[] = {
        {kWalk, kReach, 3 * 0.25f + 1 * 0.75f},  // both animations
        {kIdle, kWalk, 0.25f},                   // the model's toward the current one's by 1 - w
        {kWalk, kIdle, 0.75f},                   // the model's toward the previous one's by w
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " to " << c.current);
        instance.setAnimation(c.previous, 1, 0);
        CAnimInfo request;
        request.animation = c.current;
        request.startFrame = 1;
        request.tweenTime = 1.0f;
        request.flagsToClear = kAnimFlagEaseTween;
        instance.setAnimation(request);
        slot0().tweenWeight = 0.75f;
        instance.poseToAnimation();
        CXForm tag;
        float weight = 0;
        ASSERT_TRUE(instance.getTagToBodyMatrix("grip", &tag, &weight, 0));
        EXPECT_FLOAT_EQ(weight, 1);
        const CVector expected = CVector(c.along, 0, 0) * instance.getOneMatrix(kArm);
        EXPECT_NEAR((tag.getTranslation() - expected).length(), 0, 1e-4f);
    }
}
