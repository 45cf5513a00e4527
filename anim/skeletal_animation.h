// One named animation of a skeleton: its rate, length, flags and what follows it, its sound, effect and
// signal events and named frame ranges, and either the animation file that holds its key frames or a
// blend node that mixes other animations of the skeleton. Stored inside the skeleton file.
#pragma once

#include "anim/blend_node.h"
#include "foundation/files/user_data_list.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "sdk/types.h"

class CInStream;
class CSkeletalAnimationFile;
class CSkeleton;
struct SGetPoseInfo;

enum ESkeletalAnimationFlags {
    kAnimFlagMirrored = 0x1,
    kAnimFlagReversed = 0x2,
    kAnimFlagOnDemand = 0x4,
    kAnimFlagEaseTween = 0x10,
    kAnimFlagFrozen = 0x20,
    kAnimFlagLookAt = 0x40,
};

enum EAnimationEventKind {
    kAnimEventSound = 1,
    kAnimEventEffect = 2,
};

constexpr int kEndActionLoop = -3;
constexpr int kEndActionHold = -2;

struct SAnimationSoundEventData {
    char name[64];
    float probability;
    s32 value0;
    char field[24];
    s32 value1;
    HSound sound;
};

struct SAnimationEffectEventData {
    char name[32];
    float probability;
    s32 bone;
    char tag[24];
    u8 kept[8];
};

static_assert(sizeof(SAnimationEffectEventData) == 72, "an effect event is 72 bytes in files");

struct SAnimationEvent {
    // Empties the list and goes back to the values an event starts with.
    ~SAnimationEvent()
    {
        userData.empty();
        frame = -1;
        kind = -1;
        data = nullptr;
    }

    s16 frame = -1;
    s16 kind = -1;
    CUserDataList userData;
    // The sound event (kind 1) or the effect event (kind 2); null for signals.
    void* data = nullptr;
    // The index the file gave; for signals the only data.
    s32 dataIndex = -1;
};

struct SAnimationRange {
    // Empties the list and goes back to the values a range starts with.
    ~SAnimationRange()
    {
        userData.empty();
        namedRange = -1;
        firstFrame = -1.0f;
        lastFrame = 1.0f;
    }

    s32 namedRange = -1;
    float firstFrame = -1.0f;
    float lastFrame = 1.0f;
    CUserDataList userData;
};

class CSkeletalAnimation {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kFileNameSize = 128;

    CSkeletalAnimation();
    ~CSkeletalAnimation();

    // Reads one record; false with the reason for a bad one. Binds its file as its flags say.
    bool loadStreamBinary(CInStream& in, CSkeleton& skeleton, String& error);
    // Binds the file (a null one is a fatal stop), holding one reference on it.
    void setAnimationDataPtr(CSkeleton& skeleton, CSkeletalAnimationFile* file);
    // Loads the named file through the cache and binds it; false (left unbound) when it cannot be.
    bool cacheAnimationFile(CSkeleton& skeleton, String& error);
    void getPose(const SGetPoseInfo& info, const CSkeleton& skeleton) const;
    // Root motion between two frames: bit 0 movement, bit 1 turn.
    int sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn, bool mirror,
                            const CAnimationVarContext* context, const CSkeleton& skeleton) const;
    // Frames per second, through the blend node for a blend.
    float getFPS(const CAnimationVarContext* context, const CSkeleton& skeleton) const;
    void freeMemory();
    // Defaults without freeing anything.
    void reset();

    const char* getName() const { return name; }
    const char* getFileName() const { return fileName; }
    CSkeletalAnimationFile* getFile() const { return file; }
    const CBlendNode* getBlendNode() const { return blendNode; }
    int getFrameCount() const { return frameCount; }
    int getFlags() const { return flags; }
    float getFramesPerSecond() const { return framesPerSecond; }
    // Seconds from the first frame to the last at the record's rate; 0 for a rate of 0 or less, which
    // holds its frame.
    float getLength() const
    {
        return framesPerSecond > 0.0f ? static_cast<float>(frameCount - 1) / framesPerSecond : 0.0f;
    }
    float getTweenInTime() const { return tweenInTime; }
    float getTweenToNextTime() const { return tweenToNextTime; }
    float getNextStartFrame() const { return nextStartFrame; }
    int getEndAction() const { return endAction; }
    int getEventCount() const { return eventCount; }
    const SAnimationEvent& getEvent(int index) const { return events[index]; }
    int getSoundEventCount() const { return soundEventCount; }
    SAnimationSoundEventData& getSoundEvent(int index) const { return soundEvents[index]; }
    int getEffectEventCount() const { return effectEventCount; }
    const SAnimationEffectEventData& getEffectEvent(int index) const { return effectEvents[index]; }
    int getIndexCount() const { return indexCount; }
    int getIndex(int index) const { return indexList[index]; }
    int getRangeCount() const { return rangeCount; }
    const SAnimationRange& getRange(int index) const { return ranges[index]; }

private:
    CSkeletalAnimation(const CSkeletalAnimation&) = delete;
    CSkeletalAnimation& operator=(const CSkeletalAnimation&) = delete;

    bool readEvents(CInStream& in, String& error);
    bool readRangesAndBlend(CInStream& in, String& error);

    CSkeletalAnimationFile* file;
    s32 flags;
    s32 frameCount;
    s32 boneCount;
    DynamicString name;
    DynamicString fileName;
    float framesPerSecond;
    float tweenInTime;
    float tweenToNextTime;
    float nextStartFrame;
    s32 endAction;
    s32 eventCount;
    SAnimationEvent* events;
    s32 soundEventCount;
    SAnimationSoundEventData* soundEvents;
    s32 effectEventCount;
    SAnimationEffectEventData* effectEvents;
    s32 indexCount;
    s32* indexList;
    s32 rangeCount;
    SAnimationRange* ranges;
    CBlendNode* blendNode;
};
