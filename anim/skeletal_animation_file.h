// The key frames of one animation: per-bone channels matched to skeleton bones by name hash, the root
// tracks that give the canceled movement, and tags that ride on bones. Every key of a file lives in one
// block, swapped in place at load; a list only points into it.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CInStream;
class String;

extern const char* const kAnimationsDirectory;

enum EKeyKind {
    kKeyTranslation = 0,
    kKeyScale = 1,
    kKeyRotY = 2,
    kKeyRotX = 3,
    kKeyRotZ = 4,
    kKeyRotYX = 5,
    kKeyRotXZ = 6,
    kKeyRotYZ = 7,
    kKeyRotYXZ = 8,
    kKeyQuat = 9,
    kKeyQuat3 = 10,
    kKeyKindCount = 11,
};

// Bytes per key of a kind; 0 for a kind the engine does not know.
int keySizeForKind(int kind);

// A packed quaternion: the frame in the low 14 bits of the first word, the index of the omitted (largest)
// component in its top two bits, the other three components in w, x, y, z order.
struct SQuat3KeyFrame {
    s16 packed[4];

    int getFrameNumber() const { return static_cast<u16>(packed[0]) & 0x3FFF; }
    CQuat unpackToQuat() const;
};

// Where the next list's keys start in a file's key-data block while the lists are read.
struct SKeyDataCursor {
    u8* block;
    int size;
    int offset;
};

struct SKeyFrameList {
    s16 kind;
    s16 count;
    u8* keys;

    // Reads the list's key count (its kind is set first), points the list at the cursor, swaps its
    // keys and moves the cursor past them; false with the reason when they would run past the block.
    bool loadCountStreamBinary(CInStream& in, SKeyDataCursor& cursor, String& error);

    // The list's value at a frame; the list holds at least one key. Ends hold, nothing wraps.
    CQuat quat(float frame) const;
    CVector vector(float frame) const;
    int frameOfKey(int index) const;
    bool hasKeys() const { return count > 0; }
};

struct SBoneAnimationData {
    SKeyFrameList list;
    s32 hash;

    // Reads the channel's bone name (keeping its hash), its key kind and its list.
    bool loadCountStreamBinary(CInStream& in, SKeyDataCursor& cursor, String& error);
};

struct STag {
    static constexpr int kNameSize = 24;

    char name[kNameSize];
    s32 boneHash;
    SKeyFrameList translation;
    SKeyFrameList rotation;
    SKeyFrameList scale;

    // The tag's frame relative to its bone.
    CXForm getTagToBoneMatrixForFrame(float frame, bool mirror) const;
};

struct SSkeletalAnimationFileStats {
    int overhead;
    int keyCount;
    int keyDataBytes;
};

class CSkeletalAnimationFile {
public:
    static constexpr int kNameSize = 128;
    static constexpr int kBoneNameSize = 24;
    static constexpr int kMinVersion = 3;
    static constexpr int kCurrentVersion = 7;

    CSkeletalAnimationFile();
    ~CSkeletalAnimationFile();

    // Opens the name unchanged in the animation folder; false with the reason, the file left empty.
    bool loadBinary(const char* name, String& error);
    // False with the reason (version, counts, lists outside the key data, short data); the file is then
    // left empty.
    bool loadStreamBinary(CInStream& in, String& error);
    void freeMemory();

    void setName(const char* newName);
    const char* getName() const { return name; }
    int getFrameCount() const { return frameCount; }
    int getChannelCount() const { return channelCount; }
    const SBoneAnimationData& getChannel(int index) const { return channels[index]; }
    int getTagCount() const { return tagCount; }
    const STag& getTag(int index) const { return tags[index]; }
    const SKeyFrameList& getRootTranslation() const { return rootTranslation; }
    const SKeyFrameList& getRootRotation() const { return rootRotation; }
    int getReferenceCount() const { return referenceCount; }
    int getCacheIndex() const { return cacheIndex; }

    // Tag index or -1; names match without regard to case.
    int findTagByName(const char* tagName) const;
    // The root's motion from t0 to t1 in the root's frame at t0: bit 0 movement, bit 1 turn.
    int sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn) const;
    void getStats(SSkeletalAnimationFileStats& stats) const;

private:
    CSkeletalAnimationFile(const CSkeletalAnimationFile&) = delete;
    CSkeletalAnimationFile& operator=(const CSkeletalAnimationFile&) = delete;

    friend class CSkeletalAnimationFileCache;
    template <typename T, int N>
    friend class CCacheSlots;

    bool readLists(CInStream& in, int version, int keyDataSize, String& error);

    s32 channelCount;
    SBoneAnimationData* channels;
    u8* keyData;
    s32 frameCount;
    char name[kNameSize];
    SKeyFrameList rootTranslation;
    SKeyFrameList rootRotation;
    s32 tagCount;
    STag* tags;
    s32 cacheIndex;
    s32 referenceCount;
};
