/*
 * Serialises animation and skeleton records into their binary file images, field by field in file
 * order. Key lists, event lists and bones are written from the vectors, while most stored counts
 * pass through orAuto, so a caller can store a count that disagrees with the data. An animation
 * file gathers its key data first, because the size precedes it, and then writes tables that
 * follow the same list order. A skeleton file is written in one pass, with hashes and subtree ends
 * worked out as each bone is reached. Both can have their tail cut off at the end.
 */
#include "tools/lib/anim/skeleton_writer.h"

#include "anim/skeleton.h"
#include "foundation/strings/string_utils.h"
#include "tools/lib/assets/asset_writer.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the low 16 bits, low byte first. Negative values come out in two's complement, and values
// beyond 16 bits lose their upper part.
void put16(std::string& out, s32 value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Only the stored number changes when the caller gives one; the loops still write every element of
// the vector.
s32 orAuto(s32 value, size_t size)
{
    return value == kSkbAuto ? static_cast<s32>(size) : value;
}

void putKeys(std::string& out, const SKeyListDesc& list)
{
    const size_t start = out.size();
    for (const SAnimKeyDesc& key : list.keys) {
        // These kinds take a 32-bit frame and three floats, 16 bytes a key. All others use 16-bit
        // fields.
        if (list.kind == 0 || list.kind == 1) {
            put32(out, static_cast<u32>(key.frame));
            for (int i = 0; i < 3; ++i) {
                putFloat(out, key.values[i]);
            }
            continue;
        }
        if (list.kind == 10) {
            // The frame keeps 14 bits, so it must stay below 16384, and the index of the omitted
            // component takes the top two. Frame 5 with component 2 omitted gives 5 | 0x8000 =
            // 0x8005.
            put16(out, (key.frame & 0x3FFF) | (static_cast<s32>(key.values[3]) << 14));
            for (int i = 0; i < 3; ++i) {
                put16(out, static_cast<s32>(key.values[i]));
            }
            continue;
        }
        put16(out, key.frame);
        // The key size includes the 16-bit frame, so one field is taken off: kind 8 has 8 / 2 - 1
        // = 3 values, kind 9 has 4. An unknown kind has size 0, which gives -1, and only the frame
        // is written. Fractions are cut off by the cast, not rounded.
        const int fields = animKeySize(list.kind) / 2 - 1;
        for (int i = 0; i < fields; ++i) {
            put16(out, static_cast<s32>(key.values[i]));
        }
    }
    // Padding is measured from the start of this list, not of the file. Three keys of 6 bytes make
    // 18 and are padded to 20, and an empty list adds nothing.
    while ((out.size() - start) % 4 != 0) {
        out.push_back('\0');
    }
}

s32 listCount(const SKeyListDesc& list)
{
    return orAuto(list.count, list.keys.size());
}

}  // namespace

int animKeySize(s32 kind)
{
    // Indexed by kind, with the frame counted in each size. putKeys relies on these numbers for
    // the kinds from 2 to 9.
    static const int kSizes[] = {16, 16, 4, 4, 4, 6, 6, 6, 8, 10, 8};
    return kind >= 0 && kind <= 10 ? kSizes[kind] : 0;
}

SAnimKeyDesc keyFromQuat3(s32 frame, float w, float x, float y, float z)
{
    const float c[4] = {w, x, y, z};
    // The comparison is strict, so among equal magnitudes the first in the order w, x, y, z is the
    // one omitted.
    int largest = 0;
    for (int i = 1; i < 4; ++i) {
        if (std::fabs(c[i]) > std::fabs(c[largest])) {
            largest = i;
        }
    }
    // The omitted component is rebuilt as positive: flip the whole rotation when it is not.
    const float sign = c[largest] < 0 ? -1.0f : 1.0f;
    SAnimKeyDesc key;
    key.frame = frame;
    int stored = 0;
    for (int i = 0; i < 4; ++i) {
        if (i != largest) {
            // In a unit quaternion a component that is not the largest is at most 1/√2 in size,
            // and the divisor maps that to 32767, so the result fits an int16. For w = -0.7071068
            // and x = 0.7071068, w is omitted, the sign flips and x is stored as -32767.
            key.values[stored++] = std::round(sign * c[i] / 2.1579845e-5f);
        }
    }
    key.values[3] = static_cast<float>(largest);
    return key;
}

std::string buildAnimationFile(const SAnimationFileDesc& file)
{
    // The order of these calls is the order of the tables further down: channels, root
    // translation, root rotation, then three lists for each tag. No offsets are written, so
    // changing one order without the other would pair counts with the wrong keys.
    std::string keys;
    for (const SAnimChannelDesc& channel : file.channels) {
        putKeys(keys, channel.list);
    }
    putKeys(keys, file.rootTranslation);
    putKeys(keys, file.rootRotation);
    for (const SAnimTagDesc& tag : file.tags) {
        putKeys(keys, tag.translation);
        putKeys(keys, tag.rotation);
        putKeys(keys, tag.scale);
    }
    std::string out;
    put32(out, static_cast<u32>(file.version));
    // The header grows with the version: five 32-bit words in version 3, seven in version 4 and
    // eight from version 5.
    if (file.version >= 5) {
        put32(out, 0);
    }
    put32(out, static_cast<u32>(file.frameCount));
    put32(out, static_cast<u32>(orAuto(file.channelCount, file.channels.size())));
    put32(out, static_cast<u32>(orAuto(file.tagCount, file.tags.size())));
    if (file.version >= 4) {
        putFloat(out, 0.0f);
        putFloat(out, 0.0f);
    }
    put32(out, static_cast<u32>(orAuto(file.keyDataSize, keys.size())));
    out += keys;
    for (const SAnimChannelDesc& channel : file.channels) {
        putNameField(out, channel.bone, 24);
        put32(out, static_cast<u32>(channel.list.kind));
        put32(out, static_cast<u32>(listCount(channel.list)));
    }
    // Only channels store their key kind. Root and tag lists write just a count, so a kind other
    // than the default changes the key data without any mark in the file.
    put32(out, static_cast<u32>(listCount(file.rootTranslation)));
    put32(out, static_cast<u32>(listCount(file.rootRotation)));
    for (const SAnimTagDesc& tag : file.tags) {
        putNameField(out, tag.name, 24);
        putNameField(out, tag.bone, 24);
        put32(out, static_cast<u32>(listCount(tag.translation)));
        put32(out, static_cast<u32>(listCount(tag.rotation)));
        put32(out, static_cast<u32>(listCount(tag.scale)));
    }
    // The minimum keeps the subtraction from wrapping: cutting more than the file holds leaves an
    // empty string.
    out.resize(out.size() - std::min(file.truncate, out.size()));
    return out;
}

std::string userDataList(const std::vector<std::pair<std::string, s32>>& ints)
{
    // Two words, the version and the item count, come first, then three words for each item: name
    // hash, a constant 1 and the value. An empty list is therefore 8 bytes.
    std::string out;
    put32(out, 1);
    put32(out, static_cast<u32>(ints.size()));
    for (const auto& item : ints) {
        put32(out, computeStringHashIgnoreCase(item.first.c_str(), 0));
        put32(out, 1);
        put32(out, static_cast<u32>(item.second));
    }
    return out;
}

SAnimationRecordDesc placeholderRecord()
{
    SAnimationRecordDesc record;
    record.flags = 0x4;
    return record;
}

namespace {

void putRecord(std::string& out, const SAnimationRecordDesc& record)
{
    putNameField(out, record.name, 64);
    putNameField(out, record.fileName, 128);
    putFloat(out, record.framesPerSecond);
    put32(out, static_cast<u32>(record.frameCount));
    putFloat(out, record.tweenInTime);
    putFloat(out, record.tweenToNextTime);
    putFloat(out, record.nextStartFrame);
    put32(out, static_cast<u32>(record.endAction));
    put32(out, static_cast<u32>(record.flags));
    // The three event counts can be overridden by the caller. The counts of indices and ranges
    // below cannot and always match their vectors.
    put32(out, static_cast<u32>(orAuto(record.soundEventCount, record.soundEvents.size())));
    for (const SSoundEventDesc& sound : record.soundEvents) {
        putNameField(out, sound.name, 64);
        putFloat(out, sound.probability);
        put32(out, static_cast<u32>(sound.value0));
        putNameField(out, sound.field, 24);
        put32(out, static_cast<u32>(sound.value1));
    }
    put32(out, static_cast<u32>(orAuto(record.effectEventCount, record.effectEvents.size())));
    for (const SEffectEventDesc& effect : record.effectEvents) {
        putNameField(out, effect.name, 32);
        putFloat(out, effect.probability);
        put32(out, static_cast<u32>(effect.bone));
        putNameField(out, effect.tag, 24);
        out.append(8, '\0');
    }
    put32(out, static_cast<u32>(orAuto(record.eventCount, record.events.size())));
    for (const SAnimEventDesc& event : record.events) {
        // Frame and kind share one 32-bit word, the frame in its low half.
        put16(out, event.frame);
        put16(out, event.kind);
        put32(out, static_cast<u32>(event.dataIndex));
        // An empty string stands for a complete list with no items. Writing nothing here would
        // shift every field after it.
        out += event.userData.empty() ? userDataList() : event.userData;
    }
    put32(out, static_cast<u32>(record.indices.size()));
    for (const s32 index : record.indices) {
        put32(out, static_cast<u32>(index));
    }
    put32(out, static_cast<u32>(record.ranges.size()));
    for (const SAnimRangeDesc& range : record.ranges) {
        put32(out, static_cast<u32>(range.namedRange));
        putFloat(out, range.firstFrame);
        putFloat(out, range.lastFrame);
        out += range.userData.empty() ? userDataList() : range.userData;
    }
    put32(out, record.blend ? 1 : 0);
    // The blend fields exist in the file only when the flag before them is 1: five animation
    // indices, the kind and the variable.
    if (record.blend) {
        for (const s32 animation : record.blendAnimations) {
            put32(out, static_cast<u32>(animation));
        }
        put32(out, static_cast<u32>(record.blendKind));
        put32(out, static_cast<u32>(record.blendVariable));
    }
}

// The last bone after this one whose parents lead back to it (bones come parents first).
s32 subtreeEndOf(const std::vector<SBoneDesc>& bones, size_t bone)
{
    // A bone without descendants returns its own index. With the hero rig's parents, the neck (3)
    // returns 8: bones 4 to 8 lead back to it, and bone 9 hangs from the pelvis and ends the
    // search.
    size_t last = bone;
    for (size_t i = bone + 1; i < bones.size(); ++i) {
        s32 p = bones[i].parent;
        // Climbs only through bones that lie between the starting bone and this one. It stops at
        // the starting bone, at an earlier bone, at -1, or at a parent that does not come before
        // this bone.
        while (p >= 0 && static_cast<size_t>(p) > bone && static_cast<size_t>(p) < i) {
            p = bones[static_cast<size_t>(p)].parent;
        }
        if (p != static_cast<s32>(bone)) {
            // Descendants have to be contiguous: one that comes after an unrelated bone is not
            // counted.
            break;
        }
        last = i;
    }
    return static_cast<s32>(last);
}

}  // namespace

std::string buildSkeletonFile(const SSkeletonDesc& skeleton)
{
    std::string out;
    // The version is only stored. Unlike in animation files, it does not change the layout written
    // here.
    put32(out, static_cast<u32>(skeleton.version));
    putDependencies(out, skeleton.dependencies);
    put32(out, static_cast<u32>(orAuto(skeleton.boneCount, skeleton.bones.size())));
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const SBoneDesc& bone = skeleton.bones[i];
        putNameField(out, bone.name, SSkeletonBone::kNameSize);
        // The hash of the name as the field keeps it: an animation file's channel is matched by the hash of
        // the name its own field keeps, so a longer name's whole hash would match no channel.
        const std::string kept = bone.name.substr(0, SSkeletonBone::kNameSize - 1);
        const s32 hash =
            bone.hash == kSkbAuto ? static_cast<s32>(computeStringHashIgnoreCase(kept.c_str(), 0)) : bone.hash;
        put32(out, static_cast<u32>(hash));
        put32(out, static_cast<u32>(bone.parent));
        put32(out, static_cast<u32>(bone.mirror));
        for (const float value : bone.canonical) {
            putFloat(out, value);
        }
        // A given subtree end is written as it is, without a check against the parents.
        put32(out, static_cast<u32>(bone.subtreeEnd == kSkbAuto ? subtreeEndOf(skeleton.bones, i) : bone.subtreeEnd));
    }
    put32(out, static_cast<u32>(orAuto(skeleton.rangeCount, skeleton.ranges.size())));
    for (const std::string& range : skeleton.ranges) {
        putNameField(out, range, 16);
    }
    put32(out, static_cast<u32>(orAuto(skeleton.variableCount, skeleton.variables.size())));
    for (const SAnimVarDesc& variable : skeleton.variables) {
        putNameField(out, variable.name, 24);
        putFloat(out, variable.defaultValue);
        put32(out, static_cast<u32>(variable.flags[0]));
        put32(out, static_cast<u32>(variable.flags[1]));
        putFloat(out, variable.minimum);
        putFloat(out, variable.maximum);
    }
    put32(out, static_cast<u32>(orAuto(skeleton.animationCount, skeleton.animations.size())));
    for (const SAnimationRecordDesc& record : skeleton.animations) {
        putRecord(out, record);
    }
    // These are bone indices, with -1 as the default for none set. They close the file, so
    // truncation removes them first.
    put32(out, static_cast<u32>(skeleton.headBone));
    put32(out, static_cast<u32>(skeleton.eyeBones[0]));
    put32(out, static_cast<u32>(skeleton.eyeBones[1]));
    out.resize(out.size() - std::min(skeleton.truncate, out.size()));
    return out;
}
