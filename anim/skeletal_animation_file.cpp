/*
 * Loads key-frame files and samples them at fractional frames. Loading copies the raw key bytes
 * into one block, then readLists goes through the channels, the root lists and the tags in file
 * order, with a cursor that hands each list its slice of the block and converts its bytes in
 * place. Lists therefore own nothing and are good only while the file keeps that block. Channels
 * end up sorted by bone hash, which the pose code depends on. Sampling finds the two keys around a
 * frame by binary search and blends between them according to the key kind.
 */
#include "anim/skeletal_animation_file.h"

#include "foundation/files/file_being_read.h"
#include "foundation/files/file_stream.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

const char* const kAnimationsDirectory = "animations";

namespace {

// Maps the s16 range onto a half turn each way: 16384 becomes 1.5708, a quarter turn.
constexpr float kAngleScale = 9.58738e-5f;      // pi / 32768
// When the largest part of a unit quaternion is left out, the other three can't exceed sqrt(1/2),
// so the full s16 range is spent on that span.
constexpr float kQuat3Scale = 2.1579845e-5f;    // sqrt(1/2) / 32767
// A stored 7071 reads as 0.7071.
constexpr float kQuat9Scale = 1.0f / 10000.0f;
// SKeyFrameList keeps its count in an s16. At 16 bytes a key this is also far from overflowing an
// int.
constexpr int kMaxKeyCount = 32767;
// A 24-byte bone name, the key kind and the key count.
constexpr int kChannelHeaderBytes = 32;
// Two 24-byte names and the key counts of three lists.
constexpr int kTagHeaderBytes = 60;

// Bytes per key, indexed by kind. Translation and scale keys are an int frame and three floats.
// Rotation keys are a 2-byte frame word with 2 bytes per value: 4, 6 or 8 for one, two or three
// angles, 10 for a full quaternion and 8 for one with a part left out.
const int kKeySizes[kKeyKindCount] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};

// Angle keys: how many angles follow the frame word.
int angleCountForKind(int kind)
{
    switch (kind) {
    case kKeyRotY:
    case kKeyRotX:
    case kKeyRotZ:
        return 1;
    case kKeyRotYX:
    case kKeyRotXZ:
    case kKeyRotYZ:
        return 2;
    case kKeyRotYXZ:
        return 3;
    default:
        return 0;
    }
}

s16 readS16(const u8* bytes)
{
    s16 value = 0;
    // Copied out because the keys live in a plain byte block and not in an array of s16.
    memcpy(&value, bytes, sizeof value);
    return value;
}

// The rotation of one, two or three angles (radians) in the kind's fixed axis order.
CQuat quatFromAngles(int kind, const float* angles)
{
    // Quaternions are built from half angles. Angles the kind doesn't use must be 0, as callers
    // set them.
    const float ha = angles[0] * 0.5f;
    const float hb = angles[1] * 0.5f;
    const float hc = angles[2] * 0.5f;
    const float cA = cosf(ha);
    const float sA = sinf(ha);
    const float cB = cosf(hb);
    const float sB = sinf(hb);
    const float cC = cosf(hc);
    const float sC = sinf(hc);
    switch (kind) {
    case kKeyRotY:
        return CQuat(cA, 0.0f, sA, 0.0f);
    case kKeyRotX:
        return CQuat(cA, sA, 0.0f, 0.0f);
    case kKeyRotZ:
        return CQuat(cA, 0.0f, 0.0f, sA);
    case kKeyRotYX:
        // The cases with several angles are products of single turns in the order of the name. For
        // Y then X, (cA + sA j)(cB + sB i) holds ji = -k, which gives the minus sign on z.
        return CQuat(cA * cB, cA * sB, sA * cB, -sA * sB);
    case kKeyRotXZ:
        return CQuat(cA * cB, sA * cB, -sA * sB, cA * sB);
    case kKeyRotYZ:
        return CQuat(cA * cB, sA * sB, sA * cB, cA * sB);
    default:
        return CQuat(cA * cB * cC + sA * sB * sC, cA * sB * cC + sA * cB * sC, sA * cB * cC - cA * sB * sC,
                     cA * cB * sC - sA * sB * cC);
    }
}

CQuat keyQuat(int kind, const u8* key)
{
    // The parts are stored as w, x, y, z after the frame word.
    if (kind == kKeyQuat) {
        return CQuat(readS16(key + 2) * kQuat9Scale, readS16(key + 4) * kQuat9Scale, readS16(key + 6) * kQuat9Scale,
                     readS16(key + 8) * kQuat9Scale);
    }
    if (kind == kKeyQuat3) {
        SQuat3KeyFrame packed;
        memcpy(&packed, key, sizeof packed);
        return packed.unpackToQuat();
    }
    float angles[3] = {0.0f, 0.0f, 0.0f};
    const int n = angleCountForKind(kind);
    for (int i = 0; i < n; ++i) {
        // Skips the 2-byte frame word, so angle i sits at byte 2 + 2 * i.
        angles[i] = readS16(key + 2 + 2 * i) * kAngleScale;
    }
    return quatFromAngles(kind, angles);
}

CVector keyVector(const u8* key)
{
    float v[3];
    // The first 4 bytes are the int frame.
    memcpy(v, key + 4, sizeof v);
    return CVector(v[0], v[1], v[2]);
}

// Converts one list's keys in place from the file's order.
void swapKeys(u8* keys, int kind, int count)
{
    const int size = kKeySizes[kind];
    // Translation and scale keys are made of 4-byte words only and rotation keys of 2-byte words
    // only, so one word size serves the whole list, frames included. A list must pass through here
    // just once.
    if (kind == kKeyTranslation || kind == kKeyScale) {
        for (int i = 0; i < count * size; i += 4) {
            u32 word = 0;
            memcpy(&word, keys + i, 4);
            SwapBytes(word);
            memcpy(keys + i, &word, 4);
        }
        return;
    }
    for (int i = 0; i < count * size; i += 2) {
        u16 half = 0;
        memcpy(&half, keys + i, 2);
        SwapBytes(half);
        memcpy(keys + i, &half, 2);
    }
}

int paddedListBytes(int kind, int count)
{
    // Lists start on 4-byte boundaries in the key data: 3 keys of 6 bytes are 18 bytes and take up
    // 20.
    return (count * kKeySizes[kind] + 3) & ~3;
}

// Reads an int32 that must lie within 0..limit; false with the reason.
bool readCount(CInStream& in, int limit, const char* what, int* value, String& error)
{
    if (!readBinary(in, value)) {
        error = "The animation file ends early.";
        return false;
    }
    if (*value < 0 || *value > limit) {
        error.printf("Bad %s %d.", what, *value);
        return false;
    }
    return true;
}

// A 24-byte name field that must end inside itself.
bool readNameField(CInStream& in, char (&field)[CSkeletalAnimationFile::kBoneNameSize], String& error)
{
    if (in.read(field, sizeof field) != static_cast<int>(sizeof field)) {
        error = "The animation file ends early.";
        return false;
    }
    // The names are hashed, printed and compared as C strings, so each needs its terminator.
    if (memchr(field, '\0', sizeof field) == nullptr) {
        error = "A name in the animation file does not end inside its field.";
        return false;
    }
    return true;
}

}  // namespace

int keySizeForKind(int kind)
{
    // The 0 for an unknown kind is what the channel loader tests before it lets a kind index the
    // size table.
    return kind >= 0 && kind < kKeyKindCount ? kKeySizes[kind] : 0;
}

CQuat SQuat3KeyFrame::unpackToQuat() const
{
    // The top two bits of the frame word tell which part was left out. The cast to u16 comes
    // before the shift so that the sign bit isn't spread. A word of 0xC005 gives 3, so z is
    // rebuilt.
    const int omitted = (static_cast<u16>(packed[0]) >> 14) & 3;
    float c[4];
    float sum = 0.0f;
    // Entry 0 is the frame word, so the stored parts begin at 1 and fill the remaining places in
    // the order w, x, y, z.
    int stored = 1;
    for (int i = 0; i < 4; ++i) {
        if (i == omitted) {
            continue;
        }
        c[i] = packed[stored++] * kQuat3Scale;
        sum += c[i] * c[i];
    }
    // Rounding can take the three just past unit length; the largest then is 0, never a NaN.
    c[omitted] = sqrtf(fmaxf(0.0f, 1.0f - sum));
    // The rebuilt part is 0 or more. No sign has to be stored for it, because q and -q are the
    // same rotation.
    return CQuat(c[0], c[1], c[2], c[3]);
}

int SKeyFrameList::frameOfKey(int index) const
{
    // The index is not checked here; it must lie within 0 to count - 1.
    const u8* const key = keys + index * kKeySizes[kind];
    if (kind == kKeyTranslation || kind == kKeyScale) {
        s32 frame = 0;
        memcpy(&frame, key, sizeof frame);
        return frame;
    }
    if (kind == kKeyQuat3) {
        // The low 14 bits are the frame, up to 16383; the top two belong to unpackToQuat. The word
        // 0xC005 is frame 5.
        return static_cast<u16>(readS16(key)) & 0x3FFF;
    }
    return readS16(key);
}

namespace {

// The bracketing keys of a frame: lo == hi when the frame sits on or outside an end key; else the
// blend factor between them.
void bracket(const SKeyFrameList& list, float t, int* lo, int* hi, float* f)
{
    *f = 0.0f;
    // Frames at or before 0 hold the first key. An empty list must not get this far, so the
    // callers here test hasKeys before they sample.
    if (t <= 0.0f || list.count == 1) {
        *lo = *hi = 0;
        return;
    }
    // The largest float below 2^31: frames past it would not convert to an int.
    const int ti = t >= 2147483520.0f ? INT_MAX : static_cast<int>(t);
    // Binary search over keys in ascending frame order, narrowing a and b until they are
    // neighbours. With keys at 0, 10, 20 and 30 and t = 12.5, a moves to the key at 10 and b to
    // the one at 20, and the factor becomes 0.25.
    int a = 0;
    int b = list.count - 1;
    while (a < b - 1) {
        const int mid = (a + b) / 2;
        const int frame = list.frameOfKey(mid);
        if (ti > frame) {
            a = mid;
        } else if (ti < frame) {
            b = mid;
        } else {
            // The fraction of t may still lie past this key, so the search ends with the key and
            // its successor. mid is below b here, so mid + 1 exists.
            a = mid;
            b = mid + 1;
            break;
        }
    }
    // Compared with the whole t, fraction included. Frames before the first key or after the last
    // hold that key instead of running on beyond it. In the last branch t lies strictly between
    // the two frames, so the divisor is above 0.
    const int fa = list.frameOfKey(a);
    const int fb = list.frameOfKey(b);
    if (t <= static_cast<float>(fa)) {
        *lo = *hi = a;
    } else if (t >= static_cast<float>(fb)) {
        *lo = *hi = b;
    } else {
        *lo = a;
        *hi = b;
        // Frames of translation and scale keys are full ints: their distance is taken in floats.
        *f = (t - static_cast<float>(fa)) / (static_cast<float>(fb) - static_cast<float>(fa));
    }
}

}  // namespace

CQuat SKeyFrameList::quat(float frame) const
{
    // Translation and scale lists have no rotation to give.
    if (kind < kKeyRotY || kind > kKeyQuat3) {
        return quatIdentity;
    }
    int lo = 0;
    int hi = 0;
    float f = 0.0f;
    bracket(*this, frame, &lo, &hi, &f);
    const int size = kKeySizes[kind];
    const u8* const a = keys + lo * size;
    if (lo == hi) {
        return keyQuat(kind, a);
    }
    const u8* const b = keys + hi * size;
    // Quaternion keys are blended on the sphere. Angle keys are blended angle by angle below and
    // turned into a quaternion only at the end.
    if (kind == kKeyQuat || kind == kKeyQuat3) {
        return slerp(keyQuat(kind, a), keyQuat(kind, b), f);
    }
    float angles[3] = {0.0f, 0.0f, 0.0f};
    const int n = angleCountForKind(kind);
    for (int i = 0; i < n; ++i) {
        const float from = readS16(a + 2 + 2 * i) * kAngleScale;
        float d = readS16(b + 2 + 2 * i) * kAngleScale - from;
        // Takes the short way round: from 170 to -170 degrees the difference of -340 becomes 20,
        // and the midpoint is 180. Stored angles lie within a half turn each way, so one
        // correction is enough.
        if (d < -kPi) {
            d += 2.0f * kPi;
        } else if (d > kPi) {
            d -= 2.0f * kPi;
        }
        angles[i] = from + f * d;
    }
    return quatFromAngles(kind, angles);
}

CVector SKeyFrameList::vector(float frame) const
{
    int lo = 0;
    int hi = 0;
    float f = 0.0f;
    bracket(*this, frame, &lo, &hi, &f);
    // Only for translation and scale lists, whose keys are 16 bytes each; the kind is not tested
    // here.
    const CVector a = keyVector(keys + lo * 16);
    if (lo == hi) {
        return a;
    }
    const CVector b = keyVector(keys + hi * 16);
    return a + (b - a) * f;
}

// Takes only the count from the stream; the keys were read before, and the cursor tells where this
// list's share begins. The caller must set kind first, since the size and the byte order depend on
// it.
bool SKeyFrameList::loadCountStreamBinary(CInStream& in, SKeyDataCursor& cursor, String& error)
{
    int keyCount = 0;
    if (!readCount(in, kMaxKeyCount, "key count", &keyCount, error)) {
        return false;
    }
    const int bytes = paddedListBytes(kind, keyCount);
    // Subtracting from the size keeps the test free of overflow. It has to pass before keys points
    // into the block, as swapKeys writes there.
    if (bytes > cursor.size - cursor.offset) {
        error.printf("Key lists run past the key data (%d bytes).", cursor.size);
        return false;
    }
    // readCount has limited the value to what an s16 holds.
    count = static_cast<s16>(keyCount);
    keys = keyCount > 0 ? cursor.block + cursor.offset : nullptr;
    if (keyCount > 0) {
        swapKeys(keys, kind, keyCount);
    }
    // Moves on by the padded size, so the next list starts on its boundary. Lists must therefore
    // be loaded in the order in which the file stores their keys.
    cursor.offset += bytes;
    return true;
}

bool SBoneAnimationData::loadCountStreamBinary(CInStream& in, SKeyDataCursor& cursor, String& error)
{
    char boneName[CSkeletalAnimationFile::kBoneNameSize];
    int keyKind = 0;
    if (!readNameField(in, boneName, error)) {
        return false;
    }
    if (!readBinary(in, &keyKind)) {
        error = "The animation file ends early.";
        return false;
    }
    // Has to come before list.kind is set and used, because the kind indexes the size table
    // without another check.
    if (keySizeForKind(keyKind) == 0) {
        error.printf("The channel of bone %s has the unknown key kind %d.", boneName, keyKind);
        return false;
    }
    // Only the hash of the bone name is kept, made without regard to case; it is what getPose
    // matches bones by.
    hash = static_cast<s32>(computeStringHashIgnoreCase(boneName, 0));
    list.kind = static_cast<s16>(keyKind);
    return list.loadCountStreamBinary(in, cursor, error);
}

CXForm STag::getTagToBoneMatrixForFrame(float frame, bool mirror) const
{
    // A part without keys keeps its neutral value: no turn, no scaling, no offset.
    CXForm out;
    out.identity();
    if (rotation.hasKeys()) {
        CQuat q = rotation.quat(frame);
        // The same reflection across x = 0 that getPose applies to bones, so a tag follows its
        // mirrored bone.
        if (mirror) {
            q.w = -q.w;
            q.x = -q.x;
        }
        out.setRotationFromQuat(q);
    }
    // Scales the rows of the rotation, so it comes after the rotation is set. Mirroring doesn't
    // touch the scale.
    if (scale.hasKeys()) {
        const CVector s = scale.vector(frame);
        for (int axis = 0; axis < 3; ++axis) {
            out.setRow(axis, out.getRow(axis) * s[axis]);
        }
    }
    CVector t = kZeroVector;
    if (translation.hasKeys()) {
        t = translation.vector(frame);
        if (mirror) {
            t.x = -t.x;
        }
    }
    out.setTranslation(t);
    return out;
}

CSkeletalAnimationFile::CSkeletalAnimationFile()
    : channelCount(0), channels(nullptr), keyData(nullptr), frameCount(0), tagCount(0), tags(nullptr), cacheIndex(-1),
      referenceCount(0)
{
    name[0] = '\0';
    // Root lists start out without keys, so a file that hasn't been loaded gives no root motion.
    rootTranslation = {kKeyTranslation, 0, nullptr};
    rootRotation = {kKeyRotYXZ, 0, nullptr};
}

CSkeletalAnimationFile::~CSkeletalAnimationFile()
{
    freeMemory();
}

// Puts the contents back to empty but leaves cacheIndex and referenceCount alone, so loading into
// an object again does not disturb its standing in the cache.
void CSkeletalAnimationFile::freeMemory()
{
    delete[] channels;
    delete[] keyData;
    delete[] tags;
    channels = nullptr;
    keyData = nullptr;
    tags = nullptr;
    channelCount = 0;
    tagCount = 0;
    frameCount = 0;
    name[0] = '\0';
    // These lists point into keyData, which has just been deleted, so they must be emptied with
    // it.
    rootTranslation = {kKeyTranslation, 0, nullptr};
    rootRotation = {kKeyRotYXZ, 0, nullptr};
}

void CSkeletalAnimationFile::setName(const char* newName)
{
    strncpy(name, newName, kNameSize - 1);
    // strncpy writes no terminator when the name fills the field.
    name[kNameSize - 1] = '\0';
}

// Each failure leaves the object empty, so a caller doesn't find the contents of an earlier load
// or half of this one.
bool CSkeletalAnimationFile::loadBinary(const char* fileName, String& error)
{
    if (strlen(fileName) >= static_cast<size_t>(kNameSize)) {
        error.printf("Animation name '%s' is longer than %d characters.", fileName, kNameSize - 1);
        freeMemory();
        return false;
    }
    CInStreamFile file;
    if (file.open(kAnimationsDirectory, fileName, kFileModeBinary) == 0) {
        error.printf("Can't open '%s\\%s'", kAnimationsDirectory, fileName);
        freeMemory();
        return false;
    }
    if (!nameFileIfFailed(loadStreamBinary(file, error), error)) {
        freeMemory();
        return false;
    }
    // Must follow the load, since loadStreamBinary starts with freeMemory, which clears the name.
    setName(fileName);
    return true;
}

namespace {

int sortBoneAnimationDataByHash(const void* a, const void* b)
{
    const s32 left = static_cast<const SBoneAnimationData*>(a)->hash;
    const s32 right = static_cast<const SBoneAnimationData*>(b)->hash;
    // Compares instead of subtracting, because the difference of two s32 hashes can overflow. The
    // order is signed, like the comparisons in getPose.
    return left < right ? -1 : (left > right ? 1 : 0);
}

}  // namespace

bool CSkeletalAnimationFile::loadStreamBinary(CInStream& in, String& error)
{
    freeMemory();
    int version = 0;
    if (!readBinary(in, &version)) {
        error = "The animation file ends early.";
        return false;
    }
    if (version > kCurrentVersion) {
        error.printf("Incorrect version %d.  Current version is %d.", version, kCurrentVersion);
        return false;
    }
    if (version < kMinVersion) {
        error.printf("Legacy version %d not supported.  Current version is %d.", version, kCurrentVersion);
        return false;
    }
    int ignored = 0;
    // Files from version 5 on hold one more word here. Its value isn't used, but it must be read
    // to keep the stream in step.
    if (version >= 5 && !readBinary(in, &ignored)) {
        error = "The animation file ends early.";
        return false;
    }
    int frames = 0;
    int channelsInFile = 0;
    int tagsInFile = 0;
    // With this limit only negative numbers are refused; whether the counts are plausible is
    // settled by the comparison with the stream's size below.
    if (!readCount(in, 0x7FFFFFFF, "frame count", &frames, error) ||
        !readCount(in, 0x7FFFFFFF, "channel count", &channelsInFile, error) ||
        !readCount(in, 0x7FFFFFFF, "tag count", &tagsInFile, error)) {
        return false;
    }
    float unused[2];
    // From version 4 on there are two more floats, read only to get past them.
    if (version >= 4 && (!readBinary(in, &unused[0]) || !readBinary(in, &unused[1]))) {
        error = "The animation file ends early.";
        return false;
    }
    int keyDataSize = 0;
    if (!readCount(in, 0x7FFFFFFF, "key data size", &keyDataSize, error)) {
        return false;
    }
    // Everything counted must still be in the stream before anything is sized by it.
    const long long needed = static_cast<long long>(keyDataSize) + 8LL +
                             static_cast<long long>(channelsInFile) * kChannelHeaderBytes +
                             static_cast<long long>(tagsInFile) * kTagHeaderBytes;
    // The 8 in the sum is the key counts of the two root lists. 100 key bytes, 2 channels and 1
    // tag need 100 + 8 + 64 + 60 = 232 bytes. The sum is a long long because the products can
    // exceed an int. A negative bytesLeft skips the test.
    const int left = bytesLeft(in);
    if (left >= 0 && needed > left) {
        error = "The animation file ends early.";
        return false;
    }
    frameCount = frames;
    if (channelsInFile > 0) {
        channels = new (std::nothrow) SBoneAnimationData[static_cast<size_t>(channelsInFile)];
    }
    if (tagsInFile > 0) {
        tags = new (std::nothrow) STag[static_cast<size_t>(tagsInFile)];
    }
    if (keyDataSize > 0) {
        keyData = new (std::nothrow) u8[static_cast<size_t>(keyDataSize)];
    }
    if ((channelsInFile > 0 && channels == nullptr) || (tagsInFile > 0 && tags == nullptr) ||
        (keyDataSize > 0 && keyData == nullptr)) {
        error = "Out of memory!";
        freeMemory();
        return false;
    }
    // The counts are set only once the arrays behind them exist, since the loops in readLists run
    // by them.
    channelCount = channelsInFile;
    tagCount = tagsInFile;
    // The bytes stay in file order for now: the kinds and counts that say how to convert them
    // follow later in the stream.
    if (keyDataSize > 0 && in.read(keyData, keyDataSize) != keyDataSize) {
        error = "The animation file ends early.";
        freeMemory();
        return false;
    }
    if (!readLists(in, version, keyDataSize, error)) {
        freeMemory();
        return false;
    }
    return true;
}

bool CSkeletalAnimationFile::readLists(CInStream& in, int /*version*/, int keyDataSize, String& error)
{
    // One cursor serves all lists, so the order of the loads below is the order of the key data.
    SKeyDataCursor cursor = {keyData, keyDataSize, 0};
    for (int i = 0; i < channelCount; ++i) {
        if (!channels[i].loadCountStreamBinary(in, cursor, error)) {
            return false;
        }
    }
    if (channelCount > 1) {
        // Sorting waits until all channels are loaded, as loading depends on file order. Only the
        // small channel records move; their keys stay in place and the pointers remain good.
        // getPose needs this order. qsort doesn't fix the order of channels with equal hashes.
        qsort(channels, static_cast<size_t>(channelCount), sizeof channels[0], sortBoneAnimationDataByHash);
    }
    // The file stores no kind for root and tag lists, so it is set here before each load uses it.
    rootTranslation.kind = kKeyTranslation;
    rootRotation.kind = kKeyRotYXZ;
    if (!rootTranslation.loadCountStreamBinary(in, cursor, error) ||
        !rootRotation.loadCountStreamBinary(in, cursor, error)) {
        return false;
    }
    for (int i = 0; i < tagCount; ++i) {
        STag& tag = tags[i];
        char boneName[kBoneNameSize];
        if (!readNameField(in, tag.name, error) || !readNameField(in, boneName, error)) {
            return false;
        }
        // The tag keeps its own name for findTagByName, but of its bone only the hash.
        tag.boneHash = static_cast<s32>(computeStringHashIgnoreCase(boneName, 0));
        tag.translation.kind = kKeyTranslation;
        tag.rotation.kind = kKeyRotYXZ;
        tag.scale.kind = kKeyScale;
        if (!tag.translation.loadCountStreamBinary(in, cursor, error) ||
            !tag.rotation.loadCountStreamBinary(in, cursor, error) ||
            !tag.scale.loadCountStreamBinary(in, cursor, error)) {
            return false;
        }
    }
    return true;
}

int CSkeletalAnimationFile::findTagByName(const char* tagName) const
{
    // If two tags share a name, the first one in the file is found; -1 means there is none.
    for (int i = 0; i < tagCount; ++i) {
        if (__kvo_stricmp(tags[i].name, tagName) == 0) {
            return i;
        }
    }
    return -1;
}

// The outputs are always written, with zero movement and no turn where the file has nothing to
// give. The result adds 1 for movement and 2 for a turn.
int CSkeletalAnimationFile::sumCanceledMovement(float t0, float t1, CVector* movement, CQuat* turn) const
{
    *movement = kZeroVector;
    turn->identity();
    if (t0 == t1) {
        return 0;
    }
    if (rootTranslation.hasKeys()) {
        const CVector p0 = rootTranslation.vector(t0);
        const CVector p1 = rootTranslation.vector(t1);
        if (rootRotation.hasKeys()) {
            CQuat q0 = rootRotation.quat(t0);
            // With w negated, a unit quaternion is its own inverse apart from the sign, which
            // doesn't change the rotation. The product is the turn made since t0: from 90 to 120
            // degrees about y gives 30.
            q0.w = -q0.w;
            *turn = q0 * rootRotation.quat(t1);
            CXForm rotation;
            rotation.identity();
            // The same inverse is applied to the difference in position, so the movement is
            // relative to the root's orientation at t0 and not to the axes of the file.
            rotation.setRotationFromQuat(q0);
            *movement = rotation.rotate(p1 - p0);
            return 3;
        }
        *movement = p1 - p0;
        return 1;
    }
    if (rootRotation.hasKeys()) {
        CQuat q0 = rootRotation.quat(t0);
        q0.w = -q0.w;
        *turn = q0 * rootRotation.quat(t1);
        return 2;
    }
    return 0;
}

// Adds up keys and key bytes over the root, channel and tag lists; nothing is read from the key
// data itself.
void CSkeletalAnimationFile::getStats(SSkeletalAnimationFileStats& stats) const
{
    stats.overhead = 168 + 12 * channelCount + 52 * tagCount;
    stats.keyCount = rootTranslation.count + rootRotation.count;
    stats.keyDataBytes = rootTranslation.count * kKeySizes[kKeyTranslation] +
                         rootRotation.count * kKeySizes[kKeyRotYXZ];
    for (int i = 0; i < channelCount; ++i) {
        const SKeyFrameList& list = channels[i].list;
        stats.keyCount += list.count;
        // Channel kinds with 6- or 10-byte keys can need padding, so it is counted here. Root and
        // tag keys are 8 or 16 bytes, already multiples of 4, so their plain sizes are exact.
        stats.keyDataBytes += paddedListBytes(list.kind, list.count);
    }
    for (int i = 0; i < tagCount; ++i) {
        for (const SKeyFrameList* list : {&tags[i].translation, &tags[i].rotation, &tags[i].scale}) {
            stats.keyCount += list->count;
            stats.keyDataBytes += list->count * kKeySizes[list->kind];
        }
    }
}
