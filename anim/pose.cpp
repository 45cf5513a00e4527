/*
 * Builds bone matrices, keeps sets of bones as index ranges, and blends or layers poses over those
 * sets. A set is filled by reset and can be widened with addRange; the pose functions then walk
 * its blocks and leave bones outside them untouched. A difference taken from one pose to another,
 * applied at full weight to the first, gives the second again. Pose arrays are indexed by skeleton
 * bone, not by position in the set.
 */
#include "anim/pose.h"

#include "anim/skeleton.h"
#include "foundation/core/fatal.h"

#include <cmath>

const CVector kHomePoseBoneScale(1.0f, 1.0f, 1.0f);
const CVector kHomePoseBonePos(0.0f, 0.0f, 0.0f);

void SPoseBone::setHome()
{
    rotation.identity();
    scale = kHomePoseBoneScale;
    origin = kHomePoseBonePos;
}

CXForm SPoseBone::computeBoneToParentMatrix() const
{
    const float w = rotation.w;
    const float x = rotation.x;
    const float y = rotation.y;
    const float z = rotation.z;
    // Dividing by the squared length makes unnormalised quaternions work: w 2 with the rest 0
    // gives s 0.5 and still the identity.
    const float s = 2.0f / (w * w + x * x + y * y + z * z);
    CXForm out;
    out.identity();
    // Each row is where one bone axis ends up, so scale acts along the bone's own axes. For a
    // quarter turn about z, w and z are 0.7071 and s is 2, giving row 0 as (0, 1, 0).
    out.setRow(0, CVector(1.0f - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)) * scale.x);
    out.setRow(1, CVector(s * (x * y - w * z), 1.0f - s * (x * x + z * z), s * (y * z + w * x)) * scale.y);
    out.setRow(2, CVector(s * (x * z + w * y), s * (y * z - w * x), 1.0f - s * (x * x + y * y)) * scale.z);
    out.setTranslation(origin);
    return out;
}

CBoneSet::CBoneSet() : skeleton(nullptr), blockCount(0)
{
    for (u8(&block)[2] : blocks) {
        block[0] = 0;
        block[1] = 0;
    }
}

void CBoneSet::reset(const CSkeleton* newSkeleton, int bone)
{
    skeleton = newSkeleton;
    const int count = skeleton != nullptr ? skeleton->getBoneCount() : 0;
    // A bone past the end, or a null skeleton, gives an empty set.
    if (bone >= count) {
        blockCount = 0;
        return;
    }
    if (bone < 0) {
        blockCount = count > 0 ? 1 : 0;
        blocks[0][0] = 0;
        blocks[0][1] = static_cast<u8>(count - 1);
        return;
    }
    // A subtree fits one block because its bones are numbered consecutively up to subtreeEnd,
    // inclusive. Indices are stored in bytes, so they must stay below 256.
    blockCount = 1;
    blocks[0][0] = static_cast<u8>(bone);
    blocks[0][1] = static_cast<u8>(skeleton->getBone(bone).subtreeEnd);
}

void CBoneSet::addRange(int first, int last)
{
    int i = 0;
    // Skips blocks that end more than one index before the range. A block ending at 4 is passed
    // over for a range starting at 6, but joined by one starting at 5.
    while (i < blockCount && blocks[i][1] + 1 < first) {
        ++i;
    }
    if (i == blockCount || blocks[i][0] > last + 1) {
        if (blockCount == kMaxBlocks) {
            GTFO("CBoneSet::addRange - too many blocks");
        }
        // Moves from the end backwards so that no block is overwritten before it is copied.
        for (int j = blockCount; j > i; --j) {
            blocks[j][0] = blocks[j - 1][0];
            blocks[j][1] = blocks[j - 1][1];
        }
        blocks[i][0] = static_cast<u8>(first);
        blocks[i][1] = static_cast<u8>(last);
        ++blockCount;
        return;
    }
    if (first < blocks[i][0]) {
        blocks[i][0] = static_cast<u8>(first);
    }
    if (last <= blocks[i][1]) {
        return;
    }
    blocks[i][1] = static_cast<u8>(last);
    // The grown block may now reach its successors. Adding 5 to 9 to the blocks 2 to 4 and 10 to
    // 12 first gives 2 to 9, then absorbs the next one, leaving 2 to 12.
    int absorbed = 0;
    while (i + 1 + absorbed < blockCount && blocks[i + 1 + absorbed][0] <= last + 1) {
        if (blocks[i + 1 + absorbed][1] > blocks[i][1]) {
            blocks[i][1] = blocks[i + 1 + absorbed][1];
        }
        ++absorbed;
    }
    for (int j = i + 1; j + absorbed < blockCount; ++j) {
        blocks[j][0] = blocks[j + absorbed][0];
        blocks[j][1] = blocks[j + absorbed][1];
    }
    blockCount -= absorbed;
}

bool CBoneSet::isAllBones() const
{
    // One comparison is enough because addRange joins touching blocks, so a full set is a single
    // block.
    return skeleton != nullptr && blockCount == 1 && blocks[0][0] == 0 &&
           blocks[0][1] == skeleton->getBoneCount() - 1;
}

bool CBoneSet::contains(int bone) const
{
    // Binary search, which relies on the blocks being sorted and disjoint.
    int lo = 0;
    int hi = blockCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (bone < blocks[mid][0]) {
            hi = mid - 1;
        } else if (bone > blocks[mid][1]) {
            lo = mid + 1;
        } else {
            return true;
        }
    }
    return false;
}

// Runs body(bone) over every bone of the set, block by block in ascending order.
#define FOR_EACH_BONE_IN_SET(set, bone)                                                                      \
    for (int block_ = 0; block_ < (set).getBlockCount(); ++block_)                                          \
        for (int bone = (set).getFirst(block_); bone <= (set).getLast(block_); ++bone)

void tweenPoses(SPoseBone* dest, const SPoseBone* other, float t, const CBoneSet& set)
{
    FOR_EACH_BONE_IN_SET(set, bone)
    {
        SPoseBone& d = dest[bone];
        const SPoseBone& o = other[bone];
        d.origin += (o.origin - d.origin) * t;
        d.scale += (o.scale - d.scale) * t;
        d.rotation = slerp(d.rotation, o.rotation, t);
    }
}

void computePoseDifference(SPoseBone* dest, const SPoseBone* from, const SPoseBone* to, const CBoneSet& set)
{
    FOR_EACH_BONE_IN_SET(set, bone)
    {
        // Copied by value, since dest may be the same array and its origin is written before the
        // rotation and scale are read.
        const SPoseBone f = from[bone];
        const SPoseBone& t = to[bone];
        SPoseBone& d = dest[bone];
        CQuat inverse = f.rotation;
        // Negating w instead of x, y and z gives the inverse with its sign flipped, which is the
        // same rotation. It holds for unit quaternions.
        inverse.w = -inverse.w;
        d.origin = t.origin - f.origin;
        d.rotation = inverse * t.rotation;
        // Scales combine by ratio, so the scales of from must not be zero.
        d.scale = CVector(t.scale.x / f.scale.x, t.scale.y / f.scale.y, t.scale.z / f.scale.z);
    }
}

void applyDifferenceToPose(SPoseBone* dest, const SPoseBone* base, const SPoseBone* diff, float weight,
                           const CBoneSet& set)
{
    const bool whole = fabsf(weight - 1.0f) < 0.001f;
    FOR_EACH_BONE_IN_SET(set, bone)
    {
        const SPoseBone b = base[bone];
        const SPoseBone& df = diff[bone];
        SPoseBone& d = dest[bone];
        if (whole) {
            d.origin = b.origin + df.origin;
            d.rotation = b.rotation * df.rotation;
            d.scale = CVector(b.scale.x * df.scale.x, b.scale.y * df.scale.y, b.scale.z * df.scale.z);
            continue;
        }
        d.origin = b.origin + df.origin * weight;
        d.rotation = b.rotation * quatPow(df.rotation, weight);
        for (int axis = 0; axis < 3; ++axis) {
            const float ds = df.scale[axis];
            // Raises the scale ratio to the weight: a ratio of 4 at weight 0.5 multiplies by 2.
            // The logarithm needs a positive ratio.
            d.scale[axis] = ds == 1.0f ? b.scale[axis] : b.scale[axis] * expf(weight * logf(ds));
        }
    }
}

void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet& set)
{
    FOR_EACH_BONE_IN_SET(set, bone)
    {
        // This adds to the origin, so a second call would add the offsets twice.
        pose[bone].origin += origins[bone];
    }
}

void poseToHome(SPoseBone* pose, const CBoneSet& set, const CVector* origins)
{
    FOR_EACH_BONE_IN_SET(set, bone)
    {
        pose[bone].setHome();
        if (origins != nullptr) {
            pose[bone].origin = origins[bone];
        }
    }
}

CVector slerpVector(const CVector& a, const CVector& b, float t)
{
    if (t <= 0.0f) {
        return a;
    }
    if (t >= 1.0f) {
        return b;
    }
    // For unit vectors this is the cosine of the angle between them. Nearly parallel ones keep the
    // linear weights, which avoids dividing by a tiny sine.
    const float d = a.dotProduct(b);
    float wa = 1.0f - t;
    float wb = t;
    // Opposite vectors give no plane to turn in (s is 0): they keep the linear weights.
    if (d <= 0.9999899864f && d > -1.0f) {
        const float s = sqrtf(1.0f - d * d);
        if (s > 0.0f) {
            const float theta = atan2f(s, d);
            // At a right angle with t 0.5, both weights are 0.7071, so the result keeps unit
            // length where linear weights would shorten it.
            wa = sinf((1.0f - t) * theta) / s;
            wb = sinf(t * theta) / s;
        }
    }
    return a * wa + b * wb;
}
