/*
 * Reads animation records from a stream, ties them to key-frame files through a reference-counted
 * cache, and turns a frame number into bone transforms or root motion. loadStreamBinary clears the
 * object, reads the fixed fields, then has readEvents and readRangesAndBlend fill the arrays in
 * file order. After that, getPose, sumCanceledMovement and getFPS ask the blend node first and
 * otherwise use the record's own file or rate. The arrays and the blend node are owned here; the
 * file is shared and held by one reference. A record with no file bound gives the home pose and no
 * motion.
 */
#include "anim/skeletal_animation.h"

#include "anim/animation_file_cache.h"
#include "anim/pose.h"
#include "anim/skeletal_animation_file.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"

#include <cstring>
#include <new>

namespace {

// 64 + 4 + 4 + 24 + 4: the fields readEvents takes one by one. The sound handle at the end of the
// struct is not in the file.
constexpr int kSoundEventBytes = 100;
constexpr int kEffectEventBytes = 72;
// The least an event or a range takes in the file: its fields and an empty user-data list.
constexpr int kMinEventBytes = 16;
// Three 4-byte fields and 8 bytes of list; an event has 8 bytes of fields and the same 8 of list.
constexpr int kMinRangeBytes = 20;

const char* const kShortRecord = "An animation record ends early.";

// A count that must be 0 or more and fit in what the stream still holds at bytesEach apiece.
bool readArrayCount(CInStream& in, int bytesEach, const char* what, int* count, String& error)
{
    if (!readBinary(in, count)) {
        error = kShortRecord;
        return false;
    }
    // Dividing keeps the test free of overflow: with 250 bytes left at 100 apiece, 2 passes and 3
    // is refused. A negative bytesLeft skips the upper test. On failure the bad value stays in
    // *count, so callers set it back to 0.
    const int left = bytesLeft(in);
    if (*count < 0 || (left >= 0 && *count > left / bytesEach)) {
        error.printf("Bad %s count %d.", what, *count);
        return false;
    }
    return true;
}

// A fixed text field that must end inside itself.
bool readTextField(CInStream& in, char* field, int size, String& error)
{
    if (in.read(field, size) != size) {
        error = kShortRecord;
        return false;
    }
    // The field is used as a C string afterwards; without a terminator, copying or printing it
    // would run past its end.
    if (memchr(field, '\0', static_cast<size_t>(size)) == nullptr) {
        error.printf("A name in an animation record does not end inside its %d-byte field.", size);
        return false;
    }
    return true;
}

// Gives null for an empty array, which delete[] accepts, so callers need no special case for a
// count of 0. Running out of memory is a fatal stop and not a load error.
template <typename T>
T* allocArray(int count)
{
    if (count <= 0) {
        return nullptr;
    }
    T* const items = new (std::nothrow) T[static_cast<size_t>(count)];
    if (items == nullptr) {
        GTFO("Out of memory");
    }
    return items;
}

}  // namespace

CSkeletalAnimation::CSkeletalAnimation()
{
    // The pointers hold garbage at this point, so they must be set before anything can call
    // freeMemory.
    reset();
}

CSkeletalAnimation::~CSkeletalAnimation()
{
    freeMemory();
}

// Drops the pointers without freeing them. On an object that holds arrays or a file, call
// freeMemory, which ends here.
void CSkeletalAnimation::reset()
{
    file = nullptr;
    flags = 0;
    frameCount = 0;
    boneCount = 0;
    name = "";
    fileName = "";
    framesPerSecond = 30.0f;
    tweenInTime = 0.25f;
    tweenToNextTime = 0.0f;
    nextStartFrame = 0.0f;
    endAction = kEndActionHold;
    eventCount = 0;
    events = nullptr;
    soundEventCount = 0;
    soundEvents = nullptr;
    effectEventCount = 0;
    effectEvents = nullptr;
    indexCount = 0;
    indexList = nullptr;
    rangeCount = 0;
    ranges = nullptr;
    blendNode = nullptr;
}

// The data pointers of events lead into soundEvents and effectEvents and own nothing, so only the
// arrays are deleted. The sound handles are released while their array still exists. The reset at
// the end nulls everything, which lets the destructor run after an earlier call.
void CSkeletalAnimation::freeMemory()
{
    delete[] events;
    for (int i = 0; i < soundEventCount; ++i) {
        soundEvents[i].sound.release();
    }
    delete[] soundEvents;
    delete[] effectEvents;
    delete[] indexList;
    delete[] ranges;
    CSkeletalAnimationFileCache::removeReference(file);
    delete blendNode;
    reset();
}

bool CSkeletalAnimation::loadStreamBinary(CInStream& in, CSkeleton& skeleton, String& error)
{
    // Lets one object be loaded again. When a later step fails, what was read so far stays in the
    // object until the next freeMemory.
    freeMemory();
    char nameField[kNameSize];
    char fileField[kFileNameSize];
    if (!readTextField(in, nameField, kNameSize, error) || !readTextField(in, fileField, kFileNameSize, error)) {
        return false;
    }
    name = nameField;
    fileName = fileField;
    // These reads follow the order of the fields in the file, so they can't be rearranged.
    if (!readBinary(in, &framesPerSecond) || !readBinary(in, &frameCount) || !readBinary(in, &tweenInTime) ||
        !readBinary(in, &tweenToNextTime) || !readBinary(in, &nextStartFrame) || !readBinary(in, &endAction) ||
        !readBinary(in, &flags)) {
        error = kShortRecord;
        return false;
    }
    if (frameCount < 0) {
        error.printf("Animation '%s' has the bad frame count %d.", nameField, frameCount);
        return false;
    }
    // Must be set before readEvents, which checks the bones of effect events against it.
    boneCount = skeleton.getBoneCount();
    if (!readEvents(in, error) || !readRangesAndBlend(in, error)) {
        return false;
    }
    // A blend takes its poses from other animations, so no file is bound.
    if (blendNode != nullptr) {
        return true;
    }
    // An on-demand animation is bound only if its file is in the cache already. Otherwise it loads
    // without one, and cacheAnimationFile can bind it later.
    if ((flags & kAnimFlagOnDemand) != 0) {
        CSkeletalAnimationFile* const cached = CSkeletalAnimationFileCache::find(fileName);
        if (cached != nullptr) {
            setAnimationDataPtr(skeleton, cached);
        }
        return true;
    }
    // A key-frame file that can't be loaded does not fail the record: the message is dropped and
    // the animation stays unbound.
    DynamicString ignored;
    cacheAnimationFile(skeleton, ignored);
    return true;
}

// The sound and effect tables come before the events because events refer to them by index.
// Neither table is reallocated afterwards, so the pointers stored in the events stay good until
// freeMemory.
bool CSkeletalAnimation::readEvents(CInStream& in, String& error)
{
    if (!readArrayCount(in, kSoundEventBytes, "sound event", &soundEventCount, error)) {
        // freeMemory walks this many entries to release their sounds, and the array is still null
        // here.
        soundEventCount = 0;
        return false;
    }
    soundEvents = allocArray<SAnimationSoundEventData>(soundEventCount);
    for (int i = 0; i < soundEventCount; ++i) {
        SAnimationSoundEventData& sound = soundEvents[i];
        if (!readTextField(in, sound.name, sizeof sound.name, error)) {
            return false;
        }
        if (!readBinary(in, &sound.probability) || !readBinary(in, &sound.value0) ||
            in.read(sound.field, sizeof sound.field) != static_cast<int>(sizeof sound.field) ||
            !readBinary(in, &sound.value1)) {
            error = kShortRecord;
            return false;
        }
    }
    if (!readArrayCount(in, kEffectEventBytes, "effect event", &effectEventCount, error)) {
        effectEventCount = 0;
        return false;
    }
    effectEvents = allocArray<SAnimationEffectEventData>(effectEventCount);
    const int effectBytes = effectEventCount * kEffectEventBytes;
    // The struct has the file's layout, so all entries are read in one go; then only the two
    // numeric fields need their bytes put in order.
    if (effectBytes > 0 && in.read(effectEvents, effectBytes) != effectBytes) {
        error = kShortRecord;
        return false;
    }
    for (int i = 0; i < effectEventCount; ++i) {
        SAnimationEffectEventData& effect = effectEvents[i];
        SwapBytes(effect.probability);
        SwapBytes(effect.bone);
        if (memchr(effect.name, '\0', sizeof effect.name) == nullptr ||
            memchr(effect.tag, '\0', sizeof effect.tag) == nullptr) {
            error.printf("Effect event %d of animation '%s' has a name that does not end inside its field.", i,
                         static_cast<const char*>(name));
            return false;
        }
        // With 40 bones, index 40 is the first one refused.
        if (effect.bone >= boneCount) {
            error.printf("Effect event %d of animation '%s' names bone %d of %d.", i, static_cast<const char*>(name),
                         effect.bone, boneCount);
            return false;
        }
    }
    if (!readArrayCount(in, kMinEventBytes, "event", &eventCount, error)) {
        eventCount = 0;
        return false;
    }
    events = allocArray<SAnimationEvent>(eventCount);
    for (int i = 0; i < eventCount; ++i) {
        SAnimationEvent& event = events[i];
        event.data = nullptr;
        if (!readBinary(in, &event.frame) || !readBinary(in, &event.kind) || !readBinary(in, &event.dataIndex) ||
            !event.userData.loadBinary(in)) {
            error = kShortRecord;
            return false;
        }
        // Other kinds get -1, which skips the index check: their dataIndex is plain data and not a
        // place in a table. With 3 sound events, a sound event may use 0 to 2.
        const int limit = event.kind == kAnimEventSound ? soundEventCount
                                                        : (event.kind == kAnimEventEffect ? effectEventCount : -1);
        if (limit >= 0 && (event.dataIndex < 0 || event.dataIndex >= limit)) {
            error.printf("Event %d of animation '%s' refers to entry %d of %d.", i, static_cast<const char*>(name),
                         event.dataIndex, limit);
            return false;
        }
        // Firing walks the events in order from the frame an animation starts at, so one out of order
        // would send the frame back and undo the root motion already given.
        if (i > 0 && event.frame < events[i - 1].frame) {
            error.printf("Event %d of animation '%s' is at frame %d, before event %d at frame %d.", i,
                         static_cast<const char*>(name), event.frame, i - 1, events[i - 1].frame);
            return false;
        }
        // Borrowed pointers into the tables above; the event must not delete them.
        if (event.kind == kAnimEventSound) {
            event.data = &soundEvents[event.dataIndex];
        } else if (event.kind == kAnimEventEffect) {
            event.data = &effectEvents[event.dataIndex];
        }
    }
    return true;
}

// Reads the index list, the named ranges and then a word that says whether a blend node follows,
// which is how loadStreamBinary tells a blend from an animation with a file.
bool CSkeletalAnimation::readRangesAndBlend(CInStream& in, String& error)
{
    if (!readArrayCount(in, 4, "index", &indexCount, error)) {
        indexCount = 0;
        return false;
    }
    indexList = allocArray<s32>(indexCount);
    for (int i = 0; i < indexCount; ++i) {
        if (!readBinary(in, &indexList[i])) {
            error = kShortRecord;
            return false;
        }
    }
    if (!readArrayCount(in, kMinRangeBytes, "range", &rangeCount, error)) {
        rangeCount = 0;
        return false;
    }
    ranges = allocArray<SAnimationRange>(rangeCount);
    for (int i = 0; i < rangeCount; ++i) {
        SAnimationRange& range = ranges[i];
        if (!readBinary(in, &range.namedRange) || !readBinary(in, &range.firstFrame) ||
            !readBinary(in, &range.lastFrame) || !range.userData.loadBinary(in)) {
            error = kShortRecord;
            return false;
        }
    }
    int blended = 0;
    if (!readBinary(in, &blended)) {
        error = kShortRecord;
        return false;
    }
    if (blended == 0) {
        return true;
    }
    // Filled on the stack first, so a record that ends early leaves blendNode null.
    CBlendNode node;
    for (s32& animation : node.animations) {
        if (!readBinary(in, &animation)) {
            error = kShortRecord;
            return false;
        }
    }
    if (!readBinary(in, &node.kind) || !readBinary(in, &node.variable)) {
        error = kShortRecord;
        return false;
    }
    blendNode = new (std::nothrow) CBlendNode(node);
    if (blendNode == nullptr) {
        GTFO("Out of memory");
    }
    return true;
}

void CSkeletalAnimation::setAnimationDataPtr(CSkeleton& /*skeleton*/, CSkeletalAnimationFile* newFile)
{
    if (newFile == nullptr) {
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    }
    // The new reference is taken before the old one is dropped. Binding the same file again in the
    // other order could bring its count to 0 while it is still needed.
    CSkeletalAnimationFileCache::addReference(newFile);
    CSkeletalAnimationFileCache::removeReference(file);
    file = newFile;
    // The file's own length replaces the one in the record, so clamping and reversing match the
    // keys really present.
    frameCount = newFile->getFrameCount();
}

bool CSkeletalAnimation::cacheAnimationFile(CSkeleton& skeleton, String& error)
{
    CStrList dependencies;
    CSkeletalAnimationFile* const loaded = CSkeletalAnimationFileCache::load(fileName, error, dependencies);
    if (loaded == nullptr) {
        return false;
    }
    setAnimationDataPtr(skeleton, loaded);
    // The load came with a reference of its own. It is given back only after setAnimationDataPtr
    // holds another, so the count does not reach 0 between them.
    CSkeletalAnimationFileCache::removeReference(loaded);
    return true;
}

void CSkeletalAnimation::getPose(const SGetPoseInfo& info, const CSkeleton& skeleton) const
{
    if (blendNode != nullptr) {
        blendNode->getPose(info, skeleton);
        return;
    }
    float frame = info.frame;
    // The upper limit goes first: with no frames it gives -1, which the lower limit then lifts to
    // 0. With 30 frames the result lies within 0 to 29.
    if (frame > static_cast<float>(frameCount - 1)) {
        frame = static_cast<float>(frameCount - 1);
    }
    if (frame < 0.0f) {
        frame = 0.0f;
    }
    const CBoneSet* set = info.boneSet;
    if (file == nullptr) {
        poseToHome(info.pose, set != nullptr ? *set : skeleton.getAllBonesSet(), nullptr);
        return;
    }
    if ((flags & kAnimFlagReversed) != 0) {
        // With 30 frames, frame 0 reads 29 and frame 29 reads 0.
        frame = static_cast<float>(frameCount - 1) - frame;
    }
    // The two mirror requests cancel out: a mirrored animation asked for in mirror plays as it is.
    const bool mirror = info.mirror != ((flags & kAnimFlagMirrored) != 0);
    const SBoneMatchup* const list = skeleton.getMatchupList(mirror);
    // A set of all bones is treated as no set, which saves the test for each bone.
    if (set != nullptr && set->isAllBones()) {
        set = nullptr;
    }
    const int channels = file->getChannelCount();
    // The matchup list and the file's channels are walked side by side, both in ascending hash
    // order, so c only moves forward. With bones 5 and 9 and channels 3, 5, 5, 9, channel 3 is
    // skipped, both 5s go to the first bone, and 9 waits for the second. Channels of bones outside
    // the set are skipped the same way.
    int c = 0;
    for (int i = 0; i < skeleton.getBoneCount(); ++i) {
        const SBoneMatchup& entry = list[i];
        if (set != nullptr && !set->contains(entry.bone)) {
            continue;
        }
        SPoseBone& bone = info.pose[entry.bone];
        // Parts that no channel sets keep their home values.
        bone.setHome();
        while (c < channels) {
            const SBoneAnimationData& channel = file->getChannel(c);
            if (channel.hash < entry.hash) {
                ++c;
                continue;
            }
            if (channel.hash > entry.hash) {
                break;
            }
            const SKeyFrameList& keys = channel.list;
            if (keys.hasKeys()) {
                if (keys.kind >= kKeyRotY && keys.kind <= kKeyQuat3) {
                    const CQuat q = keys.quat(frame);
                    const CVector v = q.vectorPart();
                    // The rotation's axis is expressed through the rows of entry.axis, while w,
                    // and with it the angle, stays the same.
                    bone.rotation = CQuat(q.w, v.dotProduct(entry.axis.getRow(0)), v.dotProduct(entry.axis.getRow(1)),
                                          v.dotProduct(entry.axis.getRow(2)));
                } else if (keys.kind == kKeyTranslation) {
                    bone.origin = keys.vector(frame);
                } else if (keys.kind == kKeyScale) {
                    bone.scale = keys.vector(frame);
                }
            }
            ++c;
        }
        // Mirrors across the plane x = 0. As q and -q are the same rotation, negating w and x
        // equals negating y and z: a turn of 30 degrees about y becomes -30.
        if (mirror) {
            bone.rotation.w = -bone.rotation.w;
            bone.rotation.x = -bone.rotation.x;
            bone.origin.x = -bone.origin.x;
        }
    }
}

int CSkeletalAnimation::sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn, bool mirror,
                                            const CAnimationVarContext* context, const CSkeleton& skeleton) const
{
    if (blendNode != nullptr) {
        return blendNode->sumCanceledMovement(t0, t1, movement, turn, mirror, context, skeleton);
    }
    if (file == nullptr) {
        *movement = kZeroVector;
        turn->identity();
        return 0;
    }
    // With 30 frames, the step from 0 to 1 becomes 29 to 28, so the motion runs backwards as well.
    if ((flags & kAnimFlagReversed) != 0) {
        t0 = static_cast<float>(frameCount - 1) - t0;
        t1 = static_cast<float>(frameCount - 1) - t1;
    }
    const int result = file->sumCanceledMovement(t0, t1, movement, turn);
    // Mirrors the motion by the same rule as the pose in getPose, so that the two agree. The
    // result bits don't change.
    if (mirror != ((flags & kAnimFlagMirrored) != 0)) {
        movement->x = -movement->x;
        turn->w = -turn->w;
        turn->x = -turn->x;
    }
    return result;
}

float CSkeletalAnimation::getFPS(const CAnimationVarContext* context, const CSkeleton& skeleton) const
{
    return blendNode != nullptr ? blendNode->getFPS(context, skeleton) : framesPerSecond;
}
