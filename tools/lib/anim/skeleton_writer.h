// Writes skeletons (".skb", version 30) and animation files (versions 3 to 7) for tests and the sample
// disc, and their compressed package payloads ("_skz", "_anz"). Every field is the caller's, so any
// of them can be made wrong; kAuto fields follow from the vectors.
#pragma once

#include "sdk/types.h"

#include <climits>
#include <string>
#include <vector>

constexpr s32 kSkbAuto = INT_MIN;

// ---- Animation files

// One key. Kinds 0 and 1: values are x, y, z. Kinds 2 to 8: the int16 angles (32768 = pi). Kind 9: the
// int16 components w, x, y, z (10000 = 1). Kind 10: the three stored int16 components, then the index of
// the omitted one (0 = w); keyFromQuat3 packs a quaternion.
struct SAnimKeyDesc {
    s32 frame = 0;
    float values[4] = {0, 0, 0, 0};
};

struct SKeyListDesc {
    s32 kind = 0;
    std::vector<SAnimKeyDesc> keys;
    // kSkbAuto: the number of keys.
    s32 count = kSkbAuto;
};

struct SAnimChannelDesc {
    std::string bone;
    SKeyListDesc list;
};

struct SAnimTagDesc {
    std::string name;
    std::string bone;
    SKeyListDesc translation{0, {}, kSkbAuto};
    SKeyListDesc rotation{8, {}, kSkbAuto};
    SKeyListDesc scale{1, {}, kSkbAuto};
};

struct SAnimationFileDesc {
    s32 version = 7;
    s32 frameCount = 1;
    s32 channelCount = kSkbAuto;
    s32 tagCount = kSkbAuto;
    s32 keyDataSize = kSkbAuto;
    std::vector<SAnimChannelDesc> channels;
    SKeyListDesc rootTranslation{0, {}, kSkbAuto};
    SKeyListDesc rootRotation{8, {}, kSkbAuto};
    std::vector<SAnimTagDesc> tags;
    size_t truncate = 0;
};

// Bytes of one key of a kind (0 for an unknown kind).
int animKeySize(s32 kind);
// A kind-10 key for the unit quaternion (w, x, y, z).
SAnimKeyDesc keyFromQuat3(s32 frame, float w, float x, float y, float z);
std::string buildAnimationFile(const SAnimationFileDesc& file);

// ---- Skeletons

struct SBoneDesc {
    std::string name;
    s32 parent = -1;
    s32 mirror = -1;
    float canonical[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // kSkbAuto: the last bone whose chain of parents reaches this one.
    s32 subtreeEnd = kSkbAuto;
    // kSkbAuto: the case-blind hash of the name as the file keeps it (23 characters), as animation files
    // match it.
    s32 hash = kSkbAuto;
};

struct SAnimVarDesc {
    std::string name;
    float defaultValue = 0;
    s32 flags[2] = {0, 0};
    float minimum = 0;
    float maximum = 1;
};

struct SSoundEventDesc {
    std::string name;
    float probability = 1;
    s32 value0 = 0;
    std::string field;
    s32 value1 = 0;
};

struct SEffectEventDesc {
    std::string name;
    float probability = 1;
    s32 bone = -1;
    std::string tag;
};

struct SAnimEventDesc {
    s16 frame = 0;
    s16 kind = 0;
    s32 dataIndex = 0;
    // A user-data list in its binary form; empty: version 1 with no items.
    std::string userData;
};

struct SAnimRangeDesc {
    s32 namedRange = 0;
    float firstFrame = 0;
    float lastFrame = 0;
    std::string userData;
};

struct SAnimationRecordDesc {
    std::string name;
    std::string fileName;
    float framesPerSecond = 30;
    s32 frameCount = 0;
    float tweenInTime = 0.25f;
    float tweenToNextTime = 0;
    float nextStartFrame = 0;
    s32 endAction = -2;
    s32 flags = 0;
    std::vector<SSoundEventDesc> soundEvents;
    std::vector<SEffectEventDesc> effectEvents;
    std::vector<SAnimEventDesc> events;
    std::vector<s32> indices;
    std::vector<SAnimRangeDesc> ranges;
    bool blend = false;
    s32 blendAnimations[5] = {-1, -1, -1, -1, -1};
    s32 blendKind = 0;
    s32 blendVariable = -1;
    // kSkbAuto: the vectors' sizes.
    s32 soundEventCount = kSkbAuto;
    s32 effectEventCount = kSkbAuto;
    s32 eventCount = kSkbAuto;
};

struct SSkeletonDesc {
    s32 version = 30;
    std::vector<std::string> dependencies;
    s32 boneCount = kSkbAuto;
    std::vector<SBoneDesc> bones;
    s32 rangeCount = kSkbAuto;
    std::vector<std::string> ranges;
    s32 variableCount = kSkbAuto;
    std::vector<SAnimVarDesc> variables;
    s32 animationCount = kSkbAuto;
    // Record 0 stands for "no animation": start the list with placeholderRecord().
    std::vector<SAnimationRecordDesc> animations;
    s32 headBone = -1;
    s32 eyeBones[2] = {-1, -1};
    size_t truncate = 0;
};

// An empty user-data list (version 1, no items), and one of int items.
std::string userDataList(const std::vector<std::pair<std::string, s32>>& ints = {});
// The record at index 0: no file, bound on demand, so it never asks the cache for anything.
SAnimationRecordDesc placeholderRecord();
std::string buildSkeletonFile(const SSkeletonDesc& skeleton);
