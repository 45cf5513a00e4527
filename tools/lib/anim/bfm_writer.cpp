/*
 * Turns a description of a skinned model into the file's bytes, held in one string, and supplies
 * small ready-made descriptions. The header is written front to back in a fixed order, with the
 * counts first and the records after them; the render data of the packets follows once the header
 * is padded. Counts may be overridden while the loops still walk the vectors, so a description can
 * state a count that its records do not match. The rig helpers share one bone list, which keeps
 * bone indices equal in skeleton and model.
 */
#include "tools/lib/anim/bfm_writer.h"

#include "tools/lib/assets/asset_writer.h"
#include "tools/lib/material/material_writer.h"

#include <algorithm>

namespace {

// Only kBfmAuto (INT_MIN) is replaced by the size, so 0 and -1 are written as given.
s32 countOr(s32 given, size_t size)
{
    return given != kBfmAuto ? given : static_cast<s32>(size);
}

// The name's bytes, cut to the field and padded with NULs; a name that fills the field has no end.
void putRawName(std::string& out, const std::string& name, size_t size)
{
    // Cutting first keeps the subtraction below from wrapping: 40 characters for a 30-byte field
    // leave 30, and 0 bytes of padding.
    const std::string field = name.substr(0, size);
    out += field;
    out.append(size - field.size(), '\0');
}

}  // namespace

std::string buildBfmHeader(const SBfmDesc& m)
{
    std::string out;
    for (s32 version : m.versions) {
        put32(out, static_cast<u32>(version));
    }
    putDependencies(out, m.dependencies);
    // LODs have no vector to count, so automatic means 1. The resolved value is kept because it
    // also bounds the LOD loop and decides whether packets are written.
    const s32 lods = m.lodCount != kBfmAuto ? m.lodCount : 1;
    put32(out, static_cast<u32>(lods));
    put32(out, static_cast<u32>(countOr(m.partCount, m.parts.size())));
    put32(out, static_cast<u32>(countOr(m.boneCount, m.bones.size())));
    put32(out, static_cast<u32>(countOr(m.materialCount, m.materials.size())));
    put32(out, static_cast<u32>(countOr(m.tagCount, m.tags.size())));
    put32(out, static_cast<u32>(countOr(m.paletteCount, m.palettes.size())));
    put32(out, static_cast<u32>(countOr(m.morphCount, m.morphNames.size())));
    for (s32 l = 0; l < lods; ++l) {
        put32(out, static_cast<u32>(m.lodValues[0]));
        put32(out, static_cast<u32>(m.lodValues[1]));
    }
    putRawName(out, m.skeletonName, 128);
    for (const SBfmPartDesc& part : m.parts) {
        putRawName(out, part.name, 30);
        // Follows the 30 name bytes directly, with no padding to a multiple of four.
        put32(out, static_cast<u32>(part.bone));
        for (float f : part.box) {
            putFloat(out, f);
        }
    }
    for (const SBfmTagDesc& tag : m.tags) {
        putRawName(out, tag.name, 24);
        put32(out, static_cast<u32>(tag.bone));
        for (float f : tag.transform) {
            putFloat(out, f);
        }
    }
    for (const std::string& material : m.materials) {
        out += material;
    }
    // Bone data is stored field by field, not bone by bone: all offsets, then all boxes, values
    // and children. Each pass must keep the order of m.bones.
    for (const SBfmBoneDesc& bone : m.bones) {
        for (float f : bone.offset) {
            putFloat(out, f);
        }
    }
    for (const SBfmBoneDesc& bone : m.bones) {
        for (float f : bone.box) {
            putFloat(out, f);
        }
    }
    for (const SBfmBoneDesc& bone : m.bones) {
        put32(out, static_cast<u32>(bone.value));
    }
    for (const SBfmBoneDesc& bone : m.bones) {
        put32(out, static_cast<u32>(bone.child));
    }
    for (size_t i = 0; i < m.palettes.size(); ++i) {
        // Palettes beyond the end of paletteCounts use their own size: {5} with two palettes of
        // two bones writes 5, then 2.
        const s32 count = i < m.paletteCounts.size() ? m.paletteCounts[i] : static_cast<s32>(m.palettes[i].size());
        put32(out, static_cast<u32>(count));
        for (s32 bone : m.palettes[i]) {
            put32(out, static_cast<u32>(bone));
        }
    }
    for (const std::string& morph : m.morphNames) {
        putRawName(out, morph, 64);
    }
    // Without LODs even the packet count is left out, so the morph names are followed by the
    // padding alone.
    if (lods > 0) {
        put32(out, static_cast<u32>(countOr(m.packetCount, m.packets.size())));
        for (const SBfmPacketDesc& p : m.packets) {
            put32(out, static_cast<u32>(p.version));
            put32(out, static_cast<u32>(p.material));
            put32(out, static_cast<u32>(p.palette));
            put32(out, static_cast<u32>(countOr(p.partCount, p.parts.size())));
            for (s16 part : p.parts) {
                // Low byte first, whatever the host's byte order; -1 becomes FF FF.
                out.push_back(static_cast<char>(part & 0xFF));
                out.push_back(static_cast<char>((part >> 8) & 0xFF));
            }
            put32(out, static_cast<u32>(countOr(p.hidingPartCount, p.hidingParts.size())));
            for (s16 part : p.hidingParts) {
                out.push_back(static_cast<char>(part & 0xFF));
                out.push_back(static_cast<char>((part >> 8) & 0xFF));
            }
            out += buildRenderPacketHeader(p.packet);
        }
    }
    // The outer remainder turns a full 16 into 0: 40 bytes gain 8, while 48 gain none.
    out.append((16 - out.size() % 16) % 16, '\0');
    return out;
}

std::string buildBfmFile(const SBfmDesc& model)
{
    std::string out = buildBfmHeader(model);
    for (const SBfmPacketDesc& p : model.packets) {
        out += buildRenderPacketData(p.packet);
    }
    // The minimum stops the size from wrapping; cutting more than the file holds leaves it empty.
    out.resize(out.size() - std::min(model.truncate, out.size()));
    return out;
}

SSkeletonDesc twoBoneSkeleton()
{
    SSkeletonDesc skeleton;
    skeleton.bones = {{"root"}, {"arm", 0}};
    skeleton.animations = {placeholderRecord()};
    return skeleton;
}

SSkeletonDesc rigSkeleton(const std::vector<SRigBoneDesc>& bones)
{
    SSkeletonDesc skeleton;
    for (const SRigBoneDesc& bone : bones) {
        SBoneDesc desc;
        desc.name = bone.name;
        desc.parent = bone.parent;
        std::copy(bone.canonical, bone.canonical + 9, desc.canonical);
        skeleton.bones.push_back(desc);
    }
    skeleton.animations = {placeholderRecord()};
    return skeleton;
}

SBfmDesc rigModel(const std::vector<SRigBoneDesc>& bones, const std::string& skeletonName)
{
    SBfmDesc model;
    // Makes buildBfmHeader skip the LOD records and the packet section.
    model.lodCount = 0;
    model.skeletonName = skeletonName;
    for (size_t b = 0; b < bones.size(); ++b) {
        SBfmBoneDesc bone;
        std::copy(bones[b].offset, bones[b].offset + 3, bone.offset);
        // Looks only at later bones and stops at the first match, so a parent must stand before
        // its children. In clothRig, "root" gets 1 although bones 3, 4, 5 and 7 are its children
        // too.
        for (size_t c = b + 1; c < bones.size() && bone.child < 0; ++c) {
            if (bones[c].parent == static_cast<s32>(b)) {
                bone.child = static_cast<s32>(c);
            }
        }
        model.bones.push_back(bone);
    }
    return model;
}

// Parents are positions in this list, so inserting a bone means renumbering the 1 and the 5.
// Offsets add up along the chain: "chain2" rests at (0, 3, 1).
std::vector<SRigBoneDesc> clothRig()
{
    return {{"root", -1, {0, 0, 0}},      {"chain1", 0, {0, 3, 0}}, {"chain2", 1, {0, 0, 1}},
            {"flapA", 0, {-1, 3, 0}},     {"flapB", 0, {1, 3, 0}},  {"legL", 0, {0.5f, 2, 0}},
            {"kneeL", 5, {0, -1, 0}},     {"hand", 0, {2, 2, 0}}};
}

SBfmDesc skinnedQuad(u32 rgba, float size)
{
    SBfmDesc model;
    model.skeletonName = "rig.skl";
    SMaterialDesc material;
    material.diffuse[0] = "white";
    material.flags = 0x1;
    model.materials.push_back(buildInlineMaterialRecord(material));
    // Boxes are relative to their bones. With the arm at y = 4, the box of "hand" from -2 to 0
    // covers 2 to 4 and meets that of "body", 0 to 2.
    model.parts = {{"body", 0, {-size, 0, -0.1f, size, 2, 0.1f}}, {"hand", 1, {-size, -2, -0.1f, size, 0, 0.1f}}};
    SBfmTagDesc grip;
    grip.name = "grip";
    grip.bone = 1;
    model.tags.push_back(grip);
    SBfmBoneDesc root;
    root.child = 1;
    SBfmBoneDesc arm;
    arm.offset[1] = 4.0f;
    model.bones = {root, arm};
    model.palettes = {{0, 1}};
    // The lower corners follow the root, the upper ones the arm; vertices are in body space at rest.
    auto corner = [&](float x, float y, u8 slot) {
        SPacketBoneVertex v;
        v.position = {x, y, 0.0f};
        v.rgba = rgba;
        v.bones[0] = slot;
        return v;
    };
    const float low = 2.0f - size;
    const float high = 2.0f + size;
    // Two triangles sharing the diagonal from lower left to upper right, its corners repeated,
    // both wound the same way. Size 1 puts the edges at y = 1 and 3.
    const std::vector<SPacketBoneVertex> vertices = {corner(-size, low, 0), corner(-size, high, 1), corner(size, high, 1),
                                               corner(-size, low, 0), corner(size, high, 1),  corner(size, low, 0)};
    SBfmPacketDesc packet;
    packet.parts = {0, 1};
    packet.packet = bonePacketDesc(vertices);
    model.packets.push_back(packet);
    return model;
}

SBfmDesc carryingQuad(u32 rgba)
{
    SBfmDesc model = skinnedQuad(rgba);
    SBfmTagDesc right;
    right.name = "R_hand";
    right.bone = 1;
    // Element 12 is the x of the fourth row, the translation.
    right.transform[12] = 1.0f;
    SBfmTagDesc left;
    left.name = "L_hand";
    left.bone = 0;
    // Replaces the list, so the "grip" tag from skinnedQuad is gone.
    model.tags = {right, left};
    return model;
}
