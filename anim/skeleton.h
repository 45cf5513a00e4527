// A skeleton: the shared bone hierarchy of a family of skinned models, with what is defined per
// skeleton rather than per model: the tables that match bones to animation channels, named frame
// ranges, the animation variables that drive blend nodes, the look-at bones and the animations. Loaded
// from ".skb" files (version 30) in "skeletal" or from package entries; read-only once loaded, except
// that its animations bind their files as these arrive.
#pragma once

#include "anim/pose.h"
#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CInStream;
class CSkeletalAnimation;
class CSkeletalAnimationFile;
class CStrList;
class String;

extern const char* const kSkeletonDirectory;

constexpr int MAX_BONES = 239;

struct SSkeletonBone {
    static constexpr int kNameSize = 24;

    char name[kNameSize];
    s32 hash;
    s32 parent;
    // The bone whose channels this one takes when mirrored; -1: its own.
    s32 mirror;
    CMatrix canonical;
    // Last bone of this bone's subtree: the subtree is the index range from the bone to here.
    s32 subtreeEnd;
};

static_assert(sizeof(SSkeletonBone) == 76, "a bone is 76 bytes in files");

struct SBoneMatchup {
    s32 hash;
    s32 bone;
    CMatrix axis;
};

struct SAnimationVarDef {
    static constexpr int kNameSize = 24;

    char name[kNameSize];
    bool flag0;
    bool flag1;
    float defaultValue;
    float minimum;
    float maximum;
};

class CSkeleton {
public:
    static constexpr int kVersion = 30;
    static constexpr int kNameSize = 128;
    static constexpr int kMaxRanges = 32;
    static constexpr int kRangeNameSize = 16;
    static constexpr int kMaxAnimationVars = 32;

    struct SStats {
        int fileOverhead;
        int fileKeyCount;
        int fileKeyDataBytes;
        int recordBytes;
        float durationSeconds;
        int objectBytes;
    };

    CSkeleton();
    virtual ~CSkeleton();
    // Only cached skeletons count their holders.
    virtual void addRef() {}
    virtual void removeRef() {}

    // Opens the name with the extension ".skb" in the skeleton folder; false with the reason when it
    // cannot be opened or is not a sound skeleton. A name of more than 127 characters is refused.
    bool load(const char* name, String& error);
    // Reads a whole skeleton and names it after name with the extension ".skl"; false with the reason
    // for a bad file. A version other than 30 is a fatal stop.
    bool loadStreamBinary(CInStream& in, const char* name, String& error);
    void freeMemory();
    // Binds the sound events' handles and caches the effects of the effect events; effects that fail
    // add their reason to the dependencies. Always true.
    bool cache(String& error, CStrList& dependencies);

    // Look-ups: the index or -1, with the reason written to errorBuffer (256 characters) when given.
    int findBoneByName(const char* boneName, char* errorBuffer = nullptr) const;
    int findBoneByNameHash(s32 hash, char* errorBuffer = nullptr) const;
    int findRangeByName(const char* rangeName, char* errorBuffer = nullptr) const;
    int findAnimationByName(const char* animationName, char* errorBuffer = nullptr) const;
    // Parent steps from bone up to ancestor; -1 for a valid ancestor not met, otherwise (ancestor
    // negative) the steps to above the root.
    int boneBranchLevel(int bone, int ancestor) const;

    // One bone-to-model transform per bone.
    void computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const;
    // The pose of the request's animation; an index outside the animations is a fatal stop.
    void getPoseFrame(const SGetPoseInfo& info) const;
    // Binds the file to every animation that names it and has none yet.
    void checkCacheAnimation(CSkeletalAnimationFile* file);
    void getStats(SStats& stats) const;

    const char* getName() const { return name; }
    int getBoneCount() const { return boneCount; }
    const SSkeletonBone& getBone(int index) const { return bones[index]; }
    const CBoneSet& getAllBonesSet() const { return allBones; }
    const SBoneMatchup* getMatchupList(bool mirrored) const { return mirrored ? mirroredMatchups : matchups; }
    int getRangeCount() const { return rangeCount; }
    const char* getRangeName(int index) const { return rangeNames[index]; }
    int getAnimationVarCount() const { return animationVarCount; }
    const SAnimationVarDef& getAnimationVar(int index) const { return animationVars[index]; }
    int getAnimationCount() const { return animationCount; }
    CSkeletalAnimation& getAnimation(int index) const;
    int getHeadBone() const { return headBone; }
    int getEyeBone(int which) const { return eyeBones[which]; }

private:
    CSkeleton(const CSkeleton&) = delete;
    CSkeleton& operator=(const CSkeleton&) = delete;

    void computeBoneMatchupLists();
    bool readBones(CInStream& in, String& error);
    bool readRangesAndVariables(CInStream& in, String& error);
    bool readAnimations(CInStream& in, String& error);
    bool checkBlendNodes(String& error) const;

    char name[kNameSize];
    s32 boneCount;
    SSkeletonBone bones[MAX_BONES];
    CBoneSet allBones;
    SBoneMatchup matchups[MAX_BONES];
    SBoneMatchup mirroredMatchups[MAX_BONES];
    s32 rangeCount;
    char rangeNames[kMaxRanges][kRangeNameSize];
    s32 animationVarCount;
    SAnimationVarDef animationVars[kMaxAnimationVars];
    s32 headBone;
    s32 eyeBones[2];
    s32 animationCount;
    CSkeletalAnimation* animations;
};
