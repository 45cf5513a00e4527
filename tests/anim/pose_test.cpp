// Bone sets and the pose arithmetic: merging ranges, membership, tween, difference and its weighted
// application, home poses and the vector slerp.
#include "anim/pose.h"
#include "tests/anim/anim_fixture.h"

#include <cmath>
#include <vector>

namespace {

// A chain of bones, each the parent of the next, so a set's blocks can take any range.
SSkeletonDesc chain(int bones)
{
    SSkeletonDesc desc;
    for (int i = 0; i < bones; ++i) {
        // Bone 0 gets parent -1 and so is the root; bone i hangs from bone i - 1, which makes the
        // subtree of any bone run from it to the end of the chain.
        desc.bones.push_back({"b" + std::to_string(i), i - 1});
    }
    return desc;
}

// Lists the set's blocks in stored order as inclusive first and last pairs, so one comparison
// checks the merging, the order and the block count together.
std::vector<std::pair<int, int>> blocksOf(const CBoneSet& set)
{
    std::vector<std::pair<int, int>> blocks;
    for (int i = 0; i < set.getBlockCount(); ++i) {
        blocks.push_back({set.getFirst(i), set.getLast(i)});
    }
    return blocks;
}

SPoseBone bone(const CQuat& rotation, const CVector& scale, const CVector& origin)
{
    SPoseBone b;
    b.rotation = rotation;
    b.scale = scale;
    b.origin = origin;
    return b;
}

}  // namespace

class PoseTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(readSkeleton(skeleton, buildSkeletonFile(chain(24))));
    }

    CSkeleton skeleton;
};

TEST_F(PoseTest, AddRangeMergesOverlappingAndAdjacentBlocks)
{
    typedef std::vector<std::pair<int, int>> Blocks;
    // Blocks join when they overlap or touch: {3, 5} and {6, 8} become {3, 8}, while {3, 8} and
    // {0, 1} stay apart because bone 2 is in neither. One added range can also swallow several
    // blocks, as 1..20 does with three, leaving 0..20.
    const struct {
        Blocks start;
        std::pair<int, int> added;
        Blocks result;
    } cases[] = {
        {{}, {3, 5}, {{3, 5}}},
        {{{3, 5}}, {6, 8}, {{3, 8}}},
        {{{3, 8}}, {0, 1}, {{0, 1}, {3, 8}}},
        {{{0, 2}, {5, 6}, {10, 12}}, {1, 20}, {{0, 20}}},
        {{{0, 2}, {5, 6}, {10, 12}}, {4, 7}, {{0, 2}, {4, 7}, {10, 12}}},
        {{{0, 2}, {10, 12}}, {5, 6}, {{0, 2}, {5, 6}, {10, 12}}},
        {{{0, 2}, {10, 12}}, {14, 15}, {{0, 2}, {10, 12}, {14, 15}}},
        {{{4, 6}}, {1, 5}, {{1, 6}}},
    };
    for (const auto& c : cases) {
        CBoneSet set;
        for (const auto& block : c.start) {
            set.addRange(block.first, block.second);
        }
        set.addRange(c.added.first, c.added.second);
        EXPECT_EQ(blocksOf(set), c.result) << c.added.first << ".." << c.added.second;
    }
    CBoneSet full;
    for (int i = 0; i < 8; ++i) {
        // Steps of three leave two bones free between blocks, so 0, 3 and on to 21 fill eight
        // blocks without merging. Bone 23 does not touch 21, so it would need a ninth.
        full.addRange(3 * i, 3 * i);
    }
    EXPECT_DEATH(full.addRange(23, 23), "CBoneSet::addRange - too many blocks");
}

TEST_F(PoseTest, AllBonesSubtreesAndMembership)
{
    CBoneSet set;
    // A root of -1 selects the whole skeleton; the other calls select the given bone with its
    // descendants.
    set.reset(&skeleton, -1);
    EXPECT_TRUE(set.isAllBones());
    set.reset(&skeleton, 20);
    EXPECT_EQ(blocksOf(set), (std::vector<std::pair<int, int>>{{20, 23}}));
    set.reset(&skeleton, 0);
    EXPECT_TRUE(set.isAllBones());

    // Two roots: the first one's subtree is [0, n - 2], which is not every bone until the rest joins.
    CSkeleton twoRoots;
    SSkeletonDesc desc = chain(3);
    desc.bones[2].parent = -1;
    ASSERT_TRUE(readSkeleton(twoRoots, buildSkeletonFile(desc)));
    CBoneSet first;
    first.reset(&twoRoots, 0);
    EXPECT_EQ(blocksOf(first), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_FALSE(first.isAllBones());
    // Touches the block {0, 1}, so the set becomes the single block {0, 2} and covers all three
    // bones.
    first.addRange(2, 2);
    EXPECT_TRUE(first.isAllBones());

    CBoneSet sparse;
    sparse.addRange(2, 4);
    sparse.addRange(9, 9);
    sparse.addRange(15, 20);
    for (int b = 0; b < 24; ++b) {
        EXPECT_EQ(sparse.contains(b), (b >= 2 && b <= 4) || b == 9 || (b >= 15 && b <= 20)) << b;
    }
}

TEST_F(PoseTest, DifferenceThenApplyRestoresThePose)
{
    CBoneSet set;
    set.reset(&skeleton, -1);
    std::vector<SPoseBone> from(24);
    std::vector<SPoseBone> to(24);
    for (int i = 0; i < 24; ++i) {
        const float f = static_cast<float>(i);
        from[i] = bone(quatRotAxis(0.1f * f, CVector(0, 1, 0)), CVector(1 + 0.1f * f, 2, 1), CVector(f, 0, 1));
        to[i] = bone(quatRotAxis(-0.2f * f, CVector(0.6f, 0, 0.8f)), CVector(2, 1, 0.5f), CVector(0, f, -1));
    }
    std::vector<SPoseBone> diff(24);
    computePoseDifference(diff.data(), from.data(), to.data(), set);
    std::vector<SPoseBone> out(24);
    applyDifferenceToPose(out.data(), from.data(), diff.data(), 1.0f, set);
    for (int i = 0; i < 24; ++i) {
        EXPECT_NEAR((out[i].origin - to[i].origin).length(), 0.0f, 1e-5f);
        EXPECT_NEAR((out[i].scale - to[i].scale).length(), 0.0f, 1e-5f);
        // A quaternion and its negative are the same rotation, so the dot product may come out as
        // 1 or -1.
        EXPECT_NEAR(fabsf(out[i].rotation.dotProduct(to[i].rotation)), 1.0f, 1e-5f) << i;
    }
    // In place, as the additive blends use it.
    computePoseDifference(from.data(), from.data(), to.data(), set);
    // The origin difference is to minus from, here (-3, 3, -2). After the call from no longer
    // holds a pose, which is why to is the base below.
    EXPECT_EQ(from[3].origin, diff[3].origin);

    // Within 0.001 of 1 the difference is applied whole; further off it is weighted, and a scale
    // component of exactly 1 keeps the base's.
    std::vector<SPoseBone> exact(24);
    std::vector<SPoseBone> near(24);
    applyDifferenceToPose(exact.data(), to.data(), diff.data(), 1.0f, set);
    // 1.0005 is 0.0005 from 1, inside the band, so the results must match exactly and not just
    // closely.
    applyDifferenceToPose(near.data(), to.data(), diff.data(), 1.0005f, set);
    EXPECT_EQ(near[5].rotation, exact[5].rotation);
    EXPECT_EQ(near[5].scale, exact[5].scale);
    EXPECT_EQ(near[5].origin, exact[5].origin);
    diff[5].scale = CVector(1.0f, 4.0f, 1.0f);
    std::vector<SPoseBone> half(24);
    // The scale difference is weighted as a power: 4 to the 0.5 is 2, so y doubles, while the
    // origin gets half its difference added.
    applyDifferenceToPose(half.data(), to.data(), diff.data(), 0.5f, set);
    EXPECT_EQ(half[5].scale.x, to[5].scale.x);
    EXPECT_NEAR(half[5].scale.y, to[5].scale.y * 2.0f, 1e-5f);
    EXPECT_EQ(half[5].origin, to[5].origin + diff[5].origin * 0.5f);
}

TEST_F(PoseTest, TweenAndHomeTouchOnlyTheSet)
{
    CBoneSet set;
    set.addRange(2, 3);
    std::vector<SPoseBone> dest(24, bone(quatIdentity, CVector(1, 1, 1), CVector(0, 0, 0)));
    const std::vector<SPoseBone> other(24, bone(quatRotAxis(1.0f, CVector(0, 0, 1)), CVector(3, 3, 3),
                                                CVector(4, 0, 0)));
    // Halfway: origin 0 to 4 gives 2, scale 1 to 3 gives 2, and 1 radian about z gives 0.5, whose
    // quaternion z is sin(0.25). Bone 4 lies outside the block and keeps its values.
    tweenPoses(dest.data(), other.data(), 0.5f, set);
    EXPECT_EQ(dest[2].origin, CVector(2, 0, 0));
    EXPECT_EQ(dest[3].scale, CVector(2, 2, 2));
    EXPECT_NEAR(dest[2].rotation.z, sinf(0.25f), 1e-5f);
    EXPECT_EQ(dest[4].origin, CVector(0, 0, 0));
    const std::vector<CVector> rest(24, CVector(0, 1, 0));
    // Adds the rest origin to the one in the pose, (2, 0, 0) plus (0, 1, 0), where poseToHome
    // below replaces it.
    addDefaultBoneOrgToPose(dest.data(), rest.data(), set);
    EXPECT_EQ(dest[2].origin, CVector(2, 1, 0));
    poseToHome(dest.data(), set, rest.data());
    EXPECT_EQ(dest[3].origin, CVector(0, 1, 0));
    EXPECT_EQ(dest[3].rotation, quatIdentity);
    EXPECT_EQ(dest[3].scale, kHomePoseBoneScale);
}

TEST_F(PoseTest, SlerpVector)
{
    const CVector x(1, 0, 0);
    const CVector y(0, 1, 0);
    EXPECT_EQ(slerpVector(x, y, -0.5f), x);
    EXPECT_EQ(slerpVector(x, y, 1.5f), y);
    const CVector mid = slerpVector(x, y, 0.5f);
    EXPECT_NEAR(mid.x, sqrtf(0.5f), 1e-5f);
    EXPECT_NEAR(mid.y, sqrtf(0.5f), 1e-5f);
    // A third of the right angle is 30 degrees, whose sine is 0.5; a plain linear blend would give
    // 0.333.
    EXPECT_NEAR(slerpVector(x, y, 1.0f / 3.0f).y, 0.5f, 1e-5f);
    // Nearly equal vectors and exactly opposite ones blend by the linear weights.
    EXPECT_EQ(slerpVector(x, x, 0.3f), x * 0.7f + x * 0.3f);
    // Opposite vectors are half a turn apart, whose sine is zero, so spherical weights would
    // divide by zero. Linearly, 0.75 - 0.25 leaves 0.5 of x.
    EXPECT_EQ(slerpVector(x, -x, 0.25f), CVector(0.5f, 0, 0));
}
