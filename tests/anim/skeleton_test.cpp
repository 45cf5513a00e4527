// Skeletons and their animation records: loading and naming, look-ups with their messages, bone
// matrices, sampling through the match-up lists (reversal, mirroring, bone sets, equal hashes),
// binding files at load, on demand and later, blend nodes, and the refusal of bad files.
#include "anim/animation_var_context.h"
#include "anim/blend_node.h"
#include "effects/vortexa.h"
#include "tests/anim/anim_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// These are the indices of the bones in body(), so the two lists must keep the same order. kBones
// is their count, 5, which makes it the size of the pose buffer and also the first index that is
// no bone.
enum { kRoot, kSpine, kArmL, kArmR, kHead, kBones };
// Indices into the animation list of body(), in the same order. kNone stands for the placeholder
// record at 0, so the twelve records run from 0 to 11 and 12 is the first bad index.
enum { kNone, kWalk, kWalkBack, kWalkMirror, kWave, kBlendWalk, kRun, kJog, kStill, kAdd, kScrub, kBlendStill };

SAnimationRecordDesc record(const char* name, const char* file, s32 flags = 0)
{
    SAnimationRecordDesc r;
    r.name = name;
    r.fileName = file;
    r.flags = flags;
    return r;
}

// Makes a record that plays other records instead of a file. The tests below use kind 1 as a tween
// across its animations, kind 2 as an additive blend and kind 4 as a scrub. The variable is an
// index into the skeleton's variables, and slots past the given animations keep their defaults.
SAnimationRecordDesc blend(const char* name, s32 kind, std::vector<s32> animations, s32 variable = 0)
{
    SAnimationRecordDesc r;
    r.name = name;
    r.blend = true;
    r.blendKind = kind;
    r.blendVariable = variable;
    r.frameCount = 11;
    for (size_t i = 0; i < animations.size(); ++i) {
        r.blendAnimations[i] = animations[i];
    }
    return r;
}

// Returns a fresh, valid description by value, so a test can change one field of its copy and know
// that this field alone causes the result.
SSkeletonDesc body()
{
    SSkeletonDesc desc;
    // A parent must come before its children, since the loader refuses a bone whose parent index
    // is its own or higher. The arms name each other as mirror bones, which is what makes a
    // mirrored pose swap their channels.
    desc.bones = {{"root"}, {"spine", kRoot}, {"armL", kSpine, kArmR}, {"armR", kSpine, kArmL}, {"head", kSpine}};
    // The head's channels come in about another axis: its matrix turns x into y.
    const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    memcpy(desc.bones[kHead].canonical, swap, sizeof swap);
    desc.ranges = {"idle", "loop"};
    // The range is 0 to 1, so the value set in a context is already the fraction across a blend.
    // With three animations 0.75 becomes 0.75 * 2 = 1.5: halfway from the second to the third.
    desc.variables = {{"speed", 0.5f, {0, 0}, 0.0f, 1.0f}};
    // Flag 0x1 mirrors a record, 0x2 plays it backwards and 0x4 leaves its file unbound until
    // something else loads it. Three records name walk.anm so that the sharing of one file can be
    // counted.
    desc.animations = {placeholderRecord(),
                       record("walk", "walk.anm"),
                       record("walkBack", "walk.anm", 0x2),
                       record("walkMirror", "walk.anm", 0x1),
                       record("wave", "wave.anm", 0x4),
                       blend("blendWalk", 1, {kWalk, kRun, kJog}),
                       record("run", "run.anm"),
                       record("jog", "jog.anm"),
                       record("still", "still.anm"),
                       blend("add", 2, {kWalk, kRun}),
                       blend("scrub", 4, {kWalk}),
                       blend("blendStill", 1, {kStill, kRun})};
    // The other records run at 30, so jog makes the blended rate differ. Halfway between run and
    // jog the rate is (30 + 20) / 2 = 25. Jog spans 20 frames to run's 10, so the correction is
    // 0.5 + 0.5 / 2 = 0.75, which gives 18.75.
    desc.animations[kJog].framesPerSecond = 20;
    desc.headBone = kHead;
    return desc;
}

// The channels are out of bone order, one name differs in case and "tail" has no bone at all, so
// sampling only works if channels are matched to bones by name. By the poses expected below, list
// kind 0 is an origin, 1 a scale, 2 a turn about y and 3 a turn about x. A value of 16384 is a
// quarter turn.
SAnimationFileDesc walkFile()
{
    SAnimationFileDesc file;
    file.frameCount = 11;
    file.channels.push_back({"ROOT", keyList(0, {key(0, 0, 0, 0), key(10, 1, 0, 10)})});
    file.channels.push_back({"armL", keyList(2, {key(0, 0), key(10, 16384)})});
    file.channels.push_back({"armR", keyList(3, {key(0, 8192)})});
    file.channels.push_back({"spine", keyList(1, {key(0, 2, 2, 2)})});
    file.channels.push_back({"head", keyList(3, {key(0, 8192)})});
    file.channels.push_back({"tail", keyList(3, {key(0, 100)})});
    // The root's travel is kept apart from its pose channel: sumCanceledMovement reads 10 units of
    // z over 10 frames here, without the x drift that the root channel has.
    file.rootTranslation = keyList(0, {key(0, 0, 0, 0), key(10, 0, 0, 10)});
    return file;
}

// The constant x tells which file a pose came from: wave gives 7, run 1, jog 2 and still 3. A
// blend of two then shows as a value between them. With one frame both keys fall on frame 0, so
// endZ must be 0 for them to agree.
SAnimationFileDesc rootOnly(s32 frames, float x, float endZ)
{
    SAnimationFileDesc file;
    file.frameCount = frames;
    file.channels.push_back({"root", keyList(0, {key(0, x, 0, 0), key(frames - 1, x, 0, endZ)})});
    file.rootTranslation = keyList(0, {key(0, 0, 0, 0), key(frames - 1, 0, 0, endZ)});
    return file;
}

}  // namespace

// Gives each test the five animation files and the "body" skeleton on disc. Nothing is loaded yet,
// so a test decides for itself in which order files and skeletons enter their caches.
class SkeletonTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        writeAnimation("walk.anm", walkFile());
        writeAnimation("wave.anm", rootOnly(5, 7, 0));
        writeAnimation("run.anm", rootOnly(11, 1, 20));
        writeAnimation("jog.anm", rootOnly(21, 2, 20));
        writeAnimation("still.anm", rootOnly(1, 3, 0));
        writeSkeleton("body", body());
    }

    // Samples an animation of the skeleton into pose, every bone first set to a marker value.
    void sample(const CSkeleton& skeleton, int animation, float frame, bool mirror = false,
                const CBoneSet* set = nullptr, const CAnimationVarContext* context = nullptr)
    {
        // No animation here produces 9 in an origin or a scale, so a bone that still holds it
        // after sampling was not written.
        SPoseBone marker;
        marker.rotation = CQuat(9, 9, 9, 9);
        marker.scale = CVector(9, 9, 9);
        marker.origin = CVector(9, 9, 9);
        // The buffer is refilled on each call, so a test that compares two samples must copy the
        // first. It holds kBones entries; tests with skeletons of another size fill their own
        // buffer and request.
        pose.assign(kBones, marker);
        SGetPoseInfo info = {animation, frame, mirror, set, pose.data(), 0, context};
        skeleton.getPoseFrame(info);
    }

    std::vector<SPoseBone> pose;
};

TEST_F(SkeletonTest, LoadsUnderTheSklNameAndLooksUpWithMessages)
{
    CSkeleton* skeleton = loadSkeleton("body.skl");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_STREQ(skeleton->getName(), "body.skl");
    // The cache ignores case and hands out the same skeleton, but this load still takes a
    // reference of its own. That is why the loop at the end releases this skeleton twice.
    EXPECT_EQ(loadSkeleton("BODY.SKL"), skeleton);
    EXPECT_EQ(skeleton->getBoneCount(), kBones);
    EXPECT_EQ(skeleton->getHeadBone(), kHead);
    EXPECT_EQ(skeleton->getEyeBone(0), -1);
    EXPECT_EQ(skeleton->getAnimationCount(), 12);
    // Any other extension is stored as ".skl", so a second request by it loads the file again.
    CSkeleton* plain = loadSkeleton("body");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, skeleton);
    CSkeleton* again = loadSkeleton("body");
    EXPECT_NE(again, plain);

    char why[256];
    EXPECT_EQ(skeleton->findBoneByName("ARMR", why), kArmR);
    EXPECT_EQ(skeleton->findBoneByName("tail", why), -1);
    EXPECT_STREQ(why, "Can't find bone tail in skeleton body.skl!");
    EXPECT_EQ(skeleton->findBoneByNameHash(static_cast<s32>(computeStringHashIgnoreCase("Head", 0)), why), kHead);
    // The message prints the hash in hexadecimal without a prefix, so 0x1234 shows as 1234.
    EXPECT_EQ(skeleton->findBoneByNameHash(0x1234, why), -1);
    EXPECT_STREQ(why, "Can't find bone with hash 1234 in skeleton body.skl!");
    EXPECT_EQ(skeleton->findRangeByName("LOOP", why), 1);
    EXPECT_EQ(skeleton->findRangeByName("jump", why), -1);
    EXPECT_STREQ(why, "Can't find range \"jump\" in skeleton 'body.skl'");
    EXPECT_EQ(skeleton->findAnimationByName("Jog", why), kJog);
    EXPECT_EQ(skeleton->findAnimationByName("swim", why), -1);
    EXPECT_STREQ(why, "Can't find animation \"swim\" in skeleton \"body.skl\"");
    // The message buffer may be left out; a failed look-up then just returns -1.
    EXPECT_EQ(skeleton->findBoneByName("nothing"), -1);

    std::string reason;
    // A request for a .skl opens the binary .skb in the skeletal folder, and the message names the
    // path that was tried.
    EXPECT_EQ(loadSkeleton("legs.skl", &reason), nullptr);
    EXPECT_EQ(reason, "Can't open 'skeletal\\legs.skb'");
    // The kept name carries ".skl": a name that fits its 127 characters only without an extension (as
    // a skinned model's skeleton field may hold) is refused, whether read from a file or a package.
    for (const std::string& name : {std::string(124, 'a') + ".skl", std::string(125, 'a'), std::string(127, 'a')}) {
        // With the extension these names come to 128, 129 and 131 characters, all over the limit
        // of 127.
        EXPECT_EQ(loadSkeleton(name.c_str(), &reason), nullptr) << name.size();
        EXPECT_EQ(reason, "Skeleton name '" + name + "' is longer than 127 characters with the extension .skb.");
        CSkeleton unnamed;
        EXPECT_FALSE(readSkeleton(unnamed, buildSkeletonFile(body()), &reason, name.c_str()));
        EXPECT_EQ(reason, "Skeleton name '" + name + "' is longer than 127 characters with the extension .skl.");
        EXPECT_EQ(unnamed.getBoneCount(), 0);
    }
    CSkeleton longest;
    // 123 characters and the four of ".skl" make exactly 127, the longest name that is accepted.
    const std::string fits(123, 'b');
    ASSERT_TRUE(readSkeleton(longest, buildSkeletonFile(body()), &reason, fits.c_str())) << reason;
    EXPECT_EQ(longest.getName(), fits + ".skl");

    for (CSkeleton* held : {skeleton, skeleton, plain, again}) {
        CSkeletonCache::removeReference(held);
    }
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
}

TEST_F(SkeletonTest, BranchLevelsAndBoneMatrices)
{
    CSkeleton* skeleton = loadSkeleton("body.skl");
    ASSERT_NE(skeleton, nullptr);
    // The level counts the steps up from the bone to the ancestor: 0 for the bone itself and -1
    // when the ancestor is not on its path. An ancestor of -1 counts one step past the root, so
    // the head gives spine 1, root 2, then 3.
    const struct {
        int bone, ancestor, level;
    } cases[] = {{kHead, kHead, 0}, {kHead, kSpine, 1}, {kHead, kRoot, 2}, {kArmL, kArmR, -1}, {kHead, -1, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(skeleton->boneBranchLevel(c.bone, c.ancestor), c.level) << c.bone << " " << c.ancestor;
    }
    CSkeletonCache::removeReference(skeleton);

    // A quaternion of length 2 still gives a pure rotation: a quarter turn about z, x onto y.
    CSkeleton two;
    SSkeletonDesc desc;
    desc.bones = {{"a"}, {"b", 0}};
    ASSERT_TRUE(readSkeleton(two, buildSkeletonFile(desc)));
    SPoseBone bones[2];
    bones[0].rotation = CQuat(2 * sqrtf(0.5f), 0, 0, 2 * sqrtf(0.5f));
    bones[0].scale = CVector(1, 1, 1);
    bones[0].origin = CVector(5, 0, 0);
    bones[1].rotation = quatIdentity;
    bones[1].scale = CVector(2, 2, 2);
    bones[1].origin = CVector(1, 0, 0);
    CXForm matrices[2];
    two.computeMatricesForPose(matrices, bones);
    EXPECT_NEAR((matrices[0].getRow(0) - CVector(0, 1, 0)).length(), 0.0f, 1e-5f);
    // The child's origin (1, 0, 0) is turned by its parent to (0, 1, 0) and then moved by the
    // parent's (5, 0, 0), which gives (5, 1, 0).
    EXPECT_NEAR((matrices[1].getTranslation() - CVector(5, 1, 0)).length(), 0.0f, 1e-5f);
    // The rows are the images of the axes, so they carry the child's scale of 2 as well as the
    // quarter turn it inherits: x goes to (0, 2, 0) and y to (-2, 0, 0).
    EXPECT_NEAR((matrices[1].getRow(0) - CVector(0, 2, 0)).length(), 0.0f, 1e-5f);
    EXPECT_NEAR((matrices[1].getRow(1) - CVector(-2, 0, 0)).length(), 0.0f, 1e-5f);
}

TEST_F(SkeletonTest, RecordsSampleThroughTheMatchupLists)
{
    CSkeleton* skeleton = loadSkeleton("body.skl");
    ASSERT_NE(skeleton, nullptr);
    const CSkeletalAnimation& walk = skeleton->getAnimation(kWalk);
    ASSERT_NE(walk.getFile(), nullptr);
    EXPECT_EQ(walk.getFrameCount(), 11);
    // Records of one file share it: each holds its own reference.
    EXPECT_EQ(walk.getFile(), skeleton->getAnimation(kWalkBack).getFile());
    EXPECT_EQ(walk.getFile()->getReferenceCount(), 3);

    sample(*skeleton, kWalk, 10);
    expectQuatNear(pose[kArmL].rotation, sqrtf(0.5f), 0, sqrtf(0.5f), 0);
    EXPECT_EQ(pose[kRoot].origin, CVector(1, 0, 10));
    // The root has only an origin channel in walk.anm. The parts without a channel come out at
    // their home values, not at the marker, so an exact identity is expected.
    expectQuatNear(pose[kRoot].rotation, 1, 0, 0, 0, 0.0f);
    EXPECT_EQ(pose[kSpine].scale, CVector(2, 2, 2));
    EXPECT_EQ(pose[kSpine].origin, CVector(0, 0, 0));
    // The head's x rotation arrives about y through its axis matrix.
    expectQuatNear(pose[kHead].rotation, cosf(kPi / 8), 0, sinf(kPi / 8), 0);
    const std::vector<SPoseBone> last = pose;

    // Frame 15 lies past the last frame, 10, and is held there instead of wrapping round.
    sample(*skeleton, kWalk, 15);
    EXPECT_EQ(pose[kRoot].origin, last[kRoot].origin);
    // Played backwards, frame 0 of the record is frame 10 of the file.
    sample(*skeleton, kWalkBack, 0);
    EXPECT_EQ(pose[kRoot].origin, last[kRoot].origin);
    expectQuatNear(pose[kArmL].rotation, sqrtf(0.5f), 0, sqrtf(0.5f), 0);

    // Mirrored: the left arm takes the right arm's channel, w and x negated, origin x negated.
    sample(*skeleton, kWalkMirror, 10);
    expectQuatNear(pose[kArmL].rotation, -cosf(kPi / 8), -sinf(kPi / 8), 0, 0);
    expectQuatNear(pose[kArmR].rotation, -sqrtf(0.5f), 0, sqrtf(0.5f), 0);
    // The root has no mirror bone, so it keeps its own channel and only its x changes sign.
    EXPECT_EQ(pose[kRoot].origin, CVector(-1, 0, 10));
    // The request's mirror and the record's cancel.
    sample(*skeleton, kWalkMirror, 10, true);
    EXPECT_EQ(pose[kRoot].origin, last[kRoot].origin);
    expectQuatNear(pose[kArmL].rotation, sqrtf(0.5f), 0, sqrtf(0.5f), 0);

    // A bone set leaves the other bones as they were; the whole skeleton counts as no set.
    CBoneSet arms;
    arms.reset(skeleton, kArmL);
    arms.addRange(kArmR, kArmR);
    sample(*skeleton, kWalk, 10, false, &arms);
    EXPECT_EQ(pose[kRoot].origin, CVector(9, 9, 9));
    EXPECT_EQ(pose[kHead].scale, CVector(9, 9, 9));
    expectQuatNear(pose[kArmL].rotation, sqrtf(0.5f), 0, sqrtf(0.5f), 0);
    sample(*skeleton, kWalk, 10, false, &skeleton->getAllBonesSet());
    EXPECT_EQ(pose[kRoot].origin, last[kRoot].origin);

    CVector movement;
    CQuat turn;
    // Five of the ten frames cover half of the 10 units. The call returns 1 when it has movement
    // to give and 0 when there is none, as for the one-frame blend further down.
    EXPECT_EQ(walk.sumCanceledMovement(0, 5, &movement, &turn, false, nullptr, *skeleton), 1);
    EXPECT_EQ(movement, CVector(0, 0, 5));
    EXPECT_EQ(skeleton->getAnimation(kWalkBack).sumCanceledMovement(0, 5, &movement, &turn, false, nullptr, *skeleton),
              1);
    EXPECT_EQ(movement, CVector(0, 0, -5));

    // 12 equals the animation count, the first index out of range. The call that dies runs in a
    // child process, so the skeleton here is still valid and has to be released.
    EXPECT_DEATH(sample(*skeleton, 12, 0), "CSkeleton::getPoseFrame - bogus animation 12 requested from skeleton 'body.skl'");
    CSkeletonCache::removeReference(skeleton);
}

TEST_F(SkeletonTest, EqualHashesGiveTheChannelsToTheFirstOnly)
{
    SSkeletonDesc desc;
    const s32 hash = static_cast<s32>(computeStringHashIgnoreCase("armL", 0));
    // Both bones carry the hash of "armL" in place of one made from their own names, so walk.anm's
    // armL channel matches either of them.
    desc.bones = {{"root"}, {"one", 0, -1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, kSkbAuto, hash},
                  {"two", 0, -1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, kSkbAuto, hash}};
    desc.animations = {placeholderRecord(), record("walk", "walk.anm")};
    CSkeleton skeleton;
    ASSERT_TRUE(readSkeleton(skeleton, buildSkeletonFile(desc)));
    pose.assign(3, SPoseBone());
    SGetPoseInfo info = {1, 10, false, nullptr, pose.data(), 0, nullptr};
    skeleton.getPoseFrame(info);
    const bool oneTurned = pose[1].rotation.y > 0.5f;
    const bool twoTurned = pose[2].rotation.y > 0.5f;
    // Which of the two gets the channel is left open; the test only demands that exactly one
    // turns. At frame 10 the turned bone has y = 0.707, well over the 0.5 used to tell them apart.
    EXPECT_NE(oneTurned, twoTurned);
    EXPECT_EQ((oneTurned ? pose[2] : pose[1]).rotation, quatIdentity);
}

// A bone name longer than the 23 characters the files keep: the skeleton and the animation file each keep
// the same 23, so the bone takes its channel and is found by the name as kept.
TEST_F(SkeletonTest, ABoneOfALongNameTakesItsChannel)
{
    const std::string name = "Bip01 L Forearm Twist Bone01";
    SAnimationFileDesc file;
    file.frameCount = 11;
    file.channels.push_back({name, keyList(2, {key(0, 0), key(10, 16384)})});
    writeAnimation("twist.anm", file);
    SSkeletonDesc desc;
    desc.bones = {{"root"}, {name, 0}};
    desc.animations = {placeholderRecord(), record("twist", "twist.anm")};
    CSkeleton skeleton;
    ASSERT_TRUE(readSkeleton(skeleton, buildSkeletonFile(desc)));
    // The kept name is "Bip01 L Forearm Twist B". If only one side cut the name, the hashes would
    // differ and the bone would stay in its home pose.
    EXPECT_EQ(skeleton.findBoneByName(name.substr(0, 23).c_str()), 1);
    pose.assign(2, SPoseBone());
    SGetPoseInfo info = {1, 10, false, nullptr, pose.data(), 0, nullptr};
    skeleton.getPoseFrame(info);
    expectQuatNear(pose[1].rotation, sqrtf(0.5f), 0, sqrtf(0.5f), 0);
}

TEST_F(SkeletonTest, FilesBindAtLoadOnDemandOrWhenTheyArrive)
{
    // A file already cached is shared by the skeleton's records.
    CSkeletalAnimationFile* run = loadAnimation("run.anm");
    ASSERT_NE(run, nullptr);
    CSkeleton* skeleton = loadSkeleton("body.skl");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->getAnimation(kRun).getFile(), run);
    // One reference belongs to this test's own load and one to the run record.
    EXPECT_EQ(run->getReferenceCount(), 2);

    // On demand: unbound (the home pose) until the file enters the cache, then bound at once.
    const CSkeletalAnimation& wave = skeleton->getAnimation(kWave);
    EXPECT_EQ(wave.getFile(), nullptr);
    sample(*skeleton, kWave, 2);
    // Zero and not the marker 9: an unbound record still writes a pose, the home one.
    EXPECT_EQ(pose[kRoot].origin, CVector(0, 0, 0));
    EXPECT_EQ(pose[kHead].rotation, quatIdentity);
    CSkeletalAnimationFile* waveFile = loadAnimation("wave.anm");
    ASSERT_NE(waveFile, nullptr);
    // The record is bound by the load of the file itself; the skeleton is neither reloaded nor
    // asked.
    EXPECT_EQ(wave.getFile(), waveFile);
    EXPECT_EQ(waveFile->getReferenceCount(), 2);
    sample(*skeleton, kWave, 2);
    EXPECT_EQ(pose[kRoot].origin, CVector(7, 0, 0));
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("WAVE"), &wave);
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("fly"), nullptr);

    // These give back only the test's own references. The records still hold both files until the
    // skeleton goes, and only then can the file cache count reach zero.
    CSkeletalAnimationFileCache::removeReference(waveFile);
    CSkeletalAnimationFileCache::removeReference(run);
    CSkeletonCache::removeReference(skeleton);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);
}

TEST_F(SkeletonTest, BlendNodes)
{
    CSkeleton* skeleton = loadSkeleton("body.skl");
    ASSERT_NE(skeleton, nullptr);
    CAnimationVarContext context;
    // Without variables a blend is its first animation.
    sample(*skeleton, kBlendWalk, 10);
    EXPECT_EQ(pose[kRoot].origin, CVector(1, 0, 10));
    // Three animations: 0.5 lands on the second exactly, 0.75 halfway between the second and third.
    context.setValue(0, 0.5f);
    sample(*skeleton, kBlendWalk, 0, false, nullptr, &context);
    // Walk has x = 0 and run x = 1 on their first frames, so x = 1 shows that run has the full
    // weight.
    EXPECT_EQ(pose[kRoot].origin, CVector(1, 0, 0));
    context.setValue(0, 0.75f);
    sample(*skeleton, kBlendWalk, 0, false, nullptr, &context);
    EXPECT_NEAR((pose[kRoot].origin - CVector(1.5f, 0, 0)).length(), 0.0f, 1e-5f);
    // Both play in step: frame 10 of run is frame 20 of jog.
    sample(*skeleton, kBlendWalk, 10, false, nullptr, &context);
    // Run at frame 10 and jog at frame 20 have both reached z = 20. Taking frame 10 of both would
    // give (20 + 10) / 2 = 15.
    EXPECT_NEAR((pose[kRoot].origin - CVector(1.5f, 0, 20)).length(), 0.0f, 1e-4f);
    const CBlendNode& node = *skeleton->getAnimation(kBlendWalk).getBlendNode();
    int a = 0;
    int b = 0;
    float t = 0;
    // A value right on the second animation is reported as the end of the first pair, t = 1 from
    // walk to run, and not as the start of the next pair.
    ASSERT_TRUE(node.getTweenComponents(&a, &b, &t, 0.5f));
    EXPECT_EQ(a, kWalk);
    EXPECT_EQ(b, kRun);
    EXPECT_EQ(t, 1.0f);
    // 2.0 lies above the variable's range and is held at its maximum of 1, the end of the last
    // pair.
    ASSERT_TRUE(node.getTweenComponents(&a, &b, &t, 2.0f));
    EXPECT_EQ(a, kRun);
    EXPECT_EQ(b, kJog);
    EXPECT_EQ(t, 1.0f);
    // Rates: run 30, jog 20, jog twice as long: 25 blended, then the length correction.
    EXPECT_FLOAT_EQ(skeleton->getAnimation(kBlendWalk).getFPS(&context, *skeleton), 18.75f);
    CVector movement;
    CQuat turn;
    EXPECT_EQ(skeleton->getAnimation(kBlendWalk).sumCanceledMovement(0, 10, &movement, &turn, false, &context,
                                                                      *skeleton),
              1);
    EXPECT_NEAR((movement - CVector(0, 0, 20)).length(), 0.0f, 1e-4f);

    // Additive: walk plus what takes walk's first frame to run's.
    sample(*skeleton, kAdd, 10, false, nullptr, &context);
    // Walk at frame 10 is (1, 0, 10). The difference between the first frames of walk and run is
    // (1, 0, 0), so the sum is (2, 0, 10); adding run's frame 10 would have moved z as well.
    EXPECT_EQ(pose[kRoot].origin, CVector(2, 0, 10));
    // The difference's inverse negates w, so the rotation may come back as its negation.
    EXPECT_NEAR(fabsf(pose[kArmL].rotation.dotProduct(CQuat(sqrtf(0.5f), 0, sqrtf(0.5f), 0))), 1.0f, 1e-5f);
    EXPECT_EQ(skeleton->getAnimation(kAdd).getFPS(&context, *skeleton), 30.0f);
    // Scrub: the variable picks walk's frame.
    context.setValue(0, 0.3f);
    sample(*skeleton, kScrub, 0, false, nullptr, &context);
    // The frame passed in is 0 and has no effect: 0.3 of walk's ten frame steps is frame 3, where
    // z is 3.
    EXPECT_NEAR(pose[kRoot].origin.z, 3.0f, 1e-5f);
    // A one-frame first animation maps to frame 0 of the other, and its infinite length ratio takes the
    // rate to L(1 - t); a one-frame second animation has no ratio at all and keeps the blended rate.
    context.setValue(0, 0.5f);
    sample(*skeleton, kBlendStill, 8, false, nullptr, &context);
    // Halfway between still's x of 3 and run's 1. Although frame 8 is asked for, z stays 0 because
    // run is held at its frame 0.
    EXPECT_NEAR((pose[kRoot].origin - CVector(2, 0, 0)).length(), 0.0f, 1e-5f);
    // The blended rate is 30 and t is 0.5, so 30 * (1 - 0.5) = 15.
    EXPECT_FLOAT_EQ(skeleton->getAnimation(kBlendStill).getFPS(&context, *skeleton), 15.0f);
    // Without variables there is no tween to take a rate from.
    EXPECT_EQ(skeleton->getAnimation(kBlendWalk).getFPS(nullptr, *skeleton), 30.0f);
    // The movement still holds (0, 0, 20) from the earlier call, so the zero checked next shows
    // that the output is written even when the result is 0.
    EXPECT_EQ(skeleton->getAnimation(kBlendStill).sumCanceledMovement(0, 0.5f, &movement, &turn, false, &context,
                                                                       *skeleton),
              0);
    EXPECT_EQ(movement, CVector(0, 0, 0));
    CSkeletonCache::removeReference(skeleton);

    // A tween whose second animation is missing produces no pose at all.
    SSkeletonDesc lone = body();
    // A tween may be loaded with -1 in a slot, while the additive blend is refused for it at load.
    // The gap therefore only shows when the blend is sampled.
    lone.animations[kBlendWalk].blendAnimations[1] = -1;
    CSkeleton loneSkeleton;
    ASSERT_TRUE(readSkeleton(loneSkeleton, buildSkeletonFile(lone)));
    // The context still holds 0.5 for the variable, which picks the pair of walk and the missing
    // animation.
    sample(loneSkeleton, kBlendWalk, 0, false, nullptr, &context);
    EXPECT_EQ(pose[kRoot].origin, CVector(9, 9, 9));
    EXPECT_EQ(loneSkeleton.getAnimation(kBlendWalk).getFPS(&context, loneSkeleton), 30.0f);

    // A variable whose range is a single value blends as if at its minimum: the first animation.
    SSkeletonDesc flat = body();
    // The minimum equals the maximum, so the position inside the range cannot be found by dividing
    // by its width, which is zero.
    flat.variables.push_back({"fixed", 2.0f, {0, 0}, 2.0f, 2.0f});
    flat.animations[kBlendWalk].blendVariable = 1;
    CSkeleton flatSkeleton;
    ASSERT_TRUE(readSkeleton(flatSkeleton, buildSkeletonFile(flat)));
    sample(flatSkeleton, kBlendWalk, 10, false, nullptr, &context);
    EXPECT_EQ(pose[kRoot].origin, CVector(1, 0, 10));

    SSkeletonDesc toStill = body();
    // The same pair the other way round: now the one-frame animation is the second, and the rate
    // stays at the blended 30.
    toStill.animations[kBlendStill].blendAnimations[0] = kRun;
    toStill.animations[kBlendStill].blendAnimations[1] = kStill;
    CSkeleton toStillSkeleton;
    ASSERT_TRUE(readSkeleton(toStillSkeleton, buildSkeletonFile(toStill)));
    EXPECT_FLOAT_EQ(toStillSkeleton.getAnimation(kBlendStill).getFPS(&context, toStillSkeleton), 30.0f);
}

TEST_F(SkeletonTest, BadSkeletonsAreRefusedWithTheirReason)
{
    // Each case spoils one thing in a valid description and names the exact message, so an earlier
    // check that fires by mistake fails the test too.
    struct Case {
        const char* error;
        std::function<void(SSkeletonDesc&)> spoil;
    };
    const Case cases[] = {
        {"Bad bone count 240 (at most 239).", [](SSkeletonDesc& d) { d.boneCount = 240; }},
        {"Bad bone count -1 (at most 239).", [](SSkeletonDesc& d) { d.boneCount = -1; }},
        {"Bone 2 (armL) has the parent 2.", [](SSkeletonDesc& d) { d.bones[kArmL].parent = kArmL; }},
        {"Bone 1 (spine) has the parent 3.", [](SSkeletonDesc& d) { d.bones[kSpine].parent = kArmR; }},
        {"Bone 3 (armR) has the mirror bone 5.", [](SSkeletonDesc& d) { d.bones[kArmR].mirror = kBones; }},
        {"Bone 4 (head) has the subtree end 5.", [](SSkeletonDesc& d) { d.bones[kHead].subtreeEnd = kBones; }},
        {"Bone 4 (head) has the subtree end 3.", [](SSkeletonDesc& d) { d.bones[kHead].subtreeEnd = 3; }},
        {"Bad named-range count 33 (at most 32).", [](SSkeletonDesc& d) { d.rangeCount = 33; }},
        {"Bad animation-variable count 33 (at most 32).", [](SSkeletonDesc& d) { d.variableCount = 33; }},
        {"Bad animation count -2.", [](SSkeletonDesc& d) { d.animationCount = -2; }},
        {"Bad animation count 100000.", [](SSkeletonDesc& d) { d.animationCount = 100000; }},
        {"Look-at bone 5 is not a bone of the skeleton (5 bones).", [](SSkeletonDesc& d) { d.eyeBones[1] = 5; }},
        {"Bad sound event count -1.", [](SSkeletonDesc& d) { d.animations[kWalk].soundEventCount = -1; }},
        {"Event 0 of animation 'walk' refers to entry 0 of 0.",
         [](SSkeletonDesc& d) { d.animations[kWalk].events.push_back({3, 1, 0, ""}); }},
        {"Event 0 of animation 'walk' refers to entry 1 of 1.",
         [](SSkeletonDesc& d) {
             d.animations[kWalk].effectEvents.push_back({"smoke", 1, -1, ""});
             // One effect event exists, so entry 0 is the last valid one and entry 1 is already
             // out of range.
             d.animations[kWalk].events.push_back({3, 2, 1, ""});
         }},
        {"Event 1 of animation 'walk' is at frame 2, before event 0 at frame 5.",
         [](SSkeletonDesc& d) { d.animations[kWalk].events = {{5, 3, 1, ""}, {2, 3, 2, ""}}; }},
        {"Effect event 0 of animation 'walk' names bone 5 of 5.",
         [](SSkeletonDesc& d) { d.animations[kWalk].effectEvents.push_back({"smoke", 1, 5, ""}); }},
        {"Blend animation 'blendWalk' uses animation 12 of 12.",
         [](SSkeletonDesc& d) { d.animations[kBlendWalk].blendAnimations[2] = 12; }},
        {"Blend animation 'add' uses animation -1 of 12.",
         [](SSkeletonDesc& d) { d.animations[kAdd].blendAnimations[1] = -1; }},
        {"Blend animation 'blendWalk' uses variable 1 of 1.",
         [](SSkeletonDesc& d) { d.animations[kBlendWalk].blendVariable = 1; }},
        {"Blend animation 'blendWalk' reaches itself through other blends.",
         [](SSkeletonDesc& d) { d.animations[kBlendWalk].blendAnimations[1] = kBlendWalk; }},
        {"Blend animation 'add' reaches itself through other blends.",
         [](SSkeletonDesc& d) {
             // The loop runs through two blends, add to scrub and back to add, so looking only for
             // a blend that names itself would miss it. Sampling such a loop would never end.
             d.animations[kAdd].blendAnimations[1] = kScrub;
             d.animations[kScrub].blendAnimations[0] = kAdd;
         }},
        {"Animation 'walk' continues with animation 12 of 12.", [](SSkeletonDesc& d) { d.animations[kWalk].endAction = 12; }},
        {"Animation 'walk' has the bad frame count -4.", [](SSkeletonDesc& d) { d.animations[kWalk].frameCount = -4; }},
        {"The skeleton file ends early.", [](SSkeletonDesc& d) { d.truncate = 2; }},
        {"An animation record ends early.", [](SSkeletonDesc& d) { d.truncate = 60; }},
    };
    for (const Case& c : cases) {
        SSkeletonDesc desc = body();
        c.spoil(desc);
        CSkeleton skeleton;
        std::string why;
        EXPECT_FALSE(readSkeleton(skeleton, buildSkeletonFile(desc), &why)) << c.error;
        EXPECT_EQ(why, c.error);
        // A refused skeleton must be left empty, even when the fault was found after its bones had
        // been read.
        EXPECT_EQ(skeleton.getBoneCount(), 0);
        EXPECT_EQ(skeleton.getAnimationCount(), 0);
    }
    // Names that fill their fields.
    std::string bytes = buildSkeletonFile(body());
    // The offset of the first bone's name in the written file, 28 bytes in. It is counted by hand
    // and has to follow any change to what the writer puts before the bones.
    const size_t firstBone = 4 + 20 + 4;
    // The name field has 24 bytes for at most 23 characters and the closing zero. Filling all 24
    // leaves no end inside the field.
    memset(&bytes[firstBone], 'x', 24);
    CSkeleton skeleton;
    std::string why;
    EXPECT_FALSE(readSkeleton(skeleton, bytes, &why));
    EXPECT_EQ(why, "The name of bone 0 does not end inside its field.");
    // Every file refused above left no animation file held.
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);

    SSkeletonDesc old = body();
    old.version = 29;
    // A wrong version stops the program instead of returning false with a reason, so it cannot be
    // one of the cases above.
    EXPECT_DEATH(readSkeleton(skeleton, buildSkeletonFile(old)), "CSkeleton::loadStreamBinary - Bad version 29 must be 30");
}

TEST_F(SkeletonTest, CacheBindsSoundsAndReportsEffectsThatFail)
{
    SSkeletonDesc desc = body();
    desc.animations[kWalk].soundEvents = {{"Play_Step", 0.5f, 0, "", 0}};
    desc.animations[kWalk].effectEvents = {{"puff", 1.0f, kArmL, ""}, {"", 1.0f, -1, "grip"}};
    // An event holds its frame, kind, entry index and user data, in rising frame order. Kind 1
    // points into the sound events and kind 2 into the effect events. Kind 7 points into neither
    // list, so its index of 99 is kept as given and its data stays null.
    desc.animations[kWalk].events = {{2, 1, 0, ""}, {4, 2, 0, ""}, {6, 7, 99, userDataList({{"strength", 3}})}};
    CSkeleton skeleton;
    ASSERT_TRUE(readSkeleton(skeleton, buildSkeletonFile(desc)));
    const CSkeletalAnimation& walk = skeleton.getAnimation(kWalk);
    ASSERT_EQ(walk.getEventCount(), 3);
    EXPECT_EQ(walk.getEvent(0).data, &walk.getSoundEvent(0));
    EXPECT_EQ(walk.getEvent(1).data, &walk.getEffectEvent(0));
    EXPECT_EQ(walk.getEvent(2).data, nullptr);
    EXPECT_EQ(walk.getEvent(2).dataIndex, 99);
    float strength = 0;
    // User data is found whatever the case of the name: it was written as "strength".
    EXPECT_TRUE(walk.getEvent(2).userData.getFloat("Strength", &strength));
    EXPECT_EQ(strength, 3.0f);
    EXPECT_EQ(walk.getEffectEvent(0).bone, kArmL);
    EXPECT_STREQ(walk.getEffectEvent(1).tag, "grip");

    // The effects system has to exist before the skeleton is cached, since caching looks up the
    // effects. It is taken down again at the end of the test.
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();

    DynamicString error;
    CStrList dependencies;
    // An effect that cannot be opened does not make caching fail; it is only added to the list of
    // dependencies.
    EXPECT_TRUE(skeleton.cache(error, dependencies));
    EXPECT_STREQ(walk.getSoundEvent(0).sound.getName(), "Play_Step");
    // Only "puff" is reported. The second effect event has a tag but no effect name, so there is
    // nothing to open for it.
    ASSERT_EQ(dependencies.getCount(), 1);
    EXPECT_STREQ(dependencies.get(0), "Can't open 'puff.vxb'");
    CVortexa::ClearSDM();
}
