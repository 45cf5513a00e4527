// Animation files: the version headers, every key kind against its formula, the binary search and its
// ends, packed quaternions, padded lists, tags, canceled movement and the refusal of bad files.
#include "tests/anim/anim_fixture.h"

#include <cmath>
#include <cstring>

namespace {

// Builds animation files in memory from descriptions, reads them back and checks the samples,
// tags, movement and messages that come out. Most tests start from oneChannel, pass the
// description to buildAnimationFile and hand the bytes to readAnimation; a bad file is a good
// description with a field overridden, such as a count or a size. The last test instead writes to
// the disc folder and loads by name. Angle keys are integers in units of kAngle radians: 32768
// units are pi, so 8192 are 45 degrees.
constexpr float kAngle = 9.58738e-5f;

// The default of 21 frames covers keys up to frame 20. The bone name spine reappears in the
// expected message for an unknown key kind.
SAnimationFileDesc oneChannel(s32 kind, std::vector<SAnimKeyDesc> keys, s32 frames = 21)
{
    SAnimationFileDesc file;
    file.frameCount = frames;
    file.channels.push_back({"spine", keyList(kind, std::move(keys))});
    return file;
}

}  // namespace

class AnimationFileTest : public AnimTest {};

TEST_F(AnimationFileTest, VersionHeaders)
{
    struct Case {
        s32 version;
        const char* error;
    };
    const Case cases[] = {
        {2, "Legacy version 2 not supported.  Current version is 7."},
        {3, nullptr},
        {4, nullptr},
        {5, nullptr},
        {7, nullptr},
        {8, "Incorrect version 8.  Current version is 7."},
    };
    for (const Case& c : cases) {
        SAnimationFileDesc desc = oneChannel(0, {key(0, 1, 2, 3)}, 12);
        desc.version = c.version;
        CSkeletalAnimationFile file;
        std::string why;
        const bool read = readAnimation(file, buildAnimationFile(desc), &why);
        if (c.error != nullptr) {
            EXPECT_FALSE(read) << c.version;
            EXPECT_EQ(why, c.error);
            // A refused read leaves the file empty rather than partly filled.
            EXPECT_EQ(file.getChannelCount(), 0);
            continue;
        }
        ASSERT_TRUE(read) << c.version << ": " << why;
        EXPECT_EQ(file.getFrameCount(), 12) << c.version;
        ASSERT_EQ(file.getChannelCount(), 1);
        EXPECT_EQ(file.getChannel(0).list.vector(0.0f), CVector(1, 2, 3)) << c.version;
    }
}

TEST_F(AnimationFileTest, EachKeyKindGivesItsRotation)
{
    // The angles are 45, -22.5 and 11.25 degrees: their sizes and signs differ, so a swapped axis
    // or a lost sign changes the expected quaternion.
    const float a = 8192 * kAngle;
    const float b = -4096 * kAngle;
    const float c = 2048 * kAngle;
    // A quaternion holds the cosine and sine of half the angle, hence a / 2.
    const float cA = cosf(a / 2), sA = sinf(a / 2), cB = cosf(b / 2), sB = sinf(b / 2), cC = cosf(c / 2),
                sC = sinf(c / 2);
    struct Case {
        s32 kind;
        CQuat expected;
    };
    // Kinds 2, 3 and 4 turn about Y, X and Z alone. Kinds 5, 6 and 7 are the products Y(a)X(b),
    // X(a)Z(b) and Y(a)Z(b), and kind 8 is Y(a)X(b)Z(c). For kind 5, (cA + sA j)(cB + sB i) gives
    // -sA * sB for z, since j times i is -k.
    const Case cases[] = {
        {2, CQuat(cA, 0, sA, 0)},
        {3, CQuat(cA, sA, 0, 0)},
        {4, CQuat(cA, 0, 0, sA)},
        {5, CQuat(cA * cB, cA * sB, sA * cB, -sA * sB)},
        {6, CQuat(cA * cB, sA * cB, -sA * sB, cA * sB)},
        {7, CQuat(cA * cB, sA * sB, sA * cB, cA * sB)},
        {8, CQuat(cA * cB * cC + sA * sB * sC, cA * sB * cC + sA * cB * sC, sA * cB * cC - cA * sB * sC,
                  cA * cB * sC - sA * sB * cC)},
        {9, CQuat(0.5f, 0.5f, -0.5f, 0.5f)},
        {10, CQuat(0.5f, 0.5f, -0.5f, 0.5f)},
    };
    for (const Case& test : cases) {
        SAnimKeyDesc k = key(0, 8192, -4096, 2048);
        // Kind 9 holds w, x, y and z in ten-thousandths, so 5000 is 0.5; kind 10 is packed by the
        // writer's own helper.
        if (test.kind == 9) {
            k = key(0, 5000, 5000, -5000, 5000);
        } else if (test.kind == 10) {
            k = keyFromQuat3(0, 0.5f, 0.5f, -0.5f, 0.5f);
        }
        CSkeletalAnimationFile file;
        ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(test.kind, {k}))));
        SCOPED_TRACE(test.kind);
        const CQuat q = file.getChannel(0).list.quat(0.0f);
        expectQuatNear(q, test.expected.w, test.expected.x, test.expected.y, test.expected.z, 2e-4f);
    }
    // Translation and scale lists answer only as vectors; as rotations they are the identity.
    CSkeletalAnimationFile file;
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(1, {key(0, 2, 3, 4)}))));
    EXPECT_EQ(file.getChannel(0).list.vector(0.0f), CVector(2, 3, 4));
    expectQuatNear(file.getChannel(0).list.quat(0.0f), 1, 0, 0, 0, 0.0f);
}

TEST_F(AnimationFileTest, SamplingHoldsTheEndsAndInterpolatesBetweenKeys)
{
    CSkeletalAnimationFile file;
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(0, {key(0, 1), key(10, 3), key(20, 7)}))));
    const SKeyFrameList& list = file.getChannel(0).list;
    // Frame 15 is halfway from 3 to 7, so 5; 19.5 is 3 + 0.95 * 4 = 6.8. Frames -1 and 25 lie
    // outside the keys and take the nearest end.
    const struct {
        float frame;
        float x;
    } cases[] = {{-1, 1}, {0, 1}, {5, 2}, {10, 3}, {15, 5}, {19.5f, 6.8f}, {20, 7}, {25, 7}};
    for (const auto& c : cases) {
        EXPECT_NEAR(list.vector(c.frame).x, c.x, 1e-5f) << c.frame;
    }
    // Angles take the short way across +-pi: halfway between +32000 and -32000 is pi, not 0.
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(5, {key(0, 32000), key(10, -32000)}))));
    const CQuat half = file.getChannel(0).list.quat(5.0f);
    // Half a turn may come out as y = 1 or y = -1, which are the same rotation, so the sign is
    // dropped.
    EXPECT_NEAR(fabsf(half.y), 1.0f, 1e-4f);
    EXPECT_NEAR(half.w, 0.0f, 1e-4f);
    // Kinds 9 and 10 blend by slerp.
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(9, {key(0, 10000), key(10, 7071, 0, 7071)}))));
    // The second key is about 0.7071 in w and y, a quarter turn about Y; halfway is 45 degrees,
    // whose half angle is pi / 8.
    const CQuat q = file.getChannel(0).list.quat(5.0f);
    EXPECT_NEAR(q.w, cosf(kPi / 8), 1e-3f);
    EXPECT_NEAR(q.y, sinf(kPi / 8), 1e-3f);
}

TEST_F(AnimationFileTest, PackedQuaternionsRebuildTheOmittedComponent)
{
    // Top bits 3: the stored values are w, x and y, z is rebuilt and never negative.
    SAnimKeyDesc k = key(9, 23170, 23170, 23170, 3);
    CSkeletalAnimationFile file;
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(10, {k}))));
    const SKeyFrameList& list = file.getChannel(0).list;
    EXPECT_EQ(list.frameOfKey(0), 9);
    // 23170 / 32767 / sqrt(2) is 0.5, so z is sqrt(1 - 3 * 0.25) = 0.5. Frame 0 lies before the
    // single key at 9, which is held.
    expectQuatNear(list.quat(0.0f), 0.5f, 0.5f, 0.5f, 0.5f, 1e-4f);
    // Three stored components past unit length leave the omitted one 0, not a NaN.
    k = key(0, 32767, 32767, 32767, 0);
    // Top bits 0 leave out w. A stored 32767 is about 0.7071, three such squares sum to 1.5, and
    // the root of 1 - 1.5 would be a NaN.
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(oneChannel(10, {k}))));
    EXPECT_EQ(file.getChannel(0).list.quat(0.0f).w, 0.0f);
}

TEST_F(AnimationFileTest, OddListsOfSixAndTenByteKeysArePaddedToFourBytes)
{
    SAnimationFileDesc desc;
    desc.frameCount = 5;
    // One key of 6 bytes is padded to 8; a reader that ignored the padding would start the next
    // list 2 bytes early.
    desc.channels.push_back({"a", keyList(5, {key(0, 8192, 0)})});
    desc.channels.push_back({"b", keyList(9, {key(0, 0, 10000)})});
    desc.channels.push_back({"c", keyList(9, {key(0, 0, 0, 10000), key(1, 0, 0, 10000), key(2, 0, 0, 10000)})});
    desc.channels.push_back({"d", keyList(0, {key(0, 4, 5, 6)})});
    CSkeletalAnimationFile file;
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(desc)));
    // Channels come back in order of name hash, not in the order they were added, so each is
    // identified by its hash.
    for (int i = 0; i < file.getChannelCount(); ++i) {
        const SBoneAnimationData& channel = file.getChannel(i);
        if (channel.hash == static_cast<s32>(computeStringHashIgnoreCase("a", 0))) {
            EXPECT_NEAR(channel.list.quat(0).y, sinf(kPi / 8), 1e-4f);
        } else if (channel.hash == static_cast<s32>(computeStringHashIgnoreCase("b", 0))) {
            expectQuatNear(channel.list.quat(0), 0, 1, 0, 0);
        } else if (channel.hash == static_cast<s32>(computeStringHashIgnoreCase("c", 0))) {
            expectQuatNear(channel.list.quat(1), 0, 0, 1, 0);
        } else {
            EXPECT_EQ(channel.list.vector(0), CVector(4, 5, 6));
        }
        if (i > 0) {
            EXPECT_LE(file.getChannel(i - 1).hash, channel.hash);
        }
    }
    SSkeletalAnimationFileStats stats;
    file.getStats(stats);
    EXPECT_EQ(stats.keyCount, 6);
    // By channel: 6 bytes padded to 8, 10 to 12, 3 * 10 to 32, and 16 that need no padding.
    EXPECT_EQ(stats.keyDataBytes, 8 + 12 + 32 + 16);
    EXPECT_EQ(stats.overhead, 168 + 12 * 4);
}

TEST_F(AnimationFileTest, TagsMirrorAndScale)
{
    SAnimationFileDesc desc;
    desc.frameCount = 2;
    SAnimTagDesc tag;
    tag.name = "Grip";
    tag.bone = "hand";
    tag.translation = keyList(0, {key(0, 1, 2, 3)});
    tag.rotation = keyList(8, {key(0, 16384)});
    tag.scale = keyList(1, {key(0, 2, 2, 2)});
    desc.tags.push_back(tag);
    CSkeletalAnimationFile file;
    ASSERT_TRUE(readAnimation(file, buildAnimationFile(desc)));
    // Names match whatever their case; -1 means no such tag.
    EXPECT_EQ(file.findTagByName("GRIP"), 0);
    EXPECT_EQ(file.findTagByName("lid"), -1);
    EXPECT_EQ(file.getTag(0).boneHash, static_cast<s32>(computeStringHashIgnoreCase("HAND", 0)));
    const CXForm plain = file.getTag(0).getTagToBoneMatrixForFrame(0, false);
    // Mirroring negates the x of the translation and reverses the turn, while the scale of 2
    // stays.
    const CXForm mirrored = file.getTag(0).getTagToBoneMatrixForFrame(0, true);
    EXPECT_EQ(plain.getTranslation(), CVector(1, 2, 3));
    EXPECT_EQ(mirrored.getTranslation(), CVector(-1, 2, 3));
    EXPECT_NEAR(plain.getRow(0).length(), 2.0f, 1e-4f);
    // A quarter turn about Y: x goes to -z; mirrored it turns the other way.
    EXPECT_NEAR(plain.getRow(0).z, -2.0f, 1e-4f);
    EXPECT_NEAR(mirrored.getRow(0).z, 2.0f, 1e-4f);
}

TEST_F(AnimationFileTest, CanceledMovementFlags)
{
    SAnimationFileDesc moving;
    moving.frameCount = 11;
    moving.rootTranslation = keyList(0, {key(0, 0, 0, 0), key(10, 0, 0, 10)});
    SAnimationFileDesc turning = moving;
    turning.rootTranslation.keys.clear();
    turning.rootRotation = keyList(8, {key(0, 0), key(10, 16384)});
    SAnimationFileDesc both = moving;
    both.rootRotation = keyList(8, {key(0, 16384), key(10, 16384)});
    // Flag 1 reports translation and 2 rotation; a span of no length gives 0. In the last two
    // cases the root keeps a constant quarter turn and faces +x, so a move of 10 along z, seen
    // from its own frame, is -10 along x.
    const struct {
        const SAnimationFileDesc* desc;
        float t0, t1;
        int flags;
        CVector movement;
    } cases[] = {
        {&moving, 0, 5, 1, CVector(0, 0, 5)},
        {&moving, 5, 5, 0, CVector(0, 0, 0)},
        {&turning, 0, 10, 2, CVector(0, 0, 0)},
        {&both, 0, 10, 3, CVector(-10, 0, 0)},
        {&both, 3, 3, 0, CVector(0, 0, 0)},
    };
    for (const auto& c : cases) {
        CSkeletalAnimationFile file;
        ASSERT_TRUE(readAnimation(file, buildAnimationFile(*c.desc)));
        CVector movement;
        CQuat turn;
        EXPECT_EQ(file.sumCanceledMovement(c.t0, c.t1, &movement, &turn), c.flags);
        EXPECT_NEAR((movement - c.movement).length(), 0.0f, 1e-4f) << c.flags;
        if (c.flags == 2) {
            EXPECT_NEAR(fabsf(turn.y), sinf(kPi / 4), 1e-4f);
        } else if (c.flags != 3) {
            expectQuatNear(turn, 1, 0, 0, 0, 0.0f);
        }
    }
    CSkeletalAnimationFile empty;
    CVector movement;
    CQuat turn;
    EXPECT_EQ(empty.sumCanceledMovement(0, 4, &movement, &turn), 0);
}

TEST_F(AnimationFileTest, BadFilesAreRefusedWithTheirReason)
{
    // One kind 5 key, 6 bytes padded to 8, makes the 8 bytes named in the messages below. Each
    // case copies this description and breaks a single field.
    const SAnimationFileDesc good = oneChannel(5, {key(0, 1, 2)});
    struct Case {
        const char* what;
        SAnimationFileDesc desc;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"negative frames", good, "Bad frame count -1."});
    cases.back().desc.frameCount = -1;
    cases.push_back({"negative channels", good, "Bad channel count -3."});
    cases.back().desc.channelCount = -3;
    cases.push_back({"huge channels", good, "The animation file ends early."});
    // Positive, so a sign check passes. Times the 32-byte channel record it is 2^33, which wraps
    // to 0 in 32 bits, so a size check on a 32-bit product would let it through.
    cases.back().desc.channelCount = 0x10000000;
    cases.push_back({"negative key data", good, "Bad key data size -8."});
    cases.back().desc.keyDataSize = -8;
    cases.push_back({"key count past int16", good, "Bad key count 40000."});
    cases.back().desc.channels[0].list.count = 40000;
    cases.push_back({"unknown kind", good, "The channel of bone spine has the unknown key kind 11."});
    cases.back().desc.channels[0].list.kind = 11;
    cases.push_back({"list past the keys", good, "Key lists run past the key data (8 bytes)."});
    cases.back().desc.channels[0].list.count = 2;
    cases.push_back({"root past the keys", good, "Key lists run past the key data (8 bytes)."});
    cases.back().desc.rootTranslation.count = 1;
    cases.push_back({"cut short", good, "The animation file ends early."});
    cases.back().desc.truncate = 3;
    for (const Case& c : cases) {
        CSkeletalAnimationFile file;
        std::string why;
        EXPECT_FALSE(readAnimation(file, buildAnimationFile(c.desc), &why)) << c.what;
        EXPECT_EQ(why, c.error) << c.what;
        EXPECT_EQ(file.getChannelCount(), 0) << c.what;
    }
    // A bone name that fills its field is refused.
    std::string bytes = buildAnimationFile(good);
    // Steps back over the 8 bytes of key data and the 32-byte channel record, which begins with
    // the 24-byte name.
    const size_t nameAt = bytes.size() - 8 - 32;
    memset(&bytes[nameAt], 'x', 24);
    CSkeletalAnimationFile file;
    std::string why;
    EXPECT_FALSE(readAnimation(file, bytes, &why));
    EXPECT_EQ(why, "A name in the animation file does not end inside its field.");
}

TEST_F(AnimationFileTest, LoadByNameOpensTheAnimationFolder)
{
    writeAnimation("walk.anm", oneChannel(0, {key(0, 1)}));
    CSkeletalAnimationFile file;
    DynamicString error;
    ASSERT_TRUE(file.loadBinary("walk.anm", error));
    EXPECT_STREQ(file.getName(), "walk.anm");
    // The same object is reused: a failed open also clears the channels and the name of the
    // earlier load.
    EXPECT_FALSE(file.loadBinary("run.anm", error));
    EXPECT_STREQ(static_cast<const char*>(error), "Can't open 'animations\\run.anm'");
    EXPECT_EQ(file.getChannelCount(), 0);
    EXPECT_STREQ(file.getName(), "");
    EXPECT_FALSE(file.loadBinary(std::string(128, 'a').c_str(), error));
}
