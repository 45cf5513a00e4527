// Writes character definitions (".cib", version 14, variants version 22) for tests and the sample disc:
// the two versions, the dependency list, the 80-byte name, the variants with their parts, materials,
// decals, rules and sound names. Every field is the caller's, so any of them can be made wrong; kCibAuto
// counts follow from the vectors. Also the "_cib" and "_cbz" package chunks.
#pragma once

#include "sdk/types.h"

#include <climits>
#include <string>
#include <vector>

struct SPackageChunk;

constexpr s32 kCibAuto = INT_MIN;

struct SCibPartDesc {
    // Bit 1 (value 2) shows the part.
    s32 flags = 2;
    s32 values[4] = {-1, -1, 0, 0};
    std::string name;
};

struct SCibMaterialDesc {
    // Empty: none.
    std::string name;
    // The model material it replaces (for a decal, its second name).
    std::string replaced;
};

struct SCibRuleDesc {
    s32 kind = 1;
    std::vector<s16> parts;
    // kCibAuto: the size of parts.
    s32 partCount = kCibAuto;
    s16 controllingPart = -1;
};

struct SCibVariantDesc {
    s32 version = 22;
    s32 partCount = kCibAuto;
    s32 materialCount = kCibAuto;
    s32 decalCount = kCibAuto;
    s32 ruleCount = kCibAuto;
    std::vector<SCibPartDesc> parts;
    std::string modelName;
    std::string variantName;
    s32 cloth = 0;
    // The third names the voice bone.
    std::string strings[3];
    u32 unsignedValue = 1;
    std::string text;
    s32 flag = 1;
    std::vector<SCibMaterialDesc> materials;
    std::vector<SCibMaterialDesc> decals;
    std::vector<SCibRuleDesc> rules;
    // Missing names are written empty; at most 31 are the slots, the 32nd is the extra sound.
    std::vector<std::string> soundNames;
    s32 finalValue = 0;
};

struct SCibDesc {
    s32 version = 14;
    s32 variantVersion = 22;
    std::vector<std::string> dependencies;
    // Written into 80 bytes; 80 characters or more leave no terminator.
    std::string name;
    s32 variantCount = kCibAuto;
    std::vector<SCibVariantDesc> variants;
    // Bytes cut from the end of the file.
    size_t truncate = 0;
};

std::string buildCibVariant(const SCibVariantDesc& variant);
std::string buildCibFile(const SCibDesc& info);
// A "_cib" chunk of the file, or with compressed set a "_cbz" chunk of it behind the compressed-entry
// header. False with the reason when compression fails.
bool buildCibChunk(const std::string& name, const SCibDesc& info, bool compressed, SPackageChunk& chunk,
                   std::string& error);

// A definition with one variant of each name, every one on the model modelName (empty: none). The
// file carries no capsule: a character of it stands in the definition's own, 4 ft tall and 1.2 ft
// wide in radius, times its model scale.
SCibDesc characterDefinition(const std::string& name, const std::vector<std::string>& variantNames,
                             const std::string& modelName = "");
