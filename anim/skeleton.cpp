/*
 * Loads a skeleton from its binary form, checks it, and then answers lookups by name or hash and
 * builds poses from it. The stream is read in a fixed order: version, dependency list, bones,
 * named ranges and animation variables, animation records, and three look-at bones. Each stage
 * checks its counts and many of its indices before later code relies on them. A stream that is
 * refused leaves the skeleton empty, whereas a wrong version is a fatal stop. Animations can
 * receive their key-frame file later, through checkCacheAnimation.
 */
#include "anim/skeleton.h"

#include "anim/skeletal_animation.h"
#include "anim/skeletal_animation_file.h"
#include "effects/particle_fx.h"
#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"

#include <cstdlib>
#include <cstring>
#include <new>

const char* const kSkeletonDirectory = "skeletal";

namespace {

// The find methods write up to this many characters, terminator included, so an error buffer
// passed to them must hold at least 256.
constexpr int kErrorBufferSize = 256;
// The least a record takes: its two names, seven numbers and five empty counts.
constexpr int kMinRecordBytes = 64 + 128 + 7 * 4 + 6 * 4;

const char* const kShortSkeleton = "The skeleton file ends early.";

// Compares instead of subtracting: the difference of two hashes such as 2000000000 and -2000000000
// does not fit in 32 bits and would give the wrong order.
int sortBoneMatchupByHash(const void* a, const void* b)
{
    const s32 left = static_cast<const SBoneMatchup*>(a)->hash;
    const s32 right = static_cast<const SBoneMatchup*>(b)->hash;
    return left < right ? -1 : (left > right ? 1 : 0);
}

bool readInt(CInStream& in, int* value, String& error)
{
    if (!readBinary(in, value)) {
        error = kShortSkeleton;
        return false;
    }
    return true;
}

// The name with its extension changed into out, a field of outSize characters. The change is made in
// a path-sized buffer and copied only once it is known to fit: a name filling the field would grow
// past it with the extension.
bool changedName(const char* skeletonName, const char* extension, char* out, size_t outSize, String& error)
{
    char changed[kMaxPathLength];
    const size_t length = strlen(skeletonName);
    if (length < sizeof changed) {
        memcpy(changed, skeletonName, length + 1);
    }
    // The length test comes first because a name too long for the buffer was never copied into it;
    // the later tests would then read uninitialized characters.
    if (length >= sizeof changed || !changeExtension(changed, extension) || strlen(changed) >= outSize) {
        error.printf("Skeleton name '%s' is longer than %d characters with the extension %s.", skeletonName,
                     static_cast<int>(outSize) - 1, extension);
        return false;
    }
    memcpy(out, changed, strlen(changed) + 1);
    return true;
}

}  // namespace

CSkeleton::CSkeleton()
    : boneCount(0), rangeCount(0), animationVarCount(0), headBone(-1), animationCount(0), animations(nullptr)
{
    name[0] = '\0';
    eyeBones[0] = -1;
    eyeBones[1] = -1;
}

CSkeleton::~CSkeleton()
{
    freeMemory();
}

// Also runs at the start of each stream load and after a refused one. The bone, range and variable
// arrays are part of the object, so setting their counts to zero is enough to retire them; only
// the animation array is deleted.
void CSkeleton::freeMemory()
{
    delete[] animations;
    animations = nullptr;
    animationCount = 0;
    boneCount = 0;
    name[0] = '\0';
    rangeCount = 0;
    animationVarCount = 0;
    headBone = -1;
    eyeBones[0] = -1;
    eyeBones[1] = -1;
    allBones.reset(nullptr, -1);
}

// A name that is too long or a file that cannot be opened returns before anything is cleared, so
// the skeleton keeps what it held. Once the stream is being read, a failure leaves it empty.
bool CSkeleton::load(const char* skeletonName, String& error)
{
    // The file's name is as long as the name the skeleton keeps, so one that cannot be kept is not read.
    char path[kNameSize];
    if (!changedName(skeletonName, ".skb", path, sizeof path, error)) {
        return false;
    }
    CInStreamFile file;
    if (file.open(kSkeletonDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open '%s\\%s'", kSkeletonDirectory, path);
        return false;
    }
    return nameFileIfFailed(loadStreamBinary(file, skeletonName, error), error);
}

bool CSkeleton::loadStreamBinary(CInStream& in, const char* skeletonName, String& error)
{
    freeMemory();
    int version = 0;
    if (!readInt(in, &version, error)) {
        return false;
    }
    if (version != kVersion) {
        GTFO("CSkeleton::loadStreamBinary - Bad version %d must be %d", version, kVersion);
    }
    skipAssetBuildDependencyList(in);
    if (!readBones(in, error)) {
        freeMemory();
        return false;
    }
    // Must come before the animations are read: their records are loaded against this skeleton and
    // may use its bones and matchup lists.
    computeBoneMatchupLists();
    allBones.reset(this, -1);
    if (!readRangesAndVariables(in, error) || !readAnimations(in, error)) {
        freeMemory();
        return false;
    }
    int lookAt[3];
    for (int& bone : lookAt) {
        if (!readInt(in, &bone, error)) {
            freeMemory();
            return false;
        }
        // -1 stands for no bone. With 30 bones, the values -1 to 29 pass.
        if (bone < -1 || bone >= boneCount) {
            error.printf("Look-at bone %d is not a bone of the skeleton (%d bones).", bone, boneCount);
            freeMemory();
            return false;
        }
    }
    headBone = lookAt[0];
    eyeBones[0] = lookAt[1];
    eyeBones[1] = lookAt[2];
    // The name is kept with the extension .skl although the file read is the .skb. It is set last,
    // so it stays empty while the records load.
    if (!changedName(skeletonName, ".skl", name, sizeof name, error)) {
        freeMemory();
        return false;
    }
    return true;
}

bool CSkeleton::readBones(CInStream& in, String& error)
{
    int count = 0;
    if (!readInt(in, &count, error)) {
        return false;
    }
    if (count < 0 || count > MAX_BONES) {
        error.printf("Bad bone count %d (at most %d).", count, MAX_BONES);
        return false;
    }
    // The count is already limited to MAX_BONES, which keeps this product small. The bones are
    // read straight into the structure, so its layout is the file's layout, and changing a field
    // changes the format.
    const int bytes = count * static_cast<int>(sizeof(SSkeletonBone));
    if (in.read(bones, bytes) != bytes) {
        error = kShortSkeleton;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        SSkeletonBone& bone = bones[i];
        SwapBytes(bone.hash);
        SwapBytes(bone.parent);
        SwapBytes(bone.mirror);
        SwapBytes(bone.canonical);
        SwapBytes(bone.subtreeEnd);
        if (memchr(bone.name, '\0', sizeof bone.name) == nullptr) {
            error.printf("The name of bone %d does not end inside its field.", i);
            return false;
        }
        // Bones come parents first, each subtree a run of indices: anything else would send the walks
        // that rely on it outside the bones.
        if (bone.parent < -1 || bone.parent >= i) {
            error.printf("Bone %d (%s) has the parent %d.", i, bone.name, bone.parent);
            return false;
        }
        if (bone.mirror < -1 || bone.mirror >= count) {
            error.printf("Bone %d (%s) has the mirror bone %d.", i, bone.name, bone.mirror);
            return false;
        }
        // The subtree end is the last index inside the subtree, not one past it: a bone without
        // children can name itself, and the root of a single tree of 20 bones names 19.
        if (bone.subtreeEnd < i || bone.subtreeEnd >= count) {
            error.printf("Bone %d (%s) has the subtree end %d.", i, bone.name, bone.subtreeEnd);
            return false;
        }
    }
    // Set only when all the bones have passed, so a refused list is never visible through the
    // count.
    boneCount = count;
    return true;
}

bool CSkeleton::readRangesAndVariables(CInStream& in, String& error)
{
    int ranges = 0;
    if (!readInt(in, &ranges, error)) {
        return false;
    }
    if (ranges < 0 || ranges > kMaxRanges) {
        error.printf("Bad named-range count %d (at most %d).", ranges, kMaxRanges);
        return false;
    }
    const int bytes = ranges * kRangeNameSize;
    if (in.read(rangeNames, bytes) != bytes) {
        error = kShortSkeleton;
        return false;
    }
    for (int i = 0; i < ranges; ++i) {
        // Each name must end inside its own row, because findRangeByName compares it as an
        // ordinary string and would run on into the next one.
        if (memchr(rangeNames[i], '\0', kRangeNameSize) == nullptr) {
            error.printf("The name of named range %d does not end inside its field.", i);
            return false;
        }
    }
    rangeCount = ranges;
    int variables = 0;
    if (!readInt(in, &variables, error)) {
        return false;
    }
    if (variables < 0 || variables > kMaxAnimationVars) {
        error.printf("Bad animation-variable count %d (at most %d).", variables, kMaxAnimationVars);
        return false;
    }
    for (int i = 0; i < variables; ++i) {
        SAnimationVarDef& def = animationVars[i];
        int flags[2] = {0, 0};
        if (in.read(def.name, SAnimationVarDef::kNameSize) != SAnimationVarDef::kNameSize ||
            !readBinary(in, &def.defaultValue) || !readBinary(in, &flags[0]) || !readBinary(in, &flags[1]) ||
            !readBinary(in, &def.minimum) || !readBinary(in, &def.maximum)) {
            error = kShortSkeleton;
            return false;
        }
        // Unlike bone and range names, a variable name that fills its field is not refused; it
        // loses its last character to the terminator.
        def.name[SAnimationVarDef::kNameSize - 1] = '\0';
        def.flag0 = flags[0] != 0;
        def.flag1 = flags[1] != 0;
    }
    animationVarCount = variables;
    return true;
}

bool CSkeleton::readAnimations(CInStream& in, String& error)
{
    int count = 0;
    if (!readInt(in, &count, error)) {
        return false;
    }
    const int left = bytesLeft(in);
    // Stops a damaged count from sizing a huge array. Dividing what is left avoids the overflow
    // that multiplying the count could cause: a record takes at least 244 bytes, so 2440 bytes
    // left allow at most 10 records. A negative result from bytesLeft skips this test.
    if (count < 0 || (left >= 0 && count > left / kMinRecordBytes)) {
        error.printf("Bad animation count %d.", count);
        return false;
    }
    if (count == 0) {
        return true;
    }
    // The nothrow form returns null on failure, which lets the test below stop with the engine's
    // own message instead of an exception.
    animations = new (std::nothrow) CSkeletalAnimation[static_cast<size_t>(count)];
    if (animations == nullptr) {
        GTFO("Out of memory");
    }
    // Counted one by one, so a file arriving while later records load finds only finished ones.
    for (int i = 0; i < count; ++i) {
        animationCount = i;
        if (!animations[i].loadStreamBinary(in, *this, error)) {
            animationCount = count;
            return false;
        }
    }
    animationCount = count;
    // Runs after the last record, because an animation may continue with, or blend, one that
    // stands later in the file.
    return checkBlendNodes(error);
}

bool CSkeleton::checkBlendNodes(String& error) const
{
    for (int i = 0; i < animationCount; ++i) {
        const CSkeletalAnimation& animation = animations[i];
        // Only the upper end is tested, so a negative end action passes as one that names no
        // animation.
        if (animation.getEndAction() >= animationCount) {
            error.printf("Animation '%s' continues with animation %d of %d.", animation.getName(),
                         animation.getEndAction(), animationCount);
            return false;
        }
        const CBlendNode* const node = animation.getBlendNode();
        if (node == nullptr) {
            continue;
        }
        for (int k = 0; k < CBlendNode::kMaxAnimations; ++k) {
            const int used = node->animations[k];
            // The first inputs, as many as the node requires, must name an animation; the
            // remaining ones may be -1 for unused. If two are required, -1 is refused at positions
            // 0 and 1 and accepted from position 2 on.
            const bool required = k < node->requiredAnimationCount();
            if (used < (required ? 0 : -1) || used >= animationCount) {
                error.printf("Blend animation '%s' uses animation %d of %d.", animation.getName(), used,
                             animationCount);
                return false;
            }
        }
        if (node->variable < -1 || node->variable >= animationVarCount) {
            error.printf("Blend animation '%s' uses variable %d of %d.", animation.getName(), node->variable,
                         animationVarCount);
            return false;
        }
    }
    // A blend that reaches itself through other blends would sample forever: walk each one's blends
    // depth first, marking the path.
    u8* const state = static_cast<u8*>(pushScratchMemory(animationCount));
    // State 0 means not visited yet. The count is at least 1 here, as readAnimations returns early
    // for an empty list.
    memset(state, 0, static_cast<size_t>(animationCount));
    int* const stack = static_cast<int*>(pushScratchMemory(animationCount * 2 * static_cast<int>(sizeof(int))));
    bool cyclic = false;
    for (int root = 0; root < animationCount && !cyclic; ++root) {
        // Already walked from an earlier root and found free of cycles, so each animation is
        // expanded only once.
        if (state[root] != 0) {
            continue;
        }
        // stack holds (animation, next input to try) pairs; state 1 on the path, 2 done.
        int depth = 0;
        stack[0] = root;
        stack[1] = 0;
        state[root] = 1;
        while (depth >= 0 && !cyclic) {
            // An animation goes on the stack only while its state is 0 and is marked 1 at once, so
            // the path never holds it twice. The stack therefore needs no more than one pair per
            // animation.
            const int current = stack[2 * depth];
            const CBlendNode* const node = animations[current].getBlendNode();
            // The counter moves on before the input is examined, so returning to this animation
            // later continues with its next input. An animation without a blend node is finished
            // at its first visit.
            const int next = stack[2 * depth + 1]++;
            if (node == nullptr || next >= CBlendNode::kMaxAnimations) {
                state[current] = 2;
                --depth;
                continue;
            }
            const int input = node->animations[next];
            // An unused input, or one already walked to its end, cannot lead back to the path.
            if (input < 0 || state[input] == 2) {
                continue;
            }
            // An input still on the path closes a loop. If animation 0 blends 1 and 1 blends 0,
            // the walk marks 0, then 1, then meets 0 with state 1 and stops.
            if (state[input] == 1) {
                error.printf("Blend animation '%s' reaches itself through other blends.", animations[input].getName());
                cyclic = true;
                break;
            }
            state[input] = 1;
            ++depth;
            stack[2 * depth] = input;
            stack[2 * depth + 1] = 0;
        }
    }
    // Scratch memory is given back in the reverse of the order it was taken, with the same sizes.
    // A cycle leaves the loop instead of returning, so that these calls still run.
    popScratchMemory(animationCount * 2 * static_cast<int>(sizeof(int)));
    popScratchMemory(animationCount);
    return !cyclic;
}

// Builds two lists of bones sorted by name hash. In the mirrored list each bone is filed under the
// hash of its mirror bone: if bones 4 and 7 mirror each other, looking up the hash of bone 7 gives
// index 4, along with the canonical value of bone 7. A bone without a mirror appears under its own
// hash in both.
void CSkeleton::computeBoneMatchupLists()
{
    for (int i = 0; i < boneCount; ++i) {
        const SSkeletonBone& bone = bones[i];
        const SSkeletonBone& mirror = bone.mirror >= 0 ? bones[bone.mirror] : bone;
        matchups[i] = {bone.hash, i, bone.canonical};
        mirroredMatchups[i] = {mirror.hash, i, mirror.canonical};
    }
    qsort(matchups, static_cast<size_t>(boneCount), sizeof matchups[0], sortBoneMatchupByHash);
    qsort(mirroredMatchups, static_cast<size_t>(boneCount), sizeof mirroredMatchups[0], sortBoneMatchupByHash);
}

// Prepares the sounds and particle effects that the animations' events name. An effect that fails
// does not end the loop: its error text joins the dependencies, and the result is true either way.
bool CSkeleton::cache(String& error, CStrList& dependencies)
{
    for (int i = 0; i < animationCount; ++i) {
        const CSkeletalAnimation& animation = animations[i];
        for (int s = 0; s < animation.getSoundEventCount(); ++s) {
            SAnimationSoundEventData& sound = animation.getSoundEvent(s);
            sound.sound.cache(sound.name, true);
        }
        for (int e = 0; e < animation.getEffectEventCount(); ++e) {
            if (!CParticleFx::cacheEffect(animation.getEffectEvent(e).name, error, dependencies)) {
                // The text is passed as an argument and not as the format, so a percent sign in it
                // is copied as it is.
                dependencies.addf("%s", static_cast<const char*>(error));
            }
        }
    }
    return true;
}

// Compares without regard to case and returns the first match, or -1. A null name counts as not
// found and appears as an empty string in the message; the message is written only if a buffer is
// given.
int CSkeleton::findBoneByName(const char* boneName, char* errorBuffer) const
{
    if (boneName != nullptr) {
        for (int i = 0; i < boneCount; ++i) {
            if (__kvo_stricmp(bones[i].name, boneName) == 0) {
                return i;
            }
        }
    }
    if (errorBuffer != nullptr) {
        std::__kvo_snprintf(errorBuffer, kErrorBufferSize, "Can't find bone %s in skeleton %s!",
                            boneName != nullptr ? boneName : "", name);
    }
    return -1;
}

// Searches in bone order and not through the sorted matchup lists, so if two bones share a hash
// the lower index is returned.
int CSkeleton::findBoneByNameHash(s32 hash, char* errorBuffer) const
{
    for (int i = 0; i < boneCount; ++i) {
        if (bones[i].hash == hash) {
            return i;
        }
    }
    if (errorBuffer != nullptr) {
        std::__kvo_snprintf(errorBuffer, kErrorBufferSize, "Can't find bone with hash %x in skeleton %s!",
                            static_cast<unsigned>(hash), name);
    }
    return -1;
}

int CSkeleton::findRangeByName(const char* rangeName, char* errorBuffer) const
{
    for (int i = 0; i < rangeCount; ++i) {
        if (__kvo_stricmp(rangeNames[i], rangeName) == 0) {
            return i;
        }
    }
    if (errorBuffer != nullptr) {
        std::__kvo_snprintf(errorBuffer, kErrorBufferSize, "Can't find range \"%s\" in skeleton '%s'", rangeName,
                            name);
    }
    return -1;
}

// If several records share a name, the first one in file order is returned.
int CSkeleton::findAnimationByName(const char* animationName, char* errorBuffer) const
{
    for (int i = 0; i < animationCount; ++i) {
        if (__kvo_stricmp(animations[i].getName(), animationName) == 0) {
            return i;
        }
    }
    if (errorBuffer != nullptr) {
        std::__kvo_snprintf(errorBuffer, kErrorBufferSize, "Can't find animation \"%s\" in skeleton \"%s\"",
                            animationName, name);
    }
    return -1;
}

// Counts the parent steps from a bone up to an ancestor. In a chain where 2 hangs on 1 and 1 on
// the root 0, going from 2 to 0 gives 2, and from 2 to -1 gives 3, since the root's parent is -1.
// Asking for a bone that is not above the start gives -1.
int CSkeleton::boneBranchLevel(int bone, int ancestor) const
{
    int steps = 0;
    while (bone != ancestor) {
        if (bone < 0 || bone >= boneCount) {
            return ancestor >= 0 ? -1 : steps;
        }
        bone = bones[bone].parent;
        ++steps;
    }
    return steps;
}

// Turns a pose of bone-to-parent transforms into one matrix per bone, all in the space above the
// root. Both arrays need an element for each bone.
void CSkeleton::computeMatricesForPose(CXForm* matrices, const SPoseBone* pose) const
{
    CXForm* const local = static_cast<CXForm*>(pushScratchMemory(static_cast<int>(sizeof(CXForm))));
    for (int i = 0; i < boneCount; ++i) {
        *local = pose[i].computeBoneToParentMatrix();
        const int parent = bones[i].parent;
        // The parent's matrix is already final here, because readBones only accepts a parent with
        // a lower index. The local transform stands on the left, so it applies before the
        // parent's.
        matrices[i] = parent < 0 ? *local : *local * matrices[parent];
    }
    popScratchMemory(static_cast<int>(sizeof(CXForm)));
}

// The index is not checked, so it must lie below the animation count; getPoseFrame does its own
// check before it uses one.
CSkeletalAnimation& CSkeleton::getAnimation(int index) const
{
    return animations[index];
}

void CSkeleton::getPoseFrame(const SGetPoseInfo& info) const
{
    if (info.animation < 0 || info.animation >= animationCount) {
        GTFO("CSkeleton::getPoseFrame - bogus animation %d requested from skeleton '%s'", info.animation, name);
    }
    animations[info.animation].getPose(info, *this);
}

// Gives a newly arrived file to each record that waits for it. Records that already have a file
// are passed over, as are blends, which take their pose from other animations. Several records can
// name the same file, so the loop does not stop at the first match.
void CSkeleton::checkCacheAnimation(CSkeletalAnimationFile* file)
{
    for (int i = 0; i < animationCount; ++i) {
        CSkeletalAnimation& animation = animations[i];
        if (animation.getFile() == nullptr && animation.getBlendNode() == nullptr &&
            __kvo_stricmp(animation.getFileName(), file->getName()) == 0) {
            animation.setAnimationDataPtr(*this, file);
        }
    }
}

void CSkeleton::getStats(SStats& stats) const
{
    // Cleared first, since the loop only adds; the caller need not prepare the structure.
    stats = {};
    stats.objectBytes = static_cast<int>(sizeof(*this));
    for (int i = 0; i < animationCount; ++i) {
        const CSkeletalAnimation& animation = animations[i];
        // A file is counted once for each record that uses it, so two records sharing one file add
        // its key data twice. A record without a file adds only its own bytes and length.
        if (const CSkeletalAnimationFile* const file = animation.getFile()) {
            SSkeletalAnimationFileStats fileStats;
            file->getStats(fileStats);
            stats.fileOverhead += fileStats.overhead;
            stats.fileKeyCount += fileStats.keyCount;
            stats.fileKeyDataBytes += fileStats.keyDataBytes;
        }
        stats.recordBytes += 100 + static_cast<int>(strlen(animation.getName())) + 4 +
                             static_cast<int>(strlen(animation.getFileName())) + 4 + 16 * animation.getEventCount() +
                             168 * animation.getSoundEventCount() + 4 * animation.getIndexCount() +
                             20 * animation.getRangeCount();
        stats.durationSeconds += animation.getLength();
    }
}
