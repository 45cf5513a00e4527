// Writes skinned models (".bfm", version 20) for tests and the sample disc: the four versions, the
// dependency list, the counts, LOD records, skeleton name, parts, tags, embedded materials, the per-bone
// records, bone palettes, morph names and bone-packet headers, padding to 16 bytes from the header's
// start, then every packet's render data. Every field is the caller's, so any of them can be made
// wrong; kAuto fields follow from the vectors. Also a small rig: a two-bone skeleton and a quad skinned
// to it.
#pragma once

#include "sdk/types.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/packet/packet_writer.h"

#include <climits>
#include <string>
#include <vector>

constexpr s32 kBfmAuto = INT_MIN;

struct SBfmPartDesc {
    // Written into 30 bytes, NUL-padded; 30 characters or more leave no terminator.
    std::string name;
    s32 bone = 0;
    // Minimum, then maximum, in the bone's canonical frame.
    float box[6] = {-1, -1, -1, 1, 1, 1};
};

struct SBfmTagDesc {
    std::string name;
    s32 bone = 0;
    // Four rows of x, y, z and an unused float.
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
};

struct SBfmBoneDesc {
    // From the parent bone.
    float offset[3] = {0, 0, 0};
    float box[6] = {0, 0, 0, 0, 0, 0};
    s32 value = 0;
    // A child bone, negative for none.
    s32 child = -1;
};

struct SBfmPacketDesc {
    s32 version = 6;
    s32 material = 0;
    s32 palette = 0;
    std::vector<s16> parts;
    std::vector<s16> hidingParts;
    // kBfmAuto: the sizes of the lists.
    s32 partCount = kBfmAuto;
    s32 hidingPartCount = kBfmAuto;
    SRenderPacketDesc packet;
};

struct SBfmDesc {
    // Model, material, render packet and bone packet versions.
    s32 versions[4] = {20, 25, 9, 6};
    std::vector<std::string> dependencies;
    // kBfmAuto: 1 LOD; the others the sizes of the vectors below.
    s32 lodCount = kBfmAuto;
    s32 partCount = kBfmAuto;
    s32 boneCount = kBfmAuto;
    s32 materialCount = kBfmAuto;
    s32 tagCount = kBfmAuto;
    s32 paletteCount = kBfmAuto;
    s32 morphCount = kBfmAuto;
    s32 lodValues[2] = {1, 0};
    std::string skeletonName;
    std::vector<SBfmPartDesc> parts;
    std::vector<SBfmTagDesc> tags;
    // Embedded material records (buildInlineMaterialRecord, buildMaterialNameRecord).
    std::vector<std::string> materials;
    std::vector<SBfmBoneDesc> bones;
    // A count (kBfmAuto: the size of the rest), then the bone indices.
    std::vector<std::vector<s32>> palettes;
    std::vector<s32> paletteCounts;
    std::vector<std::string> morphNames;
    // kBfmAuto: the number of packets.
    s32 packetCount = kBfmAuto;
    std::vector<SBfmPacketDesc> packets;
    // Bytes cut from the end of the file.
    size_t truncate = 0;
};

// Fields up to and including the padding, which counts from the header's first byte.
std::string buildBfmHeader(const SBfmDesc& model);
// The header, then every packet's render data.
std::string buildBfmFile(const SBfmDesc& model);

// One bone of a rig description: its parent (-1 for a root), its rest offset from the parent and its
// canonical axes (as SBoneDesc keeps them).
struct SRigBoneDesc {
    std::string name;
    s32 parent = -1;
    float offset[3] = {0, 0, 0};
    float canonical[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The rig's skeleton, with the placeholder animation only.
SSkeletonDesc rigSkeleton(const std::vector<SRigBoneDesc>& bones);
// A model of the rig without render data (no LODs) on the skeleton skeletonName; each bone's child is
// its first child in the list (-1 for none).
SBfmDesc rigModel(const std::vector<SRigBoneDesc>& bones, const std::string& skeletonName);
// A rig for bone chains and cloth: "root"; a chain "chain1" 3 up with "chain2" 1 along +z from it; two
// flaps "flapA" and "flapB" 3 up and 1 to either side (2 apart); a leg "legL" at (0.5, 2, 0) with its
// child "kneeL" 1 below; and "hand" at (2, 2, 0) without children.
std::vector<SRigBoneDesc> clothRig();

// A two-bone rig: "root" at the origin and "arm" 4 units up +y, both with identity canonical axes.
SSkeletonDesc twoBoneSkeleton();
// A quad of side 2 x size in the xy plane around y = 2 in the colour 0xRRGGBBAA: its lower edge on
// "root", its upper edge on "arm" (rest offset 4 up), one palette of both bones, the parts "body"
// (root) and "hand" (arm), the tag "grip" on the arm, an unlit material on the texture "white", on
// the skeleton "rig.skl".
SBfmDesc skinnedQuad(u32 rgba, float size = 1.0f);
// The quad as a character that carries: the part "hand" on the arm holds the tag "R_hand" one unit
// along +x from the arm, and "L_hand" sits on the root.
SBfmDesc carryingQuad(u32 rgba);
