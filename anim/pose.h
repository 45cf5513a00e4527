// Poses and the arithmetic that blends and layers them. A pose holds one SPoseBone per skeleton bone,
// each relative to its parent; every operation works only on the bones of a bone set.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CAnimationVarContext;
class CSkeleton;

extern const CVector kHomePoseBoneScale;
extern const CVector kHomePoseBonePos;

struct SPoseBone {
    CQuat rotation;
    CVector scale;
    CVector origin;

    // Identity rotation, unit scale, origin 0.
    void setHome();
    // Rotation rows scaled by the pose's scale (unit length or not, the quaternion gives a pure
    // rotation), the origin as row 3.
    CXForm computeBoneToParentMatrix() const;
};

// Some bones of a skeleton as at most 8 sorted, disjoint, non-adjacent blocks of bone indices.
class CBoneSet {
public:
    static constexpr int kMaxBlocks = 8;

    CBoneSet();

    // All bones when bone is negative, else the bone's whole subtree.
    void reset(const CSkeleton* skeleton, int bone);
    // Merges with overlapping and adjacent blocks; a ninth block is a fatal stop.
    void addRange(int first, int last);
    bool isAllBones() const;
    bool contains(int bone) const;

    const CSkeleton* getSkeleton() const { return skeleton; }
    int getBlockCount() const { return blockCount; }
    int getFirst(int block) const { return blocks[block][0]; }
    int getLast(int block) const { return blocks[block][1]; }

private:
    const CSkeleton* skeleton;
    s32 blockCount;
    u8 blocks[kMaxBlocks][2];
};

// A request for a pose: which animation, where, and into what.
struct SGetPoseInfo {
    s32 animation;
    float frame;
    bool mirror;
    // Null: all bones.
    const CBoneSet* boneSet;
    // One per skeleton bone.
    SPoseBone* pose;
    s32 passThrough;
    const CAnimationVarContext* context;
};

// dest moves toward other by t: origin and scale linearly, rotation by slerp.
void tweenPoses(SPoseBone* dest, const SPoseBone* other, float t, const CBoneSet& set);
// What takes from to to: origin to - from, rotation inverse(from) then to, scale to / from. dest may be from.
void computePoseDifference(SPoseBone* dest, const SPoseBone* from, const SPoseBone* to, const CBoneSet& set);
// base plus weight times the difference; a weight within 0.001 of 1 applies it whole. dest may be base.
void applyDifferenceToPose(SPoseBone* dest, const SPoseBone* base, const SPoseBone* diff, float weight,
                           const CBoneSet& set);
// Adds each bone's rest offset (one per skeleton bone) to its origin.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet& set);
// Identity rotation, unit scale and the bone's rest offset (origin 0 when origins is null).
void poseToHome(SPoseBone* pose, const CBoneSet& set, const CVector* origins);

// Spherical blend of two unit vectors; exactly opposite ones blend by the linear weights.
CVector slerpVector(const CVector& a, const CVector& b, float t);
