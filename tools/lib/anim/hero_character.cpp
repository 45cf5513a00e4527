/*
 * Builds the rig, skeleton, model and definition records of the default character. One bone table
 * feeds both the skeleton and the model, so bone indices mean the same thing in each.
 */
#include "tools/lib/anim/hero_character.h"

namespace {

// These are positions in the list heroRig() returns, counted from 0: the head is entry 4 and the
// hands are 6 and 8. Inserting or moving a bone there means changing these and the parent numbers.
constexpr s32 kHeadBone = 4;
constexpr s32 kLeftHand = 6;
constexpr s32 kRightHand = 8;

SBfmTagDesc handTag(const char* name, s32 bone)
{
    SBfmTagDesc tag;
    tag.name = name;
    tag.bone = bone;
    return tag;
}

}  // namespace

std::vector<SRigBoneDesc> heroRig()
{
    return {
        {"Bip01", -1, {0, 0, 0}},
        {"Bip01 Pelvis", 0, {0, 2.0f, 0}},
        {"Bip01 Spine", 1, {0, 0.4f, 0}},
        {"Bip01 Neck", 2, {0, 1.1f, 0}},
        {"Bip01 Head", 3, {0, 0.3f, 0}},
        {"Bip01 L UpperArm", 3, {0.6f, -0.1f, 0}},
        {"Bip01 L Hand", 5, {0.2f, -1.4f, 0}},
        {"Bip01 R UpperArm", 3, {-0.6f, -0.1f, 0}},
        {"Bip01 R Hand", 7, {-0.2f, -1.4f, 0}},
        {"Bip01 L Thigh", 1, {0.3f, 0, 0}},
        {"Bip01 L Foot", 9, {0, -2.0f, 0}},
        {"Bip01 R Thigh", 1, {-0.3f, 0, 0}},
        {"Bip01 R Foot", 11, {0, -2.0f, 0}},
    };
}

SSkeletonDesc heroSkeleton()
{
    SSkeletonDesc skeleton = rigSkeleton(heroRig());
    skeleton.headBone = kHeadBone;
    return skeleton;
}

SBfmDesc heroModel()
{
    SBfmDesc model = rigModel(heroRig(), "Hero.skl");
    model.tags = {handTag("R_hand", kRightHand), handTag("L_hand", kLeftHand)};
    return model;
}

SCibDesc heroDefinition()
{
    return characterDefinition("Hero", {"Default"}, "Hero.dfm");
}
