#include "tools/fuzzseed/longest_names.h"

#include "render/texture_format.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/anim/skeleton_writer.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/texture/tex_writer.h"

namespace {

typedef std::vector<std::string> Seeds;

// The longest a package entry's name may be: its field is 84 bytes.
constexpr size_t kEntryName = 83;

// A name of exactly length characters: the stem repeated, then the ending (which tells names apart).
std::string named(size_t length, char stem, const std::string& ending = "")
{
    return std::string(length - ending.size(), stem) + ending;
}

// Bones, ranges and variables filling their fields, records with the longest name and file name, sound
// and effect events with the longest names and fields.
bool skeletonSeeds(Seeds& seeds, std::string&)
{
    SSkeletonDesc skeleton;
    skeleton.bones = {{named(23, 'b', "0")}, {named(23, 'b', "1"), 0, 2}, {named(23, 'b', "2"), 0, 1}};
    skeleton.ranges = {named(15, 'r', "0"), named(15, 'r', "1")};
    skeleton.variables = {{named(23, 'v'), 0.5f, {0, 0}, 0.0f, 1.0f}};
    SAnimationRecordDesc record;
    record.name = named(63, 'a');
    record.fileName = named(127, 'f', ".anm");
    record.soundEvents = {{named(63, 's'), 1.0f, 0, named(23, 'd'), 0}};
    record.effectEvents = {{named(31, 'e'), 1.0f, 1, named(23, 't')}};
    record.events = {{2, 1, 0, ""}, {4, 2, 0, ""}};
    record.ranges = {{1, 0.0f, 5.0f, ""}};
    SAnimationRecordDesc onDemand = record;
    onDemand.name = named(63, 'o');
    onDemand.fileName = named(63, 'g', ".anm");
    onDemand.flags = 0x4;
    skeleton.animations = {placeholderRecord(), record, onDemand};
    skeleton.headBone = 2;
    seeds.push_back(buildSkeletonFile(skeleton));
    return true;
}

// Part names filling their 30 bytes, tag and morph names filling theirs; the skeleton named as the
// target's disc has it, and by the longest names its field holds with and without an extension.
bool skinnedModelSeeds(Seeds& seeds, std::string&)
{
    SBfmDesc model = skinnedQuad(0xFF8000FF);
    model.parts[0].name = named(30, 'p', "0");
    model.parts[1].name = named(30, 'p', "1");
    model.tags[0].name = named(23, 't');
    model.morphNames = {named(63, 'm', "0"), named(63, 'm', "1")};
    seeds.push_back(buildBfmFile(model));
    for (const std::string& skeleton : {named(127, 'k'), named(127, 'k', ".skl")}) {
        model.skeletonName = skeleton;
        seeds.push_back(buildBfmFile(model));
    }
    return true;
}

// Channels and tags on bones of the longest names.
bool animationFileSeeds(Seeds& seeds, std::string&)
{
    SAnimationFileDesc file;
    file.frameCount = 4;
    for (int bone = 0; bone < 2; ++bone) {
        SKeyListDesc list;
        list.kind = bone == 0 ? 0 : 8;
        list.keys = {{0, {0, 0, 0, 0}}, {3, {100, 200, 300, 0}}};
        file.channels.push_back({named(23, 'b', std::to_string(bone)), list});
    }
    SAnimTagDesc tag;
    tag.name = named(23, 't');
    tag.bone = named(23, 'b', "1");
    tag.translation.keys = {{0, {1, 2, 3, 0}}};
    file.tags.push_back(tag);
    seeds.push_back(buildAnimationFile(file));
    return true;
}

// The name filling its 80 bytes but one, and a variant whose model and sound names are the longest
// their loaders keep.
bool characterInfoSeeds(Seeds& seeds, std::string&)
{
    SCibDesc info;
    info.name = named(79, 'c', ".cit");
    SCibVariantDesc variant;
    variant.modelName = named(79, 'm');
    variant.variantName = named(79, 'v');
    variant.parts = {{2, {-1, -1, 0, 0}, named(79, 'p')}};
    variant.strings[2] = named(23, 'j');
    variant.soundNames = {named(63, 's', "0"), named(63, 's', "1")};
    info.variants = {variant};
    seeds.push_back(buildCibFile(info));
    return true;
}

// Bone chains and soft bodies naming bones of the longest names their fields keep, and longer ones.
bool skeletalSimSeeds(Seeds& seeds, std::string&)
{
    for (const size_t length : {31, 200}) {
        SJugDesc jug;
        jug.bones.resize(2);
        jug.bones[0].name = named(length, 'j', "0");
        jug.bones[1].name = named(length, 'j', "1");
        jug.collides = {{named(length, 'c'), 0.5f, 0.25f, {0, 1, 0}, 0.1f, 0.2f, 0.3f, 1}};
        jug.links = {{0, 1, jug.bones[0].name, jug.bones[1].name, 1}};
        seeds.push_back(buildJugText(jug));
    }
    for (const size_t length : {23, 200}) {
        SSbsDesc sbs;
        sbs.bones.resize(2);
        sbs.bones[0].name = named(length, 's', "0");
        sbs.bones[1].name = named(length, 's', "1");
        sbs.pairs = {{sbs.bones[0].name, sbs.bones[1].name}};
        seeds.push_back(buildSbsText(sbs));
    }
    return true;
}

// A package of a chunk of each kind that keeps its entry's name whole, under the longest such name: the
// entry's field allows 83 characters, a skinned model's name 79, a model's 47, a material's 39 between
// its folder and its extension, a texture's 63.
bool packageSeeds(Seeds& seeds, std::string& error)
{
    std::string texture;
    if (!buildTexFile(solidTexture(kTextureTypeGC32Bit, 8, 8, 1, 0x80FF8040u), texture, error)) {
        return false;
    }
    const std::string model = buildModelFile(squareModel(0xF800));
    const std::vector<SPackageChunk> chunks = {
        {"1tex", named(63, 'x'), texture},
        {"_mat", "materials\\" + named(39, 'm') + ".mtb", buildMaterialFile(stockMaterial(1))},
        {"ssmf", named(47, 'o', ".smb"), model},
        {"_smf", named(47, 'o', ".smb"), model},
        {"_skl", named(kEntryName, 'k', ".skl"), buildSkeletonFile(twoBoneSkeleton())},
        {"sdfm", named(79, 'd', ".dfm"), buildBfmHeader(skinnedQuad(0xFFFFFFFF))},
    };
    std::string package;
    if (!buildPackage(chunks, SPackageOptions(), package, error)) {
        return false;
    }
    seeds.push_back(package);
    return true;
}

}  // namespace

bool addLongestNameSeeds(const std::string& target, std::vector<std::string>& seeds, std::string& error)
{
    const struct {
        const char* target;
        bool (*build)(Seeds& seeds, std::string& error);
    } kBuilders[] = {
        {"skeleton", skeletonSeeds},
        {"skinned_model", skinnedModelSeeds},
        {"animation_file", animationFileSeeds},
        {"character_info", characterInfoSeeds},
        {"skeletal_sim", skeletalSimSeeds},
        {"package_stream", packageSeeds},
        {"package_async", packageSeeds},
    };
    for (const auto& builder : kBuilders) {
        if (target == builder.target) {
            return builder.build(seeds, error);
        }
    }
    return true;
}
